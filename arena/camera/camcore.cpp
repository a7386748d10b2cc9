/*
 * Drives the two arena cameras. Each update finds a camera's target, places and limits the eye,
 * runs eye, lens and angles through their springs or timed paths, and stores the eye, view angles
 * and field of view that CMGetView hands out. The request functions mostly set goals, modes and
 * flags for the next update; cut, snap and jump flags last for one update. Both cameras share the
 * target state, and the row being updated decides whose stored points a target lookup reads.
 * CMInit has to run first, since it also sets the curve for the net camera.
 */
#include "arena/camera/camcore.h"

#include "arena/puck/puck.h"

#include "arena/camera/camman.h"
#include "arena/chars/charset.h"
#include "arena/services.h"
#include "arena/render/manager.h"
#include "engine/bezier/bezier.h"
#include "match/records/records.h"
#include "match/traj/traj.h"
#include "sys/math/math.h"

#include <algorithm>
#include <cmath>

CMMain gCMMain;
CMCamera gCMCameras[2];

namespace {

constexpr float PI = mathconst::PI;

// Shared by both cameras. Each target update writes its own camera's puck lift here, so a lookup
// of the puck made elsewhere gets the lift of the camera updated last.
struct TargetState {
    bool customSet = false;
    CVector3 custom;
    float puckLift = 0;
    CVector3 lastViewPoint;
    float lastViewFov = 0.5235988f;
} g_t;

// The patch of position kind 12, row 0 for the nearest targets.
const float kPatch[4][4][3] = {
    {{-100, 900, -4375}, {-33, 900, -4425}, {33, 900, -4425}, {100, 900, -4375}},
    {{-700, 850, -4575}, {-233, 850, -5100}, {233, 850, -5100}, {700, 850, -4575}},
    {{-700, 500, -4575}, {-233, 500, -4875}, {233, 500, -4875}, {700, 500, -4575}},
    {{-700, 350, -4575}, {-233, 350, -4890}, {233, 350, -4890}, {700, 350, -4575}},
};
CBezierSegment g_netCurve; // the depth parameter over the distance 0-1600

// Leaves out untouched on failure. Callers fill it beforehand with the value they want to keep.
bool actor_point(int n, CVector3* out) {
    if (!gActors || n < 0 || n >= ACTOR_COUNT || !gActors[n].trajectory) return false;
    const AI_TRAJ* t = gActors[n].trajectory;
    *out = CVector3(t->m_position.x, t->m_position.y, t->m_position.z);
    return true;
}

float actor_facing(int n) {
    if (!gActors || n < 0 || n >= ACTOR_COUNT || !gActors[n].trajectory) return 0.0f;
    return gActors[n].trajectory->m_facing.Get();
}

CVector3 puck_point() {
    // A replay shows the puck where its records put it, not the live actor.
    if (REPLAY_GetMode() >= 2 && RMIsPuckShown()) return RMPuckDrawnPosition();
    CVector3 p;
    actor_point(ACTOR_PUCK, &p);
    return p;
}

float heading_to(const CVector3& from, const CVector3& to) {
    // Heading 0 looks along +z and grows toward -x: a target straight along +x gives minus a
    // quarter turn. The user controls build their direction vectors on the same rule.
    return -std::atan2(to.x - from.x, to.z - from.z);
}

float pitch_to(const CVector3& from, const CVector3& to) {
    float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
    return std::atan2(dy, std::sqrt(dx * dx + dz * dz));
}

// The heading of a view from p toward the net of its end (net 44 when p.z > 0).
float heading_to_net(const CVector3& p) {
    CVector3 net;
    if (!actor_point(p.z > 0 ? ACTOR_NET0 : ACTOR_NET0 + 1, &net))
        net = CVector3(0, 0, p.z > 0 ? -4272.0f : 4272.0f);
    return heading_to(p, net);
}

// Eases a jump of d within range: the smoothed value plus smoothstep(|d| / range) x d.
float soften(float smoothed, float wanted, float range) {
    float d = wanted - smoothed;
    if (std::fabs(d) >= range) return wanted;
    // Small jumps shrink most: with a range of 120, a jump of 60 moves 30, while one of 120 or
    // more passes whole.
    return smoothed + CMSmoothStep(std::fabs(d) / range) * d;
}

float soften_angle(float smoothed, float wanted, float range) {
    // Wrapping makes the turn go the short way round across half a turn.
    float d = CMWrapPi(wanted - smoothed);
    if (std::fabs(d) >= range) return wanted;
    return smoothed + CMSmoothStep(std::fabs(d) / range) * d;
}

CVector3 eye_of(const CMCamera* c) {
    return CVector3(c->parms.p[CMP_EYEX].value, c->parms.p[CMP_EYEY].value, c->parms.p[CMP_EYEZ].value);
}

// The glass constraint's minimum height for an eye at (x, z).
float glass_height(float x, float z) {
    float b = float(CMRinkHalfWidth()) - 600.0f;
    float ax = std::fabs(x), az = std::fabs(z), p;
    if (ax >= b - 700 && az >= 3500)
        p = std::sqrt((ax - (b - 700)) * (ax - (b - 700)) + (az - 3500) * (az - 3500)) - 700;
    else if (ax >= b - 700)
        p = ax - b;
    else
        p = az - 4200;
    if (p <= 0) return 200.0f;
    float h = 200.0f + 0.5f * p;
    // The slope is steep between 1000 and 1400 out. A p of 800 gives 600, a p of 1200 gives 1400
    // and a p of 1400 gives 2100.
    if (p > 1000) h += 3.0f * std::min(p - 1000.0f, 400.0f);
    if (p > 1400) h += 0.65f * (p - 1400.0f);
    return h;
}

// The wanted angles toward the target by the target kind.
void wanted_angles(CMCamera* c, CVector3* out) {
    const CVector3 eye = c->smoothedEye;
    switch (c->TargetKind()) {
    case 1:
    case 3:
        out->x = pitch_to(eye, c->aimPoint);
        out->y = heading_to(eye, c->aimPoint);
        break;
    case 2: {
        int id = c->targetA;
        const CVector3& t = c->target;
        // The view along an actor's own facing, tilted 9 degrees down.
        if (id >= 9 && id <= 55) {
            out->y = -actor_facing(id - 9);
            out->x = -PI / 20.0f;
        } else if (id == 0) {
            out->y = heading_to_net(t), out->x = 0;
        } else if (id == 1 || id == 2 || id == 6) {
            // Looks down the length of the rink, away from the end the point is in.
            out->y = t.z > 0 ? PI : 0.0f, out->x = 0;
        } else if (id == 3 || id == 4) {
            out->y = heading_to_net(t), out->x = 0;
        } else if (id == 7) {
            out->x = -PI / 2.0f, out->y = 0;
        }
        break;
    }
    default:
        break;
    }
}

float clamp_about(float v, float centre, float range) {
    float d = CMWrapPi(v - centre);
    float r = std::fabs(range);
    // The result is built from the centre and may pass half a turn; a range of 0 pins the angle to
    // the centre.
    return centre + std::clamp(d, -r, r);
}

// Target kind 3: the wanted angle keeps the look-at angle L within reach R
// of the view's edge F.
float keep_in_picture(float wanted, float L, float F, float R) {
    // When the view is wider than the reach, the target is centred. Otherwise the edge is pulled
    // back just to the reach: wanted 0, L 0.5, F 0.2 and R 0.4 put the lower edge 0.7 away, so the
    // angle becomes 0.3.
    if (R < F) return L;
    if (CMWrapPi((wanted + F) - L) > R) return L + R - F;
    if (CMWrapPi((wanted - F) - L) < -R) return L - R + F;
    return wanted;
}

// The follow kinds call this at each update, so the path starts again toward the moving goal with
// its full time. A cut jumps there instead.
void start_follow_path(CMCamera* c, int row, const CVector3& p, float ticks) {
    if (c->flags & CMF_CUT) {
        CMSetEyeGoal(row, p);
        return;
    }
    CVector3 slope = c->smoothedEye - p;
    slope.Normalise();
    CMEyePath(row, p, slope, ticks);
}

} // namespace

