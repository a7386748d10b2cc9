// The library's own message handlers.
#include "sys/graph/graph.h"
#include "sys/graph/graph_internal.h"

using namespace graph;
using plat::Hwnd;
using plat::LParam;
using plat::LResult;
using plat::WParam;

namespace {

// Repeat count of a key or character message, at most the queue size.
int repeats(LParam lparam) {
    // The low 16 bits of lParam hold the count. With a queue of 32, a count of 3 gives 3 and a
    // count of 40 gives 32; further copies would only push out earlier copies of the same key.
    int n = int(uint32_t(lparam) & 0xFFFF);
    return n < keyqueuesize() ? n : keyqueuesize();
}
int scanof(LParam lparam) {
    // Bits 16 to 22 carry the scan code, so 0x001E0001 gives 0x1E. The mask also keeps the index
    // inside the 128-entry substitution table.
    int scan = int((uint32_t(lparam) >> 16) & 0x7F);
    if (const uint8_t* table = GRAPH_getscantable()) scan = table[scan];
    return scan;
}
int extendedof(LParam lparam) {
    return (uint32_t(lparam) >> 24) & 1;
}

void mouse(LParam lparam, WParam wparam, int down) {
    GRAPHMOUSEHOOK hook = GRAPH_getmousehook();
    if (!hook) return;
    // Signed words: a captured pointer left of or above the window is negative.
    int x = int16_t(uint32_t(lparam) & 0xFFFF), y = int16_t(uint32_t(lparam) >> 16);
    // The mask tells which buttons are held after the event, not which one caused it: letting go
    // of the left button while the right stays down reports 2 with down 0.
    int buttons = ((wparam & plat::MK_LBUTTON) ? 1 : 0) | ((wparam & plat::MK_RBUTTON) ? 2 : 0) |
                  ((wparam & plat::MK_MBUTTON) ? 4 : 0);
    hook(x, y, buttons, down);
}

} // namespace

int GRAPH_oncreate(MAINWINDOW* mw, Hwnd, uint32_t, WParam, LParam, LResult*) {
    // The hooks go in even when no trapping was requested; their procedures check that on each
    // call and pass the key on.
    if (mw->fullscreen) GRAPH_installkeyhooks();
    return 0;
}

int GRAPH_onactivateapp(MAINWINDOW* mw, Hwnd, uint32_t, WParam wparam, LParam, LResult*) {
    mw->active = wparam ? 1 : 0;
    return 0;
}

int GRAPH_onactivate(MAINWINDOW*, Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam,
                     LResult* result) {
    if (!ours(hwnd)) return 1;
    // The low word is zero on deactivation and the high word is non-zero for a minimised window,
    // so 0x00010001, active but minimised, takes the else branch. Both branches call the default
    // procedure themselves, because returning 1 keeps it from running afterwards.
    if ((wparam & 0xFFFF) != 0 && ((wparam >> 16) & 0xFFFF) == 0) {
        *result = plat::def_window_proc(hwnd, message, wparam, lparam);
        if (GRAPH_istrapping()) GRAPH_installkeyhooks();
    } else {
        if (GRAPH_istrapping()) GRAPH_removekeyhooks();
        plat::show_cursor(true);
        // Keys released while another window has the focus are not reported here, so their flags
        // would stay down.
        GRAPH_clearkeysdown();
        *result = plat::def_window_proc(hwnd, message, wparam, lparam);
    }
    return 1;
}

// Serves both WM_SIZE and WM_MOVE, whose lParam means different things, so the origin is asked of
// the window instead. If that fails, the last known origin stays.
int GRAPH_onmove(MAINWINDOW* mw, Hwnd hwnd, uint32_t, WParam, LParam, LResult*) {
    if (!ours(hwnd) || mw->fullscreen) return 0;
    plat::Point p{0, 0};
    if (plat::client_to_screen(hwnd, &p)) {
        mw->x = p.x;
        mw->y = p.y;
    }
    GRAPH_countrepaint();
    return 0;
}

