/*
 * Fills the records behind the main menu's bar and answers the choices made there.
 * MMENU_RegisterBar runs the builders on static records and passes their labels, handlers and
 * hints to the bar; its caller resets the bar before and builds it afterwards. A list builder also
 * keeps a pointer to its record, through which the handler later turns the chosen index into an
 * id. That id leads to a confirmation, an alert or the empty screen, which puts up a bar of its
 * own and returns to the main menu.
 */
#include "frontend/mainmenu/lists.h"

#include "frontend/dialogs/backdrop.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/dialogs/popup.h"
#include "frontend/mainmenu/mainmenu.h"
#include "frontend/menu/menu.h"
#include "frontend/options/options.h"
#include "frontend/profile/profilelist.h"
#include "frontend/title/exit.h"
#include "frontend/widgets/items.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

namespace {

// These must outlive MMENU_RegisterBar: the live pointers below go on referring to them when a
// handler runs later.
MMenuLeagueList g_league;
MMenuModeList g_mode;
MMenuOptionsEntry g_options;
MMenuPlainEntry g_loadGame, g_loadHighlight;
MMenuProfileList g_profiles;
// Each builder's last record, through which its handler finds it again.
MMenuLeagueList* g_leagueLive = nullptr;
MMenuModeList* g_modeLive = nullptr;
MMenuOptionsEntry* g_optionsLive = nullptr;
MMenuProfileList* g_profilesLive = nullptr;

// The handlers act on id; text is the label's number in text bank 0.
struct Option {
    int id, text;
};
// A row's position is the selector's index, not its id: index 1 gives id 5 and index 6 gives id
// 10. The handlers look the id up in the record, so rows may move, but the record holds 12 at
// most.
constexpr Option kLeague[8] = {{0, 99}, {5, 71}, {6, 220}, {7, 69}, {8, 73}, {9, 70}, {10, 1352}, {11, 1353}};
constexpr Option kMode[3] = {{0, 74}, {1, 398}, {2, 75}};
constexpr Option kProfile[5] = {{0, 2503}, {1, 2504}, {2, 2505}, {3, 2621}, {4, 2506}};

// A missing text becomes an empty string, so the labels and dialog texts passed on are not null.
const char* front(int n) {
    const char* s = TXT_Get(0, n);
    return s ? s : "";
}

// Switches to the option's screen. The league, season and profile screens
// these options name are not part of this game: each is an empty screen
// that Esc or its button leaves.
void leave_for(int option, int value) {
    FELOG_Line("empty %d %d", option, value);
    MENU_RequestRefresh();
    MENU_SwitchScreen(MMENU_EmptyScreen, option, value);
}

// A null item and an index outside the list both give -1, so one test protects the handlers before
// they index the record's arrays.
int selected(const MenuItem* item, int count) {
    const int at = item ? LDR_GetIndex(item) : -1;
    return at >= 0 && at < count ? at : -1;
}

// The answer callback of alerts that only inform.
void nothing(void*, int) {}

// ---- The empty screen ----

MenuItem* g_empty = nullptr;

void back_to_menu() {
    MENU_RequestRefresh();
    MENU_SwitchScreen(MAINMENU_Enter, 0);
}

int empty_back(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) back_to_menu();
    return 0;
}

// Esc counts on the first press, not on key repeat, and is left alone while a pop-up is open, so
// it does not leave the screen underneath.
int empty_keys(MenuEvent* e) {
    if (e->type == MENU_EVENT_KEY && e->code == MENU_PRESS && e->value == MENU_KEY_ESC && MENU_GetPopupDepth() == 0)
        back_to_menu();
    return 0;
}

// Undoes what MMENU_EmptyScreen set up, with the key handler removed before the screen is closed.
int empty_leave(MenuTaskRecord*) {
    MENU_RemoveInputHandler(empty_keys);
    NAV_Reset();
    MENU_CloseScreen();
    g_empty = nullptr;
    return 0;
}

// Option 5 lies outside the ids 0-4 of kProfile, so this goes straight to the screen and not
// through MMENU_ProfileChosen.
void new_profile_yes(CPopupDialog*, int) {
    leave_for(5, 0);
}

} // namespace

// ---- Builders ----

void MMENU_BuildLeagueList(MMenuLeagueList* r, int kind, int) {
    // Another kind leaves the record and g_leagueLive as they were.
    if (kind != 0) return;
    r->kind = 0;
    r->value = 0;
    // The static record is refilled whenever the menu opens. Without this reset a second build
    // would append to the first, and 8 + 8 labels overrun the 12 places.
    r->count = 0;
    for (const Option& o : kLeague) {
        r->ids[r->count] = o.id;
        r->labels[r->count++] = front(o.text);
    }
    r->handler = MMENU_LeagueChosen;
    r->hint = 1351;
    g_leagueLive = r;
}

