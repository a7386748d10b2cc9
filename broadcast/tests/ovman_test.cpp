// The overlay manager and its panels: the event queue, the five slots and
// their countdowns in timer ticks, the score clock's return, the three stars;
// the box widths, the clock, period and power-play texts.
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "match/state/state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ovman_test {

namespace {

// Posts events to the overlay manager, lets time pass and reads back each slot's kind, handle and
// countdown. The manager takes its time from g_now, so a test decides exactly how many ticks go
// by. PostEvent just queues, and nothing opens until update() moves g_now and runs OVMAN::Update;
// ShowPanel takes a slot without the queue. The text tests further down need the game texts but no
// display driver, and the width tests load the shapes for their small font without starting the
// manager.
uint32_t g_now = 1000;

class Overlays : public OverlayDisplay {
  protected:
    void SetUp() override {
        OverlayDisplay::SetUp();
        if (HasFatalFailure()) return;
        g_now = 1000;
        OVMAN_SetTickSource([] { return g_now; });
        gGameSettings.clock = 0;
        gGameSettings.momentum = 1;
        gMatch = MatchBlock{};
        gMatch.clockSeconds = 600;
        OVMAN::Init();
        captions_ = mkdata::overlay_caption_archive();
        UGIMAN_InitFromArchive(captions_.data(), captions_.size());
    }
    void TearDown() override {
        UGIMAN_Shutdown();
        OVMAN::Shutdown();
        OVMAN_SetTickSource(nullptr);
        TXT_LoadBank(0, 6); // the manager's shutdown freed the game texts
        OverlayDisplay::TearDown();
    }
    void update(uint32_t ticks) {
        g_now += ticks;
        OVMAN::Update();
    }
    mkdata::Bytes captions_;
};

TEST_F(Overlays, ElevenPostsKeepTenAndNoneOutsideLivePlay) {
    for (int k = 0; k < 11; ++k) OVMAN::PostEvent(14, 0, 0);
    EXPECT_EQ(OVMAN::Queued(), 10);
    update(1);
    EXPECT_EQ(OVMAN::Queued(), 0);
    gReplay.mode = 4; // a replay plays
    // The event is refused when it is posted, so the count is still 0 without an update.
    OVMAN::PostEvent(0, 0, 0);
    EXPECT_EQ(OVMAN::Queued(), 0);
}

TEST_F(Overlays, SlotFourClosesTheOthers) {
    OVMAN::PostEvent(0, 0, 0);
    OVMAN::PostEvent(6, 0, 0);
    OVMAN::PostEvent(22, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotKind(0), 0);
    EXPECT_EQ(OVMAN::SlotKind(2), 2);
    EXPECT_EQ(OVMAN::SlotKind(3), 14);
    const int clock = OVMAN::SlotHandle(0);
    EXPECT_TRUE(GROVER_IsOpen(clock));
    OVMAN::PostEvent(27, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotKind(4), 18);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(OVMAN::SlotKind(s), -1) << s;
    // The score clock has an entry animation and no exit: closed at once.
    EXPECT_FALSE(GROVER_IsOpen(clock) && OVMAN::SlotHandle(4) != clock);
}

TEST_F(Overlays, TheSameKindAgainAndADisabledSlotFour) {
    ASSERT_TRUE(OVMAN::ShowPanel(2, 2, 400, 0));
    update(50);
    // The refused call does not restart the timer: 400 less 50 leaves 350, not 100.
    EXPECT_FALSE(OVMAN::ShowPanel(2, 2, 100, 0));
    EXPECT_EQ(OVMAN::SlotCountdown(2), 350);
    OVMAN::DisablePanel(4);
    // Disabling slot 4 holds back panels for slots 0 and 3 as well.
    EXPECT_FALSE(OVMAN::ShowPanel(0, 0, 0, 0));
    EXPECT_FALSE(OVMAN::ShowPanel(3, 27, 0, 0));
    OVMAN::EnablePanel(4);
    EXPECT_TRUE(OVMAN::ShowPanel(0, 0, 0, 0));
}

TEST_F(Overlays, ACountdownOfOneHundredClosesAfterAGapOfOneHundredAndFifty) {
    ASSERT_TRUE(OVMAN::ShowPanel(3, 27, 100, 0));
    update(99);
    EXPECT_EQ(OVMAN::SlotCountdown(3), 1);
    // Hidden first, since showing a kind that is already open is refused and would leave the old
    // countdown with its 1 tick.
    OVMAN::HidePanel(3);
    ASSERT_TRUE(OVMAN::ShowPanel(3, 27, 100, 0));
    // The gap is longer than the countdown, 100 - 150 = -50, so closing cannot depend on meeting 0
    // exactly.
    update(150);
    EXPECT_EQ(OVMAN::SlotKind(3), -1);
}

TEST_F(Overlays, WithTheClockOnTheScoreClockStaysAndComesBack) {
    gGameSettings.clock = 1;
    OVMAN::PostEvent(0, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotKind(0), 0);
    EXPECT_EQ(OVMAN::SlotCountdown(0), 0);
    // A line-change box in slot 0 for its time, then the clock again.
    OVMAN::PostEvent(16, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotKind(0), 10);
    update(200);
    EXPECT_EQ(OVMAN::Queued(), 0);
    EXPECT_EQ(OVMAN::SlotKind(0), 0) << "posted when slot 0 ended, run in the same update";
    // Event 2 closes 2-4 and re-opens the clock in the same update.
    OVMAN::PostEvent(4, 0, 0);
    OVMAN::PostEvent(27, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotKind(0), -1);
    OVMAN::PostEvent(2, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotKind(4), -1);
    EXPECT_EQ(OVMAN::SlotKind(0), 0);
    // With the clock off it goes after its 2000 ticks.
    gGameSettings.clock = 0;
    // The clock opened above has a countdown of 0, which means no time limit. Posting the same
    // kind over it would be refused and keep that, so it is hidden first.
    OVMAN::HidePanel(0);
    OVMAN::PostEvent(0, 0, 0);
    update(1);
    EXPECT_EQ(OVMAN::SlotCountdown(0), 2000);
    update(2000);
    EXPECT_EQ(OVMAN::SlotKind(0), -1);
}

TEST_F(Overlays, TheStarsComeThirdToFirstWithEventTwoHundredThreeOnce) {
    const std::string path = std::string(std::getenv("HOCKEY_TEST_TMP") ? std::getenv("HOCKEY_TEST_TMP") : "/tmp") +
                             "/stars-" + std::to_string(getpid()) + ".log";
    ASSERT_TRUE(MATCHLOG_Start(path.c_str()));
    const char* titles[3] = {"THIRD STAR", "SECOND STAR", "FIRST STAR"};
    OVMAN_ResetStars();
    // The titles count from the reset above. No update runs in this loop, so the three caption
    // events are still queued at the end.
    for (int k = 0; k < 3; ++k) {
        OVMAN_NextStar(k % 2, 3 + k);
        ASSERT_TRUE(UGIMAN_GetCurrentCaption());
        EXPECT_STREQ(UGIMAN_GetCurrentCaption()->title, titles[k]);
    }
    MATCHLOG_Stop();
    std::ifstream in(path);
    std::string line;
    int stars = 0, firsts = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        unsigned tick;
        int id;
        // Lines that do not begin with two numbers, a tick and an event id, are skipped.
        if (!(words >> tick >> id)) continue;
        stars += id == 137, firsts += id == 203;
    }
    std::remove(path.c_str());
    EXPECT_EQ(stars, 3);
    EXPECT_EQ(firsts, 1);
    EXPECT_EQ(OVMAN::Queued(), 3) << "each star's caption";
}

