// The particle system's pools, emitters, colour ramps and spray emitters,
// and the ice spotlights' turning and follow-spot table, without drawing.
#include "arena/icespot/icespot.h"
#include "sys/tests/test_pool.h"
#include "arena/objects/arenarand.h"
#include "arena/particles/particles.h"
#include "arena/render/debugout.h"
#include "arena/render/detail.h"
#include "arena/render/manager.h"
#include "engine/events/events.h"
#include "engine/rendercaps/rendercaps.h"
#include "shell/clock/clock.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace particles_test {

namespace {

// Drives the particle pools, their smoke and spray emitters, the trail and the ice spotlights with
// hand-written clock values, so no test depends on real time. The fixture gives its tests a fresh
// pool of 2000 particles and 10 emitters, and puts the global render caps back afterwards. Tests
// start an emitter, step the update calls forward, and read the state back through view structs,
// which cover live entries only. The spotlight test does not use the fixture and supplies its own
// held clock. Random draws are seeded but not written into the expectations, so those are ranges
// or are computed from the rate and end time that were drawn.
class Particles : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    // The caps are saved before the vertex alpha bit is forced on, because spray starts are
    // refused without it. The detail levels are reset because one test lowers them and they are
    // global.
    void SetUp() override {
        RM_SetDebugSink([](const char*) {});
        EVInit();
        EVEnable();
        ARENA_SeedRandom(7);
        gDetailLevels = DetailLevels{};
        caps_ = gRenderCaps;
        gRenderCaps.bits[0] |= RCAPS_VERTEXALPHA3;
        ASSERT_EQ(PARTICLE_Init(2000, 10), 1);
    }
    void TearDown() override {
        PARTICLE_Shutdown();
        gRenderCaps = caps_;
        RM_SetDebugSink(nullptr);
    }
    // The buffer has room for the whole pool, so the result cannot be cut short; it is then shrunk
    // to the count returned.
    static std::vector<ParticleView> particles(int emitter) {
        std::vector<ParticleView> v(2000);
        v.resize(size_t(PARTICLE_GetParticles(emitter, v.data(), 2000)));
        return v;
    }
    // A missing emitter records a failure but does not stop the test: the caller gets the zeroed
    // view.
    static EmitterView emitter(int i) {
        EmitterView e{};
        EXPECT_TRUE(PARTICLE_GetEmitter(i, &e)) << i;
        return e;
    }
    RenderCaps caps_;
};

TEST_F(Particles, RampsBlendTheirKeysAndASmokeParticleFollowsItsRamp) {
    struct Case {
        int ramp, entry;
        uint32_t colour;
    };
    // Entry k stands for age 3k of 240; channels truncate.
    const Case cases[] = {
        {0, 0, 0xFFFEFEFE},  {0, 40, 0xFFFFAB64}, {0, 79, 0xFFFFF764}, {1, 40, 0xFFD48ED4},
        {1, 79, 0xFFFEF8FE}, {2, 20, 0xFF6464FF}, {3, 0, 0xFFFEFEFE},
    };
    for (const Case& c : cases) EXPECT_EQ(PARTICLE_RampColour(c.ramp, c.entry), c.colour) << c.ramp << "/" << c.entry;
    // Only red and green vary, in steps of 3: entry 0 has 210 in both and gives 0xA0D2D2FF, entry
    // 15 has 255 and gives 0xA0FFFFFF.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(PARTICLE_SprayColour(i), 0xA00000FFu | uint32_t(210 + 3 * i) * 0x10100u);

    const CVector3 at(0, 1500, 0);
    const int e = PARTICLE_Burst(1000, &at);
    ASSERT_GE(e, 0);
    // The ramp has to be read now, because the emitter is gone when the loop below ends.
    const int ramp = emitter(e).ramp;
    EXPECT_LT(ramp, 3);
    bool sawStart = false, sawMiddle = false, sawEnd = false;
    EmitterView alive{};
    // The loop normally ends when the emitter is freed; 1500 is only a bound that keeps a stuck
    // emitter from looping for ever.
    for (uint32_t t = 1004; t < 1500 && PARTICLE_GetEmitter(e, &alive); t += 4) {
        PARTICLE_Update(t);
        for (const ParticleView& p : particles(e)) {
            // Age runs as a fraction of the particle's own life, so 0.5 gives entry 40. An age of
            // 1 would give 80, one past the last entry, hence the limit.
            const int entry = std::min(79, int(p.age * 80));
            EXPECT_EQ(uint32_t(p.colour), PARTICLE_RampColour(ramp, entry));
            sawStart |= entry < 8, sawMiddle |= entry >= 36 && entry <= 44, sawEnd |= entry >= 72;
        }
    }
    // Without these flags the colour checks could pass on a few young particles, or on none at
    // all.
    EXPECT_TRUE(sawStart && sawMiddle && sawEnd);
    EXPECT_EQ(PARTICLE_LiveCount(), 0);
    EXPECT_EQ(PARTICLE_EmitterCount(), 0);
}

