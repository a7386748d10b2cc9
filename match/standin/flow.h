// Stand-ins of the match's control messages that the match
// runner and the simulation tick call, until they are built; and the
// match flow's own header, which the runner reaches through this one.
#pragma once
#include "match/flow/flow.h"

#include <cstdint>

struct InputFrame;

void MATCH_ResetGlobals();

void MATCH_CheckDelayedPenalty();
// The message records of a taken input frame (none acted on yet).
void MATCH_ApplyFrameMessages(const InputFrame* frame);
