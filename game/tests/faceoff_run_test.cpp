// Whole faceoffs on the builder's skeleton and animation banks, ticked in
// the runner's order: the stages in order with their game events, the drop
// at the referee's animation event, the draw won at its win frame and passed
// back; the gathering's time limit; a drop animation without its event.
#include "game/tests/playrun.h"

#include "ai/faceoff/draw.h"
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/clock/clock.h"
#include "match/flow/flow.h"
#include "match/play/play.h"
#include "match/referee/referee.h"
#include "match/stoppage/stoppage.h"
#include "shell/clock/clock.h"
#include "game/runner/frameloop.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/faceoffanims.h"
#include "tools/mkdata/lib/gametree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace faceoff_run_test {

namespace {

using namespace matchtest;

using FaceoffRun = PlayRun;

TEST_F(FaceoffRun, StagesInOrderToLivePlay) {
    to_faceoff();
    struct Seen {
        int state = -1;
        uint32_t tick = 0;
    };
    std::vector<Seen> stages;
    int refFrameAtRelease = -1, winnerFrame = -1;
    float heightAtLanding = -1;
    uint32_t winTick = 0;
    float puckHeading = 0, puckSpeed = 0;
    int winnerSide = -1;
    for (int i = 0; i < 1500 && MATCH_GetPhase() == PHASE_FACEOFF; ++i) {
        const int before = FACEOFF_GetState();
        const uint8_t winner = gMatch.draw.winner;
        tick();
        const int now = MATCH_GetPhase() == PHASE_LIVE ? 0 : FACEOFF_GetState();
        if (now != before) {
            stages.push_back({now, gMatch.tick});
            if (now == 5 && CHOREO_CurrentId(gReferee) == REF_ANIM_DROP)
                refFrameAtRelease = CHOREO_Current(gReferee)->frame;
            if (now == 6) heightAtLanding = gPuck->puckTrajectory->m_position.y;
        }
        if (winner == 255 && gMatch.draw.winner != 255) {
            Actor* w = &gActors[gMatch.draw.winner];
            winnerSide = w->index / 20;
            winTick = gMatch.tick;
            if (CHOREO_CurrentId(w) == FACEOFF_AI_DRAW) winnerFrame = CHOREO_Current(w)->frame;
        }
        if (MATCH_GetPhase() == PHASE_LIVE) {
            puckHeading = gPuck->puckTrajectory->m_travelDir.Get();
            puckSpeed = gPuck->puckTrajectory->m_speed;
        }
    }
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    std::vector<int> order;
    for (const Seen& s : stages) order.push_back(s.state);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4, 5, 6, 0}));
    ASSERT_EQ(stages.size(), 6u);
    // Settling: more than 60 ticks.
    EXPECT_EQ(stages[1].tick - stages[0].tick, 61u);
    // The puck left the referee's hand at the drop's event and fell below 24.
    EXPECT_EQ(refFrameAtRelease, mkdata::FACEOFF_DROP_RELEASE);
    EXPECT_GE(heightAtLanding, 0.0f);
    EXPECT_LT(heightAtLanding, 24.0f);
    // The draw won at frame 7 with the puck down, passed back in the draw
    // direction at the release frame.
    EXPECT_EQ(winnerFrame, 7);
    EXPECT_GE(winTick, stages[4].tick);
    ASSERT_GE(winnerSide, 0);
    // Back toward his own end: straight back once the puck is down, or an
    // eighth to either side when he drew as it fell.
    const int dir = gMatch.draw.direction[winnerSide];
    const int back = gActors[winnerSide * 20].attackDir ? 4 : 0;
    EXPECT_LE(std::min((dir - back) & 7, (back - dir) & 7), 1) << dir;
    const float want = float(dir) * 3.14159265f / 4.0f;
    if (gPuck->holder >= 0) {
        // A quick pass to the teammate found that way, already on his stick.
        EXPECT_EQ(gPuck->holder / 20, winnerSide);
    } else {
        EXPECT_LT(std::fabs(std::remainder(puckHeading - want, 6.2831853f)), 75.0f * 3.14159265f / 180.0f);
        EXPECT_GT(puckSpeed, 0.0f);
    }

    std::vector<int> ids;
    for (const LoggedEvent& e : events())
        if (e.id == 43 || e.id == 82 || e.id == 25 || e.id == 10) ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{43, 82, 25, 10}));
}

