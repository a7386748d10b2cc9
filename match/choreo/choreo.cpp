/*
 * Plays the animations of the actors below ACTOR_NET0, moves them by those animations and passes
 * what is played to a replay sink. A start runs from CHOREO_StartAnim through CHOREO_Play to
 * ANStart, which puts a state on the actor's chain; the mover chosen at the start then carries the
 * actor. Moves that end while a chain is being advanced are queued and followed up once the
 * advance is over. Joints are posed only when asked for and kept for the tick. CHOREO_initialize
 * must come first, and CHOREO_ResetActors then ties each body to its actor's trajectory.
 */
#include "match/choreo/choreo.h"

#include "arena/services.h"
#include "engine/anim/banks.h"
#include "engine/events/events.h"
#include "engine/skeleton/skelfile.h"
#include "match/flow/flow.h"
#include "match/move/walks.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/skate/script.h"
#include "match/skate/skate.h"
#include "match/fight/fight.h"
#include "match/state/state.h"
#include "match/traj/traj.h"
#include "shell/clock/clock.h"
#include "sys/archive/archive.h"
#include "sys/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// What the simulation poses for one actor: its chain, posed at the tick.
class ChoreoBody : public CSkeletonLink {
  public:
    // Head of the actor's list of animation states. The states belong to the animation pool, so
    // this pointer must be dropped whenever the pool is replaced.
    AnimState* chain = nullptr;
    AnimState* Chain() override { return chain; }
    void Pose(const CMatrix4& root) override;
    void UpdateHierarchy() override {}
    bool Joint(int index, float out[3]) override;
    void MarkAnimInUse() override { ANSetStatus(chain, ANST_PLAYER); }

    // Buffers reused from pose to pose. Their contents count only while posed is true.
    std::vector<float> channels;
    std::vector<CVector3> joints;
    std::vector<CMatrix3> rotations;
    bool posed = false;
    // Where and when the pose was made: a pose is the tick's only while the
    // actor still stands there (the matrix check of the trajectory sees the
    // place, not the facing).
    float x = 0, y = 0, facing = 0;
    // A starting value chosen to differ from the match tick, so that the first joint query makes a
    // pose.
    uint32_t tick = ~0u;
};

const PliSkeletonFile* g_skeleton = nullptr;
// The skeleton loaded here, and the only one freed here. g_skeleton may instead point at one
// handed in through CHOREO_SetSkeleton.
PliSkeletonFile* g_ownSkeleton = nullptr;
ChoreoBody g_bodies[ACTOR_COUNT];
// The live chains while a replay plays on the bodies.
ChoreoBody g_asideBodies[ACTOR_NET0];
std::vector<int32_t> g_asideIds;
bool g_aside = false;
// Skeleton joint for each joint id, with column 0 for mirror-handed actors and column 1 for the
// others; 255 means the skeleton has no such joint.
uint8_t g_jointTable[CHOREO_JOINTS][2];
bool g_initialised = false;
ChoreoRecordSink g_sink = nullptr;

// A move's end reached from inside an advance waits for the advance.
bool g_advancing = false;
// A move's end waiting for the advance to finish, with the state that ended so that the follow-up
// can tell whether it was replaced.
struct Deferred {
    Actor* actor;
    AnimState* state;
};
Deferred g_deferred[8];
int g_deferredCount = 0;

void ChoreoBody::Pose(const CMatrix4& root) {
    // Cleared first, so that a pose that can't be made leaves Joint refusing rather than handing
    // out old positions.
    posed = false;
    if (!g_skeleton || !chain) return;
    const size_t n = size_t(std::max(g_skeleton->channels, 0));
    channels.assign(n + 3, 0.0f);
    joints.resize(size_t(g_skeleton->joints));
    rotations.resize(size_t(g_skeleton->bones));
    ANPose(chain, g_skeleton, channels.data());
    // The skeleton is in centimetres facing -z: placed as the drawing places
    // it, the joints are in the world's units.
    CMatrix4 placed;
    CHAR_RootMatrix(root, &placed);
    PLI_EvaluateSkeleton(g_skeleton, placed, channels.data(), joints.data(), rotations.data());
    posed = true;
}

// Gives nothing until a pose has succeeded, and refuses an index outside the skeleton's joints.
bool ChoreoBody::Joint(int index, float out[3]) {
    if (!posed || index < 0 || size_t(index) >= joints.size()) return false;
    out[0] = joints[size_t(index)].x;
    out[1] = joints[size_t(index)].y;
    out[2] = joints[size_t(index)].z;
    return true;
}

