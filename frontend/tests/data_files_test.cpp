// The builder's team logos, pogs and layouts as the front end loads them
// from a scratch game folder: a missing logo file, the shared pog file's
// second table, scaled logos, a custom team's own picture, and every object
// of "conset.lay" in both dialects.
#include "frontend/data/layout.h"
#include "sys/tests/test_pool.h"
#include "frontend/data/logos.h"
#include "gfx/shape/shape.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "shell/gamefile/gamefile.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/layouts.h"
#include "tools/mkdata/lib/league.h"
#include "tools/mkdata/lib/teamlogos.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Reads one 32-bit pixel. The row offset is in bytes (stride) and widened to 64 bits before the
// multiply, while x counts 4 bytes a pixel, so the window must be 32 bits deep and the caller must
// keep x and y inside it. The memcpy avoids an unaligned or aliased read.
uint32_t pixel(const WINDOW* w, int x, int y) {
    uint32_t p;
    std::memcpy(&p, w->pixels + int64_t(y) * w->stride + x * 4, 4);
    return p;
}

// Each test gets a freshly built game folder and its own copy of the global settings, so a test
// may change either without disturbing the next.
class DataFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        TEST_MemPool();
        // SetUp runs once per test but the file system stays up for the whole process, hence the
        // guard.
        if (!FILESYS_isinitialized()) FILESYS_init(0, 0, 0);
        // Saved before the first edit below, so that TearDown can put back the settings as they
        // were.
        saved_ = gGameSettings;
        gGameSettings.gameDirectory[0] = 0;
        gGameSettings.installedFrom[0] = 0;
        gGameSettings.language = 0;
        gGameSettings.gameMode = 2;
        gGameSettings.leagueSlot = 0;
        const char* base = std::getenv("HOCKEY_TEST_TMP");
        // The process id keeps test programs running side by side apart. Tests of one process
        // share the name, so a folder left by an earlier one is removed before building.
        dir_ = std::string(base ? base : "/tmp") + "/datafiles-" + std::to_string(getpid());
        fs::remove_all(dir_);
        mkdata::GameTree tree(dir_);
        for (int team = 0; team < 56; ++team) {
            char name[32];
            std::snprintf(name, sizeof name, "LOGO%02d.FSH", team);
            // Team 7 gets a pog but no logo, which is the missing file the tests look for. The
            // loop also writes archive files for the custom teams 54 and 55, whose tests expect
            // their own pictures to win over these.
            if (team != 7) tree.put_in_archive(3, name, mkdata::team_logo_file(team));
            std::snprintf(name, sizeof name, "POG%02d.fsh", team);
            tree.put_in_archive(4, name, mkdata::team_pog_file(team));
        }
        tree.put_in_archive(4, "POG56.FSH", mkdata::shared_pog_file());
        tree.put_in_archive(2, "conset.lay", mkdata::layout_file(mkdata::conset_layout(), mkdata::LayoutDialect::Parse));
        tree.put_in_folder(1, "krvlg000.dbf", mkdata::make_base_league());
        tree.put_row(202, mkdata::make_text_bank(mkdata::bank_strings(0)));
        // The custom teams' own pictures: team 54's logo is team 23's emblem;
        // team 55's logo key names a file that is no shape file.
        tree.put_in_folder(2, "teams/blades.fsh", mkdata::emblem_file(23, 40));
        tree.put_in_folder(2, "teams/storm.fsh", mkdata::Bytes{'n', 'o', 't', ' ', 'a', ' ', 's', 'h', 'a', 'p', 'e'});
        // The tree must be finished before the game folder is pointed at it. If an assertion here
        // fails, the test body is skipped but TearDown still runs.
        ASSERT_TRUE(tree.finish());
        ASSERT_TRUE(plat::set_game_dir(dir_.c_str()));
        CUserFileMap map;
        // Both records are reset first, so feLogo is the one field set here. Team 54's pog key
        // stays at its default, which the custom team test relies on.
        gGameSettings.blades = CustomTeamSettings{};
        gGameSettings.storm = CustomTeamSettings{};
        gGameSettings.blades.feLogo = map.KeyOfFile("USER\\teams\\blades.fsh");
        gGameSettings.storm.feLogo = map.KeyOfFile("USER\\teams\\storm.fsh");
        ASSERT_NE(gGameSettings.blades.feLogo, 0);
        // Scan, select and open run in this order, and each returns 0 for success.
        ASSERT_EQ(DB_ScanLeagues(), 0);
        ASSERT_EQ(DB_SelectLeague(nullptr, 0), 0);
        ASSERT_EQ(DB_OpenLeague(), 0);
    }
    // Loaded pictures, the layout, the league and the open archive are let go while the folder
    // still exists; then the game folder is unset, the settings go back and the files are deleted.
    void TearDown() override {
        LOGOS_Free();
        LAYOUT_Free();
        DB_CloseLeague();
        DB_ReleaseAll();
        GAMEFILE_OpenArchive(GAMEFILE_CLOSEARCHIVE);
        plat::set_game_dir(nullptr);
        gGameSettings = saved_;
        fs::remove_all(dir_);
    }
    std::string dir_;
    GameSettings saved_;
};

