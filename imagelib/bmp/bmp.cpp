// The BMP module: Windows device-independent bitmap files.
#include "imagelib/bmp/bmpcodec.h"
#include "imagelib/paldo/paldo.h"

namespace {

constexpr uint32_t ID = PALDO_code(".BMP");

PALDOABOUT* about() {
    paldo::AboutText t{};
    t.id = ID;
    t.caps = 0x000093D7;
    t.quality = 100;
    t.types[0] = PALDO_code("BINA");
    t.types[1] = ID;
    t.extensions[0] = ".bmp";
    t.version = "1.25";
    t.shortid = "BMP";
    t.shortname = "BMP";
    t.longname = "Windows BMP";
    return paldo::make_about(t);
}

// Seeks to the start first, so the stream may stand anywhere; the score is 100 or 0 from the two
// signature bytes alone, and a stream shorter than two bytes gives 0.
int is(FSTREAM* s) {
    uint8_t b[2];
    if (!FSTREAM_seek(s, 0, 0) || FSTREAM_read(s, b, 2) != 2) return 0;
    return b[0] == 'B' && b[1] == 'M' ? 100 : 0;
}

int open(PALDOHANDLE** handle, FSTREAM* s, int, int) {
    PALDOHANDLE* h = paldo::new_handle(ID, s);
    if (!h) return 0;
    *handle = h;
    return 1;
}

PALDOINFO* info(PALDOHANDLE* h, int) {
    if (!h) return nullptr;
    // Only the stream is set, so the codec expects the 14-byte file header in front of the bitmap
    // header.
    bmp::Source src;
    src.stream = h->stream;
    return bmp::info(src, ID);
}

int read(PALDOHANDLE* h, const PALDOINFO* in, void* pixels, int pitch) {
    if (!h) return 0;
    bmp::Source src;
    src.stream = h->stream;
    return bmp::read(src, in, pixels, pitch);
}

int write(PALDOHANDLE* h, const PALDOINFO* in, const void* pixels, int pitch) {
    if (!h || !h->stream) return 0;
    bmp::Sink sink;
    sink.stream = h->stream;
    int n = bmp::write(sink, in, pixels, pitch);
    // Counts only writes that succeeded; n is the byte count of the last row, as bmp::write
    // returns it, not the size of the file.
    if (n) ++h->written;
    return n;
}

} // namespace

const PALDOMODULE PALDO_bmpmodule = {about, is, open, info, read, PALDO_close, PALDO_wopen, write, PALDO_close};
