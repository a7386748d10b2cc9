// The stories the data builder writes, as a match tells them to the
// commentary: the archive read by the real loader, the match's director with
// its listeners, cut-scenes off (so the stories are told only between
// periods), and the tokens the story lines post read back from the token
// list.
#include "broadcast/analysis/analysis.h"
#include "broadcast/analysis/dispatch.h"
#include "broadcast/cutscene/director.h"
#include "broadcast/services.h"
#include "broadcast/story/story.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/speech/memory.h"
#include "sound/speech/pbp.h"
#include "sound/speech/tokens.h"
#include "tools/mkdata/lib/stories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace story_commentary_test {

uint32_t g_now = 1000;

struct Heard {
    int side, slot, line;
};
std::vector<Heard> g_heard;
void hear(int side, int slot, int line, int32_t) {
    g_heard.push_back({side, slot, line});
}

class StoryCommentary : public ::testing::Test {
  protected:
    GameSettings savedSettings;
    mkdata::Bytes archive;
    void SetUp() override {
        savedSettings = gGameSettings;
        gGameSettings.colour = 1;
        gGameSettings.gameMode = 0;
        gGameSetup.setup.rules = 0; // cut-scenes off
        gGameSetup.setup.gameMode = 0;
        std::memset(&gMatch, 0, sizeof gMatch);
        std::memset(gMatch.actualSlots, -1, sizeof gMatch.actualSlots);
        for (int i = 0; i < PLAYER_COUNT; ++i) gPlayers[i].index = i;
        for (int side = 0; side < 2; ++side) {
            gTeams[side].goals = 0;
            gTeams[side].goalie = side * 20 + 18;
            gTeams[side].assistCandidate1 = gTeams[side].assistCandidate2 = -1;
        }
        g_now = 1000;
        ANAL_SetTickSource([] { return g_now; });
        SPEECH_SetTokenClock([] { return g_now; });
        SPEECH_CreateTokenList(25);
        PBP_AnalyseGameEvent(3, -1, -1, 0, 0, nullptr, nullptr, nullptr);
        archive = mkdata::make_archive(mkdata::ArchiveForm::BIGF, mkdata::story_scripts());
        ASSERT_FALSE(archive.empty());
        STORY_InitFrom(archive.data(), archive.size());
        CUTSCENE_Init();
        CUTSCENE_SetRandom([] { return 0; });
        ASSERT_LT(CUTSCENE_Director()->AddListener(hear), 3);
        g_heard.clear();
    }
    void TearDown() override {
        CUTSCENE_Shutdown();
        CUTSCENE_SetRandom(nullptr);
        STORY_Shutdown();
        SPEECH_FreeTokenList();
        SPEECH_SetTokenClock(nullptr);
        ANAL_SetTickSource(nullptr);
        PBP_SetMatchView({});
        gGameSettings = savedSettings;
        for (int side = 0; side < 2; ++side) gTeams[side].goals = 0;
    }
    // What the flow does between periods: every story queued is told.
    void tell_stories() {
        for (int n = 0; n < 20 && DIR_HasStoryLine(); ++n) DIR_StartStoryScene(0);
    }
    static uint32_t token_id(int r) {
        for (uint32_t id = 0; id < 256; ++id)
            if (SPEECH_FindTokenFrom(r, id, 0, 0, nullptr) == r) return id;
        return 0xFFFFFFFF;
    }
    // The situation lines (token 162) posted since mark: kind, d, e, f, g.
    std::vector<std::vector<int32_t>> situation_lines(int mark) {
        std::vector<std::vector<int32_t>> out;
        for (int r = mark; r != SPEECH_TokenWriteIndex(); r = (r + 1) % 25)
            if (token_id(r) == 162)
                out.push_back({SPEECH_GetTokenArg(r, 0), SPEECH_GetTokenArg(r, 3), SPEECH_GetTokenArg(r, 9),
                               SPEECH_GetTokenArg(r, 10), SPEECH_GetTokenArg(r, 11)});
        return out;
    }
    bool heard(int side, int slot, int line) const {
        return std::any_of(g_heard.begin(), g_heard.end(),
                           [&](const Heard& h) { return h.side == side && h.slot == slot && h.line == line; });
    }
};

TEST_F(StoryCommentary, APeriodsEndTellsTheStoriesWithTheirLinesAndTheCommentarySpeaksThem) {
    // The away side scores three on the home goalie in the first period.
    CStoryBuilder& b = *STORY_Builder();
    for (int g = 1; g <= 3; ++g) {
        gTeams[1].goals = g;
        b.PostEvent(1, 20 + g, 18);
        STORY_Update();
    }
    // Play resumed after the goals (their own stories gone unplayed), then
    // the period ends.
    CUTSCENE_Director()->EndScene();
    EXPECT_FALSE(DIR_HasStoryLine());
    const int mark = SPEECH_TokenWriteIndex();
    b.PostEvent(9, -1, -1);
    tell_stories();

    // The home side chasing the game (come-back 5), its goalie rattled
    // (struggling goalie 124), the away side in charge (domination 38).
    EXPECT_TRUE(heard(0, -1, 5));
    EXPECT_TRUE(heard(0, 18, 124));
    EXPECT_TRUE(heard(1, -1, 38));
    EXPECT_FALSE(DIR_HasStoryLine());
    // Each told as its situation line: own line d 1; other line e 4; own
    // line f 1.
    const auto lines = situation_lines(mark);
    for (const std::vector<int32_t>& want : {std::vector<int32_t>{1, 1, 0, 0, 0}, {2, 0, 4, 0, 0}, {1, 0, 0, 1, 0}})
        EXPECT_TRUE(std::find(lines.begin(), lines.end(), want) != lines.end())
            << "kind " << want[0] << " d " << want[1] << " e " << want[2] << " f " << want[3];
    // The commentary remembers who is coming back and who dominates.
    const CPBPMemory& mem = PBP_Memory();
    EXPECT_EQ(mem.m_group[0], 1);
    EXPECT_EQ(mem.m_group[1], 0);
    EXPECT_EQ(mem.m_group[2], 1);
    EXPECT_EQ(mem.m_group[3], 1);
}

TEST_F(StoryCommentary, EveryStoryKindOfTheScriptsCarriesLinesTheCommentaryKnows) {
    // Each of the commentary's eleven story groups is named by some
    // sequence of the scripts.
    bool groups[11] = {};
    for (const mkdata::ArchiveEntry& s : mkdata::story_scripts()) {
        std::string error;
        auto d = STORY_ReadDiagram(s.name.c_str(), reinterpret_cast<const char*>(s.data.data()), s.data.size(), &error);
        ASSERT_TRUE(d) << error;
        for (const auto& q : d->sequences)
            if (q->line >= 0) {
                ASSERT_GE(PBP_StoryGroup(q->line), 0) << q->name;
                groups[PBP_StoryGroup(q->line)] = true;
            }
    }
    for (int g = 0; g < 11; ++g) EXPECT_TRUE(groups[g]) << g;
}

} // namespace story_commentary_test
