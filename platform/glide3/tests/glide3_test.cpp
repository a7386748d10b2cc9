// Loads the rasteriser library by name, as the driver does, draws through its
// decorated entry points and reads the pixels back exactly.
#include "platform/glide3/glide3_abi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace plat::glide3;

namespace {

// The driver's vertex: x, y, z, q, colour, second colour, s0, t0, s1, t1.
struct Vertex {
    float x, y, z, q;
    uint32_t argb, argb2;
    float s0, t0, s1, t1;
};
static_assert(sizeof(Vertex) == 40);

Vertex vtx(float x, float y, uint32_t argb, float z = 0.0f, float q = 1.0f) {
    return Vertex{x, y, z, q, argb, 0, 0, 0, 0, 0};
}

const char* const kNames[] = {"_grGlideInit@0",
                              "_grGlideShutdown@0",
                              "_grSstSelect@4",
                              "_grSstWinOpen@28",
                              "_grSstWinClose@4",
                              "_grAlphaTestReferenceValue@4",
                              "_grTexDownloadTable@8",
                              "_grRenderBuffer@4",
                              "_grBufferClear@12",
                              "_grBufferSwap@4",
                              "_grFinish@0",
                              "_grClipWindow@16",
                              "_grColorCombine@20",
                              "_grAlphaCombine@20",
                              "_grAlphaBlendFunction@16",
                              "_grCullMode@4",
                              "_grTexFilterMode@12",
                              "_grDitherMode@4",
                              "_grChromakeyMode@4",
                              "_grAlphaTestFunction@4",
                              "_grDepthBufferMode@4",
                              "_grDepthBufferFunction@4",
                              "_grDepthMask@4",
                              "_grFogColorValue@4",
                              "_grFogMode@4",
                              "_grFogTable@4",
                              "_grLfbLock@24",
                              "_grLfbUnlock@8",
                              "_grLfbWriteRegion@36",
                              "_grLfbReadRegion@28",
                              "_grDrawTriangle@12",
                              "_grDrawLine@8",
                              "_grDrawPoint@4",
                              "_guGammaCorrectionRGB@12",
                              "_grDepthBiasLevel@4",
                              "_grTexMipMapMode@12",
                              "_grTexCombine@28",
                              "_grTexCalcMemRequired@16",
                              "_grTexDownloadMipMap@16",
                              "_grTexMinAddress@4",
                              "_grTexMaxAddress@4",
                              "_grTexSource@16",
                              "_grTexClampMode@12",
                              "_grTexLodBiasValue@8",
                              "_grGet@12",
                              "_grGetString@4",
                              "_grAADrawTriangle@24",
                              "_grChromakeyValue@4",
                              "_grEnable@4",
                              "_grDisable@4",
                              "_grErrorSetCallback@4",
                              "_grTexDownloadMipMapLevelPartial@40",
                              "_grQueryResolutions@8",
                              "_grCoordinateSpace@4",
                              "_grVertexLayout@12",
                              "_grColorMask@8"};

void* library() {
    static void* handle = [] {
        const char* dir = std::getenv("HOCKEY_GAME_DIR");
        const std::string path = std::string(dir && *dir ? dir : GLIDE3_GAME_DIR) + "/libglide3x.so";
        return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return handle;
}

// Looks a decorated name up as the module layer does: as asked, then with
// '@' turned into '$'.
void* lookup(const char* name) {
    if (void* p = dlsym(library(), name)) return p;
    std::string n = name;
    for (char& c : n)
        if (c == '@') c = '$';
    return dlsym(library(), n.c_str());
}

template <class F>
F fn(const char* name) {
    return reinterpret_cast<F>(lookup(name));
}

struct Api {
    void (*init)() = fn<void (*)()>("_grGlideInit@0");
    void (*shutdown)() = fn<void (*)()>("_grGlideShutdown@0");
    void (*select)(int) = fn<void (*)(int)>("_grSstSelect@4");
    uintptr_t (*open)(uintptr_t, int, int, int, int, int,
                      int) = fn<uintptr_t (*)(uintptr_t, int, int, int, int, int, int)>("_grSstWinOpen@28");
    int (*close)(uintptr_t) = fn<int (*)(uintptr_t)>("_grSstWinClose@4");
    void (*errorCallback)(ErrorCallback) = fn<void (*)(ErrorCallback)>("_grErrorSetCallback@4");
    uint32_t (*get)(uint32_t, uint32_t,
                    int32_t*) = fn<uint32_t (*)(uint32_t, uint32_t, int32_t*)>("_grGet@12");
    const char* (*getString)(uint32_t) = fn<const char* (*)(uint32_t)>("_grGetString@4");
    int (*queryRes)(const Resolution*,
                    Resolution*) = fn<int (*)(const Resolution*, Resolution*)>("_grQueryResolutions@8");
    void (*renderBuffer)(int) = fn<void (*)(int)>("_grRenderBuffer@4");
    void (*clear)(uint32_t, uint32_t,
                  uint32_t) = fn<void (*)(uint32_t, uint32_t, uint32_t)>("_grBufferClear@12");
    void (*swap)(uint32_t) = fn<void (*)(uint32_t)>("_grBufferSwap@4");
    void (*clip)(uint32_t, uint32_t, uint32_t,
                 uint32_t) = fn<void (*)(uint32_t, uint32_t, uint32_t, uint32_t)>("_grClipWindow@16");
    void (*colourMask)(int, int) = fn<void (*)(int, int)>("_grColorMask@8");
    int (*lock)(int, int, int, int, int,
                LfbInfo*) = fn<int (*)(int, int, int, int, int, LfbInfo*)>("_grLfbLock@24");
    int (*unlock)(int, int) = fn<int (*)(int, int)>("_grLfbUnlock@8");
    int (*readRegion)(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*) =
        fn<int (*)(int, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*)>("_grLfbReadRegion@28");
    int (*writeRegion)(int, uint32_t, uint32_t, int, uint32_t, uint32_t, int, int32_t, const void*) =
        fn<int (*)(int, uint32_t, uint32_t, int, uint32_t, uint32_t, int, int32_t, const void*)>(
            "_grLfbWriteRegion@36");
    void (*layout)(uint32_t, int32_t,
                   uint32_t) = fn<void (*)(uint32_t, int32_t, uint32_t)>("_grVertexLayout@12");
    void (*coordSpace)(int) = fn<void (*)(int)>("_grCoordinateSpace@4");
    void (*cull)(int) = fn<void (*)(int)>("_grCullMode@4");
    void (*tri)(const void*, const void*,
                const void*) = fn<void (*)(const void*, const void*, const void*)>("_grDrawTriangle@12");
    void (*point)(const void*) = fn<void (*)(const void*)>("_grDrawPoint@4");
    void (*colourCombine)(int, int, int, int,
                          int) = fn<void (*)(int, int, int, int, int)>("_grColorCombine@20");
    void (*alphaCombine)(int, int, int, int,
                         int) = fn<void (*)(int, int, int, int, int)>("_grAlphaCombine@20");
    void (*blend)(int, int, int, int) = fn<void (*)(int, int, int, int)>("_grAlphaBlendFunction@16");
    void (*alphaTest)(int) = fn<void (*)(int)>("_grAlphaTestFunction@4");
    void (*alphaRef)(uint32_t) = fn<void (*)(uint32_t)>("_grAlphaTestReferenceValue@4");
    void (*depthMode)(int) = fn<void (*)(int)>("_grDepthBufferMode@4");
    void (*depthFunc)(int) = fn<void (*)(int)>("_grDepthBufferFunction@4");
    void (*depthMask)(int) = fn<void (*)(int)>("_grDepthMask@4");
    void (*depthBias)(int32_t) = fn<void (*)(int32_t)>("_grDepthBiasLevel@4");
    void (*dither)(int) = fn<void (*)(int)>("_grDitherMode@4");
    uint32_t (*texCalc)(int, int, int,
                        int) = fn<uint32_t (*)(int, int, int, int)>("_grTexCalcMemRequired@16");
    int (*hostFrame)(Frame*) = reinterpret_cast<int (*)(Frame*)>(dlsym(library(), kHostFrame));
    void (*hostStats)(Stats*) = reinterpret_cast<void (*)(Stats*)>(dlsym(library(), kHostStats));
    void (*hostReset)() = reinterpret_cast<void (*)()>(dlsym(library(), kHostResetStats));
    int (*hostRefresh)() = reinterpret_cast<int (*)()>(dlsym(library(), kHostRefresh));
    void (*hostSetPresent)(PresentCallback, void*) =
        reinterpret_cast<void (*)(PresentCallback, void*)>(dlsym(library(), kHostSetPresent));
};

constexpr int kW = 640, kH = 480;

uint64_t fnv(const uint16_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ (p[i] & 0xFF)) * 1099511628211ull;
        h = (h ^ (p[i] >> 8)) * 1099511628211ull;
    }
    return h;
}

