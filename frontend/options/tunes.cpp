// The menu tunes pop-up of the options' sound page: a toggle for each of
// the five built-in tunes and the user's own, and a play and a stop button
// to hear each built-in one. The toggles edit a copy of the options' copy,
// which reaches it only on accept.
#include "frontend/options/options.h"

#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/menu.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

// Lets the user pick and preview the menu tunes on a private copy of the options dialog's settings
// copy. TUNES_Enter silences the menu music, takes the copy and opens the pop-up; the toggles
// write to the copy, and the play and stop buttons drive the music channel. TUNES_Accept hands a
// changed copy back to the options, whose own accept still has to save it. A close is queued, and
// TUNES_Closed then frees the copy, whose presence marks the pop-up as in use.
constexpr int CLOSE_KEY = 0x54554E45; // "TUNE"
constexpr int X = 43, Y = 59, W = 554, H = 345;
constexpr int TOGGLES = 6, BUILTIN = 5, TOGGLE_X = 290, BUTTON_X = 410, ROW_Y = 68, ROW_STEP = 34, CAPTION = 254;
// Children 0-5 are the toggles, 6-10 the play buttons and 11-15 the stop buttons, 16 in all.
constexpr int C_PLAY = TOGGLES, C_STOP = TOGGLES + BUILTIN, C_COUNT = TOGGLES + 2 * BUILTIN;
// Tune n is queued as row 241 + n, so the built-in tunes take rows 241 to 245.
constexpr int MUSIC_CHANNEL = 1, FIRST_TUNE_ROW = 241;
const char* g_toggleTexts[2] = {};

GameSettings* g_copy = nullptr;
int g_changed = 0;
MenuItem* g_items = nullptr; // the frame's children while open

// Returns a reference, for reading and writing alike. Any n from 5 up lands on customMenuTunes, so
// callers check the range first.
int32_t& tune(GameSettings* s, int n) {
    return n < BUILTIN ? s->menuTune[n] : s->customMenuTunes;
}

// Play and stop of a tune share one place, so exactly one of them is shown. Passing -1 matches no
// tune and brings back every play button.
void show_buttons(int playing) {
    if (!g_items) return;
    for (int n = 0; n < BUILTIN; ++n) {
        MenuItem& play = g_items[C_PLAY + n];
        MenuItem& stop = g_items[C_STOP + n];
        if (n == playing) {
            MENU_DisableItem(&play);
            MENU_ShowItem(&stop);
        } else {
            MENU_ShowItem(&play);
            MENU_DisableItem(&stop);
        }
    }
}

void close_tunes() {
    MENU_AddTask(MENU_ClosePopup, CLOSE_KEY);
    MOUSELIMIT_Pop();
}

void discard_answer(void*, int value) {
    if (value == ITEM_CHOSEN) TUNES_Discard();
}

} // namespace

GameSettings* TUNES_Copy() {
    return g_copy;
}

void TUNES_SetTune(int n, int on) {
    if (!g_copy || n < 0 || n >= TOGGLES) return;
    // Any non-zero value is stored as 1.
    tune(g_copy, n) = on ? 1 : 0;
    g_changed = 1;
    FELOG_Line("tune %d %d", n, on ? 1 : 0);
}

