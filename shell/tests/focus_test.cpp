// Focus loss and restore against the renderer driver of the built game
// (brenka2z on our rasteriser) and a headless main window.
#include "gfx/dtex/dtex.h"
#include "gfx/tests/brenka_fixture.h"
#include "shell/ctrl/ctrl.h"
#include "shell/focus/focus.h"
#include "shell/settings/settings.h"
#include "sys/graph/graph.h"
#include "sys/thread/thread.h"

namespace {

int g_pauses, g_resumes;
int g_pages = 1;

class Focus : public BrenkaDisplay {
  protected:
    void SetUp() override {
        static plat::Hwnd main = [] {
            THREAD_init(0);
            GRAPH_settitle("focus test");
            return GRAPH_init(320, 240, 0);
        }();
        ASSERT_NE(main, nullptr);
        hwnd = main;
        BrenkaDisplay::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        gDisplayInAWindow = 0;
        inactive = lossPending = lossHandled = frontEndRedraw = 0;
        pausedSound = false;
        g_pauses = g_resumes = 0;
        g_pages = 1;
        gFocusHooks = APPFOCUSHOOKS{};
        gFocusHooks.pauseSound = [] { g_pauses++; };
        gFocusHooks.resumeSound = [] { g_resumes++; };
        gFocusHooks.setTexturePages = [](int on) { g_pages = on; };
        gFocusHooks.texturePages = [] { return g_pages; };
        APP_InstallFocusHandlers();
        // A texture that lives in the driver's memory.
        DTEX_allocstore(0);
        texture = DTEX_create(64, 64, TEXTURE_RGB_565, 0, 0, "focus");
        ASSERT_NE(texture, nullptr);
        DTEX_release();
        DTEX_allocslots();
        ASSERT_FALSE(DTEX_allocfailed());
        ASSERT_NE(texture->slot, nullptr);
    }
    void TearDown() override {
        APP_RemoveFocusHandlers();
        gFocusHooks = APPFOCUSHOOKS{};
        DTEX_reset();
        DTEX_allocstore(0);
        gDisplayInAWindow = 0;
        inactive = lossPending = lossHandled = 0;
        plat::show_window(hwnd, plat::SW_RESTORE);
        BrenkaDisplay::TearDown();
    }
    int send(uint32_t message, plat::WParam wparam) {
        plat::LResult r = 0;
        GRAPH_dispatch(hwnd, message, wparam, 0, &r);
        return int(r);
    }
    plat::Hwnd hwnd = nullptr;
    DTEXTURE* texture = nullptr;
};

// The return is told to the game once, on the thread that checks, however
// often the program is checked afterwards; leaving alone tells nothing.
TEST_F(Focus, TheReturnIsToldOnceAtTheNextCheck) {
    static int told;
    told = 0;
    gFocusHooks.reactivated = [] { ++told; };
    send(plat::WM_ACTIVATEAPP, 0);
    APP_CheckActivation();
    EXPECT_EQ(told, 0);
    send(plat::WM_ACTIVATEAPP, 1);
    EXPECT_EQ(told, 0) << "the window thread tells nothing itself";
    APP_CheckActivation();
    APP_CheckActivation();
    EXPECT_EQ(told, 1);
}

TEST_F(Focus, SwitchAwayInTheFrontEndPausesTheSoundAndGivesTexturesBack) {
    send(plat::WM_ACTIVATEAPP, 0);
    EXPECT_EQ(APP_IsInactive(), 1);
    EXPECT_EQ(lossPending.load(), 1);
    // The check hands the screen over: textures released, sound paused.
    EXPECT_EQ(APP_CheckActivation(), 1);
    EXPECT_EQ(texture->slot, nullptr);
    EXPECT_EQ(g_pages, 0);
    EXPECT_EQ(g_pauses, 1);
    EXPECT_EQ(frontEndRedraw.load(), 1);
    EXPECT_EQ(APP_CheckActivation(), 1); // still away: nothing more
    EXPECT_EQ(g_pauses, 1);
    // Back: the driver takes the screen again and the textures are made anew.
    send(plat::WM_ACTIVATEAPP, 1);
    EXPECT_EQ(APP_CheckActivation(), 2);
    EXPECT_NE(texture->slot, nullptr);
    EXPECT_EQ(g_pages, 1);
    EXPECT_EQ(g_resumes, 1);
    EXPECT_EQ(APP_CheckActivation(), 0);
    EXPECT_FALSE(plat::is_minimised(hwnd));
}

TEST_F(Focus, SwitchAwayDuringAMatchPostsOnePause) {
    CTRL_Init();
    uint8_t chain[128];
    while (CTRL_PopMessage(chain)) {
    }
    send(plat::WM_ACTIVATEAPP, 0);
    send(plat::WM_ACTIVATEAPP, 0); // already away: no second loss
    EXPECT_EQ(APP_CheckActivationInFrame(), 1);
    EXPECT_EQ(APP_CheckActivationInFrame(), 1);
    ASSERT_TRUE(CTRL_PopMessage(chain));
    EXPECT_EQ(chain[2], 10); // pause, level 1
    EXPECT_EQ(chain[4], 1);
    EXPECT_FALSE(CTRL_PopMessage(chain));
    EXPECT_EQ(g_pauses, 0);
    send(plat::WM_ACTIVATEAPP, 1);
    EXPECT_EQ(APP_CheckActivationInFrame(), 2);
    EXPECT_FALSE(CTRL_PopMessage(chain)); // the match stays paused
    // In the demonstration a loss posts no pause.
    gFocusHooks.isDemo = [] { return 1; };
    send(plat::WM_ACTIVATEAPP, 0);
    EXPECT_EQ(APP_CheckActivationInFrame(), 1);
    EXPECT_FALSE(CTRL_PopMessage(chain));
    CTRL_Shutdown();
}

TEST_F(Focus, InAWindowNothingIsGivenBack) {
    gDisplayInAWindow = 1;
    send(plat::WM_ACTIVATEAPP, 0);
    EXPECT_EQ(APP_CheckActivation(), 1);
    EXPECT_NE(texture->slot, nullptr);
    EXPECT_EQ(g_pauses, 0);
    send(plat::WM_ACTIVATEAPP, 1);
    EXPECT_EQ(APP_CheckActivation(), 2);
    EXPECT_EQ(APP_CheckActivation(), 0);
}

TEST_F(Focus, SizeAndCloseMessages) {
    send(plat::WM_ACTIVATEAPP, 0);
    send(plat::WM_SIZE, plat::SIZE_MINIMIZED);
    EXPECT_EQ(APP_IsInactive(), 1);
    send(plat::WM_SIZE, plat::SIZE_RESTORED);
    EXPECT_EQ(APP_IsInactive(), 0);
    // The close box does nothing.
    plat::LResult r = 5;
    EXPECT_EQ(GRAPH_dispatch(hwnd, plat::WM_CLOSE, 0, 0, &r), 1);
    EXPECT_EQ(GRAPH_quitpending(), -1);
    EXPECT_TRUE(plat::is_window(hwnd));
}

TEST_F(Focus, LostAgainBeforeTheRestoreRan) {
    send(plat::WM_ACTIVATEAPP, 0);
    EXPECT_EQ(APP_CheckActivation(), 1);
    send(plat::WM_ACTIVATEAPP, 1);
    send(plat::WM_ACTIVATEAPP, 0);
    // The window is bounced to the front and the loss handled afresh. The
    // bounce's own activation messages reach the window thread when they
    // will; once they have, the program is active again and a check restores.
    int r = APP_CheckActivation();
    EXPECT_NE(r, 2);
    for (int i = 0; i < 1000 && r != 2; ++i) {
        plat::sleep_ms(5);
        r = APP_CheckActivation();
    }
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(plat::is_minimised(hwnd));
    EXPECT_NE(texture->slot, nullptr);
    EXPECT_EQ(g_pauses, 1);
    EXPECT_EQ(g_resumes, 1);
}

} // namespace
