#include "ai/tactics/tactics.h"
#include "gfx/clip/clip.h"
#include "gfx/font/font.h"
#include "gfx/vortel/vortel.h"
#include "gfx/xform/xform.h"
#include "platform/env/env.h"
#include "platform/process/process.h"
#include "platform/window/window.h"
#include "frontend/loop/loop.h"
#include "game/display/present.h"
#include "game/entry/startup.h"
#include "shell/focus/focus.h"
#include "shell/loader/loadtable.h"
#include "shell/control/control.h"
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

#include <cstdio>
#include <cstdlib>
#include <xmmintrin.h>

namespace {

constexpr int kOpenAttempts = 5;
bool g_mouseStarted = false;

int swallow_system_key(int modifier, int key) {
    return NullHandler(modifier, key);
}

// With no display and no request for a headless run the program would run
// unseen: it says so and ends.
void require_display() {
    if (plat::window_backend() == plat::Backend::Sdl) return;
    if (plat::display_reachable() && plat::window_start(plat::Backend::Sdl)) return;
    std::fprintf(stderr,
                 "hockey: no display to open the game's window on. To run without one (tests, CI), set "
                 "SDL_VIDEODRIVER=dummy in the environment.\n");
    std::fflush(stderr);
    plat::exit(1);
}

} // namespace

void FPU_setsimdmode() {
    if (!CPU_info.sse) return;
    // All exception masks and flush-to-zero; with SSE2 denormals-are-zero too.
    _mm_setcsr(CPU_info.sse2 ? 0x9FC0u : 0x9F80u);
}

void REAL_init() {
    RUNNER_Trace("REAL_init: print and abort");
    PRINT_init();
    SYS_initabort();
    PRINT_enabledevice(1, 0);
    RUNNER_Trace("REAL_init: THREAD_init");
    THREAD_init(0);
    if (MEM_totalfree() <= 0) MEM_init(33554432);
    RUNNER_Trace("REAL_init: TIMER_init");
    TIMER_init(DisplayRequest.frequency ? DisplayRequest.frequency : 120);
    RUNNER_Trace("REAL_init: CPU_identify");
    CPU_identify();
    FPU_setsimdmode();
    if (CPU_iswindows95()) CPU_info.sse = 0;
    CPU_setcounterevent(0, 3);
    CPU_setcounterevent(1, 1);
    int width = DisplayRequest.width ? DisplayRequest.width : 640;
    int height = DisplayRequest.height ? DisplayRequest.height : 480;
    if (VORTEL_getmode() == 0) {
        RUNNER_Trace("REAL_init: display");
        plat::putenv("SST_VIDEO_24BPP=");
        plat::putenv("FX_GLIDE_SHAMELESS_PLUG=");
        plat::putenv("FX_GLIDE_NO_SPLASH=1");
        plat::putenv("SST_DUALHEAD=1");
        plat::putenv("SSTV2_DUALHEAD=1");
        if (!gGameSettings.driverName[0]) {
            const char* chosen = VORTEL_choosedriver();
            if (chosen && *chosen) VORTEL_loaddriver(chosen);
        }
        require_display();
        bool open = false;
        for (int attempt = 0; attempt < kOpenAttempts && !open; ++attempt) {
            open = VORTEL_setmode(width, height, DisplayRequest.bpp ? DisplayRequest.bpp : 16,
                                  DisplayRequest.buffers ? DisplayRequest.buffers : 2, DisplayRequest.depth) != 0;
            if (!open) VORTEL_shutdown();
        }
        if (!open) {
            VORTEL_shutdown();
            SYS_aborthook("REAL_init - FAILURE TO LOCATE OR LOAD VORTEQ DRIVER.\n");
            if (VORTEL_getmode() == 0) return;
        }
        // From the moment the window exists its close box asks for the
        // orderly end, as it does once the focus handlers are in; a close
        // that reached the window library's own handler first (which would
        // end the process in the middle of the start-up) is taken over.
        GRAPH_setmessagehandler(plat::WM_CLOSE, APP_OnClose);
        if (GRAPH_quitpending() >= 0) {
            TIMER_removetask(GRAPH_quittask);
            if (gFocusHooks.closeBox) gFocusHooks.closeBox();
        }
        // The rasteriser's finished frames go to the window.
        DISPLAY_hookpresent();
        FE_SetPresentHook(DISPLAY_refresh);
    }
    RUNNER_Trace("REAL_init: FONT_initdefault");
    FONT_initdefault();
    GRAPH_trapsyskeys(1, swallow_system_key);
    RUNNER_Trace("REAL_init: mouse and keys");
    if (!g_mouseStarted) g_mouseStarted = MOUSE_init() != 0;
    KEY_init();
    KEY_checkjapanese();
    KEY_setstate(INPUT_STATE_TRANSLATE, reinterpret_cast<intptr_t>(&KEY_translate));
    // The joypads the controller layer assigns.
    INPUT_init();
    RUNNER_Trace("REAL_init: GAMEFILE_InitFileSystem");
    GAMEFILE_InitFileSystem();
    // Waits for file operations on this thread keep the periodic tasks going.
    FILE_setpollhook([] { TIMER_polltasks(0); });
    RUNNER_Trace("REAL_init: projection");
    XFORM_setfieldofview(0, 0, width, height, 1.0f, 65535.0f, 0.08888889f);
    RENDER_setvertexformat(3);
    RENDER_setviewport(0, 0, float(width), float(height), 1.0f, 1.0f / 65536.0f);
}
