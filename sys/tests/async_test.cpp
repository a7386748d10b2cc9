/*
 * Runs two asynchronous loaders, the ASYNCFILE_ calls and the asyncloadfile family, on real files
 * with the real clock. A test queues a request and then polls the timer tasks until the request
 * reports a result or calls back. Meanwhile a trace hook records the file operations, so the exact
 * chain of open, size, reads and close can be compared. The trace and the callback records are
 * globals that a test clears before use. Both loaders must be closed before the timer and the heap
 * go away, and the fixture's teardown keeps that order.
 */
#include "file_fixture.h"

#include "platform/clock/clock.h"
#include "platform/thread/thread.h"
#include "sys/asyncfile/asyncfile.h"
#include "sys/asyncfile/chain.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/nasync/nasync.h"
#include "sys/timer/timer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using filetest::aborts;
using Bytes = std::vector<uint8_t>;

// Whether asynctask holds a slot of the task table.
bool task_registered() {
    for (int i = 0; i < TIMER_MAXTASKS; ++i)
        if (TIMER_gettask(i)->function == asynctask) return true;
    return false;
}

// The operations the chains queue: type, and bytes asked of reads.
std::mutex g_tracemu;
// The lock allows the hook to add entries from another thread while a test is polling or
// comparing.
std::vector<std::pair<int, int>> g_trace;
void record(int type, int length) {
    std::lock_guard<std::mutex> g(g_tracemu);
    g_trace.emplace_back(type, length);
}
// Returns a copy, so a comparison works on a fixed list while running chains go on adding to the
// real one.
std::vector<std::pair<int, int>> trace() {
    std::lock_guard<std::mutex> g(g_tracemu);
    return g_trace;
}
void clear_trace() {
    std::lock_guard<std::mutex> g(g_tracemu);
    g_trace.clear();
}
// Adds 1 for each traced read. Tests wait for this to pass 0 to know that a load has got beyond
// its open and size steps.
int reads_traced() {
    int n = 0;
    for (auto& t : trace()) n += t.first == FILEOP_READ;
    return n;
}

// Polls the periodic tasks, as the game thread does, until done() holds;
// false after 20 s (a loaded machine can stall a thread, but never for that
// long).
bool poll_until(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
        // The tasks are polled before the condition is tested, so even a condition that already
        // holds gets one round of polling.
        TIMER_polltasks(0);
        if (done()) return true;
        plat::sleep_ms(1);
    }
    return false;
}

// The first status other than "running": the call that sees it collects a
// request without block and callback.
int wait_status(int handle) {
    int status = 0;
    poll_until([&] { return (status = asyncstatus(handle)) != 0; });
    return status;
}

class AsyncTest : public filetest::FileSysTest {
  protected:
    void SetUp() override {
        FileSysTest::SetUp();
        // Reserves 64 MB, and the free total of this heap is what the leak checks compare.
        filetest::pool_begin(64 << 20);
        // The real timer: tasks run as its ticks go by.
        plat::clock_use_real();
        // The timer is stopped and its task table emptied before it starts again at 120 ticks a
        // second, so no task of an earlier test can run in this one.
        TIMER_shutdown();
        TIMER_inittasks();
        ASSERT_EQ(TIMER_init(120), 120);
        ASYNC_settrace(record);
        clear_trace();
    }
    void TearDown() override {
        // Both loaders are shut down while the timer still runs and the heap still exists, because
        // stopping a request means letting its chain finish and give back its block. Either call
        // may come without a matching init.
        ASYNCFILE_restore();
        closeasync();
        EXPECT_FALSE(task_registered());
        ASYNC_settrace(nullptr);
        TIMER_shutdown();
        TIMER_inittasks();
        FileSysTest::TearDown();
        filetest::pool_end();
    }
    Bytes pattern(size_t n, int seed = 1) {
        Bytes b(n);
        // i * 13 alone repeats every 256 bytes, so a block read from the wrong offset could look
        // right. The i >> 9 term adds 1 for every 512 bytes: with seed 1, offset 0 holds 1 and
        // offset 8192 holds 17.
        for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + seed + (i >> 9));
        return b;
    }
};

// Builds the trace expected of one complete load: open, size, the given reads in order, close.
std::vector<std::pair<int, int>> whole_load(std::vector<int> reads) {
    std::vector<std::pair<int, int>> t{{FILEOP_OPEN, 0}, {FILEOP_SIZE, 0}};
    for (int r : reads) t.emplace_back(FILEOP_READ, r);
    t.emplace_back(FILEOP_CLOSE, 0);
    return t;
}

