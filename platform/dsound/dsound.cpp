/*
 * Plays PCM rings and tracks their play cursors over SDL, the clock or test control, and captures
 * into rings in a similar way. device_create settles a device's backend and the buffer calls
 * branch on it: with SDL the callback moves the cursor, with null the status and position queries
 * first call null_advance to catch up with the clock, and with manual the cursor waits for
 * set_play or buffer_set_position. The first software buffer on a device becomes its stream, the
 * one SDL plays or null records. g_mu guards the backend choice, the WAVE path and the
 * newest-device pointer.
 */
#include "platform/dsound/dsound.h"

#include "platform/clock/clock.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace plat::dsound {

// Owned by its device and freed by buffer_release or device_release. The ring keeps its size from
// creation on, so the SDL callback can index it without a lock; play and playing are atomic
// because that thread uses them too.
struct Buffer {
    Device* device = nullptr;
    uint32_t flags = 0;
    Format format{};
    std::vector<uint8_t> ring;
    std::atomic<uint32_t> play{0}; // bytes; the SDL callback advances it
    std::atomic<bool> playing{false};
    bool looping = false;
    bool lost = false;
    int restores = 0, plays = 0;
    float x = 0, y = 0, z = 0;
    uint32_t rate = 0; // set_frequency
    int32_t volume = 0;
    // Null backend: the clock reading and the frame count at the last play.
    uint32_t start_ms = 0;
    uint64_t start_frames = 0;
    // Does not wrap as play does: with a 1000-frame ring, 2300 passed frames put the cursor at
    // frame 300.
    uint64_t passed = 0; // frames the cursor has passed since the first play
    uint64_t written = 0; // of them, appended to the WAVE file
    bool streaming = false; // the one buffer SDL plays / null writes
    uint32_t period = 0;    // frames SDL takes at once
};

struct Device {
    Backend backend = Backend::null;
    std::vector<Buffer*> buffers;
    SDL_AudioDeviceID sdl = 0;
    // One of the entries in buffers, or null; it does not own the buffer.
    Buffer* stream = nullptr;
    FILE* wave = nullptr;
    uint32_t wave_bytes = 0;
    Caps caps{};
};

namespace {

std::mutex g_mu;
Backend g_backend = Backend::automatic;
Backend g_last = Backend::automatic;
std::string g_wave;
bool g_wave_set = false;
Device* g_newest = nullptr;
// Atomic so that null_wave_frames can read it without taking g_mu.
std::atomic<uint64_t> g_wave_frames{0};

// hw3d and emulated are copied into the caps when a manual device is created, so later changes
// leave existing devices alone. refuse is looked up at every buffer_create instead and takes
// effect at once.
struct ManualSettings {
    uint32_t hw3d = 0;
    bool emulated = false;
    int create_result = DS_OK;
    uint32_t refuse = 0;
};
ManualSettings g_manual;

// The match is case-sensitive, and any other text counts as unset.
Backend env_backend() {
    const char* v = std::getenv("HOCKEY_AUDIO");
    if (!v || !*v) return Backend::automatic;
    if (!std::strcmp(v, "sdl")) return Backend::sdl;
    if (!std::strcmp(v, "null")) return Backend::null;
    if (!std::strcmp(v, "manual")) return Backend::manual;
    return Backend::automatic;
}

uint32_t frame_bytes(const Buffer* b) { return uint32_t(b->format.channels) * (b->format.bits / 8); }

// Stores the low byte first, as WAVE headers need on any host: 44100 (0xAC44) becomes 44 AC 00 00.
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Writes a header for an empty recording, whose two size fields wave_append patches later. A path
// that cannot be opened leaves d->wave null, and the device then runs on without recording.
void wave_open(Device* d, const Buffer* b) {
    if (g_wave.empty()) return;
    d->wave = std::fopen(g_wave.c_str(), "wb");
    if (!d->wave) {
        std::fprintf(stderr, "sound: cannot write '%s'\n", g_wave.c_str());
        return;
    }
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0};
    h[22] = uint8_t(b->format.channels);
    put32(h + 24, b->format.rate);
    // Bytes per second: 22050 Hz in 16-bit stereo gives 22050 * 4 = 88200.
    put32(h + 28, b->format.rate * frame_bytes(b));
    h[32] = uint8_t(frame_bytes(b));
    h[34] = uint8_t(b->format.bits);
    std::memcpy(h + 36, "data", 4);
    // The RIFF size leaves out the first 8 bytes of the file, so a bare 44-byte header counts 36.
    put32(h + 4, 36);
    std::fwrite(h, 1, 44, d->wave);
    std::fflush(d->wave);
    d->wave_bytes = 0;
    g_wave_frames.store(0, std::memory_order_relaxed);
}

