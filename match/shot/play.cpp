/*
 * Carries a shot from the decision to shoot until the puck slows down, with the whole state in the
 * shared record gShot, whose flags at zero mean no shot. A start function fills the record through
 * SHOT_Setup and hands it to SHOT_Begin, which picks a move row and either starts its animation or
 * lets the puck go at once. While the animation plays, frame_callback holds the windup and
 * triggers the release, and SHOT_Mover moves the skater. After the release SHOT_Tick waits for the
 * loose puck to slow. Passes go through SHOT_Begin and the same callback with a record of their
 * own, and gShotMeter runs beside the shot to supply a user's power.
 */
#include "match/shot/play.h"

#include "broadcast/services.h"
#include "match/user/user.h"

#include "ai/dist/dist.h"
#include "ai/shotchance/shotchance.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "match/check/dekemove.h"
#include "match/choreo/choreo.h"
#include "match/control/control.h"
#include "match/gevent/gevent.h"
#include "match/pass/deflect.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/goalmouth.h"
#include "match/state/state.h"
#include "shell/settings/settings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

PlayRecord gShot;
ShotMeter gShotMeter;

__attribute__((weak)) void PASS_Mover(Actor* passer) {
    CHOREO_DefaultMover(passer);
}

bool DEFLECT_ShotSpot(const Actor* shooter, float out[2]) {
    if (!shooter || !DEFLECT_IsSet() || gDeflection.shooter != shooter->index) return false;
    // The deflector is another player of the shooter's side.
    const int d = gDeflection.deflector;
    // Indices 0 to 19 are one side and 20 to 39 the other, so dividing by 20 compares sides:
    // shooter 3 may use deflector 17 but not 23.
    if (d < 0 || d >= 40 || d == shooter->index || d / 20 != shooter->index / 20) return false;
    out[0] = gDeflection.spot[0], out[1] = gDeflection.spot[1];
    return true;
}

namespace {

constexpr uint32_t ACT_JUSTSHOT = 0x400000u; // no puck contact until the next start
constexpr int kReleaseLockout = 15;

// Both SHOT_Begin and SHOT_BeginOneTimer empty this list, so blockers must be added after the shot
// has started to count for it.
Actor* g_blockers[3];
int g_blockerCount;
// The blocker a CPU shooter turns from at the top of his windup, and the
// protection's type: the shot's mover starts it, since the callback that
// decides runs while the shot's own animation is being advanced.
Actor* g_protectFrom;
// Means something only while g_protectFrom is set: 1 or 2, drawn in protects_against_blocker.
int g_protectType;
// Points at the caller's record and does not own it: the record has to outlive the pass animation,
// because each frame's callback reads through it.
PlayRecord* g_pass; // the pass whose animation plays
bool g_lastOneTimer;

// Multiplying a rink Y by this puts the attacked net on the positive side, and multiplying again
// turns the result back to rink coordinates.
float dir_of(const Actor* a) {
    return a->attackDir ? 1.0f : -1.0f;
}

// The last two of each side's twenty indices: 18, 19, 38 and 39.
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}

bool is_cpu(const Actor* a) {
    return a->user < 0;
}

int rating(const Actor* a, int n) {
    return a->player ? a->player->ratings.effective[n] : 50;
}

uint32_t flags_of(const Actor* a) {
    return a->actionState ? a->actionState->flags : 0;
}

// The refusals every start shares.
bool may_start(const Actor* a) {
    if (!a || !a->player || a->index >= 40 || !a->trajectory) return false;
    if (AI_IsSetPlayLocked() || !ACTOR_HasPuck(a)) return false;
    return !(flags_of(a) & ACT_UNINTERRUPTIBLE);
}

int32_t ai_y(const Actor* a) {
    return a->index < 41 ? gPlayerAI[a->index].attackY : 0;
}

// The event goes out only while somebody owns the meter, so a second call raises nothing. The
// powers are left as they were, and a release that comes later can still read them.
void meter_idle() {
    if (gShotMeter.player >= 0) GEVENT_Raise(160, nullptr, nullptr, 0, 0);
    gShotMeter.player = -1;
    gShotMeter.state = 0;
}

// The record is wiped before SHOT_Setup because the set-up leaves flags, row and frame untouched.
// On failure only the flags are cleared, which is enough for SHOT_IsActive to say no.
int start_kind(Actor* a, int kind, int targetKind, int spot) {
    gShot = PlayRecord{};
    SHOT_Setup(a, kind, targetKind, spot);
    if (SHOT_Begin(a, &gShot, true)) return 1;
    gShot.flags = 0;
    return 0;
}

bool dumps_refused(const Actor* a) {
    return is_cpu(a) && SHOT_InAttemptMode();
}

} // namespace

bool SHOT_InAttemptMode() {
    return gMatch.clockHeld != 0;
}

Actor* PLAYER_GetAttackedNet(const Actor* p) {
    return p && p->attackDir ? gNet45 : gNet44;
}

