// The memory manager's heaps: placement, splitting, coalescing, resizing,
// alignment, and the safety of sizes near the limits.
#include "sys/mem/block.h"
#include "sys/mem/mem.h"
#include "sys/memview/memview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#if defined(HOCKEY_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using namespace memblk;

namespace {

// Slots 0 and 1 share one heap, so the tests use a slot clear of both. The number is also ORed
// into an allocation's flags, whose low bits name the heap.
constexpr int IDX = 5;
constexpr int AREA = 1 << 16;

// Walks a heap from LOW to HIGH and around its free list, checking links,
// order, spans and coalescing. Returns the number of free blocks.
int checkheap(int index) {
    HEAP* h = heap(index);
    if (!h) {
        // ADD_FAILURE and a return value stand in for ASSERT_*, which googletest allows just in
        // functions that return void.
        ADD_FAILURE() << "no heap " << index;
        return -1;
    }
    uint8_t* base = memblk::base(h);
    std::vector<uint8_t*> frees;
    // LOW has no block before it and HIGH none after it, so null ends the chain both ways.
    uint8_t* before = nullptr;
    bool beforefree = false;
    for (uint8_t* b = low(h); b; b = next(base, b)) {
        EXPECT_EQ(prev(base, b), before);
        if (before) {
            EXPECT_GT(b, before);
        }
        uint8_t* n = next(base, b);
        if (tag(b) == TAG_FREE) {
            EXPECT_TRUE(flags(b) & MEM_ONFREELIST);
            EXPECT_FALSE(beforefree) << "two free blocks side by side";
            // A free block's size includes its header and reaches right up to the next block. A
            // used block's size counts just its content; trailer, name and rounding may follow
            // before the next header, hence the <= further down.
            EXPECT_EQ(memblk::size(b), (uint32_t)(n - b));
            EXPECT_GE(memblk::size(b), (uint32_t)FREEBLOCK);
            frees.push_back(b);
            beforefree = true;
        } else {
            EXPECT_EQ(tag(b), TAG_USED);
            if (n) {
                EXPECT_LE(data(b) + memblk::size(b) + h->trailersize, n);
            }
            beforefree = false;
        }
        before = b;
    }
    EXPECT_EQ(before, high(h));
    uint8_t* hd = head(h);
    size_t i = 0;
    // The free list is a ring closed by the head. Stopping once i passes the number of free blocks
    // keeps a broken link from looping forever, and the count check below then fails.
    for (uint8_t* b = fnext(base, hd); b != hd && i <= frees.size(); b = fnext(base, b), i++) {
        EXPECT_EQ(fprev(base, fnext(base, b)), b);
        if (i < frees.size()) {
            EXPECT_EQ(b, frees[i]) << "free list out of address order";
        }
    }
    EXPECT_EQ(i, frees.size());
    // The index answers for the same list.
    uint32_t largest = 0;
    for (uint8_t* b : frees) largest = std::max(largest, memblk::size(b));
    EXPECT_EQ(MEM_heaplargestfree(index), (int)largest);
    return (int)frees.size();
}

// Where a walk of the free list from the low end puts a block of size n
// (trailer t) with alignment a and offset: the data address, or 0.
uintptr_t firstfit(int index, long long n, long long t, long long a, long long offset) {
    HEAP* h = heap(index);
    uint8_t* base = memblk::base(h);
    // The search reserves the worst padding, a - 1, before it looks at an address. For 100 bytes
    // at alignment 8 that makes 100 + 7 + 16 = 123, so a hole of 120 bytes is passed over although
    // the placed block would take up just 120.
    long long f = std::max(n + t, 8LL);
    long long need = f + a - 1 + MEM_HEADERSIZE;
    for (uint8_t* b = fnext(base, head(h)); b != head(h); b = fnext(base, b))
        if ((long long)memblk::size(b) >= need)
            return (((uintptr_t)b + (uintptr_t)(a - 1 + offset + MEM_HEADERSIZE)) & ~(uintptr_t)(a - 1)) -
                   (uintptr_t)offset;
    return 0;
}

class MemHeap : public ::testing::Test {
  protected:
    uint8_t* area = nullptr;
    int span0 = 0;

