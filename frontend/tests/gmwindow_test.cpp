// The standard in-game window and the dialogs of side 0, over the builder's
// overlay shapes, small font and game texts: the score panel's summaries and
// power-play bar, the message box's width, the text entry's keys and its
// single confirmation, the choice dialog's buttons; and the challenge points
// screen.
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovpanel.h"
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "frontend/tests/ingame_fixture.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/windowparts.h"
#include "frontend/profile/profilelist.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "platform/clock/clock.h"
#include "shell/ctrl/ctrl.h"
#include "sys/timer/timer.h"
#include "tools/mkdata/lib/ugiasm.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

namespace {

std::deque<int> gwKeys;
// One key per call, and 0 when none is waiting. Since the entry polls this from GMUpdate, a test
// can feed it key by key or queue several and run frames.
int gw_next_key() {
    if (gwKeys.empty()) return 0;
    const int k = gwKeys.front();
    gwKeys.pop_front();
    return k;
}

// The summary's numbers, by team and statistics offset; shootout marks.
int gwWords[2][64];
// Slots 0 to 4 are the five regular turns, slot 5 the sixth and slot 6 the total. A mark is 1 for
// scored, 0 for missed and -1 for not taken.
int gwMarks[2][7];
// Returned by gw_power_play; -1 means no power play, and then the window has no bar.
int gwPowerPlay = -1;
int gw_word(int team, int offset) {
    return gwWords[team][offset];
}
int gw_mark(int team, int turn) {
    return gwMarks[team][turn];
}
int gw_power_play(char* buffer, size_t size) {
    std::snprintf(buffer, size, "PP");
    return gwPowerPlay;
}

class GMWindows : public InGameDisplay {
  protected:
    void SetUp() override {
        InGameDisplay::SetUp();
        // A fatal failure in the base SetUp returns from that function alone. Without this check
        // the rest would run on a display that was never set up.
        if (HasFatalFailure()) return;
        std::memset(gwWords, 0, sizeof gwWords);
        // Zero would read as a missed turn, so clearing the memory is not enough: every turn
        // starts as not taken.
        for (auto& team : gwMarks)
            for (int& m : team) m = -1;
        gwPowerPlay = -1;
        // Static because its address is handed over and is used after SetUp has returned.
        static const GMSummarySource source{gw_word, gw_mark, gw_power_play};
        GMSetSummarySource(&source);
        GMSetEntryKeySource(gw_next_key);
        gwKeys.clear();
        gMatch = MatchBlock{};
        gMatch.period = 1;
    }
    // The summary and key sources are global pointers into this file, so they are cleared here and
    // tests of other fixtures do not call them.
    void TearDown() override {
        GMShutdownMENU();
        GMSetSummarySource(nullptr);
        GMSetEntryKeySource(nullptr);
        CTRL_Shutdown();
        OVSHAPES_Free();
        OverlayDisplay::TearDown();
    }
    static MenuItem* popup(int level = 1) { return gGMSides[0].levels[level].children; }
    static int depth() { return gGMSides[0].popupDepth; }
    // A window on a screen of its own, as the pause screens show it.
    MenuItem* window() {
        MenuItem* items = GMAllocItems(1, 0, 0);
        GMInitWindow(items, 0, 0, 580, 410, "TITLE", nullptr, 2, 0, 0);
        GMOpenScreen(items, 1, 0);
        return items;
    }
};

// ---- The window ----

TEST_F(GMWindows, TheScoreSummaryReadsTheTeamsStatistics) {
    // Home is team 0, away team 1; the away value is on the left.
    gwWords[0][2] = 3, gwWords[1][2] = 1;    // goals
    // Offset 52 is divided by offset 50 and shown as a percentage: 3 / 4 gives 75 in row 4.
    gwWords[0][52] = 3, gwWords[0][50] = 4;  // 3 of 4: 75 per cent
    gwWords[1][52] = 5, gwWords[1][50] = 0;  // no divisor: 0, not a fault
    // Row 5 shows whole minutes, so 125 seconds give 2. Row 6 joins offsets 22 and 20 as "2/5".
    gwWords[0][30] = 125, gwWords[0][22] = 2, gwWords[0][20] = 5;
    MenuItem* w = window();
    struct Row {
        int row;
        const char *away, *home;
    } rows[] = {{0, "1", "3"}, {4, "0", "75"}, {5, "0", "2"}, {6, "0/0", "2/5"}};
    for (const Row& r : rows) {
        // Column 0 is the left one and holds the away value, the reverse of the team numbers.
        EXPECT_STREQ(GMSummaryValue(w, r.row, 0), r.away) << r.row;
        EXPECT_STREQ(GMSummaryValue(w, r.row, 1), r.home) << r.row;
    }
    EXPECT_EQ(w->children[GMW_SCORE].children[1].childCount, 7);
    EXPECT_TRUE(w->children[GMW_HINT].flags & GMF_VISIBLE);
}

TEST_F(GMWindows, TheShootoutSummaryShowsEachTurnAndASixthOnlyWhenTaken) {
    gGameSetup.setup.gameMode = 3;
    // The sixth turn, slot 5, keeps its -1 for both teams, so no row is made for it and the total
    // from slot 6 moves up to row 5.
    gwMarks[0][0] = 1, gwMarks[1][0] = 0, gwMarks[0][6] = 1, gwMarks[1][6] = 0;
    MenuItem* w = window();
    const MenuItem& summary = w->children[GMW_SCORE].children[1];
    EXPECT_EQ(summary.childCount, 6); // five turns and the total
    EXPECT_STREQ(GMSummaryValue(w, 0, 1), "1");
    EXPECT_STREQ(GMSummaryValue(w, 0, 0), "0");
    EXPECT_STREQ(GMSummaryValue(w, 1, 1), "-");
    EXPECT_STREQ(GMSummaryValue(w, 5, 1), "1");
    GMShutdownMENU();
    GMInitMENU();
    // One team's sixth turn is enough to add the row for both: five turns, the sixth and the total
    // make 7.
    gwMarks[1][5] = 1;
    w = window();
    EXPECT_EQ(w->children[GMW_SCORE].children[1].childCount, 7);
    gGameSetup.setup.gameMode = 0;
}

TEST_F(GMWindows, TheMatchsSummaryReadsItsStatisticsAndShootoutBoard) {
    // Without a source the window reads the match's own statistics block, and in a shootout
    // gShootoutMarks.
    GMSetSummarySource(nullptr);
    gStats = StatsBlock{};
    StatsTeam& home = gStats.team[0];
    StatsTeam& away = gStats.team[1];
    // Penalty time is cut down to whole minutes: 240 seconds show as 4, while the away team's 59
    // show as 0.
    home.goals = 4, home.shots = 30, home.bodyChecks = 12, home.faceoffsWon = 9, home.penaltySeconds = 240;
    home.powerPlays = 3, home.powerPlayGoals = 1, home.event19 = 7;
    away.goals = 2, away.shots = 21, away.bodyChecks = 5, away.faceoffsWon = 14, away.penaltySeconds = 59;
    MenuItem* w = window();
    struct Row {
        int row;
        const char *away, *home;
    } rows[] = {{0, "2", "4"}, {1, "21", "30"}, {2, "5", "12"}, {3, "14", "9"},
                {4, "0", "0"}, {5, "0", "4"}, {6, "0/0", "1/3"}};
    for (const Row& r : rows) {
        EXPECT_STREQ(GMSummaryValue(w, r.row, 0), r.away) << r.row;
        EXPECT_STREQ(GMSummaryValue(w, r.row, 1), r.home) << r.row;
    }
    GMFreeScreen(0);
    // The board keeps 1 scored, 2 missed, 0 not taken; slot 6 the goals.
    gGameSetup.setup.gameMode = 3;
    const uint8_t marks[2][7] = {{1, 2, 0, 0, 0, 1, 2}, {2, 2, 0, 0, 0, 0, 0}};
    // Slots 0 to 5 are translated for display: 1 becomes "1", 2 becomes "0" and 0 becomes "-".
    // Slot 6 is a plain count, so there 2 stays "2" and 0 is "0", not a dash. Home's mark in slot
    // 5 brings in the sixth row.
    std::memcpy(gShootoutMarks, marks, sizeof marks);
    w = window();
    EXPECT_EQ(w->children[GMW_SCORE].children[1].childCount, 7) << "the sixth turn was taken";
    const char* want[7][2] = {{"0", "1"}, {"0", "0"}, {"-", "-"}, {"-", "-"}, {"-", "-"}, {"-", "1"}, {"0", "2"}};
    for (int row = 0; row < 7; ++row) {
        EXPECT_STREQ(GMSummaryValue(w, row, 0), want[row][0]) << row;
        EXPECT_STREQ(GMSummaryValue(w, row, 1), want[row][1]) << row;
    }
    gGameSetup.setup.gameMode = 0;
    // The board and the statistics are globals, so they are emptied again before another test
    // reads them.
    STATS_ResetShootout();
    gStats = StatsBlock{};
}

TEST_F(GMWindows, ThePowerPlayBarShowsOnlyOnAPowerPlayOutsideTheShootout) {
    // Each row after the second takes the one case with a bar and spoils one condition: game mode
    // 3 is the shootout, and period 255 hides the bar as well, even in mode 0.
    struct Case {
        int powerPlay, gameMode, period;
        bool bar;
    } cases[] = {{-1, 0, 1, false}, {1, 0, 1, true}, {1, 3, 1, false}, {1, 0, 255, false}};
    for (const Case& c : cases) {
        gwPowerPlay = c.powerPlay;
        gGameSetup.setup.gameMode = uint8_t(c.gameMode);
        gMatch.period = int16_t(c.period);
        MenuItem* w = window();
        EXPECT_EQ(GMHasPowerPlayBar(w), c.bar) << c.powerPlay << " " << c.gameMode << " " << c.period;
        GMFreeScreen(0);
    }
    gGameSetup.setup.gameMode = 0;
}

TEST_F(GMWindows, AFullWidthWindowWithoutBottomPanelHasOnlyItsMainFrame) {
    MenuItem* items = GMAllocItems(1, 0, 0);
    // Unlike window(), this passes 1 for the last three arguments: the score panel and the bottom
    // panel are gone, and the main frame takes the whole width.
    GMInitWindow(items, 0, 0, 580, 410, "TITLE", "SUB", 1, 1, 1);
    GMOpenScreen(items, 1, 0);
    const MenuItem* c = items->children;
    EXPECT_TRUE(c[GMW_MAIN].flags & GMF_VISIBLE);
    EXPECT_EQ(c[GMW_MAIN].children[0].elements[0].width, 580 - 10);
    // The height comes out as 388 and the width above as 570.
    EXPECT_EQ(c[GMW_MAIN].children[0].elements[0].height, 410 - 12 - 10);
    for (int k : {GMW_SCOREFRAME, GMW_SCORE, GMW_HINTFRAME, GMW_HINT}) EXPECT_FALSE(c[k].flags & GMF_VISIBLE) << k;
}

TEST_F(GMWindows, TheHintIsWrappedIntoThreeUpperCaseLines) {
    ASSERT_EQ(TXT_LoadBank(1, TXT_HINTTEXT * 6), 0);
    // The tip has to be chosen after its text bank is loaded, since GMTipLine reads what was
    // chosen here.
    GMChooseTip();
    const std::string first = GMTipLine(0);
    EXPECT_FALSE(first.empty());
    for (int i = 0; i < 3; ++i) {
        EXPECT_LE(std::strlen(GMTipLine(i)), 69u);
        // Tests the characters themselves, so digits and punctuation pass. A line may also be
        // empty; just the first is required to hold text.
        for (const char* p = GMTipLine(i); *p; ++p) EXPECT_FALSE(*p >= 'a' && *p <= 'z') << GMTipLine(i);
    }
    TXT_FreeBank(1);
}

// ---- The caption panel ----

class GMCaptions : public GMWindows {
  protected:
    void SetUp() override {
        GMWindows::SetUp();
        if (HasFatalFailure()) return;
        // Kept as a member so that the bytes live as long as the test, not just until SetUp
        // returns.
        archive_ = mkdata::overlay_caption_archive();
        ASSERT_EQ(UGIMAN_InitFromArchive(archive_.data(), archive_.size()), 3);
    }
    void TearDown() override {
        // May run a second time when a test has already shut the captions down, as the last case
        // of the levels test does. They go before the display that the base class takes down.
        UGIMAN_Shutdown();
        gGameSetup.setup.rules = 0;
        GMWindows::TearDown();
    }
    // Goalies and skaters get one caption, always true, of the lines given
    // (each the plain game text "Goals").
    static void load_only(std::initializer_list<int> lines) {
        mkdata::UggCaption c;
        c.title = {520, {}};
        // Line numbers 0 to 2 fill the caption's first row and 3 to 5 its second, so the list
        // given here decides the columns.
        for (int l : lines) c.lines[l] = {266, {}};
        c.priority = 10;
        const mkdata::Bytes file = mkdata::make_ugg({c});
        ASSERT_EQ(UGIMAN_LoadCaptions(0, file.data(), file.size()), 1);
        ASSERT_EQ(UGIMAN_LoadCaptions(1, file.data(), file.size()), 1);
    }
    mkdata::Bytes archive_;
};

TEST_F(GMCaptions, AtTheHigherLevelsAPlayersCaptionTakesTheBottomPanel) {
    // Levels 0 and 1 show the hint, 2 and 3 a caption. The case without captions must stay last:
    // UGIMAN_Shutdown is not undone inside the loop, so any case after it would find none.
    struct Case {
        int level;
        bool captions, caption;
    } cases[] = {{0, true, false}, {1, true, false}, {2, true, true}, {3, true, true}, {3, false, false}};
    for (const Case& c : cases) {
        gGameSetup.setup.rules = uint32_t(c.level);
        if (!c.captions) UGIMAN_Shutdown();
        // The tip or caption is picked before the window is built, because the window lays out its
        // bottom panel from that pick.
        GMChooseTip();
        MenuItem* w = window();
        const MenuItem* k = w->children;
        EXPECT_EQ(GMTipCaption() != nullptr, c.caption) << c.level;
        EXPECT_EQ(bool(k[GMW_CAPTIONFRAME].flags & GMF_VISIBLE), c.caption) << c.level;
        EXPECT_EQ(bool(k[GMW_CAPTION].flags & GMF_VISIBLE), c.caption) << c.level;
        // With the two checks above this means exactly one of the two panels is shown, never both
        // and never neither.
        EXPECT_NE(bool(k[GMW_HINTFRAME].flags & GMF_VISIBLE), c.caption) << c.level;
        EXPECT_NE(bool(k[GMW_HINT].flags & GMF_VISIBLE), c.caption) << c.level;
        if (c.caption) {
            const UgiCaption* cap = GMTipCaption();
            // Element 1 is the name, 2 the title, and 3 to 8 the two rows of three lines.
            ASSERT_EQ(k[GMW_CAPTION].elementCount, 9);
            EXPECT_EQ(cap->name[0], '#') << "a player's caption: " << cap->name;
            EXPECT_STREQ(GMGetElementText(&k[GMW_CAPTION].elements[1]), cap->name);
            EXPECT_STREQ(GMGetElementText(&k[GMW_CAPTION].elements[2]), cap->title);
            EXPECT_STREQ(GMGetElementText(&k[GMW_CAPTION].elements[3]), cap->lines[0]);
            // The face's gradient in the caption frame, the face frame in it.
            const MenuElement& face = k[GMW_CAPTIONFRAME].elements[5];
            EXPECT_EQ(face.corners[0], 0x80a8becdu);
            EXPECT_EQ(face.childCount, 1);
        }
        GMFreeScreen(0);
    }
}

TEST_F(GMCaptions, ThePickLeavesTheOverlaysReadyCaptionAsItWas) {
    gGameSetup.setup.rules = 2;
    UGIMAN_ShowPlayerCaption(1, 4);
    ASSERT_NE(UGIMAN_GetCurrentCaption(), nullptr);
    // A copy, not the pointer: the pick could change the caption in place, and comparing it with
    // itself would then prove nothing.
    const UgiCaption before = *UGIMAN_GetCurrentCaption();
    ASSERT_TRUE(GMPickCaption());
    const UgiCaption* after = UGIMAN_GetCurrentCaption();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->team, before.team);
    EXPECT_EQ(after->entity, before.entity);
    EXPECT_STREQ(after->name, before.name);
    EXPECT_STREQ(after->lines[0], before.lines[0]);
}

