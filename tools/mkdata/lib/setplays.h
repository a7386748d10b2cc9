// The set-play scripts the game reads, in the game folder: "scraiind.bin"
// (a count, then 36 bytes a script: its name, its start address at 28 and
// the size of its cast at 32) and "scrai.bin" (the byte code). The plays
// are small and readable: the draw play (after an attacking-zone faceoff
// the point man steps into the middle, passes across and his partner
// shoots through a screen), the breakout up either wall (the defenceman
// behind his net passes to the wing on the half wall, who carries up the
// boards and dumps the puck in while the centre drives) and the power
// play's set-up (the half-wall man passes up to the top and the point
// shoots through a screen). Each play gives up after a few seconds rather
// than holding its cast when the puck does not come.
#pragma once
#include "tools/mkdata/lib/archive.h"

#include <string>

namespace mkdata {

class GameTree;

// The plays by number (the index's order).
enum : int {
    SETPLAY_DRAW = 0,
    SETPLAY_BREAKOUT_LEFT = 1,
    SETPLAY_BREAKOUT_RIGHT = 2,
    SETPLAY_POWERPLAY = 3,
    SETPLAY_COUNT = 4,
};

struct SetPlayFiles {
    Bytes index; // "scraiind.bin"
    Bytes code;  // "scrai.bin"
};
SetPlayFiles make_setplays();
bool build_setplays(GameTree& tree, std::string* error);

} // namespace mkdata
