// An index over a heap's free list, so that placement finds its block
// without walking the list. The heap is cut into buckets of 2 KB; each
// bucket knows its lowest free block and the largest span of the free blocks
// whose headers lie in it, and a tree of 16-way levels above the buckets
// knows the largest span below each entry. A bitmap of the buckets that hold
// a free block, with summary words above it, finds the next free block above
// an address. The free list itself stays as it is (in address order, its
// links in the blocks): the index only points into it, and every query
// answers what a walk of the list would.
//
// Inline: the heap's every allocation and free goes through here, and the
// calls are short.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace memblk {

struct FreeIndex {
    uint8_t* base = nullptr;       // the heap's base (its LOW block)
    uint32_t buckets = 0;
    uint32_t levels = 0;       // levels of maxima, 0 the buckets' own
    uint32_t* first = nullptr; // per bucket: offset of its lowest free block, 0 for none
    uint32_t* max[8] = {};     // largest span below each entry of a level
    uint32_t count[8] = {};    // entries of each level (arrays padded to 16)
    uint32_t start = 0;        // lowest level whose first group of 16 holds every non-empty entry
    uint32_t maplevels = 0;    // levels of the bitmap of non-empty buckets
    uint64_t* map[6] = {};     // bit i of level l: word i of level l-1 (bucket i at 0) is not 0
    uint32_t mapbits[6] = {};
    void* memory = nullptr;
};

namespace fidetail {

// Free headers lie at least 48 bytes apart (a free block and a used one of
// 24 bytes each at the least), so a bucket holds at most 43 of them and in
// a game's heap a few: walks inside a bucket stay short, and the levels above
// stay small enough to be at hand in the cache.
constexpr unsigned SHIFT = 11;
constexpr uint32_t FAN = 16;

inline uint32_t rd(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint32_t span(const uint8_t* b) {
    return rd(b + 4);
}
inline uint8_t* fnext(const FreeIndex* fi, const uint8_t* b) {
    return fi->base + rd(b + 16);
}
inline uint32_t bucket(const FreeIndex* fi, const uint8_t* b) {
    return uint32_t((size_t)(b - fi->base) >> SHIFT);
}
inline uint32_t pad(uint32_t n) {
    return (n + FAN - 1) / FAN * FAN;
}

// The next free block after b in b's bucket, or null.
inline uint8_t* nextin(const FreeIndex* fi, const uint8_t* b, uint32_t k) {
    uint8_t* n = fnext(fi, b);
    return n > b && bucket(fi, n) == k ? n : nullptr;
}

// Largest span in bucket k, leaving out the block skip.
inline uint32_t bucketmax(const FreeIndex* fi, uint32_t k, const uint8_t* skip) {
    if (!fi->first[k]) return 0;
    uint32_t m = 0;
    for (uint8_t* b = fi->base + fi->first[k]; b; b = nextin(fi, b, k))
        if (b != skip) m = std::max(m, span(b));
    return m;
}

// Bit i set when entry i of the 16 at p (one cache line) reaches need
// (1 <= need; every span and need stays below 2^31, so the signed compare
// serves).
inline unsigned reach(const uint32_t* p, uint32_t need) {
    __m128i n = _mm_set1_epi32(int(need - 1));
    auto gt = [&](int i) { return _mm_cmpgt_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(p + 4 * i)), n); };
    __m128i lo = _mm_packs_epi32(gt(0), gt(1));
    __m128i hi = _mm_packs_epi32(gt(2), gt(3));
    return unsigned(_mm_movemask_epi8(_mm_packs_epi16(lo, hi)));
}

inline uint32_t max16(const uint32_t* p) {
    auto mx = [](__m128i a, __m128i b) {
        __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    auto ld = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p + 4 * i)); };
    __m128i m = mx(mx(ld(0), ld(1)), mx(ld(2), ld(3)));
    m = mx(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = mx(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(m));
}

// Level-0 entry k grew to v: carry it up while it is the new maximum.
inline void raise(FreeIndex* fi, uint32_t k, uint32_t v) {
    for (uint32_t l = 1; l < fi->levels; ++l) {
        k /= FAN;
        if (fi->max[l][k] >= v) return;
        fi->max[l][k] = v;
    }
}

// Level-0 entry k shrank from old: recompute the levels above while the
// shrunk entry was their maximum.
inline void lower(FreeIndex* fi, uint32_t k, uint32_t old) {
    for (uint32_t l = 1; l < fi->levels; ++l) {
        const uint32_t* c = fi->max[l - 1] + (k & ~(FAN - 1));
        k /= FAN;
        uint32_t parent = fi->max[l][k];
        if (old < parent) return;
        uint32_t m = max16(c);
        if (m == parent) return;
        fi->max[l][k] = m;
        old = parent;
    }
}

