// What the shot resolution asks of the goaltending, until goaltending is
// built: weak definitions that its code replaces simply by defining the
// names. The stand-ins plan nothing and move nobody; a goalie counts as
// under AI unless a user controls him, and stands in state 0 (set).
#pragma once
#include <cstdint>

struct Actor;

// The planned save: frames allowed early, frames until the save, the save
// animation, the target box (lateral and height, low then high) and whether
// the plan is one-shot.
void GOALIE_PlanSave(Actor* goalie, int framesEarly, int frames, int32_t animation, const int32_t box[4],
                     bool oneShot);
void GOALIE_ClearPlan(Actor* goalie);
// Cover the puck within so many frames; slide one way or the other.
void GOALIE_Cover(Actor* goalie, int frames);
void GOALIE_SlideLeft(Actor* goalie);
void GOALIE_SlideRight(Actor* goalie);
bool GOALIE_IsUnderAI(const Actor* goalie);
// The goaltending state 0..8 (0 set, 3 covering the puck).
int GOALIE_GetState(const Actor* goalie);
