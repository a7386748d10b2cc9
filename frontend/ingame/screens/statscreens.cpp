// The statistics screens: each a 580 x 410 window in a panel of its own on
// side 0, with a done button that goes back to the statistics menu (the
// three stars: to the pause menu). The texts and tables come from
// tables.cpp and summary.cpp.
#include "broadcast/overlay/ovshapes.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/format.h"
#include "frontend/ingame/screens/listmenu.h"
#include "frontend/ingame/screens/stats.h"
#include "frontend/ingame/screens/statsdata.h"
#include "frontend/menu/kit.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstdio>

using namespace gmstats;

namespace {

constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;
constexpr uint32_t kGrey = 0xff686868, kBlack = 0xff000000, kYellow = 0xffb0b000, kStrip = 0x7f404040,
                   kFrameGrey = 0xffb8b8b8;

// ---- The open screen's texts ----

// One statistics screen is open at a time: its texts live here until the
// next one is built (the panel draws them until it has gone).
constexpr int kTeamValueBytes = 16, kPeriodColumns = 6, kPeriodCellBytes = 16, kStarLineBytes = 48;
// Each builder writes the part it needs here and hands out pointers to it, so the memory has to
// outlast the builder's own call. The six lines of periodCells are a header, the home and the away
// line for goals, then the same three for shots. A star's line size has to stay 48, the array size
// GMStarLines takes.
struct ScreenTexts {
    GMSummaryRow summary[GM_SUMMARY_MAXROWS];
    char teamValues[2][GM_TEAMSTAT_ROWS][kTeamValueBytes];
    char periodCells[6][kPeriodColumns][kPeriodCellBytes];
    char subtitle[64];
    // Player indexes in the order the table shows them: the skater table fills all 18, the goalie
    // table only the first four.
    int16_t order[18];
    char stars[3][4][kStarLineBytes];
};
// Shared by all the screens. A builder returns while side 0 still has items, before it writes
// here, so an open screen's texts are not overwritten.
ScreenTexts g_texts;

// The panel's callback, given to it by open_screen. Codes other than GROVER_GONE are ignored. The
// panel is freed before the follow-up is requested, because a builder that finds side 0 still
// occupied returns without opening anything.
void screen_gone(int code) {
    if (code != GROVER_GONE) return;
    GMFreeScreenPanel0(code);
    GMRequestFollowUp(0);
}

void close_screen(MenuTaskRecord*) {
    GMCloseScreen(0);
}

// ---- Going back ----

int to_stats_menu(MenuItem*, int event) {
    // The done button's handler, reached for the back key from rows and tables too. Activate and
    // back both lead to the statistics menu.
    if (event == GME_ACTIVATE || event == GME_BACK) GMNextScreen(0, GMStatsMenu, 0, 0, 0);
    // Only the back key is reported as 1; activate asks for the next screen as well but returns 0.
    return event == GME_BACK;
}
// Rows and tables: only the back key leaves.
int back_to_stats_menu(MenuItem* item, int event) {
    // Activating a row must not leave the screen, so that event stops here with 0 and only back is
    // passed on.
    return event == GME_BACK ? to_stats_menu(item, event) : 0;
}

// The pause menu opens again (entry value 2) once the screen has gone.
int to_pause_menu(MenuItem*, int event) {
    if (event != GME_ACTIVATE && event != GME_BACK) return 0;
    GMRequestClose(0);
    // The follow-up is only stored here and runs when screen_gone requests it, after the panel has
    // been freed.
    GMSetFollowUp(GMReopenPauseMenu, 2, 0, 0, 0);
    return 1;
}

// ---- Building ----

MenuItem* new_screen(int count, const char* title, const char* subtitle) {
    // Null means that nothing was opened: side 0 is occupied or the items could not be had. The
    // callers then return at once.
    if (GMGetScreenItems(0)) return nullptr;
    MenuItem* items = GMAllocItems(count, 0, 0);
    if (!items) return nullptr;
    // The window takes item 0, so every screen's item list has to begin with its window and count
    // has to include it.
    GMInitWindow(&items[0], 0, 0, kPanelW, kPanelH, title, subtitle, 0, 1, 1);
    return items;
}

// Opens a finished screen: the items, their links and their texts must be complete before the
// call, and focus must be one of them. The panel comes last, when the items it draws are already
// in place, and carries screen_gone, through which the screen is later taken down.
void open_screen(MenuItem* items, int count, MenuItem* focus) {
    MenuTaskRecord context{0, 0, 0, 0};
    GMSetCloseHandler(close_screen, &context);
    GMEnableInput();
    GMOpenScreen(items, count, 0);
    GMSetFocus(focus, 0);
    GMMarkDirtyTree(items, count);
    GMSetPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, nullptr, nullptr, screen_gone, 0,
                                   GROVER_KIND_WINDOW, 1.0f, 0));
}

