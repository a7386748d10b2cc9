// Fights (start conditions, punches, knock-downs, the time limit, the
// fighters' penalties) and injuries (the roll, the handling kinds, the
// persistent bits, the injury clock, missed shifts).
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/injury/injury.h"
#include "match/lineup/lineup.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/rink/rink.h"
#include "match/rand/rand.h"
#include "match/line/line.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "match/tests/foul_fixture.h"
#include "match/tests/match_fixture.h"

#include <set>

namespace matchtest {
namespace {

class Fouls : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules = 0;
        build();
        reset_fouls();
        FIGHT_Init();
        for (int side = 0; side < 2; ++side) LINE_Apply(side, 0);
        SLOT_Update();
        for (int i = 0; i < SLOT_COUNT; ++i) gMatch.actualSlots[i] = gMatch.wantedSlots[i];
    }
    void TearDown() override {
        FIGHT_Init();
        MatchTest::TearDown();
    }
    static Actor* actor(int side, int slot) { return &gActors[side * 20 + slot]; }
    // Aggression for both sides (the momentum table's own column: 300 for
    // id 19).
    static void fire_up(int times) {
        for (int i = 0; i < times; ++i) {
            MOMENTUM_AddEvent(19, 0);
            MOMENTUM_AddEvent(19, 1);
        }
    }
    // A fight between skater 3 of side 0 and skater 4 of side 1, placed and
    // squaring up (phase 4).
    void start_fight() {
        actor(0, 3)->player->ratings.base[13] = 90;
        actor(1, 4)->player->ratings.base[13] = 90;
        ASSERT_EQ(FIGHT_TryStart(actor(0, 3), actor(1, 4)), 1);
        FIGHT_Update(); // play stops; the flow's fight phase places them
        ASSERT_EQ(MATCH_GetPhase(), PHASE_FIGHT);
        FIGHT_BeginPlacing();
        ASSERT_EQ(FIGHT_GetPhase(), 3);
        FIGHT_Update();
        ASSERT_EQ(FIGHT_GetPhase(), 4);
    }
    // Booked: still pending, or applied when the fight's end was reached.
    static bool pending(int slot, int side, int type, int flags) {
        for (int i = 0; i < gPenalty.pendingCount; ++i) {
            const PendingEntry& e = gPenalty.pending[i];
            if (e.side == side && e.slot == slot && e.type == type && e.flags == flags) return true;
        }
        for (int i = 0; i < gPenalty.appliedCount; ++i) {
            const AppliedEntry& e = gPenalty.applied[i];
            if (e.side == side && e.slot == slot && e.type == type && e.flags == flags) return true;
        }
        return false;
    }
};

TEST_F(Fouls, FightThresholdsByRating13AndOption) {
    struct Case {
        int rating, option, want;
    } cases[] = {{50, 2, -1}, {51, 2, 500}, {52, 2, 300}, {54, 2, 100}, {57, 2, 75},
                 {58, 2, 0},  {99, 2, 0},   {51, 1, 600}, {51, 3, 400}, {58, 3, -100}};
    for (const Case& c : cases) {
        gFoulRules.fightFrequency = c.option;
        EXPECT_EQ(FIGHT_Threshold(c.rating), c.want) << c.rating << " " << c.option;
    }
}