inline void setbucket(FreeIndex* fi, uint32_t k, uint32_t m) {
    uint32_t old = fi->max[0][k];
    if (m == old) return;
    fi->max[0][k] = m;
    if (m > old)
        raise(fi, k, m);
    else
        lower(fi, k, old);
}

// Bucket k has come to hold a free block, or holds none any more.
inline void mark(FreeIndex* fi, uint32_t k) {
    for (uint32_t l = 0; l < fi->maplevels; ++l, k >>= 6) {
        uint64_t& w = fi->map[l][k >> 6];
        uint64_t was = w;
        w |= uint64_t(1) << (k & 63);
        if (was) return;
    }
}
inline void unmark(FreeIndex* fi, uint32_t k) {
    for (uint32_t l = 0; l < fi->maplevels; ++l, k >>= 6) {
        uint64_t& w = fi->map[l][k >> 6];
        w &= ~(uint64_t(1) << (k & 63));
        if (w) return;
    }
}

// The first bucket from k on that holds a free block, or buckets when none.
inline uint32_t nextbucket(const FreeIndex* fi, uint32_t k) {
    uint32_t l = 0, i = k;
    for (;;) {
        if (i >= fi->mapbits[l]) return fi->buckets;
        uint64_t w = fi->map[l][i >> 6] & (~uint64_t(0) << (i & 63));
        if (w) {
            i = (i & ~63u) + unsigned(__builtin_ctzll(w));
            while (l > 0) i = i * 64 + unsigned(__builtin_ctzll(fi->map[--l][i]));
            return i;
        }
        if (++l == fi->maplevels) return fi->buckets;
        i = (i >> 6) + 1;
    }
}

// b is no longer the lowest block of bucket k: n, the next free block after
// it, is when it lies in the bucket too.
inline void passfirst(FreeIndex* fi, uint32_t k, const uint8_t* b, const uint8_t* n) {
    if (fi->first[k] != uint32_t(b - fi->base)) return;
    if (n > b && bucket(fi, n) == k) {
        fi->first[k] = uint32_t(n - fi->base);
    } else {
        fi->first[k] = 0;
        unmark(fi, k);
    }
}

// The leftmost or rightmost level-0 entry whose maximum reaches need, from
// the root down (the caller knows there is one).
inline uint32_t descend(const FreeIndex* fi, uint32_t need, bool right) {
    uint32_t i = 0;
    // The levels above start hold their maxima in entry 0 alone.
    for (uint32_t l = fi->start + 1; l-- > 0;) {
        unsigned hit = reach(fi->max[l] + i * FAN, need);
        i = i * FAN + (right ? 31u - unsigned(__builtin_clz(hit)) : unsigned(__builtin_ctz(hit)));
    }
    return i;
}

} // namespace fidetail

// Sized for a heap area; false when no memory could be had.
inline bool fi_init(FreeIndex* fi, uint8_t* base, size_t areasize);
inline void fi_release(FreeIndex* fi) {
    std::free(fi->memory);
    *fi = FreeIndex{};
}

inline bool fi_init(FreeIndex* fi, uint8_t* base, size_t areasize) {
    using namespace fidetail;
    fi_release(fi);
    // Every header lies below the area's end.
    uint32_t buckets = areasize ? uint32_t(((areasize - 1) >> SHIFT) + 1) : 1;
    uint32_t count[8] = {buckets};
    uint32_t levels = 1;
    size_t words = pad(buckets); // first
    words += pad(buckets);
    while (count[levels - 1] > 1) {
        count[levels] = (count[levels - 1] + FAN - 1) / FAN;
        words += pad(count[levels]);
        ++levels;
    }
    uint32_t mapbits[6] = {buckets};
    uint32_t maplevels = 1;
    while (mapbits[maplevels - 1] > 64) {
        mapbits[maplevels] = (mapbits[maplevels - 1] + 63) / 64;
        ++maplevels;
    }
    size_t mapwords = 0;
    for (uint32_t l = 0; l < maplevels; ++l) mapwords += (mapbits[l] + 63) / 64;
    // Every group of 16 on one cache line.
    size_t bytes = (words * sizeof(uint32_t) + mapwords * sizeof(uint64_t) + 63) / 64 * 64;
    auto* mem = static_cast<uint32_t*>(std::aligned_alloc(64, bytes));
    if (!mem) return false;
    std::memset(mem, 0, bytes);
    fi->base = base;
    fi->buckets = buckets;
    fi->levels = levels;
    fi->memory = mem;
    fi->first = mem;
    mem += pad(buckets);
    for (uint32_t l = 0; l < levels; ++l) {
        fi->count[l] = count[l];
        fi->max[l] = mem;
        mem += pad(count[l]);
    }
    auto* map = reinterpret_cast<uint64_t*>(mem);
    fi->maplevels = maplevels;
    for (uint32_t l = 0; l < maplevels; ++l) {
        fi->mapbits[l] = mapbits[l];
        fi->map[l] = map;
        map += (mapbits[l] + 63) / 64;
    }
    return true;
}

