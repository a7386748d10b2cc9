// Texture pages over the texture manager and a fake driver whose texture
// memory and formats come from the environment: shapes packed one to a page
// and by their positions, the texture rectangles, the page texels read from
// the manager's copies, reduction to the page size limit, post-processing,
// binding and look-ups.
#include "engine/texpage/texpage.h"
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "gfx/clip/clip.h"
#include "gfx/tests/fakelog.h"
#include "gfx/tests/gfxtest.h"
#include "gfx/vortel/vortel.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/shapes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Runs the texture page manager over a fake driver and reads the results from page texels, shape
// entries and the driver's log. Tests make shapes in memory, load them through file(), add them to
// a group and have its pages built, either by BuildPages or for all groups by
// DoneCreatingTextures. The manager, the texture layer and the driver are global state, so the
// fixture sets them up and tears them down around each test. The files it loaded are freed only
// after the manager is shut down.
class TexPages : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        VORTEL_selectbank(1);
        bind(8 << 20);
    }
    void TearDown() override {
        gTexPageManager.Shutdown();
        for (SHAPEFILE* f : files_) MEM_free(f);
        DTEX_reset();
        DTEX_allocstore(0);
        VORTEL_unloaddriver();
        unsetenv("VTENV_TEXMEM");
        Fixture::TearDown();
    }
    // The environment variable has to be set before the driver is opened, since the fake takes its
    // memory size from there. SetUp has already bound a driver when a test calls this again, so
    // the old one is unloaded first. A failed ASSERT leaves only this helper, not the calling
    // test.
    void bind(long texmem) {
        VORTEL_unloaddriver();
        setenv("VTENV_TEXMEM", std::to_string(texmem).c_str(), 1);
        ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
        gTexPageManager.Init(12 << 20);
    }
    // The fixture owns the loaded file and frees it in TearDown, so tests must not free it. The
    // checks are EXPECT because ASSERT can't be used in a function that returns a value; after a
    // failed load the caller gets null.
    SHAPEFILE* file(std::vector<mkdata::FshShape> shapes) {
        mkdata::Bytes bytes = mkdata::write_fsh(shapes);
        EXPECT_FALSE(bytes.empty());
        SHAPEFILE* f = SHAPE_loadimage("pages.fsh", bytes.data(), bytes.size(), 0, 1);
        EXPECT_NE(f, nullptr);
        if (f) files_.push_back(f);
        return f;
    }
    // Every texel is the same 5-6-5 value, stored low byte first: 0xF800 becomes 0x00, 0xF8. The
    // position matters only to tests that place shapes by it.
    static mkdata::FshShape flat(const char* name, int w, int h, uint16_t texel, int x = 0, int y = 0) {
        mkdata::FshShape s;
        s.name = name, s.type = SHAPE_TYPE565, s.width = w, s.height = h, s.x = x, s.y = y;
        for (int i = 0; i < w * h; ++i) s.pixels.push_back(uint8_t(texel)), s.pixels.push_back(uint8_t(texel >> 8));
        return s;
    }
    // The row length is the current size, not the nominal one: a 256 page reduced to 128 has rows
    // of 128 texels. The result is the raw 16 bits, to be read in the page's own format.
    static uint16_t texel(const CTexPage* p, int x, int y) {
        const uint8_t* px = p->Texture()->pixels + (size_t(y) * size_t(p->CurrentSize()) + size_t(x)) * 2;
        return uint16_t(px[0] | px[1] << 8);
    }
    std::vector<SHAPEFILE*> files_;
};

