// Heaps and blocks: placement, splitting, coalescing and resizing in place.
#include "sys/mem/block.h"

#include "sys/abort/abort.h"
#include "sys/mem/freeindex.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/single_threaded.h>

#if defined(HOCKEY_ASAN)
#include <sanitizer/asan_interface.h>
#endif

using namespace memblk;

namespace {

// What does not fit in the 64-byte record.
struct HeapSide {
    LOCK* lock;
    MEMCALLBACK callback;
    uint32_t areasize;
    FreeIndex index; // finds free blocks without walking the list
};

std::atomic<HEAP*> g_heaps[MEM_HEAPS];
HeapSide g_side[MEM_HEAPS];
std::atomic<int> g_defaultflags{0};
void* g_pool;
bool g_exitregistered;

// Under AddressSanitizer free blocks are poisoned past their links, and used
// blocks past their data, trailer and name, so that overruns inside the pool
// are reported. Poisoning never covers bytes outside [a, b); unpoisoning may
// open a few bytes more at the start of the first 8-byte granule.
inline void poison(const uint8_t* a, const uint8_t* b) {
#if defined(HOCKEY_ASAN)
    if (b > a) ASAN_POISON_MEMORY_REGION(a, (size_t)(b - a));
#else
    (void)a, (void)b;
#endif
}
inline void unpoison(const uint8_t* a, const uint8_t* b) {
#if defined(HOCKEY_ASAN)
    if (b > a) ASAN_UNPOISON_MEMORY_REGION(a, (size_t)(b - a));
#else
    (void)a, (void)b;
#endif
}

uintptr_t rounddown(uintptr_t v, uintptr_t a) {
    return v & ~(a - 1);
}
uintptr_t roundup(uintptr_t v, uintptr_t a) {
    return (v + a - 1) & ~(a - 1);
}
bool pow2(long long v) {
    return v > 0 && (v & (v - 1)) == 0;
}

HeapSide& side(HEAP* h) {
    return g_side[h->flags & MEM_HEAPMASK];
}

// While the process has one thread, no other can be inside the heap and
// none can start while this one is in here (the heap starts no threads): the
// lock's two atomic operations are left out, as the C library's allocator
// does. The first thread created turns the flag off for good, and its
// creation orders everything before it.
struct Locked {
    LOCK* l;
    explicit Locked(HEAP* h) : l(__libc_single_threaded ? nullptr : side(h).lock) {
        if (l) LOCK_enter(l);
    }
    ~Locked() {
        if (l) LOCK_leave(l);
    }
};

FreeIndex* index(HEAP* h) {
    return &side(h).index;
}

// Off the free list: tag 'OB' while it is being unlinked or merged.
// (The index is found before any block is written: a byte written through
// a pointer may be any field for all the compiler knows.)
void unlink(HEAP* heap, uint8_t* b) {
    uint8_t* base = memblk::base(heap);
    FreeIndex* fi = index(heap);
    uint8_t* p = fprev(base, b);
    uint8_t* n = fnext(base, b);
    fi_take(fi, b, memblk::size(b), n);
    setfnext(base, p, n);
    setfprev(base, n, p);
    settag(b, TAG_BUSY);
    setflags(b, flags(b) & ~MEM_ONFREELIST);
}

// A block on the list from now on: its span reaches its next block (a free
// block is never the HIGH one).
void markfree(uint8_t* base, uint8_t* b) {
    setsize(b, rd32(b + 8) - off(base, b));
    wr32(b, TAG_FREE | (uint32_t)(flags(b) | MEM_ONFREELIST) << 16);
}

// Into the address-ordered free list, before the first free block above it.
void insertfree(HEAP* heap, uint8_t* b) {
    uint8_t* base = memblk::base(heap);
    FreeIndex* fi = index(heap);
    uint8_t* before = fi_after(fi, b);
    if (!before) before = head(heap);
    uint8_t* after = fprev(base, before);
    setfnext(base, b, before);
    setfprev(base, b, after);
    setfnext(base, after, b);
    setfprev(base, before, b);
    markfree(base, b);
    fi_add(fi, b);
}

// b takes old's place on the list: no free block lies between them.
void replacefree(HEAP* heap, uint8_t* old, uint8_t* b) {
    uint8_t* base = memblk::base(heap);
    FreeIndex* fi = index(heap);
    uint8_t* p = fprev(base, old);
    uint8_t* n = fnext(base, old);
    uint32_t oldoff = off(base, old), oldspan = memblk::size(old);
    settag(old, TAG_BUSY);
    setflags(old, flags(old) & ~MEM_ONFREELIST);
    setfnext(base, b, n);
    setfprev(base, b, p);
    setfnext(base, p, b);
    setfprev(base, n, b);
    markfree(base, b);
    fi_replace(fi, oldoff, oldspan, b);
}

// A free block that stays where it is on the list with a new span.
void respan(HEAP* heap, uint8_t* b) {
    FreeIndex* fi = index(heap);
    uint32_t old = memblk::size(b);
    markfree(memblk::base(heap), b);
    fi_update(fi, b, old);
}

int trailer(HEAP* heap, const char* name) {
    int t = (int)heap->trailersize;
    if (name && (heap->flags & MEM_NAMED)) t += (int)std::strlen(name) + 1;
    return t;
}

// Header, sentinel, cleared word and name of a used block (the links are set
// by the caller). Returns the bytes from the header to the end of the name.
int initheader(HEAP* heap, uint8_t* h, const char* name, uint32_t size, uint16_t fl) {
    uint32_t t = heap->trailersize;
    settag(h, TAG_USED);
    setflags(h, fl);
    setsize(h, size);
    uint8_t* d = data(h);
    if (fl & MEM_SENTINEL) {
        static const uint8_t bend[4] = {'B', 'E', 'N', 'D'};
        std::memcpy(d + size, bend, 4);
    }
    if ((fl & MEM_CLEARWORD) && t >= 16) wr32(d + size + 12, 0);
    int used = MEM_HEADERSIZE + (int)(size + t);
    if ((fl & MEM_NAMED) && name) {
        size_t n = std::strlen(name) + 1;
        std::memcpy(d + size + t, name, n);
        used += (int)n;
    }
    return used;
}

// Bytes a used block occupies after its data: trailer and stored name.
uint32_t tail(HEAP* heap, uint8_t* h) {
    uint32_t t = heap->trailersize;
    if (flags(h) & MEM_NAMED) t += (uint32_t)std::strlen((const char*)data(h) + memblk::size(h) + t) + 1;
    return t;
}

// Whether n bytes at p may be read: under AddressSanitizer the pool's free
// space is poisoned, and a stale header may lie in it.
inline bool readable(const uint8_t* p, size_t n) {
#if defined(HOCKEY_ASAN)
    return !__asan_region_is_poisoned(const_cast<uint8_t*>(p), n);
#else
    (void)p, (void)n;
    return true;
#endif
}

// The heap a block names in its header, before its lock is taken.
HEAP* namedheap(const void* d) {
    if (!d) return nullptr;
    uint8_t* h = header(d);
    if (!readable(h, MEM_HEADERSIZE) || !isused(h)) return nullptr;
    return g_heaps[flags(h) & MEM_HEAPMASK].load(std::memory_order_acquire);
}

// Under the heap's lock: whether h heads a used block of the heap, its tag
// and both neighbours' links agreeing. A block freed into the free block
// before it loses its tag, and a pointer to it kept by mistake fails here
// even once that space holds other blocks (a second free, a stale resize).
bool isblock(HEAP* heap, uint8_t* h) {
    uint8_t* base = memblk::base(heap);
    uint32_t hi = heap->high;
    uint32_t o = off(base, h);
    if (h <= base || o >= hi || !readable(h, MEM_HEADERSIZE) || !isused(h)) return false;
    uint32_t n = rd32(h + 8), p = rd32(h + 12);
    if (n <= o || n > hi || p >= o) return false;
    if (!readable(base + n, MEM_HEADERSIZE) || !readable(base + p, MEM_HEADERSIZE)) return false;
    // Neither neighbour is HIGH (p lies below h) nor LOW (n above it): their
    // links read plainly.
    return rd32(base + n + 12) == o && rd32(base + p + 8) == o;
}

void clearslots(HEAP* rec) {
    for (auto& s : g_heaps) {
        HEAP* expect = rec;
        s.compare_exchange_strong(expect, nullptr, std::memory_order_acq_rel);
    }
}

// Largest free span of a heap.
int largest(HEAP* heap) {
    if (!heap) return 0;
    Locked lk(heap);
    return (int)fi_largest(index(heap));
}

} // namespace

