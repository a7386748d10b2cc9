// The rasteriser's process-wide state. The driver serialises its calls (the
// window may be opened on the window thread, drawing comes from the game
// thread), so the state has no lock; only the frame store, which a host may
// read from another thread, and the counters are shared.
#pragma once
#include "platform/glide3/glide3_abi.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace plat::glide3 {

struct Combine {
    int func = kFuncLocal;
    int factor = kFactorZero;
    int local = kLocalIterated;
    int other = kOtherIterated;
    bool invert = false;
};

struct TexCombine {
    int rgbFunc = kFuncLocal;
    int rgbFactor = kFactorZero;
    int alphaFunc = kFuncLocal;
    int alphaFactor = kFactorZero;
    bool rgbInvert = false;
    bool alphaInvert = false;
};

// A level of a 16-bit texture expanded to ARGB for sampling; stamp is the
// write count of texture memory when it was expanded.
struct DecodedLevel {
    std::vector<uint32_t> texels;
    uint32_t first = 0, last = 0; // byte range it was made from, inclusive
    uint64_t stamp = 0;
};

constexpr int kPageShift = 16; // texture memory is tracked for writes in 64 KB pages

// Texture state of one unit. The source names a start address: texels are
// read from memory at drawing time, whatever was downloaded there.
struct Tmu {
    std::vector<uint8_t> memory; // allocated on first download
    bool sourceSet = false;      // a valid source is bound
    uint32_t sourceStart = 0;
    uint32_t sourceEvenOdd = kEvenOddBoth;
    TexInfo source{};
    int minFilter = 0, magFilter = 0;
    int clampS = 0, clampT = 0;
    int mipmapMode = 0;
    bool lodBlend = false;
    float lodBias = 0.0f;
    TexCombine combine;
    uint32_t palette[256] = {};      // opaque ARGB: the table's 0x00RRGGBB with alpha 255
    std::vector<uint64_t> pageStamp; // last write to each page (empty: none yet)
    std::unordered_map<uint64_t, DecodedLevel> decoded;
    size_t decodedTexels = 0;
};

// Marks a byte range of a unit's memory written.
void touchTexture(Tmu& t, uint32_t start, uint32_t bytes);
uint64_t textureWrites(); // writes so far, the stamp of the latest

constexpr uint32_t kTmuMemory = 8u << 20;
constexpr int kMaxTmus = 2;

// Byte offsets of the vertex parameters; -1 when disabled.
struct Layout {
    int xy = 0, z = -1, w = -1, q = -1, fog = -1, a = -1, rgb = -1, pargb = -1, st0 = -1, st1 = -1;
};

struct State {
    // Raised by every entry point that reaches the state: drawing keeps
    // what it set up from the state until this moves.
    uint64_t version = 0;

    // Life cycle.
    bool initialised = false;
    int boards = 1;
    int tmus = 2;
    int board = 0;
    ErrorCallback error = nullptr;

    // Window and buffers.
    bool open = false;
    int width = 0, height = 0;
    int colourBuffers = 0;
    bool aux = false;
    std::vector<uint16_t> colour[3];
    std::vector<uint16_t> depth;
    int front = 0;                                              // index of the shown colour buffer
    int renderBuffer = 1;                                       // kBufferFront or kBufferBack
    int clipMinX = 0, clipMinY = 0, clipMaxX = 0, clipMaxY = 0; // max exclusive
    bool rgbMask = true, alphaMask = true;
    bool frontDirty = false;
    int lfbLocks = 0;

    // Vertex set-up.
    Layout layout;
    int cull = kCullOff;
    int coordinateSpace = 0;

    // Pixel pipeline.
    Combine colourCombine;
    Combine alphaCombine;
    uint32_t constantColour = 0xFFFFFFFFu; // never set by the driver: opaque white
    int blendRgbSrc = kBlendOne, blendRgbDst = kBlendZero, blendAlphaSrc = kBlendOne,
        blendAlphaDst = kBlendZero;
    int alphaTest = kCmpAlways;
    int alphaRef = 0;
    bool chromakey = false;
    uint32_t chromakeyValue = 0;
    int depthMode = kDepthOff;
    int depthFunc = kCmpLess;
    bool depthMask = false;
    int depthBias = 0;
    int dither = kDither4x4;
    int fogMode = kFogOff;
    uint8_t fogTable[64] = {};
    uint32_t fogColour = 0;
    float gamma[3] = {1.0f, 1.0f, 1.0f};
    uint32_t enables = 0;

    Tmu tmu[kMaxTmus];
};

State& state();        // for entry points: counts as a change
State& drawingState(); // for drawing: reads (and the texture copies) only

// Counters behind the host interface.
struct Counters {
    std::atomic<uint64_t> trianglesSubmitted{0};
    std::atomic<uint64_t> trianglesCulled{0};
    std::atomic<uint64_t> trianglesDrawn{0};
    std::atomic<uint64_t> pixelsWritten{0};
    std::atomic<uint64_t> trianglesAntialiased{0};
    std::atomic<uint32_t> videoQueries{0}; // the simulated scan line moves on with each
};
Counters& counters();

// Rasterising threads (the caller included), from HOCKEY_GLIDE_THREADS.
void setThreadCount(int n);
int threadCount();
// Runs fn over the rows [y0, y1) on the calling thread. fn returns pixels
// written.
using RowFn = uint64_t (*)(const void* ctx, int rowBegin, int rowEnd);
uint64_t runRows(RowFn fn, const void* ctx, int y0, int y1);
// With workers (more than one thread), drawing is queued: deferRows gives
// the context space (kDeferredBytes, 64-byte aligned) of a job over the rows
// [y0, y1), which fn draws later, band by band in the order queued, once
// commitRows hands it over. finishDrawing returns when every queued job is
// drawn (and its pixels counted): whatever reads or changes the buffers,
// texture memory or anything else a queued job points at calls it first.
constexpr size_t kDeferredBytes = 1024;
bool deferring();
void* deferRows(RowFn fn, int y0, int y1);
void commitRows();
uint64_t deferredCount();                 // jobs queued so far
void finishDrawingBefore(uint64_t index); // every job before the index drawn
void finishDrawing();
void stopWorkers();

// Reports misuse through the installed callback (stderr without one).
void report(const char* func, const char* text, bool fatal = false);

// Buffers.
uint16_t* colourBuffer(int which); // kBufferFront/kBufferBack/kBufferAux; null when absent
void present();                    // hands the front buffer to the frame store and the host
void closeWindow();

// Texture layout (textures.cpp): bytes per texel (0 for a format not
// drawn), and the size of a level.
int texelBytes(int format);
bool levelSize(int lod, int aspect, int& w, int& h);

// Drawing (raster.cpp).
void setSmallTrianglePath(bool on); // on by default; off draws every triangle the general way
// Triangles drawn by the build for 256-bit lanes, where the processor has
// them (on by default; the same pixels either way).
void setWideKernels(bool on);
void drawTriangle(const void* a, const void* b, const void* c);
void drawPoint(const void* a);
void drawLine(const void* a, const void* b);
void clearBuffers(uint32_t colour, uint32_t alpha, uint32_t depth);

} // namespace plat::glide3