// A 300 x 20 button from x.
void done_button(MenuItem* item, int x, int y, MenuItemHandler handler) {
    GMInitButton(item, x, y, 300, 20, Text(334), 0, ALIGN_HCENTRE, handler);
    // The button is centred on its position, so posX becomes the middle of the 300 pixels: x 195
    // gives 345.
    item->posX = int16_t(x + 150);
}

// A scrolling list of the rows (none: an empty item), which go to the done
// button and back.
void init_rows(MenuItem* list, MenuItem* rows, int count, int visible, int x, int y, int width, int height,
               MenuItem* done) {
    // Reached when a summary has no rows or their allocation failed. The list item is still set
    // up, since it is counted among the screen's items, and the done button keeps its links
    // unchanged.
    if (!rows || count <= 0) return GMInitItem(list, 0, 0, 0, nullptr);
    GMInitSelectList(list, rows, count, visible, x, y, width, height, back_to_stats_menu);
    // Joins rows and button into a ring: down from the last row and up from the first reach the
    // button, whose own up and down lead to the last and first row. With a single row both of its
    // links go to the button. The button must already be set up.
    rows[count - 1].links[GME_DOWN] = done;
    done->links[GME_UP] = &rows[count - 1];
    done->links[GME_DOWN] = &rows[0];
    rows[0].links[GME_UP] = done;
}

// ---- Scoring and penalty summaries ----

void init_summary_row(MenuItem* row, int y, const GMSummaryRow& r) {
    GMInitItem(row, 0, y, 4, back_to_stats_menu);
    MenuElement* e = row->elements;
    // A row without elements stays in the list and shows nothing.
    if (!e) return;
    // All four texts are set for each kind of row. Fields that a header, placeholder or spacing
    // row leaves unused are empty strings, because the row was zeroed when it was added.
    GMInitText(&e[0], 76, 12, 0, ELEM_ALWAYS, 0, r.team, nullptr, kGrey, 0);
    GMInitText(&e[1], 170, 12, 0, ELEM_ALWAYS, 0, r.first, nullptr, kGrey, 0);
    GMInitText(&e[2], 170, 30, 0, ELEM_ALWAYS, 0, r.second, nullptr, kGrey, 0);
    GMInitText(&e[3], 477, 12, ALIGN_RIGHT, ELEM_ALWAYS, 0, r.time, nullptr, kGrey, 0);
}

// ---- Players and goalies ----

void skater_format(void* data, int row, char* text, int size) {
    // The column number itself travels in the data pointer, put there by init_table. It points to
    // no memory and must not be dereferenced. The row is a player index as held in the order
    // array, not a line on the screen.
    GMSkaterCell(row, int(reinterpret_cast<intptr_t>(data)), text, size_t(size));
}
// Takes the column from data in the same way; a and b are player indexes, which GMCompareSkaters
// needs to tell the sides apart.
int skater_compare(void* data, int a, int b) {
    return GMCompareSkaters(int(reinterpret_cast<intptr_t>(data)), a, b);
}
// The goalie table's counterpart of skater_format, with the column again carried in the pointer
// value.
void goalie_format(void* data, int row, char* text, int size) {
    GMGoalieCell(row, int(reinterpret_cast<intptr_t>(data)), text, size_t(size));
}
// Sorts through GMCompareGoalies, which keeps the home goalies above the away ones whatever the
// column.
int goalie_compare(void* data, int a, int b) {
    return GMCompareGoalies(int(reinterpret_cast<intptr_t>(data)), a, b);
}

// A table of 46-pixel columns right of a 110-pixel name column.
void init_table(MenuItem* grid, int rows, int columns, int visibleRows, int visibleColumns, int rowHeight,
                int16_t* order, int x, int y, int (*header)(int), GMGridFormat format, GMGridCompare compare) {
    // The count of columns leaves out the name column. The width shown is 110 + 46 for each
    // visible column: 478 for the skaters' 8 and 386 for the goalies' 6, which both fit the
    // 580-pixel window from their x.
    GMInitGrid(grid, rows, columns, visibleRows, visibleColumns, 110, 46, rowHeight, order, x, y, back_to_stats_menu);
    // Runs to columns inclusive, because column 0 is the name and the counted ones start at 1.
    for (int c = 0; c <= columns; ++c)
        GMSetGridColumn(grid, c, Text(header(c)), reinterpret_cast<void*>(intptr_t(c)), 0, format, compare);
    // Comes after the loop, so that each column has its header, format and compare functions by
    // then.
    GMRefreshGrid(grid);
}

