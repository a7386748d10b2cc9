// The match flow: the phase machine, the end-of-match rule, stops and holds,
// and a whole match played to the final whistle by the tests' tick.
#include "match/flow/flow.h"
#include "match/faceoff/faceoff.h"
#include "match/tuning/tuning.h"
#include "shell/tick/tick.h"
#include "match/lineup/lineup.h"
#include "match/penalty/penalty.h"
#include "match/scenario/scenario.h"
#include "match/snapshot/snapshot.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/stats/stats.h"
#include "match/stoppage/stoppage.h"
#include "match/tests/match_fixture.h"
#include "match/tests/mini_runner.h"

#include <sstream>
#include <vector>

namespace matchtest {
namespace {

constexpr uint32_t OVERTIME_KIND4 = 4u << 19;

class Flow : public MatchTest {
  protected:
    // Builds the records, opens the log (the records' set-up opens the one
    // the environment names) and sets the match up.
    void start(uint32_t rules, const std::string& log = {}) {
        setup().rules = rules;
        setup().offplayScript = 0;
        build();
        if (!log.empty()) {
            EXPECT_TRUE(MATCHLOG_Start(log.c_str()));
        }
        MATCH_Setup();
    }
    void TearDown() override {
        MATCH_Shutdown();
        MatchTest::TearDown();
    }
};

struct LogLine {
    uint32_t tick;
    std::string kind; // "phase", "stop", "period" or "event"
    int a, b, c;
};

std::vector<LogLine> parse(const std::string& text) {
    std::vector<LogLine> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        LogLine l{};
        char word[16] = {};
        int a = 0, b = 0, c = 0;
        unsigned tick = 0;
        if (std::sscanf(line.c_str(), "%u phase %d", &tick, &a) == 2) {
            l = {tick, "phase", a, 0, 0};
        } else if (std::sscanf(line.c_str(), "%u stop %d", &tick, &a) == 2) {
            l = {tick, "stop", a, 0, 0};
        } else if (std::sscanf(line.c_str(), "%u period %d clock %d ends %d", &tick, &a, &b, &c) == 4) {
            l = {tick, "period", a, b, c};
        } else if (std::sscanf(line.c_str(), "%u %15s", &tick, word) == 2) {
            l = {tick, "event", std::atoi(word), 0, 0};
        }
        out.push_back(l);
    }
    return out;
}

// Plays frames until the match is left; the frames played.
int play_match(int limit) {
    int frames = 0;
    while (MATCH_GetQuitCode() == 0 && frames < limit) {
        frame();
        ++frames;
    }
    return frames;
}

TEST_F(Flow, AWholeMatchToTheFinalWhistle) {
    std::string dir = scratch("flow");
    ASSERT_FALSE(dir.empty());
    std::string texts[2];
    uint64_t hashes[2];
    for (int run = 0; run < 2; ++run) {
        std::string path = dir + "/match" + std::to_string(run) + ".log";
        if (run) {
            MATCH_Shutdown();
            MATCH_FreeRecords();
        }
        start(OVERTIME_KIND4, path);
        int frames = play_match(40000);
        EXPECT_EQ(MATCH_GetQuitCode(), 2);
        EXPECT_LT(frames, 40000);
        EXPECT_EQ(MATCH_GetPhase(), PHASE_ENDGAME);
        hashes[run] = MATCH_HashRecords();
        MATCHLOG_Stop();
        texts[run] = read_file(path);
    }
    EXPECT_EQ(texts[0], texts[1]);
    EXPECT_EQ(hashes[0], hashes[1]);

    std::vector<LogLine> log = parse(texts[0]);
    std::vector<int> phases;
    std::vector<LogLine> stops, periods;
    for (const LogLine& l : log) {
        if (l.kind == "phase") phases.push_back(l.a);
        if (l.kind == "stop") stops.push_back(l);
        if (l.kind == "period") periods.push_back(l);
    }
    // The opening, then play.
    ASSERT_GE(phases.size(), 6u);
    EXPECT_EQ(std::vector<int>(phases.begin(), phases.begin() + 6), (std::vector<int>{0, 9, 1, 2, 3, 4}));
    // The end: the last stoppage, the break, the end of the game.
    EXPECT_EQ(std::vector<int>(phases.end() - 3, phases.end()), (std::vector<int>{5, 9, 8}));
    // Three periods and an overtime, each ended by the clock.
    ASSERT_EQ(stops.size(), 4u);
    for (const LogLine& s : stops) EXPECT_EQ(s.a, 1);
    // Play between each live phase and its stop: 6,000 ticks a period (1,200
    // seconds at 5 ticks), 1,500 in the overtime.
    uint32_t live = 0;
    std::vector<uint32_t> played;
    for (const LogLine& l : log) {
        if (l.kind == "phase" && l.a == 4) live = l.tick;
        if (l.kind == "stop") played.push_back(l.tick - live);
    }
    EXPECT_EQ(played, (std::vector<uint32_t>{6000, 6000, 6000, 1500}));
    // Period starts: the ends toggle for periods 1 and 2 and stay for the
    // overtime of kind 4 (300 seconds).
    int lastEnds = -1, lastPeriod = -2;
    std::vector<std::pair<int, int>> starts; // (period, clock) at each new period
    for (const LogLine& p : periods) {
        if (p.a == lastPeriod) continue; // the faceoff's restore starts it again
        if (lastEnds >= 0) {
            EXPECT_EQ(p.c, p.a == 3 ? lastEnds : 1 - lastEnds) << p.a;
        }
        starts.push_back({p.a, p.b});
        lastEnds = p.c, lastPeriod = p.a;
    }
    EXPECT_EQ(starts, (std::vector<std::pair<int, int>>{{0, 1200}, {1, 1200}, {2, 1200}, {3, 300}}));
    // Level after the overtime of kind 4: a tie.
    bool tie = false;
    for (const LogLine& l : log) tie = tie || (l.kind == "event" && l.a == 66);
    EXPECT_TRUE(tie);
    // That overtime was played four on four.
    EXPECT_EQ(gTeams[0].onIceLimit, 4);
    EXPECT_EQ(gTeams[1].onIceLimit, 4);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}


// A computer side far behind after the first period, its goalie beaten
// often, sends the other one in: he is in goal when play starts again.
TEST_F(Flow, AGoalieChangeAfterAPeriodPutsTheOtherGoalieIn) {
    std::string dir = scratch("flowgoalie");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/match.log";
    start(OVERTIME_KIND4, path);
    int frames = 0;
    while (!(gMatch.period == 1 && MATCH_GetPhase() == PHASE_BREAK) && frames < 20000) {
        frame();
        ++frames;
    }
    ASSERT_EQ(gMatch.period, 1);
    const int64_t seed = int32_t(setup().seed);
    const int m = int((seed < 0 ? -seed : seed) % 3);
    const int out = gTeams[0].goalie, in = out == 18 ? 19 : 18;
    ASSERT_TRUE(out == 18 || out == 19);
    gTeams[1].goals = int16_t(gTeams[0].goals + m + 3);
    STATS_PlayerAt(out)->gk.goalsAgainst = uint8_t(m + 4);
    STATS_PlayerAt(in)->gk.goalsAgainst = 0;
    while (MATCH_GetPhase() != PHASE_LIVE && frames < 30000) {
        frame();
        ++frames;
    }
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    EXPECT_EQ(gTeams[0].goalie, in);
    EXPECT_EQ(setup().team[0].lineup[52], in);
    int inGoal = -1;
    for (int i = 0; i < 6; ++i)
        if (gMatch.actualCodes[i] == 0) inGoal = gMatch.actualSlots[i];
    EXPECT_EQ(inGoal, in);
    MATCHLOG_Stop();
    const std::string want = "goalie change 0 " + std::to_string(out) + " " + std::to_string(in);
    EXPECT_NE(read_file(path).find(want), std::string::npos);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

TEST_F(Flow, SetPhaseRunsThePhaseAnEnterMovedTo) {
    std::string dir = scratch("flowphase");
    ASSERT_FALSE(dir.empty());
    start(0, dir + "/phase.log");
    EXPECT_EQ(MATCH_GetPhase(), PHASE_OPENING);
    frame();
    frame();
    frame();
    ASSERT_EQ(MATCH_GetPhase(), PHASE_FACEOFF); // 9, then 1, 2 and 3 within one tick
    EXPECT_EQ(gFlow.phaseTicks, 0); // the restore forced the phase afresh
    // Entering the faceoff asked for the restore, which the team update of
    // the same tick took.
    EXPECT_FALSE(MATCH_IsRestoreRequested());
    EXPECT_EQ(SNAPSHOT_RestoreCount(), 1);
    MATCHLOG_Stop();
    std::vector<int> phases;
    for (const LogLine& l : parse(read_file(dir + "/phase.log")))
        if (l.kind == "phase") phases.push_back(l.a);
    EXPECT_EQ(phases, (std::vector<int>{0, 9, 1, 2, 3}));
    // The puck drops once the players have settled, and play goes on.
    for (int i = 0; i < 600 && MATCH_GetPhase() == PHASE_FACEOFF; ++i) frame();
    EXPECT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    EXPECT_TRUE(MATCH_IsPlayLive());
    EXPECT_EQ(gPuck->trajectory->X(), 0.0f);
    EXPECT_EQ(gPuck->trajectory->Y(), 0.0f);
    // Setting -1 enters nothing and runs nothing.
    MATCH_SetPhase(PHASE_NONE);
    MATCH_PhaseTick();
    EXPECT_EQ(MATCH_GetPhase(), PHASE_NONE);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

TEST_F(Flow, EvaluateEnd) {
    start(0);
    struct Case {
        int period;
        uint32_t kind;
        int seconds;
        int goals0, goals1;
        int want;
    } cases[] = {
        {0, 0, 0, 0, 0, 1},    {1, 0, 0, 3, 0, 1},    {2, 0, 30, 1, 0, 1}, {2, 0, 0, 1, 0, 0},
        {2, 6, 0, 2, 2, 0},    {2, 2, 0, 2, 2, 2},    {2, 4, 0, 2, 2, 1},  {2, 1, 0, 2, 2, 1},
        {3, 4, 200, 3, 2, 0}, // a goal in overtime ends it at once
        {3, 4, 200, 2, 2, 1},  {3, 4, 0, 2, 2, 0},    {3, 5, 0, 2, 2, 0},  {3, 3, 0, 2, 2, 2},
        {3, 1, 0, 2, 2, 1},    {7, 0, 0, 2, 0, 1},
    };
    for (const Case& k : cases) {
        setup().rules = k.kind << 19;
        gMatch.period = int16_t(k.period);
        gMatch.clockSeconds = int16_t(k.seconds);
        gMatch.clockTicks = 0;
        gTeams[0].goals = int16_t(k.goals0);
        gTeams[1].goals = int16_t(k.goals1);
        EXPECT_EQ(MATCH_EvaluateEnd(), k.want) << k.period << " kind " << k.kind << " " << k.goals0 << "-" << k.goals1;
    }
}

TEST_F(Flow, EvaluateEndInTheShootout) {
    start(0);
    struct Case {
        int attempts;    // attempts counted
        bool inStoppage; // the current attempt just ended
        int s0, s1;
        int want;
        int winner; // -1 none
    } cases[] = {
        {10, false, 2, 2, 2, -1}, // level after ten: on
        {11, false, 3, 2, 2, -1}, // side 0 scored the eleventh: side 1 may answer
        {11, true, 3, 2, 0, 0},   // the twelfth missed: n = 12, side 0 wins
        {6, false, 3, 0, 0, 0},   // side 1 cannot catch up (r1 = 2)
        {5, false, 2, 0, 2, -1},  // r1 = 3: still on
        {9, false, 3, 4, 0, 1},
    };
    for (const Case& k : cases) {
        gMatch.period = 255;
        gMatch.stopped = 1;
        gMatch.shootoutAttempts = int16_t(k.attempts);
        gFlow.phase = k.inStoppage ? PHASE_STOPPAGE : PHASE_BREAK;
        gTeams[0].shootoutGoals = int16_t(k.s0);
        gTeams[1].shootoutGoals = int16_t(k.s1);
        gTeams[0].goals = gTeams[1].goals = 1;
        EXPECT_EQ(MATCH_EvaluateEnd(), k.want) << k.attempts;
        if (k.winner >= 0) {
            EXPECT_EQ(gTeams[k.winner].goals, 2);
            EXPECT_EQ(gTeams[1 - k.winner].goals, 1);
            EXPECT_EQ(MATCH_EvaluateEnd(), 0); // awarded once
            EXPECT_EQ(gTeams[k.winner].goals, 2);
        }
    }
    gMatch.stopped = 0;
    EXPECT_EQ(MATCH_EvaluateEnd(), 1); // live: an attempt runs
}

TEST_F(Flow, AFightSkipsTheEndTest) {
    start(0);
    gMatch.period = 3;
    gMatch.clockSeconds = 100;
    gTeams[0].goals = 2;
    gTeams[1].goals = 1; // the match would be over
    MATCH_StopPlay(16);
    EXPECT_EQ(MATCH_GetPhase(), PHASE_FIGHT);
    EXPECT_EQ(gMatch.stars[0], -1);
    EXPECT_EQ(MATCH_GetStopReason(), 16);
    EXPECT_TRUE(MATCH_IsStoppageOrFight());
    MATCH_StopPlay(5);
    EXPECT_EQ(MATCH_GetPhase(), PHASE_STOPPAGE);
    EXPECT_GE(gMatch.stars[0], 0);
}

TEST_F(Flow, BetweenPlaysThePenaltyNotesShowOneEvery45Ticks) {
    start(0x10000); // cut-scenes on: the break waits for the notes
    for (int i = 0; i < 2000 && MATCH_GetPhase() != PHASE_LIVE; ++i) frame();
    ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    MATCH_StopPlay(5);
    ASSERT_EQ(MATCH_GetPhase(), PHASE_STOPPAGE);
    // Two penalties called: the stoppage applies them as it ends.
    gPenalty.pending[0] = {0, 3, 19, PEN_MINOR};
    gPenalty.pending[1] = {1, 8, 21, PEN_MINOR};
    gPenalty.pendingCount = 2;
    for (int i = 0; i < 2000 && MATCH_GetPhase() == PHASE_STOPPAGE; ++i) frame();
    ASSERT_EQ(MATCH_GetPhase(), PHASE_BREAK);
    ASSERT_EQ(gPenalty.appliedCount, 2);
    ASSERT_LT(gFlow.phaseTicks, 5);
    std::vector<std::pair<int, int>> shown; // (note, the phase tick it came at)
    int last = gFlow.introShot, left = -1, ready = -1;
    for (int i = 0; i < 600 && MATCH_GetPhase() == PHASE_BREAK; ++i) {
        const int tick = gFlow.phaseTicks;
        frame();
        if (gFlow.introShot != last && gFlow.introShot >= 0) shown.push_back({gFlow.introShot, tick});
        last = gFlow.introShot;
        if (MATCH_GetPhase() != PHASE_BREAK) left = tick;
        if (ready < 0 && gFlow.sideReady[0] && gFlow.sideReady[1]) ready = tick;
    }
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{0, 5}, {1, 50}}));
    // The sides were ready before: the break waited for the last note.
    EXPECT_GE(ready, 0);
    EXPECT_LT(ready, 50);
    EXPECT_EQ(left, 50);
    gPenalty.appliedCount = 0;
}

