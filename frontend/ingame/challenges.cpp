// The challenge points screen: for a profile that tracks challenges in this
// match, its 84 challenges in four groups of 21 (one scrolling check-box
// list a group), what one challenge of the shown group is worth at the
// match's skill level and the profile's points.
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/profile/profile.h"
#include "frontend/profile/profilelist.h"
#include "frontend/profile/profwidget.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

// Builds a window with four check-box lists laid over each other and shows one at a time, beside a
// profile chooser and a group chooser. GMChallengeScreen allocates the titles and items, fills
// them and opens the panel; the handlers then change g_ch through GMChallengeSetGroup and
// GMChallengeShowProfile, which refresh the ticks and labels. Leaving goes through request_close,
// then close_screen, and ends in panel_done, which frees the titles once the panel has gone. A
// non-null g_ch.items means the screen exists, and the functions that touch items test it first.
enum : int {
    CH_WINDOW, CH_BOX0, CH_BOX1, CH_LISTBOX, CH_LIST0, CH_VALUE = CH_LIST0 + 5, CH_POINTS, CH_PROFILE, CH_GROUP,
    CH_CLOSE, CH_COUNT
};
static_assert(CH_COUNT == 14 && CH_VALUE == 9);
constexpr int kGroups = 4, kPerGroup = 21, kRowHeight = 22, kTitleBytes = 64;
constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;

// The titles are allocated here and freed by free_titles, while groupNames holds pointers borrowed
// from the text table.
struct ChallengeScreen {
    MenuItem* items;
    CMatchProfile* profile;
    int group;
    char* titles[CHAL_COUNT]; // "chalString"
    const char* groupNames[kGroups];
    char value[64], points[64];
};
ChallengeScreen g_ch;

const char* game_text(int n) {
    return TXT_Get(0, n);
}

// The low two bits of the rules, so 0 to 3.
int skill() {
    return int(gGameSetup.setup.rules & 3);
}

// Clearing each pointer makes a repeated call harmless; opening, a failed opening and panel_done
// all come through here.
void free_titles() {
    for (char*& t : g_ch.titles)
        if (t) MEM_free(t), t = nullptr;
}

void write_labels() {
    if (!g_ch.items) return;
    std::snprintf(g_ch.value, sizeof g_ch.value, "%s: %d", game_text(984), GMChallengeValue(g_ch.group));
    std::snprintf(g_ch.points, sizeof g_ch.points, "%s: %d", game_text(466),
                  g_ch.profile ? int(g_ch.profile->Points()) : 0);
    GMSetLabelText(&g_ch.items[CH_VALUE], g_ch.value);
    GMSetLabelText(&g_ch.items[CH_POINTS], g_ch.points);
}

void set_ticks() {
    if (!g_ch.items) return;
    for (int g = 0; g < kGroups; ++g) {
        MenuItem* rows = GMListRows(&g_ch.items[CH_LIST0 + g]);
        if (!rows) continue;
        for (int i = 0; i < kPerGroup; ++i) {
            // Challenges are numbered straight through the groups: row 5 of group 2 is 2 * 21 + 5
            // = 47.
            const int id = g * kPerGroup + i;
            const bool earned = g_ch.profile && g_ch.profile->m_block.earned[id];
            // Element 6 is the check mark that init_row creates hidden. Hidden lists are updated
            // too, so changing the group needs no new pass over the ticks.
            if (rows[i].elements) rows[i].elements[6].mask = earned ? ELEM_ALWAYS : 0;
            GMMarkDirty(&rows[i]);
        }
        GMMarkDirty(&g_ch.items[CH_LIST0 + g]);
    }
}

// The pause menu is set as the follow-up now, but panel_done asks for it only after the panel has
// gone.
void request_close() {
    GMRequestClose(0);
    GMSetFollowUp(GMReopenPauseMenu, 2, 0, 0, 0);
}

// The other handlers end by calling this one, so back works from whichever item has the focus.
int on_back(MenuItem*, int event) {
    if (event != GME_BACK) return 0;
    request_close();
    return 1;
}

int on_close(MenuItem* item, int event) {
    if (event == GME_ACTIVATE) request_close();
    return on_back(item, event);
}

int on_group(MenuItem* item, int event) {
    if (event == GME_RIGHT || event == GME_LEFT) GMChallengeSetGroup(GMGetValue(item));
    return on_back(item, event);
}

int on_profile(MenuItem*, CUserProfile* profile) {
    // The chooser hands over a profile while the screen works by side, so the side is found by
    // comparing pointers. A profile on neither side changes nothing.
    for (int side = 0; side < 2; ++side)
        if (gProfileList.GetProfile(side) == profile) GMChallengeShowProfile(side);
    return 0;
}

const char* profile_name(const MenuItem* item) {
    const auto* table = static_cast<const ProfileEntryTable*>(item->userData);
    const int at = item->words[0];
    return table && at >= 0 && at < table->count && table->names[at] ? table->names[at] : "";
}

