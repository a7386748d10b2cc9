// The light rig: the five scene lights of a match, each a small trajectory
// driven by its own light controller that reads a fixed table of six
// presets. Lights 0-3 light the characters (0 the ambient colour, 1 and 2
// positioned lights, 3 dark); light 4's colour is the house-light level the
// arena turns into the bowl light. The match's controller passes run the
// controllers (the lights are the arena's scene nodes 3-7), so a preset
// change shows from the next tick; the replay playback runs them too.
// Game thread only.
#pragma once
#include "engine/math/vecmath.h"
#include "arena/services.h" // LIGHTRIG_SetPreset
#include "engine/traj/trajectory.h"

constexpr int LIGHTRIG_LIGHTS = 5;
constexpr int LIGHTRIG_PRESETS = 6;

class CArenaLight : public CTrajectory {
  public:
    CArenaLight();
    void Assign(const CTrajectory& other) override;
    void Reset() override;
    void Commit() override;

    // The drawn position (the render matrix's row 3) and colour.
    CVector3 RenderPosition() const { return CVector3(m_matrix.m[12], m_matrix.m[13], m_matrix.m[14]); }
    const float* RenderColour() const { return &m_renderColour[1]; } // red, green, blue

    CVector4 m_pairs[3][2]; // kept for the scripts' use
    float m_colour[4] = {1, 1, 1, 1};       // alpha, red, green, blue
    int32_t m_frames = 0;
    float m_renderColour[4] = {1, 1, 1, 1}; // the colour copied at each render update
};

class CLightController : public CController {
  public:
    CLightController(int index, int preset, int option);
    void OnDetach() override {}
    // The preset's row for this light (preset 5 under game option 1 unless
    // the free camera shows), dimmed to 70% in presentation mode, mirrored
    // along z by the option.
    void Integrate() override;
    void UpdateRenderMatrix() override;
    // The colour (alpha, red, green, blue) this light's preset gives it now.
    void PresetColour(float colour[4]) const;

    int m_index, m_preset, m_option;

  private:
    const float* PresetRow() const;
};

// Frees any previous rig, then makes the five lights with preset 0's values.
void LIGHTRIG_Init();
void LIGHTRIG_Shutdown();
// Once a drawn frame: each light's render colour and matrix.
void LIGHTRIG_Update();
// LIGHTRIG_SetPreset (arena/services.h): preset and option on all five
// controllers.
int LIGHTRIG_GetPreset(); // light 0's controller's preset, -1 without a rig

CArenaLight* LIGHTRIG_GetLight(int n); // 0-4, null without a rig
CLightController* LIGHTRIG_GetController(int n);
// Whether light n has an active controller (a script's or its own).
bool LIGHTRIG_LightActive(int n);

// The camera manager's save and restore around menus and replays: each
// light's state and the controller driving it are saved; released, every
// light goes back to its own controller; restored, a light whose controller
// changed since the save gets its saved state and controller back.
void LIGHTRIG_SaveLights();
void LIGHTRIG_ReleaseLights();
void LIGHTRIG_RestoreLights();
