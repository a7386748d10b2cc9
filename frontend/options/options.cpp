// The options dialog: its working copies, the frame with its tabs, pages
// and defaults button, and what accept and cancel do.
#include "frontend/options/options.h"

#include "frontend/dialogs/dialogs.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/menu.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "sound/game/aud.h"
#include "sound/vesk/vesk.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Runs the options pop-up on copies of the settings, the rules and the computer opponent's
// records. OPTIONS_Enter makes the copies, builds the frame with its tabs and pages and opens it;
// clicks and keys then edit the copies. OPTIONS_Apply writes them to the live records, while
// OPTIONS_Discard only restores the two live values noted on opening. Both ways out queue a task
// that closes the pop-up, and OPTIONS_Closed frees the copies afterwards. g_open guards the
// handlers, because answers and events can arrive when the dialog is gone.
OptionsState g_state;
bool g_open = false;

constexpr int CLOSE_KEY = 0x4F505453; // "OPTS"
constexpr int FRAME_X = 4, FRAME_Y = 6, FRAME_W = 632, FRAME_H = 450;
// Children of the frame: the tabs, the pages, the defaults button.
constexpr int C_TABS = 0, C_PAGES = 5, C_DEFAULTS = 10, C_COUNT = 11;
// Tab t starts at 20 + 120 * t, so the fifth starts at 500, and a width of 114 leaves 6 between
// neighbours.
constexpr int TAB_X = 20, TAB_Y = 22, TAB_STEP = 120, TAB_W = 114;
constexpr int DEFAULTS_X = 110, DEFAULTS_Y = 378;
constexpr int TAB_LABELS[OPTIONS_TABS] = {3, 2118, 1350, 1349, 1348};
constexpr int MUSIC_A = 1, MUSIC_B = 2; // the menu music's stream channels
constexpr int EFFECTS_VAR = 2;

// ---- The game's sound ----

int game_channels() {
    // Without sound, or without a readable configuration, two channels are assumed, which makes
    // OPTIONS_MakeCopies turn the speaker mode off.
    if (!AUD_IsEnabled()) return 2;
    VeskConfig config{};
    if (VESK_getconfig(&config) != 0) return 2;
    return config.maxchannels;
}
void game_stop_task() {
    TIMER_removetask(FE_MenuMusicTask);
}
// The entries are matched to the fields of OptionsSoundOps by position, so both must keep the same
// order.
const OptionsSoundOps kGameSound{AUD_StreamSetVolume, AUD_StreamStop,     AUD_StreamQueueRow, AUD_SetModuleVar,
                                 game_channels,       FE_StartMenuMusic, game_stop_task};
// Never null: OPTIONS_SetSoundOps puts the game's table in place of a null one, so callers use it
// unchecked.
const OptionsSoundOps* g_sound = &kGameSound;

// Gives a zero-filled block, or null when the allocation fails; the caller has to check.
template <typename T> T* named_block(const char* name, size_t size) {
    void* p = MEM_alloc(name, int(size), MEM_getdefaultflags());
    if (p) std::memset(p, 0, size);
    return static_cast<T*>(p);
}
// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing.
template <typename T> void free_block(T*& p) {
    if (p) MEM_free(p);
    p = nullptr;
}

// The open league's settings record (table 13), null without one.
uint8_t* league_settings() {
    // The result points into the loaded table itself, so what OPTIONS_Apply writes through it
    // changes the league in memory before the file is written.
    return gDbTables.leagueSettings && gDbTables.leagueCount > 0 ? gDbTables.leagueSettings : nullptr;
}
constexpr int LS_RULES = 4, LS_AI = 8, EXH_RULES = 0;

// The record is six 32-bit words at byte offsets 0 to 20, 24 bytes in all; write_record must keep
// the same layout.
void read_record(const uint8_t* at, AI_OPTIONS* r) {
    for (int w = 0; w < 6; ++w) r->words[w] = DB_Get32(at, 4 * w);
}
void write_record(uint8_t* at, const AI_OPTIONS* r) {
    for (int w = 0; w < 6; ++w) DB_Put32(at, 4 * w, r->words[w]);
}

// Null when the dialog has no frame or the frame has too few children, so callers test the result.
// n must not be negative.
MenuItem* child(int n) {
    MenuItem* f = g_state.frame;
    return f && f->children && n < f->childCount ? &f->children[n] : nullptr;
}