Actor* PLAYER_GetDefendedNet(const Actor* p) {
    return p && p->attackDir ? gNet44 : gNet45;
}

// The order is x, height, rink Y, the same as in PlayRecord::target.
void SHOT_GetGoalSpot(const Actor* a, float out[3], int code) {
    const ShotSpot s = SHOT_GoalSpotOf(code);
    out[0] = float(s.x);
    out[1] = float(s.height);
    out[2] = float(RINK_GOAL_LINE) * dir_of(a);
}

int SHOT_ChooseKind(Actor* a) {
    const bool wristOnly = is_goalie(a) || (flags_of(a) & ACT_PUCKMOVE);
    // The AI record's shot-style flags are not kept: the distance rule decides.
    const int chance = SHOT_SlapChance(false, false, ACTOR_ShotStrength(a), ACTOR_HasHardShot(a), ai_y(a));
    // A goaltender, or a skater in the middle of a puck move, gets the wrist shot whatever the
    // slap chance is, and the draw below is skipped.
    if (wristOnly) return SHOTKIND_WRIST;
    return SHOT_ChooseKindFrom(false, chance, RAND_Next(1000));
}

void SHOT_Setup(Actor* a, int kind, int targetKind, int spot) {
    // The row, flags and frames stay: a one-timer sets up the shot it began.
    gShot.recordKind = PLAYREC_SHOT;
    gShot.actor = a;
    gShot.shotKind = int8_t(kind);
    // A targetKind of 0 asks for the choice to be made here. It has to be stored before
    // SHOT_SetTarget runs, which reads the actor and the target kind from the record.
    gShot.targetKind = int8_t(targetKind ? targetKind : SHOT_ChooseTargetKind(SHOT_InAttemptMode(), ai_y(a)));
    gShot.spot = spot;
    SHOT_SetTarget(&gShot, spot);
}

// Fills target as x, height, rink Y. A pending deflection by a teammate wins over any kind and
// spot; otherwise a negative spot means the code is picked here, and a spot of 0 or more is used
// as given.
void SHOT_SetTarget(PlayRecord* r, int spot) {
    Actor* a = r->actor;
    if (!a || !a->trajectory) return;
    const float dir = dir_of(a);
    float deflect[2];
    if (DEFLECT_ShotSpot(a, deflect)) {
        r->target[0] = deflect[0], r->target[1] = 72.0f, r->target[2] = deflect[1];
        return;
    }
    // Only a goal shot without a requested spot is marked for fine aim; the mark is handed to
    // SHOT_Resolve at the release.
    if (r->targetKind == SHOTTARGET_GOAL) r->fineAim = spot < 0;
    int code = spot;
    if (spot < 0 && r->targetKind == SHOTTARGET_DUMP) code = SHOT_DumpSpotCode(int32_t(a->trajectory->X()));
    if (spot < 0 && r->targetKind == SHOTTARGET_GOAL) {
        // The side the goalie leaves open, seen from the puck.
        const Actor* keeper = SHOT_DefendingGoalie(a);
        const PUCKTRJ* p = gPuck ? gPuck->puckTrajectory : nullptr;
        // The puck's z is the rink's Y. Times dir, both ends look alike: for a shooter attacking
        // the negative end, a puck at -600 becomes 600, and the goaltender's Y is turned the same
        // way. Without a puck the shooter's own position stands in.
        const float px = p ? p->m_position.x : a->trajectory->X(), py = (p ? p->m_position.z : a->trajectory->Y()) * dir;
        const int side = keeper && keeper->trajectory
                             ? SHOT_GoalieSide(px, py, keeper->trajectory->X(), keeper->trajectory->Y() * dir, true)
                             : 0;
        code = SHOT_SpotCode(side, RAND_Next(1000));
    }
    if (r->targetKind == SHOTTARGET_CLEAR) {
        int32_t out[2];
        // The clear point comes back with Y counted toward the attacked end, so dir returns it to
        // the rink: 500 becomes -500 for a side attacking the negative end.
        SHOT_ClearTarget(int32_t(a->trajectory->X()), ai_y(a), code, gRink.boardX, out);
        r->target[0] = float(out[0]), r->target[1] = 144.0f, r->target[2] = float(out[1]) * dir;
        return;
    }
    const ShotSpot s = r->targetKind == SHOTTARGET_DUMP ? SHOT_DumpSpotOf(code) : SHOT_GoalSpotOf(code);
    r->target[0] = float(s.x), r->target[1] = float(s.height);
    r->target[2] = float(RINK_GOAL_LINE) * dir;
}

// Unlike the user and dump starts, this one also refuses while a shot is active, so a repeated
// decision cannot wipe the record of the shot under way.
int SHOT_Start(Actor* a) {
    if (!may_start(a) || SHOT_IsActive()) return 0;
    return start_kind(a, SHOT_ChooseKind(a), SHOTTARGET_GOAL, -1);
}

