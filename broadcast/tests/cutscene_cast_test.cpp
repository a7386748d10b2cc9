// The cut-scene cast over a fixture match: the story player, the goalies
// and lines, the resting order with the story player first, the goalie-first
// team lists, the fighters, the random groups and the incident memory.
#include "broadcast/cutscene/cast.h"
#include "broadcast/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

int g_castDraw = 0;
int cast_draw() {
    return g_castDraw++;
}

// Two sides of 20: side 0's line is 0-4 with goalie 18 on the ice, 5-9 and
// 19 rest on the bench, 10 sits in the box; side 1 likewise, 20 higher.
CastFacts fixture_match() {
    CastFacts f;
    for (int s = 0; s < 2; ++s) {
        for (int e = 0; e < 6; ++e) f.line[s][e] = int8_t(s * 20 + (e == 0 ? 0 : e - 1));
        f.line[s][6] = int8_t(s * 20 + 18);
        int n = 0;
        for (int slot : {0, 1, 2, 3, 4, 18}) f.onIce[s][n++] = int8_t(s * 20 + slot);
        for (int pos = 1; pos <= 5; ++pos) f.atPosition[s][pos] = int8_t(s * 20 + pos - 1);
        f.goalieOfRecord[s] = int8_t(s * 20 + 18);
        f.goalieSlotHolder[s] = int8_t(s * 20 + 18);
        for (int slot = 0; slot < 20; ++slot) {
            f.lineup[s][slot] = uint8_t(slot);
            const bool onIce = slot <= 4 || slot == 18;
            f.presence[s][slot] = onIce ? 1 : 2;
            f.status[s][slot] = slot == 10 ? 3 : 0;
            f.rating14[s][slot] = int16_t(slot == 7 ? 90 : slot == 2 ? 80 : 50);
        }
    }
    return f;
}

class Cast : public ::testing::Test {
  protected:
    void SetUp() override {
        g_castDraw = 0;
        CINE_SetCastRandom(cast_draw);
        CINE_ResetIncidents();
    }
    void TearDown() override { CINE_SetCastRandom(nullptr); }
    static std::vector<int> Roles(int first, int n) {
        std::vector<int> r;
        for (int i = 0; i < n; ++i) r.push_back(CINE_GetRole(first + i));
        return r;
    }
};

TEST_F(Cast, ATeamSceneLeavesTheStoryPlayerOutAndFillsTheRest) {
    const CastFacts f = fixture_match();
    CINE_FillCastWith(f, 1, -1);
    EXPECT_EQ(CINE_GetRole(5), -1);
    EXPECT_EQ(CINE_GetRole(8), 38);            // side 1's goalie of record
    EXPECT_EQ(CINE_GetRole(9), 39);
    EXPECT_EQ(CINE_GetRole(16), 43);
    EXPECT_EQ(CINE_GetRole(34), 18);           // the other side's goalie
    EXPECT_EQ(Roles(11, 5), (std::vector<int>{23, 22, 24, 20, 21})); // entries 4, 3, 5, 1, 2
    EXPECT_EQ(CINE_GetRole(95), 40);
    EXPECT_EQ(CINE_GetRole(233), 27);          // best by rating 14, then second
    EXPECT_EQ(CINE_GetRole(234), 22);
    EXPECT_EQ(CINE_GetRole(189), -1);          // never filled
    EXPECT_EQ(CINE_GetRole(239), -1);
    EXPECT_EQ(CINE_GetRole(CINE_ROLES), -1);
    for (int r = 0; r < CINE_ROLES; ++r) EXPECT_GE(CINE_GetRole(r), -1) << r;
}

TEST_F(Cast, TheStoryPlayerLeadsTheRestingOrder) {
    const CastFacts f = fixture_match();
    // The resting order of side 0: 5, 6, 7, 8, 9, 19, then 10 in the box.
    struct Case {
        int slot;
        bool over;
        std::vector<int> want;
    };
    const Case cases[] = {
        {-1, false, {5, 6, 7}},
        {6, false, {6, 5, 7}},   // the second resting player first, the first second
        {2, false, {2, 6, 7}},   // not resting: first anyway, the first resting left out
        {6, true, {5, 6, 7}},    // the match is over: as the order stands
    };
    for (const Case& c : cases) {
        CastFacts g = f;
        g.matchOver = c.over;
        CINE_FillCastWith(g, 0, c.slot);
        EXPECT_EQ(Roles(27, 3), c.want) << c.slot << " " << c.over;
    }
    // Side 1's first three resting skaters.
    CINE_FillCastWith(f, 0, -1);
    EXPECT_EQ(Roles(52, 3), (std::vector<int>{25, 26, 27}));
}

