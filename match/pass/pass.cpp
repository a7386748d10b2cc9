/*
 * Carries a pass from the start request to the receiver's next move, with all of it recorded in
 * gPass. A start fills the record and plays an animation whose frame callback releases the puck,
 * or releases it at once if none can play. The release computes the flight, sends the puck off and
 * gives the receiver his behaviour. From then on PASS_Tick watches the flight, PASS_OnTake records
 * who got the puck, and PASS_ReceiverTick acts on the flags both leave behind. There is one
 * record, so a new start replaces the old pass.
 */
#include "match/pass/pass.h"
#include "match/user/user.h"

#include "ai/dist/dist.h"
#include "ai/reception/receiver.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/gevent/gevent.h"
#include "match/pass/deflect.h"
#include "match/pass/passrules.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/shot.h"
#include "match/shot/play.h"
#include "match/momentum/momentum.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"

#include <cmath>

PassRecord gPass;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg = kPi / 180.0f;
constexpr uint32_t ACT_BIT2 = 0x4u; // the passer's stand choice copy, dropped at release

// 0 after a reset, 1 for a puck sent to a receiver, 2 for one sent to a point, 4 once anyone but
// the referee has taken it.
int g_puckTargetKind = 0;
// Counts down to the expected arrival; -1 when there is no receiver to time.
int g_puckTicks = -1;

Actor* actor_at(int index) {
    return gActors && index >= 0 && index < ACTOR_COUNT ? &gActors[index] : nullptr;
}

bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}

uint32_t& flags_of(Actor* a) {
    // Stands in for a missing action state: it reads as 0, and whatever a caller writes to it is
    // wiped on the next call.
    static uint32_t none;
    none = 0;
    return a && a->actionState ? a->actionState->flags : none;
}

// World to the side's attacking frame and back (the same negation).
float frame_sign(const Actor* a) {
    return a->attackDir ? 1.0f : -1.0f;
}

bool has_ai_record(const Actor* a) {
    return a && a->player && a->index < 40;
}

bool in_play(const Actor* a) {
    return a && a->trajectory && ACTOR_IsOnIce(a) && a->player;
}

// The common refusals of a start.
bool may_start(Actor* passer) {
    if (!in_play(passer) || AI_IsSetPlayLocked() || !ACTOR_HasPuck(passer)) return false;
    return !(flags_of(passer) & ACT_UNINTERRUPTIBLE);
}

void fill_record(Actor* passer, int kind, int value, uint16_t flags) {
    // Wipes the whole record, so callers must set receiver, target and heading after this call,
    // not before.
    gPass = PassRecord{};
    gPass.recordKind = 2;
    gPass.shotKind = SHOTKIND_PASS;
    gPass.passer = passer->index;
    gPass.value = value;
    gPass.flags = flags;
    gPass.receiver = -1;
    gPass.passKind = kind;
    gPass.row = -1;
    gPass.ticksToArrival = 0;
}

float dist_to_attacked_net(const Actor* a) {
    const float gy = a->attackDir ? float(gRink.goalLineY) : -float(gRink.goalLineY);
    return std::hypot(a->trajectory->X(), a->trajectory->Y() - gy);
}

// The pass animation: the row by the target's direction from the passer and
// his facing; released at once when none can start.
int begin(Actor* passer) {
    const AI_TRAJ& t = *passer->trajectory;
    const int stick = passer->player ? passer->player->stickHand : 1;
    const int choice = SHOT_ChoiceRow(SHOTKIND_PASS, stick, int(dist_to_attacked_net(passer)), gPass.value != 0);
    // Reads gPass.target, which the caller must have set by now.
    const int targetClass = AI_DirectionClassF(t.X(), t.Y(), gPass.target[0], gPass.target[1]);
    const int facingClass = AI_AngleToOctant(t.m_facing.Get());
    const int row = SHOT_ChooseMove(choice, targetClass, facingClass);
    gPass.row = row;
    gPass.frameCounter = 0;
    const ShotMoveRow& r = kShotMoves[row];
    int start = 0;
    if (r.flags & SHOTMOVE_JUMP_CONTACT) start = r.contact > 0 ? r.contact - 1 : 0;
    // Tested second, so the release jump wins if a row carries both flags. A release frame of 10
    // starts the animation at 9; a frame of 0 starts it at 0.
    if (r.flags & SHOTMOVE_JUMP_RELEASE) start = r.release > 0 ? r.release - 1 : 0;
    if (r.anim && CHOREO_StartAnim(passer, int32_t(r.anim), ANS_CALLEACHFRAME | ANS_HOLD, r.rate, start, false, false,
                                   &PASS_FrameCallback, nullptr)) {
        if (passer->actionState) passer->actionState->phase = 1;
        return 1;
    }
    // No animation to play it (none loaded): the pass leaves now.
    PASS_Release(passer);
    return 1;
}

