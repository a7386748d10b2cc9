/*
 * Owns the match block, gives it its starting values and answers short questions about it. The
 * reset zeroes the block and then fills in the fields whose empty value is not 0; the stopped and
 * shootout queries combine block fields with the play checks and the set-up.
 */
#include "match/state/state.h"

#include "match/play/play.h"
#include "match/rand/rand.h"
#include "shell/league/setup.h"

#include <cstring>

MatchBlock gMatch;

const GameSetupRecord& MATCH_SetupRecord() {
    return gGameSetup.setup;
}

void MATCH_ResetBlock() {
    // Held aside because seeding runs before this reset in match set-up.
    uint32_t seed = gMatch.seed;
    std::memset(&gMatch, 0, sizeof gMatch);
    gMatch.seed = seed;
    gMatch.endsSwapped = 1;
    gMatch.lateHitPlayer = -1;
    gMatch.carrier = -1;
    gMatch.period = -1;
    gMatch.periodCount = -1;
    gMatch.phase = 255;
    gMatch.postWhistleDelay = 150;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        // Zero is a real player index, so empty slots need -1, and 255 for their codes.
        gMatch.wantedSlots[i] = gMatch.actualSlots[i] = -1;
        gMatch.wantedCodes[i] = gMatch.actualCodes[i] = 255;
    }
    gMatch.stars[0] = gMatch.stars[1] = gMatch.stars[2] = -1;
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
    return gMatch.stopped || PLAY_GetWhistle() == 1;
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
