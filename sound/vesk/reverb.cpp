// Environment effects: the software reverb of damped all-pass filters in
// three stages, fed by the mixer's send hook and mixed back by its process
// hook; the hardware listener reverb is never offered by this device.
#include "sound/vesk/internal.h"
#include "sound/vesk/mixer.h"

#include <algorithm>
#include <cstring>

namespace {

// Tag "FX", counts 4, 0, 0, decay 250, then (delay ms, g, x).
const uint8_t kDefault[] = {'F', 'X', 0, 0, 4, 0, 0, 250, 0, 100, 64, 0, 0, 70, 64, 95, 0, 49, 76, 0, 0, 34, 76, 95};

// A delay line with a one-pole low-pass in its feedback path. read and write start at length and
// count down; a value below 1 wraps back to length, and cell read - 1 is the next one used.
struct Filter {
    int32_t write, read, length;
    float* delay;
    float g, ng, s, a1, a0;
};

// The filters of the three stages lie one after another in f, counts[st] of them per stage, and nf
// is how many own a delay line. idle counts process calls since the last non-zero send.
struct Reverb {
    int counts[3];
    Filter f[11];
    int nf;
    float input[VESK_BLOCK];
    float buf1[VESK_BLOCK], buf2[VESK_BLOCK];
    int idle;
    int built;
};
Reverb g_rev;
int g_flags;
int g_eax[3] = {0, -1, -1};

bool is_prime(int n) {
    if (n < 2) return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0) return false;
    return true;
}

int next_prime(int n) {
    while (!is_prime(n)) ++n;
    return n;
}

// Each delay cell is read and then overwritten in the same step, so a stored value returns length
// samples later. in and out may be the same buffer, because v is fetched before out is written.
void filter_run(Filter& f, int n, const float* in, float* out) {
    int done = 0;
    while (done < n) {
        if (f.write < 1) f.write = f.length;
        if (f.read < 1) f.read = f.length;
        // A run stops where the line wraps, so the inner loop needs no wrap test: with length 5
        // and n 12 the runs are 5, 5 and 2, leaving read at 3.
        int run = std::min(n - done, std::min(f.write, f.read));
        for (int i = 0; i < run; ++i) {
            float& e = f.delay[f.read - 1 - i];
            float v = in[done + i];
            float y = e - f.g * v;
            float w = v + f.g * y;
            f.s = f.a1 * f.s + f.a0 * w;
            e = f.s;
            out[done + i] = y;
        }
        f.write -= run;
        f.read -= run;
        done += run;
    }
}

void send(const float* samples, int n, int gain, int offset) {
    // A zero gain leaves idle alone, so voices without a send don't keep the reverb running.
    if (!gain) return;
    float g = float(gain) * (1.0f / 32767.0f);
    float* in = g_rev.input + offset;
    for (int i = 0; i < n; ++i) in[i] += g * samples[i];
    g_rev.idle = 0;
}

void process(float* const* buses, int outputs, int n) {
    // Until 2000 calls pass without a send, the filters keep running on silence so the tail can
    // ring out.
    if (++g_rev.idle >= 2000) return;
    int k = 0;
    for (int i = 0; i < g_rev.counts[0]; ++i, ++k) filter_run(g_rev.f[k], n, g_rev.input, g_rev.input);
    for (int st = 1; st <= 2; ++st) {
        float* out = st == 1 ? g_rev.buf1 : g_rev.buf2;
        // Both later stages start from the first stage's result, so g_rev.input must stay
        // unchanged until both have run.
        for (int i = 0; i < g_rev.counts[st]; ++i, ++k) filter_run(g_rev.f[k], n, i == 0 ? g_rev.input : out, out);
    }
    for (int j = 0; j < outputs; ++j) {
        const float* src = (j & 1) && g_rev.counts[2] ? g_rev.buf2 : g_rev.counts[1] ? g_rev.buf1 : g_rev.input;
        for (int i = 0; i < n; ++i) buses[j][i] += src[i];
    }
    // send adds into this buffer, so it must be zero again before the next block.
    std::memset(g_rev.input, 0, sizeof(float) * size_t(n));
}

