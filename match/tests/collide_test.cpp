// Skaters against each other and the rink, the carrier's balance, and the
// tables and arithmetic of body checks.
#include "ai/team/team.h"
#include "ai/check/aicheck.h"
#include "match/check/check.h"
#include "match/check/dekemove.h"
#include "match/collide/collide.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/rink/rink.h"
#include "match/tests/match_fixture.h"

#include <cmath>

namespace matchtest {
namespace {

class Collide : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        RINK_Setup();
        NET_SetupCageLines();
        COLLIDE_ResetCounters();
        gMatch.stopped = 0;
    }
    // A skater placed still at (x, y), travelling along heading (degrees) at speed.
    Actor* put(int index, float x, float y, float headingDeg, float speed) {
        Actor* a = &gActors[index];
        a->frozen = 0;
        a->trajectory->TRAJ_SetPosition(x, y);
        ACTOR_SetHeading(a, headingDeg * 3.14159265f / 180.0f);
        ACTOR_SetSpeed(a, speed);
        if (a->actionState) a->actionState->flags = 0;
        return a;
    }
    static float dist(const Actor* a, const Actor* b) {
        const float dx = a->trajectory->X() - b->trajectory->X(), dy = a->trajectory->Y() - b->trajectory->Y();
        return std::sqrt(dx * dx + dy * dy);
    }
};

TEST_F(Collide, SeparationKeepsTheAnchorAndPushesTheOtherToDPlus4) {
    // Two team-mates 100 apart at every pair of headings: the slower one (a
    // below 10 first) stays; the other ends at 148, or 112 while either
    // checks; velocities are those they had.
    struct Case {
        float speedA, speedB;
        bool checking;
        bool anchorA;
        float expected;
    } cases[] = {
        {0, 20, false, true, 148},  {20, 0, false, false, 148}, {5, 5, false, true, 148},
        {12, 20, false, true, 148}, {25, 15, false, false, 148}, {0, 20, true, true, 112},
    };
    for (const Case& c : cases)
        for (int ha = 0; ha < 360; ha += 90)
            for (int hb = 45; hb < 360; hb += 90) {
                Actor* a = put(1, 0, 0, float(ha), c.speedA);
                Actor* b = put(2, 60, 80, float(hb), c.speedB);
                if (c.checking) b->actionState->flags |= ACT_CHECKING;
                const CVector3 va = a->trajectory->m_velocity, vb = b->trajectory->m_velocity;
                COLLIDE_Pair(a, b);
                const Actor* anchor = c.anchorA ? a : b;
                const Actor* pushed = c.anchorA ? b : a;
                const float ax = c.anchorA ? 0.0f : 60.0f, ay = c.anchorA ? 0.0f : 80.0f;
                EXPECT_FLOAT_EQ(anchor->trajectory->X(), ax);
                EXPECT_FLOAT_EQ(anchor->trajectory->Y(), ay);
                EXPECT_NEAR(dist(a, b), c.expected, 0.01f) << c.speedA << " " << c.speedB;
                // Along the line from the anchor through where the other was.
                const float sx = c.anchorA ? 1.0f : -1.0f;
                EXPECT_NEAR(pushed->trajectory->X() - ax, sx * 0.6f * c.expected, 0.01f);
                EXPECT_EQ(a->trajectory->m_velocity.x, va.x);
                EXPECT_EQ(b->trajectory->m_velocity.z, vb.z);
            }
}

