// The cameras' smoothing and targets: the spring against one written here,
// jumps, angles that wrap, Hermite paths, non-finite input, easings, the
// lens mappings, and the point of every target id.
#include "arena/camera/camcore.h"
#include "arena/camera/camparm.h"
#include "arena/camera/camman.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace camparm_test {

namespace {

std::string g_messages;

struct Messages {
    Messages() {
        g_messages.clear();
        CM_SetMessageSink([](const char* t) { g_messages += t; });
    }
    ~Messages() { CM_SetMessageSink(nullptr); }
};

// The spring as the camera moves it: round(dt x 10) substeps of 0.1 tick.
void reference_spring(float& value, float& velocity, float goal, float dt, float damping, float stiffness,
                      float maxSpeed) {
    dt = std::max(dt, 0.1f);
    long n = std::lrint(dt * 10);
    double d = value - goal, v = velocity;
    for (long i = 0; i < n; ++i) {
        double next = v - (v * damping + d * stiffness) * 0.1;
        next = std::clamp(next, double(-maxSpeed), double(maxSpeed));
        d += v * 0.1;
        v = next;
    }
    value = float(goal + d);
    velocity = float(v);
}

TEST(CameraSmoothing, SpringFollowsTheReferenceInSubsteps) {
    struct Case {
        float start, velocity, goal, dt, maxSpeed;
    } cases[] = {
        {0, 0, 100, 4.0f, 100},     // a frame at 30 a second
        {0, 0, 100, 0.04f, 100},    // below one substep: still one
        {50, 3, -20, 1.0f, 100},    // moving away at the start
        {0, 0, 100000, 4.0f, 2.5f}, // the speed limit holds
        {10, 0, 10, 8.0f, 100},     // at rest at the goal
    };
    for (const Case& c : cases) {
        CMParmBlock b;
        CMInitBlock(&b);
        CMSetSpring(&b, CMP_EYEX, 7.0f, 0.2f, c.maxSpeed);
        b.p[CMP_EYEX].value = c.start;
        b.p[CMP_EYEX].velocity = c.velocity;
        float v = c.start, vel = c.velocity;
        for (int frame = 0; frame < 5; ++frame) {
            CMUpdateParm(&b, c.dt, CMP_EYEX, c.goal, CMUPDATE_OWN);
            reference_spring(v, vel, c.goal, c.dt, 7.0f, 0.2f, c.maxSpeed);
            EXPECT_NEAR(b.p[CMP_EYEX].value, v, 1e-3f * std::max(1.0f, std::fabs(v)))
                << c.goal << " dt " << c.dt;
            EXPECT_NEAR(b.p[CMP_EYEX].velocity, vel, 1e-4f * std::max(1.0f, std::fabs(vel)));
            EXPECT_LE(std::fabs(b.p[CMP_EYEX].velocity), c.maxSpeed + 1e-4f);
        }
        EXPECT_EQ(b.p[CMP_EYEX].goal, c.goal);
    }
    // dt 0.04: exactly one substep from rest: v = -(d x stiffness) x 0.1, the value not yet moved.
    CMParmBlock b;
    CMInitBlock(&b);
    CMUpdateParm(&b, 0.04f, CMP_EYEY, 100, CMUPDATE_OWN);
    EXPECT_FLOAT_EQ(b.p[CMP_EYEY].velocity, 2.0f);
    EXPECT_FLOAT_EQ(b.p[CMP_EYEY].value, 0.0f);
}

TEST(CameraSmoothing, JumpsAndModesThatChangeNothing) {
    CMParmBlock b;
    CMInitBlock(&b);
    b.p[CMP_EYEZ].value = 5, b.p[CMP_EYEZ].velocity = 9;
    CMUpdateParm(&b, 4, CMP_EYEZ, 300, CMUPDATE_JUMP);
    EXPECT_EQ(b.p[CMP_EYEZ].value, 300);
    EXPECT_EQ(b.p[CMP_EYEZ].goal, 300);
    EXPECT_EQ(b.p[CMP_EYEZ].velocity, 0);
    // Jump keeping speed: (value - goal) / dt.
    CMUpdateParm(&b, 4, CMP_EYEZ, 100, CMUPDATE_JUMPKEEPSPEED);
    EXPECT_EQ(b.p[CMP_EYEZ].value, 100);
    EXPECT_FLOAT_EQ(b.p[CMP_EYEZ].velocity, 50);
    for (int mode : {1, 2, 3}) {
        CMUpdateParm(&b, 4, CMP_EYEZ, 7, mode);
        EXPECT_EQ(b.p[CMP_EYEZ].value, 100);
    }
    Messages m;
    CMUpdateParm(&b, 4, CMP_EYEZ, 7, 9);
    EXPECT_EQ(g_messages, "invalid camera parameter 2 update mode = 9\n");
}

TEST(CameraSmoothing, HeadingTakesTheShortWayThroughPi) {
    CMParmBlock b;
    CMInitBlock(&b);
    b.p[CMP_HEADING].value = 3.1f;
    CMUpdateParm(&b, 4, CMP_HEADING, -3.1f, CMUPDATE_OWN);
    float v = b.p[CMP_HEADING].value;
    // The value was moved a turn down (3.1 - 2 pi) and rises toward -3.1.
    EXPECT_LT(v, -3.1f);
    EXPECT_GT(v, 3.1f - 2 * float(M_PI));
    EXPECT_GT(b.p[CMP_HEADING].velocity, 0);
}

TEST(CameraSmoothing, PathsFollowTheirHermiteCurveThenReturnToTheSpring) {
    CMParmBlock b;
    CMInitBlock(&b);
    CMParm& q = b.p[CMP_EYEX];
    q.value = 100, q.velocity = 2;
    const float T = 50, g = 500, m = -1;
    CMStartPath(&b, CMP_EYEX, T, g, m);
    ASSERT_EQ(q.mode, CMPARM_PATH);
    auto hermite = [&](float s) {
        float x = 100, s0 = 2 * T, s1 = m * T;
        float h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s,
              h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
        return h00 * x + h10 * s0 + h01 * g + h11 * s1;
    };
    float t = 0;
    for (int i = 0; i < 12; ++i) {
        CMUpdateParm(&b, 4, CMP_EYEX, -9999, CMUPDATE_OWN); // the goal given is not followed on a path
        t += 4;
        EXPECT_NEAR(q.value, hermite(t / T), 1e-2f) << t;
        EXPECT_EQ(q.mode, CMPARM_PATH);
    }
    CMUpdateParm(&b, 4, CMP_EYEX, 0, CMUPDATE_OWN); // t = 52: past the end
    EXPECT_EQ(q.mode, CMPARM_SPRING);
    EXPECT_NEAR(q.velocity, m, 1e-4f); // the end slope, per tick
    EXPECT_EQ(q.goal, q.value);
    // A path ended early goes back to the spring where it is.
    CMStartPath(&b, CMP_EYEY, 10, 50, 0);
    CMEndPaths(&b);
    EXPECT_EQ(b.p[CMP_EYEY].mode, CMPARM_SPRING);
}

TEST(CameraSmoothing, NonFiniteGoalsAndSlopes) {
    Messages m;
    CMParmBlock b;
    CMInitBlock(&b);
    b.p[CMP_EYEX].goal = 40;
    CMUpdateParm(&b, 1, CMP_EYEX, NAN, CMUPDATE_OWN);
    EXPECT_EQ(g_messages, "NAN in CMUpdateParm\n");
    EXPECT_EQ(b.p[CMP_EYEX].goal, 40);
    EXPECT_TRUE(std::isfinite(b.p[CMP_EYEX].value));
    CMUpdateParm(&b, 1, CMP_EYEX, INFINITY, CMUPDATE_JUMP);
    EXPECT_EQ(b.p[CMP_EYEX].value, 40);
    // A path to a non-finite goal or with a non-finite slope is not started.
    CMStartPath(&b, CMP_LENS, 10, 0.3f, NAN);
    EXPECT_EQ(b.p[CMP_LENS].mode, CMPARM_SPRING);
    CMStartPath(&b, CMP_LENS, 10, INFINITY, 0);
    EXPECT_EQ(b.p[CMP_LENS].mode, CMPARM_SPRING);
}

TEST(CameraSmoothing, EasingsAndLensMappings) {
    struct Case {
        int easing;
        float u, want;
    } cases[] = {{0, 0, 0}, {0, 0.5f, 0.5f}, {0, 0.25f, 0.15625f}, {0, 1, 1}, {1, 0, 0}, {1, 0.5f, 0.375f},
                 {1, 1, 1}, {2, 0, 0},       {2, 0.5f, 0.625f},    {2, 1, 1}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(CMEase(c.easing, c.u), c.want) << c.easing << " " << c.u;
    EXPECT_NEAR(CMLensFromPercent(0), 0.8345f, 1e-6f);
    EXPECT_NEAR(CMLensFromPercent(50), 0.4237625f, 1e-6f);
    EXPECT_NEAR(CMLensFromPercent(100), 0.013025f, 1e-7f);
    EXPECT_NEAR(CMFreeCameraLens(0), 0.8345f, 1e-5f);
    EXPECT_NEAR(CMFreeCameraLens(1), 0.013025f, 1e-6f);
    EXPECT_NEAR(CMFreeCameraLens(-3), 0.8345f, 1e-5f); // clamped
}

TEST(CameraSmoothing, FreeCameraTrajectoryLensValues) {
    CCameraTrajectory t;
    t.m_lens[0] = {0, 0.1f}; // zoom c = 0.1 t
    t.m_lens[1] = {10, 0};
    t.m_lens[2] = {20, 0}; // above value 1: flag 2
    t.m_lens[3] = {5, 0};  // below value 1: flag 1
    t.m_lens[4] = {-3, 0};
    t.Evaluate(10);
    EXPECT_NEAR(t.m_fov, CMFreeCameraLens(1), 1e-6f);
    EXPECT_EQ(t.m_values[0], 10);
    EXPECT_EQ(t.m_values[1], 20);
    EXPECT_EQ(t.m_values[2], 5);
    EXPECT_EQ(t.m_values[3], -3);
    EXPECT_EQ(t.m_flag1, 1);
    EXPECT_EQ(t.m_flag2, 1);
    t.m_lens[1] = {-1, 0}; // value 1 not positive: values 1-3 and the flags stay 0
    t.Evaluate(0);
    EXPECT_EQ(t.m_values[0], 0);
    EXPECT_EQ(t.m_values[1], 0);
    EXPECT_EQ(t.m_flag1 + t.m_flag2, 0);
    EXPECT_NEAR(t.m_fov, 0.8345f, 1e-5f);
    t.Reset();
    EXPECT_EQ(t.m_lens[4].a, 0);
}

class CameraTargets : public ::testing::Test {
  protected:
    void SetUp() override {
        InitAIObjects();
        CMInit();
        for (int n = 0; n < ACTOR_COUNT; ++n)
            gActors[n].trajectory->TRAJ_SetPosition3(float(10 * n), float(n), float(-20 * n));
        gActors[ACTOR_NET0].trajectory->TRAJ_SetPosition3(0, 0, -4272);
        gActors[ACTOR_NET0 + 1].trajectory->TRAJ_SetPosition3(0, 0, 4272);
        gActors[ACTOR_PUCK].trajectory->TRAJ_SetPosition3(300, 5, 700);
    }
    void TearDown() override {
        CMSetCustomPoint(nullptr);
        CMSetPuckLift(0);
        FreeAIObjects();
    }
};

TEST_F(CameraTargets, EveryTargetIdHasItsPoint) {
    CMCamera& c = gCMCameras[0];
    c.point3 = CVector3(1, 2, 3);
    c.point4 = CVector3(4, 5, 6);
    gCMMain.updatingRow = 0;
    CMSetLastViewPoint(CVector3(7, 8, 9), 0.5f);
    CMSetPuckLift(40);
    CVector3 blimp;
    BLIMP_GetPosition(&blimp);
    const CVector3 unchanged(-1, -1, -1);
    for (int id = -1; id <= 56; ++id) {
        CVector3 p = unchanged;
        CMTargetPoint(id, &p, nullptr, 0.5f);
        CVector3 want;
        switch (id) {
        case -1:
            want = CVector3(7, 8, 9);
            break;
        case 0:
            want = CVector3(300, 45, 700);
            break;
        case 1:
            want = CVector3(0, 0, -4272);
            break;
        case 2:
            want = CVector3(0, 0, 4272);
            break;
        case 3:
            want = CVector3(1, 2, 3);
            break;
        case 4:
            want = CVector3(4, 5, 6);
            break;
        case 5:
            want = blimp;
            break;
        case 6:
            want = CVector3(0, 0, 0);
            break;
        case 7:
            want = CVector3(0, 1900, 0);
            break;
        case 8:
            want = CVector3(300, 5, 700);
            break; // no custom point: the puck, without the lift
        case 56:
            want = unchanged;
            break;
        default: {
            int n = id - 9;
            const AI_TRAJ* t = gActors[n].trajectory;
            want = CVector3(t->m_position.x, t->m_position.y + 120, t->m_position.z);
        }
        }
        EXPECT_FLOAT_EQ(p.x, want.x) << id;
        EXPECT_FLOAT_EQ(p.y, want.y) << id;
        EXPECT_FLOAT_EQ(p.z, want.z) << id;
    }
    CVector3 custom(11, 12, 13), p;
    CMSetCustomPoint(&custom);
    CMTargetPoint(8, &p, nullptr, 0.5f);
    EXPECT_FLOAT_EQ(p.z, 13);
    // Row 1's own points.
    gCMCameras[1].point3 = CVector3(-5, -5, -5);
    gCMMain.updatingRow = 1;
    CMTargetPoint(3, &p, nullptr, 0.5f);
    EXPECT_FLOAT_EQ(p.x, -5);
    gCMMain.updatingRow = 0;
}

TEST_F(CameraTargets, GlideWithEasingZeroIsHalfWayAtTenOfTwenty) {
    CMCamera& c = gCMCameras[0];
    c.targetA = 6; // centre ice
    c.SetTargetMode(1);
    CMGlideTarget(0, 7, 20, 0); // to (0, 1900, 0)
    EXPECT_EQ(c.targetB, 6);
    EXPECT_EQ(c.TargetMode(), 2);
    CMUpdateTarget(&c, 10);
    EXPECT_NEAR(c.target.y, 950, 1e-3f);
    CMUpdateTarget(&c, 11);
    EXPECT_NEAR(c.target.y, 1900, 1e-3f);
    EXPECT_EQ(c.TargetMode(), 1);
    EXPECT_FALSE(c.flags & CMF_GLIDE);
    // A glide away from the camera's own point keeps that point as target 4.
    CMSetPoint3(0, 100, 0, 100);
    CMGlideTarget(0, 6, 20, 0);
    EXPECT_EQ(c.targetB, 4);
    EXPECT_FLOAT_EQ(c.point4.x, 100);
}

TEST_F(CameraTargets, LeadAndLift) {
    CMCamera& c = gCMCameras[0];
    c.flags &= ~(CMF_SNAP | CMF_CUT | CMF_EYEJUMP);
    c.targetA = 9; // actor 0 at (0, 0, 0), camera point at height 120
    c.SetTargetMode(1);
    c.lead = 10;
    gActors[0].trajectory->TRAJ_SetPosition3(0, 0, 0);
    CMUpdateTarget(&c, 0);
    c.prevTarget = c.target;
    gActors[0].trajectory->TRAJ_SetPosition3(40, 0, 0);
    CMUpdateTarget(&c, 4); // 10 a tick along x
    EXPECT_FLOAT_EQ(c.targetVelocity.x, 10);
    EXPECT_FLOAT_EQ(c.aimPoint.x, 40 + 10 * (10 + 0) / 2);
    // The lift moves 4 a tick toward its goal, and jumps on a snap.
    c.liftGoal = 100;
    c.lift = 0;
    CMUpdateTarget(&c, 5);
    EXPECT_FLOAT_EQ(c.lift, 20);
    c.flags |= CMF_SNAP;
    CMUpdateTarget(&c, 1);
    EXPECT_FLOAT_EQ(c.lift, 100);
    EXPECT_FLOAT_EQ(c.aimPoint.x, c.target.x); // no lead while snapping
}

} // namespace

}  // namespace camparm_test
