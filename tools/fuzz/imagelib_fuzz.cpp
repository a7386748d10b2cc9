// libFuzzer targets for the image library's readers, one binary each: build
// with -DFUZZ_BMP_STREAM (a file through the BMP module), -DFUZZ_BMP_MEMORY
// (a bitmap on the clipboard through the clipboard module), -DFUZZ_UNPACK
// (packed data), -DFUZZ_PNG or -DFUZZ_JPEG (a file through those modules)
// -DFUZZ_DCT (lossy data through both block decoders and orders) or
// -DFUZZ_FSH (a shape file: open, then info and read of every frame). Every
// block comes straight from the C library at its exact size, so
// AddressSanitizer sees any overrun. A custom mutator aims half of the
// mutations at the formats' size fields and record codes: BMP header fields
// and run-length escapes, PNG header fields and chunk lengths (checksums
// mended), JPEG frame, scan and table fields, and the shape file's
// directory, record codes, sizes, mip bits and compressed-data headers.
// Built with -DFUZZ_SEEDS instead, the file is a program that writes a seed
// corpus of every kind into the folder it is given. run-imagelib-fuzz.sh
// builds and runs them.
#include "imagelib/dct/dct.h"
#include "imagelib/fsh/fsh.h"
#include "imagelib/pack/pack.h"
#include "imagelib/paldo/paldo.h"
#include "platform/clipboard/clipboard.h"
#include "platform/fs/fs.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <jpeglib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// ---- What the library needs of the rest of the system ----------------------

void* MEM_malloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void MEM_mfree(void* p) {
    std::free(p);
}
int MEM_free(void* p) {
    std::free(p);
    return 1;
}
bool plat::native_path(const char* name, std::string* out) {
    *out = name;
    return true;
}

namespace {

// Reads every frame the module describes, into a buffer of exactly the
// described size.
void read_all(const PALDOMODULE& m, FSTREAM* s) {
    PALDOHANDLE* h = nullptr;
    if (m.open(&h, s, 0, 0)) {
        for (int f = 0; f < (h->count > 64 ? 64 : h->count < 4 ? 4 : h->count); ++f) {
            PALDOINFO* in = m.info(h, f);
            if (!in) break;
            size_t bpp = size_t(in->depth / 8);
            size_t n = size_t(in->width) * size_t(in->height) * bpp;
            if (in->width > 0 && in->height > 0 && n <= (4u << 20)) {
                auto* px = static_cast<uint8_t*>(std::malloc(n));
                m.read(h, in, px, int(size_t(in->width) * bpp));
                std::free(px);
            }
            std::free(in);
        }
    }
    if (h) m.close(h);
}

} // namespace

// The input as a file, read through the module.
void through_file(const PALDOMODULE& m, const uint8_t* data, size_t size) {
    static std::string path = "/tmp/imagelib_fuzz_" + std::to_string(getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return;
    m.is(s);
    read_all(m, s);
    FSTREAM_close(s);
}

// ---- Byte fields ------------------------------------------------------------------

namespace {

using Rng = std::minstd_rand;

uint32_t rd_le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

} // namespace

#ifndef FUZZ_SEEDS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#if defined(FUZZ_BMP_STREAM)
    through_file(PALDO_bmpmodule, data, size);
#elif defined(FUZZ_FSH)
    through_file(PALDO_fshmodule, data, size);
#elif defined(FUZZ_PNG)
    through_file(PALDO_pngmodule, data, size);
#elif defined(FUZZ_JPEG)
    through_file(PALDO_jpegmodule, data, size);
#elif defined(FUZZ_DCT)
    // The first byte picks the caller's size and the decoder's flags.
    if (size < 2) return 0;
    int flags = data[0] & 7, w = 1 + (data[0] >> 3) * 3;
    auto* block = static_cast<uint8_t*>(std::malloc(size - 1));
    std::memcpy(block, data + 1, size - 1);
    auto* px = static_cast<uint8_t*>(std::malloc(size_t(w) * size_t(w) * 4));
    DCT_Decode(px, w * 4, block, int(size - 1), w, w, flags);
    std::free(px);
    std::free(block);
#elif defined(FUZZ_BMP_MEMORY)
    if (!plat::clipboard_open()) abort();
    plat::clipboard_empty();
    plat::clipboard_set(plat::CLIPBOARD_DIB, data, size);
    plat::clipboard_close();
    read_all(PALDO_clipmodule, nullptr);
#elif defined(FUZZ_UNPACK)
    if (size < 2) return 0;
    auto* block = static_cast<uint8_t*>(std::malloc(size));
    std::memcpy(block, data, size);
    block[0] = 0x10 | (block[0] & 1);
    block[1] = 0xFB;
    int declared = PALDO_unpacksize(block, size);
    if (declared >= 0 && declared <= (1 << 20)) {
        auto* out = static_cast<uint8_t*>(std::malloc(size_t(declared) + 1));
        int n = PALDO_unpack(block, size, out, size_t(declared));
        if (n != -1 && n != declared) abort();
        std::free(out);
    }
    std::free(block);
#else
#error "choose a reader"
#endif
    return 0;
}

