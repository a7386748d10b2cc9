// The 35 fixed camera configurations, the preset eye points and the
// mirroring of cameras 2-11 to the other end.
#include "arena/camera/camcore.h"

#include <cmath>

namespace {

constexpr float PI = mathconst::PI;

// Row n belongs to camera id 25 + n, as x, y, z. Id 31 reads row 6, (0, 780, 4200), just in front
// of the goal line at 4272, while id 33 reads row 8 at z = 4340, just behind it. Rows must stay in
// id order.
const float kPresetPoints[10][3] = {
    {4569, 1620, 0},     {-4569, 1620, 0}, {4269, 2020, 6840}, {-4269, 2020, 6840}, {-4269, 2020, -6840},
    {4269, 2020, -6840}, {0, 780, 4200},   {0, 780, -4200},    {0, 124, 4340},      {0, 124, -4340}};

// The smaller corner has to come first, since nothing here sorts the values. Mirrored boxes keep
// that order because mirror() swaps the ends as it negates them.
void box(CMCamera* c, float x0, float y0, float z0, float x1, float y1, float z1) {
    c->boxMin = CVector3(x0, y0, z0);
    c->boxMax = CVector3(x1, y1, z1);
}

void kinds(CMCamera* c, int position, int constraint, int target) {
    c->SetPositionKind(position);
    c->SetConstraint(constraint);
    c->SetTargetKind(target);
}

// Stores the numbers only. The record's limits field is separate, and a camera id sets it through
// SetLimits.
void pitch_limits(CMCamera* c, float centre, float range) {
    c->pitchCentre = centre, c->pitchRange = range;
}

void heading_limits(CMCamera* c, float centre, float range) {
    c->headingCentre = centre, c->headingRange = range;
}

// Half a turn about the vertical axis: x and z change sign, heights stay, and the heading gains PI
// without being wrapped. A second call puts the offset, box and flip bit back, but leaves the
// heading 2 PI higher and the cut flag set.
void mirror(CMCamera* c) {
    c->flags ^= CMF_FLIPPED;
    c->offset.x = -c->offset.x;
    c->offset.z = -c->offset.z;
    c->headingCentre += PI;
    c->headingRange = -c->headingRange;
    // Negation turns each minimum into a maximum, so both corners are copied before being
    // overwritten. Camera 5's z range of -5647 to 2000 becomes -2000 to 5647.
    CVector3 lo = c->boxMin, hi = c->boxMax;
    c->boxMin.x = -hi.x, c->boxMax.x = -lo.x;
    c->boxMin.z = -hi.z, c->boxMax.z = -lo.z;
    c->flags |= CMF_CUT;
}

// The eye of a preset camera: the wanted and smoothed points and the
// smoothing's own eye values with them, so that the camera starts there (the
// eye parameters would otherwise hold it wherever the record looked from
// before).
void preset_eye(CMCamera* c, int id) {
    const CVector3 p = CMPresetPoint(id);
    c->wantedEye = c->smoothedEye = p;
    CMUpdateEye(&c->parms, 0.1f, p, CMUPDATE_JUMP);
}

// Reads through the bound pointer at each call, so a changed option takes effect when a camera is
// next set. A null pointer counts as off.
bool flip_setting() {
    return gCMMain.flipSetting && *gCMMain.flipSetting != 0;
}

} // namespace

CVector3 CMPresetPoint(int id) {
    if (id < 25 || id > 34) return CVector3();
    const float* p = kPresetPoints[id - 25];
    return CVector3(p[0], p[1], p[2]);
}

// An unknown id is reported and the previous main id stays in force.
void SetMainCameraID(int id) {
    if (!CMKnownCameraId(id)) {
        CM_Message("Bad Camera ID in SetMainCameraID (%d)\n", id);
        return;
    }
    gCMMain.mainCameraId = id;
}

