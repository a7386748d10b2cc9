/*
 * Moves the actors of a match one tick at a time and writes the result into the CTrajectory record
 * each controller is attached to. A controller keeps its own position, velocity and angles for the
 * current and previous tick; a step changes the current ones, AdvanceTime copies both sets to the
 * record and Commit turns current into previous. Between ticks, the UpdateRenderMatrix methods
 * build a drawn matrix by blending back towards the previous tick or running ahead of the current
 * one. The subclasses add animation root motion, a sliding net and a bouncing puck, while other
 * controllers replay samples or hold a fixed pose. A small table at the end walks actors to a
 * point over a set number of ticks.
 */
#include "match/traj/traj.h"
#include "match/records/records.h"
#include "match/state/state.h"

#include "arena/services.h"
#include "engine/anim/playback.h"
#include "match/rand/rand.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float PI = 3.14159265358979323846f;
constexpr int32_t DEFAULT_TICK = 330;

CVector4 point(const CVector3& v) {
    return CVector4(v, 1.0f);
}

// Angle zero points along +z and a quarter turn along +x, the same convention as the atan2(x, z)
// in TRAJ_UpdateSpeedAndDirection.
CVector3 unit(CAngle a) {
    return {std::sin(a.Get()), 0.0f, std::cos(a.Get())};
}

} // namespace

// The back pointer is cleared just when it still names this controller, since another controller
// may have taken over the trajectory in the meantime.
void TRAJ_Unlink(CController* c) {
    if (c->m_pTrajectory && c->m_pTrajectory->m_pController == c) c->m_pTrajectory->m_pController = nullptr;
    c->m_pTrajectory = nullptr;
}

// ---- AI_TRAJ ----

AI_TRAJ::AI_TRAJ() {
    SetName("AI_TRAJ");
}

AI_TRAJ::~AI_TRAJ() {
    TRAJ_Unlink(this);
}

// Falls back to 330 for a missing clock or a unit of zero or less, so callers can divide by the
// result.
int32_t AI_TRAJ::TickLength() const {
    int32_t unit = m_pTickClock ? m_pTickClock->Unit() : 0;
    return unit > 0 ? unit : DEFAULT_TICK;
}

void AI_TRAJ::ResetState() {
    m_position = m_prevPosition = m_velocity = m_prevVelocity = CVector3();
    m_time = m_prevTime = 0;
    m_changed = 0;
    m_facing = m_prevFacing = m_facingTurnStep = m_travelDir = m_travelTurnStep = CAngle();
    m_matrixDirty = 0;
    m_speed = 0;
    m_roundedX = m_roundedY = 0;
}

void AI_TRAJ::Activate() {
    ResetState();
}

// Activate wipes the motion state, so a position or speed has to be set after binding, not before.
void AI_TRAJ::TRAJ_Bind(int actorIndex, const CClock* tickClock, const CClock* displayClock) {
    Activate();
    m_actorIndex = actorIndex;
    m_pTickClock = tickClock;
    m_pDisplayClock = displayClock;
}

void AI_TRAJ::PushState() {
    CTrajectory& t = *m_pTrajectory;
    t.m_position = point(m_position);
    t.m_velocity = point(m_velocity);
    t.m_angles[0] = m_facing;
    t.m_angleMode = 1;
}

void AI_TRAJ::AttachTrajectory(CTrajectory* t) {
    CController::AttachTrajectory(t);
    // The base attach can leave no trajectory, so the pointer is tested again before anything is
    // written through it.
    if (!m_pTrajectory) return;
    m_pTrajectory->m_tickLength = TickLength();
    PushState();
}

void AI_TRAJ::OnDetach() {
    // The last state is written out before the controller goes inactive, so the record keeps the
    // final position and facing.
    if (m_pTrajectory) PushState();
    m_active = 0;
}

// Closes the tick. Afterwards current and previous are equal, so the step for the next tick has to
// run before blending between them shows any movement.
void AI_TRAJ::Commit() {
    if (!m_active) return;
    if (m_pTrajectory) m_pTrajectory->Commit();
    m_prevFacing = m_facing;
    m_prevPosition = m_position;
    m_prevVelocity = m_velocity;
    m_prevTime = m_time;
    m_changed = 0;
}

void AI_TRAJ::Integrate() {
    if (Ready()) PushState();
}

void AI_TRAJ::AdvanceTime() {
    if (!Ready()) return;
    // Without a tick clock, time simply grows by the default tick length on each call.
    m_time = m_pTickClock ? m_pTickClock->Now() : m_time + DEFAULT_TICK;
    CTrajectory& t = *m_pTrajectory;
    t.m_position = point(m_position);
    t.m_prevPosition = point(m_prevPosition);
    t.m_velocity = point(m_velocity);
    t.m_prevVelocity = point(m_prevVelocity);
    t.m_time = m_time;
    t.m_prevTime = m_prevTime;
    t.m_positionOrder = 1;
    PushOrientation();
}

