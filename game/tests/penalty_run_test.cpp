// Penalties in play, as a player sees them in the match log: a forced foul
// is called when the fouling side touches the puck, its player sits in the
// box while the other side plays a skater up, and play goes on after the
// power play; a penalty shot is taken and the lines come back; whole
// matches from three seeds show calls, and a seed plays the same log twice.
#include "game/tests/playrun.h"

#include "match/choreo/choreo.h"
#include "match/fight/fight.h"
#include "match/injury/injury.h"
#include "match/log/matchlog.h"
#include "match/snapshot/snapshot.h"
#include "match/lineup/lineup.h"
#include "match/penalty/penalty.h"
#include "match/play/play.h"
#include "match/pull/pull.h"
#include "match/puck/puck.h"
#include "match/shot/play.h"
#include "match/stats/stats.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "game/runner/frameloop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace penalty_run_test {

namespace {

using namespace matchtest;

class PenaltyRun : public PlayRun {
  protected:
    void adjust() override { setup().rules = (base_setup().rules & ~(7u << 19)) | (6u << 19); }
    // Ticks (the holds between periods too) while the condition is false.
    template <typename F>
    int run_until(F done, int limit) {
        int i = 0;
        for (; i < limit && !done() && MATCH_GetQuitCode() == 0; ++i) {
            if (MATCH_IsHoldActive())
                MATCH_HoldTick();
            else
                tick();
        }
        return i;
    }
    // Plays body in a process forked from this state, with the match log
    // written to path; body's result is the child's exit status, 0 for a
    // run that went as planned (why names the other statuses).
    template <typename F>
    ::testing::AssertionResult forked_run(const std::string& path, F body, const char* why) {
        const pid_t pid = fork();
        if (pid < 0) return ::testing::AssertionFailure() << "fork failed";
        if (pid == 0) {
            MATCHLOG_Start(path.c_str());
            const int status = body();
            MATCHLOG_Stop();
            _exit(status);
        }
        int status = 0;
        if (waitpid(pid, &status, 0) != pid) return ::testing::AssertionFailure() << "waitpid failed";
        if (!WIFEXITED(status)) return ::testing::AssertionFailure() << "the run did not exit: " << status;
        if (WEXITSTATUS(status) != 0)
            return ::testing::AssertionFailure() << "status " << WEXITSTATUS(status) << " (" << why << ")";
        return ::testing::AssertionSuccess();
    }
};

TEST_F(PenaltyRun, AForcedFoulIsCalledServedAndThePowerPlayEnds) {
    to_live();
    // Side 1's carrier is fouled by a side-0 skater; side 1 keeps the puck.
    MatchPlayer* offender = slot(0, 3);
    PUCK_TakePossession(slot(1, 4), false);
    ASSERT_EQ(PENALTY_CallIfSeen(offender, 19, PEN_MINOR), 1);
    // The arm is up; the whistle waits while side 1 has the puck, which may
    // pull its goalie meanwhile (side 0 may not).
    EXPECT_EQ(PLAY_GetWhistle(), 2);
    EXPECT_TRUE(PULL_IsDelayedPenaltySituation(1));
    EXPECT_FALSE(PULL_IsDelayedPenaltySituation(0));
    tick();
    EXPECT_TRUE(MATCH_IsPlayLive());
    // Side 0 touches the puck: the whistle.
    PUCK_TakePossession(slot(0, 4), false);
    run_until([] { return MATCH_GetPhase() != PHASE_LIVE; }, 5);
    EXPECT_EQ(MATCH_GetStopReason(), 19);
    // Served in the box: five on four once play resumes.
    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 3000);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    EXPECT_EQ(offender->presence, 2);
    EXPECT_FALSE(SLOT_IsOnIce(offender));
    EXPECT_EQ(gTeams[0].onIceLimit, 4);
    EXPECT_EQ(gTeamAI[0].skaterCount, 4);
    EXPECT_EQ(gTeamAI[1].skaterCount, 5);
    EXPECT_GT(PENALTY_GetPowerPlayTime(), 0);
    EXPECT_LE(PENALTY_GetPowerPlayTime(), 120);
    // The power play ends (time served or a goal) and play goes on at five
    // a side.
    run_until([] { return gTeams[0].onIceLimit == 5; }, 20000);
    EXPECT_EQ(gTeams[0].onIceLimit, 5);
    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 3000);
    run_until([] { return MATCH_GetPhase() != PHASE_LIVE; }, 40);
    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 3000);
    // (A later call may have sent side 0 short again, or pulled its goalie
    // for a delayed call on the other side: its skaters follow its limit,
    // with the extra attacker while the goalie is out.)
    EXPECT_EQ(gTeamAI[0].skaterCount, gTeams[0].onIceLimit + (gTeams[0].pullState ? 1 : 0));
    // The log tells it in order: the call (49), the stop, the penalties
    // applied (51), the power play (56), the announcement (142), its end
    // (146 released, or 145 by a goal).
    std::vector<int> order;
    for (const LoggedEvent& e : events())
        if ((e.id == 49 || e.id == 51 || e.id == 56 || e.id == 142 || e.id == 145 || e.id == 146) &&
            (order.empty() || order.back() != e.id))
            order.push_back(e.id);
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 4), (std::vector<int>{49, 51, 56, 142}));
    // Another call may come while it runs; its end still follows.
    EXPECT_NE(std::find_if(order.begin() + 4, order.end(), [](int id) { return id == 145 || id == 146; }), order.end());
}

