// Source stages: the sample decoders (16- and 8-bit PCM, QVXA ADPCM), each
// whole, looped or streamed from a platform stream.
#include "sound/vesk/mixer.h"

#include "sound/vesk/internal.h"
#include "sound/vesk/tenvox.h"

#include <cstring>

namespace {

// QVXA filter pairs; filters above 3 decode as filter 0 and shifts above 12
// as 12, so no value reads past the tables.
const float kC1[4] = {0.0f, 0.9375f, 1.796875f, 1.53125f};
const float kC2[4] = {0.0f, 0.0f, -0.8125f, -0.859375f};

struct Source {
    VeskStage stage;
    int codec, mode;
    const uint8_t* data;
    const uint8_t* limit; // end of the bytes the source may read
    int32_t length, loopstart, loopend;
    int32_t pos;      // frames produced (whole sources: next sample)
    int stream, channel;
    // QVXA
    float h1, h2;
    float left[56];   // a decoded block; at a loop end, its tail plus the restarted block
    int nleft, leftat;
    float lh1, lh2;   // history at the block holding the loop start
    int loopmode;
    // Streamed
    const uint8_t* chunk;
    const uint8_t* chunkend;
    int chunkleft;    // samples left in the chunk
    int chunkat;      // samples taken from the chunk (QVXA: block-relative)
    int lastcall;     // frames produced by the previous call
};

float pcm_sample(const Source* s, const uint8_t* base, int32_t i) {
    if (s->codec == 9) return float(int8_t(base[i])) * 256.0f;
    int16_t v;
    std::memcpy(&v, base + 2 * size_t(i), 2);
    return float(v);
}

int bytes_per(const Source* s) { return s->codec == 9 ? 1 : 2; }

// Samples of a PCM channel that really lie in its data.
int32_t pcm_available(const Source* s) {
    if (!s->limit) return s->length;
    int64_t n = (s->limit - s->data) / bytes_per(s);
    return n < s->length ? int32_t(n > 0 ? n : 0) : s->length;
}

int pcm_whole(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    if (s->pos >= s->length) return -1;
    int32_t have = pcm_available(s);
    int32_t k = s->pos < have ? have - s->pos : 0;
    if (k > n) k = n;
    for (int i = 0; i < k; ++i) out[i] = pcm_sample(s, s->data, s->pos + i);
    for (int i = k; i < n; ++i) out[i] = 0.0f;
    s->pos += n;
    return 1;
}

int pcm_loop(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    int32_t have = pcm_available(s);
    int32_t end = s->loopend < have ? s->loopend : have - 1;
    int32_t start = s->loopstart >= 0 && s->loopstart <= end ? s->loopstart : 0;
    for (int i = 0; i < n; ++i) {
        if (s->pos > end) s->pos = start;
        out[i] = end >= 0 ? pcm_sample(s, s->data, s->pos) : 0.0f;
        ++s->pos;
    }
    return 1;
}

// Streamed sources take chunks of their channel from the platform stream.
bool next_chunk(Source* s, bool qvxa) {
    int samples = 0, first = 0;
    const uint8_t* end = nullptr;
    const uint8_t* d = VESK_nextchunk(s->stream, s->channel, &samples, &first, &end);
    if (!d) return false;
    if (d == reinterpret_cast<const uint8_t*>(intptr_t(-1))) {
        s->chunk = nullptr;
        s->chunkleft = 0;
        return true; // no data for this channel: try the next
    }
    s->chunk = d;
    s->chunkend = end;
    s->chunkleft = samples;
    s->chunkat = 0;
    if (qvxa) {
        int16_t a = 0, b = 0;
        if (!end || end - d >= 4) {
            std::memcpy(&a, d, 2);
            std::memcpy(&b, d + 2, 2);
        }
        s->h1 = a;
        s->h2 = b;
        s->chunk = d + 4;
        s->nleft = 0;
    }
    if (end && (qvxa || s->codec == 7 || s->codec == 8 || s->codec == 9)) {
        // A count that claims more than the bytes hold plays what they hold.
        int64_t bytes = end - s->chunk;
        int64_t fits = qvxa ? bytes / 15 * 28 : bytes / bytes_per(s);
        if (fits < 0) fits = 0;
        if (s->chunkleft > fits) s->chunkleft = int(fits);
    }
    return true;
}

int pcm_stream(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    if (s->lastcall > 0) VESK_chunkplayed(s->stream, s->channel, s->lastcall);
    s->lastcall = 0;
    int got = 0;
    while (got < n) {
        if (s->chunkleft <= 0) {
            if (!next_chunk(s, false)) break;
            continue;
        }
        int k = n - got < s->chunkleft ? n - got : s->chunkleft;
        for (int i = 0; i < k; ++i) out[got + i] = pcm_sample(s, s->chunk, s->chunkat + i);
        s->chunkat += k;
        s->chunkleft -= k;
        got += k;
    }
    if (got == 0) return 0;
    for (int i = got; i < n; ++i) out[i] = 0.0f;
    s->lastcall = got;
    s->pos += got;
    return got;
}

// Decodes one 15-byte block into dst (28 samples).
void qvxa_block(const uint8_t* b, float* dst, float* h1, float* h2) {
    int k = b[0] >> 4, sh = b[0] & 15;
    if (k > 3) k = 0;
    if (sh > 12) sh = 12;
    float c1 = kC1[k], c2 = kC2[k];
    float y1 = *h1, y2 = *h2;
    for (int i = 0; i < 28; ++i) {
        int byte = b[1 + i / 2];
        int v = (i & 1) ? (byte & 15) : (byte >> 4);
        if (v >= 8) v -= 16;
        float y = c1 * y1 + c2 * y2 + float((v * 4096) >> sh);
        dst[i] = y;
        y2 = y1;
        y1 = y;
    }
    *h1 = y1;
    *h2 = y2;
}

bool block_fits(const Source* s, const uint8_t* b) { return !s->limit || b + 15 <= s->limit; }

int take_left(Source* s, float* out, int n) {
    int k = s->nleft < n ? s->nleft : n;
    std::memcpy(out, s->left + s->leftat, sizeof(float) * size_t(k));
    s->leftat += k;
    s->nleft -= k;
    return k;
}

// Decodes the block holding sample m of the whole data.
void qvxa_at(Source* s, int32_t m, float* dst) {
    const uint8_t* b = s->data + size_t(m / 28) * 15;
    if (block_fits(s, b)) qvxa_block(b, dst, &s->h1, &s->h2);
    else std::memset(dst, 0, 28 * sizeof(float));
}

int qvxa_whole(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    if (s->pos >= s->length) return -1;
    int got = take_left(s, out, n);
    float block[28];
    while (got < n && s->pos < s->length) {
        qvxa_at(s, s->pos, block);
        int k = 28;
        if (s->length - s->pos < k) k = s->length - s->pos;
        int use = n - got < k ? n - got : k;
        std::memcpy(out + got, block, sizeof(float) * size_t(use));
        if (use < k) {
            std::memcpy(s->left, block + use, sizeof(float) * size_t(k - use));
            s->nleft = k - use;
            s->leftat = 0;
        }
        got += use;
        s->pos += 28;
    }
    for (int i = got; i < n; ++i) out[i] = 0.0f;
    return 1;
}

int qvxa_loop(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    int32_t ls = s->loopstart < 0 ? 0 : s->loopstart;
    int32_t le = s->loopend;
    int32_t lsblock = ls / 28 * 28;
    int got = 0;
    float block[28];
    while (got < n) {
        got += take_left(s, out + got, n - got);
        if (got >= n) break;
        // s->pos: the first sample of the next block to decode.
        if (s->pos == lsblock && !s->loopmode) {
            s->lh1 = s->h1;
            s->lh2 = s->h2;
            s->loopmode = 1;
        }
        qvxa_at(s, s->pos, block);
        if (s->pos <= le && le < s->pos + 28) {
            // The block with the loop end: keep up to it, then restart the
            // loop-start block from the kept history.
            int to = le - s->pos + 1;
            std::memcpy(s->left, block, sizeof(float) * size_t(to));
            s->h1 = s->lh1;
            s->h2 = s->lh2;
            float again[28];
            qvxa_at(s, lsblock, again);
            int k = ls - lsblock;
            std::memcpy(s->left + to, again + k, sizeof(float) * size_t(28 - k));
            s->nleft = to + 28 - k;
            s->leftat = 0;
            s->pos = lsblock + 28;
            continue;
        }
        std::memcpy(s->left, block, sizeof block);
        s->nleft = 28;
        s->leftat = 0;
        s->pos += 28;
    }
    return 1;
}

int qvxa_stream(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    if (s->lastcall > 0) VESK_chunkplayed(s->stream, s->channel, s->lastcall);
    s->lastcall = 0;
    int got = 0;
    float block[28];
    while (got < n) {
        got += take_left(s, out + got, n - got);
        if (got >= n) break;
        if (s->chunkleft <= 0) {
            if (!next_chunk(s, true)) break;
            continue;
        }
        const uint8_t* b = s->chunk + size_t(s->chunkat / 28) * 15;
        if (s->chunkend && b + 15 > s->chunkend) {
            s->chunkleft = 0;
            continue;
        }
        qvxa_block(b, block, &s->h1, &s->h2);
        int k = s->chunkleft < 28 ? s->chunkleft : 28;
        s->chunkat += 28;
        s->chunkleft -= k;
        int use = n - got < k ? n - got : k;
        std::memcpy(out + got, block, sizeof(float) * size_t(use));
        if (use < k) {
            std::memcpy(s->left, block + use, sizeof(float) * size_t(k - use));
            s->nleft = k - use;
            s->leftat = 0;
        }
        got += use;
    }
    if (got == 0) return 0;
    for (int i = got; i < n; ++i) out[i] = 0.0f;
    s->lastcall = got;
    s->pos += got;
    return got;
}

// A stream of a codec without a decoder: silence for as many samples as its
// chunks hold, so that its entries play out and the queue moves on.
int silent_stream(VeskStage* st, int n, float*, float* out, int) {
    auto* s = reinterpret_cast<Source*>(st);
    if (s->lastcall > 0) VESK_chunkplayed(s->stream, s->channel, s->lastcall);
    s->lastcall = 0;
    int got = 0;
    while (got < n) {
        if (s->chunkleft <= 0) {
            if (!next_chunk(s, false)) break;
            continue;
        }
        int k = n - got < s->chunkleft ? n - got : s->chunkleft;
        s->chunkat += k;
        s->chunkleft -= k;
        got += k;
    }
    if (got == 0) return 0;
    for (int i = 0; i < n; ++i) out[i] = 0.0f;
    s->lastcall = got;
    s->pos += got;
    return got;
}

}  // namespace

