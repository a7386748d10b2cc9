/*
 * Turns one headless run of the program into data that picture tests can measure. run writes the
 * scenario, starts the program through the shell, then walks the match log, where a screenshot
 * line opens a Shot and the character and puck lines after it fill that same Shot. read_tga
 * supplies its pixels, stored top row first whatever the file's order. project and the pixel
 * helpers share one coordinate system, with x to the right, y down and pixel centres at .5, so a
 * projected point can be handed straight to them.
 */
#include "game/tests/screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/wait.h>

namespace shelltest {

bool read_tga(const std::string& bytes, Shot* p) {
    if (bytes.size() < 18) return false;
    auto u16 = [&](size_t at) { return int(uint8_t(bytes[at])) | int(uint8_t(bytes[at + 1])) << 8; };
    // Type 2 is uncompressed true colour and byte 16 is the bit depth.
    if (bytes[2] != 2 || bytes[16] != 16) return false;
    p->width = u16(12), p->height = u16(14);
    // The length must match exactly, so a file with an ID field or a footer is refused too.
    if (bytes.size() != 18 + size_t(p->width) * size_t(p->height) * 2) return false;
    const bool top = (uint8_t(bytes[17]) & 0x20) != 0;
    p->px.resize(size_t(p->width) * size_t(p->height));
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x) {
            // A bottom-up file is flipped here: at height 480, picture row 0 reads file row 479.
            int v = u16(18 + 2 * size_t((top ? y : p->height - 1 - y) * p->width + x));
            p->px[size_t(y * p->width + x)] = RGB{(v >> 10) & 31, (v >> 5) & 31, v & 31};
        }
    p->bytes = bytes;
    return true;
}

namespace {

// The command's HOCKEY_FRAMES_PER_TICK setting: none where the environment
// has one or the caller leaves the pacing to it.
std::string frames_per_tick_setting(const char* framesPerTick) {
    // The trailing space separates the setting from the next one in the command. A value in the
    // environment needs no copy, since the child inherits it.
    if (!framesPerTick || std::getenv("HOCKEY_FRAMES_PER_TICK")) return {};
    return std::string("HOCKEY_FRAMES_PER_TICK=") + framesPerTick + " ";
}

} // namespace

std::vector<Shot> run(const std::string& dir, const std::string& scenario, int ticks, std::string* log,
                      const char* framesPerTick) {
    std::vector<Shot> shots;
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return shots;
    spit(dir + "/scenario.txt", scenario);
    const std::string path = dir + "/match.log";
    // With the old log gone, a run that fails early can't pass off the previous run's lines as its
    // own.
    std::remove(path.c_str());
    // Each run starts from an empty user folder, as a fresh install does.
    std::error_code ec;
    std::filesystem::remove_all(dir + "/user", ec);
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 " + frames_per_tick_setting(framesPerTick) +
                            "HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=" + std::to_string(ticks) + " HOCKEY_MATCH_SCENARIO='" + dir +
                            "/scenario.txt' HOCKEY_MATCH_LOG='" + path + "' timeout 300 '" + game +
                            "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    // A run cut off by timeout exits with 124 and so fails here, but whatever it logged is still
    // parsed.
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
        // Nine values reach as far as fov. The time is optional and stays -1 when the line has
        // none.
        if (std::sscanf(line.c_str(), "%u screenshot %63s eye %f %f %f angles %f %f %f fov %f time %d", &s.tick, file,
                        &s.eye[0], &s.eye[1], &s.eye[2], &s.heading, &s.pitch, &s.roll, &s.fov, &s.time) >= 9) {
            s.file = file;
            // "USER\\..." names a file of the run's own user folder.
            std::string tga = dir + "/user/" + s.file.substr(s.file.find('\\') + 1);
            for (char& ch : tga)
                if (ch == '\\') ch = '/';
            EXPECT_TRUE(read_tga(slurp(tga), &s)) << tga;
            std::remove(tga.c_str());
            shots.push_back(s);
        } else if (shots.empty()) {
            continue;
        } else if (std::sscanf(line.c_str(), "%*u char %d team %d kind %d at %f %f %f screen %f %f", &c.index,
                               &c.team, &c.kind, &c.at[0], &c.at[1], &c.at[2], &c.screen[0], &c.screen[1]) == 8) {
            // The text " pose " is six characters long. A joint counts only once its three numbers
            // are read, so 20 numbers give 6 joints.
            if (const size_t at = line.find(" pose "); at != std::string::npos) {
                std::istringstream pose(line.substr(at + 6));
                while (c.joints < Character::kJoints &&
                       pose >> c.pose[c.joints][0] >> c.pose[c.joints][1] >> c.pose[c.joints][2])
                    ++c.joints;
            }
            shots.back().chars.push_back(c);
        } else if (int carrier = -1; std::sscanf(line.c_str(), "%*u puck at %f %f %f screen %f %f carried by %d", &p[0],
                                                 &p[1], &p[2], &p[3], &p[4], &carrier) >= 5) {
            Shot& b = shots.back();
            b.puck = true;
            b.carrier = carrier;
            std::copy(p, p + 3, b.puckAt);
            std::copy(p + 3, p + 5, b.puckScreen);
        }
    }
    return shots;
}