TEST_F(Fouls, AFightStartsOnlyWhenRulesOptionsAndIntensityAllow) {
    Actor* a = actor(0, 3);
    Actor* b = actor(1, 4);
    a->player->ratings.base[13] = 52; // threshold 300
    b->player->ratings.base[13] = 52;
    EXPECT_EQ(FIGHT_TryStart(a, b), 0); // no aggression yet
    fire_up(2); // 600: past the threshold of 300 + 100 (option 1)
    struct Case {
        const char* what;
        void (*set)();
        bool starts;
    } cases[] = {
        {"frequency 0", [] { gFoulRules.fightFrequency = 0; }, false},
        {"no-fight rules style", [] { gFoulRules.rulesStyle = 1; }, false},
        {"last nine seconds", [] { gMatch.clockSeconds = 9; }, false},
        {"play stopped", [] { gMatch.stopped = 1; }, false},
        {"a call pending", [] { gPlayCheck.whistle = 3; }, false},
        {"one fought already", [] { gFight.count = 1; }, false},
        {"allowed", [] {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gFoulRules = FoulRules{};
        gMatch.clockSeconds = 600, gMatch.stopped = 0, gPlayCheck.whistle = 0, gFight.count = 0;
        c.set();
        EXPECT_EQ(FIGHT_TryStart(a, b), c.starts ? 1 : 0);
        FIGHT_Init();
        fire_up(2); // 600: past the threshold of 300 + 100 (option 1)
    }
    // A goalie or a teammate never fights; a rating-13 at its lowest never.
    EXPECT_EQ(FIGHT_TryStart(a, actor(1, 18)), 0);
    EXPECT_EQ(FIGHT_TryStart(a, actor(0, 4)), 0);
    b->player->ratings.base[13] = 50;
    EXPECT_EQ(FIGHT_TryStart(a, b), 0);
    // Unless he is his team's enforcer (its leading hitter): r = 4.
    gTeams[1].hitLeader = int16_t(b->index);
    EXPECT_EQ(FIGHT_TryStart(a, b), 1);
    gTeams[1].hitLeader = -1;
}

TEST_F(Fouls, PunchStrengthsByType) {
    fire_up(1);
    start_fight();
    Actor* a = actor(0, 3);
    FighterRecord& f = gFight.fighter[0];
    a->player->ratings.effective[15] = 80;
    struct Case {
        int type, recovery, want, strength;
    } cases[] = {{1, 0, 1, 12}, {2, 0, 2, 23}, {3, 0, 3, 10}, {3, 2, 4, 30}, {4, 0, 4, 30}};
    for (const Case& c : cases) {
        f.state = 1, f.power = 100, f.recovery = uint8_t(c.recovery), f.lastPunchTime = 0;
        gFight.fighter[1].state = 1;
        ASSERT_EQ(FIGHT_StartPunch(a, c.type), 1) << c.type;
        EXPECT_EQ(f.punchType, c.want);
        EXPECT_EQ(f.strength, c.strength);
    }
    // No punch while not ready or while the opponent is down.
    f.state = 2;
    EXPECT_EQ(FIGHT_StartPunch(a, 1), 0);
    f.state = 1;
    gFight.fighter[1].state = 3;
    EXPECT_EQ(FIGHT_StartPunch(a, 1), 0);
    // A punch in rhythm (the same interval again) becomes type 2.
    gFight.fighter[1].state = 1;
    f.lastPunchTime = int32_t(gMatch.tick) - 20, f.interval = 20, f.power = 100;
    ASSERT_EQ(FIGHT_StartPunch(a, 1), 1);
    EXPECT_EQ(f.punchType, 2);
}

TEST_F(Fouls, AKnockDownEndsTheFightAndBothArePenalized) {
    fire_up(1);
    start_fight();
    FighterRecord& fa = gFight.fighter[0];
    FighterRecord& fb = gFight.fighter[1];
    fa.instigator = 1;
    actor(0, 3)->player->ratings.effective[15] = 100;
    // A punch whose strength equals the remaining health knocks down.
    fb.health = 16;
    actor(1, 4)->user = 0; // side 1's fighter waits for his user
    ASSERT_EQ(FIGHT_StartPunch(actor(0, 3), 1), 1);
    ASSERT_EQ(fa.strength, 16);
    for (int i = 0; i < 60 && FIGHT_GetPhase() == 4; ++i) FIGHT_Update();
    EXPECT_EQ(fb.health, 0);
    EXPECT_EQ(FIGHT_GetResult(), 2);
    EXPECT_EQ(FIGHT_GetPhase(), 5);
    FIGHT_Update();
    EXPECT_EQ(gFight.count, 1);
    EXPECT_TRUE(pending(3, 0, 31, 8));
    EXPECT_TRUE(pending(3, 0, 32, 2)); // the instigator's 32 with flags 18
    EXPECT_TRUE(pending(3, 0, 32, 16));
    EXPECT_TRUE(pending(4, 1, 19, 2)); // he threw no punch
    EXPECT_EQ(MOMENTUM_GetAggression(0), 0);
    actor(1, 4)->user = -1;
}

TEST_F(Fouls, WithoutAPunchTheFightEndsAfter180Ticks) {
    fire_up(1);
    start_fight();
    for (Actor* a : {actor(0, 3), actor(1, 4)}) a->user = 0; // nobody punches
    int ticks = 0;
    while (FIGHT_GetPhase() == 4 && ticks < 400) {
        FIGHT_Update();
        ++gMatch.tick;
        ++ticks;
    }
    EXPECT_GE(ticks, 180);
    EXPECT_LE(ticks, 182);
    EXPECT_EQ(FIGHT_GetResult(), 1);
    FIGHT_Update();
    EXPECT_TRUE(pending(3, 0, 19, 2));
    EXPECT_TRUE(pending(4, 1, 19, 2));
    for (Actor* a : {actor(0, 3), actor(1, 4)}) a->user = -1;
}

TEST_F(Fouls, AIFightersPunchWithZeroToEightTicksAfterALandedPunch) {
    fire_up(1);
    start_fight();
    std::set<int> delays;
    for (int i = 0; i < 400 && FIGHT_GetPhase() == 4; ++i) {
        for (const FighterRecord& f : gFight.fighter)
            if (f.state == 1 && f.aiDelay > 0) delays.insert(f.aiDelay);
        FIGHT_Update();
        ++gMatch.tick;
        for (FighterRecord& f : gFight.fighter) EXPECT_LE(f.aiDelay, 8);
    }
    EXPECT_GE(gFight.fighter[0].punches + gFight.fighter[1].punches, 4);
    EXPECT_GE(FIGHT_GetResult(), 2); // someone went down
}

TEST_F(Fouls, HitsOf16OrLessNeverInjureAndTheRatingTestAtItsBounds) {
    gFoulRules.injuryRate = 1;
    MatchPlayer* p = actor(1, 2)->player;
    ASSERT_TRUE(SLOT_IsOnIce(p));
    for (uint32_t seed = 1; seed < 200; ++seed) {
        RAND_SetSeed(seed);
        EXPECT_EQ(INJURY_Roll(p, 16), 0);
    }
    p->ratings.effective[16] = 100;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        RAND_SetSeed(seed);
        EXPECT_GT(INJURY_Roll(p, 17), 0);
    }
    p->ratings.effective[16] = 50;
    for (uint32_t seed = 1; seed < 200; ++seed) {
        RAND_SetSeed(seed);
        const bool zero = RAND_Next(100) == 0;
        RAND_SetSeed(seed);
        EXPECT_EQ(INJURY_Roll(p, 40) > 0, zero);
    }
}

TEST_F(Fouls, TheHandlingKindFollowsTheSeverityAndPersists) {
    gFoulRules.injuryRate = 1;
    int seen[4][4] = {};
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        INJURY_Init();
        gPlayCheck.whistle = 0;
        gMatch.stopped = 0;
        LINE_Apply(1, 0);
        for (int i = 0; i < SLOT_COUNT; ++i) gMatch.actualSlots[i] = gMatch.wantedSlots[i];
        Actor* hit = actor(1, 2);
        hit->player->ratings.effective[16] = 100;
        RAND_SetSeed(seed);
        ASSERT_EQ(INJURY_CheckHit(actor(0, 3), hit, 40), 1);
        const int severity = gInjury.mustLeave[hit->index];
        const int kind = gInjury.handling[hit->index];
        ASSERT_TRUE(severity >= 1 && severity <= 3);
        ++seen[severity][kind];
        // The persistent bits: the part, and the kind by severity.
        const uint32_t w = INJURY_PersistentWord(hit->player);
        const uint32_t bits = (w >> 25) & 7;
        if (severity == 1) {
            EXPECT_TRUE(bits == 0 || bits == 2);
        }
        if (severity == 2) {
            EXPECT_EQ(bits, 3u);
        }
        if (severity == 3) {
            EXPECT_EQ(bits, 4u);
        }
        // Play on, a delayed whistle against his side, or a stop now.
        if (kind == 1) {
            EXPECT_EQ(gPlayCheck.whistle, 0);
        }
        if (kind == 2) {
            EXPECT_EQ(gPlayCheck.whistle, 3);
        }
        if (kind == 3) {
            EXPECT_EQ(gPlayCheck.whistle, 1);
        }
        // No second injury before the puck is dropped again.
        EXPECT_EQ(INJURY_Roll(actor(1, 3)->player, 40), 0);
    }
    EXPECT_EQ(seen[1][3], 0); // minor: 1, 1, 1, 2
    EXPECT_EQ(seen[3][1], 0); // severe: 3, 3, 2, 3
    EXPECT_GT(seen[1][1], seen[1][2]);
    EXPECT_GT(seen[2][2], 0);
    EXPECT_GT(seen[3][3], seen[3][2]);
}

