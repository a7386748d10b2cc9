// The in-game menus' life in a match: set-up and shutdown with the controller
// layer's hooks, the per-frame step, and the pause screen on side 0 built
// from the kit's controls (a resume button, a slider, a toggle, a meter, a
// page list and a grid over the match's players); resuming ends the pause.
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens.h"
#include "frontend/menu/kit.h"
#include "shell/ctrl/ctrl.h"
#include "shell/insamp/insamp.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <cstring>

namespace {

int g_up = 0;
int g_paused = 0;

enum : int { P_BACK, P_RESUME, P_SLIDER, P_TOGGLE, P_METER, P_LIST, P_GRID, P_CONTROLLERS, P_CHALLENGES, P_COUNT };
constexpr int kRows = 20, kVisibleRows = 8, kPlayers = 40, kGridColumns = 13;
constexpr int kPanelX = 30, kPanelY = 35, kPanelW = 580, kPanelH = 410;

const char* kChoices[2] = {"OFF", "ON"};
const char* kColumnTitles[kGridColumns] = {"NO", "TM", "R1", "R2", "R3", "R4", "R5",
                                           "R6", "R7", "R8", "R9", "R10", "R11"};

int16_t g_rowOrder[kPlayers];
char g_rowText[kRows][24];

const GroverTransition kEntry{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 12, 0, 0};
const GroverTransition kExit{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0f, 12, 0, 0};

const SetupPlayerEntry& player(int row) {
    return gGameSetup.setup.team[row / 20].entries[row % 20];
}

void format_label(void*, int row, char* text, int size) {
    std::snprintf(text, size_t(size), "%.16s", reinterpret_cast<const char*>(player(row).player + 28));
}
void format_column(void* data, int row, char* text, int size) {
    const int column = int(reinterpret_cast<intptr_t>(data));
    const SetupPlayerEntry& e = player(row);
    if (column == 1)
        std::snprintf(text, size_t(size), "%d", int(e.flags >> 1 & 0x7F));
    else if (column == 2)
        std::snprintf(text, size_t(size), "%s", row < 20 ? "H" : "A");
    else
        std::snprintf(text, size_t(size), "%d", int(e.rating[column - 3] & 0x3F));
}
int value_of(int row, int column) {
    const SetupPlayerEntry& e = player(row);
    if (column == 1) return int(e.flags >> 1 & 0x7F);
    if (column == 2) return row < 20 ? 0 : 1;
    return int(e.rating[column - 3] & 0x3F);
}
int compare_column(void* data, int a, int b) {
    const int column = int(reinterpret_cast<intptr_t>(data));
    return value_of(b, column) - value_of(a, column); // highest first
}
int compare_label(void*, int a, int b) {
    return std::strncmp(reinterpret_cast<const char*>(player(a).player + 28),
                        reinterpret_cast<const char*>(player(b).player + 28), 16);
}

void log_value(const MenuItem* item, int value) {
    if (!FELOG_On()) return;
    const MenuItem* items = GMGetScreenItems(0);
    FELOG_Line("gm value %d %d", items ? int(item - items) : -1, value);
}

void request_resume() {
    if (FELOG_On()) FELOG_Line("gm resume");
    CTRL_PostMessage(0, 11, nullptr, 0);
}

int on_resume(MenuItem*, int event) {
    if (event == GME_ACTIVATE) request_resume();
    return 0;
}

// Back (the pause key while the screen is up) resumes from anywhere.
int on_back(MenuItem*, int event) {
    if (event == GME_BACK) request_resume();
    return 0;
}
int with_back(int event) {
    if (event != GME_BACK) return 0;
    request_resume();
    return 1;
}

// The set-up screens open in the pause screen's place; it opens again when
// they close.
int on_controllers(MenuItem*, int event) {
    if (event == GME_ACTIVATE) GMNextScreen(0, GMOpenControllerScreen, 0, 1, 0);
    return with_back(event);
}
int on_challenges(MenuItem*, int event) {
    if (event == GME_ACTIVATE) GMNextScreen(0, GMOpenChallengeScreen, 0, 0, 0);
    return with_back(event);
}

void set_meter(int value) {
    if (MenuItem* items = GMGetScreenItems(0)) GMSetBarMeter(&items[P_METER], value * 100 / 15);
}

int on_slider(MenuItem* item, int event) {
    if (event == GME_BACK) return with_back(event);
    if (event == GME_DRAG || event == GME_ACTIVATE || event == GME_LEFT || event == GME_RIGHT) {
        log_value(item, GMGetValue(item));
        set_meter(GMGetValue(item));
    }
    return 0;
}

int on_toggle(MenuItem* item, int event) {
    if (event == GME_BACK) return with_back(event);
    if (event == GME_LEFT || event == GME_RIGHT) log_value(item, GMGetValue(item));
    return 0;
}

void close_pause(MenuTaskRecord*) {
    GMCloseScreen(0);
    GMDisableInput();
}

void build_pause(MenuItem* items) {
    GMInitItem(&items[P_BACK], 0, 0, 1, nullptr);
    items[P_BACK].flags &= ~GMF_ENABLED;
    GMInitRect(&items[P_BACK].elements[0], 0, 0, 0, ELEM_ALWAYS, 0, kPanelW, kPanelH, 0xe6f0f0f0);

    GMInitButton(&items[P_RESUME], 70, 40, 0, 120, 22, "RESUME", 0, on_resume);
    GMInitSlider(&items[P_SLIDER], 45, 80, 0, "LEVEL", 100, 0, 125, 16, 8, on_slider);
    GMInitChoiceEx(&items[P_TOGGLE], 45, 120, 0, "CLOCK", 190, 1, kChoices, 2, 1, 80, on_toggle);
    GMInitBarMeter(&items[P_METER], 45, 160, 0, 220, 8 * 100 / 15, nullptr);

    MenuItem* rows = GMAllocItems(kRows, 0, 0);
    if (rows) {
        for (int r = 0; r < kRows; ++r) {
            std::snprintf(g_rowText[r], sizeof g_rowText[r], "%d %.16s", int(player(r).flags >> 1 & 0x7F),
                          reinterpret_cast<const char*>(player(r).player + 28));
            GMInitButton(&rows[r], 25, r * 20, 0, 200, 18, g_rowText[r], 0, on_back);
        }
        GMInitPageList(&items[P_LIST], rows, kRows, kVisibleRows, 45, 215, 220, kVisibleRows * 20, on_back);
    } else {
        GMInitItem(&items[P_LIST], 0, 0, 0, nullptr);
    }

    for (int i = 0; i < kPlayers; ++i) g_rowOrder[i] = int16_t(i);
    GMInitGrid(&items[P_GRID], kPlayers, kGridColumns, 16, 3, 120, 50, 18, g_rowOrder, 300, 40, on_back);
    GMSetGridLabelColumn(&items[P_GRID], "PLAYER", nullptr, format_label, compare_label);
    for (int c = 1; c <= kGridColumns; ++c)
        GMSetGridColumn(&items[P_GRID], c, kColumnTitles[c - 1], reinterpret_cast<void*>(intptr_t(c)), 0,
                        format_column, compare_column);
    GMRefreshGrid(&items[P_GRID]);

    // Down the left column: resume, the slider, the toggle, the list's top row;
    // right from the resume button to the grid's first header.
    items[P_RESUME].links[GME_DOWN] = &items[P_SLIDER];
    items[P_SLIDER].links[GME_UP] = &items[P_RESUME];
    items[P_SLIDER].links[GME_DOWN] = &items[P_TOGGLE];
    items[P_TOGGLE].links[GME_UP] = &items[P_SLIDER];
    if (rows) {
        items[P_TOGGLE].links[GME_DOWN] = &rows[0];
        rows[0].links[GME_UP] = &items[P_TOGGLE];
    }
    if (MenuItem* header = GMGridCell(&items[P_GRID], 1, 0)) {
        items[P_RESUME].links[GME_RIGHT] = header;
        header->links[GME_LEFT] = &items[P_RESUME];
    }
    items[P_RESUME].kindHandler = on_back;

    GMInitButton(&items[P_CONTROLLERS], 300, 378, 0, 120, 22, "CONTROLLERS", 0, on_controllers);
    GMInitButton(&items[P_CHALLENGES], 440, 378, 0, 120, 22, "CHALLENGES", 0, on_challenges);
    items[P_RESUME].links[GME_UP] = &items[P_CONTROLLERS];
    items[P_CONTROLLERS].links[GME_DOWN] = &items[P_RESUME];
    items[P_CONTROLLERS].links[GME_RIGHT] = &items[P_CHALLENGES];
    items[P_CHALLENGES].links[GME_LEFT] = &items[P_CONTROLLERS];
    items[P_CHALLENGES].links[GME_DOWN] = &items[P_RESUME];
}

} // namespace

