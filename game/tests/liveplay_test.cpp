// Live play that flows, on the builder's skeleton and banks: the faceoff's
// players leave the draw for play, a carrier always moves the puck on, a
// skater sent to a point stops there, and a shootout's attempts all end.
#include "game/tests/playrun.h"

#include "ai/check/aicheck.h"
#include "ai/faceoff/draw.h"
#include "ai/slot/slot.h"
#include "ai/team/team.h"
#include "match/action/action.h"
#include "match/line/line.h"
#include "match/pass/pass.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/shot/play.h"
#include "match/net/netmesh.h"
#include "match/shot/goalmouth.h"
#include "match/skate/skate.h"
#include "tools/mkdata/lib/rip.h"
#include "match/state/state.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace liveplay_test {

namespace {

using namespace matchtest;

float distance(const Actor* a, float x, float y) {
    return std::hypot(a->trajectory->X() - x, a->trajectory->Y() - y);
}

using LivePlay = PlayRun;

TEST_F(LivePlay, BothSidesWingersLeaveTheirFaceoffSpotsAfterTheDrop) {
    to_live();
    struct Spot {
        Actor* a;
        float x, y;
    } wingers[4];
    int n = 0;
    for (int side = 0; side < 2; ++side)
        for (int code : {3, 5}) {
            Actor* a = PLAYER_Actor(slot(side, code));
            wingers[n++] = {a, a->trajectory->X(), a->trajectory->Y()};
        }
    // The drop takes them out of the stance into their skating states.
    tick();
    for (const Spot& w : wingers) {
        SCOPED_TRACE(w.a->index);
        EXPECT_NE(CHOREO_CurrentId(w.a), FACEOFF_STANCE);
        EXPECT_TRUE(w.a->actionState->flags & ACT_SKATING);
    }
    // And into play: each is well away from his spot two seconds later,
    // unless he and the winger facing him met in a check there.
    for (int i = 0; i < 120 && MATCH_IsPlayLive(); ++i) tick();
    std::vector<int> checked;
    for (const LoggedEvent& e : events())
        if (e.id == 201) checked.insert(checked.end(), {e.player, e.other});
    for (const Spot& w : wingers)
        if (std::find(checked.begin(), checked.end(), w.a->index) == checked.end()) {
            EXPECT_GT(distance(w.a, w.x, w.y), 150.0f) << w.a->index;
        }
}

TEST_F(LivePlay, AStandingWingerHandedThePuckSkatesOrPassesWithin60Ticks) {
    to_live();
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        MatchPlayer* p = slot(side, side == 0 ? 3 : 5);
        Actor* a = PLAYER_Actor(p);
        // He stands in the stance he took for the draw.
        FACEOFF_TakeStance(a);
        a->trajectory->m_speed = 0.0f;
        for (TeamAIRecord& t : gTeamAI) t.mode &= uint8_t(~TEAMMODE_NOPOSSESSION);
        PUCK_TakePossession(p, false);
        ASSERT_EQ(gPuck->holder, a->index);
        const float x = a->trajectory->X(), y = a->trajectory->Y();
        bool moved = false;
        for (int i = 0; i < 60 && !moved && MATCH_IsPlayLive(); ++i) {
            tick();
            moved = distance(a, x, y) > 60.0f || gPuck->holder != a->index || PASS_IsActive() || SHOT_IsActive();
        }
        EXPECT_TRUE(moved) << "anim " << std::hex << CHOREO_CurrentId(a);
        if (!MATCH_IsPlayLive()) break;
    }
}

// A skater whose roles do not steer him (a user's) is sent to a point by
// a steering request each tick, as the roles do.
TEST_F(LivePlay, ASkaterSentToAPointStopsWithinReachAndStands) {
    to_live();
    struct Case {
        const char* what;
        int32_t x, y;
        int speed, radius, mode;
    } cases[] = {
        {"far, at full speed, arriving", 0, 2000, 2, 0, 4},
        {"far, at full speed, stopping", -1200, -1800, 2, 0, 1},
        {"at a skating pace", 300, 300, 1, 0, 4},
    };
    Actor* a = PLAYER_Actor(slot(0, 2));
    a->user = 0;
    // Standing in live play he may get the puck and a check: the checks are
    // off here, so that only his own skating moves him.
    AI_SetBehaviourHandler(BEHAVIOUR_CHECK, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int settled = -1, stayed = 0;
        float worst = 0.0f;
        for (int i = 0; i < 900 && stayed < 300; ++i) {
            SteerArgs r;
            r.x = c.x, r.y = c.y, r.speed = c.speed, r.radiusIndex = c.radius, r.mode = c.mode;
            AI_ApplySteerRequest(a, r);
            tick();
            const float d = distance(a, float(c.x), float(c.y));
            if (settled < 0 && d <= 150.0f && a->trajectory->m_speed == 0.0f) settled = i;
            if (settled >= 0) {
                worst = std::max(worst, d);
                stayed += a->trajectory->m_speed == 0.0f && d <= 150.0f ? 1 : -1000;
            }
        }
        EXPECT_GE(settled, 0);
        EXPECT_EQ(stayed, 300) << "drifted to " << worst;
    }
    AI_SetBehaviourHandler(BEHAVIOUR_CHECK, AI_CheckBehaviour);
    a->user = -1;
}

