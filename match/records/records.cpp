/*
 * Holds the actors, trajectories and the player, team, action and steering records of a match, and
 * ties them together by slot number. InitAIObjects allocates, then ActorInit fills a slot; the
 * fixed arrays outlive FreeAIObjects, the actors do not. Who has the puck is kept twice, in the
 * puck's holder and in gMatch.carrier, and ACTOR_TakePuck and ACTOR_ReleasePuck change both while
 * telling the team and play code.
 */
#include "match/records/records.h"
#include "match/user/user.h"
#include "match/collide/collide.h"

#include "arena/services.h"
#include "ai/team/team.h"
#include "broadcast/services.h"
#include "match/play/play.h"
#include "match/puck/puckphys.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/clock/clock.h"
#include "shell/league/setup.h"

#include <cmath>
#include <cstring>
#include <new>

Actor* gActors;
MatchPlayer gPlayers[PLAYER_COUNT];
MatchTeam gTeams[2];
ActionState gActionStates[ACTOR_COUNT];
SteeringRecord gSteering[ACTOR_COUNT];
Actor* gPuck;
Actor* gReferee;
Actor* gNet44;
Actor* gNet45;

namespace {

SKELTRJ* g_skel; // 47, elements 44-46 unbound
NETTRAJ* g_nets; // 2
PUCKTRJ* g_puck_traj;

// A net gets only the general pointer; a figure also gets moveTrajectory and the puck
// puckTrajectory, so callers can test the typed pointer to see what they have. Before allocation
// all three stay null.
void bind_trajectory(Actor* a, int index) {
    a->trajectory = nullptr;
    a->moveTrajectory = nullptr;
    a->puckTrajectory = nullptr;
    if (!g_skel) return;
    if (index == ACTOR_NET0 || index == ACTOR_NET1) {
        a->trajectory = &g_nets[index - ACTOR_NET0];
    } else if (index == ACTOR_PUCK) {
        a->trajectory = g_puck_traj;
        a->puckTrajectory = g_puck_traj;
    } else {
        a->trajectory = &g_skel[index];
        a->moveTrajectory = &g_skel[index];
    }
}

// The scene trajectory an actor's controller drives: its figure's, or the
// net's or puck's scene node.
CTrajectory* scene_trajectory(const Actor* a, int index) {
    if (a->character) return &a->character->trajectory;
    return ARENA_ObjectNode(index);
}

} // namespace

// Frees first, so a second call does not leak, but it invalidates actor pointers held elsewhere.
// ActorInit must follow: until then the puck's holder is 0, which MATCH_GetCarrier reads as player
// 0 carrying it.
void InitAIObjects() {
    FreeAIObjects();
    gActors = new Actor[ACTOR_COUNT]();
    g_skel = new SKELTRJ[ACTOR_COUNT];
    g_nets = new NETTRAJ[2];
    g_puck_traj = new PUCKTRJ;
    gPuck = &gActors[ACTOR_PUCK];
    gReferee = &gActors[ACTOR_REFEREE];
    gNet44 = &gActors[ACTOR_NET0];
    gNet45 = &gActors[ACTOR_NET1];
    for (int i = 0; i < ACTOR_COUNT; ++i) {
        gActors[i].index = uint8_t(i);
        bind_trajectory(&gActors[i], i);
    }
}

// Nulling the pointers makes a repeated call harmless and keeps the null checks on gActors and
// gPuck meaningful.
void FreeAIObjects() {
    delete[] gActors;
    delete[] g_skel;
    delete[] g_nets;
    delete g_puck_traj;
    gActors = nullptr;
    g_skel = nullptr;
    g_nets = nullptr;
    g_puck_traj = nullptr;
    gPuck = gReferee = gNet44 = gNet45 = nullptr;
}

static uint8_t side_of_slot(int index) {
    if (index < 40) return uint8_t(index / 20);
    if (index == 42) return 0;
    if (index == 43) return 1;
    return 2;
}

// Rebuilds the slot from zero, so earlier links, flags and timers are lost. Zeroing also leaves
// seatedToo at 0, which ACTOR_IsOnIce reads as on the ice until ACTOR_MarkOffIce is called.
void ActorInit(Actor* a, int index) {
    std::memset(static_cast<void*>(a), 0, sizeof *a);
    bool person = index < ACTOR_NET0;
    if (person) {
        a->character = CHARSET_GetFigure(index);
        if (a->character) {
            a->animPlayer = &a->character->anim;
            a->animPlayer->resets += 1;
            a->animPlayer->anim = 0x170011;
        }
        a->bodyRadius = 72.0f;
    }
    bind_trajectory(a, index);
    if (a->trajectory) a->trajectory->TRAJ_Bind(index, &gGameClock.tick, &gGameClock.display);
    if (index == ACTOR_PUCK && a->puckTrajectory) {
        const TuningRecord& t = TUNING_Get();
        PUCKTRJ* p = a->puckTrajectory;
        p->m_gravity = -2.5f;
        p->m_frictionScale = t.puckFrictionScale;
        p->m_restitution = t.puckRestitution;
    }
    if (a->trajectory) a->trajectory->AttachTrajectory(scene_trajectory(a, index));
    uint8_t side = side_of_slot(index);
    // The two sides attack opposite ends: with endsSwapped 0, side 0 gets 0 and side 1 gets 1. The
    // other slots keep the zeroed value.
    if (side < 2 && index < 40)
        a->attackDir = side == 0 ? gMatch.endsSwapped : uint8_t(!gMatch.endsSwapped);
    a->side = side;
    a->user = -1;
    a->holder = -1;
    a->index = uint8_t(index);
    a->actionState = &gActionStates[index];
    a->player = index < PLAYER_COUNT ? &gPlayers[index] : nullptr;
    a->steering = &gSteering[index];
}