    void SetUp() override {
        area = (uint8_t*)std::aligned_alloc(64, AREA);
        span0 = MEM_createheap(IDX, "TEST", area, AREA, 8, 64, 0, 0, 0, 0, 1, nullptr);
        ASSERT_GT(span0, 0);
    }
    void TearDown() override {
        // The heap's own records lie inside area, so the heap has to leave the table before the
        // memory goes.
        MEM_removeheap(IDX);
        std::free(area);
    }
    void* alloc(int size, int flags = 0) { return MEM_alloc("blk", size, IDX | flags); }
    // Takes the whole of the largest free block.
    void* fill() {
        // Taking off 16 for the header and 7 for alignment padding makes the request need exactly
        // s bytes, so nothing is left to split off. A full heap gives null.
        int s = MEM_heaplargestfree(IDX);
        return s ? alloc(s - 16 - 7) : nullptr;
    }
    uint8_t* highblock() { return high(heap(IDX)); }
};

TEST_F(MemHeap, FreshHeapHasOneFreeBlockBetweenTheBoundaries) {
    EXPECT_EQ(checkheap(IDX), 1);
    EXPECT_EQ(MEM_heaplargestfree(IDX), span0);
    // The first free block starts 112 bytes in for a 64-aligned area.
    EXPECT_EQ(fnext(area, head(heap(IDX))), area + 112);
    EXPECT_STREQ(heap(IDX)->name, "TEST");
}

TEST_F(MemHeap, LowAllocationsFollowEachOtherAndHighComesFromTheTop) {
    uint8_t* a = (uint8_t*)alloc(100);
    uint8_t* b = (uint8_t*)alloc(100);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(b - a, 120); // 100 rounded to 104, plus the header
    EXPECT_EQ(MEM_blocksize(a), 100);
    uint8_t* h1 = (uint8_t*)alloc(100, MEM_HIGHEND);
    uint8_t* h2 = (uint8_t*)alloc(100, MEM_HIGHEND);
    ASSERT_TRUE(h1 && h2);
    EXPECT_LE(h1 + 100, highblock());
    // The content is pushed against HIGH and then rounded down to 8, so the gap is at most 7. The
    // second block ends below the first one's header: h1 - 16 - 100, rounded down, is h1 - 120.
    EXPECT_GT(h1 + 100 + 8, highblock());
    EXPECT_EQ(h1 - h2, 120);
    EXPECT_EQ(MEM_blockflags(h1) & (MEM_HIGHEND | MEM_HEAPMASK), (unsigned)(MEM_HIGHEND | IDX));
    EXPECT_EQ(checkheap(IDX), 1);
}

// Three holes, the middle one largest; the tail of the heap is taken.
TEST_F(MemHeap, FirstFitAndLargestFromEitherEnd) {
    uint8_t* a = (uint8_t*)alloc(300);
    // The 8-byte blocks stay allocated to keep the three holes from merging, and fill() takes the
    // tail so that no request can be met from there.
    alloc(8);
    uint8_t* b = (uint8_t*)alloc(1000);
    alloc(8);
    uint8_t* c = (uint8_t*)alloc(300);
    alloc(8);
    ASSERT_TRUE(fill());
    EXPECT_EQ(MEM_heaplargestfree(IDX), 0);
    MEM_free(a), MEM_free(b), MEM_free(c);
    ASSERT_EQ(checkheap(IDX), 3);

    struct Case {
        // hole is the data address of the freed block that must be chosen, and top says that the
        // new block sits at its upper end. c has room for 304 bytes, so a 100-byte block from the
        // high end lands at c + 200.
        int flags;
        uint8_t* hole;
        int holesize;
        bool top;
    } cases[] = {
        {0, a, 300, false},
        {MEM_HIGHEND, c, 300, true},
        {MEM_LARGEST, b, 1000, false},
        {MEM_LARGEST | MEM_HIGHEND, b, 1000, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flags);
        uint8_t* p = (uint8_t*)alloc(100, k.flags);
        ASSERT_TRUE(p);
        if (k.top) {
            EXPECT_GT(p, k.hole + k.holesize - 100 - 8);
            EXPECT_LE(p + 100, k.hole + k.holesize + 8);
        } else {
            EXPECT_EQ(p, k.hole);
        }
        MEM_free(p);
        EXPECT_EQ(checkheap(IDX), 3);
    }
    // Too big for any hole, even for largest.
    EXPECT_EQ(alloc(1001), nullptr);
    // Largest mode wants 16 bytes more than first fit does. The middle hole spans 1016 bytes, so
    // 900 + 23 = 923 is compared with 1000 and fits.
    EXPECT_EQ(alloc(900, MEM_LARGEST) != nullptr, true);
}

// need = content + 7 + 16; the block is split only when more than 64 is left.
TEST_F(MemHeap, SplitAtThe64ByteBoundary) {
    struct Case {
        int extra;
        bool split;
    } cases[] = {{0, false}, {63, false}, {64, false}, {65, true}, {200, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.extra);
        // extra is what remains of the free block once the need is taken out. At 65 the content
        // ends 72 bytes before HIGH and a free block is made there; at 64 the rest stays with the
        // used block.
        int size = span0 - 23 - k.extra;
        uint8_t* p = (uint8_t*)alloc(size);
        ASSERT_TRUE(p);
        EXPECT_EQ(MEM_blocksize(p), size);
        EXPECT_EQ(checkheap(IDX), k.split ? 1 : 0);
        EXPECT_EQ(MEM_heaplargestfree(IDX) > 0, k.split);
        if (!k.split) {
            EXPECT_EQ(next(area, header(p)), highblock());
        }
        MEM_free(p);
        EXPECT_EQ(MEM_heaplargestfree(IDX), span0);
    }
}

TEST_F(MemHeap, CoalescesInEveryOrder) {
    int order[3] = {0, 1, 2};
    // Starting from sorted order, std::next_permutation visits all six orders, so blocks merge
    // with a free neighbour below, above and on both sides.
    do {
        SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
        uint8_t* p[3];
        for (auto& q : p) q = (uint8_t*)alloc(100);
        // Keeps the third block from merging into the tail, so the three can be measured alone.
        uint8_t* guard = (uint8_t*)alloc(8);
        for (int i : order) {
            EXPECT_EQ(MEM_free(p[i]), 1);
            checkheap(IDX);
        }
        EXPECT_EQ(checkheap(IDX), 2); // the three as one, and the tail
        uint8_t* whole = header(p[0]);
        EXPECT_EQ(memblk::size(whole), (uint32_t)(header(guard) - whole));
        // The merged block is found again by first fit.
        uint8_t* again = (uint8_t*)alloc(3 * 120 - 16 - 23);
        // 321 bytes need 344 of the merged 360. The 16 left over are too few to split off, so the
        // block takes the whole hole.
        EXPECT_EQ(again, p[0]);
        MEM_free(again);
        MEM_free(guard);
        EXPECT_EQ(checkheap(IDX), 1);
        EXPECT_EQ(MEM_heaplargestfree(IDX), span0);
    } while (std::next_permutation(order, order + 3));
}

TEST_F(MemHeap, ResizeInPlace) {
    uint8_t* a = (uint8_t*)alloc(100);
    uint8_t* b = (uint8_t*)alloc(1000);
    uint8_t* g = (uint8_t*)alloc(8);
    for (int i = 0; i < 100; i++) b[i] = (uint8_t)i;

    // Smaller, more than 64 left over: the rest goes back to the free list.
    EXPECT_EQ(MEM_resize(b, 100), b);
    EXPECT_EQ(MEM_blocksize(b), 100);
    // g keeps the released part from joining the tail, hence two free blocks.
    EXPECT_EQ(checkheap(IDX), 2);
    for (int i = 0; i < 100; i++) ASSERT_EQ(b[i], (uint8_t)i);

    // Smaller by 64 or less: kept as slack.
    EXPECT_EQ(MEM_resize(a, 60), a);
    EXPECT_EQ(MEM_blocksize(a), 60);
    // The room was 104 bytes and 64 are now needed. The 40 left over are too few to split off, so
    // b's header is still the next one.
    EXPECT_EQ(next(area, header(a)), header(b));
    EXPECT_EQ(checkheap(IDX), 2);

    // -1: every byte up to the next used block, taking the free block after.
    EXPECT_EQ(MEM_resize(b, -1), b);
    EXPECT_EQ(MEM_blocksize(b), header(g) - b);
    EXPECT_EQ(checkheap(IDX), 1);
    for (int i = 0; i < 100; i++) ASSERT_EQ(b[i], (uint8_t)i);
    std::fill(b, b + MEM_blocksize(b), 0xAB); // all of it is usable

    // Bigger than the room there is: the room, no more.
    EXPECT_EQ(MEM_resize(a, 5000), a);
    // Asking for too much still returns the block, cut to the 104 bytes in front of b's header. A
    // caller learns this from MEM_blocksize, not from a null result.
    EXPECT_EQ(MEM_blocksize(a), 104);
    // 0 to 7 count as 8; the 80 bytes behind go back to the free list.
    EXPECT_EQ(MEM_resize(a, 3), a);
    EXPECT_EQ(MEM_blocksize(a), 8);
    EXPECT_EQ(checkheap(IDX), 2);
    EXPECT_EQ(memblk::size(next(area, header(a))), 80u);
}

TEST_F(MemHeap, AlignmentWithOffset) {
    struct Case {
        int align, offset;
    } cases[] = {{32, 4}, {32, 0}, {64, 12}, {16, 15}, {4096, 0}, {8, 36}, {32, -4}};
    for (int top : {0, (int)MEM_HIGHEND}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::to_string(k.align) + "/" + std::to_string(k.offset) + (top ? " high" : " low"));
            // The data address plus the offset has to be a multiple of the alignment. In the first
            // row the free block starts at area + 112: 112 + 31 + 4 + 16 = 163 rounds down to 160,
            // less 4 puts the data at 156 and the header at 140.
            uint8_t* p = (uint8_t*)MEM_allocaligned("al", 77, k.align, k.offset, IDX | top);
            ASSERT_TRUE(p);
            // An offset of -4 turns into a huge unsigned number and the sum wraps. The remainder
            // stays right because each alignment is a power of two, which divides the range of
            // uintptr_t.
            EXPECT_EQ(((uintptr_t)p + k.offset) % k.align, 0u);
            std::fill(p, p + 77, 0x5A);
            checkheap(IDX);
        }
    }
    MEM_freeall(IDX);
    EXPECT_EQ(checkheap(IDX), 1);
    // The first placement (32, offset 4) put its header 28 bytes into the free
    // block; those bytes went to the LOW block, which is never freed.
    EXPECT_EQ(MEM_heaplargestfree(IDX), span0 - 28);
    // Flag 0x40 without an alignment takes the large alignment.
    uint8_t* p = (uint8_t*)alloc(10, MEM_ALIGNLARGE);
    EXPECT_EQ((uintptr_t)p % 64, 0u);
}

