/*
 * Handles the match view's keys and answers small queries on the match set-up. The two static key
 * functions only drop the return values of MATCH_ViewKey and MATCH_OverlayKey, which hold the
 * logic and can be called directly. The flags are plain variables of this module, and the triangle
 * interpolation uses none of them.
 */
#include "match/hotkeys/hotkeys.h"

#include "arena/services.h"
#include "match/fight/fight.h"
#include "match/state/state.h"
#include "shell/ctrl/ctrl.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"

#include <algorithm>
#include <cmath>

namespace {

int g_viewFlag = 0;
int g_startupFlag = 0;
int g_arenaObjectWord = 0;
int g_arenaObjectReady = 0;

void view_key(int code) {
    MATCH_ViewKey(code);
}

void overlay_key(int code) {
    MATCH_OverlayKey(code);
}

// Half the absolute cross sum of the three points.
float area(const float a[2], const float b[2], const float c[2]) {
    return std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) * 0.5f;
}

} // namespace

void MATCH_RegisterViewHotkeys() {
    for (int n = 0; n < MATCH_VIEWKEY_COUNT; ++n) CTRL_SetKeyHandler(MATCH_VIEWKEY_FIRST + n * 0x100, view_key, 1);
    CTRL_SetKeyHandler(MATCH_OVERLAYKEY, overlay_key, 1);
}

int MATCH_ViewKey(int code) {
    const int n = (code - MATCH_VIEWKEY_FIRST) / 256;
    // Code 0x6200 gives 4, the last camera choice; 0x6300 gives 5 and is turned away here although
    // its handler is registered.
    if (n < 0 || n >= MATCH_VIEWKEY_COUNT - 1) return -1;
    // Replay modes 3 to 5 play a replay back.
    if (FIGHT_IsActive() || REPLAY_GetMode() >= 3) return -1;
    const int id = CameraIdFromMenuChoice(n);
    CAMMAN_RequestCamera(id);
    return id;
}

int MATCH_OverlayKey(int) {
    CAMMAN_FlipEnds();
    g_viewFlag ^= 1;
    return g_viewFlag;
}

int MATCH_GetViewFlag() {
    return g_viewFlag;
}

void MATCH_SetStartupFlag(int value) {
    g_startupFlag = value;
}

int MATCH_GetStartupFlag() {
    return g_startupFlag;
}

void MATCH_ResetArenaObjectFlag() {
    // No other function here writes the word, so it stays 1 from the first reset on.
    g_arenaObjectWord = 1;
    g_arenaObjectReady = 0;
}

int MATCH_GetArenaObjectWord() {
    return g_arenaObjectWord;
}

int MATCH_GetArenaObjectReady() {
    return g_arenaObjectReady;
}

void MATCH_SetArenaObjectReady(int ready) {
    g_arenaObjectReady = ready;
}

int MATCH_GetTeamSkillCode(int side) {
    if (side < 0 || side > 1) return 0;
    const GameSetupRecord& s = MATCH_SetupRecord();
    // The level fits in the units digit, since three bits reach only 7. Control word 0x3000 gives
    // 3 and team word 0x85 gives level 2, number 5, so the code is 52.
    const int level = s.gameMode == 4 ? side : int((s.teamWords[side] >> 12) & 7);
    const uint32_t team = s.team[side].word0;
    return std::min(level, int((team >> 6) & 7)) + 10 * int(team & 0x3F);
}

int MATCH_GetArenaCode() {
    return MATCH_SetupRecord().homeTeam;
}

void BarycentricInterpolate2D(const float t[3][2], const float p[2], const float values[3][2], float out[2]) {
    float whole = area(t[0], t[1], t[2]);
    if (whole == 0.0f) whole = 0.01f;
    // Areas are unsigned, so the winding of t does not matter, and the weights sum to 1 only for p
    // inside or on the triangle. For (0,0), (4,0), (0,4) and p (1,1) they are 0.5, 0.25 and 0.25.
    const float w0 = area(p, t[1], t[2]) / whole;
    const float w1 = area(t[0], p, t[2]) / whole;
    const float w2 = area(t[0], t[1], p) / whole;
    for (int i = 0; i < 2; ++i) out[i] = w0 * values[0][i] + w1 * values[1][i] + w2 * values[2][i];
}
