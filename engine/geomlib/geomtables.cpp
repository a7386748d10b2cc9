// The pair tables, their defaults, the dispatch check and the box pair.
#include "engine/geomlib/shapes.h"

#include "sys/abort/abort.h"

#include <cstdio>

GeomTestFn gGeomTestTable[GEOM_TYPE_COUNT * GEOM_TYPE_COUNT];
GeomFindFn gGeomFindTable[GEOM_TYPE_COUNT * GEOM_TYPE_COUNT];
GeomOverlapFn gGeomOverlapTable[GEOM_TYPE_COUNT * GEOM_TYPE_COUNT];
bool m_bInitialised = false;

namespace {

GeomDrawFn drawfn = nullptr;

// The message must end in its own newline, as the closing row of stars follows it directly.
void framed(const char* message) {
    static const char stars[] = "**************************************************************";
    static_assert(sizeof stars == 63);
    std::printf("\n%s\n%s%s\n\n", stars, message, stars);
    std::fflush(stdout);
}

// Stands in slot (0, 0), so that this pair counts as a miss without printing the framed message.
int testnothing(CGeometryBase*, CGeometryBase*) {
    return 0;
}

// The mirrored entries: the same function with the shapes swapped.
template <GeomFindFn F>
int swapped(CGeometryBase* a, CGeometryBase* b, GeomHit* hit) {
    // The hit is passed on untouched, so for the ray pairs t still runs along the ray when the ray
    // is given second.
    return F(b, a, hit);
}

int slot(int a, int b) {
    // Row by first type, column by second: ray against box is 2 * 14 + 7 = 35, box against ray 7 *
    // 14 + 2 = 100.
    return a * GEOM_TYPE_COUNT + b;
}

} // namespace

int GEOM_TestNotImplemented(CGeometryBase*, CGeometryBase*) {
    framed("GEOMLIB:  Test intersection function has not been implemented.\n");
    return 0;
}
int GEOM_FindNotImplemented(CGeometryBase*, CGeometryBase*, GeomHit*) {
    framed("GEOMLIB:  Find intersection function has not been implemented.\n");
    return 0;
}
float GEOM_OverlapNotImplemented(CGeometryBase*, CGeometryBase*) {
    framed("GEOMLIB:  Find overlap function has not been implemented.\n");
    return 0;
}

void GEOM_InitTables() {
    // Every slot gets a function before the real pairs go in, so a dispatch that passes the check
    // cannot call through null.
    for (int i = 0; i < GEOM_TYPE_COUNT * GEOM_TYPE_COUNT; ++i) {
        gGeomTestTable[i] = GEOM_TestNotImplemented;
        gGeomFindTable[i] = GEOM_FindNotImplemented;
        gGeomOverlapTable[i] = GEOM_OverlapNotImplemented;
    }
    gGeomTestTable[slot(0, 0)] = testnothing;
    gGeomTestTable[slot(GEOM_TYPE_AABB, GEOM_TYPE_AABB)] = GEOM_TestAABBAABB;
    gGeomOverlapTable[slot(GEOM_TYPE_AABB, GEOM_TYPE_AABB)] = GEOM_OverlapAABBAABB;

    // The find functions cast their arguments by position without looking at m_type, so each entry
    // must match its slot, and the mirrored order needs the swap.
    gGeomFindTable[slot(GEOM_TYPE_RAY, GEOM_TYPE_BOX)] = GEOM_FindRayBox;
    gGeomFindTable[slot(GEOM_TYPE_BOX, GEOM_TYPE_RAY)] = swapped<GEOM_FindRayBox>;
    gGeomFindTable[slot(GEOM_TYPE_RAY, GEOM_TYPE_SPHERE)] = GEOM_FindRaySphere;
    gGeomFindTable[slot(GEOM_TYPE_SPHERE, GEOM_TYPE_RAY)] = swapped<GEOM_FindRaySphere>;
    gGeomFindTable[slot(GEOM_TYPE_RAY, GEOM_TYPE_CYLINDER)] = GEOM_FindRayCylinder;
    gGeomFindTable[slot(GEOM_TYPE_CYLINDER, GEOM_TYPE_RAY)] = swapped<GEOM_FindRayCylinder>;
    gGeomFindTable[slot(GEOM_TYPE_RAY, GEOM_TYPE_CAPPEDCYLINDER)] = GEOM_FindRayCappedCylinder;
    gGeomFindTable[slot(GEOM_TYPE_CAPPEDCYLINDER, GEOM_TYPE_RAY)] = swapped<GEOM_FindRayCappedCylinder>;
    gGeomFindTable[slot(GEOM_TYPE_RAY, GEOM_TYPE_CAPSULE)] = GEOM_FindRayCapsule;
    gGeomFindTable[slot(GEOM_TYPE_CAPSULE, GEOM_TYPE_RAY)] = swapped<GEOM_FindRayCapsule>;
    gGeomFindTable[slot(GEOM_TYPE_SPHERE, GEOM_TYPE_CAPSULE)] = GEOM_FindSphereCapsule;
    gGeomFindTable[slot(GEOM_TYPE_CAPSULE, GEOM_TYPE_SPHERE)] = swapped<GEOM_FindSphereCapsule>;
    // Set last, since GEOM_CheckDispatch lets calls through on it.
    m_bInitialised = true;
}

