// The statistics screens over the builder's overlay shapes, small font and
// game texts: the statistics menu's entries (fewer in the shootout game), the
// way from an entry to its screen and back, the summaries' and team
// comparison's rows, the players' table and its sort, and the three stars.
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "frontend/tests/ingame_fixture.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/listmenu.h"
#include "frontend/ingame/screens/stats.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/ctrl/ctrl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens each statistics screen on side 0 and reads the result back from its menu items: which are
// visible, where they sit and what their elements say. SetUp clears the statistics and match
// records once the display fixture is up, so a test fills in gStats first and opens the screen
// after. Events sent to an item drive the rest: a menu entry leads to its screen, a column header
// sorts, and the done item leads back. The helpers ask for side 0's current screen on each call,
// so they follow these changes.
class StatScreens : public InGameDisplay {
  protected:
    void SetUp() override {
        InGameDisplay::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure()) return;
        gStats = StatsBlock{};
        gMatch = MatchBlock{};
        // Periods count from 0: this is the second period with ten minutes on its clock.
        gMatch.period = 1;
        gMatch.clockSeconds = 600;
    }
    void TearDown() override {
        InGameDisplay::TearDown();
    }
    static MenuItem* screen() { return GMGetScreenItems(0); }
    static MenuItem* focus() { return gGMSides[0].commandFocus; }
    // Gives an empty string for an item without elements, an index past its count or a null text,
    // so a missing text fails a comparison instead of crashing the test.
    static std::string text(const MenuItem& item, int element) {
        const char* t = item.elements && element < item.elementCount ? GMGetElementText(&item.elements[element]) : nullptr;
        return t ? t : "";
    }
    // The statistics menu's entries as "id text".
    static std::vector<std::string> entries() {
        std::vector<std::string> out;
        MenuItem* items = screen();
        // The items before GMLM_FIRST are not entries. With no screen open the loop ends at once
        // and the list is empty.
        for (int i = GMLM_FIRST; items && i < GMGetScreenCount(0); ++i)
            if (items[i].flags & GMF_VISIBLE) out.push_back(std::to_string(GMListEntryId(&items[i])) + " " + text(items[i], 0));
        return out;
    }
    // Leaves the screen through an item's event and lets the next one open.
    static void leave(MenuItem* item, int event) {
        // The event alone is not relied on to change the screen: the updates after it let the next
        // one open. Call screen() again afterwards rather than keep an item of the screen left
        // behind.
        GMSendEvent(item, event);
        for (int i = 0; i < 3; ++i) GMUpdate();
    }
};

TEST_F(StatScreens, TheMenuListsItsEntriesAndTheShootoutOnlyPlayersAndGoalies) {
    GMStatsMenu(0, 0, 0, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{"0 TEAM COMPARISON", "1 SCORE BY PERIOD", "2 SCORING SUMMARY",
                                                   "3 PENALTY SUMMARY", "4 Greyhaven PLAYERS", "5 Kingsreach PLAYERS",
                                                   "6 GOALIES"}));
    EXPECT_EQ(focus(), &screen()[GMLM_FIRST]);
    // Restarting the menu system lets the second menu open without the first one behind it.
    GMShutdownMENU();
    GMInitMENU();
    gGameSetup.setup.gameMode = 3;
    GMStatsMenu(0, 0, 0, 0);
    // The remaining entries keep their ids 4 to 6, so an id still names the same screen when
    // others are hidden.
    EXPECT_EQ(entries(), (std::vector<std::string>{"4 Greyhaven PLAYERS", "5 Kingsreach PLAYERS", "6 GOALIES"}));
}

TEST_F(StatScreens, EachEntryOpensItsScreenAndDoneComesBack) {
    struct Case {
        int entry, count;
        const char* subtitle;
    } cases[] = {{0, TS_COUNT, "TEAM COMPARISON"}, {1, PS_COUNT, "SCORE BY PERIOD"},
                 {2, ES_COUNT, "SCORING SUMMARY"}, {3, ES_COUNT, "PENALTY SUMMARY"},
                 {4, PL_COUNT, "Greyhaven PLAYERS"}, {5, PL_COUNT, "Kingsreach PLAYERS"}, {6, GS_COUNT, "GOALIES"}};
    GMStatsMenu(0, 0, 0, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        ASSERT_NE(screen(), nullptr);
        // In this mode an entry's id is also its place after GMLM_FIRST, so the case's number
        // picks the item directly.
        leave(&screen()[GMLM_FIRST + c.entry], GME_ACTIVATE);
        ASSERT_NE(screen(), nullptr);
        ASSERT_EQ(GMGetScreenCount(0), c.count);
        const MenuItem& bar = screen()[0].children[GMW_TITLE];
        EXPECT_EQ(text(bar.children[1], 3), c.subtitle);
        EXPECT_TRUE(GROVER_IsOpen(GMGetPanel(0)));
        // The done item is the last one on each of these screens, hence count - 1.
        leave(&screen()[c.count - 1], GME_ACTIVATE); // done
        ASSERT_EQ(GMGetScreenCount(0), GMLM_FIRST + 7) << "the statistics menu again";
    }
}