// The delayed-penalty whistle, once a play tick: it goes when the penalised
// side has the puck (holds it, or played it loose up the ice after the
// call) and not before.
TEST_F(PenaltyRun, ADelayedPenaltyWhistlesWhenThePenalisedSideGainsThePuck) {
    to_live();
    struct Case {
        const char* name;
        int holder;      // the side holding the puck, -1 loose
        int toucher;     // the side that played the loose puck last
        bool afterCall;  // ... after the call
        bool upIce;      // ... and it travels toward the end that side attacks
        bool whistle;
    } cases[] = {
        {"the fouled side carries", 1, 1, true, true, false},
        {"the penalised side carries", 0, 0, true, true, true},
        {"loose, the fouled side played it last", -1, 1, true, true, false},
        {"loose, the penalised side played it up the ice", -1, 0, true, true, true},
        {"loose, the penalised side's touch came before the call", -1, 0, false, true, false},
        {"loose, the penalised side turned it toward its own net", -1, 0, true, false, false},
    };
    Actor* offender = PLAYER_Actor(slot(0, 3));
    for (const Case& c : cases) {
        gPlayCheck.whistle = 0;
        ACTOR_SetHolderIndex(gPuck, -1);
        Actor* toucher = PLAYER_Actor(slot(c.toucher, 4));
        if (!c.afterCall) MATCH_RecordPuckTouch(toucher);
        MATCH_CallStoppage(offender, 19, PEN_MINOR);
        ASSERT_EQ(PLAY_GetWhistle(), 2) << c.name;
        if (c.holder >= 0) {
            PUCK_TakePossession(slot(c.holder, 4), false);
        } else {
            ACTOR_SetHolderIndex(gPuck, -1);
            if (c.afterCall) MATCH_RecordPuckTouch(toucher);
            const float sign = (gActors[c.toucher * 20].attackDir != 0) == c.upIce ? 1.0f : -1.0f;
            gPuck->trajectory->m_velocity.z = 20.0f * sign;
        }
        MATCH_CheckDelayedPenalty();
        EXPECT_EQ(PLAY_GetWhistle(), c.whistle ? 1 : 2) << c.name;
    }
    // The whistle made, the play checks stop play with the penalty's reason.
    gPlayCheck.whistle = 0;
    MATCH_CallStoppage(offender, 19, PEN_MINOR);
    PUCK_TakePossession(slot(0, 4), false);
    MATCH_CheckDelayedPenalty();
    run_until([] { return MATCH_GetPhase() != PHASE_LIVE; }, 3);
    EXPECT_EQ(MATCH_GetStopReason(), 19);
}

