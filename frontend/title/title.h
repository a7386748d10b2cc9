// The screens around the front end: the intro movie with the legal and title
// pictures before the first menu, the loading screen that covers a match's
// set-up, and the character filters of text entry.
#pragma once
#include <cstdint>

struct FONT;

// ---- Title ----
// Text lines of the FRONT bank: the legal screen's (985-999) and the title's.
constexpr int TITLE_LEGALFIRST = 985, TITLE_LEGALSPLIT = 995, TITLE_LEGALLAST = 999, TITLE_LINE = 1000;
constexpr int TITLE_SHOWTICKS = 480; // 4 s of each picture

// The intro movie, the legal screen and the title screen, in that order.
// Ends early when the program is asked to end.
void TITLE_Show();
// The text in black at (x + 1, y + 1), then in white at (x, y), in the
// front-end font n.
void TITLE_PrintShadowed(int font, const char* text, int x, int y);
// What shows the display after the title drew on it (the program's).
void TITLE_SetPresentHook(void (*present)());

// ---- Loading screen ----
constexpr int LOADING_BARX = 231, LOADING_BARY = 446, LOADING_BARW = 180;
constexpr int LOADING_REFRESHTICKS = 240;

// Builds the loading screen (when the front end is left for a match).
void LOADING_Create();
// 0-100 shows the screen at the percentage; above 100 releases it. 0 when
// there is no screen or nothing had to be shown, the activation state while
// the program is inactive, else the page flip's result.
int ShowLoadingProgress(int percent);
void LOADING_Release();
// The periodic task that shows the last percentage again.
int LOADING_Refresh(int argument, int lateness);
// Tests: whether a screen exists, the picture (1-3) last drawn, 0 none, and
// how many times it drew.
int LOADING_Exists();
int LOADING_LastPicture();
int LOADING_DrawCount();
// The loading window (640 x 480, 16 bits) of the last drawing, null without
// a screen.
const uint16_t* LOADING_Pixels();

// ---- Character filters ----
// 0 for the backslash and the vertical bar, else the character.
int FILTER_PathChar(int c);