TEST_F(AsyncTest, AsyncFileLoadRunsItsChainAndReleases) {
    Bytes data = pattern(20000);
    put("big.bin", data);
    ASYNCFILE_init(4, 0);
    int h = ASYNCFILE_load("big.bin", 0);
    ASSERT_NE(h, 0);
    void* buffer = nullptr;
    int bytes = 0;
    // There is no polling before this call, so release itself has to wait until the load is
    // finished.
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    ASSERT_EQ(bytes, 20000);
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + bytes), data);
    EXPECT_STREQ(MEM_blockname(buffer), nullptr); // heap 0 keeps no names
    // After a successful release the allocated block belongs to the caller.
    MEM_free(buffer);
    // The file is read in pieces of 8192 with the rest last: 20000 - 2 * 8192 = 3616.
    EXPECT_EQ(trace(), whole_load({8192, 8192, 3616}));
    // Released: the handle is unknown to every call.
    EXPECT_EQ(ASYNCFILE_isdone(h), -1);
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), -1);
    // The refused release clears the pointer, which still named the block freed above.
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(ASYNCFILE_cancel(h), -1);

    // Into a buffer, with and without a limit; a read of an open file.
    Bytes buf(30000, 0);
    // The last argument limits the load to 10000 of the 20000 bytes. The 0 in the next load means
    // no limit, so that buffer must hold the whole file.
    h = ASYNCFILE_loadat("big.bin", buf.data(), 10000);
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    EXPECT_EQ(buffer, buf.data());
    EXPECT_EQ(bytes, 10000);
    h = ASYNCFILE_loadat("big.bin", buf.data(), 0);
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    EXPECT_EQ(bytes, 20000);
    int fh = 0;
    ASSERT_EQ(FILE_open("big.bin", FILE_OPEN_READONLY, 100, &fh), 1);
    clear_trace();
    // The file has only 20000 - 19000 = 1000 bytes left, so 1000 arrive although 5000 are asked.
    // The trace shows a single read and no open or close, because the handle stays with the
    // caller.
    h = ASYNCFILE_read(fh, 19000, buf.data(), 5000);
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    EXPECT_EQ(bytes, 1000);
    EXPECT_EQ(buf[999], data[19999]);
    EXPECT_EQ(trace(), (std::vector<std::pair<int, int>>{{FILEOP_READ, 5000}}));
    EXPECT_EQ(FILE_close(fh, 100), 1);

    // A missing file finishes with nothing.
    h = ASYNCFILE_load("missing.bin", 0);
    ASSERT_NE(h, 0);
    // A load that could not open its file still counts as finished: release answers 1, and only
    // the byte count of 0 tells the failure.
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    EXPECT_EQ(bytes, 0);
    EXPECT_TRUE(aborts().empty());
}

std::atomic<int> g_called{0};
std::atomic<int> g_calledhandle{0};
std::thread::id g_calledon;
void note_call(int handle) {
    g_calledon = std::this_thread::get_id();
    g_calledhandle.store(handle);
    // Counted last, so a thread that sees the new count also sees the handle and the plain thread
    // id stored before it.
    g_called.fetch_add(1);
}

