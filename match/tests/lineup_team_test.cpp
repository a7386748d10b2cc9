// Line-ups and on-ice slots, and the team state: zone flags, zone crossings,
// possession and the players' frames.
#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/lineup/lineup.h"
#include "match/line/line.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/tests/match_fixture.h"
#include "match/tests/mini_runner.h"

namespace matchtest {
namespace {

// The fixture builds the match but does not call MATCH_Setup, so no test starts with line-ups on
// the ice. Each test fills them itself through MATCH_Setup, LINE_Apply or LINEUP_ShootoutSide, or
// works on bare players. The two settings are cleared before build().
class Lineup : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        setup().offplayScript = 0;
        build();
    }
    MatchPlayer* p(int index) { return &gPlayers[index]; }
    // Slots run side * 6 + code, so side 1's goalie is slot 6. The value is a player index, side *
    // 20 + place, or -1 while the slot is empty.
    int actual(int slot) { return gMatch.actualSlots[slot]; }
};

TEST_F(Lineup, OpeningPutsBothLinesOnTheIce) {
    MATCH_Setup();
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        float sign = side == 0 ? -1.0f : 1.0f;
        for (int code = 0; code < 6; ++code) {
            int slot = side * 6 + code;
            ASSERT_GE(actual(slot), side * 20);
            EXPECT_EQ(gMatch.actualCodes[slot], code);
            MatchPlayer* pl = p(actual(slot));
            EXPECT_EQ(pl->presence, 0);
            EXPECT_EQ(pl->aiState, 2);
            const AI_TRAJ* tr = PLAYER_Actor(pl)->trajectory;
            if (code == 0) {
                EXPECT_EQ(tr->Y(), sign * 4024.0f);
                EXPECT_EQ(gTeams[side].goalie, pl->index);
            } else {
                EXPECT_EQ(tr->Y(), sign * 1412.0f);
                // Both sides use the same x for a code, without mirroring: code 1 stands at -1200,
                // code 3 at 0 and code 5 at 1200. Only y carries the side's sign.
                EXPECT_EQ(tr->X(), -1800.0f + 600.0f * code);
            }
        }
    }
    // The team records follow at the next team update.
    TEAM_Update();
    for (const TeamAIRecord& t : gTeamAI) {
        EXPECT_EQ(t.skaterCount, 5);
        EXPECT_EQ(t.onIceCount, 6);
        EXPECT_NE(t.slots[0], nullptr);
        EXPECT_EQ(t.slots[6], nullptr);
        EXPECT_EQ(t.goalieNearNet, 0);
    }
    int chained = 0;
    // The on-ice list is threaded through link2. Twelve links are six players a side, so a benched
    // player left in the chain, or one linked twice, would show in the count.
    for (Actor* a = TEAM_OnIceList(); a; a = a->link2) ++chained;
    EXPECT_EQ(chained, 12);
    // Officials and nets.
    EXPECT_EQ(gReferee->trajectory->X(), RINK_HALFWIDTH - 480.0f);
    EXPECT_EQ(gNet45->trajectory->Y(), RINK_GOALLINE);
    EXPECT_EQ(gNet44->trajectory->Y(), -RINK_GOALLINE);
    MATCH_Shutdown();
}

