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
    // The members follow the byte offsets that SetUp and openScene hand to the layout call:
    // position at 0, z at 8, q at 12, argb at 16, s0 at 24 and s1 at 32. Moving or adding a member
    // means changing those numbers too. argb2 sits at 20 and no layout call ever names it.
    float x, y, z, q;
    uint32_t argb, argb2;
    float s0, t0, s1, t1;
};
// The offsets in the layout calls are plain numbers, so the struct must have no padding: ten
// members of four bytes make 40. A wider member would shift all that follow it, and the rasteriser
// would read the wrong words.
static_assert(sizeof(Vertex) == 40);

// The texture coordinates stay zero, so this helper serves untextured drawing; tvtx fills them in.
// The default q of 1 means w = 1, which leaves attributes linear across the screen.
Vertex vtx(float x, float y, uint32_t argb, float z = 0.0f, float q = 1.0f) {
    return Vertex{x, y, z, q, argb, 0, 0, 0, 0, 0};
}

// The number after '@' is the size of the arguments at four bytes each, so _grSstWinOpen@28 takes
// seven and _grBufferClear@12 three. Several of these names are not used by Api and are checked
// for presence alone.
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

// The handle is made on the first call and kept for the life of the process, and a failed load is
// kept just the same. As the library is never unloaded, what it holds outside a window, such as
// its frame number, carries on from one test to the next.
void* library() {
    static void* handle = [] {
        // Read once only, so a change of the variable after the first lookup has no effect. An
        // unset or an empty variable both fall back to the directory compiled in.
        const char* dir = std::getenv("HOCKEY_GAME_DIR");
        const std::string path = std::string(dir && *dir ? dir : GLIDE3_GAME_DIR) + "/libglide3x.so";
        // RTLD_NOW resolves the library's own undefined symbols here, so a broken build fails at
        // loading, where dlerror can tell why, and not half-way through a test. RTLD_LOCAL keeps
        // its symbols out of the global scope, which leaves this handle as the way to them.
        return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }();
    return handle;
}

// Looks a decorated name up as the module layer does: as asked, then with
// '@' turned into '$'.
void* lookup(const char* name) {
    if (void* p = dlsym(library(), name)) return p;
    std::string n = name;
    // _grGlideInit@0 becomes _grGlideInit$0. The GNU tools take '@' in an ELF symbol name as the
    // start of a version, so a library cannot easily export the name in its first form.
    for (char& c : n)
        if (c == '@') c = '$';
    return dlsym(library(), n.c_str());
}

template <class F>
F fn(const char* name) {
    // The cast is not checked by anything: the type given must match the entry point's real
    // signature, or the call passes its arguments wrongly without a diagnostic.
    return reinterpret_cast<F>(lookup(name));
}

// Every pointer is resolved by its initialiser when an Api is built, so a test needs only to
// declare one. The object holds no state of its own: two of them reach the same library. A name
// that is not found leaves a null pointer, which shows only when it is called;
// ExportsEveryNameTheDriverBinds reports such names directly. The host functions are looked up
// with dlsym under their names as they stand.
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
    void (*texDownload)(int, uint32_t, uint32_t, const TexInfo*) =
        fn<void (*)(int, uint32_t, uint32_t, const TexInfo*)>("_grTexDownloadMipMap@16");
    void (*texSource)(int, uint32_t, uint32_t, const TexInfo*) =
        fn<void (*)(int, uint32_t, uint32_t, const TexInfo*)>("_grTexSource@16");
    void (*texTable)(int, const void*) = fn<void (*)(int, const void*)>("_grTexDownloadTable@8");
    void (*texFilter)(int, int, int) = fn<void (*)(int, int, int)>("_grTexFilterMode@12");
    void (*texClamp)(int, int, int) = fn<void (*)(int, int, int)>("_grTexClampMode@12");
    void (*texMipMap)(int, int, int) = fn<void (*)(int, int, int)>("_grTexMipMapMode@12");
    void (*texLodBias)(int, float) = fn<void (*)(int, float)>("_grTexLodBiasValue@8");
    void (*texCombine)(int, int, int, int, int, int,
                       int) = fn<void (*)(int, int, int, int, int, int, int)>("_grTexCombine@28");
    void (*chromaMode)(int) = fn<void (*)(int)>("_grChromakeyMode@4");
    void (*chromaValue)(uint32_t) = fn<void (*)(uint32_t)>("_grChromakeyValue@4");
    void (*fogMode)(int) = fn<void (*)(int)>("_grFogMode@4");
    void (*fogTable)(const uint8_t*) = fn<void (*)(const uint8_t*)>("_grFogTable@4");
    void (*fogColour)(uint32_t) = fn<void (*)(uint32_t)>("_grFogColorValue@4");
    void (*gamma)(float, float, float) = fn<void (*)(float, float, float)>("_guGammaCorrectionRGB@12");
    void (*aaTri)(const void*, const void*, const void*, int, int, int) =
        fn<void (*)(const void*, const void*, const void*, int, int, int)>("_grAADrawTriangle@24");
    int (*hostFrameRgb)(uint32_t*,
                        int32_t) = reinterpret_cast<int (*)(uint32_t*, int32_t)>(dlsym(library(),
                                                                                       kHostFrameRgb));
};

// The size of the window that resolution 7 opens, which the swap test checks against the presented
// frame. Whole-buffer reads, strides and the pixel indices in the tests all rest on it.
constexpr int kW = 640, kH = 480;

// Each pixel goes in low byte first and then high byte, by shifts and not through memory, so the
// result does not depend on the machine's byte order. The goldens were made with exactly this
// start value, multiplier and order; changing any of them changes every golden although no pixel
// has moved.
uint64_t fnv(const uint16_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) {
        h = (h ^ (p[i] & 0xFF)) * 1099511628211ull;
        h = (h ^ (p[i] >> 8)) * 1099511628211ull;
    }
    return h;
}

// Shared by all tests and filled by onError, so a test that counts messages clears it first. A
// fatal report gets a suffix, which means that comparing with a bare text such as "grSstWinOpen -
// no board" also checks that the report was not fatal.
std::vector<std::string> g_errors;
void onError(const char* text, int fatal) {
    g_errors.push_back(std::string(text) + (fatal ? " (fatal)" : ""));
}

// Opens a window for each test, puts the pipeline into a plain state where a vertex colour reaches
// the buffer unchanged but for the cut to 5-6-5, and closes it all afterwards. The helpers read
// pixels back through the library's own entry points, so a test checks drawing and read-back
// together.
class Glide3 : public ::testing::Test {
  protected:
    // The order matters: opening is refused before init, the callback must be in place before
    // anything can be reported, and the state is set after opening because a new window starts
    // from the defaults.
    void SetUp() override {
        ASSERT_NE(library(), nullptr) << dlerror();
        g.init();
        g.errorCallback(onError);
        g_errors.clear();
        // The arguments that vary in these tests are the second, which picks the resolution, and
        // the last two, the number of colour buffers and whether there is a depth buffer. Zero
        // means that the window was refused.
        ctx = g.open(0, 7, 0, 0, 0, buffers(), 1);
        ASSERT_NE(ctx, 0u);
        // The driver's set-up after opening.
        g.coordSpace(0);
        for (uint32_t p :
             {kParamW, kParamFog, kParamA, kParamRGB, kParamST1, kParamST2, kParamQ0, kParamQ1, kParamQ2})
            g.layout(p, 0, kParamDisable);
        g.layout(kParamXY, 0, kParamEnable);
        // The second argument is the byte offset in Vertex. Only the parameters enabled here are
        // read from a vertex; the loop above has switched the others off.
        g.layout(kParamZ, 8, kParamEnable);
        g.layout(kParamQ, 12, kParamEnable);
        g.layout(kParamPARGB, 16, kParamEnable);
        g.layout(kParamST0, 24, kParamEnable);
        g.cull(kCullOff);
        g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherTexture, 0);
        g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherTexture, 0);
        // Without dithering a constant colour gives the same 5-6-5 value at every pixel, which is
        // what rgb565 computes and the exact comparisons need. Tests about dithering turn it back
        // on.
        g.dither(kDitherOff);
        g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        g.depthMode(kDepthOff);
        g.alphaTest(kCmpAlways);
        g.renderBuffer(kBufferBack);
        g.colourMask(1, 1);
        g.depthMask(1);
        // Comes after the masks and the choice of buffer, since a clear obeys both. The depth
        // 0xFFFF is the farthest one, so the first thing drawn under "less" passes unless it lies
        // at that very depth.
        g.clear(0xFF000000, 0, 0xFFFF);
        // The counters belong to the library and not to the window, so without this a test would
        // see what earlier tests drew as well. Tests can then compare them with exact numbers.
        g.hostReset();
    }
    void TearDown() override {
        EXPECT_EQ(g.close(ctx), 1);
        g.shutdown();
        // Tests register a local object as the user pointer, and the library stays loaded after
        // they end. Taking the callback out here keeps later tests from calling it with an object
        // that is gone.
        g.hostSetPresent(nullptr, nullptr);
    }
    // Virtual so that a derived fixture can open its window with another number of buffers through
    // the same SetUp.
    virtual int buffers() const { return 2; }

    // The back buffer as drawn so far.
    std::vector<uint16_t> back() {
        // The stride is in bytes, two for each pixel, and the vector has no gap between rows, so
        // pixel (x, y) is at y * kW + x. The tests index the result that way.
        std::vector<uint16_t> px(size_t(kW) * kH);
        EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, kW, kH, kW * 2, px.data()), 1);
        return px;
    }
    // One region read of a single pixel, so it suits spot checks; loops over the whole window use
    // back() instead. Queued drawing must be finished before the value is taken, which makes each
    // call a point where the library waits for its workers.
    uint16_t pixel(int x, int y, int buffer = kBufferBack) {
        uint16_t v = 0;
        EXPECT_EQ(g.readRegion(buffer, x, y, 1, 1, 2, &v), 1);
        return v;
    }
    uint16_t depthAt(int x, int y) {
        LfbInfo info{};
        // The caller states how large its structure is, and a lock with too small a size is
        // refused, as FrameBufferLocksAndRegions checks with 12. The field has to be set before
        // the call.
        info.size = sizeof info;
        EXPECT_EQ(g.lock(kLfbReadOnly, kBufferAux, kLfbWriteAny, kOriginUpperLeft, 0, &info), 1);
        // The stride comes in bytes and the pointer counts 16-bit values, hence the division by
        // two. The value is copied out before the unlock, after which the pointer must not be
        // used.
        const uint16_t d = static_cast<const uint16_t*>(info.pointer)[y * int(info.stride / 2) + x];
        g.unlock(kLfbReadOnly, kBufferAux);
        return d;
    }
    // Draws two triangles of the same winding that share the diagonal from a to c. All corners
    // have the same colour, depth and q, so nothing varies inside. A pixel belongs to the
    // rectangle when its centre does: rect(10, 10, 20, 15) covers columns 10 to 19 and rows 10 to
    // 14. The fill rule gives each pixel on the diagonal to one triangle only, which matters once
    // blending is on.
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
    // TearDown closes whatever window this names, so a test that closes and opens one itself must
    // store the new handle here.
    uintptr_t ctx = 0;
};

// Cuts the low bits off and does not round, as the rasteriser does with dithering off: 0x84 is
// 132, and 132 >> 3 gives red level 16. rgb565(16, 16, 16) is 2, 4 and 2 in the three fields,
// 0x1082 together. Arguments must lie in 0 to 255, because a larger one would spill into the field
// above.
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
    // The return value is the number of bytes written, four for a single number, and zero when the
    // question is not answered. Neither init nor open has been called in this test, so these
    // answers must be available without them.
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
    // The size comes back in bytes and a null output asks for the size alone: 16 resolutions times
    // 3 buffer counts times 2 for depth, at 16 bytes an entry, is 1536.
    EXPECT_EQ(g.queryRes(&any, nullptr), 16 * 3 * 2 * 16);
    // Fixes the resolution at 14 and asks for depth, leaving the other two open. That leaves one
    // entry for each of 1, 2 and 3 colour buffers, three entries or 48 bytes.
    const Resolution withDepth{14, kQueryAny, kQueryAny, 1};
    std::vector<Resolution> out(size_t(g.queryRes(&withDepth, nullptr)) / 16);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(g.queryRes(&withDepth, out.data()), 48);
    uint32_t most = 0;
    for (const Resolution& r : out) {
        // Takes the largest count instead of looking at fixed positions, so the test does not
        // depend on the order in which the entries are listed.
        most = std::max(most, r.colourBuffers);
        EXPECT_EQ(r.auxBuffers, 1u);
    }
    EXPECT_EQ(most, 3u);
    // Resolutions run from 0 to 15, so 16 matches nothing and the size is zero.
    const Resolution bad{16, kQueryAny, kQueryAny, kQueryAny};
    EXPECT_EQ(g.queryRes(&bad, nullptr), 0);

    // The texture memory layout the driver's allocator relies on.
    EXPECT_EQ(g.texCalc(0, 8, 0, kTexRgb565), 174768u); // 256x256 down to 1x1, each level rounded to 8
    // One level only, with the longer side 256 and an aspect of 2, which makes the other side 256
    // >> 2 = 64. A palette index takes one byte.
    EXPECT_EQ(g.texCalc(8, 8, 2, kTexP8), 256u * 64u);
    // The largest level is 8, a side of 256. Asking for 9 gives zero instead of a size.
    EXPECT_EQ(g.texCalc(0, 9, 0, kTexRgb565), 0u);
}

TEST(Glide3Library, RefusesOpeningWithoutInitOrWithBadArguments) {
    Api g;
    g.errorCallback(onError);
    g_errors.clear();
    // The first of five refusals, each of which adds one message: no init, a resolution past the
    // last, four colour buffers, an unaccepted fifth argument, and a board that does not exist.
    // The order of the calls is the order of the messages checked below.
    EXPECT_EQ(g.open(0, 7, 0, 0, 0, 2, 1), 0u);
    g.init();
    EXPECT_EQ(g.open(0, 16, 0, 0, 0, 2, 1), 0u);
    EXPECT_EQ(g.open(0, 7, 0, 0, 0, 4, 1), 0u);
    EXPECT_EQ(g.open(0, 7, 0, 0, 1, 2, 1), 0u);
    g.select(3);
    ASSERT_EQ(g_errors.size(), 5u);
    EXPECT_EQ(g_errors[0], "grSstWinOpen - no board");
    EXPECT_EQ(g_errors[4], "grSstSelect - no such board");
    // Opens with valid values after all the refusals, to show that they left nothing behind: 1600
    // x 1200 with three colour buffers and no depth.
    const uintptr_t ctx = g.open(0, 14, 0, 0, 0, 3, 0);
    ASSERT_NE(ctx, 0u);
    // Four numbers, 16 bytes; the third and fourth are the width and height of the window.
    int32_t vp[4] = {};
    EXPECT_EQ(g.get(kGetViewport, 16, vp), 16u);
    EXPECT_EQ(vp[2], 1600);
    EXPECT_EQ(vp[3], 1200);
    EXPECT_EQ(g.close(ctx), 1);
    // Closing the same handle a second time finds no open window and returns 0.
    EXPECT_EQ(g.close(ctx), 0);
    g.shutdown();
}