// ---- Set-up ----

bool GMIsMenuActive() {
    return g_paused || !g_up;
}

static int menu_up() {
    return g_paused;
}
// The line menus are not screens of the pause: the pause key still pauses
// (and closes them).
static int screen_shown() {
    return (GMGetScreenItems(0) != nullptr && !GMIsLineMenuOpen(0)) ||
           (GMGetScreenItems(1) != nullptr && !GMIsLineMenuOpen(1));
}

void GMInitMENU() {
    std::memset(static_cast<void*>(gGMSides), 0, sizeof gGMSides);
    gGMSides[0].panel = gGMSides[1].panel = -1;
    GMResetLineMenus();
    GMResetTipPanel();
    GMEndCapture();
    GMDisableInput();
    INSAMP_SetPauseHook(GMOnPauseRequest);
    INSAMP_SetResumeHook(GMOnResume);
    INSAMP_SetRestartHook(GMOnRestart);
    gCtrlHooks.menuUp = menu_up;
    gCtrlHooks.menuScreenShown = screen_shown;
    g_paused = 0;
    g_up = 1;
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
    GMResetLineMenus();
    g_paused = 0;
    g_up = 0;
}

void GMFrameMENU() {
    if (g_up) GMUpdate();
}

int GM_IsUp() {
    return g_up;
}

