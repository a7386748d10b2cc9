// Penalties: the likelihood of a call, its type and flags, the penalty box
// (coincident minors, the three-skater floor, substitutes, the box clock,
// power-play goals), the queue's limit and the power-play time.
#include "match/flow/flow.h"
#include "match/injury/injury.h"
#include "ai/team/team.h"
#include "match/action/action.h"
#include "match/lineup/lineup.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/state/state.h"
#include "match/tests/foul_fixture.h"
#include "match/tests/match_fixture.h"

#include <cmath>

namespace matchtest {
namespace {

class Penalty : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        reset_fouls();
    }
    static MatchPlayer* player(int side, int slot) { return &gPlayers[side * 20 + slot]; }
    static int skaters(int side) { return gTeams[side].onIceLimit; }
    // Queues the calls and applies them as a stoppage does.
    static void apply(std::initializer_list<PendingEntry> calls) {
        for (const PendingEntry& c : calls) PENALTY_Assess(c.side, c.slot, c.type, c.flags);
        PENALTY_ApplyPending();
    }
    static const BoxEntry& box(int side, int slot, int n = 0) { return gPenalty.box[side][slot][n]; }
};

TEST_F(Penalty, LikelihoodBySeverityKindAndRating) {
    struct Case {
        int severity, kind, rating, want;
    } cases[] = {
        {0, 10, 100, 0},  {2, 10, 100, 0},  {3, 10, 100, 50}, {6, 10, 100, 100}, {7, 10, 100, 50},
        {6, 1, 100, 50},  {6, 2, 100, 0},   {6, 3, 50, 10},   {5, 8, 50, 30},    {4, 11, 75, 36},
        {6, 0, 100, 0},   {3, 3, 50, 5},
    };
    Infraction inf;
    inf.victimCarried = true; // no pass or carrier bonus
    MatchPlayer* p = player(0, 3);
    for (const Case& c : cases) {
        inf.severity = c.severity, inf.kind = c.kind;
        p->ratings.base[14] = uint8_t(c.rating);
        EXPECT_EQ(PENALTY_Likelihood(inf, p), c.want) << c.severity << " " << c.kind << " " << c.rating;
    }
    // Modifiers: a victim without the puck +5; the third period -5,
    // overtime -20; a stopped play -25.
    inf.severity = 6, inf.kind = 10;
    p->ratings.base[14] = 100;
    inf.victimCarried = false;
    EXPECT_EQ(PENALTY_Likelihood(inf, p), 105);
    inf.victimCarried = true;
    gMatch.period = 2;
    EXPECT_EQ(PENALTY_Likelihood(inf, p), 95);
    gMatch.period = 3;
    EXPECT_EQ(PENALTY_Likelihood(inf, p), 80);
    gMatch.period = 0;
    gMatch.stopped = 1;
    EXPECT_EQ(PENALTY_Likelihood(inf, p), 75);
}

// A hit from behind (120..240 degrees) is a type-28 major with a game
// misconduct exactly when its draw below 1000 is under 250.
TEST_F(Penalty, AHitFromBehindIsType28OnADrawBelow250) {
    Infraction inf;
    inf.kind = 5;
    inf.severity = 6;
    inf.victimCarried = true;
    constexpr float deg = 3.14159265f / 180.0f;
    int behind = 0;
    for (float angle : {120.0f, 180.0f, 240.0f, -150.0f})
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            RAND_SetSeed(seed);
            RAND_Next(100); // the late-hit draw
            const int draw = RAND_Next(1000);
            RAND_SetSeed(seed);
            inf.angle = angle * deg;
            const PenaltyCall c = PENALTY_ChooseType(inf, player(0, 2));
            if (draw < 250) {
                EXPECT_EQ(c.type, 28);
                EXPECT_EQ(c.flags, 24);
                ++behind;
            } else {
                EXPECT_EQ(c.type, 26);
                EXPECT_EQ(c.flags, 2);
            }
        }
    EXPECT_GT(behind, 100);
    // From the side never.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        RAND_SetSeed(seed);
        inf.angle = 90.0f * deg;
        EXPECT_EQ(PENALTY_ChooseType(inf, player(0, 2)).type, 26);
    }
    // The from-behind major does not count toward the majors.
    EXPECT_EQ(gPenalty.majors[2], 0);
}