int SHOT_StartUserWrist(Actor* a, int spot) {
    if (!may_start(a)) return 0;
    if (!start_kind(a, SHOTKIND_WRIST, 0, spot)) return 0;
    // Outside state 4 METER_Update no longer raises wristPower, so the power stays where it stood
    // when the shot began, for SHOT_ReleasePuck to read.
    gShotMeter.state = 3;
    return 1;
}

int SHOT_StartUserSlap(Actor* a, int spot) {
    if (!may_start(a)) return 0;
    if (!start_kind(a, SHOTKIND_SLAP, 0, spot)) return 0;
    // State 1 lets slapPower grow. The clock restarts here, so the power counts from the start of
    // the windup and not from METER_Begin.
    gShotMeter.state = 1;
    gShotMeter.startTick = gMatch.tick;
    return 1;
}

int SHOT_StartDump(Actor* a, int value) {
    if (!may_start(a) || dumps_refused(a)) return 0;
    (void)value;
    return start_kind(a, SHOTKIND_WRIST, SHOTTARGET_CLEAR, -1);
}

int SHOT_StartCornerDump(Actor* a, int value) {
    if (!may_start(a) || dumps_refused(a)) return 0;
    (void)value;
    return start_kind(a, SHOTKIND_WRIST, SHOTTARGET_DUMP, -1);
}

int SHOT_StartDekeShot(Actor* a) {
    if (!may_start(a)) return 0;
    gShot = PlayRecord{};
    SHOT_Setup(a, SHOTKIND_WRIST, SHOTTARGET_GOAL, -1);
    // Without animation SHOT_Begin takes the deke row and releases the puck inside this call, so
    // on success the shot has already left.
    if (SHOT_Begin(a, &gShot, false)) return 1;
    gShot.flags = 0;
    return 0;
}

// Starts a shot or a pass from a filled record; 1 means the animation runs or the puck has already
// gone. The record's target must be set beforehand, since the direction to it helps choose the
// move.
int SHOT_Begin(Actor* a, PlayRecord* r, bool animate) {
    if (!a || !r || !a->trajectory || !a->actionState) return 0;
    ActionState& st = *a->actionState;
    SHOT_ResetChance();
    g_blockerCount = 0;
    g_protectFrom = nullptr;
    if (st.flags & ACT_PUCKMOVE) {
        // A slap shot cannot come out of a puck move. Any other kind may, and the move's hold is
        // lifted so that the new animation can take over.
        if (r->shotKind == SHOTKIND_SLAP) return 0;
        st.flags &= ~ACT_UNINTERRUPTIBLE;
    } else if (st.flags & ACT_UNINTERRUPTIBLE) {
        return 0;
    }
    int row = SHOT_DEKE_ROW;
    if (animate) {
        const Actor* net = PLAYER_GetAttackedNet(a);
        // With no net the distance becomes about a million, which counts as far away and fails the
        // 720 test below.
        const int d = net ? AI_Distance(a, net) : 1 << 20;
        int choice = SHOT_ChoiceRow(r->shotKind, a->player ? a->player->stickHand : 1, d, r->value != 0);
        // A good passer near the net sometimes makes the other pass.
        if (choice == 6 && rating(a, 2) > 75 && d <= 720 && RAND_Next(100) < 20) choice = 7;
        const int targetClass = AI_DirectionClassF(a->trajectory->X(), a->trajectory->Y(), r->target[0], r->target[2]);
        row = SHOT_ChooseMove(choice, targetClass, AI_AngleToOctant(a->trajectory->m_facing.Get()));
    }
    const ShotMoveRow& m = kShotMoves[row];
    r->def = &m;
    r->startSpeed = a->trajectory->m_speed;
    r->flags |= SHOTF_ACTIVE;
    // The row has the last word on the kind, so the slap tests from here on follow the move really
    // played and not the kind asked for.
    r->shotKind = int8_t(m.kind);
    r->frame = 0;
    r->releaseFrame = m.release;
    r->actor = a;
    const bool pass = r->recordKind == PLAYREC_PASS;
    // Set before the animation starts, since SHOT_PassFrameCallback finds its record only through
    // this pointer.
    if (pass) g_pass = r;
    if (!pass && r->shotKind == SHOTKIND_SLAP) {
        r->flags |= SHOTF_SLAP;
        if (ACTOR_HasHardShot(a)) {
            r->flags |= SHOTF_READOUT;
            if (!is_cpu(a)) GEVENT_Raise(159, a->player, nullptr, 0, 0);
        }
        GEVENT_Raise(48, a->player, nullptr, 0, 0);
    }
    // A penalty shot or a shootout attempt: the shot leaves at once.
    const bool instant = !pass && SHOT_InAttemptMode();
    if (!animate || m.anim == 0 || instant) {
        // No animation: the shot leaves at once.
        if (pass)
            PASS_Release(a);
        else
            SHOT_Release(a);
        return 1;
    }
    float rate = m.rate;
    // The hard shooter's slap plays a little slower: a row rate of 1.0 becomes 0.9.
    if (r->shotKind == SHOTKIND_SLAP && ACTOR_HasHardShot(a)) rate -= 0.1f;
    // The mover goes by the row's place in the table, not by the record kind: rows 0 to 17 move
    // with SHOT_Mover, later ones with PASS_Mover.
    ActorMover mover = row <= 17 ? SHOT_Mover : PASS_Mover;
    if (!CHOREO_StartAnim(a, int32_t(m.anim), ANS_CALLEACHFRAME, rate, 0, false, false,
                          pass ? SHOT_PassFrameCallback : SHOT_FrameCallback, mover)) {
        r->flags = 0;
        return 0;
    }
    // The move holds the player until its animation ends: no other start
    // (a second decision, the skating) breaks into it.
    st.flags |= ACT_UNINTERRUPTIBLE;
    // METER_Update takes phase 1 as the sign that the shooter is still shooting and keeps his
    // meter alive.
    st.phase = 1;
    int jump = -1;
    // A jump lands one frame short: with contact at 12 the animation starts at 11, so the contact
    // frame is still ahead and the callback, which tests it for equality, can see it. Contact wins
    // when both flags are set.
    if (m.flags & SHOTMOVE_JUMP_CONTACT) jump = m.contact - 1;
    else if (m.flags & SHOTMOVE_JUMP_RELEASE) jump = m.release - 1;
    if (jump >= 0) {
        CHOREO_SetFrame(a, jump);
        r->frame = jump;
    }
    // Windup goes 1 (will hold at contact), 2 (held), 0 (let go or no hold). A CPU shooter holds
    // only on a one-timer; otherwise he swings straight through.
    if ((m.flags & SHOTMOVE_SLAP_HOLD) && (!is_cpu(a) || (r->flags & SHOTF_ONETIMER))) r->windup = 1;
    return 1;
}

