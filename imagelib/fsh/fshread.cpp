// Shape files: reading. open reads the whole file once and keeps a private
// copy of every record it recognises; every length and count in a record is
// held to its copy, and a copy the file cuts short is zero-filled to the
// size its decoder reads.
#include "imagelib/block/block.h"
#include "imagelib/dct/dct.h"
#include "imagelib/fsh/fsh.h"
#include "imagelib/pack/pack.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace fsh {

// The bits one pixel takes, by record code; zero means the code is no image, which is_image and
// kind_of rely on. 15 stays apart from 16 so that info can report the channel widths, though both
// are stored in two bytes. The last group returns 8 so that its records are measured and kept,
// while read leaves their pixels alone.
int image_depth(int c) {
    switch (c) {
    case 68: case 96: case 121: return 1;
    case 1: case 64: case 122: case 24: case 88: case 97: case 98: case 99: return 4;
    case 2: case 25: case 65: case 89: case 100: case 101: case 102: case 123: return 8;
    case 3: case 90: case 126: case 21: case 104: return 15;
    case 20: case 91: case 120: case 66: case 92: case 109: case 103: return 16;
    case 127: case 4: case 67: case 93: return 24;
    case 125: case 5: case 106: case 22: case 94: return 32;
    case 16: case 17: case 18: case 19: case 26: case 30: case 108: return 8; // kept, not decoded
    default: return 0;
    }
}

bool is_image(int c) {
    return image_depth(c) != 0;
}

// The bits one palette entry takes in the file, which decode_palette divides by 8 to step through
// the record. A code added here must stay out of image_depth, because kind_of asks about images
// first, and it needs a row in palette_bits.
int palette_depth(int c) {
    switch (c) {
    case 32: case 35: case 39: case 40: case 41: case 49: case 45: case 57: case 50: case 48: return 16;
    case 34: case 36: return 24;
    case 33: case 42: case 44: case 46: case 56: return 32;
    default: return 0;
    }
}

bool is_palette(int c) {
    return palette_depth(c) != 0;
}

// Each row is rounded up to whole bytes, then the level as a whole to a multiple of 16: 5 x 3
// pixels at 4 bits make rows of 3 bytes, 9 in all, and take 16. The writer sizes its plain levels
// with the same function, so a change here moves the data on both sides.
size_t level_size(int w, int h, int depth) {
    int d = depth == 15 ? 16 : depth;
    size_t row = (size_t(w) * size_t(d) + 7) / 8;
    return (row * size_t(h) + 15) / 16 * 16;
}

} // namespace fsh

