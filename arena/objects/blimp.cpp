/*
 * Moves a point back and forth between two random way-points by the render clock. BLIMP_Show picks
 * way-points that share a side and adds a member to the world region; BLIMP_GetPosition works out
 * the current point and stores it in the array that was passed to the region. BLIMP_Hide removes
 * the member again.
 */
#include "arena/objects/blimp.h"

#include "arena/render/manager.h"
#include "engine/world/world.h"
#include "sys/math/math.h"

#include <cmath>

namespace {

struct Blimp {
    CVector3 a, b;
    uint32_t member = 0;
    bool shown = false;
    int start = 0;
    float at[3] = {0, 3000, 1500};
};
Blimp g;

int random_below(int n) {
    return int(MATH_rand() % uint32_t(n));
}

int draw_nothing(void*) {
    return -1;
}

} // namespace

CVector3 BLIMP_RandomPoint() {
    CVector3 p;
    if (MATH_rand() & 1) {
        p.x = float(random_below(7000) - 3500);
        p.z = float(4400 + random_below(1600));
        // The height rises with the distance outward, from 1200 at z 4400 to about 3299 at z 5999.
        // It is taken before z may change sign, so both ends get the same slope.
        p.y = (p.z - 4400) * 1.3125f + 1200;
        if (MATH_rand() & 1) p.z = -p.z;
    } else {
        p.x = float(2164 + random_below(1336));
        p.z = float(random_below(12000) - 6000);
        p.y = (p.x - 2164) * 1.5718563f + 1200;
        if (MATH_rand() & 1) p.x = -p.x;
    }
    // A point beyond both limits lies in a corner, where neither slope applies, so it gets a fixed
    // height.
    if (std::fabs(p.x) >= 2164 && std::fabs(p.z) >= 4400) p.y = 3300;
    return p;
}

int BLIMP_Sides(const CVector3& p) {
    return (p.x <= -2164 ? 1 : 0) | (p.x >= 2164 ? 2 : 0) | (p.z <= -4400 ? 4 : 0) | (p.z >= 4400 ? 8 : 0);
}

void BLIMP_Show() {
    if (g.shown) return;
    g.a = BLIMP_RandomPoint();
    // A way-point on the same side (bounded: a point on no side matches none).
    for (int tries = 0; tries < 1000; ++tries) {
        g.b = BLIMP_RandomPoint();
        if (BLIMP_Sides(g.a) & BLIMP_Sides(g.b)) break;
    }
    g.shown = true;
    g.start = RMRenderNow();
    g.at[0] = g.a.x, g.at[1] = g.a.y, g.at[2] = g.a.z;
    // Without a world or region the member stays 0, which BLIMP_Hide takes as nothing to remove.
    if (CWorld* w = RMArenaWorld())
        if (CWorldRegion* r = w->FindRegion("AboveIce")) g.member = r->AddMember("blimp", g.at, draw_nothing, nullptr, 1, nullptr);
}

void BLIMP_Hide() {
    if (g.member)
        if (CWorld* w = RMArenaWorld())
            if (CWorldRegion* r = w->GetRegionById(g.member)) r->RemoveMember(g.member, true);
    g.member = 0;
    g.shown = false;
}

bool BLIMP_IsShown() {
    return g.shown;
}

void BLIMP_GetPosition(CVector3* out) {
    if (!out) return;
    if (!g.shown) {
        *out = CVector3(0, 3000, 1500);
        return;
    }
    // From A to B and back over a minute.
    const float t = float((RMRenderNow() - g.start) % 594000) / 297000.0f;
    // Folds t, which runs from 0 to 2, into a there-and-back fraction: 445500 units after the
    // start t is 1.5 and f is 0.5, halfway home.
    const float f = t <= 1 ? t : 2 - t;
    *out = CVector3(g.a.x + (g.b.x - g.a.x) * f, g.a.y + (g.b.y - g.a.y) * f, g.a.z + (g.b.z - g.a.z) * f);
    g.at[0] = out->x, g.at[1] = out->y, g.at[2] = out->z;
}

void BLIMP_Reset() {
    g = Blimp{};
}
