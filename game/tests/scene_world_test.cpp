// A cut-scene in a placed match: a small control-segment bank played
// through the set plays in the match's own tick moves a player, the puck,
// a light and the main camera, and when its motion ends the player is his
// actor's again.
#include "game/tests/playrun.h"

#include "arena/camera/camman.h"
#include "arena/camera/camparm.h"
#include "arena/chars/charset.h"
#include "arena/lights/lightrig.h"
#include "arena/objects/scriptworld.h"
#include "engine/seq/setplay.h"
#include "match/records/records.h"
#include "tools/mkdata/lib/scdata.h"

#include <cmath>

namespace scene_world_test {

namespace {

using namespace matchtest;
using namespace mkdata;

constexpr int kLength = 40; // ticks of the scene's one motion

SbkStreamDesc value(int channel, float v) {
    SbkStreamDesc s;
    s.channel = channel;
    s.commands.push_back({0, 1, v, {}, 0});
    return s;
}

// A straight line: v = rate x t from the move's first tick.
SbkStreamDesc line(int channel, float rate) {
    SbkStreamDesc s;
    s.channel = channel;
    s.commands.push_back({0, 2, 0, {0.0f, 0.0f, rate, 0.0f}, kLength});
    return s;
}

SbkTrackDesc track(int objectClass, int kind, SbkMoveDesc mv) {
    mv.length = kLength;
    SbkTrackDesc t;
    t.objectClass = objectClass;
    t.kind = kind;
    SbkVariantDesc v;
    v.endFrame = kLength;
    v.moves.push_back(mv);
    t.variants.push_back(v);
    return t;
}

// One segment, one step, one key: a motion whose first track is the cast's
// player (skating along z from x = 300), then the puck, light 1 and the
// main camera, each held at a point of its own.
Bytes scene_bank() {
    SbkMotionDesc m;
    m.roles = 1;
    m.length = kLength;
    SbkMoveDesc skate;
    skate.anim = 0x170011;
    skate.animFlags = 2; // no root motion: the script alone moves him
    skate.streams = {value(0, 300.0f), value(1, 0.0f), line(2, 12.0f)};
    m.tracks.push_back(track(0, 4, skate));
    SbkMoveDesc puck;
    puck.streams = {value(0, 500.0f), value(1, 1.0f), value(2, -200.0f)};
    m.tracks.push_back(track(3, 0, puck));
    SbkMoveDesc light;
    light.channels = 11;
    light.streams = {value(0, 100.0f), value(1, 900.0f), value(2, 50.0f), value(10, 0.5f)};
    m.tracks.push_back(track(2, 1, light));
    SbkMoveDesc camera;
    camera.channels = 12;
    camera.streams = {value(0, -400.0f), value(1, 700.0f), value(2, -1500.0f), value(4, 1.0f), value(7, 50.0f)};
    m.tracks.push_back(track(1, 0, camera));

    SbkBankDesc bank;
    bank.tables.push_back({m});
    bank.cast = 2;
    SbkKeyDesc key;
    key.roles = {10000}; // cast slot 0
    SbkSegmentDesc seg;
    seg.roles = 1;
    seg.takes.push_back({{SbkStepDesc{0, 0, {SbkAltDesc{{key}}}}}});
    bank.segments.push_back(seg);
    Bytes out;
    std::string why;
    EXPECT_TRUE(write_sbk(bank, &out, &why)) << why;
    return out;
}

class SceneWorld : public PlayRun {
  protected:
    void SetUp() override {
        PlayRun::SetUp();
        if (HasFatalFailure()) return;
        LIGHTRIG_Init();
        CAMMAN_BindSettings(&camera_, &autoZoom_, 0, &flip_);
        CAMMAN_Init(nullptr);
        ARENA_BindScriptWorld();
    }
    void TearDown() override {
        SPShutdown();
        ARENA_UnbindScriptWorld();
        CAMMAN_Shutdown();
        CAMMAN_BindSettings(nullptr, nullptr, 0, nullptr);
        LIGHTRIG_Shutdown();
        PlayRun::TearDown();
    }
    // Loads the scene's bank, which the set plays read in place until they
    // are shut down.
    void load() {
        bank_ = scene_bank();
        std::string why;
        ASSERT_EQ(SPLoadImage(bank_.data(), bank_.size(), &why), 1) << why;
    }
    int32_t camera_ = 5, autoZoom_ = 1, flip_ = 0;
    Bytes bank_;
};

TEST_F(SceneWorld, AScenesMotionMovesThePlayerPuckLightAndCameraAndGivesThePlayerBack) {
    to_faceoff();
    int who = -1;
    for (int n = 0; n < 40 && who < 0; ++n)
        if (ACTOR_IsOnIce(&gActors[n]) && CHOREO_Current(&gActors[n])) who = n;
    ASSERT_GE(who, 0);
    Actor& actor = gActors[who];
    CTrajectory& figure = CHARSET_GetFigure(who)->trajectory;
    ASSERT_EQ(figure.m_pController, actor.trajectory);

    load();
    ASSERT_EQ(SPSelect(0, 0), -1);
    const int32_t cast[2] = {who, 0xFF};
    SPBindRoles(cast);
    SPStart(0);

    float z10 = 0;
    for (int t = 1; t <= 30; ++t) {
        tick();
        if (t == 10) z10 = figure.m_position.z;
    }
    // The player: off his actor, on the script's line.
    EXPECT_EQ(actor.scripted, 1);
    EXPECT_NE(figure.m_pController, actor.trajectory);
    EXPECT_NEAR(figure.m_position.x, 300.0f, 1.0f);
    EXPECT_NEAR(figure.m_position.z - z10, 20 * 12.0f, 13.0f);
    // The puck's scene node, the light and the camera at their points.
    const CTrajectory* puck = ARENA_ObjectNode(ACTOR_PUCK);
    EXPECT_NEAR(puck->m_position.x, 500.0f, 1.0f);
    EXPECT_NEAR(puck->m_position.z, -200.0f, 1.0f);
    const CArenaLight* light = LIGHTRIG_GetLight(1);
    EXPECT_NEAR(light->m_position.x, 100.0f, 1.0f);
    EXPECT_NEAR(light->m_position.y, 900.0f, 1.0f);
    float preset[4];
    LIGHTRIG_GetController(1)->PresetColour(preset);
    EXPECT_NEAR(light->m_colour[1], preset[1] * 0.5f, 0.01f) << "the light at half its preset";
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_FREE);
    const CCameraTrajectory* cam = CAMMAN_GetTrajectory(0);
    EXPECT_NEAR(cam->m_position.x, -400.0f, 1.0f);
    EXPECT_NEAR(cam->m_position.y, 700.0f, 1.0f);
    EXPECT_NEAR(cam->m_position.z, -1500.0f, 1.0f);
    EXPECT_NEAR(cam->m_fov, CMFreeCameraLens(0.5f), 0.001f);