// ---- Set-up ----

CMCamera* CMGetCamera(int row) {
    return row == 0 || row == 1 ? &gCMCameras[row] : nullptr;
}

int CMRinkHalfWidth() {
    return gRinkHalfWidth;
}

bool CMInternationalRink() {
    return gRinkHalfWidth == 2424;
}

void CMBindFlipSetting(const int32_t* flip) {
    // Keeps the pointer and not the value, so the setting must outlive its use here.
    gCMMain.flipSetting = flip;
}

void CMInit() {
    // The whole record is reset next, so the bound setting is carried across by hand.
    const int32_t* flip = gCMMain.flipSetting;
    gCMMain = CMMain{};
    gCMMain.flipSetting = flip;
    g_t = TargetState{};
    const float p0[4] = {0, 2, 0, 0}, p1[4] = {-0.102f, 19.98f, 0, 0}, p2[4] = {0.975f, -3.175f, 0, 0},
                p3[4] = {1, 30, 0, 0};
    g_netCurve.Set(p0, p1, p2, p3, 0, 1600);
    for (int row = 0; row < 2; ++row) {
        CMCamera& c = gCMCameras[row];
        c = CMCamera{};
        CMInitBlock(&c.parms);
        c.flags2 = row ? uint32_t(CMF2_ROW) : 0u;
        c.motion = 4;
        CMSelectCamera(&c, 0);
        CMSelectCamera(&c, 12);
        c.flags |= CMF_CUT;
    }
    // Comes after the loop, which would otherwise wipe the eye just set.
    CMSetEyeGoal(0, CVector3(0, 2000, -3000));
    gCMCameras[0].point3 = CVector3(0, 0, 0);
}

void CMResetCamera(CMCamera* c) {
    c->zoomFrom = 0;
    c->headingCentre = c->headingRange = c->pitchCentre = c->pitchRange = 0;
    c->flags &= ~CMF_GLIDE;
    if (c->TargetMode() == 2) c->SetTargetMode(1);
    c->flags &= ~(CMF_CUT | CMF_ANGLEJUMP | CMF_FLIPPED);
    if (c->TargetKind() != 0) c->SetTargetKind(1);
    c->flags2 &= ~CMF2_SOFTCUTS;
    // Position kind 0 returns the wanted eye unchanged, so the camera stays where it is after a
    // reset.
    c->SetPositionKind(0);
    c->SetConstraint(0);
    c->flags |= CMF_AIMFROMEYE | CMF_TIGHT;
    c->SetCameraId(0);
    gCMMain.mainCameraId = 0;
    c->lead = 40;
    c->liftHeight = 0;
    c->leadGoal = c->leadShift = 0;
    CMDefaultSprings(&c->parms);
}

// ---- Targets ----

void CMSetCustomPoint(const CVector3* point) {
    // A null point turns the custom point off, and target 8 then falls back to the puck.
    g_t.customSet = point != nullptr;
    if (point) g_t.custom = *point;
}

void CMSetPuckLift(float lift) {
    g_t.puckLift = lift;
}

void CMSetLastViewPoint(const CVector3& p, float fov) {
    g_t.lastViewPoint = p;
    g_t.lastViewFov = fov;
}