void raise(int id, const Actor* a, const Actor* b) {
    GEVENT_Raise(id, a ? a->player : nullptr, b ? b->player : nullptr, 0, 0);
}

// The team state's one-timer request after a release: by the receiver's
// zone and the passer's, against a draw out of 1000.
void request_one_timer(Actor* passer, Actor* receiver) {
    if (!has_ai_record(passer) || !has_ai_record(receiver)) return;
    // A side with users gets no automatic request.
    if (ACTOR_GetSideUserCount(passer) > 0) return;
    const PlayerAIRecord& pa = gPlayerAI[passer->index];
    const PlayerAIRecord& ra = gPlayerAI[receiver->index];
    if (ra.attackY < RINK_BLUE_LINE || pa.slot == 0) return;
    int chance;
    if (ra.zoneFlags & (0x2 | 0x200))
        chance = pa.attackY - ra.attackY > 480 ? 300 : 200;
    else if (ra.zoneFlags & 0x1)
        chance = 600;
    else if (ra.zoneFlags & 0x8)
        chance = 400;
    else
        chance = 100;
    // Say the receiver has zone bit 0x1 without 0x2 or 0x200: 600. On the other half from the
    // passer he gains 100, a scratch count of 2 takes 100 off, and a set nearMask adds 100, so he
    // gets the request on a draw below 700.
    if ((pa.attackX > 0) != (ra.attackX > 0)) chance += 100;
    chance -= 50 * ra.scratch[AI_SCRATCH_NEARPATH];
    if (ra.nearMask != 0) chance += 100;
    if (chance < 0) chance = 0;
    if (RAND_Next(1000) < chance) PASS_RequestOneTimer(receiver, 0);
}

// An opponent of the passer within 480 of the line to the receiver.
bool opponent_near_line(const Actor* passer, const Actor* receiver) {
    const float p[2] = {passer->trajectory->X(), passer->trajectory->Y()};
    const float q[2] = {receiver->trajectory->X(), receiver->trajectory->Y()};
    const int other = 1 - (passer->index / 20);
    // The mask keeps the table index at 0 or 1 even for an actor index of 40 or more.
    const TeamAIRecord& t = gTeamAI[other & 1];
    for (int i = 0; i < t.onIceCount; ++i) {
        const Actor* o = PLAYER_Actor(t.onIce[i]);
        if (!o || !o->trajectory) continue;
        const float r[2] = {o->trajectory->X(), o->trajectory->Y()};
        float d2 = 0;
        if (AI_SegmentTest(p, q, r, &d2) == 0 && d2 < 480.0f * 480.0f) return true;
    }
    return false;
}

} // namespace

int PASS_GetPuckTargetKind() {
    return g_puckTargetKind;
}
int PASS_GetPuckTicks() {
    return g_puckTicks;
}

void PASS_Reset() {
    gPass = PassRecord{};
    gPass.passer = gPass.receiver = -1;
    gPass.row = -1;
    g_puckTargetKind = 0;
    g_puckTicks = -1;
    RECEIVE_ResetAll();
    DEFLECT_Clear();
    gPossession.passInFlight = 0;
}

int PASS_StartTo(Actor* passer, Actor* receiver, int value) {
    if (!may_start(passer) || !in_play(receiver) || receiver == passer) return 0;
    fill_record(passer, PASSKIND_PLAYER, value, PASS_ACTIVE);
    gPass.receiver = receiver->index;
    // His position now, used to choose the animation; PASS_ComputeFlight replaces it with the
    // meeting point at release.
    gPass.target[0] = receiver->trajectory->X();
    gPass.target[1] = receiver->trajectory->Y();
    return begin(passer);
}

