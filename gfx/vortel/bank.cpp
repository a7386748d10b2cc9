// Driver banks, the current video mode and mode matching.
#include "gfx/vortel/vortel.h"
#include "gfx/vortel/vortel_internal.h"

#include <atomic>

VORTELENTRIES VORTEL;
plat::Module VORTEL_module;

namespace {
struct BANK {
    plat::Module module;
    VORTELENTRIES entries;
};
BANK banks[VORTEL_BANKS];
int current;
// Written by the state callback, which the driver may call from the window
// thread while it switches modes.
std::atomic<int> currentmode;

// An index out of range falls back to bank 0 instead of failing.
int bankindex(int bank) {
    return bank >= 0 && bank < VORTEL_BANKS ? bank : 0;
}
} // namespace

plat::Module VORTEL_getmodule() {
    return VORTEL_module;
}

// Overwrites the live module and entries without storing them, so changes made since the last
// VORTEL_savebank are lost.
void VORTEL_selectbank(int bank) {
    current = bankindex(bank);
    VORTEL_module = banks[current].module;
    VORTEL = banks[current].entries;
}

// Copies the live state into the bank but does not make that bank current.
void VORTEL_savebank(int bank) {
    BANK& b = banks[bankindex(bank)];
    b.module = VORTEL_module;
    b.entries = VORTEL;
}

int VORTEL_currentbank() {
    return current;
}
int VORTEL_bankcount() {
    return VORTEL_BANKS;
}

int VORTEL_getmode() {
    return currentmode.load(std::memory_order_acquire);
}
void VORTEL_setcurrentmode(int mode) {
    currentmode.store(mode, std::memory_order_release);
}

int VORTEL_modecost(const VORTELMODE* mode, int width, int height, int bpp, int buffers, int depth) {
    int64_t have = depth ? mode->buffersdepth : mode->buffers;
    if (int64_t(mode->width) != width || int64_t(mode->height) != height || mode->available != 1 ||
        have < buffers)
        return VORTEL_NOMODE;
    int64_t bits = mode->bpp;
    // Missing bits cost twice as much as spare ones: for 16 wanted, a 32-bit mode costs 16 and a
    // 15-bit mode 2.
    int64_t d = bits >= bpp ? bits - bpp : 2 * (int64_t(bpp) - bits);
    int64_t cost;
    // A mode of 8 bits or fewer cannot serve a deeper request. The other way round is allowed at
    // four times the cost: 8 wanted on a 16-bit mode costs 32.
    if (bits <= 8)
        cost = bpp <= 8 ? d : VORTEL_NOMODE;
    else
        cost = bpp > 8 ? d : 4 * d;
    // A difference too large to mean anything is as good as no mode.
    return cost < VORTEL_NOMODE ? int(cost) : VORTEL_NOMODE;
}

int VORTEL_matchmodelist(const VORTELMODE* modes, int count, int width, int height, int bpp, int buffers,
                         int depth) {
    if (!modes) return 0;
    int best = 0, bestcost = VORTEL_NOMODE;
    // Modes are numbered from 1, so entry 0 is skipped, the array needs count + 1 entries, and a
    // return of 0 means no match.
    for (int i = 1; i <= count; ++i) {
        int cost = VORTEL_modecost(&modes[i], width, height, bpp, buffers, depth);
        if (cost == 0) return i;
        // The strict comparison keeps the earliest of equal modes and leaves out VORTEL_NOMODE.
        if (cost < bestcost) bestcost = cost, best = i;
    }
    return best;
}

int VORTEL_matchmode(int width, int height, int bpp, int buffers, int depth) {
    if (!VORTEL.about) return 0;
    const VORTELINFO* info = VORTEL.about();
    if (!info) return 0;
    return VORTEL_matchmodelist(info->modes, int(info->modecount), width, height, bpp, buffers, depth);
}
