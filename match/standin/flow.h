// What the match runner reaches through this header: the match flow, the
// control messages of the input frames and the globals' reset.
#pragma once
#include "match/control/control.h"
#include "match/flow/flow.h"

#include <cstdint>

void MATCH_ResetGlobals();

