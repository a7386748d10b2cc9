// The sample encoders on the same 10 seconds of 44.1 kHz mono in one run:
// DVI, VAG, CD-XA, QV XA, GameCube and N64 (their predictor design
// included), beside libsndfile writing IMA ADPCM to memory. Items are
// samples.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "soundlib/adpcm/adpcm.h"
#include "soundlib/console/console.h"

namespace {

// The signal is built on the first call and then shared. Every benchmark calls this before its
// timed loop, so generating the samples is never measured and all encoders get identical input.
const std::vector<int16_t>& input() {
    static std::vector<int16_t> s = [] {
        std::vector<int16_t> v(441000);
        std::mt19937 rng(3);
        std::normal_distribution<double> g(0, 800);
        for (size_t i = 0; i < v.size(); i++) {
            double t = (double)i / 44100.0;
            double x = 7000 * std::sin(2 * M_PI * 220 * t) + 4000 * std::sin(2 * M_PI * 1375 * t) + g(rng);
            // The two sines peak at 11000 together, so only extreme noise could reach the clamp,
            // but converting a double outside the int16_t range would be undefined.
            v[i] = (int16_t)std::max(-32768.0, std::min(32767.0, x));
        }
        return v;
    }();
    return s;
}

void BM_Dvi(benchmark::State& state) {
    const auto& in = input();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        // The state restarts from zero on each pass, so every iteration encodes the same thing.
        // Each code takes a whole output byte, hence one byte per sample in out.
        int32_t st[2] = {0, 0};
        for (size_t i = 0; i < in.size(); i++) out[i] = (uint8_t)SONDROI_dviencode(in[i], st);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

// The encoder is a template argument, so one loop serves three formats. The benchmark's Arg
// reaches the encoder as its last parameter through range(0).
template <int (*Encode)(const int16_t*, uint8_t*, int, SXASTATE*, int)>
void BM_Xa(benchmark::State& state) {
    const auto& in = input();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        SXASTATE st = {};
        Encode(in.data(), out.data(), (int)in.size(), &st, (int)state.range(0));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_GameCube(benchmark::State& state) {
    const auto& in = input();
    // Two zero samples go in front so that the first frame also has two samples before it.
    std::vector<int16_t> padded(2, 0);
    padded.insert(padded.end(), in.begin(), in.end());
    // The length rounds up to whole frames of 14: 441000 samples make exactly 31500 frames, giving
    // 441002 entries with the two in front.
    padded.resize(2 + (in.size() + 13) / 14 * 14, 0);
    std::vector<uint8_t> out(padded.size());
    for (auto _ : state) {
        int16_t coef[16];
        SONDROI_gccoefficients(in.data(), (int)in.size(), coef);
        uint8_t* o = out.data();
        // Each window spans 16 entries but advances by 14, so its first two are the last two of
        // the window before. The last window starts at 440986 and ends exactly at 441002.
        for (size_t at = 0; at + 16 <= padded.size(); at += 14, o += 8) SONDROI_gcencodeframe(&padded[at], o, coef);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

void BM_N64(benchmark::State& state) {
    const auto& in = input();
    std::vector<uint8_t> out(in.size());
    for (auto _ : state) {
        int16_t book[64];
        int32_t* table = nullptr;
        SONDROI_n64codebook(in.data(), (int)in.size(), &table, book);
        int32_t st[16] = {};
        uint8_t* o = out.data();
        // 441000 is not a multiple of 16: after 27562 full blocks, the last one gets a count of 8.
        // At 9 bytes a block the output needs 248067 bytes, well inside out.
        for (size_t at = 0; at < in.size(); at += 16, o += 9)
            sencoden64(&in[at], o, (int)std::min<size_t>(16, in.size() - at), st, table);
        // The codebook call fills in a new table on every pass, so it is released within the same
        // pass, after the last block has used it.
        SONDROI_n64freecodebook(table);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

// libsndfile's virtual I/O over a growing memory block.
struct Memory {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};
sf_count_t vlength(void* u) { return (sf_count_t)((Memory*)u)->bytes.size(); }
sf_count_t vseek(sf_count_t offset, int whence, void* u) {
    Memory* m = (Memory*)u;
    // The position is not limited to the block's size; vread and vwrite deal with one beyond the
    // end.
    m->pos = whence == SEEK_SET ? offset : whence == SEEK_CUR ? m->pos + offset : (sf_count_t)m->bytes.size() + offset;
    return m->pos;
}
sf_count_t vread(void* p, sf_count_t n, void* u) {
    Memory* m = (Memory*)u;
    // At or past the end this gives 0 instead of a negative count, which the cast to size_t would
    // turn into a huge copy.
    sf_count_t k = std::max<sf_count_t>(0, std::min<sf_count_t>(n, (sf_count_t)m->bytes.size() - m->pos));
    std::memcpy(p, m->bytes.data() + m->pos, (size_t)k);
    m->pos += k;
    return k;
}
sf_count_t vwrite(const void* p, sf_count_t n, void* u) {
    Memory* m = (Memory*)u;
    // The block only ever grows: 60 bytes written at position 0 of a 1000-byte block replace its
    // start and leave the size at 1000. libsndfile relies on this when it goes back to update the
    // WAV header.
    if ((size_t)(m->pos + n) > m->bytes.size()) m->bytes.resize((size_t)(m->pos + n));
    std::memcpy(m->bytes.data() + m->pos, p, (size_t)n);
    m->pos += n;
    return n;
}
sf_count_t vtell(void* u) { return ((Memory*)u)->pos; }

void BM_LibsndfileImaAdpcm(benchmark::State& state) {
    const auto& in = input();
    SF_VIRTUAL_IO io = {vlength, vseek, vread, vwrite, vtell};
    for (auto _ : state) {
        Memory m;
        // One byte per sample is about twice what 4-bit codes need, so the block does not
        // reallocate while it is written.
        m.bytes.reserve(in.size());
        SF_INFO info = {};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
        SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &m);
        if (!f) {
            state.SkipWithError("libsndfile refused the format");
            return;
        }
        sf_write_short(f, in.data(), (sf_count_t)in.size());
        // Closing writes out the last partial block and the final header, so it belongs to the
        // measured work and must come before m goes out of scope.
        sf_close(f);
        benchmark::DoNotOptimize(m.bytes.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * (int64_t)in.size());
}

} // namespace

BENCHMARK(BM_Dvi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xa<SONDROI_vagencode>)->Arg(0x1F)->Name("BM_Vag")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xa<SONDROI_cdxaencode>)->Arg(0x0F)->Name("BM_CdXa")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Xa<SONDROI_qvxaencode>)->Arg(0x0F)->Name("BM_QvXa")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GameCube)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_N64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibsndfileImaAdpcm)->Unit(benchmark::kMillisecond);