TEST(Glide3Library, EnvironmentChoosesBoardAndUnitCounts) {
    Api g;
    g.errorCallback(onError);
    g_errors.clear();
    int32_t n = -1;
    // Both variables are set before init, because that is when the library must take them up. With
    // no boards even a well-formed open is refused, and with one unit the second has no address
    // range.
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
    // Only the open and the address query may report: init and the two questions about counts must
    // pass quietly even with no board.
    ASSERT_EQ(g_errors.size(), 2u);
    EXPECT_EQ(g_errors[1], "grTexMaxAddress - no such texture unit");
    g.shutdown();
    // Removed so that the rest of the process gets the defaults back, which the second init then
    // checks: two units, each with 8 MB of memory. The greatest address is that of the last byte,
    // hence the one added below.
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
    // Twice the texels of the largest level, 131072 values or 262144 bytes. The whole chain takes
    // 174768 bytes, so every accepted download reads inside the vector.
    std::vector<uint16_t> texels(256 * 256 * 2, 0x1234);
    const TexInfo info{0, 8, 0, kTexRgb565, texels.data()};
    const uint32_t size = g.texCalc(0, 8, 0, kTexRgb565);
    // With a size of 174768 bytes the start is 8213840 and the last byte used is the last one of
    // the 8 MB. The same download moved up by 8 bytes, further down, has to be refused.
    download(0, (8u << 20) - size, kEvenOddBoth, &info); // fits exactly
    download(1, 0, kEvenOddBoth, &info);
    source(0, 0, kEvenOddBoth, &info);
    EXPECT_TRUE(g_errors.empty());
    download(0, (8u << 20) - size + 8, kEvenOddBoth, &info);
    // In 32 bits this start plus 174768 wraps round to 174752, which looks like an address inside
    // the memory. The check has to hold against that overflow.
    download(0, 0xFFFFFFF0u, kEvenOddBoth, &info);
    // Aspects go from -3 to 3, a ratio of 8 to 1 at most, so 4 is no valid shape. The download and
    // the source must both refuse it.
    const TexInfo bad{0, 8, 4, kTexRgb565, texels.data()};
    download(0, 0, kEvenOddBoth, &bad);
    source(0, 0, kEvenOddBoth, &bad);
    // The 1 x 1 level would fit in the last 8 bytes by itself. The start address, however, is that
    // of the whole chain, and the larger levels come first, so this level would lie beyond the
    // end.
    partial(0, (8u << 20) - 8, 0, 8, 0, kTexRgb565, kEvenOddBoth, texels.data(), 0, 0);
    // Level 7 is 128 rows high when the largest is 8, so its rows are 0 to 127. Ending at row 128
    // is refused, and the next call, ending at 127, is accepted: six messages in all and not
    // seven.
    partial(0, 0, 7, 8, 0, kTexRgb565, kEvenOddBoth, texels.data(), 0, 128);
    partial(0, 0, 7, 8, 0, kTexRgb565, kEvenOddBoth, texels.data(), 0, 127);
    ASSERT_EQ(g_errors.size(), 6u);
    EXPECT_EQ(g_errors[0], "grTexDownloadMipMap - texture outside texture memory");
    EXPECT_EQ(g_errors[2], "grTexDownloadMipMap - bad texture description");
    EXPECT_EQ(g_errors[5], "grTexDownloadMipMapLevelPartial - bad texture description");
    g.shutdown();
}

// Each query moves the simulated scan line on by one, and a frame has 480 + 45 = 525 of them. The
// loop asks 1050 times, two full frames, so position zero comes up exactly twice whatever line the
// count started from. A driver loop that waits for zero therefore ends.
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
    // 16 in every channel is stored as 2, 4 and 2, so a single coat is 0x1082 and a second one on
    // top gives a different value that the check below rejects.
    const uint32_t c = 0xFF101010;
    // A fan of triangles around a centre at odd sub-pixel positions.
    const float cx = 100.3f, cy = 100.7f;
    // Five corners around the centre. Each spoke is an edge of two neighbouring triangles, and the
    // index taken modulo 5 closes the ring, so every edge inside the fan is shared.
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
    // Two independent counts: pixels that ended up coloured, and writes the library counted. If a
    // pixel had been written twice the second would be larger, even if the colour had come out
    // right.
    EXPECT_EQ(uint64_t(once), stats().pixelsWritten);

    // An axis-aligned rectangle on pixel edges covers exactly its pixels.
    g.clear(0xFF000000, 0, 0xFFFF);
    // Starts the counter again so that the 50 below is 10 columns times 5 rows of the rectangle
    // alone. Left and top edges belong to it and right and bottom ones do not, as the pixels
    // tested at 20, 15 and 9 show.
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
    // Covers the whole buffer, so a change in a single pixel shows. The checks above it are there
    // to tell roughly what is wrong when the hash only says that something is.
    EXPECT_EQ(fnv(px.data(), px.size()), 0x5d88caec6f33db4ull);

    // The same triangle given in the other winding draws the same pixels.
    g.clear(0xFF000000, 0, 0xFFFF);
    g.tri(&a, &c, &b);
    // The other vertex order starts from a different corner and has the opposite area. Its pixels
    // must still be identical, so the edge rule and the interpolation may not depend on the order
    // the corners come in.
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
    // Thirteen bands, the last of 36 rows starting at 444, which is why the end is limited to kH.
    // The clip maximum is exclusive, so bands neither overlap nor leave a gap. As 37 is no
    // multiple of 4, the dither pattern must follow the window's row and not the band's.
    for (uint32_t y = 0; y < uint32_t(kH); y += 37) {
        g.clip(0, y, kW, std::min<uint32_t>(y + 37, kH));
        g.tri(&a, &b, &c);
    }
    g.clip(0, 0, kW, kH);
    EXPECT_EQ(back(), whole);
}

TEST_F(Glide3, CullModeAndDegenerateTriangles) {
    const Vertex a = vtx(10, 10, 0xFFFFFFFF), b = vtx(50, 10, 0xFFFFFFFF), c = vtx(10, 50, 0xFFFFFFFF);
    // Drops triangles of negative area, so the first of the next two is drawn and the second is
    // not. That one remains the only triangle drawn in the whole test.
    g.cull(kCullNegative);
    g.tri(&a, &b, &c); // positive area in window coordinates
    g.tri(&a, &c, &b);
    g.cull(kCullPositive);
    g.tri(&a, &b, &c);
    g.cull(kCullOff);
    // Two corners coincide, so the area is zero and the triangle counts as culled even with
    // culling off.
    g.tri(&a, &a, &c);
    // Coordinates that cannot be turned into sub-pixel positions: not a number, and far beyond any
    // window. Such a triangle must be dropped as a whole and counted, not drawn in part.
    const Vertex nan = vtx(std::nanf(""), 10, 0xFFFFFFFF), distant = vtx(1e30f, 10, 0xFFFFFFFF);
    g.tri(&nan, &b, &c);
    g.tri(&distant, &b, &c);
    const Stats s = stats();
    // Each triangle submitted is counted once more as either drawn or culled: 6 = 1 + 5.
    EXPECT_EQ(s.trianglesSubmitted, 6u);
    EXPECT_EQ(s.trianglesDrawn, 1u);
    EXPECT_EQ(s.trianglesCulled, 5u);
}

TEST_F(Glide3, DepthCompareFunctionsAgainstAStoredDepth) {
    // One comparison of an incoming depth z with a stored 0x4000. The cases sit at the stored
    // value and one step either side of it, where "less" and "less or equal" part.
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
        // The mask has to be on before the clear, or the clear would leave the depth of the
        // previous case in place.
        g.depthMask(1);
        g.clear(0xFF000000, 0, 0x4000);
        g.depthFunc(k.func);
        rect(0, 0, 8, 8, 0xFFFFFFFF, k.z);
        EXPECT_EQ(pixel(3, 3) != 0, k.drawn) << k.func << " " << k.z;
        // A pixel that passes leaves its own depth and one that fails leaves 0x4000. The colour
        // check alone would not notice a depth written by a rejected pixel.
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
    // 0x3FF8 + 0x10 is 0x4008, no longer less than 0x4000, so the quad is rejected and the stored
    // depth stays. With the bias at -0x10 the value is 0x3FE8, which passes and is what is stored.
    // One clear therefore serves both draws.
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
    // The same corners serve both modes because z rises where q falls: z 1000 goes with q = 1,
    // which is w = 1, and z 60000 with q = 0.01, which is w = 100.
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
        // Where two depths come out equal, "less" keeps the one drawn first, so those pixels take
        // the other colour when the order is swapped. The limit allows a thin line of them and no
        // area.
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
    // Each case is one source and destination factor pair with the mean result worked out
    // beforehand. In the first, alpha 0x80 is 0.502, so red is 255 x 0.502 + 206 x 0.498 = 230.6
    // and green is 101 x 0.498 = 50.3.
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
        // Puts a known colour down without blending. 0xC86428 is (200, 100, 40); red is kept as 25
        // and widens to 25 x 8 + 6 = 206, which is how the destination comes to be (206, 101, 41).
        g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        rect(0, 0, 4, 4, 0xFFC86428);
        g.blend(k.src, k.dst, kBlendOne, kBlendZero);
        rect(0, 0, 4, 4, k.colour);
        const uint16_t p = pixel(1, 1);
        // Written by truncation to 5-6-5: the read-back lies up to one step below.
        const int r = (p >> 11) << 3, gg = ((p >> 5) & 63) << 2, b = (p & 31) << 3;
        // Cutting to five bits hides a value between 0 and 7 above r, so r + 3.5 is the middle of
        // what it may have been. The tolerance of 5 leaves 1.5 for the rounding of the blend
        // itself. Green has steps of 4, hence 1.5 and 3.
        EXPECT_NEAR(r + 3.5, k.r, 5) << k.src << "," << k.dst;
        EXPECT_NEAR(gg + 1.5, k.g, 3) << k.src << "," << k.dst;
        EXPECT_NEAR(b + 3.5, k.b, 5) << k.src << "," << k.dst;
    }
}

TEST_F(Glide3, BlendedShadedSceneMatchesItsGolden) {
    g.depthMode(kDepthW);
    g.depthFunc(kCmpLess);
    // A background at w = 1 / 0.2 = 5 over the whole window. The first triangle, at w = 1 / 0.5 =
    // 2, is nearer and passes "less" everywhere; its alpha runs from 0x20 to 0xE0 across the
    // corners, so the blend differs from pixel to pixel.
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
    EXPECT_EQ(fnv(px.data(), px.size()), 0xe350ac6fe210e0b3ull);
}

TEST_F(Glide3, AlphaTestRejectsBeforeDepthIsWritten) {
    g.depthMode(kDepthZ);
    // With the depth test passing everywhere, only the alpha test can reject a pixel. Alpha 0x80
    // is 128 and not greater than 128, so neither colour nor depth may change; 0x81 passes and
    // leaves depth 100. The last part checks that "greater or equal" accepts equality, with 0x10
    // against 16.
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
    // The vertex colour must not show here: the combine passes the constant alone, and white comes
    // out although the corners are dark.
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
    // Passes the other input, the texture, times one. With no source bound that input is opaque
    // white, so the combined alpha is 255 while the corners carry 0. If the vertex alpha reached
    // the blend instead, the red would vanish.
    g.alphaCombine(kFuncScaleOther, kFactorOne, kLocalConstant, kOtherTexture, 0);
    g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
    rect(0, 0, 4, 4, 0x00F80000); // iterated alpha 0, combined alpha 255
    EXPECT_EQ(pixel(1, 1), rgb565(0xF8, 0, 0));
}

TEST_F(Glide3, ClearHonoursClipAndMasks) {
    // The clip runs from column 10 to 29 and from row 20 to 39, as the maximum is exclusive. It
    // holds for the clears as well as for the drawing below.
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
    // With the colour mask off a clear touches only the depth, and with the depth mask off,
    // further down, only the colour. Each clear brings new values for both, so a part wrongly
    // cleared would show.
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
    // 20 columns times 20 rows, the clipped part of a quad over the whole window. The clears
    // earlier in the test are not part of the count.
    EXPECT_EQ(stats().pixelsWritten, 400u);
}

TEST_F(Glide3, AWindowStartsFromTheDefaultState) {
    // Leaves behind a state under which nothing could be drawn: no colour writes, a depth test
    // that never passes and a clip of one pixel. If any of it outlived the window, the quad below
    // would not appear.
    g.colourMask(0, 0);
    g.depthMode(kDepthZ);
    g.depthFunc(kCmpNever);
    g.clip(0, 0, 1, 1);
    ASSERT_EQ(g.close(ctx), 1);
    ctx = g.open(0, 7, 0, 0, 0, 2, 1);
    ASSERT_NE(ctx, 0u);
    // Only what differs from the defaults is set again: vertex colours are disabled and dithering
    // is on in a new window. Position at offset 0 and the back buffer as target are defaults and
    // have to work as they are.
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
    // Sorts the reds into level 16 and level 17. Anything else is counted in neither, so the sum
    // of 64 below also says that dithering never strays beyond the two neighbouring levels.
    for (uint16_t p : block) (p >> 11) == 16 ? ++low : ((p >> 11) == 17 ? ++high : 0);
    EXPECT_EQ(low + high, 64);
    EXPECT_GT(high, 0);
    // 132 x 31 / 255 is 16.05, only just above level 16, so the lower level must be the more
    // frequent.
    EXPECT_GT(low, high);
    EXPECT_EQ(block[0], block[4]); // period 4
    EXPECT_EQ(block[0], block[32]);
    g.dither(kDither2x2);
    rect(0, 0, 8, 8, 0xFF848484);
    ASSERT_EQ(g.readRegion(kBufferBack, 0, 0, 8, 8, 16, block.data()), 1);
    EXPECT_EQ(block[0], block[2]); // period 2
    EXPECT_EQ(block[0], block[16]);
    // Neighbours have to differ, or a buffer of one colour would satisfy the checks on the period.
    EXPECT_NE(block[0], block[1]);
    g.dither(kDitherOff);
    rect(0, 0, 8, 8, 0xFF848484);
    EXPECT_EQ(pixel(5, 6), rgb565(0x84, 0x84, 0x84));
}

TEST_F(Glide3, PointsLandOnTheirPixel) {
    // The second point lies half a pixel left of the window. Cutting -0.5 towards zero would put
    // it in column 0; rounding down gives -1, which is outside. The count of one written pixel
    // shows that it was dropped.
    const Vertex p = vtx(5.7f, 3.2f, 0xFFFFFFFF), off = vtx(-0.5f, 3.0f, 0xFFFFFFFF);
    g.point(&p);
    g.point(&off);
    EXPECT_EQ(pixel(5, 3), 0xFFFF);
    EXPECT_EQ(stats().pixelsWritten, 1u);
}

