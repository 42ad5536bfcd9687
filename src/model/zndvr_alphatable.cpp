#include "model/zndvr_alphatable.h"

// Built at compile time: no static-initialisation order to get wrong.
constinit const AlphaTable ZNDVR_AlphaTable_Default{};
constinit const AlphaTable ZNDVR_AlphaTable_Spare{};
