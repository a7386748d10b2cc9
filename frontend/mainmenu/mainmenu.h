// The main menu: the screen the front end returns to. Two turning carousels,
// five logos flying across a band, an alternating pair of animations over a
// looping one, the title picture, and six entries that open one after
// another in one of five orders; the first entry leads to the set-up, the
// others close and open again in place. Left alone for 45 s (30 s after a
// demonstration) it starts a demonstration match between two random clubs;
// after one that no Enter, Esc or Space ended, the attract sequence (two
// movies and the title picture) plays first.
#pragma once
#include "frontend/menu/types.h"
#include <cstdint>

struct SHAPEFILE;
struct SHAPE;

constexpr int MAINMENU_SHAPES = 139, MAINMENU_ENTRIES = 6, MAINMENU_LOGOS = 5;
// Table rows.
constexpr int MM_OPENING = 0, MM_OPENINGFRAMES = 9, MM_HIGHLIGHT = 9, MM_HIGHLIGHTFRAMES = 22, MM_PULSE = 31,
              MM_PULSEFRAMES = 19, MM_CLOSING = 50, MM_CLOSINGFRAMES = 10, MM_ALTA = 60, MM_ALTAFRAMES = 13,
              MM_ALTB = 74, MM_ALTBFRAMES = 14, MM_LOOP = 89, MM_LOOPFRAMES = 15, MM_TITLE = 104, MM_CAROUSELA = 105,
              MM_CAROUSELB = 106, MM_FLYING = 107, MM_FLYINGCOUNT = 32;
// Entry states beside the machinery's: opening and closing.
constexpr uint8_t MM_STATEOPENING = 64, MM_STATECLOSING = 128;
constexpr int MAINMENU_IDLEFIRST = 45, MAINMENU_IDLEAFTER = 30;
constexpr uint32_t MAINMENU_DEMOSEED = 746983;
constexpr int MAINMENU_TITLEX = 208, MAINMENU_TITLEY = 30, MAINMENU_ENTRYX = 216, MAINMENU_ENTRYY = 80,
              MAINMENU_ENTRYSTEP = 46;

int MAINMENU_Enter(MenuTaskRecord* record);
int MAINMENU_Leave(MenuTaskRecord* record);
// The front end's leave while the menu is open.
void MAINMENU_LeaveIfOpen();
void MAINMENU_LoadPictures(SHAPEFILE* file);
void MAINMENU_FreePictures();
SHAPE* MAINMENU_Shape(int row);

int MAINMENU_FlyLogos(MenuTaskRecord* record);
int MAINMENU_AlternateAnimations(MenuTaskRecord* record);
int MAINMENU_EntryOpening(MenuTaskRecord* record);
int MAINMENU_EntryEvents(MenuItem* item, int event);
int MAINMENU_EntryChosen(MenuItem* item, int event);

void MAINMENU_ArmIdleTimer();
void MAINMENU_DisarmIdleTimer();
void MAINMENU_IdleExpired();
int MAINMENU_StartDemo(MenuTaskRecord* record);

// The six entries in order of appearance for pattern 0-3 (pattern 4 is a
// random permutation, drawn with rnd).
void MAINMENU_OpeningOrder(int pattern, int order[MAINMENU_ENTRIES], uint32_t (*rnd)());
// The delay (ticks) of the n-th entry to appear.
int MAINMENU_OpeningDelay(int n);
// A flying logo's x after elapsed ticks of its crossing time (right: moving
// right), and whether it has left the screen.
int MAINMENU_LogoX(int right, int elapsed, int time, int width, int screenWidth);
bool MAINMENU_LogoGone(int right, int x, int width, int screenWidth);
// A logo's y for a picture of height and a random word.
int MAINMENU_LogoY(int height, uint32_t random);

// Tests: the screen's items (null when closed), an entry, the demonstrations
// started so far, the seconds the idle timer was last set to.
MenuItem* MAINMENU_Items();
MenuItem* MAINMENU_Entry(int n);
int MAINMENU_DemoCount();
int MAINMENU_IdleSeconds();
// The opening pattern last chosen.
int MAINMENU_Pattern();
