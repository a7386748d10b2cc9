// The cut-scene decision tables: each row's choices for its inputs, the
// random rows' one draw a call, the rows without a function, the milestone
// look-up, and the facts gathered from the match.
#include "broadcast/cutscene/decide.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/glean.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {

using CineTweak = std::function<void(CineFacts&)>;

// Checks the cut-scene decision rows by handing them made-up facts and comparing the choice they
// return. The table tests start from a default CineFacts, change only what a case needs and call
// CINE_DecideWith. Rows that draw at random are checked by seeding the shared generator, recording
// its numbers, then seeding it again and letting the row draw the same ones. The last test works
// from the other end: it fills the match globals, lets CINE_GatherFacts read them and asks
// CINE_Decide, then swaps in a facts source of its own.
struct DecideCase {
    const char* what;
    std::vector<int> rows;
    int step, side;
    CineTweak tweak;
    int want;
};

// The first score is side 0's whichever side the case asks about, so 3-2 means ahead for side 0
// and behind for side 1.
void cine_scores(CineFacts& f, int a, int b) {
    f.score[0] = a, f.score[1] = b;
}

class CineDecide : public ::testing::Test {
  protected:
    void SetUp() override { CINE_InitDecisions(); }
};

TEST_F(CineDecide, EachRowAnswersItsInputs) {
    // Cases with this tweak rest on the defaults of CineFacts: a 0-0 score, both goalies in net,
    // no users, no playoff and a player who is not the carrier. Changing one of those defaults
    // changes the answers expected below.
    const CineTweak none = [](CineFacts&) {};
    // Rows listed together must answer alike. Many rows answer at one step and give 0 at others,
    // so a case at the right step is often paired with one at a wrong step. Some answers are built
    // from their inputs: box seats 0 and 2 give 2 and 4, the seat plus 2. In row 83 a goalie as
    // first star gives 4, while goalies as second and third give 3, which fits weights of 4, 2 and
    // 1; player 39 counts there because he is side 1's slot 19.
    const std::vector<DecideCase> cases = {
        // Row 0: behind or level.
        {"0 level 2-2", {0}, 0, 0, [](CineFacts& f) { cine_scores(f, 2, 2); }, 1},
        {"0 ahead 3-2", {0}, 3, 0, [](CineFacts& f) { cine_scores(f, 3, 2); }, 0},
        {"0 side 1 behind", {0}, 0, 1, [](CineFacts& f) { cine_scores(f, 3, 2); }, 1},
        // Row 2: 0 when level or one behind.
        {"2 one behind 1-2", {2}, 0, 0, [](CineFacts& f) { cine_scores(f, 1, 2); }, 0},
        {"2 level", {2}, 1, 0, [](CineFacts& f) { cine_scores(f, 2, 2); }, 0},
        {"2 two behind", {2}, 0, 0, [](CineFacts& f) { cine_scores(f, 0, 2); }, 1},
        {"2 ahead", {2}, 0, 1, [](CineFacts& f) { cine_scores(f, 0, 2); }, 1},
        // Row 3.
        {"3 third period", {3}, 0, 0, [](CineFacts& f) { f.period = 2; }, 1},
        {"3 level with goals", {3}, 0, 0, [](CineFacts& f) { cine_scores(f, 1, 1); }, 1},
        {"3 level without goals", {3}, 0, 0, none, 0},
        {"3 two short", {3}, 0, 1, [](CineFacts& f) { f.strength[1] = 3; }, 1},
        {"3 step 1", {3}, 1, 0, [](CineFacts& f) { f.period = 2; }, 0},
        // The player's place at step 1 or step 0.
        {"place box seat 0", {6, 15, 56, 66, 87, 95, 102, 108}, 1, 0, [](CineFacts& f) { f.boxSeat = 0; }, 2},
        {"place box seat 2", {21, 63, 65, 86, 88}, 0, 0, [](CineFacts& f) { f.boxSeat = 2; }, 4},
        {"place seat 3 on ice", {6, 108}, 1, 0, [](CineFacts& f) { f.boxSeat = 3, f.holdsOnIceSlot = true; }, 0},
        {"place off the ice", {21, 88}, 0, 0, none, 1},
        {"place wrong step", {6}, 0, 0, [](CineFacts& f) { f.boxSeat = 1; }, 0},
        {"place wrong step 0 rows", {21}, 1, 0, [](CineFacts& f) { f.boxSeat = 1; }, 0},
        // Row 10: step 2 only.
        {"10 no users", {10}, 2, 1, none, 1},
        {"10 a user", {10}, 2, 1, [](CineFacts& f) { f.users[1] = 1; }, 0},
        {"10 step 0", {10}, 0, 1, none, 0},
        // Row 11: the faceoff spot and users.
        {"11 centre step 0", {11}, 0, 0, none, 0},
        {"11 centre step 1 user", {11}, 1, 0, [](CineFacts& f) { f.users[0] = 1; }, 0},
        {"11 centre step 1", {11}, 1, 0, none, 3},
        {"11 spot step 0", {11}, 0, 0, [](CineFacts& f) { f.faceoffX = 900; }, 1},
        {"11 spot step 1 user", {11}, 1, 0, [](CineFacts& f) { f.faceoffY = -1800, f.users[0] = 2; }, 2},
        {"11 spot step 1", {11}, 1, 0, [](CineFacts& f) { f.faceoffY = -1800; }, 5},
        {"11 step 2", {11}, 2, 0, none, 0},
        // After a fight.
        {"fight step 0", {18, 19, 20}, 0, 0, [](CineFacts& f) { f.fightOn = true; }, 1},
        {"fight step 1", {18, 19, 20}, 1, 0, [](CineFacts& f) { f.fightOn = true; }, 3},
        {"no fight first slot empty", {18}, 1, 0, none, 0},
        {"no fight second slot empty", {19}, 1, 0, [](CineFacts& f) { f.slotBytes[0] = 4; }, 1},
        {"no fight both slots", {20}, 1, 0, [](CineFacts& f) { f.slotBytes[0] = 4, f.slotBytes[1] = 7; }, 2},
        {"no fight step 0", {20}, 0, 0, none, 0},
        // Goalies, playoffs, carriers.
        {"29 empty net", {29}, 4, 1, [](CineFacts& f) { f.goalieInNet[1] = false; }, 1},
        {"29 goalie", {29}, 0, 1, none, 0},
        {"playoff", {35, 46}, 2, 0, [](CineFacts& f) { f.playoff = true; }, 1},
        {"no playoff", {35, 46}, 0, 0, none, 0},
        {"not the carrier", {36, 45, 47}, 0, 0, none, 1},
        {"the carrier", {36, 45, 47}, 0, 0, [](CineFacts& f) { f.isCarrier = true; }, 0},
        {"not the carrier step 1", {36}, 1, 0, none, 0},
        {"empty net at step 0", {39, 49, 81, 106}, 0, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 1},
        {"empty net at step 1 of those", {39, 81}, 1, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 0},
        {"40 empty net at step 1", {40}, 1, 1, [](CineFacts& f) { f.goalieInNet[1] = false; }, 1},
        {"40 step 0", {40}, 0, 1, [](CineFacts& f) { f.goalieInNet[1] = false; }, 0},
        {"level or one behind", {59, 60}, 0, 1, [](CineFacts& f) { cine_scores(f, 3, 2); }, 1},
        {"two behind", {59, 60}, 0, 1, [](CineFacts& f) { cine_scores(f, 4, 2); }, 0},
        {"period start, no home goalie", {71, 72, 74}, 0, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 2},
        {"period start, full strength", {71, 72, 74}, 1, 0, none, 1},
        {"period start, a side short", {71}, 1, 0, [](CineFacts& f) { f.strength[1] = 4; }, 0},
        {"75 home net empty", {75}, 1, 1, [](CineFacts& f) { f.goalieInNet[0] = false; }, 1},
        {"76 away net empty", {76}, 0, 0, [](CineFacts& f) { f.goalieInNet[1] = false; }, 1},
        {"76 away goalie", {76}, 0, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 0},
        // Row 77.
        {"77 nil step 0", {77}, 0, 0, none, 2},
        {"77 flag 19", {77}, 0, 0, [](CineFacts& f) { cine_scores(f, 1, 0), f.side0Flag19 = true; }, 0},
        {"77 step 0", {77}, 0, 0, [](CineFacts& f) { cine_scores(f, 1, 0); }, 1},
        {"77 regulation, both goalies", {77}, 1, 0, [](CineFacts& f) { cine_scores(f, 2, 2); }, 11},
        {"77 overtime nil, both", {77}, 1, 0, [](CineFacts& f) { f.overtimeKind = 3; }, 2},
        {"77 overtime, both", {77}, 1, 0, [](CineFacts& f) { f.overtimeKind = 5, cine_scores(f, 1, 1); }, 5},
        {"77 overtime nil, one", {77}, 1, 0, [](CineFacts& f) { f.overtimeKind = 2, f.goalieInNet[1] = false; }, 3},
        {"77 overtime, one", {77}, 1, 0,
         [](CineFacts& f) { f.overtimeKind = 2, f.goalieInNet[0] = false, cine_scores(f, 0, 1); }, 0},
        {"77 regulation, one", {77}, 1, 0, [](CineFacts& f) { f.overtimeKind = 1, f.goalieInNet[0] = false; }, 11},
        {"77 overtime, none", {77}, 1, 0,
         [](CineFacts& f) { f.overtimeKind = 4, f.goalieInNet[0] = f.goalieInNet[1] = false; }, 5},
        {"77 regulation, none", {77}, 1, 0, [](CineFacts& f) { f.goalieInNet[0] = f.goalieInNet[1] = false; }, 11},
        {"77 step 2", {77}, 2, 0, none, 0},
        // The rules and the end of the game.
        {"13 and 79 empty", {13, 79}, 0, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 0},
        {"80 difficulty bit", {80}, 0, 0, [](CineFacts& f) { f.rules = 2; }, 1},
        {"80 no difficulty", {80}, 0, 0, [](CineFacts& f) { f.rules = 4; }, 0},
        {"82 step 0 empty net", {82}, 0, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 1},
        {"82 step 2 level users", {82}, 2, 0, none, 1},
        {"82 step 2 result kind 5", {82}, 2, 0, [](CineFacts& f) { f.kind[0] = 5; }, 3},
        {"82 step 2 side 1 fewer", {82}, 2, 1, [](CineFacts& f) { f.users[0] = 2, f.users[1] = 1; }, 0},
        {"82 step 1", {82}, 1, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 0},
        {"83 shootout game", {83}, 0, 0, [](CineFacts& f) { f.gameType = 3; }, 8},
        {"83 result kind 2", {83}, 0, 1, [](CineFacts& f) { f.kind[1] = 2; }, 8},
        {"83 first star a goalie", {83}, 0, 0, [](CineFacts& f) { f.stars[0] = 18, f.stars[1] = 3, f.stars[2] = 27; }, 4},
        {"83 second and third", {83}, 0, 0, [](CineFacts& f) { f.stars[0] = 1, f.stars[1] = 39, f.stars[2] = 19; }, 3},
        {"83 step 1", {83}, 1, 0, [](CineFacts& f) { f.gameType = 3; }, 0},
        {"85 result kind 6", {85}, 0, 0, [](CineFacts& f) { f.kind[0] = 6; }, 2},
        {"85 behind", {85}, 0, 0, [](CineFacts& f) { cine_scores(f, 1, 3); }, 1},
        {"85 ahead", {85}, 0, 0, [](CineFacts& f) { cine_scores(f, 4, 3); }, 0},
        {"90 result kind 5", {90}, 0, 1, [](CineFacts& f) { f.kind[1] = 5; }, 1},
        {"90 level", {90}, 0, 1, none, 2},
        {"90 behind", {90}, 0, 1, [](CineFacts& f) { cine_scores(f, 2, 1); }, 0},
        {"93 overtime kind 1", {93}, 0, 0, [](CineFacts& f) { f.overtimeKind = 1; }, 1},
        {"93 overtime kind 2", {93}, 0, 0, [](CineFacts& f) { f.overtimeKind = 2; }, 0},
        {"end of period, sudden death", {96, 98}, 0, 0, [](CineFacts& f) { f.period = 3, f.overtimeKind = 2; }, 0},
        {"end of period, odd starts", {96, 98}, 0, 0, [](CineFacts& f) { f.period = 2, f.periodStarts = 3; }, 2},
        {"end of period, even starts", {96}, 0, 0, [](CineFacts& f) { f.periodStarts = 2; }, 1},
        {"97 ahead playoff", {97}, 0, 0, [](CineFacts& f) { cine_scores(f, 2, 1), f.playoff = true; }, 3},
        {"97 ahead", {97}, 0, 0, [](CineFacts& f) { cine_scores(f, 2, 1); }, 0},
        {"97 behind playoff", {97}, 0, 0, [](CineFacts& f) { cine_scores(f, 0, 1), f.playoff = true; }, 4},
        {"97 behind", {97}, 0, 0, [](CineFacts& f) { cine_scores(f, 0, 1); }, 1},
        {"97 level", {97}, 0, 0, none, 2},
        {"last five, opponents' kind 2", {105, 107}, 0, 0, [](CineFacts& f) { f.kind[1] = 2, f.playoff = true; }, 6},
        {"last five, playoff kind 10", {105}, 0, 0, [](CineFacts& f) { f.kind[1] = 10, f.playoff = true; }, 4},
        {"last five, playoff kind 10 empty", {107}, 0, 0,
         [](CineFacts& f) { f.kind[1] = 10, f.playoff = true, f.goalieInNet[0] = false; }, 5},
        {"last five, playoff", {105}, 0, 0, [](CineFacts& f) { f.playoff = true; }, 2},
        {"last five, playoff empty", {107}, 0, 1, [](CineFacts& f) { f.playoff = true, f.goalieInNet[1] = false; }, 3},
        {"last five", {105}, 0, 0, none, 0},
        {"last five empty", {105}, 0, 0, [](CineFacts& f) { f.goalieInNet[0] = false; }, 1},
    };
    for (const DecideCase& c : cases)
        for (int row : c.rows) {
            // Fresh facts for every row, so that nothing a tweak sets can reach the next row or
            // case.
            CineFacts f;
            c.tweak(f);
            // The player is slot 3 in all cases; only the facts say whether he is in the box, on
            // the ice or carrying the puck. The message names the row, since one case can cover
            // several.
            EXPECT_EQ(CINE_DecideWith(f, row, c.step, c.side, 3), c.want) << c.what << ", row " << row;
        }
}

