/*
 * Steps moving objects through simulation ticks and builds their matrices. Commit copies the
 * current state into the previous one, Integrate adds one tick of motion, and AdvanceTime rebuilds
 * the matrix and stamps the new time. Drawing and position sampling then work from both copies,
 * going back towards the previous state or forward from the current one. Velocities and
 * accelerations are per tick, so Integrate needs no time factor. Controller and trajectory point
 * at each other, and attaching or detaching has to change both sides.
 */
#include "engine/traj/trajectory.h"

#include <cmath>
#include <cstring>

namespace {

const CVector4 ORIGIN(0, 0, 0, 1);

// A cleared matrix (no translation, element 15 = 1) turned by the yaw.
void yawMatrix(CMatrix4& m, float yaw) {
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.m[12] = m.m[13] = m.m[14] = 0;
    m.m[15] = 1;
    m.SetRotationY(yaw);
}

void normaliseQuat(CQuaternion& q) {
    float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (len > 0.00001f) {
        float r = 1.0f / len;
        q = CQuaternion(q.x * r, q.y * r, q.z * r, q.w * r);
    }
}

// q + s * (w q) on all four components.
CQuaternion advanceQuat(const CQuaternion& q, const CVector3& w, float s) {
    CQuaternion d = QuatMulPure(q, w);
    return {q.x + s * d.x, q.y + s * d.y, q.z + s * d.z, q.w + s * d.w};
}

} // namespace

// ---- CTrajectory ----

CTrajectory::CTrajectory() {
    std::memcpy(m_name, "DFLTTRJ", 8);
    Clear();
}

void CTrajectory::Clear() {
    m_position = m_velocity = m_acceleration = ORIGIN;
    for (CAngle& a : m_angles) a = CAngle();
    m_orientation = CQuaternion();
    m_angularVelocity = CVector3();
    // Commit copies terms up to the position order, so the order is raised to 2 for that call,
    // which carries the zeroed velocity and acceleration into the previous state, and is then put
    // back.
    const int32_t order = m_positionOrder;
    m_positionOrder = m_orientationOrder = 2;
    m_angleMode = 0;
    m_time = 0;
    Commit();
    m_positionOrder = order;
    // Has to follow Commit, which clears this flag.
    m_noPrevious = 1;
    UpdateMatrix();
}

void CTrajectory::Assign(const CTrajectory& o) {
    if (&o == this) return;
    m_matrix = o.m_matrix;
    m_position = o.m_position, m_velocity = o.m_velocity, m_acceleration = o.m_acceleration;
    m_prevPosition = o.m_prevPosition, m_prevVelocity = o.m_prevVelocity;
    m_prevAcceleration = o.m_prevAcceleration;
    m_orientation = o.m_orientation, m_prevOrientation = o.m_prevOrientation;
    m_angularVelocity = o.m_angularVelocity, m_prevAngularVelocity = o.m_prevAngularVelocity;
    for (int i = 0; i < 3; ++i) m_angles[i] = o.m_angles[i], m_prevAngles[i] = o.m_prevAngles[i];
    m_time = o.m_time, m_prevTime = o.m_prevTime, m_tickLength = o.m_tickLength;
    m_positionOrder = o.m_positionOrder, m_orientationOrder = o.m_orientationOrder;
    m_active = o.m_active, m_noPrevious = o.m_noPrevious, m_angleMode = o.m_angleMode;
}

void CTrajectory::Commit() {
    const CVector4* now[3] = {&m_position, &m_velocity, &m_acceleration};
    CVector4* prev[3] = {&m_prevPosition, &m_prevVelocity, &m_prevAcceleration};
    for (int i = 0; i <= m_positionOrder && i < 3; ++i) *prev[i] = *now[i];
    if (m_angleMode) {
        for (int i = 0; i <= m_orientationOrder && i < 3; ++i) m_prevAngles[i] = m_angles[i];
        // GetOrientation also refreshes the angular velocity from the yaw rate, so it must run
        // before that is copied below.
        m_prevOrientation = GetOrientation();
    } else {
        m_prevOrientation = m_orientation;
    }
    if (m_orientationOrder != 0) m_prevAngularVelocity = m_angularVelocity;
    m_noPrevious = 0;
    m_prevTime = m_time;
}

// Switching either way drops the history: time restarts at 0, and SamplePosition refuses to look
// back on a moving trajectory until the next Commit.
void CTrajectory::SetActive(bool flag) {
    m_time = 0;
    m_active = flag ? 1 : 0;
    m_noPrevious = 1;
}