void AI_TRAJ::PushOrientation() {
    if (!m_pTrajectory) return;
    CTrajectory& t = *m_pTrajectory;
    // A quaternion for a turn about the vertical axis takes the sine and cosine of half the angle:
    // a facing of PI gives about (0, 1, 0, 0).
    float half = m_facing.Get() * 0.5f;
    t.m_orientation = CQuaternion(0, std::sin(half), 0, std::cos(half));
    t.m_angles[0] = m_facing;
    t.m_angleMode = 1;
    t.m_orientationOrder = 0;
}

// Writes through m_pTrajectory without a test, so callers check it first.
void AI_TRAJ::SetMatrix(float yaw, const CVector3& p) {
    CMatrix4& m = m_pTrajectory->m_matrix;
    m.SetRotationY(yaw);
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.SetTranslation(p.x, p.y, p.z);
}

void AI_TRAJ::UpdateMatrix() {
    if (m_pTrajectory) SetMatrix(m_facing.Get(), m_position);
}

// Gives how far the display clock is from the tick clock, in ticks: negative is before the current
// tick, positive after it. With a unit of 330, a display clock 165 ahead gives 0.5. Both times are
// widened to 64 bits so that the subtraction can't overflow.
float AI_TRAJ::RenderTicks() const {
    if (!m_pTickClock || !m_pDisplayClock) return 0.0f;
    return float(int64_t(m_pDisplayClock->Now()) - int64_t(m_pTickClock->Now())) / float(TickLength());
}

// Sets the previous value too and clears the velocity, so drawn frames neither sweep in from the
// old place nor run on past the new one. m_speed is left alone, so a later TRAJ_Step builds a
// velocity from it again.
void AI_TRAJ::TRAJ_SetX(float v) {
    m_position.x = m_prevPosition.x = v;
    m_velocity.x = m_prevVelocity.x = 0;
    m_changed = 1;
}

void AI_TRAJ::TRAJ_SetHeight(float v) {
    m_position.y = m_prevPosition.y = v;
    m_velocity.y = m_prevVelocity.y = 0;
    m_changed = 1;
}

// The caller's y is the second ground axis, stored in z; height is stored in y and set by
// TRAJ_SetHeight.
void AI_TRAJ::TRAJ_SetY(float v) {
    m_position.z = m_prevPosition.z = v;
    m_velocity.z = m_prevVelocity.z = 0;
    m_changed = 1;
}

// Rebuilds the ground velocity from speed and travel direction. The vertical part is left as it
// is.
void AI_TRAJ::TRAJ_UpdateVelocity() {
    if (m_speed == 0.0f) {
        m_velocity.x = m_velocity.z = 0;
        return;
    }
    m_velocity.x = m_speed * std::sin(m_travelDir.Get());
    m_velocity.z = m_speed * std::cos(m_travelDir.Get());
}

void AI_TRAJ::TRAJ_Step() {
    TRAJ_UpdateVelocity();
    TRAJ_Move();
}

void AI_TRAJ::TRAJ_Move() {
    m_position.x += m_velocity.x;
    m_position.z += m_velocity.z;
}

// The inverse of TRAJ_UpdateVelocity: a velocity of x 3, z 4 gives speed 5 and a direction of
// about 0.64 radians. A zero velocity gives direction zero, so the former heading is lost.
void AI_TRAJ::TRAJ_UpdateSpeedAndDirection() {
    m_travelDir = CAngle(std::atan2(m_velocity.x, m_velocity.z));
    m_speed = std::sqrt(m_velocity.x * m_velocity.x + m_velocity.z * m_velocity.z);
}

void AI_TRAJ::TRAJ_RefreshMatrix() {
    UpdateMatrix();
    m_matrixDirty = 0;
}

// lround takes halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
void AI_TRAJ::TRAJ_StoreRounded() {
    m_roundedX = int32_t(std::lround(m_position.x));
    m_roundedY = int32_t(std::lround(m_position.z));
}

// ---- SKELTRJ ----

SKELTRJ::SKELTRJ() {
    SetName("SKELTRJ");
}

void SKELTRJ::AttachTrajectory(CTrajectory* t) {
    AI_TRAJ::AttachTrajectory(t);
    if (!m_pTrajectory || !m_pSkeleton) return;
    m_pSkeleton->Pose(m_pTrajectory->m_matrix);
    m_pSkeleton->MarkAnimInUse();
}

void SKELTRJ::Commit() {
    AI_TRAJ::Commit();
    // These flags are dropped even when the base Commit returns early for an inactive controller.
    // Root motion counts for one tick and has to be sampled or set again in the next.
    m_rootValid = 0;
    m_posedThisTick = 0;
    m_jointsUpdated = 0;
}

