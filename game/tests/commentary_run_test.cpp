// The program's commentary heard as a listener would: a headless run on the
// manual clock where a scenario puck scores. The match log notes each phrase
// start beside the game event that caused it (the commentator's goal call at
// the goal, the rink announcer's at the restart); the null sound device's
// WAVE holds both phrases, the announcer's after the commentator's, over a
// crowd bed that never stops, the goal horn and the goal's sound held
// through the celebration, and nothing in it reaches full scale; no phrase is said three times in a row. About 20 s under the
// sanitizers.
#include "shell/tests/shell_fixture.h"
#include "tools/mkdata/lib/speechdata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <vector>

using namespace shelltest;

namespace {

// One channel (0 left, 1 right) of a 16-bit stereo WAVE file, empty when it
// is not one.
std::vector<int16_t> wave_channel(const std::string& bytes, size_t channel = 0) {
    std::vector<int16_t> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") || bytes.compare(8, 4, "WAVE")) return out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t len;
        std::memcpy(&len, bytes.data() + at + 4, 4);
        if (!bytes.compare(at, 4, "data")) {
            size_t n = std::min<size_t>(len, bytes.size() - at - 8) / 4;
            out.resize(n);
            for (size_t i = 0; i < n; ++i) std::memcpy(&out[i], bytes.data() + at + 8 + 4 * i + 2 * channel, 2);
            return out;
        }
        at += 8 + len + (len & 1);
    }
    return out;
}

// How well a phrase matches the signal at a lag: the normalised
// correlation of its first words (up to 0.27 s past the breath before
// them), long enough that the crowd is not taken for them. A 45 ms stretch
// is compared first to pass over the lags where nothing like them is heard.
// A quarter second of one voice can still resemble another's word of like
// sounds ("goal", "game"), so a phrase that must be told apart from the
// speakers' other lines is also compared over its whole first second.
struct Phrase {
    static constexpr size_t LEAD = 400;
    std::vector<int16_t> p;
    size_t n = 0, whole = 0;
    double pp = 0, pq = 0, pw = 0;
    explicit Phrase(std::vector<int16_t> clip) : p(std::move(clip)) {
        n = p.size() > LEAD + 1000 ? std::min<size_t>(6000, p.size() - LEAD) : 0;
        whole = n ? std::min<size_t>(22050, p.size() - LEAD) : 0;
        for (size_t i = LEAD; i < LEAD + n; ++i) pp += double(p[i]) * p[i];
        for (size_t i = LEAD; i < LEAD + std::min<size_t>(n, 1000); ++i) pq += double(p[i]) * p[i];
        for (size_t i = LEAD; i < LEAD + whole; ++i) pw += double(p[i]) * p[i];
    }
    double over(const std::vector<int16_t>& wav, size_t lag, size_t len, double energy) const {
        if (!n || lag + LEAD + len >= wav.size()) return 0;
        double ap = 0, aa = 0;
        const int16_t *w = wav.data() + lag, *q = p.data();
        for (size_t i = LEAD; i < LEAD + len; ++i) ap += double(w[i]) * q[i], aa += double(w[i]) * w[i];
        return aa > 0 ? ap / std::sqrt(aa * energy) : 0;
    }
    double at(const std::vector<int16_t>& wav, size_t lag) const { return over(wav, lag, n, pp); }
    double atWhole(const std::vector<int16_t>& wav, size_t lag) const { return over(wav, lag, whole, pw); }
    // The first lag in [from, to) where it matches better than threshold, or
    // to; the 45 ms stretch is passed at threshold / bar, and the first
    // second at wholeBar when one is given.
    size_t first(const std::vector<int16_t>& wav, size_t from, size_t to, double threshold, double bar = 2,
                 double wholeBar = 0) const {
        for (size_t lag = from; lag < to; ++lag)
            if (over(wav, lag, std::min<size_t>(n, 1000), pq) > threshold / bar && at(wav, lag) > threshold &&
                (wholeBar <= 0 || atWhole(wav, lag) > wholeBar))
                return lag;
        return to;
    }
};

