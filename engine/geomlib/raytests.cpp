// Thick rays against spheres, boxes, cylinders and tapered capsules, and a
// sphere against a capsule's cone.
#include "engine/geomlib/shapes.h"

#include <cmath>

namespace {

constexpr float INF = 1e7f;
constexpr float PARALLEL = 0.00001f;

CVector3 along(const CGeomRay* r, float t) {
    return r->m_origin.XYZ() + r->m_dir.XYZ() * t;
}

void sethit(GeomHit* hit, const CVector3& p, float t) {
    hit->point = CVector4(p, 1.0f);
    hit->t = t;
}

// Ray against a sphere of the given centre and radius (the ray's radius
// added). Codes: 1 from outside, 2 from inside (the exit point ahead).
int raysphere(const CGeomRay* ray, const CVector3& centre, float radius, GeomHit* hit) {
    CVector3 delta = centre - ray->m_origin.XYZ();
    CVector3 d = ray->m_dir.XYZ();
    float r = ray->m_radius + radius;
    float b = delta.LengthSquared(), c = r * r;
    int code = 1;
    if (b < c) {
        d = d * -1.0f;
        code = 2;
    }
    float dd = delta.Dot(d);
    if (code == 1 && dd < 0.0f) return 0;
    if (c < b - dd * dd) return 0;
    float g = std::sqrt(c - (b - dd * dd));
    float param = dd - g;
    CVector3 p = ray->m_origin.XYZ() + d * param;
    sethit(hit, p, code == 2 ? -param : param);
    // The surface normal where the (widened) sphere is met.
    CVector3 n = p - centre;
    n.Normalise();
    hit->normal = CVector4(n, 0.0f);
    hit->root = code;
    return code;
}

// Distance of a point beyond a plane (positive on the side its normal faces).
float beyond(const CPlane& p, const CVector3& v) {
    return p.Distance(v);
}

// Ray against a flat end disc: the plane moved out by the ray's radius, the
// point within radius + ray radius of the axis.
int raydisc(const CGeomRay* ray, const CPlane& plane, const CVector3& centre, float radius, GeomHit* hit) {
    CPlane widened = plane;
    widened.d -= ray->m_radius;
    CVector4 at;
    float t;
    if (!widened.IntersectRay(ray->m_origin, ray->m_dir, &at, &t)) return 0;
    CVector3 n(plane.nx, plane.ny, plane.nz);
    CVector3 off = at.XYZ() - centre;
    off = off - n * off.Dot(n);
    float reach = radius + ray->m_radius;
    if (off.LengthSquared() > reach * reach) return 0;
    sethit(hit, at.XYZ(), t);
    hit->normal = CVector4(n, 0.0f);
    hit->root = 1;
    return 1;
}

// The span of a ray inside an infinite cylinder of radius r about a line.
bool infinitecylinder(const CGeomRay* ray, const CVector3& base, const CVector3& axis, float r, float* tin,
                      float* tout) {
    const CVector3 d = ray->m_dir.XYZ();
    const CVector3 rc = ray->m_origin.XYZ() - base;
    CVector3 n = d.Cross(axis);
    float ln2 = n.LengthSquared();
    if (ln2 > PARALLEL) {
        float ln = std::sqrt(ln2);
        n = n * (1.0f / ln);
        float dist = std::fabs(rc.Dot(n));
        if (dist > r) return false;
        float t0 = -(rc.Cross(axis).Dot(n)) / ln;
        CVector3 m = n.Cross(axis);
        m.Normalise();
        float s = std::fabs(std::sqrt(r * r - dist * dist) / m.Dot(d));
        *tin = t0 - s;
        *tout = t0 + s;
        return true;
    }
    CVector3 perp = rc - axis * rc.Dot(axis);
    if (perp.Length() > r) return false;
    *tin = -INF;
    *tout = INF;
    return true;
}

// Which end, if any, the entry of a clipped span came through.
enum Entry { LATERAL, BASE_END, FAR_END };

// Clips a span by the two end planes (outward normals). Returns false when
// nothing is left; *entry says which surface the entry parameter belongs to
// and *parallelout which end a parallel ray lies outside of (-1 none).
bool clipends(const CGeomRay* ray, const CPlane ends[2], float* tin, float* tout, Entry* entry, int* parallelout) {
    *entry = LATERAL;
    *parallelout = -1;
    const CVector3 d = ray->m_dir.XYZ(), o = ray->m_origin.XYZ();
    for (int e = 0; e < 2; ++e) {
        const CPlane& p = ends[e];
        float dc = p.nx * d.x + p.ny * d.y + p.nz * d.z;
        float dw = beyond(p, o);
        if (dc == 0.0f) {
            if (dw > 0.0f) {
                *parallelout = e;
                return false;
            }
            continue;
        }
        float t = -dw / dc;
        if (dc < 0.0f) {
            if (t > *tin) {
                *tin = t;
                *entry = e == 0 ? BASE_END : FAR_END;
            }
        } else if (t < *tout) {
            *tout = t;
        }
    }
    return *tin <= *tout;
}

void endplanes(const CVector3& base, const CVector3& axis, float length, CPlane ends[2]) {
    ends[0].SetFromPoint(axis * -1.0f, base);
    ends[1].SetFromPoint(axis, base + axis * length);
}

// Keeps the nearer of two hits (by t); a code of 0 is no hit.
void keepnearer(int code, const GeomHit& h, int* best, GeomHit* out) {
    if (code > 0 && (*best == 0 || h.t < out->t)) {
        *best = code;
        *out = h;
    }
}

} // namespace

