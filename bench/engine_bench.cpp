// The scene engine's per-tick work, each beside a plain reference loop over
// the same data in the same run:
//  - a picking ray (a thick ray through the find table, nearest hit kept)
//    against a rink-sized set of shapes: boards and glass as oriented boxes,
//    players as tapered capsules, nets as boxes and posts as capped
//    cylinders, heads as spheres; the reference tests the same ray against
//    each shape's bounding sphere, inline. Time per query.
//  - one simulation tick of the 47 actors' trajectories (commit, integrate,
//    advance, one render matrix); the reference integrates the same state in
//    plain records and builds the same matrices. Time per tick of all 47.
#include "engine/geomlib/shapes.h"
#include "engine/traj/trajectory.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// ---- A rink of shapes ----

struct Rng {
    uint32_t r = 2463534242u;
    float next(float lo, float hi) {
        r ^= r << 13, r ^= r >> 17, r ^= r << 5;
        return lo + (hi - lo) * float(r % 100000) / 100000.0f;
    }
};

struct Rink {
    std::vector<std::unique_ptr<CGeometryBase>> shapes;
    std::vector<CVector4> bounds; // centre and radius of each shape's bounding sphere
    std::vector<CGeomRay> rays;

    void box(const CVector3& centre, const CVector3& half, float yaw) {
        CMatrix4 m;
        m.SetRotationY(yaw);
        m.SetTranslation(centre.x, centre.y, centre.z);
        shapes.push_back(std::make_unique<CGeomBox>(m, half));
        bounds.push_back(CVector4(centre, half.Length()));
    }
    Rink() {
        // Rink units: 4080 wide, goal lines at +-4272, the boards at +-4800;
        // x across, y along, z up.
        for (int i = 0; i < 24; ++i) { // side boards and glass, both sides
            float y = -4800 + 400 * float(i) + 200;
            for (float x : {-2040.0f, 2040.0f}) {
                box(CVector3(x, y, 96), CVector3(8, 200, 96), 0);
                box(CVector3(x, y, 288), CVector3(2, 200, 96), 0);
            }
        }
        for (int i = 0; i < 10; ++i) { // end boards
            float x = -2040 + 408 * float(i) + 204;
            for (float y : {-4800.0f, 4800.0f}) box(CVector3(x, y, 96), CVector3(204, 8, 96), 0);
        }
        for (float y : {-4272.0f, 4272.0f}) { // nets and posts
            box(CVector3(0, y + (y < 0 ? -48 : 48), 96), CVector3(144, 48, 96), 0);
            for (float x : {-144.0f, 144.0f}) {
                shapes.push_back(std::make_unique<GeomCappedCylinder>(CVector3(x, y, 0), CVector3(0, 0, 1), 192, 6,
                                                                      GEOM_CAP_FLAT, GEOM_CAP_SPHERE));
                bounds.push_back(CVector4(x, y, 96, 100));
            }
        }
        Rng rng;
        for (int p = 0; p < 44; ++p) { // players and officials: body and head
            CVector3 at(rng.next(-1900, 1900), rng.next(-4600, 4600), 0);
            shapes.push_back(std::make_unique<CGeomCapsule>(at, CVector3(0, 0, 1), 250, 24, 36, GEOM_CAP_SPHERE,
                                                            GEOM_CAP_FLAT));
            bounds.push_back(CVector4(at.x, at.y, 125, 140));
            CVector3 head = at + CVector3(0, 0, 290);
            shapes.push_back(std::make_unique<CGeomSphere>(head, 22));
            bounds.push_back(CVector4(head, 22));
        }
        // Rays from the broadcast cameras' heights towards the ice.
        for (int i = 0; i < 256; ++i) {
            CVector3 from(rng.next(-3000, 3000), rng.next(-6000, 6000), rng.next(600, 1800));
            CVector3 to(rng.next(-2000, 2000), rng.next(-4700, 4700), rng.next(0, 300));
            CVector3 d = to - from;
            d.Normalise();
            rays.emplace_back(from, d, 4.0f);
        }
    }
};

Rink& rink() {
    static Rink r;
    return r;
}

void BM_PickRayThroughTables(benchmark::State& state) {
    GEOM_InitTables();
    Rink& r = rink();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        CGeomRay& ray = r.rays[i++ & 255];
        float best = 1e30f;
        GeomHit hit;
        for (auto& s : r.shapes) {
            if (GEOM_Find(&ray, s.get(), &hit) && hit.t < best) best = hit.t;
        }
        hits += best < 1e30f;
        benchmark::DoNotOptimize(best);
    }
    state.counters["shapes"] = double(r.shapes.size());
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}

