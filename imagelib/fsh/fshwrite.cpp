// Shape files: writing. write turns each image into a chain of records in
// memory; wclose merges mip levels, lays the file out and writes it.
#include "imagelib/block/block.h"
#include "imagelib/dct/dct.h"
#include "imagelib/fsh/fsh.h"
#include "imagelib/pack/pack.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using namespace fsh;

constexpr uint32_t ID = PALDO_code("SHPI");
constexpr size_t CHAIN_LIMIT = size_t(1) << 24; // the 24-bit next-record offset

// wclose counts the records from IMAGE to COMMENT when it decides whether a slot is worth keeping,
// so DISPLAY and OPTIONS must stay behind them: a slot with nothing else is dropped. The numbering
// differs from the reader's.
enum Rec { IMAGE, PALETTE, HOTSPOTS, RANGES, LONGNAME, COMMENT, DISPLAY, OPTIONS, RECS };

struct Block {
    uint8_t* data = nullptr;
    size_t size = 0;
};

// One picture waiting to be laid out. Packed, block and lossy data all set bit 7 of the image
// code, so packed is what tells merge and level_data to unpack.
struct Slot {
    char name[4];
    char palname[4];
    Block rec[RECS];
    int flags;
    bool packed; // the image record holds packed data
};

struct Slots {
    int count;
    Slot* slot;
};

size_t up16(size_t n) {
    return (n + 15) / 16 * 16;
}

// Sizes go up to a multiple of 16 and the memory is zeroed; padding, terminators and the bits that
// convert ORs in depend on that.
bool alloc(Block& b, size_t size) {
    size = up16(size);
    b.data = static_cast<uint8_t*>(MEM_malloc(size ? size : 16));
    if (!b.data) return false;
    std::memset(b.data, 0, size ? size : 16);
    b.size = size;
    return true;
}

void drop(Block& b) {
    MEM_mfree(b.data);
    b = Block{};
}

void put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}
// The code byte of a record stays intact when this is called on the byte after it, as wclose does
// to set a link.
void put24(uint8_t* p, uint32_t v) {
    put16(p, v), p[2] = uint8_t(v >> 16);
}
void put32(uint8_t* p, uint32_t v) {
    put24(p, v), p[3] = uint8_t(v >> 24);
}
uint32_t get16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}

// Rounds to the nearest step: 255 becomes 31 at 5 bits and 128 becomes 4096 / 255 = 16. It undoes
// the reader's widen, where 16 had become 132: 132 * 31 + 128 = 4220, and 4220 / 255 is 16 again.
int scale(int v, int bits) {
    return (v * ((1 << bits) - 1) + 128) / 255;
}

uint16_t word126(const uint8_t* p) {
    return uint16_t((p[3] >= 128 ? 0x8000 : 0) | (scale(p[2], 5) << 10) | (scale(p[1], 5) << 5) | scale(p[0], 5));
}
uint16_t word120(const uint8_t* p) {
    // The reader takes a zero word as transparent, so low alpha is stored as zero, and a visible
    // colour that scales to zero is stored as 1, the darkest blue, to stay visible.
    if (p[3] < 63) return 0;
    uint16_t w = uint16_t((scale(p[2], 5) << 11) | (scale(p[1], 6) << 5) | scale(p[0], 5));
    return w ? w : 1;
}
uint16_t word109(const uint8_t* p) {
    return uint16_t((scale(p[3], 4) << 12) | (scale(p[2], 4) << 8) | (scale(p[1], 4) << 4) | scale(p[0], 4));
}

bool pow2(int v) {
    return v > 0 && (v & (v - 1)) == 0;
}

// Input pixel of stored pixel k in Z order.
void zorder(int k, int w, int h, int* x, int* y) {
    *x = *y = 0;
    // The bits of k go to x and y in turn, x first; once the shorter side has its bits, the longer
    // takes the rest. In a 4 x 2 image k = 5 has bits 1, 0, 1: x gets 1, y gets 0, x gets 2, which
    // is pixel (3, 0). Both sides must be powers of two, or pixels would be missed.
    int bit = 0;
    for (int s = 1; s < w || s < h; s <<= 1) {
        if (s < w) *x |= ((k >> bit++) & 1) * s;
        if (s < h) *y |= ((k >> bit++) & 1) * s;
    }
}

