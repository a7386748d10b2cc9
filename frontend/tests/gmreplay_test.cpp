// The instant-replay screen over a real replay store: the camera-kind and
// speed controls at their ends, the fixed cameras' grey controls and zoom,
// picking with the pointer (never through the control bar), the save
// button's grey state and the transport buttons.
#include "arena/camera/camcore.h"
#include "sys/tests/test_pool.h"
#include "arena/replay/replay.h"
#include "arena/services.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "frontend/ingame/screens/replay.h"
#include "frontend/ingame/screens/save.h"
#include "frontend/ingame/windowparts.h"
#include "shell/clock/clock.h"
#include "shell/ctrl/ctrl.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct RpControl {
    int kind;
    float dx, dy;
};
std::vector<RpControl> rpControls;

void rp_record_control(int kind, float dx, float dy) {
    rpControls.push_back({kind, dx, dy});
}

// Each recorded frame holds one small state record, so frames are kept.
CReplayChannel* rpChannel = nullptr;
void rp_record_frame() {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    rpChannel->Write(bytes, sizeof bytes, 0);
}

uint32_t rpTicks = 1000;

int rpMouseX = 320, rpMouseY = 100, rpMouseButtons = 0;
int rp_read_mouse(int* buttons, int* x, int* y) {
    *buttons = rpMouseButtons, *x = rpMouseX, *y = rpMouseY;
    return 1;
}

class GMReplayScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    void SetUp() override {
        GROVER_SetTickSource([] { return rpTicks; });
        GROVER_Init();
        CTRL_Init();
        GMInitMENU();
        GMEnableInput();
        gGMEnv = GMEnvironment{rp_read_mouse, nullptr, nullptr};
        rpMouseX = 320, rpMouseY = 100, rpMouseButtons = 0;
        GMSetShapeSource([](int) -> const TexShapeEntry* { return nullptr; }, nullptr);
        gGameClock.Init();
        ASSERT_TRUE(gReplay.Create(3 * 65536, 0, 0.6f));
        rpChannel = REPLAY_AddChannel(rp_record_frame, nullptr, nullptr, "RpTest");
        ASSERT_NE(rpChannel, nullptr);
        gReplay.Ready();
        for (int tick = 0; tick < 300; ++tick) {
            gReplayTime = tick * REPLAY_TICKUNITS;
            gReplay.RecordFrame();
        }
        rpControls.clear();
        gGMReplayCameraControl = rp_record_control;
        GMReplayScreen();
        ASSERT_TRUE(gGMReplay.open);
    }
    void TearDown() override {
        close_screen();
        GMShutdownMENU();
        CTRL_Shutdown();
        GMSetShapeSource(nullptr, nullptr);
        GROVER_CloseAllPanels();
        GROVER_SetTickSource(nullptr);
        gReplay.Destroy();
        gGameClock.Reset();
        gGMReplay = GMReplayState{};
        gGMReplayCameraControl = CMUserControl;
        for (int n = 0; n < CHARSET_COUNT; ++n)
            if (CAIPlayer* f = CHARSET_GetFigure(n)) {
                f->displayMode = 1;
                f->trajectory.m_position = CVector4();
            }
    }
    // Leaves as the exit button does and lets the bar go at once.
    static void close_screen() {
        if (!gGMReplay.open) return;
        GMLeaveReplay();
        GMCloseScreen(0);
        run_panels(60);
    }
    // Frames of the panels' transitions over ticks timer ticks.
    static void run_panels(int ticks) {
        for (int i = 0; i < ticks / 10 + 1; ++i) {
            rpTicks += 10;
            GROVER_Render();
        }
    }
    // Holds a rate control with a direction for n repeats.
    static void hold(int button, int dx, int dy, int n) {
        GMReplayHoldStart(button);
        GMReplayHoldDirection(dx, dy);
        for (int i = 0; i < n; ++i) GMReplayHoldRepeat(uint32_t(i));
        GMReplayHoldEnd();
    }
};

