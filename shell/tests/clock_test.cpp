#include "platform/clock/clock.h"
#include "shell/clock/clock.h"
#include "shell/options/options.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

class GameClock : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::clock_use_manual(100000);
        gGameClock.Init();
    }
    void TearDown() override { plat::clock_use_real(); }
    // One tick whose input frame was taken now.
    void tick() {
        gGameClock.Tick();
        gGameClock.lastTickTime = int(plat::tick_count());
    }
};

TEST_F(GameClock, InitialValues) {
    EXPECT_EQ(gGameClock.interval, 33);
    EXPECT_EQ(gGameClock.tick.Rate(), 9900);
    EXPECT_EQ(gGameClock.tick.Unit(), 330);
    EXPECT_EQ(gGameClock.milliseconds.Rate(), 1000);
    EXPECT_EQ(gGameClock.milliseconds.Now(), 100000);
    EXPECT_EQ(gGameClock.timer.Rate(), 120);
    EXPECT_TRUE(gGameClock.tick.Restarting());
}

// The display runs one tick behind the simulation and moves towards it over
// the 33 ms to the next tick; a late tick lets it run ahead by 4 ticks at most.
TEST_F(GameClock, SmoothingAgainstTheManualClock) {
    // Right after a reset the restart flag holds the display at the tick time.
    gGameClock.lastTickTime = int(plat::tick_count());
    plat::clock_advance(16);
    EXPECT_EQ(gGameClock.UpdateSmoothed(), 0);

    tick();
    EXPECT_FALSE(gGameClock.tick.Restarting());
    struct Step {
        uint32_t after_ms; // since the tick
        int display;
    };
    const Step steps[] = {
        {0, 330 - 330},              // one tick behind
        {16, 330 + (16 - 33) * 10},  // about half a tick behind
        {33, 330},                   // caught up
        {50, 330 + (50 - 33) * 10},  // the next tick is late: ahead
        {165, 330 + 1320},           // exactly four ticks ahead
        {200, 330 + 1320},           // and no further
    };
    uint32_t t0 = plat::tick_count();
    for (const Step& s : steps) {
        plat::clock_advance(t0 + s.after_ms - plat::tick_count());
        EXPECT_EQ(gGameClock.UpdateSmoothed(), s.display) << s.after_ms;
        EXPECT_EQ(gGameClock.display.Now(), s.display);
        EXPECT_EQ(gGameClock.lastTick.Now(), s.display);
        EXPECT_EQ(gGameClock.lastFrameTime.load(), int(plat::tick_count()));
    }
    // A tick stamped later than the frame (taken ahead): no adjustment at all.
    gGameClock.lastTickTime = int(plat::tick_count()) + 5;
    EXPECT_EQ(gGameClock.UpdateSmoothed(), 330);
    // While a replay drives the clock the display is the tick time.
    gGameClock.lastTickTime = int(plat::tick_count()) - 100;
    gGameClock.mode = 2;
    EXPECT_EQ(gGameClock.UpdateSmoothed(), 330);
    gGameClock.mode = 0;
    gGameClock.Restart(3300);
    EXPECT_EQ(gGameClock.UpdateSmoothed(), 3300);
    tick();
    EXPECT_EQ(gGameClock.tick.Now(), 3630);
    gGameClock.Snapshot();
    EXPECT_EQ(gGameClock.snapshot.load(), 3630);
    gGameClock.Reset();
    EXPECT_EQ(gGameClock.tick.Now(), 0);
    EXPECT_TRUE(gGameClock.tick.Restarting());
}

TEST_F(GameClock, ScaleAndSeconds) {
    for (int i = 0; i < 60; ++i) tick(); // two seconds of ticks
    EXPECT_EQ(gGameClock.tick.Now(), 19800);
    EXPECT_FLOAT_EQ(gGameClock.tick.Seconds(), 60.0f); // in ticks: the unit is one tick
    EXPECT_EQ(gGameClock.tick.Scale(1000), 2000);      // milliseconds from units
}

TEST(SharedHelpers, RandomInRangeAndFlagBits) {
    EXPECT_EQ(RandomInRange(5, 5, 0), 5);
    EXPECT_EQ(RandomInRange(7, 3, 0), 7);
    EXPECT_EQ(RandomInRange(7, 3, 1), 7);
    std::set<int> seen;
    for (int i = 0; i < 400; ++i) {
        int r = RandomInRange(-2, 2, i & 1);
        EXPECT_GE(r, -2);
        EXPECT_LE(r, 2);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_EQ(RandomInRange(INT32_MIN, INT32_MAX, 0) >= INT32_MIN, true); // no overflow in the span

    uint32_t w = 0;
    SetFlagBit(&w, 3, 1);
    SetFlagBit(&w, 33, 1); // n mod 32
    EXPECT_EQ(w, 0xAu);
    SetFlagBit(&w, 3, 2); // anything but 1 clears
    EXPECT_EQ(w, 0x2u);
    void* p = nullptr;
    EXPECT_EQ(FreeAndNull(&p), 0);
}

TEST(SharedHelpers, StoryOverlayReaction) {
    struct Post {
        int event, variant, value;
    };
    static std::vector<Post> posts;
    STORY_SetOverlayPoster([](int e, int v, int val) { posts.push_back({e, v, val}); });
    std::srand(1);
    std::set<int> variants;
    for (int i = 0; i < 300; ++i) variants.insert(STORY_ReactToOverlay(9, 0, 12));
    EXPECT_EQ(variants, (std::set<int>{5, 6, 7}));
    EXPECT_EQ(STORY_ReactToOverlay(4, 0, 17), 8);
    EXPECT_EQ(STORY_ReactToOverlay(4, 0, 94), 4);
    int value = 0;
    EXPECT_EQ(STORY_PendingOverlay(&value), 4);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(STORY_ReactToOverlay(4, 0, 13), 1); // not a story event: event - 12, pending kept
    STORY_PostPendingOverlay();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].event, 42);
    EXPECT_EQ(posts[0].variant, 4);
    EXPECT_EQ(STORY_PendingOverlay(nullptr), -1);
    STORY_PostPendingOverlay(); // nothing pending: nothing posted
    EXPECT_EQ(posts.size(), 1u);
    STORY_SetOverlayPoster(nullptr);
}

TEST(GameOptionFlags, Exclusions) {
    struct Step {
        int index, value, stored;
    };
    // Each sequence starts from all clear.
    const std::vector<std::vector<Step>> sequences = {
        {{9, 1, 1}, {4, 1, 0}},            // 4 is refused while 9 is set
        {{4, 1, 1}, {9, 1, 1}},            // the rule only looks at the request
        {{4, 1, 1}, {5, 1, 0}},            // 5 is refused while 4 is set
        {{9, 1, 1}, {5, 1, 0}},            // ... or 9
        {{6, 1, 1}, {7, 1, 0}},
        {{7, 1, 1}, {6, 1, 1}},
        {{6, 1, 1}, {7, 0, 0}, {4, 1, 1}, {4, 0, 0}, {5, 1, 1}},
        {{10, 1, 0}, {-1, 1, 0}},          // no such options
    };
    for (const auto& seq : sequences) {
        CGameOptionFlags f;
        for (const Step& s : seq) {
            EXPECT_EQ(f.Set(s.index, s.value), s.stored) << s.index;
            EXPECT_EQ(f.IsSet(s.index), s.stored != 0);
        }
        f.Clear();
        for (int i = 0; i < 10; ++i) EXPECT_FALSE(f.IsSet(i));
    }
}

} // namespace