TEST_F(AsyncTest, AsyncFileCallbacksAndStaleHandles) {
    put("a.bin", pattern(100000));
    // A pool of one record forces every later request to reuse the same slot, which is what brings
    // out stale handles.
    ASYNCFILE_init(1, 0);
    g_called = 0;
    int h = ASYNCFILE_load("a.bin", 0);
    ASSERT_NE(h, 0);
    ASYNCFILE_setcallback(h, note_call);
    ASSERT_TRUE(poll_until([] { return g_called.load() == 1; }));
    EXPECT_EQ(g_calledhandle.load(), h);
    // The callback does not release the request. It holds its record until release or cancel.
    EXPECT_EQ(ASYNCFILE_isdone(h), 1);
    // Installed on a finished request: called at once, on this thread.
    EXPECT_EQ(aborts().size(), 0u);
    // A request takes one callback. Installing a second is reported through the abort hook.
    ASYNCFILE_setcallback(h, note_call);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"ASYNCFILE_setcallback - callback already installed\n"}));
    void* buffer;
    int bytes;
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), 1);
    MEM_free(buffer);

    int h2 = ASYNCFILE_loadat("a.bin", nullptr, -1);
    ASSERT_NE(h2, 0);
    EXPECT_EQ(h2 & 0xFF, h & 0xFF); // the same record, a new serial
    EXPECT_NE(h2, h);
    // The pool is empty now.
    EXPECT_EQ(ASYNCFILE_load("a.bin", 0), 0);
    EXPECT_EQ(ASYNCFILE_cancel(h2), 1);
    // Cancelling does not free the record at once. The next load can only have it when the handle
    // has become unknown.
    ASSERT_TRUE(poll_until([&] { return ASYNCFILE_isdone(h2) == -1; }));
    g_called = 0;
    int h3 = ASYNCFILE_loadat("missing.bin", nullptr, 0);
    ASSERT_NE(h3, 0);
    ASSERT_TRUE(poll_until([&] { return ASYNCFILE_isdone(h3) == 1; }));
    // The request is already done, so the callback runs inside this call. The count is 1 without
    // any polling, and the thread is this one.
    ASYNCFILE_setcallback(h3, note_call);
    EXPECT_EQ(g_called.load(), 1);
    EXPECT_EQ(g_calledon, std::this_thread::get_id());
    // The old handle shares its low byte with the live h3, but its serial differs. Only
    // setcallback reports it, while the other calls just return -1.
    ASYNCFILE_setcallback(h, note_call);
    EXPECT_EQ(ASYNCFILE_isdone(h), -1);
    EXPECT_EQ(ASYNCFILE_isdone(h2), -1);
    EXPECT_EQ(ASYNCFILE_cancel(h), -1);
    EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), -1);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"ASYNCFILE_setcallback - callback already installed\n",
                                                  "ASYNCFILE_load - out of async request blocks\n",
                                                  "ASYNCFILE_setcallback - unknown request handle\n"}));
}

TEST_F(AsyncTest, AsyncFileCancelAfterAllocationFreesTheBuffer) {
    put("huge.bin", pattern(1 << 20));
    ASYNCFILE_init(4, 0);
    // Taken after the init, so that the pool's own memory is not part of the difference.
    int before = MEM_totalfree();
    for (int round = 0; round < 3; ++round) {
        clear_trace();
        int h = ASYNCFILE_load("huge.bin", 0);
        ASSERT_NE(h, 0);
        // The first read is queued once the block is there.
        ASSERT_TRUE(poll_until([] { return reads_traced() > 0; }));
        EXPECT_EQ(ASYNCFILE_cancel(h), 1);
        // The first cancel takes the handle away from the caller at once, so a second cancel and a
        // release both fail while the chain is still winding down.
        EXPECT_EQ(ASYNCFILE_cancel(h), -1);
        void* buffer;
        int bytes;
        EXPECT_EQ(ASYNCFILE_release(h, &buffer, &bytes), -1);
        // The heap may be compared only after this, because the block is given back when the chain
        // ends and not when cancel returns.
        ASSERT_TRUE(poll_until([&] { return ASYNCFILE_isdone(h) == -1; }));
        EXPECT_EQ(MEM_totalfree(), before);
    }
    // Restore cancels what still runs and waits for it.
    ASYNCFILE_load("huge.bin", 0);
    ASYNCFILE_load("huge.bin", 0);
    ASYNCFILE_restore();
    // A new init succeeds without a report, which shows that restore gave up the pool even with
    // two loads in progress.
    ASYNCFILE_init(2, 0);
    EXPECT_TRUE(aborts().empty());
    ASYNCFILE_init(2, 0);
    ASYNCFILE_restore();
    ASYNCFILE_init(300, 0);
    EXPECT_EQ(aborts(),
              (std::vector<std::string>{"ASYNCFILE_init - already initialized\n",
                                        "ASYNCFILE_init - too many async requests specified (max 256)\n"}));
}

std::vector<int> g_nasynccalls;
std::vector<void*> g_nasyncblocks;
std::vector<std::thread::id> g_nasyncthreads;
// Takes the block inside the callback, because the request is released as soon as the callback
// returns. The lists need no lock, since these callbacks run on the thread that polls.
void collect(int handle) {
    g_nasynccalls.push_back(handle);
    g_nasyncblocks.push_back(asyncbuffer(handle));
    g_nasyncthreads.push_back(std::this_thread::get_id());
}

