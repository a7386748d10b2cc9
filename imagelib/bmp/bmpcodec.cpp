// BMP header reader, row decoder and writer.
#include "imagelib/bmp/bmpcodec.h"

#include "sys/mem/mem.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace bmp {

// A stream takes precedence over memory. From memory the count may come back short, and is 0 at
// the end, so callers compare it with the count they asked for to notice cut-off data.
int Source::read(void* to, int n) {
    if (n <= 0) return 0;
    if (stream) return FSTREAM_read(stream, to, n);
    if (!data || pos >= size) return 0;
    size_t k = std::min(size_t(n), size - pos);
    std::memcpy(to, data + pos, k);
    pos += k;
    return int(k);
}

bool Source::seek(uint32_t offset) {
    if (stream) return FSTREAM_seek(stream, offset, 0) != 0;
    // An offset equal to size is accepted; the next read then returns 0.
    if (!data || offset > size) return false;
    pos = offset;
    return true;
}

int Sink::write(const void* from, int n) {
    if (n <= 0) return 0;
    if (stream) return FSTREAM_write(stream, from, n);
    // All or nothing: a block that does not fit is not copied in part. pos is compared with room
    // first because room - pos is unsigned and would wrap to a huge value.
    if (!data || pos > room || size_t(n) > room - pos) return 0;
    std::memcpy(data + pos, from, size_t(n));
    pos += size_t(n);
    return n;
}