// Actors from ACTOR_NET0 on have no body here; most entry points test this before indexing
// g_bodies.
bool valid(const Actor* a) {
    return a && a->index < ACTOR_NET0;
}

ChoreoBody* body(const Actor* a) {
    return valid(a) ? &g_bodies[a->index] : nullptr;
}

int display_mode(const Actor* a) {
    return CHARSET_GetDisplayMode(a->index);
}

// Of each twenty indices below 40 the first eighteen are skaters: 17 and 37 are, 18 and 38 are
// not, nor are the officials above.
bool is_skater(const Actor* a) {
    return a->index < 40 && a->index % 20 < 18;
}

// Low byte first whatever the machine's order: 0x1234 is written as 34 12.
void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, v), put16(p + 2, v >> 16);
}
// Fixed point with 14 fraction bits: 1.0 becomes 16384. At 4.0 the result would be 65536, one more
// than 16 bits hold, so it is capped.
uint16_t scale16(float scale) {
    return scale >= 4.0f ? 0xFFFFu : uint16_t(std::lround(scale * 16384.0f));
}

void run_anim_done(Actor* a, AnimState* s);

// The id each pool record plays, by its place in the pool.
std::vector<int32_t> g_stateIds;
// Place of a state in the pool, or -1 for null or a state from elsewhere. The id list grows to the
// pool's capacity on first use, with -1 for places that have played nothing.
int state_slot(const AnimState* s) {
    const AnimPool& pool = ANPool();
    if (!s || !pool.states || s < pool.states || s >= pool.states + pool.capacity) return -1;
    const int slot = int(s - pool.states);
    if (size_t(slot) >= g_stateIds.size()) g_stateIds.resize(size_t(pool.capacity), -1);
    return slot;
}
// A failed start gives a null state, which has no slot and is ignored. A reused slot simply takes
// the new id.
void note_id(const AnimState* s, int32_t id) {
    const int slot = state_slot(s);
    if (slot >= 0) g_stateIds[size_t(slot)] = id;
}

} // namespace

const char* const CHOREO_JOINT_NAMES[CHOREO_JOINTS] = {
    "rwrist", "lwrist", "stikheel", "stiktip", "rknee",    "rankle", "lknee", "lankle", "pelvis",
    "back",   "neck",   "relbow",   "lelbow",  "rshldr",   "lshldr", "stikbutt", "head",  "rhip",
    "lhip",   "rfinger", "lfinger", "rtoe",    "ltoe",     "chin",   "back",  "puck",   "origin"};

// Both columns get the same joint, and a missing one is stored as 255. A null skeleton fills the
// whole table with 255 and returns 0.
int CHOREO_BuildJointTable(const PliSkeletonFile* s, uint8_t table[CHOREO_JOINTS][2]) {
    int found = 0;
    for (int i = 0; i < CHOREO_JOINTS; ++i) {
        const int j = s ? PLI_FindJoint(s, CHOREO_JOINT_NAMES[i]) : -1;
        table[i][0] = table[i][1] = j >= 0 && j < 255 ? uint8_t(j) : 255;
        found += j >= 0;
    }
    return found;
}

void CHOREO_SetSkeleton(const PliSkeletonFile* skeleton) {
    g_skeleton = skeleton;
    // The table holds indices into this one skeleton, so it must be rebuilt whenever the skeleton
    // changes.
    CHOREO_BuildJointTable(g_skeleton, g_jointTable);
}

const PliSkeletonFile* CHOREO_Skeleton() {
    return g_skeleton;
}

bool CHOREO_initialize() {
    // The new pool replaces every state: chains held in the old one go.
    for (ChoreoBody& b : g_bodies) b.chain = nullptr, b.posed = false;
    // The ids are kept by pool slot and mean nothing for the new pool.
    g_stateIds.clear();
    g_aside = false;
    g_deferredCount = 0;
    ANInit(100, 0, &gGameClock.tick, &gGameClock.display);
    // Loaded once and kept through later initialisations until shutdown. The archive that was open
    // before is opened again afterwards.
    if (!g_ownSkeleton) {
        const char* before = FILE_openarchive("gamedata/players");
        g_ownSkeleton = PLI_LoadSkeletonFile("skel0001.4db", 0);
        FILE_openarchive(before);
    }
    CHOREO_SetSkeleton(g_ownSkeleton);
    CHOREO_InitReplay();
    g_initialised = true;
    // False means that no skeleton was loaded; animations can still be started, but joints can't
    // be posed.
    return g_skeleton != nullptr;
}

