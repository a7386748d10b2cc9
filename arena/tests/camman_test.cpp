// The camera manager on the manual clock: mode changes and their order,
// camera requests, zoom presets, coverage and its timers, the view effect,
// the replay viewer and menu states, and the match log's camera lines.
#include "arena/camera/camman.h"
#include "arena/camera/camman.h"
#include "arena/icespot/icespot.h"
#include "arena/objects/scriptworld.h"
#include "arena/render/detail.h"
#include "engine/events/events.h"
#include "engine/seq/world.h"
#include "match/log/matchlog.h"
#include "match/records/records.h"
#include "platform/clock/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string g_trace;
std::string g_messages;
int g_detail = 0;

class CameraManager : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::clock_use_manual(1000);
        g_trace.clear();
        g_messages.clear();
        CM_SetMessageSink([](const char* t) { g_messages += t; });
        CAMMAN_ResetEffects();
        LIGHTRIG_Init();
        CDETAIL_ClearForcedDetails();
        CDETAIL_Reset();
        gDetailLevels = DetailLevels{0, 0, 255, 0}; // arena details on in play, off otherwise
        CDETAIL_Register("Test detail", &g_detail, 1, 0, 0, 0, 0, 0);
        camera_ = 5, autoZoom_ = 1, flip_ = 0;
        CAMMAN_BindSettings(&camera_, &autoZoom_, 0, &flip_);
        CAMMAN_Init(nullptr);
        EVSetListener(0x53, 12, [](int32_t, void*, int32_t a, int32_t b) {
            g_trace += "E12:" + std::to_string(a) + "," + std::to_string(b) + " ";
        });
    }
    void TearDown() override {
        EVRemoveListener(0x53, 12);
        CAMMAN_Shutdown();
        LIGHTRIG_Shutdown();
        CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
        CM_SetMessageSink(nullptr);
        CDETAIL_ClearForcedDetails(); // an inset's player
        CDETAIL_Reset();
        MATCHLOG_Stop();
        plat::clock_use_real();
    }
    // Frames of ms milliseconds for a total of total ms.
    void run(int total, int frame = 33) {
        for (int t = 0; t < total; t += frame) {
            plat::clock_advance(uint32_t(std::min(frame, total - t)));
            CAMMAN_Update();
        }
    }
    float lens() const { return gCMCameras[0].parms.p[CMP_LENS].value; }
    void coverage(float heading, float z) {
        CAMMAN_SetGameCamera(0);
        gCMCameras[0].viewAngles.y = heading;
        CAMMAN_SetPlayerCoverage(0, 3, CVector3(0, 0, z));
    }

    int32_t camera_ = 5, autoZoom_ = 1, flip_ = 0;
};

TEST_F(CameraManager, AModeChangeLeavesEntersAppliesDetailsThenCalls) {
    CAMMAN_AddModeChangeCallback([] {
        g_trace += "C" + std::to_string(CAMMAN_GetSlot(0).mode) + ":id" +
                   std::to_string(gCMCameras[0].CameraId()) + ":d" + std::to_string(g_detail) + " ";
    });
    EXPECT_EQ(CAMMAN_AddModeChangeCallback([] { g_trace += "D "; }), 2);
    coverage(0, 100); // a game camera (details applied: on in play), then coverage with camera 16
    EXPECT_EQ(g_trace, "C1:id5:d1 D E12:10,0 C5:id16:d1 D ");
    g_trace.clear();
    CAMMAN_SetMode(0, CAMMODE_GAME); // coverage's leave broadcasts its end first
    EXPECT_EQ(g_trace, "E12:21,1 C1:id5:d1 D ");
    EXPECT_EQ(LIGHTRIG_GetPreset(), 0);
    EXPECT_EQ(gLetterbox.barTarget, 0);
    g_trace.clear();
    // 0 to 0 resets the slot and still runs the callbacks.
    CAMMAN_SetMode(0, 0);
    plat::clock_advance(500);
    CAMMAN_SetMode(0, 0);
    EXPECT_EQ(g_trace, "C0:id5:d1 D C0:id5:d1 D ");
    EXPECT_EQ(CAMMAN_GetSlot(0).lastUpdate, CAMMAN_Now() - 330);
    // Stop does nothing on a row that is off.
    g_trace.clear();
    CAMMAN_Stop(0);
    EXPECT_EQ(g_trace, "");
}