TEST_F(Glide3, FrameBufferLocksAndRegions) {
    LfbInfo r{}, w{};
    r.size = w.size = 20;
    // A read lock and a write lock of the same buffer may be held together, and both give the
    // address of the buffer itself, not of a copy. That is why the value written through one is
    // seen by the region read.
    ASSERT_EQ(g.lock(kLfbReadOnly, kBufferBack, kLfbWriteAny, kOriginUpperLeft, 0, &r), 1);
    ASSERT_EQ(g.lock(kLfbWriteOnly, kBufferBack, kLfbWriteAny, kOriginUpperLeft, 0, &w), 1);
    EXPECT_EQ(r.pointer, w.pointer);
    EXPECT_EQ(r.stride, uint32_t(kW * 2));
    static_cast<uint16_t*>(w.pointer)[7 * kW + 9] = 0xABCD;
    EXPECT_EQ(g.unlock(kLfbWriteOnly, kBufferBack), 1);
    EXPECT_EQ(g.unlock(kLfbReadOnly, kBufferBack), 1);
    // Locks are counted: two were taken and two given back, so a third unlock has nothing to
    // release and returns 0.
    EXPECT_EQ(g.unlock(kLfbReadOnly, kBufferBack), 0); // nothing held
    EXPECT_EQ(pixel(9, 7), 0xABCD);
    LfbInfo small{};
    small.size = 12;
    EXPECT_EQ(g.lock(kLfbReadOnly, kBufferBack, kLfbWriteAny, kOriginUpperLeft, 0, &small), 0);

    const uint16_t src[6] = {1, 2, 3, 4, 5, 6};
    // A block of 3 x 2 in the bottom right corner, ending exactly at both edges. The stride of 6
    // bytes is three pixels, the smallest that fits the row.
    EXPECT_EQ(g.writeRegion(kBufferBack, kW - 3, kH - 2, 0, 3, 2, 0, 6, src), 1);
    uint16_t got[6] = {};
    EXPECT_EQ(g.readRegion(kBufferBack, kW - 3, kH - 2, 3, 2, 6, got), 1);
    EXPECT_EQ(std::memcmp(got, src, sizeof src), 0);
    // Outside the buffer, short strides and other formats are refused.
    EXPECT_EQ(g.writeRegion(kBufferBack, kW - 2, 0, 0, 3, 1, 0, 6, src), 0);
    // Two rows from the last row on would need one row past the buffer.
    EXPECT_EQ(g.readRegion(kBufferBack, 0, kH - 1, 1, 2, 2, got), 0);
    // In 32 bits this x plus a width of 2 wraps to 1, which would pass a simple check against the
    // width.
    EXPECT_EQ(g.readRegion(kBufferBack, 0xFFFFFFFFu, 0, 2, 1, 4, got), 0);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, 3, 1, 4, got), 0);
    EXPECT_EQ(g.writeRegion(kBufferBack, 0, 0, 4, 1, 1, 0, 4, src), 0);
}

struct Presented {
    int calls = 0;
    uint16_t first = 0;
    uint64_t frame = 0;
};

// Copies what the tests look at into the object given as user pointer, so they need not hold on to
// the frame after the callback returns.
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
    // The frame number runs on through the life of the library, so the test measures from where it
    // stands. When no frame has been presented yet the call returns 0 and the count starts from
    // there.
    const uint64_t start = g.hostFrame(&before) ? before.frame : 0;
    const uint32_t colours[3] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    // Clears the back buffer and shows it, three times. With three buffers the swaps go once round
    // the ring: after them blue is in front, red is the next back buffer and green follows. The
    // swap after the checks shows red again and makes green the back buffer, without anything
    // having been drawn.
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
    // Nothing has touched the front buffer, so there is nothing to show and the callback is not
    // called. The same answer after the first refresh shows that showing it clears the mark.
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
    // The library cannot see writes through the pointer, so the write lock itself has to mark the
    // front buffer as changed.
    g.unlock(kLfbWriteOnly, kBufferFront);
    EXPECT_EQ(g.hostRefresh(), 1);
    EXPECT_EQ(seen.first, 0x1234);
    // A region write.
    const uint16_t v = 0x0F0F;
    EXPECT_EQ(g.writeRegion(kBufferFront, 0, 0, 0, 1, 1, 0, 2, &v), 1);
    EXPECT_EQ(g.hostRefresh(), 1);
    EXPECT_EQ(seen.first, 0x0F0F);
    // One call for each refresh that returned 1: after drawing, after the lock and after the
    // region write.
    EXPECT_EQ(seen.calls, 3);
}

// ---- Textures, fog, chroma key, bands ----

Vertex tvtx(float x, float y, float s, float t, float q = 1.0f, uint32_t argb = 0xFFFFFFFF) {
    // The driver sends s and t multiplied by oow (q).
    return Vertex{x, y, 0, q, argb, 0, s * q, t * q, s * q, t * q};
}

// A fixed scrambling of a number: the same argument gives the same result on every run and
// machine, as unsigned arithmetic wraps. Adding before multiplying keeps 0 from giving 0.
// Textures, colours and random sequences of these tests come from it, so a change here invalidates
// the goldens that depend on them.
uint32_t mix(uint32_t i) {
    i = (i + 0x7F4A7C15u) * 0x9E3779B1u;
    return i ^ (i >> 15);
}

// A texel's colour as the board expands it.
struct Argb {
    int a, r, g, b;
};
// Widens five bits to eight by repeating the top three below, so 0 stays 0, 31 becomes 248 + 7 =
// 255 and 16 becomes 128 + 4 = 132. A plain shift would end at 248 and white would not be white.
int x5(int v) {
    return (v << 3) | (v >> 2);
}
// The same for six bits with the top two repeated: 63 becomes 252 + 3 = 255.
int x6(int v) {
    return (v << 2) | (v >> 4);
}
// Works out separately from the library what a texel should look like, so the tests do not compare
// the rasteriser with itself. v must fit the format, 8 or 16 bits, since the topmost field is
// taken by a shift without a mask. The palette's top byte is ignored.
Argb decode(int format, uint32_t v, const uint32_t* palette) {
    switch (format) {
    case kTexRgb565:
        return {255, x5(int(v >> 11)), x6(int(v >> 5) & 63), x5(int(v) & 31)};
    case kTexArgb1555:
        return {(v & 0x8000) ? 255 : 0, x5(int(v >> 10) & 31), x5(int(v >> 5) & 31), x5(int(v) & 31)};
    case kTexArgb4444:
        // Multiplying by 17 repeats the four bits, 15 x 17 = 255, so both ends of the range are
        // reached.
        return {int(v >> 12) * 17, int((v >> 8) & 15) * 17, int((v >> 4) & 15) * 17, int(v & 15) * 17};
    case kTexAlphaIntensity44: {
        // The low four bits give all three colour channels and the high four the alpha.
        const int i = int(v & 15) * 17;
        return {int(v >> 4) * 17, i, i, i};
    }
    case kTexP8:
        return {255, int((palette[v] >> 16) & 255), int((palette[v] >> 8) & 255), int(palette[v] & 255)};
    default: { // alpha and palette index
        const uint32_t e = palette[v & 255];
        return {int(v >> 8), int((e >> 16) & 255), int((e >> 8) & 255), int(e & 255)};
    }
    }
}

// The order is that of the rows in the golden table, and the position also seeds the texels there.
// Reordering the list means new goldens.
constexpr int kFormats[] = {kTexP8, kTexArgb1555, kTexRgb565, kTexArgb4444, kTexAlphaIntensity44, kTexAp88};

class Glide3Tex : public Glide3 {
  protected:
    void SetUp() override {
        Glide3::SetUp();
        // The palette is kept in the fixture because decode needs the same entries as the library.
        // The mask keeps the top byte zero, as the table holds only red, green and blue.
        for (uint32_t i = 0; i < 256; ++i) palette[i] = mix(i + 1000) & 0xFFFFFF;
        g.texTable(kTablePalette, palette);
        useTexture();
    }
    // Colour and alpha straight from the texture unit.
    void useTexture() {
        // Unit 0 passes its own texel on, and both combines take the texture times one. The colour
        // and alpha of the vertices then have no effect, and a pixel can be compared directly with
        // decode.
        g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        g.colourCombine(kFuncScaleOther, kFactorOne, kLocalIterated, kOtherTexture, 0);
        g.alphaCombine(kFuncScaleOther, kFactorOne, kLocalIterated, kOtherTexture, 0);
    }
    // A w x h (powers of two) texture of one level with texels from seed,
    // downloaded at address at and made the unit's source.
    std::vector<uint32_t> texture(int tmu, int format, int w, int h, uint32_t seed, uint32_t at = 0) {
        const int bytes = (format == kTexP8 || format == kTexAlphaIntensity44) ? 1 : 2;
        std::vector<uint32_t> values(size_t(w) * size_t(h));
        std::vector<uint8_t> data(values.size() * size_t(bytes));
        for (size_t i = 0; i < values.size(); ++i) {
            // The mask leaves only as many bits as the format stores, so the returned values are
            // the ones that end up in texture memory and can be given to decode.
            values[i] = mix(uint32_t(i) + seed) & (bytes == 1 ? 0xFFu : 0xFFFFu);
            if (bytes == 1)
                data[i] = uint8_t(values[i]);
            else
                std::memcpy(&data[2 * i], &values[i], 2);
        }
        // The level is the logarithm of the longer side, and the aspect the difference between the
        // two: 16 x 8 gives level 4 and aspect 4 - 3 = 1. The smallest and largest level are the
        // same, so the texture has a single level.
        const int lod = int(std::log2(std::max(w, h)));
        const TexInfo info{lod, lod, int(std::log2(w)) - int(std::log2(h)), format, data.data()};
        // The texels live in a local vector that ends with this call. The download has to take
        // them into the unit's memory, and the source afterwards refers to the address, not to the
        // vector.
        g.texDownload(tmu, at, kEvenOddBoth, &info);
        g.texSource(tmu, at, kEvenOddBoth, &info);
        return values;
    }
    // A quad from (x0, y0) to (x1, y1) with s and t from s0, t0 to s1, t1.
    void quad(float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
              float q = 1.0f) {
        // Splits along the diagonal from a to c, as rect does. With the same q at all corners s
        // and t run linearly; 256 units span the longer side of the texture whatever its size.
        const Vertex a = tvtx(x0, y0, s0, t0, q), b = tvtx(x1, y0, s1, t0, q), c = tvtx(x1, y1, s1, t1, q),
                     d = tvtx(x0, y1, s0, t1, q);
        g.tri(&a, &b, &c);
        g.tri(&c, &d, &a);
    }
    uint64_t hashOf(int x, int y, int w, int h) {
        std::vector<uint16_t> px(size_t(w) * size_t(h));
        EXPECT_EQ(g.readRegion(kBufferBack, x, y, w, h, w * 2, px.data()), 1);
        return fnv(px.data(), px.size());
    }
    uint32_t palette[256];
};

TEST_F(Glide3Tex, EveryFormatPointSampledOneToOne) {
    // A 16 x 8 texture (256 spans the longer side: t runs 0..128) drawn
    // texel for pixel; the alpha test shows the texel alpha.
    for (int format : kFormats) {
        g.clear(0xFF000000, 0, 0xFFFF);
        // A fresh texture for each format at the same address, so a stale expansion of the
        // previous one would show at once.
        const std::vector<uint32_t> texels = texture(0, format, 16, 8, uint32_t(format) * 977);
        g.alphaTest(kCmpAlways);
        quad(0, 0, 16, 8, 0, 0, 256, 128);
        g.alphaTest(kCmpGreater);
        g.alphaRef(127);
        // A second copy 20 pixels to the right under "alpha greater than 127". Texels of lower
        // alpha must leave the cleared black there, while formats without alpha count as 255 and
        // appear in full.
        quad(20, 0, 36, 8, 0, 0, 256, 128);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const Argb e = decode(format, texels[size_t(y) * 16 + size_t(x)], palette);
                ASSERT_EQ(pixel(x, y), rgb565(e.r, e.g, e.b)) << format << " at " << x << "," << y;
                ASSERT_EQ(pixel(20 + x, y), e.a > 127 ? rgb565(e.r, e.g, e.b) : 0) << format << " alpha";
            }
    }
    EXPECT_TRUE(g_errors.empty());
}

TEST_F(Glide3Tex, WrapClampAndMirrorAddressing) {
    // A 4 x 4 texture drawn from texel -6 to texel 10 along s and t.
    const std::vector<uint32_t> texels = texture(0, kTexRgb565, 4, 4, 77);
    // One addressing mode: its code for the library, and a function that maps an unlimited texel
    // number to one of the four columns or rows. For -6, wrapping gives 2 since -6 & 3 is 2,
    // clamping gives 0 and mirroring gives 2.
    struct Mode {
        int code;
        int (*at)(int);
    };
    const Mode modes[] = {{0, [](int x) { return x & 3; }},
                          {1, [](int x) { return std::clamp(x, 0, 3); }},
                          {2, [](int x) {
                               // The mirrored pattern repeats after eight: four texels forwards
                               // and four backwards. Texel 5 becomes 7 - 5 = 2, and -1 is 7 after
                               // the mask and becomes 0.
                               const int m = x & 7;
                               return m < 4 ? m : 7 - m;
                           }}};
    for (const Mode& m : modes) {
        g.texClamp(0, m.code, m.code == 1 ? 2 : m.code); // t: clamp mode with s, mirror for clamp
        // A texel is 256 / 4 = 64 units wide, so 16 texels are laid over 16 pixels and pixel x
        // shows texel x - 6.
        quad(0, 0, 16, 16, -6 * 64, -6 * 64, 10 * 64, 10 * 64);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int tx = m.at(x - 6);
                const int ty = m.code == 1 ? modes[2].at(y - 6) : m.at(y - 6);
                const Argb e = decode(kTexRgb565, texels[size_t(ty) * 4 + size_t(tx)], palette);
                ASSERT_EQ(pixel(x, y), rgb565(e.r, e.g, e.b)) << m.code << " at " << x << "," << y;
            }
    }
}

TEST_F(Glide3Tex, BilinearFilteringBetweenTexels) {
    // Texel centres come out as they are, half-way between two texels
    // their mean.
    const uint16_t data[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF}; // 2 x 2: red, green / blue, white
    const TexInfo info{1, 1, 0, kTexRgb565, data};
    g.texDownload(0, 0, kEvenOddBoth, &info);
    g.texSource(0, 0, kEvenOddBoth, &info);
    g.texFilter(0, 1, 1);
    // Clamping keeps the corners pure: with wrapping, pixel (0, 0) would mix in texels from the
    // opposite edges, because its sample lies outside the first texel's centre.
    g.texClamp(0, 1, 1);
    // 8 pixels a texel: pixel 3.5 is 0.4375 texel from the left texel centre.
    quad(0, 0, 16, 16, 0, 0, 256, 256);
    EXPECT_EQ(pixel(0, 0), rgb565(255, 0, 0));
    EXPECT_EQ(pixel(15, 15), 0xFFFF);
    EXPECT_EQ(pixel(15, 0), rgb565(0, 255, 0));
    const uint16_t mid = pixel(8, 0); // 0.0625 texel past the middle
    // Pixel 8 has its centre at 8.5 / 8 = 1.0625 texels, that is 0.5625 of the way from the centre
    // of texel 0 to that of texel 1. Red is then 255 x 0.4375 = 112 and green 255 x 0.5625 = 143.
    // Vertically the sample is clamped to the upper row, so no blue comes in.
    EXPECT_NEAR((mid >> 11) << 3, 112, 8);
    EXPECT_NEAR(((mid >> 5) & 63) << 2, 143, 8);
    EXPECT_EQ(mid & 31, 0);
}

