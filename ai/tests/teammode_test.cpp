// Team modes, the ordered lists, the loose-puck race and the chaser.
#include "ai/tests/scene.h"
#include "ai/tactics/settings.h"
#include "match/clock/clock.h"
#include "match/lineup/lineup.h"
#include "match/stats/stats.h"
#include "match/teammode/teammode.h"

#include <cmath>

namespace matchtest {
namespace {

class TeamMode : public Scene {
  protected:
    void SetUp() override {
        Scene::SetUp();
        park_all();
        TEAM_Update();
    }
    std::vector<int> list(int side, int l) {
        std::vector<int> out;
        for (int i = 0; i < gTeamAI[side].listCount; ++i) out.push_back(gTeamAI[side].lists[l][i]->index);
        return out;
    }
};

TEST_F(TeamMode, ModesKeepTheNoPossessionBit) {
    gTeamAI[0].mode = TEAMMODE_NOPOSSESSION;
    TEAM_SetAttacking(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].mode, TEAMMODE_NOPOSSESSION);
    gTeamAI[0].mode = TEAMMODE_FACEOFF;
    TEAM_SetAttacking(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].mode, TEAMMODE_ATTACKING);
    TEAM_SetDefending(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].mode, TEAMMODE_DEFENDING);
    gTeamAI[0].scriptRunning = 1;
    TEAM_SetNoPossession(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].mode, TEAMMODE_NOPOSSESSION);
    EXPECT_EQ(gTeamAI[0].scriptRunning, 0);
}

TEST_F(TeamMode, OrderedListsAreStableAndKeepDepthScores) {
    // Slots 1..5 of side 0: two level pairs (slot order wins) and the puck
    // beside slot 5.
    const float ys[6] = {-4024.0f, 0.0f, 0.0f, 1000.0f, -1000.0f, 2000.0f};
    for (int code = 0; code < 6; ++code) place_frame(PLAYER_Actor(slot(0, code)), 0, code == 2 ? 0.0f : 100.0f * code, ys[code]);
    place_frame(gPuck, 0, 300.0f, 2000.0f);
    TEAM_GivePuckTo(1, slot(0, 3));
    TEAM_Update();
    auto idx = [&](int code) { return slot(0, code)->index; };
    EXPECT_EQ(list(0, 0), (std::vector<int>{idx(0), idx(4), idx(1), idx(2), idx(3), idx(5)}));
    EXPECT_EQ(list(0, 1)[0], idx(5));
    EXPECT_EQ(list(0, 2), (std::vector<int>{idx(5), idx(3), idx(2), idx(1), idx(4), idx(0)}));
    // Depth scores: the negated distance to the attacked net, +1000 for the
    // carrier.
    const PlayerAIRecord* c = PLAYER_AI(slot(0, 3));
    const int d = int(std::sqrt(300.0 * 300.0 + 3272.0 * 3272.0));
    EXPECT_EQ(c->depthScore, -d + 1000);
    EXPECT_EQ(PLAYER_AI(slot(0, 2))->depthScore, -4272);
}

TEST_F(TeamMode, LoosePuckRace) {
    TEAM_GivePuckTo(1, slot(0, 4));
    TEAM_LosePuck(2);
    place_frame(gPuck, 0, 0.0f, 0.0f);
    place_frame(PLAYER_Actor(slot(0, 4)), 0, 0.0f, -500.0f);
    place_frame(PLAYER_Actor(slot(1, 4)), 1, 0.0f, 300.0f); // nearer
    TEAM_Update();
    // Not while a pass or a shot is in flight.
    for (uint8_t* flight : {&gPossession.passInFlight, &gPossession.shotInFlight}) {
        *flight = 1;
        TEAM_CheckLoosePuckRace();
        EXPECT_EQ(TEAM_GetPossessionSide(), 0);
        *flight = 0;
    }
    // Not for a player deep in his own zone.
    place_frame(gPuck, 1, 0.0f, -1600.0f);
    place_frame(PLAYER_Actor(slot(1, 4)), 1, 0.0f, -1500.0f);
    TEAM_Update();
    TEAM_CheckLoosePuckRace();
    EXPECT_EQ(TEAM_GetPossessionSide(), 0);
    // A goalie on the puck does not count; the nearer skater wins it.
    place_frame(gPuck, 0, 0.0f, 0.0f);
    place_frame(PLAYER_Actor(slot(1, 4)), 1, 0.0f, 300.0f);
    place_frame(PLAYER_Actor(slot(0, 0)), 0, 0.0f, 10.0f);
    TEAM_Update();
    TEAM_CheckLoosePuckRace();
    EXPECT_EQ(TEAM_GetPossessionSide(), 1);
    EXPECT_EQ(gTeamAI[1].mode, TEAMMODE_ATTACKING);
    EXPECT_EQ(gTeamAI[0].mode, TEAMMODE_DEFENDING);
}

