// The block encoder beside libsquish's iterative cluster fit (DXT1, the same
// channel weights 0.3, 0.4, 0.3) on one 512 x 512 picture of four real
// photographs (bench/realphoto.h; a generated one without them): megapixels a
// second, and the weighted RMS error of each decoded result. libsquish spreads
// its work over OpenMP threads: run with OMP_NUM_THREADS=1 to compare one
// thread with one thread. After the table, ours/peer is the ratio of rates.
#include "bench/peer.h"
#include "bench/realphoto.h"
#include "imagelib/block/block.h"

#include <benchmark/benchmark.h>
#include <squish.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int W = 512, H = 512;

// Blue, green, red, alpha; generated: smooth shading, edges and some grain.
const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> px = benchphoto::or_generated(W, H, [] {
        std::vector<uint8_t> out(size_t(W) * H * 4);
        std::mt19937 rng(4);
        std::normal_distribution<double> grain(0.0, 5.0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double u = x / double(W), v = y / double(H);
                double r = 128 + 100 * std::sin(10 * u + 4 * v), g = 120 + 90 * std::cos(8 * v - 5 * u * v),
                       b = ((x / 64 + y / 64) % 2) ? 200 - 80 * u : 60 + 100 * v;
                double n = grain(rng);
                auto c = [](double t) { return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t); };
                uint8_t* p = &out[(size_t(y) * W + x) * 4];
                p[0] = c(b + n), p[1] = c(g + n), p[2] = c(r + n), p[3] = 255;
            }
        return out;
    });
    return px;
}

// Both decoded pictures as blue, green, red, alpha.
double weighted_rms(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const double w[3] = {0.3, 0.4, 0.3}; // blue, green, red
    double s = 0;
    for (size_t i = 0; i < a.size(); i += 4)
        for (int k = 0; k < 3; ++k) s += std::pow(w[k] * (a[i + k] - b[i + k]), 2);
    return std::sqrt(s / double(a.size() / 4));
}

void BM_paldo_blocks(benchmark::State& state) {
    const auto& px = picture();
    std::vector<uint8_t> out(BLOCK_size(0x18, W, H)), back(px.size());
    for (auto _ : state) benchmark::DoNotOptimize(BLOCK_encode(W, H, 0, px.data(), W * 4, out.data(), out.size()));
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    BLOCK_decode(out.data(), out.size(), W, H, back.data(), W * 4);
    state.counters["Mpix/s"] = benchmark::Counter(double(W) * H / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wrms"] = weighted_rms(px, back);
}
BENCHMARK(BM_paldo_blocks)->Unit(benchmark::kMillisecond);

void BM_squish_iterative_cluster(benchmark::State& state) {
    const auto& src = picture();
    std::vector<uint8_t> rgba(src.size());
    for (size_t i = 0; i < src.size(); i += 4) rgba[i] = src[i + 2], rgba[i + 1] = src[i + 1], rgba[i + 2] = src[i], rgba[i + 3] = 255;
    float weights[3] = {0.3f, 0.4f, 0.3f};
    int flags = squish::kDxt1 | squish::kColourIterativeClusterFit;
    std::vector<uint8_t> out(size_t(squish::GetStorageRequirements(W, H, flags)));
    for (auto _ : state) squish::CompressImage(rgba.data(), W, H, out.data(), flags, weights);
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    std::vector<uint8_t> dec(rgba.size()), back(rgba.size());
    squish::DecompressImage(dec.data(), W, H, out.data(), flags);
    for (size_t i = 0; i < dec.size(); i += 4) back[i] = dec[i + 2], back[i + 1] = dec[i + 1], back[i + 2] = dec[i], back[i + 3] = dec[i + 3];
    state.counters["Mpix/s"] = benchmark::Counter(double(W) * H / 1e6 * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["wrms"] = weighted_rms(src, back);
}
BENCHMARK(BM_squish_iterative_cluster)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv, {{"BM_paldo_blocks", "BM_squish_iterative_cluster"}});
}
