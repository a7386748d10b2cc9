// The window's key queue, key-down flags and the trapping of system keys.
#include "sys/graph/graph.h"
#include "sys/graph/graph_internal.h"

#include <atomic>

using plat::LParam;
using plat::LResult;
using plat::WParam;

namespace {

// The queue: one writer (the window thread), readers on the game thread. An
// entry is one word {extended, scan, code} so that it is read whole; the ring
// has one slot more than the queue size, so a queue of n holds n keys.
constexpr int kSlots = GRAPH_MAXKEYS + 1;
std::atomic<uint32_t> g_ring[kSlots];
std::atomic<int> g_size{GRAPH_MAXKEYS};
std::atomic<int> g_write{0}, g_read{0};

std::atomic<uint8_t> g_down[128];
std::atomic<int> g_lastkey{0};

std::atomic<int> g_raw{0};
std::atomic<const uint8_t*> g_scantable{nullptr};
std::atomic<GRAPHKEYTRANSLATE> g_translate{nullptr};
std::atomic<GRAPHMOUSEHOOK> g_mouse{nullptr};

std::atomic<int> g_trapping{0}, g_trapalt{0};
std::atomic<GRAPHKEYTRAP> g_trapfn{GRAPH_nokeytrap};
std::atomic<plat::Hhook> g_hook{nullptr}, g_hookll{nullptr};

uint32_t pack(int code, int scan, int extended) {
    return uint32_t(extended & 0xFF) | (uint32_t(scan & 0xFF) << 8) | (uint32_t(uint16_t(code)) << 16);
}

int next(int i) {
    return (i + 1) % (g_size.load() + 1);
}

// Takes keys from the queue; `keep` leaves the one that gives a code.
int takekey(bool keep) {
    for (;;) {
        int r = g_read.load(std::memory_order_acquire);
        if (r == g_write.load(std::memory_order_acquire)) return 0;
        uint32_t e = g_ring[r].load(std::memory_order_relaxed);
        int ext = e & 0xFF, scan = (e >> 8) & 0xFF;
        int code = int16_t(e >> 16);
        if (!code) {
            GRAPHKEYTRANSLATE t = g_translate.load();
            code = t ? t(scan, ext) : 0;
        }
        if (code && keep) {
            // Still the oldest entry: the writer did not push it out meanwhile.
            if (g_read.load(std::memory_order_acquire) == r) return (scan << 16) | int(int16_t(code));
            continue;
        }
        // The writer may have dropped this entry as the oldest: then read again.
        if (!g_read.compare_exchange_strong(r, next(r), std::memory_order_acq_rel)) continue;
        if (code) return (scan << 16) | int(int16_t(code));
    }
}

// Whether a hook call should act: an action, trapping on, the application active.
bool trapping(int code) {
    return code == plat::HC_ACTION && g_trapping.load() && GRAPH_isactive();
}

// The trapped-key table: (modifier scan code, key), or false when the key passes.
bool trapped(int vk, bool alt, bool ctrl, int* modifier, int* key) {
    if (g_trapalt.load() && alt) {
        if (vk == plat::VK_TAB)
            *modifier = 0x38, *key = 15;
        else if (vk == plat::VK_ESCAPE)
            *modifier = 0x38, *key = 1;
        else if (vk == plat::VK_SPACE && ctrl)
            *modifier = 0x38, *key = 0x39;
        else
            return false;
        return true;
    }
    if (ctrl) {
        if (vk != plat::VK_ESCAPE) return false;
        *modifier = 0x1D, *key = 1;
        return true;
    }
    if (vk == plat::VK_SNAPSHOT || (vk >= plat::VK_LWIN && vk <= plat::VK_APPS)) {
        *modifier = 0, *key = vk;
        return true;
    }
    return false;
}

bool swallow(int modifier, int key) {
    GRAPHKEYTRAP fn = g_trapfn.load();
    return !fn || fn(modifier, key) != 0;
}

bool ctrldown() {
    return plat::get_async_key_state(plat::VK_CONTROL) & 0x8000;
}

} // namespace

int graph::keyqueuesize() {
    return g_size.load();
}

void graph::keydown(int scan) {
    g_lastkey = scan;
    // Substituted scan codes may lie beyond the array; they have no flag.
    if (scan >= 0 && scan < 128) g_down[scan] = 1;
}

void graph::keyup(int scan) {
    if (scan == 0x2A || scan == 0x36) {
        // Windows reports only one release when both shifts were down.
        g_down[0x2A] = 0;
        g_down[0x36] = 0;
    } else if (scan >= 0 && scan < 128) {
        g_down[scan] = 0;
    }
}

void GRAPH_putkey(int code, int scan, int extended) {
    int w = g_write.load(std::memory_order_relaxed);
    g_ring[w].store(pack(code, scan, extended), std::memory_order_relaxed);
    int n = next(w);
    // Full: the oldest key makes room.
    int r = n;
    g_read.compare_exchange_strong(r, next(n), std::memory_order_acq_rel);
    g_write.store(n, std::memory_order_release);
}

int GRAPH_getkey() {
    return takekey(false);
}

int GRAPH_peekkey() {
    return takekey(true);
}