float CMLastViewFov() {
    return g_t.lastViewFov;
}

// Resolves a target id to a point; ids from 9 to 55 mean actor id minus 9. An id it can't resolve
// leaves out as the caller set it. Ids 3 and 4 belong to the camera updated last.
void CMTargetPoint(int id, CVector3* out, const CVector3* eye, float lens) {
    CMCamera* c = &gCMCameras[gCMMain.updatingRow & 1];
    switch (id) {
    case -1:
        *out = g_t.lastViewPoint;
        return;
    case 0:
        *out = puck_point();
        out->y += g_t.puckLift;
        return;
    case 1:
    case 2:
        actor_point(ACTOR_NET0 + id - 1, out);
        return;
    case 3:
        *out = c->point3;
        return;
    case 4:
        *out = c->point4;
        return;
    case 5:
        BLIMP_GetPosition(out);
        return;
    case 6:
        *out = CVector3(0, 0, 0);
        return;
    case 7:
        *out = CVector3(0, 1900, 0);
        return;
    case 8:
        *out = g_t.customSet ? g_t.custom : puck_point();
        return;
    default:
        if (id >= 9 && id <= 55) CHAR_GetCameraTarget(id - 9, lens, eye, out);
        return;
    }
}

// Runs twice per update, first with dt 0 to place the target and then with the real dt. With dt 0
// the lift, lead, glide time and velocity don't advance, so nothing is counted twice.
void CMUpdateTarget(CMCamera* c, float dt) {
    if (c->flags & CMF_SNAP) {
        c->lift = c->liftGoal;
    } else {
        // The lift moves at most 4 per unit of dt: with a dt of 2 and a goal of 100 it goes from 0
        // to 8.
        float step = 4.0f * std::max(dt, 0.0f);
        c->lift += std::clamp(c->liftGoal - c->lift, -step, step);
    }
    // Has to be set before the lookups below, which add it to the puck's height.
    CMSetPuckLift(c->lift);
    if (c->flags & CMF_SNAP) {
        c->leadShift = c->leadGoal;
    } else {
        const float step = CM_LEADRATE * std::max(dt, 0.0f);
        c->leadShift += std::clamp(c->leadGoal - c->leadShift, -step, step);
    }
    const float lens = c->parms.p[CMP_LENS].value;
    const CVector3* eye = (c->flags & CMF_AIMFROMEYE) ? &c->smoothedEye : nullptr;
    bool lead = c->lead != 0;
    if (c->TargetMode() == 2) {
        // Both start from the present target, so an id that gives no point holds the old place.
        CVector3 a = c->target, b = c->target;
        CMTargetPoint(c->targetA, &a, eye, lens);
        CMTargetPoint(c->targetB, &b, eye, lens);
        if (c->flags & CMF_GLIDE) {
            c->glideElapsed += dt;
            float u = c->glideTime > 0 ? c->glideElapsed / c->glideTime : 1.0f;
            if (u > 1) {
                u = 1;
                c->flags &= ~CMF_GLIDE;
                c->SetTargetMode(1);
            }
            float e = CMEase(c->Easing(), u);
            // Target B is where the glide began and A where it ends, which is why a finished glide
            // can drop to the single target A.
            c->target = b * (1 - e) + a * e;
        } else if (c->CameraId() == 16) {
            c->target = CVector3(b.x, 96, b.z);
        } else {
            c->target = (a + b) * 0.5f;
            if (c->PositionKind() == 5) c->target.y = 100;
        }
        // Position kind 5 uses this line between the targets to stand square to it.
        c->twoTargets = b - a;
        lead = false;
    } else {
        CVector3 p = c->target;
        CMTargetPoint(c->targetA, &p, eye, lens);
        if (dt > 0) {
            c->prevTargetVelocity = c->targetVelocity;
            // CMUpdateCamera stores the previous target before the first pass, so this difference
            // spans one whole update.
            c->targetVelocity = (p - c->prevTarget) * (1.0f / dt);
        }
        c->target = p;
        // No lead on a jump, whose velocity would be that of the cut, nor on ids 1 to 8.
        if ((c->flags & (CMF_SNAP | CMF_CUT | CMF_EYEJUMP)) || (c->targetA >= 1 && c->targetA <= 8))
            lead = false;
    }
    if (lead)
        c->aimPoint = c->target + (c->targetVelocity + c->prevTargetVelocity) * (0.5f * c->lead);
    else
        c->aimPoint = c->target;
    c->aimPoint.z += c->leadShift;
}

void CMGlideTarget(int row, int id, float ticks, int easing) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    if (c->targetA == 3) {
        // Point 3 may be about to receive the new destination, so the start of the glide is saved
        // in point 4.
        c->point4 = c->point3;
        c->targetB = 4;
    } else {
        c->targetB = c->targetA;
    }
    c->targetA = id;
    c->glideTime = ticks;
    c->glideElapsed = 0;
    c->SetTargetKind(1);
    c->SetTargetMode(2);
    c->SetEasing(easing);
    c->flags |= CMF_GLIDE | CMF_SNAP;
}

void CMGlideToPoint(int row, float x, float y, float z, float ticks, int easing) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    // Must come before point 3 is written, or the start of the glide would be lost.
    CMGlideTarget(row, 3, ticks, easing);
    c->point3 = CVector3(x, y, z);
}

// ---- Placing the eye ----

void CMBezierBasis(float t, float out[4]) {
    float s = 1 - t;
    out[0] = s * s * s;
    out[1] = 3 * t * s * s;
    out[2] = 3 * t * t * s;
    out[3] = t * t * t;
}

