#include "sys/mouse/mouse.h"

#include "sys/abort/abort.h"
#include "sys/input/host.h"
#include "sys/thread/thread.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

bool g_started = false;
bool g_atexit = false;
bool g_windowsetup = false;
std::atomic<int> g_windowon{0};
plat::InputDevice* g_device = nullptr;

MOUSESTATE g_record{2, 0, 0, 0, {0, 0, 0, 0}};
int g_access = INPUT_ACCESS_WINDOWS;
int g_axismode = INPUT_AXIS_ABSOLUTE;
int g_clamp = 1;
int32_t g_xmin = 0, g_xmax = 0, g_ymin = 0, g_ymax = 0, g_zmin = 0, g_zmax = 0;
// Written by the wheel handler on the window thread, taken by the game thread.
std::atomic<int32_t> g_wheel{0};
INPUTABOUT g_about;

// The window mouse, under the window lock.
int g_wx = 0, g_wy = 0, g_wbuttons = 0;
// How many times each window button (left, right, middle) has gone down.
uint32_t g_wpresses[3] = {0, 0, 0};
int g_wpressx[3] = {0, 0, 0}, g_wpressy[3] = {0, 0, 0};
int g_wxmin = 0, g_wxmax = 0, g_wymin = 0, g_wymax = 0;
int g_reportx = 0, g_reporty = 0, g_reportbuttons = 0;
std::atomic<int> g_hookcount{0};

int32_t clampv(int32_t v, int32_t lo, int32_t hi) {
    return std::min(std::max(v, lo), hi);
}

void lock(int enter) {
    if (INPUT_host.lock) INPUT_host.lock(enter);
}

int nothing() {
    return 0;
}
int hide() {
    return --g_hookcount;
}
int show() {
    return ++g_hookcount;
}
int report() {
    lock(1);
    g_reportx = g_wx, g_reporty = g_wy, g_reportbuttons = g_wbuttons;
    int b = g_wbuttons;
    lock(0);
    return b;
}

int display_width() {
    return INPUT_host.displaywidth ? INPUT_host.displaywidth() : 640;
}
int display_height() {
    return INPUT_host.displayheight ? INPUT_host.displayheight() : 480;
}

void exit_handler() {
    MOUSE_exit();
}

} // namespace

MOUSEHOOK MOUSE_hooks[3] = {nothing, nothing, nothing};

int MOUSE_init() {
    INPUT_bindhost();
    g_started = true;
    if (!g_windowsetup) {
        g_windowsetup = true;
        MOUSE_windowreset();
        if (INPUT_host.setwheelhandler) INPUT_host.setwheelhandler(MOUSE_onwheel);
        if (INPUT_host.setmousehook) INPUT_host.setmousehook(MOUSE_windowupdate);
    }
    if (!g_device) {
        plat::InputDevice* d = nullptr;
        bool ok = plat::input_open(0x500) && plat::input_create_device(plat::IN_ID_MOUSE, &d) == plat::IN_OK;
        g_device = d;
        ok = ok && plat::input_set_data_format(d, plat::InputFormat::Mouse) == plat::IN_OK &&
             plat::input_set_property(d, plat::InputProp::AxisMode, plat::IN_WHOLE_DEVICE,
                                      plat::IN_AXIS_REL) == plat::IN_OK;
        if (!ok) MOUSE_release(); // Windows-cursor mode only
    }
    g_record = MOUSESTATE{2, 0, 0, 0, {0, 0, 0, 0}};
    MOUSE_setstate(INPUT_STATE_AXISMODE, INPUT_AXIS_ABSOLUTE);
    MOUSE_setstate(INPUT_STATE_CLAMP, 1);
    MOUSE_setlimits(0, 0, 0, display_width(), display_height(), 1200);
    if (g_device) MOUSE_setstate(INPUT_STATE_ACCESSMODE, INPUT_ACCESS_WINDOWS);
    if (!g_atexit) {
        g_atexit = true;
        SYS_atexit(exit_handler);
    }
    plat::Point p;
    plat::Hwnd window = INPUT_host.gethwnd ? INPUT_host.gethwnd() : nullptr;
    if (window && plat::get_cursor_pos(&p) && plat::screen_to_client(window, &p)) {
        MOUSE_setstate(INPUT_STATE_X, p.x);
        MOUSE_setstate(INPUT_STATE_Y, p.y);
    }
    return g_started ? 1 : 0;
}

void MOUSE_release() {
    if (g_device) {
        plat::input_unacquire(g_device);
        plat::input_release(g_device);
    }
    g_device = nullptr;
}

int MOUSE_exit() {
    MOUSE_release();
    g_started = false;
    g_windowon = 0;
    return 0;
}

plat::InputDevice* MOUSE_device() {
    return g_device;
}

