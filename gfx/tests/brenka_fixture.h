// Shared by the end-to-end drawing tests: the display opened through the
// renderer driver brenka2z of the built game folder (HOCKEY_GAME_DIR) on our
// rasteriser, headless, in 16 bits at 640 x 480 or the size a fixture sets
// in its constructor.
#pragma once
#include "gfx/tests/draw_fixture.h"

#include <cstdint>
#include <cstdlib>
#include <string>

class BrenkaDisplay : public Draw {
  protected:
    // Skips the test where no game folder is named. A fixture that adds its
    // own setup goes on only when this neither skipped nor failed.
    void SetUp() override {
        Draw::SetUp();
        const char* game = std::getenv("HOCKEY_GAME_DIR");
        if (!game) GTEST_SKIP() << "HOCKEY_GAME_DIR not set";
        game_ = game;
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll((game_ + "/brenka2z").c_str()), 1);
        // The host's order of calls up to a mode, with no window thread: the
        // driver switches modes on this thread.
        VORTEL_hostcalls.gethwnd = strangerhwnd;
        VORTEL.setstate(VS_VERSION, 107);
        VORTEL.about();
        WINDOW_hookdriver();
        VORTEL.setstate(VS_WINDOWED, 1);
        VORTEL.setstate(VS_HWND, reinterpret_cast<intptr_t>(&stranger));
        VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost()));
        ASSERT_GE(VORTEL.init(), 1);
        int mode = VORTEL_matchmode(modeWidth_, modeHeight_, 16, 2, 0);
        ASSERT_GT(mode, 0);
        ASSERT_NE(VORTEL.setvideomode(mode, 2, 0), 0);
        opened_ = true;
    }
    void TearDown() override {
        close_display();
        Draw::TearDown();
    }

    // For a fixture with resets of its own before or after the close.
    void close_display() {
        WINDOW_reset();
        if (opened_) VORTEL.setvideomode(0, 0, 0);
        WINDOW_unhookdriver();
        if (VORTEL.restore) VORTEL.restore();
        VORTEL_unloaddriver();
        VORTEL_resethostcalls();
        VORTEL_setcurrentmode(0);
    }

    std::string game_;
    bool opened_ = false;
    int modeWidth_ = 640, modeHeight_ = 480;

  private:
    static inline int stranger; // a window the process's window functions do not know
    static void* strangerhwnd() { return &stranger; }
};
