// Stand-ins of the team AI that the match runner and the simulation tick
// call, until their Parts are built. They keep the contract the game shell
// relies on: distances between actors, the rink's dimensions from the rules
// word, and per-tick updates that decide nothing yet.
#pragma once
#include <cstdint>

struct Actor;
struct InputFrame;

// Distance between two actors on the ice (whole rink units), cached for the
// tick; symmetric.
int AI_Distance(const Actor* a, const Actor* b);
void AI_RunBehaviour(Actor* actor);
void AI_WatchFlaggedPlayers(const InputFrame* frame);
void AI_ReleaseRoleData();
// 1 or 0 from the set-up's rules word (bits 17-18: 1 always, 2 only for
// national-team games or game mode 7).
int IsInternationalRink();
void RINK_InitDimensions();
int RINK_GetWidth();
int RINK_GetGoalLine();
int RINK_GetBlueLine();
void STEER_Update(Actor* actor);
void STEER_Reset();
void TEAM_ResetLineup();
// The empty routine the render start-up hands to the window layer's
// system-key trap.
int NullHandler(int modifier, int key);