int PASS_StartToPoint(Actor* passer, float heading, int value) {
    if (!may_start(passer)) return 0;
    fill_record(passer, PASSKIND_POINT, value, PASS_ACTIVE);
    gPass.heading = heading;
    // Headings run from the +y axis toward +x, so sine goes with x: a heading of 0 aims 100
    // straight up the rink. The point only gives a direction; the release uses the heading itself.
    gPass.target[0] = passer->trajectory->X() + 100.0f * std::sin(heading);
    gPass.target[1] = passer->trajectory->Y() + 100.0f * std::cos(heading);
    return begin(passer);
}

// Prefers the teammate closest to the stick's angle if he is within 30 degrees and 1440 units
// (2073600 is 1440 squared). Otherwise it widens the cone from 30 to 75 degrees and takes the
// nearest man in the first cone that holds one. With one man at 10 degrees and 2000 away and
// another at 25 degrees and 900 away, the second is chosen.
Actor* USER_FindPassTarget(Actor* actor, float angle) {
    AIAngleNode list[6];
    const int n = AI_ListTeammatesByAngle(actor, angle, list);
    if (n <= 0) return nullptr;
    auto d2 = [&](const Actor* m) { return AI_DistanceSquared(actor, m); };
    if (std::fabs(list[0].difference) < 30 * kDeg && d2(list[0].actor) < 2073600) return list[0].actor;
    // The small margin keeps the 75 degree step from being lost to rounding in the repeated
    // additions.
    for (float w = 30 * kDeg; w <= 75 * kDeg + 1e-4f; w += 15 * kDeg) {
        Actor* best = nullptr;
        int bestD = 0;
        // Stops at the first man outside the cone, which relies on the list being sorted by angle
        // difference.
        for (int i = 0; i < n && std::fabs(list[i].difference) <= w; ++i) {
            const int d = d2(list[i].actor);
            if (!best || d < bestD) best = list[i].actor, bestD = d;
        }
        if (best) return best;
    }
    return nullptr;
}

void PASS_StartInStickDirection(Actor* passer, float direction) {
    // Released at once, without a move of its own: a faceoff's draw may
    // send it from the middle of its animation.
    if (!in_play(passer) || !ACTOR_HasPuck(passer)) return;
    Actor* receiver = USER_FindPassTarget(passer, direction);
    // PASS_QUICK silences the pass events here and in the tick and take code, and sends the
    // receiver on a different run.
    fill_record(passer, PASSKIND_STICK, 0, PASS_ACTIVE | PASS_QUICK);
    if (receiver) {
        gPass.receiver = receiver->index;
        gPass.target[0] = receiver->trajectory->X();
        gPass.target[1] = receiver->trajectory->Y();
    } else {
        gPass.heading = direction;
        gPass.target[0] = passer->trajectory->X() + 100.0f * std::sin(direction);
        gPass.target[1] = passer->trajectory->Y() + 100.0f * std::cos(direction);
    }
    PASS_Release(passer);
    // Whom he was assigned to mark cannot touch the puck for a while.
    if (has_ai_record(passer)) {
        const PlayerAIRecord& ai = gPlayerAI[passer->index];
        const int position = ai.position < 7 ? ai.position : -1;
        const int other = 1 - passer->index / 20;
        if (position >= 0)
            if (MatchPlayer* mark = gTeamAI[other].positions[position])
                if (Actor* m = PLAYER_Actor(mark)) ACTOR_TouchLockout(m) = 15;
    }
}

int PASS_RequestOneTimer(Actor* receiver, int spotValue) {
    // Only the current pass's receiver can be asked, and only once per pass; a later request
    // returns 0 and the first spotValue stands.
    if (AI_IsSetPlayLocked() || !receiver || receiver->index != gPass.receiver) return 0;
    if (gPass.flags & PASS_ONETIMER) return 0;
    gPass.flags |= PASS_ONETIMER;
    gPass.spotValue = spotValue;
    ONETIMER_ResetPlan();
    raise(18, receiver, nullptr);
    return 1;
}

