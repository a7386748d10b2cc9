// The engine's platform layer: device probe and defaults, configuration
// checks, the mixing buffer and the service thread that keeps it filled and
// drives the engine tick in step with the output.
#include "sound/vesk/internal.h"
#include "sound/vesk/mixer.h"
#include "sound/stream/stream.h"

#include "platform/clock/clock.h"
#include "sys/abort/abort.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace ds = plat::dsound;

VeskDevice g_vdev;

namespace {

int map_error(int r) {
    if (r == ds::DSERR_ALLOCATED) return VESK_ERR_INUSE;
    if (r == ds::DSERR_NODRIVER) return VESK_ERR_NOTRUNNING;
    return VESK_ERR_DEVICE;
}

int floor16(int v) { return v & ~15; }

// Manual clock: where the step a shot asked for stands. The step runs on
// the thread that moves the clock, from the settle hook after the round of
// shots that asked for it, in the place the service thread's step had in the
// order of work; only when that thread holds the engine's lock (or the waits
// gave up) is the step handed to the service thread. A step per period is
// then a few atomic operations rather than two thread switches.
enum StepState : int {
    kStepIdle,   // none asked for
    kStepDue,    // a shot asked for one and nobody has taken it
    kStepHere,   // running on the thread that moves the clock
    kStepThread, // handed to the service thread
};
std::atomic<int> g_step{kStepIdle};
// Set on the thread running a step, so that a shutdown from inside it does
// not wait for itself.
thread_local bool t_stepping = false;

// How long the manual clock's waits for the service thread and for stream
// reads may take before the run gives up on them (a thread stuck elsewhere,
// or a lock the waiter holds): the program then runs on, unsynchronised.
constexpr auto kSettleBound = std::chrono::seconds(5);
std::atomic<bool> g_settle_gaveup{false};

void settle_gaveup(const char* what) {
    if (!g_settle_gaveup.exchange(true))
        std::fprintf(stderr, "sound: %s took over 5 s on the manual clock; the sound no longer waits\n", what);
}

// The one-shot that asks for the next step. Once the waits gave up no settle
// runs steps any longer: the service thread takes them, unsynchronised.
void wake_shot(uint32_t, void*) {
    g_vdev.shot.store(0);
    if (g_settle_gaveup.load()) {
        g_step.store(kStepThread);
        plat::event_set(g_vdev.wake);
        return;
    }
    g_step.store(kStepDue);
}

// Manual clock: takes the engine's lock once no stream voice has a file read
// in flight, so a step never mixes a stream before the data the file threads
// are bringing in (on the real clock such reads finish well within the lead).
// The wait sleeps until a stream stops reading: on one core the file thread
// then has the processor to itself, and the step goes on the moment the
// last read lands rather than at the next poll.
void lock_after_reads() {
    auto until = std::chrono::steady_clock::now() + kSettleBound;
    for (;;) {
        const uint32_t seen = STREAM_readends();
        VESK_lock();
        if (g_settle_gaveup.load() || VESK_streamsreading() == 0) return;
        VESK_unlock();
        if (std::chrono::steady_clock::now() > until) {
            settle_gaveup("a stream read");
            VESK_lock();
            return;
        }
        STREAM_waitreadend(seen, 10);
    }
}

// One step on the manual clock, on whichever thread takes it: the next shot
// is armed before the step counts, so a test that sees the count may move
// the clock at once.
void manual_step() {
    t_stepping = true;
    lock_after_reads();
    VESK_service();
    VESK_unlock();
    if (g_vdev.run.load()) {
        g_vdev.shot.store(plat::oneshot_start(g_vesk.config.set.period, wake_shot, nullptr));
        g_vdev.steps.fetch_add(1);
    }
    t_stepping = false;
}

// Manual clock: after the clock fired a round of shots, runs the step one of
// them asked for, so that every step mixes at the time it was due and between
// the same game frames on every run. Not while this thread holds the engine's
// lock, which the step needs: the service thread takes it then, and a later
// round waits for it.
void settle() {
    if (g_settle_gaveup.load() || !g_vdev.run.load()) return;
    int due = kStepDue;
    if (!VESK_lockheldhere()) {
        if (g_step.compare_exchange_strong(due, kStepHere)) {
            // A shutdown on another thread either sees this step under way
            // and waits for it, or has lowered the run flag by now.
            if (g_vdev.run.load()) manual_step();
            int here = kStepHere;
            g_step.compare_exchange_strong(here, kStepIdle);
            return;
        }
    } else {
        if (g_step.compare_exchange_strong(due, kStepThread)) plat::event_set(g_vdev.wake);
        return;
    }
    auto until = std::chrono::steady_clock::now() + kSettleBound;
    while (g_step.load() == kStepThread && g_vdev.run.load() && g_vdev.alive.load()) {
        if (std::chrono::steady_clock::now() > until) return settle_gaveup("a sound step");
        std::this_thread::yield();
    }
}

// One step a period. On the real clock the thread sleeps to an absolute
// deadline, so an idle engine wakes once a period and nothing else does. On
// the manual clock the thread makes the first step, and later ones only when
// they are handed to it (see settle); otherwise it stands idle.
unsigned threadmain(void*) {
    uint32_t due = plat::tick_count();
    bool step = true;
    while (g_vdev.run.load()) {
        if (plat::clock_is_manual()) {
            if (step) {
                manual_step();
                int handed = kStepThread;
                g_step.compare_exchange_strong(handed, kStepIdle);
            }
            plat::wait_one(g_vdev.wake, plat::WAIT_INFINITE);
            step = g_step.load() == kStepThread;
            due = plat::tick_count();
            continue;
        }
        step = true;
        VESK_lock();
        VESK_service();
        VESK_unlock();
        if (!g_vdev.run.load()) break;
        uint32_t period = g_vesk.config.set.period;
        g_vdev.steps.fetch_add(1);
        due += period;
        uint32_t now = plat::tick_count();
        // A step that ran a whole period late starts the count again rather
        // than running the missed ones back to back.
        if (plat::tick_diff(now, due) >= int32_t(period)) due = now;
        plat::clock_sleep_until(due);
    }
    g_vdev.alive.store(0);
    return 0;
}

void release_buffers() {
    if (g_vdev.ds) ds::device_release(g_vdev.ds);
    g_vdev.ds = nullptr;
    g_vdev.primary = nullptr;
    std::memset(g_vdev.mix, 0, sizeof g_vdev.mix);
    g_vdev.nmix = 0;
}

void atexit_shutdown() { VESK_shutdown(); }

}  // namespace

