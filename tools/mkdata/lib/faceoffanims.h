// The faceoff's motions in the character banks: the five draws with the
// frames where the stick reaches the puck (win) and sends it back (release),
// both faceoff stances, and the referee's standing with the puck, his drop
// (the puck leaves his hand at the frame of its event) and his arm signals.
#pragma once
#include "tools/mkdata/lib/anims.h"

#include <vector>

namespace mkdata {

enum FaceoffMotion { FM_DRAW, FM_STANCE, FM_GOALIESTANCE, FM_REFSTAND, FM_DROP, FM_ARMUP, FM_ARMDOWN };

struct FaceoffAnim {
    FaceoffMotion motion;
    int side;          // which way a draw sweeps (+1 or -1)
    int frames;
    int win, release;  // a draw's frames
    bool loop, hold;
    std::vector<AnimSource::Event> events;
};

// The drop's event: channel 1, type 7.
constexpr uint16_t FACEOFF_DROP_EVENT = 7;
constexpr int FACEOFF_DROP_FRAMES = 30, FACEOFF_DROP_RELEASE = 11;

// What the id (bank, index) plays when it is one of the faceoff's; false
// for every other id.
bool faceoff_anim(int bank, int index, FaceoffAnim* out);

} // namespace mkdata