namespace {

uint32_t le(const uint8_t* p, int n) {
    return FSTREAM_getlittleendian(p, n);
}

// These values leave through PALDOINFO::subtype and come back through it in layout(), so
// renumbering them changes what callers see. WIN also stands for every accepted header size that
// has no case of its own in parse().
enum Kind { WIN = 0, OS2 = 1, V4 = 2, MASKED = 3 };

// The checked form of a file's header. parse() fills it, and both info() and read() build a new
// one from the source, so no header state is kept between calls.
struct Header {
    int kind = WIN;
    uint32_t hdrsize = 0;
    uint32_t offset = 0; // the file header's pixel-data offset (files only)
    int32_t width = 0;
    int32_t height = 0; // absolute
    bool topdown = false;
    int depth = 0;
    uint32_t compression = 0;
    uint32_t ppm = 0;
    uint32_t used = 0;
    bool hasmasks = false; // masks given by the file
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    int palentries = 0;
    bool rle() const { return compression == 1 || compression == 2; }
    int palbytes() const { return kind == OS2 ? 3 : 4; }
    // Where the palette starts, from the start of the source.
    uint32_t palstart(uint32_t base) const { return base + hdrsize + (kind == MASKED ? 12 : 0); }
};

// Length of the lowest unbroken run of ones: 0x07E0 gives 6, while 0x5 gives 1 because counting
// stops at the gap.
int maskbits(uint32_t m) {
    if (!m) return 0;
    while (!(m & 1)) m >>= 1;
    int n = 0;
    while (m & 1) {
        ++n;
        m >>= 1;
    }
    return n;
}

int trailing(uint32_t m) {
    // A zero mask has no lowest set bit, so without this return the loop below would never end.
    // 0x07E0 gives 5.
    if (!m) return 0;
    int n = 0;
    while (!(m & 1)) {
        ++n;
        m >>= 1;
    }
    return n;
}

// Fills h from the start of the source and rejects what the decoder cannot handle. The source is
// left just behind the bytes read, so callers seek before they read the palette or pixels.
bool parse(Source& src, Header& h) {
    if (!src.seek(0)) return false;
    uint8_t b[124];
    // Only a stream carries the 14-byte file header; a memory source begins directly with the
    // bitmap header, and h.offset then stays 0.
    if (src.stream) {
        if (src.read(b, 14) != 14) return false;
        h.offset = le(b + 10, 4);
    }
    if (src.read(b, 4) != 4) return false;
    h.hdrsize = le(b, 4);
    // The 12-byte header has unsigned 16-bit sizes, so its height cannot be negative and its rows
    // always run bottom-up. It has no compression or colour-count fields, which keep their zero
    // defaults.
    if (h.hdrsize == 12) {
        if (src.read(b + 4, 8) != 8) return false;
        h.kind = OS2;
        h.width = int32_t(le(b + 4, 2));
        h.height = int32_t(le(b + 6, 2));
        h.depth = int(le(b + 10, 2));
    } else {
        if (h.hdrsize < 40 || h.hdrsize > 0x10000) return false;
        // Fields past the largest header this codec knows are never read.
        int rest = int(std::min<uint32_t>(h.hdrsize, sizeof b)) - 4;
        if (src.read(b + 4, rest) != rest) return false;
        int32_t w = int32_t(le(b + 4, 4)), hh = int32_t(le(b + 8, 4));
        h.width = w;
        // The one negative height whose absolute value does not fit an int32_t; it must go before
        // the negation below.
        if (hh == INT_MIN) return false;
        h.topdown = hh < 0;
        h.height = hh < 0 ? -hh : hh;
        h.depth = int(le(b + 14, 2));
        h.compression = le(b + 16, 4);
        h.ppm = le(b + 24, 4);
        h.used = le(b + 32, 4);
        // In this header the four masks lie at bytes 40 to 55, already in b. They are taken
        // whatever the compression field says.
        if (h.hdrsize == 108) {
            h.kind = V4;
            h.hasmasks = true;
            for (int i = 0; i < 4; ++i) h.masks[i] = le(b + 40 + 4 * i, 4);
        } else if (h.compression == 3 && h.hdrsize == 40) {
            // Here the three masks follow the 40-byte header, so they need a read of their own,
            // and palstart() skips the same 12 bytes.
            h.kind = MASKED;
            if (src.read(b + 40, 12) != 12) return false;
            h.hasmasks = true;
            for (int i = 0; i < 3; ++i) h.masks[i] = le(b + 40 + 4 * i, 4);
        } else if (h.compression == 3 && h.hdrsize >= 52) {
            // Later headers hold their colour masks inside the header.
            h.hasmasks = true;
            for (int i = 0; i < 3; ++i) h.masks[i] = le(b + 40 + 4 * i, 4);
        }
    }
    // A depth of 0 is taken as 8 and must be replaced before the checks and the palette count that
    // depend on it.
    if (h.depth == 0) h.depth = 8;
    switch (h.depth) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
    }
    if (h.compression > 3) return false;
    if (h.rle() && h.depth != 1 && h.depth != 4 && h.depth != 8 && h.depth != 24) return false;
    // The alpha mask counts for 32-bit pixels with the version-4 header only.
    if (!(h.kind == V4 && h.depth == 32)) h.masks[3] = 0;
    if (h.depth <= 8) h.hasmasks = false;
    if (h.width <= 0 || h.height <= 0) return false;
    // The stored rows and the 32-bit pixels must each fit an int's count of bytes.
    int64_t rowbytes = (int64_t(h.depth) * h.width + 31) / 32 * 4;
    if (!paldo::fits(uint64_t(rowbytes), uint64_t(h.height), 1) || !paldo::fits(uint64_t(h.width), uint64_t(h.height), 4))
        return false;
    if (h.depth <= 8) {
        // A count of 0 means the full table, 16 entries at 4 bits for instance. The limit of 256
        // keeps a larger count in the file from overrunning the palette buffer in info().
        uint32_t n = h.kind == OS2 ? 0 : h.used;
        if (n == 0) n = 1u << h.depth;
        h.palentries = int(std::min<uint32_t>(n, 256));
    }
    return true;
}

