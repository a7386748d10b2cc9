// Lines and energy, changes on the fly, bench and box seating, the goalie
// pull and the late-game push.
#include "ai/slot/slot.h"
#include "ai/team/team.h"
#include "arena/services.h"
#include "broadcast/director/director.h"
#include "broadcast/overlay/ovman.h"
#include "match/bench/bench.h"
#include "match/clock/clock.h"
#include "match/control/control.h"
#include "match/faceoff/faceoff.h"
#include "match/flow/flow.h"
#include "match/line/line.h"
#include "match/lineup/lineup.h"
#include "match/play/play.h"
#include "match/pull/pull.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "match/tests/match_fixture.h"
#include "match/tuning/tuning.h"
#include "shell/ctrl/ctrl.h"
#include "shell/insamp/ctrlq.h"
#include "shell/league/league.h"

#include <algorithm>
#include <cmath>

namespace matchtest {
namespace {

class Lines : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        setup().offplayScript = 0;
        for (uint32_t& w : setup().teamWords) w = (w & ~(3u << 8) & ~(7u << 16)) | 2u << 8; // automatic
        build();
        MATCH_Setup();
        gMatch.stopped = 0;
        gPlayCheck.whistle = 0;
        gMatch.period = 0;
        gMatch.clockSeconds = 1100;
        TEAM_Update();
        // Equal ratings, forward lines ranked 0 best .. 3 worst.
        for (int i = 0; i < 40; ++i) std::fill(std::begin(gPlayers[i].ratings.base), std::end(gPlayers[i].ratings.base), 70);
        for (int side = 0; side < 2; ++side)
            for (int line = 0; line < 4; ++line)
                for (int k = 0; k < 3; ++k) gPlayers[side * 20 + 3 * line + k].ratings.base[0] = uint8_t(90 - 10 * line);
    }
    void TearDown() override {
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
    void place(MatchPlayer* p, float x, float y) {
        Actor* a = PLAYER_Actor(p);
        a->trajectory->TRAJ_SetPosition(x, y);
        a->trajectory->TRAJ_StoreRounded();
    }
    // At attacking-frame y of the player's side.
    void place_attack(MatchPlayer* p, float x, float y) {
        const float s = PLAYER_Actor(p)->attackDir ? 1.0f : -1.0f;
        place(p, s * x, s * y);
    }
    void set_line_energy(int side, int line, int energy) {
        LINE_BuildTable(side);
        for (int s = 1; s <= 5; ++s)
            if (int place = LINE_GetTable(side).place[line][s]; place >= 0) gPlayers[side * 20 + place].energy = energy;
    }
};

TEST_F(Lines, TableTakesTheRolesOfTheLineUpAndTheGoalie) {
    LINE_BuildTable(0);
    const LineTable& t = LINE_GetTable(0);
    // Even strength: forward lines of three, the pairs, line 3 the freshest pair.
    for (int line = 0; line < 4; ++line) {
        SCOPED_TRACE(line);
        EXPECT_EQ(t.place[line][0], 18);
        EXPECT_EQ(t.place[line][3], 3 * line);
        EXPECT_EQ(t.place[line][4], 3 * line + 1);
        EXPECT_EQ(t.place[line][5], 3 * line + 2);
        EXPECT_EQ(t.place[line][1], line < 3 ? 12 + 2 * line : 12);
        EXPECT_GE(t.place[line][6], 0); // an extra attacker, never a goalie
        EXPECT_LT(t.place[line][6], 18);
    }
    // The fourth line's pair follows energy: pair 1 fresher than pair 0.
    gPlayers[12].energy = gPlayers[13].energy = 3000;
    LINE_BuildTable(0);
    EXPECT_EQ(LINE_GetTable(0).place[3][1], 14);
    // A penalty killer short of five: the unit's four, position 5 empty.
    gTeams[0].onIceLimit = 4;
    LINE_BuildTable(0);
    EXPECT_EQ(LINE_GetTable(0).place[0][5], -1);
    EXPECT_EQ(LINE_GetTable(0).place[0][3], 6);
    // A player in the box is never in a line: the next role's player plays.
    gTeams[0].onIceLimit = 5;
    gPlayers[0].presence = 2;
    LINE_BuildTable(0);
    EXPECT_NE(LINE_GetTable(0).place[0][3], 0);
    EXPECT_GE(LINE_GetTable(0).place[0][3], 0);
}

TEST_F(Lines, WeightsPickTheLineByScoreFatigueAndClock) {
    struct Case {
        const char* what;
        int goalDiff; // side 0's lead
        int seconds;
        int tiredLine; // energy 2999, -1 none
        int line;
    } cases[] = {
        {"tied, first 40 of 100", 0, 1139, -1, 0},   {"tied, next 35", 0, 1140, -1, 1},
        {"tied, 35 ends", 0, 1174, -1, 1},           {"tied, then 15", 0, 1175, -1, 2},
        {"tied, last 10", 0, 1190, -1, 3},           {"leading 40 30 20 10", 1, 1170, -1, 2},
        {"leading, 40 ends at 39", 1, 1139, -1, 0},  {"trailing 50 40 5 5", -1, 1149, -1, 0},
        {"trailing, second", -1, 1150, -1, 1},       {"trailing, third", -1, 1190, -1, 2},
        {"trailing, fourth", -1, 1195, -1, 3},       {"tired best line: heaviest first", 0, 1140, 0, 1},
        {"tired best line: lightest last", 0, 1199, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 40; ++i) gPlayers[i].energy = ENERGY_FULL;
        if (c.tiredLine >= 0) set_line_energy(0, c.tiredLine, 2999);
        gTeams[0].goals = int16_t(c.goalDiff > 0 ? c.goalDiff : 0);
        gTeams[1].goals = int16_t(c.goalDiff < 0 ? -c.goalDiff : 0);
        gMatch.clockSeconds = int16_t(c.seconds);
        EXPECT_EQ(LINE_ChooseNext(0), c.line);
    }
    // A tired best line (2999 or less) loses its whole weight: never drawn.
    for (int s = 1140; s < 1200; ++s) {
        gMatch.clockSeconds = int16_t(s);
        EXPECT_NE(LINE_ChooseNext(0), 0) << s;
    }
}

TEST_F(Lines, ManualLinePowerPlayAndPushChoices) {
    // The period has not started: the manually chosen line.
    setup().teamWords[0] |= 2u << 16;
    gMatch.clockSeconds = 1200;
    EXPECT_EQ(LINE_ChooseNext(0), 2);
    // No automatic changes: the manual line too.
    gMatch.clockSeconds = 1000;
    setup().teamWords[0] &= ~(3u << 8);
    EXPECT_EQ(LINE_ChooseNext(0), 2);
    setup().teamWords[0] = (setup().teamWords[0] & ~(7u << 16)) | 2u << 8;
    // Uneven sides: the power-play unit with more energy.
    gTeams[1].onIceLimit = 4;
    EXPECT_EQ(LINE_ChooseNext(0), 0);
    set_line_energy(0, 0, 3000);
    EXPECT_EQ(LINE_ChooseNext(0), 1);
    gTeams[1].onIceLimit = 5;
    // The late push: the extra line while it is fresh.
    for (int i = 0; i < 40; ++i) gPlayers[i].energy = ENERGY_FULL;
    gMatch.period = 2;
    gMatch.clockSeconds = 500;
    PUSH_Update();
    EXPECT_TRUE(PUSH_IsOn(0));
    EXPECT_TRUE(PUSH_IsOn(1)); // tied: both push
    EXPECT_EQ(LINE_ChooseNext(0), 4);
    set_line_energy(0, 4, 3300);
    EXPECT_NE(LINE_ChooseNext(0), 4);
}

TEST_F(Lines, SkatingDrainsEnergyByItsSpeedAndTheBenchRestoresIt) {
    MatchPlayer* p = slot(0, 3);
    Actor* a = PLAYER_Actor(p);
    const int rate = TUNING_Get().energySliderA;
    const int back = (p->ratings.effective[12] - 40) / 4;
    const uint32_t due = 40 - uint32_t(a->index) % 40; // (tick + index) % 40 == 0
    struct Case {
        int speed, start, after;
    } cases[] = {
        {0, 3500, 3500},
        {1, 3500, 3500 - rate * 20 / 100 + back},
        {2, 3500, 3500 - 2 * rate * 20 / 100 + back},
        {3, 3500, 3500 - 3 * rate * 20 / 100 + back},
        {3, 3000, 3000 - 3 * rate * 20 / 100}, // below 3072: nothing back
        {3, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        p->energy = c.start;
        a->steering->speed = uint8_t(c.speed);
        gMatch.tick = due;
        LINE_DrainEnergy(a);
        EXPECT_EQ(p->energy, c.after);
        // One tick in 40 only.
        gMatch.tick = due + 1;
        LINE_DrainEnergy(a);
        EXPECT_EQ(p->energy, c.after);
    }
    // Goalies, stopped play and a side without fatigue never tire.
    a->steering->speed = 3;
    gMatch.tick = due;
    p->energy = 3500;
    MatchPlayer* g = slot(0, 0);
    g->energy = 3500;
    PLAYER_Actor(g)->steering->speed = 3;
    LINE_DrainEnergy(PLAYER_Actor(g));
    EXPECT_EQ(g->energy, 3500);
    gMatch.stopped = 1;
    LINE_DrainEnergy(a);
    EXPECT_EQ(p->energy, 3500);
    gMatch.stopped = 0;
    setup().teamWords[0] &= ~(3u << 8);
    LINE_DrainEnergy(a);
    EXPECT_EQ(p->energy, 3500);

    // Recovery: a bench player gains in steps of the recovery rate; with
    // the side's changes off, a player on the ice recovers too.
    const int gain = std::max(1, TUNING_Get().energySliderB * 5 / 100);
    MatchPlayer* resting = &gPlayers[10];
    ASSERT_FALSE(SLOT_IsOnIce(resting));
    resting->energy = 2000;
    p->energy = 3000;
    MatchPlayer* other = slot(1, 3); // on the ice for side 1, whose changes are on
    other->energy = 3000;
    for (int i = 0; i < 40000 && resting->energy < ENERGY_FULL; ++i, ++gMatch.tick) {
        LINE_RecoverEnergy();
        EXPECT_EQ((resting->energy - 2000) % gain == 0 || resting->energy == ENERGY_FULL, true);
    }
    EXPECT_EQ(resting->energy, ENERGY_FULL);
    EXPECT_EQ(p->energy, ENERGY_FULL);
    EXPECT_EQ(other->energy, 3000);
}

TEST_F(Lines, ATiredLineIsChangedAndSkatesOffBeforeItsReliefComesOn) {
    // Side 0's line 0 is on the ice and spent; the counter has run out.
    LINE_Apply(0, 0);
    ACTOR_RefreshOnIce();
    TEAM_Update();
    for (int i = 0; i < 40; ++i) gPlayers[i].energy = ENERGY_FULL;
    set_line_energy(0, 0, 2900);
    gTeamAI[0].lineChangeTicks = 601;
    // Side 0 carries the puck deep in the other zone: everybody may change.
    MatchPlayer* carrier = slot(0, 4);
    place_attack(carrier, 0.0f, 3000.0f);
    TEAM_GivePuckTo(1, carrier);
    gPuck->holder = carrier->index;
    place_attack(carrier, 0.0f, 3000.0f);
    gPuck->trajectory->TRAJ_SetPosition(PLAYER_Actor(carrier)->trajectory->X(), PLAYER_Actor(carrier)->trajectory->Y());
    gPuck->trajectory->TRAJ_StoreRounded();
    LINE_TeamTick(0);
    EXPECT_EQ(LINE_GetCounts().changes[0], 1);
    EXPECT_NE(gMatch.currentLine[0], 0);
    const MatchPlayer* leaving = slot(0, 3);
    const int relief = gMatch.wantedSlots[3];
    ASSERT_NE(relief, leaving->index);
    // The update lets the wingers go (not the carrier); they keep their
    // slots while they skate to the bench door.
    SLOT_Update();
    EXPECT_TRUE(LINE_IsLeaving(leaving));
    EXPECT_FALSE(LINE_IsLeaving(carrier));
    EXPECT_EQ(gMatch.actualSlots[3], leaving->index);
    EXPECT_TRUE(LINE_RunChangeStep(&gPlayers[leaving->index]));
    int32_t dx, dy;
    LINE_BenchDoor(0, &dx, &dy);
    EXPECT_EQ(PLAYER_Actor(leaving)->steering->targetX, dx);
    EXPECT_EQ(PLAYER_Actor(leaving)->steering->targetY, dy);
    SLOT_Update();
    EXPECT_EQ(gMatch.actualSlots[3], leaving->index);
    // Near the door he is off the ice, on his way through it, and his relief
    // comes on there.
    const int bodies = LINE_BodiesOnIce(0);
    place(&gPlayers[leaving->index], float(dx), float(dy) + 500.0f);
    EXPECT_TRUE(LINE_RunChangeStep(&gPlayers[leaving->index]));
    EXPECT_FALSE(SLOT_IsOnIce(leaving));
    EXPECT_EQ(leaving->presence, 1);
    Actor* la = PLAYER_Actor(leaving);
    EXPECT_TRUE(AI_IsBehaviour(la, BEHAVIOUR_LEAVEICE));
    EXPECT_EQ(LINE_BodiesOnIce(0), bodies - 1);
    EXPECT_TRUE(LINE_RunChangeStep(&gPlayers[leaving->index])) << "his walk, not the roles";
    SLOT_Update();
    EXPECT_EQ(gMatch.actualSlots[3], relief);
    const Actor* r = PLAYER_Actor(&gPlayers[relief]);
    EXPECT_EQ(r->trajectory->m_roundedX, dx);
    EXPECT_TRUE(ACTOR_IsOnIce(r));
    EXPECT_LE(LINE_BodiesOnIce(0), 6);
    // At the door (no walk to play without the animations) he sits at once.
    place(&gPlayers[leaving->index], float(dx), float(dy));
    AI_RunBehaviour(la);
    EXPECT_GE(BENCH_FindPlace(la), 0);
    EXPECT_FALSE(ACTOR_IsOnIce(la));
    EXPECT_FALSE(AI_IsBehaviour(la, BEHAVIOUR_LEAVEICE));
    EXPECT_FALSE(LINE_RunChangeStep(&gPlayers[leaving->index]));
}

TEST_F(Lines, SeriesGamesPushFromTheStart) {
    // Early in the first period, side 0 leading: only a series game pushes,
    // both sides, whatever the score.
    gMatch.period = 0;
    gMatch.clockSeconds = 1100;
    gTeams[0].goals = 2;
    gTeams[1].goals = 0;
    uint8_t league[64] = {};
    const uint8_t mode = setup().gameMode;
    struct Row {
        int mode;
        bool haveLeague;
        uint32_t leagueFlags, count;
        bool push;
    };
    for (const Row& r : {Row{1, false, 0, 4, false}, Row{5, false, 0, 4, true}, Row{7, false, 0, 1, false},
                         Row{6, true, 0x20, 0, true}, Row{6, true, 0, 4, false}, Row{8, true, 0x20, 4, false}}) {
        setup().gameMode = uint8_t(r.mode);
        setup().leagueValue = r.count;
        league[36] = uint8_t(r.leagueFlags);
        gDbTables.leagueSettings = r.haveLeague ? league : nullptr;
        gTeams[0].push = gTeams[1].push = 0;
        PUSH_Update();
        EXPECT_EQ(PUSH_IsOn(0), r.push) << r.mode << " " << r.haveLeague << " " << r.count;
        EXPECT_EQ(PUSH_IsOn(1), r.push) << r.mode;
        EXPECT_FALSE(PUSH_IsEffective(1)) << "the extra line waits for the last ten minutes";
    }
    gDbTables.leagueSettings = nullptr;
    setup().gameMode = mode;
}

TEST_F(Lines, ChangedWhilePlayIsStoppedASkaterSkatesOffToTheBenchDoor) {
    LINE_Apply(0, 0);
    ACTOR_RefreshOnIce();
    TEAM_Update();
    MatchPlayer* leaving = slot(0, 3);
    Actor* a = PLAYER_Actor(leaving);
    place(leaving, 0.0f, 0.0f);
    gMatch.stopped = 1;
    LINE_Apply(0, 1);
    SLOT_Update();
    EXPECT_FALSE(SLOT_IsOnIce(leaving));
    EXPECT_TRUE(AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE)) << "he skates off rather than vanishing";
    EXPECT_TRUE(ACTOR_IsOnIce(a));
    EXPECT_EQ(a->active, 0);
    EXPECT_LT(BENCH_FindPlace(a), 0);
    EXPECT_LE(LINE_BodiesOnIce(0), 6);
    // The faceoff's rebuild of the actors (which puts them all at the
    // centre) does not seat him: he skates on from where he was.
    place(leaving, 300.0f, -900.0f);
    AI_RunBehaviour(a);
    for (int i = 0; i < 40; ++i) LINE_RunChangeStep(&gPlayers[i]);
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    ACTOR_RefreshOnIce();
    EXPECT_TRUE(AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE)) << "still on his way after the rebuild";
    EXPECT_TRUE(ACTOR_IsOnIce(a));
    EXPECT_EQ(a->active, 0);
    EXPECT_LT(BENCH_FindPlace(a), 0);
    EXPECT_NEAR(a->trajectory->X(), 300.0f, 1.0f) << "where he was, not at his seat";
    EXPECT_NEAR(a->trajectory->Y(), -900.0f, 1.0f);
    EXPECT_EQ(leaving->presence, 1);
    EXPECT_FALSE(SLOT_IsOnIce(leaving));
    EXPECT_LE(LINE_BodiesOnIce(0), 6);
    // On his way he heads for the door; there he sits (at once without the
    // walk's animation).
    AI_RunBehaviour(a);
    int32_t dx, dy;
    LINE_BenchDoor(0, &dx, &dy);
    EXPECT_EQ(a->steering->targetX, dx);
    EXPECT_EQ(a->steering->targetY, dy);
    place(leaving, float(dx), float(dy));
    AI_RunBehaviour(a);
    EXPECT_GE(BENCH_FindPlace(a), 0);
    EXPECT_FALSE(ACTOR_IsOnIce(a));