void MMENU_BuildModeList(MMenuModeList* r, int kind, int value) {
    // A kind outside 0-2 changes neither the record nor g_modeLive.
    if (kind < 0 || kind > 2) return;
    r->kind = kind;
    r->value = value;
    r->count = 0;
    for (const Option& o : kMode) {
        r->ids[r->count] = o.id;
        r->labels[r->count++] = front(o.text);
    }
    r->handler = MMENU_ModeChosen;
    r->hint = 1054;
    g_modeLive = r;
}

void MMENU_SetOptionsEntry(MMenuOptionsEntry* r, int type, int value) {
    r->type = type;
    r->value = value;
    r->handler = MMENU_OptionsChosen;
    r->hint = 1052;
    g_optionsLive = r;
}

MMenuPlainEntry* MMENU_SetLoadGameEntry(MMenuPlainEntry* r, MMenuPlainEntry* other) {
    // When another entry is given, r stays unfilled, so a caller must go on with the returned
    // pointer. MMENU_RegisterBar passes null and can therefore use g_loadGame directly.
    if (other) return other;
    r->kind = 0;
    r->handler = MMENU_LoadGameChosen;
    r->hint = 120;
    return r;
}

void MMENU_SetLoadHighlightEntry(MMenuPlainEntry* r, int kind) {
    if (kind != 0 && kind != 1) return;
    r->kind = kind;
    r->handler = MMENU_LoadHighlightChosen;
    r->hint = 1032;
}

void MMENU_BuildProfileList(MMenuProfileList* r, int type) {
    r->type = type;
    r->count = 0;
    // With no profiles the count stays 0, by which MMENU_RegisterBar knows to add a plain entry in
    // place of a list.
    if (gProfileList.IsEmpty()) {
        r->handler = MMENU_NoProfileChosen;
    } else {
        for (const Option& o : kProfile) {
            r->values[r->count] = o.id;
            r->labels[r->count++] = front(o.text);
        }
        r->handler = MMENU_ProfileChosen;
    }
    r->hint = 2502;
    g_profilesLive = r;
}

// ---- Handlers ----

int MMENU_LeagueChosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !g_leagueLive) return 0;
    const int at = selected(item, g_leagueLive->count);
    if (at < 0) return 0;
    const int id = g_leagueLive->ids[at];
    // These two ids change the rosters, so they are confirmed first. The item travels along as the
    // dialog's data.
    if (id == 10 || id == 11)
        DLG_Confirm(front(495), item, MMENU_RosterResetConfirmed);
    else
        leave_for(id, 0);
    return 0;
}

void MMENU_RosterResetConfirmed(void* data, int value) {
    if (value != ITEM_CHOSEN || !g_leagueLive) return;
    // The id is worked out again from the item, not carried over from the first choice, so the
    // selector must still stand on the same option when the answer arrives.
    const int at = selected(static_cast<MenuItem*>(data), g_leagueLive->count);
    if (at < 0) return;
    const int id = g_leagueLive->ids[at];
    // The base rosters come back with the custom teams' kept; id 10 then
    // empties the clubs into the free pool for a new league.
    if (id == 10) {
        DB_ResetRosters();
        DB_PreparePool(0);
        FELOG_Line("rosters restored, players pooled");
        leave_for(id, 0);
    } else if (id == 11) {
        // Id 11 saves the league at once and stays on the menu, while id 10 saves nothing here and
        // moves on to a screen.
        DB_ResetRosters();
        const int saved = DB_SaveLeague();
        FELOG_Line("rosters restored, league saved %d", saved);
    }
}

int MMENU_ModeValue(int gameMode) {
    // The main menu sets game mode 2 as it opens, which gives 0 here; mode 1 gives 1.
    return gameMode == 2 || gameMode == 3 ? 0 : 1;
}

int MMENU_ModeChosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !g_modeLive) return 0;
    const int at = selected(item, g_modeLive->count);
    if (at < 0) return 0;
    const int id = g_modeLive->ids[at];
    if (id == 2)
        DLG_Alert(front(1211), item, nothing);
    else
        leave_for(id, MMENU_ModeValue(gGameSettings.gameMode));
    return 0;
}

int MMENU_OptionsMode(int type) {
    if (type != 2) return 0;
    const uint8_t* ls = gDbTables.leagueSettings;
    if (!ls) return 0;
    // For type 2, bit 9 (512) of the league settings' value decides: set gives 2, clear gives 3.
    // Other types, or missing settings, have already given 0.
    return DB_Get32(ls, 36) & (1u << 9) ? 2 : 3;
}

int MMENU_OptionsChosen(MenuItem*, int event) {
    if (event != ITEM_CHOSEN || !g_optionsLive) return 0;
    // The dialog opens over the screen, which stays.
    MENU_AddTask(OPTIONS_Enter, MMENU_OptionsMode(g_optionsLive->type), g_optionsLive->value);
    return 0;
}