int class_of(const PALDOINFO* in) {
    int d = in->srcdepth;
    int c = d <= 1 ? 1 : d <= 4 ? 4 : d <= 8 ? 8 : d <= 15 ? 15 : d == 16 ? 16 : d <= 24 ? 24 : 32;
    // The pixels' layout follows the delivered depth.
    if (in->depth == 8 && c > 8) c = 8;
    if (in->depth == 32 && c <= 8) c = 24;
    // Block and lossy images choose their class by the channel widths, because the reader reports
    // the depth of such data from its record code. Indexed pixels do not come this way.
    if (c > 8 && in->compression == FSH_BLOCK) c = in->alphabits < 2 ? 16 : 32;
    if (c > 8 && in->compression == FSH_LOSSY)
        c = in->alphabits > 1 ? 32 : (in->redbits > 5 || in->greenbits > 5) ? 24 : 16;
    return c;
}

int code_of(int cls, const PALDOINFO* in) {
    switch (cls) {
    case 1: return 121;
    case 4: return 122;
    case 8: return 123;
    // Both classes take two bytes, so the channel widths alone decide: 4 or more alpha bits take
    // 109, 6 or more green bits 120, the rest 126.
    case 15:
    case 16: return in->alphabits >= 4 ? 109 : in->greenbits >= 6 ? 120 : 126;
    case 24: return 127;
    default: return 125;
    }
}

// The plain pixel data of the image by its code.
void convert(const PALDOINFO* in, const uint8_t* px, int pitch, int code, int cls, bool swz, uint8_t* out) {
    const int w = in->width, h = in->height;
    const size_t row = (size_t(w) * size_t(cls == 15 ? 16 : cls) + 7) / 8;
    const int bpp = in->depth == 8 ? 1 : 4;
    // k runs over the stored pixels in order, and swz changes where each is fetched from, not
    // where it goes. out must be zeroed beforehand, as the 1-bit and 4-bit cases OR their parts
    // into shared bytes.
    for (int k = 0, total = w * h; k < total; ++k) {
        int ox = k % w, oy = k / w, ix = ox, iy = oy;
        if (swz) zorder(k, w, h, &ix, &iy);
        const uint8_t* p = px + int64_t(iy) * pitch + ix * bpp;
        uint8_t* o = out + size_t(oy) * row;
        switch (code) {
        case 121: o[ox >> 3] |= uint8_t((p[0] & 1) << (7 - (ox & 7))); break;
        case 122: o[ox >> 1] |= uint8_t((ox & 1) ? (p[0] & 15) << 4 : (p[0] & 15)); break;
        case 123: o[ox] = p[0]; break;
        case 109: put16(o + 2 * ox, word109(p)); break;
        case 120: put16(o + 2 * ox, word120(p)); break;
        case 126: put16(o + 2 * ox, word126(p)); break;
        case 127: o[3 * ox] = p[0], o[3 * ox + 1] = p[1], o[3 * ox + 2] = p[2]; break;
        default: std::memcpy(o + 4 * ox, p, 4); break;
        }
    }
}

