#include "shell/entry/entry.h"

#include "platform/env/env.h"
#include "platform/process/process.h"
#include "platform/window/window.h"
#include "gfx/vortel/vortel.h"
#include "shell/display/present.h"
#include "sys/abort/abort.h"
#include "sys/cpu/cpu.h"
#include "sys/file/file.h"
#include "sys/graph/graph.h"
#include "sys/input/input.h"
#include "sys/key/key.h"
#include "sys/mem/mem.h"
#include "sys/mouse/mouse.h"
#include "sys/print/print.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPoolSize = 54000000;
// The game's title: the single-instance name and the window's caption.
constexpr const char* kTitle = "KREVONA Demo";
constexpr int kIcon = 101;
constexpr int kTimerFrequency = 120;
constexpr int kWidth = 640, kHeight = 480;

// The system services that exist so far, in start-up order.
int start_system() {
    CPU_identify();
    MEM_setdefaultflags(1);
    if (!MEM_init(kPoolSize)) {
        SYS_abort("main - unable to reserve the memory pool of %d bytes\n", kPoolSize);
        return 0;
    }
    // What REAL_init brings up first: print channels (only "alert" on, no
    // device unless PRINT_DEVICE names one), the abort handler, the thread
    // table, the 120 Hz timer; then the window the display will live in.
    PRINT_init();
    SYS_initabort();
    PRINT_enabledevice(1, 0);
    THREAD_init(0);
    if (!TIMER_init(kTimerFrequency)) return 0;
    // The desktop's window when there is a display (SDL's dummy driver gives
    // a headless one); without one the window layer stays headless itself.
    plat::window_start(plat::Backend::Sdl);
    // The render driver: "tskz" when the settings name none (our driver
    // answers to it); it must find itself usable.
    if (!VORTEL_loaddriver("tskz") || !VORTEL.is || VORTEL.is() == 0) {
        SYS_abort("main - no usable 3D driver was found\n");
        return 0;
    }
    // The display: 640 x 480 x 16 with two buffers and a depth buffer, in a
    // window that can be closed from its caption. Opening it makes the main
    // window and its message thread.
    DisplayRequest.frequency = kTimerFrequency;
    DisplayRequest.flags &= ~VORTELREQUEST_FULLSCREEN;
    if (!VORTEL_setmode(kWidth, kHeight, 16, 2, 1)) {
        SYS_abort("main - unable to open the display %dx%dx16\n", kWidth, kHeight);
        return 0;
    }
    DISPLAY_hookpresent();
    // Keyboard, mouse and the input devices, then the file system.
    KEY_init();
    MOUSE_init();
    INPUT_init();
    if (!FILESYS_init(0, 0, 0)) return 0;
    // Waits for file operations on this thread keep the periodic tasks going.
    FILE_setpollhook([] { TIMER_polltasks(0); });
    return 1;
}

} // namespace

int hockey_main(int argc, char** argv) {
    (void)argc;
    plat::set_program_path(argv[0]);
    // First of all: a second copy brings the first one forward and ends here.
    SYS_singleinstance(kTitle);
    GRAPH_seticon(kIcon);
    if (!start_system()) return 1;
    std::printf("MachineHz = %lld\n", (long long)CPU_identify());
    std::printf("hockey: memory pool %d bytes free, largest block %d\n", MEM_totalfree(), MEM_largestfree());
    std::fflush(stdout);

    // The game thread's loop: the periodic tasks run as the ticks go by. A
    // closed window ends the program from one of them (the quit task).
    // Until the front end draws: the hidden buffer cleared and shown.
    VORTEL.window(2);
    VORTEL.setstate(VS_BACKGROUNDCOLOUR, 0xFF10305A);
    VORTEL.clearwindow();
    VORTEL.pageflip();
    for (;;) {
        TIMER_wait(1);
        DISPLAY_refresh();
    }
}
