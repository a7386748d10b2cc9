// Playing animations on skeletons: every animated skeleton instance owns a
// chain of playing states (the head is the master; later states follow it,
// fade out, blend or layer). The states come from one fixed pool, made once,
// that can be saved and restored whole so that a replay can rewind the
// animation and live play pick up where it left off.
#pragma once
#include "engine/anim/bankdecode.h"

#include <cstdint>

class CClock;
struct AnimState;
struct PliSkeletonFile;

using AnimCallback = void (*)(AnimState* state);

// State flags.
enum : uint16_t {
    ANS_MIRROR = 0x0001,
    ANS_LOOP = 0x0002,
    ANS_HOLD = 0x0004,
    ANS_FINISHED = 0x0008,
    ANS_CALLEACHFRAME = 0x0010,
    ANS_CALLATEND = 0x0040,
    ANS_PHASESYNC = 0x0080,
    ANS_ROOTNOTMIRRORED = 0x0100,
    ANS_WEIGHTED = 0x0200,
    ANS_ENDED = 0x0400,
    ANS_HASSLAVES = 0x0800,
    ANS_SLAVE = 0x1000,
    ANS_RAMP = 0x2000,
    ANS_LAYER = 0x4000,
    ANS_SMOOTH = 0x8000,
};

// Status bits.
enum : uint16_t {
    ANST_INUSE = 0x0001,
    ANST_DECODERSTART = 0x0002,
    ANST_POSED = 0x0004,
    ANST_PLAYER = 0x0010, // used by a player of the match
};

constexpr int AN_RINGSLOTS = 4;
constexpr uint16_t AN_UNPOSITIONED = 9999;

// One playing animation. Plain data: the pool is saved and restored by
// copying it whole, and every pointer in it points into the pool itself,
// into a loaded bank or at a clock that outlives the pool.
struct AnimState {
    AnimRecord animation; // base null when free
    uint16_t frame;
    int16_t frameDuration;
    int32_t frameStart;
    float weight;
    float weightRate;
    float scale;
    uint16_t status;
    uint16_t flags;
    uint16_t phase;
    uint16_t phaseStep;
    CClock* advanceClock;
    CClock* poseClock;
    AnimState* next;
    AnimState* previous;
    uint32_t ownerWord;
    void* ownerObject;
    AnimCallback callback;
    int16_t eventsLeft;
    int16_t segmentFramesLeft;
    int32_t eventCursor; // byte offset from the record's start
    int32_t segmentCursor;
    int32_t keyTable;
    int16_t ringRead, ringWrite;
    int16_t ringFrames[AN_RINGSLOTS];
    float ring[AN_RINGSLOTS][AN_MAXCHANNELS];
    float halves[AN_MAXCHANNELS];
    int32_t streams[4];
    int32_t biases[AN_MAXCHANNELS];
    uint8_t widths[AN_MAXCHANNELS];
};

// The request handed to ANStart.
struct CAnimRequest {
    uint32_t ownerWord = 0;
    void* ownerObject = nullptr;
    AnimRecord animation{nullptr, 0};
    uint16_t flags = 0;
    int16_t startFrame = 0;
    float scale = 1.0f;
    float rate = 1.0f;
    AnimCallback callback = nullptr;
    int16_t type = 0;
    int16_t blendFrames = 0;
    float weight = 1.0f;
    CClock* advanceClock = nullptr;
    CClock* poseClock = nullptr;
    int32_t timeOffset = 0;
};

struct AnimPool {
    int capacity; // records, one more than the states that can play at once
    int freeCount;
    int lowestFree;
    AnimState* freeHead;
    AnimState* freeTail;
    AnimState* states;
};

// Makes the pool of n + 1 records (n = 100 when 0) and its save area with the
// memory flags given; the clocks become the defaults. False when there is no
// room.
bool ANInit(int n, int memoryFlags, CClock* advanceClock, CClock* poseClock);
void ANShutdown();
void ANInitFreeList();
void ANSetDefaultClocks(CClock* advanceClock, CClock* poseClock);
const AnimPool& ANPool();

// A state from the head of the free list (in use, unlinked, flags 0); null
// with a report when one or no record is left.
AnimState* NewAnimState();
// Unlinks a state from its chain (the chain head pointer given is moved on
// when the state was the head), frees it to the tail of the free list and
// returns the state that followed it.
AnimState* ANFreeState(AnimState** chain, AnimState* state);

void ANSetFlags(AnimState* state, uint16_t bits);
void ANClearFlags(AnimState* state, uint16_t bits);
void ANSetStatus(AnimState* state, uint16_t bits);

// Copies the pool to the save area; 0 with a report when a save is pending.
int ANSaveStates();
// Copies the save area back; 0 with a report when nothing is saved.
int ANRestoreStates();

// Starting, stepping and posing.
// Starts the request on the chain whose head pointer is given, by the
// request's type: 0 replace, 1 transition, 2 append, 3 layer, 4
// synchronised blend. The state it set up, or null.
AnimState* ANStart(AnimState** chain, CAnimRequest& request);
// Steps every state of the chain whose frame time has come.
void ANAdvanceAnims(AnimState** chain);
void ANAdvanceOneAnim(AnimState** chain, AnimState* state);
void ANSetFrame(AnimState* state, int frame);
void ANSetRate(AnimState* state, float rate);
void ANEndBlend(AnimState* state);
void ANFreeFollowing(AnimState* state);
// The decoded channels of the state's current frame (80 floats).
const float* ANFrameData(const AnimState* state);
// Frame-stepped pose: the weighted sum of the chain's frames into pose, one
// float per channel past the three root channels (channels - 3 of them):
// first the skeleton's joints joint vectors, then angle triples in 1024
// units a turn. Without a skeleton, layers are skipped and a mirrored pose
// is negated without swapping partners.
void ANPose(AnimState* chain, int joints, int channels, float* pose);
// The same with the skeleton's positional joints, its layer table and mirror
// partners: the pose is the skeleton's channels (the animation's channels
// past the root ones).
void ANPose(AnimState* chain, const PliSkeletonFile* skeleton, float* pose);
int ANPeekFrameEvent(const AnimState* state, int channel, int32_t out[2]);
// (64 x root 0, 64 x root 1, root 2) of the current frame; the ground-plane
// pair negated when the pose is mirrored and the root follows it.
void ANGetRootOffset(const AnimState* state, float out[3]);
// Interpolated pose: each state sampled between its frames at the pose
// clock's time, weights moved on by their rates over the fraction.
void ANPoseBlended(AnimState* chain, const PliSkeletonFile* skeleton, float* pose);
void ANPoseBlended(AnimState* chain, int joints, int channels, const PliSkeletonFile* skeleton, float* pose);
void ANFreeLayers(AnimState** chain);
// Frees the states whose animation is flagged to be freed (0x0001).
void ANFreeFlaggedStates(AnimState** chain);
