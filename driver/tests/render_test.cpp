// The driver on an open window of our rasteriser: every render state, texture
// memory, buffers and page flips, pixel access and primitive drawing, checked
// by what the driver reports and by the pixels it reads back itself.
#include "driver/drv.h"
#include "driver/tests/entries.h"
#include "driver/tests/fake_host.h"

#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

using namespace drvtest;

namespace {

using StatsFn = void (*)(plat::glide3::Stats*);
using ResetFn = void (*)();
using FrameFn = int (*)(plat::glide3::Frame*);

constexpr uint16_t kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;

// A driver with an open window (mode 6, 512 x 384, two buffers and depth) on
// the caller's own window thread, dither off so that colours are exact.
struct Board {
    FakeWindow win{true};
    VORTELHOST host = Host::table();
    Driver d{"brenka2z"};
    Glide glide;
    Entries e;
    bool ok = false;
    StatsFn stats = nullptr;
    ResetFn resetStats = nullptr;

    explicit Board(int mode = 6, int depth = 1) {
        Host::reset();
        Host::window = &win;
        if (!d.module || !e.bind([this](const char* n) { return d.symbol(n); })) return;
        e.setstate(31, 107);
        e.about();
        e.setstate(39, reinterpret_cast<intptr_t>(&Host::stateCallback));
        e.setstate(18, 0);
        e.setstate(25, reinterpret_cast<intptr_t>(&win));
        e.setstate(19, reinterpret_cast<intptr_t>(&host));
        if (e.init() != 1 || !e.setvideomode(mode, 2, depth)) return;
        e.setstate(5, 0);
        stats = reinterpret_cast<StatsFn>(dlsym(glide.lib, plat::glide3::kHostStats));
        resetStats = reinterpret_cast<ResetFn>(dlsym(glide.lib, plat::glide3::kHostResetStats));
        ok = stats && resetStats;
    }
    ~Board() {
        if (e.restore) e.restore();
        Host::window = nullptr;
    }

    std::vector<uint16_t> read(int x, int y, int w, int h) const {
        std::vector<uint16_t> px(size_t(w) * size_t(h), 0x1234);
        EXPECT_NE(e.readrect(x, y, w, h, px.data()), 0);
        return px;
    }
    // Pixels of the rectangle that are not the background (0).
    int lit(int x, int y, int w, int h) const {
        int n = 0;
        for (uint16_t p : read(x, y, w, h)) n += p != 0;
        return n;
    }
    // The rectangle as text: '.' background, '#' anything else.
    std::string art(int x, int y, int w, int h) const {
        const auto px = read(x, y, w, h);
        std::string s;
        for (int r = 0; r < h; ++r) {
            for (int c = 0; c < w; ++c) s += px[size_t(r) * size_t(w) + size_t(c)] ? '#' : '.';
            s += '\n';
        }
        return s;
    }
    uint64_t submitted() const {
        plat::glide3::Stats st{};
        stats(&st);
        return st.trianglesSubmitted;
    }
    void clear() {
        e.setstate(3, 0);
        e.clearwindow();
        resetStats();
    }
};

std::string lines(std::initializer_list<const char*> rows) {
    std::string s;
    for (const char* r : rows) (s += r) += '\n';
    return s;
}

intptr_t fbits(float f) {
    return DRV_floatbits(f);
}

} // namespace

// ---------------------------------------------------------------------------
// Render states

namespace {

// The reply of state 39 for the last report of a state number.
bool lastReport(uint32_t number, intptr_t* value) {
    const auto r = Host::reported(number);
    if (r.empty()) return false;
    *value = r.back().second;
    return true;
}

} // namespace

TEST(DriverStates, EveryStateAcceptedOrRefusedStoredAndReported) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    uint8_t fog[64] = {};
    uint32_t palette[256] = {};
    float limits[4] = {};
    void* handle = nullptr;
    const intptr_t sink = reinterpret_cast<intptr_t>(b.host.message);
    const intptr_t sethandler = reinterpret_cast<intptr_t>(b.host.setmessagehandler);
    const intptr_t lockhook = reinterpret_cast<intptr_t>(b.host.globallock);
    const intptr_t callback = reinterpret_cast<intptr_t>(&Host::stateCallback);
    const intptr_t fogp = reinterpret_cast<intptr_t>(fog);
    const intptr_t pal = reinterpret_cast<intptr_t>(palette);

    struct Row {
        uint32_t id;
        intptr_t value;
        bool accepted;
    };
    const Row rows[] = {
        {1, 0, true},
        {1, 2, true},
        {1, -5, false},
        {2, 0, true},
        {2, 1, true},
        {2, 2, true},
        {2, 3, false},
        {3, int32_t(0xFF336699), true},
        {4, 0, true},
        {4, 1, true},
        {4, 2, true},
        {4, 3, false},
        {5, 0, true},
        {5, 2, true},
        {5, 3, true},
        {5, 4, false},
        {6, 0, true},
        {6, 3, true},
        {6, 1, true},
        {7, 0, true},
        {7, 1, true},
        {8, fbits(0.5f), true},
        {9, 1, true},
        {9, 0, false},
        {9, 2, false},
        {10, 1, true},
        {10, 3, true},
        {10, 4, false},
        {10, 2, true},
        {11, 0, true},
        {11, 2, true},
        {11, 3, false},
        {11, 1, true},
        {12, 0x00FF00FF, true},
        {13, 1, true},
        {13, 2, true},
        {13, 3, false},
        {13, 0, true},
        {14, 8, true},
        {14, fbits(0.01f), true},
        {15, int32_t(0xFF808080), true},
        {16, 3, true},
        {16, -1, false},
        {16, 1, true},
        {17, 1, false},
        {18, 0, true},
        {19, reinterpret_cast<intptr_t>(&b.host), true},
        {20, fogp, true},
        {20, 0, true},
        {21, 1, true},
        {21, 2, true},
        {21, 8, true},
        {21, 3, false},
        {21, 0, true},
        {22, 2, true},
        {23, 9, true},
        {24, 4, true},
        {25, reinterpret_cast<intptr_t>(&b.win), true},
        {26, sink, true},
        {27, sethandler, true},
        {28, lockhook, true},
        {29, 1, false},
        {30, 32, true},
        {31, 106, true},
        {32, 0, true},
        {33, 0, true},
        {35, 1, false},
        {36, 0, true},
        {36, 16, true},
        {39, callback, true},
        {40, 8, false},
        {40, 1, true},
        {40, 3, true},
        {41, 2, false},
        {41, 1, true},
        {41, 3, true},
        {41, 0, true},
        {42, 1, true},
        {42, 2, false},
        {42, 0, true},
        {43, 1, false},
        {44, pal, true},
        {44, 0, false},
        {46, fbits(1.0f), true},
        {47, 0, false},
        {55, 7, true},
        {56, 1, true},
        {56, 2, true},
        {56, 3, true},
        {56, 4, false},
        {56, 0, true},
        {57, 0, true},
        {57, 1, true},
        {58, 6, true},
        {59, 0, true},
        {60, 2, true},
        {61, 0, true},
        {62, 3, true},
        {65, 1, true},
        {66, 2, true},
        {65, 7, false},
        {67, fbits(0.5f), true},
        {68, 1, true},
        {68, 5, true},
        {68, 0, true},
        {68 | 0x10000, 1, true},
        {68 | 0x10000, 0, true},
        {70, 4, false},
        {75, 1, false},
        {76, 0, false},
        {77, 0, false},
        {78, 0, false},
        {101, fbits(1.0f), true},
        {102, 0, true},
        {103, 1, true},
        {104, 0, true},
        {105, 0, true},
        {106, 1, true},
        {107, 1, false},
        {108, 1, false},
        {109, 1, true},
        {110, reinterpret_cast<intptr_t>(&handle), true},
        {110, 0, false},
        {111, 0, true},
        {111, 1, true},
        {111, 2, true},
        {111, 3, false},
        {112, 0, false},
        {304, 0, false},
        {305, 0, false},
        {7 | 0x20000, 1, true},
    };
    std::set<uint32_t> known;
    for (const Row& r : rows) {
        SCOPED_TRACE("state " + std::to_string(r.id & 0xFFFF) + " stage " + std::to_string(r.id >> 16) +
                     " value " + std::to_string(r.value));
        known.insert(r.id & 0xFFFF);
        const intptr_t before = e.getstate(r.id);
        const size_t reports = Host::reported(r.id & 0xFFFF).size();
        const intptr_t result = e.setstate(r.id, r.value);
        EXPECT_EQ(result != 0, r.accepted);
        intptr_t reported = 0;
        const uint32_t n = r.id & 0xFFFF;
        const bool row = n <= 70 || (n >= 100 && n <= 110) || (n >= 300 && n <= 315);
        if (r.accepted) {
            EXPECT_EQ(e.getstate(r.id), row ? r.value : -1);
            ASSERT_TRUE(lastReport(r.id & 0xFFFF, &reported));
            EXPECT_EQ(reported, r.value);
        } else {
            EXPECT_EQ(e.getstate(r.id), before);
            EXPECT_EQ(Host::reported(r.id & 0xFFFF).size(), reports);
        }
    }
    // What some states hand back.
    EXPECT_EQ(handle, b.glide.lib);
    EXPECT_EQ(e.setstate(63, reinterpret_cast<intptr_t>(limits)), reinterpret_cast<intptr_t>(limits));
    EXPECT_EQ(limits[0], -2047.0f);
    EXPECT_EQ(limits[3], 2047.0f);
    EXPECT_TRUE(Host::reported(63).empty());
    EXPECT_EQ(e.getstate(63), 0);
    EXPECT_EQ(e.setstate(63, 0), 0);
    known.insert(63);

    // Every other number with a row is refused, whatever the value.
    for (uint32_t n = 0; n < 720; ++n) {
        const bool row = n <= 70 || (n >= 100 && n <= 110) || (n >= 200 && n <= 215) ||
                         (n >= 300 && n <= 315) || (n >= 400 && n <= 405);
        if (known.count(n) || !row) continue;
        for (intptr_t v : {0, 1}) EXPECT_EQ(e.setstate(n, v), 0) << n << " " << v;
    }
    // Numbers without a row read -1.
    for (uint32_t n : {71u, 99u, 111u + 1, 216u, 316u, 406u, 419u, 700u, 715u})
        EXPECT_EQ(e.getstate(n), -1) << n;
}

