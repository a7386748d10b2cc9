/*
 * Builds the capsule, box and joint-frame geometry of a hull and runs the hit queries against it.
 * HULL_NearestHit is the core: it walks the primitive table, keeps the closest hit in the hull and
 * stamps the pass. The segment and hull-against-hull tests both cast a ray through it and read
 * that stored hit, which the next query overwrites. Where points coincide or line up, the helpers
 * fall back to a fixed or hinted axis.
 */
#include "match/hull/hull.h"

#include "engine/math/mathconst.h"
#include "match/state/state.h"

#include <cmath>

namespace {

constexpr float FAR_AWAY = 10000000.0f;

CVector3 unit_or(const CVector3& v, const CVector3& fallback) {
    const float l = v.Length();
    return l > 1e-6f ? v * (1.0f / l) : fallback;
}

// v turned by angle about the unit axis u.
CVector3 turn(const CVector3& v, const CVector3& u, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return v * c + u.Cross(v) * s + u * (u.Dot(v) * (1.0f - c));
}

// Rows x, y, z and the origin.
CMatrix4 frame(const CVector3& x, const CVector3& y, const CVector3& z, const CVector3& origin) {
    return CMatrix4(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, origin.x, origin.y, origin.z, 1);
}

// The frame's x axis for a plane normal n about the axis z: the normal when
// the plane has one, else the hint made perpendicular to z.
CVector3 normal_axis(const CVector3& n, const CVector3& z, const CVector3& hint) {
    if (n.Length() > 1e-3f) return unit_or(n, hint);
    CVector3 h = hint - z * hint.Dot(z);
    // The hint can itself run along z. World x then serves, or world z when z lies within about 26
    // degrees of the x axis (cosine 0.9), so the replacement is never near parallel to z.
    if (h.Length() <= 1e-3f) h = std::fabs(z.x) < 0.9f ? CVector3(1, 0, 0) : CVector3(0, 0, 1), h = h - z * h.Dot(z);
    return unit_or(h, CVector3(1, 0, 0));
}

} // namespace

uint32_t HULL_CurrentPass() {
    return gMatch.tick;
}

void CHullSet::SetCount(int n) {
    m_table.assign(size_t(n > 0 ? n : 0), nullptr);
}

void CHullSet::SetPrimitive(HullPrimitive* entry, int slot) {
    if (slot >= 0 && slot < Count()) m_table[size_t(slot)] = entry;
}

const HullPrimitive* CHullSet::Primitive(int slot) const {
    return slot >= 0 && slot < Count() ? m_table[size_t(slot)] : nullptr;
}

const HullPrimitive* CHullSet::FindPart(int id) const {
    for (const HullPrimitive* p : m_table)
        if (p && p->id == id) return p;
    return nullptr;
}

void CHullSet::SetCapsule(CGeomCapsule& c, const CVector3& from, const CVector3& to) {
    SetCapsuleExtended(c, from, to, 0.0f, 0.0f);
}

void CHullSet::SetCapsuleExtended(CGeomCapsule& c, const CVector3& from, const CVector3& to, float k, float x) {
    const CVector3 d = to - from;
    const float length = d.Length();
    const CVector3 dir = unit_or(d, CVector3(0, 1, 0));
    c.m_localBase = CVector4(from + dir * k, 1.0f);
    c.m_localAxis = CVector4(dir, 0.0f);
    // The far end lands at length + x from `from` whatever k is: joints 12 apart with k 10 and x
    // 14 start at 10 and get length 16, ending at 26. The clamp covers joints closer together than
    // the cut.
    c.m_length = std::max(length - k + x, 0.0f);
}

void CHullSet::SetRadii(CGeomCapsule& c, float r1, float r2, int mode1, int mode2) {
    c.m_r0 = r1;
    c.m_r1 = r2;
    c.m_r1Sq = r2 * r2;
    c.m_baseCap = mode1;
    c.m_farCap = mode2;
}

