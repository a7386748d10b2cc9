// The Tenvox speech decoder: 432-sample frames of a 12th-order lattice
// predictor with a pitch predictor and a coded excitation, whole or streamed.
#include "sound/vesk/tenvox.h"

#include "sound/vesk/internal.h"
#include "sound/vesk/mixer.h"

#include <cmath>
#include <cstring>

namespace {

// Odd-symmetric around index 32, and index 0 also holds 0. All magnitudes stay below 1, which
// keeps the synthesis filter stable, also for values interpolated between two entries.
const float kRefl[64] = {
    0.0f,       -0.996776f, -0.990327f, -0.983879f, -0.977431f, -0.970982f, -0.964534f, -0.958085f,
    -0.951637f, -0.930754f, -0.904960f, -0.879167f, -0.853373f, -0.827579f, -0.801786f, -0.775992f,
    -0.750198f, -0.724405f, -0.698611f, -0.670635f, -0.619048f, -0.567460f, -0.515873f, -0.464286f,
    -0.412698f, -0.361111f, -0.309524f, -0.257937f, -0.206349f, -0.154762f, -0.103175f, -0.051587f,
    0.0f,       0.051587f,  0.103175f,  0.154762f,  0.206349f,  0.257937f,  0.309524f,  0.361111f,
    0.412698f,  0.464286f,  0.515873f,  0.567460f,  0.619048f,  0.670635f,  0.698611f,  0.724405f,
    0.750198f,  0.775992f,  0.801786f,  0.827579f,  0.853373f,  0.879167f,  0.904960f,  0.930754f,
    0.951637f,  0.958085f,  0.964534f,  0.970982f,  0.977431f,  0.983879f,  0.990327f,  0.996776f};

}  // namespace

void TENVOX_bitsinit(TenvoxBits* b, const uint8_t* p, const uint8_t* end) {
    b->p = p;
    b->end = end;
    b->bits = 0;
    b->n = 0;
    if (b->p < b->end) {
        b->bits = *b->p++;
        b->n = 8;
    }
}

// Takes k bits from the low end; past the end of the data the bits are 0.
uint32_t TENVOX_bits(TenvoxBits* b, int k) {
    // k may be at most 8: the refill below guarantees only 8 waiting bits while data lasts. Taking
    // 6 of 8 leaves 2, and the next byte then goes in above them at bit 2, making 10.
    uint32_t v = b->bits & ((1u << k) - 1);
    b->bits >>= k;
    b->n -= k;
    if (b->n < 0) b->n = 0;
    while (b->n < 8 && b->p < b->end) {
        b->bits |= uint32_t(*b->p++) << b->n;
        b->n += 8;
    }
    return v;
}

// The memset must come first: it clears the filter memory and the excitation history, so decoding
// starts from silence, and everything set afterwards would be lost.
void TENVOX_init(TenvoxDecoder* d, const uint8_t* data, const uint8_t* end, int fullband) {
    std::memset(d, 0, sizeof *d);
    TENVOX_bitsinit(&d->bits, data, end);
    int flag = int(TENVOX_bits(&d->bits, 1));
    // Yields 17 to 32, so the multi-level excitation code is chosen only for first coefficients
    // from the table's zero-or-negative half.
    d->threshold = 32 - int(TENVOX_bits(&d->bits, 4));
    float base = float((TENVOX_bits(&d->bits, 4) + 1) * 8);
    float ratio = 1.04f + float(TENVOX_bits(&d->bits, 6)) * 0.001f;
    d->fullband = fullband && flag == 0;
    d->gain[0] = base;
    // A geometric gain scale: the base is 8 to 128 in steps of 8, and each entry is 1.040 to 1.103
    // times the one before.
    for (int i = 1; i < 64; ++i) d->gain[i] = d->gain[i - 1] * ratio;
}

void TENVOX_continue(TenvoxDecoder* d, const uint8_t* data, const uint8_t* end) { TENVOX_bitsinit(&d->bits, data, end); }

namespace {

// Returns one excitation value, or sets run to a count of zeros. The simple code is 0 for 0, 10
// for -2 and 11 for 2. The other code depends on context, which is 1 after a magnitude of 2 or
// more and 0 otherwise, so the same bits mean different values after large and small ones.
int read_value(TenvoxBits* b, bool multipulse, int* context, int* run) {
    if (!multipulse) {
        if (TENVOX_bits(b, 1) == 0) return 0;
        return TENVOX_bits(b, 1) ? 2 : -2;
    }
    auto bit = [&] { return int(TENVOX_bits(b, 1)); };
    if (*context == 0) {
        int b0 = bit(), b1 = bit();
        if (b0 == 0) return b1 ? -1 : 0;
        if (b1 == 0) return 1;
        // Counts ones, six at most. 0 to 4 ones give magnitudes 2 to 6 with a sign bit after them,
        // 5 lead to the escape and 6 to a zero run; only the sixth one ends the count without a
        // closing 0 bit.
        int m = 0;
        while (m < 6 && bit()) ++m;
        if (m == 6) goto zerorun;
        if (m == 5) goto escape;
        {
            int v = 2 + m;
            *context = 1;
            return bit() ? v : -v;
        }
    } else {
        int b0 = bit();
        if (b0 == 0) {
            if (bit() == 0) {
                *context = 0;
                return 0;
            }
            *context = 0;
            return bit() ? 1 : -1;
        }
        int m = 0;
        while (m < 6 && bit()) ++m;
        if (m == 6) goto zerorun;
        if (m == 5) goto escape;
        {
            int v = 2 + m;
            *context = 1;
            return bit() ? v : -v;
        }
    }
escape: {
    int v = 7;
    // Each further one adds 1 to the magnitude 7. The guard ends the loop after 64 ones, so the
    // magnitude cannot pass 71.
    for (int guard = 0; guard < 64 && bit(); ++guard) ++v;
    *context = 1;
    return bit() ? v : -v;
}
// A run is 7 to 70 zeros, never 0, so the caller can tell it from a single zero value.
zerorun:
    *run = int(TENVOX_bits(b, 6)) + 7;
    *context = 0;
    return 0;
}

}  // namespace

