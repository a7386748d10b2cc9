/*
 * Checks the rink's dimensions and its collision geometry: boards, glass, goal cage, and the
 * plane, triangle and quad tests. Points are written x, height, y, with y running from goal to
 * goal. RINK_SetupFor and RINK_Setup fill the global gRink, and the board tests use whichever size
 * was set last. The cage tests work at the positive end, and a segment at the negative end is
 * mirrored there first. Expected values are small enough to work out by hand.
 */
#include "match/rink/geom.h"
#include "match/rink/rink.h"
#include "shell/league/setup.h"

#include <gtest/gtest.h>

namespace {

// gRink is shared by all tests, so the narrow rink is set both before and after each one. A test
// may switch to the wide rink without undoing it.
class Rink : public ::testing::Test {
  protected:
    void SetUp() override { RINK_SetupFor(false); }
    void TearDown() override { RINK_SetupFor(false); }
};

TEST_F(Rink, InternationalRinkFromRulesModeAndHomeTeam) {
    // bits is the two-bit rink choice in the rules word: 0 and 3 give the narrow rink, 1 the
    // international one, and 2 lets the match decide. Under 2 it is international in mode 7, or
    // when the home team is from 34 to 53.
    struct Case {
        uint32_t bits;
        int mode, home;
        bool international;
    } cases[] = {
        {0, 7, 40, false}, {1, 2, 3, true},   {2, 2, 3, false}, {2, 7, 3, true},  {2, 2, 34, true},
        {2, 2, 53, true},  {2, 2, 33, false}, {2, 2, 54, false}, {3, 7, 40, false},
    };
    // The choice sits at bit 17. All lower bits are set, to show that they have no influence.
    for (const Case& c : cases)
        EXPECT_EQ(RINK_IsInternational(c.bits << 17 | 0x1FFFF, c.mode, c.home), c.international)
            << c.bits << " " << c.mode << " " << c.home;

    // The set-up record is global, so it is saved here and put back at the end. The checks between
    // are EXPECTs, which do not leave the test early and skip that.
    GameSetupRecord saved = gGameSetup.setup;
    gGameSetup.setup.rules = 1u << 17;
    RINK_Setup();
    EXPECT_EQ(gRink.width, 4800);
    // Half the width less 24: 2400 - 24. The narrow rink gives 2040 - 24 = 2016, and the end
    // boards 4800 - 24 = 4776.
    EXPECT_EQ(gRink.boardX, 2376);
    gGameSetup.setup.rules = 0;
    RINK_Setup();
    EXPECT_EQ(gRink.width, 4080);
    EXPECT_EQ(gRink.boardX, 2016);
    EXPECT_EQ(gRink.length, 9600);
    EXPECT_EQ(gRink.endBoardY, 4776);
    EXPECT_EQ(gRink.goalLineY, 4272);
    EXPECT_EQ(gRink.blueLineY, 1412);
    EXPECT_EQ(NET_CageFront(), 4272.0f);
    EXPECT_EQ(NET_CageBack(), 4416.0f);
    gGameSetup.setup = saved;
}

// The fraction is measured back from the current point. Going from x 2000 to 2010 with the line at
// 2006, 4 of the 10 units lie beyond it, hence 0.4; the contact is at 0.6 of the way, so height 12
// of 20 and y 30 of 50. Without motion along x the fraction is 1, which leads back to the previous
// point.
TEST_F(Rink, BoardTestFindsTheWallFractionAndContact) {
    // Radius 10: the lines lie at x = +-2006 and y = +-4766.
    struct Case {
        RinkVec previous, current;
        int wall;
        float fraction;
        RinkVec contact;
    } cases[] = {
        {{0, 0, 0}, {2006, 0, 4766}, WALL_NONE, 0, {}},                 // on both lines: inside
        {{2016, 0, 90}, {2016, 0, 100}, WALL_POSX, 1, {2006, 0, 90}},   // no motion along x
        {{2000, 0, 0}, {2010, 20, 50}, WALL_POSX, 0.4f, {2006, 12, 30}},
        {{-2000, 0, 0}, {-2010, 0, 50}, WALL_NEGX, 0.4f, {-2006, 0, 30}},
        {{0, 0, 4760}, {50, 0, 4770}, WALL_POSY, 0.4f, {30, 0, 4766}},
        {{0, 10, -4760}, {0, 0, -4770}, WALL_NEGY, 0.4f, {0, 4, -4766}},
        {{2000, 0, 4760}, {2010, 0, 4770}, WALL_POSX, 0.4f, {2006, 0, 4766}}, // a side before an end
    };
    for (const Case& c : cases) {
        RinkVec contact{};
        float fraction = 0;
        int wall = RINK_TestBoards(c.previous, c.current, 10, &contact, &fraction);
        EXPECT_EQ(wall, c.wall) << c.current.x << "," << c.current.y;
        // Contact and fraction mean nothing without a wall, so they are not compared.
        if (wall == WALL_NONE) continue;
        EXPECT_FLOAT_EQ(fraction, c.fraction);
        EXPECT_NEAR(contact.x, c.contact.x, 1e-3);
        EXPECT_NEAR(contact.h, c.contact.h, 1e-3);
        EXPECT_NEAR(contact.y, c.contact.y, 1e-3);
    }
    // The wide rink moves the line out to 2376 - 10 = 2366: x 2100 is now inside and 2367 is just
    // over.
    RINK_SetupFor(true);
    RinkVec contact;
    float fraction;
    EXPECT_EQ(RINK_TestBoards({0, 0, 0}, {2100, 0, 0}, 10, &contact, &fraction), WALL_NONE);
    EXPECT_EQ(RINK_TestBoards({0, 0, 0}, {2367, 0, 0}, 10, &contact, &fraction), WALL_POSX);
}

// The low stretch lies on the negative x wall where y, taken without its sign, is from 120 to 1440
// with both ends included. There the boards are 168 high and carry no glass.
TEST_F(Rink, LowBoardsOnlyOnTheBenchSideStretch) {
    struct Case {
        int wall;
        float y;
        int height;
    } cases[] = {{WALL_NEGX, 119, 552},   {WALL_NEGX, 120, 168},  {WALL_NEGX, -800, 168}, {WALL_NEGX, 1440, 168},
                 {WALL_NEGX, 1441, 552},  {WALL_POSX, 800, 552},  {WALL_POSY, 800, 552},  {WALL_NEGY, -800, 552}};
    for (const Case& c : cases) {
        EXPECT_EQ(RINK_BoardHeight(c.wall, -2016, c.y), c.height) << c.wall << " " << c.y;
        EXPECT_EQ(RINK_HasGlass(c.wall, -2016, c.y), c.height == 552);
    }
}

TEST_F(Rink, PlaneCrossings) {
    // A segment holds the current point, the previous point and their difference, which the caller
    // must keep consistent.
    RinkSegment s{{10, 20, 40}, {0, 0, 0}, {10, 20, 40}};
    PlaneHit hit;
    ASSERT_TRUE(RINK_CrossAtY(s, 10, &hit));
    // Here t runs forward from the previous point, unlike the boards' fraction: y 10 of 40 is
    // 0.25, so x is 2.5 and height 5.
    EXPECT_FLOAT_EQ(hit.t, 0.25f);
    EXPECT_FLOAT_EQ(hit.point.x, 2.5f);
    EXPECT_FLOAT_EQ(hit.point.h, 5.0f);
    EXPECT_FLOAT_EQ(hit.point.y, 10.0f);
    ASSERT_TRUE(RINK_CrossAtX(s, 0, &hit)); // at an end point
    EXPECT_FLOAT_EQ(hit.t, 0.0f);
    ASSERT_TRUE(RINK_CrossAtTop(s, 20, &hit));
    EXPECT_FLOAT_EQ(hit.t, 1.0f);
    EXPECT_FALSE(RINK_CrossAtY(s, 50, &hit));
    // A miss overwrites the earlier hit with t = -1 and a zero point, so an old crossing cannot be
    // taken for a new one.
    EXPECT_EQ(hit.t, -1.0f);
    EXPECT_EQ(hit.point, (RinkVec{}));
    // A segment lying in the plane has no crossing.
    RinkSegment flat{{10, 5, 40}, {0, 5, 0}, {10, 0, 40}};
    EXPECT_FALSE(RINK_CrossAtTop(flat, 5, &hit));
    EXPECT_EQ(hit.t, -1.0f);
}

TEST_F(Rink, CageSides) {
    RinkVec a, b;
    NET_GetCageSide(CAGE_FRONT, &a, &b);
    // The corners lie on the ice at height 0, the one with the smaller coordinate first.
    EXPECT_EQ(a, (RinkVec{-144, 0, 4272}));
    EXPECT_EQ(b, (RinkVec{144, 0, 4272}));
    NET_GetCageSide(CAGE_BACK, &a, &b);
    EXPECT_EQ(b, (RinkVec{144, 0, 4416}));
    NET_GetCageSide(CAGE_XMIN, &a, &b);
    EXPECT_EQ(a, (RinkVec{-144, 0, 4272}));
    EXPECT_EQ(b, (RinkVec{-144, 0, 4416}));
    NET_GetCageSide(CAGE_XMAX, &a, &b);
    EXPECT_EQ(a, (RinkVec{144, 0, 4272}));
}

TEST_F(Rink, CageBoxGrowsByTheRadiusAndANegativeOneShrinksOnlyTheDepth) {
    CageSegment seg;
    CageBox box;
    // The box is filled in even though this segment is nowhere near the cage. All three radii fit
    // a half width of 160 + radius and a depth from 4272 - radius to 4416 + radius.
    NET_TestCage({0, 0, 0}, {0, 0, 0}, {}, 0, 0, &seg, &box, false);
    EXPECT_EQ(box.xMin, -160.0f);
    EXPECT_EQ(box.xMax, 160.0f);
    EXPECT_EQ(box.yMin, 4272.0f);
    EXPECT_EQ(box.yMax, 4416.0f);
    EXPECT_EQ(box.hMax, 192.0f);
    NET_TestCage({0, 0, 0}, {0, 0, 0}, {}, 0, -16, &seg, &box, false);
    EXPECT_EQ(box.xMin, -144.0f);
    EXPECT_EQ(box.xMax, 144.0f);
    EXPECT_EQ(box.yMin, 4288.0f);
    EXPECT_EQ(box.yMax, 4400.0f);
    NET_TestCage({0, 0, 0}, {0, 0, 0}, {}, 0, 24, &seg, &box, false);
    EXPECT_EQ(box.xMax, 184.0f);
    EXPECT_EQ(box.yMin, 4248.0f);
}

TEST_F(Rink, CageFacesOfASegment) {
    struct Case {
        RinkVec previous, current;
        float radius;
        // With insideIsHit false, a segment wholly inside the box hits the face nearest its
        // current point: at x 150, y 4350 the side is 10 away and the back 66. With it true, such
        // a segment gives no hit.
        bool insideIsHit, hit;
        int first, second;
    } cases[] = {
        {{0, 50, 4200}, {0, 50, 4300}, 0, false, true, CAGE_FRONT, -1},
        {{0, 50, 4200}, {0, 50, 4500}, 0, false, true, CAGE_FRONT, CAGE_BACK},   // through the cage
        {{0, 50, 4500}, {0, 50, 4400}, 0, false, true, CAGE_BACK, -1},
        {{-200, 50, 4300}, {200, 50, 4300}, 0, false, true, CAGE_XMIN, CAGE_XMAX},
        {{0, 250, 4300}, {0, 100, 4300}, 0, false, true, CAGE_TOP, -1},
        {{0, 50, 4200}, {0, 50, 4280}, -16, false, false, -1, -1},               // short of the shrunk front
        {{200, 50, 4300}, {170, 50, 4350}, 0, false, false, -1, -1},             // both beyond x maximum
        {{0, 200, 4300}, {0, 250, 4350}, 0, false, false, -1, -1},               // both above the top
        {{150, 50, 4340}, {150, 50, 4350}, 0, false, true, CAGE_XMAX, -1},       // inside: nearest face
        {{150, 50, 4400}, {150, 50, 4406}, 0, false, true, CAGE_BACK, -1},       // a tie goes to y
        {{-150, 50, 4280}, {-150, 50, 4290}, 0, false, true, CAGE_XMIN, -1},
        {{150, 50, 4340}, {150, 50, 4350}, 0, true, false, -1, -1},              // inside counts no hit
    };
    for (const Case& c : cases) {
        CageSegment seg;
        CageBox box;
        // The call takes the current point before the previous one, the reverse of the struct's
        // order.
        bool hit = NET_TestCage(c.current, c.previous, {}, int(c.current.y), c.radius, &seg, &box, c.insideIsHit);
        EXPECT_EQ(hit, c.hit) << c.current.x << "," << c.current.h << "," << c.current.y;
        // firstFace is the face met first along the segment. A face that was not met is -1.
        EXPECT_EQ(seg.firstFace, c.first) << c.current.x << "," << c.current.h << "," << c.current.y;
        EXPECT_EQ(seg.secondFace, c.second) << c.current.x << "," << c.current.h << "," << c.current.y;
    }
}

TEST_F(Rink, CageMirrorsTheNegativeEnd) {
    CageSegment seg;
    CageBox box;
    // y changes sign in the points and in the velocity, while x and height stay. The results
    // remain in the mirrored frame, so sign is needed to turn them back into rink positions.
    ASSERT_TRUE(NET_TestCage({0, 50, -4300}, {0, 50, -4200}, {3, 0, -20}, -4300, 0, &seg, &box, false));
    EXPECT_EQ(seg.firstFace, CAGE_FRONT);
    EXPECT_EQ(seg.sign, -1.0f);
    EXPECT_EQ(seg.end, 0);
    EXPECT_EQ(seg.seg.current, (RinkVec{0, 50, 4300}));
    EXPECT_EQ(seg.velocity, (RinkVec{3, 0, 20}));
    // From 4200 to 4300 the front at 4272 is met after 72 of 100 units.
    EXPECT_FLOAT_EQ(seg.hits[CAGE_FRONT].t, 0.72f);
    EXPECT_FLOAT_EQ(seg.hits[CAGE_FRONT].point.y, 4272.0f);
}

TEST(Geom, SegmentFraction) {
    float t = 0;
    // The plane is a normal and an offset with normal * p + offset = 0, so this one lies at y =
    // 10, halfway to 20. Fractions beyond the segment's end are refused.
    EXPECT_TRUE(GEOM_SegmentFraction({0, 0, 1}, -10, {0, 0, 0}, {0, 0, 20}, &t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    EXPECT_FALSE(GEOM_SegmentFraction({0, 0, 1}, -10, {0, 0, 0}, {0, 0, 5}, &t)); // t = 2
    EXPECT_FALSE(GEOM_SegmentFraction({0, 0, 1}, -10, {0, 0, 0}, {5, 0, 0}, &t)); // parallel
}

// The two numbers before the tolerance pick the axes to look at, here x and height. The tolerance
// is a share of the triangle's edges, not a distance: x -0.5 on an edge of 10 is 0.05 outside,
// which 0.065 accepts and 0.01 does not.
TEST(Geom, PointInTriangleWithTolerance) {
    RinkVec a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
    struct Case {
        RinkVec p;
        float tolerance;
        bool in;
    } cases[] = {
        {{2, 2, 0}, 0, true},     {{10, 0, 0}, 0, true},   {{5, 5, 0}, 0, true},   {{6, 6, 0}, 0, false},
        {{5.3f, 5.3f, 0}, 0.065f, true}, {{-0.5f, 5, 0}, 0.065f, true}, {{-0.5f, 5, 0}, 0.01f, false},
        {{11, 0, 0}, 0.065f, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(GEOM_PointInTriangle2D(a, b, c, k.p, 0, 1, k.tolerance), k.in) << k.p.x << "," << k.p.h;
    // The first edge along u and a general one give the same answers.
    EXPECT_TRUE(GEOM_PointInTriangle2D({0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {6, 3, 0}, 0, 1, 0));
    // The diagonal is an edge here: (6, 3) lies below it and inside, (3, 6) above it and outside.
    EXPECT_FALSE(GEOM_PointInTriangle2D({0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {3, 6, 0}, 0, 1, 0));
    // A degenerate triangle fails.
    EXPECT_FALSE(GEOM_PointInTriangle2D({0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {5, 0, 0}, 0, 1, 0.1f));
}

TEST(Geom, SegmentHitsQuadFromTheFrontOnly) {
    // A 10 x 10 quad in the plane y = 0 facing -y (as the goal mouth does).
    RinkVec a{0, 10, 0}, b{10, 10, 0}, c{10, 0, 0}, d{0, 0, 0};
    struct Case {
        RinkVec start, end;
        float tolerance;
        bool hit;
    } cases[] = {
        {{5, 5, -10}, {5, 5, 10}, 0.01f, true},
        {{5, 5, 10}, {5, 5, -10}, 0.01f, false},    // from behind: never
        {{2, 8, -10}, {2, 8, 10}, 0.01f, true},     // the second triangle (A, C, D)
        {{15, 5, -10}, {15, 5, 10}, 0.065f, false},
        {{10.5f, 5, -10}, {10.5f, 5, 10}, 0.065f, true},
        {{10.5f, 5, -10}, {10.5f, 5, 10}, 0.01f, false},
        {{5, 5, -10}, {5, 5, -1}, 0.01f, false},    // stops short of the plane
        {{5, 5, -10}, {5, 5, 0}, 0.01f, true},      // ends on it
    };
    for (const Case& k : cases) {
        RinkVec n, p;
        EXPECT_EQ(GEOM_SegmentHitsQuad(k.start, k.end, a, b, c, d, &n, &p, k.tolerance), k.hit)
            << k.start.x << "," << k.start.h << "," << k.start.y;
        // The normal follows from the order of the corners and is filled in on a miss too.
        EXPECT_EQ(n, (RinkVec{0, 0, -1}));
        if (k.hit) {
            // These segments run straight along y, so the hit keeps the start's x and height.
            EXPECT_EQ(p, (RinkVec{k.start.x, k.start.h, 0}));
        }
    }
}

TEST(Geom, SegmentHitsQuadTriesTheSecondProjection) {
    // A bent quad: (A, B, C) lies in y = 0, D stands off it. Seen along y the
    // point is in neither triangle; seen along x it lies on (A, C, D).
    RinkVec a{0, 0, 0}, b{10, 0, 0}, c{10, 10, 0}, d{-10, 10, 5};
    RinkVec n, p;
    // The plane y = 0 is met halfway, at (-5, 2, 0). With x dropped, A, C and D become (0, 0),
    // (10, 0) and (10, 5) in height and y, and the point (2, 0) lies on the edge from A to C.
    ASSERT_TRUE(GEOM_SegmentHitsQuad({-5, 2, 5}, {-5, 2, -5}, a, b, c, d, &n, &p, 0));
    EXPECT_EQ(n, (RinkVec{0, 0, 1}));
    EXPECT_EQ(p, (RinkVec{-5, 2, 0}));
    // Confirms that the first projection rejects this triangle, so the hit above did come from the
    // second.
    EXPECT_FALSE(GEOM_PointInTriangle2D(a, c, d, p, 0, 1, 0));
}

} // namespace