    // Changed just before the faceoff's rebuild (the slot update had no
    // tick to run): the players of the old line still on the ice skate off.
    LINE_Apply(0, 2);
    const int before = LINE_GetCounts().atStoppage[0];
    for (int i = 0; i < 40; ++i) LINE_RunChangeStep(&gPlayers[i]);
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    ACTOR_RefreshOnIce();
    MatchPlayer* off = nullptr;
    for (int i = 0; i < 18; ++i)
        if (AI_IsBehaviour(&gActors[i], BEHAVIOUR_LEAVEICE)) off = &gPlayers[i];
    ASSERT_NE(off, nullptr);
    EXPECT_FALSE(SLOT_IsWanted(off));
    EXPECT_EQ(PLAYER_Actor(off)->active, 0);
    EXPECT_LT(BENCH_FindPlace(PLAYER_Actor(off)), 0);
    EXPECT_GT(LINE_GetCounts().atStoppage[0], before) << "logged as a departure at a stoppage";
    EXPECT_EQ(LINE_BodiesOnIce(0), 6);
    // The bench stays where it is: nobody seated walks back onto the ice.
    for (int i = 0; i < 20; ++i) {
        if (gPlayers[i].seatState == 1) {
            EXPECT_FALSE(AI_IsBehaviour(&gActors[i], BEHAVIOUR_LEAVEICE)) << i;
        }
    }
}

