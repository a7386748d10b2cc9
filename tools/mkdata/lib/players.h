// The characters' part models and uniforms: every part file the character
// set loads from "players.viv" (skaters, goalies, the referee, coaches and
// trainers, shadows, reflections, sticks, blades, held items and the jersey
// decals), procedural boxes bound to the skeleton's bones, finer levels
// with more triangles; "uniforms.viv" with a home and an away uniform for
// every team ("uni%04d.fsh", number = team x 2 + 1 for the away one), the
// referee's, coaches' and trainers' files and the common ones; "crowd.viv"
// with the crowd's parts, its clothes ("crdtor%02d.fsh") and its two
// common files.
#pragma once
#include "tools/mkdata/lib/models.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

// The part model of a file name of "players.viv"; false for a name it
// does not make.
bool player_part_model(const std::string& file, PliModelDesc* out);
// Every file name of the part table and the decal models.
std::vector<std::string> player_part_files();
// The crowd's part files of "crowd.viv".
std::vector<std::string> crowd_part_files();

// A team's jersey colour (ARGB) at home (away = false) or away.
uint32_t uniform_colour(int team, bool away);
// The referee's stripes.
constexpr uint32_t REFEREE_WHITE = 0xFFF0F0F0u, REFEREE_BLACK = 0xFF101010u;
constexpr int UNIFORM_TEAMS = 56;

bool build_players(GameTree& tree, std::string* error);

} // namespace mkdata