// A match with the goal nets and the goalies' reach tables the program
// loads: shots at goal can score, and saves are planned.
class PlayWithNets : public PlayRun {
  protected:
    void SetUp() override {
        PlayRun::SetUp();
        const std::vector<uint8_t> net = mkdata::make_collnet();
        std::string error;
        ASSERT_TRUE(NET_ReadMesh(net.data(), int(net.size()), &gNetMesh, &error)) << error;
        ASSERT_TRUE(SHOT_LoadReachTables());
    }
    void TearDown() override {
        SHOT_FreeReachTables();
        NET_FreeMesh(&gNetMesh);
        PlayRun::TearDown();
    }
};

class Shootout : public PlayWithNets {
  protected:
    void adjust() override { setup().gameMode = 3; }
};

// Every attempt ends: 90 ticks after its shot, or as a miss when the shooter
// carries the puck too long; the shootout is played to its end (five
// rounds, then rounds in pairs until one side leads) and has a winner.
TEST_F(Shootout, EveryAttemptEndsAndTheShootoutHasAWinner) {
    uint32_t liveAt = 0;
    std::vector<std::pair<uint32_t, uint32_t>> spells; // each attempt's live ticks
    int attempts = 0;
    for (int i = 0; i < 40000 && MATCH_GetQuitCode() == 0 && MATCH_GetPhase() != PHASE_ENDGAME; ++i) {
        const int before = MATCH_GetPhase();
        if (MATCH_IsHoldActive())
            MATCH_HoldTick();
        else
            tick();
        const int now = MATCH_GetPhase();
        if (now == PHASE_LIVE && before != PHASE_LIVE) liveAt = gMatch.tick;
        if (before == PHASE_LIVE && now != PHASE_LIVE) {
            spells.push_back({liveAt, gMatch.tick});
            ++attempts;
        }
    }
    ASSERT_EQ(MATCH_GetPhase(), PHASE_ENDGAME) << attempts << " attempts";
    // Five rounds unless one side cannot be caught earlier; sudden death in
    // pairs after them.
    const int s0 = gTeams[0].shootoutGoals, s1 = gTeams[1].shootoutGoals;
    EXPECT_NE(s0, s1);
    EXPECT_NE(gTeams[0].goals, gTeams[1].goals);
    EXPECT_GE(attempts, 6);
    if (attempts > 10) {
        EXPECT_EQ(attempts % 2, 0);
    }
    // Ended early, the leader leads by more than the attempts the trailing
    // side has left of its five (side 0 shoots first).
    const int lead = std::abs(s0 - s1);
    if (attempts < 10) {
        const int trailingLeft = s0 < s1 ? (10 - attempts) / 2 : (11 - attempts) / 2;
        EXPECT_GT(lead, trailingLeft) << s0 << "-" << s1 << " after " << attempts;
    }
    // Taking the puck, at most ATTEMPT_HOLD_LIMIT ticks with it, and for
    // each shot (the shooter may play his rebound) its flight and at most
    // 90 loose ticks.
    int shots = 0, ends = 0;
    const std::vector<LoggedEvent> logged = events();
    for (const LoggedEvent& e : logged) shots += e.id == 70;
    for (const auto& [from, to] : spells) {
        int taken = 0;
        for (const LoggedEvent& e : logged) taken += e.id == 70 && e.tick >= from && e.tick <= to;
        EXPECT_LE(to - from, uint32_t(ATTEMPT_HOLD_LIMIT + 100 + 110 * std::max(taken, 1))) << "from " << from;
    }
    std::istringstream log(read_file(log_));
    for (std::string line; std::getline(log, line);) ends += line.find(" stop 3") != std::string::npos;
    EXPECT_GE(shots, 3);
    EXPECT_GE(ends, 1);
}

} // namespace

namespace {

using namespace matchtest;

// Whole matches with the nets and reach tables the program loads, under
// the league's rules (offside and icing called; a tie stands after three
// periods), from twenty seeds: play never stalls (seed 3's breakaway
// carrier once stood with the puck for the last 734 ticks of the match when
// a hit had cancelled his shot and left it active), and every match has
// shots and whistles (the log of each shows its blocked shots too). Most whistles are the
// goalie holding a shot he caught, goals and penalties: the attackers keep
// onside at the blue line and seldom ice the puck.
// The realism table is the script scripts/match_realism's.
class WholeMatch : public PlayWithNets, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void adjust() override {
        setup().rules = (base_setup().rules & ~(7u << 19)) | (6u << 19);
        setup().seed = GetParam();
    }
};

