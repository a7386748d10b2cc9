// Surviving a switch away from the program and back: the window's activation
// and size messages, the render driver told when the screen is lost and back,
// its textures released and made again, the match paused or the sound paused
// while the program is away. Also refuses the window's close message, so that
// the program ends only through its own menus.
#pragma once
#include "sys/graph/graph.h"

#include <atomic>

// The flags: the window thread writes them, the game thread reads and writes.
extern std::atomic<int> inactive;
extern std::atomic<int> lossPending;
extern std::atomic<int> lossHandled;
extern std::atomic<int> frontEndRedraw;
extern std::atomic<bool> pausedSound;

// What the loss and the restore ask of the game; the defaults do nothing
// (isDemo: not the demonstration, frontEndShown: no front end).
struct APPFOCUSHOOKS {
    int (*isDemo)();
    void (*closeMenuScreen)();    // closes the in-game menu's screen when it is up
    void (*pauseSound)();
    void (*resumeSound)();
    void (*setTexturePages)(int on); // the texture pages' mode byte
    int (*texturePages)();
    int (*frontEndShown)();
    void (*redrawFrontEnd)();
    void (*closeBox)(); // the close box was pressed (it closes nothing itself)
    // The window became active again: called once on the game thread, at
    // the first activation check after the activation message.
    void (*reactivated)();
};
extern APPFOCUSHOOKS gFocusHooks;

// Takes the driver's loss and restore callbacks and the window's close, size
// and activation messages (keeping the previous handlers of the last two).
// refuseClose 0 leaves the close message to the window library.
void APP_InstallFocusHandlers(int refuseClose = 1);
void APP_RemoveFocusHandlers();
// 0 active, 1 inactive, 2 restored just now.
int APP_CheckActivation(int ignored = 0);
int APP_CheckActivationInFrame(int ignored = 0);
int APP_CheckActivationCore(int inFrame);
// Runs the periodic tasks until the program is active; true when it waited.
bool APP_WaitWhileInactive();
int APP_IsInactive();
// 0: the screen is lost (driver state 75 = 1); 1: usable again.
void APP_SetScreenLost(int lost);

int APP_OnClose(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int APP_OnSize(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
int APP_OnActivateApp(MAINWINDOW*, plat::Hwnd, uint32_t, plat::WParam, plat::LParam, plat::LResult*);
intptr_t APP_OnDriverLoss();
intptr_t APP_OnDriverRestore();
