/*
 * Gives a program desktop-style windows, message queues, key and pointer state, hooks and display
 * modes, over SDL or with no display at all. The state lives in one object behind one mutex. Input
 * enters through the inject functions, which update the key and pointer state and post to the
 * queue of the thread that owns the active window. That thread takes the messages, passes keys
 * through the hooks and dispatches the rest to the window's procedure. Procedures, hooks and SDL
 * calls run with the mutex released, because they may come back into this layer.
 */
#include "platform/window/window.h"

#include "platform/error/error.h"
#include "platform/thread/thread.h"
#include "platform/window/sdl_side.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {

namespace {

// At this length push refuses a new message with WERR_NOT_ENOUGH_QUOTA; a pointer move that merges
// into the last entry still gets in.
constexpr size_t kQueueLimit = 10000;

// One thread's messages, guarded by the state mutex. The thread, the queue map and the thread's
// windows share it, so it can outlive its thread; alive tells late senders that nobody will read
// it.
struct Queue {
    uint32_t thread = 0;
    bool alive = true;
    std::deque<Msg> msgs;
    // Quit is a flag and not an entry in msgs, so that it is delivered after the messages already
    // posted, whatever order they came in.
    bool quit = false;
    int quit_code = 0;
    // A message was taken and its thread has not yet come back for the next:
    // it is still being handled.
    bool handling = false;
    // Waited on with the state mutex. Whatever gives the thread something to do without going
    // through push, such as a paint flag or the quit flag, must notify it too.
    std::condition_variable cv;
};

struct ClassRec {
    std::string name;
    WndProc proc;
    uint32_t style;
    int icon;
    // Counts registrations of the same name, while windows counts the live windows made from it.
    // The class goes when uses reaches 0, and that last step is refused while windows remain.
    int uses;
    int windows;
};

// The record of a window, which exists with or without an SDL window behind it; sdl_id is 0 when
// there is none. The procedure is copied from the class at creation. The owner is the creating
// thread, whose queue receives the window's messages.
struct WindowRec {
    uintptr_t id;
    std::string class_name;
    WndProc proc;
    std::string caption;
    uint32_t style, ex_style;
    Rect rect; // on the screen; the client is the whole window
    bool visible = false;
    bool minimised = false;
    bool active = false;
    // A pending repaint. No message is queued for it: take makes up a WM_PAINT when the queue is
    // empty, so many invalidations give one paint.
    bool paint = false;
    uint32_t owner;
    std::shared_ptr<Queue> queue;
    uint32_t sdl_id = 0;
    int picture_w = 0, picture_h = 0; // the last frame presented to it, 0 before one
};

struct HookRec {
    uintptr_t id;
    int kind;
    HookProc proc;
};

// Everything the threads share. The mutex is not recursive, so code that holds it must not call a
// public function that locks. It must not wait for the UI thread either: that thread takes the
// same mutex to deliver input, and both would stand still.
struct State {
    std::mutex m;
    std::map<uint32_t, std::shared_ptr<Queue>> queues;
    std::map<std::string, ClassRec> classes;
    std::map<uintptr_t, WindowRec> windows;
    // Counts up and is not reused, so an old handle does not come to mean a newer window. It
    // starts at 1 because 0 is the null handle.
    uintptr_t next_window = 1;
    uintptr_t active = 0;
    std::vector<HookRec> hooks; // newest first
    uintptr_t next_hook = 1;
    uint8_t keys[256] = {}; // bit 0x80 down, bit 1 toggled
    int cursor_count = 0;
    bool cursor_null = false;
    Point cursor{0, 0};
    int screen_w = 1024, screen_h = 768;
    Rect work{0, 0, 1024, 768};
    bool work_set = false;
    bool screensaver = true, poweroff = true;
    std::vector<DisplayMode> headless_modes;
    std::vector<uint8_t> frame;
    int frame_w = 0, frame_h = 0, frame_bpp = 0;
    std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
};

State& st() {
    // Never destroyed: threads may still post while the process ends.
    static State* s = new State;
    return *s;
}

// True while the SDL backend is up. Read without the mutex; when false, the windows live in the
// records alone.
std::atomic<bool> g_sdl{false};
// The pointer is kept, not the struct behind it, so a tap must stay alive until it is replaced.
std::atomic<const InputTap*> g_tap{nullptr};

// Milliseconds since the state was made, cut to 32 bits: the count starts again from 0 after about
// 49.7 days.
uint32_t now_ms() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now() - st().epoch).count());
}

// A handle is the window's number in pointer form. It is looked up and never dereferenced, so a
// stale or made-up handle is merely not found.
Hwnd to_hwnd(uintptr_t id) {
    return reinterpret_cast<Hwnd>(id);
}
uintptr_t from_hwnd(Hwnd h) {
    return reinterpret_cast<uintptr_t>(h);
}

// Caller holds the lock.
WindowRec* find(Hwnd h) {
    // The pointer is good while the lock is held. After letting go, look the window up again,
    // since its thread may have destroyed it.
    auto it = st().windows.find(from_hwnd(h));
    return it == st().windows.end() ? nullptr : &it->second;
}

void destroy_thread_windows(uint32_t thread);

// The calling thread's queue, made on first use and retired when the thread ends.
struct QueueHolder {
    std::shared_ptr<Queue> q;
    ~QueueHolder() {
        if (!q) return;
        // Runs before the lock is taken, because it locks for itself. The windows of an ending
        // thread go without a WM_DESTROY, as nobody is left to handle it.
        destroy_thread_windows(q->thread);
        std::lock_guard lk(st().m);
        // Makes push refuse messages through pointers still held elsewhere, and ends a
        // wait_input_handled that watches this queue.
        q->alive = false;
        st().queues.erase(q->thread);
    }
};

// Takes the state mutex on a thread's first call, so callers fetch the queue before they lock.
std::shared_ptr<Queue> my_queue() {
    thread_local QueueHolder holder;
    if (!holder.q) {
        auto q = std::make_shared<Queue>();
        q->thread = thread_current_id();
        std::lock_guard lk(st().m);
        st().queues[q->thread] = q;
        holder.q = q;
    }
    return holder.q;
}

// Caller holds the lock.
bool push(const std::shared_ptr<Queue>& q, const Msg& msg, bool front = false) {
    if (!q || !q->alive) return false;
    // Pointer moves that nobody has taken yet are merged, as the desktop does.
    if (msg.message == WM_MOUSEMOVE && !q->msgs.empty() && q->msgs.back().message == WM_MOUSEMOVE &&
        q->msgs.back().hwnd == msg.hwnd) {
        // Only the last entry is compared, so move, click, move stays three messages and the click
        // keeps its place. The newer position and button flags replace the older ones.
        q->msgs.back() = msg;
        q->cv.notify_all();
        return true;
    }
    // A thread that stops pumping must not make its queue grow without end.
    if (q->msgs.size() >= kQueueLimit) {
        set_last_error(WERR_NOT_ENOUGH_QUOTA);
        return false;
    }
    if (front)
        q->msgs.push_front(msg);
    else
        q->msgs.push_back(msg);
    q->cv.notify_all();
    return true;
}

// Caller holds the lock and has checked that the window exists. The time stamp is set here, when
// the message is posted and not when it is read.
bool post_locked(WindowRec* w, uint32_t message, WParam wp, LParam lp) {
    return push(w->queue, Msg{to_hwnd(w->id), message, wp, lp, now_ms()});
}

