#include "match/standin/flowparts.h"

#include "arena/services.h"
#include "engine/seq/setplay.h"
#include "match/flow/flow.h"
#include "match/lineup/lineup.h"
#include "match/penalty/penalty.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

namespace {
int g_scenes;
bool g_leave_at_end;

// Line-up block bytes of line 0: goalie, defence pair 0, forward line 0.
int line_place(int side, int code) {
    static const int kBytes[6] = {52, 12, 13, 0, 1, 2};
    uint8_t b = MATCH_SetupRecord().team[side].lineup[kBytes[code]];
    if (b < 20) return b;
    return code == 0 ? 18 : code - 1; // an empty byte: the first places
}
} // namespace

void LINE_Apply(int side, int line) {
    if (side != 0 && side != 1) return;
    gMatch.currentLine[side] = uint8_t(line);
    for (int code = 0; code < 6; ++code) {
        MatchPlayer* p = &gPlayers[side * 20 + line_place(side, code)];
        if (code == 0 && gTeams[side].pullState) {
            SLOT_Set(nullptr, side * 6, 255);
            continue;
        }
        SLOT_Set(p, side * 6 + code, code);
    }
    PENALTY_FillLine(side);
}

void LINE_ChooseAI(int side) {
    LINE_Apply(side, 0);
    MATCH_SetSideReady(side);
}

void LINE_SetShootoutShooter(int attempt) {
    LINEUP_ShootoutSide(attempt & 1);
}

void LINE_ResetEnergy() {
    for (MatchPlayer& p : gPlayers) p.energy = 4096;
}

bool LINE_RunChangeStep(MatchPlayer*) {
    return false;
}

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

void USER_EnableControl(int) {}

void USER_MeanPosition(CVector3* out) {
    if (!out) return;
    *out = CVector3();
    if (!gActors) return;
    float x = 0, z = 0;
    int n = 0;
    for (int i = 0; i < ACTOR_COUNT; ++i) {
        const Actor& a = gActors[i];
        if (a.user < 0 || !a.trajectory) continue;
        x += a.trajectory->m_position.x, z += a.trajectory->m_position.z;
        ++n;
    }
    if (n > 0) {
        *out = CVector3(x / float(n), 0.0f, z / float(n));
    } else if (gPuck && gPuck->trajectory) {
        const auto& p = gPuck->trajectory->m_position;
        *out = CVector3(p.x, p.y, p.z);
    }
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
