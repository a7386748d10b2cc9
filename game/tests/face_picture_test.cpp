// A player's face in the match's picture, through the program itself: a
// skater brought in front of a stand-in camera close on his head shows a
// face (skin in the head's box, eyes darker than the skin around them), and
// the same scenario run twice gives the same pictures byte for byte. Two
// short runs of the program (about a minute under the sanitizers).
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace shelltest;

namespace {

class FacePicture : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "HOCKEY_GAME_DIR is not set";
        dir = shelltest::scratch("faces");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }
};

// Skater 1 of the home side placed facing the camera, which stands at his
// eyes' height a few feet in front of him.
const char* kCloseUp = "# close on a player's face\nseed 77\npresentation 0\nrules 0x58174d # without the cut-scenes\nat 8 faceoff\n"
                       "camera 0 262 2860 -1.5708 0.02 0.35\n"
                       "at 40 actor 1 0 3000 180\n"
                       "screenshot 42\nscreenshot 43\n";

// Skin of any of the faces' tones: warm, red over green over blue.
bool skin(RGB c) {
    return c.r >= 8 && c.r > c.b + 3 && c.r >= c.g && c.g >= c.b;
}
int brightness(RGB c) {
    return c.r + c.g + c.b;
}

TEST_F(FacePicture, APlayerCloseUpShowsAFaceAndTheRunRepeats) {
    std::string log;
    const std::vector<Shot> shots = run(dir, kCloseUp, 44, &log);
    ASSERT_EQ(shots.size(), 2u) << log;
    const Shot& s = shots[0];
    const Character* player = nullptr;
    for (const Character& c : s.chars)
        if (c.index == 1) player = &c;
    ASSERT_NE(player, nullptr) << log;
    if (const char* file = std::getenv("FACE_PICTURE_DUMP")) {
        if (FILE* f = std::fopen(file, "wb")) {
            std::fwrite(s.bytes.data(), 1, s.bytes.size(), f);
            std::fclose(f);
        }
    }
    // The head's box on the picture: from the chin to the brow, about a
    // head wide, around his logged point raised to the eyes of a skater
    // standing up. His stance leans him toward the camera and carries his
    // face lower: the box begins at the brow, the first row below the
    // helmet that is a third skin, looked for over two head heights down.
    std::array<float, 2> eyes = project(s, player->at[0], 257.0f, player->at[2]);
    const std::array<float, 2> chin = project(s, player->at[0], 242.0f, player->at[2]);
    const float span = std::max(8.0f, std::fabs(chin[1] - eyes[1]));
    auto skin_row = [&](int y) {
        int n = 0, w = 0;
        for (int x = int(eyes[0] - span * 1.3f); x <= int(eyes[0] + span * 1.3f); ++x, ++w)
            n += s.inside(x, y) && skin(s.at(x, y));
        return 3 * n > w;
    };
    int brow = int(eyes[1] - span);
    while (brow < int(eyes[1] + 3 * span) && !skin_row(brow)) ++brow;
    eyes[1] = float(brow) + 0.3f * span;
    int skinCount = 0, total = 0;
    long skinLight = 0;
    for (int y = brow; y <= int(eyes[1] + span * 1.3f); ++y)
        for (int x = int(eyes[0] - span * 1.3f); x <= int(eyes[0] + span * 1.3f); ++x) {
            if (!s.inside(x, y)) continue;
            ++total;
            if (skin(s.at(x, y))) ++skinCount, skinLight += brightness(s.at(x, y));
        }
    ASSERT_GT(total, 100);
    EXPECT_GT(skinCount, total / 5) << "no face in the head's box at " << eyes[0] << "," << eyes[1];
    // The eyes' row holds pixels clearly darker than the skin's mean.
    const int mean = skinCount ? int(skinLight / skinCount) : 0;
    int darker = 0;
    for (int y = int(eyes[1] - span * 0.4f); y <= int(eyes[1] + span * 0.4f); ++y)
        for (int x = int(eyes[0] - span * 1.2f); x <= int(eyes[0] + span * 1.2f); ++x)
            if (s.inside(x, y) && brightness(s.at(x, y)) * 2 < mean) ++darker;
    EXPECT_GT(darker, 4);
    // The same scenario again: the same pictures.
    std::string again;
    const std::vector<Shot> second = run(dir, kCloseUp, 44, &again);
    ASSERT_EQ(second.size(), shots.size());
    for (size_t i = 0; i < shots.size(); ++i) EXPECT_TRUE(second[i].bytes == shots[i].bytes) << shots[i].tick;
}

} // namespace
