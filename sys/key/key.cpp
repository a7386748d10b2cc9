/*
 * Turns PC scan codes into key codes and hands keys to callers from the window's queue or, with no
 * window, from the console. Five tables built at compile time hold the translation, and KEY_init
 * gives KEY_scantokey to the window layer to pick a table by the modifiers held. KEY_wait and
 * KEY_waitpastdeadline take their keys from KEY_getkey, which calls the callback set through
 * KEY_setstate. The keyboard device is a separate path that yields snapshots of the whole
 * keyboard. KEY_init comes first, since it binds the INPUT_host hooks used here.
 */
#include "sys/key/key.h"

#include "platform/clock/clock.h"
#include "platform/thread/thread.h"
#include "sys/abort/abort.h"
#include "sys/input/host.h"
#include "sys/timer/timer.h"

#include <array>
#include <atomic>
#include <cstring>

namespace {

// ---- Scan-code tables ---------------------------------------------------------
// Five tables of 91 bytes by PC scan code. A byte below 128 is the key code; a
// byte of 128-143 stands for (byte << 8), one of 144-255 for ((byte & 127) << 8).

constexpr int kScans = 91;
using Codes = std::array<uint16_t, kScans>;
using Table = std::array<uint8_t, kScans>;

// A code survives encode and decode if it is a character below 128 or an extended code with a high
// byte of 0x10 to 0x8F. F1, 0x3B00, is stored as 0xBB and comes back as 0x3B00. A high byte below
// 0x10 would come back with bit 7 added.
constexpr uint8_t encode(uint16_t code) {
    if (code < 128) return uint8_t(code);
    uint8_t high = uint8_t(code >> 8);
    return high >= 0x80 ? high : uint8_t(high | 0x80);
}

constexpr Table encode(const Codes& c) {
    Table t{};
    for (int i = 0; i < kScans; i++) t[i] = encode(c[i]);
    return t;
}

constexpr int decode(uint8_t b) {
    if (b < 128) return b;
    if (b < 144) return b << 8;
    return (b & 127) << 8;
}

// The typewriter keys in scan order, unshifted and shifted (0: not a character).
constexpr char kRowPlain[] = "\0\0"
                             "1234567890-=\0\0qwertyuiop[]\0\0asdfghjkl;'`\0\\zxcvbnm,./";
// The index is the scan code, so zeros hold the places of keys without a character; dropping one
// would shift all the keys after it.
constexpr char kRowShift[] = "\0\0"
                             "!@#$%^&*()_+\0\0QWERTYUIOP{}\0\0ASDFGHJKL:\"~\0|ZXCVBNM<>?";

constexpr bool is_letter(int s) {
    return (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50);
}

// What every table shares: control keys, the cursor and keypad block, F11/F12 (plain).
constexpr Codes common() {
    Codes c{};
    c[1] = 27, c[14] = 8, c[15] = 9, c[28] = 13, c[57] = 32;
    c[74] = '-', c[78] = '+';
    for (int s : {71, 72, 73, 75, 76, 77, 79, 80, 81, 82, 83}) c[s] = uint16_t(s << 8);
    return c;
}

constexpr Codes plain() {
    Codes c = common();
    for (int s = 2; s <= 53; s++)
        if (kRowPlain[s]) c[s] = uint8_t(kRowPlain[s]);
    c[55] = '*';
    for (int s = 59; s <= 68; s++) c[s] = uint16_t(s << 8);
    c[87] = 0x8700, c[88] = 0x8800;
    return c;
}

constexpr void shifted_fkeys(Codes& c) {
    for (int i = 0; i < 10; i++) c[59 + i] = uint16_t((0x54 + i) << 8);
    c[87] = 0x8900, c[88] = 0x8A00;
}

constexpr Codes shift() {
    Codes c = common();
    for (int s = 2; s <= 53; s++)
        if (kRowShift[s]) c[s] = uint8_t(kRowShift[s]);
    c[15] = 0x8F00;
    shifted_fkeys(c);
    return c;
}

// Caps Lock raises letters only, so digits and punctuation stay plain, but Tab and the function
// keys take the same codes as with Shift.
constexpr Codes caps() {
    Codes c = plain();
    for (int s = 2; s <= 53; s++)
        if (is_letter(s)) c[s] = uint8_t(kRowShift[s]);
    c[15] = 0x8F00;
    c[55] = 0;
    shifted_fkeys(c);
    return c;
}

constexpr Codes ctrl() {
    Codes c = plain();
    for (int s = 2; s <= 53; s++)
        if (is_letter(s)) c[s] = uint16_t(kRowPlain[s] - 'a' + 1);
    for (int s : {2, 4, 5, 6, 8, 9, 10, 11}) c[s] = uint8_t(kRowShift[s]); // 1, 3-5, 7-0
    c[26] = 27, c[43] = 28, c[27] = 29, c[7] = 30, c[12] = 31, c[14] = 127;
    // These follow the letter loop because they override it: M would otherwise give 13, the code
    // of Enter. Scan 3 becomes 0, which callers read as no key.
    c[13] = 0x3300, c[50] = 0x3200, c[3] = 0;
    c[51] = '<', c[52] = '>', c[53] = '?';
    c[15] = 9, c[55] = 0;
    for (int i = 0; i < 10; i++) c[59 + i] = uint16_t((0x5E + i) << 8);
    c[87] = 0x8B00, c[88] = 0x8C00;
    return c;
}

constexpr Codes alt() {
    Codes c = plain();
    for (int s = 2; s <= 53; s++) {
        // Letters have no character under Alt and return their scan code in the high byte, so A,
        // scan 30, gives 0x1E00. Other typewriter keys give their shifted character.
        if (is_letter(s))
            c[s] = uint16_t(s << 8);
        else if (kRowShift[s])
            c[s] = uint8_t(kRowShift[s]);
    }
    c[14] = 8, c[15] = 0x8F00, c[28] = 13, c[57] = 32, c[55] = 0;
    for (int i = 0; i < 10; i++) c[59 + i] = uint16_t((0x78 + i) << 8);
    c[87] = 0x8D00, c[88] = 0x8E00;
    return c;
}

constexpr Table kPlain = encode(plain()), kShift = encode(shift()), kCaps = encode(caps()),
                kCtrl = encode(ctrl()), kAlt = encode(alt());

// ---- Module state ------------------------------------------------------------------

bool g_started = false;
// Stays set after KEY_exit, so a later KEY_init does not register the exit handler a second time.
bool g_atexit = false;
plat::InputDevice* g_device = nullptr;
std::atomic<KEYTRANSLATE> g_translate{nullptr};
std::atomic<int> g_caps{0};
// The records behind the pointers KEY_getstate returns: the next read on the same thread
// overwrites them.
thread_local KEYSTATE t_state;
thread_local INPUTABOUT t_about;

bool window_started() {
    return INPUT_host.getinstance && INPUT_host.getinstance();
}

// The waits give the processor away between polls: keys come at a person's pace.
int poll_tasks() {
    int r = INPUT_host.polltasks ? INPUT_host.polltasks(0) : 0;
    plat::sleep_ms(1);
    return r;
}

uint32_t ticks_now() {
    // A stopped timer does not count: the clock does, at 120 ticks a second.
    if (INPUT_host.getticks && TIMER_getfrequency()) return INPUT_host.getticks();
    // Multiplying in 64 bits keeps the product from wrapping; 500 ms gives 60 ticks.
    return uint32_t(uint64_t(plat::tick_count()) * 120 / 1000);
}

} // namespace

