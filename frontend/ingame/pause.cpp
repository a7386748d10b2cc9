// The in-game menus' life in a match and the pause: set-up and shutdown with
// the controller layer's hooks, the per-frame step, the pause state and its
// menu, the resume, restart and quit paths.
//
// A pause runs: play, paused (menu active, in-play clear), a sub-screen
// (menu active), leaving (exit action set, the panel going), play again.
#include "arena/camera/camman.h"
#include "arena/replay/replay.h"
#include "arena/services.h"
#include "broadcast/overlay/ovman.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/format.h"
#include "frontend/ingame/screens/listmenu.h"
#include "frontend/loop/loop.h"
#include "frontend/menu/kit.h"
#include "frontend/profile/profilelist.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/log/matchlog.h"
#include "match/snapshot/snapshot.h"
#include "match/state/state.h"
#include "shell/ctrl/ctrl.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sound/duck/duck.h"
#include "sound/game/aud.h"
#include "sound/speech/lines.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;
constexpr int kItemX = 70, kItemY = 50, kItemW = 433 - 2 * 70, kItemH = 20, kItemStep = 22;

GMPauseState g_pause;
GMMatchHooks g_hooks;

// The window zooms in from depth 2000 and fades in.
const GroverTransition kPauseEntry{0, 0, 2000.0f - GROVER_DEPTH, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 30, 0, 0};

// The pause menu's entries (the items' ids).
enum : int {
    PE_RESUME, PE_STARS, PE_SETTINGS, PE_STATS, PE_AWAYTEAM, PE_HOMETEAM, PE_PROFILE, PE_CONTROLLERS, PE_REPLAY,
    PE_QUIT, PE_COUNT
};

int mode() {
    return gGameSetup.setup.gameMode;
}
bool replay_flag() {
    return gReplay.flags & 1;
}
bool replay_has_frames() {
    return gReplay.store && gReplay.store->FrameCount() > 0;
}
bool profile_marked() {
    for (int side = 0; side < 2; ++side)
        if (const CMatchProfile* p = gProfileList.GetProfile(side); p && p->m_tracking) return true;
    return false;
}

void log_line(const char* what, int value = -1) {
    char text[32];
    if (value >= 0)
        std::snprintf(text, sizeof text, "%s %d", what, value);
    else
        std::snprintf(text, sizeof text, "%s", what);
    if (FELOG_On()) FELOG_Line("%s", text);
    MATCHLOG_Text(uint32_t(gMatch.tick), text);
}

bool users_in_match() {
    int home = 0, away = 0;
    CTRL_GetTeamControllerCounts(&home, &away);
    return home + away > 0;
}

void set_players_running(int on) {
    if (g_hooks.setPlayersRunning) g_hooks.setPlayersRunning(on);
}

int percent(double value) {
    const long v = std::lround(value);
    return int(v < 0 ? 0 : v > 100 ? 100 : v);
}

int module_level(int value) {
    return percent(value) * 127 / 100;
}

// Closing with an exit action (only while the menu is active). A resume or
// restart that comes while a sub-screen is up closes that screen and plays on
// at once: no pause menu panel is left to carry the action.
void close_with(int action) {
    if (!g_pause.menuActive) return;
    GMClearInputHandler(GMInputHandler);
    GMEndCapture();
    CTRL_SetMenuControl(2, 0);
    g_pause.exitAction = action;
    GMRequestClose(0);
    if (!g_pause.menuShown && (action == 1 || action == 2)) {
        g_pause.exitAction = 0;
        g_pause.inPlay = 1;
    }
}

void close_pause(MenuTaskRecord*) {
    GMCloseScreen(0);
}

// Opens a screen of the kind that takes the task record once this one has
// gone; the menu stays the controllers'.
void open_after(GMCallback screen) {
    GMSetFollowUp(screen, 0, 0, 0, 0);
    GMRequestClose(0);
}

// ---- Quit question ----

