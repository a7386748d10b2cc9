// The game's role table, the two condition callbacks on placed scenes and the
// dispatching roles of the top of the tree.
#include "ai/role/dispatch.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/play/play.h"
#include "match/tests/match_fixture.h"
#include "match/tests/mini_runner.h"
#include "ai/tactics/settings.h"
#include "ai/tests/scene.h"
#include "match/teammode/teammode.h"

#include <map>
#include <set>
#include <vector>

namespace matchtest {
namespace {

// Pins the game's role table record by record, then checks the two condition callbacks and the
// role tree on a live match. The fixture here sets up only the engine and the table, while the
// later tests use Scene, which builds a whole match with its agents. Those tests place the puck or
// players, let TEAM_Update take in the new positions, then either ask the callbacks directly or
// let RSUTIL_CheckExits and RSUTIL_UpdateAgent act on the stacks. The masks in the table are made
// of the same bits the callbacks answer for, so a renumbered bit has to change in both places.
class RoleTable : public ::testing::Test {
  protected:
    void SetUp() override {
        base_setup();
        // A match an earlier test started gives its agents back through the
        // dispatch first: the engine's restart below frees them under it.
        AI_ShutdownRoles();
        // A fatal failure here also keeps the test body from running, so no test looks up roles in
        // an engine that did not start.
        ASSERT_EQ(RSUTIL_Init(ROLE_COUNT, ROLE_NODES, ROLE_DATASIZE, ROLE_AGENTS, &AI_GlobalConditions,
                              &AI_PlayerConditions),
                  0);
        // Needs the freshly started engine: RSUTIL_AddRole refuses an id it already holds, so the
        // table can be registered once per RSUTIL_Init.
        RSUTIL_RegisterRoles();
    }
    void TearDown() override { RSUTIL_Shutdown(); }
};

// Goes through every id and compares in both directions: an id absent from the lists below must
// have a zero mask, a clear flag or a null handler. Adding a mask or handler to a role therefore
// fails here until its id is listed.
TEST_F(RoleTable, IdsNamesMasksFlagsAndHandlers) {
    const std::map<int, uint32_t> masks = {
        {4, 0x00200000},   {19, 0x00200000},  {23, 0x00008000},  {28, 0x00000202},  {29, 0x00040100},
        {31, 0x00100000},  {41, 0x00080000},  {42, 0x00080000},  {43, 0x00080000},  {44, 0x00080000},
        {45, 0x00080000},  {46, 0x00080000},  {47, 0x00000008},  {84, 0x00000003},  {85, 0x00010080},
        {86, 0x40000080},  {87, 0x00000010},  {88, 0x00000400},  {89, 0x00000080},  {92, 0x00000080},
        {98, 0x00000080},  {99, 0x00000080},  {111, 0x00000080}, {112, 0x00000080}, {113, 0x00000080},
        {114, 0x00000080}, {124, 0x00000080}, {132, 0x00000080}, {139, 0x00000080}, {143, 0x00000080},
        {145, 0x00000080}, {90, 0x00020000},  {95, 0x00020000},  {125, 0x00020000}, {91, 0x00000800},
        {93, 0x00420000},  {94, 0x00820000},  {96, 0x00080000},  {97, 0x00001080},  {100, 0x00020400},
        {101, 0x00020800}, {102, 0x010A0000}, {107, 0x08001000}, {108, 0x34000000}, {109, 0x02020000},
        {119, 0x02020000}, {110, 0x02000080}, {115, 0x02000080}, {116, 0x02000080}, {120, 0x02000080},
        {121, 0x0000000A}, {122, 0x00000800}, {123, 0x00400000}, {126, 0x00000004},
    };
    // With the two ranges added below, 49 roles keep updating while other roles lie above them on
    // the stack.
    std::set<int> covered = {1, 3, 4, 17, 28, 32, 33, 41, 47, 84, 96, 133, 135, 137, 138, 141, 142, 144, 147, 150};
    for (int id = 60; id <= 82; ++id) covered.insert(id);
    for (int id = 126; id <= 131; ++id) covered.insert(id);
    const std::set<int> enters = {17, 18, 19, 21, 26, 104, 105, 106, 126, 162};
    const std::set<int> tests = {86, 103, 104, 106};
    std::set<RoleHandler> updates;
    std::set<std::string> names;
    for (int id = 0; id < ROLE_COUNT; ++id) {
        SCOPED_TRACE(id);
        const RoleRecord* r = RSUTIL_FindRole(id);
        // Fatal, because the following lines read through the pointer.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, id);
        EXPECT_EQ(std::string(r->name).rfind("ROLE_", 0), 0u);
        names.insert(r->name);
        auto m = masks.find(id);
        EXPECT_EQ(r->exitMask, m == masks.end() ? 0u : m->second);
        EXPECT_EQ(r->runWhenCovered != 0, covered.count(id) == 1);
        EXPECT_EQ(r->enter != nullptr, enters.count(id) == 1);
        EXPECT_EQ(r->exitTest != nullptr, tests.count(id) == 1);
        EXPECT_EQ(r->exitHandler, nullptr);
        ASSERT_NE(r->update, nullptr);
        updates.insert(r->update);
    }
    // The set drops duplicates, so this count also proves that no two roles have the same name.
    EXPECT_EQ(names.size(), 163u);
    // The loop checks only the prefix of each name; these samples tie particular numbers to
    // particular names, which would catch a table shifted by one.
    struct Named {
        int id;
        const char* name;
    } spots[] = {{0, "ROLE_NONE"},       {23, "ROLE_GETPUCK"},      {84, "ROLE_OFFENSE"},
                 {101, "ROLE_OFF_NZ_FWD"}, {160, "ROLE_REF_REFHOCKEY"}, {162, "ROLE_DEBUG_TURNING"}};
    for (const Named& n : spots) EXPECT_STREQ(RSUTIL_FindRole(n.id)->name, n.name);
    // Shared handlers: five pairs and the three empty updates.
    const int pairs[][2] = {{5, 27}, {14, 16}, {125, 124}, {146, 154}, {58, 51}, {0, 24}, {0, 159}};
    for (const auto& p : pairs) EXPECT_EQ(RSUTIL_FindRole(p[0])->update, RSUTIL_FindRole(p[1])->update);
    EXPECT_EQ(RSUTIL_FindRole(19)->enter, RSUTIL_FindRole(21)->enter);
    // Each of the five pairs saves one distinct handler and the three empty updates save two, 7 in
    // all, leaving 156. An exact count means that any further sharing, or a pair split up, fails.
    EXPECT_EQ(updates.size(), 163u - 7u);
}

TEST_F(Scene, GlobalConditionBits) {
    TEAM_GivePuckTo(1, slot(0, 4));
    // The y values are in side 0's attacking frame. At 0 both 0x8 and 0x10 are set; 2000 keeps
    // only 0x10 of them and adds 0x20 and 0x80000, while -3000 keeps only 0x8 and adds 0x40 and
    // 0x80000. At 4400 the bit 0x10000 gives way to 0x10000000.
    struct Case {
        float puckY;
        uint32_t want; // of 0x8, 0x10, 0x20, 0x40, 0x80000, 0x10000, 0x10000000
    } cases[] = {
        {0.0f, 0x8 | 0x10 | 0x10000},
        {2000.0f, 0x10 | 0x20 | 0x80000 | 0x10000},
        {-3000.0f, 0x8 | 0x40 | 0x80000 | 0x10000},
        {4400.0f, 0x10 | 0x20 | 0x80000 | 0x10000000},
    };
    const uint32_t zoneBits = 0x8 | 0x10 | 0x20 | 0x40 | 0x80000 | 0x10000 | 0x10000000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.puckY);
        // Multiplying by s0 turns the frame's y into world y, so the expected bits hold whichever
        // way side 0 attacks.
        place(gPuck, 0.0f, s0 * k.puckY);
        TEAM_Update();
        const uint32_t bits = AI_GlobalConditions();
        EXPECT_EQ(bits & zoneBits, k.want);
        // Live play with a carrier; the team systems not built report
        // their neutral states.
        EXPECT_EQ(bits & (0x2 | 0x200000 | 0x8000 | 0x4000000 | 0x2000000), 0x200000u | 0x8000u);
        EXPECT_EQ(bits & (0x100 | 0x20000000 | 0x800000), 0x100u | 0x20000000u);
    }
    // Of the three possession bits exactly one is set at a time: 0x8000 with a carrier, 0x4000000
    // once the puck is lost, 0x2000000 while a pass is in flight. No TEAM_Update comes between, so
    // the callback has to read the current state on each call.
    TEAM_LosePuck(2);
    EXPECT_EQ(AI_GlobalConditions() & (0x8000 | 0x4000000 | 0x2000000), 0x4000000u);
    gPossession.passInFlight = 1;
    EXPECT_EQ(AI_GlobalConditions() & (0x8000 | 0x4000000 | 0x2000000), 0x2000000u);
    gPossession.passInFlight = 0;
    gMatch.stopped = 1;
    EXPECT_EQ(AI_GlobalConditions() & (0x2 | 0x200000), 0x2u);
}

