// The camera core: where each position kind puts the eye, what each
// constraint allows, and the per-frame update's soft cuts, angle limits,
// tight tracking and lower bound; the replay viewer's controls.
#include "arena/camera/camcore.h"
#include "arena/render/manager.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float PI = float(M_PI);

class CameraCore : public ::testing::Test {
  protected:
    void SetUp() override {
        gRinkHalfWidth = 2064;
        CMBindFlipSetting(nullptr);
        CMInit();
    }
    void TearDown() override { gRinkHalfWidth = 2064; }
    // Row 0 as a plain record looking at its own point (no lead).
    CMCamera& plain(const CVector3& target) {
        CMCamera& c = gCMCameras[0];
        CMSelectCamera(&c, 1);
        CMSetPoint3(0, target.x, target.y, target.z);
        c.flags &= ~(CMF_SNAP | CMF_CUT | CMF_AIMFROMEYE | CMF_TIGHT);
        return c;
    }
};

TEST_F(CameraCore, PositionKindFourScalesTheOffsetAlongTheRink) {
    CMCamera c;
    c.SetPositionKind(4);
    c.offset = CVector3(0, 1100, -1500);
    struct Case {
        float z, s;
    } cases[] = {{-5000, 1}, {-4000, 1}, {-2900, 1.6f}, {-1800, 2.2f}, {-400, 1.6f}, {1000, 1}, {3000, 1}};
    for (const Case& k : cases) {
        CVector3 e = CMPlaceEye(&c, CVector3(10, 0, k.z));
        EXPECT_NEAR(e.y, 1100 * k.s, 1e-2f) << k.z;
        EXPECT_NEAR(e.z, k.z - 1500 * k.s, 1e-2f) << k.z;
        EXPECT_EQ(e.x, 10);
    }
}

TEST_F(CameraCore, PositionKindFiveStandsBesideTheTwoTargets) {
    CMCamera c;
    c.SetPositionKind(5);
    struct Case {
        float s, distance, height;
    } cases[] = {{500, 435, 200}, {1000, 435 + 1.5f * 325, 200}, {1500, 435 + 1.5f * 825, 200 + 0.5f * 300}};
    for (const Case& k : cases) {
        c.twoTargets = CVector3(0, 0, k.s); // B - A along the rink
        CVector3 T(100, 100, 200);
        CVector3 e = CMPlaceEye(&c, T);
        float dx = e.x - T.x, dz = e.z - T.z;
        EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), k.distance, 1e-2f) << k.s;
        EXPECT_NEAR(e.y, k.height, 1e-3f);
        EXPECT_NEAR(dz, 0, 1e-2f); // across the line between the two
    }
}

TEST_F(CameraCore, PositionKindTenRidesItsRail) {
    for (int intl : {0, 1}) {
        gRinkHalfWidth = intl ? 2424 : 2064;
        float rail = intl ? 1941 : 1647;
        CMCamera c;
        c.SetPositionKind(10);
        c.offset = CVector3(0, 876, -1600);
        struct Case {
            float z, u;
        } cases[] = {{0, 0}, {950, 0}, {2875, 0.5f}, {4800, 1}, {6000, 1}};
        for (const Case& k : cases) {
            CVector3 e = CMPlaceEye(&c, CVector3(0, 0, k.z));
            EXPECT_NEAR(e.y, 876 + 509 * k.u, 1e-2f) << k.z;
            EXPECT_NEAR(c.boxMax.x, rail + 400 * k.u, 1e-2f);
            EXPECT_NEAR(c.boxMin.x, -rail - 400 * k.u, 1e-2f);
        }
        // Flipped, the far end is -z.
        c.flags |= CMF_FLIPPED;
        CVector3 e = CMPlaceEye(&c, CVector3(0, 0, -4800));
        EXPECT_NEAR(e.y, 876 + 509, 1e-2f);
    }
}