int GRAPH_onclose(MAINWINDOW*, Hwnd hwnd, uint32_t, WParam, LParam, LResult*) {
    // Returning 1 holds back the default procedure, which would destroy the window at once; the
    // quit message starts an orderly end instead.
    if (ours(hwnd)) plat::post_quit_message(0);
    return 1;
}

int GRAPH_ondestroy(MAINWINDOW*, Hwnd, uint32_t, WParam, LParam, LResult*) {
    GRAPH_removekeyhooks();
    return 0;
}

int GRAPH_onpaint(MAINWINDOW* mw, Hwnd hwnd, uint32_t, WParam, LParam, LResult* result) {
    if (!ours(hwnd)) return 1;
    if (mw->fullscreen) plat::set_foreground_window(hwnd);
    // Painting waits while the render driver switches modes.
    THREAD_hook(1);
    // Nothing is drawn, but the begin and end pair marks the window as painted; without it Windows
    // would keep sending WM_PAINT.
    plat::begin_paint(hwnd);
    plat::end_paint(hwnd);
    THREAD_hook(0);
    if (!mw->fullscreen) GRAPH_countrepaint();
    *result = 1;
    return 1;
}

// In full-screen mode the answer 1 claims the background is erased, so Windows does not fill it;
// in windowed mode the default procedure does its work.
int GRAPH_onerasebkgnd(MAINWINDOW* mw, Hwnd hwnd, uint32_t, WParam, LParam, LResult* result) {
    if (!ours(hwnd) || !mw->fullscreen) return 0;
    *result = 1;
    return 1;
}

int GRAPH_onsettingchange(MAINWINDOW* mw, Hwnd, uint32_t, WParam, LParam, LResult* result) {
    if (mw->fullscreen) {
        // Something switched a saver back on: it is what to give back later,
        // and off it goes again. What is off now stays as saved, so the states
        // the user had are not lost to our own switching off.
        if (plat::get_screensaver_active()) {
            savedscreensaver = 1;
            plat::set_screensaver_active(false);
        }
        if (plat::get_poweroff_active()) {
            savedpoweroff = 1;
            plat::set_poweroff_active(false);
        }
    }
    *result = 0;
    return 0;
}

int GRAPH_onsyscommand(MAINWINDOW* mw, Hwnd, uint32_t, WParam wparam, LParam, LResult*) {
    // Windows uses the low four bits of the command itself, so they are masked off: 0xF012
    // compares as 0xF010, a move, which full-screen mode swallows.
    switch (uint32_t(wparam) & 0xFFF0) {
    case plat::SC_MINIMIZE:
    case plat::SC_MAXIMIZE:
    case plat::SC_CLOSE:
    case plat::SC_RESTORE:
        return 0;
    default:
        return mw->fullscreen; // swallowed in full-screen mode
    }
}

int GRAPH_onclosewindow(MAINWINDOW*, Hwnd hwnd, uint32_t, WParam, LParam, LResult*) {
    // Only raises a flag; the window is not destroyed inside this handler.
    if (ours(hwnd)) destroyrequest = 1;
    return 1;
}

int GRAPH_onchar(MAINWINDOW*, Hwnd hwnd, uint32_t, WParam wparam, LParam lparam, LResult*) {
    if (!ours(hwnd)) return 1;
    int n = repeats(lparam), scan = scanof(lparam), ext = extendedof(lparam);
    for (int i = 0; i < n; i++) GRAPH_putkey(int(wparam), scan, ext);
    return 1;
}

int GRAPH_onkeydown(MAINWINDOW*, Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam, LResult*) {
    if (!ours(hwnd)) return 1;
    int scan = scanof(lparam), ext = extendedof(lparam), n = repeats(lparam);
    // Set before the code is looked up, so keys that arrive later as characters have their flag
    // too.
    keydown(scan);
    int code = 0;
    if (!GRAPH_getrawkeys()) {
        // Left arrow gives 0x4B00 and is queued here; the letter A gives 0 and is queued by
        // GRAPH_onchar, so neither is queued twice.
        code = GRAPH_translatekey(message, wparam);
        if (!code) return 0; // made into a character by TranslateMessage
    }
    for (int i = 0; i < n; i++) GRAPH_putkey(code, scan, ext);
    return 1;
}