TEST_F(Overlays, TheMomentumBlinkSwingsAndStops) {
    OVMAN::StartBlink();
    EXPECT_FLOAT_EQ(OVMAN::BlinkFade(), 1.0f);
    // 1 -> 0 in about 34 ticks, back up, and so on until a fall ends past 150.
    float lowest = 1, highest = 0;
    // With sweeps of about 34 ticks the falls end near 34, 102 and 170, somewhat later in steps of
    // ten. The third is the first to end past 150, well inside the 300 ticks of this loop.
    for (int k = 0; k < 30; ++k) {
        g_now += 10;
        OVMAN::UpdateBlink(10);
        lowest = std::min(lowest, OVMAN::BlinkFade()), highest = std::max(highest, OVMAN::BlinkFade());
    }
    // The comparison is exact, so a step that would go below 0 has to be held there.
    EXPECT_EQ(lowest, 0.0f);
    EXPECT_EQ(OVMAN::BlinkFade(), 0.0f) << "stopped at 0";
    g_now += 10;
    OVMAN::UpdateBlink(10);
    EXPECT_EQ(OVMAN::BlinkFade(), 0.0f);
}

TEST(OverlayTexts, ClockPeriodAndPowerPlay) {
    ASSERT_TRUE(overlay_world());
    char out[64];
    // Under a minute the clock shows tenths, rounded up while ticks remain: 12 s and 9 of 10 ticks
    // is past 12.9 and shows "13.0". The same step takes 59 s and 9 ticks to a full minute, which
    // switches to "1:00". With no ticks left nothing is added, so 0 s shows "0.0".
    struct Clock {
        int seconds, ticks, tps;
        const char* want;
    } clocks[] = {
        {12, 3, 10, "12.4"}, // 12 s and 3 tenths left, ticks remain: the next tenth
        {12, 0, 10, "12.0"}, {12, 9, 10, "13.0"}, {59, 9, 10, "1:00"}, {90, 0, 10, "1:30"}, {0, 0, 10, "0.0"},
    };
    for (const Clock& c : clocks) {
        OVPANEL_FormatClockFrom(out, sizeof out, c.seconds, c.ticks, c.tps);
        EXPECT_STREQ(out, c.want) << c.seconds << " " << c.ticks;
    }
    // Periods count from 0, and from 3 on they are overtimes numbered period - 2.
    struct Period {
        int period;
        const char* want;
    } periods[] = {{0, "1ST"}, {2, "3RD"}, {3, "OT1"}, {4, "OT2"}};
    for (const Period& p : periods) {
        OVPANEL_FormatPeriod(out, sizeof out, p.period);
        EXPECT_STREQ(out, p.want);
    }
    overlay_players();
    // The return value is the side with the larger count, or -1 when they are level: 5 against 4
    // gives 0, and 3 against 5 gives 1. A level count also empties the text, so nothing of the
    // last call stays in out.
    EXPECT_EQ(OVPANEL_FormatPowerPlayFrom(out, sizeof out, 0, 5, 4, 90), 0);
    EXPECT_STREQ(out, "POWER PLAY - 1:30");
    EXPECT_EQ(OVPANEL_FormatPowerPlayFrom(out, sizeof out, 0, 3, 5, 65), 1);
    EXPECT_STREQ(out, "POWER PLAY - 1:05"); // 5 on 3: text 770
    EXPECT_EQ(OVPANEL_FormatPowerPlayFrom(out, sizeof out, 1, 4, 3, 30), 0);
    EXPECT_STREQ(out, "KIN 4 ON 3 - 0:30");
    EXPECT_EQ(OVPANEL_FormatPowerPlayFrom(out, sizeof out, 0, 4, 4, 30), -1);
    EXPECT_STREQ(out, "");
}