TEST_F(Penalty, KindsEightTenAndElevenEscalateAndAThirdMajorIsAMisconduct) {
    Infraction inf;
    inf.severity = 6;
    inf.victimCarried = true;
    // Kind 10: a major on a draw under 250, or always when the victim has
    // to leave the ice.
    int majors = 0, n = 400;
    inf.kind = 10;
    for (int i = 0; i < n; ++i) {
        RAND_SetSeed(uint32_t(1000 + i));
        gPenalty.majors[25] = 0;
        const PenaltyCall c = PENALTY_ChooseType(inf, player(1, 5));
        EXPECT_EQ(c.type, 18);
        majors += (c.flags & PEN_MAJOR) ? 1 : 0;
    }
    EXPECT_GT(majors, n / 8);
    EXPECT_LT(majors, n * 3 / 8);
    gInjury.mustLeave[3] = 2;
    inf.victim = &gActors[3];
    for (int kind : {8, 10}) {
        inf.kind = kind;
        RAND_SetSeed(7);
        gPenalty.majors[25] = 0;
        EXPECT_TRUE(PENALTY_ChooseType(inf, player(1, 5)).flags & PEN_MAJOR) << kind;
    }
    // Kind 11 is kind 10 a third of the time; else type 22 or 25.
    gInjury.mustLeave[3] = 0;
    inf.kind = 11;
    int asTen = 0;
    for (int i = 0; i < n; ++i) {
        RAND_SetSeed(uint32_t(5000 + i));
        gPenalty.majors[25] = 0;
        const int t = PENALTY_ChooseType(inf, player(1, 5)).type;
        EXPECT_TRUE(t == 18 || t == 22 || t == 25 || t == 23) << t;
        asTen += t == 18;
    }
    EXPECT_GT(asTen, n / 5);
    EXPECT_LT(asTen, n / 2);
    // More than two escalated majors: game misconduct too.
    inf.kind = 10;
    inf.victim = &gActors[3];
    gInjury.mustLeave[3] = 2;
    gPenalty.majors[25] = 2;
    RAND_SetSeed(11);
    EXPECT_EQ(PENALTY_ChooseType(inf, player(1, 5)).flags, 24);
    EXPECT_EQ(gPenalty.majors[25], 3);
}

TEST_F(Penalty, AfterTheWhistleOnlyTheListedTypesAreCalled) {
    struct Case {
        int type, want;
    } cases[] = {{17, 17}, {18, 18}, {19, 19}, {20, 19}, {25, 19}, {26, 19}, {28, 19},
                 {29, 19}, {21, 0},  {22, 0},  {23, 0},  {24, 0},  {27, 0}};
    for (const Case& c : cases) {
        int flags = 24;
        EXPECT_EQ(PENALTY_FilterStoppedCall(c.type, &flags), c.want) << c.type;
        if (c.want) {
            EXPECT_EQ(flags, 2);
        }
    }
}

TEST_F(Penalty, CoincidentMinorsAtFiveOnFivePlayFourOnFour) {
    apply({{0, 3, 19, 2}, {1, 7, 21, 2}});
    EXPECT_EQ(skaters(0), 4);
    EXPECT_EQ(skaters(1), 4);
    EXPECT_TRUE(box(0, 3).counts && box(1, 7).counts);
    EXPECT_EQ(box(0, 3).seconds, 120);
    EXPECT_EQ(player(0, 3)->presence, 2);
    EXPECT_EQ(PENALTY_GetPowerPlayTime(), 0);
}

TEST_F(Penalty, TwoMinorsAgainstOneGiveAOneMinorPowerPlay) {
    apply({{0, 3, 19, 2}, {0, 5, 20, 2}, {1, 7, 21, 2}});
    EXPECT_EQ(skaters(0), 4);
    EXPECT_EQ(skaters(1), 5);
    // The first in slot order counts; the others are coincident.
    EXPECT_TRUE(box(0, 3).counts);
    EXPECT_FALSE(box(0, 5).counts);
    EXPECT_FALSE(box(1, 7).counts);
    EXPECT_EQ(PENALTY_GetPowerPlayTime(), 120);
}

TEST_F(Penalty, AThirdPenaltyWaitsAndTheTeamNeverDropsBelowThree) {
    apply({{0, 1, 19, 2}, {0, 2, 19, 2}});
    EXPECT_EQ(skaters(0), 3);
    apply({{0, 4, 19, 2}});
    EXPECT_EQ(skaters(0), 3);
    EXPECT_EQ(box(0, 4).stack, 1);
    EXPECT_EQ(gPenalty.stacked[0], 1);
    // The first ends: the waiting one starts, the team stays short and the
    // first player comes out at the next stoppage.
    gPenalty.box[0][1][0].seconds = 1;
    gMatch.clockTicks = 0;
    PENALTY_UpdateBox();
    EXPECT_EQ(skaters(0), 3);
    EXPECT_EQ(box(0, 4).stack, 0);
    EXPECT_EQ(gPenalty.status[1], 255);
    EXPECT_EQ(player(0, 1)->presence, 2);
    PENALTY_ApplyPending();
    EXPECT_NE(player(0, 1)->presence, 2);
}

