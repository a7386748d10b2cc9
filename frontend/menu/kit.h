// What the menu machinery uses of the widget kit, in one place: the font
// list's four front-end fonts with text and fill drawing, the front-end
// sound cues (played through the kit's sounds, and remembered in order for
// tests), the kit's cross-fade, the backdrop window, the level word of new
// element animations, the navigation bar, and the front end's log.
#pragma once
#include <cstdint>

struct FONT;
struct WINDOW;

// A numbered game file loaded whole, its size in *size; null when missing.
void* FE_LoadGameFile(int row, int* size);
// Fonts 0-3 of the font list (game files 1-4); a font whose file cannot be
// read is the library's built-in one.
void FE_LoadFonts();
void FE_FreeFonts();
FONT* FE_Font(int n);
void FE_SelectFont(int n);
int FE_GetCurrentFont();
void FE_SetTextColour(uint32_t colour);
// Alignment as the elements': 1 centre on x, 2 right edge at x, 0x10 centre
// on y, 0x20 bottom at y; y is the top of the text otherwise.
void FE_PrintText(int align, int x, int y, const char* text);
void FE_MeasureText(int font, int* width, int* height, const char* text);
// How far below the print position the text's lowest pixel row lies.
int FE_TextDepth(int font, const char* text);
// An ARGB colour; nothing when alpha is 0, blended below 255.
void FE_FillRect(int x, int y, int width, int height, uint32_t argb);
void FE_CrossFade(WINDOW* newPicture, WINDOW* oldPicture, int time);

// The level word new element animations get (128: the current level).
extern int FE_AnimLevel;

// Front-end sound cue n (0-22): played, and remembered in order for tests.
void FE_PlayCue(int n);
int FE_PlayCue_Count();
int FE_PlayCue_At(int n);
void FE_PlayCue_Clear();

// The screen's navigation bar: cleared on a screen switch, its pressed
// buttons released when a pop-up closes.
void FE_ClearButtonBar();
void FE_ReleaseButtonBar();

// The backdrop window, the plain picture under every screen.
WINDOW* FE_GetBackdrop();
void FE_SetBackdrop(WINDOW* window);

// The front end's log (HOCKEY_FE_LOG names a text file): one line a fact,
// the timer tick first. Opened on the first front-end entry, kept open.
void FELOG_Open();
bool FELOG_On();
void FELOG_Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