// Rebuilds the excitation of the whole frame first, in four subframes of 108, then filters it in
// 36 blocks of 12. The bit reads must keep this exact order, since the stream has no markers to
// recover by.
void TENVOX_frame(TenvoxDecoder* d, float* out) {
    TenvoxBits* b = &d->bits;
    float target[12], delta[12];
    int idx1 = int(TENVOX_bits(b, 6));
    bool multipulse = idx1 < d->threshold;
    target[0] = kRefl[idx1];
    for (int i = 1; i < 4; ++i) target[i] = kRefl[TENVOX_bits(b, 6)];
    // The last eight coefficients have 5 bits and use only the table's middle, indexes 16 to 47,
    // about -0.75 to 0.72.
    for (int i = 4; i < 12; ++i) target[i] = kRefl[16 + TENVOX_bits(b, 5)];
    for (int i = 0; i < 12; ++i) delta[i] = (target[i] - d->k[i]) / 4.0f;
    float* e = d->exc; // 0..323 history, 324..755 this frame
    for (int s = 0; s < 4; ++s) {
        int L = int(TENVOX_bits(b, 8));
        float P = float(TENVOX_bits(b, 4)) / 15.0f;
        float G = d->gain[TENVOX_bits(b, 6)];
        int grid = 0, quiet = 1;
        if (!d->fullband) {
            grid = int(TENVOX_bits(b, 1));
            quiet = int(TENVOX_bits(b, 1));
        }
        float v[108] = {};
        // The reduced layout codes 54 values on every second sample, from sample 0 or 1 as grid
        // says; the others stay 0 or are interpolated below.
        int count = d->fullband ? 108 : 54, stride = d->fullband ? 1 : 2, start = d->fullband ? 0 : grid;
        int context = 0;
        for (int i = 0; i < count;) {
            int run = 0;
            int val = read_value(b, multipulse, &context, &run);
            if (run) {
                i += run; // zeros, cut at the subframe's end
                continue;
            }
            v[start + stride * i] = float(val);
            ++i;
        }
        if (!d->fullband) {
            if (!quiet) {
                // Five zeros on either side let the filter reach 5 samples past both ends of the
                // subframe.
                float w[118] = {};
                std::memcpy(w + 5, v, sizeof v);
                // Fills only the uncoded positions. A lone 1 at sample 10 gives about 0.597 at 9
                // and 11, -0.115 at 7 and 13, and 0.018 at 5 and 15.
                for (int m = 1 - grid; m < 108; m += 2)
                    v[m] = 0.59738594f * (w[5 + m - 1] + w[5 + m + 1]) - 0.11459156f * (w[5 + m - 3] + w[5 + m + 3]) +
                           0.01803268f * (w[5 + m - 5] + w[5 + m + 5]);
                G *= 0.5f;
            }
        }
        for (int j = 0; j < 108; ++j) {
            // The true distance back is 108 + L, so a subframe never reads its own samples. In the
            // first subframe L = 255 gives -39 at j = 0, and history is reached from j = 39.
            int back = 216 + 108 * s - L + j;
            // A lag reaching before the history reads zeros.
            float past = back >= 0 ? e[back] : 0.0f;
            e[324 + 108 * s + j] = G * v[j] + P * past;
        }
    }
    float frame[432];
    std::memcpy(frame, e + 324, sizeof frame);
    // The last 324 excitation samples become the next frame's history. This is the excitation
    // before filtering, not the output, and the frame was copied out first because the move
    // overwrites part of it.
    std::memmove(e, e + 432, sizeof(float) * 324);
    for (int blk = 0; blk < 36; ++blk) {
        // The coefficients glide to their targets in four quarter steps over the first 48 samples,
        // which avoids a jump at the frame edge. The fourth step is then replaced by the exact
        // targets, so rounding does not build up.
        if (blk < 4)
            for (int i = 0; i < 12; ++i) d->k[i] += delta[i];
        if (blk == 3)
            for (int i = 0; i < 12; ++i) d->k[i] = target[i];
        // Step-up: reflection to prediction coefficients.
        float a[13] = {}, prev[13];
        for (int m = 1; m <= 12; ++m) {
            // The old values are needed because a[i] and a[m - i] update each other. With k of
            // -0.9 and 0.5, a[1] becomes -0.9 + 0.5 * -0.9 = -1.35 and a[2] is 0.5.
            std::memcpy(prev, a, sizeof a);
            for (int i = 1; i < m; ++i) a[i] = prev[i] + d->k[m - 1] * prev[m - i];
            a[m] = d->k[m - 1];
        }
        for (int n = 0; n < 12; ++n) {
            float x = frame[12 * blk + n];
            float acc = x;
            // y[11] is the newest output, so y[12 - i] is the one i samples back.
            for (int i = 1; i <= 12; ++i) acc -= a[i] * d->y[12 - i];
            std::memmove(d->y, d->y + 1, sizeof(float) * 11);
            d->y[11] = acc;
            out[12 * blk + n] = acc;
        }
    }
}

