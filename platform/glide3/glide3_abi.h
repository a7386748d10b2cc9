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
enum : uint32_t { kStringExtension = 160, kStringHardware = 161, kStringRenderer = 162, kStringVendor = 163,
                  kStringVersion = 164 };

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
    uint64_t frames;             // presents
    uint64_t trianglesSubmitted; // grDrawTriangle and grAADrawTriangle calls
    uint64_t trianglesCulled;    // rejected before rasterising (cull, zero area, bad coordinates)
    uint64_t trianglesDrawn;     // set up and rasterised (possibly all pixels clipped)
    uint64_t pixelsWritten;      // pixels that passed every test
};

// Called with each presented frame (a 5-6-5 image) on the thread that
// presents; copy the pixels, do not call back into the library.
using PresentCallback = void (*)(void* user, const Frame* frame);

// Exported names of the host interface.
constexpr const char* kHostSetPresent = "plat_glide3_setpresent"; // void (PresentCallback, void* user)
constexpr const char* kHostFrame = "plat_glide3_frame";           // int (Frame* out): 0 when nothing shown yet
constexpr const char* kHostStats = "plat_glide3_stats";           // void (Stats* out)
constexpr const char* kHostResetStats = "plat_glide3_resetstats"; // void (void)
constexpr const char* kHostRefresh = "plat_glide3_refresh"; // int (void): presents a changed front buffer

} // namespace plat::glide3