TEST_F(MemHeap, LargestAndTotalFree) {
    alloc(100);
    uint8_t* hole = (uint8_t*)alloc(500);
    alloc(100);
    MEM_free(hole);
    int tail = MEM_heaplargestfree(IDX);
    EXPECT_GT(tail, 500);
    ASSERT_TRUE(fill());
    // With the tail taken, the hole is the largest block left: room for 504 bytes plus a 16-byte
    // header.
    EXPECT_EQ(MEM_heaplargestfree(IDX), (int)memblk::size(header(hole)));
    MEM_setdefaultflags(IDX);
    EXPECT_EQ(MEM_largestfree(), MEM_heaplargestfree(IDX));
    // The total counts usable bytes, so the 16-byte header of the one free block comes off, while
    // the largest figure includes it.
    EXPECT_EQ(MEM_totalfree(), MEM_heaplargestfree(IDX) - 16);
    ASSERT_TRUE(fill());
    EXPECT_EQ(MEM_heaplargestfree(IDX), 0);
    EXPECT_EQ(MEM_totalfree(), 0);
    EXPECT_EQ(alloc(0), nullptr);
    // The default flags outlive the heap, so calls without a heap number in later tests would
    // otherwise go to slot 5.
    MEM_setdefaultflags(0);
}

TEST_F(MemHeap, SizesOutOfRangeGiveNull) {
    struct Case {
        int size, align;
    } cases[] = {{-1, 0},  {INT_MIN, 0}, {INT_MAX, 0},   {INT_MAX - 8, 0}, {INT_MAX - 30, 8},
                 {100, 3}, {100, -8},    {100, 1 << 30}, {AREA, 0},        {span0 - 22, 0}};
    // The rows fail for different reasons: negative sizes, sizes that would overflow an int once
    // header and padding are added, alignments that are negative, no power of two or larger than
    // the area, and span0 - 22, which needs one byte more than there is.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.size) + "/" + std::to_string(k.align));
        EXPECT_EQ(MEM_allocaligned("x", k.size, k.align, 0, IDX), nullptr);
        EXPECT_EQ(MEM_allocaligned("x", k.size, k.align, 0, IDX | MEM_LARGEST | MEM_HIGHEND), nullptr);
    }
    EXPECT_EQ(checkheap(IDX), 1);
    EXPECT_EQ(MEM_heaplargestfree(IDX), span0);
    // The largest block that fits.
    EXPECT_NE(alloc(span0 - 23), nullptr);

    EXPECT_EQ(MEM_alloc("x", 10, 9), nullptr); // an empty slot
    EXPECT_EQ(MEM_malloc((size_t)INT_MAX + 1), nullptr);
    MEM_freeall(IDX);
    uint8_t* p = (uint8_t*)alloc(100);
    // -1 is the one negative size with a meaning here; these are refused and the block stays as it
    // was.
    EXPECT_EQ(MEM_resize(p, -2), nullptr);
    EXPECT_EQ(MEM_resize(p, INT_MIN), nullptr);
    EXPECT_EQ(MEM_blocksize(p), 100);
    EXPECT_EQ(MEM_resize(nullptr, 10), nullptr);
}

