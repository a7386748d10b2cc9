// Shared helpers of the game sound layer.
#pragma once
#include "sound/vesk/vesk.h"

#include <cstdint>

namespace aud {

// Holds the engine lock for a scope.
struct Lock {
    Lock() { VESK_lock(); }
    ~Lock() { VESK_unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// Waits n timer ticks, running the periodic tasks meanwhile.
void wait_ticks(int n);
// A message of the layer ("FUNCTION - text\n") on stderr; the last one is kept.
void message(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* last_message();
// The sound's own random numbers (stings, crowd reactions), seeded from the
// match's set-up so that a match replays with the same sound: 0..n-1.
void seed(uint32_t value);
int random(int n);
// Forgets the cue column's memory of the last match (at each match's start).
void reset_cues();
void reset_match_view();

// The match as the sound reads it (sound/game/matchview.cpp).
// The puck holder's player index 0-39, -1 none.
int holder();
// A player's standing with the crowd (his star ratings' mean, 50-100; 0
// for none) and the clock it is weighed against (seconds left).
int player_value(int player);
int clock_value();
// Adds the holder's bonus to the crowd levels and plays his shouts.
void holder_bonus(int* home, int* away);
// An actor's own sound from event channel 15.
void actor_sound(int actor, const float* position, int type, int value);
void raise_game_event(int id);
// The layer's tick (the timer's, or a test's).
uint32_t now();
// nearest(x): x rounded to the nearest integer.
int nearest(double x);

} // namespace aud
