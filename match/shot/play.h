// The shot in play: the shot record, its starts, the shooting animation with
// its windup and release frame, the puck sent toward the resolved target,
// the release events, the user's meter and the shot's end. Passes keep a
// record of the same layout and share the animation (SHOT_Begin and its
// frame callback); their release belongs to passing.
#pragma once
#include "match/shot/shot.h"

#include <cstdint>

struct Actor;
struct AnimState;
struct MatchPlayer;

// Record flags.
enum : uint16_t {
    SHOTF_ACTIVE = 1,
    SHOTF_RELEASED = 2,
    SHOTF_SLAP = 4,
    SHOTF_ONETIMER = 8,
    SHOTF_READOUT = 16, // a hard shooter's speed readout is wanted
    SHOTF_ABORT = 32,
};
// Record kinds.
enum : uint8_t { PLAYREC_PASS = 2, PLAYREC_SHOT = 4 };

struct PlayRecord {
    const ShotMoveRow* def; // the move table row, null before the start
    uint8_t recordKind;
    uint16_t flags;
    int8_t targetKind; // 1 goal, 2 dump, 3 clear (0: chosen at set-up)
    int8_t shotKind;   // 1 wrist, 2 slap, 4 pass
    Actor* actor;
    float target[3];   // world x, height, y
    int32_t ticks;     // since release: 0 at release, one less each loose tick
    int32_t speed;     // units per tick
    uint8_t windup;    // 0 none, 1 may hold, 2 holding at the top
    int32_t frame;     // animation frames seen since the start (holds count)
    float startSpeed;
    uint8_t fineAim;
    uint8_t blocker;
    int32_t releaseFrame;
    int32_t spot;  // spot code asked for, -1 none
    int32_t value; // a pass's value (nonzero: a set target)
};
extern PlayRecord gShot;

// Starts; 1 when started, 0 when refused (a running hold, the set-play lock,
// the actor without the puck, an uninterruptible move; SHOT_Start also while
// a shot is active; the dumps also for a CPU skater in the shot-attempt mode).
int SHOT_Start(Actor* shooter);
int SHOT_StartUserWrist(Actor* shooter, int spot);
int SHOT_StartUserSlap(Actor* shooter, int spot);
int SHOT_StartDump(Actor* shooter, int value);
int SHOT_StartCornerDump(Actor* shooter, int value);
int SHOT_StartDekeShot(Actor* shooter);

// Fills the shot record: kinds, the chosen target kind, the target.
void SHOT_Setup(Actor* shooter, int kind, int targetKind, int spot);
int SHOT_ChooseKind(Actor* shooter);
void SHOT_SetTarget(PlayRecord* record, int spot);
// Starts the record's animation (a shot's or a pass's): 1 when it plays or,
// without animate, the shot left at once.
int SHOT_Begin(Actor* actor, PlayRecord* record, bool animate);
// The frame callbacks of the shot and pass animations, and the shot mover.
void SHOT_FrameCallback(AnimState* state);
void SHOT_PassFrameCallback(AnimState* state);
void SHOT_Mover(Actor* actor);

// The release at the release frame; the puck's part of it.
void SHOT_Release(Actor* shooter);
void SHOT_ReleasePuck(Actor* shooter, Actor* puck);

void SHOT_ReleaseWindup(Actor* actor);
void SHOT_Abort(Actor* actor);
void SHOT_Clear(Actor* actor);
// The shot is over (the puck physics: saved, blocked, the frame, the boards,
// taken, or slower than 40).
void SHOT_End();
// Each puck tick.
void SHOT_Tick();
// Each game tick (the meter) and the match's reset.
void SHOT_Update();
void SHOT_Reset();

// Shot blockers (at most 3 a shot; emptied at each start).
void SHOT_AddBlocker(Actor* blocker);
int SHOT_BlockerCount();

// The one-timer's shot: the record takes the row (kept by the caller) with
// the actor as shooter and the starting speed, flag 1, and the row's
// animation starts with the shot's frame callback; 0 when it cannot.
int SHOT_BeginOneTimer(Actor* actor, const ShotMoveRow* row, int kind, float startSpeed);
// The one-timer fires (only while a shot is active): flag 8; unless noSetup,
// the shooter's shot is set up as a slap to the spot, its animation jumps to
// the release frame and its windup ends; event 71.
void SHOT_FireOneTimer(Actor* actor, int noSetup);
// The puck reached a one-timer whose contact is its release frame.
void SHOT_FireOneTimerOnContact(Actor* actor);

bool SHOT_IsActive();
bool SHOT_IsPuckReleased();
// The record holds a move row; its kind (1 wrist, 2 slap), 0 none; the kind
// of the shot under way, 0 none.
bool SHOT_HasRow();
int SHOT_GetKind();
int SHOT_GetActiveKind();
Actor* SHOT_GetShooter();
bool SHOT_IsOneTimer();
bool SHOT_IsDump();
bool SHOT_HasReadout();
// The last released shot was a one-timer.
bool SHOT_WasOneTimer();
void SHOT_GetGoalSpot(const Actor* actor, float out[3], int code);
Actor* PLAYER_GetAttackedNet(const Actor* player);
Actor* PLAYER_GetDefendedNet(const Actor* player);
// The shot-attempt mode: a shoot-out or penalty-shot attempt holds the clock.
bool SHOT_InAttemptMode();

// The user's shot meter.
struct ShotMeter {
    int player; // -1 none
    int state;  // 0 idle, 1 slap charging, 2 released, 3 showing the readout, 4 wrist charging
    int slapPower, wristPower;
    uint32_t startTick;
    int windupTicks;
    int countdown;
    int readoutMph; // -1 none
    int value;
    char text[16];
};
extern ShotMeter gShotMeter;
void METER_Begin(Actor* actor, int value);
void METER_Update();
void METER_Reset();
void SHOT_SetSpeedReadout(Actor* player, int speed);

// What passing adds to the shared machinery: the release of a pass at its
// release frame (passing's) and the passer's mover (the default mover until
// passing defines it).
void PASS_Release(Actor* passer);
void PASS_Mover(Actor* passer);
// The deflection play's spot for its designated shooter (false: none set).
bool DEFLECT_ShotSpot(const Actor* shooter, float out[2]);
