// The menu machinery: the front end's frame engine. A screen is a task on
// the per-frame task list, input reaches it as events from a 16-entry ring,
// items live in the item levels (items.h), and drawing is limited to the
// dirty tiles (tiles.h). The front-end loop calls MENU_Update and then
// MENU_Draw once a frame.
#pragma once
#include "frontend/menu/types.h"

struct WINDOW;

// Where the machinery reads time and input. The system's by default; tests
// give their own.
struct MenuInputSource {
    uint32_t (*now)();                            // timer ticks, 120 a second
    int (*ticksPerSecond)();
    int (*pointer)(int* buttons, int* x, int* y); // 0 without a mouse
    const uint8_t* (*keys)();                     // 256 bytes by key-state index, bit 7 down; null without
    int (*inactive)();                            // the application is not the active one
    uint32_t (*repaints)();                       // the window's refresh counter
    int (*focusFlag)();                           // takes the shell's input-seen flag (1 when it was set)
};
void MENU_SetInputSource(const MenuInputSource* source); // null: the system's
uint32_t MENU_Now();
int MENU_AppInactive();

// Never, as a deadline.
constexpr uint32_t MENU_NEVER = 0x70000000;

// ---- Tasks and hooks ----
int MENU_AddTask(MenuTask task, int key, int value1 = 0, int value2 = 0, int value3 = 0);
int MENU_RemoveTask(MenuTask task, int key);
void MENU_RemoveTaskAll(MenuTask task);
void MENU_CompactTasks();
int MENU_AddInputHandler(MenuInputHandler handler);
int MENU_AddFrameHook(MenuHook hook);
int MENU_AddDrawHook(MenuHook hook);
void MENU_RemoveInputHandler(MenuInputHandler handler);
void MENU_RemoveFrameHook(MenuHook hook);
void MENU_RemoveDrawHook(MenuHook hook);

// ---- Events ----
int MENU_PostEvent(int type, int code, int value, int x, int y);
int MENU_TakeEvent(MenuEvent* out);
void MENU_CancelPointerRepeat();
void MENU_RepostPointerSoon();
int MENU_RepostPointerTask(MenuTaskRecord* record);
// Posts a pointer move at the last known pointer position.
void MENU_PostPointerMove();
void MENU_LastPointer(int* buttons, int* x, int* y);

// ---- Screens ----
void MENU_SwitchScreen(MenuTask screen, int key, int value1 = 0, int value2 = 0, int value3 = 0);
void MENU_RequestRefresh();
void MENU_SetLeaveCallback(MenuTask leave);
void MENU_PushHistory(MenuTask screen, int key, int value1, int value2, int value3);
int MENU_PopHistory();
int MENU_GetHistoryValues(int* key, int* value1, int* value2, int* value3, int n);
int MENU_GetHistoryScreen(MenuTask* out, int n);
void MENU_ClearHistory();

// ---- Idle timer ----
void MENU_SetIdleTimer(int seconds, MenuHook callback);
// The idle deadline moves to now plus the period (every input does this).
void MENU_PushIdle();

// ---- Frame, start and end ----
void MENU_PollInput();
void MENU_Update();
void MENU_Draw();
void MENU_Init();
void MENU_Shutdown();
int MENU_IsRunning(int word);
void MENU_Reset();
void MENU_SetPopupCue(int cue);
int MENU_TakePopupCue(); // the cue, set back to 4
WINDOW* MENU_GetBackWindow();
// The name the next screenshot takes ("USER\KRV%03d.TGA").
const char* MENU_ScreenshotName();
// Called after a frame copied to the display, to show it (the program's).
void MENU_SetPresentHook(MenuHook hook);
// The pointer through the input source: buttons, position; 0 without a mouse.
int MENU_ReadPointer(int* buttons, int* x, int* y);
