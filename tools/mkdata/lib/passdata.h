// The passing data: the one-timer table file ("gamedata/onetimer.tbl"), its
// 128 defined cells each with the blade measured from its animation at the
// contact frame.
#pragma once
#include "tools/mkdata/lib/archive.h"

#include <string>

namespace mkdata {

class GameTree;

// The table file's bytes: 192 cells of 20 bytes (animation id, contact and
// release frames, blade distance and angle, aim angle), row 4 of every net
// octant empty.
Bytes make_onetimer_table();
// A reception animation of the shots bank: its contact frame and where the
// blade's puck point lies then (distance, and degrees from the facing
// toward the stick side); false for an index that is none.
bool reception_target(int index, int* contact, double* distance, double* angle);
// A one-timer animation of the shots bank: its contact and release frames;
// false for an index that is none.
bool onetimer_frames(int index, int* contact, int* release);
// Where a one-timer animation's blade meets the puck at its contact frame:
// distance from the skater and degrees from his facing (stick hand 1).
bool onetimer_target(int index, double* distance, double* angle);
bool build_pass_data(GameTree& tree, std::string* error);

} // namespace mkdata