TEST_F(GMReplayScreenTest, OpensPausedOnItsCameraAndIgnoresASecondOpening) {
    EXPECT_EQ(gReplay.mode, 2);
    EXPECT_EQ(gGMReplay.cameraKind, 23);
    EXPECT_EQ(CMGetCamera(0)->CameraId(), 23);
    EXPECT_EQ(gGMReplay.speed, 100);
    EXPECT_STREQ(gGMReplay.speedText, "100%");
    EXPECT_EQ(gGMReplay.totalFrames, gReplay.store->FrameCount());
    EXPECT_GT(gGMReplay.totalFrames, 0);
    EXPECT_FALSE(GMIsReplayActive());
    EXPECT_TRUE(GROVER_IsOpen(gGMReplay.infoPanel));
    gGMReplay.speed = 50;
    GMReplayScreen();
    EXPECT_EQ(gGMReplay.speed, 50);
}

TEST_F(GMReplayScreenTest, CameraKindWrapsBothWays) {
    // The pure step at both ends.
    EXPECT_EQ(GMReplayNextKind(30, 1), 18);
    EXPECT_EQ(GMReplayNextKind(18, -1), 30);
    EXPECT_EQ(GMReplayNextKind(23, 8), 18);
    // Dragging the control: 10 units a step, 23 + 8 passes 30 to 18.
    GMReplayHoldStart(GMRB_CYCLEKIND);
    GMReplayHoldMove(80, 0);
    EXPECT_EQ(gGMReplay.cameraKind, 18);
    GMReplayHoldEnd();
    EXPECT_EQ(CMGetCamera(0)->CameraId(), 18);
    // One step back from 18 is 30.
    GMReplayHoldStart(GMRB_CYCLEKIND);
    GMReplayHoldMove(-10, 0);
    GMReplayHoldEnd();
    EXPECT_EQ(gGMReplay.cameraKind, 30);
    EXPECT_EQ(CMGetCamera(0)->CameraId(), 30);
    // A press without a step advances one kind: 30 to 18 again.
    GMReplayHoldStart(GMRB_CYCLEKIND);
    GMReplayHoldEnd();
    EXPECT_EQ(gGMReplay.cameraKind, 18);
    EXPECT_TRUE(gGMReplay.infoOpen);
}

TEST_F(GMReplayScreenTest, SpeedStaysWithinOneAndTwoHundred) {
    hold(GMRB_SPEED, 0, -1, 80); // up: faster
    EXPECT_EQ(gGMReplay.speed, 200);
    EXPECT_EQ(gReplay.currentPlayer->speed, 200);
    EXPECT_STREQ(gGMReplay.speedText, "200%");
    hold(GMRB_SPEED, 0, 1, 80);
    EXPECT_EQ(gGMReplay.speed, 1);
    EXPECT_STREQ(gGMReplay.speedText, "1%");
    for (int s : {-50, 0, 1, 200, 201, 100000}) {
        const int c = GMReplayClampSpeed(s);
        EXPECT_TRUE(c >= 1 && c <= 200) << s;
    }
}