// Changes a window's activation and posts the messages that tell it so, only
// when something changed. Caller holds the lock.
void activate_locked(WindowRec* w, bool active, bool minimised) {
    State& s = st();
    // One window is active at a time, so the old one is told first. Going from A to B posts
    // WM_ACTIVATE (inactive) and WM_ACTIVATEAPP 0 to A, then WM_ACTIVATEAPP 1 and WM_ACTIVATE to
    // B. The inner call deactivates, so it does not recurse further.
    if (active && s.active && s.active != w->id) {
        auto it = s.windows.find(s.active);
        if (it != s.windows.end()) activate_locked(&it->second, false, it->second.minimised);
    }
    // The same change is often reported twice, once by the program's own call and once by SDL's
    // event for it. The second finds nothing new and posts nothing.
    if (w->active == active && w->minimised == minimised) return;
    w->minimised = minimised;
    if (active != w->active) {
        w->active = active;
        if (active) {
            s.active = w->id;
            post_locked(w, WM_ACTIVATEAPP, 1, 0);
            post_locked(w, WM_ACTIVATE, WA_ACTIVE, 0);
        } else {
            if (s.active == w->id) s.active = 0;
            // The high word of wparam tells that the window is minimised, hence 0x10000.
            post_locked(w, WM_ACTIVATE, WA_INACTIVE | (minimised ? 0x10000u : 0), 0);
            post_locked(w, WM_ACTIVATEAPP, 0, 0);
        }
    } else if (!active) {
        // An inactive window became minimised or came back from it. Losing the focus first and
        // being minimised after it gives two WM_ACTIVATE messages, the second with the high word
        // set.
        post_locked(w, WM_ACTIVATE, WA_INACTIVE | (minimised ? 0x10000u : 0), 0);
    }
}

bool is_key_message(uint32_t m) {
    return m == WM_KEYDOWN || m == WM_KEYUP || m == WM_SYSKEYDOWN || m == WM_SYSKEYUP;
}

// Runs the hooks for a key message on the retrieving thread; true swallows it.
bool hooks_swallow(const Msg& msg) {
    // Hooks are stored newest first, so the first of a kind is the one to call; older ones run
    // only if it uses call_next_hook. Copies are taken so that the procedures run unlocked and may
    // call that function, which locks.
    HookRec ll{}, plain{};
    {
        std::lock_guard lk(st().m);
        for (const HookRec& h : st().hooks) {
            if (h.kind == WH_KEYBOARD_LL && !ll.proc) ll = h;
            if (h.kind == WH_KEYBOARD && !plain.proc) plain = h;
        }
    }
    uint32_t l = uint32_t(msg.lparam);
    if (ll.proc) {
        // Rebuilds the low-level hook's record from the message. The scan code sits in bits 16 to
        // 23 of lparam: 0x001D0001 gives 0x1D. The KF_ masks are tested against the whole 32-bit
        // value.
        KbdLLHook info{uint32_t(msg.wparam & 0xFF), (l >> 16) & 0xFF,
                       ((l & KF_EXTENDED) ? LLKHF_EXTENDED : 0) | ((l & KF_ALTDOWN) ? LLKHF_ALTDOWN : 0) |
                           ((l & KF_UP) ? LLKHF_UP : 0),
                       msg.time};
        // The low-level hook goes first, and a nonzero result keeps the key from the plain hook as
        // well as from the program. The key state was already updated when the key was injected,
        // so swallowing hides the message and not the key.
        if (ll.proc(HC_ACTION, msg.message, reinterpret_cast<LParam>(&info)) != 0) return true;
    }
    if (plain.proc && plain.proc(HC_ACTION, msg.wparam, msg.lparam) != 0) return true;
    return false;
}

// The first three values are what get_message returns, so they can be passed through unchanged.
// TAKE_NONE is for calls that may give up.
enum TakeResult { TAKE_MSG = 1, TAKE_QUIT = 0, TAKE_BAD = -1, TAKE_NONE = -2 };

// deadline_ms: 0 does not wait, WAIT_INFINITE waits for ever.
int take(Msg* out, Hwnd filter, bool remove, uint32_t wait_ms) {
    // Looks in a fixed order: posted messages, then quit, then a paint, and only then sleeps. A
    // steady flow of messages therefore holds back quit and painting until the queue has run dry.
    std::shared_ptr<Queue> q = my_queue();
    State& s = st();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    bool timed_out = false;
    for (;;) {
        // A key that a hook swallowed brings the loop back here, and the next message is tried
        // against the same deadline.
        Msg msg{};
        {
            std::unique_lock lk(s.m);
            // Coming back for another message means the last one has been dealt with, which is
            // what wait_input_handled looks for. A peek that leaves messages in place does not
            // count.
            if (remove) q->handling = false;
            for (;;) {
                // Tested inside the loop because a wait lets the lock go, and the window may be
                // gone when it returns.
                if (filter && !find(filter)) {
                    set_last_error(WERR_INVALID_WINDOW_HANDLE);
                    return TAKE_BAD;
                }
                // With a filter, messages for other windows and thread messages (null hwnd) stay
                // queued in their order.
                auto it = std::find_if(q->msgs.begin(), q->msgs.end(),
                                       [&](const Msg& m) { return !filter || m.hwnd == filter; });
                if (it != q->msgs.end()) {
                    msg = *it;
                    if (remove) {
                        q->msgs.erase(it);
                        q->handling = true;
                    }
                    break;
                }
                // Not subject to the filter: a filtered call receives the quit too, even while
                // other windows have messages waiting. A peek without removal leaves the flag set.
                if (q->quit) {
                    *out = Msg{nullptr, WM_QUIT, WParam(q->quit_code), 0, now_ms()};
                    if (remove) q->quit = false;
                    return TAKE_QUIT;
                }
                WindowRec* painted = nullptr;
                // Windows are walked by rising number, so with several to paint the oldest is
                // served first. A hidden window keeps its flag until it is shown.
                for (auto& [id, w] : s.windows)
                    if (w.owner == q->thread && w.paint && w.visible &&
                        (!filter || from_hwnd(filter) == id)) {
                        painted = &w;
                        break;
                    }
                if (painted) {
                    // Asked for once: a pump that does not validate is not
                    // handed the same paint for ever.
                    if (remove) painted->paint = false;
                    *out = Msg{to_hwnd(painted->id), WM_PAINT, 0, 0, now_ms()};
                    return TAKE_MSG;
                }
                // After the deadline, one last look above; messages for other
                // windows must not keep a filtered wait going.
                if (wait_ms == 0 || timed_out) return TAKE_NONE;
                if (wait_ms == WAIT_INFINITE)
                    q->cv.wait(lk);
                else if (q->cv.wait_until(lk, deadline) == std::cv_status::timeout)
                    timed_out = true;
            }
        }
        // Hooks run without the lock, and only when the message is taken.
        if (remove && is_key_message(msg.message) && hooks_swallow(msg)) continue;
        *out = msg;
        return TAKE_MSG;
    }
}

