// The software mixer: per-channel stage chains pulled in blocks of at most
// 256 frames, gains that glide over 32 frames, float buses, the effect hooks,
// a limiter on the final mix and the conversion to 16-bit output.
#include "sound/vesk/mixer.h"

#include "sound/vesk/internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

VeskSendHook VESK_sendhook = nullptr;
VeskProcessHook VESK_processhook = nullptr;

namespace {

struct Mixer {
    int rate = 22050;
    int channels = 0; // mixer channels
    int outputs = 2;
    int interleave = 1;
    VeskMixChannel* chan = nullptr;
    float* work[2] = {};
    float* bus[4] = {};
    int16_t* inter = nullptr;
    void* blocks[8] = {};
    int nblocks = 0;
    uint8_t pan[256][4] = {};
    VeskVoiceEndFn voiceend = nullptr;
    // The limiter on the final mix: how far its gain is under unity now, how
    // far the gain may fall in one frame ahead of a peak, how much of the
    // cut is left after each frame of recovery, and its gain curve for the
    // block being mixed.
    float limcut = 0.0f; // one less the gain
    float limattack = 1.0f;
    float limdecay = 0.0f;
    float lim[VESK_BLOCK] = {};
};
Mixer g_mix;

float* heap_floats(size_t count) {
    void* p = VESK_heapalloc(count * sizeof(float) + 64);
    if (!p) return nullptr;
    g_mix.blocks[g_mix.nblocks++] = p;
    uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 63) & ~uintptr_t(63);
    return reinterpret_cast<float*>(a);
}

int f_curve(int x) { return 2 * x - x * x / 127; }

// dst[i] += g * src[i]: one plain loop the compiler vectorises.
void gain_add(float* __restrict dst, const float* __restrict src, float g, int n) {
    for (int i = 0; i < n; ++i) dst[i] += g * src[i];
}

void to_int16(int16_t* dst, const float* src, int n, int stride) {
    for (int i = 0; i < n; ++i) {
        float v = std::nearbyint(src[i]);
        if (v != v) v = 0.0f; // a runaway effect must not reach the integer conversion
        v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
        dst[i * stride] = int16_t(v);
    }
}

// The loudest the final mix may come out: 1 dB under full scale, so that
// however many voices sound together no sample reaches the converter's limits.
constexpr float LIMIT_CEILING = 29204.0f;
// How fast the limiter's gain may fall ahead of a peak (a fall to silence
// would take 2 ms) and how it recovers (time constant 100 ms).
constexpr float LIMIT_ATTACK_S = 0.002f;
constexpr float LIMIT_RELEASE_S = 0.1f;

// Holds the buses' common peak under the ceiling with one gain for every
// output. The block is whole before it is converted, so the gain falls
// ahead of each peak within it: at most the attack's step per frame, or
// faster in a straight line from the gain the block starts with when the
// peak comes too soon after the block's start for that. After the peaks it
// recovers smoothly toward unity. While the mix stays under the ceiling and
// the gain is back at unity the buses are not touched.
void limit_block(float* const* bus, int outputs, int n) {
    float* need = g_mix.lim;
    bool over = false;
    for (int i = 0; i < n; ++i) {
        float p = 0.0f;
        for (int o = 0; o < outputs; ++o) p = std::max(p, std::fabs(bus[o][i]));
        // NaN compares false here and stays for the conversion to drop.
        need[i] = p > LIMIT_CEILING ? LIMIT_CEILING / p : 1.0f;
        over |= p > LIMIT_CEILING;
    }
    if (!over && g_mix.limcut <= 0.0f) return;
    // Backward: the most gain each frame may have so that the fall to every
    // later peak is at most one attack step a frame.
    for (int i = n - 2; i >= 0; --i) need[i] = std::min(need[i], need[i + 1] + g_mix.limattack);
    // A fall that the block's start leaves no room for at the attack's rate
    // runs as a straight line from the gain the block starts with, steep
    // enough to meet every frame's limit; it ends where it meets the curve.
    const float start = 1.0f - g_mix.limcut;
    float slope = 0.0f;
    int meet = -1;
    for (int i = 0; i < n; ++i) {
        float s = (start - need[i]) / float(i + 1);
        if (s > slope) slope = s, meet = i;
    }
    for (int i = 0; i <= meet; ++i) need[i] = std::min(need[i], start - float(i + 1) * slope);
    // Forward: falls follow the curve, rises the release. The cut (one less
    // the gain) is what decays, so that the last of it still shrinks where
    // a gain this close to unity could no longer grow in single precision.
    float cut = g_mix.limcut;
    for (int i = 0; i < n; ++i) {
        cut *= g_mix.limdecay;
        if (cut < 1e-5f) cut = 0.0f;
        cut = std::max(cut, 1.0f - need[i]);
        need[i] = 1.0f - cut;
    }
    g_mix.limcut = cut;
    for (int o = 0; o < outputs; ++o)
        for (int i = 0; i < n; ++i) bus[o][i] *= need[i];
}

