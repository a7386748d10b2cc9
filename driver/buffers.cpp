// The render buffer, frame-buffer locks and the buffer operations. Clearing,
// flipping, waiting, clipping and rectangle copies answer "not supported"
// (0) for now.
#include "driver/drv.h"

intptr_t VORTEL_window(int32_t buffer) {
    DRVSTATE& s = DRV_state;
    if (buffer < 0 || buffer > 3) return 0;
    DRV_storestate(59, buffer);
    if (buffer == 0) buffer = 1;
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
    lock->buffer = uint32_t(s.renderbuffer);
    lock->locks = locks;
    return lock;
}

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

intptr_t VORTEL_clearwindow() {
    return 0;
}

intptr_t VORTEL_pageflip() {
    return 0;
}

intptr_t VORTEL_sync(int32_t) {
    return 0;
}

intptr_t VORTEL_clip(int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

intptr_t VORTEL_readrect(int32_t, int32_t, int32_t, int32_t, uint16_t*) {
    return 0;
}

intptr_t VORTEL_writerect(int32_t, int32_t, int32_t, int32_t, uint16_t*) {
    return 0;
}