void destroy_thread_windows(uint32_t thread) {
    // The ids are gathered under the lock and destroyed after it: sdl::destroy waits for the UI
    // thread, which may itself be waiting for this lock.
    std::vector<uint32_t> sdl_ids;
    {
        std::lock_guard lk(st().m);
        State& s = st();
        for (auto it = s.windows.begin(); it != s.windows.end();) {
            if (it->second.owner == thread) {
                if (it->second.sdl_id) sdl_ids.push_back(it->second.sdl_id);
                auto c = s.classes.find(it->second.class_name);
                if (c != s.classes.end()) c->second.windows--;
                if (s.active == it->first) s.active = 0;
                it = s.windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (g_sdl)
        for (uint32_t id : sdl_ids) sdl::destroy(id);
}

// Works out visibility under the lock and tells SDL after it. The cursor shows when the count is 0
// or more and the last set_cursor was not null; a move of the pointer clears the null.
void apply_cursor() {
    bool on;
    {
        std::lock_guard lk(st().m);
        on = st().cursor_count >= 0 && !st().cursor_null;
    }
    if (g_sdl) sdl::cursor_visible(on);
}

void apply_screensaver() {
    bool allowed;
    {
        std::lock_guard lk(st().m);
        // SDL has one switch for both settings, so turning off either the screen saver or the
        // power-off is enough to keep the display awake.
        allowed = st().screensaver && st().poweroff;
    }
    if (g_sdl) sdl::screensaver(allowed);
}

const DisplayMode kStandardModes[] = {{640, 480, 16, 60}, {640, 480, 32, 60},  {800, 600, 16, 60},
                                      {800, 600, 32, 60}, {1024, 768, 16, 60}, {1024, 768, 32, 60}};

} // namespace

// ---- Layer life ----------------------------------------------------------

bool window_start(Backend backend) {
    // Headless is the state the layer is in before any start, so there is nothing to set up. It
    // does not stop an SDL backend that is already running.
    if (backend == Backend::Headless) return true;
    if (g_sdl) return true;
    if (!sdl::start()) return false;
    static std::once_flag at_exit;
    // Registered once however often the layer is started and stopped; window_stop does nothing
    // when SDL is not up.
    std::call_once(at_exit, [] { std::atexit(window_stop); });
    sdl::Desktop d = sdl::desktop();
    {
        std::lock_guard lk(st().m);
        State& s = st();
        s.screen_w = d.width;
        s.screen_h = d.height;
        s.work = d.work;
        s.work_set = true;
        // Copies the desktop's lock state into bit 1 and leaves the down bit, so that letters and
        // the keypad behave from the first key press as the keyboard's lights show.
        auto toggle = [&](int vk, bool on) { s.keys[vk] = uint8_t((s.keys[vk] & ~1) | (on ? 1 : 0)); };
        toggle(VK_CAPITAL, d.caps);
        toggle(VK_NUMLOCK, d.num);
        toggle(VK_SCROLL, d.scroll);
    }
    // Set after the screen size and work area are in place, and before the two calls below, which
    // do nothing while it is false.
    g_sdl = true;
    apply_screensaver();
    apply_cursor();
    return true;
}

void window_stop() {
    if (!g_sdl) return;
    std::vector<uint32_t> ids;
    {
        std::lock_guard lk(st().m);
        for (auto& [id, w] : st().windows) {
            if (w.sdl_id) ids.push_back(w.sdl_id);
            // The records stay and go on as headless windows. Clearing the id keeps later calls
            // from reaching an SDL window that is gone.
            w.sdl_id = 0;
        }
    }
    for (uint32_t id : ids) sdl::destroy(id);
    g_sdl = false;
    // Waits for the UI thread to end, so it runs without the lock, which that thread may need for
    // its last events.
    sdl::stop();
}

Backend window_backend() {
    return g_sdl ? Backend::Sdl : Backend::Headless;
}

void headless_set_screen(int width, int height) {
    std::lock_guard lk(st().m);
    st().screen_w = width;
    st().screen_h = height;
    // The work area follows the screen size until one is set explicitly or read from the desktop.
    if (!st().work_set) st().work = Rect{0, 0, width, height};
}

void headless_set_work_area(const Rect& r) {
    std::lock_guard lk(st().m);
    st().work = r;
    st().work_set = true;
}

// ---- Classes -------------------------------------------------------------

bool register_class(const char* name, WndProc proc, uint32_t style, int icon) {
    if (!name || !*name || !proc) {
        set_last_error(ERR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lk(st().m);
    auto it = st().classes.find(name);
    if (it != st().classes.end()) {
        // Registering a known name adds a use and succeeds, but the first procedure, style and
        // icon stay in force; the new ones are dropped.
        it->second.uses++;
        return true;
    }
    st().classes.emplace(name, ClassRec{name, proc, style, icon, 1, 0});
    return true;
}

bool unregister_class(const char* name) {
    std::lock_guard lk(st().m);
    auto it = name ? st().classes.find(name) : st().classes.end();
    if (it == st().classes.end()) {
        set_last_error(WERR_CLASS_DOES_NOT_EXIST);
        return false;
    }
    // Only the last use is refused. With uses 2 and one open window, the first call succeeds and
    // leaves 1, and the second fails until that window is destroyed.
    if (it->second.uses == 1 && it->second.windows > 0) {
        set_last_error(WERR_CLASS_HAS_WINDOWS);
        return false;
    }
    if (--it->second.uses == 0) st().classes.erase(it);
    return true;
}

int class_use_count(const char* name) {
    std::lock_guard lk(st().m);
    auto it = name ? st().classes.find(name) : st().classes.end();
    return it == st().classes.end() ? 0 : it->second.uses;
}

// ---- Windows -------------------------------------------------------------

Hwnd create_window(uint32_t ex_style, const char* class_name, const char* caption, uint32_t style, int x,
                   int y, int width, int height) {
    std::shared_ptr<Queue> q = my_queue();
    uintptr_t id;
    Rect r{x, y, x + width, y + height};
    bool fullscreen;
    {
        std::lock_guard lk(st().m);
        State& s = st();
        auto c = class_name ? s.classes.find(class_name) : s.classes.end();
        if (c == s.classes.end()) {
            set_last_error(WERR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        id = s.next_window++;
        WindowRec w;
        w.id = id;
        w.class_name = class_name;
        w.proc = c->second.proc;
        w.caption = caption ? caption : "";
        // The visible bit is left out until show_window really shows the window, so a WM_CREATE
        // handler that asks for the style sees it hidden.
        w.style = style & ~WS_VISIBLE;
        w.ex_style = ex_style;
        w.rect = r;
        w.owner = q->thread;
        w.queue = q;
        c->second.windows++;
        // A popup that covers the whole screen is taken as full-screen: on 1024 x 768, one at 0,0
        // of 1024 x 768 is, one of 1023 x 768 is not. This must use the screen size of this
        // moment, so change the mode first.
        fullscreen =
            (style & WS_POPUP) && x <= 0 && y <= 0 && x + width >= s.screen_w && y + height >= s.screen_h;
        s.windows.emplace(id, std::move(w));
    }
    Hwnd h = to_hwnd(id);
    if (g_sdl) {
        // Made hidden and without the lock, as the call waits for the UI thread. Window events
        // that arrive before the id is stored below find no handle and are dropped.
        uint32_t sid = sdl::create(caption ? caption : "", r, fullscreen, false);
        std::lock_guard lk(st().m);
        if (WindowRec* w = find(h)) w->sdl_id = sid;
    }
    // A result of -1 from WM_CREATE refuses the window. The procedure then also gets WM_DESTROY,
    // so it must cope with a half-built state.
    if (send_message(h, WM_CREATE, 0, 0) == -1) {
        destroy_window(h);
        set_last_error(ERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (style & WS_VISIBLE) show_window(h, SW_SHOW);
    return h;
}

bool destroy_window(Hwnd hwnd) {
    WndProc proc;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(hwnd);
        if (!w) {
            set_last_error(WERR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // Only the owning thread may destroy a window, because the procedure is called directly
        // here and must run on that thread.
        if (w->owner != thread_current_id()) {
            set_last_error(ERR_ACCESS_DENIED);
            return false;
        }
        proc = w->proc;
    }
    // Sent while the record still exists, so the handler can go on using the handle. The lock is
    // free, hence the second lookup below.
    proc(hwnd, WM_DESTROY, 0, 0);
    uint32_t sid = 0;
    {
        std::lock_guard lk(st().m);
        State& s = st();
        WindowRec* w = find(hwnd);
        if (!w) return true; // destroyed from inside WM_DESTROY
        sid = w->sdl_id;
        auto& msgs = w->queue->msgs;
        // Messages still waiting for the window go with it, so the pump is not handed a dead
        // handle. Thread messages and a pending quit are kept.
        msgs.erase(std::remove_if(msgs.begin(), msgs.end(), [&](const Msg& m) { return m.hwnd == hwnd; }),
                   msgs.end());
        auto c = s.classes.find(w->class_name);
        if (c != s.classes.end()) c->second.windows--;
        // No other window is made active in its place; keys and mouse messages have no receiver
        // until one is activated.
        if (s.active == w->id) s.active = 0;
        s.windows.erase(w->id);
    }
    if (sid && g_sdl) sdl::destroy(sid);
    return true;
}

bool is_window(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    return find(hwnd) != nullptr;
}

bool show_window(Hwnd hwnd, int command) {
    bool was_visible;
    uint32_t sid;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(hwnd);
        if (!w) {
            set_last_error(WERR_INVALID_WINDOW_HANDLE);
            return false;
        }
        // The return value is the visibility before the call, so false means either that it was
        // hidden or that the handle is unknown.
        was_visible = w->visible;
        sid = w->sdl_id;
        int cw = w->rect.right - w->rect.left, ch = w->rect.bottom - w->rect.top;
        switch (command) {
        case SW_HIDE:
            w->visible = false;
            activate_locked(w, false, w->minimised);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w->visible = true;
            // Must come before activate_locked, which overwrites minimised; after it the test
            // would fail and the program would not learn of the change.
            if (!w->minimised) post_locked(w, WM_SIZE, SIZE_MINIMIZED, 0);
            activate_locked(w, false, true);
            break;
        case SW_RESTORE:
            if (w->minimised) post_locked(w, WM_SIZE, SIZE_RESTORED, point_lparam(cw, ch));
            [[fallthrough]];
        default:
            // Paint is asked for only when there was nothing on the screen before. Showing a
            // visible window again causes no repaint.
            if (!w->visible || w->minimised) w->paint = true;
            w->visible = true;
            activate_locked(w, true, false);
            break;
        }
        w->style = w->visible ? (w->style | WS_VISIBLE) : (w->style & ~WS_VISIBLE);
        // Setting the paint flag queues no message, so a thread asleep in take has to be woken by
        // hand.
        w->queue->cv.notify_all();
    }
    if (sid && g_sdl) sdl::show(sid, command);
    return was_visible;
}

bool is_minimised(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    return w && w->minimised;
}

bool set_window_pos(Hwnd hwnd, int x, int y, int width, int height, uint32_t flags) {
    Rect r;
    uint32_t sid;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(hwnd);
        if (!w) {
            set_last_error(WERR_INVALID_WINDOW_HANDLE);
            return false;
        }
        r = w->rect;
        if (!(flags & SWP_NOMOVE)) {
            // The far edges move by the same distance and must be changed before left and top are.
            // A window from 10 to 110 moved to x = 30 gets right = 110 + 20 = 130 and keeps its
            // width of 100.
            r.right += x - r.left;
            r.bottom += y - r.top;
            r.left = x;
            r.top = y;
        }
        if (!(flags & SWP_NOSIZE)) {
            // Taken from the new left edge, so a move and a resize in one call combine. A negative
            // size becomes 0.
            r.right = r.left + std::max(0, width);
            r.bottom = r.top + std::max(0, height);
        }
        bool moved = r.left != w->rect.left || r.top != w->rect.top;
        bool sized = r.right - r.left != w->rect.right - w->rect.left ||
                     r.bottom - r.top != w->rect.bottom - w->rect.top;
        // The record changes before SDL does, so when SDL reports the same place and size back,
        // sdl_moved and sdl_resized see no difference and post nothing.
        w->rect = r;
        sid = w->sdl_id;
        if (moved) post_locked(w, WM_MOVE, 0, point_lparam(r.left, r.top));
        if (sized) {
            post_locked(w, WM_SIZE, SIZE_RESTORED, point_lparam(r.right - r.left, r.bottom - r.top));
            w->paint = true;
        }
        if (!(flags & SWP_NOACTIVATE) && w->visible) activate_locked(w, true, false);
    }
    if (sid && g_sdl) sdl::place(sid, r);
    return true;
}

bool get_window_rect(Hwnd hwnd, Rect* r) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w || !r) return false;
    *r = w->rect;
    return true;
}

bool get_client_rect(Hwnd hwnd, Rect* r) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w || !r) return false;
    *r = Rect{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    return true;
}

uint32_t get_window_style(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    return w ? w->style : 0;
}

uint32_t get_window_ex_style(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    return w ? w->ex_style : 0;
}

// There is no frame around the client area, so the rectangle wanted for the client is already that
// of the window and stays as it is.
bool adjust_window_rect_ex(Rect* r, uint32_t, bool, uint32_t) {
    return r != nullptr;
}

bool client_to_screen(Hwnd hwnd, Point* p) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w || !p) return false;
    p->x += w->rect.left;
    p->y += w->rect.top;
    return true;
}

bool screen_to_client(Hwnd hwnd, Point* p) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w || !p) return false;
    p->x -= w->rect.left;
    p->y -= w->rect.top;
    return true;
}

