// The body check as a move: the start, the homing, the contact window on the
// hulls, the hit's outcome, the target's reaction, fall and get-up.
#include "ai/check/aicheck.h"
#include "ai/dist/dist.h"
#include "ai/team/team.h"
#include "ai/steer/steer.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "match/check/check.h"
#include "match/check/checkmove.h"
#include "match/check/dekemove.h"
#include "match/check/stickmove.h"
#include "match/choreo/choreo.h"
#include "match/collide/collide.h"
#include "match/gevent/gevent.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/hull/actorhull.h"
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/hull/hull.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/options/options.h"

#include <algorithm>
#include <cmath>

namespace {

// Carries a body check from the start to the target back on his skates. MOVE_StartCheck picks a
// table row and starts an animation with two hooks: MOVE_CheckHoming steers and moves the checker,
// and MOVE_CheckContact tests the hulls and, on a touch, runs MOVE_ResolveHit and then
// MOVE_HitResult. Power, reaction and motion must run in that order, because each reads what the
// earlier one left in the checker's g_ctx entry. The target's own animation then takes over:
// reaction_frame lays him down, wait_down counts, and MOVE_GetUp and getup_end step through the
// stages.
constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;
constexpr int kMaxMisses = 4;

int g_givenUp = 0;
// Stored as index + 1, so 0 means nobody and a zero fill is a full reset. MOVE_LastHitter
// subtracts the one again and so returns -1 for nobody.
int g_lastHitter[ACTOR_COUNT];
int g_hits = 0;

// The context of one check, kept per checker between ticks.
struct CheckContext {
    // At the start this is the octant of the target seen from the checker's facing;
    // MOVE_HullsTouch later overwrites it with a class taken from the two positions.
    int dirClass = 0;
    int fourWay = 0;
    // The quarter of the target the checker hits from, measured from the target's facing, with 1
    // and 3 swapped for a mirror-handed target.
    int quarter = 0;
    float point[2] = {0, 0};
    float approachSpeed = 0;
    int power = 0;
    // 8 means driven into the boards; MOVE_HitPower sets it on top of the classes the power gives.
    int powerClass = 0;
    // 0 is no board near; 1 to 4 are the boards at +y, +x, -y and -x, as reaction_boards and the
    // headings in MOVE_HitMotion read them.
    int boardSide = 0;
    // Noted before the reaction, since the hit may cost the target the puck and MOVE_HitResult
    // still has to know he had it.
    bool carrier = false;
    float impactSpeed = 0;
    int32_t injury = 0; // the hit's power when it injured the target
};
CheckContext g_ctx[ACTOR_COUNT];

float rel_angle(float a) { return CHECK_RelAngle(a); }

// The target byte packs the actor index above a valid bit: index 7 is stored as 15, and 0 means no
// target. The bit is what tells actor 0 from nobody.
Actor* target_of(const Actor* a) {
    const ActionState* s = a->actionState;
    if (!s || !(s->target & 1)) return nullptr;
    const int i = s->target >> 1;
    return i < ACTOR_COUNT && gActors ? &gActors[i] : nullptr;
}

int rating(const Actor* a, int n) {
    return a->player ? a->player->ratings.effective[n] : 50;
}

// Each team has 20 slots and the last two are its goalies: 18, 19, 38 and 39. Actors from 40 up
// belong to neither team's block and are not goalies here.
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}

// Whether the checker can reach the target: the interception point and the
// ticks to it, stored in the context.
bool can_reach(Actor* checker, Actor* target, int type, CheckContext* c, bool withFactor) {
    if (type == 6) return true;
    float f = 1.0f;
    if (withFactor) {
        // A check to the side closes at half speed and one on a diagonal (odd octant) at 0.7. A
        // checker at speed 25 with the target in octant 2 gets (25 + 5) * 0.5 = 15. The added 5
        // also keeps a standing checker from dividing by zero below.
        if (c->dirClass == 2 || c->dirClass == 6) f = 0.5f;
        else if (c->dirClass & 1) f = 0.7f;
    }
    const float speed = checker->trajectory->m_speed;
    c->approachSpeed = (speed + 5.0f) * f;
    float heading = 0;
    float point[2];
    const AI_TRAJ* tt = target->trajectory;
    if (AI_InterceptPoint(checker, target, c->approachSpeed, tt->m_speed, tt->m_travelDir.Get(), &heading, point)) {
        c->point[0] = point[0], c->point[1] = point[1];
        const float dx = point[0] - checker->trajectory->X(), dy = point[1] - checker->trajectory->Y();
        const float d = std::sqrt(dx * dx + dy * dy);
        // Stored even when the answer is no, because MOVE_CheckHoming compares it from tick to
        // tick to see whether the gap is growing.
        checker->actionState->lastApproachDistance = d;
        // Reachable means fewer than 15 ticks away: with an approach speed of 30 the meeting point
        // must be closer than 450.
        return d / c->approachSpeed < 15.0f;
    }
    const float dx = tt->X() - checker->trajectory->X(), dy = tt->Y() - checker->trajectory->Y();
    const float d = std::sqrt(dx * dx + dy * dy);
    checker->actionState->lastApproachDistance = d;
    // Without an interception point only a puck carrier closer than 240 is still worth going for,
    // and then the aim is where he stands now.
    if (!ACTOR_HasPuck(target) || d >= 240.0f) return false;
    c->point[0] = tt->X(), c->point[1] = tt->Y();
    return true;
}