TEST_F(Collide, AnchorRules) {
    // Both fast: the fallen one, then the user's, then the slower stays.
    Actor* a = put(1, 0, 0, 0, 20);
    Actor* b = put(2, 0, 100, 0, 15);
    a->actionState->flags |= ACT_DOWN;
    COLLIDE_Separate(a, b, 148);
    EXPECT_EQ(a->trajectory->Y(), 0.0f);
    EXPECT_NEAR(b->trajectory->Y(), 148.0f, 0.01f);

    a = put(1, 0, 0, 0, 20), b = put(2, 0, 100, 0, 15);
    a->user = 0;
    COLLIDE_Separate(a, b, 148);
    a->user = -1;
    EXPECT_EQ(a->trajectory->Y(), 0.0f);

    // A goalie stays against a skater; a frozen actor stays; both frozen: nothing.
    Actor* g = put(18, 0, 0, 0, 20);
    b = put(2, 0, 100, 0, 0);
    COLLIDE_Separate(b, g, 148);
    EXPECT_EQ(g->trajectory->Y(), 0.0f);
    EXPECT_NEAR(b->trajectory->Y(), 148.0f, 0.01f);

    a = put(1, 0, 0, 0, 0), b = put(2, 0, 100, 0, 30);
    a->frozen = b->frozen = 1;
    COLLIDE_Separate(a, b, 148);
    EXPECT_EQ(b->trajectory->Y(), 100.0f);
    a->frozen = b->frozen = 0;

    // On top of each other: pushed back against his travel, never NaN.
    a = put(1, 500, 500, 0, 0), b = put(2, 500, 500, 0, 20);
    COLLIDE_Separate(a, b, 148);
    EXPECT_NEAR(b->trajectory->Y(), 352.0f, 0.01f);
    EXPECT_FALSE(std::isnan(b->trajectory->X()));
}

TEST_F(Collide, OpponentsClosingSlowDownTeamMatesDoNot) {
    // Head-on opponents of equal weight: closing cosine 1, mass factor 0.5.
    Actor* a = put(1, 0, 0, 0, 20);
    Actor* b = put(21, 0, 130, 180, 20);
    ASSERT_NE(a->side, b->side);
    const float mass = COLLIDE_MassFactor(a, b);
    COLLIDE_Pair(a, b);
    EXPECT_NEAR(a->trajectory->m_speed, 20.0f * (1.0f - mass), 1e-3f);
    EXPECT_NEAR(b->trajectory->m_speed, 20.0f * (1.0f - mass), 1e-3f);
    // A checker and a team-mate keep their speed.
    a = put(1, 0, 0, 0, 20), b = put(21, 0, 130, 180, 20);
    a->actionState->flags |= ACT_CHECKING;
    COLLIDE_Pair(a, b);
    EXPECT_EQ(a->trajectory->m_speed, 20.0f);
    a = put(1, 0, 0, 0, 20), b = put(2, 0, 130, 180, 20);
    COLLIDE_Pair(a, b);
    EXPECT_EQ(a->trajectory->m_speed, 20.0f);
    EXPECT_EQ(b->trajectory->m_speed, 20.0f);

    // The mass factor by weight difference.
    EXPECT_FLOAT_EQ(COLLIDE_MassFactorOf(300, 199), 0.0f);
    EXPECT_FLOAT_EQ(COLLIDE_MassFactorOf(300, 200), 0.0f);
    EXPECT_FLOAT_EQ(COLLIDE_MassFactorOf(200, 200), 0.5f);
    EXPECT_FLOAT_EQ(COLLIDE_MassFactorOf(100, 200), 1.0f);
    EXPECT_FLOAT_EQ(COLLIDE_MassFactorOf(0, 200), 1.0f);
}

