// The role stacks of a headless match with the stand-in family roles: the
// off-play roles at a stoppage, the families swapping with possession, and
// the same stacks from the same seed.
#include "match/check/dekemove.h"
#include "ai/team/team.h"
#include "ai/steer/steer.h"
#include "ai/tests/scene.h"
#include "match/pass/pass.h"
#include "match/rand/rand.h"
#include "match/stoppage/stoppage.h"
#include "match/tests/mini_runner.h"

#include <cmath>
#include <string>

namespace matchtest {
namespace {

class Headless : public MatchTest {
  protected:
    void start(uint32_t rules = 0) {
        setup().rules = rules;
        setup().offplayScript = 0;
        build();
        MATCH_Setup();
        for (int i = 0; i < 600 && MATCH_GetPhase() != PHASE_LIVE; ++i) frame();
        ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    }
    void TearDown() override {
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
    MatchPlayer* slot(int side, int code) { return &gPlayers[gMatch.actualSlots[side * 6 + code]]; }
    std::vector<int> stack(int side, int code) { return stack_of(AI_AgentOf(PLAYER_AI(slot(side, code)))); }
    // Every agent's stack, one line.
    std::string all_stacks() {
        std::string s;
        for (int n = 0; n < RSUTIL_AgentCount(); ++n) {
            for (int id : stack_of(RSUTIL_Agent(n))) s += std::to_string(id) + ",";
            s += ";";
        }
        return s;
    }
    void give(MatchPlayer* p) {
        // Possession may change hands as after a faceoff.
        for (TeamAIRecord& t : gTeamAI) t.mode &= uint8_t(~TEAMMODE_NOPOSSESSION);
        PUCK_TakePossession(p, false); // on his stick: he may pass it
    }
};

// The game-play options are the match's rules word: its sprint bit lets a
// skater told to burst sprint.
TEST_F(Headless, TheRulesWordCarriesTheSprintOption) {
    start(0x40000001u);
    EXPECT_EQ(AI_GetGameplayOptions(), 0x40000001u);
    Actor* a = PLAYER_Actor(slot(1, 3));
    a->user = -1;
    a->behaviour = BehaviourSlot{};
    AI_SkateTo(a, 0, 0, 3, 0, 4, nullptr, -1);
    EXPECT_EQ(a->steering->speed, 3);
}

TEST_F(Headless, FamiliesFollowPossessionAndStoppagesGoOffPlay) {
    start();
    give(slot(0, 4));
    frame();
    for (int code = 1; code < 6; ++code) {
        SCOPED_TRACE(code);
        std::vector<int> a = stack(0, code), d = stack(1, code);
        ASSERT_GE(a.size(), 4u);
        ASSERT_GE(d.size(), 4u);
        EXPECT_EQ(std::vector<int>(a.begin(), a.begin() + 3), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_OFFENSE}));
        EXPECT_EQ(std::vector<int>(d.begin(), d.begin() + 3), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_DEFENSE}));
    }
    EXPECT_EQ(stack(0, 0), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_GOALIE}));
    // The centre carries the puck up the neutral zone: a point 960 ahead,
    // turned away from the opponents round him.
    EXPECT_EQ(stack(0, 4).back(), ROLE_OFF_NZ_FWD_PCAI);
    const SteeringRecord& r = gSteering[slot(0, 4)->index];
    const Actor* c = PLAYER_Actor(slot(0, 4));
    const float d = std::hypot(float(r.targetX) - c->trajectory->X(), float(r.targetY) - c->trajectory->Y());
    EXPECT_NEAR(d, 960.0f, 120.0f);

    // The other side takes the puck: the families swap within one tick.
    give(slot(1, 2));
    frame();
    for (int code = 1; code < 6; ++code) {
        EXPECT_EQ(stack(1, code)[2], ROLE_OFFENSE);
        EXPECT_EQ(stack(0, code)[2], ROLE_DEFENSE);
    }

    // A whistle: off-play for everybody on the ice at the next tick.
    MATCH_CallStoppage(nullptr, 8);
    frame();
    ASSERT_TRUE(gMatch.stopped);
    for (int side = 0; side < 2; ++side)
        for (int code = 0; code < 6; ++code) {
            SCOPED_TRACE(side * 10 + code);
            std::vector<int> s = stack(side, code);
            ASSERT_EQ(s.size(), 4u);
            EXPECT_EQ(std::vector<int>(s.begin(), s.begin() + 3), (std::vector<int>{ROLE_EXIST, ROLE_PLAYHOCKEY, ROLE_OFFPLAY}));
            EXPECT_EQ(s[3], code == 0 ? ROLE_OFFPLAY_GOALIE : ROLE_OFFPLAY_BASIC);
        }
}

TEST_F(Headless, AHumanPlayersRolesDoNotSteerHim) {
    start();
    give(slot(0, 4));
    AI_ClearSteering();
    Actor* human = PLAYER_Actor(slot(0, 3));
    human->user = 0;
    frame();
    EXPECT_EQ(gSteering[human->index].active, 0);
    EXPECT_EQ(gSteering[PLAYER_Actor(slot(0, 2))->index].active, 1);
    EXPECT_FALSE(AI_IsSetPlayLocked());
    human->user = -1;
}

TEST_F(Headless, OneSeedGivesTheSameStacksTwice) {
    std::string runs[2];
    uint32_t seeds[2] = {};
    int moves[2] = {};
    for (int run = 0; run < 2; ++run) {
        MOVE_ResetPuckMoves();
        AI_ClearSteering();
        start();
        give(slot(0, 4));
        for (int t = 0; t < 120; ++t) {
            if (t == 40) give(slot(1, 3));
            if (t == 80) give(slot(0, 1));
            frame();
            runs[run] += all_stacks() + "\n";
            if (PASS_IsActive()) moves[run] += 1000; // a pass under way
        }
        seeds[run] = RAND_GetSeed();
        moves[run] += MOVE_PuckMoveCounts().dekes;
        MATCH_Shutdown();
        MatchTest::TearDown();
        MatchTest::SetUp();
    }
    EXPECT_EQ(runs[0], runs[1]);
    EXPECT_EQ(seeds[0], seeds[1]);
    EXPECT_EQ(moves[0], moves[1]);
    EXPECT_GT(moves[0], 0); // the carriers decided something
    build();
    MATCH_Setup();
}

} // namespace
} // namespace matchtest
