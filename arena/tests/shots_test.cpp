// Highlight shots over a recorded replay store and the camera manager on the
// manual clock: the sequencer's queue, start and step timing, each shot
// class's cameras, targets, played ranges and waits, the variation choice,
// and the instant hit replay's triggers, tint and bars.
#include "arena/camera/camman.h"
#include "sys/tests/test_pool.h"
#include "arena/camera/fixedcam.h"
#include "arena/render/detail.h"
#include "arena/shots/shots.h"
#include "arena/trans/trans.h"
#include "engine/events/events.h"
#include "platform/clock/clock.h"
#include "shell/clock/clock.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace shots_test {

namespace {

CReplayChannel* g_channel = nullptr;
void record() {
    const uint32_t v = uint32_t(gReplayTime);
    g_channel->Write(&v, 4, 0);
}
void playback(const ReplayPlayback*) {}

constexpr int TICKS = 900; // 30 s of play: replay times 0 .. 296,670

class Shots : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { TEST_MemPool(); }
    void SetUp() override {
        plat::clock_use_manual(1000);
        CAMMAN_ResetEffects();
        CDETAIL_Reset();
        camera_ = 5, autoZoom_ = 0, flip_ = 0;
        CAMMAN_BindSettings(&camera_, &autoZoom_, 0, &flip_);
        CAMMAN_Init(nullptr);
        CAMMAN_SetGameCamera(0);
        gReplay.Destroy();
        gReplay.Create(2 << 20, 0, 0.6f);
        g_channel = REPLAY_AddChannel(record, playback, nullptr, "Shots");
        ASSERT_NE(g_channel, nullptr);
        gReplay.Ready();
        for (int t = 0; t < TICKS; ++t) {
            gReplayTime = t * REPLAY_TICKUNITS;
            gReplay.RecordFrame();
        }
        ms_.Init(1000, 1000);
        ms_.Set(0);
        gReplay.mainPlayer->timer.clock = &ms_;
        gShotSequencer.Reset();
        gShotSequencer.AttachClock(&ms_);
    }
    void TearDown() override {
        gShotSequencer.Reset();
        gShotSequencer.DetachClock();
        gReplay.Destroy();
        gGameClock.Reset();
        CAMMAN_Shutdown();
        CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
        CDETAIL_ClearForcedDetails(); // the shots' players
        CDETAIL_Reset();
        plat::clock_use_real();
    }
    // The main player's range as replay times, and its speed.
    int32_t played_from() const { return gReplay.store->FrameTime(gReplay.currentPlayer->start); }
    // The recorded frame a requested time plays from.
    int32_t frame_at(int32_t t) const { return gReplay.store->FrameTime(gReplay.store->FindFrame(t, false)); }
    int32_t played_to() const { return gReplay.store->FrameTime(gReplay.currentPlayer->end); }
    int speed() const { return gReplay.currentPlayer->speed; }
    // A frame of ms milliseconds: the sequencer runs, the camera follows.
    void frame(int ms) {
        ms_.Add(ms);
        plat::clock_advance(uint32_t(ms));
        gShotSequencer.Run();
        CAMMAN_Update();
    }

    CHeldClock ms_;
    int32_t camera_ = 5, autoZoom_ = 0, flip_ = 0;
};

// A shot that records its calls and waits what it is told.
class Probe : public CHighlightShot {
  public:
    Probe() : CHighlightShot(SHOTKIND_HIT) {}
    int Step(int v, int s) override {
        calls.push_back(s);
        variationSeen = v;
        return s + 1 < int(waits.size()) ? waits[size_t(s + 1)] : 0;
    }
    int Prepare() override { return 9; }
    void Stop() override { ++stops; }
    void OnQueued(int n) override { queued = n; }
    void OnPendingTick() override { ++pendingTicks; }
    std::vector<int> calls, waits;
    int variationSeen = -1, stops = 0, queued = -1, pendingTicks = 0;
};

