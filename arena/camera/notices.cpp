// What the match tells the cameras: a goal (the coverage of the goal, and
// the highlight of it) and a player worth covering. Counted for the
// match's checks.
#include "arena/services.h"

#include "arena/camera/camman.h"
#include "arena/objects/lamps.h"
#include "arena/shots/shots.h"

namespace {
int g_goals, g_coverage;
} // namespace

// Counted for the match's tests, and passed to the camera manager.
void CAM_NotifyGoal(int, int, int scorer, int goalie) {
    ++g_goals;
    CAMMAN_GoalCoverage(0);
    HIGHLIGHT_NoteGoal(scorer, goalie);
}

void CAM_RequestPlayerCoverage(int actor, float x, float y) {
    ++g_coverage;
    CAMMAN_SetPlayerCoverage(0, actor, CVector3(x, 0, y));
}

int CAM_GoalNotices() {
    return g_goals;
}

int CAM_CoverageRequests() {
    return g_coverage;
}

void ARENA_ResetCounts() {
    LAMPS_ResetCounts();
    g_goals = g_coverage = 0;
}

