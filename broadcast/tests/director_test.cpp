// The match director: the score clock after 900 live ticks, the player inset
// and overlay slot 1, the start of play, the 43-byte score summary
// (penalty rows, the other game), and the display modes around set plays.
#include "arena/camera/camcore.h"
#include "arena/camera/camman.h"
#include "arena/camera/camman.h"
#include "arena/dman/dman.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "broadcast/director/director.h"
#include "broadcast/tests/overlay_fixture.h"
#include "match/bench/bench.h"
#include "match/flow/flow.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

uint32_t g_dirNow = 1000;

class Director : public OverlayDisplay {
  protected:
    void SetUp() override {
        OverlayDisplay::SetUp();
        if (HasFatalFailure()) return;
        plat::clock_use_manual(1000);
        CAMMAN_ResetEffects();
        camera_ = 5, autoZoom_ = 1, flip_ = 0;
        CAMMAN_BindSettings(&camera_, &autoZoom_, 0, &flip_);
        CAMMAN_Init(nullptr);
        DMAN_Init(4, 0, 0);
        g_dirNow = 1000;
        OVMAN_SetTickSource([] { return g_dirNow; });
        gGameSettings.clock = 0;
        gGameSettings.gameMode = 2;
        gMatch = MatchBlock{};
        gMatch.clockSeconds = 600;
        gMatch.clockTicks = 5;
        gPenalty = PenaltyRecord{};
        gTeams[0] = MatchTeam{}, gTeams[1] = MatchTeam{};
        OVMAN::Init();
        DIR_Init();
    }
    void TearDown() override {
        DIR_Shutdown();
        OVMAN::Shutdown();
        OVMAN_SetTickSource(nullptr);
        TXT_LoadBank(0, 6);
        DMAN_Shutdown();
        CAMMAN_Shutdown();
        CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
        plat::clock_use_real();
        gMatch = MatchBlock{};
        gPenalty = PenaltyRecord{};
        OverlayDisplay::TearDown();
    }
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            ++g_dirNow;
            DIR_Update();
        }
    }
    int32_t camera_ = 5, autoZoom_ = 1, flip_ = 0;
};

TEST_F(Director, NineHundredLiveTicksBringTheScoreClock) {
    DIR_StartPlay();
    EXPECT_TRUE(DIR_PlayStarted());
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    EXPECT_EQ(OVMAN::Queued(), 1); // event 2
    tick(400);
    // Stopped play does not count.
    gMatch.stopped = 1;
    tick(300);
    EXPECT_EQ(DIR_ScoreClockTimer(), 500);
    gMatch.stopped = 0;
    tick(499);
    EXPECT_EQ(OVMAN::Queued(), 0);
    tick(1);
    EXPECT_EQ(OVMAN::Queued(), 1) << "event 0 on the 900th live tick";
    EXPECT_EQ(DIR_ScoreClockTimer(), 900);
    tick(1);
    EXPECT_EQ(OVMAN::SlotKind(0), 0);
    // With the "Clock" setting on the timer stands; before play starts too.
    gGameSettings.clock = 1;
    tick(2000);
    EXPECT_EQ(DIR_ScoreClockTimer(), 899);
    gGameSettings.clock = 0;
    DIR_ClearPlayFlag();
    tick(1000);
    EXPECT_EQ(DIR_ScoreClockTimer(), 899);
}