TEST_F(TexPages, OnePagePerShapeSizesScalesAndMapsEachShape) {
    CTexGroup* g = gTexPageManager.NewGroup("art", TEXG_BUILD);
    std::vector<mkdata::FshShape> art = {flat("wide", 100, 30, 0xF800), flat("huge", 300, 200, 0x07E0),
                                         flat("tiny", 1, 1, 0x001F)};
    // An 8-bit shape whose black entry is lifted off pure black.
    mkdata::FshShape idx;
    idx.name = "idx", idx.type = SHAPE_TYPE8, idx.width = idx.height = 4;
    idx.pixels.assign(16, 1);
    idx.pixels[0] = 0;
    idx.palette = mkdata::FshPalette{'*', {0xFF000000, 0xFFFFFFFF}};
    art.push_back(idx);
    SHAPEFILE* f = file(art);
    g->AddShapes(f);
    g->BuildPages();
    ASSERT_TRUE(g->Built());
    ASSERT_EQ(g->OwnPageCount(), 4);
    // Page sides are powers of two that hold the larger side of the shape: 100 gives 128 and 4
    // gives 4. 300 stops at 256, and 1 gives 2.
    EXPECT_EQ(g->GetPage(0)->Size(), 128);
    EXPECT_EQ(g->GetPage(1)->Size(), 256);
    EXPECT_EQ(g->GetPage(2)->Size(), 2);
    EXPECT_EQ(g->GetPage(3)->Size(), 4);

    const TexShapeEntry* wide = g->FindShape("wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->page, 0);
    // The rectangle runs between texel centres, half a texel inside the shape, so filtering at its
    // edges doesn't pull in the neighbours: 100 wide gives 0.5 to 99.5.
    EXPECT_FLOAT_EQ(wide->left, 0.5f / 128);
    EXPECT_FLOAT_EQ(wide->right, 99.5f / 128);
    EXPECT_FLOAT_EQ(wide->bottom, 29.5f / 128);
    EXPECT_EQ(texel(g->GetPage(0), 99, 29), 0xF800);
    EXPECT_EQ(texel(g->GetPage(0), 100, 0), TEXPAGE_CLEAR);

    // 300 x 200 scaled by 256 / 300: the entry keeps the scaled size.
    const TexShapeEntry* huge = g->FindShape("huge");
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(huge->Width(), 256);
    // 200 x 256 / 300 is 170.67, cut down to 170, so row 200 below is already clear.
    EXPECT_EQ(huge->Height(), 170);
    EXPECT_FLOAT_EQ(huge->right, 255.5f / 256);
    EXPECT_EQ(texel(g->GetPage(1), 200, 100), 0x07E0);
    EXPECT_EQ(texel(g->GetPage(1), 10, 200), TEXPAGE_CLEAR);

    // Index 0 was black: drawn as a near black, not keyed away, and the file's
    // palette is as it was.
    EXPECT_NE(texel(g->GetPage(3), 0, 0), TEXPAGE_CLEAR);
    EXPECT_EQ(texel(g->GetPage(3), 1, 0), 0xFFFF);
    const uint8_t* clut = SHAPE_pixels(SHAPE_clut(SHAPE_find(f, "idx")));
    EXPECT_EQ(clut[2], 0);
}

TEST_F(TexPages, PositionedShapesShareAndNeverLeaveTheirPages) {
    // The x position picks the page in steps of 256 and the remainder is the column on it.
    CTexGroup* g = gTexPageManager.NewGroup("pos", TEXG_BUILD | TEXG_NOREDUCE);
    SHAPEFILE* a = file({flat("a", 64, 64, 0x1111, 0, 0), flat("b", 20, 10, 0x2222, 300, 16),
                         flat("edge", 100, 8, 0x3333, 200, 100), flat("off", 8, 8, 0x4444, 0, 300)});
    SHAPEFILE* b = file({flat("c", 16, 16, 0x5555 ^ 0x0101, 8, 0)});
    g->AddShapes(a);
    // The pages exist as soon as the shapes are added, before anything is built. That count is
    // what the next file's pages are numbered from.
    EXPECT_EQ(g->OwnPageCount(), 2);
    g->AddShapes(b); // its page base is 2
    g->BuildPages();
    ASSERT_EQ(g->OwnPageCount(), 3);

    const CTexPage* p0 = g->GetPage(0);
    const CTexPage* p1 = g->GetPage(1);
    EXPECT_EQ(p0->Size(), 256);
    EXPECT_EQ(p1->Offset(), 256);
    EXPECT_EQ(p1->Size(), 64); // the largest extent of its column: 44 + 20
    // Offsets go on in steps of 256 across files, so page 2 starts at 512. Its shape ends at
    // column 8 + 16 = 24, which gives a side of 32.
    EXPECT_EQ(g->GetPage(2)->Offset(), 512);
    EXPECT_EQ(g->GetPage(2)->Size(), 32);

    // x 300 is page 1, column 44.
    const TexShapeEntry* e = g->FindShape("b");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->page, 1);
    EXPECT_FLOAT_EQ(e->left, 44.5f / 64);
    EXPECT_FLOAT_EQ(e->top, 16.5f / 64);
    EXPECT_EQ(texel(p1, 44, 16), 0x2222);
    EXPECT_EQ(texel(p1, 43, 16), TEXPAGE_CLEAR);
    SHAPE* bs = SHAPE_find(a, "b");
    EXPECT_FLOAT_EQ(p1->ShapeU(bs, 0), 44.5f / 64);
    EXPECT_FLOAT_EQ(p0->ShapeU(bs, 0), 0.0f) << "outside page 0's range";
    // Worked out from the shape's x alone, 300 / 256, without a group and so without the base page
    // of its file.
    EXPECT_EQ(CTexGroup::ShapePage(bs), 1);

    // A shape crossing the right edge is scaled into the page.
    const TexShapeEntry* edge = g->FindShape("edge");
    // It starts at column 200 of page 0, which leaves 256 - 200 = 56 of its 100 columns.
    EXPECT_EQ(edge->Width(), 56);
    EXPECT_LE(edge->right, 1.0f);
    EXPECT_EQ(texel(p0, 255, 100), 0x3333);

    // Not on a page: an entry without a rectangle.
    const TexShapeEntry* off = g->FindShape("off");
    // The name is still found, so a null check on the entry is not enough to tell that a shape has
    // no place on a page.
    EXPECT_EQ(off->right, 0.0f);
    // The second file's shape on its base page.
    EXPECT_EQ(g->FindShape("c")->page, 2);
    EXPECT_EQ(texel(g->GetPage(2), 8, 0), 0x5555 ^ 0x0101);
}

