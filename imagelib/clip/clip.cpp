// The clipboard module: images on the clipboard as device-independent
// bitmaps, through the BMP codec run over memory. The stream is ignored.
#include "imagelib/bmp/bmpcodec.h"
#include "imagelib/paldo/paldo.h"
#include "platform/clipboard/clipboard.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

// Reading opens the clipboard afresh for each call: open only tests that a bitmap is there, while
// info and read each attach a source, run the codec and close the clipboard again, so its contents
// can change between calls. Writing holds it open instead: wopen opens and empties it, write
// encodes into a temporary block and hands over the bytes, and wclose closes it. The order wopen,
// write, wclose therefore matters.
constexpr uint32_t ID = PALDO_code("CLIP");

PALDOABOUT* about() {
    paldo::AboutText t{};
    t.id = ID;
    t.caps = 0x000073D7;
    t.quality = 100;
    t.types[0] = ID;
    t.extensions[0] = ".clp";
    t.version = "1.05";
    t.shortid = "CLP";
    t.shortname = "ClipBoard";
    t.longname = "ClipBoard Paldo";
    return paldo::make_about(t);
}

int is(FSTREAM*) {
    return 40;
}

int open(PALDOHANDLE** handle, FSTREAM*, int, int) {
    PALDOHANDLE* h = paldo::new_handle(0, nullptr);
    if (!h) return 0;
    h->size = 0;
    *handle = h;
    // The handle is already stored for the caller, so a 0 from here on still leaves one in
    // *handle.
    if (!plat::clipboard_open()) return 0;
    bool there = plat::clipboard_has(plat::CLIPBOARD_DIB);
    plat::clipboard_close();
    return there ? 1 : 0;
}

// Opens the clipboard and points a source at its bitmap; false when either
// is not to be had (the clipboard is left closed then).
bool attach(bmp::Source& src) {
    if (!plat::clipboard_open()) return false;
    size_t size = 0;
    const void* data = plat::clipboard_get(plat::CLIPBOARD_DIB, &size);
    if (!data) {
        plat::clipboard_close();
        return false;
    }
    // The source borrows the clipboard's memory, so the caller must keep the clipboard open until
    // the codec has finished. Its stream stays null, which makes base() 0.
    src.data = static_cast<const uint8_t*>(data);
    src.size = size;
    src.pos = 0;
    return true;
}

PALDOINFO* info(PALDOHANDLE* h, int frame) {
    if (!h || frame < 0 || frame >= h->count) return nullptr;
    bmp::Source src;
    if (!attach(src)) return nullptr;
    PALDOINFO* in = bmp::info(src, ID);
    plat::clipboard_close();
    return in;
}

int read(PALDOHANDLE* h, const PALDOINFO* in, void* pixels, int pitch) {
    if (!h) return 0;
    bmp::Source src;
    if (!attach(src)) return 0;
    int ok = bmp::read(src, in, pixels, pitch);
    plat::clipboard_close();
    return ok;
}

int wopen(PALDOHANDLE** handle, FSTREAM*, int, int count) {
    PALDOHANDLE* h = paldo::new_handle(0, nullptr, count);
    if (!h) return 0;
    h->size = 0;
    *handle = h;
    if (!plat::clipboard_open()) return 0;
    return plat::clipboard_empty() ? 1 : 0;
}

int write(PALDOHANDLE* h, const PALDOINFO* in, const void* pixels, int pitch) {
    if (!h || !in || in->width <= 0 || in->height <= 0) return 0;
    auto* work = static_cast<PALDOINFO*>(MEM_malloc(sizeof(PALDOINFO)));
    if (!work) return 0;
    // A copy, because the colour count and compression are changed below and the caller's
    // description is const.
    std::memcpy(work, in, sizeof(PALDOINFO));
    if (work->depth == 8) work->numcolours = work->srcdepth <= 4 ? 16 : 256;
    else work->numcolours = 0;
    work->compression = 0;
    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, 16 bytes.
    int64_t rowbytes = (int64_t(work->depth) * work->width + 31) / 32 * 4;
    const int64_t extra = 4 * work->numcolours + 122;
    if (!paldo::fits(uint64_t(rowbytes), uint64_t(work->height), 1, (uint64_t(1) << 31) - uint64_t(extra))) {
        MEM_mfree(work);
        return 0;
    }
    const int64_t room = rowbytes * work->height + extra;
    auto* block = static_cast<uint8_t*>(MEM_malloc(size_t(room)));
    if (!block) {
        MEM_mfree(work);
        return 0;
    }
    bmp::Sink sink;
    sink.data = block;
    sink.room = size_t(room);
    int ok = bmp::write(sink, work, pixels, pitch) != 0 && sink.pos > 14;
    // The codec writes a file header first, but the clipboard's bitmap starts at the information
    // header, so 14 bytes are skipped.
    if (ok) ok = plat::clipboard_set(plat::CLIPBOARD_DIB, block + 14, sink.pos - 14);
    MEM_mfree(block);
    MEM_mfree(work);
    if (ok) ++h->written;
    return ok;
}

int wclose(PALDOHANDLE* h) {
    if (!h) return 0;
    plat::clipboard_close();
    return PALDO_close(h);
}

} // namespace

// The read side can use plain PALDO_close, since no read call leaves the clipboard open.
const PALDOMODULE PALDO_clipmodule = {about, is, open, info, read, PALDO_close, wopen, write, wclose};