void update_sendgain(VeskMixChannel& c) {
    int32_t a = int32_t((int64_t(c.volume) * c.sendlevel) >> 15);
    c.sendgain = a + (a >> 1);
}

// Mixes frames [0, r) of src with the channel's gains stepping toward their
// targets one sample at a time over `ramp` frames.
void mix_ramp(VeskMixChannel& c, const float* src, int r, int ramp) {
    int32_t step[4], vstep = (c.target - c.volume) / ramp;
    for (int o = 0; o < g_mix.outputs; ++o) step[o] = (c.targetgain[o] - c.gain[o]) / ramp;
    static thread_local float sendbuf[VESK_RAMP];
    for (int i = 0; i < r; ++i) {
        for (int o = 0; o < g_mix.outputs; ++o) {
            c.gain[o] += step[o];
            g_mix.bus[o][i] += src[i] * float(c.gain[o]) / 32767.0f;
        }
        c.volume += vstep;
        if (VESK_sendhook) {
            update_sendgain(c);
            sendbuf[0] = src[i];
            VESK_sendhook(sendbuf, 1, c.sendgain, i);
        }
    }
    for (int o = 0; o < g_mix.outputs; ++o) c.gain[o] = c.targetgain[o];
    c.volume = c.target;
    update_sendgain(c);
    c.ramp = 0;
}

void destroy_chain(VeskMixChannel& c) {
    VESK_chainfree(&c.chain);
    c.decoder = c.stretch = c.resampler = c.onepole = c.highpass = nullptr;
}

}  // namespace

// ---- Set-up ----

void VESK_mixersetup(int rate, int voices, int channels, int interleave) {
    VESK_mixerfree();
    g_mix.rate = rate;
    g_mix.channels = voices;
    g_mix.outputs = channels < 1 ? 1 : channels > 4 ? 4 : channels;
    g_mix.interleave = interleave;
    g_mix.limattack = 1.0f / (LIMIT_ATTACK_S * float(rate > 0 ? rate : 22050));
    g_mix.limdecay = std::exp(-1.0f / (LIMIT_RELEASE_S * float(rate > 0 ? rate : 22050)));
    VESK_lock();
    g_mix.chan = static_cast<VeskMixChannel*>(VESK_heapalloc(sizeof(VeskMixChannel) * size_t(voices ? voices : 1)));
    if (g_mix.chan) {
        g_mix.blocks[g_mix.nblocks++] = g_mix.chan;
        std::memset(g_mix.chan, 0, sizeof(VeskMixChannel) * size_t(voices ? voices : 1));
    }
    g_mix.work[0] = heap_floats(VESK_WORKFLOATS);
    g_mix.work[1] = heap_floats(VESK_WORKFLOATS);
    for (int o = 0; o < g_mix.outputs; ++o) {
        g_mix.bus[o] = heap_floats(272);
        if (g_mix.bus[o]) std::memset(g_mix.bus[o], 0, 272 * sizeof(float));
    }
    if (interleave) g_mix.inter = reinterpret_cast<int16_t*>(heap_floats(256));
    VESK_unlock();
    VESK_panbuild();
}

