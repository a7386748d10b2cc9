// Collision hulls: a list of capsules and oriented boxes of the geometry
// library that follow one character's bones, the helpers that place them
// from bone positions, and the queries the match runs against them: the
// nearest hit of a swept segment (the puck against a player, the goalie's
// save test) and hull against hull (body contact).
//
// Coordinates are the match's world: (x, height, y) in units of 48 to the
// foot, y along the rink. The two concrete hulls (skater and goalie) and the
// pose they are placed from are in match/hull/bodyhull.h; the hulls of the
// match's players in match/hull/actorhull.h.
#pragma once
#include "engine/geomlib/shapes.h"

#include <cstdint>
#include <vector>

// Body parts a primitive stands for. Head to shins (0-10) count as body
// contact between hulls; the pads, skates, stick and hands do not.
enum HullPart : int {
    HULL_HEAD = 0, HULL_CHEST, HULL_BELLY, HULL_LUPPERARM, HULL_RUPPERARM, HULL_LFOREARM, HULL_RFOREARM,
    HULL_LTHIGH, HULL_RTHIGH, HULL_LSHIN, HULL_RSHIN, HULL_LPAD, HULL_RPAD, HULL_LSKATE, HULL_RSKATE,
    HULL_STICK0, HULL_STICK1, HULL_STICK2, HULL_STICKHAND, HULL_OTHERHAND
};
inline bool HULL_IsBody(int id) {
    return id >= HULL_HEAD && id <= HULL_RSHIN;
}

// One slot of a hull: the part and its shape (a CGeomCapsule or a CGeomBox).
struct HullPrimitive {
    int id = -1;
    CGeometryBase* shape = nullptr;
};

// The last nearest hit of a query: the geometry library's hit record, its
// distance along the query and the primitive hit (null when none).
struct HullHit {
    GeomHit hit;
    float distance = 1e7f;
    const HullPrimitive* primitive = nullptr;
    int Part() const { return primitive ? primitive->id : -1; }
};

// A box record: position (x, y, z), angles in degrees (a about x, then c
// about the turned z axis, then b about the turned y axis) and half-sizes.
struct HullBoxRecord {
    float position[3];
    float angles[3]; // a, b, c
    float half[3];
};

// The collision pass counter: a hull is placed at most once a pass (the
// match's simulation tick).
uint32_t HULL_CurrentPass();

class CHullSet {
  public:
    CHullSet() = default;
    virtual ~CHullSet() = default;
    CHullSet(const CHullSet&) = delete;
    CHullSet& operator=(const CHullSet&) = delete;

    // Replaces the primitive table with n empty slots.
    void SetCount(int n);
    void SetPrimitive(HullPrimitive* entry, int slot);
    int Count() const { return int(m_table.size()); }
    const HullPrimitive* Primitive(int slot) const;
    // The first primitive of a part, null when none.
    const HullPrimitive* FindPart(int id) const;
    const HullHit& Nearest() const { return m_nearest; }

    // start = from, unit direction to - from, length |to - from|.
    static void SetCapsule(CGeomCapsule& c, const CVector3& from, const CVector3& to);
    // The same with the start moved k along the direction (a negative k
    // extends the capsule beyond from) and the length changed by x at to.
    static void SetCapsuleExtended(CGeomCapsule& c, const CVector3& from, const CVector3& to, float k, float x);
    // Radii at the start and the end and the kinds of the two ends: 2 a
    // sphere (a contact sphere for hull against hull), 1 flat.
    static void SetRadii(CGeomCapsule& c, float r1, float r2, int mode1, int mode2);
    // The local transform of a box record: the turn of its angles and its
    // position times the scale.
    static CMatrix4 BoxTransform(const HullBoxRecord& r, float scale);
    // An orthonormal frame from three joints: origin at b, z along c - b,
    // x along the normal of the plane (a - b, c - b), y toward a's side.
    // The mirrored form takes the normal the other way round. A straight
    // limb (a plane with no normal) takes x from the hint instead.
    static CMatrix4 JointFrame(const CVector3& a, const CVector3& b, const CVector3& c, const CVector3& hint);
    static CMatrix4 JointFrameMirrored(const CVector3& a, const CVector3& b, const CVector3& c,
                                       const CVector3& hint);

    // The pass at the last query; Update does nothing while it is the
    // current pass. Callers that need a fresh hull in the same pass set it
    // to another value first.
    uint32_t m_stamp = ~0u;
    float m_bias = 0;   // added to every radius
    float m_width = 1;  // width scale s
    float m_size = 1;   // size scale h: s for skaters, the body's height factor for goalies

  private:
    friend int HULL_NearestHit(CHullSet* hull, CGeometryBase* shape);
    std::vector<HullPrimitive*> m_table;
    HullHit m_nearest;
};

// The nearest primitive the shape meets (each placed in the world first);
// 1 with the hit kept in the hull (Nearest), else 0.
int HULL_NearestHit(CHullSet* hull, CGeometryBase* shape);
// 1 when a ray of the radius from `from` toward `to` meets a primitive
// nearer than |to - from| (a hit exactly at the far end does not count).
// The hit is the hull's Nearest: its point is where the swept centre is at
// contact and its normal points out of the primitive.
int HULL_HitSegment(CHullSet* hull, const CVector3& from, const CVector3& to, float radius);
// 1 when one of a's contact spheres (capsule ends of kind 2) touches a body
// part of b (HULL_IsBody).
int HULL_HitHull(CHullSet* a, CHullSet* b);
// Every primitive through the geometry library's drawing in one colour.
void HULL_Draw(const CHullSet* hull, uint32_t colour);
