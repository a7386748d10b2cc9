#include "sys/cpu/cpu.h"

#include "platform/cpu/cpu.h"
#include "platform/env/env.h"
#include "platform/thread/thread.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cmath>
#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <x86intrin.h>

CPUINFO CPU_info;

namespace {

// Every 64-bit processor can toggle the identification flag.
int real_hascpuid() {
    return 1;
}

void real_cpuid(uint32_t leaf, uint32_t out[4]) {
    plat::CpuidRegs r = plat::cpuid(leaf);
    out[0] = r.eax;
    out[1] = r.ebx;
    out[2] = r.edx;
    out[3] = r.ecx;
}

// Divides with the flags cleared and reads them back: on the one maker whose
// divide leaves the flags alone they are unchanged (only the fixed bit 1).
int real_iscyrix() {
    unsigned a, b, c, d;
    // LAHF/SAHF are missing in 64-bit mode on a few early processors.
    if (!__get_cpuid(0x80000001, &a, &b, &c, &d) || !(c & 1)) return 0;
    unsigned char flags;
    __asm__ volatile("xorl %%eax, %%eax\n\t"
                     "sahf\n\t"
                     "movl $5, %%eax\n\t"
                     "movb $2, %%cl\n\t"
                     "divb %%cl\n\t"
                     "lahf\n\t"
                     "movb %%ah, %0"
                     : "=q"(flags)
                     :
                     : "eax", "ecx", "cc");
    return flags == 2;
}

int real_windows95() {
    return 0;
}
int64_t real_perffrequency() {
    return plat::perf_frequency();
}
int64_t real_perfcounter() {
    return plat::perf_counter();
}
uint64_t real_timestamp() {
    return plat::rdtsc();
}

// The tick timer while it runs; without it, a 100 Hz tick made from the
// monotonic counter.
constexpr int kTickHz = 100;
uint32_t real_timerticks() {
    if (TIMER_getfrequency() > 0) return TIMER_getticks();
    return uint32_t(plat::perf_counter() / (plat::perf_frequency() / kTickHz));
}
void real_timerwait(int ticks) {
    if (TIMER_getfrequency() > 0) {
        TIMER_wait(ticks);
        return;
    }
    for (int i = 0; i < ticks; ++i) {
        uint32_t t = real_timerticks();
        while (real_timerticks() == t) plat::sleep_ms(1);
    }
}
int real_timerfrequency() {
    int f = TIMER_getfrequency();
    return f > 0 ? f : kTickHz;
}

CPU_SOURCE g_src;

void fill_source(const CPU_SOURCE* s) {
    CPU_SOURCE d{real_hascpuid,    real_cpuid,     real_iscyrix,   real_windows95,  real_perffrequency,
                 real_perfcounter, real_timestamp, real_timerwait, real_timerticks, real_timerfrequency};
    if (s) {
        if (s->hascpuid) d.hascpuid = s->hascpuid;
        if (s->cpuid) d.cpuid = s->cpuid;
        if (s->iscyrix) d.iscyrix = s->iscyrix;
        if (s->windows95) d.windows95 = s->windows95;
        if (s->perffrequency) d.perffrequency = s->perffrequency;
        if (s->perfcounter) d.perfcounter = s->perfcounter;
        if (s->timestamp) d.timestamp = s->timestamp;
        if (s->timerwait) d.timerwait = s->timerwait;
        if (s->timerticks) d.timerticks = s->timerticks;
        if (s->timerfrequency) d.timerfrequency = s->timerfrequency;
    }
    g_src = d;
}

const CPU_SOURCE& src() {
    if (!g_src.cpuid) fill_source(nullptr);
    return g_src;
}

void override_flag(int& flag, const char* name) {
    if (const char* v = plat::getenv(name)) flag = std::atoi(v);
}

// Second smallest of the runs after the first (the first warms up).
uint32_t second_smallest(uint32_t runs[5]) {
    std::sort(runs + 1, runs + 5);
    return runs[2];
}

} // namespace

void CPU_setsource(const CPU_SOURCE* source) {
    fill_source(source);
}

void CPU_forget() {
    std::memset(&CPU_info, 0, sizeof CPU_info);
}

int CPU_hascpuid() {
    return src().hascpuid();
}

void CPU_cpuid(uint32_t leaf, uint32_t out[4]) {
    src().cpuid(leaf, out);
}

int CPU_iscyrix() {
    return src().iscyrix();
}

int CPU_iswindows95() {
    return src().windows95();
}

void CPU_emms() {
    _mm_empty();
}

// The fast form exists only on processors with 3DNow!; the plain one does the same.
void CPU_femms() {
    _mm_empty();
}