std::vector<std::string> g_errors;
void onError(const char* text, int fatal) {
    g_errors.push_back(std::string(text) + (fatal ? " (fatal)" : ""));
}

class Glide3 : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(library(), nullptr) << dlerror();
        g.init();
        g.errorCallback(onError);
        g_errors.clear();
        ctx = g.open(0, 7, 0, 0, 0, buffers(), 1);
        ASSERT_NE(ctx, 0u);
        // The driver's set-up after opening.
        g.coordSpace(0);
        for (uint32_t p :
             {kParamW, kParamFog, kParamA, kParamRGB, kParamST1, kParamST2, kParamQ0, kParamQ1, kParamQ2})
            g.layout(p, 0, kParamDisable);
        g.layout(kParamXY, 0, kParamEnable);
        g.layout(kParamZ, 8, kParamEnable);
        g.layout(kParamQ, 12, kParamEnable);
        g.layout(kParamPARGB, 16, kParamEnable);
        g.layout(kParamST0, 24, kParamEnable);
        g.cull(kCullOff);
        g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherTexture, 0);
        g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherTexture, 0);
        g.dither(kDitherOff);
        g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        g.depthMode(kDepthOff);
        g.alphaTest(kCmpAlways);
        g.renderBuffer(kBufferBack);
        g.colourMask(1, 1);
        g.depthMask(1);
        g.clear(0xFF000000, 0, 0xFFFF);
        g.hostReset();
    }
    void TearDown() override {
        EXPECT_EQ(g.close(ctx), 1);
        g.shutdown();
        g.hostSetPresent(nullptr, nullptr);
    }
    virtual int buffers() const { return 2; }

    // The back buffer as drawn so far.
    std::vector<uint16_t> back() {
        std::vector<uint16_t> px(size_t(kW) * kH);
        EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, kW, kH, kW * 2, px.data()), 1);
        return px;
    }
    uint16_t pixel(int x, int y, int buffer = kBufferBack) {
        uint16_t v = 0;
        EXPECT_EQ(g.readRegion(buffer, x, y, 1, 1, 2, &v), 1);
        return v;
    }
    uint16_t depthAt(int x, int y) {
        LfbInfo info{};
        info.size = sizeof info;
        EXPECT_EQ(g.lock(kLfbReadOnly, kBufferAux, kLfbWriteAny, kOriginUpperLeft, 0, &info), 1);
        const uint16_t d = static_cast<const uint16_t*>(info.pointer)[y * int(info.stride / 2) + x];
        g.unlock(kLfbReadOnly, kBufferAux);
        return d;
    }
    void rect(float x0, float y0, float x1, float y1, uint32_t argb, float z = 0.0f, float q = 1.0f) {
        const Vertex a = vtx(x0, y0, argb, z, q), b = vtx(x1, y0, argb, z, q), c = vtx(x1, y1, argb, z, q),
                     d = vtx(x0, y1, argb, z, q);
        g.tri(&a, &b, &c);
        g.tri(&c, &d, &a);
    }
    Stats stats() {
        Stats s{};
        g.hostStats(&s);
        return s;
    }

    Api g;
    uintptr_t ctx = 0;
};