TEST_F(Director, TheBriefInsetEndsOnTheTickItsCountdownPassesZero) {
    ASSERT_TRUE(OVMAN::ShowPanel(1, 1, 0, 0));
    DIR_ShowPlayerInsetBrief(25);
    EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_INSET);
    EXPECT_EQ(CAMMAN_GetSlot(1).playerA, 25);
    EXPECT_EQ(CAMMAN_GetInsetTag(), 1);
    EXPECT_EQ(RMIsInsetShown(), 1);
    int x, y, w, h;
    DIR_InsetRect(640, 480, &x, &y, &w, &h);
    EXPECT_EQ(RMGetViewSlot(1).rect.x, x);
    EXPECT_EQ(x + w, 630); // the top right corner
    EXPECT_EQ(y, 10);
    tick(1);
    // Overlay slot 1 gives way while the inset shows.
    OVMAN::HidePanel(1);
    EXPECT_FALSE(OVMAN::ShowPanel(1, 1, 0, 0));
    tick(89);
    EXPECT_EQ(DIR_InsetCountdown(), 0);
    EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_INSET);
    tick(1);
    EXPECT_EQ(DIR_InsetCountdown(), -1);
    EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_OFF);
    EXPECT_EQ(RMIsInsetShown(), 0);
    tick(1);
    EXPECT_TRUE(OVMAN::ShowPanel(1, 1, 0, 0));
    // A two-shot or the start of play stops the inset with its view.
    DIR_ShowPlayerInset(3, 500);
    DIR_ShowTwoShot(3, 24);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_TWOSHOT);
    EXPECT_EQ(RMIsInsetShown(), 0);
    DIR_ShowPlayerInset(3, 500);
    DIR_StartPlay();
    EXPECT_EQ(RMIsInsetShown(), 0);
    EXPECT_EQ(DIR_InsetCountdown(), -1);
    EXPECT_EQ(DIR_GetHighlightedPlayer(0), -1);
    // A two-shot from the game camera: the two players the sound layer follows.
    DIR_ShowTwoShot(3, 24);
    EXPECT_EQ(DIR_GetHighlightedPlayer(0), 3);
    EXPECT_EQ(DIR_GetHighlightedPlayer(1), 24);
    EXPECT_EQ(DIR_GetHighlightedPlayer(2), -1);
    EXPECT_EQ(DIR_GetHighlightedPlayer(-1), -1);
}

TEST_F(Director, TheDemonstrationMatchHasItsBanner) {
    EXPECT_EQ(DIR_DemoBanner(), -1);
    DIR_Shutdown();
    gGameSettings.gameMode = 1;
    DIR_Init();
    const int banner = DIR_DemoBanner();
    ASSERT_GE(banner, 0);
    EXPECT_TRUE(GROVER_IsOpen(banner));
    GROVER_Render(); // it blinks: drawn or not, the frame goes through
    DIR_Shutdown();
    EXPECT_EQ(DIR_DemoBanner(), -1);
    EXPECT_FALSE(GROVER_IsOpen(banner));
    gGameSettings.gameMode = 2;
    DIR_Init();
}

void dir_box(int side, int slot, int entry, int seconds) {
    BoxEntry& e = gPenalty.box[side][slot][entry];
    e.inUse = 1, e.counts = 1, e.seconds = seconds;
}

TEST_F(Director, TheScoreSummary) {
    gTeams[0].goals = 3, gTeams[1].goals = 1;
    gTeams[0].shotsOnGoal = 21, gTeams[1].shotsOnGoal = 9;
    gMatch.clockSeconds = 125;
    gMatch.period = 1;
    // Home: one skater with 120 + 300 s, one with 45 s, one out for the
    // game; away: nobody in the box.
    dir_box(0, 4, 0, 120);
    dir_box(0, 4, 1, 300);
    dir_box(0, 9, 0, 45);
    dir_box(0, 2, 0, 99999);
    gPenalty.outForGame[2] = 1;
    dir_box(0, 7, 0, 45); // the same time: the lower number first
    DIR_RefreshScoreSummary();
    const uint8_t* s = DIR_GetScoreSummary();
    EXPECT_EQ(s[0], 3);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[2], 21);
    EXPECT_EQ(s[3], 9);
    EXPECT_EQ(s[4], 2);
    EXPECT_EQ(s[5], 5);
    EXPECT_EQ(s[7], 1);
    // Jerseys are slot + 2 (overlay_players).
    const int numbers[5] = {9, 11, 6, 0, 0}, minutes[5] = {0, 0, 7, 0, 0}, seconds[5] = {45, 45, 0, 0, 0};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(s[8 + r], numbers[r]) << r;
        EXPECT_EQ(s[18 + r], minutes[r]) << r;
        EXPECT_EQ(s[28 + r], seconds[r]) << r;
        EXPECT_EQ(s[13 + r], 0) << r;
        EXPECT_EQ(s[23 + r], 0) << r;
        EXPECT_EQ(s[33 + r], 0) << r;
    }
    for (int i = 38; i < 43; ++i) EXPECT_EQ(s[i], 0) << "no other game, byte " << i;
}