namespace memblk {
HEAP* heap(int index) {
    if (index < 0 || index >= MEM_HEAPS) return nullptr;
    return g_heaps[index].load(std::memory_order_acquire);
}
LOCK* heaplock(HEAP* h) {
    return side(h).lock;
}
uint32_t heapareasize(HEAP* h) {
    return side(h).areasize;
}
} // namespace memblk

int MEM_createheap(int flags, const char* name, void* area, int size, int alignment, int largealignment,
                   int trailersize, int sentinel, int, int names, int lock, MEMCALLBACK callback) {
    int index = flags & MEM_HEAPMASK;
    if (!area || size <= 0 || !pow2(alignment) || !pow2(largealignment) || trailersize < 0) return 0;
    if (alignment > (1 << 20) || largealignment > (1 << 20) || trailersize > (1 << 20)) return 0;
    if (HEAP* old = g_heaps[index].load()) {
        // A slot that only names another heap (slot 1) is simply reused.
        if ((int)(old->flags & MEM_HEAPMASK) == index)
            MEM_removeheap(index);
        else
            g_heaps[index].store(nullptr);
    }

    // The record in the LOW block's data is read as a structure: start on 8.
    uintptr_t a = roundup((uintptr_t)area, 8);
    long long s = size - (long long)(a - (uintptr_t)area);
    uint32_t fl = (uint32_t)(flags & (MEM_HEAPMASK | MEM_NAMED | MEM_SENTINEL | MEM_CALLFILE));
    if (sentinel) fl |= MEM_SENTINEL;
    if (names) fl |= MEM_NAMED;
    // The trailer holds what the flags put there.
    uint32_t t = (uint32_t)trailersize;
    if ((fl & MEM_SENTINEL) && t < 4) t = 4;
    if ((fl & MEM_CALLFILE) && t < 12) t = 12;

    uintptr_t first = rounddown(a + largealignment + t + 127, largealignment) - MEM_HEADERSIZE;
    long long highoff = s - t - 48;
    if (highoff < (long long)(first - a) + FREEBLOCK) return 0;
    uintptr_t high = a + (uintptr_t)highoff;

    uint8_t* base = (uint8_t*)a;
    uint8_t* lo = base;
    uint8_t* hi = (uint8_t*)high;
    uint8_t* fb = (uint8_t*)first;
    unpoison(base, base + s);

    // The record first: the boundary blocks' trailers read it.
    HEAP* rec = (HEAP*)data(lo);
    std::memset(rec, 0, sizeof *rec);
    if (name) std::snprintf(rec->name, sizeof rec->name, "%s", name);
    rec->low = 0;
    rec->high = off(base, hi);
    rec->alignment = (uint32_t)alignment;
    rec->largealignment = (uint32_t)largealignment;
    rec->trailersize = t;
    rec->flags = fl;
    uint8_t* hd = head(rec);
    settag(hd, TAG_HEAD);
    setsize(hd, HEADSPAN);
    setfnext(base, hd, hd);
    setfprev(base, hd, hd);

    char bname[16];
    std::snprintf(bname, sizeof bname, "%s LOW", rec->name);
    int lowend = initheader(rec, lo, bname, LOWDATA, (uint16_t)(fl | MEM_BOUNDARY));
    setprev(base, lo, nullptr);
    setnext(base, lo, fb);
    std::snprintf(bname, sizeof bname, "%s HIGH", rec->name);
    int highend = initheader(rec, hi, bname, 0, (uint16_t)(fl | MEM_BOUNDARY | MEM_HIGHEND));
    setprev(base, hi, fb);
    setnext(base, hi, nullptr);

    HeapSide& sd = g_side[index];
    fi_release(&sd.index);
    sd = HeapSide{nullptr, callback, (uint32_t)s, {}};
    if (!fi_init(&sd.index, base, (size_t)s)) return 0;
    settag(fb, TAG_FREE);
    setflags(fb, 0);
    setprev(base, fb, lo);
    setnext(base, fb, hi);
    insertfree(rec, fb);

    poison(lo + lowend, fb);
    poison(fb + FREEBLOCK, hi);
    poison(hi + highend, base + s);

    sd.lock = lock ? LOCK_create() : nullptr;
    g_heaps[index].store(rec, std::memory_order_release);
    return (int)memblk::size(fb);
}

