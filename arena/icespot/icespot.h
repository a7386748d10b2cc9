// Light spots on the ice, drawn after the arena's "DR_Ice" entry: four
// rotating spots on the end-zone faceoff dots that turn during the
// presentation (or follow a script's controller), and up to twelve follow
// spots that light chosen players from riggings high above the ice. Each is
// a textured square or quadrilateral laid flat on the ice, added in half
// white. Game thread only.
#pragma once
#include "arena/render/setup.h"
#include "engine/math/vecmath.h"

class CTrajectory;
class CWorld;

constexpr int ICESPOT_SPOTS = 4;
constexpr int ICESPOT_FOLLOW = 12;

// Bases, trajectories, the "SPOT" and "SP02" shapes of "T_Icex" and the draw
// callback on "DR_Ice"; what the world lacks is reported and left out.
void ICESPOT_Init(CWorld* world);
void ICESPOT_Shutdown();
// Spot n's trajectory (n 0-3), which a script actor may drive; null beyond.
CTrajectory* ICESPOT_GetTrajectory(int n);
// Spot n's lamp: with a controller and the lamp on, the controller places it.
void ICESPOT_SetLamp(int n, int on);
void ICESPOT_Start();
void ICESPOT_Stop();
// The first free follow spot lights the character from rigging kind 0-11;
// nothing when all twelve are taken.
void ICESPOT_Bind(int character, int kind);
void ICESPOT_ReleaseAll();
// Per view: the follow spots re-bound to the players on the ice (game option
// flag 1) and the rotating spots' angles.
void ICESPOT_Update();

// ---- What the spots hold, for tests ----
int ICESPOT_Running();
float ICESPOT_Angle(int n);
int ICESPOT_FollowCount();
// Follow spot i's character (-1 free) and rigging kind.
int ICESPOT_FollowCharacter(int i);
int ICESPOT_FollowKind(int i);
CVector3 ICESPOT_Rigging(int kind);
// The four ice corners follow spot i lights on character's aim point; false
// when it is free or its character has no figure.
bool ICESPOT_FollowCorners(int i, CVector3 corners[4]);
// Spots and follow spots drawn in the last view.
int ICESPOT_DrawnCount();
