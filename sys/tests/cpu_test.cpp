/*
 * Tests processor identification, clock measurement and performance counters against a fake
 * processor and a fake counter device. The code under test reaches the hardware through two tables
 * of function pointers, and the fixtures install fakes that answer from globals such as g_cpu and
 * log register writes in g_writes. Results are cached, so each setup also makes the CPU code
 * forget what it found, and a test changes the globals after setup but before the first
 * identifying call. One test uses the real processor.
 */
#include "sys/abort/abort.h"
#include "sys/cpu/cpu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit positions in the feature word of leaf 1. The EXT_ bits below belong to the extended leaf,
// where the same positions mean other features.
constexpr uint32_t TSC = 1u << 4, MMX = 1u << 23, SSE = 1u << 25, SSE2 = 1u << 26;
constexpr uint32_t EXT_MOVNT = 1u << 22, EXT_3DNOW = 1u << 31;

// A fake processor: vendor, family, feature words.
struct FakeCpu {
    const char* vendor = "GenuineIntel";
    uint32_t highest = 1;
    uint32_t family = 6;
    uint32_t edx = 0;
    uint32_t ext_highest = 0;
    uint32_t ext_edx = 0;
    int has_cpuid = 1;
    int cyrix = 0;
    int win95 = 0;
    int64_t freq = 1000;
    // With 1000 counter steps a second this gives 733000 * 1000 = 733 million ticks a second, the
    // default clock of 733 MHz.
    int64_t ticks_per_count = 733000; // time-stamp ticks per counter step
};
FakeCpu g_cpu;
int64_t g_counter;
int g_counter_reads;

void fake_cpuid(uint32_t leaf, uint32_t out[4]) {
    // A leaf that is not handled below answers with zeros.
    std::memset(out, 0, 16);
    if (leaf == 0) {
        out[0] = g_cpu.highest;
        char v[12] = {};
        std::memcpy(v, g_cpu.vendor, std::min<size_t>(12, std::strlen(g_cpu.vendor)));
        // The words are ordered EAX, EBX, EDX, ECX, not by register number. In this order the 12
        // vendor letters lie in one piece from out[1] on, and the feature word EDX is out[2].
        std::memcpy(&out[1], v, 12);
    } else if (leaf == 1) {
        // The family sits in bits 8 to 11, so family 6 becomes 0x600.
        out[0] = g_cpu.family << 8;
        out[2] = g_cpu.edx;
    } else if (leaf == 0x80000000) {
        out[0] = g_cpu.ext_highest;
    } else if (leaf == 0x80000001) {
        out[2] = g_cpu.ext_edx;
    }
}
int fake_hascpuid() {
    return g_cpu.has_cpuid;
}
int fake_iscyrix() {
    return g_cpu.cyrix;
}
int fake_win95() {
    return g_cpu.win95;
}
int64_t fake_freq() {
    return g_cpu.freq;
}
// Every read moves the counter one step; the time-stamp counter follows it.
int64_t fake_counter() {
    ++g_counter_reads;
    return ++g_counter;
}
// Added to the closing read of each measuring run.
int64_t g_run_extra[5];
int g_stamp_reads;
uint64_t fake_timestamp() {
    // Even reads open a run and odd ones close it, so read 2 * r + 1 gets the extra of run r. From
    // the eleventh read on nothing is added, which keeps the index within the five values.
    const int k = g_stamp_reads++;
    return uint64_t(g_counter * g_cpu.ticks_per_count + (k % 2 && k < 10 ? g_run_extra[k / 2] : 0));
}

// The tick timer of the loop measurement: every read is one step of a
// counter, a tick is kReadsPerTick steps, and a wait starts at a tick edge.
constexpr uint32_t kReadsPerTick = 72565;
uint64_t g_reads;
uint32_t fake_ticks() {
    return uint32_t(g_reads++ / kReadsPerTick);
}
void fake_wait(int) {
    // Moves to the next tick edge and ignores the requested length. A position exactly on an edge
    // moves a full tick further, so a wait never leaves the count where it was.
    g_reads = (g_reads / kReadsPerTick + 1) * kReadsPerTick;
}
int fake_timerfreq() {
    return 100;
}

