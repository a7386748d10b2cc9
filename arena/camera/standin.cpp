/*
 * Remembers the light preset last set and how many were set, and finds the point a camera aims at
 * on a character, from the replayed figure or else from the live actor's trajectory.
 */
#include "arena/camera/standin.h"

#include "arena/services.h"
#include "match/records/records.h"
#include "match/traj/traj.h"

#include <algorithm>

namespace {
int g_preset = -1, g_presets = 0;
} // namespace

// Setting the same preset again still counts.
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

// The lens and eye arguments are ignored. When it returns false, out is left unwritten.
bool CHAR_GetCameraTarget(int n, float, const CVector3*, CVector3* out) {
    // A replay shows the figures where its records put them.
    if (REPLAY_GetMode() >= 2 && n >= 0 && n < ACTOR_COUNT) {
        // A missing figure or one with displayMode 0 falls through to the actor's trajectory.
        if (const CAIPlayer* f = CHARSET_GetFigure(n); f && f->displayMode != 0) {
            const CMatrix4& m = f->trajectory.m_matrix;
            *out = CVector3(m.m[12], m.m[13] + 120.0f, m.m[14]);
            return true;
        }
    }
    if (!gActors || n < 0 || n >= ACTOR_COUNT || !gActors[n].trajectory) return false;
    const AI_TRAJ* t = gActors[n].trajectory;
    *out = CVector3(t->m_position.x, t->m_position.y + 120.0f, t->m_position.z);
    return true;
}

void CAMSTANDIN_Reset() {
    gLetterbox = CLetterbox{};
    g_preset = -1;
    g_presets = 0;
    TRANS_Reset();
}