TEST_F(Lines, WhoMayLeaveFollowsThePuck) {
    // Side 0 at even strength; two entries change so the one-change rule
    // does not decide. Skaters by attacking-frame y, most advanced first.
    const float ys[5] = {3000.0f, 2000.0f, 1000.0f, 0.0f, -1000.0f};
    MatchPlayer* s[5];
    for (int k = 0; k < 5; ++k) {
        s[k] = slot(0, k + 1);
        place_attack(s[k], 0.0f, ys[k]);
    }
    place_attack(slot(0, 0), 0.0f, -4000.0f);
    TEAM_Update();
    SLOT_Set(&gPlayers[6], 3, 3);
    SLOT_Set(&gPlayers[7], 4, 4);
    MatchPlayer* other = slot(1, 4);
    struct Case {
        const char* what;
        bool ours;     // side 0 carries
        float puckY;   // in side 0's attacking frame
        int mayLeave;  // how many of the five, most advanced first
    } cases[] = {
        {"they carry between their goal line and the far blue line", false, 3000.0f, 3},
        {"they carry beyond their goal line", false, 4400.0f, 5},
        {"they carry in the neutral zone, our half", false, -500.0f, 0},
        {"they carry in our zone", false, -3000.0f, 0},
        {"they carry in the neutral zone, their half", false, 500.0f, 2},
        {"we carry in their half", true, 500.0f, 5},
        {"we carry in the neutral zone, our half", true, -500.0f, 3},
        {"we carry in our zone", true, -3000.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MatchPlayer* carrier = c.ours ? s[2] : other;
        TEAM_GivePuckTo(1, carrier);
        gPuck->holder = carrier->index;
        const float sgn = PLAYER_Actor(s[0])->attackDir ? 1.0f : -1.0f;
        gPuck->trajectory->TRAJ_SetPosition(0.0f, sgn * c.puckY);
        gPuck->trajectory->TRAJ_StoreRounded();
        for (int k = 0; k < 5; ++k) {
            const bool expected = k < c.mayLeave && !(c.ours && k == 2);
            EXPECT_EQ(TEAM_CanChangeLines(s[k]), expected) << k;
        }
    }
    // Goalies, and everybody while play is stopped, may always go.
    EXPECT_TRUE(TEAM_CanChangeLines(slot(0, 0)));
    gMatch.stopped = 1;
    EXPECT_TRUE(TEAM_CanChangeLines(s[4]));
}

TEST_F(Lines, BenchPlacesFillInOrderCompactAndTheBoxIsTheSidesOwn) {
    BENCH_Init();
    Actor* a[12];
    for (int k = 0; k < 12; ++k) {
        a[k] = &gActors[20 + k];
        BENCH_SeatPlayer(a[k], true);
        EXPECT_EQ(BENCH_FindPlace(a[k]), k);
    }
    float x, y, h;
    BENCH_SeatPosition(1, 2, &x, &y, &h);
    EXPECT_EQ(a[2]->trajectory->X(), -2234.0f);
    EXPECT_EQ(a[2]->trajectory->Y(), 180.0f + 256.0f);
    EXPECT_EQ(gPlayers[a[2]->index].seatState, 1);
    EXPECT_EQ(gPlayers[a[10]->index].seatState, 2); // the eleventh is out of sight
    EXPECT_FALSE(ACTOR_IsOnIce(a[2]));
    // A player leaves place 1: the later ones move up, the hidden one into sight.
    BENCH_Unseat(a[1], true);
    BENCH_Compact();
    EXPECT_EQ(BENCH_FindPlace(a[2]), 1);
    EXPECT_EQ(BENCH_FindPlace(a[10]), 9);
    EXPECT_EQ(gPlayers[a[10]->index].seatState, 1);
    EXPECT_EQ(a[10]->trajectory->Y(), 180.0f + 128.0f * 9);
    // Slides: a step of 12..15 a tick toward a near seat.
    BENCH_SeatPosition(1, 1, &x, &y, &h);
    a[2]->trajectory->TRAJ_SetPosition(x, y + 100.0f);
    BENCH_SlideTo(a[2], x, y, h);
    EXPECT_GE(a[2]->trajectory->Y(), y + 85.0f);
    EXPECT_LE(a[2]->trajectory->Y(), y + 88.0f);

    // The box: his side's seats across the rink; a newcomer takes place 0.
    BOX_SeatPlayer(&gActors[5], true);
    EXPECT_EQ(gActors[5].trajectory->X(), 2234.0f);
    EXPECT_EQ(gActors[5].trajectory->Y(), -490.0f);
    EXPECT_EQ(gPlayers[5].seatState, 3);
    BOX_MakeRoomAtDoor(0);
    BOX_SeatAt(&gActors[6], 0, 0, true);
    EXPECT_EQ(ACTOR_FindPenaltyBoxSeat(&gActors[5]), 1);
    EXPECT_EQ(gActors[5].trajectory->Y(), -355.0f);
    BOX_MoveToDoor(&gActors[5]);
    EXPECT_EQ(ACTOR_FindPenaltyBoxSeat(&gActors[5]), 0);
    EXPECT_EQ(ACTOR_FindPenaltyBoxSeat(&gActors[6]), 1);
    BOX_SeatPlayer(&gActors[25], true);
    EXPECT_EQ(gActors[25].trajectory->Y(), 490.0f);
    // Out for the game: the dressing room, never a seat.
    gPlayers[7].presence = 3;
    BENCH_SeatPlayer(&gActors[7], true);
    EXPECT_EQ(gPlayers[7].seatState, 4);
    EXPECT_EQ(BENCH_FindPlace(&gActors[7]), -1);
}

TEST_F(Lines, LateSecondsRoundHalfToEven) {
    EXPECT_EQ(PULL_LateSeconds(5), 22);
    EXPECT_EQ(PULL_LateSeconds(7), 32);
    EXPECT_EQ(PULL_LateSeconds(15), 68);
    EXPECT_EQ(PULL_LateSeconds(20), 90);
}

TEST_F(Lines, ATrailingComputerTeamPullsItsGoalieLateAndGetsHimBackAtTheFaceoff) {
    const int t = CLOCK_TicksPerSecond();
    gMatch.period = 2;
    struct Case {
        const char* what;
        int period, seconds, behind;
        bool late;
    } cases[] = {
        {"one behind at the mark", 2, PULL_LateSeconds(t), 1, true},
        {"two behind", 2, 5, 2, true},
        {"three behind", 2, 5, 3, false},
        {"tied", 2, 5, 0, false},
        {"a second too early", 2, PULL_LateSeconds(t) + 1, 1, false},
        {"second period", 1, 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gMatch.period = int16_t(c.period);
        gMatch.clockSeconds = int16_t(c.seconds);
        gTeams[0].goals = 0;
        gTeams[1].goals = int16_t(c.behind);
        EXPECT_EQ(PULL_IsLateGameSituation(0), c.late);
    }
    gMatch.period = 2;
    gMatch.clockSeconds = 15;
    gTeams[1].goals = 1;
    const int goalie = slot(0, 0)->index;
    // Without the puck in the attacking half nothing happens.
    PULL_Tick(0);
    EXPECT_EQ(gTeams[0].pullState, 0);
    MatchPlayer* carrier = slot(0, 4);
    place_attack(carrier, 0.0f, 500.0f);
    TEAM_GivePuckTo(1, carrier);
    gPuck->holder = carrier->index;
    gPuck->trajectory->TRAJ_SetPosition(PLAYER_Actor(carrier)->trajectory->X(), PLAYER_Actor(carrier)->trajectory->Y());
    gPuck->trajectory->TRAJ_StoreRounded();
    TEAM_Update();
    PULL_Tick(0);
    EXPECT_EQ(gTeams[0].pullState, 1);
    EXPECT_EQ(gTeams[0].goalie, -1);
    EXPECT_EQ(gMatch.wantedCodes[0], 6); // the extra attacker
    EXPECT_NE(gMatch.wantedSlots[0], goalie);
    EXPECT_EQ(PULL_GetCounts().late[0], 1);
    // A faceoff in its own half brings him back.
    gMatch.stopped = 1;
    FACEOFF_SetSpot(gActors[0].attackDir ? 0x01 : 0x41); // a spot in its own zone
    PULL_ReviewAtStoppage(0);
    EXPECT_EQ(gTeams[0].pullState, 0);
    EXPECT_EQ(gMatch.wantedSlots[0], goalie);
    EXPECT_EQ(gTeams[0].goalie, goalie);
    // A faceoff in its attacking half with the same score keeps the net empty.
    FACEOFF_SetSpot(gActors[0].attackDir ? 0x41 : 0x01);
    PULL_ReviewAtStoppage(0);
    EXPECT_EQ(gTeams[0].pullState, 1);
    // A team with a user never pulls late.
    gMatch.stopped = 0;
    USER_SetSideUserCount(1, 1);
    gTeams[0].goals = 1;
    gTeams[1].goals = 0;
    PULL_Tick(1);
    EXPECT_EQ(gTeams[1].pullState, 0);
}

TEST_F(Lines, ADelayedPenaltyPullsTheGoalieQuietlyUntilTheWhistle) {
    MatchPlayer* carrier = slot(0, 4);
    TEAM_GivePuckTo(1, carrier);
    gPuck->holder = carrier->index;
    gPlayCheck.whistle = 1 + 2; // a delayed call against side 1
    // The overlay queue would take an announcement now (earlier tests' meter
    // changes may have filled it).
    ASSERT_EQ(REPLAY_GetMode(), 1);
    OVMAN::Init();
    const int overlays = OVMAN::Queued();
    ASSERT_LT(overlays, OVMAN_QUEUE);
    PULL_Tick(0);
    EXPECT_EQ(gTeams[0].pullState, 1);
    EXPECT_EQ(gTeams[0].pullForDelayed, 1);
    EXPECT_EQ(OVMAN::Queued(), overlays); // no announcement
    EXPECT_EQ(PULL_GetCounts().delayed[0], 1);
    // The whistle: he comes back.
    gMatch.stopped = 1;
    PULL_ReviewAtStoppage(0);
    EXPECT_EQ(gTeams[0].pullState, 0);
}

// A goalie pulled during play sets off for the bench: on his first tick the
// inset shows him (not while a hold runs), and he takes the extra skater's
// position code.
TEST_F(Lines, APulledGoalieLeavingHisNetIsShownInTheInset) {
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held" : "live");
        MatchPlayer* g = slot(0, 0);
        ASSERT_GE(PLAYER_Place(g), 18);
        place_attack(g, 0.0f, -4000.0f);
        TEAM_Update();
        LINE_ToggleGoalie(0, false);
        ASSERT_EQ(gTeams[0].pullState, 1);
        SLOT_Update();
        ASSERT_TRUE(LINE_IsLeaving(g));
        DIR_ShowPlayerInset(1, 7); // someone else's inset runs
        if (held) MATCH_Hold(1);
        EXPECT_TRUE(LINE_RunChangeStep(g));
        EXPECT_EQ(DIR_InsetCountdown(), held ? 7 : DIR_BRIEFINSET);
        EXPECT_EQ(gMatch.actualSlots[0], g->index);
        EXPECT_EQ(gMatch.actualCodes[0], 6);
        // Only on his first tick.
        DIR_ShowPlayerInset(1, 5);
        EXPECT_TRUE(LINE_RunChangeStep(g));
        EXPECT_EQ(DIR_InsetCountdown(), 5);
        MATCH_ClearHold();
        // Back in his net for the next case.
        gMatch.stopped = 1;
        LINE_ToggleGoalie(0, false);
        ASSERT_EQ(gTeams[0].pullState, 0);
        LINE_ClearChangeState(g);
        SLOT_Update();
        gMatch.stopped = 0;
        ASSERT_EQ(slot(0, 0), g);
    }
}

TEST_F(Lines, AGoalieFarUpTheIceIsPulledOnlyOnceHeIsBack) {
    MatchPlayer* g = slot(0, 0);
    place_attack(g, 0.0f, -2000.0f); // 2272 out of his goal line
    TEAM_Update();
    LINE_ToggleGoalie(0, true);
    EXPECT_EQ(gTeams[0].pullState, 0);
    EXPECT_EQ(gTeams[0].pullPending, 1);
    PULL_Tick(0); // retried: still too far
    EXPECT_EQ(gTeams[0].pullState, 0);
    place_attack(g, 0.0f, -4000.0f);
    TEAM_Update();
    PULL_Tick(0);
    EXPECT_EQ(gTeams[0].pullState, 1);
    EXPECT_EQ(gTeams[0].pullPending, 0);
}

TEST_F(Lines, TheLineHotKeysChooseTheirSidesLineOnlyForASideWithUsers) {
    // The keys the line menus label, each to its side and entry.
    struct Case {
        int code, side, entry;
    } cases[] = {{0x3F00, 0, 0}, {0x4200, 0, 3}, {0x8800, 0, 4}, {0x3B00, 1, 0}, {0x3E00, 1, 3}, {0x8700, 1, 4}};
    for (const Case& c : cases) {
        int side = -1, entry = -1;
        ASSERT_TRUE(LINE_HotkeyEntry(c.code, &side, &entry)) << std::hex << c.code;
        EXPECT_EQ(side, c.side);
        EXPECT_EQ(entry, c.entry);
    }
    int side, entry;
    EXPECT_FALSE(LINE_HotkeyEntry(0x4300, &side, &entry)); // F9
    EXPECT_FALSE(LINE_HotkeyEntry(0x5E00, &side, &entry)); // Ctrl+F1, a view key

    // Installed in the controller layer's key table.
    CTRL_ClearKeyHandlers();
    LINE_InitHotkeys();
    CTRLKEYHANDLER f6 = CTRL_SetKeyHandler(0x4000, nullptr, 1);
    ASSERT_NE(f6, nullptr);

    // A computer side's keys do nothing.
    LINE_Apply(0, 0);
    USER_SetSideUserCount(0, 0);
    f6(0x4000);
    EXPECT_EQ(gMatch.currentLine[0], 0);

    // Live play, a user's side: the second line on the fly.
    USER_SetSideUserCount(0, 1);
    gFlow.sideReady[0] = 1;
    f6(0x4000);
    EXPECT_EQ(gMatch.currentLine[0], 1);

    // A shoot-out or penalty-shot attempt: nobody goes out.
    gMatch.clockHeld = 1;
    f6(0x3F00);
    EXPECT_EQ(gMatch.currentLine[0], 1);
    EXPECT_EQ(LINE_HotkeyPressed(0x3F00), -1);
    gMatch.clockHeld = 0;

    // The match waiting for the side's line at a stoppage: the key answers
    // with the menu's entry, as a line message.
    gFlow.sideReady[0] = 0;
    const bool ownQueue = !CTRL_Queue()->buffer;
    if (ownQueue) {
        ASSERT_TRUE(CTRLQ_Init(CTRL_Queue(), 512));
    }
    uint8_t message[CTRLQ_MAXCHAIN] = {};
    while (CTRL_PopMessage(message)) {
    }
    EXPECT_EQ(LINE_HotkeyPressed(0x4100), 2);
    ASSERT_TRUE(CTRL_PopMessage(message));
    EXPECT_EQ(message[2], CTRLMSG_LINE0 + 2);
    if (ownQueue) CTRLQ_Free(CTRL_Queue());
    USER_SetSideUserCount(0, 0);
    CTRL_ClearKeyHandlers();
}

} // namespace
} // namespace matchtest
