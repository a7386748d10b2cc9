/*
 * Maps between the names a key goes by: SDL scancode, hardware scan code with its extended flag,
 * virtual-key code and key-state index. One constant table holds a row for each key, and the
 * lookups walk it from the top and return a pointer to the first row that fits, or null. The rows
 * are static, so a returned pointer stays good for the whole run and needs no lock.
 */
#include "platform/window/keys.h"

#include <SDL_scancode.h>

namespace plat {

namespace {

// The state index is the scan code with the top bit set for an extended key: right Ctrl is scan
// 0x1D extended, so 0x1D | 0x80 = 0x9D, while left Ctrl stays 0x1D. This keeps two keys that share
// a scan code apart.
#define K(sdl, scan, ext, vk)                                                                                \
    { SDL_SCANCODE_##sdl, scan, ext, vk, uint8_t((scan) | ((ext) ? 0x80 : 0)) }
// Num Lock comes with the extended flag in key messages, Pause without; their
// key-state indices are the other way round.
#define KX(sdl, scan, ext, vk, index)                                                                        \
    { SDL_SCANCODE_##sdl, scan, ext, vk, index }

// clang-format off
const KeyInfo kKeys[] = {
    K(ESCAPE, 0x01, 0, VK_ESCAPE),
    K(1, 0x02, 0, '1'), K(2, 0x03, 0, '2'), K(3, 0x04, 0, '3'), K(4, 0x05, 0, '4'), K(5, 0x06, 0, '5'),
    K(6, 0x07, 0, '6'), K(7, 0x08, 0, '7'), K(8, 0x09, 0, '8'), K(9, 0x0A, 0, '9'), K(0, 0x0B, 0, '0'),
    K(MINUS, 0x0C, 0, VK_OEM_MINUS), K(EQUALS, 0x0D, 0, VK_OEM_PLUS), K(BACKSPACE, 0x0E, 0, VK_BACK),
    K(TAB, 0x0F, 0, VK_TAB),
    K(Q, 0x10, 0, 'Q'), K(W, 0x11, 0, 'W'), K(E, 0x12, 0, 'E'), K(R, 0x13, 0, 'R'), K(T, 0x14, 0, 'T'),
    K(Y, 0x15, 0, 'Y'), K(U, 0x16, 0, 'U'), K(I, 0x17, 0, 'I'), K(O, 0x18, 0, 'O'), K(P, 0x19, 0, 'P'),
    K(LEFTBRACKET, 0x1A, 0, VK_OEM_4), K(RIGHTBRACKET, 0x1B, 0, VK_OEM_6), K(RETURN, 0x1C, 0, VK_RETURN),
    K(LCTRL, 0x1D, 0, VK_CONTROL),
    K(A, 0x1E, 0, 'A'), K(S, 0x1F, 0, 'S'), K(D, 0x20, 0, 'D'), K(F, 0x21, 0, 'F'), K(G, 0x22, 0, 'G'),
    K(H, 0x23, 0, 'H'), K(J, 0x24, 0, 'J'), K(K, 0x25, 0, 'K'), K(L, 0x26, 0, 'L'),
    K(SEMICOLON, 0x27, 0, VK_OEM_1), K(APOSTROPHE, 0x28, 0, VK_OEM_7), K(GRAVE, 0x29, 0, VK_OEM_3),
    K(LSHIFT, 0x2A, 0, VK_SHIFT), K(BACKSLASH, 0x2B, 0, VK_OEM_5),
    K(Z, 0x2C, 0, 'Z'), K(X, 0x2D, 0, 'X'), K(C, 0x2E, 0, 'C'), K(V, 0x2F, 0, 'V'), K(B, 0x30, 0, 'B'),
    K(N, 0x31, 0, 'N'), K(M, 0x32, 0, 'M'),
    K(COMMA, 0x33, 0, VK_OEM_COMMA), K(PERIOD, 0x34, 0, VK_OEM_PERIOD), K(SLASH, 0x35, 0, VK_OEM_2),
    K(RSHIFT, 0x36, 0, VK_SHIFT), K(KP_MULTIPLY, 0x37, 0, VK_MULTIPLY), K(LALT, 0x38, 0, VK_MENU),
    K(SPACE, 0x39, 0, VK_SPACE), K(CAPSLOCK, 0x3A, 0, VK_CAPITAL),
    K(F1, 0x3B, 0, 0x70), K(F2, 0x3C, 0, 0x71), K(F3, 0x3D, 0, 0x72), K(F4, 0x3E, 0, 0x73),
    K(F5, 0x3F, 0, 0x74), K(F6, 0x40, 0, 0x75), K(F7, 0x41, 0, 0x76), K(F8, 0x42, 0, 0x77),
    K(F9, 0x43, 0, 0x78), K(F10, 0x44, 0, 0x79),
    KX(NUMLOCKCLEAR, 0x45, 1, VK_NUMLOCK, 0x45), K(SCROLLLOCK, 0x46, 0, VK_SCROLL),
    K(KP_7, 0x47, 0, 0x67), K(KP_8, 0x48, 0, 0x68), K(KP_9, 0x49, 0, 0x69), K(KP_MINUS, 0x4A, 0, VK_SUBTRACT),
    K(KP_4, 0x4B, 0, 0x64), K(KP_5, 0x4C, 0, 0x65), K(KP_6, 0x4D, 0, 0x66), K(KP_PLUS, 0x4E, 0, VK_ADD),
    K(KP_1, 0x4F, 0, 0x61), K(KP_2, 0x50, 0, 0x62), K(KP_3, 0x51, 0, 0x63), K(KP_0, 0x52, 0, 0x60),
    K(KP_PERIOD, 0x53, 0, VK_DECIMAL), K(NONUSBACKSLASH, 0x56, 0, VK_OEM_102),
    K(F11, 0x57, 0, VK_F11), K(F12, 0x58, 0, VK_F12),
    K(KP_ENTER, 0x1C, 1, VK_RETURN), K(RCTRL, 0x1D, 1, VK_CONTROL), K(KP_DIVIDE, 0x35, 1, VK_DIVIDE),
    K(PRINTSCREEN, 0x37, 1, VK_SNAPSHOT), K(RALT, 0x38, 1, VK_MENU),
    KX(PAUSE, 0x45, 0, VK_PAUSE, 0xC5),
    K(HOME, 0x47, 1, VK_HOME), K(UP, 0x48, 1, VK_UP), K(PAGEUP, 0x49, 1, VK_PRIOR), K(LEFT, 0x4B, 1, VK_LEFT),
    K(RIGHT, 0x4D, 1, VK_RIGHT), K(END, 0x4F, 1, VK_END), K(DOWN, 0x50, 1, VK_DOWN),
    K(PAGEDOWN, 0x51, 1, VK_NEXT), K(INSERT, 0x52, 1, VK_INSERT), K(DELETE, 0x53, 1, VK_DELETE),
    K(LGUI, 0x5B, 1, VK_LWIN), K(RGUI, 0x5C, 1, VK_RWIN), K(APPLICATION, 0x5D, 1, VK_APPS),
};
// clang-format on
#undef K
#undef KX

constexpr int kCount = int(sizeof kKeys / sizeof kKeys[0]);

} // namespace

const KeyInfo* key_from_sdl(int sdl_scancode) {
    for (const KeyInfo& k : kKeys)
        if (k.sdl_scancode == sdl_scancode) return &k;
    return nullptr;
}

// Several keys share a code, and the order of the rows decides which is found: VK_CONTROL gives
// left Ctrl and VK_RETURN the main Return key, as their rows come before right Ctrl and keypad
// Enter. Moving rows changes that. The sided codes such as VK_LSHIFT have no row and give null.
const KeyInfo* key_from_vk(uint8_t vk) {
    for (const KeyInfo& k : kKeys)
        if (k.vk == vk) return &k;
    return nullptr;
}

// State indices are unique in the table, so this lookup does not depend on row order; an index
// without a key gives null.
const KeyInfo* key_from_state_index(uint8_t index) {
    for (const KeyInfo& k : kKeys)
        if (k.state_index == index) return &k;
    return nullptr;
}

// For callers that must match on more than one field, as keybd_event does with code, scan and
// extended flag. A null count is accepted.
const KeyInfo* key_table(int* count) {
    if (count) *count = kCount;
    return kKeys;
}

} // namespace plat
