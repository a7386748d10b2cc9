// A guest's whole match in the program: from an empty user folder,
// "hockey -Rovevazid" plays the exhibition with a guest profile on the home
// side (no one steers it: the profile earns for its side whoever plays), and
// the next entry of the front end makes the guest profile 0, whose card file
// holds 2000 points plus the match's challenge points and exactly the
// challenges the match log names, and the keyboard user's record in the
// user list holds the match's result and minutes. The same seed writes the
// same file: the two runs play side by side, each in its own folder, on the
// shortest clock second (about 50 s of processor time each under the
// sanitizers).
#include "frontend/data/ulist.h"
#include "frontend/profile/counters.h"
#include "frontend/profile/profile.h"
#include "match/stats/stats.h"
#include "shell/league/league.h"
#include "shell/tests/shell_fixture.h"
#include "sys/pack/pack.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace {

namespace stdfs = std::filesystem;

// The built game folder under dir/game: the program and its data linked (or
// copied), the league copied (a match may write it), an empty user folder.
bool guest_game_copy(const std::string& dir, std::string* game) {
    const char* built = std::getenv("HOCKEY_GAME_DIR");
    if (!built) return false;
    *game = dir + "/game";
    std::error_code ec;
    stdfs::create_directories(*game + "/USER", ec);
    for (const auto& entry : stdfs::directory_iterator(built)) {
        const std::string name = entry.path().filename().string();
        if (name == "USER") continue;
        const stdfs::path to = stdfs::path(*game) / name;
        auto how = stdfs::copy_options::recursive;
        if (name != "DB") {
            stdfs::copy(entry.path(), to, how | stdfs::copy_options::create_hard_links, ec);
            if (!ec) continue;
            ec.clear();
            stdfs::remove_all(to, ec);
        }
        stdfs::copy(entry.path(), to, how, ec);
        if (ec) return false;
    }
    return true;
}

struct GuestRun {
    int status = -1;
    std::string fe, log, card, users;
};

GuestRun play_guest_match(const std::string& dir) {
    GuestRun r;
    std::string game;
    if (!guest_game_copy(dir, &game)) return r;
    // The league's rules but the shortest clock second: the whole match is
    // what counts here, not its length in ticks.
    shelltest::spit(dir + "/scenario.txt", "clock 5\n");
    const std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_RUNTIME_DIR='" + dir +
                            "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_FE_SETUP_FIRST=1 HOCKEY_USERS=home HOCKEY_MANUAL_CLOCK=1 HOCKEY_DRAW_EVERY=0 "
                            "HOCKEY_SEED=2026 HOCKEY_MATCH_SCENARIO='" + dir + "/scenario.txt' HOCKEY_FE_LOG='" + dir + "/fe.log' HOCKEY_MATCH_LOG='" + dir +
                            "/match.log' timeout 900 '" + game + "/hockey' -Rovevazid >'" + dir + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.fe = shelltest::slurp(dir + "/fe.log");
    r.log = shelltest::slurp(dir + "/match.log");
    r.card = shelltest::slurp(game + "/USER/krvcards/krvcards000.ncp");
    r.users = shelltest::slurp(game + "/USER/USER.LOG");
    return r;
}

TEST(ProfileRun, AGuestsMatchBecomesProfileZero) {
    GuestRun runs[2];
    std::string dirs[2];
    for (std::string& d : dirs) {
        d = shelltest::scratch("profile");
        ASSERT_FALSE(d.empty());
    }
    {
        std::thread second([&] { runs[1] = play_guest_match(dirs[1]); });
        runs[0] = play_guest_match(dirs[0]);
        second.join();
    }
    for (int n = 0; n < 2; ++n) ASSERT_EQ(runs[n].status, 0) << shelltest::slurp(dirs[n] + "/out.txt");
    const GuestRun& r = runs[0];
    // The guest on the first entry, profile 0 on the next.
    std::vector<std::string> profiles;
    std::istringstream fe(r.fe);
    for (std::string line; std::getline(fe, line);) {
        unsigned tick;
        int side, slot;
        if (std::sscanf(line.c_str(), "%u profile %d %d", &tick, &side, &slot) == 3)
            profiles.push_back(std::to_string(side) + " " + std::to_string(slot));
    }
    EXPECT_EQ(profiles, (std::vector<std::string>{"0 -1", "0 0"}));

    int points = 0;
    std::set<int> ids;
    std::istringstream log(r.log);
    for (std::string line; std::getline(log, line);) {
        unsigned tick;
        int side, id, value;
        if (std::sscanf(line.c_str(), "%u challenge %d %d %d", &tick, &side, &id, &value) != 4) continue;
        EXPECT_EQ(side, 0) << line; // the away side has no profile
        EXPECT_TRUE(ids.insert(id).second) << "earned twice: " << line;
        points += value;
    }
    EXPECT_FALSE(ids.empty()) << "a whole match earns something";

    ASSERT_GE(r.card.size(), 5u);
    uint8_t image[PROFILE_IMAGESIZE];
    ASSERT_EQ(PACK_unpackbuf(r.card.data(), r.card.size(), image, sizeof image), PROFILE_IMAGESIZE);
    EXPECT_EQ(int32_t(DB_Get32(image, PROFILE_IMAGE_POINTS)), 2000 + points);
    std::set<int> earned;
    for (int d = 0; d < PROFILE_DIFFICULTIES; ++d)
        for (int id = 0; id < CHAL_COUNT; ++id)
            if (image[PROFILE_IMAGE_BLOCKS + 128 * d + id]) earned.insert(id);
    EXPECT_EQ(earned, ids);
    EXPECT_EQ(runs[1].card, r.card) << "the same seed writes the same file";

    // The keyboard's user (record 1) played the home side: one result, by
    // the final score, and the match's minutes.
    int home = -1, away = -1;
    std::istringstream again(r.log);
    for (std::string line; std::getline(again, line);) {
        unsigned tick;
        int a, b;
        if (std::sscanf(line.c_str(), "%u summary score %d %d", &tick, &a, &b) == 3) home = a, away = b;
    }
    ASSERT_GE(home, 0);
    const size_t at = ULIST_HEADERSIZE + ULIST_RECORDSIZE;
    ASSERT_GE(r.users.size(), at + ULIST_RECORDSIZE);
    uint8_t bytes[ULIST_RECORDSIZE];
    std::memcpy(bytes, r.users.data() + at, sizeof bytes);
    ULIST_Unscramble(bytes);
    UserRecord keyboard{};
    ASSERT_TRUE(ULIST_Decode(bytes, &keyboard));
    const int wins = PROFCOUNT_Word(keyboard, PW_WINS);
    EXPECT_EQ(wins + PROFCOUNT_Word(keyboard, PW_LOSSES) + PROFCOUNT_Word(keyboard, PW_TIES), 1);
    EXPECT_EQ(wins, home > away ? 1 : 0);
    EXPECT_GE(PROFCOUNT_Word(keyboard, PW_MINUTES), 60);

    std::error_code ec;
    for (const std::string& d : dirs) stdfs::remove_all(d, ec);
}

} // namespace
