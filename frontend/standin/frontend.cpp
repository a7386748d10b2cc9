#include "frontend/standin/frontend.h"

#include "frontend/menu/menu.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "gfx/draw2d/draw2d.h"
#include "shell/control/control.h"
#include "sys/timer/timer.h"

#include "shell/text/text.h"
#include "platform/env/env.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int gFrontEndResult = 0;
int gPlayingHighlight = 0;
CProfileList gProfileList;

namespace {

int g_runs = 0;
int g_matches = 0;
int g_titles = 0;
std::vector<int> g_progress;
int g_menus = 0;

// The exhibition the front end would offer first: the base league's
// exhibition settings, the teams they name.
bool make_exhibition() {
    if (TXT_Count(0) == 0) TXT_LoadBank(0, gGameSettings.language);
    if (DB_ScanLeagues() != 0 || DB_SelectLeague(nullptr, 0) != 0 || DB_OpenLeague() != 0) return false;
    if (GAMESETUP_LoadExhibition() != 0) return false;
    if (const char* seed = plat::getenv("HOCKEY_SEED")) {
        char* end = nullptr;
        unsigned long v = std::strtoul(seed, &end, 0);
        if (end && *end == 0 && v != 0) gFixedSeed = uint32_t(v);
    }
    MakeGameSetup(&gGameSetup.setup);
    // Until the options menus exist the exhibition ends after three periods
    // and may end tied: no overtime, so never a shootout, whose roles are
    // not built yet.
    gGameSetup.setup.rules = (gGameSetup.setup.rules & ~(7u << 19)) | (6u << 19);
    return true;
}

} // namespace

namespace {

// ---- The stand-in screen: one "play" item over a plain backdrop ----

constexpr int kPlayX = 220, kPlayY = 200, kPlayW = 200, kPlayH = 60;
int g_first = 0;
MenuItem* g_items = nullptr;

int play_action(MenuItem*, int event) {
    if (event != ITEM_ACTIVATED) return 0;
    FE_StartMatch();
    return 1;
}

void idle() {
    if (g_first)
        FE_StartMatch();
    else
        FE_RequestQuit();
}

// Enter activates the item with the focus, or the play item.
int keys(MenuEvent* e) {
    if (e->type != MENU_EVENT_KEY || e->code != MENU_PRESS || e->value != MENU_KEY_ENTER || !g_items) return 0;
    MenuItem* item = MENU_GetCurrentItem();
    if (!item) item = &g_items[0];
    MENU_SendEvent(item, ITEM_ACTIVATED);
    return 0;
}

void draw_backdrop() {
    WINDOW* backdrop = FE_GetBackdrop();
    if (backdrop && WINDOW_current.shape != backdrop->shape) SHAPE_draw(backdrop->shape, 0, 0);
}

int leave(MenuTaskRecord*) {
    MENU_RemoveInputHandler(keys);
    MENU_CloseScreen();
    g_items = nullptr;
    return 0;
}

int screen(MenuTaskRecord* record) {
    MENU_RemoveTask(screen, record->key);
    FELOG_Line("screen standin");
    MenuItem* items = MENU_AllocItems(1, MEM_getdefaultflags());
    MenuElement* e = items ? ELEM_AllocArray(4, MEM_getdefaultflags()) : nullptr;
    if (!items || !e) {
        if (items) MENU_FreeItems(items, 1);
        FE_RequestQuit();
        return 0;
    }
    MenuItem& play = items[0];
    play.state = ITEM_SELECTABLE;
    play.soundSet = 1;
    play.flags |= ITEM_VISIBLE | ITEM_HITTABLE;
    play.posX = kPlayX, play.posY = kPlayY;
    play.elements = e;
    play.elementCount = 4;
    play.actionHandler = play_action;
    play.hint = "Play a match";
    ELEM_InitBox(&e[0], ITEM_SELECTABLE, 1, 0, 0, 0, kPlayW, kPlayH, FE_STANDIN_PLAIN, 0);
    ELEM_InitBox(&e[1], ITEM_FOCUSED | ITEM_PRESSED, 1, 0, 0, 0, kPlayW, kPlayH, FE_STANDIN_HIGHLIGHT, 0);
    ELEM_InitBox(&e[2], ELEM_ALWAYS, 0, 0, 0, 0, kPlayW, kPlayH, 0xFFFFFFFF, 2);
    ELEM_InitText(&e[3], ELEM_ALWAYS, 0, ALIGN_HCENTRE | ALIGN_VCENTRE, kPlayW / 2, kPlayH / 2, "Play", 3,
                  0xFFFFFFFF, 0, 0);
    g_items = items;
    MENU_OpenScreen(items, 1);
    MENU_AddInputHandler(keys);
    MENU_SetIdleTimer(3, idle);
    MENU_SetLeaveCallback(leave);
    return 0;
}

WINDOW* make_backdrop() {
    WINDOW* w = WINDOW_createscreen(WINDOW_defaultwidth(), WINDOW_defaultheight(), MEM_getdefaultflags());
    if (!w) return nullptr;
    WINDOW_set(w);
    for (int y = 0; y < w->height; y += 4) {
        uint32_t shade = uint32_t(16 + y * 48 / std::max(w->height, 1));
        WINDOW_fillrect(0, y, w->width, 4, WINDOW_getcolour(0xFF000000u | (shade / 2) << 16 | (shade / 2) << 8 | shade));
    }
    WINDOW_deselect();
    return w;
}

// One frame's wait: the next timer tick; on the manual clock the program
// moves time on itself, four ticks a frame, as a 30 Hz display would.
void wait_frame() {
    if (APP_ManualClock()) {
        for (int n = 0; n < 4; ++n)
            if (!APP_StepManualClock()) break;
    } else {
        TIMER_wait(1);
    }
}

} // namespace

