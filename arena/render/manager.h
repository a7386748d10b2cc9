// The render manager: builds the match's 3D picture in four steps during
// match set-up (RMPreInit, RMInit, RMDoneCreatingTextures, RMInit2) and draws
// it once per displayed frame (RMRender, RMFlip); RMShutdown takes it down.
// It keeps the main camera's derived data that the arena reads during a
// frame, the render clock and the camera kind. Game thread only.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

struct RenderSetup;
struct DMANMODE;
class CClock;
class CWorld;

constexpr int RM_SLOTS = 4;

struct RMViewRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct RMViewSlot {
    RMViewRect rect;
    DMANMODE* view = nullptr; // the display manager's record
    int enabled = 0;
    int panel = -1;
};

// The clipped rectangle a view is drawn in; fill when it touches neither the
// top nor the left screen edge (such a view gets a black background).
struct RMViewClip {
    int x0, y0, x1, y1;
    bool fill;
};
RMViewClip RMClipView(const RMViewRect& rect, int screenWidth, int screenHeight);

void RMPreInit(RenderSetup* setup);
// crowdSource: the match's first character record (the crowd's characters
// are made from it), null for none.
void RMInit(RenderSetup* setup, void* crowdSource);
void RMDoneCreatingTextures();
void RMInit2();
void RMRender();
void RMFlip();
void RMShutdown();

void RMSetRenderClock(const CClock* clock);
// The render clock's reading (9,900 units a second), 0 without a clock.
int RMRenderNow();
// The "Crowd LOD" detail's flag (null before RMInit registers it).
int* RMCrowdLodFlag();
int RMSetCameraKind(int kind); // the previous kind
int RMGetCameraKind();
// out = (point - eye) x camera rotation; screen (x, y) when not null; 1 when
// the point lies more than 50 units in front of the eye.
int RMWorldToView(const CVector3* point, CVector3* out, float* screen);
int RMIsInsetShown();
// The view slot whose world is being drawn, -1 outside the view passes.
int RMDrawingSlot();
void RMReleaseView(int slot);
void RMReleaseInsetViews();
// Gives an inset slot (1-3) its rectangle and enables it.
void RMSetInsetView(int slot, int x, int y, int width, int height);
const RMViewSlot& RMGetViewSlot(int slot);
// The "Arena Reflections" detail: the boards and nets reflected in the ice.
int RMArenaReflectionsOn();

// The main camera as the last view pass left it.
extern CVector3 gCameraPosition;
extern CMatrix3 gCameraRotation;
extern CMatrix3 gCameraAxes;
extern float gCameraFov;
extern float gMainCameraHeading;
// The rink's half-width (2064, or 2424 on the international rink) and the
// boards' outer x (2200 or 2560).
extern int gRinkHalfWidth, gBoardsOuterX;
// Seconds since the last drawn frame (0 when the clock went back).
extern float gRenderFrameDelta;

// The arena world the render manager draws.
CWorld* RMArenaWorld();
// Where the render manager is in its life: 0 unset, 1 pre-initialised,
// 2 scene built, 3 textures final, 4 ready.
int RMState();
// Frames drawn since RMInit2; times the bench players' callback ran.
int RMFrameCount();
int RMBenchDrawCount();

// The passes of a frame as they happen (tests): 'U' world update, 'V' a
// view pass (with its slot), 'O' the overlay pass.
using RMPassHook = void (*)(char pass, int slot);
void RMSetPassHook(RMPassHook hook);
// The frame's passes for a timer (benchmarks): each is reported when it
// begins (begin 1) and ends (0). The arena pass is the whole of a view's
// world drawing, the others inside it among them.
enum : int {
    RM_PASS_ICE,         // the ice's base layer, markings and scratches
    RM_PASS_REFLECTIONS, // the characters' reflections and the ice over them
    RM_PASS_SHADOWS,
    RM_PASS_CHARACTERS, // the characters and their visors
    RM_PASS_ARENA,
    RM_PASS_OVERLAYS,
    RM_PASSES
};
using RMPassTimer = void (*)(int pass, int begin);
void RMSetPassTimer(RMPassTimer timer);
void RMTimePass(int pass, int begin);
