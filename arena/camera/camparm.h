// The cameras' smoothing: a block of seven parameters (eye x, y, z, pitch,
// heading, roll, lens) each carried toward its goal by a damped spring run in
// fixed substeps of 0.1 timer tick, or along a timed cubic path; the easing
// curves of target glides; the percent-to-lens mapping; and the trajectory
// that drives the free camera. Times are timer ticks (120 a second).
#pragma once
#include "engine/math/vecmath.h"
#include "engine/traj/trajectory.h"

#include <cstdint>

enum : int { CMP_EYEX, CMP_EYEY, CMP_EYEZ, CMP_PITCH, CMP_HEADING, CMP_ROLL, CMP_LENS, CMP_COUNT };

// Parameter modes and update modes.
enum : uint8_t { CMPARM_SPRING = 1, CMPARM_PATH = 2 };
enum : int { CMUPDATE_OWN = 0, CMUPDATE_JUMP = 4, CMUPDATE_JUMPKEEPSPEED = 5 };

constexpr float CM_LENS_MIN = 0.013025f;
constexpr float CM_LENS_SPAN = 0.821475f;

struct CMParm {
    float value = 0, goal = 0, velocity = 0;
    uint8_t mode = CMPARM_SPRING;
    float damping = 7.0f, stiffness = 0.2f, maxSpeed = 100.0f;
    float coeff[4] = {}; // the path's cubic: coeff[0] s^3 + coeff[1] s^2 + coeff[2] s + coeff[3]
    float rate = 0, elapsed = 0, duration = 0;
};

struct CMParmBlock {
    CMParm p[CMP_COUNT];
};

// Every parameter at 0 and at rest in spring mode with the default
// constants; the lens at pi/6.
void CMInitBlock(CMParmBlock* block);
// The default constants: eye 7.0, 0.2, 100; angles 7.0, 0.2, pi/40; lens
// 7.0, 0.2, pi/100.
void CMDefaultSprings(CMParmBlock* block);

// Moves parameter p toward goal over dt ticks. mode 0 follows the
// parameter's own mode (spring or path), 4 jumps, 5 jumps keeping a speed;
// 1-3 change nothing. A goal that is not a finite number keeps the stored one.
void CMUpdateParm(CMParmBlock* block, float dt, int p, float goal, int mode);
void CMUpdateEye(CMParmBlock* block, float dt, const CVector3& point, int mode);
void CMUpdateLensParm(CMParmBlock* block, float dt, float goal, int mode);

void CMSetSpring(CMParmBlock* block, int p, float damping, float stiffness, float maxSpeed);
void CMSetEyeSprings(CMParmBlock* block, float damping, float stiffness, float maxSpeed);
void CMSetAngleSprings(CMParmBlock* block, float damping, float stiffness, float maxSpeed);
void CMSetLensSpring(CMParmBlock* block, float damping, float stiffness, float maxSpeed);

// A Hermite path from the current value and speed to goal over ticks, ending
// with slope endSlope (per tick). Not started when goal or slope is not a
// finite number, or ticks is not positive.
void CMStartPath(CMParmBlock* block, int p, float ticks, float goal, float endSlope);
// Every parameter on a path goes back to its spring.
void CMEndPaths(CMParmBlock* block);
// The cubic and its slope (per unit of s) of a parameter's path at s.
float CMPathValue(const CMParm& parm, float s);
float CMPathSlope(const CMParm& parm, float s);

// Easing 0 smoothstep, 1 2u^2 - u^3, 2 u^2 - u^3 + u.
float CMEase(int easing, float u);
inline float CMSmoothStep(float u) {
    return CMEase(0, u);
}
// Wraps an angle into [-pi, pi).
float CMWrapPi(float a);

// (100 - percent) x 0.01 x 0.821475 + 0.013025 radians.
float CMLensFromPercent(float percent);

// The camera messages ("NAN in CMUpdateParm", a bad camera id, a mode that
// cannot be restored): standard error unless a test takes them. They never
// end the program.
using CMMessageSink = void (*)(const char* text);
void CM_SetMessageSink(CMMessageSink sink);
void CM_Message(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The free camera's trajectory: beside the base trajectory two arrays of
// three keys and five linear functions of time (a + b t) for the lens: 0 the
// zoom, 1-4 the lens values, and two flags.
class CCameraTrajectory : public CTrajectory {
  public:
    struct Linear {
        float a = 0, b = 0;
        float At(float t) const { return a + b * t; }
    };
    void Assign(const CTrajectory& other) override;
    void Reset() override;
    void Commit() override;
    // Evaluates the lens functions at time t (the control segment's time).
    void Evaluate(float t);

    CVector3 m_keys[3];
    CVector3 m_workKeys[3];
    Linear m_lens[5];
    // What the last Evaluate gave.
    float m_fov = 0.5235988f;
    float m_values[4] = {};
    int m_flag1 = 0, m_flag2 = 0;
};
// The free camera's field of view at zoom c (clamped into 0..1):
// c = 0 gives 0.8345 radians, c = 1 gives 0.013025.
float CMFreeCameraLens(float c);
