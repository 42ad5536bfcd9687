#include <zandavor/zandavor.h>

#include <cstdio>

int main() {
    std::printf("%s\n", QkZandavor::ZANDAVOR_Version().c_str());
    return QkZandavor::ZANDAVOR_VersionMajor() == 1 ? 0 : 1;
}
