/*
 * Drives queued file operations on one device: start an operation, wait for it, then collect its
 * result, after which its id is unknown. Many tests hold the device with FILESYS_atomic at an
 * urgent priority (a smaller number is more urgent), so that operations pile up in a known state
 * and run once the section returns. Callbacks report through globals in this file, which a test
 * clears before it queues anything. Misuse shows up as abort messages, compared in the order they
 * were recorded.
 */
#include "file_fixture.h"

#include "platform/error/error.h"
#include "platform/clock/clock.h"
#include "sys/thread/thread.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using filetest::aborts;
using filetest::FileSysTest;

constexpr int kDisk = 3; // the device of every name on the one drive

// Waits for an operation and collects it.
int finish(uint32_t id) {
    // The order matters: FILESYS_completeop looks among the completed operations, so the wait
    // comes first. Collecting retires the id, so an id can be finished only once.
    EXPECT_NE(id, 0u);
    EXPECT_GE(FILE_waitop(id), 1);
    return FILESYS_completeop(id);
}

class FileDevice : public FileSysTest {};

TEST_F(FileDevice, OperationsOnADiskFile) {
    put("a.bin", 150);
    uint32_t id = FILE_initiateopen("a.bin", FILE_OPEN_READONLY, 100, nullptr);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(FILE_opdevice(id), kDisk);
    EXPECT_EQ(FILE_waitop(id), FILEOP_DONE);
    EXPECT_EQ(FILE_opstatus(id), FILEOP_DONE);
    int h = FILESYS_completeop(id);
    // A valid handle is negative; a failed open gives 0, as for missing.bin below.
    ASSERT_LT(h, 0);
    EXPECT_EQ(FILE_opstatus(id), FILEOP_NOSUCHOP); // collected once

    EXPECT_EQ(finish(FILE_initiatesize(h, 100, nullptr)), 150);
    std::vector<uint8_t> buf(100);
    // From offset 90 only 60 of the 150 bytes remain, so a request for 100 comes back short.
    EXPECT_EQ(finish(FILE_initiateread(h, 90, buf.data(), 100, 100, nullptr)), 60);
    // The fixture fills byte i with i * 7 + 1 cut to eight bits: 90 * 7 + 1 = 631, stored as 119.
    EXPECT_EQ(buf[0], uint8_t(90 * 7 + 1));
    EXPECT_EQ(finish(FILE_initiateclose(h, 100, nullptr)), 1);

    // A missing file fails with the error recorded.
    id = FILE_initiateopen("missing.bin", FILE_OPEN_READONLY, 100, nullptr);
    EXPECT_EQ(FILE_waitop(id), FILEOP_FAILED);
    EXPECT_EQ(FILE_operror(id), int(plat::ERR_FILE_NOT_FOUND));
    EXPECT_EQ(FILESYS_completeop(id), 0);

    // Write, truncate, exists and delete.
    id = FILE_initiateopen("new.bin", FILE_OPEN_CREATE | FILE_OPEN_TRUNCATE, 100, nullptr);
    h = finish(id);
    ASSERT_LT(h, 0);
    EXPECT_EQ(finish(FILE_initiatewrite(h, 0, buf.data(), 100, 100, nullptr)), 100);
    EXPECT_EQ(finish(FILE_initiatetruncate(h, 40, 100, nullptr)), 1);
    EXPECT_EQ(finish(FILE_initiateclose(h, 100, nullptr)), 1);
    EXPECT_EQ(disk_size("new.bin"), 40u);
    EXPECT_EQ(finish(FILE_initiateexists("new.bin", 100, nullptr)), 1);
    EXPECT_EQ(finish(FILE_initiatedelete("new.bin", 100, nullptr)), 1);
    EXPECT_EQ(finish(FILE_initiateexists("new.bin", 100, nullptr)), 0);
    EXPECT_EQ(finish(FILE_initiatedelete("new.bin", 100, nullptr)), 0);
    EXPECT_TRUE(aborts().empty());
}

// Log of the order in which callbacks ran. The mutex is there because a callback may run on
// another thread than the one that queued the operation. Tests read the log without it, but only
// after the operations have been collected.
struct Order {
    std::mutex mu;
    std::vector<int> ran;
};
Order g_order;

