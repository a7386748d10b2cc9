// Shape files through the image library's writer.
#include "tools/mkdata/lib/fshbuild.h"

#include "imagelib/fsh/fsh.h"
#include "imagelib/quant/quant.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace mkdata {

namespace {

// Holds one picture ready for the writer. The info lives on the heap, so it keeps its address when
// the Image is moved into the vector. px is one byte a pixel for the palette codes and four for
// the rest; pitch is the bytes in one row of it.
struct Image {
    std::unique_ptr<PALDOFSHINFO> info;
    std::vector<uint8_t> px;
    int pitch = 0;
};

// Shifts fix the byte order whatever the host's own: 0xFF102030 becomes 30 20 10 FF, blue first.
std::vector<uint8_t> bgra(const std::vector<uint32_t>& argb) {
    std::vector<uint8_t> out(argb.size() * 4);
    for (size_t i = 0; i < argb.size(); ++i) {
        uint32_t c = argb[i];
        out[4 * i] = uint8_t(c), out[4 * i + 1] = uint8_t(c >> 8), out[4 * i + 2] = uint8_t(c >> 16), out[4 * i + 3] = uint8_t(c >> 24);
    }
    return out;
}

// Levels below the first carry no hot spots.
bool describe(const FshArt& a, const std::string& name, int w, int h, const std::vector<uint8_t>& px32, Image* out,
              bool points = true) {
    out->info = std::make_unique<PALDOFSHINFO>();
    std::memset(out->info.get(), 0, sizeof(PALDOFSHINFO));
    PALDOINFO& in = out->info->info;
    in.id = PALDO_code("SHPI");
    in.size = PALDO_INFOSIZE;
    in.version = PALDO_VERSION;
    in.width = w, in.height = h;
    in.centrex = a.centrex, in.centrey = a.centrey, in.posx = a.x, in.posy = a.y;
    paldo::put_text(in.name, sizeof in.name, name.c_str());
    // Hot spots past PALDO_MAXPOINTS are dropped silently, not treated as a failure.
    in.numpoints = points ? int(std::min<size_t>(a.hotspots.size(), PALDO_MAXPOINTS)) : 0;
    for (int i = 0; i < in.numpoints; ++i) in.points[i][0] = a.hotspots[size_t(i)].first, in.points[i][1] = a.hotspots[size_t(i)].second;
    // Blocks win over packed when an image asks for both.
    in.compression = a.blocks ? FSH_BLOCK : a.packed ? FSH_PACKED : FSH_PLAIN;
    in.quality = 100;
    switch (a.code) {
    case 'z':
    case '{': {
        // Palette indices from the art through the quantiser.
        int n = a.code == 'z' ? 16 : 256;
        QUANTHANDLE* q = PALDO_quantcreate();
        if (!q) return false;
        // The quantiser needs the art described as it is now, 32 bits deep, while in goes on to
        // describe the 8-bit result.
        PALDOINFO art = in;
        art.depth = 32;
        PALDO_quantaddimage(q, &art, px32.data(), w * 4);
        QUANTINVMAP* map = nullptr;
        int count = 0;
        uint8_t* pal = PALDO_quantpalette(q, n, &map, &count);
        if (!pal || !map) {
            MEM_mfree(pal);
            MEM_mfree(map);
            return false;
        }
        in.depth = 8;
        in.srcdepth = a.code == 'z' ? 4 : 8;
        in.numcolours = n;
        in.redbits = in.greenbits = in.bluebits = 8;
        std::memcpy(in.palette, pal, size_t(n) * 4);
        out->pitch = w;
        out->px.resize(size_t(w) * size_t(h));
        for (size_t i = 0; i < out->px.size(); ++i) {
            const uint8_t* p = &px32[4 * i];
            // The map is a cube of 64 steps a side, red outermost, so each channel loses its low
            // two bits. Red 255, green 128, blue 0 gives (63 * 64 + 32) * 64 + 0 = 260096. Alpha
            // plays no part in the choice.
            out->px[i] = map->cells[((p[2] >> 2) * 64 + (p[1] >> 2)) * 64 + (p[0] >> 2)];
        }
        MEM_mfree(pal);
        MEM_mfree(map);
        return true;
    }
    case '~': in.srcdepth = 15, in.alphabits = 1, in.redbits = in.greenbits = in.bluebits = 5; break;
    case 'x': in.srcdepth = 16, in.redbits = 5, in.greenbits = 6, in.bluebits = 5; break;
    case 0x7F: in.srcdepth = 24, in.redbits = in.greenbits = in.bluebits = 8; break;
    case '}': in.srcdepth = 32, in.alphabits = in.redbits = in.greenbits = in.bluebits = 8; break;
    case 'm': in.srcdepth = 16, in.alphabits = in.redbits = in.greenbits = in.bluebits = 4; break;
    default: return false;
    }
    // The direct colour codes hand over the art still at 32 bits; only srcdepth and the channel
    // bits above differ between them.
    in.depth = 32;
    out->pitch = w * 4;
    out->px = px32;
    return true;
}

// The art halved: each pixel the mean of four.
std::vector<uint8_t> halve(const std::vector<uint8_t>& px, int w, int h) {
    int nw = w / 2, nh = h / 2;
    std::vector<uint8_t> out(size_t(nw) * size_t(nh) * 4);
    for (int y = 0; y < nh; ++y)
        for (int x = 0; x < nw; ++x)
            for (int k = 0; k < 4; ++k) {
                auto at = [&](int xx, int yy) { return int(px[(size_t(yy) * w + xx) * 4 + k]); };
                // Adding 2 rounds to the nearest instead of down: 10, 11, 11, 11 sum to 43, and 45
                // / 4 gives 11.
                out[(size_t(y) * nw + x) * 4 + k] =
                    uint8_t((at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1) + 2) / 4);
            }
    return out;
}

} // namespace

