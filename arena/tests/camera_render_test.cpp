// The game camera through the render manager, brenka2z and the rasteriser:
// each camera id a player can choose shows the ice below the middle of the
// picture, with centre ice (where the puck is dropped) inside it.
#include "arena/camera/camman.h"
#include "arena/chars/charset.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "arena/render/setup.h"
#include "arena/tests/arena_display.h"
#include "arena/trans/trans.h"
#include "engine/world/world.h"
#include "gfx/dtex/dtex.h"
#include "platform/clock/clock.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

class CameraRender : public ArenaDisplay {
  protected:
    void SetUp() override {
        ArenaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        plat::clock_use_manual(5000);
    }
    void TearDown() override {
        if (RMState() != 0) RMShutdown();
        CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
        plat::clock_use_real();
        ArenaDisplay::TearDown();
    }
};

TEST_F(CameraRender, EveryChosenCameraShowsTheIceBelowTheMiddle) {
    start_render();
    int32_t camera = 5, autoZoom = 0, flip = 0;
    CAMMAN_BindSettings(&camera, &autoZoom, 0, &flip);
    TRANS_SetPending(0); // no cross fade over the first camera
    for (int id = 2; id <= 11; ++id) {
        camera = id;
        CAMMAN_Stop(0);
        CAMMAN_SetGameCamera(0);
        for (int frame = 0; frame < 30; ++frame) {
            plat::clock_advance(33);
            CAMMAN_Update();
        }
        clock_.Add(330);
        RMRender();
        const std::vector<uint16_t> px = read_screen();
        if (const char* dir = std::getenv("CAMERA_DUMP")) { // a PPM a camera, to look at
            std::string path = std::string(dir) + "/camera" + std::to_string(id) + ".ppm";
            if (FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fprintf(f, "P6 %d %d 255\n", gScreenWidth, gScreenHeight);
                for (uint16_t v : px)
                    std::fputc((v >> 11) << 3, f), std::fputc(((v >> 5) & 63) << 2, f),
                        std::fputc((v & 31) << 3, f);
                std::fclose(f);
            }
        }
        std::map<uint16_t, int> counts;
        for (int y = gScreenHeight / 2; y < gScreenHeight; y += 2)
            for (int x = 0; x < gScreenWidth; x += 2) ++counts[px[size_t(y * gScreenWidth + x)]];
        uint16_t common = 0;
        int best = 0;
        for (auto [colour, n] : counts)
            if (n > best) best = n, common = colour;
        int r = common >> 11, g = (common >> 5) & 63, b = common & 31;
        EXPECT_TRUE(r > 20 && g > 40 && b > 20) << "camera " << id << ": " << r << "," << g << "," << b;
        // Centre ice is in the picture.
        CVector3 centre(0, 0, 0), out;
        float sc[2] = {-1, -1};
        EXPECT_EQ(RMWorldToView(&centre, &out, sc), 1) << id;
        EXPECT_GT(sc[0], 0) << id;
        EXPECT_LT(sc[0], gScreenWidth) << id;
        EXPECT_GT(sc[1], 0) << id;
        EXPECT_LT(sc[1], gScreenHeight) << id;
    }
}

} // namespace

namespace {

// A program that ends through exit during a match (a fatal error's way out)
// gives the arena's texture groups back before the texture manager goes:
// it ends with its own status, and nothing reads freed memory on the way.
TEST_F(CameraRender, ExitDuringTheMatchReleasesTheArenaFirst) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    setup_ = RenderSetup{};
    std::snprintf(setup_.driverName, sizeof setup_.driverName, "brenka2z");
    setup_.tickClock = &clock_;
    setup_.characterCount = 65;
    EXPECT_EXIT(
        {
            RMPreInit(&setup_);
            RMInit(&setup_, nullptr);
            std::exit(RMState() > 0 ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), ::testing::Not(::testing::HasSubstr("AddressSanitizer")));
}

} // namespace

