// The instant-replay screen: a control bar at the bottom of the match picture
// (17 buttons, a clock, the target's name, the speed and a time bar) that
// drives the replay object's viewer modes and the replay camera on row 0, and
// picking a player or a point on the ice with the pointer. Game thread only.
#pragma once
#include "engine/math/vecmath.h"
#include "frontend/menu/types.h"

#include <cstdint>

constexpr int GMR_BUTTONS = 17, GMR_TARGETS = 49, GMR_FIRSTKIND = 18, GMR_LASTKIND = 30, GMR_STARTKIND = 23;
constexpr int GMR_BARTOP = 395, GMR_TIMEBARSEGMENTS = 50, GMR_SKIP = 120;

// The bar's buttons by what they do.
enum : int {
    GMRB_LEAVE, GMRB_SPARE, GMRB_SAVE, GMRB_TARGETSELECT, GMRB_HEIGHT, GMRB_TURN, GMRB_ZOOM, GMRB_CYCLETARGET,
    GMRB_CYCLEKIND, GMRB_NEWEST, GMRB_SKIPFORWARD, GMRB_PLAY, GMRB_SPEED, GMRB_FORWARD, GMRB_BACK, GMRB_SKIPBACK,
    GMRB_OLDEST
};

// A hold control: drag mode gathers movement, rate mode moves a position by
// the rate towards the held direction within plus and minus the limit.
struct GMReplayHoldSpec {
    int cameraControl; // -1 none
    int rate, limit;
    bool drag;
};
// The control button b holds for the camera as it is (fixed: constraint 2).
GMReplayHoldSpec GMReplayHoldFor(int button, bool fixedCamera, int kind);

struct GMReplayState {
    uint8_t open, barHidden, suspended, cameraSetUp, infoOpen;
    int cameraKind; // 18-30
    int target;     // 0-3, or 9 + actor
    int targetIndex;
    int speed; // per cent, 1-200
    int totalFrames;
    // The active hold control.
    int holdButton; // -1 none
    GMReplayHoldSpec hold;
    int direction[2], position[2];
    int gathered, steps;
    uint32_t lastRepeat;
    uint32_t lastUse;
    int clock[3];
    char clockText[16], speedText[8];
    const char* targetText;
    int pickX, pickY, pickedTarget;
    int barPanel, infoPanel;
};
extern GMReplayState gGMReplay;

// What the screen does to the replay camera's controls (the camera core's
// user control on row 0 unless a test records them).
extern void (*gGMReplayCameraControl)(int kind, float dx, float dy);

// Entry points of the pause menu.
void GMOpenReplayScreen(MenuTaskRecord* context);
void GMReplayScreen();
bool GMIsReplayActive();
void GMLeaveReplay();
// The per-frame work while the screen is open.
void GMReplayFrame(MenuTaskRecord* data);
// The highlight-name dialog suspends the per-frame work; resuming restarts
// the idle timer.
void GMReplaySuspend();
void GMReplayResume();

// The buttons as the bar's items use them: a click, the start of a hold, the
// movement of a pointer drag, a held direction (-1, 0, +1 per axis) and the
// end of the hold.
void GMReplayClick(int button);
void GMReplayHoldStart(int button);
void GMReplayHoldMove(int dx, int dy);
void GMReplayHoldDirection(int dx, int dy);
void GMReplayHoldEnd();
// One run of the hold's repeating task at timer tick now.
void GMReplayHoldRepeat(uint32_t now);
// Whether a button is grey (inactive).
bool GMReplayButtonGrey(int button);

// Pure pieces of the screen.
int GMReplayNextKind(int kind, int step); // wraps 30 -> 18 and 18 -> 30
int GMReplayClampSpeed(int speed);
int GMReplayListTarget(int index); // the target of list entry index
int GMReplayListIndex(int target); // -1 when not in the list
// The text shown for a target; null keeps the current text.
const char* GMReplayTargetText(int target);
int GMReplayTimeBarSegments(int framesFromOldest, int totalFrames);
// The frame a drag on the time bar seeks to, x the pointer's offset from the
// bar area's left edge.
int GMReplaySeekFrame(int totalFrames, int x);
// The distance along the ray (direction of unit length) to a capsule from a
// to b, radius r on the body and rEnd at the ends; negative when missed.
float GMRayCapsule(const CVector3& origin, const CVector3& direction, const CVector3& a, const CVector3& b, float r,
                   float rEnd);
// The ray through a point of the 640 x 480 screen from the replay camera.
void GMReplayPointerRay(int x, int y, CVector3* origin, CVector3* direction);
// The actor whose body the pointer is on (nearest hit), -1 none; only actors
// shown on the ice count.
int GMReplayPickActor(int x, int y);
// One pointer step of the per-frame work (position, button down).
void GMReplayPointer(int x, int y, int buttonDown);
// The overlay pointer's shape the screen last chose: 0 the arrow, 1 the hand
// over a player who can be picked.
int GMReplayPointerShape();