TEST_F(Fouls, AnInjuredPlayerMissesHisShiftsUntilAMinorInjuryHeals) {
    gFoulRules.injuryRate = 1;
    Actor* hit = actor(0, 2);
    hit->player->ratings.effective[16] = 100;
    // Find a seed that gives a minor injury.
    uint32_t seed = 1;
    for (; seed < 500; ++seed) {
        INJURY_Init();
        RAND_SetSeed(seed);
        const int s = INJURY_Roll(hit->player, 40);
        if (s == 1) break;
    }
    INJURY_Init();
    gPlayCheck.whistle = 0;
    RAND_SetSeed(seed);
    ASSERT_EQ(INJURY_CheckHit(actor(1, 3), hit, 40), 1);
    ASSERT_EQ(INJURY_IsMustLeave(hit->player), 1);
    EXPECT_FALSE(PENALTY_CanPlay(hit->player));
    // His line comes round again: somebody else takes his place.
    LINE_Apply(0, 0);
    EXPECT_FALSE(SLOT_IsWanted(hit->player));
    // The clock: one step every ten clock seconds of live play.
    gMatch.stopped = 0;
    gPlayCheck.whistle = 0;
    gInjury.time[hit->index] = 1;
    gMatch.clockTicks = 0;
    gMatch.clockSeconds = 595;
    INJURY_Tick();
    EXPECT_EQ(gInjury.time[hit->index], 1);
    gMatch.clockSeconds = 590;
    INJURY_Tick();
    EXPECT_EQ(gInjury.time[hit->index], 0);
    EXPECT_EQ(INJURY_IsMustLeave(hit->player), 0);
    EXPECT_TRUE(PENALTY_CanPlay(hit->player));
    // The injury bits stay in his set-up entry when the next match starts.
    const uint32_t word = INJURY_PersistentWord(hit->player);
    FOUL_MatchStart();
    EXPECT_EQ(INJURY_PersistentWord(hit->player), word);
}