int VESK_deviceprobe(int* hw3dbuffers, int* eax) {
    ds::Device* d = nullptr;
    int r = ds::device_create(&d);
    if (r != ds::DS_OK) return map_error(r);
    ds::Caps caps{};
    if (ds::device_caps(d, &caps) != ds::DS_OK) {
        ds::device_release(d);
        return VESK_ERR_DEVICE;
    }
    if (hw3dbuffers) *hw3dbuffers = int(caps.hw3d_buffers);
    g_vdev.emulated = (caps.flags & ds::DSC_EMULDRIVER) != 0;
    g_vdev.minrate = int(caps.min_rate);
    g_vdev.maxrate = int(caps.max_rate);
    // The effects extension is never offered here.
    if (eax) *eax = 0;
    ds::device_release(d);
    return 0;
}

int VESK_devicedefaults(VeskConfig* c) {
    int hw = 0, eax = 0;
    int r = VESK_deviceprobe(&hw, &eax);
    if (r < 0) return r;
    c->minrate = 11025;
    c->maxrate = 48000;
    c->minchannels = 1;
    c->maxchannels = hw > 4 ? 4 : 2;
    c->maxsoftvoices = 128;
    c->hw3dbuffers = uint8_t(hw);
    c->speakers = 0;
    c->layout = c->speakers ? 3 : 1;
    c->eaxavailable = uint8_t(eax);
    c->offeredcount = 1;
    c->offered[0] = 0x24;
    if (hw) {
        c->offered[1] = 0x91;
        c->offered[2] = 0x92;
        c->offeredcount = 3;
    }
    VeskSettings& s = c->set;
    s.hw3d = uint8_t(hw);
    s.eaxwanted = uint8_t(eax);
    s.period = 10;
    s.allowsse = 1;
    s.speakerbuffers = 0;
    s.kindcount = 1;
    s.kinds[0] = 0x24;
    s.softvoices = 24;
    s.hardvoices = 0;
    s.voices = 24;
    s.streamvoices = 16;
    s.rate = 22050;
    s.channels = 2;
    s.quality = 25;
    return 0;
}

