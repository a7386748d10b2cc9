// Trajectories and controllers: commit, integrate, advance, interpolate and
// extrapolate to the display clock, sample, attach and detach.
#include "engine/traj/trajectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace mathconst;

// A held clock of the game clock's kind (9900 a second, 330 a tick).
struct TestClock : CHeldClock {
    TestClock() { Init(CGameClock::TICKRATE, CGameClock::TICKUNIT); }
    void at(int reading) { Set(reading); }
    void unit(int u) { m_unit = u; }
};

struct TestController : CController {
    int detached = 0, pushed = 0;
    void OnDetach() override { ++detached; }
    void PushOrientation() override { ++pushed; }
};

void expect_translation(const CMatrix4& m, float x, float y, float z, float eps = 1e-4f) {
    EXPECT_NEAR(m.m[12], x, eps);
    EXPECT_NEAR(m.m[13], y, eps);
    EXPECT_NEAR(m.m[14], z, eps);
}

TEST(Trajectory, ANewTrajectory) {
    CTrajectory t;
    EXPECT_STREQ(t.m_name, "DFLTTRJ");
    EXPECT_EQ(t.m_positionOrder, 0);
    EXPECT_EQ(t.m_orientationOrder, 2);
    EXPECT_EQ(t.m_noPrevious, 1);
    EXPECT_EQ(t.m_angleMode, 0);
    EXPECT_EQ(t.m_active, 0);
    EXPECT_EQ(t.m_pController, nullptr);
    EXPECT_EQ(t.m_position.w, 1.0f);
    EXPECT_EQ(t.m_prevVelocity.w, 1.0f); // the clear committed itself
    for (int i = 0; i < 16; ++i) EXPECT_EQ(t.m_matrix.m[i], gIdentityMatrix4.m[i]);
    TestController c;
    EXPECT_STREQ(c.m_name, "DFLTCTL");
    EXPECT_EQ(c.m_active, 0);
}

class Traj : public ::testing::Test {
  protected:
    void SetUp() override {
        c.AttachTrajectory(&t);
        c.m_pTickClock = &tick;
        c.m_pDisplayClock = &display;
        t.m_tickLength = 330;
    }
    // One tick as the match runs it: commit, the updates, integrate,
    // advance, and the tick clock moved on.
    void tickonce() {
        c.Commit();
        c.Integrate();
        c.AdvanceTime();
        tick.Add(330);
    }
    TestClock tick, display;
    TestController c;
    CTrajectory t;
};

TEST_F(Traj, IntegratingPositionByOrder) {
    struct Case {
        int order;
        float x, vx;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 3}};
    for (const Case& k : cases) {
        t.Clear();
        t.m_positionOrder = k.order;
        t.m_velocity = CVector4(1, 2, 3, 1);
        t.m_acceleration = CVector4(2, 0, 0, 1);
        c.Integrate();
        EXPECT_FLOAT_EQ(t.m_position.x, k.x) << k.order;
        EXPECT_FLOAT_EQ(t.m_velocity.x, k.vx) << k.order;
        EXPECT_EQ(t.m_position.w, 1.0f);
    }
}

TEST_F(Traj, YawCrossesZeroWithoutAJump) {
    t.m_angleMode = 1;
    t.m_orientationOrder = 1;
    t.m_angles[0] = CAngle(6.2f);
    t.m_angles[1] = CAngle(0.2f);
    c.Integrate();
    EXPECT_NEAR(t.m_angles[0].Get(), 6.4f - TWO_PI, 1e-5f);
    // Order 2: half the acceleration on the yaw, all of it on the rate; a
    // negative acceleration (above pi) turns the other way.
    t.m_orientationOrder = 2;
    t.m_angles[0] = CAngle(1.0f);
    t.m_angles[1] = CAngle(0.0f);
    t.m_angles[2] = CAngle(-0.2f);
    c.Integrate();
    EXPECT_NEAR(t.m_angles[0].Get(), 0.9f, 1e-5f);
    EXPECT_NEAR(t.m_angles[1].Get(), TWO_PI - 0.2f, 1e-5f);
}

