// Puck protection and dekes: the carrier's moves, their rows, callbacks and
// movers.
#include "match/check/dekemove.h"

#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/choreo/choreo.h"
#include "match/collide/collide.h"
#include "match/gevent/gevent.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/skate/skate.h"

#include <cmath>

// Plays the carrier's puck protection and his dekes as rows of one table, addressed by fixed
// positions, so the order of the rows matters. A deke starts through start_deke_row; deke_frame
// then watches its key frame while deke_mover turns the skater towards the heading kept in
// g_dekeHeading. The followUp bits carry the last side, the chain and release requests and the
// key-frame marks between these calls. A deke begun by MOVE_StartDeke asks for the deke shot at
// its key frame, and the mover starts it on its next call.
const DekeRow DEKE_ROWS[DEKE_ROW_COUNT] = {
    {0x160016, -1}, {0x160017, -1}, {0x160028, -1}, {0x160029, -1}, // protection
    {0x17000F, 0},                                                  // the first deke
    {0x160026, 7},  {0x160027, 6},  {0x16002B, 8},  {0x16002A, 6},  // the chained dekes
    {0x16002C, 1},  {0x16002D, 4},                                  // the deke shots
};

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr int kPhaseDeking = 3;
// The deke's key frame asked for the deke shot; the mover starts it (an
// animation cannot replace itself from its own callback).
constexpr int32_t kShotPending = 0x40;
// The row's key frame has passed (the callback may first see a later frame).
constexpr int32_t kKeyDone = 0x80;

PuckMoveCounts g_counts;
// The heading each skater turns to during a deke: his own facing when the first deke starts, until
// MOVE_SetDekeInput replaces it.
float g_dekeHeading[ACTOR_COUNT];

// 0..2 pi.
float wrap(float a) {
    a = std::fmod(a, 2.0f * kPi);
    return a < 0.0f ? a + 2.0f * kPi : a;
}

Actor* target_of(const Actor* a) {
    const ActionState* s = a->actionState;
    if (!s || !(s->target & 1) || !gActors) return nullptr;
    const int i = s->target >> 1;
    return i < ACTOR_COUNT ? &gActors[i] : nullptr;
}

bool carries(const Actor* a) {
    return a && a->player && a->trajectory && a->actionState && ACTOR_HasPuck(a);
}

// A carrier's balance pays for the move.
void pay(const Actor* a, int cost) {
    // The charge can cost him the puck, which is why callers test carries() again right after
    // paying.
    if (a->player && a->player == BALANCE_Carrier()) BALANCE_Hit(cost);
}

void protection_end(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !a->actionState) return;
    const int frames = s->animation.Frames();
    if (!(s->flags & ANS_ENDED)) {
        // Event 106 belongs to the last five frames: in an animation of 30 it comes at frame 25 or
        // the first one seen after it. The mark keeps the following frames from raising it again.
        if (s->frame + 5 < frames || (a->actionState->followUp & kKeyDone)) return;
        a->actionState->followUp |= kKeyDone;
        if (Actor* opponent = target_of(a)) GEVENT_Raise(106, a->player, opponent->player, 0, 0);
        return;
    }
    a->actionState->flags &= ~(ACT_PUCKMOVE | ACT_UNINTERRUPTIBLE);
    CHOREO_HoldState(a);
    CHOREO_AnimDone(s);
}

void protection_mover(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    const float top = ACTOR_GetMaxSpeed(a, -1);
    if (t->m_speed > top) t->m_speed = top;
    CHOREO_StepClamped(a);
}

void deke_mover(Actor* a) {
    ActionState& st = *a->actionState;
    if (st.followUp & kShotPending) {
        // Cleared before the attempt, so a refused shot is not tried again on every tick and the
        // deke simply goes on. A shot that started has already replaced the animation, so the old
        // move stops here.
        st.followUp &= ~kShotPending;
        if (MOVE_DekeShot(a)) return;
    }
    AI_TRAJ* t = a->trajectory;
    const float d = wrap(g_dekeHeading[a->index] - t->m_facing.Get()) / kDeg;
    // The difference runs from 0 to 360 degrees: 90 turns him by +5, 300 by -5. Within 15 degrees
    // either way he holds still, and since a step is smaller than that zone he cannot swing back
    // and forth across the heading.
    if (d >= 15.0f && d < 180.0f)
        t->m_facing = CAngle(t->m_facing.Get() + 5.0f * kDeg);
    else if (d >= 180.0f && d < 345.0f)
        t->m_facing = CAngle(t->m_facing.Get() - 5.0f * kDeg);
    t->m_travelDir = t->m_facing;
    t->m_matrixDirty = 1;
    t->TRAJ_Step();
}

void end_deke(Actor* a) {
    ActionState& st = *a->actionState;
    st.flags &= ~(ACT_PUCKMOVE | ACT_UNINTERRUPTIBLE);
    st.phase = 0;
}

