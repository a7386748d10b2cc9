// The clipboard module over the in-process clipboard.
#include "imagelib/paldo/paldo.h"
#include "imagelib/tests/helpers.h"
#include "platform/clipboard/clipboard.h"
#include "sys/fstream/fstream.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

using namespace imgtest;

namespace {

const PALDOMODULE& C = PALDO_clipmodule;

// True only when both wopen and write report success. The handle is closed whenever one was
// stored, not just on success, because a failed open can still leave one behind. pitch is the
// length of a row of px in bytes.
bool put(const PALDOINFO& in, const void* px, int pitch) {
    PALDOHANDLE* h = nullptr;
    bool ok = C.wopen(&h, nullptr, 0, 1) != 0;
    if (ok) ok = C.write(h, &in, px, pitch) != 0;
    if (h) C.wclose(h);
    return ok;
}

// Reads one frame back through open, info and read. The result's ok comes from read alone, so a
// failed open or a null info skips it.
Image take(int frame = 0) {
    Image img;
    PALDOHANDLE* h = nullptr;
    if (C.open(&h, nullptr, 0, 0)) {
        if (PALDOINFO* in = C.info(h, frame)) {
            img.info = *in;
            size_t bpp = size_t(in->depth / 8);
            // Rows are packed without padding: a 9 x 5 frame of depth 32 takes 180 bytes, read
            // with a pitch of 36.
            img.pixels.assign(size_t(in->width) * size_t(in->height) * bpp, 0);
            img.ok = C.read(h, in, img.pixels.data(), int(size_t(in->width) * bpp)) != 0;
            // The caller owns what info returns, and read still needs it, so it is freed only
            // afterwards.
            MEM_mfree(in);
        }
    }
    if (h) C.close(h);
    return img;
}

// Copies the raw bitmap while the clipboard is still open; the result is empty if it cannot be
// opened or holds no bitmap.
Bytes board() {
    Bytes out;
    if (!plat::clipboard_open()) return out;
    size_t n = 0;
    if (const void* p = plat::clipboard_get(plat::CLIPBOARD_DIB, &n))
        out.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    plat::clipboard_close();
    return out;
}

} // namespace

TEST(Clip, PaletteImagesRoundTrip) {
    memory();
    for (int src : {4, 8}) {
        PALDOINFO in = describe(13, 7, 8);
        in.srcdepth = src;
        in.numcolours = 1 << src;
        for (int i = 0; i < 256; ++i) in.palette[i][0] = uint8_t(i), in.palette[i][1] = uint8_t(i * 3), in.palette[i][3] = 255;
        Bytes px(13 * 7);
        // Indices stay below the colour count so that they fit in src bits: at 4 bits, i = 3 gives
        // 21 % 16 = 5.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t((i * 7) % size_t(1 << src));
        ASSERT_TRUE(put(in, px.data(), 13)) << src;
        Bytes dib = board();
        ASSERT_GT(dib.size(), 40u);
        EXPECT_EQ(FSTREAM_getlittleendian(dib.data(), 4), 40u); // the information header, no "BM"
        EXPECT_EQ(FSTREAM_getlittleendian(&dib[32], 4), src <= 4 ? 16u : 256u);
        Image back = take();
        ASSERT_TRUE(back.ok) << src;
        EXPECT_EQ(back.info.id, PALDO_code("CLIP"));
        EXPECT_EQ(back.info.srcdepth, src);
        // Bitmap rows are padded to four bytes, so 13 pixels fill 8 bytes at 4 bits and 16 at 8
        // bits; equality shows the padding is gone.
        EXPECT_EQ(back.pixels, px);
        EXPECT_EQ(back.info.palette[5][1], 15);
    }
}