int GEOM_FindRaySphere(CGeometryBase* gray, CGeometryBase* gsphere, GeomHit* hit) {
    auto* ray = static_cast<CGeomRay*>(gray);
    auto* sphere = static_cast<CGeomSphere*>(gsphere);
    return raysphere(ray, sphere->m_centre.XYZ(), sphere->m_radius, hit);
}

int GEOM_FindRayBox(CGeometryBase* gray, CGeometryBase* gbox, GeomHit* hit) {
    auto* ray = static_cast<CGeomRay*>(gray);
    auto* box = static_cast<CGeomBox*>(gbox);
    float tmin = -INF, tmax = INF;
    const CVector3 d = ray->m_dir.XYZ();
    const CVector3 delta = box->m_world.Row3(3) - ray->m_origin.XYZ();
    const float half[3] = {box->m_half.x, box->m_half.y, box->m_half.z};
    int face = -1;
    float sign = 0;
    for (int i = 0; i < 3; ++i) {
        CVector3 axis = box->m_world.Row3(i);
        float u = d.Dot(axis), v = axis.Dot(delta), w = half[i] + ray->m_radius;
        if (u * u <= PARALLEL * PARALLEL) {
            if (-v - w > 0.0f || w - v < 0.0f) return 0;
            continue;
        }
        float t1 = (v + w) / u, t2 = (v - w) / u;
        float lo = t1 < t2 ? t1 : t2, hi = t1 < t2 ? t2 : t1;
        lo = lo < -INF ? -INF : lo > INF ? INF : lo;
        hi = hi < -INF ? -INF : hi > INF ? INF : hi;
        if (lo > tmin) {
            tmin = lo;
            face = i;
            sign = u > 0.0f ? -1.0f : 1.0f;
        }
        if (hi < tmax) tmax = hi;
        if (tmin > tmax) return 0;
    }
    if (tmin < 0.0f && !(tmax >= 0.0f && tmax < INF)) return 0;
    sethit(hit, along(ray, tmin), tmin);
    hit->normal = face < 0 ? CVector4(0, 0, 0, 0) : CVector4(box->m_world.Row3(face) * sign, 0.0f);
    hit->root = 1;
    return 1;
}