TEST_F(Fouls, InjuriesOffOrAShortTeamMeanNoInjury) {
    gFoulRules.injuryRate = 1;
    actor(1, 2)->player->ratings.effective[16] = 100;
    gFoulRules.injuries = false;
    EXPECT_EQ(INJURY_CheckHit(actor(0, 3), actor(1, 2), 40), 0);
    gFoulRules.injuries = true;
    for (int i = 20; i < 27; ++i) gPenalty.outForGame[i] = 1;
    EXPECT_EQ(INJURY_CheckHit(actor(0, 3), actor(1, 2), 40), 0);
}

// The skaters watching a fight stand on the gathering line, spread by slot
// and side; a fight by the side boards moves the whole row in, so that every
// spot lies inside the boards and none on another. Both rinks.
TEST_F(Fouls, FightWatchersGatherInsideTheBoards) {
    struct Case {
        int32_t centreX, centreY;
        bool international;
    } cases[] = {{0, 0, false},        {1500, 2500, false}, {-1500, -3000, false}, {900, 300, false},
                 {-858, 1000, false},  {1500, 0, true},     {-1500, 3000, true}};
    for (const Case& c : cases) {
        RINK_SetupFor(c.international);
        gFight.centreX = c.centreX;
        gFight.centreY = c.centreY;
        gFight.gatherY = c.centreY > 0 ? c.centreY - 2000 : c.centreY + 2000;
        std::set<std::pair<int32_t, int32_t>> spots;
        for (int slot = 1; slot < ONICE_SLOTS; ++slot)
            for (int side = 0; side < 2; ++side) {
                int32_t x = 0, y = 0;
                FIGHT_WatchSpot(slot, side, &x, &y);
                EXPECT_LE(std::abs(x), gRink.boardX - 150) << c.centreX << " slot " << slot << " side " << side;
                EXPECT_LT(std::abs(y), gRink.endBoardY - RINK_CORNER_RADIUS) << c.centreY;
                EXPECT_EQ(std::abs(y - gFight.gatherY), 192);
                // The row keeps its shape: a fight well inside stands it
                // around the fight.
                if (std::abs(c.centreX) <= 858) {
                    EXPECT_EQ(x, c.centreX + (slot - 3) * 288 + (side ? 144 : -144));
                }
                spots.insert({x, y});
            }
        EXPECT_EQ(spots.size(), size_t(2 * (ONICE_SLOTS - 1))) << c.centreX;
    }
    RINK_SetupFor(false);
}

} // namespace
} // namespace matchtest