TEST_F(MemHeap, FreeRefusesWhatIsNotAUsedBlock) {
    EXPECT_EQ(MEM_free(nullptr), 1);
    uint8_t* a = (uint8_t*)alloc(100);
    uint8_t* b = (uint8_t*)alloc(100);
    alloc(100);
    EXPECT_EQ(MEM_free(b), 1);
    EXPECT_EQ(MEM_free(b), 0); // still the free block's own header
    EXPECT_EQ(checkheap(IDX), 2);
    uint8_t* low = data(memblk::low(heap(IDX)));
    // LOW carries the tag of a used block, so the tag alone can't tell whether a block may be
    // freed.
    EXPECT_EQ(MEM_free(low), 0); // the boundary block
    EXPECT_EQ(MEM_free(a), 1);
    // a merged with the hole left by b, so the number of free blocks stays at two.
    EXPECT_EQ(checkheap(IDX), 2);
}

// A block freed into the free block before it is no block of its own any
// more: freeing or resizing it again is refused, before and after its space
// is handed out again, and the heap stays whole.
TEST_F(MemHeap, SecondFreeOfAMergedBlockIsRefused) {
    for (bool forged : {false, true}) {
        SCOPED_TRACE(forged);
        // Both rounds share one fixture, so the heap is emptied first.
        MEM_freeall(IDX);
        uint8_t* a = (uint8_t*)alloc(100);
        uint8_t* b = (uint8_t*)alloc(100);
        uint8_t* c = (uint8_t*)alloc(100);
        ASSERT_TRUE(a && b && c);
        uint8_t old[16];
        // Saved while b is live, these 16 bytes form a valid used header, to be put back later
        // inside another block's data.
        std::memcpy(old, b - 16, 16);
        EXPECT_EQ(MEM_free(a), 1);
        EXPECT_EQ(MEM_free(b), 1); // merges into a's free block
        EXPECT_EQ(MEM_free(b), 0);
        EXPECT_EQ(MEM_resize(b, 10), nullptr);
        EXPECT_EQ(checkheap(IDX), 2);

        // The merged space holds a new block, whose data covers b's old
        // header: left as it was, or even written back as a used header.
        uint8_t* n = (uint8_t*)alloc(200);
        ASSERT_EQ(n, a);
        // The new block takes the merged 240 bytes, and b's old header lies at n + 104 to n + 119,
        // inside its 200 bytes of data. An owner may write any bytes there, so the refusal can't
        // rest on what they say.
        if (forged) std::memcpy(b - 16, old, 16);
        EXPECT_EQ(MEM_free(b), 0);
        EXPECT_EQ(MEM_resize(b, -1), nullptr);
        EXPECT_EQ(MEM_blocksize(n), 200);
        EXPECT_EQ(checkheap(IDX), 1);
        // Later blocks land clear of the live ones.
        std::vector<uint8_t*> live{n, c};
        for (int i = 0; i < 8; ++i) {
            auto* p = (uint8_t*)alloc(40 + 30 * i, i % 2 ? MEM_HIGHEND : 0);
            ASSERT_NE(p, nullptr);
            for (uint8_t* q : live) EXPECT_TRUE(p + 40 + 30 * i <= q - 16 || q + MEM_blocksize(q) <= p - 16);
            live.push_back(p);
        }
        EXPECT_EQ(checkheap(IDX), 1);
        EXPECT_EQ(MEM_free(n), 1);
        EXPECT_EQ(MEM_free(c), 1);
    }
}

TEST_F(MemHeap, FreeAllLeavesOneFreeBlock) {
    std::vector<void*> p;
    for (int i = 0; i < 50; i++) p.push_back(alloc(i * 13 % 200, (i % 3 == 0) ? MEM_HIGHEND : 0));
    for (int i = 0; i < 50; i += 4) MEM_free(p[i]);
    MEM_freeall(IDX);
    EXPECT_EQ(checkheap(IDX), 1);
    // The full span returns because blocks at the heap's own alignment put their header right at
    // the start of the free block, unlike the padded ones in AlignmentWithOffset.
    EXPECT_EQ(MEM_heaplargestfree(IDX), span0);
}

TEST(MemHeapTable, Heap0AnswersToIndex1) {
    auto* area = (uint8_t*)std::aligned_alloc(64, AREA);
    ASSERT_GT(MEM_initheap(area, AREA), 0);
    EXPECT_EQ(heap(1), heap(0));
    EXPECT_STREQ(heap(0)->name, "RAM");
    EXPECT_NE(heaplock(heap(0)), nullptr);
    int initial = MEM_heaplargestfree(0);

    uint8_t* p = (uint8_t*)MEM_alloc("kept not", 100, 1);
    ASSERT_TRUE(p);
    EXPECT_EQ(MEM_blockflags(p) & MEM_HEAPMASK, 1u);
    EXPECT_EQ(MEM_blockname(p), nullptr); // heap 0 keeps no names
    // MEM_malloc takes no heap number, so it goes by the default flags.
    MEM_setdefaultflags(1);
    void* q = MEM_malloc(40);
    EXPECT_EQ((uintptr_t)q % 8, 0u);
    MEM_mfree(q);
    MEM_setdefaultflags(0);
    EXPECT_EQ(MEM_free(p), 1);
    EXPECT_EQ(MEM_heaplargestfree(0), initial);
    checkheap(0);

    EXPECT_EQ(MEM_freeheapindex(), 3);
    // Removing either name of the heap removes both.
    EXPECT_EQ(MEM_removeheap(1), 1);
    EXPECT_EQ(heap(0), nullptr);
    EXPECT_EQ(MEM_removeheap(0), 0);
    std::free(area);
}