bool build_image(Slot& s, const PALDOINFO* in, const void* pixels, int pitch) {
    const int w = in->width, h = in->height;
    int cls = class_of(in), code = code_of(cls, in);
    bool swz = (in->subtype & FSH_SWIZZLED) && pow2(w) && pow2(h);
    size_t plain = level_size(w, h, cls);
    // A compressed image gets room for four times the plain data and 1024 bytes more; the size is
    // cut to what was used afterwards.
    size_t room = 16 + (in->compression ? plain * 4 + 1024 : plain);
    Block& b = s.rec[IMAGE];
    if (!alloc(b, room)) return false;
    uint8_t* r = b.data;
    r[0] = uint8_t(code);
    put16(r + 4, uint32_t(w));
    put16(r + 6, uint32_t(h));
    put16(r + 8, uint32_t(in->centrex));
    put16(r + 10, uint32_t(in->centrey));
    uint32_t xw = uint32_t(in->posx) & 0xFFF;
    if (in->subtype & FSH_XBIT15) xw |= 0x8000;
    if (in->subtype & FSH_XBIT14) xw |= 0x4000;
    if (swz) xw |= 0x2000;
    put16(r + 12, xw);
    // The whole 16-bit position is stored. A small negative one sets the four level bits to 15,
    // which the reader takes as a single level; merge overwrites those bits when there are more.
    put16(r + 14, uint32_t(in->posy));
    const auto* px = static_cast<const uint8_t*>(pixels);
    if (cls > 8 && in->compression == FSH_BLOCK) {
        size_t n = BLOCK_encode(w, h, in->alphabits, px, pitch, r + 16, b.size - 16);
        if (!n) {
            drop(b);
            return false;
        }
        r[0] |= 0x80;
        b.size = 16 + up16(n);
        return true;
    }
    if (cls > 8 && in->compression == FSH_LOSSY) {
        // Quality runs against the encoder's step: 100 gives 1, 75 gives 5 and 0 gives 17, with
        // the clamp catching values outside that range.
        int q = int((100 - in->quality) * 0.16 + 1.5);
        q = std::clamp(q, 1, 17);
        int pw = (w + 15) / 16 * 16, ph = (h + 15) / 16 * 16;
        auto* pad = static_cast<uint8_t*>(MEM_malloc(size_t(pw) * size_t(ph) * 4));
        int n = 0;
        if (pad) {
            // Padded to whole macroblocks by repeating the last column and row.
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x)
                    std::memcpy(pad + (size_t(y) * pw + x) * 4, px + int64_t(std::min(y, h - 1)) * pitch + std::min(x, w - 1) * 4, 4);
            size_t avail = std::min(b.size - 16, size_t(DCT_MAXSIZE) + 1);
            n = DCT_Encode(pad, r + 16, int(avail), w, h, pw * 4, in->alphabits > 0, q,
                           in->alphabits >= 1 && in->alphabits <= 4);
            MEM_mfree(pad);
        }
        if (n > 0) {
            r[0] |= 0x80;
            b.size = 16 + up16(size_t(n));
            return true;
        }
        // Refused by the encoder: stored plain.
        std::memset(r + 16, 0, b.size - 16);
    }
    convert(in, px, pitch, code, cls, swz, r + 16);
    b.size = 16 + plain;
    if (in->compression == FSH_PACKED && plain < CHAIN_LIMIT) {
        auto* tmp = static_cast<uint8_t*>(MEM_malloc(PALDO_packroom(plain) + 5));
        int n = tmp ? PALDO_packblock(r + 16, int(plain), tmp) : 0;
        // Packed data is kept if it still saves space after rounding to 16: 250 bytes out of 256
        // round back to 256 and the image stays plain. The plain pixels are cleared first, so that
        // the padding behind the packed data is zero.
        if (n > 0 && up16(size_t(n)) < plain) {
            std::memset(r + 16, 0, plain);
            std::memcpy(r + 16, tmp, size_t(n));
            r[0] |= 0x80;
            b.size = 16 + up16(size_t(n));
            s.packed = true;
        }
        MEM_mfree(tmp);
    }
    return true;
}