int MEM_removeheap(int index) {
    HEAP* rec = memblk::heap(index);
    if (!rec) return 0;
    clearslots(rec);
    HeapSide& sd = side(rec);
    LOCK_destroy(sd.lock);
    fi_release(&sd.index);
    uint8_t* base = memblk::base(rec);
    unpoison(base, base + sd.areasize);
    sd = HeapSide{};
    std::memset(rec, 0, sizeof *rec);
    return 1;
}

int MEM_freeheapindex() {
    for (int i = 3; i < MEM_HEAPS; i++)
        if (!g_heaps[i].load(std::memory_order_acquire)) return i;
    return MEM_HEAPS;
}

int MEM_resetheaps() {
    for (int i = 0; i < MEM_HEAPS; i++) MEM_removeheap(i);
    return 1;
}

void MEM_exit() {
    for (int i = 0; i < MEM_HEAPS; i++) MEM_removeheap(i);
    std::free(g_pool);
    g_pool = nullptr;
}

int MEM_initheap(void* area, int size) {
    int span = MEM_createheap(0, "RAM", area, size, 8, 64, 0, 0, 0, 0, 1, nullptr);
    if (span) g_heaps[1].store(g_heaps[0].load(), std::memory_order_release);
    return span;
}

int MEM_init(int poolsize) {
    if (!g_exitregistered) {
        g_exitregistered = true;
        SYS_atexit(MEM_exit);
    }
    // One pool for the process.
    if (g_pool || poolsize <= 0) return 0;
    g_pool = std::malloc((size_t)poolsize);
    if (!g_pool) return 0;
    int span = MEM_initheap(g_pool, poolsize);
    if (!span) {
        std::free(g_pool);
        g_pool = nullptr;
    }
    return span;
}

