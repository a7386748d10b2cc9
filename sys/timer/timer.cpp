#include "sys/timer/timer.h"

#include "platform/clock/clock.h"
#include "sys/abort/abort.h"
#include "sys/thread/thread.h"

#include <atomic>
#include <mutex>

namespace {

constexpr int kAttempts = 5;
constexpr int kDefaultFrequency = 100;
constexpr int kMaxFrequency = 10000;
constexpr uint32_t kOneMs = 0x10000;       // 1 ms in 16.16
constexpr uint32_t kPeriodBase = 65536000; // 1000 ms in 16.16
constexpr int32_t kResyncLimit = -1000;    // ms behind before the chain starts again from now

// Read everywhere without a lock.
std::atomic<int> g_frequency{0};
std::atomic<bool> g_running{false};
std::atomic<int> g_pausecount{0};
std::atomic<uint32_t> g_ticks{0};    // reset by TIMER_init and TIMER_reset
std::atomic<uint32_t> g_tasktick{0}; // the same wake-ups, never reset

// The shot chain; the shot callback holds g_shotmu while it works.
std::mutex g_shotmu;
uint32_t g_period = 0;
uint32_t g_fraction = 0;
uint32_t g_due = 0;
uint32_t g_delay = 0;
uint32_t g_shot = 0;
uint32_t g_shots = 0;
int g_resyncs = 0;
uint32_t g_resolution = 0;
// A callback of an earlier chain that was already under way when the chain
// was stopped finds another generation and does nothing.
uintptr_t g_generation = 1;

// The timer thread's event. Shots signal it from the clock's thread while
// the timer thread may be closing it.
std::mutex g_eventmu;
plat::Handle g_event = nullptr;

// Starting and stopping, which at-exit handlers and tests may do from
// different threads.
std::recursive_mutex g_lifemu;
THREADREC g_threadrec{};
plat::Handle g_thread = nullptr; // our own handle, to wait for the thread's end
bool g_exitregistered = false;

uint32_t g_elapsedbase = 0;
uint32_t g_deadline = 0;

TIMERTASK g_tasks[TIMER_MAXTASKS] = {};
uint32_t g_lastpoll = 0;

// Wakes the timer thread.
void signal_thread() {
    std::lock_guard<std::mutex> g(g_eventmu);
    if (g_event) plat::event_set(g_event);
}

// On the manual clock a shot is handled in full before time moves on, so it
// counts its wake-up itself, on the thread that moves the clock, rather than
// wake the timer thread: otherwise the count would depend on when the
// scheduler runs that thread (wake-ups that come while it is busy merge),
// and so would everything that polls the tick while it moves time on, such
// as the start-up's waits, and each tick would cost two thread switches.
// Only while the timer thread stands, as it would count. Returns false when
// it did not count.
bool count_here() {
    if (!plat::clock_is_manual()) return false;
    std::lock_guard<std::mutex> g(g_eventmu);
    if (!g_event || !g_running.load()) return false;
    g_ticks.fetch_add(1);
    g_tasktick.fetch_add(1);
    return true;
}

void mmcallback(uint32_t, void* user);

// One shot of the chain: the next due time moves on by the period, carrying
// the fraction, and the next shot is armed against that absolute time, so a
// late shot is followed by a shorter one and errors never add up. The shot
// that arms the chain counts no tick.
void shot(void* user, bool arming) {
    bool wake;
    {
        std::lock_guard<std::mutex> g(g_shotmu);
        if ((uintptr_t)user != g_generation) return;
        uint32_t sum = g_period + g_fraction;
        g_due += sum >> 16;
        g_fraction = sum & 0xFFFF;
        g_shots++;
        if (g_running.load()) {
            // A millisecond early: the shot itself may come up to one late.
            int32_t delay = plat::tick_diff(g_due, plat::tick_count()) - 1;
            if (delay < 1) {
                if (delay < kResyncLimit) {
                    g_due = plat::tick_count() + 1;
                    g_resyncs++;
                }
                delay = 1;
            }
            g_delay = (uint32_t)delay;
            g_shot = plat::oneshot_start((uint32_t)delay, mmcallback, user);
            if (!g_shot) {
                // The chain is broken: the timer stops and the tick stands still.
                g_frequency = 0;
                g_running = false;
                plat::timer_end_period(g_resolution);
            }
        }
        wake = !arming && g_pausecount.load() == 0;
    }
    if (wake && !count_here()) signal_thread();
    winsignaltimer();
}

void mmcallback(uint32_t, void* user) {
    shot(user, false);
}

// Counts wake-ups rather than shots: shots that come while it is busy merge
// in the auto-reset event.
void timer_thread() {
    plat::Handle ev;
    {
        std::lock_guard<std::mutex> g(g_eventmu);
        ev = g_event;
    }
    for (;;) {
        plat::wait_one(ev, plat::WAIT_INFINITE);
        if (!g_running.load()) break;
        g_ticks.fetch_add(1);
        g_tasktick.fetch_add(1);
    }
    {
        std::lock_guard<std::mutex> g(g_eventmu);
        plat::close_handle(g_event);
        g_event = nullptr;
    }
    g_frequency = 0;
}

void fail(const char* text) {
    g_frequency = 0;
    SYS_aborthook(text);
}

// Ticks for a wait: the timer's own while it runs; while it is stopped, the
// clock's milliseconds at 100 a second, so that a wait made before the timer
// starts, or after it has failed, still ends.
class WaitCount {
  public:
    WaitCount() { restart(); }
    uint32_t elapsed() {
        bool timer = g_frequency.load() > 0;
        if (timer != timer_) {
            done_ += segment();
            restart();
        }
        return done_ + segment();
    }

