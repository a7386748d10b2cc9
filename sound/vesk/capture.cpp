// Capture: a looping buffer of about 300 ms filled by the recording device,
// read out in whole blocks.
#include "sound/vesk/vesk.h"

#include "platform/dsound/dsound.h"

#include <cstring>

namespace ds = plat::dsound;

namespace {

struct CaptureState {
    ds::Capture* capture;
    int32_t frames;   // buffer length
    int32_t block;    // block length
    int64_t captured; // frames captured so far
    int64_t consumed; // frames read out
    int32_t last;     // capture position at the last read, in frames
    int shift;        // bytes per sample, as a shift
};

CaptureState g_cap;

}  // namespace

int VESK_capturestart(int b, int bits, int rate) {
    if (g_cap.capture) return VESK_ERR_INUSE;
    if (b <= 0 || (bits != 8 && bits != 16) || rate <= 0 || rate > 192000) return VESK_ERR_DEVICE;
    int blocks = rate * 300 / 1000 / b + 1;
    if (blocks < 3) blocks = 3;
    int64_t frames = int64_t(blocks) * b;
    int shift = bits == 16 ? 1 : 0;
    if ((frames << shift) > (64 << 20)) return VESK_ERR_DEVICE;
    ds::Capture* c = nullptr;
    int r = ds::capture_create(ds::Format{uint32_t(rate), 1, uint16_t(bits)}, uint32_t(frames << shift), &c);
    if (r == ds::DSERR_NODRIVER) return VESK_ERR_NOTRUNNING;
    if (r != ds::DS_OK) return VESK_ERR_DEVICE;
    if (ds::capture_start(c) != ds::DS_OK) {
        ds::capture_release(c);
        return VESK_ERR_DEVICE;
    }
    g_cap = CaptureState{c, int32_t(frames), b, 0, 0, 0, shift};
    return 0;
}

int VESK_captureread(void* dest) {
    if (!g_cap.capture || !dest) return VESK_ERR_DEVICE;
    uint32_t pos = 0;
    if (ds::capture_position(g_cap.capture, &pos) != ds::DS_OK) return VESK_ERR_DEVICE;
    int32_t p = int32_t(pos >> g_cap.shift);
    int32_t moved = p - g_cap.last;
    if (moved < 0) moved += g_cap.frames;
    g_cap.captured += moved;
    g_cap.last = p;
    // Blocks the device has written over are gone: go on from the oldest
    // whole block it still holds.
    int64_t behind = g_cap.captured - g_cap.consumed;
    int64_t room = g_cap.frames - g_cap.block;
    if (behind > room) g_cap.consumed += (behind - room + g_cap.block - 1) / g_cap.block * g_cap.block;
    if (g_cap.captured - g_cap.consumed < g_cap.block) return VESK_ERR_DEVICE;
    const void *p1, *p2;
    uint32_t n1, n2;
    uint32_t at = uint32_t(g_cap.consumed % g_cap.frames) << g_cap.shift;
    if (ds::capture_lock(g_cap.capture, at, uint32_t(g_cap.block) << g_cap.shift, &p1, &n1, &p2, &n2) != ds::DS_OK)
        return VESK_ERR_DEVICE;
    std::memcpy(dest, p1, n1);
    if (p2 && n2) std::memcpy(static_cast<uint8_t*>(dest) + n1, p2, n2);
    g_cap.consumed += g_cap.block;
    return 0;
}

void VESK_capturestop() {
    if (g_cap.capture) ds::capture_release(g_cap.capture);
    g_cap = CaptureState{};
}
