/*
 * Starts, moves, stops and draws the particle emitters at each character's two blades. A request
 * enters through CHAR_OnSprayEvent, which turns its strength into a start strength and a particle
 * count for CHAR_BeginSpray. CHAR_UpdateSpray then moves the emitters as long as their slots in
 * g_spray are filled, and a new spray can begin only when both slots are empty. The slots are
 * indexed by the character's m_index.
 */
#include "arena/chars/spray.h"

#include "arena/chars/charset.h"
#include "arena/particles/particles.h"
#include "arena/render/manager.h"
#include "arena/replay/replay.h"
#include "engine/events/events.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float PI = 3.14159265358979f;
constexpr int32_t kSoundKey = 1002;

// A slot of -1 holds no emitter. The strength is kept because each later move passes it again.
struct Spray {
    int emitter[2] = {-1, -1};
    float strength = 0;
};
Spray g_spray[CHAR_SPRAYMAX];
int g_on = 1;

// The spray of character c; none while a replay plays (its emitters wait
// for live play, untouched).
Spray* spray_of(const CCharacter& c) {
    // A null here makes begin, update, stop, release and draw do nothing, so no emitter is freed
    // during a replay either.
    if (gReplay.mode >= 2) return nullptr;
    return c.m_index >= 0 && c.m_index < CHAR_SPRAYMAX ? &g_spray[c.m_index] : nullptr;
}

// Time in steps of 83 clock units: a render time of 1000 gives 12. Negative times become 0 first,
// as the unsigned conversion would make them huge.
uint32_t spray_time() {
    return uint32_t(std::max(0, RMRenderNow() / 83));
}

float angle_between(const CVector3& a, const CVector3& b) {
    const float la = a.Length(), lb = b.Length();
    if (la <= 0 || lb <= 0) return 0;
    // Rounding can push the cosine just past 1, where acos gives NaN, hence the clamp.
    return std::acos(std::clamp(a.Dot(b) / (la * lb), -1.0f, 1.0f));
}

void on_skate_sound(int32_t sender, void*, int32_t type, int32_t value) {
    CHAR_OnSprayEvent(sender, nullptr, type, value);
}

} // namespace

void CHAR_EnableSkateSpray(int on) {
    g_on = on ? 1 : 0;
}

int CHAR_IsSkateSprayOn() {
    return g_on;
}

void CHAR_InitSpray() {
    for (Spray& s : g_spray) s = Spray{};
    g_on = 1;
    EVSetListener(kSoundKey, 15, on_skate_sound);
}

void CHAR_ShutdownSpray() {
    EVRemoveListener(kSoundKey, 15);
    for (Spray& s : g_spray) s = Spray{};
}

void CHAR_OnSprayEvent(int character, const CVector3*, int32_t type, int32_t strength) {
    if (!g_on || gReplay.mode >= 2 || character < 0 || character >= gCharacterSet.CharacterCount()) return;
    CCharacter* c = gCharacterSet.Get(character);
    if (!c) return;
    // The goalie test applies to types 30 and 34 only; a CHAR_SPRAYREQUEST passes for goalies too.
    if (type != CHAR_SPRAYREQUEST && ((type != 30 && type != 34) || (c->m_kind & 0xF) == KIND_GOALIE)) return;
    const float s = std::clamp(float(strength) * 0.001f, 0.0f, 1.0f);
    // A strength of 500 gives s = 0.5, so 0.875 and a count of 30, which CHAR_BeginSpray passes on
    // as 120.
    if (c->m_state & CST_VISIBLE) CHAR_BeginSpray(*c, 0.75f + 0.25f * s, int(10 + 40 * s));
}

