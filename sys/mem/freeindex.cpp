// The free-block index: bucket maxima, 16-way levels above them, and walks
// of the free list inside one bucket.
#include "sys/mem/freeindex.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

namespace memblk {

namespace {

// Free headers lie at least 48 bytes apart (a free block and a used one of
// 24 bytes each at the least), so a bucket holds a handful of them.
constexpr unsigned SHIFT = 9;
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
uint32_t bucketmax(const FreeIndex* fi, uint32_t k, const uint8_t* skip) {
    if (!fi->first[k]) return 0;
    uint32_t m = 0;
    for (uint8_t* b = fi->base + fi->first[k]; b; b = nextin(fi, b, k))
        if (b != skip) m = std::max(m, span(b));
    return m;
}

// Bit i set when entry i of the 16 at p reaches need (1 <= need; every
// span and need stays below 2^31, so the signed compare serves).
inline unsigned reach(const uint32_t* p, uint32_t need) {
    __m128i n = _mm_set1_epi32(int(need - 1));
    auto part = [&](int i) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i));
        return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(v, n))));
    };
    return part(0) | part(1) << 4 | part(2) << 8 | part(3) << 12;
}

inline uint32_t max16(const uint32_t* p) {
    auto mx = [](__m128i a, __m128i b) {
        __m128i gt = _mm_cmpgt_epi32(a, b);
        return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
    };
    auto ld = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * i)); };
    __m128i m = mx(mx(ld(0), ld(1)), mx(ld(2), ld(3)));
    m = mx(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 3, 2)));
    m = mx(m, _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 3, 0, 1)));
    return uint32_t(_mm_cvtsi128_si32(m));
}

// Level-0 entry k grew to v: carry it up while it is the new maximum.
void raise(FreeIndex* fi, uint32_t k, uint32_t v) {
    for (uint32_t l = 1; l < fi->levels; ++l) {
        k /= FAN;
        if (fi->max[l][k] >= v) return;
        fi->max[l][k] = v;
    }
}

// Level-0 entry k shrank from old: recompute the levels above while the
// shrunk entry was their maximum.
void lower(FreeIndex* fi, uint32_t k, uint32_t old) {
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

void setbucket(FreeIndex* fi, uint32_t k, uint32_t m) {
    uint32_t old = fi->max[0][k];
    if (m == old) return;
    fi->max[0][k] = m;
    if (m > old)
        raise(fi, k, m);
    else
        lower(fi, k, old);
}

// The leftmost level-0 entry from start on whose maximum reaches need, or
// buckets when none.
uint32_t leftmost(const FreeIndex* fi, uint32_t start, uint32_t need) {
    uint32_t top = fi->levels - 1, l = 0, i = start;
    if (i >= fi->count[0]) return fi->buckets;
    for (;;) {
        // The rest of i's group of 16 (entries past the count are 0).
        unsigned hit = reach(fi->max[l] + (i & ~(FAN - 1)), need) >> (i & (FAN - 1)) << (i & (FAN - 1));
        if (hit) {
            i = (i & ~(FAN - 1)) + unsigned(__builtin_ctz(hit));
            while (l > 0) {
                --l;
                i = i * FAN + unsigned(__builtin_ctz(reach(fi->max[l] + i * FAN, need)));
            }
            return i;
        }
        if (l == top) return fi->buckets;
        i = i / FAN + 1;
        if (i >= fi->count[l + 1]) return fi->buckets;
        ++l;
    }
}

// The leftmost or rightmost level-0 entry whose maximum reaches need, from
// the root down (the caller knows there is one).
uint32_t descend(const FreeIndex* fi, uint32_t need, bool right) {
    uint32_t i = 0;
    // The levels above start hold their maxima in entry 0 alone.
    for (uint32_t l = fi->start + 1; l-- > 0;) {
        unsigned hit = reach(fi->max[l] + i * FAN, need);
        i = i * FAN + (right ? 31u - unsigned(__builtin_clz(hit)) : unsigned(__builtin_ctz(hit)));
    }
    return i;
}

} // namespace