int GEOM_FindRayCylinder(CGeometryBase* gray, CGeometryBase* gcyl, GeomHit* hit) {
    auto* ray = static_cast<CGeomRay*>(gray);
    auto* cyl = static_cast<GeomCylinder*>(gcyl);
    const CVector3 base = cyl->m_base.XYZ(), axis = cyl->m_axis.XYZ();
    float tin, tout;
    if (!infinitecylinder(ray, base, axis, cyl->m_radius + ray->m_radius, &tin, &tout)) return 0;
    CPlane ends[2];
    endplanes(base, axis, cyl->m_length, ends);
    Entry entry;
    int parallelout;
    if (!clipends(ray, ends, &tin, &tout, &entry, &parallelout)) return 0;
    if (tin < 0.0f) return 0;
    sethit(hit, along(ray, tin), tin);
    hit->root = 1;
    return 1;
}

int GEOM_FindRayCappedCylinder(CGeometryBase* gray, CGeometryBase* gcyl, GeomHit* hit) {
    auto* ray = static_cast<CGeomRay*>(gray);
    auto* cyl = static_cast<GeomCappedCylinder*>(gcyl);
    const CVector3 base = cyl->m_base.XYZ(), axis = cyl->m_axis.XYZ();
    const float r = cyl->m_radius + ray->m_radius;
    CPlane ends[2];
    endplanes(base, axis, cyl->m_length, ends);
    const int32_t caps[2] = {cyl->m_baseCap, cyl->m_farCap};
    const CGeomSphere* spheres[2] = {&cyl->m_baseSphere, &cyl->m_farSphere};

    int best = 0;
    GeomHit h;
    float tin, tout;
    Entry entry = LATERAL;
    int parallelout = -1;
    bool span = infinitecylinder(ray, base, axis, r, &tin, &tout);
    if (span && clipends(ray, ends, &tin, &tout, &entry, &parallelout) && tin >= 0.0f) {
        if (entry == LATERAL) {
            CVector3 p = along(ray, tin);
            CVector3 off = p - base;
            off = off - axis * off.Dot(axis);
            sethit(&h, p, tin);
            h.normal = CVector4(off * (1.0f / r), 0.0f);
            h.root = 1;
            keepnearer(1, h, &best, hit);
        } else if (caps[entry - 1] == GEOM_CAP_FLAT) {
            // A flat end is solid: the span enters through its disc.
            sethit(&h, along(ray, tin), tin);
            const CPlane& p = ends[entry - 1];
            h.normal = CVector4(p.nx, p.ny, p.nz, 0.0f);
            h.root = 1;
            keepnearer(1, h, &best, hit);
        }
    }
    // A sphere end can be met wherever the ray passes beyond that end's
    // plane, also where it misses the cylinder altogether; only its half
    // beyond the plane counts.
    for (int e = 0; e < 2; ++e) {
        if (caps[e] != GEOM_CAP_SPHERE) continue;
        int code = raysphere(ray, spheres[e]->m_centre.XYZ(), spheres[e]->m_radius, &h);
        if (code && beyond(ends[e], h.point.XYZ()) >= -1e-4f * (r + 1.0f)) keepnearer(code, h, &best, hit);
    }
    return best;
}