TEST_F(TexPages, LittleTextureMemoryReducesPagesAndKeepsTheirRectangles) {
    bind(2 << 20);
    // Makes sure the small memory size really reached the driver, 2 MB being under the 3 MB
    // compared with here; otherwise the test could run without the condition it is about.
    ASSERT_LT(VORTEL.about()->textureramsize, 0x300000u);
    gTexPageManager.SetPageSizeLimit(128);
    auto art = [] {
        mkdata::FshShape s = flat("chk", 256, 256, 0);
        for (int i = 0; i < 256 * 256; ++i) {
            // With 256 texels to a row, bit 0 of i is the column's parity and bit 8 the row's.
            // Their exclusive or is a checker of single texels.
            uint16_t v = ((i & 1) ^ ((i >> 8) & 1)) ? 0xFFFF : 0x0000;
            s.pixels[size_t(2 * i)] = uint8_t(v), s.pixels[size_t(2 * i + 1)] = uint8_t(v >> 8);
        }
        return s;
    };
    SHAPEFILE* f = file({art(), flat("lit", 10, 10, 0x8410, 0, 0)});
    CTexGroup* reduced = gTexPageManager.NewGroup("small", TEXG_BUILD);
    CTexGroup* kept = gTexPageManager.NewGroup("full", TEXG_BUILD | TEXG_NOREDUCE);
    reduced->AddShapes(f);
    // Both groups get the same file, so only the no-reduce flag sets their pages apart.
    kept->AddShapes(f);
    gTexPageManager.DoneCreatingTextures();
    EXPECT_EQ(gTexPageManager.TexturesPending(), 0);
    const CTexPage* r = reduced->GetPage(0);
    // The nominal size stays at 256 after reduction; only the current size tells how many texels
    // are stored.
    EXPECT_EQ(r->Size(), 256);
    EXPECT_EQ(r->CurrentSize(), 128);
    EXPECT_EQ(kept->GetPage(0)->CurrentSize(), 256);
    for (int i = 0; i < 2; ++i) {
        const TexShapeEntry* a = reduced->GetShape(i);
        const TexShapeEntry* b = kept->GetShape(i);
        // Rectangles are fractions of the page, so halving its texels must not change them. The
        // unreduced group gives the values to compare with.
        EXPECT_EQ(a->left, b->left);
        EXPECT_EQ(a->right, b->right);
        EXPECT_EQ(a->bottom, b->bottom);
    }
    // Each texel the average of a 2 x 2 block: a checker turns grey.
    uint16_t grey = texel(r, 5, 5);
    // Two white and two black texels average to 31 x 2 / 4 = 15.5 in red, rounded up to 16.
    EXPECT_EQ(grey >> 11, 16);
    EXPECT_EQ(texel(r, 100, 60), grey);
    // A page within the limit stays as it is.
    EXPECT_EQ(reduced->GetPage(1)->CurrentSize(), 16);

    // Drawing into a reduced page goes through a full-size image.
    CTexPage* page = reduced->GetPage(0);
    ASSERT_NE(page->Lock(), nullptr);
    // The clip is given in nominal coordinates, 256 and not 128. The stored texels are read only
    // after Unlock, which brings the drawing down to the reduced copy.
    page->SetClip(0, 0, 256, 256);
    page->SetColour(0xF800);
    page->Unlock();
    EXPECT_EQ(texel(r, 64, 64), 0xF800);
}

