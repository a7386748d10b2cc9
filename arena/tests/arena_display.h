// Shared by the tests that draw the arena through brenka2z and read it back:
// the game folder's arena archive mounted, the render manager brought up on
// a held clock, and everything put back after, so the next test finds the
// driver, the archive list and the animation player as they were.
#pragma once
#include "arena/render/debugout.h"
#include "arena/render/device.h"
#include "arena/render/manager.h"
#include "arena/camera/fixedcam.h"
#include "arena/trans/trans.h"
#include "engine/anim/playback.h"
#include "gfx/dtex/dtex.h"
#include "gfx/tests/brenka_fixture.h"
#include "platform/fs/fs.h"
#include "shell/clock/clock.h"
#include "shell/settings/settings.h"
#include "sys/archive/archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

class ArenaDisplay : public BrenkaDisplay {
  protected:
    void SetUp() override {
        BrenkaDisplay::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(plat::set_game_dir(game_.c_str()));
        ASSERT_EQ(FILE_mountarchive("GAMEDATA/ARENAPC.VIV", 0, 100, &archive_), 1);
        RM_SetDebugSink([](const char*) {});
        // No bars left over from a replay or a transition another test played.
        gLetterbox = CLetterbox{};
        clock_.Init(9900, 1);
        std::snprintf(gGameSettings.driverName, sizeof gGameSettings.driverName, "brenka2z");
    }
    // A fixture with its own resets makes them first, then calls this.
    void TearDown() override {
        if (RMState() != 0) RMShutdown();
        if (animating_) ANShutdown();
        animating_ = false;
        if (placed_) CAMMAN_ResetFixedCamera();
        placed_ = false;
        RM_SetDebugSink(nullptr);
        if (archive_) FILE_unmountarchive(archive_, 100);
        archive_ = 0;
        plat::set_game_dir(nullptr);
        DTEX_reset();
        BrenkaDisplay::TearDown();
    }

    // The render manager up to its running state with `characters`
    // characters; `textures`, when given, adds its own textures before the
    // manager closes texture creation.
    void start_render(int characters = 65, void (*textures)() = nullptr) {
        setup_.tickClock = &clock_;
        setup_.characterCount = characters;
        std::snprintf(setup_.driverName, sizeof setup_.driverName, "brenka2z");
        RMPreInit(&setup_);
        RMInit(&setup_, nullptr);
        if (textures) textures();
        RMDoneCreatingTextures();
        RMInit2();
        ASSERT_EQ(RMState(), 4);
    }
    // The animation player on the held clock, shut down after the test.
    void start_animation() {
        ASSERT_TRUE(ANInit(0, 0, &clock_, &clock_));
        animating_ = true;
    }
    // The fixed camera put where a test looks from, put back after.
    void place_camera(const CVector3& eye, float heading, float pitch, float zoom) {
        CAMMAN_PlaceFixedCamera(eye, heading, pitch, zoom);
        placed_ = true;
    }
    static std::vector<uint16_t> read_screen() {
        std::vector<uint16_t> px(size_t(gScreenWidth) * size_t(gScreenHeight));
        VORTEL.readrect(0, 0, gScreenWidth, gScreenHeight, px.data());
        return px;
    }

    RenderSetup setup_{};
    CHeldClock clock_;
    int archive_ = 0;
    bool animating_ = false;
    bool placed_ = false;
};