// Builds the camera's forward (f), up (u) and right (r = u x f) axes, then divides by the depth
// along f. The depth isn't checked, so the point must lie in front of the eye. Positive pitch
// looks down.
std::array<float, 2> project(const Shot& s, float x, float h, float y) {
    const float ch = std::cos(s.heading), sh = std::sin(s.heading), cp = std::cos(s.pitch), sp = std::sin(s.pitch);
    const float f[3] = {ch * cp, -sp, -sh * cp}, u[3] = {ch * sp, cp, -sh * sp};
    const float r[3] = {u[1] * f[2] - u[2] * f[1], u[2] * f[0] - u[0] * f[2], u[0] * f[1] - u[1] * f[0]};
    const float d[3] = {x - s.eye[0], h - s.eye[1], y - s.eye[2]};
    auto dot = [&](const float* a) { return a[0] * d[0] + a[1] * d[1] + a[2] * d[2]; };
    // fov is half the horizontal angle, in radians: at width 640 and pi/4, fx is 320. The same
    // scale serves the vertical, as pixels are square.
    const float fx = float(s.width) * 0.5f * std::cos(s.fov) / std::sin(s.fov);
    const float z = dot(f);
    return {fx * dot(r) / z + float(s.width / 2) + 0.5f, float(s.height / 2) + 0.5f - fx * dot(u) / z};
}

// The centre is truncated to a pixel and parts of the square off the picture are skipped, so
// radius 2 tests at most 25 pixels.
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
// (4, 6, 12) just passes; (5, 6, 12) fails on red.
bool home_jersey(RGB c) {
    return c.b >= 10 && c.b >= c.r + 8 && c.b >= c.g + 6;
}
// Bright and nearly grey: (25, 26, 28) passes with a spread of 3, while (24, 26, 31) fails with 7.
bool away_jersey(RGB c) {
    return std::min({c.r, c.g, c.b}) >= 20 && std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}) <= 3;
}

// Averages pixel centres, so a lone dark pixel at (10, 20) gives (10.5, 20.5). With none found,
// out is left untouched.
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

// Empty when there is no such line, so two runs that both lack it compare equal; check for empty
// first.
std::string state_hash(const std::string& out) {
    const size_t at = out.find("match state hash ");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

std::string match_lines(const std::string& log) {
    std::istringstream in(log);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        char word[32] = {};
        // The tick is skipped and not counted, so 1 means a word followed it. Lines without a
        // leading number and a word are dropped.
        if (std::sscanf(line.c_str(), "%*u %31s", word) != 1) continue;
        const std::string w = word;
        if (w == "screenshot" || w == "net" || w == "char" || w == "puck" || w == "camera" || w == "zoom") continue;
        out += line + "\n";
    }
    return out;
}

} // namespace shelltest
