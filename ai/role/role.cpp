/*
 * Runs each agent's stack of roles on a fixed pool of nodes. RSUTIL_Init must come first, then the
 * records, then the agents, because making an agent pushes its first role and a push looks up its
 * record. After that RSUTIL_CheckExits pops nodes and RSUTIL_UpdateAgent runs handlers, which call
 * back into RSUTIL_PushRole and RSUTIL_RequestExit. Those two find their node through the agent's
 * current pointer, so it is set before an update, enter or exit-test handler is called. The
 * engine's state sits in g, apart from the entry counts, which outlive RSUTIL_Shutdown.
 */
#include "ai/role/role.h"

#include "ai/team/team.h"
#include "match/records/records.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <cstring>
#include <vector>

namespace {

struct IndexEntry {
    int32_t id;
    RoleRecord* record;
};

struct Engine {
    RoleRecord* roles = nullptr;
    IndexEntry* index = nullptr;
    uint8_t* pool = nullptr;
    RoleAgent* agents = nullptr;
    int roleCount = 0, indexCount = 0;
    int nodeCount = 0, nodeStride = 0, dataSize = 0;
    int agentCount = 0, agentsCreated = 0;
    int lastNode = 0;
    RoleGlobalConditions global = nullptr;
    RoleAgentConditions agentConditions = nullptr;
};
Engine g;

// Steps by nodeStride and not by sizeof, because each node is followed by its own role data.
RoleStateNode* node_at(int n) {
    return reinterpret_cast<RoleStateNode*>(g.pool + size_t(n) * size_t(g.nodeStride));
}

int agent_number(const RoleAgent* a) {
    return g.agents && a >= g.agents && a < g.agents + g.agentCount ? int(a - g.agents) : -1;
}

int agent_player(const RoleAgent* a) {
    return a && a->player && a->player->owner ? a->player->owner->index : -1;
}

void refuse(const char* what, const RoleAgent* agent, int roleId) {
    const RoleRecord* r = RSUTIL_FindRole(roleId);
    PRINT_printf(4, "RSUTIL: %s: role %d (%s), agent %d (player %d)\n", what, roleId, r ? r->name : "unknown",
                 agent_number(agent), agent_player(agent));
}

void* zalloc(const char* name, size_t size) {
    // MEM_alloc is given an int, so a size that would not fit is refused here.
    if (size == 0 || size > 0x7fffffff) return nullptr;
    void* p = MEM_alloc(name, int(size), 0);
    if (p) std::memset(p, 0, size);
    return p;
}

void free_all() {
    for (void* p : {static_cast<void*>(g.roles), static_cast<void*>(g.index), static_cast<void*>(g.pool),
                    static_cast<void*>(g.agents)})
        if (p) MEM_free(p);
    g = Engine{};
}

// Pops n and every node above it; the exit handlers run bottom-up, so the
// topmost runs last.
void pop_from(RoleAgent* agent, RoleStateNode* n) {
    // The top moves first, so an exit handler already sees the shortened stack.
    agent->top = n->below;
    for (RoleStateNode* m = n; m && m->active; m = m->above) {
        // The node is released only after its handler returns, so its data cannot go to another
        // push in the meantime.
        if (m->role && m->role->exitHandler) m->role->exitHandler(agent, m->data);
        m->active = 0;
    }
    if (agent->top)
        agent->top->above = nullptr;
    else
        agent->bottom = nullptr;
    // A current node that was popped no longer leads anywhere.
    if (agent->current && !agent->current->active) agent->current = agent->top;
}

// The next free node from the one handed out last, wrapping once round the
// pool; null when every node is in use.
RoleStateNode* take_node() {
    for (int i = 0; i < g.nodeCount; ++i) {
        // With 360 nodes and the last one handed out at 358, the search goes 358, 359, 0, 1. The
        // node is not marked here; RSUTIL_PushRole sets it active.
        int n = (g.lastNode + i) % g.nodeCount;
        RoleStateNode* node = node_at(n);
        if (!node->active) {
            g.lastNode = n;
            return node;
        }
    }
    return nullptr;
}

bool must_exit(RoleAgent* agent, RoleStateNode* n, uint32_t global) {
    const RoleRecord* r = n->role;
    if (r->exitTest) {
        // Helpers such as RSUTIL_GetFrameCount read the current node, so it points at n during the
        // test. Afterwards it goes back, or to the top if the earlier node is no longer active.
        RoleStateNode* was = agent->current;
        agent->current = n;
        int e = r->exitTest(agent, n->data);
        agent->current = was && was->active ? was : agent->top;
        if (e) return true;
    }
    if (n->exitRequested) {
        n->exitRequested = 0;
        return true;
    }
    if (!r->exitMask) return false;
    if (r->exitMask & global) return true;
    return g.agentConditions && g.agentConditions(agent, r->exitMask, n->roleId) != 0;
}

} // namespace

namespace {
// Pushes of a new node per role id since the engine's set-up.
uint32_t g_entries[256];
} // namespace

