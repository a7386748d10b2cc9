// The line-change menus: at a stoppage a side whose lines its players change
// gets a small popup over the match listing its lines (or its two units on a
// power play or penalty kill) with function-key labels and energy meters.
// The side's controllers drive it through the kit's menu commands; the
// choice reaches the simulation as control message 2-6.
#include "arena/replay/replay.h"
#include "broadcast/overlay/ovman.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/menu/kit.h"
#include "match/flow/flow.h"
#include "match/line/line.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/text/text.h"
#include "sound/game/aud.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

struct LineMenuSide {
    uint8_t open;
    uint8_t closing; // the select at the puck drop is on its way
    MenuItem* items;
    int count;
};
LineMenuSide g_lineMenus[2];
// Bit n is set when side n's menu opens and cleared when apply_choice posts a line, so a menu
// closed without a choice leaves its bit set.
int g_lineBits = 0;

constexpr int kButtonW = 170, kButtonH = 17, kMenuW = 236;

const char* game_text(int n) {
    return TXT_Get(0, n);
}

void overlay_slots(int side, bool on) {
    const int slots[2][2] = {{1, -1}, {0, 2}};
    for (int slot : slots[side])
        if (slot >= 0) on ? OVMAN::EnablePanel(slot) : OVMAN::DisablePanel(slot);
}

void close_menu(int side) {
    LineMenuSide& m = g_lineMenus[side];
    m.open = m.closing = 0;
    m.items = nullptr;
    // The panel has no exit transition: it goes, and the items with it, at
    // once, so that a screen may open on the side in the same frame.
    GMCloseScreen(side);
    // GMFreeScreen does nothing once the side has no items, so it does not matter if the panel's
    // own callback has already freed them.
    GMFreeScreen(side);
    overlay_slots(side, true);
    CTRL_SetMenuControl(side, 0);
    if (FELOG_On()) FELOG_Line("linemenu %d closed", side);
}

void apply_choice(MenuTaskRecord* data) {
    const int side = data->value3 & 1;
    GMRemoveSideCallback(side, apply_choice, data->key);
    LineMenuSide& m = g_lineMenus[side];
    MenuItem* items = m.items;
    if (!items) return;
    const int choice = int(items[0].flags & GMF_USERBYTE);
    if (choice < 5) {
        // Entries 0 to 4 become messages 2 to 6, so the fifth line is sent as 6.
        CTRL_PostMessage(side, choice + 2, nullptr, 0);
        g_lineBits &= ~(1 << side);
        if (FELOG_On()) FELOG_Line("linemenu %d %d", side, choice);
    }
    close_menu(side);
}

void set_choice(MenuItem* button, int entry) {
    auto* items = static_cast<MenuItem*>(button->userData);
    if (!items) return;
    items[0].flags = (items[0].flags & ~GMF_USERBYTE) | (uint32_t(entry) & GMF_USERBYTE);
    const int side = items[0].words[0];
    // The choice is applied later, from GMUpdate's callback pass, because close_menu frees the
    // very button whose handler is running. A second pick before then overwrites the byte in item
    // 0 and adds no second callback, so the last one counts.
    GMAddSideCallback(side, apply_choice, side, 0, 0);
}

int line_button_sounds(MenuItem*, int event) {
    if (event == GME_FOCUS) AUD_PlayEvent(57);
    if (event == GME_ACTIVATE) AUD_PlayEvent(56);
    return 0;
}

int line_button_action(MenuItem* item, int event) {
    if (event == GME_ACTIVATE) {
        set_choice(item, int(item->flags & GMF_USERBYTE));
    } else if (event == GME_BACK) {
        const auto* items = static_cast<MenuItem*>(item->userData);
        // Backing out is still a choice: it selects the entry the menu opened on.
        if (items) set_choice(item, items[0].words[2]);
    }
    return 0;
}

