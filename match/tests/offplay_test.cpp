// Off-play idles and celebrations.
#include "match/action/action.h"
#include "match/choreo/choreo.h"
#include "match/move/offplay.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tests/match_fixture.h"
#include "shell/clock/clock.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

using namespace matchtest;

class OffPlay : public BankedMatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        ASSERT_TRUE(start_choreo());
        a = &gActors[3];
        a->active = 1;
        a->trajectory->TRAJ_SetPosition(0.0f, 0.0f);
        a->trajectory->m_speed = 10.0f;
    }
    void TearDown() override {
        CHOREO_shutdown();
        MatchTest::TearDown();
    }
    template <size_t N>
    static bool plays_one_of(const Actor* actor, const int32_t (&ids)[N]) {
        return std::find(std::begin(ids), std::end(ids), CHOREO_CurrentId(actor)) != std::end(ids);
    }
    Actor* a = nullptr;
};

TEST_F(OffPlay, AnIdleHoldsUntilItEndsOrARestart) {
    // A frozen actor is refused.
    a->frozen = 1;
    EXPECT_EQ(MOVE_PlayOffPlayIdle(a, false), 0);
    EXPECT_FALSE(plays_one_of(a, MOVE_IDLES));
    a->frozen = 0;

    EXPECT_EQ(MOVE_PlayOffPlayIdle(a, false), 1);
    EXPECT_TRUE(plays_one_of(a, MOVE_IDLES));
    EXPECT_EQ(a->trajectory->m_speed, 0.0f);
    EXPECT_EQ(a->idle, 1);
    EXPECT_TRUE(a->actionState->flags & ACT_UNINTERRUPTIBLE);
    // While it plays another request draws nothing and starts nothing.
    const uint32_t seed = gMatch.seed;
    const AnimState* playing = CHOREO_Current(a);
    EXPECT_EQ(MOVE_PlayOffPlayIdle(a, false), 1);
    EXPECT_EQ(gMatch.seed, seed);
    EXPECT_EQ(CHOREO_Current(a), playing);
    // A restart chooses again.
    EXPECT_EQ(MOVE_PlayOffPlayIdle(a, true), 1);
    EXPECT_NE(gMatch.seed, seed);
    EXPECT_TRUE(plays_one_of(a, MOVE_IDLES));
    // A celebration replaces an idle: the idle does not hold it off.
    EXPECT_EQ(MOVE_PlayCelebration(a), 1);
    EXPECT_TRUE(plays_one_of(a, MOVE_CELEBRATIONS));
    // At its end the move may be interrupted again.
    AnimState* s = CHOREO_Current(a);
    s->flags |= ANS_ENDED;
    MOVE_IdleFrame(s);
    EXPECT_FALSE(a->actionState->flags & ACT_UNINTERRUPTIBLE);
}

} // namespace