// One colour field of a packed pixel. shift and bits come from trailing() and maskbits() for the
// same mask.
struct Channel {
    uint32_t mask;
    int shift;
    int bits;
    uint8_t get(uint32_t w) const {
        if (!bits) return 0;
        uint64_t field = (w & mask) >> shift;
        uint64_t max = (uint64_t(1) << bits) - 1;
        // Scales the field to 0..255 with rounding: a 5-bit 16 gives (16 * 255 + 16) / 31 = 132.
        // Adding half the range can overshoot, as a 1-bit 1 gives 256, and a mask with gaps can
        // give a field above max; the limit on the next line handles both.
        uint64_t v = (field * 255 + (uint64_t(1) << (bits - 1))) / max;
        return uint8_t(v > 255 ? 255 : v);
    }
};

// Turns stored pixels into output pixels for one header. It keeps a reference to the header, which
// must therefore outlive it.
struct Decoder {
    const Header& h;
    Channel ch[4]; // red, green, blue, alpha

    explicit Decoder(const Header& hd) : h(hd) {
        // Without masks in the file, 16-bit pixels are 5-5-5 and 32-bit pixels 8-8-8. The alpha
        // mask stays 0 in both cases, which pixels() turns into opaque.
        uint32_t m[4] = {0, 0, 0, 0};
        if (h.hasmasks) {
            std::memcpy(m, h.masks, sizeof m);
        } else if (h.depth == 16) {
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        } else if (h.depth == 32) {
            m[0] = 0xFF0000, m[1] = 0xFF00, m[2] = 0xFF;
        }
        for (int i = 0; i < 4; ++i) ch[i] = Channel{m[i], trailing(m[i]), maskbits(m[i])};
    }

    // count pixels from the packed bytes src into dst at pixel x of a row of
    // h.width; pixels past the row are dropped.
    void pixels(const uint8_t* src, int count, uint8_t* dst, int x) const {
        // Goes negative when x is past the row, and then the loop does not run.
        int n = std::min(count, h.width - x);
        for (int k = 0; k < n; ++k) {
            int px = x + k;
            switch (h.depth) {
            // The source index uses k and the target px, so packed data starts at the top bit of
            // its first byte whatever column x is.
            case 1: dst[px] = (src[k >> 3] >> (7 - (k & 7))) & 1; break;
            case 4: dst[px] = (k & 1) ? (src[k >> 1] & 15) : (src[k >> 1] >> 4); break;
            case 8: dst[px] = src[k]; break;
            case 24: {
                uint8_t* o = dst + 4 * px;
                // The file holds blue, green, red, which is already the output order; only the
                // opaque alpha is added.
                o[0] = src[3 * k], o[1] = src[3 * k + 1], o[2] = src[3 * k + 2], o[3] = 255;
                break;
            }
            default: {
                uint32_t w = h.depth == 16 ? le(src + 2 * k, 2) : le(src + 4 * k, 4);
                uint8_t* o = dst + 4 * px;
                o[0] = ch[2].get(w), o[1] = ch[1].get(w), o[2] = ch[0].get(w);
                o[3] = ch[3].mask ? ch[3].get(w) : 255;
                break;
            }
            }
        }
    }

    // A run of count pixels of one value (1 byte, 3 for 24-bit data).
    void run(const uint8_t* v, int count, uint8_t* dst, int x) const {
        int n = std::min(count, h.width - x);
        for (int k = 0; k < n; ++k) {
            int px = x + k;
            switch (h.depth) {
            case 1: dst[px] = (v[0] >> (7 - (k & 7))) & 1; break;
            // A 4-bit run alternates the two halves of its byte: value 0x12 with count 5 gives 1,
            // 2, 1, 2, 1. The 1-bit case repeats its eight bits in the same way.
            case 4: dst[px] = (k & 1) ? (v[0] & 15) : (v[0] >> 4); break;
            case 8: dst[px] = v[0]; break;
            default: {
                uint8_t* o = dst + 4 * px;
                o[0] = v[0], o[1] = v[1], o[2] = v[2], o[3] = 255;
                break;
            }
            }
        }
    }
};

