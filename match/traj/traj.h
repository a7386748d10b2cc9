// The controllers that move the match's actors. Each holds its actor's state
// in rink terms (position, velocity, facing, direction of travel, speed) and,
// in the fixed passes of every simulation tick, writes it into the scene
// trajectory its figure draws from; between ticks it builds the matrix for
// the exact time of a drawn frame.
//
// Positions are (x, height, y): x across the rink, y along it (goal lines at
// +-4272). Angles are radians from +y, so direction a is (sin a, 0, cos a).
// Speeds are units a tick; times are clock units (330 a tick).
//
//   AI_TRAJ   the common part
//   SKELTRJ   skaters, goalies and officials (actors 0-43): animation root motion
//   NETTRAJ   the nets (44, 45): the slide of a dislodged net
//   PUCKTRJ   the puck (46): flight, bounces, friction, tumbling, predictions
//   RP_TRAJ   holds an actor's trajectory during replay playback
//   CScenePoseController  a fixed pose taken from a scene object
#pragma once
#include "engine/traj/trajectory.h"

struct Actor;

#include <cstdint>
#include <utility>

struct AnimState;

// A controller that goes away leaves its trajectory without a controller.
void TRAJ_Unlink(CController* c);

// What a skater's controller needs of its posed skeleton: the chain of
// playing animations and the posing. The characters provide it; without one
// the skeleton operations answer false.
class CSkeletonLink {
  public:
    virtual ~CSkeletonLink() = default;
    virtual AnimState* Chain() = 0;
    // Poses the skeleton at the trajectory's matrix.
    virtual void Pose(const CMatrix4& root) = 0;
    virtual void UpdateHierarchy() = 0;
    virtual bool Joint(int index, float out[3]) = 0;
    // Marks the current animation as used by a player.
    virtual void MarkAnimInUse() = 0;
};

class AI_TRAJ : public CController {
  public:
    AI_TRAJ();
    ~AI_TRAJ() override;

    void AttachTrajectory(CTrajectory* t) override; // attach and push
    void OnDetach() override;                       // push, deactivate
    void Commit() override;
    void Integrate() override; // push position and facing
    void AdvanceTime() override;
    void UpdateRenderMatrix() override {}
    void PushOrientation() override;
    void Activate() override; // reset
    void UpdateMatrix() override;

    // Reset, then the actor and the clock that stamps its ticks (and the
    // display clock the drawn frames are built for).
    void TRAJ_Bind(int actorIndex, const CClock* tickClock, const CClock* displayClock = nullptr);
    void TRAJ_SetX(float v);
    void TRAJ_SetHeight(float v);
    void TRAJ_SetY(float v);
    void TRAJ_SetPosition(float x, float y) { TRAJ_SetX(x), TRAJ_SetY(y); }
    void TRAJ_SetPosition3(float x, float h, float y) { TRAJ_SetX(x), TRAJ_SetHeight(h), TRAJ_SetY(y); }
    void TRAJ_UpdateVelocity();
    void TRAJ_Step();
    void TRAJ_Move();
    void TRAJ_UpdateSpeedAndDirection();
    void TRAJ_RefreshMatrix();
    // Rounded x and y for the integer rink tests.
    void TRAJ_StoreRounded();

    float X() const { return m_position.x; }
    float H() const { return m_position.y; }
    float Y() const { return m_position.z; }
    float PrevY() const { return m_prevPosition.z; }
    // Clock units a tick: the clock's, else 330.
    int32_t TickLength() const;

    CVector3 m_position, m_prevPosition;
    CVector3 m_velocity, m_prevVelocity;
    int32_t m_time = 0, m_prevTime = 0;
    int32_t m_changed = 0;
    CAngle m_facing, m_prevFacing;
    int32_t m_matrixDirty = 0;
    CAngle m_facingTurnStep;
    CAngle m_travelDir;
    CAngle m_travelTurnStep;
    float m_speed = 0;
    int32_t m_roundedX = 0, m_roundedY = 0;
    int32_t m_actorIndex = -1;

  protected:
    void PushState(); // position, velocity and facing into the trajectory
    void ResetState();
    // (display now - tick now) / tick length; 0 without both clocks.
    float RenderTicks() const;
    void SetMatrix(float yaw, const CVector3& p);
};

class SKELTRJ : public AI_TRAJ {
  public:
    SKELTRJ();

    void AttachTrajectory(CTrajectory* t) override;
    void Commit() override;
    void UpdateRenderMatrix() override;
    void Activate() override;

    bool SampleRootMotion();
    bool ApplyRootTurn();
    void AlignTravelToRoot();
    void ApplyRootTravel();
    void ApplyRootMotion();
    CAngle GetRootTurn() const;
    float GetRootDistance() const;
    void SetRootTurn(CAngle a);
    void SetRootDirection(CAngle a);
    void SetRootTravelDirection(CAngle a);
    void SetRootDistance(float d);
    bool GetJointPosition(int index, float out[3]);
    bool UpdateJoints();

