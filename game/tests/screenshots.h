// Screenshots of a headless program run, read back with what the match log
// says of them (the camera, each drawn character, the puck's published
// screen position): shared by the picture tests that run the program.
#pragma once
#include "shell/tests/shell_fixture.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace shelltest {

// A 5-5-5 colour, 0..31 each.
struct RGB {
    int r, g, b;
};

struct Character {
    int index, team, kind;
    float at[3], screen[2];
    // The pose drawn: head, left and right wrist, left and right ankle, the
    // stick's heel and tip (x, height, y each); joints 0 when not logged.
    static constexpr int kJoints = 7;
    int joints = 0;
    float pose[kJoints][3] = {};
};

struct Shot {
    unsigned tick = 0;
    std::string file;
    float eye[3] = {}, heading = 0, pitch = 0, roll = 0, fov = 0;
    int time = -1; // the display clock drawn, in game-clock units
    std::vector<Character> chars;
    bool puck = false;
    float puckAt[3] = {}, puckScreen[2] = {};
    int carrier = -1; // the player whose stick the puck is drawn on
    int width = 0, height = 0;
    std::vector<RGB> px;
    std::string bytes;
    RGB at(int x, int y) const { return px[size_t(y * width + x)]; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// A 16-bit uncompressed TGA into p; false for anything else.
bool read_tga(const std::string& bytes, Shot* p);

// Runs the program ("hockey -Rovevazid" in HOCKEY_GAME_DIR, headless, on the
// manual clock) on a scenario for a number of ticks, with the scratch folder
// dir as its working folder and settings home; the screenshots it logged,
// read and removed. log receives the whole match log. framesPerTick is the
// run's HOCKEY_FRAMES_PER_TICK where the environment sets none: by default
// one frame a tick, the one that runs it, where the screenshots are taken;
// nullptr leaves the pacing to the environment.
std::vector<Shot> run(const std::string& dir, const std::string& scenario, int ticks, std::string* log = nullptr,
                      const char* framesPerTick = "1");

// Where a point (x, height, y) lands on the picture, from the logged camera
// (no roll), as the renderer projects it.
std::array<float, 2> project(const Shot& s, float x, float h, float y);

// Pixels within a square of the radius around a point that pass the test.
int count_near(const Shot& p, float cx, float cy, int radius, const std::function<bool(RGB)>& test);

bool dark(RGB c);
// The home side's jersey (the builder's blue for team 23) under the
// arena's lights; the away side's white, which the bluish ice is not.
bool home_jersey(RGB c);
bool away_jersey(RGB c);

// The centroid of the dark pixels within a radius of a point.
bool dark_centroid(const Shot& s, float cx, float cy, int radius, float out[2]);

// The program's "match state hash" line.
std::string state_hash(const std::string& out);

// The log's lines of the match itself: events and the flow's, without what
// the cameras and the pictures add.
std::string match_lines(const std::string& log);

} // namespace shelltest
