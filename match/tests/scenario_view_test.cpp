// The scenario's picture lines: the arena, the stand-in camera and the
// screenshot ticks, with the lines that do not parse left out.
#include "match/scenario/scenario.h"
#include "match/tests/match_fixture.h"
#include "shell/league/setup.h"

#include <cstring>

namespace matchtest {
namespace {

TEST(ScenarioView, ArenaCameraAndScreenshots) {
    std::string dir = scratch("scenario");
    ASSERT_FALSE(dir.empty());
    const char* text = "arena 12\n"
                       "camera -3000 1500.5 0 -1.5708 0.3 0.72   # eye, heading, pitch, half angle\n"
                       "screenshot 40\nscreenshot 7\nscreenshot 7\n"
                       "arena 56\narena -1\ncamera 1 2 3 4 5\ncamera 0 0 0 0 0 0\ncamera 0 0 0 0 0 nan\n"
                       "screenshot\nscreenshot 1 2\n";
    write_file(dir + "/s.txt", std::vector<uint8_t>(text, text + std::strlen(text)));
    GameSetupRecord r{};
    EXPECT_EQ(SCENARIO_Apply(&r, (dir + "/s.txt").c_str()), 5);
    EXPECT_EQ(SCENARIO_ArenaId(), 12);
    float c[6];
    ASSERT_TRUE(SCENARIO_CameraPlacement(c));
    EXPECT_EQ(std::vector<float>(c, c + 6), (std::vector<float>{-3000, 1500.5f, 0, -1.5708f, 0.3f, 0.72f}));
    EXPECT_EQ(SCENARIO_ScreenshotCount(), 3);
    // Earliest first, once each, at or after their tick.
    EXPECT_FALSE(SCENARIO_TakeScreenshotDue(6));
    EXPECT_TRUE(SCENARIO_TakeScreenshotDue(9));
    EXPECT_TRUE(SCENARIO_TakeScreenshotDue(9));
    EXPECT_FALSE(SCENARIO_TakeScreenshotDue(39));
    EXPECT_TRUE(SCENARIO_TakeScreenshotDue(40));
    EXPECT_FALSE(SCENARIO_TakeScreenshotDue(1000));
    // A file without them, or none at all: nothing asked.
    write_file(dir + "/t.txt", std::vector<uint8_t>{'s', 'e', 'e', 'd', ' ', '1', '\n'});
    EXPECT_EQ(SCENARIO_Apply(&r, (dir + "/t.txt").c_str()), 1);
    EXPECT_EQ(SCENARIO_ArenaId(), -1);
    EXPECT_FALSE(SCENARIO_CameraPlacement(c));
    EXPECT_EQ(SCENARIO_ScreenshotCount(), 0);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

} // namespace
} // namespace matchtest
