#include "tools/mkdata/lib/mkdata.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdata <game folder>\n");
        return 2;
    }
    return mkdata::build_all(argv[1]) ? 0 : 1;
}