TEST_F(GMReplayScreenTest, FixedCameraGreysHeightAndTurnAndZoomsOnControlFive) {
    // Kinds 25-30 stand still; 23 moves.
    EXPECT_FALSE(GMReplayButtonGrey(GMRB_HEIGHT));
    EXPECT_FALSE(GMReplayButtonGrey(GMRB_TURN));
    GMReplayHoldStart(GMRB_CYCLEKIND);
    GMReplayHoldMove(20, 0);
    GMReplayHoldEnd();
    ASSERT_EQ(gGMReplay.cameraKind, 25);
    ASSERT_EQ(CMGetCamera(0)->Constraint(), 2);
    EXPECT_TRUE(GMReplayButtonGrey(GMRB_HEIGHT));
    EXPECT_TRUE(GMReplayButtonGrey(GMRB_TURN));
    EXPECT_FALSE(GMReplayButtonGrey(GMRB_ZOOM));

    rpControls.clear();
    hold(GMRB_HEIGHT, 0, -1, 5); // grey: nothing moves
    EXPECT_TRUE(rpControls.empty());
    hold(GMRB_ZOOM, 0, -1, 8);
    ASSERT_EQ(rpControls.size(), 8u);
    std::vector<float> seen;
    for (const RpControl& c : rpControls) {
        EXPECT_EQ(c.kind, 5);
        seen.push_back(c.dy);
    }
    EXPECT_EQ(seen, (std::vector<float>{1, 2, 3, 4, 4, 4, 4, 4})); // rate 1, limit 4

    // A moving camera zooms on control 7 at rate 5 up to 30.
    GMReplayHoldStart(GMRB_CYCLEKIND);
    GMReplayHoldMove(-20, 0); // back to 23
    GMReplayHoldEnd();
    rpControls.clear();
    hold(GMRB_ZOOM, 0, 1, 8);
    ASSERT_FALSE(rpControls.empty());
    EXPECT_EQ(rpControls.back().kind, 7);
    EXPECT_EQ(rpControls.back().dy, -30);

    // Kind 18 greys all three.
    GMReplayHoldStart(GMRB_CYCLEKIND);
    GMReplayHoldMove(-50, 0);
    GMReplayHoldEnd();
    ASSERT_EQ(gGMReplay.cameraKind, 18);
    for (int b : {GMRB_HEIGHT, GMRB_TURN, GMRB_ZOOM}) EXPECT_TRUE(GMReplayButtonGrey(b)) << b;
}

TEST_F(GMReplayScreenTest, PointingAtTheBarNeverChangesTheTarget) {
    // One player on the ice, tall on the screen from top to bottom in the
    // middle column.
    for (int n = 0; n < CHARSET_COUNT; ++n)
        if (CAIPlayer* f = CHARSET_GetFigure(n)) f->displayMode = 0;
    CAIPlayer* f = CHARSET_GetFigure(5);
    ASSERT_NE(f, nullptr);
    f->displayMode = 1;
    f->trajectory.m_position = CVector4(0, 0, 0, 1);
    CMCamera& cam = *CMGetCamera(0);
    cam.smoothedEye = CVector3(0, 144, -400);
    cam.viewAngles = CVector3(0, 0, 0);
    cam.fov = 0.5235988f;
    EXPECT_EQ(GMReplayPickActor(320, 240), 5);
    EXPECT_EQ(GMReplayPickActor(320, 430), 5); // the body is under the bar too
    EXPECT_EQ(GMReplayPickActor(20, 240), -1);

    // The pointer is a hand over the player, an arrow beside him and over
    // the bar.
    GMReplayPointer(320, 240, 0);
    EXPECT_EQ(GMReplayPointerShape(), 1);
    GMReplayPointer(20, 240, 0);
    EXPECT_EQ(GMReplayPointerShape(), 0);
    GMReplayPointer(320, 240, 0);
    for (int y : {395, 420, 479}) {
        GMReplayPointer(320, y, 1);
        EXPECT_EQ(gGMReplay.target, 0) << y;
        EXPECT_EQ(GMReplayPointerShape(), 0) << y;
    }
    // Through the per-frame work as well.
    rpMouseX = 320, rpMouseY = 450, rpMouseButtons = 1;
    GMReplayFrame(nullptr);
    EXPECT_EQ(gGMReplay.target, 0);
    // Above the bar the pick takes.
    rpMouseY = 300;
    GMReplayFrame(nullptr);
    EXPECT_EQ(gGMReplay.target, 9 + 5);
    EXPECT_EQ(gGMReplay.targetIndex, GMReplayListIndex(14));
    EXPECT_EQ(GMReplayPointerShape(), 1);
    // Leaving puts the arrow back for the menus, and the pause menu is
    // asked back once the bar has gone.
    close_screen();
    EXPECT_EQ(GMReplayPointerShape(), 0);
    EXPECT_EQ(gGMSides[0].followUp, GMReopenPauseMenu);
    EXPECT_TRUE(gGMSides[0].followUpRequested);
}