TEST_F(TeamMode, ChaserIsAUserOrAShotAttempt) {
    TEAM_GivePuckTo(1, slot(1, 4));
    TEAM_LosePuck(2);
    place_frame(gPuck, 0, 0.0f, 0.0f);
    MatchPlayer* d1 = slot(0, 1);
    MatchPlayer* w = slot(0, 3);
    place_frame(PLAYER_Actor(d1), 0, 0.0f, 100.0f); // side 0 defends: d1 is out of his zone
    place_frame(PLAYER_Actor(w), 0, 0.0f, 400.0f);
    TEAM_Update();
    TEAM_ChooseChaser(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].chaser, nullptr); // CPU-controlled
    PLAYER_Actor(w)->user = 0;
    TEAM_ChooseChaser(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].chaser, w); // d1 passed over
    EXPECT_EQ(gTeamAI[0].chaserSpeed, 2);
    PLAYER_Actor(w)->user = -1;
    gMatch.clockHeld = 1;
    TEAM_ChooseChaser(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].chaser, w);
    gPossession.passInFlight = 1;
    TEAM_ChooseChaser(&gTeams[0]);
    EXPECT_EQ(gTeamAI[0].chaser, nullptr);
    gPossession.passInFlight = 0;
    gMatch.clockHeld = 0;
}

} // namespace
// After a period a computer side far behind sends its other goalie in when
// the one on the ice has let in m + 4 (m the seed's size mod 3, here 1) and
// the other fewer; one change a break.
TEST_F(TeamMode, TheGoalieChangeAfterAPeriod) {
    struct Row {
        const char* what;
        int trailBy, inGoalAgainst, otherAgainst, users, period;
        bool started, changes;
    } rows[] = {
        {"far behind, beaten often", 4, 5, 0, 0, 1, false, true},
        {"behind by m + 2 only", 3, 5, 0, 0, 1, false, false},
        {"beaten m + 3 times only", 4, 4, 0, 0, 1, false, false},
        {"the other goalie beaten as often", 4, 5, 5, 0, 1, false, false},
        {"a side with a user", 4, 5, 0, 1, 1, false, false},
        {"during the period", 4, 5, 0, 0, 1, true, false},
        {"before the first period", 4, 5, 0, 0, 0, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        setup().seed = uint32_t(-7); // |-7| mod 3 = 1
        setup().team[1].lineup[52] = 18;
        setup().team[1].lineup[53] = 19;
        gTeams[1].goalie = 38;
        SLOT_Set(&gPlayers[38], 6, 0);
        gTeams[0].goals = int16_t(r.trailBy);
        gTeams[1].goals = 0;
        STATS_PlayerAt(38)->gk.goalsAgainst = uint8_t(r.inGoalAgainst);
        STATS_PlayerAt(39)->gk.goalsAgainst = uint8_t(r.otherAgainst);
        USER_SetSideUserCount(1, r.users);
        gMatch.period = int16_t(r.period);
        gMatch.clockSeconds = int16_t(CLOCK_GetPeriodLength() - (r.started ? 30 : 0));
        gFlow.phase = PHASE_BREAK;
        gFlow.substitutionIn = gFlow.substitutionOut = -1;
        EXPECT_EQ(TEAM_CheckGoalieChange(), r.changes);
        EXPECT_EQ(gTeams[1].goalie, r.changes ? 39 : 38);
        EXPECT_EQ(setup().team[1].lineup[52], r.changes ? 19 : 18);
        EXPECT_EQ(setup().team[1].lineup[53], r.changes ? 18 : 19);
        EXPECT_EQ(SLOT_FindByCode(1, 0), r.changes ? 39 : 38);
        // The substitution confirmed for the pair.
        EXPECT_EQ(gFlow.substitutionIn, r.changes ? 39 : -1);
        EXPECT_EQ(gFlow.substitutionOut, r.changes ? 38 : -1);
        if (r.changes) {
            EXPECT_FALSE(TEAM_CheckGoalieChange()); // the new one has let in none
        }
    }
    USER_SetSideUserCount(1, 0);
}

} // namespace matchtest
