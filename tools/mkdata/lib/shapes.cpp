/*
 * Builds a shape file as one growing byte buffer. write_fsh reserves the header and directory,
 * then appends each shape's record, pixel data and attachments, going back to fill in offsets and
 * the total size once they are known. Row sizes come from fsh_depth by way of fsh_rowbytes,
 * palette records from fsh_palette, and packed pixels from a local helper that also adds the mip
 * levels. An empty result means failure, and write_fsh hands it on by giving up the whole file.
 */
#include "tools/mkdata/lib/shapes.h"

#include <cstring>

namespace mkdata {

namespace {

void put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void add16(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
}
void add32(Bytes& b, uint32_t v) {
    b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
// Adds nothing when the size is already a multiple: 32 bytes padded to 16 stay 32, while 35 become
// 48.
void pad(Bytes& b, size_t to) {
    while (b.size() % to) b.push_back(0);
}

uint32_t r8(uint32_t c) {
    return (c >> 16) & 0xFF;
}
uint32_t g8(uint32_t c) {
    return (c >> 8) & 0xFF;
}
uint32_t b8(uint32_t c) {
    return c & 0xFF;
}
// Truncates rather than rounds: 0xFF8040 gives red 31, green 32 and blue 8, so 0xFC08.
uint32_t to565(uint32_t c) {
    return ((r8(c) >> 3) << 11) | ((g8(c) >> 2) << 5) | (b8(c) >> 3);
}
uint32_t to555(uint32_t c) {
    return ((r8(c) >> 3) << 10) | ((g8(c) >> 3) << 5) | (b8(c) >> 3);
}

// A 565 picture halved in each direction by averaging 2x2 pixels.
std::vector<uint16_t> halve565(const std::vector<uint16_t>& p, int w, int h) {
    // An odd last column or row is dropped, since only whole 2x2 blocks are read; the source
    // stride stays the full w.
    std::vector<uint16_t> out(size_t(w / 2) * size_t(h / 2));
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                uint32_t v = p[size_t(2 * y + k / 2) * size_t(w) + size_t(2 * x + k % 2)];
                r += v >> 11, g += (v >> 5) & 63, b += v & 31;
            }
            // Each channel is summed apart and divided with truncation, so it cannot spill into
            // its neighbour: reds of 31, 31, 31 and 30 sum to 123 and give 30.
            out[size_t(y) * size_t(w / 2) + size_t(x)] = uint16_t(((r / 4) << 11) | ((g / 4) << 5) | (b / 4));
        }
    }
    return out;
}

// The packed data of a shape; empty when the code cannot write it.
Bytes packed(const FshShape& s) {
    if (s.pack >= 0x18 && s.pack <= 0x1B) {
        size_t n = size_t(s.width) * size_t(s.height);
        std::vector<uint16_t> px(n);
        // Pixels are little-endian 565 words here; if the buffer is too short, the remaining
        // pixels stay 0.
        for (size_t i = 0; i < n && 2 * i + 1 < s.pixels.size(); ++i)
            px[i] = uint16_t(s.pixels[2 * i] | (s.pixels[2 * i + 1] << 8));
        Bytes out = pack_blocks(px, s.width, s.height, s.pack);
        if (out.empty() || s.mips == 0) return out;
        // Each further level: only its body, after the body before it.
        int w = s.width, h = s.height;
        for (int level = 1; level <= s.mips; ++level) {
            // Each level is made from the one before, so px, w and h must change together: 16x8
            // gives 8x4, then 4x2.
            px = halve565(px, w, h);
            w /= 2, h /= 2;
            Bytes lv = pack_blocks(px, w, h, s.pack);
            if (lv.empty()) return {};
            // The first 8 bytes of a level are skipped, because only the first picture keeps them.
            out.insert(out.end(), lv.begin() + 8, lv.end());
        }
        return out;
    }
    return pack(s.pixels, s.pack);
}

} // namespace