// The music channels and the effects level from the live settings.
void sound_from_live() {
    OPTIONS_SetChannelVolume(MUSIC_A, gGameSettings.musicVolume);
    OPTIONS_SetChannelVolume(MUSIC_B, gGameSettings.musicVolume);
    // Scales a percentage to 0-127 in whole numbers: 100 gives 127, and 50 gives 6350 / 100 = 63.
    g_sound->setModuleVar(EFFECTS_VAR, gGameSettings.soundVolume * 127 / 100);
}

// The close is only queued here, so the copies stay valid until OPTIONS_Closed runs. The pop
// matches the MOUSELIMIT_Push in OPTIONS_Enter, so this must run once for each opening.
void close_dialog() {
    MENU_AddTask(MENU_ClosePopup, CLOSE_KEY);
    MOUSELIMIT_Pop();
}

// Hides all pages and clears all tabs before showing the chosen one, so it needs no knowledge of
// the tab shown before and may be called again for the same one.
void show_tab(int tab) {
    g_state.tab = tab;
    for (int t = 0; t < OPTIONS_TABS; ++t) {
        if (MenuItem* page = child(C_PAGES + t)) MENU_DisableItem(page);
        if (MenuItem* button = child(C_TABS + t)) TAB_SetActive(button, 0);
    }
    // Mode 1 leaves the rules and the computer opponent alone.
    if (g_state.mode == 1)
        for (int t = 0; t < 2; ++t)
            if (MenuItem* button = child(C_TABS + t)) BTN_DisableTab(button);
    MenuItem* defaults = child(C_DEFAULTS);
    if (defaults) MENU_DisableItem(defaults);
    if (MenuItem* button = child(C_TABS + tab)) TAB_SetActive(button, 1);
    if (MenuItem* page = child(C_PAGES + tab)) {
        MENU_ShowItem(page);
        MENU_LayoutItem(page);
    }
    // The rules and computer-opponent pages come before OPT_TAB_DISPLAY and show no defaults
    // button.
    if (defaults && tab >= OPT_TAB_DISPLAY) {
        MENU_ShowItem(defaults);
        MENU_SetItemSelectable(defaults, 1);
    }
}

// A league file that cannot be written keeps its old rules; the settings
// are saved all the same.
void table_written(int table, int result) {
    if (result != 0) std::fprintf(stderr, "OPTIONS_Accept - cannot write league table %d\n", table);
}

void discard_answer(void*, int value) {
    if (value == ITEM_CHOSEN) OPTIONS_Discard();
}
// The answer comes later than the click, so g_open is tested again; the tab reset is the one shown
// when the answer arrives.
void reset_answer(void*, int value) {
    if (value == ITEM_CHOSEN && g_open) OPTIONS_ResetTab(g_state.tab);
}

// ---- Keys ----

// A place the keys can put the focus: a line of the page shown (line >= 0),
// or a button of the dialog (line -1).
struct Stop {
    MenuItem* item;
    int line;
};
int g_keyStop = -1; // the stop with the key focus, -1 none yet

// Lists the stops in the order Up and Down walk them: usable lines, defaults, OK, cancel.
// Headings, grey lines and lines left out are skipped. The list is built afresh for each key,
// since a changed value can alter which lines are usable.
int key_stops(Stop* out, int max) {
    int n = 0;
    const int tab = g_state.tab;
    for (int line = 0; line < OPTIONS_LineCount(tab) && n < max; ++line) {
        const OptLineInfo info = OPTIONS_Line(tab, line);
        MenuItem* item = OPTIONS_LineItem(tab, line);
        if (item && info.present && !info.grey && info.kind != OptLineKind::Heading) out[n++] = {item, line};
    }
    MenuItem* defaults = child(C_DEFAULTS);
    if (defaults && tab >= OPT_TAB_DISPLAY && n < max) out[n++] = {defaults, -1};
    if (g_state.frame) {
        if (MenuItem* ok = DLG_FirstButton(g_state.frame); ok && n < max) out[n++] = {ok, -1};
        if (MenuItem* cancel = DLG_LastButton(g_state.frame); cancel && n < max) out[n++] = {cancel, -1};
    }
    return n;
}