void build_palette(Slot& s, const PALDOINFO* in) {
    int n = paldo::colours(in);
    if (n < 1) return;
    int a = in->alphabits, r = in->redbits, g = in->greenbits, b = in->bluebits;
    int code = 0;
    // Picks the narrowest layout that holds the channel widths: two bytes when alpha is under 3
    // bits and the colours fit, then three, then four. Widths 0, 5, 6, 5 for alpha, red, green and
    // blue give 41; 8, 5, 6, 5 give 44, the same colour with an alpha byte; 8, 8, 8, 8 give 42.
    if (a < 3 && r < 6) {
        if (g < 6 && b < 6) code = 45;
        else if (g < 7 && b < 6) code = 41;
    }
    if (!code && a < 3) {
        if (r < 7 && g < 7 && b < 7) code = 34;
        else if (r < 9 && g < 9 && b < 9) code = 36;
    }
    if (!code) {
        if (r >= 6) code = 42;
        else if (g < 6 && b < 6) code = 46;
        else if (g >= 7 || b >= 6) code = 42;
        else code = 44;
    }
    int bytes = (code == 45 || code == 41) ? 2 : (code == 34 || code == 36) ? 3 : 4;
    Block& p = s.rec[PALETTE];
    if (!alloc(p, 16 + size_t(n) * size_t(bytes))) return;
    uint8_t* d = p.data;
    d[0] = uint8_t(code);
    // The width equals the count at offset 8, which is one of the two forms decode_palette
    // accepts.
    put16(d + 4, uint32_t(n));
    put16(d + 6, 1);
    put16(d + 8, uint32_t(n));
    // The larger structure is there when size says so, and the cast must not happen before that
    // test.
    if (in->size == PALDO_FSHINFOSIZE && (in->id == PALDO_code("SHPP") || in->id == PALDO_code(".TIM"))) {
        const auto* fi = reinterpret_cast<const PALDOFSHINFO*>(in);
        put16(d + 12, uint32_t(fi->palx));
        put16(d + 14, uint32_t(fi->paly));
    }
    for (int i = 0; i < n; ++i) {
        const uint8_t* c = in->palette[i];
        uint8_t* o = d + 16 + i * bytes;
        switch (code) {
        case 45: put16(o, word126(c)); break;
        case 41: put16(o, word120(c)); break;
        case 34: o[0] = c[2] >> 2, o[1] = c[1] >> 2, o[2] = c[0] >> 2; break;
        case 36: o[0] = c[2], o[1] = c[1], o[2] = c[0]; break;
        case 42: std::memcpy(o, c, 4); break;
        case 46: put16(o, word126(c)), o[2] = 0, o[3] = c[3]; break;
        default: put16(o, word120(c)), o[2] = 0, o[3] = c[3]; break;
        }
    }
}

void build_attachments(Slot& s, const PALDOINFO* in, const char* name, size_t namelen) {
    int flags = in->subtype;
    int points = std::clamp(in->numpoints, 0, PALDO_MAXPOINTS);
    // An attachment that cannot be allocated is left out and the image is written without it; the
    // same holds for the records below.
    if (points > 0 && !(flags & FSH_NOHOTSPOTS) && alloc(s.rec[HOTSPOTS], 8 + 8 * size_t(points))) {
        uint8_t* d = s.rec[HOTSPOTS].data;
        d[0] = 124;
        put32(d + 4, uint32_t(points));
        for (int i = 0; i < points; ++i) put32(d + 8 + 8 * i, uint32_t(in->points[i][0])), put32(d + 12 + 8 * i, uint32_t(in->points[i][1]));
    }
    size_t clen = strnlen(in->comment, sizeof in->comment - 1);
    if (clen > 0 && !(flags & FSH_NOCOMMENT) && alloc(s.rec[COMMENT], 8 + clen + 1)) {
        uint8_t* d = s.rec[COMMENT].data;
        d[0] = 111;
        // The stored length covers the padding: 5 characters need 8 + 5 + 1 = 14 bytes, which
        // round to 16, and 8 is written. The text ends at the zero inside it.
        put32(d + 4, uint32_t(s.rec[COMMENT].size - 8));
        std::memcpy(d + 8, in->comment, clen);
    }
    if (namelen > 4 && !(flags & FSH_NOLONGNAME) && alloc(s.rec[LONGNAME], 4 + namelen + 1)) {
        uint8_t* d = s.rec[LONGNAME].data;
        d[0] = 112;
        std::memcpy(d + 4, name, namelen);
    }
    if (in->size == PALDO_FSHINFOSIZE && !(flags & FSH_NORANGES)) {
        const auto* fi = reinterpret_cast<const PALDOFSHINFO*>(in);
        uint32_t id = in->id;
        bool fits = id == PALDO_code("ILBM") || (id >> 8) == (PALDO_code("SHPI") >> 8);
        int n = std::clamp(fi->numranges, 0, PALDO_MAXRANGES);
        if (fits && n > 0 && alloc(s.rec[RANGES], 8 + 8 * size_t(n))) {
            uint8_t* d = s.rec[RANGES].data;
            d[0] = 110;
            put32(d + 4, uint32_t(n));
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 4; ++k) d[8 + 4 * i + k] = uint8_t(fi->ranges[i][k]);
        }
    }
    if ((flags & (FSH_OPTION0 | FSH_OPTION1 | FSH_OPTION2)) && alloc(s.rec[OPTIONS], 16)) {
        uint8_t* d = s.rec[OPTIONS].data;
        d[0] = 105;
        // Flag bits 16 to 18 go to the low three bits at offset 6, where info picks them up again.
        put16(d + 6, uint32_t((flags >> 16) & 7));
    }
}

