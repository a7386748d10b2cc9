// What the standard window's score panel reads: a team's statistics words
// (by byte offset of the statistics record), its shootout marks (turns 0-5:
// -1 not taken, 1 scored, 0 missed; 6 the shootout goals) and the overlay
// panels' power-play text (-1 for none). Tests give their own.
#pragma once
#include <cstddef>

struct GMSummarySource {
    int (*word)(int team, int offset);
    int (*mark)(int team, int turn);
    int (*powerPlay)(char* buffer, size_t size);
};
// Null restores the match's own.
void GMSetSummarySource(const GMSummarySource* source);

// Where the text entry takes its keys (null: the controller layer's key ring).
void GMSetEntryKeySource(int (*next)());
