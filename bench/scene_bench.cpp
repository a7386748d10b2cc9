// The scene engine's model drawing through brenka2z: a skinned, lit skater
// (bone matrices in a pose, 40 instances across the rink) transformed,
// lit and drawn into a 640x480 frame, beside the same triangles, already on
// the screen, handed straight to the driver. The counters give both frame
// rates and their ratio (the engine's overhead over bare drawing).
#include "bench/brenka_display.h"
#include "engine/math/projection.h"
#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "gfx/render/render.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "gfx/xform/xform.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/models.h"

#include <benchmark/benchmark.h>


#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Times one picture drawn two ways in each iteration: skaters posed, transformed and lit through
// gRenderer, then a fixed triangle list given to RENDER_flushtris. Before timing starts, one
// skater is drawn once so that its screen vertices can be copied for the second way. The two spans
// are summed apart and divided at the end. The display has to be open before the renderer is set
// up, and it is closed after the renderer's vertices are freed.
constexpr int kSkaters = 40;

// The display opened through the driver, as the host opens it.
bool openDisplay() {
    // The heap is set up here because SkinnedSkaters later takes the model image from MEM_alloc;
    // 64 << 20 is 67,108,864.
    MEM_init(64 << 20);
    if (!brenkabench::startDriver(false)) return false;
    int mode = VORTEL_matchmode(640, 480, 16, 2, 0);
    // The tests short-circuit: a mode is set only when one matched, and the front buffer is
    // selected only once the mode is set.
    return mode > 0 && VORTEL.setvideomode(mode, 2, 1) != 0 && VORTEL.window(VORTELBUFFER_FRONT) == 1;
}

void closeDisplay() {
    VORTEL.setvideomode(0, 0, 0);
    WINDOW_unhookdriver();
    // This call goes through the VORTEL table, so it comes before the driver is unloaded, and it
    // is tested because the entry can be null.
    if (VORTEL.restore) VORTEL.restore();
    VORTEL_unloaddriver();
    VORTEL_resethostcalls();
}

