// The soft nets: a puck into the netting dents the drawn net. Up to 16
// vertices of the net model's stretchable part near the hit swing back on
// damped oscillators until all of them have all but stopped; then the
// net is whole again and the next hit may dent it. Each net instance keeps
// its own vertices, so only the net that was hit bends.
#pragma once
#include "engine/math/vecmath.h"

constexpr int SOFTNET_MAXVERTICES = 16;

// Finds the stretchable part ("STRETCH") of "O_NorthNet" and takes the rest
// copies of both nets; registers the per-frame update. Without the part, or
// with net instances that share their model's vertices, no net dents.
void SOFTNET_Init();
void SOFTNET_Shutdown();
// The per-frame work (a world callback): starts the match's dent, swings it,
// and ends it.
void SOFTNET_Update();
// Puts the dented net back at rest and forgets the dent.
void SOFTNET_Reset();

// For tests: whether a dent swings now, on which net (0 the net at +y), how
// many vertices it moves, and how far a net's stretchable vertices are from
// rest (the largest distance).
bool SOFTNET_Active();
int SOFTNET_Net();
int SOFTNET_Displaced();
float SOFTNET_Offset(int net);
