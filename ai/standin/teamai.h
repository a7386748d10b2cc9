// Stand-ins of the team AI that the match runner and the simulation tick
// call, until they are built. They keep the contract the game shell
// relies on: per-tick updates that decide nothing yet. (The rink's dimensions are the match's: match/rink.)
#pragma once
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"

#include <cstdint>

struct Actor;
struct InputFrame;

void AI_RunBehaviour(Actor* actor);
void AI_WatchFlaggedPlayers(const InputFrame* frame);
void AI_ReleaseRoleData();
void TEAM_ResetLineup();
// The empty routine the render start-up hands to the window layer's
// system-key trap.
int NullHandler(int modifier, int key);
