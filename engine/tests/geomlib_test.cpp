// The geometry library: the pair tables, and each pair function against
// hand-computed hit points, parameters and normals.
#include "engine/geomlib/shapes.h"
#include "sys/abort/abort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Sends shapes through GEOM_Find, GEOM_Test and GEOM_Overlap and compares the results with values
// worked out on paper. The fixture rebuilds the dispatch tables before a test and swaps the abort
// hook, so that reports collect in this shared list and can be counted. Ray cases are rows of a
// local table: find runs the pair in both argument orders, then expect_hit compares the code,
// distance, point and, where asked, the normal. The last test moves shapes and checks the world
// values they derive from their local ones.
std::vector<std::string> aborts;
// Stands in for the abort hook. A report longer than 511 characters is cut to fit the buffer and
// still terminated, so tests should look for text near its start.
int recordabort(const char* format, ...) {
    char text[512];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    aborts.push_back(text);
    return 0;
}

class Geom : public ::testing::Test {
  protected:
    void SetUp() override {
        // Rebuilt for each test because one of them clears m_bInitialised; a test that stopped
        // halfway would otherwise leave the next without tables.
        GEOM_InitTables();
        // Saved before it is replaced, so TearDown can put back whatever hook was installed.
        saved_ = SYS_aborthook;
        SYS_aborthook = recordabort;
        aborts.clear();
    }
    void TearDown() override { SYS_aborthook = saved_; }

    // A find through the table with the ray first, and the same pair
    // mirrored, which must agree.
    static int find(CGeometryBase& ray, CGeometryBase& shape, GeomHit* hit) {
        // A separate hit for the swapped call, so it cannot overwrite the one the caller goes on
        // to check.
        GeomHit mirrored;
        int code = GEOM_Find(&ray, &shape, hit);
        EXPECT_EQ(GEOM_Find(&shape, &ray, &mirrored), code);
        if (code) {
            // Compared exactly, without a tolerance: both orders must arrive at the same float.
            // The mirrored point and normal are not compared.
            EXPECT_EQ(mirrored.t, hit->t);
        }
        return code;
    }

  private:
    SYS_ABORTHOOK saved_ = nullptr;
};

void expect_point(const CVector4& p, float x, float y, float z, float eps = 1e-4f) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

// The direction is normalised, so t in the cases is a distance along the ray. A radius above 0
// makes a thick ray.
CGeomRay ray(float ox, float oy, float oz, float dx, float dy, float dz, float radius = 0) {
    CVector3 d(dx, dy, dz);
    d.Normalise();
    return CGeomRay(CVector3(ox, oy, oz), d, radius);
}

// What a case expects. Code 0 is a miss, 1 a hit, and 2 is what the sphere and capsule pairs
// return when the ray starts inside. With normal set to false the three normal values are
// placeholders and are not compared.
struct Want {
    int code;
    float t;
    float px, py, pz;
    float nx, ny, nz;
    bool normal = true;
};

// The ASSERT leaves only this function, so the caller's loop goes on to its next case; the trace
// adds the case's name to a failure. After an expected miss the hit's fields are not looked at.
void expect_hit(int code, const GeomHit& hit, const Want& w, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(code, w.code);
    if (!w.code) return;
    EXPECT_NEAR(hit.t, w.t, 1e-3f);
    expect_point(hit.point, w.px, w.py, w.pz, 1e-3f);
    if (w.normal) expect_point(hit.normal, w.nx, w.ny, w.nz, 1e-3f);
}