int MMENU_LoadGameChosen(MenuItem* item, int event) {
    if (event == ITEM_CHOSEN) DLG_Alert(front(259), item, nothing);
    return 0;
}

int MMENU_LoadHighlightChosen(MenuItem* item, int event) {
    if (event == ITEM_CHOSEN) DLG_Alert(front(638), item, nothing);
    return 0;
}

int MMENU_ProfileChosen(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !g_profilesLive) return 0;
    const int at = selected(item, g_profilesLive->count);
    if (at < 0) return 0;
    const int value = g_profilesLive->values[at];
    if (value > 4) return 0;
    // The screen gets the current profile's slot (-1 none).
    const int current = gProfileList.Current();
    // The slot counts only if a profile is really saved in it: current 2 with nothing saved there
    // is passed on as -1.
    leave_for(value, current >= 0 && gProfileList.GetSavedProfile(current) ? current : -1);
    return 0;
}

int MMENU_NoProfileChosen(MenuItem*, int event) {
    if (event != ITEM_CHOSEN) return 0;
    auto* popup = new CYesNoPopup(front(2815), new_profile_yes, POPUP_CloseHandler);
    FELOG_Line("ask new profile");
    // Only a pop-up that could not be shown is deleted here; one on the screen must outlive this
    // call.
    if (!popup->Show()) delete popup;
    return 0;
}

// ---- The main menu's bar ----

MMenuLeagueList* MMENU_LeagueRecord() {
    return &g_league;
}
MMenuModeList* MMENU_ModeRecord() {
    return &g_mode;
}
MMenuProfileList* MMENU_ProfileRecord() {
    return &g_profiles;
}

void MMENU_RegisterBar() {
    // The builders run before the NAV calls, which read the labels, counts and handlers they fill
    // in.
    MMENU_BuildModeList(&g_mode, 0, 0);
    MMENU_BuildLeagueList(&g_league, 0, 0);
    MMENU_SetOptionsEntry(&g_options, 0, 0);
    MMENU_SetLoadGameEntry(&g_loadGame, nullptr);
    MMENU_SetLoadHighlightEntry(&g_loadHighlight, 0);
    MMENU_BuildProfileList(&g_profiles, 0);
    NAV_AddListEntry(1, g_mode.labels, g_mode.count, front(6), g_mode.handler, g_mode.hint);
    NAV_AddListEntry(2, g_league.labels, g_league.count, front(1351), g_league.handler, g_league.hint);
    NAV_AddEntry(4, g_options.handler, g_options.hint);
    NAV_AddEntry(5, g_loadGame.handler, g_loadGame.hint);
    NAV_AddEntry(6, g_loadHighlight.handler, g_loadHighlight.hint);
    if (g_profiles.count > 0)
        NAV_AddListEntry(8, g_profiles.labels, g_profiles.count, front(2501), g_profiles.handler, g_profiles.hint);
    else
        NAV_AddEntry(8, g_profiles.handler, g_profiles.hint);
    NAV_AddEntry(EXIT_BUTTONSLOT, EXIT_ButtonHandler, -1);
}

// ---- The empty screen ----

int MMENU_EmptyScreen(MenuTaskRecord* record) {
    // The task removes itself first, so the screen is set up once; without a record the key counts
    // as 0.
    MENU_RemoveTask(MMENU_EmptyScreen, record ? record->key : 0);
    FELOG_Line("screen empty");
    BACKDROP_SetScreen("mainmenu.fsh", nullptr, 0, nullptr, 3, 1);
    MenuItem* items = MENU_AllocItems(1, MEM_getdefaultflags());
    // Failing here, before the bar, the key handler and the leave callback are set, leaves none of
    // them to undo.
    if (!items) {
        MENU_SwitchScreen(MAINMENU_Enter, 0);
        return 0;
    }
    NAV_Reset();
    NAV_AddEntry(EXIT_BUTTONSLOT, empty_back, -1);
    NAV_Build(&items[0]);
    g_empty = items;
    MENU_OpenScreen(items, 1);
    MENU_AddInputHandler(empty_keys);
    MENU_SetLeaveCallback(empty_leave);
    return 0;
}

// ---- Rectangles ----

int RECT_Left(const MMenuRect* r) {
    return r->left;
}
int RECT_Top(const MMenuRect* r) {
    return r->top;
}
// The right and bottom edges are exclusive: left 10 and right 110 give a width of 100. The 16-bit
// edges widen to int before the subtraction, so it cannot overflow.
int RECT_Width(const MMenuRect* r) {
    return r->right - r->left;
}
int RECT_Height(const MMenuRect* r) {
    return r->bottom - r->top;
}