// The trajectories are detached from the bodies and the chains dropped before the pool goes, so
// nothing keeps pointing at freed states.
void CHOREO_shutdown() {
    CHOREO_ShutdownReplay();
    ACTION_ResetAll();
    for (ChoreoBody& b : g_bodies) b.chain = nullptr, b.posed = false;
    if (gActors)
        for (int i = 0; i < ACTOR_NET0; ++i)
            if (SKELTRJ* t = gActors[i].moveTrajectory; t && t->m_pSkeleton == &g_bodies[i]) t->m_pSkeleton = nullptr;
    if (g_initialised) ANShutdown();
    g_stateIds.clear();
    g_initialised = false;
    // Compared before the free: a skeleton handed in from outside stays in use, while our own must
    // not be left dangling.
    if (g_skeleton == g_ownSkeleton) g_skeleton = nullptr;
    PLI_FreeSkeletonFile(g_ownSkeleton);
    g_ownSkeleton = nullptr;
    g_deferredCount = 0;
}

void CHOREO_FreeAnimations() {
    gAnimBanks.Free();
    EVDisable();
}

// Empties each chain through the pool and resets each actor's action state. The chains are emptied
// even when there are no actors yet.
void CHOREO_ResetActors() {
    for (int i = 0; i < ACTOR_NET0; ++i) {
        ChoreoBody& b = g_bodies[i];
        while (b.chain) ANFreeState(&b.chain, b.chain);
        b.posed = false;
        if (!gActors) continue;
        Actor* a = &gActors[i];
        CHOREO_ResetActionState(a);
        // Makes the body the trajectory's skeleton, which is how a joint query on the trajectory
        // reaches this body's pose.
        if (a->moveTrajectory) a->moveTrajectory->m_pSkeleton = &b;
    }
    g_deferredCount = 0;
}

// Returns the address of the head rather than the head itself, so that a caller can start or free
// states on the chain. Null for an actor without a body.
AnimState** CHOREO_Chain(const Actor* a) {
    ChoreoBody* b = body(a);
    return b ? &b->chain : nullptr;
}

AnimState** CHOREO_ChainOf(int i) {
    return i >= 0 && i < ACTOR_NET0 ? &g_bodies[i].chain : nullptr;
}

AnimState* CHOREO_Current(const Actor* a) {
    ChoreoBody* b = body(a);
    return b ? b->chain : nullptr;
}

// A state doesn't carry its id, so it is looked up by pool slot. It is -1 for a state outside the
// pool or without an animation.
int32_t CHOREO_IdOf(const AnimState* s) {
    const int slot = state_slot(s);
    return slot >= 0 && s->animation.base ? g_stateIds[size_t(slot)] : -1;
}

int32_t CHOREO_CurrentId(const Actor* a) {
    return CHOREO_IdOf(CHOREO_Current(a));
}

Actor* CHOREO_ActorOf(const AnimState* s) {
    return s ? static_cast<Actor*>(s->ownerObject) : nullptr;
}

bool CHOREO_IsRecording(int actorIndex) {
    return REPLAY_GetMode() == 1 && !MATCH_IsBetweenPlays() && !FIGHT_IsActive() && actorIndex != 41;
}

void CHOREO_SetRecordSink(ChoreoRecordSink sink) {
    g_sink = sink;
}

// Common end of the start functions here that take an actor, apart from CHOREO_ResetToStand. It
// fills in the owner, looks the animation up by id, records the start and puts it on the chain. An
// id the banks don't have returns null before anything is recorded or started.
AnimState* CHOREO_Play(Actor* a, ChoreoRequest& r) {
    ChoreoBody* b = body(a);
    if (!b) return nullptr;
    // The head follows the puck: nobody in display mode 0; the referee does,
    // officials 42 and 43 never, a skater carrying the puck does not.
    bool look = false;
    if (display_mode(a) != 0) {
        if (a->index == ACTOR_REFEREE)
            look = true;
        else if (a->index == 42 || a->index == 43)
            look = false;
        else
            look = !(is_skater(a) && ACTOR_HasPuck(a));
    }
    r.actor = a;
    r.lookAtPuck = look;
    r.anim.animation = gAnimBanks.GetAnim(uint32_t(r.id));
    r.anim.ownerWord = a->index; // the sender of the animation's events
    r.anim.ownerObject = a;
    r.anim.flags = r.mode;
    if (!r.anim.animation.base) return nullptr;
    if (CHOREO_IsRecording(a->index) && g_sink) {
        ChoreoStartRecord rec{};
        rec.actor = a->index;
        rec.type = r.anim.type;
        rec.blendFrames = r.anim.blendFrames;
        rec.look = look;
        // Affects the record alone: in these cases the live look is off, but 40 draws in 100 mark
        // the recorded start as looking.
        if ((a->index == 42 || a->index == 43 || display_mode(a) == 0) && MATH_rand() % 100 < 40) rec.look = true;
        rec.startFrame = r.anim.startFrame;
        rec.mode = r.mode;
        rec.weight = r.anim.weight;
        rec.scale = r.anim.scale;
        rec.rate = r.anim.rate;
        rec.id = r.id;
        uint8_t bytes[20];
        CHOREO_EncodeStart(rec, bytes);
        g_sink(1, bytes, 20);
    }
    AnimState* s = ANStart(&b->chain, r.anim);
    // Must follow each start on the chain, or CHOREO_IdOf would report what the slot played
    // before.
    note_id(s, r.id);
    if (a->actionState) a->actionState->animStarted = 1;
    CHAR_LookAtPuck(a->index, look);
    return s;
}

