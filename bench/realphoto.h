// Real photographs for the image benchmarks: four of the pictures of the
// Debian package scripts/deps installs (lomiri-wallpapers-16.04), each
// scaled down by the JPEG decoder (1/2, 1/4 or 1/8, the least that still
// covers the tile) and cut from its centre, tiled two by two into one
// picture of blue, green, red, alpha. Empty when a file is missing or does
// not decode; the benchmarks then use their generated pictures and say so.
#pragma once
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace benchphoto {

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// The centre tw x th of the photograph, or empty.
inline std::vector<uint8_t> centre(const std::string& path, int tw, int th) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    jpeg_decompress_struct d;
    JpegError err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<JpegError*>(c->err)->jump, 1); };
    std::vector<uint8_t> rgb, out;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        std::fclose(f);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_stdio_src(&d, f);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    d.scale_num = 1;
    for (unsigned denom : {8u, 4u, 2u, 1u}) {
        d.scale_denom = denom;
        jpeg_calc_output_dimensions(&d);
        if (int(d.output_width) >= tw && int(d.output_height) >= th) break;
    }
    jpeg_start_decompress(&d);
    int w = int(d.output_width), h = int(d.output_height);
    if (w >= tw && h >= th) {
        rgb.resize(size_t(w) * size_t(h) * 3);
        while (d.output_scanline < d.output_height) {
            JSAMPROW row = &rgb[size_t(d.output_scanline) * size_t(w) * 3];
            jpeg_read_scanlines(&d, &row, 1);
        }
        jpeg_finish_decompress(&d);
        int x0 = (w - tw) / 2, y0 = (h - th) / 2;
        out.resize(size_t(tw) * size_t(th) * 4);
        for (int y = 0; y < th; ++y)
            for (int x = 0; x < tw; ++x) {
                const uint8_t* s = &rgb[(size_t(y0 + y) * size_t(w) + size_t(x0 + x)) * 3];
                uint8_t* p = &out[(size_t(y) * size_t(tw) + size_t(x)) * 4];
                p[0] = s[2], p[1] = s[1], p[2] = s[0], p[3] = 255;
            }
    }
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return out;
}

// width x height (even) of four photographs, or empty.
inline std::vector<uint8_t> tiled(int width, int height) {
    static const char* const names[4] = {"Dragonfly_by_Bolly.jpg", "aitzgorri_by_Aitzol_Berasategi.jpg",
                                         "friends_by_Aitzol_Berasategi.jpg", "picosdeeuropa_by_Aitzol_Berasategi.jpg"};
    int tw = width / 2, th = height / 2;
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    for (int k = 0; k < 4; ++k) {
        std::vector<uint8_t> tile = centre(std::string("/usr/share/backgrounds/") + names[k], tw, th);
        if (tile.empty()) return {};
        int ox = (k & 1) * tw, oy = (k >> 1) * th;
        for (int y = 0; y < th; ++y)
            for (size_t i = 0; i < size_t(tw) * 4; ++i)
                out[(size_t(oy + y) * size_t(width) + size_t(ox)) * 4 + i] = tile[size_t(y) * size_t(tw) * 4 + i];
    }
    return out;
}

// The photographs when they are there, else the generated picture; prints
// which.
template <class Make>
std::vector<uint8_t> or_generated(int width, int height, Make generate) {
    std::vector<uint8_t> px = tiled(width, height);
    std::printf("picture: %d x %d, %s\n", width, height,
                px.empty() ? "generated (no photographs installed)" : "four photographs");
    return px.empty() ? generate() : px;
}

} // namespace benchphoto