TEST(DriverStates, StagesAndUnits) {
    Board b;
    ASSERT_TRUE(b.ok);
    // Stage 1 is unit 1; stage 2 acts on unit 0 but keeps its own column.
    EXPECT_NE(b.e.setstate(7 | 0x10000, 1), 0);
    EXPECT_EQ(Host::reported(7).back(), (std::pair<uint32_t, intptr_t>{7, 1}));
    EXPECT_NE(b.e.setstate(7 | 0x20000, 1), 0);
    EXPECT_EQ(b.e.getstate(7 | 0x20000), 1);
    EXPECT_EQ(b.e.getstate(7 | 0x10000), 1);
    // The state callback sees the number without the stage bits.
    std::lock_guard<std::mutex> hold(Host::stateLock);
    for (const auto& r : Host::states) EXPECT_LT(r.first, 0x10000u);
}

TEST(DriverStates, OneUnitBoard) {
    EnvGuard one("BRENKA2_NUMTMU", "1");
    Board b;
    ASSERT_TRUE(b.ok);
    // Unit 1 settings are taken without effect.
    EXPECT_NE(b.e.setstate(7 | 0x10000, 1), 0);
    EXPECT_NE(b.e.setstate(13 | 0x10000, 1), 0);
    // Second coordinates need a second unit: refused, but the stride moves
    // to the 40-byte vertices the host may go on to send.
    EXPECT_EQ(b.e.getstate(30), 32);
    EXPECT_EQ(b.e.setstate(42, 1), 0);
    EXPECT_EQ(b.e.getstate(30), 40);
    EXPECT_EQ(Host::reported(30).back().second, 40);
    EXPECT_EQ(b.e.getstate(42), 0);
    EXPECT_TRUE(Host::reported(42).empty() || Host::reported(42).back().second == 0);
    EXPECT_EQ(b.e.getstate(68 | 0x10000), 0);
    EXPECT_EQ(b.e.setstate(68 | 0x10000, 0), 0);
    // Indexed draws step by it: the second of two 40-byte vertices is read.
    {
        VORTELVERTEX v[3] = {vertex(0, 0, ~0u), vertex(10, 0, ~0u), vertex(0, 10, ~0u)};
        const uint32_t idx[3] = {0, 1, 2};
        b.clear();
        b.e.drawtrimesh(1, v, idx);
        EXPECT_EQ(b.lit(0, 0, 12, 12), 45);
    }
    EXPECT_NE(b.e.setstate(42, 0), 0);
    EXPECT_EQ(b.e.getstate(30), 32);
    // The board has two: the count may be raised again.
    EXPECT_NE(b.e.setstate(111, 2), 0);
    EXPECT_NE(b.e.setstate(42, 1), 0);
    EXPECT_EQ(b.e.getstate(30), 40);
    EXPECT_EQ(b.e.getstate(68 | 0x10000), 1);
}

TEST(DriverStates, DefaultsFromTheEnvironment) {
    EnvGuard cmp("BRENKA2_DEPTHCMP", "1");
    EnvGuard cull("VORTEL_CULL", "2");
    EnvGuard flip("BRENKA2_FLIPRATE", "0");
    Board b;
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.e.getstate(40), 1);
    EXPECT_EQ(b.e.getstate(2), 2);
    EXPECT_EQ(b.e.getstate(60), 0);
    // The others as the driver has them.
    EXPECT_EQ(b.e.getstate(4), 2);
    EXPECT_EQ(b.e.getstate(10), 2);
    EXPECT_EQ(b.e.getstate(36), 16);
    EXPECT_EQ(b.e.getstate(15), -1);
    EXPECT_EQ(b.e.getstate(58), 6);
    EXPECT_EQ(b.e.getstate(30), 32);
    EXPECT_EQ(b.e.getstate(67), fbits(1.0f));
    EXPECT_EQ(b.e.getstate(109), 0);
    // Defaults this driver refuses are not stored.
    for (uint32_t n : {17u, 43u, 47u, 304u, 305u}) EXPECT_EQ(b.e.getstate(n), 0) << n;
    EXPECT_EQ(b.e.getstate(41 | 0x10000), 0);
    // Without a depth buffer, depth is off.
    Board nodepth(6, 0);
    ASSERT_TRUE(nodepth.ok);
    EXPECT_EQ(nodepth.e.getstate(4), 0);
}

