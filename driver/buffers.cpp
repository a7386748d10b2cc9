// The render buffer, clearing, the page flip with its limit on queued swaps,
// waiting for the board, the clip rectangle, frame-buffer locks and
// rectangle copies.
#include "driver/drv.h"

// Selects the buffer that drawing goes to, then clears, swaps, locks and copies through the Glide
// entry points in DRV_glide. VORTEL_window leaves its choice in DRV_state, where clears read
// depthonly, and locks and rectangle copies read renderbuffer. A successful VORTEL_lockwindow
// keeps the global DRV_lock held until its descriptor reaches VORTEL_unlockwindow, so the two must
// be paired.
intptr_t VORTEL_window(int32_t buffer) {
    DRVSTATE& s = DRV_state;
    if (buffer < 0 || buffer > 3) return 0;
    // State 59 receives the caller's own number, before 0 is folded into 1.
    DRV_storestate(59, buffer);
    if (buffer == 0) buffer = 1;
    // 0 and 1 select the front buffer, 2 and 3 the back; 3 also restricts clears to depth.
    s.renderbuffer = buffer == 1 ? plat::glide3::kBufferFront : plat::glide3::kBufferBack;
    s.depthonly = buffer == 3;
    if (DRV_glide.grRenderBuffer && s.windows[s.display]) DRV_glide.grRenderBuffer(s.renderbuffer);
    return 1;
}

VORTELLOCK* VORTEL_lockwindow() {
    DRVSTATE& s = DRV_state;
    DRVGLIDE& g = DRV_glide;
    using namespace plat::glide3;
    if (!g.grLfbLock || !g.grLfbUnlock || !s.windows[s.display]) return nullptr;
    // Let queued drawing finish first, so that the locked pixels include it.
    if (g.grFinish) g.grFinish();
    DRV_lock(1);
    LfbInfo rd{}, wr{};
    rd.size = wr.size = int32_t(sizeof(LfbInfo));
    uint32_t locks = 0;
    void* pixels = nullptr;
    uint32_t stride = 0;
    if (g.grLfbLock(kLfbReadOnly, s.renderbuffer, kLfbWriteAny, kOriginUpperLeft, 0, &rd)) {
        locks |= 1;
        pixels = rd.pointer;
        stride = rd.stride;
    }
    if (g.grLfbLock(kLfbWriteOnly, s.renderbuffer, kLfbWriteAny, kOriginUpperLeft, 0, &wr)) {
        locks |= 2;
        // The read pointer is preferred; the write pointer replaces it only when the read lock
        // failed or the subtype is 2.
        if (!(locks & 1) || DRV_info.subtype == 2) {
            pixels = wr.pointer;
            stride = wr.stride;
        }
    }
    VORTELLOCK* lock = locks ? static_cast<VORTELLOCK*>(DRV_alloc(sizeof(VORTELLOCK))) : nullptr;
    if (!lock) {
        // Nothing locked, or no room for the descriptor: give every lock
        // back, the host's global lock included.
        if (locks & 2) g.grLfbUnlock(kLfbWriteOnly, s.renderbuffer);
        if (locks & 1) g.grLfbUnlock(kLfbReadOnly, s.renderbuffer);
        DRV_lock(0);
        return nullptr;
    }
    lock->pixels = pixels;
    lock->stride = int32_t(stride);
    lock->format = 4;
    lock->width = uint32_t(s.winwidth);
    lock->height = uint32_t(s.winheight);
    // Unlocking uses this recorded buffer, so a VORTEL_window call in between cannot make it
    // release the wrong one.
    lock->buffer = uint32_t(s.renderbuffer);
    lock->locks = locks;
    return lock;
}

// Null returns 1 without touching the global lock. With both locks held, the read unlock's result
// replaces the write unlock's.
intptr_t VORTEL_unlockwindow(VORTELLOCK* lock) {
    if (!lock) return 1;
    using namespace plat::glide3;
    intptr_t r = 0;
    if (DRV_glide.grLfbUnlock) {
        if (lock->locks & 2) r = DRV_glide.grLfbUnlock(kLfbWriteOnly, int(lock->buffer));
        if (lock->locks & 1) r = DRV_glide.grLfbUnlock(kLfbReadOnly, int(lock->buffer));
    }
    DRV_free(lock);
    DRV_lock(0);
    return r;
}

