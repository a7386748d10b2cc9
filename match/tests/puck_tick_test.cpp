// The live puck through the tests' tick: scenario files place players and
// the puck, hand it over and release it, and the match log shows what the
// puck's tick and the play checks made of it (goals, bounces, the puck out
// of play, the posts and the netting, icing and offside).
#include "ai/team/team.h"
#include "match/flow/flow.h"
#include "match/net/netmesh.h"
#include "match/pass/pass.h"
#include "match/play/play.h"
#include "match/puck/puck.h"
#include "match/rink/rink.h"
#include "match/scenario/scenario.h"
#include "match/skate/script.h"
#include "match/stoppage/stoppage.h"
#include "match/tests/match_fixture.h"
#include "match/tests/mini_runner.h"
#include "tools/mkdata/lib/rip.h"

#include <array>
#include <cmath>
#include <cstring>
#include <sstream>
#include <vector>

namespace matchtest {
namespace puck_tick_test {
namespace {

constexpr uint32_t OFFSIDE_ON = 0x200, ICING_ON = 0x400;

struct Line {
    uint32_t tick = 0;
    std::string kind; // "phase", "stop" or "event"
    int id = 0, player = -1, other = -1, a = 0, b = 0;
    bool placed = false;
    int x = 0, y = 0, h = 0;
};

std::vector<Line> parse(const std::string& text) {
    std::vector<Line> out;
    std::istringstream in(text);
    std::string s;
    while (std::getline(in, s)) {
        Line l;
        unsigned tick = 0;
        int v[5] = {};
        if (std::sscanf(s.c_str(), "%u phase %d", &tick, &v[0]) == 2) {
            l.kind = "phase";
        } else if (std::sscanf(s.c_str(), "%u stop %d", &tick, &v[0]) == 2) {
            l.kind = "stop";
        } else if (std::sscanf(s.c_str(), "%u %d %d %d %d %d", &tick, &v[0], &v[1], &v[2], &v[3], &v[4]) == 6) {
            l.kind = "event";
            l.placed = std::sscanf(s.c_str(), "%*u %*d %*d %*d %*d %*d at %d %d %d", &l.x, &l.y, &l.h) == 3;
        } else {
            continue;
        }
        l.tick = tick, l.id = v[0], l.player = v[1], l.other = v[2], l.a = v[3], l.b = v[4];
        out.push_back(l);
    }
    return out;
}

class PuckTick : public MatchTest {
  protected:
    void SetUp() override {
        MatchTest::SetUp();
        dir_ = scratch("pucktick");
        ASSERT_FALSE(dir_.empty());
        collnet_ = mkdata::make_collnet();
        std::string error;
        ASSERT_TRUE(NET_ReadMesh(collnet_.data(), int(collnet_.size()), &gNetMesh, &error)) << error;
    }
    void TearDown() override {
        if (started_) MATCH_Shutdown();
        NET_FreeMesh(&gNetMesh);
        MatchTest::TearDown();
    }
    // A match set up and played to its first live tick, logged.
    void start(uint32_t rules, int run = 0) {
        if (started_) {
            MATCH_Shutdown();
            MATCH_FreeRecords();
        }
        setup().rules = rules;
        setup().offplayScript = 0;
        // The sliders these cases were measured with: the puck's friction,
        // restitution and board sliders at their lowest, so that a sent puck
        // travels far and keeps bouncing.
        static const uint8_t kSliders[24] = {3, 10, 5, 1, 2};
        std::memcpy(setup().periods, kSliders, sizeof kSliders);
        build();
        log_ = dir_ + "/match" + std::to_string(run) + ".log";
        ASSERT_TRUE(MATCHLOG_Start(log_.c_str()));
        MATCH_Setup();
        started_ = true;
        for (int i = 0; i < 600 && MATCH_GetPhase() != PHASE_LIVE; ++i) frame();
        ASSERT_EQ(MATCH_GetPhase(), PHASE_LIVE);
        live_ = gMatch.tick;
    }
    // Timed commands; "+N" ticks count from the first live tick.
    void script(const std::string& text) {
        std::string out, line;
        std::istringstream in(text);
        while (std::getline(in, line)) {
            unsigned rel = 0;
            char rest[256] = {};
            if (std::sscanf(line.c_str(), "+%u %255[^\n]", &rel, rest) == 2)
                line = "at " + std::to_string(live_ + rel) + " " + rest;
            out += line + "\n";
        }
        std::string path = dir_ + "/scenario.txt";
        write_file(path, std::vector<uint8_t>(out.begin(), out.end()));
        ASSERT_GT(SCENARIO_Apply(&setup(), path.c_str()), 0);
    }
    std::vector<Line> play(int frames) {
        for (int i = 0; i < frames; ++i) frame();
        MATCHLOG_Stop();
        text_ = read_file(log_);
        return parse(text_);
    }
    static int count(const std::vector<Line>& log, const char* kind, int id) {
        int n = 0;
        for (const Line& l : log) n += l.kind == kind && l.id == id;
        return n;
    }
    static const Line* first(const std::vector<Line>& log, const char* kind, int id) {
        for (const Line& l : log)
            if (l.kind == kind && l.id == id) return &l;
        return nullptr;
    }
    // Who plays where: side 0 attacks +y in the first period.
    int skater(int side, int slot) { return gTeamAI[side].slots[slot] ? gTeamAI[side].slots[slot]->index : -1; }
    int goalie(int side) { return skater(side, 0); }