TEST_F(Shots, QueuedShotStartsOnItsDelaysLastTickAndStepsByWaits) {
    Probe a, b;
    gShotSequencer.Queue(&a, 15);
    EXPECT_EQ(a.queued, 15);
    gShotSequencer.Queue(&b, 15); // replaces a, which is neither stopped nor started
    EXPECT_EQ(a.stops, 0);
    for (int t = 1; t < 15; ++t) gShotSequencer.Poll();
    EXPECT_EQ(b.pendingTicks, 14);
    EXPECT_EQ(gShotSequencer.current, nullptr);
    gShotSequencer.Poll();
    EXPECT_EQ(gShotSequencer.current, &b);
    EXPECT_EQ(gShotSequencer.pending, nullptr);
    EXPECT_EQ(gShotSequencer.delay, -1);
    EXPECT_EQ(gShotSequencer.variation, 9);

    // The first run finds no whole step (no time has passed) and still runs
    // one; a step's answer r puts the next step r - 1 steps of 1/30 s later.
    b.waits = {3, 1};
    gShotSequencer.Run();
    EXPECT_EQ(b.calls, (std::vector<int>{-1}));
    EXPECT_EQ(b.variationSeen, 9);
    ms_.Add(33);
    gShotSequencer.Run(); // 33 ms: no whole step yet
    EXPECT_EQ(b.calls.size(), 1u);
    ms_.Add(34);
    gShotSequencer.Run(); // 67 ms: a step of waiting, then step 0
    EXPECT_EQ(b.calls, (std::vector<int>{-1, 0}));
    EXPECT_EQ(gShotSequencer.carry, 1);
    ms_.Add(34);
    gShotSequencer.Run(); // step 1 answers 0: the shot stops
    EXPECT_EQ(b.calls, (std::vector<int>{-1, 0, 1}));
    EXPECT_EQ(b.stops, 1);
    EXPECT_EQ(gShotSequencer.current, nullptr);
    EXPECT_EQ(gReplay.mode, 1);

    // A cancelled pending shot is stopped; a stalled second counts once.
    gShotSequencer.Queue(&a, 2);
    gShotSequencer.CancelPending();
    EXPECT_EQ(a.stops, 1);
    EXPECT_EQ(gShotSequencer.delay, -1);
    Probe c;
    c.waits = {1000};
    gShotSequencer.Start(&c);
    gShotSequencer.Run();
    ms_.Add(3600 * 1000);
    gShotSequencer.Run();
    EXPECT_EQ(gShotSequencer.wait, 999 - 30); // a stall counts as one second
}

TEST_F(Shots, DurationsFromSpanAndSpeed) {
    EXPECT_EQ(SHOT_PathTicks(4980, 60), 100);
    EXPECT_EQ(SHOT_SpanFrames(4980, 60), 25);
    EXPECT_EQ(SHOT_SpanFrames(30000, 40), 30000 * 100 / 13280);
    EXPECT_EQ(SHOT_SpanFrames(30000, 50), 30000 * 100 / 16600);
    EXPECT_EQ(SHOT_PathTicks(16600, 20), 1000);
    EXPECT_EQ(SHOT_SpanFrames(0, 60), 0);
    EXPECT_EQ(SHOT_SpanFrames(1000, 0), 0);
}

