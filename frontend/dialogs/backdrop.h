// The backdrop under every front-end screen: three background strips,
// banners, the league logo, two animated title lines and the corner logo's
// animation; and the cross-fade between two screen pictures.
#pragma once
#include <cstdint>

struct WINDOW;
struct SHAPE;
struct SHAPEFILE;

void BACKDROP_Create();
void BACKDROP_Free();
int BACKDROP_Created();
// Composes a screen's backdrop from its background file; with a title the
// titles ease in and titlesDone is called once they rest.
void BACKDROP_SetScreen(const char* file, const char* title, int ignored, void (*titlesDone)(), int banners,
                        int logo);
void BACKDROP_SetLoadHook(void (*hook)(SHAPEFILE* file));
void BACKDROP_SetFlags(int flags);
int BACKDROP_GetFlags();
SHAPE* BACKDROP_GetLogo();
WINDOW* BACKDROP_GetWindow();
void BACKDROP_SetSubtitle(const char* text);
// Copies shapes 3, 4, ... of a screen's file (count of them, past the three
// background pieces) each into a block "BG_SHAPE" of its own, an 8-bit
// one's palette after it; missing ones are null. 1.
int BACKDROP_CopyShapes(SHAPEFILE* file, SHAPE** out, int count, int heapFlags);
void BACKDROP_FreeShapes(SHAPE** table, int count);

// A title line's state (two: the title and the subtitle).
struct BackdropTitle {
    char* text;
    int font, align;
    uint32_t start;
    float x, y, r, g, b, a;
    float tx, ty, tr, tg, tb, ta;
};
// One step of a title after dt ticks since it was set; 1 when it changed.
int BACKDROP_StepTitle(BackdropTitle* t, float dt);
const BackdropTitle* BACKDROP_Title(int n);
// The corner logo: the frame after frame, and the ticks until the next
// step (rest is the random part of a rest, 0-449).
int BACKDROP_CornerNext(int frame, int rest, int* wait);
int BACKDROP_CornerFrame();

// The half-texel test: the count of texel-centred samples on row 0 (64 on
// a renderer that samples texel centres) and whether a fix is needed.
int BACKDROP_UVTest(int* count);
int BACKDROP_NeedsUVFix();

// The cross-fade: 64 steps over duration ticks of the game clock; nothing
// while the program is inactive. 0.
int FE_Fade(WINDOW* newPicture, WINDOW* oldPicture, int duration);
// The fade blends the two pictures straight into the back buffer where the
// display and the pictures are 16-bit 5-6-5; on makes it draw textured tiles
// through the driver instead (tests, benchmarks).
void FE_SetFadeTiles(int on);
// The clock and the step hook FE_Fade waits on (tests): null for the game's.
void FE_SetFadeClock(uint32_t (*now)(), void (*afterStep)(int step));
