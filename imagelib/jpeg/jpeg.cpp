// The JPEG module, over libjpeg's 6b interface, with the library's
// four-channel variant: an APP13 marker "PALDOARGB" and four components
// (alpha, red, green, blue) stored without colour conversion.
//
// info, read and write each set a recovery point that the error manager
// jumps back to; what they allocate lives in a record on the heap.
#include "imagelib/paldo/paldo.h"
#include "sys/mem/mem.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// Shared by about, open and info, so the handle and the description they build carry the same
// module code.
constexpr uint32_t ID = PALDO_code("JPEG");
constexpr int PIECE = 4096;
// What libjpeg may hold for one image (a progressive file keeps every
// coefficient of the picture); past it the file is refused.
constexpr long MEMORY = 512L << 20;
// Only the nine letters count: write stores 9 bytes and app13 compares 9, leaving the terminating
// zero out of the file.
const char MARKER[] = "PALDOARGB";

// std must stay the first member: libjpeg hands back a pointer to it, and error_exit casts that
// pointer to the whole Error to reach the jump buffer.
struct Error {
    jpeg_error_mgr std;
    jmp_buf back;
};

// libjpeg requires that this never returns. Every ERREXIT, here or inside the library, therefore
// lands in the setjmp of info, read or write, which frees the record and reports failure.
void error_exit(j_common_ptr c) {
    longjmp(reinterpret_cast<Error*>(c->err)->back, 1);
}
void no_message(j_common_ptr) {}

// pub stays first so that the callbacks can cast the library's src pointer back to Source. The
// stream is borrowed and is not closed here.
struct Source {
    jpeg_source_mgr pub;
    FSTREAM* stream;
    JOCTET buffer[PIECE];
};

// Nothing to prepare: begin zeroed the byte count, so the first byte the library asks for triggers
// src_fill.
void src_init(j_decompress_ptr) {}
// Always delivers at least one byte and returns TRUE, so decoding never suspends; next_byte and
// src_skip rely on this and do not look at the result.
boolean src_fill(j_decompress_ptr c) {
    auto* s = reinterpret_cast<Source*>(c->src);
    int n = FSTREAM_read(s->stream, s->buffer, PIECE);
    if (n <= 0) {
        // The data ended early: warn, and supply an end-of-image marker.
        WARNMS(c, JWRN_JPEG_EOF);
        s->buffer[0] = 0xFF;
        s->buffer[1] = JPEG_EOI;
        n = 2;
    }
    s->pub.next_input_byte = s->buffer;
    s->pub.bytes_in_buffer = size_t(n);
    return TRUE;
}
// Uses up whole buffers until the rest of the skip lies inside the current one. With 1000 bytes
// buffered and n = 5000, 4000 remain after the first pass; a refill of 4096 then leaves 96 unread.
// Past the end of the data src_fill still supplies two bytes a time, so the loop ends.
void src_skip(j_decompress_ptr c, long n) {
    auto* s = reinterpret_cast<Source*>(c->src);
    while (n > long(s->pub.bytes_in_buffer)) {
        n -= long(s->pub.bytes_in_buffer);
        src_fill(c);
    }
    if (n > 0) {
        s->pub.next_input_byte += n;
        s->pub.bytes_in_buffer -= size_t(n);
    }
}
void src_term(j_decompress_ptr) {}

struct Dest {
    jpeg_destination_mgr pub;
    FSTREAM* stream;
    JOCTET buffer[PIECE];
};