int fsh_depth(int type) {
    // The packed bit 0x80 is masked off, so a type byte read back from a record gives the same
    // depth as the plain code. An unknown type counts as 0 bits, which makes its rows 0 bytes
    // long.
    switch (type & 0x7F) {
    case 0x01:
    case 0x10:
    case 0x18:
    case 0x40:
    case 0x58:
    case 'z':
        return 4;
    case 0x02:
    case 0x11:
    case 0x12:
    case 0x19:
    case 0x1E:
    case 0x41:
    case 0x59:
    case '{':
        return 8;
    case 0x03:
    case 0x15:
    case 0x20:
    case 0x2D:
    case 0x32:
    case 0x39:
    case 0x42:
    case 0x5A:
    case '~':
        return 15;
    case 0x06:
    case 0x13:
    case 0x14:
    case 0x1A:
    case 0x29:
    case 0x30:
    case 0x31:
    case 0x5B:
    case 0x5C:
    case 'x':
    case 'm':
        return 16;
    case 0x04:
    case 0x22:
    case 0x24:
    case 0x43:
    case 0x5D:
    case 0x7F:
        return 24;
    case 0x05:
    case 0x16:
    case 0x21:
    case 0x2A:
    case 0x2C:
    case 0x2E:
    case 0x38:
    case 0x5E:
    case '}':
        return 32;
    default:
        return 0;
    }
}

int fsh_rowbytes(int type, int width) {
    if ((type & 0x7F) == '{') return width;
    // A 15-bit pixel still takes two whole bytes.
    int bits = fsh_depth(type) == 15 ? 16 : fsh_depth(type);
    // Rows round up to whole bytes: 5 pixels of 4 bits are 20 bits, so 3 bytes.
    return (width * bits + 7) / 8;
}

Bytes fsh_palette(const FshPalette& p) {
    Bytes b(16, 0);
    // Code '#' has a fixed size of 256 entries: missing colours are written as 0 and any beyond
    // 256 are left out.
    size_t n = p.code == '#' ? 256 : p.colours.size();
    b[0] = p.code;
    put16(b, 4, uint32_t(n));
    put16(b, 6, 1);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = i < p.colours.size() ? p.colours[i] : 0;
        uint32_t a = c >> 24;
        switch (p.code) {
        case 0x22:
            // Scales 0-255 to 0-63 with rounding: 128 becomes 8192 / 255 = 32, and 255 becomes 63.
            for (uint32_t v : {r8(c), g8(c), b8(c)}) b.push_back(uint8_t((v * 63 + 128) / 255));
            break;
        case '$':
            b.insert(b.end(), {uint8_t(r8(c)), uint8_t(g8(c)), uint8_t(b8(c))});
            break;
        case '#':
            // Red sits in the low bits and blue in the high ones, the reverse of to555.
            add16(b, ((b8(c) >> 3) << 10) | ((g8(c) >> 3) << 5) | (r8(c) >> 3));
            break;
        case ')':
            add16(b, to565(c));
            break;
        case '-':
            // Alpha shrinks to one bit, set from 128 up.
            add16(b, (a >= 128 ? 0x8000 : 0) | to555(c));
            break;
        case '*':
            add32(b, c);
            break;
        case ',':
            add32(b, (a << 24) | to565(c));
            break;
        case '.':
            add32(b, (a << 24) | to555(c));
            break;
        default:
            return {};
        }
    }
    return b;
}