void SKELTRJ::Activate() {
    AI_TRAJ::Activate();
    m_rootTurn = m_rootDirection = m_rootTravelDirection = CAngle();
    m_rootDistance = 0;
    m_rootValid = m_reserved = m_posedThisTick = m_jointsUpdated = 0;
}

void SKELTRJ::UpdateRenderMatrix() {
    if (!Ready()) return;
    float d = RenderTicks();
    if (d == 0.0f) {
        UpdateMatrix();
        return;
    }
    // Drawing may go back one full tick at most and ahead four, which limits the drift if the
    // display clock runs far from the tick clock.
    d = std::clamp(d, -1.0f, 4.0f);
    // The blend factor counts from the previous tick, hence the added 1: d = -0.25 gives 0.75 of
    // the way from previous to current. The position line reaches the same point by going back a
    // quarter of the last move; for positive d it follows the velocity instead.
    CAngle facing = LerpAngle(m_prevFacing, m_facing, d + 1.0f);
    CVector3 p = d < 0.0f ? m_position + (m_position - m_prevPosition) * d : m_position + m_velocity * d;
    SetMatrix(facing.Get(), p);
    // The matrix now holds a drawn pose rather than the tick's pose, so GetJointPosition must
    // rebuild it before it reads joints.
    m_matrixDirty = 1;
}

bool SKELTRJ::SampleRootMotion() {
    if (!m_pSkeleton) return false;
    AnimState* s = m_pSkeleton->Chain();
    // With no animation chain the zeros stand, and the sample still counts as valid: no turn and
    // no travel.
    float root[3] = {};
    if (s) ANGetRootOffset(s, root);
    // Animation angles come as 65536 units to a full turn, so 16384 becomes PI / 2.
    const float scale = TWO_PI / 65536.0f;
    m_rootDirection = CAngle(root[0] * scale);
    m_rootTurn = CAngle(root[1] * scale);
    m_rootTravelDirection = m_rootDirection;
    m_rootDistance = root[2];
    m_rootValid = 1;
    return true;
}

bool SKELTRJ::ApplyRootTurn() {
    if (!m_pSkeleton || !m_rootValid) return false;
    // The turn is added on each call, and nothing here marks it as used, so call this once per
    // tick.
    m_facing = CAngle::Add(m_facing, m_rootTurn);
    m_matrixDirty = 1;
    return true;
}

void SKELTRJ::AlignTravelToRoot() {
    m_travelDir = CAngle::Add(m_facing, m_rootTravelDirection);
}

void SKELTRJ::ApplyRootTravel() {
    m_travelDir = CAngle::Add(m_facing, m_rootTravelDirection);
    m_speed = m_rootDistance;
}

void SKELTRJ::ApplyRootMotion() {
    // The turn goes first because the travel direction is measured from the facing after it.
    ApplyRootTurn();
    ApplyRootTravel();
}

CAngle SKELTRJ::GetRootTurn() const {
    // Commit clears the flag but leaves the old value in place, so the flag decides whether there
    // is a turn to report.
    return m_rootValid ? m_rootTurn : CAngle();
}

float SKELTRJ::GetRootDistance() const {
    return m_rootValid ? m_rootDistance : 0.0f;
}

// Setting one root value marks the whole sample valid, so the other root values count too, with
// whatever they last held.
void SKELTRJ::SetRootTurn(CAngle a) {
    m_rootTurn = a, m_rootValid = 1;
}
void SKELTRJ::SetRootDirection(CAngle a) {
    m_rootDirection = a, m_rootValid = 1;
}
void SKELTRJ::SetRootTravelDirection(CAngle a) {
    m_rootTravelDirection = a, m_rootValid = 1;
}
void SKELTRJ::SetRootDistance(float d) {
    m_rootDistance = d, m_rootValid = 1;
}

bool SKELTRJ::GetJointPosition(int index, float out[3]) {
    if (!m_pSkeleton || !m_pTrajectory) return false;
    const CMatrix4& m = m_pTrajectory->m_matrix;
    // The matrix is rebuilt when its translation differs from the tick position or when it is
    // marked dirty. A change of facing alone doesn't show in the translation, so code that turns
    // the actor must set m_matrixDirty.
    if (m.m[12] != m_position.x || m.m[13] != m_position.y || m.m[14] != m_position.z || m_matrixDirty) {
        TRAJ_RefreshMatrix();
        m_posedThisTick = 0;
    }
    // The skeleton is posed once and reused for later joint queries; a new pose makes the
    // hierarchy update out of date as well.
    if (!m_posedThisTick) {
        m_pSkeleton->Pose(m_pTrajectory->m_matrix);
        m_posedThisTick = 1;
        m_jointsUpdated = 0;
    }
    return m_pSkeleton->Joint(index, out);
}