// Places the eye on a curved patch behind a net. The target's angle round the net chooses the
// place across the patch, its distance the place along it. s is 1 for the net at -4272 and -1 for
// the other.
CVector3 CMNetCameraEye(const CVector3& T, int s) {
    const float pi = PI;
    float a = std::atan2(T.x, T.z + 4272.0f * float(s));
    if (a < 0) a += mathconst::TWO_PI;
    float u = 0.5f;
    if (s > 0) {
        // Straight in front gives u 0.5. A target square to the +x side gives 0, the patch's -x
        // edge, so the eye stands across from it. A target behind the net keeps the middle.
        if (a >= 0 && a <= pi / 2)
            u = 0.5f - a / pi;
        else if (a >= 3 * pi / 2 && a <= 2 * pi)
            u = 2.5f - a / pi;
    } else if (a >= pi / 2 && a <= 3 * pi / 2) {
        u = a / pi - 0.5f;
    }
    float dz = T.z + 4272.0f * float(s);
    float d = std::round(std::clamp(std::sqrt(T.x * T.x + dz * dz), 10.0f, 1600.0f));
    CVector3 curve;
    g_netCurve.Evaluate(&curve, int32_t(d));
    float v = curve.x;
    float bu[4], bv[4];
    CMBezierBasis(u, bu);
    CMBezierBasis(v, bv);
    CVector3 eye;
    for (int r = 0; r < 4; ++r) {
        CVector3 rowPoint;
        for (int c = 0; c < 4; ++c)
            rowPoint = rowPoint + CVector3(kPatch[r][c][0], kPatch[r][c][1], kPatch[r][c][2]) * bu[c];
        eye = eye + rowPoint * bv[r];
    }
    // The patch is written for the net at negative z; only z is mirrored for the other.
    eye.z *= float(s);
    return eye;
}

CVector3 CMPlaceEye(CMCamera* c, const CVector3& T) {
    const bool flipped = (c->flags & CMF_FLIPPED) != 0;
    switch (c->PositionKind()) {
    case 1: {
        CVector3 v = c->smoothedEye - T;
        // An eye right above the target has no horizontal direction, so one unit along x is put in
        // before the length is set.
        if (std::fabs(v.x) < 1 && std::fabs(v.z) < 1) v = CVector3(v.x < 0 ? -1.0f : 1.0f, v.y, 0);
        v.SetLength(c->distance);
        return T + v;
    }
    case 2:
        return T + c->offset;
    case 3: {
        CVector3 v = c->offset;
        v.SetLength(c->distance);
        return T + v;
    }
    case 4: {
        float s = 1.0f;
        if (T.z > -4000 && T.z <= -1800)
            s = 1.0f + 1.2f * (T.z + 4000.0f) / 2200.0f;
        else if (T.z > -1800 && T.z < 1000)
            s = 1.0f + 1.2f * (1000.0f - T.z) / 2800.0f;
        return T + c->offset * s;
    }
    case 5: {
        const CVector3& D = c->twoTargets;
        float s = std::sqrt(D.x * D.x + D.z * D.z);
        // A quarter turn from the line between the two targets shows them side by side. With 1075
        // between them the eye stands 1035 away at height 200; the height grows only beyond 1200.
        float h = std::atan2(D.x, D.z) + PI / 2;
        float dist = 435.0f + (s > 675 ? 1.5f * (s - 675.0f) : 0.0f);
        float height = 200.0f + (s > 1200 ? 0.5f * (s - 1200.0f) : 0.0f);
        return CVector3(T.x + std::sin(h) * dist, height, T.z + std::cos(h) * dist);
    }
    case 6: {
        float toward = flipped ? -T.z : T.z;
        // Draws the eye in near one end: at 4000 the offset is halved.
        float k = toward > 3000 ? 1.0f - (std::fabs(T.z) - 3000.0f) * 0.0005f : 1.0f;
        return T + c->offset * k;
    }
    case 7:
        return CVector3(T.x, std::max(T.y, 100.0f), T.z);
    case 8: {
        const CVector3& prev = c->smoothedEye;
        float x = T.x;
        // Near the middle x is held 200 out on the side the eye was already on, so it doesn't jump
        // across the centre.
        if (std::fabs(x) < 200) x = prev.x < 0 ? -200.0f : 200.0f;
        float y = c->offset.y + 30.0f * std::sin(prev.x * 0.02f);
        // The last eye position feeds the next, giving a random walk in small steps that the clamp
        // holds within 260 of the offset.
        float z = prev.z + float(int(MATH_rand() % 7) - 3);
        z = std::clamp(z, c->offset.z - 260.0f, c->offset.z + 260.0f);
        return CVector3(x, y, z);
    }
    case 10: {
        CVector3 e = T + c->offset;
        float rail = CMInternationalRink() ? 1941.0f : 1647.0f;
        // Writes the box that the constraint reads afterwards, so placing must come before
        // constraining. Past 950 the eye rises and the rails widen together, by up to 509 and 400.
        c->boxMin.x = -rail;
        c->boxMax.x = rail;
        float tz = flipped ? -T.z : T.z;
        if (tz > 950) {
            float u = CMSmoothStep(std::min(1.0f, (tz - 950.0f) / (4800.0f - 950.0f)));
            e.y += 509.0f * u;
            c->boxMin.x -= 400.0f * u;
            c->boxMax.x += 400.0f * u;
        }
        return e;
    }
    default:
        return c->wantedEye;
    }
}