// Keeps the header's sizes true after every append, so the file is whole
// whenever it is read.
void wave_append(Device* d, const uint8_t* p, uint32_t n) {
    if (!d->wave || !n) return;
    // The size patches of the previous append left the file position inside the header; without
    // this seek the samples would overwrite it.
    std::fseek(d->wave, 0, SEEK_END);
    std::fwrite(p, 1, n, d->wave);
    d->wave_bytes += n;
    uint8_t w[4];
    // With 400 data bytes so far, offset 4 gets 436 and offset 40 gets 400.
    put32(w, 36 + d->wave_bytes);
    std::fseek(d->wave, 4, SEEK_SET);
    std::fwrite(w, 1, 4, d->wave);
    put32(w, d->wave_bytes);
    std::fseek(d->wave, 40, SEEK_SET);
    std::fwrite(w, 1, 4, d->wave);
    std::fflush(d->wave);
}

// Null backend: brings the cursor up to the clock and writes what it passed.
void null_advance(Buffer* b) {
    if (!b->playing.load() || b->ring.empty()) return;
    uint32_t fb = frame_bytes(b);
    uint32_t frames = uint32_t(b->ring.size() / fb);
    uint32_t now = plat::tick_count();
    int32_t ms = plat::tick_diff(now, b->start_ms);
    if (ms < 0) ms = 0;
    // Counted from the last start and not from the last call, so the rounding does not add up: at
    // 22050 Hz, 10 ms give 220 frames and 20 ms give 441.
    uint64_t total = b->start_frames + uint64_t(ms) * b->format.rate / 1000;
    // A buffer that does not loop stops at the end of its ring, however late this call comes.
    if (!b->looping && total > frames) total = frames;
    // Also keeps the cursor from stepping back when the clock gives a smaller total than before.
    if (total <= b->passed) return;
    Device* d = b->device;
    if (b->streaming && d->wave) {
        // Copies in pieces that end at the ring's end. With 100 frames in the ring, written at 90
        // and total at 230, the pieces are 10, 100 and 30 frames. After a long gap between calls
        // the same ring contents are written more than once.
        for (uint64_t f = b->written; f < total;) {
            uint64_t at = f % frames;
            uint64_t n = std::min<uint64_t>(total - f, frames - at);
            wave_append(d, &b->ring[at * fb], uint32_t(n * fb));
            f += n;
        }
        b->written = total;
        g_wave_frames.store(total, std::memory_order_relaxed);
    }
    b->passed = total;
    b->play.store(uint32_t((total % frames) * fb));
    // The end is noticed here and not when it happens, so playing can stay true until the next
    // call that advances the cursor.
    if (!b->looping && total >= frames) b->playing.store(false);
}

// Runs on SDL's audio thread and must fill all len bytes. While the buffer is not playing the
// cursor stays put, so a later play resumes from there.
void sdl_callback(void* user, Uint8* out, int len) {
    auto* b = static_cast<Buffer*>(user);
    uint32_t size = uint32_t(b->ring.size());
    if (!b->playing.load(std::memory_order_acquire) || !size) {
        std::memset(out, 0, size_t(len));
        return;
    }
    uint32_t pos = b->play.load(std::memory_order_relaxed);
    while (len > 0) {
        // With a 1000-byte ring, pos at 900 and len 300, the pieces are 100 and 200 bytes. pos has
        // to be below size, or the unsigned subtraction would wrap; the code that stores play
        // reduces it modulo the size.
        uint32_t n = std::min<uint32_t>(uint32_t(len), size - pos);
        std::memcpy(out, &b->ring[pos], n);
        out += n;
        len -= int(n);
        pos = (pos + n) % size;
    }
    // Published once, after the copying, so a reader never sees the cursor ahead of bytes still to
    // be copied.
    b->play.store(pos, std::memory_order_release);
}