namespace {

// stage must stay the first member, because the render functions cast the VeskStage pointer back
// to this type.
struct TenvoxSource {
    VeskStage stage;
    TenvoxDecoder dec;
    const uint8_t* data;
    const uint8_t* limit;
    int32_t length, pos;
    float frame[432];
    int frameleft, frameat;
    int stream, channel;
    int chunkleft, lastcall;
    int started;
};

int take(TenvoxSource* s, float* out, int n) {
    int k = s->frameleft < n ? s->frameleft : n;
    std::memcpy(out, s->frame + s->frameat, sizeof(float) * size_t(k));
    s->frameat += k;
    s->frameleft -= k;
    return k;
}

// The end is reported one call late: the call that delivers the last samples pads with silence and
// returns 1, and the next returns -1.
int whole(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<TenvoxSource*>(st);
    if (s->pos >= s->length) return -1;
    int got = 0;
    while (got < n && s->pos < s->length) {
        if (s->frameleft == 0) {
            TENVOX_frame(&s->dec, s->frame);
            s->frameleft = 432;
            s->frameat = 0;
        }
        int want = std::min(n - got, s->length - s->pos);
        int k = take(s, out + got, want);
        got += k;
        s->pos += k;
    }
    for (int i = got; i < n; ++i) out[i] = 0.0f;
    if (got < n) s->pos = s->length;
    return 1;
}

int streamed(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<TenvoxSource*>(st);
    // Samples are reported as played only when the next call comes, and silence added as padding
    // is not counted.
    if (s->lastcall > 0) VESK_chunkplayed(s->stream, s->channel, s->lastcall);
    s->lastcall = 0;
    int got = 0;
    while (got < n) {
        if (s->chunkleft <= 0) {
            int samples = 0, first = 0;
            const uint8_t* end = nullptr;
            const uint8_t* d = VESK_nextchunk(s->stream, s->channel, &samples, &first, &end);
            if (!d) break;
            if (d == reinterpret_cast<const uint8_t*>(intptr_t(-1))) continue;
            if (end && d >= end) continue;
            // A nonzero first byte, or the first chunk of all, restarts the decoder with a new
            // header and drops leftover samples. Otherwise they are kept: a 500-sample chunk
            // decodes two frames, and the 364 left over are the first samples of the next chunk.
            if (d[0] != 0 || !s->started) {
                TENVOX_init(&s->dec, d + 1, end ? end : d + 0x7FFFFFFF, 0);
                s->frameleft = 0;
                s->started = 1;
            } else {
                TENVOX_continue(&s->dec, d + 1, end ? end : d + 0x7FFFFFFF);
            }
            s->chunkleft = samples;
            continue;
        }
        if (s->frameleft == 0) {
            TENVOX_frame(&s->dec, s->frame);
            s->frameleft = 432;
            s->frameat = 0;
        }
        int k = take(s, out + got, std::min(n - got, s->chunkleft));
        s->chunkleft -= k;
        got += k;
    }
    // 0 means nothing now, not the end; this function never reports an end.
    if (got == 0) return 0;
    for (int i = got; i < n; ++i) out[i] = 0.0f;
    s->lastcall = got;
    s->pos += got;
    return got;
}

}  // namespace

VeskStage* VESK_maketenvox(int mode, const uint8_t* data, int32_t length, int stream, int channel, const uint8_t* limit) {
    if (mode == 1) return nullptr;
    if (mode == 0 && !data) return nullptr;
    auto* s = static_cast<TenvoxSource*>(VESK_heapalloc(sizeof(TenvoxSource)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->stage.render = mode == 0 ? whole : streamed;
    s->data = data;
    s->limit = limit;
    s->length = length;
    s->stream = stream;
    s->channel = channel;
    // Streamed sources skip this, as their header comes with the first chunk.
    if (mode == 0) TENVOX_init(&s->dec, data, limit ? limit : data + 0x7FFFFFFF, 0);
    return &s->stage;
}

int VESK_tenvoxposition(VeskStage* st) { return st ? reinterpret_cast<TenvoxSource*>(st)->pos : 0; }