// The number in userdata names the operation. One that did not succeed is logged as -1, so it
// spoils the expected order instead of just being absent.
void record(uint32_t, int status, void* userdata) {
    std::lock_guard<std::mutex> g(g_order.mu);
    g_order.ran.push_back(status == FILEOP_DONE ? int(intptr_t(userdata)) : -1);
}

// Runs inside the atomic section. arg points to four values: slots 0 to 2 take the new ids, and
// slot 3 brings in the file handle, stored unsigned and cast back to int here.
intptr_t queue_three_reads(int, intptr_t arg) {
    auto* ids = reinterpret_cast<uint32_t*>(arg);
    // Static because the reads run after this function has returned and still write into these
    // buffers.
    static uint8_t buf[3][16];
    int h = int(ids[3]);
    const int priorities[3] = {100, 50, 100};
    for (int i = 0; i < 3; ++i) {
        ids[i] = FILE_initiateread(h, 0, buf[i], 16, priorities[i], reinterpret_cast<void*>(intptr_t(i + 1)));
        FILESYS_callbackop(ids[i], record);
    }
    // The device is held at 10: none of them may run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(FILE_opstatus(ids[i]), FILEOP_PENDING);
    return 1;
}

TEST_F(FileDevice, QueuedByPriorityThenByOrderMade) {
    put("p.bin", 64);
    int h = finish(FILE_initiateopen("p.bin", FILE_OPEN_READONLY, 100, nullptr));
    ASSERT_LT(h, 0);
    g_order.ran.clear();
    uint32_t ids[4] = {0, 0, 0, uint32_t(h)};
    ASSERT_EQ(FILESYS_atomic(queue_three_reads, kDisk, 10, reinterpret_cast<intptr_t>(ids)), 1);
    // Waited for from a thread other than the main one.
    std::thread waiter([&] {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(finish(ids[i]), 16);
    });
    waiter.join();
    // Read 2 has priority 50 and goes first though it was made second; reads 1 and 3 share 100 and
    // keep the order they were made in.
    EXPECT_EQ(g_order.ran, (std::vector<int>{2, 1, 3}));
    finish(FILE_initiateclose(h, 100, nullptr));
}

// Carries ids and results out of hold_at_100. The -1 defaults differ from the expected 0 and 90,
// so a nested call that never ran would show.
struct Nested {
    uint32_t urgent = 0, lazy = 0;
    intptr_t at120 = -1, at90 = -1;
};

// Returning its own priority lets the caller tell a section that ran from a refused one, which
// gives 0.
intptr_t give_priority(int priority, intptr_t) {
    return priority;
}

// Tries both sides of the held priority 100. The sync at 99 runs while the section is still open
// and the one at 150 has to wait; a nested section at 90 runs, while one at 120 is refused with an
// abort message.
intptr_t hold_at_100(int priority, intptr_t arg) {
    auto* n = reinterpret_cast<Nested*>(arg);
    EXPECT_EQ(priority, 100);
    n->lazy = FILE_initiatesync(kDisk, 150, nullptr);
    n->urgent = FILE_initiatesync(kDisk, 99, nullptr);
    // The more urgent operation passes the one queued before it, which waits.
    EXPECT_EQ(FILE_waitop(n->urgent), FILEOP_DONE);
    EXPECT_EQ(FILE_opstatus(n->lazy), FILEOP_PENDING);
    n->at120 = FILESYS_atomic(give_priority, kDisk, 120, 0);
    n->at90 = FILESYS_atomic(give_priority, kDisk, 90, 0);
    return 7;
}

TEST_F(FileDevice, AtomicSectionRules) {
    Nested n;
    EXPECT_EQ(FILESYS_atomic(hold_at_100, kDisk, 100, reinterpret_cast<intptr_t>(&n)), 7);
    EXPECT_EQ(n.at120, 0);
    EXPECT_EQ(n.at90, 90);
    // The sync at 150 could not run inside the section, so it is waited for here. The urgent one
    // was already waited for and only needs collecting.
    EXPECT_EQ(finish(n.lazy), 0);
    EXPECT_EQ(FILESYS_completeop(n.urgent), 0);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{"FILESYS_atomic - CALLED AT PRIORITY (120) LOWER THAN CURRENT "
                                        "DEVICE PRIORITY (100).\n"}));

    // Each illegal device number adds one message to the one from priority 120, which makes three.
    EXPECT_EQ(FILESYS_atomic(give_priority, 32, 100, 0), 0);
    EXPECT_EQ(FILESYS_atomic(give_priority, -1, 100, 0), 0);
    EXPECT_EQ(aborts().size(), 3u);
    EXPECT_EQ(aborts()[1], "FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (32).\n");
}