TEST_F(Glide3Tex, FormatsFiltersAndClampsMatchTheirGoldens) {
    // Each format magnified, rotated and repeated: point and bilinear, with
    // wrap, clamp and mirror, each image a 48 x 48 square.
    const uint64_t golden[6][2][3] = {
        {{0x8f31155e66072779ull, 0x87efe18c4e37dc80ull, 0x154b2dbe66b43117ull},
         {0x756de41faf71e81full, 0x6d1166cf639cb991ull, 0x4dda6ae891426c4ull}}, // 5
        {{0x5a91a7162dbe8324ull, 0x5a4da5f5264d7c7ull, 0x1a2b0418ebc92d84ull},
         {0xbaae0780e88966aeull, 0x8ea1c81fd92f0318ull, 0x5bf998121b17e74cull}}, // 11
        {{0xc696c339b5c668f3ull, 0x933f1cdd719b768ull, 0x8fe7e3cfa187f14cull},
         {0xa599089430f00e3dull, 0xb19da0b6f2d4f4bbull, 0x35c352c957bea4cbull}}, // 10
        {{0xa04280fd2daa424aull, 0x3a2c0f388d2bdf2cull, 0x33ed88c7ca767626ull},
         {0x4dc76c1bfe23a81dull, 0x58045d63618dc94dull, 0x1e1c9a13d6f94915ull}}, // 12
        {{0x5e307ef7067012d0ull, 0xdaf3b01fcb492b0eull, 0x3e5aecf5cae35f3eull},
         {0x8cad9930dfc0e9f6ull, 0xcbed9ed8dbed6ee1ull, 0x67787159af9f1e2ull}}, // 4
        {{0xc07c18be1e981932ull, 0x54f10c274ab4a097ull, 0x5daa783e2ae0c95eull},
         {0x627a40458f6a118eull, 0x24512b347fc9474full, 0xfe2f18446316ba0eull}}, // 14
    };
    for (int f = 0; f < 6; ++f) {
        texture(0, kFormats[f], 8, 8, uint32_t(f) * 31 + 5);
        for (int filter = 0; filter < 2; ++filter)
            for (int clamp = 0; clamp < 3; ++clamp) {
                g.texFilter(0, filter, filter);
                g.texClamp(0, clamp, clamp);
                g.clear(0xFF000000, 0, 0xFFFF);
                // Turned corners with s and t from -100 to 420, beyond the 0 to 256 of the texture
                // on both sides. The addressing mode therefore decides part of every image, and
                // both coordinates change along each row.
                const Vertex a = tvtx(0, 10, -100, -50), b = tvtx(40, 0, 400, -20),
                             c = tvtx(48, 44, 380, 420), d = tvtx(6, 48, -80, 390);
                g.tri(&a, &b, &c);
                g.tri(&c, &d, &a);
                EXPECT_EQ(hashOf(0, 0, 48, 48), golden[f][filter][clamp])
                    << "format " << kFormats[f] << " filter " << filter << " clamp " << clamp << std::hex
                    << " got 0x" << hashOf(0, 0, 48, 48);
            }
    }
}

TEST_F(Glide3Tex, PerspectiveAndTheLevelOfDetail) {
    // Three levels, each one colour: 4 x 4 red, 2 x 2 green, 1 x 1 blue.
    std::vector<uint16_t> data(16 + 4 + 1);
    // The levels follow each other from the largest to the smallest without gaps: 16, 4 and 1
    // texels. The rounding to 8 bytes applies to texture memory and not to the data handed in.
    std::fill_n(data.begin(), 16, uint16_t(0xF800));
    std::fill_n(data.begin() + 16, 4, uint16_t(0x07E0));
    data[20] = 0x001F;
    const TexInfo info{0, 2, 0, kTexRgb565, data.data()};
    g.texDownload(0, 0, kEvenOddBoth, &info);
    g.texSource(0, 0, kEvenOddBoth, &info);
    // Mode 1 picks the nearest level for each pixel; the last argument leaves the mixing of two
    // levels off.
    g.texMipMap(0, 1, 0);
    const auto levelAt = [&](int x, int y) {
        const uint16_t p = pixel(x, y);
        return p == 0xF800 ? 0 : (p == 0x07E0 ? 1 : (p == 0x001F ? 2 : -1));
    };
    quad(0, 0, 4, 4, 0, 0, 256, 256); // a texel a pixel
    EXPECT_EQ(levelAt(1, 1), 0);
    quad(10, 0, 12, 2, 0, 0, 256, 256); // two texels a pixel
    EXPECT_EQ(levelAt(10, 0), 1);
    quad(20, 0, 21, 1, 0, 0, 256, 256);
    EXPECT_EQ(levelAt(20, 0), 2);
    // The bias is added to the level: the quad of one texel a pixel, which took level 0 above, now
    // takes level 1. It is set back before mipmapping is turned off.
    g.texLodBias(0, 1.0f);
    quad(0, 10, 4, 14, 0, 0, 256, 256);
    EXPECT_EQ(levelAt(1, 11), 1);
    g.texLodBias(0, 0.0f);
    g.texMipMap(0, 0, 0); // off: always the largest
    quad(30, 0, 31, 1, 0, 0, 256, 256);
    EXPECT_EQ(levelAt(30, 0), 0);

    // Perspective: a 64-texel strip seen at a slant; the middle of the
    // screen span is not the middle of the texture.
    const std::vector<uint32_t> texels = texture(0, kTexRgb565, 64, 8, 3);
    const Vertex a = tvtx(0, 100, 0, 0, 1.0f), b = tvtx(64, 100, 256, 0, 0.25f),
                 c = tvtx(64, 101, 256, 4, 0.25f), d = tvtx(0, 101, 0, 4, 1.0f);
    g.tri(&a, &b, &c);
    g.tri(&c, &d, &a);
    // At x = 31.5: oow = 1 - 0.75 x 31.5 / 64 = 0.6309, s x oow = 64 x 31.5 / 64,
    // s = 49.93: texel 12.48 (affine would give texel 31).
    const Argb e = decode(kTexRgb565, texels[12], palette);
    EXPECT_EQ(pixel(31, 100), rgb565(e.r, e.g, e.b));
}

TEST_F(Glide3Tex, TwoUnitsModulateAndAdd) {
    // Unit 1 feeds unit 0 as other; unit 0 multiplies or adds its own.
    const std::vector<uint32_t> t1 = texture(1, kTexRgb565, 8, 8, 11);
    // Each unit has its own memory; the second texture also goes to address 4096 instead of 0, so
    // reading the wrong address or the wrong unit would give other texels.
    const std::vector<uint32_t> t0 = texture(0, kTexArgb4444, 8, 8, 12, 4096);
    g.texCombine(1, kFuncLocal, kFactorZero, kFuncLocal, kFactorOne, 0, 0);
    struct Case {
        int func, factor;
        uint64_t golden;
    };
    const Case cases[] = {{kFuncScaleOther, kFactorLocal, 0x8a2d6df557cb155bull},
                          {kFuncScaleOtherAddLocal, kFactorOne, 0x13e8ad7522b673cbull}};
    for (const Case& k : cases) {
        // With "scale other" and the factor "local", the unit gives other times local; with "scale
        // other, add local" and the factor one, it gives their sum. Colour and alpha are treated
        // alike.
        g.texCombine(0, k.func, k.factor, k.func, k.factor, 0, 0);
        quad(0, 0, 8, 8, 0, 0, 256, 256);
        for (int i = 0; i < 64; ++i) {
            const Argb a = decode(kTexRgb565, t1[size_t(i)], palette),
                       b = decode(kTexArgb4444, t0[size_t(i)], palette);
            const auto op = [&](int u, int v) {
                if (k.func == kFuncScaleOtherAddLocal) return std::min(255, u + v);
                // Division by 255 with rounding, done by shifts: 255 x 255 + 128 is 65153, adding
                // its 254 gives 65407, and the shift leaves 255. White times white stays white.
                const int t = u * v + 128;
                return (t + (t >> 8)) >> 8;
            };
            ASSERT_EQ(pixel(i % 8, i / 8), rgb565(op(a.r, b.r), op(a.g, b.g), op(a.b, b.b)))
                << k.func << " " << i;
        }
        g.clear(0xFF000000, 0, 0xFFFF);
        // A second image, enlarged and running past the texture's edges, where texels and pixels
        // no longer match one to one. Its golden covers the addressing together with the two
        // units.
        quad(0, 0, 40, 40, -30, 10, 300, 290);
        EXPECT_EQ(hashOf(0, 0, 40, 40), k.golden) << std::hex << hashOf(0, 0, 40, 40);
    }
}

TEST_F(Glide3Tex, ChromaKeyDropsTheKeyedTexels) {
    const std::vector<uint32_t> texels = texture(0, kTexRgb565, 8, 8, 40);
    // The key is the colour of texel 9, column 1 of row 1, so at least one pixel has to be
    // dropped. Others of the same colour are allowed for below.
    const Argb key = decode(kTexRgb565, texels[9], palette);
    const uint32_t keyArgb = 0xFF000000u | uint32_t(key.r << 16) | uint32_t(key.g << 8) | uint32_t(key.b);
    // A blue background, so that a dropped pixel can be told from one drawn black.
    g.clear(0xFF0000FF, 0, 0xFFFF);
    g.chromaValue(keyArgb);
    g.chromaMode(1);
    quad(0, 0, 8, 8, 0, 0, 256, 256);
    int kept = 0;
    for (int i = 0; i < 64; ++i) {
        const Argb e = decode(kTexRgb565, texels[size_t(i)], palette);
        const bool keyed = e.r == key.r && e.g == key.g && e.b == key.b;
        EXPECT_EQ(pixel(i % 8, i / 8), keyed ? rgb565(0, 0, 255) : rgb565(e.r, e.g, e.b)) << i;
        kept += !keyed;
    }
    // Dropped pixels must not be counted as written either.
    EXPECT_EQ(stats().pixelsWritten, uint64_t(kept));
    g.chromaMode(0);
    quad(0, 0, 8, 8, 0, 0, 256, 256);
    EXPECT_NE(pixel(1, 1), rgb565(0, 0, 255));
}

TEST_F(Glide3, FogRampFromTheTableOnW) {
    uint8_t table[64];
    // A straight ramp from 0 in the first entry to 255 in the last, so fog can only grow with
    // distance.
    for (int i = 0; i < 64; ++i) table[i] = uint8_t(i * 255 / 63);
    g.fogTable(table);
    g.fogColour(0xFF20C040);
    g.fogMode(kFogTableOnQ);
    // oow from 1 at the left to 1/40000 at the right (w 1 to about 500 at
    // the last pixel centre).
    const Vertex a = vtx(0, 0, 0xFFFF0000, 0, 1.0f), b = vtx(256, 0, 0xFFFF0000, 0, 1.0f / 40000),
                 c = vtx(256, 16, 0xFFFF0000, 0, 1.0f / 40000), d = vtx(0, 16, 0xFFFF0000, 0, 1.0f);
    g.tri(&a, &b, &c);
    g.tri(&c, &d, &a);
    int lastRed = 255;
    for (int x = 0; x < 256; x += 5) {
        const int red = (pixel(x, 8) >> 11) << 3;
        // The surface has red 255 and the fog 0x20, so more fog means less red. Equal values are
        // allowed, since red is seen in steps of 8 only.
        EXPECT_LE(red, lastRed) << x; // ever more fog
        lastRed = red;
    }
    EXPECT_EQ(pixel(0, 8), rgb565(255, 0, 0));
    // At the last pixel centre q is about 0.00198, a w near 505, which is far from the end of the
    // table. Some of the surface's red must still be left there.
    EXPECT_GT(lastRed, 0x20);
    std::vector<uint16_t> px(256 * 16);
    ASSERT_EQ(g.readRegion(kBufferBack, 0, 0, 256, 16, 512, px.data()), 1);
    EXPECT_EQ(fnv(px.data(), px.size()), 0x184f9d1247d7b6e3ull) << std::hex << fnv(px.data(), px.size());
    // w beyond the table's last entry (52428.8): all fog.
    rect(0, 20, 8, 24, 0xFFFF0000, 0, 1.0f / 60000);
    EXPECT_EQ(pixel(3, 22), rgb565(0x20, 0xC0, 0x40));
    g.fogMode(kFogOff);
    // Only the first of the two triangles is drawn again. Pixel (255, 8) lies in it, near the
    // right edge, where the fog was strongest; full red there shows that fog is off.
    g.tri(&a, &b, &c);
    EXPECT_EQ(pixel(255, 8), rgb565(255, 0, 0));
}

TEST_F(Glide3Tex, RefusedFormatsAreNeverDrawn) {
    texture(0, kTexRgb565, 8, 8, 1);
    g_errors.clear();
    // Formats the driver never maps: refused, and the unit draws without a
    // texture (opaque white) rather than with the last one bound.
    const uint8_t data[64] = {};
    for (int format : {int(kTexRgb332), int(kTexAlpha8), int(kTexIntensity8), int(kTexArgb8332),
                       int(kTexAlphaIntensity88), 7, 99}) {
        const TexInfo info{3, 3, 0, format, data};
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        quad(0, 0, 8, 8, 0, 0, 256, 256);
        // White is what a unit without a source gives. The 8 x 8 texture bound before the loop
        // would show its own texel here if the refused source had left it in place.
        EXPECT_EQ(pixel(3, 3), 0xFFFF) << format;
    }
    // Seven formats, each refused by the download and by the source, make 14 messages. They
    // alternate, which is why the first two show both texts.
    ASSERT_EQ(g_errors.size(), 14u);
    EXPECT_EQ(g_errors[0], "grTexDownloadMipMap - unsupported texture format");
    EXPECT_EQ(g_errors[1], "grTexSource - unsupported texture format");
}

TEST_F(Glide3Tex, ASourceReadsWhateverMemoryHoldsAtDrawingTime) {
    const std::vector<uint32_t> first = texture(0, kTexRgb565, 8, 8, 1);
    quad(0, 0, 8, 8, 0, 0, 256, 256);
    const uint64_t before = hashOf(0, 0, 8, 8);
    // Another texture downloaded over the first, the source left alone.
    std::vector<uint16_t> over(64, 0x07E0);
    const TexInfo info{3, 3, 0, kTexRgb565, over.data()};
    // No new source call follows. The library may keep an expanded copy of the texels, and a
    // download over their bytes has to make that copy out of date.
    g.texDownload(0, 0, kEvenOddBoth, &info);
    quad(0, 0, 8, 8, 0, 0, 256, 256);
    EXPECT_EQ(pixel(5, 5), rgb565(0, 255, 0));
    // The palette is read at drawing time too.
    texture(0, kTexP8, 8, 8, 3);
    quad(0, 0, 8, 8, 0, 0, 256, 256);
    const uint64_t p1 = hashOf(0, 0, 8, 8);
    // Turns every entry into its complement, so each texel changes colour although the indices in
    // texture memory stay the same. Only the table is sent again.
    for (uint32_t& e : palette) e ^= 0x00FFFFFF;
    g.texTable(kTablePalette, palette);
    quad(0, 0, 8, 8, 0, 0, 256, 256);
    EXPECT_NE(hashOf(0, 0, 8, 8), p1);
    EXPECT_NE(before, p1);
}