// Starts a full move or a skating animation (inStep) and resets the action state for it. Callers
// set their own phase, followUp and flags after it returns 1, since it clears them. A frozen
// actor, or one in an uninterruptible move that has not ended, is refused.
int CHOREO_StartAnim(Actor* a, int32_t id, int mode, float rate, int startFrame, bool inStep, bool noBlend,
                     AnimCallback callback, ActorMover mover) {
    if (!valid(a) || !a->actionState || a->frozen) return 0;
    ActionState& st = *a->actionState;
    AnimState* cur = CHOREO_Current(a);
    if ((st.flags & ACT_UNINTERRUPTIBLE) && cur && !(cur->flags & ANS_ENDED)) return 0;

    ChoreoRequest r;
    r.id = id;
    // The end call is added whatever the caller asked for, because that call is what leads the
    // actor on to his next animation.
    r.mode = uint16_t(mode | ANS_CALLATEND);
    r.anim.startFrame = int16_t(startFrame);
    r.anim.rate = rate;
    r.anim.scale = 1.0f; // the character record's scale
    r.anim.callback = callback ? callback : CHOREO_AnimDone;
    st.mover = mover ? mover : CHOREO_DefaultMover;
    // Toggled, not set: a move asked for mirrored plays unmirrored for a mirror-handed actor.
    if (ACTOR_IsMirrorHanded(a)) r.mode ^= ANS_MIRROR;

    if (inStep) {
        r.mode |= ANS_PHASESYNC;
        st.flags |= ACT_SKATING;
        // Drops only the valid bit; the index of the last target stays in the word.
        st.target &= ~1u;
        st.flags &= ~(ACT_UNINTERRUPTIBLE | ACT_DOWN | ACT_GETTINGUP | ACT_PUCKMOVE | ACT_CHECKING | ACT_BLOCKING |
                      ACT_POKING | ACT_SLOWED | 0x200000u | 0x400000u | ACT_UNCLAMPED);
    } else {
        st.flags &= ~(ACT_UNINTERRUPTIBLE | ACT_POKING | ACT_SLOWED | 0x200000u | 0x400000u | ACT_NOPUCKCONTACT |
                      ACT_UNCLAMPED | ACT_SKATING | ACT_RESTART);
        // No skating state counts as started during a move, so CHOREO_AnimDone waits for the
        // move's real end.
        st.startedState = -1;
    }
    st.phase = 0;
    st.followUp = 0;
    st.flags &= ~0x8000000u;

    // Blends over 6 frames from the current animation. With nothing to blend from, or when the
    // caller wants a hard cut, the new one replaces the chain at once.
    r.anim.type = int16_t(noBlend || !cur ? CHOREO_REPLACE : CHOREO_TRANSITION);
    r.anim.blendFrames = int16_t(r.anim.type == CHOREO_TRANSITION ? 6 : 0);
    if (!CHOREO_Play(a, r)) return 0;

    st.flags &= ~ACT_TURNFLIPPED;
    // Copies ACT_RESTART as it stands now. A start outside skating has just cleared it, so the
    // copy is cleared as well.
    st.flags = (st.flags & ~ACT_RESTARTCOPY) | ((st.flags & ACT_RESTART) ? ACT_RESTARTCOPY : 0u);
    return 1;
}

// Leaves the mover, the phase and most of the action state as they are, and does not ask whether
// the current move may be interrupted.
int CHOREO_PlaySlaveAnim(Actor* a, int32_t id, int mode, AnimCallback callback) {
    if (!valid(a)) return 0;
    ChoreoRequest r;
    r.id = id;
    r.mode = uint16_t(mode);
    if (ACTOR_IsMirrorHanded(a)) r.mode ^= ANS_MIRROR;
    r.anim.type = CHOREO_SLAVE;
    r.anim.rate = 1.0f;
    r.anim.weight = 1.0f;
    r.anim.scale = 1.0f;
    r.anim.callback = callback;
    return CHOREO_Play(a, r) ? 1 : 0;
}

