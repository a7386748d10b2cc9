// Shared by the 2D drawing tests: memory windows made and freed per test,
// pixel helpers, and the recording fake driver with a display mode set, for
// the cases that draw through the driver.
#pragma once
#include "gfx/draw2d/draw2d.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/tests/gfxtest.h"
#include "gfx/tests/fakelog.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "platform/module/module.h"
#include "sys/file/file.h"

#include <cstring>
#include <string>
#include <vector>

class Draw : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        ASSERT_EQ(FILESYS_init(0, 0, 0), 1); // screenshots are saved through it
        WINDOW_reset();
        for (int i = 0; i < 256; ++i) palette_[i] = 0xFF000000u | uint32_t(i * 0x010101);
        PALETTE_set(0, 256, palette_);
        SHAPE_freeinversetable();
    }
    void TearDown() override {
        WINDOW_reset();
        for (WINDOW* w : windows_) WINDOW_destroy(w);
        windows_.clear();
        for (void* b : blocks_) MEM_free(b);
        blocks_.clear();
        Fixture::TearDown();
    }

    // A memory window, made current with its whole area as clip rectangle.
    WINDOW* window(int width, int height, int depth) {
        WINDOW* w = WINDOW_allocate(width, height, depth, 0);
        EXPECT_NE(w, nullptr);
        if (!w) return nullptr;
        windows_.push_back(w);
        std::memset(w->pixels, 0, size_t(w->stride) * size_t(height));
        WINDOW_set(w);
        return w;
    }
    // A shape whose pixel (x, y) is value(x, y), freed at the end of the test.
    template <class F>
    SHAPE* shape(int width, int height, int depth, F value) {
        SHAPE* s = SHAPE_create(width, height, depth, 0);
        EXPECT_NE(s, nullptr);
        if (!s) return nullptr;
        blocks_.push_back(s);
        int bpp = SHAPE_bitdepth(s), row = SHAPE_rowbytes(s);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set(SHAPE_pixels(s) + y * row, x, bpp, value(x, y));
        return s;
    }
    void keep(void* block) { blocks_.push_back(block); }

    static void set(uint8_t* row, int x, int bpp, uint32_t v) {
        switch (bpp) {
        case 4:
            row[x / 2] = uint8_t((x & 1) ? (row[x / 2] & 0x0F) | (v << 4) : (row[x / 2] & 0xF0) | (v & 15));
            break;
        case 8:
            row[x] = uint8_t(v);
            break;
        case 15:
        case 16:
            row[2 * x] = uint8_t(v), row[2 * x + 1] = uint8_t(v >> 8);
            break;
        case 24:
            row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
            break;
        default:
            std::memcpy(row + 4 * x, &v, 4);
            break;
        }
    }
    // Every pixel of the current window, row by row.
    static std::vector<uint32_t> pixels() {
        std::vector<uint32_t> out;
        WINDOW saved = WINDOW_current;
        WINDOW_resetclip();
        for (int y = 0; y < WINDOW_current.height; ++y)
            for (int x = 0; x < WINDOW_current.width; ++x) out.push_back(WINDOW_getpixel(x, y));
        WINDOW_current = saved;
        return out;
    }

    uint32_t palette_[256];

  private:
    std::vector<WINDOW*> windows_;
    std::vector<void*> blocks_;
};

// The recording fake driver bound in bank 1, its first mode (640 x 480 x 16)
// set, the buffer hook in place.
class DrawDriver : public Draw, protected FakeLog {
  protected:
    void SetUp() override {
        Draw::SetUp();
        VORTEL_selectbank(1);
        ASSERT_EQ(VORTEL_opendll("vtrecord"), 1);
        VORTEL.init();
        ASSERT_EQ(VORTEL.setvideomode(1, 2, 0), 1);
        auto keepfn = reinterpret_cast<void (*)(int)>(symbol("fake_keepvertices"));
        ASSERT_NE(keepfn, nullptr);
        keepfn(1);
        WINDOW_hookdriver();
        clear();
    }
    void TearDown() override {
        WINDOW_reset();
        WINDOW_unhookdriver();
        if (VORTEL.restore) VORTEL.restore();
        VORTEL_unloaddriver();
        Draw::TearDown();
    }
    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // The display selected and left unlocked, as after a page flip.
    static void unlockeddisplay() {
        ASSERT_EQ(WINDOW_display(), 1);
        WINDOW_flip();
        clear();
    }
};
