// The capability probes: the word our driver and rasteriser give, a driver
// that cannot allocate format 3 (whose probes are then not drawn), and the
// colour distance.
#include "engine/rendercaps/rendercaps.h"
#include "gfx/dtex/dtex.h"
#include "gfx/tests/brenka_fixture.h"
#include "gfx/tests/fakelog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(RenderCapsDistance, ExpandsEachScreenFormat) {
    EXPECT_EQ(RenderCaps_ColourDistance(0x0015, 0x0000AA, true), 2); // blue 168
    EXPECT_LE(RenderCaps_ColourDistance(0x0015, 0x0000AA, true), 65);
    EXPECT_EQ(RenderCaps_ColourDistance(0xF800, 0xFF0000, true), 7);   // red 248
    EXPECT_EQ(RenderCaps_ColourDistance(0x7C00, 0xFF0000, false), 7);  // 5-5-5 red 248
    EXPECT_EQ(RenderCaps_ColourDistance(0x03E0, 0x00FF00, false), 131); // green kept to 0x7C
    EXPECT_EQ(RenderCaps_ColourDistance(0xFFFF, 0xAA0000, true), 78 + 252 + 248);
}

class RenderCapsFake : public Draw {
  protected:
    void TearDown() override {
        DTEX_reset();
        VORTEL_unloaddriver();
        VORTEL_selectbank(0);
        unsetenv("VTENV_FORMATS");
        Draw::TearDown();
    }
};

TEST_F(RenderCapsFake, NoFormatThreeMeansNoFormatThreeProbes) {
    // Format words from number 0: 3 not usable.
    setenv("VTENV_FORMATS", "0,1,1,0,1,1,1,1", 1);
    VORTEL_selectbank(1);
    ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
    FakeLog::clear();
    RenderCaps caps;
    RenderCaps_Probe(&caps);
    EXPECT_EQ(caps.bits[0] & (RCAPS_FORMAT3 | RCAPS_TEXALPHA3 | RCAPS_VERTEXALPHA3), 0);
    EXPECT_TRUE(caps.bits[0] & RCAPS_FORMAT4);
    EXPECT_TRUE(caps.bits[0] & RCAPS_FORMAT7);
    // The colour probe, formats 4 and 7, and the additive probe.
    std::string log = FakeLog::calls();
    int tris = 0;
    for (size_t at = log.find("drawtri"); at != std::string::npos; at = log.find("drawtri", at + 1)) ++tris;
    EXPECT_EQ(tris, 4) << log;
}

class RenderCapsDriver : public BrenkaDisplay {};

TEST_F(RenderCapsDriver, OurDriverDoesEverythingTheProbesAsk) {
    RenderCaps_Probe(&gRenderCaps);
    ASSERT_NE(VORTEL.getstate, nullptr);
    EXPECT_EQ(VORTEL.getstate(VS_BACKGROUNDCOLOUR), intptr_t(0xFF000000));
    // A 5-6-5 screen, formats 3, 4 and 7, texture and vertex alpha honoured,
    // additive blending: every bit.
    EXPECT_EQ(gRenderCaps.bits[0], 0xFF);
    EXPECT_EQ(gRenderCaps.bits[1], 0x03);
    EXPECT_EQ(gRenderCaps.Word(), 0x03FF);
    // The probes draw: an opaque white texture over black is not black.
    EXPECT_FALSE(RenderCaps_TestTexture(4, 0xFFFFFFFF, 0xFFFF, 0xFF000000));
    EXPECT_FALSE(RenderCaps_TestTexture(3, 0xFFFFFFFF, 0xFFFF, 0xFF000000));
    // The hook sees the pixel of every colour probe.
    static uint16_t seen;
    RenderCaps_SetProbeHook([](uint16_t p) { seen = p; });
    uint16_t pixel = RenderCaps_TestColour(0xFF00FF00);
    RenderCaps_SetProbeHook(nullptr);
    EXPECT_EQ(seen, pixel);
    EXPECT_LE(RenderCaps_ColourDistance(pixel, 0x00FF00, true), 65) << std::hex << pixel;
    DTEX_reset();
}

} // namespace
