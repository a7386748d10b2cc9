/*
 * Lights the arena with five coloured lights, each a trajectory whose place and colour a
 * controller fills in from a table of six presets. Integrate writes the preset's values into the
 * light, and UpdateRenderMatrix then copies the colour to the one kept for rendering. A script may
 * attach its own controller to a light; saving, releasing and restoring let the rig take its
 * lights back and return them to their earlier state. LIGHTRIG_Init must come before the lights
 * are used, and the accessors give null or -1 until then.
 */
#include "arena/lights/lightrig.h"

#include "arena/render/manager.h"
#include "arena/scene/arena.h"
#include "shell/options/options.h"

#include <cstring>
#include <memory>

namespace {

// Six presets x five lights: x, y, z, red, green, blue.
const float kPresets[LIGHTRIG_PRESETS][LIGHTRIG_LIGHTS][6] = {
    {{0, 0, 0, 0.65f, 0.65f, 0.65f},
     {-21750, 17750, 0, 0.57f, 0.57f, 0.6f},
     {19750, 0, -20500, 0.41f, 0.41f, 0.41f},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 1, 1}},
    {{0, 0, 0, 0.7f, 0.7f, 0.7f},
     {-2675, 2125, 1525, 0.8f, 0.8f, 1},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 1, 1}},
    {{0, 0, 0, 0.65f, 0.65f, 0.65f},
     {2090, 800, -258, 0.28f, 0.28f, 0.63f},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0.9f, 0.9f, 0.9f}},
    {{0, 0, 0, 0.75f, 0.75f, 0.75f},
     {-800, 1150, -2990, 0.6f, 0.6f, 1},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 1, 1}},
    {{0, 0, 0, 0.6f, 0.6f, 0.6f},
     {13000, 1000, 13000, 0.8f, 0.8f, 1},
     {6500, 2300, -7500, 0.4f, 0.4f, 0.4f},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 1, 1, 1}},
    {{0, 0, 0, 0.3f, 0.3f, 0.5f},
     {13000, 1000, 3000, 0.8f, 0.8f, 1},
     {6500, 2300, -7500, 0.4f, 0.4f, 0.4f},
     {0, 0, 0, 0, 0, 0},
     {0, 0, 0, 0.4f, 0.4f, 0.4f}}};

// The light's state is an owned copy, but the controller is a bare pointer that may outlive its
// object. It is compared and not followed.
struct SavedLight {
    std::unique_ptr<CArenaLight> state;
    CController* controller = nullptr;
};

struct LightRig {
    int32_t words[3] = {};
    std::unique_ptr<CArenaLight> lights[LIGHTRIG_LIGHTS];
    std::unique_ptr<CLightController> controllers[LIGHTRIG_LIGHTS];
    SavedLight saved[LIGHTRIG_LIGHTS];
    bool hasSaved = false;
};
LightRig g;

} // namespace

// ---- CArenaLight ----

CArenaLight::CArenaLight() {
    // Copies all eight bytes of the literal: five letters, the two written zeros and the closing
    // one.
    std::memcpy(m_name, "LIGHT\0\0", 8);
    Reset();
}

void CArenaLight::Assign(const CTrajectory& other) {
    CTrajectory::Assign(other);
    // A plain trajectory has no colours or frames to give, so only the base part is taken and the
    // light's own values stay.
    if (const auto* o = dynamic_cast<const CArenaLight*>(&other)) {
        std::memcpy(m_colour, o->m_colour, sizeof m_colour);
        std::memcpy(m_renderColour, o->m_renderColour, sizeof m_renderColour);
        m_frames = o->m_frames;
        for (int i = 0; i < 3; ++i) m_pairs[i][0] = o->m_pairs[i][0], m_pairs[i][1] = o->m_pairs[i][1];
    }
}

void CArenaLight::Reset() {
    for (auto& p : m_pairs) p[0] = CVector4(1, 0, 0, 0), p[1] = CVector4(0, 0, 0, 0);
    CTrajectory::Reset();
}

// Moves each kept frame's current value into its previous place before the base commits; at most
// three frames exist, whatever m_frames says.
void CArenaLight::Commit() {
    // The previous values of each kept frame follow the current ones.
    for (int i = 0; i < m_frames && i < 3; ++i) m_pairs[i][1] = m_pairs[i][0];
    CTrajectory::Commit();
}

// ---- CLightController ----

CLightController::CLightController(int index, int preset, int option)
    : m_index(index), m_preset(preset), m_option(option) {
    SetName("LIGHTC");
}

void CLightController::Integrate() {
    if (!m_pTrajectory) return;
    // Game option 1 keeps the arena in its evening lights, but for the free camera.
    if (gGameOptionFlags.IsSet(1) && RMGetCameraKind() != 1) m_preset = 5;
    const float* row = PresetRow();
    float colour[4];
    PresetColour(colour);
    // The option mirrors the light to the other side along z: preset 1's second light moves from
    // 1525 to -1525.
    const float z = m_option ? -row[2] : row[2];
    CTrajectory& t = *m_pTrajectory;
    t.m_position = CVector4(row[0], row[1], z, 1);
    t.m_velocity = CVector4(0, 0, 0, 1);
    if (auto* l = dynamic_cast<CArenaLight*>(&t)) std::memcpy(l->m_colour, colour, sizeof colour);
}

