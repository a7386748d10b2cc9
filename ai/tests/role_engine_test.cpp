// The role engine on a small table of test roles: pushes, pops, the update
// pass, the exit check and the refusals.
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "match/tests/match_fixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// What each test role's update pushes (0 none) and requests, and the calls
// seen.
int g_push[8];
bool g_request_exit[8];
int g_exit_test[8];
std::vector<std::string> g_calls;
uint32_t g_global;
int g_agent_answer;
int g_agent_asked;

int update(int id, RoleAgent* agent) {
    g_calls.push_back("update " + std::to_string(id));
    if (g_request_exit[id]) RSUTIL_RequestExit(agent);
    if (g_push[id]) RSUTIL_PushRole(agent, g_push[id], nullptr);
    return 0;
}
template <int Id>
int upd(RoleAgent* a, void*) {
    return update(Id, a);
}
template <int Id>
int on_exit(RoleAgent*, void*) {
    g_calls.push_back("exit " + std::to_string(Id));
    return 0;
}
template <int Id>
int on_enter(RoleAgent*, void* data) {
    g_calls.push_back("enter " + std::to_string(Id));
    static_cast<uint8_t*>(data)[0] = uint8_t(Id * 10);
    return 40 + Id;
}
template <int Id>
int exit_test(RoleAgent*, void*) {
    return g_exit_test[Id];
}
uint32_t global_bits() {
    return g_global;
}
int agent_bits(RoleAgent*, uint32_t, int) {
    ++g_agent_asked;
    return g_agent_answer;
}

RoleRecord make(int id, RoleHandler update, bool covered, uint32_t mask = 0) {
    RoleRecord r{};
    r.id = id;
    std::snprintf(r.name, sizeof r.name, "TEST_%d", id);
    r.update = update;
    r.runWhenCovered = covered ? 1 : 0;
    r.exitMask = mask;
    return r;
}

class RoleEngine : public ::testing::Test {
  protected:
    void SetUp() override {
        matchtest::base_setup(); // the memory manager
        // A match an earlier test started gives its agents back through the
        // dispatch first: the engine's restart below frees them under it.
        AI_ShutdownRoles();
        std::memset(g_push, 0, sizeof g_push);
        std::memset(g_request_exit, 0, sizeof g_request_exit);
        std::memset(g_exit_test, 0, sizeof g_exit_test);
        g_calls.clear();
        g_global = 0;
        g_agent_answer = 0;
        g_agent_asked = 0;
        init(16);
    }
    void init(int nodes) {
        ASSERT_EQ(RSUTIL_Init(8, nodes, 88, 3, &global_bits, &agent_bits), 0);
        // Added out of order: the index is sorted on insertion.
        RoleRecord r5 = make(5, &upd<5>, false, 0x4);
        RoleRecord r1 = make(1, &upd<1>, true);
        RoleRecord r2 = make(2, &upd<2>, false);
        r2.exitHandler = &on_exit<2>;
        RoleRecord r3 = make(3, &upd<3>, false);
        r3.exitHandler = &on_exit<3>;
        r3.exitTest = &exit_test<3>;
        RoleRecord r4 = make(4, &upd<4>, false);
        r4.enter = &on_enter<4>;
        r4.exitHandler = &on_exit<4>;
        for (RoleRecord* r : {&r5, &r3, &r1, &r4, &r2}) ASSERT_EQ(RSUTIL_AddRole(r), 0);
        EXPECT_EQ(RSUTIL_AddRole(&r1), -1); // an id once only
    }
    void TearDown() override { RSUTIL_Shutdown(); }
    std::vector<int> stack(const RoleAgent* a) {
        int ids[16];
        int n = RSUTIL_StackIds(a, ids, 16);
        return std::vector<int>(ids, ids + std::min(n, 16));
    }
    // A, B, C: 1 (run when covered), 2, 3, each pushed from the top.
    RoleAgent* abc() {
        RoleAgent* a = RSUTIL_CreateAgent(nullptr, 0, 1, nullptr);
        EXPECT_NE(a, nullptr);
        RSUTIL_PushRole(a, 2, nullptr);
        RSUTIL_PushRole(a, 3, nullptr);
        EXPECT_EQ(stack(a), (std::vector<int>{1, 2, 3}));
        return a;
    }
};

TEST_F(RoleEngine, FindsRecordsById) {
    for (int id : {1, 2, 3, 4, 5}) {
        const RoleRecord* r = RSUTIL_FindRole(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, id);
        EXPECT_EQ(r->inUse, 1);
    }
    EXPECT_EQ(RSUTIL_FindRole(0), nullptr);
    EXPECT_EQ(RSUTIL_FindRole(6), nullptr);
}

