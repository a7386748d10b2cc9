// LZ77 unpacking and packing beside zlib's inflate and deflate (level 6), on
// the same data. The ratios are printed at the end; run it on one core
// (taskset -c N).
#include "sys/pack/pack.h"

#include "peer.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Game-like data: repetitive text, a smooth 16-bit image, and noise.
Bytes sample(int kind) {
    const size_t n = 1 << 20;
    Bytes out;
    out.reserve(n);
    // The fixed seed makes each call return the same bytes for a kind, so both sides of a pair
    // work on equal input.
    std::mt19937 rng(5);
    if (kind == 0) {
        static const char* words[] = {"puck ",       "stick ", "goal ",    "ice ",    "line change ",
                                      "power play ", "\n",     "offside ", "period ", "save "};
        while (out.size() < n) {
            const char* w = words[rng() % 10];
            out.insert(out.end(), w, w + std::strlen(w));
        }
    } else if (kind == 1) {
        for (size_t i = 0; out.size() < n; ++i) {
            unsigned x = i % 512, y = unsigned(i / 512);
            // A 5-6-5 picture 512 pixels wide and 1024 high: red steps every 16 columns, green
            // along the diagonals, blue every 32 rows.
            unsigned c = ((x / 16) << 11) | (((x + y) / 16 % 64) << 5) | (y / 32 % 32);
            // Every other 64 x 64 square has bits 11, 6 and 0 flipped. At x = 64, y = 0 the colour
            // 0x2080 becomes 0x28C1, stored as C1 28.
            if ((x / 64 + y / 64) % 2) c ^= 0x0841;
            out.push_back(uint8_t(c));
            out.push_back(uint8_t(c >> 8));
        }
    } else {
        while (out.size() < n) out.push_back(uint8_t(rng()));
    }
    // The text loop adds whole words and can run past n; this cuts it to exactly 1 MiB.
    out.resize(n);
    return out;
}

// Both directions count unpacked bytes, so packing and unpacking rates compare across libraries.
// The ratio is packed over unpacked: 0.25 means a quarter of the size, and lower is better.
void setlabel(benchmark::State& state, size_t in, size_t packed) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in));
    state.counters["ratio"] = double(packed) / double(in);
}

void BM_LzPack(benchmark::State& state) {
    Bytes in = sample(int(state.range(0)));
    Bytes out(PACK_lzpackbound(in.size()));
    int n = 0;
    for (auto _ : state) {
        n = PACK_lzpack(in.data(), int(in.size()), out.data(), 1);
        benchmark::DoNotOptimize(out.data());
    }
    setlabel(state, in.size(), size_t(n));
}

void BM_LzUnpack(benchmark::State& state) {
    Bytes in = sample(int(state.range(0)));
    Bytes packed(PACK_lzpackbound(in.size()));
    // Cut from the worst-case bound to the real packed length, because the decoder is given
    // packed.size() as its input size.
    packed.resize(size_t(PACK_lzpack(in.data(), int(in.size()), packed.data(), 1)));
    Bytes out(in.size());
    for (auto _ : state) {
        long got = PACK_lzdecode(packed.data(), packed.size(), out.data(), out.size());
        benchmark::DoNotOptimize(got);
    }
    // Checked once after timing, on the last pass's output. A mismatch marks the run as failed,
    // and the reporter then leaves its pair out of the ratio table.
    if (out != in) state.SkipWithError("round trip differs");
    setlabel(state, in.size(), packed.size());
}

void BM_Deflate6(benchmark::State& state) {
    Bytes in = sample(int(state.range(0)));
    Bytes out(compressBound(uLong(in.size())));
    uLongf n = 0;
    for (auto _ : state) {
        // compress2 reads n as the room available and overwrites it with the packed length, so it
        // is set back to the full capacity before each pass.
        n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), 6);
        benchmark::DoNotOptimize(out.data());
    }
    setlabel(state, in.size(), n);
}

void BM_Inflate(benchmark::State& state) {
    Bytes in = sample(int(state.range(0)));
    Bytes packed(compressBound(uLong(in.size())));
    uLongf n = uLongf(packed.size());
    compress2(packed.data(), &n, in.data(), uLong(in.size()), 6);
    packed.resize(n);
    Bytes out(in.size());
    for (auto _ : state) {
        // In and out like n above: capacity going in, unpacked length coming out.
        uLongf m = uLongf(out.size());
        uncompress(out.data(), &m, packed.data(), uLong(packed.size()));
        benchmark::DoNotOptimize(out.data());
    }
    if (out != in) state.SkipWithError("round trip differs");
    setlabel(state, in.size(), packed.size());
}

// 0 text, 1 image, 2 noise.
BENCHMARK(BM_LzUnpack)->DenseRange(0, 2);
BENCHMARK(BM_Inflate)->DenseRange(0, 2);
BENCHMARK(BM_LzPack)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

} // namespace

// Pairs each kind's unpacking with inflate and its packing with deflate. The strings must match
// the registered names, such as BM_LzPack/2 for noise; a pair with a side that did not run, as
// under a filter, prints no ratio.
int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* k : {"0", "1", "2"})
        pairs.push_back({std::string("BM_LzUnpack/") + k, std::string("BM_Inflate/") + k});
    for (const char* k : {"0", "1", "2"})
        pairs.push_back({std::string("BM_LzPack/") + k, std::string("BM_Deflate6/") + k});
    return benchpeer::run(argc, argv, pairs);
}