void init_line_button(MenuItem* item, MenuItem* items, int side, int entry, int x, int y) {
    GMInitItem(item, x, y, 5, line_button_action);
    item->kind = GMTAG_BTN;
    item->kindHandler = line_button_sounds;
    item->flags = (item->flags & ~GMF_USERBYTE) | uint32_t(entry);
    item->userData = items;
    MenuElement* e = item->elements;
    if (!e) return;
    GMInitRect(&e[0], 0, 0, 0, GMS_FOCUSED | GMS_PRESSED, 1, kButtonW, kButtonH, GM_DARK_BLUE);
    // Both label texts share this buffer; its four bytes just hold F11 or F12 with the terminator.
    auto* label = static_cast<char*>(MEM_alloc("LINEBTN", 4, 0));
    if (label) GMLineKeyLabel(side, entry, label);
    GMInitText(&e[1], 4, 2, 0, GMS_NORMAL, 0, label, nullptr, GM_DARK_BLUE, label != nullptr);
    GMInitText(&e[2], 4, 2, 0, GMS_FOCUSED | GMS_PRESSED, 0, label, nullptr, GM_AMBER, 0);
    const char* name = game_text(entry < 4 ? 110 + entry : 980);
    GMInitText(&e[3], 32, 2, 0, GMS_NORMAL, 0, name, nullptr, GM_DARK_BLUE, 0);
    GMInitText(&e[4], 32, 2, 0, GMS_FOCUSED | GMS_PRESSED, 0, name, nullptr, GM_AMBER, 0);
    item->children = GMAllocItems(1, 0, side);
    if (item->children) {
        item->childCount = 1;
        // The multiplication comes first so that the integer division keeps the percentage; half
        // of ENERGY_FULL gives 50.
        GMInitBarMeter(item->children, 96, 2, 0, 68, LINE_GetAverageEnergy(side, entry) * 100 / ENERGY_FULL,
                       nullptr);
        item->children->flags &= ~GMF_ENABLED;
        GMSetParents(item->children, 1, item);
    }
}

// The line in the menu's numbering: the units of a power play are 4 and 5,
// those of a penalty kill 6 and 7.
int menu_line(int side, int situation) {
    const int line = MATCH_IsPlayStopped() ? LINE_ChooseNext(side) : int(gMatch.currentLine[side]);
    if (situation == 0 || line > 1) return line;
    return line + (situation > 0 ? 4 : 6);
}

bool has_fifth_line(int side) {
    const int8_t* row = LINE_GetTable(side).place[4];
    for (int pos = 1; pos <= 5; ++pos)
        if (row[pos] < 0) return false;
    return true;
}

void open_menu(int side) {
    // has_fifth_line reads the table, so it is rebuilt before the entries are counted.
    LINE_BuildTable(side);
    const GameSetupRecord& setup = gGameSetup.setup;
    if (gMatch.resultFlag || setup.gameMode == 3 || gMatch.period == 255 || GMIsMenuActive()) return;
    const int mine = gTeams[side].onIceLimit, theirs = gTeams[1 - side].onIceLimit;
    const int situation = mine > theirs ? 1 : mine < theirs ? -1 : 0;
    const int count = situation ? 2 : has_fifth_line(side) ? 5 : 4;
    const int title = situation > 0 ? 529 : situation < 0 ? 530 : 531;
    const int start = GMLineMenuStart(situation, menu_line(side, situation), count);

    MenuItem* items = GMAllocItems(count + 1, 0, side);
    if (!items) return;
    LineMenuSide& m = g_lineMenus[side];
    m.open = 1;
    m.closing = 0;
    m.items = items;
    m.count = count;
    OVMAN::HidePanel(4);
    overlay_slots(side, false);

    const int height = count * kButtonH + 29;
    GMInitPopupFrame(&items[0], 0, 0, kMenuW, height, game_text(title), 0, side);
    // The frame's words carry the menu's data to the button handlers: set_choice reads the side,
    // and the back event reads the starting entry.
    items[0].words[0] = side;
    items[0].words[1] = count;
    items[0].words[2] = start;
    items[0].flags = (items[0].flags & ~GMF_USERBYTE) | uint32_t(start);
    for (int i = 0; i < count; ++i) init_line_button(&items[1 + i], items, side, i, 58, 22 + i * kButtonH);
    GMLinkColumn(&items[1], count, 1);

    // Opening clears the side's focus, so the focus is set after it.
    GMOpenScreen(items, count + 1, side);
    GMSetFocus(&items[1 + start], side);
    GMMarkDirtyTree(items, count + 1);
    // In the 640-wide panel space side 0's menu ends at 384 + 236 = 620, which leaves the same
    // margin of 20 that side 1 has on the left.
    GMSetPanel(side, GROVER_OpenPanel(side == 0 ? 384 : 20, 10, kMenuW, height, GMDrawPanel, nullptr, nullptr,
                                      side == 0 ? GMFreeScreenPanel0 : GMFreeScreenPanel1, side,
                                      GROVER_KIND_WINDOW, 1.0f, 0));
    g_lineBits |= 1 << side;
    CTRL_SetMenuControl(side, side == 0 ? 1 : 2);
    if (FELOG_On()) FELOG_Line("linemenu %d open", side);
}

} // namespace

