// The analysis column and the story-line dispatch over scripted game events:
// the tokens they post (read back from the token list), the flags they keep.
#include "broadcast/analysis/analysis.h"
#include "broadcast/analysis/dispatch.h"
#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/glean.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/speech/memory.h"
#include "sound/speech/pbp.h"
#include "sound/speech/tokens.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t g_now = 1000;

class Analysis : public ::testing::Test {
  protected:
    GameSettings savedSettings;
    void SetUp() override {
        savedSettings = gGameSettings;
        gGameSettings.colour = 1;
        gGameSettings.gameMode = 0;
        gGameSettings.language = 0;
        gGameSetup.setup.rules = 0;
        gGameSetup.setup.gameMode = 0;
        gGameSetup.setup.team[0].word0 = 3;
        gGameSetup.setup.team[1].word0 = 8;
        for (int side = 0; side < 2; ++side)
            for (int slot = 0; slot < 20; ++slot) {
                // Speech id side * 100 + slot + 1 (bits 5-20 of the second word).
                uint32_t w = uint32_t(side * 100 + slot + 1) << 5;
                std::memcpy(gGameSetup.setup.team[side].entries[slot].player + 4, &w, 4);
            }
        for (int i = 0; i < PLAYER_COUNT; ++i) gPlayers[i].index = i;
        gTeams[0].goals = gTeams[1].goals = 0;
        gMatch.stopped = 0;
        gMatch.period = 0;
        gMatch.clockSeconds = 600;
        g_now = 1000;
        ANAL_SetTickSource([] { return g_now; });
        SPEECH_SetTokenClock([] { return g_now; });
        SPEECH_CreateTokenList(25);
        PBP_AnalyseGameEvent(3, -1, -1, 0, 0, nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        SPEECH_FreeTokenList();
        SPEECH_SetTokenClock(nullptr);
        ANAL_SetTickSource(nullptr);
        PBP_SetMatchView({});
        SPEECH_SetStartLog(nullptr);
        gGameSettings = savedSettings;
    }
    void raise(int id, int a, int b, int32_t v1 = 0, int32_t v2 = 0, const int32_t* context = nullptr) {
        PBP_AnalyseGameEvent(id, a, b, v1, v2, context, nullptr, nullptr);
    }
    // The ids of the tokens posted since mark.
    std::vector<int> since(int mark) {
        std::vector<int> ids;
        for (int r = mark; r != SPEECH_TokenWriteIndex(); r = (r + 1) % 25) ids.push_back(int(token_id(r)));
        return ids;
    }
    static uint32_t token_id(int r) {
        // A token's id: the one whose search from its place stops there.
        for (uint32_t id = 0; id < 256; ++id)
            if (SPEECH_FindTokenFrom(r, id, 0, 0, nullptr) == r) return id;
        return 0xFFFFFFFF;
    }
    std::vector<int32_t> args(uint32_t id, int n) {
        int r = SPEECH_FindToken(id, 0);
        std::vector<int32_t> out;
        for (int i = 0; r >= 0 && i < n; ++i) out.push_back(SPEECH_GetTokenArg(r, i));
        return out;
    }
};

TEST_F(Analysis, PassesAreToldByPasserAndTwoPassesMarkTheReceiverChosen) {
    // Posted at once or kept pending: in both cases the line is there after
    // the puck arrives. A goalie's pass is token 48.
    int mark = SPEECH_TokenWriteIndex();
    raise(69, 18, 3);
    raise(19, 3, 18);
    EXPECT_EQ(since(mark), (std::vector<int>{48}));
    EXPECT_EQ(args(48, 3)[1], PBP_PlayerSpeechId(18));
    mark = SPEECH_TokenWriteIndex();
    raise(69, 3, 5);
    raise(19, 5, 3);
    EXPECT_EQ(since(mark), (std::vector<int>{0}));
    EXPECT_EQ(args(0, 2), (std::vector<int32_t>{4, 6}));
    EXPECT_FALSE(ANAL_Memory().receiverChosen);
    // After the last pass's deadline, a pass to its passer: receiver chosen.
    g_now += 200;
    raise(69, 5, 3);
    EXPECT_TRUE(ANAL_Memory().receiverChosen);
    // Within the deadline: not.
    g_now += 10;
    raise(69, 4, 5);
    EXPECT_FALSE(ANAL_Memory().receiverChosen);
}

TEST_F(Analysis, AGoalPostsTheFullerLineFirstThenTheShortOne) {
    int32_t ctx[14] = {4, 7, -1, 38, 0x0100, 0, 0, 0, 0, 0, 0, 60, 0, 0}; // side 0, a man up
    int mark = SPEECH_TokenWriteIndex();
    raise(6, 4, 38, 1, 0, ctx);
    std::vector<int> first = since(mark);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], 5);
    EXPECT_EQ(first.back(), 77); // colour
    EXPECT_EQ(args(5, 2), (std::vector<int32_t>{5, 2}));
    EXPECT_EQ(ANAL_Memory().goals[4], 1);
    EXPECT_EQ(ANAL_Memory().assists[7], 1);
    EXPECT_NE(PBP_Memory().FindLatestGoal(), nullptr);
    gTeams[0].goals = 1;
    gGameSettings.colour = 0;
    mark = SPEECH_TokenWriteIndex();
    raise(6, 4, 38, 1, 0, ctx);
    EXPECT_EQ(since(mark), (std::vector<int>{37}));
    EXPECT_EQ(args(37, 4), (std::vector<int32_t>{5, 2, 3, 1}));
}