bool GEOM_CheckDispatch(const CGeometryBase* a, const CGeometryBase* b, const char* caller, int line) {
    if (!m_bInitialised) {
        SYS_aborthook("%s - assertion failed: m_bInitialised == true (engine/geomlib/cgeometrybase.h, line %d)\n",
                      caller, line);
        return false;
    }
    // A type outside the tables would index past them.
    if (!a || !b || a->m_type < 0 || a->m_type >= GEOM_TYPE_COUNT || b->m_type < 0 ||
        b->m_type >= GEOM_TYPE_COUNT) {
        SYS_aborthook("%s - shape type out of range (%d, %d)\n", caller, a ? a->m_type : -1, b ? b->m_type : -1);
        return false;
    }
    return true;
}

void GEOM_SetDrawFunction(GeomDrawFn fn) {
    drawfn = fn;
}
void GEOM_Draw(const CGeometryBase* shape, uint32_t colour) {
    if (drawfn && shape) drawfn(shape, colour);
}

// ---- Axis-aligned boxes ----

int GEOM_TestAABBAABB(CGeometryBase* ga, CGeometryBase* gb) {
    auto* a = static_cast<CGeomAABB*>(ga);
    auto* b = static_cast<CGeomAABB*>(gb);
    // The comparisons include equality, so boxes that only touch count: 0 to 1 against 1 to 2 on x
    // passes, though GEOM_OverlapAABBAABB returns 0 for them.
    return b->m_min.x <= a->m_max.x && b->m_max.x >= a->m_min.x && //
           b->m_min.y <= a->m_max.y && b->m_max.y >= a->m_min.y && //
           b->m_min.z <= a->m_max.z && b->m_max.z >= a->m_min.z;
}

// Tests on each axis whether b's low and high edges lie within a, then divides the product of the
// lengths by b's volume, so the order of the shapes matters. With a from 0 to 2 and b from 1 to 3
// on every axis, the lengths are 1 and the result is 1/8; with b from 1 to 5 it is 1/64.
float GEOM_OverlapAABBAABB(CGeometryBase* ga, CGeometryBase* gb) {
    auto* a = static_cast<CGeomAABB*>(ga);
    auto* b = static_cast<CGeomAABB*>(gb);
    const float amin[3] = {a->m_min.x, a->m_min.y, a->m_min.z}, amax[3] = {a->m_max.x, a->m_max.y, a->m_max.z};
    const float bmin[3] = {b->m_min.x, b->m_min.y, b->m_min.z}, bmax[3] = {b->m_max.x, b->m_max.y, b->m_max.z};
    float len[3] = {0, 0, 0};
    int bits = 0;
    for (int i = 0; i < 3; ++i) {
        if (bmin[i] >= amin[i] && bmin[i] <= amax[i]) {
            len[i] = amax[i] - bmin[i];
            bits |= 1 << i;
        }
        if (bmax[i] >= amin[i] && bmax[i] <= amax[i]) {
            len[i] = bmax[i] - amin[i];
            bits |= 8 << i;
        }
        // One axis with no length settles it, whether the boxes are apart or just touch there.
        if (len[i] == 0.0f) return 0.0f;
    }
    // Bits 0 to 2 mark low edges inside a, bits 3 to 5 high edges; 63 is all six, so b lies wholly
    // within a and its volume is not needed.
    if (bits == 63) {
        std::printf("Inside!\n");
        std::fflush(stdout);
        return 1.0f;
    }
    std::printf("Overlap x = %f  y = %f  z = %f\n", double(len[0]), double(len[1]), double(len[2]));
    std::fflush(stdout);
    float volume = (bmax[0] - bmin[0]) * (bmax[1] - bmin[1]) * (bmax[2] - bmin[2]);
    // A flat second box has no volume to measure against.
    if (!(volume > 0.0f)) return 0.0f;
    return len[0] * len[1] * len[2] / volume;
}