// The entries are matched by position, so they must stay in the order of the table's fields.
const CPU_SOURCE kFake{fake_hascpuid, fake_cpuid,     fake_iscyrix, fake_win95, fake_freq,
                       fake_counter,  fake_timestamp, fake_wait,    fake_ticks, fake_timerfreq};

// Environment variables that force a feature on or off. They are removed before and after each
// test, so neither the machine's own settings nor those of an earlier test count.
const char* kOverrides[] = {"ISMMX", "ISK3D", "ISKNI", "ISSSE2", "ISMOVNT"};

class CpuId : public ::testing::Test {
  protected:
    void SetUp() override {
        g_cpu = FakeCpu{};
        g_counter = 0;
        g_counter_reads = 0;
        g_reads = 0;
        g_stamp_reads = 0;
        std::memset(g_run_extra, 0, sizeof g_run_extra);
        for (const char* v : kOverrides) unsetenv(v);
        CPU_setsource(&kFake);
        // Without this, CPU_identify would return the result cached for the processor of the test
        // before.
        CPU_forget();
    }
    void TearDown() override {
        for (const char* v : kOverrides) unsetenv(v);
        CPU_setsource(nullptr);
        CPU_forget();
    }
};

TEST_F(CpuId, IntelFlagsAndMeasuredClock) {
    g_cpu.edx = TSC | MMX | SSE | SSE2;
    EXPECT_EQ(CPU_identify(), 733000000);
    const CPUINFO& ci = CPU_info;
    EXPECT_STREQ(ci.vendor, "GenuineIntel");
    EXPECT_EQ(ci.identified, 1);
    EXPECT_EQ(ci.intel, 1);
    EXPECT_EQ(ci.amd, 0);
    EXPECT_EQ(ci.family, 6);
    EXPECT_EQ(ci.pentium, 1);
    EXPECT_EQ(ci.p6, 1);
    EXPECT_EQ(ci.mmx, 1);
    EXPECT_EQ(ci.sse, 1);
    EXPECT_EQ(ci.sse2, 1);
    // No extended bit is set here. On Intel this flag comes with SSE.
    EXPECT_EQ(ci.movnt, 1);
    EXPECT_EQ(ci.k3d, 0);
    EXPECT_EQ(ci.tsc, 1);

    // Cached: no second measurement.
    const int reads = g_counter_reads;
    EXPECT_EQ(CPU_identify(), 733000000);
    // A cached answer needs no new reading of the counter, so the count stays the same.
    EXPECT_EQ(g_counter_reads, reads);
}