// Aims and launches the puck, returning the ticks until it arrives. It finds where puck and
// receiver can meet, shifts that point for his stick, clamps it to the rink and only then fixes
// heading, time and speed, as each depends on the final target. The target and heading go into
// gPass for the receiver and the tick to use.
int PASS_ComputeFlight(Actor* passer, Actor* receiver) {
    PUCKTRJ* pt = gPuck ? gPuck->puckTrajectory : nullptr;
    if (!pt || !passer || !receiver || !receiver->trajectory) return 1;
    const TuningRecord& tr = TUNING_Get();
    const int side = passer->index / 20;
    const int style = TUNING_GetPassStyle(side);
    const bool lob = PASS_WantsLob(gPass.value != 0, style, opponent_near_line(passer, receiver));
    // The puck's x and z are the rink's x and y; its y is height.
    const float puck[2] = {pt->m_position.x, pt->m_position.z};
    const AI_TRAJ& rt = *receiver->trajectory;
    float s = tr.passStrength > 0 ? tr.passStrength : PASS_POINT_SPEED;
    if (lob && (MATCH_SetupRecord().rules & 3) != 0)
        s *= PASS_LobSlowdown(std::hypot(rt.X() - puck[0], rt.Y() - puck[1]));
    const float sign = frame_sign(passer);
    const int32_t passerY = int32_t(std::lround(passer->trajectory->Y() * sign));
    const float v = rt.m_speed * PASS_ReceiverSpeedScale(passerY);
    float heading = 0, meet[2] = {rt.X(), rt.Y()};
    // With no meeting point found, the pass goes to where the receiver is now.
    if (!AI_InterceptPoint(gPuck, receiver, s, v, rt.m_travelDir.Get(), &heading, meet))
        meet[0] = rt.X(), meet[1] = rt.Y(), heading = std::atan2(meet[0] - puck[0], meet[1] - puck[1]);
    float target[2];
    PASS_LeadTarget(meet, rt.m_facing.Get(), heading, receiver->player ? receiver->player->stickHand : 1, target);
    // The clamps work in the passer's attacking frame.
    float local[2] = {target[0] * sign, target[1] * sign};
    PASS_ClampTarget(local, puck[1] * sign, MATCH_SetupRecord().rules, float(gRink.boardX), float(gRink.endBoardY));
    target[0] = local[0] * sign, target[1] = local[1] * sign;
    const float d = std::hypot(target[0] - puck[0], target[1] - puck[1]);
    // The lead and the clamps have moved the target, so the earlier heading no longer points at
    // it.
    heading = std::atan2(target[0] - puck[0], target[1] - puck[1]);
    const int ticks = PASS_FlightTicks(d, s);
    const float speed = pt->LaunchSpeed(d, float(ticks));
    float vz = 0;
    if (lob) {
        const int r6 = passer->player ? passer->player->ratings.effective[6] : 50;
        vz = PASS_LobVerticalSpeed(ticks, std::fabs(pt->m_gravity), r6, style);
    }
    PUCK_SetDirection(gPuck, heading, speed > 0 ? speed : s, vz);
    gPass.target[0] = target[0], gPass.target[1] = target[1];
    gPass.heading = heading;
    return ticks;
}

