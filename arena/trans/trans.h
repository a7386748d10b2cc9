// The full-screen effects drawn after the scene: the letterbox bars that
// slide in for replays and close-ups, the tinted vignette ring of the
// coverage and follow cameras and the instant replays, and the screen
// transitions that cover a camera cut (cross fades, wipes, flashes, fades,
// a star wipe and the logo flights of a game story).
//
// The panel kinds play as a full-screen panel of the 2D panel layer (slot
// 0, under every menu and overlay) closed at once, its exit running over the
// kind's duration in timer ticks (1/120 s): the grabbed picture as an image,
// the centre kinds as an iris. The timed kinds run over seconds of the
// camera manager's clock and are drawn by TRANS_Draw through the driver.
// Game thread only.
#pragma once
#include <cstdint>

class CClock;

class CLetterbox {
  public:
    void SetTarget(float height, float rate);
    // Seconds since the last frame (a negative value counts as 0).
    void Update(float seconds);
    // Two opaque black bars barHeight high along the main view's top and
    // bottom edges, when at least a pixel high.
    void Draw();
    int barState = 0; // 0 idle, 1 growing, 2 shrinking
    float barTarget = 0, barHeight = 0, barRate = 0;
};
extern CLetterbox gLetterbox;

enum : int {
    TRANS_NONE,
    TRANS_CROSSFADE,
    TRANS_CROSSFADESHORT,
    TRANS_CROSSFADELONG,
    TRANS_WIPE,
    TRANS_QVWIPE,
    TRANS_FLASHCUT,
    TRANS_CENTERFADEIN,
    TRANS_CENTERFADEOUT,
    TRANS_FADEFROMBLACK,
    TRANS_FLASHCUTLONG,
    TRANS_BLOWOUTLOGOSHORT,
    TRANS_BLOWOUTLOGOLONG,
    TRANS_STARWIPE,
    TRANS_FADETOWHITE,
    TRANS_GAMESTORY,
    TRANS_GAMESTORYEND,
    TRANS_KINDS
};
const char* TRANS_KindName(int kind); // "<none>" .. "GameStoryEnd", null outside 0-16

// Loads the transition logo ("krvtrans.fsh" of the arena archive) and makes
// the grabbed-screen texture; listens on event channel 14. The pending kind
// becomes 1.
void TRANS_Init(const CClock* clock);
void TRANS_Shutdown();
void TRANS_SetPending(int kind);
void TRANS_StartPending();
void TRANS_Cancel();
void TRANS_Start(int kind);
// Once a frame, in the overlay pass after the panels: the timed effect.
void TRANS_Draw();
// The letterbox moves with the camera manager's clock and is drawn; the
// tint ring; both in the overlay pass before the panels.
void TRANS_DrawBars();
void CAMMAN_DrawTint();

// ---- Inspection (tests) ----
int TRANS_GetPending();
int TRANS_Started(); // kinds started (not 0) since the last reset
int TRANS_LastStarted();
int TRANS_Cancels();
void TRANS_Reset(); // counts cleared, the pending kind 1, nothing running
// The running panel kind (0 none) and its progress 0..1; the running timed
// kind (0 none) and its u.
int TRANS_PanelKind();
float TRANS_PanelProgress();
int TRANS_TimedKind();
float TRANS_TimedProgress();
// Timer ticks (1/120 s) a panel kind's exit runs; seconds a timed kind runs.
int TRANS_PanelDuration(int kind);
float TRANS_TimedSeconds(int kind);
