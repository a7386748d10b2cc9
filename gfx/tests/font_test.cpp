// Fonts through a counting driver: layout, glyph lookup, tabs, the space
// rule, the index buffer, ramps and their uploads, clipping, meshes,
// extents, and resources that are refused.
#include "gfx/font/font.h"
#include "gfx/shape/shape.h"
#include "gfx/tests/gfxtest.h"
#include "tools/mkdata/lib/fonts.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// What the counting driver saw.
struct Seen {
    // Counts of the driver calls since the last reset. Tests replace the whole record or clear
    // single members between steps.
    int tcreate = 0, tupdate = 0, tfree = 0, settexture = 0, draws = 0, allocs = 0, frees = 0;
    bool refusetexture = false;
    uint32_t ramp[16] = {};
    std::vector<FONTVERTEX> quads; // the drawn vertices, in index order
};
Seen seen;
// Only its address matters: it is a non-null handle for a texture that does not exist.
int texturetoken;

void* c_tcreate(int, int, int) {
    ++seen.tcreate;
    return seen.refusetexture ? nullptr : &texturetoken;
}
int c_tupdate(void*, const uint8_t*, const uint32_t* ramp) {
    ++seen.tupdate;
    // Keeps the latest 16 colours only, so a test sees the ramp of the last upload.
    std::memcpy(seen.ramp, ramp, sizeof seen.ramp);
    return 1;
}
void c_tfree(void*) {
    ++seen.tfree;
}
void c_settexture(void*) {
    ++seen.settexture;
}
void c_draw(int quads, FONTVERTEX* v, const uint32_t* indices) {
    ++seen.draws;
    // Follows the indices instead of copying the vertices in order, so a wrong index buffer shows
    // up as wrong corners. Each quad adds four vertices.
    for (int i = 0; i < 4 * quads; ++i) seen.quads.push_back(v[indices[i]]);
}
void* c_alloc(int bytes) {
    ++seen.allocs;
    return MEM_alloc("FONTTEST", bytes, 0);
}
void c_free(void* p) {
    ++seen.frees;
    MEM_free(p);
}
// Filled by position, so the order must match the members of FONTDRIVER.
const FONTDRIVER counting = {c_tcreate, c_tupdate, c_tfree, c_settexture, c_draw, c_alloc, c_free};

// A font of solid boxes: each code a w x h glyph with the advance given, in
// a row of the atlas.
mkdata::FfnFont boxes(const std::vector<uint16_t>& codes, int w = 4, int h = 6, int advance = 5) {
    mkdata::FfnFont f;
    f.ascent = 7;
    f.descent = 2;
    // Each glyph's cell is one texel wider than the glyph, so at the default width of 4 the glyphs
    // start at u 0, 5, 10 and so on.
    f.atlaswidth = int(codes.size()) * (w + 1);
    f.atlasheight = h;
    // Every texel is at the top level, 15, the gaps between glyphs included.
    f.coverage.assign(size_t(f.atlaswidth) * size_t(h), 15);
    for (size_t i = 0; i < codes.size(); ++i) {
        mkdata::FfnGlyph g;
        g.code = codes[i];
        g.width = w, g.height = h;
        g.x = int(i) * (w + 1);
        g.advance = advance;
        // Puts the box one pixel below the pen's line, which is why text printed at y 0 with these
        // fonts has its corners at y 1.
        g.yoffset = 1;
        f.glyphs.push_back(g);
    }
    return f;
}