// Milestones from the gleaned season and career totals with the match's
// goals and assists on top: player 4 scores, 7 and 9 assist.
TEST_F(Analysis, AGoalThatReachesAMarkPostsItsMilestones) {
    struct Totals {
        int seasonGoals, seasonAssists, careerGoals, careerAssists;
    };
    struct {
        const char* what;
        int scorer;
        Totals scorerTotals, assistTotals;
        int home, away;     // team indexes
        int playerId;       // of the gleaned entries
        int earlierGoals;   // the scorer's goals earlier in the match
        std::vector<std::vector<int32_t>> expected; // token 206s: flags, speech id
    } cases[] = {
        {"a hundredth career goal", 4, {10, 10, 99, 0}, {}, 3, 8, 7, 0, {{1, 5}}},
        {"the 895th career goal", 4, {10, 10, 894, 0}, {}, 3, 8, 7, 0, {{2, 5}}},
        {"the fiftieth of the season, counting the match's", 4, {48, 0, 300, 0}, {}, 3, 8, 7, 1, {{4, 5}}},
        {"no mark", 4, {10, 10, 120, 40}, {}, 3, 8, 7, 0, {}},
        {"assists and points for the assistants", 4, {}, {50, 49, 600, 399}, 3, 8, 7, 0,
         {{0x18 | 0x20, 8}, {0x18 | 0x20, 10}}},
        {"a goalie's goal", 18, {10, 10, 99, 0}, {}, 3, 8, 7, 0, {}},
        {"all-star teams", 4, {10, 10, 99, 0}, {}, 30, 31, 7, 0, {}},
        {"a national team", 4, {10, 10, 99, 0}, {}, 3, 40, 7, 0, {}},
        {"no league player", 4, {10, 10, 99, 0}, {}, 3, 8, 2328, 0, {}},
    };
    GleanedStats& stats = *GLEAN_Stats(&gGameSetup);
    const GleanedStats saved = stats;
    auto put = [&](int player, const Totals& t, int id) {
        uint8_t* e = stats.players[player / 20][player % 20];
        std::memset(e, 0, 200);
        e[0] = uint8_t(id), e[1] = uint8_t(id >> 8);
        const uint32_t w[4] = {uint32_t(t.seasonGoals) << 12 | 30, uint32_t(t.seasonAssists),
                               uint32_t(t.careerGoals) << 12 | 500, uint32_t(t.careerAssists)};
        std::memcpy(e + 4, &w[0], 4), std::memcpy(e + 8, &w[1], 4);
        std::memcpy(e + 36, &w[2], 4), std::memcpy(e + 40, &w[3], 4);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gGameSetup.setup.team[0].word0 = uint32_t(c.home);
        gGameSetup.setup.team[1].word0 = uint32_t(c.away);
        put(c.scorer, c.scorerTotals, c.playerId);
        put(7, c.assistTotals, c.playerId);
        put(9, c.assistTotals, c.playerId);
        PBP_AnalyseGameEvent(3, -1, -1, 0, 0, nullptr, nullptr, nullptr);
        int32_t ctx[14] = {c.scorer, 7, 9, 38, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0};
        for (int i = 0; i < c.earlierGoals; ++i) {
            int32_t alone[14] = {c.scorer, -1, -1, 38, 0, 0, 0, 0, 0, 0, 0, 60, 0, 0};
            raise(6, c.scorer, 38, 1, 0, alone);
        }
        const int mark = SPEECH_TokenWriteIndex();
        raise(6, c.scorer, 38, 1, 0, ctx);
        std::vector<std::vector<int32_t>> got;
        for (int r = mark; r != SPEECH_TokenWriteIndex(); r = (r + 1) % 25)
            if (token_id(r) == 206)
                got.push_back({SPEECH_GetTokenArg(r, 0), SPEECH_GetTokenArg(r, 1), SPEECH_GetTokenArg(r, 2)});
        std::vector<std::vector<int32_t>> want;
        for (const auto& e : c.expected) want.push_back({e[0], e[1], 0});
        EXPECT_EQ(got, want);
    }
    stats = saved;
}

