// libFuzzer target for the movie frame decoder and blitter.
//
// Byte 0 chooses: bit 0 decode in place, bits 1-2 the blit mode, bits 3-4 the
// target depth, bit 7 raw frame data instead of a chunk stream (then byte 1
// is the quantiser scale and bit 5 of byte 0 the delta flag). Every chunk's
// data is copied into a buffer of its exact size, so that any read past the
// chunk is seen by the address sanitizer.
#include "sys/movie/mad.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int W = 96, H = 64;

struct Stores {
    std::vector<uint32_t> a = std::vector<uint32_t>(W / 2 * H, 0x40404040);
    std::vector<uint32_t> b = std::vector<uint32_t>(W / 2 * H, 0x40404040);
    MADSTORE sa{a.data(), W / 2, W, H}, sb{b.data(), W / 2, W, H};
};

void blit(const Stores& s, uint8_t options) {
    static const int depths[4] = {15, 16, 32, 24};
    int bpp = depths[options >> 3 & 3];
    std::vector<uint8_t> pixels(size_t(150) * 110 * 4);
    MADTARGET t{};
    t.pixels = pixels.data();
    t.stride = 150 * (bpp == 32 ? 4 : 2);
    t.width = 150;
    t.height = 110;
    t.bpp = bpp;
    t.minx = 3;
    t.miny = 2;
    t.maxx = 149;
    t.maxy = 109;
    MAD_settarget(&t);
    MAD_blit(-5, 7, s.a.data(), W / 2, H, options >> 1 & 3);
    MAD_settarget(nullptr);
}

void checkstore(const Stores& s) {
    for (uint32_t w : s.a)
        if (w & 0x80808080) std::abort(); // samples are 7 bits
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t options = data[0];
    Stores s;
    if (options & 0x80) {
        if (size < 2) return 0;
        size_t n = size - 2;
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
        if (n) std::memcpy(copy, data + 2, n);
        MAD_beginframe(copy, ptrdiff_t(n), options >> 5 & 1, data[1]);
        for (int y = 0; y < H; y += 16)
            for (int x = 0; x < W; x += 16) MAD_macroblock(&s.sb, &s.sa, x, y);
        std::free(copy);
        checkstore(s);
        blit(s, options);
        return 0;
    }
    size_t at = 1;
    while (at < size) {
        MADCHUNK c;
        if (MAD_readchunk(data + at, size - at, &c) != MAD_OK) break;
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(c.datasize ? c.datasize : 1));
        if (c.datasize) std::memcpy(copy, c.data, c.datasize);
        c.data = copy;
        MADSTORE* ref = &s.sa;
        MADSTORE* out = options & 1 ? &s.sa : &s.sb;
        if (MAD_decodeframe(&c, ref, out) == MAD_OK && out != ref) s.a = s.b;
        std::free(copy);
        at += c.size;
    }
    checkstore(s);
    blit(s, options);
    return 0;
}
