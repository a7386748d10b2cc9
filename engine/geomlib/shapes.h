// The shapes of the geometry library.
#pragma once
#include "engine/geomlib/cgeometrybase.h"

// A thick ray: origin, unit direction and radius.
class CGeomRay : public CGeometryBase {
  public:
    CGeomRay() : CGeometryBase(GEOM_TYPE_RAY) {}
    CGeomRay(const CVector3& origin, const CVector3& dir, float radius);

    void Translate(const CVector4& offset) override;
    void Transform(const CMatrix4& m) override;
    void Update() override { m_radiusSq = m_radius * m_radius; }

    CVector4 m_localOrigin{0, 0, 0, 1};
    CVector4 m_localDir{0, 0, 1, 0};
    CVector4 m_origin{0, 0, 0, 1};
    CVector4 m_dir{0, 0, 1, 0};
    float m_radius = 0;
    float m_radiusSq = 0;
};

class CGeomSphere : public CGeometryBase {
  public:
    CGeomSphere() : CGeometryBase(GEOM_TYPE_SPHERE) {}
    CGeomSphere(const CVector3& centre, float radius);

    void Translate(const CVector4& offset) override;
    void Transform(const CMatrix4& m) override;
    // The squared radius follows the radius.
    void Update() override { m_radiusSq = m_radius * m_radius; }
    void SetRadius(float r) {
        m_radius = r;
        Update();
    }

    CVector4 m_localCentre{0, 0, 0, 1};
    CVector4 m_centre{0, 0, 0, 1};
    float m_radius = 0;
    float m_radiusSq = 0;
};

class CGeomAABB : public CGeometryBase {
  public:
    CGeomAABB() : CGeometryBase(GEOM_TYPE_AABB) {}
    CGeomAABB(const CVector3& min, const CVector3& max);

    void Translate(const CVector4& offset) override;
    // The world box is the box around the transformed local corners.
    void Transform(const CMatrix4& m) override;

    CVector4 m_localMin{0, 0, 0, 1};
    CVector4 m_localMax{0, 0, 0, 1};
    CVector4 m_min{0, 0, 0, 1};
    CVector4 m_max{0, 0, 0, 1};
};

// An oriented box: the matrix's rows 0-2 are its axes, row 3 its centre.
class CGeomBox : public CGeometryBase {
  public:
    CGeomBox() : CGeometryBase(GEOM_TYPE_BOX) {}
    CGeomBox(const CMatrix4& local, const CVector3& half);

    void Translate(const CVector4& offset) override;
    void Transform(const CMatrix4& m) override;

    CMatrix4 m_local;
    CVector3 m_half;
    CMatrix4 m_world;
};

// A finite cylinder from the base point along the unit axis.
class GeomCylinder : public CGeometryBase {
  public:
    GeomCylinder() : CGeometryBase(GEOM_TYPE_CYLINDER) {}
    GeomCylinder(const CVector3& base, const CVector3& axis, float length, float radius);

    void Translate(const CVector4& offset) override;
    void Transform(const CMatrix4& m) override;

    float m_length = 0;
    float m_radius = 0;
    CVector4 m_localBase{0, 0, 0, 1};
    CVector4 m_localAxis{0, 0, 1, 0};
    CVector4 m_base{0, 0, 0, 1};
    CVector4 m_axis{0, 0, 1, 0};

  protected:
    GeomCylinder(int32_t type) : CGeometryBase(type) {}
};

// A cylinder whose ends are open, flat or half spheres.
class GeomCappedCylinder : public GeomCylinder {
  public:
    GeomCappedCylinder() : GeomCylinder(GEOM_TYPE_CAPPEDCYLINDER) {}
    GeomCappedCylinder(const CVector3& base, const CVector3& axis, float length, float radius, int32_t baseCap,
                       int32_t farCap);

    void Translate(const CVector4& offset) override;
    void Transform(const CMatrix4& m) override;
    // Places the end spheres.
    void Update() override;

    int32_t m_baseCap = GEOM_CAP_SPHERE;
    int32_t m_farCap = GEOM_CAP_SPHERE;
    CGeomSphere m_baseSphere;
    CGeomSphere m_farSphere;
};

// A tapered capsule: a cone frustum from radius r0 at the base to r1 at
// base + L * axis, each end open, flat or a sphere of that end's radius.
// Equal radii make a straight capsule (a cylinder), whose cone values are
// those of a cone with its apex at infinity: cos a = 1, sin a = 0, k = 0.
class CGeomCapsule : public CGeometryBase {
  public:
    CGeomCapsule() : CGeometryBase(GEOM_TYPE_CAPSULE) {}
    CGeomCapsule(const CVector3& base, const CVector3& axis, float length, float r0, float r1, int32_t baseCap,
                 int32_t farCap);

    void Translate(const CVector4& offset) override;
    void Transform(const CMatrix4& m) override;
    void Update() override { Derive(); }
    // The derived values from the world base and axis.
    void Derive();
    // The apex of the cone widened by the given distance.
    CVector4 AxisPoint(float widen) const;
    bool Straight() const { return m_straight; }

    CVector4 m_localBase{0, 0, 0, 1};
    CVector4 m_localAxis{0, 0, 1, 0};
    CPlane m_basePlane;
    CPlane m_farPlane;
    float m_length = 0;
    float m_apexDistance = 0;
    float m_r0 = 0, m_r1 = 0;
    float m_r1Sq = 0;
    float m_baseCapRadius = 0, m_farCapRadius = 0;
    float m_cosA = 1, m_cosSqA = 1, m_invCosA = 1, m_sinA = 0, m_sinSqA = 0;
    int32_t m_baseCap = GEOM_CAP_SPHERE;
    int32_t m_farCap = GEOM_CAP_SPHERE;
    CVector4 m_base{0, 0, 0, 1};
    CVector4 m_axis{0, 0, 1, 0};
    CVector4 m_apex{0, 0, 0, 1};
    // The direction in which the cone opens from its apex: the axis when the
    // capsule widens towards its far end, minus the axis when it narrows.
    CVector4 m_openAxis{0, 0, 1, 0};
    float m_slope = 0, m_invSlope = 0;
    CGeomSphere m_baseSphere;
    CGeomSphere m_farSphere;

  private:
    bool m_straight = true;
};

// The pair functions the tables hold.
int GEOM_TestNotImplemented(CGeometryBase* a, CGeometryBase* b);
int GEOM_FindNotImplemented(CGeometryBase* a, CGeometryBase* b, GeomHit* hit);
float GEOM_OverlapNotImplemented(CGeometryBase* a, CGeometryBase* b);
int GEOM_TestAABBAABB(CGeometryBase* a, CGeometryBase* b);
float GEOM_OverlapAABBAABB(CGeometryBase* a, CGeometryBase* b);
int GEOM_FindRaySphere(CGeometryBase* ray, CGeometryBase* sphere, GeomHit* hit);
int GEOM_FindRayBox(CGeometryBase* ray, CGeometryBase* box, GeomHit* hit);
int GEOM_FindRayCylinder(CGeometryBase* ray, CGeometryBase* cylinder, GeomHit* hit);
int GEOM_FindRayCappedCylinder(CGeometryBase* ray, CGeometryBase* cylinder, GeomHit* hit);
int GEOM_FindRayCone(CGeometryBase* ray, CGeometryBase* capsule, GeomHit* hit);
int GEOM_FindRayCapsule(CGeometryBase* ray, CGeometryBase* capsule, GeomHit* hit);
int GEOM_FindSphereCapsule(CGeometryBase* sphere, CGeometryBase* capsule, GeomHit* hit);