void release(Slot& s) {
    for (Block& b : s.rec) drop(b);
}

// Matches the names the reader gives to split levels, such as "mm01", so a file read and written
// back can be merged again.
bool is_level(const Slot& s) {
    return s.name[0] == 'm' && s.name[1] == 'm' && s.name[2] >= '0' && s.name[2] <= '9';
}

// The data of an image record, unpacked when packed: what a merge appends.
bool level_data(const Slot& s, Block* out) {
    const Block& b = s.rec[IMAGE];
    // Plain data is lent: out points into the record and must not be freed. Packed data comes back
    // in a new block that the caller frees, so merge frees it exactly when packed is set.
    if (!s.packed) {
        out->data = b.data + 16;
        out->size = b.size - 16;
        return true;
    }
    int n = PALDO_unpacksize(b.data + 16, b.size - 16);
    if (n < 0) return false;
    out->data = static_cast<uint8_t*>(MEM_malloc(size_t(n) + 16));
    if (!out->data || PALDO_unpack(b.data + 16, b.size - 16, out->data, size_t(n)) < 0) {
        MEM_mfree(out->data);
        out->data = nullptr;
        return false;
    }
    out->size = size_t(n);
    return true;
}

// Merges the levels after base (slots base+1 .. end-1 that qualify).
void merge(Slots& st, int base, int end) {
    Slot& b = st.slot[base];
    if (!b.rec[IMAGE].data) return;
    const uint8_t* hb = b.rec[IMAGE].data;
    const int code = hb[0];
    // Bit 7 is shared by three formats, so block data is known by its signature at the start of
    // the data.
    const bool block = (code & 0x80) && !b.packed && hb[17] == 0xFB && (hb[16] == 0x18 || hb[16] == 0x1A || hb[16] == 0x1C);
    if ((code & 0x80) && !block && !b.packed) return; // lossy levels are not merged
    const int depth = image_depth(code & 0x7F);
    const int bkind = block ? hb[16] : 0;
    auto levelbytes = [&](int w, int h) {
        return block ? up16(size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(BLOCK_bytes(bkind)))
                     : level_size(w, h, depth);
    };
    int w = int(get16(hb + 4)), h = int(get16(hb + 6));
    // The levels that follow the base: each halves the one before and has its code.
    int members[16], count = 0;
    int lw = w, lh = h;
    for (int i = base + 1; i < end && count < 15; ++i) {
        const Slot& s = st.slot[i];
        const uint8_t* r = s.rec[IMAGE].data;
        int nw = std::max(1, lw / 2), nh = std::max(1, lh / 2);
        // The run ends at the first slot that breaks the pattern, and the slots after it stay
        // pictures of their own. Behind a 64 x 32 base only 32 x 16 fits, then 16 x 8, each with
        // the same code and packing.
        if (!r || r[0] != code || s.packed != b.packed || int(get16(r + 4)) != nw || int(get16(r + 6)) != nh) break;
        if (block && (r[16] != bkind)) break;
        members[count++] = i;
        lw = nw, lh = nh;
    }
    if (count == 0) return;
    size_t total = (block ? BLOCK_HEADER : 0) + levelbytes(w, h);
    lw = w, lh = h;
    for (int k = 0; k < count; ++k) lw = std::max(1, lw / 2), lh = std::max(1, lh / 2), total += levelbytes(lw, lh);
    Block m;
    if (!alloc(m, 16 + total)) return;
    std::memcpy(m.data, hb, 16);
    size_t at = 16;
    Block d;
    if (!level_data(b, &d)) {
        drop(m);
        return;
    }
    // The base brings its block header along; the levels after it leave theirs out, so the merged
    // image has one.
    size_t first = (block ? BLOCK_HEADER : 0) + levelbytes(w, h);
    std::memcpy(m.data + at, d.data, std::min(first, d.size));
    if (b.packed) MEM_mfree(d.data);
    at += first;
    lw = w, lh = h;
    for (int k = 0; k < count; ++k) {
        Slot& s = st.slot[members[k]];
        lw = std::max(1, lw / 2), lh = std::max(1, lh / 2);
        size_t len = levelbytes(lw, lh);
        Block ld;
        // A level that cannot be unpacked leaves zeros in its place, and at moves on regardless,
        // so the later levels keep their positions.
        if (level_data(s, &ld)) {
            size_t skip = block ? BLOCK_HEADER : 0;
            if (ld.size > skip) std::memcpy(m.data + at, ld.data + skip, std::min(len, ld.size - skip));
            if (s.packed) MEM_mfree(ld.data);
        }
        at += len;
        // The emptied slot has no records and no longer passes as a level, so wclose drops it when
        // it closes the gaps.
        release(s);
        std::memset(s.name, 0, 4);
    }
    int levels = count + 1;
    // The number of levels less one goes above the 12 position bits: three levels set 0x2000,
    // which levels_of reads as 3. Block data repeats the number in its own header.
    put16(m.data + 14, (get16(m.data + 14) & 0x0FFF) | uint32_t((levels - 1) << 12));
    if (block) m.data[16 + 5] = uint8_t((m.data[16 + 5] & 0x0F) | ((levels - 1) << 4));
    m.size = 16 + total;
    if (b.packed && total < CHAIN_LIMIT) {
        Block p;
        if (alloc(p, 16 + PALDO_packroom(total) + 5)) {
            std::memcpy(p.data, m.data, 16);
            int n = PALDO_packblock(m.data + 16, int(total), p.data + 16);
            if (n > 0) {
                p.size = 16 + size_t(n);
                drop(m);
                m = p;
            } else {
                drop(p);
            }
        }
    } else if (b.packed) {
        // The merged data stays plain here, so the compressed bit goes too; wclose places the
        // record by that bit.
        m.data[0] &= 0x7F;
        b.packed = false;
    }
    drop(b.rec[IMAGE]);
    b.rec[IMAGE] = m;
}