TEST_F(CameraCore, PositionKindTwelveLiesOnTheNetPatch) {
    const float P[4][4][3] = {
        {{-100, 900, -4375}, {-33, 900, -4425}, {33, 900, -4425}, {100, 900, -4375}},
        {{-700, 850, -4575}, {-233, 850, -5100}, {233, 850, -5100}, {700, 850, -4575}},
        {{-700, 500, -4575}, {-233, 500, -4875}, {233, 500, -4875}, {700, 500, -4575}},
        {{-700, 350, -4575}, {-233, 350, -4890}, {233, 350, -4890}, {700, 350, -4575}},
    };
    auto bern = [](float t, int i) {
        float s = 1 - t;
        return i == 0 ? s * s * s : i == 1 ? 3 * t * s * s : i == 2 ? 3 * t * t * s : t * t * t;
    };
    auto patch = [&](float u, float v, int s) {
        CVector3 e;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                float w = bern(v, r) * bern(u, c);
                e = e + CVector3(P[r][c][0], P[r][c][1], P[r][c][2]) * w;
            }
        e.z *= float(s);
        return e;
    };
    // The depth parameter: the curve's x at d / 1600 (controls 0, -0.102, 0.975, 1).
    auto depth = [&](float d) {
        float t = std::round(std::fmin(std::fmax(d, 10.0f), 1600.0f)) / 1600;
        return bern(t, 1) * -0.102f + bern(t, 2) * 0.975f + bern(t, 3);
    };
    struct Case {
        float x, z;
        int s;
        float u; // the across parameter for this bearing about the goal-line centre
    } cases[] = {
        {300, -3800, 1, 0.5f - std::atan2(300.0f, 472.0f) / PI},              // in front, right
        {-300, -3800, 1, 2.5f - (std::atan2(-300.0f, 472.0f) + 2 * PI) / PI}, // in front, left
        {800, -4272, 1, 0.0f},                                                // beside, on the goal line
        {-800, -4272, 1, 1.0f},                                               // beside, the other side
        {0, -4500, 1, 0.5f},                                                  // behind the goal line
        {300, 3800, -1, (std::atan2(300.0f, -472.0f)) / PI - 0.5f},           // the other end
        {-300, 3800, -1, (std::atan2(-300.0f, -472.0f) + 2 * PI) / PI - 0.5f},
        {0, 4500, -1, 0.5f},
        {800, 4272, -1, 0.0f}, // beside, on the goal line
        {-800, 4272, -1, 1.0f},
        {0, 0, 1, 0.5f}, // far away: the deepest row
    };
    for (const Case& k : cases) {
        CVector3 T(k.x, 0, k.z);
        float d = std::sqrt(k.x * k.x + (k.z + 4272 * k.s) * (k.z + 4272 * k.s));
        CVector3 want = patch(k.u, depth(d), k.s);
        CVector3 got = CMNetCameraEye(T, k.s);
        EXPECT_NEAR(got.x, want.x, 0.05f) << k.x << "," << k.z;
        EXPECT_NEAR(got.y, want.y, 0.05f) << k.x << "," << k.z;
        EXPECT_NEAR(got.z, want.z, 0.05f) << k.x << "," << k.z;
    }
    // Behind the goal line the eye stays on the patch's centre line, and at
    // the other end it mirrors.
    EXPECT_NEAR(CMNetCameraEye(CVector3(0, 0, -4500), 1).x, 0, 1e-3f);
    EXPECT_GT(CMNetCameraEye(CVector3(0, 0, 4000), -1).z, 4272);
}

