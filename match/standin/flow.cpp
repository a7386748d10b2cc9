/*
 * Gives the globals' reset an empty body; calling it changes nothing.
 */
#include "match/standin/flow.h"

void MATCH_ResetGlobals() {}

