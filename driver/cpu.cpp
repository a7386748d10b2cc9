// Processor probe and the three fill kernels (plain, MMX, SSE).
#include "driver/cpu.h"

#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <mmintrin.h>
#include <xmmintrin.h>

// Identifies the processor and fills memory with a repeating 32-bit pattern. DRV_detectcpu hands
// the real instructions to DRV_probecpu as a table of functions, and the facts land in this
// global, which DRV_fill reads to choose a kernel. Before detection it is all zero, so fills take
// the plain kernel. The kernels share small store helpers that move pointer, count and pattern
// together.
DRVCPU DRV_cpu;

namespace {

// The C library's integer conversion of an environment value, kept in range.
bool envint(const char* name, int* value) {
    const char* v = std::getenv(name);
    // An unset variable leaves the caller's value alone, which is what lets the probe's own result
    // stand. Text without a number reads as 0.
    if (!v) return false;
    long n = std::strtol(v, nullptr, 10);
    if (n > INT_MAX) n = INT_MAX;
    if (n < INT_MIN) n = INT_MIN;
    *value = int(n);
    return true;
}

int realHasCpuid(void*) {
    return DRV_hascpuid();
}
int realIsCyrix(void*) {
    return DRV_iscyrix();
}
void realCpuid(void*, uint32_t leaf, uint32_t out[4]) {
    // The subleaf is fixed at 0, and the array order is EAX, EBX, ECX, EDX.
    __cpuid_count(leaf, 0, out[0], out[1], out[2], out[3]);
}
int realWin95(void*) {
    return 0;
}

struct VendorName {
    const char* text;
    int vendor;
};
constexpr VendorName kVendors[] = {{"GenuineIntel", DRV_VENDOR_INTEL},
                                   {"AuthenticAMD", DRV_VENDOR_AMD},
                                   {"CyrixInstead", DRV_VENDOR_CYRIX},
                                   {"CentaurHauls", DRV_VENDOR_CENTAUR}};

inline uint32_t rotr(uint32_t v, unsigned bits) {
    bits &= 31;
    // Shifting a 32-bit value by 32 is undefined, so a zero turn returns early. 0x11223344 turned
    // by 8 becomes 0x44112233.
    return bits ? (v >> bits) | (v << (32 - bits)) : v;
}

inline void put8(uint8_t*& p, uint32_t& pat, size_t& n) {
    *p = uint8_t(pat);
    p += 1, n -= 1, pat = rotr(pat, 8);
}
inline void put16(uint8_t*& p, uint32_t& pat, size_t& n) {
    const uint16_t v = uint16_t(pat);
    std::memcpy(p, &v, 2);
    p += 2, n -= 2, pat = rotr(pat, 16);
}
// Four bytes are a full turn of the pattern, so it needs no rotation here.
inline void put32(uint8_t*& p, uint32_t pat, size_t& n) {
    std::memcpy(p, &pat, 4);
    p += 4, n -= 4;
}

// Bytes and a word until the destination is 4-aligned, as far as the count
// goes; the pattern turns with every byte so that it stays anchored to the
// start of the area.
inline void align4(uint8_t*& p, uint32_t& pat, size_t& n) {
    // At an address ending in 1 with 10 bytes to go, this stores one byte, then a word, leaving 7
    // bytes at an address ending in 4.
    if ((uintptr_t(p) & 1) && n >= 1) put8(p, pat, n);
    if ((uintptr_t(p) & 2) && n >= 2) put16(p, pat, n);
}

// Expects fewer than 8 bytes left: 7 goes out as 4, 2 and 1.
inline void tail(uint8_t*& p, uint32_t& pat, size_t& n) {
    if (n >= 4) put32(p, pat, n);
    if (n >= 2) put16(p, pat, n);
    if (n >= 1) put8(p, pat, n);
}

} // namespace

