// The analysis column and the story-line dispatch over scripted game events:
// the tokens they post (read back from the token list), the flags they keep.
#include "broadcast/analysis/analysis.h"
#include "broadcast/analysis/dispatch.h"
#include "broadcast/services.h"
#include "match/gevent/gevent.h"
#include "match/records/records.h"
#include "match/state/state.h"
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

} // namespace
