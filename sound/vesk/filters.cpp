// The resampler (linear or 4-point), the one-pole low-pass and the 9-tap
// high-pass stages.
#include "sound/vesk/mixer.h"

#include "sound/vesk/internal.h"

#include <cmath>
#include <cstring>

namespace {

// These stages are pull filters: a render function asks its upstream for input, then computes n
// output samples. The two work buffers swap roles on the way, since a stage lends its output
// buffer to the upstream as scratch and lets it render into its own scratch, so output may be
// written only after that call returns. State carried between blocks lives in records on the
// engine heap. An upstream result of zero or less ends the block and is passed on, as is -1 when
// there is no upstream.
struct Resampler {
    VeskStage stage;
    uint32_t step;    // 16.16
    uint32_t frac;    // 32-bit fraction of the position
    int fourpoint;
    int primed;
    float win[4];     // input around the position: [index - before, ...]
};

// Even the largest request leaves 8 floats of VESK_WORKFLOATS over, as many as highpass puts ahead
// of its input when it gets the output buffer as scratch.
constexpr int MAXIN = VESK_WORKFLOATS - 8;

inline float catmull(float x0, float x1, float x2, float x3, float t) {
    return x1 + t * (x2 - x0) * 0.5f + t * t * (x0 - 2.5f * x1 + 2.0f * x2 - 0.5f * x3) +
           t * t * t * (3.0f * (x1 - x2) - x0 + x3) * 0.5f;
}

int resample(VeskStage* st, int n, float* scratch, float* out, int tag) {
    auto* r = reinterpret_cast<Resampler*>(st);
    const int W = r->fourpoint ? 4 : 2, before = r->fourpoint ? 1 : 0;
    uint64_t step = uint64_t(r->step) << 16; // 32.32
    // Whole input samples the position passes in this block. With step 0x18000 (1.5), n = 4 and
    // frac 0 this is 6; the linear case first asks for 8 to fill its window, then for 6.
    uint64_t need = (uint64_t(r->step) * uint64_t(n) + (r->frac >> 16)) >> 16;
    // s = window ++ new input; unprimed, only `before` zeros precede the input.
    int head = r->primed ? W : before;
    int ask = int(need) + (r->primed ? 0 : W - before);
    if (ask > MAXIN - W) ask = MAXIN - W;
    float* s = scratch; // the upstream renders into s + head
    if (ask > 0) {
        int got = r->stage.next ? r->stage.next->render(r->stage.next, ask, out, s + head, tag) : -1;
        if (got <= 0) {
            // Once input stops, the window turns to silence and the position returns to a sample
            // boundary, so later input follows zeros.
            std::memset(r->win, 0, sizeof r->win);
            r->primed = 1;
            r->frac = 0;
            return got;
        }
    }
    if (r->primed) std::memcpy(s, r->win, sizeof(float) * size_t(W));
    else std::memset(s, 0, sizeof(float) * size_t(before));
    int avail = head + ask;
    if (r->step == 0x10000 && r->frac == 0) {
        std::memcpy(out, s + before, sizeof(float) * size_t(n));
    } else {
        uint64_t pos = r->frac;
        for (int k = 0; k < n; ++k) {
            int idx = int(pos >> 32);
            float t = float(double(uint32_t(pos)) * (1.0 / 4294967296.0));
            const float* x = s + idx; // x[before] is the sample at the position
            if (idx + W - 1 >= avail) {
                out[k] = 0.0f;
            } else if (r->fourpoint) {
                out[k] = catmull(x[0], x[1], x[2], x[3], t);
            } else {
                out[k] = x[0] + (x[1] - x[0]) * t;
            }
            pos += step;
        }
        r->frac = uint32_t(pos);
    }
    // need equals the integer part of the new position, so the W samples from there on start the
    // next block.
    int consumed = int(need);
    for (int i = 0; i < W; ++i) {
        int at = consumed + i;
        r->win[i] = at < avail ? s[at] : 0.0f;
    }
    r->primed = 1;
    return 1;
}

struct OnePole {
    VeskStage stage;
    float c, y;
};

// y moves towards the input by the share c: from y = 0 with c = 0.25, inputs 1, 1 give 0.25,
// 0.4375.
int onepole(VeskStage* st, int n, float* scratch, float* out, int tag) {
    auto* f = reinterpret_cast<OnePole*>(st);
    int got = f->stage.next ? f->stage.next->render(f->stage.next, n, out, scratch, tag) : -1;
    if (got <= 0) return got;
    float c = f->c, y = f->y;
    for (int i = 0; i < n; ++i) {
        y = (1.0f - c) * y + c * scratch[i];
        out[i] = y;
    }
    f->y = y;
    return got;
}

struct HighPass {
    VeskStage stage;
    float taps[5];
    float hist[8]; // the last 8 inputs
};

// scratch must hold n + 8 floats, the 8 previous inputs and then the new ones. Output i is centred
// on input i - 4 and reaches from input i - 8 to input i.
int highpass(VeskStage* st, int n, float* scratch, float* out, int tag) {
    auto* f = reinterpret_cast<HighPass*>(st);
    float* in = scratch + 8;
    int got = f->stage.next ? f->stage.next->render(f->stage.next, n, out, in, tag) : -1;
    if (got <= 0) return got;
    std::memcpy(scratch, f->hist, sizeof f->hist);
    // x[n - 4 - d] .. x[n - 4 + d] around the centre, 4 samples late.
    for (int i = 0; i < n; ++i) {
        const float* x = scratch + i + 4;
        float y = f->taps[0] * x[0];
        for (int d = 1; d <= 4; ++d) y += f->taps[d] * (x[-d] + x[d]);
        out[i] = y;
    }
    // Copied from the joined buffer, so a block shorter than 8 still keeps the newer part of the
    // old history.
    std::memcpy(f->hist, scratch + n, sizeof f->hist);
    return got;
}

}  // namespace

