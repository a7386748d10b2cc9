#include "frontend/standin/setup.h"

#include "frontend/dialogs/backdrop.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/dialogs/dragdrop.h"
#include "frontend/dialogs/textfield.h"
#include "frontend/loop/loop.h"
#include "frontend/mainmenu/lists.h"
#include "frontend/menu/menu.h"
#include "frontend/profile/profwidget.h"
#include "frontend/standin/teams.h"
#include "frontend/title/exit.h"
#include "frontend/title/title.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/meter.h"
#include "frontend/widgets/scroll.h"
#include "frontend/widgets/slider.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>

namespace {

// ---- The stand-in screen: the "play" item, one of each widget of the kit,
// a name field, an item to drag onto its target and the navigation bar
// (play, quit) over the backdrop ----

constexpr int kPlayX = 220, kPlayY = 200, kPlayW = 200, kPlayH = 60;
MenuItem* g_items = nullptr;
char g_name[16] = "";

enum {
    S_PLAY, S_TOGGLE, S_SELECTOR, S_SLIDER, S_OK, S_METER, S_LIST, S_RATING, S_NAME, S_TARGET, S_DRAG, S_NAV,
    S_TEAMS, S_PROFILE, S_COUNT
};
const char* const kToggle[2] = {"Off", "On"};
const char* const kValues[12] = {"Zero", "One", "Two", "Three", "Four", "Five",
                                 "Six", "Seven", "Eight", "Nine", "Ten", "Eleven"};

int play_action(MenuItem*, int event) {
    if (event != ITEM_ACTIVATED) return 0;
    SETUP_Play();
    return 1;
}

int chosen_starts(MenuItem*, int event) {
    if (event == ITEM_CHOSEN) SETUP_Play();
    return 0;
}

// The set-up screen's options entry: type 2, opening on the display tab.
MMenuOptionsEntry g_options;

// The keys: the arrows move the focus through the items of the top level in
// order (down and right forward, up and left back, wrapping), Home and End
// to the first and the last; Enter activates the item with the focus, or
// the play item.
int keys(MenuEvent* e) {
    if (e->type != MENU_EVENT_KEY || (e->code != MENU_PRESS && e->code != MENU_REPEAT) || !g_items) return 0;
    if (MENU_GetDragItem()) return 0;
    MenuItem* current = MENU_GetCurrentItem();
    if (e->value == MENU_KEY_ENTER) {
        if (e->code != MENU_PRESS) return 0;
        MenuItem* item = current ? current : MENU_GetPopupDepth() ? nullptr : &g_items[S_PLAY];
        if (!item) return 0;
        int cue = MENU_SoundSetCue(item->soundSet, 1);
        if (cue >= 0) FE_PlayCue(cue);
        MENU_SendEvent(item, ITEM_ACTIVATED);
        return 0;
    }
    MenuItem* focusable[128];
    int n = MENU_FocusableItems(focusable, 128);
    if (n == 0) return 0;
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (focusable[i] == current) at = i;
    int next;
    switch (e->value) {
    case MENU_KEY_DOWN:
    case MENU_KEY_RIGHT:
        next = at < 0 ? 0 : (at + 1) % n;
        break;
    case MENU_KEY_UP:
    case MENU_KEY_LEFT:
        next = at < 0 ? n - 1 : (at + n - 1) % n;
        break;
    case MENU_KEY_HOME:
        next = 0;
        break;
    case MENU_KEY_END:
        next = n - 1;
        break;
    default:
        return 0;
    }
    MENU_FocusItem(focusable[next]);
    return 0;
}

// The home side's profile: the current one, else a guest; the arrows choose
// another (a saved profile or none) for the match.
} // namespace

void SETUP_ChooseHomeProfile(int slot) {
    gProfileList.GetProfile(0)->SetProfileSlot(slot);
    FELOG_Line("profile 0 %d", slot);
}

namespace {

int profile_stepped(MenuItem* cycler, int event) {
    if (event == 1 || event == 3) SETUP_ChooseHomeProfile(PROFWIDGET_Step(cycler, event));
    return 0;
}

int leave(MenuTaskRecord*) {
    if (!g_items) return 0;
    MENU_RemoveInputHandler(keys);
    NAV_Reset();
    MENU_CloseScreen();
    g_items = nullptr;
    return 0;
}

void make_play(MenuItem& play) {
    MenuElement* e = ELEM_AllocArray(4, MEM_getdefaultflags());
    play.state = ITEM_SELECTABLE;
    play.soundSet = 1;
    play.flags |= ITEM_VISIBLE | ITEM_HITTABLE;
    play.posX = kPlayX, play.posY = kPlayY;
    play.elements = e;
    play.elementCount = e ? 4 : 0;
    play.actionHandler = play_action;
    play.hint = "Play a match";
    if (!e) return;
    ELEM_InitBox(&e[0], ITEM_SELECTABLE, 1, 0, 0, 0, kPlayW, kPlayH, FE_STANDIN_PLAIN, 0);
    ELEM_InitBox(&e[1], ITEM_FOCUSED | ITEM_PRESSED, 1, 0, 0, 0, kPlayW, kPlayH, FE_STANDIN_HIGHLIGHT, 0);
    ELEM_InitBox(&e[2], ELEM_ALWAYS, 0, 0, 0, 0, kPlayW, kPlayH, 0xFFFFFFFF, 2);
    ELEM_InitText(&e[3], ELEM_ALWAYS, 0, ALIGN_HCENTRE | ALIGN_VCENTRE, kPlayW / 2, kPlayH / 2, "Play", 3,
                  0xFFFFFFFF, 0, 0);
}

} // namespace

