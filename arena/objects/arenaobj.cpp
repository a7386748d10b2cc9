/*
 * Holds a fixed set of script-driven objects and draws the lamps they carry. ARENAOBJ_SetLamp
 * stores a row of channel values on an object and works out from them whether its glow and beam
 * are on. ARENAOBJ_DrawLamps later refreshes the object's matrix through its controller, then
 * fills the object's beam record from the matrix and the stored values. The records live from one
 * frame to the next, so a beam's new direction can be compared with its last one. ARENAOBJ_Init
 * has to come first, as lookups give null until then.
 */
#include "arena/objects/arenaobj.h"

#include "arena/glow/glow.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

struct Objects {
    std::unique_ptr<CArenaObject> objects[ARENA_OBJECTS];
    BeamRecord beams[ARENA_OBJECTS];
    int drawn = 0;
};
Objects g;

// Packs alpha, red, green and blue into one word, alpha in the top byte. Values outside 0..1 are
// clamped before rounding, so none can spill into its neighbour; 0.5 becomes 128.
uint32_t argb(const float* c) {
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return byte(c[0]) << 24 | byte(c[1]) << 16 | byte(c[2]) << 8 | byte(c[3]);
}

} // namespace

void CArenaObject::Assign(const CTrajectory& other) {
    CTrajectory::Assign(other);
    // Any trajectory can be the source, but the vectors, tracks and lamp values are copied only
    // from another arena object. From another kind they stay as they were.
    if (const auto* o = dynamic_cast<const CArenaObject*>(&other)) {
        std::copy(std::begin(o->m_frame), std::end(o->m_frame), m_frame);
        std::copy(std::begin(o->m_prevFrame), std::end(o->m_prevFrame), m_prevFrame);
        std::copy(std::begin(o->m_tracks), std::end(o->m_tracks), m_tracks);
        std::copy(std::begin(o->m_prevTracks), std::end(o->m_prevTracks), m_prevTracks);
        m_lampOn = o->m_lampOn, m_beamOn = o->m_beamOn;
        std::copy(std::begin(o->m_colour), std::end(o->m_colour), m_colour);
        m_glowSize = o->m_glowSize, m_beamLength = o->m_beamLength, m_coneHalfAngle = o->m_coneHalfAngle;
    }
}

void CArenaObject::Reset() {
    for (CVector3& v : m_frame) v = CVector3();
    for (CVector3& v : m_prevFrame) v = CVector3();
    std::fill(std::begin(m_tracks), std::end(m_tracks), 0.0f);
    std::fill(std::begin(m_prevTracks), std::end(m_prevTracks), 0.0f);
    CTrajectory::Reset();
}

void CArenaObject::Commit() {
    std::copy(std::begin(m_frame), std::end(m_frame), m_prevFrame);
    std::copy(std::begin(m_tracks), std::end(m_tracks), m_prevTracks);
    CTrajectory::Commit();
}

void ARENAOBJ_Init() {
    // A repeated Init detaches and frees the old objects before new ones take their slots.
    ARENAOBJ_Shutdown();
    for (int i = 0; i < ARENA_OBJECTS; ++i) {
        g.objects[i] = std::make_unique<CArenaObject>();
        g.beams[i] = BeamRecord{};
    }
}

void ARENAOBJ_Shutdown() {
    for (auto& o : g.objects)
        if (o) o->Detach();
    // Frees the objects only after the loop has detached them, and clears the beam records and the
    // drawn count as well.
    g = Objects{};
}

CArenaObject* ARENAOBJ_Get(int n) {
    return n >= 0 && n < ARENA_OBJECTS ? g.objects[n].get() : nullptr;
}

void ARENAOBJ_SetLamp(int n, const float* v, int count) {
    CArenaObject* o = ARENAOBJ_Get(n);
    // Seven values are needed because the cone is read from v[6].
    if (!o || !v || count < 7) return;
    o->m_colour[0] = 1.0f;
    o->m_colour[1] = v[0], o->m_colour[2] = v[1], o->m_colour[3] = v[2];
    o->m_glowSize = v[3];
    o->m_beamLength = v[4];
    o->m_coneHalfAngle = v[6];
    // Both switches are worked out anew on each call, so a glow size of 0 puts the lamp out. The
    // beam may still be marked on then, but the drawing tests m_lampOn first.
    o->m_lampOn = o->m_glowSize > 0 ? 1 : 0;
    o->m_beamOn = o->m_beamLength > 0 && o->m_coneHalfAngle > 0 ? 1 : 0;
}

void ARENAOBJ_DrawLamps() {
    for (int i = 0; i < ARENA_OBJECTS; ++i) {
        CArenaObject* o = g.objects[i].get();
        CController* c = o ? o->m_pController : nullptr;
        // Only while a script holds it: a lamp left lit by a finished scene
        // stays dark until the next one takes it.
        if (!c || !c->m_active || !o->m_lampOn) continue;
        // Must run before the matrix is read, since the lamp's position and beam direction both
        // come from it.
        c->UpdateRenderMatrix();
        const CMatrix4& m = o->m_matrix;
        const CVector4 at(m.m[12], m.m[13], m.m[14], 1);
        BeamRecord& b = g.beams[i];
        b.position = at;
        b.colour = argb(o->m_colour);
        b.size = o->m_glowSize;
        b.intensity = 1;
        b.flags = o->m_beamOn ? GLOW_LENSFLARE : GLOW_FLAT;
        if (o->m_beamOn) {
            // The rotated vector carries the beam's length as well as its direction, so a change
            // of length alone also counts as a change below.
            const CVector3 d = m.RotateVector(CVector3(0, 0, -o->m_beamLength));
            const float dx = d.x - b.direction.x, dy = d.y - b.direction.y, dz = d.z - b.direction.z;
            // Compared with the values of the last drawn beam, so this has to stay ahead of the
            // two assignments that overwrite them.
            if (std::sqrt(dx * dx + dy * dy + dz * dz) > 0.001f || b.coneHalfAngle != o->m_coneHalfAngle) b.rebuild = 1;
            b.direction = CVector4(d.x, d.y, d.z, 0);
            b.coneHalfAngle = o->m_coneHalfAngle;
            BEAM_Draw(&b);
        }
        GLOW_Draw(&b, 0);
        ++g.drawn;
    }
}

int ARENAOBJ_LampsDrawn() {
    return g.drawn;
}