int DRV_hascpuid() {
    uint64_t before, after;
    // The red zone below the stack pointer may hold the caller's locals: step
    // over it before pushing.
    __asm__ volatile("leaq -128(%%rsp), %%rsp\n\t"
                     "pushfq\n\t"
                     "popq %0\n\t"
                     "movq %0, %1\n\t"
                     "xorq $0x200000, %0\n\t"
                     "pushq %0\n\t"
                     "popfq\n\t"
                     "pushfq\n\t"
                     "popq %0\n\t"
                     "pushq %1\n\t"
                     "popfq\n\t"
                     "leaq 128(%%rsp), %%rsp"
                     : "=&r"(before), "=&r"(after)
                     :
                     : "cc", "memory");
    // Bit 21 of the flags can be flipped only where CPUID exists. The assembly has already put the
    // original flags back.
    return ((before ^ after) & 0x200000) != 0;
}

// A division leaves the flags as they were only on a Cyrix processor.
int DRV_iscyrix() {
    uint32_t flags;
    __asm__ volatile("xorl %%eax, %%eax\n\t"
                     "sahf\n\t"
                     "movl $5, %%eax\n\t"
                     "movb $2, %%bl\n\t"
                     "divb %%bl\n\t"
                     "lahf\n\t"
                     "movzbl %%ah, %0"
                     : "=r"(flags)
                     :
                     : "eax", "ebx", "cc");
    // LAHF always reads bit 1 as set, so 2 means that the other flags, cleared before dividing 5
    // by 2, stayed clear.
    return flags == 2;
}

void DRV_probecpu(DRVCPU* c, const DRVCPUSOURCE* s) {
    std::memset(c, 0, sizeof *c);
    // Without CPUID everything but a possible Cyrix vendor stays zero, and the environment
    // overrides are not read.
    if (!s->hascpuid(s->user)) {
        if (s->iscyrix(s->user)) c->vendor = DRV_VENDOR_CYRIX;
        return;
    }
    uint32_t r[4];
    s->cpuid(s->user, 0, r);
    const uint32_t highest = r[0];
    // The vendor text comes in EBX, EDX, ECX order, hence indexes 1, 3, 2: "Genu", "ineI", "ntel".
    std::memcpy(c->vendortext + 0, &r[1], 4);
    std::memcpy(c->vendortext + 4, &r[3], 4);
    std::memcpy(c->vendortext + 8, &r[2], 4);
    c->vendortext[12] = 0;
    if (highest == 0) return;
    for (const VendorName& v : kVendors)
        if (std::strcmp(c->vendortext, v.text) == 0) c->vendor = v.vendor;

    s->cpuid(s->user, 1, r);
    // A signature of 0x543 gives family 5, model 4, stepping 3. The extended family field is not
    // added, so family never exceeds 15.
    c->family = int((r[0] >> 8) & 15);
    c->model = int((r[0] >> 4) & 15);
    c->stepping = int(r[0] & 15);
    c->family5 = c->family >= 5;
    c->family6 = c->family >= 6;
    uint32_t features = r[3];
    if ((c->vendor == DRV_VENDOR_AMD || c->vendor == DRV_VENDOR_CENTAUR) && c->family5) {
        s->cpuid(s->user, 0x80000001u, r);
        features = r[3];
    }
    c->sse = (features >> 25) & 1;
    c->k3d = (features >> 31) & 1;
    c->mmx = (features >> 23) & 1;
    c->tsc = (features >> 4) & 1;
    c->cmov = (features >> 15) & 1;

    // Overrides come after the feature bits so that they win. ISKNI is read after the win95 check
    // and can therefore turn SSE back on.
    envint("ISMMX", &c->mmx);
    envint("ISK3D", &c->k3d);
    if (s->win95(s->user)) c->sse = 0;
    envint("ISKNI", &c->sse);

    if (highest >= 2) s->cpuid(s->user, 2, r);
    if (highest >= 3) {
        s->cpuid(s->user, 3, r);
        std::memcpy(c->serial, r, sizeof c->serial);
        // Says that leaf 3 exists, not that the serial is nonzero.
        c->hasserial = 1;
    }
}

void DRV_detectcpu() {
    const DRVCPUSOURCE real{realHasCpuid, realIsCyrix, realCpuid, realWin95, nullptr};
    DRV_probecpu(&DRV_cpu, &real);
}