// Sends the puck off once: without an active pass, or after a release, it does nothing, so the
// animation callback may call it again. The order matters, as the flight fills the target the
// receiver skates to, and the goalie's guard and the heading error adjust the velocity that the
// flight set.
void PASS_Release(Actor* passer) {
    if (!passer || !gPuck || !gPuck->puckTrajectory || !(gPass.flags & PASS_ACTIVE) || (gPass.flags & PASS_RELEASED))
        return;
    PUCKTRJ* pt = gPuck->puckTrajectory;
    Actor* receiver = actor_at(gPass.receiver);
    if (receiver && !has_ai_record(receiver)) return;
    if (!receiver) {
        PUCK_SetDirection(gPuck, gPass.heading, PASS_POINT_SPEED, gPass.value ? 25.0f : 0.0f);
        // -1 keeps the countdown in PASS_Tick from running for a pass to nobody.
        gPass.ticksToArrival = -1;
        g_puckTicks = -1;
    } else {
        gPass.ticksToArrival = PASS_ComputeFlight(passer, receiver);
        g_puckTicks = gPass.ticksToArrival;
    }
    if (is_goalie(passer)) {
        // Never into his own net.
        const float sign = frame_sign(passer);
        const float p[2] = {pt->m_position.x * sign, pt->m_position.z * sign};
        const float v[2] = {pt->m_velocity.x * sign, pt->m_velocity.z * sign};
        float out[2];
        if (PASS_GuardOwnMouth(p, v, -float(gRink.goalLineY), out))
            PUCK_ReleaseToward(gPuck, out[0] * sign, out[1] * sign, pt->m_speed);
    }
    // Keeps the passer from picking his own pass straight up again.
    ACTOR_TouchLockout(passer) = 15;
    flags_of(passer) &= ~ACT_BIT2;
    ACTOR_ReleasePuck(passer, nullptr, 2);
    PUCK_SetVisible(true);
    gPass.flags |= PASS_RELEASED;
    gPass.ticksSinceRelease = 0;
    gPossession.passInFlight = 1;
    if (receiver) {
        g_puckTargetKind = 1;
        AI_SetBehaviour(receiver, BEHAVIOUR_RECEIVEPASS, BEHAVIOUR_BUSY_AI);
        // Run here as well, so the receiver starts moving in the tick of the release; it needs the
        // target and PASS_ACTIVE already in place.
        PASS_ReceiverTick(receiver);
        if (receiver->actionState) receiver->actionState->skatingState = 0;
        if (!(gPass.flags & PASS_QUICK)) {
            raise(69, passer, receiver);
            raise(58, passer, nullptr);
        }
        // Comes after the receiver's first tick, so a one-timer is planned from his next tick on.
        request_one_timer(passer, receiver);
    } else {
        g_puckTargetKind = 2;
    }
    if (!TUNING_Get().passFlag && passer->player) {
        const int r6 = passer->player->ratings.effective[6];
        const int e = PASS_HeadingError(r6, RAND_Next(100 - r6));
        // Turns the puck by whole degrees from its present direction, keeping speed and lift. It
        // reads the trajectory, not gPass.heading, so a goalie's corrected direction is respected.
        PUCK_SetDirection(gPuck, pt->m_travelDir.Get() + float(e) * kDeg, pt->m_speed, pt->m_velocity.y);
    }
    // A human goalie's pass moves his user to the receiver.
    USER_OnGoalieRelease(passer);
}

void PASS_End() {
    // Only the flags go: passer, receiver, target and flight ticks keep their last values, so
    // readers have to check PASS_ACTIVE first.
    gPass.flags = 0;
    gPossession.passInFlight = 0;
}

void PASS_SetQuick() {
    // Assigned, not added: release, one-timer and all other flags are dropped.
    gPass.flags = PASS_ACTIVE | PASS_QUICK;
}

void PASS_Tick() {
    if (!(gPass.flags & PASS_ACTIVE) || !gPuck || !gPuck->puckTrajectory) return;
    PUCKTRJ* pt = gPuck->puckTrajectory;
    const bool loose = gPuck->holder < 0;
    // Knocked off the stick before it left: no pass.
    if (!(gPass.flags & PASS_RELEASED)) {
        // A loose puck that still has speed does not end the pass here.
        if (loose && pt->m_speed < PASS_MIN_SPEED) PASS_End();
        return;
    }
    if (g_puckTicks > 0) --g_puckTicks;
    if (!(gPass.flags & PASS_DONE) && loose) {
        // PASS_FlightStep works on a copy of the two counters, which are written back whether or
        // not the pass missed.
        PassFlight f{gPass.ticksToArrival, gPass.ticksSinceRelease};
        const int toTarget = AI_DirectionClassF(pt->m_position.x, pt->m_position.z, gPass.target[0], gPass.target[1]);
        const int diff = toTarget - AI_AngleToOctant(pt->m_travelDir.Get());
        const bool missed = PASS_FlightStep(&f, pt->m_speed, diff);
        gPass.ticksToArrival = f.ticksToArrival;
        gPass.ticksSinceRelease = f.ticksSinceRelease;
        if (missed) {
            if (!(gPass.flags & PASS_QUICK)) raise(20, actor_at(gPass.receiver), actor_at(gPass.passer));
            gPass.flags |= PASS_DONE;
        }
    } else {
        // A held puck or a finished pass still ages, but is no longer checked for a miss.
        ++gPass.ticksSinceRelease;
    }
    if (gPass.flags & PASS_DONE) {
        Actor* r = actor_at(gPass.receiver);
        // A finished pass stays active while the receiver has the behaviour, so that his own tick
        // can see PASS_DONE and release a one-timer windup before ending it.
        if (!r || !AI_IsBehaviour(r, BEHAVIOUR_RECEIVEPASS)) PASS_End();
    }
}