namespace {

using namespace fsh;

// An n-bit channel widened to 8 bits, rounding with half of 2^n (16 for 5
// bits, 32 for 6) as the block codec does, so both decoders agree.
int widen(int v, int bits) {
    // With 5 bits max is 31: 1 gives 271 / 31 = 8, 16 gives 4096 / 31 = 132 and 31 gives 7921 / 31
    // = 255. For widths of 3 to 6 the added half is smaller than max, so the top value does not
    // pass 255.
    int max = (1 << bits) - 1;
    return (v * 255 + (1 << (bits - 1))) / max;
}

constexpr uint32_t ID = PALDO_code("SHPI");
// Beyond four times the file's size, what the copies of one file's records
// may take in all (the fuzz build lowers it so that its runs stay quick).
#ifndef FSH_COPY_MEMORY
#define FSH_COPY_MEMORY (size_t(64) << 20)
#endif
constexpr size_t COPY_MEMORY = FSH_COPY_MEMORY;

// Putting the value together byte by byte keeps the file's little-endian order on any processor
// and needs no alignment of p.
uint32_t le16(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
}
uint32_t le24(const uint8_t* p) {
    return le16(p) | (uint32_t(p[2]) << 16);
}
uint32_t le32(const uint8_t* p) {
    return le24(p) | (uint32_t(p[3]) << 24);
}

// Owns one block from MEM_malloc; a null data means the record is absent. Assignment duplicates
// the pointer and not the bytes, so whoever moves a Copy must clear the source, as split does.
struct Copy {
    uint8_t* data = nullptr;
    size_t size = 0;
};

void drop(Copy& c) {
    MEM_mfree(c.data);
    c = Copy{};
}

// A zero-filled copy of size bytes of which the first avail come from src.
// With a budget, the copy is taken from it and fails when it would pass it.
bool make(Copy& c, const uint8_t* src, size_t avail, size_t size, size_t* budget = nullptr) {
    // The budget is charged before the allocation and not refunded if that fails; a false from a
    // budgeted copy makes open give up the whole file.
    if (budget) {
        if (size > *budget) return false;
        *budget -= size;
    }
    // An empty copy still gets one byte, because a non-null data is what marks a record as
    // present. c must hold nothing on entry, as its pointer is overwritten.
    c.data = static_cast<uint8_t*>(MEM_malloc(size ? size : 1));
    if (!c.data) return false;
    c.size = size;
    std::memset(c.data, 0, size);
    std::memcpy(c.data, src, std::min(avail, size));
    return true;
}

// IMAGE has to stay first and KINDS last: split walks from PALETTE up to KINDS to move the
// attachments, and KINDS sizes the array in Entry.
enum Att { IMAGE, PALETTE, HOTSPOTS, COMMENT, LONGNAME, RANGES, DISPLAY, OPTIONS, KINDS };

// Holds at most one record of each kind. The name is four characters without a terminator, and
// total, the bytes accounted to the entry, comes out as own in info.
struct Entry {
    char name[4];
    Copy rec[KINDS];
    int flags;
    int compression;
    int total;
};

struct State {
    int count;
    Entry* entries;
};

void release(Entry& e) {
    for (Copy& c : e.rec) drop(c);
}

// Bit 7 of the code marks compressed data and is masked off first, so 251 and 123 are both images.
// The -1 for an unknown code is what ends a chain in read_chain.
int kind_of(int code) {
    code &= 0x7F;
    if (is_image(code)) return IMAGE;
    if (is_palette(code)) return PALETTE;
    switch (code) {
    case 124: return HOTSPOTS;
    case 111: return COMMENT;
    case 112: return LONGNAME;
    case 110: return RANGES;
    case 107: return DISPLAY;
    case 105: return OPTIONS;
    default: return -1;
    }
}

int width_of(const uint8_t* r) {
    return int(le16(r + 4) & 0xFFF);
}
int height_of(const uint8_t* r) {
    return int(le16(r + 6) & 0xFFF);
}

// The top four bits of the word at 14 hold the levels less one, above the 12 bits of the vertical
// position. 15 there counts as one level: a small negative position written as a whole word, such
// as -5 as 0xFFFB, fills those bits with ones. The width must also allow the halvings: 8 wide can
// carry four levels (8, 4, 2, 1), while 4 wide with the same count is read as one.
int levels_of(const uint8_t* r) {
    int n = int(le16(r + 14) >> 12) + 1;
    if (n == 1 || n == 16) return 1;
    if (width_of(r) < (1 << (n - 1))) return 1;
    return n;
}

int compression_of(const uint8_t* data, size_t avail) {
    if (avail < 2) return FSH_PLAIN;
    if (data[1] == 0xFB && (data[0] == 0x10 || data[0] == 0x11)) return FSH_PACKED;
    if (data[1] == 0xFB && (data[0] == 0x18 || data[0] == 0x1A || data[0] == 0x1C)) return FSH_BLOCK;
    if (DCT_Is(data, int(avail))) return FSH_LOSSY;
    return FSH_PLAIN;
}

// Bytes the decoders read of an image record's data, level by level.
size_t plain_size(const uint8_t* r, int depth) {
    // Each level is rounded to 16 bytes before it is added: 16 x 16 at 8 bits with three levels
    // makes 256 + 64 + 16 = 336. A side that has reached 1 stays there while the other goes on
    // halving.
    int w = width_of(r), h = height_of(r);
    size_t n = 0;
    for (int l = levels_of(r); l > 0; --l) {
        n += level_size(w, h, depth);
        w = std::max(1, w / 2), h = std::max(1, h / 2);
    }
    return n;
}

size_t block_size(const uint8_t* r, int kind) {
    int w = width_of(r), h = height_of(r);
    // A block covers 4 x 4 pixels and part blocks count whole, so 5 x 5 pixels take 2 x 2 blocks.
    // One block header serves all levels. split finds the levels by the same rounding, so the two
    // must change together.
    size_t n = BLOCK_HEADER;
    for (int l = levels_of(r); l > 0; --l) {
        n += (size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(BLOCK_bytes(kind)) + 15) / 16 * 16;
        w = std::max(1, w / 2), h = std::max(1, h / 2);
    }
    return n + 16;
}

// Copies the image record at p (avail bytes to the end of the file).
bool copy_image(Entry& e, const uint8_t* p, size_t avail, size_t* budget) {
    // read_chain has checked that a 16-byte header fits, so avail - 16 below cannot wrap.
    int code = p[0] & 0x7F, depth = image_depth(code);
    const uint8_t* data = p + 16;
    size_t dav = avail - 16;
    int comp = (p[0] & 0x80) ? compression_of(data, dav) : FSH_PLAIN;
    e.compression = comp;
    Copy& c = e.rec[IMAGE];
    if (comp == FSH_PACKED) {
        int declared = PALDO_unpacksize(data, dav);
        // Packed data is unpacked once, here, behind its header, so later code handles it as plain
        // pixels although compression still says packed. The copy takes the larger of the size the
        // data declares and the size the header's geometry asks for; a low declaration then leaves
        // zeros at the end instead of a copy too short for read.
        size_t need = std::max(plain_size(p, depth), declared > 0 ? size_t(declared) : 0);
        if (!make(c, p, 16, 16 + need, budget)) return false;
        if (declared < 0 || PALDO_unpack(data, dav, c.data + 16, need) < 0) {
            // Damaged packed data: the image reads as zeros.
            std::memset(c.data + 16, 0, need);
        }
        e.total += int(std::min(avail, size_t(INT32_MAX / 2)));
        return true;
    }
    size_t need;
    if (comp == FSH_BLOCK) need = 16 + block_size(p, data[0]);
    else if (comp == FSH_LOSSY) {
        int size = 0;
        // Lossy data carries its own size, so the header's geometry is not used. The cap at 2^30
        // lets the length pass as an int.
        DCT_Info(data, int(std::min(dav, size_t(1) << 30)), nullptr, nullptr, nullptr, nullptr, &size);
        need = 16 + size_t(size);
    } else need = 16 + plain_size(p, depth);
    if (!make(c, p, avail, need, budget)) return false;
    e.total += int(std::min(need, size_t(1) << 30));
    return true;
}

bool copy_record(Entry& e, int kind, const uint8_t* p, size_t avail, size_t* budget) {
    size_t need = 16;
    switch (kind) {
    // Room for 256 entries of four bytes whatever the count says, so an entry up to 255 lies
    // inside the copy at any entry width.
    case PALETTE: need = 16 + 256 * 4; break;
    case HOTSPOTS: need = 8 + 8 * size_t(std::min<uint32_t>(avail >= 8 ? le32(p + 4) : 0, PALDO_MAXPOINTS)); break;
    case COMMENT: need = 8 + size_t(std::min<uint32_t>(avail >= 8 ? le32(p + 4) : 0, 1 << 20)); break;
    case LONGNAME: {
        // The text starts at offset 4 and runs to a zero byte or the end of the file. The byte
        // added to need is its terminator, which the zero fill supplies when the file ends first.
        size_t n = 4;
        while (n < avail && p[n]) ++n;
        need = n + 1;
        break;
    }
    case RANGES: need = 8 + 4 * size_t(std::min<uint32_t>(avail >= 8 ? le32(p + 4) : 0, PALDO_MAXRANGES)); break;
    case DISPLAY: need = 12; break;
    case OPTIONS: need = 8; break;
    }
    // With at least 16 bytes in each copy, header fields up to offset 15 can be read from a kept
    // record without a check, and info's size - 8 cannot wrap.
    if (!make(e.rec[kind], p, avail, std::max<size_t>(need, 16), budget)) return false;
    e.total += int(need);
    return true;
}

// The chain from the record at position pos of the file.
bool read_chain(const uint8_t* file, size_t size, size_t pos, Entry& e, size_t* budget) {
    // False means that memory or budget ran out; a chain that breaks off returns true with what it
    // found. The position grows by at least one byte a step, and the step limit bounds the walk
    // along many tiny links.
    for (int steps = 0; steps < 65536; ++steps) {
        if (pos + 16 > size) return true;
        const uint8_t* p = file + pos;
        int kind = kind_of(p[0]);
        if (kind < 0) return true;
        // The first record of a kind wins. Stepping over later ones also keeps make from
        // overwriting a pointer that is still owned.
        if (!e.rec[kind].data) {
            bool ok = kind == IMAGE ? copy_image(e, p, size - pos, budget) : copy_record(e, kind, p, size - pos, budget);
            if (!ok) return false;
        }
        uint32_t next = le24(p + 1);
        // The link counts from the start of this record, zero ends the chain, and it is followed
        // when a whole 16-byte header fits at its target.
        if (next == 0 || pos + next + 16 > size) return true;
        const uint8_t* q = file + pos + next;
        int nk = kind_of(q[0]);
        // The next record is looked at before moving on: an unknown code or another image ends
        // this entry's chain.
        if (nk < 0 || nk == IMAGE) return true;
        uint32_t after = le24(q + 1);
        // The next record's own link must land inside the file as well; otherwise the chain stops
        // in front of it.
        if (after != 0 && pos + next + after >= size) return true;
        pos += next;
    }
    return true;
}

// Made for an entry without an image: 256 x 1 of the indices 0..255.
bool strip(Entry& e) {
    // With each pixel equal to its column, the strip shows the palette in order. The bytes 0 and 1
    // at offset 4 make 0x0100 = 256.
    Copy& c = e.rec[IMAGE];
    c.data = static_cast<uint8_t*>(MEM_malloc(16 + 256));
    if (!c.data) return false;
    c.size = 16 + 256;
    std::memset(c.data, 0, c.size);
    c.data[0] = 123;
    c.data[4] = 0, c.data[5] = 1; // width 256
    c.data[6] = 1;
    for (int i = 0; i < 256; ++i) c.data[16 + i] = uint8_t(i);
    return true;
}

// Splits mip-mapped images into an entry a level ("mm01", "mm02", ...).
bool split(State& st) {
    // The first pass counts, so that a file without levels keeps its array. Lossy images count as
    // one whatever their header says. The second pass has to use the same test, or out would have
    // the wrong length.
    int total = 0;
    bool any = false;
    for (int i = 0; i < st.count; ++i) {
        const Copy& im = st.entries[i].rec[IMAGE];
        int n = (im.data && st.entries[i].compression != FSH_LOSSY) ? levels_of(im.data) : 1;
        if (n > 1) any = true;
        total += n;
    }
    if (!any) return true;
    auto* out = static_cast<Entry*>(MEM_malloc(sizeof(Entry) * size_t(total)));
    if (!out) return false;
    for (int i = 0; i < total; ++i) new (&out[i]) Entry{};
    int k = 0;
    for (int i = 0; i < st.count; ++i) {
        Entry& e = st.entries[i];
        const Copy im = e.rec[IMAGE];
        int n = (im.data && e.compression != FSH_LOSSY) ? levels_of(im.data) : 1;
        if (n == 1) {
            // The entry moves by plain assignment; clearing the source hands over ownership, so
            // that no copy is freed twice.
            out[k++] = e;
            e = Entry{};
            continue;
        }
        int depth = image_depth(im.data[0] & 0x7F);
        bool block = e.compression == FSH_BLOCK;
        int bkind = block ? im.data[16] : 0;
        // For a plain 16 x 16 image at 8 bits with three levels, at takes the values 16, 272 and
        // 336.
        size_t at = 16 + (block ? BLOCK_HEADER : 0);
        int w = width_of(im.data), h = height_of(im.data);
        bool ok = true;
        for (int l = 0; l < n; ++l) {
            Entry& o = out[k + l];
            size_t len = block ? (size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(BLOCK_bytes(bkind)) + 15) / 16 * 16
                               : level_size(w, h, depth);
            size_t head = 16 + (block ? BLOCK_HEADER : 0);
            size_t avail = at < im.size ? std::min(len, im.size - at) : 0;
            Copy& c = o.rec[IMAGE];
            // Each level becomes a complete record: the image header, for block data the block
            // header too, then its own bytes. make copies the headers and zeroes the rest, so a
            // level that runs past the end of im keeps zeros there.
            if (ok && make(c, im.data, head, head + len)) {
                std::memcpy(c.data + head, im.data + at, avail);
                c.data[4] = uint8_t(w), c.data[5] = uint8_t((c.data[5] & 0xF0) | ((w >> 8) & 0x0F));
                c.data[6] = uint8_t(h), c.data[7] = uint8_t((c.data[7] & 0xF0) | ((h >> 8) & 0x0F));
            } else {
                ok = false;
            }
            at += len;
            o.flags = e.flags;
            o.compression = e.compression;
            o.total = int(c.size);
            if (l == 0) {
                std::memcpy(o.name, e.name, 4);
                for (int a = PALETTE; a < KINDS; ++a) o.rec[a] = e.rec[a], e.rec[a] = Copy{};
            } else {
                char nm[8];
                std::snprintf(nm, sizeof nm, "mm%02d", l % 100);
                std::memcpy(o.name, nm, 4);
                // Each entry frees its own copies, so the smaller levels get duplicates of the
                // palette, taken from out[k], where level 0 has just put it.
                const Copy& pal = out[k].rec[PALETTE];
                if (ok && pal.data && !make(o.rec[PALETTE], pal.data, pal.size, pal.size)) ok = false;
            }
            w = std::max(1, w / 2), h = std::max(1, h / 2);
        }
        drop(e.rec[IMAGE]);
        // k passes the failed image's levels before the check, so they are released with the
        // earlier ones. Entries up to i have handed over everything they owned and the later ones
        // are still in st. Emptying st then leaves free_state just the State itself to free.
        k += n;
        if (!ok) {
            for (int j = 0; j < k; ++j) release(out[j]);
            for (int j = i + 1; j < st.count; ++j) release(st.entries[j]);
            MEM_mfree(out);
            MEM_mfree(st.entries);
            st.entries = nullptr;
            st.count = 0;
            return false;
        }
    }
    MEM_mfree(st.entries);
    st.entries = out;
    st.count = total;
    return true;
}

// Bits a pixel of the entry's image as read delivers it: block and lossy data
// decode to colour whatever the code, so they count as 32 below 16 bits.
int data_depth(const Entry& e) {
    // info and read both take the depth from here, so the description and read's check against it
    // agree. An image record must be present; open sees to that with strip.
    int d = image_depth(e.rec[IMAGE].data[0] & 0x7F);
    if ((e.compression == FSH_BLOCK || e.compression == FSH_LOSSY) && d <= 8) return 32;
    return d;
}

void free_state(State* st) {
    if (!st) return;
    for (int i = 0; i < st->count; ++i) release(st->entries[i]);
    MEM_mfree(st->entries);
    MEM_mfree(st);
}

// ---- Pixels -----------------------------------------------------------------

// One colour pixel of a 15- to 32-bit code into b, g, r, a.
void colour(int code, const uint8_t* s, uint8_t* o) {
    uint32_t w = le16(s);
    int r = 0, g = 0, b = 0, a = 255;
    switch (code) {
    case 3:
        if (w & 0x8000) r = widen(w & 31, 5), g = widen((w >> 5) & 31, 5), b = widen((w >> 10) & 31, 5);
        else a = 0;
        break;
    case 90: case 126:
        if (w == 0) a = 0;
        else r = widen((w >> 10) & 31, 5), g = widen((w >> 5) & 31, 5), b = widen(w & 31, 5), a = (w & 0x8000) ? 255 : 0;
        break;
    // Bit 15 picks the layout: set, the pixel is opaque with 5 bits a channel; clear, it has 3
    // bits of alpha and 4 a channel. 0x7F00 is opaque red, as alpha 7 and red 15 both widen to
    // 255.
    case 21:
        if (w & 0x8000) r = widen((w >> 10) & 31, 5), g = widen((w >> 5) & 31, 5), b = widen(w & 31, 5);
        else a = widen((w >> 12) & 7, 3), r = widen((w >> 8) & 15, 4), g = widen((w >> 4) & 15, 4), b = widen(w & 15, 4);
        break;
    case 104:
        r = widen((w >> 11) & 31, 5), g = widen((w >> 6) & 31, 5), b = widen((w >> 1) & 31, 5), a = (w & 1) ? 255 : 0;
        break;
    // A zero word is transparent, so opaque black cannot be stored as zero; word120 in the writer
    // stores 1 instead. 0xF800 gives red 255 with alpha 255.
    case 20: case 91: case 120:
        if (w == 0) a = 0;
        else r = widen(w >> 11, 5), g = widen((w >> 5) & 63, 6), b = widen(w & 31, 5);
        break;
    case 66:
        if (w == 0) a = 0;
        else b = widen((w >> 10) & 31, 5), g = widen((w >> 5) & 31, 5), r = widen(w & 31, 5), a = (w & 0x8000) ? 128 : 255;
        break;
    case 92: case 109:
        if (w == 0) a = 0;
        else a = widen(w >> 12, 4), r = widen((w >> 8) & 15, 4), g = widen((w >> 4) & 15, 4), b = widen(w & 15, 4);
        break;
    case 103: r = g = b = int(w >> 8), a = int(w & 0xFF); break;
    case 127: b = s[0], g = s[1], r = s[2]; break;
    case 4: case 67: case 93: r = s[0], g = s[1], b = s[2]; break;
    case 125: b = s[0], g = s[1], r = s[2], a = s[3]; break;
    case 5: case 106: r = s[0], g = s[1], b = s[2], a = s[3]; break;
    case 22: case 94: a = s[0], r = s[1], g = s[2], b = s[3]; break;
    }
    o[0] = uint8_t(b), o[1] = uint8_t(g), o[2] = uint8_t(r), o[3] = uint8_t(a);
}

// These codes are the last group of image_depth, and the two lists must stay in step.
bool decoded(int code) {
    switch (code) {
    case 16: case 17: case 18: case 19: case 26: case 30: case 108: return false;
    default: return true;
    }
}

// Palette entry of a palette code into b, g, r, a.
void entry(int code, const uint8_t* s, uint8_t* o) {
    uint32_t w = le16(s);
    int r = 0, g = 0, b = 0, a = 255;
    switch (code) {
    case 32:
        if (w & 0x8000) b = widen((w >> 10) & 31, 5), g = widen((w >> 5) & 31, 5), r = widen(w & 31, 5);
        else a = 0;
        break;
    case 33: r = s[0], g = s[1], b = s[2], a = s[3]; break;
    case 34: r = widen(s[0] & 63, 6), g = widen(s[1] & 63, 6), b = widen(s[2] & 63, 6); break;
    case 35:
        if (w == 0) a = 0;
        else b = widen((w >> 10) & 31, 5), g = widen((w >> 5) & 31, 5), r = widen(w & 31, 5), a = (w & 0x8000) ? 128 : 255;
        break;
    case 36: r = s[0], g = s[1], b = s[2]; break;
    case 39: colour(104, s, o); return;
    case 40: colour(103, s, o); return;
    case 41: case 49: colour(20, s, o); return;
    case 42: b = s[0], g = s[1], r = s[2], a = s[3]; break;
    // Four bytes: a 16-bit colour first, whose alpha from colour is then replaced by the byte at
    // offset 3. Code 46 works the same way.
    case 44: colour(20, s, o); o[3] = s[3]; return;
    case 45: case 57: colour(90, s, o); return;
    case 46: colour(90, s, o); o[3] = s[3]; return;
    case 50: colour(21, s, o); return;
    case 56: a = s[0], r = s[1], g = s[2], b = s[3]; break;
    case 48: r = g = b = a = 0; break;
    }
    o[0] = uint8_t(b), o[1] = uint8_t(g), o[2] = uint8_t(r), o[3] = uint8_t(a);
}

void palette_bits(int code, int* a, int* r, int* g, int* b) {
    struct Bits {
        int code, a, r, g, b;
    };
    static const Bits t[] = {{32, 1, 5, 5, 5}, {33, 8, 8, 8, 8}, {34, 0, 6, 6, 6}, {35, 1, 5, 5, 5},
                             {36, 0, 8, 8, 8}, {39, 1, 5, 5, 5}, {40, 8, 8, 8, 8}, {41, 0, 5, 6, 5},
                             {49, 0, 5, 6, 5}, {42, 8, 8, 8, 8}, {44, 8, 5, 6, 5}, {45, 1, 5, 5, 5},
                             {57, 1, 5, 5, 5}, {46, 8, 5, 5, 5}, {50, 3, 5, 5, 5}, {56, 8, 8, 8, 8},
                             {48, 1, 8, 8, 8}};
    for (const auto& x : t)
        if (x.code == code) {
            *a = x.a, *r = x.r, *g = x.g, *b = x.b;
            return;
        }
}

// Decodes a palette record for an image of depth d into the description.
void decode_palette(const Copy& pal, int d, PALDOINFO* in) {
    const uint8_t* p = pal.data;
    int code = p[0] & 0x7F, bits = palette_depth(code), bytes = bits / 8;
    int most = d >= 8 ? 256 : 1 << d;
    int count = int(le16(p + 8)), first = int(le16(p + 10)), width = width_of(p);
    if (count == 0) count = most;
    if (count > 256) count = 256;
    // A part palette is accepted when its range fits the indices and its width is the count or
    // three times it. At 4 bits, 8 colours from index 8 with width 8 fill 8 to 15, and numcolours
    // becomes 16. If anything disagrees, the record is read as a full palette from index 0.
    bool ok = count >= 1 && first >= 0 && first < most && first + count <= most && (width == count || width == 3 * count);
    if (!ok) count = most, first = 0;
    bool exchange = (code == 32 || code == 33) && (le16(p + 12) & 0x2000);
    for (int e = 0; e < count; ++e) {
        int src = e;
        // In each group of 32, entries 8 to 15 and 16 to 23 change places: 8 ^ 0x18 is 16 and 17 ^
        // 0x18 is 9.
        if (exchange && (e % 32) >= 8 && (e % 32) < 24) src = e ^ 0x18;
        size_t at = 16 + size_t(src) * size_t(bytes);
        if (at + size_t(bytes) > pal.size) break;
        entry(code, p + at, in->palette[first + e]);
    }
    in->numcolours = count + first;
    palette_bits(code, &in->alphabits, &in->redbits, &in->greenbits, &in->bluebits);
    // Entries of this code have no alpha, so when a full palette ends in black, that last index is
    // made transparent and one alpha bit is reported.
    if (code == 36 && count + first == 256 && in->palette[255][0] == 0 && in->palette[255][1] == 0 &&
        in->palette[255][2] == 0) {
        in->alphabits = 1;
        in->palette[255][3] = 0;
    }
}

} // namespace