// b has joined the free list (its span set).
inline void fi_add(FreeIndex* fi, uint8_t* b) {
    using namespace fidetail;
    uint32_t k = bucket(fi, b);
    // Blocks only ever reach higher buckets than before: start climbs, and
    // never comes down while the index lives.
    while ((k >> (4 * fi->start)) >= FAN) ++fi->start;
    uint32_t o = uint32_t(b - fi->base);
    if (!fi->first[k]) {
        fi->first[k] = o;
        mark(fi, k);
    } else if (o < fi->first[k]) {
        fi->first[k] = o;
    }
    uint32_t s = span(b);
    if (s > fi->max[0][k]) {
        fi->max[0][k] = s;
        raise(fi, k, s);
    }
}

// b is about to leave the free list: it must still be linked.
inline void fi_remove(FreeIndex* fi, uint8_t* b) {
    using namespace fidetail;
    uint32_t k = bucket(fi, b);
    passfirst(fi, k, b, fnext(fi, b));
    if (span(b) == fi->max[0][k]) setbucket(fi, k, bucketmax(fi, k, b));
}

// b, of span s and with fn after it on the list, is about to leave the list
// whole: it must still be linked.
inline void fi_take(FreeIndex* fi, uint8_t* b, uint32_t s, const uint8_t* fn) {
    using namespace fidetail;
    uint32_t k = bucket(fi, b);
    passfirst(fi, k, b, fn);
    if (s == fi->max[0][k]) setbucket(fi, k, bucketmax(fi, k, b));
}

// b's span changed in place, b still on the list at the same position.
inline void fi_update(FreeIndex* fi, uint8_t* b, uint32_t oldspan) {
    using namespace fidetail;
    uint32_t k = bucket(fi, b);
    uint32_t s = span(b);
    if (s > fi->max[0][k]) {
        fi->max[0][k] = s;
        raise(fi, k, s);
    } else if (s < oldspan && oldspan == fi->max[0][k]) {
        setbucket(fi, k, bucketmax(fi, k, nullptr));
    }
}

// b has taken the list position of the block at offset oldoff (span oldspan,
// off the list now, its header perhaps overwritten): no free block lies
// between the two. One update where a removal and an addition would do two.
inline void fi_replace(FreeIndex* fi, uint32_t oldoff, uint32_t oldspan, uint8_t* b) {
    using namespace fidetail;
    uint32_t ko = oldoff >> SHIFT, k = bucket(fi, b);
    if (ko != k) {
        // The old block's bucket keeps what lies after it there: b's
        // successor on the list, when b is below.
        passfirst(fi, ko, fi->base + oldoff, b < fi->base + oldoff ? fnext(fi, b) : b);
        if (oldspan == fi->max[0][ko]) setbucket(fi, ko, bucketmax(fi, ko, nullptr));
        fi_add(fi, b);
        return;
    }
    // Nothing free between the two: b is first where the old block was.
    if (fi->first[k] == oldoff) fi->first[k] = uint32_t(b - fi->base);
    uint32_t s = span(b);
    if (s > fi->max[0][k]) {
        fi->max[0][k] = s;
        raise(fi, k, s);
    } else if (s < oldspan && oldspan == fi->max[0][k]) {
        setbucket(fi, k, bucketmax(fi, k, nullptr));
    }
}

// The largest span on the list, 0 when empty.
inline uint32_t fi_largest(const FreeIndex* fi) {
    return fi->max[fi->levels - 1][0];
}

// The lowest (fromhigh false) or the highest free block whose span is at
// least need; null when none.
template <bool fromhigh>
inline uint8_t* fi_find(FreeIndex* fi, uint32_t need) {
    using namespace fidetail;
    if (need == 0) need = 1;
    if (fi_largest(fi) < need) return nullptr;
    uint32_t k = descend(fi, need, fromhigh);
    uint8_t* found = nullptr;
    for (uint8_t* b = fi->base + fi->first[k]; b; b = nextin(fi, b, k))
        if (span(b) >= need) {
            found = b;
            if (!fromhigh) break;
        }
    return found;
}

// The first free block above address b (b itself not on the list); null
// when none.
inline uint8_t* fi_after(FreeIndex* fi, const uint8_t* b) {
    using namespace fidetail;
    uint32_t k = bucket(fi, b);
    if (fi->first[k])
        for (uint8_t* c = fi->base + fi->first[k]; c; c = nextin(fi, c, k))
            if (c > b) return c;
    uint32_t j = nextbucket(fi, k + 1);
    return j < fi->buckets ? fi->base + fi->first[j] : nullptr;
}

} // namespace memblk