void FE_StartMatch() {
    if (gFrontEndResult == 0) gFrontEndResult = 1;
}

void FE_RequestQuit() {
    if (gFrontEndResult == 0) gFrontEndResult = 2;
}

void FE_SetPresentHook(void (*present)()) {
    MENU_SetPresentHook(present);
}

int FE_Run(int first) {
    ++g_runs;
    gFrontEndResult = 0;
    gGameSettings.gameMode = 2;
    FELOG_Open();
    // Nothing to play and nothing else to offer: the player is told, and
    // whoever started the program sees a failure, not a normal end.
    if (!make_exhibition()) {
        SYS_aborthook("FE_Run - the exhibition set-up could not be made from the league\n");
        gFrontEndResult = 2;
        return 0;
    }
    g_first = first;
    MENU_Init();
    WINDOW* backdrop = make_backdrop();
    FE_SetBackdrop(backdrop);
    MENU_AddDrawHook(draw_backdrop);
    MENU_SwitchScreen(screen, 0);
    while (gFrontEndResult == 0) {
        if (APP_QuitRequested()) {
            gFrontEndResult = 2;
            break;
        }
        TIMER_polltasks(0);
        MENU_Update();
        if (gFrontEndResult) break;
        MENU_Draw();
        wait_frame();
    }
    FELOG_Line("result %d", gFrontEndResult);
    // The screen's leave, as a switch away would run it.
    MENU_RequestRefresh();
    MENU_Update();
    if (g_items) leave(nullptr);
    MENU_Shutdown();
    FE_SetBackdrop(nullptr);
    if (backdrop) WINDOW_destroy(backdrop);
    if (gFrontEndResult == 1) ++g_matches;
    return gFrontEndResult == 1 ? 1 : 0;
}

int FE_RunCount() {
    return g_runs;
}

void FE_ShowTitleScreens() {
    ++g_titles;
}

int FE_TitleScreensShown() {
    return g_titles;
}

void CProfileList::LoadAll() {
    m_loaded = 1;
}
void CProfileList::FreeAll() {
    m_loaded = 0;
}
void CProfileList::ActivateForMatch() {}

void ShowLoadingProgress(int percent) {
    g_progress.push_back(percent);
}
void FreeLoadingScreen() {}
int FE_LoadingProgressCount() {
    return int(g_progress.size());
}
int FE_LoadingProgressValue(int n) {
    return n >= 0 && n < int(g_progress.size()) ? g_progress[size_t(n)] : -1;
}
void FE_ResetLoadingProgress() {
    g_progress.clear();
}

void GMInitMENU() {
    g_menus = 1;
}
void GMShutdownMENU() {
    g_menus = 0;
}
void GMFrameMENU() {}
int GM_IsUp() {
    return g_menus;
}

void FE_FreeFontList() {}

void GROVER_DrawQueued() {}

int FE_UniformNumber(int team, int side) {
    return team * 2 + (side ? 1 : 0);
}
