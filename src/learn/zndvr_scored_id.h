#ifndef ZNDVR_SCORED_ID_H
#define ZNDVR_SCORED_ID_H

// One scored candidate (a word, a class) and the order every ranked list of
// the engine uses: higher score first, equal scores by the smaller id, so
// that rankings do not depend on the sort's implementation.

#include <cstdint>

struct ZNDVR_ScoredId {
    int32_t id;
    float score;
};
static_assert(sizeof(ZNDVR_ScoredId) == 8);

struct ScoredIdLess {
    bool operator()(const ZNDVR_ScoredId& a, const ZNDVR_ScoredId& b) const {
        if (a.score != b.score) return a.score > b.score;
        return a.id < b.id;
    }
};

#endif
