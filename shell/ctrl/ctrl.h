// The controller layer: the keyboard (controller 0) and up to five joypads
// (controllers 1-5) assigned to the twelve player slots of the game set-up,
// the input words of the input frames, the small rings that feed the in-game
// menus, the hot keys, and joypads plugged in and pulled out while the game
// runs.
#pragma once
#include "shell/insamp/insamp.h"
#include "sys/input/input.h"

#include <cstddef>
#include <cstdint>

struct GameSetupRecord;

constexpr int CTRL_CONTROLLERS = 6;
constexpr int CTRL_CONTROLS = 21;
constexpr int CTRL_SLOTS = 12;
constexpr int CTRL_KEYHANDLERS = 272;
constexpr int CTRL_QUEUESIZE = 512;

// A controller's configuration, as the user list keeps it (296 bytes): for
// the keyboard each binding is a key-state index, for a joypad a button mask;
// -1 unbound.
struct CtrlConfig {
    int32_t userId;
    uint8_t unused4[4];
    char name[32];
    int16_t bindings[CTRL_CONTROLS];
    uint8_t rest[296 - 82];
};
static_assert(sizeof(CtrlConfig) == 296 && offsetof(CtrlConfig, name) == 8);

struct CtrlJoypad {
    INPUTABOUT about;
    uint32_t present; // bit 0
    int device;       // index in the input library's table, -1 none
    int buttonCount;
    uint32_t buttonsAtRest; // buttons that exist and were up at enumeration
    uint32_t buttons;       // held now, bit b for button b
    int x, y, restX, restY;
};

struct CtrlJoypadListEntry {
    int16_t number; // -1 absent
    int16_t buttonCount;
    char name[80];
};
static_assert(sizeof(CtrlJoypadListEntry) == 84);

// A user record's bindings as the user list keeps them: 21 key-state indexes
// for the keyboard and 21 button masks for a joypad, -1 unbound.
struct CtrlUserBindings {
    char name[32];
    int16_t keys[CTRL_CONTROLS];
    int16_t buttons[CTRL_CONTROLS];
};
// What the layer asks of the match, the cameras and the in-game menus; the
// defaults answer as if none of them is running.
struct CTRLHOOKS {
    int (*cameraHeading)();       // the current camera's yaw, 256 a turn
    int (*isDemo)();              // the demonstration is playing
    void (*demoQuit)();           // ends the demonstration (quit code 2)
    int (*menuUp)();              // the in-game menu is up
    int (*menuScreenShown)();     // one of its screens is shown
    void (*openMenu)();           // opens the in-game menu
    int (*savedGameLoaded)();     // a saved game is being shown
    void (*screenshot)();         // takes a screenshot (default: the next free USER\KRV%03d.TGA)
    void (*recountSideUsers)();
    // The user list's record of a user key: 1 with its bindings, 0 when the
    // list holds no such user or the layer's own layout should play for it.
    int (*userBindings)(int key, CtrlUserBindings* out);
};
extern CTRLHOOKS gCtrlHooks;

// The set-up the controllers are assigned from (default: gGameSetup.setup),
// and the slots' saved configuration records.
extern GameSetupRecord* gCtrlSetup;
extern CtrlConfig gSlotConfigs[CTRL_SLOTS];
// The configurations of the six controllers (from the user list).
extern CtrlConfig gCtrlConfigs[CTRL_CONTROLLERS];

void CTRL_Init();
// The six controllers' configurations: the layer's own layouts, except where
// a slot of this machine names a user record the user list gives bindings
// for; then that record's bindings (its keys for the keyboard, its buttons
// for a joypad).
void CTRL_LoadConfigs();
// The same from the user list as it stands now: the pause menu calls it
// before it opens, so a record saved since the match began plays (and is
// named) with what it holds now.
void CTRL_RefreshConsetRecords();
void CTRL_Shutdown();
void CTRL_ResetState();

// ---- Key handlers ----
using CTRLKEYHANDLER = void (*)(int code);
// The previous handler; refused (the given handler back) when the entry is
// not installable.
CTRLKEYHANDLER CTRL_SetKeyHandler(int code, CTRLKEYHANDLER handler, int installable);
void CTRL_ClearKeyHandlers();
void CTRL_EnableKeyHandlers();
void CTRL_DisableKeyHandlers();
// The table entry of a code, -1 outside the table.
int CTRL_KeyIndex(int code);

// ---- Rings ----
int CTRL_GetKey();
void CTRL_ClearKeyRing();
void CTRL_PushMenuCommand(int code);
int CTRL_PopMenuCommand(int* out);
void CTRL_FlushMenuInput();
struct CtrlMouseEvent {
    int event, button, x, y;
};
int CTRL_PushMouseEvent(int event, int button, int x, int y);
// Copies the oldest mouse event out: 1, or 0 when none.
int CTRL_PopMouseEvent(CtrlMouseEvent* out);
// The button-event ring (frame builder -> CTRL_ProcessEvents).
void CTRL_PushButtonEvent(int side, int slot, int code);
void CTRL_ProcessEvents();

// ---- Messages ----
// 1 stored, 0 queue full or the payload too long for a frame.
int CTRL_PostMessage(int side, int type, const void* data, int length);
int CTRL_PostPause(int level);
int CTRL_PopMessage(void* out);
int CTRL_PeekMessage(void* out);
CtrlMsgQueue* CTRL_Queue();

// ---- Assignment ----
void CTRL_AssignControllers(int flag);
void CTRL_ValidateAssignments();
void CTRL_GetTeamControllerCounts(int* home, int* away);
// Side (0 home, 1 away, 2 or -1 unassigned) and slot of a controller.
int CTRL_ControllerSide(int controller);
int CTRL_ControllerSlot(int controller);
void CTRL_SetMenuControl(int side, int mode);
int CTRL_MenuState();
const CtrlConfig* CTRL_GetConfigs(int* count);
void CTRL_RestoreConfigs();

// ---- Joypads ----
// Rescans the input devices (joypads plugged in or pulled out) and records
// each joypad; the number present.
int CTRL_EnumerateJoypads();
void CTRL_PollJoypads();
int CTRL_GetJoypadCount();
int CTRL_IsJoypadPresent(int n);
int CTRL_GetJoypadButtonCount(int n);
const char* CTRL_GetJoypadName(int n);
int CTRL_ListJoypads(CtrlJoypadListEntry* out);
const CtrlJoypad* CTRL_Joypad(int n); // n 1-5

// ---- Frames and keys ----
// The frame builder (low timer thread).
void CTRL_PollCallback(InputFrame* frame, int pop);
// The key task (periodic, game thread, every 6 ticks).
int CTRL_KeyCallback(int argument, int lateness);
uint32_t CTRL_ReadKeyboardWord(uint32_t word, const uint8_t* keys);
uint32_t CTRL_ReadJoypadWord(int controller, uint32_t word);
// The screenshot number: the first n whose "USER\KRV%03d.TGA" does not exist.
int CTRL_ScreenshotNumber();
// What the screenshot key does: the hook when one is set (name left empty),
// else the picture saved as the next free "USER\KRV%03d.TGA" (its name in
// name). 1 when a picture was taken or handed to the hook.
int CTRL_TakeScreenshot(char* name, int size);
// The current window saved as the next free "USER\KRV%03d.TGA" (its name in
// name), whatever hook is set: 1 when written.
int CTRL_SaveScreenshot(char* name, int size);
