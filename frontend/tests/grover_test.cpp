// The panel layer without a display: slots, notifications, transitions and
// their ticks, scaling, and what the drawing operations hand the renderer
// (caught at the driver's draw calls).
#include "engine/rendercaps/rendercaps.h"
#include "sys/tests/test_pool.h"
#include "frontend/grover/grover.h"
#include "gfx/clip/clip.h"
#include "gfx/render/render.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the panel layer with a hand-moved clock and hooks that record what it hands the renderer,
// so timing and geometry can be checked as plain numbers. A test opens or closes a panel, frames()
// advances g_now and renders, and the results land in shared globals: notifications in g_events,
// vertices in g_prims, reported errors in g_aborts. The fixture empties all three before each
// test, and a test clears them again just before the step it measures, because they only
// accumulate. A frame draws first and steps its transitions afterwards, so recorded vertices show
// the state before that frame's ticks.
uint32_t g_now = 1000;
std::vector<std::string> g_events;
std::vector<std::vector<VORTELVERTEX>> g_prims;
std::vector<std::string> g_aborts;

// Stores the format string unexpanded and ignores its arguments, so a test compares against the
// literal text. It returns to the caller, which lets a test go on past a reported error.
int abort_recorder(const char* format, ...) {
    g_aborts.emplace_back(format);
    return 0;
}