// Row 5 turns the kind of injury into a choice; rows 30 and 31 count a side's players from their
// status and presence.
TEST_F(CineDecide, InjuryKindsAndLineCounts) {
    // Indexed by injury kind. The mapping follows no order and is not one to one: kinds 1 and 2
    // share choice 1, kinds 13 and 14 share 7, and kinds 0, 7 and 18 give 0.
    const int byKind[19] = {0, 1, 1, 10, 11, 6, 9, 0, 13, 3, 14, 2, 5, 7, 7, 12, 8, 4, 0};
    for (int kind = 0; kind <= 18; ++kind) {
        CineFacts f;
        f.injuryKind = kind;
        EXPECT_EQ(CINE_DecideWith(f, 5, 0, 0, 2), byKind[kind]) << kind;
        // Past step 0 the row must give 0 whatever the injury.
        EXPECT_EQ(CINE_DecideWith(f, 5, 1, 0, 2), 0) << kind;
    }
    struct LineCase {
        const char* what;
        // Two digits pack both facts: 31 is status 3 with presence 1, a player in the box who must
        // not be counted though his presence says on the ice; 10 and 20 are presence 0 with status
        // 1 or 2, a player coming on.
        std::vector<std::pair<int, int>> players; // (slot, status * 10 + presence)
        // Row 31's answer. Skaters are capped at five before the goalie is added, so seven skaters
        // give 5 and six with the goalie give 6. Players on the ice and players coming on are
        // counted apart and the larger count wins: two on and three coming give 3, not 5.
        int want;
    } lines[] = {
        {"nobody", {}, 0},
        {"five skaters on", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, 5},
        {"seven skaters on, capped", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}, 5},
        {"six with the goalie", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {18, 1}}, 6},
        {"in the box not counted", {{0, 31}, {1, 1}}, 1},
        {"three coming on beat two on", {{0, 1}, {1, 1}, {2, 10}, {3, 20}, {4, 10}}, 3},
    };
    for (const LineCase& c : lines) {
        CineFacts f;
        // Presence 2 keeps all twenty slots out of the count, so that only the players a case
        // lists can add to it.
        for (int i = 0; i < 20; ++i) f.status[1][i] = 0, f.presence[1][i] = 2; // on the bench
        for (auto [slot, v] : c.players) f.status[1][slot] = uint8_t(v / 10), f.presence[1][slot] = uint8_t(v % 10);
        EXPECT_EQ(CINE_DecideWith(f, 31, 0, 1, -1), c.want) << c.what;
        // Row 30 gives the same count less one, at step 2 here: five skaters give 4, and an empty
        // ice gives -1 rather than stopping at 0.
        EXPECT_EQ(CINE_DecideWith(f, 30, 2, 1, -1), c.want - 1) << c.what;
    }
}

