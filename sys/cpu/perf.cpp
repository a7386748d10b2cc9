// The processor's performance counters, programmed through the counter device.

#include "sys/abort/abort.h"
#include "sys/cpu/cpu.h"

#include "platform/perfdev/perfdev.h"

namespace {

// Programs and reads two hardware event counters through a device that gives access to the
// processor's model-specific registers. CPU_performanceinit opens the device and registers its
// closing at exit; CPU_opendevice identifies the processor first and accepts family 5 or 6.
// CPU_setcounterevent picks an event code for the processor, and CPU_setcounter turns a code into
// register writes. They share g_perf, which has to be filled in before a counter can be
// programmed.
constexpr uint32_t kWriteMsr = 0x9C406400;
constexpr uint32_t kReadMsr = 0x9C406404;

// Only reached with the device open, which grants the instruction.
uint64_t real_readpmc(int counter) {
    return __builtin_ia32_rdpmc(counter);
}

CPU_PERFDEVICE g_dev;

void fill_device(const CPU_PERFDEVICE* p) {
    CPU_PERFDEVICE d{plat::perfdev_open, plat::perfdev_control, plat::perfdev_close, real_readpmc};
    if (p) {
        if (p->open) d.open = p->open;
        if (p->control) d.control = p->control;
        if (p->close) d.close = p->close;
        if (p->readpmc) d.readpmc = p->readpmc;
    }
    g_dev = d;
}

const CPU_PERFDEVICE& dev() {
    // fill_device always leaves open set, so a null here means that no device has been chosen yet.
    if (!g_dev.open) fill_device(nullptr);
    return g_dev;
}

struct PerfState {
    intptr_t handle = plat::PERFDEV_INVALID;
    int available = 0;
    int family = 0; // 5 or 6 once open
    int initialised = 0;
    int restored = 0;
};
PerfState g_perf;

void restore_at_exit() {
    CPU_performancerestore();
}

} // namespace

void CPU_setperfdevice(const CPU_PERFDEVICE* device) {
    fill_device(device);
}

void CPU_performanceforget() {
    g_perf = PerfState{};
}

int CPU_performanceinit() {
    if (!g_perf.initialised) {
        // Marked before the open is tried, so a failed open is not repeated and the exit handler
        // is registered once, until CPU_performanceforget clears the state.
        g_perf.initialised = 1;
        SYS_atexit(restore_at_exit);
        g_perf.available = CPU_opendevice();
    }
    return g_perf.available;
}

int CPU_performancerestore() {
    if (g_perf.restored) return 1;
    // An explicit call followed by the one at exit closes the device once; the second just answers
    // 1.
    g_perf.restored = 1;
    if (g_perf.available && !CPU_closedevice()) {
        SYS_aborthook("CPU_performancerestore - FAILED TO SHUTDOWN.\n");
        return 0;
    }
    return 1;
}

int CPU_opendevice() {
    if (g_perf.handle != plat::PERFDEV_INVALID) return 1;
    CPU_identify();
    const CPUINFO& ci = CPU_info;
    if (!(ci.intel || (ci.amd && ci.p6))) return 0;
    // The older consumer platform names the device differently.
    intptr_t h = dev().open(CPU_iswindows95() ? "\\\\.\\GDPERF.VXD" : "\\\\.\\GDPERF");
    if (h == plat::PERFDEV_INVALID) return 0;
    uint32_t r[4];
    CPU_cpuid(1, r);
    // Bits 8 to 11 of the signature: 0x306A9 gives family 6, while a family of 15 is turned away
    // and the device closed again.
    const int family = int((r[0] >> 8) & 0xF);
    if (family != 5 && family != 6) {
        dev().close(h);
        return 0;
    }
    // CPU_setcounter and CPU_writemsr test these fields, so they are filled in before the counters
    // are programmed below.
    g_perf.handle = h;
    g_perf.family = family;
    g_perf.available = 1;
    if (family == 6) {
        const uint32_t code = ci.amd ? 0x60C10F00 : 0x60790300;
        CPU_setcounter(code, 0, 1, 1);
        CPU_setcounter(code, 1, 1, 1);
    }
    return 1;
}

