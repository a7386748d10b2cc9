// The colour quantiser beside libimagequant at its fastest setting, on one
// 1024 x 1024 picture of four real photographs (bench/realphoto.h; a
// generated one without them), 256 colours: time per palette, the mean
// squared error of every pixel to its nearest palette colour, and for ours
// the error through the inverse map and through the remap, with the
// decibels each loses; then the remap's time beside libimagequant's
// (no dithering).
#include "bench/realphoto.h"
#include "imagelib/quant/quant.h"
#include "sys/mem/mem.h"

#include <benchmark/benchmark.h>

#ifdef HOCKEY_HAVE_IMAGEQUANT
#include <libimagequant.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int W = 1024, H = 1024;

// Blue, green, red, alpha; generated: smooth shapes, gradients, texture and noise.
const std::vector<uint8_t>& photo() {
    static const std::vector<uint8_t> px = benchphoto::or_generated(W, H, [] {
        std::vector<uint8_t> out(size_t(W) * H * 4);
        std::mt19937 rng(3);
        std::normal_distribution<double> grain(0.0, 4.0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double u = x / double(W), v = y / double(H);
                double sky = v < 0.45 ? 1.0 : 0.0;
                double r = sky ? 90 + 120 * v : 60 + 80 * std::sin(12 * u + 3 * v) * std::cos(7 * v);
                double g = sky ? 140 + 100 * v : 110 + 60 * std::sin(5 * u * v + 1) + 30 * std::sin(40 * u);
                double b = sky ? 220 - 40 * u : 50 + 40 * std::cos(9 * u - 4 * v);
                double d = std::hypot(u - 0.7, v - 0.3);
                if (d < 0.12) r = 240 - 400 * d, g = 200 - 500 * d, b = 60; // a lit ball
                double n = grain(rng);
                auto c = [](double t) { return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t); };
                uint8_t* p = &out[(size_t(y) * W + x) * 4];
                p[0] = c(b + n), p[1] = c(g + n), p[2] = c(r + n), p[3] = 255;
            }
        return out;
    });
    return px;
}

// Mean over all pixels and channels of the squared distance to the nearest
// palette colour; entries as (red, green, blue).
double nearest_mse(const std::vector<uint8_t>& px, const std::vector<std::array<int, 3>>& pal) {
    std::vector<int> cache(1 << 18, -1);
    double total = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        int b = px[i], g = px[i + 1], r = px[i + 2];
        int best = 1 << 30;
        for (const auto& e : pal) {
            int dr = r - e[0], dg = g - e[1], db = b - e[2];
            best = std::min(best, dr * dr + dg * dg + db * db);
        }
        total += best;
    }
    return total / double(px.size() / 4 * 3);
}

PALDOINFO photo_info() {
    PALDOINFO info{};
    info.width = W, info.height = H, info.depth = 32;
    return info;
}

// Mean over all pixels and channels of the squared distance to the palette
// colour each was given.
double indexed_mse(const std::vector<uint8_t>& px, const uint8_t* pal, const std::vector<uint8_t>& index) {
    double total = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        const uint8_t* e = pal + 4 * index[i / 4];
        for (int k = 0; k < 3; ++k) total += double(px[i + size_t(k)] - e[k]) * double(px[i + size_t(k)] - e[k]);
    }
    return total / double(px.size() / 4 * 3);
}

uint8_t* palette_and_map(QUANTINVMAP** map) {
    static bool pool = MEM_init(256 << 20) > 0;
    (void)pool;
    PALDOINFO info = photo_info();
    QUANTHANDLE* q = PALDO_quantcreate();
    PALDO_quantaddimage(q, &info, photo().data(), W * 4);
    return PALDO_quantpalette(q, 256, map, nullptr);
}