// Installs the counting driver for each test and destroys the fonts made through make while that
// driver is still in place, so its calls are still the ones used.
class Font : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        seen = Seen{};
        FONT_setdriver(&counting);
    }
    void TearDown() override {
        for (FONT* f : fonts_) FONT_destroy(f);
        fonts_.clear();
        FONT_shutdowndefault();
        FONT_setdriver(nullptr);
        Fixture::TearDown();
    }
    FONT* make(const mkdata::FfnFont& font) {
        // The bytes are kept in the fixture, so they are there until after TearDown has destroyed
        // the font made from them.
        resources_.push_back(mkdata::write_ffn(font));
        FONT* f = FONT_createsize(resources_.back().data(), resources_.back().size());
        EXPECT_NE(f, nullptr);
        // A refused font is returned as null and not kept, so TearDown destroys only real ones.
        if (f) fonts_.push_back(f);
        return f;
    }
    FONT* defaultfont() {
        FONT_initdefault();
        return FONT_getdefault();
    }
    // The top-left corners of the quads drawn so far.
    static std::vector<std::pair<float, float>> corners() {
        std::vector<std::pair<float, float>> out;
        // Every fourth vertex, as a quad's first one is its top left. The pairs come in drawing
        // order.
        for (size_t i = 0; i < seen.quads.size(); i += 4) out.emplace_back(seen.quads[i].x, seen.quads[i].y);
        return out;
    }
    std::vector<FONT*> fonts_;
    std::vector<mkdata::Bytes> resources_;
};

using XY = std::vector<std::pair<float, float>>;

TEST_F(Font, BuiltInFont) {
    size_t size = 0;
    const uint8_t* r = FONT_defaultresource(&size);
    const char* why = nullptr;
    ASSERT_EQ(FONT_check(r, size, &why), 1) << why;
    FONT* f = defaultfont();
    ASSERT_NE(f, nullptr);
    // The codes 32 to 142, both included: 142 - 32 + 1 = 111.
    EXPECT_EQ(f->glyphcount, 111);
    EXPECT_EQ(f->atlas->width, 128);
    EXPECT_EQ(f->atlas->height, 91);
    // 'A' (8 high, no offset) makes the ascent 8 and the descent 10 - 8.
    EXPECT_EQ(f->ascent, 8);
    EXPECT_EQ(f->descent, 2);
    EXPECT_EQ(f->lineheight, 10);
    const FONTGLYPH* a = FONT_findglyph(f, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->x, 8);
    EXPECT_EQ(a->y, 26);
    EXPECT_EQ(a->advance, 8);
    // Its top row ".###.." at atlas x 8: the even texel is the high nibble.
    const uint8_t* row = reinterpret_cast<const uint8_t*>(f->atlas) + 16 + 26 * 64 + 4;
    // Two texels share a byte, so a row of 128 takes 64 bytes and x 8 is byte 4 of row 26, behind
    // 16 bytes of header. The texels 0, F, F, F, 0, 0 pack into 0F, FF, 00.
    EXPECT_EQ(row[0], 0x0F);
    EXPECT_EQ(row[1], 0xFF);
    EXPECT_EQ(row[2], 0x00);
    // Every printable code has a glyph of its own.
    for (unsigned c = 32; c <= 142; ++c) EXPECT_EQ(FONT_findglyph(f, c)->code, c);
    EXPECT_EQ(FONT_indexsize(), 400);
}