TEST_F(CameraCore, OtherPositionKinds) {
    CMCamera c;
    c.offset = CVector3(0, 500, -1000);
    c.distance = 1000;
    c.smoothedEye = CVector3(0, 300, -2000);
    CVector3 T(0, 0, 0);
    c.SetPositionKind(1); // chase: toward the previous eye, at the distance
    CVector3 e = CMPlaceEye(&c, T);
    EXPECT_NEAR(e.Length(), 1000, 1e-2f);
    EXPECT_LT(e.z, 0);
    c.smoothedEye = CVector3(0.5f, 300, 0.5f); // straight above: (1, y, 0) instead
    e = CMPlaceEye(&c, T);
    EXPECT_GT(e.x, 0);
    EXPECT_NEAR(e.z, 0, 1e-4f);
    c.SetPositionKind(2);
    e = CMPlaceEye(&c, CVector3(5, 0, 5));
    EXPECT_EQ(e.z, -995);
    c.SetPositionKind(3);
    e = CMPlaceEye(&c, T);
    EXPECT_NEAR(e.Length(), 1000, 1e-2f);
    c.SetPositionKind(6); // shrinks beyond 3000 toward the far end
    e = CMPlaceEye(&c, CVector3(0, 0, 4000));
    EXPECT_NEAR(e.y, 500 * 0.5f, 1e-3f);
    e = CMPlaceEye(&c, CVector3(0, 0, -4000));
    EXPECT_NEAR(e.y, 500, 1e-3f);
    c.SetPositionKind(7);
    e = CMPlaceEye(&c, CVector3(1, 20, 2));
    EXPECT_EQ(e.y, 100);
    c.SetPositionKind(8); // behind the goal
    c.offset = CVector3(0, 500, 5000);
    c.smoothedEye = CVector3(-50, 500, 5000);
    for (int i = 0; i < 50; ++i) {
        e = CMPlaceEye(&c, CVector3(30, 0, 4000));
        EXPECT_EQ(e.x, -200); // pushed out to the side of the previous eye
        EXPECT_GE(e.z, 4740);
        EXPECT_LE(e.z, 5260);
        EXPECT_NEAR(e.y, 500 + 30 * std::sin(-50 * 0.02f), 1e-3f);
        c.smoothedEye.z = e.z;
    }
}

TEST_F(CameraCore, ConstraintsKeepTheEyeOutOfTheWay) {
    CMCamera c;
    c.SetConstraint(3);
    struct Case {
        float x, z, minHeight;
    } cases[] = {
        {0, 0, 200},                                               // over the ice
        {2000, 0, 200 + 0.5f * 536},                               // beside the boards
        {-3000, 0, 200 + 0.5f * 1536 + 1200 + 0.65f * 136},        // far out at the side
        {0, 4700, 200 + 0.5f * 500},                               // behind the end boards
        {1764, 4500, 200 + 0.5f * (std::sqrt(2.0f) * 1000 - 700)}, // a corner
    };
    for (const Case& k : cases) {
        CVector3 e = CMConstrainEye(&c, CVector3(k.x, 10, k.z));
        EXPECT_NEAR(e.y, k.minHeight, 0.05f) << k.x << "," << k.z;
        EXPECT_EQ(CMConstrainEye(&c, CVector3(k.x, 9000, k.z)).y, 9000); // already high enough
    }
    c.SetConstraint(6); // the box widens as the lens closes
    c.boxMin = CVector3(-100, 800, -200);
    c.boxMax = CVector3(100, 800, 200);
    c.boxGrowX = 1000, c.boxGrowZ = 2000;
    c.fovBase = 0.4f, c.fov = 0.4f;
    CVector3 e = CMConstrainEye(&c, CVector3(5000, 0, 5000));
    EXPECT_FLOAT_EQ(e.x, 100);
    EXPECT_FLOAT_EQ(e.y, 800);
    c.fov = 0.3f;
    e = CMConstrainEye(&c, CVector3(5000, 0, -5000));
    EXPECT_NEAR(e.x, 200, 1e-3f);
    EXPECT_NEAR(e.z, -400, 1e-3f);
    c.fov = 0.5f; // a wider lens never shrinks the box
    EXPECT_FLOAT_EQ(CMConstrainEye(&c, CVector3(5000, 0, 0)).x, 100);
    c.SetConstraint(5);
    EXPECT_FLOAT_EQ(CMConstrainEye(&c, CVector3(2164, 10, 0)).y, 110);
    EXPECT_FLOAT_EQ(CMConstrainEye(&c, CVector3(0, 10, -4900)).y, 110);
    c.SetConstraint(7);
    EXPECT_FLOAT_EQ(CMConstrainEye(&c, CVector3(0, 10, -6000)).z, -4800);
    c.SetConstraint(0);
    CMSetMenuFlag(1);
    e = CMConstrainEye(&c, CVector3(9000, 9000, -9000));
    EXPECT_FLOAT_EQ(e.x, 2064 + 2330);
    EXPECT_FLOAT_EQ(e.y, 3430);
    EXPECT_FLOAT_EQ(e.z, -7100);
    CMSetMenuFlag(0);
    EXPECT_FLOAT_EQ(CMConstrainEye(&c, CVector3(9000, 9000, -9000)).x, 9000);
}

