// The entry points the renderer driver binds by name: life cycle, window,
// queries, buffers, frame-buffer access, vertex layout, drawing and the
// pixel-pipeline state. Texture units are in textures.cpp.
#include "platform/glide3/export.h"
#include "platform/glide3/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <thread>

namespace plat::glide3 {

namespace {
// Implements a software version of the Glide 3 calls over one shared State object. grGlideInit
// sets the board, texture unit and thread counts, grSstWinOpen allocates the colour and depth
// buffers, and the setters then check their arguments and store them for the drawing code. Drawing
// can be queued, so calls that expose, replace or free the buffers run finishDrawing() first. Bad
// arguments mostly go through report() and leave the stored setting as it was. grBufferSwap moves
// the front index round and presents; closeWindow() releases the buffers, on request or at
// shutdown.
struct Size {
    int w, h;
};
// The index is the resolution number callers pass to grSstWinOpen and get back from
// grQueryResolutions, so the order of the rows must not change. Number 7, for example, is 640 x
// 480.
constexpr Size kResolutions[kResolutionCount] = {
    {320, 200}, {320, 240}, {400, 256}, {512, 384}, {640, 200},  {640, 350},   {640, 400},   {640, 480},
    {800, 600}, {960, 720}, {856, 480}, {512, 256}, {1024, 768}, {1280, 1024}, {1600, 1200}, {400, 300}};
// Used both by the check in grSstWinOpen and by the list in grQueryResolutions, so that each
// combination offered there passes the check here.
constexpr int kMaxColourBuffers = 3;

// A count from a variable of the environment, else the default.
int envCount(const char* name, int fallback, int lo, int hi) {
    // The fallback is returned for an unset or empty variable, for text that is not wholly a
    // number, and for a value outside lo..hi. "2x" leaves end at the x, and text without digits
    // leaves end at its start, so *end is not zero in either case. The fallback itself is not
    // checked against the range.
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    if (*end || n < lo || n > hi) return fallback;
    return int(n);
}

// Callers may pass any nonzero int for true; storing a bool brings them all to one value.
bool boolArg(int v) {
    return v != 0;
}

// The cores this process may run on: pinned to two of eight, two threads
// draw, not eight taking turns.
int usableCores() {
    // The affinity call can fail, for instance when the kernel's CPU mask is larger than
    // cpu_set_t. The count then comes from hardware_concurrency(), which may return 0 for unknown,
    // hence the floor of 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}
} // namespace

// Gives the same object as state() without raising its version, for code that only reads. The
// object is built on first use and lives until the program ends.
State& drawingState() {
    static State s;
    return s;
}

// The version counts requests, not real changes: a query such as grGet raises it too. Take the
// state through here before writing to it, or the change goes uncounted.
State& state() {
    State& s = drawingState();
    ++s.version; // whoever asks for the state may change it
    return s;
}

// Kept outside State, so the counts survive the reset of the state in grSstWinOpen.
Counters& counters() {
    static Counters c;
    return c;
}

// Builds "function - text", cut to 255 characters, and hands it to the callback set with
// grErrorSetCallback, or to stderr when there is none. The text lives on this stack frame, so a
// callback that wants to keep it must copy it. Control comes back here even for a fatal report if
// the callback returns, so callers still have to leave by themselves.
void report(const char* func, const char* text, bool fatal) {
    char line[256];
    std::snprintf(line, sizeof line, "%s - %s", func, text);
    if (ErrorCallback cb = state().error)
        cb(line, fatal ? 1 : 0);
    else
        std::fprintf(stderr, "%s\n", line);
}

// Maps a buffer name to its pixels, or to null when no window is open or the buffer does not
// exist. The back buffer is the one after the front, wrapping round: with two buffers and front 1
// it is 0, and with a single buffer it is the front itself. The open check has to come first,
// because a closed window has colourBuffers 0 and the remainder would divide by zero.
uint16_t* colourBuffer(int which) {
    State& s = state();
    if (!s.open) return nullptr;
    switch (which) {
    case kBufferFront:
        return s.colour[s.front].data();
    case kBufferBack:
        return s.colour[(s.front + 1) % s.colourBuffers].data();
    case kBufferAux:
        return s.aux ? s.depth.data() : nullptr;
    default:
        return nullptr;
    }
}

// Drawing is finished first, since queued work may still write to the buffers freed here. Swapping
// with an empty vector gives the memory back, where clear() would keep the capacity. Texture
// memory and the error callback are left alone.
void closeWindow() {
    finishDrawing();
    State& s = state();
    for (auto& c : s.colour) std::vector<uint16_t>().swap(c);
    std::vector<uint16_t>().swap(s.depth);
    s.open = false;
    s.width = s.height = s.colourBuffers = 0;
    s.aux = false;
    s.frontDirty = false;
    s.lfbLocks = 0;
}

} // namespace plat::glide3

using namespace plat::glide3;

// ---- Life cycle ----

GLIDE3_EXPORT(void, grGlideInit, 0, void) {
    // A second call does nothing until grGlideShutdown has run, so the environment is read once
    // per life cycle. Zero boards is a valid setting: grSstSelect then refuses every number and
    // grSstWinOpen reports "no board".
    State& s = state();
    if (s.initialised) return;
    s.initialised = true;
    s.boards = envCount("HOCKEY_GLIDE_BOARDS", 1, 0, 4);
    s.tmus = envCount("HOCKEY_GLIDE_TMUS", 2, 1, kMaxTmus);
    s.board = 0;
    // Large triangles are drawn in bands on this many threads (1: the
    // caller's alone).
    const int cores = usableCores();
    // The default is capped here because envCount does not check its fallback: 128 usable cores
    // give 64 threads, two give 2.
    setThreadCount(envCount("HOCKEY_GLIDE_THREADS", std::min(cores, 64), 1, 64));
    // Tests compare the small-triangle path with the general one (0: off).
    setSmallTrianglePath(envCount("HOCKEY_GLIDE_SMALL", 1, 0, 1) != 0);
    // Tests compare the builds for 256-bit lanes and for the baseline (0: baseline).
    setWideKernels(envCount("HOCKEY_GLIDE_WIDE", 1, 0, 1) != 0);
}

// The window is closed while the workers still exist, because closeWindow() has drawing to finish;
// only then are they stopped. The texture units are reset last, when nothing draws from them any
// more. The error callback stays set.
GLIDE3_EXPORT(void, grGlideShutdown, 0, void) {
    State& s = state();
    if (!s.initialised) return;
    closeWindow();
    stopWorkers();
    for (Tmu& t : s.tmu) t = Tmu();
    s.initialised = false;
}

GLIDE3_EXPORT(void, grSstSelect, 4, int board) {
    State& s = state();
    if (board < 0 || board >= s.boards) {
        report("grSstSelect", "no such board");
        return;
    }
    s.board = board;
}

GLIDE3_EXPORT(void, grErrorSetCallback, 4, ErrorCallback callback) {
    state().error = callback;
}

// ---- Window ----

// The window handle is not used: frames leave through the host interface.
GLIDE3_EXPORT(uintptr_t, grSstWinOpen, 28, uintptr_t window, int resolution, int refresh, int colourFormat,
              int origin, int colourBuffers, int auxBuffers) {
    (void)window, (void)refresh;
    // Has to come before the state is replaced below, as queued drawing may still use the old one.
    // The checks that follow return before anything is stored, so a refused call keeps the current
    // settings.
    finishDrawing();
    State& s = state();
    if (!s.initialised || s.boards == 0) {
        report("grSstWinOpen", "no board");
        return 0;
    }
    if (s.open) {
        report("grSstWinOpen", "a window is already open");
        return 0;
    }
    if (resolution < 0 || resolution >= kResolutionCount) {
        report("grSstWinOpen", "unsupported resolution");
        return 0;
    }
    if (colourFormat != 0 || origin != kOriginUpperLeft) {
        report("grSstWinOpen", "unsupported colour format or origin");
        return 0;
    }
    if (colourBuffers < 1 || colourBuffers > kMaxColourBuffers || auxBuffers < 0 || auxBuffers > 1) {
        report("grSstWinOpen", "unsupported buffer count");
        return 0;
    }
    // A new window starts from the default state; the board, the error
    // callback and texture memory carry over.
    State fresh;
    fresh.initialised = true;
    fresh.boards = s.boards;
    fresh.tmus = s.tmus;
    fresh.board = s.board;
    fresh.error = s.error;
    // Swapping hands over the texture memory without copying it. The other fields of each unit go
    // back to their defaults.
    for (int i = 0; i < kMaxTmus; ++i) fresh.tmu[i].memory.swap(s.tmu[i].memory);
    s = std::move(fresh);

    const Size size = kResolutions[resolution];
    // Both buffer kinds hold 16 bits a pixel: 640 x 480 is 307200 pixels, or 614400 bytes for each
    // buffer.
    const size_t pixels = size_t(size.w) * size_t(size.h);
    for (int i = 0; i < colourBuffers; ++i) s.colour[i].assign(pixels, 0);
    if (auxBuffers) s.depth.assign(pixels, 0xFFFF);
    s.open = true;
    s.width = size.w;
    s.height = size.h;
    s.colourBuffers = colourBuffers;
    s.aux = auxBuffers != 0;
    s.front = 0;
    // These assignments depend on the window's size or must not rest on defaults. The clip
    // rectangle covers the whole window, so a rectangle set before opening has no effect.
    s.renderBuffer = kBufferBack;
    s.clipMinX = s.clipMinY = 0;
    s.clipMaxX = size.w;
    s.clipMaxY = size.h;
    s.rgbMask = s.alphaMask = true;
    s.frontDirty = false;
    s.lfbLocks = 0;
    // The handle is the board number plus one, so board 0 gives 1 and 0 stays free to mean
    // failure. grSstWinClose checks for the same number.
    return uintptr_t(s.board) + 1;
}

GLIDE3_EXPORT(int, grSstWinClose, 4, uintptr_t context) {
    State& s = state();
    if (!s.open || context != uintptr_t(s.board) + 1) return 0;
    closeWindow();
    return 1;
}

// ---- Queries ----

GLIDE3_EXPORT(uint32_t, grGet, 12, uint32_t what, uint32_t bytes, int32_t* out) {
    // Returns the number of bytes written, or 0 for an unknown query, a null pointer or too little
    // room.
    State& s = state();
    if (!out) return 0;
    // Writes all the values or none: kGetBitsRgba needs 16 bytes, and a caller offering 4 gets 0
    // with its memory untouched.
    auto put = [&](std::initializer_list<int32_t> values) -> uint32_t {
        const uint32_t need = uint32_t(values.size() * 4);
        if (bytes < need) return 0;
        std::copy(values.begin(), values.end(), out);
        return need;
    };
    switch (what) {
    case kGetBitsDepth:
        return put({16});
    case kGetBitsRgba:
        return put({5, 6, 5, 0});
    case kGetFifoFullness:
        // Drawing is done by the time a call returns: the second word, the
        // free room, is all of it (a caller waits for 0xFFFF minus it).
        return put({0, 0xFFFF});
    case kGetFogTableEntries:
        return put({64});
    case kGetGammaTableEntries:
        return put({256});
    case kGetIsBusy:
        return put({0});
    case kGetMaxTextureSize:
        return put({256});
    case kGetMaxTextureAspect:
        return put({3});
    case kGetMemoryFb:
        return put({32 << 20});
    case kGetMemoryTmu:
        return put({int32_t(kTmuMemory)});
    case kGetMemoryUma:
        return put({0});
    case kGetNumBoards:
        // Answered before grGlideInit too: the driver asks first.
        return put({s.initialised ? s.boards : envCount("HOCKEY_GLIDE_BOARDS", 1, 0, 4)});
    case kGetNumFb:
        return put({1});
    case kGetNumTmu:
        return put({s.initialised ? s.tmus : envCount("HOCKEY_GLIDE_TMUS", 2, 1, kMaxTmus)});
    case kGetPendingBufferSwaps:
        return put({0});
    case kGetVideoPosition: {
        // A scan line that moves on with every query and passes 0 once a
        // frame, so a wait for the retrace ends.
        const uint32_t lines = uint32_t(s.open ? s.height : 480) + 45;
        // With 480 lines the count runs from 0 to 524 and the 526th query gives 0 again. Relaxed
        // order is enough, as only the count matters and no other data depends on it.
        return put({int32_t(counters().videoQueries.fetch_add(1, std::memory_order_relaxed) % lines)});
    }
    case kGetViewport:
        if (!s.open) return 0;
        return put({0, 0, s.width, s.height});
    default:
        return 0;
    }
}

// The strings are literals, so the caller must not free or change them. An unknown query gives an
// empty string, not null.
GLIDE3_EXPORT(const char*, grGetString, 4, uint32_t what) {
    switch (what) {
    case kStringExtension:
        return "TEXMIRROR";
    case kStringHardware:
        return "Brenka3 (tm)";
    case kStringRenderer:
        return "Software";
    case kStringVendor:
        return "Hockey";
    case kStringVersion:
        return "3.10.00";
    default:
        return "";
    }
}

// Meant to be called twice: with out null it only returns the bytes needed, then it fills a block
// of that size. No capacity is passed, so the caller must ask with the same template both times.
// Leaving all fields open over 16 resolutions gives 16 x 3 x 2 = 96 entries. The only refresh
// listed is 0, so asking for any other specific rate matches nothing.
GLIDE3_EXPORT(int, grQueryResolutions, 8, const Resolution* want, Resolution* out) {
    if (!want) return 0;
    auto match = [](uint32_t asked, uint32_t v) { return asked == kQueryAny || asked == v; };
    int bytes = 0;
    for (uint32_t res = 0; res < uint32_t(kResolutionCount); ++res)
        for (uint32_t col = 1; col <= uint32_t(kMaxColourBuffers); ++col)
            for (uint32_t aux = 0; aux <= 1; ++aux) {
                if (!match(want->resolution, res) || !match(want->refresh, 0) ||
                    !match(want->colourBuffers, col) || !match(want->auxBuffers, aux))
                    continue;
                if (out) *out++ = Resolution{res, 0, col, aux};
                bytes += int(sizeof(Resolution));
            }
    return bytes;
}

// ---- Buffers ----

GLIDE3_EXPORT(void, grRenderBuffer, 4, int buffer) {
    if (buffer != kBufferFront && buffer != kBufferBack) {
        report("grRenderBuffer", "unsupported buffer");
        return;
    }
    state().renderBuffer = buffer;
}

GLIDE3_EXPORT(void, grBufferClear, 12, uint32_t colour, uint32_t alpha, uint32_t depth) {
    clearBuffers(colour, alpha, depth);
}

GLIDE3_EXPORT(void, grBufferSwap, 4, uint32_t interval) {
    (void)interval; // presented at once: no swap is ever pending
    // The back buffer is worked out from front, so queued drawing must be done before front moves.
    // The open check also keeps the remainder below from dividing by zero.
    finishDrawing();
    State& s = state();
    if (!s.open) return;
    // With three buffers front goes 0, 1, 2, 0; with one it stays 0. It moves before present() so
    // that the picture just drawn is the front one.
    s.front = (s.front + 1) % s.colourBuffers;
    present();
}

GLIDE3_EXPORT(void, grFinish, 0, void) {
    finishDrawing();
}

// Compared as unsigned, so a negative value passed by a caller becomes huge and ends at the far
// edge: at width 640 both 700 and -1 give 640. With no window open the size is 0 and all four
// limits become 0.
GLIDE3_EXPORT(void, grClipWindow, 16, uint32_t minX, uint32_t minY, uint32_t maxX, uint32_t maxY) {
    State& s = state();
    s.clipMinX = int(std::min<uint32_t>(minX, uint32_t(s.width)));
    s.clipMinY = int(std::min<uint32_t>(minY, uint32_t(s.height)));
    s.clipMaxX = int(std::min<uint32_t>(maxX, uint32_t(s.width)));
    s.clipMaxY = int(std::min<uint32_t>(maxY, uint32_t(s.height)));
}

GLIDE3_EXPORT(void, grColorMask, 8, int rgb, int alpha) {
    state().rgbMask = boolArg(rgb);
    state().alphaMask = boolArg(alpha);
}

// ---- Frame-buffer access ----

GLIDE3_EXPORT(int, grLfbLock, 24, int type, int buffer, int writeMode, int origin, int pipeline,
              LfbInfo* info) {
    (void)pipeline; // writes through a lock go straight to memory
    // The caller is about to touch the pixels directly, so everything drawn so far must already be
    // in memory.
    finishDrawing();
    State& s = state();
    if (!info || info->size < 20) {
        report("grLfbLock", "bad lock description");
        return 0;
    }
    // Only bit 0 of type may be set, so 0 and 1 pass and 2 or a negative number does not.
    if ((type & 1) != type || origin != kOriginUpperLeft ||
        (writeMode != kLfbWriteAny && writeMode != kLfbWrite565)) {
        report("grLfbLock", "unsupported lock");
        return 0;
    }
    uint16_t* mem = colourBuffer(buffer);
    if (!mem) return 0;
    // Points straight into the buffer with no copy, so it is valid only while the window stays
    // open. The stride is in bytes: 1280 for a width of 640.
    info->pointer = mem;
    info->stride = uint32_t(s.width) * 2;
    ++s.lfbLocks;
    return 1;
}

GLIDE3_EXPORT(int, grLfbUnlock, 8, int type, int buffer) {
    // Locks are counted for the window as a whole, not per buffer. Only a write lock on the front
    // buffer marks it dirty, since that changes a picture already shown.
    State& s = state();
    if (!s.open || s.lfbLocks == 0 || !colourBuffer(buffer)) return 0;
    --s.lfbLocks;
    if (type == kLfbWriteOnly && buffer == kBufferFront) s.frontDirty = true;
    return 1;
}

namespace {
// Compares w with the room left instead of adding x and w, so the sum cannot overflow. At width
// 640 and x 600, w 40 passes and 41 fails; an empty region at the very edge passes.
bool regionInside(int x, int y, int w, int h) {
    const State& s = state();
    return x >= 0 && y >= 0 && w >= 0 && h >= 0 && x <= s.width && y <= s.height && w <= s.width - x &&
           h <= s.height - y;
}
} // namespace

GLIDE3_EXPORT(int, grLfbReadRegion, 28, int buffer, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
              uint32_t stride, void* dst) {
    finishDrawing();
    State& s = state();
    const uint16_t* src = colourBuffer(buffer);
    // The 0xFFFF limits come before the casts, so that int(x) cannot turn negative and w * 2
    // cannot wrap.
    if (!src || !dst || x > 0xFFFF || y > 0xFFFF || w > 0xFFFF || h > 0xFFFF ||
        !regionInside(int(x), int(y), int(w), int(h)) || stride < w * 2)
        return 0;
    auto* out = static_cast<uint8_t*>(dst);
    // Source offsets count pixels and target offsets count bytes. At width 640, x 10 and y 2, the
    // first row starts at pixel 2 * 640 + 10 = 1290. Target bytes between w * 2 and stride are
    // left as they are.
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(out + size_t(row) * stride, src + size_t(y + row) * s.width + x, size_t(w) * 2);
    return 1;
}

GLIDE3_EXPORT(int, grLfbWriteRegion, 36, int buffer, uint32_t x, uint32_t y, int format, uint32_t w,
              uint32_t h, int pipeline, int32_t stride, const void* src) {
    (void)pipeline;
    finishDrawing();
    State& s = state();
    uint16_t* dst = colourBuffer(buffer);
    // The stride is signed here, so a negative one fails the last test and bottom-up sources are
    // refused.
    if (!dst || !src || x > 0xFFFF || y > 0xFFFF || w > 0xFFFF || h > 0xFFFF ||
        !regionInside(int(x), int(y), int(w), int(h)) || stride < int32_t(w * 2))
        return 0;
    if (format != kLfbWrite565) {
        report("grLfbWriteRegion", "unsupported source format");
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(dst + size_t(y + row) * s.width + x, in + size_t(row) * size_t(stride), size_t(w) * 2);
    if (buffer == kBufferFront) s.frontDirty = true;
    return 1;
}

// ---- Vertex set-up ----

GLIDE3_EXPORT(void, grCoordinateSpace, 4, int space) {
    // Any other space is reported, and window coordinates stay in force all the same.
    if (space != 0) report("grCoordinateSpace", "only window coordinates are supported");
    state().coordinateSpace = 0;
}

GLIDE3_EXPORT(void, grVertexLayout, 12, uint32_t param, int32_t offset, uint32_t mode) {
    Layout& l = state().layout;
    if (mode != kParamDisable && (offset < 0 || offset > 252)) {
        report("grVertexLayout", "bad offset");
        return;
    }
    // -1 marks a parameter the vertices do not carry, and the offset is then ignored, so disabling
    // works with any offset value.
    const int at = mode == kParamDisable ? -1 : int(offset);
    switch (param) {
    case kParamXY:
        if (at < 0)
            report("grVertexLayout", "x and y cannot be disabled");
        else
            l.xy = at;
        break;
    case kParamZ:
        l.z = at;
        break;
    case kParamW:
        l.w = at;
        break;
    case kParamQ:
        l.q = at;
        break;
    case kParamFog:
        l.fog = at;
        break;
    case kParamA:
        l.a = at;
        break;
    case kParamRGB:
        l.rgb = at;
        break;
    case kParamPARGB:
        l.pargb = at;
        break;
    case kParamST0:
        l.st0 = at;
        break;
    case kParamST1:
        l.st1 = at;
        break;
    // Disabling these is accepted quietly, since they are never on; only an attempt to enable one
    // is reported.
    case kParamST2:
    case kParamQ0:
    case kParamQ1:
    case kParamQ2:
        if (at >= 0) report("grVertexLayout", "parameter not supported");
        break;
    default:
        report("grVertexLayout", "unknown parameter");
        break;
    }
}

GLIDE3_EXPORT(void, grCullMode, 4, int mode) {
    if (mode < kCullOff || mode > kCullPositive) {
        report("grCullMode", "bad mode");
        return;
    }
    state().cull = mode;
}

// ---- Drawing ----

GLIDE3_EXPORT(void, grDrawTriangle, 12, const void* a, const void* b, const void* c) {
    drawTriangle(a, b, c);
}

// Edges are not smoothed: the triangle is drawn as it is.
GLIDE3_EXPORT(void, grAADrawTriangle, 24, const void* a, const void* b, const void* c, int ab, int bc,
              int ca) {
    (void)ab, (void)bc, (void)ca; // edges are drawn plain
    // Counted although drawn plain, so that the counters still show how many such triangles were
    // asked for.
    counters().trianglesAntialiased.fetch_add(1, std::memory_order_relaxed);
    drawTriangle(a, b, c);
}

GLIDE3_EXPORT(void, grDrawPoint, 4, const void* a) {
    drawPoint(a);
}

GLIDE3_EXPORT(void, grDrawLine, 8, const void* a, const void* b) {
    drawLine(a, b);
}

// ---- Colour path ----

namespace {
// Checks everything before writing to c, so a bad call leaves the old combine whole. Factors run
// from 0 to 5 and from 8 to 13; 6 and 7 are refused. who names the calling entry point in the
// report.
bool setCombine(Combine& c, const char* who, int func, int factor, int local, int other, int invert) {
    const bool funcOk = (func >= kFuncZero && func <= kFuncScaleMinusLocalAddLocal) ||
                        func == kFuncScaleMinusLocalAddLocalAlpha;
    const bool factorOk = (factor >= 0 && factor <= 5) || (factor >= 8 && factor <= 0xD);
    if (!funcOk || !factorOk || local < 0 || local > kLocalDepth || other < 0 || other > kOtherConstant) {
        report(who, "bad combine");
        return false;
    }
    c = Combine{func, factor, local, other, invert != 0};
    return true;
}
} // namespace

GLIDE3_EXPORT(void, grColorCombine, 20, int func, int factor, int local, int other, int invert) {
    setCombine(state().colourCombine, "grColorCombine", func, factor, local, other, invert);
}

GLIDE3_EXPORT(void, grAlphaCombine, 20, int func, int factor, int local, int other, int invert) {
    setCombine(state().alphaCombine, "grAlphaCombine", func, factor, local, other, invert);
}

// ---- Blending and tests ----

GLIDE3_EXPORT(void, grAlphaBlendFunction, 16, int rgbSrc, int rgbDst, int alphaSrc, int alphaDst) {
    auto ok = [](int f) {
        return (f >= kBlendZero && f <= kBlendOneMinusDstAlpha) || f == kBlendAlphaSaturate;
    };
    // All four factors are checked before any is stored, so one bad factor cannot leave a mixed
    // set behind.
    if (!ok(rgbSrc) || !ok(rgbDst) || !ok(alphaSrc) || !ok(alphaDst)) {
        report("grAlphaBlendFunction", "bad blend factor");
        return;
    }
    State& s = state();
    s.blendRgbSrc = rgbSrc, s.blendRgbDst = rgbDst, s.blendAlphaSrc = alphaSrc, s.blendAlphaDst = alphaDst;
}

GLIDE3_EXPORT(void, grAlphaTestFunction, 4, int func) {
    if (func < kCmpNever || func > kCmpAlways) {
        report("grAlphaTestFunction", "bad compare function");
        return;
    }
    state().alphaTest = func;
}

GLIDE3_EXPORT(void, grAlphaTestReferenceValue, 4, uint32_t value) {
    // Only the low 8 bits count: 0x1FF is stored as 255 and 0x100 as 0.
    state().alphaRef = int(value & 0xFF);
}

GLIDE3_EXPORT(void, grChromakeyMode, 4, int mode) {
    state().chromakey = mode != 0;
}

GLIDE3_EXPORT(void, grChromakeyValue, 4, uint32_t colour) {
    state().chromakeyValue = colour;
}

GLIDE3_EXPORT(void, grDepthBufferMode, 4, int mode) {
    if (mode < kDepthOff || mode > kDepthW) {
        report("grDepthBufferMode", "unsupported depth mode");
        return;
    }
    state().depthMode = mode;
}

GLIDE3_EXPORT(void, grDepthBufferFunction, 4, int func) {
    if (func < kCmpNever || func > kCmpAlways) {
        report("grDepthBufferFunction", "bad compare function");
        return;
    }
    state().depthFunc = func;
}

GLIDE3_EXPORT(void, grDepthMask, 4, int on) {
    state().depthMask = on != 0;
}

GLIDE3_EXPORT(void, grDepthBiasLevel, 4, int32_t level) {
    // The limits span the full 16-bit depth range either way; a level of 70000 is stored as 65535.
    state().depthBias = std::clamp(level, -65535, 65535);
}

GLIDE3_EXPORT(void, grDitherMode, 4, int mode) {
    if (mode < kDitherOff || mode > kDither4x4) {
        report("grDitherMode", "bad dither mode");
        return;
    }
    state().dither = mode;
}

// ---- Fog ----

// Off, or the table looked up on w (the table modes on q and on w alike).
GLIDE3_EXPORT(void, grFogMode, 4, int mode) {
    if (mode != kFogOff && mode != kFogTableOnQ && mode != kFogTableOnQ + 1) {
        report("grFogMode", "unsupported fog mode");
        return;
    }
    state().fogMode = mode;
}

GLIDE3_EXPORT(void, grFogTable, 4, const uint8_t* table) {
    if (!table) return;
    finishDrawing(); // queued triangles read the table in force
    // Copies the size of the whole array, so the caller's table must be at least that long; grGet
    // gives its length as 64 entries.
    std::memcpy(state().fogTable, table, sizeof state().fogTable);
}

GLIDE3_EXPORT(void, grFogColorValue, 4, uint32_t colour) {
    state().fogColour = colour;
}

// ---- Miscellany ----

GLIDE3_EXPORT(void, grEnable, 4, int what) {
    // Each feature is one bit, so 5 sets 0x20. Number 0 and numbers from 32 up are ignored without
    // a report; shifting a 32-bit value by 32 or more would be undefined.
    if (what > 0 && what < 32) state().enables |= 1u << what;
}

GLIDE3_EXPORT(void, grDisable, 4, int what) {
    if (what > 0 && what < 32) state().enables &= ~(1u << what);
}

// Applied by whatever shows the frame, never to what is read back.
GLIDE3_EXPORT(void, guGammaCorrectionRGB, 12, float r, float g, float b) {
    State& s = state();
    const float in[3] = {r, g, b};
    // Zero, negative values, 20 and above, and NaN, which fails both comparisons, all become 1.0.
    // Each channel is judged alone, so one bad value leaves the other two in force.
    for (int i = 0; i < 3; ++i) s.gamma[i] = (in[i] > 0.0f && in[i] < 20.0f) ? in[i] : 1.0f;
}
