// Collision hulls: which part a swept segment touches on a standing skater
// and goalie, the stick hand's side, how the width and height scale the
// hulls, the queries' edges, and the hulls of the match's actors on the
// poses the simulation reads (the builder's skeleton and animations).
#include "match_fixture.h"

#include "engine/anim/banks.h"
#include "match/choreo/choreo.h"
#include "match/hull/actorhull.h"
#include "shell/clock/clock.h"
#include "sys/fileload/fileload.h"
#include "tools/mkdata/lib/characters.h"
#include "tools/mkdata/lib/gametree.h"

#include <cmath>
#include <string>

namespace {

using namespace matchtest;

CMatrix4 figure_at(float x, float y, float facing) {
    CMatrix4 m;
    m.SetRotationY(facing);
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.SetTranslation(x, 0, y);
    return m;
}

template <class Hull>
void build(Hull& hull, const HullPose& pose, float width = 1.0f, float height = 1.0f, bool left = false) {
    if (!m_bInitialised) GEOM_InitTables();
    hull.Build(HullBody{width, height, left});
    hull.m_stamp = HULL_CurrentPass() - 1;
    hull.Update(pose);
}

HullPose standing(bool left = false, float x = 0, float y = 0, float facing = 0) {
    HullPose p;
    HULL_StandingPose(figure_at(x, y, facing), left, &p);
    return p;
}

float distance(const CVector3& a, const CVector3& b) {
    return (a - b).Length();
}

// ---- Parts a segment touches ----

TEST(Hulls, ASegmentReturnsThePartItTouchesFirst) {
    // The figures stand at the centre facing +y (z in the world's terms),
    // stick on the right (+x), so a puck from in front travels toward -z.
    struct Case {
        const char* what;
        bool goalie;
        CVector3 from, to;
        int part;
    };
    const float F = 400, B = -400;
    const Case cases[] = {
        {"goalie: over the shoulders", true, {0, 258, F}, {0, 258, B}, HULL_HEAD},
        {"goalie: chest", true, {0, 200, F}, {0, 200, B}, HULL_CHEST},
        {"goalie: belly", true, {0, 150, F}, {0, 150, B}, HULL_BELLY},
        {"goalie: low left, through the pad", true, {-28, 50, F}, {-28, 50, B}, HULL_LPAD},
        {"goalie: low right, through the pad", true, {28, 50, F}, {28, 50, B}, HULL_RPAD},
        {"goalie: the paddle beside the pad", true, {38, 68, F}, {38, 68, B}, HULL_STICK1},
        {"goalie: the blade from the side", true, {F, 5, 40}, {B, 5, 40}, HULL_STICK2},
        {"goalie: the blocker", true, {44, 160, F}, {44, 160, B}, HULL_STICKHAND},
        {"goalie: the glove from the left", true, {B, 150, -30}, {F, 150, -30}, HULL_OTHERHAND},
        {"goalie: wide of him", true, {90, 50, F}, {90, 50, B}, -1},
        {"goalie: stops short", true, {-28, 50, F}, {-28, 50, 60}, -1},
        {"skater: low left, the shin", false, {-14, 50, F}, {-14, 50, B}, HULL_LSHIN},
        {"skater: thigh", false, {14, 110, F}, {14, 110, B}, HULL_RTHIGH},
        {"skater: the blade from the side", false, {F, 5, 15}, {B, 5, 15}, HULL_STICK0},
        {"skater: the shaft", false, {35, 120, F}, {35, 120, B}, HULL_STICK2},
    };
    const HullPose pose = standing();
    CGoalieHull goalie;
    CSkaterHull skater;
    build(goalie, pose);
    build(skater, pose);
    for (const Case& c : cases) {
        CBodyHull& hull = c.goalie ? static_cast<CBodyHull&>(goalie) : skater;
        const int hit = HULL_HitSegment(&hull, c.from, c.to, 1.0f);
        EXPECT_EQ(hit ? hull.Nearest().Part() : -1, c.part) << c.what;
        if (!hit) continue;
        // The contact lies on the segment, at the distance the query gives.
        const CVector3 dir = (c.to - c.from) * (1.0f / distance(c.to, c.from));
        EXPECT_LT(distance(hull.Nearest().hit.point.XYZ(), c.from + dir * hull.Nearest().distance), 0.01f) << c.what;
    }
}

TEST(Hulls, APuckThroughTheLegsFindsThePadsOfATurnedGoalie) {
    // A goalie at his crease facing -y: a puck shot from the slot a foot
    // above the ice, with the puck's radius, stops on a pad (his left pad on
    // the shooter's right) and its normal faces back at the shooter.
    CGoalieHull goalie;
    build(goalie, standing(false, 0, 4100, mathconst::PI));
    const CVector3 from(36, 48, 3000), to(36, 48, 4400);
    ASSERT_TRUE(HULL_HitSegment(&goalie, from, to, 12.0f));
    EXPECT_EQ(goalie.Nearest().Part(), HULL_LPAD);
    EXPECT_LT(goalie.Nearest().hit.normal.z, -0.9f);
    EXPECT_GT(goalie.Nearest().hit.point.z, 4000.0f);
}

// ---- Stick hand, width and height ----

TEST(Hulls, TheStickHandsGearGoesWithTheStickHand) {
    // A left-handed goalie carries the stick-hand glove and the blocker on
    // the left hand and the catching glove on the right; right-handed the
    // other way round.
    for (const bool left : {false, true}) {
        const HullPose pose = standing(left);
        CGoalieHull g;
        build(g, pose, 1.0f, 1.0f, left);
        const CVector3 stickWrist = pose.joint[left ? HJ_LWRIST : HJ_RWRIST];
        const CVector3 otherWrist = pose.joint[left ? HJ_RWRIST : HJ_LWRIST];
        const CVector3 capsule = g.Capsule(11)->m_base.XYZ();
        EXPECT_LT(distance(capsule, stickWrist), 30.0f) << left;
        EXPECT_GT(distance(capsule, otherWrist), 50.0f) << left;
        EXPECT_EQ(g.Primitive(11)->id, HULL_STICKHAND);
        const CVector3 blocker = g.Box(13)->m_world.Row3(3), glove = g.Box(12)->m_world.Row3(3);
        EXPECT_EQ(g.Primitive(13)->id, HULL_STICKHAND);
        EXPECT_EQ(g.Primitive(12)->id, HULL_OTHERHAND);
        EXPECT_LT(distance(blocker, stickWrist), 30.0f) << left;
        EXPECT_LT(distance(glove, otherWrist), 30.0f) << left;
        // The stick stands on the stick hand's side.
        EXPECT_EQ(g.Box(17)->m_world.m[12] > 0.0f, !left);
    }
}

TEST(Hulls, WidthScalesRadiiExtensionsAndBoxesAndGoaliesFollowTheirHeight) {
    const HullPose pose = standing();
    // The capsules that reach beyond their joints: slot, from, to, the start
    // offset and the length change at width 1.
    struct Extended {
        int slot;
        HullJoint from, to;
        float start, grow;
    };
    const Extended extended[] = {
        {0, HJ_LELBOW, HJ_LSHLDR, 0, 0},  {2, HJ_LWRIST, HJ_LELBOW, -10, 0}, {7, HJ_RANKLE, HJ_RKNEE, -5, 0},
        {8, HJ_PELVIS, HJ_BACK, -10, 0}, {9, HJ_BACK, HJ_NECK, 0, -10},     {10, HJ_NECK, HJ_HEAD, 10, 14},
    };
    struct Case {
        bool goalie;
        float width, height;
        float size; // the capsule radii's scale
    };
    const Case cases[] = {
        {false, 1.0f, 1.0f, 1.0f},
        {false, 1.1f, 1.0f, 1.1f},
        {false, 1.1f, 1.3f, 1.1f}, // a skater's radii follow his width only
        {true, 1.0f, 1.0f, 0.25f * 0.28f + 0.99f},
        {true, 1.1f, 1.0f, 1.1f * (0.25f * 0.28f + 0.99f)},
        {true, 1.1f, 1.25f, 1.1f * (0.5f * 0.28f + 0.99f)},
    };
    // Each box's frame origin: the joint its frame stands on, by slot.
    auto origin = [&](bool goalie, int slot) -> CVector3 {
        static const HullJoint goalieFrames[] = {HJ_LWRIST, HJ_RWRIST, HJ_LKNEE,    HJ_RKNEE, HJ_STIKHEEL,
                                                 HJ_STIKHEEL, HJ_STIKHEEL, HJ_LANKLE, HJ_RANKLE};
        static const HullJoint skaterFrames[] = {HJ_STIKHEEL, HJ_STIKHEEL, HJ_LANKLE, HJ_RANKLE};
        return pose.joint[goalie ? goalieFrames[slot - 12] : skaterFrames[slot - 11]];
    };
    CGoalieHull g1;
    CSkaterHull s1;
    build(g1, pose);
    build(s1, pose);
    for (const Case& c : cases) {
        CGoalieHull g;
        CSkaterHull s;
        build(g, pose, c.width, c.height);
        build(s, pose, c.width, c.height);
        const CBodyHull& hull = c.goalie ? static_cast<const CBodyHull&>(g) : s;
        const CBodyHull& unit = c.goalie ? static_cast<const CBodyHull&>(g1) : s1;
        const float unitSize = c.goalie ? 0.25f * 0.28f + 0.99f : 1.0f;
        ASSERT_EQ(hull.Count(), c.goalie ? 21 : 15);
        const std::string what = std::string(c.goalie ? "goalie " : "skater ") + std::to_string(c.width) + " " +
                                 std::to_string(c.height) + " slot ";
        for (int slot = 0; slot < hull.Count(); ++slot) {
            ASSERT_NE(hull.Primitive(slot), nullptr) << what << slot;
            if (const CGeomCapsule* cap = hull.Capsule(slot)) {
                const CGeomCapsule* one = unit.Capsule(slot);
                EXPECT_NEAR(cap->m_r0, one->m_r0 * c.size / unitSize, 1e-3f) << what << slot;
                EXPECT_NEAR(cap->m_r1, one->m_r1 * c.size / unitSize, 1e-3f) << what << slot;
                continue;
            }
            const CGeomBox* box = hull.Box(slot);
            const CGeomBox* one = unit.Box(slot);
            ASSERT_TRUE(box && one) << what << slot;
            EXPECT_NEAR(box->m_half.x, one->m_half.x * c.width, 1e-3f) << what << slot;
            EXPECT_NEAR(box->m_half.y, one->m_half.y * c.width, 1e-3f) << what << slot;
            EXPECT_NEAR(box->m_half.z, one->m_half.z * c.width, 1e-3f) << what << slot;
            const CVector3 o = origin(c.goalie, slot);
            const CVector3 offset = box->m_world.Row3(3) - o, unitOffset = one->m_world.Row3(3) - o;
            EXPECT_LT(distance(offset, unitOffset * c.width), 1e-2f) << what << slot;
        }
        for (const Extended& e : extended) {
            const CGeomCapsule* cap = hull.Capsule(e.slot);
            const CVector3 from = pose.joint[e.from], to = pose.joint[e.to];
            const CVector3 dir = (to - from) * (1.0f / distance(to, from));
            EXPECT_LT(distance(cap->m_base.XYZ(), from + dir * (e.start * c.width)), 1e-3f) << what << e.slot;
            EXPECT_NEAR(cap->m_length, distance(to, from) - (e.start - e.grow) * c.width, 1e-3f) << what << e.slot;
        }
    }
}


// ---- Queries ----

// A hull of boxes placed by hand.
class BoxHull : public CHullSet {
  public:
    void Add(int id, const CVector3& centre, float half) {
        CMatrix4 m;
        m.SetTranslation(centre.x, centre.y, centre.z);
        boxes[n] = CGeomBox(m, CVector3(half, half, half));
        entries[n] = {id, &boxes[n]};
        SetCount(n + 1 > Count() ? n + 1 : Count());
        SetPrimitive(&entries[n], n);
        ++n;
    }
    CGeomBox boxes[4];
    HullPrimitive entries[4];
    int n = 0;
};

TEST(HullQueries, ASegmentMustReachBeyondTheSurfaceToHit) {
    if (!m_bInitialised) GEOM_InitTables();
    BoxHull hull;
    hull.SetCount(1);
    hull.Add(HULL_CHEST, {0, 0, 0}, 10);
    // With radius 2 the surface is met 88 along a segment from x = 100.
    EXPECT_EQ(HULL_HitSegment(&hull, {100, 0, 0}, {12, 0, 0}, 2.0f), 0);
    EXPECT_EQ(HULL_HitSegment(&hull, {100, 0, 0}, {11.5f, 0, 0}, 2.0f), 1);
    EXPECT_FLOAT_EQ(hull.Nearest().distance, 88.0f);
    EXPECT_EQ(hull.Nearest().Part(), HULL_CHEST);
    EXPECT_FLOAT_EQ(hull.Nearest().hit.normal.x, 1.0f);
    // A segment of no length, even inside, touches nothing.
    EXPECT_EQ(HULL_HitSegment(&hull, {0, 0, 0}, {0, 0, 0}, 2.0f), 0);
    // Starting inside counts at once.
    EXPECT_EQ(HULL_HitSegment(&hull, {5, 0, 0}, {6, 0, 0}, 2.0f), 1);
    EXPECT_LE(hull.Nearest().distance, 0.0f);
}

TEST(HullQueries, OnlyBodyPartsMakeContactBetweenHulls) {
    // A skater's hull against single boxes set where his chest is: body parts
    // (both shins included) touch, gear does not, nor a body part out of
    // reach.
    const HullPose pose = standing();
    CSkaterHull skater;
    build(skater, pose);
    const CVector3 chest = pose.joint[HJ_BACK];
    struct Case {
        int id;
        float dx;
        bool touch;
    } const cases[] = {
        {HULL_CHEST, 0, true},  {HULL_HEAD, 0, true},     {HULL_LSHIN, 0, true},  {HULL_RSHIN, 0, true},
        {HULL_LPAD, 0, false},  {HULL_STICK0, 0, false},  {HULL_OTHERHAND, 0, false},
        {HULL_CHEST, 80, false},
    };
    for (const Case& c : cases) {
        BoxHull other;
        other.Add(c.id, chest + CVector3(c.dx, 0, 0), 20);
        EXPECT_EQ(HULL_HitHull(&skater, &other), c.touch ? 1 : 0) << c.id << " " << c.dx;
    }
    // Two skaters: shoulder to shoulder they touch, a stride apart they do not.
    for (const float gap : {50.0f, 200.0f}) {
        CSkaterHull b;
        build(b, standing(false, gap, 0, 0));
        EXPECT_EQ(HULL_HitHull(&skater, &b), gap < 100.0f ? 1 : 0) << gap;
    }
}

TEST(HullQueries, AHullIsPlacedAtMostOnceAPass) {
    CSkaterHull hull;
    build(hull, standing());
    const CVector3 from(0, 200, 400), to(0, 200, -400);
    ASSERT_EQ(HULL_HitSegment(&hull, from, to, 1.0f), 1);
    const float z = hull.Nearest().hit.point.z;
    // Moved in the same pass: nothing changes, the second query finds the
    // same place.
    hull.Update(standing(false, 0, 100, 0));
    ASSERT_EQ(HULL_HitSegment(&hull, from, to, 1.0f), 1);
    EXPECT_FLOAT_EQ(hull.Nearest().hit.point.z, z);
    // The next pass moves it.
    MATCH_CountTick();
    hull.Update(standing(false, 0, 100, 0));
    ASSERT_EQ(HULL_HitSegment(&hull, from, to, 1.0f), 1);
    EXPECT_NEAR(hull.Nearest().hit.point.z, z + 100.0f, 1e-3f);
}

// ---- The match's actors ----

class ActorHulls : public BankedMatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        build();
        ASSERT_TRUE(start_choreo());
    }
    void TearDown() override {
        CHOREO_shutdown();
        MatchTest::TearDown();
    }
    static Actor* place(int i, float x, float y, float facing) {
        Actor* a = &gActors[i];
        a->trajectory->TRAJ_SetPosition(x, y);
        a->trajectory->m_facing = CAngle(facing);
        return a;
    }
};

