// What the match asks of the sound: the sound cue of each game event raised.
// The lower subsystems include this header and no other of the sound's; the
// game sound layer answers it (sound/game/cues.cpp): one call per raised
// event that has a sound cue, a 32-bit answer, 0x5C000000 | id; it
// remembers the last call, for tests.
#pragma once
#include <cstdint>

struct AudGameEventCall {
    int id;
    int player; // player index, -1 none
    int other;
    int32_t a, b;
    int32_t context[14];
};

// What the sound-cue column answers for an event it took (with the event id).
constexpr int32_t AUD_CUE_ANSWER = 0x5C000000;

int32_t AUD_GameEventCue(const AudGameEventCall& call);
// The last call and the number of calls since the last reset.
const AudGameEventCall& AUD_LastGameEventCue();
int AUD_GameEventCueCount();
void AUD_ResetGameEventCues();

// The match's sound-effect state forgotten at its set-up: the layer's
// event memory (the repeats it mutes), the tracked event 16, the stings.
void SFX_ResetMatch();
// A fresh start of the same match (the in-game restart): the same, and the
// commentator's once-a-match player lines may be said again.
void AUD_ResetMatchState();
void PBP_ResetPlayerLines();

// A fire-and-forget sound event (the momentum meter's stings 142, 145, 146).
void AUD_PlayEvent(int event, int count, const int32_t* words);
// The momentum balance (home less away) the crowd follows.
void AUD_SetMomentumBalance(int balance);