Bytes write_fsh(std::span<const FshShape> shapes, const char* signature, const char* tag) {
    // The directory has its full size from the start, so the shape offsets written into it later
    // do not move. Both signature and tag must supply at least 4 bytes.
    Bytes f(16 + 8 * shapes.size(), 0);
    std::memcpy(f.data(), signature, 4);
    put32(f, 8, uint32_t(shapes.size()));
    std::memcpy(f.data() + 12, tag, 4);
    for (size_t i = 0; i < shapes.size(); ++i) {
        const FshShape& s = shapes[i];
        if (s.name.size() > 4) return {};
        pad(f, 16);
        size_t at = f.size();
        std::memcpy(f.data() + 16 + 8 * i, s.name.data(), s.name.size());
        put32(f, 16 + 8 * i + 4, uint32_t(at));

        // The shape's own record.
        f.resize(at + 16, 0);
        // The high bit tells a reader that the data after the record is packed.
        f[at] = uint8_t(s.type | (s.pack ? 0x80 : 0));
        put16(f, at + 4, uint32_t(s.width));
        put16(f, at + 6, uint32_t(s.height));
        put16(f, at + 8, uint32_t(s.centrex));
        put16(f, at + 10, uint32_t(s.centrey));
        // x takes bits 0-11, y bits 16-27 and the mip count bits 28-31. Negative positions are
        // kept as 12-bit two's complement, so -1 becomes 0xFFF; positionflags is ORed in unmasked.
        uint32_t pos = (uint32_t(s.x) & 0xFFF) | ((uint32_t(s.y) & 0xFFF) << 16) |
                       (uint32_t(s.mips & 15) << 28) | s.positionflags;
        put32(f, at + 12, pos);
        if (s.pack) {
            Bytes p = packed(s);
            if (p.empty()) return {};
            f.insert(f.end(), p.begin(), p.end());
        } else {
            Bytes rows = s.pixels;
            // Plain data is forced to exactly the size the type and dimensions call for: short
            // input is filled with zeros and surplus is cut.
            rows.resize(size_t(fsh_rowbytes(s.type, s.width)) * size_t(s.height > 0 ? s.height : 0), 0);
            f.insert(f.end(), rows.begin(), rows.end());
        }

        // The attachments, each linked from the record before it.
        size_t last = at;
        auto link = [&](const Bytes& record) {
            // Padding has to come before the position is taken, or the link would point at the
            // padding.
            pad(f, 4);
            size_t here = f.size();
            int32_t d = int32_t(here - last);
            // The link is a 24-bit distance from the previous record, stored after that record's
            // code byte. With a record at 32 and 64 bytes of pixels, the first attachment is at
            // 112 and the link is 80. The last record keeps its zero link, which ends the chain.
            f[last + 1] = uint8_t(d), f[last + 2] = uint8_t(d >> 8), f[last + 3] = uint8_t(d >> 16);
            f.insert(f.end(), record.begin(), record.end());
            last = here;
        };
        if (s.palette) {
            Bytes p = fsh_palette(*s.palette);
            if (p.empty()) return {};
            link(p);
        }
        if (!s.longname.empty()) {
            Bytes r{'p', 0, 0, 0};
            r.insert(r.end(), s.longname.begin(), s.longname.end());
            r.push_back(0);
            link(r);
        }
        if (!s.hotspots.empty()) {
            Bytes r{'|', 0, 0, 0};
            add32(r, uint32_t(s.hotspots.size()));
            for (auto [x, y] : s.hotspots) add32(r, uint32_t(x)), add32(r, uint32_t(y));
            link(r);
        }
        for (const auto& [code, data] : s.extra) {
            Bytes r{code, 0, 0, 0};
            r.insert(r.end(), data.begin(), data.end());
            link(r);
        }
    }
    put32(f, 4, uint32_t(f.size()));
    return f;
}

FshShape fsh_pattern(const std::string& name, uint8_t type, int width, int height, uint32_t seed) {
    FshShape s;
    s.name = name;
    s.type = type;
    s.width = width;
    s.height = height;
    s.pixels.resize(size_t(fsh_rowbytes(type, width)) * size_t(height));
    // The added 1 gives seed 0 a nonzero start; the xorshift below would stay at zero forever from
    // a zero state.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : s.pixels) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = uint8_t(x >> 7);
    }
    return s;
}

} // namespace mkdata
