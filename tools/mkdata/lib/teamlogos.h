// Team logos and pogs: each team's logo file "LOGO%02d.FSH" in
// "TEAMLOGO.VIV" (five sizes of one emblem in the team's colours, the
// largest last), its pog "POG%02d.fsh" in "TEAMPOG.VIV" (a round badge in 8 bits with
// its own palette), and
// the shared pog file "POG56.FSH" with 41 frames of the league badge turning
// once about its upright axis.
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

constexpr int LOGO_SIZES[5] = {16, 24, 32, 48, 64};
constexpr int POG_SIZE = 48, BADGE_SIZE = 64, BADGE_FRAMES = 41;

// The emblem's two colours (0xAARRGGBB): the team's own, and its trim.
uint32_t logo_colour(int team);
uint32_t logo_trim(int team);

// The emblem of a team, size x size ARGB pixels (0 around it).
std::vector<uint32_t> team_emblem(int team, int size);

Bytes team_logo_file(int team);
Bytes team_pog_file(int team);
Bytes shared_pog_file();
// A shape file of one picture: the emblem of a team at a size (for the
// custom teams' user files in tests).
Bytes emblem_file(int team, int size);

bool build_team_logos(GameTree& tree, std::string* error);

} // namespace mkdata