void SkinnedSkaters(benchmark::State& state) {
    if (!openDisplay()) {
        state.SkipWithError("no display through brenka2z (HOCKEY_GAME_DIR?)");
        return;
    }
    CView view;
    view.m_camera.SetTranslation(0, 300, -2200);
    view.m_near = 10, view.m_far = 10000;
    view.SetupProjection();
    gRenderer.AllocVertices(2500);
    gRenderer.SetView(&view);
    auto bytes = mkdata::write_pli(mkdata::skater_model());
    void* image = MEM_alloc("PLIMODEL", int(bytes.size()), 0);
    std::memcpy(image, bytes.data(), bytes.size());
    CPliModel model;
    model.Attach(image, bytes.size());
    const auto& bones = mkdata::character_bones();
    std::vector<CMatrix4> worlds(kSkaters);
    std::vector<std::vector<CMatrix4>> boneSets(kSkaters, std::vector<CMatrix4>(bones.size()));
    std::vector<CPliInstance*> skaters;
    for (int i = 0; i < kSkaters; ++i) {
        // Ten skaters to a row, 120 apart, rows 300 apart: skater 0 stands at x -540, z 0 and
        // skater 39 at x 540, z 900.
        worlds[size_t(i)].SetTranslation(float(i % 10) * 120 - 540, 0, float(i / 10) * 300);
        CPliInstance* inst = model.NewInstance(0, PLI_LIGHTING, nullptr);
        // Raw addresses are handed over, so worlds and boneSets get their full size beforehand and
        // are not resized; pose then rewrites the matrices in place.
        inst->BindBones(&worlds[size_t(i)], boneSets[size_t(i)].data(), int(bones.size()));
        skaters.push_back(inst);
    }
    auto pose = [&](float t) {
        for (int i = 0; i < kSkaters; ++i) {
            std::vector<CMatrix4> global(bones.size());
            for (size_t b = 0; b < bones.size(); ++b) {
                CMatrix4 local;
                // Just these two bones swing, up to 0.6 radians and out of phase by skater. Moving
                // the bone's origin to zero, turning and moving back makes it pivot on its own
                // joint.
                if (b == 3 || b == 8) {
                    CMatrix4 to, rot, back;
                    const auto& o = bones[b].origin;
                    to.SetTranslation(-o[0], -o[1], -o[2]);
                    float a = 0.6f * std::sin(t + float(i)), c = std::cos(a), s = std::sin(a);
                    rot.m[0] = c, rot.m[1] = s, rot.m[4] = -s, rot.m[5] = c;
                    back.SetTranslation(o[0], o[1], o[2]);
                    local = to.Multiply(rot).Multiply(back);
                }
                int parent = bones[b].parent;
                // The parent's matrix must already be computed, so the bone list has to name
                // parents before their children.
                global[b] = parent < 0 ? local : local.Multiply(global[size_t(parent)]);
                boneSets[size_t(i)][b] = global[b].Multiply(worlds[size_t(i)]).Multiply(view.m_worldToView);
            }
        }
    };

    // The plain run's triangles: the skater's, as one draw leaves them on
    // the screen, 40 times.
    pose(0);
    gRenderer.BeginFrame();
    skaters[0]->BeginDraw(0);
    skaters[0]->EndDraw();
    gRenderer.EndFrame();
    // A copy, so the engine's later draws cannot change the triangles of the plain run.
    std::vector<PliVertex> screen = model.Prepared()->vertices;
    std::vector<uint32_t> tris;
    // Only those the engine draws: culled primitives facing away are not.
    auto away = [&](uint32_t a, uint32_t b, uint32_t c) {
        const PliVertex &pa = screen[a], &pb = screen[b], &pc = screen[c];
        // The sign of the cross product gives the winding. Corners (0,0), (10,0), (0,10) give 100
        // and are kept; swapping the last two gives -100, which faces away.
        return std::signbit((pc.y - pb.y) * (pb.x - pa.x) - (pb.y - pa.y) * (pc.x - pb.x));
    };
    for (const PliPrim& p : model.Prepared()->c.prims) {
        const uint32_t* idx = model.Prepared()->c.indices.data() + p.first;
        if (p.cull && away(idx[0], idx[1], idx[2])) continue;
        tris.insert(tris.end(), {idx[0], idx[1], idx[2]});
        // A quad becomes two triangles sharing the 0-2 diagonal; its facing was judged from the
        // first three corners alone.
        if (p.count == 4) tris.insert(tris.end(), {idx[0], idx[2], idx[3]});
    }
    auto* base = reinterpret_cast<VORTELVERTEX*>(screen.data());

    double engineSeconds = 0, plainSeconds = 0;
    int64_t frames = 0;
    float t = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        // Posing lies inside the engine's span, so the matrix work counts as overhead. The plain
        // run keeps showing the pose at time 0.
        pose(t += 0.1f);
        VORTEL.clearwindow();
        gRenderer.BeginFrame();
        for (CPliInstance* s : skaters) s->Draw();
        gRenderer.EndFrame();
        VORTEL.flushwindow();
        auto t1 = std::chrono::steady_clock::now();
        VORTEL.clearwindow();
        for (int i = 0; i < kSkaters; ++i) RENDER_flushtris(int(tris.size() / 3), base, tris.data());
        VORTEL.flushwindow();
        auto t2 = std::chrono::steady_clock::now();
        engineSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        ++frames;
    }
    state.counters["engine_fps"] = double(frames) / engineSeconds;
    state.counters["plain_fps"] = double(frames) / plainSeconds;
    state.counters["overhead"] = engineSeconds / plainSeconds;
    state.counters["triangles"] = double(tris.size() / 3 * kSkaters);
    for (CPliInstance* s : skaters) delete s;
    gRenderer.SetView(nullptr);
    gRenderer.FreeVertices();
    closeDisplay();
}
BENCHMARK(SkinnedSkaters)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
