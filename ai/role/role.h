// The role engine: every skater, goalie and the referee plays a stack of
// roles. A role is a static record (RoleRecord) with an update handler and up
// to three more; a stack (RoleAgent) holds nodes (RoleStateNode) bottom to
// top, each with its own bytes of role data. Each tick the exit check pops
// the nodes whose exit condition holds, then every player's stack runs: the
// top node and every node whose role runs when covered. A role's update
// usually pushes a more specific role right above itself, so a stack reads
// like a decision path: EXIST > PLAYHOCKEY > OFFENSE > OFF_NZ > OFF_NZ_FWD.
//
// Nodes come from a fixed pool and records are found by binary search in an
// index sorted by id; nothing is allocated after RSUTIL_Init. A push of an
// unknown id, a push with no free node and an agent asked for when all are
// taken are refused with a debug line naming the role and the agent.
#pragma once
#include <cstdint>

struct PlayerAIRecord;
struct RoleAgent;

constexpr int ROLE_COUNT = 163;
constexpr int ROLE_NODES = 360;
constexpr int ROLE_DATASIZE = 88;
constexpr int ROLE_AGENTS = 41;

// Every handler takes the agent and its node's data bytes.
using RoleHandler = int (*)(RoleAgent* agent, void* data);

struct RoleRecord {
    int32_t id;
    char name[64];
    uint32_t exitMask;      // global or per-agent condition bits; 0 none
    RoleHandler update;     // every tick on top, or always when runWhenCovered
    RoleHandler exitTest;   // nonzero pops the node
    RoleHandler enter;      // once, when pushed
    RoleHandler exitHandler; // when popped
    int32_t runWhenCovered;
    int32_t inUse; // set in the run-time copy
};

struct RoleStateNode {
    RoleAgent* agent;
    int32_t roleId;
    const RoleRecord* role;
    int32_t active; // 0: free in the pool
    int32_t exitRequested;
    int32_t frameCount; // update passes since the push
    uint8_t* data;
    RoleStateNode* below;
    RoleStateNode* above;
};

enum : int32_t { ROLE_OWNER_PLAYER = 0, ROLE_OWNER_REFEREE = 2 };

struct RoleAgent {
    PlayerAIRecord* player;
    int32_t ownerKind;
    RoleStateNode* bottom;
    RoleStateNode* current; // the node whose handler runs
    RoleStateNode* top;
    int32_t inUse;
};

// The global condition bits (once per exit check) and the per-agent test (1
// when any condition of the mask holds for the agent).
using RoleGlobalConditions = uint32_t (*)();
using RoleAgentConditions = int (*)(RoleAgent* agent, uint32_t mask, int roleId);

// Allocates the run-time table, its id index, the node pool and the agents,
// all zeroed, and keeps the two callbacks. 0 on success, -1 when memory is
// short (nothing kept).
int RSUTIL_Init(int roleCount, int nodeCount, int dataSize, int agentCount, RoleGlobalConditions global,
                RoleAgentConditions agent);
// The 163 roles of the game's table.
void RSUTIL_RegisterRoles();
// Copies a record into the first free run-time slot and indexes it. 0, or -1
// when the table is full or the id is already there.
int RSUTIL_AddRole(const RoleRecord* record);
// Null when no record has the id.
const RoleRecord* RSUTIL_FindRole(int id);
// Takes the first free agent and pushes its first role. Null, with a debug
// line, when every agent is taken or the role cannot be pushed.
RoleAgent* RSUTIL_CreateAgent(PlayerAIRecord* player, int ownerKind, int firstRoleId, const void* initData);
// Pushes a role right above the agent's current node (see role.cpp). Returns
// the enter handler's result (0 without one); 1 when the node above already
// held the role and was kept; -1 when the push was refused.
int RSUTIL_PushRole(RoleAgent* agent, int roleId, const void* initData);
void RSUTIL_RequestExit(RoleAgent* agent);
int RSUTIL_GetFrameCount(const RoleAgent* agent);
int RSUTIL_GetNextRoleId(const RoleAgent* agent);
int RSUTIL_StackHoldsRole(const RoleAgent* agent, int roleId);
void RSUTIL_CheckExits();
void RSUTIL_UpdateAgent(RoleAgent* agent);
void RSUTIL_Shutdown();
// Every agent back to its first role alone: the node pool emptied (no exit
// handler runs) and its data zeroed, the first role pushed again. A faceoff
// set up from a save point starts the stacks over this way, so that nothing
// of the play before it decides what a player does.
void RSUTIL_ResetAgents();

// The agents in creation order (the referee's first, then side 0's 20 and
// side 1's 20), null past the created ones.
RoleAgent* RSUTIL_Agent(int n);
int RSUTIL_AgentCount();
// The role ids of the agent's stack, bottom to top; returns the count (at
// most max written).
int RSUTIL_StackIds(const RoleAgent* agent, int* out, int max);
// How often a role was entered (a new node pushed) since the set-up.
uint32_t RSUTIL_EntryCount(int id);
// The node pool's free nodes (for tests).
int RSUTIL_FreeNodes();
