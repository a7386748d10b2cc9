// Save points and saved games.
//
// A save point is an image of the match state that matters for play: the
// records of the block list in snapshot.cpp (the match block, the 41 player
// records, the two team records), all plain numbers with indices for links.
// Three are kept: the first of the match (the restart goes back to it), the
// latest and the one before it. A save point is taken at the end of every
// stoppage; every faceoff restores the latest and rebuilds the actors, lines,
// users and the faceoff around it, so a faceoff always starts from a known
// state. What that faceoff read beyond the blocks (the flow, the lines, the
// calls, the box, a fight, the injuries and their bits in the set-up) is kept
// with the save point when it is first set up, and every later restore of it
// (the restart, a faceoff set up again, a loaded game) puts that back.
//
// A saved game is the latest save point in a file with the game set-up
// block: a 48-byte header (tag 0x47414D45, the bytes "EMAG"; version 526 in
// 16 bits; the save name at 12), the set-up block (19,048 bytes), then the
// payload: "SNAP", its own version, the block table (id and size of each
// block), the faceoff time, the block images, the practice record, what
// the game carries from its faceoff (the presentation generator, the score
// strip's ticker, the flow record and the line module's record; a word
// says whether it is there) and a CRC-32 of every byte before it. A file of another size, tag, version,
// block table or checksum is refused with a message and changes nothing.
#pragma once
#include <cstdint>

struct GameSetupBlock;

constexpr uint32_t SNAPSHOT_FILETAG = 0x47414D45;
constexpr int SNAPSHOT_FILEVERSION = 526;
constexpr int SNAPSHOT_HEADERBYTES = 48;
constexpr int SNAPSHOT_NAMEBYTES = 32;
constexpr uint32_t SNAPSHOT_PAYLOADTAG = 0x50414E53; // "SNAP"
constexpr uint32_t SNAPSHOT_PAYLOADVERSION = 2;

// latest.faceoffTime := the game clock's time (the faceoff phase is entered).
void SNAPSHOT_StampFaceoffTime();
void SNAPSHOT_Take();
// Restores the latest save point (the previous one after five restores of
// the same one in a row) and rebuilds the match for its faceoff.
void SNAPSHOT_RestoreLatest();
// Restores the match's first save point (the restart).
void SNAPSHOT_RestoreFirst();
// Match shutdown: no save points.
void SNAPSHOT_Forget();
void SNAPSHOT_Clear();
bool SNAPSHOT_HaveLatest();
int SNAPSHOT_RestoreCount();
int SNAPSHOT_TakeCount();
// Faceoffs set up from the latest save point in this match (the match log
// notes each as "tick restore").
int SNAPSHOT_FaceoffCount();
// The game-clock time the latest save point restarts the clock at.
int32_t SNAPSHOT_LatestFaceoffTime();

// Edits of the latest save point between a take and its restore: the line
// choice made during a break (the current lines, the on-ice slot tables and
// the line tables), a side's current line, a side's skater limit (fewer:
// down to 3; more: up to 5).
void SNAPSHOT_StoreLineChoice();
void SNAPSHOT_SetTeamLine(int side, int line);
void SNAPSHOT_AdjustOnIceLimit(int side, bool fewer);
// A goalie change made during a break: the side's goalie and its wanted goal
// entry.
void SNAPSHOT_StoreGoalieChange(int side);

// The name the next saved game carries (at most 31 characters are kept).
void SNAPSHOT_SetSaveName(const char* name);
// Writes the latest save point with the set-up block to path (through a
// temporary file renamed over it, so a failed write leaves the old file).
// 1 when written; 0 without a latest save point or when the write failed.
int SNAPSHOT_WriteSaveGame(const char* path);
// Loads a saved game into the set-up block and the latest save point; the
// next team update's restore sets up its faceoff. 1 when loaded; 0 when the
// file is missing or refused (a message on stderr), with nothing changed.
int SNAPSHOT_ReadSaveGame(const char* path);
// Checks a saved game whole and copies only its set-up block to out (the
// load screen's step before the match is built); 1 when it is sound.
int SNAPSHOT_ReadSaveGameSetup(const char* path, GameSetupBlock* out);
// The bytes of a saved game of this build.
// Where a saved game's carried record starts (its presence word, then the
// record; the flow record's phase 16 bytes in).
int SNAPSHOT_CarriedOffset();
int SNAPSHOT_FileBytes();

// The in-game restart's reset (not for a loaded game): the latest save point
// becomes the first, the lines and flow start over. SNAPSHOT_Restart does it
// and restores the first save point.
void SNAPSHOT_ResetMatch();
void SNAPSHOT_Restart();