const uint8_t KEY_japanesetable[128] = {
    1,   2,  3,   4,   5,   6,  7,   8,   9,   10,  11,  12,  0,   43,  14,  15,  //
    16,  17, 18,  19,  20,  21, 22,  23,  24,  25,  41,  26,  28,  30,  31,  32,  //
    33,  34, 35,  36,  37,  38, 146, 40,  27,  44,  45,  46,  47,  48,  49,  50,  //
    51,  52, 53,  0,   57,  0,  209, 201, 210, 211, 200, 203, 205, 208, 199, 207, //
    74,  70, 199, 200, 201, 55, 203, 76,  205, 78,  207, 208, 209, 0,   210, 0,   //
    211, 0,  87,  88,  0,   0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   //
    0,   0,  59,  60,  61,  62, 63,  64,  65,  66,  67,  68,  0,   0,   0,   0,   //
    42,  58, 0,   56,  29,  0,  0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   //
};

// May be called again: the window hooks are set once until KEY_exit, while a missing device is
// tried anew on each call. The result is 1 even without a device, so callers learn of that from
// KEY_getstate returning null.
int KEY_init() {
    INPUT_bindhost();
    if (!g_started) {
        g_started = true;
        if (INPUT_host.setrawkeys) INPUT_host.setrawkeys(0);
        if (INPUT_host.setkeytranslator) INPUT_host.setkeytranslator(KEY_scantokey);
        KEY_setstate(INPUT_STATE_QUEUESIZE, 32);
    }
    if (!g_device) {
        plat::InputDevice* d = nullptr;
        plat::Hwnd window = INPUT_host.gethwnd ? INPUT_host.gethwnd() : nullptr;
        bool ok =
            plat::input_open(0x500) && plat::input_create_device(plat::IN_ID_KEYBOARD, &d) == plat::IN_OK;
        // Stored before the remaining setup, so that KEY_release below can free a device that was
        // created but could not be configured.
        g_device = d;
        ok = ok && plat::input_set_data_format(d, plat::InputFormat::Keyboard) == plat::IN_OK &&
             plat::input_set_cooperative_level(
                 d, window, plat::IN_COOP_NONEXCLUSIVE | plat::IN_COOP_FOREGROUND) == plat::IN_OK;
        if (!ok) KEY_release(); // keys still come through the window's key queue
    }
    if (!g_atexit) {
        g_atexit = true;
        SYS_atexit(KEY_exit);
    }
    return g_started ? 1 : 0;
}