TEST(CommentaryRun, AGoalIsCalledAndAnnouncedInTheLogAndTheWave) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    ASSERT_NE(game, nullptr);
    std::string dir = scratch("commentary");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/goal.txt", "seed 99\nrules 0x200000\npresentation 0\nat 140 puck 110 4000 120 0 40 0\n");
    // Run well past the restart: the announcer's phrase reaches the WAVE
    // when the sound's file threads get to it, seconds late under load.
    const unsigned ticks = 800;
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' HOCKEY_USER_DIR='" + dir + "/user' XDG_RUNTIME_DIR='" + dir +
                      "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_MATCH_SPEECH=1 HOCKEY_AUDIO=null HOCKEY_AUDIO_WAV='" + dir +
                      "/match.wav' HOCKEY_MANUAL_CLOCK=1 HOCKEY_MATCH_TICKS=" + std::to_string(ticks) + " HOCKEY_DRAW_EVERY=0 "
                      "HOCKEY_MATCH_SCENARIO='" + dir + "/goal.txt' HOCKEY_MATCH_LOG='" + dir +
                      "/match.log' timeout 300 '" + game + "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << slurp(dir + "/out.txt");

    // The log: the goal (event 6) and the commentator's goal line (event 5)
    // at its tick; the restart (event 8) and the announcer's goal call
    // (0xE001) at its tick.
    std::istringstream log(slurp(dir + "/match.log"));
    unsigned goalTick = 0, restartTick = 0, calledAt = 0, announcedAt = 0;
    std::vector<unsigned> called; // the offsets of the goal call's segments
    // The goal's frame in the recording, as the log places it.
    unsigned long long goalFrame = 0;
    std::vector<unsigned> announced; // the offsets of the call's segments
    // A line's segments are logged one by one at the tick it is spoken.
    std::vector<std::pair<int, unsigned>> pbp;
    int longestRun = 0, run = 0;
    for (std::string line; std::getline(log, line);) {
        unsigned tick, offset = 0;
        int id, event;
        char who[16];
        if (std::sscanf(line.c_str(), "%u speech %15s %d at %u", &tick, who, &event, &offset) >= 3) {
            if (!std::strcmp(who, "pbp") && event == 5 && (!calledAt || calledAt == tick)) called.push_back(offset);
            if (!std::strcmp(who, "pbp") && (pbp.empty() || pbp.back() != std::make_pair(event, tick))) {
                run = !pbp.empty() && pbp.back().first == event ? run + 1 : 1;
                longestRun = std::max(longestRun, run);
                pbp.push_back({event, tick});
                if (event == 5 && !calledAt) calledAt = tick;
            }
            if (!std::strcmp(who, "rink") && event == 0xE001 && (!announcedAt || announcedAt == tick))
                announcedAt = tick, announced.push_back(offset);
        } else if (unsigned long long frame; std::sscanf(line.c_str(), "%u wav %llu cue %d", &tick, &frame, &id) == 3) {
            if (id == 6 && !goalFrame) goalFrame = frame;
        } else if (std::sscanf(line.c_str(), "%u %d", &tick, &id) == 2) {
            if (id == 6 && !goalTick) goalTick = tick;
            if (id == 8 && !restartTick) restartTick = tick;
        }
    }
    ASSERT_GT(goalTick, 0u) << slurp(dir + "/match.log");
    ASSERT_GT(restartTick, goalTick);
    EXPECT_EQ(calledAt, goalTick);
    EXPECT_EQ(announcedAt, restartTick);
    EXPECT_LE(longestRun, 2);

    // The WAVE: the goal call, and nothing like it before the goal; the
    // announcer's call once play restarts.
    std::vector<int16_t> wav = wave_channel(slurp(dir + "/match.wav"));
    ASSERT_GT(wav.size(), 22050u);
    // The first words of each line as the builder wrote them.
    // A line's stream is whole from its offset on: only its stretch of the
    // bank (tens of megabytes) is read.
    auto clip = [&](int row, unsigned offset) {
        std::ifstream f(mkdata::GameTree(game).row_path(row), std::ios::binary);
        mkdata::Bytes stretch(2 << 20);
        f.seekg(offset);
        f.read(reinterpret_cast<char*>(stretch.data()), std::streamsize(stretch.size()));
        stretch.resize(size_t(f.gcount()));
        return mkdata::speech_stream_samples(stretch, 0);
    };
    // The WAVE and the ticks advance together on the manual clock while play
    // runs, but not through a highlight later in the run (its frames are
    // heard, its ticks stand still), so the rate is the one up to the goal,
    // whose frame the log gives.
    ASSERT_GT(goalFrame, 22050u) << "the goal is not placed in the recording";
    // The goal's words are called over its roar and horn, and nothing like
    // them is heard before it: there the whole first second is compared
    // too, as the quarter second alone can be like another line's word.
    // That second is the call's as heard, its segments one after another:
    // a short first one ("It's in!", half a second) alone was matched by
    // the sound of play seconds before the goal. The horn's blast can cover
    // the call's first consonant, so after the goal the first 45 ms need
    // match less.
    std::vector<int16_t> callWords;
    for (unsigned offset : called) {
        const std::vector<int16_t> segment = clip(235, offset);
        callWords.insert(callWords.end(), segment.begin(), segment.end());
    }
    const Phrase goalCall(callWords);
    const size_t early = size_t(goalFrame) - 2205;
    const size_t heardAt = goalCall.first(wav, 0, early, 0.3, 2, 0.3);
    EXPECT_EQ(heardAt, early) << "the goal call is heard " << (double(goalFrame) - double(heardAt)) / 22050
                              << " s before the goal (match " << goalCall.atWhole(wav, heardAt) << ")";
    size_t call = goalCall.first(wav, early, wav.size(), 0.3, 4);
    ASSERT_LT(call, wav.size()) << "the goal call is not heard";
    const double perTick = double(goalFrame) / goalTick;
    size_t restart = size_t(restartTick * perTick - 0.1 * 22050);

    // When a phrase is heard after it is handed over follows the sound's
    // file threads (on the manual clock, by how busy the machine is), so the
    // phrases are placed by their earliest times.
    EXPECT_GE(double(call), double(goalFrame) - 0.1 * 22050) << call / perTick;
    // The announcer's call from its second segment on: its first, the
    // team's name, is heard in his other lines too. The commentator may
    // call the faceoff at the same moment, over the announcer (ducked under
    // him), so one of the call's words heard clear is enough; none of
    // those heard is heard before the restart. Before it the commentator
    // calls the goal, and a quarter second of one of the announcer's words
    // can pass for one of his ("ninety-eight" in "he scores"), so there a
    // word's whole first second must match too, as for the goal call.
    ASSERT_GE(announced.size(), 2u);
    // He is heard within ten seconds of it, however late the sound's
    // threads hand his words over.
    const size_t until = std::min(wav.size(), restart + 10 * 22050);
    bool heard = false;
    for (size_t i = 1; i < announced.size(); ++i) {
        const Phrase words(clip(234, announced[i]));
        if (words.first(wav, restart, until, 0.3) == until) continue;
        heard = true;
        const size_t early = words.first(wav, call, restart, 0.3, 2, 0.3);
        EXPECT_EQ(early, restart) << "the announcer's segment " << i << " heard "
                                  << (double(early) - double(goalFrame)) / 22050 << " s after the goal, before the restart (match "
                                  << words.at(wav, early) << ", over its first second " << words.atWhole(wav, early) << ")";
    }
    EXPECT_TRUE(heard) << "the announcer is not heard";
    // The voices over the goal's roar and horn: nothing at full scale, in
    // either channel.
    std::vector<int16_t> right = wave_channel(slurp(dir + "/match.wav"), 1);
    ASSERT_EQ(right.size(), wav.size());
    int peak = 0;
    for (const auto* side : {&wav, &right})
        for (int16_t v : *side) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 32767) << [&] {
        size_t at = 0;
        while (at < wav.size() && std::abs(int(wav[at])) < 32767 && std::abs(int(right[at])) < 32767) ++at;
        return "full scale at " + std::to_string((double(at) - double(goalFrame)) / 22050) + " s from the goal";
    }();
    // The crowd's bed never stops: once sound starts (the crowd's stream and
    // the master volume take their first 300 ms), no 50 ms of silence.
    size_t start = 0;
    while (start < wav.size() && std::abs(int(wav[start])) < 8) ++start;
    size_t silent = 0, longest = 0;
    for (size_t f = start + 22050 * 3 / 10; f < wav.size(); ++f) {
        silent = std::abs(int(wav[f])) < 8 && std::abs(int(right[f])) < 8 ? silent + 1 : 0;
        longest = std::max(longest, silent);
    }
    EXPECT_LT(longest, size_t(22050 / 20)) << "the bed stops";
    // The goal horn at the goal: its chord (G, B, D) stands out of the sound
    // around it within half a second, where a second before it did not.
    auto level = [&](size_t from, std::initializer_list<double> tones) {
        const size_t n = 22050 / 4;
        double e = 0;
        for (double f : tones) {
            double re = 0, im = 0;
            for (size_t i = 0; i < n && from + i < wav.size(); ++i) {
                re += wav[from + i] * std::cos(2 * M_PI * f * double(i) / 22050);
                im += wav[from + i] * std::sin(2 * M_PI * f * double(i) / 22050);
            }
            e += std::sqrt(re * re + im * im) / double(n);
        }
        return e / double(tones.size());
    };
    const size_t goalAt = size_t(goalFrame);
    ASSERT_LT(goalAt + 3 * 22050, wav.size());
    double before = 0, horn = 0, around = 1;
    for (size_t at = goalAt - 22050; at < goalAt - 22050 / 2; at += 2205)
        before = std::max(before, level(at, {196.0, 246.9, 293.7}));
    for (size_t at = goalAt - 22050 / 5; at < goalAt + 22050 * 6 / 10; at += 2205) {
        const double chord = level(at, {196.0, 246.9, 293.7}), off = level(at, {180.0, 214.0, 231.0, 270.0});
        if (chord / off > horn / around) horn = chord, around = off;
    }
    EXPECT_GT(horn, 3 * around) << "no horn after the goal";
    EXPECT_GT(horn, 8 * before) << "the horn's chord before the goal";
    // The goal carries (the crowd's roar and its raised bed, the horn, the
    // organ and the call together): each of the three seconds after it at
    // least 6 dB (twice the amplitude) above the crowd's bed before it, the
    // quietest quarter second of the three seconds before (the faceoff's
    // call may fill the rest).
    auto rms = [&](size_t from, size_t n) {
        double e = 0;
        for (size_t i = from; i < from + n; ++i) e += (double(wav[i]) + right[i]) * (double(wav[i]) + right[i]) / 4;
        return std::sqrt(e / double(n));
    };
    double calm = 1e9;
    for (size_t at = goalAt - 3 * 22050; at + 22050 / 4 <= goalAt; at += 22050 / 4) calm = std::min(calm, rms(at, 22050 / 4));
    for (int s = 0; s < 3; ++s)
        EXPECT_GT(rms(goalAt + size_t(s) * 22050, 22050), 2 * calm) << "second " << s << " after the goal";
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

} // namespace