TEST_F(Flow, PostWhistleDelayStaysInRange) {
    start(0);
    EXPECT_EQ(gMatch.postWhistleDelay, 150);
    gFlow.phase = PHASE_LIVE;
    for (int i = 0; i < 30; ++i) MATCH_NoteBodyCheck();
    EXPECT_EQ(gMatch.postWhistleDelay, 240);
    gFlow.phase = PHASE_BREAK;
    MATCH_NoteBodyCheck(); // not between plays
    EXPECT_EQ(gMatch.postWhistleDelay, 240);
    for (int i = 0; i < 30; ++i) {
        MATCH_SetPhase(PHASE_AFTERFIGHT); // each fight's end shortens it
        EXPECT_GE(gMatch.postWhistleDelay, 60);
    }
    EXPECT_EQ(gMatch.postWhistleDelay, 60);
}

TEST_F(Flow, HoldsAndTheResumeCountdown) {
    start(0);
    MATCH_Resume(); // no hold: nothing
    EXPECT_FALSE(MATCH_IsHoldActive());
    MATCH_Hold(1);
    EXPECT_TRUE(MATCH_IsHoldActive());
    MATCH_Hold(1); // not above the current hold
    EXPECT_EQ(gFlow.hold, 1);
    uint32_t ticks = gMatch.tick;
    frame(); // a held frame runs no tick
    EXPECT_EQ(gMatch.tick, ticks);
    MATCH_Resume();
    EXPECT_EQ(gFlow.hold, 0);
    EXPECT_EQ(gFlow.resumeCountdown, 20);
    for (int i = 0; i < 19; ++i) frame();
    EXPECT_TRUE(MATCH_IsHoldActive());
    EXPECT_EQ(gMatch.tick, ticks);
    gFlow.intermission = 1;
    const int phase = MATCH_GetPhase();
    frame();
    EXPECT_FALSE(MATCH_IsHoldActive());
    EXPECT_EQ(gFlow.intermission, 0);
    // Nothing was confirmed while the menu held the match: it goes on where
    // it stood.
    EXPECT_EQ(MATCH_GetPhase(), phase);
    // A pause in live play leaves the play live.
    gFlow.phase = PHASE_LIVE;
    MATCH_Hold(1);
    MATCH_Resume();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_FALSE(MATCH_IsHoldActive());
    EXPECT_EQ(MATCH_GetPhase(), PHASE_LIVE);
    gFlow.phase = phase;
    // A line confirmed while the menu holds the match between plays: the
    // resume skips the rest of the break, on to the faceoff.
    MATCH_Hold(1);
    MATCH_ConfirmLine(nullptr);
    EXPECT_EQ(MATCH_GetPhase(), phase);
    MATCH_Resume();
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_EQ(MATCH_GetPhase(), PHASE_FACEOFF);
    // A hold that comes during the countdown cancels it.
    MATCH_Resume();
    MATCH_Hold(1);
    EXPECT_EQ(gFlow.resumeCountdown, 0);
    EXPECT_EQ(gFlow.hold, 1);
    MATCH_Resume();
    // The intermission pause: its menu resumes at once.
    MATCH_Hold(2);
    EXPECT_EQ(gFlow.hold, 0);
    EXPECT_EQ(gFlow.resumeCountdown, 20);
    // The end-of-game pause leaves the match.
    gFlow.resumeCountdown = 0;
    MATCH_Hold(3);
    EXPECT_EQ(MATCH_GetQuitCode(), 2);
}

