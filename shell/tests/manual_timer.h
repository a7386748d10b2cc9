// The tick timer on the manual clock, for tests of what runs on its ticks:
// time moves only when the test says, one shot (and one tick) at a time.
#pragma once
#include "platform/clock/clock.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace shelltest {

inline bool eventually(const std::function<bool()>& done, int ms = 5000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

inline TIMERSTATE timer_state() {
    TIMERSTATE s{};
    TIMER_getstate(&s);
    return s;
}

// Restarts the timer at 120 Hz on the manual clock.
inline void start_manual_timer() {
    THREAD_init(0);
    TIMER_shutdown();
    plat::clock_use_manual(5000);
    std::atomic<int> result{-1};
    std::thread init([&] { result = TIMER_init(120); });
    EXPECT_TRUE(eventually([&] { return timer_state().shot != 0 || result.load() >= 0; }));
    if (result.load() < 0) {
        plat::clock_advance(timer_state().delay);
        EXPECT_TRUE(eventually([] { return TIMER_getticks() == 1; }));
    }
    for (int step = 0; result.load() < 0; ++step) {
        plat::clock_advance(1);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(step < 5 ? 200 : 1);
        while (result.load() < 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    init.join();
    ASSERT_EQ(result.load(), 120);
}

// Back to the real clock with the timer running.
inline void stop_manual_timer() {
    TIMER_shutdown();
    plat::clock_use_real();
    TIMER_init(120);
}

// One shot of the timer and its tick; then waits for what observe counts to
// move on to want (the low timer's callbacks run on their own thread).
inline void one_tick(const std::function<bool()>& after = nullptr) {
    uint32_t want = TIMER_getticks() + 1;
    uint32_t shots = timer_state().shots;
    while (timer_state().shots == shots) ASSERT_TRUE(plat::clock_advance(1));
    ASSERT_TRUE(eventually([&] { return TIMER_getticks() == want; }));
    if (after) {
        ASSERT_TRUE(eventually(after));
    }
}

} // namespace shelltest