TEST_F(Director, TheOtherGameIsDrawnAmongTheGamesWhilePlayIsStopped) {
    GleanedStats* st = GLEAN_Stats(&gGameSetup);
    // Records 0-9 empty; 10 and 11 hold games.
    const uint8_t a[14] = {4, 9, 1, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0};
    const uint8_t b[14] = {12, 17, 0, 0, 1, 3, 2, 2, 2, 2, 0, 0, 0, 0};
    std::memcpy(st->ticker[10], a, 14);
    std::memcpy(st->ticker[11], b, 14);
    gMatch.stopped = 1;
    std::set<int> firsts;
    for (int second = 0; second < 40; ++second) {
        gMatch.clockSeconds = int16_t(600 - second);
        DIR_RefreshScoreSummary();
        const uint8_t* s = DIR_GetScoreSummary();
        ASSERT_NE(s[38], 0) << "an empty record was drawn";
        firsts.insert(s[40]);
    }
    EXPECT_EQ(firsts, (std::set<int>{4, 12}));
    // Live play keeps the game; period 2 reads the third period's goals,
    // overtime the fourth's.
    gMatch.stopped = 0;
    gMatch.period = 2;
    DIR_RefreshScoreSummary();
    const uint8_t* s = DIR_GetScoreSummary();
    const uint8_t* r = s[40] == 4 ? a : b;
    EXPECT_EQ(s[38], 3);
    EXPECT_EQ(s[39], r[1]);
    EXPECT_EQ(s[41], r[8]);
    EXPECT_EQ(s[42], r[4]);
    gMatch.period = 3;
    DIR_RefreshScoreSummary();
    EXPECT_EQ(s[38], 4);
    EXPECT_EQ(s[41], r[9]);
    EXPECT_EQ(s[42], r[5]);
    gGameSetup.setup.gameMode = 4;
    DIR_RefreshScoreSummary();
    EXPECT_EQ(s[38], 0);
    EXPECT_EQ(s[40], 0);
    gGameSetup.setup.gameMode = 0;
    std::memset(gGameSetup.gleaned, 0, sizeof gGameSetup.gleaned);
}

// The box's clock: three seconds before a skater's time is served, the
// inset shows him.
TEST_F(Director, ThePenaltyBoxShowsTheSkaterAboutToLeave) {
    PLAYER_InitAll();
    dir_box(1, 6, 0, 5);
    gPenalty.box[1][6][0].minor = 1;
    gMatch.clockTicks = 0;
    gFlow.phase = 4;
    PENALTY_UpdateBox();
    EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_OFF) << "4 seconds left";
    PENALTY_UpdateBox();
    EXPECT_EQ(gPenalty.box[1][6][0].seconds, 3);
    EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_INSET);
    EXPECT_EQ(CAMMAN_GetSlot(1).playerA, 26);
    EXPECT_EQ(DIR_InsetCountdown(), DIR_BRIEFINSET);
    EXPECT_EQ(RMIsInsetShown(), 1);
    gFlow.phase = 0;
}

TEST_F(Director, TheInsetsDetailFollowsTheArenasLevel) {
    struct Case {
        bool onPlay;
        int level;
        float factor;
    } cases[] = {{true, 255, 1.0f}, {true, 0, 0.25f}, {false, 170, 0.75f}, {false, 34, 0.35f}};
    const DetailLevels saved = gDetailLevels;
    for (const Case& k : cases) {
        gDetailLevels.onplayArena = k.onPlay ? k.level : 99;
        gDetailLevels.offplayArena = k.onPlay ? 99 : k.level;
        if (k.onPlay)
            CDETAIL_PresetGameCamera(0);
        else
            CDETAIL_PresetOffPlay(0);
        DIR_ShowPlayerInset(7, 30);
        EXPECT_NEAR(CAMMAN_GetViewDetail(1), k.factor, 1e-5f) << k.level;
    }
    EXPECT_EQ(CAMMAN_GetViewDetail(0), 1.0f);
    gDetailLevels = saved;
}

TEST_F(Director, TheGameCamerasLookTowardTheEndTheCarrierAttacks) {
    InitAIObjects();
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    DIR_StartPlay();
    ASSERT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    struct Case {
        int holder, attackDir, lead;
    } cases[] = {{-1, 0, 0}, {3, 1, 1}, {3, 0, -1}, {24, 1, 1}, {-1, 1, 0}, {38, 0, -1}};
    for (const Case& k : cases) {
        if (k.holder >= 0) gActors[k.holder].attackDir = uint8_t(k.attackDir);
        ACTOR_SetHolderIndex(gPuck, k.holder);
        tick();
        EXPECT_EQ(CAMMAN_GetGameCameraLead(), k.lead) << k.holder;
        EXPECT_EQ(gCMCameras[0].leadGoal, float(k.lead) * CM_LEADDISTANCE) << k.holder;
    }
    // Only the game camera looks ahead; a row entering it takes the lead.
    DIR_ShowTwoShot(3, 24);
    EXPECT_EQ(gCMCameras[0].leadGoal, 0.0f);
    DIR_StartPlay();
    EXPECT_EQ(gCMCameras[0].leadGoal, -CM_LEADDISTANCE);
    ACTOR_SetHolderIndex(gPuck, -1);
    tick();
    FreeAIObjects();
}

