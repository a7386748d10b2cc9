// Key identities shared by the window layer and the input layer: one table
// from SDL scancodes to the PC set-1 scan code, its extended flag, the
// virtual-key code the window messages carry and the 256-entry key-state index
// (scan code, OR 0x80 for an extended key).
#pragma once
#include <cstdint>

namespace plat {

// Virtual-key codes carried in wParam of the key messages.
// clang-format off
enum : uint8_t {
    VK_LBUTTON = 0x01, VK_RBUTTON = 0x02, VK_MBUTTON = 0x04,
    VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D,
    VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12, VK_PAUSE = 0x13, VK_CAPITAL = 0x14,
    VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
    VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_SNAPSHOT = 0x2C,
    VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    // '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A.
    VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_APPS = 0x5D,
    VK_NUMPAD0 = 0x60, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B, VK_SUBTRACT = 0x6D,
    VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F,
    VK_F1 = 0x70, VK_F10 = 0x79, VK_F11 = 0x7A, VK_F12 = 0x7B,
    VK_NUMLOCK = 0x90, VK_SCROLL = 0x91,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4,
    VK_RMENU = 0xA5,
    VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD, VK_OEM_PERIOD = 0xBE,
    VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC, VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE,
    VK_OEM_102 = 0xE2,
};
// clang-format on

struct KeyInfo {
    uint16_t sdl_scancode; // SDL_Scancode value
    uint8_t scan;          // PC set-1 scan code
    uint8_t extended;      // 1 for the E0-prefixed keys
    uint8_t vk;            // virtual-key code (the left/right-neutral one for modifiers)
    uint8_t state_index;   // scan | 0x80 when extended
};

// nullptr for scancodes the game cannot see.
const KeyInfo* key_from_sdl(int sdl_scancode);
// First entry with this virtual-key code (the left-hand one for modifiers), or nullptr.
const KeyInfo* key_from_vk(uint8_t vk);
// Entry for a 256-entry state index, or nullptr.
const KeyInfo* key_from_state_index(uint8_t index);
// The whole table, for iteration.
const KeyInfo* key_table(int* count);

} // namespace plat
