// The front end's font list: one node per id, selection, measuring with
// fonts that are not loaded, and printing without a current font.
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/fontlist.h"
#include "gfx/font/font.h"

namespace {

using FontList = menutest::Menu;

// The built-in font's resource in a block of its own, as a loaded file is.
void* font_block(size_t* size) {
    const uint8_t* resource = FONT_defaultresource(size);
    void* block = MEM_alloc("font", int(*size), 0);
    std::memcpy(block, resource, *size);
    return block;
}

TEST_F(FontList, OneNodePerIdAndSelection) {
    FONTLIST_Clear(); // the machinery started it with the game's fonts
    size_t size;
    void* block = font_block(&size);
    EXPECT_EQ(FONTLIST_Add(block, size, 1), 1); // not started
    ASSERT_EQ(FONTLIST_Start(), 0);
    ASSERT_EQ(FONTLIST_Add(block, size, 1), 0);
    int id = -1;
    EXPECT_EQ(FONTLIST_CurrentId(&id), 0);
    EXPECT_EQ(id, 1);
    // A second add of the id fails; loading it again only selects it.
    void* again = font_block(&size);
    EXPECT_EQ(FONTLIST_Add(again, size, 1), 1);
    MEM_free(again);
    EXPECT_EQ(FONTLIST_Load(1), 0);
    EXPECT_EQ(FONTLIST_Count(), 1);
    // Measuring an unloaded id: 0 x 0, the current font kept.
    int w = 5, h = 5;
    EXPECT_EQ(FONTLIST_ExtentOf(3, &w, &h, "Hello"), 1);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(FONTLIST_CurrentId(&id), 0);
    EXPECT_EQ(FONTLIST_ExtentOf(1, &w, &h, "Hello"), 0);
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);
    // Selecting an id that is not there leaves no current font.
    EXPECT_EQ(FONTLIST_Select(3), 2);
    EXPECT_EQ(FONTLIST_CurrentId(&id), 1);
    EXPECT_EQ(FONTLIST_Print(1 | 32, 320, 100, "Hello"), 1);
    EXPECT_EQ(FONTLIST_SetColour(0xFFFF0000u), 1);
    EXPECT_EQ(FONTLIST_Remove(1), 0);
    EXPECT_EQ(FONTLIST_Remove(1), 1);
    EXPECT_EQ(FONTLIST_Count(), 0);
    FONTLIST_Clear();
    EXPECT_EQ(FONTLIST_Select(1), 1); // not started
}

TEST_F(FontList, RejectsDataThatIsNotAFont) {
    ASSERT_EQ(FONTLIST_Start(), 0);
    void* junk = MEM_alloc("junk", 64, 0);
    std::memset(junk, 0x5A, 64);
    EXPECT_EQ(FONTLIST_Add(junk, 64, 0), 1);
    MEM_free(junk);
    EXPECT_EQ(FONTLIST_Count(), 0);
    FONTLIST_Clear();
}

} // namespace

#include "tools/mkdata/lib/fonts.h"
#include "tools/mkdata/lib/league.h"

namespace {

// Every letter of every language's FRONT bank has a glyph in the small
// font of its code page; a hole of the page has none, so the check bites.
TEST_F(FontList, EveryLanguagesFrontBankPrintsWithoutMissingGlyphs) {
    mkdata::Bytes fonts[2];
    for (int page = 0; page < 2; ++page) {
        std::vector<uint32_t> codes, characters;
        ASSERT_TRUE(mkdata::code_page_codes(page ? 5 : 0, codes, characters));
        mkdata::FfnFont font;
        std::string error;
        ASSERT_TRUE(mkdata::render_ffn(mkdata::font_source(false), 12, codes, font, &error, &characters)) << error;
        fonts[page] = mkdata::write_ffn(font);
    }
    auto width = [](FONT* f, char c) {
        char text[2] = {c, 0};
        float minx = 0, miny = 0, w = 0, h = 0;
        FONT_getextent(f, text, &minx, &miny, &w, &h);
        return w;
    };
    for (int language = 0; language < 6; ++language) {
        const mkdata::Bytes& bytes = fonts[language == 5 ? 1 : 0];
        FONT* f = FONT_createsize(bytes.data(), bytes.size());
        ASSERT_NE(f, nullptr);
        int letters = 0;
        for (const std::string& s : mkdata::bank_strings(language))
            for (char c : s) {
                if (c == ' ') continue;
                ++letters;
                EXPECT_GT(width(f, c), 0.f) << "language " << language << " code " << (int(c) & 255) << " in " << s;
            }
        EXPECT_GT(letters, 500);
        EXPECT_EQ(width(f, '\x81'), 0.f); // no character in either page
        FONT_destroy(f);
    }
}

} // namespace