TEST(Scenario, SetsSeedRulesOptionsAndPresentation) {
    std::string dir = scratch("scenario");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* text;
        int applied;
        uint32_t seed, rules, option3;
        int presentation;
    } cases[] = {
        {"seed 42\nrules 0x200000\noption 3 0x01020304\npresentation 0\n", 4, 42, 0x200000, 0x01020304, 0},
        {"# only a comment\n\n  seed 7   # trailing\n", 1, 7, 1, 9, 5},
        {"seed -1\nrules 0x1FFFFFFFF\noption 6 1\nseed\nseed 1 2\nbogus 3\npresentation 256\n", 0, 3, 1, 9, 5},
        // The clock's ticks replace only the rules' clock bits, whichever line comes first.
        {"clock 5\n", 1, 3, 1, 9, 5},
        {"clock 20\nrules 0x300041\n", 2, 3, 0x30007D, 9, 5},
        {"rules 0x30000D\nclock 8\n", 2, 3, 0x30000D, 9, 5},
        {"clock 4\nclock 21\nclock\n", 0, 3, 1, 9, 5},
    };
    for (const Case& k : cases) {
        GameSetupRecord r{};
        r.seed = 3;
        r.rules = 1;
        uint32_t nine = 9;
        std::memcpy(r.periods + 12, &nine, 4);
        r.offplayScript = 5;
        std::string path = dir + "/s.txt";
        std::vector<uint8_t> bytes(k.text, k.text + std::strlen(k.text));
        write_file(path, bytes);
        EXPECT_EQ(SCENARIO_Apply(&r, path.c_str()), k.applied) << k.text;
        EXPECT_EQ(r.seed, k.seed);
        EXPECT_EQ(r.rules, k.rules);
        uint32_t o3;
        std::memcpy(&o3, r.periods + 12, 4);
        EXPECT_EQ(o3, k.option3);
        EXPECT_EQ(r.offplayScript, k.presentation);
    }
    GameSetupRecord r{};
    EXPECT_EQ(SCENARIO_Apply(&r, (dir + "/missing.txt").c_str()), -1);
    write_file(dir + "/big.txt", std::vector<uint8_t>(70000, ' '));
    EXPECT_EQ(SCENARIO_Apply(&r, (dir + "/big.txt").c_str()), -1);
    unsetenv(SCENARIO_ENV);
    EXPECT_EQ(SCENARIO_Apply(&r), 0);
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

}  // namespace
}  // namespace matchtest