constexpr uint16_t rgb565(int r, int g, int b) {
    return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

TEST(Glide3Library, ExportsEveryNameTheDriverBinds) {
    ASSERT_NE(library(), nullptr) << dlerror();
    for (const char* name : kNames) EXPECT_NE(lookup(name), nullptr) << name;
    EXPECT_EQ(dlsym(library(), "_grGlideInit@0"), nullptr); // '@' is never exported as such
    for (const char* host : {kHostSetPresent, kHostFrame, kHostStats, kHostResetStats, kHostRefresh})
        EXPECT_NE(dlsym(library(), host), nullptr) << host;
}

TEST(Glide3Library, AnswersTheDriversQueriesBeforeAndAfterInit) {
    Api g;
    int32_t v[4] = {};
    EXPECT_EQ(g.get(kGetNumBoards, 4, v), 4u);
    EXPECT_EQ(v[0], 1);
    EXPECT_STREQ(g.getString(kStringHardware), "Brenka3 (tm)");
    EXPECT_STREQ(g.getString(kStringVersion), "3.10.00");
    EXPECT_NE(std::strstr(g.getString(kStringExtension), "TEXMIRROR"), nullptr);
    EXPECT_EQ(std::strstr(g.getString(kStringExtension), "PALETTE6666"), nullptr);
    EXPECT_EQ(g.get(kGetNumTmu, 2, v), 0u);    // too small an output
    EXPECT_EQ(g.get(kGetViewport, 16, v), 0u); // no window
    EXPECT_EQ(g.get(0x7777, 16, v), 0u);

    // Every resolution with 1-3 colour buffers, with and without depth.
    const Resolution any{kQueryAny, kQueryAny, kQueryAny, kQueryAny};
    EXPECT_EQ(g.queryRes(&any, nullptr), 16 * 3 * 2 * 16);
    const Resolution withDepth{14, kQueryAny, kQueryAny, 1};
    std::vector<Resolution> out(size_t(g.queryRes(&withDepth, nullptr)) / 16);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(g.queryRes(&withDepth, out.data()), 48);
    uint32_t most = 0;
    for (const Resolution& r : out) {
        most = std::max(most, r.colourBuffers);
        EXPECT_EQ(r.auxBuffers, 1u);
    }
    EXPECT_EQ(most, 3u);
    const Resolution bad{16, kQueryAny, kQueryAny, kQueryAny};
    EXPECT_EQ(g.queryRes(&bad, nullptr), 0);

    // The texture memory layout the driver's allocator relies on.
    EXPECT_EQ(g.texCalc(0, 8, 0, kTexRgb565), 174768u); // 256x256 down to 1x1, each level rounded to 8
    EXPECT_EQ(g.texCalc(8, 8, 2, kTexP8), 256u * 64u);
    EXPECT_EQ(g.texCalc(0, 9, 0, kTexRgb565), 0u);
}

TEST(Glide3Library, RefusesOpeningWithoutInitOrWithBadArguments) {
    Api g;
    g.errorCallback(onError);
    g_errors.clear();
    EXPECT_EQ(g.open(0, 7, 0, 0, 0, 2, 1), 0u);
    g.init();
    EXPECT_EQ(g.open(0, 16, 0, 0, 0, 2, 1), 0u);
    EXPECT_EQ(g.open(0, 7, 0, 0, 0, 4, 1), 0u);
    EXPECT_EQ(g.open(0, 7, 0, 0, 1, 2, 1), 0u);
    g.select(3);
    ASSERT_EQ(g_errors.size(), 5u);
    EXPECT_EQ(g_errors[0], "grSstWinOpen - no board");
    EXPECT_EQ(g_errors[4], "grSstSelect - no such board");
    const uintptr_t ctx = g.open(0, 14, 0, 0, 0, 3, 0);
    ASSERT_NE(ctx, 0u);
    int32_t vp[4] = {};
    EXPECT_EQ(g.get(kGetViewport, 16, vp), 16u);
    EXPECT_EQ(vp[2], 1600);
    EXPECT_EQ(vp[3], 1200);
    EXPECT_EQ(g.close(ctx), 1);
    EXPECT_EQ(g.close(ctx), 0);
    g.shutdown();
}

TEST(Glide3Library, EnvironmentChoosesBoardAndUnitCounts) {
    Api g;
    g.errorCallback(onError);
    g_errors.clear();
    int32_t n = -1;
    setenv("HOCKEY_GLIDE_BOARDS", "0", 1);
    setenv("HOCKEY_GLIDE_TMUS", "1", 1);
    g.init();
    EXPECT_EQ(g.get(kGetNumBoards, 4, &n), 4u);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(g.get(kGetNumTmu, 4, &n), 4u);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(g.open(0, 7, 0, 0, 0, 2, 1), 0u);
    auto maxAddress = fn<uint32_t (*)(int)>("_grTexMaxAddress@4");
    EXPECT_EQ(maxAddress(1), 0u);
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[1], "grTexMaxAddress - no such texture unit");
    g.shutdown();
    unsetenv("HOCKEY_GLIDE_BOARDS");
    unsetenv("HOCKEY_GLIDE_TMUS");
    g.init();
    EXPECT_EQ(g.get(kGetNumTmu, 4, &n), 4u);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(maxAddress(1) + 1, 8u << 20);
    g.shutdown();
}