int on_quit_answer(MenuItem* item, int event) {
    if (event != GME_ACTIVATE) return 0;
    const bool yes = GMListEntryId(item) == 0;
    GMPopPopup(nullptr); // the item is gone
    if (yes) {
        g_pause.menuActive = 1;
        close_with(3);
    }
    return 1;
}

void ask_quit() {
    GMBeginPopup(0, 39, 393, 280, TXT_Get(0, 372), 0, 2, on_quit_answer);
    GMAddPopupEntry(0, TXT_Get(0, 373), 0, 0);
    GMAddPopupEntry(1, TXT_Get(0, 374), 0, 1);
    GMOpenPopup();
}

// ---- The menu's items ----

int on_pause_item(MenuItem* item, int event) {
    if (event == GME_BACK) {
        GMRequestResume();
        return 1;
    }
    if (event != GME_ACTIVATE) return 0;
    switch (GMListEntryId(item)) {
    case PE_RESUME: GMRequestResume(); break;
    case PE_STARS: open_after(GMOpenStarsScreen); break;
    case PE_SETTINGS: open_after(GMOpenSettingsMenu); break;
    case PE_STATS: open_after(GMOpenStatsMenu); break;
    case PE_PROFILE: open_after(GMProfileMenu); break;
    case PE_CONTROLLERS:
        GMNextScreen(0, GMOpenControllerScreen, 0, 1, 1);
        break;
    case PE_REPLAY:
        GMClearInputHandler(GMInputHandler);
        set_players_running(1);
        open_after(GMOpenReplayScreen);
        break;
    case PE_QUIT: ask_quit(); break;
    default: break;
    }
    return 0;
}

// Which entries the menu shows now, top to bottom.
int shown_entries(int out[PE_COUNT]) {
    const int m = mode();
    const bool over = MATCH_EvaluateEnd() == 0;
    int n = 0;
    if (!g_pause.breakFlag) out[n++] = PE_RESUME;
    if (over && m != 3 && m != 4 && !replay_flag()) out[n++] = PE_STARS;
    if (!replay_flag()) out[n++] = PE_SETTINGS;
    if (m != 4 && !replay_flag()) out[n++] = PE_STATS;
    if (m != 3 && m != 4 && !over) out[n++] = PE_AWAYTEAM, out[n++] = PE_HOMETEAM;
    if (m != 4 && profile_marked()) out[n++] = PE_PROFILE;
    out[n++] = PE_CONTROLLERS;
    if (replay_has_frames()) out[n++] = PE_REPLAY;
    out[n++] = PE_QUIT;
    return n;
}

void init_entry(MenuItem* item, int id, int row) {
    const char* text = nullptr;
    bool owned = false;
    switch (id) {
    case PE_RESUME: text = TXT_Get(0, 370); break;
    case PE_STARS: text = TXT_Get(0, 804); break;
    case PE_SETTINGS: text = TXT_Get(0, mode() == 3 ? 69 : 763); break;
    case PE_STATS: text = TXT_Get(0, 67); break;
    case PE_AWAYTEAM:
    case PE_HOMETEAM: {
        const SetupTeamBlock& team = gGameSetup.setup.team[id == PE_AWAYTEAM ? 1 : 0];
        char name[sizeof team.name + 1] = {};
        std::memcpy(name, team.name, sizeof team.name);
        text = GMFormatBlock(id == PE_AWAYTEAM ? "AWAY_TMOPT" : "HOME_TMOPT", 64, TXT_Get(0, 1069), {name});
        owned = text != nullptr;
        break;
    }
    case PE_PROFILE: text = TXT_Get(0, 992); break;
    case PE_CONTROLLERS: text = TXT_Get(0, 365); break;
    case PE_REPLAY: text = TXT_Get(0, 363); break;
    default: text = TXT_Get(0, 371); break;
    }
    GMInitButton(item, kItemX, kItemY + kItemStep * row, kItemW, kItemH, text, id, 0, on_pause_item);
    if (owned && item->elements) item->elements[0].flags |= ELEM_OWNSTEXT;
    if (id == PE_AWAYTEAM || id == PE_HOMETEAM) GMGreyItem(item);
}

} // namespace