// Clearing the pointer makes a second call harmless and switches KEY_scantokey to the window
// layer's modifier states.
void KEY_release() {
    if (g_device) {
        plat::input_unacquire(g_device);
        plat::input_release(g_device);
    }
    g_device = nullptr;
}

void KEY_exit() {
    KEY_release();
    g_started = false;
}

plat::InputDevice* KEY_device() {
    return g_device;
}

int KEY_setstate(int state, intptr_t value) {
    switch (state) {
    case INPUT_STATE_QUEUESIZE:
        if (INPUT_host.setkeyqueuesize) INPUT_host.setkeyqueuesize(int(value));
        return 1;
    case INPUT_STATE_TRANSLATE:
        // A null callback sends KEY_getkey to the console, even while a window exists.
        g_translate = reinterpret_cast<KEYTRANSLATE>(value);
        return 1;
    default:
        SYS_aborthook("[KEY] - Invalid setstate\n");
        return 0;
    }
}

void* KEY_getstate(int state) {
    switch (state) {
    case INPUT_STATE_ABOUT:
        if (!g_device || INPUT_about(g_device, &t_about) < 0) return nullptr;
        return &t_about;
    case INPUT_STATE_CURRENT:
        if (!g_device) return nullptr;
        t_state.zero = 0;
        // The result is not checked because a failed read leaves zeros: the caller sees no key
        // down rather than null.
        INPUT_readstate(g_device, t_state.keys, sizeof t_state.keys);
        return &t_state;
    default:
        SYS_aborthook("[KEY] - Invalid getstate (%d)\n", state);
        return nullptr;
    }
}

// Merges the live state with the press counters. If seen holds 4 for a key and the counter now
// says 5, bit 7 is set though the key may be up again. With no device the latch is left untouched,
// so presses counted meanwhile show up in the next successful read.
void* KEY_getlatchedstate(KEYLATCH* latch) {
    auto* ks = static_cast<KEYSTATE*>(KEY_getstate(INPUT_STATE_CURRENT));
    if (!ks) return nullptr;
    uint32_t presses[256];
    // The counts are taken after the state, so a press counted between the two reads is still
    // marked in this record.
    plat::input_key_presses(presses);
    if (latch->primed)
        for (int i = 0; i < 256; i++)
            if (presses[i] != latch->seen[i]) ks->keys[i] |= 0x80;
    std::memcpy(latch->seen, presses, sizeof presses);
    latch->primed = 1;
    return ks;
}

void KEY_resetlatch(KEYLATCH* latch) {
    latch->primed = 0;
}

uint32_t KEY_presses(int index) {
    if (index < 0 || index > 255) return 0;
    uint32_t presses[256];
    plat::input_key_presses(presses);
    return presses[index];
}

int KEY_getkey() {
    // One load into a local, so the pointer tested is the pointer called even if another thread
    // replaces the callback in between.
    KEYTRANSLATE fn = g_translate;
    if (fn && window_started()) return fn();
    return KEY_consolekey();
}

int KEY_consolekey() {
    if (!plat::console_key_waiting()) return 0;
    int k = plat::console_get_key();
    return k < 0 ? 0 : k;
}