// The chooser shows its entry's name, ending at its place.
void init_profile_name(MenuItem* item) {
    // The in-game list already holds its two text elements: place them anew.
    if (!item->elements || item->elementCount < 2) {
        item->elements = GMAllocElements(2, 0);
        if (!item->elements) return;
        item->elementCount = 2;
    }
    GMInitItemText(item->elements, 0, 0, ALIGN_RIGHT | ALIGN_VCENTRE, profile_name(item), nullptr, 0, 2);
}

// The chooser steps through its entries itself.
int step_profile(MenuItem* item, int event) {
    const auto* table = static_cast<const ProfileEntryTable*>(item->userData);
    if (table && table->count > 0 && (event == GME_RIGHT || event == GME_LEFT)) {
        // Adding count - 1 steps back without going negative: from entry 0 of 3, (0 + 2) % 3 gives
        // 2.
        item->words[0] = (item->words[0] + (event == GME_RIGHT ? 1 : table->count - 1)) % table->count;
        if (item->elements) {
            GMSetText(&item->elements[0], profile_name(item));
            GMSetText(&item->elements[1], profile_name(item));
        }
        GMMarkDirty(item);
    }
    return on_back(item, event);
}

// Elements 0 to 3 draw the box, 4 and 5 its shadow, 6 the check mark and the title starts at 7.
// The order matters because set_ticks reaches the mark by its index.
void init_row(MenuItem* row, int id, int i) {
    GMInitItem(row, 0, i * kRowHeight, 10, nullptr);
    row->words[0] = i;
    MenuElement* e = row->elements;
    if (!e) return;
    constexpr uint32_t grey = 0xff686868, shadow = 0xff303030;
    GMInitRect(&e[0], 0, 0, 0, ELEM_ALWAYS, 0, 14, 2, grey);
    GMInitRect(&e[1], 14, 0, 0, ELEM_ALWAYS, 0, 2, 15, grey);
    GMInitRect(&e[2], 0, 13, 0, ELEM_ALWAYS, 0, 14, 2, grey);
    GMInitRect(&e[3], 0, 0, 0, ELEM_ALWAYS, 0, 2, 15, grey);
    GMInitRect(&e[4], 16, 2, 0, ELEM_ALWAYS, 0, 3, 15, shadow);
    GMInitRect(&e[5], 2, 15, 0, ELEM_ALWAYS, 0, 16, 2, shadow);
    GMInitShape(&e[6], 1, -1, 0, 0, 0, GMShape(38), 0); // "CHEC"
    GMInitItemText(&e[7], 24, 0, 0, g_ch.titles[id], nullptr, 0, 3);
}

// Only the shown group's list is drawn: the four lists share one place.
void hide_list(MenuItem* list) {
    GMDisableList(list);
    list->flags &= ~GMF_VISIBLE;
}

void show_group(int group) {
    // All four are hidden first, so the group shown before need not be known. The caller must have
    // checked the range.
    for (int g = 0; g < kGroups; ++g) hide_list(&g_ch.items[CH_LIST0 + g]);
    MenuItem* list = &g_ch.items[CH_LIST0 + group];
    list->flags |= GMF_VISIBLE;
    GMEnableList(list);
    GMMarkDirtyTree(g_ch.items, CH_COUNT);
}

// The items and titles stay until panel_done, since the panel is not yet gone here.
void close_screen(MenuTaskRecord*) {
    GMCloseScreen(0);
    g_ch.profile = nullptr;
    g_ch.group = 0;
}

void panel_done(int code) {
    if (code != GROVER_GONE) return;
    GMFreeScreenPanel0(code);
    // The titles go with the screen.
    free_titles();
    // From here GMChallengeSetGroup and GMChallengeShowProfile return early and GMChallengeList
    // gives null.
    g_ch.items = nullptr;
    GMRequestFollowUp(0);
}

} // namespace

int GMChallengeValue(int group) {
    // Higher groups and skill levels are worth more: group 0 at skill 0 gives 2 * 1 * 100 = 200,
    // group 3 at skill 3 gives 5 * 4 * 100 = 2000.
    return (group + 2) * (skill() + 1) * 100;
}

int GMChallengeGroup() {
    return g_ch.group;
}

MenuItem* GMChallengeList(int group) {
    return g_ch.items && group >= 0 && group < kGroups ? &g_ch.items[CH_LIST0 + group] : nullptr;
}

void GMChallengeSetGroup(int group) {
    if (!g_ch.items || group < 0 || group >= kGroups) return;
    // Stored before write_labels, which works out the value from g_ch.group.
    g_ch.group = group;
    GMSetChoice(&g_ch.items[CH_GROUP], group);
    show_group(group);
    write_labels();
}

// A side without a profile is accepted: no challenge is ticked and the points read 0. The shown
// list goes back to its top.
void GMChallengeShowProfile(int side) {
    if (!g_ch.items) return;
    g_ch.profile = gProfileList.GetProfile(side);
    set_ticks();
    GMSetListTop(&g_ch.items[CH_LIST0 + g_ch.group], 0);
    write_labels();
}

