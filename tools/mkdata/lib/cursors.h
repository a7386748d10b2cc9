// The front end's pointer cursors (game file 8, "cursor.fsh" in
// "REQUIRED.VIV"): frames "PT00".."PT03", "LD00".."LD03", "GR00", "DR00" and
// "GV00", 32-bit arrows with their tip at the top left, each kind in a colour
// of its own so that a picture shows which one is up.
#pragma once

#include "tools/mkdata/lib/gametree.h"

#include <cstdint>
#include <string>

namespace mkdata {

constexpr int CURSOR_SIZE = 16;
// The colour (0xRRGGBB) of cursor kind 0-4: "PT", "LD", "GR", "DR", "GV".
uint32_t cursor_colour(int kind);
// The shape file.
Bytes cursor_file();
bool build_cursors(GameTree& tree, std::string* error);

} // namespace mkdata