CVector3 CMConstrainEye(const CMCamera* c, const CVector3& in) {
    CVector3 e = in;
    const float w = float(CMRinkHalfWidth());
    switch (c->Constraint()) {
    case 1:
        e.x = std::clamp(e.x, c->boxMin.x, c->boxMax.x);
        e.y = std::clamp(e.y, c->boxMin.y, c->boxMax.y);
        e.z = std::clamp(e.z, c->boxMin.z, c->boxMax.z);
        break;
    case 2:
        // Constraint 2 freezes the eye at its last place.
        e = c->smoothedEye;
        break;
    case 4:
        // Fixes the height, then falls through so that the glass minimum can still raise it.
        e.y = c->boxMin.y;
        [[fallthrough]];
    case 3:
        e.y = std::max(e.y, glass_height(e.x, e.z));
        break;
    case 5:
        if (std::fabs(e.x) > w)
            e.y += std::fabs(e.x) - w;
        else if (std::fabs(e.z) > 4800)
            e.y += std::fabs(e.z) - 4800;
        break;
    case 6: {
        // Zooming in below the base field of view lets the eye travel farther along x and z.
        float g = std::max(0.0f, c->fovBase - c->fov);
        float gx = c->boxGrowX * g, gz = c->boxGrowZ * g;
        e.x = std::clamp(e.x, c->boxMin.x - gx, c->boxMax.x + gx);
        e.y = std::clamp(e.y, c->boxMin.y, c->boxMax.y);
        e.z = std::clamp(e.z, c->boxMin.z - gz, c->boxMax.z + gz);
        break;
    }
    case 7:
        e.z = std::clamp(e.z, -4800.0f, 4800.0f);
        break;
    default:
        break;
    }
    // Applied last, so the menu's limits win over the camera's own constraint.
    if (gCMMain.menuFlags & 1) {
        e.y = std::min(e.y, 3430.0f);
        e.x = std::clamp(e.x, -(w + 2330), w + 2330);
        e.z = std::clamp(e.z, -7100.0f, 7100.0f);
    }
    return e;
}

// ---- Per frame ----

