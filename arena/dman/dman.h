// The match renderer's display-mode list and the page flip that ends every
// drawn frame.
#pragma once
#include <cstdint>

struct DMANMODE {
    uint32_t flags; // bit 0 used, bit 1 half-height pixels
    int32_t a, b;   // the request values
    int32_t word3, word4;
    int32_t width; // a with its two low bits cleared
    int32_t height;
    int32_t spare[2];
};
static_assert(sizeof(DMANMODE) == 36);

constexpr uint32_t DMAN_USED = 1;
constexpr uint32_t DMAN_HALFHEIGHT = 2;

// n entries, all free; buffered: an off-screen window of the renderer's size.
void DMAN_Init(int n, int buffered, int allocFlags);
void DMAN_Shutdown();
// The first free entry, used, with width a & ~3 and height b; null when the
// list is full or missing.
DMANMODE* DMAN_AddMode(int a, int b);
void DMAN_SelectMode(DMANMODE* mode);
void DMAN_UpdateAspect(int width, int height);
// Half the horizontal view angle (radians) the selected mode projects with.
void DMAN_SetViewAngle(float theta);
int DMAN_CurrentWidth();
int DMAN_CurrentHeight();
float DMAN_Aspect();
// Queued 2D panels, flush, and a page flip unless this is the first frame
// since DMAN_Init.
void DMAN_FlipPage();
int DMAN_FlipCount(); // page flips since DMAN_Init
