// The ice surface's own numbers: the base grid, the colours the house light
// and the ice wear give the logo layer, the reflections, the grid and the
// scratches, the goal lines and the end the circles are drawn at. (Drawn,
// through the arena, in match_render_test.)
#include "arena/chars/charset.h"
#include "arena/ice/ice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

class Ice : public ::testing::Test {
  protected:
    void SetUp() override { REFL_Init(nullptr, 0); }
    void TearDown() override { REFL_Shutdown(); }
};

TEST_F(Ice, TheGridCoversTheRinkInSixColumnsAndElevenRows) {
    struct Case {
        int international, point;
        float x, z;
    } cases[] = {
        // The column step rounded toward zero: 4128 / 5 = 825.6, 4848 / 5 = 969.6.
        {0, 0, -2064, -4820},  {0, 5, -2064 + 5 * 825, -4820}, {0, 6, -2064, -4820 + 964},
        {0, 65, 2061, 4820},   {1, 0, -2424, -4820},           {1, 65, -2424 + 5 * 969, 4820},
    };
    for (const Case& c : cases) {
        REFL_Init(nullptr, c.international);
        float p[3];
        REFL_GridPoint(c.point, p);
        EXPECT_EQ(p[0], c.x) << c.international << " " << c.point;
        EXPECT_EQ(p[1], 0.0f);
        EXPECT_EQ(p[2], c.z) << c.international << " " << c.point;
    }
    // Ten rows of five quads, row-major, each from a point to the next row
    // and back.
    int q[4];
    REFL_GridQuad(0, q);
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{0, 6, 7, 1}));
    REFL_GridQuad(7, q);
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{8, 14, 15, 9}));
    REFL_GridQuad(49, q);
    EXPECT_EQ((std::vector<int>{q[0], q[1], q[2], q[3]}), (std::vector<int>{58, 64, 65, 59}));
}

TEST_F(Ice, GoalLinesReachPastTheBoardsOnlyOnTheInternationalRink) {
    for (int intl : {0, 1}) {
        REFL_Init(nullptr, intl);
        const float w = intl ? 2424.0f + 360.0f : 2064.0f;
        for (int e = 0; e < 2; ++e) {
            float a[3], b[3];
            REFL_GoalLine(e, a, b);
            const float z = e == 0 ? 4268.0f : -4268.0f;
            EXPECT_EQ(a[0], -w);
            EXPECT_EQ(b[0], w);
            EXPECT_EQ(a[2], z);
            EXPECT_EQ(b[2], z);
            EXPECT_EQ(a[1], 0.0f);
        }
    }
}

TEST_F(Ice, TheCirclesLieAtTheEndAwayFromTheCamera) {
    EXPECT_FLOAT_EQ(REFL_CircleZ(0.0f), -3309.66f);
    EXPECT_FLOAT_EQ(REFL_CircleZ(4000.0f), -3309.66f);
    EXPECT_FLOAT_EQ(REFL_CircleZ(-0.5f), 3309.66f);
    EXPECT_FLOAT_EQ(REFL_CircleZ(-4000.0f), 3309.66f);
}

TEST_F(Ice, HouseLightAndWearColourTheIce) {
    struct Case {
        float house, wear;
        uint32_t logo, reflection, grid, scratch;
    } cases[] = {
        // Full light on fresh ice: the strongest reflections, the faintest scratches.
        {1.0f, 0.0f, 0xB4FFFFFF, 0x60FFFFFF, 0xFFF0F0FF, 0x18FFFFFF},
        // Worn ice reflects nothing and scratches most.
        {1.0f, 1.0f, 0xB4FFFFFF, 0x00FFFFFF, 0xFFF0F0FF, 0x88FFFFFF},
        {0.5f, 0.5f, 0x5A7F7FB1, 0x307F7F7F, 0xFF7878AA, 0x50FFFFFF},
        // Dark: black, the blue lifted by 50; wear outside 0..1 is clamped.
        {0.0f, 2.0f, 0x00000032, 0x00000000, 0xFF000032, 0x88FFFFFF},
        {0.0f, -1.0f, 0x00000032, 0x60000000, 0xFF000032, 0x18FFFFFF},
    };
    for (const Case& c : cases) {
        REFL_SetIceWear(c.wear);
        REFL_SetHouseLight(c.house);
        SCOPED_TRACE(testing::Message() << c.house << " " << c.wear);
        EXPECT_EQ(REFL_LogoColour(), c.logo);
        EXPECT_EQ(REFL_ReflectionColour(), c.reflection);
        EXPECT_EQ(REFL_ScratchColour(), c.scratch);
        for (int i : {0, 33, 65}) EXPECT_EQ(REFL_GridColour(i), c.grid);
        EXPECT_EQ(REFL_GetIceWear(), std::clamp(c.wear, 0.0f, 1.0f));
        EXPECT_EQ(REFL_GetHouseLight(), c.house);
    }
    // The wear alone re-tints the reflections with the light as it stands.
    REFL_SetHouseLight(1.0f);
    REFL_SetIceWear(0.25f);
    EXPECT_EQ(REFL_ReflectionColour(), 0x48FFFFFFu);
    EXPECT_EQ(REFL_ScratchColour(), 0x34FFFFFFu);
}

TEST(IceQuad, TheCharactersReflectionsFadeWithWearAndDarkness) {
    struct Case {
        float house, wear;
        uint32_t colour;
    } cases[] = {
        {1.0f, 0.0f, 0xC0F0F0F0}, // a quarter of the reflection shows
        {1.0f, 1.0f, 0xFFF0F0F0}, // worn: none
        {0.75f, 0.0f, 0xD0969696}, // 240 x 0.625 = 150; 192 + 16
        {0.5f, 0.0f, 0xE03C3C3C},  // 240 x 0.25 = 60; 192 + 32
        {0.5f, 0.5f, 0xFF3C3C3C},  // 192 + 31.5 + 32 = 255.5, clamped
        {0.0f, 0.0f, 0xFF000000}, // grey below zero is black
    };
    for (const Case& c : cases) {
        uint32_t colour = 0;
        CHAR_IceQuad(c.house, c.wear, &colour);
        EXPECT_EQ(colour, c.colour) << std::hex << colour << " for " << c.house << " " << c.wear;
    }
}

} // namespace