int MOUSE_setstate(int state, intptr_t value) {
    switch (state) {
    case INPUT_STATE_X:
    case INPUT_STATE_Y:
        (state == INPUT_STATE_X ? g_record.x : g_record.y) = int32_t(value);
        if (g_access == INPUT_ACCESS_WINDOWS) MOUSE_movecursor(g_record.x, g_record.y);
        return 1;
    case INPUT_STATE_Z:
        g_record.z = int32_t(value);
        return 1;
    case INPUT_STATE_ACCESSMODE: {
        int mode = int(value);
        if (mode == g_access) return 1;
        if (!g_device) {
            SYS_aborthook("MOUSE_setstate(INPUT_STATE_ACCESSMODE) - Cannot change the access mode as Direct "
                          "Input was not initialized correctly\n");
            g_access = mode;
            return 1;
        }
        if (mode == INPUT_ACCESS_WINDOWS) {
            plat::input_unacquire(g_device);
            MOUSE_movecursor(g_record.x, g_record.y);
            g_access = mode;
            return 1;
        }
        plat::Hwnd window = INPUT_host.getcreatedhwnd ? INPUT_host.getcreatedhwnd() : nullptr;
        uint32_t coop =
            (mode == INPUT_ACCESS_EXCLUSIVE ? plat::IN_COOP_EXCLUSIVE : plat::IN_COOP_NONEXCLUSIVE) |
            plat::IN_COOP_FOREGROUND;
        bool ok = plat::input_set_cooperative_level(g_device, window, coop) == plat::IN_OK;
        if (!ok) {
            int32_t r = plat::input_unacquire(g_device);
            if (r == plat::IN_OK || r == plat::IN_FALSE) {
                ok = plat::input_set_cooperative_level(g_device, window, coop) == plat::IN_OK;
                plat::input_acquire(g_device);
            }
        }
        g_access = mode;
        return ok ? 1 : 0;
    }
    case INPUT_STATE_AXISMODE:
        g_axismode = int(value);
        return 1;
    case INPUT_STATE_CLAMP:
        g_clamp = int(value);
        return 1;
    default:
        SYS_aborthook("[MOUSE] - Invalid setstate\n");
        return 0;
    }
}

intptr_t MOUSE_getstate(int state) {
    switch (state) {
    case INPUT_STATE_ABOUT:
        if (!g_device) {
            SYS_aborthook("MOUSE_getstate(INPUT_STATE_ABOUT) - Error initializing Direct Input\n");
            return 0;
        }
        return INPUT_about(g_device, &g_about) < 0 ? 0 : reinterpret_cast<intptr_t>(&g_about);
    case INPUT_STATE_CURRENT:
        if (g_access == INPUT_ACCESS_WINDOWS || !g_device) {
            int buttons;
            MOUSE_getwindowstate(&g_record.x, &g_record.y, &buttons);
            // One exchange: a notch that arrives meanwhile waits for the next read.
            int64_t z = int64_t(g_record.z) + g_wheel.exchange(0);
            z = std::clamp<int64_t>(z, INT32_MIN, INT32_MAX);
            g_record.z = g_clamp ? clampv(int32_t(z), g_zmin, g_zmax) : int32_t(z);
            g_record.buttons[0] = (buttons & MOUSE_LEFT) ? MOUSE_BUTTONDOWN : 0;
            g_record.buttons[1] = (buttons & MOUSE_RIGHT) ? MOUSE_BUTTONDOWN : 0;
            g_record.buttons[2] = (buttons & MOUSE_MIDDLE) ? MOUSE_BUTTONDOWN : 0;
            g_record.buttons[3] = 0;
        } else {
            plat::InputMouseState m;
            INPUT_readstate(g_device, &m, sizeof m);
            if (g_axismode == INPUT_AXIS_RELATIVE) {
                g_record.x = m.x, g_record.y = m.y, g_record.z = m.z;
            } else {
                auto add = [](int32_t& v, int32_t d) { v = int32_t(uint32_t(v) + uint32_t(d)); };
                add(g_record.x, m.x), add(g_record.y, m.y), add(g_record.z, m.z);
                if (g_clamp) {
                    g_record.x = clampv(g_record.x, g_xmin, g_xmax);
                    g_record.y = clampv(g_record.y, g_ymin, g_ymax);
                    g_record.z = clampv(g_record.z, g_zmin, g_zmax);
                }
            }
            std::memcpy(g_record.buttons, m.buttons, 4);
        }
        return reinterpret_cast<intptr_t>(&g_record);
    case INPUT_STATE_ACCESSMODE:
        return g_access;
    case INPUT_STATE_AXISMODE:
        return g_axismode;
    case INPUT_STATE_CLAMP:
        return g_clamp;
    default:
        SYS_aborthook("[MOUSE] - Invalid getstate\n");
        return 0;
    }
}