TEST(Glide3Library, TextureDownloadsStayInsideTextureMemory) {
    Api g;
    g.errorCallback(onError);
    g_errors.clear();
    g.init();
    auto download = fn<void (*)(int, uint32_t, uint32_t, const TexInfo*)>("_grTexDownloadMipMap@16");
    auto source = fn<void (*)(int, uint32_t, uint32_t, const TexInfo*)>("_grTexSource@16");
    auto partial = fn<void (*)(int, uint32_t, int, int, int, int, uint32_t, const void*, int, int)>(
        "_grTexDownloadMipMapLevelPartial@40");
    std::vector<uint16_t> texels(256 * 256 * 2, 0x1234);
    const TexInfo info{0, 8, 0, kTexRgb565, texels.data()};
    const uint32_t size = g.texCalc(0, 8, 0, kTexRgb565);
    download(0, (8u << 20) - size, kEvenOddBoth, &info); // fits exactly
    download(1, 0, kEvenOddBoth, &info);
    source(0, 0, kEvenOddBoth, &info);
    EXPECT_TRUE(g_errors.empty());
    download(0, (8u << 20) - size + 8, kEvenOddBoth, &info);
    download(0, 0xFFFFFFF0u, kEvenOddBoth, &info);
    const TexInfo bad{0, 8, 4, kTexRgb565, texels.data()};
    download(0, 0, kEvenOddBoth, &bad);
    source(0, 0, kEvenOddBoth, &bad);
    partial(0, (8u << 20) - 8, 0, 8, 0, kTexRgb565, kEvenOddBoth, texels.data(), 0, 0);
    partial(0, 0, 7, 8, 0, kTexRgb565, kEvenOddBoth, texels.data(), 0, 128);
    partial(0, 0, 7, 8, 0, kTexRgb565, kEvenOddBoth, texels.data(), 0, 127);
    ASSERT_EQ(g_errors.size(), 6u);
    EXPECT_EQ(g_errors[0], "grTexDownloadMipMap - texture outside texture memory");
    EXPECT_EQ(g_errors[2], "grTexDownloadMipMap - bad texture description");
    EXPECT_EQ(g_errors[5], "grTexDownloadMipMapLevelPartial - bad texture description");
    g.shutdown();
}

TEST_F(Glide3, VideoPositionPassesZeroSoARetraceWaitEnds) {
    int32_t pos = 0;
    int zeros = 0, nonZero = 0;
    for (int i = 0; i < 2 * (kH + 45); ++i) {
        ASSERT_EQ(g.get(kGetVideoPosition, 4, &pos), 4u);
        (pos == 0 ? zeros : nonZero)++;
    }
    EXPECT_EQ(zeros, 2);
    EXPECT_GT(nonZero, 0);
    int32_t pending = -1;
    EXPECT_EQ(g.get(kGetPendingBufferSwaps, 4, &pending), 4u);
    EXPECT_EQ(pending, 0);
}

TEST_F(Glide3, FillRuleCoversSharedEdgesExactlyOnce) {
    // Additive blending: a pixel drawn twice would read 2 x 16.
    g.blend(kBlendOne, kBlendOne, kBlendOne, kBlendZero);
    const uint32_t c = 0xFF101010;
    // A fan of triangles around a centre at odd sub-pixel positions.
    const float cx = 100.3f, cy = 100.7f;
    const float ring[][2] = {
        {60.1f, 50.5f}, {140.5f, 55.25f}, {150.75f, 130.5f}, {100.5f, 150.5f}, {55.5f, 140.1f}};
    for (int i = 0; i < 5; ++i) {
        const Vertex a = vtx(cx, cy, c), b = vtx(ring[i][0], ring[i][1], c),
                     d = vtx(ring[(i + 1) % 5][0], ring[(i + 1) % 5][1], c);
        g.tri(&a, &b, &d);
    }
    const std::vector<uint16_t> px = back();
    int once = 0;
    for (uint16_t p : px) {
        ASSERT_TRUE(p == 0 || p == rgb565(16, 16, 16)) << std::hex << p;
        once += p != 0;
    }
    EXPECT_EQ(uint64_t(once), stats().pixelsWritten);

    // An axis-aligned rectangle on pixel edges covers exactly its pixels.
    g.clear(0xFF000000, 0, 0xFFFF);
    g.hostReset();
    rect(10, 10, 20, 15, 0xFFFFFFFF);
    EXPECT_EQ(stats().pixelsWritten, 50u);
    EXPECT_EQ(pixel(10, 10), 0xFFFF);
    EXPECT_EQ(pixel(19, 14), 0xFFFF);
    EXPECT_EQ(pixel(20, 14), 0);
    EXPECT_EQ(pixel(19, 15), 0);
    EXPECT_EQ(pixel(9, 10), 0);
}

