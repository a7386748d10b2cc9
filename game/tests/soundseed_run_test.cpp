// The program's sound replays: two headless runs of the same seed on the
// manual clock, with a scenario goal (the horn, the goal call, the crowd's
// roar) and the commentary's streamed speech, write byte-identical WAVE
// files. About 15 s under the sanitizers.
#include "shell/tests/shell_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace soundseed_run_test {

using namespace shelltest;

// Runs the program in its own folder; the match log and the WAVE file's bytes.
struct Played {
    std::string log, wave, out;
};

Played play(const std::string& dir, unsigned ticks) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    spit(dir + "/goal.txt", "seed 99\nrules 0x200000\npresentation 0\nat 140 puck 110 4000 120 0 40 0\n");
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir +
                      "/user' XDG_RUNTIME_DIR='" + dir +
                      "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_SEED=4242 HOCKEY_FE_SETUP_FIRST=1 "
                      "HOCKEY_MATCH_SPEECH=1 HOCKEY_AUDIO=null HOCKEY_AUDIO_WAV='" + dir +
                      "/match.wav' HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=" + std::to_string(ticks) +
                      " HOCKEY_DRAW_EVERY=0 HOCKEY_MATCH_SCENARIO='" + dir + "/goal.txt' HOCKEY_MATCH_LOG='" + dir +
                      "/match.log' timeout 300 '" + game + "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    int status = std::system(cmd.c_str());
    Played r{slurp(dir + "/match.log"), slurp(dir + "/match.wav"), slurp(dir + "/out.txt")};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) r.out = "exit status " + std::to_string(status) + "\n" + r.out;
    return r;
}

// The tick of the first goal (event 6) and whether the commentator spoke.
void scan(const std::string& log, unsigned* goal, bool* spoke) {
    std::istringstream in(log);
    *goal = 0;
    *spoke = false;
    for (std::string line; std::getline(in, line);) {
        unsigned tick;
        int id;
        char who[16];
        if (std::sscanf(line.c_str(), "%u speech %15s %d", &tick, who, &id) == 3) *spoke = true;
        else if (std::sscanf(line.c_str(), "%u %d", &tick, &id) == 2 && id == 6 && !*goal) *goal = tick;
    }
}

TEST(SoundSeedRun, TheSameSeedTwiceWritesTheSameWave) {
    ASSERT_NE(std::getenv("HOCKEY_GAME_DIR"), nullptr);
    const unsigned ticks = 320;
    Played a = play(scratch("soundseed-a"), ticks);
    Played b = play(scratch("soundseed-b"), ticks);
    ASSERT_EQ(a.out.rfind("exit status", 0), std::string::npos) << a.out;
    ASSERT_EQ(b.out.rfind("exit status", 0), std::string::npos) << b.out;
    // Both matches ran to the goal and the commentary.
    unsigned goal = 0;
    bool spoke = false;
    scan(a.log, &goal, &spoke);
    ASSERT_GT(goal, 0u) << a.log;
    EXPECT_TRUE(spoke) << a.log;
    // A WAVE of the whole match: 22,050 stereo frames a second at 30 ticks.
    ASSERT_GT(a.wave.size(), size_t(44 + 4 * 22050 * (ticks / 30) * 9 / 10));
    ASSERT_EQ(a.wave.size(), b.wave.size());
    size_t at = 0;
    while (at < a.wave.size() && a.wave[at] == b.wave[at]) ++at;
    EXPECT_EQ(at, a.wave.size()) << "the WAVE files differ from byte " << at << " (" << double(at - 44) / (4 * 22050)
                                 << " s in)";
}

} // namespace soundseed_run_test