// A preset or light number out of range falls back to 0, so the row returned lies inside the
// table.
const float* CLightController::PresetRow() const {
    const int preset = m_preset >= 0 && m_preset < LIGHTRIG_PRESETS ? m_preset : 0;
    const int light = m_index >= 0 && m_index < LIGHTRIG_LIGHTS ? m_index : 0;
    return kPresets[preset][light];
}

void CLightController::PresetColour(float colour[4]) const {
    const float* row = PresetRow();
    // The first element is a fixed 1, with red, green and blue after it. Presentation mode dims
    // just those three: 0.65 becomes 0.455.
    colour[0] = 1, colour[1] = row[3], colour[2] = row[4], colour[3] = row[5];
    if (ARENA_GetPresentationMode())
        for (int k = 1; k < 4; ++k) colour[k] *= 0.7f;
}

void CLightController::UpdateRenderMatrix() {
    CController::UpdateRenderMatrix();
    // The cast gives null for a missing or plain trajectory, and nothing is copied. A colour set
    // by Integrate reaches the render colour here, so this has to run after it.
    if (auto* l = dynamic_cast<CArenaLight*>(m_pTrajectory))
        std::memcpy(l->m_renderColour, l->m_colour, sizeof l->m_colour);
}

// ---- The rig ----

void LIGHTRIG_Init() {
    // Starting with a shutdown lets the rig be set up again without keeping old lights or saved
    // states.
    LIGHTRIG_Shutdown();
    for (int32_t& w : g.words) w = 0;
    for (int i = 0; i < LIGHTRIG_LIGHTS; ++i) {
        g.lights[i] = std::make_unique<CArenaLight>();
        g.controllers[i] = std::make_unique<CLightController>(i, 0, 0);
        CLightController& c = *g.controllers[i];
        // The controller needs its light before Integrate, which returns at once without one. The
        // steps after it leave each light placed and its render colour filled before the first
        // update.
        c.AttachTrajectory(g.lights[i].get());
        c.Commit();
        c.Integrate();
        c.AdvanceTime();
        c.UpdateRenderMatrix();
    }
}

void LIGHTRIG_Shutdown() {
    for (int i = 0; i < LIGHTRIG_LIGHTS; ++i) {
        // Detached before it is destroyed, because the controller on the light may be a script's
        // and not the rig's own.
        if (g.lights[i]) g.lights[i]->Detach();
        g.lights[i].reset();
        g.controllers[i].reset();
        g.saved[i] = SavedLight{};
    }
    g.hasSaved = false;
}

void LIGHTRIG_Update() {
    for (auto& l : g.lights)
        if (l && l->m_pController) l->m_pController->UpdateRenderMatrix();
}

// Stores the choice in the rig's own controllers, even one whose light a script holds. The lights
// change when those controllers next integrate.
void LIGHTRIG_SetPreset(int preset, int option) {
    for (auto& c : g.controllers)
        if (c) c->m_preset = preset, c->m_option = option;
}

int LIGHTRIG_GetPreset() {
    return g.controllers[0] ? g.controllers[0]->m_preset : -1;
}

CArenaLight* LIGHTRIG_GetLight(int n) {
    return n >= 0 && n < LIGHTRIG_LIGHTS ? g.lights[n].get() : nullptr;
}

CLightController* LIGHTRIG_GetController(int n) {
    return n >= 0 && n < LIGHTRIG_LIGHTS ? g.controllers[n].get() : nullptr;
}

bool LIGHTRIG_LightActive(int n) {
    const CArenaLight* l = LIGHTRIG_GetLight(n);
    return l && l->m_pController && l->m_pController->m_active;
}

void LIGHTRIG_SaveLights() {
    for (int i = 0; i < LIGHTRIG_LIGHTS; ++i) {
        CArenaLight* l = g.lights[i].get();
        SavedLight& s = g.saved[i];
        if (!l) {
            s = SavedLight{};
            continue;
        }
        // The copy is allocated once and reused by later saves.
        if (!s.state) s.state = std::make_unique<CArenaLight>();
        s.state->Assign(*l);
        s.controller = l->m_pController;
    }
    g.hasSaved = true;
}

// Takes back the lights held by another controller or by none; a light already on the rig's own is
// not attached again.
void LIGHTRIG_ReleaseLights() {
    for (int i = 0; i < LIGHTRIG_LIGHTS; ++i)
        if (g.lights[i] && g.controllers[i] && g.lights[i]->m_pController != g.controllers[i].get())
            g.controllers[i]->AttachTrajectory(g.lights[i].get());
}

void LIGHTRIG_RestoreLights() {
    if (!g.hasSaved) return;
    for (int i = 0; i < LIGHTRIG_LIGHTS; ++i) {
        CArenaLight* l = g.lights[i].get();
        SavedLight& s = g.saved[i];
        // A light still on the controller it had at the save is left as it is, so its present
        // state is not turned back. The saved states remain after a restore and can be used again.
        if (!l || !s.state || l->m_pController == s.controller) continue;
        // A script's controller may be gone by now: only the rig's own is
        // attached again.
        l->Assign(*s.state);
        if (s.controller == g.controllers[i].get()) g.controllers[i]->AttachTrajectory(l);
    }
}