TEST_F(Glide3Tex, AntiAliasedTrianglesDrawPlain) {
    texture(0, kTexRgb565, 8, 8, 9);
    const Vertex a = tvtx(3.3f, 2.1f, 0, 0), b = tvtx(60.2f, 9.7f, 256, 0), c = tvtx(20.5f, 50.5f, 0, 256);
    g.tri(&a, &b, &c);
    const uint64_t plain = hashOf(0, 0, 64, 64);
    g.clear(0xFF000000, 0, 0xFFFF);
    // The last three arguments ask for smoothing of each edge. The pixels must nevertheless equal
    // those of the plain triangle, and the clear before makes sure they were drawn by this call.
    g.aaTri(&a, &b, &c, 1, 1, 1);
    EXPECT_EQ(hashOf(0, 0, 64, 64), plain);
}

TEST_F(Glide3, GammaIsAppliedToTheShownFrameOnly) {
    rect(0, 0, kW, kH, 0xFF808080);
    g.gamma(2.2f, 2.2f, 2.2f);
    g.swap(1);
    // Gamma belongs to what the host is shown. Reading the front buffer gives the stored values,
    // otherwise a game that reads and writes back a region would brighten it each time.
    EXPECT_EQ(pixel(0, 0, kBufferFront), rgb565(0x80, 0x80, 0x80)); // read-back: as drawn
    std::vector<uint32_t> shown(size_t(kW) * kH);
    // The host's picture has 32 bits a pixel and a stride in bytes, 640 x 4. Five-bit 16 widens to
    // 0x84 = 132; (132 / 255) to the power 1 / 2.2 is 0.741, times 255 gives 189, or 0xBD.
    ASSERT_EQ(g.hostFrameRgb(shown.data(), kW * 4), 1);
    // 0x84 (0x80 in 5-6-5, widened) through 1/2.2: 0xBD.
    EXPECT_EQ(int((shown[0] >> 16) & 255), 0xBD);
    EXPECT_GT(int(shown[0] & 255), 0x84);
    g.gamma(1.0f, 1.0f, 1.0f);
    g.swap(1);
    ASSERT_EQ(g.hostFrameRgb(shown.data(), kW * 4), 1);
    EXPECT_EQ(shown[0], 0xFF000000u);              // the other buffer, cleared
    EXPECT_EQ(g.hostFrameRgb(shown.data(), 4), 0); // stride too small
}

// Opens a kW x kH window drawing to the back buffer, with vertices laid out
// as position, depth, q, colour and first texture coordinates.
uintptr_t openScene(Api& g) {
    // For tests that do not use the fixture. Environment variables for the library must be set
    // before this call, because init runs here, and the caller closes the window and shuts down.
    // Dithering, masks and combines stay at the defaults of a new window.
    g.init();
    const uintptr_t ctx = g.open(0, 7, 0, 0, 0, 2, 1);
    EXPECT_NE(ctx, 0u);
    g.layout(kParamXY, 0, kParamEnable);
    g.layout(kParamZ, 8, kParamEnable);
    g.layout(kParamQ, 12, kParamEnable);
    g.layout(kParamPARGB, 16, kParamEnable);
    g.layout(kParamST0, 24, kParamEnable);
    g.renderBuffer(kBufferBack);
    return ctx;
}

// A scene with every stage in use, drawn with a given number of threads.
std::vector<uint16_t> drawBusyScene(int threads) {
    // Set before openScene so that the thread count is in force when drawing starts, and removed
    // at the end so that later tests get the default.
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
    Api g;
    const uintptr_t ctx = openScene(g);
    // openScene enables the first pair of coordinates only; the second unit reads its own from
    // offset 32.
    g.layout(kParamST1, 32, kParamEnable);
    g.depthMask(1);
    g.clear(0xFF102030, 0, 0xFFFF);
    std::vector<uint16_t> t0(64 * 64), t1(32 * 32);
    for (size_t i = 0; i < t0.size(); ++i) t0[i] = uint16_t(mix(uint32_t(i)));
    // The top bit is the alpha of this format. Setting it makes every texel opaque, so the blend
    // depends on the vertex alpha and no part of the picture vanishes.
    for (size_t i = 0; i < t1.size(); ++i) t1[i] = uint16_t(mix(uint32_t(i) + 99) | 0x8000);
    const TexInfo i0{6, 6, 0, kTexRgb565, t0.data()}, i1{5, 5, 0, kTexArgb1555, t1.data()};
    g.texDownload(0, 0, kEvenOddBoth, &i0);
    g.texSource(0, 0, kEvenOddBoth, &i0);
    g.texDownload(1, 0, kEvenOddBoth, &i1);
    g.texSource(1, 0, kEvenOddBoth, &i1);
    g.texFilter(0, 1, 1);
    g.texFilter(1, 1, 1);
    g.texClamp(1, 2, 2);
    g.texCombine(1, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
    // Unit 1 passes its texel to unit 0, which multiplies it with its own, and the combines then
    // multiply with the vertex colour. A fault in either unit or in the chain reaches the final
    // pixels.
    g.texCombine(0, kFuncScaleOther, kFactorLocal, kFuncScaleOther, kFactorLocal, 0, 0);
    g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    g.alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    uint8_t fog[64];
    for (int i = 0; i < 64; ++i) fog[i] = uint8_t(i * 4);
    g.fogTable(fog);
    g.fogColour(0xFF808080);
    g.fogMode(kFogTableOnQ);
    g.depthMode(kDepthW);
    g.depthFunc(kCmpLequal);
    g.dither(kDither4x4);
    g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
    for (int i = 0; i < 12; ++i) {
        // q falls from 0.9 to 0.075 on one side while it rises from 0.002 to 0.024 on the other,
        // so every triangle is seen in strong perspective. The texture coordinates below are
        // multiplied by the q of their corner, as the layout expects.
        const float q0 = 0.9f / float(i + 1), q1 = 0.002f * float(i + 1);
        const uint32_t c0 = 0x80000000u | (mix(uint32_t(i)) & 0xFFFFFF),
                       c1 = 0xF0000000u | (mix(uint32_t(i) + 7) & 0xFFFFFF);
        const Vertex a{float(i * 37 % 300), float(i * 53 % 200), 0, q0, c0, 0, 0, 0, 0, 0};
        const Vertex b{
            630.0f - float(i * 11), float(i * 29 % 100), 0, q1, c1, 0, 300 * q1, 20 * q1, 90 * q1, 0};
        const Vertex c{
            float(100 + i * 41 % 500), 479.0f - float(i * 7), 0, q0, c1, 0, 40 * q0, 280 * q0, 0, 70 * q0};
        g.tri(&a, &b, &c);
    }
    std::vector<uint16_t> px(size_t(kW) * kH);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, kW, kH, kW * 2, px.data()), 1);
    g.close(ctx);
    g.shutdown();
    unsetenv("HOCKEY_GLIDE_THREADS");
    return px;
}

TEST(Glide3Bands, ManyCoresDrawExactlyWhatOneCoreDraws) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // One thread gives the reference, and its hash ties it to a known picture. Without the golden,
    // a fault common to all thread counts would go unnoticed.
    const std::vector<uint16_t> one = drawBusyScene(1);
    EXPECT_EQ(fnv(one.data(), one.size()), 0x661be0a3cde8a954ull) << std::hex << fnv(one.data(), one.size());
    for (int threads : {2, 3, 8}) EXPECT_EQ(drawBusyScene(threads), one) << threads << " threads";
}

// ---------------------------------------------------------------------------
// Level of detail per pixel

// A floor seen in perspective: world x in [-1, 1], depth 1 (bottom row) to
// 64 (near the horizon); q = 1 / depth, the screen row is 80 + 400 q, the
// column 320 + 320 x q. s runs 0..2048 across (eight repeats), t = 64 depth.
// s/w, t/w and 1/w are then these planes of the pixel centre (x, y):
//   Q = (y - 80) / 400, S = 3.2 x - 1024 + 2.56 (y - 80), T = 64.
struct Floor {
    // How Q and S change for a step of one pixel in x and y; T is constant and needs none. lod
    // works from these, so they must fit the corners below.
    static constexpr double kQx = 0, kQy = 1.0 / 400, kSx = 3.2, kSy = 2.56;
    Vertex v[4];
    explicit Floor(uint32_t argb = 0xFFFFFFFF) {
        // The corners are points of the planes above. At y = 480, q is 400 / 400 = 1; at y = 86.25
        // it is 6.25 / 400 = 1 / 64, and the half width shrinks from 320 to 5, which gives columns
        // 315 and 325. Multiplied by q, t is 64 at both ends.
        v[0] = tvtx(0, 480, 0, 64, 1.0f, argb);
        v[1] = tvtx(640, 480, 2048, 64, 1.0f, argb);
        v[2] = tvtx(325, 86.25f, 2048, 4096, 1.0f / 64, argb);
        v[3] = tvtx(315, 86.25f, 0, 4096, 1.0f / 64, argb);
    }
    template <class G>
    void draw(G& g) const {
        g.tri(&v[0], &v[1], &v[2]);
        g.tri(&v[2], &v[3], &v[0]);
    }
    // The level of detail the gradients ask for at the centre of pixel
    // (px, py), for a texture whose largest level is 2^large texels.
    static double lod(int px, int py, int large, double bias) {
        const double x = px + 0.5, y = py + 0.5;
        // Takes the pixel's centre and divides the planes by Q to get s and t themselves. The two
        // lines below are the quotient rule: the change of S / Q is (change of S - s x change of
        // Q) / Q.
        const double q = (y - 80) / 400, s = (kSx * x - 1024 + kSy * (y - 80)) / q, t = 64 / q;
        const double sx = (kSx - s * kQx) / q, sy = (kSy - s * kQy) / q;
        const double tx = (0 - t * kQx) / q, ty = (0 - t * kQy) / q;
        // The longer of the two steps, in x or in y, decides. The values are squared, hence the
        // half before the logarithm. Since 256 units span the texture, a side of 2^6 texels
        // subtracts 2. At pixel (320, 479) the step in s is 3.2, the logarithm 1.68 and the level
        // -0.32: slightly magnified.
        const double rho2 = std::max(sx * sx + tx * tx, sy * sy + ty * ty);
        return 0.5 * std::log2(rho2) + (large - 8) + bias;
    }
};

// Seven levels, 64 x 64 down to 1 x 1, each of one colour.
constexpr uint16_t kLevelColour[7] = {0xF800, 0x07E0, 0x001F, 0xFFE0, 0xF81F, 0x07FF, 0xFFFF};

class Glide3Lod : public Glide3Tex {
  protected:
    void SetUp() override {
        Glide3Tex::SetUp();
        // Level l has 4^l texels, so the shift by 2 * l gives their number. The largest level
        // comes first and gets the first colour, which makes the index of a colour the number of
        // steps down from the largest.
        for (int l = 6; l >= 0; --l) data.insert(data.end(), size_t(1) << (2 * l), kLevelColour[6 - l]);
        const TexInfo info{0, 6, 0, kTexRgb565, data.data()};
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        // Nearest texel for both directions, so a pixel shows a level's colour unmixed.
        g.texFilter(0, 0, 0);
    }
    static int levelOf(uint16_t p) {
        // Exact comparison works because the vertices are white and dithering is off. A mixture of
        // levels or the background gives -1.
        for (int k = 0; k < 7; ++k)
            if (kLevelColour[k] == p) return k;
        return -1;
    }
    // Every pixel of the floor checked against its expected level (pixels
    // within 0.02 of a choice between two are left out); the levels seen.
    std::vector<int> checkNearest(double bias) {
        const std::vector<uint16_t> px = back();
        std::vector<int> seen(7, 0);
        int checked = 0;
        for (int y = 87; y < 480; ++y)
            for (int x = 0; x < kW; ++x) {
                const uint16_t p = px[size_t(y) * kW + size_t(x)];
                // Black is none of the level colours, so it means that the floor does not cover
                // this pixel.
                if (p == 0) continue;
                const double lod = Floor::lod(x, y, 6, bias);
                // The distance of the level from the point where rounding switches, as a fraction:
                // close to 0 or 1 the library's own precision may fall on either side.
                const double r = lod + 0.5 - std::floor(lod + 0.5);
                if (r < 0.02 || r > 0.98) continue;
                const int want = int(std::clamp(std::floor(lod + 0.5), 0.0, 6.0));
                EXPECT_EQ(levelOf(p), want) << "at " << x << "," << y << " lod " << lod;
                // Stops at the first wrong pixel; a fault would otherwise report the same thing
                // for thousands of them.
                if (levelOf(p) != want) return seen;
                ++seen[size_t(want)];
                ++checked;
            }
        // The floor covers about 128000 pixels. A check that skipped nearly all of them, or an
        // empty picture, would otherwise pass.
        EXPECT_GT(checked, 100000);
        return seen;
    }
    std::vector<uint16_t> data;
};

TEST_F(Glide3Lod, APerspectiveFloorTakesTheLevelEachPixelAsksFor) {
    g.texMipMap(0, 1, 0);
    Floor().draw(g);
    const std::vector<int> seen = checkNearest(0.0);
    for (int k = 0; k < 7; ++k) EXPECT_GT(seen[size_t(k)], 0) << "level " << k;
    // Along one column the level never goes back towards the largest as
    // the floor recedes.
    int last = 0;
    // Goes from the bottom row up towards the horizon. A pixel of unknown colour gives -1 and
    // fails too, as last is never below 0.
    for (int y = 479; y >= 87; --y) {
        const int k = levelOf(pixel(320, y));
        ASSERT_GE(k, last) << y;
        last = k;
    }
}

TEST_F(Glide3Lod, TheBiasMovesTheLevel) {
    g.texMipMap(0, 1, 0);
    for (double bias : {1.0, -1.5, 2.25}) {
        SCOPED_TRACE(bias);
        g.clear(0xFF000000, 0, 0xFFFF);
        g.texLodBias(0, float(bias));
        Floor().draw(g);
        checkNearest(bias);
    }
    // The same rows, a level apart.
    g.clear(0xFF000000, 0, 0xFFFF);
    g.texLodBias(0, 0.0f);
    Floor().draw(g);
    // At this pixel the level works out at 0.54, which rounds to 1; with a bias of 1 it is 1.54
    // and rounds to 2. The second floor simply covers the first, since the depth test is off.
    const int plain = levelOf(pixel(320, 300));
    g.texLodBias(0, 1.0f);
    Floor().draw(g);
    EXPECT_EQ(levelOf(pixel(320, 300)), plain + 1);
}

