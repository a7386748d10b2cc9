#include "shell/entry/entry.h"

#include "platform/process/process.h"
#include "sys/abort/abort.h"
#include "sys/cpu/cpu.h"
#include "sys/file/file.h"
#include "sys/graph/graph.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"
#include "sys/thread/thread.h"

#include <cstdio>

namespace {

constexpr int kPoolSize = 54000000;
// The game's title: the single-instance name and the window's caption.
constexpr const char* kTitle = "KREVONA Demo";
constexpr int kIcon = 101;

// The system services that exist so far, in start-up order.
int start_system() {
    CPU_identify();
    MEM_setdefaultflags(1);
    if (!MEM_init(kPoolSize)) {
        SYS_abort("main - unable to reserve the memory pool of %d bytes\n", kPoolSize);
        return 0;
    }
    // What REAL_init brings up first: print channels (only "alert" on, no
    // device unless PRINT_DEVICE names one), the abort handler, the thread table.
    PRINT_init();
    SYS_initabort();
    PRINT_enabledevice(1, 0);
    THREAD_init(0);
    if (!FILESYS_init(0, 0, 0)) return 0;
    return 1;
}

}  // namespace

int hockey_main(int argc, char** argv) {
    (void)argc;
    plat::set_program_path(argv[0]);
    // First of all: a second copy brings the first one forward and ends here.
    SYS_singleinstance(kTitle);
    GRAPH_seticon(kIcon);
    if (!start_system()) return 1;
    std::printf("MachineHz = %lld\n", (long long)CPU_identify());
    std::printf("hockey: memory pool %d bytes free, largest block %d\n", MEM_totalfree(), MEM_largestfree());
    return 0;
}