namespace {

// The blockers the CPU shooter looks at, at the top of his windup: one
// within 720 and 45 degrees of his line to the net may make him protect
// the puck instead, by his rating 7.
bool protects_against_blocker(Actor* a) {
    const Actor* net = PLAYER_GetAttackedNet(a);
    if (!is_cpu(a) || !net || !net->trajectory) return false;
    const AI_TRAJ& t = *a->trajectory;
    // The x difference comes first in atan2, so angles are measured from the Y axis, as the sine
    // and cosine of the travel direction in SHOT_ReleasePuck also assume.
    const float toNet = std::atan2(net->trajectory->X() - t.X(), net->trajectory->Y() - t.Y());
    for (int i = 0; i < g_blockerCount; ++i) {
        Actor* b = g_blockers[i];
        if (!b || b == a || !b->trajectory) continue;
        const float dx = b->trajectory->X() - t.X(), dy = b->trajectory->Y() - t.Y();
        if (dx * dx + dy * dy > 720.0f * 720.0f) continue;
        // The remainder folds the difference into half a turn either way: directions of 170 and
        // -170 degrees are 20 apart, not 340.
        const float off = std::fabs(std::remainder(std::atan2(dx, dy) - toNet, 2.0f * 3.14159265f));
        if (off > 45.0f * 3.14159265f / 180.0f) continue;
        // The rating is drawn against 120, twice. At 90 a blocker is noticed three times in four,
        // and then type 2 follows three times in four, so about 56 percent end in type 2 and 19 in
        // type 1. A failed draw moves on to the next blocker.
        if (RAND_Next(120) >= rating(a, 7)) continue;
        g_protectType = RAND_Next(120) < rating(a, 7) ? 2 : 1;
        g_protectFrom = b;
        return true;
    }
    return false;
}

void frame_callback(AnimState* s, PlayRecord* r) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !r) return;
    if (s->flags & ANS_ENDED) {
        // Over without a release (the puck was lost on the way): the play ends.
        if (r->actor == a && (r->flags & SHOTF_ACTIVE) && !(r->flags & SHOTF_RELEASED)) r->flags = 0;
        CHOREO_AnimDone(s);
        return;
    }
    // gShot may have been refilled for another player while this animation was still running; then
    // the callback must leave the record alone.
    if (r->actor != a || !(r->flags & SHOTF_ACTIVE) || !r->def) return;
    // An abort counts only before the release. Once the puck is gone the mark is ignored here and
    // the animation plays out.
    if ((r->flags & SHOTF_ABORT) && !(r->flags & SHOTF_RELEASED)) {
        r->flags = 0;
        CHOREO_ForceDone(s);
        return;
    }
    // Counts callbacks, not animation frames, so it can differ from s->frame; the windup's time
    // limit is measured with it.
    ++r->frame;
    const ShotMoveRow& m = *r->def;
    // The test for windup 2 keeps the contact step from repeating while the animation is held on
    // this frame.
    if (s->frame == m.contact && r->windup != 2) {
        // Nothing is started here: g_protectFrom is now set, and SHOT_Mover acts on it. Returning
        // skips the hold and the release for this frame.
        if (r == &gShot && protects_against_blocker(a)) {
            r->blocker = 0;
            return;
        }
        if (r->windup == 1) {
            r->windup = 2;
            s->flags |= ANS_FINISHED; // hold at the top
        }
    }
    if (r->windup == 2 && SHOT_WindupExpired(r->frame, (r->flags & SHOTF_ONETIMER) != 0)) SHOT_ReleaseWindup(a);
    // Past the release frame, not on it: with release 20 the puck goes at 21, or at the first
    // later frame if 21 is skipped. The released flag prevents a second release, and a shooter who
    // has lost the puck releases nothing.
    if (s->frame > m.release && !(r->flags & SHOTF_RELEASED) && ACTOR_HasPuck(a)) {
        r->blocker = 0;
        if (r->recordKind == PLAYREC_PASS)
            PASS_Release(a);
        else
            SHOT_Release(a);
    }
}

} // namespace