// The deke's and the deke shot's callback.
void deke_frame(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !a->actionState) return;
    ActionState& st = *a->actionState;
    if (s->flags & ANS_ENDED) {
        end_deke(a);
        CHOREO_AnimDone(s);
        return;
    }
    const bool shot = (st.followUp & DEKE_SHOT) != 0;
    if (!shot && (!ACTOR_HasPuck(a) || (st.followUp & DEKE_RELEASE))) {
        // At its key frame an unchained deke is marked finished to wait. Taking the mark off lets
        // it play to its end once the puck is gone or the release was asked for.
        s->flags &= uint16_t(~ANS_FINISHED);
        return;
    }
    const int key = st.row < DEKE_ROW_COUNT ? DEKE_ROWS[st.row].keyFrame : -1;
    // Compares with at least the key frame, because frames can be skipped; the mark makes the key
    // action happen once per row.
    if (key < 0 || s->frame < key || (st.followUp & kKeyDone)) return;
    st.followUp |= kKeyDone;
    if (shot) {
        // The shot leaves the stick now; the move plays on to its end.
        if (ACTOR_HasPuck(a) && SHOT_StartDekeShot(a)) ++g_counts.dekeShotsReleased;
    } else if (st.followUp & DEKE_CHAIN) {
        st.followUp |= kShotPending;
    } else {
        s->flags |= ANS_FINISHED; // waits for the next deke, the shot or the release
    }
}

// Starts a deke row: 1 when it started.
int start_deke_row(Actor* a, int side) {
    ActionState& st = *a->actionState;
    if (st.phase != 0 && st.phase != kPhaseDeking) return 0;
    if ((st.flags & ACT_UNINTERRUPTIBLE) && st.phase != kPhaseDeking) return 0;
    int32_t followUp = 0;
    // The row is looked up before the cost is paid, so a deke to a side that is not allowed costs
    // nothing.
    const int row = MOVE_DekeRowFor(st.phase, st.followUp, side, &followUp);
    if (row < 0) return 0;
    pay(a, BALANCE_DEKE);
    if (!carries(a)) return 0; // the cost knocked the puck loose
    // Only the first deke takes the present facing; a chained one keeps the heading already being
    // steered for.
    if (st.phase == 0) g_dekeHeading[a->index] = a->trajectory->m_facing.Get();
    st.flags &= ~ACT_UNINTERRUPTIBLE;
    if (!CHOREO_StartAnim(a, DEKE_ROWS[row].id, ANS_CALLEACHFRAME, 1.0f, 0, false, true, deke_frame, deke_mover))
        return 0;
    st.flags |= ACT_UNINTERRUPTIBLE | ACT_PUCKMOVE;
    st.phase = kPhaseDeking;
    // Replaces all the bits, not just the side. That drops the key-frame mark, so the new row can
    // reach its own key frame.
    st.followUp = followUp;
    st.row = uint8_t(row);
    if (DEKE_ROWS[row].keyFrame < 0) CHOREO_SetAnimFlags(a, ANS_FINISHED);
    ++g_counts.dekes;
    return 1;
}

} // namespace

const PuckMoveCounts& MOVE_PuckMoveCounts() {
    return g_counts;
}

void MOVE_ResetPuckMoves() {
    g_counts = PuckMoveCounts{};
    for (float& h : g_dekeHeading) h = 0.0f;
}

int MOVE_ProtectionRow(int type, int side) {
    // Rows 0 and 1 serve type 2, rows 2 and 3 the rest, and side 1 takes the second of a pair:
    // type 1 with side 1 gives row 3.
    return (type == 2 ? 0 : 2) + (side == 1 ? 1 : 0);
}

int MOVE_ProtectPuck(Actor* a, Actor* opponent, int type, int side) {
    if (!carries(a) || a->index % 20 >= 18 || AI_IsSetPlayLocked() || AI_IsPlayerBusy(a)) return 0;
    ActionState& st = *a->actionState;
    if (st.flags & ACT_UNINTERRUPTIBLE) return 0;
    const float facing = a->trajectory->m_facing.Get();
    if (!opponent)
        opponent = AI_FindOpponentInPath(a, facing, 1 - (a->side & 1), 45.0f * kDeg, 960, 45.0f * kDeg, 960);
    // The type is narrowed in three steps whose order counts. Type 2 becomes 0 or 1 by the
    // opponent's side, or 3 or 4 when there is none; the switch turns 3 to 6 into 0 or 1 by the
    // facing; and a remaining 0 is drawn as 1 or 2. An opponent 90 degrees to the positive side
    // thus ends as either 1 or 2.
    if (type == 2) {
        if (opponent) {
            float to = 0;
            AI_FacingAngle(&to, a, opponent);
            type = wrap(to - facing) > kPi ? 1 : 0;
        } else {
            type = std::lround(a->trajectory->Y()) < 1 ? 4 : 3;
        }
    }
    // The facing measured from +y the shorter way (0..180), and as a whole turn.
    const float f = wrap(facing), shorter = f > kPi ? 2.0f * kPi - f : f;
    switch (type) {
    case 3: type = shorter > kPi / 2 ? 1 : 0; break;
    case 4: type = shorter <= kPi / 2 ? 1 : 0; break;
    case 5: type = f > kPi ? 1 : 0; break;
    case 6: type = f <= kPi ? 1 : 0; break;
    default: break;
    }
    if (type == 0) type = RAND_Next(1000) >= 500 ? 2 : 1;
    if (!ACTOR_IsPlainHanded(a)) side = side == 0 ? 1 : 0;
    const int row = MOVE_ProtectionRow(type, side);
    pay(a, BALANCE_PROTECT);
    if (!carries(a)) return 0;
    if (!CHOREO_StartAnim(a, DEKE_ROWS[row].id, ANS_CALLEACHFRAME, 1.0f, 0, false, false, protection_end,
                          row >= 2 ? protection_mover : nullptr))
        return 0;
    // Clears the key-frame mark of an earlier move, without which protection_end would never raise
    // its event.
    st.followUp = 0;
    // Played out: the skating does not take him back before the turn is done.
    st.flags |= ACT_PUCKMOVE | ACT_UNINTERRUPTIBLE;
    st.target = opponent ? uint8_t(opponent->index << 1 | 1) : 0;
    st.row = uint8_t(row);
    ++g_counts.protections;
    return 1;
}