TEST_F(CpuId, FeatureWordsAndOverrides) {
    struct Case {
        const char* name;
        const char* vendor;
        uint32_t family, edx, ext_highest, ext_edx;
        int win95;
        std::vector<std::pair<const char*, const char*>> env;
        // The expected flags. Turning SSE off, by variable or by the old platform, leaves movnt
        // on, because that follows the processor's bit and not the final sse flag. On AMD the
        // extended word replaces the basic one, so SSE bits set only in the basic word are lost. A
        // highest extended leaf of 0x80000000 lies below the one needed, and the basic word counts
        // again.
        int mmx, sse, sse2, movnt, k3d;
    } cases[] = {
        {"ISKNI=0 turns SSE off",
         "GenuineIntel",
         6,
         MMX | SSE | SSE2,
         0,
         0,
         0,
         {{"ISKNI", "0"}},
         1,
         0,
         1,
         1,
         0},
        {"ISMMX=1 turns MMX on", "GenuineIntel", 5, 0, 0, 0, 0, {{"ISMMX", "1"}}, 1, 0, 0, 0, 0},
        {"old platform: no SSE", "GenuineIntel", 6, MMX | SSE | SSE2, 0, 0, 1, {}, 1, 0, 0, 1, 0},
        {"old platform, forced on",
         "GenuineIntel",
         6,
         SSE | SSE2,
         0,
         0,
         1,
         {{"ISKNI", "1"}, {"ISSSE2", "1"}},
         0,
         1,
         1,
         1,
         0},
        {"AMD extended word",
         "AuthenticAMD",
         6,
         MMX | SSE | SSE2,
         0x80000001,
         MMX | EXT_MOVNT | EXT_3DNOW,
         0,
         {},
         1,
         0,
         0,
         1,
         1},
        {"AMD without extended leaf",
         "AuthenticAMD",
         6,
         MMX | SSE,
         0x80000000,
         EXT_3DNOW,
         0,
         {},
         1,
         1,
         0,
         1,
         0},
        {"AMD overrides",
         "AuthenticAMD",
         6,
         0,
         0x80000001,
         EXT_MOVNT | EXT_3DNOW,
         0,
         {{"ISK3D", "0"}, {"ISMOVNT", "0"}},
         0,
         0,
         0,
         0,
         0},
        {"3DNow! bit ignored elsewhere",
         "GenuineIntel",
         6,
         EXT_3DNOW,
         0x80000001,
         EXT_3DNOW,
         0,
         {},
         0,
         0,
         0,
         0,
         0},
    };
    for (auto& c : cases) {
        // Called again for every case, to reset the fake processor, the variables and the cached
        // result.
        SetUp();
        g_cpu.vendor = c.vendor;
        g_cpu.family = c.family;
        // The time-stamp bit is added to both words, since either may be the one used. Without it
        // each case would go through the long loop measurement.
        g_cpu.edx = c.edx | TSC;
        g_cpu.ext_highest = c.ext_highest;
        g_cpu.ext_edx = c.ext_edx | TSC;
        g_cpu.win95 = c.win95;
        for (auto& [k, v] : c.env) setenv(k, v, 1);
        CPU_identify();
        const CPUINFO& ci = CPU_info;
        EXPECT_EQ(ci.mmx, c.mmx) << c.name;
        EXPECT_EQ(ci.sse, c.sse) << c.name;
        EXPECT_EQ(ci.sse2, c.sse2) << c.name;
        EXPECT_EQ(ci.movnt, c.movnt) << c.name;
        EXPECT_EQ(ci.k3d, c.k3d) << c.name;
    }
}

TEST_F(CpuId, WithoutCpuidOrLeaves) {
    g_cpu.has_cpuid = 0;
    g_cpu.cyrix = 1;
    CPU_identify();
    // Without the instruction only the separate Cyrix probe can say anything, so the vendor stays
    // empty.
    EXPECT_EQ(CPU_info.cyrix, 1);
    EXPECT_STREQ(CPU_info.vendor, "");
    EXPECT_EQ(CPU_info.tsc, 0);

    SetUp();
    // The highest leaf is 0, so only the vendor may be read. The feature bits set below must not
    // show up, and the family stays 0.
    g_cpu.highest = 0;
    g_cpu.vendor = "CyrixInstead";
    g_cpu.edx = MMX | TSC;
    CPU_identify();
    EXPECT_STREQ(CPU_info.vendor, "CyrixInstead");
    // The flag comes from the probe, which answers 0 after the reset, and not from the vendor
    // text.
    EXPECT_EQ(CPU_info.cyrix, 0);
    EXPECT_EQ(CPU_info.mmx, 0);
    EXPECT_EQ(CPU_info.family, 0);
}

TEST_F(CpuId, NoHighResolutionCounterGivesZeroClock) {
    g_cpu.edx = TSC;
    g_cpu.freq = 0;
    // A frequency of 0 means that there is no counter to measure against. The result is 0, with no
    // fallback to the loop.
    EXPECT_EQ(CPU_identify(), 0);
}

TEST_F(CpuId, LoopMeasurementWithoutTimeStampCounter) {
    // 25 ticks a run at 72565 reads a tick: 1814124 reads, 7256496 a second,
    // which a P6-class factor turns into about 300 MHz.
    g_cpu.edx = MMX;
    // The measured value is only near 300 MHz, and rounding to a nominal speed makes it exact.
    EXPECT_EQ(CPU_identify(), 300000000);
    EXPECT_EQ(g_counter_reads, 0);
}