TEST(Clip, TrueColourRoundTrips) {
    memory();
    PALDOINFO in = describe(9, 5, 32);
    in.alphabits = 8;
    in.subtype = 2;
    in.compression = 1; // never run-length coded on the clipboard
    Bytes px = picture(9, 5, 8);
    // Each pixel gets its own alpha, from 3 up to 179, so a lost or shifted alpha byte would show.
    for (size_t i = 3; i < px.size(); i += 4) px[i] = uint8_t(i);
    ASSERT_TRUE(put(in, px.data(), 36));
    Image back = take();
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.info.subtype, 2);
    EXPECT_EQ(back.pixels, px);
}

TEST(Clip, MagickBitmapReadsAsTheFile) {
    if (!have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
    memory();
    std::string path = scratch("clip_src.bmp");
    Bytes rgb;
    Bytes px = picture(21, 11, 9);
    // Reverses the first three channels and drops the fourth, giving the byte order that the rgb:
    // input expects.
    for (size_t i = 0; i < px.size(); i += 4) rgb.insert(rgb.end(), {px[i + 2], px[i + 1], px[i]});
    save(scratch("clip_src.rgb"), rgb);
    for (const char* opts : {"-colors 16 -compress none BMP3:", "-type truecolor BMP3:", "-colors 100 -compress RLE BMP3:"}) {
        ASSERT_TRUE(run(convert() + " -size 21x11 -depth 8 rgb:" + scratch("clip_src.rgb") + " " + opts + path));
        Bytes f = load(path);
        ASSERT_TRUE(plat::clipboard_open());
        ASSERT_TRUE(plat::clipboard_empty());
        // A bitmap file starts with a 14-byte file header, which clipboard data leaves out.
        ASSERT_TRUE(plat::clipboard_set(plat::CLIPBOARD_DIB, f.data() + 14, f.size() - 14));
        plat::clipboard_close();
        Image fromfile = decode(PALDO_bmpmodule, path), fromclip = take();
        ASSERT_TRUE(fromfile.ok && fromclip.ok) << opts;
        EXPECT_EQ(fromclip.pixels, fromfile.pixels) << opts;
        EXPECT_EQ(0, std::memcmp(fromclip.info.palette, fromfile.info.palette, sizeof fromfile.info.palette));
        // Cut short, the bitmap gives no image and no over-read.
        ASSERT_TRUE(plat::clipboard_open());
        plat::clipboard_set(plat::CLIPBOARD_DIB, f.data() + 14, f.size() / 2);
        plat::clipboard_close();
        EXPECT_FALSE(take().ok) << opts;
    }
}

TEST(Clip, EdgeCases) {
    memory();
    PALDOINFO in = describe(2, 2, 32);
    Bytes px(16, 0x55);
    ASSERT_TRUE(put(in, px.data(), 8));
    EXPECT_FALSE(take(1).ok); // frame 1 of a one-image clipboard

    // Held by another thread, or unavailable: open and info fail.
    plat::clipboard_available(false);
    PALDOHANDLE* h = nullptr;
    EXPECT_EQ(C.open(&h, nullptr, 0, 0), 0);
    ASSERT_NE(h, nullptr); // stored all the same
    EXPECT_EQ(C.info(h, 0), nullptr);
    C.close(h);
    // Cleared so that wclose below cannot receive the handle already closed above.
    h = nullptr;
    EXPECT_EQ(C.wopen(&h, nullptr, 0, 1), 0);
    C.wclose(h);
    plat::clipboard_available(true);

    // Held by another thread: reading fails until that thread lets go, and
    // this one cannot close it for that thread.
    std::promise<void> opened, done;
    std::thread other([&] {
        // An ASSERT here would leave the lambda before opened is set, and the main thread would
        // wait forever.
        EXPECT_TRUE(plat::clipboard_open());
        opened.set_value();
        done.get_future().wait();
        plat::clipboard_close();
    });
    opened.get_future().wait();
    EXPECT_FALSE(take().ok);
    plat::clipboard_close();
    EXPECT_FALSE(plat::clipboard_open());
    done.set_value();
    // Joining first ensures the other thread has closed the clipboard before the last read.
    other.join();
    EXPECT_TRUE(take().ok);
}
