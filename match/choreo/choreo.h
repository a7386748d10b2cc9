// The choreography player: the one door through which the match starts the
// body movements of players, goalies and officials. It applies the stick-hand
// mirroring, installs the per-tick mover of the move an animation belongs to,
// keeps each actor's chain of playing animations and the pose the simulation
// reads joints from, and encodes what it starts for the replay.
//
// The pose the simulation reads (joint positions for the puck on the blade,
// the hulls, the contact tests) is made from the chain at the tick's time and
// the actor's place at the tick, never from a drawn frame, so the match plays
// the same at any frame rate.
//
// A move's end callback may start the next animation: such starts wait until
// the advance of the actor's chain has returned, so nothing it still walks is
// freed under it.
#pragma once
#include "engine/anim/playback.h"
#include "match/action/action.h"

#include <cstdint>

struct Actor;
struct PliSkeletonFile;

// Request types.
enum { CHOREO_REPLACE = 0, CHOREO_TRANSITION = 1, CHOREO_SLAVE = 2, CHOREO_LAYER = 3, CHOREO_SYNC = 4 };

// The choreography's request: an animation id and the engine's request.
struct ChoreoRequest {
    int32_t id = -1; // bank << 16 | index
    Actor* actor = nullptr;
    CAnimRequest anim;
    uint16_t mode = 0;
    bool lookAtPuck = false;
    int32_t frameTime = 0;
};

// Match set-up: the animation pool on the game clock, the skeleton the
// simulation poses, the per-actor bodies. False without a skeleton (the
// match then plays without joints).
bool CHOREO_initialize();
void CHOREO_shutdown();
void CHOREO_FreeAnimations();
// Every actor: action state zeroed, chain freed, body bound to its trajectory.
void CHOREO_ResetActors();
// The skeleton the simulation poses (tests may set their own; not owned).
void CHOREO_SetSkeleton(const PliSkeletonFile* skeleton);
const PliSkeletonFile* CHOREO_Skeleton();

// The general start. 0 when refused (a frozen actor, or an uninterruptible
// move whose animation has not ended).
int CHOREO_StartAnim(Actor* actor, int32_t id, int mode, float rate, int startFrame, bool inStep, bool noBlend,
                     AnimCallback callback, ActorMover mover);
int CHOREO_PlaySlaveAnim(Actor* actor, int32_t id, int mode, AnimCallback callback);
int CHOREO_StartLayer(Actor* actor, int32_t id, int mode);
bool CHOREO_HasLayer(const Actor* actor, int32_t id);
void CHOREO_ResetToStand(Actor* actor);
// Hands a skater back to his skating states at once (the move or stance that
// plays is replaced by what his steering asks for).
void CHOREO_ReleaseToSkating(Actor* actor);
// Ticks a skater may stay on the last frame of a held move (a pass, a
// reception, a raised stick) before skating takes over.
constexpr int CHOREO_HELD_GRACE = 12;
AnimState* CHOREO_Play(Actor* actor, ChoreoRequest& request);

// Once a live tick while no set play is selected: the animation records of
// every actor shown with an animation (the replay's snapshot).
void CHOREO_Service();

// Per tick: the skating choice for an actor with a steering request; the
// advance of its chain; its mover. In live play a skater whose move is held
// on its last frame for CHOREO_HELD_GRACE ticks, or who still plays a
// looping stance outside his skating states, goes back to skating.
void CHOREO_UpdateActor(Actor* actor);
void CHOREO_AdvanceActor(Actor* actor);
// True while an actor's animations advance (their frame callbacks run).
bool CHOREO_IsAdvancing();
void CHOREO_MoveActor(Actor* actor);

void CHOREO_AnimDone(AnimState* state);
void CHOREO_ForceDone(AnimState* state);
void CHOREO_DefaultMover(Actor* actor);
void CHOREO_StepActor(Actor* actor);
void CHOREO_StepClamped(Actor* actor);
void CHOREO_HoldState(Actor* actor);
void CHOREO_SetFrame(Actor* actor, int frame);
void CHOREO_SetAnimFlags(Actor* actor, uint16_t bits);
void CHOREO_ClearAnimFlags(Actor* actor, uint16_t bits);

// The actor's chain (head first), its head and the head's id (-1 none).
AnimState** CHOREO_Chain(const Actor* actor);
// The chain of the actor of that index (null past the officials): its
// place stays for the program's life, so a drawn figure can follow it.
AnimState** CHOREO_ChainOf(int actorIndex);
AnimState* CHOREO_Current(const Actor* actor);
int32_t CHOREO_CurrentId(const Actor* actor);
// The actor of a state (its owner), null when none.
Actor* CHOREO_ActorOf(const AnimState* state);
// The id an animation record has in the banks, -1 when unknown.
int32_t CHOREO_IdOf(const AnimState* state);