// Asks one bit at a time, so that each answer belongs to that bit alone, although a role's mask
// may join several: role 93 has 0x420000, which is 0x400000 and 0x20000.
TEST_F(Scene, PlayerConditionBits) {
    MatchPlayer* carrier = slot(0, 4);
    MatchPlayer* wing = slot(0, 3);
    MatchPlayer* defence = slot(0, 1);
    MatchPlayer* opponent = slot(1, 3);
    TEAM_GivePuckTo(1, carrier);
    place(gPuck, 0.0f, 0.0f);
    place(PLAYER_Actor(wing), 0.0f, 0.0f);          // his y 0
    place(PLAYER_Actor(defence), 0.0f, s0 * 2000.0f); // ahead: his y 2000
    place(PLAYER_Actor(carrier), 0.0f, s0 * 4400.0f); // beyond the goal line he attacks
    TEAM_Update();
    // Most bits get a player for whom they hold and one for whom they don't. 0x1000 and 0x100000
    // have only a true row here and get their false answer after the loop, once the match state
    // has changed.
    struct Case {
        uint32_t mask;
        MatchPlayer* player;
        int want;
    } cases[] = {
        {0x1, opponent, 1},          {0x1, carrier, 0},          {0x200, carrier, 1},    {0x200, opponent, 0},
        {0x80, wing, 1},             {0x80, carrier, 0},         {0x400, wing, 1},       {0x400, defence, 0},
        {0x4, wing, 1},              {0x4, defence, 0},          {0x800, defence, 1},    {0x800, wing, 0},
        {0x1000, wing, 1},           {0x08000000, wing, 1},      {0x08000000, defence, 0},
        {0x40000, wing, 1},          {0x20000, carrier, 1},      {0x20000, wing, 0},     {0x400000, wing, 1},
        {0x01000000, wing, 1},       {0x01000000, defence, 0},   {0x40000000, carrier, 1},
        {0x40000000, wing, 0},       {0x100000, opponent, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.mask << " player " << k.player->index);
        EXPECT_EQ(AI_PlayerConditions(agent(k.player), k.mask, 0), k.want);
    }
    gPlayCheck.offsidePending = 1;
    EXPECT_EQ(AI_PlayerConditions(agent(wing), 0x1000, 0), 0);
    // The forecheck state: the defending side with the puck deep in the
    // other zone.
    place(gPuck, 0.0f, -s0 * 3000.0f); // side 1's attacking zone
    TEAM_Update();
    // The answer for 0x100000 follows the system chosen in this step; the same opponent got 1 in
    // the table above, with the puck at centre.
    TEAM_Step(&gTeams[1]); // the defending side's system choice
    EXPECT_EQ(AI_PlayerConditions(agent(opponent), 0x100000, 0), 0);
}