void SHOT_FrameCallback(AnimState* s) {
    frame_callback(s, &gShot);
}

void SHOT_PassFrameCallback(AnimState* s) {
    frame_callback(s, g_pass);
}

void SHOT_Mover(Actor* a) {
    if (!a || !a->moveTrajectory) return;
    if (g_protectFrom && gShot.actor == a && a->actionState) {
        Actor* from = g_protectFrom;
        // Cleared before the attempt, so one request is tried once even when the protection is
        // refused.
        g_protectFrom = nullptr;
        // The shot gives way to the protection; refused, the shot goes on.
        a->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
        if (MOVE_ProtectPuck(a, from, g_protectType, 2)) {
            SHOT_End();
            return;
        }
        a->actionState->flags |= ACT_UNINTERRUPTIBLE;
    }
    SKELTRJ& t = *a->moveTrajectory;
    if (!ACTOR_HasPuck(a) || gShot.actor != a || !gShot.def) {
        CHOREO_DefaultMover(a);
        return;
    }
    if (gShot.def->index == 8) {
        // The turning slap: while the target lies where he faces he drifts
        // backward, slowing.
        const int targetClass = AI_DirectionClassF(t.X(), t.Y(), gShot.target[0], gShot.target[2]);
        if (targetClass == AI_AngleToOctant(t.m_facing.Get())) {
            // Five percent is lost per call: 100 becomes 95, then 90.25. Adding half a turn to the
            // facing makes him travel backward.
            t.m_speed *= 0.95f;
            t.m_travelDir = CAngle(t.m_facing.Get() + 3.14159265f);
            CHOREO_StepClamped(a);
            return;
        }
        CHOREO_DefaultMover(a);
        return;
    }
    t.SampleRootMotion();
    if (!(flags_of(a) & ACT_NOROOTTURN)) t.ApplyRootTurn();
    t.ApplyRootTravel();
    // Speed may recover by a quarter per call but not beyond the speed he had at the start: 36
    // gives 45, cut to 40 for a start at 40. The floor comes after the cap, so a standing shooter
    // still glides at 10, except on a one-timer.
    float v = t.m_speed * 1.25f;
    if (v > gShot.startSpeed) v = gShot.startSpeed;
    if (!(gShot.flags & SHOTF_ONETIMER) && v < 10.0f) v = 10.0f;
    t.m_speed = v;
    CHOREO_StepClamped(a);
}

