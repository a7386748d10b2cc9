// The main window, its thread and the message table.
#include "sys/graph/graph.h"

#include "platform/error/error.h"
#include "platform/process/process.h"
#include "sys/abort/abort.h"
#include "sys/graph/graph_internal.h"
#include "sys/mem/lock.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

GRAPHGFXLINK GRAPH_gfxlink{};

MAINWINDOW GRAPH_mainwindow;
THREADREC GRAPH_windowthreadrec;

namespace graph {
std::atomic<LOCK*> windowlock{nullptr};
std::atomic<int> destroyrequest{0};
std::atomic<int> savedscreensaver{0}, savedpoweroff{0};
} // namespace graph

using namespace graph;

namespace {

// The quit: armed by WM_QUIT with the task tick it falls due on.
std::atomic<bool> g_quitarmed{false};
std::atomic<uint32_t> g_quitdue{0};
std::atomic<bool> g_quittask{false}; // the task sits in the table

// Plain storage, so that nothing of it is torn down while the window thread
// may still run at the process end.
std::mutex g_titlem;
char g_title[512];
int g_icon = GRAPH_ICON_DEFAULT;
int g_classuses;
std::atomic<void*> g_instance{nullptr};
std::atomic<uint32_t> g_repaints{0};
std::atomic<int> g_dispatchon{1};
// The hand-shake between GRAPH_init and the window thread: the thread makes
// the event and publishes it; GRAPH_init signals it; the thread clears it.
std::atomic<plat::Handle> g_handshake{nullptr};
std::atomic<bool> g_made{false}; // the thread made its window
bool g_handlersinstalled;
std::atomic<int> g_resizable{0};

// The handler table, sorted by message number. Its own small lock keeps the
// table whole while the game thread changes it and the window thread looks in
// it; it is never held while a handler runs.
struct ENTRY {
    uint32_t message;
    GRAPHMSGHANDLER handler;
};
std::mutex g_tablem;
ENTRY g_table[GRAPH_MAXHANDLERS];
int g_count;

// Removed entries sort after every live one whatever their message number.
bool entryless(const ENTRY& a, const ENTRY& b) {
    bool ar = a.handler == nullptr, br = b.handler == nullptr;
    if (ar != br) return br;
    return a.message < b.message;
}

ENTRY* findentry(uint32_t message) {
    ENTRY* end = g_table + g_count;
    ENTRY* it =
        std::lower_bound(g_table, end, message, [](const ENTRY& e, uint32_t m) { return e.message < m; });
    return it != end && it->message == message ? it : nullptr;
}

void poll() {
    TIMER_polltasks(0);
    THREAD_sleep(0);
}

void settletitle() {
    std::lock_guard lk(g_titlem);
    if (g_title[0]) return;
    const char* argv0 = plat::program_path();
    std::snprintf(g_title, sizeof g_title, "%s", argv0 && *argv0 ? argv0 : "DLL");
}

std::string title() {
    std::lock_guard lk(g_titlem);
    return g_title;
}

void createwindow(plat::Hwnd* out) {
    MAINWINDOW& mw = GRAPH_mainwindow;
    std::string t = title();
    plat::Hwnd h;
    if (mw.fullscreen) {
        h = plat::create_window(plat::WS_EX_TOPMOST, t.c_str(), t.c_str(),
                                plat::WS_VISIBLE | plat::WS_POPUP | plat::WS_CLIPCHILDREN, 0, 0,
                                plat::get_system_metrics(plat::SM_CXSCREEN),
                                plat::get_system_metrics(plat::SM_CYSCREEN));
    } else {
        uint32_t style = plat::WS_VISIBLE | plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX;
        uint32_t ex = plat::WS_EX_APPWINDOW;
        if (g_resizable.load()) {
            style |= plat::WS_THICKFRAME | plat::WS_MAXIMIZEBOX;
        } else {
            style |= plat::WS_BORDER;
            ex |= plat::WS_EX_WINDOWEDGE;
        }
        // A window made before keeps its place; a first one starts off the
        // screen until GRAPH_init places it.
        bool before = mw.createdhwnd.load() != nullptr;
        int x = before ? mw.x.load() : -8192, y = before ? mw.y.load() : -8192;
        plat::Rect r{x, y, x + mw.width, y + mw.height};
        plat::adjust_window_rect_ex(&r, style, false, ex);
        h = plat::create_window(ex, t.c_str(), t.c_str(), style | plat::WS_CLIPCHILDREN, r.left, r.top,
                                r.right - r.left, r.bottom - r.top);
    }
    *out = h;
    if (!h) return;
    plat::set_cursor(nullptr);
    if (mw.fullscreen) plat::show_cursor(false);
    if (!GRAPH_getscantable()) {
        SYS_setlockkey(0, 0);
        SYS_setlockkey(1, 0);
        SYS_setlockkey(2, 0);
    }
}

void windowthread() {
    MAINWINDOW& mw = GRAPH_mainwindow;
    plat::Hwnd h = nullptr;
    createwindow(&h);

    plat::Handle ev = EVENT_createmanual();
    g_handshake.store(ev);
    EVENT_wait(ev);
    EVENT_close(ev);
    mw.hwnd.store(h);
    mw.createdhwnd.store(h);
    destroyrequest.store(0);
    g_made.store(h != nullptr);
    // Clearing the published event releases GRAPH_init.
    g_handshake.store(nullptr);
    if (!h) return;

    if (mw.fullscreen) {
        plat::set_foreground_window(h);
        mw.x = mw.y = 0;
    } else {
        plat::Point p{0, 0};
        plat::client_to_screen(h, &p);
        mw.x = p.x;
        mw.y = p.y;
    }
    plat::set_active_window(h);
    mw.active.store(1);

    plat::Msg msg;
    while (mw.hwnd.load() == h) {
        int r = plat::get_message(&msg, nullptr);
        if (r == 0) {
            // The program ends a little later on the game thread; with no
            // timer to run the task it ends from here.
            g_quitdue.store(TIMER_gettasktick() + GRAPH_QUITDELAY);
            g_quitarmed.store(true);
            if (!g_quittask.load() || !TIMER_getfrequency()) SYS_exit();
        } else if (r > 0) {
            if (!GRAPH_getrawkeys() && GRAPH_translatekey(msg.message, msg.wparam) == 0)
                plat::translate_message(&msg);
            plat::dispatch_message(&msg);
        }
        if (destroyrequest.load()) {
            plat::destroy_window(h);
            mw.hwnd.store(nullptr);
            break;
        }
        if (mw.fullscreen) {
            if (mw.active.load() && plat::is_window(h) && !GRAPH_isswitching()) {
                // Hidden once: the count is not driven down message after message.
                if (plat::show_cursor(false) < -1) plat::show_cursor(true);
            } else if (!mw.active.load() && !plat::is_minimised(h)) {
                plat::set_foreground_window(h);
            }
        }
    }
}

} // namespace

