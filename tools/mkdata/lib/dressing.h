// The arena's dressing: the doors in the boards and the back of the boards,
// the glass panes ("glass.rip"), the crowd (the people cells of "crowd.viv",
// the crowd's texture and its seat sections), the scoreboard (its texture
// with the digit fonts and the hot spots where fields go, its model and the
// video screens' .bit animations) and the low-detail stands.
#pragma once

#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/models.h"
#include "tools/mkdata/lib/rip.h"

#include <string>
#include <vector>

namespace mkdata {

class GameTree;

// The side stands leave room for the close-up cameras, whose eye sits out
// over the middle tier 1,620 high: the top tier stands back behind a walkway
// of this depth, and the middle tier is low enough for them to see over it
// down to the skaters short of the near boards.
constexpr float ARENA_WALKWAY = 350, ARENA_MIDDLE_TIER = 950;

// The glass panes, one section a pane (at most 32 quads), named as the
// arena's glass zones ("side0".."side5", "box", "bnch") and the corners.
std::vector<RipSectionDesc> glass_sections(bool international);

// "scorebrd.fsh": "SCOR" (256 x 128) with its 30 hot spots, "VIDA", "VIDB"
// and the three digit fonts "NM00".."NM2P", placed on one 256 x 256 page,
// and the teams' logos "TM00".."TM55" (the logo box's size) on a second page. The logo
// box of penalty card k spans from hot spot 9 + 2k to hot spot 8 + 2k.
constexpr int SCORE_LOGO_W = 42, SCORE_LOGO_H = 18, SCORE_LOGO_TEAMS = 56;
Bytes scoreboard_shapes();
// The scoreboard's model: the fields' face on four sides over the two screens.
PliModelDesc scoreboard_dressed(int variant);
// The digit patterns the fonts draw (3 x 5, rows top first, bit 2 leftmost):
// '0'-'9', 'C' colon, 'P' point; a blank has none.
const uint8_t* score_glyph(char c);
// A 64 x 64 .bit animation of frames in 8 colours.
Bytes bit_animation(const std::vector<std::vector<uint8_t>>& frames, const uint32_t palette[8]);
// The picture set "half.bit": 34 pictures of 64 x 32.
Bytes half_pictures();

// A bench figure of "players.viv" ("medlb.pli", "medls.pli", "medlg.pli" for
// kinds 0-2): a seated player in boxes, his seat at the origin, facing +x.
PliModelDesc bench_figure(int kind);

// "peopl_NN.fsh": 14 frames of a cell of the crowd (32 x 64).
Bytes people_shapes(int cell);
// The crowd's texture "maincrwd.fsh": "CRWD", 256 x 256, every cell at rest.
Bytes crowd_texture();

struct DressedInstance {
    std::string name, object, texture;
    float x, y, z;
};
struct DressedObject {
    std::string name, file;
    PliModelDesc model;
};
// The objects, instances and draw entries the dressing adds to the arena's
// script (the seat sections, low-detail stands, doors, back of the boards).
struct Dressing {
    std::vector<DressedObject> objects;
    std::vector<DressedInstance> instances;
    std::vector<std::pair<std::string, std::string>> draws; // draw, instance
};
Dressing arena_dressing(bool international);

// The rigging hung round the centre-hung scoreboard, a model a corner in
// the arena's own places (corner 0-3: NE, NW, SE, SW; north the +z end, east
// the +x side): a spot rack (a truss with a row of lamps aimed out over the
// ice) and a speaker cluster off the scoreboard's corner.
PliModelDesc spot_rack_model(int corner);
PliModelDesc speaker_model(int corner);
// The close views' boards: at the penalty boxes (+x) the walls between and
// behind the boxes with their glass frames, the benches inside and the
// officials' desk; at the players' benches (-x) the same with the benches
// the players sit on. The kick plates take the shape "kick" of T_Boards.
PliModelDesc boards_hi_box();
PliModelDesc boards_hi_bench();

// The top rails of the glass (its panes are the glass mesh).
PliModelDesc glass_rails();

// The dressing's files in the arena and crowd archives.
bool build_dressing(GameTree& tree, std::string* error);

} // namespace mkdata
