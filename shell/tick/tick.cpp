/*
 * Holds the one shared frame state and its small accessors; a reset zeroes it all except the draw
 * and frame counts, saved around the memset.
 */
#include "shell/tick/tick.h"

#include <cstring>

MatchFrameState gMatchFrame;

void MATCH_SuppressFrameDraw() {
    gMatchFrame.drawFlag = 0;
}

void MATCH_SetDrawHold(int n) {
    gMatchFrame.drawHold = n;
}

uint32_t MATCH_TickCount() {
    return gMatchFrame.ticks;
}

void MATCH_ResetFrameState() {
    uint32_t keepDraws = gMatchFrame.draws, keepFrames = gMatchFrame.frames;
    std::memset(&gMatchFrame, 0, sizeof gMatchFrame);
    gMatchFrame.draws = keepDraws;
    gMatchFrame.frames = keepFrames;
}