TEST_F(Glide3, GouraudTriangleMatchesItsGolden) {
    const Vertex a = vtx(20.25f, 30.5f, 0xFFFF0000), b = vtx(600.5f, 80.75f, 0xFF00FF00),
                 c = vtx(250.125f, 460.0f, 0xFF0000FF);
    g.tri(&a, &b, &c);
    const std::vector<uint16_t> px = back();
    // Near each corner the corner's colour, towards the middle a mix.
    EXPECT_EQ(px[31 * kW + 22] >> 11, 31);
    EXPECT_EQ((px[81 * kW + 595] >> 5) & 63, 63);
    EXPECT_EQ(px[455 * kW + 250] & 31, 31);
    EXPECT_EQ(fnv(px.data(), px.size()), 0x9c4824c90f53952aull);

    // The same triangle given in the other winding draws the same pixels.
    g.clear(0xFF000000, 0, 0xFFFF);
    g.tri(&a, &c, &b);
    EXPECT_EQ(back(), px);
    const Stats s = stats();
    EXPECT_EQ(s.trianglesSubmitted, 2u);
    EXPECT_EQ(s.trianglesDrawn, 2u);
}

TEST_F(Glide3, RowBandsDrawTheSamePixelsAsTheWhole) {
    // Rows drawn in separate bands (here through the clip window) must come
    // out identical to one pass: nothing carries from one row to the next.
    g.dither(kDither4x4);
    g.depthMode(kDepthW);
    g.depthFunc(kCmpLess);
    const Vertex a = vtx(13.3f, 7.9f, 0xFF10E040, 0, 0.9f), b = vtx(631.1f, 203.4f, 0x80F02080, 0, 0.05f),
                 c = vtx(97.6f, 473.2f, 0xC02040F0, 0, 0.3f);
    g.tri(&a, &b, &c);
    const std::vector<uint16_t> whole = back();
    g.clear(0xFF000000, 0, 0xFFFF);
    for (uint32_t y = 0; y < uint32_t(kH); y += 37) {
        g.clip(0, y, kW, std::min<uint32_t>(y + 37, kH));
        g.tri(&a, &b, &c);
    }
    g.clip(0, 0, kW, kH);
    EXPECT_EQ(back(), whole);
}

TEST_F(Glide3, CullModeAndDegenerateTriangles) {
    const Vertex a = vtx(10, 10, 0xFFFFFFFF), b = vtx(50, 10, 0xFFFFFFFF), c = vtx(10, 50, 0xFFFFFFFF);
    g.cull(kCullNegative);
    g.tri(&a, &b, &c); // positive area in window coordinates
    g.tri(&a, &c, &b);
    g.cull(kCullPositive);
    g.tri(&a, &b, &c);
    g.cull(kCullOff);
    g.tri(&a, &a, &c);
    const Vertex nan = vtx(std::nanf(""), 10, 0xFFFFFFFF), distant = vtx(1e30f, 10, 0xFFFFFFFF);
    g.tri(&nan, &b, &c);
    g.tri(&distant, &b, &c);
    const Stats s = stats();
    EXPECT_EQ(s.trianglesSubmitted, 6u);
    EXPECT_EQ(s.trianglesDrawn, 1u);
    EXPECT_EQ(s.trianglesCulled, 5u);
}

TEST_F(Glide3, DepthCompareFunctionsAgainstAStoredDepth) {
    struct Case {
        int func;
        float z;
        bool drawn;
    };
    const Case cases[] = {
        {kCmpNever, 100, false},       {kCmpLess, 0x3FFF, true},    {kCmpLess, 0x4000, false},
        {kCmpEqual, 0x4000, true},     {kCmpEqual, 0x4001, false},  {kCmpLequal, 0x4000, true},
        {kCmpLequal, 0x4001, false},   {kCmpGreater, 0x4001, true}, {kCmpGreater, 0x4000, false},
        {kCmpNotequal, 0x4000, false}, {kCmpNotequal, 7, true},     {kCmpGequal, 0x4000, true},
        {kCmpGequal, 0x3FFF, false},   {kCmpAlways, 0xFFFF, true}};
    g.depthMode(kDepthZ);
    for (const Case& k : cases) {
        g.depthMask(1);
        g.clear(0xFF000000, 0, 0x4000);
        g.depthFunc(k.func);
        rect(0, 0, 8, 8, 0xFFFFFFFF, k.z);
        EXPECT_EQ(pixel(3, 3) != 0, k.drawn) << k.func << " " << k.z;
        EXPECT_EQ(depthAt(3, 3), k.drawn ? uint16_t(k.z) : 0x4000) << k.func;
    }
    // Depth mask off: tested, but the depth stays.
    g.clear(0xFF000000, 0, 0x4000);
    g.depthMask(0);
    g.depthFunc(kCmpLess);
    rect(0, 0, 8, 8, 0xFFFFFFFF, 0x100);
    EXPECT_NE(pixel(3, 3), 0);
    EXPECT_EQ(depthAt(3, 3), 0x4000);
    // Bias moves the compared (and written) value.
    g.depthMask(1);
    g.clear(0xFF000000, 0, 0x4000);
    g.depthBias(0x10);
    rect(0, 0, 8, 8, 0xFFFFFFFF, 0x3FF8);
    EXPECT_EQ(pixel(3, 3), 0);
    g.depthBias(-0x10);
    rect(0, 0, 8, 8, 0xFFFFFFFF, 0x3FF8);
    EXPECT_NE(pixel(3, 3), 0);
    EXPECT_EQ(depthAt(3, 3), 0x3FE8);
}