// ---- Window life ------------------------------------------------------------

plat::Hwnd GRAPH_init(int width, int height, int fullscreen) {
    MAINWINDOW& mw = GRAPH_mainwindow;
    if (!windowlock.load()) windowlock.store(LOCK_create());
    if (g_classuses++ == 0) {
        static int instance;
        g_instance.store(&instance);
        settletitle();
        std::string t = title();
        if (!plat::register_class(t.c_str(), GRAPH_wndproc,
                                  plat::CS_OWNDC | plat::CS_DBLCLKS | plat::CS_HREDRAW | plat::CS_VREDRAW,
                                  g_icon)) {
            SYS_aborthook("GRAPH_init - FAILED WINDOWS CALL REGISTERCLASS (%d)", int(plat::get_last_error()));
            g_classuses = 0;
            return nullptr;
        }
    }
    if (!g_handlersinstalled) {
        g_handlersinstalled = true;
        GRAPH_installhandlers();
    }
    // Here on the game thread, so that the window thread never touches the
    // task table; it waits, unarmed, for WM_QUIT. Adding it again re-arms
    // its own slot.
    g_quittask.store(TIMER_addtask(GRAPH_quittask, 1, 0) >= 0);

    mw.active.store(1);
    mw.width = width;
    mw.height = height;
    mw.fullscreen = fullscreen ? 1 : 0;
    THREADREC rec{};
    g_handshake.store(nullptr);
    if (!THREAD_start(windowthread, 0, THREAD_PRIORITY_ABOVENORMAL, 0, &rec)) return nullptr;

    plat::Handle ev;
    while (!(ev = g_handshake.load())) poll();
    if (mw.hwnd.load()) GRAPH_closewindow();
    EVENT_signal(ev);
    while (g_handshake.load() == ev) poll();
    // The thread could not make its window and has ended.
    if (!g_made.load()) return nullptr;
    GRAPH_windowthreadrec = rec;

    // Taken over once the old window (whose close gave its states back) is gone.
    takeoverscreensaver();
    mw.screensavertaken = 1;

    if (!mw.fullscreen) {
        plat::set_foreground_window(mw.hwnd.load());
        GRAPH_placewindow(width, height);
    }
    return mw.hwnd.load();
}

void graph::takeoverscreensaver() {
    savedscreensaver.store(plat::get_screensaver_active() ? 1 : 0);
    savedpoweroff.store(plat::get_poweroff_active() ? 1 : 0);
    if (savedscreensaver.load()) plat::set_screensaver_active(false);
    if (savedpoweroff.load()) plat::set_poweroff_active(false);
}

