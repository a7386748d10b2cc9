// The debug shapes drawn through brenka2z and the rasteriser, read back: the
// cross and the arrow from the built arena archive at their points (the
// arrow turned as asked), and the marker that stands in for a shape whose
// model is missing or corrupt, with the font left null and a message.
#include "match/debugshape/debugshape.h"

#include "engine/math/projection.h"
#include "engine/plissen/renderer.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "gfx/dtex/dtex.h"
#include "gfx/font/font.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"
#include "tools/mkdata/lib/gametree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr float kDebugShapePi = 3.14159265f;

class DebugShapeFrame : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Again with a depth buffer.
        ASSERT_NE(VORTEL.setvideomode(VORTEL_matchmode(640, 480, 16, 2, 0), 2, 1), 0);
        XFORM_reset();
        ResetProjection();
        view_.m_camera.SetTranslation(0, 0, -500);
        view_.m_near = 10, view_.m_far = 5000;
        view_.SetupProjection();
        gRenderer.AllocVertices(2500);
        gRenderer.SetView(&view_);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        ASSERT_TRUE(plat::set_game_dir(game_.c_str()));
        // Paths relative to the game folder, whatever folder an earlier test
        // of the program installed the game in; nothing left open.
        std::memcpy(savedDirectory_, gGameSettings.gameDirectory, sizeof savedDirectory_);
        std::memcpy(savedInstalled_, gGameSettings.installedFrom, sizeof savedInstalled_);
        gGameSettings.gameDirectory[0] = gGameSettings.installedFrom[0] = 0;
        GAMEFILE_OpenArchiveByName(nullptr);
    }
    void TearDown() override {
        DEBUG_FreeShapes();
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        std::memcpy(gGameSettings.gameDirectory, savedDirectory_, sizeof savedDirectory_);
        std::memcpy(gGameSettings.installedFrom, savedInstalled_, sizeof savedInstalled_);
        plat::set_game_dir(nullptr);
        gRenderer.SetView(nullptr);
        gRenderer.FreeVertices();
        close_display();
        RENDER_setvertexformat(0);
        XFORM_reset();
        ResetProjection();
        Draw::TearDown();
    }

    // A frame on a white ground (so that the black marker shows), read back
    // from the render buffer in 565.
    std::vector<uint16_t> frame(const std::function<void()>& draw) {
        EXPECT_EQ(WINDOW_display(), 1);
        WINDOW_clear(0);
        EXPECT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        gRenderer.BeginFrame();
        VORTEL.clearwindow();
        std::vector<uint16_t> px(size_t(640) * 480, 0xFFFF);
        EXPECT_NE(VORTEL.writerect(0, 0, 640, 480, px.data()), 0);
        draw();
        gRenderer.EndFrame();
        EXPECT_NE(VORTEL.readrect(0, 0, 640, 480, px.data()), 0);
        return px;
    }
    // Where the renderer puts a world point.
    static std::pair<int, int> screen(float x, float y, float z) {
        CVector3 p(x, y, z);
        VORTELVERTEX v{};
        gRenderer.TransformToScreen(&p, &v, nullptr);
        return {int(v.x), int(v.y)};
    }
    static uint16_t at(const std::vector<uint16_t>& px, float x, float y, float z) {
        const auto [sx, sy] = screen(x, y, z);
        EXPECT_TRUE(sx >= 0 && sx < 640 && sy >= 0 && sy < 480) << x << "," << y << "," << z;
        return sx >= 0 && sx < 640 && sy >= 0 && sy < 480 ? px[size_t(sy * 640 + sx)] : 0;
    }
    static bool yellow(uint16_t p) { return (p >> 11) >= 24 && ((p >> 5) & 63) >= 48 && (p & 31) < 8; }
    static bool red(uint16_t p) { return (p >> 11) >= 24 && ((p >> 5) & 63) < 16 && (p & 31) < 8; }

    CView view_;
    char savedDirectory_[sizeof gGameSettings.gameDirectory] = {};
    char savedInstalled_[sizeof gGameSettings.installedFrom] = {};
};

