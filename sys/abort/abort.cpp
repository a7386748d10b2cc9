#include "sys/abort/abort.h"

#include "platform/process/process.h"
#include "platform/thread/thread.h"
#include "sys/mem/lock.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

SYS_ABORTHOOK SYS_aborthook = SYS_abort;
int SYS_debugswitch = 0;

namespace {

std::atomic<bool> g_aborting{false};
std::atomic<SYS_PREBOXHOOK> g_prebox{nullptr};
// Static initialisation runs on the main thread; only that thread may end
// through the C library exit.
const uint32_t g_main_thread = plat::thread_current_id();

} // namespace

int SYS_abort(const char* format, ...) {
    // A second fatal error while the first is being shown (from the pre-box
    // hook or another thread) must not show a second box.
    if (g_aborting.exchange(true)) return 1;

    char text[512];
    text[0] = 0;
    if (format) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(text, sizeof text, format, ap); // truncates long messages
        va_end(ap);
    }
    char title[128];
    std::snprintf(title, sizeof title, "%s", "Abort Message");

    LOCK* held = nullptr;
    if (SYS_PREBOXHOOK hook = g_prebox.load(std::memory_order_acquire)) held = hook();

    plat::message_box(title, text);

    if (held) LOCK_leave(held);

    // A fatal error must never look like success to whoever started us.
    if (plat::thread_current_id() == g_main_thread) plat::exit(1);
    plat::exit_process(1);
}

void SYS_initabort() {
    SYS_aborthook = SYS_abort;
}

void SYS_exit() {
    plat::exit(0);
}

int SYS_atexit(void (*fn)()) {
    return plat::atexit(fn);
}

void SYS_debugbreak() {
    if (!SYS_debugswitch) return;
    if (plat::debugger_present()) {
        __asm__ volatile("int3");
    } else {
        plat::debug_break();
    }
}

void SYS_setpreboxhook(SYS_PREBOXHOOK hook) {
    g_prebox.store(hook, std::memory_order_release);
}

SYS_PREBOXHOOK SYS_getpreboxhook() {
    return g_prebox.load(std::memory_order_acquire);
}

void SYS_shellsort(int count, int32_t* keys, int32_t* values) {
    if (count < 2 || !keys || !values) return;
    // 1, 4, 13, 40 ... 797161: each gap three times the one before plus one.
    int32_t gaps[13];
    gaps[0] = 1;
    for (int i = 1; i < 13; ++i) gaps[i] = gaps[i - 1] * 3 + 1;
    int g = 12;
    while (g > 0 && gaps[g] >= count) --g;
    for (; g >= 0; --g) {
        const int gap = gaps[g];
        for (int i = gap; i < count; ++i) {
            const int32_t key = keys[i];
            const int32_t value = values[i];
            int j = i;
            while (j >= gap && keys[j - gap] < key) {
                keys[j] = keys[j - gap];
                values[j] = values[j - gap];
                j -= gap;
            }
            keys[j] = key;
            values[j] = value;
        }
    }
}
