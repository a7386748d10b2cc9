// Processor queries: CPUID, the time-stamp counter and a monotonic
// high-resolution counter.
#pragma once
#include <cstdint>

namespace plat {

struct CpuidRegs {
    uint32_t eax, ebx, ecx, edx;
};
CpuidRegs cpuid(uint32_t leaf);
uint64_t rdtsc();
// Counts per second of perf_counter (never 0 here).
int64_t perf_frequency();
int64_t perf_counter();

}  // namespace plat