void start_reaction(Actor* target, int row, bool carrierClass);

} // namespace

int MOVE_GivenUpChecks() {
    return g_givenUp;
}
int MOVE_LastHitter(const Actor* a) {
    return a && a->index < ACTOR_COUNT ? g_lastHitter[a->index] - 1 : -1;
}
int MOVE_HitCount() {
    return g_hits;
}
void MOVE_ResetCheckCounters() {
    g_givenUp = 0;
    for (int& h : g_lastHitter) h = 0;
    g_hits = 0;
}

void CONTACT_ResetMatch() {
    MOVE_ResetCheckCounters();
    for (CheckContext& c : g_ctx) c = CheckContext{};
    MOVE_ResetStickPlayCounts();
    MOVE_ResetPuckMoves();
    COLLIDE_ResetCounters();
    BALANCE_Reset(nullptr);
    PENALTY_ResetRatedHits();
}

bool MOVE_RatingDuel(Actor* a, int i, int p, Actor* b, int j, int q) {
    // One number is drawn per duel, whatever the ratings are. Adding or skipping a duel therefore
    // shifts the draws that follow it and changes how a seeded match plays out.
    return MOVE_RatingDuelValue(rating(a, i), p, rating(b, j), q, RAND_Next(100));
}

int MOVE_TryBodyCheck(Actor* checker, Actor* target, int type) {
    if (!checker || !target || target->frozen || !target->player || !ACTOR_IsOnIce(target)) return 0;
    if (AI_IsSetPlayLocked() || AI_IsPlayerBusy(checker)) return 0;
    return MOVE_StartCheck(checker, target, type);
}

int MOVE_StartCheck(Actor* checker, Actor* target, int type) {
    if (!checker || !target || !checker->actionState || !checker->trajectory || !target->trajectory) return 0;
    ActionState& st = *checker->actionState;
    if ((st.flags & (ACT_CHECKING | ACT_UNINTERRUPTIBLE)) || !target->player || checker->frozen) return 0;
    CheckContext& c = g_ctx[checker->index];
    // Cleared before the reach and row tests, so a start refused further down has already wiped
    // the results of this checker's previous check.
    c = CheckContext{};
    float bearing = 0;
    AI_FacingAngle(&bearing, checker, target);
    float a = rel_angle(bearing - checker->trajectory->m_facing.Get());
    const bool backward = (st.flags & ACT_BACKWARD) != 0;
    uint8_t backApproach = 0;
    // A checker skating backward goes in with his back when the target is more than 100 degrees
    // off his facing. The angle is then measured from his back: 170 degrees becomes 350, folded to
    // -10, nearly straight ahead.
    if (backward && std::fabs(a) > 100.0f * kDeg) {
        backApproach = 1;
        a = rel_angle(a + kPi);
    }
    int d = AI_AngleToOctant(a);
    // Mirrors left and right for the table: octant 2 becomes 6, while the modulo keeps 0 at 0
    // instead of 8.
    if (ACTOR_IsMirrorHanded(checker)) d = (8 - d) % 8;
    c.dirClass = d;
    if (!can_reach(checker, target, type, &c, true)) return 0;
    const int level = (type == 1 || type == 2) ? MOVE_CheckLevel(type, rating(checker, 14), RAND_Next(100))
                                               : MOVE_CheckLevel(type, 0, 0);
    const bool physical = ACTOR_IsPhysicalPlayer(checker);
    // Comes after the level on purpose of order: a type 3 check by a player who is not physical
    // keeps the level found for type 3, but is stored and judged as type 2 from here on.
    if (type == 3 && !physical) type = 2;
    const CheckChoice ch = MOVE_SelectCheck(MOVE_ApproachClass(checker->trajectory->m_speed, backward), physical, level, d);
    if (ch.row < 0) return 0;
    st.flags &= ~ACT_UNINTERRUPTIBLE;
    if (!CHOREO_StartAnim(checker, CHECK_ROW_IDS[ch.row], ANS_CALLEACHFRAME, 1.0f, 0, false, false, MOVE_CheckContact,
                          MOVE_CheckHoming))
        return 0;
    // The move's state is written only once the animation has started, so a refused start leaves
    // the old target, row and type as they were.
    st.target = uint8_t(target->index << 1 | 1);
    st.flags |= ACT_CHECKING | ACT_UNINTERRUPTIBLE;
    st.checkType = uint8_t(type);
    st.rowStrength = uint8_t(ch.strength);
    st.backwardApproach = backApproach;
    st.noHoming = 0;
    st.row = uint8_t(ch.row);
    st.approach[0] = c.point[0], st.approach[1] = c.point[1], st.approach[2] = c.approachSpeed;
    // The low half says the check can still land and keeps the homing on; the high half says the
    // contact has been resolved. So 0x01 is live, 0x10 is used up and 0 can no longer hit.
    st.hitByte = 1;
    st.homingMisses = 0;
    // A target busy with the puck may shrug the check off.
    if ((target->actionState && (target->actionState->flags & ACT_PUCKMOVE)) &&
        !MOVE_RatingDuel(checker, 11, 125, target, 7, TUNING_GetTeamPairB(target->side & 1)))
        st.hitByte = 0;
    // A carrier the computer plays may shield the puck from the check.
    AI_CheckStarted(checker, target);
    return 1;
}