TEST_F(Font, QuadsOfAText) {
    FONT* f = defaultfont();
    // Only one corner is coloured, so the expected list shows that the second vertex is the top
    // right and that the others keep white.
    FONT_setattr(f, FONT_ATTR_TOPRIGHT, int32_t(0xFF00FF00));
    FONT_setattrf(f, FONT_ATTR_Z, 0.25f);
    FONT_print(f, 10, 20, "AB");
    ASSERT_EQ(seen.quads.size(), 8u);
    const FONTVERTEX* q = seen.quads.data();
    struct {
        float x, y, u, v;
        uint32_t colour;
    } want[4] = {{10, 20, 8, 26, 0xFFFFFFFF},
                 {18, 20, 16, 26, 0xFF00FF00},
                 {18, 28, 16, 34, 0xFFFFFFFF},
                 {10, 28, 8, 34, 0xFFFFFFFF}};
    // The vertices run clockwise from the top left, and u and v are atlas texels: 'A' is at 8, 26
    // and is 8 by 8.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].x, want[i].x) << i;
        EXPECT_EQ(q[i].y, want[i].y) << i;
        EXPECT_EQ(q[i].u, want[i].u) << i;
        EXPECT_EQ(q[i].v, want[i].v) << i;
        EXPECT_EQ(q[i].colour, want[i].colour) << i;
        EXPECT_EQ(q[i].z, 0.25f);
        EXPECT_EQ(q[i].rhw, 1.0f);
    }
    // The second glyph starts one advance further on, 10 + 8.
    EXPECT_EQ(q[4].x, 18.0f);
    // Scaled by 2 and sheared by 0.5: the top moves right by ascent x scale x shear.
    seen.quads.clear();
    FONT_setattrf(f, FONT_ATTR_XSCALE, 2.0f);
    FONT_setattrf(f, FONT_ATTR_YSCALE, 2.0f);
    // Integer attributes are 16.16 fixed point, so 0x8000 is 0.5.
    FONT_setattr(f, FONT_ATTR_SHEAR, 0x8000);
    FONT_print(f, 0, 0, "A");
    ASSERT_EQ(seen.quads.size(), 4u);
    EXPECT_EQ(seen.quads[0].x, 8.0f);  // (8 x 2 - 0) x 0.5
    EXPECT_EQ(seen.quads[1].x, 24.0f); // + 8 x 2
    EXPECT_EQ(seen.quads[3].x, 0.0f);  // -(16 - 16) x 0.5
    EXPECT_EQ(seen.quads[3].y, 16.0f);
    // One reset puts the scale back to 1 and the shear back to 0.
    FONT_setattr(f, FONT_ATTR_RESET, 0);
    EXPECT_EQ(FONT_getattrf(f, FONT_ATTR_XSCALE), 1.0f);
    EXPECT_EQ(FONT_getattrf(f, FONT_ATTR_SHEAR), 0.0f);
}

TEST_F(Font, CaseFallbackAndMissingGlyphs) {
    // B lies at atlas x 0 and a at 5, so the u values below tell which glyph was really drawn.
    FONT* f = make(boxes({'B', 'a'}));
    FONT_print(f, 0, 0, "AB?b");
    // A falls back to a, B is itself, ? has no glyph and takes no space, b
    // falls back to B.
    EXPECT_EQ(corners(), (XY{{0, 1}, {5, 1}, {10, 1}}));
    EXPECT_EQ(seen.quads[0].u, 5.0f); // a's atlas place
    EXPECT_EQ(seen.quads[4].u, 0.0f);
    // Latin-1 capitals and small letters fall back the same way.
    FONT* g = make(boxes({0xE9}));
    seen.quads.clear();
    // 0xC9 is the capital of 0xE9, 0x20 below it just as in ASCII, and the font holds only the
    // small letter.
    FONT_print(g, 0, 0, "\xC9");
    EXPECT_EQ(seen.quads.size(), 4u);
}

TEST_F(Font, TabsNewlinesAndSpaces) {
    FONT* f = defaultfont();
    const int stops[] = {100, 200};
    FONT_settabs(f, 2, stops);
    int back[2] = {};
    EXPECT_EQ(FONT_gettabs(f, 2, back), 2);
    EXPECT_EQ(back[1], 200);
    // A tab goes to the first stop beyond the pen. From 100 the stop at 100 does not count and 200
    // is taken, from 250 none is left and the pen stays, and from 50 it goes to 100.
    FONT_print(f, 100, 0, "\tX");
    FONT_print(f, 250, 0, "\tX");
    FONT_print(f, 50, 0, "\tX");
    EXPECT_EQ(corners(), (XY{{200, 0}, {250, 0}, {100, 0}}));

    seen.quads.clear();
    FONT_settabs(f, 0, nullptr);
    FONT_print(f, 0, 0, "\tX\nY"); // no stops: a tab is a space
    // The tab moves by the 8 of a space, and the newline returns to the starting x and goes down
    // one line height of 10.
    EXPECT_EQ(corners(), (XY{{8, 0}, {0, 10}}));

    // A space over a transparent background only moves the pen; over an
    // opaque one its glyph is drawn.
    seen.quads.clear();
    FONT_print(f, 0, 0, "A B");
    // B stands at 16, so the space took its 8 although no quad was drawn for it.
    EXPECT_EQ(corners(), (XY{{0, 0}, {16, 0}}));
    seen.quads.clear();
    FONT_setattr(f, FONT_ATTR_BACKGROUND, int32_t(0xFF000000));
    FONT_print(f, 0, 0, "A B");
    EXPECT_EQ(corners(), (XY{{0, 0}, {8, 0}, {16, 0}}));
}

