/*
 * Counts how often the late-game push is evaluated, in a file-local counter that tests read back.
 */
#include "match/standin/standin.h"

namespace {
int g_lategame;
} // namespace

void LATEGAME_Evaluate() {
    ++g_lategame;
}

int LATEGAME_EvaluateCount() {
    return g_lategame;
}