void MOVE_CheckHoming(Actor* checker) {
    ActionState& st = *checker->actionState;
    AI_TRAJ* t = checker->trajectory;
    Actor* target = target_of(checker);
    if (target && !st.noHoming && (st.hitByte & 0x0F)) {
        CheckContext& c = g_ctx[checker->index];
        // Read first, because can_reach overwrites the stored distance.
        const float before = st.lastApproachDistance;
        // The answer is ignored: a point that is out of reach by now is still steered for, and the
        // misses below decide when to stop. The direction factor is left out, so the approach
        // speed is the full speed plus 5.
        can_reach(checker, target, st.checkType, &c, false);
        if (st.checkType == 6) st.homingMisses = 0;
        // A tick that closes the gap does not set the count back, so four widening ticks over the
        // whole approach end it, even when they are not in a row.
        if (st.lastApproachDistance > before) ++st.homingMisses;
        if (st.homingMisses >= kMaxMisses) {
            // Clearing the low half also rules out a later contact, and since it fails the test at
            // the top on the next tick, each given-up check is counted once.
            st.hitByte &= 0xF0;
            ++g_givenUp;
        } else {
            const float dx = c.point[0] - t->X(), dy = c.point[1] - t->Y();
            if (dx != 0.0f || dy != 0.0f) {
                // Headings are measured from +y towards +x, hence atan2(dx, dy): a point straight
                // along +x gives 90 degrees.
                const float want = std::atan2(dx, dy);
                t->m_travelDir = CAngle(want);
                const float face = st.backwardApproach ? want + kPi : want;
                // The travel direction snaps to the aim at once, but the body turns at most 5
                // degrees a tick, so a facing 20 degrees off needs four ticks. A backward approach
                // keeps his back to the aim.
                const float turn = std::clamp(rel_angle(face - t->m_facing.Get()), -5.0f * kDeg, 5.0f * kDeg);
                t->m_facing = CAngle(t->m_facing.Get() + turn);
                t->m_matrixDirty = 1;
            }
        }
    }
    // Runs with or without steering: as the animation's mover this is what carries the checker
    // along after he has given up or already hit.
    t->TRAJ_UpdateVelocity();
    t->TRAJ_Move();
}

bool MOVE_HullsTouch(Actor* checker, Actor* target) {
    if (checker->frozen || target->frozen) return false;
    if (target->actionState && (target->actionState->flags & ACT_UNCLAMPED)) return false;
    const float ax = checker->trajectory->X(), ay = checker->trajectory->Y();
    const float bx = target->trajectory->X(), by = target->trajectory->Y();
    if (std::fabs(bx - ax) >= 240.0f || std::fabs(by - ay) >= 240.0f) return false;
    CheckContext& c = g_ctx[checker->index];
    // Both classes are written before the hull test and stay in the context; MOVE_HitPower needs
    // fourWay to tell whether the push goes into the boards. Resolving a hit without this call
    // would use stale directions.
    c.dirClass = AI_DirectionClassF(ax, ay, bx, by);
    c.fourWay = AI_FourWayClassF(ax, ay, bx, by);
    CBodyHull* ha = HULL_Get(checker);
    CBodyHull* hb = HULL_Get(target);
    if (!ha || !hb) return false;
    return HULL_HitHull(ha, hb) != 0;
}