// Climbs the parent links from the item, which itself counts as inside, and looks at six levels at
// most. The links must have been set by MENU_LinkParents.
bool inside(const MenuItem* item, const MenuItem* ancestor) {
    for (int up = 0; item && up < 6; ++up, item = item->parent)
        if (item == ancestor) return true;
    return false;
}

// The focus on a stop: its first part the pointer could take (a line's
// arrow or thumb, a button), with the line's hint when the part has none.
void focus_stop(const Stop& stop) {
    // The line is scrolled into view and laid out before the focusable items are collected, so
    // that its parts can be among them.
    if (stop.line >= 0) OPTIONS_RevealLine(g_state.tab, stop.line);
    MENU_LayoutAll();
    MenuItem* parts[128];
    const int count = MENU_FocusableItems(parts, 128);
    MenuItem* target = nullptr;
    for (int i = 0; i < count && !target; ++i)
        if (inside(parts[i], stop.item)) target = parts[i];
    // With nothing focusable in the stop, the focus stays where it was.
    if (!target) return;
    if (target != MENU_GetCurrentItem()) MENU_FocusItem(target);
    if (!target->hint && stop.item->hint) MENU_ShowHint(stop.item->hint);
}

// Works out the neighbouring value, then stores it through OPTIONS_ApplyLine as a click on the
// control would need. Lines without a value, buttons and headings, are left alone.
void step_line(int line, int step) {
    const int tab = g_state.tab;
    const OptLineInfo info = OPTIONS_Line(tab, line);
    // At least 1, so the remainder below never divides by zero.
    const int count = std::max(info.count, 1);
    const int value = OPTIONS_LineValue(tab, line);
    int next = value + step;
    switch (info.kind) {
    // A spinner stops at its ends, while choices and toggles wrap: with three values, a step of -1
    // from 0 gives (-1 + 3) % 3 = 2.
    case OptLineKind::Spinner: next = std::clamp(next, 0, count - 1); break;
    case OptLineKind::Choice:
    case OptLineKind::Toggle: next = (next + count) % count; break;
    default: return;
    }
    // At the end of a spinner nothing changes, so there is no cue and the dialog is not marked
    // changed.
    if (next == value) return;
    if (MenuItem* item = OPTIONS_LineItem(tab, line)) {
        const int cue = MENU_SoundSetCue(item->soundSet, 1);
        if (cue >= 0) FE_PlayCue(cue);
    }
    OPTIONS_ApplyLine(tab, line, next);
    // The controls do not follow the copies by themselves; the refill makes them show the stored
    // value.
    OPTIONS_RefillPage(tab);
}

// On a line Enter accepts the whole dialog, except on a Button line, which opens the tunes pop-up.
// On a button it calls the handler a click would reach.
void enter_stop(const Stop& stop) {
    if (stop.line >= 0) {
        if (OPTIONS_Line(g_state.tab, stop.line).kind == OptLineKind::Button) {
            // Queued under key 0, the key TUNES_Enter uses to remove itself when its record
            // carries it.
            MENU_AddTask(TUNES_Enter, 0);
            return;
        }
        OPTIONS_Accept(nullptr, ITEM_CHOSEN);
        return;
    }
    if (stop.item == child(C_DEFAULTS)) OPTIONS_DefaultsClicked(stop.item, ITEM_CHOSEN);
    else if (g_state.frame && stop.item == DLG_LastButton(g_state.frame)) OPTIONS_Cancel(stop.item, ITEM_CHOSEN);
    else OPTIONS_Accept(stop.item, ITEM_CHOSEN);
}

} // namespace

// Copies alone are enough for a result, so the lines can be worked after OPTIONS_MakeCopies
// without an open dialog.
OptionsState* OPTIONS_State() {
    return g_open || g_state.settings ? &g_state : nullptr;
}

// Only the pointer is kept, so the table must live as long as it is in use.
void OPTIONS_SetSoundOps(const OptionsSoundOps* ops) {
    g_sound = ops ? ops : &kGameSound;
}
const OptionsSoundOps& OPTIONS_Sound() {
    return *g_sound;
}

void OPTIONS_SetChannelVolume(int channel, int percent) {
    g_sound->setVolume(channel, percent);
    FELOG_Line("volume %d %d", channel, percent);
}

