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

// The model's tables for one block size and rate.
struct Model {
    int n = 0, rate = 0, lines = 0, parts = 0;
    std::vector<int> partof, first, count;
    std::vector<double> quiet, bval, spread, rnorm, subwidth;
    std::vector<float> hann;
    std::vector<int> reversed;
    std::vector<double> twr, twi; // e^(-2 pi i k / n), k < n/2
    void build(int size, int samplerate) {
        n = size;
        rate = samplerate;
        lines = n / 2 + 1;
        const double fullscale = (n / 4.0) * (n / 4.0); // a full-scale sine's peak line energy
        partof.assign(lines, 0);
        quiet.assign(lines, 0.0);
        first.clear();
        count.clear();
        bval.clear();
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
        parts = (int)first.size();
        for (int p = 0; p < parts; p++) {
            double mid = (first[p] + 0.5 * (count[p] - 1)) * samplerate / n;
            bval.push_back(bark(mid));
        }
        spread.assign((size_t)parts * parts, 0.0);
        rnorm.assign(parts, 1.0);
        for (int j = 0; j < parts; j++) {
            double sum = 0;
            for (int i = 0; i < parts; i++) sum += spread[(size_t)i * parts + j] = spreading(bval[i], bval[j]);
            rnorm[j] = sum > 0 ? 1.0 / sum : 1.0;
        }
        int bits = 0;
        while ((1 << bits) < n) bits++;
        reversed.resize(n);
        for (int i = 0; i < n; i++) {
            int r = 0;
            for (int b = 0; b < bits; b++) r |= ((i >> b) & 1) << (bits - 1 - b);
            reversed[i] = r;
        }
        twr.resize(n / 2);
        twi.resize(n / 2);
        for (int k = 0; k < n / 2; k++) {
            twr[k] = std::cos(2.0 * kPi * k / n);
            twi[k] = -std::sin(2.0 * kPi * k / n);
        }
        hann.resize(n);
        for (int i = 0; i < n; i++) hann[i] = (float)(0.5 * (1.0 - std::cos(2.0 * kPi * (i + 0.5) / n)));
        const int per = n / 64;
        subwidth.resize(32);
        for (int sb = 0; sb < 32; sb++)
            subwidth[sb] = bark((double)(sb + 1) * per * samplerate / n) - bark((double)sb * per * samplerate / n);
    }
};

} // namespace

void SONDROI_mpegpsycho(const float* block, int n, int samplerate, double* smr, SMPEGPSYCHO* past) {
    // The tables depend on the block size and rate only: kept per thread
    // for the last pair asked.
    if (n != 512 && n != 1024) {
        for (int sb = 0; sb < 32; sb++) smr[sb] = 0.0;
        return;
    }
    thread_local Model m;
    if (m.n != n || m.rate != samplerate) m.build(n, samplerate);
    const int lines = m.lines, parts = m.parts;

    // The spectrum: an in-place radix-2 transform of the windowed block.
    double re[1024], im[1024];
    for (int i = 0; i < n; i++) {
        re[m.reversed[i]] = block[i] * m.hann[i];
        im[i] = 0.0;
    }
    for (int size = 2; size <= n; size <<= 1) {
        const int half = size / 2, step = n / size;
        for (int start = 0; start < n; start += size)
            for (int k = 0; k < half; k++) {
                const double cr = m.twr[k * step], ci = m.twi[k * step];
                const int j = start + k, l = j + half;
                const double tr = re[l] * cr - im[l] * ci, ti = re[l] * ci + im[l] * cr;
                re[l] = re[j] - tr;
                im[l] = im[j] - ti;
                re[j] += tr;
                im[j] += ti;
            }
    }
    // Energy and unpredictability per partition: each line's distance from
    // its prediction (magnitude and phase carried on linearly from the two
    // previous blocks: the phasor u1^2 conj(u2) turns by 2 f1 - f2).
    double eb[513] = {}, cb[513] = {};
    const bool have = past && past->n == n;
    for (int w = 0; w < lines; w++) {
        const double x = re[w], y = im[w];
        const double r = std::sqrt(x * x + y * y);
        double c = 1.0;
        if (have) {
            const double r1 = past->r[0][w], r2 = past->r[1][w];
            const double rpred = 2.0 * r1 - r2;
            const double a = past->u[0][w][0], b = past->u[0][w][1]; // u1
            const double p = past->u[1][w][0], q = -past->u[1][w][1]; // conj(u2)
            const double sr = a * a - b * b, si = 2 * a * b;           // u1^2
            const double pr = rpred * (sr * p - si * q), pi = rpred * (sr * q + si * p);
            const double denom = r + std::fabs(rpred);
            if (denom > 0) c = std::sqrt((x - pr) * (x - pr) + (y - pi) * (y - pi)) / denom;
        }
        eb[m.partof[w]] += r * r;
        cb[m.partof[w]] += r * r * c;
        if (past) {
            past->r[1][w] = have ? past->r[0][w] : 0.0f;
            past->u[1][w][0] = have ? past->u[0][w][0] : 1.0f;
            past->u[1][w][1] = have ? past->u[0][w][1] : 0.0f;
            past->r[0][w] = (float)r;
            past->u[0][w][0] = r > 0 ? (float)(x / r) : 1.0f;
            past->u[0][w][1] = r > 0 ? (float)(y / r) : 0.0f;
        }
    }
    if (past) past->n = n;
    // Spread, tonality, and the threshold per line.
    double thr[513];
    for (int j = 0; j < parts; j++) {
        double ecb = 0, ct = 0;
        const double* s = &m.spread[j];
        for (int i = 0; i < parts; i++) {
            ecb += eb[i] * s[(size_t)i * parts];
            ct += cb[i] * s[(size_t)i * parts];
        }
        double cbb = ecb > 0 ? ct / ecb : 1.0;
        double tb = std::clamp(-0.299 - 0.43 * std::log(std::max(cbb, 1e-30)), 0.0, 1.0);
        double snr = tb * kTmn + (1.0 - tb) * kNmt;
        double nb = ecb * m.rnorm[j] * std::pow(10.0, -snr / 10.0) / m.count[j];
        for (int w = m.first[j]; w < m.first[j] + m.count[j]; w++) thr[w] = std::max(nb, m.quiet[w]);
    }
    // Per sub-band: n/64 lines. Where the sub-band is wider than a critical
    // band the smallest threshold of its lines counts for all of them.
    const int per = n / 64;
    for (int sb = 0; sb < 32; sb++) {
        double e = 0, sum = 0, least = 1e300;
        for (int w = sb * per; w < (sb + 1) * per; w++) {
            e += re[w] * re[w] + im[w] * im[w];
            sum += thr[w];
            least = std::min(least, thr[w]);
        }
        double noise = m.subwidth[sb] > 1.0 ? least * per : sum;
        smr[sb] = 10.0 * std::log10(std::max(e, 1e-30) / noise);
    }
}
