// The PNG and JPEG modules beside libpng and libjpeg decoding the same files
// into RGB rows: a 1024 x 1024 RGB PNG and a quality-85 JPEG of one
// photograph-like picture. The JPEG module's read alone and the whole
// open-info-read-close are both shown: info reads the header only, so the
// two should be close.
#include "imagelib/paldo/paldo.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// Encodes one computed picture to a PNG and a JPEG in the temporary directory, then times how fast
// each is decoded through the PALDO module tables and through the reference libraries. Every
// benchmark reaches the pictures through files(), whose first call also runs MEM_init. The module
// benchmarks decode into buffers of four bytes a pixel, the library ones into three. All of them
// report pixels as items, so their rates compare directly.
constexpr int W = 1024, H = 1024;

std::vector<uint8_t> rgb() {
    std::vector<uint8_t> out(size_t(W) * H * 3);
    std::mt19937 rng(8);
    // One grain value is added to all three channels of a pixel, so the noise changes brightness
    // rather than hue. The fixed seed repeats the picture from run to run.
    std::normal_distribution<double> grain(0.0, 3.0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double u = x / double(W), v = y / double(H);
            double r = 120 + 90 * std::sin(9 * u + 2 * v), g = 110 + 80 * std::cos(7 * v - 3 * u * v),
                   b = 100 + 70 * std::sin(13 * u * v);
            double n = grain(rng);
            // Clamps before the cast, because converting a double outside 0..255 to uint8_t is
            // undefined. Red without grain spans 30 to 210, so only extreme grain gets this far;
            // fractions are cut, 200.9 giving 200.
            auto c = [](double t) { return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t); };
            uint8_t* p = &out[(size_t(y) * W + x) * 3];
            p[0] = c(r + n), p[1] = c(g + n), p[2] = c(b + n);
        }
    return out;
}

struct Files {
    std::string png, jpg;
    Files() {
        MEM_init(256 << 20);
        const char* t = std::getenv("TMPDIR");
        std::string dir = t ? t : "/tmp";
        png = dir + "/hockey_bench_1024.png";
        jpg = dir + "/hockey_bench_1024.jpg";
        auto px = rgb();
        FILE* f = std::fopen(png.c_str(), "wb");
        png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop i = png_create_info_struct(p);
        png_init_io(p, f);
        png_set_IHDR(p, i, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(p, i);
        for (int y = 0; y < H; ++y) png_write_row(p, &px[size_t(y) * W * 3]);
        png_write_end(p, i);
        png_destroy_write_struct(&p, &i);
        std::fclose(f);
        f = std::fopen(jpg.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr e;
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = W, c.image_height = H, c.input_components = 3, c.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; they also reset the quality
        // tables, so the quality of 85 has to follow.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 85, TRUE);
        jpeg_start_compress(&c, TRUE);
        for (int y = 0; y < H; ++y) {
            JSAMPROW r = &px[size_t(y) * W * 3];
            jpeg_write_scanlines(&c, &r, 1);
        }
        // Finishing writes the last buffered bytes to f, so the file is closed only afterwards.
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
    }
};

const Files& files() {
    static const Files f;
    return f;
}

// Works for either codec, since it calls only through the module's function table. The caller owns
// the stream and the info block: the info is released with MEM_mfree, and the stream outlives the
// handle opened on it.
void module_sequence(benchmark::State& state, const PALDOMODULE& m, const std::string& path) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    for (auto _ : state) {
        FSTREAM* s = FSTREAM_openread(path.c_str());
        PALDOHANDLE* h = nullptr;
        m.open(&h, s, 0, 0);
        PALDOINFO* in = m.info(h, 0);
        // A null info stops the test before read is called. SkipWithError only marks the run as
        // failed, so after a failed read the cleanup below still happens.
        if (!in || !m.read(h, in, px.data(), W * 4)) state.SkipWithError("decode failed");
        MEM_mfree(in);
        m.close(h);
        FSTREAM_close(s);
    }
    // The product starts from the 64-bit iteration count; in plain int, 1,048,576 pixels a decode
    // would overflow at 2048 decodes.
    state.SetItemsProcessed(state.iterations() * W * H);
}

void BM_paldo_png(benchmark::State& state) {
    module_sequence(state, PALDO_pngmodule, files().png);
}
BENCHMARK(BM_paldo_png)->Unit(benchmark::kMillisecond);

void BM_libpng_rgb(benchmark::State& state) {
    std::vector<uint8_t> px(size_t(W) * H * 3);
    std::vector<png_bytep> rows(H);
    // png_read_image wants one pointer per row. They all point into one buffer, row 2 at byte
    // 6144, and are set up once outside the timed loop.
    for (int y = 0; y < H; ++y) rows[size_t(y)] = &px[size_t(y) * W * 3];
    for (auto _ : state) {
        FILE* f = std::fopen(files().png.c_str(), "rb");
        png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop i = png_create_info_struct(p);
        png_init_io(p, f);
        png_read_info(p, i);
        png_read_image(p, rows.data());
        png_read_end(p, nullptr);
        png_destroy_read_struct(&p, &i, nullptr);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_libpng_rgb)->Unit(benchmark::kMillisecond);

void BM_paldo_jpeg_sequence(benchmark::State& state) {
    module_sequence(state, PALDO_jpegmodule, files().jpg);
}
BENCHMARK(BM_paldo_jpeg_sequence)->Unit(benchmark::kMillisecond);

// Opening and info stay outside the loop, so the same handle and info block serve every iteration.
// This relies on read being repeatable on an open handle.
void BM_paldo_jpeg_read(benchmark::State& state) {
    std::vector<uint8_t> px(size_t(W) * H * 4);
    FSTREAM* s = FSTREAM_openread(files().jpg.c_str());
    PALDOHANDLE* h = nullptr;
    PALDO_jpegmodule.open(&h, s, 0, 0);
    PALDOINFO* in = PALDO_jpegmodule.info(h, 0);
    for (auto _ : state)
        if (!PALDO_jpegmodule.read(h, in, px.data(), W * 4)) state.SkipWithError("decode failed");
    MEM_mfree(in);
    PALDO_jpegmodule.close(h);
    FSTREAM_close(s);
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_paldo_jpeg_read)->Unit(benchmark::kMillisecond);

void BM_libjpeg_rgb(benchmark::State& state) {
    std::vector<uint8_t> px(size_t(W) * H * 3);
    for (auto _ : state) {
        FILE* f = std::fopen(files().jpg.c_str(), "rb");
        jpeg_decompress_struct d;
        jpeg_error_mgr e;
        d.err = jpeg_std_error(&e);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        jpeg_read_header(&d, TRUE);
        // Has to sit between reading the header, which fills in the default output format, and
        // starting the decoder, which fixes it.
        d.out_color_space = JCS_RGB;
        jpeg_start_decompress(&d);
        // jpeg_read_scanlines advances output_scanline itself, so the counter gives both the end
        // test and the next row's address.
        while (d.output_scanline < d.output_height) {
            JSAMPROW r = &px[size_t(d.output_scanline) * W * 3];
            jpeg_read_scanlines(&d, &r, 1);
        }
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::fclose(f);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_libjpeg_rgb)->Unit(benchmark::kMillisecond);

} // namespace
