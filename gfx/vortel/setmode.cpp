// Loading the driver, opening it on the main window and setting the video
// mode; closing it all again, at exit or when a fatal error strikes.
#include "gfx/vortel/vortel.h"
#include "gfx/vortel/vortel_internal.h"
#include "gfx/window/window.h"

#include "platform/env/env.h"
#include "platform/registry/registry.h"
#include "platform/window/window.h"
#include "sys/abort/abort.h"
#include "sys/graph/graph.h"
#include "sys/mem/lock.h"
#include "sys/thread/thread.h"

#include <cstdio>
#include <cstring>

VORTELREQUEST DisplayRequest = {0, 0, 0, 0, VORTELREQUEST_FULLSCREEN, 0, 0};

namespace {

constexpr int DEFAULTWIDTH = 640, DEFAULTHEIGHT = 480, DEFAULTBPP = 16, DEFAULTBUFFERS = 2;
constexpr const char* DEFAULTDRIVER = "tskz.dll";

int driveropen;     // what the driver's init answered
bool setuploaded;   // setmode loaded the driver, shutdown unloads it
bool windowcreated; // openwindow made the main window
bool unloadregistered, closeregistered, shutdownregistered;

// The main window, made and closed by the window thread.
void* openwindow(int width, int height, int fullscreen) {
    VORTEL_bindhost();
    return GRAPH_init(width, height, fullscreen);
}
void closewindow() {
    GRAPH_closewindow();
}
void* mainwindow() {
    return GRAPH_gethwnd();
}
void minimisewindow(void* hwnd) {
    plat::show_window(static_cast<plat::Hwnd>(hwnd), plat::SW_MINIMIZE);
}

int selectdisplay(int* width, int* height, int* bpp) {
    return WINDOW_selectdisplaysize(width, height, bpp);
}
void deselect() {
    WINDOW_deselect();
}

constexpr VORTELWINDOWCALLS defaults = {openwindow,     closewindow,   mainwindow,
                                        minimisewindow, selectdisplay, deselect};

void closeatexit() {
    VORTEL_closedriver(1);
}

int depthclass(int depth) {
    if (depth <= 0) return 0;
    return depth < 24 ? 1 : 2;
}

} // namespace

VORTELWINDOWCALLS VORTEL_windowcalls = defaults;

void VORTEL_resetwindowcalls() {
    VORTEL_windowcalls = defaults;
}

int VORTEL_driveropen() {
    return driveropen;
}
int VORTEL_setuploaded() {
    return setuploaded;
}
int VORTEL_windowcreated() {
    return windowcreated;
}

int VORTEL_loaddriver(const char* name) {
    int bank = VORTEL_currentbank();
    VORTEL_unloaddriver();
    if (!name) return 1;
    if (*name == '!') {
        ++name;
    } else if (const char* forced = plat::getenv("VORTEL_DRIVERNAME")) {
        name = forced;
    }
    if (!*name) return 0;
    if (!unloadregistered) {
        unloadregistered = true;
        SYS_atexit(VORTEL_unloaddriver);
    }
    // Bank 0 stays empty: the driver goes back into the bank it came from, or
    // bank 1.
    VORTEL_selectbank(bank ? bank : 1);
    return VORTEL_opendll(name);
}

int VORTEL_openwindow(int windowed) {
    if (!DisplayRequest.width) DisplayRequest.width = DEFAULTWIDTH;
    if (!DisplayRequest.height) DisplayRequest.height = DEFAULTHEIGHT;
    THREAD_enablelock();
    if (!VORTEL.setstate || !VORTEL.init) return 0;

    const VORTELWINDOWCALLS& w = VORTEL_windowcalls;
    bool madehere = false;
    if (windowed || !w.gethwnd()) {
        if (windowed && w.gethwnd()) w.close();
        if (!w.open(DisplayRequest.width, DisplayRequest.height, windowed ? 0 : 1)) return driveropen;
        windowcreated = madehere = true;
    }

    VORTEL.setstate(VS_WINDOWED, windowed ? 1 : 0);
    VORTEL.setstate(VS_HWND, reinterpret_cast<intptr_t>(w.gethwnd()));
    VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost()));
    driveropen = int(VORTEL.init());
    if (driveropen) {
        if (!closeregistered) {
            closeregistered = true;
            SYS_atexit(closeatexit);
        }
        SYS_setpreboxhook(VORTEL_abortdriver);
        return driveropen;
    }
    if (madehere) {
        w.close();
        windowcreated = false;
    }
    return 0;
}

