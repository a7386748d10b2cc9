// libFuzzer targets of the sound engine's readers, one binary per target:
// build with -DFUZZ_STREAM (the chunk router on memory sources),
// -DFUZZ_HEADER (sample banks, their zones and stream headers), -DFUZZ_DECODE
// (QVXA and Tenvox sources, whole and streamed) or -DFUZZ_STRETCH (the
// time-stretch stage over any table), -DFUZZ_MODULE (module and bank
// registration with events started, updated and stopped) or -DFUZZ_EFFECT
// (room-effect data); run-sound-fuzz.sh does.
#include "sound/stream/stream.h"
#include "sound/vesk/mixer.h"
#include "sound/vesk/module.h"
#include "sound/vesk/vesk.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int quiet(const char*, ...) { return 0; }

#ifdef FUZZ_STREAM
void run(const uint8_t* data, size_t size) {
    if (size < 9) return;
    SYS_aborthook = quiet;
    STREAM_printhook = quiet;
    // Bytes 0-7 set the filters, the release pattern and the room.
    int room = STREAM_MINROOM + (data[0] & 3) * 4096;
    static std::vector<uint8_t> buffer;
    buffer.assign(size_t(STREAM_headersize(4, 3, 2) + room), 0);
    STREAM* s = STREAM_create(4, 3, 2, buffer.data(), int(buffer.size()));
    if (!s) abort();
    uint32_t tagmask = data[1] & 1 ? 0xFFFFFFFF : 0xFF;
    STREAM_setfilter(s, 1, tagmask, STREAM_tag("SCHl") & tagmask, data[1] & 2 ? 2 : -1);
    STREAM_setfilter(s, 2, 0xFF000000, uint32_t(data[2]) << 24, data[1] & 4 ? -2 : 2);
    uint32_t endtag = STREAM_tag("SCEl");
    std::vector<uint8_t> src(data + 8, data + size);
    // (A size of 0 trusts the caller's chunks to lead to the end tag: the
    // unit tests cover it, the fuzzer gives sizes.)
    std::vector<uint8_t> walk = src;
    const uint8_t end[8] = {'S', 'C', 'E', 'l', 8, 0, 0, 0};
    walk.insert(walk.end(), end, end + 8);
    STREAM_queuemem(s, src.data(), uint32_t(src.size()), endtag);
    STREAM_queuemem(s, walk.data(), uint32_t(walk.size()), endtag);
    if ((data[3] & 2) && src.size() >= 2) STREAM_queuemem(s, src.data(), uint32_t(src.size() / 2), endtag);
    uint8_t* ring_lo = buffer.data();
    uint8_t* ring_hi = buffer.data() + buffer.size();
    std::vector<uint8_t*> held;
    uint32_t pattern = uint32_t(data[4]) | uint32_t(data[5]) << 8;
    for (int turn = 0; turn < 100000; ++turn) {
        STREAM* tap = STREAM_taphandle(s, 1 + (turn & 1));
        uint8_t* c = STREAM_get(tap);
        if (c) {
            uint32_t n = STREAM_chunksize(c);
            if (c < ring_lo || c + n > ring_hi || n < 8) abort();
            held.push_back(c);
        }
        // Release out of order now and then, in order otherwise.
        if (!held.empty() && (!c || (pattern >> (turn % 16)) & 1)) {
            size_t i = (pattern >> 3) % held.size();
            STREAM_release(s, held[i]);
            held.erase(held.begin() + long(i));
        }
        if (!c && held.empty()) {
            // Nothing held and nothing to take: the stream must have ended;
            // a stall here would never be lifted.
            if (STREAM_isendofstream(s)) break;
            if (!STREAM_get(STREAM_taphandle(s, 1)) && !STREAM_get(STREAM_taphandle(s, 2))) abort();
        }
        if (turn == data[6] && data[7] & 1) STREAM_kill(s);
    }
    STREAM_destroy(s);
}
#endif

