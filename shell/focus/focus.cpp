/*
 * Carries the program through a switch away and back, as a small state machine over shared flags.
 * The window's message handlers set the flags; the game thread acts on them in
 * APP_CheckActivationCore, which releases the textures and pauses on a loss and makes the textures
 * again once the program is active. lossPending marks a loss not yet acted on, lossHandled one
 * whose restore is still owed. The driver's own callbacks lead into the same check and the same
 * restore.
 */
#include "shell/focus/focus.h"

#include "gfx/dtex/dtex.h"
#include "gfx/vortel/vortel.h"
#include "platform/thread/thread.h"
#include "shell/ctrl/ctrl.h"
#include "shell/control/control.h"
#include "shell/settings/settings.h"
#include "sys/timer/timer.h"

std::atomic<int> inactive{0};
std::atomic<int> lossPending{0};
std::atomic<int> lossHandled{0};
std::atomic<int> frontEndRedraw{0};
std::atomic<bool> pausedSound{false};
APPFOCUSHOOKS gFocusHooks{};

namespace {

// The handlers that were there before ours. pass_on reads them on the window thread; null means
// there is nobody to pass the message to.
std::atomic<GRAPHMSGHANDLER> g_prevsize{nullptr}, g_prevactivate{nullptr};
bool g_refuseclose = false;
// Whether the driver takes part in the screen-loss states. One that rejects
// them (it keeps its surfaces through a switch) cannot answer the restore
// question either; its refusal then means "nothing to wait for".
bool g_driverknowsloss = true;

// A driver without this entry answers 0, the same as a refusal, so APP_SetScreenLost(0) then
// clears g_driverknowsloss and the restore does not wait for it.
intptr_t setstate(uint32_t state, intptr_t value) {
    return VORTEL.setstate ? VORTEL.setstate(state, value) : 0;
}

bool windowed() {
    return gDisplayInAWindow != 0;
}

bool ismain(plat::Hwnd hwnd) {
    return hwnd && hwnd == GRAPH_gethwnd();
}

// Minimised and shown again, then to the front: the way to get the screen back.
void bounce() {
    plat::Hwnd h = GRAPH_gethwnd();
    if (h) {
        plat::show_window(h, plat::SW_MINIMIZE);
        plat::show_window(h, plat::SW_RESTORE);
        plat::set_foreground_window(h);
    }
    plat::sleep_ms(1);
}

// Minimised without activation: the program waits for the user to come back.
void give_up() {
    plat::Hwnd h = GRAPH_gethwnd();
    if (h) plat::show_window(h, plat::SW_MINIMIZE);
    plat::sleep_ms(1);
    // Back to the flags of a fresh loss, so the next check releases the textures again and a later
    // activation retries the whole restore.
    lossHandled = 0;
    inactive = 1;
    lossPending = 1;
    setstate(VS_SCREENLOST, 1);
}

void pass_on(std::atomic<GRAPHMSGHANDLER>& prev, MAINWINDOW* mw, plat::Hwnd hwnd, uint32_t message,
             plat::WParam wparam, plat::LParam lparam, plat::LResult* result) {
    if (GRAPHMSGHANDLER h = prev.load()) h(mw, hwnd, message, wparam, lparam, result);
}

} // namespace

namespace {
// The activation message arrives on the window thread; its hook runs on the
// game thread's next check.
std::atomic<int> g_reactivated{0};
} // namespace

void APP_InstallFocusHandlers(int refuseClose) {
    inactive = 0;
    g_reactivated = 0;
    setstate(VS_LOSTCALLBACK, reinterpret_cast<intptr_t>(&APP_OnDriverLoss));
    setstate(VS_RESTORECALLBACK, reinterpret_cast<intptr_t>(&APP_OnDriverRestore));
    setstate(VS_CALLBACKSCLEAR, 0);
    // Saved before ours go in. A second install needs APP_RemoveFocusHandlers first, or our
    // handlers would be saved as their own predecessors and pass_on would call them without end.
    g_prevsize = GRAPH_getmessagehandler(plat::WM_SIZE);
    g_prevactivate = GRAPH_getmessagehandler(plat::WM_ACTIVATEAPP);
    g_refuseclose = refuseClose != 0;
    if (g_refuseclose) GRAPH_setmessagehandler(plat::WM_CLOSE, APP_OnClose);
    GRAPH_setmessagehandler(plat::WM_SIZE, APP_OnSize);
    GRAPH_setmessagehandler(plat::WM_ACTIVATEAPP, APP_OnActivateApp);
}