TEST_F(GMCaptions, TheCaptionsRowsTakeOneTwoOrThreeColumns) {
    gGameSetup.setup.rules = 3;
    // The fuller row sets the columns for both: {0, 3} has one line in each row and stays at one
    // column, and {0, 1, 2} gives three even though the second row is empty.
    struct Case {
        std::initializer_list<int> lines;
        int columns;
    } cases[] = {{{0}, 1}, {{0, 3}, 1}, {{0, 1, 3, 4}, 2}, {{0, 1, 2}, 3}};
    for (const Case& c : cases) {
        load_only(c.lines);
        GMChooseTip();
        ASSERT_NE(GMTipCaption(), nullptr);
        MenuItem* w = window();
        const MenuElement* e = w->children[GMW_CAPTION].elements;
        const int width = std::min(OVPANEL_CaptionWidth(*GMTipCaption()), 580);
        for (int row = 0; row < 2; ++row) {
            const MenuElement* line = &e[3 + 3 * row];
            EXPECT_EQ(line[0].x, 104);
            if (c.columns == 1) {
                // An element without ops is one that was not set up, so this tells an unused
                // column from an empty text.
                EXPECT_EQ(line[1].ops, nullptr);
                EXPECT_EQ(line[2].ops, nullptr);
            } else if (c.columns == 2) {
                EXPECT_EQ(line[1].x, width - 5);
                EXPECT_EQ(line[1].align, ALIGN_RIGHT);
                EXPECT_EQ(line[2].ops, nullptr);
            } else {
                // The middle column is centred between the left edge 104 and the right edge width
                // - 5. At the full width of 580 that is (580 - 109) / 2 + 104 = 339, with the
                // right column at 575.
                EXPECT_EQ(line[1].x, (width - 109) / 2 + 104);
                EXPECT_EQ(line[1].align, ALIGN_HCENTRE);
                EXPECT_EQ(line[2].x, width - 5);
            }
        }
        EXPECT_STREQ(GMGetElementText(&e[3]), "Goals");
        GMFreeScreen(0);
    }
}