TEST_F(Collide, CornersAndBoardsHoldSkatersInside) {
    const float cx = float(gRink.boardX - RINK_CORNER_RADIUS), cy = float(RINK_END_BOARDS - RINK_CORNER_RADIUS);
    // Driven diagonally into a corner for a second: always inside the arc.
    Actor* a = put(1, cx + 500, cy + 500, 45, 30);
    for (int t = 0; t < 30; ++t) {
        a->trajectory->m_prevPosition = a->trajectory->m_position;
        a->trajectory->TRAJ_Move();
        COLLIDE_Corners(a);
        const float dx = a->trajectory->X() - cx, dy = a->trajectory->Y() - cy;
        ASSERT_LE(std::sqrt(dx * dx + dy * dy), float(RINK_CORNER_RADIUS) - a->bodyRadius + 0.01f) << t;
    }
    // Into the side boards at 45 degrees: on the line, sliding along it.
    a = put(1, float(gRink.boardX) - 80, 0, 45, 20);
    a->trajectory->m_prevPosition = a->trajectory->m_position;
    a->trajectory->TRAJ_Move();
    EXPECT_TRUE(COLLIDE_Boards(a));
    EXPECT_NEAR(a->trajectory->X(), float(gRink.boardX) - a->bodyRadius, 0.01f);
    EXPECT_NEAR(a->trajectory->m_velocity.x, 0.0f, 1e-3f);
    EXPECT_GT(a->trajectory->m_velocity.z, 10.0f);
    // Head-on at 40: the glass shakes, 30% of the speed stays.
    a = put(1, float(gRink.boardX) - 80, 0, 92, 40);
    a->trajectory->m_prevPosition = a->trajectory->m_position;
    a->trajectory->TRAJ_Move();
    EXPECT_TRUE(COLLIDE_Boards(a));
    EXPECT_NEAR(a->trajectory->m_speed, 12.0f, 1e-3f);
    EXPECT_EQ(COLLIDE_GlassHits().count, 1);
    EXPECT_NEAR(COLLIDE_GlassHits().strength, 30.0f, 1e-3f);
}

TEST_F(Collide, ANetIsKnockedOffOnlyAsAllowed) {
    // A skater into the front of the net at +y, many times: at 45 and in
    // live play about 1 in 200 knock it off; at 40, with play stopped, never.
    auto tries = [&](float speed, bool live) {
        int knocked = 0;
        gNet45->trajectory->TRAJ_SetPosition(0, float(RINK_GOAL_LINE));
        gNet44->trajectory->TRAJ_SetPosition(0, -float(RINK_GOAL_LINE));
        for (int n = 0; n < 2000; ++n) {
            gMatch.stopped = live ? 0 : 1;
            gPlayCheck.whistle = 0;
            gNet45->trajectory->m_speed = gNet44->trajectory->m_speed = 0;
            const float line = float(RINK_GOAL_LINE);
            Actor* a = put(1, 0, line - 120, 0, speed);
            a->trajectory->m_prevPosition = a->trajectory->m_position;
            a->trajectory->m_position.z = line - 60;
            const int before = COLLIDE_NetCrasher();
            COLLIDE_NetCage(a);
            const float net = (gNet45->trajectory->Y() > 0 ? gNet45 : gNet44)->trajectory->m_speed;
            if (net > 0) {
                ++knocked;
                EXPECT_GE(net, 5.0f);
                EXPECT_LT(net, 15.0f);
                EXPECT_EQ(COLLIDE_NetCrasher(), 1);
            }
            (void)before;
        }
        return knocked;
    };
    RAND_SetSeed(7);
    const int fast = tries(45, true);
    EXPECT_GE(fast, 2);
    EXPECT_LE(fast, 25);
    EXPECT_EQ(tries(40, true), 0);
    EXPECT_EQ(tries(45, false), 0);
}

