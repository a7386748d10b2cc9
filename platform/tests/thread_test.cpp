/*
 * Exercises the plat layer's environment strings, threads, events, critical sections, error codes,
 * program folder and page allocation through GoogleTest. Most thread and event cases follow one
 * pattern: create a handle, cause a state change, then use wait_one or wait_any to see whether the
 * handle is signalled, with a zero timeout serving as a plain query. Handles are counted
 * references, so a case closes what it creates or duplicates, and a thread's record can outlive
 * the thread while someone holds one. Failures are read back through get_last_error straight after
 * the failing call.
 */
#include "platform/env/env.h"
#include "platform/error/error.h"
#include "platform/memory/memory.h"
#include "platform/process/process.h"
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include <thread>

using namespace plat;

TEST(PlatformEnv, EmptyValueRemovesName) {
    ASSERT_EQ(plat::putenv("HOCKEY_ENV_TEST=abc"), 0);
    ASSERT_STREQ(plat::getenv("HOCKEY_ENV_TEST"), "abc");
    // An empty value deletes the name, so the lookup afterwards gives nullptr and not an empty
    // string.
    ASSERT_EQ(plat::putenv("HOCKEY_ENV_TEST="), 0);
    EXPECT_EQ(plat::getenv("HOCKEY_ENV_TEST"), nullptr);
    // An entry needs both a name and an equals sign; lacking either, it is refused with -1.
    EXPECT_EQ(plat::putenv("=x"), -1);
    EXPECT_EQ(plat::putenv("novalue"), -1);
}