TEST_F(Traj, QuaternionIntegrationStaysUnit) {
    t.m_angularVelocity = CVector3(0, 0.1f, 0);
    for (int i = 0; i < 10; ++i) c.Integrate();
    const CQuaternion& q = t.m_orientation;
    EXPECT_NEAR(q.Dot(q), 1.0f, 1e-5f);
    // Ten small steps of 0.1 about y, each to first order: about one radian.
    EXPECT_NEAR(t.GetAngle(0).Get(), 10 * 2 * std::atan(0.05f), 1e-3f);
    EXPECT_NEAR(t.GetAngle(1).Get(), 0.1f, 1e-6f);
    // A rotation not about y alone gives no yaw.
    t.m_orientation = CQuaternion(0.1f, 0.5f, 0, 0.86f);
    EXPECT_EQ(t.GetAngle(0).Get(), 0.0f);
}

TEST_F(Traj, CommitAndAdvanceTime) {
    t.m_positionOrder = 2;
    t.m_position = CVector4(5, 0, 0);
    t.m_velocity = CVector4(1, 0, 0);
    tickonce();
    EXPECT_EQ(t.m_prevPosition.x, 5.0f);
    EXPECT_EQ(t.m_noPrevious, 0);
    EXPECT_EQ(t.m_prevTime, 0);
    EXPECT_EQ(t.m_time, 330);
    expect_translation(t.m_matrix, 6, 0, 0);
    tickonce();
    EXPECT_EQ(t.m_prevTime, 330);
    EXPECT_EQ(t.m_time, 660);
    // The orders limit what is committed.
    t.m_positionOrder = 0;
    t.m_velocity = CVector4(9, 0, 0);
    c.Commit();
    EXPECT_EQ(t.m_prevVelocity.x, 1.0f);
}

TEST_F(Traj, RenderMatrixBetweenAndBeyondTicks) {
    t.m_positionOrder = 1;
    t.m_velocity = CVector4(10, 0, 0);
    tick.at(3300);
    tickonce(); // previous 0, current 10; tick clock at 3630
    struct Case {
        int32_t display;
        float x;
    } cases[] = {
        {3630 - 330, 0},   // one tick behind: exactly the previous state
        {3630 - 165, 5},   // half a tick behind: the midpoint
        {3630 - 660, 0},   // further behind: still the previous state
        {3630, 10},        // on the tick
        {3630 + 1320, 50}, // four ticks ahead: extrapolated
        {3630 + 1321, 10}, // beyond: the current state
        {3630 + 165, 15},
    };
    for (const Case& k : cases) {
        display.at(k.display);
        c.UpdateRenderMatrix();
        EXPECT_NEAR(t.m_matrix.m[12], k.x, 1e-4f) << k.display;
    }
    EXPECT_EQ(t.m_position.x, 10.0f); // the state itself is untouched

    // Without a display clock (or with a tick of no length): the current state.
    display.at(3630 - 165);
    c.m_pDisplayClock = nullptr;
    c.UpdateRenderMatrix();
    expect_translation(t.m_matrix, 10, 0, 0);
    c.m_pDisplayClock = &display;
    tick.unit(0);
    c.UpdateRenderMatrix();
    expect_translation(t.m_matrix, 10, 0, 0);
    tick.unit(330);
}

TEST_F(Traj, RenderOrientationInterpolatesAndExtrapolates) {
    // Angle mode: the yaw the short way between the ticks.
    t.m_angleMode = 1;
    t.m_orientationOrder = 1;
    t.m_angles[0] = CAngle(6.0f);
    t.m_angles[1] = CAngle(0.5f);
    tick.at(330);
    tickonce(); // yaw 6.0 -> 6.5 - 2 pi
    display.at(tick.Now() - 165);
    c.UpdateRenderMatrix();
    const float mid = 6.25f;
    EXPECT_NEAR(t.m_matrix.m[0], std::cos(mid), 1e-5f);
    EXPECT_NEAR(t.m_matrix.m[2], -std::sin(mid), 1e-5f);
    display.at(tick.Now() + 660); // two ticks ahead: yaw + 2 x rate
    c.UpdateRenderMatrix();
    EXPECT_NEAR(t.m_matrix.m[0], std::cos(7.5f), 1e-5f);

    // Quaternion mode: the slerp of the two orientations.
    t.Clear();
    t.m_orientation = CQuaternion(0, std::sin(PI / 4), 0, std::cos(PI / 4)); // 90 about y
    t.m_prevOrientation = CQuaternion();
    t.m_noPrevious = 0;
    display.at(tick.Now() - 165);
    c.UpdateRenderMatrix();
    EXPECT_NEAR(t.m_matrix.m[0], std::cos(PI / 4), 1e-5f);
    EXPECT_NEAR(t.m_matrix.m[2], -std::sin(PI / 4), 1e-5f);
    display.at(tick.Now() - 330);
    c.UpdateRenderMatrix();
    EXPECT_NEAR(t.m_matrix.m[0], 1.0f, 1e-5f);
}

