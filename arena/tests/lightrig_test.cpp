// The light rig: presets through the controllers, the presentation's
// dimming, the option's mirror, game option 1, the scene nodes the
// controller passes visit, and the camera manager's save and restore.
#include "arena/lights/lightrig.h"

#include "arena/render/manager.h"
#include "arena/render/setup.h"
#include "arena/scene/arena.h"
#include "shell/options/options.h"

#include <gtest/gtest.h>

namespace {

// One tick of the controller passes and a drawn frame's update.
void tick() {
    for (int n = 3; n <= 7; ++n)
        if (ArenaObject* o = ARENA_GetSceneNode(n); o && o->controller) {
            o->controller->Commit();
            o->controller->Integrate();
            o->controller->AdvanceTime();
        }
    LIGHTRIG_Update();
}

CVector3 pos(int n) {
    return LIGHTRIG_GetLight(n)->RenderPosition();
}
float red(int n) {
    return LIGHTRIG_GetLight(n)->RenderColour()[0];
}

class TestController : public CController {
  public:
    void OnDetach() override {}
};

class LightRig : public ::testing::Test {
  protected:
    void SetUp() override {
        gGameOptionFlags.Clear();
        RMSetCameraKind(0);
        LIGHTRIG_Init();
    }
    void TearDown() override {
        ARENA_SetPresentationMode(0);
        gGameOptionFlags.Clear();
        RMSetCameraKind(0);
        LIGHTRIG_Shutdown();
    }
};

TEST_F(LightRig, StartsWithPresetZeroAndTakesAPresetAtTheNextTick) {
    EXPECT_EQ(LIGHTRIG_GetPreset(), 0);
    EXPECT_EQ(pos(1).x, -21750.0f);
    EXPECT_EQ(pos(1).y, 17750.0f);
    EXPECT_FLOAT_EQ(red(0), 0.65f);
    EXPECT_FLOAT_EQ(red(4), 1.0f);
    EXPECT_TRUE(LIGHTRIG_LightActive(4));
    for (int n = 3; n <= 7; ++n) {
        ArenaObject* o = ARENA_GetSceneNode(n);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->controller, LIGHTRIG_GetController(n - 3));
    }
    EXPECT_EQ(ARENA_GetSceneNode(2), nullptr);
    EXPECT_EQ(ARENA_GetSceneNode(8), nullptr);

    LIGHTRIG_SetPreset(4);
    EXPECT_EQ(pos(1).x, -21750.0f); // not before the controllers run
    tick();
    EXPECT_EQ(pos(1).x, 13000.0f);
    EXPECT_EQ(pos(1).z, 13000.0f);
    EXPECT_EQ(pos(2).z, -7500.0f);
    EXPECT_FLOAT_EQ(red(0), 0.6f);

    // The option mirrors along z: preset 0's second light to the other side.
    LIGHTRIG_SetPreset(0, 1);
    tick();
    EXPECT_EQ(pos(2).x, 19750.0f);
    EXPECT_EQ(pos(2).z, 20500.0f);
}

TEST_F(LightRig, PresentationDimsEveryLightToSeventyPercent) {
    ARENA_SetPresentationMode(1);
    tick();
    EXPECT_FLOAT_EQ(red(4), 0.7f);
    EXPECT_FLOAT_EQ(red(0), 0.65f * 0.7f);
    LIGHTRIG_SetPreset(5);
    tick();
    EXPECT_FLOAT_EQ(red(4), 0.28f);
    ARENA_SetPresentationMode(0);
    tick();
    EXPECT_FLOAT_EQ(red(4), 0.4f);
}

TEST_F(LightRig, GameOptionOneKeepsPresetFiveButForTheFreeCamera) {
    gGameOptionFlags.Set(1, 1);
    RMSetCameraKind(1);
    tick();
    EXPECT_EQ(LIGHTRIG_GetPreset(), 0);
    EXPECT_FLOAT_EQ(red(0), 0.65f);
    RMSetCameraKind(0);
    tick();
    EXPECT_EQ(LIGHTRIG_GetPreset(), 5);
    EXPECT_FLOAT_EQ(red(0), 0.3f);
    // The stored preset stays 5 once the free camera is back.
    RMSetCameraKind(1);
    tick();
    EXPECT_EQ(LIGHTRIG_GetPreset(), 5);
    EXPECT_FLOAT_EQ(red(0), 0.3f);
}

TEST_F(LightRig, MenusHandTheLightsBackAndARestorePutsTheSavedStateBack) {
    TestController script;
    LIGHTRIG_SaveLights();
    // A script takes light 2 and moves it.
    script.AttachTrajectory(LIGHTRIG_GetLight(2));
    LIGHTRIG_GetLight(2)->m_position = CVector4(1, 2, 3, 1);
    EXPECT_EQ(ARENA_GetSceneNode(5)->controller, &script);
    LIGHTRIG_RestoreLights();
    EXPECT_EQ(LIGHTRIG_GetLight(2)->m_pController, LIGHTRIG_GetController(2));
    EXPECT_EQ(LIGHTRIG_GetLight(2)->m_position.x, 19750.0f);

    script.AttachTrajectory(LIGHTRIG_GetLight(3));
    LIGHTRIG_ReleaseLights();
    EXPECT_EQ(LIGHTRIG_GetLight(3)->m_pController, LIGHTRIG_GetController(3));
    EXPECT_EQ(script.m_pTrajectory, nullptr);
    // A restore leaves alone a light whose controller did not change.
    LIGHTRIG_SetPreset(4);
    tick();
    LIGHTRIG_RestoreLights();
    EXPECT_EQ(pos(1).x, 13000.0f);
}

} // namespace
