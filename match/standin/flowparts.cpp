#include "match/standin/flowparts.h"

#include "arena/services.h"
#include "engine/seq/setplay.h"
#include "match/flow/flow.h"
#include "match/records/records.h"
#include "match/state/state.h"

namespace {
int g_scenes;
bool g_leave_at_end;
} // namespace

bool TEAM_CheckGoalieChange() {
    return false;
}

void DIR_StartStoryScene(int) {
    ++g_scenes;
    // After a goal's whistle the goal's highlight is the scene.
    if (gMatch.stoppageReason == 7) HIGHLIGHT_PlayGoal();
}
void DIR_StartPreFaceoffScene() {
    ++g_scenes;
}
void DIR_StartFallbackScene() {
    ++g_scenes;
}
void DIR_StartEndScene() {
    ++g_scenes;
}
void DIR_EndScene() {}
void DIR_EndBreak() {}
void DIR_IdleUpdate() {}
bool DIR_SceneRunning() {
    return HIGHLIGHT_Running();
}
bool DIR_HasStoryLine() {
    return false;
}
int DIR_ScenesAsked() {
    return g_scenes;
}


void SP_Stop() {
    SPStop();
}
bool SP_IsNoneSelected() {
    return SPIsNoneSelected();
}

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