void CMUpdateCamera(int row, float dt) {
    CMCamera* c = CMGetCamera(row);
    // The negated test also turns away a dt that is not a number. The one-update flags then wait
    // for the next call.
    if (!c || !(dt > 0)) return;
    gCMMain.updatingRow = row;
    const int motion = (c->flags & CMF_CUT) ? 4 : c->motion;
    CMParmBlock& P = c->parms;

    // 1. The target without time.
    c->prevTarget = c->target;
    // The eye is placed relative to the target, so the target must be this update's before step 2.
    CMUpdateTarget(c, 0);

    // 2. The position kind.
    const int kind = c->PositionKind();
    if (kind == 9 || kind == 11) {
        const bool reverse = (c->flags2 & CMF2_FLIPSETTING) != 0;
        CVector3 rel = kind == 9 ? CVector3(0, 170, -800) : CVector3(0, 450, -640);
        if (reverse) rel.z = -rel.z;
        CVector3 p = c->target + rel;
        if (kind == 9 && std::fabs(p.z) > 5000) {
            float excess = std::fabs(p.z) - 5000.0f;
            p.z = p.z > 0 ? 5000.0f : -5000.0f;
            // What is cut off in depth is added to the height: a wanted z of -5300 becomes -5000
            // and 300 higher.
            p.y += excess;
        }
        start_follow_path(c, row, p, kind == 9 ? 100.0f : 65.0f);
        c->wantedEye = p;
    } else if (kind == 12) {
        CVector3 T = c->target;
        // Reads target A itself, since in two-target mode the stored target is a blend of both.
        CMTargetPoint(c->targetA, &T, (c->flags & CMF_AIMFROMEYE) ? &c->smoothedEye : nullptr,
                      P.p[CMP_LENS].value);
        CVector3 p = CMNetCameraEye(T, (c->flags2 & CMF2_FLIPSETTING) ? -1 : 1);
        if (c->flags & CMF_CUT)
            CMSetEyeGoal(row, p);
        else
            CMEyePath(row, p, CVector3(0, 0, 0), 65.0f);
        c->wantedEye = p;
    } else {
        c->wantedEye = CMPlaceEye(c, c->target);
    }

    // 3. Soft cuts of the eye.
    if ((c->flags2 & CMF2_SOFTCUTS) && motion != 4 && (c->flags & CMF_EYEJUMP)) {
        c->wantedEye.x = soften(c->smoothedEye.x, c->wantedEye.x, 120.0f);
        c->wantedEye.y = soften(c->smoothedEye.y, c->wantedEye.y, 120.0f);
        c->wantedEye.z = soften(c->smoothedEye.z, c->wantedEye.z, 120.0f);
    }
    // 4. The constraint.
    c->wantedEye = CMConstrainEye(c, c->wantedEye);
    // 5. The eye.
    const int eyeMode = (c->flags & CMF_EYEJUMP) ? 4 : motion;
    float* wanted[3] = {&c->wantedEye.x, &c->wantedEye.y, &c->wantedEye.z};
    for (int i = 0; i < 3; ++i) {
        CMParm& q = P.p[CMP_EYEX + i];
        if (q.mode == CMPARM_PATH) {
            CMUpdateParm(&P, dt, CMP_EYEX + i, *wanted[i], CMUPDATE_OWN);
            *wanted[i] = q.value;
        } else {
            CMUpdateParm(&P, dt, CMP_EYEX + i, *wanted[i], eyeMode);
        }
    }
    // 6. A timed change of the subject size.
    if (c->zoomFrom > 0) {
        c->zoomElapsed += dt;
        float u = c->zoomTime > 0 ? c->zoomElapsed / c->zoomTime : 2.0f;
        if (u > 1) {
            c->zoomFrom = 0;
            c->subjectSize = c->zoomTo;
        } else {
            c->subjectSize = c->zoomFrom + (c->zoomTo - c->zoomFrom) * CMSmoothStep(u);
        }
    }
    // 7. The lens rule.
    switch (c->LensMode()) {
    case 0:
        c->fovGoal = c->fovBase;
        break;
    case 2:
        // Keeps the subject the same size in the picture: size 300 at distance 3000 gives about
        // 0.1 radians. Lens mode 1 leaves the goal as the requests set it.
        c->fovBase = c->fovGoal = std::atan2(c->subjectSize, eye_of(c).Distance(c->target));
        break;
    default:
        break;
    }
    // 8. The lens.
    {
        int mode = motion;
        if (P.p[CMP_LENS].mode == CMPARM_PATH)
            mode = 0;
        else if ((c->LensMode() == 2 && c->targetA >= 9) || (c->flags & CMF_SNAP))
            mode = 4;
        CMUpdateLensParm(&P, dt, c->fovGoal, mode);
    }
    // 9. The target with time.
    CMUpdateTarget(c, dt);
    if (c->flags & (CMF_SNAP | CMF_CUT | CMF_EYEJUMP)) c->targetVelocity = c->prevTargetVelocity = CVector3();
    // 10. The wanted angles.
    c->smoothedEye = eye_of(c);
    // This kind puts the eye on its target, where looking at the target gives no direction, so a
    // fixed look is forced.
    if (kind == 7 && c->TargetKind() != 2) c->SetTargetKind(2);
    wanted_angles(c, &c->wantedAngles);
    // 11. Soft cuts of the angles.
    if ((c->flags2 & CMF2_SOFTCUTS) && motion != 4 && (c->flags & CMF_ANGLEJUMP)) {
        float range = c->fov * 1.3333f;
        c->wantedAngles.x = soften_angle(P.p[CMP_PITCH].value, c->wantedAngles.x, range);
        c->wantedAngles.y = soften_angle(P.p[CMP_HEADING].value, c->wantedAngles.y, range);
    }
    // 12. Keeping the target in the picture; the angle limits.
    if (c->TargetKind() == 3) {
        float F = CMLastViewFov(), lens = P.p[CMP_LENS].value;
        c->wantedAngles.x =
            keep_in_picture(c->wantedAngles.x, pitch_to(c->smoothedEye, c->target), F, lens * 1.8f);
        c->wantedAngles.y =
            keep_in_picture(c->wantedAngles.y, heading_to(c->smoothedEye, c->target), F, lens * 1.4f);
    }
    // Comes after the picture rule, so the angle limits win over it.
    if (c->Limits() & 1) c->wantedAngles.x = clamp_about(c->wantedAngles.x, c->pitchCentre, c->pitchRange);
    if (c->Limits() & 2)
        c->wantedAngles.y = clamp_about(c->wantedAngles.y, c->headingCentre, c->headingRange);
    // 13. The angles.
    {
        int mode = (c->flags & (CMF_SNAP | CMF_ANGLEJUMP)) ? 4 : c->TargetKind() == 2 ? 0 : motion;
        CMUpdateParm(&P, dt, CMP_PITCH, c->wantedAngles.x, mode);
        CMUpdateParm(&P, dt, CMP_HEADING, c->wantedAngles.y, mode);
        CMUpdateParm(&P, dt, CMP_ROLL, c->wantedAngles.z, P.p[CMP_ROLL].mode == CMPARM_PATH ? 0 : motion);
    }
    // 14. The output.
    c->flags &= ~(CMF_SNAP | CMF_EYEJUMP | CMF_CUT);
    c->smoothedEye = eye_of(c);
    // Raises only the stored eye; the spring's own value is left as it is.
    c->smoothedEye.y = std::max(c->smoothedEye.y, 50.0f);
    c->viewAngles = CVector3(P.p[CMP_PITCH].value, P.p[CMP_HEADING].value, P.p[CMP_ROLL].value);
    c->fov = P.p[CMP_LENS].value;
    if ((c->flags & CMF_TIGHT) && c->fov < PI / 6) {
        // In a narrow view a small spring lag would lose the target, so the output angles are
        // pulled toward the wanted ones. At the narrowest lens that is 99 per cent of the heading
        // error; at k 0.5 the cube leaves about 12. The springs are not changed.
        float k = 1.0f - (c->fov - CM_LENS_MIN) * 1.9585807f;
        float cc = k * k * k;
        CVector3 w = c->wantedAngles;
        if (c->TargetKind() == 1 || c->TargetKind() == 3) {
            w.x = pitch_to(c->smoothedEye, c->aimPoint);
            w.y = heading_to(c->smoothedEye, c->aimPoint);
        } else {
            wanted_angles(c, &w);
        }
        c->viewAngles.y = c->viewAngles.y + 0.99f * cc * CMWrapPi(w.y - c->viewAngles.y);
        c->viewAngles.x = c->viewAngles.x + 0.95f * cc * CMWrapPi(w.x - c->viewAngles.x);
    }
    c->flags &= ~CMF_ANGLEJUMP;
}

// ---- Requests ----

void CMSetCameraWithTarget(int row, int id, int target) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    if (target < 0 && target != -1) target = -1;
    // The current target is read before CMSetCamera, so it is kept even if the selection changes
    // it.
    int t = target == -1 ? c->targetA : target;
    CMSetCamera(row, id);
    c->SetTargetMode(1);
    c->flags |= CMF_CUT;
    c->targetA = t;
}

void CMSetTarget(int row, int target) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    c->targetA = target;
    c->SetTargetMode(1);
    gCMMain.currentTargetId = target;
    // Target -1 switches aiming off, so the angles are no longer worked out from a target.
    c->SetTargetKind(target == -1 ? 0 : 1);
}

void CMSetTargetId(int row, int id) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    c->targetA = id;
    if (c->TargetKind() == 0) c->SetTargetKind(1);
    c->SetTargetMode(1);
    c->flags |= CMF_SNAP;
}

