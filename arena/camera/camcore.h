// The camera core: for each of the two camera rows (0 the main view, 1 the
// inset) a camera record that a camera id configures (camids.cpp) and that
// every displayed frame moves: the target point, the wanted eye placed by
// the position kind and limited by the constraint, the view angles by the
// target kind and the angle limits, the lens by the lens rule, each carried
// by the smoothing block (camparm.h). Also the target ids, target glides and
// the replay viewer's user controls.
//
// Coordinates: x across the rink, y up, z along it (the goal lines at
// z = +-4272), the match's (x, height, y). Angles in radians: pitch (negative
// looks down), heading (0 looks toward +z, positive turns toward -x), roll.
// Times in timer ticks (120 a second). Game thread only.
#pragma once
#include "arena/services.h"
#include "arena/camera/camparm.h"
#include "engine/math/vecmath.h"

#include <cstdint>

// flags
enum : uint32_t {
    CMF_TARGETKIND = 0x7u, // bits 0-2
    CMF_GLIDE = 1u << 3,
    CMF_POSKIND_SHIFT = 4,     // bits 4-7
    CMF_CONSTRAINT_SHIFT = 8,  // bits 8-10
    CMF_LIMITS_SHIFT = 11,     // bits 11-12: 1 pitch, 2 heading, 3 both
    CMF_LENSMODE_SHIFT = 13,   // bits 13-14
    CMF_ID_SHIFT = 15,         // bits 15-20
    CMF_TARGETMODE_SHIFT = 21, // bits 21-22
    CMF_EASING_SHIFT = 23,     // bits 23-24
    CMF_FLIPPED = 1u << 25,
    CMF_SNAP = 1u << 26,
    CMF_ANGLEJUMP = 1u << 27,
    CMF_EYEJUMP = 1u << 28,
    CMF_CUT = 1u << 29,
    CMF_AIMFROMEYE = 1u << 30,
    CMF_TIGHT = 1u << 31,
};
// flags2
enum : uint32_t { CMF2_SOFTCUTS = 1u << 0, CMF2_ROW = 1u << 1, CMF2_FLIPSETTING = 1u << 2 };

// The game camera's look ahead (units along the rink, units a timer tick).
constexpr float CM_LEADDISTANCE = 300.0f, CM_LEADRATE = 4.0f;

struct CMCamera {
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    CVector3 boxMin, boxMax;
    CVector3 offset;
    float headingCentre = 0, headingRange = 0;
    uint8_t motion = 0;
    int32_t targetA = 0, targetB = 0;
    CVector3 target, aimPoint, prevTarget, targetVelocity, prevTargetVelocity;
    CVector3 point3, point4;
    CVector3 smoothedEye, wantedEye;
    float distance = 0;
    float lead = 40;
    float liftGoal = 0, lift = 0, liftHeight = 0;
    // The game camera's look ahead of the play along the rink: `leadShift`
    // moves toward `leadGoal` by CM_LEADRATE units a tick.
    float leadGoal = 0, leadShift = 0;
    float glideTime = 0, glideElapsed = 0;
    float zoomTime = 0, zoomElapsed = 0, zoomFrom = 0, zoomTo = 0;
    CVector3 viewAngles, wantedAngles; // pitch, heading, roll
    float pitchCentre = 0, pitchRange = 0;
    float orbitElevation = 0; // kept for the replay viewer's orbit (ids 25-30)
    float boxGrowX = 0, boxGrowZ = 0;
    float fov = 0.5235988f, fovBase = 0.5235988f, fovGoal = 0.5235988f;
    float subjectSize = 0;
    CVector3 twoTargets; // B - A of the two-target mode (position kind 5)
    CMParmBlock parms;

    int TargetKind() const { return int(flags & CMF_TARGETKIND); }
    int PositionKind() const { return int(flags >> CMF_POSKIND_SHIFT) & 15; }
    int Constraint() const { return int(flags >> CMF_CONSTRAINT_SHIFT) & 7; }
    int Limits() const { return int(flags >> CMF_LIMITS_SHIFT) & 3; }
    int LensMode() const { return int(flags >> CMF_LENSMODE_SHIFT) & 3; }
    int CameraId() const { return int(flags >> CMF_ID_SHIFT) & 63; }
    int TargetMode() const { return int(flags >> CMF_TARGETMODE_SHIFT) & 3; }
    int Easing() const { return int(flags >> CMF_EASING_SHIFT) & 3; }
    void SetTargetKind(int k) { flags = (flags & ~CMF_TARGETKIND) | (uint32_t(k) & 7); }
    void SetField(int shift, uint32_t mask, int v) {
        flags = (flags & ~(mask << shift)) | ((uint32_t(v) & mask) << shift);
    }
    void SetPositionKind(int k) { SetField(CMF_POSKIND_SHIFT, 15, k); }
    void SetConstraint(int k) { SetField(CMF_CONSTRAINT_SHIFT, 7, k); }
    void SetLimits(int k) { SetField(CMF_LIMITS_SHIFT, 3, k); }
    void SetLensMode(int k) { SetField(CMF_LENSMODE_SHIFT, 3, k); }
    void SetCameraId(int k) { SetField(CMF_ID_SHIFT, 63, k); }
    void SetTargetMode(int k) { SetField(CMF_TARGETMODE_SHIFT, 3, k); }
    void SetEasing(int k) { SetField(CMF_EASING_SHIFT, 3, k); }
};

