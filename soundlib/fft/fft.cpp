#include "soundlib/fft/fft.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long double PI = 3.141592653589793238462643383279502884L;

[[noreturn]] void nullarray(const char* name) {
    std::fprintf(stderr, "Error in fft_float():  %s == NULL\n", name);
    std::exit(1);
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

    uint32_t bits = SONDROI_bitsneeded(n);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t j = SONDROI_reversebits(i, bits);
        realout[j] = realin[i];
        imagout[j] = imagin ? imagin[i] : 0.0f;
    }

    // The twiddle advances by a rotation through theta, computed in extended
    // precision so that its error does not grow along a block.
    const long double numerator = inverse ? -2.0L * PI : 2.0L * PI;
    for (uint32_t size = 2; size <= n; size <<= 1) {
        long double theta = numerator / (long double)size;
        long double s = std::sin(theta / 2.0L);
        long double a = 2.0L * s * s, b = std::sin(theta);
        long double wr = 1.0L, wi = 0.0L;
        uint32_t half = size / 2;
        for (uint32_t m = 0; m < half; m++) {
            double cr = (double)wr, ci = (double)wi;
            for (uint32_t start = 0; start < n; start += size) {
                uint32_t j = start + m, k = j + half;
                double tr = (double)realout[k] * cr + (double)imagout[k] * ci;
                double ti = (double)imagout[k] * cr - (double)realout[k] * ci;
                realout[k] = (float)(realout[j] - tr);
                imagout[k] = (float)(imagout[j] - ti);
                realout[j] = (float)(realout[j] + tr);
                imagout[j] = (float)(imagout[j] + ti);
            }
            long double nr = wr - (wr * a + wi * b);
            wi = wi - (wi * a - wr * b);
            wr = nr;
        }
    }

    if (inverse) {
        float scale = (float)n;
        for (uint32_t i = 0; i < n; i++) {
            realout[i] /= scale;
            imagout[i] /= scale;
        }
    }
}