std::atomic<int> g_second_ran{0};

intptr_t second(int, intptr_t) {
    g_second_ran = 1;
    return 2;
}

// Starts the rival thread from inside the section and hands it out through arg. Joining it here
// would never return, because its own section waits for this one to end.
intptr_t first(int, intptr_t arg) {
    auto* t = reinterpret_cast<std::thread*>(arg);
    *t = std::thread([] { EXPECT_EQ(FILESYS_atomic(second, kDisk, 100, 0), 2); });
    // The other thread at the same priority waits for this one to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_second_ran.load(), 0);
    return 1;
}

TEST_F(FileDevice, AtomicSectionsOfTwoThreadsRunOneAfterTheOther) {
    std::thread t;
    g_second_ran = 0;
    EXPECT_EQ(FILESYS_atomic(first, kDisk, 100, reinterpret_cast<intptr_t>(&t)), 1);
    t.join();
    EXPECT_EQ(g_second_ran.load(), 1);
    EXPECT_TRUE(aborts().empty());
}

// Collects ids until a request returns 0, which is not stored. With the device held at 0, no sync
// at 100 can finish and make room meanwhile.
intptr_t fill_the_pool(int, intptr_t arg) {
    auto* ids = reinterpret_cast<std::vector<uint32_t>*>(arg);
    for (;;) {
        uint32_t id = FILE_initiatesync(kDisk, 100, nullptr);
        if (!id) break;
        ids->push_back(id);
        // Ends the loop even if the pool never runs out; the size check in the test then fails
        // instead of the test hanging.
        if (ids->size() > 200) break;
    }
    return 1;
}

TEST_F(FileDevice, The86thOperationFindsNoneLeft) {
    std::vector<uint32_t> ids;
    // Held, so that every operation stays outstanding.
    FILESYS_atomic(fill_the_pool, kDisk, 0, reinterpret_cast<intptr_t>(&ids));
    EXPECT_EQ(ids.size(), 85u);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n"}));
    for (uint32_t id : ids) EXPECT_EQ(FILE_waitop(id), FILEOP_DONE);
    for (uint32_t id : ids) FILESYS_completeop(id);
    EXPECT_EQ(finish(FILE_initiatesync(kDisk, 100, nullptr)), 0); // all back in the pool
}

// Atomic fields, since the callback may run on a different thread from the test that reads them.
// The stored thread id lets a test check where the callback ran.
struct Seen {
    std::atomic<int> calls{0};
    std::atomic<int> status{-1};
    std::atomic<uint32_t> thread{0};
};
Seen g_seen;

// The count goes up last, so whoever sees the new count also sees the status and thread that
// belong to it.
void seen(uint32_t, int status, void*) {
    g_seen.status = status;
    g_seen.thread = plat::thread_current_id();
    g_seen.calls++;
}

TEST_F(FileDevice, CallbackOnAFinishedOperationRunsAtOnce) {
    g_seen.calls = 0;
    uint32_t id = FILE_initiatesync(kDisk, 100, nullptr);
    ASSERT_EQ(FILE_waitop(id), FILEOP_DONE);
    // The wait has already seen the operation end, so the callback runs inside this call and the
    // checks below need no further wait.
    FILESYS_callbackop(id, seen);
    EXPECT_EQ(g_seen.calls.load(), 1);
    EXPECT_EQ(g_seen.status.load(), FILEOP_DONE);
    EXPECT_EQ(g_seen.thread.load(), plat::thread_current_id());
    FILESYS_completeop(id);

    // The id was collected just above, so these three calls leave one message each. The NULL
    // callback is reported as such although the id is unknown too.
    FILESYS_callbackop(id, seen);
    FILESYS_callbackop(id, nullptr);
    FILESYS_completeop(id);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{"FILESYS_callbackop - UNKNOWN FILEOP.\n",
                                        "FILESYS_callbackop - can not specify a NULL callback.\n",
                                        "FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n"}));
}

