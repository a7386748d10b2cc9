#include "platform/clock/clock.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <time.h>

namespace plat {
namespace {

constexpr uint32_t kMinPeriod = 1;
constexpr uint32_t kMaxPeriod = 1000000;
constexpr double kMinScale = 1.0 / 64, kMaxScale = 1024;

struct Shot {
    uint64_t due; // game milliseconds, unwrapped
    uint64_t seq; // arming order, for shots due together
    uint32_t id;
    OneShotFn fn;
    void* user;
};

// Everything lives in one never-freed record, so the service thread may
// outlive static destruction at process end without touching freed memory.
struct State {
    std::mutex m;
    std::condition_variable wake_service;
    std::condition_variable changed; // time moved, a callback ended, the backend switched

    bool manual = false;
    uint64_t manual_now = 0;
    bool sleep_advances = false; // manual sleeps move time themselves
    // Real clock: game ms = game_base + (monotonic ns - wall_base) x scale / 1e6.
    double game_base = 0;
    int64_t wall_base = 0;
    double scale = 1;
    uint64_t epoch = 0; // counts backend switches, for sleepers

    std::vector<Shot> shots;
    uint32_t next_id = 1;
    uint64_t next_seq = 0;
    uint32_t running = 0; // id of the callback running now, 0 for none
    bool service_started = false;
    bool stop = false;
    std::thread service;
    std::mutex advancing;                      // one advance at a time
    std::atomic<SettleFn> settle{nullptr};
};

int64_t monotonic_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

double scale_from_environment() {
    const char* text = std::getenv("HOCKEY_TIME_SCALE");
    if (!text || !*text) return 1;
    char* end = nullptr;
    double f = std::strtod(text, &end);
    if (*end || !(f >= kMinScale && f <= kMaxScale)) {
        std::fprintf(stderr, "HOCKEY_TIME_SCALE=%s ignored: a factor from 1/64 to 1024 is expected\n", text);
        return 1;
    }
    return f;
}

State& state() {
    static State* s = [] {
        State* n = new State;
        n->scale = scale_from_environment();
        n->wall_base = monotonic_ns();
        n->game_base = (double)(n->wall_base / 1000000);
        return n;
    }();
    return *s;
}

uint64_t real_now(const State& s, int64_t ns) {
    double g = s.game_base + (double)(ns - s.wall_base) * s.scale / 1e6;
    return g <= 0 ? 0 : (uint64_t)g;
}

uint64_t now_locked(const State& s) {
    return s.manual ? s.manual_now : real_now(s, monotonic_ns());
}

// The monotonic instant at which the real clock reads due.
int64_t wall_of(const State& s, uint64_t due) {
    double ns = std::ceil(((double)due - s.game_base) * 1e6 / s.scale);
    return s.wall_base + (int64_t)ns;
}

std::vector<Shot>::iterator earliest(State& s) {
    return std::min_element(s.shots.begin(), s.shots.end(), [](const Shot& a, const Shot& b) {
        return a.due != b.due ? a.due < b.due : a.seq < b.seq;
    });
}

// Set while this thread runs a shot's callback: the service thread on the
// real clock, the advancing thread on the manual clock.
thread_local bool t_in_callback = false;

bool in_callback() {
    return t_in_callback;
}

void fire(State& s, std::unique_lock<std::mutex>& lock, std::vector<Shot>::iterator it) {
    Shot shot = *it;
    s.shots.erase(it);
    s.running = shot.id;
    lock.unlock();
    t_in_callback = true;
    shot.fn(shot.id, shot.user);
    t_in_callback = false;
    lock.lock();
    s.running = 0;
    s.changed.notify_all();
}

void service_loop(State* sp) {
    State& s = *sp;
    std::unique_lock<std::mutex> lock(s.m);
    while (!s.stop) {
        // The manual clock's shots fire on the thread that advances it.
        auto it = earliest(s);
        if (s.manual || it == s.shots.end()) {
            s.wake_service.wait(lock);
        } else if (it->due <= now_locked(s)) {
            fire(s, lock, it);
        } else {
            auto when = std::chrono::steady_clock::time_point(std::chrono::nanoseconds(wall_of(s, it->due)));
            s.wake_service.wait_until(lock, when);
        }
    }
}

void start_service(State& s) {
    if (s.service_started) return;
    s.stop = false;
    s.service = std::thread(service_loop, &s);
    s.service_started = true;
}

// Waits for a running callback (unless it is ours), then disarms every
// shot, including any that callback armed.
uint32_t disarm_all(State& s, std::unique_lock<std::mutex>& lock) {
    if (!in_callback()) s.changed.wait(lock, [&] { return s.running == 0; });
    uint32_t n = (uint32_t)s.shots.size();
    s.shots.clear();
    return n;
}

uint32_t switch_backend(bool manual, uint32_t start, bool keep_real_time) {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.m);
    uint32_t n = disarm_all(s, lock);
    s.manual = manual;
    s.sleep_advances = false;
    if (manual) {
        s.manual_now = start;
    } else {
        s.wall_base = monotonic_ns();
        s.game_base = keep_real_time ? (double)(s.wall_base / 1000000) : (double)start;
    }
    s.epoch++;
    s.changed.notify_all();
    s.wake_service.notify_all();
    return n;
}

// Moves the manual clock to target, stepping through due shots when step is
// set, else jumping and firing what is due at the end. The shots fire here,
// on the calling thread, one round of equal due times at a time, and the
// settle hook runs after each round: no other thread has to be woken and
// waited for unless a callback hands work to one.
bool move_manual(uint32_t ms, bool step) {
    State& s = state();
    if (in_callback()) return false;
    std::lock_guard<std::mutex> one(s.advancing);
    std::unique_lock<std::mutex> lock(s.m);
    if (!s.manual) return false;
    uint64_t epoch = s.epoch;
    uint64_t target = s.manual_now + ms;
    if (!step) {
        s.manual_now = target;
        s.changed.notify_all();
    }
    for (;;) {
        auto it = earliest(s);
        if (it == s.shots.end() || it->due > target) break;
        if (it->due > s.manual_now) {
            s.manual_now = it->due;
            s.changed.notify_all();
        }
        // Everything due by now (callbacks arm later shots only).
        while (it != s.shots.end() && it->due <= s.manual_now) {
            fire(s, lock, it);
            if (s.epoch != epoch) return false;
            it = earliest(s);
        }
        if (SettleFn fn = s.settle.load()) {
            lock.unlock();
            fn();
            lock.lock();
            if (s.epoch != epoch) return false;
        }
    }
    if (s.manual_now != target) {
        s.manual_now = target;
        s.changed.notify_all();
    }
    return true;
}

} // namespace