bool CHOREO_HasLayer(const Actor* a, int32_t id) {
    for (const AnimState* s = CHOREO_Current(a); s; s = s->next)
        if ((s->flags & ANS_LAYER) && CHOREO_IdOf(s) == id) return true;
    return false;
}

// Asking again while the layer is playing does nothing, so this may be called each tick. The
// callback bits are stripped because no callback is given.
int CHOREO_StartLayer(Actor* a, int32_t id, int mode) {
    if (!valid(a) || CHOREO_HasLayer(a, id)) return 0;
    ChoreoRequest r;
    r.id = id;
    r.mode = uint16_t(mode & ~(ANS_CALLATEND | ANS_CALLEACHFRAME));
    if (ACTOR_IsMirrorHanded(a)) r.mode ^= ANS_MIRROR;
    r.anim.type = CHOREO_LAYER;
    r.anim.blendFrames = 8;
    r.anim.scale = 1.0f;
    return CHOREO_Play(a, r) ? 1 : 0;
}

// Goes straight to ANStart rather than through CHOREO_Play, so it is neither recorded nor mirrored
// and leaves the action state and the look alone.
void CHOREO_ResetToStand(Actor* a) {
    ChoreoBody* b = body(a);
    if (!b) return;
    CAnimRequest q;
    q.animation = gAnimBanks.GetAnim(0x170011);
    if (!q.animation.base) return;
    q.ownerWord = a->index;
    q.ownerObject = a;
    q.flags = 0x42;
    q.type = 0;
    q.callback = CHOREO_AnimDone;
    note_id(ANStart(&b->chain, q), 0x170011);
}

namespace {

// Updates in a row for which a skater's move has been stale. One good update sets it back to 0.
uint8_t g_heldTicks[ACTOR_COUNT];

// A skater left outside his skating states with nothing more to play: a
// loop (a stance) during live play, or a held move whose last frame is
// reached and kept for the grace.
bool stale_move(Actor* a) {
    const AnimState* cur = CHOREO_Current(a);
    const bool stale = is_skater(a) && cur && !(a->actionState->flags & ACT_SKATING) && MATCH_IsPlayLive() &&
                       !(cur->flags & ANS_ENDED) &&
                       ((cur->flags & ANS_LOOP) || (cur->animation.Flags() & ANF_CYCLIC) || (cur->flags & ANS_FINISHED));
    uint8_t& held = g_heldTicks[a->index];
    if (!stale) {
        held = 0;
        return false;
    }
    // Stops at 255 instead of wrapping to 0, which would start the grace over.
    if (held < 255) ++held;
    // A fallen skater lies on his last frame until his get-up; the longer
    // grace only keeps a lost get-up from leaving him down for good.
    const int grace = (a->actionState->flags & (ACT_DOWN | ACT_GETTINGUP)) ? 240 : CHOREO_HELD_GRACE;
    // A loop is released on the first stale update, while a held last frame waits out its grace:
    // 240 updates for a fallen skater.
    return !(cur->flags & ANS_FINISHED) || held >= grace;
}

} // namespace

// Hands a skater back to his skating states. The uninterruptible flag must go first or
// CHOREO_StartAnim would refuse the new animation. Without steering only the flags, the mover and
// the count change.
void CHOREO_ReleaseToSkating(Actor* a) {
    if (!valid(a) || !a->actionState || a->frozen) return;
    ActionState& st = *a->actionState;
    st.flags = (st.flags | ACT_SKATING) & ~ACT_UNINTERRUPTIBLE;
    st.startedState = -1;
    st.mover = CHOREO_DefaultMover;
    if (a->index < ACTOR_COUNT) g_heldTicks[a->index] = 0;
    if (!a->steering) return;
    SKATE_ChooseFromSteering(a);
    CHOREO_UpdateState(a);
}

void CHOREO_UpdateActor(Actor* a) {
    if (!valid(a) || !a->steering || !a->actionState) return;
    // A player a restore stood in the loop goes once play is live or he is
    // sent somewhere.
    if (MOVE_InStandingLoop(a) &&
        (MATCH_IsPlayLive() || (a->steering->active && SKATE_AdjustedDistance(a) > 0)))
        MOVE_EndStandingLoop(a);
    // Released before the requests below, so the skating update already sees him as skating.
    if (stale_move(a)) CHOREO_ReleaseToSkating(a);
    SKATESCRIPT_Request(a);
    if (a->steering->active) SKATE_Update(a);
}