// Effect data fits when its counts total 11 or fewer and its records lie
// inside the bytes given.
bool data_fits(const uint8_t* d, uint32_t size) {
    if (!d || (size != 0 && size < 8)) return false; // the header itself must be there
    int total = d[4] + d[5] + d[6];
    if (total > 11) return false;
    // Size 0 stands for an unknown length, so then only the counts are checked.
    return size == 0 || uint64_t(8 + 4 * total) <= size;
}

}  // namespace

int VESK_reverbbuild(int rate, const uint8_t* data, uint32_t size) {
    VESK_reverbfree();
    if (!data_fits(data, size)) {
        data = kDefault;
        size = sizeof kDefault;
    }
    // 250 gives exactly 1.0 and 0 gives about 0.29; a0 and a1 of each filter add up to this value.
    float Dp = (float(data[7]) + 100.0f) / 350.0f;
    int k = 0;
    for (int st = 0; st < 3; ++st) {
        g_rev.counts[st] = data[4 + st];
        for (int i = 0; i < g_rev.counts[st]; ++i, ++k) {
            const uint8_t* r = data + 8 + 4 * k;
            int ms = int16_t(uint16_t(r[0] << 8 | r[1]));
            // Different prime lengths share no factor, so their echoes rarely coincide: 100 ms at
            // 22050 Hz is 2205 samples, raised to 2207. The floor of 3 covers zero and negative
            // delays.
            int len = next_prime(std::max(3, int(int64_t(rate) * ms / 1000)));
            Filter& f = g_rev.f[k];
            f = Filter{};
            f.length = f.write = f.read = len;
            f.delay = static_cast<float*>(VESK_heapalloc(sizeof(float) * size_t(len)));
            if (!f.delay) {
                // Only the k filters before this one own memory, so the free must stop there.
                g_rev.nf = k;
                VESK_reverbfree();
                return -1;
            }
            std::memset(f.delay, 0, sizeof(float) * size_t(len));
            // Gains and damping beyond unity would make the loops run away.
            f.g = std::clamp(float(int8_t(r[2])) / 127.0f, -1.0f, 1.0f);
            f.ng = -f.g;
            float x = std::clamp(float(int8_t(r[3])) / 127.0f, 0.0f, 1.0f);
            f.a1 = x * Dp;
            f.a0 = (1.0f - x) * Dp;
        }
    }
    g_rev.nf = k;
    g_rev.built = 1;
    VESK_reverbreset();
    return 0;
}

void VESK_reverbfree() {
    for (int i = 0; i < g_rev.nf; ++i) {
        VESK_heapfree(g_rev.f[i].delay);
        g_rev.f[i].delay = nullptr;
    }
    g_rev.nf = 0;
    g_rev.counts[0] = g_rev.counts[1] = g_rev.counts[2] = 0;
    g_rev.built = 0;
}

void VESK_reverbreset() {
    // Starting at the limit makes process return at once until the first send.
    g_rev.idle = 2000;
    std::memset(g_rev.input, 0, sizeof g_rev.input);
}

// Returns the full filter count even when max is smaller, so a caller can detect a short array.
int VESK_reverbdelays(int* lengths, int max) {
    for (int i = 0; i < g_rev.nf && i < max; ++i) lengths[i] = g_rev.f[i].length;
    return g_rev.nf;
}

int VESK_reverbidle() { return g_rev.idle; }

namespace {

const VeskPropertySet* g_eaxset = nullptr;
int g_eaxon = 0;

struct EaxMap {
    int id, environment;
};
const EaxMap EAX_MAP[] = {
    {2, 1},   {3, 11},  {5, 4},   {10, 2},  {13, 19}, {15, 15}, {17, 17}, {20, 16}, {23, 20}, {25, 12},
    {27, 14}, {30, 0},  {32, 5},  {33, 3},  {34, 18}, {35, 21}, {36, 8},  {37, 13}, {38, 6},  {40, 7},
    {50, 9},  {55, 10}, {60, 22}, {70, 24}, {73, 23}, {76, 25},
};

int eax_set(int property, const void* value) { return g_eaxset->set(g_eaxset->context, property, value, 4); }

}  // namespace