CMatrix4 CHullSet::BoxTransform(const HullBoxRecord& r, float scale) {
    using mathconst::RAD_PER_DEG;
    CVector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    auto turn_all = [&](const CVector3& u, float degrees) {
        if (degrees == 0.0f) return;
        // u refers to x, y or z itself, which the turns below overwrite; the copy keeps one axis
        // for all three.
        const CVector3 axis = u;
        const float a = degrees * RAD_PER_DEG;
        x = turn(x, axis, a), y = turn(y, axis, a), z = turn(z, axis, a);
    };
    // Each turn is about an axis already moved by the ones before, so the order x, z, y is part of
    // what the angles mean.
    turn_all(x, r.angles[0]);
    turn_all(z, r.angles[2]);
    turn_all(y, r.angles[1]);
    return frame(x, y, z, CVector3(r.position[0], r.position[1], r.position[2]) * scale);
}

CMatrix4 CHullSet::JointFrame(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& hint) {
    const CVector3 z = unit_or(c - b, CVector3(0, -1, 0));
    const CVector3 x = normal_axis((a - b).Cross(c - b), z, hint);
    return frame(x, z.Cross(x), z, b);
}

CMatrix4 CHullSet::JointFrameMirrored(const CVector3& a, const CVector3& b, const CVector3& c,
                                      const CVector3& hint) {
    const CVector3 z = unit_or(c - b, CVector3(0, -1, 0));
    // Normal and hint both change sign while y still points toward a, so this frame is
    // left-handed. With a - b = (1, 0, 0) and c - b = (0, 0, 1), x is (0, 1, 0) here and (0, -1,
    // 0) in JointFrame; y is (1, 0, 0) in both.
    const CVector3 x = normal_axis((c - b).Cross(a - b), z, hint * -1.0f);
    return frame(x, x.Cross(z), z, b);
}

int HULL_NearestHit(CHullSet* hull, CGeometryBase* shape) {
    hull->m_stamp = HULL_CurrentPass();
    hull->m_nearest.distance = FAR_AWAY;
    // The hit record itself isn't cleared, so it belongs to this query only when primitive is set.
    hull->m_nearest.primitive = nullptr;
    const CVector4 zero(0, 0, 0, 0);
    for (HullPrimitive* p : hull->m_table) {
        if (!p || !p->shape) continue;
        p->shape->Translate(zero);
        GeomHit hit;
        if (!GEOM_Find(shape, p->shape, &hit)) continue;
        // Strictly nearer, so of two equal hits the lower slot wins.
        if (hit.t < hull->m_nearest.distance) {
            hull->m_nearest.distance = hit.t;
            hull->m_nearest.hit = hit;
            hull->m_nearest.primitive = p;
        }
    }
    return hull->m_nearest.primitive ? 1 : 0;
}

int HULL_HitSegment(CHullSet* hull, const CVector3& from, const CVector3& to, float radius) {
    const CVector3 d = to - from;
    const float length = d.Length();
    // A segment of no length has nothing nearer than its length.
    if (!(length > 0.0f)) return 0;
    CGeomRay ray(from, d * (1.0f / length), radius);
    return HULL_NearestHit(hull, &ray) && hull->Nearest().distance < length ? 1 : 0;
}

// Only a's contact spheres are tested, so swapping a and b can change the answer. The stored hit
// and the stamp land on b.
int HULL_HitHull(CHullSet* a, CHullSet* b) {
    for (int slot = 0; slot < a->Count(); ++slot) {
        const HullPrimitive* p = a->Primitive(slot);
        if (!p || !p->shape || p->shape->m_type != GEOM_TYPE_CAPSULE) continue;
        auto* c = static_cast<CGeomCapsule*>(p->shape);
        c->Translate(CVector4(0, 0, 0, 0));
        const CGeomSphere* ends[2] = {&c->m_baseSphere, &c->m_farSphere};
        const int32_t kinds[2] = {c->m_baseCap, c->m_farCap};
        for (int e = 0; e < 2; ++e) {
            if (kinds[e] != GEOM_CAP_SPHERE) continue;
            // The upward ray serves as a touch test: only a hit less than 0.1 from its start
            // counts.
            CGeomRay ray(ends[e]->m_centre.XYZ(), CVector3(0, 1, 0), ends[e]->m_radius);
            if (HULL_NearestHit(b, &ray) && HULL_IsBody(b->Nearest().Part()) && b->Nearest().distance < 0.1f)
                return 1;
        }
    }
    return 0;
}

void HULL_Draw(const CHullSet* hull, uint32_t colour) {
    for (int slot = 0; slot < hull->Count(); ++slot)
        if (const HullPrimitive* p = hull->Primitive(slot); p && p->shape) GEOM_Draw(p->shape, colour);
}