// SDL's period: the largest power of two within the asked one (a period
// longer than the writer's lead would play frames not yet written).
uint16_t sdl_period(uint32_t most) {
    if (most == 0) return 512;
    // Doubles while the next step still fits: 500 gives 256, because 512 would be more than was
    // asked. 4096 is the ceiling.
    uint16_t n = 64;
    while (n < 4096 && uint32_t(n) * 2 <= most) n = uint16_t(n * 2);
    return n;
}

// The ring must be allocated before this call, since SDL keeps b for the callback. SDL opens the
// device paused, so no samples are taken until buffer_play unpauses it.
bool sdl_open(Device* d, Buffer* b, uint32_t period) {
    SDL_AudioSpec want{}, have{};
    want.freq = int(b->format.rate);
    want.format = b->format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = uint8_t(b->format.channels);
    want.samples = sdl_period(period);
    want.callback = sdl_callback;
    want.userdata = b;
    // No changes allowed: SDL converts and re-blocks for the hardware itself,
    // and the callback always sees the period asked for.
    d->sdl = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    b->period = d->sdl ? have.samples : 0;
    return d->sdl != 0;
}

}  // namespace

void set_backend(Backend backend) {
    std::lock_guard g(g_mu);
    g_backend = backend;
}

Backend current_backend() {
    std::lock_guard g(g_mu);
    // Once a device has been created this is a concrete backend, so a later set_backend does not
    // show here until the next device_create.
    if (g_last != Backend::automatic) return g_last;
    return g_backend != Backend::automatic ? g_backend : env_backend();
}

uint64_t null_wave_frames() { return g_wave_frames.load(std::memory_order_relaxed); }

void null_set_wave_file(const char* path) {
    std::lock_guard g(g_mu);
    g_wave = path ? path : "";
    // Keeps device_create from replacing an explicit path with HOCKEY_AUDIO_WAV; a null path hands
    // the choice back to the environment.
    g_wave_set = path != nullptr;
}

int device_create(Device** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    Backend want;
    {
        std::lock_guard g(g_mu);
        // A backend given to set_backend wins over the environment.
        want = g_backend != Backend::automatic ? g_backend : env_backend();
        if (!g_wave_set) {
            const char* w = std::getenv("HOCKEY_AUDIO_WAV");
            g_wave = w ? w : "";
        }
    }
    // Fails before anything is allocated, so there is nothing to undo.
    if (want == Backend::manual && g_manual.create_result != DS_OK) return g_manual.create_result;
    auto* d = new Device;
    if (want == Backend::sdl || want == Backend::automatic) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            d->backend = Backend::sdl;
        } else if (want == Backend::sdl) {
            delete d;
            return DSERR_NODRIVER;
        } else {
            d->backend = Backend::null;
        }
    } else {
        d->backend = want;
    }
    d->caps.min_rate = 4000;
    d->caps.max_rate = 96000;
    if (d->backend == Backend::manual) {
        d->caps.hw3d_buffers = g_manual.hw3d;
        if (g_manual.emulated) d->caps.flags |= DSC_EMULDRIVER;
    }
    std::lock_guard g(g_mu);
    // Records the backend really in use, so current_backend reports null after automatic found no
    // SDL audio.
    g_last = d->backend;
    g_newest = d;
    *out = d;
    return DS_OK;
}

// The SDL device is closed first, which ends the callback before the ring it reads is freed. Null
// buffers are advanced once more so the recording gets their last frames, and that has to happen
// while the WAVE file is still open.
void device_release(Device* d) {
    if (!d) return;
    if (d->sdl) {
        SDL_CloseAudioDevice(d->sdl);
        d->sdl = 0;
    }
    for (Buffer* b : d->buffers) {
        if (d->backend == Backend::null) null_advance(b);
        delete b;
    }
    if (d->wave) std::fclose(d->wave);
    // Balances the SDL_InitSubSystem of device_create; SDL counts these, so an open capture keeps
    // audio running.
    if (d->backend == Backend::sdl) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::lock_guard g(g_mu);
    if (g_newest == d) g_newest = nullptr;
    delete d;
}