TEST(DriverStates, AntiAliasingRoutinesForAnyNonZeroValue) {
    Board b;
    ASSERT_TRUE(b.ok);
    VORTELVERTEX p0 = vertex(0, 0, 0xFFFFFFFF), p1 = vertex(10, 0, 0xFFFFFFFF),
                 p2 = vertex(0, 10, 0xFFFFFFFF);
    // Only 1 is taken (and stored); every value picks the routines all the
    // same, and drawing goes on with either.
    struct Case {
        intptr_t value, result, stored;
        bool aa;
    };
    for (const Case& c : {Case{1, 1, 1, true}, Case{0, 0, 1, false}, Case{5, 0, 1, true},
                          Case{0, 0, 1, false}, Case{-1, 0, 1, true}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(b.e.setstate(9, c.value), c.result);
        EXPECT_EQ(b.e.getstate(9), c.stored);
        b.clear();
        b.e.drawtri(&p0, &p1, &p2);
        plat::glide3::Stats st{};
        b.stats(&st);
        EXPECT_EQ(st.trianglesSubmitted, 1u);
        EXPECT_EQ(st.trianglesAntialiased, c.aa ? 1u : 0u);
        EXPECT_EQ(b.lit(0, 0, 12, 12), 45);
    }
}

TEST(DriverFog, DensityAndTables) {
    EXPECT_FLOAT_EQ(DRV_fogdensity(8), 0.125f);
    EXPECT_EQ(DRV_fogdensity(DRV_floatbits(0.125f)), 0.125f);
    EXPECT_EQ(DRV_fogdensity(4096), DRV_bitsfloat(4096));
    EXPECT_DOUBLE_EQ(DRV_fogindextow(0), 1.0);
    EXPECT_DOUBLE_EQ(DRV_fogindextow(4), 2.0);
    EXPECT_DOUBLE_EQ(DRV_fogindextow(63), 262144.0 / 5.0);

    uint8_t t[64];
    DRV_fogtableexp(0.001f, t);
    EXPECT_EQ(t[63], 255);
    for (int i = 1; i < 64; ++i) EXPECT_GE(t[i], t[i - 1]) << i;
    DRV_fogtableexp2(0.0001f, t);
    EXPECT_EQ(t[63], 255);
    EXPECT_EQ(t[0], 0);
    // No density is no fog, not 0 / 0.
    DRV_fogtableexp(0.0f, t);
    for (uint8_t v : t) EXPECT_EQ(v, 0);
    DRV_fogtableexp2(0.0f, t);
    for (uint8_t v : t) EXPECT_EQ(v, 0);
    // Linear from near to far.
    DRV_fogtablelinear(2.0f, 34.0f, t);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[4], 0);   // w = 2
    EXPECT_EQ(t[12], 48); // w = 8: 6 / 32 of the way
    EXPECT_EQ(t[63], 255);
    // Near and far together: a step.
    DRV_fogtablelinear(8.0f, 8.0f, t);
    EXPECT_EQ(t[11], 0);
    EXPECT_EQ(t[12], 255);

    uint8_t big[1024];
    for (int i = 0; i < 64; ++i) t[i] = uint8_t(i * 4);
    DRV_stretchfog(t, big, 1024);
    EXPECT_EQ(big[0], 0);
    EXPECT_EQ(big[1023], 252);
    for (int i = 1; i < 1024; ++i) EXPECT_GE(big[i], big[i - 1]);
}

TEST(DriverStates, FogStatesKeepTheirModeWhenRefused) {
    Board b;
    ASSERT_TRUE(b.ok);
    EXPECT_NE(b.e.setstate(21, 1), 0);
    EXPECT_EQ(b.e.setstate(21, 3), 0);
    EXPECT_EQ(b.e.getstate(21), 1);
    uint8_t table[64];
    for (int i = 0; i < 64; ++i) table[i] = uint8_t(i * 4);
    EXPECT_NE(b.e.setstate(20, reinterpret_cast<intptr_t>(table)), 0);
    EXPECT_NE(b.e.setstate(14, 8), 0);
    EXPECT_NE(b.e.setstate(22, 1), 0);
    EXPECT_NE(b.e.setstate(23, 1), 0); // near and far together
}

// ---------------------------------------------------------------------------
// States on the pixels

TEST(DriverStates, CullingWindingAndDegenerates) {
    Board b;
    ASSERT_TRUE(b.ok);
    // Clockwise on the screen (positive area) and counter-clockwise.
    VORTELVERTEX a = vertex(0, 0, 0xFFFFFFFF), c = vertex(10, 0, 0xFFFFFFFF), d = vertex(0, 10, 0xFFFFFFFF);
    VORTELVERTEX z0 = vertex(0, 0, 0xFFFFFFFF), z1 = vertex(5, 5, 0xFFFFFFFF),
                 z2 = vertex(10, 10, 0xFFFFFFFF);
    const struct {
        intptr_t cull;
        int cw, ccw, degenerate;
    } cases[] = {{0, 1, 1, 1}, {1, 1, 0, 1}, {2, 0, 1, 0}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.cull);
        b.e.setstate(2, k.cull);
        b.clear();
        b.e.drawtri(&a, &c, &d);
        EXPECT_EQ(b.submitted(), uint64_t(k.cw));
        b.e.drawtri(&a, &d, &c);
        EXPECT_EQ(b.submitted(), uint64_t(k.cw + k.ccw));
        b.e.drawtri(&z0, &z1, &z2);
        EXPECT_EQ(b.submitted(), uint64_t(k.cw + k.ccw + k.degenerate));
        EXPECT_EQ(b.lit(0, 0, 12, 12), (k.cw || k.ccw) ? 45 : 0);
    }
}

TEST(DriverStates, DepthBlendAndAlphaTest) {
    Board b;
    ASSERT_TRUE(b.ok);
    auto quadAt = [&](uint32_t colour, float rhw) {
        VORTELVERTEX q[4] = {vertex(0, 0, colour, 0.5f, rhw), vertex(8, 0, colour, 0.5f, rhw),
                             vertex(8, 8, colour, 0.5f, rhw), vertex(0, 8, colour, 0.5f, rhw)};
        b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
    };
    auto pixel = [&] { return b.read(4, 4, 1, 1)[0]; };

    // W-buffer, less or equal: the far quad stays behind the near one.
    b.clear();
    quadAt(0xFFFF0000, 1.0f);
    quadAt(0xFF00FF00, 0.1f);
    EXPECT_EQ(pixel(), kRed);
    // Depth compare "always" draws over it; depth off ignores depth too.
    b.e.setstate(40, 7);
    quadAt(0xFF00FF00, 0.1f);
    EXPECT_EQ(pixel(), kGreen);
    b.e.setstate(40, 3);
    b.e.setstate(4, 0);
    quadAt(0xFF0000FF, 0.01f);
    EXPECT_EQ(pixel(), kBlue);
    b.e.setstate(4, 2);

    // Additive blending: red plus blue.
    b.clear();
    b.e.setstate(40, 7);
    quadAt(0xFFFF0000, 1.0f);
    b.e.setstate(56, 1);
    quadAt(0xFF0000FF, 1.0f);
    EXPECT_EQ(pixel(), kRed | kBlue);
    // Destination colour times the source: blue times white-ish green is 0.
    b.e.setstate(56, 3);
    quadAt(0xFF00FF00, 1.0f);
    EXPECT_EQ(pixel(), 0);
    b.e.setstate(56, 0);

    // Alpha test: at or above the reference is drawn.
    b.clear();
    b.e.setstate(36, 16);
    quadAt(0x0FFFFFFF, 1.0f);
    EXPECT_EQ(pixel(), 0);
    b.e.setstate(36, 0);
    b.e.setstate(10, 0);
    b.e.setstate(56, 2); // destination only: nothing to see but the test
    b.e.setstate(56, 0);
    quadAt(0xFFFFFFFF, 1.0f);
    EXPECT_EQ(pixel(), kWhite);
}