void VORTEL_closedriver(int closewindow) {
    if (driveropen) {
        if (VORTEL.restore) VORTEL.restore();
        driveropen = 0;
    }
    if (closewindow && windowcreated) {
        VORTEL_windowcalls.close();
        windowcreated = false;
    }
}

int VORTEL_setmode(int width, int height, int bpp, int buffers, int depth) {
    if (!width) width = DEFAULTWIDTH;
    if (!height) height = DEFAULTHEIGHT;
    if (!bpp) bpp = DEFAULTBPP;
    if (!buffers) buffers = DEFAULTBUFFERS;
    if (depth == 1) depth = bpp;
    int depthmode = depthclass(depth);

    if (!VORTEL_getmodule()) {
        // The last driver bound, or the home driver, which is then remembered
        // as the driver's name.
        char name[VORTEL_NAMESIZE];
        const char* last = VORTEL_getdrivername();
        std::snprintf(name, sizeof name, "%s", *last ? last : DEFAULTDRIVER);
        int loaded = VORTEL_loaddriver(name);
        setuploaded = true;
        if (!loaded) return 0;
    }

    DisplayRequest.width = width;
    DisplayRequest.height = height;
    // What off-screen windows take until the display has been locked.
    WINDOW_setdefaultmode(width, height, bpp);
    if (!VORTEL_openwindow(!(DisplayRequest.flags & VORTELREQUEST_FULLSCREEN))) return 0;

    if (VORTEL_getmode() == 0) {
        THREAD_enablelock();
        if (!shutdownregistered) {
            shutdownregistered = true;
            SYS_atexit(VORTEL_shutdown);
        }
        SYS_setpreboxhook(VORTEL_aborthook);
        WINDOW_hookdriver();
        WINDOW_bindmousehost();
    }

    int mode = VORTEL_matchmode(width, height, bpp, buffers, depthmode);
    if (!mode) {
        const VORTELINFO* info = VORTEL.about ? VORTEL.about() : nullptr;
        // A software driver gives up the depth buffer before the size.
        int plain = info && (info->flags & VORTELINFO_SOFTWARE)
                        ? VORTEL_matchmode(width, height, bpp, buffers, 0)
                        : 0;
        if (plain) {
            mode = plain;
            depthmode = 0;
            DisplayRequest.depth = 0;
        } else {
            mode = 1;
        }
    }

    int result = 0;
    if (!VORTEL.setvideomode || !VORTEL.setvideomode(mode, buffers, depthmode)) {
        // A mode switch may have changed what the system keeps in the settings
        // store: it is flushed whatever the outcome.
        plat::reg_flush_key(plat::REG_CLASSES_ROOT);
        return 0;
    }
    if (VORTEL.about && VORTEL.about()) {
        int w = 0, h = 0, b = 0;
        if (VORTEL_windowcalls.selectdisplay(&w, &h, &b)) {
            VORTEL_setcurrentmode(mode);
            DisplayRequest.width = w;
            DisplayRequest.height = h;
            DisplayRequest.bpp = b;
            DisplayRequest.buffers = buffers;
            result = 1;
        }
    }
    plat::reg_flush_key(plat::REG_CLASSES_ROOT);
    return result;
}

void VORTEL_shutdown() {
    if (VORTEL_getmode() == 0) return;
    VORTEL_windowcalls.deselect();
    VORTEL_closedriver(1);
    if (setuploaded) {
        VORTEL_loaddriver(nullptr);
        setuploaded = false;
    }
    VORTEL_setcurrentmode(0);
    SYS_setpreboxhook(nullptr);
}

LOCK* VORTEL_aborthook() {
    if (THREAD_iscurrent(nullptr)) {
        VORTEL_shutdown();
        return nullptr;
    }
    // Off the game thread the display is left alone: the window is only put
    // out of the way, with no mode switch or thread start under way.
    LOCK* lock = THREAD_globallock();
    if (!lock) return nullptr;
    LOCK_enter(lock);
    if (void* hwnd = VORTEL_windowcalls.gethwnd()) VORTEL_windowcalls.minimise(hwnd);
    return lock;
}

LOCK* VORTEL_abortdriver() {
    VORTEL_closedriver(1);
    SYS_setpreboxhook(nullptr);
    return nullptr;
}