TEST_P(WholeMatch, PlayFlowsToTheFinalWhistle) {
    for (int i = 0; i < 80000 && MATCH_GetQuitCode() == 0; ++i) {
        if (MATCH_IsHoldActive())
            MATCH_HoldTick(); // the frame's hold between periods
        else
            tick();
    }
    ASSERT_EQ(MATCH_GetPhase(), PHASE_ENDGAME);
    MATCHLOG_Stop();
    std::istringstream log(read_file(log_));
    int phase = -1, shots = 0, faceoffs = 0, blocked = 0;
    uint32_t last = 0, longest = 0, longestAt = 0;
    for (std::string line; std::getline(log, line);) {
        unsigned tick = 0;
        int a = 0, id = 0, p = 0, o = 0, b = 0;
        const bool isPhase = std::sscanf(line.c_str(), "%u phase %d", &tick, &a) == 2;
        const bool isEvent = !isPhase && std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &id, &p, &o, &a, &b) == 6;
        if (!isPhase && !isEvent) continue;
        if (isEvent && (id == 7 || id == 154 || id == 189)) continue; // the clock's
        if (phase == PHASE_LIVE && tick - last > longest) longest = tick - last, longestAt = last;
        last = tick;
        if (isPhase) phase = a;
        shots += isEvent && id == 70;
        faceoffs += isEvent && id == 43;
        blocked += isEvent && id == 39;
    }
    EXPECT_LE(longest, 600u) << "quiet from tick " << longestAt;
    EXPECT_GE(shots, 20);
    EXPECT_GE(faceoffs, 30);
    std::printf("seed %u: %d shots, %d faceoffs, %d blocked, quiet at most %u ticks\n", GetParam(), shots, faceoffs,
                blocked, longest);
}

INSTANTIATE_TEST_SUITE_P(Seeds, WholeMatch, ::testing::Range(1u, 21u));

// A match level at the end of regulation under rules that go straight to a
// shootout: the shootout follows, held between periods as the program holds
// it, and each attempt is one shooter against the other side's goalie (the
// save point restored at the first attempt's faceoff once brought back the
// line-up it was taken with, a side's five shooters or both full lines). It
// ends within the rounds the rules allow: five each, then pairs, and the
// side-1 goalie stops saving after 25 attempts.
class TieToShootout : public PlayWithNets, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void adjust() override {
        setup().rules = 2u << 19;
        setup().seed = GetParam();
    }
};

TEST_P(TieToShootout, EachAttemptIsOneOnOneAndTheShootoutEnds) {
    to_live();
    // The last ticks of the third period, level.
    gMatch.period = 2;
    gMatch.clockSeconds = 0;
    gMatch.clockTicks = 2;
    gTeams[0].goals = gTeams[1].goals = 0;
    int attempts = 0;
    std::vector<std::string> wrong; // attempts not one on one, or not counted
    for (int i = 0; i < 30000 && MATCH_GetPhase() != PHASE_ENDGAME && attempts < 60; ++i) {
        const int before = MATCH_GetPhase();
        if (MATCH_IsHoldActive())
            MATCH_HoldTick();
        else
            tick();
        if (MATCH_GetPhase() != PHASE_LIVE || before == PHASE_LIVE || gMatch.period != 255) continue;
        const int shooter = attempts & 1;
        if (gMatch.shooterSide != shooter || gMatch.shootoutAttempts != attempts || LINE_BodiesOnIce(0) != 1 ||
            LINE_BodiesOnIce(1) != 1)
            wrong.push_back("attempt " + std::to_string(attempts) + ": counted " +
                            std::to_string(gMatch.shootoutAttempts) + ", shooter side " +
                            std::to_string(gMatch.shooterSide) + ", on the ice " +
                            std::to_string(LINE_BodiesOnIce(0)) + " v " + std::to_string(LINE_BodiesOnIce(1)));
        ++attempts;
    }
    ASSERT_EQ(MATCH_GetPhase(), PHASE_ENDGAME) << attempts << " attempts";
    std::string said;
    for (const std::string& w : wrong) said += w + "\n";
    EXPECT_TRUE(wrong.empty()) << said;
    EXPECT_EQ(gMatch.period, 255);
    EXPECT_GE(attempts, 6);
    EXPECT_LE(attempts, 30);
    EXPECT_NE(gTeams[0].shootoutGoals, gTeams[1].shootoutGoals);
    EXPECT_EQ(std::abs(gTeams[0].goals - gTeams[1].goals), 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TieToShootout, ::testing::Values(1u, 2u, 3u));

} // namespace

}  // namespace liveplay_test
