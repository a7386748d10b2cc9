// Fill rate of the software rasteriser at 1600x1200, in megapixels per
// second: Gouraud-shaded, W-buffered, alpha-blended and bilinear-textured
// triangles, each alone and all together, on one thread and on every core
// (the argument is the thread count; 0 means all cores). The library is
// loaded by name from the game folder, as the driver does.
#include "glide_bench.h"
#include "platform/glide3/glide3_abi.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace plat::glide3;

namespace {

using glidebench::Vertex, glidebench::gameDir, glidebench::sym;

// Measures how many pixels a second the rasteriser writes with chosen pixel stages on. A BM_
// wrapper passes a mask of these bits to fill, which loads the library, sets the state once, and
// then clears and draws eight screen-sized layers in each timed iteration. The library's own pixel
// counter, read before and after the loop, gives the rate. The bits combine by OR, and kAll is 1 +
// 2 + 4 + 8 = 15, so a new stage needs a new bit and a larger kAll.
enum Feature : int { kGouraud = 1, kWBuffer = 2, kBlend = 4, kTexture = 8, kAll = 15 };

void fill(benchmark::State& st, int features) {
    const int threads = st.range(0) ? int(st.range(0)) : int(std::thread::hardware_concurrency());
    // Set before the library is loaded, so the thread count is in place whenever the library looks
    // for it.
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
    // RTLD_NOW resolves the library's symbols here, so a broken build fails at this line and not
    // in the middle of a timed draw.
    void* lib = dlopen((gameDir() + "/libglide3x.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        st.SkipWithError("libglide3x.so not found (build the glide3x target)");
        return;
    }
    // The number after the $ is four bytes for each argument: _grSstWinOpen$28 takes seven. It is
    // part of the exported name, so a lookup with another number finds nothing.
    auto init = sym<fn::grGlideInit>(lib, "_grGlideInit$0");
    auto shutdown = sym<fn::grGlideShutdown>(lib, "_grGlideShutdown$0");
    auto open = sym<fn::grSstWinOpen>(lib, "_grSstWinOpen$28");
    auto close = sym<fn::grSstWinClose>(lib, "_grSstWinClose$4");
    auto layout = sym<fn::grVertexLayout>(lib, "_grVertexLayout$12");
    auto tri = sym<fn::grDrawTriangle>(lib, "_grDrawTriangle$12");
    auto clear = sym<fn::grBufferClear>(lib, "_grBufferClear$12");
    auto depthMode = sym<fn::grDepthBufferMode>(lib, "_grDepthBufferMode$4");
    auto depthFunc = sym<fn::grDepthBufferFunction>(lib, "_grDepthBufferFunction$4");
    auto depthMask = sym<fn::grDepthMask>(lib, "_grDepthMask$4");
    auto blend = sym<fn::grAlphaBlendFunction>(lib, "_grAlphaBlendFunction$16");
    auto dither = sym<fn::grDitherMode>(lib, "_grDitherMode$4");
    auto colourCombine = sym<fn::grColorCombine>(lib, "_grColorCombine$20");
    auto alphaCombine = sym<fn::grAlphaCombine>(lib, "_grAlphaCombine$20");
    auto texCombine = sym<fn::grTexCombine>(lib, "_grTexCombine$28");
    auto download = sym<fn::grTexDownloadMipMap>(lib, "_grTexDownloadMipMap$16");
    auto source = sym<fn::grTexSource>(lib, "_grTexSource$16");
    auto filter = sym<fn::grTexFilterMode>(lib, "_grTexFilterMode$12");
    auto stats = sym<void (*)(Stats*)>(lib, kHostStats);

    init();
    const uintptr_t ctx = open(0, 14, 0, 0, 0, 2, 1);
    // The second argument is the byte offset of the field in glidebench::Vertex. Moving a field
    // there means changing it here; argb2 at 20 is passed over.
    layout(kParamXY, 0, kParamEnable);
    layout(kParamZ, 8, kParamEnable);
    layout(kParamQ, 12, kParamEnable);
    layout(kParamPARGB, 16, kParamEnable);
    layout(kParamST0, 24, kParamEnable);
    dither(kDither4x4);
    if (features & kWBuffer) {
        depthMode(kDepthW);
        depthFunc(kCmpLequal);
        depthMask(1);
    }
    // Colour becomes new x a + old x (1 - a); the alpha channel just takes the new value.
    if (features & kBlend) blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
    // Declared outside the branch so that the pointer held by info stays valid until the drawing
    // is over.
    std::vector<uint16_t> texels(256 * 256);
    if (features & kTexture) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                texels[size_t(y) * 256 + size_t(x)] = uint16_t((x * 97) ^ (y * 2053));
        // The sizes are powers of two: 8 and 8 mean one level of 256 x 256.
        const TexInfo info{8, 8, 0, kTexRgb565, texels.data()};
        download(0, 0, kEvenOddBoth, &info);
        source(0, 0, kEvenOddBoth, &info);
        filter(0, 1, 1);
        texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        // Texture times the shaded colour, as the driver sets for textures.
        colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
        alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    }
    const bool shaded = features & kGouraud;

    constexpr int kLayers = 8;
    Stats before{}, after{};
    stats(&before);
    for (auto _ : st) {
        // Depth must go back to farthest. Otherwise the nearest layer of the last iteration would
        // make the W-buffer reject the seven behind it.
        clear(0xFF000000, 0, 0xFFFF);
        // Full-screen layers, each split into two triangles, drawn back to
        // front; the texture repeats about six times across, in perspective.
        for (int l = 0; l < kLayers; ++l) {
            // q is 1/w, so w falls from 100 at layer 0 to 12.5 at layer 7 on the left edge. Later
            // layers are nearer and pass the depth test. Halving q on the right edge gives the
            // perspective.
            const float q = 0.01f * float(l + 1), q2 = q * 0.5f;
            const uint32_t alpha = (features & kBlend) ? 0x80000000u : 0xFF000000u;
            const uint32_t ca = shaded ? alpha | 0xFF0000u : alpha | 0xC0C0C0u;
            const uint32_t cb = shaded ? alpha | 0x00FF00u : ca, cc = shaded ? alpha | 0x0000FFu : ca;
            const uint32_t cd = shaded ? alpha | 0xFFFFFFu : ca;
            const Vertex a{0, 0, 0, q, ca + uint32_t(l), 0, 0, 0, 0, 0};
            // Texture coordinates are stored multiplied by q: 1600 * q2 divided by q2 gives 1600
            // again, and 1600 / 256 is 6.25 repeats.
            const Vertex b{1600, 0, 0, q2, cb, 0, 1600 * q2, 0, 0, 0};
            const Vertex c{1600, 1200, 0, q2, cc, 0, 1600 * q2, 1200 * q2, 0, 0};
            const Vertex d{0, 1200, 0, q, cd, 0, 0, 1200 * q, 0, 0};
            tri(&a, &b, &c);
            tri(&c, &d, &a);
        }
    }
    stats(&after);
    // The difference already covers the whole loop, so it is not multiplied by the iteration
    // count.
    st.counters["Mpix/s"] = benchmark::Counter(double(after.pixelsWritten - before.pixelsWritten) / 1e6,
                                               benchmark::Counter::kIsRate);
    st.counters["threads"] = threads;
    close(ctx);
    shutdown();
    // Last, because close and shutdown are pointers into this library.
    dlclose(lib);
}

void BM_Gouraud(benchmark::State& st) {
    fill(st, kGouraud);
}
void BM_WBuffered(benchmark::State& st) {
    fill(st, kWBuffer);
}
void BM_AlphaBlended(benchmark::State& st) {
    fill(st, kBlend);
}
void BM_BilinearTextured(benchmark::State& st) {
    fill(st, kTexture);
}
void BM_AllTogether(benchmark::State& st) {
    fill(st, kAll);
}
// Real time, because the calling thread's CPU time would leave out the work of the library's other
// threads.
BENCHMARK(BM_Gouraud)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WBuffered)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AlphaBlended)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BilinearTextured)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AllTogether)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