  private:
    void restart() {
        timer_ = g_frequency.load() > 0;
        tick_ = g_tasktick.load();
        ms_ = plat::tick_count();
    }
    uint32_t segment() const {
        return timer_ ? g_tasktick.load() - tick_ : (plat::tick_count() - ms_) / (1000 / kDefaultFrequency);
    }
    bool timer_;
    uint32_t tick_, ms_;
    uint32_t done_ = 0;
};

// Between polls of a wait: the tick moves every few milliseconds at most.
void idle() {
    plat::clock_sleep(1);
}

} // namespace

int TIMER_init(int frequency) {
    std::lock_guard<std::recursive_mutex> life(g_lifemu);
    int f = frequency;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        TIMER_shutdown();
        if (f == 0) f = kDefaultFrequency;
        if (f < 1 || f > kMaxFrequency) {
            SYS_aborthook("TIMER_init - BAD TIMER FREQUENCY SPECIFIED %d\n", f);
            f = kDefaultFrequency;
        }
        g_ticks = 0;
        {
            std::lock_guard<std::mutex> g(g_shotmu);
            g_fraction = 0;
            g_shots = 0;
            g_resyncs = 0;
            g_period = kPeriodBase / (uint32_t)f;
        }

        plat::TimerCaps caps;
        if (!plat::timer_caps(&caps)) {
            fail("TIMER_init - MULTIMEDIA TIMER NOT FOUND.\n");
            return 0;
        }
        g_resolution = 1;
        if (g_period < kOneMs) {
            fail("TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n");
            return 0;
        }
        {
            std::lock_guard<std::mutex> g(g_eventmu);
            g_event = plat::event_create(false, false);
        }
        g_threadrec = THREADREC{};
        plat::Handle h = THREAD_start(timer_thread, 0, THREAD_PRIORITY_HIGHEST, 0, &g_threadrec);
        // The thread cannot end before it is told to, so the handle is good here.
        g_thread = h ? plat::handle_duplicate(h) : nullptr;
        if (!g_thread) {
            {
                std::lock_guard<std::mutex> g(g_eventmu);
                plat::close_handle(g_event);
                g_event = nullptr;
            }
            fail("TIMER_init - FAILED TO CREATE TIMER THREAD.\n");
            return 0;
        }

        if (!plat::timer_begin_period(g_resolution)) {
            g_frequency = 0;
            g_running = false;
            signal_thread();
            SYS_aborthook("TIMER_init - FAILED TO INITIALIZE MULTIMEDIA TIMER : 0x%x.\n", 0u);
            return 0;
        }

        if (!g_exitregistered) {
            g_exitregistered = true;
            SYS_atexit(TIMER_shutdown);
        }
        g_frequency = f;
        g_running = true;
        bool arm;
        uintptr_t generation;
        {
            std::lock_guard<std::mutex> g(g_shotmu);
            arm = g_shot == 0;
            if (arm) g_due = plat::tick_count();
            generation = g_generation;
        }
        if (arm) shot((void*)generation, true);

        // 5 x f ms (600 ms at 120 Hz), but never less than five ticks, so that
        // slow frequencies get their first tick too.
        int patience = 5 * f > 5000 / f ? 5 * f : 5000 / f;
        uint32_t start = plat::tick_count();
        while (g_ticks.load() == 0 && plat::tick_diff(plat::tick_count(), start) < patience)
            plat::clock_sleep(1);
        if (g_ticks.load() == 0) TIMER_shutdown();
        if (g_frequency.load() != 0) return f;
    }
    SYS_aborthook("TIMER_init - FAILED TO INITIALIZE WINDOWS MULTIMEDIA TIMER, TRY RE-RUNNING.\n");
    return 0;
}