TEST_F(Particles, AnEmitterSpawnsAtItsRateForItsDurationAndItsParticlesLiveOutTheirLifetimes) {
    const CVector3 at(100, 1500, -200);
    const int e = PARTICLE_Burst(2000, &at);
    ASSERT_GE(e, 0);
    const EmitterView v = emitter(e);
    EXPECT_EQ(v.kind, 0);
    EXPECT_GE(v.rate, 10);
    EXPECT_LE(v.rate, 30);
    EXPECT_GE(v.end, 2010);
    EXPECT_LT(v.end, 2020);
    EXPECT_GE(v.jitter, 60);
    EXPECT_LT(v.jitter, 90);
    EXPECT_EQ(v.lifetime, 240);
    EXPECT_EQ(v.particles, 1); // its first, at once
    PARTICLE_Update(2004);
    // The rate is particles per time unit: at a rate of 20, the 4 units since the start add 80 to
    // the first particle.
    EXPECT_EQ(emitter(e).particles, 1 + int(4 * v.rate));
    int32_t lastBirth = 0;
    // Runs past the end so that the last, partial step of emission is included.
    for (uint32_t t = 2008; t <= uint32_t(v.end) + 8; t += 4) PARTICLE_Update(t);
    const std::vector<ParticleView> all = particles(e);
    // The total can be counted from the live particles because none has died yet: the shortest
    // life is 120 and this is less than 30 units after the start. A duration of 15 at a rate of 20
    // gives 301.
    EXPECT_EQ(int(all.size()), 1 + int(float(v.end - 2000) * v.rate));
    for (const ParticleView& p : all) {
        // Lives spread by half the emitter's lifetime of 240 to either side, from 120 up to but
        // not including 360.
        EXPECT_GE(p.death - p.birth, 120);
        EXPECT_LT(p.death - p.birth, 360);
        EXPECT_TRUE(p.size >= 0.5f && p.size <= 1.5f);
        lastBirth = std::max(lastBirth, p.birth);
    }
    EXPECT_LE(lastBirth, v.end + 4); // nothing emitted after the end
    EXPECT_GT(PARTICLE_SmokeRate(), 0);
    // Not updated for more than 60 steps: freed with its particles.
    PARTICLE_Update(uint32_t(v.end) + 80);
    // No particle has reached its death time here, since the end is below 2020 and the earliest
    // death is 2120. The zero counts therefore come from the gap in updates, not from age.
    EXPECT_EQ(PARTICLE_EmitterCount(), 0);
    EXPECT_EQ(PARTICLE_LiveCount(), 0);
    EXPECT_EQ(PARTICLE_FreeCount(), 2000);

    // A spray emitter's rate follows the detail level and the strength.
    struct Rate {
        int onplay;
        float strength, rate;
    };
    // At detail 255, full strength raises the rate from 6 to 11. The third case lowers detail and
    // strength together.
    for (const Rate& r : {Rate{255, 1.0f, 11}, Rate{255, 0.0f, 6}, Rate{0, 0.5f, 3.5f}}) {
        gDetailLevels.onplayPlayer = r.onplay;
        const int s = SPRAY_Start(3000, CVector3(0, 10, 0), CVector3(0, 30, 0), r.strength, 40);
        ASSERT_GE(s, 0);
        EXPECT_FLOAT_EQ(emitter(SPRAY_Emitter(s)).rate, r.rate);
        SPRAY_Free(s);
    }
}