TEST_F(Geom, TablesHoldTheInstalledPairsAndDefaultsElsewhere) {
    const int N = GEOM_TYPE_COUNT;
    int tests = 0, finds = 0, overlaps = 0;
    for (int i = 0; i < N * N; ++i) {
        ASSERT_NE(gGeomTestTable[i], nullptr);
        ASSERT_NE(gGeomFindTable[i], nullptr);
        ASSERT_NE(gGeomOverlapTable[i], nullptr);
        // The comparison yields 0 or 1, so the sums count the entries that differ from the default
        // function.
        tests += gGeomTestTable[i] != GEOM_TestNotImplemented;
        finds += gGeomFindTable[i] != GEOM_FindNotImplemented;
        overlaps += gGeomOverlapTable[i] != GEOM_OverlapNotImplemented;
    }
    EXPECT_EQ(tests, 2);
    // Twelve fits six pairs entered in both orders: a ray with sphere, box, cylinder, capped
    // cylinder and capsule, and a sphere with a capsule.
    EXPECT_EQ(finds, 12);
    EXPECT_EQ(overlaps, 1);
    // An entry's index is the first shape's type times N plus the second's: ray 2 with box 7, and
    // below it sphere 8 with capsule 11 and axis-aligned box 6 with itself.
    EXPECT_EQ(gGeomFindTable[2 * N + 7], GEOM_FindRayBox);
    EXPECT_EQ(gGeomFindTable[8 * N + 11], GEOM_FindSphereCapsule);
    EXPECT_EQ(gGeomTestTable[6 * N + 6], GEOM_TestAABBAABB);
    EXPECT_TRUE(m_bInitialised);

    // A pair without a function prints its framed message and finds nothing.
    CGeomAABB box(CVector3(0, 0, 0), CVector3(1, 1, 1));
    CGeomSphere sphere(CVector3(0, 0, 0), 5);
    GeomHit hit;
    const std::string stars(62, '*');
    testing::internal::CaptureStdout();
    EXPECT_EQ(GEOM_Find(&box, &sphere, &hit), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n" + stars + "\nGEOMLIB:  Find intersection function has not been implemented.\n" + stars + "\n\n");
    // One capture spans both calls, so their messages are searched for in the text rather than
    // compared with the whole of it.
    testing::internal::CaptureStdout();
    EXPECT_EQ(GEOM_Test(&sphere, &sphere), 0);
    EXPECT_EQ(GEOM_Overlap(&sphere, &box), 0.0f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GEOMLIB:  Test intersection function has not been implemented.\n"), std::string::npos);
    EXPECT_NE(out.find("GEOMLIB:  Find overlap function has not been implemented.\n"), std::string::npos);
    // A missing pair function is announced on stdout and does not go through the abort hook.
    EXPECT_TRUE(aborts.empty());
}

TEST_F(Geom, DispatchBeforeTheTablesOrOutsideThemIsReportedAndFindsNothing) {
    CGeomRay r = ray(0, 0, 0, 0, 0, 1);
    CGeomSphere s(CVector3(0, 0, 10), 1);
    GeomHit hit;
    // Puts the library back in its state before GEOM_InitTables; the report must then name the
    // failed condition and the header it stands in.
    m_bInitialised = false;
    EXPECT_EQ(GEOM_Find(&r, &s, &hit), 0);
    // An ASSERT, because the next lines index aborts[0].
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_NE(aborts[0].find("m_bInitialised == true"), std::string::npos);
    EXPECT_NE(aborts[0].find("cgeometrybase.h"), std::string::npos);
    // Sets the flag again, so the second report can come only from the bad type.
    GEOM_InitTables();
    s.m_type = 14;
    EXPECT_EQ(GEOM_Find(&r, &s, &hit), 0);
    EXPECT_EQ(aborts.size(), 2u);
    // With its type restored the same sphere is hit, so a refused dispatch leaves nothing behind
    // that blocks later ones.
    s.m_type = GEOM_TYPE_SPHERE;
    EXPECT_EQ(GEOM_Find(&r, &s, &hit), 1);
}

TEST_F(Geom, BoxPairsTestAndOverlap) {
    CGeomAABB a(CVector3(0, 0, 0), CVector3(2, 2, 2));
    // The overlap is a fraction of volume: boxes of 2 x 2 x 2 sharing a 1 x 1 x 1 corner give 1 /
    // 8 = 0.125, and a box wholly inside gives 1. The printed text is matched exactly, with an
    // empty string where nothing may be printed.
    struct Case {
        CVector3 min, max;
        int test;
        float overlap;
        const char* printed;
    } cases[] = {
        {{2, 0, 0}, {3, 2, 2}, 1, 0.0f, ""}, // touching on a face
        {{3, 0, 0}, {4, 2, 2}, 0, 0.0f, ""},
        {{0.5f, 0.5f, 0.5f}, {1.5f, 1.5f, 1.5f}, 1, 1.0f, "Inside!\n"},
        {{1, 1, 1}, {3, 3, 3}, 1, 0.125f, "Overlap x = 1.000000  y = 1.000000  z = 1.000000\n"},
        {{-1, 1, 1}, {1, 3, 3}, 1, 0.125f, "Overlap x = 1.000000  y = 1.000000  z = 1.000000\n"},
        // A flat box overlaps without a volume to measure against.
        {{1, 1, 1}, {1, 3, 3}, 1, 0.0f, "Overlap x = 1.000000  y = 1.000000  z = 1.000000\n"},
    };
    for (const Case& c : cases) {
        CGeomAABB b(c.min, c.max);
        EXPECT_EQ(GEOM_Test(&a, &b), c.test);
        testing::internal::CaptureStdout();
        float o = GEOM_Overlap(&a, &b);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_FLOAT_EQ(o, c.overlap);
        EXPECT_TRUE(std::isfinite(o));
    }
}

TEST_F(Geom, RayAgainstSphere) {
    // A thick ray adds its radius to the sphere's: 2 + 3 = 5, so a centre 4.9 off the line is hit
    // at 10 - sqrt(25 - 24.01), about 9.005, and one 5.1 off is missed. The point stays on the
    // ray's centre line. From inside, the exit is reported with code 2.
    struct Case {
        const char* what;
        CGeomRay r;
        CVector3 centre;
        float radius;
        Want want;
    } cases[] = {
        {"from outside", ray(0, 0, 0, 0, 0, 1), {0, 0, 10}, 3, {1, 7, 0, 0, 7, 0, 0, -1}},
        {"from inside: the exit ahead", ray(0, 0, 10, 0, 0, 1), {0, 0, 10}, 3, {2, 3, 0, 0, 13, 0, 0, 1}},
        {"behind", ray(0, 0, 0, 0, 0, 1), {0, 0, -10}, 3, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"grazing", ray(0, 0, 0, 0, 0, 1), {3, 0, 10}, 3, {1, 10, 0, 0, 10, -1, 0, 0}},
        {"thick ray within reach", ray(0, 0, 0, 0, 0, 1, 2), {4.9f, 0, 10}, 3,
         {1, 10 - std::sqrt(25 - 4.9f * 4.9f), 0, 0, 10 - std::sqrt(25 - 4.9f * 4.9f), 0, 0, 0, false}},
        {"thick ray out of reach", ray(0, 0, 0, 0, 0, 1, 2), {5.1f, 0, 10}, 3, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        CGeomSphere s(c.centre, c.radius);
        GeomHit hit;
        // The hit is passed by reference, so expect_hit sees what find wrote whichever argument is
        // evaluated first.
        expect_hit(find(c.r, s, &hit), hit, c.want, c.what);
    }
}

TEST_F(Geom, RayAgainstOrientedBox) {
    CMatrix4 at;
    at.SetTranslation(0, 0, 10);
    CMatrix4 turned; // a quarter turn about z: its y axis along -x
    turned.SetRotationEuler(0, 0, mathconst::HALF_PI);
    turned.SetTranslation(10, 0, 0);
    // The box has half extents 1, 2, 3, so its near face is at 10 - 3 = 7. Started inside, the ray
    // still reports the entry, at 7 - 10 = -3 with code 1, unlike the sphere. A ray radius of 0.6
    // widens the slabs: x reaches 1.6, past the ray's 1.5, and the face moves to 6.4. The turned
    // box has its half extent of 2 along x, hence 10 - 2 = 8.
    struct Case {
        const char* what;
        CGeomRay r;
        CMatrix4 m;
        Want want;
    } cases[] = {
        {"face on", ray(0, 0, 0, 0, 0, 1), at, {1, 7, 0, 0, 7, 0, 0, -1}},
        {"from inside: entry behind", ray(0, 0, 10, 0, 0, 1), at, {1, -3, 0, 0, 7, 0, 0, -1}},
        {"parallel outside the slab", ray(1.5f, 0, 0, 0, 0, 1), at, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"parallel inside the widened slab", ray(1.5f, 0, 0, 0, 0, 1, 0.6f), at, {1, 6.4f, 1.5f, 0, 6.4f, 0, 0, -1}},
        {"grazing an edge", ray(1, 0, 0, 0, 0, 1), at, {1, 7, 1, 0, 7, 0, 0, -1}},
        {"moving away", ray(0, 0, 20, 0, 0, 1), at, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"oblique into a side", ray(-5, 0, 10, 1, 0, 0), at, {1, 4, -1, 0, 10, -1, 0, 0}},
        {"turned box", ray(0, 0, 0, 1, 0, 0), turned, {1, 8, 8, 0, 0, -1, 0, 0}},
    };
    for (Case& c : cases) {
        CGeomBox box(c.m, CVector3(1, 2, 3));
        GeomHit hit;
        expect_hit(find(c.r, box, &hit), hit, c.want, c.what);
    }
}

TEST_F(Geom, RayAgainstCylinders) {
    GeomCylinder cyl(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 2);
    // The base is at the origin, the axis along z, the length 10 and the radius 2. The plain
    // cylinder is hit on its base although it has no cap setting, and a ray starting inside it
    // finds nothing. The thick ray meets a radius of 2 + 1 = 3, so t is 10 - 3 = 7.
    struct Case {
        const char* what;
        CGeomRay r;
        Want want;
    } cases[] = {
        {"side on", ray(-10, 0, 5, 1, 0, 0), {1, 8, -2, 0, 5, 0, 0, 0, false}},
        {"grazing", ray(-10, 2, 5, 1, 0, 0), {1, 10, 0, 2, 5, 0, 0, 0, false}},
        {"along the axis into the base", ray(0, 0, -5, 0, 0, 1), {1, 5, 0, 0, 0, 0, 0, 0, false}},
        {"parallel beyond the far end", ray(-10, 0, 12, 1, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"from inside", ray(0, 0, 5, 1, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"thick ray", ray(-10, 0, 5, 1, 0, 0, 1), {1, 7, -3, 0, 5, 0, 0, 0, false}},
    };
    for (Case& c : cases) {
        GeomHit hit;
        expect_hit(find(c.r, cyl, &hit), hit, c.want, c.what);
    }

    // For the ray at z 11, one unit past the far end: the cap sphere of radius 2 is cut at x =
    // -sqrt(4 - 1), and the normal is (-sqrt 3, 0, 1) / 2.
    const float s3 = std::sqrt(3.0f);
    struct Capped {
        const char* what;
        int32_t caps;
        CGeomRay r;
        Want want;
    } capped[] = {
        {"lateral", GEOM_CAP_SPHERE, ray(-10, 0, 5, 1, 0, 0), {1, 8, -2, 0, 5, -1, 0, 0}},
        {"into the base sphere", GEOM_CAP_SPHERE, ray(0, 0, -10, 0, 0, 1), {1, 8, 0, 0, -2, 0, 0, -1}},
        {"past the far plane, through the sphere", GEOM_CAP_SPHERE, ray(-10, 0, 11, 1, 0, 0),
         {1, 10 - s3, -s3, 0, 11, -s3 / 2, 0, 0.5f}},
        {"into a flat base", GEOM_CAP_FLAT, ray(0, 0, -10, 0, 0, 1), {1, 10, 0, 0, 0, 0, 0, -1}},
        {"into an open end", GEOM_CAP_OPEN, ray(0, 0, -10, 0, 0, 1), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"past a flat end", GEOM_CAP_FLAT, ray(-10, 0, 11, 1, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (Capped& c : capped) {
        // Both ends get the same cap. An open end lets a ray run down the axis without a hit,
        // where the plain cylinder above reports its base.
        GeomCappedCylinder cc(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 2, c.caps, c.caps);
        GeomHit hit;
        expect_hit(find(c.r, cc, &hit), hit, c.want, c.what);
    }
}

TEST_F(Geom, RayAgainstTaperedCapsules) {
    // Radius 1 at z 0 to 2 at z 10: the cone's apex at z -10, tan a = 0.1.
    const float ca = 1 / std::sqrt(1.01f), sa = 0.1f / std::sqrt(1.01f);
    // At z 5 the radius is halfway, 1.5, so a ray from x -10 hits at 8.5. The cap spheres reach z
    // -1 and z 12, giving 20 - 1 = 19 and 30 - 12 = 18. A ray starting inside is reported at its
    // own origin with t 0 and code 2, not at the exit as for the sphere.
    struct Case {
        const char* what;
        float r0, r1;
        int32_t caps;
        CGeomRay r;
        Want want;
    } cases[] = {
        {"lateral, widening", 1, 2, GEOM_CAP_SPHERE, ray(-10, 0, 5, 1, 0, 0), {1, 8.5f, -1.5f, 0, 5, -ca, 0, -sa}},
        {"lateral, narrowing", 2, 1, GEOM_CAP_SPHERE, ray(-10, 0, 5, 1, 0, 0), {1, 8.5f, -1.5f, 0, 5, -ca, 0, sa}},
        {"lateral, straight", 1, 1, GEOM_CAP_SPHERE, ray(-10, 0, 5, 1, 0, 0), {1, 9, -1, 0, 5, -1, 0, 0}},
        {"along the axis into the base sphere", 1, 2, GEOM_CAP_SPHERE, ray(0, 0, -20, 0, 0, 1),
         {1, 19, 0, 0, -1, 0, 0, -1}},
        {"down the axis into the far sphere", 1, 2, GEOM_CAP_SPHERE, ray(0, 0, 30, 0, 0, -1),
         {1, 18, 0, 0, 12, 0, 0, 1}},
        {"into a flat far end", 1, 2, GEOM_CAP_FLAT, ray(0, 0, 30, 0, 0, -1), {1, 20, 0, 0, 10, 0, 0, 1}},
        {"beyond the base, moving away, within the sphere's reach", 1, 2, GEOM_CAP_SPHERE,
         ray(-5, 0, -0.5f, 1, 0, 0), {1, 5 - std::sqrt(0.75f), -std::sqrt(0.75f), 0, -0.5f, 0, 0, 0, false}},
        {"beyond the base, moving away, out of reach", 1, 2, GEOM_CAP_SPHERE, ray(-5, 0, -5, 1, 0, 0),
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"past the side", 1, 2, GEOM_CAP_SPHERE, ray(-10, 3, 5, 1, 0, 0), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"from inside", 1, 2, GEOM_CAP_SPHERE, ray(0, 0, 5, 1, 0, 0), {2, 0, 0, 0, 5, 0, 0, -1}},
    };
    for (Case& c : cases) {
        CGeomCapsule cap(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, c.r0, c.r1, c.caps, c.caps);
        GeomHit hit;
        expect_hit(find(c.r, cap, &hit), hit, c.want, c.what);
    }
    // The derived values of the widening capsule.
    CGeomCapsule cap(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 1, 2, GEOM_CAP_SPHERE, GEOM_CAP_FLAT);
    // The radius grows by (2 - 1) / 10 per unit of length, so going back from radius 1 it reaches
    // 0 ten units before the base, at the apex.
    EXPECT_NEAR(cap.m_slope, 0.1f, 1e-6f);
    expect_point(cap.m_apex, 0, 0, -10);
    EXPECT_NEAR(cap.m_cosA, ca, 1e-6f);
    EXPECT_NEAR(cap.m_sinA, sa, 1e-6f);
    EXPECT_EQ(cap.m_baseCapRadius, 1.0f);
    // A flat end has a cap radius of 0, yet its sphere's centre is still placed at the end of the
    // axis.
    EXPECT_EQ(cap.m_farCapRadius, 0.0f);
    expect_point(cap.m_farSphere.m_centre, 0, 0, 10);
    // A straight one stays finite throughout.
    CGeomCapsule straight(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 1, 1, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    // With equal radii the slope is 0, so a plain 1 / slope, and an apex placed by it, would be
    // infinite.
    EXPECT_TRUE(straight.Straight());
    for (float f : {straight.m_cosA, straight.m_sinA, straight.m_invSlope, straight.m_apex.z})
        EXPECT_TRUE(std::isfinite(f));
}

TEST_F(Geom, SphereAgainstCapsule) {
    CGeomCapsule cap(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 1, 2, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    GeomHit hit;
    // The apex inside the sphere.
    CGeomSphere s1(CVector3(0, 0, -10.2f), 0.5f);
    EXPECT_EQ(GEOM_Find(&s1, &cap, &hit), 1);
    expect_point(hit.point, 0, 0, -10);
    // The centre inside the cone.
    CGeomSphere s2(CVector3(0.5f, 0, 5), 0.5f);
    EXPECT_EQ(GEOM_Find(&cap, &s2, &hit), 1);
    expect_point(hit.point, 0.5f, 0, 5);
    // Apart.
    CGeomSphere s3(CVector3(10, 0, 5), 1);
    EXPECT_EQ(GEOM_Find(&s3, &cap, &hit), 0);
    // Touching: the point lies on the surface line and on the sphere.
    CGeomSphere s4(CVector3(2.5f, 0, 5), 1.2f);
    EXPECT_EQ(GEOM_Find(&s4, &cap, &hit), 1);
    EXPECT_NEAR(hit.point.x, 0.1f * (hit.point.z + 10), 1e-4f);
    EXPECT_NEAR(hit.point.y, 0, 1e-5f);
    EXPECT_NEAR(hit.point.XYZ().Distance(CVector3(2.5f, 0, 5)), 1.2f, 1e-4f);
    EXPECT_LT(hit.point.z, 5.0f); // first met on the apex side
    // Narrowing towards the far end: the apex lies beyond it, at z 20.
    CGeomCapsule narrow(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 2, 1, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    expect_point(narrow.m_apex, 0, 0, 20);
    // The same sphere against the mirrored slope: the cut nearer the apex is now the one with the
    // larger z, about 5.57.
    EXPECT_EQ(GEOM_Find(&s4, &narrow, &hit), 1);
    EXPECT_NEAR(hit.point.x, 0.1f * (20 - hit.point.z), 1e-4f);
    EXPECT_NEAR(hit.point.XYZ().Distance(CVector3(2.5f, 0, 5)), 1.2f, 1e-4f);
    EXPECT_GT(hit.point.z, 5.0f);
    // The straight capsule counts as its infinite cylinder.
    CGeomCapsule straight(CVector3(0, 0, 0), CVector3(0, 0, 1), 10, 1, 1, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    CGeomSphere s5(CVector3(1.5f, 0, 5), 1);
    EXPECT_EQ(GEOM_Find(&s5, &straight, &hit), 1);
    // On the line x = 1 the sphere is cut at z 5 - 0.866 and 5 + 0.866; the checks accept either.
    EXPECT_NEAR(hit.point.x, 1.0f, 1e-5f);
    EXPECT_NEAR(hit.point.XYZ().Distance(CVector3(1.5f, 0, 5)), 1.0f, 1e-4f);
}

TEST_F(Geom, MovingShapesUpdatesTheirWorldDescriptions) {
    CMatrix4 m;
    m.SetRotationEuler(0, 0, mathconst::HALF_PI); // x to y
    m.SetTranslation(100, 0, 0);

    CGeomRay r(CVector3(1, 0, 0), CVector3(1, 0, 0), 0.5f);
    r.Transform(m);
    expect_point(r.m_origin, 100, 1, 0);
    expect_point(r.m_dir, 0, 1, 0);
    // Transform and Translate both start from the local description and do not add up: the origin
    // becomes (1, 0, 0) + (0, 0, 5) and the direction turns back to x, with nothing left of the
    // matrix.
    r.Translate(CVector4(0, 0, 5, 0));
    expect_point(r.m_origin, 1, 0, 5);
    expect_point(r.m_dir, 1, 0, 0);
    r.m_radius = 3;
    // The squared radius is a stored value, so a change to m_radius needs Update before it counts.
    r.Update();
    EXPECT_EQ(r.m_radiusSq, 9.0f);

    CGeomSphere s(CVector3(1, 0, 0), 2);
    s.Transform(m);
    expect_point(s.m_centre, 100, 1, 0);
    s.Translate(CVector4(1, 1, 1, 0));
    expect_point(s.m_centre, 2, 1, 1);

    CMatrix4 local;
    local.SetTranslation(0, 0, 10);
    CGeomBox box(local, CVector3(1, 1, 1));
    box.Translate(CVector4(5, 0, 0, 0));
    expect_point(CVector4(box.m_world.Row3(3), 1), 5, 0, 10);
    // The local matrix is applied first, then m: (0, 0, 10) is unchanged by the turn about z and
    // moves to (100, 0, 10), without the earlier shift of 5.
    box.Transform(m);
    expect_point(CVector4(box.m_world.Row3(3), 1), 100, 0, 10);
    expect_point(CVector4(box.m_world.Row3(0), 1), 0, 1, 0);

    CGeomCapsule cap(CVector3(0, 0, 0), CVector3(1, 0, 0), 10, 1, 2, GEOM_CAP_SPHERE, GEOM_CAP_SPHERE);
    cap.Transform(m);
    expect_point(cap.m_base, 100, 0, 0);
    expect_point(cap.m_axis, 0, 1, 0);
    // The derived apex must move too: ten units before the base along the turned axis. The probe
    // then crosses at y 5, where the radius is 1.5, and meets the side at x 98.5.
    expect_point(cap.m_apex, 100, -10, 0);
    expect_point(cap.m_farSphere.m_centre, 100, 10, 0);
    GeomHit hit;
    CGeomRay probe = ray(90, 5, 0, 1, 0, 0);
    EXPECT_EQ(GEOM_Find(&probe, &cap, &hit), 1);
    EXPECT_NEAR(hit.point.x, 98.5f, 1e-3f);

    CGeomAABB aabb(CVector3(0, 0, 0), CVector3(2, 1, 1));
    // The bounds are sorted again after the turn. Moving the two corners alone would give x 100
    // for the minimum and 99 for the maximum.
    aabb.Transform(m);
    expect_point(aabb.m_min, 99, 0, 0);
    expect_point(aabb.m_max, 100, 2, 1);
}

} // namespace