namespace fsh {

PALDOABOUT* about() {
    paldo::AboutText t{};
    t.id = ID;
    t.caps = 0x0400B7FF;
    t.limit = 504;
    t.quality = 75;
    t.types[0] = PALDO_code(".fsh");
    t.extensions[0] = ".fsh";
    char version[8];
    std::snprintf(version, sizeof version, "%.2f", 2.42);
    t.version = version;
    t.shortid = "FSH";
    t.shortname = "FSH";
    t.longname = "PC Shape File";
    return paldo::make_about(t);
}

int is(FSTREAM* s) {
    uint8_t b[16];
    if (!FSTREAM_seek(s, 0, 0) || FSTREAM_read(s, b, 16) != 16) return 0;
    return std::memcmp(b, "SHPI", 4) == 0 ? 100 : 0;
}

int open(PALDOHANDLE** handle, FSTREAM* s, int, int) {
    uint8_t head[16];
    if (!s || !FSTREAM_seek(s, 0, 0) || FSTREAM_read(s, head, 16) != 16) return 0;
    int64_t total = FSTREAM_size(s);
    if (total < 16 || total > INT32_MAX) return 0;
    // The buffer leaves out the header already read, which is why it begins with the directory.
    size_t size = size_t(total - 16);
    auto* file = static_cast<uint8_t*>(MEM_malloc(size ? size : 1));
    if (!file) return 0;
    if (size && FSTREAM_read(s, file, int(size)) != int(size)) {
        MEM_mfree(file);
        return 0;
    }
    // The directory is bounded by the file.
    uint32_t n = le32(head + 8);
    if (n > size / 8) n = uint32_t(size / 8);
    auto* st = static_cast<State*>(MEM_malloc(sizeof(State)));
    auto* entries = static_cast<Entry*>(MEM_malloc(sizeof(Entry) * (n ? n : 1)));
    if (!st || !entries) {
        MEM_mfree(st);
        MEM_mfree(entries);
        MEM_mfree(file);
        return 0;
    }
    for (uint32_t i = 0; i < (n ? n : 1); ++i) new (&entries[i]) Entry{};
    st->count = 0;
    st->entries = entries;
    // Positions in the buffer are offsets in the file less 16.
    auto position = [&](uint32_t i, size_t* pos) {
        uint32_t off = le32(file + 8 * i + 4);
        // The offset must lie behind the file header and leave 16 bytes for a record header; a
        // directory entry that fails this is skipped.
        if (off < 16 || off - 16 + 16 > size) return false;
        *pos = off - 16;
        return true;
    };
    int64_t shared = -1;
    for (uint32_t i = 0; i < n; ++i) {
        size_t pos;
        // This pass leaves the last '!' entry in shared, for pictures that come before any such
        // entry. The loop below then moves shared to the '!' entry most recently passed.
        if (file[8 * i] == '!' && position(i, &pos)) shared = int64_t(pos);
    }
    // Copies are zero-filled to what their decoders read, and directory
    // entries may share records: what all copies together may take is bounded
    // by the file, so that a small file cannot claim gigabytes.
    size_t budget = COPY_MEMORY + 4 * size;
    bool ok = true;
    for (uint32_t i = 0; i < n && ok; ++i) {
        size_t pos;
        if (!position(i, &pos)) continue;
        if (file[8 * i] == '!') shared = int64_t(pos);
        Entry& e = entries[st->count];
        std::memcpy(e.name, file + 8 * i, 4);
        ok = read_chain(file, size, pos, e, &budget);
        bool any = false;
        for (const Copy& c : e.rec) any = any || c.data;
        // The count has not moved yet, so the emptied slot serves the next directory entry.
        if (!ok || !any) {
            release(e);
            e = Entry{};
            continue;
        }
        if (!e.rec[PALETTE].data) {
            e.flags |= FSH_SHAREDPALETTE;
            if (shared >= 0 && size_t(shared) + 16 <= size && is_palette(file[shared] & 0x7F))
                ok = copy_record(e, PALETTE, file + shared, size - size_t(shared), &budget);
        }
        if (ok && !e.rec[IMAGE].data) {
            e.flags |= FSH_NOIMAGE;
            ok = strip(e);
        }
        // The entry is counted even when ok has just turned false, so that free_state releases its
        // copies.
        ++st->count;
    }
    MEM_mfree(file);
    // Splitting has to come before the handle is made, because it changes the count.
    if (!ok || !split(*st)) {
        free_state(st);
        return 0;
    }
    PALDOHANDLE* h = paldo::new_handle(ID, s, st->count);
    if (!h) {
        free_state(st);
        return 0;
    }
    h->module = st;
    *handle = h;
    return st->count;
}

int close(PALDOHANDLE* h) {
    if (!h) return 1;
    free_state(static_cast<State*>(h->module));
    MEM_mfree(h);
    return 1;
}

PALDOINFO* info(PALDOHANDLE* h, int frame) {
    if (!h || !h->module) return nullptr;
    auto* st = static_cast<State*>(h->module);
    if (frame < 0 || frame >= st->count) return nullptr;
    const Entry& e = st->entries[frame];
    const uint8_t* r = e.rec[IMAGE].data;
    if (!r) return nullptr;
    auto* fi = reinterpret_cast<PALDOFSHINFO*>(paldo::new_info(ID, PALDO_FSHINFOSIZE));
    if (!fi) return nullptr;
    PALDOINFO* in = &fi->info;
    in->frame = frame;
    in->width = width_of(r);
    in->height = height_of(r);
    in->compression = e.compression;
    in->own = e.total;
    in->quality = 100;
    int code = r[0] & 0x7F, d = data_depth(e);
    uint32_t xw = le16(r + 12), yw = le16(r + 14);
    int flags = e.flags & (FSH_SHAREDPALETTE | FSH_NOIMAGE);
    if (xw & 0x8000) flags |= FSH_XBIT15;
    if (xw & 0x4000) flags |= FSH_XBIT14;
    if (xw & 0x2000) flags |= FSH_SWIZZLED;
    if (const uint8_t* o = e.rec[OPTIONS].data) flags |= int(le16(o + 6) & 7) << 16;
    if (d > 8) flags &= ~FSH_SHAREDPALETTE;
    in->subtype = flags;
    in->centrex = int16_t(le16(r + 8));
    in->centrey = int16_t(le16(r + 10));
    // The shift up drops the four flag or level bits and the shift back extends the sign of the
    // 12-bit value: 0xFFB becomes -5.
    in->posx = int32_t(xw << 20) >> 20;
    in->posy = int32_t(yw << 20) >> 20;
    // The name without trailing blanks; a long name takes its place, followed
    // by 0xFF and the directory name.
    char nm[5] = {e.name[0], e.name[1], e.name[2], e.name[3], 0};
    for (int i = 3; i >= 0 && (nm[i] == ' ' || nm[i] == 0); --i) nm[i] = 0;
    if (const Copy* ln = e.rec[LONGNAME].data ? &e.rec[LONGNAME] : nullptr) {
        size_t len = 0;
        while (4 + len < ln->size && ln->data[4 + len]) ++len;
        // The text is cut to 25 characters because a zero, 0xFF, four name characters and a last
        // zero follow it, 32 in all. A text of 10 puts 0xFF at 11 and the directory name at 12 to
        // 15.
        len = std::min<size_t>(len, 32 - 7);
        std::memcpy(in->name, ln->data + 4, len);
        in->name[len] = 0;
        in->name[len + 1] = char(0xFF);
        std::memcpy(in->name + len + 2, e.name, 4);
        in->name[len + 6] = 0;
    } else {
        paldo::put_text(in->name, sizeof in->name, nm);
    }
    if (const Copy* c = e.rec[COMMENT].data ? &e.rec[COMMENT] : nullptr) {
        size_t len = 0;
        while (8 + len < c->size && c->data[8 + len] && len < 1023) ++len;
        std::memcpy(in->comment, c->data + 8, len);
    }
    if (const Copy* c = e.rec[HOTSPOTS].data ? &e.rec[HOTSPOTS] : nullptr) {
        // The count is held to the bytes the copy has, then to the array, since the copy still
        // carries the file's own number.
        uint32_t n = std::min<uint32_t>(le32(c->data + 4), uint32_t((c->size - 8) / 8));
        n = std::min<uint32_t>(n, PALDO_MAXPOINTS);
        in->numpoints = int(n);
        for (uint32_t i = 0; i < n; ++i) {
            in->points[i][0] = int32_t(le32(c->data + 8 + 8 * i));
            in->points[i][1] = int32_t(le32(c->data + 12 + 8 * i));
        }
    }
    if (const Copy* c = e.rec[RANGES].data ? &e.rec[RANGES] : nullptr) {
        uint32_t n = std::min<uint32_t>(le32(c->data + 4), uint32_t((c->size - 8) / 4));
        n = std::min<uint32_t>(n, PALDO_MAXRANGES);
        fi->numranges = int(n);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* q = c->data + 8 + 4 * i;
            fi->ranges[i][0] = int8_t(q[0]), fi->ranges[i][1] = int8_t(q[1]);
            fi->ranges[i][2] = q[2], fi->ranges[i][3] = q[3];
        }
    }
    if (const uint8_t* dr = e.rec[DISPLAY].data) {
        fi->displayword = int32_t(le16(dr + 4));
        fi->display1 = dr[6];
        fi->display2 = dr[8];
    }
    if (d <= 8) {
        in->depth = 8;
        in->srcdepth = d;
        if (e.rec[PALETTE].data) {
            decode_palette(e.rec[PALETTE], d, in);
        } else {
            int n = 1 << d;
            in->numcolours = n;
            for (int i = 0; i < n; ++i) {
                uint8_t* p = in->palette[i];
                if (code == 98) {
                    // The low bit is alpha and the upper three are grey: index 6 gives 3 * 255 / 7
                    // = 109 with alpha 0, index 15 gives 255 with alpha 255.
                    uint8_t v = uint8_t((i >> 1) * 255 / std::max(1, (1 << (d - 1)) - 1));
                    p[0] = p[1] = p[2] = v, p[3] = (i & 1) ? 255 : 0;
                } else if (code == 101) {
                    // Grey in the upper four bits, alpha in the lower: index 0xF3 gives grey 255
                    // and alpha 3 * 17 = 51.
                    uint8_t v = uint8_t((i >> 4) * 255 / std::max(1, n / 16 - 1));
                    p[0] = p[1] = p[2] = v, p[3] = uint8_t((i % 16) * 17);
                } else {
                    p[0] = p[1] = p[2] = uint8_t(i * 255 / (n - 1)), p[3] = 255;
                }
            }
            if (code == 98) in->alphabits = 1, in->redbits = in->greenbits = in->bluebits = 3;
            else if (code == 101) in->alphabits = in->redbits = in->greenbits = in->bluebits = 4;
            else in->redbits = in->greenbits = in->bluebits = 8;
        }
    } else {
        in->depth = 32;
        in->srcdepth = d;
        int a, rr, g, b;
        if (d <= 15) a = 1, rr = g = b = 5;
        else if (d == 16) {
            if (code == 109) a = rr = g = b = 4;
            else a = 0, rr = 5, g = 6, b = 5;
        } else {
            // 24 bits give 8 a channel and no alpha; for 32, 32 / 3 = 10 is held to 8, which
            // leaves 8 for alpha.
            rr = g = b = std::min(d / 3, 8);
            a = d - 3 * rr;
        }
        if (e.compression == FSH_BLOCK) {
            int kind = e.rec[IMAGE].data[16];
            if (d == 32) a = kind == 0x1A ? 4 : 3, rr = 5, g = 6, b = 5;
            else if (d == 16) a = 1, rr = 5, g = 6, b = 5;
        }
        in->alphabits = a, in->redbits = rr, in->greenbits = g, in->bluebits = b;
    }
    return in;
}

