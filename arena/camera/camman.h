// The camera manager: what each of the two camera rows shows (row 0 the main
// view, row 1 the inset). A row is in one of nine modes, entered, run every
// displayed frame and left through the mode tables; around them run the game
// camera's zoom presets, the coverage cameras' hold timers, the letterbox,
// the tint, the light preset, the crowd, the highlighted players and the
// view render options, and the replay-viewer and menu states with the saved
// state they restore.
//
// Its clock is the platform clock counted in 64 bits from the program's
// start, in tenths of a millisecond (the manual clock in tests and headless
// runs, so that pictures repeat). Game thread only.
#pragma once
#include "arena/camera/camcore.h"
#include "arena/camera/fixedcam.h"
#include "arena/crowd/crowd.h"
#include "arena/lights/lightrig.h"
#include "arena/objects/blimp.h"
#include "arena/trans/trans.h"

#include <cstdint>

class CClock;
class CController;

enum : int {
    CAMMODE_OFF,
    CAMMODE_GAME,
    CAMMODE_SHOT,
    CAMMODE_TWOSHOT,
    CAMMODE_FREE,
    CAMMODE_COVERAGE16,
    CAMMODE_COVERAGE17,
    CAMMODE_FOLLOW,
    CAMMODE_INSET,
    CAMMODE_COUNT
};

struct CammanSlot {
    int32_t mode = 0;
    int16_t row = 0;
    int32_t zoomPreset = -1;
    int64_t zoomCountdown = 0; // tenths of a millisecond
    float zoomBase = 0;
    int64_t lastUpdate = 0; // tenths of a millisecond
    int32_t resetPending = 0;
    float returnTimer = -1; // timer ticks
    float effectTimer = -1;
    float effectLevel = 0;
    uint32_t coverageFlags = 0; // bit 0 end broadcast, bit 1 start broadcast
    uint8_t playerA = 0, playerB = 0;
    CCameraTrajectory* trajectory = nullptr;
    int32_t zoomLogged = -1; // the preset whose end the log still owes
};

// A camera row's view record: the camera-to-world matrix (rows right, up,
// forward, position), the field of view, and the free camera's flags, lens
// values and effect value (the other modes hand the manager's view effect).
struct CammanView {
    CMatrix4 matrix;
    CVector3 eye;
    CVector3 angles;
    float fov = 0.5235988f;
    int flags[2] = {};
    float lens[3] = {};
    float effect = 0;
};

using CammanCallback = void (*)();

// ---- Set-up and per frame ----
void CAMMAN_Init(const CClock* sceneClock);
void CAMMAN_Shutdown();
// The chosen game camera id, the auto-zoom switch, the flag that forces
// camera 5 and the side flip (for the camera core). Pointers may be null.
void CAMMAN_BindSettings(int32_t* camera, int32_t* autoZoom, int forceCamera5, int32_t* flip);
void CAMMAN_Update();
void CAMMAN_Tick();
void CAMMAN_GetView(int row, CammanView* view);
// The render manager's form: the matrix and the field of view. While a
// scenario or test has placed the fixed camera, row 0 shows it.
void CAMMAN_GetView(int row, CamView* view);
CCameraTrajectory* CAMMAN_GetTrajectory(int row);
// The controller driving a row's camera trajectory (the controller passes
// visit it), null when none.
CController* CAMMAN_GetController(int row);

// ---- Mode requests ----
void CAMMAN_SetMode(int row, int mode);
void CAMMAN_Stop(int row);
void CAMMAN_SetGameCamera(int row);
void CAMMAN_SetShotCamera(int row);
void CAMMAN_SetTwoShot(int row, int playerA, int playerB);
void CAMMAN_SetFreeCamera(int row);
// The view flags of a scene's camera move (the roof, the scoreboard, the
// crowd's seats), applied while the row shows the free camera.
void CAMMAN_SetRowSceneFlags(int row, uint32_t flags);
void CAMMAN_SetPlayerCoverage(int row, int player, const CVector3& position);
void CAMMAN_SetFollowCamera(int row, int player);
void CAMMAN_SetPlayerInset(int row, int player);
void CAMMAN_RequestCamera(int id);
void CAMMAN_StartZoom(int row, int preset);
void CAMMAN_EndZoom(int row);
void CAMMAN_SetInsetTag(int value);
int CAMMAN_GetInsetTag();
// The game cameras look ahead of the play toward the end the puck carrier
// attacks: direction +1 (along +z), -1, or 0 without a carrier. Rows that
// enter the game camera later take the direction too.
void CAMMAN_SetGameCameraLead(int direction);
int CAMMAN_GetGameCameraLead();
// Entry i of the highlighted players (those drawn at forced detail), -1
// outside the list.
int CAMMAN_GetHighlightedPlayer(int i);
// The detail factor of render view 0 or 1 (1.0 after CAMMAN_Init).
void CAMMAN_SetViewDetail(int view, float factor);
float CAMMAN_GetViewDetail(int view);
int CAMMAN_AddModeChangeCallback(CammanCallback fn);
void CAMMAN_SetTint(int on, uint32_t colour);

// ---- Queries ----
bool CAMMAN_IsShotCamera();
bool CAMMAN_IsFreeCamera();
bool CAMMAN_IsCoverageRunning();
bool CAMMAN_IsBusy();

// ---- Reactions ----
void CAMMAN_CoverageLostPuck();
void CAMMAN_GoalCoverage(int value);
void CAMMAN_PhaseZoom();
void CAMMAN_SetTargetLift(int on);
// A new period: both rows' cameras turn to the other end and the bound
// side-flip setting toggles, so that the cameras set from now on show that
// end too.
void CAMMAN_FlipEnds();

// ---- States ----
void CAMMAN_EnterMenu();
void CAMMAN_LeaveMenu();
void CAMMAN_EnterReplayViewer();
void CAMMAN_LeaveReplayViewer();

// ---- Inspection (tests, the match log) ----
const CammanSlot& CAMMAN_GetSlot(int row);
int CAMMAN_GetState();
int CAMMAN_GetRequestedCamera();
float CAMMAN_GetViewEffect();
int CAMMAN_GetTintOn();
uint32_t CAMMAN_GetTintColour();
// The camera clock: tenths of a millisecond since the program started.
int64_t CAMMAN_Now();

// The overlays the camera manager drives back to their start: the letterbox
// bars gone at once, no transition pending but the first cross fade, nothing
// running (a new match, and tests).
void CAMMAN_ResetEffects();
