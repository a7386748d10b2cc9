// The builder's set plays run in a live match: the draw play's cast skates
// to its spots, the point man passes across and his partner shoots; the
// coach calls the breakout for a defenceman behind his net; a play is a
// line of the match log.
#include "ai/setplay/setplay.h"
#include "ai/setplay/starter.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/tactics/tactics.h"
#include "ai/tests/scene.h"
#include "match/action/action.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/shot/play.h"
#include "match/tests/mini_runner.h"
#include "tools/mkdata/lib/setplays.h"

#include <cmath>
#include <vector>

namespace matchtest {
namespace {

// The match's own world, but the shots it is asked for are noted: this
// runner plays no animations, so a shot's windup never starts.
std::vector<int> g_shots;
ScraiWorld g_noting;
int noting_shoot(int player) {
    g_shots.push_back(player);
    return SCRAI_MatchWorld().shoot(player);
}

class SetPlayRun : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        setup().offplayScript = 0;
        build();
        MATCH_Setup();
        for (int i = 0; i < 600 && MATCH_GetPhase() != PHASE_LIVE; ++i) frame();
        ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
        files = mkdata::make_setplays();
        ASSERT_EQ(SCRAI_LoadFrom(files.index.data(), int(files.index.size()), files.code.data(),
                                 int(files.code.size())),
                  1);
        s0 = gActors[0].attackDir ? 1.0f : -1.0f;
        g_shots.clear();
        g_noting = SCRAI_MatchWorld();
        g_noting.shoot = noting_shoot;
        SCRAI_SetWorld(&g_noting);
    }
    void TearDown() override {
        SCRAI_SetWorld(nullptr);
        SCRAI_Unload();
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
    Actor* actor(int side, int code) { return PLAYER_Actor(slot(side, code)); }
    void place_frame(Actor* a, int side, float x, float y) {
        const float s = side == 0 ? s0 : -s0;
        a->trajectory->TRAJ_SetPosition(s * x, s * y);
        a->trajectory->TRAJ_StoreRounded();
        AI_ClearDistanceCache();
    }
    // The distance of the player from a spot of his attacking frame in feet.
    float off_spot(Actor* a, int side, float fx, float fy) {
        const float s = side == 0 ? s0 : -s0;
        return std::hypot(a->trajectory->X() - s * fx * 48.0f, a->trajectory->Y() - s * fy * 48.0f);
    }
    // What this runner leaves out of the players' tick: their behaviour
    // slots run, each skater of the side moves up to 30 units a tick toward
    // the target his steering holds, and the moves it does not play (a
    // reception's) end at once.
    void skate(int side) {
        for (int code = 1; code < 6; ++code) {
            Actor* a = actor(side, code);
            AI_RunBehaviour(a);
            if (a->actionState) a->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
            const SteeringRecord& r = gSteering[a->index];
            if (!r.active) continue;
            const float x = a->trajectory->X(), y = a->trajectory->Y();
            const float dx = float(r.adjustedX) - x, dy = float(r.adjustedY) - y;
            const float d = std::hypot(dx, dy);
            const float step = d < 30.0f ? 1.0f : 30.0f / d;
            a->trajectory->TRAJ_SetPosition(x + dx * step, y + dy * step);
            a->trajectory->TRAJ_StoreRounded();
        }
        AI_ClearDistanceCache();
    }
    void give(MatchPlayer* p) {
        for (TeamAIRecord& t : gTeamAI) t.mode &= uint8_t(~TEAMMODE_NOPOSSESSION);
        PUCK_TakePossession(p, false);
    }
    mkdata::SetPlayFiles files;
    float s0 = 1.0f;
};

TEST_F(SetPlayRun, TheDrawPlaysCastSkatesPassesAndShoots) {
    // The other side waits deep in its own end; the play is side 0's.
    for (int code = 1; code < 6; ++code) place_frame(actor(1, code), 1, -600.0f + 300.0f * float(code), -3000.0f);
    MatchPlayer* carrier = slot(0, 2);
    MatchPlayer* screen = slot(0, 4);
    MatchPlayer* shooter = slot(0, 1);
    place_frame(actor(0, 2), 0, 900.0f, 1900.0f);
    place_frame(actor(0, 4), 0, 300.0f, 2700.0f);
    place_frame(actor(0, 1), 0, -900.0f, 1900.0f);
    place_frame(actor(0, 3), 0, -1500.0f, 3000.0f);
    place_frame(actor(0, 5), 0, 1500.0f, 3000.0f);
    give(carrier);
    frame();
    ASSERT_EQ(gPossession.carrier, carrier);
    ASSERT_EQ(SCRAI_Start(SCRAI_PLAY_DRAW, &gScraiTeams[0], 0, carrier->index, screen->index, shooter->index, -1, -1),
              1);
    bool passed = false;
    int carrierThere = -1, passedAt = -1;
    float screenBest = 1e9f, shooterStart = off_spot(PLAYER_Actor(shooter), 0, 14, 34), shooterBest = shooterStart;
    for (int t = 0; t < 300 && g_shots.empty(); ++t) {
        frame();
        skate(0);
        if (carrierThere < 0 && off_spot(PLAYER_Actor(carrier), 0, -10, 34) < 192.0f) carrierThere = t;
        shooterBest = std::min(shooterBest, off_spot(PLAYER_Actor(shooter), 0, 14, 34));
        screenBest = std::min(screenBest, off_spot(PLAYER_Actor(screen), 0, 0, 83));
        if (!passed && PASS_IsActive() && PASS_GetPasser() == PLAYER_Actor(carrier)) passed = true, passedAt = t;
    }
    EXPECT_GE(carrierThere, 0) << "the point man steps into the middle";
    EXPECT_LT(shooterBest, shooterStart - 480.0f) << "his partner heads for the other point";
    EXPECT_LT(screenBest, 192.0f) << "the screen stands in front of the net";
    ASSERT_TRUE(passed);
    // He does not stand on his spot with the puck waiting for the others.
    EXPECT_LE(passedAt - carrierThere, 3);
    // The shot is asked of the partner once the pass reached him.
    ASSERT_EQ(g_shots, std::vector<int>{shooter->index});
    EXPECT_EQ(gPossession.carrier, shooter);
    // The play is over once the shot is away; the cast plays its roles again.
    for (int t = 0; t < 3; ++t) frame();
    EXPECT_LT(gScraiTeams[0].script, 0);
    EXPECT_EQ(SCRAI_PlayerStep(shooter->index), 0);
}

// A carrier alone in his own zone, nobody near him: his carrier role asks
// the decision and he skates up ice (or passes) at once, rather than
// standing with the puck.
TEST_F(SetPlayRun, AnOpenCarrierInHisOwnZoneSkatesUpIce) {
    for (int code = 1; code < 6; ++code) place_frame(actor(1, code), 1, -600.0f + 300.0f * float(code), -3000.0f);
    place_frame(actor(0, 1), 0, -900.0f, -1200.0f);
    place_frame(actor(0, 2), 0, 900.0f, -1200.0f);
    place_frame(actor(0, 4), 0, 0.0f, 300.0f);
    place_frame(actor(0, 5), 0, 1500.0f, 300.0f);
    MatchPlayer* carrier = slot(0, 3);
    place_frame(actor(0, 3), 0, -1200.0f, -2800.0f);
    give(carrier);
    frame();
    ASSERT_EQ(gPossession.carrier, carrier);
    const PlayerAIRecord* ai = PLAYER_AI(carrier);
    const RoleAgent* agent = nullptr;
    for (int i = 0; i < RSUTIL_AgentCount(); ++i)
        if (RSUTIL_Agent(i) && RSUTIL_Agent(i)->player == ai) agent = RSUTIL_Agent(i);
    ASSERT_NE(agent, nullptr);
    const int32_t startY = ai->attackY;
    bool carrierRole = false, passed = false;
    int t = 0;
    for (; t < 90 && gPossession.carrier == carrier && !passed; ++t) {
        frame();
        skate(0);
        carrierRole |= RSUTIL_StackHoldsRole(agent, ROLE_OFF_BREAKOUT_FWD_PCAI) ||
                       RSUTIL_StackHoldsRole(agent, ROLE_OFF_NZ_FWD_PCAI);
        passed |= PASS_IsActive() && PASS_GetPasser() == PLAYER_Actor(carrier);
        if (ai->attackY - startY > 720) break;
    }
    EXPECT_TRUE(carrierRole) << "his carrier role decides for him";
    EXPECT_TRUE(passed || ai->attackY - startY > 720) << "after " << t << " ticks he is at " << ai->attackY;
    EXPECT_LT(t, 90);
    EXPECT_LT(gScraiTeams[0].script, 0) << "no set play holds him";
}

// A defenceman with the puck behind his own net: the coach calls the
// breakout up the wall of his side, with its wing and centre, once a
// possession.
TEST_F(SetPlayRun, ADefencemanBehindHisNetStartsTheBreakout) {
    MatchPlayer* d = slot(0, 1);
    place_frame(actor(0, 1), 0, -300.0f, -4500.0f);
    for (int code = 1; code < 6; ++code) place_frame(actor(1, code), 1, -600.0f + 300.0f * float(code), -3000.0f);
    give(d);
    frame();
    ASSERT_EQ(gPossession.carrier, d);
    TEAM_AssignSlots(&gTeams[0]);
    const PlayerAIRecord* ai = PLAYER_AI(d);
    ASSERT_LT(ai->attackY, -4272);
    int started = -1;
    for (uint32_t seed = 1; seed < 40 && started < 0; ++seed) {
        SCRAI_ResetPlays();
        RAND_SetSeed(seed);
        started = SCRAI_ConsiderPlay(&gTeams[0]);
    }
    const bool left = ai->attackX < 0;
    EXPECT_EQ(started, left ? SCRAI_PLAY_BREAKOUT_LEFT : SCRAI_PLAY_BREAKOUT_RIGHT);
    ASSERT_GE(gScraiTeams[0].script, 0);
    EXPECT_EQ(gScraiTeams[0].cast[0], d->index);
    EXPECT_EQ(gScraiTeams[0].cast[1], TEAM_PositionHolder(&gTeams[0], left ? 3 : 5)->index);
    EXPECT_EQ(gScraiTeams[0].cast[2], TEAM_PositionHolder(&gTeams[0], 4)->index);
    // Once a possession: stopped, it is not called again.
    SCRAI_Stop(&gScraiTeams[0]);
    EXPECT_EQ(SCRAI_ConsiderPlay(&gTeams[0]), -1);
}


// A carrier skating up the boards through the neutral zone against a
// defence pair standing side by side in the middle: the weak-side man steps
// across toward the carrier and the puck-side man drops to the middle, so
// the two cross; each keeps his sided role while they do, rather than the
// two swapping roles every few ticks with neither played out.
TEST_F(SetPlayRun, TheDefencePairKeepsItsSidesWhileCrossing) {
    for (int code = 3; code < 6; ++code) place_frame(actor(1, code), 1, -900.0f + 600.0f * float(code - 3), 2600.0f);
    for (int code = 1; code < 6; ++code)
        if (code != 4) place_frame(actor(0, code), 0, -1200.0f + 600.0f * float(code), -2600.0f);
    // Each on his own side: slot 1 plays at +x of the attackers' frame.
    place_frame(actor(1, 1), 0, 120.0f, 900.0f);
    place_frame(actor(1, 2), 0, -120.0f, 900.0f);
    MatchPlayer* carrier = slot(0, 4);
    Actor* ca = PLAYER_Actor(carrier);
    float y = -1200.0f;
    place_frame(ca, 0, 1500.0f, y);
    give(carrier);
    // Long after the faceoff, so that no lost-faceoff role holds them.
    for (int i = 0; i < 60; ++i) frame();
    ASSERT_EQ(gPossession.carrier, carrier);
    const RoleAgent* ag[3] = {};
    for (int i = 0; i < RSUTIL_AgentCount(); ++i)
        for (int code = 1; code < 3; ++code)
            if (RSUTIL_Agent(i) && RSUTIL_Agent(i)->player == PLAYER_AI(slot(1, code))) ag[code] = RSUTIL_Agent(i);
    ASSERT_TRUE(ag[1] && ag[2]);
    int held[3] = {}, swaps = 0;
    bool crossed = false;
    const float x0 = actor(1, 1)->trajectory->X() - actor(1, 2)->trajectory->X();
    for (int t = 0; t < 60 && gPossession.carrier == carrier; ++t) {
        y += 20.0f;
        place_frame(ca, 0, 1500.0f, y);
        ca->trajectory->m_speed = 20.0f;
        ca->trajectory->m_travelDir = CAngle(s0 > 0.0f ? 0.0f : 3.14159265f);
        frame();
        skate(1);
        for (int code = 1; code < 3; ++code) {
            const int id = ag[code]->top ? ag[code]->top->roleId : 0;
            if (id != ROLE_DEF_NZ_PUCKSIDED && id != ROLE_DEF_NZ_WEAKSIDED) continue;
            if (held[code] && held[code] != id) ++swaps;
            held[code] = id;
        }
        const float dx = actor(1, 1)->trajectory->X() - actor(1, 2)->trajectory->X();
        crossed |= (dx > 0.0f) != (x0 > 0.0f);
    }
    EXPECT_TRUE(crossed) << "the pair crossed";
    EXPECT_EQ(swaps, 0);
    // The carrier is on slot 1's side: the other man steps up on him.
    EXPECT_EQ(held[1], ROLE_DEF_NZ_PUCKSIDED);
    EXPECT_EQ(held[2], ROLE_DEF_NZ_WEAKSIDED);
}

} // namespace
} // namespace matchtest
