// The loading screen over the builder's loading picture: the picture by
// stage, a repeated value drawing nothing, a call while the program is away
// remembered and drawn on the next one, the bar, the bit-12 rule, and the
// release that frees everything; the exit choices holding the pointer in
// their box; the text-entry filters.
#include "frontend/dialogs/textfield.h"
#include "sys/tests/scratch_dir.h"
#include "frontend/menu/menu.h"
#include "frontend/loop/loop.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/title/exit.h"
#include "frontend/title/title.h"
#include "frontend/widgets/items.h"
#include "shell/focus/focus.h"
#include "shell/settings/settings.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/frontart.h"

#include <cstdlib>
#include <unistd.h>

namespace {

class LoadingScreen : public menutest::Menu {
  protected:
    void SetUp() override {
        Menu::SetUp();
        static const std::string dir = testscratch::make("loading-");
        dir_ = dir;
        mkdata::GameTree tree(dir_);
        const char* files[3] = {"btnshape.fsh", "btnframe.fsh", "btnnavi.fsh"};
        for (int n = 0; n < 3; ++n) tree.put_row(5 + n, mkdata::front_art_file(files[n]));
        tree.put_in_row_archive(279, "E3.fsh", mkdata::front_art_file("E3.fsh"));
        ASSERT_TRUE(tree.finish());
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        // Game files relative to that folder, whatever a suite before
        // pointed the settings at.
        gGameSettings.gameDirectory[0] = gGameSettings.installedFrom[0] = '\0';
        ASSERT_EQ(WIDGETS_Start(), 0);
    }
    void TearDown() override {
        LOADING_Release();
        inactive = 0;
        WIDGETS_Stop();
        plat::set_game_dir(nullptr);
        Menu::TearDown();
    }
    std::string dir_;
};

TEST_F(LoadingScreen, ShowsThePictureOfEachStageAndSkipsRepeats) {
    const int before = MEM_totalfree();
    LOADING_Create();
    ASSERT_TRUE(LOADING_Exists());
    struct Step {
        int percent, picture, draws;
    };
    const Step steps[] = {{0, 1, 1}, {20, 1, 2}, {21, 2, 3}, {60, 2, 4}, {61, 3, 5}, {61, 3, 5}, {100, 3, 6}};
    for (const Step& s : steps) {
        ShowLoadingProgress(s.percent);
        EXPECT_EQ(LOADING_LastPicture(), s.picture) << s.percent;
        EXPECT_EQ(LOADING_DrawCount(), s.draws) << s.percent;
    }
    // Every pixel handed on has bit 12 or bit 0 set.
    const uint16_t* px = LOADING_Pixels();
    ASSERT_NE(px, nullptr);
    int bare = 0;
    for (int n = 0; n < 640 * 480; ++n) bare += (px[n] & 0x1001) == 0;
    EXPECT_EQ(bare, 0);
    EXPECT_EQ(ShowLoadingProgress(101), 0);
    EXPECT_FALSE(LOADING_Exists());
    EXPECT_EQ(ShowLoadingProgress(50), 0);
    // The pictures, the windows and the bar went with it.
    EXPECT_EQ(MEM_totalfree(), before);
}

TEST_F(LoadingScreen, ACallWhileAwayIsDrawnOnTheNextOne) {
    LOADING_Create();
    ShowLoadingProgress(30);
    ASSERT_EQ(LOADING_DrawCount(), 1);
    inactive = 1;
    EXPECT_EQ(ShowLoadingProgress(30), 1);
    EXPECT_EQ(ShowLoadingProgress(40), 1);
    EXPECT_EQ(LOADING_DrawCount(), 1);
    inactive = 0;
    // The same value as the one remembered: drawn, since the last was skipped.
    ShowLoadingProgress(40);
    EXPECT_EQ(LOADING_DrawCount(), 2);
    ShowLoadingProgress(40);
    EXPECT_EQ(LOADING_DrawCount(), 2);
}

TEST_F(LoadingScreen, TheBarFollowsThePercentage) {
    LOADING_Create();
    // A point near the bar's right end: under the black cover at 20 %,
    // gradient at 100 %.
    const int at = 449 * 640 + LOADING_BARX + 160;
    ShowLoadingProgress(20);
    EXPECT_EQ(LOADING_Pixels()[at], 0x0001);
    ShowLoadingProgress(100);
    EXPECT_NE(LOADING_Pixels()[at], 0x0001);
}

// Their box centred, the pointer held in it while they are up; quit asks
// for the end of the program.
TEST_F(LoadingScreen, TheExitChoicesHoldThePointerInTheirBox) {
    const int depth = MOUSELIMIT_Depth();
    EXIT_ButtonHandler(nullptr, ITEM_CHOSEN);
    frame();
    MenuItem* box = EXIT_Choices();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MENU_GetPopupDepth(), 1);
    ASSERT_EQ(MOUSELIMIT_Depth(), depth + 1);
    int limit[6];
    MOUSELIMIT_Entry(depth + 1, limit);
    EXPECT_EQ(limit[0], 170);
    EXPECT_EQ(limit[1], 148);
    EXPECT_EQ(limit[2], 170 + 299);
    EXPECT_EQ(limit[3], 148 + 183);
    // The three choices carry their number in their flags' low byte.
    ASSERT_GE(box->childCount, 3);
    for (int n = 0; n < 3; ++n) EXPECT_EQ(int(box->children[n].flags & 0xFF), n);
    EXIT_CloseHandler(nullptr, ITEM_CHOSEN);
    frame();
    EXPECT_EQ(MOUSELIMIT_Depth(), depth);
    EXPECT_EQ(MENU_GetPopupDepth(), 0);
    gFrontEndResult = 0;
    MenuItem quit{}; // the box's items went with it: choice 0 by its flags
    EXIT_ChoiceHandler(&quit, ITEM_CHOSEN);
    frame();
    EXPECT_EQ(gFrontEndResult, 2);
    gFrontEndResult = 0;
}

TEST(TextFilters, PathAndNameCharacters) {
    struct Case {
        int c, path, name;
    };
    const Case cases[] = {{'a', 'a', 'a'},  {'Z', 'Z', 'Z'}, {'7', '7', '7'}, {' ', ' ', ' '}, {'-', '-', '-'},
                          {'\\', 0, '\\'},  {'|', 0, 0},     {'_', '_', 0},   {'@', '@', 0},   {'!', '!', 0},
                          {'"', '"', 0},    {'$', '$', 0},   {'&', '&', 0},   {';', ';', 0},   {'=', '=', 0},
                          {'`', '`', 0},    {'{', '{', 0},   {'}', '}', 0},   {'/', '/', '/'}, {'.', '.', '.'}};
    for (const Case& c : cases) {
        EXPECT_EQ(FILTER_PathChar(c.c), c.path) << char(c.c);
        EXPECT_EQ(FILTER_NameChar(c.c), c.name) << char(c.c);
    }
}

} // namespace