void GMChallengeScreen(const MenuTaskRecord* context) {
    if (GMGetScreenItems(0)) return;
    // Old titles must be freed before the reset below overwrites the pointers to them.
    free_titles();
    g_ch = ChallengeScreen{};
    for (int g = 0; g < kGroups; ++g) g_ch.groupNames[g] = game_text(988 + g);
    for (int id = 0; id < CHAL_COUNT; ++id) {
        g_ch.titles[id] = static_cast<char*>(MEM_alloc("chalString", kTitleBytes, 0));
        if (!g_ch.titles[id]) {
            free_titles();
            return;
        }
        TXT_CopyUpperNameN(g_ch.titles[id], kTitleBytes, CHAL_GetText(id, 0));
    }
    MenuItem* items = GMAllocItems(CH_COUNT, 0, 0);
    if (!items) {
        free_titles();
        return;
    }
    g_ch.items = items;
    GMInitWindow(&items[CH_WINDOW], 0, 0, kPanelW, kPanelH, game_text(985), nullptr, 1, 1, 1);
    GMInitPlainBox(&items[CH_BOX0], 20, 50, 205, 30, GM_BOX_FILL);
    GMInitPlainBox(&items[CH_BOX1], 20, 84, 205, 30, GM_BOX_FILL);
    GMInitPlainBox(&items[CH_LISTBOX], 20, 125, 540, 255, GM_BOX_FILL);
    GMInitChoiceEx(&items[CH_GROUP], 385, 99, ALIGN_RIGHT | ALIGN_VCENTRE, game_text(987), 175, ALIGN_RIGHT,
                   g_ch.groupNames, kGroups, 0, 140, on_group);
    const int selected = context ? context->value1 : 0;
    PROFWIDGET_MakeList(&items[CH_PROFILE], 560, 65, selected, 1, on_profile, nullptr);
    items[CH_PROFILE].kindHandler = step_profile;
    init_profile_name(&items[CH_PROFILE]);
    CMatchProfile* home = gProfileList.GetProfile(0);
    // Side 0 is preferred when it tracks challenges; otherwise side 1 is taken, and it may be
    // null.
    g_ch.profile = home && home->m_tracking == 1 ? home : gProfileList.GetProfile(1);
    for (int g = 0; g < kGroups; ++g) {
        MenuItem* rows = GMAllocItems(kPerGroup, 0, 0);
        MenuItem* list = &items[CH_LIST0 + g];
        if (!rows) {
            // A list without rows is still set up as an empty item, so the tree stays complete and
            // the screen can open.
            GMInitItem(list, 0, 0, 0, nullptr);
            continue;
        }
        for (int i = 0; i < kPerGroup; ++i) init_row(&rows[i], g * kPerGroup + i, i);
        GMInitSelectList(list, rows, kPerGroup, 10, 30, 146, 580, 220, on_back);
        if (MenuItem* arrows = GMGetListArrows(list))
            GMPlaceListArrows(list, 530, arrows[0].posY - 15, arrows[1].posY + 12);
        // Group 0 stays visible, matching the group number left by the reset.
        if (g) hide_list(list);
    }
    GMInitLabel(&items[CH_VALUE], 122, 99, ALIGN_HCENTRE, "", nullptr, GM_TEXT_NORMAL, 0);
    GMInitLabel(&items[CH_POINTS], 122, 65, ALIGN_HCENTRE, "", nullptr, GM_TEXT_NORMAL, 0);
    GMInitButton(&items[CH_CLOSE], 290, 385, 300, 20, game_text(334), 0, ALIGN_HCENTRE, on_close);
    set_ticks();
    write_labels();

    MenuTaskRecord close{0, 0, 0, 0};
    GMSetCloseHandler(close_screen, &close);
    GMOpenScreen(items, CH_COUNT, 0);
    GMSetFocus(&items[CH_CLOSE], 0);
    MenuItem* ring[3] = {&items[CH_PROFILE], &items[CH_GROUP], &items[CH_CLOSE]};
    // Down and up form a ring: profile, group, close and back to profile. The lists are not part
    // of it.
    for (int k = 0; k < 3; ++k) {
        ring[k]->links[GME_DOWN] = ring[(k + 1) % 3];
        ring[k]->links[GME_UP] = ring[(k + 2) % 3];
    }
    GMMarkDirtyTree(items, CH_COUNT);
    // Opened last because, with no entry transition, panel_done is called with the arrival before
    // this returns.
    GMSetPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, nullptr, nullptr, panel_done, 0,
                                   GROVER_KIND_WINDOW, 1.0f, 0));
}

void GMOpenChallengeScreen(int, int value1, int value2, int value3) {
    MenuTaskRecord context{0, value1, value2, value3};
    GMChallengeScreen(&context);
}