// The summary after a goal recalls it as the scorers' own situation line,
// with the score and period as they stood at the goal; the next summary is
// the plain one again.
TEST_F(Analysis, TheSummaryAfterAGoalRecallsItAsASituationLine) {
    gGameSettings.colour = 1;
    gMatch.period = 2;
    gMatch.clockSeconds = 200;
    gTeams[1].goals = 1; // the away side's goal, alone in the match
    int32_t ctx[14] = {24, -1, -1, 18, 1, 0, 0, 0, 0, 0, 0, 60, 0, 0};
    raise(6, 24, 18, 1, 0, ctx);
    gMatch.period = 0; // the recall keeps the goal's own period
    int mark = SPEECH_TokenWriteIndex();
    raise(43, -1, -1);
    EXPECT_EQ(since(mark), (std::vector<int>{162}));
    EXPECT_EQ(args(162, 12), (std::vector<int32_t>{1, 1 | 4, 8, 0, 0, -1, -1, 8, 1, 0, 0, 0}));
    g_now += 1000;
    mark = SPEECH_TokenWriteIndex();
    raise(43, -1, -1);
    EXPECT_EQ(since(mark), (std::vector<int>{22}));
    EXPECT_EQ(args(22, 8)[6], 1); // the one-goal special line goes with the summary
}

TEST_F(Analysis, ColourOffKeepsThePlayLinesAndDropsTheColour) {
    struct {
        int id, a, b;
        int32_t v1;
        std::vector<int> colourOn, colourOff;
    } cases[] = {
        {29, 38, 4, 0, {4, 78}, {4}},         // a save
        {76, 4, 25, 6, {6, 79}, {6}},         // a hit
        {143, 4, -1, 0, {57}, {}},            // colour only
        {33, 4, -1, 0, {12}, {12}},
        {65, -1, -1, 1, {201}, {}},           // the end of a period
    };
    for (int colour : {1, 0}) {
        for (const auto& c : cases) {
            SetUp();
            gGameSettings.colour = colour;
            int mark = SPEECH_TokenWriteIndex();
            raise(c.id, c.a, c.b, c.v1);
            EXPECT_EQ(since(mark), colour ? c.colourOn : c.colourOff) << c.id << " colour " << colour;
            TearDown();
        }
    }
    SetUp();
    raise(35, -1, -1, 2, 1);
    EXPECT_EQ(args(17, 1), (std::vector<int32_t>{2}));
}