#ifdef FUZZ_HEADER
void run(const uint8_t* data, size_t size) {
    SYS_aborthook = quiet;
    std::vector<uint8_t> bank(data, data + size);
    bank.resize(std::max<size_t>(bank.size(), 20));
    uint32_t bytes = VESK_samplebankbytes(bank.data());
    if (bytes && bytes <= bank.size()) {
        bank.resize(bytes); // exactly the bank, so overruns show
        int count = bank[6] | bank[7] << 8;
        for (int i = 0; i < count; ++i) {
            const uint8_t* h = VESK_samplebankheader(bank.data(), i);
            if (!h) continue;
            const uint8_t* cur = h + 4;
            for (int z = 0; z < 1000; ++z) {
                VeskZone zone;
                zone.header = h;
                int more = VESK_parsezone(&cur, &zone, bank.data(), bytes);
                if (zone.valid)
                    for (int c = 0; c < zone.channels; ++c)
                        if (zone.dataoffset[c] >= bytes) abort();
                if (!more) break;
            }
        }
    }
    std::vector<uint8_t> header(data, data + size);
    VeskRate rate;
    VeskFormat format;
    VeskDataWords words;
    VESK_parseformat(header.data(), uint32_t(header.size()), &rate, &format, &words);
}
#endif

#if defined(FUZZ_DECODE) || defined(FUZZ_STRETCH) || defined(FUZZ_MODULE) || defined(FUZZ_EFFECT)
// One engine on the null device for the whole run: the stages live in its heap.
void engine() {
    static bool up = false;
    if (up) return;
    up = true;
    setenv("HOCKEY_AUDIO", "null", 1);
    SYS_aborthook = quiet;
    static std::vector<uint8_t> heap(1 << 20);
    if (VESK_init(heap.data(), heap.size()) != 0) abort();
}
float g_scratch[VESK_WORKFLOATS], g_out[VESK_WORKFLOATS];
#endif

#ifdef FUZZ_DECODE
void run(const uint8_t* data, size_t size) {
    if (size < 4) return;
    engine();
    int codec = data[0] & 1 ? 4 : 10;
    bool streamed = data[0] & 2;
    int32_t length = int32_t(data[1] | data[2] << 8) * 4;
    std::vector<uint8_t> body(data + 4, data + size); // exactly the data, so overruns show
    VESK_lock();
    if (!streamed) {
        VeskStage* s = VESK_makesource(codec, 0, body.data(), length, -1, -1, -1, 0, body.data() + body.size());
        if (s) {
            for (int i = 0; i < 400; ++i) {
                int n = 1 + (data[3] + i * 37) % 256;
                int r = s->render(s, n, g_scratch, g_out, 0);
                if (r < 0) break;
                for (int k = 0; k < n; ++k)
                    if (g_out[k] != g_out[k]) abort(); // NaN
            }
            VESK_stagefree(s);
        }
    } else {
        static std::vector<uint8_t> block(VESK_platformstreamsize(64));
        int ps = VESK_openplatformstream(nullptr, nullptr, nullptr, block.data(), block.size());
        // Chunks cut at lengths taken from the data.
        size_t at = 0;
        int chunks = 0;
        while (at < body.size() && chunks < 60) {
            size_t len = 1 + body[at] % 97 * 3;
            if (at + len > body.size()) len = body.size() - at;
            const uint8_t* d[4] = {body.data() + at};
            VESK_submitchunk(ps, uint32_t(body[at] * 7 % 1500), d, d[0], 0, d[0] + len);
            at += len;
            ++chunks;
        }
        VeskStage* s = VESK_makesource(codec, 2, nullptr, 0, -1, -1, ps, 0, nullptr);
        for (int i = 0; s && i < 400; ++i) {
            int r = s->render(s, 1 + (i * 53) % 256, g_scratch, g_out, 0);
            if (r <= 0) break;
        }
        VESK_stagefree(s);
        VESK_closeplatformstream(ps);
    }
    VESK_unlock();
}
#endif