intptr_t MOUSE_getlatchedstate(MOUSELATCH* latch) {
    uint32_t presses[4] = {0, 0, 0, 0};
    int px[4] = {0, 0, 0, 0}, py[4] = {0, 0, 0, 0};
    const bool window = g_access == INPUT_ACCESS_WINDOWS || !g_device;
    if (window) {
        lock(1);
        std::memcpy(presses, g_wpresses, sizeof g_wpresses);
        std::memcpy(px, g_wpressx, sizeof g_wpressx);
        std::memcpy(py, g_wpressy, sizeof g_wpressy);
        lock(0);
    } else {
        plat::input_button_presses(presses);
    }
    auto* m = reinterpret_cast<MOUSESTATE*>(MOUSE_getstate(INPUT_STATE_CURRENT));
    const int source = window ? 1 : 2;
    latch->fresh = latch->down = 0;
    for (int i = 0; i < 4; ++i) {
        if (m->buttons[i]) latch->down |= 1 << i;
        latch->pressx[i] = window ? px[i] : m->x;
        latch->pressy[i] = window ? py[i] : m->y;
    }
    if (latch->source == source)
        for (int i = 0; i < 4; ++i)
            if (presses[i] != latch->seen[i]) {
                latch->fresh |= 1 << i;
                m->buttons[i] = window ? MOUSE_BUTTONDOWN : 0x80;
            }
    std::memcpy(latch->seen, presses, sizeof presses);
    latch->source = source;
    return reinterpret_cast<intptr_t>(m);
}

void MOUSE_resetlatch(MOUSELATCH* latch) {
    latch->source = 0;
    latch->fresh = latch->down = 0;
}

void MOUSE_setlimits(int xmin, int ymin, int zmin, int xmax, int ymax, int zmax) {
    g_xmin = xmin, g_ymin = ymin, g_zmin = zmin, g_xmax = xmax, g_ymax = ymax, g_zmax = zmax;
    MOUSE_setwindowlimits(xmin, ymin, xmax, ymax);
}

void MOUSE_getlimits(int* xmin, int* ymin, int* zmin, int* xmax, int* ymax, int* zmax) {
    if (xmin) *xmin = g_xmin;
    if (ymin) *ymin = g_ymin;
    if (zmin) *zmin = g_zmin;
    if (xmax) *xmax = g_xmax;
    if (ymax) *ymax = g_ymax;
    if (zmax) *zmax = g_zmax;
}

int MOUSE_onwheel(plat::Hwnd hwnd, plat::WParam wparam) {
    plat::Hwnd main = INPUT_host.gethwnd ? INPUT_host.gethwnd() : nullptr;
    if (hwnd && hwnd == main) g_wheel.fetch_add(int16_t(uint16_t(wparam >> 16)));
    return 0;
}

void MOUSE_windowreset() {
    lock(1);
    g_wxmin = 0, g_wymin = 0, g_wxmax = display_width(), g_wymax = display_height();
    g_wx = g_wy = g_wbuttons = 0;
    lock(0);
    g_hookcount = 0;
    MOUSE_hooks[0] = hide;
    MOUSE_hooks[1] = show;
    MOUSE_hooks[2] = report;
    g_windowon = 1;
}

void MOUSE_windowupdate(int x, int y, int buttons, int) {
    if (!g_windowon || !INPUT_host.lock) return;
    lock(1);
    int cx = clampv(x, g_wxmin, g_wxmax), cy = clampv(y, g_wymin, g_wymax);
    for (int i = 0; i < 3; ++i)
        if ((buttons & ~g_wbuttons) & (1 << i)) ++g_wpresses[i], g_wpressx[i] = cx, g_wpressy[i] = cy;
    g_wbuttons = buttons;
    if ((cx != x || cy != y) && INPUT_host.setcursorpos) INPUT_host.setcursorpos(cx, cy);
    g_wx = cx, g_wy = cy;
    lock(0);
}

void MOUSE_setwindowlimits(int xmin, int ymin, int xmax, int ymax) {
    lock(1);
    g_wxmin = xmin, g_wymin = ymin, g_wxmax = xmax, g_wymax = ymax;
    int x = g_wx, y = g_wy, b = g_wbuttons;
    lock(0);
    MOUSE_windowupdate(x, y, b, 0);
}

void MOUSE_getwindowlimits(int* xmin, int* ymin, int* xmax, int* ymax) {
    lock(1);
    if (xmin) *xmin = g_wxmin;
    if (ymin) *ymin = g_wymin;
    if (xmax) *xmax = g_wxmax;
    if (ymax) *ymax = g_wymax;
    lock(0);
}

void MOUSE_getwindowstate(int* x, int* y, int* buttons) {
    lock(1);
    *x = g_wx, *y = g_wy, *buttons = g_wbuttons;
    lock(0);
}

void MOUSE_movecursor(int x, int y) {
    lock(1);
    x = clampv(x, g_wxmin, g_wxmax), y = clampv(y, g_wymin, g_wymax);
    g_wx = x, g_wy = y;
    g_reportx = x, g_reporty = y;
    lock(0);
    bool main = THREAD_iscurrent(nullptr) != 0;
    if (main && INPUT_host.drawsave) INPUT_host.drawsave();
    if (INPUT_host.setcursorpos) INPUT_host.setcursorpos(x, y);
    if (main && INPUT_host.drawrestore) INPUT_host.drawrestore();
}

int MOUSE_callreporthook() {
    return MOUSE_hooks[2]();
}

int MOUSE_hookcount() {
    return g_hookcount;
}

void MOUSE_getreported(int* x, int* y, int* buttons) {
    lock(1);
    if (x) *x = g_reportx;
    if (y) *y = g_reporty;
    if (buttons) *buttons = g_reportbuttons;
    lock(0);
}
