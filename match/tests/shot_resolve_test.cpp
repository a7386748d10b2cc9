// Shot resolution's rules: the natural miss, the save decision's terms, the
// zones, the reach tables' indexing and the goaltender's confidence.
#include "match/rink/rink.h"
#include "match/shot/resolve.h"

#include <gtest/gtest.h>

namespace {

// Draws and settings come in as arguments here, so each limit is checked on exact numbers with no
// random source. The fourth argument doubles a miss value only above 90: 91 turns 20 into 40, 90
// leaves it. At distance 0 the rating outweighs the distance and the value stops at 0, which
// doubling cannot raise.
TEST(ShotResolve, NaturalMiss) {
    // 2860 from the net is 100, less a rating 5 of 80: 20.
    EXPECT_EQ(SHOT_MissValue(RINK_GOAL_LINE - RINK_BLUE_LINE, 80, 1.0f, 0), 20);
    EXPECT_EQ(SHOT_MissValue(RINK_GOAL_LINE - RINK_BLUE_LINE, 80, 0.5f, 0), 40);
    EXPECT_EQ(SHOT_MissValue(RINK_GOAL_LINE - RINK_BLUE_LINE, 80, 1.0f, 91), 40);
    EXPECT_EQ(SHOT_MissValue(RINK_GOAL_LINE - RINK_BLUE_LINE, 80, 1.0f, 90), 20);
    EXPECT_EQ(SHOT_MissValue(0, 50, 1.0f, 100), 0);
    // No balance: the widest miss, never a division by zero; doubling keeps it.
    EXPECT_EQ(SHOT_MissValue(1000, 80, 0.0f, 0), SHOT_MISS_MAX);
    EXPECT_EQ(SHOT_MissValue(1000, 80, 0.0f, 100), SHOT_MISS_MAX);
    EXPECT_TRUE(SHOT_MissesFrom(SHOT_MISS_MAX, 50, 99));
    // The factor 100 - 100 is 0, and even draw 0 is not below it.
    EXPECT_FALSE(SHOT_MissesFrom(SHOT_MISS_MAX, 100, 0)); // an aim slider of 100 never misses

    // (100 - 50) x 20 / 100 = 10: draws 0..9 miss.
    EXPECT_TRUE(SHOT_MissesFrom(20, 50, 9));
    EXPECT_FALSE(SHOT_MissesFrom(20, 50, 10));
}

// The save decision's terms are pinned one at a time, since SHOT_DecideSaveFrom combines them. In
// the index rows, state 0 changes side between x 95 and 96, states 1 and 2 give 2 wherever the
// puck is, and in state 3 the direction alone turns 5 into 7 for the same mirrored goalie and
// spot.
TEST(ShotResolve, SaveTermsAsTables) {
    struct Index {
        int state;
        float x, h;
        bool mirror;
        int dir, want;
    } indices[] = {
        {0, 0, 0, false, 0, 9},    {0, 95, 47, false, 0, 9},  {0, 96, 10, false, 0, 7},  {0, 100, 97, false, 0, 16},
        {0, -100, 10, false, 0, 5}, {0, -100, 97, false, 0, 4}, {3, 100, 10, true, 0, 5},  {3, 100, 10, true, 1, 7},
        {3, 0, 0, false, 1, 5},    {1, 0, 0, false, 0, 2},    {2, 100, 100, true, 1, 2},
    };
    for (const Index& r : indices)
        EXPECT_EQ(SHOT_SaveRatingIndex(r.state, r.x, r.h, r.mirror, r.dir), r.want) << r.state << " " << r.x;

    EXPECT_EQ(SHOT_SaveGoalieTerm(100), 100);
    EXPECT_EQ(SHOT_SaveGoalieTerm(50), 95);

    EXPECT_EQ(SHOT_SaveTypeSlot(true, 1, false), 0);
    EXPECT_EQ(SHOT_SaveTypeSlot(false, 0, true), 1);
    EXPECT_EQ(SHOT_SaveTypeSlot(false, 3, false), 2);
    EXPECT_EQ(SHOT_SaveTypeSlot(false, 1, true), -1);
    int32_t counters[3] = {0, 100, -40};
    // The term reads the counter before updating it: 1000 + 100 / 2 = 1050. The call then adds 20
    // to the chosen slot and takes 10 from the others, so calling it twice is not the same as
    // calling it once.
    EXPECT_EQ(SHOT_SaveTypeTerm(counters, 1), 1050);
    EXPECT_EQ(counters[0], -10);
    EXPECT_EQ(counters[1], 120);
    EXPECT_EQ(counters[2], -50);
    // Slot -1 is the neutral case: a plain 1000, with the counter left at 120.
    EXPECT_EQ(SHOT_SaveTypeTerm(counters, -1), 1000);
    EXPECT_EQ(counters[1], 120);

    // Rules bits 2..5: 0 gives the full weight of the chance, 15 half of it.
    EXPECT_EQ(SHOT_SaveChanceTerm(60, 1.0f, 0), 40);
    EXPECT_EQ(SHOT_SaveChanceTerm(60, 1.0f, 15u << 2), 70);
    // Half the balance halves the weight of the chance: 100 - 60 x 0.5 = 70.
    EXPECT_EQ(SHOT_SaveChanceTerm(60, 0.5f, 0), 70);
    EXPECT_EQ(SHOT_SaveChanceTerm(60, 1.0f, 0x3), 40); // bits 0 and 1 do not count

    EXPECT_EQ(SHOT_SaveProbability(100, 40, 1000, 100, 0), 40);
    EXPECT_EQ(SHOT_SaveProbability(100, 40, 1000, 100, 3), 46);
    // A negative last argument takes nothing off, though 3 raises 40 to 46.
    EXPECT_EQ(SHOT_SaveProbability(100, 40, 1000, 100, -3), 40);
    EXPECT_EQ(SHOT_SaveProbability(50, 40, 1000, 100, 0), 20);
}

TEST(ShotResolve, SaveDecision) {
    SaveFacts f{};
    f.goalie = true;
    f.chance = 60;
    f.rating = 100;
    f.balance = 1.0f;
    f.aimFactor = 100;
    int32_t counters[3] = {};
    // G 100, T 1000 (other state), S 40: p = 40.
    f.goalieState = 1;
    // The draw must be strictly below p, so 40 draws out of 100 save.
    EXPECT_TRUE(SHOT_DecideSaveFrom(f, counters, 39));
    EXPECT_FALSE(SHOT_DecideSaveFrom(f, counters, 40));

    SaveFacts empty = f;
    empty.goalie = false;
    EXPECT_FALSE(SHOT_DecideSaveFrom(empty, counters, 0));

    SaveFacts zero = f;
    zero.chance = 0;
    // Chance 0 makes the chance term 100, so even draw 99 saves.
    EXPECT_TRUE(SHOT_DecideSaveFrom(zero, counters, 99));

    SaveFacts shootout = f;
    shootout.shootoutAttempts = 26;
    shootout.goalieSide = 1;
    // Past 25 attempts the goalie's side decides alone: side 1 concedes on draw 0, which p = 40
    // would save, and side 0 saves draw 99 at chance 144.
    EXPECT_FALSE(SHOT_DecideSaveFrom(shootout, counters, 0));
    shootout.goalieSide = 0;
    shootout.chance = 144;
    EXPECT_TRUE(SHOT_DecideSaveFrom(shootout, counters, 99));
    shootout.shootoutAttempts = 25; // not yet: the ordinary decision
    EXPECT_FALSE(SHOT_DecideSaveFrom(shootout, counters, 99));
}

// Steered misses start at 168, outside the post at 144, and forced ones 96 further out. The right
// flag picks the side only for a central x: at -100 the zone stays left with the flag set. The
// last two numbers of a zone are its middle, as (72 + 132) / 2 = 102.
TEST(ShotResolve, Zones) {
    struct Row {
        float x, h;
        bool fine, on, forced, right;
        ShotZone want;
    } rows[] = {
        {0, 0, true, true, false, false, {-132, 132, 0, 192, 0, 96}},
        {0, 0, false, true, false, false, {-72, 72, 0, 48, 0, 24}},
        {0, 60, false, false, false, true, {168, 240, 48, 120, 204, 84}},
        {0, 60, false, false, true, true, {264, 336, 48, 120, 300, 84}},
        {0, 60, false, false, true, false, {-336, -264, 48, 120, -300, 84}},
        {100, 150, false, true, false, false, {72, 132, 120, 192, 102, 156}},
        {100, 150, false, false, false, false, {168, 240, 200, 240, 204, 220}},
        {-100, 10, false, false, true, true, {-336, -264, 0, 48, -300, 24}},
        {-100, 10, false, true, false, true, {-132, -72, 0, 48, -102, 24}},
    };
    for (const Row& r : rows) {
        const ShotZone z = SHOT_BuildZone(r.x, r.h, r.fine, r.on, r.forced, r.right);
        EXPECT_EQ(z.x0, r.want.x0) << r.x << " " << r.h;
        EXPECT_EQ(z.x1, r.want.x1) << r.x << " " << r.h;
        EXPECT_EQ(z.h0, r.want.h0) << r.x << " " << r.h;
        EXPECT_EQ(z.h1, r.want.h1) << r.x << " " << r.h;
        EXPECT_EQ(z.cx, r.want.cx) << r.x << " " << r.h;
        EXPECT_EQ(z.ch, r.want.ch) << r.x << " " << r.h;
    }
    float p[2];
    SHOT_UnsteeredMiss(0, 0, p);
    EXPECT_EQ(p[0], -144);
    SHOT_UnsteeredMiss(287, 191, p);
    // The draw less 144 gives x, so 287 lands at 143, inside the mouth: an unsteered miss can
    // still be on target.
    EXPECT_EQ(p[0], 143);
    EXPECT_EQ(p[1], 191);
}

TEST(ShotResolve, ReachIndexingSlackAndConfidence) {
    EXPECT_EQ(SHOT_ReachColumn(0), 20);
    EXPECT_EQ(SHOT_ReachColumn(-239), 1);
    // The values fit columns 12 wide with 0 in the middle of column 20: (233 + 6) / 12 = 19 gives
    // column 39, while 234 would give column 40.
    EXPECT_EQ(SHOT_ReachColumn(233), 39);
    for (int x : {234, 239, 240, 500, -240, -1000}) EXPECT_EQ(SHOT_ReachColumn(x), -1) << x;
    EXPECT_EQ(SHOT_ReachRow(0), 0);
    EXPECT_EQ(SHOT_ReachRow(239), 19);
    EXPECT_EQ(SHOT_ReachRow(240), -1);
    // Division toward zero would put -1 in row 0, so negative heights need their own refusal.
    EXPECT_EQ(SHOT_ReachRow(-1), -1);

    EXPECT_EQ(SHOT_ReachSlack(50), 0);
    EXPECT_EQ(SHOT_ReachSlack(84), 6);
    EXPECT_EQ(SHOT_ReachSlack(85), -1);

    // With the flag set and no slack, 5 ticks reach within 7 and 6 do not. Without it, slack 2
    // moves the bound to 9, which is itself too late.
    EXPECT_TRUE(SHOT_EntryReaches(5, 7, true, 0));
    EXPECT_FALSE(SHOT_EntryReaches(6, 7, true, 0));
    EXPECT_TRUE(SHOT_EntryReaches(8, 7, false, 2));
    EXPECT_FALSE(SHOT_EntryReaches(9, 7, false, 2));
    // Slack -1 lifts the time limit, but entries of 0 or 100 ticks still never reach.
    EXPECT_TRUE(SHOT_EntryReaches(50, 7, false, -1));
    EXPECT_FALSE(SHOT_EntryReaches(0, 7, false, -1));
    EXPECT_FALSE(SHOT_EntryReaches(100, 200, true, -1));

    // Confidence starts at 50, rises with the first count, falls with the second and is held
    // within 0 to 100.
    EXPECT_EQ(SHOT_ConfidenceFrom(0, 0), 50);
    EXPECT_EQ(SHOT_ConfidenceFrom(500, 0), 100);
    EXPECT_EQ(SHOT_ConfidenceFrom(0, 500), 0);
    EXPECT_EQ(SHOT_ConfidenceFrom(40, 0), 60);
}

} // namespace
