// The goalie's AI: once a tick his role decides between his own movement
// (goaltending, match/goalie), carrying the puck out from behind the net,
// rushing out of the crease to a loose puck, and anticipating a lifted shot.
#pragma once

struct Actor;
struct MatchPlayer;
struct MatchTeam;
struct PlayerAIRecord;
struct RoleAgent;

void GOALIE_Behave(PlayerAIRecord* ai, MatchPlayer* player, Actor* actor, MatchTeam* team);
// The goalie holds the puck: he skates 96 in front of his goal line looking
// up the ice and the outlet pass is asked.
void GOALIE_CarryPuck(PlayerAIRecord* ai, MatchPlayer* player, Actor* actor, MatchTeam* team);
bool GOALIE_ShouldRushPuck(PlayerAIRecord* ai, MatchPlayer* player, Actor* actor, MatchTeam* team);
// 1 when he goes for the puck (game event 125 as he leaves his net).
int GOALIE_RushPuck(PlayerAIRecord* ai, MatchPlayer* player, Actor* actor, MatchTeam* team);

// The roles' update handlers: ROLE_GOALIE (the behaviour above) and
// ROLE_OFFPLAY_GOALIE (goaltending while play is stopped).
int GOALIE_RoleGoalie(RoleAgent* agent, void* data);
int GOALIE_RoleOffplayGoalie(RoleAgent* agent, void* data);
