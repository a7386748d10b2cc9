// The arena's dressing without a picture: oscillators, the .bit formats,
// the scoreboard's fields, the glass zones and their shakes, the crowd's
// cells, standing groups and flashes.
#include "arena/crowd/crowd.h"
#include "arena/glass/glass.h"
#include "arena/glow/glow.h"
#include "arena/objects/blimp.h"
#include "arena/objects/osc.h"
#include "arena/render/manager.h"
#include "arena/scoreboard/scoreboard.h"
#include "match/collide/collide.h"
#include "shell/clock/clock.h"
#include "tools/mkdata/lib/dressing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// The fixtures set this clock by hand, so time stands still between calls and every shake or flash
// is seen at a chosen moment.
class HeldClock : public CHeldClock {};

// Keys count up from 1 after OSC_Reset. The swing is a cosine under an envelope of half a cosine
// wave: at 50 of 200 units that is (1 + cos 45°) / 2 = 0.853553.
TEST(Oscillators, KeysFollowTheHeadAndTheSwingDiesAway) {
    OSC_FreeAll();
    OSC_Reset();
    const CVector3 centre(10, 20, 30), amplitude(100, 0, 0);
    const int a = OSC_Create(centre, amplitude, 0, 200, 0, 6, 1, 200);
    const int b = OSC_Create(centre, amplitude, 0, 200, 0, 6, 1, 200);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    OSC_Remove(b);
    EXPECT_EQ(OSC_Create(centre, amplitude, 0, 200, 0, 6, 1, 200), 2) << "the newest removed, its key comes again";
    // The glass's oscillator: sqrt(1/200 - (6/400)^2) radians a unit; the
    // envelope halves the swing at half its duration and ends at it.
    const float w = std::sqrt(1.0f / 200 - 0.015f * 0.015f);
    struct Row {
        float t, envelope;
    };
    // 400 lies beyond the duration: the envelope must stay at 0 there and not rise again with the
    // cosine.
    for (const Row& r : {Row{0, 1}, Row{50, 0.853553f}, Row{100, 0.5f}, Row{150, 0.146447f}, Row{200, 0}, Row{400, 0}}) {
        const CVector3* p = OSC_Evaluate(a, r.t);
        ASSERT_NE(p, nullptr);
        // The amplitude lies along x alone, so y and z must equal the centre exactly, while x gets
        // a tolerance for rounding.
        EXPECT_NEAR(p->x, 10 + r.envelope * std::cos(r.t * w) * 100, 1e-3) << r.t;
        EXPECT_EQ(p->y, 20);
        EXPECT_EQ(p->z, 30);
    }
    // Before its start an oscillator is at rest at its centre.
    EXPECT_NEAR(OSC_Evaluate(a, -1)->x, 10, 1e-4);
    // The energy is half the squared amplitude, 5000 at the start. At 100 units it has fallen by
    // exp(-3) to about 248.9; it follows the exponential decay and not the envelope of the
    // position.
    EXPECT_NEAR(OSC_Energy(a, 0), 100 * 100 * 0.5f, 1e-2);
    EXPECT_NEAR(OSC_Energy(a, 100), std::exp(-100 * 6.0f / 200) * 5000, 1e-2);
    OSC_Remove(a);
    // A removed key is answered with null and an energy of 0. One oscillator remains, the one made
    // again under key 2.
    EXPECT_EQ(OSC_Evaluate(a, 0), nullptr);
    EXPECT_EQ(OSC_Energy(a, 0), 0);
    EXPECT_EQ(OSC_Count(), 1);
    OSC_FreeAll();
    EXPECT_EQ(OSC_Count(), 0);
}

// Copies the generator's bytes into the vector type that the .bit readers are given in these
// tests.
std::vector<uint8_t> bytes(const mkdata::Bytes& b) {
    return std::vector<uint8_t>(b.begin(), b.end());
}