void VESK_seteaxdevice(const VeskPropertySet* set) {
    VESK_lock();
    g_eaxset = set;
    // eax_set uses g_eaxset unchecked, so g_eaxon must not stay set without it.
    if (!set) g_eaxon = 0;
    VESK_unlock();
}

int VESK_eaxopen(int want) {
    VESK_lock();
    g_eaxon = 0;
    // Both getting and setting the reverb properties, or no listener.
    if (want && g_eaxset && g_eaxset->support && g_eaxset->set && (g_eaxset->support(g_eaxset->context) & 3) == 3) {
        // Must be set before the call, since VESK_eaxenvironment sends nothing while it is 0.
        g_eaxon = 1;
        VESK_eaxenvironment(g_eax[0], g_eax[1], g_eax[2]); // the last request, kept while closed
    }
    int on = g_eaxon;
    VESK_unlock();
    return on;
}

void VESK_eaxclose() {
    VESK_lock();
    g_eaxon = 0;
    VESK_unlock();
}

int VESK_eaxenvironment(int id, int decay, int damping) {
    // Stored for a listener opened later, also while there is none.
    g_eax[0] = id;
    g_eax[1] = decay;
    g_eax[2] = damping;
    if (!g_eaxon) return -1;
    int32_t environment = 9;
    float volume = 1.0f;
    if (id == 0 || id == 1) {
        environment = 1;
        volume = 0.0f; // the software reverb plays the room
        decay = damping = -1;
    } else if (id == 55 || (id >= 100 && id <= 120)) {
        environment = 10;
    } else {
        for (const EaxMap& m : EAX_MAP)
            if (m.id == id) environment = m.environment;
    }
    if (eax_set(1, &environment) < 0 || eax_set(2, &volume) < 0) return -1;
    if (decay != -1) {
        // The factor is 100 / 2^24, so a decay of 1048576 becomes 6.25.
        float seconds = float(double(decay) * 5.9604644775390625e-6);
        if (eax_set(3, &seconds) < 0) return -1;
    }
    if (damping != -1) {
        uint32_t bits = 0x33800001; // just above 2^-24
        float scale;
        std::memcpy(&scale, &bits, 4);
        float value = float(damping) * scale;
        if (eax_set(4, &value) < 0) return -1;
    }
    return 0;
}

void VESK_applyeffect(int flags, int id) {
    VESK_lock();
    // Here the data field carries the decay as a number; for the software reverb below it is a
    // real pointer.
    if (flags & 0x80) VESK_eaxenvironment(id, int(reinterpret_cast<intptr_t>(g_vesk.effect.data)), g_vesk.effect.setting[0]);
    if (flags & 0x10) {
        if (id == 0) {
            // The hooks go first so that the mixer is not left pointing at a reverb whose delay
            // lines are gone.
            VESK_sendhook = nullptr;
            VESK_processhook = nullptr;
            VESK_reverbfree();
        } else {
            // Ids other than 0 and 1 pass null, which makes VESK_reverbbuild take kDefault.
            const uint8_t* data = id == 1 ? static_cast<const uint8_t*>(g_vesk.effect.data) : nullptr;
            if (VESK_reverbbuild(g_vesk.config.set.rate, data, id == 1 ? g_vesk.effect.datasize : 0) == 0) {
                VESK_sendhook = send;
                VESK_processhook = process;
            }
        }
    }
    VESK_unlock();
}

int VESK_deviceeffect(int flags) {
    g_flags = flags;
    if (g_vesk.running) VESK_applyeffect(flags, g_vesk.effect.id);
    return 0;
}
