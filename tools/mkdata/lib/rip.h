// Quad meshes (.rip) and the goal net's collision mesh "collnet.rip".
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <array>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

struct RipQuadDesc {
    std::array<std::array<float, 3>, 4> v{}; // A-D: x, height, depth
    std::array<std::array<float, 2>, 4> uv{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    std::array<float, 3> normal{}; // stored as given
};

struct RipSectionDesc {
    std::string name; // 31 characters at most
    std::vector<RipQuadDesc> quads;
};

// The file's bytes; empty when a name does not fit.
Bytes make_rip(const std::vector<RipSectionDesc>& sections);
// A quad over the four corners (in order around it) that faces the given
// way: (B - A) x (C - A) points along facing, the stored normal is its unit.
RipQuadDesc rip_quad(std::array<float, 3> a, std::array<float, 3> b, std::array<float, 3> c, std::array<float, 3> d,
                     std::array<float, 3> facing);
// The net at the positive end, within the cage (x -144..144, height 0..192,
// depth 0..144): the goal mouth, the netting (back, sides, top) and the
// frame (posts and crossbar, 4 thick), every face outward.
std::vector<RipSectionDesc> collnet_sections();
Bytes make_collnet();
// Puts "collnet.rip" into "arenapc.viv".
bool build_arena_meshes(GameTree& tree, std::string* error);

} // namespace mkdata
