// The team in possession's play: the formations of the offensive systems,
// the point men by depth, the breakout, staying onside, the zone-entry
// options of the rush, position swaps and the tactic a team picks.
#include "ai/carrier/carrier.h"
#include "ai/offence/offence.h"
#include "ai/steer/steer.h"
#include "ai/tactics/settings.h"
#include "ai/tactics/tactics.h"
#include "ai/tests/scene.h"
#include "match/faceoff/faceoff.h"
#include "match/rand/rand.h"
#include "match/puck/puck.h"
#include "match/rink/rink.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace matchtest {
namespace offence_test {
namespace {

constexpr int32_t kBlue = 1412, kGoal = 4272;

struct Spot {
    int32_t x, y;
    bool operator==(const Spot& o) const { return x == o.x && y == o.y; }
};
std::ostream& operator<<(std::ostream& os, const Spot& s) {
    return os << "(" << s.x << ", " << s.y << ")";
}

class Offence : public Scene {
  protected:
    int32_t hw = 2040;
    void SetUp() override {
        Scene::SetUp();
        hw = RINK_GetWidth() / 2;
        faceoff_age(1000);
        // Everybody plays at the team's depth (entry 2) unless a test moves
        // him.
        for (MatchPlayer& p : gPlayers) p.signedAttr = 0;
        gTacticsSettings[0].level1 = gTacticsSettings[1].level1 = 2;
        // The opponents wait far away in side 0's own end (their goalie
        // stays in his net), so nobody's support offset moves a spot.
        const float xs[5] = {-1500, -500, 500, 1500, 0};
        for (int code = 1; code < 6; ++code) place_frame(PLAYER_Actor(slot(1, code)), 0, xs[code - 1], -3300);
    }
    void TearDown() override {
        for (int i = 0; i < 40; ++i) gActors[i].user = -1;
        Scene::TearDown();
    }
    Actor* actor(int code) { return PLAYER_Actor(slot(0, code)); }
    // The ticks since the last faceoff.
    void faceoff_age(int ticks) { gMatch.tick += uint32_t(ticks - FACEOFF_GetAge()); }
    // The steering target of side 0's player, in side 0's attacking frame.
    Spot target(int code) {
        const SteeringRecord& r = gSteering[actor(code)->index];
        return {int32_t(s0) * r.targetX, int32_t(s0) * r.targetY};
    }
    int top(int code) { return stack_of(agent(slot(0, code))).back(); }
    // Side 0 has the puck with the player of the code (or loose at x, y).
    void carry(int code, float x, float y) {
        place_frame(actor(code), 0, x, y);
        place_frame(gPuck, 0, x, y);
        TEAM_GivePuckTo(1, slot(0, code));
    }
    // One tick of the team layer for side 0's skaters.
    void tick() {
        TEAM_Update();
        RSUTIL_CheckExits();
        for (int code = 1; code < 6; ++code) RSUTIL_UpdateAgent(agent(slot(0, code)));
    }
};

// ---- Formations ----

struct FormationCase {
    int system;
    Spot lw, c, rw, d1, d2;
};

class Formation : public Offence, public ::testing::WithParamInterface<FormationCase> {};

// The right defenceman carries at the right point (1500, 2400) with the
// team's depth 60; the forwards stand outside the slot.
TEST_P(Formation, AttackersTakeTheSystemsSpots) {
    const FormationCase& k = GetParam();
    place_frame(actor(3), 0, -1700, 2000);
    place_frame(actor(4), 0, 0, 1800);
    place_frame(actor(5), 0, 1700, 2000);
    place_frame(actor(1), 0, -1000, 1600);
    carry(2, 1500, 2400);
    actor(2)->user = 0; // a human carrier: no decision moves the puck
    gTeamAI[0].tactic = int8_t(k.system);
    tick();
    auto resolve = [&](Spot s) {
        // x values beyond 10000 are relative to the half width.
        if (s.x > 10000) s.x = hw - (s.x - 20000);
        if (s.x < -10000) s.x = -hw + (-s.x - 20000);
        return s;
    };
    EXPECT_EQ(target(3), resolve(k.lw)) << "left wing";
    EXPECT_EQ(target(4), resolve(k.c)) << "centre";
    EXPECT_EQ(target(5), resolve(k.rw)) << "right wing";
    EXPECT_EQ(target(1), resolve(k.d1)) << "left defence";
    EXPECT_EQ(target(2), resolve(k.d2)) << "right defence";
}

// hw - n is written 20000 + n, -hw + n as -(20000 + n).
constexpr int32_t HW(int32_t n) {
    return 20000 + n;
}
const Spot kPointL{0, kBlue + 720}, kPointR{HW(240), kBlue + 720};
const Spot kTriLW{-240, kGoal - 720 - 240}, kTriC{HW(480), kGoal + 240}, kTriRW{HW(480), kGoal - 960 - 240};
const Spot kCrash{240, kGoal - 576};

INSTANTIATE_TEST_SUITE_P(
    Systems, Formation,
    ::testing::Values(
        // Triangle: the centre deep behind the net on the puck's side, the
        // strong-side wing on the half wall, the weak-side wing high.
        FormationCase{SYSTEM_TRIANGLE, kTriLW, kTriC, kTriRW, kPointL, kPointR},
        FormationCase{SYSTEM_BEHINDNET, kTriLW, kTriC, kTriRW, kPointL, kPointR},
        FormationCase{SYSTEM_OVERLOAD, kTriLW, kTriC, kTriRW, kPointL, kPointR},
        // Positional: the centre high between the puck and the middle, the
        // wings on their sides of it.
        FormationCase{SYSTEM_POSITIONAL, {-480, 3216}, {750, 2496}, {1440, 3216}, kPointL, kPointR},
        // Funnel: both wings drive the net, the centre in the high slot.
        FormationCase{SYSTEM_FUNNEL, kCrash, {750, kBlue + 1440}, kCrash, kPointL, kPointR},
        FormationCase{SYSTEM_CRASHNET, kCrash, kCrash, kCrash, kPointL, kPointR},
        // Four short: the centre in front, the wings high; four deep: all
        // three in front.
        FormationCase{SYSTEM_FOURSHORT, {-480, kBlue + 960}, {0, kGoal - 480}, {-480, kBlue + 960}, kPointL, kPointR},
        FormationCase{SYSTEM_FOURDEEP, {0, kGoal - 480}, {0, kGoal - 480}, {0, kGoal - 480}, kPointL, kPointR},
        // Diamond: a defenceman on top, the other and the left wing in the
        // middle, the centre and the right wing deep.
        FormationCase{SYSTEM_DIAMOND, {-720, kBlue + 1440}, {-480, kGoal - 240}, {480, kGoal - 480}, {750, kBlue + 384},
                      {960, kBlue + 1440}},
        // Umbrella: the centre in front on the puck's side, the strong-side
        // wing on the half wall, the weak-side wing far across.
        FormationCase{SYSTEM_UMBRELLA, {-(20000 - 510), kBlue + 1680}, {384, kGoal - 480},
                      {HW(384), kBlue + 1680}, kPointL, kPointR}));

TEST_F(Offence, SystemSixLeavesTheForwardsWithoutAFormation) {
    carry(2, 1500, 2400);
    actor(2)->user = 0;
    gTeamAI[0].tactic = 6;
    tick();
    for (int code : {3, 4, 5}) EXPECT_EQ(top(code), ROLE_OFF_OFFZONE_FWD) << code;
    EXPECT_EQ(top(1), ROLE_OFF_OFFPOINT_60);
}

// A player's own adjustment value moves the team's depth entry (2) for him.
TEST_F(Offence, APlayersAdjustmentMovesHisDepth) {
    MatchPlayer* p = slot(0, 1);
    const int8_t values[5] = {0, 2, 6, -2, -5};
    const int want[5] = {2, 3, 4, 1, 0};
    for (int i = 0; i < 5; ++i) {
        p->signedAttr = values[i];
        EXPECT_EQ(AI_PlayerDepth(PLAYER_AI(p)), want[i]) << int(values[i]);
    }
}

class BehindTheNet : public Offence, public ::testing::WithParamInterface<int> {};

// A carrier behind the goal line goes behind the net under most systems; the
// triangle keeps its wing in his own role.
TEST_P(BehindTheNet, TheCarriersRole) {
    const int system = GetParam();
    carry(5, 700, kGoal + 200);
    actor(5)->user = 0;
    gTeamAI[0].tactic = int8_t(system); // a change of possession ends the last one
    tick();
    const std::vector<int> s = stack_of(agent(slot(0, 5)));
    if (system == SYSTEM_TRIANGLE) {
        EXPECT_EQ(std::count(s.begin(), s.end(), ROLE_OFF_KALDRUP), 0);
        EXPECT_EQ(s.back(), ROLE_OFF_TRIANGLE_NORMAL);
    } else {
        EXPECT_EQ(s.back(), ROLE_OFF_KALDRUP);
        // Nobody near: he comes out on his side in front of the goal line.
        EXPECT_EQ(target(5), (Spot{384, kGoal - 720}));
    }
}

INSTANTIATE_TEST_SUITE_P(Systems, BehindTheNet, ::testing::Values(SYSTEM_POSITIONAL, SYSTEM_FUNNEL, SYSTEM_TRIANGLE));

// The point men's spots by the team's depth and the puck's strip: left and
// right defenceman, the carrier's spot at depth 20 240 further up.
TEST(PointSpots, ByDepthAndStrip) {
    constexpr int32_t hw = 2040, B = kBlue;
    struct Case {
        int depth;
        int32_t puckX;
        Spot left, right;
    } cases[] = {
        {0, 1500, {0, B + 240}, {hw - 720, B + 240}},
        {0, 0, {-960, B + 240}, {960, B + 240}},
        {0, -1500, {720 - hw, B + 240}, {0, B + 240}},
        {1, 1500, {0, B + 480}, {hw - 240, B + 240}},
        {1, 500, {-960, B + 480}, {960, B + 240}}, // the puck's side higher
        {1, -500, {-960, B + 240}, {960, B + 480}},
        {1, -1500, {240 - hw, B + 240}, {0, B + 480}},
        {2, 1500, {0, B + 720}, {hw - 240, B + 720}},
        {2, 0, {-960, B + 720}, {960, B + 720}},
        {3, 1500, {0, B + 480}, {hw - 240, B + 864}},
        {3, -1500, {240 - hw, B + 864}, {0, B + 480}},
        {4, 0, {-960, B + 864}, {960, B + 864}},
        {4, 1500, {0, B + 720}, {hw - 240, B + 960}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << k.depth << " puck " << k.puckX);
        int32_t l[2], r[2];
        AI_PointSpot(k.depth, 1, k.puckX, false, false, hw, l);
        AI_PointSpot(k.depth, 2, k.puckX, false, false, hw, r);
        EXPECT_EQ((Spot{l[0], l[1]}), k.left);
        EXPECT_EQ((Spot{r[0], r[1]}), k.right);
    }
    // At depth 20 the carrier stands 240 further up than his partner; at
    // depth 40 in the middle both stand back while a defenceman carries.
    int32_t carrier[2], partner[2];
    AI_PointSpot(0, 1, 0, true, true, hw, carrier);
    AI_PointSpot(0, 2, 0, false, true, hw, partner);
    EXPECT_EQ(carrier[1] - partner[1], 240);
    AI_PointSpot(1, 2, 500, false, true, hw, partner);
    EXPECT_EQ(partner[1], B + 480);
    EXPECT_EQ(AI_AdjustDepth(2, 6), 4);
    EXPECT_EQ(AI_AdjustDepth(2, 2), 3);
    EXPECT_EQ(AI_AdjustDepth(2, -2), 1);
    EXPECT_EQ(AI_AdjustDepth(1, -5), 0);
    EXPECT_EQ(AI_AdjustDepth(4, 1), 4);
}

// ---- Evasion and support ----

TEST(Evasion, AheadIsAvoidedToTheStickSideAndNeverIntoTheBoards) {
    // An opponent straight ahead, none on the stick side: the carrier veers
    // to his stick side, past 45 degrees away from the one ahead.
    EXPECT_EQ(AI_EvadeAngle(0x01, 1, 0, 0), 68);
    EXPECT_EQ(AI_EvadeAngle(0x01, 0, 0, 0), 293);
    EXPECT_EQ(AI_EvadeAngle(0x00, 1, 0, 0), -1);
    EXPECT_EQ(AI_EvadeAngle(0x70, 1, 0, 0), -1); // only behind him
    // Ahead and on the stick side: the other side.
    EXPECT_EQ(AI_EvadeAngle(0x03, 1, 0, 0), 282); // 315 - 22.5 - 11
    // Hugging the left boards: nothing further left; straight up or back.
    const int32_t leftBoards = 384 - 2040 - 10;
    for (uint8_t m : {uint8_t(0x83), uint8_t(0x81), uint8_t(0x01)}) {
        const int a = AI_EvadeAngle(m, 0, 0, leftBoards);
        SCOPED_TRACE(int(m));
        EXPECT_TRUE(a < 180 || a == 180) << a;
    }
    EXPECT_EQ(AI_EvadeAngle(0x01, 0, 0, leftBoards), 0);
    EXPECT_EQ(AI_EvadeAngle(0x01, 1, 4, leftBoards), 180); // skating back: not to the left
}

TEST(Support, TheOffsetPointsAwayFromTheOpponents) {
    EXPECT_EQ(AI_SupportClass(0), -1);
    EXPECT_EQ(AI_SupportClass(0x01), 4); // one ahead: step back
    EXPECT_EQ(AI_SupportClass(0x04), 6); // one to the right: step left
    EXPECT_EQ(AI_SupportClass(0x11), 2); // ahead and behind: the first free side
}

// A loose puck lying against the back of the net: the chaser's spot is the
// nearest one outside the net's box, within a stick of the puck, not the
// box's way round 240 further off (where he stood out of reach for good).
TEST_F(Offence, ALoosePuckBehindTheNetIsReachable) {
    Actor* a = actor(1);
    for (float side : {1.0f, -1.0f}) {
        place(a, 40.0f, side * 4697.0f);
        place(gPuck, 18.0f, side * 4428.0f);
        AI_SkateToLoosePuck(a, 2);
        const SteeringRecord& r = gSteering[a->index];
        EXPECT_LT(std::hypot(float(r.adjustedX) - 18.0f, float(r.adjustedY) - side * 4428.0f), 100.0f) << side;
        EXPECT_GT(std::fabs(float(r.adjustedY)), 4464.0f + 48.0f) << side;
    }
}

// ---- Breakout ----

TEST_F(Offence, BreakoutFromBehindTheNet) {
    place_frame(actor(2), 0, 1200, -3800);
    place_frame(actor(3), 0, -1500, -2500);
    place_frame(actor(4), 0, 0, -2700);
    place_frame(actor(5), 0, 1500, -2500);
    carry(1, 300, -4550);
    actor(1)->user = 0;
    TEAM_Update();
    TEAM_UpdateRush();
    EXPECT_EQ(gRush.situation, SITUATION_BREAKOUT);
    EXPECT_EQ(gRush.breakoutPhase, 1);
    tick();
    // The carrier skates up ice; his partner goes wide on the other side;
    // the forwards give him targets up the boards and in the middle.
    EXPECT_EQ(target(1), (Spot{300, -4550 + 960}));
    EXPECT_EQ(target(2), (Spot{300 + 1536, -3552}));
    EXPECT_EQ(target(3), (Spot{-1680, -4550 + 1440}));
    EXPECT_EQ(target(4), (Spot{0, -4550 + 1440}));
    EXPECT_EQ(target(5), (Spot{1680, -4550 + 1440}));
    EXPECT_EQ(top(3), ROLE_OFF_BREAKOUT_FWD_SETUP);
    // After a second the centre swings low on the far side for the pass.
    for (int i = 0; i < 31; ++i) tick();
    EXPECT_EQ(target(4), (Spot{-960, -4560}));
    // A forechecker straight ahead: the carrier veers to his stick side.
    place_frame(PLAYER_Actor(slot(1, 4)), 0, 300, -3900);
    tick();
    const Spot veer = target(1);
    EXPECT_NE(veer.x, 300);
    EXPECT_EQ(veer.x > 300, slot(0, 1)->stickHand != 0);
    // Carried out from behind the goal line: the fast break.
    place_frame(actor(1), 0, 300, -3900);
    place_frame(gPuck, 0, 300, -3900);
    place_frame(PLAYER_Actor(slot(1, 4)), 0, 0, 3300);
    TEAM_Update();
    TEAM_UpdateRush();
    EXPECT_EQ(gRush.breakoutPhase, 2);
    tick();
    EXPECT_EQ(top(3), ROLE_OFF_BREAKOUT_FWD_FASTBREAK);
    EXPECT_EQ(target(5), (Spot{1680, -3900 + 1440}));
}

TEST_F(Offence, FacingOffAtCentreTheDefencemanDropsBack) {
    // A faceoff at centre ice has just been won back to the defenceman.
    ASSERT_EQ(FACEOFF_GetSpotX(), 0.0f);
    ASSERT_EQ(FACEOFF_GetSpotY(), 0.0f);
    faceoff_age(20);
    place_frame(PLAYER_Actor(slot(1, 4)), 0, -600, -300);
    carry(1, -200, -500);
    actor(1)->user = 0;
    tick();
    EXPECT_EQ(top(1), ROLE_OFF_NZ_DEF_PCAI);
    // 1440 back, and away from the opponent on his left by 1440 less the
    // distance to him.
    const Spot t = target(1);
    EXPECT_EQ(t.y, -500 - 1440);
    const int away = 1440 - int(std::lround(std::hypot(400.0, 200.0)));
    EXPECT_EQ(t.x, -200 + away);
}

// ---- Neutral zone: onside and the loop-back ----

TEST_F(Offence, AForwardAheadOfThePuckWaitsOnside) {
    setup().rules |= 0x200;
    place_frame(actor(3), 0, -1000, 1000);
    place_frame(actor(5), 0, 1000, -200);
    carry(4, 0, 0);
    actor(4)->user = 0;
    tick();
    const std::vector<int> s = stack_of(agent(slot(0, 3)));
    EXPECT_EQ(s.back(), ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE);
    EXPECT_EQ(s[s.size() - 2], ROLE_OFF_NZ_AHEAD_OF_PUCK);
    const Spot t = target(3);
    EXPECT_LE(t.y, kBlue - 48);
    EXPECT_GE(t.y, 1000);
    EXPECT_EQ(std::abs(t.x + 1000), 384);
    // The other winger, behind the puck, keeps his support spot.
    EXPECT_EQ(top(5), ROLE_OFF_NZ_FWD);
}

TEST_F(Offence, WithoutTheOffsideRuleNobodyWaits) {
    setup().rules &= ~0x200u;
    place_frame(actor(3), 0, -1000, 1000);
    carry(4, 0, 0);
    actor(4)->user = 0;
    tick();
    EXPECT_EQ(top(3), ROLE_OFF_NZ_FWD);
    EXPECT_EQ(target(3), (Spot{-1680, 1344}));
}

TEST_F(Offence, AForwardRunningIntoTheBoardsLoopsBack) {
    setup().rules |= 0x200;
    Actor* lw = actor(3);
    place_frame(lw, 0, -1800, 1000);
    lw->trajectory->m_velocity.x = -20.0f * s0;
    carry(4, 0, 0);
    actor(4)->user = 0;
    TEAM_Update();
    EXPECT_EQ(AI_LoopBackTest(PLAYER_AI(slot(0, 3)), 0), 1);
    RSUTIL_CheckExits();
    RSUTIL_UpdateAgent(agent(slot(0, 3)));
    EXPECT_EQ(top(3), ROLE_OFF_NZ_LOOPBACK_NONPC);
    EXPECT_EQ(target(3), (Spot{-1800, 40}));
    // Back below 480 he leaves the loop.
    lw->trajectory->m_velocity.x = 0.0f;
    place_frame(lw, 0, -1800, 400);
    tick();
    EXPECT_NE(top(3), ROLE_OFF_NZ_LOOPBACK_NONPC);
    // The loop-back test's other cases.
    PlayerAIRecord* ai = PLAYER_AI(slot(0, 3));
    EXPECT_EQ(AI_LoopBackTest(ai, 1), 0); // below 960
    place_frame(lw, 0, -100, 1200);
    TEAM_Update();
    EXPECT_EQ(AI_LoopBackTest(ai, 1), 1);  // the widest right man on the left
    EXPECT_EQ(AI_LoopBackTest(ai, -1), 0);
    EXPECT_EQ(AI_LoopBackTest(ai, 0), 0);
}

// ---- Zone entry ----

TEST(RushKinds, TheCarriersOptionByAttackersAndDefenders) {
    struct Case {
        int n, d;
        std::map<int, int> share; // kind -> expected share in thousandths
    } cases[] = {
        {1, 0, {{RUSH_BREAKAWAY, 1000}}},
        {3, 0, {{RUSH_TONET, 1000}}},
        {1, 1, {{RUSH_TONET, 1000}}},
        {1, 2, {{RUSH_WIDE, 1000}}},
        {2, 1, {{RUSH_TONET, 750}, {RUSH_CROSS, 250}}},
        {3, 2, {{RUSH_CROSS, 250}, {RUSH_HIGHSLOT, 299}, {RUSH_TONET, 451}}},
        {2, 3, {{RUSH_WIDE, 1000}}},
        {4, 2, {{RUSH_TONET, 1000}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.n << " on " << k.d);
        RAND_SetSeed(1234);
        std::map<int, int> got;
        for (int i = 0; i < 4000; ++i) ++got[TEAM_CarrierRushKind(k.n, k.d)];
        for (auto [kind, share] : k.share) EXPECT_NEAR(got[kind] / 4.0, share, 30.0) << kind;
        int total = 0;
        for (auto [kind, count] : got) total += k.share.count(kind) ? count : 0;
        EXPECT_EQ(total, 4000);
    }
}

TEST(RushKinds, TheAttackSituationByThePucksDepth) {
    struct Case {
        int32_t y;
        int previous;
        bool carried;
        int want;
    } cases[] = {
        {-1413, 0, true, SITUATION_BREAKOUT}, {-1412, 0, true, SITUATION_NEUTRAL}, {1411, 0, true, SITUATION_NEUTRAL},
        {1412, 6, true, SITUATION_NONE},      {1413, 0, true, SITUATION_ATTACK},   {1413, 0, false, SITUATION_NONE},
        {3072, 0, true, SITUATION_ATTACK},    {3073, 0, true, SITUATION_NONE},    {3073, 6, true, SITUATION_ATTACK},
        {4273, 6, true, SITUATION_NONE},
    };
    for (const Case& k : cases) EXPECT_EQ(TEAM_ClassifySituation(k.y, k.previous, k.carried), k.want) << k.y;
}

// A lone carrier past the blue line with every defender behind him breaks
// away: he skates at the net.
TEST_F(Offence, ALoneCarrierBreaksAway) {
    for (int code = 1; code < 6; ++code) place_frame(PLAYER_Actor(slot(1, code)), 0, -1500.0f + 600 * code, 900);
    place_frame(actor(1), 0, -1000, 300);
    place_frame(actor(2), 0, 1000, 300);
    place_frame(actor(3), 0, -1500, 600);
    place_frame(actor(5), 0, 1500, 600);
    carry(4, 200, 1900);
    actor(4)->user = 0;
    TEAM_Update();
    TEAM_UpdateRush();
    EXPECT_EQ(gRush.attackers, 1);
    EXPECT_EQ(gRush.goalSide, 0);
    EXPECT_EQ(gRush.situation, SITUATION_ATTACK);
    EXPECT_EQ(PLAYER_AI(slot(0, 4))->rushKind, RUSH_BREAKAWAY);
    tick();
    EXPECT_EQ(top(4), ROLE_OFF_BREAKIN_PC_BRKWY);
    EXPECT_EQ(target(4), (Spot{0, kGoal}));
}

// A 2-on-1 draws the carrier's kind once: the rush he chose stands from tick
// to tick while he leads it; a new carrier draws again.
TEST_F(Offence, TheCarriersRushKindStandsWhileHeLeadsTheRush) {
    for (int code = 1; code < 6; ++code) place_frame(PLAYER_Actor(slot(1, code)), 0, -1500.0f + 600 * code, 900);
    place_frame(PLAYER_Actor(slot(1, 1)), 0, 0, 3000); // the one defender goal-side
    place_frame(actor(1), 0, -1000, 300);
    place_frame(actor(2), 0, 1000, 300);
    place_frame(actor(3), 0, -1500, 1700);
    place_frame(actor(5), 0, 1500, 600);
    carry(4, 200, 1900);
    std::set<int> seen;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        RAND_SetSeed(seed);
        TACTICS_Reset();
        TEAM_Update();
        TEAM_UpdateRush();
        ASSERT_EQ(gRush.attackers, 2);
        ASSERT_EQ(gRush.goalSide, 1);
        const int first = PLAYER_AI(slot(0, 4))->rushKind;
        EXPECT_EQ(first, TEAM_CarrierRushKindFor(2, 1, gRush.kindDraw));
        seen.insert(first);
        for (int i = 0; i < 40; ++i) {
            TEAM_UpdateRush();
            ASSERT_EQ(PLAYER_AI(slot(0, 4))->rushKind, first) << "seed " << seed << " tick " << i;
        }
    }
    EXPECT_EQ(seen, (std::set<int>{RUSH_TONET, RUSH_CROSS})); // still drawn, once per carrier
    carry(3, -1500, 1700);
    TEAM_UpdateRush();
    EXPECT_EQ(gRush.kindHead, slot(0, 3));
}

// A breakaway carrier who comes to a stop within reach of his spot, short
// of the line where he would shoot, shoots there rather than stand with the
// puck.
struct StoppedShortCase {
    int role;
    float x, y;
};
std::ostream& operator<<(std::ostream& os, const StoppedShortCase& k) {
    return os << "role " << k.role << " at (" << k.x << ", " << k.y << ")";
}
// The shot plays its real move.
class StoppedShort : public WithBuilderBanks<Offence>, public ::testing::WithParamInterface<StoppedShortCase> {
  protected:
    void SetUp() override {
        Offence::SetUp();
        ASSERT_TRUE(start_choreo());
    }
};

TEST_P(StoppedShort, TheBreakawayCarrierStillShoots) {
    const StoppedShortCase& k = GetParam();
    for (int code = 1; code < 6; ++code) place_frame(PLAYER_Actor(slot(1, code)), 0, -1500.0f + 600 * code, -900);
    place_frame(actor(1), 0, -1000, 300);
    place_frame(actor(2), 0, 1000, 300);
    place_frame(actor(3), 0, -1500, 600);
    place_frame(actor(5), 0, 1500, 600);
    actor(4)->user = -1;
    slot(0, 4)->ratings.effective[7] = 40; // shoots rather than dekes
    // The breakaway draws its way in: draws until it is this case's.
    bool found = false;
    for (uint32_t seed = 1; seed < 200 && !found; ++seed) {
        RSUTIL_ResetAgents();
        RAND_SetSeed(seed);
        carry(4, 0, 3000);
        PUCK_TakePossession(slot(0, 4), false);
        TEAM_Update();
        TEAM_UpdateRush();
        tick();
        found = top(4) == k.role;
    }
    ASSERT_TRUE(found);
    ASSERT_FALSE(SHOT_IsActive());
    carry(4, k.x, k.y);
    PUCK_TakePossession(slot(0, 4), false);
    tick();
    EXPECT_EQ(top(4), k.role);
    EXPECT_TRUE(SHOT_IsActive());
}

INSTANTIATE_TEST_SUITE_P(Cuts, StoppedShort,
                         ::testing::Values(StoppedShortCase{ROLE_OFF_BREAKIN_PC_BRKWY_CL, -740, 3978},
                                           StoppedShortCase{ROLE_OFF_BREAKIN_PC_BRKWY_CR, 740, 3978},
                                           StoppedShortCase{ROLE_OFF_BREAKIN_PC_BRKWY_S, 20, 3880}));

TEST_F(Offence, EachPlayerTakesTheEntryRoleOfHisOption) {
    place_frame(actor(1), 0, -1000, 1000);
    place_frame(actor(2), 0, 1000, 1000);
    place_frame(actor(3), 0, -1500, 1700);
    place_frame(actor(5), 0, 1500, 1500);
    carry(4, -300, 1700);
    actor(4)->user = 0;
    gRush.situation = SITUATION_ATTACK;
    PLAYER_AI(slot(0, 3))->attackOption = RUSH_CRASHER;
    PLAYER_AI(slot(0, 5))->attackOption = RUSH_SUPPORT;
    PLAYER_AI(slot(0, 4))->attackOption = RUSH_CROSS;
    PLAYER_AI(slot(0, 1))->attackOption = RUSH_BREAKAWAY;
    TEAM_Update();
    RSUTIL_CheckExits();
    for (int code : {3, 5, 4, 1}) RSUTIL_UpdateAgent(agent(slot(0, code)));
    // The crasher drives the far post, the support man the near one.
    EXPECT_EQ(top(3), ROLE_OFF_BREAKIN_CRASHER);
    EXPECT_EQ(target(3), (Spot{480, kGoal - 576}));
    EXPECT_EQ(top(5), ROLE_OFF_BREAKIN_SUPPORT);
    EXPECT_EQ(target(5), (Spot{-480, kGoal - 576}));
    // The carrier on the left cuts across.
    EXPECT_EQ(top(4), ROLE_OFF_BREAKIN_PC_CROSS_R);
    EXPECT_EQ(target(4), (Spot{-300, kGoal - 2160}));
    // A defenceman in the rush trades places with the deepest forward first.
    EXPECT_EQ(top(1), ROLE_OFF_BREAKIN_PC_BRKWY);
    const int pos = PLAYER_AI(slot(0, 1))->position;
    EXPECT_GE(pos, 3);
    EXPECT_LE(pos, 5);
    for (int code : {1, 3, 4, 5}) EXPECT_EQ(PLAYER_AI(slot(0, code))->attackOption, 0) << code;
}

TEST_F(Offence, ACarrierAloneAgainstTwoGoesWide) {
    carry(4, -300, 1700);
    actor(4)->user = 0;
    gRush.situation = SITUATION_ATTACK;
    PLAYER_AI(slot(0, 4))->attackOption = RUSH_WIDE;
    tick();
    EXPECT_EQ(top(4), ROLE_OFF_BREAKIN_PC_WIDE);
    EXPECT_EQ(target(4), (Spot{-1680, kGoal - 720}));
}

// ---- Swaps ----

TEST_F(Offence, SwapsKeepTheirCoolDown) {
    carry(4, 0, 0);
    MatchTeam* team = &gTeams[0];
    MatchPlayer *lw = slot(0, 3), *c = slot(0, 4), *rw = slot(0, 5);
    EXPECT_EQ(TEAM_SwapPositions(lw, lw, team, 0), 0);
    EXPECT_EQ(TEAM_SwapPositions(lw, nullptr, team, 0), 0);
    ASSERT_EQ(TEAM_SwapPositions(lw, c, team, 0), 1);
    EXPECT_EQ(PLAYER_AI(lw)->position, 4);
    EXPECT_EQ(PLAYER_AI(c)->position, 3);
    EXPECT_EQ(gTeamAI[0].positions[4], lw);
    EXPECT_EQ(PLAYER_AI(lw)->swapCooldown, 60);
    EXPECT_EQ(TEAM_SwapPositions(lw, rw, team, 0), 0); // cooling down
    EXPECT_EQ(TEAM_SwapPositions(rw, lw, team, 0), 1); // rw's own clock is free
    EXPECT_EQ(TEAM_SwapPositions(lw, c, team, 1), 1);  // forced
    // Rotations.
    TEAM_AssignSlots(team);
    TEAM_RotateForwards(team, 1);
    EXPECT_EQ(PLAYER_AI(lw)->position, 4);
    EXPECT_EQ(PLAYER_AI(c)->position, 5);
    EXPECT_EQ(PLAYER_AI(rw)->position, 3);
    EXPECT_EQ(PLAYER_AI(rw)->swapCooldown, 30);
    TEAM_RotateForwards(team, -1);
    EXPECT_EQ(PLAYER_AI(lw)->position, 3);
    TEAM_AssignSlots(team);
    TEAM_RotateFour(team, 0);
    EXPECT_EQ(PLAYER_AI(slot(0, 1))->position, 3);
    EXPECT_EQ(PLAYER_AI(slot(0, 2))->position, 1);
    EXPECT_EQ(PLAYER_AI(lw)->position, 4);
    EXPECT_EQ(PLAYER_AI(c)->position, 2);
}

TEST_F(Offence, AWingerAndACentreWhoCrossTradePlacesForTheCoolDown) {
    for (int code = 1; code < 6; ++code) PLAYER_AI(slot(0, code))->swapCooldown = 0;
    // The left wing carries round the net, deep below the centre.
    place_frame(actor(4), 0, 600, 3000);
    carry(3, -200, kGoal - 100);
    actor(3)->user = 0;
    gTeamAI[0].tactic = SYSTEM_TRIANGLE;
    tick();
    EXPECT_EQ(PLAYER_AI(slot(0, 3))->position, 4);
    EXPECT_EQ(PLAYER_AI(slot(0, 4))->position, 3);
    // The new left wing (the old centre) now carries deep: no swap back
    // while the clock runs.
    place_frame(actor(3), 0, -600, 3000);
    carry(4, -200, kGoal - 100);
    actor(4)->user = 0;
    for (int i = 0; i < 50; ++i) {
        tick();
        ASSERT_EQ(PLAYER_AI(slot(0, 4))->position, 3) << i;
    }
    for (int i = 0; i < 15; ++i) tick();
    EXPECT_EQ(PLAYER_AI(slot(0, 4))->position, 4);
}

// ---- Tactics ----

// The team's own data picks its roles: the first level of its tactics word
// is the offence's depth (the point men's role), the offensive style of its
// style word the forwards' system once the puck is carried into the zone.
struct TeamDataRow {
    uint32_t level1; // the tactics word's first level (bits 27-29), raw
    uint32_t style;  // the style word's offensive style (bits 0-2), 0 none
    int pointRole, system, forwardRole;
};
std::ostream& operator<<(std::ostream& os, const TeamDataRow& r) {
    return os << "level " << r.level1 << " style " << r.style;
}
class TeamData : public Offence, public ::testing::WithParamInterface<TeamDataRow> {};

TEST_P(TeamData, TheTeamsDataPicksItsRoles) {
    const TeamDataRow& r = GetParam();
    gMatch.period = 0;
    gMatch.clockSeconds = 1000;
    gTeams[0].goals = gTeams[1].goals = 0;
    setup().team[0].tacticsWord = r.level1 << 27;
    setup().team[0].rosterWord4 = r.style;
    TACTICS_Reset();
    TEAM_AdjustTactics(&gTeams[0]); // a level game: the word's own level
    EXPECT_EQ(TEAM_TacticsDepth(&gTeams[0]), int(r.level1 > 4 ? 4 : r.level1));
    place_frame(actor(3), 0, -1700, 2000);
    place_frame(actor(4), 0, 0, 1800);
    place_frame(actor(5), 0, 1700, 2000);
    place_frame(actor(2), 0, 1500, 1700);
    carry(1, -1500, 1700);
    actor(1)->user = 0; // a human carrier: no decision moves the puck
    gTeamAI[0].skaterCount = gTeamAI[1].skaterCount = 5;
    gTeamAI[0].tactic = 0;
    EXPECT_EQ(TEAM_ChooseTactic(&gTeams[0]), r.system);
    tick();
    const std::vector<int> d = stack_of(agent(slot(0, 2)));
    EXPECT_NE(std::find(d.begin(), d.end(), r.pointRole), d.end()) << "the right defenceman's depth";
    int forwards = 0;
    for (int code : {3, 4, 5}) {
        const std::vector<int> f = stack_of(agent(slot(0, code)));
        forwards += std::find(f.begin(), f.end(), r.forwardRole) != f.end();
    }
    EXPECT_GT(forwards, 0) << "the system's forwards";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TeamData,
    ::testing::Values(TeamDataRow{0, 1, ROLE_OFF_OFFPOINT_20, SYSTEM_TRIANGLE, ROLE_OFF_TRIANGLE},
                      TeamDataRow{1, 2, ROLE_OFF_OFFPOINT_40, SYSTEM_POSITIONAL, ROLE_OFF_POSITIONAL},
                      TeamDataRow{2, 3, ROLE_OFF_OFFPOINT_60, SYSTEM_FUNNEL, ROLE_OFF_FUNNEL},
                      TeamDataRow{3, 4, ROLE_OFF_OFFPOINT_80, SYSTEM_BEHINDNET, ROLE_OFF_BACKOFNET},
                      TeamDataRow{4, 5, ROLE_OFF_OFFPOINT_100, SYSTEM_CRASHNET, ROLE_OFF_CRASHNET},
                      // Beyond the last level the deepest; no style named:
                      // the record's own (behind the net).
                      TeamDataRow{7, 0, ROLE_OFF_OFFPOINT_100, SYSTEM_BEHINDNET, ROLE_OFF_BACKOFNET}));

// The point setting (tactics byte 13): at 4 a point man with room dumps the
// puck deep into the corner, at any other value only under pressure.
TEST_F(Offence, ThePointSettingSendsThePuckDeep) {
    carry(2, 1500, kBlue + 300);
    for (uint32_t point : {4u, 5u}) {
        SCOPED_TRACE(point);
        setup().team[0].rosterWord4 = point << 6;
        TACTICS_Reset();
        EXPECT_EQ(TEAM_TacticsByte(&gTeams[0], TACTICS_POINT), int(point));
        TEAM_Update();
        EXPECT_EQ(AI_DumpValue(0, slot(0, 2)) > 0, point == 4);
    }
}

TEST_F(Offence, TheTacticByStrengthAndStyle) {
    struct Case {
        int skaters, opponents, style, ppStyle;
        int want, cls;
    } cases[] = {
        {2, 5, 1, 1, SYSTEM_NONE, 0},        {3, 5, 1, 1, SYSTEM_FOURDEEP, 1},   {3, 3, 5, 2, SYSTEM_FOURDEEP, 1},
        {4, 5, 3, 1, SYSTEM_FOURSHORT, 1},   {4, 3, 6, 4, SYSTEM_FOURSHORT, 1},  {5, 5, 1, 1, SYSTEM_TRIANGLE, 1},
        {5, 5, 2, 1, SYSTEM_POSITIONAL, 1},  {5, 5, 3, 1, SYSTEM_FUNNEL, 1},     {5, 5, 4, 1, SYSTEM_BEHINDNET, 1},
        {5, 5, 5, 1, SYSTEM_CRASHNET, 1},    {5, 5, 0, 1, SYSTEM_NONE, 0},       {5, 5, 7, 1, SYSTEM_NONE, 0},
        {5, 4, 1, 1, SYSTEM_DIAMOND, 2},     {5, 4, 1, 2, SYSTEM_UMBRELLA, 2},   {5, 3, 1, 3, SYSTEM_OVERLOAD, 2},
        {5, 4, 1, 0, SYSTEM_NONE, 0},        {6, 5, 5, 1, SYSTEM_CRASHNET, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.skaters << " on " << k.opponents << " style " << k.style << "/" << k.ppStyle);
        carry(4, 0, 2000);
        gTeamAI[0].skaterCount = uint8_t(k.skaters);
        gTeamAI[1].skaterCount = uint8_t(k.opponents);
        gTactics[0].offensiveStyle = uint8_t(k.style);
        gTactics[0].powerPlayStyle = uint8_t(k.ppStyle);
        EXPECT_EQ(TEAM_ChooseTactic(&gTeams[0]), k.want);
        EXPECT_EQ(gTeamAI[0].tactic, k.want);
        EXPECT_EQ(gTactics[0].tacticClass, k.cls);
    }
    // The coach's random picks cover their systems.
    gTeamAI[1].skaterCount = 5;
    gTactics[0].offensiveStyle = 6;
    std::map<int, int> picks;
    RAND_SetSeed(77);
    for (int i = 0; i < 500; ++i) ++picks[TEAM_ChooseTactic(&gTeams[0])];
    EXPECT_EQ(picks.size(), 5u);
    for (auto [id, n] : picks) EXPECT_NEAR(n, 100, 35) << id;
    gTeamAI[1].skaterCount = 4;
    gTactics[0].powerPlayStyle = 4;
    picks.clear();
    for (int i = 0; i < 300; ++i) ++picks[TEAM_ChooseTactic(&gTeams[0])];
    EXPECT_EQ(picks.size(), 3u);
    EXPECT_TRUE(picks.count(SYSTEM_DIAMOND) && picks.count(SYSTEM_UMBRELLA) && picks.count(SYSTEM_OVERLOAD));
}

TEST_F(Offence, TheFunnelPutsTheMostAdvancedForwardOnTheLeft) {
    place_frame(actor(5), 0, 1500, 3000); // the most advanced
    place_frame(actor(4), 0, 0, 2500);
    place_frame(actor(3), 0, -1500, 2000);
    carry(1, -800, 1800);
    gTeamAI[0].skaterCount = gTeamAI[1].skaterCount = 5;
    gTactics[0].offensiveStyle = 3;
    TEAM_Update();
    ASSERT_EQ(TEAM_ChooseTactic(&gTeams[0]), SYSTEM_FUNNEL);
    EXPECT_EQ(PLAYER_AI(slot(0, 5))->position, 3);
    EXPECT_EQ(PLAYER_AI(slot(0, 4))->position, 5);
    EXPECT_EQ(PLAYER_AI(slot(0, 3))->position, 4);
    // Picked at the blue line, dropped when the puck goes back out.
    gTeamAI[0].tactic = 0;
    TEAM_UpdateTactics();
    EXPECT_EQ(gTeamAI[0].tactic, SYSTEM_FUNNEL);
    place_frame(gPuck, 0, 0, 1000);
    TEAM_Update();
    TEAM_UpdateTactics();
    EXPECT_EQ(gTeamAI[0].tactic, 0);
}

} // namespace
}  // namespace offence_test
} // namespace matchtest

