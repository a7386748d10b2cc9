#include "sys/thread/thread.h"

#include "platform/env/env.h"
#include "platform/error/error.h"
#include "platform/memory/memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// A library thread that reports what it sees and then waits for a go.
struct Probe {
    THREADREC rec{};
    plat::Handle go = EVENT_createmanual();
    std::atomic<int> ran{0};
    std::atomic<int> main_is_current{-1};
    std::atomic<int> self_is_current{-1};
    std::atomic<int> caller_is_current{-1};
    std::atomic<int> found_in_table{-1};
    std::atomic<int> after_exit{0};
    bool exit_early = false;
    // Let a thread still waiting finish before its event goes away.
    ~Probe() {
        EVENT_set(go);
        if (rec.handle) THREAD_wait(&rec, 0);
        EVENT_close(go);
    }
};

void probe_main(intptr_t data) {
    auto* p = reinterpret_cast<Probe*>(data);
    p->main_is_current = THREAD_iscurrent(nullptr);
    p->self_is_current = THREAD_iscurrent(&p->rec);
    p->caller_is_current = THREAD_iscurrent(THREAD_CALLER);
    p->found_in_table = THREAD_lookup(&p->rec) != nullptr && p->rec.threadid == plat::thread_current_id();
    p->ran = 1;
    EVENT_wait(p->go);
    if (p->exit_early) THREAD_exit();
    p->after_exit = 1;
}

plat::Handle start_probe(Probe& p, int priority = 0) {
    return THREAD_startwithdata(probe_main, (intptr_t)&p, 0, priority, 0, &p.rec);
}

