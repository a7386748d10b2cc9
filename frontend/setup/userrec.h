// The user records: the devices (the keyboard and up to five joypads) and
// the user list's entries, the lookups between them that the set-up screen
// shares, and the dialog listing the records that can be configured now.
//
// Devices: 0 the keyboard, 1-5 joypads 1-5 (joypad list entries 0-4), 6
// none. Entries 0-6 are the default records (keys 1-7: the keyboard, the
// joypads, the sixth joypad entry); from entry 7 on the records users made.
#pragma once
#include "frontend/data/ulist.h"
#include "frontend/menu/types.h"
#include "shell/ctrl/ctrl.h"

#include <cstdint>

constexpr int USERREC_KEYBOARD = 0, USERREC_NODEVICE = 6, USERREC_JOYPADS = 6, USERREC_DEFAULTS = 7;
constexpr int USERREC_ROWHEIGHT = 18, USERREC_SHOWN = 10;

struct UserRecDevices {
    // 0 present, 2 absent; index 0 the keyboard, 1 + n joypad list entry n.
    uint8_t presence[1 + USERREC_JOYPADS];
    int count; // 1 + the joypads present
    CtrlJoypadListEntry list[USERREC_JOYPADS];
};
extern UserRecDevices gUserRecDevices;

// Rescan: the joypad list is filled again from the controller layer; then
// the presence bytes and the count follow it.
void USERREC_ScanDevices(int rescan);
// Tests: a joypad list in place of the controller layer's (count entries,
// the rest absent), with the presence recomputed.
void USERREC_SetJoypadList(const CtrlJoypadListEntry* list, int count);
// A device's button count (0 for the keyboard, none or an absent joypad).
int USERREC_ButtonCount(int device);
int USERREC_DevicePresent(int device);

// Reads the user list's entries again (the previous block freed).
void USERREC_LoadEntries();
void USERREC_FreeEntries();
int USERREC_EntryCount();
const UserListEntry* USERREC_Entry(int n);
const char* USERREC_EntryName(int n);
int USERREC_IndexOf(int key);
int USERREC_DeviceOf(int key);
int USERREC_KeyOfDevice(int device);
// The key of the record for a controller slot's device, when the slot is
// this machine's; -1 otherwise or when none.
int USERREC_KeyOfSlot(uint32_t slotword);
// The present joypad with the most buttons (first on ties), else 0.
int USERREC_DefaultDevice();
// A user record's bindings for the controller layer (its keys for the
// keyboard, its button masks for a joypad, -1 unbound): 1, or 0 when the user
// list holds no such user or the record is a device's own that nobody
// changed (the device keeps the layer's layout). The set-up hands this to
// the layer at play.
int USERREC_Bindings(int key, CtrlUserBindings* out);

// The rows the dialog lists, in order: the record keys (at most max).
int USERREC_ListKeys(int* keys, int max);
// A row's text: the name, or "NAME (DEVICE RECORD)" for a made record bound
// to a present device.
void USERREC_RowText(int key, char out[100]);
// The device a chosen row configures.
int USERREC_ConfigDevice(int key);

// The dialog (a menu task started with key 1) and the refresh of its rows.
int USERREC_OpenDialog(MenuTaskRecord* record);
void USERREC_Refresh();