int TUNES_Enter(MenuTaskRecord* record) {
    MENU_RemoveTask(TUNES_Enter, record ? record->key : 0);
    OptionsState* s = OPTIONS_State();
    // Needs the options' copies to work from, and an existing g_copy means the pop-up is already
    // in use.
    if (!s || !s->settings || g_copy) return 0;
    OPTIONS_Sound().stopMusicTask();
    OPTIONS_Sound().stop(MUSIC_CHANNEL);
    g_copy = static_cast<GameSettings*>(MEM_alloc("OPTION", int(sizeof(GameSettings)), MEM_getdefaultflags()));
    if (!g_copy) return 0;
    *g_copy = *s->settings;
    g_changed = 0;
    g_toggleTexts[0] = WIDGETS_Front(24);
    g_toggleTexts[1] = WIDGETS_Front(23);
    MenuItem* items = MENU_AllocItems(1, 0);
    MenuItem* c = items ? DLG_Make(items, X, Y, W, H, WIDGETS_Front(2077), C_COUNT, TUNES_Accept, TUNES_Cancel) : nullptr;
    if (!c) {
        if (items) MENU_FreeItems(items, 1);
        // The null record makes TUNES_Closed free the copy without waiting for a close report.
        TUNES_Closed(0, nullptr);
        return 0;
    }
    DLG_OpaqueBody(&items[0]);
    for (int n = 0; n < TOGGLES; ++n) {
        TGL_Make(&c[n], g_toggleTexts, tune(g_copy, n), WIDGETS_Front(2079 + n), CAPTION, 0, TOGGLE_X,
                 ROW_Y + ROW_STEP * n, TUNES_ToggleClicked);
        ITEM_SetHintId(&c[n], 2085);
    }
    for (int n = 0; n < BUILTIN; ++n) {
        BTN_MakeText(&c[C_PLAY + n], BUTTON_X, ROW_Y + ROW_STEP * n + 6, WIDGETS_Front(2086), 1, TUNES_PlayClicked);
        ITEM_SetHintId(&c[C_PLAY + n], 2088);
        BTN_MakeText(&c[C_STOP + n], BUTTON_X, ROW_Y + ROW_STEP * n + 6, WIDGETS_Front(2087), 1, TUNES_StopClicked);
        ITEM_SetHintId(&c[C_STOP + n], 2089);
    }
    // The child number goes into the low byte of the flags, where the handlers find it: play
    // button 8 is tune 8 - C_PLAY = 2.
    for (int n = 0; n < C_COUNT; ++n) c[n].flags = (c[n].flags & ~0xFFu) | uint32_t(n);
    // Set before TUNES_FillToggles and show_buttons, which do nothing while it is null.
    g_items = c;
    TUNES_FillToggles();
    MENU_LinkParents(items, 1, nullptr);
    MOUSELIMIT_Push(X, Y, W, H);
    if (!MENU_OpenPopup(items, 1, 0, 0, TUNES_Closed)) {
        MOUSELIMIT_Pop();
        MENU_FreeItems(items, 1);
        g_items = nullptr;
        TUNES_Closed(0, nullptr);
        return 0;
    }
    MENU_SetPopupKeys(DLG_Keys);
    show_buttons(-1);
    FELOG_Line("tunes open");
    return 0;
}

void TUNES_Closed(int32_t, MenuTaskRecord* record) {
    // A null record is a direct call to clean up; a real one counts only when value3 is 1.
    if (record && record->value3 != 1) return;
    g_items = nullptr;
    if (g_copy) MEM_free(g_copy);
    g_copy = nullptr;
}

void TUNES_FillToggles() {
    if (!g_items || !g_copy) return;
    for (int n = 0; n < TOGGLES; ++n) TGL_Select(&g_items[n], tune(g_copy, n));
}

int TUNES_ToggleClicked(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !g_copy) return 0;
    const int n = int(item->flags & 0xFF);
    TUNES_SetTune(n, LDR_GetIndex(item));
    return 0;
}

int TUNES_PlayClicked(MenuItem* item, int event) {
    if (event != ITEM_CHOSEN || !g_copy) return 0;
    const int n = int(item->flags & 0xFF) - C_PLAY;
    if (n < 0 || n >= BUILTIN) return 0;
    // The channel is stopped before the next row is queued, so the preview replaces the tune
    // playing.
    OPTIONS_Sound().stop(MUSIC_CHANNEL);
    OPTIONS_Sound().queueRow(MUSIC_CHANNEL, FIRST_TUNE_ROW + n, 0);
    FELOG_Line("music %d", FIRST_TUNE_ROW + n);
    show_buttons(n);
    return 0;
}

int TUNES_StopClicked(MenuItem*, int event) {
    if (event != ITEM_CHOSEN || !g_copy) return 0;
    OPTIONS_Sound().stop(MUSIC_CHANNEL);
    show_buttons(-1);
    return 0;
}

int TUNES_Accept(MenuItem*, int event) {
    if (event != ITEM_CHOSEN || !g_copy) return 0;
    OptionsState* s = OPTIONS_State();
    // Without a change the options' copy stays untouched. With one, the whole record is copied
    // back and the options dialog is marked changed, so its cancel will ask.
    if (g_changed && s && s->settings) {
        *s->settings = *g_copy;
        s->changed = 1;
    }
    // Ends a preview without restarting the menu music; accept or cancel of the options dialog
    // does that.
    OPTIONS_Sound().stop(MUSIC_CHANNEL);
    FELOG_Line("tunes accept");
    close_tunes();
    return 0;
}

int TUNES_Cancel(MenuItem*, int event) {
    if (event != ITEM_CHOSEN || !g_copy) return 0;
    if (g_changed)
        DLG_Confirm(WIDGETS_Front(1974), nullptr, discard_answer);
    else
        TUNES_Discard();
    return 0;
}

// Leaves the options' copy as it was, stops any preview and starts the menu music again before
// queueing the close.
void TUNES_Discard() {
    if (!g_copy) return;
    OPTIONS_Sound().stopMusicTask();
    OPTIONS_Sound().stop(MUSIC_CHANNEL);
    OPTIONS_Sound().startMusic(0);
    FELOG_Line("tunes cancel");
    close_tunes();
}
