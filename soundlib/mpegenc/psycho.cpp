// The psychoacoustic model: a Hann-windowed spectrum of the block, its
// energy and unpredictability gathered in partitions of about a third of a
// critical band, spread over neighbouring partitions, a tonality that
// blends the tone-masking-noise and noise-masking-tone margins, and the
// resulting masking threshold held above the threshold in quiet. Each
// sub-band's signal-to-mask ratio compares its energy with the threshold
// over its lines.
//
// The unpredictability compares each line with its prediction from the
// channel's two previous blocks, which the caller keeps.
//
// Partitions and the threshold in quiet are computed for the rate: band
// edges from the Bark scale, the threshold in quiet from the usual
// closed form, full-scale sine at 96 dB.
#include <algorithm>
#include <cmath>
#include <vector>

#include "soundlib/fft/fft.h"
#include "soundlib/mpegenc/mpegenc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTmn = 29.0; // dB a tone masks noise by
constexpr double kNmt = 6.0;  // dB noise masks a tone by

double bark(double hz) { return 13.0 * std::atan(0.00076 * hz) + 3.5 * std::atan((hz / 7500.0) * (hz / 7500.0)); }

// The threshold in quiet at hz in dB (full-scale sine at 96 dB).
double quietdb(double hz) {
    double k = std::max(hz, 20.0) / 1000.0;
    return 3.64 * std::pow(k, -0.8) - 6.5 * std::exp(-0.6 * (k - 3.3) * (k - 3.3)) + 0.001 * k * k * k * k;
}

// The spreading function from partition value i to j (Bark values).
double spreading(double bi, double bj) {
    double tmpx = bj >= bi ? 3.0 * (bj - bi) : 1.5 * (bj - bi);
    double x = 0.0;
    double t = tmpx - 0.5;
    if (tmpx >= 0.5 && tmpx <= 2.5) x = 8.0 * (t * t - 2.0 * t);
    double tmpy = 15.811389 + 7.5 * (tmpx + 0.474) - 17.5 * std::sqrt(1.0 + (tmpx + 0.474) * (tmpx + 0.474));
    if (tmpy < -60.0) return 0.0;
    return std::pow(10.0, (x + tmpy) / 10.0);
}

} // namespace

void SONDROI_mpegpsycho(const float* block, int n, int samplerate, double* smr, SMPEGPSYCHO* past) {
    // Tables for this block size and rate (rebuilt each call: the model
    // keeps nothing between calls).
    const int lines = n / 2 + 1;
    const double fullscale = (n / 4.0) * (n / 4.0); // a full-scale sine's peak line energy
    std::vector<int> partof(lines);
    std::vector<double> bval, quiet(lines);
    std::vector<int> first, count;
    for (int w = 0; w < lines; w++) {
        double hz = (double)w * samplerate / n;
        double b = bark(hz);
        if (first.empty() || b - bark((double)first.back() * samplerate / n) > 1.0 / 3.0) {
            first.push_back(w);
            count.push_back(0);
        }
        partof[w] = (int)first.size() - 1;
        count.back()++;
        quiet[w] = fullscale * std::pow(10.0, (quietdb(hz) - 96.0) / 10.0);
    }
    const int parts = (int)first.size();
    for (int p = 0; p < parts; p++) {
        double mid = (first[p] + 0.5 * (count[p] - 1)) * samplerate / n;
        bval.push_back(bark(mid));
    }
    std::vector<double> spread((size_t)parts * parts), rnorm(parts);
    for (int j = 0; j < parts; j++) {
        double sum = 0;
        for (int i = 0; i < parts; i++) sum += spread[(size_t)i * parts + j] = spreading(bval[i], bval[j]);
        rnorm[j] = sum > 0 ? 1.0 / sum : 1.0;
    }

    // The spectrum.
    std::vector<float> re(n), im(n), in(n);
    for (int i = 0; i < n; i++) in[i] = block[i] * (float)(0.5 * (1.0 - std::cos(2.0 * kPi * (i + 0.5) / n)));
    fft_float((uint32_t)n, 0, in.data(), nullptr, re.data(), im.data());
    // Energy and unpredictability per partition: each line's distance from
    // its prediction (magnitude and phase carried on linearly from the two
    // previous blocks; none without them).
    std::vector<double> eb(parts, 0.0), cb(parts, 0.0);
    SMPEGPSYCHO none{};
    SMPEGPSYCHO& h = past && past->n == n ? *past : none;
    for (int w = 0; w < lines; w++) {
        double r = std::hypot((double)re[w], (double)im[w]);
        double f = std::atan2((double)im[w], (double)re[w]);
        double rpred = 2.0 * h.r[0][w] - h.r[1][w], fpred = 2.0 * h.f[0][w] - h.f[1][w];
        double dx = r * std::cos(f) - rpred * std::cos(fpred), dy = r * std::sin(f) - rpred * std::sin(fpred);
        double c = r + std::fabs(rpred) > 0 ? std::hypot(dx, dy) / (r + std::fabs(rpred)) : 1.0;
        eb[partof[w]] += r * r;
        cb[partof[w]] += r * r * c;
        if (past) {
            past->r[1][w] = past->n == n ? past->r[0][w] : 0.0f;
            past->f[1][w] = past->n == n ? past->f[0][w] : 0.0f;
            past->r[0][w] = (float)r;
            past->f[0][w] = (float)f;
        }
    }
    if (past) past->n = n;
    // Spread, tonality, and the threshold per line.
    std::vector<double> thr(lines);
    for (int j = 0; j < parts; j++) {
        double ecb = 0, ct = 0;
        for (int i = 0; i < parts; i++) {
            double s = spread[(size_t)i * parts + j];
            ecb += eb[i] * s;
            ct += cb[i] * s;
        }
        double cbb = ecb > 0 ? ct / ecb : 1.0;
        double tb = std::clamp(-0.299 - 0.43 * std::log(std::max(cbb, 1e-30)), 0.0, 1.0);
        double snr = tb * kTmn + (1.0 - tb) * kNmt;
        double nb = ecb * rnorm[j] * std::pow(10.0, -snr / 10.0);
        for (int w = first[j]; w < first[j] + count[j]; w++) thr[w] = std::max(nb / count[j], quiet[w]);
    }
    // Per sub-band: n/64 lines. Where the sub-band is wider than a critical
    // band the smallest threshold of its lines counts for all of them.
    const int per = n / 64;
    for (int sb = 0; sb < 32; sb++) {
        double e = 0, sum = 0, least = 1e300;
        for (int w = sb * per; w < (sb + 1) * per; w++) {
            double r2 = (double)re[w] * re[w] + (double)im[w] * im[w];
            e += r2;
            sum += thr[w];
            least = std::min(least, thr[w]);
        }
        double width = bark((double)(sb + 1) * per * samplerate / n) - bark((double)sb * per * samplerate / n);
        double noise = width > 1.0 ? least * per : sum;
        smr[sb] = 10.0 * std::log10(std::max(e, 1e-30) / noise);
    }
}
