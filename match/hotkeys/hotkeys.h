// The match view's hotkeys and a few small match services: the six view
// keys (codes 0x5E00 to 0x6300, one step of 0x100 each) choose the game
// camera, key 9 turns the view to the other end; the team's skill code and
// the arena code the match result takes from the set-up; the start-up flag;
// the start-of-run reset of the arena objects' flag; and a planar
// interpolation over a triangle.
#pragma once
#include <cstdint>

constexpr int MATCH_VIEWKEY_FIRST = 0x5E00;
constexpr int MATCH_VIEWKEY_COUNT = 6;
constexpr int MATCH_OVERLAYKEY = 9;

// Registers the view keys and the overlay key with the controller layer's
// key-handler table (match set-up).
void MATCH_RegisterViewHotkeys();
// The view key's handler: the game camera of menu choice (code - 0x5E00) /
// 256; the sixth key, a fight and replay playback leave it alone. The camera
// id asked for, -1 when none.
int MATCH_ViewKey(int code);
// The overlay key's handler: the view turns to the other end; the view flag
// after the toggle.
int MATCH_OverlayKey(int code);
int MATCH_GetViewFlag();

void MATCH_SetStartupFlag(int value);
int MATCH_GetStartupFlag();
// The start-of-run reset: the arena objects' word set, their ready flag off.
void MATCH_ResetArenaObjectFlag();
int MATCH_GetArenaObjectWord();
int MATCH_GetArenaObjectReady();
void MATCH_SetArenaObjectReady(int ready);

// The side itself in game mode 4, else the side's AI level (bits 12-14 of
// its control word); then the smaller of that and the team's level (bits
// 6-8 of its team word) plus 10 x the team's number (bits 0-5).
int MATCH_GetTeamSkillCode(int side);
// The arena the set-up names (the home team's).
int MATCH_GetArenaCode();

// The per-vertex 2D values at point p of the triangle t (three points),
// weighted by the areas of the sub-triangles opposite each vertex over the
// triangle's area (a degenerate triangle counts as area 0.01).
void BarycentricInterpolate2D(const float t[3][2], const float p[2], const float values[3][2], float out[2]);