TEST_F(CpuId, TimeStampMeasurementTakesTheSecondSmallestRun) {
    // A run is a hundredth of the counter's second: 10 steps at 1000 ticks
    // each, plus a different extra per run: the first run is dropped, then
    // the second smallest of the rest.
    g_cpu.ticks_per_count = 1000;
    // Without the first run the extras sort to 10, 20, 30, 40, and the second is 20. If the first
    // run counted too, its -999 would come lowest and the answer would rest on 10 instead.
    const int64_t extra[5] = {-999, 30, 10, 20, 40};
    std::memcpy(g_run_extra, extra, sizeof extra);
    EXPECT_EQ(CPU_measuretsc(), (10000 + 20) * 100);
}

TEST(CpuNominalSpeed, RoundsToTheNearestNominalSpeed) {
    // Values lie on, just below and just above nominal speeds: 449 and 451 MHz both go to 450, and
    // 166 goes to 167. The two largest need more than 31 bits, and 0 stays 0.
    struct {
        int64_t hz, want;
    } cases[] = {
        {733000000, 733000000}, {500000000, 500000000},   {449000000, 450000000},   {451000000, 450000000},
        {300000000, 300000000}, {350000000, 350000000},   {233000000, 233000000},   {100000000, 100000000},
        {90000000, 90000000}, // the 30-MHz candidate wins here
        {166000000, 167000000}, {2600000000, 2600000000}, {4500000000, 4500000000}, {0, 0},
        {449499999, 450000000},
    };
    for (auto& c : cases) EXPECT_EQ(CPU_nominalspeed(c.hz), c.want) << c.hz;
}

TEST(CpuReal, IdentifiesThisMachine) {
    CPU_setsource(nullptr);
    CPU_forget();
    int64_t hz = CPU_identify(); // five runs of a hundredth of a second
    EXPECT_EQ(CPU_info.identified, 1);
    EXPECT_EQ(CPU_info.tsc, 1);
    // A variable set on this machine may override the flag. The flag is then compared with itself,
    // so the check always passes.
    EXPECT_EQ(CPU_info.sse2, std::getenv("ISSSE2") ? CPU_info.sse2 : 1);
    EXPECT_GT(hz, 100000000);
    EXPECT_LT(hz, 20000000000);
    // Rounding to a nominal speed leaves whole megahertz.
    EXPECT_EQ(hz % 1000000, 0);
    EXPECT_EQ(CPU_identify(), hz);
    // The counter device does not exist here: every counter call answers 0.
    CPU_performanceforget();
    EXPECT_EQ(CPU_setcounterevent(0, 3), 0);
    EXPECT_EQ(CPU_setcounter(0x60480300, 0, 1, 0), 0);
    EXPECT_EQ(CPU_readcounter(0), 0u);
    EXPECT_EQ(CPU_getfamily(), 0);
    uint32_t msr[2];
    EXPECT_EQ(CPU_readmsr(0x11, msr), 0);
    // With no device open there is nothing to close, and that counts as success.
    EXPECT_EQ(CPU_performancerestore(), 1);
    CPU_performanceforget();
    CPU_forget();
}

// ---- performance counters through a fake device ----

struct MsrWrite {
    uint32_t reg, low, high;
    // Lets whole lists of writes be compared, so the tests check order and number as well as
    // values.
    bool operator==(const MsrWrite&) const = default;
};
std::vector<MsrWrite> g_writes;
std::string g_opened;
uint32_t g_msr11[2];
bool g_close_ok;
int g_closes;

intptr_t fake_open(const char* name) {
    g_opened = name;
    return 42;
}
bool fake_control(intptr_t dev, uint32_t code, const void* in, uint32_t in_size, void* out, uint32_t out_size,
                  uint32_t* returned) {
    if (dev != 42) return false;
    *returned = 0;
    // A register write: three words in, namely the register number and the low and high halves of
    // its value.
    if (code == 0x9C406400 && in_size == 12) {
        const uint32_t* w = static_cast<const uint32_t*>(in);
        g_writes.push_back({w[0], w[1], w[2]});
        return true;
    }
    // A register read: the number goes in and 8 bytes come out. Only 0x11 can be read. It returns
    // g_msr11, which the writes logged above do not change.
    if (code == 0x9C406404 && in_size == 4 && out_size == 8) {
        if (*static_cast<const uint32_t*>(in) != 0x11) return false;
        std::memcpy(out, g_msr11, 8);
        *returned = 8;
        return true;
    }
    return false;
}
bool fake_close(intptr_t) {
    ++g_closes;
    return g_close_ok;
}
uint64_t fake_readpmc(int counter) {
    // The counter's number is part of the value, so a test can see which counter was read.
    return 1000 + counter;
}
const CPU_PERFDEVICE kFakeDevice{fake_open, fake_control, fake_close, fake_readpmc};

