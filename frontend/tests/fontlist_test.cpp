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