TEST_F(CameraCore, SoftCutsEaseJumpsWithin120) {
    CMCamera& c = plain(CVector3(0, 0, 0));
    c.SetPositionKind(2);
    c.offset = CVector3(60, 500, 300); // x 60 away, z 300 away from the eye below
    CMSetEyeGoal(0, CVector3(0, 500, 0));
    c.flags &= ~CMF_CUT;
    CMSetSoftCuts(0, 1);
    c.flags |= CMF_EYEJUMP;
    CMUpdateCamera(0, 4);
    EXPECT_NEAR(c.smoothedEye.x, 30, 1e-3f);  // smoothstep(0.5) of the way
    EXPECT_NEAR(c.smoothedEye.z, 300, 1e-3f); // beyond 120: the whole jump
    EXPECT_NEAR(c.smoothedEye.y, 500, 1e-3f);
    EXPECT_FALSE(c.flags & CMF_EYEJUMP);
}

TEST_F(CameraCore, AngleLimitsTightTrackingAndTheLowestEye) {
    CMCamera& c = plain(CVector3(1000, 0, 1000));
    c.SetTargetKind(1);
    c.SetPositionKind(2);
    c.offset = CVector3(0, 1000, -1000);
    c.SetLimits(3);
    c.pitchCentre = -0.3f, c.pitchRange = 0.1f;
    c.headingCentre = 0.5f, c.headingRange = 0.2f;
    c.flags |= CMF_CUT;
    CMUpdateCamera(0, 4);
    CMUpdateCamera(0, 4);
    EXPECT_NEAR(c.wantedAngles.x, -0.4f, 1e-5f); // wants -pi/4, limited to -0.3 - 0.1
    EXPECT_NEAR(c.wantedAngles.y, 0.3f, 1e-5f);  // wants 0, limited to 0.5 - 0.2
    // Heading limits measure through pi.
    c.headingCentre = PI, c.headingRange = 0.1f;
    c.flags |= CMF_CUT;
    CMUpdateCamera(0, 4);
    EXPECT_NEAR(CMWrapPi(c.wantedAngles.y - PI), -0.1f, 1e-4f);

    // Tight tracking: with bit 31 and a narrow lens the view follows the
    // target nearly exactly, even while the smoothed angles lag.
    CMCamera& t = plain(CVector3(0, 0, 0));
    t.SetTargetKind(1);
    t.SetPositionKind(2);
    t.offset = CVector3(0, 0, -1000);
    t.flags |= CMF_CUT;
    CMUpdateCamera(0, 4);
    CMSetPoint3(0, 400, 0, 0); // the target jumps aside
    t.flags &= ~CMF_SNAP;
    t.SetLensMode(1);
    CMSetLens(0, CM_LENS_MIN); // c = 1
    t.flags |= CMF_TIGHT;
    t.parms.p[CMP_HEADING].value = 0;
    t.offset = CVector3(-400, 0, -1000); // the eye stays where it was
    CMUpdateCamera(0, 0.1f);
    float want = -std::atan2(400.0f, 1000.0f);
    float smoothed = t.parms.p[CMP_HEADING].value;
    EXPECT_NEAR(t.viewAngles.y, smoothed + 0.99f * (want - smoothed), 1e-3f);

    // The eye never shows from below 50.
    CMCamera& low = plain(CVector3(0, 0, 0));
    low.SetPositionKind(2);
    low.offset = CVector3(0, -300, -100);
    low.flags |= CMF_CUT;
    CMUpdateCamera(0, 4);
    EXPECT_EQ(low.smoothedEye.y, 50);
    EXPECT_EQ(CMGetCameraPosition(0)[1], 50);
}