TEST_F(StatScreens, TheTeamComparisonShowsAwayLeftAndHomeRightEightRowsAtATime) {
    // Team 0 is the home side and team 1 the away side. The percentages follow from these: 4 of 10
    // shots is 40.0, 1 of 20 is 5.0.
    gStats.team[0].goals = 4, gStats.team[0].shots = 10;
    gStats.team[1].goals = 1, gStats.team[1].shots = 20;
    GMTeamStats(0, 0, 0, 0);
    MenuItem* list = &screen()[TS_LIST];
    MenuItem* rows = GMListRows(list);
    ASSERT_NE(rows, nullptr);
    EXPECT_EQ(list->posX, 70);
    EXPECT_EQ(list->posY, 92);
    const struct {
        int row;
        const char *away, *label, *home;
    } cases[] = {{0, "1", "Goals", "4"}, {1, "20", "Shots", "10"}, {2, "5.0", "Shooting percentage", "40.0"}};
    for (const auto& c : cases) {
        EXPECT_EQ(text(rows[c.row], 1), c.away);
        EXPECT_EQ(text(rows[c.row], 2), c.label);
        EXPECT_EQ(text(rows[c.row], 3), c.home);
    }
    int shown = 0;
    // All the rows exist from the start; those outside the window are only hidden, so the flag is
    // counted and not the rows.
    for (int r = 0; r < GM_TEAMSTAT_ROWS; ++r) shown += (rows[r].flags & GMF_VISIBLE) != 0;
    EXPECT_EQ(shown, 8);
    // Hidden rows are laid out too: the last one stands at 340 within the list.
    EXPECT_EQ(rows[17].posY, 17 * 20);
}

TEST_F(StatScreens, TheSummaryListsFiveRowsFortyTwoApart) {
    gStats.log[0] = {0, 0, 0, SUMMARY_MARKER, {0, 0, 0, 0}};
    // Six goals by team 0 with 17, 14, 11, 8, 5 and 2 minutes left; 255 in both assist places
    // means unassisted. With the period marker that makes seven rows, two more than fit.
    for (int i = 1; i <= 6; ++i) gStats.log[i] = {uint8_t(20 - 3 * i), 0, 0, SUMMARY_GOAL, {0, uint8_t(i), 255, 255}};
    gStats.logCount = 7;
    GMEventSummary(0, GM_SUMMARY_GOALS, 0, 0);
    MenuItem* rows = GMListRows(&screen()[ES_LIST]);
    ASSERT_NE(rows, nullptr);
    int shown = 0;
    for (int r = 0; r < 7; ++r) shown += (rows[r].flags & GMF_VISIBLE) != 0;
    EXPECT_EQ(shown, 5);
    EXPECT_EQ(rows[1].posY, 42);
    EXPECT_EQ(text(rows[1], 0), "KIN");
    // The space stays where a mark such as (PP) would follow the name.
    EXPECT_EQ(text(rows[1], 1), "Last1 ");
    EXPECT_EQ(text(rows[1], 2), "Unassisted");
    // The log holds the time left and the row shows the time played: 20:00 - 17:00 = 3:00.
    EXPECT_EQ(text(rows[1], 3), "3:00");
    EXPECT_EQ(rows[1].elements[3].x, 477);
}

TEST_F(StatScreens, ThePlayersTableShowsTheSideAndSortsByAHeader) {
    gStats.player[1][2].sk.goals = 3;
    gStats.player[1][5].sk.goals = 1;
    GMPlayerStats(0, 1, 0, 0);
    MenuItem* grid = &screen()[PL_GRID];
    // Cells are addressed by column, then row, and row 0 holds the headers, so the first player is
    // in row 1.
    EXPECT_EQ(text(*GMGridCell(grid, 0, 1), 0), "F. Last0");
    EXPECT_EQ(text(*GMGridCell(grid, 3, 0), 0), "G");
    // Activating the G header puts the highest goals first: player 2 with three, then player 5
    // with one.
    GMSendEvent(GMGridCell(grid, 3, 0), GME_ACTIVATE);
    EXPECT_EQ(text(*GMGridCell(grid, 0, 1), 0), "F. Last2");
    EXPECT_EQ(text(*GMGridCell(grid, 3, 1), 0), "3");
    EXPECT_EQ(text(*GMGridCell(grid, 0, 2), 0), "F. Last5");
    EXPECT_EQ(screen(), GMGetScreenItems(0)) << "sorting stays on the screen";
    EXPECT_EQ(GMGetScreenCount(0), PL_COUNT);
}

TEST_F(StatScreens, TheStarsShowTheirLinesAndGoBackToThePauseMenu) {
    // A star is numbered across both teams, 20 to a team: 23 is player 3 of team 1, 4 is player 4
    // of team 0, and -1 means no star, which hides the third box.
    gStats.stars[0] = 23, gStats.stars[1] = 4, gStats.stars[2] = -1;
    GMThreeStars(0, 0, 0, 0);
    MenuItem* items = screen();
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(items[ST_STARS].posX, 40);
    EXPECT_EQ(items[ST_STARS + 1].posY, 165);
    EXPECT_EQ(text(items[ST_STARS], 2), "FIRST STAR");
    EXPECT_EQ(text(items[ST_STARS], 3), "Greyhaven");
    EXPECT_EQ(text(items[ST_STARS + 1], 4), "First4 Last4");
    EXPECT_FALSE(items[ST_STARS + 2].flags & GMF_VISIBLE);
    EXPECT_EQ(items[ST_DONE].posY, 378);
    GMSendEvent(&items[ST_DONE], GME_BACK);
    // No update runs after the event, so the test sees the pause menu as the side's pending
    // follow-up, with its key.
    EXPECT_EQ(gGMSides[0].followUp, GMReopenPauseMenu);
    EXPECT_EQ(gGMSides[0].followUpData.key, 2);
}

} // namespace