bool SKELTRJ::UpdateJoints() {
    float scratch[3];
    // Called for its side effect, not for the joint: it poses the skeleton if needed and may clear
    // m_jointsUpdated, so it must come before the test below.
    GetJointPosition(0, scratch);
    if (!m_pSkeleton || m_jointsUpdated) return false;
    m_pSkeleton->UpdateHierarchy();
    m_jointsUpdated = 1;
    return true;
}

// ---- NETTRAJ ----

NETTRAJ::NETTRAJ() {
    SetName("NETTRAJ");
}

void NETTRAJ::UpdateMatrix() {
    if (!m_pTrajectory) return;
    CMatrix4& m = m_pTrajectory->m_matrix;
    float f = m_facing.Get();
    // The two exact facings get exact matrices, because the sine of PI in floats isn't quite zero
    // and would leave the net slightly skewed.
    if (f == 0.0f) {
        m = CMatrix4();
    } else if (f == PI) {
        m = CMatrix4(-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1);
    } else {
        m.SetRotationY(f);
        m.m[3] = m.m[7] = m.m[11] = 0;
    }
    m.SetTranslation(m_position.x, m_position.y, m_position.z);
}

void NETTRAJ::UpdateRenderMatrix() {
    if (!Ready()) return;
    float d = RenderTicks();
    // A net that hasn't moved along z and has no speed needs no blending.
    if (d == 0.0f || (m_position.z == m_prevPosition.z && m_speed == 0.0f)) {
        UpdateMatrix();
        return;
    }
    if (d <= -1.0f) {
        SetMatrix(m_prevFacing.Get(), m_prevPosition);
    } else if (d < 0.0f) {
        SetMatrix(LerpAngle(m_prevFacing, m_facing, d + 1.0f).Get(), m_position + (m_position - m_prevPosition) * d);
    } else {
        d = std::min(d, 4.0f);
        // Distance slid after d ticks while losing 0.25 of speed per tick. From speed 2, d = 2
        // gives 2 * (2 - 0.25) = 3.5, equal to two calls of Slide: 1.875 + 1.625. Change the
        // constants in both places together.
        float s = d * (m_speed - 0.125f * d);
        // The formula turns negative for a large d at low speed; the clamp stops the net from
        // being drawn sliding backwards.
        if (s < 0.0f) s = 0.0f;
        CVector3 p = m_position;
        p.z += m_position.z < 0.0f ? -s : s;
        SetMatrix(CAngle::Add(m_facing, CAngle::FromDegreesF(2.0f * d)).Get(), p);
    }
    m_matrixDirty = 1;
}

void NETTRAJ::Slide() {
    if (m_speed == 0.0f) return;
    // The average of the speed before and after the tick, as the tick takes off 0.25. The net
    // moves along z, away from z = 0.
    float step = m_speed - 0.125f;
    if (m_position.z > 0.0f)
        m_position.z += step;
    else
        m_position.z -= step;
    m_speed = m_speed <= 0.25f ? 0.0f : m_speed - 0.25f;
    m_facing = CAngle::Add(m_facing, CAngle::FromDegrees(2));
    m_matrixDirty = 1;
    TRAJ_RefreshMatrix();
}

// ---- PUCKTRJ ----

PUCKTRJ::PUCKTRJ() {
    SetName("PUCKTRJ");
}

void PUCKTRJ::Activate() {
    AI_TRAJ::Activate();
    m_tilt = m_tiltRate = CAngle();
    // The same value SetIceWear gives when the whole period is still left.
    m_frictionBase = -0.16f;
    m_tumbleUpdates = 0;
    m_pHeldPosition = nullptr;
}

void PUCKTRJ::AttachTrajectory(CTrajectory* t) {
    AI_TRAJ::AttachTrajectory(t);
    if (!m_pTrajectory) return;
    // Puts back the visibility that OnDetach noted, since OnDetach leaves the puck shown.
    if (m_shownBeforeRelease)
        RMShowPuck();
    else
        RMHidePuck();
}

void PUCKTRJ::OnDetach() {
    AI_TRAJ::OnDetach();
    // Must be read before the puck is shown, or the earlier state would be lost.
    m_shownBeforeRelease = RMIsPuckShown() ? 1 : 0;
    RMShowPuck();
}

void PUCKTRJ::Commit() {
    AI_TRAJ::Commit();
    // A held position lasts for one tick, so whoever holds the puck has to supply it again after
    // each Commit.
    m_pHeldPosition = nullptr;
}

void PUCKTRJ::PushOrientation() {
    if (m_pTrajectory) m_pTrajectory->m_orientationOrder = 0;
}

