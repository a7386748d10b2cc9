#include "sys/input/host.h"

#include "sys/graph/graph.h"
#include "sys/timer/timer.h"

#include <atomic>

INPUTHOSTLINK INPUT_host{};

namespace {

std::atomic<INPUTWHEELHANDLER> g_wheel{nullptr};

// The window thread's handler for the wheel message, in its handler form.
int onwheel(MAINWINDOW*, plat::Hwnd hwnd, uint32_t, plat::WParam wparam, plat::LParam, plat::LResult*) {
    INPUTWHEELHANDLER fn = g_wheel;
    return fn ? fn(hwnd, wparam) : 0;
}

} // namespace

// The display entries belong to the graphics library, which fills them when it
// sets a display up; until then the mouse takes 640 x 480.
void INPUT_bindhost() {
    static bool bound = false;
    if (bound) return;
    bound = true;
    INPUTHOSTLINK& h = INPUT_host;
    h.gethwnd = GRAPH_gethwnd;
    h.getcreatedhwnd = GRAPH_getcreatedhwnd;
    h.getinstance = GRAPH_getinstance;
    h.lock = GRAPH_lock;
    h.setkeyqueuesize = GRAPH_setkeyqueuesize;
    h.getkey = GRAPH_getkey;
    h.peekkey = GRAPH_peekkey;
    h.setrawkeys = GRAPH_setrawkeys;
    h.setscantable = GRAPH_setscantable;
    h.setkeytranslator = GRAPH_setkeytranslator;
    h.iskeydown = GRAPH_iskeydown;
    h.setmousehook = GRAPH_setmousehook;
    h.setcursorpos = [](int x, int y) { GRAPH_setcursorpos(&GRAPH_mainwindow, x, y); };
    h.setwheelhandler = [](INPUTWHEELHANDLER fn) {
        g_wheel = fn;
        return GRAPH_setmessagehandler(plat::WM_MOUSEWHEEL, onwheel);
    };
    h.polltasks = TIMER_polltasks;
    h.getticks = TIMER_getticks;
    h.deadlinepassed = TIMER_deadlinepassed;
}