TEST_F(Traj, SamplingPositions) {
    t.m_positionOrder = 2;
    t.m_velocity = CVector4(3, 0, 0);
    t.m_acceleration = CVector4(2, 0, 0);
    CVector4 p;
    // Right after activation there is no past to sample.
    EXPECT_FALSE(c.SamplePosition(-10, &p));
    EXPECT_TRUE(c.SamplePosition(0, &p));
    tickonce(); // 0 -> 4 (3 + 2/2); velocity 5
    struct Case {
        int32_t offset;
        bool ok;
        float x;
    } cases[] = {
        {-330, true, 0},              // the previous tick exactly
        {-165, true, 2},              // half way back
        {0, true, 4},                 //
        {330, true, 4 + 1 + 5},       // a tick ahead with the acceleration
        {660, true, 4 + 4 + 10},      //
    };
    for (const Case& k : cases) {
        p = CVector4();
        EXPECT_EQ(c.SamplePosition(k.offset, &p), k.ok) << k.offset;
        EXPECT_NEAR(p.x, k.x, 1e-4f) << k.offset;
        EXPECT_EQ(p.w, 1.0f);
    }
    float x = 0, y = 1, z = 1;
    EXPECT_TRUE(c.SamplePositionXYZ(-330, &x, &y, &z));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    // A tick length never set cannot be sampled off the present.
    t.m_tickLength = 0;
    EXPECT_FALSE(c.SamplePosition(330, &p));
    t.m_tickLength = 330;
    // Position order 0: always the position.
    t.m_positionOrder = 0;
    EXPECT_TRUE(c.SamplePosition(990, &p));
    EXPECT_EQ(p.x, 4.0f);
    // Inactive: nothing.
    c.SetActive(false);
    EXPECT_FALSE(c.SamplePosition(0, &p));
    EXPECT_FALSE(c.ReservedQueryA(1, 2));
    EXPECT_FALSE(c.ReservedQueryB(1, 2));
}

TEST_F(Traj, InactiveControllersIgnoreThePasses) {
    t.m_positionOrder = 1;
    t.m_velocity = CVector4(1, 0, 0);
    c.SetActive(false);
    EXPECT_EQ(t.m_active, 0);
    t.m_time = 99;
    c.Commit();
    c.Integrate();
    c.AdvanceTime();
    c.UpdateRenderMatrix();
    EXPECT_EQ(t.m_position.x, 0.0f);
    EXPECT_EQ(t.m_time, 99);
    EXPECT_EQ(t.m_noPrevious, 1);
    c.Activate();
    EXPECT_EQ(c.m_active, 1);
    EXPECT_EQ(t.m_active, 1);
    EXPECT_EQ(t.m_time, 0);
}

TEST_F(Traj, OrientationFromTheYawThroughTheController) {
    t.m_angleMode = 1;
    t.m_orientationOrder = 1;
    t.m_angles[0] = CAngle(PI / 2);
    t.m_angles[1] = CAngle(0.25f);
    const CQuaternion& q = t.GetOrientation();
    EXPECT_NEAR(q.y, std::sin(PI / 4), 1e-6f);
    EXPECT_NEAR(q.w, std::cos(PI / 4), 1e-6f);
    EXPECT_EQ(t.m_angularVelocity.y, 0.25f);
    EXPECT_EQ(c.pushed, 1);
    // The yaw matrix and the quaternion's matrix agree.
    t.UpdateMatrix();
    CMatrix4 fromq;
    q.ToMatrix4(fromq);
    for (int i = 0; i < 12; ++i) EXPECT_NEAR(t.m_matrix.m[i], fromq.m[i], 1e-6f) << i;
    EXPECT_EQ(t.GetAngle(0).Get(), t.m_angles[0].Get());
}

