#include "shell/entry/entry.h"

#include "platform/env/env.h"
#include "platform/process/process.h"
#include "platform/window/window.h"
#include "gfx/vortel/vortel.h"
#include "shell/clock/clock.h"
#include "shell/display/present.h"
#include "shell/focus/focus.h"
#include "shell/loader/fileloader.h"
#include "shell/loader/loadtable.h"
#include "shell/settings/settings.h"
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

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kPoolSize = 54000000;
// The game's title: the single-instance name and the window's caption.
constexpr const char* kTitle = "KREVONA Demo";
constexpr int kIcon = 101;
constexpr int kTimerFrequency = 120;
constexpr int kWidth = 640, kHeight = 480;

// The end of the process: what the shut-down keeps of the session.
void save_settings_at_exit() {
    SaveSettings(&gGameSettings);
}

int report_only(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    return 0;
}

// The driver the settings name; a name that does not load falls back to
// "tskz", which the settings then keep.
int load_driver() {
    // The start-up's own checks decide here: a driver that does not load is
    // reported and the next one tried, instead of ending the program.
    SYS_ABORTHOOK fatal = SYS_aborthook;
    SYS_aborthook = report_only;
    gGameSettings.settingsChanged = 0;
    int loaded = VORTEL_loaddriver(gGameSettings.driverName);
    if (!loaded) {
        std::snprintf(gGameSettings.driverName, sizeof gGameSettings.driverName, "tskz");
        gGameSettings.settingsChanged = 1;
        loaded = VORTEL_loaddriver(gGameSettings.driverName);
    }
    SYS_aborthook = fatal;
    return loaded && VORTEL.is && VORTEL.is() != 0;
}

// The system services that exist so far, in start-up order.
int start_system() {
    CPU_identify();
    MEM_setdefaultflags(1);
    // The settings come before everything they steer; they are written back
    // when the process ends.
    LoadSettings(&gGameSettings);
    SYS_atexit(save_settings_at_exit);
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
    gGameSettings.hardwareAcceleration = 1;
    // The render driver the settings name ("tskz", our driver under that
    // name, on a fresh machine); it must find itself usable.
    if (!load_driver()) {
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
    // The file system with the background request services and the load table.
    GAMEFILE_InitFileSystem();
    if (!FILESYS_isinitialized()) return 0;
    SYS_atexit(GAMEFILE_ShutdownFileSystem);
    // Waits for file operations on this thread keep the periodic tasks going.
    FILE_setpollhook([] { TIMER_polltasks(0); });
    // The match archives load in the background from here on.
    static CFileLoader startup(gGameSettings.gameDirectory, gGameSettings.installedFrom);
    gStartupLoader = &startup;
    SYS_atexit([] { gStartupLoader->CancelAll(); });
    gStartupLoader->Request("gamedata/anims.viv");
    gStartupLoader->Request("gamedata/scdata.sbk");
    // Switching away and back. The close box still ends the program: there is
    // no front end yet to end it from its menus.
    APP_InstallFocusHandlers(0);
    gGameClock.Init();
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