TEST(BitFormats, AnimationsDecodeAndFaultyFilesAreRefused) {
    const uint32_t palette[8] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x102030, 0xF8F8F8};
    std::vector<std::vector<uint8_t>> frames(3, std::vector<uint8_t>(64 * 64));
    // Frame f has 20 * f rows in which neighbouring pixels always differ, and below them one plain
    // colour, f + 1. The frames thus hold both the shortest and very long runs, and differ from
    // one another.
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 64 * 64; ++i) frames[size_t(f)][size_t(i)] = uint8_t(i / 64 < 20 * f ? (i * 7 + f) % 8 : f + 1);
    const std::vector<uint8_t> file = bytes(mkdata::bit_animation(frames, palette));
    ASSERT_TRUE(BIT_Check(file, nullptr));
    EXPECT_EQ(file[6], 3);
    // Cuts each channel to its upper five bits and sets bit 15. 0x102030 gives 2, 4 and 6, so 2 <<
    // 10 | 4 << 5 | 6 = 0x0886, and 0x8886 with the top bit.
    auto colour = [&](int k) {
        const uint32_t c = palette[k];
        return uint16_t(((c >> 16 & 0xFF) >> 3) << 10 | ((c >> 8 & 0xFF) >> 3) << 5 | ((c & 0xFF) >> 3) | 0x8000);
    };
    std::vector<uint16_t> out(64 * 64);
    for (int f = 0; f < 3; ++f) {
        ASSERT_TRUE(BIT_DecodeFrame(file, f, 64, 64, out.data())) << f;
        for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(out[size_t(i)], colour(frames[size_t(f)][size_t(i)])) << f << " " << i;
    }
    EXPECT_FALSE(BIT_DecodeFrame(file, 3, 64, 64, out.data())) << "past the frame count";
    // Cut short anywhere: refused or decoded within the file, never read past it.
    for (size_t cut : {size_t(0), size_t(11), size_t(13), size_t(30), file.size() / 2, file.size() - 1}) {
        // The part is a vector of just the cut's length, so a decoder that trusted the old size
        // would leave its storage.
        std::vector<uint8_t> part(file.begin(), file.begin() + long(cut));
        std::string why;
        // A cut file may still pass the check, but its last frame must fail even when a single
        // byte is missing. A refusal has to give a reason.
        if (BIT_Check(part, &why)) {
            EXPECT_FALSE(BIT_DecodeFrame(part, 2, 64, 64, out.data())) << cut;
        } else {
            EXPECT_FALSE(why.empty());
        }
    }
    // A frame offset far outside the file, and a run longer than the screen.
    std::vector<uint8_t> bad = file;
    // Frame 0's offset is little-endian at byte 12 and becomes 0x7FFFFFFF, so adding anything to
    // it in a signed 32-bit integer would overflow.
    bad[12] = 0xFF, bad[13] = 0xFF, bad[14] = 0xFF, bad[15] = 0x7F;
    EXPECT_FALSE(BIT_DecodeFrame(bad, 0, 64, 64, out.data()));
    // A file built by hand: 12 bytes of header, one 4-byte offset, a palette of 8 times 4 bytes
    // and a single 4-byte run.
    std::vector<uint8_t> run(12 + 4 + 32 + 4, 0);
    run[6] = 1;
    run.back() = 0x80, run[run.size() - 2] = 0x02; // colour 2, 65,536 pixels
    // The low 16 bits hold the length less one, so 0xFFFF means 65,536 pixels, sixteen times what
    // the 64x64 screen takes.
    run[run.size() - 3] = 0xFF, run[run.size() - 4] = 0xFF;
    EXPECT_TRUE(BIT_DecodeFrame(run, 0, 64, 64, out.data())) << "a long run stops at the screen's end";

    // The picture set: pairs by type, sliding in over 16 frames.
    int a = 0, b = 0;
    // Types 4 and 27 are the first and last with a pair; 3 and 28 just outside them are refused.
    EXPECT_TRUE(BIT_HalfPair(4, &a, &b));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 32);
    EXPECT_TRUE(BIT_HalfPair(27, &a, &b));
    EXPECT_EQ(a, 21);
    EXPECT_EQ(b, 12);
    EXPECT_FALSE(BIT_HalfPair(3, &a, &b));
    EXPECT_FALSE(BIT_HalfPair(28, &a, &b));
    const std::vector<uint8_t> half = bytes(mkdata::half_pictures());
    uint8_t pic[64 * 32];
    // The set holds 34 pictures, so 33 is the last valid number.
    ASSERT_TRUE(BIT_Picture(half, 33, pic));
    EXPECT_FALSE(BIT_Picture(half, 34, pic));
    std::vector<uint16_t> screen(64 * 64);
    // At frame 16 the slide has ended, so picture 5 must fill the upper 32 rows exactly. A set
    // pixel is 0xFFFF; an empty one is 0x8000, black with bit 15 set.
    BIT_DrawHalf(half, 5, 17, 0, 16, screen.data());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            BIT_Picture(half, 5, pic);
            ASSERT_EQ(screen[size_t(y * 64 + x)], pic[y * 64 + x] ? 0xFFFF : 0x8000) << x << "," << y;
        }
    // Style 1 at frame 0: the first picture comes from 224 rows below, off the screen.
    BIT_DrawHalf(half, 5, 17, 1, 0, screen.data());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(screen[size_t(y * 64 + x)], 0x8000);
}

