// The roles' behaviour behind the table's handlers, the two condition
// callbacks of the exit masks, and the engine's match set-up and shutdown.
#pragma once
#include <cstdint>

struct RoleAgent;
struct RoleRecord;
struct PlayerAIRecord;
struct MatchPlayer;

// The handlers of role id (the table's per-id entries call these).
int ROLE_Update(int id, RoleAgent* agent, void* data);
int ROLE_Enter(int id, RoleAgent* agent, void* data);
int ROLE_ExitTest(int id, RoleAgent* agent, void* data);
// The static record of an id (0..162).
RoleRecord ROLE_MakeRecord(int id);

// Global exit-condition bits, computed once per exit check.
uint32_t AI_GlobalConditions();
// 1 when any per-agent condition of the mask holds for the agent's player.
int AI_PlayerConditions(RoleAgent* agent, uint32_t mask, int roleId);
// The player's stack holds ROLE_DEF_BREAKAWAY_DEFENDER.
bool AI_IsBreakawayDefender(const MatchPlayer* player);

// Match set-up: the engine, the table, the referee's agent, then 20 per team,
// side 0 first; each player's AI record gets his agent. 0 on success.
int AI_InitRoles();
// The match log's line of how often each role was entered: "tick roles
// id:count ..." (the ids entered at least once).
void AI_LogRoleEntries();
// Match shutdown (the runner's step AI_ReleaseRoleData is the same); it
// writes the role line first.
void AI_ShutdownRoles();
void AI_ReleaseRoleData();
// The agent of a player's AI record (null before the set-up).
RoleAgent* AI_AgentOf(const PlayerAIRecord* ai);