TEST_F(Scene, OffNzForwardPopsWhenHeCarries) {
    TEAM_GivePuckTo(1, slot(0, 4));
    place(gPuck, 0.0f, 0.0f);
    TEAM_Update();
    MatchPlayer* wing = slot(0, 3);
    RoleAgent* a = agent(wing);
    RSUTIL_CheckExits();
    // A single pass builds the whole path, since a role pushed during an update runs in that same
    // pass and can push the next one.
    RSUTIL_UpdateAgent(a);
    EXPECT_EQ(stack_of(a), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_OFFENSE, ROLE_OFF_NZ, ROLE_OFF_NZ_FWD}));
    // With nothing changed the role must stay: neither bit of its mask, 0x20000 or 0x800, holds
    // for a wing without the puck.
    RSUTIL_CheckExits();
    EXPECT_EQ(a->top->roleId, ROLE_OFF_NZ_FWD);
    // Record 101 has the mask 0x20800, and its 0x20000 part holds for the carrier. The next exit
    // check therefore pops this role, while ROLE_OFF_NZ below it stays.
    TEAM_GivePuckTo(1, wing);
    RSUTIL_CheckExits();
    EXPECT_EQ(stack_of(a), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_OFFENSE, ROLE_OFF_NZ}));
}

// The rows run on the same agents without clearing their stacks, so each row also checks that the
// roles left by the previous puck position are popped or replaced.
TEST_F(Scene, TreeDispatchByZoneAndPossession) {
    TEAM_GivePuckTo(1, slot(0, 4));
    MatchPlayer* wing = slot(0, 3);
    MatchPlayer* opp = slot(1, 3);
    // By the puck's y in side 0's frame; side 1 defends (its system choice
    // runs in its team step), long after the faceoff, with a neutral-zone
    // group of its defencemen alone while it forechecks.
    gMatch.tick = 200;
    gTacticsSettings[1].s9 = 1;
    // The winger's path down the offence family (no tactic runs yet, so
    // the attacking zone's forward role names no formation).
    struct Case {
        float puckY;
        std::vector<int> offence;
        int defence;
    } cases[] = {
        {-3000.0f, {ROLE_OFF_BREAKOUT, ROLE_OFF_BREAKOUT_FWD, ROLE_OFF_BREAKOUT_FWD_SETUP}, ROLE_DEF_FORECHECK},
        {0.0f, {ROLE_OFF_NZ, ROLE_OFF_NZ_FWD}, ROLE_DEF_NZ},
        {3000.0f, {ROLE_OFF_OFFZONE, ROLE_OFF_OFFZONE_FWD}, ROLE_DEF_DZ},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.puckY);
        place(gPuck, 0.0f, s0 * k.puckY);
        TEAM_Update();
        TEAM_Step(&gTeams[1]);
        // Comes after the team step and before the updates, so roles whose conditions have ended
        // are gone before the tree chooses again.
        RSUTIL_CheckExits();
        RSUTIL_UpdateAgent(agent(wing));
        RSUTIL_UpdateAgent(agent(opp));
        std::vector<int> want{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_OFFENSE};
        want.insert(want.end(), k.offence.begin(), k.offence.end());
        EXPECT_EQ(stack_of(agent(wing)), want);
        std::vector<int> d = stack_of(agent(opp));
        // Guards the range of four taken next. Only these four are compared; whatever the defence
        // role pushes above them is left open.
        ASSERT_GE(d.size(), 4u);
        EXPECT_EQ(std::vector<int>(d.begin(), d.begin() + 4),
                  (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_DEFENSE, k.defence}));
    }
    // A goalie plays his goalie role; the referee his own.
    RoleAgent* g = agent(slot(0, 0));
    RSUTIL_UpdateAgent(g);
    EXPECT_EQ(stack_of(g), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_GOALIE}));
    EXPECT_EQ(stack_of(AI_AgentOf(&gPlayerAI[ACTOR_REFEREE])), (std::vector<int>{ROLE_REF_REFHOCKEY}));
    // Off the ice: OUTOFPLAY; back on, EXIST replaces it at once.
    MatchPlayer* bench = nullptr;
    // Takes the first of the 18 players who is not on the ice, which is state 2 here.
    for (int i = 0; i < 18 && !bench; ++i)
        if (gPlayers[i].aiState != 2) bench = &gPlayers[i];
    ASSERT_NE(bench, nullptr);
    RSUTIL_UpdateAgent(agent(bench));
    EXPECT_EQ(stack_of(agent(bench)), (std::vector<int>{ROLE_EXIST, ROLE_OUTOFPLAY}));
    bench->aiState = 2;
    // No exit check is called first: EXIST is covered by OUTOFPLAY, but still runs and pushes
    // PLAYHOCKEY, which pops what lay above it. The puck is still at y 3000 from the last row,
    // hence the offensive-zone role.
    RSUTIL_UpdateAgent(agent(bench));
    const std::vector<int> back = stack_of(agent(bench));
    ASSERT_GE(back.size(), 4u);
    EXPECT_EQ(std::vector<int>(back.begin(), back.begin() + 4),
              (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_OFFENSE, ROLE_OFF_OFFZONE}));
    // Forty-one agents, the referee's first.
    EXPECT_EQ(RSUTIL_AgentCount(), 41);
    EXPECT_EQ(RSUTIL_Agent(0)->ownerKind, ROLE_OWNER_REFEREE);
    // With the referee at index 0, the agent of gPlayerAI[i] is at i + 1, as 21 for record 20
    // confirms.
    EXPECT_EQ(RSUTIL_Agent(1)->player, &gPlayerAI[0]);
    EXPECT_EQ(RSUTIL_Agent(21)->player, &gPlayerAI[20]);
}

} // namespace
} // namespace matchtest