TEST_F(Glide3, DepthTestedTrianglesMatchTheirGolden) {
    // Two interpenetrating triangles, Z then W buffered: the nearer wins per
    // pixel whatever the order of drawing, except where they tie.
    const Vertex a0 = vtx(50, 50, 0xFFFF0000, 1000, 1.0f), a1 = vtx(500, 100, 0xFFFF0000, 60000, 0.01f),
                 a2 = vtx(200, 400, 0xFFFF0000, 30000, 0.5f);
    const Vertex b0 = vtx(60, 300, 0xFF00FF00, 60000, 0.01f), b1 = vtx(550, 380, 0xFF00FF00, 1000, 1.0f),
                 b2 = vtx(300, 40, 0xFF00FF00, 20000, 0.4f);
    g.depthFunc(kCmpLess);
    g.depthMask(1);
    for (int mode : {kDepthZ, kDepthW}) {
        g.depthMode(mode);
        g.clear(0xFF000000, 0, 0xFFFF);
        g.tri(&a0, &a1, &a2);
        g.tri(&b0, &b1, &b2);
        const std::vector<uint16_t> first = back();
        g.clear(0xFF000000, 0, 0xFFFF);
        g.tri(&b0, &b1, &b2);
        g.tri(&a0, &a1, &a2);
        const std::vector<uint16_t> second = back();
        // Only ties along the line where the two meet depend on the order.
        int differ = 0;
        for (size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
        EXPECT_LT(differ, 300) << mode;
        EXPECT_EQ(fnv(first.data(), first.size()),
                  mode == kDepthZ ? 0x6a0fee74ef52a88aull : 0x31109d7739e0ebb2ull)
            << mode;
        EXPECT_EQ(pixel(60, 58), rgb565(255, 0, 0)) << mode;   // near a0
        EXPECT_EQ(pixel(540, 376), rgb565(0, 255, 0)) << mode; // near b1
    }
}

TEST_F(Glide3, BlendFactorPairsTheDriverUses) {
    struct Case {
        int src, dst;
        uint32_t colour;
        double r, g, b; // over the stored destination, which reads back as (206, 101, 41)
    };
    const Case cases[] = {
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, 0x80FF0000, 230.6, 50.3, 20.4},
        {kBlendSrcAlpha, kBlendOne, 0x8040FF00, 238.1, 229.0, 41.0},
        {kBlendZero, kBlendOneMinusSrcAlpha, 0x40FFFFFF, 154.3, 75.6, 30.7},
        {kBlendColour, kBlendZero, 0xFF808080, 103.4, 50.7, 20.6},
        {kBlendOne, kBlendZero, 0x00123456, 18, 52, 86},
    };
    for (const Case& k : cases) {
        g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        rect(0, 0, 4, 4, 0xFFC86428);
        g.blend(k.src, k.dst, kBlendOne, kBlendZero);
        rect(0, 0, 4, 4, k.colour);
        const uint16_t p = pixel(1, 1);
        // Written by truncation to 5-6-5: the read-back lies up to one step below.
        const int r = (p >> 11) << 3, gg = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
        EXPECT_NEAR(r + 3.5, k.r, 5) << k.src << "," << k.dst;
        EXPECT_NEAR(gg + 1.5, k.g, 3) << k.src << "," << k.dst;
        EXPECT_NEAR(b + 3.5, k.b, 5) << k.src << "," << k.dst;
    }
}

TEST_F(Glide3, BlendedShadedSceneMatchesItsGolden) {
    g.depthMode(kDepthW);
    g.depthFunc(kCmpLess);
    rect(0, 0, kW, kH, 0xFF204060, 0, 0.2f);
    g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
    g.dither(kDither4x4);
    const Vertex a = vtx(100, 40, 0x20FFFF00, 0, 0.5f), b = vtx(620, 200, 0xE000FFFF, 0, 0.5f),
                 c = vtx(30, 470, 0x80FF00FF, 0, 0.5f);
    g.tri(&a, &b, &c);
    g.blend(kBlendSrcAlpha, kBlendOne, kBlendOne, kBlendZero);
    const Vertex d = vtx(320, 10, 0xFF400000, 0, 0.1f), e = vtx(630, 470, 0x80004000, 0, 0.1f),
                 f = vtx(10, 300, 0x00000040, 0, 0.1f);
    g.tri(&d, &e, &f); // behind the first: only where that one is absent
    const std::vector<uint16_t> px = back();
    EXPECT_EQ(fnv(px.data(), px.size()), 0xedd6c1e75169f131ull);
}