TEST_F(Collide, BalanceCostsAndLosingThePuck) {
    MatchPlayer* p = &gPlayers[3];
    BALANCE_Reset(p);
    EXPECT_EQ(p->balance, 100000);
    const int32_t costs[] = {120000, 150000, 200000, 1000000, 100000, 100000, 10000};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(BALANCE_COSTS[i], costs[i]);
        p->balance = BALANCE_MAX;
        BALANCE_Lose(BALANCE_COSTS[i], false);
        EXPECT_EQ(p->balance, std::max(0, BALANCE_MAX - costs[i])) << i;
    }
    BALANCE_Gain(BALANCE_MAX);
    EXPECT_EQ(p->balance, BALANCE_MAX);
    // A goaltender never loses balance.
    BALANCE_Reset(&gPlayers[18]);
    BALANCE_Hit(BALANCE_BIGHIT);
    EXPECT_EQ(gPlayers[18].balance, 100000);
    EXPECT_EQ(PLAYER_GetBalanceFactor(&gPlayers[18]), 1.0f);

    // The nearby loss: 96 and nearer count as 96, 480 and beyond nothing.
    EXPECT_EQ(BALANCE_NearLoss(0, 100, false), (480 - 96) * 100 / 384 * 20000 / 100);
    EXPECT_EQ(BALANCE_NearLoss(480, 100, false), 0);
    EXPECT_EQ(BALANCE_NearLoss(288, 50, false), (480 - 288) * 100 / 384 * 12500 / 100);
    EXPECT_EQ(BALANCE_NearLoss(288, 50, true), (480 - 288) * 100 / 384 * 20000 / 100);

    // A big hit on the carrier knocks the puck loose.
    Actor* a = &gActors[3];
    a->frozen = 0;
    a->trajectory->TRAJ_SetPosition(0, 0);
    ACTOR_TakePuck(a);
    ASSERT_EQ(MATCH_GetCarrier(), p);
    BALANCE_Hit(BALANCE_BIGHIT);
    EXPECT_EQ(p->balance, 0);
    EXPECT_EQ(gPuck->holder, -1);
    EXPECT_EQ(ACTOR_TouchLockout(a), 10);
    EXPECT_GE(gPuck->puckTrajectory->m_speed, 25.0f);
    EXPECT_LT(gPuck->puckTrajectory->m_speed, 35.0f);
}

TEST(CheckTables, SelectionCells) {
    struct Case {
        int approach;
        bool physical;
        int level, dir, row, strength;
    } cases[] = {
        {0, false, 0, 0, 16, 5}, {0, false, 0, 1, 49, 3}, {0, false, 0, 3, -1, 0}, {0, false, 0, 7, 50, 3},
        {0, false, 3, 0, 18, 11}, {0, false, 3, 1, -1, 0}, {0, true, 0, 0, 0, 9},  {0, true, 0, 2, 5, 8},
        {0, true, 1, 0, 53, 3},  {0, true, 3, 6, 12, 11}, {1, false, 2, 0, 54, 6}, {1, false, 3, 7, 33, 11},
        {1, true, 0, 0, 37, 2},  {1, true, 1, 6, 23, 2},  {1, true, 3, 1, 29, 11}, {2, false, 0, 0, 55, 5},
        {2, true, 1, 2, 43, 2},  {2, false, 2, 0, -1, 0}, {2, true, 2, 7, 47, 6},  {2, false, 3, 1, -1, 0},
    };
    for (const Case& c : cases) {
        const CheckChoice ch = MOVE_SelectCheck(c.approach, c.physical, c.level, c.dir);
        EXPECT_EQ(ch.row, c.row) << c.approach << c.physical << c.level << c.dir;
        EXPECT_EQ(ch.strength, c.strength) << c.approach << c.physical << c.level << c.dir;
    }
    EXPECT_EQ(MOVE_ApproachClass(7.9f, true), 1);
    EXPECT_EQ(MOVE_ApproachClass(8, false), 0);
    EXPECT_EQ(MOVE_ApproachClass(8, true), 2);
    EXPECT_EQ(CHECK_ROW_IDS[0], 0x10013);
    EXPECT_EQ(CHECK_ROW_IDS[55], 0x10004);
}