// A scene's camera move names what its view shows (the seats near the
// benches here): applied while the scene's free camera holds the row only.
TEST_F(CameraManager, AScenesCameraMoveSetsTheViewFlagsOfItsFreeCamera) {
    ARENA_BindScriptWorld();
    CAMMAN_SetGameCamera(0);
    const uint32_t game = CDETAIL_GetViewFlags(0);
    SP_World()->SetCameraSceneFlags(0, 1u << 9 | 3);
    EXPECT_EQ(CDETAIL_GetViewFlags(0), game) << "play's camera keeps its own";
    CAMMAN_SetFreeCamera(0);
    EXPECT_EQ(CDETAIL_GetViewFlags(0), 1u);
    SP_World()->SetCameraSceneFlags(0, 1u << 9 | 3);
    EXPECT_EQ(CDETAIL_GetViewFlags(0), 1u << 9 | 3);
    CDETAIL_ApplyViewFlags(0);
    EXPECT_EQ(gViewSwitches.crowd[0], 1);
    EXPECT_EQ(gViewSwitches.roof, 1);
    SP_World()->SetCameraSceneFlags(1, 1u << 10);
    EXPECT_EQ(CDETAIL_GetViewFlags(1), 0u) << "row 1 shows no scene";
    ARENA_UnbindScriptWorld();
}

TEST_F(CameraManager, ACameraRequestAppliesAtTheNextFrame) {
    CAMMAN_SetGameCamera(0);
    run(100);
    EXPECT_EQ(gCMCameras[0].CameraId(), 5);
    CAMMAN_RequestCamera(3);
    EXPECT_EQ(gCMCameras[0].CameraId(), 5);
    EXPECT_EQ(CAMMAN_GetRequestedCamera(), 3);
    run(33);
    EXPECT_EQ(gCMCameras[0].CameraId(), 3);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    EXPECT_EQ(camera_, 3); // the setting takes the id
    EXPECT_EQ(CAMMAN_GetRequestedCamera(), -1);
    EXPECT_EQ(CAMMAN_GetSlot(0).resetPending, 0); // the frame advanced it at once
    // Setting the game camera again with the same id changes nothing.
    g_trace.clear();
    CAMMAN_AddModeChangeCallback([] { g_trace += "C "; });
    CAMMAN_SetGameCamera(0);
    EXPECT_EQ(g_trace, "");
    // The force flag shows camera 5 whatever is chosen.
    CAMMAN_BindSettings(&camera_, &autoZoom_, 1, &flip_);
    CAMMAN_SetGameCamera(0);
    EXPECT_EQ(gCMCameras[0].CameraId(), 5);
    // An id the settings hold that is no camera is reported and shows
    // camera 5 too; a request for one as well.
    CAMMAN_BindSettings(&camera_, &autoZoom_, 0, &flip_);
    for (int bad : {40, -1}) {
        CAMMAN_RequestCamera(3);
        run(33);
        ASSERT_EQ(gCMCameras[0].CameraId(), 3);
        g_messages.clear();
        camera_ = bad;
        CAMMAN_SetGameCamera(0);
        EXPECT_EQ(gCMCameras[0].CameraId(), 5) << bad;
        EXPECT_EQ(gCMMain.mainCameraId, 5);
        EXPECT_EQ(g_messages, "Bad Camera ID in SetMainCameraID (" + std::to_string(bad) + ")\n");
        g_messages.clear();
        CAMMAN_SetGameCamera(0); // already showing it: nothing again
        EXPECT_EQ(g_messages, "");
    }
    CAMMAN_RequestCamera(99);
    run(33);
    EXPECT_EQ(gCMCameras[0].CameraId(), 5);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
}