TEST_F(CameraCore, TargetKindThreeKeepsTheTargetInThePicture) {
    InitAIObjects();
    CMCamera& c = plain(CVector3(0, 0, 0));
    c.SetTargetKind(3);
    c.SetPositionKind(0);
    c.targetA = 9; // actor 0, aimed at with a lead of 40 ticks
    c.lead = 40;
    gActors[0].trajectory->TRAJ_SetPosition3(0, 0, 2000);
    CMSetEyeGoal(0, CVector3(0, 120, 0));
    CMSetLens(0, 0.2f);
    CMSetLastViewPoint(CVector3(), 0.1f); // F
    CMUpdateCamera(0, 4);
    gActors[0].trajectory->TRAJ_SetPosition3(400, 0, 2000); // 100 a tick across
    CMUpdateCamera(0, 4);
    // The aim point leads to x = 2400, but the heading may turn only until
    // the target sits at the reach R = 0.2 x 1.4 from the view's edge F.
    float L = -std::atan2(400.0f, 2000.0f);
    EXPECT_FLOAT_EQ(c.aimPoint.x, 2400);
    EXPECT_NEAR(c.wantedAngles.y, L - 0.28f + 0.1f, 1e-4f);
    // A lens reaching less far than the view is wide looks straight at it.
    CMSetLastViewPoint(CVector3(), 0.5f);
    gActors[0].trajectory->TRAJ_SetPosition3(800, 0, 2000);
    CMUpdateCamera(0, 4);
    EXPECT_NEAR(c.wantedAngles.y, -std::atan2(800.0f, 2000.0f), 1e-4f);
    FreeAIObjects();
}

TEST_F(CameraCore, UserControls) {
    CMCamera& c = plain(CVector3(0, 0, 0));
    c.wantedEye = c.smoothedEye = CVector3(0, 500, -1000);
    c.parms.p[CMP_HEADING].value = 0;
    c.wantedAngles = CVector3(0, 0, 0);
    CMUserControl(0, 1, 2); // turn and walk
    EXPECT_NEAR(c.wantedAngles.y, -0.06f, 1e-6f);
    EXPECT_NEAR(c.wantedEye.z, -1000 + 20 * std::cos(-0.06f), 1e-3f);
    EXPECT_EQ(c.PositionKind(), 0);
    EXPECT_EQ(c.TargetKind(), 0);
    CMUserControl(2, 1, 3);
    EXPECT_NEAR(c.wantedAngles.x, -0.01f, 1e-6f);
    EXPECT_EQ(c.smoothedEye.x, c.wantedEye.x);
    EXPECT_NEAR(c.distance, c.wantedEye.Distance(c.target), 1e-2f);
    CMUserControl(3, 1, -100); // down below the floor: kept at 50
    EXPECT_EQ(c.wantedEye.y, 50);
    CMUserControl(4, 2, 1);
    EXPECT_NEAR(c.wantedAngles.z, -0.02f, 1e-6f);
    // Zoom within 0.013025 - 0.3887.
    c.fovGoal = 0.3f;
    CMUserControl(5, -1000, 0);
    EXPECT_FLOAT_EQ(c.fovGoal, 0.3887f);
    CMUserControl(5, 1000, 0);
    EXPECT_FLOAT_EQ(c.fovGoal, CM_LENS_MIN);
    EXPECT_EQ(c.LensMode(), 1);
    EXPECT_TRUE(c.flags & CMF_SNAP);
    // Dolly: never nearer than 300.
    c.wantedEye = CVector3(0, 0, -1000);
    c.distance = 1000;
    CMUserControl(7, 100, 0);
    EXPECT_NEAR(c.distance, 500, 1e-3f);
    EXPECT_NEAR(c.wantedEye.z, -500, 1e-2f);
    CMUserControl(7, 1000, 0);
    EXPECT_EQ(c.distance, 300);
    // Orbit keeps the distance and stays outside the glass.
    c.wantedEye = CVector3(0, 400, -1000);
    c.distance = 0;
    CMUserControl(1, 100, 0);
    EXPECT_NEAR(c.wantedEye.Distance(c.target), c.wantedEye.Distance(c.target), 1e-3f);
    EXPECT_NEAR(c.distance, std::sqrt(400.0f * 400 + 1000 * 1000), 1e-2f);
    EXPECT_EQ(c.Constraint(), 3);
    EXPECT_TRUE(c.flags & CMF_ANGLEJUMP);
    // Moving the own point keeps it inside the rink.
    c.smoothedEye = CVector3(0, 400, -3000);
    CMUserControl(6, -1000, 1000);
    EXPECT_EQ(c.targetA, 3);
    EXPECT_LE(std::fabs(c.point3.x), 2064 - 200 + 1e-3f);
    EXPECT_LE(std::fabs(c.point3.z), 4600 + 1e-3f);
}

