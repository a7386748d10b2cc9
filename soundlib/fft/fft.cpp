#include "soundlib/fft/fft.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr long double PI = 3.141592653589793238462643383279502884L;

[[noreturn]] void nullarray(const char* name) {
    std::fprintf(stderr, "Error in fft_float():  %s == NULL\n", name);
    std::exit(1);
}

// What a transform size needs every time: the bit-reversed positions and
// each pass's twiddles, as the rotation recurrence produces them (so a
// cached plan gives the same outputs as working them out afresh). Kept per
// thread for the last size used.
struct PLAN {
    uint32_t n = 0;
    std::vector<uint32_t> reversed;
    std::vector<double> twiddle[2]; // forward, inverse: (cr, ci) pairs, pass by pass
};

void makeplan(PLAN& p, uint32_t n) {
    p.n = n;
    const uint32_t bits = SONDROI_bitsneeded(n);
    p.reversed.resize(n);
    for (uint32_t i = 0; i < n; i++) p.reversed[i] = SONDROI_reversebits(i, bits);
    for (int inverse = 0; inverse < 2; inverse++) {
        std::vector<double>& t = p.twiddle[inverse];
        t.clear();
        t.reserve(2 * (size_t)n);
        // The twiddle advances by a rotation through theta, computed in
        // extended precision so that its error does not grow along a block.
        const long double numerator = inverse ? -2.0L * PI : 2.0L * PI;
        for (uint32_t size = 2; size <= n; size <<= 1) {
            long double theta = numerator / (long double)size;
            long double sn = std::sin(theta / 2.0L);
            long double a = 2.0L * sn * sn, b = std::sin(theta);
            long double wr = 1.0L, wi = 0.0L;
            for (uint32_t m = 0; m < size / 2; m++) {
                t.push_back((double)wr);
                t.push_back((double)wi);
                long double nr = wr - (wr * a + wi * b);
                wi = wi - (wi * a - wr * b);
                wr = nr;
            }
        }
    }
}

} // namespace

int SONDROI_ispoweroftwo(uint32_t n) {
    return n >= 2 && (n & (n - 1)) == 0;
}

uint32_t SONDROI_bitsneeded(uint32_t n) {
    if (n < 2) {
        std::fprintf(stderr, ">>> Hosed in fftmisc.c: NumberOfBitsNeeded(%d)\n", (int)n);
        std::exit(1);
    }
    for (uint32_t i = 0;; i++)
        if (n & (1u << i)) return i;
}

uint32_t SONDROI_reversebits(uint32_t index, uint32_t bits) {
    uint32_t r = 0;
    for (uint32_t i = 0; i < bits; i++) {
        r = (r << 1) | (index & 1);
        index >>= 1;
    }
    return r;
}

double SONDROI_indextofrequency(uint32_t n, uint32_t k) {
    if (k >= n) return 0.0;
    if (k > n / 2) return -(double)(n - k) / (double)n;
    return (double)k / (double)n;
}

void fft_float(uint32_t n, int inverse, const float* realin, const float* imagin, float* realout,
               float* imagout) {
    if (!SONDROI_ispoweroftwo(n)) {
        std::fprintf(stderr, "Error in fft():  NumSamples=%u is not power of two\n", n);
        std::exit(1);
    }
    if (!realin) nullarray("RealIn");
    if (!realout) nullarray("RealOut");
    if (!imagout) nullarray("ImagOut");

    thread_local PLAN plan;
    if (plan.n != n) makeplan(plan, n);
    const uint32_t* reversed = plan.reversed.data();
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = reversed[i];
        realout[j] = realin[i];
        imagout[j] = imagin ? imagin[i] : 0.0f;
    }

    // Butterflies of one pass touch separate pairs: blocks run outermost so
    // that a block's pairs are read in order.
    const double* w = plan.twiddle[inverse ? 1 : 0].data();
    for (uint32_t size = 2; size <= n; size <<= 1) {
        const uint32_t half = size / 2;
        for (uint32_t start = 0; start < n; start += size) {
            float* rj = realout + start;
            float* ij = imagout + start;
            float* rk = rj + half;
            float* ik = ij + half;
            for (uint32_t m = 0; m < half; m++) {
                const double cr = w[2 * m], ci = w[2 * m + 1];
                double tr = (double)rk[m] * cr + (double)ik[m] * ci;
                double ti = (double)ik[m] * cr - (double)rk[m] * ci;
                rk[m] = (float)(rj[m] - tr);
                ik[m] = (float)(ij[m] - ti);
                rj[m] = (float)(rj[m] + tr);
                ij[m] = (float)(ij[m] + ti);
            }
        }
        w += 2 * half;
    }

    if (inverse) {
        float scale = (float)n;
        for (uint32_t i = 0; i < n; i++) {
            realout[i] /= scale;
            imagout[i] /= scale;
        }
    }
}
