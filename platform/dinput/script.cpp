// The input script: timed events played through the window layer's injection
// calls and the joystick backends, as a person at the machine would make them.
#include "platform/dinput/backend.h"
#include "platform/clock/clock.h"

#include <SDL_keyboard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace plat {

namespace {

enum class Ev { Key, Button, Move, Wheel, Joystick, Axis, JoyButton, Hat, Close, Wait };
enum class Act { Down, Up, Press };

struct Event {
    int64_t ms;
    Ev ev;
    Act act = Act::Press;
    const KeyInfo* key = nullptr;
    int a = 0, b = 0, c = 0, d = 0;
    std::string name;
};

std::mutex g_sm;
std::vector<Event> g_events;
size_t g_next = 0;
bool g_loaded = false;
bool g_started = false;
std::chrono::steady_clock::time_point g_t0;
uint32_t g_t0_manual = 0;
int g_x = 0, g_y = 0;
thread_local bool t_ui = false;
// The marks the program reported (text and script time), for the waits; the
// time the last event played.
struct Mark {
    std::string text;
    int64_t ms;
};
std::vector<Mark> g_marks;
int64_t g_waitFrom = 0; // when the last wait ended: older marks are spent
constexpr size_t MAX_MARKS = 256;

std::vector<std::string> tokens(const std::string& line) {
    std::vector<std::string> v;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) i++;
        if (i >= line.size() || line[i] == '#') break;
        std::string t;
        if (line[i] == '"') {
            size_t e = line.find('"', i + 1);
            if (e == std::string::npos) return {}; // unbalanced quote: nothing parses
            t = line.substr(i + 1, e - i - 1);
            i = e + 1;
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#')
                t += line[i++];
        }
        v.push_back(t);
    }
    return v;
}

bool number(const std::string& s, int64_t lo, int64_t hi, int* out) {
    if (s.empty()) return false;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 0);
    if (*end || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

bool action(const std::string& s, Act* a, bool press_ok) {
    if (s == "down")
        *a = Act::Down;
    else if (s == "up")
        *a = Act::Up;
    else if (s == "press" && press_ok)
        *a = Act::Press;
    else
        return false;
    return true;
}

const KeyInfo* key_named(const std::string& s) {
    int idx;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && number(s, 0, 255, &idx))
        return key_from_state_index(uint8_t(idx));
    SDL_Scancode sc = SDL_GetScancodeFromName(s.c_str());
    return sc == SDL_SCANCODE_UNKNOWN ? nullptr : key_from_sdl(sc);
}

bool parse(const std::vector<std::string>& t, int64_t prev, Event* e) {
    if (t.size() < 2) return false;
    int ms;
    bool rel = t[0][0] == '+';
    if (!number(rel ? t[0].substr(1) : t[0], 0, 86400000, &ms)) return false;
    e->ms = rel ? prev + ms : ms;
    const std::string& k = t[1];
    size_t n = t.size();
    if (k == "key" && n == 4) {
        e->ev = Ev::Key;
        e->key = key_named(t[2]);
        return e->key && action(t[3], &e->act, true);
    }
    if (k == "button" && n == 4) {
        e->ev = Ev::Button;
        return number(t[2], 1, 3, &e->a) && action(t[3], &e->act, true);
    }
    if (k == "move" && n == 4) {
        e->ev = Ev::Move;
        return number(t[2], -32768, 32767, &e->a) && number(t[3], -32768, 32767, &e->b);
    }
    if (k == "wheel" && n == 3) {
        e->ev = Ev::Wheel;
        return number(t[2], -100, 100, &e->a) && e->a != 0;
    }
    if (k == "joystick" && n == 7) {
        e->ev = Ev::Joystick;
        e->name = t[3];
        return number(t[2], 0, 7, &e->a) && number(t[4], 0, 8, &e->b) && number(t[5], 0, 32, &e->c) &&
               number(t[6], 0, 4, &e->d);
    }
    if (k == "axis" && n == 5) {
        e->ev = Ev::Axis;
        return number(t[2], 0, 7, &e->a) && number(t[3], 0, 7, &e->b) && number(t[4], 0, 65535, &e->c);
    }
    if (k == "joybutton" && n == 5) {
        e->ev = Ev::JoyButton;
        return number(t[2], 0, 7, &e->a) && number(t[3], 0, 31, &e->b) && action(t[4], &e->act, false);
    }
    if (k == "hat" && n == 5) {
        e->ev = Ev::Hat;
        return number(t[2], 0, 7, &e->a) && number(t[3], 0, 3, &e->b) && number(t[4], -1, 35999, &e->c);
    }
    if (k == "close" && n == 2) {
        e->ev = Ev::Close;
        return true;
    }
    if (k == "wait" && n >= 3) {
        e->ev = Ev::Wait;
        e->name = t[2];
        for (size_t i = 3; i < n; ++i) e->name += " " + t[i];
        return true;
    }
    return false;
}

// Whether a mark starting with the wait's text came since the last wait
// ended (a key's down may bring the moment before its up has played).
bool wait_met(const Event& e) {
    for (const Mark& m : g_marks)
        if (m.ms >= g_waitFrom && m.text.compare(0, e.name.size(), e.name) == 0) return true;
    return false;
}

int64_t script_now() {
    return clock_is_manual() ? int64_t(tick_diff(tick_count(), g_t0_manual))
                             : std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - g_t0)
                                   .count();
}

