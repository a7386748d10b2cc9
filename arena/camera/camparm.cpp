/*
 * Carries camera parameters toward their goals and evaluates the free camera's lens. CMUpdateParm
 * does the stepping: by the parameter's stored mode it runs the damped spring or evaluates the
 * cubic that CMStartPath prepared, and leaves value, goal and velocity in the CMParm for the next
 * call. Because both modes share value and velocity, a path starts at the spring's speed and the
 * spring resumes at the path's. CCameraTrajectory works apart from these blocks and computes its
 * outputs from linear functions of time.
 */
#include "arena/camera/camparm.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

CMMessageSink g_sink = nullptr;

// Relies on pitch, heading and roll being neighbours in the enum, as the loop in CMSetAngleSprings
// does.
bool is_angle(int p) {
    return p >= CMP_PITCH && p <= CMP_ROLL;
}

// The value moved by whole turns to within pi of the goal.
float wrap_near(float value, float goal) {
    return goal + CMWrapPi(value - goal);
}

} // namespace

void CM_SetMessageSink(CMMessageSink sink) {
    g_sink = sink;
}

// Text beyond 255 characters is cut off. The sink receives a pointer into this stack buffer, so it
// must copy whatever it wants to keep.
void CM_Message(const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    if (g_sink)
        g_sink(text);
    else
        std::fputs(text, stderr);
}

float CMWrapPi(float a) {
    if (!std::isfinite(a)) return 0.0f;
    const float twoPi = mathconst::TWO_PI, pi = mathconst::PI;
    a = std::fmod(a + pi, twoPi);
    // fmod keeps the sign of its dividend, so a negative remainder needs one more turn. For a =
    // 3pi/2, 5pi/2 leaves pi/2 and the result is -pi/2.
    if (a < 0) a += twoPi;
    return a - pi;
}

// The curves all go from 0 at u = 0 to 1 at u = 1 and differ in their end slopes: case 1 goes from
// slope 0 to 1, case 2 from 1 to 0, and the default is flat at both ends. u is not clamped.
float CMEase(int easing, float u) {
    switch (easing) {
    case 1:
        return 2 * u * u - u * u * u;
    case 2:
        return u * u - u * u * u + u;
    default:
        return 3 * u * u - 2 * u * u * u;
    }
}

float CMLensFromPercent(float percent) {
    return (100.0f - percent) * 0.01f * CM_LENS_SPAN + CM_LENS_MIN;
}

void CMDefaultSprings(CMParmBlock* b) {
    CMSetEyeSprings(b, 7.0f, 0.2f, 100.0f);
    CMSetAngleSprings(b, 7.0f, 0.2f, mathconst::PI / 40.0f);
    CMSetLensSpring(b, 7.0f, 0.2f, mathconst::PI / 100.0f);
}

void CMInitBlock(CMParmBlock* b) {
    for (CMParm& p : b->p) p = CMParm{};
    CMDefaultSprings(b);
    // Setting value and goal together leaves the spring no distance to cover, so the lens starts
    // at rest.
    b->p[CMP_LENS].value = b->p[CMP_LENS].goal = mathconst::PI / 6.0f;
}

void CMSetSpring(CMParmBlock* b, int p, float damping, float stiffness, float maxSpeed) {
    if (p < 0 || p >= CMP_COUNT) return;
    b->p[p].damping = damping;
    b->p[p].stiffness = stiffness;
    b->p[p].maxSpeed = maxSpeed;
}

void CMSetEyeSprings(CMParmBlock* b, float damping, float stiffness, float maxSpeed) {
    for (int p = CMP_EYEX; p <= CMP_EYEZ; ++p) CMSetSpring(b, p, damping, stiffness, maxSpeed);
}

void CMSetAngleSprings(CMParmBlock* b, float damping, float stiffness, float maxSpeed) {
    for (int p = CMP_PITCH; p <= CMP_ROLL; ++p) CMSetSpring(b, p, damping, stiffness, maxSpeed);
}

void CMSetLensSpring(CMParmBlock* b, float damping, float stiffness, float maxSpeed) {
    CMSetSpring(b, CMP_LENS, damping, stiffness, maxSpeed);
}

float CMPathValue(const CMParm& q, float s) {
    return ((q.coeff[0] * s + q.coeff[1]) * s + q.coeff[2]) * s + q.coeff[3];
}

float CMPathSlope(const CMParm& q, float s) {
    return (3 * q.coeff[0] * s + 2 * q.coeff[1]) * s + q.coeff[2];
}

