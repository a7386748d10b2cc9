// The time-stretch stage: segments of L frames passed on, partly repeated or
// partly skipped at precomputed splice lags, joined by linear crossfades,
// with a running drift that keeps the output at the wanted length.
#include "sound/vesk/mixer.h"

#include "sound/vesk/internal.h"

#include <cmath>
#include <cstring>

namespace {

enum { PLAIN = 0, REPEAT = 1, SKIP = 2 };

struct Stretch {
    VeskStage stage;
    const uint8_t* table;
    uint32_t tablelen;
    uint32_t cursor; // byte index of the next segment byte
    int stream;
    float x, drift;
    int L;
    int32_t remaining, held, pending, readidx;
    int ended; // upstream's end result once it came, else 0
    float hold[510];
    float out[1020];
};

struct Decision {
    int kind, R;
};

uint8_t lag_at(const Stretch* s, uint32_t cursor) { return cursor < s->tablelen ? s->table[cursor] : 0; }

// One segment's decision on the given cursor, drift and remaining.
Decision decide(const Stretch* s, uint32_t* cursor, float* drift, int32_t remaining) {
    int L = s->L;
    if (remaining < 2 * L) return {PLAIN, 0};
    int R = L / 2 + lag_at(s, *cursor);
    float d = float(*drift + L - s->x * L);
    if (s->x < 1.0f) {
        float a = float(*drift + (2 * L - R) - 2 * s->x * L);
        if (std::fabs(d) >= std::fabs(a)) {
            *drift = a;
            *cursor += 2;
            return {SKIP, R};
        }
    } else {
        float a = float(*drift + (L + R) - s->x * L);
        if (std::fabs(d) >= std::fabs(a)) {
            *drift = a;
            *cursor += 1;
            return {REPEAT, R};
        }
    }
    *drift = d;
    *cursor += 1;
    return {PLAIN, 0};
}

int input_needed(const Stretch* s, int n) {
    if (s->pending >= n) return 0;
    int wanted = n - s->pending;
    uint32_t cursor = s->cursor;
    float drift = s->drift;
    int32_t rem = s->remaining;
    int count = 0, last = PLAIN;
    int L = s->L;
    while (wanted > 0 && rem >= L) {
        Decision d = decide(s, &cursor, &drift, rem);
        int in = d.kind == SKIP ? 2 * L : L;
        int outn = d.kind == PLAIN ? L : d.kind == REPEAT ? L + d.R : 2 * L - d.R;
        count += in;
        rem -= in;
        wanted -= outn;
        last = d.kind;
    }
    if (last == REPEAT && wanted <= 0) count += L;
    // What the table no longer covers passes straight, the rest of the call too.
    if (wanted > 0) count += wanted;
    count -= s->held;
    return count > 0 ? count : 0;
}

void move_pending(Stretch* s, float*& out, int& n) {
    int k = s->pending < n ? s->pending : n;
    std::memcpy(out, s->out + s->readidx, sizeof(float) * size_t(k));
    out += k;
    n -= k;
    s->pending -= k;
    s->readidx += k;
}

// Input kept after a repeat goes out as it was read.
void move_held(Stretch* s, float*& out, int& n) {
    int k = s->held < n ? s->held : n;
    std::memcpy(out, s->hold, sizeof(float) * size_t(k));
    if (k < s->held) std::memmove(s->hold, s->hold + k, sizeof(float) * size_t(s->held - k));
    s->held -= k;
    out += k;
    n -= k;
}

// Upstream ended (result below 0): what the stage still holds goes out, the
// rest of the call is silence, and every later call reports the end.
int finish(Stretch* s, int result, float* out, int n) {
    s->ended = result;
    s->remaining = 0;
    int left = n;
    move_pending(s, out, left);
    move_held(s, out, left);
    if (left == n) return result;
    std::memset(out, 0, sizeof(float) * size_t(left));
    return n;
}

int render(VeskStage* st, int n, float* scratch, float* outp, int tag) {
    auto* s = reinterpret_cast<Stretch*>(st);
    VeskStage* up = s->stage.next;
    if (s->ended) return finish(s, s->ended, outp, n);
    if (s->remaining <= 0) {
        // Used up: what is still waiting goes out first, then the signal
        // passes. Upstream renders behind those frames, so that "nothing
        // now" leaves them waiting for the next call.
        int waiting = s->pending + s->held;
        if (waiting < n) {
            int r = up ? up->render(up, n - waiting, scratch, outp + waiting, tag) : -1;
            if (r == 0) return 0;
            if (r < 0) return finish(s, r, outp, n);
        }
        float* out = outp;
        int left = n;
        move_pending(s, out, left);
        move_held(s, out, left);
        return n;
    }
    int need = input_needed(s, n);
    if (s->stream >= 0 && VESK_platformqueued(s->stream) < need) return 0;
    int avail = 0;
    if (need > 0) {
        int r = up ? up->render(up, need, outp, scratch, tag) : -1;
        if (r == 0) return 0; // nothing consumed: the next call asks again
        if (r < 0) return finish(s, r, outp, n);
        avail = need;
    }
    const float* in = scratch;
    int inpos = 0;
    float* out = outp;
    int left = n;
    move_pending(s, out, left);
    int L = s->L;
    int last = PLAIN;
    auto input = [&](int i) -> float { return inpos + i < avail ? in[inpos + i] : 0.0f; };
    while (left > 0 && s->remaining >= L) {
        Decision d = decide(s, &s->cursor, &s->drift, s->remaining);
        bool fromhold = s->held == L;
        auto A = [&](int i) { return fromhold ? s->hold[i] : input(i); };
        auto B = [&](int i) { return fromhold ? input(i) : input(L + i); };
        auto S = [&](int i) { return i < L ? A(i) : B(i - L); };
        float* o = s->out;
        if (d.kind == PLAIN) {
            for (int k = 0; k < L; ++k) o[k] = A(k);
            s->pending = L;
            s->remaining -= L;
            if (!fromhold) inpos += L;
        } else if (d.kind == REPEAT) {
            for (int k = 0; k < d.R; ++k) o[k] = A(k);
            float w = 1.0f, step = -1.0f / float(L);
            for (int k = 0; k < L; ++k) {
                o[d.R + k] = (1.0f - w) * A(k) + w * S(k + d.R);
                w += step;
            }
            s->pending = L + d.R;
            s->remaining -= L;
            if (!fromhold) inpos += L;
        } else {
            float w = 0.0f, step = 1.0f / float(L);
            for (int k = 0; k < L; ++k) {
                o[k] = (1.0f - w) * A(k) + w * S(k + d.R);
                w += step;
            }
            for (int k = d.R; k < L; ++k) o[L + k - d.R] = B(k);
            s->pending = 2 * L - d.R;
            s->remaining -= 2 * L;
            inpos += fromhold ? L : 2 * L;
        }
        s->held = 0;
        s->readidx = 0;
        last = d.kind;
        move_pending(s, out, left);
    }
    if (last == REPEAT && left == 0) {
        for (int k = 0; k < L; ++k) s->hold[k] = input(k);
        s->held = L;
        inpos += L;
    }
    if (left > 0) {
        // The table ends inside this call: the rest passes straight.
        int from_hold = left;
        move_held(s, out, left);
        from_hold -= left;
        for (int k = 0; k < left; ++k) out[k] = input(k);
        inpos += left;
        s->remaining -= left + from_hold;
        if (s->remaining < 0) s->remaining = 0;
    }
    return n;
}

}  // namespace