// ---- Dialogs ----

TEST_F(GMWindows, AMessageBoxIsAtLeast240WideAndGrowsToTheRight) {
    // The font must be selected before measuring, since GROVER_TextWidth uses the current one. The
    // 32 added below is the room the box leaves around its text.
    GROVER_SetFont(GMMenuFont());
    const char* longText = "A MESSAGE FAR LONGER THAN TWO HUNDRED AND FORTY PIXELS OF THE SMALL FONT";
    const int longWidth = GROVER_TextWidth(longText) + 32;
    ASSERT_GT(longWidth, 240);
    struct Case {
        const char* text;
        int width;
    } cases[] = {{"OK", 240}, {longText, longWidth}};
    for (const Case& c : cases) {
        // The long duration keeps the box from closing by itself while it is measured.
        GMMessageBox(100, 100, 200, 100, c.text, 0, 100000);
        ASSERT_EQ(depth(), 1);
        const MenuItem& box = popup()[0];
        // The area runs from 100 to 300, so its centre is 200 and the left edge 80 for both texts.
        // The wider box keeps that edge and extends to the right.
        EXPECT_EQ(box.posX, 100 + 100 - 120) << c.text; // the centred 240's left edge
        EXPECT_EQ(box.elements[0].width + 10, c.width) << c.text;
        GMPopPopup(nullptr);
        // The box's task is removed by hand so that it does not carry over to the next box.
        GMRemoveSideCallbacks(0, gGMSides[0].callbacks[0]);
    }
}