// Works out the speed, takes the puck from the shooter, settles the final target and launches, in
// that order: SHOT_Resolve needs the speed, and the launch needs the target it leaves behind.
void SHOT_ReleasePuck(Actor* shooter, Actor* puck) {
    PlayRecord& r = gShot;
    const float dir = dir_of(shooter);
    float pulled;
    if (SHOT_PullsInFront(r.target[0], float(ai_y(shooter)), &pulled)) r.target[2] = pulled * dir;

    const bool wrist = r.shotKind == SHOTKIND_WRIST;
    const int power = ACTOR_HasHardShot(shooter) ? 100 : rating(shooter, 4);
    float factor;
    // The one-timer comes first, so even a user's one-timer takes its factor from the draw and not
    // from the meter.
    if (r.flags & SHOTF_ONETIMER)
        factor = SHOT_OneTimerSpeedFactor(RAND_Next(25));
    else if (is_cpu(shooter))
        factor = SHOT_CpuFactor(RAND_Next(25));
    else
        factor = SHOT_UserFactor(wrist ? gShotMeter.wristPower : gShotMeter.slapPower);
    // The skating direction's share toward the attacked net.
    float dot = 0.0f;
    const Actor* net = PLAYER_GetAttackedNet(shooter);
    const AI_TRAJ& t = *shooter->trajectory;
    if (net && net->trajectory && t.m_speed > 0.0f) {
        const float nx = net->trajectory->X() - t.X(), ny = net->trajectory->Y() - t.Y();
        const float nl = std::sqrt(nx * nx + ny * ny);
        const float h = t.m_travelDir.Get();
        // The cosine between his travel and the line to the net: 1 skating straight at it, 0
        // across, -1 away. A standing shooter keeps 0.
        if (nl > 0.0f) dot = (std::sin(h) * nx + std::cos(h) * ny) / nl;
    }
    const float mph = SHOT_ReleaseMph(dot, factor, r.def ? r.def->baseSpeed : 150.0f, power, RAND_Next(10), wrist,
                                      ACTOR_HasAccurateShot(shooter));
    r.speed = SHOT_MphToUnits(mph);
    // Dumps and clears replace the computed shot speed with their own; a clear's depends on how
    // far its target lies from the shooter.
    if (r.targetKind == SHOTTARGET_DUMP) {
        const bool g = is_goalie(shooter);
        r.speed = SHOT_DumpSpeed(g, !wrist, g ? 0 : RAND_Next(15));
    } else if (r.targetKind == SHOTTARGET_CLEAR) {
        r.speed = SHOT_ClearSpeed(r.target[0] - t.X(), r.target[2] - t.Y());
    }
    // SHOT_Release looks at this flag right after this function, so dropping it here keeps slower
    // shots off the overlay.
    if (!SHOT_KeepsReadout(float(SHOT_ReadoutMph(r.speed)))) r.flags &= uint16_t(~SHOTF_READOUT);

    SHOT_ComputeChanceForShot({!wrist, float(r.speed), (r.flags & SHOTF_ONETIMER) != 0});
    ACTOR_ReleasePuck(shooter, nullptr, 3);
    // Written after ACTOR_ReleasePuck so that nothing done there can replace the value.
    ACTOR_TouchLockout(shooter) = kReleaseLockout;
    Actor* keeper = SHOT_DefendingGoalie(shooter);
    // The goaltender's aim is cleared before SHOT_Resolve, so what he is told belongs to this shot
    // and not to the last one.
    if (keeper) SHOT_ResetGoalieAim(keeper);

    float deflect[2];
    if (r.targetKind == SHOTTARGET_DUMP || r.targetKind == SHOTTARGET_CLEAR) {
        // A practice override pending for the side with the puck sends
        // dumps and clears wide, to 960 either side of the middle.
        if (shooter->index < 40 && PRACTICE_ConsumeShotOverride(shooter->index / 20, false))
            r.target[0] = r.target[0] < 0.0f ? -960.0f : 960.0f;
    } else if (r.targetKind == SHOTTARGET_GOAL && DEFLECT_ShotSpot(shooter, deflect)) {
        // Takes the deflection spot as it stands now, which may have changed since the set-up. The
        // 0 has no effect, because the deflection branch returns before the spot is used.
        // SHOT_Resolve is skipped on this path.
        SHOT_SetTarget(&r, 0);
    } else if (r.targetKind == SHOTTARGET_GOAL) {
        // The target is rewritten in place, so from here on it is where the puck is really sent.
        SHOT_Resolve(keeper, r.target, float(r.speed), r.fineAim != 0);
    }
    PUCK_ReleaseTowardPoint(puck, r.target[0], r.target[1], r.target[2], float(r.speed));
    bool tumbles = false;
    const float lift = SHOT_LiftSpeed(r.targetKind, wrist, is_goalie(shooter), ai_y(shooter), r.target[0], &tumbles);
    if (lift > 0.0f && puck->puckTrajectory) {
        // Has to follow the launch: it replaces the vertical speed the launch gave. A lift of 0
        // leaves that speed alone.
        puck->puckTrajectory->m_velocity.y = lift;
        if (tumbles) puck->puckTrajectory->StartTumble();
    }
    // SHOT_Tick counts this down while the puck is loose, so it reads -30 after 30 loose ticks.
    r.ticks = 0;
}

void SHOT_Release(Actor* a) {
    if (!a || a->index >= 41 || !gPuck || !a->player) return;
    PlayRecord& r = gShot;
    SHOT_ReleasePuck(a, gPuck);
    r.flags |= SHOTF_RELEASED;
    // Kept outside gShot so that SHOT_WasOneTimer still answers after the shot has ended and its
    // flags are gone.
    g_lastOneTimer = (r.flags & SHOTF_ONETIMER) != 0;
    if (r.flags & SHOTF_READOUT) {
        // A hard shot's speed on the overlay (its text in the units chosen).
        SHOT_SetSpeedReadout(a, r.speed);
        if (a->index < 40) OVMAN_PostEvent(a->index < 20 ? 25 : 26, a->index, gShotMeter.readoutMph);
    }
    // The target has been settled by now, so the event's on-target value describes where the puck
    // is going and not where it was first aimed.
    if (r.targetKind == SHOTTARGET_GOAL)
        GEVENT_Raise(70, a->player, nullptr, SHOT_IsOnTarget(r.target[0], r.target[1]) ? 1 : 0,
                     r.def ? r.def->classValue : 1);
    else
        GEVENT_Raise(200, a->player, nullptr, r.targetKind, 0);
    gPossession.shotInFlight = 1;
    PUCK_SetVisible(true);
    if (a->actionState) a->actionState->flags |= ACT_JUSTSHOT;
    USER_OnGoalieRelease(a);
}

