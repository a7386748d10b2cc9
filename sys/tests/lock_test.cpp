// The pool of LOCK records.
#include "sys/mem/lock.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

TEST(LockPool, DestroyedRecordIsReusedFirst) {
    LOCK* a = LOCK_create();
    ASSERT_NE(a, nullptr);
    LOCK_destroy(a);
    LOCK* b = LOCK_create();
    EXPECT_EQ(b, a);
    LOCK_destroy(b);
    LOCK_destroy(nullptr);
}

TEST(LockPool, SecondDestroyDoesNotHandTheRecordOutTwice) {
    LOCK* a = LOCK_create();
    LOCK_destroy(a);
    LOCK_destroy(a);
    LOCK* b = LOCK_create();
    LOCK* c = LOCK_create();
    EXPECT_NE(b, c);
    LOCK_destroy(b);
    LOCK_destroy(c);
}

TEST(LockPool, GrowsBy128RecordsAPage) {
    std::set<LOCK*> seen;
    std::vector<LOCK*> held;
    for (int i = 0; i < 300; i++) {
        LOCK* l = LOCK_create();
        ASSERT_NE(l, nullptr);
        EXPECT_TRUE(seen.insert(l).second);
        held.push_back(l);
    }
    EXPECT_EQ(LOCK_growcount(), 128);
    for (LOCK* l : held) LOCK_destroy(l);
}

TEST(LockPool, RecursiveOnOneThreadExclusiveAcrossThreads) {
    LOCK* l = LOCK_create();
    LOCK_enter(l);
    LOCK_enter(l);
    LOCK_leave(l);
    LOCK_leave(l);

    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; i++) {
                LOCK_enter(l);
                LOCK_enter(l);
                counter++;
                LOCK_leave(l);
                LOCK_leave(l);
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(counter, 80000);
    LOCK_destroy(l);
}

TEST(LockPool, CreatedAndDestroyedFromManyThreads) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; i++) {
                LOCK* l = LOCK_create();
                ASSERT_NE(l, nullptr);
                LOCK_enter(l);
                LOCK_leave(l);
                LOCK_destroy(l);
            }
        });
    for (auto& th : threads) th.join();
}

} // namespace
