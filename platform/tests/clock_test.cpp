#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// What the callbacks saw: the shot's tag and the clock at the time.
struct Fired {
    int tag;
    uint32_t tick;
    bool operator==(const Fired&) const = default;
};

struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Fired> fired;

    static void record(uint32_t, void* user) {
        auto* slot = static_cast<std::pair<Recorder*, int>*>(user);
        std::lock_guard<std::mutex> lock(slot->first->m);
        slot->first->fired.push_back({slot->second, tick_count()});
        slot->first->cv.notify_all();
    }
    bool wait_for(size_t n) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::seconds(10), [&] { return fired.size() >= n; });
    }
};

class ManualClock : public ::testing::Test {
  protected:
    void SetUp() override { clock_use_manual(1000); }
    void TearDown() override { clock_use_real(); }
};

TEST_F(ManualClock, DueShotsFireInOrderEachAtItsOwnTime) {
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1}, b{&r, 2}, c{&r, 3}, d{&r, 4};
    ASSERT_NE(oneshot_start(30, Recorder::record, &a), 0u);
    ASSERT_NE(oneshot_start(10, Recorder::record, &b), 0u);
    ASSERT_NE(oneshot_start(20, Recorder::record, &c), 0u);
    ASSERT_NE(oneshot_start(10, Recorder::record, &d), 0u); // ties fire in arming order
    EXPECT_EQ(tick_count(), 1000u);
    ASSERT_TRUE(clock_advance(25));
    EXPECT_EQ(r.fired, (std::vector<Fired>{{2, 1010}, {4, 1010}, {3, 1020}}));
    EXPECT_EQ(tick_count(), 1025u);
    EXPECT_EQ(oneshot_pending(), 1u);
    ASSERT_TRUE(clock_advance(4));
    EXPECT_EQ(r.fired.size(), 3u);
    ASSERT_TRUE(clock_advance(1));
    EXPECT_EQ(r.fired.back(), (Fired{1, 1030}));
    EXPECT_EQ(oneshot_pending(), 0u);
}

// No hand-off: whichever thread advances the clock runs the shots it fires.
struct ThreadOfShot {
    std::thread::id ran;
    static void shot(uint32_t, void* user) { static_cast<ThreadOfShot*>(user)->ran = std::this_thread::get_id(); }
};

TEST_F(ManualClock, ShotsRunOnTheThreadThatAdvances) {
    ThreadOfShot here, there;
    oneshot_start(5, ThreadOfShot::shot, &here);
    ASSERT_TRUE(clock_advance(5));
    EXPECT_EQ(here.ran, std::this_thread::get_id());
    oneshot_start(5, ThreadOfShot::shot, &there);
    std::thread::id advancer;
    std::thread t([&] {
        advancer = std::this_thread::get_id();
        clock_advance(5);
    });
    t.join();
    EXPECT_EQ(there.ran, advancer);
}

// A periodic chain the way the system timer builds one: each shot re-arms
// the next against an absolute due time kept in 16.16 milliseconds.
struct Chain {
    uint32_t due;
    uint32_t fraction;
    uint32_t period; // 16.16 ms
    std::vector<uint32_t> at;
    std::vector<int32_t> delays;
    std::atomic<int> shots{0}; // read by the test while the chain runs

    // Arms the first shot one period after the due time given.
    void begin() { arm(this, tick_count()); }
    static void shot(uint32_t, void* user) {
        auto* c = static_cast<Chain*>(user);
        uint32_t now = tick_count();
        c->at.push_back(now);
        c->shots++;
        arm(c, now);
    }
    static void arm(Chain* c, uint32_t now) {
        uint32_t sum = c->period + c->fraction;
        c->due += sum >> 16;
        c->fraction = sum & 0xFFFF;
        int32_t delay = tick_diff(c->due, now);
        c->delays.push_back(delay);
        oneshot_start(delay < 1 ? 1 : (uint32_t)delay, shot, c);
    }
};

TEST_F(ManualClock, ShotsArmedByCallbacksFireWithinTheSameAdvance) {
    Chain c{1000, 0, 65536000 / 120, {}, {}, {}};
    c.begin();
    ASSERT_TRUE(clock_advance(100));
    // 120 per second: 8, 8, 8, 9, 8, 8, 9 ... ms apart, always on time.
    std::vector<uint32_t> want = {1008, 1016, 1024, 1033, 1041, 1049, 1058, 1066, 1074, 1083, 1091, 1099};
    EXPECT_EQ(c.at, want);
    EXPECT_EQ(oneshot_pending(), 1u);
    // Skipping makes the next shot late: it re-arms with the shortest delay.
    ASSERT_TRUE(clock_skip(50));
    ASSERT_EQ(c.at.size(), want.size() + 1);
    EXPECT_EQ(c.at.back(), 1150u);
    EXPECT_LT(c.delays.back(), 0);
    ASSERT_TRUE(clock_advance(1));
    EXPECT_EQ(c.at.back(), 1151u);
    clock_use_manual(0);
}

