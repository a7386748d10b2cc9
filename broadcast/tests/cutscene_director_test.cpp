// The cut-scene director over the game's set-play bank: which scene a
// stoppage gets from the story queue and the draw, what its listeners hear,
// and the stages a story scene goes through (overlay event 3 and the
// story's highlight replay at stage 1, stage 2 once the replay is over, the
// story used up at the end).
#include "arena/replay/replay.h"
#include "sys/tests/test_pool.h"
#include "arena/shots/shots.h"
#include "broadcast/cutscene/cast.h"
#include "broadcast/cutscene/decide.h"
#include "broadcast/cutscene/director.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/story/builder.h"
#include "engine/seq/setplay.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/scdata.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

int g_drawValue = 0;
int scripted_draw() {
    return g_drawValue;
}

struct Heard {
    int side, slot, line;
    int32_t time;
};
std::vector<Heard> g_heard;
void hear(int side, int slot, int line, int32_t time) {
    g_heard.push_back({side, slot, line, time});
}

std::vector<std::pair<int, int32_t>> g_raised;
void raised(int id, int32_t a) {
    g_raised.push_back({id, a});
}

StoryFacts g_storyFacts;
void director_story_facts(StoryFacts* f) {
    *f = g_storyFacts;
}
void director_cine_facts(int, int, CineFacts* f) {
    *f = CineFacts{};
}
void director_cast_facts(CastFacts* f) {
    *f = CastFacts{};
}
bool replay_on() {
    return true;
}

CReplay g_dirOwner;
std::vector<std::unique_ptr<CReplayPin>> g_dirPins;
CReplayPin* director_pin(int32_t, int32_t, void (*release)(int), int id, int) {
    g_dirPins.push_back(std::make_unique<CReplayPin>(&g_dirOwner));
    g_dirPins.back()->release = release;
    g_dirPins.back()->pinFlags = 1u | uint32_t(id) << 1;
    return g_dirPins.back().get();
}

class CutsceneDirector : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        mkdata::Bytes bytes;
        ASSERT_TRUE(mkdata::write_sbk(mkdata::game_sbk(), &bytes, &why)) << why;
        image = bytes;
        ASSERT_EQ(SPLoadImage(image.data(), image.size(), &why), 1) << why;
        g_storyFacts = StoryFacts{};
        g_heard.clear();
        g_raised.clear();
        builder.SetFactsSource(director_story_facts);
        builder.SetPinSource(director_pin);
        CUTSCENE_SetRandom(scripted_draw);
        CUTSCENE_SetReplayTest(replay_on);
        CUTSCENE_SetEventSink(raised);
        CINE_SetFactsSource(director_cine_facts);
        CINE_SetCastSource(director_cast_facts);
        director = std::make_unique<CCutsceneDirector>(&builder);
        director->AddListener(hear);
        gReplay.mode = 1; // live play: the overlay manager takes events
        // An empty overlay queue, and no banner of another test waiting for
        // the scenes' banner cue. The overlay manager reads its text banks
        // through the file system, which a test run alone has not started.
        if (!FILESYS_isinitialized()) {
            TEST_MemPool();
            FILESYS_init(0, 0, 0);
        }
        OVMAN::Init();
        STORY_SetOverlayPoster(nullptr);
        STORY_PostPendingOverlay();
        gGameSetup.setup.rules = 0x10000; // cut-scenes on
    }
    void TearDown() override {
        OVMAN::Shutdown();
        SPShutdown();
        CUTSCENE_SetRandom(nullptr);
        CUTSCENE_SetReplayTest(nullptr);
        CUTSCENE_SetEventSink(nullptr);
        CINE_SetFactsSource(nullptr);
        CINE_SetCastSource(nullptr);
        gShotSequencer.current = nullptr;
        gGameSetup.setup.rules = 0;
        gReplay.mode = 0;
    }
    const CStorySequence* seq(int priority, int scene, char letter, int line) {
        auto q = std::make_unique<CStorySequence>();
        q->computerPriority = int16_t(priority);
        q->scene = int16_t(scene);
        q->variant = 0;
        q->letter = letter;
        q->line = int16_t(line);
        seqs.push_back(std::move(q));
        return seqs.back().get();
    }
    // Ticks of the set plays and the director until Update says the scene
    // is over or the state leaves `state`; the ticks taken.
    int RunWhile(int state, int limit = 600) {
        int t = 0;
        for (; t < limit && director->State() == state; ++t) {
            SPTick();
            if (!director->Update()) break;
        }
        return t;
    }
    mkdata::Bytes image;
    CStoryBuilder builder;
    std::unique_ptr<CCutsceneDirector> director;
    std::vector<std::unique_ptr<CStorySequence>> seqs;
    CStoryDiagram d1, d2, d3;
};