TEST_F(Traj, AttachingAndDetaching) {
    // The trajectory already attached: nothing happens.
    c.AttachTrajectory(&t);
    EXPECT_EQ(c.detached, 0);
    c.AttachTrajectory(nullptr);
    EXPECT_EQ(c.m_pTrajectory, &t);

    // Another controller takes it: the first hears OnDetach and goes idle.
    TestController other;
    other.AttachTrajectory(&t);
    EXPECT_EQ(c.detached, 1);
    EXPECT_EQ(c.m_active, 0);
    EXPECT_EQ(c.m_pTrajectory, nullptr);
    EXPECT_EQ(t.m_pController, &other);
    EXPECT_EQ(other.m_active, 1);
    EXPECT_EQ(t.m_active, 1);

    // The controller moves on to a second trajectory; the first keeps its
    // link, and detaching it later leaves the controller its new one.
    CTrajectory second;
    other.AttachTrajectory(&second);
    EXPECT_EQ(t.m_pController, &other);
    t.Detach();
    EXPECT_EQ(other.detached, 1);
    EXPECT_EQ(other.m_pTrajectory, &second);
    EXPECT_EQ(other.m_active, 1);
    EXPECT_EQ(second.m_active, 1);
    EXPECT_EQ(t.m_pController, nullptr);
    EXPECT_EQ(t.m_active, 0);

    second.Detach();
    EXPECT_EQ(other.m_pTrajectory, nullptr);
    EXPECT_EQ(other.m_active, 0);
}

TEST_F(Traj, TheGameClocksDriveTheRenderMatrix) {
    c.m_pTickClock = &gGameClock.tick;
    c.m_pDisplayClock = &gGameClock.display;
    gGameClock.Init();
    t.m_positionOrder = 1;
    t.m_velocity = CVector4(0, 6, 0);
    c.Commit();
    c.Integrate();
    c.AdvanceTime();
    gGameClock.Tick();
    // The display one tick behind the tick clock: the previous state.
    gGameClock.display.Set(gGameClock.tick.Now() - CGameClock::TICKUNIT);
    c.UpdateRenderMatrix();
    expect_translation(t.m_matrix, 0, 0, 0);
    gGameClock.display.Set(gGameClock.tick.Now() - CGameClock::TICKUNIT / 2);
    c.UpdateRenderMatrix();
    expect_translation(t.m_matrix, 0, 3, 0);
    gGameClock.UpdatePlain(); // the display at the tick: the current state
    c.UpdateRenderMatrix();
    expect_translation(t.m_matrix, 0, 6, 0);
    gGameClock.Init();
}

TEST(Controller, NamesKeepSevenCharacters) {
    TestController c;
    c.SetName("NETTRAJ");
    EXPECT_STREQ(c.m_name, "NETTRAJ");
    c.SetName("ABCDEFGH");
    EXPECT_STREQ(c.m_name, "ABCDEFG");
    c.SetName(nullptr);
    EXPECT_STREQ(c.m_name, "ABCDEFG");
    c.SetName("AI");
    EXPECT_STREQ(c.m_name, "AI");
}

TEST(Trajectory, AssignCopiesStateButNotNameOrLink) {
    CTrajectory a, b;
    TestController c;
    c.AttachTrajectory(&b);
    a.m_positionOrder = 2;
    a.m_position = CVector4(1, 2, 3);
    a.m_prevVelocity = CVector4(4, 5, 6);
    a.m_angleMode = 1;
    a.m_angles[0] = CAngle(1.5f);
    a.m_tickLength = 330;
    a.m_time = 660;
    std::memcpy(a.m_name, "PUCKTRJ", 8);
    b.Assign(a);
    EXPECT_EQ(b.m_position.y, 2.0f);
    EXPECT_EQ(b.m_prevVelocity.z, 6.0f);
    EXPECT_EQ(b.m_angleMode, 1);
    EXPECT_EQ(b.m_angles[0].Get(), 1.5f);
    EXPECT_EQ(b.m_tickLength, 330);
    EXPECT_EQ(b.m_time, 660);
    EXPECT_EQ(b.m_active, 0); // copied from a
    EXPECT_STREQ(b.m_name, "DFLTTRJ");
    EXPECT_EQ(b.m_pController, &c);
    b.Assign(b);
    // Reset clears the state but keeps the position order.
    b.Reset();
    EXPECT_EQ(b.m_position.y, 0.0f);
    EXPECT_EQ(b.m_positionOrder, 2);
    EXPECT_EQ(b.m_angleMode, 0);
    EXPECT_EQ(b.m_noPrevious, 1);
}

} // namespace