namespace {

int members_of(const CWorldRegion* r) {
    return r ? int(r->members.size()) : -1;
}

// A figure shown is a member of the arena world's region under its feet,
// named as its character ("AIPlayer" without one); display mode 1 takes it
// out once; it follows its position from region to region; a figure on no
// region, or finding the member pool empty, stays out.
TEST_F(CameraRender, FiguresAreMembersOfTheRegionUnderThem) {
    setup_ = RenderSetup{};
    std::snprintf(setup_.driverName, sizeof setup_.driverName, "brenka2z");
    setup_.tickClock = &clock_;
    setup_.characterCount = 40;
    RMPreInit(&setup_);
    RMInit(&setup_, nullptr);
    CWorld* w = RMArenaWorld();
    ASSERT_NE(w, nullptr);
    CWorldRegion* ice = w->FindRegion("R_Ice");
    CWorldRegion* stands = w->FindRegion("R_Stands");
    ASSERT_NE(ice, nullptr);
    ASSERT_NE(stands, nullptr);
    const int before = members_of(ice);

    CAIPlayer* f = CHARSET_GetFigure(5);
    std::snprintf(gCharacterSet.Get(5)->m_name, 20, "KOVAR");
    f->trajectory.m_matrix.SetTranslation(100, 0, 200);
    CHARSET_SetDisplayMode(5, 2);
    ASSERT_NE(f->member, 0u);
    EXPECT_EQ(w->GetRegionById(f->member), ice);
    ASSERT_NE(w->FindMember(f->member), nullptr);
    EXPECT_EQ(w->FindMember(f->member)->name, "KOVAR");
    EXPECT_EQ(w->FindMember(f->member)->type, 2);
    EXPECT_EQ(members_of(ice), before + 1);
    // Into the stands and back, once a frame.
    f->trajectory.m_matrix.SetTranslation(3000, 0, 200);
    CHARSET_MoveMembers();
    EXPECT_EQ(w->GetRegionById(f->member), stands);
    EXPECT_EQ(members_of(ice), before);
    f->trajectory.m_matrix.SetTranslation(0, 0, 0);
    CHARSET_MoveMembers();
    EXPECT_EQ(w->GetRegionById(f->member), ice);
    // Mode 1 twice: out once.
    CHARSET_SetDisplayMode(5, 1);
    EXPECT_EQ(f->member, 0u);
    EXPECT_EQ(members_of(ice), before);
    CHARSET_SetDisplayMode(5, 1);
    EXPECT_EQ(members_of(ice), before);
    // No character: "AIPlayer".
    CAIPlayer* bare = CHARSET_GetFigure(50);
    bare->trajectory.m_matrix.SetTranslation(0, 0, 0);
    CHARSET_SetDisplayMode(50, 0);
    ASSERT_NE(bare->member, 0u);
    EXPECT_EQ(w->FindMember(bare->member)->name, "AIPlayer");
    // On no region: out of the world, still in its mode.
    f->trajectory.m_matrix.SetTranslation(1e6f, 0, 0);
    CHARSET_SetDisplayMode(5, 2);
    EXPECT_EQ(f->member, 0u);
    EXPECT_EQ(CHARSET_GetDisplayMode(5), 2);
    // More figures than the pool holds: the last stay out, nothing overruns.
    int in = 0, out = 0;
    for (int n = 0; n < CHARSET_COUNT; ++n) {
        CHARSET_GetFigure(n)->trajectory.m_matrix.SetTranslation(0, 0, 0);
        CHARSET_SetDisplayMode(n, 2);
        ++(CHARSET_GetFigure(n)->member ? in : out);
    }
    EXPECT_GT(out, 0);
    EXPECT_LE(in, WORLD_MEMBERPOOL);
    CHARSET_ResetDisplayModes();
    EXPECT_EQ(members_of(ice), before);
}

} // namespace
