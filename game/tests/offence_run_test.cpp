// Whole headless matches read through their logs as a coach would: the team
// in possession breaks out of its zone, enters the attacking zone, and runs
// offensive systems that change with the situation; one seed plays the same
// match twice. About 2 s a match under the sanitizers.
#include "game/tests/playrun.h"

#include "match/flow/flow.h"
#include "match/log/matchlog.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace offence_run_test {

namespace {

using namespace matchtest;

struct Reading {
    int breakouts = 0, entries = 0, shots = 0, faceoffs = 0;
    std::set<int> systems;
    std::string text;
};

class OffenceRun : public PlayRun {
  protected:
    uint32_t seed_ = 0;
    void adjust() override {
        // The league's rules: offside and icing called.
        setup().rules = (base_setup().rules & ~(7u << 19)) | (6u << 19);
        setup().seed = seed_;
    }
    void play_match() {
        for (int i = 0; i < 80000 && MATCH_GetQuitCode() == 0; ++i) {
            if (MATCH_IsHoldActive())
                MATCH_HoldTick();
            else
                tick();
        }
        ASSERT_EQ(MATCH_GetPhase(), PHASE_ENDGAME);
    }
    Reading read() {
        MATCHLOG_Stop();
        Reading r;
        r.text = read_file(log_);
        if (const char* keep = std::getenv("HOCKEY_KEEP_OFFENCE_LOG")) {
            static int run = 0;
            const std::string name = std::string(keep) + "." + std::to_string(seed_) + "." + std::to_string(run++);
            if (FILE* f = std::fopen(name.c_str(), "w")) {
                std::fputs(r.text.c_str(), f);
                std::fclose(f);
            }
        }
        std::istringstream in(r.text);
        for (std::string line; std::getline(in, line);) {
            unsigned tick = 0;
            int side = 0, id = 0, p = 0, o = 0, a = 0, b = 0;
            char word[16] = {};
            if (std::sscanf(line.c_str(), "%u offence tactic %d %d", &tick, &side, &id) == 3) {
                if (id != 0) r.systems.insert(id);
                continue;
            }
            if (std::sscanf(line.c_str(), "%u offence %15s", &tick, word) == 2) {
                const std::string w(word);
                r.breakouts += w == "breakout";
                r.entries += w == "entry";
                continue;
            }
            if (std::sscanf(line.c_str(), "%u %d %d %d %d %d", &tick, &id, &p, &o, &a, &b) == 6) {
                r.shots += id == 70;
                r.faceoffs += id == 43;
            }
        }
        return r;
    }
    // A fresh match set up for the seed.
    void restart(uint32_t seed) {
        TearDown();
        seed_ = seed;
        SetUp();
    }
};

TEST_F(OffenceRun, ThreeSeedsShowBreakoutsEntriesAndSystems) {
    std::set<int> all;
    for (uint32_t seed : {5u, 12u, 29u}) {
        SCOPED_TRACE(seed);
        restart(seed);
        play_match();
        const Reading r = read();
        EXPECT_GE(r.breakouts, 10);
        EXPECT_GE(r.entries, 10);
        EXPECT_GE(r.shots, 20);
        EXPECT_GE(r.systems.size(), 3u);
        all.insert(r.systems.begin(), r.systems.end());
    }
    EXPECT_GE(all.size(), 4u);
}

// Each match is played in a child process forked from the same set-up, so
// that nothing an earlier match may have left in the process tells in the
// comparison.
TEST_F(OffenceRun, OneSeedPlaysTheSameMatchTwice) {
    restart(12);
    std::string logs[2];
    for (int run = 0; run < 2; ++run) {
        const std::string out = log_ + ".run" + std::to_string(run);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child's own log (the parent's file offset is shared).
            MATCHLOG_Stop();
            const bool ok = MATCHLOG_Start(out.c_str());
            play_match();
            MATCHLOG_Stop();
            _exit(ok && MATCH_GetPhase() == PHASE_ENDGAME ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        logs[run] = read_file(out);
    }
    EXPECT_GT(logs[0].size(), 1000u);
    EXPECT_TRUE(logs[0] == logs[1]);
}

} // namespace

}  // namespace offence_run_test