// Copies the four vertices by value in the order given, so the record outlives the renderer's
// buffers. The tests rely on that order: index 0 is the top left corner and index 2 the one
// diagonally opposite.
intptr_t catch_quad(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d) {
    g_prims.push_back({*a, *b, *c, *d});
    return 1;
}
intptr_t catch_tri(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c) {
    g_prims.push_back({*a, *b, *c});
    return 1;
}
// Unpacks an indexed mesh into one g_prims entry per primitive, so tests need not care which draw
// call was used. count is in primitives, so count * N indices are read: 2 triangles take 6.
template <int N>
intptr_t catch_mesh(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {
    for (int i = 0; i < count; ++i) {
        std::vector<VORTELVERTEX> p;
        for (int k = 0; k < N; ++k) {
            VORTELVERTEX w{};
            // The vertex array is stepped by the current format's size, not by
            // sizeof(VORTELVERTEX), and only that many bytes are copied. Fields beyond them stay
            // zero from the initialiser. Just the low 16 bits of an index select the vertex.
            std::memcpy(&w, reinterpret_cast<const uint8_t*>(base) + (indices[i * N + k] & 0xFFFF) * RENDER_vertexsize(),
                        size_t(RENDER_vertexsize()));
            p.push_back(w);
        }
        g_prims.push_back(p);
    }
    return 1;
}
const RENDERDRAWHOOKS kHooks{catch_tri, catch_quad, catch_mesh<3>, catch_mesh<4>, nullptr};

void draw_nothing(int, int) {}
// The panel's user value carries the fill colour, passed as an int and cast back here. Each draw
// gives a single 40 x 20 rectangle, so one panel means one entry in g_prims.
void fill_panel(int, int user) {
    GROVER_FillRect(0, 0, 40, 20, uint32_t(user));
}
// The tag is a template argument because the callback receives only the event. Each tag makes a
// separate function, which lets the log tell panels apart. Any value other than GROVER_ARRIVED is
// logged as gone.
template <int Tag>
void notify(int what) {
    g_events.push_back(std::to_string(Tag) + (what == GROVER_ARRIVED ? " arrived" : " gone"));
}

// Builds exits as well as entries: x and alpha are the values at the far end of the move, away
// from the panel's resting place. Fields not set here are zero.
GroverTransition entry(int ticks, float x = 0, float alpha = 1) {
    GroverTransition t{};
    t.x = x, t.alpha = alpha, t.duration = ticks;
    return t;
}

class Grover : public ::testing::Test {
  protected:
    // The abort hook and tick source go in before GROVER_Init, so the layer starts on the recorder
    // and the fake clock. The closing render uses up the first frame, so the first frames() call
    // in a test already moves transitions by its full ticks.
    void SetUp() override {
        TEST_MemPool();
        saved_ = SYS_aborthook;
        SYS_aborthook = abort_recorder;
        g_now = 1000;
        g_events.clear(), g_prims.clear(), g_aborts.clear();
        GROVER_SetTickSource([] { return g_now; });
        GROVER_SetScreenSize(640, 480);
        GROVER_Init();
        RENDER_setdrawhooks(&kHooks);
        RENDER_setviewport(0, 0, 1024, 768, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        GROVER_Render(); // the first frame moves nothing
    }
    // Hooks, vertex format, tick source and screen size are global state that outlives the
    // fixture, so each is put back here. Without that, a test that chose 1024 x 768 would change
    // the scale for code that runs later.
    void TearDown() override {
        GROVER_CloseAllPanels();
        RENDER_setdrawhooks(nullptr);
        RENDER_setvertexformat(0);
        GROVER_SetTickSource(nullptr);
        GROVER_SetScreenSize(640, 480);
        SYS_aborthook = saved_;
    }
    // Frames of ticks each.
    static void frames(int count, int ticks) {
        // The clock moves before the render, so each frame sees exactly the given ticks. Frames of
        // one tick avoid the cap on long frames: frames(20, 1) moves 20 ticks, but frames(1, 20)
        // would move 16.
        for (int i = 0; i < count; ++i) {
            g_now += uint32_t(ticks);
            GROVER_Render();
        }
    }

  private:
    SYS_ABORTHOOK saved_ = nullptr;
};

// Kind 0 fills slots 15, 14 and 13 downwards and then reuses 13, kind 1 takes 1 to 12 upwards, and
// kind 2 has slot 0 alone. A full kind 1 or 2 returns -1 and evicts nothing.
TEST_F(Grover, SlotsByKindAndTheThirdOverlayTellsTheOldOneItHasGone) {
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, notify<15>, 0, 0, 0, 0), 15);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, notify<14>, 0, 0, 0, 0), 14);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, notify<1>, 0, 0, 0, 0), 13);
    g_events.clear();
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, notify<2>, 0, 0, 0, 0), 13);
    // The order matters: the evicted panel hears it has gone before its replacement in the same
    // slot is told it has arrived.
    EXPECT_EQ(g_events, (std::vector<std::string>{"1 gone", "2 arrived"}));

    for (int s = 1; s <= 12; ++s)
        EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, nullptr, 0, 1, 0, 0), s);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, nullptr, 0, 1, 0, 0), -1);
    GROVER_FreePanel(7);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, nullptr, 0, 1, 0, 0), 7);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, nullptr, 0, 2, 0, 0), 0);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, nullptr, 0, 2, 0, 0), -1);
    EXPECT_EQ(GROVER_OpenPanel(0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr, 0, 2, 0, 0), -1);

    int lx, ly;
    // Panel 7 sits at the origin, so local and screen coordinates agree. After everything is
    // freed, the same query gives -1, -1.
    GROVER_PanelToLocal(7, 25, 30, &lx, &ly);
    EXPECT_EQ(lx, 25);
    EXPECT_EQ(ly, 30);
    GROVER_ClosePanel(-1), GROVER_FreePanel(-1), GROVER_ClosePanel(16); // ignored
    // Slots 13, 14 and 15 still hold panels with notify callbacks, so the empty log below does
    // show that freeing skips them.
    g_events.clear();
    GROVER_CloseAllPanels();
    EXPECT_TRUE(g_events.empty()) << "freeing all runs no notify";
    GROVER_PanelToLocal(7, 25, 30, &lx, &ly);
    EXPECT_EQ(lx, -1);
    EXPECT_EQ(ly, -1);
}

