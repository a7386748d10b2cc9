// The users' counters (goals, shots, wins, streaks, minutes ...: the match
// statistics' gProfileCounters, one row per user 0-11) live in the users'
// records of the user list, as 32-bit words 10-51 of the 296-byte record
// (bytes 40-207). Handing a match over takes them from the records of the
// set-up's controller slots (slot n is user n); the next entry of the front
// end writes them back, unless the match was a loaded game or a highlight.
#pragma once

struct GameSetupRecord;
struct UserRecord;

constexpr int PROFCOUNT_FIRSTWORD = 10;

// Fills the counters from the records (a slot without a record starts from
// nothing) and remembers the records for the write-back.
void PROFCOUNT_Activate(const GameSetupRecord& setup);
// After a match handed over by PROFCOUNT_Activate: writes each remembered
// record back with its user's counters (saved-file states 1 and 2 write
// nothing). The number of records written; 0 when no match was handed over.
int PROFCOUNT_WriteBack(const GameSetupRecord& setup);
// Counter word 10-51 of a record (little-endian in its user data), and back.
int PROFCOUNT_Word(const UserRecord& record, int word);
void PROFCOUNT_SetWord(UserRecord* record, int word, int value);