TEST_F(GMWindows, AMessageBoxClosesItselfOnTheFirstFrameAfterItsDuration) {
    plat::clock_use_manual(5000);
    plat::clock_manual_sleep_advances(true); // the timer's start waits for its first ticks
    // The timer may already be running from elsewhere. It is started, and later stopped, just when
    // this test had to do it.
    const bool started = TIMER_getfrequency() != 0;
    if (!started) TIMER_init(120);
    // From here sleeping no longer moves the clock, so the time passes in exactly the steps given
    // below.
    plat::clock_manual_sleep_advances(false);
    GMMessageBox(0, 0, 640, 480, "SAVED", 0, 60); // half a second of timer ticks
    ASSERT_EQ(depth(), 1);
    // At 120 ticks a second the 60 ticks last 500 ms. After 400 ms the box is still up; 200 ms
    // more make 600, and the next update closes it.
    plat::clock_advance(400);
    GMUpdate();
    EXPECT_EQ(depth(), 1);
    plat::clock_advance(200);
    GMUpdate();
    EXPECT_EQ(depth(), 0);
    if (!started) TIMER_shutdown();
    // Without this the clock would stand still for every test that runs afterwards.
    plat::clock_use_real();
}

int gwConfirmed = 0;
// Counts confirmations and ignores other events, so the total shows whether Enter was handled
// once.
int gw_confirm(MenuItem*, int event) {
    if (event == GME_CONFIRM) ++gwConfirmed;
    return 0;
}