TEST_F(Glide3, AlphaTestRejectsBeforeDepthIsWritten) {
    g.depthMode(kDepthZ);
    g.depthFunc(kCmpAlways);
    g.alphaTest(kCmpGreater);
    g.alphaRef(128);
    rect(0, 0, 4, 4, 0x80FFFFFF, 100);
    EXPECT_EQ(pixel(1, 1), 0);
    EXPECT_EQ(depthAt(1, 1), 0xFFFF);
    rect(0, 0, 4, 4, 0x81FFFFFF, 100);
    EXPECT_EQ(pixel(1, 1), 0xFFFF);
    EXPECT_EQ(depthAt(1, 1), 100);
    g.alphaTest(kCmpGequal);
    g.alphaRef(16);
    rect(4, 0, 8, 4, 0x10FFFFFF);
    EXPECT_EQ(pixel(5, 1), 0xFFFF);
}

TEST_F(Glide3, CombineWithConstantAndScaledColours) {
    // Constant colour never set: opaque white.
    g.colourCombine(kFuncLocal, kFactorZero, kLocalConstant, kOtherTexture, 0);
    rect(0, 0, 4, 4, 0xFF102030);
    EXPECT_EQ(pixel(1, 1), 0xFFFF);
    // Texture (white until a texture unit feeds it) times iterated colour.
    g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    rect(0, 0, 4, 4, 0xFF804020);
    EXPECT_EQ(pixel(1, 1), rgb565(0x80, 0x40, 0x20));
    // Inverted.
    g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherTexture, 1);
    rect(0, 0, 4, 4, 0xFF000000);
    EXPECT_EQ(pixel(1, 1), 0xFFFF);
    // Alpha from the constant through the alpha combine feeds blending.
    g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherTexture, 0);
    g.alphaCombine(kFuncScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
    g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
    rect(0, 0, 4, 4, 0x00F80000); // iterated alpha 0, combined alpha 255
    EXPECT_EQ(pixel(1, 1), rgb565(0xF8, 0, 0));
}

TEST_F(Glide3, ClearHonoursClipAndMasks) {
    g.clip(10, 20, 30, 40);
    g.clear(0xFFFFFFFF, 0, 0x1234);
    EXPECT_EQ(pixel(10, 20), 0xFFFF);
    EXPECT_EQ(pixel(29, 39), 0xFFFF);
    EXPECT_EQ(pixel(30, 39), 0);
    EXPECT_EQ(pixel(9, 20), 0);
    EXPECT_EQ(depthAt(10, 20), 0x1234);
    EXPECT_EQ(depthAt(30, 20), 0xFFFF);
    // Depth only.
    g.colourMask(0, 0);
    g.clear(0xFF0000FF, 0, 0x0042);
    g.colourMask(1, 1);
    EXPECT_EQ(pixel(15, 25), 0xFFFF);
    EXPECT_EQ(depthAt(15, 25), 0x0042);
    // Colour only.
    g.depthMask(0);
    g.clear(0xFF0000FF, 0, 0x0999);
    EXPECT_EQ(pixel(15, 25), rgb565(0, 0, 255));
    EXPECT_EQ(depthAt(15, 25), 0x0042);
    // Drawing is clipped too.
    rect(0, 0, kW, kH, 0xFFFF0000);
    EXPECT_EQ(pixel(15, 25), rgb565(255, 0, 0));
    EXPECT_EQ(pixel(31, 25), 0);
    EXPECT_EQ(stats().pixelsWritten, 400u);
}

TEST_F(Glide3, AWindowStartsFromTheDefaultState) {
    g.colourMask(0, 0);
    g.depthMode(kDepthZ);
    g.depthFunc(kCmpNever);
    g.clip(0, 0, 1, 1);
    ASSERT_EQ(g.close(ctx), 1);
    ctx = g.open(0, 7, 0, 0, 0, 2, 1);
    ASSERT_NE(ctx, 0u);
    g.layout(kParamPARGB, 16, kParamEnable);
    g.dither(kDitherOff);
    rect(0, 0, 4, 4, 0xFF808080);
    EXPECT_EQ(pixel(2, 2), rgb565(0x80, 0x80, 0x80));
}

TEST_F(Glide3, DitherIsOrderedAndFixed) {
    g.dither(kDither4x4);
    rect(0, 0, 8, 8, 0xFF848484); // between two 5-bit levels
    std::vector<uint16_t> block(64);
    ASSERT_EQ(g.readRegion(kBufferBack, 0, 0, 8, 8, 16, block.data()), 1);
    int low = 0, high = 0;
    for (uint16_t p : block) (p >> 11) == 16 ? ++low : ((p >> 11) == 17 ? ++high : 0);
    EXPECT_EQ(low + high, 64);
    EXPECT_GT(high, 0);
    EXPECT_GT(low, high);
    EXPECT_EQ(block[0], block[4]); // period 4
    EXPECT_EQ(block[0], block[32]);
    g.dither(kDither2x2);
    rect(0, 0, 8, 8, 0xFF848484);
    ASSERT_EQ(g.readRegion(kBufferBack, 0, 0, 8, 8, 16, block.data()), 1);
    EXPECT_EQ(block[0], block[2]); // period 2
    EXPECT_EQ(block[0], block[16]);
    EXPECT_NE(block[0], block[1]);
    g.dither(kDitherOff);
    rect(0, 0, 8, 8, 0xFF848484);
    EXPECT_EQ(pixel(5, 6), rgb565(0x84, 0x84, 0x84));
}

TEST_F(Glide3, PointsLandOnTheirPixel) {
    const Vertex p = vtx(5.7f, 3.2f, 0xFFFFFFFF), off = vtx(-0.5f, 3.0f, 0xFFFFFFFF);
    g.point(&p);
    g.point(&off);
    EXPECT_EQ(pixel(5, 3), 0xFFFF);
    EXPECT_EQ(stats().pixelsWritten, 1u);
}

