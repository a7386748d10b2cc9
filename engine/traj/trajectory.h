// Everything in a match that moves is a pair: a CTrajectory holds one
// object's kinematic state (matrix, position, velocity, acceleration,
// orientation as a yaw angle or a quaternion) with the same state one
// simulation tick earlier; a CController drives one attached trajectory.
// Per tick the controller pass calls Commit before the tick's updates,
// Integrate after them and AdvanceTime after the replay recorder; per drawn
// frame UpdateRenderMatrix builds the matrix for the display time,
// interpolating between the last two ticks or extrapolating beyond the last.
// Game thread only.
#pragma once
#include "engine/math/vecmath.h"
#include "shell/clock/clock.h"

#include <cstdint>

class CController;

class CTrajectory {
  public:
    CTrajectory();
    virtual ~CTrajectory() = default;
    CTrajectory(const CTrajectory&) = delete;
    CTrajectory& operator=(const CTrajectory&) = delete;

    // Copies the state, time stamps, tick length, orders and flags; the
    // name and the controller link stay.
    virtual void Assign(const CTrajectory& other);
    virtual void Reset() { Clear(); }
    // The start-of-tick snapshot: the previous state = the current one.
    virtual void Commit();

    // Zero motion at the origin, identity orientation, time 0, position
    // order kept, orientation order 2, quaternion mode, no previous state.
    void Clear();
    void SetActive(bool flag);
    // Leaves the controller that drives it (which hears OnDetach) and goes
    // inactive.
    void Detach();
    void UpdateMatrix();
    // The orientation as a quaternion (rebuilt from the yaw in angle mode,
    // after the controller's PushOrientation).
    const CQuaternion& GetOrientation();
    // Angle i (0 yaw, 1 yaw rate, 2 yaw acceleration); in quaternion mode
    // the yaw and its rate are recovered where the rotation is about y alone.
    CAngle GetAngle(int i);

    char m_name[8];
    CController* m_pController = nullptr;
    CMatrix4 m_matrix;
    CVector4 m_position, m_velocity, m_acceleration;
    CVector4 m_prevPosition, m_prevVelocity, m_prevAcceleration;
    CQuaternion m_orientation;
    CQuaternion m_prevOrientation;
    CVector3 m_angularVelocity;
    CVector3 m_prevAngularVelocity;
    CAngle m_angles[3];
    CAngle m_prevAngles[3];
    int32_t m_time = 0;
    int32_t m_prevTime = 0;
    int32_t m_tickLength = 0; // clock units per simulation tick
    int32_t m_positionOrder = 0;    // 0 still, 1 velocity, 2 velocity and acceleration
    int32_t m_orientationOrder = 0; // likewise for the orientation
    uint8_t m_active = 0;
    uint8_t m_noPrevious = 1;
    uint8_t m_angleMode = 0; // 1: the orientation is the yaw about +y alone
};

class CController {
  public:
    CController();
    virtual ~CController() = default;
    CController(const CController&) = delete;
    CController& operator=(const CController&) = delete;

    virtual void AttachTrajectory(CTrajectory* t);
    virtual void OnDetach() = 0;
    virtual void Commit();
    virtual void Integrate();
    virtual void AdvanceTime();
    virtual void UpdateRenderMatrix();
    // A subclass writes its own orientation into the trajectory here.
    virtual void PushOrientation() {}
    virtual bool SamplePositionXYZ(int32_t offset, float* x, float* y, float* z);
    // The position offset clock units from the trajectory's time: predicted
    // ahead, interpolated behind (never before the previous tick).
    virtual bool SamplePosition(int32_t offset, CVector4* out);
    virtual bool ReservedQueryA(int32_t, int32_t) { return false; }
    virtual bool ReservedQueryB(int32_t, int32_t) { return false; }
    virtual void Activate() { SetActive(true); }
    virtual void UpdateMatrix();

    // At most 7 characters are kept; null changes nothing.
    void SetName(const char* text);
    void SetActive(bool flag);
    bool Ready() const { return m_active && m_pTrajectory; }

    char m_name[8];
    CTrajectory* m_pTrajectory = nullptr;
    int32_t m_active = 0;
    // Set by the owner (the game clock's tick and display clocks): the time
    // of the last simulation tick, whose unit is the tick's length, and the
    // time being drawn.
    const CClock* m_pTickClock = nullptr;
    const CClock* m_pDisplayClock = nullptr;
};