std::vector<std::string> g_aborts;
int record_abort(const char* format, ...) {
    // Keeps the format text as it is and ignores the arguments.
    g_aborts.push_back(format);
    return 0;
}

constexpr uint32_t kSelBits = (1u << 18) | (1u << 22);
constexpr uint32_t kUser = 1u << 16, kSystem = 1u << 17;

class CpuCounters : public CpuId {
  protected:
    void SetUp() override {
        CpuId::SetUp();
        g_cpu.edx = TSC;
        g_writes.clear();
        g_opened.clear();
        g_aborts.clear();
        g_close_ok = true;
        g_closes = 0;
        g_msr11[0] = 0xAAAA5555;
        g_msr11[1] = 0x77;
        CPU_setperfdevice(&kFakeDevice);
        // Drops any device state of an earlier test, so the next counter call opens the fake one.
        CPU_performanceforget();
    }
    void TearDown() override {
        CPU_performanceforget();
        CPU_setperfdevice(nullptr);
        // One test replaces the abort hook, and it has to be put back even if that test stops
        // early.
        SYS_aborthook = SYS_abort;
        CpuId::TearDown();
    }
};

TEST_F(CpuCounters, IntelFamily6OpensAndProgramsBothCounters) {
    EXPECT_EQ(CPU_performanceinit(), 1);
    EXPECT_EQ(g_opened, "\\\\.\\GDPERF");
    EXPECT_EQ(CPU_getfamily(), 6);
    // Opening programs both counters with event 0x79 in user and system mode. Each counter has its
    // own register, 0x186 and 0x187.
    const uint32_t low = 0x79 | kUser | kSystem | kSelBits;
    EXPECT_EQ(g_writes, (std::vector<MsrWrite>{{0x186, low, 0}, {0x187, low, 0}}));

    g_writes.clear();
    EXPECT_EQ(CPU_setcounterevent(1, 1), 1); // 0x60480300
    EXPECT_EQ(g_writes, (std::vector<MsrWrite>{{0x187, 0x48 | kUser | kSelBits, 0}}));
    EXPECT_EQ(CPU_readcounter(1), 1001u);

    g_writes.clear();
    EXPECT_EQ(CPU_setcounterevent(0, 0), 1); // event 0 does nothing
    // Events 0 and 4 both succeed without touching a register.
    EXPECT_EQ(CPU_setcounterevent(0, 4), 1);
    EXPECT_TRUE(g_writes.empty());
}

TEST_F(CpuCounters, AcceptanceRules) {
    g_cpu.vendor = "AuthenticAMD";
    ASSERT_EQ(CPU_performanceinit(), 1);
    g_writes.clear();
    // An Intel family-6 code is accepted on AMD opened as family 6 (AMD registers).
    EXPECT_EQ(CPU_setcounter(0x60480300, 0, 1, 0), 1);
    EXPECT_EQ(g_writes, (std::vector<MsrWrite>{{0xC0010000, 0x48 | kUser | kSelBits, 0}}));
    g_writes.clear();
    // The code's top digit is the family and its second byte the event. The third byte has one bit
    // for each counter allowed: 1 is counter 0 only, 2 is counter 1 only, 3 is both. The lowest
    // byte is the unit mask.
    EXPECT_EQ(CPU_setcounter(0x50030300, 0, 1, 0), 0); // family 5 code
    EXPECT_EQ(CPU_setcounter(0x60C10100, 1, 1, 0), 0); // counter 1 not allowed
    EXPECT_EQ(CPU_setcounter(0x60C10300, 2, 1, 0), 0); // no counter 2
    EXPECT_TRUE(g_writes.empty());
    // The last two arguments select user and system mode, here system only. Counter 1 is allowed
    // by the 2 in the code, and the mask 0x55 lands in bits 8 to 15.
    EXPECT_EQ(CPU_setcounter(0x60C10255, 1, 0, 1), 1); // unit mask 0x55
    EXPECT_EQ(g_writes, (std::vector<MsrWrite>{{0xC0010001, 0xC1 | (0x55 << 8) | kSystem | kSelBits, 0}}));
}