// The sequence of the generator is shared, so a row that drew twice, or not at all, would shift
// the numbers of whatever draws after it. That makes the number of draws part of what a row
// promises, beside the range of its answers.
TEST_F(CineDecide, RandomRowsDrawOnceACallInTheirRange) {
    struct RandCase {
        // The row must return its draw modulo n, so its answers run from 0 to n - 1.
        int row, step, n;
    } rows[] = {{23, 0, 6}, {23, 3, 6}, {25, 0, 2}, {52, 1, 2}, {28, 0, 5}, {53, 2, 5},
                {54, 0, 8}, {84, 5, 4}, {61, 0, 5}, {62, 0, 3}};
    const CineFacts f;
    for (const RandCase& c : rows) {
        PRAND_Seed(77);
        std::vector<int> want;
        // The expected answers are recorded from the generator itself rather than written out, so
        // the test holds for any seed and any generator behind PRAND_Next.
        for (int i = 0; i < 40; ++i) want.push_back(PRAND_Next() % c.n);
        PRAND_Seed(77);
        // Forty calls in a row catch an extra or a skipped draw, since all later answers would
        // then come from the wrong place in the sequence. The assertion ends the test at the first
        // mismatch for the same reason.
        for (int i = 0; i < 40; ++i) ASSERT_EQ(CINE_DecideWith(f, c.row, c.step, 0, -1), want[size_t(i)]) << c.row;
    }
    // Steps past the first draw nothing.
    PRAND_Seed(5);
    // The first number after seed 5 is noted and the seed set again. If either call below drew,
    // the number read after them would be the second of the sequence instead.
    const int next = PRAND_Next();
    PRAND_Seed(5);
    EXPECT_EQ(CINE_DecideWith(f, 61, 1, 0, -1), 0);
    EXPECT_EQ(CINE_DecideWith(f, 62, 2, 0, -1), 0);
    EXPECT_EQ(PRAND_Next(), next);
    // Row 24 maps its draw through the goalies and never reaches 8.
    for (int goalies = 0; goalies < 4; ++goalies) {
        CineFacts g;
        // The loop counter serves as two bits: bit 0 puts side 0's goalie in net, bit 1 side 1's.
        // With goalies at 1, only side 0 has one.
        g.goalieInNet[0] = goalies & 1, g.goalieInNet[1] = goalies & 2;
        std::set<int> seen;
        PRAND_Seed(uint32_t(100 + goalies));
        // Steps 0 to 3 are mixed because the row must draw alike at each of them. The seed is
        // fixed, so the 300 draws, enough to meet every answer, are the same on each run.
        for (int i = 0; i < 300; ++i) seen.insert(CINE_DecideWith(g, 24, i % 4, 0, -1));
        // Each goalie decides between two neighbouring answers: 3 or 4 for side 0, 5 or 6 for side
        // 1. With only side 0's goalie in net the set is 0, 1, 2, 3, 6 and 7.
        std::set<int> want = {0, 1, 2, g.goalieInNet[0] ? 3 : 4, g.goalieInNet[1] ? 5 : 6, 7};
        EXPECT_EQ(seen, want) << goalies;
    }
    // Rows 71, 72 and 74 draw at step 0 when the home goalie is in.
    PRAND_Seed(9);
    const int r = PRAND_Next() % 100;
    PRAND_Seed(9);
    // The draw is taken modulo 100 and split in the middle: 49 gives 0, 50 gives 1. The table test
    // has no case for this, as its answer hangs on the generator.
    EXPECT_EQ(CINE_DecideWith(f, 72, 0, 0, -1), r >= 50 ? 1 : 0);
}