TEST_F(ManualClock, SkipFiresEveryOverdueShotInOrderAtTheNewTime) {
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1}, b{&r, 2}, c{&r, 3};
    oneshot_start(20, Recorder::record, &a);
    oneshot_start(10, Recorder::record, &b);
    oneshot_start(60, Recorder::record, &c);
    ASSERT_TRUE(clock_skip(50));
    EXPECT_EQ(r.fired, (std::vector<Fired>{{2, 1050}, {1, 1050}}));
    EXPECT_EQ(oneshot_pending(), 1u);
}

struct SelfCancel {
    uint32_t own = 0, other = 0;
    bool own_result = false, other_result = false;
    int calls = 0;
    static void shot(uint32_t id, void* user) {
        auto* s = static_cast<SelfCancel*>(user);
        s->calls++;
        s->own_result = oneshot_cancel(id); // must not wait for itself
        s->other_result = oneshot_cancel(s->other);
    }
};

TEST_F(ManualClock, CancelSemantics) {
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1};
    EXPECT_FALSE(oneshot_cancel(0));
    uint32_t id = oneshot_start(10, Recorder::record, &a);
    EXPECT_TRUE(oneshot_cancel(id));
    EXPECT_FALSE(oneshot_cancel(id)); // already gone
    clock_advance(20);
    EXPECT_TRUE(r.fired.empty());

    // From inside a callback: cancelling itself returns at once; cancelling
    // another shot due in the same advance stops it.
    SelfCancel s;
    s.own = oneshot_start(5, SelfCancel::shot, &s);
    s.other = oneshot_start(6, Recorder::record, &a);
    ASSERT_TRUE(clock_advance(10));
    EXPECT_EQ(s.calls, 1);
    EXPECT_TRUE(s.own_result);
    EXPECT_TRUE(s.other_result);
    EXPECT_TRUE(r.fired.empty());
    EXPECT_FALSE(oneshot_cancel(s.own)); // fired and finished
}

TEST_F(ManualClock, ArgumentsOutsideTheCapsAreRefused) {
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1};
    TimerCaps caps{};
    ASSERT_TRUE(timer_caps(&caps));
    EXPECT_EQ(caps.min_period, 1u);
    EXPECT_TRUE(timer_begin_period(caps.min_period));
    EXPECT_TRUE(timer_end_period(caps.min_period));
    EXPECT_FALSE(timer_begin_period(0));
    EXPECT_EQ(oneshot_start(0, Recorder::record, &a), 0u);
    EXPECT_EQ(oneshot_start(caps.max_period + 1, Recorder::record, &a), 0u);
    EXPECT_EQ(oneshot_start(5, nullptr, &a), 0u);
    EXPECT_NE(oneshot_start(caps.max_period, Recorder::record, &a), 0u);
    EXPECT_EQ(clock_use_manual(0), 1u); // a switch disarms what is pending
    EXPECT_EQ(oneshot_pending(), 0u);
}

TEST_F(ManualClock, ShutdownDisarmsAndTheServiceStartsAgain) {
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1}, b{&r, 2};
    oneshot_start(5, Recorder::record, &a);
    clock_shutdown();
    EXPECT_EQ(oneshot_pending(), 0u);
    oneshot_start(5, Recorder::record, &b);
    ASSERT_TRUE(clock_advance(10));
    EXPECT_EQ(r.fired, (std::vector<Fired>{{2, 1005}}));
}

