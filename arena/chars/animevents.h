// What the characters' animations switch as they play: their timed events
// (event channel 1) change hands, held items, head gear, the stick, doors,
// glass, the figure's height and detail, and where the head looks; the
// head's look-at (CLookAt) turns it toward a target on top of the
// animation.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

class CCharacter;

// Look-at flags.
enum : uint32_t {
    LOOK_PHASEMASK = 0x7u, // 0 following, 1 returning to the animation
    LOOK_ACTIVE = 0x8u,
    LOOK_GLANCE = 0x10u,
};

class CLookAt {
  public:
    // Follows target (null: returns to the animation).
    void SetTarget(const CVector3* target);
    // As SetTarget, with the turn complete at once.
    void SnapToTarget(const CVector3* target);
    // Follows target for a while; the stored target stays.
    void Glance(const CVector3* target);
    void Reset();
    // Turns the head channels of the character's posed skeleton (once a
    // drawn frame, after the pose and before the bones).
    void Update(CCharacter& c);

    int Phase() const { return int(m_flags & LOOK_PHASEMASK); }
    bool Active() const { return (m_flags & LOOK_ACTIVE) != 0; }
    bool Glancing() const { return (m_flags & LOOK_GLANCE) != 0; }
    const CVector3* Target() const { return m_target; }
    const CVector3* Followed() const { return m_followed; }

    uint32_t m_flags = 0;
    float m_yaw = 0, m_pitch = 0;         // current head angles (radians)
    float m_fromYaw = 0, m_fromPitch = 0; // at the last change of target
    const CVector3* m_target = nullptr;
    const CVector3* m_followed = nullptr;
    float m_weight = 0;
    float m_lastUpdate = 0, m_changeTime = 0; // render clock x 0.001

  private:
    void Change(const CVector3* followed);
};

// The head angle limits of the look-at: a head yaw and pitch (radians, any
// range) as the head may take them (both in [0, 2 pi)).
void LOOKAT_Limit(float* yaw, float* pitch);

// Listens on event channel 1 (key 1001) for the characters' animation
// events; CHAR_ShutdownAnimEvents removes the listener.
void CHAR_InitAnimEvents();
void CHAR_ShutdownAnimEvents();
// One animation event of character index: type 0..24 (others are ignored),
// at a world position (null: the character's own).
void CHAR_OnAnimEvent(int character, const CVector3* position, int32_t type, int32_t value);
// The puck's position the look-at follows (its figure's, refreshed by
// CHAR_UpdatePuckPosition once a frame).
const CVector3* CHAR_PuckPosition();
void CHAR_UpdatePuckPosition();
