// Starting and stopping the board, choosing the display, and opening the
// full-screen window for a video mode, on the window's own thread when the
// caller is another.
#include "driver/drv.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <dlfcn.h>
#include <mutex>

namespace {

constexpr uint32_t kSwitchMessage = 1125;
constexpr intptr_t kSwitchWaitMs = 30000;

// The hand-over of a mode switch to the window thread. Each request has its
// own number: a switch that timed out can never hand its late result to the
// next one, and whichever message the window thread takes first serves the
// request that is waiting now, with that request's own arguments.
struct Handover {
    std::mutex m;
    std::condition_variable cv;
    bool exists = false;  // made by init, closed by restore
    uint64_t last = 0;    // number of the latest request
    uint64_t pending = 0; // request waiting for the window thread, 0 none
    uint64_t done = 0;    // request whose result is in `result`
    int mode = 0, buffers = 0, depth = 0;
    intptr_t result = 0;
};
Handover handover;

// The window functions of the host process, looked up once.
struct Winsys {
    bool looked = false;
    VORTEL_winsys_postmessage_fn post = nullptr;
    VORTEL_winsys_isownthread_fn isown = nullptr;
    VORTEL_winsys_setforeground_fn foreground = nullptr;
};
Winsys& winsys() {
    static Winsys w;
    if (!w.looked) {
        w.post =
            reinterpret_cast<VORTEL_winsys_postmessage_fn>(dlsym(RTLD_DEFAULT, VORTEL_WINSYS_POSTMESSAGE));
        w.isown =
            reinterpret_cast<VORTEL_winsys_isownthread_fn>(dlsym(RTLD_DEFAULT, VORTEL_WINSYS_ISOWNTHREAD));
        w.foreground = reinterpret_cast<VORTEL_winsys_setforeground_fn>(
            dlsym(RTLD_DEFAULT, VORTEL_WINSYS_SETFOREGROUND));
        w.looked = true;
    }
    return w;
}

// DirectDraw has no counterpart here. Add-on boards asked for it only to
// share the screen with the 2D card; the stand-in keeps what the driver
// relies on: an object that exists or not, and a cooperative level that
// holds for a window.
struct DDrawStandIn {
    void* window;
    uint32_t level;
};

void createddraw() {
    DRVSTATE& s = DRV_state;
    if (s.ddraw || !s.ddrawflag) return;
    auto* dd = new DDrawStandIn{nullptr, 0};
    const uint32_t level = s.windowed ? 1032u : 1041u;
    if (!s.hwnd) {
        delete dd; // the cooperative level needs a window
        return;
    }
    dd->window = s.hwnd;
    dd->level = level;
    s.ddraw = dd;
}

void releaseddraw() {
    delete static_cast<DDrawStandIn*>(DRV_state.ddraw);
    DRV_state.ddraw = nullptr;
}

const VORTELMODE* modeEntry(int mode) {
    if (!DRV_info.modes) VORTEL_about();
    return &DRV_info.modes[mode];
}

// The mode switch and what follows it; `direct` keeps it on the calling
// thread.
intptr_t switchmode(int mode, int buffers, int depth, bool direct) {
    DRVSTATE& s = DRV_state;
    if (mode < 0 || mode > DRV_MODECOUNT || buffers < 0) return 0;
    const VORTELMODE* e = modeEntry(mode);
    const int have = mode == 0 ? 0 : int(depth ? e->buffersdepth : e->buffers);
    if (have < buffers) return 0;

    if (s.glidestate == 1) {
        if (DRV_glide.grGlideShutdown) DRV_glide.grGlideShutdown();
        s.glidestate = 0;
    }
    if (s.gethwnd) s.hwnd = s.gethwnd();

    intptr_t result = 0;
    Winsys& w = winsys();
    bool done = false;
    if (s.hwnd && !direct) {
        if (w.foreground) w.foreground(s.hwnd);
        if (w.isown && w.isown(s.hwnd) == 1) {
            result = DRV_openwindow(mode, buffers, depth);
            done = true;
        } else if (s.sethandler && w.post) {
            std::unique_lock<std::mutex> hold(handover.m);
            if (handover.exists) {
                hold.unlock();
                s.sethandler(kSwitchMessage, &DRV_setvideomodecb);
                hold.lock();
                const uint64_t me = ++handover.last;
                handover.pending = me;
                handover.mode = mode, handover.buffers = buffers, handover.depth = depth;
                hold.unlock();
                const int posted =
                    w.post(s.hwnd, kSwitchMessage, uintptr_t(mode), intptr_t(buffers + depth * 256));
                hold.lock();
                if (posted) {
                    intptr_t wait = DRV_getoption(kSwitchWaitMs, DRV_ID, "SWITCHTIMEOUT");
                    if (wait < 0 || wait > kSwitchWaitMs) wait = kSwitchWaitMs;
                    handover.cv.wait_for(hold, std::chrono::milliseconds(wait),
                                         [me] { return handover.done == me; });
                    result = handover.done == me ? handover.result : 0;
                    done = true;
                }
                // Not served now: a late message finds nothing to do.
                if (handover.pending == me) handover.pending = 0;
            }
        }
    }
    // No window thread to hand over to (or the window is gone): here.
    if (!done) result = DRV_openwindow(mode, buffers, depth);

    VORTEL_setstate(62, VORTEL_getstate(62) + 1);

    std::memset(s.display29, 0, sizeof s.display29);
    if (mode != 0) {
        VORTEL_window(1);
        if (VORTELLOCK* lock = VORTEL_lockwindow()) {
            s.display29[1] = uint32_t(lock->stride);
            s.display29[2] = lock->format;
            s.display29[3] = lock->width;
            s.display29[4] = lock->height;
            VORTEL_unlockwindow(lock);
        }
        VORTEL_window(0);
    }
    DRV_storestate(29, reinterpret_cast<intptr_t>(s.display29));
    return result;
}

} // namespace