// Each story shot's first step: the camera, its target, the range played
// and the frames it waits.
TEST_F(Shots, StoryShotsFirstSteps) {
    const int32_t start = 150000, end = 165000, t = 150000;
    struct Case {
        const char* name;
        int kind, variation;
        CVector3 p2;
        int camera, target;
        int32_t from, to;
        int speed;
        float lead;
    };
    const CVector3 up(0, 0, 4272), down(0, 0, -4272);
    const Case cases[] = {
        {"goal 0 at -z", SHOTKIND_GOAL, 0, down, 13, 7 + 9, start - 20000, end + 20000, 60, 15},
        {"goal 0 at +z", SHOTKIND_GOAL, 0, up, 14, 7 + 9, start - 20000, end + 20000, 60, 15},
        {"save 1", SHOTKIND_SAVE, 1, up, 20, 0, start - 20000, end + 20000, 60, 0},
        {"goal 2 at -z", SHOTKIND_GOAL, 2, down, 33, 0, start - 20000, end + 6000, 60, 0},
        {"goal 2 at +z", SHOTKIND_GOAL, 2, up, 34, 0, start - 20000, end + 6000, 60, 0},
        {"hit", SHOTKIND_HIT, 1, up, 19, 3 + 9, t - 20000, t + 10000, 40, 0},
        {"injury", SHOTKIND_INJURY, 1, up, 19, 3 + 9, t - 20000, t + 10000, 40, 0},
        {"penalty", SHOTKIND_PENALTY, 0, up, 20, 3 + 9, t - 20000, t + 10000, 50, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CAMMAN_SetGameCamera(0);
        gReplay.SetMode(1);
        const int startedBefore = TRANS_Started();
        int frames;
        if (k.kind == SHOTKIND_GOAL || k.kind == SHOTKIND_SAVE) {
            CShotHighlight s(k.kind);
            s.Setup(end, start, 3, 7, CVector3(100, 0, 0), k.p2, k.p2, k.p2, nullptr);
            frames = s.Step(k.variation, -1);
            EXPECT_EQ(s.Step(k.variation, 0), 0);
        } else {
            CPlayHighlight s(k.kind);
            s.Setup(t, 3, -1, CVector3(), CVector3(), nullptr);
            EXPECT_EQ(s.Prepare(), k.variation);
            EXPECT_EQ(s.shotFlags, k.kind == SHOTKIND_PENALTY ? 0u : 1u);
            frames = s.Step(k.variation, -1);
            EXPECT_EQ(s.Step(k.variation, 0), 0);
        }
        EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_SHOT);
        EXPECT_EQ(TRANS_LastStarted(), TRANS_WIPE);
        EXPECT_GT(TRANS_Started(), startedBefore);
        const CMCamera& c = gCMCameras[0];
        EXPECT_EQ(c.CameraId(), k.camera);
        EXPECT_EQ(c.targetA, k.target);
        EXPECT_EQ(c.lead, k.lead);
        EXPECT_EQ(gReplay.mode, 5);
        EXPECT_EQ(played_from(), frame_at(k.from));
        EXPECT_EQ(played_to(), frame_at(k.to));
        EXPECT_EQ(speed(), k.speed);
        EXPECT_EQ(frames, SHOT_SpanFrames(k.to - k.from, k.speed));
    }
}

TEST_F(Shots, RangesEndAtTheNewestFrame) {
    const int32_t newest = (TICKS - 1) * REPLAY_TICKUNITS;
    CShotHighlight s;
    s.Setup(newest - 3000, newest - 9000, 2, -1, CVector3(), CVector3(), CVector3(), CVector3(), nullptr);
    const int frames = s.Step(1, -1);
    EXPECT_EQ(played_to(), newest);
    EXPECT_EQ(frames, SHOT_SpanFrames(newest - (newest - 29000), 60));
}

// The slow-motion orbit's five steps and the shot along the line's three.
TEST_F(Shots, OrbitAndAlongTheLineSteps) {
    const int32_t start = 150000, end = 160000;
    static int slowCue;
    slowCue = 0;
    EVSetListener(0x51, 10, [](int32_t, void*, int32_t a, int32_t) {
        if (a == 3) ++slowCue;
    });
    CShotHighlight s;
    s.Setup(end, start, 4, -1, CVector3(-200, 0, 3000), CVector3(0, 0, 4272), CVector3(300, 0, 4000),
            CVector3(), nullptr);
    struct Step {
        int step;
        int32_t from, to;
        int speed, wait;
    };
    const Step orbit[] = {
        {-1, start - 5000, start - 1600, 50, SHOT_SpanFrames(3400, 50)},
        {0, -1, -1, 0, 30 / 4},
        {1, start - 1600, start - 800, 10, SHOT_PathTicks(800, 10) / 4},
        {2, start - 800, start, 10, SHOT_PathTicks(800, 10) / 4},
        {3, -1, -1, 0, 30 / 4},
        {4, start, end + 3000, 50, SHOT_PathTicks(13000, 50) / 4},
        {5, -1, -1, 0, 0},
    };
    for (const Step& k : orbit) {
        SCOPED_TRACE("orbit step " + std::to_string(k.step));
        const int32_t before = gReplay.currentPlayer ? gReplay.currentPlayer->start : -1;
        EXPECT_EQ(s.Step(3, k.step), k.wait);
        if (k.step == -1) {
            EXPECT_EQ(gCMCameras[0].targetA, 4 + 9); // the scorer
            // The eye at A: 430 back along the play from P3, 245 across, 100 up.
            // L from P2 to P3; P1 lies at smaller x than P3, so the side is (L.z, -L.x).
            const float n = std::hypot(300.0f, -272.0f), lx = 300 / n, lz = -272 / n;
            EXPECT_NEAR(gCMCameras[0].smoothedEye.y, 100.0f, 1e-3f);
            EXPECT_NEAR(gCMCameras[0].smoothedEye.x, 300 - 430 * lx + 245 * lz, 0.5f);
            EXPECT_NEAR(gCMCameras[0].smoothedEye.z, 4000 - 430 * lz - 245 * lx, 0.5f);
        }
        if (k.from >= 0) {
            EXPECT_EQ(played_from(), frame_at(k.from));
            EXPECT_EQ(played_to(), frame_at(k.to));
            EXPECT_EQ(speed(), k.speed);
        } else {
            EXPECT_EQ(gReplay.currentPlayer ? gReplay.currentPlayer->start : -1, before); // a pause plays nothing new
        }
        if (k.step >= -1 && k.step <= 4) {
            EXPECT_EQ(TRANS_LastStarted(), TRANS_FLASHCUTLONG);
        }
    }
    EXPECT_EQ(slowCue, 1);
    EVRemoveListener(0x51, 10);

    const Step along[] = {
        {-1, start - 5000, start - 2000, 50, SHOT_PathTicks(3000, 50) / 4},
        {0, start - 2000, start, 50, SHOT_PathTicks(2000, 50) / 4},
        {1, start, end + 1332, 50, SHOT_PathTicks(11332, 50) / 4},
        {2, -1, -1, 0, 0},
    };
    for (const Step& k : along) {
        SCOPED_TRACE("along step " + std::to_string(k.step));
        EXPECT_EQ(s.Step(4, k.step), k.wait);
        if (k.from >= 0) {
            EXPECT_EQ(played_from(), frame_at(k.from));
            EXPECT_EQ(played_to(), frame_at(k.to));
            EXPECT_EQ(speed(), k.speed);
        }
    }
}