bool CHAR_GetBladeFrame(const CCharacter& c, int side, CVector3* position, CVector3* direction) {
    CVector3 ankle, toe, knee;
    if (!c.GetBonePosition(side ? 5 : 4, &ankle) || !c.GetBonePosition(side ? BT_RTOE : BT_LTOE, &toe) ||
        !c.GetBonePosition(side ? 3 : 2, &knee))
        return false;
    // The cross product of foot and shin is perpendicular to both and may point down, so it is
    // turned up. Joints in one line give length 0 and no direction.
    CVector3 n = (toe - ankle).Cross(knee - ankle);
    if (n.y < 0) n = n * -1.0f;
    const float l = n.Length();
    if (l <= 0) return false;
    *position = ankle;
    *direction = n * (30.0f / l);
    return true;
}

void CHAR_BeginSpray(CCharacter& c, float strength, int count) {
    Spray* s = spray_of(c);
    if (!s || s->emitter[0] >= 0 || s->emitter[1] >= 0) return;
    CVector3 pos[2], dir[2];
    bool have[2] = {false, false};
    if (strength > 0)
        for (int side = 0; side < 2; ++side) have[side] = CHAR_GetBladeFrame(c, side, &pos[side], &dir[side]);
    bool feet[2] = {have[0], have[1]};
    if (have[0] && have[1] && angle_between(dir[0], dir[1]) > PI / 2) {
        // Feet apart at a sharp angle: only one sprays.
        int foot = 0;
        // Both normals are 30 long. Heights within 3 count as level, and the foot whose normal
        // lies nearer the velocity sprays; otherwise the higher normal wins.
        if (std::fabs(dir[0].y - dir[1].y) <= 3) {
            CVector3 v;
            if (c.m_figure) {
                const CVector4& fv = c.m_figure->trajectory.m_velocity;
                v = CVector3(fv.x, fv.y, fv.z);
            }
            foot = angle_between(dir[1], v) < angle_between(dir[0], v) ? 1 : 0;
        } else {
            foot = dir[1].y > dir[0].y ? 1 : 0;
        }
        feet[1 - foot] = false;
    }
    const uint32_t t = spray_time();
    for (int side = 0; side < 2; ++side)
        if (feet[side]) s->emitter[side] = SPRAY_Start(t, pos[side], dir[side], strength, 4 * count);
    s->strength = strength;
}

void CHAR_UpdateSpray(CCharacter& c) {
    Spray* s = spray_of(c);
    if (!s || (s->emitter[0] < 0 && s->emitter[1] < 0)) return;
    // Stopping leaves the slots filled, so the loop below still moves a hidden character's
    // emitters.
    if (!(c.m_state & CST_VISIBLE)) CHAR_StopSpray(c);
    const uint32_t t = spray_time();
    for (int side = 0; side < 2; ++side) {
        if (s->emitter[side] < 0) continue;
        CVector3 pos, dir;
        if (!CHAR_GetBladeFrame(c, side, &pos, &dir)) {
            SPRAY_Stop(s->emitter[side]);
            continue;
        }
        s->emitter[side] = SPRAY_Move(s->emitter[side], pos, dir, s->strength, t);
    }
}

void CHAR_StopSpray(CCharacter& c) {
    if (Spray* s = spray_of(c))
        for (int e : s->emitter) SPRAY_Stop(e);
}

// Unlike CHAR_StopSpray this empties the slots, which lets CHAR_BeginSpray start again.
void CHAR_ReleaseSpray(CCharacter& c) {
    if (Spray* s = spray_of(c))
        for (int& e : s->emitter) {
            SPRAY_Free(e);
            e = -1;
        }
}

void CHAR_DrawSpray(CCharacter& c) {
    if (Spray* s = spray_of(c))
        for (int e : s->emitter) SPRAY_Draw(e);
}

void CHAR_DrawAllSpray() {
    for (int i = 0; i < gCharacterSet.CharacterCount() && i < CHAR_SPRAYMAX; ++i)
        if (CCharacter* c = gCharacterSet.Get(i)) CHAR_DrawSpray(*c);
}

// Reads g_spray directly, so it still answers during a replay, when spray_of gives null.
int CHAR_SprayEmitter(int character, int side) {
    return character >= 0 && character < CHAR_SPRAYMAX && (side == 0 || side == 1) ? g_spray[character].emitter[side]
                                                                                     : -1;
}
