// The four animated arena objects the cut-scenes' scripts move, each able
// to carry a lamp: a glow, and a light beam along the object's -z. The
// scripts drive their trajectories (engine/seq); the lamp's colour, size,
// beam length and cone come from the script layer's added channels.
#pragma once
#include "engine/math/vecmath.h"
#include "engine/traj/trajectory.h"

constexpr int ARENA_OBJECTS = 4;

class CArenaObject : public CTrajectory {
  public:
    void Assign(const CTrajectory& other) override;
    void Reset() override;
    // The previous frame's vectors and tracks, then the base step.
    void Commit() override;

    CVector3 m_frame[3], m_prevFrame[3];
    float m_tracks[6] = {}, m_prevTracks[6] = {};
    int m_lampOn = 0;
    float m_colour[4] = {1, 1, 1, 1}; // alpha, red, green, blue
    float m_glowSize = 0, m_beamLength = 0, m_coneHalfAngle = 0;
    int m_beamOn = 0;
};

void ARENAOBJ_Init();
void ARENAOBJ_Shutdown();
CArenaObject* ARENAOBJ_Get(int n); // 0-3, null outside or before Init
// The animated lamp values of object n from its script layer, scaled as
// the layer keeps them: red, green, blue (0..1), glow size, beam length,
// one unused value, the cone's half-angle in radians. A lamp with a glow
// size shows; its beam shows with a length and a cone.
void ARENAOBJ_SetLamp(int n, const float* values, int count);
// The lit lamps of the objects a script drives, in the current view.
void ARENAOBJ_DrawLamps();
// Lamps drawn since Init (tests).
int ARENAOBJ_LampsDrawn();