TEST_F(Shots, AlongTheLineTheEyeRisesAndFallsWithThePuck) {
    // A lifted shot: from 20 up at P1 to 60 at the net, 10,000 units of flight.
    const int32_t start = 150000, end = 160000;
    CShotHighlight s;
    s.Setup(end, start, 4, -1, CVector3(0, 20, 2272), CVector3(0, 60, 4272), CVector3(0, 0, 4000), CVector3(),
            nullptr);
    const float T = 10000.0f / 83.0f * 100.0f / 50.0f; // timer ticks of flight at 50 %
    const float leaves = 40.0f / T + 0.015f * T, arrives = leaves - 0.03f * T;
    const float v = 2000.0f / T;
    const CMParm* eye = gCMCameras[0].parms.p;
    auto end_slope = [&](int axis) { return CMPathSlope(eye[CMP_EYEX + axis], 1.0f) * eye[CMP_EYEX + axis].rate; };
    s.Step(4, -1);
    s.Step(4, 0); // toward P1 + 200 L, 0.8 of the puck's speed as it leaves P1
    EXPECT_NEAR(end_slope(1), 0.8f * leaves, 1e-3f);
    EXPECT_NEAR(end_slope(2), 0.8f * v, 1e-3f); // toward the net, with the puck
    s.Step(4, 1); // toward P2 + 300 L, the puck's speed at the net reversed
    EXPECT_NEAR(end_slope(1), -arrives, 1e-3f);
    EXPECT_NEAR(end_slope(2), -v, 1e-3f);
}

