#include "match/bench/bench.h"

#include "ai/slot/slot.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "engine/skeleton/cpliskeleton.h"
#include "engine/anim/playback.h"
#include "engine/anim/banks.h"
#include "ai/steer/steerrec.h"
#include "match/choreo/choreo.h"
#include "match/line/line.h"
#include "match/lineup/lineup.h"
#include "match/move/walks.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

SeatingTable gSeating;

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr uint8_t EMPTY = 255;

bool wide() {
    return RINK_GetWidth() > 4080;
}

int side_of(const Actor* a) {
    return a && a->index < 40 ? a->index / 20 : -1;
}

bool in_actual_slots(int actor) {
    for (int8_t s : gMatch.actualSlots)
        if (s == actor) return true;
    return false;
}

// How the figure shows: 0 on a visible seat (drawn with the bench, even in
// live play), 1 out of the scene (hidden places, the dressing room), 2 back
// on the ice. Set only on a change: each setting moves its world member.
void show(const Actor* a, int mode) {
    if (a && CHARSET_GetDisplayMode(a->index) != mode) CHARSET_SetDisplayMode(a->index, mode);
    // Out of the scene he stays out after a set play.
    if (a && mode == 1) DIR_MarkHidden(a->index);
}

void put(Actor* a, float x, float y, float heading) {
    if (!a) return;
    const uint8_t frozen = a->frozen;
    a->frozen = 0;
    ACTOR_SetPosition(a, x, y);
    ACTOR_SetHeading(a, heading);
    ACTOR_SetSpeed(a, 0.0f);
    a->frozen = frozen;
}

// The seated loop a figure in a visible place plays. Nothing on the bench
// advances it, so it holds the frame it starts at: the rate and start frame
// vary by figure and tick (not by the play's generator, which would shift
// everything after it). The match's animation pool has no room for a state
// per seated player beside those the players on the ice need, so the loop
// is put in the state the drawn figure already holds (its pose when drawn),
// never in a new one.
void seated_pose(const Actor* a) {
    const uint32_t v = gMatch.tick * 7u + uint32_t(a->index) * 13u;
    BENCH_SetFigureAnim(a, BENCH_SEATED_ANIM, 0.8f + float(v % 400u) / 1000.0f, int((v / 7u) % 20u));
}

// Seated players sit off the ice: out of the on-ice loops, kept inactive so
// that nothing on the rink (collisions, the puck) reaches them. Their chain
// of animations is given back; a figure in a visible place then plays the
// seated loop.
void sit(Actor* a, int state, bool visible) {
    ACTOR_MarkOffIce(a);
    a->active = 0;
    if (a->player) a->player->seatState = state;
    if (AnimState** chain = CHOREO_Chain(a))
        while (*chain) ANFreeState(chain, *chain);
    // Moved along the bench, he goes on with his seated loop.
    if (visible && BENCH_FigureAnim(a) != BENCH_SEATED_ANIM) seated_pose(a);
    if (a->actionState) a->actionState->flags = (a->actionState->flags & ~uint32_t(ACT_UNINTERRUPTIBLE)) | ACT_UNCLAMPED;
    // Seated, he neither skates nor heads for the bench door any more.
    if (a->steering) a->steering->active = 0;
    if (AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE)) {
        AI_SuspendBehaviour(a);
        a->behaviour.id = 0;
    }
    LINE_ForgetWayOff(a);
}

// Up from a seat: the seated loop gives way to the standing pose.
void stand(const Actor* a) {
    if (BENCH_FigureAnim(a) == BENCH_SEATED_ANIM) BENCH_SetFigureAnim(a, BENCH_STANDING_ANIM, 1.0f, 0);
}

void free_bench(const Actor* a) {
    for (auto& side : gSeating.bench)
        for (uint8_t& s : side)
            if (s == a->index) s = EMPTY;
}

void free_box(const Actor* a) {
    for (auto& side : gSeating.box)
        for (uint8_t& s : side)
            if (s == a->index) s = EMPTY;
}

// Moves the occupant of one place to another (both of one kind), placing him
// at once when asked.
void move_bench(int side, int from, int to, bool placeNow) {
    uint8_t who = gSeating.bench[side][from];
    gSeating.bench[side][from] = EMPTY;
    gSeating.bench[side][to] = who;
    if (who != EMPTY && gActors) BENCH_SeatAt(&gActors[who], side, to, placeNow);
}

void move_box(int side, int from, int to, bool placeNow) {
    uint8_t who = gSeating.box[side][from];
    gSeating.box[side][from] = EMPTY;
    gSeating.box[side][to] = who;
    if (who != EMPTY && gActors) BOX_SeatAt(&gActors[who], side, to, placeNow);
}