// Turns a layout into a short string for comparison. A '!' follows each glyph, other than the
// colon and the point, that lacks its erase, so an expected string without one also checks the
// erases.
std::string glyphs(int hotspot, const uint8_t* info) {
    std::string s;
    for (const ScoreGlyph& g : SCOREBOARD_Layout(hotspot, info)) {
        s += g.drawn ? g.ch : char(std::tolower(g.ch == 'B' ? 'b' : g.ch == 'P' ? 'p' : '_'));
        if (!g.erase && g.ch != 'C' && g.ch != 'P') s += '!';
    }
    return s;
}

TEST(ScoreboardFields, TheInfoRecordLaysOutEachHotSpot) {
    // Drawn characters as they are, a tens digit only moved over as '_', the
    // point's space as 'p', blanks as 'b'.
    struct Row {
        // The byte pairs are positions in the info record and their values. Scores are at 0 and 1,
        // shots at 2 and 3, the clock at 4 to 6 and the period at 7. A penalty slot n has its
        // number at 8 + n, minutes at 18 + n and seconds at 28 + n; side B's third slot is n = 7.
        const char* what;
        int hotspot;
        std::vector<std::pair<int, int>> bytes;
        const char* want;
    };
    // 104 shows as 4 because the hundreds are dropped and a leading zero is not drawn. 0xFF is
    // read as -1 and gives no glyph at all. In a time, the tens of the seconds are drawn even when
    // zero, as in 1:05.
    const Row rows[] = {
        {"0:45.3 with tenths", 0, {{4, 0}, {5, 45}, {6, 3}}, "45p3"},
        {"5.0 seconds", 0, {{4, 0}, {5, 5}, {6, 0}}, "_5p0"},
        {"1:05", 0, {{4, 1}, {5, 5}}, "_1C05"},
        {"12:30", 0, {{4, 12}, {5, 30}}, "12C30"},
        {"0:00 shows as minutes", 0, {}, "_0C00"},
        {"period index 2", 1, {{7, 2}}, "_3"},
        {"home score 7", 3, {{0, 7}}, "_7"},
        {"away score 12", 2, {{1, 12}}, "12"},
        {"a score above 99", 3, {{0, 104}}, "_4"},
        {"a negative score", 3, {{0, 0xFF}}, ""},
        {"side A's first slot: number 23", 18, {{8, 23}}, "23"},
        {"its time 2:00", 19, {{8, 23}, {18, 2}, {28, 0}}, "_2C00"},
        {"an empty slot's number", 20, {{9, 0}}, "bb"},
        {"an empty slot's time", 21, {{9, 0}, {19, 2}}, "bbCbb"},
        {"side B's third slot", 12, {{15, 9}}, "_9"},
        {"side B's third time 1:30", 13, {{15, 9}, {25, 1}, {35, 30}}, "_1C30"},
        {"away shots", 28, {{3, 31}}, "31"},
        {"home shots", 29, {{2, 8}}, "_8"},
        {"no field", 5, {{0, 9}}, ""},
    };
    for (const Row& r : rows) {
        // Zeroed for each row, so a row lists just the bytes that matter and nothing carries over.
        uint8_t info[SCOREBOARD_INFOSIZE] = {};
        for (auto [at, v] : r.bytes) info[at] = uint8_t(v);
        EXPECT_EQ(glyphs(r.hotspot, info), r.want) << r.what;
    }
    // Every glyph but the colon and the point has its blank drawn first.
    uint8_t info[SCOREBOARD_INFOSIZE] = {};
    info[4] = 1, info[5] = 5;
    for (const ScoreGlyph& g : SCOREBOARD_Layout(0, info)) EXPECT_EQ(g.erase, g.ch != 'C') << g.ch;
    // Arena 0 takes logo 1, so the file number is one more than the index.
    EXPECT_EQ(SCOREBOARD_ArenaAnimation(0), "logo_01.bit");
    EXPECT_EQ(SCOREBOARD_ArenaAnimation(29), "logo_30.bit");
    EXPECT_EQ(SCOREBOARD_ArenaAnimation(31), "krevona.bit");
    EXPECT_EQ(SCOREBOARD_ArenaAnimation(34), "flag_01.bit");
    EXPECT_EQ(SCOREBOARD_ArenaAnimation(55), "krevona.bit");
}

