/*
 * Places the geometry library's shapes in the world. Each shape keeps a local and a world copy of
 * its position, and Translate and Transform rebuild the world copy from the local one, so
 * successive calls replace each other instead of adding up. The two shapes with caps then
 * recompute what depends on the world copy: the end spheres and, for the capsule, also the end
 * planes, apex and cone angles. Code that writes a radius, length, base or axis directly has to
 * call Update afterwards, or those derived values go stale.
 */
#include "engine/geomlib/shapes.h"

#include <algorithm>
#include <cmath>

namespace {

// w = 1 marks a position and w = 0, below, a direction: in homogeneous coordinates a translation
// moves the first and leaves the second alone.
CVector4 point(const CVector3& v) {
    return CVector4(v, 1.0f);
}
CVector4 direction(const CVector3& v) {
    return CVector4(v, 0.0f);
}

} // namespace

CGeomRay::CGeomRay(const CVector3& origin, const CVector3& dir, float radius) : CGeomRay() {
    m_localOrigin = m_origin = point(origin);
    m_localDir = m_dir = direction(dir);
    m_radius = radius;
    Update();
}
void CGeomRay::Translate(const CVector4& offset) {
    m_origin = m_localOrigin.Add(offset);
    // A shift does not turn the ray, but the direction is still copied from the local one to undo
    // the rotation of an earlier Transform.
    m_dir = m_localDir;
}
void CGeomRay::Transform(const CMatrix4& m) {
    m_origin = m_localOrigin.MulMatrix(m);
    m_dir = m.RotateToVector4(m_localDir);
}

CGeomSphere::CGeomSphere(const CVector3& centre, float radius) : CGeomSphere() {
    m_localCentre = m_centre = point(centre);
    SetRadius(radius);
}
void CGeomSphere::Translate(const CVector4& offset) {
    m_centre = m_localCentre.Add(offset);
}
void CGeomSphere::Transform(const CMatrix4& m) {
    // Only the centre moves; m_radius and m_radiusSq keep their values whatever scale the matrix
    // holds.
    m_centre.SetTransformed(m_localCentre, m);
}

CGeomAABB::CGeomAABB(const CVector3& min, const CVector3& max) : CGeomAABB() {
    m_localMin = m_min = point(min);
    m_localMax = m_max = point(max);
}
void CGeomAABB::Translate(const CVector4& offset) {
    m_min = m_localMin.Add(offset);
    m_max = m_localMax.Add(offset);
}
void CGeomAABB::Transform(const CMatrix4& m) {
    CVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    // Bits 1, 2 and 4 pick max over min for x, y and z, so corner 5 is (max x, min y, max z). All
    // eight are needed because a rotation can make any of them the extreme: a box from -1 to 1
    // turned 45 degrees about z reaches about 1.414 in x and y.
    for (int corner = 0; corner < 8; ++corner) {
        CVector3 c((corner & 1 ? m_localMax : m_localMin).x, (corner & 2 ? m_localMax : m_localMin).y,
                   (corner & 4 ? m_localMax : m_localMin).z);
        CVector3 w = m.TransformPoint(c);
        lo = {std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z)};
        hi = {std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z)};
    }
    m_min = point(lo);
    m_max = point(hi);
}

CGeomBox::CGeomBox(const CMatrix4& local, const CVector3& half) : CGeomBox() {
    m_local = m_world = local;
    m_half = half;
}
void CGeomBox::Translate(const CVector4& offset) {
    m_world = m_local;
    // Elements 3, 7 and 11 are the w column of the axis rows, cleared so that the axes stay
    // directions; 12 to 14 hold the centre.
    m_world.m[3] = m_world.m[7] = m_world.m[11] = 0;
    m_world.m[12] = m_local.m[12] + offset.x;
    m_world.m[13] = m_local.m[13] + offset.y;
    m_world.m[14] = m_local.m[14] + offset.z;
}
void CGeomBox::Transform(const CMatrix4& m) {
    m_world = m_local.Multiply(m);
}

GeomCylinder::GeomCylinder(const CVector3& base, const CVector3& axis, float length, float radius)
    : GeomCylinder() {
    m_localBase = m_base = point(base);
    m_localAxis = m_axis = direction(axis);
    m_length = length;
    m_radius = radius;
}
void GeomCylinder::Translate(const CVector4& offset) {
    m_base = m_localBase.Add(offset);
    m_axis = m_localAxis;
}
void GeomCylinder::Transform(const CMatrix4& m) {
    m_base = m_localBase.MulMatrix(m);
    m_axis = m.RotateToVector4(m_localAxis);
}

