/*
 * Runs one of two library jobs, chosen by the arguments, and turns its result into the exit
 * status.
 */
#include "tools/mkdata/lib/mkdata.h"
#include "tools/mkdata/lib/speechdata.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--speech-lines")) {
        std::string error;
        if (mkdata::write_speech_lines(argv[2], &error)) return 0;
        std::fprintf(stderr, "mkdata: speech: %s\n", error.c_str());
        return 1;
    }
    // The program name counts in argc, so 2 means one argument; misuse exits with 2, failed work
    // with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkdata <game folder>\n       mkdata --speech-lines <folder>\n");
        return 2;
    }
    return mkdata::build_all(argv[1]) ? 0 : 1;
}