TEST_F(GMWindows, TheTextEntryTakesOnlyWhatANameMayHold) {
    // In the fourth case 'a' and 'b' are removed one by one, by 8 and by the cursor-left code,
    // which leaves room for 'c' alone. In the last one the accented letter and the other extended
    // code are refused, so only 'z' arrives.
    struct Case {
        std::vector<int> keys;
        int maximum;
        const char* want;
    } cases[] = {
        {{'a', 'b', 'c', 'd', 'e'}, 4, "abcd"},          // refused at the maximum
        {{'%', '\\', '!', '@', '_', '|', 'x'}, 8, "x"}, // never these
        {{27, 'y'}, 8, "y"},                             // Escape does nothing
        {{'a', 'b', 8, 0x4B00, 'c'}, 8, "c"},            // backspace and cursor left remove
        {{0xE9, 0x5300, 'z'}, 8, "z"},
    };
    for (const Case& c : cases) {
        char buffer[16] = "";
        GMTextEntry(0, 0, 640, 480, "NAME", 0, buffer, c.maximum, gw_confirm);
        ASSERT_EQ(depth(), 1);
        for (int k : c.keys) {
            // One key and one frame at a time, so a refused key cannot hold up the one after it.
            gwKeys.push_back(k);
            GMUpdate();
        }
        EXPECT_STREQ(buffer, c.want);
        EXPECT_EQ(GMTextEntryLength(), int(std::strlen(c.want)));
        GMPopPopup(nullptr);
        EXPECT_EQ(gGMSides[0].callbacks[0], nullptr) << "the entry's task goes with it";
    }
}

