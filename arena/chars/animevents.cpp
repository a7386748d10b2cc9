/*
 * Applies timed animation events to characters and turns their heads toward a target. Events
 * arrive through the listener and CHAR_OnAnimEvent, which changes the character's state or gives
 * its CLookAt a new target. CLookAt::Update then blends the head from the animated angles toward
 * that target and writes the result back into the skeleton's channels. Look-ats hold a pointer to
 * their target, so those following the puck share g_puck and see each refresh by
 * CHAR_UpdatePuckPosition without being told.
 */
#include "arena/chars/animevents.h"

#include "arena/chars/charset.h"
#include "arena/chars/face.h"
#include "arena/chars/spray.h"
#include "arena/glass/glass.h"
#include "arena/objects/doors.h"
#include "arena/render/manager.h"
#include "arena/services.h"
#include "engine/anim/bankdecode.h"
#include "engine/anim/playback.h"
#include "engine/events/events.h"
#include "engine/skeleton/cpliskeleton.h"
#include "match/choreo/choreo.h"
#include "match/records/records.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2.0f * PI;
constexpr float DEG = PI / 180.0f;
constexpr int32_t kAnimKey = 1001;
// Channel values are 1/1024 of a turn.
constexpr float kToRadians = TWO_PI / 1024.0f;
// The inverse of kToRadians, 1024 / (2 pi): a quarter turn is 256.
constexpr float kToChannel = 162.97466f;
// The animations that let the head look about carry flag bit 0.
constexpr uint16_t kAnimAllowsLooking = 0x0001;

CVector3 g_puck;

float now_units() {
    return float(RMRenderNow()) * 0.001f;
}

// Signed form of an angle in [0, 2 pi): (-pi, pi].
float signed_angle(float a) {
    a = NormaliseAngle(a);
    return a > PI ? a - TWO_PI : a;
}

float lerp_angle(float from, float to, float t) {
    return LerpAngle(CAngle(from), CAngle(to), t).Get();
}

// The event's sender serves as the character index, and the null position makes the handler use
// the character's root position.
void on_anim_event(int32_t sender, void*, int32_t type, int32_t value) {
    CHAR_OnAnimEvent(sender, nullptr, type, value);
}

// The head's turn and nod channels of the skeleton: the "head" entry of the
// bone table names the head bone's first channel (its nod, about x); the
// turn is the one about the vertical axis after it.
bool head_channels(const CCharacter& c, int* yaw, int* pitch) {
    const int h = c.m_set ? c.m_set->BoneIndex(BT_FIRSTCHANNEL) : -1;
    if (h < 0) return false;
    *pitch = h;
    *yaw = h + 1;
    return true;
}

} // namespace

// Yaw up to 70 degrees passes, and from 70 to 140 it is held at 70. Beyond that the head eases
// back to the front as the target moves directly behind: 150 degrees gives (180 - 150) x 1.75 =
// 52.5, and 180 gives 0.
void LOOKAT_Limit(float* yaw, float* pitch) {
    float y = signed_angle(*yaw);
    float m = std::fabs(y);
    if (m > 70.0f * DEG) {
        if (m < 140.0f * DEG)
            y = y > 0 ? 70.0f * DEG : -70.0f * DEG;
        else
            y = signed_angle((180.0f * DEG - NormaliseAngle(y)) * 1.75f);
        m = 70.0f * DEG;
    }
    float down = 20.0f * DEG;
    // Positive pitch looks down. The downward limit shrinks as the head turns, from 20 degrees at
    // a yaw of 20 to about 5.7 at 70, while the upward limit stays at 60.
    if (m > 20.0f * DEG) down = 20.0f * DEG * (1.0f - (m - 20.0f * DEG) / (70.0f * DEG));
    const float p = std::clamp(signed_angle(*pitch), -60.0f * DEG, down);
    *yaw = NormaliseAngle(y);
    *pitch = NormaliseAngle(p);
}

// Starts a new blend from the angles last shown, so the head does not jump. The pointer is kept
// and read at every Update, so the target must outlive the look-at's use of it. A null target
// selects phase 1, the return to the animation.
void CLookAt::Change(const CVector3* followed) {
    m_fromYaw = m_yaw;
    m_fromPitch = m_pitch;
    m_changeTime = m_lastUpdate = now_units();
    m_followed = followed;
    m_flags &= ~(LOOK_PHASEMASK | LOOK_ACTIVE | LOOK_GLANCE);
    m_flags |= followed ? (0u | LOOK_ACTIVE) : 1u;
}

void CLookAt::SetTarget(const CVector3* target) {
    Change(target);
    m_target = target;
}

void CLookAt::SnapToTarget(const CVector3* target) {
    SetTarget(target);
    m_weight = 1.0f;
    // A change time this far back puts the blend past its end at the next Update, for a target and
    // for null alike.
    m_changeTime = -1000.0f;
}