void BM_paldo_quant(benchmark::State& state) {
    static bool pool = MEM_init(256 << 20) > 0;
    (void)pool;
    const auto& px = photo();
    PALDOINFO info = photo_info();
    std::vector<std::array<int, 3>> pal;
    for (auto _ : state) {
        QUANTHANDLE* q = PALDO_quantcreate();
        PALDO_quantaddimage(q, &info, px.data(), W * 4);
        int count = 0;
        uint8_t* p = PALDO_quantpalette(q, 256, nullptr, &count);
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        pal.clear();
        for (int i = 0; i < count; ++i) pal.push_back({p[4 * i + 2], p[4 * i + 1], p[4 * i]});
        MEM_mfree(p);
        state.ResumeTiming();
    }
    state.counters["mse"] = nearest_mse(px, pal);
    state.counters["colours"] = double(pal.size());
    // The same palette through the quantiser's inverse map (each pixel to its
    // box's colour) and through its remap, and what each loses against
    // nearest-colour mapping.
    QUANTINVMAP* map = nullptr;
    uint8_t* p = palette_and_map(&map);
    if (p && map) {
        double nearest = nearest_mse(px, pal);
        std::vector<uint8_t> boxes(size_t(W) * H);
        for (size_t i = 0; i < px.size(); i += 4) boxes[i / 4] = map->cells[((px[i + 2] >> 2) * 64 + (px[i + 1] >> 2)) * 64 + (px[i] >> 2)];
        double map_mse = indexed_mse(px, p, boxes);
        state.counters["map_mse"] = map_mse;
        state.counters["map_dB_lost"] = 10 * std::log10(map_mse / nearest);
        std::vector<uint8_t> remapped(size_t(W) * H);
        PALDO_quantremap(map, p, 256, &info, px.data(), W * 4, remapped.data(), W);
        double remap_mse = indexed_mse(px, p, remapped);
        state.counters["remap_mse"] = remap_mse;
        state.counters["remap_dB_lost"] = 10 * std::log10(remap_mse / nearest);
    }
    MEM_mfree(p);
    MEM_mfree(map);
}
BENCHMARK(BM_paldo_quant)->Unit(benchmark::kMillisecond);

// Mapping the picture to the palette's indices, without dithering.
void BM_paldo_quantremap(benchmark::State& state) {
    QUANTINVMAP* map = nullptr;
    uint8_t* p = palette_and_map(&map);
    PALDOINFO info = photo_info();
    std::vector<uint8_t> out(size_t(W) * H);
    for (auto _ : state) {
        PALDO_quantremap(map, p, 256, &info, photo().data(), W * 4, out.data(), W);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    MEM_mfree(p);
    MEM_mfree(map);
}
BENCHMARK(BM_paldo_quantremap)->Unit(benchmark::kMillisecond);

#ifdef HOCKEY_HAVE_IMAGEQUANT
void BM_libimagequant_speed10(benchmark::State& state) {
    const auto& src = photo();
    std::vector<uint8_t> rgba(src.size());
    for (size_t i = 0; i < src.size(); i += 4)
        rgba[i] = src[i + 2], rgba[i + 1] = src[i + 1], rgba[i + 2] = src[i], rgba[i + 3] = 255;
    std::vector<std::array<int, 3>> pal;
    for (auto _ : state) {
        liq_attr* attr = liq_attr_create();
        liq_set_speed(attr, 10);
        liq_set_max_colors(attr, 256);
        liq_image* img = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
        liq_result* res = nullptr;
        if (liq_image_quantize(img, attr, &res) != LIQ_OK) {
            state.SkipWithError("quantize failed");
            break;
        }
        const liq_palette* p = liq_get_palette(res);
        benchmark::DoNotOptimize(p);
        state.PauseTiming();
        pal.clear();
        for (unsigned i = 0; i < p->count; ++i) pal.push_back({p->entries[i].r, p->entries[i].g, p->entries[i].b});
        state.ResumeTiming();
        liq_result_destroy(res);
        liq_image_destroy(img);
        liq_attr_destroy(attr);
    }
    state.counters["mse"] = nearest_mse(src, pal);
    state.counters["colours"] = double(pal.size());
}
BENCHMARK(BM_libimagequant_speed10)->Unit(benchmark::kMillisecond);

void BM_libimagequant_remap(benchmark::State& state) {
    const auto& src = photo();
    std::vector<uint8_t> rgba(src.size()), out(size_t(W) * H);
    for (size_t i = 0; i < src.size(); i += 4)
        rgba[i] = src[i + 2], rgba[i + 1] = src[i + 1], rgba[i + 2] = src[i], rgba[i + 3] = 255;
    liq_attr* attr = liq_attr_create();
    liq_set_speed(attr, 10);
    liq_set_max_colors(attr, 256);
    liq_image* img = liq_image_create_rgba(attr, rgba.data(), W, H, 0);
    liq_result* res = nullptr;
    if (liq_image_quantize(img, attr, &res) != LIQ_OK) {
        state.SkipWithError("quantize failed");
        return;
    }
    liq_set_dithering_level(res, 0);
    for (auto _ : state) {
        liq_write_remapped_image(res, img, out.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * W * H);
    liq_result_destroy(res);
    liq_image_destroy(img);
    liq_attr_destroy(attr);
}
BENCHMARK(BM_libimagequant_remap)->Unit(benchmark::kMillisecond);
#endif

} // namespace
