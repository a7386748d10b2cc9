// Memory copy and fill, whole pages and the memory status.
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

// Going through the iterators converts each int to uint8_t, which lets the tables list plain
// literals such as 0x44 without casts.
std::vector<uint8_t> bytes(std::initializer_list<int> l) {
    return std::vector<uint8_t>(l.begin(), l.end());
}

TEST(MemOps, FillStoresThePatternLittleEndianWithTheLowBytesLast) {
    struct Case {
        const char* what;
        // MEM_fill8, MEM_fill16 and MEM_fill32 take the count before the value, the other fills
        // after it; lambdas without captures turn them into one pointer type. Counts are in bytes,
        // so fill16 with 5 stores EF BE EF BE EF, and -4 stores nothing.
        void (*fill)(void*);
        std::vector<uint8_t> want;
    } cases[] = {
        {"fill 7", [](void* d) { MEM_fill(d, 0x11223344, 7); },
         bytes({0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0})},
        {"fill 1", [](void* d) { MEM_fill(d, 0x11223344, 1); }, bytes({0x44, 0, 0, 0, 0, 0, 0, 0})},
        {"fill 0", [](void* d) { MEM_fill(d, 0x11223344, 0); }, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {"fill -4", [](void* d) { MEM_fill(d, 0x11223344, -4); }, bytes({0, 0, 0, 0, 0, 0, 0, 0})},
        {"fill8", [](void* d) { MEM_fill8(d, 5, 0x1A7); }, bytes({0xA7, 0xA7, 0xA7, 0xA7, 0xA7, 0, 0, 0})},
        {"fill16", [](void* d) { MEM_fill16(d, 5, 0xBEEF); }, bytes({0xEF, 0xBE, 0xEF, 0xBE, 0xEF, 0, 0, 0})},
        {"fill32", [](void* d) { MEM_fill32(d, 6, 0xA1B2C3D4); },
         bytes({0xD4, 0xC3, 0xB2, 0xA1, 0xD4, 0xC3, 0, 0})},
        {"fillmmx", [](void* d) { MEM_fillmmx(d, 0x01020304, 8); }, bytes({4, 3, 2, 1, 4, 3, 2, 1})},
        {"fillstream", [](void* d) { MEM_fillstream(d, 0x01020304, 3); }, bytes({4, 3, 2, 0, 0, 0, 0, 0})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Bytes past the count must still be 0 afterwards, so a fill that runs too far shows up.
        std::vector<uint8_t> buf(8, 0);
        k.fill(buf.data());
        EXPECT_EQ(buf, k.want);
    }
    std::vector<uint8_t> buf(1000, 7);
    MEM_clear(buf.data() + 1, 998);
    EXPECT_EQ(buf[0], 7);
    EXPECT_EQ(buf[999], 7);
    EXPECT_EQ(std::accumulate(buf.begin() + 1, buf.end() - 1, 0), 0);
}

TEST(MemOps, EveryCopyPathGivesTheSameResult) {
    void (*paths[])(void*, const void*, int) = {MEM_copy, MEM_copymmx, MEM_copyfpu, MEM_copystream,
                                                MEM_copydwords};
    std::vector<uint8_t> src(3000);
    for (size_t i = 0; i < src.size(); i++) src[i] = (uint8_t)(i * 7 + 1);
    for (auto copy : paths) {
        for (int soff : {0, 1, 3}) {
            // The destination starts at 5 and the odd counts leave tails, so a path that works in
            // whole words still has to finish the odd bytes; the 0xEE filling exposes writes
            // outside the range.
            for (int n : {0, 1, 7, 31, 129, 2900}) {
                std::vector<uint8_t> dst(3000, 0xEE);
                copy(dst.data() + 5, src.data() + soff, n);
                for (int i = 0; i < 3000; i++) {
                    uint8_t want = (i >= 5 && i < 5 + n) ? src[i - 5 + soff] : 0xEE;
                    ASSERT_EQ(dst[i], want) << "offset " << soff << " count " << n << " byte " << i;
                }
            }
        }
    }
}

TEST(MemOps, MoveHandlesOverlapBothWays) {
    std::vector<uint8_t> a(20);
    std::iota(a.begin(), a.end(), 0);
    // The ranges share six bytes. A plain upward byte loop would reread what it had just written
    // and repeat 0, 1, 2, 3 up to the end.
    MEM_move(a.data() + 4, a.data(), 10); // source below destination
    EXPECT_EQ(a, bytes({0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 14, 15, 16, 17, 18, 19}));
    std::iota(a.begin(), a.end(), 0);
    MEM_move(a.data(), a.data() + 4, 10);
    EXPECT_EQ(a, bytes({4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    std::iota(a.begin(), a.end(), 0);
    MEM_bcopy(a.data(), a.data() + 2, 5); // source first
    EXPECT_EQ(a[2], 0);
    // A plain upward loop would leave 0 here: a[4] would take the 0 already put in a[2], and a[6]
    // would take it from a[4].
    EXPECT_EQ(a[6], 4);
    EXPECT_EQ(a[7], 7);
}

TEST(MemPages, RoundedUpToWholeZeroedPages) {
    size_t n = 1;
    auto* p = (uint8_t*)SYS_allocpages(&n);
    ASSERT_NE(p, nullptr);
    // The count is read and written back, so the caller learns how much it really got.
    EXPECT_EQ(n, 4096u);
    for (size_t i = 0; i < n; i++) ASSERT_EQ(p[i], 0);
    p[n - 1] = 1;
    SYS_freepages(p);
    n = 4097;
    p = (uint8_t*)SYS_allocpages(&n);
    EXPECT_EQ(n, 8192u);
    SYS_freepages(p);
    SYS_freepages(nullptr);
}

TEST(MemStatus, UsableIsTotalLessTheLockedDefault) {
    uint32_t total = MEM_totalphys();
    // The locked default is 6 MB. A total below it would make the unsigned subtraction further
    // down wrap.
    EXPECT_GT(total, 6291456u);
    EXPECT_LE(MEM_availphys(), total);
    EXPECT_GT(MEM_availpagefile(), 0u);
    EXPECT_EQ(MEM_usablephys(), total - 6291456u);
}

} // namespace
