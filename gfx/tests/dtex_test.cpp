// The texture manager against the environment-driven fake driver: texture
// memory and the format words come from the environment, the driver's log
// shows each upload and selection.
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "gfx/tests/gfxtest.h"
#include "gfx/vortel/vortel.h"
#include "platform/module/module.h"
#include "sys/print/print.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Dtex : public gfxtest::Fixture {
  protected:
    void SetUp() override {
        Fixture::SetUp();
        VORTEL_selectbank(1);
    }
    void TearDown() override {
        DTEX_reset();
        DTEX_allocstore(0);
        DTEX_uselru();
        VORTEL_unloaddriver();
        for (const char* v : {"VTENV_TEXMEM", "VTENV_FORMATS", "VTENV_PALETTES"}) unsetenv(v);
        Fixture::TearDown();
    }
    // Binds the fake with texmem bytes of texture memory (16 bits a texel) and
    // the format words given (all usable when null).
    void bind(long texmem, const char* formats = nullptr, const char* palettes = nullptr) {
        setenv("VTENV_TEXMEM", std::to_string(texmem).c_str(), 1);
        if (formats) setenv("VTENV_FORMATS", formats, 1);
        if (palettes) setenv("VTENV_PALETTES", palettes, 1);
        ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
        clear();
    }
    static void* symbol(const char* name) { return plat::module_symbol(VORTEL_getmodule(), name); }
    static std::string calls() {
        auto log = reinterpret_cast<const char* (*)()>(symbol("fake_log"));
        return log ? log() : "";
    }
    static void clear() {
        auto fn = reinterpret_cast<void (*)()>(symbol("fake_clearlog"));
        if (fn) fn();
    }
    static DTEXTURE* make(int w, const char* name, int format = TEXTURE_RGB_565) {
        DTEXTURE* t = DTEX_create(w, w, format, 0, 0, name);
        EXPECT_NE(t, nullptr);
        std::vector<uint8_t> pixels(size_t(w) * w * 4, 0x5A);
        DTEX_setdata(t, pixels.data(), nullptr);
        return t;
    }
};

// Words of formats 0-13: everything usable but the ones listed.
std::string formatwords(std::initializer_list<int> missing) {
    std::string s;
    for (int f = 0; f < 14; ++f) {
        bool off = f == 0;
        for (int m : missing) off = off || m == f;
        s += (f ? "," : "") + std::string(off ? "0" : "1");
    }
    return s;
}

TEST_F(Dtex, TypeSizesCountEveryLevel) {
    bind(4 << 20);
    struct {
        int w, h, format, palette, levels, bytes;
    } cases[] = {
        {64, 64, TEXTURE_RGB_565, 0, 2, 8192 + 2048 + 512},
        {64, 64, TEXTURE_RGB_565, 0, 2 | (1 << 16), 10752}, // another stage: another type
        {32, 16, TEXTURE_ARGB_8888, 0, 0, 2048},
        {16, 16, TEXTURE_INDEX_4, TEXTURE_CLUT_565, 1, 128 + 32},
        {8, 8, TEXTURE_RGB_888, 0, 3, 192 + 48 + 12 + 3},
    };
    for (const auto& c : cases) {
        DTEXTURE* t = DTEX_create(c.w, c.h, c.format, c.palette, c.levels, "size");
        ASSERT_NE(t, nullptr);
        const DTEXTYPE* ty = DTEX_gettype(t->type);
        EXPECT_EQ(ty->bytes, c.bytes) << c.w << "x" << c.h << " format " << c.format;
        EXPECT_EQ(ty->format, c.format);
        EXPECT_EQ(t->copy->width, c.w);
        EXPECT_EQ(SHAPE_miplevels(t->copy), c.levels & 0xFF);
        EXPECT_EQ(t->palette != nullptr, c.format == TEXTURE_INDEX_4);
        EXPECT_GE(MEM_blocksize(t->copy), c.bytes + 16);
    }
    // The same values again find the first type: its texture number 1.
    DTEXTURE* again = DTEX_create(64, 64, TEXTURE_RGB_565, 0, 2, "again");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->type, 0);
    EXPECT_EQ(again->number, 1);
    EXPECT_EQ(DTEX_typecount(), 5);
    EXPECT_NE(DTEX_storeheap(), 0);
    DTEX_reset();
    EXPECT_EQ(DTEX_storeheap(), 0);
    EXPECT_EQ(DTEX_typecount(), 0);
}