// The main camera object.
struct CMMain {
    int mainCameraId = 0;
    int currentTargetId = 0;
    int updatingRow = 0;
    int menuFlags = 0;                    // bit 0: a menu is over the match
    const int32_t* flipSetting = nullptr; // the camera options' side flip
    int activeRow = 0;                    // the row CMSetCamera last set
    int currentBlock = 0;                 // the row whose parameter block is current
};
extern CMMain gCMMain;
extern CMCamera gCMCameras[2];

CMCamera* CMGetCamera(int row); // null outside 0-1

// ---- Set-up ----
void CMInit();
// The camera options' side-flip flag (null: off).
void CMBindFlipSetting(const int32_t* flip);
// The rink half-width the cameras use (2064, 2424 international): the
// render manager's.
int CMRinkHalfWidth();
bool CMInternationalRink();

// ---- Camera ids (camids.cpp) ----
void CMSelectCamera(CMCamera* cam, int id);
void CMSetCamera(int row, int id);
void CMFlipSide(int row);
void SetMainCameraID(int id);
// The preset eye of ids 25-34.
CVector3 CMPresetPoint(int id);

// ---- Per frame ----
void CMUpdateCamera(int row, float dt);
void CMResetCamera(CMCamera* cam);

// ---- Targets ----
// The point of a target id; ids it does not know leave out unchanged. eye:
// the point a player target is seen from (null: none); lens: the smoothed lens.
void CMTargetPoint(int id, CVector3* out, const CVector3* eye, float lens);
void CMSetCustomPoint(const CVector3* point);
void CMSetPuckLift(float lift);
void CMUpdateTarget(CMCamera* cam, float dt);
void CMGlideTarget(int row, int id, float ticks, int easing);
void CMGlideToPoint(int row, float x, float y, float z, float ticks, int easing);
// What target -1 reads: the look-at point of the view last handed out.
void CMSetLastViewPoint(const CVector3& p, float fov);
float CMLastViewFov();

// ---- Requests ----
void CMSetCameraWithTarget(int row, int id, int target);
void CMSetTarget(int row, int target);
void CMSetTargetId(int row, int id);
void CMSetPoint3(int row, float x, float y, float z);
void CMSetEyeGoal(int row, const CVector3& p);
void CMEyePath(int row, const CVector3& p, const CVector3& endSlope, float ticks);
// How far ahead along the rink the row looks: direction -1, 0 or +1 times
// CM_LEADDISTANCE.
void CMSetLeadDirection(int row, int direction);
void CMSetLens(int row, float lens);
void CMSetLensPercent(int row, float percent);
void CMLensPath(int row, float lens, float ticks);
void CMLensPathPercent(int row, float percent, float ticks);
void CMSetSubjectSize(int row, float size);
// A timed change of the subject size (lens mode 2).
void CMZoomSubject(int row, float size, float ticks);
void CMSetActiveParam(int kind, float value);
void CMCutActive();
const float* CMGetCameraPosition(int row);
int CMGetTargetId(int row);
struct CMViewOut {
    CVector3 eye;
    float pitch, heading, roll, fov;
};
CMViewOut CMGetView(int row);
void CMSetAimFlag(int row, int on);
void CMSetTightZoom(int row, int on);
void CMSetSoftCuts(int row, int on);
void CMSetTargetLift(int row, int on);
void CMCancelPaths(int row);
void CMSetMenuFlag(int on);

// The replay viewer's controls on row 0 (kinds 0-7).
void CMUserControl(int kind, float dx, float dy);
// Keeps a point inside the rink, its corners rounded.
CVector3 CMClampToRink(const CVector3& p);

// The cubic Bernstein basis at t.
void CMBezierBasis(float t, float out[4]);
// Position kind 12's eye for a target point at the end s (+1, -1 flipped).
CVector3 CMNetCameraEye(const CVector3& target, int s);
// The wanted eye of position kinds 1-8 and 10 for a record and target point
// (the others start paths or jumps and have no single answer).
CVector3 CMPlaceEye(CMCamera* cam, const CVector3& target);
// Applies the record's constraint and the menu limits to a wanted eye.
CVector3 CMConstrainEye(const CMCamera* cam, const CVector3& eye);