TEST_F(Font, EmptyTextDoesNothing) {
    FONT* f = defaultfont();
    // Cleared after the default font exists, so that whatever making it costs is not counted
    // against the prints.
    seen = Seen{};
    FONT_print(f, 0, 0, "");
    const uint16_t none[] = {0};
    FONT_printw(f, 0, 0, none);
    FONT_print(f, 0, 0, nullptr);
    EXPECT_EQ(seen.allocs, 0);
    EXPECT_EQ(seen.draws, 0);
    EXPECT_EQ(seen.tupdate, 0);
}

TEST_F(Font, IndexBufferGrows) {
    FONT* f = defaultfont();
    // Room for 100 quads at four indices each, so the 100 characters printed next fit exactly.
    EXPECT_EQ(FONT_indexsize(), 400);
    FONT_print(f, 0, 0, std::string(100, 'x').c_str());
    EXPECT_EQ(FONT_indexsize(), 400);
    FONT_print(f, 0, 0, std::string(150, 'x').c_str());
    // 150 characters need 600 indices, which is more than 400, and the buffer doubles to 800.
    EXPECT_EQ(FONT_indexsize(), 800);
    // The quads of both prints together, 100 + 150.
    EXPECT_EQ(seen.quads.size(), 4u * 250);
    FONT_print(f, 0, 0, std::string(1000, 'x').c_str()); // four a character is more than double
    // 1000 characters need 4000 indices. Doubling 800 would give only 1600, so the size needed is
    // taken instead.
    EXPECT_EQ(FONT_indexsize(), 4000);
    // The indices of the last text name every vertex in order.
    EXPECT_EQ(seen.quads.back().x, 999 * 8.0f);
}

TEST_F(Font, RampUploadedOncePerColour) {
    FONT* f = defaultfont();
    FONT_print(f, 0, 0, "A");
    FONT_print(f, 0, 0, "B");
    EXPECT_EQ(seen.tcreate, 1);
    // Printing other characters in the same colours needs no new ramp.
    EXPECT_EQ(seen.tupdate, 1);
    FONT_setattr(f, FONT_ATTR_FOREGROUND, int32_t(0xFFFF0000));
    FONT_print(f, 0, 0, "A");
    EXPECT_EQ(seen.tupdate, 2);
    FONT_setattr(f, FONT_ATTR_FOREGROUND, int32_t(0xFFFF0000)); // no change
    FONT_print(f, 0, 0, "A");
    // Setting the colour it already has does not count as a change, so the ramp is not sent again.
    EXPECT_EQ(seen.tupdate, 2);
    EXPECT_EQ(seen.tcreate, 1);
    EXPECT_EQ(seen.ramp[15], 0xFFFF0000u);
    EXPECT_EQ(seen.ramp[0], 0x00FF0000u); // the foreground with alpha 0
    // Level i weighs the foreground i / 15.
    EXPECT_EQ(seen.ramp[5], 0x55FF0000u);
    // Between, a batch binds the texture once.
    seen.settexture = 0;
    FONT_beginbatch();
    FONT_print(f, 0, 0, "A");
    FONT_print(f, 0, 0, "B");
    FONT_endbatch();
    // Both prints use the same font, so the second finds its texture already bound.
    EXPECT_EQ(seen.settexture, 1);
}

