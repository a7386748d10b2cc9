// Draw targets: memory windows of every depth, selection, clipping, colour
// packing, and the driver's buffers through the recording fake driver.
#include "gfx/tests/draw_fixture.h"
#include "sys/input/host.h"

namespace {

using Window = Draw;
using WindowDriver = DrawDriver;

// Depth 555 must give the same record as 15, and depth 0 the same as 16.
TEST_F(Window, EveryDepthHasItsFormatAndRowLayout) {
    struct Case {
        // stride3 is the row length in bytes for three pixels, rounded up: at 4 bits, 12 bits take
        // 2 bytes. bpp and bits differ where 15 colour bits are stored in 16. shift is log2 of the
        // bytes per pixel at 8, 16 and 32 bits; the 24-bit row carries 1, which alone cannot
        // address three-byte pixels.
        int depth, type, bpp, bits, shift, stride3;
    } cases[] = {
        {4, 'z', 4, 4, 255, 2},   {8, '{', 8, 8, 0, 3},      {15, '~', 15, 16, 1, 6},
        {16, 'x', 16, 16, 1, 6},  {24, 0x7F, 24, 24, 1, 9},  {32, '}', 32, 32, 2, 12},
        {555, '~', 15, 16, 1, 6}, {4444, 'm', 16, 16, 1, 6}, {0, 'x', 16, 16, 1, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        WINDOW* w = WINDOW_allocate(3, 2, c.depth, 0);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->id, WINDOW_ID);
        EXPECT_EQ(w->type, c.type);
        EXPECT_EQ(w->bpp, c.bpp);
        EXPECT_EQ(w->bits, c.bits);
        EXPECT_EQ(w->shift, c.shift);
        EXPECT_EQ(w->stride, c.stride3);
        EXPECT_EQ(w->buffer, WINDOW_MEMORY);
        EXPECT_EQ(w->maxx, 3);
        EXPECT_EQ(w->maxy, 2);
        // The record, the shape header and the rows in one block.
        ASSERT_NE(w->shape, nullptr);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(w->shape), reinterpret_cast<uint8_t*>(w) + sizeof(WINDOW));
        EXPECT_EQ(w->pixels, SHAPE_pixels(w->shape));
        EXPECT_EQ(w->shape->type, c.type);
        EXPECT_EQ(w->shape->width, 3);
        EXPECT_GE(MEM_blocksize(w), int(sizeof(WINDOW) + sizeof(SHAPE)) + 2 * c.stride3);
        EXPECT_EQ(WINDOW_check(w), 1);
        EXPECT_EQ(WINDOW_destroy(w), 1);
    }
}

// Each call spoils one argument, so the refusal can be traced to it. Null is the only sign a
// caller gets, as no message is logged.
TEST_F(Window, AllocateRefusesSizesAndDepthsOutOfRange) {
    EXPECT_EQ(WINDOW_allocate(16385, 1, 16, 0), nullptr);
    EXPECT_EQ(WINDOW_allocate(1, 8193, 16, 0), nullptr);
    EXPECT_EQ(WINDOW_allocate(-1, 1, 16, 0), nullptr);
    EXPECT_EQ(WINDOW_allocate(4, 4, 12, 0), nullptr);
    EXPECT_TRUE(gfxtest::messages().empty());
}

TEST_F(Window, SelectingNothingLeavesAnEmptyRecordInTheScreenFormat) {
    // The display record gets a known format by hand, and the next window has 32 bits, so the
    // format found after deselecting cannot be left over from that window.
    WINDOW* d = WINDOW_getdisplay();
    d->type = 'x';
    d->bpp = 16;
    window(4, 4, 32);
    EXPECT_EQ(WINDOW_deselect(), 1);
    EXPECT_EQ(WINDOW_current.id, 0u);
    EXPECT_EQ(WINDOW_current.type, 'x');
    EXPECT_EQ(WINDOW_current.bpp, 16);
    EXPECT_EQ(WINDOW_current.width, 0);
    EXPECT_EQ(WINDOW_current.maxx, 0);
    EXPECT_EQ(WINDOW_current.pixels, nullptr);
    // Nothing to draw into: every drawer does nothing.
    WINDOW_fillrect(0, 0, 10, 10, 0xFFFF);
    WINDOW_plot(1, 1, 1);
    WINDOW_line(0, 0, 5, 5, 1);
    SHAPE* s = shape(4, 4, 16, [](int, int) { return 0x1234u; });
    SHAPE_draw(s, 0, 0);
    SHAPE_drawscaled(s, 0, 0, 8, 8);
    EXPECT_EQ(WINDOW_getpixel(1, 1), 0u);
    EXPECT_EQ(WINDOW_check(&WINDOW_current), 1);
}

