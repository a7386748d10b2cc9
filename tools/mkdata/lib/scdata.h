// The control-segment bank ("gamedata/scdata.sbk"): a plain description of
// motion tables and segments, its writer, and the game's bank: the
// cut-scenes the match and the cut-scene director play (the opening with
// its light show, line-ups, goals, saves, penalties, injuries, fights,
// time-outs, period ends and the game's end with its three stars).
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace mkdata {

class GameTree;

struct SbkCommandDesc {
    int tick = 0;
    int type = 1;                   // 1 set value, 2 cubic curve (0 ends the stream early)
    float value = 0;                // type 1
    std::array<float, 4> cubic{};   // type 2: a, b, c, d
    int32_t length = 0;             // type 2, ticks
};
struct SbkStreamDesc {
    int channel = 0;
    std::vector<SbkCommandDesc> commands;
};
struct SbkMoveEventDesc {
    int tick = 0, type = 1, a = 0, b = 0, value = 0;
};
struct SbkMoveDesc {
    int delay = 0, length = 1, layer = 0, channels = 6;
    // Class 0 (characters): the animation the move starts.
    uint32_t anim = 0;
    int animStart = 0, blendFrames = 0, animFlags = 0;
    float rate = 1.0f;
    // Class 1 (cameras): the scene-flag word.
    uint32_t sceneFlags = 0;
    std::vector<SbkMoveEventDesc> events;
    std::vector<SbkStreamDesc> streams; // in channel order
};
struct SbkVariantDesc {
    int startFrame = 0, endFrame = 0;
    std::vector<SbkMoveDesc> moves;
};
struct SbkTrackDesc {
    int objectClass = 3, kind = 0, defaultVariant = 0;
    // Class 0: the track value and the offset transform (x, y, z, degrees).
    uint32_t trackValue = 0;
    std::array<float, 6> offset{};
    std::vector<SbkVariantDesc> variants;
};
struct SbkMotionDesc {
    int roles = 0, length = 0;
    std::array<float, 6> placement{};
    uint32_t header = 0; // bit 0: moved outward on the international rink
    std::vector<SbkTrackDesc> tracks;
};
struct SbkCueDesc {
    int level = 0, a = 0, b = 0, c = 0;
};
struct SbkKeyDesc {
    int table = 0, cue = 0;
    int32_t placement = 0;
    bool second = false;
    int table2 = 0, subValue = 0;
    int32_t placement2 = 0;
    std::vector<SbkCueDesc> events;
    std::vector<int16_t> roles;
};
struct SbkAltDesc {
    std::vector<SbkKeyDesc> keys;
};
struct SbkStepDesc {
    int part = 0, choice = 0;                // kept in the segment's header (from the first take)
    std::vector<SbkAltDesc> alternatives;
};
struct SbkTakeDesc {
    std::vector<SbkStepDesc> steps;
};
struct SbkSegmentDesc {
    int roles = 0;
    std::vector<SbkTakeDesc> takes;
};
struct SbkBankDesc {
    std::vector<std::vector<SbkMotionDesc>> tables;
    int cast = 0;
    std::vector<SbkSegmentDesc> segments;
};

// The bank file. Every take of a segment must have the first take's steps
// and alternative counts; false with a message otherwise.
bool write_sbk(const SbkBankDesc& bank, Bytes* out, std::string* error);

// The game's bank: 110 segments (the set-play rows), each a take for every
// story variant (0-8) of three parts; 271 cast slots.
SbkBankDesc game_sbk();
bool build_scdata(GameTree& tree, std::string* error);

} // namespace mkdata
