// The in-game screens built on the kit: the standard 580 x 410 window with
// its score panel and its hint or caption panel, the frames, the three modal
// dialogs of side 0 (message box, text entry, choice dialog), the per-side
// line-change menus, the controller set-up and the challenge points screen.
// Game thread only.
#pragma once
#include "frontend/ingame/ingame.h"

#include <cstdint>

struct UgiCaption;

// ---- Window and frames ----------------------------------------------------------------

// Colours (ARGB).
constexpr uint32_t GM_FRAME_FILL = 0xe6f0f0f0, GM_DARK_BLUE = 0xff143d87, GM_GRADIENT_END = 0xf08898b0,
                   GM_AMBER = 0xffffb400, GM_WHITE = 0xffffffff, GM_BOX_FILL = 0xe6d0d0d0;

// The window's children: frames, title bar and panel contents.
enum : int {
    GMW_MAIN, GMW_SCOREFRAME, GMW_CAPTIONFRAME, GMW_HINTFRAME, GMW_TITLE, GMW_SCORE, GMW_CAPTION, GMW_HINT,
    GMW_CHILDREN
};
void GMInitWindow(MenuItem* window, int x, int y, int width, int height, const char* title, const char* subtitle,
                  int logoKind, int fullWidth, int noBottomPanel);
void GMResetTipPanel();
void GMChooseTip();
// The hint lines the next window shows (three, at most 69 characters each).
const char* GMTipLine(int line);
// Looks for a player's stat caption for the bottom panel (up to 80 picks);
// the caption manager's own ready caption is kept. True when one was taken.
bool GMPickCaption();
// The caption the next window shows instead of the hint (null: the hint).
const UgiCaption* GMTipCaption();
void GMInitFramePanel(MenuItem* item, int x, int y, int width, int height, int endCaps);
void GMInitFrameBox(MenuItem* item, int x, int y, int width, int height, int endCaps);
void GMInitFrameBorder(MenuElement* first, int width, int height);
void GMInitPopupFrame(MenuItem* item, int x, int y, int width, int height, const char* title, int owned, int side);
void GMInitPlainBox(MenuItem* item, int x, int y, int width, int height, uint32_t fill);
void GMInitDialogFrame(MenuItem* item, int x, int y, int width, int height);
// The score panel's summary values (tests): row r's away and home texts.
const char* GMSummaryValue(const MenuItem* window, int row, int home);
// Whether the score panel shows a power-play bar.
bool GMHasPowerPlayBar(const MenuItem* window);

void GMMessageBox(int x, int y, int width, int height, const char* text, int owned, int duration);
using GMEntryHandler = int (*)(MenuItem* field, int event);
void GMTextEntry(int x, int y, int width, int height, const char* prompt, int owned, char* text, int maxLength,
                 GMEntryHandler confirm);
int GMTextEntryLength();
using GMChoiceResult = void (*)(int index, int accepted);
void GMChoiceDialog(int x, int y, int width, int height, const char* title, int owned, const char** choices,
                    int index, int count, int freeChoices, GMChoiceResult result);

// ---- Line-change menus ----------------------------------------------------------------

int GMOpenLineMenu(int side);
void GMCloseLineMenu(int side);
int GMIsLineMenuOpen(int side);
void GMCloseLineMenus();
// Bit 0 side 0's menu has opened and its choice is not yet applied, bit 1 side 1's.
int GMLineMenuBits();
// Forgets the menus without closing them (the kit's set-up and shutdown).
void GMResetLineMenus();
// The entry a menu opens on: situation 1 a power play, -1 a penalty kill,
// 0 even strength; line in the menu's numbering (units 4-5 and 6-7).
int GMLineMenuStart(int situation, int line, int count);
// The entries' function-key labels ("F5" ...).
void GMLineKeyLabel(int side, int entry, char out[4]);

// ---- Controller set-up and challenges -----------------------------------------------

// Context words: value2 non-zero allows changes.
void GMControllerScreen(const MenuTaskRecord* context);
// The working assignment (28 bytes) and the per-controller state (tests).
struct GMConsetController {
    uint8_t present, id, column, slot, locked, last;
};
const uint8_t* GMConsetAssignment();
const GMConsetController* GMConsetControllers();
// One frame of the editing with the given input codes per controller
// (1 up, 2 down, 4 right, 8 left, 16 fire).
void GMConsetStep(const int codes[6]);
// Reads the codes from the keyboard state and the joypads.
void GMConsetReadInputs(int codes[6]);
// Leaves the screen as its button does.
void GMConsetLeave();

// Context value1: the profile chooser's first entry.
void GMChallengeScreen(const MenuTaskRecord* context);
int GMChallengeValue(int group);
int GMChallengeGroup();
// The list item of a group (0-3) on the open screen.
MenuItem* GMChallengeList(int group);
void GMChallengeSetGroup(int group);
void GMChallengeShowProfile(int side);

// The follow-up of the pause menu's screens: the pause menu again while the
// pause holds.
void GMReopenPauseMenu(MenuTaskRecord* context);
// The screen functions the pause menu's buttons open through GMNextScreen.
void GMOpenControllerScreen(int side, int value1, int value2, int value3);
void GMOpenChallengeScreen(int side, int value1, int value2, int value3);

// The pause menu's screens that live elsewhere: the three stars and the
// statistics menu, the instant replay; and whether a replay is being viewed.
// Each is opened as the follow-up of the pause menu's closed screen.
void GMOpenStarsScreen(MenuTaskRecord* context);
void GMOpenStatsMenu(MenuTaskRecord* context);
void GMOpenReplayScreen(MenuTaskRecord* context);
bool GMIsReplayActive();

// ---- The pause menu and the in-game settings -------------------------------------------

// The pause menu on side 0. The record's key is the entry value (0 a new
// pause, 1 the reactivation, 2 back from one of its screens), value1 the
// pause reason (1 the user's, 2 a resume with the match's follow-up, 3 the
// end of a period: no resume entry until a restart or the quit).
void GMOpenPauseMenu(MenuTaskRecord* context);
// Its panel's notify: applies the exit action once the panel has gone.
void GMPauseMenuNotify(int code);
// Post control message 11 (nothing during a break or in a special match)
// and 13.
void GMRequestResume();
void GMRequestRestart();
void GMLeavePause();
void GMOnReactivate();
void GMMarkBreak();
void GMSetSpecialMatch(int on);
// The pause state (tests).
struct GMPauseState {
    int up;         // the menus are set up (a match runs)
    int menuActive; // the pause menu or one of its screens is up
    int inPlay;     // clear from the menu's opening until its exit action ran
    int exitAction; // 0 open the queued screen, 1 resume, 2 restart, 3 quit
    int breakFlag;
    int reason;
    int specialMatch;
    int menuShown; // the pause menu's own panel is open
    MenuItem* firstItem;
};
const GMPauseState& GMGetPauseState();

// The settings menu (title 69 in the shootout, else 763) and its three
// pages, which act at once; the user-profile menu.
void GMOpenSettingsMenu(MenuTaskRecord* context);
void GMOpenSettingsPage(int side, int page, int value2, int value3);
void GMProfileMenu(MenuTaskRecord* context);