void VESK_mixerfree() {
    VESK_lock();
    for (int i = 0; g_mix.chan && i < g_mix.channels; ++i) destroy_chain(g_mix.chan[i]);
    for (int i = 0; i < g_mix.nblocks; ++i) VESK_heapfree(g_mix.blocks[i]);
    VeskVoiceEndFn end = g_mix.voiceend;
    g_mix = Mixer{};
    g_mix.voiceend = end;
    VESK_unlock();
}

void VESK_setvoiceend(VeskVoiceEndFn fn) { g_mix.voiceend = fn; }
VeskMixChannel* VESK_mixchannel(int c) { return c >= 0 && c < g_mix.channels && g_mix.chan ? &g_mix.chan[c] : nullptr; }
int VESK_mixchannels() { return g_mix.chan ? g_mix.channels : 0; }
int VESK_mixoutputs() { return g_mix.outputs; }

int VESK_cpuprobe() {
    // Every x86-64 processor has SSE; 3DNow! is never used.
    return 3;
}

// ---- Panner ----

void VESK_panbuild() {
    int n = g_mix.outputs;
    const uint16_t* S = g_vesk.config.set.panangles[n - 1];
    std::memset(g_mix.pan, 0, sizeof g_mix.pan);
    for (int p = 0; p < 256; ++p) {
        int a = p * 256;
        uint8_t* g = g_mix.pan[p];
        if (n == 1) {
            g[0] = 127;
            continue;
        }
        // Speaker angles in ascending order with their output numbers.
        int ang[4] = {}, idx[4] = {};
        for (int i = 0; i < n; ++i) {
            ang[i] = S[i];
            idx[i] = i;
        }
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && ang[j] < ang[j - 1]; --j) {
                std::swap(ang[j], ang[j - 1]);
                std::swap(idx[j], idx[j - 1]);
            }
        if (a <= ang[0] || a >= ang[n - 1]) {
            int d0 = a <= ang[0] ? ang[0] - a : ang[0] - a + 0x10000;
            int d1 = a <= ang[0] ? a - ang[n - 1] + 0x10000 : a - ang[n - 1];
            g[idx[0]] = uint8_t(f_curve(d1 * 127 / (d0 + d1)));
            g[idx[n - 1]] = uint8_t(f_curve(d0 * 127 / (d0 + d1)));
        } else {
            for (int i = 0; i + 1 < n; ++i)
                if (ang[i] <= a && a <= ang[i + 1]) {
                    int span = ang[i + 1] - ang[i];
                    g[idx[i]] = uint8_t(f_curve((ang[i + 1] - a) * 127 / span));
                    g[idx[i + 1]] = uint8_t(f_curve((a - ang[i]) * 127 / span));
                }
        }
    }
}

int VESK_panposition(int position, int output) { return g_mix.pan[position & 255][output & 3]; }

void VESK_pangains(uint16_t angle, uint16_t gains[4]) {
    for (int o = 0; o < 4; ++o) gains[o] = o < g_mix.outputs ? uint16_t(g_mix.pan[angle >> 8][o] * 258) : 0;
}

// ---- Chains ----

void VESK_stageinsert(VeskStage** chain, VeskStage* s) {
    VeskStage** at = chain;
    while (*at && (*at)->order < s->order) at = &(*at)->next;
    s->next = *at;
    *at = s;
}

void VESK_stageremove(VeskStage** chain, VeskStage* s) {
    for (VeskStage** at = chain; *at; at = &(*at)->next)
        if (*at == s) {
            *at = s->next;
            s->next = nullptr;
            return;
        }
}

void VESK_stagefree(VeskStage* s) {
    if (!s) return;
    if (s->destroy) s->destroy(s);
    if (!s->owned) VESK_heapfree(s);
}

void VESK_chainfree(VeskStage** chain) {
    VeskStage* s = *chain;
    *chain = nullptr;
    while (s) {
        VeskStage* next = s->next;
        VESK_stagefree(s);
        s = next;
    }
}