// Lets a held windup swing through: without the finished mark the animation can run on to its
// release frame. It does nothing unless the hold has been reached, so a call before contact
// changes nothing.
void SHOT_ReleaseWindup(Actor* a) {
    if (!a || gShot.actor != a || gShot.windup != 2) return;
    if (AnimState* s = CHOREO_Current(a)) s->flags &= uint16_t(~ANS_FINISHED);
    if (gShotMeter.player >= 0) {
        // State 2 stops slapPower from growing, which fixes the power the release will use.
        gShotMeter.state = 2;
        GEVENT_Raise(160, nullptr, nullptr, 0, 0);
    }
    gShot.windup = 0;
}

// Only marks the shot: the callback ends both shot and animation at the next frame, with SHOT_Tick
// as the fallback. SHOT_Clear drops the shot at once and does not touch the animation.
void SHOT_Abort(Actor* a) {
    METER_Reset();
    if (a && gShot.actor == a) gShot.flags |= SHOTF_ABORT;
}

void SHOT_Clear(Actor* a) {
    METER_Reset();
    if (a && gShot.actor == a) gShot.flags = 0;
}

void SHOT_End() {
    gShot.flags = 0;
    gShot.blocker = 0;
    gShotMeter.state = 0;
    gPossession.shotInFlight = 0;
}

void SHOT_Tick() {
    // An abort ends the shot at its animation's next frame; a hit reaction
    // that took the shooter's animation over leaves it no next frame, and
    // the shot would stay active (refusing every later shot) for good.
    if ((gShot.flags & SHOTF_ACTIVE) && (gShot.flags & SHOTF_ABORT) && !(gShot.flags & SHOTF_RELEASED) &&
        gShot.actor) {
        const AnimState* s = CHOREO_Current(gShot.actor);
        if (!s || s->callback != SHOT_FrameCallback) gShot.flags = 0;
    }
    if (!(gShot.flags & SHOTF_ACTIVE) || !(gShot.flags & SHOTF_RELEASED) || !gPuck) return;
    // While somebody holds the puck the count stands still, and a slow puck does not end the shot
    // here.
    if (gPuck->holder >= 0) return;
    --gShot.ticks;
    if (gPuck->puckTrajectory && gPuck->puckTrajectory->m_speed < 40.0f) SHOT_End();
}

void SHOT_Update() {
    METER_Update();
}

void SHOT_Reset() {
    gShot = PlayRecord{};
    gShot.spot = -1;
    g_pass = nullptr;
    g_blockerCount = 0;
    g_protectFrom = nullptr;
    g_lastOneTimer = false;
    METER_Reset();
    SHOT_ResetChance();
    SHOT_ResetGoalMouth();
}

void SHOT_AddBlocker(Actor* b) {
    // A fourth blocker is dropped without notice.
    if (g_blockerCount < 3) g_blockers[g_blockerCount++] = b;
}

int SHOT_BlockerCount() {
    return g_blockerCount;
}

// Starts a one-timer's swing with a row the caller chose. It does not ask whether he has the puck,
// and it leaves the one-timer flag unset: the two fire functions add that later.
int SHOT_BeginOneTimer(Actor* a, const ShotMoveRow* row, int kind, float startSpeed) {
    if (!a || !row || !row->anim || !a->actionState) return 0;
    gShot = PlayRecord{};
    gShot.recordKind = PLAYREC_SHOT;
    gShot.actor = a;
    gShot.def = row;
    gShot.shotKind = int8_t(kind);
    gShot.targetKind = SHOTTARGET_GOAL;
    gShot.spot = -1;
    gShot.startSpeed = startSpeed;
    gShot.releaseFrame = row->release;
    gShot.flags = SHOTF_ACTIVE | (kind == SHOTKIND_SLAP ? SHOTF_SLAP : 0);
    SHOT_SetTarget(&gShot, -1);
    g_blockerCount = 0;
    a->actionState->flags &= ~ACT_UNINTERRUPTIBLE;
    if (!CHOREO_StartAnim(a, int32_t(row->anim), ANS_CALLEACHFRAME, row->rate > 0.0f ? row->rate : 1.0f, 0, false,
                          false, SHOT_FrameCallback, SHOT_Mover)) {
        gShot.flags = 0;
        return 0;
    }
    a->actionState->flags |= ACT_UNINTERRUPTIBLE;
    // Here the hold applies to CPU players too, unlike in SHOT_Begin.
    if ((row->flags & SHOTMOVE_SLAP_HOLD)) gShot.windup = 1;
    return 1;
}