intptr_t VORTEL_flushwindow() {
    return 0;
}

intptr_t VORTEL_idle() {
    return 0;
}

namespace {
// Limits the number of polls, not the time, so a board that stops progressing cannot hang a wait.
constexpr int kMaxPolls = 4000000;

// One word of a board query; false when the board does not answer.
bool query(uint32_t what, int32_t* out, uint32_t bytes = 4) {
    return DRV_glide.grGet && DRV_glide.grGet(what, bytes, out) != 0;
}
} // namespace

intptr_t VORTEL_clearwindow() {
    DRVSTATE& s = DRV_state;
    // With colour writes masked, the clear reaches only the depth buffer; the mask must be
    // reopened afterwards or later drawing would show no colour.
    if (s.depthonly) DRV_GR(grColorMask, 0, 0);
    DRV_GR(grBufferClear, s.background, 0, s.depthclear);
    if (s.depthonly) DRV_GR(grColorMask, 1, 1);
    return 1;
}

intptr_t VORTEL_pageflip() {
    DRVSTATE& s = DRV_state;
    // With maxpending 2, three queued swaps keep polling and two let the flip through. A failed
    // query also ends the wait.
    int32_t pending = 0;
    // Bounded: a count that never falls lets the swap happen anyway.
    for (int i = 0; i < kMaxPolls && query(GR_PENDING_BUFFERSWAPS, &pending) && pending > s.maxpending; ++i) {
    }
    DRV_GR(grBufferSwap, uint32_t(s.fliprate < 0 ? 0 : s.fliprate));
    return ++s.framecount;
}

intptr_t VORTEL_sync(int32_t mode) {
    int32_t v[2] = {};
    switch (mode) {
    case 0:
        DRV_GR(grFinish);
        return 0;
    case 1:
        return query(GR_IS_BUSY, v) ? v[0] : 0;
    case 2:
        // The start of a retrace: the scan position leaves 0, then comes back.
        for (int i = 0; i < kMaxPolls && query(GR_VIDEO_POSITION, v) && v[0] != 0; ++i) {
        }
        for (int i = 0; i < kMaxPolls && query(GR_VIDEO_POSITION, v) && v[0] == 0; ++i) {
        }
        return 0;
    case 3:
        // The reply is two words and the second is used: 0xFFF0 there gives 15.
        return query(GR_FIFO_FULLNESS, v, sizeof v) ? 0xFFFF - intptr_t(uint32_t(v[1])) : 0;
    default:
        return 0;
    }
}

intptr_t VORTEL_clip(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy) {
    // The board takes unsigned edges: a negative one is the screen's edge.
    auto edge = [](int32_t v) { return uint32_t(v < 0 ? 0 : v); };
    // Without the clamp, -5 would turn into 4294967291. Large edges pass unchanged.
    DRV_GR(grClipWindow, edge(minx), edge(miny), edge(maxx), edge(maxy));
    return 1;
}

// Refused arguments return 0 before the lock is taken. Rows are packed 16-bit pixels, so a width
// of 640 gives a stride of 1280 bytes.
intptr_t VORTEL_readrect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels) {
    if (!DRV_glide.grLfbReadRegion || x < 0 || y < 0 || w < 0 || h < 0 || !pixels) return 0;
    DRV_lock(1);
    const intptr_t r = DRV_glide.grLfbReadRegion(DRV_state.renderbuffer, uint32_t(x), uint32_t(y),
                                                 uint32_t(w), uint32_t(h), uint32_t(w) * 2, pixels);
    DRV_lock(0);
    return r;
}

intptr_t VORTEL_writerect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels) {
    if (!DRV_glide.grLfbWriteRegion || x < 0 || y < 0 || w < 0 || h < 0 || !pixels) return 0;
    DRV_lock(1);
    // The target is whichever buffer VORTEL_window last selected, and the source rows must be
    // packed without padding.
    const intptr_t r = DRV_glide.grLfbWriteRegion(DRV_state.renderbuffer, uint32_t(x), uint32_t(y),
                                                  plat::glide3::kLfbWrite565, uint32_t(w), uint32_t(h), 0,
                                                  int32_t(uint32_t(w) * 2), pixels);
    DRV_lock(0);
    return r;
}