TEST_F(CpuCounters, Family5SharesTheControlRegister) {
    g_cpu.family = 5;
    ASSERT_EQ(CPU_performanceinit(), 1);
    EXPECT_TRUE(g_writes.empty());           // family 5 is not programmed on open
    EXPECT_EQ(CPU_setcounterevent(1, 3), 1); // 0x50220300 on counter 1, user only
    // Both counters share register 0x11, counter 1 in the upper 16 bits. The write order is: clear
    // its half, zero the counter in 0x13, then set the event 0x22 with the user bit 0x80. The
    // other half, 0x5555, and the high word 0x77 must come through unchanged.
    EXPECT_EQ(g_writes,
              (std::vector<MsrWrite>{
                  {0x11, 0x00005555, 0x77}, {0x13, 0, 0}, {0x11, 0x00005555 | ((0x22 | 0x80) << 16), 0x77}}));
    g_writes.clear();
    // The call returns 0 although all three writes are made. The fake register still reads
    // 0xAAAA5555, so the upper half is back to 0xAAAA. The mode bits give 0xC0 and bit 8 adds
    // 0x100, which makes 0x01C0.
    EXPECT_EQ(CPU_setcounter(0x503F0100, 0, 1, 1), 0); // event 0x3F sets bit 8 instead
    EXPECT_EQ(g_writes,
              (std::vector<MsrWrite>{{0x11, 0xAAAA0000, 0x77}, {0x12, 0, 0}, {0x11, 0xAAAA01C0, 0x77}}));
}

TEST_F(CpuCounters, WhoGetsTheDevice) {
    struct {
        const char* vendor;
        uint32_t family;
        int win95;
        int available;
        const char* name;
    } cases[] = {
        {"GenuineIntel", 6, 1, 1, "\\\\.\\GDPERF.VXD"},
        {"AuthenticAMD", 5, 0, 0, ""}, // AMD needs the P6 class
        {"CyrixInstead", 6, 0, 0, ""},
        {"GenuineIntel", 15, 0, 0, "\\\\.\\GDPERF"}, // opened, wrong family, closed again
    };
    for (auto& c : cases) {
        SetUp();
        g_cpu.vendor = c.vendor;
        g_cpu.family = c.family;
        g_cpu.win95 = c.win95;
        // There is no init call before this, so the first counter call has to open the device
        // itself.
        EXPECT_EQ(CPU_setcounterevent(0, 1), c.available) << c.vendor << c.family;
        EXPECT_EQ(g_opened, c.name) << c.vendor << c.family;
        EXPECT_EQ(CPU_readcounter(0), c.available ? 1000u : 0u);
    }
    // Each setup resets the count, so the single close belongs to the last case, where the device
    // was opened and then given up because of the family.
    EXPECT_EQ(g_closes, 1);
}

TEST_F(CpuCounters, RestoreClosesOnceAndReportsFailure) {
    SYS_aborthook = record_abort;
    ASSERT_EQ(CPU_performanceinit(), 1);
    g_close_ok = false;
    EXPECT_EQ(CPU_performancerestore(), 0);
    // After a failed close the device is treated as gone: the second call has nothing to do,
    // returns 1 and does not close again.
    EXPECT_EQ(CPU_performancerestore(), 1);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_aborts, (std::vector<std::string>{"CPU_performancerestore - FAILED TO SHUTDOWN.\n"}));
    // The read does not open the device again. It answers 0 instead of the fake's 1000.
    EXPECT_EQ(CPU_readcounter(0), 0u);
}

} // namespace