bool compressed(const Slot& s) {
    return s.rec[IMAGE].data && (s.rec[IMAGE].data[0] & 0x80);
}

} // namespace

namespace fsh {

// count is the most images write will accept; each call to write takes the next slot. If any
// allocation fails, all three blocks are freed and no handle is passed back.
int wopen(PALDOHANDLE** handle, FSTREAM* s, int, int count) {
    if (count < 0) return 0;
    auto* st = static_cast<Slots*>(MEM_malloc(sizeof(Slots)));
    auto* slots = static_cast<Slot*>(MEM_malloc(sizeof(Slot) * size_t(count ? count : 1)));
    PALDOHANDLE* h = paldo::new_handle(ID, s, count);
    if (!st || !slots || !h) {
        MEM_mfree(st);
        MEM_mfree(slots);
        MEM_mfree(h);
        return 0;
    }
    for (int i = 0; i < (count ? count : 1); ++i) new (&slots[i]) Slot{};
    st->count = 0;
    st->slot = slots;
    h->module = st;
    *handle = h;
    return 1;
}

int write(PALDOHANDLE* h, const PALDOINFO* in, const void* pixels, int pitch) {
    if (!h || !h->module || !in) return 0;
    auto* st = static_cast<Slots*>(h->module);
    if (h->written >= h->count) return 0;
    // The slot is used up even if the image is refused below; it still counts, so wclose releases
    // whatever it holds.
    int index = h->written++;
    st->count = h->written;
    Slot& s = st->slot[index];
    s.flags = in->subtype;
    // Names: the first four characters, blank-padded; the slot number when
    // empty. The palette: "!" and characters 2-4, or characters 5-8 of a
    // longer name.
    size_t len = strnlen(in->name, sizeof in->name);
    // "background" gives the name "back", the palette name "grou" and a long-name record, while
    // "sky" gives "sky " and "!ky ". An empty name in slot 7 becomes "0007".
    for (int i = 0; i < 4; ++i) s.name[i] = i < int(len) ? in->name[i] : ' ';
    if (len == 0) {
        char num[16];
        std::snprintf(num, sizeof num, "%04d", index % 10000);
        std::memcpy(s.name, num, 4);
    }
    s.palname[0] = '!';
    for (int i = 1; i < 4; ++i) s.palname[i] = s.name[i];
    if (len > 4)
        for (int i = 0; i < 4; ++i) s.palname[i] = 4 + i < int(len) ? in->name[4 + i] : ' ';
    bool image = !(in->subtype & FSH_NOIMAGE);
    if (image) {
        // The record keeps 12 bits for each side, so 4095 is the largest that can be stored.
        if (!pixels || in->width <= 0 || in->height <= 0 || in->width > 0xFFF || in->height > 0xFFF ||
            (in->depth != 8 && in->depth != 32) || !build_image(s, in, pixels, pitch))
            return 0;
    }
    if (!(in->subtype & FSH_SHAREDPALETTE)) build_palette(s, in);
    build_attachments(s, in, in->name, len);
    // The chain offset has 24 bits: an image record that reaches 16 MiB can
    // have nothing after it.
    if (s.rec[IMAGE].size >= CHAIN_LIMIT) {
        bool more = false;
        for (int r = PALETTE; r < RECS; ++r) more = more || s.rec[r].data;
        if (more) {
            release(s);
            return 0;
        }
    }
    return 1;
}

int wclose(PALDOHANDLE* h) {
    if (!h) return 0;
    auto* st = static_cast<Slots*>(h->module);
    int ok = 1;
    if (!st) {
        MEM_mfree(h);
        return 0;
    }
    int n = st->count;
    // The flags of the first image decide merging and directory layout for the whole file.
    const int first = n > 0 ? st->slot[0].flags : 0;
    if (!(first & FSH_NOMERGE) && n > 1) {
        for (int i = 0; i < n; ++i) {
            // A base is a slot not named as a level, and the run of level names behind it is
            // offered to merge. Slots that merge has emptied are met again here, but it returns at
            // once for want of an image.
            if (is_level(st->slot[i])) continue;
            int end = i + 1;
            while (end < n && is_level(st->slot[end])) ++end;
            if (end > i + 1) merge(*st, i, end);
        }
    }
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        Slot& s = st->slot[i];
        bool any = false;
        for (int r = IMAGE; r <= COMMENT; ++r) any = any || s.rec[r].data;
        // The kept slots move to the front by plain assignment, which leaves stale pointers behind
        // them. From here on n is the kept count, so those are neither written nor freed again.
        if (any || (first & FSH_NOMERGE)) st->slot[kept++] = s;
        else release(s);
    }
    n = kept;
    const Rec order[RECS] = {IMAGE, PALETTE, HOTSPOTS, RANGES, LONGNAME, COMMENT, DISPLAY, OPTIONS};
    for (int i = 0; i < n; ++i) {
        Block* last = nullptr;
        for (Rec r : order) {
            Block& b = st->slot[i].rec[r];
            if (!b.data) continue;
            // Records are written back to back, so the link is simply the size of the one before:
            // an image of 272 bytes links with 272. The last record keeps zero, which ends the
            // chain for the reader.
            if (last) put24(last->data + 1, uint32_t(last->size));
            put24(b.data + 1, 0);
            last = &b;
        }
    }
    const bool two = (first & FSH_TWOENTRIES) != 0;
    int entries = 0;
    for (int i = 0; i < n; ++i) entries += (two && st->slot[i].rec[PALETTE].data) ? 2 : 1;
    FSTREAM* s = h->stream;
    auto* dir = static_cast<uint8_t*>(MEM_malloc(size_t(entries) * 8 + 16));
    if (!dir || !s) ok = 0;
    uint8_t head[16] = {};
    if (ok) {
        std::memset(dir, 0, size_t(entries) * 8 + 16);
        // Header and directory go out as zeros to hold their place, because the offsets are known
        // only after the records are laid out.
        if (FSTREAM_write(s, head, 16) != 16 || (entries && FSTREAM_write(s, dir, entries * 8) != entries * 8)) ok = 0;
    }
    int64_t pos = 16 + int64_t(entries) * 8;
    static const uint8_t filler[16] = {'Q', 'V', 'R', 'o', 'r', 'u', 'r', 'u'};
    int e = 0;
    for (int i = 0; i < n && ok; ++i) {
        Slot& sl = st->slot[i];
        int want = compressed(sl) ? 8 : 0;
        // Plain images start at a multiple of 16 and compressed ones 8 bytes past it. With pos at
        // 24 a plain image gets (0 - 24) % 16 + 16 = 8 bytes and starts at 32; a compressed one
        // gets none. The added 16 is needed because the remainder of a negative number is not
        // positive.
        int pad = int(((want - pos) % 16 + 16) % 16);
        if (pad && FSTREAM_write(s, filler, pad) != pad) ok = 0;
        pos += pad;
        if (two && sl.rec[PALETTE].data) {
            std::memcpy(dir + 8 * e, sl.palname, 4);
            // The palette is second in the writing order, directly behind the image, so its
            // position is known before either is written.
            put32(dir + 8 * e + 4, uint32_t(pos + int64_t(sl.rec[IMAGE].size)));
            ++e;
        }
        std::memcpy(dir + 8 * e, sl.name, 4);
        put32(dir + 8 * e + 4, uint32_t(pos));
        ++e;
        for (Rec r : order) {
            Block& b = sl.rec[r];
            if (!b.data || !ok) continue;
            if (FSTREAM_write(s, b.data, int(b.size)) != int(b.size)) ok = 0;
            pos += int64_t(b.size);
        }
    }
    // The real header and directory replace the zeros after all records have gone out, so a failed
    // write leaves no signature at the front.
    if (ok) {
        std::memcpy(head, "SHPI", 4);
        put32(head + 4, uint32_t(FSTREAM_size(s)));
        put32(head + 8, uint32_t(entries));
        std::memcpy(head + 12, "G242", 4);
        if (!FSTREAM_seek(s, 0, 0) || FSTREAM_write(s, head, 16) != 16 ||
            (entries && FSTREAM_write(s, dir, entries * 8) != entries * 8))
            ok = 0;
        FSTREAM_seek(s, uint32_t(FSTREAM_size(s)), 0);
    }
    // The slots, the directory and the handle are freed on success and failure alike, so the
    // handle is gone whatever is returned.
    for (int i = 0; i < n; ++i) release(st->slot[i]);
    MEM_mfree(dir);
    MEM_mfree(st->slot);
    MEM_mfree(st);
    MEM_mfree(h);
    return ok;
}

} // namespace fsh

// The functions are matched to the module's members by position, so their order must follow
// PALDOMODULE.
const PALDOMODULE PALDO_fshmodule = {fsh::about, fsh::is,    fsh::open,  fsh::info,  fsh::read,
                                     fsh::close, fsh::wopen, fsh::write, fsh::wclose};