VeskStage* VESK_makesource(int codec, int mode, const uint8_t* data, int32_t length, int32_t loopstart,
                           int32_t loopend, int stream, int channel, const uint8_t* limit) {
    if (codec == 4) return VESK_maketenvox(mode, data, length, stream, channel, limit);
    VeskRenderFn fn = nullptr;
    bool pcm = codec == 7 || codec == 8 || codec == 9;
    if (pcm) fn = mode == 0 ? pcm_whole : mode == 1 ? pcm_loop : pcm_stream;
    else if (codec == 10) fn = mode == 0 ? qvxa_whole : mode == 1 ? qvxa_loop : qvxa_stream;
    else if (mode == 2) fn = silent_stream;
    if (!fn) return nullptr;
    if (mode != 2 && !data) return nullptr;
    auto* s = static_cast<Source*>(VESK_heapalloc(sizeof(Source)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->stage.render = fn;
    s->codec = codec;
    s->mode = mode;
    s->data = data;
    s->limit = limit;
    s->length = length;
    s->loopstart = loopstart;
    s->loopend = loopend;
    s->stream = stream;
    s->channel = channel;
    return &s->stage;
}

int VESK_sourceposition(VeskStage* st) {
    if (!st) return 0;
    if (st->render != pcm_whole && st->render != pcm_loop && st->render != pcm_stream && st->render != qvxa_whole &&
        st->render != qvxa_loop && st->render != qvxa_stream && st->render != silent_stream)
        return VESK_tenvoxposition(st);
    auto* s = reinterpret_cast<Source*>(st);
    if (s->mode == 2) return s->pos;
    return s->pos < s->length || s->mode == 1 ? s->pos : s->length;
}