void CTrajectory::Detach() {
    if (CController* c = m_pController) {
        // The callback runs while the links still stand and may change them, hence the second look
        // at both pointers.
        c->OnDetach();
        // A controller that has since taken another trajectory keeps it.
        if (m_pController == c && c->m_pTrajectory == this) {
            c->SetActive(false);
            c->m_pTrajectory = nullptr;
        }
    }
    SetActive(false);
    m_pController = nullptr;
}

void CTrajectory::UpdateMatrix() {
    if (m_angleMode)
        yawMatrix(m_matrix, m_angles[0]);
    else
        m_orientation.ToMatrix4(m_matrix);
    m_matrix.m[12] = m_position.x, m_matrix.m[13] = m_position.y, m_matrix.m[14] = m_position.z;
}

const CQuaternion& CTrajectory::GetOrientation() {
    if (m_angleMode) {
        // A turn about y is stored by its half angle: a yaw of 1.5708 gives (0, 0.707, 0, 0.707).
        float half = m_angles[0].Get() * 0.5f;
        m_orientation = CQuaternion(0, std::sin(half), 0, std::cos(half));
        if (m_orientationOrder != 0) m_angularVelocity = CVector3(0, m_angles[1].Get(), 0);
    }
    if (m_pController) m_pController->PushOrientation();
    return m_orientation;
}

CAngle CTrajectory::GetAngle(int i) {
    if (i < 0 || i > 2) return CAngle();
    if (m_angleMode) return m_angles[i];
    m_angles[i] = CAngle();
    if (i == 0) {
        const CQuaternion& q = m_orientation;
        // Outside -1 to 1 acos returns NaN, so such a w leaves the default angle. With w = 0.7071
        // the yaw is 2 * 0.7854 = 1.5708.
        if (q.x == 0.0f && q.z == 0.0f && q.w >= -1.0f && q.w <= 1.0f) m_angles[0] = CAngle(2.0f * std::acos(q.w));
    } else if (i == 1) {
        if (m_angularVelocity.x == 0.0f && m_angularVelocity.z == 0.0f) m_angles[1] = CAngle(m_angularVelocity.y);
    }
    return m_angles[i];
}

// ---- CController ----

CController::CController() {
    std::memcpy(m_name, "DFLTCTL", 8);
}

void CController::SetName(const char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    if (n > 7) n = 7;
    std::memcpy(m_name, text, n);
    m_name[n] = 0;
}

void CController::SetActive(bool flag) {
    m_active = flag ? 1 : 0;
    if (m_pTrajectory) m_pTrajectory->SetActive(flag);
}

void CController::AttachTrajectory(CTrajectory* t) {
    if (!t || t == m_pTrajectory) return;
    // Takes t away from its former controller first. SetActive then reaches t through the new
    // pointer, restarting its time and marking it as without a previous state.
    t->Detach();
    m_pTrajectory = t;
    SetActive(true);
    t->m_active = uint8_t(m_active);
    t->m_pController = this;
}

void CController::Commit() {
    if (Ready()) m_pTrajectory->Commit();
}

void CController::Integrate() {
    if (!Ready()) return;
    CTrajectory& t = *m_pTrajectory;
    if (t.m_positionOrder > 0) {
        // The old velocity moves the position before it changes: from 0, with velocity 2 and
        // acceleration 1, the position becomes 2, then 2.5, and the velocity 3.
        t.m_position = t.m_position.Add(t.m_velocity);
        if (t.m_positionOrder == 2) {
            t.m_position = t.m_position.Add(t.m_acceleration.Scale(0.5f));
            t.m_velocity = t.m_velocity.Add(t.m_acceleration);
        }
    }
    if (t.m_orientationOrder < 1) return;
    if (t.m_angleMode) {
        t.m_angles[0] = CAngle::Add(t.m_angles[0], t.m_angles[1]);
        if (t.m_orientationOrder == 2) {
            t.m_angles[0] = CAngle::Add(t.m_angles[0], CAngle::ScaleSigned(t.m_angles[2], 0.5f));
            t.m_angles[1] = CAngle::Add(t.m_angles[1], t.m_angles[2]);
        }
        return;
    }
    // A first-order step that lengthens the quaternion: identity with w = (0, 0.2, 0) becomes (0,
    // 0.1, 0, 1), of length 1.005, so it is scaled back to 1.
    t.m_orientation = advanceQuat(t.m_orientation, t.m_angularVelocity, 0.5f);
    normaliseQuat(t.m_orientation);
}

void CController::AdvanceTime() {
    if (!Ready()) return;
    UpdateMatrix();
    // Counted from the previous time, so a second call without a Commit between them does not
    // advance the time again.
    m_pTrajectory->m_time = m_pTrajectory->m_prevTime + m_pTrajectory->m_tickLength;
}