TEST_F(CameraCore, ClampToRinkRoundsTheCorners) {
    CVector3 p = CMClampToRink(CVector3(5000, 7, 5000));
    float cx = 2064 - 200 - 1160;
    EXPECT_NEAR(std::hypot(p.x - cx, p.z - 3640), 1160, 0.5f);
    EXPECT_EQ(p.y, 7);
    EXPECT_EQ(CMClampToRink(CVector3(0, 0, 9000)).z, 4600);
    EXPECT_EQ(CMClampToRink(CVector3(-9000, 0, 0)).x, -(2064 - 200));
    EXPECT_EQ(CMClampToRink(CVector3(100, 0, 100)).x, 100);
}

TEST_F(CameraCore, TheLeadMovesTheAimAlongTheRinkAtItsRate) {
    CMCamera& c = plain(CVector3(100, 0, 500));
    CMSetLeadDirection(0, 1);
    CMUpdateTarget(&c, 10);
    EXPECT_NEAR(c.aimPoint.z, 500 + 10 * CM_LEADRATE, 1e-3f);
    for (int i = 0; i < 20; ++i) CMUpdateTarget(&c, 10);
    EXPECT_NEAR(c.aimPoint.z, 500 + CM_LEADDISTANCE, 1e-3f);
    EXPECT_EQ(c.aimPoint.x, 100);
    CMSetLeadDirection(0, -1); // the other side took the puck
    CMUpdateTarget(&c, 10);
    EXPECT_NEAR(c.aimPoint.z, 500 + CM_LEADDISTANCE - 10 * CM_LEADRATE, 1e-3f);
    // A new camera starts without one.
    CMSelectCamera(&c, 1);
    EXPECT_EQ(c.leadGoal, 0.0f);
    EXPECT_EQ(c.leadShift, 0.0f);
}

TEST_F(CameraCore, AnEyePathEndsMovingAlongItsEndSlope) {
    CMCamera& c = plain(CVector3(0, 0, 0));
    const CVector3 slope(0.5f, -0.25f, 1.0f);
    CMEyePath(0, CVector3(100, 300, -200), slope, 40);
    const float want[3] = {slope.x, slope.y, slope.z};
    for (int axis = 0; axis < 3; ++axis) {
        const CMParm& p = c.parms.p[CMP_EYEX + axis];
        EXPECT_NEAR(CMPathSlope(p, 1.0f) * p.rate, want[axis], 1e-4f) << axis;
    }
    EXPECT_NEAR(CMPathValue(c.parms.p[CMP_EYEY], 1.0f), 300, 1e-3f);
}

} // namespace
