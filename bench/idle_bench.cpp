// The sound engine at rest: a running engine with nothing playing, on the
// null device and the real clock, for one second a run. "wakeups_per_s" is
// the context switches a second of every thread but the one measuring (from
// /proc), "steps_per_s" the service steps, and "period_rate" the rate the
// service period asks for (the figure to compare with). The peer beside it
// is a thread woken each period by a one-shot timer and an event, the way
// the service thread used to wait.
#include "platform/clock/clock.h"
#include "platform/dsound/dsound.h"
#include "platform/thread/thread.h"
#include "sound/vesk/vesk.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Context switches (voluntary and not) in one /proc status file.
long switches_in(const std::string& path) {
    std::ifstream f(path);
    std::string key;
    long total = 0, v = 0;
    while (f >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            if (f >> v) total += v;
        } else {
            f.ignore(1 << 12, '\n');
        }
    }
    return total;
}

// Every thread's switches but the caller's.
long other_switches() {
    long total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        total += switches_in((task.path() / "status").string());
    return total - switches_in("/proc/thread-self/status");
}

constexpr int kPeriod = 10;

// Runs one second and reports the wake-ups and steps counted by `steps`.
template <class Steps>
void measure(benchmark::State& state, Steps steps) {
    double wakeups = 0, stepped = 0, seconds = 0;
    for (auto _ : state) {
        long s0 = other_switches();
        uint32_t n0 = steps();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        auto t1 = std::chrono::steady_clock::now();
        wakeups += double(other_switches() - s0);
        stepped += double(steps() - n0);
        seconds += std::chrono::duration<double>(t1 - t0).count();
    }
    state.counters["wakeups_per_s"] = wakeups / seconds;
    state.counters["steps_per_s"] = stepped / seconds;
    state.counters["period_rate"] = 1000.0 / kPeriod;
}

void BM_IdleEngine(benchmark::State& state) {
    plat::clock_use_real();
    plat::dsound::set_backend(plat::dsound::Backend::null);
    VESK_forgetconfig();
    VeskConfig c;
    std::vector<uint8_t> heap(1 << 20);
    if (VESK_getconfig(&c) < 0) {
        state.SkipWithError("no device");
        return;
    }
    c.set.period = kPeriod;
    VESK_setconfig(&c);
    if (VESK_init(heap.data(), heap.size()) < 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // past the start
    measure(state, [] { return VESK_servicesteps(); });
    VESK_shutdown();
    plat::dsound::set_backend(plat::dsound::Backend::automatic);
}
BENCHMARK(BM_IdleEngine)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The peer: a one-shot per period sets an event the thread waits on.
struct ShotWaiter {
    plat::Handle wake = plat::event_create(false, false);
    std::atomic<int> run{1};
    std::atomic<uint32_t> steps{0};
    std::atomic<uint32_t> shot{0};
};

void shot_fired(uint32_t, void* user) { plat::event_set(static_cast<ShotWaiter*>(user)->wake); }

void BM_OneShotPerPeriod(benchmark::State& state) {
    plat::clock_use_real();
    ShotWaiter w;
    std::thread t([&w] {
        while (w.run.load()) {
            w.shot.store(plat::oneshot_start(kPeriod, shot_fired, &w));
            w.steps.fetch_add(1);
            plat::wait_one(w.wake, plat::WAIT_INFINITE);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    measure(state, [&w] { return w.steps.load(); });
    w.run.store(0);
    plat::event_set(w.wake);
    t.join();
    plat::oneshot_cancel(w.shot.load());
    plat::close_handle(w.wake);
}
BENCHMARK(BM_OneShotPerPeriod)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