// ---- Fill kernels, in a code section of their own ----

#define DRV_FILLSECTION __attribute__((section(".text.drvfill"), noinline))

DRV_FILLSECTION void DRV_fill32(void* dst, uint32_t pattern, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    uint32_t pat = pattern;
    size_t n = count;
    align4(p, pat, n);
    while (n >= 32) {
        uint32_t* w = reinterpret_cast<uint32_t*>(p);
        w[0] = pat, w[1] = pat, w[2] = pat, w[3] = pat;
        w[4] = pat, w[5] = pat, w[6] = pat, w[7] = pat;
        p += 32, n -= 32;
    }
    // Alignment can fail only when the count ran out first, so at most one byte is then left for
    // the tail.
    if (uintptr_t(p) % 4 == 0) {
        while (n >= 8) {
            uint32_t* w = reinterpret_cast<uint32_t*>(p);
            w[0] = pat, w[1] = pat;
            p += 8, n -= 8;
        }
    }
    tail(p, pat, n);
}

DRV_FILLSECTION void DRV_fillmmx(void* dst, uint32_t pattern, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    uint32_t pat = pattern;
    size_t n = count;
    align4(p, pat, n);
    // Built after align4, because the pattern may have turned: one leading byte changes 0xAABBCCDD
    // to 0xDDAABBCC.
    const __m64 v = _mm_set1_pi32(int(pat));
    while (n >= 32) {
        std::memcpy(p + 0, &v, 8);
        std::memcpy(p + 8, &v, 8);
        std::memcpy(p + 16, &v, 8);
        std::memcpy(p + 24, &v, 8);
        p += 32, n -= 32;
    }
    while (n >= 8) {
        std::memcpy(p, &v, 8);
        p += 8, n -= 8;
    }
    // MMX shares its registers with the x87 unit; without this, later x87 arithmetic could go
    // wrong.
    _mm_empty();
    tail(p, pat, n);
}

DRV_FILLSECTION void DRV_fillsse(void* dst, uint32_t pattern, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    uint32_t pat = pattern;
    size_t n = count;
    align4(p, pat, n);
    // On to 32-byte alignment: a dword, an 8-byte and a 16-byte store.
    if ((uintptr_t(p) & 4) && n >= 4) put32(p, pat, n);
    // The stores from here to the tail are multiples of four bytes, so this copy stays in phase.
    const uint64_t pat64 = uint64_t(pat) | (uint64_t(pat) << 32);
    if ((uintptr_t(p) & 8) && n >= 8) {
        std::memcpy(p, &pat64, 8);
        p += 8, n -= 8;
    }
    const __m128 v = _mm_castsi128_ps(_mm_set1_epi32(int(pat)));
    if ((uintptr_t(p) & 16) && n >= 16) {
        _mm_storeu_ps(reinterpret_cast<float*>(p), v);
        p += 16, n -= 16;
    }
    // Streaming stores fault on addresses that are not 16-byte aligned. A fill too short to reach
    // alignment skips them and ends in the loops below.
    if (uintptr_t(p) % 32 == 0) {
        bool streamed = false;
        while (n >= 32) {
            _mm_stream_ps(reinterpret_cast<float*>(p), v);
            _mm_stream_ps(reinterpret_cast<float*>(p + 16), v);
            p += 32, n -= 32;
            streamed = true;
        }
        if (streamed) _mm_sfence(); // streaming stores are weakly ordered
    }
    // Up to 31 bytes can remain: three rounds here, then 7 for the tail.
    while (n >= 8) {
        std::memcpy(p, &pat64, 8);
        p += 8, n -= 8;
    }
    tail(p, pat, n);
}

void DRV_fill(void* dst, uint32_t pattern, size_t count) {
    if (DRV_cpu.sse)
        DRV_fillsse(dst, pattern, count);
    else if (DRV_cpu.mmx)
        DRV_fillmmx(dst, pattern, count);
    else
        DRV_fill32(dst, pattern, count);
}
