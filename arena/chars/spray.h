// Skate spray: the animations' spray events (types 5 and 6 on event
// channel 1) start particle spray emitters at the skate blades of a visible
// character; the frame code moves them with the blades, stops them when the
// character leaves the picture and draws them after the front boards.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

class CCharacter;

constexpr int32_t CHAR_SPRAYREQUEST = int32_t(0xDEADBEEF); // a request from an animation event
constexpr int CHAR_SPRAYMAX = 128;                         // characters with spray state

// The global switch (on at each set-up); the match flow turns it off and on.
void CHAR_EnableSkateSpray(int on);
int CHAR_IsSkateSprayOn();
// Listens for the skate-sound listener's requests (key 1002 on channel 15;
// the animations' spray events come through CHAR_OnAnimEvent); every
// character's emitters are forgotten.
void CHAR_InitSpray();
void CHAR_ShutdownSpray();

// A spray request of a character: type CHAR_SPRAYREQUEST from an animation
// event (strength 0..1000), otherwise only kinds 30 and 34 and never a goalie.
void CHAR_OnSprayEvent(int character, const CVector3* position, int32_t type, int32_t strength);
void CHAR_BeginSpray(CCharacter& c, float strength, int count);
void CHAR_UpdateSpray(CCharacter& c);
void CHAR_StopSpray(CCharacter& c);
void CHAR_ReleaseSpray(CCharacter& c);
void CHAR_DrawSpray(CCharacter& c);
// Every listed character's spray (after the front boards).
void CHAR_DrawAllSpray();
// The ankle of a side (0 left, 1 right) and the blade's normal, upward, 30
// long; false without the bones.
bool CHAR_GetBladeFrame(const CCharacter& c, int side, CVector3* position, CVector3* direction);
// The character's emitter slots (-1 none).
int CHAR_SprayEmitter(int character, int side);