TEST_F(GMWindows, TheTextEntryConfirmsOnceAfterEnter) {
    char buffer[16] = "";
    gwConfirmed = 0;
    GMTextEntry(0, 0, 640, 480, "NAME", 0, buffer, 8, gw_confirm);
    // The 'x' behind Enter is there to catch typing after confirmation. The 20 updates run well
    // past the confirmation, so a second one would be counted.
    gwKeys = {'o', 'k', 13, 'x'};
    for (int i = 0; i < 20; ++i) GMUpdate();
    EXPECT_STREQ(buffer, "ok") << "nothing is typed after Enter";
    EXPECT_EQ(gwConfirmed, 1) << "a confirmation must not run twice";
    GMPopPopup(nullptr);
}

int gwIndex = -1, gwAccepted = -1;
void gw_choice(int index, int accepted) {
    gwIndex = index, gwAccepted = accepted;
}

TEST_F(GMWindows, TheChoiceDialogsButtonsReportTheIndexAndWhetherAccepted) {
    static const char* choices[3] = {"ONE", "TWO", "THREE"};
    for (int button : {3, 4}) {
        // -1 is neither a valid index nor an answer, so a dialog that never calls back is noticed
        // on each pass.
        gwIndex = gwAccepted = -1;
        GMChoiceDialog(0, 0, 640, 480, "PICK", 0, choices, 0, 3, 0, gw_choice);
        ASSERT_EQ(depth(), 1);
        GMSetChoice(&popup()[2], 2);
        GMCommandRelease(&popup()[button]);
        EXPECT_EQ(depth(), 0);
        // The index is reported for the declining button too; the second value alone tells the two
        // apart.
        EXPECT_EQ(gwIndex, 2);
        EXPECT_EQ(gwAccepted, button == 3 ? 1 : 0);
    }
    // An array the caller asked to free goes with the dialog.
    auto* owned = static_cast<const char**>(MEM_alloc("choices", int(sizeof(char*) * 2), 0));
    owned[0] = "A", owned[1] = "B";
    GMChoiceDialog(0, 0, 640, 480, "PICK", 0, owned, 1, 2, 1, gw_choice);
    GMCommandRelease(&popup()[4]);
    // Nothing was chosen here, so the index is the starting entry, 1, that the dialog was opened
    // with.
    EXPECT_EQ(gwIndex, 1);
}