// Checks a table: L = 2h within 2..510, and every lag within L.
static bool table_fits(const uint8_t* t, uint32_t len) {
    if (!t || len < 6) return false;
    int L = 2 * t[1];
    if (L <= 0 || L > 510) return false;
    int32_t frames = int32_t(uint32_t(t[2]) << 24 | uint32_t(t[3]) << 16 | uint32_t(t[4]) << 8 | t[5]);
    if (frames < 0) return false;
    int64_t segments = frames / L - 1;
    if (segments > 0 && 6 + segments > int64_t(len)) return false;
    for (int64_t i = 0; i < segments; ++i)
        if (t[6 + i] > L / 2) return false;
    return true;
}

VeskStage* VESK_makestretch(const uint8_t* table, uint32_t length, int stream) {
    auto* s = static_cast<Stretch*>(VESK_heapalloc(sizeof(Stretch)));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof *s);
    s->stage.render = render;
    s->stream = stream;
    s->x = 1.0f;
    s->cursor = 6;
    if (table_fits(table, length)) {
        s->table = table;
        s->tablelen = length;
        s->L = 2 * table[1];
        s->remaining = int32_t(uint32_t(table[2]) << 24 | uint32_t(table[3]) << 16 | uint32_t(table[4]) << 8 | table[5]);
    }
    return &s->stage;
}

void VESK_stretchfactor(VeskStage* st, int speed) {
    if (!st) return;
    auto* s = reinterpret_cast<Stretch*>(st);
    float x = float(speed) / 4096.0f;
    s->x = x < 0.5f ? 0.5f : x > 2.0f ? 2.0f : x;
}

int VESK_stretchremaining(VeskStage* st) { return st ? reinterpret_cast<Stretch*>(st)->remaining : 0; }
