// The glass above the boards, drawn from its own quad mesh ("glass.rip", or
// "INTL_glass.rip" on the international rink, one section a pane), lit per
// quad from the camera and the house lights, and shaken when a puck or a
// player hits it: the hit picks one of eight zones, whose upper corners near
// the impact swing on damped oscillators for about two seconds. Hits are
// recorded as the replay channel "Glass".
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>
#include <string>

constexpr int GLASS_ZONES = 8;
constexpr int GLASS_MAXQUADS = 32;           // a pane's corners: 128
constexpr int GLASS_MAXUPPER = 64;           // a zone's upper corners
constexpr int GLASS_SHAKETIME = 20000;       // render-clock units

// 1 when the mesh loaded (a missing or faulty file leaves the arena without
// glass, with a message).
int GLASS_Init(int international);
// From a mesh image (tests): 1, or 0 with the reason.
int GLASS_InitFromImage(const void* data, int size, std::string* error);
void GLASS_Shutdown();
// A hit at the render clock's time.
void ARENA_HitGlass(const CVector3* point, float force);
void GLASS_Hit(const CVector3* point, float force, int time);
// The zone a hit at the point shakes, and the swing (along x when axis is
// 0, along z when 2) for a force of 1.
int GLASS_ZoneAt(const CVector3& point, int* axis, float* swing);
int GLASS_FindPane(const char* name);
void GLASS_SetPaneVisible(int pane, int visible);
int GLASS_PaneVisible(int pane);
void GLASS_SetLight(float level);
void GLASS_StopShakes();
// Each frame: lighting and the shaking zones.
void GLASS_Update();
// The glass's drawing (after the front boards).
void GLASS_Draw();
// Tests: whether a zone shakes; a pane's corner now and at rest; the
// colour of a corner; the panes and a zone's pane.
bool GLASS_ZoneShaking(int zone);
CVector3 GLASS_Corner(int pane, int corner, bool rest);
uint32_t GLASS_CornerColour(int pane, int corner);
int GLASS_PaneCount();
int GLASS_ZonePane(int zone);
int GLASS_CornerCount(int pane);