// ---- Set-up ----

bool GMIsMenuActive() {
    return !g_pause.up || g_pause.menuActive || !g_pause.inPlay;
}

static int menu_up() {
    return g_pause.up && (g_pause.menuActive || !g_pause.inPlay);
}
// The line menus are not screens of the pause: the pause key still pauses
// (and closes them).
static int screen_shown() {
    return (GMGetScreenItems(0) != nullptr && !GMIsLineMenuOpen(0)) ||
           (GMGetScreenItems(1) != nullptr && !GMIsLineMenuOpen(1));
}

// The screenshot key's request, taken by the frame loop once the next frame
// is drawn: the key task runs between frames, when the match's picture is
// not the current window.
static int g_screenshotAsked = 0;
static void ask_screenshot() {
    g_screenshotAsked = 1;
}

int GMTakeScreenshotRequest() {
    const int asked = g_screenshotAsked;
    g_screenshotAsked = 0;
    return asked;
}

void GMInitMENU() {
    std::memset(static_cast<void*>(gGMSides), 0, sizeof gGMSides);
    gGMSides[0].panel = gGMSides[1].panel = -1;
    GMResetLineMenus();
    GMResetTipPanel();
    GMEndCapture();
    GMDisableInput();
    INSAMP_SetPauseHook(GMPauseHook);
    INSAMP_SetResumeHook(GMResumeHook);
    INSAMP_SetRestartHook(GMRestartHook);
    gCtrlHooks.menuUp = menu_up;
    gCtrlHooks.menuScreenShown = screen_shown;
    gCtrlHooks.screenshot = ask_screenshot;
    g_screenshotAsked = 0;
    g_pause = GMPauseState{};
    g_pause.up = 1;
    g_pause.inPlay = 1;
}

void GMShutdownMENU() {
    for (int side = 0; side < 2; ++side) {
        if (gGMSides[side].panel >= 0) GROVER_FreePanel(gGMSides[side].panel);
        GMFreeScreen(side);
    }
    std::memset(static_cast<void*>(gGMSides), 0, sizeof gGMSides);
    gGMSides[0].panel = gGMSides[1].panel = -1;
    GMDisableInput();
    INSAMP_SetPauseHook(nullptr);
    INSAMP_SetResumeHook(nullptr);
    INSAMP_SetRestartHook(nullptr);
    if (gCtrlHooks.menuUp == menu_up) gCtrlHooks.menuUp = nullptr;
    if (gCtrlHooks.menuScreenShown == screen_shown) gCtrlHooks.menuScreenShown = nullptr;
    if (gCtrlHooks.screenshot == ask_screenshot) gCtrlHooks.screenshot = nullptr;
    g_screenshotAsked = 0;
    GMResetLineMenus();
    g_pause = GMPauseState{};
}

void GMFrameMENU() {
    if (g_pause.up) GMUpdate();
}

int GM_IsUp() {
    return g_pause.up;
}

void GMSetMatchHooks(const GMMatchHooks* hooks) {
    g_hooks = hooks ? *hooks : GMMatchHooks{};
}

const GMPauseState& GMGetPauseState() {
    return g_pause;
}

// ---- The pause ----

int GMPauseHook(int reason) {
    if (GMIsMenuActive() || HIGHLIGHT_Running()) return 0;
    // The flow's own pauses (the intermission, the end of the game) are the
    // users' to answer: a match without a controller on either team, and the
    // tests' quick start, which runs unattended, play on through them and
    // end by themselves.
    if (reason != 1 && (!users_in_match() || FE_SetupFirst())) {
        if (reason == 3)
            gFlow.quitCode = 2;
        else
            MATCH_Resume();
        return 0;
    }
    if (reason == 1) AUD_Pause();
    AUD_PlayEvent(56, 0, nullptr);
    set_players_running(0);
    OVMAN::HideAllPanels();
    GMCloseLineMenus();
    CTRL_RefreshConsetRecords();
    CTRL_SetMenuControl(2, 1);
    CTRL_FlushMenuInput();
    GMChooseTip();
    log_line(reason == 2 ? "intermission" : reason == 3 ? "end of game" : "pause", reason);
    MenuTaskRecord context{0, reason, 0, 0};
    GMOpenPauseMenu(&context);
    return 1;
}