void dst_init(j_compress_ptr c) {
    auto* d = reinterpret_cast<Dest*>(c->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = PIECE;
}
// Called when the buffer is full. The whole PIECE is written whatever free_in_buffer says, as
// libjpeg leaves that field stale at this call.
boolean dst_empty(j_compress_ptr c) {
    auto* d = reinterpret_cast<Dest*>(c->dest);
    if (FSTREAM_write(d->stream, d->buffer, PIECE) != PIECE) ERREXIT(c, JERR_FILE_WRITE);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = PIECE;
    return TRUE;
}
// Writes the part-filled last buffer, run by jpeg_finish_compress. A short write raises an error,
// so write returns 0 instead of counting the file.
void dst_term(j_compress_ptr c) {
    auto* d = reinterpret_cast<Dest*>(c->dest);
    int n = PIECE - int(d->pub.free_in_buffer);
    if (n > 0 && FSTREAM_write(d->stream, d->buffer, n) != n) ERREXIT(c, JERR_FILE_WRITE);
}

// Everything one decompression uses; the marker processor finds the flag
// through the decompressor's client word.
struct Decode {
    jpeg_decompress_struct cinfo;
    // cinfo.err, cinfo.src and cinfo.client_data all point into this record, so it must not be
    // moved or copied once begin and setup have run.
    Error err;
    Source src;
    int argb;
    // One decoded line, allocated by read alone; it stays null for info.
    uint8_t* row;
    // Set once the decompressor exists, so that end knows whether there is one to destroy.
    bool made;
};

// Markers may straddle a buffer boundary, so each byte checks for a refill first.
int next_byte(j_decompress_ptr c) {
    if (c->src->bytes_in_buffer == 0) c->src->fill_input_buffer(c);
    c->src->bytes_in_buffer--;
    return *c->src->next_input_byte++;
}

// The stored length is big-endian and counts its own two bytes. A marker from write has length 11,
// leaving 9 for the text. Shorter ones are skipped unread, and whatever follows the nine letters
// is skipped too, so the library resumes exactly at the next marker.
boolean app13(j_decompress_ptr c) {
    auto* d = static_cast<Decode*>(c->client_data);
    int length = next_byte(c) << 8;
    length += next_byte(c);
    length -= 2;
    if (length + 2 > 10) {
        char text[9];
        for (int i = 0; i < 9; ++i) text[i] = char(next_byte(c));
        length -= 9;
        if (std::memcmp(text, MARKER, 9) == 0) d->argb = 1;
    }
    if (length > 0) c->src->skip_input_data(c, length);
    return TRUE;
}

// Runs before the caller has set its recovery point, so it must not call anything that can raise a
// libjpeg error. The zeroing matters: end relies on made and row, and src_fill on an empty buffer.
Decode* begin(FSTREAM* s) {
    auto* d = static_cast<Decode*>(MEM_malloc(sizeof(Decode)));
    if (!d) return nullptr;
    std::memset(d, 0, sizeof *d);
    d->cinfo.err = jpeg_std_error(&d->err.std);
    d->err.std.error_exit = error_exit;
    d->err.std.output_message = no_message;
    d->src.stream = s;
    d->src.pub.init_source = src_init;
    d->src.pub.fill_input_buffer = src_fill;
    d->src.pub.skip_input_data = src_skip;
    d->src.pub.resync_to_restart = jpeg_resync_to_restart;
    d->src.pub.term_source = src_term;
    return d;
}

// The decompressor goes first, since it lives inside the record that the last call frees.
void end(Decode* d) {
    if (d->made) jpeg_destroy_decompress(&d->cinfo);
    MEM_mfree(d->row);
    MEM_mfree(d);
}

// Sizes whose 32-bit pixels fit an int's count of bytes.
bool sane(JDIMENSION w, JDIMENSION h) {
    return paldo::fits(w, h, 4);
}

// Creates the decompressor and reads the header (call under the recovery
// point). The size is checked before anything is allocated for the picture.
void setup(Decode* d) {
    // Creation clears the structure apart from a few fields, so the source, the memory limit and
    // the marker processor can only be set after it.
    jpeg_create_decompress(&d->cinfo);
    d->made = true;
    d->cinfo.mem->max_memory_to_use = MEMORY;
    d->cinfo.client_data = d;
    jpeg_set_marker_processor(&d->cinfo, JPEG_APP0 + 13, app13);
    // is, info and read share one stream and may come in any order, so each decode starts again
    // from the first byte.
    if (!FSTREAM_seek(d->src.stream, 0, 0)) ERREXIT(&d->cinfo, JERR_INPUT_EMPTY);
    d->cinfo.src = &d->src.pub;
    d->argb = 0;
    jpeg_read_header(&d->cinfo, TRUE);
    if (!sane(d->cinfo.image_width, d->cinfo.image_height)) ERREXIT(&d->cinfo, JERR_IMAGE_TOO_BIG);
}

PALDOABOUT* about() {
    paldo::AboutText t{};
    t.id = ID;
    t.caps = 0x0000B3D7;
    t.quality = 80;
    t.types[0] = ID;
    t.extensions[0] = ".jpg";
    t.extensions[1] = ".jpeg";
    t.extensions[2] = ".jfif";
    t.version = "1.12";
    t.shortid = "JPG";
    t.shortname = "JPeg";
    t.longname = "JPeg";
    return paldo::make_about(t);
}

// Accepts a start-of-image marker followed by APP0, APP1 or APP13. The last is needed for the
// four-channel variant, where write puts APP13 straight after the start because libjpeg adds no
// JFIF header for an unknown colour space.
int is(FSTREAM* s) {
    uint8_t b[4];
    if (!FSTREAM_seek(s, 0, 0) || FSTREAM_read(s, b, 4) != 4) return 0;
    if (b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF) return 0;
    return (b[3] == 0xE0 || b[3] == 0xE1 || b[3] == 0xED) ? 99 : 0;
}

// Does not look at the data; a damaged header shows up only in info or read. On failure the
// caller's handle is left untouched.
int open(PALDOHANDLE** handle, FSTREAM* s, int, int) {
    PALDOHANDLE* h = paldo::new_handle(ID, s);
    if (!h) return 0;
    *handle = h;
    return 1;
}

// A file of several scans keeps every coefficient of the picture while it
// decodes; one whose coefficients pass what libjpeg may hold is refused by
// info already, as read would refuse it, before a caller takes the memory
// for its pixels.
bool coefficients_fit(j_decompress_ptr c) {
    if (!jpeg_has_multiple_scans(c)) return true;
    int64_t bytes = 0;
    for (int i = 0; i < c->num_components; ++i) {
        const jpeg_component_info& k = c->comp_info[i];
        // Rounds up to whole sampling units, as the library pads its coefficient arrays: 101
        // blocks at factor 2 count as 102. At 128 bytes a block, a 10000 x 10000 picture with
        // three unsampled components needs 1250 * 1250 * 128 * 3 = 600,000,000 bytes, more than
        // the 536,870,912 allowed.
        int64_t w = (int64_t(k.width_in_blocks) + k.h_samp_factor - 1) / k.h_samp_factor * k.h_samp_factor;
        int64_t h = (int64_t(k.height_in_blocks) + k.v_samp_factor - 1) / k.v_samp_factor * k.v_samp_factor;
        bytes += w * h * int64_t(sizeof(JBLOCK));
    }
    return bytes <= MEMORY;
}

// The four-channel variant only where the file decodes to four components.
bool fourchannel(const Decode* d) {
    return d->argb && d->cinfo.num_components == 4;
}

PALDOINFO* info(PALDOHANDLE* h, int) {
    if (!h) return nullptr;
    Decode* d = begin(h->stream);
    if (!d) return nullptr;
    PALDOINFO* in = paldo::new_info(ID);
    if (!in) {
        end(d);
        return nullptr;
    }
    // d and in are assigned before this point and not changed afterwards, so both still hold their
    // values after the jump. Keep it that way, or the cleanup may see stale pointers.
    if (setjmp(d->err.back)) {
        end(d);
        MEM_mfree(in);
        return nullptr;
    }
    setup(d);
    // Left alone, libjpeg would take four components for CMYK or YCCK. Unknown on both sides makes
    // it pass the samples through unconverted.
    if (fourchannel(d)) d->cinfo.out_color_space = d->cinfo.jpeg_color_space = JCS_UNKNOWN;
    // The header gives everything the description holds; the picture is
    // decoded once, by read. (Starting decompression would already absorb a
    // progressive file's every scan.)
    jpeg_calc_output_dimensions(&d->cinfo);
    if (!sane(d->cinfo.output_width, d->cinfo.output_height) || !coefficients_fit(&d->cinfo))
        ERREXIT(&d->cinfo, JERR_IMAGE_TOO_BIG);
    in->width = int32_t(d->cinfo.output_width);
    in->height = int32_t(d->cinfo.output_height);
    int comps = d->cinfo.output_components;
    if (d->cinfo.density_unit != 0) in->dpi = float(d->cinfo.X_density);
    in->subtype = fourchannel(d) ? 1 : 0;
    in->compression = 1;
    // A fixed figure, not derived from the file's tables; a description handed on to write
    // unchanged encodes at 70.
    in->quality = 70;
    in->redbits = in->greenbits = in->bluebits = 8;
    if (comps == 1) {
        in->depth = 8;
        in->srcdepth = 8;
        in->numcolours = 256;
        for (int i = 0; i < 256; ++i) {
            // An identity grey ramp, so that read can copy the grey samples unchanged as palette
            // indices.
            in->palette[i][0] = in->palette[i][1] = in->palette[i][2] = uint8_t(i);
            in->palette[i][3] = 255;
        }
    } else {
        // Colour is described as 32 bits even for three components, because read widens each pixel
        // to four bytes.
        in->depth = 32;
        in->srcdepth = 24;
    }
    end(d);
    return in;
}

int read(PALDOHANDLE* h, const PALDOINFO* in, void* pixels, int pitch) {
    if (!h || !in || !pixels) return 0;
    Decode* d = begin(h->stream);
    if (!d) return 0;
    if (setjmp(d->err.back)) {
        end(d);
        return 0;
    }
    setup(d);
    bool four = fourchannel(d);
    if (four) d->cinfo.out_color_space = d->cinfo.jpeg_color_space = JCS_UNKNOWN;
    else if (d->cinfo.jpeg_color_space == JCS_YCbCr) d->cinfo.out_color_space = JCS_RGB;
    else if (d->cinfo.jpeg_color_space == JCS_YCCK) d->cinfo.out_color_space = JCS_CMYK;
#ifdef JCS_EXTENSIONS
    // libjpeg-turbo writes blue, green, red, 255 itself, straight into the rows.
    const bool direct = d->cinfo.out_color_space == JCS_RGB;
    // Must be chosen before decompression starts, since that fixes the converter and
    // output_components, which becomes 4 here.
    if (direct) d->cinfo.out_color_space = JCS_EXT_BGRA;
#else
    const bool direct = false;
#endif
    jpeg_start_decompress(&d->cinfo);
    int comps = d->cinfo.output_components;
    // The description must be the file's.
    int del = comps == 1 ? 8 : 32;
    // Width and depth must match exactly, but the height may be smaller, which asks for the top
    // rows only. The pitch test keeps each row inside the caller's buffer.
    if (in->frame != 0 || uint32_t(in->width) != d->cinfo.output_width || in->depth != del ||
        in->height <= 0 || uint32_t(in->height) > d->cinfo.output_height || (comps != 1 && comps != 3 && comps != 4) ||
        pitch < in->width * (del / 8)) {
        end(d);
        return 0;
    }
    // Needed even when decoding directly, as the place for lines below the requested height.
    d->row = static_cast<uint8_t*>(MEM_malloc(size_t(d->cinfo.output_width) * size_t(comps)));
    if (!d->row) ERREXIT(&d->cinfo, JERR_OUT_OF_MEMORY);
    auto* out = static_cast<uint8_t*>(pixels);
    JSAMPROW rows[1] = {direct ? out : d->row};
    const bool cmyk = d->cinfo.out_color_space == JCS_CMYK;
    // Runs over the file's full height even if fewer rows were asked for, because
    // jpeg_finish_decompress raises an error when lines are left unread.
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JDIMENSION y = d->cinfo.output_scanline;
        jpeg_read_scanlines(&d->cinfo, rows, 1);
        uint8_t* o = out + size_t(y) * size_t(pitch);
        if (direct) {
            rows[0] = y + 1 < JDIMENSION(in->height) ? o + pitch : d->row;
            continue;
        }
        if (y >= JDIMENSION(in->height)) continue;
        const uint8_t* s = d->row;
        if (comps == 1) {
            std::memcpy(o, s, size_t(in->width));
            continue;
        }
        for (int x = 0; x < in->width; ++x, s += comps, o += 4) {
            if (four) {
                // The file holds alpha, red, green, blue; the caller gets blue, green, red, alpha.
                o[0] = s[3], o[1] = s[2], o[2] = s[1], o[3] = s[0];
            } else if (cmyk && comps == 4) {
                int k = s[3];
                // Each ink is added to black and the sum taken from 255, stopping at 0: 100 with
                // black 50 gives 105, 200 with black 100 gives 0.
                o[2] = uint8_t(s[0] + k < 255 ? 255 - (s[0] + k) : 0);
                o[1] = uint8_t(s[1] + k < 255 ? 255 - (s[1] + k) : 0);
                o[0] = uint8_t(s[2] + k < 255 ? 255 - (s[2] + k) : 0);
                o[3] = 255;
            } else {
                o[0] = s[2], o[1] = s[1], o[2] = s[0], o[3] = 255;
            }
        }
    }
    jpeg_finish_decompress(&d->cinfo);
    end(d);
    return 1;
}