// Gives 0 for an unknown handle, which send_notify_message uses as its validity test.
uint32_t window_thread_id(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    return w ? w->owner : 0;
}

Hwnd find_window(const char* class_name, const char* caption) {
    std::lock_guard lk(st().m);
    // A null argument matches anything. Names are compared exactly, and among several matches the
    // oldest window wins.
    for (auto& [id, w] : st().windows)
        if ((!class_name || w.class_name == class_name) && (!caption || w.caption == caption))
            return to_hwnd(id);
    return nullptr;
}

bool set_foreground_window(Hwnd hwnd) {
    uint32_t sid;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(hwnd);
        if (!w) return false;
        // The messages are posted before SDL raises the window, so the focus event that follows
        // finds it active and adds none.
        activate_locked(w, true, false);
        sid = w->sdl_id;
    }
    if (sid && g_sdl) sdl::raise(sid);
    return true;
}

Hwnd get_foreground_window() {
    std::lock_guard lk(st().m);
    return to_hwnd(st().active);
}

Hwnd set_active_window(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    // Null is returned both for a bad handle and when no window was active before. Unlike
    // set_foreground_window, this does not raise the SDL window.
    Hwnd before = to_hwnd(st().active);
    WindowRec* w = find(hwnd);
    if (!w) return nullptr;
    activate_locked(w, true, false);
    return before;
}