void MEM_initdefault() {
    MEM_init(33554432);
}

void MEM_setdefaultflags(int flags) {
    g_defaultflags.store(flags, std::memory_order_release);
}
int MEM_getdefaultflags() {
    return g_defaultflags.load(std::memory_order_acquire);
}

int MEM_trailersize(const char* name, int flags) {
    HEAP* heap = memblk::heap(flags & MEM_HEAPMASK);
    return heap ? trailer(heap, name) : 0;
}

int MEM_heaptrailer(int index) {
    HEAP* heap = memblk::heap(index);
    return heap ? (int)heap->trailersize : 0;
}

namespace {

// Places a block of f bytes (data, trailer and name: live of them in use)
// in the free block B found for need, from the low or the high end.
template <bool fromhigh>
uint8_t* place(HEAP* heap, uint8_t* B, long long need, long long f, long long live, uintptr_t a, uintptr_t offset) {
    uint8_t* base = memblk::base(heap);
    FreeIndex* fi = index(heap);
    uintptr_t mask = a - 1;
    uint32_t s = memblk::size(B);
    // A free block is never the HIGH one: its links read plainly.
    uint8_t* E = base + rd32(B + 8);
    uintptr_t D = fromhigh ? rounddown((uintptr_t)E - (uintptr_t)f + offset, a) - offset
                           : rounddown((uintptr_t)B + mask + offset + MEM_HEADERSIZE, a) - offset;
    uint8_t* d = (uint8_t*)D;
    uint8_t* H = d - MEM_HEADERSIZE;
    bool split = (long long)s - need > 64;
    uint8_t* fp = fprev(base, B);
    uint8_t* fn = fnext(base, B);

    if (fromhigh && split) {
        // B stays on the list where it is, shorter.
        unpoison(H, d + live);
        setflags(B, 0);
        setnext(base, B, H);
        wr32(H + 12, off(base, B));
        wr32(H + 8, off(base, E));
        setprev(base, E, H);
        respan(heap, B);
        poison(d + live, E);
        return d;
    }
    uint8_t* N = nullptr; // the new free block after a low split
    if (split) {
        N = (uint8_t*)roundup(D + (uintptr_t)f, heap->alignment);
        // A large default alignment can leave too little for a free block.
        if (N + FREEBLOCK > E)
            split = false, N = nullptr;
        else
            unpoison(N, N + FREEBLOCK);
    }
    // B leaves the free list before anything is written: H, its links or the
    // data may lie over B's header and free links. What stays free (the new
    // block after H) goes back in B's place.
    uint32_t Boff = off(base, B);
    if (!N) {
        fi_take(fi, B, s, fn);
        setfnext(base, fp, fn);
        setfprev(base, fn, fp);
    }
    unpoison(H, d + live);
    if (H != B) {
        // What lies in front of H joins the block before as slack. H may lie
        // over B's header: B is read and marked off the list first.
        uint8_t* P = base + rd32(B + 12);
        settag(B, TAG_BUSY);
        setflags(B, flags(B) & ~MEM_ONFREELIST);
        setnext(base, P, H);
        wr32(H + 12, off(base, P));
        if (!N) {
            wr32(H + 8, off(base, E));
            setprev(base, E, H);
        }
    }
    if (N) {
        wr32(H + 8, off(base, N));
        wr32(N + 12, off(base, H));
        wr32(N + 8, off(base, E));
        setprev(base, E, N);
        wr32(N, TAG_FREE | uint32_t(MEM_ONFREELIST) << 16);
        setsize(N, off(N, E));
        setfnext(base, N, fn);
        setfprev(base, N, fp);
        setfnext(base, fp, N);
        setfprev(base, fn, N);
        fi_replace(fi, Boff, s, N);
    }
    poison(B, H);
    poison(d + live, N ? N : E);
    return d;
}

} // namespace