void CHOREO_AdvanceActor(Actor* a) {
    ChoreoBody* b = body(a);
    if (!b || !b->chain) return;
    // Set before the advance, so that events fired by the animations carry this actor as their
    // sender.
    EVSetSender(a->index, a);
    g_advancing = true;
    ANAdvanceAnims(&b->chain);
    g_advancing = false;
    // The ends reached during the advance choose what follows now.
    while (g_deferredCount > 0) {
        Deferred d = g_deferred[--g_deferredCount];
        run_anim_done(d.actor, d.state);
    }
}

bool CHOREO_IsAdvancing() {
    return g_advancing;
}

// A frozen actor is neither moved nor traced.
void CHOREO_MoveActor(Actor* a) {
    if (!valid(a) || !a->actionState || a->frozen) return;
    if (a->actionState->mover) a->actionState->mover(a);
    SKATESCRIPT_Trace(a);
}

namespace {

// Chooses the next skating state from the steering and starts it. If the ended state is still at
// the head of the chain, nothing replaced it, so state 0 is forced and the update is run again.
void run_anim_done(Actor* a, AnimState* s) {
    ActionState& st = *a->actionState;
    st.target &= ~1u;
    st.flags &= ~(ACT_DOWN | ACT_CHECKING | ACT_TURNFLIPPED);
    SKATE_ChooseFromSteering(a);
    CHOREO_UpdateState(a);
    if (CHOREO_Current(a) != s || !s || !(s->status & ANST_INUSE)) return;
    st.skatingState = 0;
    CHOREO_UpdateState(a);
}

} // namespace

void CHOREO_AnimDone(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!valid(a) || !a->actionState) return;
    const ActionState& st = *a->actionState;
    // With startedState at 0 the end is always accepted. Otherwise the animation must have ended
    // and must not be held on a frame, which is what keeps a frozen hook or sweep in place.
    if (st.startedState != 0 && (!(s->flags & ANS_ENDED) || (s->flags & ANS_FINISHED))) return;
    // The chain is being walked at this moment; starting an animation now would change it under
    // ANAdvanceAnims.
    if (g_advancing) {
        // Once per actor and advance is enough.
        for (int i = 0; i < g_deferredCount; ++i)
            if (g_deferred[i].actor == a) return;
        if (g_deferredCount < int(std::size(g_deferred))) g_deferred[g_deferredCount++] = {a, s};
        return;
    }
    run_anim_done(a, s);
}

// Marks the state ended so that CHOREO_AnimDone accepts it. A state held with ANS_FINISHED is
// still refused during a move, so the holder clears that bit first, as the stick moves do.
void CHOREO_ForceDone(AnimState* s) {
    if (!s) return;
    s->flags |= ANS_ENDED;
    CHOREO_AnimDone(s);
}

void CHOREO_StepActor(Actor* a) {
    if (a && a->trajectory) a->trajectory->TRAJ_Step();
}

// Steps the actor and then keeps him within 144 past the boards on each axis. If boardX were 500,
// an x of 650 would come back to 644. ACT_UNCLAMPED lets a move leave that area.
void CHOREO_StepClamped(Actor* a) {
    if (!a || !a->trajectory) return;
    AI_TRAJ& t = *a->trajectory;
    t.TRAJ_Step();
    if (a->actionState && (a->actionState->flags & ACT_UNCLAMPED)) return;
    const float mx = float(gRink.boardX + 144), my = float(gRink.endBoardY + 144);
    // The position's z is the rink's length, which is why it is held against the end boards.
    if (std::fabs(t.m_position.x) > mx) t.m_position.x = t.m_position.x < 0 ? -mx : mx;
    if (std::fabs(t.m_position.z) > my) t.m_position.z = t.m_position.z < 0 ? -my : my;
}

// Moves the actor by the animation's own root motion. The sample must come first, as both the turn
// and the travel are taken from it; ACT_NOROOTTURN keeps the facing and still applies the travel.
void CHOREO_DefaultMover(Actor* a) {
    if (!a || !a->moveTrajectory) return;
    SKELTRJ& t = *a->moveTrajectory;
    t.SampleRootMotion();
    if (!(a->actionState && (a->actionState->flags & ACT_NOROOTTURN))) t.ApplyRootTurn();
    t.ApplyRootTravel();
    CHOREO_StepClamped(a);
}

// Marks the current animation as a skating one, so stale_move leaves it alone and a new start may
// interrupt it.
void CHOREO_HoldState(Actor* a) {
    if (!a || !a->actionState) return;
    a->actionState->flags |= ACT_SKATING;
    a->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
}

