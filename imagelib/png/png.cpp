// The PNG module, over libpng. Every entry that calls libpng sets its own
// recovery point first; the frames a libpng error jumps over hold no objects
// with destructors, and what they allocate lives in a record on the heap.
#include "imagelib/paldo/paldo.h"
#include "sys/mem/mem.h"

#include <png.h>

#include <climits>
#include <csetjmp>
#include <cstring>

namespace {

// Recognises, reads and writes PNG files through libpng behind the library's table of entry
// points. open makes a reader and takes it as far as the image data; info describes the image from
// that reader, and read checks the caller's description against it before decoding with a second
// reader from the start of the stream. write picks a true-colour, grey or palette form from the
// description and puts out a single image row by row. The callbacks at the top tie libpng to the
// library's streams and allocator.
constexpr uint32_t ID = PALDO_code("PNG");

// The read handle's module word: libpng's read and info structures.
struct Pair {
    // Made and advanced past the header chunks by open, then only queried by info and read, and
    // destroyed by close.
    png_structp png;
    png_infop info;
};

// The most one of libpng's blocks may take. Its largest need is two rows of
// an image at its own width limit (a million pixels of 8 bytes); a chunk's
// length field, though, can ask for 2 GiB that libpng would take and clear
// before finding the file short. Larger ancillary chunks are skipped with a
// warning; anything else that large fails the file.
constexpr png_alloc_size_t BLOCK_MEMORY = 32u << 20;

png_voidp mem_alloc(png_structp, png_alloc_size_t n) {
    return n > BLOCK_MEMORY ? nullptr : MEM_malloc(n);
}
void mem_free(png_structp, png_voidp p) {
    MEM_mfree(p);
}
void on_error(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return. The jump lands at the setjmp last
    // armed on this same structure, so each entry must arm its own before calling in.
    png_longjmp(png, 1);
}
void on_warning(png_structp, png_const_charp) {}

void stream_read(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<FSTREAM*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes, so a short read counts as an error. The first test keeps the
    // conversion to int from changing the count.
    if (n > size_t(INT_MAX) || FSTREAM_read(s, data, int(n)) != int(n)) png_error(png, "Read Error");
}
void stream_write(png_structp png, png_bytep data, size_t n) {
    auto* s = static_cast<FSTREAM*>(png_get_io_ptr(png));
    if (n > size_t(INT_MAX) || FSTREAM_write(s, data, int(n)) != int(n)) png_error(png, "Write Error");
}
// Given although it does nothing, because libpng would otherwise install its default flush, which
// takes the io pointer for a C FILE.
void stream_flush(png_structp) {}

png_structp new_reader() {
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, nullptr,
                                               mem_alloc, mem_free);
    if (png) png_set_chunk_malloc_max(png, BLOCK_MEMORY);
    return png;
}

// Images whose whole-image buffers could not be described are refused.
bool sane(png_uint_32 w, png_uint_32 h) {
    // Allows eight bytes a pixel within INT_MAX and refuses a zero side: 16000 x 16000 needs
    // 2,048,000,000 bytes and passes, 20000 x 20000 does not. Once this holds, width, height and
    // width x 4 all fit an int, which info, read and write rely on.
    return paldo::fits(w, h, 8);
}

PALDOABOUT* about() {
    paldo::AboutText t{};
    t.id = ID;
    t.caps = 0x0000A3D7;
    t.quality = 100;
    t.types[0] = ID;
    t.extensions[0] = ".png";
    t.version = "1.09";
    t.shortid = "PNG";
    t.shortname = "PNG";
    t.longname = "Portable Network Graphics";
    return paldo::make_about(t);
}

// Returns a degree of confidence: 100 for the whole signature, 50 when only its first four bytes
// match, as in a file whose line ends were altered, and 0 otherwise. The stream is left after the
// bytes read, which is why open seeks back to the start.
int is(FSTREAM* s) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    uint8_t b[8];
    if (!FSTREAM_seek(s, 0, 0)) return 0;
    int n = FSTREAM_read(s, b, 8);
    if (n == 8 && std::memcmp(b, sig, 8) == 0) return 100;
    if (n >= 4 && std::memcmp(b, sig, 4) == 0) return 50;
    return 0;
}

