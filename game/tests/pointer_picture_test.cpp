// The pointer over the match: the overlays make it from the builder's mouse
// shapes, and the render manager's overlay pass draws it over the scene and
// the panels where the in-game menus show their pointer; read back through
// brenka2z and the rasteriser. Hidden, it draws nothing; the replay screens'
// other shape draws differently at the same place.
#include "arena/render/debugout.h"
#include "sys/tests/test_pool.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/render/setup.h"
#include "arena/camera/fixedcam.h"
#include "arena/tests/arena_display.h"
#include "broadcast/overlay/ovshapes.h"
#include "engine/anim/playback.h"
#include "engine/events/events.h"
#include "frontend/ingame/ingame.h"
#include "frontend/services.h"
#include "gfx/dtex/dtex.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/overlays.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pointer_picture_test {

class PointerPicture : public ArenaDisplay {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    void SetUp() override {
        ArenaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        EVInit();
        EVEnable();
        start_render(65, [] {
            const mkdata::Bytes overlays =
                mkdata::make_archive(mkdata::ArchiveForm::BIGF, mkdata::overlay_shape_files());
            OVSHAPES_LoadFrom(overlays.data(), overlays.size(), nullptr, 0);
        });
        if (HasFatalFailure()) return;
        start_animation();
        place_camera(CVector3(0, 1400, 0), -1.5708f, 0.6f, 0.6f);
    }
    void TearDown() override {
        gGMCursor = GMCursorState{};
        OVSHAPES_Free();
        ArenaDisplay::TearDown();
    }
    std::vector<uint16_t> frame() {
        clock_.Set(clock_.Now() + 330);
        RMRender();
        return read_screen();
    }
    int changed(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(gScreenHeight, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(gScreenWidth, x1); ++x)
                n += a[size_t(y * gScreenWidth + x)] != b[size_t(y * gScreenWidth + x)];
        return n;
    }
};

TEST_F(PointerPicture, ThePointerIsDrawnOverTheMatchWhereTheMenusShowIt) {
    ASSERT_NE(OVSHAPES_Cursor(), nullptr) << "made from ovmouse.fsh";
    EXPECT_EQ(FE_MatchCursor(), OVSHAPES_Cursor());
    gGMCursor = GMCursorState{0, 200, 150};
    const std::vector<uint16_t> bare = frame();
    gGMCursor.visible = 1;
    const std::vector<uint16_t> arrow = frame();
    // The arrow (12 x 16) with its tip at the pointer: white inside a navy
    // edge, and nothing anywhere else.
    const int inside = changed(bare, arrow, 200, 150, 212, 166);
    EXPECT_GT(inside, 50);
    EXPECT_EQ(changed(bare, arrow, 0, 0, gScreenWidth, gScreenHeight), inside);
    const uint16_t body = arrow[size_t(158 * gScreenWidth + 202)];
    EXPECT_GT(body >> 11, 28) << std::hex << body;
    // Moved with the menus' pointer.
    gGMCursor.x = 400, gGMCursor.y = 300;
    const std::vector<uint16_t> moved = frame();
    EXPECT_EQ(changed(bare, moved, 200, 150, 212, 166), 0);
    EXPECT_GT(changed(bare, moved, 400, 300, 412, 316), 50);
    // The other shape at the same place.
    OVSHAPES_SetCursorShape(1);
    const std::vector<uint16_t> hand = frame();
    EXPECT_GT(changed(moved, hand, 400, 300, 416, 316), 20);
    EXPECT_EQ(changed(bare, hand, 0, 0, gScreenWidth, 290), 0);
    // Hidden by the menus: nothing.
    gGMCursor.visible = 0;
    EXPECT_EQ(changed(bare, frame(), 0, 0, gScreenWidth, gScreenHeight), 0);
    // Freed with the overlay shapes: the pass draws none.
    OVSHAPES_Free();
    EXPECT_EQ(FE_MatchCursor(), nullptr);
}

} // namespace pointer_picture_test
