// Fill rate of the software rasteriser on one core: Gouraud-shaded,
// depth-tested, blended triangles at 1600x1200, in megapixels per second.
// The library is loaded by name from the game folder, as the driver does.
#include "platform/glide3/glide3_abi.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

using namespace plat::glide3;

namespace {

struct Vertex {
    float x, y, z, q;
    uint32_t argb, argb2;
    float s0, t0, s1, t1;
};

std::string gameDir() {
    if (const char* d = std::getenv("HOCKEY_GAME_DIR"); d && *d) return d;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string p(exe, size_t(n));
    return p.substr(0, p.rfind('/')) + "/../game";
}

void* sym(void* lib, const char* name) {
    return lib ? dlsym(lib, name) : nullptr;
}

void BM_FillGouraudDepthBlend(benchmark::State& st) {
    void* lib = dlopen((gameDir() + "/libglide3x.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        st.SkipWithError("libglide3x.so not found (build the glide3x target)");
        return;
    }
    auto init = reinterpret_cast<void (*)()>(sym(lib, "_grGlideInit$0"));
    auto shutdown = reinterpret_cast<void (*)()>(sym(lib, "_grGlideShutdown$0"));
    auto open = reinterpret_cast<uintptr_t (*)(uintptr_t, int, int, int, int, int, int)>(
        sym(lib, "_grSstWinOpen$28"));
    auto close = reinterpret_cast<int (*)(uintptr_t)>(sym(lib, "_grSstWinClose$4"));
    auto layout = reinterpret_cast<void (*)(uint32_t, int32_t, uint32_t)>(sym(lib, "_grVertexLayout$12"));
    auto tri =
        reinterpret_cast<void (*)(const void*, const void*, const void*)>(sym(lib, "_grDrawTriangle$12"));
    auto clear = reinterpret_cast<void (*)(uint32_t, uint32_t, uint32_t)>(sym(lib, "_grBufferClear$12"));
    auto depthMode = reinterpret_cast<void (*)(int)>(sym(lib, "_grDepthBufferMode$4"));
    auto depthFunc = reinterpret_cast<void (*)(int)>(sym(lib, "_grDepthBufferFunction$4"));
    auto depthMask = reinterpret_cast<void (*)(int)>(sym(lib, "_grDepthMask$4"));
    auto blend = reinterpret_cast<void (*)(int, int, int, int)>(sym(lib, "_grAlphaBlendFunction$16"));
    auto dither = reinterpret_cast<void (*)(int)>(sym(lib, "_grDitherMode$4"));
    auto stats = reinterpret_cast<void (*)(Stats*)>(sym(lib, kHostStats));

    init();
    const uintptr_t ctx = open(0, 14, 0, 0, 0, 2, 1);
    layout(kParamXY, 0, kParamEnable);
    layout(kParamZ, 8, kParamEnable);
    layout(kParamQ, 12, kParamEnable);
    layout(kParamPARGB, 16, kParamEnable);
    depthMode(kDepthW);
    depthFunc(kCmpLess);
    depthMask(1);
    blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
    dither(kDither4x4);

    constexpr int kLayers = 8;
    Stats before{}, after{};
    stats(&before);
    for (auto _ : st) {
        clear(0xFF000000, 0, 0xFFFF);
        // Full-screen layers drawn back to front, each split into two
        // triangles with shaded, translucent corners.
        for (int l = 0; l < kLayers; ++l) {
            const float q = 0.01f * float(l + 1);
            const Vertex a{0, 0, 0, q, 0x80FF0000u + uint32_t(l), 0, 0, 0, 0, 0};
            const Vertex b{1600, 0, 0, q, 0xC000FF00u, 0, 0, 0, 0, 0};
            const Vertex c{1600, 1200, 0, q, 0x400000FFu, 0, 0, 0, 0, 0};
            const Vertex d{0, 1200, 0, q, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
            tri(&a, &b, &c);
            tri(&c, &d, &a);
        }
    }
    stats(&after);
    st.counters["Mpix/s"] = benchmark::Counter(double(after.pixelsWritten - before.pixelsWritten) / 1e6,
                                               benchmark::Counter::kIsRate);
    close(ctx);
    shutdown();
    dlclose(lib);
}
BENCHMARK(BM_FillGouraudDepthBlend)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