// Builds the rink's glass from a generated mesh, with the clock held at 1000. An ASSERT that fails
// in SetUp keeps the test body from running on a missing mesh.
class GlassTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_.Init(9900, 330);
        clock_.Set(1000);
        RMSetRenderClock(&clock_);
        OSC_Reset();
        // The hits at x 2100 and 2040 lie on either side of this half width and must land in
        // different zones.
        gRinkHalfWidth = 2064;
        const mkdata::Bytes rip = mkdata::make_rip(mkdata::glass_sections(false));
        std::string why;
        ASSERT_EQ(GLASS_InitFromImage(rip.data(), int(rip.size()), &why), 1) << why;
    }
    // The render clock is a member of this fixture, so the global pointer to it is cleared before
    // the fixture goes.
    void TearDown() override {
        GLASS_Shutdown();
        OSC_FreeAll();
        RMSetRenderClock(nullptr);
    }
    // The corners of a zone's pane that moved away from rest.
    std::vector<int> moved(int zone) {
        // Compares each corner's present place with its place at rest, in x and z only. The 0.01
        // absorbs rounding, so a pane that has come to rest gives an empty list.
        std::vector<int> out;
        const int pane = GLASS_ZonePane(zone);
        for (int c = 0; c < GLASS_CornerCount(pane); ++c) {
            const CVector3 a = GLASS_Corner(pane, c, false), b = GLASS_Corner(pane, c, true);
            if (std::fabs(a.x - b.x) + std::fabs(a.z - b.z) > 0.01f) out.push_back(c);
        }
        return out;
    }
    HeldClock clock_;
};