TEST(CheckTables, LevelsPowerAndOutcome) {
    struct LevelCase {
        int type, rating, r, level;
    } levels[] = {{1, 74, 69, 1}, {1, 74, 70, 2}, {2, 75, 59, 1}, {2, 89, 89, 2}, {1, 89, 90, 3},
                  {1, 90, 39, 1}, {1, 90, 79, 2}, {1, 100, 80, 3}, {3, 100, 99, 0}, {0, 100, 99, 1}};
    for (const LevelCase& c : levels) EXPECT_EQ(MOVE_CheckLevel(c.type, c.rating, c.r), c.level);

    // Power: ratings, weights (arithmetic shift), speed gap, draw and bonuses.
    HitPowerInput in;
    in.checkerRating11 = 100, in.targetRating3 = 50, in.draw30 = 15;
    EXPECT_EQ(MOVE_HitPowerValue(in), 50);
    in.checkerWeight = 0, in.targetWeight = 5; // -5 >> 2 = -2
    EXPECT_EQ(MOVE_HitPowerValue(in), 48);
    in.velocityGap = 39.6f; // 40 >> 2
    EXPECT_EQ(MOVE_HitPowerValue(in), 58);
    in.checkType = 3, in.physicalChecker = true, in.physicalTarget = true;
    EXPECT_EQ(MOVE_HitPowerValue(in), 63);

    struct ClassCase {
        int type, power;
        bool physical;
        int cls;
    } classes[] = {{0, -25, false, 0}, {0, -24, false, 1}, {0, -15, false, 1}, {0, -5, false, 2}, {0, -4, false, 3},
                   {1, -100, false, 0}, {1, -99, false, 2}, {2, 10, false, 2}, {1, 20, false, 3}, {1, 30, false, 4},
                   {1, 31, false, 5}, {3, 9, false, 3}, {3, 20, false, 4}, {3, 30, false, 5}, {3, 31, false, 5},
                   {3, 31, true, 6}};
    for (const ClassCase& c : classes) EXPECT_EQ(MOVE_PowerClass(c.type, c.power, c.physical), c.cls) << c.power;

    EXPECT_EQ(MOVE_AdjustPowerClass(6, true, 20, 6, 0), 6);
    EXPECT_EQ(MOVE_AdjustPowerClass(0, false, 14.9f, 6, 0), 2);
    EXPECT_EQ(MOVE_AdjustPowerClass(6, false, 20, 11, 0), 4);
    EXPECT_EQ(MOVE_AdjustPowerClass(5, false, 20, 7, 0), 7);
    EXPECT_EQ(MOVE_AdjustPowerClass(5, false, 20, 7, 2), 5);
    EXPECT_EQ(MOVE_AdjustPowerClass(6, false, 10, 4, 0), 6);

    EXPECT_TRUE(MOVE_RatingDuelValue(80, 125, 90, 100, 10));
    EXPECT_FALSE(MOVE_RatingDuelValue(80, 125, 90, 100, 61));
}

