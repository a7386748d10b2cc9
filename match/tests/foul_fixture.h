// What the penalty, fight and injury tests start from: the foul modules
// initialised and a live, level game early in the first period.
#pragma once
#include "match/injury/injury.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/state/state.h"

namespace matchtest {

inline void reset_fouls() {
    PENALTY_Init();
    INJURY_Init();
    gFoulRules = FoulRules{};
    gMatch.period = 0;
    gMatch.stopped = 0;
    gMatch.clockSeconds = 600;
    gMatch.clockTicks = 3;
    gPlayCheck.whistle = 0;
    gMatch.clockHeld = 0;
}

} // namespace matchtest
