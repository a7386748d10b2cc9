// The caption machine's built-ins: player and club names, season texts,
// dates and labels, each formatted into a buffer.
#pragma once
#include <cstddef>
#include <cstdint>

// false (buffer holding what the built-in wrote, "ERROR" for a bad label) for
// an unknown number or an argument it cannot name.
bool UGIBUILTIN_Run(int number, int32_t argument, char* buffer, size_t size);
// A day number (0 is 1 January 1900) as year, month 0-11 and day 1-31.
void UGIBUILTIN_DayToDate(int day, int* year, int* month, int* dayOfMonth);
// The caption texts' game mode and the league's play-off flag.
bool UGIBUILTIN_PlayoffFlag();
// The season the set-up plays (its first year is 2027 + the number).
int UGIBUILTIN_SeasonNumber();