TEST_F(CineDecide, RowsWithoutAFunctionAndOutsideTheTableAnswerZero) {
    CineFacts f;
    // Empty nets and a box seat make many real rows answer something other than 0, so a function
    // wrongly reached by one of these numbers would be likely to show.
    f.goalieInNet[0] = f.goalieInNet[1] = false;
    f.boxSeat = 1;
    // The list mixes gaps between working rows with numbers far outside, -1 and 4000 among them,
    // so the row must be checked against both ends before it is used as an index.
    for (int row : {-1, 1, 4, 7, 12, 109, 110, 4000}) {
        EXPECT_FALSE(CINE_HasDecision(row)) << row;
        for (int step = 0; step < 16; ++step) EXPECT_EQ(CINE_DecideWith(f, row, step, 0, 2), 0) << row;
        EXPECT_EQ(CINE_Decide(row, 0, 0, 2), 0) << row;
    }
    // A zero answer does not prove that a row is empty: 13 and 79 have a function and still give 0
    // in the table test. Only CINE_HasDecision tells the two apart.
    for (int row : {24, 30, 31, 52, 53, 54, 84, 79, 13}) EXPECT_TRUE(CINE_HasDecision(row)) << row;
}

TEST_F(CineDecide, Milestones) {
    struct MilestoneCase {
        const char* what;
        // In order: this match's goals and assists, the season's, the career's. The season and
        // career figures stand as they were before the match, and the match is added to them: {1,
        // 1, 40, 58, ...} makes 1 + 1 + 40 + 58 = 100 season points.
        CineMilestoneStats s;
        // Milestones are numbered from 0, the first career goal, so no milestone has to be -1. The
        // game type and the team can rule one out whatever the figures: types 2 and 7 do, and so
        // does team 31, but not team 34.
        int gameType, team, want;
    } cases[] = {
        {"first career goal", {1, 0, 0, 0, 0, 0}, 5, 4, 0},
        {"49 in the season + 1", {1, 0, 49, 10, 120, 80}, 5, 4, 1},
        {"the 50th already counted", {1, 0, 50, 10, 120, 80}, 5, 4, -1},
        {"93 in the season", {2, 0, 91, 0, 120, 80}, 3, 4, 2},
        {"100 season points", {1, 1, 40, 58, 120, 80}, 5, 4, 3},
        {"216 season points", {0, 2, 80, 134, 120, 80}, 5, 4, 4},
        {"164 season assists", {0, 1, 10, 163, 120, 81}, 5, 4, 5},
        {"career goal 100", {1, 0, 10, 0, 99, 7}, 5, 4, 6},
        {"career goal 895", {1, 0, 10, 0, 894, 7}, 5, 4, 11},
        {"career assist 500", {0, 1, 10, 0, 21, 499}, 5, 4, 13},
        {"career assist 1000", {0, 1, 10, 0, 21, 999}, 5, 4, 15},
        {"career points 700", {0, 1, 10, 0, 402, 297}, 5, 4, 18},
        {"no milestone", {1, 1, 10, 10, 30, 30}, 5, 4, -1},
        {"quick game", {1, 0, 0, 0, 0, 0}, 2, 4, -1},
        {"type 7", {1, 0, 49, 0, 0, 0}, 7, 4, -1},
        {"all-star team", {1, 0, 0, 0, 0, 0}, 5, 31, -1},
        {"national team", {1, 0, 0, 0, 0, 0}, 5, 34, 0},
    };
    for (const MilestoneCase& c : cases) {
        EXPECT_EQ(CINE_MilestoneOf(c.s, c.gameType, c.team), c.want) << c.what;
        CineFacts f;
        f.stats = c.s, f.gameType = c.gameType, f.teamIndex = c.team;
        // Row 57 must pass the look-up's answer on unchanged, -1 included.
        EXPECT_EQ(CINE_DecideWith(f, 57, 0, 0, 5), c.want) << c.what;
        // At other steps the row gives a plain 0, the same number as the first milestone, so the
        // answer means a milestone only at step 0.
        EXPECT_EQ(CINE_DecideWith(f, 57, 1, 0, 5), 0) << c.what;
    }
}

