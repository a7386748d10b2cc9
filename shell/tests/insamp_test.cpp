// Input frames on the manual clock: the sampler's rate, the take rule with its
// catch-up and resets, and the message queue that feeds the frames.
#include "shell/insamp/insamp.h"
#include "sys/tests/test_pool.h"
#include "shell/tests/manual_timer.h"
#include "sys/mem/mem.h"

#include <cstring>
#include <vector>

using namespace shelltest;

namespace {

std::atomic<int> g_built{0};
CtrlMsgQueue* g_queue = nullptr;

// Numbers the frames it builds, and moves the queue's messages.
void builder(InputFrame* f, int pop) {
    if (!pop) return;
    f->length = 56;
    f->words[0] = uint32_t(++g_built);
    INSAMP_MoveMessages(g_queue, f, pop);
}

class Frames : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        start_manual_timer();
        g_built = 0;
        INSAMP_InstallHooks();
        INSAMP_SetFrameBuilder(builder);
    }
    void TearDown() override {
        INSAMP_Stop();
        INSAMP_Reset();
        INSAMP_SetFrameBuilder(nullptr);
        g_queue = nullptr;
        stop_manual_timer();
    }
    // One tick, after which the sampler has seen its shot.
    void tick() {
        uint32_t seen = INSAMP_SampleCount();
        one_tick([&] { return INSAMP_SampleCount() == seen + 1; });
    }
    void ticks(int n) {
        for (int i = 0; i < n; i++) tick();
    }
};

TEST_F(Frames, OneFramePerFourTicksAndAFullRingWaits) {
    ASSERT_EQ(gInputEntries.start(), 1);
    std::vector<int> published; // the tick of every frame built
    for (int i = 0; i < 60; i++) {
        int before = g_built;
        tick();
        if (g_built != before) published.push_back(i);
    }
    // Seven frames fill the ring; then the sampler waits without losing its place.
    ASSERT_EQ(published.size(), 7u);
    for (size_t i = 1; i < published.size(); i++) EXPECT_EQ(published[i] - published[i - 1], 4);
    EXPECT_EQ(INSAMP_Waiting(), 7);
    InputFrame f;
    ASSERT_EQ(gInputEntries.take(&f), 1);
    EXPECT_EQ(f.words[0], 1u);
    tick(); // the freed slot is filled on the very next shot
    EXPECT_EQ(g_built, 8);
    EXPECT_EQ(INSAMP_Waiting(), 7);
}

TEST_F(Frames, TakeRuleCatchesUpAndResets) {
    INSAMP_Start();
    InputFrame f;
    // The first 10 frames each restart the schedule: due = now + 2.
    int taken = 0;
    while (taken < 10) {
        tick();
        if (INSAMP_TakeFrame(&f)) {
            taken++;
            EXPECT_EQ(INSAMP_DueTick(), TIMER_getticks() + 2);
        }
    }
    // Then within a second of the schedule, each take moves it on 3 ticks:
    // behind, the game takes a frame whenever due, at most one per 3 ticks.
    ticks(24); // six frames wait
    uint32_t due = INSAMP_DueTick();
    int burst = 0;
    for (int i = 0; i < 30; i++) {
        uint32_t now = TIMER_getticks();
        if (INSAMP_TakeFrame(&f)) {
            burst++;
            EXPECT_GE(now, due);
            EXPECT_EQ(INSAMP_DueTick(), due + 3);
            due += 3;
        } else if (INSAMP_Waiting()) {
            EXPECT_LT(now, due);
        }
        tick();
    }
    EXPECT_GE(burst, 6);
    // Stalled for over a second: the next take restarts from now.
    ticks(130);
    ASSERT_EQ(INSAMP_TakeFrame(&f), 1);
    EXPECT_EQ(INSAMP_DueTick(), TIMER_getticks() + 2);
    EXPECT_EQ(INSAMP_TakeFrame(&f), 0); // and waits 2 ticks
}

TEST_F(Frames, EarlyFramesCollapseToTheNewestDuringTheFirstTen) {
    INSAMP_Start();
    InputFrame f;
    ticks(5);
    ASSERT_EQ(INSAMP_TakeFrame(&f), 1); // due now + 2
    ASSERT_EQ(f.words[0], 1u);
    // Three more frames arrive while the next take would be early.
    ticks(12);
    int newest = g_built;
    ASSERT_EQ(INSAMP_Waiting(), 3);
    // Make the take early: the due tick is still ahead only right after a take.
    ASSERT_EQ(INSAMP_TakeFrame(&f), 1);
    EXPECT_EQ(INSAMP_TakeFrame(&f), 0); // early: drops the waiting ones but the newest
    EXPECT_EQ(INSAMP_Waiting(), 1);
    ticks(2);
    ASSERT_EQ(INSAMP_TakeFrame(&f), 1);
    EXPECT_EQ(f.words[0], uint32_t(newest));
}