void CMUpdateParm(CMParmBlock* b, float dt, int p, float goal, int mode) {
    if (p < 0 || p >= CMP_COUNT) return;
    CMParm& q = b->p[p];
    if (!std::isfinite(goal)) {
        goal = q.goal;
        CM_Message("NAN in CMUpdateParm\n");
    }
    // Makes an angle turn the short way: value 3.0 with goal -3.0 becomes about -3.28, leaving
    // 0.28 to travel instead of 6.
    if (is_angle(p)) q.value = wrap_near(q.value, goal);
    // Guarantees at least one substep below.
    if (dt < 0.1f) dt = 0.1f;
    switch (mode) {
    case CMUPDATE_JUMP:
        q.value = q.goal = goal;
        q.velocity = 0;
        q.mode = CMPARM_SPRING;
        return;
    case CMUPDATE_JUMPKEEPSPEED:
        q.velocity = (q.value - goal) / dt;
        q.value = q.goal = goal;
        q.mode = CMPARM_SPRING;
        return;
    case 1:
    case 2:
    case 3:
        return;
    case CMUPDATE_OWN:
        break;
    default:
        CM_Message("invalid camera parameter %d update mode = %d\n", p, mode);
        return;
    }
    if (q.mode == CMPARM_SPRING) {
        q.goal = goal;
        long steps = std::lrint(dt * 10.0f);
        float d = q.value - q.goal, v = q.velocity;
        for (long i = 0; i < steps; ++i) {
            // The new speed comes from the old speed and distance, and d then moves by the old
            // speed. With d = 10, v = 0 and the default eye spring, the first substep gives v =
            // -0.2 and leaves d at 10; the second gives v = -0.26 and d = 9.98. The clamp needs
            // maxSpeed to be zero or more.
            float next = v - (v * q.damping + d * q.stiffness) * 0.1f;
            next = std::clamp(next, -q.maxSpeed, q.maxSpeed);
            d += v * 0.1f;
            v = next;
        }
        q.value = q.goal + d;
        q.velocity = v;
    } else if (q.mode == CMPARM_PATH) {
        q.elapsed += dt;
        if (q.elapsed >= q.duration) {
            // The slope is per unit of s, so rate turns it into a speed per tick, which the spring
            // inherits.
            q.velocity = CMPathSlope(q, 1.0f) * q.rate;
            q.value += q.velocity * dt;
            q.mode = CMPARM_SPRING;
            q.goal = q.value;
        } else {
            float s = q.elapsed * q.rate;
            q.value = q.goal = CMPathValue(q, s);
            q.velocity = CMPathSlope(q, s) * q.rate;
        }
    } else {
        CM_Message("invalid camera parameter %d update mode = %d\n", p, int(q.mode));
    }
}

void CMUpdateEye(CMParmBlock* b, float dt, const CVector3& point, int mode) {
    CMUpdateParm(b, dt, CMP_EYEX, point.x, mode);
    CMUpdateParm(b, dt, CMP_EYEY, point.y, mode);
    CMUpdateParm(b, dt, CMP_EYEZ, point.z, mode);
}

void CMUpdateLensParm(CMParmBlock* b, float dt, float goal, int mode) {
    CMUpdateParm(b, dt, CMP_LENS, goal, mode);
}

void CMStartPath(CMParmBlock* b, int p, float ticks, float goal, float endSlope) {
    if (p < 0 || p >= CMP_COUNT) return;
    // Written as !(ticks > 0) so that a NaN is refused too.
    if (!std::isfinite(goal) || !std::isfinite(endSlope) || !(ticks > 0)) return;
    CMParm& q = b->p[p];
    q.mode = CMPARM_PATH;
    q.elapsed = 0;
    q.duration = ticks;
    q.rate = 1.0f / ticks;
    if (is_angle(p)) q.value = wrap_near(q.value, goal);
    // s runs from 0 to 1 over the whole path, so speeds per tick are scaled by ticks. From rest at
    // 0 to goal 10 with end slope 0 the coefficients are -20, 30, 0, 0, which gives 5 at s = 0.5.
    const float x = q.value, g = goal, s0 = q.velocity * ticks, s1 = endSlope * ticks;
    q.coeff[0] = 2 * (x - g) + s0 + s1;
    q.coeff[1] = 3 * (g - x) - 2 * s0 - s1;
    q.coeff[2] = s0;
    q.coeff[3] = x;
}

void CMEndPaths(CMParmBlock* b) {
    for (CMParm& q : b->p)
        if (q.mode == CMPARM_PATH) q.mode = CMPARM_SPRING;
}

// ---- The free camera's trajectory ----

float CMFreeCameraLens(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    // Linear in the reciprocal of 70c + 30, so the view narrows fastest near c = 0: c = 0.5
    // already gives about 0.203 radians.
    return (1.0f / (70.0f * c + 30.0f) - 0.01f) * 42.857143f * CM_LENS_SPAN + CM_LENS_MIN;
}

void CCameraTrajectory::Assign(const CTrajectory& other) {
    // The keys and lens functions belong to the control segment driving
    // this trajectory; only the kinematic state is copied.
    CTrajectory::Assign(other);
}

void CCameraTrajectory::Reset() {
    for (int i = 0; i < 3; ++i) m_keys[i] = m_workKeys[i] = CVector3();
    for (Linear& l : m_lens) l = Linear{};
    CTrajectory::Reset();
}

void CCameraTrajectory::Commit() {
    for (int i = 0; i < 3; ++i) m_keys[i] = m_workKeys[i];
    CTrajectory::Commit();
}

void CCameraTrajectory::Evaluate(float t) {
    m_fov = CMFreeCameraLens(m_lens[0].At(t));
    m_values[0] = m_values[1] = m_values[2] = 0;
    m_flag1 = m_flag2 = 0;
    float v1 = m_lens[1].At(t);
    if (v1 > 0) {
        m_values[0] = v1;
        float v2 = m_lens[2].At(t), v3 = m_lens[3].At(t);
        // v2 counts only at or above v1, and v3 only at or below it; a rejected one stays 0 with
        // its flag clear. With v1 = 50, v2 = 80 and v3 = 20 both flags are set.
        if (v2 > 0 && v2 >= v1) m_values[1] = v2, m_flag2 = 1;
        if (v3 > 0 && v3 <= v1) m_values[2] = v3, m_flag1 = 1;
    }
    m_values[3] = m_lens[4].At(t);
}