void APP_RemoveFocusHandlers() {
    if (g_refuseclose) GRAPH_setmessagehandler(plat::WM_CLOSE, GRAPH_onclose);
    GRAPH_setmessagehandler(plat::WM_SIZE, g_prevsize.exchange(nullptr));
    GRAPH_setmessagehandler(plat::WM_ACTIVATEAPP, g_prevactivate.exchange(nullptr));
    g_refuseclose = false;
}

int APP_OnClose(MAINWINDOW*, plat::Hwnd hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult* result) {
    if (!ismain(hwnd)) return 0;
    if (result) *result = 0;
    if (gFocusHooks.closeBox) gFocusHooks.closeBox();
    return 1;
}

int APP_OnSize(MAINWINDOW* mw, plat::Hwnd hwnd, uint32_t message, plat::WParam wparam, plat::LParam lparam,
               plat::LResult* result) {
    if (!ismain(hwnd)) return 0;
    // Set before passing on, so the previous handler can still give another answer.
    if (result) *result = 0;
    pass_on(g_prevsize, mw, hwnd, message, wparam, lparam, result);
    int type = int(wparam);
    if (type != plat::SIZE_MINIMIZED && type != 4 && inactive) inactive = 0;
    return 1;
}

int APP_OnActivateApp(MAINWINDOW* mw, plat::Hwnd hwnd, uint32_t message, plat::WParam wparam,
                      plat::LParam lparam, plat::LResult* result) {
    if (!ismain(hwnd)) return 0;
    if (wparam) {
        inactive = 0;
        g_reactivated.store(1, std::memory_order_release);
    } else if (!inactive) {
        // Only the first message of a switch counts: a repeat would raise lossPending again after
        // the loss was handled and send the check into its lost-again branch.
        if (!windowed()) APP_SetScreenLost(0);
        inactive = 1;
        lossPending = 1;
    }
    if (result) *result = 0;
    pass_on(g_prevactivate, mw, hwnd, message, wparam, lparam, result);
    return 1;
}

void APP_SetScreenLost(int lost) {
    // The driver's answer tells whether it takes part in the loss at all.
    intptr_t r = setstate(VS_SCREENLOST, lost ? 0 : 1);
    if (!lost) g_driverknowsloss = r != 0;
}

int APP_IsInactive() {
    return inactive;
}

int APP_CheckActivation(int) {
    return APP_CheckActivationCore(0);
}

int APP_CheckActivationInFrame(int) {
    return APP_CheckActivationCore(1);
}