// Palette images are handed out as 8-bit indices, whatever their stored depth, and all others as
// 32-bit pixels. info() reports this depth and read() insists on it.
int delivered(const Header& h) {
    return h.depth <= 8 ? 8 : 32;
}

} // namespace

PALDOINFO* info(Source& src, uint32_t id) {
    Header h;
    if (!parse(src, h)) return nullptr;
    PALDOINFO* in = paldo::new_info(id);
    if (!in) return nullptr;
    in->width = h.width;
    in->height = h.height;
    in->subtype = h.kind;
    in->compression = h.rle() ? 1 : 0;
    in->quality = 100;
    // Pixels per metre to dots per inch: 2835 gives about 72.
    in->dpi = float(double(h.ppm) * 0.0254);
    in->depth = delivered(h);
    // 15 marks 16-bit pixels without masks, which hold 5-5-5 colours.
    in->srcdepth = (h.depth == 16 && !h.hasmasks) ? 15 : h.depth;
    if (h.depth <= 8) {
        int size = h.palbytes();
        uint8_t pal[256 * 4];
        if (!src.seek(h.palstart(src.base())) || src.read(pal, h.palentries * size) != h.palentries * size) {
            MEM_mfree(in);
            return nullptr;
        }
        in->numcolours = h.palentries;
        // The fourth byte of a palette entry is often left 0. It counts as alpha only when at
        // least one entry has it set; otherwise every entry is made opaque below, or the whole
        // picture would come out transparent.
        bool alpha = false;
        for (int i = 0; i < h.palentries; ++i) {
            const uint8_t* p = pal + i * size;
            in->palette[i][0] = p[0], in->palette[i][1] = p[1], in->palette[i][2] = p[2];
            in->palette[i][3] = size == 4 ? p[3] : 255;
            if (size == 4 && p[3]) alpha = true;
        }
        if (size == 4 && !alpha)
            for (int i = 0; i < h.palentries; ++i) in->palette[i][3] = 255;
        in->alphabits = alpha ? 8 : 0;
        in->redbits = in->greenbits = in->bluebits = 8;
    } else if (h.hasmasks) {
        in->redbits = maskbits(h.masks[0]);
        in->greenbits = maskbits(h.masks[1]);
        in->bluebits = maskbits(h.masks[2]);
        in->alphabits = maskbits(h.masks[3]);
    } else if (h.depth == 16) {
        in->redbits = in->greenbits = in->bluebits = 5;
    } else {
        in->redbits = in->greenbits = in->bluebits = 8;
    }
    return in;
}

