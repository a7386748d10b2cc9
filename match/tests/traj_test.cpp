// The trajectory classes: the tick passes, render interpolation, the net's
// slide and the puck's flight against an integrator written here.
#include "arena/services.h"
#include "match/traj/traj.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace traj_test {

namespace {

constexpr float PI = 3.14159265358979f;

struct Clocks {
    CHeldClock tick, display;
    Clocks() {
        tick.Init(9900, 330);
        display.Init(9900, 330);
    }
};

TEST(Traj, ZeroSpeedGivesZeroVelocity) {
    for (float dir : {0.0f, 1.0f, 3.0f, 5.5f}) {
        AI_TRAJ t;
        t.m_travelDir = CAngle(dir);
        t.m_velocity = CVector3(3, 0, 4);
        t.m_speed = 0.0f;
        t.TRAJ_UpdateVelocity();
        EXPECT_EQ(t.m_velocity.x, 0.0f);
        EXPECT_EQ(t.m_velocity.z, 0.0f);
        t.m_speed = 2.0f;
        t.TRAJ_Step();
        EXPECT_FLOAT_EQ(t.m_position.x, 2.0f * std::sin(dir));
        EXPECT_FLOAT_EQ(t.m_position.z, 2.0f * std::cos(dir));
        t.TRAJ_UpdateSpeedAndDirection();
        EXPECT_NEAR(t.m_speed, 2.0f, 1e-5f);
        EXPECT_NEAR(t.m_travelDir.Get(), CAngle(dir).Get(), 1e-5f);
    }
}

// A controller that notes when it is asked for its orientation.
class Recording : public SKELTRJ {
  public:
    std::vector<const char*> calls;
    void Commit() override {
        calls.push_back("commit");
        SKELTRJ::Commit();
    }
    void Integrate() override {
        calls.push_back("integrate");
        SKELTRJ::Integrate();
    }
    void AdvanceTime() override {
        calls.push_back("advance");
        SKELTRJ::AdvanceTime();
    }
    void PushOrientation() override {
        calls.push_back("orientation");
        SKELTRJ::PushOrientation();
    }
};

TEST(Traj, TickPassesWriteTheTrajectoryInOrder) {
    Clocks c;
    c.tick.Set(3300);
    CTrajectory scene;
    Recording r;
    r.TRAJ_Bind(5, &c.tick, &c.display);
    r.AttachTrajectory(&scene);
    EXPECT_EQ(scene.m_pController, &r);
    EXPECT_EQ(scene.m_tickLength, 330);
    r.TRAJ_SetPosition(100.0f, 200.0f);
    r.m_facing = CAngle(1.0f);
    r.calls.clear();

    // 1: commit: the previous state is the current one.
    r.Commit();
    EXPECT_EQ(r.m_prevPosition.x, 100.0f);
    EXPECT_EQ(r.m_prevFacing.Get(), CAngle(1.0f).Get());
    EXPECT_EQ(r.m_changed, 0);
    // 2: the tick's update moves the actor.
    r.m_speed = 10.0f;
    r.m_travelDir = CAngle(0.0f);
    r.m_facing = CAngle(0.5f);
    const float before = scene.m_position.z;
    r.TRAJ_Step();
    EXPECT_FLOAT_EQ(r.Y(), 210.0f);
    EXPECT_EQ(scene.m_position.z, before); // not pushed yet
    // 3: integrate pushes position, velocity and facing.
    r.Integrate();
    EXPECT_FLOAT_EQ(scene.m_position.z, 210.0f);
    EXPECT_FLOAT_EQ(scene.m_velocity.z, 10.0f);
    EXPECT_EQ(scene.m_angles[0].Get(), CAngle(0.5f).Get());
    EXPECT_EQ(scene.m_angleMode, 1);
    // 5: advance stamps the clock's time and pushes the previous state.
    c.tick.Set(3630);
    r.AdvanceTime();
    EXPECT_EQ(r.m_time, 3630);
    EXPECT_EQ(scene.m_time, 3630);
    EXPECT_FLOAT_EQ(scene.m_prevPosition.z, 200.0f);
    EXPECT_EQ(scene.m_positionOrder, 1);
    EXPECT_EQ(scene.m_orientationOrder, 0);
    EXPECT_FLOAT_EQ(scene.m_orientation.y, std::sin(0.25f));
    EXPECT_FLOAT_EQ(scene.m_orientation.w, std::cos(0.25f));
    // The trajectory's own commit asks for the orientation too.
    const std::vector<const char*> want = {"commit", "orientation", "integrate", "advance", "orientation"};
    ASSERT_EQ(r.calls.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_STREQ(r.calls[i], want[i]);

    // An inactive controller leaves everything alone.
    r.SetActive(false);
    r.TRAJ_SetY(0.0f);
    r.Integrate();
    EXPECT_FLOAT_EQ(scene.m_position.z, 210.0f);
}

TEST(Traj, RenderTimeIsClampedToFourAheadAndOneBehind) {
    struct Case {
        int ticks;     // display - tick clock, in ticks
        float wantY;   // position drawn
    } cases[] = {{5, 1040.0f}, {4, 1040.0f}, {1, 1010.0f}, {-2, 900.0f}, {-1, 900.0f}, {0, 1000.0f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ticks);
        Clocks c;
        CTrajectory scene;
        SKELTRJ s;
        s.TRAJ_Bind(1, &c.tick, &c.display);
        s.AttachTrajectory(&scene);
        s.TRAJ_SetPosition(0.0f, 900.0f);
        s.Commit();
        s.m_speed = 10.0f; // along +y
        s.TRAJ_UpdateVelocity();
        s.m_position.z = 1000.0f;
        c.tick.Set(33000);
        c.display.Set(33000 + k.ticks * 330);
        s.UpdateRenderMatrix();
        EXPECT_FLOAT_EQ(scene.m_matrix.m[14], k.wantY);
    }
}

TEST(Traj, NetSlideMovesTowardTheBoards) {
    struct Case {
        float y, speed, wantY, wantSpeed;
    } cases[] = {{4272, 0.2f, 4272.075f, 0.0f}, {-4272, 0.2f, -4272.075f, 0.0f}, {4272, 1.0f, 4272.875f, 0.75f},
                 {4272, 0.0f, 4272.0f, 0.0f}};
    for (const Case& k : cases) {
        CTrajectory scene;
        NETTRAJ n;
        n.AttachTrajectory(&scene);
        n.TRAJ_SetPosition(0.0f, k.y);
        n.m_speed = k.speed;
        n.Slide();
        EXPECT_NEAR(n.Y(), k.wantY, 1e-3f);
        EXPECT_EQ(n.m_speed, k.wantSpeed);
        EXPECT_NEAR(n.m_facing.Get(), k.speed != 0.0f ? 2.0f * PI / 180.0f : 0.0f, 1e-6f);
        if (k.speed != 0.0f) {
            EXPECT_NEAR(scene.m_matrix.m[14], k.wantY, 1e-3f);
        }
    }
    // The exact half turn of the far net.
    CTrajectory scene;
    NETTRAJ n;
    n.AttachTrajectory(&scene);
    n.m_facing = CAngle(PI);
    n.UpdateMatrix();
    EXPECT_EQ(scene.m_matrix.m[0], -1.0f);
    EXPECT_EQ(scene.m_matrix.m[2], 0.0f);
    EXPECT_EQ(scene.m_matrix.m[10], -1.0f);
}

// The flight as the tests see it: a ballistic drop with bounces, in
// continuous time.
struct Drop {
    float g, r, h0;
    // Height at time t (ticks) and whether the puck has come to rest.
    float height(float t, bool* resting) const {
        float h = h0, v = 0.0f, start = 0.0f;
        for (;;) {
            float land = (-v - std::sqrt(v * v - 2.0f * g * h)) / g; // time of the next landing
            if (t < start + land) {
                float u = t - start;
                *resting = false;
                return h + u * (v + u * g / 2.0f);
            }
            float speed = v + g * land;
            start += land;
            h = 0.0f;
            if (speed >= -10.0f) {
                *resting = true;
                return 0.0f;
            }
            v = -r * speed;
        }
    }
};

TEST(Traj, PuckDropBouncesByTheRestitution) {
    struct Case {
        float h0, restitution;
    } cases[] = {{30, 0.5f}, {30, 0.9f}, {80, 0.6f}, {10, 0.5f}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.h0);
        PUCKTRJ p;
        p.m_restitution = k.restitution;
        p.TRAJ_SetHeight(k.h0);
        Drop ref{-2.5f, k.restitution, k.h0};
        bool rested = false;
        for (int tick = 1; tick <= 40; ++tick) {
            p.Step();
            bool resting;
            float want = ref.height(float(tick), &resting);
            EXPECT_NEAR(p.H(), want, 1e-2f) << "tick " << tick;
            if (resting) {
                EXPECT_EQ(p.m_velocity.y, 0.0f);
                rested = true;
            }
        }
        EXPECT_TRUE(rested);
    }
}

TEST(Traj, SoftLandingLiesFlat) {
    struct Case {
        float tilt, want;
    } cases[] = {{0.3f, 0.0f}, {2.0f, PI}, {4.5f, PI}, {5.9f, 0.0f}};
    for (const Case& k : cases) {
        PUCKTRJ p;
        p.TRAJ_SetHeight(10.0f); // lands at 7.1 a tick: no bounce
        p.m_tilt = CAngle(k.tilt);
        p.m_tiltRate = CAngle::FromDegrees(1); // still tumbling as it lands
        for (int i = 0; i < 3; ++i) p.Step();
        EXPECT_EQ(p.H(), 0.0f);
        EXPECT_EQ(p.m_tiltRate.Get(), 0.0f);
        EXPECT_NEAR(p.m_tilt.Get(), k.want, 1e-6f) << k.tilt;
    }
}

TEST(Traj, PuckSlideAndFriction) {
    PUCKTRJ p;
    p.m_frictionScale = 1.0f;
    p.SetIceWear(1200, 1200);
    EXPECT_FLOAT_EQ(p.m_frictionBase, -0.16f);
    p.SetIceWear(0, 1200);
    EXPECT_FLOAT_EQ(p.m_frictionBase, -0.26f);
    p.SetIceWear(1200, 1200);

    // On the ice: 10 ticks at speed 10 decelerating by 0.16.
    CVector3 pos, vel;
    float speed = 10.0f;
    p.m_travelDir = CAngle(PI / 2); // along +x
    p.Slide(3300, pos, vel, speed);
    EXPECT_NEAR(speed, 8.4f, 1e-4f);
    EXPECT_NEAR(pos.x, 92.0f, 1e-3f);
    EXPECT_NEAR(vel.x, 8.4f, 1e-4f);
    // Past the stop it rests at s^2 / 2f.
    pos = vel = CVector3();
    speed = 10.0f;
    p.Slide(330 * 100, pos, vel, speed);
    EXPECT_EQ(speed, 0.0f);
    EXPECT_NEAR(pos.x, 312.5f, 1e-2f);
    EXPECT_EQ(vel.x, 0.0f);
    // In the air: no friction.
    pos = CVector3(0, 5, 0), vel = CVector3();
    speed = 10.0f;
    p.Slide(330 * 3, pos, vel, speed);
    EXPECT_EQ(speed, 10.0f);
    EXPECT_NEAR(pos.x, 30.0f, 1e-4f);

    // The launch speed covers the distance in the ticks asked.
    float v0 = p.LaunchSpeed(500.0f, 20.0f);
    pos = vel = CVector3();
    speed = v0;
    p.Slide(330 * 20, pos, vel, speed);
    EXPECT_NEAR(pos.x, 500.0f, 1e-2f);
}

TEST(Traj, LiftToAndTimeToHeight) {
    struct Lift {
        CVector3 target, velocity;
        float maxLift, want;
    } lifts[] = {
        {{0, 50, 1000}, {0, 0, 20}, 100.0f, 1.0f + 62.5f}, // 50 ticks of flight
        {{0, 50, 1000}, {0, 0, 20}, 30.0f, 30.0f},          // capped
        {{0, 0.05f, 1000}, {0, 0, 20}, 30.0f, 0.0f},        // a flat pass
        {{0, 50, -1000}, {0, 0, 20}, 30.0f, 0.0f},          // going away
        {{0, 50, 1}, {0, 0, 20}, 30.0f, 0.0f},              // no distance
        {{0, 50, 2}, {0, 0, 20}, 30.0f, 0.0f},              // under 0.2 ticks: kept 0
        {{400, 20, 5}, {20, 0, 0}, 30.0f, 1.0f + 25.0f},    // along x: 20 ticks
    };
    for (const Lift& k : lifts) {
        PUCKTRJ p;
        p.m_velocity = k.velocity;
        p.m_velocity.y = 7.0f;
        p.LiftTo(k.target, k.maxLift);
        EXPECT_NEAR(p.m_velocity.y, k.want, 1e-4f);
    }

    PUCKTRJ p;
    p.m_restitution = 0.5f;
    p.m_velocity.y = 5.0f; // apex 5 after 2 ticks
    EXPECT_NEAR(p.PeakHeight(), 5.0f, 1e-5f);
    auto up = p.TimeToHeight(2.0f);
    EXPECT_EQ(up.first, int32_t(std::lround(330 * (2.0f - std::sqrt(2.4f)))));
    EXPECT_EQ(up.second, 0);
    EXPECT_EQ(p.TimeToHeight(10.0f).first, PUCKTRJ::NEVER); // above the apex
    PUCKTRJ still;
    still.TRAJ_SetHeight(3.0f);
    EXPECT_EQ(still.TimeToHeight(10.0f).first, PUCKTRJ::NEVER);
    // Falling: it must bounce first; a soft landing never gets there.
    PUCKTRJ soft;
    soft.TRAJ_SetHeight(5.0f);
    soft.m_velocity.y = -1.0f;
    EXPECT_EQ(soft.TimeToHeight(20.0f).first, PUCKTRJ::NEVER);
    PUCKTRJ hard;
    hard.m_restitution = 0.5f;
    hard.TRAJ_SetHeight(10.0f);
    hard.m_velocity.y = -20.0f;
    // It lands after tb ticks and hops up at half its landing speed.
    float tb = -8.0f + std::sqrt(64.0f + 8.0f);
    float hop = (20.0f + 2.5f * tb) * 0.5f;
    float ta = hop / 2.5f, apex = hop * ta / 2.0f;
    int32_t bounceTime = int32_t(std::lround(330 * tb));
    auto above = hard.TimeToHeight(apex + 1.0f);
    EXPECT_EQ(above.first, PUCKTRJ::NEVER);
    EXPECT_EQ(above.second, bounceTime);
    auto reach = hard.TimeToHeight(15.0f); // on the way up after the bounce
    float m = std::sqrt(2.0f * (15.0f - apex) / -2.5f);
    EXPECT_EQ(reach.second, bounceTime);
    EXPECT_NEAR(reach.first, bounceTime + std::lround(330 * (ta - m)), 1);
}

TEST(Traj, ReplayControllerGivesBackTheLiveState) {
    Clocks c;
    c.tick.Set(990);
    CTrajectory scene;
    SKELTRJ live;
    live.TRAJ_Bind(7, &c.tick, &c.display);
    live.AttachTrajectory(&scene);
    live.TRAJ_SetPosition(100.0f, -300.0f);
    live.m_facing = CAngle(1.5f);
    live.Integrate();
    live.AdvanceTime();
    int32_t display = 2;

    RP_TRAJ rp;
    rp.Bind(7, &c.tick, CFigureDisplay{&display});
    EXPECT_EQ(rp.m_active, 1);
    rp.AttachTrajectory(&scene);
    EXPECT_EQ(scene.m_pController, &rp);
    EXPECT_EQ(live.m_active, 0);
    EXPECT_EQ(rp.m_pPrevious, &live);
    EXPECT_EQ(display, 1);
    c.tick.Set(1320);
    rp.SetSample(CVector3(5, 0, 6), CAngle(0.25f), CAngle());
    EXPECT_EQ(scene.m_position.x, 5.0f);
    EXPECT_EQ(scene.m_time, 1320);
    EXPECT_FLOAT_EQ(scene.m_matrix.m[12], 5.0f);

    // The live controller re-attaches: the state from before the replay.
    live.AttachTrajectory(&scene);
    EXPECT_EQ(scene.m_pController, &live);
    EXPECT_EQ(scene.m_position.x, 100.0f);
    EXPECT_EQ(scene.m_position.z, -300.0f);
    EXPECT_EQ(scene.m_angles[0].Get(), CAngle(1.5f).Get());
    EXPECT_EQ(display, 2);

    // Unbound: inactive, and nothing is saved or put back.
    RP_TRAJ none;
    none.Bind(RP_TRAJ::UNBOUND, &c.tick, CFigureDisplay{&display});
    EXPECT_EQ(none.m_active, 0);
    none.AttachTrajectory(&scene);
    EXPECT_EQ(display, 2);
    none.SetSample(CVector3(9, 9, 9), CAngle(), CAngle());
    EXPECT_NE(scene.m_position.x, 9.0f);
    scene.m_position.x = 55.0f;
    live.AttachTrajectory(&scene);
    EXPECT_EQ(scene.m_position.x, 100.0f); // pushed by the live controller, not restored
    EXPECT_EQ(display, 2);

    // The puck keeps its visibility over a replay.
    RMHidePuck();
    CTrajectory puckNode;
    PUCKTRJ puck;
    puck.m_shownBeforeRelease = 0;
    puck.AttachTrajectory(&puckNode);
    RP_TRAJ rpPuck;
    rpPuck.Bind(46, &c.tick);
    rpPuck.AttachTrajectory(&puckNode);
    EXPECT_TRUE(RMIsPuckShown()); // the replay shows it
    puck.AttachTrajectory(&puckNode);
    EXPECT_FALSE(RMIsPuckShown());
    RMShowPuck();
}

} // namespace

}  // namespace traj_test