TEST_F(Penalty, TheBoxClockCountsOnceAClockSecondOfLivePlay) {
    apply({{1, 6, 19, 2}});
    gMatch.stopped = 0;
    gMatch.clockTicks = 2;
    PENALTY_UpdateBox();
    EXPECT_EQ(box(1, 6).seconds, 120);
    gMatch.clockTicks = 0;
    PENALTY_UpdateBox();
    EXPECT_EQ(box(1, 6).seconds, 119);
    gMatch.stopped = 1;
    PENALTY_UpdateBox();
    EXPECT_EQ(box(1, 6).seconds, 119);
    // The minor runs out during play: he is back on the ice.
    gMatch.stopped = 0;
    gPenalty.box[1][6][0].seconds = 1;
    PENALTY_UpdateBox();
    EXPECT_FALSE(box(1, 6).inUse);
    EXPECT_EQ(skaters(1), 5);
    EXPECT_TRUE(SLOT_IsWanted(player(1, 6)));
}

TEST_F(Penalty, APowerPlayGoalEndsTheShortestMinorOnly) {
    apply({{0, 1, 19, 2}, {0, 2, 19, 2}});
    gPenalty.box[0][1][0].seconds = 100;
    gPenalty.box[0][2][0].seconds = 80;
    PENALTY_OnGoal(1);
    EXPECT_TRUE(box(0, 1).inUse);
    EXPECT_FALSE(box(0, 2).inUse);
    EXPECT_EQ(skaters(0), 4);
    EXPECT_EQ(PENALTY_GetReleaseFlag(0), 1);
    // A goal by the short side ends nothing.
    PENALTY_OnGoal(0);
    EXPECT_TRUE(box(0, 1).inUse);
}

TEST_F(Penalty, APowerPlayGoalNeverEndsAMajorAndADoubleMinorLosesOneHalf) {
    apply({{0, 1, 20, 8}});
    gPenalty.box[0][1][0].seconds = 50;
    apply({{0, 4, 19, 2}});
    ASSERT_EQ(skaters(0), 3);
    PENALTY_OnGoal(1);
    // The major had fewer seconds left: the minor is no candidate.
    EXPECT_TRUE(box(0, 1).inUse);
    EXPECT_TRUE(box(0, 4).inUse);
    EXPECT_EQ(skaters(0), 3);
    PENALTY_Init();
    gTeams[0].onIceLimit = 5;
    apply({{0, 3, 19, 2}, {0, 3, 21, 2}});
    EXPECT_TRUE(box(0, 3, 1).inUse);
    EXPECT_EQ(skaters(0), 4);
    PENALTY_OnGoal(1);
    EXPECT_TRUE(box(0, 3).inUse);
    EXPECT_FALSE(box(0, 3, 1).inUse);
    EXPECT_EQ(skaters(0), 4);
}

TEST_F(Penalty, AGoalByTheFouledTeamCancelsADelayedMinor) {
    PENALTY_Assess(1, 5, 19, 2);
    EXPECT_EQ(PENALTY_GetPendingCount(1), 1);
    PENALTY_OnGoal(0);
    EXPECT_EQ(PENALTY_GetPendingCount(1), 0);
    PENALTY_ApplyPending();
    EXPECT_FALSE(box(1, 5).inUse);
    EXPECT_EQ(skaters(1), 5);
}

TEST_F(Penalty, AGoaliesPenaltyIsServedByASkater) {
    // Side 0's one skater on the ice.
    for (int i = 1; i < 6; ++i) gMatch.actualSlots[i] = -1;
    gMatch.actualSlots[1] = 4;
    apply({{0, 18, 19, 2}});
    EXPECT_FALSE(box(0, 18).inUse);
    EXPECT_TRUE(box(0, 4).inUse);
    EXPECT_EQ(player(0, 4)->presence, 2);
    EXPECT_NE(player(0, 18)->presence, 2);
    EXPECT_EQ(skaters(0), 4);
    ASSERT_EQ(gPenalty.appliedCount, 1);
    EXPECT_EQ(gPenalty.applied[0].substitute, 4);
}

