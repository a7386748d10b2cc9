// What the statistics screens read of the game set-up and the text bank,
// shared by their files.
#pragma once
#include <cstddef>

namespace gmstats {

// String n of the game-text bank.
const char* Text(int n);

// The set-up's texts of a team (0 home, 1 away), cut to their fields.
const char* TeamName(int team);
const char* TeamShortName(int team);
// A player's (index side x 20 + place) names and set-up fields.
const char* FirstName(int player);
const char* LastName(int player);
int Position(int player);
int Jersey(int player);

} // namespace gmstats