void CMSetPoint3(int row, float x, float y, float z) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    // Writing the target too makes the next update's previous target equal the new point, so the
    // move gives no false velocity.
    c->point3 = c->target = CVector3(x, y, z);
    c->targetA = 3;
    c->SetTargetMode(1);
    c->flags |= CMF_SNAP;
}

void CMSetEyeGoal(int row, const CVector3& p) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    CMUpdateEye(&c->parms, 0.1f, p, CMUPDATE_JUMP);
    // Spring, wanted and stored eye change together; otherwise the next update would move from the
    // old place.
    c->wantedEye = c->smoothedEye = p;
    c->flags |= CMF_CUT;
}

void CMEyePath(int row, const CVector3& p, const CVector3& endSlope, float ticks) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    // Each axis ends with its own slope: the follow cameras and the shots
    // end their paths moving along a direction, not along x alone.
    CMStartPath(&c->parms, CMP_EYEX, ticks, p.x, endSlope.x);
    CMStartPath(&c->parms, CMP_EYEY, ticks, p.y, endSlope.y);
    CMStartPath(&c->parms, CMP_EYEZ, ticks, p.z, endSlope.z);
}

void CMSetLens(int row, float lens) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    c->SetLensMode(1);
    c->fovGoal = lens;
    CMUpdateLensParm(&c->parms, 0.1f, lens, CMUPDATE_JUMP);
}

void CMSetLensPercent(int row, float percent) {
    CMSetLens(row, CMLensFromPercent(percent));
}

void CMLensPath(int row, float lens, float ticks) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    c->SetLensMode(1);
    // The goal is already the path's end, so the lens rests there when the path is over.
    c->fovGoal = lens;
    CMStartPath(&c->parms, CMP_LENS, ticks, lens, 0);
}

void CMLensPathPercent(int row, float percent, float ticks) {
    CMLensPath(row, CMLensFromPercent(percent), ticks);
}

void CMSetSubjectSize(int row, float size) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    c->SetLensMode(2);
    c->subjectSize = size;
    // Drops a timed size change, which would otherwise overwrite the new size.
    c->zoomFrom = 0;
}

void CMZoomSubject(int row, float size, float ticks) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    c->SetLensMode(2);
    c->zoomFrom = std::max(c->subjectSize, 1e-3f);
    c->zoomTo = size;
    c->zoomTime = ticks;
    c->zoomElapsed = 0;
}

void CMSetActiveParam(int kind, float value) {
    CMCamera* c = &gCMCameras[gCMMain.activeRow & 1];
    if (kind == 3) {
        c->motion = uint8_t(int(value));
    } else if (kind == 5) {
        c->targetA = int(value);
        c->SetTargetKind(1);
        c->SetTargetMode(1);
    }
}

void CMCutActive() {
    gCMCameras[gCMMain.activeRow & 1].flags |= CMF_CUT;
}

const float* CMGetCameraPosition(int row) {
    // Points into the live camera, so the values change with the next update. A row other than 1
    // gives row 0, where CMGetCamera gives null.
    return &gCMCameras[row == 1 ? 1 : 0].smoothedEye.x;
}

int CMGetTargetId(int row) {
    const CMCamera* c = CMGetCamera(row);
    return c ? c->targetA : -1;
}

CMViewOut CMGetView(int row) {
    const CMCamera& c = gCMCameras[row == 1 ? 1 : 0];
    return CMViewOut{c.smoothedEye, c.viewAngles.x, c.viewAngles.y, c.viewAngles.z, c.fov};
}

void CMSetAimFlag(int row, int on) {
    if (CMCamera* c = CMGetCamera(row))
        c->flags = on ? c->flags | CMF_AIMFROMEYE : c->flags & ~CMF_AIMFROMEYE;
}

void CMSetTightZoom(int row, int on) {
    if (CMCamera* c = CMGetCamera(row)) c->flags = on ? c->flags | CMF_TIGHT : c->flags & ~CMF_TIGHT;
}

void CMSetSoftCuts(int row, int on) {
    if (CMCamera* c = CMGetCamera(row))
        c->flags2 = on ? c->flags2 | CMF2_SOFTCUTS : c->flags2 & ~CMF2_SOFTCUTS;
}

void CMSetLeadDirection(int row, int direction) {
    // Sets only the goal; the target update slides the shift there, and it moves the aim point but
    // not the target.
    if (CMCamera* c = CMGetCamera(row)) c->leadGoal = float(std::clamp(direction, -1, 1)) * CM_LEADDISTANCE;
}

void CMSetTargetLift(int row, int on) {
    // The height is read now, so a later change to it needs another call.
    if (CMCamera* c = CMGetCamera(row)) c->liftGoal = float(on) * c->liftHeight;
}

void CMCancelPaths(int row) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    CMEndPaths(&c->parms);
    if (c->flags & CMF_GLIDE) {
        c->flags &= ~CMF_GLIDE;
        // A broken-off glide goes straight to its destination, target A.
        c->SetTargetMode(1);
    }
}

void CMSetMenuFlag(int on) {
    gCMMain.menuFlags = on ? gCMMain.menuFlags | 1 : gCMMain.menuFlags & ~1;
}

// ---- The replay viewer's controls ----