void MOVE_CheckContact(AnimState* s) {
    Actor* checker = CHOREO_ActorOf(s);
    if (!checker || !checker->actionState) return;
    ActionState& st = *checker->actionState;
    // Tested before every other exit. If ACT_CHECKING stayed set, MOVE_StartCheck would refuse
    // this checker from then on.
    if (s->flags & ANS_ENDED) {
        st.flags &= ~ACT_CHECKING;
        CHOREO_AnimDone(s);
        return;
    }
    // Both end frames belong to the window. The exits below leave the hit byte alone, so a target
    // missed on one frame can still be hit on a later one.
    if (s->frame < CHECK_WINDOW_START || s->frame > CHECK_WINDOW_END) return;
    Actor* target = target_of(checker);
    if (!target || !ACTOR_IsOnIce(target) || !target->actionState || !target->player) return;
    if (target->side == checker->side || is_goalie(target)) return;
    if (target->actionState->flags & (ACT_GETTINGUP | ACT_DOWN)) return;
    if ((st.hitByte & 0xF0) || !(st.hitByte & 0x0F)) return;
    if (!MOVE_HullsTouch(checker, target)) return;
    if (MOVE_ResolveHit(checker, target)) MOVE_HitResult(checker, target);
}

bool MOVE_ResolveHit(Actor* checker, Actor* target) {
    ActionState& st = *checker->actionState;
    // Spent before the duels, so a check gets one try. Otherwise a target who won the duel would
    // have to win it again on each remaining frame of the window.
    st.hitByte = 0x10;
    ActionState& ts = *target->actionState;
    if (ts.flags & ACT_PUCKMOVE) {
        const int r7 = rating(target, 7);
        int q = TUNING_GetTeamPairB(target->side & 1);
        // Scales the target's chance by his rating 7, in whole numbers. With a base of 40, a
        // rating of 65 gives 20, 75 gives 30, 85 stays at 40 and 95 gives 45.
        if (r7 <= 69) q /= 2;
        else if (r7 <= 79) q = q * 3 / 4;
        else if (r7 > 90) q += 5;
        if (!MOVE_RatingDuel(checker, 11, 110, target, 7, q)) return false;
    } else if (target->trajectory->m_speed > 15.0f) {
        if (!MOVE_RatingDuel(checker, 11, TUNING_Get().moveScaleA, target, 3, 50)) return false;
    }
    GEVENT_Raise(201, checker->player, target->player, 0, 0);
    CheckContext& c = g_ctx[checker->index];
    c.carrier = ACTOR_HasPuck(target);
    // Kept now because MOVE_HitMotion brakes the checker and still needs the speed he came in
    // with. The floor keeps it above zero.
    c.impactSpeed = std::max(checker->trajectory->m_speed, 0.05f);
    float toChecker = 0;
    AI_FacingAngle(&toChecker, target, checker);
    int q = AI_AngleToQuarter(rel_angle(toChecker - target->trajectory->m_facing.Get())) & 3;
    if (ACTOR_IsMirrorHanded(target)) {
        static const int kMirror[4] = {0, 3, 2, 1};
        q = kMirror[q];
    }
    c.quarter = q;
    MOVE_HitPower(checker, target);
    // The referee sees the victim as the hit lands, before it knocks him down.
    const HitSight sight = PENALTY_SeeHit(checker, target, c.power, st.checkType);
    // Must come before MOVE_HitMotion, which overwrites the target's speed and may turn him, while
    // the reaction is chosen from his speed and facing at the moment of impact.
    MOVE_HitReaction(checker, target);
    MOVE_HitMotion(checker, target);
    // When the fight code takes the hit over, neither the last hitter nor the penalty rating is
    // recorded, though the hit still counts and event 202 still follows.
    if (!FIGHT_CheckHit(checker, target, c.power)) {
        g_lastHitter[target->index] = checker->index + 1;
        PENALTY_RateHit(checker, target, c.power, st.checkType, st.rowStrength, c.injury, sight);
    }
    ++g_hits;
    GEVENT_Raise(202, checker->player, target->player, 0, 0);
    return true;
}

void MOVE_StickHit(Actor* hooker, Actor* target, int powerClass, const HitSight* seen) {
    if (!target->actionState || !target->player) return;
    CheckContext& c = g_ctx[hooker->index];
    // Power and board side stay 0, because MOVE_HitPower is not run for a stick hit: the caller
    // gives the class. MOVE_HitMotion and the hit counter are left out too.
    c = CheckContext{};
    c.powerClass = powerClass;
    c.impactSpeed = std::max(hooker->trajectory->m_speed, 0.05f);
    c.carrier = ACTOR_HasPuck(target);
    target->actionState->downTime = uint8_t(RAND_Next(5));
    // Spun away from the hooker's side.
    float toHooker = 0;
    AI_FacingAngle(&toHooker, target, hooker);
    // A hooker on the positive side turns the target the negative way: with the hooker at +90
    // degrees and a draw of 10, the facing changes by -10 degrees.
    const float away = rel_angle(toHooker - target->trajectory->m_facing.Get()) > 0 ? -1.0f : 1.0f;
    target->trajectory->m_facing = CAngle(target->trajectory->m_facing.Get() + away * float(RAND_Next(15)) * kDeg);
    GEVENT_Raise(201, hooker->player, target->player, 0, 0);
    // Type 7 with power 0 marks the stick hit for the referee. The sight has to exist before the
    // reaction changes the target's state.
    const HitSight sight = seen ? *seen : PENALTY_SeeHit(hooker, target, 0, 7);
    MOVE_HitReaction(hooker, target);
    g_lastHitter[target->index] = hooker->index + 1;
    PENALTY_RateHit(hooker, target, 0, 7, PEN_KIND_STICK, c.injury, sight);
    GEVENT_Raise(202, hooker->player, target->player, 0, 0);
}

