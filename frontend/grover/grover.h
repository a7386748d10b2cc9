// The 2D layer over the match: up to 16 panels on a 640 x 480 virtual screen,
// each drawn once a frame by its callback, arriving and leaving as lit,
// translucent slabs that move, turn, zoom and fade in perspective; and the
// drawing operations the callbacks use (boxes, shapes, images, text, iris
// wipes), every vertex scaled to the real screen and carried along by the
// panel's transition. Game thread only; all state is module-global.
#pragma once
#include "gfx/vortel/vortel_iface.h"

#include <cstdint>

// Fifteen 4-byte fields in this order. In an entry the offsets, angles and
// alpha are the starting state, in an exit the final one.
struct GroverTransition {
    float x, y, z;             // offsets: right, up, away from the viewer
    float angleX, angleY, angleZ; // radians
    int32_t glint;             // non-zero: lit by the light vector
    float lightX, lightY, lightZ;
    uint32_t exponent;
    float alpha;               // 0 transparent, 1 opaque
    int32_t duration;          // timer ticks (1/120 s); 0 or less: none
    float centreX, centreY;    // projection centre, the panel's centre once opened
};
static_assert(sizeof(GroverTransition) == 60, "descriptor layout");

constexpr int GROVER_SLOTS = 16;
constexpr float GROVER_DEPTH = 870.0f; // the 2D depth
constexpr int GROVER_MAXSTEP = 16;     // ticks a frame moves transitions at most

enum : int { GROVER_KIND_OVERLAY = 0, GROVER_KIND_WINDOW = 1, GROVER_KIND_SCREEN = 2 };
enum : int { GROVER_ARRIVED = 0, GROVER_GONE = 1 };

// Draw callbacks get (1, user value); notify callbacks GROVER_ARRIVED or
// GROVER_GONE.
using GroverDrawFn = void (*)(int, int);
using GroverNotifyFn = void (*)(int);

// ---- Panels ----------------------------------------------------------------------

void GROVER_Init();
void GROVER_CloseAllPanels();
// The slot, or -1 when the kind's slots are all taken. entry/exit may be null.
int GROVER_OpenPanel(int x, int y, int width, int height, GroverDrawFn draw, const GroverTransition* entry,
                     const GroverTransition* exit, GroverNotifyFn notify, int user, int kind, float thickness,
                     int user2);
void GROVER_SetPanelExit(int slot, const GroverTransition* exit);
void GROVER_ClosePanel(int slot);
void GROVER_FreePanel(int slot);
void GROVER_PanelToLocal(int slot, int x, int y, int* localX, int* localY);
int GROVER_GetPanelTicks(int slot);
void GROVER_Render();
void GROVER_TransformVertex(VORTELVERTEX* v, int back);

// The real screen's size (640 x 480 until told), the timer ticks source
// (1/120 s; the system timer when null) and, for tests, the live state.
void GROVER_SetScreenSize(int width, int height);
void GROVER_SetTickSource(uint32_t (*ticks)());
bool GROVER_IsOpen(int slot);
const GroverTransition* GROVER_PanelState(int slot);
int GROVER_CurrentPanel();
int GROVER_FrameTicks();

// ---- Drawing (coordinates in the current panel) ------------------------------------

struct FONT;
class CTexGroup;
class CTexPage;
struct TexShapeEntry;

// A panel font: the texture-font handle and the font file data it owns.
struct GroverFont {
    FONT* handle;
    void* data;
};
// Takes the data (a memory-manager block); null or unreadable data gives no font.
GroverFont* GROVER_CreateFont(void* data);
void GROVER_FreeFont(GroverFont* font);
void GROVER_SetFont(GroverFont* font);
void GROVER_SetColour(uint32_t argb);
// Flags: bits 0-1 horizontal (1 centre, 2 right edge at x), bits 4-5
// vertical (0x10 centre, 0x20 bottom at y).
void GROVER_Print(int flags, int x, int y, const char* text);
void GROVER_Printf(int flags, int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
int GROVER_TextWidth(const char* text);
int GROVER_TextHeight(const char* text);
// Only on a screen exactly 640 wide; elsewhere filtering stays on.
void GROVER_SetFiltering(int on);
bool GROVER_Filtering();

void GROVER_FillRect(int x, int y, int width, int height, uint32_t colour);
void GROVER_DrawBox(int x, int y, int width, int height, uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                    uint32_t bottomLeft, uint32_t flat, int bevel);

void GROVER_DrawShape(int x, int y, const TexShapeEntry* shape, int orientation);
void GROVER_DrawShapeSized(int x, int y, const TexShapeEntry* shape, int width, int height, int orientation);
void GROVER_DrawShapeEx(int x, int y, const TexShapeEntry* shape, int width, int height, uint32_t colour,
                        int orientation);
// record: the page's shape whose texels to show; null shows page 0 whole.
void GROVER_DrawImage(int x, int y, int width, int height, const TexShapeEntry* record, float alpha);
void GROVER_DrawIris(float progress, int closing);

void GROVER_SetShapeGroup(CTexGroup* group);
void GROVER_SetTexturePage(CTexPage* page);
void GROVER_UnbindPage();
void GROVER_BindShapePage(const TexShapeEntry* shape);
void GROVER_BindPage(int page);
// The bound page becomes unknown: the next bind binds.
void GROVER_ForgetPage();

uint32_t GROVER_LightenColour(uint32_t argb);
uint32_t GROVER_DarkenColour(uint32_t argb);
uint32_t GROVER_ScaleAlpha(uint32_t argb, float factor);

// The fixed second font colour.
constexpr uint32_t GROVER_SECONDCOLOUR = 0xFF375278;