// Changes a state already playing. No start record covers that, so the edit gets a record of its
// own, kind 6.
void CHOREO_SetFrame(Actor* a, int frame) {
    AnimState* s = CHOREO_Current(a);
    if (!s) return;
    ANSetFrame(s, frame);
    if (g_sink && CHOREO_IsRecording(a->index)) {
        uint8_t b[4];
        CHOREO_EncodeEdit(a->index, frame, b);
        g_sink(6, b, 4);
    }
}

// Records the bits that were set, as kind 7, not the flags that result; clearing has its own kind,
// 8.
void CHOREO_SetAnimFlags(Actor* a, uint16_t bits) {
    AnimState* s = CHOREO_Current(a);
    if (!s) return;
    ANSetFlags(s, bits);
    if (g_sink && CHOREO_IsRecording(a->index)) {
        uint8_t b[4];
        CHOREO_EncodeEdit(a->index, bits, b);
        g_sink(7, b, 4);
    }
}

void CHOREO_ClearAnimFlags(Actor* a, uint16_t bits) {
    AnimState* s = CHOREO_Current(a);
    if (!s) return;
    ANClearFlags(s, bits);
    if (g_sink && CHOREO_IsRecording(a->index)) {
        uint8_t b[4];
        CHOREO_EncodeEdit(a->index, bits, b);
        g_sink(8, b, 4);
    }
}

// Joint position in the world, posed at most once for a given tick, place and facing. False for an
// actor without a body, an unknown id or a joint the skeleton lacks.
bool CHOREO_GetJoint(Actor* a, int jointId, float out[3]) {
    if (!valid(a) || !a->moveTrajectory || jointId < 0 || jointId >= CHOREO_JOINTS) return false;
    const int hand = ACTOR_IsMirrorHanded(a) ? 0 : 1;
    const int j = g_jointTable[jointId][hand];
    if (j == 255) return false;
    SKELTRJ& t = *a->moveTrajectory;
    ChoreoBody& b = g_bodies[a->index];
    // Exact float comparison is meant: any movement or turn since the last pose, however small,
    // calls for a new one.
    if (b.tick != gMatch.tick || b.x != t.X() || b.y != t.Y() || b.facing != t.m_facing.Get()) {
        t.m_matrixDirty = 1; // pose again at the tick's place and facing
        b.tick = gMatch.tick, b.x = t.X(), b.y = t.Y(), b.facing = t.m_facing.Get();
    }
    return t.GetJointPosition(j, out);
}

// Asks for the origin joint only to bring the pose up to date; the position itself is not used.
bool CHOREO_GetBoneRotation(Actor* a, int bone, CMatrix3* out) {
    float origin[3];
    if (!CHOREO_GetJoint(a, JT_ORIGIN, origin)) return false;
    const ChoreoBody& b = g_bodies[a->index];
    if (!b.posed || bone < 0 || size_t(bone) >= b.rotations.size()) return false;
    *out = b.rotations[size_t(bone)];
    return true;
}

// ---- Replay playback on the actors' chains ----

void CHOREO_PutLiveChainsAside() {
    // A second call before the chains are brought back does nothing, so the replay's chains can't
    // be saved over the live ones.
    if (g_aside) return;
    g_asideIds = g_stateIds;
    for (int i = 0; i < ACTOR_NET0; ++i) {
        ChoreoBody& b = g_bodies[i];
        g_asideBodies[i] = b;
        while (b.chain) ANFreeState(&b.chain, b.chain);
        b.posed = false;
    }
    g_aside = true;
}

void CHOREO_BringLiveChainsBack() {
    if (!g_aside) return;
    for (int i = 0; i < ACTOR_NET0; ++i) g_bodies[i] = g_asideBodies[i];
    g_stateIds = g_asideIds;
    g_aside = false;
}

// Takes a chain index instead of an actor, records nothing and touches no action state. The id is
// noted as for a live start.
AnimState* CHOREO_StartOnChain(int i, CAnimRequest& q, int32_t id) {
    if (i < 0 || i >= ACTOR_NET0) return nullptr;
    AnimState* s = ANStart(&g_bodies[i].chain, q);
    note_id(s, id);
    return s;
}

// Holds a replayed animation on its last frame instead of letting it end: one of 30 frames is held
// from frame 29 on. Loops and earlier frames are left alone.
void CHOREO_ReplayAnimDone(AnimState* s) {
    if (!s || (s->flags & ANS_LOOP) || s->frame + 1 < s->animation.Frames()) return;
    s->flags = uint16_t((s->flags | ANS_FINISHED) & ~ANS_ENDED);
}

// ---- Records ----