#ifdef FUZZ_STRETCH
struct Count {
    VeskStage stage;
    int next;
};
int count_render(VeskStage* st, int n, float*, float* out, int) {
    auto* c = reinterpret_cast<Count*>(st);
    for (int i = 0; i < n; ++i) out[i] = float(c->next + i);
    c->next += n;
    return n;
}

void run(const uint8_t* data, size_t size) {
    if (size < 2) return;
    engine();
    std::vector<uint8_t> table(data + 1, data + size);
    VESK_lock();
    Count src{{nullptr, count_render, nullptr, 0, 0, 1}, 0};
    VeskStage* s = VESK_makestretch(table.data(), uint32_t(table.size()), -1);
    s->next = &src.stage;
    VESK_stretchfactor(s, 1024 + data[0] * 48);
    for (int i = 0; i < 2000; ++i) {
        int n = 1 + (i * 97 + data[0]) % 256;
        if (s->render(s, n, g_scratch, g_out, 0) != n) abort();
        if (VESK_stretchremaining(s) <= 0 && i > 4) break;
    }
    VESK_stagefree(s);
    VESK_unlock();
}
#endif

#ifdef FUZZ_MODULE
// u32 module size, the module, then the bank.
void run(const uint8_t* data, size_t size) {
    if (size < 4) return;
    engine();
    uint32_t msize = uint32_t(data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24);
    if (msize > size - 4) return;
    std::vector<uint8_t> module(data + 4, data + 4 + msize), bank(data + 4 + msize, data + size);
    // Streamed samples take pool voices (their file never opens).
    STREAM_printhook = quiet;
    // (Never freed: the engine's exit-time shutdown still closes the pool.)
    static auto* pool = new std::vector<uint8_t>(2 * (VESK_streamvoicesize(2, 60) + 32768));
    static bool pooled = VESK_openstreampool(pool->data(), pool->size(), 2) > 0;
    if (!pooled) abort();
    if (VESK_registermodule(module.data(), uint32_t(module.size())) < 0) return;
    if (VESK_registerbank(bank.data(), uint32_t(bank.size()), "fuzz.ast", 0, nullptr) >= 0) {
        int32_t req[17] = {0};
        for (int e = 0; e < 4; ++e) {
            req[0] = e;
            for (int i = 1; i < 17; ++i) req[i] = int32_t(i * 977 * (e + 1)) - 4000;
            int32_t key = VESK_startevent(req);
            for (int pass = 0; pass < 20; ++pass) {
                VESK_updateevent(key, req);
                VESK_lock();
                VESK_enginetick(); // objects of update mode 0
                VESK_unlock();
                VESK_timertask(0, 0); // the pool's and the stream voices' feeders
            }
            VESK_setmodulevar(0, 12345);
            VESK_stopevent(key, req);
        }
    }
    VESK_unregistermodule();
}
#endif

#ifdef FUZZ_EFFECT
void run(const uint8_t* data, size_t size) {
    engine();
    std::vector<uint8_t> fx(data, data + size);
    VESK_seteffectsize(uint32_t(fx.size()));
    VESK_seteffect(0x10, 70, 1, fx.data(), -1);
    static float in[VESK_BLOCK], left[VESK_BLOCK], right[VESK_BLOCK];
    in[0] = 1.0f;
    float* buses[2] = {left, right};
    VESK_lock();
    for (int block = 0; block < 8 && VESK_sendhook && VESK_processhook; ++block) {
        VESK_sendhook(in, VESK_BLOCK, 32767, 0);
        VESK_processhook(buses, 2, VESK_BLOCK);
    }
    VESK_unlock();
    VESK_seteffect(0x10, 0, 0, nullptr, -1);
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    run(data, size);
    return 0;
}