TEST_F(Shots, VariationChoice) {
    // Candidates by the shot: the draw stays among them, and the last
    // variation is never chosen again (but 0 when it is the only one).
    struct Case {
        const char* name;
        CVector3 p1, p2;
        int32_t span;
        int last;
        std::set<int> allowed;
    };
    const Case cases[] = {
        // Long and quick from the slot: 3, 4 (span <= 10,000), 1; not 2 (D >= 1,800).
        {"long quick shot", CVector3(100, 0, 2000), CVector3(0, 0, 4272), 6000, -1, {1, 3, 4}},
        {"after a 3", CVector3(100, 0, 2000), CVector3(0, 0, 4272), 6000, 3, {1, 4}},
        // A short slow shot near the middle, close to the net: 2, 1 and 0.
        {"short slow shot", CVector3(100, 0, 3500), CVector3(0, 0, 4272), 9000, -1, {0, 1, 2}},
        // Wide of the net: 1 only; after a 1, none is left: 1.
        {"wide", CVector3(1500, 0, 2500), CVector3(0, 0, 4272), 9000, -1, {1}},
        {"wide after a 1", CVector3(1500, 0, 2500), CVector3(0, 0, 4272), 9000, 1, {1}},
        // Close to the end boards: 0 joins.
        {"from the corner", CVector3(1500, 0, 3900), CVector3(0, 0, 4272), 9000, 1, {0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::set<int> seen;
        for (int i = 0; i < 200; ++i) {
            SHOT_SetLastVariation(k.last);
            CShotHighlight s;
            s.Setup(150000 + k.span, 150000, 1, -1, k.p1, k.p2, k.p2, k.p2, nullptr);
            const int v = s.Prepare();
            EXPECT_EQ(v, s.variation);
            EXPECT_EQ(SHOT_LastVariation(), v);
            seen.insert(v);
        }
        EXPECT_EQ(seen, k.allowed);
    }
    // Two goals in a row never orbit twice.
    SHOT_SetLastVariation(-1);
    int previous = -1;
    for (int i = 0; i < 100; ++i) {
        CShotHighlight s;
        s.Setup(156000, 150000, 1, -1, CVector3(100, 0, 2000), CVector3(0, 0, 4272), CVector3(), CVector3(), nullptr);
        const int v = s.Prepare();
        EXPECT_FALSE(v == 3 && previous == 3);
        previous = v;
    }
}

TEST_F(Shots, OrbitAndAlongNeedPlayAroundTheShot) {
    struct Case {
        int variation;
        int32_t start, end;
        bool ready;
    };
    const int32_t newest = (TICKS - 1) * REPLAY_TICKUNITS;
    const Case cases[] = {
        {3, 5000, 10000, true},   {3, 4999, 10000, false},         {3, 150000, newest - 3000, true},
        {3, 150000, newest - 2999, false}, {4, 150000, newest - 1332, true}, {4, 150000, newest - 1331, false},
        {4, 4999, 9000, false},   {1, 0, newest, true},
    };
    for (const Case& k : cases) {
        CShotHighlight s;
        s.Setup(k.end, k.start, 1, -1, CVector3(), CVector3(), CVector3(), CVector3(), nullptr);
        s.variation = k.variation;
        EXPECT_EQ(s.IsReady(), k.ready) << k.variation << " " << k.start << ".." << k.end;
    }
    CPlayHighlight hit(SHOTKIND_HIT);
    hit.Setup(19999, 1, -1, CVector3(), CVector3(), nullptr);
    EXPECT_FALSE(hit.IsReady());
    hit.Setup(20000, 1, -1, CVector3(), CVector3(), nullptr);
    EXPECT_TRUE(hit.IsReady());
}

TEST_F(Shots, InstantHitReplay) {
    CHitReplayShot& h = gHitReplay;
    // Triggers: at most one in 100,000 replay units; a clock that went back
    // forgets the last.
    EXPECT_TRUE(h.CanTrigger(200000));
    EXPECT_FALSE(h.CanTrigger(300000));
    EXPECT_TRUE(h.CanTrigger(300001));
    EXPECT_TRUE(h.CanTrigger(1000)); // earlier than the last: it resets
    // The recent trigger needs a remembered shot less than 16,500 old.
    CHitReplayShot& r = gHitReplayRecent;
    r.Remember(5, CVector3(0, 0, 1000), 100000);
    EXPECT_FALSE(r.CanTriggerRecent(116500));
    EXPECT_FALSE(r.CanTriggerRecent(100000));
    EXPECT_TRUE(r.CanTriggerRecent(116499));

    // Three camera points on a circle of 450 around the head, 100 above it.
    h.Setup(250000, 2, 6, CVector3(0, 0, 1000), CVector3());
    for (int i = 0; i < 3; ++i) {
        const CVector3 d = h.points[i] - h.head;
        EXPECT_NEAR(std::hypot(d.x, d.z), 450.0f, 0.01f) << i;
        EXPECT_NEAR(d.y, 100.0f, 1e-3f) << i;
    }
    EXPECT_NEAR(h.points[0].x - h.head.x, 0.0f, 1e-3f); // facing 0: straight along +z
    EXPECT_NEAR(h.points[1].x - h.head.x, 450 * std::sin(2 * 3.14159265f / 3), 0.01f);

    // Queued: tint and bars while it waits, then its steps, then all back.
    gShotSequencer.Queue(&h, 15);
    EXPECT_EQ(CAMMAN_GetTintOn(), 1);
    EXPECT_EQ(CAMMAN_GetTintColour(), 0x662DAB65u);
    EXPECT_EQ(gLetterbox.barTarget, 60.0f);
    EXPECT_EQ(gLetterbox.barRate, 120.0f);
    EXPECT_TRUE(gShotSequencer.IsNotHitReplay()); // only queued
    for (int i = 0; i < 15; ++i) gShotSequencer.Poll();
    ASSERT_EQ(gShotSequencer.current, &h);
    EXPECT_FALSE(gShotSequencer.IsNotHitReplay());
    gShotSequencer.Run();
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_SHOT);
    EXPECT_EQ(played_from(), frame_at(250000 - 1000));
    EXPECT_EQ(played_to(), frame_at(250000 + 2310));
    EXPECT_EQ(speed(), 20);
    EXPECT_EQ(gShotSequencer.wait, SHOT_PathTicks(3310, 20) / 4 - 1);
    // The sound cue waits for the hit's own frame.
    ASSERT_EQ(gReplay.recorder->timeCallbackCount, 1);
    EXPECT_NE(gReplay.recorder->timeCallback.callback, nullptr);
    EXPECT_EQ(gReplay.recorder->timeCallback.time, 250000);
    for (int i = 0; i < 400 && gShotSequencer.current; ++i) frame(33);
    EXPECT_EQ(gShotSequencer.current, nullptr);
    EXPECT_EQ(gReplay.recorder->timeCallbackCount, 0);
    EXPECT_EQ(CAMMAN_GetTintOn(), 0);
    EXPECT_EQ(gLetterbox.barTarget, 0.0f);
    EXPECT_EQ(gReplay.mode, 1);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    EXPECT_TRUE(gShotSequencer.IsNotHitReplay());
    // Not while a coverage camera runs.
    CAMMAN_SetPlayerCoverage(0, 4, CVector3(0, 0, 1000));
    ASSERT_TRUE(CAMMAN_IsCoverageRunning());
    EXPECT_FALSE(h.CanTrigger(900000));
}

int g_row0Changes = 0;
void count_row0_change() {
    ++g_row0Changes;
}

// A strong check's hit replay that cannot be seen or has nothing to play
// leaves the screen as it was: no bars, no tint, no change of row 0's
// camera (not even for a frame) and the inset kept.
TEST_F(Shots, AHitReplayThatCannotPlayLeavesTheView) {
    const int32_t newest = (TICKS - 1) * REPLAY_TICKUNITS;
    enum When { kNothingRecorded, kCoverageMeanwhile, kFixedCamera };
    struct Case {
        const char* what;
        When when;
    };
    const Case cases[] = {
        {"its hit lies after the newest frame recorded", kNothingRecorded},
        {"coverage began while it waited", kCoverageMeanwhile},
        {"a fixed camera holds the main view", kFixedCamera},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CAMMAN_Init(nullptr);
        CAMMAN_ResetEffects();
        CAMMAN_SetGameCamera(0);
        CAMMAN_ReleaseFixedCamera(false);
        if (k.when == kFixedCamera) CAMMAN_PlaceFixedCamera(CVector3(-3000, 1500, 0), 0, 0.3f, 0.72f);
        CAMMAN_SetPlayerInset(1, 3);
        gHitReplay = CHitReplayShot{};
        const int32_t at = k.when == kNothingRecorded ? newest + 5000 : newest - 20000;
        ASSERT_TRUE(gHitReplay.CanTrigger(at));
        gHitReplay.Setup(at, 2, 6, CVector3(0, 0, 1000), CVector3());
        gShotSequencer.Queue(&gHitReplay, 15);
        if (k.when == kCoverageMeanwhile) {
            // The check's tint and bars while nothing else has the screen.
            EXPECT_EQ(CAMMAN_GetTintOn(), 1);
            EXPECT_EQ(gLetterbox.barTarget, HITREPLAY_BARS);
            for (int i = 0; i < 5; ++i) gShotSequencer.Poll();
            CAMMAN_SetPlayerCoverage(0, 4, CVector3(0, 0, 1000));
            ASSERT_TRUE(CAMMAN_IsCoverageRunning());
            CAMMAN_SetPlayerInset(1, 3);
        }
        frame(33);
        const int mode = CAMMAN_GetSlot(0).mode;
        const float bars = gLetterbox.barTarget; // coverage's own, or none
        if (k.when != kCoverageMeanwhile) {
            EXPECT_EQ(CAMMAN_GetTintOn(), 0);
            EXPECT_EQ(bars, 0.0f);
        }
        g_row0Changes = 0;
        CAMMAN_AddModeChangeCallback(count_row0_change);
        for (int i = 0; i < 15; ++i) gShotSequencer.Poll();
        for (int i = 0; i < 20; ++i) frame(33);
        EXPECT_EQ(gShotSequencer.current, nullptr);
        EXPECT_EQ(gShotSequencer.pending, nullptr);
        EXPECT_EQ(g_row0Changes, 0);
        EXPECT_EQ(CAMMAN_GetSlot(0).mode, mode);
        EXPECT_EQ(CAMMAN_GetSlot(1).mode, CAMMODE_INSET);
        EXPECT_EQ(CAMMAN_GetTintOn(), 0);
        EXPECT_EQ(gLetterbox.barTarget, bars);
        EXPECT_EQ(gReplay.mode, 1);
        EXPECT_EQ(gReplay.recorder->timeCallbackCount, 0);
        EXPECT_EQ(CAMMAN_FixedCameraView(nullptr), k.when == kFixedCamera);
        EXPECT_TRUE(gHitReplay.shotFlags == 0);
    }
    CAMMAN_ReleaseFixedCamera(false);
}

// A hit replay that plays takes the view and gives back the camera row 0
// had: here the two-shot of two players, not the game camera.
TEST_F(Shots, AHitReplayGivesBackTheCameraItFound) {
    CAMMAN_SetTwoShot(0, 12, 31);
    gHitReplay.Setup((TICKS - 60) * REPLAY_TICKUNITS, 2, 6, CVector3(0, 0, 1000), CVector3());
    gShotSequencer.Queue(&gHitReplay, 15);
    EXPECT_EQ(gLetterbox.barTarget, HITREPLAY_BARS);
    for (int i = 0; i < 15; ++i) gShotSequencer.Poll();
    frame(33);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_SHOT);
    EXPECT_EQ(gReplay.mode, 5);
    for (int i = 0; i < 400 && gShotSequencer.current; ++i) frame(33);
    ASSERT_EQ(gShotSequencer.current, nullptr);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_TWOSHOT);
    EXPECT_EQ(CAMMAN_GetSlot(0).playerA, 12);
    EXPECT_EQ(CAMMAN_GetSlot(0).playerB, 31);
    EXPECT_EQ(gLetterbox.barTarget, 0.0f);
    EXPECT_EQ(CAMMAN_GetTintOn(), 0);
    EXPECT_EQ(gReplay.mode, 1);
}