TEST_F(CameraManager, ZoomPresetsOnTheManualClock) {
    const std::string log = ::testing::TempDir() + "camman_zoom.log";
    ASSERT_TRUE(MATCHLOG_Start(log.c_str()));
    CAMMAN_SetGameCamera(0);
    run(66);
    const float base = gCMCameras[0].fovBase;
    ASSERT_NEAR(lens(), base, 1e-5f); // the cut jumped the lens to its base
    CAMMAN_StartZoom(0, 1);
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, 1);
    run(833, 1); // 0.833 s: half of the 1.66 s zoom-in
    EXPECT_NEAR(lens(), (base + base / 1.45f) / 2, 0.002f);
    run(1000);
    EXPECT_NEAR(lens(), base / 1.45f, 1e-4f);
    CAMMAN_StartZoom(0, 3); // one at a time
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, 1);
    run(1900); // 3.73 s: the hold is over, the zoom-out runs
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, -1);
    EXPECT_GT(lens(), base / 1.45f);
    run(1800); // 5.53 s: back at its base, the lens on its spring again
    EXPECT_NEAR(lens(), base, 1e-4f);
    EXPECT_EQ(gCMCameras[0].parms.p[CMP_LENS].mode, CMPARM_SPRING);
    EXPECT_EQ(gCMCameras[0].LensMode(), 0);
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomCountdown, 0);

    // Preset 6 holds until it is ended.
    CAMMAN_StartZoom(0, 6);
    run(10000);
    EXPECT_NEAR(lens(), base / 1.32f, 1e-4f);
    CAMMAN_EndZoom(0);
    run(2000);
    EXPECT_NEAR(lens(), base, 1e-4f);

    // Auto zoom off: only the presets that do not need it.
    autoZoom_ = 0;
    CAMMAN_StartZoom(0, 1);
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, -1);
    CAMMAN_StartZoom(0, 8);
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, -1);
    CAMMAN_StartZoom(0, 0);
    EXPECT_EQ(CAMMAN_GetSlot(0).zoomPreset, 0);
    EXPECT_NEAR(lens(), base / 2, 1e-5f); // no zoom-in time: at once
    // Not outside the game camera.
    CAMMAN_SetMode(1, CAMMODE_FOLLOW);
    CAMMAN_StartZoom(1, 6);
    EXPECT_EQ(CAMMAN_GetSlot(1).zoomPreset, -1);
    MATCHLOG_Stop();

    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_NE(s.find("0 camera 0 mode 0 1 id 5\n"), std::string::npos) << s;
    EXPECT_NE(
        s.find("0 zoom 0 1 start\n0 zoom 0 1 end\n0 zoom 0 6 start\n0 zoom 0 6 end\n0 zoom 0 0 start\n"),
        std::string::npos)
        << s;
    EXPECT_NE(s.find("0 camera 1 mode 0 7 id 15\n"), std::string::npos) << s;
}

TEST_F(CameraManager, CoverageChoiceByHeadingAndEnd) {
    const float a = 3.14f - 0.0005f, a2 = 2 * a; // 3.1395 and 6.279
    struct Case {
        float heading, z;
        int mode;
    } cases[] = {
        {0, 100, CAMMODE_COVERAGE16},       {0.0004f, 100, CAMMODE_COVERAGE16},
        {0.0005f, 100, CAMMODE_COVERAGE17}, {3.0f, 100, CAMMODE_COVERAGE17},
        {-3.0f, 100, CAMMODE_COVERAGE17},   {a2, 100, CAMMODE_COVERAGE16},
        {0, -100, CAMMODE_COVERAGE17},      {3.1390f, -100, CAMMODE_COVERAGE17},
        {a, -100, CAMMODE_COVERAGE16},      {4.0f, 0, CAMMODE_COVERAGE16},
        {a2, -100, CAMMODE_COVERAGE17},
    };
    for (const Case& k : cases) {
        coverage(k.heading, k.z);
        EXPECT_EQ(CAMMAN_GetSlot(0).mode, k.mode) << k.heading << " " << k.z;
        EXPECT_EQ(gCMCameras[0].targetA, 3 + 9);
    }
    EXPECT_EQ(CROWD_GetStanding(), 1.0f);
    // An inset's close-up selected after the game camera leaves the main
    // view's camera the one that counts.
    camera_ = 5;
    CAMMAN_SetGameCamera(0);
    CAMMAN_SetPlayerInset(1, 4);
    ASSERT_EQ(gCMMain.mainCameraId, 25);
    CAMMAN_SetPlayerCoverage(0, 3, CVector3(0, 0, 100));
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_COVERAGE16);
    EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_OFF);
    // Not under cameras 7, 9, 10 or 11; row 1 still stops.
    for (int id : {7, 9, 10, 11}) {
        camera_ = id;
        CAMMAN_SetPlayerInset(1, 4);
        CAMMAN_SetGameCamera(0);
        ASSERT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_INSET);
        CAMMAN_SetPlayerCoverage(0, 3, CVector3(0, 0, 100));
        EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME) << id;
        EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_OFF) << id;
    }
}