bool all_available_seated(int side) {
    for (int i = side * 20; i < side * 20 + 20; ++i) {
        const MatchPlayer& p = gPlayers[i];
        if (p.presence == 1 && p.seatState != 1 && p.seatState != 2) return false;
    }
    return true;
}

// Searches over one side's row of places.
int find_in(const uint8_t* row, int places, const Actor* a) {
    for (int i = 0; a && i < places; ++i)
        if (row[i] == a->index) return i;
    return -1;
}

int scan(const uint8_t* row, int from, int limit, bool taken) {
    for (int i = std::max(from, 0); i < limit; ++i)
        if ((row[i] != EMPTY) == taken) return i;
    return -1;
}

using SeatPositionFn = void (*)(int side, int place, float* x, float* y, float* heading);

// The actor takes the place of the row: put at the seat when asked, and
// seated in the state (nothing but the place in game mode 4).
void seat_in(Actor* a, uint8_t* row, int side, int place, bool placeNow, SeatPositionFn position, int state,
             bool visible) {
    row[place] = a->index;
    if (a->player) a->player->seatState = state;
    if (MATCH_SetupRecord().gameMode == 4) return;
    float x, y, h;
    position(side, place, &x, &y, &h);
    if (placeNow) put(a, x, y, h);
    sit(a, state, visible);
    show(a, visible ? 0 : 1);
}

// A player stood up at his place and not yet on the ice.
bool standing_by(const MatchPlayer& p) {
    return p.seatState == 5 || p.seatState == 0;
}

// A player on a visible seat whom the line change wants gets up at his place
// and waits there, still off the ice and out of play, until his man is off
// and he comes over the boards by the door; no longer wanted, he sits down
// again. Nothing else steps an off-ice actor's animation, so his stand-up is
// stepped here. With the animation pool short he stays seated.
void stand_up_wanted() {
    if (MATCH_SetupRecord().gameMode == 4 || MATCH_InShootout()) return;
    for (int i = 0; i < 40; ++i) {
        MatchPlayer& p = gPlayers[i];
        Actor* a = &gActors[i];
        if (p.presence >= 2 || p.removed || a->frozen || !a->actionState) continue;
        const int side = i / 20;
        const int place = BENCH_FindPlace(a);
        if (place < 0 || place >= BENCH_VISIBLE) continue;
        const bool wanted = SLOT_IsWanted(&p);
        if (p.seatState == 1 && wanted) {
            if (ANPool().states && ANPool().freeCount > MOVE_POOL_KEPT_FOR_PLAY) MOVE_BenchStandUp(a);
        } else if (standing_by(p) && !wanted) {
            BENCH_SeatAt(a, side, place, false);
            continue;
        }
        if (p.seatState == 5) {
            CHOREO_AdvanceActor(a);
            // Up: the drawn figure stands.
            if (p.seatState == 0) stand(a);
        }
    }
}

} // namespace

int32_t BENCH_FigureAnim(const Actor* a) {
    CPliSkeletonInstance* sk = a && a->index < 40 ? CHARSET_MakeSkeleton(a->index) : nullptr;
    return sk ? BENCH_ChainAnim(sk->Chain()) : -1;
}

int32_t BENCH_ChainAnim(const AnimState* chain) {
    if (!chain) return -1;
    for (int32_t id : {BENCH_SEATED_ANIM, BENCH_STANDING_ANIM})
        if (chain->animation.base && chain->animation.base == gAnimBanks.GetAnim(uint32_t(id)).base) return id;
    return 0;
}

bool BENCH_SetChainAnim(AnimState* chain, const Actor* a, int32_t id, float rate, int frame) {
    if (!chain) return false;
    AnimState* head = chain;
    CAnimRequest q;
    q.animation = gAnimBanks.GetAnim(uint32_t(id));
    if (!q.animation.base) return false;
    q.ownerWord = a->index;
    q.flags = uint16_t(ANS_LOOP | ANS_HOLD | (ACTOR_IsMirrorHanded(a) ? ANS_MIRROR : 0));
    q.startFrame = int16_t(frame);
    q.rate = rate;
    q.type = 0; // in place of the state the chain holds: none is taken from the pool
    return ANStart(&head, q) == chain;
}

bool BENCH_SetFigureAnim(const Actor* a, int32_t id, float rate, int frame) {
    CPliSkeletonInstance* sk = a && a->index < 40 ? CHARSET_MakeSkeleton(a->index) : nullptr;
    return sk && BENCH_SetChainAnim(sk->Chain(), a, id, rate, frame);
}

void BENCH_Init() {
    std::memset(&gSeating, EMPTY, sizeof gSeating);
}

void BENCH_Reset() {
    BENCH_Init();
}

void BENCH_SeatPosition(int side, int place, float* x, float* y, float* heading) {
    *x = wide() ? -2594.0f : -2234.0f;
    *y = place < BENCH_VISIBLE ? (side == 0 ? -1.0f : 1.0f) * (180.0f + 128.0f * float(place)) : 0.0f;
    *heading = 0.5f * PI;
}

