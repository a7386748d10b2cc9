// The low timer: a thread woken by every shot of the tick timer, paused or
// not, that runs a few callbacks under its lock.
#include "sys/timer/timer.h"

#include "platform/clock/clock.h"
#include "sys/abort/abort.h"
#include "sys/mem/lock.h"
#include "sys/thread/thread.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace {

// One run of the low timer, from its start to its stop. The thread holds a
// reference, so a thread that stops itself from inside a callback keeps its
// lock and event until it has left them.
struct LowRun {
    LOCK* lock = nullptr;
    plat::Handle event = nullptr;
    plat::Handle thread = nullptr; // our own handle, to wait for the end
    THREADREC rec{};
    std::atomic<bool> stop{false};
    WINTIMERFUNC slots[WIN_MAXTIMERS] = {}; // compact: the first null ends the table
    ~LowRun() {
        plat::close_handle(thread);
        plat::close_handle(event);
        LOCK_destroy(lock);
    }
};

std::mutex g_lowmu; // guards the current run (not its table)
// Never destroyed: the at-exit stop runs after static destruction may have begun.
std::shared_ptr<LowRun>& g_run = *new std::shared_ptr<LowRun>;
bool g_exitregistered = false;

void wintimerthread(intptr_t data) {
    auto* held = reinterpret_cast<std::shared_ptr<LowRun>*>(data);
    std::shared_ptr<LowRun> run = std::move(*held);
    delete held;
    while (!run->stop.load()) {
        plat::wait_one(run->event, plat::WAIT_INFINITE);
        if (run->stop.load()) break;
        LOCK_enter(run->lock);
        for (int i = 0; i < WIN_MAXTIMERS && run->slots[i]; ++i) run->slots[i]();
        LOCK_leave(run->lock);
    }
}

// Under g_lowmu.
void start_locked() {
    if (g_run) return;
    auto run = std::make_shared<LowRun>();
    run->lock = LOCK_create();
    run->event = plat::event_create(false, false);
    plat::Handle h = nullptr;
    if (run->lock && run->event) {
        LOCK_enter(run->lock);
        auto* held = new std::shared_ptr<LowRun>(run);
        h = THREAD_startwithdata(wintimerthread, (intptr_t)held, 0, THREAD_PRIORITY_ABOVENORMAL, 0,
                                 &run->rec);
        if (h)
            run->thread = plat::handle_duplicate(h);
        else
            delete held;
        LOCK_leave(run->lock);
    }
    if (!h) {
        run.reset(); // the lock goes before the report
        SYS_aborthook("wininittimer - FAILED TO CREATE SECONDARY TIMER`S THREAD.\n");
        return;
    }
    g_run = run;
    // After the thread start, which set up the thread table and its own
    // at-exit release: handlers run last-in first-out, so the low timer stops
    // while the table still stands.
    if (!g_exitregistered) {
        g_exitregistered = true;
        SYS_atexit(winstoptimer);
    }
}

std::shared_ptr<LowRun> current(bool start) {
    std::lock_guard<std::mutex> g(g_lowmu);
    if (start) start_locked();
    return g_run;
}

} // namespace

void wininittimer() {
    std::lock_guard<std::mutex> g(g_lowmu);
    start_locked();
}

void winaddtimer(WINTIMERFUNC callback) {
    std::shared_ptr<LowRun> run = current(true);
    if (!run || !callback) return;
    LOCK_enter(run->lock);
    for (WINTIMERFUNC& slot : run->slots) {
        if (slot == callback) break;
        if (!slot) {
            slot = callback;
            break;
        }
    }
    LOCK_leave(run->lock);
}

void winremovetimer(WINTIMERFUNC callback) {
    std::shared_ptr<LowRun> run = current(false);
    if (!run) return;
    LOCK_enter(run->lock);
    WINTIMERFUNC* s = run->slots;
    for (int i = 0; i < WIN_MAXTIMERS; ++i) {
        if (s[i] != callback) continue;
        for (int j = i; j + 1 < WIN_MAXTIMERS; ++j) s[j] = s[j + 1];
        s[WIN_MAXTIMERS - 1] = nullptr;
        break;
    }
    bool empty = !s[0];
    LOCK_leave(run->lock);
    // Stopped outside the lock: the stop destroys it.
    if (empty) {
        std::unique_lock<std::mutex> g(g_lowmu);
        bool same = g_run == run;
        g.unlock();
        if (same) winstoptimer();
    }
}

void winstoptimer() {
    std::shared_ptr<LowRun> run;
    {
        std::lock_guard<std::mutex> g(g_lowmu);
        run = std::move(g_run);
        g_run.reset();
    }
    if (!run) return;
    run->stop = true;
    plat::event_set(run->event);
    // From a callback the thread ends by itself once the callbacks return.
    if (plat::thread_current_id() != run->rec.threadid) plat::wait_one(run->thread, plat::WAIT_INFINITE);
}

void winsignaltimer() {
    std::shared_ptr<LowRun> run = current(false);
    if (!run) return;
    // On the manual clock the callbacks run here, under the low timer's lock,
    // on the thread that moves the clock: they have run before the wake-up
    // returns (as the tick timer's count has), so a headless run repeats,
    // and no thread switch is made for them. The reference held keeps the
    // run's lock while a callback stops the low timer.
    if (plat::clock_is_manual() && plat::thread_current_id() != run->rec.threadid) {
        LOCK_enter(run->lock);
        for (int i = 0; i < WIN_MAXTIMERS && run->slots[i] && !run->stop.load(); ++i) run->slots[i]();
        LOCK_leave(run->lock);
        return;
    }
    plat::event_set(run->event);
}