// All or nothing: earlier copies are freed first, and if one block is missing the rest are given
// back. A non-null settings pointer therefore means that the other blocks exist too, which
// OPTIONS_ResetTab and OPTIONS_Apply rely on.
int OPTIONS_MakeCopies(int mode) {
    OPTIONS_FreeCopies();
    OptionsState& s = g_state;
    s.mode = mode;
    // The live record is copied as the record it is, whatever its size.
    s.settings = named_block<GameSettings>("OPTIONS", sizeof(GameSettings));
    s.rules = named_block<uint32_t>("RULES", 4);
    for (AI_OPTIONS*& r : s.ai) r = named_block<AI_OPTIONS>("AI_OPTIONS", sizeof(AI_OPTIONS));
    s.profile = named_block<uint8_t>("GAMPRF FILE", 104);
    s.resText = named_block<char>("OPTION", 20 * OPTIONS_RESLINES);
    bool ok = s.settings && s.rules && s.profile && s.resText;
    for (AI_OPTIONS* r : s.ai) ok = ok && r;
    if (!ok) {
        OPTIONS_FreeCopies();
        return 0;
    }
    *s.settings = gGameSettings;
    const uint8_t* ls = league_settings();
    // The mode picks where the rules come from: the open league, the game setup, or the exhibition
    // settings. Modes 2 and 3 without a league record fall through to the exhibition settings.
    if ((mode == 2 || mode == 3) && ls) {
        *s.rules = DB_Get32(ls, LS_RULES);
        for (int k = 0; k < AIOPT_LEVELS; ++k) AIOPT_FillLevel(s.ai[k], k);
        // A league stores one opponent record, for the level in the low two bits of its rules.
        // Rules ending in binary 10 load it into s.ai[2], over the values just filled in; the
        // other levels keep theirs.
        read_record(ls + LS_AI, s.ai[*s.rules & 3]);
    } else if (mode == 4 || mode == 5) {
        *s.rules = gGameSetup.setup.rules;
        for (int k = 0; k < AIOPT_LEVELS; ++k) AIOPT_FillLevel(s.ai[k], k);
    } else {
        *s.rules = DB_Get32(gExhibitionSettings, EXH_RULES);
        for (int k = 0; k < AIOPT_LEVELS; ++k) AIOPT_ReadLevel(k, s.ai[k]);
    }
    // From here on s.level holds the level; OPTIONS_Apply puts it back into the low two bits of
    // the rules.
    s.level = int(*s.rules & 3);
    // A four-channel output is needed for the speaker mode.
    if (g_sound->outputChannels() < 4) s.settings->speakerMode = 0;
    return 1;
}

// May be called at any time, even twice, since free_block skips null pointers. The pages are
// forgotten first, before the blocks they display go away.
void OPTIONS_FreeCopies() {
    OptionsState& s = g_state;
    OPTIONS_ForgetPages();
    free_block(s.settings);
    free_block(s.rules);
    for (AI_OPTIONS*& r : s.ai) free_block(r);
    free_block(s.profile);
    free_block(s.resText);
    s.resCount = 0;
}

