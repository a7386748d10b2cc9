// The animation state pool: its size, first-freed first-taken reuse, chain
// unlinking, and saving and restoring it whole.
#include "engine/anim/playback.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_reports;
int record(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    g_reports.push_back(text);
    return 0;
}

class AnimPoolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MEM_init(16 << 20);
        saved_ = SYS_aborthook;
        SYS_aborthook = record;
        g_reports.clear();
        ASSERT_TRUE(ANInit(0, 0, nullptr, nullptr));
    }
    void TearDown() override {
        ANShutdown();
        SYS_aborthook = saved_;
    }
    SYS_ABORTHOOK saved_ = nullptr;
};

TEST_F(AnimPoolTest, HundredStatesPlayAtOnceAndTheNextIsRefused) {
    EXPECT_EQ(ANPool().capacity, 101);
    std::vector<AnimState*> taken;
    for (int i = 0; i < 100; i++) {
        AnimState* s = NewAnimState();
        ASSERT_NE(s, nullptr) << i;
        EXPECT_EQ(s->status, ANST_INUSE);
        EXPECT_EQ(s->flags, 0);
        EXPECT_EQ(s->next, nullptr);
        taken.push_back(s);
    }
    EXPECT_TRUE(g_reports.empty());
    EXPECT_EQ(NewAnimState(), nullptr);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "NewAnimState: no free animstates.\n");
    EXPECT_EQ(ANPool().lowestFree, 1);
    // Freed records come back in the order they were freed, after the one
    // that always stays free.
    ANFreeState(nullptr, taken[7]);
    ANFreeState(nullptr, taken[3]);
    AnimState* spare = NewAnimState();
    EXPECT_NE(spare, taken[7]);
    EXPECT_EQ(NewAnimState(), taken[7]);
    EXPECT_EQ(NewAnimState(), nullptr);
    ANFreeState(nullptr, spare);
    EXPECT_EQ(NewAnimState(), taken[3]);
}

TEST_F(AnimPoolTest, FreeingUnlinksFromTheChain) {
    AnimState* a = NewAnimState();
    AnimState* b = NewAnimState();
    AnimState* c = NewAnimState();
    a->next = b, b->previous = a, b->next = c, c->previous = b;
    AnimState* chain = a;
    EXPECT_EQ(ANFreeState(&chain, b), c);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->previous, a);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(ANFreeState(&chain, a), c);
    EXPECT_EQ(chain, c);
    EXPECT_EQ(c->previous, nullptr);
    // A record already free is left alone.
    const int free = ANPool().freeCount;
    EXPECT_EQ(ANFreeState(&chain, a), nullptr);
    EXPECT_EQ(ANPool().freeCount, free);
}

TEST_F(AnimPoolTest, SaveAndRestoreAlternate) {
    AnimState* a = NewAnimState();
    a->frame = 12, a->weight = 0.25f;
    ANSetFlags(a, ANS_LOOP | ANS_MIRROR);
    EXPECT_EQ(ANRestoreStates(), 0);
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0], "ANRestoreStates: state has not been saved or has already been restored");
    EXPECT_EQ(a->frame, 12); // nothing changed

    EXPECT_EQ(ANSaveStates(), 1);
    EXPECT_EQ(ANSaveStates(), 0);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[1], "ANSaveStates: state has already been saved without being restored");

    // Play on: the state moves, another is taken, the first freed.
    a->frame = 30;
    ANClearFlags(a, ANS_LOOP);
    AnimState* b = NewAnimState();
    ANFreeState(nullptr, a);
    const int freeBefore = ANPool().freeCount + 0;

    EXPECT_EQ(ANRestoreStates(), 1);
    EXPECT_EQ(a->status, ANST_INUSE);
    EXPECT_EQ(a->frame, 12);
    EXPECT_EQ(a->flags, ANS_LOOP | ANS_MIRROR);
    EXPECT_EQ(b->status, 0);
    EXPECT_EQ(ANPool().freeCount, freeBefore); // one taken, one freed since the save
    EXPECT_EQ(ANRestoreStates(), 0);
    // The restored free list hands out what it did at the save.
    EXPECT_EQ(NewAnimState(), b);
}

} // namespace