TEST_F(Font, RampStyles) {
    mkdata::FfnFont outline = boxes({'A'});
    outline.style = FONT_STYLE_OUTLINE;
    mkdata::FfnFont shadow = boxes({'A'});
    shadow.style = FONT_STYLE_SHADOW;
    FONT* o = make(outline);
    FONT* s = make(shadow);
    FONT* p = make(boxes({'A'}));
    // The style can be read back as a number, and the three fonts differ in nothing else.
    EXPECT_EQ(FONT_getattr(o, FONT_ATTR_STYLE), 3);
    EXPECT_EQ(FONT_getattr(s, FONT_ATTR_STYLE), 4);
    EXPECT_EQ(FONT_getattr(p, FONT_ATTR_STYLE), 2);
    uint32_t ramp[16];
    FONT_setattr(o, FONT_ATTR_FOREGROUND, int32_t(0xFFFFFFFF));
    FONT_setattr(o, FONT_ATTR_OUTLINE, int32_t(0xFF000000));
    FONT_buildramp(o, ramp); // background alpha 0: treated as 0
    EXPECT_EQ(ramp[0], 0u);
    EXPECT_EQ(ramp[1], 0xFF000000u);
    // 255 / 2 is rounded down to 127, or 0x7F.
    EXPECT_EQ(ramp[3], 0x7F000000u); // (outline + 0) / 2
    // 255 / 5 is 51, or 0x33, in all four channels, because the background counts as 0 in its
    // alpha as well.
    EXPECT_EQ(ramp[5], 0x33333333u); // (4 x 0 + white) / 5
    EXPECT_EQ(ramp[9], 0xFFFFFFFFu);
    // The colour channels give 4 x 255 / 5 = 204, or 0xCC, while both colours are opaque and the
    // alpha stays 0xFF.
    EXPECT_EQ(ramp[10], 0xFFCCCCCCu); // (4 white + black) / 5
    EXPECT_EQ(ramp[14], 0u);
    FONT_setattr(s, FONT_ATTR_SHADOW, int32_t(0xFF000000));
    FONT_buildramp(s, ramp);
    EXPECT_EQ(ramp[0], 0x00000000u); // the shadow with alpha 0
    EXPECT_EQ(ramp[4], 0x7F000000u); // halfway to the shadow
    // The shadow reaches full strength at level 8, and the upper half of the ramp runs from there
    // to the foreground at 15.
    EXPECT_EQ(ramp[8], 0xFF000000u);
    EXPECT_EQ(ramp[15], 0xFFFFFFFFu);
}

TEST_F(Font, AttributesAndLineHeight) {
    FONT* f = defaultfont();
    FONT_setattrf(f, FONT_ATTR_YSCALE, 2.0f);
    FONT_setattrf(f, FONT_ATTR_LINEHEIGHT, 20.0f);
    // The line height is set and read in scaled pixels but stored without the scale: 20 / 2 = 10,
    // and 30 / 2 = 15 below.
    EXPECT_EQ(f->lineheight, 10);
    EXPECT_EQ(FONT_getattrf(f, FONT_ATTR_LINEHEIGHT), 20.0f);
    FONT_setattr(f, FONT_ATTR_LINEHEIGHT, 30 << 16);
    EXPECT_EQ(f->lineheight, 15);
    EXPECT_EQ(FONT_getattr(f, FONT_ATTR_LINEHEIGHT), 30 << 16);
    // A value set as a float reads back in 16.16 fixed point through the integer call.
    EXPECT_EQ(FONT_getattr(f, FONT_ATTR_YSCALE), 2 << 16);
    FONT_setattr(f, FONT_ATTR_CLIP, 1);
    EXPECT_TRUE(f->flags & FONTF_CLIP);
    FONT_setattr(f, FONT_ATTR_CLIP, 2); // only 1 sets
    EXPECT_FALSE(f->flags & FONTF_CLIP);
    FONT_setattr(f, FONT_ATTR_COLOUR, 0x12345678);
    // The single colour attribute reaches the corners too, here checked on one of them.
    EXPECT_EQ(FONT_getattr(f, FONT_ATTR_BOTTOMLEFT), 0x12345678);
    FONT_setattr(f, FONT_ATTR_RHW, 1 << 15);
    // 1 << 15 is half of 1 << 16, the fixed-point 1.
    EXPECT_EQ(FONT_getattrf(f, FONT_ATTR_RHW), 0.5f);
    EXPECT_EQ(FONT_getattr(f, FONT_ATTR_ENCODING), 0);
}