void PUCKTRJ::UpdateMatrix() {
    if (!m_pTrajectory) return;
    CMatrix4& m = m_pTrajectory->m_matrix;
    m.SetRotationXY(m_tilt.Get(), m_travelDir.Get());
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.SetTranslation(m_position.x, m_position.y, m_position.z);
}

void PUCKTRJ::UpdateRenderMatrix() {
    if (!Ready()) return;
    CMatrix4& m = m_pTrajectory->m_matrix;
    CVector3 p = m_position;
    float tilt = m_tilt.Get();
    // A held puck is drawn flat at the holder's position, with no blending or physics.
    if (m_pHeldPosition) {
        p = CVector3(m_pHeldPosition[0], m_pHeldPosition[1], m_pHeldPosition[2]);
        tilt = 0.0f;
    } else {
        float d = RenderTicks();
        if (d < 0.0f) {
            d = std::max(d, -1.0f);
            p = m_position + (m_position - m_prevPosition) * d;
        } else if (d > 0.0f) {
            d = std::min(d, 4.0f);
            // The physics runs on copies with tumbling off, so drawing ahead leaves the real puck
            // and its tilt untouched. The drawn tilt is worked out separately from the tilt rate.
            m_tumbleUpdates = 0;
            CVector3 v = m_velocity;
            float s = m_speed;
            AdvanceTicks(d, p, v, s);
            tilt = CAngle::Add(m_tilt, CAngle::ScaleSigned(m_tiltRate, d)).Get();
        }
    }
    m.SetRotationXY(tilt, m_travelDir.Get());
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.SetTranslation(p.x, p.y, p.z);
}

bool PUCKTRJ::SamplePosition(int32_t offset, CVector4* out) {
    // Just future times are simulated; offsets of zero or less, or a controller that isn't ready,
    // go to the base class.
    if (offset <= 0 || !Ready()) return CController::SamplePosition(offset, out);
    CVector3 p = m_position, v = m_velocity;
    float s = m_speed;
    // The flag is cleared while predicting and then put back, so that looking ahead can't turn
    // m_tilt.
    int32_t keep = m_tumbleUpdates;
    m_tumbleUpdates = 0;
    Advance(offset, p, v, s);
    m_tumbleUpdates = keep;
    *out = point(p);
    return true;
}

// The real tick: it works on the members themselves, and tumbling is on just for this call.
void PUCKTRJ::Step() {
    m_tumbleUpdates = 1;
    AdvanceTicks(1.0f, m_position, m_velocity, m_speed);
    m_tumbleUpdates = 0;
}

void PUCKTRJ::Advance(int32_t time, CVector3& position, CVector3& velocity, float& speed) {
    AdvanceTicks(float(time) / float(TickLength()), position, velocity, speed);
}

void PUCKTRJ::Slide(int32_t time, CVector3& position, CVector3& velocity, float& speed) {
    SlideTicks(float(time) / float(TickLength()), position, velocity, speed);
}

// Moves the puck t ticks under gravity, with speeds per tick and height in y. With t = 2, height
// 5, vertical speed 0, gravity -40 and restitution 0.5, it falls for 0.5 ticks, lands at -20,
// rebounds at 10, hops for 0.5 ticks, lands at -10 and settles, then slides for the last tick.
void PUCKTRJ::AdvanceTicks(float t, CVector3& p, CVector3& v, float& speed) {
    const float g = m_gravity;
    float vz = v.y;
    if (vz == 0.0f && p.y == 0.0f) {
        SlideTicks(t, p, v, speed);
        return;
    }
    // Height at the end of the step if nothing were in the way; below zero means the puck meets
    // the ice first.
    float h1 = p.y + t * (vz + t * g / 2.0f);
    if (h1 < 0.0f && g < 0.0f) {
        // It reaches the ice within the step: hop by hop until a soft landing
        // or a hop that outlasts the step.
        float remaining = t;
        // Time to the ice, the later root of height + vz * b + g * b * b / 2 = 0. The square
        // root's argument is held at zero or above against rounding.
        float q = vz / g;
        float b = -q + std::sqrt(std::max(0.0f, q * q - 2.0f * p.y / g));
        b = std::min(b, remaining);
        for (;;) {
            SlideTicks(b, p, v, speed);
            if (m_tumbleUpdates) AdvanceTilt(b);
            vz += g * b;
            p.y = 0.0f;
            remaining -= b;
            // A landing at 10 or slower ends the bouncing, which also keeps the loop from running
            // through ever shorter hops.
            if (vz >= -10.0f) {
                vz = 0.0f;
                v.y = 0.0f;
                SlideTicks(remaining, p, v, speed);
                if (m_tumbleUpdates) SettleFlat();
                return;
            }
            vz = -m_restitution * vz;
            // A hop from the ice lasts until the vertical speed is reversed: rebounding at 10
            // under gravity -40 takes 0.5 ticks.
            float hop = -2.0f * vz / g;
            if (hop < remaining) {
                b = hop;
                continue;
            }
            // The last hop outlasts the step, so height and time are counted from the latest
            // bounce, and the code after the loop finishes the move with them.
            h1 = remaining * (vz + remaining * g / 2.0f);
            t = remaining;
            break;
        }
    }
    // Must run before p.y takes its new height, because SlideTicks decides on friction from the
    // height at the start of the move.
    SlideTicks(t, p, v, speed);
    if (m_tumbleUpdates) AdvanceTilt(t);
    p.y = h1;
    v.y = vz + g * t;
}