// The joint table: 27 joint ids resolved in the skeleton (two bytes per id,
// one per stick hand); 255 where the skeleton lacks the name.
constexpr int CHOREO_JOINTS = 27;
enum {
    JT_RWRIST, JT_LWRIST, JT_STIKHEEL, JT_STIKTIP, JT_RKNEE, JT_RANKLE, JT_LKNEE, JT_LANKLE, JT_PELVIS, JT_BACK,
    JT_NECK, JT_RELBOW, JT_LELBOW, JT_RSHLDR, JT_LSHLDR, JT_STIKBUTT, JT_HEAD, JT_RHIP, JT_LHIP, JT_RFINGER,
    JT_LFINGER, JT_RTOE, JT_LTOE, JT_CHIN, JT_BACK2, JT_PUCK, JT_ORIGIN
};
extern const char* const CHOREO_JOINT_NAMES[CHOREO_JOINTS];
// Resolves the table; the number of ids found.
int CHOREO_BuildJointTable(const PliSkeletonFile* skeleton, uint8_t table[CHOREO_JOINTS][2]);
// A joint of the table in world coordinates (x, height, y) at the tick's
// pose; false without a skeleton or an animation.
bool CHOREO_GetJoint(Actor* actor, int jointId, float out[3]);
// The turn of a bone of the skeleton (its index in the skeleton file) at the
// same pose: rows are the bone's axes in the world at the skeleton's scale.
// False without a pose.
bool CHOREO_GetBoneRotation(Actor* actor, int bone, CMatrix3* out);

// ---- Replay records of the "Choreo" channel ----
// The channel (registered once the replay exists), its replay controllers
// and the record sink; the shutdown gives every trajectory back to its live
// controller first.
void CHOREO_InitReplay();
void CHOREO_ShutdownReplay();
// A replay started or jumped: the next position record places everyone.
bool CHOREO_ReplayJumpPending();
// Who carries the puck as it is drawn: the carrier's actor index (a player,
// 0-39) with the hold in the top bits (0x40 on the blade, 0x80 at the
// stick's heel, 0xC0 in a goalie's glove), or 0 when no player carries it
// (loose, on its way to a stick, hidden, or with an official). Live play
// reads the match; a replay, the frame it shows.
int CHOREO_HeldPuckValue();
// The joint a held value's hold names (JT_PUCK, JT_STIKHEEL or JT_LWRIST).
int CHOREO_HeldPuckJoint(int value);
// Playback poses the actors on their own chains from the recorded
// animations: the live chains (their heads, the ids of their states and the
// poses the simulation read) are put aside, emptied (their states stay in
// the pool's saved copy), and brought back as they were once the pool is
// restored.
void CHOREO_PutLiveChainsAside();
void CHOREO_BringLiveChainsBack();
// A recorded start on the chain of the actor of that index, its id noted.
AnimState* CHOREO_StartOnChain(int actorIndex, CAnimRequest& request, int32_t id);
// A replayed animation that does not loop holds its last frame until the
// next record.
void CHOREO_ReplayAnimDone(AnimState* state);
bool CHOREO_IsRecording(int actorIndex);
// The sink the records go to while recording (the replay's channel writer);
// null drops them.
using ChoreoRecordSink = void (*)(int subId, const uint8_t* bytes, int size);
void CHOREO_SetRecordSink(ChoreoRecordSink sink);

// Animation-start record (20 bytes).
struct ChoreoStartRecord {
    int actor, type, blendFrames;
    bool look;
    int startFrame, mode;
    float weight, scale, rate;
    int32_t id;
};
void CHOREO_EncodeStart(const ChoreoStartRecord& r, uint8_t out[20]);
// Animation-edit record (4 bytes).
void CHOREO_EncodeEdit(int actor, int value, uint8_t out[4]);
// Animation record (12 bytes).
struct ChoreoAnimRecord {
    int actor;
    int frame; // as the display mode gives it
    bool notCarrier;
    int status; // the state's flag bits 0-3 and 7
    int frameStep;
    float scale;
    int frameTime;
    int32_t id;
};
void CHOREO_EncodeAnim(const ChoreoAnimRecord& r, uint8_t out[12]);
// Position record (8 bytes); the three words are written only when asked.
struct ChoreoPositionRecord {
    uint8_t kind, value;
    bool withWords;
    uint16_t words[3];
};
void CHOREO_EncodePosition(const ChoreoPositionRecord& r, uint8_t out[8]);