TEST_F(Font, KerningMovesThePen) {
    mkdata::FfnFont k = boxes({'A', 'V'});
    k.kerning.push_back({'A', 'V', -2});
    k.kerning.push_back({'V', 'A', 3});
    FONT* f = make(k);
    EXPECT_EQ(FONT_getattr(f, FONT_ATTR_KERNING), 1);
    FONT_print(f, 0, 0, "AVAA");
    // Each step is the advance of 5 plus the pair's kerning: 5 - 2 = 3, then 3 + 5 + 3 = 11, and
    // 11 + 5 = 16 for the pair AA, which has no entry.
    EXPECT_EQ(corners(), (XY{{0, 1}, {3, 1}, {11, 1}, {16, 1}}));
    seen.quads.clear();
    FONT_setattr(f, FONT_ATTR_KERNING, 0);
    FONT_print(f, 0, 0, "AV");
    EXPECT_EQ(corners(), (XY{{0, 1}, {5, 1}}));
    // A table set by the caller.
    static const FONTKERN mine[] = {{'A', 'A', 10}};
    // The size is given in bytes, not in entries.
    FONT_setkerning(f, mine, sizeof mine);
    FONT_setattr(f, FONT_ATTR_KERNING, 1);
    seen.quads.clear();
    FONT_print(f, 0, 0, "AA");
    // The caller's table gives 5 + 10 = 15.
    EXPECT_EQ(corners(), (XY{{0, 1}, {15, 1}}));
}

TEST_F(Font, ClippingDropsAndCutsQuads) {
    FONT* f = defaultfont();
    // Left, top, right and bottom: the window runs from x 4 to x 20 and is taller than the line,
    // so only the sides cut.
    FONT_setclip(f, 4, 0, 20, 100);
    FONT_setattr(f, FONT_ATTR_CLIP, 1);
    FONT_print(f, 0, 0, "ABCD"); // quads at 0, 8, 16 and 24
    // Three quads of four vertices, as D lies wholly outside and is dropped.
    ASSERT_EQ(seen.quads.size(), 12u);
    // A is cut at x 4: half its width, half its u span.
    EXPECT_EQ(seen.quads[0].x, 4.0f);
    // A starts at atlas x 8 and loses 4 texels on its left.
    EXPECT_EQ(seen.quads[0].u, 12.0f);
    EXPECT_EQ(seen.quads[1].x, 8.0f);
    EXPECT_EQ(seen.quads[3].x, 4.0f);
    // B is whole, C cut at 20, D gone.
    EXPECT_EQ(seen.quads[4].x, 8.0f);
    // Vertex 9 is the top right of the third quad, C.
    EXPECT_EQ(seen.quads[9].x, 20.0f);
    EXPECT_EQ(seen.quads[9].u, 28.0f); // C sits at atlas x 24: cut after 4 of its 8 texels
}

TEST_F(Font, MeshesMoveAndRecolour) {
    FONT* f = defaultfont();
    FONTMESH* m = FONT_createmesh(f, 10, 10, "AB");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count, 8);
    // The pen after the last glyph: 10 + 2 x 8.
    EXPECT_EQ(m->endx, 26.0f);
    m->wantx = 30;
    m->wanty = 5;
    m->colour[2] = 0xFF0000FF;
    // The wanted place and colours are only notes until drawing, and these bits tell FONT_drawmesh
    // which of them to apply.
    m->pending = FONTMESH_MOVE | FONTMESH_COLOURS;
    FONT_drawmesh(m);
    // The bits are cleared once applied, so the second draw below does not move the mesh again.
    EXPECT_EQ(m->pending, 0u);
    EXPECT_EQ(corners(), (XY{{30, 5}, {38, 5}}));
    EXPECT_EQ(seen.quads[2].colour, 0xFF0000FFu);
    EXPECT_EQ(seen.quads[1].colour, 0xFFFFFFFFu);
    // Drawing again changes nothing.
    seen.quads.clear();
    FONT_drawmesh(m);
    EXPECT_EQ(corners(), (XY{{30, 5}, {38, 5}}));
    FONT_freemesh(m);
    FONT_drawmesh(nullptr);
    FONT_freemesh(nullptr);
    // Null meshes are not fatal: each call leaves one message, in the order of the calls.
    EXPECT_EQ(gfxtest::messages(),
              (std::vector<std::string>{"FONT_drawmesh - NULL mesh\n", "FONT_freemesh - NULL mesh\n"}));
}