// Sorts a take into three cases. The receiver marks the pass received and leaves the rest to his
// tick; a teammate finishes it but still counts as a completed pass (event 19); an opponent
// finishes it, with event 22 if it had ticks left to fly. The first two suppress the possession
// event 27.
void PASS_OnTake(Actor* taker) {
    if (!taker) return;
    bool possessionEvent = true;
    if ((gPass.flags & PASS_ACTIVE) && gPass.receiver >= 0 && g_puckTargetKind == 1 && taker->index != ACTOR_REFEREE) {
        const Actor* receiver = actor_at(gPass.receiver);
        const bool quick = gPass.flags & PASS_QUICK;
        if (taker == receiver) {
            gPass.flags |= PASS_RECEIVED;
            if (!quick) raise(19, taker, actor_at(gPass.passer));
            possessionEvent = false;
        } else if (receiver && taker->index / 20 == receiver->index / 20) {
            if (!quick) raise(19, taker, actor_at(gPass.passer));
            gPass.flags |= PASS_DONE;
            possessionEvent = false;
        } else {
            if (gPass.ticksToArrival > 0 && !quick) raise(22, taker, actor_at(gPass.passer));
            gPass.flags |= PASS_DONE;
        }
    } else if (gPass.flags & PASS_ACTIVE) {
        gPass.flags |= PASS_DONE;
    }
    // From here the pass no longer counts as on its way to a receiver, so a later take while it is
    // still active just marks it done.
    if (taker->index != ACTOR_REFEREE) g_puckTargetKind = 4;
    if (possessionEvent && has_ai_record(taker) && FACEOFF_GetState() == 0) raise(27, taker, nullptr);
}