int OPTIONS_Enter(MenuTaskRecord* record) {
    const int mode = record ? record->key : 0;
    // A first tab outside 0 to 4 falls back to tab 0.
    const int first = record && record->value1 >= 0 && record->value1 < OPTIONS_TABS ? record->value1 : 0;
    // Taken off the task list before anything can return early, so one request opens the dialog
    // once at most.
    MENU_RemoveTask(OPTIONS_Enter, mode);
    if (g_open) {
        // The dialog is still up, so a second request is dropped without touching its copies.
        if (MENU_GetPopupDepth() > 0) return 0;
        // The front end left with the dialog open (a match started by a
        // timer): its levels are gone, only the copies are left to free.
        g_open = false;
        g_state.frame = nullptr;
        // A null record makes TUNES_Closed free the tunes' copy whatever the state of its pop-up.
        TUNES_Closed(0, nullptr);
        OPTIONS_FreeCopies();
    }
    OptionsState& s = g_state;
    // Noted before any control can act, since these two live values change at once and
    // OPTIONS_Discard has to restore them.
    s.openHelpText = gGameSettings.helpText;
    s.openSoundVolume = gGameSettings.soundVolume;
    s.changed = 0;
    if (!OPTIONS_MakeCopies(mode)) return 0;
    s.tab = first;
    OPTIONS_LoadTexts();
    MenuItem* items = MENU_AllocItems(1, 0);
    MenuItem* children = items ? DLG_Make(items, FRAME_X, FRAME_Y, FRAME_W, FRAME_H, nullptr, C_COUNT, OPTIONS_Accept,
                                          OPTIONS_Cancel)
                               : nullptr;
    if (!children) {
        // No pop-up has taken the items yet, so they are freed here by hand.
        if (items) MENU_FreeItems(items, 1);
        OPTIONS_FreeCopies();
        return 0;
    }
    s.frame = &items[0];
    DLG_OpaqueBody(s.frame); // the main menu's entries below are busy
    g_open = true;
    for (int t = 0; t < OPTIONS_TABS; ++t) {
        BTN_MakeTab(&children[C_TABS + t], WIDGETS_Front(TAB_LABELS[t]), TAB_W, TAB_X + TAB_STEP * t, TAB_Y,
                    OPTIONS_TabClicked);
        // The low byte of the flags carries the tab's number, which OPTIONS_TabClicked reads back;
        // the higher bits stay as BTN_MakeTab set them.
        children[C_TABS + t].flags = (children[C_TABS + t].flags & ~0xFFu) | uint32_t(t);
    }
    OPTIONS_BuildPages(&children[C_PAGES]);
    BTN_MakeText(&children[C_DEFAULTS], DEFAULTS_X, DEFAULTS_Y, WIDGETS_Front(27), 1, OPTIONS_DefaultsClicked);
    ITEM_SetHintId(&children[C_DEFAULTS], 1119);
    MENU_LinkParents(items, 1, nullptr);
    show_tab(first);
    MOUSELIMIT_Push(FRAME_X, FRAME_Y, FRAME_W, FRAME_H);
    // On failure each earlier step is undone here: the pointer limit, the items, the open state
    // and the copies.
    if (!MENU_OpenPopup(items, 1, 0, 0, OPTIONS_Closed)) {
        MOUSELIMIT_Pop();
        MENU_FreeItems(items, 1);
        g_open = false;
        s.frame = nullptr;
        OPTIONS_FreeCopies();
        return 0;
    }
    g_keyStop = -1;
    MENU_SetPopupKeys(OPTIONS_Keys);
    FELOG_Line("options open %d %d", mode, first);
    return 0;
}

void OPTIONS_Closed(int32_t, MenuTaskRecord* record) {
    // Only a record with value3 equal to 1 means this pop-up has closed; other calls must leave
    // the copies alone.
    if (!record || record->value3 != 1) return;
    g_open = false;
    g_state.frame = nullptr;
    OPTIONS_FreeCopies();
}

int OPTIONS_TabClicked(MenuItem* item, int event) {
    if ((event != ITEM_ACTIVATED && event != ITEM_CHOSEN) || !g_open) return 0;
    const int tab = int(item->flags & 0xFF);
    // Mode 1 bars the first two tabs here as well as by disabling their buttons, since
    // OPTIONS_Keys also calls this handler.
    if (tab < 0 || tab >= OPTIONS_TABS || (g_state.mode == 1 && tab < 2)) return 0;
    if (tab != g_state.tab) FELOG_Line("options tab %d", tab);
    show_tab(tab);
    return 0;
}

int OPTIONS_DefaultsClicked(MenuItem*, int event) {
    // Only asks the question; the reset itself waits for reset_answer.
    if (event != ITEM_CHOSEN || !g_open || g_state.tab < OPT_TAB_DISPLAY) return 0;
    DLG_Confirm(WIDGETS_Front(1286), nullptr, reset_answer);
    return 0;
}