TEST_F(Glide3, FrameBufferLocksAndRegions) {
    LfbInfo r{}, w{};
    r.size = w.size = 20;
    ASSERT_EQ(g.lock(kLfbReadOnly, kBufferBack, kLfbWriteAny, kOriginUpperLeft, 0, &r), 1);
    ASSERT_EQ(g.lock(kLfbWriteOnly, kBufferBack, kLfbWriteAny, kOriginUpperLeft, 0, &w), 1);
    EXPECT_EQ(r.pointer, w.pointer);
    EXPECT_EQ(r.stride, uint32_t(kW * 2));
    static_cast<uint16_t*>(w.pointer)[7 * kW + 9] = 0xABCD;
    EXPECT_EQ(g.unlock(kLfbWriteOnly, kBufferBack), 1);
    EXPECT_EQ(g.unlock(kLfbReadOnly, kBufferBack), 1);
    EXPECT_EQ(g.unlock(kLfbReadOnly, kBufferBack), 0); // nothing held
    EXPECT_EQ(pixel(9, 7), 0xABCD);
    LfbInfo small{};
    small.size = 12;
    EXPECT_EQ(g.lock(kLfbReadOnly, kBufferBack, kLfbWriteAny, kOriginUpperLeft, 0, &small), 0);

    const uint16_t src[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(g.writeRegion(kBufferBack, kW - 3, kH - 2, 0, 3, 2, 0, 6, src), 1);
    uint16_t got[6] = {};
    EXPECT_EQ(g.readRegion(kBufferBack, kW - 3, kH - 2, 3, 2, 6, got), 1);
    EXPECT_EQ(std::memcmp(got, src, sizeof src), 0);
    // Outside the buffer, short strides and other formats are refused.
    EXPECT_EQ(g.writeRegion(kBufferBack, kW - 2, 0, 0, 3, 1, 0, 6, src), 0);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, kH - 1, 1, 2, 2, got), 0);
    EXPECT_EQ(g.readRegion(kBufferBack, 0xFFFFFFFFu, 0, 2, 1, 4, got), 0);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, 3, 1, 4, got), 0);
    EXPECT_EQ(g.writeRegion(kBufferBack, 0, 0, 4, 1, 1, 0, 4, src), 0);
}

struct Presented {
    int calls = 0;
    uint16_t first = 0;
    uint64_t frame = 0;
};

void onPresent(void* user, const Frame* f) {
    auto* p = static_cast<Presented*>(user);
    ++p->calls;
    p->first = f->pixels[0];
    p->frame = f->frame;
}

class Glide3Triple : public Glide3 {
  protected:
    int buffers() const override { return 3; }
};

TEST_F(Glide3Triple, SwapRotatesThreeBuffersAndPresentsTheNewFront) {
    Presented seen;
    g.hostSetPresent(onPresent, &seen);
    Frame before{};
    const uint64_t start = g.hostFrame(&before) ? before.frame : 0;
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    for (int i = 0; i < 3; ++i) {
        g.clear(colours[i], 0, 0xFFFF);
        g.swap(1);
    }
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(seen.frame, start + 3);
    Frame f{};
    ASSERT_EQ(g.hostFrame(&f), 1);
    EXPECT_EQ(f.width, kW);
    EXPECT_EQ(f.height, kH);
    EXPECT_EQ(f.stride, kW * 2);
    EXPECT_EQ(f.pixels[kW * kH - 1], rgb565(0, 0, 255));
    // The ring: the buffer cleared first is the back buffer again, untouched.
    EXPECT_EQ(pixel(0, 0, kBufferBack), rgb565(255, 0, 0));
    EXPECT_EQ(pixel(0, 0, kBufferFront), rgb565(0, 0, 255));
    g.swap(1);
    EXPECT_EQ(seen.first, rgb565(255, 0, 0));
    EXPECT_EQ(pixel(0, 0, kBufferBack), rgb565(0, 255, 0));
}

TEST_F(Glide3, FrontBufferDrawingIsShownOnRefresh) {
    Presented seen;
    g.hostSetPresent(onPresent, &seen);
    EXPECT_EQ(g.hostRefresh(), 0);
    g.renderBuffer(kBufferFront);
    rect(0, 0, 4, 4, 0xFFFFFFFF);
    EXPECT_EQ(g.hostRefresh(), 1);
    EXPECT_EQ(seen.first, 0xFFFF);
    EXPECT_EQ(g.hostRefresh(), 0);
    // A write lock of the front buffer.
    LfbInfo w{};
    w.size = 20;
    ASSERT_EQ(g.lock(kLfbWriteOnly, kBufferFront, kLfbWriteAny, kOriginUpperLeft, 0, &w), 1);
    static_cast<uint16_t*>(w.pointer)[0] = 0x1234;
    g.unlock(kLfbWriteOnly, kBufferFront);
    EXPECT_EQ(g.hostRefresh(), 1);
    EXPECT_EQ(seen.first, 0x1234);
    // A region write.
    const uint16_t v = 0x0F0F;
    EXPECT_EQ(g.writeRegion(kBufferFront, 0, 0, 0, 1, 1, 0, 2, &v), 1);
    EXPECT_EQ(g.hostRefresh(), 1);
    EXPECT_EQ(seen.first, 0x0F0F);
    EXPECT_EQ(seen.calls, 3);
}

} // namespace
