/*
 * Checks how the abort module ends a process and how its hooks behave, and checks the key and
 * value sort. Tests that end the process use EXPECT_EXIT, which runs the statement in a child
 * process and compares its exit status and stderr text. Handlers, hooks and switches set inside
 * such a statement therefore do not reach the later tests.
 */
#include "sys/abort/abort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using ::testing::ExitedWithCode;

void exit_seven() {
    // _exit ends the process at once, so status 7 replaces the one the abort would have given.
    _exit(7);
}

TEST(AbortDeathTest, MessageOnStderrAndFailureStatus) {
    EXPECT_EXIT(SYS_abort("TEST_open - BAD HANDLE %d\n", 7), ExitedWithCode(1),
                "Abort Message: TEST_open - BAD HANDLE 7\n");
    EXPECT_EXIT(SYS_aborthook("TEST_hook - THROUGH THE HOOK\n"), ExitedWithCode(1), "THROUGH THE HOOK");
    // A null format still prints the prefix and a newline.
    EXPECT_EXIT(SYS_abort(nullptr), ExitedWithCode(1), "Abort Message: \n");
}

TEST(AbortDeathTest, LongMessageIsCut) {
    // The text has no newline of its own, so the one expected after the cut must come from
    // SYS_abort.
    const std::string big(2000, 'x');
    // 511 characters are kept (255 + 256: the regex repeat limit is 255).
    EXPECT_EXIT(SYS_abort("%s", big.c_str()), ExitedWithCode(1), "Abort Message: x{255}x{256}\n");
}

TEST(AbortDeathTest, MainThreadRunsAtExitHandlers) {
    // The handler replaces the status, which shows that it ran.
    EXPECT_EXIT(
        {
            SYS_atexit(exit_seven);
            SYS_abort("TEST - MAIN\n");
        },
        ExitedWithCode(7), "TEST - MAIN");
}

TEST(AbortDeathTest, OtherThreadEndsAtOnce) {
    // The same handler is registered as in the main-thread test, but status 1 instead of 7 shows
    // that it did not run.
    EXPECT_EXIT(
        {
            SYS_atexit(exit_seven);
            std::thread t([] { SYS_abort("TEST - WORKER\n"); });
            t.join();
        },
        ExitedWithCode(1), "TEST - WORKER");
}

// Installed as the pre-box hook, this runs inside the first abort and prints what the nested call
// returns.
LOCK* abort_again() {
    int again = SYS_abort("TEST - SECOND\n");
    std::fprintf(stderr, "reentry=%d\n", again);
    return nullptr;
}

TEST(AbortDeathTest, ReentryReturnsOne) {
    // The nested abort would end the process before "reentry" was printed.
    EXPECT_EXIT(
        {
            SYS_setpreboxhook(abort_again);
            SYS_abort("TEST - FIRST\n");
        },
        ExitedWithCode(1), "reentry=1\nAbort Message: TEST - FIRST\n");
}

void say_a() {
    std::fputs("a", stderr);
}
void say_b() {
    std::fputs("b", stderr);
}
void say_c() {
    std::fputs("c", stderr);
}

// Each handler prints one letter, so stderr records the order of the calls.
TEST(AbortDeathTest, ExitRunsHandlersLastFirst) {
    EXPECT_EXIT(
        {
            SYS_atexit(say_a);
            SYS_atexit(say_b);
            SYS_atexit(say_c);
            SYS_exit();
        },
        ExitedWithCode(0), "cba");
}

// A zero limit keeps the deliberate SIGTRAP from leaving a core file.
void no_core_file() {
    rlimit none{};
    setrlimit(RLIMIT_CORE, &none);
}

TEST(AbortDeathTest, DebugBreakOnlyWithTheSwitch) {
    // This part runs in the test process itself, so a break here would end the whole run.
    SYS_debugswitch = 0;
    SYS_debugbreak(); // does nothing
    EXPECT_EXIT(
        {
            no_core_file();
            SYS_debugswitch = 1;
            SYS_debugbreak();
        },
        ::testing::KilledBySignal(SIGTRAP), "");
}

TEST(Abort, PreBoxHookIsKept) {
    EXPECT_EQ(SYS_getpreboxhook(), nullptr);
    SYS_setpreboxhook(abort_again);
    EXPECT_EQ(SYS_getpreboxhook(), &abort_again);
    // Clears the hook so that later tests start without one.
    SYS_setpreboxhook(nullptr);
    SYS_initabort();
    EXPECT_EQ(SYS_aborthook, &SYS_abort);
}

TEST(ShellSort, DescendingWithValuesFollowingKeys) {
    int32_t keys[] = {3, 9, 1};
    int32_t values[] = {'a', 'b', 'c'};
    SYS_shellsort(3, keys, values);
    EXPECT_EQ(std::vector<int32_t>(keys, keys + 3), (std::vector<int32_t>{9, 3, 1}));
    EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{'b', 'a', 'c'}));

    int32_t one = 5, v = 6;
    SYS_shellsort(1, &one, &v);
    // An empty sort must accept null arrays.
    SYS_shellsort(0, nullptr, nullptr);
    EXPECT_EQ(one, 5);
}

TEST(ShellSort, LargeArraysWithDuplicatesAndNegatives) {
    // The fixed seed repeats the same data on each run.
    std::mt19937 rng(12345);
    for (int n : {2, 5, 14, 41, 122, 1000, 5000}) {
        std::vector<int32_t> keys(n), values(n);
        for (int i = 0; i < n; ++i) {
            // Only 200 different values are drawn, so large arrays hold many duplicates. Every
            // seventh key becomes an extreme: INT32_MAX at index 0, INT32_MIN at 7.
            keys[i] = int32_t(rng() % 200) - 100;
            if (i % 7 == 0) keys[i] = i % 2 ? INT32_MIN : INT32_MAX;
            values[i] =
                int32_t(uint32_t(keys[i]) * 3u + 1u); // lets us check that values moved with their keys
        }
        std::vector<int32_t> want = keys;
        std::sort(want.begin(), want.end(), std::greater<>());
        SYS_shellsort(n, keys.data(), values.data());
        EXPECT_EQ(keys, want) << n;
        // Equal keys carry equal values, so the check does not depend on the order among
        // duplicates.
        for (int i = 0; i < n; ++i) ASSERT_EQ(values[i], int32_t(uint32_t(keys[i]) * 3u + 1u)) << n;
    }
}

} // namespace