TEST_F(DebugShapeFrame, TheCrossAndTheArrowDrawAtTheirPointsFromTheArenaArchive) {
    ASSERT_TRUE(DEBUG_LoadShapes());
    EXPECT_TRUE(DEBUG_HasCross());
    EXPECT_TRUE(DEBUG_HasArrow());
    FONT* font = DEBUG_Font();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(FONT_getattr(font, FONT_ATTR_XSCALE), 39321);
    EXPECT_EQ(FONT_getattr(font, FONT_ATTR_YSCALE), 39321);
    EXPECT_FLOAT_EQ(FONT_getattrf(font, FONT_ATTR_Z), 11.0f / 5000);
    EXPECT_FLOAT_EQ(FONT_getattrf(font, FONT_ATTR_RHW), 1.0f / 11);

    // The arrow at x 120 turned to +x, then to -x: its shaft lies on the
    // side it points to and nowhere else.
    for (float angle : {kDebugShapePi / 2, -kDebugShapePi / 2}) {
        SCOPED_TRACE(angle);
        const float s = angle > 0 ? 1.0f : -1.0f;
        const std::vector<uint16_t> px = frame([&] {
            DEBUG_DrawCross(0xFFFFFFFF, CVector3(-200, 0, 0));
            DEBUG_DrawArrow(0xFFFFFFFF, CVector3(120, 0, 0), angle);
        });
        EXPECT_TRUE(yellow(at(px, -200, 0, 0)));
        EXPECT_TRUE(yellow(at(px, -200 + 30, 0, 0)));
        EXPECT_TRUE(yellow(at(px, -200, -30, 0)));
        EXPECT_EQ(at(px, -200 + 55, 0, 0), 0xFFFF) << "the bars end 40 from the centre";
        EXPECT_EQ(at(px, -200 + 25, 25, 0), 0xFFFF) << "between the bars";
        EXPECT_TRUE(red(at(px, 120 + s * 40, 0, 0)));
        EXPECT_TRUE(red(at(px, 120 + s * 75, 15, 0))) << "the head is wide";
        EXPECT_EQ(at(px, 120 - s * 40, 0, 0), 0xFFFF) << "nothing behind the arrow's base";
        EXPECT_EQ(at(px, 120 + s * 40, 15, 0), 0xFFFF) << "the shaft is narrow";
    }
    DEBUG_FreeShapes();
    EXPECT_FALSE(DEBUG_HasCross());
    EXPECT_EQ(DEBUG_Font(), nullptr);
    DEBUG_FreeShapes(); // twice is harmless
}

TEST_F(DebugShapeFrame, AMissingOrCorruptShapeIsAMarkerAndAMissingFontLeavesItNull) {
    struct Case {
        const char* name;
        bool archive; // an arena archive with a corrupt cross, no arrow and a cut font
    };
    const Case cases[] = {{"corrupt entries", true}, {"no arena archive", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = tmpdir(c.archive ? "dbgshape_bad" : "dbgshape_none");
        std::filesystem::create_directories(dir);
        mkdata::GameTree tree(dir);
        if (c.archive) {
            mkdata::Bytes notAModel(64, 0xA5);
            tree.put_in_row_archive(275, "cross.pli", notAModel);
            tree.put_in_row_archive(275, "debug.ffn", mkdata::Bytes(10, 0x01));
            tree.put_in_row_archive(275, "other.bin", mkdata::Bytes(4, 0));
            ASSERT_TRUE(tree.finish());
        }
        ASSERT_TRUE(plat::set_game_dir(dir.c_str()));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(DEBUG_LoadShapes());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("DEBUG_LoadShapes - model cross is missing or refused"), std::string::npos) << said;
        EXPECT_NE(said.find("DEBUG_LoadShapes - model arrow is missing or refused"), std::string::npos) << said;
        EXPECT_NE(said.find("debug.ffn"), std::string::npos) << said;
        EXPECT_FALSE(DEBUG_HasCross());
        EXPECT_FALSE(DEBUG_HasArrow());
        EXPECT_EQ(DEBUG_Font(), nullptr);

        // The marker: 4 pixels each way in 0xFF000000, at the projected point.
        const std::vector<uint16_t> px = frame([] {
            DEBUG_DrawCross(0xFFFFFFFF, CVector3(-100, 0, 0));
            DEBUG_DrawArrow(0xFFFFFFFF, CVector3(100, 50, 0), 1.0f);
        });
        // Within a pixel of where the renderer rounds the point to.
        auto dark = [&](int x, int y) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (px[size_t((y + dy) * 640 + x + dx)] == 0) return true;
            return false;
        };
        for (const auto& [x, y] : {screen(-100, 0, 0), screen(100, 50, 0)}) {
            EXPECT_TRUE(dark(x - 3, y)) << x << "," << y;
            EXPECT_TRUE(dark(x, y + 3)) << x << "," << y;
            EXPECT_FALSE(dark(x + 8, y)) << x << "," << y;
            EXPECT_FALSE(dark(x + 5, y + 5)) << x << "," << y;
        }
        EXPECT_LE(std::count(px.begin(), px.end(), uint16_t(0)), 2 * 17) << "two markers and nothing else";
        DEBUG_FreeShapes();
        plat::set_game_dir(nullptr);
    }
}

} // namespace