int VESK_chainrender(VeskStage* chain, int n, float* scratch, float* out) {
    if (!chain) return 0;
    return chain->render(chain, n, scratch, out, chain->tag);
}

// ---- Channels ----

int VESK_channelprepare(int ch, int codec, const uint8_t* data, int32_t length, int32_t loopstart, int32_t loopend,
                        int stream, int channelnumber, const uint8_t* limit) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return VESK_ERR_NOSUCH;
    destroy_chain(*c);
    std::memset(c, 0, sizeof *c);
    int mode = length <= 0 && !data ? 2 : loopend > 0 ? 1 : 0;
    c->decoder = VESK_makesource(codec, mode, data, length, loopstart, loopend, stream, channelnumber, limit);
    if (c->decoder) {
        c->decoder->order = VESK_ORDER_DECODER;
        VESK_stageinsert(&c->chain, c->decoder);
    }
    c->state = 1;
    return 0;
}

void VESK_channelstretch(int ch, const uint8_t* table, uint32_t length, int stream) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c || !table) return;
    c->stretch = VESK_makestretch(table, length, stream);
    if (c->stretch) {
        c->stretch->order = VESK_ORDER_STRETCH;
        VESK_stageinsert(&c->chain, c->stretch);
    }
}

void VESK_channelspeed(int ch, int speed) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (c && c->stretch) VESK_stretchfactor(c->stretch, speed);
}

void VESK_channelstart(int ch) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return;
    for (int o = 0; o < 4; ++o) c->gain[o] = c->targetgain[o];
    c->volume = c->target;
    c->ramp = 0;
    update_sendgain(*c);
    c->state = 2;
}

void VESK_channelstop(int ch) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c || c->state == 0) return;
    if (c->state == 2 && g_mix.work[0]) {
        // A 32-frame fade to silence, heard at the start of the next block.
        for (int o = 0; o < 4; ++o) c->targetgain[o] = 0;
        c->target = 0;
        int r = VESK_chainrender(c->chain, VESK_RAMP, g_mix.work[1], g_mix.work[0]);
        if (r > 0) mix_ramp(*c, g_mix.work[0], VESK_RAMP, VESK_RAMP);
    }
    destroy_chain(*c);
    c->state = 0;
    c->ramp = 0;
}

void VESK_channelgains(int ch, int32_t volume, const uint16_t gains[4]) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return;
    c->ramp = 1;
    c->target = volume;
    for (int o = 0; o < 4; ++o) {
        c->pan[o] = gains[o];
        c->targetgain[o] = int32_t((int64_t(volume) * gains[o]) >> 15);
    }
}

void VESK_channelsend(int ch, int32_t send) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return;
    c->sendlevel = send;
    update_sendgain(*c);
}

void VESK_channelstep(int ch, uint32_t step) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return;
    if (step > 0x40000) step = 0x40000;
    if (step == 0) step = 1;
    if (!c->resampler) {
        c->resampler = VESK_makeresampler(step, g_vesk.config.set.quality >= 50);
        if (c->resampler) {
            c->resampler->order = VESK_ORDER_RESAMPLER;
            VESK_stageinsert(&c->chain, c->resampler);
        }
    } else {
        VESK_resamplerstep(c->resampler, step);
    }
}

void VESK_channelonepole(int ch, float coefficient) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return;
    if (c->onepole) {
        VESK_stageremove(&c->chain, c->onepole);
        VESK_stagefree(c->onepole);
        c->onepole = nullptr;
    }
    if (coefficient < 1.0f && coefficient >= 0.0f) {
        c->onepole = VESK_makeonepole(coefficient);
        if (c->onepole) {
            c->onepole->order = VESK_ORDER_ONEPOLE;
            VESK_stageinsert(&c->chain, c->onepole);
        }
    }
}

