#include "match/standin/flow.h"


void MATCH_ResetGlobals() {}

void MATCH_CheckDelayedPenalty() {}
void MATCH_ApplyFrameMessages(const InputFrame*) {}