TEST_F(Window, ClipRectanglesAreClampedToTheWindow) {
    window(640, 480, 16);
    EXPECT_EQ(WINDOW_setclip(-5, -5, 10000, 10000), 480);
    EXPECT_EQ(WINDOW_current.minx, 0);
    EXPECT_EQ(WINDOW_current.miny, 0);
    EXPECT_EQ(WINDOW_current.maxx, 640);
    EXPECT_EQ(WINDOW_current.maxy, 480);
    // The clip is 20 rows high yet the return is still 480: it is the window's height, not the
    // clip's. The float copies of the edges must follow in the same call.
    EXPECT_EQ(WINDOW_setclip(10, 20, 30, 40), 480);
    EXPECT_EQ(WINDOW_fminx, 10.0f);
    EXPECT_EQ(WINDOW_fminy, 20.0f);
    EXPECT_EQ(WINDOW_fmaxx, 30.0f);
    EXPECT_EQ(WINDOW_fmaxy, 40.0f);
    WINDOW_resetclip();
    EXPECT_EQ(WINDOW_current.maxx, 640);
    // With no window the default screen bounds the clip.
    WINDOW_deselect();
    // The empty record has width 0, so clamping to it would leave nothing; 640 by 480 is used
    // instead.
    EXPECT_EQ(WINDOW_setclip(0, 0, 9999, 9999), 480);
    EXPECT_EQ(WINDOW_current.maxx, 640);

    // A zeroed record with a size is enough here. Each edge is clamped on its own: -3 becomes 0, 7
    // stays, 200 becomes 100 and 60 becomes 50.
    WINDOW rec{};
    rec.width = 100, rec.height = 50;
    WINDOW_setwindowclip(&rec, -3, 7, 200, 60);
    EXPECT_EQ(rec.minx, 0);
    EXPECT_EQ(rec.miny, 7);
    EXPECT_EQ(rec.maxx, 100);
    EXPECT_EQ(rec.maxy, 50);
}

TEST_F(Window, AnInvertedClipRectangleIsEmptyForEveryDrawer) {
    window(16, 16, 16);
    // Left 10 lies beyond right 2, so no column satisfies both edges. The plots below go to (5,
    // 5), between the two, where code that swapped the edges would draw.
    WINDOW_setclip(10, 10, 2, 2);
    SHAPE* s = shape(8, 8, 16, [](int, int) { return 0xFFFFu; });
    SHAPE* t = shape(8, 8, 32, [](int, int) { return 0xFFFFFFFFu; });
    SHAPE_draw(s, 0, 0);
    SHAPE_drawkeyed(s, 0, 0);
    SHAPE_drawtransparent(t, 0, 0);
    SHAPE_drawtranslucent(t, 0, 0, 200);
    SHAPE_drawscaled(s, 0, 0, 16, 16);
    SHAPE_drawfiltered(t, 0, 0, 16, 16);
    WINDOW_fillrect(0, 0, 16, 16, 0xFFFF);
    WINDOW_clear(0xFFFF);
    WINDOW_plot(5, 5, 0xFFFF);
    WINDOW_blendplot(5, 5, 0xFFFFFFFF);
    WINDOW_line(0, 0, 15, 15, 0xFFFF);
    for (uint32_t p : pixels()) ASSERT_EQ(p, 0u);
    EXPECT_EQ(SCREEN_filesize(), 18);
}