TEST_F(Font, Extents) {
    FONT* f = defaultfont();
    float x, y, w, h;
    FONT_getextent(f, "AB", &x, &y, &w, &h);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(w, 16.0f);
    // The height of the glyphs, not the line height of 10.
    EXPECT_EQ(h, 8.0f);
    FONT_getextent(f, "A ", &x, &y, &w, &h); // the blank's advance counts
    EXPECT_EQ(w, 16.0f);
    FONT_getextent(f, "", &x, &y, &w, &h);
    EXPECT_EQ(x + y + w + h, 0.0f);
    const uint16_t wide[] = {'A', '\n', 'A', 0};
    FONT_getextentw(f, wide, &x, &y, &w, &h);
    // The second line starts 10 down and its glyph is 8 high.
    EXPECT_EQ(h, 18.0f);
}

TEST_F(Font, PrintfIsBounded) {
    FONT* f = defaultfont();
    std::string longtext(2000, 'x');
    FONT_printf(f, 0, 0, "%s%d", longtext.c_str(), 42);
    // The text would be 2002 characters long and is cut to 511, losing the number at its end.
    EXPECT_EQ(seen.quads.size(), 4u * 511);
    seen.quads.clear();
    FONT_printf(f, 0, 0, "%d:%02d", 3, 7);
    // Prints 3:07, four glyphs.
    EXPECT_EQ(seen.quads.size(), 4u * 4);
}

TEST_F(Font, TextureRefusedDrawsNothing) {
    FONT* f = defaultfont();
    seen.refusetexture = true;
    FONT_print(f, 0, 0, "A");
    EXPECT_EQ(seen.draws, 0);
    // The flag stays set after a refusal, so the next print tries the texture again instead of
    // drawing without one.
    EXPECT_TRUE(f->flags & FONTF_RAMP);
    seen.refusetexture = false;
    FONT_print(f, 0, 0, "A");
    EXPECT_EQ(seen.draws, 1);
    EXPECT_FALSE(f->flags & FONTF_RAMP);
}

TEST_F(Font, OldResourcesHaveShorterGlyphRecords) {
    mkdata::FfnFont old = boxes({'A', 'B'});
    old.version = 100;
    old.kerning.push_back({'A', 'B', 5}); // not read before version 200
    FONT* f = make(old);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->flags & FONTF_OWNGLYPHS);
    // The pair added above is in the resource, but the version makes the loader pass over it.
    EXPECT_EQ(f->kerncount, 0);
    FONT_print(f, 0, 0, "AB");
    // B stands at 5. With the kerning of 5 it would be at 10.
    EXPECT_EQ(corners(), (XY{{0, 1}, {5, 1}}));
    EXPECT_EQ(seen.quads[4].u, 5.0f);
}