void BOX_SeatPosition(int side, int place, float* x, float* y, float* heading) {
    static const float kY[BOX_VISIBLE] = {490.0f, 355.0f, 220.0f};
    *x = wide() ? 2594.0f : 2234.0f;
    *y = place < BOX_VISIBLE ? (side == 0 ? -kY[place] : kY[place]) : 0.0f;
    *heading = 1.5f * PI;
}

int BENCH_FindPlace(const Actor* a) {
    const int side = side_of(a);
    return side < 0 ? -1 : find_in(gSeating.bench[side], BENCH_PLACES, a);
}

int BENCH_FirstFree(int side, int from) {
    return scan(gSeating.bench[side & 1], from, BENCH_PLACES, false);
}

int BENCH_FirstTaken(int side, int from, int limit) {
    return scan(gSeating.bench[side & 1], from, std::min(limit, BENCH_PLACES), true);
}

void BENCH_SeatAt(Actor* a, int side, int place, bool placeNow) {
    if (!a || a->index >= 40 || place < 0 || place >= BENCH_PLACES) return;
    free_bench(a);
    seat_in(a, gSeating.bench[side & 1], side, place, placeNow, BENCH_SeatPosition, place < BENCH_VISIBLE ? 1 : 2,
            place < BENCH_VISIBLE);
}

void BENCH_SeatPlayer(Actor* a, bool placeNow) {
    if (!a || !a->player || a->index >= 40) return;
    MatchPlayer* p = a->player;
    const int side = side_of(a);
    free_box(a);
    if (p->presence == 3 || p->removed) {
        free_bench(a);
        put(a, wide() ? -2594.0f : -2234.0f, 0.0f, 0.5f * PI);
        sit(a, 4, false);
        show(a, 1);
        return;
    }
    int place = BENCH_FindPlace(a);
    if (place < 0) place = BENCH_FirstFree(side, 0);
    if (place >= 0) BENCH_SeatAt(a, side, place, placeNow);
    ACTOR_MarkOffIce(a);
}

void BENCH_Unseat(Actor* a, bool standNow) {
    if (!a || a->index >= 40) return;
    const bool seated = BENCH_FindPlace(a) >= 0;
    // Up at his place already: he comes on as from his seat, with nothing
    // of the stand-up left in his chain.
    if (seated && standNow && a->player && standing_by(*a->player))
        if (AnimState** chain = CHOREO_Chain(a))
            while (*chain) ANFreeState(chain, *chain);
    free_bench(a);
    if (a->player && a->player->seatState != 3 && a->player->seatState != 4) a->player->seatState = 0;
    if (MATCH_IsPlayLive() || MATCH_SetupRecord().gameMode == 4 || MATCH_InShootout()) ACTOR_MarkOnIce(a);
    show(a, 2);
    // Otherwise he gets up from his seat first.
    if (!standNow && seated && MOVE_BenchStandUp(a)) return;
    stand(a);
}

void BENCH_PromoteOnSlot(Actor* a) {
    const int side = side_of(a);
    const int place = BENCH_FindPlace(a);
    if (side < 0 || place < BENCH_VISIBLE) return;
    for (int i = 0; i < BENCH_VISIBLE; ++i) {
        uint8_t other = gSeating.bench[side][i];
        if (other != EMPTY && in_actual_slots(other)) continue;
        gSeating.bench[side][place] = other;
        gSeating.bench[side][i] = a->index;
        BENCH_SeatAt(a, side, i, true);
        if (other != EMPTY && gActors) BENCH_SeatAt(&gActors[other], side, place, true);
        return;
    }
}

int ACTOR_FindPenaltyBoxSeat(const Actor* a) {
    const int side = side_of(a);
    return side < 0 ? -1 : find_in(gSeating.box[side], BOX_PLACES, a);
}

int BOX_FirstFree(int side, int from) {
    return scan(gSeating.box[side & 1], from, BOX_PLACES, false);
}

int BOX_FirstTaken(int side, int from) {
    return scan(gSeating.box[side & 1], from, BOX_PLACES, true);
}

void BOX_SeatAt(Actor* a, int side, int place, bool placeNow) {
    if (!a || a->index >= 40 || place < 0 || place >= BOX_PLACES) return;
    free_box(a);
    seat_in(a, gSeating.box[side & 1], side, place, placeNow, BOX_SeatPosition, 3, place < BOX_VISIBLE);
}

void BOX_SeatPlayer(Actor* a, bool placeNow) {
    if (!a || a->index >= 40) return;
    const int side = side_of(a);
    free_bench(a);
    int place = ACTOR_FindPenaltyBoxSeat(a);
    if (place < 0) place = BOX_FirstFree(side, 0);
    if (place >= 0) BOX_SeatAt(a, side, place, placeNow);
    if (a->player) a->player->seatState = 3;
    ACTOR_MarkOffIce(a);
}