int GEOM_FindRayCone(CGeometryBase* gray, CGeometryBase* gcap, GeomHit* hit) {
    auto* ray = static_cast<CGeomRay*>(gray);
    auto* cap = static_cast<CGeomCapsule*>(gcap);
    const CVector3 d = ray->m_dir.XYZ(), o = ray->m_origin.XYZ();
    const CVector3 axis = cap->m_axis.XYZ();

    if (cap->Straight()) {
        // The cone of a straight capsule is a cylinder of its mean radius.
        const CVector3 base = cap->m_base.XYZ();
        const float r = 0.5f * (cap->m_r0 + cap->m_r1) + ray->m_radius;
        const CVector3 rc = o - base;
        const CVector3 perp = rc - axis * rc.Dot(axis);
        if (perp.LengthSquared() <= r * r) {
            sethit(hit, o, 0.0f);
            hit->normal = CVector4(axis * -1.0f, cap->m_axis.w);
            hit->root = 1;
            return 2;
        }
        float tin, tout;
        if (!infinitecylinder(ray, base, axis, r, &tin, &tout) || tin < 0.0f) return 0;
        CVector3 p = along(ray, tin);
        CVector3 off = p - base;
        off = off - axis * off.Dot(axis);
        sethit(hit, p, tin);
        hit->t2 = tout;
        off.Normalise();
        hit->normal = CVector4(off, cap->m_axis.w);
        hit->root = 1;
        return 1;
    }

    const CVector3 a = cap->m_openAxis.XYZ();
    const CVector3 apex = cap->AxisPoint(ray->m_radius).XYZ();
    const CVector3 delta = o - apex;
    const float c2 = cap->m_cosSqA;
    const float da = d.Dot(a), ea = delta.Dot(a);
    const float qa = da * da - c2 * d.LengthSquared();
    const float qb = da * ea - c2 * delta.Dot(d);
    const float qc = ea * ea - c2 * delta.LengthSquared();

    auto inside = [&]() {
        sethit(hit, o, 0.0f);
        hit->normal = CVector4(axis * -1.0f, cap->m_axis.w);
        hit->root = 1;
        return 2;
    };
    if (ea < 0.0f && da <= 0.0f) return 0;
    if (ea > 0.0f && qc >= 0.0f) return inside();
    // On the cone's own nappe: ahead of the apex along the opening axis.
    auto onnappe = [&](float t) { return t >= 0.0f && ea + t * da > 0.0f; };
    float t = 0, other = 0;
    int root = 0;
    if (std::fabs(qa) >= PARALLEL) {
        float disc = qb * qb - qa * qc;
        if (disc < 0.0f) return 0;
        float s = std::sqrt(disc);
        float r1 = (-qb - s) / qa, r2 = (-qb + s) / qa;
        float lo = r1 < r2 ? r1 : r2, hi = r1 < r2 ? r2 : r1;
        if (lo < 0.0f && hi < 0.0f) return 0;
        if (onnappe(lo)) {
            t = lo, other = hi, root = 1;
        } else if (onnappe(hi)) {
            t = hi, other = lo, root = 2;
        } else {
            return 0;
        }
    } else {
        if (std::fabs(qb) < PARALLEL) {
            if (std::fabs(qc) < PARALLEL) return inside();
            return 0;
        }
        t = -qc / (2.0f * qb);
        if (!onnappe(t)) return 0;
        other = t, root = 1;
    }
    CVector3 p = along(ray, t);
    CVector3 v = p - apex;
    // Out of the surface: v x (v x a), away from the axis.
    CVector3 n = v.Cross(v.Cross(a));
    n.Normalise();
    sethit(hit, p, t);
    hit->t2 = other;
    hit->normal = CVector4(n, cap->m_axis.w);
    hit->root = root;
    return 1;
}

