// The calling interface of our software rasteriser library (glide3x): the
// records and constant numbers that cross its exported entry points, and the
// host interface that shows its frames. Callers load the library by name and
// look up the entry points; this header only describes what they pass.
//
// Every entry point is exported under its decorated name with '$' in place of
// '@' ("_grDrawTriangle$12"); the number is four bytes per argument.
#pragma once
#include <cstdint>

namespace plat::glide3 {

// Window and buffers.
constexpr int kBufferFront = 0;
constexpr int kBufferBack = 1;
constexpr int kBufferAux = 2; // the depth buffer
constexpr int kLfbReadOnly = 0;
constexpr int kLfbWriteOnly = 1;
constexpr int kLfbWrite565 = 0;
constexpr int kLfbWriteAny = 0xFF;
constexpr int kOriginUpperLeft = 0;
constexpr uint32_t kQueryAny = 0xFFFFFFFFu;
constexpr int kResolutionCount = 16;

// Queries (grGet).
enum : uint32_t {
    kGetBitsDepth = 1,
    kGetBitsRgba = 2,
    kGetFifoFullness = 3,
    kGetFogTableEntries = 4,
    kGetGammaTableEntries = 5,
    kGetIsBusy = 8,
    kGetMaxTextureSize = 10,
    kGetMaxTextureAspect = 11,
    kGetMemoryFb = 12,
    kGetMemoryTmu = 13,
    kGetMemoryUma = 14,
    kGetNumBoards = 15,
    kGetNumFb = 17,
    kGetNumTmu = 19,
    kGetPendingBufferSwaps = 20,
    kGetVideoPosition = 37,
    kGetViewport = 38,
};
enum : uint32_t {
    kStringExtension = 160,
    kStringHardware = 161,
    kStringRenderer = 162,
    kStringVendor = 163,
    kStringVersion = 164
};

// Vertex parameters (grVertexLayout) and their modes.
enum : uint32_t {
    kParamXY = 0x01,
    kParamZ = 0x02,
    kParamW = 0x03,
    kParamQ = 0x04,
    kParamFog = 0x05,
    kParamA = 0x10,
    kParamRGB = 0x20,
    kParamPARGB = 0x30,
    kParamST0 = 0x40,
    kParamST1 = 0x41,
    kParamST2 = 0x42,
    kParamQ0 = 0x50,
    kParamQ1 = 0x51,
    kParamQ2 = 0x52,
};
constexpr uint32_t kParamDisable = 0, kParamEnable = 1;

// Colour and alpha combine.
enum : int {
    kFuncZero = 0x0,
    kFuncLocal = 0x1,
    kFuncLocalAlpha = 0x2,
    kFuncScaleOther = 0x3,
    kFuncScaleOtherAddLocal = 0x4,
    kFuncScaleOtherAddLocalAlpha = 0x5,
    kFuncScaleOtherMinusLocal = 0x6,
    kFuncScaleOtherMinusLocalAddLocal = 0x7,
    kFuncScaleOtherMinusLocalAddLocalAlpha = 0x8,
    kFuncScaleMinusLocalAddLocal = 0x9,
    kFuncScaleMinusLocalAddLocalAlpha = 0x10,
};
enum : int {
    kFactorZero = 0x0,
    kFactorLocal = 0x1,
    kFactorOtherAlpha = 0x2,
    kFactorLocalAlpha = 0x3,
    kFactorTextureAlpha = 0x4,
    kFactorTextureRgb = 0x5,
    kFactorOne = 0x8,
    kFactorOneMinusLocal = 0x9,
    kFactorOneMinusOtherAlpha = 0xA,
    kFactorOneMinusLocalAlpha = 0xB,
    kFactorOneMinusTextureAlpha = 0xC,
};
enum : int { kLocalIterated = 0, kLocalConstant = 1, kLocalDepth = 2 };
enum : int { kOtherIterated = 0, kOtherTexture = 1, kOtherConstant = 2 };

// Blend factors. 2 and 6 read the destination colour as source factors and
// the source colour as destination factors.
enum : int {
    kBlendZero = 0,
    kBlendSrcAlpha = 1,
    kBlendColour = 2,
    kBlendDstAlpha = 3,
    kBlendOne = 4,
    kBlendOneMinusSrcAlpha = 5,
    kBlendOneMinusColour = 6,
    kBlendOneMinusDstAlpha = 7,
    kBlendAlphaSaturate = 0xF,
};

// Compare functions for the depth and alpha tests.
enum : int { kCmpNever, kCmpLess, kCmpEqual, kCmpLequal, kCmpGreater, kCmpNotequal, kCmpGequal, kCmpAlways };
enum : int { kDepthOff = 0, kDepthZ = 1, kDepthW = 2 };
enum : int { kDitherOff = 0, kDither2x2 = 1, kDither4x4 = 2 };
enum : int { kCullOff = 0, kCullNegative = 1, kCullPositive = 2 };
enum : int { kFogOff = 0, kFogTableOnQ = 2 };
enum : int { kEnableAaOrdered = 1, kEnableMipmapDither = 2, kEnablePassthru = 3, kEnablePlug = 4 };

// Texture formats, levels (log2 of the larger side, 0-8), aspect (log2 of
// width over height, -3..3) and palette tables.
enum : int {
    kTexRgb332 = 0,
    kTexAlpha8 = 2,
    kTexIntensity8 = 3,
    kTexAlphaIntensity44 = 4,
    kTexP8 = 5,
    kTexArgb8332 = 8,
    kTexRgb565 = 0xA,
    kTexArgb1555 = 0xB,
    kTexArgb4444 = 0xC,
    kTexAlphaIntensity88 = 0xD,
    kTexAp88 = 0xE,
};
enum : int { kTablePalette = 2, kTablePalette6666 = 3 };
constexpr uint32_t kEvenOddBoth = 3;

// The lock description: the caller sets size (20 or more); the library fills
// the pixel pointer and the stride in bytes, nothing past byte 20.
struct LfbInfo {
    int32_t size;
    void* pointer;
    uint32_t stride;
    int32_t writeMode;
    int32_t origin;
};

// One entry of grQueryResolutions (16 bytes).
struct Resolution {
    uint32_t resolution;
    uint32_t refresh;
    uint32_t colourBuffers;
    uint32_t auxBuffers;
};
static_assert(sizeof(Resolution) == 16);

// A texture description: levels from largest to smallest, contiguous at data.
struct TexInfo {
    int32_t smallLod;
    int32_t largeLod;
    int32_t aspect;
    int32_t format;
    const void* data;
};

using ErrorCallback = void (*)(const char* text, int fatal);

// The entry points' types, named as the entry points (the library checks
// its definitions against them). Flags are ints (0 false);
// window handles and contexts are pointer-sized; vertices are read through
// the offsets given to grVertexLayout.
namespace fn {
using grGlideInit = void (*)();          // _grGlideInit@0
using grGlideShutdown = void (*)();      // _grGlideShutdown@0
using grSstSelect = void (*)(int board); // _grSstSelect@4
using grSstWinOpen = uintptr_t (*)(uintptr_t window, int resolution, int refresh, int colourFormat,
                                   int origin, int colourBuffers,
                                   int auxBuffers);              // _grSstWinOpen@28, 0 on failure
using grSstWinClose = int (*)(uintptr_t context);                // _grSstWinClose@4
using grAlphaTestReferenceValue = void (*)(uint32_t value);      // _grAlphaTestReferenceValue@4
using grTexDownloadTable = void (*)(int type, const void* data); // _grTexDownloadTable@8
using grRenderBuffer = void (*)(int buffer);                     // _grRenderBuffer@4
using grBufferClear = void (*)(uint32_t argb, uint32_t alpha, uint32_t depth); // _grBufferClear@12
using grBufferSwap = void (*)(uint32_t interval);                              // _grBufferSwap@4
using grFinish = void (*)();                                                   // _grFinish@0
using grClipWindow = void (*)(uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY); // _grClipWindow@16
using grColorCombine = void (*)(int func, int factor, int local, int other, int invert); // _grColorCombine@20
using grAlphaCombine = void (*)(int func, int factor, int local, int other, int invert); // _grAlphaCombine@20
using grAlphaBlendFunction = void (*)(int rgbSrc, int rgbDst, int alphaSrc,
                                      int alphaDst);                     // _grAlphaBlendFunction@16
using grCullMode = void (*)(int mode);                                   // _grCullMode@4
using grTexFilterMode = void (*)(int tmu, int minFilter, int magFilter); // _grTexFilterMode@12
using grDitherMode = void (*)(int mode);                                 // _grDitherMode@4
using grChromakeyMode = void (*)(int mode);                              // _grChromakeyMode@4
using grAlphaTestFunction = void (*)(int func);                          // _grAlphaTestFunction@4
using grDepthBufferMode = void (*)(int mode);                            // _grDepthBufferMode@4
using grDepthBufferFunction = void (*)(int func);                        // _grDepthBufferFunction@4
using grDepthMask = void (*)(int on);                                    // _grDepthMask@4
using grFogColorValue = void (*)(uint32_t argb);                         // _grFogColorValue@4
using grFogMode = void (*)(int mode);                                    // _grFogMode@4
using grFogTable = void (*)(const uint8_t* table64);                     // _grFogTable@4
using grLfbLock = int (*)(int type, int buffer, int writeMode, int origin, int pipeline,
                          LfbInfo* info);          // _grLfbLock@24
using grLfbUnlock = int (*)(int type, int buffer); // _grLfbUnlock@8
using grLfbWriteRegion = int (*)(int buffer, uint32_t x, uint32_t y, int format, uint32_t w, uint32_t h,
                                 int pipeline, int32_t stride, const void* src); // _grLfbWriteRegion@36
using grLfbReadRegion = int (*)(int buffer, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t stride,
                                void* dst);                                   // _grLfbReadRegion@28
using grDrawTriangle = void (*)(const void* a, const void* b, const void* c); // _grDrawTriangle@12
using grDrawLine = void (*)(const void* a, const void* b);                    // _grDrawLine@8
using grDrawPoint = void (*)(const void* a);                                  // _grDrawPoint@4
using guGammaCorrectionRGB = void (*)(float r, float g, float b);             // _guGammaCorrectionRGB@12
using grDepthBiasLevel = void (*)(int32_t level);                             // _grDepthBiasLevel@4
using grTexMipMapMode = void (*)(int tmu, int mode, int lodBlend);            // _grTexMipMapMode@12
using grTexCombine = void (*)(int tmu, int rgbFunc, int rgbFactor, int alphaFunc, int alphaFactor,
                              int rgbInvert,
                              int alphaInvert); // _grTexCombine@28
using grTexCalcMemRequired = uint32_t (*)(int smallLod, int largeLod, int aspect,
                                          int format); // _grTexCalcMemRequired@16
using grTexDownloadMipMap = void (*)(int tmu, uint32_t start, uint32_t evenOdd,
                                     const TexInfo* info); // _grTexDownloadMipMap@16
using grTexMinAddress = uint32_t (*)(int tmu);             // _grTexMinAddress@4
using grTexMaxAddress = uint32_t (*)(int tmu);             // _grTexMaxAddress@4
using grTexSource = void (*)(int tmu, uint32_t start, uint32_t evenOdd,
                             const TexInfo* info);                       // _grTexSource@16
using grTexClampMode = void (*)(int tmu, int s, int t);                  // _grTexClampMode@12
using grTexLodBiasValue = void (*)(int tmu, float bias);                 // _grTexLodBiasValue@8
using grGet = uint32_t (*)(uint32_t what, uint32_t bytes, int32_t* out); // _grGet@12, bytes written
using grGetString = const char* (*)(uint32_t what);                      // _grGetString@4
using grAADrawTriangle = void (*)(const void* a, const void* b, const void* c, int ab, int bc,
                                  int ca);                   // _grAADrawTriangle@24
using grChromakeyValue = void (*)(uint32_t argb);            // _grChromakeyValue@4
using grEnable = void (*)(int what);                         // _grEnable@4
using grDisable = void (*)(int what);                        // _grDisable@4
using grErrorSetCallback = void (*)(ErrorCallback callback); // _grErrorSetCallback@4
using grTexDownloadMipMapLevelPartial = void (*)(int tmu, uint32_t start, int thisLod, int largeLod,
                                                 int aspect, int format, uint32_t evenOdd, const void* data,
                                                 int firstRow,
                                                 int lastRow); // _grTexDownloadMipMapLevelPartial@40
using grQueryResolutions = int (*)(const Resolution* want, Resolution* out); // _grQueryResolutions@8, bytes
using grCoordinateSpace = void (*)(int space);                               // _grCoordinateSpace@4
using grVertexLayout = void (*)(uint32_t param, int32_t offset, uint32_t mode); // _grVertexLayout@12
using grColorMask = void (*)(int rgb, int alpha);                               // _grColorMask@8
} // namespace fn

// ---- Host interface (plain C names, beside the decorated entry points) ----

// What was last presented. pixels stay valid until the next present; stride
// in bytes; frame counts presents since load. gamma is what the driver asked
// for: apply it to what is shown, never to what is read back.
struct Frame {
    const uint16_t* pixels;
    int32_t width;
    int32_t height;
    int32_t stride;
    uint64_t frame;
    float gamma[3];
};

struct Stats {
    uint64_t frames;               // presents
    uint64_t trianglesSubmitted;   // grDrawTriangle and grAADrawTriangle calls
    uint64_t trianglesCulled;      // rejected before rasterising (cull, zero area, bad coordinates)
    uint64_t trianglesDrawn;       // set up and rasterised (possibly all pixels clipped)
    uint64_t pixelsWritten;        // pixels that passed every test
    uint64_t trianglesAntialiased; // of those submitted, grAADrawTriangle calls
};

// Called with each presented frame (a 5-6-5 image) on the thread that
// presents; copy the pixels, do not call back into the library.
using PresentCallback = void (*)(void* user, const Frame* frame);

// Exported names of the host interface.
constexpr const char* kHostSetPresent = "plat_glide3_setpresent"; // void (PresentCallback, void* user)
constexpr const char* kHostFrame = "plat_glide3_frame"; // int (Frame* out): 0 when nothing shown yet
constexpr const char* kHostStats = "plat_glide3_stats"; // void (Stats* out)
constexpr const char* kHostResetStats = "plat_glide3_resetstats"; // void (void)
constexpr const char* kHostRefresh = "plat_glide3_refresh"; // int (void): presents a changed front buffer
// int (uint32_t* out, int32_t stride in bytes): the last presented frame as
// 0xFFRRGGBB with the gamma applied, for whatever shows it; 0 when nothing
// was presented yet. Read-back through the entry points never sees gamma.
constexpr const char* kHostFrameRgb = "plat_glide3_framergb";

} // namespace plat::glide3