TEST_F(Lineup, WantedElsewhereSwapsPositionsAndRemovalWaitsForTheUpdate) {
    // Between whistles: a player leaves the ice as soon as the update runs.
    gMatch.stopped = 1;
    // LINE_Apply takes the side and the line and fills the wanted slots; the refresh then carries
    // them over to the actual slots. Both must run before actual() is read below.
    LINE_Apply(0, 0);
    ACTOR_RefreshOnIce();
    const int a = actual(1), b = actual(2); // the two defencemen
    // a is wanted in b's slot: he stays where he is, the wanted entries swap.
    SLOT_Set(p(a), 2, 2);
    SLOT_Set(p(b), 1, 1);
    // SLOT_Set takes player, slot and code, so the two wanted entries are now crossed against the
    // actual ones. The update settles this by exchanging the wanted entries back instead of moving
    // two players who are both on the ice already.
    SLOT_Update();
    EXPECT_EQ(actual(1), a);
    EXPECT_EQ(actual(2), b);
    EXPECT_EQ(gMatch.wantedSlots[1], a);
    EXPECT_EQ(gMatch.wantedSlots[2], b);
    EXPECT_TRUE(SLOT_AllSettled());

    // A removed player keeps his ice until the update moves him off.
    const int f = actual(3);
    SLOT_Remove(p(f));
    // Removal clears only the wanted entry. The actual slot and presence stay as they were until
    // SLOT_Update compares the two sets, which is why the same questions are asked again after it.
    EXPECT_FALSE(SLOT_IsWanted(p(f)));
    EXPECT_TRUE(SLOT_IsOnIce(p(f)));
    EXPECT_EQ(p(f)->presence, 0);
    SLOT_Update();
    EXPECT_FALSE(SLOT_IsOnIce(p(f)));
    EXPECT_EQ(p(f)->presence, 1);
    EXPECT_EQ(actual(3), -1);

    // A new player for the empty slot comes on at the next update.
    int bench = -1;
    // Places 0 to 17 are skaters, so no goalie can be picked. The man just removed is left out
    // because he is off the ice too, and putting him back would not test a newcomer. The last
    // match wins.
    for (int i = 0; i < 18; ++i)
        if (!SLOT_IsOnIce(p(i)) && i != f) bench = i;
    SLOT_Set(p(bench), 3, 3);
    SLOT_Update();
    EXPECT_EQ(actual(3), bench);
    EXPECT_EQ(p(bench)->aiState, 2);
    EXPECT_EQ(gMatch.actualCodes[3], 3);
}

TEST_F(Lineup, Substitutes) {
    gMatch.stopped = 1;
    LINE_Apply(1, 0);
    ACTOR_RefreshOnIce();
    // Everybody off the ice sits on the bench after the refresh.
    struct Case {
        int code;
    } cases[] = {{1}, {3}};
    for (const Case& k : cases) {
        int out = SLOT_FindByCode(1, k.code);
        ASSERT_GE(out, 20);
        ASSERT_TRUE(SLOT_Substitute(p(out)));
        // The substitute already holds the code before any update, because the lookup and the
        // exchange both work on the wanted slots. SLOT_Update is what then brings him on and takes
        // the other off.
        int in = SLOT_FindByCode(1, k.code);
        EXPECT_NE(in, out);
        EXPECT_GE(in, 20);
        EXPECT_LT(in % 20, 18);
        SLOT_Update();
        EXPECT_TRUE(SLOT_IsOnIce(p(in)));
        EXPECT_FALSE(SLOT_IsOnIce(p(out)));
    }
    // Nobody seated: no substitute.
    for (int i = 20; i < 40; ++i) p(i)->seatState = 0;
    // Substitutes are drawn from seated players, so clearing every seatState on side 1 leaves no
    // candidate and the call reports failure.
    EXPECT_FALSE(SLOT_Substitute(p(SLOT_FindByCode(1, 4))));
    // A player who holds no wanted slot has nothing to hand over.
    EXPECT_FALSE(SLOT_Substitute(p(39)));
}

TEST_F(Lineup, ShootoutLeavesTheOtherSideOnlyItsGoalie) {
    // The argument names the side that keeps its skaters. The call fills the actual slots itself,
    // with no LINE_Apply before it.
    LINEUP_ShootoutSide(1);
    int skaters[2] = {}, goalies[2] = {};
    for (int i = 0; i < 12; ++i) {
        // Empty slots must be skipped before the division: -1 / 20 is 0 in C++, so they would be
        // counted for side 0. The side comes from the player's index, not from the slot.
        if (actual(i) < 0) continue;
        int side = actual(i) / 20;
        if (gMatch.actualCodes[i] == 0)
            ++goalies[side];
        else
            ++skaters[side];
    }
    EXPECT_EQ(skaters[1], 5);
    EXPECT_EQ(goalies[1], 1);
    EXPECT_EQ(skaters[0], 0);
    EXPECT_EQ(goalies[0], 1);
}

TEST_F(Lineup, PulledGoalieGivesSlotSixAndSixSkaters) {
    LINE_Apply(0, 0);
    gTeams[0].pullState = 1;
    LINE_Apply(0, 0); // the goalie's entry stays empty
    int extra = -1;
    for (int i = 0; i < 18 && extra < 0; ++i)
        if (!SLOT_IsWanted(p(i))) extra = i;
    // The extra skater takes the goalie's slot 0 but with code 6. TEAM_Update files players by
    // code, so he appears in slots[6] while slots[0] stays null, and he counts as the sixth
    // skater.
    SLOT_Set(p(extra), 0, 6);
    ACTOR_RefreshOnIce();
    TEAM_Update();
    const TeamAIRecord& t = gTeamAI[0];
    EXPECT_EQ(t.slots[0], nullptr);
    ASSERT_NE(t.slots[6], nullptr);
    EXPECT_EQ(t.slots[6]->index, extra);
    EXPECT_EQ(t.skaterCount, 6);
    EXPECT_EQ(t.goalieNearNet, 1);
}

