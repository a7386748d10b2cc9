// The shooting moves and the goaltenders' save moves of the match's banks:
// each shot and pass of the move table timed to its windup top and release
// frame, with the release event at the release frame; the save moves of the
// goalie bank, each carrying the stick blade (on the glove side, the
// glove) to its spot of the goal mouth; and the two reach tables derived
// from those save moves.
#pragma once
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/characters.h"

#include <vector>

namespace mkdata {

// The frame event a shot or pass move raises at its release frame
// (channel 1).
constexpr uint16_t SHOT_RELEASE_EVENT = 70;

// Replaces the move table's animations in the banks (bank 0x16 grows to
// hold them all) and the save moves of bank 0x0B.
void add_shot_anims(std::vector<AnimBankDesc>& banks);

// The save moves: bank 0x0B indexes, the save type of each and the spot of
// the goal mouth (lateral to the goalie's left, height; world units) the
// blade reaches at its contact frame; a glove save's wrist reaches for it
// (down on his knees a low one falls a little short: the glove still
// covers the spot, and the reach tables follow the wrist where it goes).
struct SaveMove {
    int index, type;
    int lateral, height;
    int contact;
    // A glove save: the glove hand, not the blade, meets the spot.
    bool glove = false;
};
const std::vector<SaveMove>& save_moves();

// The reach tables (set 0: the goalie covering the puck, 1: the others),
// derived from the save moves' blade paths in the goalie bank as built;
// 64,000 bytes each. Without the bank it is built first.
Bytes make_reach_table(int set, const std::vector<AnimSource>& goalieBank);
Bytes make_reach_table(int set);

} // namespace mkdata
