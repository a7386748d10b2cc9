// The goalie's own animations by the ids goaltending starts them with: his
// moves of bank 0x0B other than the saves (turning, recovering, standing up,
// covering, releasing, the shuffle steps), the idles of bank 0x0C, the post
// steps of bank 0x0E and the stances, shuffles, turns, post moves, the catch,
// the poke and the exit of bank 0x0F.
#pragma once
#include <cstdint>

namespace mkdata {

// How a row moves: in his stance, going down (a cover, a catch), or
// stepping sideways.
enum GoalieMotion { GOALIEMOTION_STANCE, GOALIEMOTION_DOWN, GOALIEMOTION_STEP };

struct GoalieAnimRow {
    GoalieMotion motion;
    int side;       // +1 or -1: which way it leans or steps, 0 neither
    int frames;
    uint16_t flags; // the bank's flags: 0x10 cyclic
    const char* name;
};

// The row of a goalie animation id; false for ids that are not his own
// (other banks, the save moves).
bool goalie_anim_row(int bank, int index, GoalieAnimRow* out);

} // namespace mkdata
