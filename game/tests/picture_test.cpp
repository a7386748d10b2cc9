// The match's picture through the program itself: headless runs of
// "hockey -Rovevazid" whose scenario places the camera, picks the arena and
// asks for screenshots, read back from the files the match log names.
#include "shell/tests/shell_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <vector>

namespace picture_test {

using namespace shelltest;

namespace {

// A 5-5-5 colour, 0..31 each.
struct RGB {
    int r, g, b;
};

struct Picture {
    int width = 0, height = 0;
    std::vector<RGB> px;
    std::string bytes; // the file as written
    RGB at(int x, int y) const { return px[size_t(y * width + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// What the match log says of one screenshot.
struct Shot {
    unsigned tick = 0;
    std::string file;
    float eye[3] = {}, heading = 0, pitch = 0, roll = 0, fov = 0;
    std::map<int, std::array<float, 5>> nets; // actor -> world x, h, y, screen x, y
    Picture picture;
};

bool read_tga(const std::string& bytes, Picture* p) {
    if (bytes.size() < 18) return false;
    auto u16 = [&](size_t at) { return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8; };
    if (bytes[2] != 2 || bytes[16] != 16) return false;
    p->width = u16(12), p->height = u16(14);
    if (bytes.size() != 18 + size_t(p->width) * size_t(p->height) * 2) return false;
    bool top = (uint8_t(bytes[17]) & 0x20) != 0;
    p->px.resize(size_t(p->width) * size_t(p->height));
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            int v = u16(18 + 2 * size_t((top ? y : p->height - 1 - y) * p->width + x));
            p->px[size_t(y * p->width + x)] = RGB{(v >> 10) & 31, (v >> 5) & 31, v & 31};
        }
    p->bytes = bytes;
    return true;
}

// Runs the program on a scenario; the screenshots it logged, read and removed.
std::vector<Shot> run(const std::string& dir, const std::string& scenario, int ticks) {
    std::vector<Shot> shots;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return shots;
    spit(dir + "/scenario.txt", scenario);
    std::string log = dir + "/match.log";
    std::remove(log.c_str());
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                      "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=" +
                      std::to_string(ticks) + " HOCKEY_MATCH_SCENARIO='" + dir + "/scenario.txt' HOCKEY_MATCH_LOG='" +
                      log + "' timeout 300 '" + game + "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/out.txt");
    std::istringstream in(slurp(log));
    for (std::string line; std::getline(in, line);) {
        Shot s;
        char file[64] = {};
        int actor = 0;
        float n[5];
        if (std::sscanf(line.c_str(), "%u screenshot %63s eye %f %f %f angles %f %f %f fov %f", &s.tick, file, &s.eye[0],
                        &s.eye[1], &s.eye[2], &s.heading, &s.pitch, &s.roll, &s.fov) == 9) {
            s.file = file;
            std::string path = dir + "/user/" + s.file.substr(s.file.find('\\') + 1);
            for (char& c : path)
                if (c == '\\') c = '/';
            EXPECT_TRUE(read_tga(slurp(path), &s.picture)) << path;
            std::remove(path.c_str());
            shots.push_back(s);
        } else if (!shots.empty() && std::sscanf(line.c_str(), "%*u net %d at %f %f %f view %*f %*f %*f screen %f %f",
                                                 &actor, &n[0], &n[1], &n[2], &n[3], &n[4]) == 6) {
            shots.back().nets[actor] = {n[0], n[1], n[2], n[3], n[4]};
        }
    }
    return shots;
}

// Where a point (x, height, y) lands on the picture, from the logged camera
// (no roll): as the renderer projects, its centre half a pixel in.
std::array<float, 2> project(const Shot& s, float x, float h, float y) {
    const float ch = std::cos(s.heading), sh = std::sin(s.heading), cp = std::cos(s.pitch), sp = std::sin(s.pitch);
    const float f[3] = {ch * cp, -sp, -sh * cp}, u[3] = {ch * sp, cp, -sh * sp};
    const float r[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    const float d[3] = {x - s.eye[0], h - s.eye[1], y - s.eye[2]};
    auto dot = [&](const float* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    const float w = float(s.picture.width), fx = w * 0.5f * std::cos(s.fov) / std::sin(s.fov);
    const float z = dot(f);
    return {fx * dot(r) / z + float(s.picture.width / 2) + 0.5f,
            float(s.picture.height / 2) + 0.5f - fx * dot(u) / z};
}

// Pixels around a point that pass a test.
int count_near(const Picture& p, std::array<float, 2> at, int radius, const std::function<bool(RGB)>& test) {
    int n = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            int x = int(at[0]) + dx, y = int(at[1]) + dy;
            if (p.inside(x, y) && test(p.at(x, y))) ++n;
        }
    return n;
}

bool ice(RGB c) {
    return c.r >= 22 && c.g >= 22 && c.b >= 26;
}
bool frame_red(RGB c) {
    return c.r >= 16 && c.g <= 8 && c.b <= 8;
}
bool yellow(RGB c) {
    return c.r >= 18 && c.g >= 16 && c.b <= 10;
}
bool red(RGB c) {
    return c.r >= 16 && c.g <= 10 && c.b <= 12;
}
bool blue(RGB c) {
    return c.b >= 16 && c.b >= c.r + 8;
}

// The camera at centre ice looking down the rink at one net, the arena, a
// screenshot at tick 5.
std::string scenario(int arena, bool north) {
    char s[256];
    std::snprintf(s, sizeof s,
                  "# a picture of the rink\nseed 77\npresentation 0\nrules 0x58174d # without the cut-scenes\narena %d\ncamera 0 800 %d %s 0.35 0.55\n"
                  "screenshot 5\n",
                  arena, north ? -900 : 900, north ? "-1.5708" : "1.5708");
    return s;
}

class MatchPicture : public ProgramRunTest {
  protected:
    MatchPicture() : ProgramRunTest("picture") {}
};

// The runs share the cost of the start-up: two of the south view in arena
// 0, one of the north view, one of the south view in arena 12.
TEST_F(MatchPicture, TheRinkTheNetsAndTheArenasVariants) {
    std::vector<Shot> south = run(dir, scenario(0, false), 6);
    std::vector<Shot> again = run(dir, scenario(0, false), 6);
    std::vector<Shot> north = run(dir, scenario(0, true), 6);
    std::vector<Shot> other = run(dir, scenario(12, false), 6);
    for (auto* shots : {&south, &again, &north, &other}) {
        ASSERT_EQ(shots->size(), 1u);
        const Shot& s = shots->front();
        EXPECT_EQ(s.tick, 5u);
        EXPECT_EQ(s.file.rfind("USER\\KRV", 0), 0u) << s.file;
        ASSERT_EQ(s.picture.width, 640);
        ASSERT_EQ(s.picture.height, 480);
        EXPECT_NEAR(s.roll, 0.0f, 1e-3f);
        ASSERT_EQ(s.nets.size(), 2u);
    }
    const Shot &a = south[0], &n = north[0], &b = other[0];

    // The same scenario twice: the same picture, byte for byte.
    EXPECT_TRUE(a.picture.bytes == again[0].picture.bytes);

    // The ice's colour dominates the lower half.
    int icy = 0, total = 0;
    for (int y = a.picture.height / 2; y < a.picture.height; ++y)
        for (int x = 0; x < a.picture.width; ++x, ++total) icy += ice(a.picture.at(x, y));
    EXPECT_GT(icy, total * 6 / 10) << icy << " of " << total;

    // Each net's frame about its logged point: the posts and crossbar above
    // the ice (the goal line, at the point itself, left out); far less of
    // that red beside the net.
    for (auto [shot, actor] : {std::pair{&a, 44}, std::pair{&n, 45}}) {
        const auto& net = shot->nets.at(actor);
        // The log's point and this projection agree: the box below is the net's.
        std::array<float, 2> base = project(*shot, net[0], net[1], net[2]);
        ASSERT_NEAR(base[0], net[3], 1.0f) << actor;
        ASSERT_NEAR(base[1], net[4], 1.0f) << actor;
        std::array<float, 2> top = project(*shot, net[0], 192, net[2]);
        const float h = net[4] - top[1];
        ASSERT_GT(h, 8.0f) << actor;
        auto frame = [&](float dx) {
            int count = 0;
            for (int y = int(top[1] - 2); y <= int(net[4] - 0.2f * h); ++y)
                for (int x = int(net[3] + dx - 0.9f * h); x <= int(net[3] + dx + 0.9f * h); ++x)
                    if (shot->picture.inside(x, y) && frame_red(shot->picture.at(x, y))) ++count;
            return count;
        };
        EXPECT_GE(frame(0), 10) << "net " << actor;
        EXPECT_LT(frame(2.5f * h), 3) << "beside net " << actor;
        EXPECT_LT(frame(-2.5f * h), 3) << "beside net " << actor;
    }

    // Arenas 0 and 12 differ where their variants say: the centre logo's
    // ring (red, blue) and the kick plates (yellow, red); the white boards
    // above the kick plates are the same.
    ASSERT_EQ(a.eye[2], b.eye[2]);
    // The ring's far diagonals: the players at the centre faceoff stand in
    // front of its far edge.
    for (float x : {-283.0f, 283.0f}) {
        std::array<float, 2> ring = project(a, x, 0, -283);
        EXPECT_GE(count_near(a.picture, ring, 2, red), 13) << x;
        EXPECT_GE(count_near(b.picture, ring, 2, blue), 13) << x;
    }
    for (float x : {-2020.0f, 2020.0f}) {
        std::array<float, 2> kick = project(a, x, 15, -3500);
        EXPECT_GE(count_near(a.picture, kick, 1, yellow), 5) << x;
        EXPECT_GE(count_near(b.picture, kick, 1, red), 5) << x;
        std::array<float, 2> board = project(a, x, 110, -3500);
        int same = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                RGB p = a.picture.at(int(board[0]) + dx, int(board[1]) + dy), q = b.picture.at(int(board[0]) + dx, int(board[1]) + dy);
                same += p.r == q.r && p.g == q.g && p.b == q.b && p.r > 24;
            }
        EXPECT_GE(same, 7) << x;
    }
}

} // namespace

}  // namespace picture_test