TEST_F(Dtex, FormatChoiceFollowsPreferenceAndDriverWords) {
    // 8888 usable without alpha (bit 2); no alpha-intensity, no 1555.
    std::string words = formatwords({TEXTURE_ALPHAINTENSITY_44, TEXTURE_ARGB_1555});
    words.replace(2 * TEXTURE_ARGB_8888, 1, "5");
    bind(4 << 20, words.c_str(), "1,1,0,0"); // palette types 1 to 4
    struct {
        int format, palette, wantformat, wantpalette;
    } cases[] = {
        {TEXTURE_RGB_565, 0, TEXTURE_RGB_565, 0},
        {TEXTURE_ALPHAINTENSITY_44, 0, TEXTURE_ARGB_4444, 0},
        {TEXTURE_ARGB_8888, 0, TEXTURE_ARGB_4444, 0},                // 8888 would lose its alpha
        {TEXTURE_ARGB_8888 | DTEX_NOALPHA, 0, TEXTURE_ARGB_8888, 0}, // the caller does not need it
        {TEXTURE_INDEX_8, TEXTURE_CLUT_565, TEXTURE_INDEX_8, TEXTURE_CLUT_565},
        {TEXTURE_INDEX_8, TEXTURE_CLUT_888, TEXTURE_INDEX_8, TEXTURE_CLUT_565}, // 888 palettes not offered
        {TEXTURE_INDEX_8, 0, 0, 0},                                             // indexed without a palette
        {TEXTURE_NA, 0, 0, 0},
        {TEXTURE_ARGB_1555, 0, TEXTURE_ARGB_4444, 0},
    };
    for (const auto& c : cases) {
        int f = c.format, p = c.palette;
        DTEX_chooseformat(&f, &p);
        EXPECT_EQ(f, c.wantformat) << "format " << c.format;
        EXPECT_EQ(p, c.wantpalette) << "format " << c.format;
    }
    EXPECT_EQ(DTEX_bestformat(TEXTURE_RGB_888), TEXTURE_RGB_888);
    // Not indexed into indexed is never chosen.
    EXPECT_EQ(DTEX_formatcost(TEXTURE_RGB_565, 0, TEXTURE_INDEX_8, 2), 10000);
}

// The last palette-type word counts: the project's driver offers 8-bit
// textures with palettes of that type only.
TEST_F(Dtex, TheLastPaletteTypeWordIsOffered) {
    const char* game = std::getenv("HOCKEY_GAME_DIR");
    if (!game) GTEST_SKIP() << "HOCKEY_GAME_DIR not set";
    ASSERT_EQ(VORTEL_opendll((std::string(game) + "/brenka2z").c_str()), 1);
    const VORTELINFO* info = VORTEL.about();
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->palettecount, 4u);
    ASSERT_NE(info->palettes[4], 0u);
    // Its 32-bit palettes do not keep their alpha: an opaque 888 palette
    // goes there.
    int f = TEXTURE_INDEX_8, p = TEXTURE_CLUT_888;
    DTEX_chooseformat(&f, &p);
    EXPECT_EQ(f, TEXTURE_INDEX_8);
    EXPECT_EQ(p, TEXTURE_CLUT_8888);
}