// A shootout attempt is over, missed, once the defending side has the puck:
// its goalie holds it, or the loose puck the shooter played travels back
// out the way he came. Then the stop (kind 3) and events 182 and 175.
TEST_F(PenaltyRun, AShootoutAttemptEndsOnceTheDefenceHasThePuck) {
    to_live();
    struct Case {
        const char* name;
        int holder;     // -1 loose, 0 the shooter, 1 the goalie
        bool outward;   // a loose puck travels back toward centre ice
        bool over;
    } cases[] = {
        {"the shooter carries", 0, false, false},
        {"the goalie holds it", 1, false, true},
        {"loose, on its way to the net", -1, false, false},
        {"loose, going back out", -1, true, true},
    };
    MatchPlayer* shooter = slot(0, 4);
    MatchPlayer* goalie = gTeamAI[1].slots[0];
    ASSERT_NE(goalie, nullptr);
    for (const Case& c : cases) {
        gPlayCheck.whistle = 0;
        gMatch.shootout = 1;
        gMatch.clockHeld = 1;
        gMatch.shooterSide = 0;
        gPlayCheck.attemptTouches = 1;
        PUCK_TakePossession(shooter, false);
        if (c.holder == 1) PUCK_TakePossession(goalie, false);
        if (c.holder < 0) {
            ACTOR_SetHolderIndex(gPuck, -1);
            // Side 1 defends: "out" is the way side 1 attacks.
            const float up = gActors[20].attackDir ? 1.0f : -1.0f;
            gPuck->trajectory->m_velocity.z = 20.0f * (c.outward ? up : -up);
        }
        STATS_ResetShootout();
        gMatch.shootoutAttempts = 0;
        MATCH_CheckDelayedPenalty();
        EXPECT_EQ(PLAY_GetWhistle() == 1, c.over) << c.name;
        // Event 175 marks side 0's first round missed on the scoreboard.
        EXPECT_EQ(STATS_GetShootoutMark(0, 0), c.over ? 2 : 0) << c.name;
    }
    gMatch.shootout = 0;
    gMatch.clockHeld = 0;
    gPlayCheck.whistle = 0;
}

// In a penalty-shot or shootout attempt a shot leaves on the tick it
// starts; in open play it winds up first.
TEST_F(PenaltyRun, AnAttemptsShotLeavesOnItsFirstTick) {
    to_live();
    const struct {
        bool attempt, leavesAtOnce;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        MatchPlayer* shooterP = slot(1, 4);
        Actor* shooter = PLAYER_Actor(shooterP);
        SHOT_End();
        CHOREO_ReleaseToSkating(shooter);
        shooter->actionState->flags &= ~(ACT_UNINTERRUPTIBLE | ACT_PUCKMOVE | ACT_CHECKING);
        PUCK_TakePossession(shooterP, false);
        gMatch.clockHeld = c.attempt ? 1 : 0;
        ASSERT_EQ(SHOT_Start(shooter), 1) << c.attempt;
        EXPECT_EQ(gPuck->holder < 0, c.leavesAtOnce) << c.attempt;
        EXPECT_EQ((gShot.flags & SHOTF_RELEASED) != 0, c.leavesAtOnce) << c.attempt;
    }
    gMatch.clockHeld = 0;
}

