// MEM_alloc and MEM_free against the C library's malloc and free, on the same
// game-like pattern: many live blocks of mixed sizes, freed out of order.
// The ratios are printed at the end; run it on one core (taskset -c N).
#include "sys/mem/mem.h"

#include "peer.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int HEAP = 3;

// A fixed sequence: sizes 8 to 4 KB, mostly small, every one of the live
// slots replaced in a scattered order so that frees land between live blocks.
struct Pattern {
    std::vector<int> sizes, slots;
    explicit Pattern(int live) {
        unsigned r = 2463534242u;
        for (int i = 0; i < 4096; i++) {
            r ^= r << 13, r ^= r >> 17, r ^= r << 5;
            sizes.push_back((r & 3) ? 8 + (int)(r >> 8) % 248 : 256 + (int)(r >> 8) % 3840);
            slots.push_back((int)((r >> 8) % (unsigned)live));
        }
    }
};

template <typename Alloc, typename Free>
void run(benchmark::State& state, Alloc alloc, Free release) {
    const int livecount = (int)state.range(0);
    const Pattern pattern(livecount);
    std::vector<void*> live((size_t)livecount, nullptr);
    // Fill every slot first, so that the timed part sees a full heap.
    for (int k = 0; k < livecount; k++)
        live[(size_t)k] = alloc(pattern.sizes[(size_t)k % pattern.sizes.size()]);
    size_t i = 0;
    for (auto _ : state) {
        int slot = pattern.slots[i % pattern.slots.size()];
        release(live[slot]);
        live[slot] = alloc(pattern.sizes[i % pattern.sizes.size()]);
        benchmark::DoNotOptimize(live[slot]);
        i++;
    }
    for (void* p : live) release(p);
    state.SetItemsProcessed(state.iterations());
}

void BM_MemAllocFree(benchmark::State& state) {
    const int size = 32 << 20;
    void* area = std::malloc(size);
    // Pages touched first, as the game's pool is once it runs (and as the C
    // library's arena is after the first of the runs). Not with zeros: the
    // compiler may turn malloc and a zero fill into calloc, which leaves
    // fresh pages untouched.
    std::memset(area, 0x5A, size);
    MEM_createheap(HEAP, "BENCH", area, size, 8, 64, 0, 0, 0, 0, 1, nullptr);
    run(
        state, [](int n) { return MEM_alloc(nullptr, n, HEAP); }, [](void* p) { MEM_free(p); });
    MEM_removeheap(HEAP);
    std::free(area);
}
BENCHMARK(BM_MemAllocFree)->Arg(256)->Arg(4096);

void BM_MallocFree(benchmark::State& state) {
    run(
        state, [](int n) { return std::malloc((size_t)n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocFree)->Arg(256)->Arg(4096);

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(
        argc, argv,
        {{"BM_MemAllocFree/256", "BM_MallocFree/256"}, {"BM_MemAllocFree/4096", "BM_MallocFree/4096"}});
}