TEST(CheckTables, BoardsReactionsAndGetUps) {
    RINK_SetupFor(false);
    const float bx = float(gRink.boardX);
    EXPECT_EQ(MOVE_BoardSide(-bx + 200, 4600, 240), 4); // x first
    EXPECT_EQ(MOVE_BoardSide(bx - 239, 0, 240), 2);
    EXPECT_EQ(MOVE_BoardSide(0, -4776 + 100, 240), 3);
    EXPECT_EQ(MOVE_BoardSide(0, 4776 - 100, 240), 1);
    EXPECT_EQ(MOVE_BoardSide(0, 0, 240), 0);
    // Toward the wall or along it: into the boards; away from it: not.
    EXPECT_TRUE(MOVE_IntoBoards(2, 1));
    EXPECT_TRUE(MOVE_IntoBoards(2, 2));
    EXPECT_FALSE(MOVE_IntoBoards(2, 3));
    EXPECT_TRUE(MOVE_IntoBoards(1, 0));
    EXPECT_TRUE(MOVE_IntoBoards(4, 0));
    EXPECT_FALSE(MOVE_IntoBoards(0, 0));
    EXPECT_EQ(MOVE_SquareFacing(44), 0);
    EXPECT_EQ(MOVE_SquareFacing(315), 0);
    EXPECT_EQ(MOVE_SquareFacing(45), 90);
    EXPECT_EQ(MOVE_SquareFacing(135), 180);
    EXPECT_EQ(MOVE_SquareFacing(225), 270);

    EXPECT_EQ(MOVE_ReactionClass(3, true, false, 20), 4);
    EXPECT_EQ(MOVE_ReactionClass(0, false, true, 5), 5);
    EXPECT_EQ(MOVE_ReactionClass(0, false, false, 20), -1);
    EXPECT_EQ(MOVE_ReactionClass(4, false, false, 5), 5);
    EXPECT_EQ(MOVE_ReactionClass(2, false, true, 20), 3);
    EXPECT_EQ(MOVE_ReactionClass(2, false, false, 20), 2);
    EXPECT_EQ(MOVE_ReactionClass(4, false, false, 20), 1);
    EXPECT_EQ(MOVE_ReactionClass(7, false, false, 20), 0);
    EXPECT_EQ(MOVE_ReactionRow(2, 4, false), 16);
    EXPECT_EQ(MOVE_ReactionRow(2, 3, true), 16);
    EXPECT_EQ(MOVE_ReactionRow(4, 0, false), 26);
    // The board rows have board frames; the others none; each row leads to the next.
    for (int r = 0; r < REACTION_ROW_COUNT; ++r) {
        EXPECT_EQ(REACTION_ROWS[r].boardFrame >= 0, r >= 26 && r <= 32) << r;
        EXPECT_EQ(REACTION_ROWS[r].next, (r + 1) % REACTION_ROW_COUNT);
    }
    EXPECT_EQ(GETUP_STAGES[2].next, 3);
    EXPECT_EQ(GETUP_STAGES[3].id, 0x80011);
}

// The deke rows: from the start any side; from a deke only the other side
// (after a deke to neither side, either), never the same side twice.
TEST(DekeTables, RowsFollowTheLastSide) {
    struct Case {
        int phase, followUp, side, row, next;
    };
    const Case cases[] = {
        {0, 0, 0, 4, DEKE_LEFT},         {0, 0, 1, 4, DEKE_RIGHT},        {0, 0, 2, 4, DEKE_EITHER},
        {3, DEKE_EITHER, 0, 5, DEKE_LEFT}, {3, DEKE_RIGHT, 0, 7, DEKE_LEFT}, {3, DEKE_LEFT, 0, -1, 0},
        {3, DEKE_EITHER, 1, 6, DEKE_RIGHT}, {3, DEKE_LEFT, 1, 8, DEKE_RIGHT}, {3, DEKE_RIGHT, 1, -1, 0},
        {3, DEKE_LEFT | DEKE_CHAIN, 1, 8, DEKE_RIGHT}, {3, DEKE_LEFT, 2, -1, 0}, {5, 0, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.phase) + " " + std::to_string(c.followUp) + " " + std::to_string(c.side));
        int32_t next = 0;
        EXPECT_EQ(MOVE_DekeRowFor(c.phase, c.followUp, c.side, &next), c.row);
        if (c.row >= 0) {
            EXPECT_EQ(next, c.next);
        }
    }
    // Key frames: the first deke at once, the deke shots at 1 and 4, the
    // protection rows none.
    EXPECT_EQ(DEKE_ROWS[4].keyFrame, 0);
    EXPECT_EQ(DEKE_ROWS[9].keyFrame, 1);
    EXPECT_EQ(DEKE_ROWS[10].keyFrame, 4);
    for (int type : {1, 2})
        for (int side : {0, 1, 2}) EXPECT_EQ(MOVE_ProtectionRow(type, side), (type == 2 ? 0 : 2) + (side == 1));
    // The protection against a checker: rating 2 squared / 100 x pair B / 100 - the draw.
    EXPECT_EQ(AI_ProtectionStrength(90, 100, 0), 81);
    EXPECT_EQ(AI_ProtectionStrength(90, 100, 124), -43);
    EXPECT_EQ(AI_ProtectionStrength(75, 80, 0), 44);
}

} // namespace
} // namespace matchtest
