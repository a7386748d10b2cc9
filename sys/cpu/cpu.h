// Processor identification, clock measurement and the performance counters.
#pragma once
#include <cstdint>

// The process-wide processor record; every flag is 0 or 1.
struct CPUINFO {
    int identified;
    char vendor[13];
    int intel, amd, cyrix;
    int family;
    int pentium; // family above 4
    int p6;      // family above 5
    int mmx;
    int sse;
    int sse2;
    int movnt;     // streaming stores
    int k3d;       // 3DNow!
    int tsc;       // time-stamp counter
    int64_t clock; // Hz, 0 until measured
};

extern CPUINFO CPU_info;

// Identifies once; later calls return the cached clock in Hz.
int64_t CPU_identify();
int CPU_hascpuid();
// Stores EAX, EBX, EDX, ECX in that order, so out[1..3] spell the vendor.
void CPU_cpuid(uint32_t leaf, uint32_t out[4]);
int CPU_iscyrix();
// The old consumer platform (never here; a test source can claim it).
int CPU_iswindows95();
int64_t CPU_nominalspeed(int64_t hz);
int64_t CPU_measuretsc();
int64_t CPU_measureloop();
void CPU_emms();
void CPU_femms();

// Performance counters, over the counter device. Where the device cannot be
// opened every call below answers 0.
int CPU_performanceinit();
int CPU_performancerestore();
int CPU_opendevice();
int CPU_closedevice();
int CPU_setcounter(uint32_t code, int counter, int user, int system);
int CPU_setcounterevent(int counter, int event);
int CPU_readmsr(uint32_t reg, uint32_t out[2]);
int CPU_writemsr(uint32_t reg, uint32_t low, uint32_t high);
int CPU_getfamily();
uint64_t CPU_readcounter(int counter);

// Where the processor facts come from. A null field (or a null source) uses
// the machine itself; tests fill in fakes.
struct CPU_SOURCE {
    int (*hascpuid)();
    void (*cpuid)(uint32_t leaf, uint32_t out[4]); // EAX, EBX, EDX, ECX
    int (*iscyrix)();
    int (*windows95)(); // the old consumer platform, which has no SSE support
    int64_t (*perffrequency)();
    int64_t (*perfcounter)();
    uint64_t (*timestamp)();
    // The tick timer the loop measurement counts against.
    void (*timerwait)(int ticks);
    uint32_t (*timerticks)();
    int (*timerfrequency)();
};
void CPU_setsource(const CPU_SOURCE* source);
// Forgets the identification and the measured clock, so the next
// CPU_identify runs again.
void CPU_forget();

// The counter device. Null fields use the platform's device.
struct CPU_PERFDEVICE {
    intptr_t (*open)(const char* name);
    bool (*control)(intptr_t dev, uint32_t code, const void* in, uint32_t in_size, void* out,
                    uint32_t out_size, uint32_t* returned);
    bool (*close)(intptr_t dev);
    uint64_t (*readpmc)(int counter);
};
void CPU_setperfdevice(const CPU_PERFDEVICE* device);
// Closes nothing; forgets the counter state so the next call opens again.
void CPU_performanceforget();