TEST_F(Glide3Lod, BlendingLevelsMixesTheTwoNearest) {
    // The last argument turns on mixing: the two levels either side of the computed one, weighted
    // by its fraction.
    g.texMipMap(0, 1, 1);
    Floor().draw(g);
    const std::vector<uint16_t> px = back();
    int checked = 0;
    for (int y = 87; y < 480; y += 3)
        for (int x = 0; x < kW; x += 5) {
            const uint16_t p = px[size_t(y) * kW + size_t(x)];
            if (p == 0) continue;
            const double lod = Floor::lod(x, y, 6, 0.0);
            const int k = int(std::clamp(std::floor(lod), 0.0, 6.0));
            // Below 0 and from 6 on there is just one level to take, so the fraction counts as
            // zero. Together with the limit on k + 1 this keeps the expectation inside the seven
            // colours.
            const double f = lod < 0 || lod >= 6 ? 0.0 : lod - std::floor(lod);
            const uint16_t a = kLevelColour[k], b = kLevelColour[std::min(k + 1, 6)];
            const auto chan = [](uint16_t c, int sh, int bits) {
                const int v = (c >> sh) & ((1 << bits) - 1);
                return bits == 5 ? (v << 3) | (v >> 2) : (v << 2) | (v >> 4);
            };
            const int shifts[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
            for (int c = 0; c < 3; ++c) {
                const double want = chan(a, shifts[c], bits[c]) * (1 - f) + chan(b, shifts[c], bits[c]) * f;
                const int got = chan(p, shifts[c], bits[c]);
                // A five-bit channel has steps of 8 and a six-bit one of 4, so the tolerances are
                // one step and a little for the precision of the fraction.
                ASSERT_NEAR(got, want, bits[c] == 5 ? 9.0 : 5.0) << x << "," << y << " lod " << lod;
            }
            ++checked;
        }
    EXPECT_GT(checked, 5000);
}

TEST_F(Glide3Lod, NearestWithDitherTakesOneOfTheTwoNearest) {
    g.texMipMap(0, 2, 0);
    Floor().draw(g);
    const std::vector<uint16_t> px = back();
    int upper = 0, checked = 0;
    for (int y = 87; y < 480; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint16_t p = px[size_t(y) * kW + size_t(x)];
            if (p == 0) continue;
            const double lod = Floor::lod(x, y, 6, 0.0);
            // Leaves out the ends, where there is only one level to choose, and levels so close to
            // a whole number that the library may see the neighbouring pair.
            if (lod < 0.02 || lod > 5.98 || lod - std::floor(lod) < 0.02 || lod - std::floor(lod) > 0.98)
                continue;
            const int k = levelOf(p), low = int(std::floor(lod));
            ASSERT_TRUE(k == low || k == low + 1) << x << "," << y << " lod " << lod << " level " << k;
            // Counts the pixels that took the smaller of the two levels. Either level is correct
            // for a single pixel, so only the share over the whole floor can show that the choice
            // is really spread.
            upper += k == low + 1;
            ++checked;
        }
    // About as many go up as the fractions add to.
    EXPECT_GT(upper, checked / 4);
    EXPECT_LT(upper, checked * 3 / 4);
}

TEST_F(Glide3Lod, TheFilterFollowsThePixelsLevel) {
    // One level: magnified rows (near the bottom) bilinear, minified point.
    const std::vector<uint32_t> texels = texture(0, kTexRgb565, 64, 64, 17);
    g.texMipMap(0, 0, 0);
    // The second argument is the filter for minified pixels and the third the one for magnified
    // ones: nearest texel and bilinear. With one level, the computed detail has only this choice
    // left to make.
    g.texFilter(0, 0, 1);
    Floor().draw(g);
    // A magnified pixel is a mix, a minified one a texel of the texture.
    std::vector<uint16_t> plain;
    for (uint32_t t : texels) {
        const Argb e = decode(kTexRgb565, t, palette);
        plain.push_back(rgb565(e.r, e.g, e.b));
    }
    std::sort(plain.begin(), plain.end());
    // Needs the sorted list above. It asks whether a pixel has exactly the colour of some texel.
    const auto isTexel = [&](uint16_t p) { return std::binary_search(plain.begin(), plain.end(), p); };
    int mixed = 0, near = 0;
    // Row 478 is magnified, with a level near -0.3. near counts the pixels whose colour is no
    // texel's, and mixed counts all pixels looked at. More than half is asked for and not all,
    // because a mixture can happen to equal some texel.
    for (int x = 100; x < 540; ++x) near += !isTexel(pixel(x, 478)), ++mixed;
    EXPECT_GT(near, mixed / 2);                                               // bilinear where magnified
    // At row 150 q is 0.176, a step of 18 units or 4.5 texels for each pixel, so this row is
    // minified. The columns lie within the floor's width there, 264 to 376.
    for (int x = 270; x < 370; ++x) EXPECT_TRUE(isTexel(pixel(x, 150))) << x; // point where minified
}

TEST_F(Glide3Lod, AUnitsCombineReadsTheLevelFraction) {
    // White at every level, the unit giving local x (1 - fraction): the
    // red channel falls as the fraction of each pixel's level rises.
    std::vector<uint16_t> white(data.size(), 0xFFFF);
    const TexInfo info{0, 6, 0, kTexRgb565, white.data()};
    // Written over the coloured levels at the same address and in the same layout, so the source
    // set by the fixture now reads white.
    g.texDownload(0, 0, kEvenOddBoth, &info);
    g.texMipMap(0, 1, 0);
    // The function gives local minus the factor times local, and the factor is the level's
    // fraction. For white and a fraction of 0.25 that is 255 x 0.75 = 191.
    g.texCombine(0, kFuncScaleMinusLocalAddLocal, 5, kFuncLocal, kFactorZero, 0, 0);
    Floor().draw(g);
    int checked = 0, shaded = 0;
    for (int y = 87; y < 480; y += 2)
        for (int x = 0; x < kW; x += 7) {
            const uint16_t p = pixel(x, y);
            if (p == 0) continue;
            const double lod = Floor::lod(x, y, 6, 0.0);
            const double f = lod < 0 || lod >= 6 ? 0.0 : lod - std::floor(lod);
            const int red = ((p >> 11) << 3) | (p >> 13);
            ASSERT_NEAR(red, 255.0 * (1.0 - f), 10.0) << x << "," << y << " lod " << lod;
            shaded += red < 200;
            ++checked;
        }
    EXPECT_GT(checked, 1000);
    // Without this an image that ignored the fraction near zero everywhere could pass; enough
    // pixels have to be clearly darker than white.
    EXPECT_GT(shaded, checked / 10);
}

// The floor with every level blended, bilinear, W-buffered and fogged, on a
// given number of threads.
std::vector<uint16_t> drawFloorScene(int threads) {
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
    Api g;
    const uintptr_t ctx = openScene(g);
    g.depthMask(1);
    g.depthMode(kDepthW);
    g.depthFunc(kCmpLequal);
    g.clear(0xFF000000, 0, 0xFFFF);
    std::vector<uint16_t> data;
    for (int l = 6; l >= 0; --l)
        for (int i = 0; i < (1 << (2 * l)); ++i) data.push_back(uint16_t(mix(uint32_t(i + 100 * l))));
    const TexInfo info{0, 6, 0, kTexRgb565, data.data()};
    g.texDownload(0, 0, kEvenOddBoth, &info);
    g.texSource(0, 0, kEvenOddBoth, &info);
    g.texFilter(0, 1, 1);
    g.texMipMap(0, 1, 1);
    // A fractional bias moves the mix of levels everywhere, which takes the bias through the
    // threaded path as well.
    g.texLodBias(0, 0.3f);
    g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
    g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    g.alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    Floor(0xFFC0E0FF).draw(g);
    std::vector<uint16_t> px(size_t(kW) * kH);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, kW, kH, kW * 2, px.data()), 1);
    g.close(ctx);
    g.shutdown();
    unsetenv("HOCKEY_GLIDE_THREADS");
    return px;
}

TEST(Glide3Bands, AFloorWithLevelsPerPixelIsTheSameOnAnyNumberOfCores) {
    ASSERT_NE(library(), nullptr) << dlerror();
    const std::vector<uint16_t> one = drawFloorScene(1);
    // Makes sure the floor was drawn at all before the thread counts are compared; equal empty
    // pictures would prove nothing.
    EXPECT_GT(std::count_if(one.begin(), one.end(), [](uint16_t p) { return p != 0; }), 100000);
    for (int threads : {2, 3, 8}) EXPECT_EQ(drawFloorScene(threads), one) << threads << " threads";
}

// A stream as the game sends it: thousands of triangles, mostly small,
// under a state that changes every few of them, with the texture and the
// fog table written again, a clear, a region written and a point drawn in
// between; on a given number of threads. Returns the back and depth buffers
// and the pixels counted as written.
std::vector<uint16_t> drawChangingStream(int threads, uint64_t& written) {
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
    Api g;
    const uintptr_t ctx = openScene(g);
    // The counters are not reset here, so the pixels of this stream are the difference between two
    // readings.
    Stats before{};
    g.hostStats(&before);
    uint32_t seed = 77;
    // One step of the random sequence: it stores the new seed and returns it. The sequence starts
    // from a fixed value in each call, so every thread count is sent the same stream.
    const auto next = [&] { return seed = mix(seed + 0x9E3779B9u); };
    // A number from 0 up to but not including 1. 24 bits are as many as a float holds exactly, so
    // nothing is rounded up to 1.
    const auto unit = [&] { return float(next() & 0xFFFFFF) / float(0x1000000); };
    g.clear(0xFF000000, 0, 0xFFFF);
    std::vector<uint16_t> tex;
    uint8_t fog[64];
    for (int batch = 0; batch < 40; ++batch) {
        // Texels and fog that differ from one batch to the next: a triangle
        // must be drawn with those in force when it was sent.
        tex.clear();
        for (int l = 5; l >= 0; --l)
            for (int i = 0; i < (1 << (2 * l)); ++i) tex.push_back(uint16_t(mix(uint32_t(i * 5 + batch))));
        const TexInfo info{0, 5, 0, kTexRgb565, tex.data()};
        // Written over the texture that triangles of the previous batch still use. If some of them
        // are waiting in the queue, they have to be drawn before the memory changes.
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        // A clear in mid-stream has to take effect after everything sent before it and before
        // everything sent after.
        if (batch == 20) g.clear(0xFF204060, 0, 0x8000);
        if (batch == 30) {
            // 200 x 100 pixels at a stride of 400 bytes. The vector ends with this block, so the
            // write must have copied it by the time it returns.
            std::vector<uint16_t> block(size_t(200) * 100, 0xF81F);
            EXPECT_EQ(g.writeRegion(kBufferBack, 100, 150, kLfbWrite565, 200, 100, 0, 400, block.data()), 1);
        }
        for (int k = 0; k < 160; ++k) {
            if (k % 6 == 0) { // a new state: the ring of set-ups goes round many times
                const bool textured = next() % 2 == 1;
                g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated,
                                textured ? kOtherTexture : kOtherIterated, 0);
                g.alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated,
                               textured ? kOtherTexture : kOtherIterated, 0);
                g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
                g.texFilter(0, int(next() % 2), int(next() % 2));
                g.texMipMap(0, int(next() % 3), int(next() % 2));
                g.depthMode(int(next() % 3));
                g.depthFunc(int(next() % 8));
                // Depth is written under three states out of four, so later triangles are tested
                // against a buffer of mixed origin and a wrong order shows in the colours.
                g.depthMask(next() % 4 != 0);
                g.dither(int(next() % 3));
                g.fogMode(next() % 3 == 0 ? kFogTableOnQ : kFogOff);
                const int blend = int(next() % 3);
                if (blend == 0) g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
                if (blend == 1) g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
                if (blend == 2) g.blend(kBlendSrcAlpha, kBlendOne, kBlendOne, kBlendZero);
                g.alphaTest(next() % 2 ? kCmpAlways : int(next() % 8));
                g.alphaRef(next() % 256);
            }
            // One triangle in twelve may be up to 300 pixels from its centre on either axis, the
            // others 1 to 21. The centres range from 20 pixels outside the window on one side to
            // 20 outside on the other.
            const float size = next() % 12 == 0 ? 300.0f * unit() : 20.0f * unit() + 1.0f;
            const float cx = -20.0f + 680.0f * unit(), cy = -20.0f + 520.0f * unit();
            Vertex v[3];
            for (Vertex& p : v) {
                const float q = 0.05f + unit();
                // A braced list is evaluated from left to right, so each member takes its number
                // from the sequence in a fixed order. s and t are multiplied by the corner's q as
                // the layout expects.
                p = Vertex{cx + size * (unit() - 0.5f) * 2.0f,
                           cy + size * (unit() - 0.5f) * 2.0f,
                           65535.0f * unit(),
                           q,
                           next(),
                           0,
                           256.0f * unit() * q,
                           256.0f * unit() * q,
                           0,
                           0};
            }
            g.tri(&v[0], &v[1], &v[2]);
            if (k == 80) { // mid-stream, while triangles under the old table wait
                // The factor is at most 4 and 63 x 4 = 252, so the entries stay within a byte.
                // Four different ramps take turns, which makes a table applied too early or too
                // late visible.
                for (int i = 0; i < 64; ++i) fog[i] = uint8_t(i * (batch % 4 + 1));
                g.fogTable(fog);
            }
            if (batch == 35 && k == 90) g.point(&v[0]);
        }
    }
    // Room for two buffers: the colour in the first half, the depth in the second. The depth shows
    // errors that later triangles have covered in the colour.
    std::vector<uint16_t> px(size_t(kW) * kH * 2);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, kW, kH, kW * 2, px.data()), 1);
    EXPECT_EQ(g.readRegion(kBufferAux, 0, 0, kW, kH, kW * 2, px.data() + size_t(kW) * kH), 1);
    Stats after{};
    // Read after the two regions, which wait for all queued drawing. Counts of triangles still in
    // the queue would be missing before that.
    g.hostStats(&after);
    written = after.pixelsWritten - before.pixelsWritten;
    g.fogMode(kFogOff);
    g.close(ctx);
    g.shutdown();
    unsetenv("HOCKEY_GLIDE_THREADS");
    return px;
}

TEST(Glide3Bands, AStreamUnderChangingStateIsTheSameOnAnyNumberOfCores) {
    ASSERT_NE(library(), nullptr) << dlerror();
    uint64_t oneWritten = 0;
    const std::vector<uint16_t> one = drawChangingStream(1, oneWritten);
    EXPECT_GT(std::count_if(one.begin(), one.begin() + kW * kH, [](uint16_t p) { return p != 0; }), 100000);
    EXPECT_GT(oneWritten, 500000u);
    for (int threads : {2, 3}) {
        uint64_t written = 0;
        const std::vector<uint16_t> many = drawChangingStream(threads, written);
        // The number of writes has to agree as well: a pixel drawn once too often under an opaque
        // later triangle leaves no trace in the buffers.
        EXPECT_EQ(written, oneWritten) << threads << " threads";
        // Compares element by element so that a failure names one index instead of printing two
        // whole buffers.
        for (size_t i = 0; i < one.size(); ++i) ASSERT_EQ(many[i], one[i]) << threads << " threads, " << i;
    }
}

// ---------------------------------------------------------------------------
// Small triangles

// Draws with the small-triangle path on or off, in the build for 256-bit
// lanes (where the processor has them) or the baseline's, and returns the
// back buffer followed by the depth buffer.
template <class F>
std::vector<uint16_t> drawWithPath(bool small, F scene, bool wide = true) {
    // The variables select the paths and must be set before openScene calls init. One thread is
    // used so that only the path differs between runs. They are removed at the end, so other tests
    // get the defaults.
    setenv("HOCKEY_GLIDE_SMALL", small ? "1" : "0", 1);
    setenv("HOCKEY_GLIDE_WIDE", wide ? "1" : "0", 1);
    setenv("HOCKEY_GLIDE_THREADS", "1", 1);
    Api g;
    const uintptr_t ctx = openScene(g);
    g.dither(kDitherOff);
    g.clear(0xFF000000, 0, 0xFFFF);
    // The scene is passed by value, yet the lambdas capture their variables by reference, so the
    // mode they read and the counts they store are the caller's own.
    scene(g);
    std::vector<uint16_t> px(size_t(kW) * kH * 2);
    EXPECT_EQ(g.readRegion(kBufferBack, 0, 0, kW, kH, kW * 2, px.data()), 1);
    EXPECT_EQ(g.readRegion(kBufferAux, 0, 0, kW, kH, kW * 2, px.data() + size_t(kW) * kH), 1);
    g.close(ctx);
    g.shutdown();
    unsetenv("HOCKEY_GLIDE_SMALL");
    unsetenv("HOCKEY_GLIDE_WIDE");
    unsetenv("HOCKEY_GLIDE_THREADS");
    return px;
}