void GRAPH_closewindow() {
    MAINWINDOW& mw = GRAPH_mainwindow;
    plat::Hwnd h = mw.hwnd.load();
    if (h) {
        if (mw.screensavertaken) {
            if (savedscreensaver.load()) plat::set_screensaver_active(true);
            if (savedpoweroff.load()) plat::set_poweroff_active(true);
            mw.screensavertaken = 0;
        }
        uint32_t owner = plat::window_thread_id(h);
        if (owner == plat::thread_current_id()) {
            // Asked on the window thread itself: nobody else would pump.
            plat::destroy_window(h);
            mw.hwnd.store(nullptr);
        } else if (owner && owner == GRAPH_windowthreadrec.threadid) {
            GRAPH_postmessage(GRAPH_MSG_CLOSEWINDOW, 0, 0, 0);
            // Until the window thread has destroyed it (or it is gone anyway).
            while (mw.hwnd.load() == h && plat::is_window(h)) poll();
            mw.hwnd.compare_exchange_strong(h, nullptr);
        } else {
            // Gone already, or adopted from elsewhere with no pump of ours to
            // destroy it: only forgotten.
            mw.hwnd.store(nullptr);
        }
    }
    if (g_classuses > 0 && --g_classuses == 0) {
        std::string t = title();
        plat::unregister_class(t.c_str());
    }
}

plat::Hwnd GRAPH_attachwindow(plat::Hwnd hwnd, plat::Hwnd created, int fullscreen) {
    MAINWINDOW& mw = GRAPH_mainwindow;
    if (!windowlock.load()) windowlock.store(LOCK_create());
    if (!g_handlersinstalled) {
        g_handlersinstalled = true;
        GRAPH_installhandlers();
    }
    if (mw.hwnd.load()) GRAPH_closewindow();
    mw.hwnd.store(hwnd);
    mw.createdhwnd.store(created);
    mw.fullscreen = fullscreen ? 1 : 0;
    // Switched off, but what was on is not given back later.
    if (plat::get_screensaver_active()) plat::set_screensaver_active(false);
    if (plat::get_poweroff_active()) plat::set_poweroff_active(false);
    mw.screensavertaken = 0;
    return hwnd;
}

plat::Hwnd GRAPH_gethwnd() {
    return GRAPH_mainwindow.hwnd.load();
}
plat::Hwnd GRAPH_window() {
    return GRAPH_mainwindow.hwnd.load();
}
plat::Hwnd GRAPH_getcreatedhwnd() {
    return GRAPH_mainwindow.createdhwnd.load();
}
int GRAPH_isactive() {
    return GRAPH_mainwindow.active.load() && GRAPH_mainwindow.hwnd.load() ? 1 : 0;
}
void* GRAPH_getinstance() {
    return g_instance.load();
}

void GRAPH_settitle(const char* t) {
    std::lock_guard lk(g_titlem);
    std::snprintf(g_title, sizeof g_title, "%s", t ? t : "");
}
const char* GRAPH_gettitle() {
    // The title changes only before the first window; the pointer stays valid
    // until the next GRAPH_settitle.
    return g_title;
}
void GRAPH_setresizable(int resizable) {
    g_resizable = resizable ? 1 : 0;
}
void GRAPH_seticon(int id) {
    g_icon = id;
}
int GRAPH_classusecount() {
    return g_classuses;
}

void GRAPH_countrepaint() {
    g_repaints.fetch_add(1);
}
uint32_t GRAPH_getrepaintcount() {
    return g_repaints.load();
}

// ---- Messages -----------------------------------------------------------------

int GRAPH_setmessagehandler(uint32_t message, GRAPHMSGHANDLER handler) {
    std::lock_guard lk(g_tablem);
    if (ENTRY* e = findentry(message)) {
        e->handler = handler;
        if (!handler) {
            e->message = GRAPH_REMOVEDKEY;
            std::sort(g_table, g_table + g_count, entryless);
            g_count--;
        }
        return 1;
    }
    if (!handler || g_count == GRAPH_MAXHANDLERS) return 0;
    g_table[g_count++] = ENTRY{message, handler};
    std::sort(g_table, g_table + g_count, entryless);
    return 1;
}

GRAPHMSGHANDLER GRAPH_getmessagehandler(uint32_t message) {
    std::lock_guard lk(g_tablem);
    ENTRY* e = findentry(message);
    return e ? e->handler : nullptr;
}

int GRAPH_handlercount() {
    std::lock_guard lk(g_tablem);
    return g_count;
}