// Flat shading draws each primitive in its first vertex's colour: the host
// puts the colour of its fills in the vertices and sets shade mode 0.
TEST(DriverStates, ShadeFlatTakesTheFirstVertexColour) {
    Board b;
    ASSERT_TRUE(b.ok);
    b.clear();
    b.e.setstate(6, 0);
    VORTELVERTEX p0 = vertex(0, 0, 0xFF0000FF), p1 = vertex(20, 0, 0xFFFF0000),
                 p2 = vertex(0, 20, 0xFF00FF00);
    b.e.drawtri(&p0, &p1, &p2);
    EXPECT_EQ(b.read(1, 1, 1, 1)[0], kBlue);
    EXPECT_EQ(b.read(17, 1, 1, 1)[0], kBlue);
    EXPECT_EQ(b.read(1, 17, 1, 1)[0], kBlue);
    VORTELVERTEX q[4] = {vertex(40, 0, 0xFFFF0000), vertex(60, 0, 0xFF00FF00), vertex(60, 20, 0xFF0000FF),
                         vertex(40, 20, 0xFFFFFFFF)};
    b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
    EXPECT_EQ(b.read(41, 1, 1, 1)[0], kRed);
    EXPECT_EQ(b.read(58, 18, 1, 1)[0], kRed);
    EXPECT_EQ(b.read(41, 18, 1, 1)[0], kRed);
    VORTELVERTEX l0 = vertex(80, 5, 0xFF00FF00), l1 = vertex(120, 5, 0xFFFF0000);
    b.e.drawline(&l0, &l1);
    EXPECT_EQ(b.read(118, 5, 1, 1)[0], kGreen);
    // Shaded again: the colours run between the vertices.
    b.e.setstate(6, 1);
    b.e.drawtri(&p0, &p1, &p2);
    const uint16_t nearRed = b.read(17, 1, 1, 1)[0];
    EXPECT_GT(nearRed >> 11, 20);
    EXPECT_LT(nearRed & 0x1F, 10);
}

// ---------------------------------------------------------------------------
// Textures

namespace {
constexpr int32_t kRgb565 = 4, kIndex8 = 2;

uint32_t startOf(VORTELTEXTURE* t) {
    return t->start;
}
} // namespace

TEST(DriverTextures, TwoMegabytePagesAndLimitedMemory) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    // 15 textures of 128 KB fill up to 1,966,080; the next one ends exactly
    // on the 2 MB boundary and is placed without moving.
    std::vector<VORTELTEXTURE*> t;
    for (int i = 0; i < 16; ++i) t.push_back(e.talloc(256, 256, kRgb565, 0, 0));
    for (int i = 0; i < 16; ++i) {
        ASSERT_NE(t[size_t(i)], nullptr);
        EXPECT_EQ(startOf(t[size_t(i)]), uint32_t(i) * 131072u);
    }
    // 32 KB and fifteen more fill the second page but 98,304 bytes: the
    // next 128 KB texture would straddle and moves to the third.
    VORTELTEXTURE* small = e.talloc(128, 128, kRgb565, 0, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(startOf(small), 2097152u);
    for (int i = 0; i < 15; ++i) ASSERT_NE(e.talloc(256, 256, kRgb565, 0, 0), nullptr);
    VORTELTEXTURE* moved = e.talloc(256, 256, kRgb565, 0, 0);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(startOf(moved), 2u * 2097152u);

    // Full chains of 256 x 256: eleven to a 2 MB page, four pages in 8 MB.
    e.treset();
    int fitted = 0;
    while (VORTELTEXTURE* x = e.talloc(256, 256, kRgb565, 0, 8)) {
        const uint32_t page = startOf(x) >> 21;
        EXPECT_EQ((startOf(x) + 174776 - 1) >> 21, page) << fitted; // never across a page
        if (++fitted > 100) break;
    }
    EXPECT_EQ(fitted, 4 * (2097152 / 174776));
    // Unit 1 has memory of its own; no unit 2.
    EXPECT_NE(e.talloc(256, 256, kRgb565, 0, 1 << 16), nullptr);
    EXPECT_EQ(e.talloc(8, 8, kRgb565, 0, 2 << 16), nullptr);
    // A reset gives it all back.
    e.treset();
    VORTELTEXTURE* again = e.talloc(256, 256, kRgb565, 0, 8);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(startOf(again), 0u);
}

TEST(DriverTextures, DescriptionsRefusalsAndFreeing) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    VORTELTEXTURE* t = e.talloc(256, 64, kRgb565, 0, 8);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->info.largeLod, 8);
    EXPECT_EQ(t->info.smallLod, 0);
    EXPECT_EQ(t->info.aspect, 2);
    EXPECT_EQ(t->info.format, plat::glide3::kTexRgb565);
    EXPECT_EQ(t->evenodd, 3);
    VORTELTEXTURE* u = e.talloc(16, 32, kIndex8, 0, 2);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->info.largeLod, 5);
    EXPECT_EQ(u->info.smallLod, 3);
    EXPECT_EQ(u->info.aspect, -1);
    EXPECT_EQ(u->info.format, plat::glide3::kTexP8);
    // Sides the board cannot describe, formats it cannot draw.
    for (auto [w, h, f] : {std::tuple{24, 32, kRgb565},
                           {512, 512, kRgb565},
                           {0, 8, kRgb565},
                           {256, 16, kRgb565},
                           {8, 8, 5},
                           {8, 8, 0},
                           {8, 8, 21}})
        EXPECT_EQ(e.talloc(w, h, f, 0, 0), nullptr) << w << "x" << h << " format " << f;
    // Freed once; its memory stays taken until a reset.
    const uint32_t next = startOf(e.talloc(8, 8, kRgb565, 0, 0));
    EXPECT_EQ(e.tfree(u), 1);
    EXPECT_EQ(e.tfree(u), 0);
    // A freed handle binds nothing (asked before another record may take
    // its address).
    EXPECT_EQ(e.settexture(reinterpret_cast<intptr_t>(u)), 0);
    EXPECT_EQ(e.tupdate(u, nullptr, nullptr), nullptr);
    VORTELTEXTURE* after = e.talloc(8, 8, kRgb565, 0, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(startOf(after), next);
}