TEST_F(TexPages, UncoveredTexelsOfAlphaPagesAndFourBitAlphaConversion) {
    CTexGroup* g3 = gTexPageManager.NewGroup("t3", TEXG_BUILD | TEXG_TYPE3);
    g3->SetFillColour(0x801F);
    CTexGroup* g7 = gTexPageManager.NewGroup("t7", TEXG_BUILD | TEXG_TYPE7);
    mkdata::FshShape argb;
    argb.name = "argb", argb.type = SHAPE_TYPE8888, argb.width = 2, argb.height = 1;
    // Bytes run blue, green, red, alpha. The top nibbles of the first texel, put in alpha, red,
    // green, blue order, make 0x8F21.
    argb.pixels = {0x10, 0x20, 0xF0, 0x80, 0x11, 0x22, 0x33, 0x00}; // the second texel transparent
    mkdata::FshShape hi;
    hi.name = "hi", hi.type = SHAPE_TYPE1555, hi.width = 1, hi.height = 1;
    hi.pixels = {0x1F, 0x7C}; // 1555 magenta
    SHAPEFILE* f = file({flat("x", 3, 3, 0x07E0), argb, hi});
    g3->AddShapes(f);
    g7->AddShapes(f);
    g3->BuildPages();
    g7->BuildPages();
    ASSERT_EQ(g3->GetPage(0)->Type(), TEXTURE_ARGB_1555);
    // The 3 x 3 shape lies on a 4 x 4 page, so the last row and column are uncovered and show the
    // fill colour set before the build.
    EXPECT_EQ(texel(g3->GetPage(0), 3, 3), 0x801F);
    // Green goes from six bits to five, 0x07E0 to 0x03E0, and the alpha bit 0x8000 is added.
    EXPECT_EQ(texel(g3->GetPage(0), 0, 0), 0x83E0) << "opaque green";
    ASSERT_EQ(g7->GetPage(1)->Type(), TEXTURE_ARGB_4444);
    EXPECT_EQ(texel(g7->GetPage(1), 0, 0), 0x8F21);
    // The texel therefore keeps what uncovered texels of such a page hold, a grey with alpha 0.
    EXPECT_EQ(texel(g7->GetPage(1), 1, 0), 0x0888) << "alpha 0 is not written";
    // The texel is 0x7C1F, and 0x7C1F & 0x1F40 is 0x1C00, not zero.
    EXPECT_EQ(texel(g7->GetPage(2), 0, 0), 0x8F0F) << "16-bit texels with any of the bits 0x1F40 get alpha 8";
}

