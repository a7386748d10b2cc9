// Stand-ins of the team AI that the match runner and the simulation tick
// call, until they are built. They keep the contract the game shell
// relies on: distances between actors and per-tick updates that decide
// nothing yet. (The rink's dimensions are the match's: match/rink.)
#pragma once
#include <cstdint>

struct Actor;
struct InputFrame;

// Distance between two actors on the ice (whole rink units), cached for the
// tick; symmetric.
int AI_Distance(const Actor* a, const Actor* b);
void AI_WatchFlaggedPlayers(const InputFrame* frame);
void STEER_Update(Actor* actor);
void STEER_Reset();
void TEAM_ResetLineup();
// The empty routine the render start-up hands to the window layer's
// system-key trap.
int NullHandler(int modifier, int key);