VeskStage* VESK_makeresampler(uint32_t step, int fourpoint) {
    auto* r = static_cast<Resampler*>(VESK_heapalloc(sizeof(Resampler)));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof *r);
    r->stage.render = resample;
    r->step = step;
    r->fourpoint = fourpoint;
    return &r->stage;
}

// Caps the ratio at 4.0 and turns 0 into 1, so the position keeps advancing.
void VESK_resamplerstep(VeskStage* st, uint32_t step) {
    if (st) reinterpret_cast<Resampler*>(st)->step = step > 0x40000 ? 0x40000 : step ? step : 1;
}

VeskStage* VESK_makeonepole(float coefficient) {
    auto* f = static_cast<OnePole*>(VESK_heapalloc(sizeof(OnePole)));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof *f);
    f->stage.render = onepole;
    f->c = coefficient;
    return &f->stage;
}

// Negates a Hamming-windowed low-pass and adds 1 at the centre, which leaves a high-pass. The
// filter is symmetric, so the centre and one side suffice.
void VESK_highpassdesign(float cutoff, float rate, float taps[5]) {
    const double pi = 3.14159265358979323846;
    double fc = 2.0 * cutoff / rate;
    if (fc > 0.8) fc = 0.8;
    double h[5];
    h[0] = fc;
    for (int i = 1; i <= 4; ++i) h[i] = std::sin(i * pi * fc) / (i * pi);
    double t[5];
    for (int d = 0; d <= 4; ++d) {
        double w = 0.54 - 0.46 * std::cos((4 - d) * pi / 4);
        t[d] = -(w * h[d]);
    }
    t[0] += 1.0;
    // Gain at half the sample rate, where samples alternate in sign and odd taps count negative.
    // Dividing by it brings that gain to magnitude 1.
    double g = t[0];
    for (int d = 1; d <= 4; ++d) g += 2.0 * ((d & 1) ? -t[d] : t[d]);
    g = std::fabs(g);
    for (int d = 0; d <= 4; ++d) taps[d] = float(g > 0 ? t[d] / g : t[d]);
}

VeskStage* VESK_makehighpass(float cutoff, float rate) {
    auto* f = static_cast<HighPass*>(VESK_heapalloc(sizeof(HighPass)));
    if (!f) return nullptr;
    std::memset(f, 0, sizeof *f);
    f->stage.render = highpass;
    VESK_highpassdesign(cutoff, rate, f->taps);
    return &f->stage;
}
