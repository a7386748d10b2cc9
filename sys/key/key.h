// The keyboard: keys from the main window's key queue translated into key
// codes, the whole keyboard as a 256-byte state by key-state index, and the
// console keyboard when there is no window.
//
// Key codes: below 256 a character or control code; from 256 an extended key
// as (code << 8), mostly the PC scan code (F1 0x3B00, Up 0x4800).
#pragma once
#include "sys/input/input.h"

#include <cstdint>

// The key-state record: a word that is always 0, then 256 bytes by key-state
// index, bit 7 set while the key is down.
struct KEYSTATE {
    uint32_t zero;
    uint8_t keys[256];
};

// The key translation callback: the next key code, 0 for none.
using KEYTRANSLATE = int (*)();

int KEY_init();
void KEY_release();
void KEY_exit();
// 0: the window key queue's size; 10: the translation callback (a KEYTRANSLATE).
int KEY_setstate(int state, intptr_t value);
// 2: the description record; 6: the key-state record. Null without a keyboard
// device. Each thread reads into its own record.
void* KEY_getstate(int state);
// A reader's memory of the presses it has seen. The latched read gives the
// key-state record with every key that went down since this latch's last read
// shown down, even when it is up again: a tap shorter than the reader's
// period is seen once. The first read (or one after KEY_resetlatch) only
// learns the counts.
struct KEYLATCH {
    uint32_t seen[256];
    int primed;
};
void* KEY_getlatchedstate(KEYLATCH* latch);
void KEY_resetlatch(KEYLATCH* latch);
// How many times the key (by key-state index) has gone down so far.
uint32_t KEY_presses(int index);
int KEY_getkey();
int KEY_consolekey();
int KEY_translate();
int KEY_wait(int ticks);
void KEY_flush();
int KEY_scantokey(int scan, int extended);
int KEY_checkjapanese();
int KEY_peekkey();
int KEY_rawkey();
int KEY_waitpastdeadline();
int KEY_isdown(int code);

// Caps Lock toggle of the scan-code translation; the window code clears it
// when it makes its window.
int KEY_getcapslock();
void KEY_setcapslock(int on);
// The keyboard device, null without one (tests).
plat::InputDevice* KEY_device();

// Scan-code substitution for NEC PC-9800 series keyboards (128 entries).
extern const uint8_t KEY_japanesetable[128];