int GEOM_FindRayCapsule(CGeometryBase* gray, CGeometryBase* gcap, GeomHit* hit) {
    auto* ray = static_cast<CGeomRay*>(gray);
    auto* cap = static_cast<CGeomCapsule*>(gcap);
    const CVector3 o = ray->m_origin.XYZ(), axis = cap->m_axis.XYZ();
    const float F = ray->m_radius, L = cap->m_length;
    const float E = beyond(cap->m_basePlane, o);
    const float u = ray->m_dir.XYZ().Dot(axis);

    // Beyond an end and moving away: only that end's sphere can be met.
    if (E >= F && u <= 0.0f) {
        if (cap->m_baseCap == GEOM_CAP_SPHERE && E <= F + cap->m_baseCapRadius)
            return raysphere(ray, cap->m_baseSphere.m_centre.XYZ(), cap->m_baseSphere.m_radius, hit);
        return 0;
    }
    if (E <= -(F + L) && u >= 0.0f) {
        if (cap->m_farCap == GEOM_CAP_SPHERE && E >= -(F + L + cap->m_farCapRadius))
            return raysphere(ray, cap->m_farSphere.m_centre.XYZ(), cap->m_farSphere.m_radius, hit);
        return 0;
    }

    // The nearest of the lateral hit within the slab between the ends and
    // the hits on the ends themselves.
    int best = 0;
    GeomHit h;
    const float Fc = F * cap->m_cosA;
    int code = GEOM_FindRayCone(ray, cap, &h);
    if (code) {
        float e = beyond(cap->m_basePlane, h.point.XYZ());
        if (e >= -(Fc + L) && e <= Fc) keepnearer(code, h, &best, hit);
    }
    const CPlane* planes[2] = {&cap->m_basePlane, &cap->m_farPlane};
    const int32_t kinds[2] = {cap->m_baseCap, cap->m_farCap};
    const CGeomSphere* spheres[2] = {&cap->m_baseSphere, &cap->m_farSphere};
    for (int end = 0; end < 2; ++end) {
        if (kinds[end] == GEOM_CAP_SPHERE) {
            code = raysphere(ray, spheres[end]->m_centre.XYZ(), spheres[end]->m_radius, &h);
            if (code && beyond(*planes[end], h.point.XYZ()) >= -Fc) keepnearer(code, h, &best, hit);
        } else if (kinds[end] == GEOM_CAP_FLAT) {
            code = raydisc(ray, *planes[end], spheres[end]->m_centre.XYZ(), spheres[end]->m_radius, &h);
            keepnearer(code, h, &best, hit);
        }
    }
    return best;
}

int GEOM_FindSphereCapsule(CGeometryBase* gsphere, CGeometryBase* gcap, GeomHit* hit) {
    auto* sphere = static_cast<CGeomSphere*>(gsphere);
    auto* cap = static_cast<CGeomCapsule*>(gcap);
    const CVector3 centre = sphere->m_centre.XYZ();
    const float rr = sphere->m_radiusSq;

    if (cap->Straight()) {
        // The infinite cylinder of the straight capsule.
        const CVector3 axis = cap->m_axis.XYZ(), base = cap->m_base.XYZ();
        const float r = 0.5f * (cap->m_r0 + cap->m_r1);
        CVector3 rc = centre - base;
        float c = rc.Dot(axis);
        CVector3 perp = rc - axis * c;
        float s = perp.Length();
        if (s <= r) {
            hit->point = CVector4(centre, 1.0f);
            return 1;
        }
        float gap = s - r;
        if (rr - gap * gap < 0.0f) return 0;
        // Where the sphere first meets the surface line nearest it.
        CVector3 onaxis = base + axis * (c - std::sqrt(rr - gap * gap));
        hit->point = CVector4(onaxis + perp * (r / s), 1.0f);
        return 1;
    }

    const CVector3 a = cap->m_openAxis.XYZ();
    const CVector3 apex = cap->m_apex.XYZ();
    const CVector3 delta = centre - apex;
    const float b = delta.LengthSquared();
    if (b <= rr) {
        hit->point = CVector4(apex, 1.0f);
        return 1;
    }
    const float c = delta.Dot(a);
    if (c > 0.0f && c * c >= cap->m_cosSqA * b) {
        hit->point = CVector4(centre, 1.0f);
        return 1;
    }
    const float s = std::sqrt(std::fabs(b - c * c));
    const float e = cap->m_sinA * s + cap->m_cosA * c;
    if (rr + e * e - b < 0.0f || e < 0.0f) return 0;
    // On the axis itself behind the apex there is no one nearest surface
    // line; the apex is where the sphere meets the cone first.
    if (s == 0.0f) {
        hit->point = CVector4(apex, 1.0f);
        return 1;
    }
    const CVector3 line = a * cap->m_cosA + (delta - a * c) * (cap->m_sinA / s);
    hit->point = CVector4(apex + line * (e - std::sqrt(rr + e * e - b)), 1.0f);
    return 1;
}
