/*
 * Checks the goal net as the puck meets it: how the collision mesh is read from bytes, which face
 * a moving puck hits and where it comes to rest, when it crosses the goal mouth, and how a hit
 * dents the netting. The first tests build a file in memory, read it through Mesh and query it
 * with points from at, which turns depth behind the goal line into rink coordinates. The NetLoad
 * tests take the longer way, through an archive in the game folder and the shared gNetMesh, with
 * fatal errors caught as text in gAbort. That text and the dent are global state, so they are
 * cleared between checks.
 */
#include "match/net/dent.h"
#include "match/net/netmesh.h"
#include "match/net/rip.h"
#include "match/tests/match_fixture.h"
#include "shell/gamefile/gamefile.h"
#include "sys/abort/abort.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/pack.h"
#include "tools/mkdata/lib/rip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <limits>

namespace {

using mkdata::Bytes;
using mkdata::RipQuadDesc;
using mkdata::RipSectionDesc;

// Fatal error text gathered by record_abort. It is appended to, never replaced, so a test that
// expects a second error must clear it first, and an unexpected extra error shows up in the
// comparison.
std::string gAbort;
// Takes the place of SYS_aborthook during the loading tests. It returns instead of ending the
// process, which lets a failed load come back to the test with its return value. Text beyond 511
// characters is cut.
int record_abort(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gAbort += text;
    return 0;
}

void expect_near(const RinkVec& a, const RinkVec& b, const char* what = "") {
    EXPECT_NEAR(a.x, b.x, 1e-4) << what;
    EXPECT_NEAR(a.h, b.h, 1e-4) << what;
    EXPECT_NEAR(a.y, b.y, 1e-4) << what;
}

// The array's order is x, height, depth, matching RinkVec's x, h, y: the rink's long axis is y and
// comes last.
RinkVec vec(const std::array<float, 3>& v) {
    return {v[0], v[1], v[2]};
}

// A quad from four corners as given (no reordering).
RipQuadDesc quad(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d) {
    RipQuadDesc q;
    q.v = {a, b, c, d};
    return q;
}

// A plain mouth 280 wide and 188 high at depth 0, for meshes whose other sections are under test.
// Its corners already run top left, top right, bottom right, bottom left, the order NetMesh keeps
// them in.
RipSectionDesc mouth_section() {
    return {"MOUTH", {quad({-140, 188, 0}, {140, 188, 0}, {140, 0, 0}, {-140, 0, 0})}};
}

// A mesh read from bytes on construction. The bytes stay beside it for as long as it lives, so a
// test can read the same file again, and ok and error are kept so that refusals can be checked as
// well as successes.
struct Mesh {
    Bytes bytes;
    NetMesh mesh;
    std::string error;
    bool ok;
    explicit Mesh(Bytes b) : bytes(std::move(b)) { ok = NET_ReadMesh(bytes.data(), int(bytes.size()), &mesh, &error); }
};

// World points at the positive end (net origin (0, 4272)).
RinkVec at(float x, float h, float depth) {
    // Positive depth lies behind the goal line and negative depth on the ice side: depth -40 gives
    // y 4232, depth 144 gives y 4416. The origin is fixed here, so after NET_SetOrigin these
    // points no longer follow the net.
    return {x, h, 4272 + depth};
}

TEST(NetMesh, BuiltMeshFacesOutwardWithinTheCage) {
    Mesh m(mkdata::make_collnet());
    ASSERT_TRUE(m.ok) << m.error;
    // The opening inside posts 10.5 thick and a crossbar of 4.
    EXPECT_EQ(m.mesh.mouth[0], (RinkVec{-136, 188, 0}));
    // The outer half width 146.5 less 10.5 gives 136, and the outer height 192 less 4 gives 188.
    EXPECT_EQ(m.mesh.mouth[1], (RinkVec{136, 188, 0}));
    EXPECT_EQ(m.mesh.mouth[2], (RinkVec{136, 0, 0}));
    EXPECT_EQ(m.mesh.mouth[3], (RinkVec{-136, 0, 0}));
    ASSERT_EQ(m.mesh.netting.size(), 4u);
    ASSERT_GE(m.mesh.frame.size(), 9u);
    // The mouth faces the ice; the netting faces away from the net's middle,
    // the top straight up.
    RinkVec mouthNormal = (m.mesh.mouth[1] - m.mesh.mouth[0]).Cross(m.mesh.mouth[2] - m.mesh.mouth[0]).Unit();
    // The winding decides the direction: the edges (272, 0, 0) and (272, -188, 0) have the cross
    // product (0, 0, -51136), which points to negative depth, out onto the ice.
    expect_near(mouthNormal, {0, 0, -1});
    // The centre of a box 192 high and 144 deep. A panel faces outward when its normal agrees with
    // the direction from here to the panel's own centre.
    const RinkVec middle{0, 96, 72};
    int up = 0;
    for (const NetQuad& q : m.mesh.netting) {
        RinkVec n = (q.v[1] - q.v[0]).Cross(q.v[2] - q.v[0]).Unit();
        RinkVec centre = (q.v[0] + q.v[1] + q.v[2] + q.v[3]) * 0.25f;
        EXPECT_GT(n.Dot(centre - middle), 0.0f);
        // The threshold allows for rounding in the unit normal; a panel that leans even slightly
        // is not counted.
        up += n.Dot({0, 1, 0}) > 0.9999f;
    }
    EXPECT_EQ(up, 1);
    // The frame's faces point away from the frame (away from the box of the
    // post or bar they belong to): every face's centre moved along its
    // normal leaves the frame.
    for (const std::vector<NetQuad>* list : {&m.mesh.netting, &m.mesh.frame})
        for (const NetQuad& q : *list)
            for (const RinkVec& v : q.v) {
                // Half the opening plus one post, 136 + 10.5, is the widest the cage may reach.
                EXPECT_LE(std::fabs(v.x), 146.5f);
                EXPECT_GE(v.h, 0.0f);
                EXPECT_LE(v.h, 192.0f);
                EXPECT_GE(v.y, 0.0f);
                EXPECT_LE(v.y, 144.0f);
            }
    // The stored normals are the faces' own.
    RipFile file;
    std::string error;
    // The file is read again at the lower level because this check needs the normals as stored.
    // The dot product is 1 only when the stored normal has unit length and agrees with the
    // winding; a reversed face would give -1.
    ASSERT_TRUE(RIP_Read(m.bytes.data(), int(m.bytes.size()), &file, &error));
    for (const RipSection& s : file.sections)
        for (int i = 0; i < s.count; ++i) {
            RipQuad q = RIP_GetQuad(file, s, i);
            RinkVec n = (q.v[1] - q.v[0]).Cross(q.v[2] - q.v[0]).Unit();
            EXPECT_NEAR(n.Dot(q.normal), 1.0f, 1e-6) << s.name << " " << i;
        }
}

// The expected contact is the face moved 12 along the normal reported, towards the side the puck
// came from. The back netting at depth 144 gives 156 from behind and 132 from inside, the side at
// -146.5 gives -158.5, the top at 192 gives 204, and the crossbar's underside at 188 gives 176.
TEST(NetMesh, PucksAgainstTheBuiltNet) {
    Mesh m(mkdata::make_collnet());
    ASSERT_TRUE(m.ok);
    const NetMesh* n = &m.mesh;
    RinkVec contact, normal;
    struct Case {
        const char* what;
        bool inside;
        RinkVec from, to;
        int hit;
        RinkVec contact, normal;
    } cases[] = {
        {"into the back netting from behind", false, at(0, 50, 200), at(0, 50, 130), NET_HIT_NETTING, at(0, 50, 156),
         {0, 0, 1}},
        {"to the back from inside", true, at(0, 50, 100), at(0, 50, 160), NET_HIT_NETTING, at(0, 50, 132), {0, 0, -1}},
        {"outside faces are not met from inside", false, at(0, 50, 100), at(0, 50, 160), NET_HIT_NONE, {}, {}},
        {"into the side netting", false, at(-200, 30, 80), at(-120, 30, 80), NET_HIT_NETTING, at(-158.5f, 30, 80),
         {-1, 0, 0}},
        {"onto the top", false, at(0, 220, 80), at(0, 170, 80), NET_HIT_NETTING, at(0, 204, 80), {0, 1, 0}},
        {"into the post's front", false, at(142, 20, -40), at(142, 20, 10), NET_HIT_FRAME, at(142, 20, -12),
         {0, 0, -1}},
        {"up into the crossbar", false, at(0, 150, 2), at(0, 190, 2), NET_HIT_FRAME, at(0, 176, 2), {0, -1, 0}},
        {"through the mouth", false, at(0, 50, -40), at(0, 50, 30), NET_HIT_NONE, {}, {}},
    };
    for (const Case& c : cases) {
        // The new position goes in before the old one, the reverse of the order in the table.
        // NET_CrossesMouth takes its points the same way.
        int hit = NET_HitMesh(n, c.inside, c.to, c.from, &contact, &normal);
        EXPECT_EQ(hit, c.hit) << c.what;
        // Contact and normal are compared only after a hit of the expected kind, since they hold
        // nothing to compare otherwise and a wrong kind has been reported already.
        if (hit != NET_HIT_NONE && hit == c.hit) {
            expect_near(contact, c.contact, c.what);
            expect_near(normal, c.normal, c.what);
        }
    }
    // The goal mouth: from the ice side only, never from beyond the line.
    EXPECT_TRUE(NET_CrossesMouth(n, at(0, 50, 30), at(0, 50, -40)));
    // A puck sliding on the ice counts too, so height 0 must not fall out at the mouth's bottom
    // edge.
    EXPECT_TRUE(NET_CrossesMouth(n, at(100, 0, 5), at(100, 0, -5)));
    EXPECT_FALSE(NET_CrossesMouth(n, at(0, 50, -40), at(0, 50, 30)));
    // Both points are past the line, so nothing is crossed; the next two paths cross it outside
    // the post and above the bar.
    EXPECT_FALSE(NET_CrossesMouth(n, at(0, 50, 30), at(0, 50, 0.5f)));
    EXPECT_FALSE(NET_CrossesMouth(n, at(200, 50, 30), at(200, 50, -40)));
    EXPECT_FALSE(NET_CrossesMouth(n, at(0, 200, 30), at(0, 200, -40)));
}

// A path is dismissed only when both its ends lie beyond the same face of the box. Ends beyond
// different faces are kept, because the path between them may pass through.
TEST(NetMesh, NearTheNetByOutcodes) {
    Mesh m(mkdata::make_collnet());
    ASSERT_TRUE(m.ok);
    NetMesh* n = &m.mesh;
    struct Case {
        RinkVec from, to;
        bool near;
    } cases[] = {
        {at(0, 0, -100), at(0, 0, -20), false},  // both short of depth -12
        {at(0, 0, -100), at(0, 0, -12), true},   // on the face is inside
        {at(-300, 0, 50), at(300, 0, 50), true}, // across the box
        {at(190, 0, 50), at(200, 0, 0), false},
        {at(0, 190, 50), at(0, 200, 60), false},
        {at(0, 190, 50), at(0, 150, 60), true},
        {at(0, 10, 185), at(0, 10, 181), false},
        {at(0, -1, 50), at(0, -2, 60), false},
        {at(-300, 0, -100), at(300, 300, 300), true}, // beyond different faces
    };
    for (const Case& c : cases) EXPECT_EQ(NET_IsNearNet(n, c.from, c.to), c.near) << c.to.x << "," << c.to.y;
    // A moved net moves the box with it.
    NET_SetOrigin(n, 100, 4300);
    // Relative to the moved net these x values are -200 and -190, outside the box, while with the
    // old origin they lay within the cage's width. The next pair is the reverse: 200 and 210
    // become 100 and 110.
    EXPECT_FALSE(NET_IsNearNet(n, at(-100, 0, 50), at(-90, 0, 60)));
    EXPECT_TRUE(NET_IsNearNet(n, at(200, 0, 50), at(210, 0, 60)));
    // Given as plain rink coordinates because the origin has moved: y 4320 is depth 20, y 4250 is
    // depth -50, and x 200 is 100 from the net's middle.
    EXPECT_TRUE(NET_CrossesMouth(n, {200, 50, 4320}, {200, 50, 4250}));
}

TEST(NetMesh, MouthCornersAreTheFirstVerticesMeetingEachRule) {
    struct Case {
        std::array<std::array<float, 3>, 4> v;
        int corner[4]; // the vertex each corner takes, -1 for a refusal
    } cases[] = {
        {{{{-140, 188, 0}, {140, 188, 0}, {140, 0, 0}, {-140, 0, 0}}}, {0, 1, 2, 3}},
        {{{{-140, 0, 0}, {-140, 188, 0}, {140, 188, 0}, {140, 0, 0}}}, {1, 2, 3, 0}},
        // x = 0 meets both sides, height 10 both top and bottom: the first wins.
        {{{{0, 10, 0}, {140, 188, 0}, {140, 0, 0}, {-140, 0, 0}}}, {0, 0, 0, 0}},
        {{{{-140, 188, 0}, {140, 188, 0}, {140, 0, 0}, {-140, 188, 0}}}, {0, 1, 2, -1}},
        {{{{-140, 188, 0}, {-140, 150, 0}, {140, 0, 0}, {-140, 0, 0}}}, {0, -1, 2, 3}},
    };
    static const char* const names[] = {"top left", "top right", "bottom right", "bottom left"};
    for (const Case& c : cases) {
        // The netting and frame may be empty but must be present, or the file would be refused for
        // a reason other than the mouth.
        RipSectionDesc mouth{"MOUTH", {quad(c.v[0], c.v[1], c.v[2], c.v[3])}};
        Mesh m(mkdata::make_rip({mouth, {"MESH", {}}, {"POST", {}}}));
        // The error names a single corner, so the expected one is the first refused in the order
        // of names.
        int missing = -1;
        for (int k = 0; k < 4; ++k)
            if (c.corner[k] < 0 && missing < 0) missing = k;
        if (missing >= 0) {
            EXPECT_FALSE(m.ok);
            EXPECT_EQ(m.error, std::string("the goal mouth has no ") + names[missing] + " corner");
            continue;
        }
        ASSERT_TRUE(m.ok) << m.error;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(m.mesh.mouth[k], vec(c.v[size_t(c.corner[k])])) << names[k];
    }
}

TEST(NetMesh, LaterSectionOfANameWinsAndOthersAreIgnored) {
    // The first "MESH" is a wall across the mouth; the later one a wall behind.
    RipSectionDesc first{"MESH", {mkdata::rip_quad({-144, 0, 20}, {144, 0, 20}, {144, 192, 20}, {-144, 192, 20},
                                                   {0, 0, -1})}};
    // This wall stands at the net's full depth of 144, far enough from the first at 20 to tell by
    // the contact which of them was used.
    RipSectionDesc later{"MESH", {mkdata::rip_quad({-144, 0, 144}, {144, 0, 144}, {144, 192, 144},
                                                   {-144, 192, 144}, {0, 0, -1})}};
    // The name begins with "MESH", so a comparison of the first four letters alone would wrongly
    // take it for netting.
    RipSectionDesc other{"MESHES", {mkdata::rip_quad({-144, 0, 60}, {144, 0, 60}, {144, 192, 60},
                                                     {-144, 192, 60}, {0, 0, -1})}};
    Mesh m(mkdata::make_rip({first, mouth_section(), other, later, {"POST", {}}}));
    ASSERT_TRUE(m.ok) << m.error;
    // Sections are counted from 0 in file order, the ignored one included.
    EXPECT_EQ(m.mesh.mesh, 3);
    RinkVec contact, normal;
    // This path passes depths 20 and 60, where the replaced and the ignored walls stand, and stops
    // just short of 144. No hit proves that neither takes part.
    ASSERT_EQ(NET_HitMesh(&m.mesh, false, at(0, 50, 143), at(0, 50, 0), &contact, &normal), NET_HIT_NONE);
    ASSERT_EQ(NET_HitMesh(&m.mesh, false, at(0, 50, 150), at(0, 50, 0), &contact, &normal), NET_HIT_NETTING);
    EXPECT_FLOAT_EQ(contact.y, 4272 + 144 - 12);
}

TEST(NetMesh, NettingBeforeFrameWhateverTheFileOrder) {
    // The frame quad comes first in the file and first along the path; the
    // netting still answers.
    RipSectionDesc post{"POST", {mkdata::rip_quad({-144, 0, 50}, {144, 0, 50}, {144, 192, 50}, {-144, 192, 50},
                                                  {0, 0, -1})}};
    RipSectionDesc mesh{"MESH", {mkdata::rip_quad({-144, 0, 100}, {144, 0, 100}, {144, 192, 100},
                                                  {-144, 192, 100}, {0, 0, -1})}};
    Mesh m(mkdata::make_rip({post, mouth_section(), mesh}));
    ASSERT_TRUE(m.ok) << m.error;
    RinkVec contact, normal;
    // The path crosses the frame at 50 and the netting at 100. Netting is answered although the
    // frame is nearer, with the contact at depth 100 - 12 = 88.
    EXPECT_EQ(NET_HitMesh(&m.mesh, false, at(0, 50, 120), at(0, 50, 0), &contact, &normal), NET_HIT_NETTING);
    EXPECT_FLOAT_EQ(contact.y, 4272 + 100 - 12);
    // A path ending at 70 never reaches the netting, so the frame is left to answer.
    EXPECT_EQ(NET_HitMesh(&m.mesh, false, at(0, 50, 70), at(0, 50, 0), &contact, &normal), NET_HIT_FRAME);
    // Reversed from inside: the same faces are met going the other way.
    EXPECT_EQ(NET_HitMesh(&m.mesh, true, at(0, 50, 0), at(0, 50, 120), &contact, &normal), NET_HIT_NETTING);
    // From inside, the normal comes back turned round, against the puck's travel, and the contact
    // lies on that same side at depth 112.
    expect_near(normal, {0, 0, 1});
    EXPECT_FLOAT_EQ(contact.y, 4272 + 100 + 12);
}

TEST(NetMesh, ContactStaysOnTheIce) {
    // A face just above the ice looking down: the contact moved 12 along its
    // normal would lie below the ice.
    RipSectionDesc mesh{"MESH", {mkdata::rip_quad({-144, 5, 0}, {144, 5, 0}, {144, 5, 144}, {-144, 5, 144},
                                                  {0, -1, 0})}};
    Mesh m(mkdata::make_rip({mouth_section(), mesh, {"POST", {}}}));
    ASSERT_TRUE(m.ok) << m.error;
    RinkVec contact, normal;
    // The puck rises from the ice through the face at height 5. Moving the contact 12 downward
    // would give 5 - 12 = -7, so it is held at 0.
    ASSERT_EQ(NET_HitMesh(&m.mesh, false, at(0, 10, 50), at(0, 0, 50), &contact, &normal), NET_HIT_NETTING);
    EXPECT_EQ(contact.h, 0.0f);
    expect_near(normal, {0, -1, 0});
}

TEST(NetMesh, SlidingPuckIsTestedOneAboveTheIce) {
    // The mouth's bottom edge at height 4.5: a puck at 0 misses it by more
    // than the tolerance (0.02 of the height on that edge), but a height of
    // exactly 0 is taken as 1.
    RipSectionDesc mouth{"MOUTH", {quad({-140, 188, 0}, {140, 188, 0}, {140, 4.5f, 0}, {-140, 4.5f, 0})}};
    Mesh m(mkdata::make_rip({mouth, {"MESH", {}}, {"POST", {}}}));
    ASSERT_TRUE(m.ok) << m.error;
    // The mouth is 183.5 high, so a tolerance of 0.02 is about 3.67 and reaches down to about
    // 0.83. Height 1 passes; the height of 0.001 below is not exactly 0, is used as it stands and
    // misses.
    EXPECT_TRUE(NET_CrossesMouth(&m.mesh, at(0, 0, 10), at(0, 0, -10)));
    EXPECT_FALSE(NET_CrossesMouth(&m.mesh, at(0, 0.001f, 10), at(0, 0.001f, -10)));
}

// A file's bytes with a word put at an offset.
Bytes with_word(Bytes b, size_t at, uint32_t v) {
    // A word that would run past the end lengthens the file, with zeros filling the gap.
    if (b.size() < at + 4) b.resize(at + 4);
    // The lowest byte goes first: the file's words are little-endian.
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

TEST(NetMesh, RefusesBadFilesWithTheReason) {
    const Bytes good = mkdata::make_collnet();
    Bytes nan = good;
    {
        // The first netting quad's first x (the netting follows the mouth's one quad).
        float q = std::numeric_limits<float>::quiet_NaN();
        uint32_t bits;
        std::memcpy(&bits, &q, 4);
        // The offset passes the section count (4), three headers of 40 and the mouth's single quad
        // of 96, then 4 bytes into the next quad.
        nan = with_word(good, 4 + 3 * 40 + 96 + 4, bits);
    }
    Bytes unterminated = good;
    // Section 1's name fills the first 32 bytes of its header at offset 44. Overwriting all of
    // them leaves no zero byte to end the name.
    std::memset(unterminated.data() + 4 + 40, 'M', 32);
    // A header's element count sits 32 bytes in, so offset 36 is MOUTH's and offset 76 is MESH's.
    // The count 0x7FFFFFFF is positive, but multiplied by a header's 40 bytes or a quad's 96 it no
    // longer fits in 32 bits, so these cases also try the size arithmetic.
    struct Case {
        const char* what;
        Bytes bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "too short for a section count"},
        {"three bytes", {1, 0, 0}, "too short for a section count"},
        {"negative count", with_word(good, 0, 0xFFFFFFFFu), "negative section count"},
        {"headers past the end", with_word(good, 0, 0x7FFFFFFFu), "the section headers run past the end of the file"},
        {"unterminated name", unterminated, "section 1 has an unterminated name"},
        {"negative elements", with_word(good, 4 + 32, 0x80000000u), "section \"MOUTH\" has a negative element count"},
        {"elements past the end", with_word(good, 4 + 40 + 32, 0x7FFFFFFFu),
         "the elements of section \"MESH\" run past the end of the file"},
        {"truncated", Bytes(good.begin(), good.end() - 1), "the elements of section \"POST\" run past the end of the file"},
        {"no mouth", mkdata::make_rip({{"MESH", {}}, {"POST", {}}}), "no section \"MOUTH\""},
        {"empty mouth", mkdata::make_rip({{"MOUTH", {}}, {"MESH", {}}, {"POST", {}}}),
         "the section \"MOUTH\" holds no quad"},
        {"no netting", mkdata::make_rip({mouth_section(), {"POST", {}}}), "no section \"MESH\""},
        {"no frame", mkdata::make_rip({mouth_section(), {"MESH", {}}}), "no section \"POST\""},
        {"not a number", nan, "quad 0 of section \"MESH\" holds a coordinate that is no finite number"},
    };
    for (const Case& c : cases) {
        NetMesh mesh;
        std::string error;
        EXPECT_FALSE(NET_ReadMesh(c.bytes.data(), int(c.bytes.size()), &mesh, &error)) << c.what;
        EXPECT_EQ(error, c.reason) << c.what;
        // A refused file must leave no netting behind, even when the fault lies in a later section
        // or in the netting itself.
        EXPECT_EQ(mesh.netting.size(), 0u) << c.what;
    }
}

class NetLoad : public matchtest::MatchTest {
  protected:
    void SetUp() override {
        // The base set-up comes first because it selects the game folder that arena_archive writes
        // into.
        MatchTest::SetUp();
        saved_ = SYS_aborthook;
        SYS_aborthook = record_abort;
        gAbort.clear();
    }
    void TearDown() override {
        // Runs after every test, including one that stopped at a failed assertion or has already
        // freed the mesh. The saved hook goes back before the base class tears down.
        NET_FreeMesh(&gNetMesh);
        GAMEFILE_OpenArchiveByName(nullptr);
        SYS_aborthook = saved_;
        MatchTest::TearDown();
    }
    // Writes arenapc.viv into the game folder and makes it current.
    void arena_archive(const Bytes& collnet) {
        GAMEFILE_OpenArchiveByName(nullptr);
        matchtest::write_file(plat::game_dir() + "/GAMEDATA/ARENAPC.VIV",
                              mkdata::make_archive(mkdata::ArchiveForm::C0FB, {{"collnet.rip", collnet}}));
        // Opened by bare name in lower case, although it was written in capitals inside GAMEDATA.
        ASSERT_EQ(GAMEFILE_OpenArchiveByName("arenapc.viv"), 1);
    }
    SYS_ABORTHOOK saved_ = nullptr;
};

TEST_F(NetLoad, LoadsTheBuiltMeshFromTheArenaArchivePlainOrPacked) {
    const Bytes collnet = mkdata::make_collnet();
    for (bool packed : {false, true}) {
        arena_archive(packed ? mkdata::pack_lz(collnet) : collnet);
        ASSERT_TRUE(NET_LoadMesh(&gNetMesh)) << gAbort;
        EXPECT_EQ(gAbort, "");
        // The size is that of the unpacked mesh in both rounds, so a packed file must come out
        // exactly like the plain one.
        EXPECT_EQ(gNetMesh.file.size, int(collnet.size()));
        EXPECT_EQ(gNetMesh.netting.size(), 4u);
        EXPECT_EQ(gNetMesh.mouth[0], (RinkVec{-136, 188, 0}));
        // The loaded image is left as the file has it: reserved words stay 0.
        const auto* image = static_cast<const uint8_t*>(gNetMesh.block);
        for (const RipSection& s : gNetMesh.file.sections) {
            size_t header = size_t(&s - gNetMesh.file.sections.data());
            // The last 4 of a header's 40 bytes, after the name and the element count.
            EXPECT_EQ(std::memcmp(image + 4 + 40 * header + 36, "\0\0\0\0", 4), 0);
        }
        EXPECT_EQ(std::memcmp(image, collnet.data(), collnet.size()), 0);
        NET_FreeMesh(&gNetMesh);
        EXPECT_EQ(gNetMesh.block, nullptr);
    }
}

TEST_F(NetLoad, ABadOrMissingFileIsAFatalErrorNamingIt) {
    arena_archive(mkdata::make_rip({mouth_section(), {"MESH", {}}}));
    EXPECT_FALSE(NET_LoadMesh(&gNetMesh));
    EXPECT_EQ(gAbort, "NET_LoadMesh - collnet.rip: no section \"POST\"\n");
    // A failed load leaves no block and no netting, so the next load can start on the same mesh
    // without freeing it.
    EXPECT_EQ(gNetMesh.block, nullptr);
    EXPECT_TRUE(gNetMesh.netting.empty());
    gAbort.clear();
    EXPECT_FALSE(NET_LoadMesh(&gNetMesh, "nonet.rip"));
    EXPECT_EQ(gAbort, "NET_LoadMesh - cannot load nonet.rip\n");
    gAbort.clear();
    // Half of a packed stream still begins as packed data but ends too soon, so the fault is found
    // in unpacking, before the mesh reader sees anything.
    Bytes corrupt = mkdata::pack_lz(mkdata::make_collnet());
    corrupt.resize(corrupt.size() / 2);
    arena_archive(corrupt);
    EXPECT_FALSE(NET_LoadMesh(&gNetMesh));
    EXPECT_EQ(gAbort, "NET_LoadMesh - collnet.rip: corrupt packed data\n");
}

TEST_F(NetLoad, DentKeepsTheFirstHitUntilReset) {
    build();
    NET_ResetDent();
    gMatch.tick = 100;
    // Depth 4416 is 4272 + 144, the back netting at the positive end, which is net 0; the negative
    // end below is net 1. The start time is the tick times 330, here 100 x 330 = 33000.
    NET_Dent(10, 50, 4416, 3, 0, 20);
    const NetDent& d = NET_GetDent();
    EXPECT_TRUE(d.active);
    EXPECT_EQ(d.net, 0);
    EXPECT_EQ(d.hit, (RinkVec{10, 50, 4416}));
    EXPECT_EQ(d.velocity, (RinkVec{3, 0, 20}));
    EXPECT_EQ(d.startTime, 33000);
    gMatch.tick = 105;
    // Both the place and the start time must stay those of the first hit, although this one is at
    // the other net and five ticks later.
    NET_Dent(-10, 20, -4416, 0, 0, -5); // still moving: no new dent
    EXPECT_EQ(NET_GetDent().hit, (RinkVec{10, 50, 4416}));
    EXPECT_EQ(NET_GetDent().startTime, 33000);
    NET_ResetDent();
    EXPECT_FALSE(NET_GetDent().active);
    NET_Dent(-10, 20, -4416, 0, 0, -5);
    EXPECT_EQ(NET_GetDent().net, 1);
    EXPECT_EQ(NET_GetDent().startTime, 105 * 330);
    // The dent is shared by the whole process, so it is cleared before another test runs.
    NET_ResetDent();
}

} // namespace