// Resets the copies behind one tab and marks the dialog changed, so cancel will ask first. The
// hint switch and the volumes also go to the live settings or channels at once.
void OPTIONS_ResetTab(int tab) {
    OptionsState& s = g_state;
    if (!s.settings) return;
    GameSettings& o = *s.settings;
    uint32_t& r = *s.rules;
    s.changed = 1;
    switch (tab) {
    case OPT_TAB_RULES: {
        uint32_t cleared = 0;
        // Bits 13 to 16 are missing from the list because the display tab resets them. The level
        // in the low two bits is kept from s.level, and bits 18, 24 and 27 end up set.
        for (int b : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 17, 19, 20, 21, 22, 23, 25, 26}) cleared |= 1u << b;
        r = ((r & ~cleared) & ~3u) | uint32_t(s.level) | 1u << 18 | 1u << 24 | 1u << 27;
        break;
    }
    case OPT_TAB_AI:
        // Only the level shown is reset; edits to the other levels stay.
        AIOPT_FillLevel(s.ai[s.level], s.level);
        break;
    case OPT_TAB_DISPLAY:
        // Bits 13 and 14 form one two-bit field, cleared and then set to 1; bits 15 and 16 are
        // switched on.
        r = (r & ~(3u << 13)) | 1u << 13 | 1u << 15 | 1u << 16;
        o.camera = 5, o.autoZoom = 0, o.breakawayCamera = 1, o.onplayCams = 4, o.names = 1, o.clock = 1;
        o.momentum = 1, o.shotMeter = 1, o.puckShadow = 1, o.helpText = 1;
        gGameSettings.helpText = o.helpText;
        // The hint of the item with the focus shows again.
        if (MenuItem* current = MENU_GetCurrentItem()) SetCurrentItem(current);
        break;
    case OPT_TAB_DETAILS:
        o.onplayPlayer = RMDefaultOnplayPlayerDetail();
        o.offplayPlayer = RMDefaultOffplayDetail();
        o.onplayArena = RMDefaultOnplayArenaDetail();
        o.offplayArena = RMDefaultOffplayDetail();
        o.resolution = 0;
        // With hardware acceleration on, the software detail keeps its value.
        if (o.hardwareAcceleration == 0) o.softwareDetail = 1;
        break;
    case OPT_TAB_SOUND:
        o.musicVolume = o.soundVolume = o.crowdVolume = o.pbpVolume = o.rinkSpeechVolume = o.frontendSpeechVolume = 100;
        o.colour = 1, o.audioQuality = 2, o.speakerMode = 0;
        // What the volume lines do at once, the defaults do too: the music
        // plays on channel 1 with 2 following it.
        OPTIONS_SetChannelVolume(MUSIC_A, o.musicVolume);
        OPTIONS_SetChannelVolume(MUSIC_B, o.musicVolume);
        gGameSettings.soundVolume = o.soundVolume;
        break;
    default:
        return;
    }
    FELOG_Line("options defaults %d", tab);
    OPTIONS_RefillPage(tab);
}

void OPTIONS_Apply() {
    OptionsState& s = g_state;
    if (!s.settings) return;
    const int level = s.level & 3;
    // The level shown on the opponent page replaces the low two bits: rules 0x40005 with level 2
    // become 0x40004 | 2 = 0x40006.
    const uint32_t rules = (*s.rules & ~3u) | uint32_t(level);
    // Modes outside 0 to 3 write no rules or opponent records, only the settings further down.
    if (s.mode >= 0 && s.mode <= 3) {
        uint8_t* ls = league_settings();
        if ((s.mode == 2 || s.mode == 3) && ls) {
            DB_Put32(ls, LS_RULES, rules);
            // The league has room for one record, so only the chosen level's values are kept.
            write_record(ls + LS_AI, s.ai[level]);
            table_written(DBKEY_LEAGUE, DB_WriteTable(DBKEY_LEAGUE, ls, DB_LEAGUESIZE, 1));
        } else {
            DB_Put32(gExhibitionSettings, EXH_RULES, rules);
            for (int k = 0; k < AIOPT_LEVELS; ++k) AIOPT_WriteLevel(k, s.ai[k]);
            // The game setup takes over just the level; its other rule bits stay as they are.
            gGameSetup.setup.rules = (gGameSetup.setup.rules & ~3u) | uint32_t(level);
            table_written(DBKEY_EXHIBITION,
                          DB_WriteTable(DBKEY_EXHIBITION, gExhibitionSettings, int(sizeof gExhibitionSettings), 1));
        }
    }
    // The live record must be replaced before the last call, because sound_from_live reads its
    // volumes from there.
    gGameSettings = *s.settings;
    SaveSettings(&gGameSettings);
    sound_from_live();
}

// The copies are applied before close_dialog, since closing leads to their being freed.
int OPTIONS_Accept(MenuItem*, int event) {
    if (event != ITEM_CHOSEN || !g_open) return 0;
    OPTIONS_Apply();
    FELOG_Line("options accept");
    g_sound->stopMusicTask();
    g_sound->startMusic(1);
    close_dialog();
    return 0;
}

