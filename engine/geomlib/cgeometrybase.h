// The geometry library: collision shapes with a local and a world
// description, and pair functions looked up in three 14 x 14 tables by the
// two shapes' types (test intersection, find intersection, find overlap).
// GEOM_InitTables fills the tables once at start-up; a pair without a
// function prints a framed message and counts as no intersection.
//
// Rays are thick (they carry a radius) and their direction must be a unit
// vector: hit parameters are distances along it.
#pragma once
#include "engine/math/vecmath.h"

#include <cstdint>

enum GeomType : int32_t {
    GEOM_TYPE_RAY = 2,
    GEOM_TYPE_AABB = 6,
    GEOM_TYPE_BOX = 7,
    GEOM_TYPE_SPHERE = 8,
    GEOM_TYPE_CYLINDER = 9,
    GEOM_TYPE_CAPPEDCYLINDER = 10,
    GEOM_TYPE_CAPSULE = 11,
    GEOM_TYPE_COUNT = 14,
};

// End kinds of cylinders and capsules.
enum GeomCap : int32_t {
    GEOM_CAP_OPEN = 0,
    GEOM_CAP_FLAT = 1,
    GEOM_CAP_SPHERE = 2,
};

class CGeometryBase {
  public:
    explicit CGeometryBase(int32_t type) : m_type(type) {}
    virtual ~CGeometryBase() = default;
    // Sets the world description from the local one moved by the offset.
    virtual void Translate(const CVector4& offset) = 0;
    // Sets it from the local one transformed by the matrix.
    virtual void Transform(const CMatrix4& m) = 0;
    // Recomputes derived values.
    virtual void Update() {}

    int32_t m_type;
};

// The result of a find function. t runs along the first shape's (the ray's)
// direction; normals point out of the shape that was hit.
struct GeomHit {
    CVector4 point;
    CVector4 normal;
    float t = 0;
    float t2 = 0;
    int32_t word0 = 0, word1 = 0;
    int32_t root = 0;
};
static_assert(sizeof(GeomHit) == 52);

using GeomTestFn = int (*)(CGeometryBase* a, CGeometryBase* b);
using GeomFindFn = int (*)(CGeometryBase* a, CGeometryBase* b, GeomHit* hit);
using GeomOverlapFn = float (*)(CGeometryBase* a, CGeometryBase* b);

extern GeomTestFn gGeomTestTable[GEOM_TYPE_COUNT * GEOM_TYPE_COUNT];
extern GeomFindFn gGeomFindTable[GEOM_TYPE_COUNT * GEOM_TYPE_COUNT];
extern GeomOverlapFn gGeomOverlapTable[GEOM_TYPE_COUNT * GEOM_TYPE_COUNT];
extern bool m_bInitialised;

void GEOM_InitTables();

// Reports dispatching before GEOM_InitTables (or with a type outside the
// tables) through the abort hook; returns false then.
bool GEOM_CheckDispatch(const CGeometryBase* a, const CGeometryBase* b, const char* caller, int line);

inline int GEOM_Test(CGeometryBase* a, CGeometryBase* b) {
    if (!GEOM_CheckDispatch(a, b, "GEOM_Test", __LINE__)) return 0;
    return gGeomTestTable[a->m_type * GEOM_TYPE_COUNT + b->m_type](a, b);
}
inline int GEOM_Find(CGeometryBase* a, CGeometryBase* b, GeomHit* hit) {
    if (!GEOM_CheckDispatch(a, b, "GEOM_Find", __LINE__)) return 0;
    return gGeomFindTable[a->m_type * GEOM_TYPE_COUNT + b->m_type](a, b, hit);
}
inline float GEOM_Overlap(CGeometryBase* a, CGeometryBase* b) {
    if (!GEOM_CheckDispatch(a, b, "GEOM_Overlap", __LINE__)) return 0;
    return gGeomOverlapTable[a->m_type * GEOM_TYPE_COUNT + b->m_type](a, b);
}

// The drawing of a shape for inspection (geometry primitive drawing installs
// it); colour is blue, green, red, alpha. Nothing is drawn while none is
// installed.
using GeomDrawFn = void (*)(const CGeometryBase* shape, uint32_t colour);
void GEOM_SetDrawFunction(GeomDrawFn fn);
void GEOM_Draw(const CGeometryBase* shape, uint32_t colour);