uint32_t RSUTIL_EntryCount(int id) {
    return id >= 0 && id < 256 ? g_entries[id] : 0;
}

int RSUTIL_Init(int roleCount, int nodeCount, int dataSize, int agentCount, RoleGlobalConditions global,
                RoleAgentConditions agentConditions) {
    free_all();
    std::memset(g_entries, 0, sizeof g_entries);
    if (roleCount <= 0 || nodeCount <= 0 || dataSize < 0 || agentCount <= 0) return -1;
    // Both parts are rounded up to a multiple of 16 to keep the data aligned: 88 bytes of data
    // take (88 + 15) & ~15 = 96.
    int header = int((sizeof(RoleStateNode) + 15) & ~size_t(15));
    int stride = header + ((dataSize + 15) & ~15);
    g.roles = static_cast<RoleRecord*>(zalloc("RDH", sizeof(RoleRecord) * size_t(roleCount)));
    g.index = static_cast<IndexEntry*>(zalloc("RDI", sizeof(IndexEntry) * size_t(roleCount)));
    g.pool = static_cast<uint8_t*>(zalloc("RDH", size_t(stride) * size_t(nodeCount)));
    g.agents = static_cast<RoleAgent*>(zalloc("RSHI", sizeof(RoleAgent) * size_t(agentCount)));
    if (!g.roles || !g.index || !g.pool || !g.agents) {
        free_all();
        return -1;
    }
    g.roleCount = roleCount;
    g.nodeCount = nodeCount;
    g.nodeStride = stride;
    g.dataSize = dataSize;
    g.agentCount = agentCount;
    for (int n = 0; n < nodeCount; ++n) node_at(n)->data = reinterpret_cast<uint8_t*>(node_at(n)) + header;
    g.global = global;
    g.agentConditions = agentConditions;
    return 0;
}

int RSUTIL_AddRole(const RoleRecord* record) {
    if (!record || !g.roles) return -1;
    if (RSUTIL_FindRole(record->id)) return -1;
    RoleRecord* slot = nullptr;
    for (int i = 0; i < g.roleCount && !slot; ++i)
        if (!g.roles[i].inUse) slot = &g.roles[i];
    if (!slot || g.indexCount >= g.roleCount) return -1;
    *slot = *record;
    slot->inUse = 1;
    // Insertion from the end keeps the index in ascending id order.
    int i = g.indexCount++;
    // Adding 5 to 1, 4, 9 shifts the 9 up and puts 5 in its place. The binary search in
    // RSUTIL_FindRole depends on this order.
    while (i > 0 && g.index[i - 1].id > record->id) {
        g.index[i] = g.index[i - 1];
        --i;
    }
    g.index[i] = {record->id, slot};
    return 0;
}

const RoleRecord* RSUTIL_FindRole(int id) {
    int lo = 0, hi = g.indexCount - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        if (g.index[mid].id == id) return g.index[mid].record;
        if (g.index[mid].id < id)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return nullptr;
}

RoleAgent* RSUTIL_CreateAgent(PlayerAIRecord* player, int ownerKind, int firstRoleId, const void* initData) {
    RoleAgent* agent = nullptr;
    for (int i = 0; i < g.agentCount && !agent; ++i)
        if (!g.agents[i].inUse) agent = &g.agents[i];
    if (!agent) {
        PRINT_printf(4, "RSUTIL: no free agent for player %d (role %d)\n",
                     player && player->owner ? player->owner->index : -1, firstRoleId);
        return nullptr;
    }
    *agent = RoleAgent{};
    agent->player = player;
    agent->ownerKind = ownerKind;
    agent->inUse = 1;
    // An enter handler may return a negative value with its node already in place, so the agent is
    // given back only when its stack is empty.
    if (RSUTIL_PushRole(agent, firstRoleId, initData) < 0 && !agent->top) {
        agent->inUse = 0;
        return nullptr;
    }
    ++g.agentsCreated;
    return agent;
}

// In the stack EXIST > PLAYHOCKEY > OFFENSE > OFF_NZ, a push of DEFENSE by PLAYHOCKEY pops OFFENSE
// and OFF_NZ and puts DEFENSE in their place. A push of OFFENSE would leave both as they are and
// run no enter handler.
int RSUTIL_PushRole(RoleAgent* agent, int roleId, const void* initData) {
    if (!agent) return -1;
    const RoleRecord* record = RSUTIL_FindRole(roleId);
    if (!record) {
        refuse("no such role", agent, roleId);
        return -1;
    }
    // A push from outside a handler acts for the top node.
    RoleStateNode* current = agent->current && agent->current->active ? agent->current : agent->top;
    if (agent->top) {
        if (current->above && current->above->roleId == roleId) return 1;
        if (current != agent->top) pop_from(agent, current->above);
    }
    // Taken after the pop, so the nodes just released can be used. If there is still none, the old
    // branch is gone all the same.
    RoleStateNode* n = take_node();
    if (!n) {
        refuse("no free node", agent, roleId);
        return -1;
    }
    if (roleId >= 0 && roleId < 256) ++g_entries[roleId];
    n->agent = agent;
    n->roleId = roleId;
    n->role = record;
    n->active = 1;
    n->exitRequested = 0;
    n->frameCount = 0;
    n->below = agent->top;
    n->above = nullptr;
    // The caller's block must hold the full dataSize bytes, however few the role uses.
    if (initData) std::memcpy(n->data, initData, size_t(g.dataSize));
    if (agent->top)
        agent->top->above = n;
    else
        agent->bottom = n;
    agent->top = n;
    if (!record->enter) return 0;
    RoleStateNode* was = agent->current;
    // Makes a push from the enter handler land above the new node.
    agent->current = n;
    int result = record->enter(agent, n->data);
    agent->current = was && was->active ? was : nullptr;
    return result;
}