// Drives the receiver from release to his next move. Until the puck is his he skates to the target
// and plans the reception or the one-timer; afterwards he shoots, passes back or simply keeps it.
// Each way out that ends the behaviour goes through finish, which clears its id, while the waiting
// path resumes what was suspended at the top.
void PASS_ReceiverTick(Actor* receiver) {
    if (!receiver) return;
    AI_SuspendBehaviour(receiver);
    auto finish = [&] {
        receiver->behaviour.id = 0;
        RECEIVE_SetState(receiver, 0);
    };
    // Also catches a new pass to someone else: the old receiver stops without touching a record
    // that is no longer his.
    if (!(gPass.flags & PASS_ACTIVE) || gPass.receiver != receiver->index) {
        finish();
        return;
    }
    if (gPass.flags & PASS_DONE) {
        if (gPass.flags & PASS_ONETIMERSHOT) SHOT_ReleaseWindup(receiver);
        PASS_End();
        finish();
        return;
    }
    if (!(gPass.flags & PASS_RECEIVED)) {
        // Toward the target, facing the puck; a quick pass runs on past it.
        const float sign = frame_sign(receiver);
        float tx = gPass.target[0], ty = gPass.target[1];
        if (gPass.flags & PASS_QUICK) {
            // Moves the goal 1200 toward his own end: attacking +y with a target at y 500, he
            // skates for -700.
            ty -= 1200.0f * sign;
            AI_SkateTo(receiver, int32_t(std::lround(tx)), int32_t(std::lround(ty)), 2, 0, 4, gPuck, -1);
            AI_SetSteerHold(receiver);
        } else {
            // Raises the state to 1 but does not pull a higher one back.
            if (RECEIVE_GetState(receiver) < 2) RECEIVE_SetState(receiver, 1);
            AI_SkateTo(receiver, int32_t(std::lround(tx)), int32_t(std::lround(ty)), 2, 0, 4, gPuck, -1);
        }
        if (gPass.flags & PASS_ONETIMER)
            ONETIMER_Plan(receiver);
        else if (!(gPass.flags & PASS_ONETIMERSHOT))
            RECEIVE_Plan(receiver);
        flags_of(receiver) |= ACT_NEARPUCK;
        AI_ResumeBehaviour(receiver);
        return;
    }
    // Received.
    if (!(gPass.flags & PASS_ONETIMER)) {
        if (gPass.flags & PASS_GIVEANDGO) {
            Actor* passer = actor_at(gPass.passer);
            // Cleared before the return pass starts, as that may release at once. The passer is
            // read earlier still, because PASS_StartTo overwrites the record.
            finish();
            if (!PASS_StartTo(receiver, passer, 0)) PASS_End();
            return;
        }
        PASS_End();
        finish();
        return;
    }
    // A windup already under way is fired as it is; otherwise the planned animation is tried. If
    // neither works, the pass ends and he keeps the puck.
    if ((gPass.flags & PASS_ONETIMERSHOT) && SHOT_HasRow()) {
        MOMENTUM_AddEvent(13, receiver->index / 20);
        SHOT_FireOneTimer(receiver, 0);
    } else if (ONETIMER_PlanAnim() >= 0 && ONETIMER_Fire(receiver)) {
        // Read before SHOT_Setup, which is always given the slap kind; the old kind decides
        // whether the animation jumps to its contact frame.
        const int kind = SHOT_GetKind();
        SHOT_Setup(receiver, SHOTKIND_SLAP, 0, gPass.spotValue);
        if (kind == SHOTKIND_WRIST) {
            CHOREO_SetFrame(receiver, ONETIMER_PlanContact());
            SHOT_FireOneTimer(receiver, 1);
        } else {
            SHOT_FireOneTimer(receiver, 0);
        }
    }
    PASS_End();
    finish();
}

void PASS_FrameCallback(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a) return;
    if (s->flags & ANS_ENDED) {
        CHOREO_AnimDone(s);
        return;
    }
    if (!(gPass.flags & PASS_ACTIVE) || gPass.passer != a->index || (gPass.flags & PASS_RELEASED) || gPass.row < 0)
        return;
    ++gPass.frameCounter;
    // Strictly past the release frame: with a release of 10, the puck leaves on the first callback
    // showing 11 or more, and only if he still has it.
    if (int(s->frame) > kShotMoves[gPass.row].release && ACTOR_HasPuck(a)) PASS_Release(a);
}

bool PASS_IsActive() {
    return (gPass.flags & PASS_ACTIVE) != 0;
}

Actor* PASS_GetReceiver() {
    if (!(gPass.flags & PASS_ACTIVE)) return nullptr;
    Actor* r = actor_at(gPass.receiver);
    // An actor without an AI record is reported as no receiver.
    return has_ai_record(r) ? r : nullptr;
}

Actor* PASS_GetPasser() {
    return gPass.flags & PASS_ACTIVE ? actor_at(gPass.passer) : nullptr;
}

int PASS_GetFlightTicks() {
    return gPass.ticksToArrival;
}

bool PASS_IsOneTimerPending() {
    // Needs both bits, since PASS_RequestOneTimer sets its flag without checking for an active
    // pass.
    return (gPass.flags & (PASS_ACTIVE | PASS_ONETIMER)) == (PASS_ACTIVE | PASS_ONETIMER);
}

bool PASS_IsOneTimerRequested() {
    return (gPass.flags & PASS_ONETIMER) != 0;
}

bool PASS_IsQuick() {
    return (gPass.flags & PASS_QUICK) != 0;
}

bool PASS_GetTargetForSide(int side, float out[2]) {
    if (!(gPass.flags & PASS_ACTIVE) || !gActors) return false;
    // The side's first actor, index 0 or 20, gives the direction for the whole side. When the
    // result is false, out is left unwritten.
    const float sign = gActors[(side & 1) * 20].attackDir ? 1.0f : -1.0f;
    out[0] = gPass.target[0] * sign;
    out[1] = gPass.target[1] * sign;
    return true;
}