int SETUP_Enter(MenuTaskRecord* record) {
    MENU_RemoveTask(SETUP_Enter, record ? record->key : 0);
    // The keyboard goes into home slot 0 (HOCKEY_USERS may say otherwise).
    FE_SetKeyboardUser(FE_KeyboardUserSide());
    FELOG_Line("screen standin");
    BACKDROP_SetScreen("mainmenu.fsh", "Exhibition", 0, nullptr, 3, 1);
    MenuItem* items = MENU_AllocItems(S_COUNT, MEM_getdefaultflags());
    MenuItem* rows = items ? MENU_AllocItems(12, MEM_getdefaultflags()) : nullptr;
    if (!items || !rows) {
        if (items) MENU_FreeItems(items, S_COUNT);
        FE_RequestQuit();
        return 0;
    }
    make_play(items[S_PLAY]);
    TGL_Make(&items[S_TOGGLE], kToggle, 5, nullptr, 0, 0, 40, 70, nullptr);
    LDR_Make(&items[S_SELECTOR], kValues, nullptr, 0, 12, 0, 11, 2, 0, 40, 110, nullptr);
    SLD_Make(&items[S_SLIDER], 0, 40, 160, 160, 11, 1, nullptr);
    BTN_MakeOk(&items[S_OK], 240, 150, chosen_starts);
    PWR_Make(&items[S_METER], 40, 200, 160, 0, 100, 60, 0);
    // The list's rows: the users of the user list.
    const int rowCount = STANDIN_LoadUsers(12);
    for (int n = 0; n < rowCount; ++n) {
        BTN_MakeText(&rows[n], 0, n * 24, STANDIN_RowText(n), 1, nullptr);
        rows[n].flags = (rows[n].flags & ~0xFFu) | uint32_t(n);
    }
    SCL_Make(&items[S_LIST], rows, rowCount, 40, 240, 100, 120, 1, 5);
    BTN_MakeRating(&items[S_RATING], 75, 460, 70, nullptr);
    TXE_Make(&items[S_NAME], g_name, 12, 0, nullptr, 0, 440, 110, 160, TXE_LETTERS | TXE_DIGITS, nullptr,
             [](MenuItem*, int key) { return FILTER_NameChar(key); });
    ITEM_MakeRect(&items[S_DRAG], 460, 300, 0, 40, 24, 0xFFE08020u, 1, 0, nullptr);
    DRG_MakeDraggable(&items[S_DRAG], 1, 0, 0);
    ITEM_MakeRect(&items[S_TARGET], 540, 290, 0, 64, 44, 0xFF20A0E0u, 0, 2, nullptr);
    DRG_MakeTarget(&items[S_TARGET], 1, 12, 10);
    items[S_TARGET].flags &= ~ITEM_HITTABLE; // a place to drop on, not a control
    NAV_Reset();
    NAV_AddEntry(0, chosen_starts, -1);
    MMENU_SetOptionsEntry(&g_options, 2, 2);
    NAV_AddEntry(4, g_options.handler, g_options.hint);
    NAV_AddEntry(EXIT_BUTTONSLOT, EXIT_ButtonHandler, -1);
    NAV_Build(&items[S_NAV]);
    STANDIN_MakeTeams(&items[S_TEAMS], gGameSetup.setup.homeTeam, gGameSetup.setup.awayTeam);
    const int current = gProfileList.Current();
    PROFWIDGET_MakeCycler(&items[S_PROFILE], 440, 160, current >= 0 ? current : PROFILE_GUEST, 0, profile_stepped);
    SETUP_ChooseHomeProfile(PROFWIDGET_GetProfileSlot(&items[S_PROFILE]));
    g_items = items;
    MENU_OpenScreen(items, S_COUNT);
    MENU_AddInputHandler(keys);
    // The quick start of the program's tests: the match begins by itself.
    if (FE_SetupFirst()) MENU_SetIdleTimer(3, [] { SETUP_Play(); });
    MENU_SetLeaveCallback(leave);
    return 0;
}

void SETUP_LeaveIfOpen() {
    leave(nullptr);
}

void SETUP_ControllerText(const GameSetupRecord& setup, char out[13]) {
    for (int slot = 0; slot < 12; ++slot) {
        const int device = setup.slotControllers[slot];
        out[slot] = !setup.slotUsers[slot] ? '-' : device == 0 ? 'K' : char('0' + (device % 10));
    }
    out[12] = 0;
}

void SETUP_Play() {
    if (gFrontEndResult) return;
    // The slots as the set-up screen left them go into the game set-up.
    MakeGameSetup(&gGameSetup.setup);
    FE_FixRules();
    char controllers[13];
    SETUP_ControllerText(gGameSetup.setup, controllers);
    FELOG_Line("setup %d %d %s", gGameSetup.setup.homeTeam, gGameSetup.setup.awayTeam, controllers);
    MENU_RequestRefresh();
    FE_StartMatch();
}