void VESK_validateconfig(VeskConfig* c) {
    VeskSettings& s = c->set;
    if (g_vesk.running) {
        uint8_t q = s.quality;
        s = g_vesk.copy;
        s.quality = q;
        return;
    }
    c->anyhardware = c->streamedhardware = c->preloadedhardware = 0;
    if (s.channels < c->minchannels) s.channels = c->minchannels;
    if (s.channels > c->maxchannels) s.channels = c->maxchannels;
    if (!s.speakerbuffers && s.channels > 2) s.channels = 2;
    if (s.rate < c->minrate) s.rate = c->minrate;
    if (s.rate > c->maxrate) s.rate = c->maxrate;
    if (s.softvoices > c->maxsoftvoices) s.softvoices = c->maxsoftvoices;
    if (s.hardvoices > s.hw3d) s.hardvoices = s.hw3d;
    if (s.streamvoices > 32) s.streamvoices = 32;
    if (!c->eaxavailable) s.eaxwanted = 0;
    if (s.hw3d <= 4) s.speakerbuffers = 0;
    int voices = s.softvoices + s.hardvoices;
    if (voices > 256) {
        voices = 256;
        s.hardvoices = uint8_t(256 - s.softvoices);
    }
    s.voices = uint16_t(voices);
    if (s.kindcount > VESK_MAXKINDS) s.kindcount = VESK_MAXKINDS;
    for (int i = 0; i < s.kindcount;) {
        uint16_t& k = s.kinds[i];
        if ((k & VESK_KIND_HARDWARE) && s.hardvoices == 0) k = 0;
        if (k & VESK_KIND_HARDWARE) {
            c->anyhardware = 1;
            if (k & VESK_KIND_PRELOADED) c->preloadedhardware = 1;
            else if (k & VESK_KIND_STREAMED) c->streamedhardware = 1;
        }
        if (k == 0) {
            std::memmove(&s.kinds[i], &s.kinds[i + 1], sizeof(uint16_t) * size_t(s.kindcount - i - 1));
            s.kinds[--s.kindcount] = 0;
            c->anyhardware = c->streamedhardware = c->preloadedhardware = 0;
            i = 0;
            continue;
        }
        ++i;
    }
    if (!c->anyhardware) {
        s.hardvoices = 0;
        s.voices = s.softvoices;
    }
    if (s.period < 1) s.period = 1;
    if (s.period > 200) s.period = 200;
    // The mixer's loops are portable and vectorised by the compiler: the
    // processor has SSE on every machine this builds for.
}