// This needs no fixture, as the flags follow from the point passed in. Each point is also tried
// with x negated: (-1104, 1680) must give the left circle in place of the right and keep the point
// and corridor flags.
TEST(TeamZones, RightCircleMirrorsLeftCircle) {
    struct Case {
        int32_t x, y;
        uint32_t flags;
    } cases[] = {
        {1500, 3000, ZONE_RIGHTCIRCLE},
        {1104, 1680, ZONE_RIGHTCIRCLE | ZONE_POINT | ZONE_CORRIDOR},
        {2016, 4176, ZONE_RIGHTCIRCLE},
        {0, 3800, ZONE_CREASE | ZONE_CORRIDOR | ZONE_NEARSLOT | ZONE_SLOT},
        {1000, 2000, ZONE_CORRIDOR | ZONE_HIGHSLOT},
        {300, 4500, ZONE_BEHINDGOALLINE | ZONE_BEHINDNET},
        {0, 0, ZONE_CORRIDOR},
    };
    for (const Case& k : cases) {
        int counts[4] = {};
        uint32_t f = TEAM_ZoneFlags(k.x, k.y, counts);
        EXPECT_EQ(f, k.flags) << k.x << "," << k.y;
        int mirrored[4] = {};
        uint32_t m = TEAM_ZoneFlags(-k.x, k.y, mirrored);
        const uint32_t left = ZONE_LEFTCIRCLE, right = ZONE_RIGHTCIRCLE;
        // Clears both circle bits, then sets each from the other. Points outside the circles keep
        // their flags unchanged.
        uint32_t swapped = (f & ~(left | right)) | ((f & right) ? left : 0u) | ((f & left) ? right : 0u);
        EXPECT_EQ(m, swapped) << k.x << "," << k.y;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(counts[i], mirrored[i]);
    }
    int counts[4] = {};
    TEAM_ZoneFlags(0, 3800, counts); // near slot, slot, beyond the blue line
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    EXPECT_EQ(counts[3], 0);
}

// Adds nothing to Lineup but a suite name of its own. No line-up is applied, so these tests hand
// the puck straight to players by index.
class Team : public Lineup {};

TEST_F(Team, ZoneCrossingsBothWays) {
    struct Case {
        int side;
        float prev;
        float now;
        int want;
    } cases[] = {
        // Side 0 attacks +y while the ends are swapped (1).
        {0, -1500, -1400, 1}, {0, -10, 5, 2}, {0, 1400, 1420, 3}, {0, 1420, 1400, 0}, {0, -1500, 10, 2},
        // Side 1 attacks -y.
        {1, 1500, 1400, 1}, {1, 10, 0, 2}, {1, -1400, -1420, 3}, {1, -1420, -1400, 0}, {1, 1413, -1500, 2},
    };
    ASSERT_EQ(gMatch.endsSwapped, 1);
    // Seen in the carrier's attacking direction, 1 is leaving his own end, 2 the centre line and 3
    // entering the far end. Moving back gives 0, and landing exactly on 0 counts as crossing the
    // centre. A jump over several lines reports the centre: side 1 going from 1413 to -1500 gives
    // 2, not 3.
    for (const Case& k : cases) {
        TEAM_GivePuckTo(0, p(k.side * 20 + 5));
        gPuck->trajectory->TRAJ_SetPosition(0.0f, k.prev);
        // m_position.z holds the rink's y. It is written after TRAJ_SetPosition, which would
        // otherwise overwrite it, so that the update sees a move from prev to now.
        gPuck->trajectory->m_position.z = k.now;
        gPuck->trajectory->TRAJ_StoreRounded();
        TEAM_Update();
        EXPECT_EQ(gPossession.zoneCrossing, k.want) << k.side << " " << k.prev << " " << k.now;
        // A crossing lasts for one tick: ending the tick clears it, so it has to be read between
        // TEAM_Update and TEAM_EndTick.
        TEAM_EndTick();
        EXPECT_EQ(gPossession.zoneCrossing, 0);
    }
    // Nobody in possession: no crossing.
    TEAM_ClearPossession();
    // The same kind of move over the centre gives 2 when side 0 has the puck, so the 0 here comes
    // from the missing possession alone.
    gPuck->trajectory->TRAJ_SetPosition(0.0f, -10.0f);
    gPuck->trajectory->m_position.z = 10.0f;
    gPuck->trajectory->TRAJ_StoreRounded();
    TEAM_Update();
    EXPECT_EQ(gPossession.zoneCrossing, 0);
}