int device_caps(Device* d, Caps* caps) {
    if (!d || !caps) return DSERR_INVALIDPARAM;
    *caps = d->caps;
    return DS_OK;
}

int buffer_create(Device* d, const BufferDesc& desc, Buffer** out) {
    if (!d || !out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    bool primary = desc.flags & DSB_PRIMARY;
    if (!primary) {
        const Format& f = desc.format;
        // Channels and bits are tested before the modulo, which therefore never divides by zero.
        // The size must be whole frames: 16-bit stereo needs a multiple of 4.
        if ((f.channels != 1 && f.channels != 2 && f.channels != 4) || (f.bits != 16 && f.bits != 8) ||
            f.rate == 0 || desc.bytes == 0 || desc.bytes % (f.channels * f.bits / 8))
            return DSERR_INVALIDPARAM;
    }
    // One shared bit is enough to refuse the buffer.
    if (d->backend == Backend::manual && (desc.flags & g_manual.refuse)) return DSERR_UNSUPPORTED;
    // Only the manual device has hardware buffers.
    if ((desc.flags & DSB_LOCHARDWARE) && d->caps.hw3d_buffers == 0) return DSERR_UNSUPPORTED;
    auto* b = new Buffer;
    b->device = d;
    b->flags = desc.flags;
    b->format = desc.format;
    // A primary buffer has no ring, which is why locking it or setting its position fails.
    if (!primary) b->ring.assign(desc.bytes, 0);
    b->rate = desc.format.rate;
    // Only the first software buffer gets the stream. On null and manual, later ones are still
    // created but are not recorded; on SDL they are refused below.
    if (!primary && !(desc.flags & DSB_LOCHARDWARE) && !d->stream) {
        if (d->backend == Backend::sdl && !sdl_open(d, b, desc.period)) {
            delete b;
            return DSERR_ALLOCATED;
        }
        b->streaming = true;
        d->stream = b;
        // The WAVE header needs a sample format, so the file is opened here and not in
        // device_create.
        if (d->backend == Backend::null) wave_open(d, b);
    } else if (!primary && d->backend == Backend::sdl && !(desc.flags & DSB_LOCHARDWARE)) {
        // SDL plays one stream: the mixing buffer.
        delete b;
        return DSERR_UNSUPPORTED;
    }
    d->buffers.push_back(b);
    *out = b;
    return DS_OK;
}

void buffer_release(Buffer* b) {
    if (!b) return;
    Device* d = b->device;
    // The SDL device has to be closed before the delete, because its callback still holds b. On
    // null, the frames passed since the last query are written out first.
    if (d->stream == b) {
        if (d->sdl) {
            SDL_CloseAudioDevice(d->sdl);
            d->sdl = 0;
        }
        if (d->backend == Backend::null) null_advance(b);
        d->stream = nullptr;
    }
    for (size_t i = 0; i < d->buffers.size(); ++i)
        if (d->buffers[i] == b) d->buffers.erase(d->buffers.begin() + long(i));
    delete b;
}

int buffer_duplicate(Device* d, Buffer* src, Buffer** out) {
    if (!d || !src || !out || src->ring.empty()) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (d->caps.hw3d_buffers == 0) return DSERR_UNSUPPORTED; // only the manual device has them
    // The copy gets its own ring, so later writes to the source do not reach it. Volume, 3D
    // position and cursor start at their defaults, and it never becomes the stream.
    auto* b = new Buffer;
    b->device = d;
    b->flags = src->flags;
    b->format = src->format;
    b->ring = src->ring;
    b->rate = src->rate;
    d->buffers.push_back(b);
    *out = b;
    return DS_OK;
}

int buffer_set_format(Buffer* b, const Format&) {
    if (!b) return DSERR_INVALIDPARAM;
    return (b->flags & DSB_PRIMARY) ? DS_OK : DSERR_INVALIDPARAM;
}

int buffer_play(Buffer* b, bool looping) {
    if (!b) return DSERR_INVALIDPARAM;
    if (b->lost) return DSERR_BUFFERLOST;
    if (b->flags & DSB_PRIMARY) return DS_OK;
    Device* d = b->device;
    ++b->plays;
    b->looping = looping;
    // Playing a running buffer again changes only its looping flag and the play count; resetting
    // the start on each call would lose the time since the last advance.
    if (d->backend == Backend::null && !b->playing.load()) {
        b->start_ms = plat::tick_count();
        b->start_frames = b->passed;
    }
    // Pairs with the acquire load in sdl_callback and comes before the unpause, so the first
    // callback already finds the buffer playing.
    b->playing.store(true, std::memory_order_release);
    if (d->sdl && d->stream == b) SDL_PauseAudioDevice(d->sdl, 0);
    return DS_OK;
}

int buffer_stop(Buffer* b) {
    if (!b) return DSERR_INVALIDPARAM;
    Device* d = b->device;
    // Has to come before playing is cleared, since null_advance does nothing for a stopped buffer.
    if (d->backend == Backend::null) null_advance(b);
    b->playing.store(false, std::memory_order_release);
    if (d->sdl && d->stream == b) SDL_PauseAudioDevice(d->sdl, 1);
    return DS_OK;
}

int buffer_status(Buffer* b, uint32_t* status) {
    if (!b || !status) return DSERR_INVALIDPARAM;
    // May clear playing when a one-shot has reached its end, so it runs before the flag is read.
    if (b->device->backend == Backend::null) null_advance(b);
    *status = (b->playing.load() ? DSS_PLAYING : 0u) | (b->lost ? DSS_LOST : 0u) |
              (b->playing.load() && b->looping ? DSS_LOOPING : 0u);
    return DS_OK;
}

int buffer_restore(Buffer* b) {
    if (!b) return DSERR_INVALIDPARAM;
    ++b->restores;
    if (b->lost) {
        b->lost = false;
        // A restored buffer comes back stopped with its ring and cursor unchanged; the caller has
        // to play it again.
        b->playing.store(false);
    }
    return DS_OK;
}

int buffer_position(Buffer* b, uint32_t* play, uint32_t* write) {
    if (!b) return DSERR_INVALIDPARAM;
    if (b->lost) return DSERR_BUFFERLOST;
    if (b->device->backend == Backend::null) null_advance(b);
    uint32_t p = b->play.load(std::memory_order_acquire);
    if (play) *play = p;
    // Both positions are the same, and either pointer may be null.
    if (write) *write = p;
    return DS_OK;
}

int buffer_set_position(Buffer* b, uint32_t play) {
    if (!b || b->ring.empty()) return DSERR_INVALIDPARAM;
    play %= uint32_t(b->ring.size());
    // Rounds down to a whole frame: with 4-byte frames, 1003 becomes 1000.
    play -= play % frame_bytes(b);
    if (b->device->backend == Backend::null) {
        // Records what was passed at the old place before the jump.
        null_advance(b);
        b->start_ms = plat::tick_count();
        b->start_frames = b->passed;
        // The clock carries on from the new place: keep passed counting frames.
        uint32_t frames = uint32_t(b->ring.size() / frame_bytes(b));
        // Stays in the current lap: with 1000 frames in the ring and 2300 passed, moving to frame
        // 100 gives 2300 - 300 + 100 = 2100. written moves along, so skipped frames are not
        // recorded.
        uint64_t base = b->passed - b->passed % frames + play / frame_bytes(b);
        b->start_frames = b->passed = b->written = base;
    }
    b->play.store(play);
    return DS_OK;
}

int buffer_lock(Buffer* b, uint32_t offset, uint32_t bytes, void** p1, uint32_t* n1, void** p2, uint32_t* n2) {
    if (!b || !p1 || !n1) return DSERR_INVALIDPARAM;
    if (b->lost) return DSERR_BUFFERLOST;
    uint32_t size = uint32_t(b->ring.size());
    if (!size || offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    // With a 1000-byte ring, offset 900 and 250 bytes, the first region has 100 bytes and the
    // second 150 from the start. bytes may not exceed the ring, so the two regions never overlap.
    uint32_t first = std::min(bytes, size - offset);
    *p1 = &b->ring[offset];
    *n1 = first;
    if (p2) *p2 = first < bytes ? &b->ring[0] : nullptr;
    if (n2) *n2 = bytes - first;
    return DS_OK;
}

// Nothing to copy back, because buffer_lock hands out pointers into the ring itself.
int buffer_unlock(Buffer* b, void*, uint32_t, void*, uint32_t) { return b ? DS_OK : DSERR_INVALIDPARAM; }

// Only stored, for manual::frequency to read back; null_advance keeps counting at format.rate.
int buffer_set_frequency(Buffer* b, uint32_t rate) {
    if (!b || !(b->flags & DSB_CTRLFREQUENCY)) return DSERR_INVALIDPARAM;
    b->rate = rate;
    return DS_OK;
}

int buffer_set_volume(Buffer* b, int32_t v) {
    if (!b || !(b->flags & DSB_CTRLVOLUME)) return DSERR_INVALIDPARAM;
    b->volume = v;
    return DS_OK;
}

int buffer_set_3dposition(Buffer* b, float x, float y, float z) {
    if (!b || !(b->flags & DSB_CTRL3D)) return DSERR_INVALIDPARAM;
    b->x = x;
    b->y = y;
    b->z = z;
    return DS_OK;
}

uint32_t buffer_period(Buffer* b) { return b ? b->period : 0; }

// ---- Capture ----

struct Capture {
    Format format{};
    Backend backend = Backend::null;
    std::vector<uint8_t> ring;
    std::atomic<uint32_t> write{0}; // bytes; the SDL callback advances it
    SDL_AudioDeviceID sdl = 0;
    bool started = false;
    uint32_t start_ms = 0; // null: the clock when started
};

namespace {

// Runs on SDL's capture thread and overwrites the oldest bytes once the ring is full, whether or
// not they have been read.
void capture_callback(void* user, Uint8* in, int len) {
    auto* c = static_cast<Capture*>(user);
    uint32_t size = uint32_t(c->ring.size());
    uint32_t pos = c->write.load(std::memory_order_relaxed);
    while (len > 0) {
        uint32_t n = std::min<uint32_t>(uint32_t(len), size - pos);
        std::memcpy(&c->ring[pos], in, n);
        in += n;
        len -= int(n);
        pos = (pos + n) % size;
    }
    // The release pairs with the acquire in capture_position, so the bytes before the reported
    // position are visible to the reader.
    c->write.store(pos, std::memory_order_release);
}

}  // namespace

int capture_create(const Format& format, uint32_t bytes, Capture** out) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    uint32_t fb = uint32_t(format.channels) * (format.bits / 8);
    // The bad channel and bit counts drop out before bytes % fb, so fb is not zero there.
    if ((format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16) || !format.rate ||
        !bytes || bytes % fb)
        return DSERR_INVALIDPARAM;
    Backend want;
    {
        std::lock_guard g(g_mu);
        want = g_backend != Backend::automatic ? g_backend : env_backend();
    }
    auto* c = new Capture;
    c->format = format;
    // Silence: 8-bit samples are unsigned.
    c->ring.assign(bytes, format.bits == 8 ? 0x80 : 0);
    if (want == Backend::null || want == Backend::manual) {
        c->backend = want;
        *out = c;
        return DS_OK;
    }
    // Automatic lands here too and, unlike in device_create, does not fall back to null when SDL
    // fails.
    c->backend = Backend::sdl;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        delete c;
        return DSERR_NODRIVER;
    }
    SDL_AudioSpec asked{}, have{};
    asked.freq = int(format.rate);
    asked.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    asked.channels = uint8_t(format.channels);
    asked.samples = 512;
    asked.callback = capture_callback;
    asked.userdata = c;
    c->sdl = SDL_OpenAudioDevice(nullptr, 1, &asked, &have, 0);
    if (!c->sdl) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        delete c;
        return DSERR_NODRIVER;
    }
    *out = c;
    return DS_OK;
}