TEST_F(DataFiles, LogosAndPogsLoadTeamByTeam) {
    LOGOS_Load();
    // Teams 54 and 55 are left out because their pictures come from user files. For the rest, all
    // five logo shapes must be there or, for team 7 alone, all be null, while the pog is expected
    // for every team.
    for (int team = 0; team < 54; ++team) {
        for (int n = 0; n < 5; ++n)
            EXPECT_EQ(LOGOS_LogoShape(team, n) == nullptr, team == 7) << team << " " << n;
        EXPECT_NE(LOGOS_PogShape(team, 0), nullptr) << team;
    }
    EXPECT_EQ(LOGOS_GetLogo(7, 1.0f), nullptr);
    EXPECT_EQ(LOGOS_GetLogoWidth(), 64);
    EXPECT_EQ(LOGOS_GetLogoHeight(), 64);

    WINDOW* full = LOGOS_GetLogoShape(23, 1.0f, 4);
    WINDOW* half = LOGOS_GetLogoShape(23, 0.5f, 4);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(full->width, 64);
    EXPECT_EQ(full->height, 64);
    EXPECT_EQ(full->bpp, 32);
    EXPECT_EQ(full->shape->centrex, 32);
    // Scale 0.5 halves the centre along with the size: 64 by 64 with centre 32 becomes 32 by 32
    // with centre 16.
    EXPECT_EQ(half->width, 32);
    EXPECT_EQ(half->height, 32);
    EXPECT_EQ(half->shape->centrex, 16);
    // The middle of the emblem is one flat colour, so the scaled picture must show exactly the
    // same value there as the full one.
    EXPECT_EQ(pixel(full, 32, 32), mkdata::logo_colour(23));
    EXPECT_EQ(pixel(half, 16, 16), mkdata::logo_colour(23));
    EXPECT_EQ(pixel(full, 0, 0), 0u); // around the shield
    // No pixel keeps a faint alpha or a channel below 8.
    for (WINDOW* w : {full, half})
        for (int y = 0; y < w->height; ++y)
            for (int x = 0; x < w->width; ++x) {
                // A pixel is either 0 in all 32 bits or has alpha and all three colour channels at
                // 8 or more. 0x05FFFFFF would fail on its alpha, 0xFF04FFFF on one colour channel.
                uint32_t p = pixel(w, x, y);
                if (p == 0) continue;
                EXPECT_GE(p >> 24, 8u);
                for (int c = 0; c < 24; c += 8) EXPECT_GE((p >> c) & 255, 8u) << x << "," << y;
            }
    WINDOW_destroy(full);
    WINDOW_destroy(half);
    WINDOW* away = LOGOS_GetLogo(7, 1.0f);
    EXPECT_EQ(away, nullptr);

    // The pogs come down from large art to 8 bits with a palette of their
    // own: the badge's body and ring keep their colours, the corners stay clear.
    SHAPE* pogShape = LOGOS_PogShape(23, 0);
    ASSERT_NE(pogShape, nullptr);
    EXPECT_EQ(pogShape->type, SHAPE_TYPE8);
    EXPECT_NE(SHAPE_clut(pogShape), nullptr);
    // The shape is stored in 8 bits, but the window made from it is read below as 32-bit pixels,
    // so the palette has been applied by then.
    WINDOW* pog = LOGOS_GetPog(23, 1.0f, 0);
    ASSERT_NE(pog, nullptr);
    EXPECT_EQ(pog->width, 48);
    // Reducing to a palette may shift a colour, so each channel may be off by up to 8: 0x80
    // against 0x88 passes, against 0x89 fails. Alpha is not compared, as c stops at 16. The casts
    // to int keep a smaller got from wrapping around.
    auto near = [](uint32_t got, uint32_t want) {
        for (int c = 0; c < 24; c += 8)
            if (std::abs(int((got >> c) & 255) - int((want >> c) & 255)) > 8) return false;
        return true;
    };
    EXPECT_TRUE(near(pixel(pog, 24, 12), mkdata::logo_colour(23))) << std::hex << pixel(pog, 24, 12);
    EXPECT_TRUE(near(pixel(pog, 24, 2), mkdata::logo_trim(23))) << std::hex << pixel(pog, 24, 2);
    EXPECT_EQ(pixel(pog, 1, 1), 0u);
    WINDOW_destroy(pog);
}