bool build_fsh(const std::string& path, std::span<const FshArt> art) {
    // Being static, this runs on the first call only, ahead of the quantiser, whose results are
    // given back through MEM_mfree.
    static bool pool = MEM_init(64 << 20) > 0; // a pool of the builder's own unless one is there
    (void)pool;
    std::vector<Image> images;
    for (const FshArt& a : art) {
        if (a.width <= 0 || a.height <= 0 || a.argb.size() != size_t(a.width) * size_t(a.height)) return false;
        if (a.blocks && (a.code != 'x' || a.width % 4 || a.height % 4)) return false;
        std::vector<uint8_t> px = bgra(a.argb);
        int w = a.width, h = a.height;
        Image base;
        if (!describe(a, a.name, w, h, px, &base)) return false;
        images.push_back(std::move(base));
        // Sides must divide by 8 so that the halves still divide by 4, as block data needs. 32x16
        // gives 16x8 and 8x4 and then stops, even if mips asks for more; 24x24 gives only 12x12.
        for (int level = 1; a.blocks && level <= a.mips && w / 2 >= 4 && h / 2 >= 4 && w % 8 == 0 && h % 8 == 0; ++level) {
            px = halve(px, w, h);
            w /= 2, h /= 2;
            char name[8];
            std::snprintf(name, sizeof name, "mm%02d", level % 100);
            Image im;
            if (!describe(a, name, w, h, px, &im, false)) return false;
            images.push_back(std::move(im));
        }
    }
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    if (!s) return false;
    PALDOHANDLE* h = nullptr;
    // The count includes the smaller levels, which is why every image is described before the file
    // is opened.
    bool ok = PALDO_fshmodule.wopen(&h, s, 0, int(images.size())) == 1;
    for (const Image& im : images) ok = ok && PALDO_fshmodule.write(h, &im.info->info, im.px.data(), im.pitch) == 1;
    // The call stands left of ok so the writer is closed even after a failed write, and before the
    // stream under it goes.
    if (h) ok = PALDO_fshmodule.wclose(h) == 1 && ok;
    FSTREAM_close(s);
    return ok;
}

} // namespace mkdata
