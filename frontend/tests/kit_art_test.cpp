// The builder's front-end pictures as the kit reads them: every entry the
// button shape set names is found, in the sizes the widgets place, and the
// loading picture comes from its archive.
#include "frontend/dialogs/dialogs.h"
#include "sys/tests/scratch_dir.h"
#include "frontend/tests/menu_fixture.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/loadpicture.h"
#include "gfx/shape/shape.h"
#include "shell/settings/settings.h"
#include "tools/mkdata/lib/frontart.h"

#include <cstdlib>
#include <unistd.h>

namespace {

class KitArt : public menutest::Menu {
  protected:
    void SetUp() override {
        Menu::SetUp();
        static const std::string dir = testscratch::make("kitart-");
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
    }
    void TearDown() override {
        WIDGETS_Stop();
        plat::set_game_dir(nullptr);
        Menu::TearDown();
    }
    std::string dir_;
};

TEST_F(KitArt, EveryNamedEntryIsFoundInItsSize) {
    ASSERT_EQ(WIDGETS_Start(), 0);
    int named = 0;
    for (int entry = 0; entry < BUTTON_SHAPES; ++entry) {
        char name[8];
        if (WIDGETS_ShapeName(entry, name) < 0) continue;
        ++named;
        EXPECT_NE(WIDGETS_Shape(entry), nullptr) << entry << " " << name;
    }
    EXPECT_EQ(named, 497);
    // Every navigation type draws from its own set.
    for (int t = 0; t < NAV_TYPES; ++t) EXPECT_EQ(NAV_ShapeBase(t), 319 + 20 * t) << t;
    struct Size {
        int entry, width, height;
    } sizes[] = {{0, 26, 22},   {24, 24, 24},  {55, 40, 20},  {62, 16, 20},  {80, 16, 20}, {128, 48, 24},
                 {162, 26, 18}, {232, 9, 10},  {233, 8, 10},  {235, 17, 21}, {239, 21, 17}, {243, 17, 8},
                 {244, 8, 17},  {245, 4, 17},  {251, 17, 4},  {257, 36, 40}, {272, 24, 40}, {275, 10, 28},
                 {179, 12, 16}, {181, 12, 44}, {183, 8, 16},  {187, 8, 28},  {193, 6, 20},  {202, 40, 28},
                 {217, 40, 28}, {319, 40, 40}, {538, 40, 40}};
    for (const Size& s : sizes) {
        SHAPE* shape = WIDGETS_Shape(s.entry);
        ASSERT_NE(shape, nullptr) << s.entry;
        EXPECT_EQ(shape->width, s.width) << s.entry;
        EXPECT_EQ(shape->height, s.height) << s.entry;
    }
}

TEST_F(KitArt, LoadingPictureIsDrawnFromItsArchive) {
    CLoadPicture picture(1, 2);
    picture.Render();
    WINDOW* w = picture.GetWindow();
    ASSERT_NE(w, nullptr);
    uint16_t top, bottom;
    std::memcpy(&top, w->pixels, 2);
    std::memcpy(&bottom, w->pixels + 479 * w->stride + 8, 2);
    WINDOW_deselect();
    EXPECT_NE(top, 255);
    EXPECT_NE(top, bottom); // the picture's gradient, not the cleared window
    for (const std::string& m : menutest::messages()) EXPECT_EQ(m.find("E3.fsh"), std::string::npos) << m;
}

} // namespace