// ---- Hooks ----

int GMOnPauseRequest(int level) {
    // The flow's own pauses (between periods, at the end) are not the user's.
    if (level != 1 || g_paused || !g_up) return 0;
    g_paused = 1;
    GMCloseLineMenus();
    GMChooseTip();
    MenuTaskRecord context{0, 0, 0, 0};
    GMPauseMenu(&context);
    return 1;
}

int GMOnResume() {
    if (!g_paused) return 0;
    g_paused = 0;
    GMRequestClose(0);
    CTRL_SetMenuControl(0, 0);
    return 1;
}

int GMOnRestart() {
    return GMOnResume();
}

void GMReopenPauseMenu(MenuTaskRecord* context) {
    if (g_paused) GMPauseMenu(context);
}

void GMPauseMenu(const MenuTaskRecord* context) {
    if (GMGetScreenItems(0)) return;
    MenuItem* items = GMAllocItems(P_COUNT, 0, 0);
    if (!items) return;
    build_pause(items);
    MenuTaskRecord close = context ? *context : MenuTaskRecord{};
    close.value3 = 0;
    GMSetCloseHandler(close_pause, &close);
    CTRL_SetMenuControl(0, 1);
    GMEnableInput();
    GMOpenScreen(items, P_COUNT, 0);
    GMSetFocus(&items[P_RESUME], 0);
    GMMarkDirtyTree(items, P_COUNT);
    GMSetPanel(0, GROVER_OpenPanel(kPanelX, kPanelY, kPanelW, kPanelH, GMDrawPanel, &kEntry, &kExit,
                                   GMFreeScreenPanel0, 0, GROVER_KIND_WINDOW, 1.0f, 0));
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