TEST_F(PenaltyRun, APenaltyShotIsTakenAndTheLinesComeBack) {
    to_live();
    // Once the clock has run a little.
    run_until([] { return false; }, 60);
    // At a quiet moment: no call waiting and the puck in the neutral zone,
    // where no goal can come before the whistle.
    run_until([] {
        return MATCH_GetPhase() == PHASE_LIVE && PLAY_GetWhistle() == 0 && std::fabs(gPuck->trajectory->Y()) < 1500.0f;
    }, 3000);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    Actor* victim = PLAYER_Actor(slot(1, 4));
    Actor* offender = PLAYER_Actor(slot(0, 2));
    Infraction inf;
    inf.victim = victim;
    inf.severity = 5;
    ASSERT_EQ(PENALTY_AwardPenaltyShot(offender, victim, inf, true), 1);
    run_until([] { return MATCH_GetPhase() != PHASE_LIVE; }, 5);
    EXPECT_EQ(MATCH_GetStopReason(), PEN_SHOT);
    // The attempt: the shooter alone against the other goalie.
    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 3000);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    EXPECT_TRUE(gMatch.clockHeld);
    EXPECT_EQ(int(gTeamAI[1].skaterCount), 1);
    EXPECT_TRUE(SLOT_IsOnIce(victim->player));
    EXPECT_EQ(int(gTeamAI[0].skaterCount), 0);
    // It ends; the next faceoff has the lines back and a running clock.
    run_until([] { return MATCH_GetPhase() != PHASE_LIVE; }, ATTEMPT_HOLD_LIMIT + 300);
    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 3000);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    EXPECT_FALSE(gMatch.clockHeld);
    // (Less a skater serving a call of the live play before the shot.)
    EXPECT_EQ(gTeamAI[0].skaterCount, 5 - PENALTY_GetBoxCount(0));
    EXPECT_EQ(gTeamAI[1].skaterCount, 5 - PENALTY_GetBoxCount(1));
    EXPECT_GE(gTeamAI[0].skaterCount + gTeamAI[1].skaterCount, 9);
}

class PenaltySeed : public PenaltyRun, public ::testing::WithParamInterface<uint32_t> {
  protected:
    void adjust() override {
        PenaltyRun::adjust();
        setup().seed = GetParam();
    }
};

// A whole match: calls at the likelihoods' rate, each followed by play
// again; the same seed plays the same log.
TEST_P(PenaltySeed, AWholeMatchHasPenaltiesAndPlayResumesAfterEach) {
    auto play = [&] {
        run_until([] { return false; }, 80000);
        EXPECT_EQ(MATCH_GetPhase(), PHASE_ENDGAME);
        MATCHLOG_Stop();
        return read_file(log_);
    };
    const std::string first = play();
    int calls = 0, boxed = 0, resumed = 0;
    bool waiting = false;
    for (const LoggedEvent& e : events_of(first)) {
        calls += e.id == 49;
        if (e.id == 51) boxed += 1, waiting = true;
        if (e.id == 177 && waiting) ++resumed, waiting = false; // live play again
    }
    std::printf("seed %u: calls %d, stoppages with penalties %d\n", GetParam(), calls, boxed);
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 25);
    EXPECT_EQ(resumed, boxed - (waiting ? 1 : 0));
}