void GMOpenPauseMenu(MenuTaskRecord* context) {
    const int entry = context ? context->key : 0;
    GMRemoveSideCallbacks(0, GMOpenPauseMenu);
    if (GMIsReplayActive() || HIGHLIGHT_Running()) return;
    if (entry == 1 && !g_pause.inPlay) return;
    if (entry == 0 && (g_pause.menuActive || !g_pause.inPlay)) return;
    if (entry == 2 && !g_pause.menuActive) return; // resumed meanwhile
    if (GMGetScreenItems(0)) return;
    if (entry != 2 && context) g_pause.reason = context->value1;
    g_pause.menuActive = 1;
    CAMMAN_EnterReplayViewer();
    g_pause.inPlay = 0;
    g_pause.exitAction = 0;
    if (g_pause.reason == 3) g_pause.breakFlag = 1;

    int ids[PE_COUNT];
    const int n = shown_entries(ids);
    MenuItem* items = GMNewItems(n + 1, "PAUSEMENU");
    if (!items) return;
    GMInitWindow(&items[0], 0, 0, kPanelW, kPanelH, TXT_Get(0, 362), nullptr, 0, 0, 0);
    MenuItem* focus = nullptr;
    MenuItem* stars = nullptr;
    for (int i = 0; i < n; ++i) {
        init_entry(&items[1 + i], ids[i], i);
        if (ids[i] == PE_RESUME) focus = &items[1 + i];
        if (ids[i] == PE_STARS) stars = &items[1 + i];
    }
    g_pause.firstItem = focus;
    if (!focus) focus = stars ? stars : &items[n];
    GMLinkColumn(&items[1], n, 1);
    GMSetCloseCallback(0, close_pause);
    GMSetInputHandler(GMInputHandler);
    GMEnableInput();
    GMOpenScreen(items, n + 1, 0);
    GMSetFocus(focus, 0);
    GMMarkDirtyTree(items, n + 1);
    const GroverTransition* in = entry == 0 || entry == 1 ? &kPauseEntry : nullptr;
    GMAttachPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, in, nullptr,
                                      GMPauseMenuNotify, 0, GROVER_KIND_WINDOW, 1.0f, 0));
    g_pause.menuShown = 1;
}

void GMReopenPauseMenu(MenuTaskRecord* context) {
    MenuTaskRecord back{2, 0, 0, context ? context->value3 : 0};
    GMOpenPauseMenu(&back);
}

void GMPauseMenuNotify(int code) {
    if (code == GROVER_ARRIVED) {
        GMSetInputHandler(GMInputHandler);
        CTRL_FlushMenuInput();
        GMEndCapture();
        return;
    }
    if (code != GROVER_GONE) return;
    GMFreeScreen(0);
    g_pause.menuShown = 0;
    g_pause.firstItem = nullptr;
    const int action = g_pause.exitAction;
    g_pause.exitAction = 0;
    if (action != 0) GMDisableInput();
    if (action == 0) {
        // The queued sub-screen.
        GMNextScreenGone(0);
        GMRequestFollowUp(0);
    } else if (action == 3) {
        gGameSetup.setup.savedFileState = MATCH_EvaluateEnd() != 0 ? 3 : 0;
        gFlow.quitCode = 2;
        g_pause.breakFlag = 0;
        g_pause.menuActive = 0;
        log_line("quit");
    } else {
        // Play again first: the line menus do not open over a pause.
        g_pause.inPlay = 1;
        for (int side = 0; side < 2; ++side)
            if (MATCH_TakeTeamRequest(side)) GMOpenLineMenu(side);
        if (FIGHT_GetPhase() == 4) OVMAN::RestartPanels();
    }
    g_pause.inPlay = 1;
}