uint32_t tick_count() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    return (uint32_t)now_locked(s);
}

uint32_t oneshot_start(uint32_t delay_ms, OneShotFn fn, void* user) {
    if (!fn || delay_ms < kMinPeriod || delay_ms > kMaxPeriod) return 0;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    uint32_t id = s.next_id++;
    if (s.next_id == 0) s.next_id = 1;
    s.shots.push_back(Shot{now_locked(s) + delay_ms, s.next_seq++, id, fn, user});
    // The manual clock needs no service thread: its advance fires the shots.
    if (!s.manual) {
        start_service(s);
        s.wake_service.notify_all();
    }
    return id;
}

bool oneshot_cancel(uint32_t id) {
    if (id == 0) return false;
    State& s = state();
    std::unique_lock<std::mutex> lock(s.m);
    auto it = std::find_if(s.shots.begin(), s.shots.end(), [&](const Shot& x) { return x.id == id; });
    if (it != s.shots.end()) {
        s.shots.erase(it);
        if (!s.manual) s.wake_service.notify_all();
        return true;
    }
    if (s.running != id) return false;
    // From inside its own callback there is nothing to wait for.
    if (!in_callback()) s.changed.wait(lock, [&] { return s.running != id; });
    return true;
}

uint32_t oneshot_pending() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    return (uint32_t)s.shots.size();
}

bool timer_caps(TimerCaps* caps) {
    if (!caps) return false;
    caps->min_period = kMinPeriod;
    caps->max_period = kMaxPeriod;
    return true;
}

bool timer_begin_period(uint32_t ms) {
    return ms >= kMinPeriod && ms <= kMaxPeriod;
}
bool timer_end_period(uint32_t ms) {
    return ms >= kMinPeriod && ms <= kMaxPeriod;
}

void clock_sleep_until(uint32_t due_ms) {
    State& s = state();
    for (;;) {
        std::unique_lock<std::mutex> lock(s.m);
        uint64_t now = now_locked(s);
        if (tick_reached((uint32_t)now, due_ms)) return;
        uint64_t due = now + (uint32_t)(due_ms - (uint32_t)now); // 1 to 2^31 ms ahead
        if (s.manual && s.sleep_advances && !in_callback()) {
            lock.unlock();
            move_manual((uint32_t)(due - now), true);
            continue;
        }
        if (s.manual) {
            uint64_t epoch = s.epoch;
            s.changed.wait(lock, [&] { return s.epoch != epoch || s.manual_now >= due; });
            continue;
        }
        int64_t wall = wall_of(s, due);
        lock.unlock();
        // An absolute deadline: a late wake-up here does not push later ones back.
        timespec ts{(time_t)(wall / 1000000000), (long)(wall % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
        }
    }
}

void clock_sleep(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    clock_sleep_until(tick_count() + ms);
}

uint32_t clock_use_real() {
    return switch_backend(false, 0, true);
}
uint32_t clock_use_real_from(uint32_t start_ms) {
    return switch_backend(false, start_ms, false);
}
uint32_t clock_use_manual(uint32_t start_ms) {
    return switch_backend(true, start_ms, false);
}

void clock_manual_sleep_advances(bool on) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    s.sleep_advances = on;
}

bool clock_is_manual() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    return s.manual;
}

bool clock_set_time_scale(double factor) {
    if (!(factor >= kMinScale && factor <= kMaxScale)) return false;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    int64_t ns = monotonic_ns();
    s.game_base += (double)(ns - s.wall_base) * s.scale / 1e6;
    s.wall_base = ns;
    s.scale = factor;
    s.wake_service.notify_all();
    return true;
}

double clock_time_scale() {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.m);
    return s.scale;
}

void clock_set_settle_hook(SettleFn fn) {
    state().settle.store(fn);
}

bool clock_advance(uint32_t ms) {
    return move_manual(ms, true);
}
bool clock_skip(uint32_t ms) {
    return move_manual(ms, false);
}

void clock_shutdown() {
    State& s = state();
    std::unique_lock<std::mutex> lock(s.m);
    if (in_callback()) return;
    s.shots.clear();
    if (s.stop) { // another thread is ending it already
        s.changed.wait(lock, [&] { return !s.service_started; });
        return;
    }
    if (!s.service_started) return;
    s.stop = true;
    s.wake_service.notify_all();
    lock.unlock();
    s.service.join();
    lock.lock();
    s.shots.clear(); // armed while the thread was ending
    s.service_started = false;
    s.stop = false;
    s.changed.notify_all();
}

} // namespace plat