void* MEM_allocaligned(const char* name, int size, int alignment, int offset, int flags) {
    if (size < 0) return nullptr;
    HEAP* heap = memblk::heap(flags & MEM_HEAPMASK);
    if (!heap) return nullptr;
    long long a;
    if (alignment) {
        a = alignment;
        if (!pow2(a) || a > (1 << 30)) return nullptr;
    } else {
        // Both checked when the heap was made.
        a = flags & MEM_ALIGNLARGE ? heap->largealignment : heap->alignment;
    }
    long long mask = a - 1;
    offset &= (int)mask; // only offset modulo the alignment matters
    long long live = (long long)size + trailer(heap, name);
    long long f = live < 8 ? 8 : live;
    long long need = f + mask + MEM_HEADERSIZE;
    if (need > INT_MAX) return nullptr;

    Locked lk(heap);
    FreeIndex* fi = index(heap);
    bool fromhigh = flags & MEM_HIGHEND;
    // What a walk of the free list from the low (or high) end would take:
    // the first block of the walk with span >= need, or with MEM_LARGEST the
    // first of the largest spans, when that span - 16 >= need.
    uint32_t want = (uint32_t)need;
    if (flags & MEM_LARGEST) {
        want = fi_largest(fi);
        if ((long long)want - MEM_HEADERSIZE < need) return nullptr;
    }
    uint8_t* B = fromhigh ? fi_find<true>(fi, want) : fi_find<false>(fi, want);
    if (!B) return nullptr;
    uint8_t* d = fromhigh ? place<true>(heap, B, need, f, live, (uintptr_t)a, (uintptr_t)offset)
                          : place<false>(heap, B, need, f, live, (uintptr_t)a, (uintptr_t)offset);
    uint16_t fl =
        (uint16_t)((flags & ~(MEM_NAMED | MEM_SENTINEL | MEM_CALLFILE | MEM_ONFREELIST | MEM_BOUNDARY)) |
                   (heap->flags & (MEM_NAMED | MEM_SENTINEL | MEM_CALLFILE)));
    if (!name) fl &= ~MEM_NAMED;
    initheader(heap, header(d), name, (uint32_t)size, fl);
    return d;
}

void* MEM_alloc(const char* name, int size, int flags) {
    return MEM_allocaligned(name, size, 0, 0, flags);
}
void* MEM_reserve(const char* name, int size, int flags) {
    return MEM_allocaligned(name, size, 0, 0, flags);
}

int MEM_free(void* d) {
    if (!d) return 1;
    HEAP* heap = namedheap(d);
    if (!heap) return 0; // not a used block: a second free or a foreign pointer
    Locked lk(heap);
    uint8_t* base = memblk::base(heap);
    uint8_t* H = header(d);
    if (!isblock(heap, H)) return 0;
    uint8_t* E = base + rd32(H + 8);
    uint8_t* P = base + rd32(H + 12);
    bool pfree = isfree(P);
    if (isfree(E)) {
        uint8_t* NB = E;
        E = base + rd32(NB + 8);
        if (pfree) {
            // H and the free block after it join the one before.
            unlink(heap, NB);
            settag(H, TAG_BUSY);
            setnext(base, P, E);
            setprev(base, E, P);
            respan(heap, P);
            poison(H, NB + FREEBLOCK); // past NB's links already poisoned
        } else {
            // H takes the place of the free block after it.
            unpoison(H, H + FREEBLOCK);
            setnext(base, H, E);
            setprev(base, E, H);
            replacefree(heap, NB, H);
            poison(H + FREEBLOCK, NB + FREEBLOCK);
        }
    } else if (pfree) {
        settag(H, TAG_BUSY); // merged: no longer a block of its own
        setnext(base, P, E);
        setprev(base, E, P);
        respan(heap, P);
        poison(H, E);
    } else {
        unpoison(H, H + FREEBLOCK);
        insertfree(heap, H);
        poison(H + FREEBLOCK, E);
    }
    return 1;
}