    CSkeletonLink* m_pSkeleton = nullptr;
    CAngle m_rootTurn, m_rootDirection, m_rootTravelDirection;
    float m_rootDistance = 0;
    int32_t m_rootValid = 0;
    int32_t m_reserved = 0;
    int32_t m_posedThisTick = 0;
    int32_t m_jointsUpdated = 0;
};

class NETTRAJ : public AI_TRAJ {
  public:
    NETTRAJ();

    void Integrate() override {}
    void UpdateRenderMatrix() override;
    void UpdateMatrix() override; // exact half turns

    // Once a tick: a dislodged net slides toward the boards and turns.
    void Slide();
};

// The goal net's update (nets 44 and 45, once a play tick).
void NETTRAJ_Update(Actor* net);

// Timed moves: up to four at once, each carrying an actor's trajectory in a
// straight line to a point over a number of play ticks, its speed and
// facing left to it. Start gives the slot (0-3), or -1 when all four are
// taken or the move is empty; a second move of the same actor replaces his
// first. The match tick processes them while play is live; a stoppage
// holds them where they are.
constexpr int TRAJ_TIMED_MOVES = 4;
int TRAJ_StartTimedMove(Actor* actor, float x, float y, int ticks);
void TRAJ_CancelTimedMoves(const Actor* actor); // null: every move
bool TRAJ_IsTimedMoveRunning(const Actor* actor);
void TRAJ_ProcessTimedMoves();

class PUCKTRJ : public AI_TRAJ {
  public:
    static constexpr int32_t NEVER = -1; // all bits set

    PUCKTRJ();

    void AttachTrajectory(CTrajectory* t) override; // restores the puck's visibility
    void OnDetach() override;                       // remembers it and shows the puck
    void Commit() override;                         // drops the held position
    void Integrate() override {}
    void UpdateRenderMatrix() override;
    void PushOrientation() override;
    bool SamplePosition(int32_t offset, CVector4* out) override; // predicted flight
    void Activate() override;
    void UpdateMatrix() override; // tilt about the travel direction, then heading

    // One real tick of flight.
    void Step();
    // The flight integrator over a time in clock units, on the caller's state.
    void Advance(int32_t time, CVector3& position, CVector3& velocity, float& speed);
    void Slide(int32_t time, CVector3& position, CVector3& velocity, float& speed);
    // (time until the puck is at height h, time of the bounce it needs
    // first), clock units; NEVER when it will not get there.
    std::pair<int32_t, int32_t> TimeToHeight(float h) const;
    float LaunchSpeed(float distance, float ticks) const;
    // Sets the vertical launch speed for a flight to the target (x, h, y).
    void LiftTo(const CVector3& target, float maxLift);
    float PeakHeight() const;
    void SetIceWear(float secondsLeft, float periodSeconds);
    void StartTumble();
    void SettleFlat();
    void AdvanceTilt(float ticks);
    // The sliding deceleration (negative).
    float Deceleration() const { return m_frictionScale * m_frictionBase; }

    CAngle m_tilt, m_tiltRate;
    float m_gravity = -2.5f;
    float m_frictionScale = 1.0f;
    float m_frictionBase = -0.16f;
    float m_restitution = 0.5f;
    int32_t m_tumbleUpdates = 0;
    const float* m_pHeldPosition = nullptr; // (x, h, y) drawn there while set
    uint8_t m_shownBeforeRelease = 1;

  private:
    void SlideTicks(float t, CVector3& position, CVector3& velocity, float& speed);
    void AdvanceTicks(float t, CVector3& position, CVector3& velocity, float& speed);
};

// What a figure shows while a replay controller holds it (the characters'
// fields; a figure without them passes null).
struct CFigureDisplay {
    int32_t* displayMode = nullptr;
};

class RP_TRAJ : public CController {
  public:
    static constexpr int UNBOUND = 41;

    RP_TRAJ();
    ~RP_TRAJ() override;

    void AttachTrajectory(CTrajectory* t) override; // take over
    void OnDetach() override;                       // give back
    void Commit() override {}
    void Integrate() override {}
    void AdvanceTime() override {}
    void UpdateRenderMatrix() override {}
    void PushOrientation() override;
    void UpdateMatrix() override {}

    void Bind(int actorIndex, const CClock* clock, CFigureDisplay figure = {});
    void SetSample(const CVector3& position, CAngle facing, CAngle tilt);

    int32_t m_actorIndex = UNBOUND;
    const CClock* m_pClock = nullptr;
    int32_t m_savedDisplay = 0;
    CController* m_pPrevious = nullptr;
    CTrajectory m_live; // the live state kept while the replay plays
    CFigureDisplay m_figure;
};

class CScenePoseController : public CController {
  public:
    // Captures the scene object's position and orientation.
    explicit CScenePoseController(CTrajectory* sceneObject);
    ~CScenePoseController() override;

    void AttachTrajectory(CTrajectory* t) override; // quaternion mode, no motion
    void OnDetach() override { SetActive(false); }
    void Integrate() override;                      // the captured pose, every tick
    void PushOrientation() override {}

    CTrajectory* m_pObject;
    CVector4 m_position;
    CQuaternion m_orientation;
};