TEST_F(GlassTest, AHitShakesItsZoneOnlyAndDiesAway) {
    struct Row {
        CVector3 at;
        int zone, axis;
        float swing;
    };
    // Axis 0 is x and axis 2 is z; swing is the sign of the first movement. Along the sides, the
    // sign of z picks the half: z 10 gives zone 2 and z -10 zone 3.
    for (const Row& r : {Row{{2100, 300, 500}, 6, 0, -1}, Row{{-2100, 300, 500}, 7, 0, 1}, Row{{0, 300, 4100}, 4, 2, 1},
                         Row{{0, 300, -4100}, 5, 2, -1}, Row{{2040, 300, 10}, 2, 0, 1}, Row{{2040, 300, -10}, 3, 0, 1},
                         Row{{-2040, 300, 2000}, 0, 0, -1}, Row{{-2040, 300, -2000}, 1, 0, -1}}) {
        // Starting values that no row expects, so an output left unwritten would be noticed.
        int axis = -1;
        float swing = 0;
        EXPECT_EQ(GLASS_ZoneAt(r.at, &axis, &swing), r.zone) << r.at.x << "," << r.at.z;
        EXPECT_EQ(axis, r.axis);
        EXPECT_EQ(swing, r.swing);
    }
    for (int z = 0; z < GLASS_ZONES; ++z) ASSERT_GE(GLASS_ZonePane(z), 0) << z;

    // A puck into the glass of the +x side near centre ice.
    const CVector3 at(2047, 400, 1000);
    GLASS_Hit(&at, 30, clock_.Now());
    EXPECT_TRUE(GLASS_ZoneShaking(2));
    for (int z = 0; z < GLASS_ZONES; ++z) EXPECT_EQ(GLASS_ZoneShaking(z), z == 2) << z;
    // Well within the shake's time, when the corners are away from rest.
    clock_.Set(clock_.Now() + 500);
    GLASS_Update();
    const std::vector<int> corners = moved(2);
    // With no corner moved, the loop below would check nothing and still pass.
    ASSERT_FALSE(corners.empty());
    const int pane = GLASS_ZonePane(2);
    for (int c : corners) {
        const CVector3 r = GLASS_Corner(pane, c, true);
        EXPECT_GT(r.y, 300) << "only the upper corners swing";
        EXPECT_LE(std::hypot(r.x - at.x, r.z - at.z), 800) << "none beyond 800 units";
        EXPECT_GT(r.z, 0.0f) << "not the pane's first corner (at z 0)";
        EXPECT_LT(r.z, 3465.0f) << "nor its last";
    }
    for (int z = 0; z < GLASS_ZONES; ++z) EXPECT_EQ(moved(z).empty(), z != 2) << z;
    // A second hit while it shakes changes nothing.
    const CVector3 other(2047, 400, 2000);
    // The clock is held, so the list may change only if the second hit, 1000 units further along,
    // started a new swing around itself.
    const std::vector<int> before = moved(2);
    GLASS_Hit(&other, 30, clock_.Now());
    GLASS_Update();
    EXPECT_EQ(moved(2), before);
    // Two seconds on it is still again.
    clock_.Set(clock_.Now() + GLASS_SHAKETIME + 1);
    GLASS_Update();
    EXPECT_FALSE(GLASS_ZoneShaking(2));
    EXPECT_TRUE(moved(2).empty());
    EXPECT_EQ(OSC_Count(), 0);
}

// The match's own glass hits (a body crashing into the boards, a hit
// reaction's board frame, a puck off the glass) come through the collision
// code in rink coordinates: x across, y along the rink.
TEST_F(GlassTest, TheMatchsCrashesShakeTheGlassWhereTheyHappen) {
    // Taken as a difference, because earlier tests in the process may have counted hits already.
    const int before = COLLIDE_GlassHits().count;
    // The rink's y becomes the glass's z, so (-2000, -2000) is the half of the -x side with
    // negative z: zone 1.
    COLLIDE_NoteGlass(-2000, -2000, 40);
    EXPECT_EQ(COLLIDE_GlassHits().count, before + 1);
    clock_.Set(clock_.Now() + 300);
    GLASS_Update();
    for (int z = 0; z < GLASS_ZONES; ++z) EXPECT_EQ(GLASS_ZoneShaking(z), z == 1) << z;
    EXPECT_FALSE(moved(1).empty());
    // Keeps this hit out of the counts that later tests read.
    COLLIDE_ResetCounters();
}