void TIMER_shutdown() {
    std::lock_guard<std::recursive_mutex> life(g_lifemu);
    if (g_running.exchange(false)) plat::timer_end_period(g_resolution);
    g_frequency = 0;
    for (;;) {
        uint32_t id;
        {
            std::lock_guard<std::mutex> g(g_shotmu);
            g_generation++;
            id = g_shot;
            g_shot = 0;
        }
        if (!id) break;
        plat::oneshot_cancel(id);
    }
    // Also when a broken chain stopped the timer: no timer thread outlives this.
    if (g_thread) {
        signal_thread();
        plat::wait_one(g_thread, plat::WAIT_INFINITE);
        plat::close_handle(g_thread);
        g_thread = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(g_shotmu);
        g_fraction = 0;
        g_shot = 0;
    }
    g_pausecount = 0;
    g_resolution = 0;
    g_frequency = 0;
}

int TIMER_getfrequency() {
    return g_frequency.load();
}

uint32_t TIMER_getticks() {
    return g_ticks.load();
}

uint32_t TIMER_elapsed() {
    uint32_t now = g_ticks.load();
    uint32_t e = now - g_elapsedbase;
    g_elapsedbase = now;
    return e;
}

void TIMER_reset() {
    g_ticks = 0;
    g_elapsedbase = 0;
    g_deadline = 0;
}

uint32_t TIMER_setdeadline(int ticks) {
    g_deadline = g_ticks.load() + (uint32_t)ticks;
    return g_deadline;
}

int TIMER_deadlinepassed() {
    return plat::tick_diff(g_ticks.load(), g_deadline) >= 0;
}

void TIMER_waitdeadline() {
    int32_t left = plat::tick_diff(g_deadline, g_ticks.load());
    WaitCount count;
    while (!TIMER_deadlinepassed() && (int32_t)count.elapsed() < left) {
        TIMER_polltasks(0);
        idle();
    }
}

int TIMER_wait(int ticks) {
    if (ticks <= 0) return 0;
    WaitCount count;
    uint32_t e;
    while ((e = count.elapsed()) < (uint32_t)ticks) {
        TIMER_polltasks(0);
        idle();
    }
    return (int)(e - (uint32_t)ticks);
}

int TIMER_waitpoll(int ticks) {
    int r = 0;
    WaitCount count;
    while ((int32_t)count.elapsed() < ticks) {
        r = TIMER_polltasks(r);
        if (r) break;
        idle();
    }
    return r;
}

void TIMER_pause() {
    g_pausecount.fetch_add(1);
}

int TIMER_resume() {
    int c = g_pausecount.load();
    while (c > 0 && !g_pausecount.compare_exchange_weak(c, c - 1)) {
    }
    return c > 0 ? c - 1 : 0;
}

void TIMER_getstate(TIMERSTATE* state) {
    if (!state) return;
    std::lock_guard<std::mutex> g(g_shotmu);
    state->period = g_period;
    state->fraction = g_fraction;
    state->due = g_due;
    state->delay = g_delay;
    state->shot = g_shot;
    state->shots = g_shots;
    state->running = g_running.load();
    state->pausecount = g_pausecount.load();
    state->resyncs = g_resyncs;
}

void TIMER_inittasks() {
    for (TIMERTASK& t : g_tasks) t = TIMERTASK{};
}

int TIMER_addtask(TIMERTASKFUNC function, int period, int delay) {
    int slot = -1;
    for (int i = 0; i < TIMER_MAXTASKS; ++i)
        if (g_tasks[i].function == function) slot = i;
    if (slot < 0) {
        for (int i = 0; i < TIMER_MAXTASKS && slot < 0; ++i)
            if (!g_tasks[i].function) slot = i;
    }
    if (slot < 0) return -1;
    g_tasks[slot] = TIMERTASK{function, period, g_tasktick.load() + (uint32_t)delay, 0};
    return slot * TIMER_TASKSLOT;
}

void TIMER_removetask(TIMERTASKFUNC function) {
    for (TIMERTASK& t : g_tasks)
        if (t.function == function) {
            t.function = nullptr;
            return;
        }
}

int TIMER_polltasks(int argument) {
    uint32_t tick = g_tasktick.load();
    if (tick == g_lastpoll) return 0;
    g_lastpoll = tick;
    int result = 0;
    for (TIMERTASK& t : g_tasks) {
        TIMERTASKFUNC fn = t.function;
        if (!fn || t.running) continue;
        uint32_t now = g_tasktick.load();
        int32_t late = plat::tick_diff(now, t.due);
        if (late < 0) continue;
        t.running = 1;
        int r = fn(argument, late);
        // A task may have removed itself and another taken its slot meanwhile:
        // that one keeps the due tick it was given.
        if (t.function == fn) t.due = g_tasktick.load() + (uint32_t)t.period;
        t.running = 0;
        result |= r;
    }
    return result;
}

const TIMERTASK* TIMER_gettask(int index) {
    return index >= 0 && index < TIMER_MAXTASKS ? &g_tasks[index] : nullptr;
}

uint32_t TIMER_gettasktick() {
    return g_tasktick.load();
}