TEST_F(CineDecide, TheMatchGivesTheFacts) {
    gMatch = MatchBlock{};
    // Player numbers start at 0, so a zeroed block would name player 0 as all three stars; -1
    // means nobody.
    for (int i = 0; i < 3; ++i) gMatch.stars[i] = -1;
    // Players are numbered side * 20 + slot, so 23 is slot 3 of side 1, the very player asked
    // about below.
    gMatch.carrier = 23;
    gMatch.period = 2;
    gMatch.periodCount = 3;
    gTeams[0].goals = 1, gTeams[1].goals = 4;
    // A goalie of -1 stands for an empty net, which makes goalieInNet false for side 1.
    gTeams[0].goalie = 18, gTeams[1].goalie = -1;
    gTeams[0].onIceLimit = gTeams[1].onIceLimit = 5;
    // Two facts share the rules word: the overtime kind starts at bit 19 and is expected as 3,
    // while the lowest two bits are expected as 1.
    gGameSetup.setup.rules = 3u << 19 | 1u;
    gGameSetup.setup.teamFlag[0] = 5, gGameSetup.setup.teamFlag[1] = 0;
    gGameSetup.setup.team[1].word0 = 31;
    gGameSettings.gameMode = 2;
    // His season so far 49 goals and 30 assists, his career 120 and 200.
    uint8_t* e = GLEAN_Stats(&gGameSetup)->players[1][3];
    // Goals sit from bit 12 of their word and assists at the bottom of theirs. The 60, 7 and 400
    // fill the neighbouring bits, so a field read too wide or from the wrong bit would not give
    // 49, 30 or 120.
    const uint32_t words[4] = {49u << 12 | 60u, 30u | 7u << 17, 120u << 12 | 400u, 200u};
    for (int i = 0; i < 2; ++i) {
        // The season's two words go to bytes 4 and 8 of the player's record, the career's to bytes
        // 36 and 40. They are copied as bytes because the record is a plain byte array.
        std::memcpy(e + 4 + 4 * i, &words[i], 4);
        std::memcpy(e + 36 + 4 * i, &words[2 + i], 4);
    }
    CineFacts f;
    CINE_GatherFacts(1, 3, &f);
    EXPECT_EQ(f.stats.seasonGoals, 49);
    EXPECT_EQ(f.stats.seasonAssists, 30);
    EXPECT_EQ(f.stats.careerGoals, 120);
    EXPECT_EQ(f.stats.careerAssists, 200);
    EXPECT_EQ(f.score[0], 1);
    EXPECT_EQ(f.score[1], 4);
    EXPECT_TRUE(f.goalieInNet[0]);
    EXPECT_FALSE(f.goalieInNet[1]);
    EXPECT_EQ(f.kind[0], 5);
    EXPECT_EQ(f.overtimeKind, 3);
    EXPECT_EQ(f.rules & 3, 1u);
    EXPECT_EQ(f.period, 2);
    EXPECT_EQ(f.periodStarts, 3);
    EXPECT_EQ(f.teamIndex, 31);
    EXPECT_TRUE(f.isCarrier);
    EXPECT_FALSE(f.playoff);
    // Through the table: side 1 is ahead, side 0 behind.
    EXPECT_EQ(CINE_Decide(0, 0, 1, 3), 0);
    // The same row asked for both sides at 1-4 must give opposite answers, which shows that the
    // side is passed through to the facts.
    EXPECT_EQ(CINE_Decide(0, 0, 0, 3), 1);
    EXPECT_EQ(CINE_Decide(29, 0, 1, 3), 1);
    EXPECT_EQ(CINE_Decide(36, 0, 1, 3), 0); // the carrier
    // Side 1's team 31 would rule a milestone out as well, as the milestone table shows.
    EXPECT_EQ(CINE_FindMilestone(1, 3), -1); // a quick game
    // A source of the test's own stands in for the match.
    CINE_SetFactsSource([](int, int, CineFacts* out) {
        *out = CineFacts{};
        // One goal with nothing before it, in a game type that allows milestones, is the first
        // career goal: milestone 0.
        out->stats.goals = 1;
        out->gameType = 5;
    });
    EXPECT_EQ(CINE_FindMilestone(1, 3), 0);
    // The match gave 0 for this same call. The replacement facts are level at 0-0, so the answer
    // turns to 1 and shows that CINE_Decide asks the source too, not just the milestone look-up.
    EXPECT_EQ(CINE_Decide(0, 0, 1, 3), 1);
    // The source is not tied to this test's lifetime, so it is taken away by hand before the test
    // ends.
    CINE_SetFactsSource(nullptr);
    gTeams[0] = MatchTeam{}, gTeams[1] = MatchTeam{};
    // These globals outlive the test as well, and are emptied so that the made-up teams and season
    // figures do not reach tests run later in the same program.
    gGameSetup.setup = GameSetupRecord{};
    std::memset(gGameSetup.gleaned, 0, sizeof gGameSetup.gleaned);
    gMatch = MatchBlock{};
}

} // namespace
