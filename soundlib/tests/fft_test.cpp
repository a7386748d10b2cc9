/*
 * Checks the library's FFT against a slow reference transform and against results known in closed
 * form. The reference works in double precision straight from the definition, so its own rounding
 * stays far below the single precision error under test. Forward output is unscaled and inverse
 * output is divided by the length, and the comparisons depend on that split. The remaining cases
 * cover the index and bit helpers, and the argument checks that end the process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "soundlib/fft/fft.h"

namespace {

// The direct DFT in double precision: sign -1 forward, +1 inverse (unscaled).
void dft(const std::vector<float>& re, const std::vector<float>& im, int sign, std::vector<double>& outre,
         std::vector<double>& outim) {
    // The length comes from the real part alone, so im must hold at least as many values.
    size_t n = re.size();
    std::vector<double> c(n), s(n);
    for (size_t i = 0; i < n; i++) {
        c[i] = std::cos(2.0 * M_PI * (double)i / (double)n);
        s[i] = std::sin(2.0 * M_PI * (double)i / (double)n);
    }
    outre.assign(n, 0.0);
    outim.assign(n, 0.0);
    for (size_t k = 0; k < n; k++) {
        double sr = 0, si = 0;
        // idx holds k*j modulo n, so the tables need only n entries. With n = 8 and k = 3 it runs
        // 0, 3, 6, 1, 4. Since k is below n, one subtraction is enough to wrap it.
        size_t idx = 0;
        for (size_t j = 0; j < n; j++) {
            // x * e^(sign i 2 pi k j / n)
            double wr = c[idx], wi = sign * s[idx];
            sr += re[j] * wr - im[j] * wi;
            si += re[j] * wi + im[j] * wr;
            idx += k;
            if (idx >= n) idx -= n;
        }
        outre[k] = sr;
        outim[k] = si;
    }
}

TEST(SoundFft, MatchesTheDirectTransformForEveryPowerOfTwo) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (uint32_t n = 2; n <= 8192; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<float> re(n), im(n), ore(n), oim(n);
        for (uint32_t i = 0; i < n; i++) {
            re[i] = u(rng);
            im[i] = u(rng);
        }
        for (int inverse = 0; inverse < 2; inverse++) {
            std::vector<double> wre, wim;
            dft(re, im, inverse ? 1 : -1, wre, wim);
            fft_float(n, inverse, re.data(), im.data(), ore.data(), oim.data());
            // The reference leaves the inverse unscaled while fft_float divides it by n, so the
            // reference is multiplied by 1/n before comparing.
            double scale = inverse ? 1.0 / n : 1.0, err2 = 0, ref2 = 0, maxerr = 0;
            for (uint32_t k = 0; k < n; k++) {
                double er = ore[k] - wre[k] * scale, ei = oim[k] - wim[k] * scale;
                err2 += er * er + ei * ei;
                ref2 += (wre[k] * wre[k] + wim[k] * wim[k]) * scale * scale;
                maxerr = std::max(maxerr, std::hypot(er, ei));
            }
            // Single precision: a relative error of a few float epsilons per pass.
            EXPECT_LT(std::sqrt(err2 / ref2), 2e-7 * std::log2((double)n) + 1e-7) << "inverse " << inverse;
            // Bounds the worst single bin, which the averaged error above could hide. For n = 64
            // the forward limit is 3.2e-4, and the inverse limit is 64 times smaller.
            EXPECT_LT(maxerr, 1e-5 * std::sqrt((double)n) * scale * 4) << "inverse " << inverse;
        }
    }
}

TEST(SoundFft, ForwardThenInverseReturnsTheInput) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(-32768.0f, 32767.0f);
    for (uint32_t n : {2u, 64u, 8192u}) {
        std::vector<float> re(n), fre(n), fim(n), bre(n), bim(n);
        for (float& x : re) x = u(rng);
        fft_float(n, 0, re.data(), nullptr, fre.data(), fim.data()); // a null imaginary input is zeros
        fft_float(n, 1, fre.data(), fim.data(), bre.data(), bim.data());
        for (uint32_t i = 0; i < n; i++) {
            // Neighbouring floats just below 32768 are about 0.002 apart, so 0.05 allows some 25
            // rounding steps at full 16-bit amplitude.
            EXPECT_NEAR(bre[i], re[i], 0.05) << n << " " << i;
            EXPECT_NEAR(bim[i], 0.0f, 0.05) << n << " " << i;
        }
    }
}

TEST(SoundFft, ImpulseAndConstant) {
    const uint32_t n = 16;
    std::vector<float> re(n, 0.0f), ore(n), oim(n);
    re[0] = 1.0f;
    const std::vector<float> keep = re;
    fft_float(n, 0, re.data(), nullptr, ore.data(), oim.data());
    EXPECT_EQ(re, keep); // the input is not changed
    for (uint32_t k = 0; k < n; k++) {
        EXPECT_FLOAT_EQ(ore[k], 1.0f);
        EXPECT_NEAR(oim[k], 0.0f, 1e-6);
    }
    std::fill(re.begin(), re.end(), 1.0f);
    fft_float(n, 0, re.data(), nullptr, ore.data(), oim.data());
    // Bin 0 is the plain sum of the input, 16 ones here; in the other bins the rotating factors
    // cancel.
    EXPECT_FLOAT_EQ(ore[0], 16.0f);
    for (uint32_t k = 1; k < n; k++) {
        EXPECT_NEAR(ore[k], 0.0f, 1e-5);
        EXPECT_NEAR(oim[k], 0.0f, 1e-5);
    }
    // A cosine at bin 1 of the forward transform: n/2 in bins 1 and n-1.
    for (uint32_t i = 0; i < n; i++) re[i] = (float)std::cos(2 * M_PI * i / n);
    fft_float(n, 0, re.data(), nullptr, ore.data(), oim.data());
    EXPECT_NEAR(ore[1], 8.0f, 1e-5);
    EXPECT_NEAR(ore[15], 8.0f, 1e-5);
    EXPECT_NEAR(ore[2], 0.0f, 1e-5);
}

TEST(SoundFft, SmallHelpers) {
    // Indices above half the length stand for negative frequencies: 5 of 8 gives (5 - 8) / 8 =
    // -0.375, while exactly half stays positive.
    EXPECT_DOUBLE_EQ(SONDROI_indextofrequency(8, 5), -0.375);
    EXPECT_DOUBLE_EQ(SONDROI_indextofrequency(8, 4), 0.5);
    EXPECT_DOUBLE_EQ(SONDROI_indextofrequency(8, 8), 0.0);
    EXPECT_DOUBLE_EQ(SONDROI_indextofrequency(8, 1), 0.125);
    EXPECT_DOUBLE_EQ(SONDROI_indextofrequency(8, 7), -0.125);
    EXPECT_EQ(SONDROI_reversebits(1, 3), 4u);
    EXPECT_EQ(SONDROI_reversebits(6, 3), 3u);
    // Reversing 20 bits reverses the order of the five hex digits and the bits within each: 5
    // becomes A, 4 becomes 2, 3 becomes C.
    EXPECT_EQ(SONDROI_reversebits(0x12345, 20), 0xA2C48u);
    struct {
        uint32_t n;
        int pow2;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 0}, {4, 1}, {6, 0}, {8192, 1}, {0x80000000u, 1}, {0xFFFFFFFFu, 0}};
    // One counts as no power of two here, in line with fft_float refusing a length of 1 below.
    for (auto c : cases) EXPECT_EQ(SONDROI_ispoweroftwo(c.n), c.pow2) << c.n;
    EXPECT_EQ(SONDROI_bitsneeded(2), 1u);
    EXPECT_EQ(SONDROI_bitsneeded(8192), 13u);
    EXPECT_EQ(SONDROI_bitsneeded(0x80000000u), 31u);
}

TEST(SoundFftDeath, ArgumentErrorsEndTheProcess) {
    // Each statement runs in a child process, so the exit doesn't end the test run. This style
    // starts the test program afresh for the child instead of only forking.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    float a[8] = {}, b[8] = {}, c[8] = {};
    EXPECT_EXIT(fft_float(6, 0, a, b, c, c), testing::ExitedWithCode(1), "NumSamples=6 is not power of two");
    EXPECT_EXIT(fft_float(1, 0, a, b, c, c), testing::ExitedWithCode(1), "NumSamples=1 is not power of two");
    EXPECT_EXIT(fft_float(8, 0, nullptr, b, c, c), testing::ExitedWithCode(1), "RealIn == NULL");
    EXPECT_EXIT(fft_float(8, 0, a, b, nullptr, c), testing::ExitedWithCode(1), "RealOut == NULL");
    EXPECT_EXIT(fft_float(8, 0, a, b, c, nullptr), testing::ExitedWithCode(1), "ImagOut == NULL");
    // The expected text is a regular expression, hence the escaped parentheses.
    EXPECT_EXIT(SONDROI_bitsneeded(1), testing::ExitedWithCode(1), "Hosed in fftmisc.c: NumberOfBitsNeeded\\(1\\)");
}

} // namespace