// The first column's header and the done button below it; the item to
// focus first.
MenuItem* link_table(MenuItem* grid, MenuItem* done) {
    // Without a header cell the focus falls back to the done button and no links are made. Both
    // items must be set up before this runs.
    MenuItem* header = GMGridCell(grid, 1, 0);
    if (!header) return done;
    header->links[GME_DOWN] = done;
    done->links[GME_UP] = header;
    return header;
}

// ---- Statistics menu ----

// The two players' entries name their teams.
char g_awayEntry[64], g_homeEntry[64];

// The ids are those GMStatsMenu gives its entries, so the two lists have to be changed together.
// Every event returns 0, the activation of an entry included.
int on_stats_entry(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    switch (GMListEntryId(item)) {
    case 0: GMNextScreen(0, GMTeamStats, 0, 0, 0); break;
    case 1: GMNextScreen(0, GMPeriodStats, 0, 0, 0); break;
    case 2: GMNextScreen(0, GMEventSummary, GM_SUMMARY_GOALS, 0, 0); break;
    case 3: GMNextScreen(0, GMEventSummary, GM_SUMMARY_PENALTIES, 0, 0); break;
    // Entry 4 is the away team's, so it passes team 1; entry 5 passes 0 for the home team.
    case 4: GMNextScreen(0, GMPlayerStats, 1, 0, 0); break;
    case 5: GMNextScreen(0, GMPlayerStats, 0, 0, 0); break;
    case 6: GMNextScreen(0, GMGoalieStats, 0, 0, 0); break;
    default: break;
    }
    return 0;
}

} // namespace

void GMStatsMenu(int, int, int, int) {
    if (GMGetScreenItems(0)) return;
    // The shootout game has no periods to compare.
    const bool shootout = gGameSetup.setup.gameMode == 3;
    // Written before the list is built, into file-scope buffers that outlast this call, because
    // the entries are given pointers to them.
    GMFormatText(g_awayEntry, sizeof g_awayEntry, Text(835), {TeamName(1)});
    GMFormatText(g_homeEntry, sizeof g_homeEntry, Text(835), {TeamName(0)});
    // The number of entries must match the calls below: three in the shootout game (ids 4 to 6),
    // otherwise seven. The ids do not shift when the first four are left out, so on_stats_entry
    // needs no special case.
    GMBeginListMenu(Text(67), 0, nullptr, 0, 0, shootout ? 3 : 7, 1, on_stats_entry);
    if (!shootout) {
        GMAddListEntry(0, Text(853), 0);
        GMAddListEntry(1, Text(762), 0);
        GMAddListEntry(2, Text(683), 0);
        GMAddListEntry(3, Text(684), 0);
    }
    GMAddListEntry(4, g_awayEntry, 0);
    GMAddListEntry(5, g_homeEntry, 0);
    GMAddListEntry(6, Text(685), 0);
    GMEndListMenu();
}

// The form that takes a task record; the record is not read.
void GMOpenStatsMenu(MenuTaskRecord*) {
    GMStatsMenu(0, 0, 0, 0);
}

// Like GMOpenStatsMenu, it ignores its record and opens on side 0.
void GMOpenStarsScreen(MenuTaskRecord*) {
    GMThreeStars(0, 0, 0, 0);
}

void GMEventSummary(int, int kind, int, int) {
    if (GMGetScreenItems(0)) return;
    // Any value other than the penalties' reads as goals, so the later tests see only the two
    // kinds.
    kind = kind == GM_SUMMARY_PENALTIES ? GM_SUMMARY_PENALTIES : GM_SUMMARY_GOALS;
    GMSummaryRow* rows = g_texts.summary;
    const int count = GMBuildSummaryRows(kind, rows, GM_SUMMARY_MAXROWS);
    MenuItem* items = new_screen(ES_COUNT, Text(67), Text(kind == GM_SUMMARY_GOALS ? 683 : 684));
    if (!items) return;
    // Set up ahead of init_rows, which writes the button's up and down links.
    done_button(&items[ES_DONE], 290 - 150, 285, to_stats_menu); // centred at 290
    // A summary may have no rows at all. In that case, or when the allocation fails, list is null
    // and the screen opens with just its window and done button.
    MenuItem* list = count > 0 ? GMAllocItems(count, 0, 0) : nullptr;
    for (int r = 0; list && r < count; ++r) init_summary_row(&list[r], r * 42, rows[r]);
    // Five visible rows of 42 pixels make the height of 210.
    init_rows(&items[ES_LIST], list, count, 5, 10, 55, 560, 210, &items[ES_DONE]);
    open_screen(items, ES_COUNT, &items[ES_DONE]);
}