TEST_F(CameraManager, CoverageReturnsToTheGameCameraAndItsEffectFades) {
    coverage(0, 100);
    ASSERT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_COVERAGE16);
    EXPECT_EQ(gLetterbox.barTarget, 0);
    run(33);
    EXPECT_NEAR(CAMMAN_GetViewEffect(), 0.69f, 1e-5f);
    EXPECT_EQ(gLetterbox.barTarget, 60);
    EXPECT_TRUE(CAMMAN_IsCoverageRunning());
    run(33 * 9);
    EXPECT_NEAR(CAMMAN_GetViewEffect(), 0.60f, 1e-4f);
    run(330); // past 70 ticks: the effect is off
    EXPECT_EQ(CAMMAN_GetViewEffect(), 0);
    EXPECT_FALSE(CAMMAN_IsCoverageRunning());
    // A goal now neither restarts the hold nor broadcasts.
    const float hold = CAMMAN_GetSlot(0).returnTimer;
    g_trace.clear();
    CAMMAN_GoalCoverage(0);
    EXPECT_EQ(CAMMAN_GetSlot(0).returnTimer, hold);
    EXPECT_EQ(g_trace, "");
    run(4950 - 660);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_COVERAGE16); // 4.95 s
    run(100);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME); // 5.05 s
    EXPECT_EQ(gCMCameras[0].CameraId(), 5);

    // After a lost puck: half a second, the target gliding back to the puck.
    coverage(0, 100);
    run(1000);
    CAMMAN_CoverageLostPuck();
    EXPECT_EQ(gCMCameras[0].targetA, 0);
    EXPECT_EQ(gCMCameras[0].TargetMode(), 2);
    run(462);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_COVERAGE16);
    run(66);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);

    // A goal while the coverage runs restarts its hold and broadcasts its end once.
    coverage(0, 100);
    run(99);
    g_trace.clear();
    CAMMAN_GoalCoverage(0);
    CAMMAN_GoalCoverage(0);
    EXPECT_EQ(g_trace, "E12:21,0 ");
    EXPECT_EQ(CAMMAN_GetSlot(0).returnTimer, 600);
    g_trace.clear();
    CAMMAN_SetGameCamera(0); // the end was broadcast already
    EXPECT_EQ(g_trace.find("E12:21,1"), std::string::npos);
}

TEST_F(CameraManager, ReplayViewerAndMenuStates) {
    // Entering the viewer with row 0 off starts the game camera first.
    CAMMAN_EnterReplayViewer();
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    EXPECT_EQ(CAMMAN_GetState(), 1);
    EXPECT_TRUE(CAMMAN_IsBusy());
    EXPECT_EQ(TRANS_GetPending(), 0);
    const CVector3 eye = gCMCameras[0].smoothedEye;
    run(500); // the viewer's camera does not advance by itself
    EXPECT_EQ(gCMCameras[0].smoothedEye.z, eye.z);
    CAMMAN_LeaveReplayViewer();
    EXPECT_EQ(CAMMAN_GetState(), 0);

    // The menu stops both rows and restores them afterwards.
    CAMMAN_SetFollowCamera(0, 6); // saves the state (row 0 in the game camera)
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_FOLLOW);
    EXPECT_EQ(LIGHTRIG_GetPreset(), 4);
    EXPECT_EQ(CDETAIL_GetForcedPlayer(0), 6);
    ICESPOT_Bind(3, 0);
    CAMMAN_EnterMenu();
    EXPECT_EQ(CAMMAN_GetState(), 3);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_OFF);
    EXPECT_EQ(gCMMain.menuFlags & 1, 1);
    EXPECT_EQ(ICESPOT_FollowCount(), 0);
    CAMMAN_LeaveMenu();
    EXPECT_EQ(CAMMAN_GetState(), 0);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    EXPECT_EQ(CAMMAN_GetSlot(0).resetPending, 1);
    EXPECT_EQ(gCMMain.menuFlags & 1, 0);

    // A follow camera saved by the viewer comes back as it was.
    CAMMAN_SetFollowCamera(0, 6);
    CAMMAN_EnterReplayViewer();
    CAMMAN_LeaveReplayViewer();
    CAMMAN_EnterMenu();
    CAMMAN_LeaveMenu();
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_FOLLOW);
    EXPECT_EQ(gCMCameras[0].targetA, 6 + 9);
    EXPECT_EQ(gCMCameras[0].CameraId(), 15);

    // The highlight-shot camera cannot be restored: reported, the row kept as it is.
    CAMMAN_SetShotCamera(0);
    CAMMAN_EnterReplayViewer();
    CAMMAN_LeaveReplayViewer();
    CAMMAN_EnterMenu();
    g_messages.clear();
    CAMMAN_LeaveMenu();
    EXPECT_EQ(g_messages, "CAMMAN: cannot restore autoreplay coverage!\n");
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_OFF);
    EXPECT_EQ(CAMMAN_GetState(), 0);
}