int read(PALDOHANDLE* h, const PALDOINFO* in, void* pixels, int pitch) {
    if (!h || !h->module || !in || !pixels) return 0;
    auto* st = static_cast<State*>(h->module);
    int frame = in->frame;
    if (frame < 0 || frame >= st->count) return 0;
    const Entry& e = st->entries[frame];
    const Copy& im = e.rec[IMAGE];
    if (!im.data) return 0;
    const uint8_t* r = im.data;
    int w = width_of(r), hh = height_of(r), code = r[0] & 0x7F, d = data_depth(e);
    // The description must match the stored frame, because the caller sized the buffer by it.
    if (in->width != w || in->height != hh || in->depth != (d <= 8 ? 8 : 32)) return 0;
    if (pitch < w * (d <= 8 ? 1 : 4)) return 0;
    auto* out = static_cast<uint8_t*>(pixels);
    if (e.compression == FSH_BLOCK) {
        if (im.size < 16 + BLOCK_HEADER) return 0;
        return BLOCK_decode(r + 16, im.size - 16, w, hh, out, pitch) ? 1 : 0;
    }
    if (e.compression == FSH_LOSSY) {
        return DCT_Decode(out, pitch, r + 16, int(std::min(im.size - 16, size_t(1) << 30)), w, hh, 0) ? 1 : 0;
    }
    // Success without touching the buffer: the caller's pixels stay as they were.
    if (!decoded(code)) return 1;
    const int dd = d == 15 ? 16 : d;
    const size_t row = (size_t(w) * size_t(dd) + 7) / 8;
    if (im.size < 16 + row * size_t(hh)) return 0;
    for (int y = 0; y < hh; ++y) {
        const uint8_t* s = r + 16 + row * size_t(y);
        uint8_t* o = out + int64_t(y) * pitch;
        for (int x = 0; x < w; ++x) {
            switch (d) {
            case 1: o[x] = (s[x >> 3] >> (7 - (x & 7))) & 1; break;
            case 4: {
                // These codes keep the left pixel in the low half of the byte, the others in the
                // high half: 0x3A reads as 10, 3 here and as 3, 10 otherwise.
                bool lowfirst = code == 1 || code == 64 || code == 122;
                uint8_t b = s[x >> 1];
                o[x] = ((x & 1) != lowfirst) ? (b & 15) : (b >> 4);
                break;
            }
            case 8: o[x] = s[x]; break;
            default: colour(code, s + size_t(x) * size_t(dd / 8), o + 4 * x); break;
            }
        }
    }
    return 1;
}

} // namespace fsh