// ---- Challenge points ----

class GMChallenges : public GMWindows {
  protected:
    void SetUp() override {
        GMWindows::SetUp();
        if (HasFatalFailure()) return;
        for (int side = 0; side < 2; ++side) {
            gProfileList.GetProfile(side)->LoadGuest(side ? "AWAY" : "HOME");
            // Cleared after the guest is loaded, so both profiles start with no challenge earned.
            std::memset(gProfileList.GetProfile(side)->m_block.earned, 0, CHAL_COUNT);
        }
    }
    void TearDown() override {
        for (int side = 0; side < 2; ++side) gProfileList.GetProfile(side)->SetTracking(0);
        gGameSetup.setup.rules = 0;
        GMWindows::TearDown();
    }
    // Counts the rows of a group whose element 6 has a non-zero mask, which is how a list shows an
    // earned challenge. A group has 21 rows.
    static int ticks(int group) {
        MenuItem* rows = GMListRows(GMChallengeList(group));
        int n = 0;
        for (int i = 0; i < 21; ++i) n += rows[i].elements[6].mask != 0;
        return n;
    }
};

TEST_F(GMChallenges, AChallengeIsWorthGroupPlusTwoTimesSkillPlusOneHundreds) {
    // Skill 1 and group 1 give (1 + 2) * (1 + 1) * 100 = 600; the top is 5 * 4 * 100 = 2000.
    struct Case {
        int skill, group, value;
    } cases[] = {{0, 0, 200}, {0, 3, 500}, {3, 0, 800}, {3, 3, 2000}, {1, 1, 600}};
    for (const Case& c : cases) {
        gGameSetup.setup.rules = uint32_t(c.skill);
        EXPECT_EQ(GMChallengeValue(c.group), c.value) << c.skill << " " << c.group;
    }
}