// Moves along m_travelDir and uses the incoming v for nothing, writing it as a result. Speed stays
// constant while the puck is off the ice and falls steadily on it.
void PUCKTRJ::SlideTicks(float t, CVector3& p, CVector3& v, float& speed) {
    float s = speed;
    if (s <= 0.0f) {
        speed = 0.0f;
        v.x = v.z = 0.0f;
        return;
    }
    CVector3 u = unit(m_travelDir);
    if (p.y != 0.0f) {
        v.x = s * u.x, v.z = s * u.z;
        p.x += v.x * t, p.z += v.z * t;
        return;
    }
    float f = Deceleration();
    if (f >= 0.0f) { // no friction: it slides on
        v.x = s * u.x, v.z = s * u.z;
        p.x += v.x * t, p.z += v.z * t;
        return;
    }
    // Ticks until friction stops the puck: speed 4 with f = -0.16 stops after 25 ticks and 50
    // units. Cutting t there matters, as the formula below would otherwise carry the puck
    // backwards.
    float stop = -s / f;
    if (t < stop) {
        speed = s + f * t;
    } else {
        speed = 0.0f;
        t = stop;
    }
    float d = t * (s + f * t / 2.0f);
    p.x += u.x * d, p.z += u.z * d;
    v.x = speed * u.x, v.z = speed * u.z;
}

// Returns the clock time until the puck is at height h, and the time of the bounce before it, or 0
// if there is none. A target above a falling puck is looked for after one bounce, not after
// further ones.
std::pair<int32_t, int32_t> PUCKTRJ::TimeToHeight(float h) const {
    const float g = m_gravity, L = float(TickLength());
    float y = m_position.y, vz = m_velocity.y;
    int32_t bounce = 0;
    if (g >= 0.0f) return {NEVER, 0};
    if (h > y && vz == 0.0f) return {NEVER, 0};
    if (h > y && vz < 0.0f) {
        float q = vz / g;
        float tb = -q + std::sqrt(std::max(0.0f, q * q - 2.0f * y / g));
        float landing = vz + g * tb;
        // Such a soft landing is where AdvanceTicks stops the bouncing, so the puck won't rise
        // again.
        if (landing >= -10.0f) return {NEVER, 0};
        vz = -landing * m_restitution;
        bounce = int32_t(std::lround(tb * L));
        y = 0.0f;
    }
    // Time and height of the top of the arc; for a falling puck the time is negative, a top that
    // lies in the past.
    float ta = -vz / g;
    float ya = y + ta * (vz + ta * g / 2.0f);
    if (vz >= 0.0f && h > ya) return {NEVER, bounce};
    float m = std::sqrt(std::max(0.0f, 2.0f * (h - ya) / g));
    // The arc crosses h once on each side of its top. A higher target takes the rising crossing,
    // any other the falling one. From the ice at speed 20 under gravity -40 the top is 5 at 0.5
    // ticks, and height 3.75 is reached at 0.5 - 0.25 = 0.25 ticks.
    float tt = h > y ? ta - m : ta + m;
    return {bounce + int32_t(std::lround(L * tt)), bounce};
}

float PUCKTRJ::LaunchSpeed(float distance, float ticks) const {
    return distance / ticks - ticks * Deceleration() / 2.0f;
}

// Sets the vertical speed so that the puck is at the target's height when it gets there. The
// ground velocity must be set first, and the flight time assumes it stays constant. The lift stays
// zero for a target near the ice, close by, or not in the direction of travel.
void PUCKTRJ::LiftTo(const CVector3& target, float maxLift) {
    m_velocity.y = 0.0f;
    if (target.y <= 0.1f) return;
    float dx = target.x - m_position.x, dy = target.z - m_position.z;
    float vx = m_velocity.x, vy = m_velocity.z;
    float time;
    // The flight time comes from z when that gap is over 10, otherwise from x, so a tiny gap is
    // never divided by the speed along it.
    if (std::fabs(dy) > 10.0f) {
        if (vy == 0.0f || (dy > 0.0f) != (vy > 0.0f)) return;
        time = dy / vy;
    } else if (std::fabs(dx) > 10.0f) {
        if (vx == 0.0f || (dx > 0.0f) != (vx > 0.0f)) return;
        time = dx / vx;
    } else {
        return;
    }
    if (time < 0.2f) return;
    // Rising 4 units in 10 ticks under gravity -0.2 takes 0.4 + 1 = 1.4. The cap can leave the
    // puck below the target.
    m_velocity.y = std::min(maxLift, (target.y - m_position.y) / time - time * m_gravity / 2.0f);
}