bool invalidate_window(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w) return false;
    w->paint = true;
    // The flag alone does not end a wait, so the owner is notified.
    w->queue->cv.notify_all();
    return true;
}

// Checks the handle only; the pending paint is cleared by end_paint.
bool begin_paint(Hwnd hwnd) {
    return is_window(hwnd);
}

bool end_paint(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w) return false;
    w->paint = false;
    return true;
}

// ---- Messages ------------------------------------------------------------

int get_message(Msg* msg, Hwnd filter) {
    int r = take(msg, filter, true, WAIT_INFINITE);
    return r == TAKE_BAD ? -1 : r;
}

bool peek_message(Msg* msg, Hwnd filter, uint32_t flags) {
    int r = take(msg, filter, (flags & PM_REMOVE) != 0, 0);
    // A quit counts as a message: the result is true and msg holds WM_QUIT. A bad filter gives
    // false, just as an empty queue does.
    return r == TAKE_MSG || r == TAKE_QUIT;
}

bool wait_message(Msg* msg, Hwnd filter, uint32_t ms) {
    int r = take(msg, filter, true, ms);
    return r == TAKE_MSG || r == TAKE_QUIT;
}

bool post_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
    // Without a window the message goes to the calling thread's own queue.
    if (!hwnd) return post_thread_message(thread_current_id(), message, wparam, lparam);
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w) {
        set_last_error(WERR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return post_locked(w, message, wparam, lparam);
}

bool post_thread_message(uint32_t thread_id, uint32_t message, WParam wparam, LParam lparam) {
    // Makes the caller's queue if it has none yet. Another thread must have made its own first, or
    // the post fails with WERR_INVALID_THREAD_ID.
    if (thread_id == thread_current_id()) my_queue();
    std::lock_guard lk(st().m);
    auto it = st().queues.find(thread_id);
    if (it == st().queues.end()) {
        set_last_error(WERR_INVALID_THREAD_ID);
        return false;
    }
    return push(it->second, Msg{nullptr, message, wparam, lparam, now_ms()});
}

bool send_notify_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
    uint32_t owner = window_thread_id(hwnd);
    if (!owner) {
        set_last_error(WERR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // On the owner's thread the message is handled before this returns; for another thread it is
    // queued and handled later. The procedure's result is dropped in both cases.
    if (owner == thread_current_id()) {
        send_message(hwnd, message, wparam, lparam);
        return true;
    }
    return post_message(hwnd, message, wparam, lparam);
}

LResult send_message(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
    WndProc proc;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(hwnd);
        if (!w) {
            set_last_error(WERR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // There is no sending across threads: such a call fails with 0 and ERR_ACCESS_DENIED. As 0
        // is also an ordinary result, use send_notify_message for a window of unknown owner.
        if (w->owner != thread_current_id()) {
            set_last_error(ERR_ACCESS_DENIED);
            return 0;
        }
        proc = w->proc;
    }
    return proc(hwnd, message, wparam, lparam);
}

void post_quit_message(int exit_code) {
    std::shared_ptr<Queue> q = my_queue();
    std::lock_guard lk(st().m);
    // Quit is seen only once the queue has run dry. A second call before that replaces the exit
    // code.
    q->quit = true;
    q->quit_code = exit_code;
    q->cv.notify_all();
}

// Gives the character for a US keyboard layout from the modifiers as they are now, or 0 when the
// key makes none.
int key_to_char(uint8_t vk, bool /*sys*/) {
    uint8_t shift_state, ctrl_state, alt_state, caps_state;
    {
        std::lock_guard lk(st().m);
        shift_state = st().keys[VK_SHIFT];
        ctrl_state = st().keys[VK_CONTROL];
        alt_state = st().keys[VK_MENU];
        caps_state = st().keys[VK_CAPITAL];
    }
    bool shift = shift_state & 0x80, ctrl = ctrl_state & 0x80, alt = alt_state & 0x80, caps = caps_state & 1;
    if (ctrl && alt) return 0;
    if (ctrl) {
        // Ctrl with a letter gives control codes 1 to 26: Ctrl+C is 'C' - 'A' + 1 = 3.
        if (vk >= 'A' && vk <= 'Z') return vk - 'A' + 1;
        switch (vk) {
        case VK_OEM_4:
            return 27;
        case VK_OEM_5:
            return 28;
        case VK_OEM_6:
            return 29;
        case VK_RETURN:
            return 10;
        case VK_BACK:
            return 127;
        case VK_ESCAPE:
            return 27;
        case VK_SPACE:
            return ' ';
        default:
            return 0;
        }
    }
    // Shift and Caps Lock cancel each other: with both on, the A key gives 'a'. Caps Lock affects
    // letters alone, not the digits or signs below.
    if (vk >= 'A' && vk <= 'Z') return (shift != caps) ? vk : vk - 'A' + 'a';
    // The string is indexed by the digit, and so starts with the sign above 0: Shift+2 picks index
    // 2, '@'.
    if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : vk;
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + (vk - VK_NUMPAD0);
    static const struct {
        uint8_t vk;
        char plain, shifted;
    } oem[] = {{VK_OEM_1, ';', ':'},     {VK_OEM_PLUS, '=', '+'},   {VK_OEM_COMMA, ',', '<'},
               {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'}, {VK_OEM_2, '/', '?'},
               {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},      {VK_OEM_5, '\\', '|'},
               {VK_OEM_6, ']', '}'},     {VK_OEM_7, '\'', '"'},     {VK_OEM_102, '\\', '|'}};
    for (const auto& o : oem)
        if (o.vk == vk) return shift ? o.shifted : o.plain;
    switch (vk) {
    case VK_SPACE:
        return ' ';
    case VK_RETURN:
        return 13;
    case VK_ESCAPE:
        return 27;
    case VK_BACK:
        return 8;
    case VK_TAB:
        return 9;
    case VK_MULTIPLY:
        return '*';
    case VK_ADD:
        return '+';
    case VK_SUBTRACT:
        return '-';
    case VK_DECIMAL:
        return '.';
    case VK_DIVIDE:
        return '/';
    default:
        return 0;
    }
}

bool translate_message(const Msg* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return false;
    bool sys = msg->message == WM_SYSKEYDOWN;
    int c = key_to_char(uint8_t(msg->wparam), sys);
    if (!c) return false;
    std::shared_ptr<Queue> q = my_queue();
    std::lock_guard lk(st().m);
    // Put at the front so that the character is read right after its key press, before a release
    // or another key already queued. It keeps the key's lparam and time.
    return push(q, Msg{msg->hwnd, sys ? WM_SYSCHAR : WM_CHAR, WParam(c), msg->lparam, msg->time}, true);
}

LResult dispatch_message(const Msg* msg) {
    // A thread message has no window to go to; the pump must handle it before dispatching.
    if (!msg || !msg->hwnd) return 0;
    WndProc proc;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(msg->hwnd);
        if (!w) {
            set_last_error(WERR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        proc = w->proc;
    }
    // Called without the lock, since a procedure normally posts messages or changes windows.
    return proc(msg->hwnd, msg->message, msg->wparam, msg->lparam);
}

LResult def_window_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
    switch (message) {
    case WM_SYSCOMMAND:
        // The low four bits are not part of the command and are masked off before the comparison.
        switch (wparam & 0xFFF0) {
        case SC_CLOSE:
            post_message(hwnd, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            show_window(hwnd, SW_MINIMIZE);
            break;
        case SC_RESTORE:
            show_window(hwnd, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_SYSKEYDOWN:
        // 0x73 is F4, so this is Alt+F4. It goes on as WM_SYSCOMMAND with SC_CLOSE and then
        // WM_CLOSE, which a program must handle itself if it wants to close.
        if (wparam == 0x73 && (uint32_t(lparam) & KF_ALTDOWN)) post_message(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_PAINT:
        end_paint(hwnd);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_POWERBROADCAST:
        return 1;
    default:
        return 0; // WM_CLOSE included: never destroys
    }
}

// ---- Input ---------------------------------------------------------------

void set_input_tap(const InputTap* tap) {
    g_tap = tap;
}

void set_ui_hooks(void (*idle)(), void (*quit)()) {
    sdl::set_hooks(idle, quit);
}

bool ui_call(void (*fn)(void*), void* arg) {
    // Runs fn on the UI thread and returns once it is done. Without SDL there is no such thread:
    // fn is not run and the result is false. Do not call it with the state mutex held.
    return g_sdl && sdl::run(fn, arg);
}

bool inject_key(const KeyInfo& key, bool down, bool repeat) {
    // The tap sees the key before any translation and even when no window is active. It runs
    // outside the lock.
    if (const InputTap* tap = g_tap.load(); tap && tap->key) tap->key(key, down);
    std::lock_guard lk(st().m);
    State& s = st();
    uint8_t vk = key.vk;
    // The numeric keypad gives the navigation keys while Num Lock is off.
    if (!(s.keys[VK_NUMLOCK] & 1) && !key.extended) {
        static const uint8_t nav[10] = {VK_INSERT, VK_END,   VK_DOWN, VK_NEXT, VK_LEFT,
                                        VK_CLEAR,  VK_RIGHT, VK_HOME, VK_UP,   VK_PRIOR};
        // Indexed by the keypad digit: with Num Lock off, keypad 7 (VK_NUMPAD7) becomes nav[7],
        // VK_HOME.
        if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) vk = nav[vk - VK_NUMPAD0];
        if (vk == VK_DECIMAL) vk = VK_DELETE;
    }
    bool was_down = s.keys[vk] & 0x80;
    auto set = [&](int v, bool d) { s.keys[v] = uint8_t((s.keys[v] & 1) | (d ? 0x80 : 0)); };
    // The toggle flips on the first press only. Auto-repeat arrives with the key already down and
    // would otherwise switch the lock back and forth.
    if (down && !was_down && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) s.keys[vk] ^= 1;
    set(vk, down);
    // With Num Lock off both codes follow the key, so a program that polls VK_NUMPAD7 sees it as
    // well as one that polls VK_HOME.
    if (key.vk != vk) set(key.vk, down);
    // Shift keys are told apart by scan code, 0x36 being the right one, while Ctrl and Alt differ
    // in the extended flag.
    if (vk == VK_SHIFT) set(key.scan == 0x36 ? VK_RSHIFT : VK_LSHIFT, down);
    if (vk == VK_CONTROL) set(key.extended ? VK_RCONTROL : VK_LCONTROL, down);
    if (vk == VK_MENU) set(key.extended ? VK_RMENU : VK_LMENU, down);
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) {
        // The neutral code is down while either side is.
        uint8_t l = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        set(vk, (s.keys[l] & 0x80) || (s.keys[l + 1] & 0x80));
    }
    bool alt = s.keys[VK_MENU] & 0x80, ctrl = s.keys[VK_CONTROL] & 0x80;
    auto it = s.windows.find(s.active);
    // The key state has been updated by now, so polling works with no active window; only the
    // message is lost.
    if (it == s.windows.end()) return false;
    WindowRec& w = it->second;
    // Alt without Ctrl makes a system key, and so does F10. The release of Alt is named separately
    // because the Alt state is already clear by then and would make it a plain WM_KEYUP.
    bool sys = (alt && !ctrl) || vk == VK_F10 || (!down && vk == VK_MENU);
    uint32_t message = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
    // A press counts as a repeat if the source says so or the key was down before. A release is
    // passed as previously down.
    LParam lp =
        key_lparam(1, key.scan, key.extended, alt && !ctrl, down ? (repeat || was_down) : true, !down);
    return post_locked(&w, message, vk, lp);
}

namespace {
// Caller holds the lock and has already updated the button's state, so a press includes its own
// button and a release does not.
WParam mouse_flags() {
    const uint8_t* k = st().keys;
    return ((k[VK_LBUTTON] & 0x80) ? MK_LBUTTON : 0) | ((k[VK_RBUTTON] & 0x80) ? MK_RBUTTON : 0) |
           ((k[VK_MBUTTON] & 0x80) ? MK_MBUTTON : 0) | ((k[VK_SHIFT] & 0x80) ? MK_SHIFT : 0) |
           ((k[VK_CONTROL] & 0x80) ? MK_CONTROL : 0);
}

WindowRec* active_locked() {
    auto it = st().windows.find(st().active);
    return it == st().windows.end() ? nullptr : &it->second;
}
} // namespace

bool inject_mouse_move(int x, int y) {
    if (const InputTap* tap = g_tap.load(); tap && tap->move) tap->move(x, y);
    bool was_null;
    bool posted = false;
    {
        std::lock_guard lk(st().m);
        was_null = st().cursor_null;
        // Moving the pointer brings back a cursor that set_cursor(null) had hidden; a negative
        // show_cursor count still keeps it hidden.
        st().cursor_null = false;
        if (WindowRec* w = active_locked()) {
            // The position comes in as client pixels and is stored as screen ones. Without an
            // active window it is not updated.
            st().cursor = Point{w->rect.left + x, w->rect.top + y};
            posted = post_locked(w, WM_MOUSEMOVE, mouse_flags(), point_lparam(x, y));
        }
    }
    // Waits until the lock is free, as apply_cursor takes it again. SDL is told only when
    // something changed and not on every move.
    if (was_null) apply_cursor();
    return posted;
}

bool inject_mouse_button(int button, bool down, bool double_click, int x, int y) {
    static const uint32_t base[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
    static const uint8_t vks[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    if (button < 1 || button > 3) return false;
    if (const InputTap* tap = g_tap.load(); tap && tap->button) tap->button(button, down);
    std::lock_guard lk(st().m);
    uint8_t& k = st().keys[vks[button - 1]];
    k = uint8_t((k & 1) | (down ? 0x80 : 0));
    WindowRec* w = active_locked();
    if (!w) return false;
    st().cursor = Point{w->rect.left + x, w->rect.top + y};
    // Relies on each button's messages being in a row: down, up, double-click. For the right
    // button that is 0x204, 0x205 and 0x206.
    uint32_t message = base[button - 1] + (down ? (double_click ? 2 : 0) : 1);
    return post_locked(w, message, mouse_flags(), point_lparam(x, y));
}

bool inject_mouse_wheel(int notches, int x, int y) {
    if (const InputTap* tap = g_tap.load(); tap && tap->wheel) tap->wheel(notches);
    std::lock_guard lk(st().m);
    WindowRec* w = active_locked();
    if (!w) return false;
    // Wheel messages carry screen co-ordinates.
    uint32_t delta = uint32_t(uint16_t(int16_t(notches * WHEEL_DELTA)));
    // The distance is a signed 16-bit value in the high word, with the buttons below it. One notch
    // back is -120, or 0xFF88, which gives 0xFF880000 with no button held.
    return post_locked(w, WM_MOUSEWHEEL, WParam((delta << 16) | mouse_flags()),
                       point_lparam(w->rect.left + x, w->rect.top + y));
}

bool wait_input_handled(uint32_t max_ms) {
    std::shared_ptr<Queue> q;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = active_locked();
        if (!w || !w->queue) return true;
        // The shared pointer keeps the queue alive even if its window or thread goes during the
        // wait.
        q = w->queue;
    }
    // The window's own thread would wait for itself.
    if (q->thread == thread_current_id()) return true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_ms);
    for (;;) {
        {
            std::lock_guard lk(st().m);
            // An empty queue is not enough: the last message may have been taken but not finished,
            // which handling tells. A thread that has ended counts as done.
            if (!q->alive || (q->msgs.empty() && !q->handling)) return true;
        }
        // Tested after the state, so a limit of 0 still gives one honest look.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

bool inject_activation(Hwnd hwnd, bool active, bool minimised) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w) return false;
    // As in show_window, the size messages depend on the old minimised flag and so come before
    // activate_locked changes it.
    if (minimised && !w->minimised) post_locked(w, WM_SIZE, SIZE_MINIMIZED, 0);
    if (!minimised && w->minimised) {
        post_locked(w, WM_SIZE, SIZE_RESTORED,
                    point_lparam(w->rect.right - w->rect.left, w->rect.bottom - w->rect.top));
        w->paint = true;
    }
    activate_locked(w, active, minimised);
    return true;
}

bool inject_close(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    // Only asks, as a click on the close box does; the window stays until the program destroys it.
    return w && post_locked(w, WM_SYSCOMMAND, SC_CLOSE, 0);
}

int16_t get_key_state(int vk) {
    std::lock_guard lk(st().m);
    if (vk < 0 || vk > 255) return 0;
    uint8_t k = st().keys[vk];
    // The down bit moves to the top, so a held key gives a negative number: 0x81 (down and
    // toggled) becomes 0x8001.
    return int16_t(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

int16_t get_async_key_state(int vk) {
    return int16_t(get_key_state(vk) & 0x8000);
}

void keybd_event(uint8_t vk, uint8_t scan, uint32_t flags) {
    bool ext = flags & KEYEVENTF_EXTENDEDKEY;
    const KeyInfo* key = nullptr;
    int count = 0;
    const KeyInfo* table = key_table(&count);
    // Code, scan (0 fits any) and extended flag pick the row: VK_CONTROL with the extended flag
    // finds right Ctrl, without it the left. If nothing fits, the first key with that code is
    // used.
    for (int i = 0; i < count && !key; i++)
        if (table[i].vk == vk && (!scan || table[i].scan == scan) && (table[i].extended != 0) == ext)
            key = &table[i];
    if (!key) key = key_from_vk(vk);
    if (!key) return;
    inject_key(*key, !(flags & KEYEVENTF_KEYUP), false);
    // A made-up press of a lock key has flipped the state here but not in SDL, so SDL's modifiers
    // are brought into line.
    if (g_sdl && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL))
        sdl::lock_toggles(get_key_state(VK_CAPITAL) & 1, get_key_state(VK_NUMLOCK) & 1,
                          get_key_state(VK_SCROLL) & 1);
}

int get_keyboard_type(int which) {
    return which == 0 ? 4 : which == 2 ? 12 : 0;
}

Hhook set_windows_hook(int kind, HookProc proc) {
    if ((kind != WH_KEYBOARD && kind != WH_KEYBOARD_LL) || !proc) {
        set_last_error(ERR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard lk(st().m);
    uintptr_t id = st().next_hook++;
    // Added at the front: the newest hook runs first and decides whether older ones of its kind
    // are called.
    st().hooks.insert(st().hooks.begin(), HookRec{id, kind, proc});
    return reinterpret_cast<Hhook>(id);
}

bool unhook_windows_hook(Hhook hook) {
    std::lock_guard lk(st().m);
    auto& hooks = st().hooks;
    auto it = std::find_if(hooks.begin(), hooks.end(),
                           [&](const HookRec& h) { return h.id == reinterpret_cast<uintptr_t>(hook); });
    if (it == hooks.end()) {
        set_last_error(WERR_HOOK_NOT_INSTALLED);
        return false;
    }
    hooks.erase(it);
    return true;
}

LResult call_next_hook(Hhook hook, int code, WParam wparam, LParam lparam) {
    HookProc next = nullptr;
    {
        std::lock_guard lk(st().m);
        auto& hooks = st().hooks;
        auto it = std::find_if(hooks.begin(), hooks.end(),
                               [&](const HookRec& h) { return h.id == reinterpret_cast<uintptr_t>(hook); });
        if (it != hooks.end()) {
            int kind = it->kind;
            // Goes on from the given hook to the next older one of the same kind. At the end of
            // the chain, or if the hook has been removed, the result is 0, which lets the key
            // through.
            for (++it; it != hooks.end(); ++it)
                if (it->kind == kind) {
                    next = it->proc;
                    break;
                }
        }
    }
    return next ? next(code, wparam, lparam) : 0;
}

// ---- Desktop -------------------------------------------------------------

int get_system_metrics(int index) {
    std::lock_guard lk(st().m);
    if (index == SM_CXSCREEN) return st().screen_w;
    if (index == SM_CYSCREEN) return st().screen_h;
    return 0;
}

bool get_work_area(Rect* r) {
    if (!r) return false;
    std::lock_guard lk(st().m);
    *r = st().work;
    return true;
}

bool get_screensaver_active() {
    std::lock_guard lk(st().m);
    return st().screensaver;
}

void set_screensaver_active(bool on) {
    {
        std::lock_guard lk(st().m);
        st().screensaver = on;
    }
    apply_screensaver();
}

bool get_poweroff_active() {
    std::lock_guard lk(st().m);
    return st().poweroff;
}

void set_poweroff_active(bool on) {
    {
        std::lock_guard lk(st().m);
        st().poweroff = on;
    }
    apply_screensaver();
}

int show_cursor(bool show) {
    int count;
    {
        std::lock_guard lk(st().m);
        // A count and not a switch: two hides take it from 0 to -2, and two shows are needed
        // before the cursor is visible again.
        count = st().cursor_count += show ? 1 : -1;
    }
    apply_cursor();
    return count;
}

void set_cursor(const void* cursor) {
    {
        std::lock_guard lk(st().m);
        // The cursor's picture is not used here; only null or not null matters.
        st().cursor_null = cursor == nullptr;
    }
    apply_cursor();
}

bool cursor_visible() {
    std::lock_guard lk(st().m);
    return st().cursor_count >= 0 && !st().cursor_null;
}

bool get_cursor_pos(Point* p) {
    if (!p) return false;
    std::lock_guard lk(st().m);
    *p = st().cursor;
    return true;
}

bool set_cursor_pos(int x, int y) {
    uint32_t sid = 0;
    Point local{};
    {
        std::lock_guard lk(st().m);
        st().cursor = Point{x, y};
        if (WindowRec* w = active_locked()) {
            sid = w->sdl_id;
            local = Point{x - w->rect.left, y - w->rect.top};
        }
    }
    // Called after the lock is let go: the warp may produce a motion that the UI thread handles at
    // once through inject_mouse_move, which takes the lock.
    if (sid && g_sdl) sdl::warp(sid, local.x, local.y);
    return true;
}

// ---- Frames and display modes --------------------------------------------

bool present_frame(Hwnd hwnd, const void* pixels, int width, int height, int pitch, int bpp) {
    // The pitch may be larger than a row but not smaller: 640 pixels at 16 bits need at least 1280
    // bytes. The sum is done in 64 bits so that a huge width cannot wrap.
    if (!pixels || width <= 0 || height <= 0 || (bpp != 16 && bpp != 32) ||
        int64_t(pitch) < int64_t(width) * (bpp / 8)) {
        set_last_error(ERR_INVALID_PARAMETER);
        return false;
    }
    uint32_t sid;
    {
        std::lock_guard lk(st().m);
        WindowRec* w = find(hwnd);
        if (!w) {
            set_last_error(WERR_INVALID_WINDOW_HANDLE);
            return false;
        }
        sid = w->sdl_id;
        // From now on pointer positions from SDL are scaled to this size and not to the window's
        // client.
        w->picture_w = width;
        w->picture_h = height;
        State& s = st();
        // The copy is kept without padding. With 1280-byte rows and a pitch of 1536, row 2 is read
        // from offset 3072 and stored at 2560.
        size_t row = size_t(width) * (bpp / 8);
        s.frame.resize(row * height);
        for (int y = 0; y < height; y++)
            std::memcpy(&s.frame[row * y], static_cast<const uint8_t*>(pixels) + size_t(pitch) * y, row);
        s.frame_w = width;
        s.frame_h = height;
        s.frame_bpp = bpp;
    }
    // Under SDL's dummy driver the frame kept above is all there is to show:
    // converting it for a window nobody sees costs as much as drawing it.
    if (sid && g_sdl && !sdl::headless()) return sdl::present(sid, pixels, width, height, pitch, bpp);
    return true;
}

bool last_frame(int* width, int* height, int* bpp, void* out, size_t size) {
    std::lock_guard lk(st().m);
    State& s = st();
    if (s.frame.empty()) return false;
    if (width) *width = s.frame_w;
    if (height) *height = s.frame_h;
    if (bpp) *bpp = s.frame_bpp;
    // Copies no more than size bytes, so a small buffer gets the top of the picture. Call with a
    // null out first to learn the dimensions.
    if (out) std::memcpy(out, s.frame.data(), std::min(size, s.frame.size()));
    return true;
}

namespace {
std::vector<DisplayMode> current_modes() {
    std::vector<DisplayMode> v;
    // Asked before locking, since the call waits for the UI thread.
    if (g_sdl) return sdl::modes();
    std::lock_guard lk(st().m);
    if (!st().headless_modes.empty()) return st().headless_modes;
    return std::vector<DisplayMode>(std::begin(kStandardModes), std::end(kStandardModes));
}
} // namespace

int list_display_modes(DisplayMode* modes, int max) {
    std::vector<DisplayMode> v = current_modes();
    for (int i = 0; i < max && i < int(v.size()); i++) modes[i] = v[i];
    // Returns how many modes there are, not how many were copied; a max of 0 just asks for the
    // number.
    return int(v.size());
}

bool set_display_mode(int width, int height, int bpp) {
    std::vector<DisplayMode> v = current_modes();
    if (std::none_of(v.begin(), v.end(), [&](const DisplayMode& m) {
            return m.width == width && m.height == height && m.bpp == bpp;
        })) {
        set_last_error(ERR_NOT_SUPPORTED);
        return false;
    }
    // The screen takes the mode's size; full-screen windows follow it, and the
    // frames they show are scaled to what the desktop really has.
    std::vector<Hwnd> fulls;
    {
        std::lock_guard lk(st().m);
        State& s = st();
        // Finds the full-screen windows by the old screen size, so it must run before the new size
        // is stored. Handles are collected because set_window_pos locks for itself.
        for (auto& [id, w] : s.windows)
            if ((w.style & WS_POPUP) && w.rect.left <= 0 && w.rect.top <= 0 && w.rect.right >= s.screen_w &&
                w.rect.bottom >= s.screen_h)
                fulls.push_back(to_hwnd(id));
        s.screen_w = width;
        s.screen_h = height;
        if (!g_sdl && !s.work_set) s.work = Rect{0, 0, width, height};
    }
    // A popup of 1024 x 768 going to 640 x 480 gets WM_SIZE with the new size, while its SDL
    // window goes on filling the desktop.
    for (Hwnd h : fulls) set_window_pos(h, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

namespace detail {

Hwnd hwnd_from_sdl(uint32_t id) {
    std::lock_guard lk(st().m);
    for (auto& [hid, w] : st().windows)
        if (w.sdl_id == id) return to_hwnd(hid);
    return nullptr;
}

uint32_t sdl_id_of(Hwnd hwnd) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    return w ? w->sdl_id : 0;
}

bool picture_size(Hwnd hwnd, int* width, int* height) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w) return false;
    const bool shown = w->picture_w > 0 && w->picture_h > 0;
    *width = shown ? w->picture_w : w->rect.right - w->rect.left;
    *height = shown ? w->picture_h : w->rect.bottom - w->rect.top;
    return true;
}

void sdl_moved(Hwnd hwnd, int x, int y) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    // SDL also reports moves that this layer asked for; those match the record already and end
    // here.
    if (!w || (w->rect.left == x && w->rect.top == y)) return;
    w->rect = Rect{x, y, x + w->rect.right - w->rect.left, y + w->rect.bottom - w->rect.top};
    post_locked(w, WM_MOVE, 0, point_lparam(x, y));
}

void sdl_resized(Hwnd hwnd, int cw, int ch) {
    std::lock_guard lk(st().m);
    WindowRec* w = find(hwnd);
    if (!w || (w->rect.right - w->rect.left == cw && w->rect.bottom - w->rect.top == ch)) return;
    // Top left stays where it is. The paint flag needs no notify of its own, as the WM_SIZE posted
    // below wakes the owner.
    w->rect.right = w->rect.left + cw;
    w->rect.bottom = w->rect.top + ch;
    w->paint = true;
    post_locked(w, WM_SIZE, SIZE_RESTORED, point_lparam(cw, ch));
}

void bring_forward() {
    Hwnd h;
    {
        std::lock_guard lk(st().m);
        if (st().windows.empty()) return;
        // The lowest number is the oldest window still open. The handle is taken out of the lock
        // because the two calls below lock again.
        h = to_hwnd(st().windows.begin()->first);
    }
    show_window(h, SW_RESTORE);
    set_foreground_window(h);
}

} // namespace detail

} // namespace plat
