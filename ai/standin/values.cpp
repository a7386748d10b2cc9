/*
 * Answers with fixed constants, whatever team or index is passed.
 */
#include "ai/standin/values.h"

int AISTANDIN_TacticsByte(const MatchTeam*, int) {
    return 0;
}
int AISTANDIN_TacticsDepth(const MatchTeam*) {
    return 2;
}