TEST_F(TexPages, BindingLookupsMergesAndTheSlotTable) {
    CTexGroup* g = gTexPageManager.NewGroup("bind", TEXG_BUILD);
    CTexGroup* other = gTexPageManager.NewGroup("more", TEXG_BUILD);
    g->AddShapes(file({flat("ab", 4, 4, 1), flat("AB", 4, 4, 2)}));
    other->AddShapes(file({flat("zz", 8, 8, 3)}));
    gTexPageManager.DoneCreatingTextures();

    EXPECT_EQ(g->FindShape("AB"), g->GetShape(1)) << "names compare with regard to case";
    EXPECT_EQ(g->FindShape("Ab"), nullptr);

    gTexPageManager.SelectGroup(g);
    gTexPageManager.BindPage(1);
    EXPECT_EQ(DTEX_current(), g->GetPage(1)->Texture());
    // Clears the selection behind the manager's back. The manager compares with the page number it
    // remembers, so code that selects textures directly must bind -1 before the same page can be
    // bound again.
    DTEX_select(nullptr);
    gTexPageManager.BindPage(1); // already bound: nothing happens
    EXPECT_EQ(DTEX_current(), nullptr);
    gTexPageManager.BindPage(-1);
    EXPECT_EQ(gTexPageManager.CurrentPage(), -1);
    gTexPageManager.BindPage(0xFF);
    EXPECT_EQ(DTEX_current(), nullptr);

    // The other group's pages follow the two of this one, so its page 0 becomes 2 and the entry's
    // page number is shifted to match. The page object is shared, not copied.
    g->Merge(other);
    EXPECT_EQ(g->PageCount(), 3);
    const TexShapeEntry* zz = g->FindShape("zz");
    ASSERT_NE(zz, nullptr);
    EXPECT_EQ(zz->page, 2);
    EXPECT_EQ(g->GetPage(2), other->GetPage(0));
    // An override changes what GetPage returns for that number; clearing it brings back the
    // group's own page.
    g->SetPageOverride(0, other->GetPage(0));
    EXPECT_EQ(g->GetPage(0), other->GetPage(0));
    g->ClearPageOverride(0);
    EXPECT_NE(g->GetPage(0), other->GetPage(0));

    // An entry drawn as a screen quad: its page bound, its size scaled, its
    // rectangle as texture coordinates, the colour on every corner.
    RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
    // The fake driver's function is looked up by name and cast to its signature. Vertices are kept
    // from keep(1) until keep(0), so the draw has to come between the two.
    auto keep = reinterpret_cast<void (*)(int)>(FakeLog::symbol("fake_keepvertices"));
    ASSERT_NE(keep, nullptr);
    keep(1);
    FakeLog::clear();
    const TexShapeEntry* ab = g->FindShape("ab");
    // The scales are separate for x and y: the 4 x 4 shape becomes 8 wide and 4 high, which puts
    // the corner opposite 10, 20 at 18, 24.
    g->DrawShape(ab, 10, 20, 2.0f, 1.0f, 0x80FF0000);
    keep(0);
    EXPECT_EQ(DTEX_current(), g->GetPage(0)->Texture());
    auto drawn = FakeLog::drawn();
    ASSERT_EQ(drawn.size(), 4u) << FakeLog::calls();
    EXPECT_EQ(drawn[0].x, 10.0f);
    EXPECT_EQ(drawn[2].x, 18.0f);
    EXPECT_EQ(drawn[2].y, 24.0f);
    EXPECT_EQ(drawn[0].u, ab->left);
    EXPECT_EQ(drawn[2].v, ab->bottom);
    EXPECT_EQ(drawn[3].colour, 0x80FF0000u);
    EXPECT_FLOAT_EQ(drawn[1].z, 0.01f);

    // The slot table holds 300 textures; a page past it has none.
    CTexGroup* many = gTexPageManager.NewGroup("many", 0);
    while (gTexPageManager.SlotCount() < TEXPAGE_MAXSLOTS) ASSERT_TRUE(many->GetPage(many->AddPage("p", 2))->Valid());
    // The page is still added and can be fetched; only Valid tells that it has no texture.
    EXPECT_FALSE(many->GetPage(many->AddPage("p", 2))->Valid());
    gTexPageManager.FreeGroup(many);
    // The pages of the first two groups remain. Merging took no further slot, as the merged page
    // is the same object.
    EXPECT_EQ(gTexPageManager.SlotCount(), 3);
}

} // namespace
