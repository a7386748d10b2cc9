#include "match/goalie/goaliehull.h"

#include "match/goalie/goalie.h"
#include "match/hull/actorhull.h"

#include <algorithm>

bool GOALIEHULL_HitSegment(Actor* g, const float from[3], const float to[3], float radius, GoalieContact* out) {
    HullHit hit;
    const int part = HULL_ActorSegment(g, CVector3(from[0], from[1], from[2]), CVector3(to[0], to[1], to[2]),
                                       radius, &hit);
    if (part < 0) return false;
    if (out) {
        // A path that starts against him touches him where it starts.
        const CVector3 p = hit.distance > 0.0f ? hit.hit.point.XYZ() : CVector3(from[0], from[1], from[2]);
        out->point[0] = p.x, out->point[1] = p.y, out->point[2] = p.z;
        out->normal[0] = hit.hit.normal.x, out->normal[1] = hit.hit.normal.y, out->normal[2] = hit.hit.normal.z;
        out->distance = std::max(hit.distance, 0.0f);
        out->part = part;
    }
    return true;
}