// The low byte grows with the camera's height, 192 at 1500 and 224 at 3000, but no further: 9000
// at half light gives 112, half of 224. A refused mesh must leave no glass behind.
TEST_F(GlassTest, LightFollowsTheCameraAndFaultyMeshesAreRefused) {
    gCameraPosition = CVector3(0, 3000, 0);
    GLASS_SetLight(1.0f);
    EXPECT_EQ(GLASS_CornerColour(GLASS_ZonePane(2), 0) & 0xFF, 224u);
    gCameraPosition = CVector3(0, 9000, 0);
    GLASS_SetLight(0.5f);
    EXPECT_EQ(GLASS_CornerColour(GLASS_ZonePane(2), 0) & 0xFF, 112u);
    gCameraPosition = CVector3(0, 1500, 0);
    GLASS_SetLight(1.0f);
    EXPECT_EQ(GLASS_CornerColour(GLASS_ZonePane(2), 0) & 0xFF, 192u);
    // A pane of 33 quads, and a zone with more than 64 upper corners.
    std::vector<mkdata::RipSectionDesc> big = mkdata::glass_sections(false);
    // The section has 16 quads; one more here and 16 from the loop make the 33 named in the
    // message.
    big[0].quads.push_back(big[0].quads[0]);
    for (int i = 0; i < 16; ++i) big[0].quads.push_back(big[0].quads[0]);
    mkdata::Bytes rip = mkdata::make_rip(big);
    std::string why;
    EXPECT_EQ(GLASS_InitFromImage(rip.data(), int(rip.size()), &why), 0);
    EXPECT_NE(why.find("33 quads"), std::string::npos) << why;
    big = mkdata::glass_sections(false);
    // The copy has exactly 32 quads, which the pane limit allows, so the refusal must come from
    // the zone's limit on upper corners.
    mkdata::RipSectionDesc tall = big[0];
    tall.name = "side0";
    // The zone takes the last pane of its name: 32 quads wholly above 300.
    for (int i = 0; i < 16; ++i) tall.quads.push_back(tall.quads[0]);
    for (auto& q : tall.quads)
        for (auto& v : q.v) v[1] += 300;
    // Added at the end, because the zone takes the last pane of its name.
    big.push_back(tall);
    rip = mkdata::make_rip(big);
    EXPECT_EQ(GLASS_InitFromImage(rip.data(), int(rip.size()), &why), 0);
    EXPECT_NE(why.find("more than 64 upper corners"), std::string::npos) << why;
    // Only the first 30 bytes are offered, so a cut-off image must be refused. After it the pane
    // count is 0: the mesh loaded in SetUp is gone as well.
    EXPECT_EQ(GLASS_InitFromImage(rip.data(), 30, &why), 0);
    EXPECT_EQ(GLASS_PaneCount(), 0);
    const CVector3 at(2047, 400, 1000);
    GLASS_Hit(&at, 30, 5);
    EXPECT_FALSE(GLASS_ZoneShaking(2)) << "no glass, no shake";
}

// The seed is set before CROWD_Init so that choices drawn from rand repeat from run to run.
class CrowdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        clock_.Init(9900, 330);
        clock_.Set(0);
        RMSetRenderClock(&clock_);
        std::srand(5);
        CROWD_Init(1.0f);
    }
    void TearDown() override {
        CROWD_Shutdown();
        RMSetRenderClock(nullptr);
    }
    HeldClock clock_;
};

