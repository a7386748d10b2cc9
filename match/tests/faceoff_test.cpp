// Faceoffs as tables: the spot of every stoppage, the formation rows and
// targets, the whistle states of stoppage calls, the referee's place at the
// dot, the draw animations; and a human centre's violation on the match
// records.
#include "match_fixture.h"

#include "ai/faceoff/draw.h"
#include "ai/team/team.h"
#include "match/action/action.h"
#include "match/flow/flow.h"
#include "match/choreo/choreo.h"
#include "match/puck/puck.h"
#include "match/play/play.h"
#include "match/referee/referee.h"
#include "match/stoppage/stoppage.h"

#include <cmath>

namespace {

using namespace matchtest;

constexpr int X0 = 0, X2 = 2;
int spot(int x, int y) {
    return x | y << 4;
}

TEST(FaceoffSpot, EveryCodeAttackDirectionAndPuckZone) {
    struct Case {
        int code, attack;
        float puckX, puckY;
        int kind;
        int expected;
    };
    const Case cases[] = {
        // A goal, the period's end and a penalty shot: centre ice always.
        {7, 1, 900, 3900, 0, FACEOFF_CENTRE},
        {7, -1, -900, -3900, 0, FACEOFF_CENTRE},
        {1, 0, 500, 2000, 0, FACEOFF_CENTRE},
        {37, 1, -500, -2000, 0, FACEOFF_CENTRE},
        // Icing (and the illegal pass): in the offending team's own end, on
        // the puck's side.
        {4, 1, 300, 3000, 0, spot(X2, 0)},
        {4, 1, -300, 3000, 0, spot(X0, 0)},
        {4, 0, -300, -3000, 0, spot(X0, 4)},
        {6, 1, 10, 0, 0, spot(X2, 0)},
        {6, 0, -10, 0, 0, spot(X0, 4)},
        // Offside by kind.
        {5, 1, 100, 1500, 0, spot(X2, 3)},
        {5, 1, 100, 1500, 1, spot(X2, 1)},
        {5, 1, 100, 1500, 2, spot(X2, 0)},
        {5, 0, -100, -1500, 0, spot(X0, 1)},
        {5, 0, -100, -1500, 1, spot(X0, 3)},
        {5, 0, -100, -1500, 2, spot(X0, 4)},
        // The net knocked loose.
        {10, -1, 200, -4000, 0, spot(X2, 1)},
        {10, -1, 200, 4000, 0, spot(X2, 4)},
        // Other codes by the puck's y, no team.
        {8, -1, 200, 1413, 0, spot(X2, 4)},
        {8, -1, 200, 1412, 0, spot(X2, 3)},
        {8, -1, 200, 1, 0, spot(X2, 3)},
        {8, -1, -200, 0, 0, spot(X0, 1)},
        {8, -1, -200, -1411, 0, spot(X0, 1)},
        {8, -1, -200, -1412, 0, spot(X0, 0)},
        // With a team, never in the end it attacks.
        {9, 1, 400, 3900, 0, spot(X2, 3)},
        {20, 1, 400, 3900, 0, spot(X2, 3)},
        {20, 0, 400, -3900, 0, spot(X2, 1)},
        {20, 0, 400, 3900, 0, spot(X2, 4)},
        {20, 1, 400, -3900, 0, spot(X2, 0)},
        // An attempt's end keeps the puck's zone.
        {3, 1, 400, 3900, 0, spot(X2, 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " attack " << c.attack << " y " << c.puckY);
        EXPECT_EQ(FACEOFF_SpotFor(c.code, c.attack, c.puckX, c.puckY, c.kind, false), c.expected);
    }
    // In the shootout or once the game is over every restart is at centre.
    EXPECT_EQ(FACEOFF_SpotFor(4, 1, 300, 3000, 0, true), FACEOFF_CENTRE);
    EXPECT_EQ(FACEOFF_SPOT_Y[0], -3308.0f);
    EXPECT_EQ(FACEOFF_SPOT_Y[3], 1152.0f);
}

TEST(FaceoffFormation, RowsBySpotStrategyAndSkaters) {
    struct Case {
        float x, y;
        int attack0, skaters0, skaters1, strategy0, strategy1;
        int row0, row1;
    };
    const Case cases[] = {
        {0, 0, 1, 5, 5, 4, 4, 0, 0},          // neutral zone: row 0
        {1056, -1152, 1, 5, 5, 4, 4, 0, 0},
        // Beyond +1412 the side attacking +y decides both rows.
        {-1056, 3308, 1, 5, 5, 2, 0, 1 + 7, 2 + 7},
        {1056, 3308, 1, 5, 5, 2, 0, 1, 2},
        {1056, 3308, 1, 5, 5, 3, 4, 3, 4},
        {1056, 3308, 1, 5, 5, 6, 0, 5, 6},
        {1056, 3308, 1, 5, 5, 1, 4, 0, 0},
        {1056, 3308, 1, 4, 5, 4, 4, 0, 0},     // four skaters: the plain rows
        // Below -1412 side 1 (attacking -y) decides.
        {1056, -3308, 1, 5, 5, 0, 3, 4 + 7, 3 + 7},
        {-1056, -3308, 1, 5, 5, 0, 3, 4, 3},
        {-1056, -3308, 0, 5, 5, 3, 0, 3, 4},  // ends swapped: side 0 attacks -y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " s" << c.strategy0 << "/" << c.strategy1);
        const int dir[2] = {c.attack0, 1 - c.attack0};
        const int n[2] = {c.skaters0, c.skaters1};
        const int s[2] = {c.strategy0, c.strategy1};
        int16_t rows[2] = {-1, -1};
        FACEOFF_ChooseRows(c.x, c.y, dir, n, s, rows);
        EXPECT_EQ(rows[0], c.row0);
        EXPECT_EQ(rows[1], c.row1);
    }
}

TEST(FaceoffFormation, TargetsAboutTheSpot) {
    struct Case {
        int position, row, attack, skaters;
        float spotX, spotY;
        float x, y;
    };
    const Case cases[] = {
        {4, 0, 1, 5, 0, 0, 0, -144},
        {4, 0, 0, 5, 0, 0, 0, 144},
        {1, 0, 1, 5, 1056, 1152, 1056 - 480, 1152 - 720},
        {1, 0, 0, 5, 1056, 1152, 1056 + 480, 1152 + 720},
        {6, 0, 1, 5, 0, 0, 0, -864},
        {6, 5, 1, 5, -1056, -3308, -1056 - 480, -3308 - 720}, // row 5, position 6: offset 1
        {2, 12, 1, 5, 1056, 3308, 1056 + 672, 3308 - 384},   // row 12, position 2: offset 10
        {0, 3, 1, 5, 1056, 3308, 0, -4024},                  // the goalie at his crease
        {0, 3, 0, 5, 1056, 3308, 0, 4024},
        // Four skaters: position 3 takes position 5's place on the near side.
        {3, 0, 1, 4, -1056, 1152, -1056 + 768, 1152 - 96},
        {3, 0, 1, 4, 1056, 1152, 1056 - 768, 1152 - 96},
        {3, 0, 0, 4, 1056, 1152, 1056 - 768, 1152 + 96},
        {3, 0, 0, 4, -1056, 1152, -1056 + 768, 1152 + 96},
        {3, 0, 1, 5, -1056, 1152, -1056 - 768, 1152 - 96},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.position << " row " << c.row << " attack " << c.attack
                                        << " skaters " << c.skaters << " spot " << c.spotX << "," << c.spotY);
        float x = 1e9f, y = 1e9f;
        FACEOFF_TargetOf(c.position, c.row, c.attack, c.skaters, c.spotX, c.spotY, &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST(FaceoffReferee, DotAndFacing) {
    const float pi = 3.14159265358979323846f;
    struct Case {
        float spotX, spotY, x, facing;
    };
    const Case cases[] = {
        {0, 0, -192, 0.5f * pi},
        {1056, 1152, 1248, 1.5f * pi},
        {-1056, -3308, -1248, 0.5f * pi},
        {1056, -3308, 1248, 1.5f * pi},
    };
    for (const Case& c : cases) {
        float x, y, f;
        REFEREE_DotPosition(c.spotX, c.spotY, &x, &y, &f);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.spotY);
        EXPECT_FLOAT_EQ(f, c.facing);
        // He faces the dot.
        EXPECT_LT(std::fabs((x + 192.0f * std::sin(f)) - c.spotX), 1e-3f);
    }
}

TEST(FaceoffDraw, AnimationByDirectionHandAndAttackDirection) {
    const int32_t A = 0x120021, B = 0x120022, W = 0x160030, M = 0x16002F, N = 0x160031;
    const int32_t plain[8] = {A, A, W, W, M, N, N, B};
    const int32_t other[8] = {B, B, N, N, M, W, W, A};
    for (int d = 0; d < 8; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(FACEOFF_DrawAnim(d, 1, true), plain[d]);
        EXPECT_EQ(FACEOFF_DrawAnim(d, 1, false), other[d]);
        // Attacking -y the direction turns by half.
        EXPECT_EQ(FACEOFF_DrawAnim(d, 0, true), plain[(d + 4) & 7]);
        EXPECT_EQ(FACEOFF_DrawAnim(d, 0, false), other[(d + 4) & 7]);
    }
    struct Frames {
        int32_t id;
        int start, win, lose, release;
    };
    const Frames frames[] = {{W, 1, 9, 11, 12}, {M, 1, 7, 8, 9}, {N, 1, 9, 10, 12}, {A, 1, 5, 6, 14}, {B, 1, 4, 5, 14}};
    for (const Frames& f : frames) {
        const DrawFrames* d = FACEOFF_DrawFrames(f.id);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->start, f.start);
        EXPECT_EQ(d->win, f.win);
        EXPECT_EQ(d->lose, f.lose);
        EXPECT_EQ(d->release, f.release);
    }
    EXPECT_EQ(FACEOFF_DrawFrames(0x170011), nullptr);
    EXPECT_EQ(FACEOFF_GetWinFrame(), 7);
}

TEST(FaceoffDraw, ViolationOnlyPastTheSecondAttemptUnderRulesTwoAndThree) {
    // rating 10 + 10 x attempts - rating 9 against a draw below 200.
    EXPECT_FALSE(FACEOFF_ViolationDue(0, 20, 100, 50, 0));
    EXPECT_FALSE(FACEOFF_ViolationDue(1, 20, 100, 50, 0));
    EXPECT_FALSE(FACEOFF_ViolationDue(2, 2, 100, 50, 0));
    EXPECT_TRUE(FACEOFF_ViolationDue(2, 3, 100, 50, 0));
    EXPECT_TRUE(FACEOFF_ViolationDue(3, 3, 100, 50, 79));
    EXPECT_FALSE(FACEOFF_ViolationDue(3, 3, 100, 50, 80));
}

class FaceoffRecords : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        start_live();
    }
    void TearDown() override {
        FACEOFF_SetViolationRule(0);
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
};

TEST_F(FaceoffRecords, DelayedCallsStayDelayedAgainstOneSideAndStopAgainstBoth) {
    struct Step {
        int side, code, whistle;
    };
    // Each row is a sequence of calls from a live whistle state 0.
    const std::vector<std::vector<Step>> runs = {
        {{0, 20, 2}, {0, 21, 2}},       // a second penalty against side 0 stays delayed
        {{1, 20, 3}, {1, 25, 3}},
        {{0, 20, 2}, {1, 20, 1}},       // one against the other side stops play
        {{1, 15, 3}, {0, 15, 1}},       // the delayed injury call alike
        {{0, 20, 2}, {-1, 8, 1}},       // a plain call stops at once
        {{0, 37, 1}},                   // a penalty shot stops at once
        {{0, 31, 2}, {0, 32, 2}},       // the fight penalties: delayed, no arm
    };
    for (size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(r);
        gPlayCheck.whistle = 0;
        REFEREE_LowerArm();
        for (const Step& s : runs[r]) {
            Actor* a = s.side < 0 ? nullptr : PLAYER_Actor(slot(s.side, 3));
            MATCH_CallStoppage(a, s.code);
            EXPECT_EQ(gPlayCheck.whistle, s.whistle) << "code " << s.code;
        }
    }
    // A called penalty raises the arm once; the fight penalties do not.
    gPlayCheck.whistle = 0;
    REFEREE_LowerArm();
    MATCH_CallStoppage(PLAYER_Actor(slot(0, 3)), 31);
    EXPECT_FALSE(REFEREE_IsArmRaised());
    MATCH_CallStoppage(PLAYER_Actor(slot(0, 3)), 22);
    EXPECT_TRUE(REFEREE_IsArmRaised());
}

TEST_F(FaceoffRecords, TheDecidingTeamsFaceoffStrategyChoosesBothFormations) {
    // A spot deep at +y on the right: the team attacking +y decides.
    const int decider = gActors[0].attackDir ? 0 : 1;
    struct Case {
        int strategy, own, other;
    } cases[] = {{0, 0, 0}, {1, 0, 0}, {2, 1, 2}, {3, 3, 4}, {4, 5, 6}, {7, 5, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        gTeams[decider].tactics[TEAM_FACEOFF_TACTIC] = uint8_t(c.strategy);
        gTeams[1 - decider].tactics[TEAM_FACEOFF_TACTIC] = 3; // not read
        EXPECT_EQ(TEAM_GetFaceoffStrategy(&gTeams[decider]), c.strategy);
        FACEOFF_SetSpot(0x42);
        ASSERT_GT(FACEOFF_GetSpotY(), 1412.0f);
        ASSERT_GT(FACEOFF_GetSpotX(), 0.0f);
        FACEOFF_Prepare();
        EXPECT_EQ(gMatch.faceoff.row[decider], c.own);
        EXPECT_EQ(gMatch.faceoff.row[1 - decider], c.other);
    }
}

TEST_F(FaceoffRecords, AStopByTheTeamAttackingPlusYDeepInItsZoneRestartsAt1152) {
    const int side = gActors[0].attackDir ? 0 : 1;
    ACTOR_SetPosition(gPuck, 500.0f, 3900.0f);
    gPuck->trajectory->TRAJ_StoreRounded();
    MATCH_StopWithSpot(&gTeams[side], 9);
    EXPECT_EQ(FACEOFF_GetSpotY(), 1152.0f);
    EXPECT_EQ(FACEOFF_GetSpotX(), 1056.0f);
    EXPECT_TRUE(gMatch.stopped);
    // The stop kept the chosen spot for the restart.
    EXPECT_EQ(FACEOFF_GetState(), 1);
    EXPECT_EQ(REFEREE_GetState(), REF_GOTODOT);
}

TEST_F(FaceoffRecords, AViolationAfterTheThirdAttemptPutsTheBestFaceoffManInTheCircle) {
    Actor* c = PLAYER_Actor(slot(0, 4));
    ASSERT_EQ(gTeamAI[0].positions[4], c->player);
    c->user = 0;
    // A certain violation once one may be called: 255 + 10 x 3 - 0 >= 200.
    c->player->ratings.effective[10] = 255;
    c->player->ratings.effective[9] = 0;
    for (int code = 1; code < 6; ++code) slot(0, code)->ratings.effective[9] = 60;
    slot(0, 1)->ratings.effective[9] = 99; // a defenceman: forwards come first
    slot(0, 5)->ratings.effective[9] = 90;
    FACEOFF_SetState(2);
    const int count = FACEOFF_GetCount();
    const int retarget = FACEOFF_GetRetarget();
    const std::string log = scratch("violation") + "/events.log";
    ASSERT_TRUE(MATCHLOG_Start(log.c_str()));

    // The option allows none: any number of attempts.
    FACEOFF_SetViolationRule(1);
    for (int i = 0; i < 5; ++i) FACEOFF_TryDraw(c, 4);
    EXPECT_EQ(gMatch.draw.violation, 0);
    EXPECT_EQ(gMatch.draw.attempts[0], 5);

    FACEOFF_SetViolationRule(2);
    gMatch.draw.attempts[0] = 0;
    FACEOFF_TryDraw(c, 4);
    FACEOFF_TryDraw(c, 4);
    EXPECT_EQ(gMatch.draw.violation, 0) << "never before the third attempt";
    EXPECT_EQ(FACEOFF_TryDraw(c, 4), 0);
    EXPECT_EQ(gMatch.draw.violation, 1);
    EXPECT_EQ(gTeamAI[0].positions[4], slot(0, 5));
    EXPECT_EQ(gPlayerAI[slot(0, 5)->index].position, 4);
    EXPECT_EQ(gPlayerAI[c->player->index].position, 5);
    EXPECT_EQ(FACEOFF_GetState(), 1);
    EXPECT_EQ(FACEOFF_GetReady(0), 0);
    EXPECT_EQ(FACEOFF_GetCount(), count + 1);
    EXPECT_NE(FACEOFF_GetRetarget(), retarget);
    MATCHLOG_Stop();
    char line[64];
    std::snprintf(line, sizeof line, " 136 %d -1 ", c->player->index);
    EXPECT_NE(read_file(log).find(line), std::string::npos) << "event 136 for the centre";
    // No second violation while it is replayed.
    FACEOFF_SetState(2);
    Actor* next = PLAYER_Actor(slot(0, 5));
    next->user = 0;
    for (int i = 0; i < 5; ++i) FACEOFF_TryDraw(next, 4);
    EXPECT_EQ(gTeamAI[0].positions[4], slot(0, 5));
    c->user = next->user = -1;
}


// A human centre at a loose draw who goes for a stick win: a real body check
// (type 6) against the other centre starts, he is the draw's winner and the
// puck is knocked loose at 40-64 a tick.
class FaceoffStickWin : public BankedMatchTest {
  protected:
    void SetUp() override {
        BankedMatchTest::SetUp();
        start_live();
        ASSERT_TRUE(start_choreo());
    }
    void TearDown() override {
        CHOREO_shutdown();
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
};

TEST_F(FaceoffStickWin, AStickWinChecksTheOtherCentreAndKnocksThePuckLoose) {
    Actor* a = PLAYER_Actor(slot(0, 4));
    Actor* b = PLAYER_Actor(slot(1, 4));
    ASSERT_EQ(gTeamAI[0].positions[4], a->player);
    ASSERT_EQ(gTeamAI[1].positions[4], b->player);
    a->trajectory->TRAJ_SetPosition(0, -40);
    a->trajectory->m_facing = a->trajectory->m_travelDir = CAngle(0.0f);
    b->trajectory->TRAJ_SetPosition(0, 40);
    b->trajectory->m_facing = b->trajectory->m_travelDir = CAngle(3.14159265f);
    gMatch.draw.winner = 255;
    FACEOFF_SetState(6);
    FACEOFF_TryStickWin(a);
    EXPECT_TRUE(a->actionState->flags & ACT_CHECKING) << "the check is a real move";
    EXPECT_EQ(a->actionState->checkType, 6);
    EXPECT_EQ(gMatch.draw.winner, a->index);
    ASSERT_NE(gPuck, nullptr);
    EXPECT_NE(gPuck->holder, a->index) << "the puck is knocked, not carried";
    ASSERT_NE(gPuck->trajectory, nullptr);
    EXPECT_GE(gPuck->trajectory->m_speed, 39.9f);
    EXPECT_LE(gPuck->trajectory->m_speed, 64.1f);
}

} // namespace