void GMRequestResume() {
    // Menu time must not count down the overlay's panels.
    OVMAN::ResumePanels();
    if (g_pause.breakFlag) return;
    if (!g_pause.specialMatch) CTRL_PostMessage(0, 11, nullptr, 0);
}

void GMRequestRestart() {
    if (!g_pause.specialMatch) CTRL_PostMessage(0, 13, nullptr, 0);
}

void GMLeavePause() {
    g_pause.menuActive = 0;
    CAMMAN_LeaveReplayViewer();
    set_players_running(1);
}

int GMResumeHook() {
    // Play goes on: the commentary may say where the game stands (once a
    // period; the intermission's hold resumes through here too).
    PBP_PeriodLine();
    if (!g_pause.menuActive && g_pause.inPlay) return 0;
    close_with(1);
    AUD_Resume();
    // The volumes of play, lowered under the crowd and ducked under speech.
    const GameSettings& s = gGameSettings;
    AUD_StreamSetVolume(2, DMAN_DuckedVolume(percent(s.musicVolume * 0.72), 2));
    const int crowd = int(std::lround(module_level(s.crowdVolume) * 0.5125));
    AUD_SetModuleVar(0, crowd);
    AUD_SetModuleVar(1, crowd);
    AUD_StreamSetVolume(0, percent(s.pbpVolume * 1.25));
    AUD_StreamSetVolume(1, DMAN_DuckedVolume(percent(s.rinkSpeechVolume * 0.36), 3));
    GMLeavePause();
    log_line("resume");
    return 1;
}

int GMRestartHook() {
    if (!g_pause.menuActive && g_pause.inPlay) return 0;
    close_with(2);
    AUD_Resume();
    const GameSettings& s = gGameSettings;
    AUD_StreamSetVolume(0, percent(s.pbpVolume));
    AUD_StreamSetVolume(2, percent(s.musicVolume));
    AUD_StreamSetVolume(1, percent(s.rinkSpeechVolume));
    AUD_SetModuleVar(0, module_level(s.crowdVolume));
    AUD_SetModuleVar(1, module_level(s.crowdVolume));
    SNAPSHOT_ResetMatch();
    g_pause.breakFlag = 0;
    if (g_hooks.restart) g_hooks.restart();
    GMLeavePause();
    log_line("restart");
    return 1;
}

void GMOnReactivate() {}

void GMMarkBreak() {
    g_pause.breakFlag = 1;
}

void GMSetSpecialMatch(int on) {
    g_pause.specialMatch = on ? 1 : 0;
}

// ---- The focus log ----

void GMLogFocus(int side, const MenuItem* item) {
    if (!FELOG_On() || !item) return;
    char path[64] = "";
    int indexes[8], depth = 0;
    const MenuItem* it = item;
    while (it && depth < 8) {
        const MenuItem* parent = it->parent;
        int index = -1;
        if (parent && parent->children && it >= parent->children && it < parent->children + parent->childCount) {
            index = int(it - parent->children);
        } else {
            const GMSideMenu& s = gGMSides[side & 1];
            for (int l = 0; l <= s.popupDepth && index < 0; ++l) {
                const MenuItem& level = s.levels[l];
                if (level.children && it >= level.children && it < level.children + level.childCount)
                    index = int(it - level.children);
            }
            parent = nullptr;
        }
        indexes[depth++] = index;
        it = parent;
    }
    size_t n = 0;
    for (int i = depth - 1; i >= 0 && n < sizeof path; --i)
        n += size_t(std::snprintf(path + n, sizeof path - n, i ? "%d." : "%d", indexes[i]));
    FELOG_Line("gm focus %d %s", side, path);
}
