// What the match and the team AI ask of the arena, its characters and its
// cameras. The lower subsystems include this header and no other of the
// arena's.
#pragma once
#include "engine/math/vecmath.h"
#include "engine/traj/trajectory.h"

#include <cstdint>

class CPliSkeletonInstance;
class CWorld;

// The animation player of a figure: reset at actor initialisation.
struct CAnimPlayer {
    int resets = 0;
    int32_t anim = 0x170011; // the standing pose
};

// The scene figure of one character (the actors 0-46 and the scene's others).
struct CAIPlayer {
    int index = 0;
    CAnimPlayer anim;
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

// Highlight shots (arena/shots): the instant replay of a hit (actorB the
// victim) or of a save (actorB -1) queued to start after delay ticks, when
// one may start; the shooter of each shot (for the save's replay).
void HIGHLIGHT_Queue(int delay, int actorA, int actorB, float x, float y);
void HIGHLIGHT_NoteShooter(int actor, float x, float y, uint32_t replayTime);
int HIGHLIGHT_QueuedCount();
int HIGHLIGHT_ShooterNotes();
// A goal was scored (noted with the scorer's shot); the highlight of the
// last goal starts (false when there is none, a shot or replay runs, or the
// match is not drawn); a
// highlight runs; a highlight of a kind (1 hit, 2 save, 3 penalty, 4 injury,
// 5 goal, 7 instant hit replay) made from the last seconds of play starts.
void HIGHLIGHT_NoteGoal(int scorer, int goalie);
bool HIGHLIGHT_PlayGoal();
bool HIGHLIGHT_Running();
bool HIGHLIGHT_StartKind(int kind);

// The goal notices, coverage requests and goal lamps counted so far go to 0.
void ARENA_ResetCounts();

// The arena's moving parts the match reaches: a hit on the glass at a point
// (the zone there shakes), and a door of the boards (0-5) opened over time x
// 100 render-clock units or closed (time 0 at once); 0 for no such door.
void ARENA_HitGlass(const CVector3* point, float force);
int ARENA_OperateDoor(int door, int open, int time);
// The door whose pivot is nearest the point (world x, height, z = the rink's y).
int ARENA_NearestDoor(const CVector3* point);

// The scene nodes of the nets (44, 45) and the puck (46), which have no
// figure; null for other actors.
CTrajectory* ARENA_ObjectNode(int actor);
// The facing angle (radians) of the net at end 0 (negative y) or 1.
float ARENA_GetEndAngle(int end);
// A user's indicator ring (slot = the user) turns from angle d (radians)
// back to 0 over t seconds (arena/indicators).
void RMSetIndicatorMotion(int slot, float d, float t);
// The player indicators' label table: the names of the on-ice slots 0-6
// (goalie, left and right defence, left wing, centre, right wing, extra
// attacker) in the match's language, which the indicators show under the
// players when the "Names" setting asks for positions; the overlays hand
// the game texts over at match set-up. Cut to 15 characters.
inline char gIndicatorLabels[7][16];
inline void RMSetIndicatorLabel(int n, const char* text) {
    if (n < 0 || n >= 7) return;
    int k = 0;
    for (; text && text[k] && k < 15; ++k) gIndicatorLabels[n][k] = text[k];
    gIndicatorLabels[n][k] = 0;
}
inline const char* RMGetIndicatorLabel(int n) {
    return n >= 0 && n < 7 ? gIndicatorLabels[n] : "";
}
// What the scene scripts' presentation events (event channel 5) drive: the
// arena's presentation mode (dimmed house lights, beams, spots and smoke),
// scoreboard animation type 0-27 on screen 0 or 1, the smoke bursts.
void ARENA_SetPresentationMode(int on);
void SCOREBOARD_PlayAnimation(int type, int screen);
void PARTICLE_StartBursts();
void PARTICLE_StopBursts();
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

// ---- Replay channels -------------------------------------------------------------

// What a channel's playback callback is handed for each of its records in a
// frame shown: the record; for a state record the same channel's record of
// the following frame (null when none); how far playback stands between the
// two in hundredths of a tick; the replay time shown; bit 0 of flags set when
// playback has just entered the frame, bit 1 when the frame is only passed
// through on the way to a later one.
struct ReplayPlayback {
    const uint8_t* data;
    int32_t length;
    int32_t subId;
    const uint8_t* nextData;
    int32_t nextLength;
    int32_t nextSubId;
    int32_t fraction;
    int32_t time;
    uint32_t flags;
};

class CReplayRecorder;
using ReplayRecordFn = void (*)();                          // once per recorded frame
using ReplayPlaybackFn = void (*)(const ReplayPlayback* p); // once per record shown
using ReplayNotifyFn = void (*)(int mode);                  // playback starts or ends

// A registered channel. Write called from inside the channel's own record
// callback stores a state record, at any other time an event record of the
// next frame recorded; false when the record does not fit the frame (it is
// refused and reported). Write does not look at the replay mode.
class CReplayChannel {
  public:
    bool Write(const void* data, int length, int subId);