TEST(DriverTextures, BindingResetAndPalettes) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    std::vector<uint8_t> texels(64 * 64 + 32 * 32 + 16 * 16 + 8 * 8 + 4 * 4 + 2 * 2 + 1, 1);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = 0x00FF0000u;
    VORTELTEXTURE* t = e.talloc(64, 64, kIndex8, 0, 6);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(e.tupdate(t, texels.data(), palette), t);
    ASSERT_NE(t->palette, nullptr); // kept for every bind
    EXPECT_EQ(t->palette[7], 0x00FF0000u);
    EXPECT_EQ(t->info.data, texels.data());
    // A palette without texels is loaded at once and not kept.
    VORTELTEXTURE* g = e.talloc(8, 8, kIndex8, 0, 0);
    EXPECT_EQ(e.tupdate(g, nullptr, palette), g);
    EXPECT_EQ(g->palette, nullptr);

    EXPECT_EQ(e.settexture(reinterpret_cast<intptr_t>(t)), 1);
    EXPECT_EQ(e.getstate(1), reinterpret_cast<intptr_t>(t));
    EXPECT_NE(e.setstate(1, reinterpret_cast<intptr_t>(g)), 0);
    EXPECT_EQ(e.getstate(1), reinterpret_cast<intptr_t>(g));
    EXPECT_EQ(e.settexture(0), 1);
    EXPECT_EQ(e.settexture(2), 1);
    EXPECT_EQ(e.settexture(16), 1);
    EXPECT_EQ(e.settexture(-1), 0);

    // A reset: state 55 one up, state 1 back to 0, every record gone.
    const intptr_t resets = e.getstate(55);
    EXPECT_EQ(e.treset(), 1);
    EXPECT_EQ(e.getstate(55), resets + 1);
    EXPECT_EQ(Host::reported(55).back().second, resets + 1);
    EXPECT_EQ(e.getstate(1), 0);
    EXPECT_EQ(e.tfree(t), 0);
}

TEST(DriverTextures, RecordsComeFromTheHostAllocator) {
    static int live = 0;
    static bool fail = false;
    struct Hooks {
        static void* alloc(uint32_t n) {
            if (fail) return nullptr;
            ++live;
            return std::malloc(n);
        }
        static void release(void* p) {
            --live;
            std::free(p);
        }
    };
    Board b;
    ASSERT_TRUE(b.ok);
    b.e.setstate(32, reinterpret_cast<intptr_t>(&Hooks::alloc));
    b.e.setstate(33, reinterpret_cast<intptr_t>(&Hooks::release));
    uint32_t palette[256] = {};
    uint16_t texels[64] = {};
    VORTELTEXTURE* t = b.e.talloc(8, 8, kRgb565, 0, 0);
    ASSERT_NE(t, nullptr);
    b.e.tupdate(t, texels, palette);
    EXPECT_EQ(live, 2);
    fail = true;
    EXPECT_EQ(b.e.talloc(8, 8, kRgb565, 0, 0), nullptr);
    fail = false;
    b.e.treset();
    EXPECT_EQ(live, 0);
}

// ---------------------------------------------------------------------------
// Buffers, flips and pixel access

TEST(DriverBuffers, WindowClearAndDepthOnlyClear) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    EXPECT_EQ(e.getstate(59), 0); // the front buffer after a mode switch
    e.setstate(3, int32_t(0xFFFF0000));
    e.clearwindow();
    EXPECT_EQ(b.read(100, 100, 1, 1)[0], kRed);
    // The back buffer is another one.
    EXPECT_EQ(e.window(2), 1);
    EXPECT_EQ(e.getstate(59), 2);
    e.setstate(3, int32_t(0xFF0000FF));
    e.clearwindow();
    EXPECT_EQ(b.read(100, 100, 1, 1)[0], kBlue);
    EXPECT_EQ(e.window(0), 1);
    EXPECT_EQ(e.getstate(59), 0);
    EXPECT_EQ(b.read(100, 100, 1, 1)[0], kRed);
    EXPECT_EQ(e.window(4), 0);

    // Code 3: depth only. A near quad is drawn, the clear keeps its colour
    // but lets a far quad through again.
    e.window(3);
    e.setstate(3, 0);
    e.clearwindow();
    VORTELVERTEX n[4] = {vertex(0, 0, 0xFFFF0000, 0.5f, 1.0f), vertex(4, 0, 0xFFFF0000, 0.5f, 1.0f),
                         vertex(4, 4, 0xFFFF0000, 0.5f, 1.0f), vertex(0, 4, 0xFFFF0000, 0.5f, 1.0f)};
    e.drawquad(&n[0], &n[1], &n[2], &n[3]);
    VORTELVERTEX f[4] = {vertex(0, 0, 0xFF00FF00, 0.5f, 0.1f), vertex(4, 0, 0xFF00FF00, 0.5f, 0.1f),
                         vertex(4, 4, 0xFF00FF00, 0.5f, 0.1f), vertex(0, 4, 0xFF00FF00, 0.5f, 0.1f)};
    e.drawquad(&f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(b.read(1, 1, 1, 1)[0], kRed);
    e.setstate(3, int32_t(0xFFFFFFFF));
    e.clearwindow();
    EXPECT_EQ(b.read(1, 1, 1, 1)[0], kRed);
    e.drawquad(&f[0], &f[1], &f[2], &f[3]);
    EXPECT_EQ(b.read(1, 1, 1, 1)[0], kGreen);
}

TEST(DriverBuffers, PageFlipsCountAndShowTheBackBuffer) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    auto frame = reinterpret_cast<FrameFn>(dlsym(b.glide.lib, plat::glide3::kHostFrame));
    ASSERT_NE(frame, nullptr);
    e.window(2);
    e.setstate(3, int32_t(0xFF00FF00));
    e.clearwindow();
    EXPECT_EQ(e.pageflip(), 1);
    plat::glide3::Frame shown{};
    ASSERT_EQ(frame(&shown), 1);
    EXPECT_EQ(shown.pixels[0], kGreen);
    e.window(1);
    EXPECT_EQ(b.read(0, 0, 1, 1)[0], kGreen);
    // With up to one swap queued, and with none.
    e.setstate(109, 1);
    EXPECT_EQ(e.pageflip(), 2);
    e.setstate(109, 0);
    EXPECT_EQ(e.pageflip(), 3);
    // A new mode counts from 1 again.
    ASSERT_NE(e.setvideomode(9, 2, 1), 0);
    EXPECT_EQ(e.pageflip(), 1);
}

TEST(DriverBuffers, SyncKinds) {
    Board b;
    ASSERT_TRUE(b.ok);
    EXPECT_EQ(b.e.sync(0), 0);
    EXPECT_EQ(b.e.sync(1), 0); // never busy
    EXPECT_EQ(b.e.sync(2), 0); // the scan position comes round
    EXPECT_EQ(b.e.sync(3), 0); // nothing queued: the host's wait ends
    EXPECT_EQ(b.e.sync(4), 0);
    EXPECT_EQ(b.e.flushwindow(), 0);
}

