// Stand-ins of the match's own pieces that the game events call before they
// are built: the late-game push. It keeps the contract and remembers what
// reached it, for tests.
#pragma once
#include <cstdint>

// The late-game push flags of both sides are re-evaluated (each full minute).
void LATEGAME_Evaluate();
int LATEGAME_EvaluateCount();

// The caption list of applied penalties (the penalties' own).
#include "match/penalty/penalty.h"