// The set play's cast: actors 5 and 25.
bool dir_cast_of_two(int actor) {
    return actor == 5 || actor == 25;
}

void dir_place(int actor, float x, float y) {
    ACTOR_SetPosition(&gActors[actor], x, y);
}

TEST_F(Director, DisplayModesAroundASetPlay) {
    InitAIObjects();
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    for (int i = 0; i < 44; ++i) CHARSET_SetDisplayMode(i, 2);
    gReplay.mode = 1;
    gFlow.phase = 9; // between plays
    DIR_SetCastTest(dir_cast_of_two);
    for (int i = 0; i < 40; ++i) dir_place(i, 1500, 3000); // far away
    // The camera at the origin; the cast 1000 away.
    gCMCameras[0].smoothedEye = CVector3(0, 500, 0);
    dir_place(5, 0, 1000);
    dir_place(25, 600, 800);
    dir_place(7, 300, 1200);  // a skater beside the cast, nearer than 480 of actor 5
    dir_place(8, 100, -200);  // a skater near the camera: between it and the cast
    dir_place(38, 100, 1000); // a goalie beside the cast stays
    CHARSET_SetDisplayMode(9, 0);
    DIR_SaveDisplayModes();
    EXPECT_EQ(DIR_SavedDisplayMode(9), 0);
    EXPECT_EQ(DIR_SavedDisplayMode(7), 2);
    DIR_MarkHidden(12);
    // A camera change restores the saved modes and marks a fresh shot.
    CHARSET_SetDisplayMode(7, 1);
    DIR_OnCameraModeChange();
    EXPECT_EQ(CHARSET_GetDisplayMode(7), 2);
    EXPECT_EQ(CHARSET_GetDisplayMode(12), 2) << "marked hidden: not restored";
    DIR_HideBlockers();
    EXPECT_EQ(CHARSET_GetDisplayMode(8), DIR_MODE_OUT) << "nearer than the cast";
    EXPECT_EQ(CHARSET_GetDisplayMode(7), DIR_MODE_OUT) << "beside a cast member";
    EXPECT_EQ(CHARSET_GetDisplayMode(38), 2) << "goalies stay";
    EXPECT_EQ(CHARSET_GetDisplayMode(5), 2) << "the cast stays";
    EXPECT_EQ(CHARSET_GetDisplayMode(30), 2) << "far away";
    // The next frame is no fresh shot: a skater now beside the cast stays.
    CHARSET_SetDisplayMode(7, 2);
    DIR_HideBlockers();
    EXPECT_EQ(CHARSET_GetDisplayMode(7), 2);
    // In live play the director leaves the modes alone.
    gFlow.phase = 4;
    CHARSET_SetDisplayMode(8, 2);
    DIR_HideBlockers();
    DIR_OnCameraModeChange();
    EXPECT_EQ(CHARSET_GetDisplayMode(8), 2);
    DIR_SetCastTest(nullptr);
    for (int i = 0; i < 44; ++i) CHARSET_SetDisplayMode(i, 1);
    FreeAIObjects();
    gFlow.phase = 0;
}

// A skater the bench seats out of sight while a set play runs is not
// brought back by the modes saved before it.
TEST_F(Director, APlayerSeatedOutOfSightStaysOutAfterASetPlay) {
    InitAIObjects();
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    for (int i = 0; i < 44; ++i) CHARSET_SetDisplayMode(i, 2);
    gFlow.phase = 9; // between plays
    DIR_SaveDisplayModes();
    EXPECT_EQ(DIR_SavedDisplayMode(12), 2);
    BENCH_SeatAt(&gActors[12], 0, 12, true); // a hidden place
    EXPECT_EQ(CHARSET_GetDisplayMode(12), DIR_MODE_OUT);
    EXPECT_EQ(DIR_SavedDisplayMode(12), DIR_MODE_OUT);
    DIR_OnCameraModeChange();
    EXPECT_EQ(CHARSET_GetDisplayMode(12), DIR_MODE_OUT);
    EXPECT_EQ(CHARSET_GetDisplayMode(11), 2);
    for (int i = 0; i < 44; ++i) CHARSET_SetDisplayMode(i, 1);
    FreeAIObjects();
    gFlow.phase = 0;
}

} // namespace