// Leaves fields such as player, holder and steering as they were, so it relies on an earlier
// ActorInit. No slot is neutral here: 0-19 and 42 get side 0, the others side 1.
void ActorReattach(Actor* a, int index) {
    a->user = -1;
    a->actionState = &gActionStates[index];
    a->active = 1;
    a->seated = a->seatedToo = 1;
    a->side = index >= 20 && index != 42 ? 1 : 0;
    bool mode4 = MATCH_SetupRecord().gameMode == 4;
    // Outside mode 4 side 0 gets 0 and side 1 gets 1; mode 4 swaps them.
    a->attackDir = uint8_t((a->side == 1) != mode4 ? 1 : 0);
    bind_trajectory(a, index);
    if (index < ACTOR_NET0) {
        a->character = CHARSET_GetFigure(index);
        a->animPlayer = a->character ? &a->character->anim : nullptr;
        if (index < 40) a->seated = a->seatedToo = 0;
    }
    if (a->trajectory) a->trajectory->AttachTrajectory(scene_trajectory(a, index));
}

// Wipes all but the rating block, including attr4, clutch and signedAttr, so RATING_LoadAll has to
// come after it.
void PLAYER_InitAll() {
    for (int i = 0; i < PLAYER_COUNT; ++i) {
        MatchPlayer& p = gPlayers[i];
        RatingBlock r = p.ratings; // ratings are loaded apart
        std::memset(&p, 0, sizeof p);
        p.ratings = r;
        p.index = i;
        p.teamSide = int8_t(i < 40 ? i / 20 : -1);
        p.aiState = 1;
        p.energy = 4096;
        p.positionCode = -1;
        p.stickHand = 1;
    }
}

// The fields set to -1 are player indices, where 0 would name a real player.
void TeamInit(int side) {
    MatchTeam& t = gTeams[side];
    std::memset(&t, 0, sizeof t);
    t.side = uint8_t(side);
    t.onIceLimit = 5;
    t.lastTouch = t.assistCandidate1 = t.assistCandidate2 = -1;
    t.goalieOfRecord = t.goalie = -1;
    t.hitVictim = t.hitLeader = -1;
}

// Leaves goals, shots and rating modifiers alone, unlike TeamInit, which zeroes them.
void TeamReset(int side) {
    MatchTeam& t = gTeams[side];
    static const uint8_t kTactics[7] = {4, 5, 3, 4, 5, 3, 6};
    std::memcpy(t.tactics, kTactics, sizeof kTactics);
    t.penaltyByte = 3;
    t.goalieOfRecord = t.goalie = -1;
    t.currentLine = 0;
}

// Only the combined index is checked: side 2 with slot 0 gives the referee, and side 0 with slot
// 20 gives side 1's first player.
MatchPlayer* GetPlayerRecord(int slot, int side) {
    int i = side * 20 + slot;
    return i >= 0 && i < PLAYER_COUNT ? &gPlayers[i] : nullptr;
}

MatchPlayer* PLAYER_ByIndex(int index) {
    return index >= 0 && index < PLAYER_COUNT ? &gPlayers[index] : nullptr;
}

Actor* PLAYER_Actor(const MatchPlayer* p) {
    return p && gActors ? &gActors[p->index] : nullptr;
}

// The referee's index 40 would divide to 2, past the end of gTeams, hence the bound.
MatchTeam* PLAYER_Team(const MatchPlayer* p) {
    return p && p->index < 40 ? &gTeams[p->index / 20] : nullptr;
}

MatchTeam* PLAYER_Opponents(const MatchPlayer* p) {
    return p && p->index < 40 ? &gTeams[1 - p->index / 20] : nullptr;
}

MatchTeam* TEAM_Other(const MatchTeam* t) {
    return &gTeams[1 - t->side];
}

MatchPlayer* TEAM_Players(const MatchTeam* t) {
    return &gPlayers[t->side * 20];
}

void ACTOR_SetPosition(Actor* a, float x, float y) {
    if (a->frozen || !a->trajectory) return;
    a->trajectory->TRAJ_SetPosition(x, y);
    a->trajectory->TRAJ_StoreRounded();
}