TEST_F(Frames, MessagesReachTheNextFramesInOrder) {
    CtrlMsgQueue q;
    ASSERT_EQ(CTRLQ_Init(&q, 512), 1);
    g_queue = &q;
    INSAMP_Start();
    // Seven 24-byte messages: three fill a frame's 72 bytes, the rest wait.
    for (int i = 0; i < 7; i++) {
        uint8_t rec[24] = {24, 1, uint8_t(10 + i), 0};
        rec[4] = uint8_t(i);
        ASSERT_EQ(CTRLQ_Post(&q, rec), 1);
    }
    InputFrame f;
    std::vector<int> types, counts;
    while (types.size() < 7) {
        tick();
        if (!INSAMP_TakeFrame(&f)) continue;
        if (!(f.flags & INFRAME_MESSAGE)) continue;
        int n = 0, at = 0;
        for (;;) {
            types.push_back(f.message[at + 2]);
            n++;
            if (!(f.message[at + 1] & CTRLQ_MORE)) break;
            at += f.message[at];
        }
        counts.push_back(n);
    }
    EXPECT_EQ(types, (std::vector<int>{10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(counts, (std::vector<int>{3, 3, 1}));
    // A frame without messages: zeros at 56, no flag.
    tick(), tick(), tick(), tick();
    ASSERT_EQ(INSAMP_TakeFrame(&f), 1);
    EXPECT_FALSE(f.flags & INFRAME_MESSAGE);
    for (uint8_t b : f.message) EXPECT_EQ(b, 0);
    // Posted while sampling is stopped: kept for the next published frame.
    INSAMP_Stop();
    uint8_t pause[8] = {8, 1, 10, 0, 1, 0, 0, 0};
    ASSERT_EQ(CTRLQ_Post(&q, pause), 1);
    ticks(8);
    INSAMP_Start();
    ticks(5);
    ASSERT_EQ(INSAMP_TakeFrame(&f), 1);
    EXPECT_TRUE(f.flags & INFRAME_MESSAGE);
    EXPECT_EQ(f.message[2], 10);
    g_queue = nullptr;
    INSAMP_Stop();
    CTRLQ_Free(&q);
}

TEST(CtrlQueue, WrapsAndRefuses) {
    TEST_MemPool();
    CtrlMsgQueue q;
    ASSERT_EQ(CTRLQ_Init(&q, 200), 1);
    uint8_t chain[70] = {};
    chain[0] = 30, chain[1] = CTRLQ_MORE, chain[2] = 5;
    chain[30] = 40, chain[32] = 6;
    EXPECT_EQ(CTRLQ_MessageLength(chain), 70);
    // 60 bytes free at the end, 49 at the start: no room for 70.
    q.write = 140, q.read = 50;
    EXPECT_EQ(CTRLQ_Post(&q, chain), 0);
    EXPECT_EQ(q.write.load(), 140);
    // 71 at the start: the chain goes to 0, a zero byte marks the wrap.
    q.read = 72;
    q.buffer[140] = 0xEE;
    ASSERT_EQ(CTRLQ_Post(&q, chain), 1);
    EXPECT_EQ(q.buffer[140], 0);
    EXPECT_EQ(q.write.load(), 70);
    // The reader follows the wrap once the chain before it is gone.
    q.read = 140;
    uint8_t out[72];
    EXPECT_EQ(CTRLQ_Pop(&q, out, 69), nullptr); // too small: nothing taken
    EXPECT_EQ(CTRLQ_Peek(&q, out, 0), q.buffer);
    EXPECT_EQ(CTRLQ_Pop(&q, out, 0), q.buffer);
    EXPECT_EQ(std::memcmp(out, chain, 70), 0);
    EXPECT_EQ(CTRLQ_Pop(&q, out, 0), nullptr);
    // Malformed or too long for a frame: refused.
    uint8_t zero[8] = {0, CTRLQ_MORE};
    EXPECT_EQ(CTRLQ_MessageLength(zero), 0);
    EXPECT_EQ(CTRLQ_Post(&q, zero), 0);
    uint8_t longer[80] = {76, 1, 2};
    EXPECT_EQ(CTRLQ_Post(&q, longer), 0);
    CTRLQ_Free(&q);
}

} // namespace
