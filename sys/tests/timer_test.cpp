#include "sys/timer/timer.h"

#include "platform/clock/clock.h"
#include "sys/abort/abort.h"
#include "sys/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kStart = 5000; // manual clock reading when a test starts

std::mutex g_msgmu;
std::vector<std::string> g_messages;

int record(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(g_msgmu);
    g_messages.push_back(text);
    return 0;
}

std::vector<std::string> messages() {
    std::lock_guard<std::mutex> g(g_msgmu);
    return g_messages;
}

// Other threads work asynchronously: give them up to 20 s of real time.
template <class F>
bool eventually(F done) {
    auto until = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

TIMERSTATE state() {
    TIMERSTATE s{};
    TIMER_getstate(&s);
    return s;
}

class Timer : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = SYS_aborthook;
        SYS_aborthook = record;
        g_messages.clear();
        THREAD_init(0); // here, so that the thread table's main thread is this one
        TIMER_shutdown();
        TIMER_inittasks();
        plat::clock_use_manual(kStart);
    }
    void TearDown() override {
        TIMER_shutdown();
        winstoptimer();
        TIMER_inittasks();
        plat::clock_use_real();
        SYS_aborthook = saved_;
    }

    // Runs TIMER_init on the manual clock: the test moves time on to the
    // first shot and waits for its tick, then moves on a millisecond at a
    // time until start-up has seen the tick (its 1 ms sleeps may begin just
    // after a step, and then need the next one).
    int start(int frequency) {
        std::atomic<int> result{-1};
        std::thread init([&] { result = TIMER_init(frequency); });
        EXPECT_TRUE(eventually([&] { return state().shot != 0 || result.load() >= 0; }));
        if (result.load() < 0) {
            plat::clock_advance(state().delay);
            EXPECT_TRUE(eventually([] { return TIMER_getticks() == 1; }));
        }
        for (int step = 0; result.load() < 0; ++step) {
            plat::clock_advance(1);
            auto until = Clock::now() + std::chrono::milliseconds(step < 5 ? 200 : 1);
            while (result.load() < 0 && Clock::now() < until) std::this_thread::yield();
        }
        init.join();
        return result;
    }

    // Moves the clock a millisecond at a time until the next shot has run.
    void next_shot() {
        uint32_t shots = state().shots;
        while (state().shots == shots) ASSERT_TRUE(plat::clock_advance(1));
    }

    // One shot, and the tick it brings.
    void tick() {
        uint32_t want = TIMER_getticks() + 1;
        next_shot();
        ASSERT_TRUE(eventually([&] { return TIMER_getticks() == want; }));
    }

    SYS_ABORTHOOK saved_ = nullptr;
};

TEST_F(Timer, DueTimesCarryTheFractionWithoutDrift) {
    ASSERT_EQ(start(120), 120);
    EXPECT_EQ(TIMER_getfrequency(), 120);
    EXPECT_EQ(state().period, 546133u); // 0x85555
    EXPECT_EQ(TIMER_getticks(), 1u);
    // Start-up armed the chain at kStart (due +8) and the first shot ran (due +16).
    std::vector<uint32_t> dues{kStart, kStart + 8, state().due};
    EXPECT_EQ(dues[2], kStart + 16);
    for (int i = 0; i < 118; ++i) {
        uint32_t due = state().due;
        next_shot();
        // Each shot is aimed a millisecond before its due time.
        EXPECT_EQ(plat::tick_count(), due - 1);
        dues.push_back(state().due);
        EXPECT_LT(state().fraction, 0x10000u);
    }
    std::vector<uint32_t> steps;
    for (size_t i = 1; i <= 10; ++i) steps.push_back(dues[i] - dues[i - 1]);
    EXPECT_EQ(steps, (std::vector<uint32_t>{8, 8, 8, 9, 8, 8, 9, 8, 8, 9}));
    // 120 periods from fraction 0 are 65,535,960 in 16.16: 999 ms and 65,496.
    EXPECT_EQ(dues[120], kStart + 999);
    EXPECT_EQ(state().fraction, 65496u);
    EXPECT_EQ(state().resyncs, 0);
}