void VESK_channelhighpass(int ch, float cutoff) {
    VeskMixChannel* c = VESK_mixchannel(ch);
    if (!c) return;
    if (c->highpass) {
        VESK_stageremove(&c->chain, c->highpass);
        VESK_stagefree(c->highpass);
        c->highpass = nullptr;
    }
    if (cutoff > 0) {
        c->highpass = VESK_makehighpass(cutoff, float(g_mix.rate));
        if (c->highpass) {
            c->highpass->order = VESK_ORDER_HIGHPASS;
            VESK_stageinsert(&c->chain, c->highpass);
        }
    }
}

// ---- Mixing ----

void VESK_mixblock(int16_t* const* outputs, int n) {
    if (!g_mix.chan || !g_mix.work[0]) return;
    float* w0 = g_mix.work[0];
    float* w1 = g_mix.work[1];
    for (int ch = 0; ch < g_mix.channels; ++ch) {
        VeskMixChannel& c = g_mix.chan[ch];
        if (c.state != 2) continue;
        int done = 0;
        if (c.ramp) {
            int want = n < VESK_RAMP ? n : VESK_RAMP;
            int r = VESK_chainrender(c.chain, want, w1, w0);
            if (r > 0) {
                // A positive result always fills the request (zeros past an end).
                mix_ramp(c, w0, want, want);
                done = want;
            } else {
                for (int o = 0; o < 4; ++o) c.gain[o] = c.targetgain[o];
                c.volume = c.target;
                update_sendgain(c);
                c.ramp = 0;
                if (r < 0) {
                    VESK_channelstop(ch);
                    if (g_mix.voiceend) g_mix.voiceend(ch);
                    continue;
                }
            }
        }
        if (done >= n) continue;
        int r = VESK_chainrender(c.chain, n - done, w1, w0);
        if (r < 0) {
            VESK_channelstop(ch);
            if (g_mix.voiceend) g_mix.voiceend(ch);
            continue;
        }
        if (r == 0) continue;
        r = n - done;
        for (int o = 0; o < g_mix.outputs; ++o)
            if (c.gain[o]) gain_add(g_mix.bus[o] + done, w0, float(c.gain[o]) / 32767.0f, r);
        if (VESK_sendhook) VESK_sendhook(w0, r, c.sendgain, done);
    }
    if (VESK_processhook) VESK_processhook(g_mix.bus, g_mix.outputs, n);
    limit_block(g_mix.bus, g_mix.outputs, n);
    if (g_mix.interleave && g_mix.outputs == 2) {
        // Output 1 is the left speaker: it goes first in each frame.
        to_int16(outputs[0], g_mix.bus[1], n, 2);
        to_int16(outputs[0] + 1, g_mix.bus[0], n, 2);
    } else {
        for (int o = 0; o < g_mix.outputs; ++o)
            if (outputs[o]) to_int16(outputs[o], g_mix.bus[o], n, 1);
    }
    for (int o = 0; o < g_mix.outputs; ++o) std::memset(g_mix.bus[o], 0, sizeof(float) * VESK_BLOCK);
}

void VESK_mixrender(int16_t* const* outputs, int frames) {
    int16_t* outs[4] = {};
    for (int o = 0; o < 4; ++o) outs[o] = outputs ? outputs[o] : nullptr;
    bool inter = g_mix.interleave && g_mix.outputs == 2;
    static thread_local int16_t sink[VESK_BLOCK * 4];
    while (frames > 0) {
        int n = frames < VESK_BLOCK ? frames : VESK_BLOCK;
        int16_t* dst[4];
        for (int o = 0; o < 4; ++o) dst[o] = outs[o] ? outs[o] : sink;
        if (!g_mix.chan) {
            for (int o = 0; o < g_mix.outputs || o < 1; ++o)
                if (outs[o]) std::memset(outs[o], 0, sizeof(int16_t) * size_t(n) * (inter ? 2 : 1));
        } else {
            VESK_mixblock(dst, n);
        }
        for (int o = 0; o < 4; ++o)
            if (outs[o]) outs[o] += inter ? 2 * n : n;
        frames -= n;
    }
}