int GRAPH_onkeyup(MAINWINDOW*, Hwnd hwnd, uint32_t, WParam, LParam lparam, LResult*) {
    if (!ours(hwnd)) return 0;
    // Uses the same scan substitution as the key-down, so the flag cleared is the one that was
    // set.
    keyup(scanof(lparam));
    return 0;
}

int GRAPH_onbuttondown(MAINWINDOW*, Hwnd hwnd, uint32_t, WParam wparam, LParam lparam, LResult*) {
    if (ours(hwnd)) mouse(lparam, wparam, 1);
    return 0;
}

// Also serves WM_MOUSEMOVE: dragging with the left button reaches the hook as buttons 1, down 0.
int GRAPH_onbuttonup(MAINWINDOW*, Hwnd hwnd, uint32_t, WParam wparam, LParam lparam, LResult*) {
    if (ours(hwnd)) mouse(lparam, wparam, 0);
    return 0;
}

int GRAPH_onpowerbroadcast(MAINWINDOW*, Hwnd, uint32_t, WParam, LParam, LResult* result) {
    *result = GRAPH_BROADCAST_QUERY_DENY;
    return 1;
}

void GRAPH_installhandlers() {
    // This also empties the queue, so keys still waiting are lost if the handlers are installed
    // again.
    GRAPH_setkeyqueuesize(GRAPH_MAXKEYS);
    static const struct {
        uint32_t message;
        GRAPHMSGHANDLER handler;
    } defaults[] = {
        {plat::WM_CREATE, GRAPH_oncreate},
        {plat::WM_ACTIVATEAPP, GRAPH_onactivateapp},
        {plat::WM_ACTIVATE, GRAPH_onactivate},
        {plat::WM_SIZE, GRAPH_onmove},
        {plat::WM_MOVE, GRAPH_onmove},
        {plat::WM_CLOSE, GRAPH_onclose},
        {plat::WM_DESTROY, GRAPH_ondestroy},
        {plat::WM_PAINT, GRAPH_onpaint},
        {plat::WM_ERASEBKGND, GRAPH_onerasebkgnd},
        {plat::WM_SETTINGCHANGE, GRAPH_onsettingchange},
        {plat::WM_SYSCOMMAND, GRAPH_onsyscommand},
        {GRAPH_MSG_CLOSEWINDOW, GRAPH_onclosewindow},
        {plat::WM_CHAR, GRAPH_onchar},
        {plat::WM_KEYDOWN, GRAPH_onkeydown},
        {plat::WM_SYSKEYDOWN, GRAPH_onkeydown},
        {plat::WM_KEYUP, GRAPH_onkeyup},
        {plat::WM_SYSKEYUP, GRAPH_onkeyup},
        {plat::WM_LBUTTONDOWN, GRAPH_onbuttondown},
        {plat::WM_RBUTTONDOWN, GRAPH_onbuttondown},
        {plat::WM_MBUTTONDOWN, GRAPH_onbuttondown},
        {plat::WM_LBUTTONDBLCLK, GRAPH_onbuttondown},
        {plat::WM_RBUTTONDBLCLK, GRAPH_onbuttondown},
        {plat::WM_MBUTTONDBLCLK, GRAPH_onbuttondown},
        {plat::WM_LBUTTONUP, GRAPH_onbuttonup},
        {plat::WM_RBUTTONUP, GRAPH_onbuttonup},
        {plat::WM_MBUTTONUP, GRAPH_onbuttonup},
        {plat::WM_MOUSEMOVE, GRAPH_onbuttonup},
        {plat::WM_POWERBROADCAST, GRAPH_onpowerbroadcast},
    };
    for (const auto& d : defaults) GRAPH_setmessagehandler(d.message, d.handler);
}
