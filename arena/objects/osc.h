// Damped oscillators: decaying shakes of a point about its centre, kept in a
// list whose head is the newest. The glass and the boards swing on them.
#pragma once
#include "engine/math/vecmath.h"

// Clears the list head (the match's render set-up).
void OSC_Reset();
// Frees every oscillator (the render shut-down).
void OSC_FreeAll();
// A new oscillator; its key is the previous head's key + 1 (1 for the first).
int OSC_Create(const CVector3& centre, const CVector3& amplitude, float phase, float mass, float start, float damping,
               float stiffness, float duration, int memoryFlags = 0);
void OSC_Remove(int key);
// The position at time t, null for a key not in the list.
const CVector3* OSC_Evaluate(int key, float t);
float OSC_Energy(int key, float t);
int OSC_Count();
