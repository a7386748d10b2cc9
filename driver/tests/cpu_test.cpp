// The driver's processor probe over tables of processor answers, and the
// three fill kernels over every start alignment.
#include "driver/cpu.h"
#include "driver/version.h"

#include <gtest/gtest.h>

#include <cpuid.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A scripted processor. The four callbacks below receive it through the user pointer and answer
// from its fields, and asked records every leaf requested, in order. The tests fill it by position
// in braces, so a field added or moved here shifts every row that builds one.
struct FakeCpu {
    bool cpuid;
    bool cyrix;
    uint32_t highest;
    // Must hold at least twelve characters, since leaf 0 copies twelve bytes without looking for
    // the end.
    const char* vendor;
    uint32_t leaf1eax;
    uint32_t leaf1edx;
    uint32_t extedx;
    bool win95;
    std::vector<uint32_t> asked;
};

int fakeHas(void* u) {
    return static_cast<FakeCpu*>(u)->cpuid;
}
int fakeCyrix(void* u) {
    return static_cast<FakeCpu*>(u)->cyrix;
}
int fakeWin95(void* u) {
    return static_cast<FakeCpu*>(u)->win95;
}
// Answers one leaf as eax, ebx, ecx, edx in out[0] to out[3]. A leaf with no script, such as 2, is
// still recorded and gives four zeros.
void fakeCpuid(void* u, uint32_t leaf, uint32_t out[4]) {
    FakeCpu* c = static_cast<FakeCpu*>(u);
    c->asked.push_back(leaf);
    out[0] = out[1] = out[2] = out[3] = 0;
    if (leaf == 0) {
        out[0] = c->highest;
        // The maker's text is spread over ebx, edx, ecx in that order: "GenuineIntel" puts "Genu"
        // in out[1], "ineI" in out[3] and "ntel" in out[2].
        std::memcpy(&out[1], c->vendor + 0, 4);
        std::memcpy(&out[3], c->vendor + 4, 4);
        std::memcpy(&out[2], c->vendor + 8, 4);
    } else if (leaf == 1) {
        out[0] = c->leaf1eax;
        out[3] = c->leaf1edx;
    } else if (leaf == 3) {
        // Four different words, so a serial stored in the wrong order shows.
        out[0] = 0x1111, out[1] = 0x2222, out[2] = 0x3333, out[3] = 0x4444;
    } else if (leaf == 0x80000001u) {
        out[3] = c->extedx;
    }
}

// Takes the fake by reference, so the leaves the probe asks for stay in the caller's object for
// checking.
DRVCPU probe(FakeCpu& c) {
    DRVCPUSOURCE src{fakeHas, fakeCyrix, fakeCpuid, fakeWin95, &c};
    DRVCPU out;
    std::memset(&out, 0xAB, sizeof out); // every fact must be cleared
    DRV_probecpu(&out, &src);
    return out;
}

// Bit positions in the feature words. MMX and CMOV use the same bit in leaf 1 and in the extended
// word, so a row tells the two words apart by setting a bit in only one of them.
constexpr uint32_t kSSE = 1u << 25, kMMX = 1u << 23, k3DN = 1u << 31, kTSC = 1u << 4, kCMOV = 1u << 15;

// Packs a leaf 1 signature: fms(6, 8, 3) is 0x683. Nothing is masked, so each argument must stay
// below 16 or it spills into the next field.
uint32_t fms(uint32_t family, uint32_t model, uint32_t stepping) {
    return (family << 8) | (model << 4) | stepping;
}

// Sets a variable for one scope. The end of the scope removes the variable; it does not bring back
// an earlier value.
struct EnvGuard {
    std::string name;
    EnvGuard(const char* n, const char* v) : name(n) { setenv(n, v, 1); }
    ~EnvGuard() { unsetenv(name.c_str()); }
};

} // namespace