bool fi_init(FreeIndex* fi, uint8_t* base, const uint8_t* head, size_t areasize) {
    fi_release(fi);
    uint32_t buckets = uint32_t((areasize >> SHIFT) + 1);
    uint32_t count[8] = {buckets};
    uint32_t levels = 1;
    size_t words = pad(buckets); // first
    words += pad(buckets);
    while (count[levels - 1] > 1) {
        count[levels] = (count[levels - 1] + FAN - 1) / FAN;
        words += pad(count[levels]);
        ++levels;
    }
    // Every group of 16 on one cache line.
    auto* mem = static_cast<uint32_t*>(std::aligned_alloc(64, (words * sizeof(uint32_t) + 63) / 64 * 64));
    if (!mem) return false;
    std::memset(mem, 0, words * sizeof(uint32_t));
    fi->base = base;
    fi->head = head;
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
    return true;
}

void fi_release(FreeIndex* fi) {
    std::free(fi->memory);
    *fi = FreeIndex{};
}

void fi_add(FreeIndex* fi, uint8_t* b) {
    uint32_t k = bucket(fi, b);
    // Blocks only ever reach higher buckets than before: start climbs, and
    // never comes down while the index lives.
    while ((k >> (4 * fi->start)) >= FAN) ++fi->start;
    uint32_t o = uint32_t(b - fi->base);
    if (!fi->first[k] || o < fi->first[k]) fi->first[k] = o;
    uint32_t s = span(b);
    if (s > fi->max[0][k]) {
        fi->max[0][k] = s;
        raise(fi, k, s);
    }
}

void fi_remove(FreeIndex* fi, uint8_t* b) {
    uint32_t k = bucket(fi, b);
    if (fi->first[k] == uint32_t(b - fi->base)) {
        uint8_t* n = nextin(fi, b, k);
        fi->first[k] = n ? uint32_t(n - fi->base) : 0;
    }
    if (span(b) == fi->max[0][k]) setbucket(fi, k, bucketmax(fi, k, b));
}

void fi_update(FreeIndex* fi, uint8_t* b, uint32_t oldspan) {
    uint32_t k = bucket(fi, b);
    uint32_t s = span(b);
    if (s > fi->max[0][k]) {
        fi->max[0][k] = s;
        raise(fi, k, s);
    } else if (s < oldspan && oldspan == fi->max[0][k]) {
        setbucket(fi, k, bucketmax(fi, k, nullptr));
    }
}

void fi_replace(FreeIndex* fi, uint32_t oldoff, uint32_t oldspan, uint8_t* b) {
    uint32_t ko = oldoff >> SHIFT, k = bucket(fi, b);
    if (ko != k) {
        // The old block's bucket keeps what lies after it there: b's
        // successor on the list, when b is below.
        if (fi->first[ko] == oldoff) {
            uint8_t* n = fnext(fi, b);
            fi->first[ko] = n > b && bucket(fi, n) == ko ? uint32_t(n - fi->base) : 0;
        }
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

uint32_t fi_largest(const FreeIndex* fi) {
    return fi->max[fi->levels - 1][0];
}

uint8_t* fi_find(FreeIndex* fi, uint32_t need, bool fromhigh) {
    if (need == 0) need = 1;
    if (fi_largest(fi) < need) return nullptr;
    // The end block of the list often fits at once (the heap's top from the
    // high end).
    uint8_t* end = fi->base + rd(fi->head + (fromhigh ? 20 : 16));
    if (end != fi->head && span(end) >= need) return end;
    uint32_t k = descend(fi, need, fromhigh);
    uint8_t* found = nullptr;
    for (uint8_t* b = fi->base + fi->first[k]; b; b = nextin(fi, b, k))
        if (span(b) >= need) {
            found = b;
            if (!fromhigh) break;
        }
    return found;
}

uint8_t* fi_after(FreeIndex* fi, const uint8_t* b) {
    uint32_t k = bucket(fi, b);
    if (fi->first[k])
        for (uint8_t* c = fi->base + fi->first[k]; c; c = nextin(fi, c, k))
            if (c > b) return c;
    uint32_t j = leftmost(fi, k + 1, 1);
    return j < fi->buckets ? fi->base + fi->first[j] : nullptr;
}

} // namespace memblk
