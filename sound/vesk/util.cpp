// The engine's random generator, sine table and pitch table.
#include "sound/vesk/internal.h"

#include <cmath>

namespace {

// The six words also count as one 192-bit number, with n lowest and w0 highest.
struct Rng {
    uint32_t n, w4, w3, w2, w1, w0;
};
const Rng kSeed{0x6FDF3B64, 0x9E353F7D, 0x0702C49C, 0xC624DD2F, 0x883126E9, 0xF22D0E56};
Rng g_rng = kSeed;

struct Tables {
    int32_t sine[1024];
    uint16_t power[256]; // 4096 x 2^(k / 256)
    Tables() {
        for (int k = 0; k < 1024; ++k) sine[k] = int32_t(std::lround(65536.0 * std::sin(k * 6.283185307179586 / 1024)));
        for (int k = 0; k < 256; ++k) power[k] = uint16_t(std::lround(4096.0 * std::pow(2.0, k / 256.0)));
    }
};
// Built on first use, so callers do not depend on the order in which static objects are
// initialised.
const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

// Adds each word to the next with the carry passed along, then increments the whole state as one
// number. The result is the top word.
uint32_t VESK_random() {
    Rng& r = g_rng;
    uint64_t s = uint64_t(r.w4) + r.n;
    r.w4 = uint32_t(s);
    s = uint64_t(r.w3) + r.w4 + (s >> 32);
    r.w3 = uint32_t(s);
    s = uint64_t(r.w2) + r.w3 + (s >> 32);
    r.w2 = uint32_t(s);
    s = uint64_t(r.w1) + r.w2 + (s >> 32);
    r.w1 = uint32_t(s);
    s = uint64_t(r.w0) + r.w1 + (s >> 32);
    r.w0 = uint32_t(s);
    if (++r.n == 0) {
        if (++r.w4 == 0 && ++r.w3 == 0 && ++r.w2 == 0 && ++r.w1 == 0) ++r.w0;
    }
    return r.w0;
}

void VESK_randomseed() { g_rng = kSeed; }

// The mask wraps any k into one turn, negative ones too: -1 reads entry 1023.
int32_t VESK_sine(int k) { return tables().sine[k & 1023]; }

uint32_t VESK_centsratio(int cents) {
    // Whole octaves by doubling or halving, the rest from 2^(k/256).
    int k = int(std::floor(cents * 256.0 / 1200.0));
    // Shift and mask split negative values correctly as well: -100 cents gives k = -22, octave -1
    // and entry 234, so 7718 halved is 3859.
    int oct = k >> 8;
    uint32_t v = tables().power[k & 255];
    if (oct >= 0) return oct > 15 ? 0xFFFFFFFFu : v << oct;
    return -oct > 15 ? 0 : v >> -oct;
}