TEST_F(CutsceneDirector, AnEmptyQueueGivesTheFallbackOnlyWithAChance) {
    struct Case {
        int chance, draw;
        bool starts;
    };
    // A chance of 0 never falls back, whatever the draw.
    for (Case c : {Case{75, 80, true}, Case{75, 10, true}, Case{0, 0, false}, Case{0, 99, false}}) {
        SPStop();
        g_drawValue = c.draw;
        CCutsceneDirector d(&builder);
        d.StartStoryScene(c.chance);
        EXPECT_EQ(!SPIsNoneSelected(), c.starts) << c.chance << " " << c.draw;
        EXPECT_EQ(d.State(), c.starts ? 0 : -1);
        if (c.starts) {
            EXPECT_EQ(d.SetPlay(), 24);
            EXPECT_EQ(d.Variant(), 0);
            EXPECT_FALSE(d.StoryFlag());
        }
    }
    EXPECT_TRUE(g_heard.empty());
}

TEST_F(CutsceneDirector, TheWalkSkipsWhatItMayNotTell) {
    // [kept 9, hurt player's scene 12, not kept 5 'X']: a draw of 80 fails
    // a chance of 75, so the kept one is skipped; the hurt player's
    // non-injury scene too.
    g_storyFacts.player[1][3].status = 4;
    builder.QueueAction(seq(9, 40, 'X', 11), 0, 2, true, &d1);
    builder.QueueAction(seq(7, 12, 'X', 12), 1, 3, false, &d2);
    builder.QueueAction(seq(5, 61, 'X', 13), 0, 6, false, &d3);
    g_drawValue = 80;
    director->StartStoryScene(75);
    EXPECT_EQ(builder.CurrentIndex(), 2);
    EXPECT_TRUE(director->StoryFlag());
    EXPECT_EQ(director->SetPlay(), 61);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].line, 13);
    EXPECT_EQ(g_heard[0].side, 0);
    EXPECT_EQ(g_heard[0].slot, 6);
    EXPECT_EQ(g_heard[0].time, 0); // 'X': no pin, no highlight

    // The same queue on a draw of 75 tells the kept one.
    CStoryBuilder again;
    again.SetFactsSource(director_story_facts);
    again.QueueAction(seq(9, 40, 'X', 11), 0, 2, true, &d1);
    CCutsceneDirector d(&again);
    g_drawValue = 75;
    d.StartStoryScene(75);
    EXPECT_EQ(d.SetPlay(), 40);
    EXPECT_EQ(again.CurrentIndex(), 0);

    // An injury scene shows the hurt player.
    CStoryBuilder hurt;
    hurt.SetFactsSource(director_story_facts);
    hurt.QueueAction(seq(9, 6, 'X', 14), 1, 3, false, &d1);
    CCutsceneDirector h(&hurt);
    h.StartStoryScene(0);
    EXPECT_EQ(h.SetPlay(), 6);
}

TEST_F(CutsceneDirector, AStoryScenePlaysItsStagesWithTheHighlightReplay) {
    gGameSetup.setup.rules |= 8192; // replays on
    builder.GetHighlights().NoteEvent(5, 3, -1, 38);
    builder.QueueAction(seq(9, 40, 'G', 21), 0, 3, false, &d1);
    CReplayPin* pin = builder.QueueEntry(0).pin;
    ASSERT_NE(pin, nullptr);
    CHighlightShot* shot = builder.GetHighlights().Find(pin->UserId());
    ASSERT_NE(shot, nullptr);
    director->StartStoryScene(0);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].time, shot->StartTime());
    EXPECT_EQ(director->Pin(), pin);
    ASSERT_EQ(director->State(), 0);

    const int queued = OVMAN::Queued();
    ASSERT_LT(queued, 10);
    RunWhile(0);
    ASSERT_EQ(director->State(), 1);
    EXPECT_EQ(OVMAN::Queued(), queued + 1); // overlay event 3
    EXPECT_EQ(gShotSequencer.current, shot);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0].first, 133);
    EXPECT_EQ(g_raised[0].second, shot->StartTime());

    // Stage 2 waits for the replay.
    for (int t = 0; t < 100; ++t) {
        SPTick();
        director->Update();
    }
    EXPECT_EQ(director->State(), 1);
    gShotSequencer.current = nullptr; // the replay is over
    RunWhile(1);
    EXPECT_EQ(director->State(), 2);
    RunWhile(2);
    EXPECT_EQ(director->State(), -1);
    // The story is used up, its pin released; the index stays at the head.
    EXPECT_EQ(builder.QueueEntry(0).sequence, nullptr);
    EXPECT_FALSE(pin->Active());
    EXPECT_FALSE(director->Update());
    EXPECT_EQ(builder.CurrentIndex(), 0);
}