TEST(DriverBuffers, ClipRectangle) {
    Board b;
    ASSERT_TRUE(b.ok);
    b.clear();
    EXPECT_EQ(b.e.clip(10, 20, 14, 23), 1);
    b.e.setstate(3, int32_t(0xFFFFFFFF));
    b.e.clearwindow();
    EXPECT_EQ(b.lit(0, 0, 40, 40), 12);
    EXPECT_EQ(b.art(9, 19, 6, 5), lines({"......", ".####.", ".####.", ".####.", "......"}));
    // A negative edge is the screen's edge; triangles are clipped too.
    b.e.clip(-5, -5, 3, 2);
    b.e.setstate(3, int32_t(0xFFFF0000));
    b.e.clearwindow();
    EXPECT_EQ(b.art(0, 0, 4, 3), lines({"###.", "###.", "...."}));
    b.e.clip(0, 0, 512, 384);
    b.clear();
    b.e.clip(2, 2, 4, 4);
    VORTELVERTEX p0 = vertex(0, 0, 0xFFFFFFFF), p1 = vertex(10, 0, 0xFFFFFFFF),
                 p2 = vertex(0, 10, 0xFFFFFFFF);
    b.e.drawtri(&p0, &p1, &p2);
    EXPECT_EQ(b.lit(0, 0, 12, 12), 4);
}

TEST(DriverBuffers, LockReadAndWriteRectangles) {
    Board b;
    ASSERT_TRUE(b.ok);
    const Entries& e = b.e;
    b.clear();
    uint16_t pattern[4 * 3];
    for (int i = 0; i < 12; ++i) pattern[i] = uint16_t(0x1000 + i * 0x111);
    const int enters = Host::lockEnters.load();
    EXPECT_NE(e.writerect(5, 7, 4, 3, pattern), 0);
    EXPECT_EQ(Host::lockEnters.load(), enters + 1);
    EXPECT_EQ(Host::lockDepth.load(), 0);
    uint16_t back[12] = {};
    EXPECT_NE(e.readrect(5, 7, 4, 3, back), 0);
    EXPECT_EQ(std::memcmp(back, pattern, sizeof back), 0);
    EXPECT_EQ(Host::lockDepth.load(), 0);

    // The same pixels through a lock, which holds the host's lock.
    VORTELLOCK* lock = e.lockwindow();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(Host::lockDepth.load(), 1);
    EXPECT_EQ(lock->width, 512u);
    EXPECT_EQ(lock->height, 384u);
    EXPECT_EQ(lock->buffer, 0u);
    const auto* px = static_cast<const uint8_t*>(lock->pixels);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            uint16_t v;
            std::memcpy(&v, px + size_t(7 + y) * size_t(lock->stride) + size_t(5 + x) * 2, 2);
            EXPECT_EQ(v, pattern[y * 4 + x]);
        }
    // Written through the lock, read by rectangle.
    uint16_t* row =
        reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(lock->pixels) + 50 * size_t(lock->stride));
    row[60] = 0xBEEF;
    EXPECT_NE(e.unlockwindow(lock), 0);
    EXPECT_EQ(Host::lockDepth.load(), 0);
    EXPECT_EQ(b.read(60, 50, 1, 1)[0], 0xBEEF);
    EXPECT_EQ(e.unlockwindow(nullptr), 1);

    // The back buffer locks as the back buffer.
    e.window(2);
    lock = e.lockwindow();
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->buffer, 1u);
    e.unlockwindow(lock);

    // Rectangles outside the window are refused and leave no lock behind.
    uint16_t one[4];
    EXPECT_EQ(e.readrect(510, 0, 4, 1, one), 0);
    EXPECT_EQ(e.writerect(-1, 0, 1, 1, one), 0);
    EXPECT_EQ(e.readrect(0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(Host::lockDepth.load(), 0);
}

// ---------------------------------------------------------------------------
// Geometry

TEST(DriverDraw, TriangleGolden) {
    Board b;
    ASSERT_TRUE(b.ok);
    b.clear();
    VORTELVERTEX p0 = vertex(2, 1, 0xFFFFFFFF), p1 = vertex(13, 4, 0xFFFFFFFF),
                 p2 = vertex(5, 11, 0xFFFFFFFF);
    b.e.drawtri(&p0, &p1, &p2);
    EXPECT_EQ(b.art(0, 0, 14, 12), lines({
                                       "..............",
                                       "..##..........",
                                       "..#####.......",
                                       "...########...",
                                       "...#########..",
                                       "...########...",
                                       "....######....",
                                       "....#####.....",
                                       "....####......",
                                       ".....##.......",
                                       ".....#........",
                                       "..............",
                                   }));
}

TEST(DriverDraw, QuadsAndQuadMeshesCullAsAWhole) {
    Board b;
    ASSERT_TRUE(b.ok);
    b.clear();
    Vertex32 v[8] = {v32(0, 0, ~0u),  v32(10, 0, ~0u),  v32(10, 10, ~0u), v32(0, 10, ~0u),
                     v32(20, 0, ~0u), v32(20, 10, ~0u), v32(30, 10, ~0u), v32(30, 0, ~0u)};
    const uint32_t idx[8] = {0, 1, 2, 3, 4, 5, 6, 7}; // the second winds the other way
    EXPECT_EQ(b.e.drawquadmesh(2, vp(v), idx), 2);
    EXPECT_EQ(b.submitted(), 2u);
    EXPECT_EQ(b.lit(0, 0, 32, 12), 100);
    b.e.setstate(2, 0);
    EXPECT_EQ(b.e.drawquadmesh(2, vp(v), idx), 2);
    EXPECT_EQ(b.lit(0, 0, 32, 12), 200);
    EXPECT_EQ(b.e.drawquadmesh(0, vp(v), idx), 0);
    EXPECT_EQ(b.e.drawtrimesh(-1, vp(v), idx), 0);
}

TEST(DriverDraw, StripsAndFansKeepOneWinding) {
    Board b;
    ASSERT_TRUE(b.ok);
    // A band 5 triangles long of height 10: every triangle winds the same
    // way, so culling keeps them all.
    Vertex32 v[7];
    for (int i = 0; i < 7; ++i) v[i] = v32(float(i / 2) * 10.0f, (i & 1) ? 10.0f : 0.0f, ~0u);
    const uint32_t idx[7] = {0, 1, 2, 3, 4, 5, 6};
    for (intptr_t cull : {1, 2}) {
        SCOPED_TRACE(cull);
        b.e.setstate(2, cull);
        b.clear();
        b.e.drawtristrip(5, vp(v), idx);
        plat::glide3::Stats st{};
        b.stats(&st);
        // The band winds against the screen: one cull state keeps all.
        EXPECT_EQ(b.submitted(), cull == 2 ? 5u : 0u);
    }
    b.e.setstate(2, 2);
    b.clear();
    b.e.drawtristrip(1, vp(v), idx);
    EXPECT_EQ(b.lit(0, 0, 40, 12), 45); // half of a 10 x 10 square, by the fill rule
    b.clear();
    b.e.drawtristrip(4, vp(v), idx);
    EXPECT_EQ(b.lit(0, 0, 40, 12), 200);
    // The packed form: the same band from vertices 32 bytes apart.
    b.clear();
    b.e.tristrip8(5, vp(v));
    EXPECT_EQ(b.submitted(), 5u);
    EXPECT_EQ(b.lit(0, 0, 40, 12), 245);

    // A fan: a square round its centre, both indexed and packed.
    Vertex32 f[6] = {v32(10, 10, ~0u), v32(0, 0, ~0u),  v32(20, 0, ~0u),
                     v32(20, 20, ~0u), v32(0, 20, ~0u), v32(0, 0, ~0u)};
    const uint32_t fi[6] = {0, 1, 2, 3, 4, 5};
    b.e.setstate(2, 1);
    b.clear();
    b.e.drawtrifan(4, vp(f), fi);
    EXPECT_EQ(b.submitted(), 4u);
    EXPECT_EQ(b.lit(0, 0, 24, 24), 400);
    b.clear();
    b.e.trifan8(3, vp(f));
    EXPECT_EQ(b.lit(0, 0, 24, 24), 310); // shared edges go to one side
}

TEST(DriverDraw, IndexedCallsStepByTheStride) {
    Board b;
    ASSERT_TRUE(b.ok);
    b.e.setstate(2, 0);
    // Vertices 40 bytes apart, with a second pair of coordinates.
    VORTELVERTEX v[3] = {vertex(0, 0, ~0u), vertex(10, 0, ~0u), vertex(0, 10, ~0u)};
    const uint32_t idx[3] = {0, 1, 2};
    ASSERT_NE(b.e.setstate(42, 1), 0);
    EXPECT_EQ(b.e.getstate(30), 40);
    b.clear();
    b.e.drawtrimesh(1, v, idx);
    EXPECT_EQ(b.lit(0, 0, 12, 12), 45);
    // The packed calls still step 32.
    Vertex32 p[3] = {v32(0, 0, ~0u), v32(10, 0, ~0u), v32(0, 10, ~0u)};
    b.clear();
    b.e.tristrip8(1, vp(p));
    EXPECT_EQ(b.lit(0, 0, 12, 12), 45);
    ASSERT_NE(b.e.setstate(42, 0), 0);
    EXPECT_EQ(b.e.getstate(30), 32);
    // The host may give a stride of its own.
    struct Wide {
        Vertex32 v;
        uint8_t pad[16];
    } w[3] = {{v32(0, 0, ~0u), {}}, {v32(10, 0, ~0u), {}}, {v32(0, 10, ~0u), {}}};
    b.e.setstate(30, sizeof(Wide));
    b.clear();
    b.e.drawtrimesh(1, reinterpret_cast<VORTELVERTEX*>(w), idx);
    EXPECT_EQ(b.lit(0, 0, 12, 12), 45);
}

TEST(DriverDraw, WideLines) {
    Board b;
    ASSERT_TRUE(b.ok);
    // From (10, 10) to (0, 10), one pixel wide: x 0 to 10 on row 10.
    b.clear();
    VORTELVERTEX a = vertex(10, 10, ~0u), c = vertex(0, 10, ~0u);
    b.e.drawline(&a, &c);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 10);
    EXPECT_EQ(b.lit(0, 10, 10, 1), 10);
    // Three wide, and a steep one five wide.
    b.clear();
    b.e.setstate(16, 3);
    b.e.drawline(&a, &c);
    EXPECT_EQ(b.art(0, 8, 12, 5),
              lines({"............", "##########..", "##########..", "##########..", "............"}));
    b.clear();
    b.e.setstate(16, 5);
    VORTELVERTEX s0 = vertex(6, 2, ~0u), s1 = vertex(6, 9, ~0u);
    b.e.drawline(&s1, &s0);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 35);
    EXPECT_EQ(b.lit(4, 2, 5, 7), 35);
    // A diagonal, two wide: a band two pixels high along the line.
    b.clear();
    b.e.setstate(16, 2);
    VORTELVERTEX d0 = vertex(0, 0, ~0u), d1 = vertex(8, 8, ~0u);
    b.e.drawline(&d0, &d1);
    EXPECT_EQ(b.art(0, 0, 10, 10),
              lines({"#.........", "##........", ".##.......", "..##......", "...##.....", "....##....",
                     ".....##...", "......##..", ".......#..", ".........."}));
    // Meshes and strips of lines; the packed strip joins count + 1 vertices.
    b.e.setstate(16, 1);
    b.clear();
    Vertex32 v[4] = {v32(0, 0, ~0u), v32(10, 0, ~0u), v32(10, 10, ~0u), v32(0, 10, ~0u)};
    const uint32_t pairs[4] = {0, 1, 3, 2};
    EXPECT_EQ(b.e.drawlinemesh(2, vp(v), pairs), 2);
    EXPECT_EQ(b.lit(0, 0, 12, 12), 20);
    b.clear();
    const uint32_t path[4] = {0, 1, 2, 3};
    b.e.drawlinestrip(3, vp(v), path);
    EXPECT_EQ(b.lit(0, 0, 12, 12), 30);
    b.clear();
    b.e.linestrip8(2, vp(v));
    EXPECT_EQ(b.lit(0, 0, 12, 12), 20);
}