struct Encode {
    jpeg_compress_struct cinfo;
    Error err;
    Dest dest;
    uint8_t* row;
    bool made;
};

void end(Encode* e) {
    if (e->made) jpeg_destroy_compress(&e->cinfo);
    MEM_mfree(e->row);
    MEM_mfree(e);
}

int write(PALDOHANDLE* h, const PALDOINFO* in, const void* pixels, int pitch) {
    // These checks come before any allocation, so they can return without cleanup.
    if (!h || !h->stream || !in || !pixels || in->width <= 0 || in->height <= 0) return 0;
    if ((in->depth != 8 && in->depth != 32) || !sane(JDIMENSION(in->width), JDIMENSION(in->height))) return 0;
    auto* e = static_cast<Encode*>(MEM_malloc(sizeof(Encode)));
    if (!e) return 0;
    std::memset(e, 0, sizeof *e);
    const int n = paldo::colours(in);
    int quality = in->compression ? in->quality : 100;
    int comps = 3;
    J_COLOR_SPACE space = JCS_RGB;
    // The same bit that info reports as subtype 1, so a four-channel file keeps its form when
    // rewritten. It takes precedence over the depth: an 8-bit picture then takes its alpha from
    // the palette.
    const bool four = (in->subtype & 1) != 0;
    if (four) {
        comps = 4;
        space = JCS_UNKNOWN;
    } else if (in->depth == 8) {
        // A palette whose entries all have equal blue, green and red is stored as one component; a
        // single tinted entry makes the file three-component.
        bool grey = true;
        for (int i = 0; i < n && grey; ++i)
            grey = in->palette[i][0] == in->palette[i][1] && in->palette[i][1] == in->palette[i][2];
        if (grey) comps = 1, space = JCS_GRAYSCALE;
    }
    // Allocated before the recovery point, so failure is handled by hand; made is still false and
    // end leaves the compressor alone.
    e->row = static_cast<uint8_t*>(MEM_malloc(size_t(in->width) * size_t(comps)));
    if (!e->row) {
        end(e);
        return 0;
    }
    e->cinfo.err = jpeg_std_error(&e->err.std);
    e->err.std.error_exit = error_exit;
    e->err.std.output_message = no_message;
    if (setjmp(e->err.back)) {
        end(e);
        return 0;
    }
    jpeg_create_compress(&e->cinfo);
    e->made = true;
    e->dest.stream = h->stream;
    e->dest.pub.init_destination = dst_init;
    e->dest.pub.empty_output_buffer = dst_empty;
    e->dest.pub.term_destination = dst_term;
    e->cinfo.dest = &e->dest.pub;
    e->cinfo.image_width = JDIMENSION(in->width);
    e->cinfo.image_height = JDIMENSION(in->height);
    e->cinfo.input_components = comps;
    e->cinfo.in_color_space = space;
    jpeg_set_defaults(&e->cinfo);
    if (four) jpeg_set_colorspace(&e->cinfo, JCS_UNKNOWN);
    // TRUE holds the quantisation values to 255, which keeps the file readable by baseline
    // decoders even at very low quality.
    jpeg_set_quality(&e->cinfo, quality < 0 ? 0 : quality > 100 ? 100 : quality, TRUE);
    if (in->dpi == 0) {
        e->cinfo.density_unit = 0;
        e->cinfo.X_density = e->cinfo.Y_density = 1;
    } else {
        e->cinfo.density_unit = 1;
        e->cinfo.X_density = e->cinfo.Y_density = UINT16(in->dpi);
    }
    jpeg_start_compress(&e->cinfo, TRUE);
    // libjpeg accepts extra markers only between the start of compression and the first scanline.
    if (four) jpeg_write_marker(&e->cinfo, JPEG_APP0 + 13, reinterpret_cast<const JOCTET*>(MARKER), 9);
    const auto* src = static_cast<const uint8_t*>(pixels);
    JSAMPROW rows[1] = {e->row};
    for (int y = 0; y < in->height; ++y) {
        // Widened before multiplying, so that a tall picture with padded rows cannot overflow an
        // int.
        const uint8_t* s = src + int64_t(y) * pitch;
        uint8_t* o = e->row;
        for (int x = 0; x < in->width; ++x) {
            // Palette entries and 32-bit pixels share the order blue, green, red, alpha, so one
            // pointer serves both depths below.
            const uint8_t* p = in->depth == 8 ? in->palette[s[x]] : s + 4 * x;
            if (comps == 4) *o++ = p[3], *o++ = p[2], *o++ = p[1], *o++ = p[0];
            else if (comps == 1) *o++ = p[1];
            else *o++ = p[2], *o++ = p[1], *o++ = p[0];
        }
        jpeg_write_scanlines(&e->cinfo, rows, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    // Reached only after the last buffer has been written, so failed attempts are not counted.
    ++h->written;
    end(e);
    return 1;
}

} // namespace

// Everything above has internal linkage, and this table is how the rest of the program reaches it.
// The entries are positional and must follow the order of PALDOMODULE's fields.
const PALDOMODULE PALDO_jpegmodule = {about, is, open, info, read, PALDO_close, PALDO_wopen, write, PALDO_close};
