// The driver's own processor identification and its memory-fill kernels. The
// driver does not share the program's processor facts: it probes for itself
// whenever it is asked whether it can run and whenever a display opens.
#pragma once
#include <cstddef>
#include <cstdint>

enum DRVVENDOR : int {
    DRV_VENDOR_UNKNOWN = 0,
    DRV_VENDOR_INTEL,
    DRV_VENDOR_AMD,
    DRV_VENDOR_CYRIX,
    DRV_VENDOR_CENTAUR
};

struct DRVCPU {
    int vendor;          // DRVVENDOR
    char vendortext[13]; // the 12 characters of leaf 0 and a zero
    int family, model, stepping;
    int family5; // family 5 or later
    int family6; // family 6 or later
    int sse, mmx, k3d, tsc, cmov;
    int hasserial;
    uint32_t serial[4]; // leaf 3
};

// Where the probe takes its answers from: the processor itself, or a table in
// the tests.
struct DRVCPUSOURCE {
    int (*hascpuid)(void* user);
    int (*iscyrix)(void* user);
    // EAX, EBX, ECX, EDX of one leaf.
    void (*cpuid)(void* user, uint32_t leaf, uint32_t out[4]);
    // The old system whose processor support lacks the SSE state; never so here.
    int (*win95)(void* user);
    void* user;
};

extern DRVCPU DRV_cpu;

// Probes the processor into DRV_cpu.
void DRV_detectcpu();
// The probe over any source (all facts cleared first). Environment overrides
// ISMMX, ISK3D and ISKNI apply as for the real probe.
void DRV_probecpu(DRVCPU* out, const DRVCPUSOURCE* source);
int DRV_hascpuid();
int DRV_iscyrix();

// Fills count bytes with the 32-bit pattern repeated from the destination on
// (byte i of the area gets byte i mod 4 of the little-endian pattern), with
// the kernel the processor facts allow.
void DRV_fill(void* dst, uint32_t pattern, size_t count);
// The kernels themselves.
void DRV_fill32(void* dst, uint32_t pattern, size_t count);
void DRV_fillmmx(void* dst, uint32_t pattern, size_t count);
void DRV_fillsse(void* dst, uint32_t pattern, size_t count);