void BOX_Unseat(Actor* a, bool standNow) {
    if (!a || a->index >= 40) return;
    const bool seated = ACTOR_FindPenaltyBoxSeat(a) >= 0;
    free_box(a);
    if (MATCH_IsPlayLive() || MATCH_SetupRecord().gameMode == 4) ACTOR_MarkOnIce(a);
    show(a, 2);
    if (standNow || !seated) {
        stand(a);
        return;
    }
    // Out through the box door: from the door's point in the box, or, when
    // the walk cannot play, straight onto the ice in front of the door.
    float x, y;
    MOVE_BoxDoorPoint(side_of(a), &x, &y);
    put(a, x, y, 1.5f * PI);
    if (!MOVE_BoxExitWalk(a)) put(a, float(RINK_GetWidth() / 2 - 84), y, 1.5f * PI);
}

void BOX_MakeRoomAtDoor(int side) {
    side &= 1;
    if (gSeating.box[side][0] == EMPTY) return;
    // The last place is kept when every place is taken: its occupant is not
    // pushed out of the table.
    int last = BOX_FirstFree(side, 1);
    if (last < 0) return;
    for (int i = last; i > 0; --i) move_box(side, i - 1, i, true);
}

void BOX_MoveToDoor(Actor* a) {
    const int side = side_of(a);
    const int place = ACTOR_FindPenaltyBoxSeat(a);
    if (side < 0 || place <= 0) return;
    const uint8_t previous = gSeating.box[side][0];
    gSeating.box[side][0] = a->index;
    gSeating.box[side][place] = previous;
    BOX_SeatAt(a, side, 0, true);
    if (previous != EMPTY && gActors) BOX_SeatAt(&gActors[previous], side, place, true);
}

void BENCH_Compact() {
    for (int side = 0; side < 2; ++side) {
        const int limit = all_available_seated(side) ? BENCH_PLACES : BENCH_VISIBLE;
        for (int i = 0; i < BENCH_VISIBLE; ++i) {
            if (gSeating.bench[side][i] != EMPTY) continue;
            const int next = BENCH_FirstTaken(side, i + 1, limit);
            if (next < 0) break;
            move_bench(side, next, i, next >= BENCH_VISIBLE);
        }
        bool anyInBox = false;
        for (int i = side * 20; i < side * 20 + 20; ++i) anyInBox = anyInBox || gPlayers[i].presence == 2;
        if (anyInBox) continue;
        for (int i = 0; i < BOX_VISIBLE; ++i) {
            if (gSeating.box[side][i] != EMPTY) continue;
            const int next = BOX_FirstTaken(side, i + 1);
            if (next < 0 || next >= BOX_VISIBLE) break;
            move_box(side, next, i, false);
        }
    }
}

void BENCH_SlideTo(Actor* a, float x, float y, float heading) {
    if (!a || !a->trajectory) return;
    const float ay = a->trajectory->Y();
    const float d = y - ay;
    if (std::fabs(d) > 1440.0f || std::fabs(a->trajectory->X() - x) > 1.0f) {
        put(a, x, y, heading);
        return;
    }
    // 12..15 a tick, varied by the tick and the figure, not by the play's
    // generator.
    const float step = 12.0f + float((gMatch.tick + uint32_t(a->index)) % 4);
    put(a, x, std::fabs(d) <= step ? y : ay + (d > 0 ? step : -step), heading);
}

void BENCH_Update() {
    if (!MATCH_IsPlayLive() || !gActors) return;
    MOVE_UpdateSideDoors();
    stand_up_wanted();
    BENCH_Compact();
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < BENCH_VISIBLE; ++i) {
            const uint8_t who = gSeating.bench[side][i];
            if (who == EMPTY || gActors[who].frozen || !gActors[who].trajectory) continue;
            float x, y, h;
            BENCH_SeatPosition(side, i, &x, &y, &h);
            if (gActors[who].trajectory->m_roundedY != int32_t(y)) BENCH_SlideTo(&gActors[who], x, y, h);
        }
    }
}

void BENCH_PlaceAll() {
    BENCH_Compact();
    if (!gActors) return;
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < BENCH_VISIBLE; ++i)
            if (uint8_t who = gSeating.bench[side][i]; who != EMPTY) {
                float x, y, h;
                BENCH_SeatPosition(side, i, &x, &y, &h);
                put(&gActors[who], x, y, h);
            }
        for (int i = 0; i < BOX_VISIBLE; ++i)
            if (uint8_t who = gSeating.box[side][i]; who != EMPTY) {
                float x, y, h;
                BOX_SeatPosition(side, i, &x, &y, &h);
                put(&gActors[who], x, y, h);
            }
    }
}