TEST_F(Penalty, AMisconductOnTopOfAMajorSendsASubstituteAndTheOffenderOut) {
    apply({{1, 2, 28, 8}, {1, 2, 28, 16}});
    EXPECT_EQ(gPenalty.outForGame[22], 1);
    EXPECT_EQ(player(1, 2)->presence, 3);
    EXPECT_EQ(skaters(1), 4);
    // The weakest free skater serves the major.
    int served = -1;
    for (int slot = 0; slot < 18; ++slot)
        if (slot != 2 && box(1, slot).inUse && box(1, slot).counts) served = slot;
    ASSERT_GE(served, 0);
    EXPECT_EQ(box(1, served).seconds, 300);
    EXPECT_EQ(player(1, served)->presence, 2);
}

// The substitute is the weakest free skater outside the line-up's two
// power-play units.
TEST_F(Penalty, ASubstituteIsNeverTakenFromThePowerPlayUnits) {
    int32_t presence[20];
    for (int slot = 0; slot < 20; ++slot) presence[slot] = player(1, slot)->presence;
    for (bool onUnit : {false, true}) {
        SCOPED_TRACE(onUnit);
        PENALTY_Init();
        gTeams[1].onIceLimit = 5;
        for (int slot = 0; slot < 20; ++slot) {
            player(1, slot)->presence = presence[slot];
            for (int r : {0, 4, 5, 6, 8}) player(1, slot)->ratings.effective[r] = slot == 7 ? 40 : slot == 9 ? 50 : 80;
        }
        uint8_t* lineup = gGameSetup.setup.team[1].lineup;
        for (int b = 18; b <= 27; ++b) lineup[b] = 0xFF;
        if (onUnit) lineup[20] = 7;
        apply({{1, 2, 28, 8}, {1, 2, 28, 16}});
        EXPECT_TRUE(box(1, onUnit ? 9 : 7).inUse);
        EXPECT_FALSE(box(1, onUnit ? 7 : 9).inUse);
    }
}

TEST_F(Penalty, AFullQueueKeepsTheOldestAndReportsTheRest) {
    for (int i = 0; i < 12; ++i) EXPECT_EQ(PENALTY_Assess(0, i, 19, 2), i < 10 ? i : 10);
    EXPECT_EQ(gPenalty.dropped, 2);
    EXPECT_EQ(gPenalty.pendingCount, 10);
    // A second call on a player returns his first entry.
    PENALTY_Init();
    EXPECT_EQ(PENALTY_Assess(1, 3, 19, 2), 0);
    EXPECT_EQ(PENALTY_Assess(1, 3, 20, 2), 0);
    EXPECT_EQ(PENALTY_GetPendingCount(1), 1);
}

TEST_F(Penalty, APlayerOnTheBenchIsStillBookedAndServes) {
    player(0, 9)->presence = 1;
    apply({{0, 9, 19, 2}});
    EXPECT_TRUE(box(0, 9).inUse);
    EXPECT_EQ(player(0, 9)->presence, 2);
    EXPECT_EQ(skaters(0), 4);
}

TEST_F(Penalty, TwoManAdvantageTime) {
    apply({{0, 1, 19, 2}, {0, 2, 19, 2}});
    gPenalty.box[0][1][0].seconds = 90;
    gPenalty.box[0][2][0].seconds = 40;
    EXPECT_EQ(PENALTY_GetTwoManAdvantageTime(), 40);
    EXPECT_EQ(PENALTY_GetPowerPlayTime(), 90);
}

TEST_F(Penalty, ACallNeedsEnoughPlayersAndNoShootout) {
    for (int i = 0; i < 7; ++i) gPenalty.outForGame[i] = 1;
    EXPECT_FALSE(TEAM_HasEnoughPlayers(player(0, 10)));
    EXPECT_EQ(PENALTY_CallIfSeen(player(0, 10), 19, 2), 0);
    gPenalty.outForGame[0] = 0;
    EXPECT_TRUE(TEAM_HasEnoughPlayers(player(0, 10)));
    EXPECT_EQ(PENALTY_CallIfSeen(player(0, 10), 19, 2), 1);
    EXPECT_EQ(gPlayCheck.whistle, 2); // delayed against side 0
    EXPECT_EQ(PENALTY_GetPendingCount(0), 1);
    // A second call on him this stoppage with a major is not made.
    EXPECT_EQ(PENALTY_CallIfSeen(player(0, 10), 20, 8), 0);
}