TEST_F(Particles, ThePoolNeverHoldsMoreThanTwoThousandAndTenEmitters) {
    // Eight bursts whose rates and durations ask for more than the pool
    // holds; no particle dies before time 220.
    for (int tries = 0; tries < 20; ++tries) {
        float asked = 0;
        for (int i = 0; i < PARTICLE_SMOKESLOTS; ++i) {
            EmitterView v{};
            ASSERT_TRUE(PARTICLE_GetEmitter(PARTICLE_Burst(100, nullptr), &v));
            asked += float(v.end - 100) * v.rate;
        }
        // The margin over 2000 makes sure the pool really fills. Otherwise the pool is rebuilt and
        // the bursts are drawn again; the random seed is not set again here, so the draws can
        // differ.
        if (asked > 2100) break;
        PARTICLE_Shutdown();
        ASSERT_EQ(PARTICLE_Init(2000, 10), 1);
    }
    EXPECT_EQ(PARTICLE_Burst(100, nullptr), -1); // no smoke slot left
    // Bursts last less than 20 units, so by 124 all eight have asked for everything they will
    // emit, well before the first possible death.
    for (uint32_t t = 104; t <= 124; t += 4) {
        PARTICLE_Update(t);
        EXPECT_LE(PARTICLE_LiveCount(), 2000);
        // Each particle is either live or free, so the two counts must add up to the pool size
        // even when emission is cut short.
        EXPECT_EQ(PARTICLE_LiveCount() + PARTICLE_FreeCount(), 2000);
    }
    EXPECT_EQ(PARTICLE_LiveCount(), 2000);
    // While it is full nothing is emitted: with emitters to spare, a spray
    // start is refused.
    EXPECT_EQ(PARTICLE_EmitterCount(), 8);
    EXPECT_EQ(SPRAY_Start(124, CVector3(0, 10, 0), CVector3(0, 30, 0), 1, 40), -1);
    PARTICLE_Shutdown();

    // Ten emitters: eight sprays and two bursts take them all.
    ASSERT_EQ(PARTICLE_Init(2000, 10), 1);
    for (int i = 0; i < PARTICLE_SPRAYSLOTS; ++i)
        EXPECT_EQ(SPRAY_Start(50, CVector3(float(i), 10, 0), CVector3(0, 30, 0), 1, 40), i);
    // Two of the ten emitters are still unused, so it is the lack of a spray slot that refuses
    // this one.
    EXPECT_EQ(SPRAY_Start(50, CVector3(0, 10, 0), CVector3(0, 30, 0), 1, 40), -1);
    EXPECT_GE(PARTICLE_Burst(50, nullptr), 0);
    EXPECT_GE(PARTICLE_Burst(50, nullptr), 0);
    EXPECT_EQ(PARTICLE_EmitterCount(), 10);
    // Here smoke slots remain, since only two are taken, and it is the emitters that have run out.
    EXPECT_EQ(PARTICLE_Burst(50, nullptr), -1);
}