GeomCappedCylinder::GeomCappedCylinder(const CVector3& base, const CVector3& axis, float length, float radius,
                                       int32_t baseCap, int32_t farCap)
    : GeomCappedCylinder() {
    m_localBase = m_base = point(base);
    m_localAxis = m_axis = direction(axis);
    m_length = length;
    m_radius = radius;
    m_baseCap = baseCap;
    m_farCap = farCap;
    Update();
}
void GeomCappedCylinder::Translate(const CVector4& offset) {
    // The base class must move m_base and m_axis first, since Update reads both to place the
    // spheres.
    GeomCylinder::Translate(offset);
    Update();
}
void GeomCappedCylinder::Transform(const CMatrix4& m) {
    GeomCylinder::Transform(m);
    Update();
}
void GeomCappedCylinder::Update() {
    CVector4 far = m_base.Add(m_axis.Scale(m_length));
    // Local and world centre receive the same world position: the end spheres are placed afresh
    // here and not through their own Transform.
    m_baseSphere.m_localCentre = m_baseSphere.m_centre = CVector4(m_base.XYZ(), 1.0f);
    m_farSphere.m_localCentre = m_farSphere.m_centre = CVector4(far.XYZ(), 1.0f);
    m_baseSphere.SetRadius(m_radius);
    m_farSphere.SetRadius(m_radius);
}

CGeomCapsule::CGeomCapsule(const CVector3& base, const CVector3& axis, float length, float r0, float r1,
                           int32_t baseCap, int32_t farCap)
    : CGeomCapsule() {
    m_localBase = m_base = point(base);
    m_localAxis = m_axis = direction(axis);
    m_length = length;
    m_r0 = r0;
    m_r1 = r1;
    m_baseCap = baseCap;
    m_farCap = farCap;
    Derive();
}
void CGeomCapsule::Translate(const CVector4& offset) {
    m_base = m_localBase.Add(offset);
    m_axis = m_localAxis;
    Derive();
}
void CGeomCapsule::Transform(const CMatrix4& m) {
    m_base = m_localBase.MulMatrix(m);
    m_axis = m.RotateToVector4(m_localAxis);
    Derive();
}

void CGeomCapsule::Derive() {
    const CVector3 a = m_axis.XYZ();
    const float dr = m_r1 - m_r0;
    // Equal radii (or no length) put the apex at infinity: the lateral
    // surface is a cylinder, which the tests take apart.
    m_straight = !(m_length > 0.0f) || std::fabs(dr) <= 1e-5f * m_length;
    if (m_straight) {
        m_slope = m_invSlope = 0;
        m_apexDistance = 0;
        m_cosA = m_cosSqA = m_invCosA = 1;
        m_sinA = m_sinSqA = 0;
        m_apex = m_base;
        m_openAxis = m_axis;
    } else {
        // The radius changes by this much per unit of length. With r0 = 1, r1 = 3 and L = 4 it is
        // 0.5, so the apex lies 1 / 0.5 = 2 behind the base, where the radius reaches 0. With r0 =
        // 3 and r1 = 1 it is -0.5 and the distance -6, which puts the apex 6 along the axis, past
        // the far end.
        m_slope = dr / m_length;
        m_invSlope = 1.0f / m_slope;
        // r1 / k - L, written so that a point at either end stays finite.
        m_apexDistance = m_r0 * m_invSlope;
        // The slope is the tangent of the half angle up to sign, so 1 / sqrt(1 + k * k) is its
        // cosine, found without trigonometric calls.
        float h = 1.0f / std::sqrt(1.0f + m_slope * m_slope);
        m_cosA = h;
        m_cosSqA = h * h;
        m_invCosA = 1.0f / h;
        m_sinA = std::fabs(m_slope) * h;
        m_sinSqA = m_sinA * m_sinA;
        m_apex = CVector4(m_base.XYZ() - a * m_apexDistance, 1.0f);
        m_openAxis = m_slope > 0 ? CVector4(a, m_axis.w) : CVector4(a * -1.0f, m_axis.w);
    }
    m_r1Sq = m_r1 * m_r1;
    const CVector3 far = m_base.XYZ() + a * m_length;
    // Both plane normals point out of the capsule, away from the other end.
    m_basePlane.SetFromPoint(a * -1.0f, m_base.XYZ());
    m_farPlane.SetFromPoint(a, far);
    m_baseSphere.m_localCentre = m_baseSphere.m_centre = CVector4(m_base.XYZ(), 1.0f);
    m_farSphere.m_localCentre = m_farSphere.m_centre = CVector4(far, 1.0f);
    m_baseSphere.SetRadius(m_r0);
    m_farSphere.SetRadius(m_r1);
    // An open or flat end gets cap radius 0, so only a spherical cap extends the shape beyond its
    // end plane.
    m_baseCapRadius = m_baseCap == GEOM_CAP_SPHERE ? m_r0 : 0;
    m_farCapRadius = m_farCap == GEOM_CAP_SPHERE ? m_r1 : 0;
}

CVector4 CGeomCapsule::AxisPoint(float widen) const {
    // Moving the surface out by widen shifts the apex back by widen / sin a: with sin a = 0.5,
    // widening by 1 moves it 2. A straight capsule has no such apex and returns m_apex, which
    // Derive set to the base; this also avoids dividing by zero.
    if (m_straight || m_sinA == 0.0f) return m_apex;
    return CVector4(m_apex.XYZ() - m_openAxis.XYZ() * (widen / m_sinA), 1.0f);
}