int read(Source& src, const PALDOINFO* in, void* pixels, int pitch) {
    Header h;
    if (!in || !pixels || !parse(src, h)) return 0;
    // The header is parsed anew, so in must still describe this source; a different size would not
    // match the caller's pixel buffer. Only frame 0 exists.
    if (in->frame != 0 || in->width != h.width || in->height != h.height || in->depth != delivered(h)) return 0;
    uint32_t start = h.offset;
    // Without a usable file offset the pixels are taken to follow the palette directly, so 256
    // entries of 4 bytes put them 1024 bytes past its start.
    if (!src.stream || start == 0)
        start = h.palstart(src.base()) + uint32_t(h.depth <= 8 ? h.palentries * h.palbytes() : 0);
    if (!src.seek(start)) return 0;
    Decoder dec(h);
    const int bpp = delivered(h) / 8;
    auto* out = static_cast<uint8_t*>(pixels);
    auto row = [&](int filerow) {
        // Rows are stored bottom-up unless the height was negative: in a picture of 10 rows, file
        // row 0 lands in row 9.
        int y = h.topdown ? filerow : h.height - 1 - filerow;
        return out + int64_t(y) * pitch;
    };

    if (!h.rle()) {
        int rowbytes = (h.depth * h.width + 31) / 32 * 4;
        auto* buf = static_cast<uint8_t*>(MEM_malloc(size_t(rowbytes)));
        if (!buf) return 0;
        for (int y = 0; y < h.height; ++y) {
            // Data that ends early fails the call, but the rows decoded before that stay in the
            // caller's buffer.
            if (src.read(buf, rowbytes) != rowbytes) {
                MEM_mfree(buf);
                return 0;
            }
            dec.pixels(buf, h.width, row(y), 0);
        }
        MEM_mfree(buf);
        return 1;
    }

    // Run-length data: pixels no code reaches stay 0.
    for (int y = 0; y < h.height; ++y) std::memset(row(y), 0, size_t(h.width) * size_t(bpp));
    // Holds the longest literal run: 255 pixels of 24 bits take 766 bytes after rounding.
    uint8_t buf[256 * 3 + 2];
    int x = 0, y = 0;
    // y only grows, and the loop ends once it reaches the height, so data that stops after the
    // last end-of-line code needs no end-of-bitmap code.
    while (y < h.height) {
        uint8_t code[2];
        if (src.read(code, 2) != 2) return 0;
        if (code[0] > 0) {
            int vbytes = h.depth == 24 ? 3 : 1;
            // The value's first byte came with the code; 24-bit runs read two more.
            buf[0] = code[1];
            if (vbytes == 3 && src.read(buf + 1, 2) != 2) return 0;
            // row(y) is inside the picture because the loop has just tested y; x may be past the
            // right edge, and then the run is read but not drawn.
            if (x < h.width) dec.run(buf, code[0], row(y), x);
            x += code[0];
        } else if (code[1] == 0) { // end of line
            x = 0;
            ++y;
        } else if (code[1] == 1) { // end of bitmap
            // Still a success: rows not reached keep the zeros set above.
            break;
        } else if (code[1] == 2) { // delta: right and up (in file order)
            uint8_t d[2];
            if (src.read(d, 2) != 2) return 0;
            // The skipped pixels stay 0. A jump past the last row just ends the loop.
            x += d[0];
            y += d[1];
        } else {
            int e = code[1];
            // Literal pixels are padded to an even count of bytes: 5 pixels of 8 bits take (40 +
            // 15) / 8 = 6 bytes, and 3 pixels of 4 bits take 2. The padding must be read too, or
            // the next code would start one byte early.
            int n = ((h.depth * e + 15) / 8) & ~1;
            if (src.read(buf, n) != n) return 0;
            if (x < h.width) dec.pixels(buf, e, row(y), x);
            x += e;
        }
    }
    return 1;
}