TEST_F(Particles, BurstsFollowTheDetailAndTheSwitch) {
    // Off, the detail refuses bursts.
    *PARTICLE_DetailFlag() = 0;
    EXPECT_EQ(PARTICLE_Burst(10, nullptr), -1);
    PARTICLE_StartBursts();
    for (uint32_t t = 10; t < 400; t += 4) PARTICLE_Update(t);
    EXPECT_EQ(PARTICLE_EmitterCount(), 0);
    *PARTICLE_DetailFlag() = 1;
    int seen = 0;
    // The bursts were switched on while the detail was off, so raising the flag is enough and no
    // second start call is made.
    for (uint32_t t = 400; t < 800; t += 4) {
        PARTICLE_Update(t);
        seen = std::max(seen, PARTICLE_EmitterCount());
    }
    // Two emitters at the same moment show that bursts overlap instead of waiting for the previous
    // one to be freed.
    EXPECT_GE(seen, 2);
    PARTICLE_StopBursts();
    // Stopping does not cut off smoke already in the air. 600 units are ample for a burst of under
    // 20 units and particle lives of under 360.
    for (uint32_t t = 800; t < 1400; t += 4) PARTICLE_Update(t);
    EXPECT_EQ(PARTICLE_EmitterCount(), 0);
}

TEST_F(Particles, SprayStopsWhenItTurnsAndSplashesAtTheBoards) {
    // Refused: no vertex alpha, or a start faster than 500.
    gRenderCaps.bits[0] &= uint8_t(~RCAPS_VERTEXALPHA3);
    EXPECT_EQ(SPRAY_Start(10, CVector3(), CVector3(0, 30, 0), 1, 40), -1);
    gRenderCaps.bits[0] |= RCAPS_VERTEXALPHA3;
    // The alpha bit is back on, so the speed of 501 is the only reason left for refusal.
    EXPECT_EQ(SPRAY_Start(10, CVector3(), CVector3(0, 501, 0), 1, 40), -1);

    // Turned by 40 degrees it goes on; by 50 it emits no more.
    for (float degrees : {40.0f, 50.0f}) {
        const int s = SPRAY_Start(10, CVector3(0, 10, 0), CVector3(30, 0, 0), 1, 400);
        ASSERT_GE(s, 0);
        const int e = SPRAY_Emitter(s);
        const float a = degrees * 3.14159265f / 180;
        const CVector3 turned(30 * std::cos(a), 0, 30 * std::sin(a));
        // This first move brings in the new direction; the count is taken after it, so only the
        // next move's emission is compared.
        EXPECT_EQ(SPRAY_Move(s, CVector3(40, 10, 0), turned, 1, 14), s);
        const int before = emitter(e).particles;
        // The direction is the same as in the move before, so at 50 degrees this also shows that
        // the stop lasts and is not undone once the spray runs straight again.
        EXPECT_EQ(SPRAY_Move(s, CVector3(80, 10, 0), turned, 1, 18), s);
        if (degrees < 45)
            EXPECT_GT(emitter(e).particles, before);
        else
            EXPECT_LE(emitter(e).particles, before);
        SPRAY_Free(s);
        EXPECT_EQ(SPRAY_Emitter(s), -1);
    }

    // Thrown hard at the side boards: the flecks stop on them and their
    // lives stretch about now (age kept).
    const float wall = float(gRinkHalfWidth) - 10;
    const int s = SPRAY_Start(100, CVector3(wall - 20, 20, 0), CVector3(0, 0, 0), 1, 8);
    ASSERT_GE(s, 0);
    const int e = SPRAY_Emitter(s);
    bool stopped = false;
    for (uint32_t t = 104; t < 400 && !stopped; t += 4) {
        // The source moves 1 unit outward per time unit from 20 inside the wall, reaching it at
        // 120. A negative result means the spray is over.
        if (SPRAY_Move(s, CVector3(wall - 20 + float(t - 100), 20, 0), CVector3(30, 0, 0), 1, t) < 0) break;
        for (const ParticleView& p : particles(e))
            if (p.stopped) {
                stopped = true;
                EXPECT_FLOAT_EQ(p.position.x, wall);
                EXPECT_GE(p.death - p.birth, 6 * 40);
            }
    }
    // The checks on stopped flecks run only if one is found, so the test must fail when none is.
    EXPECT_TRUE(stopped);
}