CVector3 CMClampToRink(const CVector3& in) {
    CVector3 p = in;
    const float xl = float(CMRinkHalfWidth()) - 200.0f, r = 1160.0f, zc = 3640.0f;
    p.x = std::clamp(p.x, -xl, xl);
    p.z = std::clamp(p.z, -4600.0f, 4600.0f);
    float cx = xl - r;
    if (std::fabs(p.z) > zc && std::fabs(p.x) > cx) {
        CVector3 centre(p.x > 0 ? cx : -cx, p.y, p.z > 0 ? zc : -zc);
        CVector3 d(p.x - centre.x, 0, p.z - centre.z);
        float len = d.Length();
        if (len > r) {
            p.x = centre.x + d.x * (r / len);
            p.z = centre.z + d.z * (r / len);
        }
    }
    return p;
}

// Works on row 0 by changing its wanted values, which the next update carries out.
void CMUserControl(int kind, float dx, float dy) {
    CMCamera* c = &gCMCameras[0];
    c->flags &= ~CMF_ANGLEJUMP;
    const float heading = c->parms.p[CMP_HEADING].value;
    const CVector3 along(-std::sin(heading), 0, std::cos(heading));
    const CVector3 across(std::cos(heading), 0, std::sin(heading));
    CVector3& eye = c->wantedEye;
    switch (kind) {
    case 0:
        c->wantedAngles.y = CMWrapPi(c->wantedAngles.y - dx * 0.06f);
        eye = eye + CVector3(-std::sin(c->wantedAngles.y), 0, std::cos(c->wantedAngles.y)) * (dy * 10.0f);
        c->distance = 0;
        // Position and target kind 0 stop the next update from overwriting the eye and angles
        // moved here.
        c->SetPositionKind(0);
        c->SetTargetKind(0);
        break;
    case 1: {
        // Free movement sets the distance to 0, so the orbit measures its radius again from where
        // the eye is.
        if (c->distance == 0) c->distance = eye.Distance(c->target);
        CMatrix4 m;
        m.SetRotationEulerYXZ(c->parms.p[CMP_PITCH].value, heading, c->parms.p[CMP_ROLL].value);
        // Columns of the rotation: the view's right and up in the world.
        CVector3 right(m.At(0, 0), m.At(1, 0), m.At(2, 0)), up(m.At(0, 1), m.At(1, 1), m.At(2, 1));
        auto orbit = [&](float mx, float my) {
            CVector3 p = eye + right * mx + up * my - c->target;
            p.SetLength(c->distance);
            return c->target + p;
        };
        c->SetConstraint(3);
        CVector3 moved = orbit(-2 * dx, 2 * dy);
        CVector3 kept = CMConstrainEye(c, moved);
        // If the glass rule lifts an eye that is moving down, only the sideways part is tried
        // again, so the camera slides along the limit.
        if (dy < 0 && kept.y != moved.y) kept = CMConstrainEye(c, orbit(-2 * dx, 0));
        eye = kept;
        c->offset = eye - c->target;
        c->flags |= CMF_ANGLEJUMP;
        break;
    }
    case 2:
        c->wantedAngles.x -= dx * 0.01f;
        eye.x += dy * 10.0f;
        break;
    case 3:
        c->wantedAngles.y = CMWrapPi(c->wantedAngles.y - dx * 0.01f);
        eye.y += dy * 10.0f;
        c->distance = 0;
        break;
    case 4:
        c->wantedAngles.z -= dx * 0.01f;
        eye.z += dy * 10.0f;
        c->distance = 0;
        break;
    case 5:
        c->fovGoal = std::clamp(c->fovGoal - dx * 0.001f, CM_LENS_MIN, 0.3887f);
        if (c->LensMode() == 2)
            c->subjectSize = std::tan(c->fovGoal) * eye_of(c).Distance(c->target);
        else if (c->LensMode() == 0)
            c->SetLensMode(1);
        c->flags |= CMF_SNAP;
        break;
    case 6: {
        CVector3 p = c->targetA == 3 ? c->point3 : CVector3(c->target.x, 0, c->target.z);
        CVector3 moved = p + across * (-10.0f * dx) + along * (10.0f * dy);
        const CVector3 viewPos = c->smoothedEye;
        float hx = moved.x - viewPos.x, hz = moved.z - viewPos.z;
        // A move that brings the point nearly under the eye is refused unless dy is positive: from
        // a height of 800 it must stay 100 away across the ice.
        if (std::sqrt(hx * hx + hz * hz) >= viewPos.y / 8.0f || dy > 0) p = CMClampToRink(moved);
        c->point3 = p;
        c->targetA = 3;
        c->SetTargetMode(1);
        if (c->TargetKind() == 0) c->SetTargetKind(1);
        if (gCMMain.menuFlags & 1) {
            for (int id = 0; id <= 55; ++id) {
                if (id > 2 && id < 9) continue;
                if (id >= 9 && CHARSET_GetDisplayMode(id - 9) == 0) continue;
                CVector3 q = p;
                CMTargetPoint(id, &q, nullptr, c->parms.p[CMP_LENS].value);
                float ax = q.x - p.x, az = q.z - p.z;
                // Takes the first target within 60 in id order, not the nearest one.
                if (std::sqrt(ax * ax + az * az) < 60.0f) {
                    c->targetA = id;
                    break;
                }
            }
            c->distance = std::max(300.0f, eye_of(c).Distance(c->point3));
        }
        break;
    }
    case 7: {
        c->distance = std::max(300.0f, c->distance - dx * 5.0f);
        CVector3 v = eye - c->target;
        v.SetLength(c->distance);
        eye = c->target + v;
        break;
    }
    default:
        break;
    }
    // Holds for all the controls: the eye never goes below 50.
    eye.y = std::max(eye.y, 50.0f);
    if (kind >= 2 && kind <= 4) {
        c->offset = eye - c->target;
        // These kinds move the stored eye at once, and the offset and distance are taken again so
        // that the position kinds built on them start from the new place.
        c->smoothedEye = eye;
        c->distance = eye.Distance(c->target);
    }
}