TEST_F(DataFiles, SharedPogFramesComeFromTheirTables) {
    LOGOS_Load();
    // SetUp put POG56.FSH in archive 4, which has to be the open one for the direct load below.
    // That load gives an independent copy to compare with.
    GAMEFILE_OpenArchive(4);
    SHAPEFILE* file = SHAPE_tryload("POG56.FSH", 0);
    ASSERT_NE(file, nullptr);
    // Valid frames are 0 to 40, which makes 41 the first index that must give null further down.
    ASSERT_EQ(SHAPE_count(file), 41);
    WINDOW* frame = LOGOS_GetPog(56, 1.0f, 25);
    ASSERT_NE(frame, nullptr);
    SHAPE* expected = SHAPE_get(file, 25);
    ASSERT_EQ(frame->width, expected->width);
    const uint8_t* want = SHAPE_pixels(expected);
    int differing = 0;
    for (int y = 0; y < frame->height; ++y)
        for (int x = 0; x < frame->width; ++x) {
            // The file's rows are packed, width times 4 bytes each, whereas the window goes by its
            // own stride. Pixels with alpha 0 in the file are passed over, since their colour bits
            // need not survive. Counting gives one failure instead of one per pixel.
            uint32_t w;
            std::memcpy(&w, want + (y * expected->width + x) * 4, 4);
            differing += (w >> 24) != 0 && pixel(frame, x, y) != w;
        }
    EXPECT_EQ(differing, 0);
    // Asking twice gives the same pointer, so callers share one shape and must not free it.
    EXPECT_EQ(LOGOS_PogShape(56, 25), LOGOS_PogShape(56, 25));
    EXPECT_NE(LOGOS_PogShape(56, 20), nullptr);
    EXPECT_EQ(LOGOS_PogShape(56, 41), nullptr);
    EXPECT_EQ(LOGOS_GetPog(56, 1.0f, -1), nullptr);
    WINDOW* pog = LOGOS_GetPog(23, 0.5f, 0);
    ASSERT_NE(pog, nullptr);
    EXPECT_EQ(pog->width, 24);
    EXPECT_EQ(pog->shape->centrex, 0); // pogs keep no centre
    WINDOW_destroy(pog);
    WINDOW_destroy(frame);
    // Freed last, because expected and want were taken from this file.
    MEM_free(file);
}

TEST_F(DataFiles, CustomTeamsShowTheirOwnPictures) {
    LOGOS_Load();
    // Team 54: every size is the user file's one picture.
    for (int n = 0; n < 5; ++n) EXPECT_EQ(LOGOS_LogoShape(54, n), LOGOS_LogoShape(54, 0));
    WINDOW* blades = LOGOS_GetLogo(54, 1.0f);
    ASSERT_NE(blades, nullptr);
    // The emblem was made 40 pixels wide, and at scale 1 it keeps that size instead of being
    // brought to the 64 of the other logos.
    EXPECT_EQ(blades->width, 40);
    EXPECT_EQ(pixel(blades, 20, 20), mkdata::logo_colour(23));
    WINDOW_destroy(blades);
    // Its pog key names no file, and team 55's logo is no shape file: empty.
    EXPECT_EQ(LOGOS_PogShape(54, 0), nullptr);
    EXPECT_EQ(LOGOS_LogoShape(55, 4), nullptr);
    // This takes the file key itself, not a team, and scales in the same way: 40 times 0.5 is 20.
    WINDOW* loaded = LOGOS_LoadUserPicture(gGameSettings.blades.feLogo, 0.5f);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->width, 20);
    WINDOW_destroy(loaded);
    WINDOW* fresh = LOGOS_LoadLogo(3, 1.0f);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(pixel(fresh, 32, 32), mkdata::logo_colour(3));
    WINDOW_destroy(fresh);
    EXPECT_EQ(LOGOS_LoadLogo(7, 1.0f), nullptr);
}

TEST_F(DataFiles, ConsetLayoutPlacesEveryObjectInBothDialects) {
    for (int dialect = 0; dialect < 2; ++dialect) {
        // Dialect 0 comes from the archive file written by SetUp, dialect 1 from a text in memory.
        // Both are made from the same object list, so the same rectangles are expected, and the
        // second load replaces the first with no free between them.
        if (dialect == 0) {
            ASSERT_EQ(LAYOUT_Load("conset.lay"), 1);
        } else {
            mkdata::Bytes text = mkdata::layout_file(mkdata::conset_layout(), mkdata::LayoutDialect::Dafi);
            ASSERT_EQ(LAYOUT_LoadText(reinterpret_cast<const char*>(text.data()), int(text.size())), 1);
        }
        EXPECT_EQ(LAYOUT_Dialect(), dialect);
        for (const mkdata::LayoutObject& o : mkdata::conset_layout()) {
            // Starting from -1 makes a value that the lookup left untouched show up as a mismatch.
            int x = -1, y = -1, w = -1, h = -1;
            ASSERT_EQ(LAYOUT_GetRect(o.name.c_str(), &x, &y, &w, &h), 1) << o.name;
            EXPECT_EQ(x, o.x) << o.name;
            EXPECT_EQ(y, o.y) << o.name;
            EXPECT_EQ(w, o.width) << o.name;
            EXPECT_EQ(h, o.height) << o.name;
        }
    }
    // Guards the loop above, which would pass without checking anything if the list were empty.
    EXPECT_EQ(mkdata::conset_layout().size(), 22u);
    testing::internal::CaptureStderr();
    // A failed load also drops the layout loaded before it: the dialect goes to -1 instead of
    // staying at 1.
    EXPECT_EQ(LAYOUT_Load("missing.lay"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("LAYOUT_Load - cannot load missing.lay"), std::string::npos);
    EXPECT_EQ(LAYOUT_Dialect(), -1);
}

} // namespace