TEST_F(Dtex, FormatCostOfIndexedPairs) {
    bind(4 << 20, nullptr, "0,0,0,1");
    int f = TEXTURE_INDEX_8, p = TEXTURE_CLUT_565;
    DTEX_chooseformat(&f, &p);
    EXPECT_EQ(f, TEXTURE_INDEX_8);
    EXPECT_EQ(p, TEXTURE_CLUT_8888); // the only type offered
    // Not indexed into indexed is never chosen.
    EXPECT_EQ(DTEX_formatcost(TEXTURE_RGB_565, 0, TEXTURE_INDEX_8, 2), 10000);
}

TEST_F(Dtex, AlphaIntensityBecomes4444) {
    bind(4 << 20, formatwords({TEXTURE_ALPHAINTENSITY_44}).c_str());
    DTEXTURE* t = DTEX_create(2, 2, TEXTURE_ALPHAINTENSITY_44, 0, 0, "ai44");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DTEX_gettype(t->type)->format, TEXTURE_ARGB_4444);
    const uint8_t texels[4] = {0xA5, 0x0F, 0xF0, 0x00};
    DTEX_setdata(t, texels, nullptr);
    uint16_t out[4];
    std::memcpy(out, t->pixels, sizeof out);
    EXPECT_EQ(out[0], 0xA555);
    EXPECT_EQ(out[1], 0x0FFF);
    EXPECT_EQ(out[2], 0xF000);
    EXPECT_EQ(out[3], 0x0000);
    EXPECT_TRUE(gfxtest::messages().empty());
    intptr_t info[6];
    ASSERT_EQ(DTEX_getinfo(t, info), 1);
    EXPECT_EQ(info[4], TEXTURE_ARGB_4444);
    EXPECT_EQ(info[5], TEXTURE_ALPHAINTENSITY_44);
    EXPECT_EQ(info[3], 0); // no palette
}

TEST_F(Dtex, SixtyFifthTypeEndsTheProgram) {
    bind(4 << 20);
    for (int i = 0; i < DTEX_MAXTYPES; ++i)
        ASSERT_NE(DTEX_create(1 + i, 1, TEXTURE_RGB_565, 0, 0, "t"), nullptr);
    EXPECT_EQ(DTEX_typecount(), 64);
    // A type already known is found again.
    EXPECT_NE(DTEX_create(5, 1, TEXTURE_RGB_565, 0, 0, "again"), nullptr);
    // A fresh process: the exit runs the file system's shutdown, whose
    // threads a forked child would not have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DTEX_create(100, 1, TEXTURE_RGB_565, 0, 0, "one more"), ::testing::ExitedWithCode(0), "");
}

