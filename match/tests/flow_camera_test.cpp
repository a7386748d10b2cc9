// What the match flow asks of the cameras: the whistle's camera looks at
// the users' players (the puck without users), the fight camera frames the
// two fighters once they square up, and a new period turns the cameras to
// the other end.
#include "arena/camera/camcore.h"
#include "arena/camera/camman.h"
#include "match/flow/flow.h"
#include "match/snapshot/snapshot.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/rink/geom.h"
#include "match/actorinit/actorinit.h"
#include "match/bench/bench.h"
#include "match/line/line.h"
#include "match/fight/fight.h"
#include "match/user/control.h"
#include "match/tests/match_fixture.h"
#include "match/tests/mini_runner.h"

namespace matchtest {
namespace {

class FlowCamera : public MatchTest {
  protected:
    void start(uint32_t rules) {
        setup().rules = rules;
        setup().offplayScript = 0;
        build();
        MATCH_Setup();
        CAMMAN_Init(nullptr);
        CAMMAN_BindSettings(&camera_, &autoZoom_, 0, &flip_);
        CAMMAN_SetGameCamera(0);
    }
    void TearDown() override {
        FIGHT_ForceState(0, -1, -1);
        CMSetCustomPoint(nullptr);
        CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
        CAMMAN_Shutdown();
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    static CVector3 target8() {
        CVector3 p(-1, -1, -1);
        CMTargetPoint(8, &p, nullptr, 0.5f);
        return p;
    }
    int32_t camera_ = 5, autoZoom_ = 1, flip_ = 0;
};

TEST_F(FlowCamera, TheWhistleLooksAtTheUsersOrThePuck) {
    start(0);
    for (int i = 0; i < ACTOR_COUNT; ++i) gActors[i].user = -1;
    ACTOR_SetPosition(gPuck, 300.0f, -1200.0f);
    MATCH_StopPlay(5);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_STOPPAGE);
    // Nobody has a user: the puck.
    EXPECT_NEAR(target8().x, 300.0f, 0.01f);
    EXPECT_NEAR(target8().z, -1200.0f, 0.01f);
    // Two users' players: their mean point on the ice, each tick.
    ACTOR_SetPosition(&gActors[3], 100.0f, 500.0f);
    ACTOR_SetPosition(&gActors[24], -300.0f, 1500.0f);
    gActors[3].user = 0;
    gActors[24].user = 1;
    frame();
    ASSERT_EQ(MATCH_GetPhase(), PHASE_STOPPAGE);
    EXPECT_NEAR(target8().x, -100.0f, 0.01f);
    EXPECT_EQ(target8().y, 0.0f);
    EXPECT_NEAR(target8().z, 1000.0f, 0.01f);
    // The zoom in (preset 6) and the glide toward that point run.
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, 6);
    EXPECT_EQ(CMGetCamera(0)->targetA, 8);
}

TEST_F(FlowCamera, TheFightCameraFramesTheFightersOnceTheySquareUp) {
    start(0);
    ASSERT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    // Play stopped for the fight: the flow's fight phase places the
    // fighters (the fight's phase 3) and the camera cuts to them.
    FIGHT_ForceState(2, 4, 27);
    MATCH_StopPlay(16);
    frame();
    ASSERT_EQ(MATCH_GetPhase(), PHASE_FIGHT);
    EXPECT_EQ(FIGHT_GetPhase(), 3);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_TWOSHOT);
    EXPECT_EQ(CAMMAN_GetSlot(0).playerA, 4);
    EXPECT_EQ(CAMMAN_GetSlot(0).playerB, 27);
    EXPECT_EQ(CMGetCamera(0)->targetA, 4 + 9);
    EXPECT_EQ(CMGetCamera(0)->targetB, 27 + 9);
    // Only the step up to 3 cuts to them: the game camera again stays.
    CAMMAN_SetGameCamera(0);
    frame();
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
}

// The save point of a period's last whistle restored when its clock is out:
// the next period starts, and the cameras change ends unless the rules keep
// them (rules group 3, an overtime of a kind other than 1).
struct PeriodCase {
    uint32_t rules;
    int period; // the period that ends
    bool flips;
};

class NewPeriod : public FlowCamera, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(NewPeriod, TurnsTheCamerasToTheOtherEndUnlessTheRulesKeepThem) {
    const PeriodCase k = GetParam();
    start(k.rules);
    SNAPSHOT_Forget();
    gMatch.period = int16_t(k.period);
    gMatch.periodCount = int16_t(k.period);
    gMatch.clockSeconds = 0;
    gMatch.clockTicks = 0;
    gTeams[0].goals = gTeams[1].goals = 1; // level: an overtime after period 2
    SNAPSHOT_Take();
    const bool flippedBefore = (CMGetCamera(0)->flags & CMF_FLIPPED) != 0;
    const float offsetBefore = CMGetCamera(0)->offset.z;
    SNAPSHOT_RestoreLatest();
    EXPECT_EQ(gMatch.period, k.period + 1);
    EXPECT_EQ(flip_, k.flips ? 1 : 0);
    EXPECT_EQ((CMGetCamera(0)->flags & CMF_FLIPPED) != 0, k.flips != flippedBefore);
    if (k.flips) {
        EXPECT_EQ(CMGetCamera(0)->offset.z, -offsetBefore);
    }
    // The game camera set again from here shows the new end too.
    CAMMAN_Stop(0);
    CAMMAN_SetGameCamera(0);
    EXPECT_EQ((CMGetCamera(0)->flags & CMF_FLIPPED) != 0, k.flips);
}

INSTANTIATE_TEST_SUITE_P(Rules, NewPeriod,
                         ::testing::Values(PeriodCase{0, 0, true}, PeriodCase{1, 1, true}, PeriodCase{3, 0, false},
                                           PeriodCase{4u << 19, 2, false}, PeriodCase{1u << 19, 2, true}));

} // namespace
} // namespace matchtest