// m_target is not touched, but Update does not go back to following it when the glance ends.
void CLookAt::Glance(const CVector3* target) {
    Change(target);
    m_flags |= LOOK_GLANCE;
}

void CLookAt::Reset() {
    m_flags &= ~LOOK_ACTIVE;
    m_weight = 0;
    m_lastUpdate = 0;
    m_yaw = m_pitch = 0;
}

// Must run on freshly posed channels: it reads them as the animation's angles and then overwrites
// them, so a second run on the same pose would take its own output for the animation.
void CLookAt::Update(CCharacter& c) {
    CPliSkeletonInstance* sk = c.GetSkeleton();
    int yawCh, pitchCh;
    if (!sk || !head_channels(c, &yawCh, &pitchCh)) return;
    const float animYaw = NormaliseAngle(sk->GetChannel(yawCh) * kToRadians);
    const float animPitch = NormaliseAngle(sk->GetChannel(pitchCh) * kToRadians);
    const float now = now_units();
    // The weight needs 4 clock units to go fully in or out. A clock that has gone backwards counts
    // as no time.
    const float dt = std::max(0.0f, now - m_lastUpdate) * 0.25f;
    m_lastUpdate = now;
    const AnimState* anim = sk->PoseChain();
    const bool allowed = anim && (anim->animation.Flags() & kAnimAllowsLooking);
    if (Active() && allowed)
        m_weight = std::min(1.0f, m_weight + dt);
    else
        m_weight = std::max(0.0f, m_weight - dt);
    if (m_weight <= 0.0f) {
        // Tracking the animation while the weight is 0 lets the next Change start from the head as
        // it is drawn.
        m_yaw = animYaw, m_pitch = animPitch;
        return;
    }
    float yaw, pitch;
    if (Phase() == 0 && m_followed) {
        float f = (now - m_changeTime) * 0.25f;
        // Tested before f is clamped, since 1.2 could not be reached afterwards. A glance arrives
        // after 4 units and goes inactive after 4.8; the head still tracks the target while the
        // weight fades.
        if (Glancing() && f > 1.2f) m_flags &= ~LOOK_ACTIVE;
        f = std::clamp(f, 0.0f, 1.0f);
        CVector3 neck, ls, rs;
        if (!c.GetBonePosition(BT_NECK, &neck) || !c.GetBonePosition(BT_LSHLDR, &ls) ||
            !c.GetBonePosition(BT_RSHLDR, &rs))
            return;
        const CVector3 d = *m_followed - neck;
        const float targetYaw = std::atan2(d.x, d.z);
        const float targetPitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
        const CVector3 shoulders = ls - rs;
        // The quarter turn makes a facing out of the shoulder line: with the left shoulder toward
        // -x of the right one, atan2 gives -90 degrees and the facing is 0, along +z.
        const float facing = std::atan2(shoulders.x, shoulders.z) + 90.0f * DEG;
        const float headYaw = NormaliseAngle(targetYaw - facing);
        yaw = lerp_angle(m_fromYaw, headYaw, f);
        pitch = lerp_angle(m_fromPitch, NormaliseAngle(targetPitch), f);
    } else {
        // The pull of the old angles fades here while the weight falls too. Two units after
        // release from full weight both are 0.5, so about a quarter of the offset is left.
        float f = 1.0f - (now - m_changeTime) * 0.25f;
        if (f < 0.0f) {
            m_yaw = animYaw, m_pitch = animPitch;
            return;
        }
        f = std::min(f, 1.0f);
        yaw = lerp_angle(animYaw, m_fromYaw, f);
        pitch = lerp_angle(animPitch, m_fromPitch, f);
    }
    LOOKAT_Limit(&yaw, &pitch);
    // Blending after the limit leaves the animation's own angles unlimited at low weight.
    if (m_weight < 1.0f) {
        yaw = lerp_angle(animYaw, yaw, m_weight);
        pitch = lerp_angle(animPitch, pitch, m_weight);
    }
    sk->SetChannel(yawCh, signed_angle(yaw) * kToChannel);
    sk->SetChannel(pitchCh, signed_angle(pitch) * kToChannel);
    m_yaw = yaw, m_pitch = pitch;
}

// ---- Animation events -----------------------------------------------------------

const CVector3* CHAR_PuckPosition() {
    return &g_puck;
}

// Without a node the last position stays in place.
void CHAR_UpdatePuckPosition() {
    if (const CTrajectory* node = ARENA_ObjectNode(46)) {
        const CMatrix4& m = node->m_matrix;
        g_puck = CVector3(m.m[12], m.m[13], m.m[14]);
    }
}

void CHAR_LookAtPuck(int n, bool on) {
    if (n < 0 || n >= gCharacterSet.CharacterCount()) return;
    if (CCharacter* c = gCharacterSet.Get(n)) c->m_lookAt.SetTarget(on ? CHAR_PuckPosition() : nullptr);
}