void BM_PickRayReferenceBoundingSpheres(benchmark::State& state) {
    Rink& r = rink();
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const CGeomRay& ray = r.rays[i++ & 255];
        const CVector3 o = ray.m_origin.XYZ(), d = ray.m_dir.XYZ();
        float best = 1e30f;
        for (const CVector4& b : r.bounds) {
            CVector3 delta(b.x - o.x, b.y - o.y, b.z - o.z);
            float rr = b.w + ray.m_radius;
            float along = delta.Dot(d);
            float miss = delta.LengthSquared() - along * along;
            if (along < 0.0f || miss > rr * rr) continue;
            float t = along - std::sqrt(rr * rr - miss);
            if (t < best) best = t;
        }
        hits += best < 1e30f;
        benchmark::DoNotOptimize(best);
    }
    state.counters["shapes"] = double(r.bounds.size());
    state.counters["hit_rate"] = double(hits) / double(state.iterations());
}

// ---- 47 actors' trajectories ----

constexpr int ACTORS = 47;

struct ActorController : CController {
    void OnDetach() override {}
};


void BM_TickTrajectories(benchmark::State& state) {
    std::vector<CTrajectory> trajs(ACTORS);
    std::vector<ActorController> ctls(ACTORS);
    CHeldClock tick, display;
    tick.Init(CGameClock::TICKRATE, CGameClock::TICKUNIT);
    display.Init(CGameClock::TICKRATE, CGameClock::TICKUNIT);
    Rng rng;
    for (int a = 0; a < ACTORS; ++a) {
        CTrajectory& t = trajs[size_t(a)];
        ctls[size_t(a)].AttachTrajectory(&t);
        ctls[size_t(a)].m_pTickClock = &tick;
        ctls[size_t(a)].m_pDisplayClock = &display;
        t.m_tickLength = 330;
        t.m_positionOrder = 2;
        t.m_position = CVector4(rng.next(-1900, 1900), rng.next(-4600, 4600), 0);
        t.m_velocity = CVector4(rng.next(-20, 20), rng.next(-20, 20), 0);
        t.m_acceleration = CVector4(rng.next(-1, 1), rng.next(-1, 1), 0);
        // Players and officials turn by their yaw; nets and the puck spin
        // as quaternions.
        t.m_angleMode = a < 44 ? 1 : 0;
        t.m_orientationOrder = a < 44 ? 2 : 1;
        t.m_angles[0] = CAngle(rng.next(0, 6.28f));
        t.m_angles[1] = CAngle(rng.next(-0.05f, 0.05f));
        t.m_angularVelocity = CVector3(0, 0, 0.2f);
    }
    for (auto _ : state) {
        for (auto& c : ctls) c.Commit();
        for (auto& c : ctls) c.Integrate();
        for (auto& c : ctls) c.AdvanceTime();
        tick.Add(330);
        display.Set(tick.Now() - 165);
        for (auto& c : ctls) c.UpdateRenderMatrix();
        benchmark::DoNotOptimize(trajs[0].m_matrix.m[12]);
        benchmark::ClobberMemory();
    }
    state.counters["actors"] = ACTORS;
}

struct PlainActor {
    float pos[3], vel[3], acc[3], prev[3];
    float yaw, rate, prevyaw;
    float matrix[16];
};

void BM_TickTrajectoriesReference(benchmark::State& state) {
    std::vector<PlainActor> actors(ACTORS);
    Rng rng;
    for (PlainActor& a : actors) {
        a = PlainActor{};
        a.pos[0] = rng.next(-1900, 1900), a.pos[1] = rng.next(-4600, 4600);
        a.vel[0] = rng.next(-20, 20), a.vel[1] = rng.next(-20, 20);
        a.acc[0] = rng.next(-1, 1), a.acc[1] = rng.next(-1, 1);
        a.yaw = rng.next(0, 6.28f), a.rate = rng.next(-0.05f, 0.05f);
    }
    for (auto _ : state) {
        for (PlainActor& a : actors) {
            for (int i = 0; i < 3; ++i) {
                a.prev[i] = a.pos[i];
                a.pos[i] += a.vel[i] + 0.5f * a.acc[i];
                a.vel[i] += a.acc[i];
            }
            a.prevyaw = a.yaw;
            a.yaw = NormaliseAngle(a.yaw + a.rate);
        }
        for (PlainActor& a : actors) {
            // Half a tick behind: the midpoint and the mid yaw.
            float yaw = LerpAngle(CAngle(a.prevyaw), CAngle(a.yaw), 0.5f);
            float c = std::cos(yaw), s = std::sin(yaw);
            const float m[16] = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0.5f * (a.pos[0] + a.prev[0]),
                                 0.5f * (a.pos[1] + a.prev[1]), 0.5f * (a.pos[2] + a.prev[2]), 1};
            for (int i = 0; i < 16; ++i) a.matrix[i] = m[i];
        }
        benchmark::DoNotOptimize(actors[0].matrix[12]);
        benchmark::ClobberMemory();
    }
    state.counters["actors"] = ACTORS;
}

} // namespace

BENCHMARK(BM_PickRayThroughTables);
BENCHMARK(BM_PickRayReferenceBoundingSpheres);
BENCHMARK(BM_TickTrajectories);
BENCHMARK(BM_TickTrajectoriesReference);