// Where index i of drawWithPath's buffers lies.
std::string bufferPlace(size_t i) {
    // The buffers follow each other, 307200 pixels each. Index 307841 leaves 641, which differs
    // from the index itself, so it is in the depth buffer at column 1 of row 1.
    const size_t at = i % (size_t(kW) * kH);
    return std::string(at == i ? "colour" : "depth") + " at " + std::to_string(at % kW) + "," +
           std::to_string(at / kW);
}

TEST(Glide3Small, TheSmallPathDrawsWhatTheGeneralPathDraws) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // Slivers, sub-pixel and single-pixel triangles, both windings, edges
    // on pixel centres, the size limit either side, and triangles across
    // the window's edges; drawn Gouraud-shaded, Z-buffered, textured in
    // perspective, mipmapped and blended (levels blended, nearest, nearest
    // with dither under fog and a W-buffer), untextured (the one-pass
    // kernel) with the depth test and dither in their forms, shaded and flat,
    // and textured from one level (the one-pass textured kernel): bilinear
    // or nearest, wrapped, clamped or mirrored, the texture alone or times
    // the shaded or flat colour, with a Z-, W- or no depth buffer, and depths
    // beyond the buffer's range under a bias. The small path also in the
    // baseline build where the wide one is in use.
    struct Tri {
        float x[3], y[3];
    };
    const Tri table[] = {
        {{10, 30, 12}, {10, 14, 40}},
        {{50.5f, 51.5f, 50.5f}, {10.5f, 10.5f, 11.5f}}, // on pixel centres
        {{60.2f, 60.7f, 60.4f}, {10.1f, 10.3f, 10.9f}}, // smaller than a pixel
        {{70, 120, 71}, {20, 21, 22}},                  // sliver
        {{130, 131, 132}, {5, 60, 5.5f}},               // tall sliver
        {{200, 263, 200}, {10, 10, 73}},                // 63 across: small
        {{300, 364.9f, 300}, {10, 10, 74.9f}},          // 65 across: general
        {{-20, 15, -5}, {-10, 5, 30}},                  // off the top left
        {{630, 660, 635}, {470, 475, 500}},             // off the bottom right
        {{400, 420, 440}, {100, 140, 100}},             // clockwise
        {{400.25f, 440.75f, 420.5f}, {200.125f, 200.875f, 240.0f}},
        {{500, 500.0625f, 530}, {300, 330, 300.0625f}},
    };
    // Both are shared with the scene through its captures: the loop below sets the mode before
    // each drawing, and the scene leaves its number of written pixels behind.
    int mode = 0;
    uint64_t pixels = 0;
    const auto scene = [&](Api& g) {
        Stats before{};
        g.hostStats(&before);
        std::vector<uint16_t> tex;
        for (int l = 5; l >= 0; --l)
            for (int i = 0; i < (1 << (2 * l)); ++i) tex.push_back(uint16_t(mix(uint32_t(i * 3 + l))));
        // Six levels from 32 x 32 down, each with its own noise, so modes that choose or mix
        // levels differ visibly from those that use one.
        const TexInfo info{0, 5, 0, kTexRgb565, tex.data()};
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        g.texFilter(0, 1, 1);
        g.texMipMap(0, 1, 1);
        g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
        g.alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
        // The starting point for all modes: depth tested and written, textured, mixed levels,
        // blended. Mode 0 is exactly this, and the lines below change it for the others.
        g.depthMode(kDepthZ);
        g.depthFunc(kCmpLess);
        g.depthMask(1);
        g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
        if ((mode >= 1 && mode <= 8 && mode != 5 && mode != 6) || mode == 15) { // untextured, unblended
            g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        }
        if (mode == 1) g.dither(kDither4x4);
        if (mode == 2) g.depthFunc(kCmpNotequal), g.depthBias(-300), g.dither(kDither2x2);
        if (mode == 3) g.depthMode(kDepthOff), g.dither(kDither2x2);
        if (mode == 4) g.depthFunc(kCmpLequal), g.colourMask(0, 0); // depth only: the third pass shows it
        uint8_t fog[64];
        for (int i = 0; i < 64; ++i) fog[i] = uint8_t(i * 4);
        // The fog and the W-buffer both need w at each pixel, so the small path has to carry it
        // along as exactly as the general one does.
        if (mode == 5) { // the nearest level with dither, a W-buffer and fog (which read w by pixel)
            g.texMipMap(0, 2, 0);
            g.depthMode(kDepthW);
            g.fogTable(fog);
            g.fogColour(0xFF20C040);
            g.fogMode(kFogTableOnQ);
        }
        if (mode == 6) g.texMipMap(0, 1, 0), g.texLodBias(0, 0.75f); // the nearest level, biased
        if (mode >= 9) {
            // One level, unblended.
            g.texMipMap(0, 0, 0);
            g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        }
        if (mode == 10) { // nearest, clamped, the texture alone, a W-buffer, dither
            g.texFilter(0, 0, 0);
            g.texClamp(0, 1, 1);
            g.colourCombine(kFuncScaleOther, kFactorOne, kLocalIterated, kOtherTexture, 0);
            g.depthMode(kDepthW);
            g.dither(kDither4x4);
        }
        if (mode == 11) g.depthMode(kDepthOff), g.dither(kDither2x2), g.texClamp(0, 1, 1);
        if (mode == 12) g.depthFunc(kCmpNotequal), g.depthBias(-300), g.texClamp(0, 2, 0);
        if (mode == 13) g.depthMode(kDepthW), g.depthFunc(kCmpLequal), g.depthBias(200);
        // Depths beyond the buffer's range at the vertices, under a bias.
        const bool wideDepths = mode == 14 || mode == 15;
        if (wideDepths) g.depthFunc(kCmpLequal), g.depthBias(300);
        const bool flat = mode == 7 || mode == 8 || mode == 11; // one colour a triangle
        if (mode == 7) g.dither(kDither4x4);
        if (mode == 8) g.depthMode(kDepthOff);
        uint32_t seed = 1;
        // The second pass is moved by 3 and 2 pixels and has other depths, so it partly covers the
        // first. Pixels from the first pass that differ in depth alone then decide what the second
        // one shows.
        for (int pass = 0; pass < 2; ++pass) // the second on top: depth and blending decide
            for (const Tri& t : table) {
                Vertex v[3];
                // Half-transparent with a random colour. Taken whether it is used or not; the
                // sequence starts at 1 on each drawing, so all three paths get identical
                // triangles.
                const uint32_t one = 0x80000000u | (mix(seed++) & 0xFFFFFF);
                for (int i = 0; i < 3; ++i) {
                    const float q = 0.25f + 0.25f * float(i) + 0.1f * float(pass);
                    v[i] = Vertex{t.x[i] + 3.0f * float(pass),
                                  t.y[i] + 2.0f * float(pass),
                                  wideDepths ? float(int(mix(seed++) & 0x1FFFF) - 0x8000)
                                             : float(mix(seed++) & 0xFFFF),
                                  q,
                                  flat ? one : 0x80000000u | (mix(seed++) & 0xFFFFFF),
                                  0,
                                  float(mix(seed++) & 1023) * q,
                                  float(mix(seed++) & 1023) * q,
                                  0,
                                  0};
                }
                g.tri(&v[0], &v[1], &v[2]);
            }
        // The first two passes wrote no colour. A white triangle at depth 30000 under "less" now
        // appears only where the stored depth is greater, which turns the depth into something to
        // be seen.
        if (mode == 4) { // the depth the first two left, seen through a flat pass
            g.colourMask(1, 0);
            g.depthFunc(kCmpLess);
            for (const Tri& t : table) {
                Vertex v[3];
                for (int i = 0; i < 3; ++i)
                    v[i] = Vertex{t.x[i], t.y[i], 30000.0f, 1, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
                g.tri(&v[0], &v[1], &v[2]);
            }
        }
        g.fogMode(kFogOff);
        g.texLodBias(0, 0.0f);
        g.texClamp(0, 0, 0);
        g.depthBias(0);
        Stats after{};
        g.hostStats(&after);
        // Taken from the difference because the counters run on from one drawing to the next.
        pixels = after.pixelsWritten - before.pixelsWritten;
    };
    for (mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const std::vector<uint16_t> general = drawWithPath(false, scene);
        // Saved at once, since the next drawing overwrites the shared count.
        const uint64_t generalPixels = pixels;
        const std::vector<uint16_t> small = drawWithPath(true, scene);
        EXPECT_EQ(pixels, generalPixels);
        // Guards against two equal pictures with nothing in them.
        EXPECT_GT(std::count_if(general.begin(), general.end(), [](uint16_t p) { return p != 0; }), 1000);
        for (size_t i = 0; i < general.size(); ++i) ASSERT_EQ(small[i], general[i]) << bufferPlace(i);
        // The small path again, but in the build for the baseline processor. Its pixels are
        // compared with the general path's as well, which ties all three together.
        const std::vector<uint16_t> baseline = drawWithPath(true, scene, false);
        EXPECT_EQ(pixels, generalPixels);
        for (size_t i = 0; i < general.size(); ++i)
            ASSERT_EQ(baseline[i], general[i]) << "baseline build, " << bufferPlace(i);
    }
}

TEST(Glide3Small, MagnifiedBilinearTexturesDrawAsTheBaselineDoes) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // A texture from one level, bilinear and magnified (a few pixels a
    // texel), so that eight pixels' texels often lie in one row within eight
    // columns: wrapped across the texture's edges and clamped beyond them,
    // under perspective, in rows running along s and along t, over, added
    // and unblended; large triangles (the one-pass runs) and small ones;
    // shaded, flat white (the texture alone) and flat nearly white.
    int clamp = 0, blend = 0, tone = 0;
    const auto scene = [&](Api& g) {
        std::vector<uint16_t> tex;
        for (int l = 5; l >= 0; --l)
            for (int i = 0; i < (1 << (2 * l)); ++i) tex.push_back(uint16_t(mix(uint32_t(i * 7 + l))));
        const TexInfo info{0, 5, 0, kTexRgb565, tex.data()};
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        g.texFilter(0, 1, 1);
        g.texMipMap(0, 0, 0);
        // Only wrapping and clamping are tried, in the same mode for s and t.
        g.texClamp(0, clamp, clamp);
        g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
        // Alpha comes from the vertices alone, 0x80 throughout, so the blends work at about one
        // half while the texture only affects the colour.
        g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
        g.depthMode(kDepthOff);
        g.dither(kDither4x4);
        if (blend == 0) g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
        if (blend == 1) g.blend(kBlendSrcAlpha, kBlendOne, kBlendOne, kBlendZero);
        if (blend == 2) g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        struct Corner {
            float x, y, s, t, q;
        };
        // s and t in 0..256 over the texture (32 texels); some past its edges.
        const Corner tris[][3] = {
            {{5, 5, -40, -20, 1}, {600, 20, 300, -10, 0.6f}, {40, 470, -30, 280, 0.9f}},      // along s
            {{630, 470, 20, 10, 0.5f}, {30, 450, 20, 250, 1}, {610, 30, 230, 30, 0.8f}},      // along t
            {{100, 100, 64, 64, 1}, {140, 104, 70, 64, 1}, {104, 140, 64, 70, 1}},            // small
            {{300, 300, 250, 250, 1}, {340, 300, 262, 250, 1}, {300, 340, 250, 262, 1}},      // small, at the edge
        };
        uint32_t colour = 0x80FFFFFF;
        for (const auto& tri : tris) {
            Vertex v[3];
            for (int i = 0; i < 3; ++i) {
                const Corner& c = tri[i];
                // Three tones: shaded from random colours, pure white, and white with green one
                // lower. The last must not be mistaken for white, where the texture's colour could
                // be taken without multiplying.
                const uint32_t argb = tone == 0 ? colour : (tone == 1 ? 0x80FFFFFFu : 0x80FFFEFFu);
                v[i] = Vertex{c.x, c.y, 0, c.q, argb, 0, c.s * c.q, c.t * c.q, 0, 0};
                // Steps the sequence at each corner in every tone, so the first corner is white
                // and the following ones take random colours.
                colour = 0x80000000u | (mix(colour) & 0xFFFFFF);
            }
            g.tri(&v[0], &v[1], &v[2]);
        }
        g.texClamp(0, 0, 0);
    };
    for (clamp = 0; clamp < 2; ++clamp)
        for (blend = 0; blend < 3; ++blend)
            for (tone = 0; tone < 3; ++tone) {
                SCOPED_TRACE("clamp " + std::to_string(clamp) + ", blend " + std::to_string(blend) + ", tone " +
                             std::to_string(tone));
                // The reference here is the general path in the wide build. It is compared with
                // the small path in the same build and with the general path in the baseline
                // build, 18 times over for the clamp, blend and tone combinations.
                const std::vector<uint16_t> wide = drawWithPath(false, scene);
                const std::vector<uint16_t> small = drawWithPath(true, scene);
                const std::vector<uint16_t> baseline = drawWithPath(false, scene, false);
                EXPECT_GT(std::count_if(wide.begin(), wide.begin() + kW * kH, [](uint16_t p) { return p != 0; }),
                          100000);
                for (size_t i = 0; i < wide.size(); ++i) {
                    ASSERT_EQ(small[i], wide[i]) << "small path, " << bufferPlace(i);
                    ASSERT_EQ(baseline[i], wide[i]) << "baseline build, " << bufferPlace(i);
                }
            }
}

