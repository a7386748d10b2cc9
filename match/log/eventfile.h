// The game-events file: when HOCKEY_MATCH_EVENTS names a file, the match
// writes each game event raised there as a line "tick id player other a b"
// (players as their indices, -1 none; the per-tick live-play events left
// out), and at its end the final score, "tick score HOME AWAY". Unlike the
// match log it holds nothing else, so that two runs compare line by line.
#pragma once
#include <cstdint>

// Opens the file for a match (a path overrides the environment; null or ""
// with the variable unset writes nothing). True when a file is open.
bool EVENTFILE_Start(const char* path = nullptr);
bool EVENTFILE_IsOpen();
void EVENTFILE_Event(uint32_t tick, int id, int player, int other, int32_t a, int32_t b);
// The final score's line; the file is closed after it.
void EVENTFILE_FinalScore(uint32_t tick, int home, int away);
// Closes the file (a match cut short ends without a score line).
void EVENTFILE_Stop();