TEST_F(CutsceneDirector, WithoutTheReplayOptionNoHighlightRuns) {
    builder.GetHighlights().NoteEvent(1, 3, 38, -1);
    builder.QueueAction(seq(9, 40, 'S', 21), 0, 3, false, &d1);
    director->StartStoryScene(0);
    RunWhile(0);
    EXPECT_EQ(director->State(), 1);
    EXPECT_EQ(gShotSequencer.current, nullptr);
    EXPECT_TRUE(g_raised.empty());
}

TEST_F(CutsceneDirector, WithCutScenesOffStoriesAreToldWithoutScenes) {
    gGameSetup.setup.rules = 0;
    builder.QueueAction(seq(9, 40, 'X', 31), 0, 2, false, &d1);
    director->StartStoryScene(75);
    ASSERT_EQ(g_heard.size(), 1u);
    EXPECT_EQ(g_heard[0].line, 31);
    EXPECT_TRUE(SPIsNoneSelected());
    EXPECT_EQ(director->State(), -1);
    EXPECT_EQ(builder.QueueEntry(0).sequence, nullptr); // used up
    director->StartStoryScene(75); // no fallback either
    director->StartLeadInScene();
    director->StartFallbackScene();
    EXPECT_TRUE(SPIsNoneSelected());
}

// A period break with scenes off tells one story after another while the
// builder has one; an action queued ahead of the told ones in between is
// told too, and so is everything behind it.
TEST_F(CutsceneDirector, StoriesToldOneAfterAnotherGoOnPastANewHead) {
    gGameSetup.setup.rules = 0;
    builder.QueueAction(seq(9, 40, 'X', 31), 0, 2, false, &d1);
    builder.QueueAction(seq(7, 40, 'X', 32), 0, 3, false, &d2);
    builder.QueueAction(seq(5, 40, 'X', 33), 1, 4, false, &d3);
    for (int i = 0; i < 2 && director->HasStory(); ++i) director->StartStoryScene(0);
    CStoryDiagram d4;
    builder.QueueAction(seq(8, 40, 'X', 34), 1, 5, false, &d4); // to the head
    for (int i = 0; i < 10 && director->HasStory(); ++i) director->StartStoryScene(0);
    std::vector<int> lines;
    for (const auto& h : g_heard) lines.push_back(h.line);
    EXPECT_EQ(lines, (std::vector<int>{31, 32, 34, 33}));
    EXPECT_FALSE(director->HasStory());
    EXPECT_EQ(builder.QueueEntry(0).sequence, nullptr);
}

TEST_F(CutsceneDirector, FixedScenesAndListeners) {
    director->StartFallbackScene();
    EXPECT_EQ(director->SetPlay(), 84);
    EXPECT_EQ(director->State(), 0);
    EXPECT_EQ(director->Side(), 0);
    director->StartPeriodEndScene();
    EXPECT_EQ(director->SetPlay(), 73);
    director->Stop();
    EXPECT_FALSE(director->Update());
    EXPECT_EQ(director->State(), -1);
    director->RestartScene();
    EXPECT_EQ(director->SetPlay(), 73);
    EXPECT_EQ(director->State(), 0);

    // A full listener list keeps the first three.
    EXPECT_EQ(director->AddListener(hear), 1);
    EXPECT_EQ(director->AddListener(hear), 2);
    EXPECT_EQ(director->AddListener(hear), 3);
}

} // namespace