void* MEM_resize(void* d, int n) {
    if (n < -1) return nullptr;
    HEAP* heap = namedheap(d);
    if (!heap) return nullptr;
    Locked lk(heap);
    uint8_t* base = memblk::base(heap);
    uint8_t* H = header(d);
    if (!isblock(heap, H)) return nullptr;
    uint8_t* D = (uint8_t*)d;
    uint8_t* E = next(base, H);
    uint8_t* NB = nullptr;
    if (isfree(E)) {
        NB = E;
        unlink(heap, NB);
        E = next(base, NB);
        setnext(base, H, E);
        setprev(base, E, H);
    }
    long long want = n == -1 ? 0x40000000 : (n < 8 ? 8 : n);
    uint32_t old = memblk::size(H);
    long long trl = tail(heap, H);
    long long room = E - D;
    long long need =
        (long long)roundup((uintptr_t)(want + trl + MEM_HEADERSIZE), heap->alignment) - MEM_HEADERSIZE;
    if (room < need) {
        want = room - trl;
        need = room;
    }
    unpoison(D, D + want + trl);
    std::memmove(D + want, D + old, (size_t)trl);
    setsize(H, (uint32_t)want);
    uint8_t* end = D + want + trl;
    if (room - need > 64) {
        uint8_t* NF = D + need + MEM_HEADERSIZE;
        poison(end, NF);
        uint8_t* stale = NB ? NB + FREEBLOCK : E; // beyond it already poisoned
        poison(NF + FREEBLOCK, stale);
        unpoison(NF, NF + FREEBLOCK);
        setnext(base, H, NF);
        setprev(base, NF, H);
        setnext(base, NF, E);
        setprev(base, E, NF);
        setflags(NF, 0);
        insertfree(heap, NF);
    } else {
        poison(end, E);
    }
    return d;
}

void MEM_freeall(int index) {
    HEAP* heap = memblk::heap(index);
    if (!heap) return;
    Locked lk(heap);
    uint8_t* base = memblk::base(heap);
    uint8_t* hi = high(heap);
    for (uint8_t* b = next(base, low(heap)); b && b != hi; b = next(base, b)) {
        if (!isused(b)) continue;
        uint8_t* p = prev(base, b);
        MEM_free(data(b));
        // b is now free, or part of the free block before it.
        if (isfree(p)) b = p;
    }
}

void* MEM_malloc(size_t size) {
    if (size > (size_t)INT_MAX) return nullptr;
    return MEM_alloc(nullptr, (int)size, MEM_getdefaultflags());
}

void MEM_mfree(void* p) {
    MEM_free(p);
}

int MEM_blocksize(const void* d) {
    return d ? (int)size(header(d)) : 0;
}
unsigned MEM_blockflags(const void* d) {
    return d ? flags(header(d)) : 0;
}

const char* MEM_blockname(const void* d) {
    if (!d) return nullptr;
    uint8_t* h = header(d);
    if (!(flags(h) & MEM_NAMED)) return nullptr;
    HEAP* heap = memblk::heap(flags(h) & MEM_HEAPMASK);
    if (!heap) return nullptr;
    return (const char*)d + memblk::size(h) + heap->trailersize;
}

int MEM_heaplargestfree(int index) {
    return largest(memblk::heap(index));
}
int MEM_largestfree() {
    return MEM_heaplargestfree(MEM_getdefaultflags() & MEM_HEAPMASK);
}

int MEM_totalfree() {
    HEAP* heap = memblk::heap(MEM_getdefaultflags() & MEM_HEAPMASK);
    if (!heap) return 0;
    Locked lk(heap);
    uint8_t* base = memblk::base(heap);
    uint8_t* hd = head(heap);
    long long total = 0;
    for (uint8_t* b = fnext(base, hd); b != hd; b = fnext(base, b)) total += memblk::size(b) - MEM_HEADERSIZE;
    return total > INT_MAX ? INT_MAX : (int)total;
}