int GRAPH_dispatch(plat::Hwnd hwnd, uint32_t message, plat::WParam wparam, plat::LParam lparam,
                   plat::LResult* result) {
    if (!g_dispatchon.load()) return 0;
    GRAPHMSGHANDLER h = GRAPH_getmessagehandler(message);
    if (!h) return 0;
    return h(&GRAPH_mainwindow, hwnd, message, wparam, lparam, result);
}

plat::LResult GRAPH_wndproc(plat::Hwnd hwnd, uint32_t message, plat::WParam wparam, plat::LParam lparam) {
    LOCK* lock = windowlock.load();
    if (lock) LOCK_enter(lock);
    plat::LResult result = 0;
    if (!GRAPH_dispatch(hwnd, message, wparam, lparam, &result))
        result = plat::def_window_proc(hwnd, message, wparam, lparam);
    if (lock) LOCK_leave(lock);
    return result;
}

void GRAPH_enabledispatch() {
    g_dispatchon.store(1);
}
void GRAPH_disabledispatch() {
    g_dispatchon.store(0);
}

void GRAPH_lock(int enter) {
    LOCK* lock = windowlock.load();
    if (!lock) return;
    if (enter)
        LOCK_enter(lock);
    else
        LOCK_leave(lock);
}

int GRAPH_postmessage(uint32_t message, plat::LParam lparam, plat::WParam wparam, int notify) {
    plat::Hwnd h = GRAPH_mainwindow.hwnd.load();
    if (!h) return 0;
    plat::set_last_error(plat::ERR_SUCCESS);
    bool ok = notify ? plat::send_notify_message(h, message, wparam, lparam)
                     : plat::post_message(h, message, wparam, lparam);
    return ok || plat::get_last_error() == plat::ERR_SUCCESS ? 1 : 0;
}

int GRAPH_isswitching() {
    auto locked = GRAPH_gfxlink.driverlocked;
    return locked && locked() > 0 ? 1 : 0;
}

int GRAPH_quittask(int, int) {
    if (!g_quitarmed.load() || int32_t(TIMER_gettasktick() - g_quitdue.load()) < 0) return 0;
    if (auto deselect = GRAPH_gfxlink.deselect) deselect();
    TIMER_removetask(GRAPH_quittask);
    g_quittask.store(false);
    SYS_exit();
}

int GRAPH_quitpending() {
    if (!g_quitarmed.load()) return -1;
    int left = int32_t(g_quitdue.load() - TIMER_gettasktick());
    return left > 0 ? left : 0;
}

// ---- Placement and cursor -------------------------------------------------------

void GRAPH_setcursorpos(MAINWINDOW* mw, int x, int y) {
    plat::Point p{x, y};
    if (!mw || !plat::client_to_screen(mw->hwnd.load(), &p)) p = plat::Point{x, y};
    plat::set_cursor_pos(p.x, p.y);
    plat::set_cursor(nullptr);
}

void GRAPH_setclientrect(int x, int y, int width, int height) {
    MAINWINDOW& mw = GRAPH_mainwindow;
    plat::Hwnd h = mw.hwnd.load();
    if (!h) return;
    if (!width || !height) {
        plat::Rect c{};
        plat::get_client_rect(h, &c);
        width = c.right;
        height = c.bottom;
    }
    plat::Rect r{0, 0, width, height};
    plat::adjust_window_rect_ex(&r, plat::get_window_style(h), false, plat::get_window_ex_style(h));
    int ww = r.right - r.left, wh = r.bottom - r.top;
    int left, top;
    if (x && y) {
        left = x + r.left;
        top = y + r.top;
    } else {
        plat::Rect work{};
        plat::get_work_area(&work);
        left = work.left + (work.right - work.left - ww) / 2;
        top = work.top + (work.bottom - work.top - wh) / 2;
    }
    plat::set_window_pos(h, left, top, ww, wh, plat::SWP_NOACTIVATE | plat::SWP_NOZORDER);
    mw.x = x;
    mw.y = y;
    mw.width = width;
    mw.height = height;
}

void GRAPH_placewindow(int width, int height) {
    int sw = plat::get_system_metrics(plat::SM_CXSCREEN), sh = plat::get_system_metrics(plat::SM_CYSCREEN);
    width = std::min(width, sw);
    height = std::min(height, sh);
    // A desktop more than twice as wide as high is two screens side by side:
    // centre on the left one.
    int x = sw > 2 * sh ? (sw / 2 - width) / 2 : (sw - width) / 2;
    int y = (sh - height) / 2;
    GRAPH_setclientrect(x, y, width, height);
}

void GRAPH_fillscreen() {
    GRAPH_setclientrect(0, 0, plat::get_system_metrics(plat::SM_CXSCREEN),
                        plat::get_system_metrics(plat::SM_CYSCREEN));
}