float PUCKTRJ::PeakHeight() const {
    float vz = m_velocity.y;
    if (vz > 0.0f && m_gravity < 0.0f) return m_position.y - vz * vz / (2.0f * m_gravity);
    return m_position.y;
}

void PUCKTRJ::SetIceWear(float secondsLeft, float periodSeconds) {
    if (periodSeconds <= 0.0f) return;
    // Friction grows from -0.16 with the full period left, through -0.21 at half, to -0.26 at the
    // end.
    m_frictionBase = (1.0f - secondsLeft / periodSeconds) * -0.1f - 0.16f;
}

void PUCKTRJ::StartTumble() {
    // Either enough speed or enough height starts a tumble; a slow, low puck is laid flat instead.
    if (m_speed >= 10.0f || m_position.y >= 1.0f)
        m_tiltRate = CAngle::FromDegrees(RAND_Next(15) + 15);
    else
        SettleFlat();
}

void PUCKTRJ::SettleFlat() {
    m_tiltRate = CAngle();
    // Drops onto the nearer face: a tilt of 120 degrees ends at 180, one of 60 degrees at 0.
    m_tilt = CAngle::Magnitude(m_tilt).Get() > PI / 2.0f ? CAngle(PI) : CAngle();
}

void PUCKTRJ::AdvanceTilt(float ticks) {
    if (m_tiltRate.Get() != 0.0f) m_tilt = CAngle::Add(m_tilt, CAngle::Scale(m_tiltRate, ticks));
}

// ---- RP_TRAJ ----

RP_TRAJ::RP_TRAJ() {
    SetName("RP_TRAJ");
}

RP_TRAJ::~RP_TRAJ() {
    TRAJ_Unlink(this);
}

void RP_TRAJ::Bind(int actorIndex, const CClock* clock, CFigureDisplay figure) {
    m_actorIndex = actorIndex;
    m_pClock = clock;
    m_figure = figure;
    if (actorIndex != UNBOUND) m_active = 1;
}

void RP_TRAJ::AttachTrajectory(CTrajectory* t) {
    // Attaching twice is ignored, because a second pass would overwrite the saved live state with
    // replayed values.
    if (!t || t == m_pTrajectory) return;
    // The earlier controller and the live record are saved before the base attach takes the
    // trajectory over.
    m_pPrevious = t->m_pController;
    m_live.Assign(*t);
    CController::AttachTrajectory(t);
    t->m_positionOrder = 0;
    t->m_orientationOrder = 0;
    if (m_actorIndex == UNBOUND) return;
    t->m_tickLength = m_pClock && m_pClock->Unit() > 0 ? m_pClock->Unit() : DEFAULT_TICK;
    // Index 46 is shown and hidden through the puck calls; other actors have the low four bits of
    // their display mode saved and the mode set to 1.
    if (m_actorIndex == 46) {
        m_savedDisplay = RMIsPuckShown() ? 1 : 0;
    } else if (m_figure.displayMode) {
        m_savedDisplay = *m_figure.displayMode & 0xF;
        *m_figure.displayMode = 1;
    }
}

void RP_TRAJ::OnDetach() {
    if (m_actorIndex == UNBOUND || !m_pTrajectory) return;
    // The whole record goes back to how it was at attach, undoing the replayed samples.
    m_pTrajectory->Assign(m_live);
    if (m_actorIndex == 46) {
        if (m_savedDisplay & 0xF)
            RMShowPuck();
        else
            RMHidePuck();
    } else if (m_figure.displayMode) {
        *m_figure.displayMode = m_savedDisplay & 0xF;
    }
}

void RP_TRAJ::PushOrientation() {
    if (m_actorIndex == UNBOUND || !m_pTrajectory) return;
    CMatrix3 r;
    // The orientation is read back from the matrix, so SetSample has to have written the matrix
    // first.
    r.SetFromMatrix4(m_pTrajectory->m_matrix);
    m_pTrajectory->m_orientation.SetFromMatrix3(r);
}