// Each mode the viewer saved on row 0, after the menu: the modes that can
// be restored come back with their players and targets, coverage without
// restarting its timers; the highlight-shot camera and the close-up are
// reported and the row stays off.
TEST_F(CameraManager, EachSavedModeAfterTheMenu) {
    struct Case {
        int mode, restored, cameraId, targetA, targetB;
        const char* message;
    } cases[] = {
        {CAMMODE_GAME, CAMMODE_GAME, 5, 0, -1, ""},
        {CAMMODE_TWOSHOT, CAMMODE_TWOSHOT, 0, 2 + 9, 7 + 9, ""},
        {CAMMODE_FREE, CAMMODE_FREE, -1, -1, -1, ""}, // its trajectory, not a camera id
        {CAMMODE_COVERAGE16, CAMMODE_COVERAGE16, 16, 3 + 9, -1, ""},
        {CAMMODE_COVERAGE17, CAMMODE_COVERAGE17, 17, 3 + 9, -1, ""},
        {CAMMODE_FOLLOW, CAMMODE_FOLLOW, 15, 6 + 9, -1, ""},
        {CAMMODE_SHOT, CAMMODE_OFF, -1, -1, -1, "CAMMAN: cannot restore autoreplay coverage!\n"},
        {CAMMODE_INSET, CAMMODE_OFF, -1, -1, -1, "CAMMAN: Unhandled case in _RestoreCammanState\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        CAMMAN_Stop(0);
        switch (k.mode) {
        case CAMMODE_GAME: CAMMAN_SetGameCamera(0); break;
        case CAMMODE_TWOSHOT: CAMMAN_SetTwoShot(0, 2, 7); break;
        case CAMMODE_FREE: CAMMAN_SetFreeCamera(0); break;
        case CAMMODE_COVERAGE16: coverage(0, 100); break;
        case CAMMODE_COVERAGE17: coverage(0.5f, 100); break;
        case CAMMODE_FOLLOW: CAMMAN_SetFollowCamera(0, 6); break;
        case CAMMODE_SHOT: CAMMAN_SetShotCamera(0); break;
        case CAMMODE_INSET: CAMMAN_SetPlayerInset(0, 4); break;
        }
        ASSERT_EQ(CAMMAN_GetSlot(0).mode, k.mode);
        run(1000); // coverage's effect is over, its hold runs
        const CammanSlot before = CAMMAN_GetSlot(0);
        const float bars = gLetterbox.barHeight;
        CAMMAN_EnterReplayViewer();
        CAMMAN_LeaveReplayViewer();
        CAMMAN_EnterMenu();
        EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_OFF);
        g_messages.clear();
        CAMMAN_LeaveMenu();
        EXPECT_EQ(g_messages, k.message);
        const CammanSlot& s = CAMMAN_GetSlot(0);
        EXPECT_EQ(s.mode, k.restored);
        EXPECT_EQ(CAMMAN_GetState(), 0);
        EXPECT_NEAR(gLetterbox.barTarget, std::round(bars), 1e-3f); // the saved height
        if (k.cameraId < 0) continue;
        const CMCamera& c = gCMCameras[0];
        EXPECT_EQ(c.CameraId(), k.cameraId);
        EXPECT_EQ(s.resetPending, 1);
        if (k.targetA >= 0) {
            EXPECT_EQ(c.targetA, k.targetA);
        }
        if (k.targetB >= 0) {
            EXPECT_EQ(c.targetB, k.targetB);
        }
        if (k.mode == CAMMODE_COVERAGE16 || k.mode == CAMMODE_COVERAGE17) {
            EXPECT_EQ(s.returnTimer, before.returnTimer);
            EXPECT_EQ(s.effectTimer, -1);
            EXPECT_TRUE(c.flags & CMF_CUT);
        }
    }
}