namespace {

// A one-timer's animation goes to its release frame: the puck leaves at the
// next frame.
void jump_to_release(Actor* a) {
    if (!gShot.def || gShot.actor != a) return;
    if (AnimState* s = CHOREO_Current(a)) s->flags &= uint16_t(~ANS_FINISHED);
    // The callback releases only past the release frame, which is why the puck leaves on the frame
    // after this one. The finished mark must be gone first, or a held animation would stay put.
    CHOREO_SetFrame(a, gShot.def->release);
    gShot.windup = 0;
}

} // namespace

void SHOT_FireOneTimer(Actor* a, int noSetup) {
    if (!SHOT_IsActive() || !a) return;
    gShot.flags |= SHOTF_ONETIMER;
    // SHOT_Setup keeps the row, flags and frames of the running swing and renews kind and target.
    // With noSetup, or for another player than the shooter, only the flag and the event happen.
    if (!noSetup && gShot.actor == a) {
        SHOT_Setup(a, SHOTKIND_SLAP, 0, gShot.spot);
        jump_to_release(a);
    }
    GEVENT_Raise(71, a->player, nullptr, 0, 0);
}

// Keeps the target and kind chosen when the swing began, and raises no event.
void SHOT_FireOneTimerOnContact(Actor* a) {
    if (!SHOT_IsActive() || gShot.actor != a) return;
    gShot.flags |= SHOTF_ONETIMER;
    jump_to_release(a);
}

bool SHOT_HasRow() {
    return SHOT_IsActive() && gShot.def != nullptr;
}
int SHOT_GetKind() {
    return SHOT_IsActive() ? gShot.shotKind : 0;
}
int SHOT_GetActiveKind() {
    return SHOT_GetKind();
}

bool SHOT_IsActive() {
    return (gShot.flags & SHOTF_ACTIVE) != 0;
}
bool SHOT_IsPuckReleased() {
    return (gShot.flags & SHOTF_RELEASED) != 0;
}
Actor* SHOT_GetShooter() {
    return SHOT_IsActive() ? gShot.actor : nullptr;
}
bool SHOT_IsOneTimer() {
    return SHOT_IsActive() && (gShot.flags & SHOTF_ONETIMER);
}
bool SHOT_IsDump() {
    return SHOT_IsActive() && (gShot.targetKind == SHOTTARGET_DUMP || gShot.targetKind == SHOTTARGET_CLEAR);
}
bool SHOT_HasReadout() {
    return (gShot.flags & SHOTF_READOUT) != 0;
}
bool SHOT_WasOneTimer() {
    return g_lastOneTimer;
}

void METER_Begin(Actor* a, int value) {
    if (!a) return;
    gShotMeter.player = a->index;
    gShotMeter.value = value;
    gShotMeter.startTick = gMatch.tick;
    gShotMeter.slapPower = gShotMeter.wristPower = 0;
    // Fixed for the whole windup; METER_SlapPower measures the elapsed ticks against it.
    gShotMeter.windupTicks = METER_WindupTicks(ACTOR_HasHardShot(a));
    gShotMeter.readoutMph = -1;
    gShotMeter.state = 4;
}

void METER_Reset() {
    gShotMeter = ShotMeter{};
    // -1 marks the meter as free, since 0 is a real player index.
    gShotMeter.player = -1;
    gShotMeter.readoutMph = -1;
}

void METER_Update() {
    ShotMeter& m = gShotMeter;
    if (m.player < 0) return;
    const int elapsed = int(gMatch.tick - m.startTick);
    if (m.state == 4) m.wristPower = METER_WristPower(elapsed);
    if (m.state == 1) m.slapPower = METER_SlapPower(elapsed, m.windupTicks);
    // Set to 45 by the readout, so the meter goes idle on the 45th update in this state.
    if (m.state == 3 && --m.countdown <= 0) {
        meter_idle();
        return;
    }
    const Actor* a = gActors ? &gActors[m.player] : nullptr;
    const bool shooting = SHOT_IsActive() && gShot.actor == a && a && a->actionState && a->actionState->phase == 1;
    const bool carrying = a && a->player && MATCH_GetCarrier() == a->player;
    // State 3 is spared because the readout has to stay up after the puck has left and the shooter
    // no longer carries it.
    if (!shooting && m.state != 3 && !carrying) meter_idle();
}

void SHOT_SetSpeedReadout(Actor* a, int speed) {
    const int mph = SHOT_ReadoutMph(speed);
    gShotMeter.readoutMph = mph;
    SHOT_FormatReadout(mph, SHOT_MetricUnits(SHOT_GetUnits(), gGameSettings.language), gShotMeter.text,
                       int(sizeof gShotMeter.text));
    gShotMeter.state = 3;
    gShotMeter.countdown = 45;
    // METER_Update returns early when the meter has no owner, so without one the countdown would
    // not run and the readout would not expire. An existing owner is kept.
    if (a && gShotMeter.player < 0) gShotMeter.player = a->index;
}