void RSUTIL_ResetAgents() {
    if (!g.pool || !g.agents) return;
    std::vector<int32_t> first(size_t(g.agentCount), -1);
    // The first roles are noted before the wipe because their ids live in the nodes.
    for (int i = 0; i < g.agentCount; ++i)
        if (g.agents[i].inUse && g.agents[i].bottom) first[size_t(i)] = g.agents[i].bottom->roleId;
    for (int n = 0; n < g.nodeCount; ++n) {
        RoleStateNode* node = node_at(n);
        // Saved across the wipe, since only RSUTIL_Init works this pointer out and later pushes
        // hand it to the handlers.
        uint8_t* data = node->data;
        *node = RoleStateNode{};
        node->data = data;
        std::memset(data, 0, size_t(g.dataSize));
    }
    g.lastNode = 0;
    for (int i = 0; i < g.agentCount; ++i) {
        RoleAgent& a = g.agents[i];
        if (!a.inUse) continue;
        a.bottom = a.current = a.top = nullptr;
        if (first[size_t(i)] >= 0) RSUTIL_PushRole(&a, first[size_t(i)], nullptr);
    }
}

void RSUTIL_RequestExit(RoleAgent* agent) {
    // Only a mark: the node stays on the stack until RSUTIL_CheckExits reads it.
    if (agent && agent->current && agent->current->active) agent->current->exitRequested = 1;
}

int RSUTIL_GetFrameCount(const RoleAgent* agent) {
    // The count rises after the handler returns, so a role that runs in the first pass after its
    // push reads 0.
    return agent && agent->current ? agent->current->frameCount : 0;
}

int RSUTIL_GetNextRoleId(const RoleAgent* agent) {
    return agent && agent->current && agent->current->above ? agent->current->above->roleId : 0;
}

int RSUTIL_StackHoldsRole(const RoleAgent* agent, int roleId) {
    if (!agent) return 0;
    for (const RoleStateNode* n = agent->bottom; n; n = n->above)
        if (n->roleId == roleId) return 1;
    return 0;
}

void RSUTIL_CheckExits() {
    if (!g.agents) return;
    const uint32_t global = g.global ? g.global() : 0;
    for (int i = 0; i < g.agentCount; ++i) {
        RoleAgent* agent = &g.agents[i];
        if (!agent->inUse) continue;
        // Goes from the bottom up, so the lowest node that must go takes everything above it along
        // and the scan can stop there.
        for (RoleStateNode* n = agent->bottom; n; n = n->above) {
            if (must_exit(agent, n, global)) {
                pop_from(agent, n);
                break;
            }
        }
    }
}

void RSUTIL_UpdateAgent(RoleAgent* agent) {
    if (!agent || !agent->inUse) return;
    // The link above is read after the handler has run, so a role pushed in this pass also runs in
    // it, and a whole decision path can form in one tick. Covered nodes that do not run still
    // count the frame.
    for (RoleStateNode* n = agent->bottom; n; n = n->above) {
        if (n->role->runWhenCovered || n == agent->top) {
            agent->current = n;
            if (n->role->update) n->role->update(agent, n->data);
        }
        ++n->frameCount;
    }
}

void RSUTIL_Shutdown() {
    free_all();
}

RoleAgent* RSUTIL_Agent(int n) {
    return g.agents && n >= 0 && n < g.agentCount && g.agents[n].inUse ? &g.agents[n] : nullptr;
}

int RSUTIL_AgentCount() {
    return g.agentsCreated;
}

int RSUTIL_StackIds(const RoleAgent* agent, int* out, int max) {
    int count = 0;
    if (!agent) return 0;
    for (const RoleStateNode* n = agent->bottom; n; n = n->above) {
        // Counting goes on past max: a stack of five with max 3 writes three ids and returns 5.
        if (count < max) out[count] = n->roleId;
        ++count;
    }
    return count;
}

int RSUTIL_FreeNodes() {
    int free = 0;
    for (int n = 0; n < g.nodeCount; ++n) free += node_at(n)->active ? 0 : 1;
    return free;
}