// A return of 0 means either an empty queue or a key that a substitution consumed.
int KEY_translate() {
    if (!window_started()) return KEY_consolekey();
    int code = INPUT_host.getkey ? INPUT_host.getkey() & 0xFFFF : 0;
    // An empty queue is no key, whatever the substitution of code 0 says.
    return code ? KEY_substitute(code) : 0;
}

// Zero ticks waits without limit. A negative count returns 0 at once without looking for a key, as
// the deadline already lies behind.
int KEY_wait(int ticks) {
    if (ticks == 0) {
        for (;;) {
            poll_tasks();
            if (int k = KEY_getkey()) return k;
        }
    }
    uint32_t end = ticks_now() + uint32_t(ticks);
    // The signed difference keeps working when the tick counter wraps: with now at 0xFFFFFFF0 and
    // end at 0x10 it is -32, so the wait goes on.
    while (int32_t(ticks_now() - end) < 0) {
        if (int k = KEY_getkey()) return k;
        poll_tasks();
    }
    return 0;
}

// Reads the queue directly, not through KEY_getkey, so discarded keys do not run substitution
// handlers. Console keys are left alone.
void KEY_flush() {
    if (!window_started() || !INPUT_host.getkey) return;
    while (INPUT_host.getkey()) {
    }
}

// Modifiers are read at the time of translation, with Alt ahead of Ctrl, Ctrl ahead of Shift and
// Shift ahead of Caps Lock. Scan 30 gives 'a' plain, 'A' with Shift and 1 with Ctrl. Each call
// with scan 58 flips Caps Lock and yields no key.
int KEY_scantokey(int scan, int) {
    KEYSTATE* ks = static_cast<KEYSTATE*>(KEY_getstate(INPUT_STATE_CURRENT));
    if (scan == 58) {
        g_caps ^= 1;
        return 0;
    }
    // Substituted scan codes can lie beyond the tables: no key.
    if (scan < 0 || scan >= kScans) return 0;
    bool altdown, ctrldown, shiftdown;
    if (ks) {
        const uint8_t* k = ks->keys;
        altdown = (k[56] | k[184]) & 0x80;
        ctrldown = (k[29] | k[157]) & 0x80;
        shiftdown = (k[42] | k[54]) & 0x80;
    } else {
        // No keyboard device: the window layer's key states.
        altdown = plat::get_key_state(plat::VK_MENU) < 0;
        ctrldown = plat::get_key_state(plat::VK_CONTROL) < 0;
        shiftdown = plat::get_key_state(plat::VK_SHIFT) < 0;
    }
    const Table& t = altdown ? kAlt : ctrldown ? kCtrl : shiftdown ? kShift : g_caps ? kCaps : kPlain;
    return decode(t[scan]);
}

int KEY_checkjapanese() {
    if (plat::get_keyboard_type(0) != 7) return 0;
    int sub = plat::get_keyboard_type(1);
    if (sub < 0x0D01 || sub > 0x0D04) return 0;
    if (INPUT_host.setscantable) INPUT_host.setscantable(KEY_japanesetable);
    return 1;
}

// The console has no peek here, so the key is taken and pushed back. Window keys come without
// substitution, and may therefore differ from what KEY_translate returns.
int KEY_peekkey() {
    if (window_started()) return INPUT_host.peekkey ? INPUT_host.peekkey() & 0xFFFF : 0;
    if (!plat::console_key_waiting()) return 0;
    int k = plat::console_get_key();
    if (k < 0) return 0;
    plat::console_unget_key(k);
    return k;
}

int KEY_rawkey() {
    if (!window_started() || !INPUT_host.getkey) return 0;
    return INPUT_host.getkey() & 0xFFFF;
}

// Keeps waiting only while the deadline has passed and no key has come. Before the deadline, or
// without the hook, it returns after one poll with the key or 0.
int KEY_waitpastdeadline() {
    for (;;) {
        poll_tasks();
        int k = KEY_getkey();
        bool passed = INPUT_host.deadlinepassed && INPUT_host.deadlinepassed();
        if (!passed || k) return k;
    }
}

int KEY_isdown(int code) {
    return INPUT_host.iskeydown ? INPUT_host.iskeydown(code) : 0;
}

int KEY_getcapslock() {
    return g_caps;
}

void KEY_setcapslock(int on) {
    // Reduced to 0 or 1 because KEY_scantokey toggles with an exclusive or of 1; a stored 2 would
    // become 3 and stay on.
    g_caps = on ? 1 : 0;
}
