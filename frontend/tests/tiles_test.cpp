// Redraw tiles: marks, the rectangles taken from them, and the passes.
#include "frontend/tests/menu_fixture.h"
#include "sys/tests/test_pool.h"

#include <array>

using namespace menutest;

namespace {

using Rect = std::array<int, 4>;

std::vector<Rect> take(int mark) {
    std::vector<Rect> out;
    Rect r;
    while (TILES_NextRect(mark, &r[0], &r[1], &r[2], &r[3])) out.push_back(r);
    return out;
}

int count(int mark) {
    int n = 0;
    for (int r = 0; r < TILES_Rows(); ++r)
        for (int c = 0; c < TILES_Columns(); ++c) n += TILES_Get(c, r) == mark;
    return n;
}

class Tiles : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        TILES_Init(640, 480);
    }
    void TearDown() override { TILES_Free(); }
};

} // namespace

TEST_F(Tiles, MarksTurnIntoRectangles) {
    struct Case {
        const char* what;
        std::vector<Rect> marks;
        int tiles;
        std::vector<Rect> rects;
    } cases[] = {
        {"whole screen", {{0, 0, 640, 480}}, 600, {{0, 0, 640, 480}}},
        {"x 31..33", {{31, 5, 3, 1}}, 2, {{0, 0, 64, 16}}},
        {"two apart in a row", {{0, 0, 1, 1}, {100, 0, 1, 1}}, 2, {{0, 0, 32, 16}, {96, 0, 32, 16}}},
        {"L shape", {{0, 0, 96, 16}, {0, 16, 32, 32}}, 5, {{0, 0, 96, 16}, {0, 16, 32, 32}}},
        {"negative start", {{-10, -20, 20, 30}}, 1, {{0, 0, 32, 16}}},
        {"no width", {{10, 10, 0, 50}}, 0, {}},
        {"no height", {{10, 10, 50, 0}}, 0, {}},
        {"negative size", {{10, 10, -5, 5}}, 0, {}},
        {"outside", {{700, 10, 20, 20}, {-50, 10, 20, 20}}, 0, {}},
        {"past the end", {{630, 470, 100, 100}}, 1, {{608, 464, 32, 16}}},
    };
    for (const Case& c : cases) {
        TILES_MarkAll(0);
        for (const Rect& m : c.marks) MENU_MarkRedraw(m[0], m[1], m[2], m[3]);
        EXPECT_EQ(count(TILE_REDRAW), c.tiles) << c.what;
        EXPECT_EQ(take(TILE_REDRAW), c.rects) << c.what;
        // The redraw tiles have become copy tiles.
        EXPECT_EQ(count(TILE_COPY), c.tiles) << c.what;
        EXPECT_EQ(count(TILE_REDRAW), 0) << c.what;
    }
}

TEST_F(Tiles, RedrawTilesBecomeCopyTilesThenClean) {
    MENU_MarkRedraw(40, 20, 10, 10);
    MENU_MarkCopy(600, 400, 1, 1);
    EXPECT_EQ(take(TILE_REDRAW), (std::vector<Rect>{{32, 16, 32, 16}}));
    EXPECT_EQ(TILES_Get(1, 1), TILE_COPY);
    EXPECT_EQ(take(TILE_COPY), (std::vector<Rect>{{32, 16, 32, 16}, {576, 400, 32, 16}}));
    EXPECT_EQ(count(TILE_CLEAN), 600);
    EXPECT_TRUE(take(TILE_REDRAW).empty());
    EXPECT_TRUE(take(TILE_COPY).empty());
    // A size outside the limits makes no map.
    TILES_Free();
    TILES_Init(4096, 480);
    EXPECT_EQ(TILES_Columns(), 0);
    MENU_MarkRedraw(0, 0, 10, 10);
    EXPECT_TRUE(take(TILE_REDRAW).empty());
}

// A frame in which nothing changed draws nothing and copies nothing; a
// changed item costs its own tiles.
TEST_F(Menu, AnUnchangedFrameDrawsAndCopiesNothing) {
    static int draws = 0;
    draws = 0;
    MENU_AddDrawHook([] { ++draws; });
    static int presents = 0;
    presents = 0;
    MENU_SetPresentHook([] { ++presents; });
    MenuItem* items = boxes(2, 100, 100, 64, 16, 100);
    fake().x = 400, fake().y = 300; // the pointer, and its cursor, away from the items
    MENU_OpenScreen(items, 2);
    MENU_Draw();
    EXPECT_EQ(draws, 1) << "the whole screen is one rectangle";
    EXPECT_EQ(presents, 1);
    draws = presents = 0;
    for (int n = 0; n < 3; ++n) {
        fake().now += 4;
        MENU_Update();
        MENU_Draw();
    }
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(presents, 0);
    EXPECT_EQ(MENU_RedrawDirty(MENU_GetBackWindow()), 0);
    EXPECT_EQ(MENU_CopyDirty(), 0);
    // A changed item costs its own tiles.
    MENU_RedrawItem(&items[1]);
    MENU_Draw();
    EXPECT_EQ(draws, 1);
    EXPECT_EQ(presents, 1);
    MENU_SetPresentHook(nullptr);
    // The item's colour reached the back window, the backdrop's did not change.
    WINDOW_set(MENU_GetBackWindow());
    EXPECT_EQ(WINDOW_getpixel(110, 210), WINDOW_getcolour(0xFF204060));
    WINDOW_deselect();
}
