// The game-event cues of the match sound layer. A stand-in until the game
// sound is built: it keeps the contract (one call per raised event that has a
// sound cue, a 32-bit answer) and remembers the last call, so that a test can
// see what reached it. The answer is 0x5C000000 | id.
#pragma once
#include <cstdint>

struct AudGameEventCall {
    int id;
    int player; // player index, -1 none
    int other;
    int32_t a, b;
    int32_t context[14];
};

constexpr int32_t AUD_CUE_STANDIN = 0x5C000000;

int32_t AUD_GameEventCue(const AudGameEventCall& call);
// The last call and the number of calls since the last reset.
const AudGameEventCall& AUD_LastGameEventCue();
int AUD_GameEventCueCount();
void AUD_ResetGameEventCues();