void RP_TRAJ::SetSample(const CVector3& position, CAngle facing, CAngle tilt) {
    if (m_actorIndex == UNBOUND || !m_pTrajectory) return;
    CTrajectory& t = *m_pTrajectory;
    // The sample before becomes the previous one, so the order of these two lines matters.
    t.m_prevPosition = t.m_position;
    t.m_position = point(position);
    t.m_angles[0] = facing;
    t.m_angleMode = 1;
    t.m_prevTime = t.m_time;
    t.m_time = m_pClock ? m_pClock->Now() : t.m_time;
    CMatrix4& m = t.m_matrix;
    if (m_actorIndex == 46)
        m.SetRotationXY(tilt.Get(), facing.Get());
    else
        m.SetRotationY(facing.Get());
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.SetTranslation(position.x, position.y, position.z);
}

// ---- CScenePoseController ----

CScenePoseController::CScenePoseController(CTrajectory* sceneObject) : m_pObject(sceneObject) {
    // The pose is copied once here, so later changes to the scene object don't reach this
    // controller.
    if (!sceneObject) return;
    m_position = sceneObject->m_position;
    m_position.w = 1.0f;
    CMatrix3 r;
    r.SetFromMatrix4(sceneObject->m_matrix);
    CQuaternion q;
    q.SetFromMatrix3(r);
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // Scaled to unit length, except when it is too close to zero to divide by.
    if (len > 0.00001f) q = CQuaternion(q.x / len, q.y / len, q.z / len, q.w / len);
    m_orientation = q;
}

CScenePoseController::~CScenePoseController() {
    TRAJ_Unlink(this);
}

void CScenePoseController::AttachTrajectory(CTrajectory* t) {
    CController::AttachTrajectory(t);
    if (!m_pTrajectory) return;
    m_pTrajectory->m_positionOrder = 0;
    m_pTrajectory->m_orientationOrder = 0;
    m_pTrajectory->m_angleMode = 0;
}

// Writes the same captured pose on each call, which holds the object still.
void CScenePoseController::Integrate() {
    if (!Ready()) return;
    m_pTrajectory->m_position = m_position;
    m_pTrajectory->m_orientation = m_orientation;
}

void NETTRAJ_Update(Actor* net) {
    // A null actor, or one whose trajectory isn't a NETTRAJ, is left alone.
    if (auto* t = net ? dynamic_cast<NETTRAJ*>(net->trajectory) : nullptr) t->Slide();
}

// ---- Timed moves ----

namespace {

// A slot with no actor is free. Slots hold plain pointers that later ticks read through, so a move
// must be cancelled before its actor goes away.
struct TimedMove {
    Actor* actor = nullptr;
    float x = 0, y = 0;
    int ticksLeft = 0;
};
TimedMove g_timed[TRAJ_TIMED_MOVES];

} // namespace

int TRAJ_StartTimedMove(Actor* actor, float x, float y, int ticks) {
    if (!actor || !actor->trajectory || ticks <= 0) return -1;
    int slot = -1;
    // The actor's own slot is looked for first, so a new move replaces the running one and an
    // actor holds one slot at most. A full table gives -1.
    for (int i = 0; i < TRAJ_TIMED_MOVES && slot < 0; ++i)
        if (g_timed[i].actor == actor) slot = i;
    for (int i = 0; i < TRAJ_TIMED_MOVES && slot < 0; ++i)
        if (!g_timed[i].actor) slot = i;
    if (slot < 0) return -1;
    g_timed[slot] = TimedMove{actor, x, y, ticks};
    return slot;
}

void TRAJ_CancelTimedMoves(const Actor* actor) {
    // A null actor cancels the moves of all actors.
    for (TimedMove& m : g_timed)
        if (!actor || m.actor == actor) m = TimedMove{};
}

bool TRAJ_IsTimedMoveRunning(const Actor* actor) {
    // The first test keeps a null argument from matching the free slots.
    for (const TimedMove& m : g_timed)
        if (m.actor && m.actor == actor) return true;
    return false;
}

void TRAJ_ProcessTimedMoves() {
    if (!MATCH_IsPlayLive()) return;
    for (TimedMove& m : g_timed) {
        if (!m.actor) continue;
        AI_TRAJ* t = m.actor->trajectory;
        if (!t) {
            // An actor that has lost its trajectory can't be moved, so its slot is freed.
            m = TimedMove{};
            continue;
        }
        // A frozen actor keeps its remaining ticks and goes on where it stopped.
        if (m.actor->frozen) continue;
        // An even share of what is left each tick, as a velocity so that
        // the drawn frames between ticks glide too; the last tick lands on
        // the point exactly.
        t->m_velocity.x = (m.x - t->X()) / float(m.ticksLeft);
        t->m_velocity.y = 0.0f;
        t->m_velocity.z = (m.y - t->Y()) / float(m.ticksLeft);
        t->TRAJ_Move();
        t->TRAJ_StoreRounded();
        if (--m.ticksLeft <= 0) {
            // Without this, frames drawn after the last tick would glide on past the point.
            t->m_velocity = CVector3{};
            m = TimedMove{};
        }
    }
}
