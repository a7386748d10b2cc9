#include "arena/camera/standin.h"

#include "arena/services.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <algorithm>

CLetterbox gLetterbox;

namespace {
int g_preset = -1, g_presets = 0;
int g_pending = 1, g_started = 0, g_lastStarted = 0, g_cancels = 0;
} // namespace

void LIGHTRIG_SetPreset(int preset) {
    g_preset = preset;
    ++g_presets;
}
int LIGHTRIG_GetPreset() {
    return g_preset;
}
int LIGHTRIG_PresetCount() {
    return g_presets;
}
void LIGHTRIG_SaveLights() {}
void LIGHTRIG_ReleaseLights() {}
void LIGHTRIG_RestoreLights() {}

void CLetterbox::SetTarget(float height, float rate) {
    barTarget = height;
    barState = height > barHeight ? 1 : height < barHeight ? 2 : 0;
    barRate = rate;
}

void CLetterbox::Update(float seconds) {
    if (barState == 0) return;
    seconds = std::max(0.0f, seconds);
    if (barRate == 0) {
        barHeight = barTarget;
    } else if (barState == 1) {
        barHeight = std::min(barTarget, barHeight + barRate * seconds);
    } else {
        barHeight = std::max(barTarget, barHeight - barRate * seconds);
    }
    if (barHeight == barTarget) barState = 0;
}

void TRANS_SetPending(int kind) {
    g_pending = kind;
}
void TRANS_StartPending() {
    if (g_pending != 0) {
        ++g_started;
        g_lastStarted = g_pending;
    }
    g_pending = 0;
}
void TRANS_Cancel() {
    ++g_cancels;
}
int TRANS_GetPending() {
    return g_pending;
}
int TRANS_Started() {
    return g_started;
}
int TRANS_LastStarted() {
    return g_lastStarted;
}
int TRANS_Cancels() {
    return g_cancels;
}
void TRANS_ResetStandIn() {
    g_pending = 1;
    g_started = g_lastStarted = g_cancels = 0;
}

bool CHAR_GetCameraTarget(int n, float, const CVector3*, CVector3* out) {
    if (!gActors || n < 0 || n >= ACTOR_COUNT || !gActors[n].trajectory) return false;
    const AI_TRAJ* t = gActors[n].trajectory;
    *out = CVector3(t->m_position.x, t->m_position.y + 120.0f, t->m_position.z);
    return true;
}

void CAMSTANDIN_Reset() {
    gLetterbox = CLetterbox{};
    g_preset = -1;
    g_presets = 0;
    TRANS_ResetStandIn();
}