TEST_F(Grover, ArrivingAndLeavingNotifyAtTheirEnds) {
    // Without an entry the panel has arrived before the open returns; without
    // an exit it has gone when the close returns.
    int a = GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, nullptr, notify<1>, 0, 1, 0, 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"1 arrived"}));
    GROVER_ClosePanel(a);
    EXPECT_EQ(g_events.back(), "1 gone");
    EXPECT_FALSE(GROVER_IsOpen(a));

    g_events.clear();
    GroverTransition in = entry(20), out = entry(40, 0, 0);
    int b = GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, &in, &out, notify<2>, 0, 1, 1, 0);
    EXPECT_TRUE(g_events.empty());
    // Nineteen of the twenty entry ticks leave one to go, which pins the arrival to the twentieth
    // tick exactly. The exit is checked the same way, at 39 and 40.
    frames(19, 1);
    EXPECT_TRUE(g_events.empty());
    frames(1, 1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"2 arrived"}));
    // Closing with an exit only starts it: the slot stays open with the exit's 40 ticks to run,
    // and the gone notification waits for the last of them.
    GROVER_ClosePanel(b);
    EXPECT_TRUE(GROVER_IsOpen(b));
    EXPECT_EQ(GROVER_GetPanelTicks(b), 40);
    frames(39, 1);
    EXPECT_TRUE(GROVER_IsOpen(b));
    frames(1, 1);
    EXPECT_FALSE(GROVER_IsOpen(b));
    EXPECT_EQ(g_events, (std::vector<std::string>{"2 arrived", "2 gone"}));
}

// On close, the entry ticks not yet run are taken off the exit. 10 of 20 run leaves 40 - 10 = 30;
// a finished entry takes off nothing, leaving 40; 5 of 30 run leaves 20 - 25, below zero, so the
// panel goes at once.
TEST_F(Grover, TicksOfATransition) {
    struct Case {
        const char* what;
        int entryTicks, ranTicks, exitTicks, leftAfterClose;
    } cases[] = {
        {"exit over what the entry had not run", 20, 10, 40, 30},
        {"exit after a finished entry", 20, 25, 40, 40},
        {"an exit shorter than what is left ends at once", 30, 5, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_events.clear();
        GroverTransition in = entry(c.entryTicks), out = entry(c.exitTicks, 0, 0);
        int s = GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, &in, &out, notify<3>, 0, 1, 1, 0);
        frames(c.ranTicks, 1);
        GROVER_ClosePanel(s);
        EXPECT_EQ(GROVER_GetPanelTicks(s), c.leftAfterClose);
        if (c.leftAfterClose == 0) {
            EXPECT_FALSE(GROVER_IsOpen(s));
            EXPECT_EQ(g_events.back(), "3 gone");
        }
        GROVER_FreePanel(s);
    }

    // A stall moves transitions 16 ticks at most.
    GroverTransition in = entry(40);
    int s = GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, &in, nullptr, nullptr, 0, 1, 1, 0);
    // One frame of 100 ticks counts as 16, so the 40 tick entry has 24 left.
    frames(1, 100);
    EXPECT_EQ(GROVER_FrameTicks(), 16);
    EXPECT_EQ(GROVER_GetPanelTicks(s), 24);
}

TEST_F(Grover, FadesStopAtZeroAndShortExitsFadeOverAllTheirTicks) {
    for (int ticks : {40, 5, 3, 1}) {
        SCOPED_TRACE(ticks);
        GroverTransition out = entry(ticks, 0, 0);
        int s = GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, &out, nullptr, 0, 1, 1, 0);
        GROVER_ClosePanel(s);
        float last = 1;
        // The alpha is read before each step, and IsOpen is tested first because the state is only
        // wanted while the slot is in use. It must fall or hold from 1 and stay at or above 0,
        // even for exits of five ticks or fewer.
        for (int t = 0; t < ticks && GROVER_IsOpen(s); ++t) {
            const float a = GROVER_PanelState(s)->alpha;
            EXPECT_GE(a, 0.0f);
            EXPECT_LE(a, last);
            last = a;
            frames(1, 1);
        }
        EXPECT_FALSE(GROVER_IsOpen(s));
        EXPECT_EQ(last >= 0, true);
    }
    // The alpha reaches 0 five ticks before a long exit ends.
    GroverTransition out = entry(40, 0, 0);
    int s = GROVER_OpenPanel(0, 0, 10, 10, draw_nothing, nullptr, &out, nullptr, 0, 1, 1, 0);
    GROVER_ClosePanel(s);
    frames(35, 1);
    EXPECT_NEAR(GROVER_PanelState(s)->alpha, 0.0f, 1e-5f);
    // At 38 of 40 ticks the panel is still open, and the alpha must be exactly 0: the fade stops
    // there and does not run on below zero.
    frames(3, 1);
    EXPECT_EQ(GROVER_PanelState(s)->alpha, 0.0f);
}