TEST(PlatformThread, SuspendedThreadRunsAfterResumeAndSignalsItsHandle) {
    // Static so that the lambda needs no capture and can convert to a plain function pointer. The
    // explicit reset keeps a repeated run in the same process from starting at 1.
    static std::atomic<int> ran{0};
    ran = 0;
    uint32_t id = 0;
    Handle t = thread_create([](void*) -> unsigned { ran = 1; return 7; }, nullptr, 0, true, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    // The thread was created suspended, so this wait must use up its 50 ms and the counter must
    // still be 0. Without the suspension both checks would race with the new thread.
    EXPECT_EQ(wait_one(t, 50), WAIT_TIMEOUT);
    EXPECT_EQ(ran.load(), 0);
    thread_resume(t);
    EXPECT_EQ(wait_one(t, WAIT_INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(ran.load(), 1);
    unsigned code = 0;
    EXPECT_TRUE(thread_exit_code(t, &code));
    EXPECT_EQ(code, 7u);
    close_handle(t);
}

TEST(PlatformThread, ThreadExitSignalsHandleWithCode) {
    // The lambda has no return statement because thread_exit does not come back; the 3 passed to
    // it becomes the exit code.
    Handle t = thread_create([](void*) -> unsigned { thread_exit(3); }, nullptr, 0, false, nullptr);
    ASSERT_EQ(wait_one(t, WAIT_INFINITE), WAIT_OBJECT_0);
    unsigned code = 0;
    thread_exit_code(t, &code);
    EXPECT_EQ(code, 3u);
    close_handle(t);
}

TEST(PlatformThread, TerminateRefuses) {
    Handle self = thread_current_handle();
    EXPECT_FALSE(thread_terminate(self, 0));
    EXPECT_EQ(get_last_error(), ERR_NOT_SUPPORTED);
    // Raising the priority reports success but reads back as 0, while lowering it to -3 is kept.
    // Callers cannot take TRUE as proof that the value was applied.
    EXPECT_TRUE(thread_set_priority(self, 9));
    EXPECT_EQ(thread_get_priority(self), 0);
    EXPECT_TRUE(thread_set_priority(self, -3));
    EXPECT_EQ(thread_get_priority(self), -3);
    close_handle(self);
}

TEST(PlatformEvent, AutoResetReleasesOnceManualStaysSet) {
    Handle a = event_create(false, false), m = event_create(true, false);
    EXPECT_EQ(wait_one(a, 0), WAIT_TIMEOUT);
    event_set(a);
    event_set(a);  // signals merge
    EXPECT_EQ(wait_one(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(a, 0), WAIT_TIMEOUT);
    event_set(m);
    EXPECT_EQ(wait_one(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(wait_one(m, 0), WAIT_OBJECT_0);
    event_reset(m);
    EXPECT_EQ(wait_one(m, 0), WAIT_TIMEOUT);
    event_pulse(m);  // nobody waits: stays unset
    EXPECT_EQ(wait_one(m, 0), WAIT_TIMEOUT);
    close_handle(a);
    close_handle(m);
}

TEST(PlatformEvent, WaitAnyReturnsTheSignalledIndex) {
    Handle ev[3] = {event_create(false, false), event_create(false, false), event_create(true, false)};
    EXPECT_EQ(wait_any(3, ev, 10), WAIT_TIMEOUT);
    event_set(ev[2]);
    EXPECT_EQ(wait_any(3, ev, 10), WAIT_OBJECT_0 + 2);
    Handle t = thread_create([](void* p) -> unsigned { event_set(static_cast<Handle>(p)); return 0; }, ev[1], 0,
                             false, nullptr);
    // The manual-reset event is still set, since the wait above did not consume it; left so, the
    // next wait could answer with index 2. The order against the new thread does not matter,
    // because ev[1] stays set until a wait takes it.
    event_reset(ev[2]);
    EXPECT_EQ(wait_any(3, ev, WAIT_INFINITE), WAIT_OBJECT_0 + 1);
    wait_one(t, WAIT_INFINITE);
    close_handle(t);
    for (auto h : ev) close_handle(h);
}

TEST(PlatformCriticalSection, IsRecursive) {
    CriticalSection cs;
    cs_init(&cs);
    cs_enter(&cs);
    EXPECT_TRUE(cs_tryenter(&cs));
    cs_leave(&cs);
    cs_leave(&cs);
    cs_delete(&cs);
}

TEST(PlatformError, ErrnoMapsToOldCodes) {
    EXPECT_EQ(error_from_errno(2), ERR_FILE_NOT_FOUND);
    EXPECT_EQ(error_from_errno(17), ERR_FILE_EXISTS);
    set_last_error(ERR_ACCESS_DENIED);
    EXPECT_EQ(get_last_error(), ERR_ACCESS_DENIED);
}

TEST(PlatformThread, ForeignThreadHandleSignalsAndIsFreedWhenTheThreadEnds) {
    Handle held = nullptr;
    uint32_t id = 0;
    std::thread t([&] {
        Handle self = thread_current_handle();
        id = thread_current_id();
        // The duplicate is a reference of its own, so closing self on the next line leaves held
        // usable.
        held = handle_duplicate(self);
        close_handle(self);
        EXPECT_EQ(wait_one(held, 0), WAIT_TIMEOUT);
    });
    // held and id are plain variables written by the other thread; the join is what makes reading
    // them here well defined.
    t.join();
    // The handle someone else holds outlives the thread and reports its end;
    // closing it frees the record (LeakSanitizer sees the rest).
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(wait_one(held, 0), WAIT_OBJECT_0);
    EXPECT_EQ(thread_id_of(held), id);
    close_handle(held);
    std::thread([] { close_handle(thread_current_handle()); }).join();
}

// A thread-local destructor that runs after the thread's end was recorded
// and asks for the thread's handle again.
struct LateAsk {
    std::atomic<Handle>* out;
    ~LateAsk() { out->store(thread_current_handle()); }
};

TEST(PlatformThread, HandleAskedForWhileTheThreadEndsIsSignalled) {
    static std::atomic<Handle> late{nullptr};
    late = nullptr;
    std::thread([] {
        // Built before the first thread_current_handle call on this thread. Thread-locals are
        // destroyed in reverse order, so any that the call sets up go first and the destructor
        // asks late.
        thread_local LateAsk ask{&late};
        close_handle(thread_current_handle());
    }).join();
    ASSERT_NE(late.load(), nullptr);
    EXPECT_EQ(wait_one(late.load(), 0), WAIT_OBJECT_0);
    close_handle(late.load());

    // The same on a thread we started, whose creator has let its handle go.
    late = nullptr;
    Handle t = thread_create(
        [](void*) -> unsigned {
            thread_local LateAsk ask{&late};
            return 0;
        },
        nullptr, 0, true, nullptr);
    ASSERT_NE(t, nullptr);
    close_handle(t);
    thread_resume(t);  // still ours to resume: the thread holds its own reference
    // With the handle closed there is nothing to wait on, so this polls for up to 10000 sleeps of
    // 1 ms, at least ten seconds, before the assertion fails.
    for (int i = 0; i < 10000 && !late.load(); ++i) sleep_ms(1);
    ASSERT_NE(late.load(), nullptr);
    EXPECT_EQ(wait_one(late.load(), 0), WAIT_OBJECT_0);
    close_handle(late.load());
}

// Threads that ask for the program's folder first, together, all see the same one.
int program_dir_from_threads() {
    std::vector<std::thread> threads;
    std::string seen[8];
    // Each thread writes only its own slot of seen, so no lock is needed; the slots are compared
    // after the joins.
    for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = program_dir(); });
    for (std::thread& t : threads) t.join();
    for (const std::string& d : seen)
        if (d.empty() || d != seen[0] || d != program_dir()) return 1;
    return 0;
}

TEST(PlatformProcess, ProgramFolderAskedFirstFromManyThreads) {
    GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, where nobody has asked yet
    EXPECT_EXIT(std::exit(program_dir_from_threads()), ::testing::ExitedWithCode(0), "");
}

TEST(PlatformMemory, PagesRoundUpAndASizeTooLargeToRoundFails) {
    size_t n = 1;
    void* p = page_alloc(&n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(n, page_size());
    EXPECT_TRUE(page_free(p));
    // Rounding this up to a whole page would wrap past SIZE_MAX. The call must fail and leave n as
    // it was, whereas a successful call writes the rounded size back.
    n = SIZE_MAX - 10;
    EXPECT_EQ(page_alloc(&n), nullptr);
    EXPECT_EQ(get_last_error(), ERR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(n, SIZE_MAX - 10);
}