void GMTeamStats(int, int, int, int) {
    if (GMGetScreenItems(0)) return;
    MenuItem* items = new_screen(TS_COUNT, Text(67), Text(853));
    if (!items) return;
    // The logos are centred over the edges of the table: it starts at 70 and is 440 wide, so it
    // ends at 510. Away stands on the left and home on the right, as in the rows.
    GMInitPicture(&items[TS_AWAYLOGO], 70, 50, ALIGN_HCENTRE, GMShape(OVS_AWAY0));
    GMInitPicture(&items[TS_HOMELOGO], 510, 50, ALIGN_HCENTRE, GMShape(OVS_HOME0));
    items[TS_AWAYLOGO].flags &= ~GMF_ENABLED;
    items[TS_HOMELOGO].flags &= ~GMF_ENABLED;
    done_button(&items[TS_DONE], 195, 285, to_stats_menu);
    MenuItem* rows = GMAllocItems(GM_TEAMSTAT_ROWS, 0, 0);
    // If the rows could not be had the loop is skipped, and init_rows turns the list into an empty
    // item.
    for (int r = 0; rows && r < GM_TEAMSTAT_ROWS; ++r) {
        char* away = g_texts.teamValues[1][r];
        char* home = g_texts.teamValues[0][r];
        GMTeamStatValue(r, 1, away, kTeamValueBytes);
        GMTeamStatValue(r, 0, home, kTeamValueBytes);
        GMInitItem(&rows[r], 0, r * 20, 4, back_to_stats_menu);
        if (MenuElement* e = rows[r].elements) {
            GMInitRect(&e[0], 0, 0, 0, ELEM_ALWAYS, 1, 440, 20, kStrip);
            GMInitText(&e[1], 10, 10, ALIGN_VCENTRE, ELEM_ALWAYS, 0, away, nullptr, kGrey, 0);
            GMInitText(&e[2], 220, 10, ALIGN_HCENTRE | ALIGN_VCENTRE, ELEM_ALWAYS, 0, Text(GMTeamStatLabel(r)),
                       nullptr, kGrey, 0);
            GMInitText(&e[3], 430, 10, ALIGN_RIGHT | ALIGN_VCENTRE, ELEM_ALWAYS, 0, home, nullptr, kGrey, 0);
        }
    }
    // Eight of the 18 rows show at a time, 8 x 20 = 160 pixels high.
    init_rows(&items[TS_LIST], rows, GM_TEAMSTAT_ROWS, 8, 70, 92, 440, 160, &items[TS_DONE]);
    GMPlaceListArrows(&items[TS_LIST], 444, 0, 156);
    open_screen(items, TS_COUNT, &items[TS_DONE]);
}

void GMPeriodStats(int, int, int, int) {
    if (GMGetScreenItems(0)) return;
    MenuItem* items = new_screen(PS_COUNT, Text(67), Text(762));
    if (!items) return;
    // Two blocks of three lines, goals and then shots 100 pixels lower; the gap is 30 below a
    // header and 20 between the teams.
    static const int kRowY[6] = {60, 90, 110, 160, 190, 210};
    for (int r = 0; r < 6; ++r) {
        MenuItem* row = &items[PS_ROWS + r];
        GMInitItem(row, 0, kRowY[r], kPeriodColumns, nullptr);
        row->flags &= ~GMF_ENABLED;
        const int table = r / 3, line = r % 3;
        for (int k = 0; k < kPeriodColumns && row->elements; ++k) {
            char* text = g_texts.periodCells[r][k];
            if (line == 0)
                std::snprintf(text, kPeriodCellBytes, "%s", GMPeriodHeader(table, k));
            else
                GMPeriodCell(table, line - 1, k, text, kPeriodCellBytes);
            // The team name stands at 20 and the number columns 46 apart from 140, so the total (k
            // = 5) is at 324.
            GMInitText(&row->elements[k], k == 0 ? 20 : 140 + 46 * (k - 1), 0, 0, ELEM_ALWAYS, 0, text, nullptr,
                       line == 0 ? kBlack : kGrey, 0);
        }
    }
    done_button(&items[PS_DONE], 195, 285, to_stats_menu);
    open_screen(items, PS_COUNT, &items[PS_DONE]);
}

