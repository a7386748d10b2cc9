/*
 * Checks the puck's physics and the rules around touching it, from single formulas up to slides
 * across a whole rink. Vectors are written x, height, y, and one tick is a motion from prev to pos
 * that a collision call corrects in place while filling a PuckCollision. The first tests use pure
 * functions or a local record. The PuckRink tests also need the rink set up and a net mesh built
 * in memory, and share gPuckState, which remembers between ticks whether the puck is in a net; a
 * scenario that must start fresh resets it.
 */
#include "match/net/netmesh.h"
#include "match/puck/puckphys.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "tools/mkdata/lib/rip.h"

#include <gtest/gtest.h>

#include <cmath>

namespace puck_test {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Places the puck at the end of its tick, as the collision checks expect: they look at the path
// from prev to pos. Speed and heading are stored beside the velocity, so they are recomputed to
// agree with it.
PuckMotion moving(RinkVec prev, RinkVec vel) {
    PuckMotion m;
    m.prev = prev;
    m.vel = vel;
    m.pos = prev + vel;
    PUCK_RecomputeSpeedAndHeading(&m);
    return m;
}

// The angle points at the wall, from +y round towards +x. The part of the velocity into the wall
// is reversed and scaled by 0.5, the part along it is scaled by 0.9: at angle 0, (3, 4) becomes (3
// * 0.9, -4 * 0.5) = (2.7, -2).
TEST(Puck, ReflectOffWall) {
    struct Case {
        float angle;
        RinkVec in, out;
    } cases[] = {
        {0, {3, 0, 4}, {2.7f, 0, -2}},           // the end at +y
        {0.5f * kPi, {3, 0, 4}, {-1.5f, 0, 3.6f}}, // the side at +x
        {kPi, {3, 0, -4}, {2.7f, 0, 2}},
        {1.5f * kPi, {-3, 0, 4}, {1.5f, 0, 3.6f}},
        {0.25f * kPi, {1, 0, 1}, {-0.5f, 0, -0.5f}}, // straight into a corner
    };
    for (const Case& c : cases) {
        PuckMotion m;
        m.vel = c.in;
        PUCK_ReflectOffWall(&m, c.angle, 0.5f, 0.9f);
        EXPECT_NEAR(m.vel.x, c.out.x, 1e-5) << c.angle;
        EXPECT_NEAR(m.vel.y, c.out.y, 1e-5) << c.angle;
    }
    EXPECT_EQ(PUCK_WallAngle(WALL_POSY), 0.0f);
    EXPECT_FLOAT_EQ(PUCK_WallAngle(WALL_NEGX), 1.5f * kPi);
}

TEST(Puck, BodyContactReflectsAndHalvesTheSpeed) {
    PuckMotion m = moving({0, 0, 0}, {10, 0, 0});
    // The contact point becomes the puck's position, but its height of -3 is raised to the ice at
    // 0. Speed, velocity and heading must all agree afterwards, so each is checked.
    PUCK_BodyBounce(&m, {100, -3, 50}, {-1, 0, 0});
    EXPECT_EQ(m.pos, (RinkVec{100, 0, 50}));
    EXPECT_FLOAT_EQ(m.speed, 5.0f);
    EXPECT_NEAR(m.vel.x, -5.0f, 1e-5);
    EXPECT_NEAR(m.vel.y, 0.0f, 1e-5);
    EXPECT_FLOAT_EQ(m.heading, 1.5f * kPi);
}

TEST(Puck, LongLooseEventAfter256LooseTicksMoreAfterHolding) {
    for (int held : {0, 1, 30}) {
        int32_t counter = 0;
        // Held ticks come first and raise nothing, but each delays the later event by one loose
        // tick: after 30 the event comes at 256 + 30 = 286.
        for (int i = 0; i < held; ++i) EXPECT_FALSE(PUCK_CountPossession(&counter, false, true));
        int raisedAt = -1, raised = 0;
        // Running on to 600 shows that the event is raised once and not again while the puck stays
        // loose.
        for (int tick = 1; tick <= 600; ++tick)
            if (PUCK_CountPossession(&counter, false, false)) raisedAt = tick, ++raised;
        EXPECT_EQ(raisedAt, 256 + held);
        EXPECT_EQ(raised, 1);
        // With the second argument true the counter returns to 0, so the next wait starts afresh.
        PUCK_CountPossession(&counter, true, false);
        EXPECT_EQ(counter, 0);
    }
}

TEST(Puck, AssistChainKeepsTheLastThreeDistinctTouchers) {
    // The newest toucher is in front and -1 marks an empty place. A repeat by the newest changes
    // nothing; a new one shifts the others back, and the oldest falls out.
    MatchTeam t{};
    PUCK_ChainClear(&t);
    struct Step {
        int player;
        int16_t chain[3];
    } steps[] = {
        {5, {5, -1, -1}},  {5, {5, -1, -1}}, {7, {7, 5, -1}}, {40, {7, 5, -1}}, // the referee never enters
        {9, {9, 7, 5}},    {5, {5, 9, 7}},   {7, {7, 5, 9}},  {9, {9, 7, 5}},
        {11, {11, 9, 7}},  {9, {9, 11, -1}},  // the third equal to the toucher goes
    };
    for (const Step& s : steps) {
        PUCK_ChainTouch(&t, s.player);
        EXPECT_EQ(t.lastTouch, s.chain[0]) << s.player;
        EXPECT_EQ(t.assistCandidate1, s.chain[1]) << s.player;
        EXPECT_EQ(t.assistCandidate2, s.chain[2]) << s.player;
    }
    PUCK_ChainKeepNewest(&t);
    EXPECT_EQ(t.lastTouch, 9);
    EXPECT_EQ(t.assistCandidate1, -1);
    EXPECT_EQ(t.assistCandidate2, -1);
}

// Situations are tried in order: blocking wins over a pass in flight. A pass gives 2 to its
// receiver, 3 to others on the passer's side and 4 to opponents. A shot gives 5 to opponents, and
// 6 to the shooting side when beyond 1412 with an AI record; otherwise that side gets the plain 1.
TEST(Puck, ContactSituations) {
    auto f = [](auto set) {
        ContactFacts c;
        set(c);
        return PUCK_GetContactSituation(c);
    };
    EXPECT_EQ(f([](ContactFacts&) {}), 1);
    EXPECT_EQ(f([](ContactFacts& c) { c.blocking = true, c.passActive = true; }), 5);
    EXPECT_EQ(f([](ContactFacts& c) { c.passActive = true, c.passReceiver = true; }), 2);
    EXPECT_EQ(f([](ContactFacts& c) { c.passActive = true, c.passersSide = true; }), 3);
    EXPECT_EQ(f([](ContactFacts& c) { c.passActive = true; }), 4);
    EXPECT_EQ(f([](ContactFacts& c) { c.shotActive = true; }), 5);
    EXPECT_EQ(f([](ContactFacts& c) { c.shotActive = true, c.ofPossessingSide = true, c.attackY = 1413; }), 6);
    EXPECT_EQ(f([](ContactFacts& c) { c.shotActive = true, c.ofPossessingSide = true, c.attackY = 1412; }), 1);
    EXPECT_EQ(f([](ContactFacts& c) {
                  c.shotActive = true, c.ofPossessingSide = true, c.attackY = 2000, c.hasAiRecord = false;
              }),
              1);
}

TEST(Puck, ContactKindsBySectorDistanceAndHeight) {
    // Eight sectors of 45 degrees are centred on the first angle and counted up as the second one
    // grows. The first edge is half a sector away, pi / 8 or about 0.393, so 0.39 stays in 0 and
    // 0.40 is in 1. A difference of -0.40 wraps to 7.
    EXPECT_EQ(PUCK_SectorAround(0, 0), 0);
    EXPECT_EQ(PUCK_SectorAround(0, 0.5f * kPi), 2);
    EXPECT_EQ(PUCK_SectorAround(0.5f * kPi, 0), 6);
    EXPECT_EQ(PUCK_SectorAround(0, kPi), 4);
    EXPECT_EQ(PUCK_SectorAround(0, 0.39f), 0);
    EXPECT_EQ(PUCK_SectorAround(0, 0.40f), 1);
    EXPECT_EQ(PUCK_SectorAround(1.0f, 1.0f - 0.40f), 7);
    // Reach depends on situation and sector: in situation 1 a puck at 250 is reached straight
    // ahead (sector 0) but not one sector to the side. A raised puck at height 100 gives kind 4 up
    // to a distance of 120, even from behind, and nothing at 121. Kind 0 means no contact.
    struct Case {
        int situation;
        float d;
        int sector;
        float height;
        bool raised;
        int kind;
    } cases[] = {
        {1, 120, 4, 100, true, 4},  {1, 121, 4, 100, true, 0},  {1, 239, 2, 0, false, 2}, {1, 239, 3, 0, false, 1 * 0},
        {1, 250, 0, 0, false, 2},   {1, 250, 1, 0, false, 0},   {1, 280, 0, 0, false, 0}, {1, 100, 3, 0, false, 1},
        {1, 100, 0, 48, false, 1},  {2, 239, 6, 47, false, 2},  {3, 199, 1, 0, false, 2}, {3, 199, 2, 0, false, 0},
        {4, 230, 0, 0, false, 2},   {4, 240, 0, 0, false, 0},   {5, 100, 7, 0, false, 2}, {5, 100, 6, 0, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PUCK_GetContactKind(c.situation, c.d, c.sector, c.height, c.raised, false), c.kind)
            << c.situation << " " << c.d << " " << c.sector << " " << c.height;
    // The last argument gives kind 4 in situation 6 even though the puck is low and not raised.
    EXPECT_EQ(PUCK_GetContactKind(6, 110, 4, 0, false, true), 4);
}

TEST(Puck, TakeChances) {
    // 1000 is the highest chance in these rows. Situation and kind pick a fixed value, except in
    // situation 4, where the fourth argument is passed through (333). Kind 0, no contact, gives 0.
    EXPECT_EQ(PUCK_TakeChance(1, 2, false, 0), 1000);
    EXPECT_EQ(PUCK_TakeChance(1, 1, false, 0), 0);
    EXPECT_EQ(PUCK_TakeChance(2, 1, false, 0), 1000);
    EXPECT_EQ(PUCK_TakeChance(3, 2, false, 0), 750);
    EXPECT_EQ(PUCK_TakeChance(3, 2, true, 0), 0);
    EXPECT_EQ(PUCK_TakeChance(3, 1, false, 0), 0);
    EXPECT_EQ(PUCK_TakeChance(4, 2, false, 333), 333);
    EXPECT_EQ(PUCK_TakeChance(5, 2, false, 0), 0);
    EXPECT_EQ(PUCK_TakeChance(6, 4, false, 0), 0);
    EXPECT_EQ(PUCK_TakeChance(1, 0, false, 0), 0);
    // Without the second argument the base is 500, and the last argument scales it as a
    // percentage: 50 gives 250.
    EXPECT_EQ(PUCK_InterceptionChance(2, false, 10, 80, 80, false, 100), 500);
    EXPECT_EQ(PUCK_InterceptionChance(2, false, 10, 80, 80, false, 50), 250);
    EXPECT_EQ(PUCK_InterceptionChance(1, false, 10, 80, 80, false, 100), 0);
    // The sum is written out to show its terms: 120 + 10 * 10 - 80 * 6 + 70 * 10 = 440. With the
    // sixth argument set an eighth remains, 55.
    EXPECT_EQ(PUCK_InterceptionChance(2, true, 10, 80, 70, false, 100), 120 + 100 - 480 + 700);
    EXPECT_EQ(PUCK_InterceptionChance(2, true, 10, 80, 70, true, 100), (120 + 100 - 480 + 700) / 8);
}

class PuckRink : public ::testing::Test {
  protected:
    void SetUp() override {
        // The mesh is generated and then read back through the real reader, so these tests need no
        // data file. If it cannot be read the fatal assertion keeps the test body from running on
        // an empty mesh.
        RINK_SetupFor(false);
        PUCK_ResetState();
        bytes_ = mkdata::make_collnet();
        std::string error;
        ASSERT_TRUE(NET_ReadMesh(bytes_.data(), int(bytes_.size()), &mesh_, &error)) << error;
    }
    // Runs one tick against both nets with a fresh result. The motion is changed in place and
    // gPuckState carries over, so consecutive calls act as consecutive ticks.
    PuckCollision net(PuckMotion* m, bool held = false, bool live = true, bool afterGoal = false) {
        PuckCollision c;
        PUCK_CheckNet(&mesh_, origins_, m, &gPuckState, held, false, live, afterGoal, int(std::lround(m->pos.y)), &c);
        return c;
    }
    mkdata::Bytes bytes_;
    NetMesh mesh_;
    float origins_[2][2] = {{0, -4272}, {0, 4272}};
};

TEST_F(PuckRink, GoalNeedsTwelvePastTheLineThroughTheMouth) {
    // 11 past the line after passing the mouth is no goal; the next tick's 12 is.
    PuckMotion m = moving({0, 0, 4262}, {0, 0, 21});
    PuckCollision c = net(&m);
    EXPECT_TRUE(gPuckState.inNet);
    EXPECT_FALSE(c.goal);
    EXPECT_TRUE(c.handled);
    // This tick starts behind the line and does not cross the mouth itself. It scores because
    // inNet was kept from the tick before: 4283 + 1 = 4284 is 12 past 4272.
    m = moving(m.pos, {0, 0, 1});
    c = net(&m);
    EXPECT_TRUE(c.goal);
    EXPECT_EQ(c.goalEnd, 1);
    EXPECT_EQ(gPuckState.scoringSide, 0);
    // The net at -y, mirrored.
    PUCK_ResetState();
    // From -4250 to -4290 the puck crosses the mouth and ends 18 past the line, so one tick is
    // enough for the goal.
    m = moving({30, 20, -4250}, {0, 0, -40});
    c = net(&m);
    EXPECT_TRUE(c.goal);
    EXPECT_EQ(c.goalEnd, 0);
    EXPECT_EQ(gPuckState.scoringSide, 1);
    // Beside the net nothing crosses the mouth, and no goal follows.
    PUCK_ResetState();
    m = moving({300, 0, 4262}, {0, 0, 40});
    c = net(&m);
    EXPECT_FALSE(gPuckState.inNet);
    EXPECT_FALSE(c.goal);
}

TEST_F(PuckRink, ACarriedPuckStaysOnTheGoalLine) {
    // The motion would end at 4292, well past the line. While the puck is held it is set back to
    // exactly 4272, so carrying it in does not score.
    PuckMotion m = moving({0, 0, 4262}, {0, 0, 30});
    PuckCollision c = net(&m, true);
    EXPECT_FALSE(c.goal);
    EXPECT_EQ(m.pos.y, 4272.0f);
}

TEST_F(PuckRink, FrameAndNetting) {
    // Into the left post's front (outside the goal mouth and its tolerance,
    // 2.8 on that side): the frame turns it back at a fifth.
    PuckMotion m = moving({-143, 20, 4240}, {0, 0, 40});
    PuckCollision c = net(&m);
    EXPECT_EQ(c.netHit, NET_HIT_FRAME);
    EXPECT_FALSE(c.handled);
    EXPECT_NEAR(m.vel.y, -8.0f, 1e-4);
    EXPECT_NEAR(m.pos.y, 4272 - 12, 1e-3);
    EXPECT_FALSE(c.dead);
    // Rising straight into the crossbar's underside: it falls back at half
    // the speed and lies dead, kind 8 during live play only.
    for (bool live : {true, false}) {
        PUCK_ResetState();
        m = moving({0, 178, 4274}, {0, 12, 0});
        c = net(&m, false, live);
        EXPECT_EQ(c.netHit, NET_HIT_FRAME);
        EXPECT_EQ(c.dead, live);
        EXPECT_NEAR(m.vel.h, -6.0f, 1e-4);
        EXPECT_NEAR(m.pos.h, 176.0f, 1e-3);
    }
    // Along the frame with some speed left: not dead, and the upward speed
    // against a face that is not underneath keeps a fifth.
    m = moving({-143, 30, 4240}, {0, 5, 40});
    c = net(&m);
    EXPECT_EQ(c.netHit, NET_HIT_FRAME);
    EXPECT_FALSE(c.dead);
    EXPECT_NEAR(m.vel.h, 1.0f, 1e-4);
    // Into the back netting from behind: dented, turned and damped.
    PUCK_ResetState();
    // The puck goes from 4472 to 4402 and meets the back on the way. The dent keeps the incoming
    // speed of -70, while the puck leaves with a twentieth of it, 3.5.
    m = moving({10, 50, 4272 + 200}, {0, 0, -70});
    c = net(&m);
    EXPECT_EQ(c.netHit, NET_HIT_NETTING);
    EXPECT_TRUE(c.dent);
    EXPECT_NEAR(c.dentAt.y, 4272 + 156, 1e-3);
    EXPECT_NEAR(c.dentVelocity.y, -70, 1e-4);
    EXPECT_NEAR(m.vel.y, 3.5f, 1e-4);
    EXPECT_FALSE(c.dead);
    // Inside: through the mouth, then into the back.
    PUCK_ResetState();
    m = moving({0, 30, 4250}, {0, 4, 60});
    c = net(&m);
    ASSERT_TRUE(gPuckState.inNet);
    // From inside, the back at 4272 + 144 is met from the other face, so the puck stops 12 before
    // it where the hit from behind was 12 beyond. Sideways and forward speeds keep a twentieth (20
    // to 1, 120 to -6), and the upward 4 turns into a slight fall.
    m = moving(m.pos, {20, 4, 120});
    c = net(&m);
    EXPECT_EQ(c.netHit, NET_HIT_NETTING);
    EXPECT_NEAR(m.pos.y, 4272 + 144 - 12, 1e-3);
    EXPECT_NEAR(m.vel.h, -0.1f, 1e-4);
    EXPECT_NEAR(m.vel.y, -6.0f, 1e-4);
    EXPECT_NEAR(m.vel.x, 1.0f, 1e-4);
}

TEST_F(PuckRink, APuckOnTopOfTheNetIsDead) {
    PuckMotion m = moving({0, 200, 4272 + 80}, {0, -15, 0});
    PuckCollision c = net(&m);
    EXPECT_EQ(c.netHit, NET_HIT_NETTING);
    EXPECT_TRUE(c.dead);
    EXPECT_TRUE(gPuckState.onNetTop);
    // The puck comes to rest at 193, higher than the 185 its fall would have reached, so it lies
    // on the net instead of sinking in.
    EXPECT_NEAR(m.pos.h, 192 + 12 - 11, 1e-3);
    EXPECT_EQ(m.speed, 0.0f);
    PUCK_ResetState();
    m = moving({0, 200, 4272 + 80}, {0, -15, 0});
    // After a goal the same fall does not make the puck dead; it is put at 180 instead of being
    // left on top.
    c = net(&m, false, false, true);
    EXPECT_FALSE(c.dead);
    EXPECT_EQ(m.pos.h, 180.0f);
}

TEST_F(PuckRink, FarFromTheNetsNothingIsTested) {
    PuckMotion m = moving({0, 0, 3700}, {0, 0, 30});
    PuckCollision c = net(&m);
    EXPECT_FALSE(c.handled);
    EXPECT_EQ(c.netHit, NET_HIT_NONE);
    // A stale inNet must not survive once the puck is away from the net, or a later tick could
    // count as a goal without crossing the mouth.
    gPuckState.inNet = true;
    m = moving({1000, 0, 4300}, {0, 0, 30});
    c = net(&m);
    EXPECT_FALSE(c.handled);
    EXPECT_FALSE(gPuckState.inNet);
    EXPECT_EQ(gPuckState.scoringSide, -1);
}

TEST_F(PuckRink, BoardsBounceOrLoseThePuckOverTheGlass) {
    // The puck's centre may reach 2016 - 4 = 2012. It gets there after 12 of its 20, at 0.6 of the
    // tick and y = 6; the remaining 0.4 is travelled with the new velocity (-10, 10), ending at x
    // 2008 and y 10.
    PuckMotion m = moving({2000, 0, 0}, {20, 0, 10});
    PuckCollision c;
    PUCK_CheckBoards(&m, 4, false, true, 0.5f, 1.0f, &c);
    EXPECT_EQ(c.bounceWall, WALL_POSX);
    EXPECT_NEAR(m.vel.x, -10.0f, 1e-4);
    EXPECT_NEAR(m.vel.y, 10.0f, 1e-4);
    EXPECT_NEAR(m.pos.x, 2012 - 10 * 0.4f, 1e-3);
    EXPECT_NEAR(m.pos.y, 6 + 10 * 0.4f, 1e-3);
    EXPECT_FALSE(c.glass); // on the ice: the boards, not the glass
    // What happens depends on side, place along the boards and height. At height 200 the puck
    // leaves over the bench stretch on the -x side (y 800), but hits glass further along it (y
    // 2000) and opposite it.
    struct Case {
        float x, y, h, vx;
        bool live, out, bounced, glass;
    } cases[] = {
        {-2000, 800, 200, -30, true, true, false, false},  // over the low bench-side boards
        {-2000, 800, 150, -30, true, false, true, false},
        {-2000, 2000, 200, -30, true, false, true, true},  // glass beyond the bench
        {2000, 800, 200, 30, true, false, true, true},
        {2000, 800, 160, 30, true, false, true, false},    // just below the glass
        {2000, 800, 560, 30, true, true, false, false},    // over the glass
        {2000, 800, 560, 30, false, false, false, false},  // while play is not live, nothing
    };
    for (const Case& k : cases) {
        m = moving({k.x, k.h, k.y}, {k.vx, 0, 0});
        PuckCollision r;
        PUCK_CheckBoards(&m, 4, false, k.live, 0.5f, 1.0f, &r);
        EXPECT_EQ(r.outOfPlay, k.out) << k.x << " " << k.h;
        EXPECT_EQ(r.bounceWall >= 0, k.bounced) << k.x << " " << k.h;
        EXPECT_EQ(r.glass, k.glass) << k.x << " " << k.h;
        if (r.glass) {
            // The reported speed is that of the impact, 30, not what is left after the bounce.
            EXPECT_NEAR(r.glassSpeed, 30.0f, 1e-3);
            EXPECT_NEAR(r.glassAt.h, k.h, 1e-3);
        }
    }
}

TEST_F(PuckRink, ALoosePuckStaysInsideTheRink) {
    // Long slides in many directions from many points, corners included.
    const float r = 4;
    int bounces = 0;
    for (int i = 0; i < 64; ++i) {
        float a = float(i) * 0.37f;
        PuckMotion m;
        // The multipliers scatter the starts over x -1500 to 1499 and y -4000 to 3999. The worst
        // start is 444 and 184 beyond a corner's centre, about 481 from it, so the slides all
        // begin inside the arcs.
        m.pos = {float((i * 397) % 3000 - 1500), 0, float((i * 1231) % 8000 - 4000)};
        m.speed = 40;
        m.heading = a;
        PUCK_RecomputeVelocity(&m);
        for (int tick = 0; tick < 300; ++tick) {
            m.prev = m.pos;
            m.pos = m.pos + RinkVec{m.vel.x, 0, m.vel.y};
            PuckCollision c;
            // Corners are handled before the straight boards, and both correct the same motion.
            // The limits below are checked after the two together.
            PUCK_CheckCorners(&m, r, false, true, 0.8f, 0.95f, &c);
            PUCK_CheckBoards(&m, r, false, true, 0.8f, 0.95f, &c);
            bounces += c.bounceWall >= 0;
            ASSERT_FALSE(c.outOfPlay);
            ASSERT_LE(std::fabs(m.pos.x), 2016 - r + 1e-3f) << i << " " << tick;
            ASSERT_LE(std::fabs(m.pos.y), 4776 - r + 1e-3f) << i << " " << tick;
            // The corner arcs have radius 960 and centres at 2016 - 960 = 1056 and 4776 - 960 =
            // 3816. The arc limit applies where the puck is beyond the centre on both axes;
            // elsewhere the straight limits are enough.
            float cx = std::fabs(m.pos.x) - 1056, cy = std::fabs(m.pos.y) - 3816;
            if (cx > 0 && cy > 0) {
                ASSERT_LE(std::sqrt(cx * cx + cy * cy), 960 - r + 0.01f) << i << " " << tick;
            }
        }
    }
    // Guards against an empty success: the slides must have met the walls more than once each on
    // average.
    EXPECT_GT(bounces, 64);
}

TEST_F(PuckRink, CornerArcBouncesAndHeldPucksArePulledIn) {
    // Relative to the corner's centre the puck goes from (664, 644), about 925 away, to (704,
    // 684), about 982, and so crosses the limit of 956.
    PuckMotion m = moving({1720, 0, 4460}, {40, 0, 40});
    PuckCollision c;
    PUCK_CheckCorners(&m, 4, false, true, 0.5f, 1.0f, &c);
    EXPECT_EQ(c.bounceWall, 0);
    EXPECT_FALSE(c.glass);
    EXPECT_LT(m.vel.x + m.vel.y, 0.0f); // turned back out of the corner
    // The same path at greater heights: 300 meets the glass and bounces, 600 clears it and is out
    // of play.
    m = moving({1720, 300, 4460}, {40, 0, 40});
    PuckCollision glass;
    PUCK_CheckCorners(&m, 4, false, true, 0.5f, 1.0f, &glass);
    EXPECT_EQ(glass.bounceWall, 0);
    EXPECT_TRUE(glass.glass);
    m = moving({1720, 600, 4460}, {40, 0, 40});
    PuckCollision high;
    PUCK_CheckCorners(&m, 4, false, true, 0.5f, 1.0f, &high);
    EXPECT_TRUE(high.outOfPlay);
    // Set about 1257 from the centre, the held puck is moved back to 960 - 4 = 956 without a
    // bounce being reported.
    m.pos = {1950, 0, 4700};
    PuckCollision held;
    PUCK_CheckCorners(&m, 4, true, true, 0.5f, 1.0f, &held);
    float dx = m.pos.x - 1056, dy = m.pos.y - 3816;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 956.0f, 1e-2);
    EXPECT_LT(held.bounceWall, 0);
}

} // namespace

}  // namespace puck_test