int GMLineMenuStart(int situation, int line, int count) {
    const int entry = situation > 0 ? line - 4 : situation < 0 ? line - 6 : line;
    return entry >= 0 && entry < count ? entry : 0;
}

void GMLineKeyLabel(int side, int entry, char out[4]) {
    // Side 1 has F1 to F4 and F11, side 0 has F5 to F8 and F12. For key 12 the second digit is 12
    // - 10 = 2; below 10 the string ends after one digit.
    const int key = entry < 4 ? entry + (side == 1 ? 1 : 5) : side == 1 ? 11 : 12;
    out[0] = 'F';
    out[1] = char(key >= 10 ? '1' : '0' + key);
    out[2] = key >= 10 ? char('0' + key - 10) : 0;
    out[3] = 0;
}

int GMOpenLineMenu(int side) {
    if (side != 0 && side != 1) return 0;
    // Outside replay mode 1 the mode itself is returned. The 0 at the end does not tell whether a
    // menu was opened.
    if (gReplay.mode != 1) return gReplay.mode;
    if (g_lineMenus[side].open) return g_lineMenus[side].open;
    int home = 0, away = 0;
    CTRL_GetTeamControllerCounts(&home, &away);
    if ((side == 0 ? home : away) > 0) open_menu(side);
    return 0;
}

void GMCloseLineMenu(int side) {
    if (side != 0 && side != 1) return;
    LineMenuSide& m = g_lineMenus[side];
    // One select a menu: the command ring must not fill with repeats.
    if (!m.open || m.closing || MATCH_HasLineChoice(side)) return;
    m.closing = 1;
    // These are the two sides' release commands. GMInputHandler answers them by activating the
    // focused button, so the menu closes through the normal choice path.
    CTRL_PushMenuCommand(side == 0 ? 13 : 31);
}

int GMIsLineMenuOpen(int side) {
    return (side == 0 || side == 1) && g_lineMenus[side].open;
}

void GMCloseLineMenus() {
    for (int side = 0; side < 2; ++side) {
        // Pending choices are dropped before the items go, so apply_choice cannot run later for a
        // menu already closed.
        GMRemoveSideCallbacks(side, apply_choice);
        if (g_lineMenus[side].open) close_menu(side);
    }
}

int GMLineMenuBits() {
    return g_lineBits;
}

void GMResetLineMenus() {
    // This forgets the menus without closing panels or freeing items, which is the work of
    // GMCloseLineMenus.
    std::memset(static_cast<void*>(g_lineMenus), 0, sizeof g_lineMenus);
    g_lineBits = 0;
}
