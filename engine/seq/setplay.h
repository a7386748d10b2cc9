// The set plays: the one current scripted scene of a match, played from the
// control-segment bank. Select a segment and take, bind the cast, choose
// each step's alternative, start it part by part, tick it once per
// simulation tick and stop it. The placement queries put each motion on the
// rink relative to the players, the faceoff spot or the ends of the rink.
#pragma once
#include "engine/seq/actors.h"

#include <string>

constexpr int SP_CASTENTRIES = 272; // entry 0 and cast slots 1-271
constexpr int SP_CHOICES = 16;
constexpr int SP_QUERIES = 13;
constexpr int SP_PLAYERACTORS = 47; // the match's actors

using SPSTEPCALLBACK = void (*)(int segment, int step);

// Loads "gamedata/scdata.sbk" (waiting for the start-up loader's request),
// builds the bank, its players and the script actors. A missing bank is
// noted on stderr, a damaged one refused through the abort hook with its
// reason; either leaves an empty bank (nothing can be selected, the match
// plays without scenes). 1 when the bank was read.
int SPLoad();
// The same from an image already in memory (borrowed; it must outlive the
// set plays). 0 with the reason in *error when the bank is refused.
int SPLoadImage(const uint8_t* image, size_t size, std::string* error = nullptr);
void SPShutdown();
int SPSelect(int segment, int take);
int SPGetSegmentInfo(int segment);
void SPSetStepChoice(int step, int choice);
void SPSetStepCallback(SPSTEPCALLBACK callback);
// One 32-bit value per cast slot of the bank (271 read at most).
void SPBindRoles(const int32_t* slots);
void SPStart(int part);
void SPTick();
int SPStop();
bool SPIsIdle();
bool SPIsNoneSelected();
void SPSyncPlayers();

// For tests and the director: the bank in use (null before SPLoad).
CControlSegmentBank* SPBank();
int SPCurrentPart();
int SPStepIndex();

// A placement query (q 0-12) on its frame: x, long axis, heading in 65536
// units a turn; actors: one index per role entry of the motion (-1 none).
struct SPQueryFrame {
    int16_t x, z;
    uint16_t heading;
};
int32_t SPRunQuery(int q, SPQueryFrame* frame, const int* actors, int count);
