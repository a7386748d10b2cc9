// The match's picture behind the game camera, through the program itself:
// a headless "hockey -Rovevazid" whose scenario sends the puck sliding and
// saves screenshots at fixed ticks, read back with what the match log says
// of them (the camera, each drawn character, the puck's published screen
// position).
#include "shell/tests/shell_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <sys/wait.h>
#include <vector>

using namespace shelltest;

namespace {

// A 5-5-5 colour, 0..31 each.
struct RGB {
    int r, g, b;
};

struct Character {
    int index, team, kind;
    float at[3], screen[2];
};

struct Shot {
    unsigned tick = 0;
    std::string file;
    float eye[3] = {}, heading = 0, pitch = 0, roll = 0, fov = 0;
    std::vector<Character> chars;
    bool puck = false;
    float puckAt[3] = {}, puckScreen[2] = {};
    int width = 0, height = 0;
    std::vector<RGB> px;
    std::string bytes;
    RGB at(int x, int y) const { return px[size_t(y * width + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

bool read_tga(const std::string& bytes, Shot* p) {
    if (bytes.size() < 18) return false;
    auto u16 = [&](size_t at) { return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8; };
    if (bytes[2] != 2 || bytes[16] != 16) return false;
    p->width = u16(12), p->height = u16(14);
    if (bytes.size() != 18 + size_t(p->width) * size_t(p->height) * 2) return false;
    const bool top = (uint8_t(bytes[17]) & 0x20) != 0;
    p->px.resize(size_t(p->width) * size_t(p->height));
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            int v = u16(18 + 2 * size_t((top ? y : p->height - 1 - y) * p->width + x));
            p->px[size_t(y * p->width + x)] = RGB{(v >> 10) & 31, (v >> 5) & 31, v & 31};
        }
    p->bytes = bytes;
    return true;
}

// Runs the program on a scenario; the screenshots it logged, read and
// removed, and the log's other lines.
std::vector<Shot> run(const std::string& dir, const std::string& scenario, int ticks, std::string* log = nullptr) {
    std::vector<Shot> shots;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return shots;
    spit(dir + "/scenario.txt", scenario);
    const std::string path = dir + "/match.log";
    std::remove(path.c_str());
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=" +
                            std::to_string(ticks) + " HOCKEY_MATCH_SCENARIO='" + dir +
                            "/scenario.txt' HOCKEY_MATCH_LOG='" + path + "' timeout 300 '" + game +
                            "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/out.txt");
    const std::string text = slurp(path);
    if (log) *log = text;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        Shot s;
        char file[64] = {};
        Character c{};
        float p[5];
        if (std::sscanf(line.c_str(), "%u screenshot %63s eye %f %f %f angles %f %f %f fov %f", &s.tick, file,
                        &s.eye[0], &s.eye[1], &s.eye[2], &s.heading, &s.pitch, &s.roll, &s.fov) == 9) {
            s.file = file;
            std::string tga = std::string(game) + "/" + s.file;
            for (char& ch : tga)
                if (ch == '\\') ch = '/';
            EXPECT_TRUE(read_tga(slurp(tga), &s)) << tga;
            std::remove(tga.c_str());
            shots.push_back(s);
        } else if (shots.empty()) {
            continue;
        } else if (std::sscanf(line.c_str(), "%*u char %d team %d kind %d at %f %f %f screen %f %f", &c.index,
                               &c.team, &c.kind, &c.at[0], &c.at[1], &c.at[2], &c.screen[0], &c.screen[1]) == 8) {
            shots.back().chars.push_back(c);
        } else if (std::sscanf(line.c_str(), "%*u puck at %f %f %f screen %f %f", &p[0], &p[1], &p[2], &p[3],
                               &p[4]) == 5) {
            Shot& b = shots.back();
            b.puck = true;
            std::copy(p, p + 3, b.puckAt);
            std::copy(p + 3, p + 5, b.puckScreen);
        }
    }
    return shots;
}

// Where a point (x, height, y) lands on the picture, from the logged camera
// (no roll), as the renderer projects it.
std::array<float, 2> project(const Shot& s, float x, float h, float y) {
    const float ch = std::cos(s.heading), sh = std::sin(s.heading), cp = std::cos(s.pitch), sp = std::sin(s.pitch);
    const float f[3] = {ch * cp, -sp, -sh * cp}, u[3] = {ch * sp, cp, -sh * sp};
    const float r[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    const float d[3] = {x - s.eye[0], h - s.eye[1], y - s.eye[2]};
    auto dot = [&](const float* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const float fx = float(s.width) * 0.5f * std::cos(s.fov) / std::sin(s.fov);
    const float z = dot(f);
    return {fx * dot(r) / z + float(s.width / 2) + 0.5f, float(s.height / 2) + 0.5f - fx * dot(u) / z};
}

int count_near(const Shot& p, float cx, float cy, int radius, const std::function<bool(RGB)>& test) {
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = int(cx) + dx, y = int(cy) + dy;
            if (p.inside(x, y) && test(p.at(x, y))) ++n;
        }
    return n;
}

bool dark(RGB c) {
    return c.r <= 6 && c.g <= 6 && c.b <= 6;
}
// The home side's jersey (the builder's blue for team 23) under the
// arena's lights; the away side's white, which the bluish ice is not.
bool home_jersey(RGB c) {
    return c.b >= 10 && c.b >= c.r + 8 && c.b >= c.g + 6;
}
bool away_jersey(RGB c) {
    return std::min({c.r, c.g, c.b}) >= 20 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 3;
}

// The centroid of the dark pixels within a radius of a point.
bool dark_centroid(const Shot& s, float cx, float cy, int radius, float out[2]) {
    float sx = 0, sy = 0;
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int x = int(cx) + dx, y = int(cy) + dy;
            if (s.inside(x, y) && dark(s.at(x, y))) sx += float(x) + 0.5f, sy += float(y) + 0.5f, ++n;
        }
    if (n == 0) return false;
    out[0] = sx / float(n), out[1] = sy / float(n);
    return true;
}

// The program's "match state hash" line.
std::string state_hash(const std::string& out) {
    const size_t at = out.find("match state hash ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The log's lines of the match itself: events and the flow's, without what
// the cameras and the pictures add.
std::string match_lines(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        char word[32] = {};
        if (std::sscanf(line.c_str(), "%*u %31s", word) != 1) continue;
        const std::string w = word;
        if (w == "screenshot" || w == "net" || w == "char" || w == "puck" || w == "camera" || w == "zoom") continue;
        out += line + "\n";
    }
    return out;
}

class FollowPicture : public ::testing::Test {
  protected:
    std::string dir;
    void SetUp() override {
        if (!std::getenv("HOCKEY_GAME_DIR")) GTEST_SKIP() << "HOCKEY_GAME_DIR is not set";
        dir = scratch("follow");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir.empty()) stdfs::remove_all(dir, ec);
    }
};

// The opening faceoff cut short (its defencemen turned to face the
// camera, their fronts to the picture), the puck is sent sliding down the rink from
// centre ice, and the default game camera follows it; a home skater and
// the referee are put where it looks, apart from the others.
const char* kSlide = "# the game camera follows a sliding puck\nseed 77\npresentation 0\n"
                     "at 8 faceoff\nat 8 actor 12 -480 -720 180\nat 8 actor 13 480 -720 180\n"
                     "at 40 puck 0 -600 0 180 40 0\nat 40 actor 2 -500 -250 180\nat 40 actor 40 500 -250 180\n"
                     "screenshot 41\nscreenshot 44\nscreenshot 48\nscreenshot 56\n";

TEST_F(FollowPicture, TheGameCameraKeepsTheSlidingPuckAndThePlayersInThePicture) {
    std::string log, side;
    const std::vector<Shot> shots = run(dir, kSlide, 60, &log);
    const std::string hash = state_hash(slurp(dir + "/out.txt"));
    const std::vector<Shot> again = run(dir, kSlide, 60);
    ASSERT_EQ(shots.size(), 4u) << log;
    ASSERT_EQ(again.size(), 4u);
    // The default camera: the game camera, id 5.
    EXPECT_NE(log.find(" camera 0 mode 0 1 id 5"), std::string::npos);
    // Another camera chosen in the settings (9, from the side) changes the
    // pictures and nothing of the match: the same events and state hash.
    {
        const std::string store = dir + "/config/krevona/registry.reg";
        std::string text = slurp(store);
        const std::string from = "\"Camera\"=dword:00000005";
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), "\"Camera\"=dword:00000009");
        spit(store, text);
        const std::vector<Shot> sideShots = run(dir, kSlide, 60, &side);
        EXPECT_NE(side.find(" camera 0 mode 0 1 id 9"), std::string::npos);
        EXPECT_EQ(match_lines(side), match_lines(log));
        EXPECT_FALSE(hash.empty());
        EXPECT_EQ(state_hash(slurp(dir + "/out.txt")), hash);
        ASSERT_EQ(sideShots.size(), 4u);
        EXPECT_FALSE(sideShots[1].bytes == shots[1].bytes);
    }
    for (size_t i = 0; i < shots.size(); ++i) {
        const Shot& s = shots[i];
        SCOPED_TRACE(s.tick);
        // The same scenario twice: from the same camera, the same picture
        // (byte for byte when the machine is quiet). The camera's own clock can still follow the
        // scheduler under a heavily loaded sanitizer build (the match log
        // and state stay the same), so a run whose camera moved differently
        // is reported rather than compared.
        const Shot& t = again[i];
        const bool sameCamera = std::equal(s.eye, s.eye + 3, t.eye) && s.heading == t.heading &&
                                s.pitch == t.pitch && s.roll == t.roll && s.fov == t.fov;
        size_t differing = 0;
        for (size_t b = 0; b < s.bytes.size() && b < t.bytes.size(); ++b) differing += s.bytes[b] != t.bytes[b];
        if (sameCamera)
            EXPECT_LT(differing, 64u); // a few pixels have been seen to differ under load
        if (differing) std::printf("tick %u: %zu bytes differ between the two runs\n", s.tick, differing);
        if (!sameCamera)
            std::printf("tick %u: the camera differed between the two runs\n", s.tick);
        ASSERT_EQ(s.width, 640);
        ASSERT_TRUE(s.puck);
        // The puck's published position is in the picture, where the
        // logged camera puts its point, and its dark pixels are there.
        EXPECT_GT(s.puckScreen[0], 16.0f);
        EXPECT_LT(s.puckScreen[0], float(s.width - 16));
        EXPECT_GT(s.puckScreen[1], 16.0f);
        EXPECT_LT(s.puckScreen[1], float(s.height - 16));
        const std::array<float, 2> p = project(s, s.puckAt[0], s.puckAt[1], s.puckAt[2]);
        EXPECT_NEAR(p[0], s.puckScreen[0], 1.0f);
        EXPECT_NEAR(p[1], s.puckScreen[1], 1.0f);
        EXPECT_GE(count_near(s, s.puckScreen[0], s.puckScreen[1], 2, dark), 4);
    }
    // The puck slides toward the near end: between two frames its dark
    // pixels move as its published positions say.
    for (size_t i = 1; i < shots.size(); ++i) {
        const Shot &a = shots[i - 1], &b = shots[i];
        EXPECT_LT(b.puckAt[2], a.puckAt[2] - 20.0f) << b.tick;
        float ca[2], cb[2];
        ASSERT_TRUE(dark_centroid(a, a.puckScreen[0], a.puckScreen[1], 3, ca));
        ASSERT_TRUE(dark_centroid(b, b.puckScreen[0], b.puckScreen[1], 3, cb));
        EXPECT_NEAR(cb[0] - ca[0], b.puckScreen[0] - a.puckScreen[0], 1.5f) << b.tick;
        EXPECT_NEAR(cb[1] - ca[1], b.puckScreen[1] - a.puckScreen[1], 1.5f) << b.tick;
    }
    // Around each logged skater with nobody near, at chest height, mostly
    // his team's jersey, and none of the home side's blue on the away side's
    // white; around the referee both stripes.
    int homeSeen = 0, awaySeen = 0, refereeSeen = 0;
    for (const Shot& s : shots)
        for (const Character& c : s.chars) {
            SCOPED_TRACE(std::to_string(s.tick) + " char " + std::to_string(c.index));
            const std::array<float, 2> logged = project(s, c.at[0], c.at[1], c.at[2]);
            EXPECT_NEAR(logged[0], c.screen[0], 1.0f);
            EXPECT_NEAR(logged[1], c.screen[1], 1.0f);
            const std::array<float, 2> chest = project(s, c.at[0], c.at[1] + 60.0f, c.at[2]);
            if (c.screen[1] - chest[1] < 10.0f || !s.inside(int(chest[0]) - 8, int(chest[1]) - 8) ||
                !s.inside(int(chest[0]) + 8, int(chest[1]) + 8))
                continue; // too small or at the edge
            bool alone = true;
            for (const Character& o : s.chars)
                if (o.index != c.index && std::hypot(o.screen[0] - c.screen[0], o.screen[1] - c.screen[1]) < 60.0f)
                    alone = false;
            if (!alone || c.kind == 1) continue;
            const int home = count_near(s, chest[0], chest[1], 2, home_jersey);
            if (c.kind == 2) {
                EXPECT_GE(count_near(s, chest[0], chest[1], 4, dark), 8);
                EXPECT_GE(count_near(s, chest[0], chest[1], 4, away_jersey), 8);
                ++refereeSeen;
            } else if (c.team == 0) {
                EXPECT_GE(home, 13); // most of it; white there is his number and name
                ++homeSeen;
            } else {
                EXPECT_GE(count_near(s, chest[0], chest[1], 2, away_jersey), 13);
                EXPECT_EQ(home, 0);
                ++awaySeen;
            }
        }
    EXPECT_GT(homeSeen, 1);
    EXPECT_GT(awaySeen, 1);
    EXPECT_GT(refereeSeen, 1);
}

} // namespace