// Virtual 640 x 480 coordinates are multiplied by 1024 / 640 = 1.6. The entry offset -640 becomes
// -1024, the corner 320, 240 becomes 512, 384, and the far corner 360, 260 becomes 576, 416.
TEST_F(Grover, ALargerScreenScalesPointsAndOffsets) {
    GROVER_SetScreenSize(1024, 768);
    GroverTransition in = entry(20, -640);
    int s = GROVER_OpenPanel(320, 240, 40, 20, fill_panel, &in, nullptr, nullptr, int(0xFF00FF00), 1, 0, 0);
    EXPECT_FLOAT_EQ(GROVER_PanelState(s)->x, -1024.0f);
    GROVER_FreePanel(s);
    s = GROVER_OpenPanel(320, 240, 40, 20, fill_panel, nullptr, nullptr, nullptr, int(0xFF00FF00), 1, 0, 0);
    g_prims.clear();
    frames(1, 1);
    ASSERT_EQ(g_prims.size(), 1u);
    EXPECT_FLOAT_EQ(g_prims[0][0].x, 512.0f);
    EXPECT_FLOAT_EQ(g_prims[0][0].y, 384.0f);
    EXPECT_FLOAT_EQ(g_prims[0][2].x, 576.0f);
    EXPECT_FLOAT_EQ(g_prims[0][2].y, 416.0f);
}

TEST_F(Grover, AnEntryFromTheLeftArrivesInHalfItsDistanceHalfWay) {
    GroverTransition in = entry(20, -200, 0);
    GROVER_OpenPanel(300, 200, 40, 20, fill_panel, &in, nullptr, nullptr, int(0xFFFFFFFF), 1, 0, 0);
    frames(10, 1); // the frame draws before it steps: the 10th frame shows 9 ticks
    // Drops the ten earlier frames so that the next one stands alone. It draws the state after 10
    // of 20 ticks: x is 300 - 100 = 200, and alpha 255 * 0.5 = 127.5 is cut to 127.
    g_prims.clear();
    frames(1, 1);
    ASSERT_EQ(g_prims.size(), 1u);
    // Half way: 100 left of its place, at half alpha.
    EXPECT_NEAR(g_prims[0][0].x, 200.0f, 0.01f);
    EXPECT_NEAR(g_prims[0][0].y, 200.0f, 0.01f);
    EXPECT_EQ(g_prims[0][0].colour >> 24, 127u);
}

TEST_F(Grover, FillsAndBoxes) {
    // The top byte of a colour is its alpha. A fill with alpha 0 is dropped before it reaches the
    // renderer, while alpha 1 is still drawn.
    GROVER_FillRect(10, 10, 5, 5, 0x00FFFFFF);
    EXPECT_TRUE(g_prims.empty());
    GROVER_FillRect(10, 10, 5, 5, 0x01FFFFFF);
    EXPECT_EQ(g_prims.size(), 1u);

    gRenderCaps.bits[0] |= RCAPS_COLOUR;
    g_prims.clear();
    GROVER_DrawBox(100, 50, 40, 20, 0xFF000000, 0xFF202020, 0xFF404040, 0xFF606060, 0xFFFFFFFF, 1);
    // With the last argument 1, four edge strips are drawn first and the face last. The face is
    // inset by 2 on every side: it starts at 102, 52 and measures 40 - 4 = 36 by 20 - 4 = 16.
    ASSERT_EQ(g_prims.size(), 5u);
    const std::vector<VORTELVERTEX>& box = g_prims.back();
    EXPECT_EQ(box[0].x, 102.0f);
    EXPECT_EQ(box[0].y, 52.0f);
    EXPECT_EQ(box[2].x - box[0].x, 36.0f);
    EXPECT_EQ(box[2].y - box[0].y, 16.0f);
    EXPECT_EQ(box[0].colour, 0xFF000000u);
    EXPECT_EQ(box[2].colour, 0xFF404040u);
    EXPECT_EQ(g_prims[0][0].colour, 0xFF7F7F7Fu) << "the left strip is lightened";
    EXPECT_EQ(g_prims[2][2].colour, 0xFF202020u) << "the right strip is darkened";
    // Without the colour probe's bit every corner takes the flat colour.
    gRenderCaps.bits[0] &= uint8_t(~RCAPS_COLOUR);
    g_prims.clear();
    GROVER_DrawBox(100, 50, 40, 20, 0xFF000000, 0xFF202020, 0xFF404040, 0xFF606060, 0xFF123456, 0);
    ASSERT_EQ(g_prims.size(), 1u);
    for (const VORTELVERTEX& v : g_prims[0]) EXPECT_EQ(v.colour, 0xFF123456u);
    EXPECT_EQ(g_prims[0][0].x, 100.0f);
}

