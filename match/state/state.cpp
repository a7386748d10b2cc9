#include "match/state/state.h"

#include "match/rand/rand.h"
#include "shell/league/setup.h"

#include <cstring>

MatchBlock gMatch;

const GameSetupRecord& MATCH_SetupRecord() {
    return gGameSetup.setup;
}

void MATCH_ResetBlock() {
    uint32_t seed = gMatch.seed;
    std::memset(&gMatch, 0, sizeof gMatch);
    gMatch.seed = seed;
    gMatch.endsSwapped = 1;
    gMatch.lateHitPlayer = -1;
    gMatch.carrier = -1;
}

void MATCH_SeedFromSetup(const GameSetupRecord& setup) {
    RAND_SetSeed(setup.seed);
    PRAND_Seed(setup.seed);
}

void MATCH_CountTick() {
    ++gMatch.tick;
}

int MATCH_GetPeriod() {
    return gMatch.period;
}

bool MATCH_IsPlayStopped() {
    return gMatch.stopped || gMatch.whistle;
}

bool MATCH_IsPlayLive() {
    return !MATCH_IsPlayStopped();
}

void MATCH_SetStopped() {
    gMatch.stopped = 1;
}

bool MATCH_InShootout() {
    return MATCH_SetupRecord().gameMode == 3 || gMatch.shootout;
}