void CHOREO_EncodeStart(const ChoreoStartRecord& r, uint8_t out[20]) {
    // Actor in bits 0-5, type in 6-9, blend frames in 10-14 and the look in bit 15. Actor 5, type
    // 1, 6 blend frames and looking give 5 + 64 + 6144 + 32768 = 0x9845.
    const uint32_t w = uint32_t(r.actor & 0x3F) | uint32_t(r.type & 0xF) << 6 | uint32_t(r.blendFrames & 0x1F) << 10 |
                       uint32_t(r.look ? 1 : 0) << 15;
    put32(out, w);
    put16(out + 4, uint16_t(r.startFrame));
    put16(out + 6, uint16_t(r.mode));
    // A weight of 1.0 becomes 32768 and still fits the 16 bits.
    put16(out + 8, uint16_t(std::lround(r.weight * 32768.0f)));
    put16(out + 10, scale16(r.scale));
    uint32_t rate;
    // The rate is stored as its raw float bits, so it loses no precision, unlike the weight and
    // scale.
    std::memcpy(&rate, &r.rate, 4);
    put32(out + 12, rate);
    put32(out + 16, uint32_t(r.id));
}

// Both values are cut to 16 bits, enough for an actor index and a set of flag bits.
void CHOREO_EncodeEdit(int actor, int value, uint8_t out[4]) {
    put16(out, uint16_t(actor));
    put16(out + 2, uint16_t(value));
}

void CHOREO_EncodeAnim(const ChoreoAnimRecord& r, uint8_t out[12]) {
    // Actor in bits 0-5, frame in 6-13, notCarrier in 14, the low four status bits in 15-18,
    // status bit 7 in 19 and the frame step in 20-31. Larger values are cut to their field, so a
    // frame step must stay below 4096.
    const uint32_t w = uint32_t(r.actor & 0x3F) | uint32_t(r.frame & 0xFF) << 6 | uint32_t(r.notCarrier ? 1 : 0) << 14 |
                       uint32_t(r.status & 0xF) << 15 | uint32_t((r.status >> 7) & 1) << 19 |
                       uint32_t(r.frameStep & 0xFFF) << 20;
    put32(out, w);
    put16(out + 4, scale16(r.scale));
    // Goes through int16_t so that a negative time, a frame already overdue, keeps its sign: -1 is
    // stored as 0xFFFF.
    put16(out + 6, uint16_t(int16_t(r.frameTime)));
    put32(out + 8, uint32_t(r.id));
}

// Writes two bytes, or eight with the words. Without them the last six bytes of out are left as
// they were.
void CHOREO_EncodePosition(const ChoreoPositionRecord& r, uint8_t out[8]) {
    out[0] = r.kind;
    out[1] = r.value;
    if (!r.withWords) return;
    for (int i = 0; i < 3; ++i) put16(out + 2 + 2 * i, r.words[i]);
}

// Packs the head state of each active actor it records into one block of 12-byte records and hands
// it to the sink as kind 4. Actors without an animation, actor 41 and display modes other than 0
// and 2 are left out.
void CHOREO_Service() {
    if (!g_sink || !gActors || REPLAY_GetMode() != 1 || MATCH_IsBetweenPlays() || FIGHT_IsActive()) return;
    // Sized for all the actors, so the packing below can't run past it; n counts the records
    // actually written.
    uint8_t bytes[12 * ACTOR_NET0];
    int n = 0;
    for (int i = 0; i < ACTOR_NET0; ++i) {
        const Actor* a = &gActors[i];
        const AnimState* s = CHOREO_Current(a);
        const int mode = display_mode(a);
        if (!s || !a->active || i == 41 || (mode != 0 && mode != 2)) continue;
        ChoreoAnimRecord r{};
        r.actor = i;
        // In display mode 0 only the low four bits of the frame are kept unless the animation has
        // flag 8: frame 37 goes out as 5.
        if (mode == 0)
            r.frame = (s->animation.Flags() & 8) ? s->frame : (s->frame & 0xF);
        else
            r.frame = s->frame >= 512 ? 255 : s->frame;
        r.notCarrier = !(is_skater(a) && ACTOR_HasPuck(a));
        r.status = s->flags;
        r.frameStep = s->frameDuration;
        r.scale = s->scale;
        // Time left on the current frame: started at 1000 with a duration of 33, at 1010 it is 23.
        // A state without a clock counts the time as 0.
        r.frameTime = int(s->frameStart + s->frameDuration) - (s->advanceClock ? s->advanceClock->Now() : 0);
        r.id = CHOREO_IdOf(s);
        CHOREO_EncodeAnim(r, bytes + 12 * n++);
    }
    // Sent even when no actor qualified, with a length of 0, so the sink must accept an empty
    // block.
    g_sink(4, bytes, 12 * n);
}