TEST_F(AsyncTest, NasyncCallsBackOnThePollingThread) {
    Bytes data = pattern(20000, 3);
    put("big.bin", data);
    put("empty.bin", Bytes{});
    // Taken before the init, so the comparison at the end covers the pool as well as the blocks.
    int before = MEM_totalfree();
    initasync(4, 8192, 0);
    ASSERT_TRUE(task_registered());
    g_nasynccalls.clear();
    g_nasyncblocks.clear();
    g_nasyncthreads.clear();
    int h = asyncloadfile("big.bin", 0, collect);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(poll_until([] { return !g_nasynccalls.empty(); }));
    EXPECT_EQ(g_nasynccalls, std::vector<int>{h});
    EXPECT_EQ(g_nasyncthreads[0], std::this_thread::get_id());
    ASSERT_NE(g_nasyncblocks[0], nullptr);
    auto* b = static_cast<uint8_t*>(g_nasyncblocks[0]);
    EXPECT_EQ(Bytes(b, b + 20000), data);
    // asyncbuffer gave the block away in the callback, so the test has to free it.
    MEM_free(b);
    EXPECT_EQ(trace(), whole_load({8192, 8192, 3616}));
    EXPECT_EQ(asyncstatus(h), -2); // released after its callback

    // Without callback: status, then the block; an empty file reads nothing.
    h = asyncloadfilepoll("big.bin", 0);
    // The status is the number of bytes loaded. Seeing it does not release this request, since its
    // block has not been fetched yet.
    EXPECT_EQ(wait_status(h), 20000);
    b = static_cast<uint8_t*>(asyncbuffer(h));
    ASSERT_NE(b, nullptr);
    MEM_free(b);
    // Fetching the block released the request: a second fetch gives null, and the status changes
    // to -2 for an unknown handle.
    EXPECT_EQ(asyncbuffer(h), nullptr);
    EXPECT_EQ(asyncstatus(h), -2);
    h = asyncloadfilepoll("empty.bin", 0);
    EXPECT_EQ(wait_status(h), -1);
    MEM_free(asyncbuffer(h));
    h = asyncloadfilepoll("missing.bin", 0);
    EXPECT_EQ(wait_status(h), -1); // no block: collected by this call
    EXPECT_EQ(asyncbuffer(h), nullptr);
    EXPECT_EQ(asyncstatus(h), -2);

    // A pool of 4: four requests left running, the fifth refused, and
    // closing cancels them, frees their blocks and the pool.
    put("huge.bin", pattern(1 << 20));
    // Requests with and without a callback alternate, so closing is tried on both kinds. At 1 MB
    // each, in reads of 8192, they are meant to be still running then.
    for (int i = 0; i < 4; ++i) EXPECT_NE(asyncloadfile("huge.bin", 0, i % 2 ? collect : nullptr), 0);
    EXPECT_EQ(asyncloadfilepoll("huge.bin", 0), 0);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"asyncloadfile - out of async request blocks\n"}));
    closeasync();
    EXPECT_FALSE(task_registered());
    EXPECT_EQ(MEM_totalfree(), before);
    initasync(257, 8192, 0);
    EXPECT_EQ(aborts().back(), "initasync - too many async request blocks specified\n");
}

TEST_F(AsyncTest, NasyncCancelAndStaleHandles) {
    put("huge.bin", pattern(1 << 20));
    put("small.bin", pattern(300));
    int before = MEM_totalfree();
    initasync(1, 4096, 0);
    initasync(1, 4096, 0);
    EXPECT_EQ(aborts(), (std::vector<std::string>{"initasync - already initialized\n"}));
    // The pool is allocated now, so this is the level the heap must return to while the loader
    // stays open.
    int after_pool = MEM_totalfree();
    int h = asyncloadfilepoll("huge.bin", 0);
    ASSERT_TRUE(poll_until([] { return reads_traced() > 0; }));
    asynccancel(h);
    // To the caller the handle is gone right after the cancel, even if the chain is still at work
    // on the file.
    EXPECT_EQ(asyncstatus(h), -2);
    EXPECT_EQ(asyncbuffer(h), nullptr);
    asynccancel(h);
    // The chain closes the file and frees the request with its block.
    int h2 = 0;
    // With one record, a new load is refused until the cancelled chain has ended. Each refused try
    // reports an abort, so the list is cleared on every pass.
    ASSERT_TRUE(poll_until([&] {
        filetest::g_aborts.clear();
        h2 = asyncloadfilepoll("small.bin", 0);
        return h2 != 0;
    }));
    EXPECT_EQ(h2 & 0xFF, h & 0xFF);
    ASSERT_TRUE(poll_until([&] { return asyncstatus(h2) != 0; }));
    EXPECT_EQ(asyncstatus(h), -2);
    EXPECT_EQ(asyncbuffer(h), nullptr);
    // The old handle names the same record as h2, so without the serial check this would cancel
    // the wrong load.
    asynccancel(h); // stale: nothing
    EXPECT_EQ(asyncstatus(h2), 300);
    asynccancel(h2); // finished and uncollected: freed with its block
    EXPECT_EQ(asyncstatus(h2), -2);
    EXPECT_EQ(MEM_totalfree(), after_pool);
    closeasync();
    EXPECT_EQ(MEM_totalfree(), before);
}