TEST_F(Shots, AGoalShotPlaysAndHandsTheViewBack) {
    EXPECT_FALSE(HIGHLIGHT_PlayGoal()); // no goal yet
    gReplayTime = (TICKS - 30) * REPLAY_TICKUNITS;
    HIGHLIGHT_NoteGoal(3, 25);
    EXPECT_FALSE(HIGHLIGHT_PlayGoal()); // a match that is not drawn plays none
    CShotHighlight s;
    s.Setup(gReplayTime, gReplayTime - 20000, 3, 25, CVector3(), CVector3(0, 0, 4272), CVector3(), CVector3(),
            nullptr);
    s.shotFlags = 1; // the game camera comes back
    gShotSequencer.Start(&s);
    EXPECT_TRUE(HIGHLIGHT_Running());
    int frames = 0;
    while (HIGHLIGHT_Running() && frames < 2000) {
        frame(33);
        if (gReplay.currentPlayer && gReplay.mode >= 2) gReplay.currentPlayer->Advance();
        ++frames;
        if (frames == 5) {
            EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_SHOT);
            EXPECT_NE(gReplay.mode, 1);
            EXPECT_EQ(gLetterbox.barTarget, 60.0f);
        }
    }
    EXPECT_FALSE(HIGHLIGHT_Running());
    EXPECT_GT(frames, 60);
    EXPECT_EQ(gReplay.mode, 1);
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_GAME);
    EXPECT_EQ(gLetterbox.barTarget, 0.0f);
}

} // namespace

}  // namespace shots_test