int OPTIONS_Cancel(MenuItem*, int event) {
    if (event != ITEM_CHOSEN || !g_open) return 0;
    // Unsaved edits bring up a question, and discard_answer finishes the job on a yes; otherwise
    // the dialog closes straight away.
    if (g_state.changed)
        DLG_Confirm(WIDGETS_Front(1974), nullptr, discard_answer);
    else
        OPTIONS_Discard();
    return 0;
}

void OPTIONS_Discard() {
    if (!g_open) return;
    // The live values go back first, because sound_from_live sends out whatever the live settings
    // hold.
    gGameSettings.helpText = g_state.openHelpText;
    gGameSettings.soundVolume = g_state.openSoundVolume;
    sound_from_live();
    FELOG_Line("options cancel");
    // The tune task comes back too: the tunes pop-up may have removed it.
    g_sound->stopMusicTask();
    g_sound->startMusic(1);
    close_dialog();
}

int OPTIONS_Keys(MenuEvent* e) {
    if (!g_open || !g_state.frame || e->type != MENU_EVENT_KEY) return 0;
    if (e->code != MENU_PRESS && e->code != MENU_REPEAT) return 0;
    // Only while the dialog is the top level (not under a question or the
    // tunes pop-up).
    if (MENU_GetPopupItems() != g_state.frame) return 0;
    Stop stops[40];
    const int count = key_stops(stops, 40);
    if (count == 0) return 0;
    // The pointer may have moved the focus: the keys go on from there.
    if (MenuItem* current = MENU_GetCurrentItem())
        for (int n = 0; n < count; ++n)
            if (inside(current, stops[n].item)) g_keyStop = n;
    // The list can be shorter than at the last key when lines turn grey: index 9 with 8 stops left
    // becomes 7.
    if (g_keyStop >= count) g_keyStop = count - 1;
    // Held keys repeat only moves and value steps; changing page, Enter and Esc need a fresh
    // press.
    const bool first = e->code == MENU_PRESS;
    switch (e->value) {
    case MENU_KEY_DOWN:
    case MENU_KEY_UP: {
        const int step = e->value == MENU_KEY_DOWN ? 1 : -1;
        // Without a stop yet, either key goes to the first one; later moves halt at both ends
        // instead of wrapping.
        g_keyStop = g_keyStop < 0 ? 0 : std::clamp(g_keyStop + step, 0, count - 1);
        focus_stop(stops[g_keyStop]);
        break;
    }
    case MENU_KEY_HOME:
    case MENU_KEY_END:
        g_keyStop = e->value == MENU_KEY_HOME ? 0 : count - 1;
        focus_stop(stops[g_keyStop]);
        break;
    case MENU_KEY_LEFT:
    case MENU_KEY_RIGHT:
        if (g_keyStop >= 0 && stops[g_keyStop].line >= 0) {
            step_line(stops[g_keyStop].line, e->value == MENU_KEY_RIGHT ? 1 : -1);
            // The step refilled the page, so the focus and its hint are set again on the same
            // stop.
            focus_stop(stops[g_keyStop]);
        }
        break;
    case MENU_KEY_PAGEUP:
    case MENU_KEY_PAGEDOWN: {
        if (!first) break;
        const int step = e->value == MENU_KEY_PAGEDOWN ? 1 : -1;
        // In mode 1 the first two tabs are barred, so Page Up halts at tab 2.
        const int lowest = g_state.mode == 1 ? 2 : 0;
        const int tab = std::clamp(g_state.tab + step, lowest, OPTIONS_TABS - 1);
        if (tab == g_state.tab) break;
        if (MenuItem* button = child(C_TABS + tab)) OPTIONS_TabClicked(button, ITEM_CHOSEN);
        // The old index belongs to the other page's list, so the keys start over.
        g_keyStop = -1;
        break;
    }
    case MENU_KEY_ENTER:
        if (first) enter_stop(g_keyStop >= 0 ? stops[g_keyStop] : Stop{nullptr, 0});
        break;
    case MENU_KEY_ESC:
        if (first) OPTIONS_Cancel(nullptr, ITEM_CHOSEN);
        break;
    default: break;
    }
    return 0;
}
