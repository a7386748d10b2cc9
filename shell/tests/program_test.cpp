// The program itself, started headless: its settings live across runs.
#include "platform/registry/store.h"
#include "shell/tests/shell_fixture.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/wait.h>

using namespace shelltest;

namespace {

using Values = std::map<std::string, std::vector<uint8_t>>; // "key|name" -> data

Values read_values(const std::string& path) {
    plat::regstore::Store s;
    std::string err;
    EXPECT_TRUE(plat::regstore::parse(slurp(path), &s, &err)) << err;
    Values out;
    for (auto& k : s.keys)
        for (auto& v : k.values) out[k.path + "|" + v.name] = v.data;
    return out;
}

std::vector<uint8_t> sz(const char* t) {
    return std::vector<uint8_t>(t, t + std::strlen(t) + 1);
}

// Runs the built program until its input script presses the close box; its exit status.
int run_hockey(const std::string& dir) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) return -1;
    std::string cmd = "cd '" + dir + "' && XDG_CONFIG_HOME='" + dir + "/config' XDG_RUNTIME_DIR='" + dir +
                      "' SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOCKEY_INPUT_SCRIPT='" + dir +
                      "/input.txt' timeout 300 '" + game + "/hockey' >>'" + dir + "/log.txt' 2>&1";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, SettingsWrittenOnTheFirstRunReadBackOnTheSecond) {
    std::string dir = scratch("program");
    ASSERT_FALSE(dir.empty());
    spit(dir + "/input.txt", "200 close\n");
    std::string store = dir + "/config/krevona/registry.reg";

    ASSERT_EQ(run_hockey(dir), 0) << slurp(dir + "/log.txt");
    ASSERT_TRUE(stdfs::exists(store)) << slurp(dir + "/log.txt");
    Values first = read_values(store);
    EXPECT_EQ(first.size(), 77u);
    const std::string main = "HKEY_LOCAL_MACHINE\\SOFTWARE\\QV RORURU\\KREVONA REVU";
    EXPECT_EQ(first[main + "|Vortel Driver"], sz("tskz"));

    // A value the player changed, and a driver that is not there: the second
    // run keeps the one and saves the driver it fell back to.
    std::string text = slurp(store);
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"Music Volume\"=dword:00000064", "\"Music Volume\"=dword:0000002a");
    replace("\"Vortel Driver\"=\"tskz\"", "\"Vortel Driver\"=\"brenkaz\"");
    spit(store, text);

    ASSERT_EQ(run_hockey(dir), 0) << slurp(dir + "/log.txt");
    Values second = read_values(store);
    EXPECT_EQ(second[main + "\\Sound Settings|Music Volume"], (std::vector<uint8_t>{42, 0, 0, 0}));
    EXPECT_EQ(second[main + "|Vortel Driver"], sz("tskz"));
    second[main + "\\Sound Settings|Music Volume"] = first[main + "\\Sound Settings|Music Volume"];
    EXPECT_EQ(second, first);

    std::error_code ec;
    stdfs::remove_all(dir, ec);
}

} // namespace