// The opening faceoff with the home user on the ice, who never touches a
// key: he is given the centre, and the puck still drops within the waits
// the faceoff gives (gathering, settling, the drop and the draw), so play
// goes live.
TEST_F(Flow, AFaceoffWithAUsersIdleCentreDropsAfterItsWait) {
    start(0);
    USER_SetSideUserCount(0, 1);
    int faceoffStart = -1, live = -1;
    bool centreTaken = false;
    for (int f = 0; f < 2000 && live < 0; ++f) {
        gMatchFrame.frame = InputFrame{};
        gMatchFrame.frame.active = 1;
        gMatchFrame.frame.words[0] = INWORD_PRESENT;
        USER_UpdateControl();
        USER_AssignSkaters();
        frame();
        if (faceoffStart < 0 && MATCH_GetPhase() == PHASE_FACEOFF) faceoffStart = f;
        if (FACEOFF_GetState() > 1 && USER_Actor(0) && USER_Actor(0) == PLAYER_Actor(gTeamAI[0].positions[4]))
            centreTaken = true;
        if (faceoffStart >= 0 && MATCH_GetPhase() == PHASE_LIVE) live = f;
    }
    EXPECT_TRUE(centreTaken);
    ASSERT_GE(faceoffStart, 0);
    ASSERT_GE(live, 0) << "the faceoff never dropped";
    // Gathering 201, settling 60, the drop 14 + 90, the draw 150.
    EXPECT_LE(live - faceoffStart, 201 + 60 + 104 + 150 + 5);
    USER_Init();
}