// Offsets of the header fields the corruptions change.
void set32(mkdata::Bytes& b, size_t at, uint32_t v) {
    // Copies the bytes instead of casting the pointer, so the offset need not be aligned.
    std::memcpy(&b[at], &v, 4);
}
uint32_t get32(const mkdata::Bytes& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

TEST_F(Font, CorruptResourcesAreRefused) {
    mkdata::FfnFont k = boxes({'A', 'B'});
    k.kerning.push_back({'A', 'B', 1});
    const mkdata::Bytes good = mkdata::write_ffn(k);
    // The unspoiled resource has to pass, or the refusals below would prove nothing.
    ASSERT_EQ(FONT_check(good.data(), good.size(), nullptr), 1);
    // The header holds the kerning table's offset at byte 24 and the atlas's at byte 28. The cases
    // that spoil those parts need them.
    const uint32_t atlas = get32(good, 28), kern = get32(good, 24);
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // both offsets as arguments.
        void (*spoil)(mkdata::Bytes& b, uint32_t atlas, uint32_t kern);
        size_t keep; // bytes handed over (0: all)
    } cases[] = {
        {"truncated header", [](mkdata::Bytes&, uint32_t, uint32_t) {}, 20},
        {"cut short", [](mkdata::Bytes&, uint32_t, uint32_t) {}, 100},
        {"size field past the block",
         [](mkdata::Bytes& b, uint32_t, uint32_t) { set32(b, 4, uint32_t(b.size() + 1)); }, 0},
        {"glyph table offset", [](mkdata::Bytes& b, uint32_t, uint32_t) { set32(b, 20, 0xFFFFFFF0u); }, 0},
        {"glyph count", [](mkdata::Bytes& b, uint32_t, uint32_t) { b[10] = 0xFF, b[11] = 0xFF; }, 0},
        {"kerning offset", [](mkdata::Bytes& b, uint32_t, uint32_t) { set32(b, 24, uint32_t(b.size() - 2)); },
         0},
        {"kerning count", [](mkdata::Bytes& b, uint32_t, uint32_t k) { set32(b, k, 0x20000000u); }, 0},
        {"atlas offset", [](mkdata::Bytes& b, uint32_t, uint32_t) { set32(b, 28, 0x7FFFFFFFu); }, 0},
        {"atlas type", [](mkdata::Bytes& b, uint32_t a, uint32_t) { b[a] = '{'; }, 0},
        {"atlas height", [](mkdata::Bytes& b, uint32_t a, uint32_t) { b[a + 6] = 0x00, b[a + 7] = 0x40; }, 0},
        {"glyph outside the atlas", [](mkdata::Bytes& b, uint32_t, uint32_t) { b[32 + 12 + 4] = 200; }, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so that one fault at a time is tested.
        mkdata::Bytes b = good;
        c.spoil(b, atlas, kern);
        size_t size = c.keep ? c.keep : b.size();
        gfxtest::messages().clear();
        EXPECT_EQ(FONT_createsize(b.data(), size), nullptr) << c.what;
        // Exactly one message, which shows that the loader stops at the first fault it meets.
        ASSERT_EQ(gfxtest::messages().size(), 1u) << c.what;
        // A search limited to position 0 tests only the beginning, so the message may go on with
        // details.
        EXPECT_EQ(gfxtest::messages()[0].rfind("FONT_create - Corrupt font resource", 0), 0u) << c.what;
    }
    // Without the block's size the header's own bounds the offsets.
    mkdata::Bytes b = good;
    // The atlas offset now equals the block's length, the first position past its end.
    set32(b, 28, uint32_t(b.size()));
    EXPECT_EQ(FONT_create(b.data()), nullptr);
    // Shift-JIS is refused with its own message.
    b = good;
    b[14] = 2;
    gfxtest::messages().clear();
    EXPECT_EQ(FONT_createsize(b.data(), b.size()), nullptr);
    EXPECT_EQ(gfxtest::messages(),
              (std::vector<std::string>{"FONT_create - Shiftjis fonts no longer supported, use Unicode\n"}));
}

TEST_F(Font, BuilderRendersTheFreeFont) {
    mkdata::FfnFont font;
    std::string error;
    ASSERT_TRUE(mkdata::render_ffn(mkdata::font_source(false), 12, mkdata::font_codes(), font, &error))
        << error;
    EXPECT_GT(font.ascent, 8);
    FONT* f = make(font);
    ASSERT_NE(f, nullptr);
    const FONTGLYPH* a = FONT_findglyph(f, 'A');
    ASSERT_NE(a, nullptr);
    EXPECT_GT(a->width, 4);
    EXPECT_GT(a->advance, 4);
    EXPECT_NE(FONT_findglyph(f, 0xE9), nullptr); // é
    // Coverage between empty and full: the glyphs are anti-aliased.
    bool partial = false;
    // Levels run from 0 to 15, so a single one in between is enough.
    for (uint8_t level : font.coverage) partial = partial || (level > 0 && level < 15);
    EXPECT_TRUE(partial);
    std::vector<mkdata::ArchiveEntry> all;
    ASSERT_TRUE(mkdata::build_fonts(all, &error)) << error;
    // Each of the four fonts built must also pass the check the loader uses.
    ASSERT_EQ(all.size(), 4u);
    for (const auto& e : all) EXPECT_EQ(FONT_check(e.data.data(), e.data.size(), nullptr), 1) << e.name;
}

} // namespace