int open(PALDOHANDLE** handle, FSTREAM* s, int, int) {
    PALDOHANDLE* h = paldo::new_handle(ID, s);
    if (!h) return 0;
    auto* p = static_cast<Pair*>(MEM_malloc(sizeof(Pair)));
    if (!p) {
        MEM_mfree(h);
        return 0;
    }
    p->png = new_reader();
    p->info = p->png ? png_create_info_struct(p->png) : nullptr;
    // Covers both failures, since info is null when the reader could not be made.
    if (!p->info) {
        if (p->png) png_destroy_read_struct(&p->png, nullptr, nullptr);
        MEM_mfree(p);
        MEM_mfree(h);
        return 0;
    }
    // Armed before the first call that can raise an error. h and p are not changed after this
    // point, so their values are still defined when a jump comes back here.
    if (setjmp(png_jmpbuf(p->png))) {
        png_destroy_read_struct(&p->png, &p->info, nullptr);
        MEM_mfree(p);
        MEM_mfree(h);
        return 0;
    }
    // Raising a libpng error for a failed seek sends it through the same clean-up as a damaged
    // file.
    if (!FSTREAM_seek(s, 0, 0)) png_error(p->png, "Read Error");
    png_set_read_fn(p->png, s, stream_read);
    // Reads the chunks ahead of the image data, which is enough for info to answer without
    // decoding pixels.
    png_read_info(p->png, p->info);
    h->module = p;
    *handle = h;
    return 1;
}

int close(PALDOHANDLE* h) {
    if (!h) return 0;
    // The handle owns both libpng structures, but the stream belongs to the caller and stays open.
    if (auto* p = static_cast<Pair*>(h->module)) {
        png_destroy_read_struct(&p->png, &p->info, nullptr);
        MEM_mfree(p);
    }
    MEM_mfree(h);
    return 1;
}

// The delivered and source depths of a header.
void depths(int bd, int ct, int* delivered, int* source) {
    // Grey and palette images are delivered as one byte a pixel and the rest as four. A 4-bit
    // palette file gives 8 delivered and 4 source; 16-bit grey gives 8 and 8, because read drops
    // the low byte; grey with alpha gives 32 and 32.
    switch (ct) {
    case PNG_COLOR_TYPE_RGB: *source = 24; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: *source = 32; break;
    default: *source = bd > 8 ? 8 : bd; break;
    }
    *delivered = (ct == PNG_COLOR_TYPE_GRAY || ct == PNG_COLOR_TYPE_PALETTE) ? 8 : 32;
}

