// Movie frames: decoding a 320 x 240 key frame and blitting it doubled.
#include "sys/movie/mad.h"
#include "sys/movie/madcodes.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A key frame of blocks with a DC value and a few table-coded coefficients.
std::vector<uint8_t> keyframe(int macroblocks) {
    std::vector<uint8_t> bits;
    // Pushes the highest bit first, one bit per element: put(5, 3) appends 1, 0, 1.
    auto put = [&bits](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) bits.push_back(uint8_t(v >> i & 1));
    };
    // The fixed seed gives every run the same stream, so timings stay comparable.
    std::mt19937 rng(5);
    for (int b = 0; b < macroblocks * 6; b++) {
        put(rng() & 0xFF, 8);
        for (int k = 0; k < 6; k++) {
            const MADCODE& c = MAD_codes[rng() % 12];
            for (const char* p = c.bits; *p; p++) put(uint32_t(*p - '0'), 1);
            put(rng() & 1, 1);
        }
        put(MAD_EOBCODE, MAD_EOBLEN);
    }
    // Rounds up to whole 16-bit words: 17 bits take 4 bytes, with the unused tail left zero.
    std::vector<uint8_t> out((bits.size() + 15) / 16 * 2, 0);
    // Packs each word from its top bit down, low byte first in memory: bit 0 lands in byte 1 as
    // 0x80, bit 8 in byte 0.
    for (size_t i = 0; i < bits.size(); i++)
        if (bits[i]) out[i / 16 * 2 + ((15 - i % 16) >> 3)] |= uint8_t(1 << ((15 - i % 16) & 7));
    return out;
}

void BM_MadDecodeKeyFrame(benchmark::State& state) {
    std::vector<uint8_t> data = keyframe(20 * 15);
    std::vector<uint32_t> words(160 * 240);
    MADSTORE store{words.data(), 160, 320, 240};
    for (auto _ : state) {
        // Restarted on every pass, because the stream holds just the 300 macroblocks (20 x 15) the
        // loops below decode.
        MAD_beginframe(data.data(), ptrdiff_t(data.size()), 0, 4);
        for (int y = 0; y < 240; y += 16)
            for (int x = 0; x < 320; x += 16) MAD_macroblock(nullptr, &store, x, y);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(BM_MadDecodeKeyFrame);

void BM_MadBlit(benchmark::State& state) {
    std::vector<uint32_t> words(160 * 240, 0x40306050);
    std::vector<uint16_t> pixels(640 * 480);
    MADTARGET t{};
    t.pixels = reinterpret_cast<uint8_t*>(pixels.data());
    // In bytes: 640 pixels of 2 bytes each.
    t.stride = 1280;
    t.width = t.maxx = 640;
    t.height = t.maxy = 480;
    t.bpp = 16;
    MAD_settarget(&t);
    for (auto _ : state) {
        MAD_blit(0, 0, words.data(), 160, 240, int(state.range(0)));
        benchmark::DoNotOptimize(pixels.data());
    }
    // The target points into the local pixels, which are freed on return.
    MAD_settarget(nullptr);
}
BENCHMARK(BM_MadBlit)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

} // namespace
