// Stand-ins of the arena pieces the match calls before they exist: the
// character figures the actors bind, the goal lamps, the camera manager's
// goal and coverage requests, and the highlight-shot queue. They keep the
// contract and remember what reached them; nothing is drawn.
#pragma once
#include "engine/traj/trajectory.h"

#include <cstdint>

// The animation player of a figure: reset at actor initialisation.
struct CAnimPlayerStandIn {
    int resets = 0;
    int32_t anim = 0x170011; // the standing pose
};

// The scene figure of one character (the actors 0-46 and the scene's others).
struct CAIPlayer {
    int index = 0;
    CAnimPlayerStandIn anim;
    CTrajectory trajectory; // the embedded trajectory the figure is drawn from
    int32_t displayMode = 1; // 0 hidden, 1 shown, 2 shown as an official
    float sampler[3] = {}; // where the embedded trajectory sampler reads
    // A forced level of detail: v >= 0 forces level 1 - v, negative is automatic.
    float forcedDetail = -1.0f;
    // The figure's member of the arena world (its region's id in the high
    // word), 0 while it is out of the world.
    uint32_t member = 0;
};

constexpr int CHARSET_COUNT = 65;
// Figure n of the character set, null beyond it.
CAIPlayer* CHARSET_GetFigure(int n);

// Goal lamps: end 0 at negative y, 1 at positive y; lit at a timer tick.
void ARENA_LightGoalLamp(int end, uint32_t tick);
int ARENA_GoalLampLit(int end); // times lit since the last reset

// Camera manager requests: counted, then passed on to the camera manager
// (arena/camera: CAMMAN_GoalCoverage, CAMMAN_SetPlayerCoverage on row 0).
void CAM_NotifyGoal(int shootout, int side, int scorer, int goalie);
void CAM_RequestPlayerCoverage(int actor, float x, float y);
int CAM_GoalNotices();
int CAM_CoverageRequests();

// Highlight shots: kind 15 saves and hits.
void HIGHLIGHT_Queue(int kind, int actorA, int actorB, float x, float y);
void HIGHLIGHT_NoteShooter(int actor, float x, float y, uint32_t replayTime);
int HIGHLIGHT_QueuedCount();
int HIGHLIGHT_ShooterNotes();

void ARENA_ResetStandIn();

// The scene nodes of the nets (44, 45) and the puck (46), which have no
// figure; null for other actors.
CTrajectory* ARENA_ObjectNode(int actor);
// Puck rendering: shown or hidden (arena/puck).
void RMShowPuck();
void RMHidePuck();
bool RMIsPuckShown();
// Every figure's display mode to 1 (the match flow's reset of the display
// modes), and a figure's mode.
void CHARSET_ResetDisplayModes();
// Setting a mode also takes the figure out of the arena world, and unless
// the mode is 1 puts it back as a member of the region under its feet
// (named as its character, "AIPlayer" without one); a figure on no region,
// or that finds the world's member pool empty, stays out with a message.
void CHARSET_SetDisplayMode(int n, int mode);
int CHARSET_GetDisplayMode(int n);
// Each figure in the world moves to the region under it (once a frame).
void CHARSET_MoveMembers();
// The arena world goes: every figure's member with it.
void CHARSET_ForgetMembers();

// The ice wear: the elapsed fraction of the period (0 when final at 0:00).
void ARENA_SetIceWear(float fraction, int final);
float ARENA_GetIceWear();

// Replay channels: a record callback writes a state record of the frame, a
// playback callback reads one back. The replay store keeps them by name.
using ReplayRecordFn = int (*)(uint8_t* out, int capacity); // bytes written
using ReplayPlaybackFn = void (*)(const uint8_t* in, int bytes);
int REPLAY_AddChannel(const char* name, ReplayRecordFn record, ReplayPlaybackFn playback, void (*notify)(int));
// The channel of that name, -1 when none; its callbacks.
int REPLAY_FindChannel(const char* name);
ReplayRecordFn REPLAY_ChannelRecord(int channel);
ReplayPlaybackFn REPLAY_ChannelPlayback(int channel);
// The replay mode word: 0 off, 1 live play being recorded, 2-5 viewing.
int REPLAY_GetMode();
void REPLAY_SetMode(int mode);

// A frame event of the given kind in the actor's current animation: 1 with
// its value and second value, 0 when none (the stand-in has no animations).
int CHAR_FindFrameEvent(int actor, int kind, int* value, int* value2);
