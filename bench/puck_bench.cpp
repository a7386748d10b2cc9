// The puck's collision tests of one tick: against the net at its end (the
// mesh from the data builder) and against the corners and the boards. A tick
// of play has one puck; the budget for the whole tick is 1 ms.
#include "match/net/netmesh.h"
#include "match/puck/puckphys.h"
#include "match/rink/rink.h"
#include "tools/mkdata/lib/rip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

struct World {
    mkdata::Bytes bytes = mkdata::make_collnet();
    NetMesh mesh;
    float origins[2][2] = {{0, -4272}, {0, 4272}};
    World() {
        RINK_SetupFor(false);
        std::string error;
        NET_ReadMesh(bytes.data(), int(bytes.size()), &mesh, &error);
    }
};

// A puck circling around and through the net at +y.
void BM_PuckNearTheNet(benchmark::State& state) {
    World w;
    int tick = 0;
    for (auto _ : state) {
        float a = float(tick++ % 360) * 0.0174533f;
        PuckMotion m;
        m.prev = {200.0f * std::sin(a), 20, 4272 + 72 + 200.0f * std::cos(a)};
        m.vel = {-30.0f * std::sin(a), 0, -30.0f * std::cos(a)};
        m.pos = m.prev + m.vel;
        PUCK_RecomputeSpeedAndHeading(&m);
        PuckCollision c;
        PUCK_CheckNet(&w.mesh, w.origins, &m, &gPuckState, false, false, true, false, int(m.pos.y), &c);
        if (!c.handled) {
            PUCK_CheckCorners(&m, 4, false, true, 0.8f, 0.95f, &c);
            PUCK_CheckBoards(&m, 4, false, true, 0.8f, 0.95f, &c);
        }
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_PuckNearTheNet);

// A puck sliding around the boards and corners for a whole shift.
void BM_PuckAlongTheBoards(benchmark::State& state) {
    World w;
    PuckMotion m;
    m.pos = {1500, 0, 3000};
    m.speed = 40;
    m.heading = 0.7f;
    PUCK_RecomputeVelocity(&m);
    for (auto _ : state) {
        m.prev = m.pos;
        m.pos = m.pos + RinkVec{m.vel.x, 0, m.vel.y};
        PuckCollision c;
        PUCK_CheckNet(&w.mesh, w.origins, &m, &gPuckState, false, false, true, false, int(m.pos.y), &c);
        if (!c.handled) {
            PUCK_CheckCorners(&m, 4, false, true, 1.0f, 1.0f, &c);
            PUCK_CheckBoards(&m, 4, false, true, 1.0f, 1.0f, &c);
        }
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_PuckAlongTheBoards);

} // namespace