TEST(DriverDraw, SpritesAndPoints) {
    Board b;
    ASSERT_TRUE(b.ok);
    b.clear();
    VORTELVERTEX a = vertex(2, 3, ~0u), c = vertex(12, 9, ~0u);
    b.e.drawsprite(&a, &c);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 60);
    EXPECT_EQ(b.lit(2, 3, 10, 6), 60);
    // Corners given the other way round make the same quad.
    b.clear();
    b.e.drawsprite(&c, &a);
    EXPECT_EQ(b.lit(2, 3, 10, 6), 60);
    // A sprite is culled as a quad: top right to bottom left winds back.
    b.clear();
    VORTELVERTEX tr = vertex(12, 3, ~0u), bl = vertex(2, 9, ~0u);
    b.e.drawsprite(&tr, &bl);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 0);
    b.e.setstate(2, 0);
    b.e.drawsprite(&tr, &bl);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 60);
    // A mesh of two.
    b.clear();
    Vertex32 v[4] = {v32(0, 0, ~0u), v32(4, 4, ~0u), v32(10, 10, ~0u), v32(13, 12, ~0u)};
    const uint32_t pairs[4] = {0, 1, 2, 3};
    EXPECT_EQ(b.e.drawspritemesh(2, vp(v), pairs), 2);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 16 + 6);

    // Points: one pixel each, singly, by index and packed.
    b.clear();
    VORTELVERTEX p = vertex(5.5f, 6.5f, 0xFFFF0000);
    b.e.drawpoint(&p);
    EXPECT_EQ(b.read(5, 6, 1, 1)[0], kRed);
    const uint32_t which[2] = {0, 3};
    EXPECT_EQ(b.e.drawpointmesh(2, vp(v), which), 2);
    EXPECT_EQ(b.e.pointstrip8(3, vp(v)), 3);
    EXPECT_EQ(b.lit(0, 0, 20, 20), 1 + 4);
}