int DRV_setvideomodecb(void* mainwindow, void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam,
                       intptr_t* result) {
    (void)mainwindow, (void)hwnd, (void)message, (void)wparam, (void)lparam;
    std::unique_lock<std::mutex> hold(handover.m);
    if (handover.pending == 0) return 1;
    const uint64_t me = handover.pending;
    handover.pending = 0;
    const int mode = handover.mode, buffers = handover.buffers, depth = handover.depth;
    hold.unlock();
    const int r = DRV_openwindow(mode, buffers, depth);
    if (result) *result = r ? 0 : 1;
    hold.lock();
    handover.result = r;
    handover.done = me;
    hold.unlock();
    handover.cv.notify_all();
    return 1;
}

void DRV_closewindow() {
    DRVSTATE& s = DRV_state;
    uintptr_t& slot = s.windows[s.display];
    if (s.glidestate != 0 && slot) {
        if (DRV_glide.grSstWinClose) DRV_glide.grSstWinClose(slot);
        if (s.oldglide) {
            if (DRV_glide.grGlideShutdown) DRV_glide.grGlideShutdown();
            s.glidestate = 0;
        }
    }
    slot = 0;
}

int DRV_openwindow(int mode, int buffers, int depth) {
    DRVSTATE& s = DRV_state;
    DRVGLIDE& g = DRV_glide;
    DRV_closewindow();
    if (buffers == 0) return 0;
    if (mode < 1 || mode > DRV_MODECOUNT || !g.grSstWinOpen || !g.grGlideInit) return 0;
    if (s.glidestate == 0) {
        g.grGlideInit();
        s.glidestate = 2;
    }
    const VORTELMODE* e = modeEntry(mode);
    if (depth && int(e->buffersdepth) < buffers) depth = 0;

    const uintptr_t win = g.grSstWinOpen(reinterpret_cast<uintptr_t>(s.hwnd), DRV_moderes[mode], 0, 0,
                                         plat::glide3::kOriginUpperLeft, buffers, depth ? 1 : 0);
    s.windows[s.display] = win;
    if (!win) return 0;

    if (g.grErrorSetCallback) g.grErrorSetCallback(DRV_glideerror);
    VORTEL_setstate(46, DRV_floatbits(1.0f));
    createddraw();

    int32_t viewport[4] = {};
    if (g.grGet && g.grGet(GR_VIEWPORT, sizeof viewport, viewport)) {
        s.winwidth = viewport[2];
        s.winheight = viewport[3];
    } else {
        s.winwidth = int(e->width);
        s.winheight = int(e->height);
    }

    DRV_fillinfo(&DRV_info);
    // The new window starts from the board's own combine: the first texture
    // state sets it again.
    s.texturing = -1;
    s.tex1 = 0;
    VORTEL_treset();

    using namespace plat::glide3;
    if (g.grTexCombine) {
        g.grTexCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        if (s.tmus >= 2) g.grTexCombine(1, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
    }
    if (g.grEnable) g.grEnable(GR_ALLOW_MIPMAP_DITHER);
    if (g.grCoordinateSpace) g.grCoordinateSpace(0);

    if (g.grVertexLayout) {
        for (uint32_t p :
             {kParamW, kParamFog, kParamA, kParamRGB, kParamST1, kParamST2, kParamQ0, kParamQ1, kParamQ2})
            g.grVertexLayout(p, 0, kParamDisable);
        g.grVertexLayout(kParamXY, 0, kParamEnable);
        g.grVertexLayout(kParamZ, 8, kParamEnable);
        g.grVertexLayout(kParamQ, 12, kParamEnable);
        g.grVertexLayout(kParamPARGB, 16, kParamEnable);
        g.grVertexLayout(kParamST0, 24, kParamEnable);
    }

    if (g.grCullMode) g.grCullMode(kCullOff);
    int32_t fog = 0;
    s.fogtablesize = (g.grGet && g.grGet(GR_FOG_TABLE_ENTRIES, 4, &fog)) ? fog : 0;

    DRV_setdefaults(mode, buffers, depth, DRV_ID);
    s.framecount = 0;
    return 1;
}

void DRV_exithandler() {
    VORTEL_restore();
}

intptr_t VORTEL_init() {
    DRVSTATE& s = DRV_state;
    if (s.glidestate != 0) return s.boards;
    {
        std::lock_guard<std::mutex> hold(handover.m);
        handover.exists = true;
    }
    if (!DRV_bindglide()) return s.boards;
    DRVGLIDE& g = DRV_glide;
    if (!g.grGlideInit) {
        DRV_unbindglide();
        return s.boards = 0;
    }
    g.grGlideInit();
    if (g.grErrorSetCallback) g.grErrorSetCallback(DRV_glideerror);
    int32_t boards = 0;
    s.boards = (g.grGet && g.grGet(GR_NUM_BOARDS, 4, &boards)) ? boards : 0;
    if (s.boards <= 0) {
        // Nothing to drive: leave nothing started, so that a later call
        // looks again.
        s.boards = 0;
        if (g.grGlideShutdown) g.grGlideShutdown();
        DRV_unbindglide();
        return 0;
    }
    VORTEL_selectdisplay(int32_t(DRV_getoption(0, DRV_ID, "DISPLAY")));
    if (DRV_info.signature == 0) DRV_fixedinfo(&DRV_info);
    DRV_fillinfo(&DRV_info);
    if (!s.exitregistered) {
        // Runs at exit, or when the library is unloaded before that.
        std::atexit(DRV_exithandler);
        s.exitregistered = 1;
    }
    VORTEL_setstate(46, DRV_floatbits(1.0f));
    DRV_cleartable();
    s.glidestate = 1;
    return s.boards;
}

intptr_t VORTEL_restore() {
    DRVSTATE& s = DRV_state;
    // Closed here, on the calling thread: restore also runs at exit, when
    // the window thread may be gone.
    for (int i = 0; i < DRV_DISPLAYS; ++i)
        if (s.windows[i]) {
            VORTEL_selectdisplay(i);
            switchmode(0, 0, 0, true);
        }
    releaseddraw();
    DRV_freetextures();
    s.sethandler = nullptr;
    {
        std::lock_guard<std::mutex> hold(handover.m);
        handover.exists = false;
        handover.pending = 0;
    }
    if (s.glidestate != 0 && DRV_glide.grGlideShutdown) DRV_glide.grGlideShutdown();
    DRV_unbindglide();
    s.sink = nullptr;
    s.glidestate = 0;
    return 1;
}

intptr_t VORTEL_selectdisplay(int32_t index) {
    DRVSTATE& s = DRV_state;
    // One window slot per display: an index past them has no board.
    if (index < 0 || index >= DRV_DISPLAYS) return 0;
    if (index != s.display) {
        if (DRV_glide.grSstSelect) DRV_glide.grSstSelect(index);
        s.display = index;
    }
    return 1;
}

intptr_t VORTEL_setvideomode(int32_t mode, int32_t buffers, int32_t depth) {
    return switchmode(mode, buffers, depth, false);
}
