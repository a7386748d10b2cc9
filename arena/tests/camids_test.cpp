// The 35 camera ids: every field CMSelectCamera sets, on the standard and
// the international rink, the mirroring of cameras 2-11, and a bad id.
#include "arena/camera/camcore.h"
#include "arena/render/manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace camids_test {

namespace {

constexpr float PI = float(M_PI);
// Want also uses it for "no separate international value", tested with an exact !=, so no real
// expected value may equal it.
constexpr float NA = -12345.0f; // not set by this id: the fresh record's value

struct V {
    float x = NA, y = NA, z = NA;
};

// One expected record per id. A default of NA says the selection leaves the field as fresh()
// marked it. fovBase and motion default to values that differ from fresh()'s marks (0.25 and 9),
// so a row that omits them still proves that the selection wrote them.
struct Want {
    int id;
    int pos = 0, constraint = 0, target = 0, limits = 0, lensMode = 0;
    float pitchCentre = 0, pitchRange = 0, headingCentre = 0, headingRange = 0;
    V offset, boxMin, boxMax;
    float growX = 0, growZ = 0;
    float fovBase = PI / 6, intlFovBase = NA; // NA: as the standard rink
    float lift = 0, distance = NA, lead = 40;
    int motion = 0;
    bool flipped = false, snap = false, flipSetting = false;
    float subject = NA;
    V eye; // wantedEye and smoothedEye
    // These replace the standard values on the wide rink. The two box values go together: the test
    // looks at intlBoxMinX alone and then takes both.
    float intlBoxMinX = NA, intlBoxMaxX = NA, intlPitchRange = NA;
};

// Starting each row from a new Want keeps the previous row's values out of it, since table()
// reuses one variable.
Want make(int id) {
    Want w;
    w.id = id;
    return w;
}

// One row for each id from 2 to 34. Ids 0 and 1 have no row and are tested in
// HoldAndNoneAndTheFlipSetting.
std::vector<Want> table() {
    std::vector<Want> t;
    auto add = [&](Want w) { t.push_back(w); };
    Want w;
    w = make(2);
    w.pos = 2, w.constraint = 6, w.target = 0, w.limits = 3, w.pitchCentre = -1.2059f;
    w.offset = {0, 6000, -2300}, w.boxMin = {0, 6000, -5456}, w.boxMax = {0, 6000, 1375};
    // The wide rink's lens is 1.2 times the standard one here (0.3521 * 1.2 = 0.42252); ids 3 and
    // 4 use 1.3 (0.429 * 1.3 = 0.5577).
    w.growX = 6353, w.growZ = 5205, w.fovBase = 0.3521f, w.intlFovBase = 0.42252f, w.lift = 700, w.lead = 0;
    add(w);
    w = make(3);
    w.pos = 6, w.constraint = 6, w.target = 1, w.limits = 3, w.pitchCentre = -0.9059f, w.pitchRange = 0.15f;
    w.offset = {0, 3000, -2850}, w.boxMin = {-600, 3000, -5500}, w.boxMax = {600, 3000, -150};
    w.growX = 3294, w.growZ = 5205, w.fovBase = 0.429f, w.intlFovBase = 0.5577f, w.lift = 700, w.lead = 0;
    add(w);
    w = make(4);
    w.pos = 6, w.constraint = 6, w.target = 1, w.limits = 3, w.pitchCentre = -0.9059f, w.pitchRange = 0.1f;
    w.offset = {0, 2000, -2000}, w.boxMin = {-980, 2000, -5725}, w.boxMax = {980, 2000, 2100};
    w.growX = 2529, w.growZ = 5205, w.fovBase = 0.429f, w.intlFovBase = 0.5577f, w.lift = 500, w.lead = 0;
    add(w);
    w = make(5);
    w.pos = 10, w.constraint = 6, w.target = 1, w.limits = 3, w.pitchCentre = -0.621f, w.pitchRange = 0.107f;
    w.offset = {0, 876, -1600}, w.boxMin = {-1647, 876, -5647}, w.boxMax = {1647, 4000, 2000};
    // Only the x limits widen with the rink, from 1647 to 1941 each way; the heights and the z
    // limits stay.
    w.intlBoxMinX = -1941, w.intlBoxMaxX = 1941;
    w.growX = 1000, w.growZ = 1000, w.fovBase = 0.407f, w.lift = 333, w.lead = 0;
    add(w);
    w = make(6);
    w.pos = 1, w.constraint = 1, w.target = 1, w.boxMin = {-200, 2250, -200}, w.boxMax = {200, 2250, -100};
    w.distance = 200, w.lead = 0;
    add(w);
    w = make(7);
    w.pos = 1, w.constraint = 1, w.target = 1, w.limits = 1, w.pitchCentre = -PI / 4, w.pitchRange = PI / 6;
    w.boxMin = {-2000, 700, -5000}, w.boxMax = {2000, 700, 5000};
    w.distance = 1500, w.fovBase = 0.6845f, w.lift = 200, w.lead = 0;
    add(w);
    w = make(8);
    w.pos = 4, w.constraint = 6, w.target = 1, w.limits = 3, w.pitchCentre = -PI / 8, w.pitchRange = 0.36f;
    w.headingRange = 0.035f;
    w.offset = {0, 1100, -1500}, w.boxMin = {-1250, 1100, -5340}, w.boxMax = {1250, 1100, 640};
    w.intlBoxMinX = -1610, w.intlBoxMaxX = 1610;
    w.growX = 1000, w.growZ = 1000, w.lead = 0;
    add(w);
    // 9-11: stored for the bench side, then mirrored at once.
    w = make(9);
    // The values are those after mirroring: x and z change sign and the heading gains PI. The
    // stored heading -2.34 becomes about 0.80, and a stored z range of -960 to 6362 becomes -6362
    // to 960, its ends changing places.
    w.pos = 2, w.constraint = 6, w.target = 1, w.headingCentre = -2.34f + PI, w.pitchCentre = -0.616f;
    w.pitchRange = 0.42757f, w.intlPitchRange = 0.42757f * 1.17f;
    w.offset = {3100, 2700, -2430}, w.boxMin = {3100, 2700, -6362}, w.boxMax = {3100, 2700, 960};
    w.intlBoxMinX = 3300, w.intlBoxMaxX = 3300;
    w.growZ = 4058, w.fovBase = 0.42757f, w.intlFovBase = 0.42757f * 1.17f, w.lead = 0, w.flipped = true;
    add(w);
    w = make(10);
    // The stored heading is -PI / 2, and adding PI gives PI / 2.
    w.pos = 2, w.constraint = 6, w.target = 1, w.headingCentre = PI / 2, w.pitchCentre = -0.85f;
    w.pitchRange = 0.42757f, w.intlPitchRange = 0.42757f * 1.17f;
    w.offset = {0, 0, 0}, w.boxMin = {4000, 4500, -3100}, w.boxMax = {4000, 4500, 3100};
    w.intlBoxMinX = 4200, w.intlBoxMaxX = 4200;
    w.growZ = 4058, w.fovBase = 0.42757f, w.intlFovBase = 0.42757f * 1.17f, w.lift = 700, w.lead = 0;
    w.flipped = true;
    add(w);
    w = make(11);
    w.pos = 2, w.constraint = 6, w.target = 1, w.headingCentre = PI / 2, w.headingRange = -0.8757f;
    w.pitchCentre = -0.47f, w.pitchRange = 0.4f, w.intlPitchRange = 0.6f;
    w.offset = {0, 0, 0}, w.boxMin = {3500, 1550, -2300}, w.boxMax = {3500, 1550, 2300};
    w.intlBoxMinX = 3860, w.intlBoxMaxX = 3860;
    w.growZ = 4058, w.fovBase = 0.510545f, w.lift = 350, w.lead = 0, w.flipped = true;
    add(w);
    w = make(12);
    // 0.25 is fresh()'s mark, so this row fails if the selection puts the usual PI / 6 there.
    w.pos = 0, w.constraint = 3, w.target = 0, w.lensMode = 1, w.lead = 0, w.fovBase = 0.25f; // fov unchanged
    add(w);
    for (int id : {13, 14}) {
        w = make(id);
        w.pos = 8, w.constraint = 1, w.target = 1, w.limits = 2, w.headingCentre = id == 13 ? PI : 0;
        w.headingRange = PI / 4;
        // 77 is the x that fresh() gives the target, which shows that the selection copies it into
        // the offset. The two ids sit at opposite ends, with headings PI apart.
        w.offset = {77, 500, id == 13 ? 5000.0f : -5000.0f}; // the target's x
        // The x limit is the rink's half width less 1200: 864 on the standard rink, 1224 on the
        // international one.
        w.boxMin = {-(2064 - 1200), 0, -9999}, w.boxMax = {2064 - 1200, 9999, 9999};
        w.intlBoxMinX = -(2424 - 1200), w.intlBoxMaxX = 2424 - 1200;
        add(w);
    }
    w = make(15);
    w.pos = 9, w.target = 1, w.snap = true, w.lead = 0, w.flipSetting = true;
    add(w);
    w = make(16);
    w.pos = 11, w.constraint = 7, w.target = 1, w.motion = 4, w.lead = 0, w.flipSetting = true;
    add(w);
    w = make(17);
    w.pos = 12, w.target = 1, w.motion = 4, w.lead = 0, w.flipSetting = true;
    add(w);
    w = make(18);
    w.pos = 7, w.target = 2, w.motion = 4, w.lead = 0;
    add(w);
    for (int id : {19, 20}) {
        w = make(id);
        // No offset or box is given, so both must keep their marks.
        w.pos = 1, w.constraint = 3, w.target = 1, w.distance = id == 19 ? 500.0f : 1500.0f, w.lead = 0;
        add(w);
    }
    for (int id = 21; id <= 24; ++id) {
        w = make(id);
        w.pos = 2, w.constraint = 3, w.target = 1, w.limits = 3, w.pitchCentre = -PI / 4,
        w.pitchRange = PI / 4;
        w.headingCentre = (id == 22 || id == 24) ? PI : 0;
        float y = id <= 22 ? 200.0f : 1000.0f, z = id <= 22 ? 1000.0f : 2000.0f;
        // Heading 0 looks along +z, so it goes with an offset on the -z side, and heading PI with
        // one on the +z side. Id 21 gets (0, 200, -1000) and id 24 gets (0, 1000, 2000).
        w.offset = {0, y, (id == 22 || id == 24) ? z : -z};
        w.distance = 0, w.fovBase = 0.429f, w.lead = 0;
        add(w);
    }
    // Pitch centre, pitch range and heading centre for ids 25 to 30, indexed by id - 25, so the
    // order of the rows matters.
    const float orbit[6][3] = {{0, PI / 4, PI / 2},       {0, PI / 4, -PI / 2},
                               {-0.1f, PI / 6, 2.43f},    {-0.1f, PI / 6, -2.4292f},
                               {-0.1f, PI / 6, -0.7084f}, {-0.1f, PI / 6, 0.7124f}};
    // Eye points for ids 25 to 34, also indexed by id - 25. They agree with the headings: id 25
    // stands at x = 4569 with heading PI / 2, which looks along -x, back towards the middle.
    const V preset[10] = {{4569, 1620, 0},      {-4569, 1620, 0},    {4269, 2020, 6840}, {-4269, 2020, 6840},
                          {-4269, 2020, -6840}, {4269, 2020, -6840}, {0, 780, 4200},     {0, 780, -4200},
                          {0, 124, 4340},       {0, 124, -4340}};
    for (int id = 25; id <= 30; ++id) {
        w = make(id);
        w.constraint = 2, w.target = 1, w.lensMode = 2, w.subject = 600, w.lift = 300;
        w.pitchCentre = orbit[id - 25][0], w.pitchRange = orbit[id - 25][1],
        w.headingCentre = orbit[id - 25][2];
        w.eye = preset[id - 25];
        add(w);
    }
    for (int id : {31, 32}) {
        w = make(id);
        // The pitch is close to -PI / 2 (-1.5708), so these two look almost straight down.
        w.constraint = 2, w.limits = 3, w.pitchCentre = -1.4726f, w.headingCentre = id == 31 ? PI : 0;
        w.eye = preset[id - 25];
        add(w);
    }
    for (int id : {33, 34}) {
        w = make(id);
        w.constraint = 2, w.limits = 3, w.pitchRange = 0.1848f, w.headingCentre = id == 33 ? PI : 0;
        w.headingRange = 0.58f, w.eye = preset[id - 25], w.fovBase = 1.0f, w.lead = 0;
        add(w);
    }
    return t;
}

class CameraIds : public ::testing::Test {
  protected:
    void SetUp() override {
        // With no flip setting bound, whether a camera ends up mirrored depends on its id alone.
        CMBindFlipSetting(nullptr);
        CMInit();
    }
    void TearDown() override {
        // The half width is a global that the rink test changes; left at 2424 it would alter the
        // limits in whichever test runs next.
        gRinkHalfWidth = 2064;
        CMBindFlipSetting(nullptr);
    }
    // A fresh record with marks in the fields no id sets.
    static CMCamera fresh() {
        CMCamera c;
        CMInitBlock(&c.parms);
        c.distance = NA;
        c.offset = c.boxMin = c.boxMax = c.wantedEye = c.smoothedEye = CVector3(NA, NA, NA);
        c.subjectSize = NA;
        c.target = CVector3(77, 0, 0);
        c.fov = c.fovBase = c.fovGoal = 0.25f;
        // A flag left over would show: CMF_FLIPPED must end up off for every row but 9 to 11, and
        // CMF_ANGLEJUMP for all of them.
        c.flags = CMF_CUT | CMF_ANGLEJUMP | CMF_FLIPPED | 3; // all cleared by the selection
        c.flags2 = CMF2_SOFTCUTS;
        c.motion = 9;
        return c;
    }
};

// Where the wanted value is NA, this checks that the selection did not touch the component,
// because fresh() put the same number there.
void expect_v(const CVector3& got, const V& want, const char* what, int id) {
    EXPECT_NEAR(got.x, want.x, 1e-3f) << what << " x of id " << id;
    EXPECT_NEAR(got.y, want.y, 1e-3f) << what << " y of id " << id;
    EXPECT_NEAR(got.z, want.z, 1e-3f) << what << " z of id " << id;
}

TEST_F(CameraIds, EveryFieldOfEveryIdOnBothRinks) {
    for (int intl : {0, 1}) {
        // The width has to be set before the selection, which works out the limits and lens from
        // it.
        gRinkHalfWidth = intl ? 2424 : 2064;
        for (const Want& w : table()) {
            CMCamera c = fresh();
            CMSelectCamera(&c, w.id);
            const int id = w.id;
            EXPECT_EQ(c.CameraId(), id);
            // Selecting into a local record still changes the global main camera id.
            EXPECT_EQ(gCMMain.mainCameraId, id);
            EXPECT_EQ(c.PositionKind(), w.pos) << id;
            EXPECT_EQ(c.Constraint(), w.constraint) << id;
            EXPECT_EQ(c.TargetKind(), w.target) << id;
            EXPECT_EQ(c.Limits(), w.limits) << id;
            EXPECT_EQ(c.LensMode(), w.lensMode) << id;
            EXPECT_NEAR(c.pitchCentre, w.pitchCentre, 1e-4f) << id;
            // Id 9 expects 0.42757 on the standard rink and about 0.50026 on the other; rows
            // without a separate value expect the same on both.
            float pitchRange = intl && w.intlPitchRange != NA ? w.intlPitchRange : w.pitchRange;
            EXPECT_NEAR(c.pitchRange, pitchRange, 1e-4f) << id;
            EXPECT_NEAR(c.headingCentre, w.headingCentre, 1e-4f) << id;
            EXPECT_NEAR(c.headingRange, w.headingRange, 1e-4f) << id;
            expect_v(c.offset, w.offset, "offset", id);
            V lo = w.boxMin, hi = w.boxMax;
            if (intl && w.intlBoxMinX != NA) lo.x = w.intlBoxMinX, hi.x = w.intlBoxMaxX;
            expect_v(c.boxMin, lo, "box min", id);
            expect_v(c.boxMax, hi, "box max", id);
            EXPECT_EQ(c.boxGrowX, w.growX) << id;
            EXPECT_EQ(c.boxGrowZ, w.growZ) << id;
            float fovBase = intl && w.intlFovBase != NA ? w.intlFovBase : w.fovBase;
            EXPECT_NEAR(c.fovBase, fovBase, 1e-5f) << id;
            EXPECT_EQ(c.liftHeight, w.lift) << id;
            // An exact comparison works for NA too, since the mark is a whole number that a float
            // holds exactly.
            EXPECT_EQ(c.distance, w.distance) << id;
            EXPECT_EQ(c.lead, w.lead) << id;
            EXPECT_EQ(c.motion, w.motion) << id;
            EXPECT_EQ(bool(c.flags & CMF_FLIPPED), w.flipped) << id;
            EXPECT_EQ(bool(c.flags & CMF_SNAP), w.snap) << id;
            EXPECT_EQ(bool(c.flags & CMF_CUT), w.flipped) << id << " cut"; // mirrored ids are flagged to cut
            EXPECT_FALSE(c.flags & CMF_ANGLEJUMP);
            EXPECT_FALSE(c.flags2 & CMF2_SOFTCUTS);
            EXPECT_TRUE(c.flags & CMF_AIMFROMEYE);
            EXPECT_TRUE(c.flags & CMF_TIGHT);
            EXPECT_EQ(c.subjectSize, w.subject) << id;
            expect_v(c.wantedEye, w.eye, "eye", id);
            // A preset camera starts at its point: the smoothing's eye values
            // go there with it.
            if (id >= 25) {
                // Reads three parameters in a row from CMP_EYEX as x, y and z, so it relies on
                // them staying next to each other in that order.
                const CMParm* e = &c.parms.p[CMP_EYEX];
                expect_v(CVector3(e[0].value, e[1].value, e[2].value), w.eye, "eye parameters", id);
                expect_v(c.smoothedEye, w.eye, "smoothed eye", id);
            }
            // The default smoothing, but for 13 and 14's eye.
            float eyeDamping = (id == 13 || id == 14) ? 20.0f : 7.0f;
            EXPECT_EQ(c.parms.p[CMP_EYEX].damping, eyeDamping) << id;
            EXPECT_NEAR(c.parms.p[CMP_PITCH].maxSpeed, PI / 40, 1e-6f);
            EXPECT_NEAR(c.parms.p[CMP_LENS].maxSpeed, PI / 100, 1e-6f);
        }
    }
}

TEST_F(CameraIds, HoldAndNoneAndTheFlipSetting) {
    CMCamera c = fresh();
    // The eye and lens values differ from the marks in wantedEye and fovGoal, so a goal that was
    // not copied is noticed.
    c.smoothedEye = CVector3(1, 2, 3);
    c.parms.p[CMP_LENS].value = 0.3f;
    CMSelectCamera(&c, 0); // hold: the current eye and lens become the goals
    EXPECT_EQ(c.wantedEye.z, 3);
    EXPECT_FLOAT_EQ(c.fovGoal, 0.3f);
    // The goal came from the lens parameter (0.3); fov itself keeps its mark.
    EXPECT_EQ(c.fov, 0.25f);
    EXPECT_EQ(c.lead, 0);
    CMCamera d = fresh();
    CMSelectCamera(&d, 1); // none: only the common steps
    EXPECT_EQ(d.PositionKind(), 0);
    EXPECT_EQ(d.TargetKind(), 0);
    EXPECT_EQ(d.lead, 40);
    EXPECT_EQ(d.distance, NA);
    // The lens base is one of the common steps: it moves from the mark 0.25 to PI / 6, while
    // distance above keeps its mark.
    EXPECT_NEAR(d.fovBase, PI / 6, 1e-6f);
    // The flip setting is kept by the follow and coverage cameras.
    int32_t flip = 1;
    CMBindFlipSetting(&flip);
    for (int id : {15, 16, 17}) {
        CMCamera e = fresh();
        CMSelectCamera(&e, id);
        EXPECT_TRUE(e.flags2 & CMF2_FLIPSETTING) << id;
    }
}

TEST_F(CameraIds, FlipsThroughCMSetCamera) {
    int32_t flip = 1;
    CMBindFlipSetting(&flip);
    CMSetCamera(0, 5); // mirrored with the setting
    // A reference to the live row 0, so the checks below see what each later CMSetCamera call
    // leaves there.
    CMCamera& c = gCMCameras[0];
    EXPECT_TRUE(c.flags & CMF_FLIPPED);
    EXPECT_FLOAT_EQ(c.offset.z, 1600);
    // The box was -5647 to 2000 in z. Negating the ends also swaps them, giving -2000 to 5647, so
    // the minimum stays below the maximum.
    EXPECT_FLOAT_EQ(c.boxMin.z, -2000);
    EXPECT_FLOAT_EQ(c.boxMax.z, 5647);
    EXPECT_NEAR(c.headingCentre, PI, 1e-6f);
    // The setting is still on, yet this id keeps its stored z of 5000.
    CMSetCamera(0, 13); // never
    EXPECT_FALSE(c.flags & CMF_FLIPPED);
    EXPECT_FLOAT_EQ(c.offset.z, 5000);
    // The selection mirrors these once by itself and the setting mirrors them again, which turns
    // CMF_FLIPPED off and brings x back below zero.
    for (int id : {9, 10, 11}) { // mirrored twice: back to the bench side
        CMSetCamera(0, id);
        EXPECT_FALSE(c.flags & CMF_FLIPPED) << id;
        EXPECT_LT(c.boxMin.x, 0) << id;
        // Two mirrorings can leave the heading a full turn from the stored one, so the difference
        // is wrapped before it is compared with 0.
        EXPECT_NEAR(CMWrapPi(c.headingCentre - (id == 9 ? -2.34f : -PI / 2)), 0, 1e-4f) << id; // as stored
    }
    // The setting is bound by address, so changing the variable is enough for the next CMSetCamera
    // to see it. Only the selection's own mirroring is left, and x is positive.
    flip = 0;
    CMSetCamera(0, 9);
    EXPECT_TRUE(c.flags & CMF_FLIPPED);
    EXPECT_GT(c.boxMin.x, 0);
    EXPECT_EQ(gCMMain.activeRow, 0);
    CMSetCamera(1, 4);
    EXPECT_EQ(gCMMain.activeRow, 1);
}

TEST_F(CameraIds, ABadIdIsKeptOut) {
    std::string messages;
    // The sink lambda captures nothing and so cannot reach a local; it finds the string through
    // this static pointer.
    static std::string* sink;
    sink = &messages;
    CM_SetMessageSink([](const char* t) { *sink += t; });
    SetMainCameraID(7);
    // 35 is the first number past the last id, 34. Each refused id adds one message and leaves the
    // 7 in place.
    SetMainCameraID(35);
    SetMainCameraID(-1);
    EXPECT_EQ(gCMMain.mainCameraId, 7);
    EXPECT_EQ(messages, "Bad Camera ID in SetMainCameraID (35)\nBad Camera ID in SetMainCameraID (-1)\n");
    CMCamera c = fresh();
    CMSelectCamera(&c, 40);
    // The selection resets the record's id before the bad one is refused, so both ids end at 0
    // instead of keeping an earlier camera.
    EXPECT_EQ(c.CameraId(), 0);
    EXPECT_EQ(gCMMain.mainCameraId, 0); // the reset's 0, not 40
    // The sink writes into a string local to this test, so it must be removed before that string
    // is destroyed.
    CM_SetMessageSink(nullptr);
}

} // namespace

}  // namespace camids_test
