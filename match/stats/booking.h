// The booking of a finished league game into the open league: the game
// summary the gleaner reads (appended to the season's or the playoffs'
// summaries), each dressed player's statistics block of the current half and
// both teams' records. The statistics tables are written back at once; the
// league's other tables are the front end's to save.
#pragma once
#include <cstdint>

constexpr int BOOK_SUMMARYSIZE = 1096;

// The 1096-byte summary of the match so far (the league's byte layout).
void BOOK_BuildSummary(uint8_t* out);
// Books the match; false when no league is open or a write failed.
bool BOOK_LeagueGame();