int VESK_platforminit() {
    g_vdev.keycapacity = 256;
    VESK_lock();
    const VeskConfig& c = g_vesk.config;
    bool preloaded = false;
    for (int i = 0; i < c.set.kindcount; ++i)
        if ((c.set.kinds[i] & VESK_KIND_HARDWARE) && (c.set.kinds[i] & VESK_KIND_PRELOADED)) preloaded = true;
    g_vdev.keys = nullptr;
    if (preloaded) {
        g_vdev.keys = static_cast<VeskSampleKey*>(VESK_heapalloc(sizeof(VeskSampleKey) * g_vdev.keycapacity));
        if (g_vdev.keys) VESK_memzero(g_vdev.keys, sizeof(VeskSampleKey) * g_vdev.keycapacity);
    }
    g_vesk.platvoices = static_cast<VeskPlatformVoice*>(VESK_heapalloc(sizeof(VeskPlatformVoice) * size_t(g_vesk.nvoices)));
    if (g_vesk.platvoices) VESK_memzero(g_vesk.platvoices, sizeof(VeskPlatformVoice) * size_t(g_vesk.nvoices));
    for (int i = 0; i < 2; ++i) {
        g_vdev.scratchblock[i] = nullptr;
        g_vdev.scratch[i] = nullptr;
        if (c.streamedhardware) {
            g_vdev.scratchblock[i] = VESK_heapalloc(8224);
            if (g_vdev.scratchblock[i]) {
                uintptr_t p = reinterpret_cast<uintptr_t>(g_vdev.scratchblock[i]) + 8;
                g_vdev.scratch[i] = reinterpret_cast<uint8_t*>((p + 15) & ~uintptr_t(15));
            }
        }
    }
    std::memset(g_vdev.samplebuffers, 0, sizeof g_vdev.samplebuffers);
    VESK_unlock();
    if ((g_vesk.nvoices && !g_vesk.platvoices) || (preloaded && !g_vdev.keys)) return VESK_ERR_NOSLOT;
    // Device start.
    if (!g_vdev.atexit) {
        g_vdev.atexit = 1;
        SYS_atexit(atexit_shutdown);
    }
    int r = VESK_deviceopen();
    if (r < 0) return r;
    g_vdev.wake = plat::event_create(false, false);
    g_step.store(kStepIdle);
    g_settle_gaveup.store(false);
    g_vdev.run.store(1);
    g_vdev.alive.store(1);
    g_vdev.steps.store(0);
    g_vdev.thread = plat::thread_create(threadmain, nullptr, 0, true, nullptr);
    if (!g_vdev.thread) {
        g_vdev.run.store(0);
        g_vdev.alive.store(0);
        return VESK_ERR_DEVICE;
    }
    plat::thread_set_priority(g_vdev.thread, 3);
    plat::thread_resume(g_vdev.thread);
    plat::clock_set_settle_hook(settle);
    if (plat::clock_is_manual() && !VESK_lockheldhere()) {
        // The first step runs at once: wait for it as for every later one.
        {
            auto until = std::chrono::steady_clock::now() + kSettleBound;
            while (g_vdev.steps.load() == 0 && g_vdev.alive.load() && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
        }
    }
    return 0;
}

void VESK_platformshutdown() {
    // Thread first, then the device.
    plat::clock_set_settle_hook(nullptr);
    if (g_vdev.thread) {
        g_vdev.run.store(0);
        if (uint32_t id = g_vdev.shot.exchange(0)) plat::oneshot_cancel(id);
        plat::event_set(g_vdev.wake);
        plat::wait_one(g_vdev.thread, plat::WAIT_INFINITE);
        plat::close_handle(g_vdev.thread);
        g_vdev.thread = nullptr;
        // A step another thread is running on the manual clock finishes
        // before the buffers go (it arms nothing once the run flag fell).
        if (!t_stepping)
            while (g_step.load() == kStepHere) std::this_thread::yield();
        // A shot armed just before the run flag fell.
        if (uint32_t id = g_vdev.shot.exchange(0)) plat::oneshot_cancel(id);
    }
    if (g_vdev.wake) {
        plat::close_handle(g_vdev.wake);
        g_vdev.wake = nullptr;
    }
    VESK_deviceclose();
    VESK_lock();
    VESK_heapfree(g_vesk.platvoices);
    g_vesk.platvoices = nullptr;
    VESK_heapfree(g_vdev.keys);
    g_vdev.keys = nullptr;
    for (int i = 0; i < 2; ++i) {
        VESK_heapfree(g_vdev.scratchblock[i]);
        g_vdev.scratchblock[i] = nullptr;
        g_vdev.scratch[i] = nullptr;
    }
    VESK_unlock();
}

int VESK_deviceopen() {
    VeskConfig& c = g_vesk.config;
    for (;;) {
        VeskSettings& s = c.set;
        int channels = s.channels;
        VESK_mixersetup(s.rate, s.softvoices, channels, !s.speakerbuffers && channels > 1);
        VESK_voicesetup();
        VeskRing& g = g_vdev.ring;
        g = VeskRing{};
        g.D = g.Tp = floor16(s.rate / 50);
        int r = ds::device_create(&g_vdev.ds);
        if (r != ds::DS_OK) {
            g_vdev.ds = nullptr;
            VESK_deviceclose();
            return map_error(r);
        }
        ds::Caps caps{};
        ds::device_caps(g_vdev.ds, &caps);
        g_vdev.emulated = (caps.flags & ds::DSC_EMULDRIVER) != 0;
        ds::BufferDesc pd{ds::DSB_PRIMARY | (c.anyhardware || s.speakerbuffers ? ds::DSB_CTRL3D : 0u), 0, {}};
        if (ds::buffer_create(g_vdev.ds, pd, &g_vdev.primary) != ds::DS_OK) {
            VESK_deviceclose();
            return VESK_ERR_DEVICE;
        }
        ds::buffer_set_format(g_vdev.primary, ds::Format{s.rate, 2, 16});
        g.L = floor16(s.rate * 400 / 1000);
        g.Dmax = floor16(g.L * 8 / 10);
        g.M = g.L;
        uint32_t flags = ds::DSB_GETPOS2 | ds::DSB_GLOBALFOCUS;
        bool retry = false;
        if (!s.speakerbuffers) {
            // The device takes at most the first lead at once, so its first
            // period never plays past what the first step wrote.
            ds::BufferDesc d{flags, uint32_t(g.L) * 2 * uint32_t(channels), {s.rate, uint16_t(channels), 16},
                             uint32_t(g.D)};
            if (ds::buffer_create(g_vdev.ds, d, &g_vdev.mix[0]) != ds::DS_OK) {
                VESK_deviceclose();
                return VESK_ERR_DEVICE;
            }
            g_vdev.nmix = 1;
        } else {
            const uint16_t* pos = s.speakerpos[channels - 1];
            for (int i = 0; i < channels; ++i) {
                ds::BufferDesc d{flags | ds::DSB_CTRL3D | ds::DSB_LOCHARDWARE, uint32_t(g.L) * 2, {s.rate, 1, 16}};
                if (ds::buffer_create(g_vdev.ds, d, &g_vdev.mix[i]) != ds::DS_OK) {
                    retry = true;
                    break;
                }
                double a = pos[i] * (6.283185307179586 / 65536.0);
                float x = float(__builtin_sin(a)), z = float(__builtin_cos(a));
                if (ds::buffer_set_3dposition(g_vdev.mix[i], x, 0, z) != ds::DS_OK) {
                    VESK_deviceclose();
                    return VESK_ERR_DEVICE;
                }
                g_vdev.nmix = i + 1;
            }
            if (retry) {
                // No hardware buffer per speaker: one stereo buffer instead.
                VESK_deviceclose();
                s.speakerbuffers = 0;
                c.maxchannels = 2;
                if (s.channels > 2) s.channels = 2;
                g_vesk.copy = s;
                continue;
            }
        }
        for (int i = 0; i < g_vdev.nmix; ++i) {
            void *p1, *p2;
            uint32_t n1, n2;
            uint32_t bytes = uint32_t(g.L) * 2 * uint32_t(s.speakerbuffers ? 1 : channels);
            if (ds::buffer_lock(g_vdev.mix[i], 0, bytes, &p1, &n1, &p2, &n2) == ds::DS_OK) {
                std::memset(p1, 0, n1);
                ds::buffer_unlock(g_vdev.mix[i], p1, n1, p2, n2);
            }
        }
        for (int i = 0; i < g_vdev.nmix; ++i)
            if (ds::buffer_play(g_vdev.mix[i], true) != ds::DS_OK) {
                VESK_deviceclose();
                return VESK_ERR_DEVICE;
            }
        if (g_vdev.nmix > 1)
            for (int i = 0; i < g_vdev.nmix; ++i) ds::buffer_set_position(g_vdev.mix[i], 0);
        // The EAX listener serves hardware voices only.
        if (c.anyhardware) VESK_eaxopen(s.eaxwanted);
        return 0;
    }
}

void VESK_deviceclose() {
    VESK_eaxclose();
    release_buffers();
    VESK_mixerfree();
}

void VESK_service() {
    if (!g_vdev.ds || !g_vdev.nmix) return;
    VeskRing& g = g_vdev.ring;
    ds::Buffer* b0 = g_vdev.mix[0];
    uint32_t status = 0;
    ds::buffer_status(b0, &status);
    if ((status & ds::DSS_LOST) || g.S > 100) {
        ds::buffer_restore(b0);
        g.S = 0;
        return;
    }
    if (!(status & ds::DSS_PLAYING)) {
        for (int i = 0; i < g_vdev.nmix; ++i) ds::buffer_play(g_vdev.mix[i], true);
        g.S = 0;
        return;
    }
    uint32_t play = 0;
    if (ds::buffer_position(b0, &play, nullptr) != ds::DS_OK) return;
    int channels = g_vesk.config.set.channels;
    bool speakers = g_vdev.nmix > 1 || g_vesk.config.set.speakerbuffers;
    int p = int(play / 2);
    if (!speakers) p /= channels;
    p = floor16(p);
    g.Tp += p >= g.P ? p - g.P : g.L - g.P + p;
    g.S = p == g.P ? g.S + 1 : 0;
    int t, len1, len2;
    for (int guard = 0;; ++guard) {
        t = floor16(p + g.D);
        if (t >= g.L) t -= g.L;
        if (t >= g.W) {
            len1 = t - g.W;
            len2 = 0;
        } else {
            len1 = g.L - g.W;
            len2 = t;
        }
        if (len1 + len2 < g.L - 16 || guard > g.L / 16) break;
        g.D += 16;
    }
    if (!g_vdev.emulated) VESK_adjustlead();
    g.P = p;
    int starts[2] = {g.W, 0};
    int lens[2] = {len1, len2};
    for (int k = 0; k < 2; ++k) {
        if (lens[k] <= 0) continue;
        g.Tw += lens[k];
        int16_t* outs[4] = {};
        void* p1[4] = {};
        uint32_t n1[4] = {};
        bool ok = true;
        for (int i = 0; i < g_vdev.nmix; ++i) {
            uint32_t fb = speakers ? 2 : 2 * uint32_t(channels);
            void* p2;
            uint32_t n2;
            if (ds::buffer_lock(g_vdev.mix[i], uint32_t(starts[k]) * fb, uint32_t(lens[k]) * fb, &p1[i], &n1[i], &p2,
                                &n2) != ds::DS_OK) {
                ok = false;
                break;
            }
            outs[i] = static_cast<int16_t*>(p1[i]);
        }
        if (ok) VESK_mixfill(outs, lens[k]);
        for (int i = 0; i < g_vdev.nmix; ++i)
            if (p1[i]) ds::buffer_unlock(g_vdev.mix[i], p1[i], n1[i], nullptr, 0);
    }
    g.W = t;
}

void VESK_mixfill(int16_t* const* outputs, int frames) {
    VeskRing& g = g_vdev.ring;
    int rate = g_vesk.config.set.rate;
    bool speakers = g_vdev.nmix > 1;
    int channels = g_vesk.config.set.channels;
    int16_t* outs[4] = {};
    for (int i = 0; i < 4; ++i) outs[i] = outputs ? outputs[i] : nullptr;
    while (frames > 0) {
        if (g.tickleft <= 0) {
            ++g.tickcount;
            if (g_vesk.servicehook) g_vesk.servicehook();
            int n = floor16(int(int64_t(rate) * g.tickcount / 100) - g.issued);
            g.tickleft = n;
            g.issued += n;
            if (g.tickcount > 30000) g.tickcount = g.issued = 0;
            if (n <= 0) continue;
        }
        int n = g.tickleft < frames ? g.tickleft : frames;
        VESK_mixrender(outs, n);
        for (int i = 0; i < 4; ++i)
            if (outs[i]) outs[i] += speakers ? n : n * channels;
        g.tickleft -= n;
        frames -= n;
    }
    // Preloaded hardware voices that ended by themselves, every fourth fill.
    if (g_vesk.config.preloadedhardware && (g_vdev.fills & 3) == 0) VESK_pollhardware();
    ++g_vdev.fills;
}

void VESK_adjustlead() {
    VeskRing& g = g_vdev.ring;
    if (uint32_t(g.Tw) > 0x11000000u) {
        g.Tw -= 0x10000000;
        g.Tp -= 0x10000000;
    }
    int m = g.Tw - g.Tp;
    if (m >= g.L) {
        g.Tw -= g.L;
        m -= g.L;
    }
    if (m >= 0) {
        ++g.C;
        if (m < g.M) g.M = m;
        if (g.C >= 3000 && g.C % 10 == 0) {
            if (g.M > 16) g.D = floor16(g.D - 1);
            g.M = g.L;
        }
    } else if (g.Tw != 0) {
        g.D = floor16(g.D - m + 15);
        if (g.D > g.Dmax) g.D = g.Dmax;
        g.C = 0;
    }
}

int VESK_outputlatency() {
    if (!g_vdev.ds || !g_vdev.nmix) return 0;
    uint32_t play = 0;
    if (ds::buffer_position(g_vdev.mix[0], &play, nullptr) != ds::DS_OK) return 0;
    int p = int(play / 2);
    if (g_vdev.nmix == 1) p /= g_vesk.config.set.channels;
    p = floor16(p);
    int q = g_vdev.ring.W - p;
    if (q < 0) q += g_vdev.ring.L;
    return q * 1000 / g_vesk.config.set.rate;
}

const VeskRing* VESK_ring() { return &g_vdev.ring; }
uint32_t VESK_servicesteps() { return g_vdev.steps.load(); }
int VESK_mixbuffers() { return g_vdev.nmix; }

VeskSampleKey* VESK_samplekeyadd(const void* key) {
    if (!g_vdev.keys || !key) return nullptr;
    for (int i = 0; i < g_vdev.keycapacity; ++i)
        if (!g_vdev.keys[i].key) {
            g_vdev.keys[i] = VeskSampleKey{key, 0};
            return &g_vdev.keys[i];
        }
    return nullptr;
}

VeskSampleKey* VESK_samplekeyfind(const void* key) {
    if (!g_vdev.keys || !key) return nullptr;
    for (int i = 0; i < g_vdev.keycapacity; ++i)
        if (g_vdev.keys[i].key == key) return &g_vdev.keys[i];
    return nullptr;
}

void VESK_samplekeyremove(const void* key) {
    if (VeskSampleKey* k = VESK_samplekeyfind(key)) *k = VeskSampleKey{};
}

// ---- Device sample buffers ----

int VESK_decodewhole(const uint8_t* data, int codec, int32_t first, int32_t last, int32_t length, int16_t* dest,
                     const uint8_t* limit) {
    if (length <= 0) return 0;
    std::vector<float> all(size_t(length) + 512);
    static float scratch[VESK_WORKFLOATS], out[VESK_WORKFLOATS];
    VeskStage* src = VESK_makesource(codec, 0, data, length, -1, -1, -1, 0, limit);
    if (!src) return 0;
    for (int32_t at = 0; at < length; at += VESK_BLOCK) {
        int n = std::min<int32_t>(VESK_BLOCK, length - at);
        if (src->render(src, n, scratch, out, 0) <= 0) std::fill(out, out + n, 0.0f);
        std::copy(out, out + n, all.begin() + at);
    }
    VESK_stagefree(src);
    if (last < 1) {
        first = 0;
        last = length - 1;
    }
    for (int32_t i = first; i <= last && i < length; ++i) {
        float v = all[size_t(i)];
        dest[i - first] = int16_t(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : int(v));
    }
    return 1;
}

int VESK_samplebuffercreate(int codec, int rate, int32_t frames, int32_t first, int32_t last, const uint8_t* data,
                            const uint8_t* limit) {
    if (!g_vdev.ds) return 0;
    for (int e = 1; e < VESK_SAMPLEBUFFERS; ++e)
        if (!g_vdev.samplebuffers[e].data) {
            VeskSampleBuffer& b = g_vdev.samplebuffers[e];
            b = VeskSampleBuffer{data, nullptr, frames, first, last, uint16_t(rate), uint8_t(codec), 8};
            if (!VESK_samplebufferfill(e, limit)) {
                VESK_samplebufferfree(e);
                return 0;
            }
            return e;
        }
    return 0;
}

int VESK_samplebufferfill(int e, const uint8_t* limit) {
    VeskSampleBuffer& b = g_vdev.samplebuffers[e];
    int32_t frames = b.last > 0 ? b.last - b.first + 1 : b.frames;
    if (frames <= 0) return 0;
    ds::BufferDesc d{ds::DSB_CTRL3D | ds::DSB_CTRLFREQUENCY | ds::DSB_CTRLVOLUME | ds::DSB_GLOBALFOCUS |
                         ds::DSB_MUTE3DATMAX | ds::DSB_LOCHARDWARE,
                     uint32_t(frames) * 2, {b.rate, 1, 16}};
    if (ds::buffer_create(g_vdev.ds, d, &b.buffer) != ds::DS_OK) return 0;
    void *p1, *p2;
    uint32_t n1, n2;
    if (ds::buffer_lock(b.buffer, 0, uint32_t(frames) * 2, &p1, &n1, &p2, &n2) != ds::DS_OK) return 0;
    int ok = VESK_decodewhole(static_cast<const uint8_t*>(b.data), b.codec, b.last > 0 ? b.first : 0, b.last,
                              b.frames, static_cast<int16_t*>(p1), limit);
    ds::buffer_unlock(b.buffer, p1, n1, p2, n2);
    return ok ? e : 0;
}

void VESK_samplebufferfree(int e) {
    if (e < 1 || e >= VESK_SAMPLEBUFFERS) return;
    VeskSampleBuffer& b = g_vdev.samplebuffers[e];
    if (g_vdev.ds && b.buffer) ds::buffer_release(b.buffer);
    b = VeskSampleBuffer{};
}

ds::Buffer* VESK_samplebufferbuffer(int e) {
    return e >= 1 && e < VESK_SAMPLEBUFFERS ? g_vdev.samplebuffers[e].buffer : nullptr;
}

void VESK_bankbuffersload(const VeskZone* z, const uint8_t* base, uint32_t banksize) {
    if (!g_vdev.keys || !z->valid || z->channels != 1) return;
    const VeskSettings& s = g_vesk.config.set;
    for (int k = 0; k < s.kindcount; ++k) {
        uint16_t kind = VESK_matchkind(s.kinds[k], z->kind, z->channels);
        if (!(kind & VESK_KIND_PRELOADED) || VESK_samplekeyfind(z->header)) continue;
        VeskSampleKey* key = VESK_samplekeyadd(z->header);
        if (!key) return;
        key->entry = VESK_samplebuffercreate(z->codec, int(z->rate), z->length, z->loopstart, z->loopend,
                                             base + z->dataoffset[0], base + banksize);
        if (!key->entry) VESK_samplekeyremove(z->header);
    }
}

void VESK_bankbuffersfree(const VeskZone* z) {
    VeskSampleKey* key = VESK_samplekeyfind(z->header);
    if (!key) return;
    int e = key->entry;
    VESK_samplekeyremove(z->header);
    if (e) VESK_samplebufferfree(e);
}