namespace {

// What write() will produce, settled once by layout() so that the header fields, the palette and
// encode() agree with each other.
struct Layout {
    int depth;
    int kind;
    int hdrsize;
    int maskbytes;
    uint32_t compression;
    uint32_t masks[4];
    int bits[4]; // red, green, blue, alpha packed into 16- and 32-bit pixels
    int palentries;
};

Layout layout(const PALDOINFO* in) {
    Layout L{};
    int bits = 0;
    if (in->depth > 8) {
        // The channel widths choose the depth: 5 + 6 + 5 gives 16, 8 + 8 + 8 gives 24 and four
        // times 8 gives 32. No widths at all means 24.
        bits = std::max(0, in->alphabits) + std::max(0, in->redbits) + std::max(0, in->greenbits) +
               std::max(0, in->bluebits);
        // A 32-bit image is never written with a palette depth.
        bits = bits == 0 ? 24 : std::max(bits, 16);
    } else {
        bits = std::min(in->srcdepth, 8);
    }
    // Rounds up to a depth the format has, so 2 bits become 4 and 15 become 16.
    L.depth = bits <= 1 ? 1 : bits <= 4 ? 4 : bits <= 8 ? 8 : bits <= 16 ? 16 : bits <= 24 ? 24 : 32;
    L.kind = in->subtype;
    L.hdrsize = 40;
    auto set = [&](int r, int g, int b, int a) { L.bits[0] = r, L.bits[1] = g, L.bits[2] = b, L.bits[3] = a; };
    auto cap = [](int v) { return std::clamp(v, 0, 8); };
    if (L.kind == V4) {
        L.hdrsize = 108;
        // Alpha forces 32-bit pixels, even from narrower channels, because parse() honours an
        // alpha mask only at that depth with this header.
        if (in->alphabits > 0 && L.depth > 8) {
            L.depth = 32;
            set(8, 8, 8, 8);
            L.masks[0] = 0xFF0000, L.masks[1] = 0xFF00, L.masks[2] = 0xFF, L.masks[3] = 0xFF000000;
            L.compression = 3;
        } else if (L.depth == 16) {
            set(5, 5, 5, 0);
            if (in->redbits <= 5 && in->bluebits <= 5 && in->greenbits <= 6) {
                L.compression = 3;
                if (in->greenbits > 5) {
                    set(5, 6, 5, 0);
                    L.masks[0] = 0xF800, L.masks[1] = 0x07E0, L.masks[2] = 0x001F;
                } else {
                    L.masks[0] = 0x7C00, L.masks[1] = 0x03E0, L.masks[2] = 0x001F;
                }
            }
        } else if (L.depth == 24) {
            L.masks[0] = 0xFF0000, L.masks[1] = 0xFF00, L.masks[2] = 0xFF;
        } else if (L.depth == 32) {
            set(8, 8, 8, 0);
        }
    } else if (L.kind == MASKED && L.depth > 8) {
        L.compression = 3;
        L.maskbytes = 12;
        // The source pixels have 8 bits a channel, so wider fields would hold nothing more.
        int r = cap(in->redbits), g = cap(in->greenbits), b = cap(in->bluebits);
        // Bit fields are for 16- and 32-bit pixels only.
        if (L.depth == 24 || (L.depth == 16 && r + g + b > 16)) L.depth = 32;
        set(r, g, b, 0);
        // Blue takes the lowest bits, then green, then red, the order in which encode() packs
        // them. Widths 5, 6, 5 give 0x1F, 0x7E0 and 0xF800.
        L.masks[2] = (1u << b) - 1;
        L.masks[1] = ((1u << g) - 1) << b;
        L.masks[0] = ((1u << r) - 1) << (g + b);
    } else {
        // Other subtypes, and palette images that asked for MASKED, end here and get the plain
        // 40-byte header.
        L.kind = WIN;
        if (L.depth == 16) {
            if (in->subtype == 4) {
                // 5-6-5 pixels need their masks, or every reader takes them as 1-5-5-5.
                set(5, 6, 5, 0);
                L.compression = 3;
                L.maskbytes = 12;
                L.masks[0] = 0xF800, L.masks[1] = 0x07E0, L.masks[2] = 0x001F;
            } else {
                set(5, 5, 5, 0);
            }
        } else if (L.depth == 32) {
            set(8, 8, 8, in->alphabits > 0 ? 8 : 0);
        } else if (L.depth == 8 && in->compression) {
            L.compression = 1;
        }
    }
    if (L.depth <= 8) {
        // A colour count of 0 writes the full table for the depth, and a larger count is cut to
        // what an index of that depth can reach.
        int n = paldo::colours(in);
        int most = 1 << L.depth;
        L.palentries = n == 0 ? most : std::min(n, most);
    }
    return L;
}

// Length of the run of equal bytes at pos, at most most; 0 at or past end, which lets rle8() look
// beyond the last pixel of a row.
int runat(const uint8_t* r, int pos, int end, int most) {
    if (pos >= end) return 0;
    int n = 1;
    while (n < most && pos + n < end && r[pos + n] == r[pos]) ++n;
    return n;
}

// Packs one row as runs (count, value), literals (0, count, bytes) and a closing 0, 0. Ten pixels
// ABCDEEEEEE become 0, 4, A, B, C, D, then 6, E, then 0, 0.
int rle8(const uint8_t* r, int w, uint8_t* o) {
    int n = 0, pos = 0;
    while (pos < w) {
        int J = w - pos;
        int i = runat(r, pos, w, std::min(J, 255));
        int c = runat(r, pos + i, w, std::min(J - i, 255));
        // Literals need at least three pixels, since 0 followed by 0, 1 or 2 is an escape code.
        // One or two left-over pixels are therefore written as runs.
        if (J < 3) {
            int k = (J == 2 && r[pos] == r[pos + 1]) ? 2 : 1;
            o[n++] = uint8_t(k), o[n++] = r[pos];
            pos += k;
            continue;
        }
        // i is the run here and c the one after it. With less than 4 between them, as in ABCD, a
        // literal is started instead.
        if (i + c >= 4) {
            o[n++] = uint8_t(i), o[n++] = r[pos];
            pos += i;
            continue;
        }
        int p = 4;
        if (J > 4) {
            while (p < 254 && p < J) {
                int a = runat(r, pos + p, w, 255);
                // A literal stops where a run is worth its own code: five equal pixels, or three
                // followed by another pair.
                if (a >= 5 || (a >= 3 && runat(r, pos + p + a, w, 255) >= 2)) break;
                p += 2;
            }
        }
        // Takes a tail of one or two pixels into the literal instead of leaving it to codes of its
        // own.
        if (p >= J - 2) p = J;
        // 254 rather than 255 keeps a full literal even, so it needs no padding byte.
        if (p > 254) p = 254;
        o[n++] = 0, o[n++] = uint8_t(p);
        std::memcpy(o + n, r + pos, size_t(p));
        n += p;
        // p grows in steps of two from 4, so it is odd only when the literal runs to the end of
        // the row. read() expects the padding byte.
        if (p & 1) o[n++] = 0;
        pos += p;
    }
    o[n++] = 0, o[n++] = 0;
    return n;
}

uint32_t scale(int v, int bits) {
    if (bits <= 0) return 0;
    // The reverse of Channel::get(), with rounding: 132 at 5 bits gives (132 * 31 + 128) / 255 =
    // 16, and 255 gives 31.
    return (uint32_t(v) * ((1u << bits) - 1) + 128) / 255;
}

// Packs one row into o and returns its byte count: the padded row size, or whatever length rle8()
// came to. src has one byte a pixel up to depth 8 and four above it.
int encode(const Layout& L, const uint8_t* src, int w, uint8_t* o) {
    int rowbytes = (L.depth * w + 31) / 32 * 4;
    if (L.compression == 1) return rle8(src, w, o);
    // The 1- and 4-bit cases only set bits, so old content would show through; this also zeroes
    // the padding.
    std::memset(o, 0, size_t(rowbytes));
    for (int x = 0; x < w; ++x) {
        switch (L.depth) {
        case 1: o[x >> 3] |= uint8_t((src[x] & 1) << (7 - (x & 7))); break;
        case 4: o[x >> 1] |= uint8_t((x & 1) ? (src[x] & 15) : (src[x] & 15) << 4); break;
        case 8: o[x] = src[x]; break;
        case 24: o[3 * x] = src[4 * x], o[3 * x + 1] = src[4 * x + 1], o[3 * x + 2] = src[4 * x + 2]; break;
        default: {
            const uint8_t* p = src + 4 * x;
            const int* b = L.bits;
            uint32_t v = scale(p[0], b[2]);
            v |= scale(p[1], b[1]) << b[2];
            v |= scale(p[2], b[0]) << (b[2] + b[1]);
            v |= scale(p[3], b[3]) << (b[2] + b[1] + b[0]);
            FSTREAM_putlittleendian(o + x * (L.depth / 8), v, L.depth / 8);
            break;
        }
        }
    }
    return rowbytes;
}

} // namespace