int CPU_closedevice() {
    if (g_perf.handle == plat::PERFDEV_INVALID) return 0;
    const bool ok = dev().close(g_perf.handle);
    g_perf.handle = plat::PERFDEV_INVALID;
    g_perf.available = 0;
    g_perf.family = 0;
    return ok ? 1 : 0;
}

int CPU_readmsr(uint32_t reg, uint32_t out[2]) {
    if (g_perf.handle == plat::PERFDEV_INVALID) return 0;
    uint32_t got = 0;
    uint32_t buf[2] = {0, 0};
    // out is written only after all 8 bytes arrived; on failure the caller's values stay as they
    // were.
    if (!dev().control(g_perf.handle, kReadMsr, &reg, 4, buf, 8, &got) || got != 8) return 0;
    out[0] = buf[0];
    out[1] = buf[1];
    return 1;
}

int CPU_writemsr(uint32_t reg, uint32_t low, uint32_t high) {
    if (g_perf.handle == plat::PERFDEV_INVALID) return 0;
    const uint32_t in[3] = {reg, low, high};
    uint32_t got = 0;
    return dev().control(g_perf.handle, kWriteMsr, in, 12, nullptr, 0, &got) && got == 0 ? 1 : 0;
}

int CPU_setcounter(uint32_t code, int counter, int user, int system) {
    if (!g_perf.available || (counter != 0 && counter != 1)) return 0;
    // The top four bits of a code give the family, and bits 8 and 9 the counters that may take it:
    // 0x50350100 suits only counter 0 of family 5.
    if (int(code >> 28) != g_perf.family || !((code >> (8 + counter)) & 1)) return 0;
    const uint32_t event = (code >> 16) & 0xFF;
    const uint32_t mask = code & 0xFF;
    if (g_perf.family == 6) {
        const uint32_t reg = CPU_info.amd ? 0xC0010000u + counter : 0x186u + counter;
        // Event 0xC1 with mask 0, user set and system clear gives 0x4500C1.
        uint32_t low = event | (mask << 8) | (1u << 18) | (1u << 22);
        if (user) low |= 1u << 16;
        if (system) low |= 1u << 17;
        return CPU_writemsr(reg, low, 0);
    }
    // Family 5: one control register holds both counters' 16-bit halves.
    const int shift = counter * 16;
    uint32_t ctl[2] = {0, 0};
    CPU_readmsr(0x11, ctl);
    const uint32_t keep = ctl[0] & ~(0xFFFFu << shift);
    // This counter's half of the control register is cleared before its count is zeroed and is set
    // last; the other counter's half is kept throughout.
    CPU_writemsr(0x11, keep, ctl[1]);
    CPU_writemsr(0x12 + counter, 0, 0);
    // Event 0x22 for user code makes 0xA2, which for counter 1 is written as 0xA20000.
    uint32_t half = event == 0x3F ? 0x100 : (event & 0x3F);
    if (user) half |= 0x80;
    if (system) half |= 0x40;
    CPU_writemsr(0x11, keep | (half << shift), ctl[1]);
    return 0;
}

int CPU_setcounterevent(int counter, int event) {
    if (!g_perf.initialised) CPU_performanceinit();
    if (!g_perf.available || event < 1 || event > 3) return g_perf.available;
    static const uint32_t intel5[3] = {0x50030300, 0x50350100, 0x50220300};
    static const uint32_t intel6[3] = {0x60480300, 0x60C50300, 0x60C10100};
    static const uint32_t amd6[3] = {0x60410F00, 0x60C30F00, 0x60C10F00};
    const uint32_t* table = nullptr;
    if (CPU_info.intel && g_perf.family == 5)
        table = intel5;
    else if (CPU_info.intel && g_perf.family == 6)
        table = intel6;
    else if (CPU_info.amd && g_perf.family == 6)
        table = amd6;
    if (table) CPU_setcounter(table[event - 1], counter, 1, 0);
    return g_perf.available;
}

int CPU_getfamily() {
    return g_perf.family;
}

uint64_t CPU_readcounter(int counter) {
    if (!g_perf.available || (counter != 0 && counter != 1)) return 0;
    return dev().readpmc(counter);
}