int64_t CPU_identify() {
    CPUINFO& ci = CPU_info;
    if (ci.identified) return ci.clock;

    // The measured clock outlives a new identification.
    const int64_t measured = ci.clock;
    std::memset(&ci, 0, sizeof ci);
    ci.clock = measured;

    if (CPU_hascpuid()) {
        uint32_t r[4];
        CPU_cpuid(0, r);
        const uint32_t highest = r[0];
        std::memcpy(ci.vendor, &r[1], 12);
        ci.vendor[12] = 0;
        if (highest > 0) {
            ci.intel = std::strcmp(ci.vendor, "GenuineIntel") == 0;
            ci.amd = std::strcmp(ci.vendor, "AuthenticAMD") == 0;
            ci.cyrix = std::strcmp(ci.vendor, "CyrixInstead") == 0;
            // "CentaurHauls" is recognised but changes nothing.

            CPU_cpuid(1, r);
            ci.family = int((r[0] >> 8) & 0xF);
            ci.pentium = ci.family > 4;
            ci.p6 = ci.family > 5;
            uint32_t features = r[2];
            bool extended = false;
            if (ci.amd) {
                CPU_cpuid(0x80000000, r);
                if (r[0] > 0x80000000) {
                    CPU_cpuid(0x80000001, r);
                    features = r[2];
                    extended = true;
                }
            }
            ci.mmx = (features >> 23) & 1;
            ci.sse2 = (features >> 26) & 1;
            ci.tsc = (features >> 4) & 1;
            ci.sse = (features >> 25) & 1;
            ci.movnt = ci.amd && extended ? (features >> 22) & 1 : (features >> 25) & 1;
            if (extended) ci.k3d = (features >> 31) & 1;
            override_flag(ci.mmx, "ISMMX");
            override_flag(ci.k3d, "ISK3D");
            if (CPU_iswindows95()) {
                ci.sse = 0;
                ci.sse2 = 0;
            }
            override_flag(ci.sse, "ISKNI");
            override_flag(ci.sse2, "ISSSE2");
            override_flag(ci.movnt, "ISMOVNT");
        }
    } else {
        ci.cyrix = CPU_iscyrix();
    }

    if (ci.clock == 0) {
        int64_t hz = 0;
        if (src().perffrequency() != 0) hz = ci.tsc ? CPU_measuretsc() : CPU_measureloop();
        ci.clock = CPU_nominalspeed(hz);
    }
    ci.identified = 1;
    return ci.clock;
}

int64_t CPU_nominalspeed(int64_t hz) {
    // Single-precision floats, rounding to nearest with ties to even, so the
    // nominal speed matches what the game has always shown.
    const int64_t b = (hz + 500000) / 1000000;
    const float fb = float(b);
    const float c = b > 292 ? 50.0f : 75.0f;
    float d = std::nearbyintf(std::nearbyintf(fb * 0.033333335f + 0.25f) * 30.0f);
    float h = std::nearbyintf(std::nearbyintf(fb * 0.030000001f + 0.25f) * 33.333332f);
    const float l = std::nearbyintf(std::nearbyintf(fb / c + 0.25f) * c);
    float g = (d - fb) * 1.1f;
    if (d < fb) g *= -2.0f;
    float t = (h - fb) * (b > 392 ? 1.1f : 1.0f);
    if (h < fb) t *= -2.0f;
    float w = (l - fb) * (b > 392 ? 1.0f : 1.1f);
    if (l < fb) w *= -2.0f;
    if (g < t && b > 52 && b < 188) {
        h = d;
        t = g;
    }
    const float mhz = w < t ? l : h;
    return int64_t(mhz) * 1000000;
}

// Each run counts time-stamp ticks over a hundredth of a second: the clock is
// rounded to a nominal speed some 30 MHz apart, which a hundredth measures
// well, and the program's start does not wait a second for it.
constexpr int kTscRunsPerSecond = 100;

int64_t CPU_measuretsc() {
    const CPU_SOURCE& s = src();
    const int64_t window = s.perffrequency() / kTscRunsPerSecond;
    constexpr int kGiveUp = 1000000;
    uint32_t runs[5];
    for (auto& run : runs) {
        int64_t start = s.perfcounter(), now;
        int unchanged = 0;
        while ((now = s.perfcounter()) == start && ++unchanged < kGiveUp) {
        }
        const uint64_t t0 = s.timestamp();
        int64_t last = now;
        unchanged = 0;
        for (;;) {
            int64_t c = s.perfcounter();
            if (c - now >= window) break;
            if (c == last) {
                if (++unchanged >= kGiveUp) break;
            } else {
                unchanged = 0;
                last = c;
            }
        }
        run = uint32_t(s.timestamp() - t0);
    }
    return int64_t(second_smallest(runs)) * kTscRunsPerSecond;
}

int64_t CPU_measureloop() {
    const CPU_SOURCE& s = src();
    const uint32_t quarter = uint32_t(s.timerfrequency()) >> 2;
    uint32_t runs[5];
    for (auto& run : runs) {
        s.timerwait(1);
        const uint32_t start = s.timerticks();
        uint32_t count = 0;
        while (s.timerticks() - start < quarter) ++count;
        run = count;
    }
    const double reads = double(second_smallest(runs)) * 4.0;
    const CPUINFO& ci = CPU_info;
    const double factor = ci.amd       ? 0.000046134934
                          : ci.p6      ? 0.00004134203
                          : ci.pentium ? 0.000057443423
                          : ci.cyrix   ? 0.000057298996
                                       : 0.00005840005;
    return std::llround(reads * factor * 1000000.0);
}