TEST(OverlayTexts, LabelWidths) {
    // The box is the text's width plus 24, but at least 144: 130 gives 154, and 100 would give 124
    // and is raised to 144. 120 lands on the minimum exactly, and 121 is the first width to pass
    // it.
    struct Case {
        int text, want;
    } cases[] = {{100, 144}, {130, 154}, {0, 144}, {120, 144}, {121, 145}};
    for (const Case& c : cases) EXPECT_EQ(OVPANEL_LabelWidthFor(c.text), c.want) << c.text;
}

class OverlayWidths : public OverlayDisplay {
  protected:
    void SetUp() override {
        OverlayDisplay::SetUp();
        if (HasFatalFailure()) return;
        const mkdata::Bytes archive = overlay_archive();
        OVSHAPES_LoadFrom(archive.data(), archive.size(), nullptr, 0);
    }
    void TearDown() override {
        OVSHAPES_Free();
        OverlayDisplay::TearDown();
    }
};

TEST_F(OverlayWidths, TheCaptionIsClampedAndTheLayoutFollowsItsLines) {
    GROVER_SetFont(OVSHAPES_SmallFont());
    ASSERT_GT(GROVER_TextWidth("Goals 5"), 0);
    UgiCaption c;
    c.kind = UGI_SKATER;
    std::snprintf(c.name, sizeof c.name, "#5 First3 Last3");
    std::snprintf(c.lines[0], sizeof c.lines[0], "Goals 5");
    EXPECT_EQ(OVPANEL_CaptionLayout(c), 0);
    EXPECT_EQ(OVPANEL_CaptionWidth(c), 346) << "at least 346 for layout 0";
    // Lines are added and not cleared, so each layout expected from here on is for all the lines
    // set so far: 0 and 4, then 1 as well, then 2.
    std::snprintf(c.lines[4], sizeof c.lines[4], "x");
    EXPECT_EQ(OVPANEL_CaptionLayout(c), 2);
    std::snprintf(c.lines[1], sizeof c.lines[1], "y");
    EXPECT_EQ(OVPANEL_CaptionLayout(c), 4);
    std::snprintf(c.lines[2], sizeof c.lines[2], "z");
    EXPECT_EQ(OVPANEL_CaptionLayout(c), 6);
    for (auto& l : c.lines) std::snprintf(l, sizeof l, "%s", "A VERY LONG LINE OF STATISTICS THAT GOES ON");
    EXPECT_EQ(OVPANEL_CaptionWidth(c), OVPANEL_RIGHT);
    // A label's width from its text in the small font.
    const int w = GROVER_TextWidth(TXT_Get(0, 21)); // kind 5: text 21
    EXPECT_EQ(OVPANEL_LabelWidth(5), std::max(144, w + 24));
}

} // namespace

}  // namespace ovman_test