PALDOINFO* info(PALDOHANDLE* h, int) {
    if (!h || !h->module) return nullptr;
    auto* p = static_cast<Pair*>(h->module);
    PALDOINFO* in = paldo::new_info(ID);
    if (!in) return nullptr;
    // The point armed in open died when open returned, so jumping to it would be undefined. in is
    // allocated beforehand so that this branch can free it.
    if (setjmp(png_jmpbuf(p->png))) {
        MEM_mfree(in);
        return nullptr;
    }
    png_uint_32 w = 0, hh = 0;
    int bd = 0, ct = 0;
    png_get_IHDR(p->png, p->info, &w, &hh, &bd, &ct, nullptr, nullptr, nullptr);
    if (!sane(w, hh)) {
        MEM_mfree(in);
        return nullptr;
    }
    in->width = int32_t(w);
    in->height = int32_t(hh);
    depths(bd, ct, &in->depth, &in->srcdepth);
    // For a palette file bd is the width of an index, while the colours themselves have 8 bits a
    // channel.
    int bits = ct == PNG_COLOR_TYPE_PALETTE ? 8 : bd;
    in->redbits = in->greenbits = in->bluebits = bits;
    in->alphabits = (ct & PNG_COLOR_MASK_ALPHA) ? bits : 0;
    in->quality = 100;
    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    // Only resolutions given per metre can be turned into dots per inch: 2835 x 0.0254 is about
    // 72. The horizontal value stands for both directions.
    if (png_get_pHYs(p->png, p->info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER)
        in->dpi = float(double(xres) * 0.0254);
    png_textp text = nullptr;
    int ntext = 0;
    if (png_get_text(p->png, p->info, &text, &ntext) > 0 && ntext > 0 && text[0].text)
        paldo::put_text(in->comment, sizeof in->comment, text[0].text);
    if (ct == PNG_COLOR_TYPE_GRAY) {
        // Up to 8 bits the levels are the indices of a grey ramp; 16-bit files
        // are read as 8 bits, so they get the 256-level ramp.
        int d = bd > 8 ? 8 : bd, n = 1 << d;
        in->numcolours = n;
        for (int i = 0; i < n; ++i) {
            // Spreads the levels over the full range: two bits give 0, 85, 170 and 255. write
            // compares against the same formula, so a grey palette made here is recognised as a
            // ramp there.
            uint8_t v = uint8_t(i * 255 / (n - 1));
            in->palette[i][0] = in->palette[i][1] = in->palette[i][2] = v;
            in->palette[i][3] = 255;
        }
    } else if (ct == PNG_COLOR_TYPE_PALETTE) {
        png_colorp pal = nullptr;
        int n = 0;
        // A palette image without entries has no colours to describe, so the whole description
        // fails.
        if (!png_get_PLTE(p->png, p->info, &pal, &n) || n <= 0) {
            MEM_mfree(in);
            return nullptr;
        }
        if (n > 256) n = 256;
        in->numcolours = n;
        png_bytep trans = nullptr;
        int ntrans = 0;
        bool hastrns = png_get_tRNS(p->png, p->info, &trans, &ntrans, nullptr) != 0 && trans;
        if (hastrns) in->alphabits = 8;
        for (int i = 0; i < n; ++i) {
            in->palette[i][0] = pal[i].blue;
            in->palette[i][1] = pal[i].green;
            in->palette[i][2] = pal[i].red;
            // The transparency chunk may be shorter than the palette; the entries it leaves out
            // are opaque.
            in->palette[i][3] = (hastrns && i < ntrans) ? trans[i] : 255;
        }
    }
    return in;
}

// What read allocates, on the heap so a jump back finds it.
struct ReadWork {
    png_structp png;
    png_infop info;
    uint8_t* image;
    png_bytep* rows;
};

void release(ReadWork* w) {
    // Copes with a half-built record, as read clears it before filling it in.
    if (w->png) png_destroy_read_struct(&w->png, w->info ? &w->info : nullptr, nullptr);
    MEM_mfree(w->image);
    MEM_mfree(w->rows);
    MEM_mfree(w);
}

int read(PALDOHANDLE* h, const PALDOINFO* in, void* pixels, int pitch) {
    if (!h || !h->module || !in || !pixels) return 0;
    auto* p = static_cast<Pair*>(h->module);
    {
        // The description must be the file's.
        if (setjmp(png_jmpbuf(p->png))) return 0;
        png_uint_32 w = 0, hh = 0;
        int bd = 0, ct = 0, del = 0, src = 0;
        png_get_IHDR(p->png, p->info, &w, &hh, &bd, &ct, nullptr, nullptr, nullptr);
        depths(bd, ct, &del, &src);
        if (!sane(w, hh) || in->frame != 0 || uint32_t(in->width) != w || uint32_t(in->height) != hh ||
            in->depth != del)
            return 0;
        // Also turns away a negative pitch, which the conversions to size_t below depend on. The
        // product cannot overflow after the size check.
        if (pitch < in->width * (del / 8)) return 0;
    }
    auto* w = static_cast<ReadWork*>(MEM_malloc(sizeof(ReadWork)));
    if (!w) return 0;
    std::memset(w, 0, sizeof *w);
    // A fresh reader for each call leaves the one from open at its header, so info keeps working
    // and the image can be read more than once.
    w->png = new_reader();
    if (w->png) w->info = png_create_info_struct(w->png);
    if (!w->info) {
        release(w);
        return 0;
    }
    // Only w is used after a jump, and it is not changed from here on; what is allocated later is
    // reached through it.
    if (setjmp(png_jmpbuf(w->png))) {
        release(w);
        return 0;
    }
    if (!FSTREAM_seek(h->stream, 0, 0)) png_error(w->png, "Read Error");
    png_set_read_fn(w->png, h->stream, stream_read);
    png_read_info(w->png, w->info);
    png_uint_32 width = png_get_image_width(w->png, w->info), height = png_get_image_height(w->png, w->info);
    int bd = png_get_bit_depth(w->png, w->info), ct = png_get_color_type(w->png, w->info);
    // The stream is parsed anew here, so its size must still be the one the caller's buffer was
    // made for.
    if (width != uint32_t(in->width) || height != uint32_t(in->height)) png_error(w->png, "Changed");
    // These requests must come before png_read_update_info, which works out the resulting row
    // size. Samples are cut to 8 bits, smaller ones are spread to one a byte with their values
    // unscaled, so they still index the palette, and grey with alpha becomes RGB with alpha.
    if (bd == 16) png_set_strip_16(w->png);
    if (bd < 8) png_set_packing(w->png);
    if (ct == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(w->png);
    png_set_interlace_handling(w->png);
    png_read_update_info(w->png, w->info);
    size_t rowbytes = png_get_rowbytes(w->png, w->info);
    w->rows = static_cast<png_bytep*>(MEM_malloc(sizeof(png_bytep) * height));
    if (!w->rows) png_error(w->png, "Memory");
    auto* out = static_cast<uint8_t*>(pixels);
    if (in->depth == 8) {
        // libpng writes rowbytes into each row, so a row larger than the pitch would run into the
        // next one or past the buffer.
        if (rowbytes > size_t(pitch)) png_error(w->png, "Row");
        // Rows point straight into the caller's buffer, since an index needs no rearranging.
        for (png_uint_32 y = 0; y < height; ++y) w->rows[y] = out + size_t(y) * size_t(pitch);
        png_read_image(w->png, w->rows);
    } else {
        int channels = png_get_channels(w->png, w->info);
        if (channels < 3 || rowbytes < size_t(width) * size_t(channels)) png_error(w->png, "Row");
        // Needs a buffer of its own because libpng delivers red first and perhaps three channels,
        // while the caller wants blue first and four. The whole image is held, as an interlaced
        // file completes its rows over several passes.
        w->image = static_cast<uint8_t*>(MEM_malloc(rowbytes * height));
        if (!w->image) png_error(w->png, "Memory");
        for (png_uint_32 y = 0; y < height; ++y) w->rows[y] = w->image + size_t(y) * rowbytes;
        png_read_image(w->png, w->rows);
        for (png_uint_32 y = 0; y < height; ++y) {
            const uint8_t* s = w->rows[y];
            uint8_t* d = out + size_t(y) * size_t(pitch);
            for (png_uint_32 x = 0; x < width; ++x, s += channels, d += 4) {
                d[0] = s[2], d[1] = s[1], d[2] = s[0];
                d[3] = channels == 4 ? s[3] : 255;
            }
        }
    }
    // Reads on to the end chunk, so damage behind the pixels still makes the call fail, even
    // though the caller's buffer is already filled.
    png_read_end(w->png, nullptr);
    release(w);
    return 1;
}

struct WriteWork {
    png_structp png;
    png_infop info;
    uint8_t* row;
};

void release(WriteWork* w) {
    // Passes a null pointer in place of the info structure when its creation failed.
    if (w->png) png_destroy_write_struct(&w->png, w->info ? &w->info : nullptr);
    MEM_mfree(w->row);
    MEM_mfree(w);
}

int write(PALDOHANDLE* h, const PALDOINFO* in, const void* pixels, int pitch) {
    // A non-zero written count refuses a second image on the same handle.
    if (!h || !h->stream || !in || !pixels || h->written != 0) return 0;
    if (in->width <= 0 || in->height <= 0 || !sane(png_uint_32(in->width), png_uint_32(in->height))) return 0;
    if (in->depth != 8 && in->depth != 32) return 0;
    auto* w = static_cast<WriteWork*>(MEM_malloc(sizeof(WriteWork)));
    if (!w) return 0;
    std::memset(w, 0, sizeof *w);
    w->png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning, nullptr, mem_alloc,
                                       mem_free);
    if (w->png) w->info = png_create_info_struct(w->png);
    if (!w->info) {
        release(w);
        return 0;
    }
    h->written = 1; // one image a file, whatever happens from here
    if (setjmp(png_jmpbuf(w->png))) {
        release(w);
        return 0;
    }
    png_set_write_fn(w->png, h->stream, stream_write, stream_flush);

    const int n = paldo::colours(in);
    int bd = 8, ct, channels;
    bool ramp = false;
    if (in->depth == 32) {
        // alphabits alone decides whether the fourth byte of each pixel is kept.
        ct = in->alphabits ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
        channels = in->alphabits ? 4 : 3;
    } else {
        // Rounds up to a depth PNG has: 3 becomes 4, and anything above 4, such as 24, becomes 8.
        bd = (in->srcdepth == 1 || in->srcdepth == 2) ? in->srcdepth : in->srcdepth <= 4 ? 4 : 8;
        // Grey only when the palette is the ramp a reader rebuilds at this
        // depth; any other palette, grey or not, is kept as a palette.
        int levels = 1 << bd;
        // A ramp may be shorter than the depth allows but not longer: at two bits, entries of 0,
        // 85 and 170 still count.
        ramp = n <= levels;
        for (int i = 0; i < n && ramp; ++i) {
            int v = i * 255 / (levels - 1);
            ramp = in->palette[i][0] == v && in->palette[i][1] == v && in->palette[i][2] == v;
        }
        if (ramp && in->alphabits) {
            ct = PNG_COLOR_TYPE_GRAY_ALPHA;
            channels = 2;
        } else if (ramp) {
            ct = PNG_COLOR_TYPE_GRAY;
            channels = 1;
        } else {
            ct = PNG_COLOR_TYPE_PALETTE;
            channels = 1;
        }
    }
    // PNG allows grey with alpha only from 8 bits up, so the file's depth can differ from bd,
    // which still describes the indices.
    int filebd = ct == PNG_COLOR_TYPE_GRAY_ALPHA ? 8 : bd;
    png_set_IHDR(w->png, w->info, png_uint_32(in->width), png_uint_32(in->height), filebd, ct, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (ct == PNG_COLOR_TYPE_PALETTE) {
        png_color pal[256];
        png_byte alpha[256];
        // Entries the indices cannot reach at this depth are dropped: 200 colours at 4 bits become
        // 16.
        int k = n < (1 << bd) ? n : (1 << bd);
        if (k == 0) k = 1; // a palette image needs one entry
        for (int i = 0; i < k; ++i) {
            pal[i].red = in->palette[i][2];
            pal[i].green = in->palette[i][1];
            pal[i].blue = in->palette[i][0];
            alpha[i] = in->palette[i][3];
        }
        png_set_PLTE(w->png, w->info, pal, k);
        if (in->alphabits > 0) png_set_tRNS(w->png, w->info, alpha, k, nullptr);
    }
    if (in->dpi > 0) {
        // The conversion truncates: 72 dots per inch become 2834 per metre, which info reads back
        // as about 71.98.
        png_uint_32 ppm = png_uint_32(double(in->dpi) / 0.0254);
        png_set_pHYs(w->png, w->info, ppm, ppm, PNG_RESOLUTION_METER);
    }
    // Puts out the chunks set so far, so size, palette, transparency and resolution must all be in
    // place by now.
    png_write_info(w->png, w->info);
    // Lets the loop below hand over one sample a byte at any depth; libpng packs them into bits.
    if (filebd < 8) png_set_packing(w->png);
    w->row = static_cast<uint8_t*>(MEM_malloc(size_t(in->width) * size_t(channels)));
    if (!w->row) png_error(w->png, "Memory");
    const auto* src = static_cast<const uint8_t*>(pixels);
    const int mask = (1 << bd) - 1;
    for (int y = 0; y < in->height; ++y) {
        // Signed 64-bit arithmetic keeps the offset from overflowing and lets a negative pitch
        // step backwards through memory.
        const uint8_t* s = src + int64_t(y) * pitch;
        uint8_t* d = w->row;
        for (int x = 0; x < in->width; ++x) {
            if (in->depth == 32) {
                const uint8_t* q = s + 4 * x;
                *d++ = q[2], *d++ = q[1], *d++ = q[0];
                if (channels == 4) *d++ = q[3];
            } else if (ct == PNG_COLOR_TYPE_GRAY_ALPHA) {
                // The level is widened to the 8 bits this form needs: 2 at two bits becomes 2 x
                // 255 / 3 = 170.
                int i = s[x] & mask;
                *d++ = uint8_t(i * 255 / mask);
                *d++ = in->palette[s[x]][3];
            } else {
                *d++ = uint8_t(s[x] & mask);
            }
        }
        png_write_row(w->png, w->row);
    }
    png_write_end(w->png, w->info);
    release(w);
    return 1;
}

} // namespace

// Writing keeps no state in the module word, so the shared open and close entries serve for it;
// reading needs this module's own close, which also frees the libpng structures.
const PALDOMODULE PALDO_pngmodule = {about, is, open, info, read, close, PALDO_wopen, write, PALDO_close};
