// The keyboard and mouse on the real window thread, driven by an input script
// through the SDL backend under the dummy video driver.
#include "sys/graph/graph.h"
#include "sys/key/key.h"
#include "sys/mouse/mouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Runs in the death test's child process and never returns. Each way to fail has its own exit
// code, 3 to 7, so the status alone tells which step went wrong.
void play_child(const char* path) {
    setenv("HOCKEY_INPUT_SCRIPT", path, 1);
    if (!plat::window_start(plat::Backend::Sdl)) std::_Exit(3);
    GRAPH_settitle("input script");
    if (!GRAPH_init(640, 480, 0)) std::_Exit(4);
    MOUSE_init();
    KEY_init();
    KEY_setstate(INPUT_STATE_TRANSLATE, reinterpret_cast<intptr_t>(KEY_translate));
    std::vector<int> keys;
    bool shift_seen = false;
    int32_t z = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends as soon as four keys and the whole wheel movement are in. The 20 seconds only bound a
    // run where something never arrives.
    while (std::chrono::steady_clock::now() < until && (keys.size() < 4 || z != 240)) {
        if (int k = KEY_getkey()) keys.push_back(k);
        // Shift yields no key code of its own, so it is caught by polling the state record under
        // its scan code.
        if (auto* ks = static_cast<KEYSTATE*>(KEY_getstate(INPUT_STATE_CURRENT)); ks && ks->keys[0x2A])
            shift_seen = true;
        z = reinterpret_cast<MOUSESTATE*>(MOUSE_getstate(INPUT_STATE_CURRENT))->z;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // F1 has no character and comes as its scan code 0x3B in the high byte. The last H is capital
    // because the script holds Shift around it.
    if (keys != std::vector<int>{'h', 'i', 0x3B00, 'H'}) {
        for (int k : keys) std::fprintf(stderr, "key 0x%x\n", k);
        std::_Exit(5);
    }
    if (!shift_seen) std::_Exit(6);
    // Two wheel notches of 120 each add up to 240.
    if (z != 240) std::_Exit(7);
    std::fprintf(stderr, "keys arrived\n");
    std::_Exit(0);
}

TEST(InputSdlDeathTest, ScriptedKeysReachTheGame) {
    // mkstemp writes over the six X characters, so this must be a writable array.
    char path[] = "/tmp/input_scriptXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char* text = "100 key H press\n+50 key I press\n+50 key F1 press\n"
                       "+50 key \"Left Shift\" down\n+300 key H press\n+300 key \"Left Shift\" up\n"
                       "+50 wheel 2\n";
    ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    close(fd);
    // In this style the child starts the binary afresh and runs the test again up to EXPECT_EXIT,
    // so it doesn't inherit a forked copy of a process with threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The last argument 0 keeps a driver already chosen in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    EXPECT_EXIT(play_child(path), testing::ExitedWithCode(0), "keys arrived");
    std::remove(path);
}

} // namespace