TEST_F(Dtex, TwoSlotsServeThreeTexturesLeastRecentlyUsedFirst) {
    bind(2 * 16 * 16 * 2); // two 16 x 16 slots
    DTEXTURE* c = make(16, "C");
    DTEXTURE* b = make(16, "B");
    DTEXTURE* a = make(16, "A"); // the type's list: A, B, C
    // Before slots exist a selection draws untextured and changes nothing.
    EXPECT_EQ(DTEX_select(a), 1);
    EXPECT_EQ(DTEX_current(), nullptr);
    EXPECT_EQ(DTEX_allocslots(), 4); // tier -1 gives A, tier 3 B; in tier 4 C finds no room
    EXPECT_EQ(DTEX_allocslots(), -1);
    ASSERT_NE(a->slot, nullptr);
    ASSERT_NE(b->slot, nullptr);
    EXPECT_EQ(c->slot, nullptr);
    VORTELTEXTURE* aslot = a->slot;

    DTEX_select(a);
    DTEX_select(b);
    clear();
    // Selecting the current, uploaded texture again calls nothing.
    EXPECT_EQ(DTEX_select(b), reinterpret_cast<intptr_t>(b));
    EXPECT_EQ(calls(), "");
    DTEX_select(c);
    EXPECT_EQ(calls(), "settexture 0;tupdate pixels -;settexture texture;");
    EXPECT_EQ(c->slot, aslot);
    EXPECT_EQ(a->slot, nullptr);
    EXPECT_FALSE(DTEX_isresident(a));
    EXPECT_EQ(DTEX_current(), c);
    // The list is C, B: A takes B's slot now.
    VORTELTEXTURE* bslot = b->slot;
    DTEX_select(a);
    EXPECT_EQ(a->slot, bslot);

    // foreach: per type the textures without a slot first.
    std::vector<std::string> order;
    DTEX_foreach([](const DTEXFOREACH* r,
                    intptr_t user) { reinterpret_cast<std::vector<std::string>*>(user)->push_back(r->name); },
                 reinterpret_cast<intptr_t>(&order));
    EXPECT_EQ(order, (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(Dtex, StaticTexturesAreNotEvicted) {
    bind(2 * 8 * 8 * 2);
    DTEXTURE* c = make(8, "C");
    DTEXTURE* b = make(8, "B");
    DTEXTURE* a = DTEX_create(8, 8, TEXTURE_RGB_565 | DTEX_STATIC, 0, 0, "A");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(DTEX_isstatic(a));
    EXPECT_EQ(a->copy, nullptr);
    EXPECT_EQ(a->format, TEXTURE_RGB_565);
    DTEX_allocslots();
    DTEX_select(b);
    DTEX_select(a); // A is most recent, B least
    DTEX_select(c);
    EXPECT_NE(a->slot, nullptr);
    EXPECT_EQ(b->slot, nullptr);
    DTEX_select(a);
    DTEX_select(b); // the tail is C now
    EXPECT_EQ(c->slot, nullptr);
    // Evicting the most recently used: A is skipped.
    DTEX_select(a);
    DTEX_usemru();
    DTEX_select(c);
    EXPECT_EQ(b->slot, nullptr);
    EXPECT_NE(a->slot, nullptr);
}

TEST_F(Dtex, TiersGiveOneSlotEachThenReservesThenRoundRobin) {
    bind(4 << 20);
    // Two types of three textures; the 8-texel one reserves two for stage 0.
    for (int i = 0; i < 3; ++i) {
        make(8, "s");
        make(4, "t");
    }
    DTEX_reserve(0, 2, 8, 8, TEXTURE_RGB_565, 0, 0);
    DTEX_reserve(3, 9, 8, 8, TEXTURE_RGB_565, 0, 0); // no such stage
    ASSERT_EQ(DTEX_typecount(), 2);
    EXPECT_EQ(DTEX_gettype(0)->reserve[0], 2);
    clear();
    // Tier -1: 8, 4; tier 0: 8, 8 (the first type is done); tiers 3 and 4: 4 each.
    EXPECT_EQ(DTEX_allocslots(), 4);
    std::string log = calls(), order;
    for (size_t at = 0; (at = log.find("talloc ", at)) != std::string::npos; at += 7)
        order += log.substr(at + 7, 1);
    EXPECT_EQ(order, "848844");

    // Release keeps the data; a new division uploads again.
    DTEX_release();
    EXPECT_EQ(DTEX_current(), nullptr);
    for (int i = 0; i < 2; ++i)
        for (DTEXTURE* t = DTEX_gettype(i)->list; t; t = t->next) EXPECT_EQ(t->slot, nullptr);
    EXPECT_EQ(DTEX_allocslots(), 4);
}

TEST_F(Dtex, ATypeWithoutAnySlotDrawsUntextured) {
    bind(16 * 16 * 2); // room for the first type's slot only
    DTEXTURE* big = make(16, "big");
    DTEXTURE* small = make(8, "small");
    DTEX_allocslots();
    EXPECT_NE(big->slot, nullptr);
    EXPECT_EQ(small->slot, nullptr);
    clear();
    EXPECT_EQ(DTEX_select(small), 1);
    EXPECT_EQ(calls(), "settexture 0;");
    EXPECT_EQ(DTEX_current(), nullptr);
    // Both types failing with an empty one reports -1.
    DTEX_release();
    setenv("VTENV_TEXMEM", "16", 1);
    EXPECT_EQ(DTEX_allocslots(), -1);
}

TEST_F(Dtex, DestroyingAResidentTextureHandsItsSlotOn) {
    bind(2 * 8 * 8 * 2);
    DTEXTURE* c = make(8, "C");
    DTEXTURE* b = make(8, "B");
    DTEXTURE* a = make(8, "A");
    DTEX_allocslots();
    DTEX_select(b);
    DTEX_select(a);
    VORTELTEXTURE* aslot = a->slot;
    DTEX_destroy(a); // resident and current
    EXPECT_EQ(DTEX_current(), nullptr);
    EXPECT_EQ(c->slot, aslot); // the one without a slot takes it, not yet uploaded
    EXPECT_FALSE(c->flags & DTEXF_UPLOADED);
    const DTEXTYPE* ty = DTEX_gettype(0);
    EXPECT_EQ(ty->head, b);
    EXPECT_EQ(ty->tail, c);
    EXPECT_EQ(ty->list, b);
    clear();
    DTEX_select(c);
    EXPECT_EQ(calls(), "settexture 0;tupdate pixels -;settexture texture;");
    // Destroying the rest leaves empty, consistent lists.
    DTEX_destroy(b);
    DTEX_destroy(c);
    EXPECT_EQ(ty->head, nullptr);
    EXPECT_EQ(ty->tail, nullptr);
    EXPECT_EQ(ty->list, nullptr);
    EXPECT_NE(calls().find("tfree"), std::string::npos);
}

TEST_F(Dtex, ManagedPassThroughEntries) {
    bind(4 << 20);
    // Off: straight to the driver.
    VORTELTEXTURE* raw = DTEX_talloc(8, 8, TEXTURE_RGB_565, 0, 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(DTEX_typecount(), 0);
    DTEX_enable();
    VORTELTEXTURE* managed = DTEX_talloc(8, 8, TEXTURE_RGB_565, 0, 0);
    ASSERT_NE(managed, nullptr);
    EXPECT_EQ(DTEX_typecount(), 1);
    EXPECT_STREQ(DTEX_name(reinterpret_cast<DTEXTURE*>(managed)), "VORTEL");
    uint16_t pixels[64] = {};
    DTEX_tupdate(managed, pixels, nullptr);
    clear();
    DTEX_settexture(reinterpret_cast<intptr_t>(managed)); // allocates the slots first
    EXPECT_EQ(calls(), "talloc 8 8 4 0 0;tupdate pixels -;settexture texture;");
    EXPECT_TRUE(DTEX_isresident(reinterpret_cast<DTEXTURE*>(managed)));
    DTEX_disable();
}

} // namespace

namespace {

std::string g_report;
void capture(int, const char* text) {
    g_report += text;
}

TEST_F(Dtex, ReportNamesTypesAndResidentTextures) {
    bind(8 * 8 * 2);
    make(8, "second");
    make(8, "first");
    DTEX_allocslots();
    g_report.clear();
    PRINT_enabledevice(1, 0);
    PRINT_setdevice(5, "capture", capture);
    PRINT_enabledevice(5, 1);
    PRINT_enablechannel(6, 1);
    DTEX_report(6);
    PRINT_reset();
    EXPECT_EQ(g_report.rfind("Dynamic Texture manager current info\n", 0), 0u);
    EXPECT_NE(g_report.find("Width 8 Height 8 Format TEXTURE_RGB_565 ClutType 0 Bytes 128 Mips 0 Stage 0\n"),
              std::string::npos);
    EXPECT_NE(g_report.find("Texture number    1 name first currently In VRAM\n"), std::string::npos);
    EXPECT_NE(g_report.find("Texture number    0 name second currently Not In VRAM\n"), std::string::npos);
    EXPECT_NE(g_report.find("Total RAM overall 256 currently loaded in video mem 128\n"), std::string::npos);
}

} // namespace