// ---- Aimed mutations ----------------------------------------------------------

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max);

namespace {

uint32_t rd_be(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}
void wr_le(uint8_t* p, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}
void wr_be(uint8_t* p, int n, uint32_t v) {
    for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * (n - 1 - i)));
}

// A value that tends to sit on a boundary of a size check.
uint32_t edge(Rng& r, uint32_t now) {
    static const uint32_t v[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 63, 64, 255, 256, 4095, 4096, 16000,
                                 0x7FFF, 0x8000, 0xFFFF, 0x10000, 46341, 65500, 0xFFFFFF, 0x7FFFFFFF, 0x80000000,
                                 0xFFFFFFFF};
    switch (r() % 4) {
    case 0: return now + 1;
    case 1: return now - 1;
    case 2: return now * 2 + (r() & 1);
    default: return v[r() % (sizeof v / sizeof v[0])];
    }
}

void field_le(uint8_t* d, size_t size, size_t at, int n, Rng& r) {
    if (at + size_t(n) <= size) wr_le(d + at, n, edge(r, rd_le(d + at, n)));
}
void field_be(uint8_t* d, size_t size, size_t at, int n, Rng& r) {
    if (at + size_t(n) <= size) wr_be(d + at, n, edge(r, rd_be(d + at, n)));
}

// A bitmap: the information header begins at head (14 in a file, 0 on the
// clipboard); the core header of 12 bytes has 16-bit sizes.
void aim_bmp(uint8_t* d, size_t size, size_t head, Rng& r) {
    if (size < head + 16) return;
    bool core = rd_le(d + head, 4) == 12;
    struct Field {
        uint8_t at, bytes;
    };
    static const Field info[] = {{0, 4}, {4, 4}, {8, 4}, {12, 2}, {14, 2}, {16, 4}, {20, 4}, {32, 4}, {40, 4}, {44, 4}, {48, 4}, {52, 4}};
    static const Field os2[] = {{0, 4}, {4, 2}, {6, 2}, {10, 2}};
    switch (r() % 5) {
    case 0: {
        // A run-length escape somewhere in the data.
        if (size < head + 42) break;
        size_t at = head + 40 + r() % (size - head - 41);
        static const uint8_t second[] = {0, 1, 2, 3, 4, 255};
        d[at] = 0, d[at + 1] = second[r() % sizeof second];
        break;
    }
    case 1: {
        static const uint16_t depths[] = {0, 1, 2, 4, 8, 15, 16, 24, 32, 64};
        wr_le(d + head + (core ? 10 : 14), 2, depths[r() % 10]);
        if (!core && size >= head + 20) wr_le(d + head + 16, 4, r() % 6);
        break;
    }
    case 2:
        if (head) field_le(d, size, 2 + 8 * (r() % 2), 4, r); // file size or data offset
        break;
    default: {
        const Field& f = core ? os2[r() % 4] : info[r() % 12];
        field_le(d, size, head + f.at, f.bytes, r);
        break;
    }
    }
}

