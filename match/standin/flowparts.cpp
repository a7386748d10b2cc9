/*
 * Passes set-play calls to the sequencer, answers holds of the simulation and keeps the
 * leave-at-end flag, which starts false.
 */
#include "match/standin/flowparts.h"

#include "engine/seq/setplay.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/state.h"

namespace {
bool g_leave_at_end;
} // namespace

void SP_Stop() {
    SPStop();
}
bool SP_IsNoneSelected() {
    return SPIsNoneSelected();
}

// Values other than 2 and 3 leave the hold in place.
void GM_OnHold(int value) {
    // The intermission screen resumes at once; the end-of-game screen leaves.
    if (value == 2) MATCH_Resume();
    if (value == 3) gFlow.quitCode = 2;
}
void GM_OnResume() {}

bool SHELL_LeaveAtEnd() {
    return g_leave_at_end;
}
void SHELL_SetLeaveAtEnd(bool on) {
    g_leave_at_end = on;
}
