// The options dialog: a pop-up of five tabs (rules, computer opponent, game
// display and cameras, graphic details, sound) over the screen that opened
// it. Every control edits a working copy; accept writes the copies back
// (the league's rules and AI records, the settings store), cancel throws
// them away. Only the music channels' volume, the live sound volume and
// the hint switch act at once, and cancel puts them back. A smaller pop-up
// chooses and previews the menu tunes.
#pragma once
#include "frontend/data/aiopt.h"
#include "frontend/menu/types.h"
#include "shell/settings/settings.h"
#include <cstdint>

constexpr int OPTIONS_TABS = 5;
enum : int { OPT_TAB_RULES, OPT_TAB_AI, OPT_TAB_DISPLAY, OPT_TAB_DETAILS, OPT_TAB_SOUND };
constexpr int OPTIONS_RESLINES = 5;

// The working copies and the dialog's state while it is open.
struct OptionsState {
    int mode;      // the task key: 0 main menu, 2-3 a league open, 1 and 4-5 others
    int tab;       // the tab shown
    int level;     // the AI level the computer-opponent page shows
    int changed;   // a control edited a copy
    int openHelpText, openSoundVolume; // the live values on opening
    GameSettings* settings; // "OPTIONS": the live record, copied whole
    uint32_t* rules;        // "RULES"
    AI_OPTIONS* ai[AIOPT_LEVELS]; // "AI_OPTIONS"
    void* profile;          // "GAMPRF FILE": held while open, used by no option
    char* resText;          // "OPTION": up to five "%d x %d" lines of 20 bytes
    int resModes[OPTIONS_RESLINES];
    int resCount;
    MenuItem* frame;        // the dialog's frame while it is open
};
// Null while the dialog is closed.
OptionsState* OPTIONS_State();

// The task (key: the mode, value1: the first tab); it removes itself first.
int OPTIONS_Enter(MenuTaskRecord* record);
void OPTIONS_Closed(int32_t data, MenuTaskRecord* record);
// Makes and fills the working copies for a mode (0 when memory ran out);
// OPTIONS_FreeCopies gives them back. The dialog calls both; tests of the
// lines use them alone.
int OPTIONS_MakeCopies(int mode);
void OPTIONS_FreeCopies();
// The value texts of every line and the resolution lines of the display
// modes the display supports (supported: null asks the arena renderer).
void OPTIONS_LoadTexts(bool (*supported)(int mode) = nullptr);
int OPTIONS_TabClicked(MenuItem* item, int event);
int OPTIONS_DefaultsClicked(MenuItem* item, int event);
void OPTIONS_ResetTab(int tab);
int OPTIONS_Accept(MenuItem* item, int event);
int OPTIONS_Cancel(MenuItem* item, int event);
void OPTIONS_Discard();
// Writes the copies back, saves the settings and sets the sound from them
// (accept without closing).
void OPTIONS_Apply();

// ---- The option lines ----
enum class OptLineKind : uint8_t { Spinner, Choice, Toggle, Button, Heading };
struct OptLineInfo {
    OptLineKind kind;
    int count; // values of a spinner or choice (toggles 2)
    int label, hint;
    bool grey; // shown, but cannot be changed
    bool present; // left out of the page
};
// The lines of a page: their number and each one's description for the
// dialog's mode and the settings now (the computer-opponent page's list
// lines are 1-25, its level choice line 0).
int OPTIONS_LineCount(int tab);
OptLineInfo OPTIONS_Line(int tab, int line);
// The control value a line shows for the copies, and a control value
// applied to the copies (with what acts at once); out-of-range values are
// clamped to the line's range. Apply marks the dialog changed and logs
// "option TAB LINE VALUE" with the stored value.
int OPTIONS_LineValue(int tab, int line);
void OPTIONS_ApplyLine(int tab, int line, int value);
// The five or seven overtime values of the rules page's line 9.
int OPTIONS_OvertimeChoices();
// Builds the pages into the five page items and refills their controls.
void OPTIONS_BuildPages(MenuItem* pages);
// The pages' items are gone (the dialog closed).
void OPTIONS_ForgetPages();
void OPTIONS_RefillPage(int tab);
// The control of a line of a page (null when the page has no such row), and
// the page's list scrolled so that the line's row shows.
MenuItem* OPTIONS_LineItem(int tab, int line);
void OPTIONS_RevealLine(int tab, int line);
// The dialog worked with the keys alone: Up and Down (Home, End) move the
// focus through the page's lines, the defaults button, OK and cancel; Left
// and Right step the value of the line with the focus; Page Up and Page Down
// change the page; Enter accepts (or presses the button with the focus);
// Esc cancels. The dialog level's key function.
int OPTIONS_Keys(MenuEvent* event);
const char* OPTIONS_ResolutionText(int n);

// ---- The menu tunes pop-up ----
int TUNES_Enter(MenuTaskRecord* record);
void TUNES_Closed(int32_t data, MenuTaskRecord* record);
int TUNES_ToggleClicked(MenuItem* item, int event);
int TUNES_PlayClicked(MenuItem* item, int event);
int TUNES_StopClicked(MenuItem* item, int event);
int TUNES_Accept(MenuItem* item, int event);
int TUNES_Cancel(MenuItem* item, int event);
void TUNES_Discard();
void TUNES_FillToggles();
// The tunes' copy while the pop-up is open (null otherwise).
GameSettings* TUNES_Copy();
// Tune n's toggle (0-5: "Menu Tune 0"-"4", "Custom Menu Tunes") as the
// pop-up's toggle would set it; marks the tunes changed.
void TUNES_SetTune(int n, int on);

// ---- What the dialog asks of the sound ----
struct OptionsSoundOps {
    int (*setVolume)(int channel, int percent);
    int (*stop)(int channel);
    int (*queueRow)(int channel, int row, uint32_t offset);
    int (*setModuleVar)(int variable, int level);
    int (*outputChannels)(); // the sound configuration's speaker channels
    void (*startMusic)(int watcher);
    void (*stopMusicTask)();
};
// Null: the game sound's.
void OPTIONS_SetSoundOps(const OptionsSoundOps* ops);
// Sets a stream channel's volume and logs "volume CHANNEL PERCENT".
void OPTIONS_SetChannelVolume(int channel, int percent);
const OptionsSoundOps& OPTIONS_Sound();
