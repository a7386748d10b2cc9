// The match view's hotkeys and the small match services: the camera each
// view key asks for and when it asks for none, the team skill code from the
// set-up, and the planar interpolation.
#include "match/fight/fight.h"
#include "match/hotkeys/hotkeys.h"
#include "match/tests/match_fixture.h"
#include "shell/ctrl/ctrl.h"

#include <cmath>

namespace matchtest {
namespace {

class Hotkeys : public MatchTest {
  protected:
    void TearDown() override {
        FIGHT_ForceState(0, -1, -1);
        REPLAY_SetMode(1);
        MatchTest::TearDown();
    }
};

TEST_F(Hotkeys, EachViewKeyAsksForItsCameraButTheSixth) {
    build();
    CTRL_ClearKeyHandlers();
    MATCH_RegisterViewHotkeys();
    // Registered: the table hands the handlers back when they are replaced.
    for (int code : {0x5E00, 0x5F00, 0x6000, 0x6100, 0x6200, 0x6300, 9}) {
        CTRLKEYHANDLER h = CTRL_SetKeyHandler(code, nullptr, 1);
        EXPECT_NE(h, nullptr) << std::hex << code;
        CTRL_SetKeyHandler(code, h, 1);
    }
    const int want[6] = {5, 4, 3, 9, 11, -1};
    for (int n = 0; n < 6; ++n) EXPECT_EQ(MATCH_ViewKey(0x5E00 + 0x100 * n), want[n]) << n;
    // Not while a replay plays back, nor during a fight.
    REPLAY_SetMode(4);
    EXPECT_EQ(MATCH_ViewKey(0x5E00), -1);
    REPLAY_SetMode(1);
    FIGHT_ForceState(3, 5, 25);
    ASSERT_TRUE(FIGHT_IsActive());
    EXPECT_EQ(MATCH_ViewKey(0x5E00), -1);
    // The overlay key turns the view and says which way it now looks.
    const int before = MATCH_GetViewFlag();
    EXPECT_EQ(MATCH_OverlayKey(9), 1 - before);
    EXPECT_EQ(MATCH_OverlayKey(9), before);
}

TEST_F(Hotkeys, TheSkillCodeIsTheSmallerLevelPlusTenTimesTheTeam) {
    struct Case {
        int mode, side, aiLevel, teamLevel, team, want;
    };
    const Case cases[] = {
        {2, 0, 3, 5, 7, 73},  // the AI level is the smaller
        {2, 1, 6, 2, 12, 122}, // the team's level is
        {4, 1, 6, 5, 3, 31},   // game mode 4: the side itself
        {4, 0, 6, 5, 0, 0},
    };
    for (const Case& c : cases) {
        setup().gameMode = uint8_t(c.mode);
        setup().teamWords[c.side] = (setup().teamWords[c.side] & ~(7u << 12)) | uint32_t(c.aiLevel) << 12;
        setup().team[c.side].word0 = uint32_t(c.teamLevel) << 6 | uint32_t(c.team);
        EXPECT_EQ(MATCH_GetTeamSkillCode(c.side), c.want) << c.mode << " " << c.side;
    }
    EXPECT_EQ(MATCH_GetArenaCode(), setup().homeTeam);
}

TEST(BarycentricInterpolate, WeightsTheCornersByTheOppositeAreas) {
    const float t[3][2] = {{0, 0}, {4, 0}, {0, 4}};
    const float v[3][2] = {{10, 1}, {20, 2}, {40, 4}};
    struct Case {
        float p[2], want[2];
    };
    const Case cases[] = {
        {{0, 0}, {10, 1}},
        {{4, 0}, {20, 2}},
        {{2, 0}, {15, 1.5f}},
        {{1, 1}, {0.5f * 10 + 0.25f * 20 + 0.25f * 40, 0.5f * 1 + 0.25f * 2 + 0.25f * 4}},
    };
    for (const Case& c : cases) {
        float out[2];
        BarycentricInterpolate2D(t, c.p, v, out);
        EXPECT_NEAR(out[0], c.want[0], 1e-4f);
        EXPECT_NEAR(out[1], c.want[1], 1e-4f);
    }
    // A triangle of no area: its area counts as 0.01, the result stays finite.
    const float line[3][2] = {{0, 0}, {1, 1}, {2, 2}};
    const float p[2] = {0.1f, 0.0f};
    float out[2];
    BarycentricInterpolate2D(line, p, v, out);
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
    // The sub-areas 0.05, 0.1 and 0.05 over 0.01.
    EXPECT_NEAR(out[0], 5 * 10 + 10 * 20 + 5 * 40, 1e-2f);
    EXPECT_NEAR(out[1], 5 * 1 + 10 * 2 + 5 * 4, 1e-3f);
}

} // namespace
} // namespace matchtest