    CReplayRecorder* owner = nullptr;
    ReplayRecordFn record = nullptr;
    ReplayPlaybackFn playback = nullptr;
    ReplayNotifyFn notify = nullptr;
    char name[8] = {};
    int32_t index = 0;
};

// Adds a channel to the replay's recorder (the first 7 characters of the name
// kept); null when no replay exists or all 20 channels are taken. Channels
// are added during match set-up and keep their index for the match.
CReplayChannel* REPLAY_AddChannel(ReplayRecordFn record, ReplayPlaybackFn playback, ReplayNotifyFn notify,
                                  const char* name);
// The channel of that name (its first 7 characters), null when none.
CReplayChannel* REPLAY_FindChannel(const char* name);
// From inside the channel's playback of a frame: its records of the frames
// recorded tick after tick before that frame (at most `frames` of them) and of
// the frame itself, oldest first, handed to fn as passed through, the game
// clock at each frame's time and put back after. A channel that must build up
// its state from earlier records after a jump uses it. The frames handed, 0
// outside a frame's playback.
int REPLAY_PlayEarlier(const CReplayChannel* channel, int frames, ReplayPlaybackFn fn);
// The replay mode word: 0 off, 1 live play being recorded, 2 viewer paused,
// 3 viewer starting, 4 viewer playing, 5 highlight playback. Setting it
// performs the switch between live play and replay.
int REPLAY_GetMode();
void REPLAY_SetMode(int mode);
// A saved match state was restored and play goes back to the replay time t:
// the recorded frames at and after t go, and the pins that reach them.
void REPLAY_BackInTime(int32_t time);
// The match starts over: a new recording, every pin released, live play.
// Nothing before a replay is ready.
void REPLAY_Reset();

// A frame event of the given kind (its channel) anywhere in the actor's
// current animation: 1 with its value and second value, 0 when none.
int CHAR_FindFrameEvent(int actor, int kind, int* value, int* value2);

// ---- Characters -----------------------------------------------------------------

// Skate spray's global switch.
void CHAR_EnableSkateSpray(int on);
int CHAR_IsSkateSprayOn();

// Character kinds (bits 0-3 of the kind word) and other kind-word bits.
enum : uint32_t {
    KIND_SKATER = 0, KIND_GOALIE, KIND_REFEREE, KIND_COACH, KIND_TRAINER, KIND_BODY, KIND_MALECROWD,
    KIND_FEMALECROWD,
    KINDW_LEFTHANDED = 1u << 8,
    KINDW_VISOR = 1u << 9,
    KINDW_CAPTAIN = 1u << 10,
    KINDW_ASSISTANT = 1u << 11,
    KINDW_HELMET2 = 1u << 12,
    KINDW_NECKGUARD = 1u << 13,
    KINDW_LEGSOUT = 1u << 14,
};

// What a roster gives a player's character.
struct RosterEntry {
    char name[20];
    int number;
    int faceId;
    float widthScale;
    uint32_t kindWord;
    float height;
    int shade;
};

int CHARSET_CharacterCount();
// The character's skeleton for its figure; null past the set.
CPliSkeletonInstance* CHARSET_MakeSkeleton(int n);
// Gives character n its roster entry, figure and skeleton; false when there
// is no such character.
bool CHARSET_InitCharacter(int n, const RosterEntry& entry, CAIPlayer* figure, CPliSkeletonInstance* skeleton);
void CHARSET_FreeStagingBlocks();
// Player n (0-39) wears the face of that id from the face archive (the
// default face when the archive lacks it); nothing for a character that is
// not a player's yet.
void CHARSET_SetPlayerFace(int n, int faceId);
// Every character's face given back and the three face packs (the
// players', the crowd's men and women) with the crowd's faces freed: the
// match's face objects, at its shutdown.
void CHARSET_FreeFaces();
// Character n's head follows the puck (on) or returns to its animation.
void CHAR_LookAtPuck(int n, bool on);
// Character n's body proportions; false when there is no such character.
bool CHARSET_GetBodySize(int n, float* width, float* height);
// Sets character n's width scale (a match option thins a fallen player).
void CHARSET_SetBodyWidth(int n, float width);
// The matrix a character is posed and drawn at, from its figure's.
void CHAR_RootMatrix(const CMatrix4& figure, CMatrix4* out);

// ---- Cameras --------------------------------------------------------------------

void CMSetCustomPoint(const CVector3* point);
// Whether a camera id names a camera (0-34).
inline bool CMKnownCameraId(int id) {
    return id >= 0 && id <= 34;
}
void CAMMAN_SetGameCamera(int row);
void CAMMAN_SetTwoShot(int row, int playerA, int playerB);
void CAMMAN_RequestCamera(int id);
void CAMMAN_CoverageLostPuck();
void CAMMAN_PhaseZoom();
// A zoom preset of a camera row starts (the crowd zoom of a big momentum swing: 7).
void CAMMAN_StartZoom(int row, int preset);
// The running zoom preset of a row zooms back out.
void CAMMAN_EndZoom(int row);
void CAMMAN_FlipEnds();
// A camera row follows a player (actor index).
void CAMMAN_SetFollowCamera(int row, int player);

// ---- A user's goal celebration: spots, flashes and lights ------------------------

void ICESPOT_ReleaseAll();
// The first free follow spot lights the character from rigging kind 0-11.
void ICESPOT_Bind(int character, int kind);
void ARENA_SetCameraFlashes(float intensity);
// The light rig's preset (0-5) and option (nonzero mirrors the lights along z).
void LIGHTRIG_SetPreset(int preset, int option = 0);

// ---- The arena's world and the render manager -----------------------------------

CWorld* ARENA_GetWorld();
// The main camera as the last view pass left it.
extern CVector3 gCameraPosition;
void RM_Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