TEST_F(Analysis, TheStoryDispatchPicksItsGroupAndRemembersTheComeBack) {
    struct {
        int first, last, group;
    } table[] = {{0, 35, 0},    {36, 53, 1},    {54, 60, 2},    {61, 69, 3},   {70, 86, 4},    {87, 99, 5},
                 {100, 120, 6}, {121, 129, 7},  {130, 134, 8},  {135, 143, 9}, {144, 171, 10}, {172, 200, -1}};
    for (const auto& t : table) {
        EXPECT_EQ(PBP_StoryGroup(t.first), t.group) << t.first;
        EXPECT_EQ(PBP_StoryGroup(t.last), t.group) << t.last;
    }
    EXPECT_EQ(PBP_StoryGroup(-1), -1);
    // Story line 0 posts nothing but still sets the come-back memory.
    int mark = SPEECH_TokenWriteIndex();
    PBP_OnStoryLine(1, 4, 0, 0);
    EXPECT_EQ(SPEECH_TokenWriteIndex(), mark);
    EXPECT_EQ(PBP_Memory().m_group[0], 1);
    EXPECT_EQ(PBP_Memory().m_group[1], 1);
    // Lines by id.
    struct {
        int id;
        std::vector<int> tokens;
        int firstArg;
    } lines[] = {{2, {162}, 1},    {1, {162}, 2},     {102, {33}, 1},   {125, {207}, 8},
                 {135, {203}, 1},  {144, {199}, 1},   {54, {78}, 0x80000}, {61, {78}, 2560}};
    for (const auto& l : lines) {
        mark = SPEECH_TokenWriteIndex();
        PBP_OnStoryLine(1, 4, l.id, 0);
        EXPECT_EQ(since(mark), l.tokens) << l.id;
        EXPECT_EQ(SPEECH_GetTokenArg((SPEECH_TokenWriteIndex() + 24) % 25, 0), l.firstArg) << l.id;
    }
    // Shootout line 61 needs colour; hot goalie line 54 does not.
    gGameSettings.colour = 0;
    mark = SPEECH_TokenWriteIndex();
    PBP_OnStoryLine(1, 4, 61, 0);
    EXPECT_EQ(SPEECH_TokenWriteIndex(), mark);
    PBP_OnStoryLine(1, 4, 54, 0);
    EXPECT_EQ(since(mark), (std::vector<int>{78}));
}

TEST_F(Analysis, SituationFlagsCarryTheOneGoalBitInBothViews) {
    gTeams[0].goals = 1;
    EXPECT_EQ(PBP_SituationScoreFlags(0, 0), 1 | 4);
    EXPECT_EQ(PBP_SituationScoreFlags(1, 0), 1 | 0x100);
    gTeams[1].goals = 7;
    EXPECT_EQ(PBP_SituationScoreFlags(0, 0), 0x1000);
    EXPECT_EQ(PBP_SituationScoreFlags(1, 0), 0x20000);
    EXPECT_EQ(PBP_SituationScoreFlags(1, 1), 0x80);
    gMatch.period = 2, gMatch.clockSeconds = 200;
    EXPECT_EQ(PBP_PeriodClass(), 8);
}

TEST_F(Analysis, InjuryStoriesTellTheHurtPlayerAndRecallTheIncident) {
    // Away skater 4 (player 24) hurt in body part 2 (its bit is 2), badly
    // enough to leave; home leads 2-0.
    gInjury = InjuryRecord{};
    gInjury.part[24] = 2, gInjury.mustLeave[24] = 2;
    gTeams[0].goals = 2;
    raise(46, 24, 5, 2, 2); // the injury, kept as an incident
    const int32_t key = int32_t(g_now);
    struct {
        int id, key;
        std::vector<int> tokens;
        std::vector<int32_t> args;
    } cases[] = {
        {135, 0, {203}, {2}},
        {136, key, {202}, {PBP_PlayerSpeechId(24), 0, 0}},
        {138, 0, {}, {}},   // no incident to recall
        {137, 0, {163}, {2, 1}},
        {139, 0, {205}, {4, 2, 16, 1, PBP_RosterSpeechId(1, 4), 1}},
        {140, 0, {205}, {1, 2, 16, 1, PBP_RosterSpeechId(1, 4), 1}},
        {142, 0, {205}, {2, 2, 16, 1, PBP_RosterSpeechId(1, 4), 1}},
        {141, 0, {}, {}},
    };
    for (const auto& c : cases) {
        int mark = SPEECH_TokenWriteIndex();
        PBP_OnStoryLine(1, 4, c.id, c.key);
        EXPECT_EQ(since(mark), c.tokens) << c.id;
        if (!c.tokens.empty()) {
            EXPECT_EQ(args(uint32_t(c.tokens[0]), int(c.args.size())), c.args) << c.id;
        }
    }
    // A minor injury is told as such; colour off keeps only the plain line.
    gInjury.mustLeave[24] = 1;
    gGameSettings.colour = 0;
    for (int id : {135, 136, 137, 139}) {
        int mark = SPEECH_TokenWriteIndex();
        PBP_OnStoryLine(1, 4, id, key);
        EXPECT_EQ(since(mark), id == 135 ? std::vector<int>{203} : std::vector<int>{}) << id;
    }
    EXPECT_EQ(args(203, 1), (std::vector<int32_t>{1}));
    gInjury = InjuryRecord{};
}

