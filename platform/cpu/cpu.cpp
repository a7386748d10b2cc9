/*
 * Thin wrappers over the compiler's CPUID and time-stamp intrinsics and the monotonic clock, read
 * in nanoseconds to match the billion perf_frequency reports.
 */
#include "platform/cpu/cpu.h"

#include <cpuid.h>
#include <ctime>
#include <x86intrin.h>

namespace plat {

CpuidRegs cpuid(uint32_t leaf) {
    CpuidRegs r{};
    __cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

uint64_t rdtsc() { return __rdtsc(); }

int64_t perf_frequency() { return 1000000000LL; }

int64_t perf_counter() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace plat
