// The team comparison drawn through brenka2z and the rasteriser with the
// builder's overlay shapes and the library's font, read back from a
// screenshot: each of the eight visible rows of the 18-row list shows its
// three texts in the font's grey, in its own 20-pixel band.
#include "broadcast/overlay/ovshapes.h"
#include "broadcast/tests/overlay_fixture.h"
#include "engine/rendercaps/rendercaps.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/screens.h"
#include "frontend/ingame/screens/stats.h"
#include "gfx/render/render.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/xform/xform.h"
#include "match/stats/stats.h"
#include "shell/ctrl/ctrl.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

// Draws the team comparison into the real frame buffer, saves it as a screenshot and counts grey
// pixels where each text should be. SetUp brings up the renderer, the textures, the panels and the
// menus in that order, and TearDown takes them down again. Time comes from this variable, which
// the panels read through the tick source, so a frame moves on only by the ticks given to frame().
uint32_t spNow = 1000;

class StatsPicture : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        // A skip or a fatal failure in the base fixture does not stop this function, and nothing
        // below works without a display.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(overlay_world());
        overlay_players();
        RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
        RENDER_setvertexformat(3);
        gTexPageManager.Init(4 << 20);
        gTexFonts.Init();
        gRenderCaps.bits[0] |= RCAPS_COLOUR;
        GROVER_SetTickSource([] { return spNow; });
        GROVER_SetScreenSize(640, 480);
        GROVER_Init();
        ASSERT_EQ(WINDOW_display(), 1);
        ASSERT_EQ(VORTEL.window(VORTELBUFFER_FRONT), 1);
        VORTEL.setstate(VS_CULL, 0);
        std::vector<mkdata::ArchiveEntry> entries = mkdata::overlay_shape_files();
        size_t size = 0;
        const uint8_t* font = FONT_defaultresource(&size);
        // The font goes into the same archive as the shapes, so one load supplies both to the
        // screens.
        entries.push_back({"gamesmall_E.ffn", mkdata::Bytes(font, font + size)});
        const mkdata::Bytes overlays = mkdata::make_archive(mkdata::ArchiveForm::BIGF, entries);
        OVSHAPES_LoadFrom(overlays.data(), overlays.size(), nullptr, 0);
        gTexPageManager.DoneCreatingTextures();
        CTRL_Init();
        GMInitMENU();
        GMEnableInput();
        gGMEnv = GMEnvironment{};
        dir_ = tmpdir("statspicture");
        std::filesystem::create_directories(dir_ + "/USER");
    }
    void TearDown() override {
        GMShutdownMENU();
        CTRL_Shutdown();
        OVSHAPES_Free();
        GROVER_CloseAllPanels();
        GROVER_SetTickSource(nullptr);
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        RENDER_setvertexformat(0);
        XFORM_reset();
        TXT_LoadBank(0, 6);
        BrenkaDisplay::TearDown();
    }
    // The frame after ticks on a black screen, as 5-5-5 pixels, top down.
    std::vector<uint16_t> frame(uint32_t ticks) {
        spNow += ticks;
        // Starting from black means that a grey pixel found later was drawn by this frame.
        WINDOW_clear(0);
        if (VORTEL.clearwindow) VORTEL.clearwindow();
        GROVER_Render();
        // The screenshot path is relative to the game folder, so the folder is switched to the
        // temporary one for the save.
        EXPECT_TRUE(plat::set_game_dir(dir_.c_str()));
        EXPECT_EQ(SCREEN_save("USER\\STS000.TGA"), 1);
        std::ifstream in(dir_ + "/USER/STS000.TGA", std::ios::binary);
        std::vector<uint8_t> tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        overlay_world(); // back to the game-text folder
        std::vector<uint16_t> px(640 * 480, 0);
        // A missing or short file gives an all-black picture, so the pixel counts fail instead of
        // reading past the end.
        if (tga.size() != 18 + px.size() * 2) return px;
        const bool topDown = tga[17] & 0x20;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const size_t at = 18 + (size_t(topDown ? y : 479 - y) * 640 + size_t(x)) * 2;
                px[size_t(y * 640 + x)] = uint16_t(tga[at] | tga[at + 1] << 8);
            }
        return px;
    }
    std::string dir_;
};

TEST_F(StatsPicture, EachVisibleRowOfTheTeamComparisonShowsItsTextsInTheFontsGrey) {
    gStats.team[0].goals = 3, gStats.team[0].shots = 27;
    gStats.team[1].goals = 2, gStats.team[1].shots = 31;
    GMTeamStats(0, 0, 0, 0);
    ASSERT_NE(GMGetScreenItems(0), nullptr);
    // Four frames move the clock from 1000 to 1064; the frame that is examined then adds no time.
    for (int k = 0; k < 4; ++k) frame(16);
    const std::vector<uint16_t> f = frame(0);
    // 0xff686868 in 5-5-5.
    auto grey = [&](int x, int y) { return (f[size_t(y * 640 + x)] & 0x7FFF) == (13 << 10 | 13 << 5 | 13); };
    // Counts within a box whose right and bottom edges are left out, so neighbouring rows share no
    // pixels.
    auto count = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += grey(x, y);
        return n;
    };
    // The list at (70, 92) of the panel at (30, 35): rows 440 x 20.
    const int left = 30 + 70, top = 35 + 92;
    for (int row = 0; row < 8; ++row) {
        SCOPED_TRACE(row);
        const int y0 = top + 20 * row, y1 = y0 + 20;
        // The limits only ask that some text is there; they are low because a value may be a
        // single digit.
        EXPECT_GT(count(left, left + 80, y0, y1), 2) << "the away value";
        EXPECT_GT(count(left + 120, left + 320, y0, y1), 10) << "the label";
        EXPECT_GT(count(left + 360, left + 440, y0, y1), 2) << "the home value";
    }
    // Below the eighth row the list shows nothing.
    EXPECT_EQ(count(left, left + 80, top + 160, top + 160 + 20), 0);
}

} // namespace