TEST_F(FaceoffRun, PlayersWhoNeverArriveGetTheDropAfter201TicksAndTheRefereesWalk) {
    to_faceoff();
    // Nobody was placed: every skater far from his target and stuck there;
    // the referee held for 250 ticks and then left to walk to the dot.
    gMatch.faceoff.started = 0;
    for (int i = 0; i < 40; ++i)
        if (ACTOR_IsOnIce(&gActors[i]) && gPlayerAI[i].slot < 7) {
            ACTOR_SetPosition(&gActors[i], i < 20 ? -1900.0f : 1900.0f, float(i % 20) * 100.0f);
            gActors[i].frozen = 1;
        }
    ACTOR_SetPosition(gReferee, 0.0f, 3000.0f);
    FACEOFF_SetRefereeReady(false);
    gReferee->frozen = 1;
    uint32_t gatherStart = gMatch.tick, settled = 0, refereeReady = 0;
    for (int i = 0; i < 600 && !settled; ++i) {
        if (i == 250) gReferee->frozen = 0;
        tick();
        if (!refereeReady && FACEOFF_IsRefereeReady()) refereeReady = gMatch.tick;
        if (FACEOFF_GetState() == 2) settled = gMatch.tick;
    }
    ASSERT_NE(refereeReady, 0u);
    ASSERT_NE(settled, 0u);
    EXPECT_GT(refereeReady - gatherStart, 251u) << "the referee walked from y 3000";
    EXPECT_LE(settled - refereeReady, 1u) << "the players were counted in at 201 ticks";
    for (int i = 0; i < 40; ++i) gActors[i].frozen = 0;

    // A faceoff set up from a save point after play starts the referee over
    // as well: he heads for the dot from where the line-up puts him and the
    // drop follows him in, well inside the 201 ticks (he was once left at
    // the centre, not ready, until the limit).
    MATCH_StopWithSpot(nullptr, 8);
    for (int i = 0; i < 400 && MATCH_GetPhase() != PHASE_FACEOFF; ++i) tick();
    to_faceoff();
    gatherStart = gMatch.tick;
    settled = refereeReady = 0;
    for (int i = 0; i < 400 && !settled; ++i) {
        tick();
        if (!refereeReady && FACEOFF_IsRefereeReady()) refereeReady = gMatch.tick;
        if (FACEOFF_GetState() == 2) settled = gMatch.tick;
    }
    ASSERT_NE(refereeReady, 0u);
    ASSERT_NE(settled, 0u);
    EXPECT_LT(settled - gatherStart, 201u);
    EXPECT_LE(settled - refereeReady, 1u);
}

TEST_F(FaceoffRun, ADropAnimationWithoutItsEventStillDrops) {
    // A plain animation of 30 frames and no events stands in for the drop.
    REFEREE_SetDropAnim(0x170024);
    to_faceoff();
    uint32_t dropping = 0, falling = 0;
    for (int i = 0; i < 600 && !falling; ++i) {
        tick();
        if (!dropping && FACEOFF_GetState() == 4) dropping = gMatch.tick;
        if (FACEOFF_GetState() == 5) falling = gMatch.tick;
    }
    ASSERT_NE(dropping, 0u);
    ASSERT_NE(falling, 0u);
    // At the animation's end, well before the faceoff's own time limit.
    EXPECT_GE(falling - dropping, 28u);
    EXPECT_LE(falling - dropping, 31u);
    for (int i = 0; i < 600 && MATCH_GetPhase() == PHASE_FACEOFF; ++i) tick();
    EXPECT_EQ(MATCH_GetPhase(), PHASE_LIVE);
}

} // namespace

}  // namespace faceoff_run_test