void MOVE_HitPower(Actor* checker, Actor* target) {
    CheckContext& c = g_ctx[checker->index];
    const ActionState& st = *checker->actionState;
    HitPowerInput in;
    in.checkerRating11 = rating(checker, 11);
    in.targetRating3 = rating(target, 3);
    in.checkerWeight = MOVE_PlayerWeight(checker->player);
    in.targetWeight = MOVE_PlayerWeight(target->player);
    const CVector3 dv = checker->trajectory->m_velocity - target->trajectory->m_velocity;
    // Only x and z count, the flat plane. Two players meeting head-on at 20 each give a gap of 40;
    // at the same velocity the gap is 0.
    in.velocityGap = std::sqrt(dv.x * dv.x + dv.z * dv.z);
    in.draw30 = RAND_Next(30);
    in.checkType = st.checkType;
    in.physicalChecker = ACTOR_IsPhysicalPlayer(checker);
    in.physicalTarget = ACTOR_IsPhysicalPlayer(target);
    in.bodyCheckFactor = TUNING_GetBodyCheckFactor(checker->side & 1);
    c.power = MOVE_HitPowerValue(in);
    int cls = MOVE_PowerClass(st.checkType, c.power, in.physicalChecker);
    ActionState& ts = *target->actionState;
    const float targetSpeed = target->trajectory->m_speed;
    cls = MOVE_AdjustPowerClass(cls, (ts.flags & ACT_PUCKMOVE) != 0, targetSpeed, st.rowStrength, c.quarter);
    // A power of 40 gives 15 plus the draw; a negative power gives a flat 10. Type 3 adds 15, and
    // class 3 then throws all of that away for a short stay of its own.
    int down = c.power < 0 ? 10 : RAND_Next(10) + c.power / 4 + 5;
    if (st.checkType == 3) down += 15;
    if (cls == 3) down = RAND_Next(3) + 5;
    // 127 is the ceiling because MOVE_HitReaction reads the byte as signed: 128 would turn
    // negative and be clamped to no down time at all.
    ts.downTime = uint8_t(std::clamp(down, 0, 127));
    c.boardSide = 0;
    if (cls >= 3) {
        const int side = MOVE_BoardSide(target->trajectory->X(), target->trajectory->Y(), 240);
        c.boardSide = side;
        // Being near a board is not enough: the push must also go towards it. Only then does the
        // class become 8, and the target is squared up to a straight facing. Otherwise boardSide
        // stays noted while the class is kept.
        if (side && MOVE_IntoBoards(side, c.fourWay)) {
            cls = 8;
            const float facing = float(MOVE_SquareFacing(target->trajectory->m_facing.Get() / kDeg));
            target->trajectory->m_facing = CAngle(facing * kDeg);
        }
    }
    c.powerClass = cls;
}

void MOVE_HitReaction(Actor* checker, Actor* target) {
    CheckContext& c = g_ctx[checker->index];
    c.injury = 0;
    ActionState& ts = *target->actionState;
    const float speed = target->trajectory->m_speed;
    // Read before the balance is charged, as that charge can knock the puck loose.
    const bool carrier = ACTOR_HasPuck(target);
    const int b = MOVE_ReactionClass(c.powerClass, c.powerClass == 8, carrier, speed);
    if (carrier) {
        if (c.powerClass == 1 || c.powerClass == 2) {
            BALANCE_Hit(BALANCE_HIT);
            BALANCE_Hit(BALANCE_HIT);
        } else {
            BALANCE_Hit(BALANCE_BIGHIT);
        }
    }
    // The balance has been paid by now, but a goalie or a class without a reaction gets no
    // animation, no injury and no down state.
    if (b < 0 || is_goalie(target)) return;
    // Reactions 2 and 3 leave him on his skates: the shot is dropped, carrier_hit_end frees him
    // when the row ends, and no injury is drawn. The other reactions go through the fall and the
    // get-up.
    if (b == 2 || b == 3) SHOT_Abort(target);
    float bearing = 0;
    AI_FacingAngle(&bearing, target, checker);
    float facing = target->trajectory->m_facing.Get();
    // Reaction 4 measures the direction from his back, so a checker directly behind him counts as
    // straight ahead.
    if (b == 4) facing += kPi;
    const int dir = AI_AngleToOctant(rel_angle(bearing - facing));
    const int row = MOVE_ReactionRow(b, dir, ACTOR_IsMirrorHanded(target));
    ts.flags &= ~(ACT_UNINTERRUPTIBLE | ACT_PUCKMOVE);
    ts.phase = 0;
    // Rounded to the nearest whole: with a factor of 0.5, a down time of 15 becomes 8.
    ts.downTime = uint8_t(std::clamp(int(std::lround(float(int8_t(ts.downTime)) * TUNING_Get().moveScaleB)), 0, 127));
    start_reaction(target, row, b == 2 || b == 3);
    // The injury names its hitter (caption, statistics, the story).
    if (b != 2 && b != 3 && INJURY_CheckHit(checker, target, c.power)) c.injury = std::max(1, c.power);
    ts.flags |= ACT_UNINTERRUPTIBLE | ACT_DOWN;
    ts.target = uint8_t(checker->index << 1 | 1);
    // Phase 8 makes the row byte valid for reaction_row, and followUp carries the board side to
    // reaction_boards. The down byte stays 0 while he is falling; reaction_frame sets it when the
    // fall has played out.
    ts.phase = 8;
    ts.row = uint8_t(row);
    ts.followUp = c.boardSide;
    ts.down = 0;
}