// How late the first shot after start-up runs, and whether the chain then
// starts again from now instead of catching up.
struct Late {
    uint32_t skip;
    bool resync;
};

class TimerLate : public Timer, public ::testing::WithParamInterface<Late> {};

TEST_P(TimerLate, LateShotsCatchUpWithOneMillisecondShotsOrResynchronise) {
    ASSERT_EQ(start(120), 120);
    // The next shot runs at kStart + 15 (due + 16); skips count from + 8.
    const uint32_t t0 = kStart + 8;
    ASSERT_LT(plat::tick_count(), kStart + 15);
    ASSERT_TRUE(plat::clock_skip(GetParam().skip - (plat::tick_count() - t0)));
    TIMERSTATE s = state();
    EXPECT_EQ(s.shots, 2u + 1u);
    EXPECT_EQ(s.delay, 1u);
    if (GetParam().resync) {
        EXPECT_EQ(s.resyncs, 1);
        EXPECT_EQ(s.due, t0 + GetParam().skip + 1);
        next_shot();
        // The fraction carried on (0xFFFF after three periods): this step is 9.
        EXPECT_EQ(state().due, t0 + GetParam().skip + 1 + 9);
        EXPECT_EQ(state().delay, 8u);
        return;
    }
    EXPECT_EQ(s.resyncs, 0);
    EXPECT_EQ(s.due, kStart + 24);
    // One-millisecond shots until the due time is ahead again; none is lost.
    int ones = 1;
    for (;;) {
        uint32_t before = plat::tick_count();
        next_shot();
        EXPECT_EQ(plat::tick_count(), before + 1);
        if (state().delay != 1) break;
        ++ones;
        ASSERT_LT(ones, 200);
    }
    uint32_t n = state().shots; // periods added since kStart
    EXPECT_EQ(state().due, kStart + (uint32_t)((uint64_t)n * 546133 >> 16));
    EXPECT_GE(plat::tick_diff(state().due, plat::tick_count()), 2);
    EXPECT_EQ(state().resyncs, 0);
    // Roughly skip / (8.33 - 1) shots were needed.
    EXPECT_NEAR(ones, (int)GetParam().skip * 3 / 22, 3);
}

// With the shot due 16 ms after start-up and the clock at +8, a skip of s
// leaves the first late shot a delay of 15 - s ms: resync below -1000.
INSTANTIATE_TEST_SUITE_P(Skips, TimerLate,
                         ::testing::Values(Late{500, false}, Late{1015, false}, Late{1016, true},
                                           Late{1500, true}),
                         [](const ::testing::TestParamInfo<Late>& info) {
                             return std::to_string(info.param.skip) + "msLate";
                         });