int MOVE_DekeRowFor(int phase, int followUp, int side, int32_t* newFollowUp) {
    // Dekes have to alternate. After a left deke only the right one is allowed (row 8), after a
    // right one only the left (row 7); after one to either side both are open (rows 5 and 6). The
    // same side again gives -1.
    const int last = followUp & (DEKE_EITHER | DEKE_LEFT | DEKE_RIGHT);
    if (phase == 0) {
        *newFollowUp = side == 0 ? DEKE_LEFT : side == 1 ? DEKE_RIGHT : DEKE_EITHER;
        return 4;
    }
    if (phase != kPhaseDeking) return -1;
    if (side == 0 && (last == DEKE_EITHER || last == DEKE_RIGHT)) {
        *newFollowUp = DEKE_LEFT;
        return last == DEKE_EITHER ? 5 : 7;
    }
    if (side == 1 && (last == DEKE_EITHER || last == DEKE_LEFT)) {
        *newFollowUp = DEKE_RIGHT;
        return last == DEKE_EITHER ? 6 : 8;
    }
    return -1;
}

int MOVE_StartDeke(Actor* a, int side) {
    if (side == 2) side = RAND_Next(1000) >= 500 ? 1 : 0;
    if (!MOVE_Deke(a, side)) return 0;
    // Added after the start, because start_deke_row overwrites the bits.
    a->actionState->followUp |= DEKE_CHAIN;
    return 1;
}

int MOVE_Deke(Actor* a, int side) {
    if (!carries(a) || AI_IsSetPlayLocked() || AI_IsPlayerBusy(a)) return 0;
    // Sides are given for a plain-handed skater and swapped for the others; 2 means either side
    // and must stay as it is.
    if (!ACTOR_IsPlainHanded(a) && side != 2) side ^= 1;
    return start_deke_row(a, side);
}

int MOVE_DekeShot(Actor* a) {
    if (!carries(a) || AI_IsSetPlayLocked() || AI_IsPlayerBusy(a)) return 0;
    ActionState& st = *a->actionState;
    // The shot needs a side to go to, so it is refused after a deke to either side and also during
    // a deke shot.
    if (st.phase != kPhaseDeking || !(st.followUp & (DEKE_LEFT | DEKE_RIGHT))) return 0;
    const int row = (st.followUp & DEKE_LEFT) ? 9 : 10;
    st.flags &= ~ACT_UNINTERRUPTIBLE;
    if (!CHOREO_StartAnim(a, DEKE_ROWS[row].id, ANS_CALLEACHFRAME, 1.0f, 0, false, true, deke_frame, deke_mover))
        return 0;
    st.flags |= ACT_PUCKMOVE;
    st.phase = kPhaseDeking;
    st.followUp = DEKE_SHOT;
    st.row = uint8_t(row);
    ++g_counts.dekeShots;
    return 1;
}

int MOVE_DekeRelease(Actor* a, int direction) {
    if (!a || !a->actionState || a->actionState->phase != kPhaseDeking) return 0;
    ActionState& st = *a->actionState;
    if (direction != 2) {
        if (!ACTOR_IsPlainHanded(a)) direction ^= 1;
        const int32_t expected = direction == 0 ? DEKE_LEFT : DEKE_RIGHT;
        if (!(st.followUp & expected)) return 0;
    }
    // Only leaves the request; deke_frame acts on it at its next call. A direction that does not
    // match the deke being played is refused above, while 2 fits them all.
    st.followUp |= DEKE_RELEASE;
    return 1;
}

int MOVE_SetDekeInput(Actor* a, float heading) {
    if (a && a->index < ACTOR_COUNT) g_dekeHeading[a->index] = heading;
    return 1;
}

bool MOVE_NoOpposingCarrier(const Actor* a) {
    const MatchPlayer* carrier = MATCH_GetCarrier();
    // True as well when nobody has the puck or no actor is given.
    return !carrier || !a || PLAYER_Side(carrier) == (a->side & 1);
}