TEST(DriverDraw, TexturedTriangleScalesCoordinatesByTheLongerSide) {
    Board b;
    ASSERT_TRUE(b.ok);
    // An 8 x 8 texture, red on the left half, green on the right.
    uint16_t texels[64];
    for (int i = 0; i < 64; ++i) texels[i] = (i % 8) < 4 ? kRed : kGreen;
    VORTELTEXTURE* t = b.e.talloc(8, 8, kRgb565, 0, 0);
    ASSERT_NE(t, nullptr);
    b.e.tupdate(t, texels, nullptr);
    b.e.setstate(7, 0);
    ASSERT_EQ(b.e.settexture(reinterpret_cast<intptr_t>(t)), 1);
    b.clear();
    // u and v go to the board multiplied by rhw; rhw 0.5 everywhere keeps
    // the mapping affine.
    VORTELVERTEX q[4] = {vertex(0, 0, ~0u, 0.5f, 0.5f, 0, 0), vertex(16, 0, ~0u, 0.5f, 0.5f, 1, 0),
                         vertex(16, 16, ~0u, 0.5f, 0.5f, 1, 1), vertex(0, 16, ~0u, 0.5f, 0.5f, 0, 1)};
    b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
    EXPECT_EQ(b.read(3, 8, 1, 1)[0], kRed);
    EXPECT_EQ(b.read(12, 8, 1, 1)[0], kGreen);
    // A non-square texture: 256 spans its longer side, so u and v from 0
    // to 1 still cover all of it.
    uint16_t wide[16 * 4];
    for (int i = 0; i < 64; ++i) wide[i] = (i % 16) < 8 ? kBlue : kWhite;
    VORTELTEXTURE* w = b.e.talloc(16, 4, kRgb565, 0, 0);
    ASSERT_NE(w, nullptr);
    b.e.tupdate(w, wide, nullptr);
    b.e.settexture(reinterpret_cast<intptr_t>(w));
    b.clear();
    b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
    EXPECT_EQ(b.read(3, 3, 1, 1)[0], kBlue);
    EXPECT_EQ(b.read(12, 12, 1, 1)[0], kWhite);

    // The chroma key drops the red texels; transparency 0 keeps them.
    b.e.settexture(reinterpret_cast<intptr_t>(t));
    b.e.setstate(12, int32_t(0xFFFF0000));
    b.e.setstate(10, 1);
    b.clear();
    b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
    EXPECT_EQ(b.read(3, 8, 1, 1)[0], 0);
    EXPECT_EQ(b.read(12, 8, 1, 1)[0], kGreen);
    b.e.setstate(10, 0);
    b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
    EXPECT_EQ(b.read(3, 8, 1, 1)[0], kRed);

    // Untextured again: the vertex colour alone.
    b.e.settexture(0);
    VORTELVERTEX p0 = vertex(20, 0, 0xFF0000FF), p1 = vertex(30, 0, 0xFF0000FF),
                 p2 = vertex(20, 10, 0xFF0000FF);
    b.e.drawtri(&p0, &p1, &p2);
    EXPECT_EQ(b.read(21, 1, 1, 1)[0], kBlue);
}

TEST(DriverStates, FogOnThePixels) {
    Board b;
    ASSERT_TRUE(b.ok);
    auto quadAt = [&](float rhw) {
        VORTELVERTEX q[4] = {vertex(0, 0, 0xFFFF0000, 0.5f, rhw), vertex(8, 0, 0xFFFF0000, 0.5f, rhw),
                             vertex(8, 8, 0xFFFF0000, 0.5f, rhw), vertex(0, 8, 0xFFFF0000, 0.5f, rhw)};
        b.clear();
        b.e.drawquad(&q[0], &q[1], &q[2], &q[3]);
        return b.read(4, 4, 1, 1)[0];
    };
    b.e.setstate(15, int32_t(0xFF00FF00));
    uint8_t full[64], none[64] = {};
    std::memset(full, 255, sizeof full);
    // A table of the host's own.
    b.e.setstate(20, reinterpret_cast<intptr_t>(full));
    EXPECT_EQ(quadAt(1.0f), kRed); // fog mode off
    b.e.setstate(21, 1);
    EXPECT_EQ(quadAt(1.0f), kGreen);
    b.e.setstate(20, reinterpret_cast<intptr_t>(none));
    EXPECT_EQ(quadAt(1.0f), kRed);
    // The driver's linear table from near 0 to far 65536: near is clear,
    // far mostly fog.
    b.e.setstate(22, 0);
    b.e.setstate(23, 1);
    EXPECT_EQ(quadAt(1.0f), kRed);
    const uint16_t far = quadAt(1.0f / 60000.0f);
    EXPECT_LT(far >> 11, 10);
    EXPECT_GT((far >> 5) & 63, 40);
    b.e.setstate(21, 0);
    EXPECT_EQ(quadAt(1.0f / 60000.0f), kRed);
}

// ---------------------------------------------------------------------------
// A first frame through the driver and the rasteriser, saved as a PNG file.

namespace {

bool writePng(const std::string& path, const std::vector<uint16_t>& px, int w, int h) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const uint16_t p = px[size_t(y) * size_t(w) + size_t(x)];
            row[size_t(x) * 3 + 0] = uint8_t(((p >> 11) << 3) | (p >> 13));
            row[size_t(x) * 3 + 1] = uint8_t((((p >> 5) & 63) << 2) | ((p >> 9) & 3));
            row[size_t(x) * 3 + 2] = uint8_t(((p & 31) << 3) | ((p >> 2) & 7));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

} // namespace

TEST(DriverFirstFrame, DrawnThroughTheDriverAndSaved) {
    Board b(1, 1); // 640 x 480
    ASSERT_TRUE(b.ok);
    b.e.window(2);
    drawFirstFrame(b.e, 640, 480);
    EXPECT_EQ(b.e.getstate(59), 2);
    // What was shown is what the driver reads back from the front buffer.
    b.e.window(1);
    const auto px = b.read(0, 0, 640, 480);
    auto frame = reinterpret_cast<FrameFn>(dlsym(b.glide.lib, plat::glide3::kHostFrame));
    plat::glide3::Frame shown{};
    ASSERT_TRUE(frame && frame(&shown));
    ASSERT_EQ(shown.width, 640);
    ASSERT_EQ(shown.height, 480);
    EXPECT_EQ(std::memcmp(shown.pixels, px.data(), px.size() * 2), 0);
    // A few landmarks: the centre spot, the red line, the boards, a flash.
    EXPECT_EQ(px[size_t(240) * 640 + 320], 0x0010);    // the badge's ring
    EXPECT_EQ(px[size_t(258) * 640 + 316], kRed);      // its centre
    EXPECT_NE(px[size_t(219) * 640 + 275], 0x0000);    // keyed: the circle shows through
    EXPECT_GE(px[size_t(300) * 640 + 240] & 0x1F, 28); // the circle
    EXPECT_EQ(px[size_t(264) * 640 + 100], 0xE000);
    EXPECT_EQ(px[size_t(460) * 640 + 5] >> 11, 31);
    EXPECT_EQ(px[size_t(8) * 640 + 10], 0xFFE0);

    const char* tmp = std::getenv("HOCKEY_TEST_TMP");
    const std::string dir = tmp && *tmp ? tmp : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/driver_first_frame.png";
    ASSERT_TRUE(writePng(path, px, 640, 480));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}