// In a window, switching away leaves inactive 1 and lossPending 1; the next check makes that
// lossHandled 1 and lossPending 0 and answers 1. Once inactive is 0 again, one check answers 2 and
// clears lossHandled, and the one after answers 0.
int APP_CheckActivationCore(int inFrame) {
    if (g_reactivated.exchange(0, std::memory_order_acq_rel) && gFocusHooks.reactivated) gFocusHooks.reactivated();
    if (lossPending) {
        if (!lossHandled) {
            if (windowed()) {
                lossHandled = 1;
                lossPending = 0;
            } else {
                setstate(VS_SCREENGIVENUP, 1);
                setstate(VS_GIVEUPCLOSE, 0);
                DTEX_release();
                // APP_OnDriverRestore skips the rebuild while texturePages answers nonzero, so the
                // mode must go to 0 together with the textures.
                if (gFocusHooks.setTexturePages) gFocusHooks.setTexturePages(0);
                setstate(VS_SCREENLOST, 0);
                if (inFrame) {
                    // Within a frame the pause goes through the message queue and pausedSound is
                    // left alone, so the restore has no sound of its own to resume. The
                    // demonstration is not paused.
                    if (!(gFocusHooks.isDemo && gFocusHooks.isDemo())) {
                        if (gFocusHooks.closeMenuScreen) gFocusHooks.closeMenuScreen();
                        CTRL_PostPause(1);
                    }
                } else if (!pausedSound) {
                    if (gFocusHooks.pauseSound) gFocusHooks.pauseSound();
                    pausedSound = true;
                }
                lossHandled = 1;
                lossPending = 0;
            }
        } else {
            // Lost again before the restore ran.
            bounce();
            lossHandled = 0;
            inactive = 0;
            lossPending = 1;
            setstate(VS_SCREENLOST, 1);
        }
    }
    if (inactive) {
        if (!inFrame) frontEndRedraw = 1;
        return 1;
    }
    if (!lossHandled) return 0;
    if (windowed()) {
        lossHandled = 0;
        return 2;
    }
    // Only a refusal from a driver that knows the loss counts; it leads to one bounce, a second
    // question and then give_up.
    auto accepted = [] { return setstate(VS_CANRESTORE, 1) != 0 || !g_driverknowsloss; };
    bool ok = accepted();
    if (!ok) {
        bounce();
        ok = accepted();
    }
    if (!ok) {
        give_up();
        return 1;
    }
    setstate(VS_SCREENGIVENUP, 0);
    APP_OnDriverRestore();
    // give_up inside the restore raises lossPending, which is how the failure shows here. Leaving
    // now keeps pausedSound set, so the sound waits for a restore that completes.
    if (lossPending) return 1; // the textures could not be made again
    if (pausedSound) {
        if (gFocusHooks.resumeSound) gFocusHooks.resumeSound();
        pausedSound = false;
    }
    lossHandled = 0;
    return 2;
}

intptr_t APP_OnDriverRestore() {
    bool pages = gFocusHooks.texturePages ? gFocusHooks.texturePages() != 0 : false;
    if (!pages) {
        GRAPH_lock(1);
        if (VORTEL.treset) VORTEL.treset();
        DTEX_treset();
        // A -1 from the allocation is also its first tier: only a real
        // shortage of texture memory counts as failure.
        DTEX_allocslots();
        bool failed = DTEX_allocfailed() != 0;
        GRAPH_lock(0);
        if (failed) {
            give_up();
            return 0;
        }
    }
    if (gFocusHooks.setTexturePages) gFocusHooks.setTexturePages(1);
    if (VORTEL.clearwindow) {
        VORTEL.clearwindow();
        VORTEL.flushwindow();
        VORTEL.window(2);
        VORTEL.clearwindow();
        VORTEL.flushwindow();
    }
    if (gFocusHooks.frontEndShown && gFocusHooks.frontEndShown() && gFocusHooks.redrawFrontEnd)
        gFocusHooks.redrawFrontEnd();
    return 1;
}

intptr_t APP_OnDriverLoss() {
    TIMER_polltasks(0);
    if (windowed()) return gDisplayInAWindow;
    // Both 1 and 2 go back to the driver; the state below is set only when the check finds the
    // program active with no restore owed.
    if (int r = APP_CheckActivation()) return r;
    setstate(VS_SCREENLOST, 0);
    return 0;
}

bool APP_WaitWhileInactive() {
    TIMER_polltasks(0);
    bool waited = false;
    // A program asked to end (close box, Ctrl+C, SIGTERM) stops waiting.
    while (APP_CheckActivation() != 0 && !APP_QuitRequested()) {
        // An answer of 2 also keeps the loop going: 1, 1, 2, 0 gives three sleeps and returns
        // true.
        waited = true;
        TIMER_polltasks(0);
        plat::sleep_ms(10);
    }
    return waited;
}
