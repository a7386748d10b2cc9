// The shape files' lossy encoder beside libjpeg-turbo at equal bytes: for each
// quantiser scale the libjpeg quality whose file comes nearest in size is
// found, then both encoders are timed on one 512 x 512 picture of four real
// photographs (bench/realphoto.h; a generated one without them). Before the timings, a table gives both sizes and PSNRs (RGB, over
// the decoded pictures); after them, ours/peer is the ratio of encoding rates
// (pixels a second).
#include "bench/peer.h"
#include "bench/realphoto.h"
#include "imagelib/dct/dct.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Compares the DCT coder with libjpeg on one picture, first for quality and then for speed. For
// each scale, main encodes and decodes with both coders, prints a table row, and registers two
// benchmarks that repeat the encodes with the settings just found. Nothing is timed until
// benchpeer::run gets the list of name pairs. The DCT side works on four-byte pixels with blue
// first, libjpeg on packed RGB, and rgb_of leads from one to the other.
constexpr int W = 512, H = 512;

// Blue, green, red, alpha; generated: shaded shapes, texture, edges and grain.
const std::vector<uint8_t>& picture() {
    static const std::vector<uint8_t> px = benchphoto::or_generated(W, H, [] {
        std::vector<uint8_t> out(size_t(W) * H * 4);
        std::mt19937 rng(5);
        std::normal_distribution<double> grain(0.0, 3.0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double u = x / double(W), v = y / double(H);
                // Integer division cuts blue into patches 48 wide and 80 high, and every third one
                // along a row takes the vertical ramp instead of the sine. At x=100, y=90 the sum
                // is 2 + 1 = 3, remainder 0, so blue is 210 - 90 * 90/512, about 194.
                double r = 120 + 90 * std::sin(9 * u + 2 * v) + 20 * std::sin(60 * u * v),
                       g = 110 + 80 * std::cos(7 * v - 3 * u * v), b = ((x / 48 + y / 80) % 3) ? 100 + 70 * std::sin(13 * u * v) : 210 - 90 * v;
                double n = grain(rng);
                auto c = [](double t) { return uint8_t(t < 0 ? 0 : t > 255 ? 255 : t); };
                uint8_t* p = &out[(size_t(y) * W + x) * 4];
                p[0] = c(b + n), p[1] = c(g + n), p[2] = c(r + n), p[3] = 255;
            }
        return out;
    });
    return px;
}

// Drops alpha and swaps blue with red. The output is sized for W x H, so the input must hold no
// more than that many four-byte pixels.
std::vector<uint8_t> rgb_of(const std::vector<uint8_t>& bgra) {
    std::vector<uint8_t> out(size_t(W) * H * 3);
    for (size_t i = 0, j = 0; i < bgra.size(); i += 4, j += 3) out[j] = bgra[i + 2], out[j + 1] = bgra[i + 1], out[j + 2] = bgra[i];
    return out;
}

double psnr_rgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    double se = 0;
    // The bytes are promoted to int before subtracting, so negative differences survive. b must be
    // at least as long as a.
    for (size_t i = 0; i < a.size(); ++i) se += double(a[i] - b[i]) * double(a[i] - b[i]);
    // Identical pictures would divide by zero and are given 99 instead. If every byte is off by
    // one, se equals a.size() and the result is about 48.13 dB.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

// Into one buffer kept from call to call (libjpeg's grows its own).
std::vector<uint8_t> ours_encode(int scale) {
    static std::vector<uint8_t> room(DCT_MAXSIZE);
    int n = DCT_Encode(picture().data(), room.data(), int(room.size()), W, H, W * 4, 0, scale, 0);
    // A result of zero or less from the encoder becomes an empty vector. The copy falls inside the
    // timed call, as does the one in jpeg_encode, so both sides bear it.
    return std::vector<uint8_t>(room.begin(), room.begin() + (n > 0 ? n : 0));
}

std::vector<uint8_t> jpeg_encode(const std::vector<uint8_t>& rgb, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // Starting from null and zero makes libjpeg allocate and grow the buffer itself. Pointer and
    // size are final only after jpeg_finish_compress, and the buffer is then ours to free.
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = W, c.image_height = H, c.input_components = 3, c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&rgb[size_t(c.next_scanline) * W * 3]);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    return out;
}

std::vector<uint8_t> jpeg_decode(const std::vector<uint8_t>& file) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, file.data(), file.size());
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    std::vector<uint8_t> out(size_t(W) * H * 3);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = &out[size_t(d.output_scanline) * W * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// The quality whose file size comes nearest to bytes.
int matching_quality(const std::vector<uint8_t>& rgb, size_t bytes) {
    int best = 75;
    long gap = -1;
    // Tries every quality with a full encode, 100 per scale, all before any timing. The strict
    // comparison keeps the lower quality on a tie: if q 70 is 1000 bytes short and q 71 is 1000
    // over, 70 stays.
    for (int q = 1; q <= 100; ++q) {
        long g = std::labs(long(jpeg_encode(rgb, q).size()) - long(bytes));
        if (gap < 0 || g < gap) gap = g, best = q;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<uint8_t> rgb = rgb_of(picture());
    std::vector<std::pair<std::string, std::string>> pairs;
    std::printf("%5s %9s %9s %4s %9s %9s %6s\n", "scale", "ours B", "jpeg B", "q", "ours dB", "jpeg dB", "ratio");
    for (int scale : {1, 2, 5, 9, 17}) {
        std::vector<uint8_t> mine = ours_encode(scale);
        std::vector<uint8_t> back(size_t(W) * H * 4);
        DCT_Decode(back.data(), W * 4, mine.data(), int(mine.size()), W, H, 0);
        int q = matching_quality(rgb, mine.size());
        std::vector<uint8_t> theirs = jpeg_encode(rgb, q);
        // Both PSNRs are measured against the same source pixels. The last column divides
        // decibels, so 36.00 against 37.50 prints 0.960.
        double a = psnr_rgb(rgb, rgb_of(back)), b = psnr_rgb(rgb, jpeg_decode(theirs));
        std::printf("%5d %9zu %9zu %4d %9.2f %9.2f %6.3f\n", scale, mine.size(), theirs.size(), q, a, b, a / b);
        // These strings are both the registered names and the keys in pairs, so they must stay
        // identical. Adding UseRealTime would append a suffix to the reported names.
        std::string ours = "BM_paldo_lossy/" + std::to_string(scale), peer = "BM_turbo_jpeg/" + std::to_string(scale);
        // The lambdas run inside benchpeer::run, after this loop has ended, so scale and q are
        // captured by value; references to them would dangle.
        benchmark::RegisterBenchmark(ours.c_str(), [scale](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(ours_encode(scale));
            st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(peer.c_str(), [rgb, q](benchmark::State& st) {
            for (auto _ : st) benchmark::DoNotOptimize(jpeg_encode(rgb, q));
            st.SetItemsProcessed(int64_t(st.iterations()) * W * H);
        })->Unit(benchmark::kMillisecond);
        pairs.push_back({ours, peer});
    }
    // Pushes the table out before the benchmark report when stdout is buffered.
    std::fflush(stdout);
    return benchpeer::run(argc, argv, pairs);
}
