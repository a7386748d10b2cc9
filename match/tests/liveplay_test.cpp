// Live play that flows, on the builder's skeleton and banks: the faceoff's
// players leave the draw for play, a carrier always moves the puck on, a
// skater sent to a point stops there, and a shootout comes to its winner.
#include "match/tests/playrun.h"

#include "ai/faceoff/draw.h"
#include "ai/team/team.h"
#include "match/action/action.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/shot/play.h"
#include "match/skate/skate.h"
#include "match/state/state.h"

#include <cmath>

namespace {

using namespace matchtest;

float distance(const Actor* a, float x, float y) {
    return std::hypot(a->trajectory->X() - x, a->trajectory->Y() - y);
}

using LivePlay = PlayRun;

TEST_F(LivePlay, BothSidesWingersLeaveTheirFaceoffSpotsAfterTheDrop) {
    to_live();
    struct Spot {
        Actor* a;
        float x, y;
    } wingers[4];
    int n = 0;
    for (int side = 0; side < 2; ++side)
        for (int code : {3, 5}) {
            Actor* a = PLAYER_Actor(slot(side, code));
            wingers[n++] = {a, a->trajectory->X(), a->trajectory->Y()};
        }
    // The drop takes them out of the stance into their skating states.
    tick();
    for (const Spot& w : wingers) {
        SCOPED_TRACE(w.a->index);
        EXPECT_NE(CHOREO_CurrentId(w.a), FACEOFF_STANCE);
        EXPECT_TRUE(w.a->actionState->flags & ACT_SKATING);
    }
    // And into play: each is well away from his spot two seconds later.
    for (int i = 0; i < 120 && MATCH_IsPlayLive(); ++i) tick();
    for (const Spot& w : wingers) EXPECT_GT(distance(w.a, w.x, w.y), 150.0f) << w.a->index;
}

TEST_F(LivePlay, AStandingWingerHandedThePuckSkatesOrPassesWithin60Ticks) {
    to_live();
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        MatchPlayer* p = slot(side, side == 0 ? 3 : 5);
        Actor* a = PLAYER_Actor(p);
        // He stands in the stance he took for the draw.
        FACEOFF_TakeStance(a);
        a->trajectory->m_speed = 0.0f;
        for (TeamAIRecord& t : gTeamAI) t.mode &= uint8_t(~TEAMMODE_NOPOSSESSION);
        PUCK_TakePossession(p, false);
        ASSERT_EQ(gPuck->holder, a->index);
        const float x = a->trajectory->X(), y = a->trajectory->Y();
        bool moved = false;
        for (int i = 0; i < 60 && !moved && MATCH_IsPlayLive(); ++i) {
            tick();
            moved = distance(a, x, y) > 60.0f || gPuck->holder != a->index || PASS_IsActive() || SHOT_IsActive();
        }
        EXPECT_TRUE(moved) << "anim " << std::hex << CHOREO_CurrentId(a);
        if (!MATCH_IsPlayLive()) break;
    }
}

// A skater whose roles do not steer him (a user's) is sent to a point by
// a steering request each tick, as the roles do.
TEST_F(LivePlay, ASkaterSentToAPointStopsWithinReachAndStands) {
    to_live();
    struct Case {
        const char* what;
        int32_t x, y;
        int speed, radius, mode;
    } cases[] = {
        {"far, at full speed, arriving", 0, 2000, 2, 0, 4},
        {"far, at full speed, stopping", -1200, -1800, 2, 0, 1},
        {"at a skating pace", 300, 300, 1, 0, 4},
    };
    Actor* a = PLAYER_Actor(slot(0, 2));
    a->user = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int settled = -1, stayed = 0;
        float worst = 0.0f;
        for (int i = 0; i < 900 && stayed < 300; ++i) {
            SteerArgs r;
            r.x = c.x, r.y = c.y, r.speed = c.speed, r.radiusIndex = c.radius, r.mode = c.mode;
            AI_ApplySteerRequest(a, r);
            tick();
            const float d = distance(a, float(c.x), float(c.y));
            if (settled < 0 && d <= 150.0f && a->trajectory->m_speed == 0.0f) settled = i;
            if (settled >= 0) {
                worst = std::max(worst, d);
                stayed += a->trajectory->m_speed == 0.0f && d <= 150.0f ? 1 : -1000;
            }
        }
        EXPECT_GE(settled, 0);
        EXPECT_EQ(stayed, 300) << "drifted to " << worst;
    }
    a->user = -1;
}

class Shootout : public PlayRun {
  protected:
    void adjust() override { setup().gameMode = 3; }
};

TEST_F(Shootout, FiveRoundsOrMoreEndWithAWinner) {
    int shots = 0, ends = 0;
    for (int i = 0; i < 30000 && MATCH_GetPhase() != PHASE_ENDGAME; ++i) tick();
    if (getenv("H62_DBG")) std::fputs(read_file(log_).c_str(), stderr);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_ENDGAME);
    for (const LoggedEvent& e : events()) {
        shots += e.id == 70;
        ends += e.id == 50 && e.a == 3;
    }
    EXPECT_NE(gTeams[0].shootoutGoals, gTeams[1].shootoutGoals);
    EXPECT_GE(gMatch.shootoutAttempts, 6);
    EXPECT_GE(shots, 1);
    EXPECT_GE(ends, 1);
}

} // namespace
