/*
 * Runs the one short task an actor can hold beside his role, and supplies geometry, player
 * ordering and text wrapping to other code. AI_SetBehaviour fills the slot, and AI_RunBehaviour
 * counts the frame and calls the handler that g_rows holds for the id. The suspend and resume
 * calls move the flags between the low and high four bits, so they have to alternate. The player
 * sorts share AI_ComparePlayers, which reads the AI records, the possession and the puck, so an
 * order holds only for the moment it was made.
 */
#include "ai/slot/slot.h"

#include "ai/check/aicheck.h"
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/check/stickmove.h"
#include "match/line/line.h"
#include "match/pass/deflect.h"
#include "match/pass/pass.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "engine/math/vecmath.h"

#include <cmath>
#include <cstring>

namespace {

// Declared ahead because g_rows needs its address before the definition further down.
void referee_skate(Actor* referee);

// Row 1 blocks a shot, 5 skates to a deflection spot, 9 receives a pass, 14
// checks; row 13 takes a player who left the ice to the bench door.
BehaviourHandler g_rows[BEHAVIOUR_ROWS] = {
    nullptr, &MOVE_ShotBlockBehaviour, nullptr, nullptr, nullptr, &DEFLECT_Behaviour, nullptr, nullptr,
    nullptr, &PASS_ReceiverTick, nullptr, &referee_skate, nullptr, &LINE_ExitToBench, &AI_CheckBehaviour,
};

void end_behaviour(Actor* a) {
    AI_SuspendBehaviour(a);
    a->behaviour.id = 0;
}

int32_t round_offset(float v) {
    return int32_t(std::lround(v));
}

const PlayerAIRecord* ai_of(const MatchPlayer* p) {
    return PLAYER_AI(p);
}

int64_t puck_distance_sq(const MatchPlayer* p) {
    return AI_DistanceSquared(PLAYER_Actor(p), gPuck);
}

int sign_of(int64_t v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

} // namespace

// The referee's skate to the side: to (1680, 0) and stand facing the puck,
// unless he holds the puck himself.
namespace {
// Suspending comes first so that the steering request is not refused as coming from a busy actor.
// A nonzero answer from AI_SteerTo ends the skate; zero resumes the behaviour, and the same
// request is made again next tick.
void referee_skate(Actor* referee) {
    AI_SuspendBehaviour(referee);
    if (gPuck && gPuck->holder == ACTOR_REFEREE) {
        referee->behaviour.id = 0;
        return;
    }
    if (AI_SteerTo(referee, 2, nullptr, 1680, 0, 0, 0, 0, 0) != 0) {
        AI_StandAndFacePuck(referee);
        ACTOR_SetSpeed(referee, 0.0f);
        referee->behaviour.id = 0;
        return;
    }
    AI_ResumeBehaviour(referee);
}
} // namespace

// Replaces whatever was running without telling the old handler. The frame count is raised before
// the handler runs, so its first call sees frames = 1.
Actor* AI_SetBehaviour(Actor* actor, int id, int flags) {
    if (!actor) return actor;
    actor->behaviour.active = 1;
    actor->behaviour.id = uint8_t(id);
    actor->behaviour.flags = uint8_t(flags);
    actor->behaviour.frames = 0;
    return actor;
}

// Flags 0x3 become 0x30, so the busy bits read as clear while the old ones wait in the upper half.
// A second suspend without a resume shifts them out of the byte and they are lost.
void AI_SuspendBehaviour(Actor* actor) {
    if (!actor) return;
    actor->behaviour.active = 0;
    actor->behaviour.flags = uint8_t(actor->behaviour.flags << 4);
}

// Undoes one suspend, 0x30 back to 0x3. On a behaviour that was not suspended the shift would
// clear its busy bits.
void AI_ResumeBehaviour(Actor* actor) {
    if (!actor) return;
    actor->behaviour.active = 1;
    actor->behaviour.flags = uint8_t(actor->behaviour.flags >> 4);
}

void AI_RunBehaviour(Actor* actor) {
    if (!actor || !actor->behaviour.active) return;
    ++actor->behaviour.frames;
    int id = actor->behaviour.id;
    // The id is range checked before it indexes the table; id 0 and empty rows fall through to
    // end_behaviour, which frees the actor.
    BehaviourHandler h = id > 0 && id < BEHAVIOUR_ROWS ? g_rows[id] : nullptr;
    if (h)
        h(actor);
    else
        end_behaviour(actor);
}

bool AI_IsBehaviour(const Actor* actor, int id) {
    return actor && actor->behaviour.active && actor->behaviour.id == id;
}

int AI_GetBehaviourFlags(const Actor* actor) {
    return actor ? actor->behaviour.flags : 0;
}

void AI_StartRefereeSkate(Actor* referee) {
    AI_SetBehaviour(referee, BEHAVIOUR_REFEREESKATE, 3);
}

void AI_SetBehaviourHandler(int id, BehaviourHandler handler) {
    if (id > 0 && id < BEHAVIOUR_ROWS) g_rows[id] = handler;
}

// Negating both coordinates is its own inverse, so the same call converts either way. With
// mirrored 0 and attackDir 0, (100, 500) becomes (-100, -500) and a second call restores it.
void AI_ToWorldFrame(const Actor* actor, int32_t* x, int32_t* y, int mirrored) {
    if (!actor || !x || !y) return;
    const bool turned = (mirrored == 0 && actor->attackDir == 0) || (mirrored == 1 && actor->attackDir == 1);
    if (turned) *x = -*x, *y = -*y;
}

void AI_OffsetPoint(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t e, int mode, int32_t* outX,
                    int32_t* outY) {
    switch (mode) {
    // The products are taken in 64 bits before the division. From a = 100 to b = 300, e = 50 gives
    // 200, and an e above 100 goes past b.
    case 1:
        *outX = ax + int32_t(int64_t(e) * (int64_t(bx) - ax) / 100);
        *outY = ay + int32_t(int64_t(e) * (int64_t(by) - ay) / 100);
        break;
    case 2: {
        // atan2 gets x before y, so the angle is measured from the y axis and sine belongs to x,
        // cosine to y. With a = (0, 0), b = (0, 100) and e = 30 the result is (0, 70).
        float t = NormaliseAngle(std::atan2(float(ax - bx), float(ay - by)));
        *outX = bx + round_offset(std::sin(t) * float(e));
        *outY = by + round_offset(std::cos(t) * float(e));
        break;
    }
    case 3: {
        float t = NormaliseAngle(std::atan2(float(bx - ax), float(by - ay)));
        *outX = ax + round_offset(std::sin(t) * float(e));
        *outY = ay + round_offset(std::cos(t) * float(e));
        break;
    }
    default: break;
    }
}

int AI_ComparePlayers(int row, const MatchPlayer* a, const MatchPlayer* b) {
    const PlayerAIRecord* ra = ai_of(a);
    const PlayerAIRecord* rb = ai_of(b);
    // A player without an AI record compares equal to anyone, so he does not move ahead in a sort.
    if (!ra || !rb) return 0;
    switch (row) {
    case AI_CMP_X: return sign_of(int64_t(ra->attackX) - rb->attackX);
    case AI_CMP_DEPTH: return sign_of(int64_t(rb->attackY) - ra->attackY);
    case AI_CMP_PUCKDIST: {
        if (gPossession.carrier == a) return -1;
        if (gPossession.carrier == b) return 1;
        return sign_of(puck_distance_sq(a) - puck_distance_sq(b));
    }
    case AI_CMP_PASSVALUE: {
        if (gPossession.carrier == a) return 1;
        if (gPossession.carrier == b) return -1;
        if (ra->passValue != rb->passValue) return ra->passValue > rb->passValue ? -1 : 1;
        // A tie consumes a random number and may be answered differently each time, so equal pass
        // values give no repeatable order.
        return RAND_Next(100) >= 50 ? 1 : -1;
    }
    default: return 0;
    }
}

// Empty entries are skipped, and at most 64 players are kept. With writeBack the gaps close up: A,
// null, B becomes the two players in order followed by null.
MatchPlayer* AI_SortPlayers(int comparator, MatchPlayer** players, int count, int rank, bool writeBack) {
    if (!players || count <= 0) return nullptr;
    // The list is kept in an array here; each new player goes before the
    // first member that compares strictly after it.
    MatchPlayer* sorted[64];
    int n = 0;
    for (int i = 0; i < count && n < 64; ++i) {
        MatchPlayer* p = players[i];
        if (!p) continue;
        int at = n;
        for (int j = 0; j < n; ++j)
            if (AI_ComparePlayers(comparator, p, sorted[j]) < 0) {
                at = j;
                break;
            }
        for (int j = n; j > at; --j) sorted[j] = sorted[j - 1];
        sorted[at] = p;
        ++n;
    }
    for (int i = 0; i < n; ++i) {
        // Only ranks 0 and 1 have a byte in the record; another value sorts without touching it.
        if (rank == 0 || rank == 1)
            if (PlayerAIRecord* ai = PLAYER_AI(sorted[i])) ai->rank[rank] = uint8_t(i);
        if (writeBack) players[i] = sorted[i];
    }
    if (writeBack)
        for (int i = n; i < count; ++i) players[i] = nullptr;
    return n ? sorted[0] : nullptr;
}

// A later player must compare strictly before the current best to replace him, so on a tie the
// earlier one stays, except where the comparator draws lots.
MatchPlayer* AI_BestPlayer(int comparator, MatchPlayer** players, int count) {
    MatchPlayer* best = nullptr;
    for (int i = 0; i < count; ++i) {
        MatchPlayer* p = players[i];
        if (!p) continue;
        if (!best || AI_ComparePlayers(comparator, p, best) < 0) best = p;
    }
    return best;
}

// Equal values are not exchanged with each other but can still change order: ascending, 5a, 5b, 3
// swaps 5a with 3 and gives 3, 5b, 5a.
void AI_SortPairs(AIPair* pairs, int count, int ascending) {
    for (int i = 0; i < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            bool before = ascending ? pairs[j].value < pairs[i].value : pairs[j].value > pairs[i].value;
            if (before) {
                AIPair t = pairs[i];
                pairs[i] = pairs[j];
                pairs[j] = t;
            }
        }
}

// The result points into src, so src must outlive it; when everything is taken it points at the
// terminator. "one two three" with width 8 takes "one two", 7 characters, and returns "three". The
// rest depends on width alone, so characters cut by a small dst are not returned.
const char* WordWrapLine(char* dst, size_t dstSize, const char* src, int width) {
    if (!src) src = "";
    const size_t len = std::strlen(src);
    size_t taken = len; // the end of the taken words
    const char* rest = src + len;
    const char* space = std::strchr(src, ' ');
    if (space) {
        taken = size_t(space - src);
        for (;;) {
            const char* word = src + taken + 1;
            const char* end = std::strchr(word, ' ');
            if (!end) end = src + len;
            if (end - src < width) {
                taken = size_t(end - src);
                if (!*end) break;
            } else {
                rest = word;
                break;
            }
        }
    }
    if (dst && dstSize > 0) {
        size_t n = taken < dstSize - 1 ? taken : dstSize - 1;
        std::memcpy(dst, src, n);
        dst[n] = '\0';
    }
    return rest;
}
