/*
 * Checks the game's random generator against a second implementation written here, then checks how
 * packed option words become tuning values. The generator tests run Reference and RAND_Next from
 * the same seed and expect equal draws. The tuning tests fill six option words and two side words
 * with 4-bit sliders, pass them to TUNING_Build and compare the record's fields. The last test
 * builds the shared record instead of a local one, because the TUNING_Get functions take only a
 * side and also depend on the user counts set for both sides.
 */
#include "match/rand/rand.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The game generator computed here from its definition.
struct Reference {
    uint32_t seed;
    int next(int n) {
        // Unsigned arithmetic wraps at 32 bits, which is part of the generator's definition; a
        // wider or signed type would change the sequence.
        seed = seed * 3141592621u + 1u;
        // The middle 16 bits are scaled to the range instead of using a remainder. Seed 1 becomes
        // 3141592622, whose middle bits are 16614; for n = 100 that gives 1661400 >> 16 = 25. The
        // result stays below n, so it fits 16 bits for ranges up to 32767.
        return int16_t((((seed >> 8) & 0xFFFFu) * uint32_t(n)) >> 16);
    }
};

TEST(GameRandom, SequencesFromSeveralSeedsMatchTheGenerator) {
    const uint32_t seeds[] = {1, 2, 12345, 0x80000000u, 0xFFFFFFFFu, 20261214};
    const int ranges[] = {2, 3, 10, 100, 1000, 32767, 7};
    for (uint32_t seed : seeds) {
        RAND_SetSeed(seed);
        Reference ref{seed};
        for (int i = 0; i < 200; ++i) {
            // The range changes with each draw, which shows that n affects only the scaling and
            // not the step of the seed.
            int n = ranges[i % 7];
            int got = RAND_Next(n);
            ASSERT_EQ(got, ref.next(n)) << "seed " << seed << " draw " << i;
            ASSERT_GE(got, 0);
            ASSERT_LT(got, n);
        }
        // Draws show only the middle bits of the seed, so the whole seed is compared at the end to
        // cover the others.
        EXPECT_EQ(RAND_GetSeed(), ref.seed);
    }
}