TEST(MemHeapTable, CreateRemoveAndReset) {
    std::vector<uint8_t*> areas;
    for (int i = 3; i < 16; i++) {
        EXPECT_EQ(MEM_freeheapindex(), i);
        areas.push_back((uint8_t*)std::aligned_alloc(64, 4096));
        EXPECT_GT(MEM_createheap(i, "H", areas.back(), 4096, 16, 64, 0, 0, 0, 0, 0, nullptr), 0);
    }
    // The search starts at 3 even with slots 0 to 2 empty, and 16 means that no slot is left.
    EXPECT_EQ(MEM_freeheapindex(), 16);
    EXPECT_EQ(MEM_removeheap(7), 1);
    EXPECT_EQ(MEM_removeheap(7), 0);
    EXPECT_EQ(MEM_freeheapindex(), 7);
    EXPECT_EQ(MEM_resetheaps(), 1);
    for (int i = 0; i < 16; i++) EXPECT_EQ(heap(i), nullptr);
    // Freed after the reset, as the heaps lived inside these areas.
    for (auto* a : areas) std::free(a);

    // Areas too small, bad alignments.
    alignas(64) static uint8_t small[512];
    EXPECT_EQ(MEM_createheap(4, "S", small, 150, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(MEM_createheap(4, "S", small, 512, 3, 64, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(MEM_createheap(4, "S", small, 512, 8, 0, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(MEM_createheap(4, "S", nullptr, 512, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(heap(4), nullptr);
    // The smallest that holds one free block.
    EXPECT_GT(MEM_createheap(4, "S", small, 112 + 24 + 48, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
    // 112 bytes come before the first free block, and 24 are the least a free block may take. Slot
    // 4 is filled again below without a removal, so a new heap replaces the old one.
    checkheap(4);
    // A sentinel needs 4 trailer bytes, whatever was asked.
    EXPECT_GT(MEM_createheap(4, "S", small, 512, 8, 64, 0, 1, 0, 0, 0, nullptr), 0);
    EXPECT_EQ(MEM_heaptrailer(4), 4);
    uint8_t* p = (uint8_t*)MEM_alloc(nullptr, 5, 4);
    // The sentinel follows the fifth byte directly, with no rounding in between, so an overrun by
    // a single byte already lands on it.
    EXPECT_EQ(std::string((char*)p + 5, 4), "BEND");
    checkheap(4);
    // An area that does not start on 8 is used from the next multiple of 8.
    EXPECT_GT(MEM_createheap(4, "S", small + 3, 509, 8, 64, 0, 0, 0, 0, 0, nullptr), 0);
    EXPECT_EQ((uintptr_t)heap(4) % 8, 0u);
    p = (uint8_t*)MEM_alloc(nullptr, 5, 4);
    EXPECT_EQ((uintptr_t)p % 8, 0u);
    checkheap(4);
    MEM_removeheap(4);
}

TEST(MemHeapTable, InitTakesOnePool) {
    MEM_exit(); // whatever pool an earlier test made
    int span = MEM_init(1 << 20);
    ASSERT_GT(span, 0);
    EXPECT_EQ(MEM_init(1 << 20), 0); // one pool only
    EXPECT_EQ(MEM_heaplargestfree(1), span);
    void* p = MEM_alloc("LOAD TABLE", 1000, 1);
    EXPECT_NE(p, nullptr);
    // Both slots go with the pool, and the block still allocated needs no free of its own.
    MEM_exit();
    EXPECT_EQ(heap(0), nullptr);
    EXPECT_EQ(heap(1), nullptr);
}

// A heap with names, sentinels and a 16-byte trailer.
class MemNamedHeap : public ::testing::Test {
  protected:
    uint8_t* area = nullptr;
    void SetUp() override {
        area = (uint8_t*)std::aligned_alloc(64, AREA);
        ASSERT_GT(MEM_createheap(IDX, "NAMED", area, AREA, 8, 64, 16, 1, 0, 1, 0, nullptr), 0);
    }
    void TearDown() override {
        MEM_removeheap(IDX);
        std::free(area);
    }
};

TEST_F(MemNamedHeap, NameSentinelAndTrailerFollowTheData) {
    EXPECT_EQ(MEM_heaptrailer(IDX), 16);
    // The name is stored with its closing zero, so it adds 3 + 1 bytes to the trailer's 16.
    EXPECT_EQ(MEM_trailersize("abc", IDX), 20);
    EXPECT_EQ(MEM_trailersize(nullptr, IDX), 16);
    uint8_t* p = (uint8_t*)MEM_alloc("abc", 10, IDX | MEM_CLEARWORD);
    ASSERT_TRUE(p);
    EXPECT_EQ(MEM_blockflags(p) & (MEM_NAMED | MEM_SENTINEL | MEM_CLEARWORD),
              (unsigned)(MEM_NAMED | MEM_SENTINEL | MEM_CLEARWORD));
    EXPECT_EQ(std::string((char*)p + 10, 4), "BEND");
    // With MEM_CLEARWORD the last four bytes of the 16-byte trailer are zero; the sentinel takes
    // the first four.
    EXPECT_EQ(rd32(p + 10 + 12), 0u);
    EXPECT_STREQ(MEM_blockname(p), "abc");
    uint8_t* q = (uint8_t*)MEM_alloc(nullptr, 10, IDX);
    EXPECT_EQ(MEM_blockflags(q) & MEM_NAMED, 0u);
    EXPECT_EQ(MEM_blockname(q), nullptr);
    // The next block starts after data, trailer and name.
    EXPECT_EQ(q - p, 16 + ((10 + 16 + 4 + 7) & ~7));

    // Resizing carries trailer and name along.
    MEM_free(q);
    // Growing in place works because q, the block behind p, was freed just before.
    EXPECT_EQ(MEM_resize(p, 300), p);
    EXPECT_EQ(std::string((char*)p + 300, 4), "BEND");
    EXPECT_STREQ(MEM_blockname(p), "abc");
    EXPECT_EQ(MEM_resize(p, 20), p);
    EXPECT_EQ(std::string((char*)p + 20, 4), "BEND");
    EXPECT_STREQ(MEM_blockname(p), "abc");
    checkheap(IDX);
}

TEST_F(MemNamedHeap, ListingShowsEveryBlockAndTheFreeTotal) {
    void* p = MEM_alloc("player", 40, IDX);
    std::string text;
    // listheap hands its text to the callback in pieces, and ctx carries the string that collects
    // them.
    listheap(
        IDX, "%-12.12s %08lx %11lu %04x %04x %3s", " %s.%d",
        [](void* ctx, const char* t) { *(std::string*)ctx += t; }, &text);
    EXPECT_EQ(text.find("\n=====================================================\n"
                        "name          address        size  type  crc sentinel\n"
                        "-----------------------------------------------------\n"),
              0u);
    char line[128];
    // Checksum of the data and the sentinel state.
    snprintf(line, sizeof line, "player       %08lx          40 %04x %04x  OK\n", (unsigned long)(uintptr_t)p,
             MEM_blockflags(p), MEM_blockcrc(p, 40));
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_NE(text.find("NAMED LOW "), std::string::npos);
    EXPECT_NE(text.find("NAMED HIGH "), std::string::npos);
    // With one free block, the largest span, the SPACE line and the total all show the same
    // number, header included.
    int free = MEM_heaplargestfree(IDX);
    snprintf(line, sizeof line, "   SPACE     %08lx %11lu 4000 0000  OK\n",
             (unsigned long)(uintptr_t)data(fnext(area, head(heap(IDX)))), (unsigned long)free);
    EXPECT_NE(text.find(line), std::string::npos) << text;
    snprintf(line, sizeof line, "\nTOTAL FREE MEMORY: %d ($%08x)\n", free, free);
    EXPECT_NE(text.find(line), std::string::npos);

    text.clear();
    listheap(
        9, "%s", "", [](void* ctx, const char* t) { *(std::string*)ctx += t; }, &text);
    EXPECT_NE(text.find("Not initialized\n"), std::string::npos);
}

// Every operation in a random mix, on a plain heap and on one with names,
// sentinels and a trailer; contents and names must survive everything.
TEST(MemHeapMix, RandomOperationsKeepBlocksAndStructureIntact) {
    struct Config {
        int alignment, trailer, sentinel, names;
    } configs[] = {{8, 0, 0, 0}, {16, 16, 1, 1}, {64, 4, 1, 0}};
    for (const Config& c : configs) {
        SCOPED_TRACE(c.alignment);
        const int size = 1 << 18;
        auto* area = (uint8_t*)std::aligned_alloc(64, size);
        ASSERT_GT(MEM_createheap(IDX, "MIX", area, size, c.alignment, 64, c.trailer, c.sentinel, 0, c.names,
                                 0, nullptr),
                  0);
        struct Live {
            uint8_t* p;
            uint8_t fillbyte;
            std::string name;
        };
        std::vector<Live> live;
        unsigned r = 99u + (unsigned)c.alignment;
        // A fixed generator that wraps at 32 bits, so a failing step comes back on each run. The
        // low bits of such a generator repeat quickly, hence the shift before the remainder.
        auto rnd = [&r](unsigned n) {
            r = r * 1664525u + 1013904223u;
            return (r >> 8) % n;
        };
        // ASSERT_* leaves just the lambda, not the test, so a damaged block is reported and the
        // run goes on.
        auto verify = [&](const Live& l) {
            int n = MEM_blocksize(l.p);
            for (int j = 0; j < n; j++) ASSERT_EQ(l.p[j], l.fillbyte);
            if (c.names) {
                ASSERT_STREQ(MEM_blockname(l.p), l.name.c_str());
            }
            if (c.sentinel) {
                ASSERT_EQ(std::string((char*)l.p + n, 4), "BEND");
            }
        };
        for (int i = 0; i < 4000; i++) {
            // Of ten values five allocate, three free and two resize. With no live block it is an
            // allocation in any case, as the other two need one.
            unsigned op = rnd(10);
            if (op < 5 || live.empty()) {
                int n = (int)rnd(rnd(4) ? 200 : 3000);
                int fl = IDX | (rnd(2) ? MEM_HIGHEND : 0) | (rnd(4) ? 0 : MEM_LARGEST);
                int align = rnd(3) ? 0 : 1 << rnd(8);
                std::string name = "b" + std::to_string(i);
                int offset = (int)rnd(16);
                // Blocks placed after resizes still go where the list says.
                long long a = align ? align : c.alignment;
                // 1 marks a placement that isn't predicted, since firstfit models just the plain
                // walk from the low end. 0 is a real prediction: no block fits and the heap must
                // return null.
                uintptr_t want = (fl & (MEM_HIGHEND | MEM_LARGEST))
                                     ? 1
                                     : firstfit(IDX, n, MEM_trailersize(name.c_str(), IDX), a, offset & (a - 1));
                auto* p = (uint8_t*)MEM_allocaligned(name.c_str(), n, align, offset, fl);
                if (want != 1) {
                    ASSERT_EQ((uintptr_t)p, want) << "step " << i;
                }
                if (!p) continue;
                uint8_t fb = (uint8_t)rnd(256);
                std::fill(p, p + n, fb);
                live.push_back({p, fb, name});
            } else if (op < 8) {
                size_t k = rnd((unsigned)live.size());
                verify(live[k]);
                ASSERT_EQ(MEM_free(live[k].p), 1);
                live.erase(live.begin() + (long)k);
            } else {
                Live& l = live[rnd((unsigned)live.size())];
                verify(l);
                int n = rnd(5) ? (int)rnd(2000) : -1;
                ASSERT_EQ(MEM_resize(l.p, n), l.p);
                // A resize may give less than asked, so the refill goes by the block's own size;
                // writing n bytes could run into the next block.
                std::fill(l.p, l.p + MEM_blocksize(l.p), l.fillbyte);
            }
            if (i % 97 == 0) checkheap(IDX);
        }
        for (const Live& l : live) verify(l);
        checkheap(IDX);
        MEM_freeall(IDX);
        EXPECT_EQ(checkheap(IDX), 1);
        MEM_removeheap(IDX);
        std::free(area);
    }
}

// A plain model of the placement rules: blocks by header address, free or
// used, each free list walk done the long way. The heap must place every
// block where the model does, in every mode, through thousands of steps.
class HeapModel {
  public:
    // blocks_ stays in address order with LOW first and HIGH last, both marked used. Sizes aren't
    // stored: a block reaches up to the next address, so inserting or erasing an entry resizes its
    // neighbour by itself.
    HeapModel(uintptr_t low, uintptr_t first, uintptr_t high, uintptr_t alignment)
        : align_(alignment), blocks_{{low, false}, {first, true}, {high, false}} {}

    uintptr_t alloc(long long size, long long a, long long offset, int flags) {
        long long mask = a - 1;
        long long f = std::max(size, 8LL);
        long long need = f + mask + 16;
        bool fromhigh = flags & MEM_HIGHEND;
        std::vector<size_t> order;
        for (size_t i = 0; i < blocks_.size(); ++i)
            if (blocks_[i].free) order.push_back(i);
        if (fromhigh) std::reverse(order.begin(), order.end());
        long long best = -1;
        for (size_t i : order) {
            long long s = span(i);
            if (flags & MEM_LARGEST) {
                // The strict comparison leaves a tie with the block met first: the lowest one from
                // the low end, the highest after the reversal.
                if (s - 16 >= need && (best < 0 || s > span((size_t)best))) best = (long long)i;
            } else if (s >= need) {
                best = (long long)i;
                break;
            }
        }
        if (best < 0) return 0;
        size_t bi = (size_t)best;
        uintptr_t B = blocks_[bi].addr, E = blocks_[bi + 1].addr;
        long long s = span(bi);
        // Low placement rounds up past the header, high placement rounds down from the end. With B
        // = 0, E = 200, f = 100, offset 0 and alignment 8, low gives D = 16 and high gives D = 96.
        // The need is 123, so 77 bytes are left and the block is split.
        uintptr_t D = fromhigh ? ((E - f + offset) & ~(uintptr_t)mask) - offset
                               : ((B + mask + offset + 16) & ~(uintptr_t)mask) - offset;
        uintptr_t H = D - 16;
        bool split = s - need > 64;
        uintptr_t N = 0;
        if (split && !fromhigh) {
            N = (D + f + align_ - 1) & ~(align_ - 1);
            // Rounding N up to the heap's alignment can eat the leftover. With fewer than 24 bytes
            // before E no free block fits, so the rest stays with the used block.
            if (N + 24 > E) split = false, N = 0;
        }
        if (split && fromhigh) {
            // From the high end the free block keeps its address and just ends earlier, at H.
            blocks_.insert(blocks_.begin() + (long)bi + 1, {H, false});
        } else {
            // Alignment can put H above B. The entry then moves up, and the bytes from B to H fall
            // to the block before it.
            blocks_[bi] = {H, false};
            if (N) blocks_.insert(blocks_.begin() + (long)bi + 1, {N, true});
        }
        return D;
    }
    void release(uintptr_t D) {
        size_t i = 0;
        while (blocks_[i].addr != D - 16) ++i;
        blocks_[i].free = true;
        // The upper neighbour goes first, so that index i still names this block in the second
        // test. LOW and HIGH are never released, so i - 1 and i + 1 exist.
        if (blocks_[i + 1].free) blocks_.erase(blocks_.begin() + (long)i + 1);
        if (blocks_[i - 1].free) blocks_.erase(blocks_.begin() + (long)i);
    }
    // Header addresses and free flags, LOW to HIGH.
    std::vector<std::pair<uintptr_t, bool>> layout() const {
        std::vector<std::pair<uintptr_t, bool>> v;
        for (auto& b : blocks_) v.push_back({b.addr, b.free});
        return v;
    }
    long long largest() const {
        long long m = 0;
        for (size_t i = 0; i + 1 < blocks_.size(); ++i)
            if (blocks_[i].free) m = std::max(m, span(i));
        return m;
    }

  private:
    struct Block {
        uintptr_t addr;
        bool free;
    };
    long long span(size_t i) const { return (long long)(blocks_[i + 1].addr - blocks_[i].addr); }
    uintptr_t align_;
    std::vector<Block> blocks_;
};

TEST(MemHeapModel, PlacementMatchesTheFirstFitWalk) {
    // The large heap spreads its blocks over thousands of the index's
    // buckets and every level of its bitmaps.
    struct Config {
        int heapalign, size, big;
    } configs[] = {{8, 1 << 20, 20000}, {64, 1 << 20, 20000}, {8, 24 << 20, 150000}};
    for (const Config& c : configs) {
        const int heapalign = c.heapalign, size = c.size;
        SCOPED_TRACE(testing::Message() << heapalign << " " << size);
        auto* area = (uint8_t*)std::aligned_alloc(64, size);
        ASSERT_GT(MEM_createheap(IDX, "MODEL", area, size, heapalign, 64, 0, 0, 0, 0, 1, nullptr), 0);
        HEAP* h = heap(IDX);
        uint8_t* base = memblk::base(h);
        // The model starts from the heap's real addresses, because alignment depends on them, and
        // from then on predicts by itself.
        HeapModel model((uintptr_t)low(h), (uintptr_t)next(base, low(h)), (uintptr_t)high(h),
                        (uintptr_t)heapalign);
        std::vector<uint8_t*> live;
        unsigned r = 7u + (unsigned)heapalign;
        auto rnd = [&r](unsigned n) {
            r = r * 1664525u + 1013904223u;
            return (r >> 8) % n;
        };
        auto same = [&] {
            std::vector<std::pair<uintptr_t, bool>> got;
            for (uint8_t* b = low(h); b; b = next(base, b)) got.push_back({(uintptr_t)b, isfree(b)});
            return got == model.layout();
        };
        static const int modes[] = {0, MEM_HIGHEND, MEM_LARGEST, MEM_LARGEST | MEM_HIGHEND};
        for (int step = 0; step < 6000; ++step) {
            if (rnd(100) < 55 || live.empty()) {
                int n = (int)(rnd(8) ? rnd(300) : rnd((unsigned)c.big));
                int mode = modes[rnd(4)];
                int align = rnd(4) ? 0 : 1 << rnd(7);
                int offset = align ? (int)rnd((unsigned)align) : 0;
                // Alignment 0 asks the heap for its own default, which the model has to be told.
                long long a = align ? align : heapalign;
                auto* p = (uint8_t*)MEM_allocaligned(nullptr, n, align, offset, IDX | mode);
                // The model runs even when the heap gives null; its answer must then be 0.
                uintptr_t want = model.alloc(n, a, offset, mode);
                ASSERT_EQ((uintptr_t)p, want) << "step " << step << " size " << n << " mode " << mode;
                if (p) live.push_back(p);
            } else {
                size_t k = rnd((unsigned)live.size());
                ASSERT_EQ(MEM_free(live[k]), 1);
                model.release((uintptr_t)live[k]);
                live.erase(live.begin() + (long)k);
            }
            ASSERT_EQ(MEM_heaplargestfree(IDX), model.largest()) << "step " << step;
            // Comparing the whole layout is slow, so it happens every 50 steps, while the largest
            // free size is compared after each one.
            if (step % 50 == 0) {
                ASSERT_TRUE(same()) << "step " << step;
            }
        }
        EXPECT_TRUE(same());
        checkheap(IDX);
        MEM_removeheap(IDX);
        std::free(area);
    }
}

TEST(MemHeapThreads, LockedHeapStaysWholeUnderContention) {
    const int size = 1 << 20;
    auto* area = (uint8_t*)std::aligned_alloc(64, size);
    int span = MEM_createheap(IDX, "MT", area, size, 8, 64, 0, 0, 0, 0, 1, nullptr);
    ASSERT_GT(span, 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([t, &failures] {
            std::vector<uint8_t*> held;
            // Each thread draws its own sequence and holds at most 20 blocks of less than 700
            // bytes. That is under 60 KB for all four, so a null from the 1 MB heap counts as a
            // failure.
            unsigned r = 12345u + t;
            for (int i = 0; i < 3000; i++) {
                r = r * 1103515245u + 12345u;
                if (held.size() < 20 && (r >> 16) % 3) {
                    int n = (int)((r >> 8) % 700);
                    auto* p = (uint8_t*)MEM_alloc("t", n, IDX | ((r & 1) ? MEM_HIGHEND : 0));
                    if (!p) {
                        failures++;
                        continue;
                    }
                    // The thread number marks the bytes, so a block handed to two threads at once
                    // would show the other's number when checked.
                    std::fill(p, p + n, (uint8_t)t);
                    held.push_back(p);
                } else if (!held.empty()) {
                    size_t k = (r >> 4) % held.size();
                    int n = MEM_blocksize(held[k]);
                    for (int j = 0; j < n; j++)
                        if (held[k][j] != (uint8_t)t) failures++;
                    MEM_free(held[k]);
                    held.erase(held.begin() + (long)k);
                }
            }
            for (auto* p : held) MEM_free(p);
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(checkheap(IDX), 1);
    EXPECT_EQ(MEM_heaplargestfree(IDX), span);
    MEM_removeheap(IDX);
    std::free(area);
}

#if defined(HOCKEY_ASAN)
TEST_F(MemHeap, FreeDataAndSlackArePoisoned) {
    uint8_t* a = (uint8_t*)alloc(100);
    uint8_t* b = (uint8_t*)alloc(100);
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(__asan_region_is_poisoned(a, 100));
    // 100 is 12 * 8 + 4. ASan can mark the first bytes of an 8-byte group usable and the rest not,
    // so even these four bytes are guarded.
    EXPECT_TRUE(__asan_address_is_poisoned(a + 100)); // slack up to the next header
    EXPECT_FALSE(__asan_region_is_poisoned(b - 16, 16));
    MEM_free(a);
    EXPECT_FALSE(__asan_region_is_poisoned(a, 8)); // the free links
    EXPECT_TRUE(__asan_address_is_poisoned(a + 8));
    EXPECT_TRUE(__asan_address_is_poisoned(a + 99));
    // 96 + 23 = 119 fits the hole, while the 100 bytes it held before would need 123.
    uint8_t* c = (uint8_t*)alloc(96); // the 120-byte hole
    EXPECT_EQ(c, a);
    EXPECT_FALSE(__asan_region_is_poisoned(c, 96));
    EXPECT_TRUE(__asan_address_is_poisoned(c + 96));
    // Removing the heap hands the whole area back unpoisoned.
    MEM_free(b);
    MEM_free(c);
    EXPECT_TRUE(__asan_address_is_poisoned(a + 200));
    MEM_removeheap(IDX);
    EXPECT_FALSE(__asan_region_is_poisoned(area, AREA));
    // Puts the fixture back as SetUp left it, so that TearDown has a heap to remove.
    span0 = MEM_createheap(IDX, "TEST", area, AREA, 8, 64, 0, 0, 0, 0, 1, nullptr);
}

TEST_F(MemHeap, OverrunIntoAFreeBlockIsReported) {
    uint8_t* a = (uint8_t*)alloc(100);
    uint8_t* b = (uint8_t*)alloc(100);
    alloc(100);
    MEM_free(b);
    // b's data started at a + 120 and its first 8 bytes hold the free links, so a[160] lies in the
    // poisoned part. EXPECT_DEATH runs the write in a child process, which leaves this heap
    // unharmed.
    EXPECT_DEATH({ a[160] = 1; }, "use-after-poison");
}
#endif

} // namespace