void MOVE_HitMotion(Actor* checker, Actor* target) {
    const CheckContext& c = g_ctx[checker->index];
    AI_TRAJ* tt = target->trajectory;
    AI_TRAJ* ct = checker->trajectory;
    const float dir = ct->m_travelDir.Get();
    auto spin = [&] {
        // Reads the checker's speed, so it has to run before the braking at the end. A draw of 0
        // turns the target by +5 degrees, a draw of 9 by -4.
        if (ct->m_speed > 30.0f) tt->m_facing = CAngle(tt->m_facing.Get() + float(5 - RAND_Next(10)) * kDeg);
    };
    switch (c.powerClass) {
    case 0:
        // The push is added to the velocity, so speed and direction are derived from it
        // afterwards. The other cases set speed or direction and derive the velocity; the two
        // forms must agree before the next move.
        tt->m_velocity.x += 0.3f * ct->m_velocity.x;
        tt->m_velocity.z += 0.3f * ct->m_velocity.z;
        tt->TRAJ_UpdateSpeedAndDirection();
        break;
    case 1:
    case 2:
        // The faster of the two counts: a target at 20 hit at 30 leaves at 18, along the checker's
        // path.
        tt->m_speed = std::max(tt->m_speed, c.impactSpeed) * 0.6f;
        tt->m_travelDir = CAngle(dir);
        tt->TRAJ_UpdateVelocity();
        spin();
        break;
    case 3:
        tt->m_speed = c.impactSpeed * 0.75f;
        tt->m_travelDir = CAngle(dir);
        tt->TRAJ_UpdateVelocity();
        spin();
        break;
    case 8: {
        static const float kInto[5] = {0, 0, 90, 180, 270};
        // The board side picks the heading, for example 2 gives 90 degrees, towards +x. The speed
        // is left to reaction_boards, which sets it frame by frame.
        tt->m_travelDir = CAngle(kInto[std::clamp(c.boardSide, 0, 4)] * kDeg);
        tt->TRAJ_UpdateVelocity();
        break;
    }
    default:
        break;
    }
    // After a class 1 or 2 hit the checker keeps 15 percent, so 40 becomes 6; after any other
    // class he stops dead.
    ct->m_speed = (c.powerClass == 1 || c.powerClass == 2) ? c.impactSpeed * 0.15f : 0.0f;
    ct->TRAJ_UpdateVelocity();
}

void MOVE_HitResult(Actor* checker, Actor* target) {
    const CheckContext& c = g_ctx[checker->index];
    const ActionState& st = *checker->actionState;
    if (ACTOR_IsOnIce(target)) GEVENT_Raise(184, checker->player, target->player, c.powerClass, st.checkType);
    int ev = -1;
    if (c.powerClass < 3) {
        // Event 78 needs a carrier who has lost the puck, and then comes up on half the draws. The
        // draw is last in the condition, so it is made only when the rest holds.
        if (c.powerClass > 0 && c.carrier && gPuck && gPuck->holder < 0 && RAND_Next(2) == 0)
            ev = 78;
        else if (c.powerClass >= 0)
            ev = 79;
    } else if (c.powerClass == 8) {
        ev = 76;
    } else {
        switch (st.rowStrength) {
        case 3: ev = RAND_Next(1000) < 500 ? 68 : 109; break;
        case 7: ev = 110; break;
        case 6: ev = c.quarter == 2 ? 111 : 77; break;
        default: ev = 77; break;
        }
    }
    if (ev >= 0) GEVENT_Raise(ev, checker->player, target->player, c.powerClass, 0);
    // The whistle's wait grows with the hitting.
    MATCH_NoteBodyCheck();
    if (st.checkType == 3 && c.powerClass > 4 && ACTOR_IsPhysicalPlayer(checker)) {
        // The event counts the big hit for the checker.
        GEVENT_Raise(190, checker->player, target->player, c.powerClass, 0);
        // A star's third big hit and every one after: the overlay names him
        // and his count.
        if (MatchPlayer* p = checker->player; p && checker->index < 40 && RATING_IsStarPlayer(p)) {
            // The count sits in bits 5 to 11: a field of 96 reads as 3. It is read after event
            // 190, so the present hit is included.
            const int bigHits = (p->statsHits >> 5) & 0x7F;
            if (bigHits > 2) OVMAN_PostEvent(checker->index < 20 ? 23 : 24, checker->index, bigHits);
        }
        // The carrier flattened: the inset shows him for three seconds.
        if (c.carrier && target->index < 40) DIR_ShowPlayerInsetBrief(target->index);
    }
}