void GMPlayerStats(int, int team, int, int) {
    if (GMGetScreenItems(0)) return;
    team &= 1;
    GMFormatText(g_texts.subtitle, sizeof g_texts.subtitle, Text(835), {TeamName(team)});
    int16_t* order = g_texts.order;
    MenuItem* items = new_screen(PL_COUNT, Text(67), g_texts.subtitle);
    if (!items) return;
    // Places 0 to 17 of a side are listed here, 18 and 19 belong to the goalie table. The away
    // team gives indexes 20 to 37.
    for (int i = 0; i < 18; ++i) order[i] = int16_t(team * 20 + i);
    init_table(&items[PL_GRID], 18, GM_SKATER_COLUMNS, 9, 8, 20, order, 20, 50, GMSkaterHeader, skater_format,
               skater_compare);
    done_button(&items[PL_DONE], 195, 285, to_stats_menu);
    open_screen(items, PL_COUNT, link_table(&items[PL_GRID], &items[PL_DONE]));
}

void GMGoalieStats(int, int, int, int) {
    if (GMGetScreenItems(0)) return;
    int16_t* order = g_texts.order;
    MenuItem* items = new_screen(GS_COUNT, Text(67), Text(685));
    if (!items) return;
    // Places 18 and 19 of each side, home first. The order matches the two name labels, which
    // stand 44 pixels apart, the height of two rows of 22. Sorting keeps the sides apart, so the
    // labels stay beside their own goalies.
    const int16_t goalies[4] = {18, 19, 38, 39};
    std::copy(goalies, goalies + 4, order);
    GMInitLabel(&items[GS_HOMENAME], 48, 86, 0, TeamName(0), nullptr, kYellow, 0);
    GMInitLabel(&items[GS_AWAYNAME], 48, 130, 0, TeamName(1), nullptr, kYellow, 0);
    init_table(&items[GS_GRID], 4, GM_GOALIE_COLUMNS, 4, 6, 22, order, 150, 56, GMGoalieHeader, goalie_format,
               goalie_compare);
    done_button(&items[GS_DONE], 195, 285, to_stats_menu);
    open_screen(items, GS_COUNT, link_table(&items[GS_GRID], &items[GS_DONE]));
}

// ---- Three stars ----

namespace {

// The measure given to GMStarLines. The font is set first because the width call takes no font of
// its own.
int star_width(const char* text) {
    GROVER_SetFont(GMMenuFont());
    return GROVER_TextWidth(text);
}

} // namespace

void GMThreeStars(int, int, int, int) {
    if (GMGetScreenItems(0)) return;
    MenuItem* items = new_screen(ST_COUNT, Text(44), Text(421));
    if (!items) return;
    FELOG_Line("stars %d %d %d", gStats.stars[0], gStats.stars[1], gStats.stars[2]);
    auto& lines = g_texts.stars;
    static const int kX[3] = {40, 70, 100}, kY[3] = {50, 165, 280};
    for (int i = 0; i < 3; ++i) {
        MenuItem* star = &items[ST_STARS + i];
        const int player = gStats.stars[i];
        // False means the index is outside 0 to 39. The item is still set up, then hidden, since
        // it is counted among the screen's items. Only past this test may player be split into
        // side and place.
        if (!GMStarLines(i, lines[i], star_width, 216)) {
            GMInitItem(star, 0, 0, 0, nullptr);
            star->flags &= ~(GMF_VISIBLE | GMF_ENABLED);
            continue;
        }
        // The face is drawn under the star's number i before the shape with the same offset,
        // OVS_PRIM + i, is put into the item.
        OVSHAPES_DrawFace(player / 20, player % 20, i);
        GMInitItem(star, kX[i], kY[i], 6, nullptr);
        star->flags &= ~GMF_ENABLED;
        MenuElement* e = star->elements;
        if (!e) continue;
        const TexShapeEntry* frame = GMShape(OVS_PRIM + i);
        // The frame comes before the picture and is 60 pixels to its 56, starting at -2, so a
        // 2-pixel border shows all round.
        GMInitRect(&e[0], -2, -2, 0, ELEM_ALWAYS, 0, 60, 60, kFrameGrey);
        GMInitShapeSized(&e[1], 0, 0, 0, ELEM_ALWAYS, 0, frame, 56, 56, 0);
        for (int l = 0; l < 4; ++l)
            GMInitText(&e[2 + l], 64, 6 + 18 * l, 0, ELEM_ALWAYS, 0, lines[i][l], nullptr, l == 0 ? kBlack : kGrey, 0);
    }
    // The only screen here whose button leads to the pause menu instead of the statistics menu.
    done_button(&items[ST_DONE], 195, 378, to_pause_menu);
    open_screen(items, ST_COUNT, &items[ST_DONE]);
}
