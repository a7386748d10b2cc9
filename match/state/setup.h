// The match's own records from set-up to shutdown: what the match runner's
// set-up and shutdown call for the actors, players, teams, ratings, tuning,
// clock and generators, and the state hash over them.
#pragma once
#include <cstdint>

// From the shell's game set-up record (after the scenario file named by
// HOCKEY_MATCH_SCENARIO, when there is one, changed it): seeds both generators, builds the
// tuning record, counts the side users, allocates and initialises the 47
// actors, the player and team records, loads the ratings, registers the
// clock's replay channel, starts the first period's clock and opens the
// match log.
void MATCH_InitRecords();
// Frees the actors and closes the match log.
void MATCH_FreeRecords();
// Folds the match block, the 41 player records, the 2 team records and the
// 47 actors field by field into an FNV-1a hash.
uint64_t MATCH_HashRecords(uint64_t hash = 1469598103934665603ull);