// The section holds the device at 0, so the open is still queued when the cancel arrives. The
// callback is attached first, so that the cancel has one to run.
intptr_t open_then_cancel(int, intptr_t arg) {
    auto* id = reinterpret_cast<uint32_t*>(arg);
    *id = FILE_initiateopen("c.bin", FILE_OPEN_READONLY, 100, nullptr);
    FILESYS_callbackop(*id, seen);
    FILE_cancelop(*id);
    // Completed at once, on this thread, without running.
    EXPECT_EQ(g_seen.calls.load(), 1);
    EXPECT_EQ(g_seen.status.load(), FILEOP_CANCELLED);
    EXPECT_EQ(g_seen.thread.load(), plat::thread_current_id());
    return 1;
}

TEST_F(FileDevice, CancellingAQueuedOpen) {
    put("c.bin", 10);
    g_seen.calls = 0;
    uint32_t id = 0;
    FILESYS_atomic(open_then_cancel, kDisk, 0, reinterpret_cast<intptr_t>(&id));
    // A cancelled operation keeps its id and status until it is collected. Collecting it gives 0,
    // so there is no handle to close.
    EXPECT_EQ(FILE_waitop(id), FILEOP_CANCELLED);
    EXPECT_EQ(FILE_opstatus(id), FILEOP_CANCELLED);
    EXPECT_EQ(FILESYS_completeop(id), 0);
    EXPECT_EQ(g_seen.calls.load(), 1);
    FILE_cancelop(id); // gone: nothing happens
}

// Both syncs start at 100 and would run as made. Moving the second to 20 while the device is held
// puts it ahead, so the log reads 2, 1. The callbacks are attached inside the section too, before
// either sync can run.
intptr_t reorder(int, intptr_t arg) {
    auto* ids = reinterpret_cast<uint32_t*>(arg);
    ids[0] = FILE_initiatesync(kDisk, 100, reinterpret_cast<void*>(intptr_t(1)));
    ids[1] = FILE_initiatesync(kDisk, 100, reinterpret_cast<void*>(intptr_t(2)));
    FILESYS_callbackop(ids[0], record);
    FILESYS_callbackop(ids[1], record);
    FILESYS_setoppriority(ids[1], 20);
    return 1;
}

TEST_F(FileDevice, ChangingThePriorityOfAQueuedOperation) {
    g_order.ran.clear();
    uint32_t ids[2];
    FILESYS_atomic(reorder, kDisk, 0, reinterpret_cast<intptr_t>(ids));
    finish(ids[0]);
    finish(ids[1]);
    EXPECT_EQ(g_order.ran, (std::vector<int>{2, 1}));
}

// Atomic because the holder thread reads it while the task counts on another thread.
std::atomic<int> g_polls{0};

int count_poll(int, int) {
    g_polls++;
    return 0;
}