TEST_F(GMReplayScreenTest, CyclingTheTargetSkipsPlayersOffTheIce) {
    for (int n = 0; n < CHARSET_COUNT; ++n)
        if (CAIPlayer* f = CHARSET_GetFigure(n)) f->displayMode = n == 5 ? 1 : 0;
    GMReplayHoldStart(GMRB_CYCLETARGET);
    GMReplayHoldMove(30, 0); // puck, net, net, then the one player on the ice
    EXPECT_EQ(gGMReplay.target, 9 + 5);
    GMReplayHoldMove(10, 0); // past the last player back round to the puck
    EXPECT_EQ(gGMReplay.target, 0);
    GMReplayHoldEnd();
    EXPECT_EQ(CMGetTargetId(0), 0);
    // A press without a step goes one entry back: the player again.
    GMReplayHoldStart(GMRB_CYCLETARGET);
    GMReplayHoldEnd();
    EXPECT_EQ(gGMReplay.target, 9 + 5);
    EXPECT_EQ(CMGetTargetId(0), 9 + 5);
}

TEST_F(GMReplayScreenTest, RayMeetsTheCapsuleOnItsBodyAndEnds) {
    const CVector3 a(0, 0, 0), b(0, 288, 0);
    struct Case {
        CVector3 origin, direction;
        float distance; // -1 missed
    } cases[] = {
        {{0, 100, -100}, {0, 0, 1}, 70},  // the body, radius 30
        {{0, 300, -100}, {0, 0, 1}, 71.4f}, // over the top: the end sphere of 31
        {{0, 340, -100}, {0, 0, 1}, -1},  // above it
        {{40, 100, -100}, {0, 0, 1}, -1}, // beside it
        {{0, 100, 100}, {0, 0, 1}, -1},   // pointing away
    };
    for (const Case& c : cases) {
        const float t = GMRayCapsule(c.origin, c.direction, a, b, 30, 31);
        if (c.distance < 0)
            EXPECT_LT(t, 0) << c.origin.x << "," << c.origin.y << "," << c.origin.z;
        else
            EXPECT_NEAR(t, c.distance, 0.5f) << c.origin.y;
    }
}

TEST_F(GMReplayScreenTest, SaveButtonIsGreyWhileFlagBitZeroIsSet) {
    EXPECT_FALSE(GMReplayButtonGrey(GMRB_SAVE));
    close_screen();
    EXPECT_FALSE(gGMReplay.open);
    gReplay.flags |= 1;
    GMReplayScreen();
    EXPECT_TRUE(GMReplayButtonGrey(GMRB_SAVE));
    GMReplayClick(GMRB_SAVE); // nothing opens
    EXPECT_FALSE(gGMReplay.suspended);
    gReplay.flags &= ~1u;
    GMReplayFrame(nullptr); // the next frame offers it again
    EXPECT_FALSE(GMReplayButtonGrey(GMRB_SAVE));
}

TEST_F(GMReplayScreenTest, IdleHidesTheBarAndInputBringsItBack) {
    const int panel = gGMReplay.barPanel;
    ASSERT_TRUE(GROVER_IsOpen(panel));
    GMHidePointer(); // what the idle timer does
    EXPECT_TRUE(gGMReplay.barHidden);
    run_panels(60);
    EXPECT_FALSE(GROVER_IsOpen(panel));
    EXPECT_TRUE(gGMReplay.open) << "the screen stays while its bar is away";
    GMNoteActivity();
    EXPECT_FALSE(gGMReplay.barHidden);
    EXPECT_TRUE(GROVER_IsOpen(gGMReplay.barPanel));
    // Leaving while the bar is hidden still ends the screen.
    GMHidePointer();
    run_panels(60);
    GMLeaveReplay();
    for (int i = 0; i < 3 && gGMReplay.open; ++i) GMUpdate();
    EXPECT_FALSE(gGMReplay.open);
    EXPECT_EQ(gReplay.mode, 1);
}