TEST_F(ActorHulls, HullsFollowTheAnimatedPoseInTheWorldsUnits) {
    // A goalie in his crease, standing in the skating bank's stand: his hull
    // stands as tall as a man in the world's units (48 to the foot) over
    // his place, and a puck at his knees on his glove side meets a pad (the
    // stick guards the other).
    Actor* g = place(18, 0, -4100, 0);
    ASSERT_EQ(CHOREO_StartAnim(g, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
    CBodyHull* hull = HULL_Get(g);
    ASSERT_NE(hull, nullptr);
    ASSERT_TRUE(hull->Goalie());
    float head[3];
    ASSERT_TRUE(CHOREO_GetJoint(g, JT_HEAD, head));
    EXPECT_GT(head[1], 4.5f * 48.0f);
    EXPECT_LT(head[1], 6.5f * 48.0f);
    EXPECT_LT(std::hypot(head[0], head[2] + 4100.0f), 48.0f);
    // The head's capsule ends above the head joint.
    const CGeomCapsule* top = hull->Capsule(10);
    EXPECT_GT(top->m_base.y + top->m_axis.y * top->m_length, head[1]);
    HullHit hit;
    const int part = HULL_ActorSegment(g, CVector3(-28, 40, -3000), CVector3(-28, 40, -4300), 12.0f, &hit);
    EXPECT_TRUE(part == HULL_LPAD || part == HULL_RPAD) << part;
    EXPECT_LT(hit.hit.point.z, -4050.0f);
    // The same hull again in the tick; once he moved, it moves with him.
    EXPECT_EQ(HULL_Get(g), hull);
    const float x0 = hull->Capsule(8)->m_base.x;
    place(18, 300, -4100, 0);
    HULL_Get(g);
    EXPECT_NEAR(hull->Capsule(8)->m_base.x, x0 + 300.0f, 1.0f);
    // Referee, nets and puck have none.
    EXPECT_EQ(HULL_Get(gReferee), nullptr);
    EXPECT_EQ(HULL_Get(gPuck), nullptr);
}

TEST_F(ActorHulls, ALeftHandedPlayersStickHandIsHisLeft) {
    // Mirrored animations put the stick in the left hand: the skater's stick
    // is on his left, the goalie's blocker glove at his left wrist.
    for (const int i : {3, 19}) {
        Actor* a = place(i, -600.0f + 100.0f * float(i), 0, 0);
        a->player->stickHand = 0;
        ASSERT_EQ(CHOREO_StartAnim(a, 0x170011, 0x12, 1.0f, 0, true, false, nullptr, nullptr), 1);
        CBodyHull* hull = HULL_Get(a);
        ASSERT_NE(hull, nullptr);
        EXPECT_TRUE(hull->LeftHanded());
        float lw[3], rw[3], heel[3];
        ASSERT_TRUE(CHOREO_GetJoint(a, JT_LWRIST, lw) && CHOREO_GetJoint(a, JT_RWRIST, rw) &&
                    CHOREO_GetJoint(a, JT_STIKHEEL, heel));
        // Facing +y his left is -x.
        EXPECT_LT(heel[0], a->trajectory->X());
        if (hull->Goalie()) {
            const CVector3 c = hull->Capsule(11)->m_base.XYZ();
            EXPECT_LT(distance(c, CVector3(lw[0], lw[1], lw[2])), distance(c, CVector3(rw[0], rw[1], rw[2])));
        }
    }
}

} // namespace