TEST_F(Cast, TeamListsPutAGoalieFirst) {
    CastFacts f = fixture_match();
    CINE_FillCastWith(f, 0, -1);
    // Side 0 without its line (0-4, 18): 5-14, the goalie 19 is 15th.
    // None among the first ten and both goalies in play: the list stands.
    EXPECT_EQ(Roles(17, 10), (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14}));
    // Goalie 18 in play, 19 not: 19 heads the list.
    f.status[0][19] = 1;
    CINE_FillCastWith(f, 0, -1);
    EXPECT_EQ(CINE_GetRole(17), 19);
    // A goalie among the ten: the last one found goes first.
    f.lineup[0][9] = 19;
    f.lineup[0][10] = 255; // empty
    CINE_FillCastWith(f, 0, -1);
    EXPECT_EQ(Roles(17, 10), (std::vector<int>{19, 6, 7, 8, 5, 11, 12, 13, 14, 15}));
}

TEST_F(Cast, FightersAndIncidents) {
    CastFacts f = fixture_match();
    CINE_FillCastWith(f, 0, -1);
    for (int r : {75, 94, 167, 168, 240}) EXPECT_EQ(CINE_GetRole(r), -1) << r;

    f.fighter[0] = 3, f.fighter[1] = 24;
    f.fighterPresent[1] = true;
    CINE_FillCastWith(f, 0, -1);
    EXPECT_EQ(CINE_GetRole(75), 3);
    EXPECT_EQ(CINE_GetRole(94), 24);
    EXPECT_EQ(CINE_GetRole(167), 24); // the one present first
    EXPECT_EQ(CINE_GetRole(168), 3);
    EXPECT_EQ(CINE_GetRole(240), 24);

    CINE_SetInjurer(20); // side 1's
    CINE_SetPenaltyPair(4, 22);
    CINE_SetNetLooseSkater(7);
    STORY_PostEvent(24, 38, 0); // the puck dead on side 1's net
    CINE_SetLastHit(5, 25, 1); // locked
    CINE_SetLastHit(6, 26, 0); // ignored while locked
    CINE_FillCastWith(f, 0, -1);
    EXPECT_EQ(CINE_GetRole(242), 20);
    EXPECT_EQ(Roles(174, 2), (std::vector<int>{4, 22}));
    EXPECT_EQ(CINE_GetRole(173), 7);
    EXPECT_EQ(CINE_GetRole(176), 38);
    EXPECT_EQ(Roles(200, 2), (std::vector<int>{5, 25}));
    CINE_SetLastHit(6, 26, 0); // the fill cleared the lock
    CINE_FillCastWith(f, 0, -1);
    EXPECT_EQ(Roles(200, 2), (std::vector<int>{6, 26}));
}

TEST_F(Cast, RandomGroupsAreDistinctAbleSkaters) {
    CastFacts f = fixture_match();
    f.status[0][3] = 4; // hurt
    CINE_FillCastWith(f, 0, 4);
    for (int first : {98, 106, 151}) {
        const std::vector<int> g = Roles(first, 8);
        EXPECT_EQ(std::set<int>(g.begin(), g.end()).size(), 8u) << first;
        for (int p : g) {
            EXPECT_TRUE(p >= 0 && p < 18 && p != 3) << first << " " << p;
        }
    }
    EXPECT_NE(CINE_GetRole(241), 4); // not the story player
    // A side with five able skaters gives them and nobody for the rest.
    for (int slot = 5; slot < 18; ++slot) f.status[1][slot] = 4;
    CINE_FillCastWith(f, 0, -1);
    std::vector<int> g = Roles(114, 8);
    std::sort(g.begin(), g.end());
    EXPECT_EQ(g, (std::vector<int>{-1, -1, -1, 20, 21, 22, 23, 24}));
}

} // namespace