void CController::UpdateRenderMatrix() {
    if (!Ready()) return;
    // Without both clocks, or with a tick of no length, the current state.
    const int32_t unit = m_pTickClock ? m_pTickClock->Unit() : 0;
    if (!m_pTickClock || !m_pDisplayClock || unit <= 0) {
        UpdateMatrix();
        return;
    }
    CTrajectory& t = *m_pTrajectory;
    // Display time relative to the last tick, in ticks: 165 units behind with a unit of 330 gives
    // -0.5. The 64-bit subtraction cannot overflow.
    const float f =
        float(int64_t(m_pDisplayClock->Now()) - int64_t(m_pTickClock->Now())) / float(unit);
    if (f > 4.0f || f == 0.0f) {
        UpdateMatrix();
        return;
    }
    CMatrix4& m = t.m_matrix;
    CVector3 p;
    if (f > 0.0f) {
        // Integrate's formulas scaled by f and worked on local copies, so f = 1 matches one
        // further tick while the stored motion stays as it was.
        p = t.m_position.XYZ();
        if (t.m_positionOrder > 0) p.AddTo(t.m_velocity.Scale(f));
        if (t.m_positionOrder > 1) p.AddTo(t.m_acceleration.Scale(f * f * 0.5f));
        if (t.m_angleMode) {
            CAngle yaw = t.m_angles[0];
            if (t.m_orientationOrder > 0) yaw = CAngle::Add(yaw, CAngle::ScaleSigned(t.m_angles[1], f));
            if (t.m_orientationOrder > 1) yaw = CAngle::Add(yaw, CAngle::ScaleSigned(t.m_angles[2], f * f * 0.5f));
            yawMatrix(m, yaw);
        } else {
            CQuaternion q = advanceQuat(t.m_orientation, t.m_angularVelocity, f * 0.5f);
            normaliseQuat(q);
            q.ToMatrix4(m);
        }
    } else if (f > -1.0f) {
        // f is negative here and steps back from the current position: previous 8, current 10 and
        // f = -0.5 give 9. The orientation is blended forward from the previous one, hence g = f +
        // 1.
        p = t.m_position.XYZ() + (t.m_position.XYZ() - t.m_prevPosition.XYZ()) * f;
        const float g = f + 1.0f;
        if (t.m_angleMode) {
            yawMatrix(m, LerpAngle(t.m_prevAngles[0], t.m_angles[0], g));
        } else {
            CQuaternion q;
            q.Slerp(t.m_prevOrientation, t.m_orientation, g);
            q.ToMatrix4(m);
        }
    } else {
        p = t.m_prevPosition.XYZ();
        if (t.m_angleMode)
            yawMatrix(m, t.m_prevAngles[0]);
        else
            t.m_prevOrientation.ToMatrix4(m);
    }
    m.m[12] = p.x, m.m[13] = p.y, m.m[14] = p.z;
}

bool CController::SamplePositionXYZ(int32_t offset, float* x, float* y, float* z) {
    CVector4 p;
    if (!SamplePosition(offset, &p)) return false;
    *x = p.x, *y = p.y, *z = p.z;
    return true;
}

bool CController::SamplePosition(int32_t a, CVector4* out) {
    if (!Ready()) return false;
    const CTrajectory& t = *m_pTrajectory;
    CVector4 p = t.m_position;
    if (t.m_positionOrder == 0 || a == 0) {
        *out = p;
        return true;
    }
    // A trajectory whose owner never set the tick length cannot be sampled
    // off its own time.
    if (t.m_tickLength <= 0) return false;
    // The offset in ticks: 495 units of a 330-unit tick are 1.5, which with velocity 2 and
    // acceleration 1 adds 3 + 1.125.
    const float x = float(a) / float(t.m_tickLength);
    if (a > 0) {
        if (t.m_positionOrder == 2) p = p.Add(t.m_acceleration.Scale(x * x * 0.5f));
        p = p.Add(t.m_velocity.Scale(x));
    } else {
        if (t.m_noPrevious) return false;
        // Landing on the previous time returns the stored position without rounding. Otherwise x
        // is negative and takes back that share of the last tick's movement.
        if (int64_t(t.m_time) + a == int64_t(t.m_prevTime))
            p = t.m_prevPosition;
        else
            p = p.Add(t.m_position.Sub(t.m_prevPosition).Scale(x));
    }
    *out = p;
    return true;
}

void CController::UpdateMatrix() {
    if (m_pTrajectory) m_pTrajectory->UpdateMatrix();
}