TEST(GameRandom, OneGivesZeroAndSeedZeroBecomesOne) {
    RAND_SetSeed(0);
    EXPECT_EQ(RAND_Next(1), 0);
    // The seed is read after a draw. In the generator's formula a step from 0 gives 0 * 3141592621
    // + 1 = 1.
    EXPECT_EQ(RAND_GetSeed(), 1u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(RAND_Next(1), 0);
    // A range of no numbers still moves the generator but draws 0.
    uint32_t before = RAND_GetSeed();
    EXPECT_EQ(RAND_Next(0), 0);
    // Reference cannot supply this value: for a range of -5 its formula gives -5 to -1 unless the
    // middle bits are zero.
    EXPECT_EQ(RAND_Next(-5), 0);
    EXPECT_NE(RAND_GetSeed(), before);
}

TEST(GameRandom, PresentationDrawsLeaveTheGameSequenceAlone) {
    RAND_SetSeed(99);
    // Both generators get the same seed and take turns, so any state shared between them would
    // show as a wrong game draw.
    PRAND_Seed(99);
    Reference ref{99};
    for (int i = 0; i < 50; ++i) {
        int p = PRAND_Next();
        EXPECT_GE(p, 0);
        EXPECT_LE(p, 32767);
        EXPECT_EQ(RAND_Next(1000), ref.next(1000));
    }
    PRAND_Seed(99);
    int first = PRAND_Next();
    PRAND_Seed(99);
    EXPECT_EQ(PRAND_Next(), first);
}

// A word with every 4-bit slider at the given value.
uint32_t all(uint32_t v) {
    // The multiplication copies the value into all eight 4-bit fields: 3 becomes 0x33333333. A
    // value above 15 would carry into the next field.
    return v * 0x11111111u;
}

TEST(Tuning, FieldsFromSeveralOptionWords) {
    // In the expected values, checkScale at sliders 8 and 15 equals physical at 0 and 7, and
    // physical at 8 and 15 equals moveA at 0 and 7. Changing an entry in one column therefore
    // affects its partner.
    struct Case {
        uint32_t slider;
        int chanceBase, checkScale, physical, moveA;
        float friction, restitution, puckB;
        int lineChange, energyA, energyB;
        float maxSpeed, board, sideSkate;
        int move, teamB;
        float speed;
    };
    // Values 8-15 count as 7 on the 8-entry tables; the 16-entry tables go on.
    const Case cases[] = {
        {0, 4, -50, 91, 20, 0.1f, 0.05f, 0.7f, 200, 30, 10, 40, 0.33f, 0.6f, 20, 25, 0.6f},
        {3, 10, -5, 85, 150, 1.0f, 0.3f, 0.93f, 60, 70, 55, 72.5f, 1.25f, 0.75f, 80, 70, 0.9f},
        {7, 50, 50, 77, 500, 7.0f, 0.95f, 0.99f, 5, 150, 115, 95, 100.0f, 0.95f, 160, 120, 1.3f},
        {8, 50, 91, 20, 500, 7.0f, 0.95f, 0.99f, 5, 150, 115, 95, 100.0f, 1.0f, 160, 120, 1.3f},
        {15, 50, 77, 500, 500, 7.0f, 0.95f, 0.99f, 5, 150, 115, 95, 100.0f, 1.35f, 160, 120, 1.3f},
    };
    for (const Case& c : cases) {
        uint32_t w[6], s[2];
        for (uint32_t& x : w) x = all(c.slider);
        s[0] = s[1] = all(c.slider);
        TuningRecord t;
        TUNING_Build(&t, w, s);
        SCOPED_TRACE(c.slider);
        EXPECT_EQ(t.chanceBase, c.chanceBase);
        EXPECT_EQ(t.chanceBase5, c.chanceBase + 5);
        EXPECT_EQ(t.chanceBase10, c.chanceBase + 10);
        EXPECT_EQ(t.checkScale, c.checkScale);
        EXPECT_EQ(t.physicalThreshold, c.physical);
        EXPECT_EQ(t.moveScaleA, c.moveA);
        EXPECT_FLOAT_EQ(t.puckFrictionScale, c.friction);
        EXPECT_FLOAT_EQ(t.puckRestitution, c.restitution);
        EXPECT_FLOAT_EQ(t.puckSliderB, c.puckB);
        EXPECT_EQ(t.lineChangeValue, c.lineChange);
        EXPECT_EQ(t.energySliderA, c.energyA);
        EXPECT_EQ(t.energySliderB, c.energyB);
        EXPECT_FLOAT_EQ(t.maxSpeedBase, c.maxSpeed);
        EXPECT_FLOAT_EQ(t.boardSlider, c.board);
        // Each side has its own word, with one slider for skating and one for aim. As the same
        // value fills both words here, side 0's skating and side 1's aim must agree.
        EXPECT_FLOAT_EQ(t.sideSkate[0], c.sideSkate);
        EXPECT_FLOAT_EQ(t.sideAim[1], c.sideSkate);
        EXPECT_EQ(t.movePair.user, c.move);
        EXPECT_EQ(t.movePair.cpu, c.move);
        EXPECT_EQ(t.teamPairB.user, c.teamB);
        EXPECT_FLOAT_EQ(t.speedFactor.cpu, c.speed);
        EXPECT_EQ(t.passFlag, c.slider ? 1 : 0);
        // Constant tables whatever the slider.
        EXPECT_EQ(t.momentumFactor.user, 100);
        EXPECT_EQ(t.momentumFactor.cpu, 100);
        EXPECT_EQ(t.tacticPair.user, 0);
        EXPECT_EQ(t.linePair.cpu, 0);
        EXPECT_EQ(t.rolePair.user, 900);
        EXPECT_EQ(t.puckPair.cpu, 100);
        EXPECT_FLOAT_EQ(t.teamPairA.user, 0.25f);
    }
}

TEST(Tuning, FieldsReadTheirOwnBits) {
    // The low four bits set a side's skating and the next four its aim, in steps of 0.05 from 0.6:
    // 1 and 2 give 0.65 and 0.7 for side 0, 0 and 15 give 0.6 and 1.35 for side 1.
    uint32_t w[6] = {}, s[2] = {0x00000021u, 0x000000F0u};
    w[0] = 0x1u << 8 | 0x2u << 4 | 0x5u << 12 | 0x6u << 20;  // chance 6, speed 65, skate 1.5, chance base 85
    w[1] = 0x4u << 12 | 0x3u << 0 | 0x6u << 8 | 0x5u << 16 | 0x2u << 4 | 0x1u << 28; // pass 125, moveB 1.5 ...
    w[2] = 0x5u << 0;                                        // puckSliderD 1.8
    w[3] = 0x2u << 28 | 0x6u << 20 | 0x3u << 0;              // user aim 80, user speed 0.8, puck 1.5, check chance 0.7
    w[4] = 0x1u << 8;                                        // cpu check factor 0.5
    // The two pass styles share one 4-bit field, two bits each: bits 16-17 hold the user's 1 and
    // bits 18-19 the computer's 3. Bit 20 is the option flag.
    w[5] = 0x4u << 12 | 0x2u << 4 | 1u << 20 | 0x1u << 16 | 0x3u << 18; // cpu aim 100, puck 0.5, option flag, styles
    TuningRecord t;
    TUNING_Build(&t, w, s);
    EXPECT_EQ(t.chanceBase, 6);
    EXPECT_FLOAT_EQ(t.maxSpeedBase, 65);
    EXPECT_FLOAT_EQ(t.skateSlider, 1.5f);
    EXPECT_EQ(t.checkChanceBase, 85);
    EXPECT_FLOAT_EQ(t.passStrength, 125);
    EXPECT_FLOAT_EQ(t.moveScaleB, 1.5f);
    EXPECT_EQ(t.puckFactorBase, 100);
    EXPECT_EQ(t.aimSlider, 71);
    EXPECT_EQ(t.roleSlider, 28);
    EXPECT_EQ(t.puckSliderC, 50);
    EXPECT_FLOAT_EQ(t.puckSliderD, 1.8f);
    // One slider feeds both the aim and the speed factor: user value 2 gives 80 and 0.8, computer
    // value 4 gives 100 and 1.0.
    EXPECT_EQ(t.aimPair.user, 80);
    EXPECT_EQ(t.aimPair.cpu, 100);
    EXPECT_FLOAT_EQ(t.speedFactor.user, 0.8f);
    EXPECT_FLOAT_EQ(t.speedFactor.cpu, 1.0f);
    EXPECT_FLOAT_EQ(t.puckFactor.user, 1.5f);
    EXPECT_FLOAT_EQ(t.puckFactor.cpu, 0.5f);
    EXPECT_FLOAT_EQ(t.checkChanceFactor.user, 0.7f);
    EXPECT_FLOAT_EQ(t.checkFactor.cpu, 0.5f);
    EXPECT_EQ(t.puckOptionFlag, 1);
    EXPECT_EQ(t.passStyle.user, 1);
    EXPECT_EQ(t.passStyle.cpu, 3);
    EXPECT_FLOAT_EQ(t.sideSkate[0], 0.65f);
    EXPECT_FLOAT_EQ(t.sideAim[0], 0.7f);
    EXPECT_FLOAT_EQ(t.sideSkate[1], 0.6f);
    EXPECT_FLOAT_EQ(t.sideAim[1], 1.35f);
}

TEST(Tuning, MatchupPairsAndProducts) {
    uint32_t w[6] = {}, s[2] = {0x00000080u, 0x00000030u}; // side aims 1.0 and 0.75
    w[0] = 0x7u << 28 | 0x3u << 20 | 0x4u << 4;  // checkScale 50, check chance base 30, max speed 75
    w[1] = 0x2u << 8;                            // puck factor base 55
    w[2] = 0x1u << 28 | 0x6u << 24;              // move pair user 40, check factor user 1.2
    w[3] = 0x4u << 4 | 0x1u << 28 | 0x7u << 20;  // team B user 85, aim user 60 / speed 0.7, puck 1.75
    w[4] = 0x2u << 12 | 0x6u << 20 | 0x0u << 8;  // move pair cpu 60, team B cpu 100, check factor cpu 0.35
    w[5] = 0x2u << 12 | 0x0u << 4 | 0x2u << 16;  // aim cpu 80 / speed 0.8, puck 0, pass style user 2 cpu 0
    // The getters below read this shared record, so building a local one would leave them with
    // other values. It stays built after the test.
    TuningRecord& t = TUNING_Get();
    TUNING_Build(&t, w, s);
    struct Case {
        int users0, users1, side, matchup, move, teamB, aim;
        float check, speed, puck;
    };
    // Matchup 0 means users only on the asking side, 1 only on the other side, 2 on both and 3 on
    // neither. The last three columns are products: with user values the check is 1.2 * 50 = 60
    // and the speed 0.7 * 75 = 52.5.
    const Case cases[] = {
        // users on side 0 only: side 0 reads user values, side 1 computer values
        {1, 0, 0, 0, 40, 85, int(60 * 1.0f), 1.2f * 50, 0.7f * 75, 1.75f * 55},
        {1, 0, 1, 1, 60, 100, int(80 * 0.75f), 0.35f * 50, 0.8f * 75, 0.0f},
        // both or neither: the means, integers toward zero
        {2, 1, 0, 2, 50, 92, int(70 * 1.0f), (1.2f + 0.35f) / 2 * 50, (0.7f + 0.8f) / 2 * 75, 1.75f / 2 * 55},
        {0, 0, 1, 3, 50, 92, int(70 * 0.75f), (1.2f + 0.35f) / 2 * 50, (0.7f + 0.8f) / 2 * 75, 1.75f / 2 * 55},
    };
    for (const Case& c : cases) {
        // Both counts must be set before any getter is called, since the matchup depends on the
        // two sides together.
        USER_SetSideUserCount(0, c.users0);
        USER_SetSideUserCount(1, c.users1);
        SCOPED_TRACE(c.matchup);
        EXPECT_EQ(TUNING_Matchup(c.side), c.matchup);
        EXPECT_EQ(TUNING_GetMovePair(c.side), c.move);
        // The mean of 85 and 100 is 92.5, which becomes 92.
        EXPECT_EQ(TUNING_GetTeamPairB(c.side), c.teamB);
        // The pair is averaged before the side's aim slider is applied, and the product is cut to
        // an integer: 70 * 0.75 = 52.5 gives 52.
        EXPECT_EQ(TUNING_GetAimFactor(c.side), c.aim);
        EXPECT_FLOAT_EQ(TUNING_GetBodyCheckFactor(c.side), c.check);
        EXPECT_FLOAT_EQ(TUNING_GetSpeedFactor(c.side), c.speed);
        EXPECT_FLOAT_EQ(TUNING_GetPuckFactor(c.side), c.puck);
        EXPECT_FLOAT_EQ(TUNING_GetCheckChance(c.side), 0.05f * 30); // both sliders 0
        EXPECT_EQ(TUNING_GetMomentumFactor(c.side), 100);
        EXPECT_EQ(TUNING_GetTacticPair(c.side), 0);
        EXPECT_EQ(TUNING_GetLinePair(c.side), 0);
        EXPECT_EQ(TUNING_GetRolePair(c.side), 900);
        EXPECT_EQ(TUNING_GetPuckPair(c.side), 100);
        EXPECT_FLOAT_EQ(TUNING_GetTeamPairA(c.side), 0.25f);
        // The pass style follows the side's own users, not the matchup.
        EXPECT_EQ(TUNING_GetPassStyle(c.side), (c.side ? c.users1 : c.users0) ? 2 : 0);
    }
    // Integer means truncate toward zero for negative sums too.
    TuningPair<int32_t> p{-3, 0};
    // No users on either side selects the mean: -3 and 0 give -1.5, which must become -1. Halving
    // with a right shift would usually give -2.
    USER_SetSideUserCount(0, 0);
    USER_SetSideUserCount(1, 0);
    EXPECT_EQ(TUNING_PairValue(p, 0), -1);
    USER_SetSideUserCount(0, 0);
    USER_SetSideUserCount(1, 0);
}

} // namespace
