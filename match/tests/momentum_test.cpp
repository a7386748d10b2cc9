// Momentum: how the id table moves the two values and the aggression, the
// balance's refusals (lock, caps), the meter levels, the decay every 180
// live ticks and the side rating modifiers at the bounds.
#include "match/tests/match_fixture.h"

#include "match/momentum/momentum.h"
#include "match/play/play.h"

using namespace matchtest;

namespace {

class Momentum : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        setup().rules &= ~(15u << 2); // aggression unscaled by the clock setting
        build();
        TUNING_Get().momentumFactor = {100, 100};
        gMatch.stopped = 0;
        gMatch.shootout = 0;
        gMatch.period = 0;
        ASSERT_TRUE(MATCH_IsPlayLive());
        MOMENTUM_Init();
    }
    static void set(int m0, int m1, int a0 = 0, int a1 = 0) {
        gMomentum.momentum[0] = m0, gMomentum.momentum[1] = m1;
        gMomentum.aggression[0] = a0, gMomentum.aggression[1] = a1;
    }
};

TEST_F(Momentum, IdTableMovesValuesAndAggression) {
    struct Case {
        const char* what;
        int id, side;
        int m0, m1, a0, a1;         // before
        int want0, want1, agg0, agg1; // after
    };
    const Case cases[] = {
        {"tying goal moves 300", 6, 0, 500, 500, 0, 0, 800, 200, 0, 300},
        {"goal against the leader", 1, 1, 600, 400, 200, 200, 300, 700, 500, 75},
        {"clamped at the ends", 1, 0, 900, 100, 0, 0, 1000, 0, 0, 300},
        {"hit by the leader halved", 15, 0, 600, 400, 0, 0, 650, 350, 0, 25},
        {"hit by the trailer whole", 15, 1, 600, 400, 0, 0, 500, 500, 25, 0},
        {"line change costs own side", 19, 1, 500, 500, 0, 0, 600, 400, 0, 300},
        {"cut-scene: leader l, trailer l/2", 21, 1, 700, 300, 0, 0, 300, 100, 0, 0},
        {"cut-scene levels the two", 21, 0, 520, 480, 0, 0, 280, 280, 0, 0},
        {"blue-line call, side 1 leads", 22, 0, 450, 550, 0, 0, 400, 450, 0, 0},
        {"period start: aggression only", 33, 0, 500, 500, 200, 200, 500, 500, 75, 75},
        {"faceoff won", 29, 1, 500, 500, 0, 0, 475, 525, 0, 0},
        {"penalty", 26, 1, 500, 500, 100, 100, 700, 300, 25, 125},
        {"id 35 is a zero row", 35, 0, 500, 500, 10, 10, 500, 500, 10, 10},
        {"id 49 is a zero row", 49, 1, 500, 500, 10, 10, 500, 500, 10, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MOMENTUM_Init();
        set(c.m0, c.m1, c.a0, c.a1);
        MOMENTUM_AddEvent(c.id, c.side);
        EXPECT_EQ(MOMENTUM_Get(0), c.want0);
        EXPECT_EQ(MOMENTUM_Get(1), c.want1);
        EXPECT_EQ(MOMENTUM_GetAggression(0), c.agg0);
        EXPECT_EQ(MOMENTUM_GetAggression(1), c.agg1);
    }
}

TEST_F(Momentum, TuningFactorAndClockSettingScale) {
    TUNING_Get().momentumFactor = {50, 50};
    MOMENTUM_AddEvent(6, 0); // 300 x 50 / 100
    EXPECT_EQ(MOMENTUM_GetBalance(), 300);
    // Clock setting 10: aggression a x (20 - 10) / 20.
    gGameSetup.setup.rules = (gGameSetup.setup.rules & ~(15u << 2)) | (10u << 2);
    MOMENTUM_AddEvent(19, 1);
    EXPECT_EQ(MOMENTUM_GetAggression(1), 300 + 150);
}

TEST_F(Momentum, LockCapsShootoutAndStoppages) {
    // A lock for side 0 at 1000: the balance goes there and stays.
    MOMENTUM_SetLock(0, 1000);
    EXPECT_TRUE(MOMENTUM_HasLimit());
    EXPECT_EQ(MOMENTUM_GetBalance(), 1000);
    MOMENTUM_AddEvent(1, 1);
    MOMENTUM_AddEvent(19, 0);
    EXPECT_EQ(MOMENTUM_Get(0), 1000);
    EXPECT_EQ(MOMENTUM_Get(1), 0);
    // The lock holds through the decay.
    for (int i = 0; i < 180; ++i) MOMENTUM_Tick();
    EXPECT_EQ(MOMENTUM_GetBalance(), 1000);

    // A cap for side 0 resets to level; changes past it are refused.
    MOMENTUM_Init();
    MOMENTUM_SetCap(0, 400);
    EXPECT_TRUE(MOMENTUM_HasCap(0));
    EXPECT_FALSE(MOMENTUM_HasCap(1));
    MOMENTUM_AddEvent(6, 0);
    EXPECT_EQ(MOMENTUM_GetBalance(), 0);
    MOMENTUM_AddEvent(13, 0);
    EXPECT_EQ(MOMENTUM_GetBalance(), 50);
    MOMENTUM_SetCap(1, 100); // the low cap: -100, and level again
    EXPECT_EQ(MOMENTUM_GetBalance(), 0);
    MOMENTUM_AddEvent(13, 1);
    EXPECT_EQ(MOMENTUM_GetBalance(), -50);
    MOMENTUM_AddEvent(12, 1);
    EXPECT_EQ(MOMENTUM_GetBalance(), -50); // -250 would pass the low cap

    // Nothing in the shootout; while play is stopped only the listed ids.
    MOMENTUM_Init();
    gMatch.shootout = 1;
    MOMENTUM_AddEvent(6, 0);
    MOMENTUM_AddEvent(29, 0);
    EXPECT_EQ(MOMENTUM_GetBalance(), 0);
    EXPECT_EQ(MOMENTUM_GetAggression(1), 0);
    gMatch.shootout = 0;
    gMatch.stopped = 1;
    MOMENTUM_AddEvent(6, 0);
    EXPECT_EQ(MOMENTUM_GetBalance(), 0);
    MOMENTUM_AddEvent(29, 0);
    EXPECT_EQ(MOMENTUM_GetBalance(), 50);
}

TEST_F(Momentum, MeterLevelsAndBigLead) {
    const std::pair<int, int> levels[] = {{0, 0},    {99, 0},    {100, 1},  {-100, -1}, {249, 1},  {-250, -2},
                                          {700, 5},  {849, 5},   {850, 6},  {-850, 6},  {900, 6},  {-900, 6},
                                          {1000, 6}, {-1000, 6}, {-849, -5}};
    for (auto [balance, level] : levels) EXPECT_EQ(MOMENTUM_LevelOf(balance), level) << balance;

    // 850 exactly is no big lead; beyond it one is, once, with event 191.
    set(825, 0);
    MOMENTUM_AddEvent(13, 0); // 850 and 0 (not below)
    EXPECT_EQ(MOMENTUM_GetBalance(), 850);
    EXPECT_FALSE(MOMENTUM_IsBigLead());
    AUD_ResetGameEventCues();
    MOMENTUM_AddEvent(13, 0);
    EXPECT_EQ(MOMENTUM_GetBalance(), 875);
    EXPECT_TRUE(MOMENTUM_IsBigLead());
    EXPECT_EQ(AUD_LastGameEventCue().id, 191);
    EXPECT_EQ(AUD_LastGameEventCue().a, 0); // side 0 leads
    const int raised = AUD_GameEventCueCount();
    MOMENTUM_AddEvent(13, 0);
    EXPECT_EQ(AUD_GameEventCueCount(), raised);

    // The meter shows a change only after its hold; then it holds 600 ticks.
    MOMENTUM_Init();
    gMatch.tick += 601;
    MOMENTUM_AddEvent(6, 1);
    EXPECT_EQ(gMomentum.meterLevel, -4);
    EXPECT_EQ(gMomentum.meterHoldUntil, int32_t(gMatch.tick) + 600);
}

TEST_F(Momentum, DecayEvery180LiveTicksAndModifiers) {
    set(800, 200, 100, 0);
    for (int i = 0; i < 179; ++i) MOMENTUM_Tick();
    EXPECT_EQ(MOMENTUM_Get(0), 800);
    // Stopped ticks do not count.
    gMatch.stopped = 1;
    for (int i = 0; i < 50; ++i) MOMENTUM_Tick();
    EXPECT_EQ(MOMENTUM_Get(0), 800);
    gMatch.stopped = 0;
    MOMENTUM_Tick();
    EXPECT_EQ(MOMENTUM_Get(0), 760);
    EXPECT_EQ(MOMENTUM_Get(1), 190);
    EXPECT_EQ(MOMENTUM_GetAggression(0), 99);
    EXPECT_EQ(MOMENTUM_GetAggression(1), 0);
    EXPECT_EQ(gMomentum.decayTicks, 0);

    // The side modifiers: the balance / 100 toward zero, negated for side 1.
    const int bounds[][3] = {{1000, 0, 10}, {0, 1000, -10}, {549, 500, 0}, {400, 501, -1}, {500, 500, 0}};
    for (const auto& b : bounds) {
        set(b[0], b[1]);
        gMatch.stopped = 1; // no decay in between
        MOMENTUM_Tick();
        EXPECT_EQ(gTeams[0].ratingMods[0], b[2]) << b[0] << " " << b[1];
        EXPECT_EQ(gTeams[1].ratingMods[0], -b[2]);
        EXPECT_EQ(gPlayers[3].ratings.ratingsDirty, 1);
    }
    EXPECT_EQ(MOMENTUM_GetCalmness(), 100); // 150 - 1000 x 5 / 100
    set(1000, 1000);
    EXPECT_EQ(MOMENTUM_GetCalmness(), 50);
}

TEST_F(Momentum, FirstPeriodClearsLockAndCaps) {
    MOMENTUM_SetLock(1, 600);
    gMomentum.capHigh = 300;
    gMatch.periodCount = 1;
    MOMENTUM_StartPeriod(); // a later period: the lock is applied again
    EXPECT_EQ(MOMENTUM_Get(1), 1000);
    EXPECT_EQ(gMomentum.capHigh, 300);
    gMatch.periodCount = 0;
    MOMENTUM_StartPeriod();
    EXPECT_FALSE(MOMENTUM_HasLimit());
    EXPECT_FALSE(MOMENTUM_HasCap(0));
    EXPECT_EQ(MOMENTUM_GetBalance(), 0);
}

} // namespace