// PNG: the header fields or a chunk's length; the checksum of a changed
// chunk is mended so that libpng reads on.
void aim_png(uint8_t* d, size_t size, Rng& r) {
    std::vector<size_t> chunks;
    for (size_t at = 8; at + 12 <= size && chunks.size() < 64;) {
        chunks.push_back(at);
        uint32_t len = rd_be(d + at, 4);
        if (len > size - at - 12) break;
        at += 12 + len;
    }
    if (chunks.empty()) return;
    size_t c = chunks[r() % chunks.size()];
    if (r() % 4 == 0) {
        field_be(d, size, c, 4, r);
        return;
    }
    uint32_t len = rd_be(d + c, 4);
    if (len > size - c - 12) return;
    if (std::memcmp(d + c + 4, "IHDR", 4) == 0 && len >= 13) {
        switch (r() % 5) {
        case 0: field_be(d, size, c + 8, 4, r); break;
        case 1: field_be(d, size, c + 12, 4, r); break;
        case 2: {
            static const uint8_t b[] = {1, 2, 4, 8, 16, 3, 0};
            d[c + 16] = b[r() % 7];
            break;
        }
        case 3: {
            static const uint8_t t[] = {0, 2, 3, 4, 6, 1, 5, 7};
            d[c + 17] = t[r() % 8];
            break;
        }
        default: d[c + 20] = uint8_t(r() % 3); break;
        }
    } else if (len > 0) {
        size_t at = c + 8 + r() % len;
        d[at] = uint8_t(edge(r, d[at]));
    }
    wr_be(d + c + 8 + len, 4, uint32_t(crc32(0, d + c + 4, len + 4)));
}

// JPEG: frame sizes, component counts and sampling, scan ranges, marker
// kinds, table ids and segment lengths.
void aim_jpeg(uint8_t* d, size_t size, Rng& r) {
    std::vector<size_t> marks;
    for (size_t i = 2; i + 4 <= size && marks.size() < 256; ++i) {
        if (d[i] != 0xFF) continue;
        uint8_t m = d[i + 1];
        if ((m >= 0xC0 && m <= 0xCF && m != 0xC8) || (m >= 0xDA && m <= 0xDD) || (m >= 0xE0 && m <= 0xEF) || m == 0xFE)
            marks.push_back(i);
    }
    if (marks.empty()) return;
    size_t i = marks[r() % marks.size()];
    uint8_t m = d[i + 1];
    if (r() % 4 == 0) {
        field_be(d, size, i + 2, 2, r);
        return;
    }
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xCC) {
        static const uint8_t frames[] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC9, 0xCA, 0xCB};
        static const uint8_t sampling[] = {0x11, 0x12, 0x21, 0x22, 0x41, 0x14, 0x44, 0x00, 0x13, 0x31, 0x42};
        size_t at;
        switch (r() % 6) {
        case 0: d[i + 1] = frames[r() % 8]; break;
        case 1: field_be(d, size, i + 5, 2, r); break;
        case 2: field_be(d, size, i + 7, 2, r); break;
        case 3:
            if (i + 9 < size) d[i + 9] = uint8_t(r() % 6);
            break;
        case 4:
            at = i + 11 + 3 * (r() % 4);
            if (at < size) d[at] = sampling[r() % 11];
            break;
        default:
            if (i + 4 < size) d[i + 4] = r() % 3 ? 8 : 12;
            break;
        }
    } else if (m == 0xDA && i + 5 < size) {
        static const uint8_t v[] = {0, 1, 5, 6, 63, 64, 255, 0x10, 0x01, 0x21, 0xDD};
        size_t at = i + 5 + 2 * size_t(d[i + 4]) + r() % 3;
        if (r() % 4 == 0) d[i + 4] = uint8_t(r() % 5);
        else if (at < size) d[at] = v[r() % 11];
    } else if ((m == 0xC4 || m == 0xDB) && i + 4 < size) {
        d[i + 4] = uint8_t((r() % 3) << 4 | r() % 5);
    } else if (m == 0xDD) {
        field_be(d, size, i + 4, 2, r);
    }
}