TEST_F(GMReplayScreenTest, SavingAHighlightSuspendsTheScreenUntilTheDialogEnds) {
    static std::vector<int> keys;
    keys.clear();
    GMSetEntryKeySource([] {
        if (keys.empty()) return 0;
        const int k = keys.front();
        keys.erase(keys.begin());
        return k;
    });
    GMResetSavedNames();
    GMReplayClick(GMRB_SAVE);
    EXPECT_TRUE(gGMReplay.suspended);
    const int clockBefore = gGMReplay.clock[0];
    gGMReplay.clock[0] = -5;
    GMReplayFrame(nullptr); // suspended: no per-frame work
    EXPECT_EQ(gGMReplay.clock[0], -5);
    EXPECT_EQ(gGMSides[0].popupDepth, 1);
    keys = {'R', 'u', 's', 'h', 13}; // typed once the dialog is up
    for (int i = 0; i < 40 && gGMReplay.suspended; ++i) GMUpdate();
    EXPECT_FALSE(gGMReplay.suspended);
    EXPECT_STREQ(gGMSaved.highlights[0], "Rush");
    GMReplayFrame(nullptr);
    EXPECT_EQ(gGMReplay.clock[0], clockBefore);
    // A dialog that goes without an answer ends the suspension as well.
    while (gGMSides[0].popupDepth > 0) GMPopPopup(nullptr);
    GMReplayClick(GMRB_SAVE);
    ASSERT_TRUE(gGMReplay.suspended);
    GMPopPopup(nullptr);
    GMReplayFrame(nullptr);
    EXPECT_FALSE(gGMReplay.suspended);
    GMSetEntryKeySource(nullptr);
}

TEST_F(GMReplayScreenTest, TransportButtonsMoveTheCursor) {
    CReplayPlayer* p = gReplay.currentPlayer;
    GMReplayClick(GMRB_OLDEST);
    EXPECT_EQ(p->FramesFromOldest(), 0);
    GMReplayClick(GMRB_SKIPFORWARD);
    EXPECT_EQ(p->FramesFromOldest(), 120);
    GMReplayClick(GMRB_FORWARD);
    EXPECT_EQ(p->FramesFromOldest(), 121);
    GMReplayClick(GMRB_BACK);
    GMReplayClick(GMRB_SKIPBACK);
    EXPECT_EQ(p->FramesFromOldest(), 0);
    EXPECT_EQ(gReplay.mode, 2);
    GMReplayClick(GMRB_PLAY);
    EXPECT_TRUE(GMIsReplayActive());
    // The time bar shows the cursor's share of the store.
    EXPECT_EQ(GMReplayTimeBarSegments(150, 300), 25);
    EXPECT_EQ(GMReplayTimeBarSegments(300, 300), 50);
    EXPECT_EQ(GMReplayTimeBarSegments(5, 0), 0);
    EXPECT_EQ(GMReplaySeekFrame(300, 0), 0);
    EXPECT_EQ(GMReplaySeekFrame(300, 7 + 3 * 10), 60);
    EXPECT_EQ(GMReplaySeekFrame(300, 1000), GMReplaySeekFrame(300, 7 + 155));
    close_screen();
    EXPECT_EQ(gReplay.mode, 1);
    EXPECT_FALSE(gGMReplay.open);
    EXPECT_EQ(gGMReplay.infoPanel, -1) << "the information panel has faded out";
}

} // namespace