namespace {

int reaction_row(const Actor* a) {
    const ActionState* s = a->actionState;
    return s && s->phase == 8 && s->row < REACTION_ROW_COUNT ? s->row : -1;
}

// Down and counting: once the down time is out, the get-up starts.
void wait_down(Actor* a) {
    ActionState& st = *a->actionState;
    if (!st.down) return;
    if (st.downTime > 0) {
        --st.downTime;
        return;
    }
    st.down = 0;
    MOVE_GetUp(a);
}

void reaction_slide(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    if (a->actionState->down) {
        // He loses a tenth a tick and stops outright below 5, as the decay alone would never reach
        // zero. From 20 that takes 14 ticks to get below 5 and one more to stop.
        t->m_speed = t->m_speed < 5.0f ? 0.0f : t->m_speed * 0.9f;
        t->TRAJ_UpdateVelocity();
        t->TRAJ_Move();
        wait_down(a);
        return;
    }
    t->m_speed *= 0.9f;
    t->TRAJ_UpdateVelocity();
    t->TRAJ_Move();
}

void reaction_boards(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    ActionState& st = *a->actionState;
    const int row = reaction_row(a);
    const AnimState* cur = CHOREO_Current(a);
    const int frame = cur ? cur->frame : 0;
    // The down test matters: once he lies, the row byte holds a get-up stage and no longer a
    // reaction row.
    if (row >= 0 && frame < REACTION_ROWS[row].boardFrame && !st.down) {
        const int side = st.followUp;
        const float bx = float(gRink.boardX) - 36.0f, by = float(RINK_END_BOARDS) - 36.0f;
        float d = 0;
        switch (side) {
        case 1: d = by - t->Y(); break;
        case 2: d = bx - t->X(); break;
        case 3: d = t->Y() + by; break;
        case 4: d = t->X() + bx; break;
        default: break;
        }
        const int left = std::max(1, REACTION_ROWS[row].boardFrame - frame);
        // Spreads the remaining way over the remaining frames so that he meets the boards, less a
        // margin of 36, on the row's board frame: 120 away with 6 frames left gives 20. Working it
        // out anew each tick absorbs any drift, and a target already past the line stays put.
        t->m_speed = std::max(0.0f, d) / float(left);
        t->TRAJ_Step();
        return;
    }
    if (st.down) {
        wait_down(a);
        return;
    }
    t->m_speed *= 0.8f;
    t->TRAJ_Step();
}

void reaction_drift(Actor* a) {
    AI_TRAJ* t = a->trajectory;
    t->m_speed *= 0.95f;
    t->TRAJ_UpdateVelocity();
    t->TRAJ_Move();
}

void carrier_hit_end(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!(s->flags & ANS_ENDED)) return;
    if (a && ACTOR_HasPuck(a)) PUCK_SetPossessionKind(1);
    if (a && a->actionState) {
        // MOVE_HitReaction marked him down although he never fell, so the mark is cleared here
        // without a get-up.
        a->actionState->flags &= ~(ACT_DOWN | ACT_UNINTERRUPTIBLE);
        a->actionState->phase = 0;
    }
    CHOREO_AnimDone(s);
}

// A team-mate skater on the ice and on his skates.
bool teammate_standing(const Actor* a) {
    if (!gActors || a->index >= 40) return false;
    // Rounds down to the team's first slot: index 27 gives 20, and slots 20 to 37 are searched,
    // which leaves out the two goalies.
    const int first = a->index / 20 * 20;
    for (int i = first; i < first + 18; ++i) {
        const Actor& m = gActors[i];
        if (i == a->index || !ACTOR_IsOnIce(&m) || !m.actionState) continue;
        if (!(m.actionState->flags & (ACT_DOWN | ACT_GETTINGUP))) return true;
    }
    return false;
}