TEST_F(Team, APassKeepsPossession) {
    TEAM_GivePuckTo(0, p(3));
    EXPECT_EQ(TEAM_GetPossessionSide(), 0);
    EXPECT_EQ(gPossession.changed, 1);
    TEAM_EndTick();
    TEAM_LosePuck(2); // passed
    EXPECT_EQ(TEAM_GetPossessionSide(), 0);
    EXPECT_EQ(gPossession.carrier, nullptr);
    EXPECT_EQ(gPossession.lastCarrier, p(3));
    EXPECT_TRUE(TEAM_IsPuckFree());
    TEAM_GivePuckTo(0, p(4)); // a teammate takes it
    // The flag follows the side, not the carrier: from player 3 to 4 the side stays 0, while
    // player 24 belongs to side 1 and sets it.
    EXPECT_EQ(gPossession.changed, 0);
    TEAM_GivePuckTo(0, p(24)); // intercepted
    EXPECT_EQ(TEAM_GetPossessionSide(), 1);
    EXPECT_EQ(gPossession.changed, 1);
    TEAM_LosePuck(1); // knocked loose
    EXPECT_EQ(TEAM_GetPossessionSide(), -1);
    EXPECT_EQ(gPossession.looseReason, 1);
}

TEST_F(Team, FramePointersSwapAtAPeriodStart) {
    // Starting a period adds one to the period, so -1 makes the first start period 0, which keeps
    // the ends. The second start makes it 1 and swaps them.
    gMatch.period = -1;
    gMatch.periodCount = -1;
    MATCH_StartPeriod(); // the first: ends kept
    ASSERT_EQ(gMatch.endsSwapped, 1);
    gPuck->trajectory->TRAJ_SetPosition(100.0f, 2000.0f);
    gPuck->trajectory->TRAJ_StoreRounded();
    TEAM_Update();
    // Side 0 attacks +y: the puck as it is; side 1 sees it turned.
    EXPECT_EQ(gPlayerAI[3].puckAttack[1], 2000);
    EXPECT_EQ(gPlayerAI[23].puckAttack[1], -2000);
    EXPECT_EQ(gPlayerAI[23].puckMirror[0], 100);
    EXPECT_EQ(gActors[3].attackDir, 1);
    MATCH_StartPeriod();
    EXPECT_EQ(gMatch.endsSwapped, 0);
    EXPECT_EQ(gMatch.period, 1);
    EXPECT_EQ(gMatch.clockSeconds, 1200);
    EXPECT_EQ(gActors[3].attackDir, 0);
    EXPECT_EQ(gActors[23].attackDir, 1);
    // No TEAM_Update has run since the second start, and yet the signs are exchanged:
    // MATCH_StartPeriod itself has to leave the players' frames matching the new ends.
    EXPECT_EQ(gPlayerAI[3].puckAttack[1], -2000);
    EXPECT_EQ(gPlayerAI[23].puckAttack[1], 2000);
}

TEST_F(Team, OvertimeLengthAndEndsByKind) {
    struct Case {
        uint32_t kind;
        int seconds;
        bool toggles;
    } cases[] = {{1, 1200, true}, {2, 1200, false}, {3, 300, false}, {4, 300, false}, {5, 300, false}, {0, 1200, false}};
    for (const Case& k : cases) {
        // The overtime kind sits in the rules word from bit 19 up. Periods count from 0, so
        // starting from 2 leads to the first overtime, period 3.
        setup().rules = k.kind << 19;
        gMatch.period = 2;
        gMatch.periodCount = 2;
        int ends = gMatch.endsSwapped;
        MATCH_StartPeriod();
        EXPECT_EQ(gMatch.period, 3);
        EXPECT_EQ(gMatch.clockSeconds, k.seconds) << k.kind;
        // Ends carry over from one case to the next, so each is compared with the value read just
        // before its own start. Of these kinds, 1 alone changes them.
        EXPECT_EQ(gMatch.endsSwapped, k.toggles ? 1 - ends : ends) << k.kind;
        // The clock's rule agrees: the period has not started.
        EXPECT_FALSE(MATCH_PeriodStarted());
    }
}

} // namespace
} // namespace matchtest