TEST_F(ManualClock, TimeWrapsAndComparesBySignedDifference) {
    EXPECT_EQ(tick_diff(5, 0xFFFFFFFBu), 10);
    EXPECT_EQ(tick_diff(0xFFFFFFFBu, 5), -10);
    EXPECT_TRUE(tick_reached(5, 0xFFFFFFFBu));
    EXPECT_FALSE(tick_reached(0xFFFFFFFBu, 5));

    clock_use_manual(0xFFFFFFF0u);
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1}, b{&r, 2};
    oneshot_start(32, Recorder::record, &a); // due at 16 after the wrap
    oneshot_start(8, Recorder::record, &b);  // due before it
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock_sleep_until(8);
        woke = true;
    });
    ASSERT_TRUE(clock_advance(16));
    EXPECT_EQ(tick_count(), 0u);
    EXPECT_EQ(r.fired, (std::vector<Fired>{{2, 0xFFFFFFF8u}}));
    EXPECT_FALSE(woke); // 0 has not reached 8, though 0xFFFFFFF8 > 8 unsigned
    ASSERT_TRUE(clock_advance(16));
    EXPECT_EQ(r.fired.back(), (Fired{1, 16}));
    sleeper.join();
    EXPECT_TRUE(woke);
}

TEST_F(ManualClock, SleepersWaitForTheTestToAdvance) {
    std::atomic<int> stage{0};
    std::thread sleeper([&] {
        clock_sleep_until(1100); // absolute, however late the thread starts
        stage = 1;
        clock_sleep(0); // yields only
        stage = 2;
    });
    ASSERT_TRUE(clock_advance(99));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(stage, 0);
    ASSERT_TRUE(clock_advance(1));
    sleeper.join();
    EXPECT_EQ(stage, 2);

    // A switch to the real clock releases a manual sleeper.
    std::thread stuck([] { clock_sleep_until(1000000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    clock_use_real_from(2000000); // past the sleeper's due time
    stuck.join();
    EXPECT_FALSE(clock_advance(1)); // no advancing the real clock
}

TEST_F(ManualClock, SleepCanAdvanceTheClockItself) {
    Chain c{1000, 0, 65536000 / 120, {}, {}, {}};
    c.begin();
    clock_manual_sleep_advances(true);
    clock_sleep(50); // returns at once in wall time, with the shots fired on the way
    EXPECT_EQ(tick_count(), 1050u);
    EXPECT_EQ(c.at, (std::vector<uint32_t>{1008, 1016, 1024, 1033, 1041, 1049}));
    clock_use_manual(0); // stops the chain and the self-advancing sleeps
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock_sleep_until(10);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    clock_advance(10);
    sleeper.join();
}

// A worker thread woken by a shot that re-arms its own next shot, the way
// the sound engine's step does: the settle hook waits for it, so every step
// reads the time it was due at however late the thread runs.
struct WokenWorker {
    std::mutex m;
    std::condition_variable cv;
    bool woken = false, stop = false;
    std::vector<uint32_t> at;
    static WokenWorker* current;

    static void shot(uint32_t, void* user) {
        auto* w = static_cast<WokenWorker*>(user);
        std::lock_guard<std::mutex> lock(w->m);
        w->woken = true;
        w->cv.notify_all();
    }
    static void settle() {
        WokenWorker* w = current;
        std::unique_lock<std::mutex> lock(w->m);
        w->cv.wait(lock, [&] { return !w->woken; });
    }
    void run() {
        std::unique_lock<std::mutex> lock(m);
        for (;;) {
            cv.wait(lock, [&] { return woken || stop; });
            if (stop) return;
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(2)); // a slow step
            at.push_back(tick_count());
            oneshot_start(10, shot, this);
            lock.lock();
            woken = false;
            cv.notify_all();
        }
    }
};
WokenWorker* WokenWorker::current = nullptr;

TEST_F(ManualClock, TheSettleHookLetsAWokenThreadStepAtItsDueTime) {
    WokenWorker w;
    WokenWorker::current = &w;
    std::thread t([&] { w.run(); });
    clock_set_settle_hook(WokenWorker::settle);
    oneshot_start(10, WokenWorker::shot, &w);
    ASSERT_TRUE(clock_advance(35));
    ASSERT_TRUE(clock_skip(20)); // late: the step reads the time of the skip's end
    clock_set_settle_hook(nullptr);
    EXPECT_EQ(w.at, (std::vector<uint32_t>{1010, 1020, 1030, 1055}));
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.stop = true;
        w.cv.notify_all();
    }
    t.join();
}

// ---- The real clock: lower bounds only, and generous upper ones ----

class RealClock : public ::testing::Test {
  protected:
    void SetUp() override { clock_use_real(); }
    void TearDown() override {
        clock_set_time_scale(1);
        clock_use_real();
    }
};

TEST_F(RealClock, ChainOfShotsKeepsTimeAndTheCountNeverGoesBack) {
    uint32_t start = tick_count();
    Chain c{start, 0, 10 << 16, {}, {}, {}};
    c.begin();
    uint32_t prev = start;
    bool went_back = false;
    // 100 ms of shots, however slowly a loaded machine delivers them.
    for (int i = 0; i < 20000 && !(tick_diff(prev, start) >= 100 && c.shots > 0); i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        uint32_t now = tick_count();
        went_back |= tick_diff(now, prev) < 0;
        prev = now;
    }
    clock_use_real(); // disarms, waiting for a running shot
    uint32_t stop = tick_count();
    EXPECT_FALSE(went_back);
    ASSERT_GE(c.at.size(), 1u);
    // No shot ran before its due time, 10 ms apart from the start.
    for (size_t i = 0; i < c.at.size(); i++)
        EXPECT_GE(tick_diff(c.at[i], start), (int32_t)(10 * (i + 1))) << i;
    EXPECT_GE(tick_diff(stop, c.at.back()), 0);
}

TEST_F(RealClock, SleepsReachTheirDeadlineAcrossTheWrap) {
    clock_use_real_from(0xFFFFFFE0u);
    auto wall = std::chrono::steady_clock::now();
    clock_sleep_until(0x10);
    EXPECT_TRUE(tick_reached(tick_count(), 0x10));
    EXPECT_GE(std::chrono::steady_clock::now() - wall, std::chrono::milliseconds(47));
    uint32_t before = tick_count();
    clock_sleep(30);
    EXPECT_GE(tick_diff(tick_count(), before), 30);
}

struct Blocker {
    std::atomic<bool> entered{false}, release{false}, finished{false};
    static void shot(uint32_t, void* user) {
        auto* b = static_cast<Blocker*>(user);
        b->entered = true;
        while (!b->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b->finished = true;
    }
};

TEST_F(RealClock, CancelWaitsForARunningCallback) {
    Blocker b;
    uint32_t id = oneshot_start(1, Blocker::shot, &b);
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 10000 && !b.entered; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!b.entered) oneshot_cancel(id);
    ASSERT_TRUE(b.entered);
    std::atomic<bool> cancelled{false};
    bool result = false, finished_first = false;
    std::thread t([&] {
        result = oneshot_cancel(id);
        finished_first = b.finished;
        cancelled = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(cancelled); // still inside the callback
    b.release = true;
    t.join();
    EXPECT_TRUE(result);
    EXPECT_TRUE(finished_first);
    EXPECT_FALSE(oneshot_cancel(id));
}

TEST_F(RealClock, TimeScaleRunsGameTimeFaster) {
    using namespace std::chrono;
    ASSERT_TRUE(clock_set_time_scale(4));
    EXPECT_FALSE(clock_set_time_scale(0));
    EXPECT_EQ(clock_time_scale(), 4);
    // Each game reading is bracketed by wall readings, so a stall anywhere
    // widens the bounds instead of breaking them.
    auto w0a = steady_clock::now();
    uint32_t g0 = tick_count();
    auto w0b = steady_clock::now();
    clock_sleep(400);
    auto w1a = steady_clock::now();
    uint32_t g1 = tick_count();
    auto w1b = steady_clock::now();
    double game = tick_diff(g1, g0);
    EXPECT_GE(game, 400);
    EXPECT_GE(w1a - w0b, milliseconds(99)); // 400 game ms took at least a quarter of that
    using ms = duration<double, std::milli>;
    EXPECT_GE(game, 4 * ms(w1a - w0b).count() - 2);
    EXPECT_LE(game, 4 * ms(w1b - w0a).count() + 2);
    Recorder r;
    std::pair<Recorder*, int> a{&r, 1};
    uint32_t before = tick_count();
    oneshot_start(200, Recorder::record, &a);
    bool fired = r.wait_for(1);
    clock_use_real();
    ASSERT_TRUE(fired);
    EXPECT_GE(tick_diff(r.fired[0].tick, before), 200);
}

TEST(ClockEnvironment, TimeScaleComesFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process reads the variable
    setenv("HOCKEY_TIME_SCALE", "4", 1);
    EXPECT_EXIT(std::exit(clock_time_scale() == 4 ? 0 : 1), ::testing::ExitedWithCode(0), "");
    setenv("HOCKEY_TIME_SCALE", "zero", 1);
    EXPECT_EXIT(std::exit(clock_time_scale() == 1 ? 0 : 1), ::testing::ExitedWithCode(0), "ignored");
    unsetenv("HOCKEY_TIME_SCALE");
}

} // namespace
