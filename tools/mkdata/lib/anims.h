// The animation encoder of the data builder: integer channel values per frame
// become a bank record in the game's bit-packed coding (start values, biased
// deltas of per-channel widths, root motion accumulating except the height,
// body channels linear within key segments).
#pragma once
#include "tools/mkdata/lib/archive.h"

#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

struct AnimSource {
    std::string name;
    uint16_t flags = 0;
    uint16_t frameTime = 330;
    // frames[n][channel]: 3 root channels, then the body channels. Starts lie
    // in -512..511; a body channel must move by the same step within a key
    // segment (the encoder starts a new segment wherever a step changes).
    std::vector<std::vector<int>> frames;
    // Frame events in frame order, and the phase-segment words (flag 0x0200
    // is set when there are any); the layer slot of a layered animation.
    struct Event {
        uint16_t frame, channel, a;
        int16_t b;
    };
    std::vector<Event> events;
    std::vector<uint32_t> phases;
    uint8_t layerSlot = 0;
};

// The instant replays' mark, on frame-event channel 6: value 3 on a body
// check (second value: the highest game-play level it is replayed at), 2 on
// a goalie's save (second value: the body point, 0 the blade, 1 the glove).
constexpr uint16_t ANIM_REPLAYMARK_CHANNEL = 6, ANIM_REPLAYMARK_HIT = 3, ANIM_REPLAYMARK_SAVE = 2;

// The record's bytes; empty when the source cannot be coded (a start out of
// range, a delta range past 15 bits, more than 80 channels).
Bytes encode_anim(const AnimSource& source);
// A bank file of the records in order.
Bytes make_bank(const std::vector<Bytes>& records);
// The bank list "krv.4dk": names (at most 15 characters) and load flags.
Bytes make_bank_list(const std::vector<std::pair<std::string, uint32_t>>& banks);

} // namespace mkdata