TEST_F(CrowdTest, ReactionsStandingAndFlashes) {
    struct Row {
        float x;
        std::vector<int> idle; // cells that stay idle
        bool kind2;            // cheering of the second kind possible
    };
    // The idle cells fit a spacing of 32 times x, rounded down, with cell 0 left out: 0.25 gives
    // every 8th, 0.1 every 3rd, and 1.0 a spacing of 32 that leaves none idle.
    for (const Row& r : {Row{0.5f, {16}, true}, Row{0.25f, {8, 16, 24}, false}, Row{1.0f, {}, true}, Row{0.1f, {3, 6, 9, 12, 15, 18, 21, 24, 27, 30}, false}}) {
        CROWD_React(r.x);
        bool sawKind2 = false;
        for (int i = 0; i < CROWD_CELLS; ++i) {
            const bool idle = std::find(r.idle.begin(), r.idle.end(), i) != r.idle.end();
            EXPECT_EQ(CROWD_Cell(i).kind == 0, idle) << r.x << " cell " << i;
            sawKind2 = sawKind2 || CROWD_Cell(i).kind == 2;
            EXPECT_EQ(CROWD_Cell(i).previousFrame, -1);
        }
        // The second kind is a matter of chance where it is allowed, so only its absence can be
        // tested.
        if (!r.kind2) {
            EXPECT_FALSE(sawKind2) << r.x;
        }
    }
    // The cells animate: a cheering loop moves on within its period.
    CROWD_React(1.0f);
    int changed = 0;
    std::vector<int> before;
    for (int i = 0; i < CROWD_CELLS; ++i) before.push_back(CROWD_Cell(i).frame);
    for (int t = 1; t <= 30; ++t) CROWD_Advance(t * 330);
    for (int i = 0; i < CROWD_CELLS; ++i) changed += CROWD_Cell(i).frame != before[size_t(i)];
    // A looping cell may be back on its first frame after the 30 steps, so not every cell is
    // required to differ.
    EXPECT_GT(changed, 16);

    CROWD_SetStanding(0);
    EXPECT_EQ(CROWD_StandingCount(), 0);
    CROWD_SetStanding(1);
    EXPECT_EQ(CROWD_StandingCount(), CROWD_SECTIONS * CROWD_GROUPS);
    // Rising over about 0.2 s, then standing at level 1.
    CROWD_Advance(20000);
    // Two steps are needed: one begins the rise, and the other, 3000 units later, is past its end.
    CROWD_Advance(23000);
    EXPECT_EQ(CROWD_Group(0, 0).state, 2);
    EXPECT_EQ(CROWD_Group(0, 0).level, 1.0f);
    // The record keeps frames, kinds and levels.
    uint8_t rec[CROWD_RECORD];
    // A level is kept in four bits. 1.0 would be 16 and is held at 15, so it comes back as 15 /
    // 16: a saved and loaded crowd stands slightly lower.
    CROWD_Encode(rec);
    EXPECT_EQ(rec[CROWD_CELLS] & 15, 15);
    CROWD_Decode(rec, CROWD_RECORD);
    EXPECT_EQ(CROWD_Group(5, 3).level, 15.0f / 16);

    // Flashes: intensity 1 lights 50 on the first frame; never more than
    // the 100 slots; none new after 200,000 units.
    clock_.Set(100000);
    ARENA_SetCameraFlashes(1.0f);
    CROWD_AdvanceFlashes(100000);
    EXPECT_EQ(CROWD_ActiveFlashes(), 50);
    int most = 0;
    // Runs to 210,000 units after the start, past the point where new flashes end, and keeps the
    // highest count seen on the way.
    for (int t = 100330; t < 310000; t += 330) {
        CROWD_AdvanceFlashes(t);
        most = std::max(most, CROWD_ActiveFlashes());
    }
    EXPECT_LE(most, CROWD_FLASHES);
    EXPECT_EQ(CROWD_FlashRate(), 0.0f);
    // Flashes already lit outlast the rate's drop to 0, so a few more frames let them burn out.
    for (int k = 0; k < 5; ++k) CROWD_AdvanceFlashes(310000 + 330 * k);
    EXPECT_EQ(CROWD_ActiveFlashes(), 0);
    // The camera manager's switch puts them out.
    ARENA_SetCameraFlashes(1.0f);
    CROWD_SetFlashes(0);
    EXPECT_EQ(CROWD_FlashRate(), 0.0f);
    // The switch is global, so it is turned on again for whatever runs later.
    CROWD_SetFlashes(1);
}

TEST(Blimp, WayPointsShareASide) {
    // The points are random, so fifty are tried. One that is far out in both x and z, over a
    // corner, must be at the height of 3300 exactly.
    for (int i = 0; i < 50; ++i) {
        const CVector3 p = BLIMP_RandomPoint();
        EXPECT_NE(BLIMP_Sides(p), 0) << p.x << "," << p.z;
        if (std::fabs(p.x) >= 2164 && std::fabs(p.z) >= 4400) {
            EXPECT_EQ(p.y, 3300);
        }
    }
    BLIMP_Show();
    EXPECT_TRUE(BLIMP_IsShown());
    CVector3 at;
    BLIMP_GetPosition(&at);
    EXPECT_GE(at.y, 1200);
    BLIMP_Hide();
    EXPECT_FALSE(BLIMP_IsShown());
}

TEST(Noise, ZeroAtIntegersAndBounded) {
    // Runs from below zero to past 255, so negative inputs and large ones are held to the same
    // rule.
    for (int i = -5; i <= 300; ++i) EXPECT_EQ(NOISE_1D(float(i)), 0.0f) << i;
    for (float x = 0.05f; x < 20; x += 0.37f) {
        EXPECT_LE(std::fabs(NOISE_1D(x)), 1.0f) << x;
    }
}

} // namespace