void reaction_frame(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!a || !a->actionState) return;
    ActionState& st = *a->actionState;
    const int row = reaction_row(a);
    if (row >= 0 && s->frame == REACTION_ROWS[row].boardFrame) {
        COLLIDE_NoteGlass(a->trajectory->X(), a->trajectory->Y(), a->trajectory->m_speed + 50.0f);
    }
    // The held animation can call back after it has finished; the down byte makes sure the fall is
    // concluded once and the down time is not touched again. A phase other than 8 means the
    // reaction no longer owns him.
    if (!(s->flags & (ANS_ENDED | ANS_FINISHED)) || st.down || st.phase != 8) return;
    st.down = 1;
    st.injured = a->player && INJURY_IsMustLeave(a->player) >= 2;
    // Stage 0: nothing to get up from; the stage waits out the down time.
    st.row = uint8_t(row >= 0 ? REACTION_ROWS[row].getUpStage : 0);
    // Option 4: with no team-mate on his skates he gets up at once.
    if (st.row == 0 || (gGameOptionFlags.IsSet(4) && !teammate_standing(a))) st.downTime = 0;
    // Option 5: every fall leaves him thinner.
    float width = 1.0f, height = 1.0f;
    if (gGameOptionFlags.IsSet(5) && CHARSET_GetBodySize(a->index, &width, &height))
        CHARSET_SetBodyWidth(a->index, std::max(0.2f, width * 0.9f));
}

void getup_end(AnimState* s) {
    Actor* a = CHOREO_ActorOf(s);
    if (!(s->flags & ANS_ENDED) || !a || !a->actionState) return;
    ActionState& st = *a->actionState;
    const int stage = st.row < 4 ? st.row : 0;
    // An injured player plays one stage and is then released; others follow the table until the
    // next stage is 0.
    st.row = uint8_t(st.injured ? 0 : GETUP_STAGES[stage].next);
    st.flags &= ~ACT_UNINTERRUPTIBLE;
    if (st.row == 0) {
        st.flags &= ~(ACT_DOWN | ACT_GETTINGUP);
        st.phase = 0;
        CHOREO_AnimDone(s);
        return;
    }
    MOVE_GetUp(a);
}

void getup_turn(Actor* a) {
    CHOREO_StepClamped(a);
}

void start_reaction(Actor* target, int row, bool carrierClass) {
    if (row < 0) return;
    const ReactionRow& r = REACTION_ROWS[row];
    if (carrierClass) {
        CHOREO_StartAnim(target, r.id, ANS_CALLEACHFRAME, 1.0f, 0, false, false, carrier_hit_end, reaction_drift);
        return;
    }
    // ANS_HOLD keeps him in the last pose, which is what lets him lie there while the mover counts
    // the down time.
    CHOREO_StartAnim(target, r.id, ANS_CALLEACHFRAME | ANS_HOLD, 1.0f, 0, false, false, reaction_frame,
                     r.mover == 1 ? reaction_boards : reaction_slide);
}

} // namespace

void MOVE_GetUp(Actor* a) {
    if (!a || !a->actionState) return;
    ActionState& st = *a->actionState;
    const int stage = st.row < 4 ? st.row : 0;
    if (stage == 0) {
        st.flags &= ~(ACT_DOWN | ACT_GETTINGUP | ACT_UNINTERRUPTIBLE);
        st.phase = 0;
        CHOREO_ReleaseToSkating(a);
        return;
    }
    // The injury was noted at the fall and is asked for again here, so a player who no longer has
    // to leave gets up the normal way.
    if (st.injured && (!a->player || INJURY_IsMustLeave(a->player) < 2)) st.injured = 0;
    const GetUpStage& g = GETUP_STAGES[stage];
    const int32_t id = st.injured ? g.injuredId : g.id;
    st.flags &= ~ACT_UNINTERRUPTIBLE;
    if (!CHOREO_StartAnim(a, id, ANS_CALLEACHFRAME, 1.0f, 0, false, id == 0x80011, getup_end,
                          id == 0x80011 ? getup_turn : nullptr)) {
        // If the animation cannot start, he is released at once; otherwise no callback would ever
        // clear the down flags.
        st.flags &= ~(ACT_DOWN | ACT_GETTINGUP);
        st.phase = 0;
        return;
    }
    // Kept for getup_end, which looks up the next stage from it.
    st.row = uint8_t(stage);
    st.phase = 8;
    st.flags |= ACT_UNINTERRUPTIBLE | ACT_GETTINGUP | ACT_DOWN;
}

bool MOVE_IsDownOrGettingUp(const Actor* a) {
    return a && a->actionState && (a->actionState->flags & (ACT_DOWN | ACT_GETTINGUP)) != 0;
}

float CHECK_RelAngle(float a) {
    // fmod keeps the sign and stays within one turn, so a single correction is enough: 350 degrees
    // becomes -10, and -180 becomes +180.
    a = std::fmod(a, 2.0f * kPi);
    if (a > kPi) a -= 2.0f * kPi;
    if (a <= -kPi) a += 2.0f * kPi;
    return a;
}