void CHAR_InitAnimEvents() {
    EVSetListener(kAnimKey, 1, on_anim_event);
}

void CHAR_ShutdownAnimEvents() {
    EVRemoveListener(kAnimKey, 1);
}

void CHAR_OnAnimEvent(int character, const CVector3* position, int32_t type, int32_t value) {
    if (character < 0 || character >= gCharacterSet.CharacterCount()) return;
    CCharacter* c = gCharacterSet.Get(character);
    if (!c) return;
    CPliSkeletonInstance* sk = c->GetSkeleton();
    if (sk && sk->PoseChain() && (sk->PoseChain()->flags & ANS_MIRROR)) {
        // A mirrored animation's left is the character's right.
        static const int8_t swap[25] = {0,  2,  1,  3,  4,  6,  5,  7,  8,  9,  10, 11, 12,
                                        13, 14, 15, 17, 16, 18, 20, 19, 22, 21, 23, 24};
        // Only the type is exchanged, not the value: a mirrored type 1 becomes 2 and so sets side
        // 1 instead of side 0.
        if (type >= 0 && type <= 24) type = swap[type];
    }
    if (type < 0 || type > 24) return;
    CVector3 here = c->RootPosition();
    if (position) here = *position;
    const uint32_t kind = c->m_kind & 0xF;
    switch (type) {
    // Puts the switches back to their starting state. Nothing here resets CST_POSE or a detail
    // level forced by type 23.
    case 0:
        c->SetSideState(0, 0);
        c->SetSideState(1, 0);
        if (kind == KIND_SKATER || kind == KIND_GOALIE) c->m_state |= CST_STICK;
        if (kind != KIND_COACH && kind != KIND_BODY) c->SetState22(1);
        c->m_lookAt.SetTarget(nullptr);
        c->SetHeldItem(0, 0);
        c->SetHeldItem(1, 0);
        c->m_hand[2] = c->m_hand[3] = -1;
        c->SetFigureHeight(0.0f);
        if (c->m_face) c->m_face->ResetExpression();
        break;
    case 1:
    case 2: c->SetSideState(type - 1, value); break;
    case 4: {
        const uint32_t bit = value ? CST_POSE : 0u;
        // Bits 7 and 8 are raised only when the pose bit really changes, so a repeated event
        // leaves m_state alone.
        if ((c->m_state & CST_POSE) != bit) c->m_state = (c->m_state & ~CST_POSE) | bit | (1u << 7) | (1u << 8);
        break;
    }
    case 5:
    case 6: CHAR_OnSprayEvent(character, &here, CHAR_SPRAYREQUEST, value); break;
    case 8: c->SetState22(value & 3); break;
    case 9:
    case 10: ARENA_OperateDoor(ARENA_NearestDoor(&here), type == 9 ? 1 : 0, value); break;
    case 11:
        // The value is inverted: 0 gives the stick back and anything else takes it away.
        if (value == 0)
            c->m_state |= CST_STICK;
        else
            c->m_state &= ~CST_STICK;
        break;
    case 12: c->m_lookAt.SetTarget(value ? CHAR_PuckPosition() : nullptr); break;
    case 13: c->m_lookAt.Glance(CHAR_PuckPosition()); break;
    case 15: c->SetState22(value == 0 ? 1 : 0); break;
    case 16: c->m_hand[3] = value; break;
    case 17: c->m_hand[2] = value; break;
    case 18: c->SetFigureHeight(float(value)); break;
    case 19:
    case 20: c->SetHeldItem(type - 19, value); break;
    case 23: {
        static const float levels[6] = {0.0f, 0.2f, 0.4f, 0.65f, 0.825f, 1.0f};
        // A value outside 0 to 5 passes -1 instead of a level from the table.
        c->SetForcedDetail(value >= 0 && value <= 5 ? levels[value] : -1.0f);
        break;
    }
    case 24: ARENA_HitGlass(&here, float(value)); break;
    default: break; // 3, 7, 14, 21 and 22 change nothing
    }
}

// Returns the first event whose channel equals kind, in list order and without regard to the
// playing position. value receives the event's type and value2 its value; either may be null, and
// both stay unwritten when 0 is returned.
int CHAR_FindFrameEvent(int actor, int kind, int* value, int* value2) {
    if (!gActors || actor < 0 || actor >= ACTOR_COUNT) return 0;
    const AnimState* s = CHOREO_Current(&gActors[actor]);
    if (!s || !s->animation.base) return 0;
    AnimEvent e;
    for (int i = 0; s->animation.Event(i, &e); ++i) {
        if (e.channel != kind) continue;
        if (value) *value = e.type;
        if (value2) *value2 = e.value;
        return 1;
    }
    return 0;
}