TEST_F(CameraManager, ViewsAndTheFixedCamera) {
    // Until the game camera is set, row 0 shows the fixed stand-in camera.
    CamView v;
    CAMMAN_GetView(0, &v);
    EXPECT_FLOAT_EQ(v.matrix.m[12], -3000);
    CAMMAN_SetGameCamera(0);
    run(200);
    CAMMAN_GetView(0, &v);
    CammanView full;
    CAMMAN_GetView(0, &full);
    EXPECT_FLOAT_EQ(v.matrix.m[12], full.eye.x);
    EXPECT_FLOAT_EQ(v.fov, full.fov);
    // The matrix's rows are the view's axes: forward follows heading and pitch.
    float p = full.angles.x, h = full.angles.y;
    EXPECT_NEAR(full.matrix.m[8], -std::sin(h) * std::cos(p), 1e-5f);
    EXPECT_NEAR(full.matrix.m[9], std::sin(p), 1e-5f);
    EXPECT_NEAR(full.matrix.m[10], std::cos(h) * std::cos(p), 1e-5f);
    EXPECT_LT(p, 0); // camera 5 looks down at the ice
    // A placed stand-in camera holds row 0 whatever the manager does.
    CAMMAN_PlaceFixedCamera(CVector3(1, 2, 3), 0, 0, 0.5f);
    CAMMAN_SetGameCamera(0);
    CAMMAN_GetView(0, &v);
    EXPECT_FLOAT_EQ(v.matrix.m[13], 2);
    CAMMAN_ReleaseFixedCamera(false);
    CAMMAN_GetView(0, &v);
    EXPECT_FLOAT_EQ(v.matrix.m[12], full.eye.x);
}

} // namespace

namespace {

TEST_F(CameraManager, ACloseUpOpensAimedAtItsPlayer) {
    InitAIObjects();
    for (int i = 0; i < ACTOR_COUNT; ++i) ActorInit(&gActors[i], i);
    ACTOR_SetPosition(&gActors[7], 1500, 2000);
    CAMMAN_SetPlayerInset(1, 7);
    run(33);
    const CVector3 first = gCMCameras[1].viewAngles;
    run(5000);
    // The first frame already looks where the settled camera does.
    EXPECT_NEAR(first.x, gCMCameras[1].viewAngles.x, 0.01f);
    EXPECT_NEAR(first.y, gCMCameras[1].viewAngles.y, 0.01f);
    EXPECT_EQ(CAMMAN_GetHighlightedPlayer(0), 7);
    EXPECT_EQ(CAMMAN_GetHighlightedPlayer(1), -1);
    FreeAIObjects();
}

TEST_F(CameraManager, TheClockCountsPastDaysOfUptimeAndTheWrap) {
    plat::clock_use_manual(0xFFFF0000u); // a minute before the 32-bit count wraps
    const int64_t start = CAMMAN_Now();
    CAMMAN_SetGameCamera(0);
    for (int day = 0; day < 3; ++day) plat::clock_advance(86400000u);
    EXPECT_EQ(CAMMAN_Now() - start, int64_t(3) * 864000000); // tenths of a millisecond, past 2^31
    CAMMAN_Update();
    // Timers still see the true elapsed time.
    coverage(0, 100);
    run(4950);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_COVERAGE16);
    run(100);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
}

} // namespace