// Returns the byte count of the last row written, or 0 on failure; a caller can test it for
// success but not use it as a file size.
int write(Sink& sink, const PALDOINFO* in, const void* pixels, int pitch) {
    if (!in || !pixels || in->width <= 0 || in->height <= 0 || (in->depth != 8 && in->depth != 32)) return 0;
    Layout L = layout(in);
    int64_t rowbytes = (int64_t(L.depth) * in->width + 31) / 32 * 4;
    if (!paldo::fits(uint64_t(rowbytes), uint64_t(in->height), 1, INT_MAX / 2) || in->width > INT_MAX / 16) return 0;
    // Room for the worst run-length row: rle8() writes at most 2 bytes a pixel plus 2 at the end,
    // and rowbytes is at least the width.
    auto* buf = static_cast<uint8_t*>(MEM_malloc(size_t(rowbytes) * 3 + 16));
    if (!buf) return 0;
    const auto* rows = static_cast<const uint8_t*>(pixels);
    // Run-length data states its own size, which readers check against the file.
    int64_t image = rowbytes * in->height;
    // The header comes before the rows and states their size, so the rows are encoded once just to
    // add up their lengths and again when they are written.
    if (L.compression == 1) {
        image = 0;
        for (int y = 0; y < in->height; ++y) image += encode(L, rows + int64_t(y) * pitch, in->width, buf);
    }
    // With the 40-byte header and 256 colours this is 14 + 40 + 1024 = 1078.
    uint32_t offset = 14 + uint32_t(L.hdrsize + L.maskbytes + 4 * L.palentries);
    uint8_t hd[14 + 108 + 12];
    std::memset(hd, 0, sizeof hd);
    uint8_t* p = hd;
    *p++ = 'B', *p++ = 'M';
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, offset + uint32_t(image), 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, 0, 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, offset, 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, uint32_t(L.hdrsize), 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, uint32_t(in->width), 4));
    // A positive height declares bottom-up rows, which the row loop at the end must keep to.
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, uint32_t(in->height), 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, 1, 2));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, uint32_t(L.depth), 2));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, L.compression, 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, uint32_t(image), 4));
    // Dots per inch to pixels per metre, rounded: 72 gives 2835. An unset or negative resolution
    // is written as 0.
    uint32_t ppm = uint32_t(double(in->dpi > 0 ? in->dpi : 0) * 39.37008 + 0.5);
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, ppm, 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, ppm, 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, uint32_t(L.palentries), 4));
    p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, 0, 4));
    if (L.kind == V4 || L.maskbytes) {
        for (int i = 0; i < (L.kind == V4 ? 4 : 3); ++i)
            p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, L.masks[i], 4));
    }
    if (L.kind == V4) {
        p = static_cast<uint8_t*>(FSTREAM_putlittleendian(p, 1, 4));
        // These bytes stay zero from the memset and fill the header to its stated size: 40 + 16 +
        // 4 + 48 = 108.
        p += 48;
    }
    int last = sink.write(hd, int(p - hd));
    if (last == int(p - hd) && L.palentries) {
        uint8_t pal[256 * 4];
        std::memcpy(pal, in->palette, size_t(L.palentries) * 4);
        last = sink.write(pal, L.palentries * 4) == L.palentries * 4 ? L.palentries * 4 : 0;
    }
    if (!last) {
        MEM_mfree(buf);
        return 0;
    }
    // The bottom row of the picture goes first, matching the positive height in the header.
    for (int y = in->height - 1; y >= 0; --y) {
        int n = encode(L, rows + int64_t(y) * pitch, in->width, buf);
        last = sink.write(buf, n);
        if (last != n) {
            MEM_mfree(buf);
            return 0;
        }
    }
    MEM_mfree(buf);
    return last;
}

} // namespace bmp