TEST_F(Window, ColoursArePackedAndUnpackedInTheWindowFormat) {
    struct Case {
        int depth;
        // Packing drops low bits and unpacking leaves them zero. 0xFFFF8040 at 16 bits: red 0xFF
        // >> 3 is 31, green 0x80 >> 2 is 32, blue 0x40 >> 3 is 8, giving 0xFC08. Opaque black
        // packs to 0 there and comes back without alpha. At 15 bits the top bit keeps it apart as
        // 0x8000, and 0x00000008 gets that bit too despite its zero alpha.
        uint32_t colour, packed, back;
    } cases[] = {
        {15, 0x00000000, 0x0000, 0x00000000},     {15, 0xFF000000, 0x8000, 0xFF000000},
        {15, 0x00000008, 0x8001, 0xFF000008},     {15, 0xFFFFFFFF, 0xFFFF, 0xFFF8F8F8},
        {16, 0xFF000000, 0x0000, 0x00000000},     {16, 0xFFFF8040, 0xFC08, 0xFFF88040},
        {16, 0x12345678, 0x32AF, 0xFF305478},     {4444, 0x80FF4020, 0x8F42, 0x80F04020},
        {24, 0x00123456, 0x00123456, 0x00123456}, {32, 0x80123456, 0x80123456, 0x80123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        SCOPED_TRACE(c.colour);
        window(2, 2, c.depth);
        EXPECT_EQ(WINDOW_getcolour(c.colour), c.packed);
        EXPECT_EQ(WINDOW_tocolour(c.packed), c.back);
    }
}

TEST_F(Window, IndexedWindowsTakeTheNearestUsableEntry) {
    window(2, 2, 8);
    uint32_t pal[256];
    for (int i = 0; i < 256; ++i) pal[i] = 0xFF000000u;
    pal[7] = 0xFF102030;
    pal[9] = 0xFF102030; // a tie: the lower index wins
    // These are the only white and the only mid grey in the palette, so a search that considered
    // 254 and 255 would have to return them.
    pal[254] = 0xFFFFFFFF;
    pal[255] = 0xFF808080;
    PALETTE_set(0, 256, pal);
    EXPECT_EQ(WINDOW_getcolour(0xFF112131), 7u);
    // Exact matches at 254 and 255 are never taken.
    EXPECT_NE(WINDOW_getcolour(0xFFFFFFFF), 254u);
    EXPECT_NE(WINDOW_getcolour(0xFF808080), 255u);
    EXPECT_EQ(WINDOW_tocolour(7), 0xFF102030u);
    // Through the inverse table when there is one.
    ASSERT_EQ(PALETTE_buildinverse(), 1);
    EXPECT_EQ(WINDOW_getcolour(0xFF102030), 7u);
    SHAPE_freeinversetable();
}

TEST_F(Window, AWindowOverAShapeDrawsIntoTheShape) {
    SHAPE* s = shape(5, 3, 8, [](int, int) { return 0u; });
    WINDOW* w = WINDOW_fromshape(s, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->shape, s);
    EXPECT_EQ(w->pixels, SHAPE_pixels(s));
    EXPECT_EQ(w->stride, 5);
    EXPECT_EQ(w->type, '{');
    EXPECT_LT(MEM_blocksize(w), int(sizeof(WINDOW)) + 16);
    WINDOW_set(w);
    WINDOW_plot(4, 2, 77);
    // Row 2 times stride 5 plus column 4 is byte 14, the last of the shape's 15.
    EXPECT_EQ(SHAPE_pixels(s)[2 * 5 + 4], 77);
    // Destroying the window whose shape is current deselects first; the
    // shape stays.
    EXPECT_EQ(WINDOW_destroy(w), 1);
    EXPECT_EQ(WINDOW_current.id, 0u);
    EXPECT_EQ(WINDOW_current.shape, nullptr);
    EXPECT_EQ(SHAPE_pixels(s)[2 * 5 + 4], 77);

    // Copies only the header. The flag is the one change, so the refusal is due to the packed
    // type.
    SHAPE packed = *s;
    packed.type |= SHAPE_PACKED;
    EXPECT_EQ(WINDOW_fromshape(&packed, 0), nullptr);
}

TEST_F(Window, DestroyMarksTheRecordAndRefusesASecondDestroy) {
    WINDOW* w = WINDOW_allocate(4, 4, 16, 0);
    ASSERT_NE(w, nullptr);
    // Taken before the destroy, because w may not be read once its block is freed.
    WINDOW copy = *w;
    WINDOW_set(w);
    EXPECT_EQ(WINDOW_destroy(w), 1);
    EXPECT_EQ(WINDOW_current.id, 0u);
    // The record itself was freed; a copy that still says it is live is no
    // block of the pool, and one marked destroyed is refused outright.
    copy.id = WINDOW_DESTROYED;
    // The copy lives on the stack, so it has to be turned away by its id before any attempt to
    // free it.
    EXPECT_EQ(WINDOW_destroy(&copy), 0);
    EXPECT_EQ(WINDOW_destroy(nullptr), 0);
}

TEST_F(Window, CheckTellsValidFromDamagedRecords) {
    WINDOW* w = window(10, 10, 16);
    WINDOW empty{};
    EXPECT_EQ(WINDOW_check(&empty), 1);
    EXPECT_EQ(WINDOW_check(w), 1);
    // Each entry spoils one field of a good record. Some values are wrong only beside others: bpp
    // 15 does not go with type 'x', and width 9 is a legal size but disagrees with the shape's 10.
    struct Damage {
        const char* what;
        void (*apply)(WINDOW&);
    } damages[] = {
        {"id", [](WINDOW& r) { r.id = WINDOW_DESTROYED; }}, {"width", [](WINDOW& r) { r.width = 0; }},
        {"height", [](WINDOW& r) { r.height = 16385; }},    {"bpp", [](WINDOW& r) { r.bpp = 15; }},
        {"type", [](WINDOW& r) { r.type = 0x80 | 'x'; }},   {"clip", [](WINDOW& r) { r.maxx = 16385; }},
        {"negative clip", [](WINDOW& r) { r.minx = -1; }},  {"shape width", [](WINDOW& r) { r.width = 9; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        WINDOW r = *w;
        d.apply(r);
        EXPECT_EQ(WINDOW_check(&r), 0);
    }
}

TEST_F(Window, AddressesFollowTheStrideAndTheStorageBits) {
    // Seven pixels of 4 bits make 28 bits, so a row is 4 bytes and pixel 3 sits in byte 1 of it.
    // At 24 bits a row is 21 bytes and pixel 3 starts at byte 9, hence 42 + 9 = 51.
    window(7, 4, 4);
    EXPECT_EQ(WINDOW_pixeloffset(3, 2), 2 * 4 + 1);
    window(7, 4, 24);
    EXPECT_EQ(WINDOW_pixeloffset(3, 2), 2 * 21 + 9);
    EXPECT_EQ(WINDOW_pixeladdress(3, 2), WINDOW_current.pixels + 51);
    EXPECT_EQ(WINDOW_currentbuffer(), WINDOW_MEMORY);
}

// ---- Driver buffers ---------------------------------------------------------------------------

TEST_F(WindowDriver, SelectingTheDisplayLocksItAndFillsItsRecord) {
    ASSERT_EQ(WINDOW_display(), 1);
    // calls() holds what the driver was asked since the last clear(), in order, so the text also
    // fixes that the buffer is chosen before it is locked.
    EXPECT_EQ(calls(), "window 1;lockwindow;");
    const WINDOW* d = WINDOW_getdisplay();
    EXPECT_EQ(d->id, WINDOW_ID);
    EXPECT_EQ(d->width, 640);
    EXPECT_EQ(d->height, 480);
    EXPECT_EQ(d->maxx, 640);
    EXPECT_EQ(d->type, 'x');
    EXPECT_EQ(d->bpp, 16);
    EXPECT_EQ(d->stride, 1280);
    EXPECT_NE(d->pixels, nullptr);
    EXPECT_EQ(WINDOW_current.pixels, d->pixels);
    EXPECT_TRUE(WINDOW_software());
    EXPECT_EQ(WINDOW_defaultwidth(), 640);
    EXPECT_EQ(WINDOW_defaultdepth(), 16);

    // Again: the first lock is released before the new one.
    clear();
    ASSERT_EQ(WINDOW_display(), 1);
    EXPECT_EQ(calls(), "unlockwindow;window 0;window 1;lockwindow;");
    // A memory window releases the lock too.
    clear();
    window(4, 4, 16);
    EXPECT_EQ(calls(), "unlockwindow;window 0;");
    // The pointer is good only while the lock is held, so releasing the lock must clear it.
    EXPECT_EQ(WINDOW_getdisplay()->pixels, nullptr);
}

TEST_F(WindowDriver, AfterAFlipTheDisplayIsStillCurrentButDrawnThroughTheDriver) {
    ASSERT_EQ(WINDOW_display(), 1);
    clear();
    EXPECT_EQ(WINDOW_flip(), 1);
    // The lock is given up before the page flip, which is why the record below still names the
    // display but has no pixels.
    EXPECT_EQ(calls(), "unlockwindow;window 0;pageflip;");
    EXPECT_EQ(WINDOW_current.buffer, WINDOW_DISPLAY);
    EXPECT_EQ(WINDOW_current.pixels, nullptr);
    EXPECT_EQ(WINDOW_getdisplay()->pixels, nullptr);
    EXPECT_FALSE(WINDOW_software());
    clear();
    WINDOW_fillrect(0, 0, 10, 10, 0xFFFF);
    // With no pixels to write to, the fill goes out as one driver quad.
    EXPECT_EQ(count(calls(), "drawquad"), 1);
    EXPECT_EQ(WINDOW_flush(), 1);
}

TEST_F(WindowDriver, ARefusedLockLeavesTheFallbackWindowCurrent) {
    ASSERT_EQ(VORTEL.setvideomode(0, 0, 0), 1); // no mode: lockwindow fails
    clear();
    EXPECT_EQ(WINDOW_hidden(), 0);
    // No unlock follows, since the lock was never obtained.
    EXPECT_EQ(calls(), "window 2;lockwindow;");
    EXPECT_EQ(WINDOW_current.width, 8);
    EXPECT_EQ(WINDOW_current.height, 8);
    EXPECT_EQ(WINDOW_current.buffer, WINDOW_MEMORY);
    ASSERT_NE(WINDOW_current.pixels, nullptr);
    // Drawing goes on harmlessly into the fallback's pixels.
    WINDOW_clear(0x1234);
    EXPECT_EQ(WINDOW_getpixel(7, 7), 0x1234u);
}

TEST_F(WindowDriver, TheBufferHookMakesTheChosenBufferCurrentUnlocked) {
    ASSERT_EQ(WINDOW_display(), 1);
    clear();
    // Calls the driver entry directly, past the window functions. The hook's first part runs ahead
    // of the real entry, so the old lock is gone before buffer 2 is chosen; its second part runs
    // only when the driver reports success.
    ASSERT_EQ(VORTEL.window(2), 1);
    EXPECT_EQ(calls(), "unlockwindow;window 0;window 2;");
    EXPECT_EQ(WINDOW_current.buffer, WINDOW_HIDDEN);
    EXPECT_EQ(WINDOW_current.width, 640);
    EXPECT_EQ(WINDOW_current.pixels, nullptr);
    EXPECT_EQ(WINDOW_current.shape, nullptr);
    EXPECT_FALSE(WINDOW_software());
}

TEST_F(WindowDriver, RestoringAnUnlockedBufferOnlySelectsItAgain) {
    unlockeddisplay();
    WINDOWSAVE saved;
    WINDOW_save(&saved);
    window(4, 4, 32);
    clear();
    WINDOW_restore(&saved);
    EXPECT_EQ(calls(), "window 1;");
    EXPECT_EQ(WINDOW_current.buffer, WINDOW_DISPLAY);
    EXPECT_EQ(WINDOW_current.pixels, nullptr);

    // A locked record is locked afresh.
    ASSERT_EQ(WINDOW_display(), 1);
    // The saved record holds a pixel pointer that dies with the lock when the window is
    // deselected, so the restore has to lock again to get a new one.
    WINDOW_save(&saved);
    WINDOW_deselect();
    clear();
    WINDOW_restore(&saved);
    EXPECT_EQ(calls(), "window 1;lockwindow;");
    EXPECT_NE(WINDOW_current.pixels, nullptr);
}

} // namespace

TEST_F(Window, TheMouseMovesTheCursorWithNoDrawTargetSelected) {
    // The host links and DisplayRequest are globals, so both are copied here and put back at the
    // end. The checks are EXPECT, not ASSERT, so a failure cannot skip that.
    INPUTHOSTLINK saved = INPUT_host;
    WINDOW_bindmousehost();
    VORTELREQUEST request = DisplayRequest;
    DisplayRequest.width = 800;
    DisplayRequest.height = 600;
    EXPECT_EQ(INPUT_host.displaywidth(), 800);
    EXPECT_EQ(INPUT_host.displayheight(), 600);
    WINDOW* w = window(32, 16, 16);
    INPUT_host.drawsave();
    EXPECT_EQ(WINDOW_current.pixels, nullptr);
    INPUT_host.drawrestore();
    EXPECT_EQ(WINDOW_current.pixels, w->pixels);
    EXPECT_EQ(WINDOW_current.width, 32);
    DisplayRequest = request;
    INPUT_host = saved;
}
