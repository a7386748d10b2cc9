/*
 * Checks the event calls through plain handles: what one set leaves behind, when a reset is
 * needed, how long a timed wait lasts and which handle a wait on many returns. Polling does not
 * block, so it serves as the probe after a step, and on an auto-reset event it also takes the
 * signal. Where a second thread sets an event, it is joined before that event is closed.
 */
#include "sys/thread/thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long elapsed_ms(Clock::time_point t0) {
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(Event, AutoResetReleasesOnceAndSignalsMerge) {
    plat::Handle ev = EVENT_create();
    EXPECT_EQ(EVENT_poll(ev), 0);
    EVENT_set(ev);
    EVENT_signal(ev);
    EXPECT_EQ(EVENT_poll(ev), 1);
    // The set and the signal merged into one wake, and the poll above took it.
    EXPECT_EQ(EVENT_poll(ev), 0);
    EVENT_pulse(ev); // nobody waits: nothing stays set
    EXPECT_EQ(EVENT_poll(ev), 0);
    EVENT_close(ev);
}

TEST(Event, ManualResetStaysSetUntilReset) {
    plat::Handle ev = EVENT_createmanual();
    EVENT_set(ev);
    EXPECT_EQ(EVENT_poll(ev), 1);
    EXPECT_EQ(EVENT_waitone(ev), 1);
    EXPECT_EQ(EVENT_waitticks(ev, 1), 1);
    EVENT_reset(ev);
    EXPECT_EQ(EVENT_poll(ev), 0);
    EVENT_close(ev);
}

TEST(Event, WaitTicksTimesOutNoEarlierThanItsTicks) {
    plat::Handle ev = EVENT_create();
    auto t0 = Clock::now();
    EXPECT_EQ(EVENT_waitticks(ev, 3), 0); // 30 ms while the timer is stopped
    // elapsed_ms drops fractions, so 29 leaves room for rounding.
    EXPECT_GE(elapsed_ms(t0), 29);
    EXPECT_EQ(EVENT_waitticks(ev, 0), 0);
    EXPECT_EQ(EVENT_waitticks(ev, -5), 0);
    EVENT_close(ev);
}

TEST(Event, WaitTicksWakesWhenAnotherThreadSignals) {
    plat::Handle ev = EVENT_create();
    std::thread t([ev] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EVENT_set(ev);
    });
    EXPECT_EQ(EVENT_waitticks(ev, 3000), 1); // a 30 s bound that only a hang reaches
    t.join();
    EVENT_close(ev);
}

TEST(Event, WaitManyReturnsTheSignalledHandle) {
    plat::Handle evs[3] = {EVENT_create(), EVENT_createmanual(), EVENT_create()};
    EXPECT_EQ(EVENT_waitmany(3, evs, 10), nullptr);
    EVENT_set(evs[2]);
    EXPECT_EQ(EVENT_waitmany(3, evs, 10), evs[2]);
    // The wait above used up auto-reset evs[2], so evs[1] is now the only one set.
    EVENT_set(evs[1]);
    EXPECT_EQ(EVENT_waitmanyforever(3, evs), evs[1]);
    EXPECT_EQ(EVENT_waitmanyforever(3, evs), evs[1]); // manual: still set
    EXPECT_EQ(EVENT_waitmany(0, evs, 10), nullptr);

    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EVENT_set(evs[0]);
    });
    // Left set, evs[1] would end the wait before the thread signals evs[0].
    EVENT_reset(evs[1]);
    EXPECT_EQ(EVENT_waitmanyforever(3, evs), evs[0]);
    t.join();
    for (auto e : evs) EVENT_close(e);
}

TEST(Event, SignalCloseWakesHoldersOfAnotherHandle) {
    plat::Handle ev = EVENT_create();
    plat::Handle held = plat::handle_duplicate(ev);
    EVENT_signalclose(ev);
    // The duplicate refers to the same event, so it sees the signal made through ev.
    EXPECT_EQ(EVENT_poll(held), 1);
    EVENT_close(held);
}

} // namespace
