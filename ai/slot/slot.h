// Behaviour slots and the helpers every AI part shares.
//
// Besides his role stack every actor has one behaviour slot: a short-lived
// task that an action hands him for a while (blocking a shot, receiving a
// pass, deflecting, checking, leaving the ice, the referee's skate to the
// side), run once a tick by the match runner. While it runs it can make him
// busy, and a busy actor refuses his roles' steering requests. A handler
// suspends its own behaviour first, so that the requests it posts for its
// actor are not refused, then either resumes it (it runs again next tick) or
// ends it (id 0, left suspended: the actor is free).
//
// The helpers: the world and a player's attacking or mirrored frame, the
// offset point, the player sorts with their comparator table, the pair sort
// and the word wrap.
#pragma once
#include <cstddef>
#include <cstdint>

struct Actor;
struct MatchPlayer;

enum : int {
    BEHAVIOUR_SHOTBLOCK = 1,
    BEHAVIOUR_DEFLECT = 5,
    BEHAVIOUR_RECEIVEPASS = 9,
    BEHAVIOUR_REFEREESKATE = 11,
    BEHAVIOUR_LEAVEICE = 13,
    BEHAVIOUR_CHECK = 14,
    BEHAVIOUR_ROWS = 15, // rows 1..14
};
// Flags: busy for a human-controlled actor (0x1), for an AI one (0x2).
enum : int { BEHAVIOUR_BUSY_HUMAN = 0x1, BEHAVIOUR_BUSY_AI = 0x2 };

// Starts (or replaces) the actor's behaviour: active, id, flags, frames 0.
Actor* AI_SetBehaviour(Actor* actor, int id, int flags);
void AI_SuspendBehaviour(Actor* actor);
void AI_ResumeBehaviour(Actor* actor);
// Once a tick for every actor: the frame count, then the row's handler. A
// row without a behaviour ends what was started on it.
void AI_RunBehaviour(Actor* actor);
bool AI_IsBehaviour(const Actor* actor, int id);
// The behaviour flags of the actor's behaviour slot: 0x1 busy for a
// human-controlled actor, 0x2 for an AI-controlled one (the busy test of
// the steering, AI_IsPlayerBusy in ai/steer, reads them).
int AI_GetBehaviourFlags(const Actor* actor);
void AI_StartRefereeSkate(Actor* referee);
// Replaces a row's handler (tests, and the parts that bring their own).
using BehaviourHandler = void (*)(Actor* actor);
void AI_SetBehaviourHandler(int id, BehaviourHandler handler);

// Converts a point of the actor's attacking frame (mirrored 0) or mirrored
// frame (mirrored 1) into the world and back: negates it when the frame is
// the turned one.
void AI_ToWorldFrame(const Actor* actor, int32_t* x, int32_t* y, int mirrored);

// Mode 1: a + e% of (b - a); mode 2: the point e from b toward a; mode 3:
// the point e from a toward b; other modes leave out unchanged.
void AI_OffsetPoint(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t e, int mode, int32_t* outX,
                    int32_t* outY);

// The comparator table (negative when a comes first): 0 attacking-frame x
// ascending, 1 attacking-frame y descending, 2 the carrier first then by
// squared distance to the puck, 3 the carrier last then by pass value
// descending (ties drawn with RAND_Next (100)).
enum : int { AI_CMP_X = 0, AI_CMP_DEPTH = 1, AI_CMP_PUCKDIST = 2, AI_CMP_PASSVALUE = 3 };
int AI_ComparePlayers(int row, const MatchPlayer* a, const MatchPlayer* b);
// Stable insertion sort of the non-empty entries; the i-th gets rank i in
// rank byte `rank` (0 or 1; none when negative); writeBack stores the sorted
// order back. Returns the first player.
MatchPlayer* AI_SortPlayers(int comparator, MatchPlayer** players, int count, int rank, bool writeBack);
// The non-empty entry no later entry beats.
MatchPlayer* AI_BestPlayer(int comparator, MatchPlayer** players, int count);

struct AIPair {
    void* item;
    int32_t value;
};
// In place by value, descending when ascending is 0; equal values never
// swap.
void AI_SortPairs(AIPair* pairs, int count, int ascending);

// Copies the words of src that fit before width into dst (of dstSize bytes,
// never written past) and returns where the rest begins. The first word is
// always taken (cut to dst's size).
const char* WordWrapLine(char* dst, size_t dstSize, const char* src, int width);