// Shape files: the directory, and a record reached from it: its code, sizes,
// mip bits, chain offset and the header of its compressed data.
void aim_fsh(uint8_t* d, size_t size, Rng& r) {
    if (size < 24) return;
    uint32_t n = rd_le(d + 8, 4);
    if (r() % 8 == 0 || n == 0) {
        field_le(d, size, 8, 4, r);
        return;
    }
    size_t e = 16 + 8 * (r() % std::min<uint32_t>(n, uint32_t((size - 16) / 8)));
    if (r() % 6 == 0) {
        field_le(d, size, e + 4, 4, r);
        return;
    }
    size_t at = rd_le(d + e + 4, 4);
    if (at + 16 > size) return;
    for (int hops = int(r() % 3); hops > 0; --hops) {
        uint32_t next = rd_le(d + at + 1, 3);
        if (next == 0 || at + next + 16 > size) break;
        at += next;
    }
    uint8_t* rec = d + at;
    static const uint8_t codes[] = {1, 2, 3, 4, 5, 16, 18, 20, 21, 22, 24, 25, 26, 30, 64, 65, 66, 67, 68, 88, 89,
                                    90, 91, 92, 93, 94, 96, 97, 98, 99, 100, 101, 102, 103, 104, 106, 108, 109, 120,
                                    121, 122, 123, 125, 126, 127, 32, 33, 34, 35, 36, 39, 40, 41, 42, 44, 45, 46, 48,
                                    49, 50, 56, 57, 124, 111, 112, 110, 107, 105, 0x7F};
    static const uint8_t kinds[][2] = {{0x10, 0xFB}, {0x11, 0xFB}, {0x18, 0xFB}, {0x1A, 0xFB}, {0x1C, 0xFB}, {'G', 'M'}};
    switch (r() % 9) {
    case 0: rec[0] = uint8_t(codes[r() % sizeof codes] | (rec[0] & 0x80)); break;
    case 1: rec[0] ^= 0x80; break;
    case 2: field_le(d, size, at + 4, 2, r); break;
    case 3: field_le(d, size, at + 6, 2, r); break;
    case 4: rec[15] = uint8_t((r() % 16) << 4 | (rec[15] & 15)); break;
    case 5: field_le(d, size, at + 1, 3, r); break;
    case 6: field_le(d, size, at + 4 + 2 * (r() % 6), 2, r); break; // attachment counts, palette count and first index
    case 7:
        if (at + 18 <= size) {
            const auto& k = kinds[r() % 6];
            rec[0] |= 0x80, rec[16] = k[0], rec[17] = k[1];
        }
        break;
    default: {
        // Inside the compressed data's own header: block sizes and flags, the
        // lossy header's macroblock counts and size word, the packed sizes.
        size_t f = at + 18 + r() % 8;
        if (f < size) d[f] = uint8_t(edge(r, d[f]));
        break;
    }
    }
}

} // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max, unsigned seed) {
    Rng r(seed);
    if (r() % 2 == 0 || size < 4) return LLVMFuzzerMutate(data, size, max);
    if (r() % 4 == 0) size = LLVMFuzzerMutate(data, size, max);
    if (size < 4) return size;
    if (data[0] == 'B' && data[1] == 'M') aim_bmp(data, size, 14, r);
    else if (data[0] == 0x89 && data[1] == 'P') aim_png(data, size, r);
    else if (data[0] == 0xFF && data[1] == 0xD8) aim_jpeg(data, size, r);
    else if (std::memcmp(data, "SHPI", 4) == 0) aim_fsh(data, size, r);
    else if (data[1] == 'G' && data[2] == 'M' && size > 9) data[3 + r() % 6] = uint8_t(edge(r, data[3])); // the lossy header after the flag byte
    else aim_bmp(data, size, 0, r); // a bitmap without its file header, as on the clipboard
    return size;
}

#else // FUZZ_SEEDS

// ---- Seeds ---------------------------------------------------------------------