    // The motion ends: the player is his actor's again, standing, and the
    // light and camera are their own.
    int ticks = 30;
    while (actor.scripted && ticks < kLength + 5) tick(), ++ticks;
    EXPECT_EQ(actor.scripted, 0);
    EXPECT_GE(ticks, kLength - 1);
    EXPECT_EQ(figure.m_pController, actor.trajectory);
    EXPECT_EQ(CHOREO_CurrentId(&actor), 0x170011);
    EXPECT_EQ(CHOREO_ActorOf(CHOREO_Current(&actor)), &actor);
    tick();
    EXPECT_EQ(light->m_pController, LIGHTRIG_GetController(1));
    EXPECT_EQ(CAMMAN_GetSlot(0).mode, CAMMODE_OFF);
    // The match goes on under him: his figure follows his actor's place.
    for (int t = 0; t < 3; ++t) tick();
    EXPECT_NEAR(figure.m_position.x, actor.trajectory->X(), 1.0f);
    EXPECT_NEAR(figure.m_position.z, actor.trajectory->Y(), 1.0f);
}

// A cast member with nothing playing (a player off the ice) is started by
// the scene, not refused as a character without animations.
TEST_F(SceneWorld, ACastMemberWithNothingPlayingTakesTheScenesAnimation) {
    to_faceoff();
    int who = -1;
    for (int n = 0; n < 40 && who < 0; ++n)
        if (!CHOREO_Current(&gActors[n])) who = n;
    ASSERT_GE(who, 0);
    load();
    ASSERT_EQ(SPSelect(0, 0), -1);
    const int32_t cast[2] = {who, 0xFF};
    SPBindRoles(cast);
    SPStart(0);
    for (int t = 0; t < 5; ++t) tick();
    EXPECT_EQ(gActors[who].scripted, 1);
    ASSERT_NE(CHOREO_Current(&gActors[who]), nullptr);
    EXPECT_NEAR(CHARSET_GetFigure(who)->trajectory.m_position.x, 300.0f, 1.0f);
}

} // namespace

} // namespace scene_world_test
