// The check kind a defender picks from the check chance, his rating 11 and
// the draw.
#include "ai/check/aicheck.h"

#include "ai/slot/slot.h"
#include "ai/tests/scene.h"
#include "match/check/stickmove.h"
#include "match/choreo/choreo.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckKind, ByChanceRatingAndDraw) {
    struct Case {
        int b, rating11, r;
        bool carrier;
        int kind;
    } cases[] = {
        // rating below 60: d 0; a low draw keeps it, a high one lifts it to 1.
        {100, 59, 0, true, 4},   {100, 59, 0, false, 0},  {100, 59, 99, true, 0},
        // 60..80: d 2; low draws drop it to 1, high ones lift it to 3.
        {100, 60, 40, true, 1},  {100, 80, 24, true, 0},  {100, 80, 76, true, 3},
        {100, 70, 76, false, 0}, {200, 70, 26, true, 3},
        // above 80: d 1.
        {100, 81, 40, true, 0},  {100, 90, 76, true, 1},  {0, 90, 74, true, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AI_ChooseCheckKindValue(c.b, c.rating11, c.r, c.carrier), c.kind)
            << c.b << " " << c.rating11 << " " << c.r << " " << c.carrier;
}

// A hooker asked for a stick check every tick, as the AI's check asks while
// he is still behind the carrier: the hook under way keeps its count, gives
// up out of reach and lets him go, instead of starting over for good.
class HookAskedEachTick : public matchtest::Scene {
  protected:
    static void SetUpTestSuite() {
        matchtest::base_setup();
        std::string error;
        ASSERT_TRUE(matchtest::load_builder_banks(&s_hookImage, &error)) << error;
    }
    static void TearDownTestSuite() { matchtest::free_builder_banks(&s_hookImage); }
    void SetUp() override {
        Scene::SetUp();
        ASSERT_TRUE(matchtest::start_choreo());
        park_all();
        MOVE_ResetStickPlayCounts();
    }
    void TearDown() override {
        CHOREO_shutdown();
        Scene::TearDown();
    }
    static void stand(Actor* a, float x, float y) {
        AI_TRAJ& t = *a->trajectory;
        t.TRAJ_SetPosition(x, y);
        t.TRAJ_StoreRounded();
        t.m_facing = t.m_travelDir = CAngle(0.0f);
        t.m_speed = 0.0f;
        t.TRAJ_UpdateVelocity();
        a->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_CHECKING | ACT_POKING);
        a->actionState->phase = 0;
        AI_ClearDistanceCache();
    }
    static void advance(Actor* a) {
        MATCH_CountTick();
        AI_ClearDistanceCache();
        CHOREO_UpdateActor(a);
        CHOREO_AdvanceActor(a);
        CHOREO_MoveActor(a);
        a->moveTrajectory->TRAJ_StoreRounded(), a->moveTrajectory->Integrate();
        gGameClock.Tick();
    }
    static void* s_hookImage;
};
void* HookAskedEachTick::s_hookImage = nullptr;

TEST_F(HookAskedEachTick, EndsOutOfReachAndIsNotRestartedMeanwhile) {
    Actor* hooker = PLAYER_Actor(slot(0, 4));
    Actor* target = PLAYER_Actor(slot(1, 4));
    // Both face +y, the hooker 600 behind: the hook, never within 72.
    stand(target, 0.0f, 600.0f);
    stand(hooker, 0.0f, 0.0f);
    ASSERT_EQ(MOVE_ChooseStickCheck(hooker, target), 1);
    ASSERT_EQ(CHOREO_CurrentId(hooker), 0x10008);
    const AnimState* hook = CHOREO_Current(hooker);
    int ended = -1;
    for (int i = 0; i < 60 && ended < 0; ++i) {
        advance(hooker);
        if (hooker->actionState->phase != 6 && hooker->actionState->phase != 7) {
            ended = i;
            break;
        }
        EXPECT_EQ(MOVE_ChooseStickCheck(hooker, target), 0) << "tick " << i;
        EXPECT_EQ(CHOREO_Current(hooker), hook) << "tick " << i;
    }
    // Frame 8, then more than 14 ticks reaching.
    EXPECT_GE(ended, 14);
    EXPECT_LE(ended, 8 + 15 + 2);
    EXPECT_EQ(MOVE_StickPlayCounts().hookBites, 0);
}

} // namespace