    std::string dir_, log_, text_;
    std::vector<uint8_t> collnet_;
    bool started_ = false;
    uint32_t live_ = 0;
};

TEST(ScenarioCommands, TimedCommandsParseOrAreSkipped) {
    std::string dir = scratch("scenario");
    ASSERT_FALSE(dir.empty());
    struct Case {
        const char* text;
        int applied;
    } cases[] = {
        {"at 10 actor 3 100 -200", 1},
        {"at 10 actor 3 100 -200 90 4.5", 1},
        {"at 10 actor 46 0 0", 0},            // the puck is not placed as an actor
        {"at 10 actor 3 100", 0},
        {"at 0x20 puck 0 4000 0 0 40 0", 1},
        {"at 1 puck 0 4000 0 0 40", 0},
        {"at 1 puck 0 4000 0 0 40 nan", 0},
        {"at 5 give 12", 1},
        {"at 5 give 40", 0},                  // the referee carries no puck here
        {"at 5 give 3 4", 0},
        {"at 5 penalty 23", 1},
        {"at 5 penalty 40", 0},
        {"at 7 release 0 4500 40", 1},
        {"at 7 release 0 4500 40 12", 1},
        {"at 7 release 0 4500", 0},
        {"at -1 give 3", 0},
        {"at 7 shoot 0 4500", 0},
        {"at 30 camera 11", 1},
        {"at 30 camera 35", 0},               // ids are 0-34
        {"at 30 camera 5 1", 0},
        {"at 40 fight 3 24", 1},
        {"at 40 fight 24 3", 0},              // side 0's player first
        {"at 40 fight 18 24", 0},             // goalies never fight
        {"at 40 fight 3", 0},
        {"seed 3\nat 1 give 1\nat 2 give 2 # two hand-overs", 3},
    };
    for (const Case& c : cases) {
        std::string path = dir + "/s.txt";
        std::string text = c.text;
        write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
        GameSetupRecord r{};
        EXPECT_EQ(SCENARIO_Apply(&r, path.c_str()), c.applied) << c.text;
        EXPECT_EQ(SCENARIO_CommandCount(), c.applied - (c.applied == 3 ? 1 : 0)) << c.text;
    }
}

TEST_F(PuckTick, AShotIntoTheNetIsAGoalAndTheFlowAwardsIt) {
    std::string texts[2];
    for (int run = 0; run < 2; ++run) {
        start(0, run);
        const int shooter = skater(0, 3), keeper = goalie(1);
        ASSERT_GE(shooter, 0);
        ASSERT_GE(keeper, 0);
        script("+2 actor " + std::to_string(shooter) + " 0 3800 0\n" + "+2 actor " + std::to_string(keeper) +
               " 900 4100 270\n" + "+3 give " + std::to_string(shooter) + "\n" + "+4 release 0 4500 40\n");
        std::vector<Line> log = play(700);
        texts[run] = text_;
        const Line* shot = first(log, "event", 5);
        ASSERT_NE(shot, nullptr) << text_;
        EXPECT_EQ(shot->a, 1);
        EXPECT_EQ(shot->player, shooter);
        EXPECT_EQ(shot->other, keeper);
        EXPECT_TRUE(shot->placed);
        EXPECT_GE(shot->y, RINK_GOAL_LINE + 12);
        const Line* goal = first(log, "event", 6);
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(goal->player, shooter);
        EXPECT_EQ(goal->other, keeper);
        EXPECT_EQ(goal->a, 1);
        const Line* lamp = first(log, "event", 12);
        ASSERT_NE(lamp, nullptr);
        const Line* stop = first(log, "stop", 7);
        ASSERT_NE(stop, nullptr);
        EXPECT_EQ(goal->tick, shot->tick);
        EXPECT_EQ(stop->tick, shot->tick);
        EXPECT_EQ(gTeams[0].goals, 1);
        EXPECT_EQ(gTeams[1].goals, 0);
        // The stoppage lasts 15 ticks, then the break and the next faceoff.
        std::vector<Line> after;
        for (const Line& l : log)
            if (l.kind == "phase" && l.tick >= stop->tick) after.push_back(l);
        ASSERT_GE(after.size(), 5u) << text_;
        EXPECT_EQ(after[0].id, PHASE_STOPPAGE);
        EXPECT_EQ(after[1].id, PHASE_BREAK);
        // The flow's wait after a goal: more than 15 ticks of the stoppage.
        EXPECT_GT(after[1].tick - after[0].tick, 15u);
        EXPECT_LE(after[1].tick - after[0].tick, 17u);
        bool faceoff = false;
        for (const Line& l : after) faceoff |= l.id == PHASE_FACEOFF;
        EXPECT_TRUE(faceoff);
        EXPECT_EQ(after.back().id, PHASE_LIVE);
        EXPECT_EQ(count(log, "stop", 7), 1);
    }
    EXPECT_EQ(texts[0], texts[1]);
}

TEST_F(PuckTick, APuckAlongTheBoardsBouncesAndStaysInside) {
    start(0);
    // Sent along the side boards at a shallow angle, then into the corner.
    script("+2 puck 1500 -2000 0 20 60 0\n");
    std::vector<Line> log = play(300);
    EXPECT_GE(count(log, "event", 186), 2) << text_;
    EXPECT_EQ(count(log, "stop", 8), 0);
    const PUCKTRJ* t = gPuck->puckTrajectory;
    EXPECT_LE(std::fabs(t->X()), float(gRink.boardX));
    EXPECT_LE(std::fabs(t->Y()), float(RINK_END_BOARDS));
    // Loose at every tick's count from the first live tick on (the centre
    // takes it after that tick's count, the scenario frees it before the
    // next): the long-loose-puck event once, on the 256th.
    ASSERT_EQ(count(log, "event", 36), 1);
    EXPECT_EQ(first(log, "event", 36)->tick, live_ + 256);
    for (const Line& l : log)
        if (l.kind == "event" && l.id == 186) {
            EXPECT_TRUE(l.placed);
            EXPECT_LE(std::abs(l.x), gRink.boardX);
        }
}

TEST_F(PuckTick, OverTheGlassOrTheLowBenchBoardsIsOutOfPlay) {
    struct Case {
        const char* puck;
        bool out;
    } cases[] = {
        {"1800 -3000 500 90 60 20", true},   // over the glass at +x
        {"-1900 600 200 270 60 0", true},    // over the bench side's low boards
        {"-1900 600 150 270 60 0", false},   // against them
        {"-1900 2500 200 270 60 0", false},  // the glass beyond the bench
    };
    int run = 0;
    for (const Case& c : cases) {
        start(0, run++);
        script(std::string("+2 puck ") + c.puck + "\n");
        std::vector<Line> log = play(40);
        EXPECT_EQ(count(log, "stop", 8), c.out ? 1 : 0) << c.puck << "\n" << text_;
        EXPECT_EQ(count(log, "event", 50), c.out ? 1 : 0) << c.puck;
        EXPECT_EQ(count(log, "event", 186), c.out ? 0 : 1) << c.puck;
        if (c.out) {
            EXPECT_FALSE(PUCK_IsVisible());
            EXPECT_GT(ACTOR_TouchLockout(gPuck), 1000 - 40);
        }
    }
}

TEST_F(PuckTick, PostsAndNetting) {
    struct Case {
        const char* puck;
        int event;
        bool dead;
    } cases[] = {
        {"-143 3900 20 0 40 0", 80, false},  // into the left post's front
        // The posts' faces are clear of the mouth's tolerance on both sides.
        {"-146 3900 20 0 40 0", 80, false},
        {"-142 3900 20 0 40 0", 80, false},
        {"142 3900 20 0 40 0", 80, false},
        {"146 3900 20 0 40 0", 80, false},
        {"0 4700 20 180 30 0", 193, false},  // into the back netting from behind
        {"0 4360 300 0 0 0", 193, true},     // dropped onto the net: it lies there
    };
    int run = 0;
    for (const Case& c : cases) {
        start(0, run++);
        const int keeper = goalie(1);
        script("+1 actor " + std::to_string(keeper) + " 900 4100 270\n+2 puck " + c.puck + "\n");
        std::vector<Line> log = play(40);
        EXPECT_GE(count(log, "event", c.event), 1) << c.puck << "\n" << text_;
        EXPECT_EQ(count(log, "event", 6), 0) << c.puck;
        EXPECT_EQ(count(log, "stop", 8), c.dead ? 1 : 0) << c.puck << "\n" << text_;
    }
}

TEST_F(PuckTick, ATracedPuckIsLoggedEveryTick) {
    start(0);
    ASSERT_TRUE(SKATESCRIPT_ParseLine("trace puck 3"));
    EXPECT_FALSE(SKATESCRIPT_ParseLine("trace pucks"));
    script("+1 actor 20 -1500 -3000 0\n+2 puck 1500 0 0 0 20 0\n");
    play(12);
    SKATESCRIPT_Clear();
    std::istringstream in(text_);
    std::vector<std::array<float, 5>> trace;
    for (std::string line; std::getline(in, line);) {
        unsigned tick;
        std::array<float, 5> v{};
        int holder = 0;
        if (std::sscanf(line.c_str(), "%u trace puck %f %f %f %f %d", &tick, &v[0], &v[1], &v[2], &v[3], &holder) == 6)
            v[4] = float(tick), trace.push_back(v);
    }
    ASSERT_EQ(trace.size(), 12u) << text_;
    for (size_t i = 1; i < trace.size(); ++i) EXPECT_EQ(trace[i][4], trace[i - 1][4] + 1);
    // Sent along +y at 20 a tick from the third tick on.
    EXPECT_EQ(trace.back()[0], 1500.0f);
    EXPECT_NEAR(trace.back()[1] - trace[trace.size() - 2][1], 20.0f, 1.0f);
    EXPECT_NEAR(trace.back()[3], 20.0f, 1.0f);
}

TEST_F(PuckTick, PlayersTakeThePuckOnTheStickAndBounceItOffTheBody) {
    // A skater facing -y meets a puck sliding up to his stick: he takes it,
    // and his side's assist chain starts with him.
    start(0);
    const int taker = skater(1, 3);
    script("+2 actor " + std::to_string(taker) + " 0 2000 180\n+2 puck 0 1500 0 0 20 0\n");
    play(40);
    // His side keeps it (he may have passed it on since, the pass maybe
    // still on its way).
    EXPECT_TRUE(gTeams[1].lastTouch == taker || gTeams[1].assistCandidate1 == taker);
    EXPECT_EQ(TEAM_GetPossessionSide(), 1);

    // The same puck from behind him: it hits his body, comes back at half
    // its speed and stays loose.
    start(0, 1);
    script("+2 actor " + std::to_string(taker) + " 0 2000 0\n+2 puck 0 1500 0 0 20 0\n");
    float before = 0, after = 0;
    for (int i = 0; i < 40; ++i) {
        const float speed = gPuck->puckTrajectory->m_speed;
        const float vy = gPuck->puckTrajectory->m_velocity.z;
        frame();
        if (gPuck->puckTrajectory->m_velocity.z < 0 && vy > 0) {
            before = speed, after = gPuck->puckTrajectory->m_speed;
            break;
        }
    }
    EXPECT_EQ(gPuck->holder, -1);
    ASSERT_GT(before, 0.0f);
    EXPECT_NEAR(after, before / 2.0f, 0.5f);
    EXPECT_EQ(gTeams[1].lastTouch, taker); // the body touched it
}

TEST_F(PuckTick, AGoalieHoldingThePuckTooLongFreezesPlay) {
    // A dead puck beside the goalie at -y: he covers it and holds it; after
    // 80 carried ticks play is whistled dead (stoppage 9, event 50 a = 9).
    start(0);
    const int keeper = goalie(0);
    ASSERT_GE(keeper, 0);
    const float gx = gActors[keeper].trajectory->X(), gy = gActors[keeper].trajectory->Y();
    script("+2 puck " + std::to_string(int(gx) + 40) + " " + std::to_string(int(gy)) + " 0 0 0 0\n");
    std::vector<Line> log = play(120);
    const Line* freeze = first(log, "stop", 9);
    ASSERT_NE(freeze, nullptr) << text_;
    const Line* called = first(log, "event", 50);
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->player, keeper);
    EXPECT_EQ(called->a, 9);
    // Covered on the tick after the puck was set down, carried 81 ticks.
    EXPECT_EQ(freeze->tick, live_ + 3 + 80);
}

TEST_F(PuckTick, StoppageCallsSetTheWhistleThePlayChecksBlow) {
    // A penalty on a side-0 player while side 1 has the puck: a delayed
    // call, play goes on until side 0 touches the puck.
    start(0);
    const int holder = skater(1, 3), offender = skater(0, 2);
    script("+2 give " + std::to_string(holder) + "\n+20 give " + std::to_string(offender) + "\n");
    for (int i = 0; i < 5; ++i) frame();
    ASSERT_EQ(gPuck->holder, holder);
    MATCH_CallStoppage(&gActors[offender], 20);
    EXPECT_EQ(PLAY_GetWhistle(), 2);
    EXPECT_TRUE(MATCH_IsPlayLive());
    std::vector<Line> log = play(25);
    const Line* stop = first(log, "stop", 20);
    ASSERT_NE(stop, nullptr) << text_;
    EXPECT_EQ(stop->tick, live_ + 20);
    EXPECT_EQ(count(log, "stop", 20), 1);

    // A plain call stops play at once: the whistle reports it until the
    // play checks of the tick make the stop.
    start(0, 1);
    MATCH_CallStoppage(nullptr, 8);
    EXPECT_EQ(PLAY_GetWhistle(), 1);
    EXPECT_TRUE(MATCH_IsPlayStopped());
    log = play(1);
    ASSERT_NE(first(log, "stop", 8), nullptr) << text_;
    EXPECT_EQ(first(log, "stop", 8)->tick, live_ + 1);
    EXPECT_EQ(PLAY_GetWhistle(), 0);
}

TEST_F(PuckTick, IcingAndOffsideStopPlayWithTheirSignals) {
    // Icing: side 0 (attacking +y) clears the puck from its own half past
    // the far goal line, wide of the net; an opponent touches it.
    start(ICING_ON);
    const int clearer = skater(0, 1), toucher = skater(1, 3);
    script("+2 actor " + std::to_string(clearer) + " 1000 -1000 0\n+3 give " + std::to_string(clearer) +
           "\n+4 release 1200 4600 60\n+120 actor " + std::to_string(toucher) + " 1100 4300 0\n+121 give " +
           std::to_string(toucher) + "\n");
    std::vector<Line> log = play(200);
    const Line* on = first(log, "event", 100);
    const Line* icing = first(log, "stop", 4);
    ASSERT_NE(on, nullptr) << text_;
    ASSERT_NE(icing, nullptr) << text_;
    EXPECT_LT(on->tick, icing->tick);
    EXPECT_EQ(icing->tick, live_ + 121);
    const Line* called = first(log, "event", 50);
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->a, 4);
    EXPECT_EQ(called->player, toucher);
    EXPECT_EQ(count(log, "event", 32), 1);

    // Offside: a side-0 forward waits beyond the blue line while the carrier
    // brings the puck up and lets it go across the line.
    start(OFFSIDE_ON, 1);
    const int early = skater(0, 3), carrier = skater(0, 4);
    script("+2 actor " + std::to_string(early) + " 300 2000 0\n+2 actor " + std::to_string(carrier) +
           " -300 800 0\n+3 give " + std::to_string(carrier) + "\n+10 release -300 2400 30\n");
    log = play(60);
    const Line* signal = first(log, "event", 98);
    const Line* offside = first(log, "stop", 5);
    ASSERT_NE(signal, nullptr) << text_;
    ASSERT_NE(offside, nullptr) << text_;
    EXPECT_LT(signal->tick, offside->tick);
    EXPECT_EQ(count(log, "event", 99), 1);
    called = first(log, "event", 50);
    ASSERT_NE(called, nullptr);
    EXPECT_EQ(called->a, 5);
}

} // namespace
}  // namespace puck_tick_test
} // namespace matchtest