int capture_start(Capture* c) {
    if (!c) return DSERR_INVALIDPARAM;
    // A second start must not reset start_ms, or the null cursor would jump back.
    if (c->started) return DS_OK;
    c->started = true;
    c->start_ms = plat::tick_count();
    if (c->sdl) SDL_PauseAudioDevice(c->sdl, 0);
    return DS_OK;
}

int capture_position(Capture* c, uint32_t* position) {
    if (!c || !position) return DSERR_INVALIDPARAM;
    uint32_t size = uint32_t(c->ring.size());
    if (c->backend == Backend::sdl) {
        *position = c->write.load(std::memory_order_acquire);
        return DS_OK;
    }
    uint32_t fb = uint32_t(c->format.channels) * (c->format.bits / 8);
    int32_t ms = c->started ? plat::tick_diff(plat::tick_count(), c->start_ms) : 0;
    uint64_t frames = ms > 0 ? uint64_t(ms) * c->format.rate / 1000 : 0;
    *position = uint32_t(frames * fb % size);
    return DS_OK;
}

int capture_lock(Capture* c, uint32_t offset, uint32_t bytes, const void** p1, uint32_t* n1, const void** p2,
                 uint32_t* n2) {
    if (!c || !p1 || !n1) return DSERR_INVALIDPARAM;
    uint32_t size = uint32_t(c->ring.size());
    if (offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    // Splits at the ring's end just as buffer_lock does, but hands out read-only pointers.
    uint32_t first = std::min(bytes, size - offset);
    *p1 = &c->ring[offset];
    *n1 = first;
    if (p2) *p2 = first < bytes ? &c->ring[0] : nullptr;
    if (n2) *n2 = bytes - first;
    return DS_OK;
}

void capture_release(Capture* c) {
    if (!c) return;
    if (c->sdl) {
        // Closing comes before the delete because the callback writes into c's ring.
        SDL_CloseAudioDevice(c->sdl);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    delete c;
}

namespace manual {
void set_hw3d_buffers(uint32_t count) { g_manual.hw3d = count; }
void set_emulated(bool on) { g_manual.emulated = on; }
void set_create_result(int result) { g_manual.create_result = result; }
void refuse_flags(uint32_t flags) { g_manual.refuse = flags; }
// Returns a copy of the list, but the buffers still belong to the device and the pointers die with
// them.
std::vector<Buffer*> buffers() {
    std::lock_guard g(g_mu);
    return g_newest ? g_newest->buffers : std::vector<Buffer*>{};
}
void set_play(Buffer* b, uint32_t play) {
    if (b && !b->ring.empty()) b->play.store(play % uint32_t(b->ring.size()));
}
// Play, position and lock then return DSERR_BUFFERLOST until buffer_restore, while buffer_status
// keeps working and reports DSS_LOST.
void lose(Buffer* b) {
    if (b) b->lost = true;
}
int restores(Buffer* b) { return b ? b->restores : 0; }
int plays(Buffer* b) { return b ? b->plays : 0; }
bool playing(Buffer* b) { return b && b->playing.load(); }
uint32_t frequency(Buffer* b) { return b ? b->rate : 0; }
int32_t volume(Buffer* b) { return b ? b->volume : 0; }
void finish(Buffer* b) {
    if (b && !b->looping) b->playing.store(false);
}
uint32_t flags(Buffer* b) { return b ? b->flags : 0; }
Format format(Buffer* b) { return b ? b->format : Format{}; }
// Points at the live ring, so later writes show through it until the buffer is released.
const uint8_t* data(Buffer* b, uint32_t* bytes) {
    if (bytes) *bytes = b ? uint32_t(b->ring.size()) : 0;
    return b && !b->ring.empty() ? b->ring.data() : nullptr;
}
// A null buffer leaves the outputs untouched; otherwise all three pointers must be valid.
void position3d(Buffer* b, float* x, float* y, float* z) {
    if (!b) return;
    *x = b->x;
    *y = b->y;
    *z = b->z;
}
// Leaves the set_backend choice and existing devices as they are.
void reset() { g_manual = ManualSettings{}; }
}  // namespace manual

}  // namespace plat::dsound
