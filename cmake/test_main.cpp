// The entry of every test program: a headless, self-contained environment
// (SDL's dummy drivers, a scratch folder, the built game folder) unless the
// caller has set one, then the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("HOCKEY_AUDIO", "null", 0);
    // Matches the tests play are computer against computer unless a test
    // puts a user on the ice itself.
    setenv("HOCKEY_USERS", "none", 0);
    setenv("HOCKEY_TEST_TMP", HOCKEY_TEST_TMP_DEFAULT, 0);
    setenv("HOCKEY_GAME_DIR", HOCKEY_GAME_DIR_DEFAULT, 0);
    // The settings store of tests is their own, never the user's.
    setenv("XDG_CONFIG_HOME", (std::string(std::getenv("HOCKEY_TEST_TMP")) + "/config").c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