TEST_F(AsyncTest, NasyncLoadIntoABufferKeepsToItsSize) {
    Bytes data = pattern(2500);
    put("f.bin", data);
    initasync(4, 1000, 0);
    Bytes buf(3000, 0xAA);
    // The buffer is 500 bytes longer than the file and filled with 0xAA, so a write past the
    // stated 2500 would show at index 2500.
    int h = asyncloadfileatpoll("f.bin", buf.data(), 2500);
    EXPECT_EQ(wait_status(h), 2500);
    // There is no block to fetch here, so the call that saw the final status has already released
    // the request.
    EXPECT_EQ(asyncstatus(h), -2);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 2500), data);
    EXPECT_EQ(buf[2500], 0xAA);
    EXPECT_EQ(trace(), whole_load({1000, 1000, 500}));

    // A file larger than the buffer is refused: nothing is written.
    Bytes small(100, 0xAA);
    h = asyncloadfileatpoll("f.bin", small.data(), 100);
    // 2500 bytes do not fit into 100, and the load fails as a whole instead of delivering the
    // first 100.
    EXPECT_EQ(wait_status(h), -1);
    EXPECT_EQ(small, Bytes(100, 0xAA));
    EXPECT_TRUE(aborts().empty());
}

TEST_F(AsyncTest, NasyncStreamSegmentsReadInOrder) {
    Bytes data = pattern(50000, 7);
    put("stream.bin", data);
    initasync(8, 8192, 0);
    Bytes b(100), b2(50);
    // No stream file: finished at once with nothing.
    int h = asyncloadsegmentpoll(0, b.data(), 100);
    ASSERT_NE(h, 0);
    EXPECT_EQ(asyncstatus(h), -1);
    asyncopenstream("stream.bin");
    h = asyncloadsegmentpoll(0, b.data(), 100);
    EXPECT_EQ(wait_status(h), 100);
    // Gives no offset: it goes on at 100, where the segment before it ended.
    h = asyncreadpoll(b2.data(), 50);
    EXPECT_EQ(wait_status(h), 50);
    EXPECT_EQ(b2, Bytes(data.begin() + 100, data.begin() + 150));

    // Queued back to back: each read starts where the one before ended.
    Bytes seg(20000), r1(10000), r2(30000);
    g_nasynccalls.clear();
    g_nasyncblocks.clear();
    g_nasyncthreads.clear();
    // The three requests are queued without waiting. The segment covers 5000 to 25000, the first
    // read goes on to 35000, and the second asks for 30000 bytes but gets the 15000 left before
    // the end at 50000.
    int hs = asyncloadsegment(5000, seg.data(), 20000, collect);
    int h1 = asyncread(r1.data(), 10000, collect);
    int h2 = asyncread(r2.data(), 30000, collect);
    ASSERT_TRUE(poll_until([] { return g_nasynccalls.size() == 3; }));
    EXPECT_EQ(g_nasynccalls, (std::vector<int>{hs, h1, h2}));
    EXPECT_EQ(seg, Bytes(data.begin() + 5000, data.begin() + 25000));
    EXPECT_EQ(r1, Bytes(data.begin() + 25000, data.begin() + 35000));
    EXPECT_EQ(Bytes(r2.begin(), r2.begin() + 15000), Bytes(data.begin() + 35000, data.end()));
    // The data went into the callers' buffers, so the requests have no block to hand over.
    EXPECT_EQ(g_nasyncblocks, (std::vector<void*>{nullptr, nullptr, nullptr}));
    asyncopenstream(nullptr);
    EXPECT_TRUE(aborts().empty());
}

} // namespace