void GRAPH_setkeyqueuesize(int n) {
    g_size = n < 1 ? 1 : n > GRAPH_MAXKEYS ? GRAPH_MAXKEYS : n;
    g_read = 0;
    g_write = 0;
}

int GRAPH_translatekey(uint32_t message, WParam vk) {
    if (message != plat::WM_KEYDOWN && message != plat::WM_SYSKEYDOWN) return 0;
    switch (vk) {
    case plat::VK_PRIOR:
    case plat::VK_NUMPAD0 + 9:
        return 0x4900;
    case plat::VK_NEXT:
    case plat::VK_NUMPAD0 + 3:
        return 0x5100;
    case plat::VK_END:
    case plat::VK_NUMPAD0 + 1:
        return 0x4F00;
    case plat::VK_HOME:
    case plat::VK_NUMPAD0 + 7:
        return 0x4700;
    case plat::VK_LEFT:
    case plat::VK_NUMPAD0 + 4:
        return 0x4B00;
    case plat::VK_UP:
    case plat::VK_NUMPAD0 + 8:
        return 0x4800;
    case plat::VK_RIGHT:
    case plat::VK_NUMPAD0 + 6:
        return 0x4D00;
    case plat::VK_DOWN:
    case plat::VK_NUMPAD0 + 2:
        return 0x5000;
    case plat::VK_INSERT:
    case plat::VK_NUMPAD0:
        return 0x5200;
    case plat::VK_DELETE:
        return 0x5300;
    case plat::VK_NUMPAD0 + 5:
        return 0x4C00;
    case plat::VK_F11:
        return 0x8700;
    case plat::VK_F12:
        return 0x8800;
    default:
        if (vk >= plat::VK_F1 && vk <= plat::VK_F10) return int(0x3B00 + ((vk - plat::VK_F1) << 8));
        return 0;
    }
}

int GRAPH_iskeydown(int scan) {
    return scan >= 0 && scan < 128 ? g_down[scan].load() : 0;
}
int GRAPH_lastkey() {
    return g_lastkey.load();
}
void GRAPH_clearkeysdown() {
    for (auto& d : g_down) d = 0;
}

void GRAPH_setrawkeys(int raw) {
    g_raw = raw ? 1 : 0;
}
int GRAPH_getrawkeys() {
    return g_raw.load();
}
void GRAPH_setscantable(const uint8_t* table) {
    g_scantable = table;
}
const uint8_t* GRAPH_getscantable() {
    return g_scantable.load();
}
void GRAPH_setkeytranslator(GRAPHKEYTRANSLATE fn) {
    g_translate = fn;
}
void GRAPH_setmousehook(GRAPHMOUSEHOOK fn) {
    g_mouse = fn;
}
GRAPHMOUSEHOOK GRAPH_getmousehook() {
    return g_mouse.load();
}

// ---- System keys --------------------------------------------------------------

int GRAPH_nokeytrap(int, int) {
    return 0;
}

void GRAPH_trapsyskeys(int alt, GRAPHKEYTRAP callback) {
    g_trapalt = alt ? 1 : 0;
    g_trapfn = callback;
    g_trapping = 1;
}

void GRAPH_releasesyskeys() {
    g_trapping = 0;
    g_trapfn = GRAPH_nokeytrap;
}

int GRAPH_istrapping() {
    return g_trapping.load();
}

LResult GRAPH_keyhook(int code, WParam wparam, LParam lparam) {
    if (trapping(code)) {
        bool alt = uint32_t(lparam) & plat::KF_ALTDOWN;
        int modifier, key;
        if (trapped(int(wparam & 0xFF), alt, ctrldown(), &modifier, &key) && swallow(modifier, key)) return 1;
    }
    return plat::call_next_hook(g_hook.load(), code, wparam, lparam);
}

LResult GRAPH_keyhookll(int code, WParam wparam, LParam lparam) {
    if (trapping(code)) {
        const auto* info = reinterpret_cast<const plat::KbdLLHook*>(lparam);
        // Ctrl+Alt keys come without the Alt bit in their message; the
        // key state still knows.
        bool alt = (info->flags & plat::LLKHF_ALTDOWN) || (plat::get_async_key_state(plat::VK_MENU) & 0x8000);
        int modifier, key;
        if (trapped(int(info->vk & 0xFF), alt, ctrldown(), &modifier, &key)) {
            if (info->flags & plat::LLKHF_UP) return 1;
            if (swallow(modifier, key)) return 1;
        }
    }
    return plat::call_next_hook(g_hookll.load(), code, wparam, lparam);
}

void GRAPH_installkeyhooks() {
    if (!g_hook.load()) g_hook = plat::set_windows_hook(plat::WH_KEYBOARD, GRAPH_keyhook);
    if (!g_hookll.load()) g_hookll = plat::set_windows_hook(plat::WH_KEYBOARD_LL, GRAPH_keyhookll);
}

void GRAPH_removekeyhooks() {
    if (plat::Hhook h = g_hook.exchange(nullptr)) plat::unhook_windows_hook(h);
    if (plat::Hhook h = g_hookll.exchange(nullptr)) plat::unhook_windows_hook(h);
}

int GRAPH_keyhooksinstalled() {
    return g_hook.load() && g_hookll.load() ? 1 : 0;
}