namespace {

std::string seed_dir;

std::vector<uint8_t> slurp(const std::string& path) {
    std::vector<uint8_t> b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
        std::fclose(f);
    }
    return b;
}
void spill(const std::string& name, const std::vector<uint8_t>& b) {
    if (FILE* f = std::fopen((seed_dir + "/" + name).c_str(), "wb")) {
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

// A small picture: smooth colour with some noise and an alpha ramp.
std::vector<uint8_t> pixels(int w, int h, int depth) {
    std::vector<uint8_t> px(size_t(w) * size_t(h) * size_t(depth / 8));
    std::minstd_rand r(unsigned(w * 31 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (depth == 8) {
                px[size_t(y) * size_t(w) + size_t(x)] = uint8_t((x * 7 + y * 3 + r() % 3) % 16);
                continue;
            }
            uint8_t* p = &px[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = uint8_t(x * 255 / w), p[1] = uint8_t(y * 255 / h + r() % 8), p[2] = uint8_t((x + y) * 8), p[3] = uint8_t(x * 16 + y);
        }
    return px;
}

// A long description (room for the shape-file module's fields) of a small image.
struct Pic {
    uint8_t info[PALDO_FSHINFOSIZE]{};
    std::vector<uint8_t> px;
    PALDOINFO& in() { return *reinterpret_cast<PALDOINFO*>(info); }
};

Pic pic(const char* name, int w, int h, int depth, int srcdepth, int alpha = 0, int compression = 0) {
    Pic p;
    PALDOINFO& in = p.in();
    in.size = PALDO_INFOSIZE, in.version = PALDO_VERSION;
    in.width = w, in.height = h, in.depth = depth, in.srcdepth = srcdepth, in.quality = 80;
    in.alphabits = alpha, in.compression = compression;
    in.redbits = in.greenbits = in.bluebits = srcdepth == 16 ? 5 : 8;
    if (srcdepth == 16) in.greenbits = alpha ? 5 : 6;
    if (depth == 8) {
        in.numcolours = srcdepth < 8 ? 1 << srcdepth : 256;
        for (int i = 0; i < in.numcolours; ++i)
            in.palette[i][0] = uint8_t(i * 3), in.palette[i][1] = uint8_t(i), in.palette[i][2] = uint8_t(255 - i), in.palette[i][3] = 255;
    }
    std::snprintf(in.name, sizeof in.name, "%s", name);
    p.px = pixels(w, h, depth);
    return p;
}

void write_with(const PALDOMODULE& m, const std::string& name, std::vector<Pic*> pics) {
    std::string path = seed_dir + "/" + name;
    FSTREAM* s = FSTREAM_openwrite(path.c_str());
    if (!s) return;
    PALDOHANDLE* h = nullptr;
    if (m.wopen(&h, s, 0, int(pics.size()))) {
        for (Pic* p : pics) m.write(h, &p->in(), p->px.data(), p->in().width * (p->in().depth / 8));
        m.wclose(h);
    }
    FSTREAM_close(s);
}

// A JPEG through libjpeg with the coding choices the module's writer never makes.
void jpeg_seed(const std::string& name, int w, int h, int comps, bool progressive, bool arithmetic, int restart) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = JDIMENSION(w), c.image_height = JDIMENSION(h);
    c.input_components = comps;
    c.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    c.arith_code = arithmetic ? TRUE : FALSE;
    c.restart_interval = JDIMENSION(restart);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> px = pixels(w, h, 32), row(size_t(w) * size_t(comps));
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < comps; ++k) row[size_t(x * comps + k)] = px[(size_t(c.next_scanline) * size_t(w) + size_t(x)) * 4 + size_t(k)];
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&c, &rp, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    spill(name, std::vector<uint8_t>(mem, mem + size));
    std::free(mem);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    seed_dir = argv[1];
    // BMP files (and their bitmaps without the file header, for the clipboard).
    int k = 0;
    for (int src : {1, 4, 8})
        for (int rle : {0, 1}) {
            Pic p = pic("b", 13, 7, 8, src, 0, rle);
            write_with(PALDO_bmpmodule, "p" + std::to_string(k++) + ".bmp", {&p});
        }
    for (int src : {15, 16, 24, 32}) {
        Pic p = pic("b", 9, 5, 32, src, src == 32 ? 8 : src == 15 ? 1 : 0);
        write_with(PALDO_bmpmodule, "c" + std::to_string(src) + ".bmp", {&p});
    }
    for (const char* f : {"p0.bmp", "p3.bmp", "c16.bmp", "c32.bmp"}) {
        std::vector<uint8_t> b = slurp(seed_dir + "/" + f);
        if (b.size() > 14) spill(std::string(f) + ".dib", std::vector<uint8_t>(b.begin() + 14, b.end()));
    }
    // PNG files of the writer's colour types.
    for (int src : {1, 2, 4, 8}) {
        Pic p = pic("g", 11, 6, 8, src);
        write_with(PALDO_pngmodule, "p" + std::to_string(src) + ".png", {&p});
    }
    for (int alpha : {0, 8}) {
        Pic p = pic("g", 11, 6, 32, alpha ? 32 : 24, alpha);
        write_with(PALDO_pngmodule, "c" + std::to_string(alpha) + ".png", {&p});
    }
    // JPEG: the writer's colour, grey and four-channel files, then progressive,
    // arithmetic-coded and restart-marked ones.
    Pic colour = pic("j", 24, 16, 32, 24), argb = pic("j", 16, 16, 32, 32, 8);
    argb.in().subtype = 1;
    Pic grey = pic("j", 16, 8, 8, 8);
    for (int i = 0; i < 256; ++i) grey.in().palette[i][0] = grey.in().palette[i][1] = grey.in().palette[i][2] = uint8_t(i);
    write_with(PALDO_jpegmodule, "colour.jpg", {&colour});
    write_with(PALDO_jpegmodule, "argb.jpg", {&argb});
    write_with(PALDO_jpegmodule, "grey.jpg", {&grey});
    jpeg_seed("progressive.jpg", 24, 24, 3, true, false, 0);
    jpeg_seed("progressive_grey.jpg", 16, 16, 1, true, false, 0);
    jpeg_seed("arith.jpg", 16, 16, 3, false, true, 0);
    jpeg_seed("arith_progressive.jpg", 16, 16, 3, true, true, 0);
    jpeg_seed("restart.jpg", 32, 16, 3, false, false, 1);
    // Shape files: every class the writer makes, packed, block and lossy data,
    // a block image with its mip levels, and the two records that hold colour
    // data under an 8-bit code.
    struct Kind {
        const char* name;
        int depth, src, alpha, compression;
    } kinds[] = {{"i1", 8, 1, 0, 0},   {"i4", 8, 4, 0, 0},   {"i8", 8, 8, 0, 0},    {"pk8", 8, 8, 0, 2},
                 {"c15", 32, 15, 1, 0}, {"c16", 32, 16, 0, 0}, {"c44", 32, 16, 4, 0}, {"c24", 32, 24, 0, 0},
                 {"c32", 32, 32, 8, 0}, {"pk32", 32, 24, 0, 2}, {"b0", 32, 24, 0, 3},  {"b1", 32, 24, 1, 3},
                 {"b4", 32, 32, 4, 3},  {"b8", 32, 32, 8, 3},  {"l0", 32, 24, 0, 4},  {"l8", 32, 32, 8, 4},
                 {"l4", 32, 32, 4, 4}};
    std::vector<Pic> all;
    for (const Kind& kd : kinds) {
        Pic p = pic(kd.name, 16, 16, kd.depth, kd.src, kd.alpha, kd.compression);
        write_with(PALDO_fshmodule, std::string(kd.name) + ".fsh", {&p});
        all.push_back(std::move(p));
    }
    std::vector<Pic*> some;
    for (size_t i = 0; i < all.size(); i += 3) some.push_back(&all[i]);
    write_with(PALDO_fshmodule, "several.fsh", some);
    Pic base = pic("mip", 16, 16, 32, 24, 0, 3), l1 = pic("mm01", 8, 8, 32, 24, 0, 3), l2 = pic("mm02", 4, 4, 32, 24, 0, 3);
    write_with(PALDO_fshmodule, "mips.fsh", {&base, &l1, &l2});
    for (const char* f : {"b0.fsh", "l0.fsh"}) {
        std::vector<uint8_t> b = slurp(seed_dir + "/" + f);
        if (b.size() < 24) continue;
        size_t at = rd_le(b.data() + 20, 4);
        if (at < b.size()) b[at] = 0xFB;
        spill(std::string("index_") + f, b);
    }
    return 0;
}

#endif