TEST_F(Timer, FrequenciesOutsideTheRangeAreReported) {
    struct Case {
        int asked;
        int result;
        const char* message;
    };
    const Case cases[] = {
        {50000, 100, "TIMER_init - BAD TIMER FREQUENCY SPECIFIED 50000\n"},
        {-3, 100, "TIMER_init - BAD TIMER FREQUENCY SPECIFIED -3\n"},
        {0, 100, nullptr},
        {1000, 1000, nullptr},
        {1001, 0, "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"},
        {5000, 0, "TIMER_init - MULTIMEDIA TIMER CANNOT SUPPORT THIS FREQUENCY.\n"},
        {1, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        g_messages.clear();
        TIMER_shutdown();
        plat::clock_use_manual(kStart);
        EXPECT_EQ(start(c.asked), c.result);
        EXPECT_EQ(TIMER_getfrequency(), c.result);
        std::vector<std::string> want;
        if (c.message) want.push_back(c.message);
        EXPECT_EQ(messages(), want);
        if (c.result) {
            EXPECT_EQ(state().period, 65536000u / (uint32_t)c.result);
        }
    }
}

TEST_F(Timer, ShutdownStopsTheChainAndTheTick) {
    ASSERT_EQ(start(120), 120);
    tick();
    TIMER_shutdown();
    EXPECT_EQ(TIMER_getfrequency(), 0);
    EXPECT_EQ(state().shot, 0u);
    EXPECT_EQ(plat::oneshot_pending(), 0u);
    uint32_t ticks = TIMER_getticks();
    plat::clock_advance(100);
    EXPECT_EQ(TIMER_getticks(), ticks);
    TIMER_shutdown(); // twice is harmless
    // And it starts again, from tick 0.
    ASSERT_EQ(start(60), 60);
    EXPECT_EQ(TIMER_getticks(), 1u);
}

TEST_F(Timer, PauseStopsTheTickButNotTheLowTimer) {
    static std::atomic<int> low{0};
    low = 0;
    winaddtimer([] { low++; });
    ASSERT_EQ(start(120), 120);
    ASSERT_TRUE(eventually([] { return low.load() >= 1; }));
    tick();
    uint32_t ticks = TIMER_getticks();

    TIMER_pause();
    TIMER_pause();
    EXPECT_EQ(TIMER_resume(), 1);
    for (int i = 0; i < 5; ++i) {
        int seen = low;
        next_shot();
        ASSERT_TRUE(eventually([&] { return low.load() > seen; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(TIMER_getticks(), ticks);

    EXPECT_EQ(TIMER_resume(), 0);
    EXPECT_EQ(TIMER_resume(), 0); // not below 0
    tick();
    EXPECT_EQ(TIMER_getticks(), ticks + 1);
}

// A headless run on the manual clock repeats only if nothing it reads follows
// the scheduler: each shot is counted, and the low timer's callbacks have run
// for it, before the clock moves on, however many shots one advance fires,
// and a start-up whose own sleeps move the clock ends at the same millisecond.
TEST_F(Timer, OnTheManualClockEveryShotIsHandledBeforeTimeMovesOn) {
    static std::atomic<uint32_t> low{0};
    low = 0;
    winaddtimer([] { low++; });
    plat::clock_manual_sleep_advances(true);
    ASSERT_EQ(TIMER_init(120), 120);
    // The first shot, 8 ms after arming and a millisecond early, is counted
    // by the time the sleep that fired it returns.
    EXPECT_EQ(plat::tick_count(), kStart + 7);
    EXPECT_EQ(TIMER_getticks(), 1u);
    EXPECT_EQ(low.load(), 2u); // the arming shot woke it too
    for (uint32_t ms : {1000u, 1u, 250u}) {
        SCOPED_TRACE(ms);
        const uint32_t shots = state().shots, ticks = TIMER_getticks(), lows = low.load();
        ASSERT_TRUE(plat::clock_advance(ms));
        const uint32_t fired = state().shots - shots;
        EXPECT_NEAR(double(fired), ms * 0.12, 1.0);
        EXPECT_EQ(TIMER_getticks() - ticks, fired);
        EXPECT_EQ(low.load() - lows, fired);
    }
}

TEST_F(Timer, ElapsedDeadlinesAndReset) {
    ASSERT_EQ(start(120), 120);
    TIMER_elapsed();
    tick();
    tick();
    EXPECT_EQ(TIMER_elapsed(), 2u);
    EXPECT_EQ(TIMER_elapsed(), 0u);

    uint32_t d = TIMER_setdeadline(2);
    EXPECT_EQ(d, TIMER_getticks() + 2);
    EXPECT_EQ(TIMER_deadlinepassed(), 0);
    tick();
    EXPECT_EQ(TIMER_deadlinepassed(), 0);
    tick();
    EXPECT_EQ(TIMER_deadlinepassed(), 1);
    tick();
    EXPECT_EQ(TIMER_deadlinepassed(), 1); // and after it

    TIMER_reset();
    EXPECT_EQ(TIMER_getticks(), 0u);
    EXPECT_EQ(TIMER_deadlinepassed(), 1); // the deadline went to 0 too
    tick();
    EXPECT_EQ(TIMER_getticks(), 1u);
    EXPECT_EQ(TIMER_elapsed(), 1u);
}

template <int N>
int numbered(int, int) {
    return N;
}

TEST_F(Timer, AddtaskReArmsTheSlotThatHoldsTheFunction) {
    uint32_t now = TIMER_gettasktick();
    EXPECT_EQ(TIMER_addtask(numbered<1>, 4, 0), 0);
    EXPECT_EQ(TIMER_addtask(numbered<2>, 1, 1), 16);
    EXPECT_EQ(TIMER_addtask(numbered<1>, 2, 5), 0);
    EXPECT_EQ(TIMER_gettask(0)->period, 2);
    EXPECT_EQ(TIMER_gettask(0)->due, now + 5);
    EXPECT_EQ(TIMER_gettask(2)->function, nullptr);

    TIMER_removetask(numbered<1>);
    EXPECT_EQ(TIMER_gettask(0)->function, nullptr);
    EXPECT_EQ(TIMER_addtask(numbered<3>, 1, 0), 0); // the first free slot
    TIMER_removetask(numbered<9>);                  // not there: nothing happens
    EXPECT_EQ(TIMER_gettask(1)->function, numbered<2>);

    // Fourteen more fill the table; the seventeenth finds no slot.
    int slots[] = {
        TIMER_addtask(numbered<10>, 1, 0), TIMER_addtask(numbered<11>, 1, 0),
        TIMER_addtask(numbered<12>, 1, 0), TIMER_addtask(numbered<13>, 1, 0),
        TIMER_addtask(numbered<14>, 1, 0), TIMER_addtask(numbered<15>, 1, 0),
        TIMER_addtask(numbered<16>, 1, 0), TIMER_addtask(numbered<17>, 1, 0),
        TIMER_addtask(numbered<18>, 1, 0), TIMER_addtask(numbered<19>, 1, 0),
        TIMER_addtask(numbered<20>, 1, 0), TIMER_addtask(numbered<21>, 1, 0),
        TIMER_addtask(numbered<22>, 1, 0), TIMER_addtask(numbered<23>, 1, 0),
    };
    for (int i = 0; i < 14; ++i) EXPECT_EQ(slots[i], (i + 2) * 16);
    EXPECT_EQ(TIMER_addtask(numbered<24>, 1, 0), -1);
    EXPECT_EQ(TIMER_addtask(numbered<2>, 3, 0), 16); // a function present still re-arms
    EXPECT_EQ(TIMER_gettask(-1), nullptr);
    EXPECT_EQ(TIMER_gettask(16), nullptr);

    TIMER_inittasks();
    for (int i = 0; i < TIMER_MAXTASKS; ++i) EXPECT_EQ(TIMER_gettask(i)->function, nullptr);
}

std::vector<std::pair<uint32_t, int>> g_runs; // task tick, lateness

int logged(int, int lateness) {
    g_runs.push_back({TIMER_gettasktick(), lateness});
    return 4;
}

TEST_F(Timer, TasksRunOnceATickOnTheirPeriodWithLatenessAndNoCatchUp) {
    g_runs.clear();
    ASSERT_EQ(start(120), 120);
    tick();
    const uint32_t t = TIMER_gettasktick();
    ASSERT_EQ(TIMER_addtask(logged, 4, 0), 0);
    EXPECT_EQ(TIMER_polltasks(0), 4);
    EXPECT_EQ(TIMER_polltasks(0), 0); // the same tick: nothing runs
    for (int i = 0; i < 4; ++i) {
        tick();
        TIMER_polltasks(0);
        TIMER_polltasks(0);
    }
    // Six ticks without a poll: the next poll runs it once, two ticks late,
    // and the period counts from there.
    for (int i = 0; i < 6; ++i) tick();
    EXPECT_EQ(TIMER_polltasks(0), 4);
    for (int i = 0; i < 5; ++i) {
        tick();
        TIMER_polltasks(0);
    }
    using Runs = std::vector<std::pair<uint32_t, int>>;
    EXPECT_EQ(g_runs, (Runs{{t, 0}, {t + 4, 0}, {t + 10, 2}, {t + 14, 0}}));
}

int newcomer(int, int) {
    return 0;
}
int hands_over(int, int) {
    TIMER_removetask(hands_over);
    TIMER_addtask(newcomer, 1, 5);
    return 0;
}

TEST_F(Timer, ASlotHandedOverDuringItsTaskKeepsTheNewcomersDelay) {
    ASSERT_EQ(start(120), 120);
    tick();
    ASSERT_EQ(TIMER_addtask(hands_over, 1, 0), 0);
    TIMER_polltasks(0);
    EXPECT_EQ(TIMER_gettask(0)->function, newcomer);
    EXPECT_EQ(TIMER_gettask(0)->due, TIMER_gettasktick() + 5);
}

std::atomic<int> g_outer{0}, g_inner{0};

int waits_inside(int, int) {
    g_outer++;
    TIMER_wait(3); // polls the tasks, but never enters this one again
    return 1;
}
int counts(int, int) {
    g_inner++;
    return 2;
}

TEST_F(Timer, ARunningTaskIsNotEnteredAgainFromItsOwnWait) {
    g_outer = 0;
    g_inner = 0;
    ASSERT_EQ(start(120), 120);
    tick();
    TIMER_addtask(waits_inside, 1, 0);
    TIMER_addtask(counts, 1, 0);
    plat::clock_manual_sleep_advances(true); // the wait's sleeps move the clock
    EXPECT_EQ(TIMER_polltasks(0), 1 | 2);
    EXPECT_EQ(g_outer.load(), 1);
    EXPECT_GE(g_inner.load(), 2); // in the wait and after it
}

std::atomic<int> g_pollruns{0};
int third_says_stop(int argument, int) {
    EXPECT_EQ(argument, 0);
    return ++g_pollruns == 3 ? 7 : 0;
}

TEST_F(Timer, WaitsPollTheTasks) {
    ASSERT_EQ(start(120), 120);
    plat::clock_manual_sleep_advances(true);
    g_pollruns = 0;
    TIMER_addtask(third_says_stop, 1, 0);
    uint32_t before = TIMER_getticks();
    EXPECT_GE(TIMER_wait(2), 0);
    EXPECT_GE(TIMER_getticks(), before + 2);
    EXPECT_GE(g_pollruns.load(), 1);
    // The third run answers 7 and ends the wait long before 1000 ticks.
    g_pollruns = 1;
    before = TIMER_getticks();
    EXPECT_EQ(TIMER_waitpoll(1000), 7);
    EXPECT_LT(TIMER_getticks(), before + 50);
    // Nothing says stop: the wait runs out.
    TIMER_removetask(third_says_stop);
    EXPECT_EQ(TIMER_waitpoll(3), 0);

    TIMER_setdeadline(3);
    TIMER_waitdeadline();
    EXPECT_EQ(TIMER_deadlinepassed(), 1);
    EXPECT_EQ(TIMER_wait(0), 0);
}

TEST_F(Timer, WaitsEndWhileTheTimerIsStopped) {
    // Not started: waits count the clock at 100 a second.
    plat::clock_manual_sleep_advances(true);
    EXPECT_EQ(TIMER_getfrequency(), 0);
    uint32_t t = plat::tick_count();
    EXPECT_EQ(TIMER_wait(5), 0);
    EXPECT_EQ(plat::tick_count(), t + 50);
    TIMER_setdeadline(3);
    TIMER_waitdeadline();
    EXPECT_EQ(plat::tick_count(), t + 80);
}

// ---- Low timer ----

std::atomic<int> g_log[64];
std::atomic<int> g_logged{0};

template <int N>
void low() {
    int i = g_logged.fetch_add(1);
    if (i < 64) g_log[i] = N;
}

// What one wake-up of the low timer runs.
std::vector<int> one_pass(size_t expected) {
    g_logged = 0;
    winsignaltimer();
    if (expected) {
        EXPECT_TRUE(eventually([&] { return (size_t)g_logged.load() >= expected; }));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<int> seen;
    for (int i = 0; i < g_logged.load() && i < 64; ++i) seen.push_back(g_log[i]);
    return seen;
}

TEST_F(Timer, LowTimerHoldsEightCallbacksInOrderAndCompactsOnRemoval) {
    using V = std::vector<int>;
    EXPECT_EQ(one_pass(0), V{}); // not started: nothing to wake
    winaddtimer(low<0>);
    winaddtimer(low<1>);
    winaddtimer(low<0>); // already there
    winaddtimer(low<2>);
    winaddtimer(low<3>);
    winaddtimer(low<4>);
    winaddtimer(low<5>);
    winaddtimer(low<6>);
    winaddtimer(low<7>);
    winaddtimer(low<8>); // no room
    EXPECT_EQ(one_pass(8), (V{0, 1, 2, 3, 4, 5, 6, 7}));

    winremovetimer(low<3>);
    winremovetimer(low<3>); // gone already
    EXPECT_EQ(one_pass(7), (V{0, 1, 2, 4, 5, 6, 7}));
    winaddtimer(low<8>);
    EXPECT_EQ(one_pass(8), (V{0, 1, 2, 4, 5, 6, 7, 8}));

    for (WINTIMERFUNC f : {low<0>, low<1>, low<2>, low<4>, low<5>, low<6>, low<7>}) winremovetimer(f);
    EXPECT_EQ(one_pass(1), V{8});
    winremovetimer(low<8>); // the last: the low timer stops
    EXPECT_EQ(one_pass(0), V{});
    winaddtimer(low<5>); // and starts again
    EXPECT_EQ(one_pass(1), V{5});
}

void removes_itself() {
    low<9>();
    winremovetimer(removes_itself);
}

TEST_F(Timer, ALowTimerCallbackMayRemoveTheLastCallbackItself) {
    winaddtimer(removes_itself);
    EXPECT_EQ(one_pass(1), std::vector<int>{9});
    EXPECT_EQ(one_pass(0), std::vector<int>{}); // stopped from its own thread
    winaddtimer(low<1>);
    EXPECT_EQ(one_pass(1), std::vector<int>{1});
}

// ---- Real clock ----

TEST_F(Timer, RealClockTicksAbout120ASecondAndNeverBack) {
    plat::clock_use_real();
    ASSERT_EQ(TIMER_init(120), 120);
    EXPECT_TRUE(messages().empty());
    const auto t0 = Clock::now();
    const uint32_t first = TIMER_getticks();
    uint32_t last = first;
    bool backwards = false;
    // Wake-ups merge when the machine is loaded, so the ticks may come slower:
    // wait for half a second's worth however long it takes; the chain never
    // runs fast.
    while (last - first < 60u && Clock::now() - t0 < std::chrono::seconds(20)) {
        uint32_t now = TIMER_getticks();
        if (plat::tick_diff(now, last) < 0) backwards = true;
        last = now;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const uint32_t count = TIMER_getticks() - first;
    EXPECT_FALSE(backwards);
    EXPECT_GE(count, 60u);
    EXPECT_LE(count, (uint32_t)(150 * seconds));
}

TEST(TimerDeathTest, ExitWithTheTimersRunningIsClean) {
    // A fresh process: a forked one would lack the clock's service thread.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            plat::clock_use_real();
            if (TIMER_init(120) != 120) std::_Exit(3);
            winaddtimer(low<0>);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

} // namespace