TEST_F(GMChallenges, GroupsKeepTheirScrollAndAnotherProfileStartsAtTheTop) {
    // The earned bytes lie group after group, 21 to each: index 3 is row 3 of group 0, and 21 + 20
    // = 41 is the last row of group 1. Hence one tick in each of these groups once profile 1 is
    // shown.
    gProfileList.GetProfile(1)->m_block.earned[3] = 1;
    gProfileList.GetProfile(1)->m_block.earned[21 + 20] = 1;
    // Once for what the first opening loads for good (texts, glyphs).
    MenuTaskRecord context{0, 0, 0, 0};
    GMChallengeScreen(&context);
    GMRequestClose(0);
    GMUpdate();
    // Measured after one full opening and closing. Taken earlier, it would count what stays loaded
    // as a loss.
    const int before = MEM_totalfree();
    GMChallengeScreen(&context);
    ASSERT_NE(GMChallengeList(0), nullptr);
    for (int g = 0; g < 4; ++g) EXPECT_EQ(ticks(g), 0) << "the home profile has earned nothing";
    GMSetListTop(GMChallengeList(0), 5);
    GMChallengeSetGroup(2);
    for (int g = 0; g < 4; ++g) {
        // The lists share one place: only the shown one is drawn.
        EXPECT_EQ(bool(GMChallengeList(g)->flags & GMF_ENABLED), g == 2) << g;
        EXPECT_EQ(bool(GMChallengeList(g)->flags & GMF_VISIBLE), g == 2) << g;
    }
    GMSetListTop(GMChallengeList(2), 7);
    // Going back to group 0 must find its scroll at 5 while group 2 keeps 7, as each list holds
    // its own position.
    GMChallengeSetGroup(0);
    EXPECT_EQ(GMListTop(GMChallengeList(0)), 5);
    EXPECT_EQ(GMListTop(GMChallengeList(2)), 7);
    // Another profile resets the scroll to 0 and fills the ticks anew from that profile's earned
    // bytes.
    GMChallengeShowProfile(1);
    EXPECT_EQ(GMListTop(GMChallengeList(0)), 0);
    EXPECT_EQ(ticks(0), 1);
    EXPECT_EQ(ticks(1), 1);
    // Closing gives back every block, the 84 titles with them: another
    // opening costs nothing for good.
    GMRequestClose(0);
    // GMRequestClose only asks; the screen goes during the next update, so the checks have to
    // follow it.
    GMUpdate();
    EXPECT_EQ(GMGetScreenItems(0), nullptr);
    EXPECT_EQ(MEM_totalfree(), before);
}

TEST_F(GMChallenges, TheProfileChooserShowsItsProfilesName) {
    MenuTaskRecord context{0, 0, 0, 0};
    GMChallengeScreen(&context);
    MenuItem* items = GMGetScreenItems(0);
    ASSERT_NE(items, nullptr);
    MenuItem* chooser = &items[11];
    ASSERT_GE(chooser->elementCount, 1);
    EXPECT_STREQ(GMGetElementText(&chooser->elements[0]), "HOME");
    // Two entries, so one step right reaches AWAY and a second returns to HOME.
    GMSendEvent(chooser, GME_RIGHT);
    EXPECT_STREQ(GMGetElementText(&chooser->elements[0]), "AWAY");
    GMSendEvent(chooser, GME_RIGHT);
    EXPECT_STREQ(GMGetElementText(&chooser->elements[0]), "HOME") << "the entries wrap";
    GMRequestClose(0);
    GMUpdate();
}

} // namespace
