// The faceoff's records, kept in the match block so that a save point holds
// the spot chosen at the whistle: the faceoff itself and the centres' draw.
#pragma once
#include <cstdint>

struct FaceoffRecord {
    uint8_t spot;         // x index (0..2) in the low nibble, y index (0..4) in the high one
    uint8_t previousSpot; // written when a faceoff ends
    uint8_t state;        // 0 none, 1 gathering, 2 settling, 3 drop ordered, 4 dropping, 5 falling, 6 on the ice
    uint8_t forced;       // the drop goes ahead without waiting for the players
    uint8_t refereeReady; // the referee stands at the dot
    uint8_t started;      // the faceoff phase has just begun: the players are placed at once
    uint8_t retarget;     // bumped when the players must take their targets again
    uint8_t released;     // the referee let the puck go at this faceoff
    int32_t ticks;        // the stage's tick counter
    int32_t startTick;    // the match tick when the last faceoff ended
    int32_t count;        // faceoffs so far (1 before the first)
    // Per side: players who reached their positions this tick, the
    // formation row, the faceoff taker (player index, -1 none).
    int16_t ready[2];
    int16_t row[2];
    int16_t taker[2];
};

struct FaceoffDrawRecord {
    uint8_t direction[2]; // the side's draw direction class 0..7
    uint8_t attempts[2];
    uint8_t winner;       // actor index of the centre who won the draw, 255 none
    uint8_t violation;    // set while a faceoff is replayed after a violation
    uint8_t readyBits;    // bit n: side n's centre is ready
};