// A fight in live play, fought by the computer through the builder's
// animations: both square up in the stance; each punch lands on its
// animation's hit event; the one knocked down lies at the end of his fall
// while the other holds the winner's pose; the punchers are booked for
// fighting and play goes on.
TEST_F(PenaltyRun, AFightIsFoughtThroughItsAnimationsAndBooked) {
    to_live();
    Actor* a = PLAYER_Actor(slot(0, 3));
    Actor* b = PLAYER_Actor(slot(1, 3));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(FIGHT_Begin(a, b), 1);
    run_until([] { return FIGHT_GetPhase() >= 4; }, 1500);
    ASSERT_EQ(FIGHT_GetPhase(), 4);
    run_until([] { return FIGHT_GetPhase() != 4; }, 400);
    ASSERT_EQ(FIGHT_GetPhase(), 5);
    const int result = FIGHT_GetResult();
    ASSERT_GE(result, 2) << "nobody went down";
    Actor* down = result == 2 ? b : a;
    Actor* winner = result == 2 ? a : b;
    const FighterRecord& fallen = gFight.fighter[result == 2 ? 1 : 0];
    const AnimState* fall = CHOREO_Current(down);
    ASSERT_TRUE(fall);
    EXPECT_EQ(CHOREO_IdOf(fall), FIGHT_Punch(fallen.lastReceived).downAnim);
    EXPECT_EQ(fall->frame, fall->animation.Frames() - 1);
    EXPECT_EQ(CHOREO_CurrentId(winner), FIGHT_WINNER_ANIM);
    // The others stand off, gathering toward centre ice to watch.
    for (int i = 0; i < 40; ++i) {
        const Actor& w = gActors[i];
        if (&w == a || &w == b || i % 20 >= 18 || !ACTOR_IsOnIce(&w) || !w.trajectory) continue;
        const float toGathering = std::fabs(w.trajectory->Y() - float(gFight.gatherY));
        EXPECT_LT(toGathering, std::fabs(w.trajectory->Y() - float(gFight.centreY)))
            << "skater " << i << " at " << w.trajectory->X() << " " << w.trajectory->Y() << ", gathering at "
            << gFight.centreX << " " << gFight.gatherY;
        EXPECT_GT(std::hypot(w.trajectory->X() - float(gFight.centreX), w.trajectory->Y() - float(gFight.centreY)),
                  600.0f)
            << "skater " << i;
    }
    const int punches[2] = {gFight.fighter[0].punches, gFight.fighter[1].punches};
    run_until([] { return !FIGHT_IsActive(); }, 3000);
    // Booked: fighting (31) for each who threw a punch, the minor (19) for
    // one who threw none.
    for (int side = 0; side < 2; ++side) {
        const int place = PLAYER_Place((side ? b : a)->player);
        bool booked = false;
        for (int i = 0; i < gPenalty.appliedCount; ++i) {
            const AppliedEntry& e = gPenalty.applied[i];
            if (e.side == side && e.slot == place)
                booked |= punches[side] ? e.type == 31 && e.flags == 8 : e.type == 19;
        }
        EXPECT_TRUE(booked) << side;
    }
    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 3000);
    EXPECT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    // The log: every landing at its punch's hit frame, the fall's thud.
    std::map<int, int> playing, first; // actor: animation
    int hits = 0, thuds = 0;
    std::istringstream log(read_file(log_));
    for (std::string line; std::getline(log, line);) {
        unsigned tick = 0, id = 0;
        int who = 0, frame = 0, b5 = 0, c5 = 0, d5 = 0;
        if (std::sscanf(line.c_str(), "%u fight anim %d 0x%x", &tick, &who, &id) == 3) {
            playing[who] = int(id);
            first.emplace(who, int(id));
        }
        if (std::sscanf(line.c_str(), "%u fight hit %d %d", &tick, &who, &frame) == 3) {
            int type = 0;
            for (int t = 1; t <= 4; ++t)
                if (FIGHT_Punch(t).anim == playing[who]) type = t;
            ASSERT_NE(type, 0) << line;
            EXPECT_EQ(frame, FIGHT_Punch(type).hitFrame) << line;
            ++hits;
        }
        int event = 0;
        if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &event, &b5, &c5, &d5, &who) == 6 && event == 131 &&
            who == 1)
            ++thuds;
    }
    // Both squared up in the stance first.
    EXPECT_EQ(first[a->index], FIGHT_STANCE_ANIM);
    EXPECT_EQ(first[b->index], FIGHT_STANCE_ANIM);
    EXPECT_GE(hits, 2);
    EXPECT_EQ(thuds, 1);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PenaltySeed, ::testing::Values(4u, 7u, 11u));