void play(const Event& e) {
    bool sdl = input_backend() == InputBackend::Sdl;
    uint64_t fake = 0;
    if (!sdl && (e.ev == Ev::Axis || e.ev == Ev::JoyButton || e.ev == Ev::Hat)) {
        fake = indev::fake_script_id(e.a);
        if (!fake) return;
    }
    switch (e.ev) {
    case Ev::Key:
        if (e.act != Act::Up) inject_key(*e.key, true, false);
        if (e.act != Act::Down) inject_key(*e.key, false, false);
        break;
    case Ev::Button:
        if (e.act != Act::Up) inject_mouse_button(e.a, true, false, g_x, g_y);
        if (e.act != Act::Down) inject_mouse_button(e.a, false, false, g_x, g_y);
        break;
    case Ev::Move:
        g_x = e.a, g_y = e.b;
        inject_mouse_move(e.a, e.b);
        break;
    case Ev::Wheel:
        inject_mouse_wheel(e.a, g_x, g_y);
        break;
    case Ev::Joystick:
        if (sdl)
            indev::sdl_script_joystick(e.a, e.name.c_str(), e.b, e.c, e.d);
        else if (input_backend() == InputBackend::Fake && !indev::fake_script_id(e.a))
            indev::fake_script_joystick(e.a, e.name.c_str(), e.b, e.c, e.d);
        break;
    case Ev::Axis:
        sdl ? indev::sdl_script_axis(e.a, e.b, e.c) : fake_set_axis(fake, e.b, e.c);
        break;
    case Ev::JoyButton:
        sdl ? indev::sdl_script_button(e.a, e.b, e.act == Act::Down)
            : fake_set_button(fake, e.b, e.act == Act::Down);
        break;
    case Ev::Hat:
        sdl ? indev::sdl_script_hat(e.a, e.b, e.c)
            : fake_set_hat(fake, e.b, e.c < 0 ? 0xFFFFFFFFu : uint32_t(e.c));
        break;
    case Ev::Close:
        if (Hwnd h = get_foreground_window()) inject_close(h);
        break;
    case Ev::Wait:
        break;
    }
}

} // namespace

bool input_script_load(const char* path) {
    std::ifstream f(path ? path : "");
    if (!f) {
        std::fprintf(stderr, "input script %s: cannot be read\n", path ? path : "(null)");
        return false;
    }
    std::vector<Event> events;
    std::string line;
    int number = 0;
    int64_t prev = 0;
    while (std::getline(f, line)) {
        number++;
        std::vector<std::string> t = tokens(line);
        if (t.empty() && line.find('"') == std::string::npos) continue;
        Event e;
        if (!parse(t, prev, &e)) {
            std::fprintf(stderr, "input script %s:%d: cannot read \"%s\", skipped\n", path, number,
                         line.c_str());
            continue;
        }
        prev = e.ms;
        events.push_back(e);
    }
    if (f.bad()) { // a folder, or a read error part way
        std::fprintf(stderr, "input script %s: cannot be read\n", path);
        return false;
    }
    // Stable: lines with the same time play in file order.
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.ms < b.ms; });
    std::lock_guard lk(g_sm);
    g_events = std::move(events);
    g_next = 0;
    g_loaded = true;
    g_started = false;
    g_marks.clear();
    g_waitFrom = 0;
    return true;
}

void input_script_mark(const char* text) {
    std::lock_guard lk(g_sm);
    if (!g_loaded || g_next >= g_events.size() || !text) return;
    if (g_marks.size() >= MAX_MARKS) g_marks.erase(g_marks.begin());
    // A moment marked before the script's first moment (a screen that opened
    // before the window was active) counts from that first moment, so that a
    // wait for it is met rather than waiting for ever.
    g_marks.push_back(Mark{text, g_started ? script_now() : 0});
}

bool input_script_pump() {
    // On the manual clock the thread that moves the clock on plays it, on
    // that clock, so that a run replays its input at the same ticks.
    const bool manual = clock_is_manual();
    if (manual && t_ui) return !input_script_done();
    if (!manual && !t_ui && input_backend() == InputBackend::Sdl) {
        // The UI thread plays it; other threads only ask.
        if (window_backend() == Backend::Sdl) return !input_script_done();
    }
    std::vector<Event> due;
    {
        std::lock_guard lk(g_sm);
        if (!g_loaded || g_next >= g_events.size()) return false;
        auto now = std::chrono::steady_clock::now();
        if (!g_started) {
            if (!get_foreground_window()) return true;
            g_started = true;
            g_t0 = now;
            g_t0_manual = tick_count();
        }
        const int64_t t = script_now();
        while (g_next < g_events.size() && g_events[g_next].ms <= t) {
            const Event& e = g_events[g_next];
            if (e.ev == Ev::Wait) {
                if (!wait_met(e)) break;
                // The lines after a wait are timed from the moment it ended.
                const int64_t shift = t - e.ms;
                for (size_t i = g_next + 1; i < g_events.size(); ++i) g_events[i].ms += shift;
                g_waitFrom = t;
                ++g_next;
                continue;
            }
            due.push_back(g_events[g_next++]);
        }
    }
    for (const Event& e : due) play(e);
    // The window thread handles what was injected before the clock moves on:
    // behind it, a drag's down, moves and up would all reach the program
    // between two of its frames.
    if (manual && !due.empty()) wait_input_handled(5000);
    return !input_script_done();
}

bool input_script_done() {
    std::lock_guard lk(g_sm);
    return !g_loaded || g_next >= g_events.size();
}

namespace indev {
void script_on_ui_thread() {
    t_ui = true;
}
} // namespace indev

} // namespace plat