// A hooked breakaway: the carrier beyond his blue line, fast, straight at
// the net, nobody ahead of him.
TEST_F(Penalty, AHookedBreakawayIsAPenaltyShotHalfTheTime) {
    Actor* victim = &gActors[24];
    Actor* hooker = &gActors[3];
    ASSERT_TRUE(victim->trajectory && victim->actionState && hooker->trajectory);
    // Everybody else well behind him, off to one side.
    for (int i = 0; i < 40; ++i)
        if (gActors[i].trajectory) ACTOR_SetPosition(&gActors[i], 1500.0f, 0.0f);
    victim->attackDir = 1;
    ACTOR_SetPosition(victim, 200.0f, 2000.0f);
    victim->trajectory->m_speed = 25.0f;
    victim->trajectory->m_travelDir = CAngle(std::atan2(-200.0f, 4272.0f - 2000.0f));
    victim->actionState->flags = ACT_SKATING;
    gPuck->holder = victim->index;
    Infraction inf;
    inf.victim = victim;
    inf.kind = 1;
    inf.severity = 4;
    inf.victimCarried = true;
    EXPECT_TRUE(PENALTY_IsBreakaway(victim, inf));
    // Each condition of the test on its own.
    struct Case {
        const char* what;
        void (*spoil)(Actor* v);
    } cases[] = {
        {"slow", [](Actor* v) { v->trajectory->m_speed = 20.0f; }},
        {"before the blue line", [](Actor* v) { ACTOR_SetPosition(v, 200.0f, 1300.0f); }},
        {"skating wide", [](Actor* v) { v->trajectory->m_travelDir = CAngle(1.2f); }},
        {"a defender ahead", [](Actor*) {
             gActors[5].active = 1;
             ACTOR_MarkOnIce(&gActors[5]);
             ACTOR_SetPosition(&gActors[5], 0.0f, 1950.0f);
         }},
        {"without the puck", [](Actor*) { gPuck->holder = -1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(victim);
        EXPECT_FALSE(PENALTY_IsBreakaway(victim, inf));
        ACTOR_SetPosition(victim, 200.0f, 2000.0f);
        ACTOR_SetPosition(&gActors[5], 1500.0f, 0.0f);
        victim->trajectory->m_speed = 25.0f;
        victim->trajectory->m_travelDir = CAngle(std::atan2(-200.0f, 4272.0f - 2000.0f));
        gPuck->holder = victim->index;
    }
    // The other goalie in his net: half the breakaways are a penalty shot,
    // the others end with no call at all.
    gTeamAI[0].slots[0] = player(0, 18);
    int shots = 0, waved = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        RAND_SetSeed(seed);
        gPlayCheck.whistle = 0;
        gPenalty.shotShooter = -1;
        ASSERT_EQ(PENALTY_ConsiderInfraction(hooker, inf), 1);
        if (gPlayCheck.whistle == 1 && gMatch.stoppageReason == PEN_SHOT) {
            ++shots;
            EXPECT_EQ(PENALTY_ShotShooter(), victim->index);
        } else {
            ++waved;
            EXPECT_EQ(gPlayCheck.whistle, 0);
        }
    }
    EXPECT_GT(shots, 10);
    EXPECT_GT(waved, 10);
    // The referee judges the breakaway as the hook landed: the hook has
    // knocked him down and the puck off his stick by the time the hit is
    // rated, and it is still a penalty shot half the time.
    const HitSight sight = PENALTY_SeeHit(hooker, victim, 0, 7);
    EXPECT_TRUE(sight.breakaway);
    EXPECT_TRUE(sight.carried);
    victim->actionState->flags |= ACT_DOWN;
    gPuck->holder = -1;
    victim->trajectory->m_speed = 5.0f;
    EXPECT_FALSE(PENALTY_SeeHit(hooker, victim, 0, 7).breakaway);
    int rated = 0;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        RAND_SetSeed(seed);
        gPlayCheck.whistle = 0;
        gPenalty.shotShooter = -1;
        PENALTY_RateHit(hooker, victim, 0, 7, PEN_KIND_STICK, 0, sight);
        rated += gPlayCheck.whistle == 1 && gMatch.stoppageReason == PEN_SHOT;
    }
    EXPECT_GT(rated, 10);
    // Never with the penalty-rate option at 0.
    gFoulRules.penaltyRate = 0;
    EXPECT_EQ(PENALTY_AwardPenaltyShot(hooker, victim, inf, false), 0);
}

} // namespace
} // namespace matchtest