// One seed twice: two processes forked from the same state play the
// match to its end, and their logs (penalties and all) are the same. A
// foul is forced at the start so the logs hold a call whatever the seed's
// play does; the rest of the match may call more.
TEST_F(PenaltyRun, TheSameSeedPlaysTheSameMatchTwice) {
    to_live();
    MATCHLOG_Stop();
    std::string logs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string path = log_ + std::to_string(run);
        ASSERT_TRUE(forked_run(
            path,
            [&] {
                PUCK_TakePossession(slot(1, 4), false);
                if (PENALTY_CallIfSeen(slot(0, 3), 19, PEN_MINOR) != 1) return 2;
                run_until([] { return false; }, 80000);
                return MATCH_GetPhase() == PHASE_ENDGAME ? 0 : 1;
            },
            "2: the foul was not called, 1: the match did not end"));
        logs[run] = read_file(path);
    }
    int calls = 0, boxed = 0;
    for (const LoggedEvent& e : events_of(logs[0])) calls += e.id == 49, boxed += e.id == 51;
    EXPECT_GE(calls, 1);
    EXPECT_GE(boxed, 1);
    EXPECT_TRUE(logs[0] == logs[1]) << "the two logs differ";
}

// A detour after a faceoff (a call, a fight, an injury and play on) undone
// by a restore of that faceoff's save point: the play after it is the same,
// log and state, as after a restore with no detour. Two processes forked at
// the faceoff, each writing its log and its state's hash.
TEST_F(PenaltyRun, ARestoreLeavesNothingOfTheCallsFightsAndInjuriesItUndoes) {
    to_faceoff();
    MATCHLOG_Stop();
    std::string logs[2], hashes[2];
    for (int run = 0; run < 2; ++run) {
        const std::string path = log_ + std::to_string(run);
        ASSERT_TRUE(forked_run(
            path,
            [&] {
                if (run == 1) {
                    run_until([] { return MATCH_GetPhase() == PHASE_LIVE; }, 1500);
                    PUCK_TakePossession(slot(1, 4), false);
                    if (PENALTY_CallIfSeen(slot(0, 3), 19, PEN_MINOR) != 1) return 2;
                    const FoulRules rules = gFoulRules;
                    gFoulRules.injuries = true;
                    gFoulRules.injuryRate = 1;
                    MatchPlayer* hit = slot(1, 2);
                    hit->ratings.effective[16] = 100;
                    for (int i = 0; i < 50 && !INJURY_IsMustLeave(hit); ++i)
                        INJURY_CheckHit(PLAYER_Actor(slot(0, 4)), PLAYER_Actor(hit), 40);
                    if (!INJURY_IsMustLeave(hit)) return 3;
                    gFoulRules = rules; // the set-up's, which a restore leaves
                    if (FIGHT_Begin(PLAYER_Actor(slot(0, 1)), PLAYER_Actor(slot(1, 1))) != 1) return 4;
                    // On, short of the next save point.
                    const int takes = SNAPSHOT_TakeCount();
                    run_until([] { return false; }, 60);
                    if (SNAPSHOT_TakeCount() != takes) return 5;
                }
                MATCHLOG_Text(0, "detour over");
                SNAPSHOT_RestoreLatest();
                run_until([] { return false; }, 1500);
                if (FILE* f = std::fopen((path + ".hash").c_str(), "w")) {
                    std::fprintf(f, "%016llx", static_cast<unsigned long long>(MATCH_HashState()));
                    std::fclose(f);
                }
                return 0;
            },
            "2: no call, 3: no injury, 4: no fight, 5: a save point taken"));
        logs[run] = read_file(path);
        hashes[run] = read_file(path + ".hash");
    }
    // The detour was played: the call, the injury and the fight are in its log.
    const size_t over = logs[1].find("0 detour over\n");
    ASSERT_NE(over, std::string::npos);
    const std::string detour = logs[1].substr(0, over);
    EXPECT_NE(detour.find(" injury "), std::string::npos);
    EXPECT_NE(detour.find(" fight at "), std::string::npos);
    EXPECT_GE(events_of(detour).size(), 1u);
    const std::string after[2] = {logs[0].substr(logs[0].find("0 detour over\n")), logs[1].substr(over)};
    EXPECT_GT(after[0].size(), 1000u);
    EXPECT_TRUE(after[0] == after[1]) << "the logs after the restore differ";
    EXPECT_EQ(hashes[0], hashes[1]);
}

} // namespace

}  // namespace penalty_run_test
