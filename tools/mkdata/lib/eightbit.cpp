/*
 * Turns a square 32-bit picture into the bytes of a shape file holding one 8-bit shape. The
 * picture is scaled first and the palette taken from the scaled result, so the 255 colours are
 * spent on pixels that remain. The same palette array then builds the inverse table and goes into
 * the file, which keeps the stored indices and colours in step. The bytes pass through a temporary
 * file, since the shape writer works on a path. A failed step yields empty bytes.
 */
#include "tools/mkdata/lib/eightbit.h"

#include "gfx/faceimg/faceimg.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapewrite/shapewrite.h"
#include "imagelib/quant/quant.h"
#include "sys/mem/mem.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace mkdata {

namespace {

constexpr int COLOURS = 255, KEY = 255;

// The file palette (red, green, blue) from the quantiser's entries (blue,
// green, red, alpha); the key entry is green.
bool make_palette(const SHAPE* picture, uint8_t rgb[768]) {
    // Quantises the picture it is given, so the caller passes the scaled one. A false return
    // leaves rgb unfilled.
    QUANTHANDLE* q = PALDO_quantcreate();
    if (!q) return false;
    PALDOINFO info{};
    info.width = picture->width, info.height = picture->height, info.depth = 32;
    PALDO_quantaddimage(q, &info, SHAPE_pixels(picture), picture->width * 4);
    uint8_t* entries = PALDO_quantpalette(q, COLOURS, nullptr, nullptr);
    if (!entries) return false;
    // Entries are four bytes apart in blue, green, red order and the file wants three in red,
    // green, blue. Indices 0 to 254 fill bytes 0 to 764, leaving 765 to 767 for the key.
    for (int i = 0; i < COLOURS; ++i)
        rgb[i * 3] = entries[i * 4 + 2], rgb[i * 3 + 1] = entries[i * 4 + 1], rgb[i * 3 + 2] = entries[i * 4];
    rgb[KEY * 3] = 0, rgb[KEY * 3 + 1] = 255, rgb[KEY * 3 + 2] = 0;
    MEM_mfree(entries);
    return true;
}

SHAPE* eight_bits(const SHAPE* picture, const uint8_t rgb[768]) {
    uint8_t* table = SHAPE_makeinversetable(rgb);
    if (!table) return nullptr;
    // The inverse table is library-wide state, so the previous one is kept and put back after the
    // conversion. The second call hands back this function's table, which is then freed.
    uint8_t* before = SHAPE_setinversetable(table);
    SHAPE* out = JSHAPE8(picture, BLUR_ALPHATHRESHOLD);
    MEM_free(SHAPE_setinversetable(before));
    return out;
}

Bytes write_file(SHAPE* shape, const uint8_t rgb[768], const char* name) {
    static std::atomic<int> serial{0};
    // Process id plus counter keeps names apart between processes and between calls in one
    // process.
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("mkdata-shape-" + std::to_string(getpid()) + "-" + std::to_string(serial++)))
                                 .string();
    if (!SHPW_Open(base.c_str(), "G242", SHPW_KIND_FSH)) return {};
    const bool ok = SHPW_WritePalette(nullptr, rgb) && SHPW_WriteShape(name, shape) == 0;
    // The close comes first in the test so that it runs even when a write failed.
    if (!SHPW_Close() || !ok) return {};
    const std::string path = base + SHPW_Extension(SHPW_KIND_FSH);
    Bytes bytes;
    {
        // The inner scope closes the stream before the file is removed.
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return bytes;
}

} // namespace

Bytes eight_bit_picture_file(const std::vector<uint32_t>& argb, int side, int size, const char* name) {
    static bool pool = MEM_init(64 << 20) > 0; // a pool of the builder's own unless one is there
    (void)pool;
    // The exact count matters because the copy below fills side x side pixels from argb.
    if (side <= 0 || size <= 0 || argb.size() != size_t(side) * size_t(side)) return {};
    SHAPE* big = SHAPE_create(side, side, 32, MEM_getdefaultflags());
    if (!big) return {};
    std::memcpy(SHAPE_pixels(big), argb.data(), argb.size() * 4); // 0xAARRGGBB is blue, green, red, alpha in memory
    SHAPE* small = SCALE24(big, size, size, 0, side - 1, 0, side - 1);
    MEM_free(big);
    if (!small) return {};
    uint8_t rgb[768];
    SHAPE* eight = make_palette(small, rgb) ? eight_bits(small, rgb) : nullptr;
    MEM_free(small);
    if (!eight) return {};
    eight->centrex = int16_t(size / 2), eight->centrey = int16_t(size / 2);
    Bytes bytes = write_file(eight, rgb, name);
    MEM_free(eight);
    return bytes;
}

} // namespace mkdata