TEST(Thread, StartFillsTheRecordBeforeTheThreadRunsAndEndedThreadsDisappear) {
    THREAD_init(0);
    Probe p;
    plat::Handle h = start_probe(p, 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(p.rec.handle, h);
    EXPECT_EQ(THREAD_gethandle(&p.rec), h);
    EXPECT_EQ(THREAD_getid(&p.rec), plat::thread_id_of(h));
    EXPECT_EQ(p.rec.priority, 1);
    EXPECT_EQ(p.rec.reserved, 0);
    EXPECT_GT(p.rec.serial, 0);
    // The starter returns only after the thread has taken its arguments.
    EXPECT_EQ(THREAD_hasended(&p.rec), 0);
    EXPECT_EQ(THREAD_wait(&p.rec, 2), 0); // still waiting for its go

    EVENT_set(p.go);
    EXPECT_EQ(THREAD_wait(&p.rec, 0), 1);
    EXPECT_EQ(THREAD_hasended(&p.rec), 1);
    EXPECT_EQ(THREAD_lookup(&p.rec), nullptr);
    EXPECT_EQ(THREAD_wait(&p.rec, 0), 1);
    EXPECT_EQ(THREAD_wait(&p.rec, 5), 1);
    EXPECT_EQ(p.found_in_table.load(), 1);
    EXPECT_EQ(p.after_exit.load(), 1);
}

TEST(Thread, MainThreadIsTheOneThatInitialised) {
    THREAD_init(0);
    EXPECT_EQ(THREAD_iscurrent(nullptr), 1);
    EXPECT_EQ(THREAD_iscurrent(THREAD_CALLER), 1);
    Probe p;
    ASSERT_NE(start_probe(p), nullptr);
    EXPECT_EQ(THREAD_iscurrent(&p.rec), 0);
    EVENT_set(p.go);
    EXPECT_EQ(THREAD_wait(&p.rec, 0), 1);
    EXPECT_EQ(p.main_is_current.load(), 0);
    EXPECT_EQ(p.self_is_current.load(), 1);
    EXPECT_EQ(p.caller_is_current.load(), 1);
}

TEST(Thread, DataFormPassesTheWordAndPlainFormRuns) {
    static std::atomic<intptr_t> got{0};
    got = 0;
    THREADREC rec{};
    ASSERT_NE(THREAD_startwithdata([](intptr_t d) { got = d; }, 0x12345678, 64 * 1024, 0, 0, &rec), nullptr);
    EXPECT_EQ(THREAD_wait(&rec, 0), 1);
    EXPECT_EQ(got.load(), 0x12345678);
    EXPECT_EQ(rec.stacksize, 64 * 1024);

    got = 0;
    ASSERT_NE(THREAD_start([] { got = 7; }, 0, 0, 0, &rec), nullptr);
    EXPECT_EQ(THREAD_wait(&rec, 0), 1);
    EXPECT_EQ(got.load(), 7);
}

TEST(Thread, ConcurrentStartersShareTheTable) {
    THREAD_init(0);
    static std::atomic<int> ran{0};
    ran = 0;
    constexpr int starters = 4, each = 25;
    std::vector<std::thread> ts;
    for (int s = 0; s < starters; ++s)
        ts.emplace_back([] {
            THREADREC recs[each] = {};
            for (auto& r : recs) EXPECT_NE(THREAD_start([] { ++ran; }, 0, 0, 0, &r), nullptr);
            for (auto& r : recs) EXPECT_EQ(THREAD_wait(&r, 0), 1);
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(ran.load(), starters * each);
    // Every slot is free again: the whole table can be taken.
    std::vector<THREADREC> recs(400);
    int n = 0;
    while (n < (int)recs.size() && THREAD_register(&recs[n], nullptr, 1)) ++n;
    EXPECT_GE(n, 341);
    for (int i = 0; i < n; ++i) THREAD_forget(&recs[i]);
}

TEST(Thread, StaleSerialIsRefusedAfterTheSlotIsReused) {
    THREAD_init(0);
    THREADREC a{}, b{};
    ASSERT_EQ(THREAD_register(&a, nullptr, 1001), 1);
    EXPECT_NE(THREAD_lookup(&a), nullptr);
    THREAD_forget(&a);
    EXPECT_EQ(THREAD_hasended(&a), 1);
    ASSERT_EQ(THREAD_register(&b, nullptr, 1002), 1);
    EXPECT_EQ(b.index, a.index);
    EXPECT_GT(b.serial, a.serial);
    EXPECT_EQ(THREAD_lookup(&a), nullptr);
    ASSERT_NE(THREAD_lookup(&b), nullptr);
    EXPECT_EQ(THREAD_lookup(&b)->threadid, 1002u);
    THREAD_forget(&a); // the old record cannot forget the new occupant
    EXPECT_NE(THREAD_lookup(&b), nullptr);
    THREAD_forgetid(1002);
    EXPECT_EQ(THREAD_lookup(&b), nullptr);
}

TEST(Thread, FullTableRefusesRegistrationButThreadsStillRun) {
    THREAD_init(0);
    size_t ps = plat::page_size();
    int expected = int((1200 + ps - 1) / ps * ps / 12); // 341 with 4 KB pages
    std::vector<THREADREC> recs(expected + 1);
    int n = 0;
    while (n < (int)recs.size() && THREAD_register(&recs[n], nullptr, 5000 + n)) ++n;
    ASSERT_EQ(n, expected);
    THREADREC spare{nullptr, 7, 7, 7, 7, 7, 7};
    THREADREC copy = spare;
    EXPECT_EQ(THREAD_register(&spare, nullptr, 9999), 0);
    EXPECT_EQ(std::memcmp(&spare, &copy, sizeof spare), 0);

    // A reused record that still names entry 0: the unrecorded thread must
    // not forget that entry when it ends.
    static std::atomic<int> ran{0};
    ran = 0;
    THREADREC reused = recs[0];
    plat::Handle h = THREAD_start([] { ran = 1; }, 0, 0, 0, &reused);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reused.index, -1);
    EXPECT_EQ(THREAD_hasended(&reused), 1);
    ASSERT_EQ(plat::wait_one(h, plat::WAIT_INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_NE(THREAD_lookup(&recs[0]), nullptr);
    plat::close_handle(h);

    for (int i = 0; i < n; ++i) THREAD_forget(&recs[i]);
    EXPECT_EQ(THREAD_register(&spare, nullptr, 9999), 1);
    THREAD_forget(&spare);
}

TEST(Thread, PrioritiesOutsideTheScaleBecomeNormal) {
    Probe p;
    ASSERT_NE(start_probe(p, 2), nullptr);
    EXPECT_EQ(THREAD_getpriority(&p.rec), 2);
    THREAD_setpriority(&p.rec, 7);
    EXPECT_EQ(THREAD_getpriority(&p.rec), 0);
    THREAD_setpriority(&p.rec, -3);
    EXPECT_EQ(THREAD_getpriority(&p.rec), -3);
    THREAD_setpriority(&p.rec, -4);
    EXPECT_EQ(THREAD_getpriority(&p.rec), 0);
    EVENT_set(p.go);
    EXPECT_EQ(THREAD_wait(&p.rec, 0), 1);
    EXPECT_EQ(THREAD_getpriority(&p.rec), 0); // gone: nothing to ask

    THREAD_setpriority(THREAD_CALLER, 1);
    EXPECT_EQ(THREAD_getpriority(nullptr), 1);
    THREAD_setpriority(nullptr, 7);
    EXPECT_EQ(THREAD_getpriority(THREAD_CALLER), 0);
}

TEST(Thread, KillRefusesAndLeavesTheTableAlone) {
    Probe p;
    ASSERT_NE(start_probe(p), nullptr);
    plat::set_last_error(0);
    EXPECT_EQ(THREAD_kill(&p.rec), 0);
    EXPECT_EQ(plat::get_last_error(), (uint32_t)plat::ERR_NOT_SUPPORTED);
    EXPECT_EQ(THREAD_kill(THREAD_CALLER), 0);
    EXPECT_NE(THREAD_lookup(&p.rec), nullptr);
    EXPECT_EQ(THREAD_hasended(&p.rec), 0);
    EVENT_set(p.go);
    EXPECT_EQ(THREAD_wait(&p.rec, 0), 1);
    EXPECT_EQ(p.after_exit.load(), 1); // it ran to its end
}

TEST(Thread, ExitEndsTheCallingThreadAndForgetsIt) {
    Probe p;
    p.exit_early = true;
    plat::Handle h = start_probe(p);
    ASSERT_NE(h, nullptr);
    plat::Handle held = plat::handle_duplicate(h); // the table's handle goes with the entry
    EVENT_set(p.go);
    EXPECT_EQ(THREAD_wait(&p.rec, 0), 1);
    EXPECT_EQ(plat::wait_one(held, plat::WAIT_INFINITE), plat::WAIT_OBJECT_0);
    EXPECT_EQ(p.ran.load(), 1);
    EXPECT_EQ(p.after_exit.load(), 0);
    EXPECT_EQ(THREAD_hasended(&p.rec), 1);
    plat::close_handle(held);
}

TEST(Thread, GlobalLockHoldsThreadStartsBack) {
    THREAD_init(0);
    THREAD_enablelock();
    THREAD_hook(1); // as the render host does around a mode switch
    std::atomic<int> started{0};
    std::thread starter([&] {
        THREADREC rec{};
        THREAD_start([] {}, 0, 0, 0, &rec);
        started = 1;
        THREAD_wait(&rec, 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(started.load(), 0);
    THREAD_hook(0);
    starter.join();
    EXPECT_EQ(started.load(), 1);
    THREAD_disablelock();

    // With the lock off the hook does nothing, and it can be switched on again.
    THREAD_hook(1);
    THREAD_hook(0);
    THREAD_enablelock();
    THREADREC rec{};
    ASSERT_NE(THREAD_start([] {}, 0, 0, 0, &rec), nullptr); // nested enter on one thread
    EXPECT_EQ(THREAD_wait(&rec, 0), 1);
    THREAD_disablelock();
}

// The at-exit switch-off may come while another thread holds the lock through
// the hook (a mode switch under way): that thread's leave must still let go.
TEST(Thread, GlobalLockSwitchedOffWhileHeldWaitsForTheHolder) {
    THREAD_init(0);
    THREAD_enablelock();
    THREAD_hook(1);
    std::atomic<int> off{0};
    std::thread disabler([&] {
        THREAD_disablelock();
        off = 1;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(off.load(), 0); // waits for the holder
    THREAD_hook(0);
    for (int i = 0; i < 1000 && !off.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(off.load(), 1);
    if (!off.load()) THREAD_lockhook(0); // let the disabler go so that the test can end
    disabler.join();
    THREAD_hook(1); // off: nothing to enter or leave
    THREAD_hook(0);

    // Switched off from inside the lock and on again before the leave: that
    // leave belongs to the old lock and must not touch the new one.
    THREAD_enablelock();
    THREAD_hook(1);
    THREAD_disablelock();
    THREAD_enablelock();
    THREAD_hook(0);
    std::thread other([] {
        THREAD_hook(1); // free for another thread
        THREAD_hook(0);
    });
    other.join();
    THREAD_disablelock();
}

TEST(Thread, ExitAllClearsTheTableAndTheNextCallMakesItAgain) {
    THREADREC a{};
    ASSERT_EQ(THREAD_register(&a, EVENT_create(), 42), 1);
    THREAD_exitall();
    EXPECT_EQ(THREAD_hasended(&a), 1);
    EXPECT_EQ(THREAD_iscurrent(nullptr), 1);
    THREADREC b{};
    EXPECT_EQ(THREAD_register(&b, nullptr, 43), 1);
    THREAD_forget(&b);
}

TEST(Thread, SleepTicksLastsAtLeastTheTicks) {
    // With the timer stopped a tick is 1/100 s.
    auto t0 = std::chrono::steady_clock::now();
    THREAD_sleepticks(5);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_GE(ms.count(), 49);
    THREAD_sleepticks(-3); // returns at once
    THREAD_sleep(0);
}

TEST(Thread, PutenvFormatsSetsRemovesAndTruncates) {
    EXPECT_EQ(SYS_putenv("HOCKEY_PUTENV", "abc"), 0);
    EXPECT_STREQ(plat::getenv("HOCKEY_PUTENV"), "abc");
    EXPECT_EQ(SYS_putenv("HOCKEY_PUTENV", ""), 0);
    EXPECT_EQ(plat::getenv("HOCKEY_PUTENV"), nullptr);
    std::string longval(600, 'v');
    EXPECT_EQ(SYS_putenv("HOCKEY_PUTENV", longval.c_str()), 0);
    ASSERT_NE(plat::getenv("HOCKEY_PUTENV"), nullptr);
    EXPECT_EQ(std::strlen(plat::getenv("HOCKEY_PUTENV")), 511u - std::strlen("HOCKEY_PUTENV="));
    SYS_putenv("HOCKEY_PUTENV", nullptr);
    EXPECT_EQ(plat::getenv("HOCKEY_PUTENV"), nullptr);
    EXPECT_EQ(SYS_putenv(nullptr, "x"), -1);
    EXPECT_EQ(SYS_putenv("", "x"), -1);
}

TEST(Thread, LastErrorAndSections) {
    SYS_setlasterror(plat::ERR_FILE_NOT_FOUND);
    EXPECT_EQ(plat::get_last_error(), (uint32_t)plat::ERR_FILE_NOT_FOUND);

    plat::CriticalSection cs;
    LOCK_initsection(&cs);
    LOCK_entersection(&cs);
    LOCK_entersection(&cs); // recursive on one thread
    std::atomic<int> got{-1};
    std::thread([&] { got = plat::cs_tryenter(&cs); }).join();
    EXPECT_EQ(got.load(), 0);
    LOCK_leavesection(&cs);
    LOCK_leavesection(&cs);
    std::thread([&] {
        got = plat::cs_tryenter(&cs);
        if (got) plat::cs_leave(&cs);
    }).join();
    EXPECT_EQ(got.load(), 1);
    LOCK_deletesection(&cs);
}

} // namespace
