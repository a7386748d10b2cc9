// The match flow: the phase machine, the end-of-match rule, stops and holds,
// and a whole match played to the final whistle by the tests' tick.
#include "match/flow/flow.h"
#include "match/lineup/lineup.h"
#include "match/snapshot/snapshot.h"
#include "match/standin/flow.h"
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
    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

}  // namespace
}  // namespace matchtest
