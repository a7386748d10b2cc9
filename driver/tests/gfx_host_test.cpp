// The graphics library as the driver's host: it binds brenka2z by name,
// hands over its host services, picks the mode from the driver's list and
// draws a triangle that its own clipper cuts at the screen's edge.
#include "driver/tests/entries.h"
#include "gfx/clip/clip.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "platform/fs/fs.h"

#include <gtest/gtest.h>

#include <vector>

using namespace drvtest;

TEST(DriverHost, TheGraphicsLibraryDrawsThroughTheDriver) {
    plat::set_game_dir(DRIVER_GAME_DIR);
    VORTEL_selectbank(2);
    ASSERT_EQ(VORTEL_opendll("brenka2z"), 1);
    EXPECT_EQ(VORTEL.getstate(31), 107);
    VORTEL.setstate(VS_STATECALLBACK, reinterpret_cast<intptr_t>(&WINDOW_statecallback));
    VORTEL.setstate(VS_WINDOWED, 0);
    VORTEL.setstate(VS_HWND, 0);
    VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost()));
    ASSERT_EQ(VORTEL.init(), 1);
    VORTEL.about();
    const int mode = VORTEL_matchmode(640, 480, 16, 2, 1);
    ASSERT_EQ(mode, 1);
    ASSERT_NE(VORTEL.setvideomode(mode, 2, 1), 0);
    EXPECT_EQ(VORTEL_getmode(), 1); // reported through the state callback
    EXPECT_EQ(VORTEL_driverlocked(), 0);

    VORTEL.setstate(5, 0);
    VORTEL.window(VORTELBUFFER_BACK);
    VORTEL.clearwindow();
    RENDER_setviewport(0, 0, 640, 480, 1.0f, 1.0f / 65536);
    RENDER_setvertexformat(3);
    // Half of it lies left of the screen: the library clips it, the driver
    // draws the rest, x 0 to 100 under the edge x + y = 200.
    Vertex32 v[3] = {v32(-100, 100, ~0u, 0.5f, 0.5f), v32(100, 100, ~0u, 0.5f, 0.5f),
                     v32(-100, 300, ~0u, 0.5f, 0.5f)};
    RENDER_tri(vp(&v[0]), vp(&v[1]), vp(&v[2]));
    std::vector<uint16_t> px(size_t(120) * 220);
    ASSERT_NE(VORTEL.readrect(0, 0, 120, 220, px.data()), 0);
    int lit = 0;
    for (uint16_t p : px) lit += p != 0;
    EXPECT_NEAR(lit, 4950, 3);
    EXPECT_EQ(px[size_t(150) * 120 + 0], 0xFFFF);
    EXPECT_EQ(px[size_t(150) * 120 + 60], 0);
    EXPECT_EQ(VORTEL.pageflip(), 1);
    EXPECT_EQ(VORTEL_driverlocked(), 0);

    VORTEL.restore();
    VORTEL_unloaddriver();
    VORTEL_selectbank(0);
    RENDER_setvertexformat(0);
}
