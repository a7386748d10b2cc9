// Presentation and the host interface: every present copies the new front
// buffer into the frame store and hands it to the host's present callback
// (the window layer installs one); tests read the store and the counters.
#include "platform/glide3/export.h"
#include "platform/glide3/state.h"

#include <cmath>
#include <cstring>

namespace plat::glide3 {
namespace {

struct FrameStore {
    std::mutex lock;
    std::vector<uint16_t> pixels;
    Frame frame{};
    PresentCallback callback = nullptr;
    void* user = nullptr;
};

FrameStore& store() {
    static FrameStore f;
    return f;
}

} // namespace

void present() {
    finishDrawing();
    State& s = state();
    const uint16_t* front = colourBuffer(kBufferFront);
    if (!front) return;
    s.frontDirty = false;
    FrameStore& f = store();
    std::lock_guard<std::mutex> hold(f.lock);
    const size_t n = size_t(s.width) * size_t(s.height);
    f.pixels.assign(front, front + n);
    f.frame.pixels = f.pixels.data();
    f.frame.width = s.width;
    f.frame.height = s.height;
    f.frame.stride = s.width * 2;
    f.frame.frame += 1;
    std::memcpy(f.frame.gamma, s.gamma, sizeof f.frame.gamma);
    if (f.callback) f.callback(f.user, &f.frame);
}

} // namespace plat::glide3

using namespace plat::glide3;

GLIDE3_HOST void plat_glide3_setpresent(PresentCallback callback, void* user) {
    FrameStore& f = store();
    std::lock_guard<std::mutex> hold(f.lock);
    f.callback = callback;
    f.user = user;
}

GLIDE3_HOST int plat_glide3_frame(Frame* out) {
    FrameStore& f = store();
    std::lock_guard<std::mutex> hold(f.lock);
    if (!out || f.frame.frame == 0) return 0;
    *out = f.frame;
    return 1;
}

GLIDE3_HOST void plat_glide3_stats(Stats* out) {
    if (!out) return;
    finishDrawing(); // queued pixels counted
    Counters& c = counters();
    {
        FrameStore& f = store();
        std::lock_guard<std::mutex> hold(f.lock);
        out->frames = f.frame.frame;
    }
    out->trianglesSubmitted = c.trianglesSubmitted.load(std::memory_order_relaxed);
    out->trianglesCulled = c.trianglesCulled.load(std::memory_order_relaxed);
    out->trianglesDrawn = c.trianglesDrawn.load(std::memory_order_relaxed);
    out->pixelsWritten = c.pixelsWritten.load(std::memory_order_relaxed);
    out->trianglesAntialiased = c.trianglesAntialiased.load(std::memory_order_relaxed);
}

GLIDE3_HOST void plat_glide3_resetstats(void) {
    finishDrawing(); // what was queued counts before the reset
    Counters& c = counters();
    c.trianglesSubmitted.store(0);
    c.trianglesCulled.store(0);
    c.trianglesDrawn.store(0);
    c.pixelsWritten.store(0);
    c.trianglesAntialiased.store(0);
}

// Shows the front buffer again when something drew into it since it was
// last presented (front-buffer drawing, locks, region writes). Called on the
// thread that draws, e.g. once per pass of the host's frame loop.
GLIDE3_HOST int plat_glide3_refresh(void) {
    if (!state().open || !state().frontDirty) return 0;
    present();
    return 1;
}

// The shown picture: 5-6-5 expanded to 8 bits a channel, then through each
// channel's gamma curve.
GLIDE3_HOST int plat_glide3_framergb(uint32_t* out, int32_t stride) {
    FrameStore& f = store();
    std::lock_guard<std::mutex> hold(f.lock);
    if (!out || f.frame.frame == 0 || stride < f.frame.width * 4) return 0;
    uint8_t curve[3][256];
    for (int c = 0; c < 3; ++c) {
        const double g = f.frame.gamma[c] > 0.0f ? double(f.frame.gamma[c]) : 1.0;
        for (int v = 0; v < 256; ++v)
            curve[c][v] = uint8_t(std::lrint(255.0 * std::pow(double(v) / 255.0, 1.0 / g)));
    }
    for (int y = 0; y < f.frame.height; ++y) {
        const uint16_t* src = f.frame.pixels + size_t(y) * size_t(f.frame.width);
        uint32_t* dst =
            reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(y) * size_t(stride));
        for (int x = 0; x < f.frame.width; ++x) {
            const uint32_t p = src[x];
            const uint32_t r = ((p >> 11) << 3) | (p >> 13), g = (((p >> 5) & 63) << 2) | ((p >> 9) & 3),
                           b = ((p & 31) << 3) | ((p >> 2) & 7);
            dst[x] = 0xFF000000u | (uint32_t(curve[0][r]) << 16) | (uint32_t(curve[1][g]) << 8) | curve[2][b];
        }
    }
    return 1;
}