namespace matchtest {
namespace offence_test {
namespace {

// The levels' shift by the score and the time left (a trailing team's
// turned to a push).
TEST(TacticsSettings, TheLevelsFollowTheScoreAndTheClock) {
    struct Case {
        int d, period, seconds, want;
    } cases[] = {
        {0, 0, 1200, 0}, {1, 0, 600, -1}, {-1, 0, 600, 1}, {3, 1, 600, -2}, {-2, 1, 600, 2},
        {0, 2, 299, -1}, {0, 2, 300, 0},  {-1, 2, 119, 3}, {1, 2, 119, -3}, {0, 3, 250, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(TEAM_TacticsShift(k.d, k.period, k.seconds), k.want) << k.d << " " << k.period << " " << k.seconds;
}

TEST_F(Offence, TheSettingsAtAFaceoff) {
    // Trailing by one late in the third: the levels rise by three, to at
    // most 4 and 3.
    gMatch.period = 2;
    gMatch.clockSeconds = 100;
    gTeams[0].goals = 1;
    gTeams[1].goals = 2;
    setup().team[0].tacticsWord = 0; // everything automatic
    TEAM_ResetTactics(&gTeams[0]);
    EXPECT_EQ(gTacticsSettings[0].autoFlags, 0x3F);
    TEAM_AdjustTactics(&gTeams[0]);
    EXPECT_EQ(gTacticsSettings[0].level1, 3);
    EXPECT_EQ(gTacticsSettings[0].level2, 3);
    // An empty net: both at 4.
    const int16_t g = gTeams[0].goalie;
    gTeams[0].goalie = -1;
    TEAM_AdjustTactics(&gTeams[0]);
    EXPECT_EQ(gTacticsSettings[0].level1, 4);
    EXPECT_EQ(gTacticsSettings[0].level2, 4);
    gTeams[0].goalie = g;
    // Lopsided: each setting drawn among its level's allowed values.
    gTeams[1].goals = 5;
    gMatch.clockSeconds = 1000;
    RAND_SetSeed(9);
    for (int i = 0; i < 50; ++i) {
        TEAM_AdjustTactics(&gTeams[0]);
        const TacticsSettings& s = gTacticsSettings[0];
        ASSERT_EQ(s.level1, 2);
        ASSERT_EQ(s.level2, 2);
        EXPECT_TRUE((0x14 >> s.s8) & 1) << int(s.s8);
        EXPECT_TRUE((0x04 >> s.s9) & 1) << int(s.s9);
        EXPECT_TRUE((0x22 >> s.s10) & 1) << int(s.s10);
        EXPECT_TRUE((0x18 >> s.s11) & 1) << int(s.s11);
    }
}

TEST_F(Offence, TheTacticsWordOfTheTeamBlock) {
    // Levels 3 and automatic; S8 2, S9 automatic, S10 1, S11 4.
    setup().team[0].tacticsWord = 3u << 27 | 0u << 24 | 2u | 1u << 3 | 0u << 6 | 4u << 9;
    TEAM_ResetTactics(&gTeams[0]);
    const TacticsSettings& s = gTacticsSettings[0];
    EXPECT_EQ(s.autoFlags, 0x02 | 0x10);
    EXPECT_EQ(s.level1, 2);
    EXPECT_EQ(s.s8, 2);
    EXPECT_EQ(s.s10, 1);
    EXPECT_EQ(s.s11, 4);
    // A close game early on: the raw levels, the settings from the word.
    gMatch.period = 0;
    gMatch.clockSeconds = 1000;
    gTeams[0].goals = gTeams[1].goals = 0;
    TEAM_AdjustTactics(&gTeams[0]);
    EXPECT_EQ(s.level1, 3);
    EXPECT_EQ(s.level2, 0);
    EXPECT_EQ(s.s8, 2);
    EXPECT_EQ(s.s9, 0);
    EXPECT_EQ(s.s10, 1);
    EXPECT_EQ(s.s11, 4);
    // Lopsided with a user on the side: only the automatic setting (S9) is
    // drawn; the coach's own choices stay.
    USER_SetSideUserCount(0, 1);
    gTeams[1].goals = 4;
    RAND_SetSeed(3);
    for (int i = 0; i < 20; ++i) {
        TEAM_AdjustTactics(&gTeams[0]);
        ASSERT_EQ(s.s8, 2);
        ASSERT_EQ(s.s10, 1);
        ASSERT_EQ(s.s11, 4);
        EXPECT_TRUE((0x0A >> s.s9) & 1) << int(s.s9); // level 3 + 2 held to 4
    }
    USER_SetSideUserCount(0, 0);
}

} // namespace
}  // namespace offence_test
} // namespace matchtest