intptr_t hold_until_polled(int, intptr_t) {
    // Held until the main thread's wait has run the task a few times (at most 10 s).
    for (int i = 0; i < 10000 && g_polls.load() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

// With no hook installed, a wait on the main thread runs the due periodic
// tasks itself.
TEST_F(FileDevice, WaitOnTheMainThreadPollsThePeriodicTasks) {
    g_polls = 0;
    plat::clock_use_real();
    // The timer is shut down and its tasks set up anew before it starts at 120, and the same two
    // calls at the end leave no task behind for later tests.
    TIMER_shutdown();
    TIMER_inittasks();
    ASSERT_EQ(TIMER_init(120), 120);
    ASSERT_GE(TIMER_addtask(count_poll, 1, 0), 0);
    std::atomic<int> holding{0};
    // A section blocks its caller until it ends, so the hold needs a thread of its own while this
    // one waits on the operation.
    std::thread holder([&] {
        FILESYS_atomic(
            [](int p, intptr_t a) {
                // Raised from inside the section, so the sync below is queued only once the device
                // is really held.
                reinterpret_cast<std::atomic<int>*>(a)->store(1);
                return hold_until_polled(p, a);
            },
            kDisk, 0, reinterpret_cast<intptr_t>(&holding));
    });
    while (!holding.load()) std::this_thread::yield();
    uint32_t id = FILE_initiatesync(kDisk, 100, nullptr);
    // The holder lets go after three polls, and this wait is what makes them. If it did not run
    // the tasks, the holder would sit out its limit of about 10 s and the count below would fall
    // short.
    EXPECT_EQ(FILE_waitop(id), FILEOP_DONE);
    holder.join();
    EXPECT_GE(g_polls.load(), 3);
    FILESYS_completeop(id);
    TIMER_shutdown();
    TIMER_inittasks();
}

// The end count moves once an operation of the device has ended (its
// callback run), and a wait for it ends then, not at its time bound.
TEST_F(FileDevice, WaitForAnEndReturnsWhenAnOperationOfTheDeviceEnds) {
    // holding tells the test that the device is held; release tells the holder to let go.
    std::atomic<int> holding{0}, release{0};
    std::thread holder([&] {
        // A section takes a single intptr_t, so both pointers travel in one struct. It can live on
        // this stack because FILESYS_atomic returns only after the callback has ended.
        struct Flags {
            std::atomic<int>*holding, *release;
        } f{&holding, &release};
        FILESYS_atomic(
            [](int, intptr_t a) -> intptr_t {
                auto* f = reinterpret_cast<Flags*>(a);
                f->holding->store(1);
                for (int i = 0; i < 10000 && !f->release->load(); ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return 1;
            },
            kDisk, 0, reinterpret_cast<intptr_t>(&f));
    });
    while (!holding.load()) std::this_thread::yield();
    const uint32_t id = FILE_initiatesync(kDisk, 100, nullptr);
    ASSERT_NE(id, 0u);
    // Read while the device is held and the sync cannot end, so any later change of the count
    // comes after this point.
    const uint32_t seen = FILE_endcount(id);
    // Held: nothing ends, and a short wait runs out with the count unmoved.
    FILE_waitend(id, seen, 20);
    EXPECT_EQ(FILE_endcount(id), seen);
    EXPECT_EQ(FILE_opstatus(id), FILEOP_PENDING);

    std::atomic<int64_t> waited_ms{-1};
    std::thread waiter([&] {
        auto t0 = std::chrono::steady_clock::now();
        FILE_waitend(id, seen, 120000);
        waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    });
    // The waiter may not have begun its wait yet. That does no harm: it compares with the count
    // taken earlier and returns at once if that has moved.
    release = 1;
    waiter.join();
    holder.join();
    EXPECT_NE(FILE_endcount(id), seen);
    EXPECT_EQ(FILE_opstatus(id), FILEOP_DONE);
    EXPECT_LT(waited_ms.load(), 60000); // woken by the end, far inside the bound
    // A count that has moved already, and an id of no running device, do not wait.
    auto t0 = std::chrono::steady_clock::now();
    FILE_waitend(id, seen, 120000);
    FILE_waitend(0, 0, 120000);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
    FILESYS_completeop(id);
}

TEST_F(FileDevice, WaitOnUnknownOperations) {
    EXPECT_EQ(FILE_waitop(0), FILEOP_NOTRUNNING);
    // The low five bits of an id name the device and the rest the operation: 5 * 32 + 30 = 190 is
    // operation 5 on device 30.
    EXPECT_EQ(FILE_waitop(uint32_t(30) | 5u << 5), FILEOP_NOTRUNNING); // device 30 never started
    // Here the device is running, so the answer concerns the operation and not the device.
    EXPECT_EQ(FILE_opstatus(uint32_t(kDisk) | 0xFFFFFFu << 5), FILEOP_NOSUCHOP);
}

TEST_F(FileDevice, ShutdownStopsTheDevicesAndInitStartsAgain) {
    finish(FILE_initiatesync(kDisk, 100, nullptr));
    FILESYS_shutdown();
    EXPECT_EQ(FILESYS_isinitialized(), 0);
    // While the system is down, both calls return 0 and record one message each, in this order.
    EXPECT_EQ(FILE_initiatesync(kDisk, 100, nullptr), 0u);
    EXPECT_EQ(FILESYS_atomic(give_priority, kDisk, 100, 0), 0);
    ASSERT_EQ(FILESYS_init(0, 0, 0), 1);
    // Works without a new message, so the count below stays at two.
    EXPECT_EQ(finish(FILE_initiatesync(kDisk, 100, nullptr)), 0);
    auto msgs = aborts();
    ASSERT_EQ(msgs.size(), 2u);
    EXPECT_EQ(msgs[0], "FILE_allocateop - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
    EXPECT_EQ(msgs[1], "FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
}

} // namespace