// Turns facing and travel direction together and marks the matrix as out of date. It does not call
// TRAJ_UpdateVelocity, as ACTOR_SetSpeed does.
void ACTOR_SetHeading(Actor* a, float angle) {
    if (a->frozen || !a->trajectory) return;
    a->trajectory->m_facing = a->trajectory->m_travelDir = CAngle(angle);
    a->trajectory->m_matrixDirty = 1;
}

void ACTOR_SetSpeed(Actor* a, float speed) {
    if (a->frozen || !a->trajectory) return;
    a->trajectory->m_speed = speed;
    a->trajectory->TRAJ_UpdateVelocity();
}

// Goes by the puck's holder alone, not by gMatch.carrier. A holder outside the player records
// counts as no carrier.
MatchPlayer* MATCH_GetCarrier() {
    if (!gPuck || gPuck->holder < 0 || gPuck->holder >= PLAYER_COUNT) return nullptr;
    return &gPlayers[gPuck->holder];
}

bool ACTOR_HasPuck(const Actor* a) {
    MatchPlayer* c = MATCH_GetCarrier();
    return c && a->player == c;
}

bool ACTOR_SameSideAsCarrier(const Actor* a) {
    MatchPlayer* c = MATCH_GetCarrier();
    return c && c->index < 40 && a->side == c->index / 20;
}

// Also false for an actor with no player record, so it is not the plain opposite of
// ACTOR_IsPlainHanded.
bool ACTOR_IsMirrorHanded(const Actor* a) {
    return a->player && a->player->stickHand == 0;
}

bool ACTOR_IsPlainHanded(const Actor* a) {
    return a->player && a->player->stickHand == 1;
}

int ACTOR_GetSideUserCount(const Actor* a) {
    return USER_GetSideUserCount(a->side);
}

bool ACTOR_IsOnIce(const Actor* a) {
    return a->seatedToo == 0;
}

void ACTOR_MarkOnIce(Actor* a) {
    a->seated = a->seatedToo = 0;
}

void ACTOR_MarkOffIce(Actor* a) {
    a->seated = a->seatedToo = 1;
}

int ACTOR_GetHolderIndex(const Actor* a) {
    return a->holder;
}

void ACTOR_SetHolderIndex(Actor* a, int holder) {
    a->holder = holder;
}

int ACTOR_GetLinePosition(const Actor* a) {
    return a->player ? a->player->positionCode : -1;
}

// The distance uses x and y only and is cut to a whole number; bit 0x10000 of the action state
// marks less than 960. When a trajectory is missing, the old distance and bit remain.
void ACTOR_UpdatePuckDistance(Actor* a) {
    if (!gPuck || !a->trajectory || !gPuck->trajectory) return;
    float dx = a->trajectory->X() - gPuck->trajectory->X();
    float dy = a->trajectory->Y() - gPuck->trajectory->Y();
    a->puckDistance = int32_t(std::sqrt(dx * dx + dy * dy));
    if (a->puckDistance < 960)
        a->actionState->flags |= 0x10000u;
    else
        a->actionState->flags &= ~0x10000u;
}

void ACTOR_TakePuck(Actor* a) {
    if (a->index == ACTOR_REFEREE || !a->player) return;
    // Set before the calls below, so that MATCH_GetCarrier names the new carrier for them;
    // gMatch.carrier is written only after the possession and team steps.
    if (gPuck) gPuck->holder = a->index;
    PLAY_MakeStop(PLAY_OnPossession(a->player, gMatch.clockHeld != 0, gPossession.lastCarrier));
    TEAM_GivePuckTo(0, a->player);
    gMatch.carrier = a->index;
    a->possessionFlag = 0;
    BALANCE_Reset(a->player);
    USER_OnPossession(a);
}

// The holder is cleared only after the story, team and play calls, so the carrier can still be
// looked up when they start.
void ACTOR_ReleasePuck(Actor* a, Actor* other, int kind) {
    if (kind == 2 && other && other->player) {
        gPuckState.knockedLooseBy = other->index;
        gPuckState.lostBy = a->index;
    }
    STORY_NoteCarrierPosition(a->index);
    TEAM_LosePuck(kind);
    float y = gPuck && gPuck->trajectory ? gPuck->trajectory->Y() : 0.0f;
    if (a->index < 40) gPlayCheck.callSide = a->index / 20;
    // The play checks get y relative to the attack: at y 500 an actor with attackDir 0 passes
    // -500.
    PLAY_OnRelease(kind, a->attackDir ? y : -y);
    if (gPuck) gPuck->holder = -1;
    gMatch.carrier = -1;
    gPuckState.lineCrossingReported = false;
}

void ACTOR_ResetUpdateState() {
    if (!gActors) return;
    // Nets and the puck have no moveTrajectory and are skipped.
    for (int n = 0; n < ACTOR_COUNT; ++n)
        if (SKELTRJ* t = gActors[n].moveTrajectory) t->m_posedThisTick = t->m_jointsUpdated = t->m_rootValid = 0;
}