TEST_F(RoleEngine, PushOfTheRoleAboveKeepsNodeAndDataEvenUnderFurtherNodes) {
    RoleAgent* a = abc();
    RoleStateNode* b = a->bottom->above;
    b->data[0] = 0x5A;
    g_push[1] = 2; // A's update pushes B, which is already right above it
    RSUTIL_UpdateAgent(a);
    EXPECT_EQ(stack(a), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(a->bottom->above, b);
    EXPECT_EQ(b->data[0], 0x5A);
    EXPECT_EQ(b->frameCount, 1);
    // A covered node without the flag did not run; the top did.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"update 1", "update 3"}));
}

TEST_F(RoleEngine, AnotherPushPopsAllAboveTopmostLastAndRunsTheNewRoleInThePass) {
    RoleAgent* a = abc();
    g_push[1] = 4;
    RSUTIL_UpdateAgent(a);
    EXPECT_EQ(stack(a), (std::vector<int>{1, 4}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"update 1", "exit 2", "exit 3", "enter 4", "update 4"}));
    EXPECT_EQ(a->top->data[0], 40);
    EXPECT_EQ(RSUTIL_FreeNodes(), 16 - 2);
    // The enter handler's result comes back to the pusher.
    RoleAgent* b = RSUTIL_CreateAgent(nullptr, 0, 1, nullptr);
    EXPECT_EQ(RSUTIL_PushRole(b, 4, nullptr), 44);
    EXPECT_EQ(RSUTIL_PushRole(b, 4, nullptr), 44); // from the top: a new node above the old one
    EXPECT_EQ(stack(b), (std::vector<int>{1, 4, 4}));
}

TEST_F(RoleEngine, EveryNodeCountsEveryPass) {
    RoleAgent* a = abc();
    for (int pass = 0; pass < 3; ++pass) RSUTIL_UpdateAgent(a);
    for (RoleStateNode* n = a->bottom; n; n = n->above) EXPECT_EQ(n->frameCount, 3);
    // The frame count of the running node.
    a->current = a->bottom;
    EXPECT_EQ(RSUTIL_GetFrameCount(a), 3);
    EXPECT_EQ(RSUTIL_GetNextRoleId(a), 2);
    EXPECT_EQ(RSUTIL_StackHoldsRole(a, 3), 1);
    EXPECT_EQ(RSUTIL_StackHoldsRole(a, 4), 0);
}

TEST_F(RoleEngine, ExitRequestIsHonouredOnce) {
    RoleAgent* a = abc();
    g_request_exit[3] = true;
    RSUTIL_UpdateAgent(a);
    g_request_exit[3] = false;
    RSUTIL_CheckExits();
    EXPECT_EQ(stack(a), (std::vector<int>{1, 2}));
    RSUTIL_PushRole(a, 3, nullptr);
    RSUTIL_CheckExits();
    EXPECT_EQ(stack(a), (std::vector<int>{1, 2, 3}));
}

TEST_F(RoleEngine, ExitTestPopsItsNodeAndThoseAboveOnly) {
    RoleAgent* a = abc();
    RSUTIL_PushRole(a, 4, nullptr);
    g_calls.clear();
    g_exit_test[3] = 1;
    RSUTIL_CheckExits();
    EXPECT_EQ(stack(a), (std::vector<int>{1, 2}));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"exit 3", "exit 4"}));
}

TEST_F(RoleEngine, MasksAskTheGlobalBitsFirstThenTheAgent) {
    RoleAgent* a = RSUTIL_CreateAgent(nullptr, 0, 1, nullptr);
    RSUTIL_PushRole(a, 5, nullptr);
    RSUTIL_CheckExits();
    EXPECT_EQ(g_agent_asked, 1);
    EXPECT_EQ(stack(a), (std::vector<int>{1, 5}));
    g_agent_answer = 1;
    RSUTIL_CheckExits();
    EXPECT_EQ(stack(a), (std::vector<int>{1}));
    RSUTIL_PushRole(a, 5, nullptr);
    g_agent_answer = 0;
    g_global = 0x4;
    RSUTIL_CheckExits();
    EXPECT_EQ(stack(a), (std::vector<int>{1}));
    EXPECT_EQ(g_agent_asked, 2);
}

TEST_F(RoleEngine, RefusesUnknownRolesAFullPoolAndAFourthAgent) {
    RoleAgent* a = abc();
    EXPECT_EQ(RSUTIL_PushRole(a, 99, nullptr), -1);
    EXPECT_EQ(stack(a), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(RSUTIL_CreateAgent(nullptr, 0, 1, nullptr), nullptr);
    EXPECT_NE(RSUTIL_CreateAgent(nullptr, 0, 1, nullptr), nullptr);
    EXPECT_EQ(RSUTIL_CreateAgent(nullptr, 0, 1, nullptr), nullptr);
    EXPECT_EQ(RSUTIL_AgentCount(), 3);

    RSUTIL_Shutdown();
    init(3);
    RoleAgent* b = RSUTIL_CreateAgent(nullptr, 0, 1, nullptr);
    RSUTIL_PushRole(b, 2, nullptr);
    RSUTIL_PushRole(b, 3, nullptr);
    EXPECT_EQ(RSUTIL_FreeNodes(), 0);
    EXPECT_EQ(RSUTIL_PushRole(b, 4, nullptr), -1); // the pool is empty: refused, nothing loops
    EXPECT_EQ(stack(b), (std::vector<int>{1, 2, 3}));
    // Popping frees nodes for the next push, which the search finds by
    // wrapping round the pool.
    g_exit_test[3] = 1;
    RSUTIL_CheckExits();
    g_exit_test[3] = 0;
    EXPECT_EQ(RSUTIL_PushRole(b, 4, nullptr), 44);
    EXPECT_EQ(stack(b), (std::vector<int>{1, 2, 4}));
}

} // namespace