TEST_F(Particles, TheTrailIsOffUntilStarted) {
    TRAIL_Init(0x80000000, 60);
    EXPECT_FALSE(TRAIL_Get().active);
    EXPECT_NEAR(TRAIL_Get().step, 128.0f / 60, 1e-5);
    TRAIL_Update();
    EXPECT_EQ(TRAIL_Get().count, 0);
    // A character with no figure gives no points; the trail ends after its
    // countdown.
    TRAIL_Start(-1, 0, 3);
    // The countdown is 3: the trail is still active before the third update and off after it.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(TRAIL_Get().active);
        TRAIL_Update();
    }
    EXPECT_FALSE(TRAIL_Get().active);
    TRAIL_Shutdown();
}

class ManualClock : public CHeldClock {};

TEST(IceSpots, TheyTurnWithTheRenderClockAndFollowSpotsAreTwelve) {
    ManualClock clock;
    clock.Init(9900, 1);
    RMSetRenderClock(&clock);
    ICESPOT_Init(nullptr);
    ICESPOT_Update();
    EXPECT_EQ(ICESPOT_Running(), 0);
    ICESPOT_Start();
    EXPECT_EQ(ICESPOT_Running(), 4);
    struct Case {
        int clock;
        float angles[4];
    };
    const float h = 3.14159265f / 2;
    // Angle = (clock / 83) x 0.005 + the base angle.
    const Case cases[] = {{0, {h, h, 4.712389f, 4.712389f}},
                          {8300, {h + 0.5f, h + 0.5f, 4.712389f + 0.5f, 4.712389f + 0.5f}},
                          {8382, {h + 0.5f, h + 0.5f, 4.712389f + 0.5f, 4.712389f + 0.5f}},
                          {99600, {h + 6, h + 6, 4.712389f + 6, 4.712389f + 6}}};
    // The division drops the remainder: 8300 and 8382 both give 100 steps and 0.5 radians, while
    // 99600 gives 1200 steps and 6. One update covers the jump between the last two cases, so the
    // angle comes from the clock's value and not from the number of updates.
    for (const Case& c : cases) {
        clock.Set(c.clock);
        ICESPOT_Update();
        for (int n = 0; n < 4; ++n) EXPECT_NEAR(ICESPOT_Angle(n), c.angles[n], 1e-4) << c.clock << " spot " << n;
    }
    // Starting again while running keeps the angles.
    ICESPOT_Start();
    // Read without an update in between, so a restart that reset the angles would show here.
    EXPECT_NEAR(ICESPOT_Angle(0), h + 6, 1e-4);
    ICESPOT_Stop();
    EXPECT_EQ(ICESPOT_Running(), 0);

    // The thirteenth binding finds the table full: the count stays at 12 and the last entry keeps
    // character 11.
    for (int i = 0; i < 13; ++i) ICESPOT_Bind(i, i % 12);
    EXPECT_EQ(ICESPOT_FollowCount(), 12);
    EXPECT_EQ(ICESPOT_FollowCharacter(11), 11);
    EXPECT_EQ(ICESPOT_FollowKind(11), 11);
    ICESPOT_ReleaseAll();
    EXPECT_EQ(ICESPOT_FollowCount(), 0);
    EXPECT_EQ(ICESPOT_FollowCharacter(0), -1);
    // The riggings: kinds 0-5 at z -1000, 6-11 at z 1000, all 3660 up.
    EXPECT_EQ(ICESPOT_Rigging(0).x, -1000);
    EXPECT_EQ(ICESPOT_Rigging(5).z, -1000);
    EXPECT_EQ(ICESPOT_Rigging(8).x, 350);
    EXPECT_EQ(ICESPOT_Rigging(11).z, 1000);
    EXPECT_EQ(ICESPOT_Rigging(11).y, 3660);
    ICESPOT_Shutdown();
    // The clock is a local object, so the render manager must let go of it before the test
    // returns.
    RMSetRenderClock(nullptr);
}

} // namespace

}  // namespace particles_test