void CMFlipSide(int row) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    int id = c->CameraId();
    // These cameras have their side built into offset, box and heading, so all of it must turn.
    // For other ids only the flag changes, and their stored geometry is left alone.
    if (id >= 2 && id <= 11) {
        mirror(c); // toggles the flip bit too
    } else {
        c->flags ^= CMF_FLIPPED;
    }
}

void CMSetCamera(int row, int id) {
    CMCamera* c = CMGetCamera(row);
    if (!c) return;
    CMSelectCamera(c, id);
    gCMMain.activeRow = row;
    // Must follow CMSelectCamera, whose reset clears the flip. Ids 9-11 leave the selection
    // already mirrored, so this turns them back: camera 10's box goes from x = 4000 to -4000 on
    // the smaller rink.
    if (flip_setting() && id >= 2 && id <= 11) CMFlipSide(row);
}

// The cases below write only what differs from the common steps, so a field that one id sets must
// be reset in those steps or it can leak into the next camera. The record must not be null;
// CMSetCamera checks that for its callers.
void CMSelectCamera(CMCamera* c, int id) {
    // 1. Back to a plain record (the reset also clears the flip, the angle
    // limits' ranges, the soft cuts and the angle jump, and restores the
    // default smoothing).
    CMResetCamera(c);
    c->motion = 0;
    c->SetLensMode(0);
    c->boxGrowX = c->boxGrowZ = 0;
    kinds(c, 0, 0, 0);
    c->SetLimits(0);
    // 2. The standard lens.
    if (id != 0 && id != 12) c->fov = c->fovBase = c->fovGoal = PI / 6;
    // 3. The id.
    SetMainCameraID(id);
    // The field holds six bits, so an unchecked 64 would be stored as camera 0.
    if (CMKnownCameraId(id)) c->SetCameraId(id); // a bad id stays out of the record
    if (id >= 2 && id <= 11) c->lead = 0;

    const bool intl = CMInternationalRink();
    const float w = float(CMRinkHalfWidth());
    const int flipBit = flip_setting() ? 1 : 0;
    // Writes the bit both ways, so an option switched off also clears a bit left from earlier.
    auto flip2 = [c, flipBit] {
        c->flags2 = flipBit ? c->flags2 | CMF2_FLIPSETTING : c->flags2 & ~CMF2_FLIPSETTING;
    };
    switch (id) {
    // Holds the present view: the eye already reached becomes the wanted one, and the lens
    // parameter's current value becomes the lens goal.
    case 0:
        c->wantedEye = c->smoothedEye;
        c->fovGoal = c->parms.p[CMP_LENS].value;
        c->lead = 0;
        break;
    case 2:
        kinds(c, 2, 6, 0);
        c->SetLimits(3);
        // Fits the offset below: atan(6000 / 2300) is about 1.205, so change the two together. The
        // zero range leaves no play around that angle.
        pitch_limits(c, -1.2059f, 0);
        heading_limits(c, 0, 0);
        c->offset = CVector3(0, 6000, -2300);
        box(c, 0, 6000, -5456, 0, 6000, 1375);
        c->boxGrowX = 6353, c->boxGrowZ = 5205;
        c->fovBase = intl ? 0.42252f : 0.3521f;
        c->liftHeight = 700;
        break;
    case 3:
    case 4:
        kinds(c, 6, 6, 1);
        c->SetLimits(3);
        pitch_limits(c, -0.9059f, id == 3 ? 0.15f : 0.1f);
        heading_limits(c, 0, 0);
        if (id == 3) {
            c->offset = CVector3(0, 3000, -2850);
            box(c, -600, 3000, -5500, 600, 3000, -150);
            c->boxGrowX = 3294;
            c->liftHeight = 700;
        } else {
            c->offset = CVector3(0, 2000, -2000);
            box(c, -980, 2000, -5725, 980, 2000, 2100);
            c->boxGrowX = 2529;
            c->liftHeight = 500;
        }
        c->boxGrowZ = 5205;
        c->fovBase = intl ? 0.5577f : 0.429f;
        break;
    case 5: {
        kinds(c, 10, 6, 1);
        c->SetLimits(3);
        pitch_limits(c, -0.621f, 0.107f);
        heading_limits(c, 0, 0);
        c->offset = CVector3(0, 876, -1600);
        float x = intl ? 1941.0f : 1647.0f;
        // Unlike ids 2-4, this box leaves room in height, from 876 to 4000.
        box(c, -x, 876, -5647, x, 4000, 2000);
        c->boxGrowX = c->boxGrowZ = 1000;
        c->fovBase = 0.407f;
        c->liftHeight = 333;
        break;
    }
    case 6:
        kinds(c, 1, 1, 1);
        box(c, -200, 2250, -200, 200, 2250, -100);
        c->distance = 200;
        break;
    case 7:
        kinds(c, 1, 1, 1);
        c->SetLimits(1);
        pitch_limits(c, -PI / 4, PI / 6);
        box(c, -2000, 700, -5000, 2000, 700, 5000);
        c->distance = 1500;
        c->fovBase = 0.6845f;
        c->liftHeight = 200;
        break;
    case 8: {
        kinds(c, 4, 6, 1);
        c->SetLimits(3);
        pitch_limits(c, -PI / 8, 0.36f);
        heading_limits(c, 0, 0.035f);
        c->offset = CVector3(0, 1100, -1500);
        float x = intl ? 1610.0f : 1250.0f;
        box(c, -x, 1100, -5340, x, 1100, 640);
        c->boxGrowX = c->boxGrowZ = 1000;
        break;
    }
    // The numbers in these three cases describe the side opposite to the final one, because
    // mirror() runs after them. Camera 10 is written at x = -4000 with heading -PI / 2 and ends at
    // x = 4000 with heading PI / 2, looking back across the rink.
    case 9:
    case 10:
    case 11: {
        kinds(c, 2, 6, 1);
        c->boxGrowX = 0, c->boxGrowZ = 4058;
        if (id == 9) {
            heading_limits(c, -2.34f, 0);
            c->offset = CVector3(-3100, 2700, 2430);
            float x = intl ? -3300.0f : -3100.0f;
            box(c, x, 2700, -960, x, 2700, 6362);
            c->fovBase = intl ? 0.42757f * 1.17f : 0.42757f;
            // The lens doubles as the pitch range, so fovBase has to be assigned first.
            pitch_limits(c, -0.616f, c->fovBase);
        } else if (id == 10) {
            heading_limits(c, -PI / 2, 0);
            c->offset = CVector3(0, 0, 0);
            float x = intl ? -4200.0f : -4000.0f;
            box(c, x, 4500, -3100, x, 4500, 3100);
            c->fovBase = intl ? 0.42757f * 1.17f : 0.42757f;
            pitch_limits(c, -0.85f, c->fovBase);
            c->liftHeight = 700;
        } else {
            heading_limits(c, -PI / 2, 0.8757f);
            pitch_limits(c, -0.47f, intl ? 0.6f : 0.4f);
            c->offset = CVector3(0, 0, 0);
            float x = intl ? -3860.0f : -3500.0f;
            box(c, x, 1550, -2300, x, 1550, 2300);
            c->fovBase = 0.510545f;
            c->liftHeight = 350;
        }
        mirror(c);
        break;
    }
    case 12:
        kinds(c, 0, 3, 0);
        c->SetLensMode(1);
        c->lead = 0;
        break;
    case 13:
    case 14:
        kinds(c, 8, 1, 1);
        // A negative target such as -1, the last view's look-at point, is replaced by target 0;
        // other targets carry over.
        if (c->targetA < 0) c->targetA = 0;
        c->SetLimits(2);
        heading_limits(c, id == 13 ? PI : 0.0f, PI / 4);
        // The x is taken from the target point once, at selection. Id 13 stands at z = 5000
        // looking toward -z, id 14 at the other end looking toward +z.
        c->offset = CVector3(c->target.x, 500, id == 13 ? 5000.0f : -5000.0f);
        box(c, -(w - 1200), 0, -9999, w - 1200, 9999, 9999);
        // Has to come after the reset, which would put the default smoothing back.
        CMSetEyeSprings(&c->parms, 20.0f, 0.2f, 3.0f);
        break;
    case 15:
        kinds(c, 9, 0, 1);
        c->flags |= CMF_SNAP;
        c->lead = 0;
        flip2();
        break;
    case 16:
    case 17:
        kinds(c, id == 16 ? 11 : 12, id == 16 ? 7 : 0, 1);
        c->motion = 4;
        c->lead = 0;
        flip2();
        break;
    case 18:
        kinds(c, 7, 0, 2);
        c->motion = 4;
        c->lead = 0;
        break;
    case 19:
    case 20:
        kinds(c, 1, 3, 1);
        c->distance = id == 19 ? 500.0f : 1500.0f;
        c->lead = 0;
        break;
    case 21:
    case 22:
    case 23:
    case 24: {
        kinds(c, 2, 3, 1);
        c->SetLimits(3);
        pitch_limits(c, -PI / 4, PI / 4);
        // Even ids sit on the +z side of the target and look toward -z. Id 24 gets offset (0,
        // 1000, 2000) and heading PI, id 21 gets (0, 200, -1000) and heading 0.
        bool back = id == 22 || id == 24;
        heading_limits(c, back ? PI : 0.0f, 0);
        float y = id <= 22 ? 200.0f : 1000.0f, z = id <= 22 ? 1000.0f : 2000.0f;
        c->offset = CVector3(0, y, back ? z : -z);
        c->distance = 0;
        c->fovBase = 0.429f;
        c->lead = 0;
        break;
    }
    case 25:
    case 26:
    case 27:
    case 28:
    case 29:
    case 30: {
        // Columns are pitch centre, pitch range, heading centre and orbit elevation. The
        // international rink raises the last by 7.5 percent, so 1.02 becomes about 1.097.
        static const float kOrbit[6][4] = {{0, PI / 4, PI / 2, 1.02f},       {0, PI / 4, -PI / 2, 1.02f},
                                           {-0.1f, PI / 6, 2.43f, 0.51f},    {-0.1f, PI / 6, -2.4292f, 0.51f},
                                           {-0.1f, PI / 6, -0.7084f, 0.51f}, {-0.1f, PI / 6, 0.7124f, 0.51f}};
        const float* o = kOrbit[id - 25];
        kinds(c, 0, 2, 1);
        if (c->targetA < 0) c->targetA = 0;
        c->pitchCentre = o[0], c->pitchRange = o[1], c->headingCentre = o[2];
        c->orbitElevation = intl ? o[3] * 1.075f : o[3];
        preset_eye(c, id);
        c->SetLensMode(2);
        c->subjectSize = 600;
        c->liftHeight = 300;
        break;
    }
    case 31:
    case 32:
        kinds(c, 0, 2, 0);
        c->SetLimits(3);
        // About 84 degrees down with no range, so nearly overhead; ids 33 and 34 below instead
        // look level, with about 10.6 degrees of play each way.
        pitch_limits(c, -1.4726f, 0);
        heading_limits(c, id == 31 ? PI : 0.0f, 0);
        preset_eye(c, id);
        break;
    case 33:
    case 34:
        kinds(c, 0, 2, 0);
        c->SetLimits(3);
        pitch_limits(c, 0, 0.1848f);
        heading_limits(c, id == 33 ? PI : 0.0f, 0.58f);
        preset_eye(c, id);
        c->fovBase = 1.0f;
        c->lead = 0;
        break;
    default: // 1 and ids outside the table: as steps 1-3 left it
        break;
    }
}