TEST(DriverCpu, ProbeTable) {
    struct Case {
        const char* what;
        FakeCpu cpu;
        // Expected facts, in the order the rows list them. f5 and f6 are thresholds, not equality:
        // a family 6 row expects both to be 1.
        int vendor, family, model, stepping, f5, f6, sse, mmx, k3d, tsc, cmov;
    };
    // Rows give leaf 1 and the extended word different bits, so the result shows which word was
    // used. In the AMD family 6 row leaf 1 alone has SSE and TSC and both are expected as 0, while
    // MMX, 3DNow! and CMOV come from the extended word.
    const Case cases[] = {
        {"Intel family 6 with SSE",
         {true, false, 2, "GenuineIntel", fms(6, 8, 3), kSSE | kMMX | kTSC | kCMOV, 0, false, {}},
         DRV_VENDOR_INTEL,
         6,
         8,
         3,
         1,
         1,
         1,
         1,
         0,
         1,
         1},
        {"Intel family 5 with MMX",
         {true, false, 1, "GenuineIntel", fms(5, 4, 4), kMMX | kTSC, 0, false, {}},
         DRV_VENDOR_INTEL,
         5,
         4,
         4,
         1,
         0,
         0,
         1,
         0,
         1,
         0},
        // AMD from family 5 on: the extended word, whose bit 31 is 3DNow!.
        {"AMD family 6 from the extended word",
         {true, false, 1, "AuthenticAMD", fms(6, 2, 1), kSSE | kTSC, k3DN | kMMX | kCMOV, false, {}},
         DRV_VENDOR_AMD,
         6,
         2,
         1,
         1,
         1,
         0,
         1,
         1,
         0,
         1},
        {"AMD family 4 from leaf 1",
         {true, false, 1, "AuthenticAMD", fms(4, 7, 0), kTSC, k3DN | kMMX, false, {}},
         DRV_VENDOR_AMD,
         4,
         7,
         0,
         0,
         0,
         0,
         0,
         0,
         1,
         0},
        {"Centaur family 5 from the extended word",
         {true, false, 1, "CentaurHauls", fms(5, 8, 5), kMMX, k3DN | kMMX, false, {}},
         DRV_VENDOR_CENTAUR,
         5,
         8,
         5,
         1,
         0,
         0,
         1,
         1,
         0,
         0},
        {"Cyrix family 6 from leaf 1",
         {true, false, 1, "CyrixInstead", fms(6, 0, 1), kMMX | kCMOV, k3DN, false, {}},
         DRV_VENDOR_CYRIX,
         6,
         0,
         1,
         1,
         1,
         0,
         1,
         0,
         0,
         1},
        {"an unknown maker",
         {true, false, 1, "SomebodyElse", fms(6, 1, 1), kMMX, 0, false, {}},
         DRV_VENDOR_UNKNOWN,
         6,
         1,
         1,
         1,
         1,
         0,
         1,
         0,
         0,
         0},
        {"highest leaf 0 ends the probe",
         {true, false, 0, "GenuineIntel", fms(6, 8, 3), kSSE | kMMX, 0, false, {}},
         DRV_VENDOR_UNKNOWN,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"the old system has no SSE state",
         {true, false, 1, "GenuineIntel", fms(6, 8, 3), kSSE | kMMX, 0, true, {}},
         DRV_VENDOR_INTEL,
         6,
         8,
         3,
         1,
         1,
         0,
         1,
         0,
         0,
         0},
        {"no CPUID: only the Cyrix test",
         {false, true, 3, "GenuineIntel", fms(6, 8, 3), kSSE, 0, false, {}},
         DRV_VENDOR_CYRIX,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
        {"no CPUID and no Cyrix",
         {false, false, 3, "GenuineIntel", fms(6, 8, 3), kSSE, 0, false, {}},
         DRV_VENDOR_UNKNOWN,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Copied because the probe appends to asked and the table is const.
        FakeCpu cpu = c.cpu;
        const DRVCPU r = probe(cpu);
        EXPECT_EQ(r.vendor, c.vendor);
        EXPECT_EQ(r.family, c.family);
        EXPECT_EQ(r.model, c.model);
        EXPECT_EQ(r.stepping, c.stepping);
        EXPECT_EQ(r.family5, c.f5);
        EXPECT_EQ(r.family6, c.f6);
        EXPECT_EQ(r.sse, c.sse);
        EXPECT_EQ(r.mmx, c.mmx);
        EXPECT_EQ(r.k3d, c.k3d);
        EXPECT_EQ(r.tsc, c.tsc);
        EXPECT_EQ(r.cmov, c.cmov);
        // Holds for every row: those with CPUID stop at leaf 2 or lower, and those that claim leaf
        // 3 have no CPUID.
        EXPECT_EQ(r.hasserial, 0);
        // The text is kept even for an unknown maker and when leaf 0 is the highest. Without CPUID
        // it must be empty, although the fake still carries a vendor.
        if (cpu.cpuid) {
            EXPECT_EQ(std::string(r.vendortext), c.cpu.vendor);
        } else {
            EXPECT_STREQ(r.vendortext, "");
        }
    }
}

TEST(DriverCpu, SerialWordsOnlyFromLeafThree) {
    FakeCpu two{true, false, 2, "GenuineIntel", fms(6, 8, 3), kSSE, 0, false, {}};
    DRVCPU r = probe(two);
    EXPECT_EQ(r.hasserial, 0);
    // The exact list also shows that this Intel probe never asks for the extended leaf, and that
    // leaf 3 is not tried when the processor stops at 2.
    EXPECT_EQ(two.asked, (std::vector<uint32_t>{0, 1, 2}));
    FakeCpu three{true, false, 3, "GenuineIntel", fms(6, 8, 3), kSSE, 0, false, {}};
    r = probe(three);
    EXPECT_EQ(r.hasserial, 1);
    EXPECT_EQ(r.serial[0], 0x1111u);
    EXPECT_EQ(r.serial[3], 0x4444u);
    EXPECT_EQ(three.asked, (std::vector<uint32_t>{0, 1, 2, 3}));
}

TEST(DriverCpu, EnvironmentOverrides) {
    FakeCpu sse{true, false, 1, "GenuineIntel", fms(6, 8, 3), kSSE | kMMX, 0, false, {}};
    {
        EnvGuard kni("ISKNI", "0");
        EXPECT_EQ(probe(sse).sse, 0);
    }
    {
        // The old system loses SSE, and ISKNI gives it back.
        FakeCpu old = sse;
        // With win95 set and no override the same processor would report no SSE, as the table's
        // old system row expects.
        old.win95 = true;
        EnvGuard kni("ISKNI", "1");
        EXPECT_EQ(probe(old).sse, 1);
    }
    {
        EnvGuard mmx("ISMMX", "0");
        EnvGuard k3d("ISK3D", "1");
        // Each variable changes its own fact only: SSE stays 1 here because ISKNI is not set.
        const DRVCPU r = probe(sse);
        EXPECT_EQ(r.mmx, 0);
        EXPECT_EQ(r.k3d, 1);
        EXPECT_EQ(r.sse, 1);
    }
    {
        // Without CPUID there is nothing to override.
        FakeCpu none{false, false, 0, "GenuineIntel", 0, 0, 0, false, {}};
        EnvGuard mmx("ISMMX", "1");
        EXPECT_EQ(probe(none).mmx, 0);
    }
}

// Checks the real probe against a direct CPUID call, so it needs a processor of family 5 or later
// that has the instruction.
TEST(DriverCpu, ThisProcessor) {
    ASSERT_EQ(DRV_hascpuid(), 1);
    uint32_t a, b, c, d;
    __cpuid(0, a, b, c, d);
    // Twelve characters and a zero to end the text.
    char vendor[13] = {};
    std::memcpy(vendor, &b, 4), std::memcpy(vendor + 4, &d, 4), std::memcpy(vendor + 8, &c, 4);
    DRV_detectcpu();
    EXPECT_STREQ(DRV_cpu.vendortext, vendor);
    EXPECT_GE(DRV_cpu.family, 5);
    // The flag must be exactly 0 or 1, since it is compared with the result of a comparison.
    EXPECT_EQ(DRV_cpu.family6, DRV_cpu.family >= 6);
}

TEST(DriverFill, EveryKernelEveryAlignment) {
    using Kernel = void (*)(void*, uint32_t, size_t);
    const struct {
        const char* name;
        Kernel fill;
    } kernels[] = {{"plain", DRV_fill32}, {"mmx", DRV_fillmmx}, {"sse", DRV_fillsse}};
    // Byte counts, not words. They sit on and beside 4, 8, 16, 32 and 64, where a kernel may pass
    // from single bytes to wider stores, and include 0, which must write nothing.
    const size_t counts[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   15,  16,  17,
                             24, 31, 32, 33, 40, 47, 63, 64, 65, 100, 255, 3840};
    const uint32_t patterns[] = {0x11223344u, 0x5A5A5A5Au, 0u, 0xFFFFFFFFu};
    constexpr size_t kGuard = 64;
    // 4096 bytes. The furthest use is 63 to align, 64 of guard, 31 of offset, 3840 filled and 64
    // of guard, 4062 in all.
    std::vector<uint8_t> store(3840 + 3 * kGuard + 64);
    // An address 16 past a boundary skips 48 bytes; the outer remainder turns a skip of 64 into 0
    // when the store is already aligned.
    uint8_t* base = store.data() + (64 - uintptr_t(store.data()) % 64) % 64; // 64-aligned
    for (const auto& k : kernels)
        for (uint32_t pat : patterns)
            for (size_t count : counts)
                for (size_t offset = 0; offset < 32; ++offset) {
                    // 0xEE occurs in none of the patterns, so a stray write into a guard cannot
                    // pass unseen.
                    std::fill(store.begin(), store.end(), uint8_t(0xEE));
                    uint8_t* dst = base + kGuard + offset;
                    k.fill(dst, pat, count);
                    bool ok = true;
                    // The pattern starts at dst whatever its alignment: 0x11223344 is laid down as
                    // 44 33 22 11, and a count of 5 ends with another 44.
                    for (size_t i = 0; i < count && ok; ++i) ok = dst[i] == uint8_t(pat >> (8 * (i % 4)));
                    for (size_t i = 0; i < kGuard && ok; ++i)
                        ok = dst[-1 - ptrdiff_t(i)] == 0xEE && dst[count + i] == 0xEE;
                    ASSERT_TRUE(ok) << k.name << " pattern " << std::hex << pat << std::dec << " count "
                                    << count << " offset " << offset;
                }
}

TEST(DriverFill, ChoiceFollowsTheProbe) {
    const DRVCPU saved = DRV_cpu;
    // The fill starts at the odd offset 3, which leaves a byte to check on either side, at 2 and
    // 3843.
    alignas(32) uint8_t table[3840 + 8];
    for (int choice = 0; choice < 3; ++choice) {
        // Choice 0 claims neither extension, 1 claims MMX alone and 2 claims both. The bytes must
        // come out the same each time.
        DRV_cpu.sse = choice == 2;
        DRV_cpu.mmx = choice >= 1;
        std::memset(table, 0xEE, sizeof table);
        DRV_fill(table + 3, 0x5A5A5A5Au, 3840);
        EXPECT_EQ(table[2], 0xEE);
        for (size_t i = 0; i < 3840; ++i)
            ASSERT_EQ(table[3 + i], 0x5A) << "choice " << choice << " byte " << i;
        EXPECT_EQ(table[3 + 3840], 0xEE);
    }
    // DRV_cpu is shared by the whole process, so later tests need the real facts back.
    DRV_cpu = saved;
}

// Versions are ordered as text, not as numbers: "3.2" sorts after "3.10" and scores 95. In these
// rows 3.01 to 3.10 score 100, later ones 95 and earlier ones 0. Old means 3.03 or below, and text
// without a digit is neither scored nor old.
TEST(DriverVersion, TextComparisonFromTheFirstDigit) {
    const struct {
        const char* version;
        int score, old;
    } cases[] = {
        {"3.10.9", 100, 0},  {"3.03", 100, 1}, {"3.2", 95, 0},      {"3.00", 0, 1},   {"Glide 3.03", 100, 1},
        {"3.10.00", 100, 0}, {"3.01", 100, 1}, {"3.10.10", 100, 0}, {"3.11", 95, 0},  {"", 0, 0},
        {"no digits", 0, 0}, {"v4.0", 95, 0},  {"2.46", 0, 1},      {"3.10", 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(DRV_versionscore(c.version), c.score);
        EXPECT_EQ(DRV_isoldglide(c.version), c.old);
    }
    EXPECT_EQ(DRV_versionscore(nullptr), 0);
}
