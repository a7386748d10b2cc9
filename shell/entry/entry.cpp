#include "shell/entry/entry.h"

#include "platform/process/process.h"
#include "sys/abort/abort.h"
#include "sys/print/print.h"

#include <cstdio>

int hockey_main(int argc, char** argv) {
    (void)argc;
    plat::set_program_path(argv[0]);
    SYS_initabort();
    std::printf("hockey: system started\n");
    return 0;
}