TEST_F(Analysis, TheHotGoalieLineNeedsHisSaves) {
    // Away goalie (player 38): eight saves and a goal against are not
    // enough; nine of ten are. The home side leads, nobody plays.
    gGameSetup.setup.playoffRound = 0;
    gGameSetup.setup.team[0].byte1638 = gGameSetup.setup.team[1].byte1638 = 0;
    for (int i = 0; i < 8; ++i) raise(29, 38, 4);
    int32_t ctx[14] = {4, -1, -1, 38, 0x0000, 0, 0, 0, 0, 0, 0, 60, 0, 0};
    raise(6, 4, 38, 1, 0, ctx);
    gTeams[0].goals = 1;
    int mark = SPEECH_TokenWriteIndex();
    PBP_OnStoryLine(1, 18, 59, 0);
    EXPECT_EQ(since(mark), (std::vector<int>{})) << "eight saves of nine shots";
    raise(29, 38, 4);
    mark = SPEECH_TokenWriteIndex();
    PBP_OnStoryLine(1, 18, 59, 0);
    EXPECT_EQ(since(mark), (std::vector<int>{200}));
    std::vector<int32_t> t = args(200, 14);
    EXPECT_EQ(t[0], 0);                         // no series
    EXPECT_EQ(t[5], 1);                         // the leader's game type (not a series)
    EXPECT_EQ(t[7], 2);                         // his side trails by one
    EXPECT_EQ(t[8], -1);                        // no single user side
    EXPECT_EQ(t[9], PBP_TeamSpeechId(0));       // the leader
    EXPECT_EQ(t[11], PBP_PlayerSpeechId(38));
    EXPECT_EQ(t[13], PBP_GetPlayZone());
}

TEST_F(Analysis, ThePenaltiesOfAStoppageAreToldByTheirPlayers) {
    struct Call {
        int side, slot, type, flags;
    };
    struct {
        std::vector<Call> calls;
        int token;
    } cases[] = {
        {{{0, 3, 20, PEN_MINOR}}, 8},
        {{{0, 3, 20, PEN_MINOR}, {0, 3, 25, PEN_MINOR}}, 213},
        {{{0, 3, 20, PEN_MINOR}, {1, 6, 20, PEN_MINOR}}, 211},
        {{{0, 3, 20, PEN_MINOR}, {1, 6, 31, PEN_MAJOR}, {1, 7, 22, PEN_MINOR}}, 212},
    };
    for (const auto& c : cases) {
        gPenalty = PenaltyRecord{};
        for (const Call& call : c.calls) {
            gPenalty.applied[gPenalty.appliedCount++] = {uint8_t(call.side), uint8_t(call.slot), uint8_t(call.type),
                                                         uint8_t(call.flags), 255};
            ++gPenalty.called[call.side];
        }
        int mark = SPEECH_TokenWriteIndex();
        raise(51, -1, -1, gPenalty.appliedCount);
        EXPECT_EQ(since(mark), (std::vector<int>{c.token, 160})) << c.token;
    }
    // One minor: its player, team and phrase; one side short-handed.
    gPenalty = PenaltyRecord{};
    gPenalty.applied[gPenalty.appliedCount++] = {0, 3, 20, PEN_MINOR, 255};
    gPenalty.called[0] = 1;
    raise(51, -1, -1, 1);
    EXPECT_EQ(args(8, 5), (std::vector<int32_t>{PBP_GetPlayZone(), PBP_PlayerSpeechId(3), PBP_TeamSpeechId(0),
                                                PBP_PenaltyPhraseFlags(20), PEN_MINOR}));
    EXPECT_EQ(args(160, 1), (std::vector<int32_t>{1}));
    gPenalty = PenaltyRecord{};
}

TEST_F(Analysis, APenaltyAfterAnIncidentIsKeptWithIt) {
    raise(46, 24, 5, 2, 2);
    const int32_t key = int32_t(g_now);
    g_now += 30;
    raise(49, 5, -1, 20, PEN_MINOR);
    ASSERT_NE(PBP_Memory().FindFight(key), nullptr);
    EXPECT_EQ(PBP_Memory().FindFight(key)[0], PBP_PenaltyRecallFlags(20));
    EXPECT_NE(PBP_Memory().FindPenalty(int32_t(g_now)), nullptr);
}

} // namespace