TEST(Glide3Small, RandomTrianglesUnderRandomModesDrawTheSameOnEveryPath) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // Mostly small triangles, some slivers, large or off the window, with
    // now and then a negative, tiny or NaN q, an infinite z or a huge s,
    // under modes picked at random: every other set-up one the one-pass
    // kernels draw (untextured and unblended, or textured from one level),
    // the others blended, faded or added, alpha-tested, with the alpha from
    // the texture, the vertices or both (the large triangles' one-pass runs
    // in the wide build, the stages in the baseline).
    uint32_t state = 0;
    const auto next = [&] { return state = mix(state + 0x9E3779B9u); };
    const auto unit = [&] { return float(next() & 0xFFFFFF) / float(0x1000000); };
    std::vector<uint16_t> tex;
    for (int l = 6; l >= 0; --l)
        for (int i = 0; i < (1 << (2 * l)); ++i) tex.push_back(uint16_t(mix(uint32_t(i * 7 + l))));
    const TexInfo info{0, 6, 0, kTexRgb565, tex.data()};
    int setUp = 0;
    const auto scene = [&](Api& g) {
        // Has to come first: every drawing of a set-up restarts the sequence from the same value,
        // so the three paths receive the same modes and triangles.
        state = uint32_t(setUp) * 7919u;
        // Even set-ups are of the kind the one-pass kernels draw, and every other one of those is
        // textured: 2, 6, 10 and so on. Odd ones decide by the sequence.
        const bool kernel = setUp % 2 == 0, textured = kernel ? (setUp / 2) % 2 == 1 : next() % 2 == 1;
        // Of the others, every other one textured from one level as the
        // one-pass kernels are, blended.
        const bool oneLevel = kernel || setUp % 4 == 1;
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        if (textured) {
            g.colourCombine(kFuncScaleOther, next() % 2 ? kFactorLocal : kFactorOne, kLocalIterated,
                            kOtherTexture, 0);
            // Beside the kernels': alpha from the texture, iterated, or the
            // two multiplied.
            const int alpha = kernel ? 0 : (oneLevel ? (setUp / 8) % 3 : int(next() % 3));
            if (alpha == 0)
                g.alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
            else if (alpha == 1)
                g.alphaCombine(kFuncScaleOther, kFactorOne, kLocalIterated, kOtherTexture, 0);
            else
                g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
            const int minFilter = int(next() % 2);
            g.texFilter(0, minFilter, oneLevel && !kernel ? minFilter : int(next() % 2));
            g.texMipMap(0, oneLevel ? 0 : int(next() % 3), int(next() % 2));
            // With one level the choice is between wrapping and clamping, the same for both axes;
            // otherwise mirroring can come up and each axis gets its own mode.
            const int wrap = int(next() % (oneLevel ? 2 : 3));
            g.texClamp(0, wrap, oneLevel ? wrap : int(next() % 3));
        } else {
            g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
        }
        g.depthMode(int(next() % 3));
        g.depthFunc(int(next() % 8));
        g.depthMask(next() % 4 != 0);
        g.dither(int(next() % 3));
        // One set-up in three gets a bias from -300 to 299, the others none.
        g.depthBias(next() % 3 == 0 ? int(next() % 600) - 300 : 0);
        if (!kernel) { // blended over, added or faded, and an alpha test
            const int blend = oneLevel ? (setUp / 4) % 4 : int(next() % 4);
            if (blend == 1) g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
            if (blend == 2) g.blend(kBlendSrcAlpha, kBlendOne, kBlendOne, kBlendZero);
            if (blend == 3) g.blend(kBlendZero, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
            g.alphaTest(next() % 2 ? kCmpAlways : int(next() % 8));
            g.alphaRef(next() % 2 ? 255 : int(next() % 256)); // 255: the texture's own alpha
        }
        g.cull(next() % 5 == 0 ? int(1 + next() % 2) : kCullOff);
        // The minimum is at most 99 and the maximum at least 540 and 380, and at most 639 and 479,
        // so the clip is never empty and stays inside the window.
        if (next() % 4 == 0) g.clip(next() % 100, next() % 100, 540 + next() % 100, 380 + next() % 100);
        const bool flat = next() % 4 == 0;
        for (int k = 0; k < 400; ++k) {
            const float size = next() % 10 == 0
                                   ? 150.0f * unit()
                                   : (next() % 3 == 0 ? 2.0f * unit() + 0.3f : 12.0f * unit() + 1.0f);
            const float cx = -40.0f + 720.0f * unit(), cy = -40.0f + 560.0f * unit();
            const uint32_t one = next();
            Vertex v[3];
            for (Vertex& p : v) {
                // One number decides on all the odd values, so a corner gets at most one of them,
                // each with a chance of about one in 200: negative, not a number or tiny for q,
                // infinite for z, not a number for x, huge for s.
                const uint32_t odd = next() % 200;
                float q = 0.05f + unit();
                q = odd == 0 ? -q : (odd == 1 ? NAN : (odd == 2 ? 1e-7f : q));
                p = Vertex{odd == 4 ? NAN : cx + size * (unit() - 0.5f) * 2.0f,
                           cy + size * (unit() - 0.5f) * 2.0f,
                           odd == 3 ? INFINITY : 80000.0f * unit() - 6000.0f,
                           q,
                           flat ? one : next(),
                           0,
                           odd == 5 ? 1e12f : 512.0f * unit() * q,
                           512.0f * unit() * q,
                           0,
                           0};
            }
            g.tri(&v[0], &v[1], &v[2]);
        }
        g.clip(0, 0, kW, kH);
        g.cull(kCullOff);
        g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        g.alphaTest(kCmpAlways);
        g.depthBias(0);
        g.texClamp(0, 0, 0);
    };
    // 24 set-ups go through the combinations picked by the remainders several times, while the
    // sequence varies the rest.
    for (setUp = 0; setUp < 24; ++setUp) {
        SCOPED_TRACE("set-up " + std::to_string(setUp));
        const std::vector<uint16_t> general = drawWithPath(false, scene);
        const std::vector<uint16_t> small = drawWithPath(true, scene);
        const std::vector<uint16_t> baseline = drawWithPath(true, scene, false);
        for (size_t i = 0; i < general.size(); ++i) {
            ASSERT_EQ(small[i], general[i]) << bufferPlace(i);
            ASSERT_EQ(baseline[i], general[i]) << "baseline build, " << bufferPlace(i);
        }
    }
}

TEST(Glide3Large, ARowIsShadedWhereItsPixelsPassTheDepthTestAndNowhereElse) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // A row of a large triangle is tested for depth first and shaded only
    // from its first passing pixel to its last. Holes of near depth, from
    // one pixel to wider than a run, are cut in a far buffer; a quad then
    // drawn over them with "greater" must show in the holes exactly what it
    // shows drawn with "always", and nothing elsewhere. Shaded and dithered,
    // of one colour over at full alpha, textured with an alpha test, and at
    // a depth that varies across (beyond 32-bit steps in 12.20); in both
    // builds, which must agree.
    struct Hole {
        int x0, y0, x1, y1;
    };
    std::vector<Hole> holes;
    // The holes are 1 to 90 pixels wide, ending at column 600 at the latest, and 1 to 8 rows high.
    // All lie between rows 40 and 427, inside every quad drawn below, so a missing pixel cannot be
    // due to the quad's edge.
    for (uint32_t i = 0; i < 60; ++i) {
        const uint32_t h = mix(i * 7919u);
        const int w = 1 + int(h % 90), x = 10 + int((h >> 8) % 540), y = 40 + int((h >> 20) % 380);
        holes.push_back({x, y, std::min(x + w, 600), y + 1 + int(h >> 29)});
    }
    // The same holes as a mask of pixels. Their corners are whole numbers, so the fill rule covers
    // exactly the columns x0 to x1 - 1 and the rows y0 to y1 - 1, as these loops do. Overlapping
    // holes simply mark a pixel twice.
    std::vector<bool> inHole(size_t(kW) * kH, false);
    for (const Hole& h : holes)
        for (int y = h.y0; y < h.y1; ++y)
            for (int x = h.x0; x < h.x1; ++x) inHole[size_t(y) * kW + size_t(x)] = true;
    int mode = 0;
    bool cut = false;
    uint64_t written = 0;
    const auto scene = [&](Api& g) {
        std::vector<uint16_t> tex(64 * 64);
        for (size_t i = 0; i < tex.size(); ++i) tex[i] = uint16_t(mix(uint32_t(i)));
        const TexInfo info{6, 6, 0, kTexArgb1555, tex.data()};
        g.texDownload(0, 0, kEvenOddBoth, &info);
        g.texSource(0, 0, kEvenOddBoth, &info);
        g.texFilter(0, 1, 1);
        g.texMipMap(0, 0, 0);
        g.texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        g.depthMode(kDepthZ);
        g.depthMask(1);
        g.cull(kCullOff);
        if (cut) { // the holes' depth alone
            g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
            // The holes may leave depth only: any colour they wrote would be taken for the quad's.
            // The depth test passes always, so 1000 replaces the cleared 0xFFFF wherever a hole
            // lies.
            g.colourMask(0, 0);
            g.depthFunc(kCmpAlways);
            for (const Hole& h : holes) {
                const Vertex a = vtx(float(h.x0), float(h.y0), 0, 1000),
                             b = vtx(float(h.x1), float(h.y0), 0, 1000),
                             c = vtx(float(h.x1), float(h.y1), 0, 1000),
                             d = vtx(float(h.x0), float(h.y1), 0, 1000);
                g.tri(&a, &b, &c);
                g.tri(&c, &d, &a);
            }
            g.colourMask(1, 0);
        }
        // "Greater" lets the quad through where 1000 is stored and stops it at 0xFFFF. Drawn
        // without holes it uses "always" and provides the picture to compare with.
        g.depthFunc(cut ? kCmpGreater : kCmpAlways);
        // In mode 1 the quad writes no depth, so a tested row without depth writes is tried too.
        g.depthMask(mode != 1);
        g.dither(mode == 0 || mode == 1 ? kDither4x4 : kDitherOff);
        if (mode == 2) {
            g.colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
            g.alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
            // Texels have an alpha of 0 or 255 in this format, and the bilinear filter gives
            // values between. Pixels of alpha 0 are dropped after the depth test has passed them,
            // which makes gaps within a run.
            g.alphaTest(kCmpGreater);
            g.alphaRef(0);
        } else {
            g.colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
            g.alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
        }
        if (mode == 1)
            g.blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
        else
            g.blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        // (Mode 3: colour changing down the quad only, one value along a row.)
        const auto corner = [&](float x, float y, uint32_t seed) {
            const float q = 0.5f + float(mix(seed) & 255) / 256.0f;
            // In mode 3 the depth is lowest at the bottom left corner: 20000 + 80 x 2.5 - 10 x
            // 470.5 = 15495. That is still above the 1000 in the holes, so the slope does not
            // change which pixels pass.
            const float z = mode == 3 ? 20000.0f + 80.0f * x - 10.0f * y : 30000.0f;
            const uint32_t argb = mode == 1   ? 0xFF5080C0u
                                  : mode == 3 ? (y < 100 ? 0xFF10F020u : 0xFFF03010u)
                                              : 0xFF000000u | (mix(seed + 1) & 0xFFFFFF);
            return Vertex{x, y, z, q, argb, 0, float(mix(seed + 2) & 255) * q, float(mix(seed + 3) & 255) * q,
                          0, 0};
        };
        // Mode 3 needs upright edges: with the same colour at both ends of the upper and of the
        // lower edge, each row has one colour while the depth still varies along it.
        const bool square = mode == 3;
        const Vertex a = corner(2.5f, 20.25f, 1), b = corner(630.0f, square ? 20.25f : 31.0f, 5),
                     c = corner(square ? 630.0f : 611.75f, 470.5f, 9),
                     d = corner(square ? 2.5f : 6.0f, square ? 470.5f : 455.0f, 13);
        Stats before{}, after{};
        g.hostStats(&before);
        g.tri(&a, &b, &c);
        g.tri(&c, &d, &a);
        g.hostStats(&after);
        // Only the quad is counted; the triangles that cut the holes came before the first
        // reading.
        written = after.pixelsWritten - before.pixelsWritten;
        g.alphaTest(kCmpAlways);
        g.colourMask(1, 1);
    };
    for (mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::vector<uint16_t> first;
        for (const bool wide : {true, false}) {
            cut = false;
            const std::vector<uint16_t> whole = drawWithPath(false, scene, wide);
            cut = true;
            const std::vector<uint16_t> holed = drawWithPath(false, scene, wide);
            // Kept together with the picture it belongs to, as every further drawing overwrites
            // the shared variable.
            const uint64_t holedWritten = written;
            uint64_t shown = 0;
            for (size_t i = 0; i < inHole.size(); ++i) { // the colour buffer
                // Inside a hole the pixel must be the one drawn without holes, elsewhere the
                // cleared black. A row shaded from a wrong starting pixel would show shifted
                // colours here.
                ASSERT_EQ(holed[i], inHole[i] ? whole[i] : 0) << "pixel " << i % kW << "," << i / kW;
                shown += inHole[i] && whole[i] != 0;
            }
            // Mode 2 is left out because a dark mix of texels can be stored as 0: such a pixel is
            // written but not counted as shown.
            if (mode != 2) {
                EXPECT_EQ(holedWritten, shown);
            }
            EXPECT_GT(shown, 2000u);
            if (wide)
                first = holed;
            else
                EXPECT_EQ(holed, first) << "the builds differ";
        }
    }
}

TEST(Glide3Small, AMeshOfSmallTrianglesCoversEveryPixelOnce) {
    ASSERT_NE(library(), nullptr) << dlerror();
    // A jittered grid of cells a few pixels wide, added up: each triangle
    // adds 8 to red, so a pixel drawn twice shows 16 and one missed 0.
    constexpr int kCols = 40, kRows = 30;
    // The corner's displacement depends only on its grid position, so the cells that share a
    // corner compute identical coordinates. It is at most one pixel, less than half a cell, and x
    // at the left and right borders and y at the top and bottom stay fixed, which keeps the
    // outline a straight rectangle.
    const auto at = [](int i, int j, float& x, float& y) {
        const uint32_t h = mix(uint32_t(i * 977 + j * 131));
        x = 20.0f + 7.0f * float(i) + (i > 0 && i < kCols ? float(h & 255) / 128.0f - 1.0f : 0.0f);
        y = 20.0f + 6.0f * float(j) + (j > 0 && j < kRows ? float((h >> 8) & 255) / 128.0f - 1.0f : 0.0f);
    };
    const auto scene = [&](Api& g) {
        // Adds source and destination. Red 0x40 is 8 in five bits, so one coat gives exactly
        // rgb565(0x40, 0, 0), the value expected below.
        g.blend(kBlendOne, kBlendOne, kBlendOne, kBlendZero);
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kCols; ++i) {
                Vertex v[4];
                // The corners of the cell in order round it: top left, top right, bottom right,
                // bottom left. One split below runs from 0 to 2 and the other from 1 to 3 with the
                // opposite winding.
                const int ci[4] = {i, i + 1, i + 1, i}, cj[4] = {j, j, j + 1, j + 1};
                for (int k = 0; k < 4; ++k) {
                    v[k] = vtx(0, 0, 0xFF400000u);
                    at(ci[k], cj[k], v[k].x, v[k].y);
                }
                // Alternate diagonals and windings.
                if ((i + j) & 1) {
                    g.tri(&v[0], &v[1], &v[2]);
                    g.tri(&v[0], &v[2], &v[3]);
                } else {
                    g.tri(&v[1], &v[0], &v[3]);
                    g.tri(&v[1], &v[3], &v[2]);
                }
            }
    };
    for (bool small : {true, false}) {
        SCOPED_TRACE(small ? "small path" : "general path");
        const std::vector<uint16_t> px = drawWithPath(small, scene);
        // The mesh covers rows 20 to 199 and columns 20 to 299. Every one of these pixels must
        // have exactly one coat, so gaps and double drawing along any shared edge fail alike.
        for (int y = 20; y < 20 + 6 * kRows; ++y)
            for (int x = 20; x < 20 + 7 * kCols; ++x)
                ASSERT_EQ(px[size_t(y) * kW + size_t(x)], rgb565(0x40, 0, 0)) << x << "," << y;
        // Row 19 and column 19 have their centres at 19.5, just outside the border at 20, so
        // nothing may be drawn there.
        EXPECT_EQ(px[size_t(19) * kW + 30], 0);
        EXPECT_EQ(px[size_t(30) * kW + 19], 0);
    }
}

} // namespace