// Each colour channel is averaged with 255 to lighten and halved to darken, both rounding down,
// with alpha left alone. For 0x03, (3 + 255) / 2 = 129 = 0x81, and 3 / 2 = 1.
TEST_F(Grover, ColourHelpers) {
    struct Case {
        uint32_t in, lightened, darkened;
    } cases[] = {
        {0xFF000000, 0xFF7F7F7F, 0xFF000000},
        {0x80FFFFFF, 0x80FFFFFF, 0x807F7F7F},
        {0x12010203, 0x12808081, 0x12000101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GROVER_LightenColour(c.in), c.lightened) << std::hex << c.in;
        EXPECT_EQ(GROVER_DarkenColour(c.in), c.darkened) << std::hex << c.in;
    }
    EXPECT_EQ(GROVER_ScaleAlpha(0xFF123456, 0.5f), 0x7F123456u);
    EXPECT_EQ(GROVER_ScaleAlpha(0x80123456, 0.0f), 0x00123456u);
}

// Turning filtering off at 800 wide has no effect, and it still reads as on. At 640 wide both
// settings take hold.
TEST_F(Grover, FilteringChangesOnlyAt640Wide) {
    GROVER_SetScreenSize(800, 600);
    GROVER_SetFiltering(0);
    EXPECT_TRUE(GROVER_Filtering());
    GROVER_SetScreenSize(640, 480);
    GROVER_SetFiltering(0);
    EXPECT_FALSE(GROVER_Filtering());
    GROVER_SetFiltering(1);
    EXPECT_TRUE(GROVER_Filtering());
}

TEST_F(Grover, WipesAndMissingPagesAreReported) {
    // No group or page: reported, and drawing goes on with nothing bound.
    GROVER_DrawIris(0.75f, 1);
    ASSERT_FALSE(g_aborts.empty());
    EXPECT_EQ(g_aborts[0], "GROVER: invalid texture page");
    // Radii of the vertices drawn, with their alphas.
    auto radii = [] {
        std::vector<std::pair<int, uint32_t>> out;
        for (const auto& p : g_prims)
            for (const VORTELVERTEX& v : p) {
                EXPECT_NEAR(v.u, v.x / 640.0f, 1e-6f);
                EXPECT_NEAR(v.v, v.y / 480.0f, 1e-6f);
                out.emplace_back(int(std::lround(std::hypot(v.x - 320, v.y - 240))), v.colour >> 24);
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    };
    // Closing three quarters: an opaque disc of 100 fading out to 150.
    using R = std::vector<std::pair<int, uint32_t>>;
    // The disc's rim and the ring's inner edge both give 100, 255 and merge into one pair, so
    // three remain.
    EXPECT_EQ(radii(), (R{{0, 255}, {100, 255}, {150, 0}}));
    // Opening a quarter: a hole fading in from 100 to 150, opaque beyond
    // (the outer ring off the screen is clipped).
    g_prims.clear();
    GROVER_DrawIris(0.25f, 0);
    R open = radii();
    EXPECT_EQ(open[0], (std::pair<int, uint32_t>(100, 0)));
    EXPECT_EQ(open[1], (std::pair<int, uint32_t>(150, 255)));
    // Clipping can put vertices at any radius past 150, so only their alpha is checked there.
    for (auto& [r, a] : open)
        if (r > 150) {
            EXPECT_GT(a, 0u) << r;
        }
    // Cleared so that the count below belongs to the null group alone, which must be reported
    // once.
    g_aborts.clear();
    GROVER_DrawShape(0, 0, nullptr, 0);
    EXPECT_EQ(g_aborts.size(), 1u);
}

} // namespace
