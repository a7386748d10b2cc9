// Predictor design for the console ADPCM encoders: per-frame least-squares
// prediction, then clustering of the frame predictors in the predictor
// domain by splitting and refinement. All in doubles.
#include <cmath>
#include <vector>

#include "soundlib/console/console.h"

namespace {

// Keeps reflection coefficients strictly inside -1 to 1. At exactly 1 the divisor 1 - k * k in the
// step-down would be zero.
constexpr double kLimit = 0.9999999999;
typedef double SVEC[SONDRO_LPCMAXORDER + 1];

void limitreflection(double* k, int n) {
    for (int i = 1; i <= n; i++) {
        if (k[i] >= 1.0) k[i] = kLimit;
        if (k[i] <= -1.0) k[i] = -kLimit;
    }
}

} // namespace

void SONDROI_autocorrvector(const double* x, int n, int size, double* out) {
    for (int i = 0; i <= n; i++) {
        double s = 0;
        for (int j = 0; j < size; j++) s += x[j] * x[j - i];
        // The minus makes this the right side of the normal equations, so solving them gives the
        // coefficients of 1 + a1 z^-1 + ... directly. Element 0 becomes minus the energy, which is
        // why the design takes its magnitude.
        out[i] = -s;
    }
}

void SONDROI_autocorrmatrix(const double* x, int n, int size, SLPCMATRIX m) {
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) {
            double s = 0;
            for (int k = 0; k < size; k++) s += x[k - i] * x[k - j];
            m[i][j] = s;
        }
}

int SONDROI_ludecompose(SLPCMATRIX m, int n, int* pivots) {
    double scale[SONDRO_LPCMAXORDER + 1];
    for (int i = 1; i <= n; i++) {
        double big = 0;
        for (int j = 1; j <= n; j++) big = std::fabs(m[i][j]) > big ? std::fabs(m[i][j]) : big;
        if (big == 0) return 1;
        // Pivots are compared relative to the largest entry of their row, so a row of large
        // numbers has no advantage.
        scale[i] = 1.0 / big;
    }
    for (int j = 1; j <= n; j++) {
        // Works column by column: entries above the diagonal are final before the rows from the
        // diagonal down are reduced and searched for the pivot.
        for (int i = 1; i < j; i++) {
            double s = m[i][j];
            for (int k = 1; k < i; k++) s -= m[i][k] * m[k][j];
            m[i][j] = s;
        }
        double big = 0;
        int imax = j;
        for (int i = j; i <= n; i++) {
            double s = m[i][j];
            for (int k = 1; k < j; k++) s -= m[i][k] * m[k][j];
            m[i][j] = s;
            double d = scale[i] * std::fabs(s);
            if (d >= big) { // the last of the largest
                big = d;
                imax = i;
            }
        }
        if (imax != j) {
            for (int k = 1; k <= n; k++) {
                double t = m[imax][k];
                m[imax][k] = m[j][k];
                m[j][k] = t;
            }
            // Row j now sits at imax and needs its scale there; scale[j] is not used again.
            scale[imax] = scale[j];
        }
        pivots[j] = imax;
        if (m[j][j] == 0) return 1;
        if (j != n) {
            double d = 1.0 / m[j][j];
            // The multipliers of the lower factor are kept below the diagonal; its own diagonal of
            // ones is implied.
            for (int i = j + 1; i <= n; i++) m[i][j] *= d;
        }
    }
    double lo = std::fabs(m[1][1]), hi = lo;
    for (int i = 2; i <= n; i++) {
        double d = std::fabs(m[i][i]);
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    return lo / hi < 1e-10 ? 1 : 0;
}

void SONDROI_lusolve(const SLPCMATRIX m, int n, const int* pivots, double* b) {
    // Index of the first nonzero element met. Until then the sums would only add zeros and are
    // skipped.
    int first = 0;
    for (int i = 1; i <= n; i++) {
        // The row swaps of the decomposition are replayed on b during forward substitution, so
        // pivots must come from the same decomposition.
        int ip = pivots[i];
        double s = b[ip];
        b[ip] = b[i];
        if (first) {
            for (int j = first; j < i; j++) s -= m[i][j] * b[j];
        } else if (s != 0) {
            first = i;
        }
        b[i] = s;
    }
    for (int i = n; i >= 1; i--) {
        double s = b[i];
        for (int j = i + 1; j <= n; j++) s -= m[i][j] * b[j];
        b[i] = s / m[i][i];
    }
}

int SONDROI_levinson(const double* r, int n, double* k, double* a, double* energy) {
    double e = r[0];
    int bad = 0;
    a[0] = 1;
    for (int i = 1; i <= n; i++) {
        double s = 0;
        for (int j = 1; j < i; j++) s += a[j] * r[i - j];
        // With no energy left the coefficient is 0 rather than a division by zero. For r = (1,
        // 0.5, 0.25), a[1] is -0.5 and e becomes 0.75; then r[2] + s is 0, so a[2] is 0.
        a[i] = e > 0 ? -(r[i] + s) / e : 0;
        k[i] = a[i];
        if (std::fabs(k[i]) > 1) bad++;
        SVEC prev;
        // The update needs a[j] and a[i - j] of the previous order, so it reads from a copy.
        for (int j = 0; j < i; j++) prev[j] = a[j];
        for (int j = 1; j < i; j++) a[j] = prev[j] + a[i] * prev[i - j];
        e *= 1 - a[i] * a[i];
    }
    if (energy) *energy = e;
    return bad;
}

void SONDROI_predictorfromreflection(const double* k, double* a, int n) {
    a[0] = 1;
    for (int i = 1; i <= n; i++) {
        a[i] = k[i];
        SVEC prev;
        for (int j = 0; j < i; j++) prev[j] = a[j];
        for (int j = 1; j < i; j++) a[j] = prev[j] + prev[i - j] * a[i];
    }
}

int SONDROI_reflectionfrompredictor(double* a, double* k, int n) {
    k[n] = a[n];
    for (int i = n - 1; i >= 1; i--) {
        double t = k[i + 1], d = 1 - t * t;
        if (d == 0) return 1;
        SVEC next;
        // Undoes one step of SONDROI_predictorfromreflection. For a = (1, -0.75, 0.5), t is 0.5
        // and d is 0.75, so the lower order has (-0.75 + 0.375) / 0.75 = -0.5.
        for (int j = 0; j <= i; j++) next[j] = (a[j] - a[i + 1 - j] * t) / d;
        for (int j = 0; j <= i; j++) a[j] = next[j];
        k[i] = a[i];
    }
    int bad = 0;
    // k[n] is not counted; the design limits it afterwards.
    for (int i = 1; i < n; i++)
        if (std::fabs(k[i]) > 1) bad++;
    return bad;
}

void SONDROI_autocorrfrompredictor(const double* a, int n, double* r) {
    double m[SONDRO_LPCMAXORDER + 1][SONDRO_LPCMAXORDER + 1];
    // Row i holds the order-i predictor with its signs turned, stepped down from row n. Each r[i]
    // then follows from row i and the earlier values: for a = (1, -0.5), r[1] is 0.5.
    m[n][0] = 1;
    for (int j = 1; j <= n; j++) m[n][j] = -a[j];
    for (int i = n; i >= 1; i--) {
        double d = 1 - m[i][i] * m[i][i];
        for (int j = 1; j < i; j++) m[i - 1][j] = (m[i][i - j] * m[i][i] + m[i][j]) / d;
    }
    r[0] = 1;
    for (int i = 1; i <= n; i++) {
        double s = 0;
        for (int j = 1; j <= i; j++) s += m[i][j] * r[i - j];
        r[i] = s;
    }
}

double SONDROI_predictordistance(const double* c, const double* p, int n) {
    SVEC r, q = {};
    SONDROI_autocorrfrompredictor(p, n, r);
    for (int i = 0; i <= n; i++) {
        double s = 0;
        // q is the autocorrelation of the candidate's coefficients. For p = (1, -0.5), the
        // candidate p itself gives 1.25 - 0.5 = 0.75, while (1, 0) gives 1, so the better match
        // has the smaller value.
        for (int j = 0; j <= n - i; j++) s += c[j] * c[i + j];
        q[i] = s;
    }
    double d = q[0] * r[0];
    for (int i = 1; i <= n; i++) d += 2 * r[i] * q[i];
    return d;
}

void SONDROI_splitpredictors(double (*table)[SONDRO_LPCMAXORDER + 1], const double* delta, int n, int count,
                             double step) {
    // The first count rows stay as they are, so the table needs room for twice as many.
    for (int i = 0; i < count; i++)
        for (int j = 0; j <= n; j++) table[count + i][j] = table[i][j] + step * delta[j];
}

void SONDROI_refinepredictors(double (*table)[SONDRO_LPCMAXORDER + 1], int n, int count,
                              const double (*frames)[SONDRO_LPCMAXORDER + 1], int framecount, int passes) {
    std::vector<double> flat((size_t)count * (SONDRO_LPCMAXORDER + 1));
    double (*sums)[SONDRO_LPCMAXORDER + 1] = (double (*)[SONDRO_LPCMAXORDER + 1])flat.data();
    std::vector<int> members(count);
    for (int pass = 0; pass < passes; pass++) {
        for (int i = 0; i < count; i++) {
            for (int j = 0; j <= n; j++) sums[i][j] = 0;
            members[i] = 0;
        }
        for (int f = 0; f < framecount; f++) {
            double best = 1e30;
            int pick = 0;
            for (int i = 0; i < count; i++) {
                double d = SONDROI_predictordistance(table[i], frames[f], n);
                if (d < best) { // the first on a tie
                    best = d;
                    pick = i;
                }
            }
            SVEC r;
            SONDROI_autocorrfrompredictor(frames[f], n, r);
            // Normalised autocorrelations are summed, not predictors, so each frame has the same
            // weight whatever its loudness.
            for (int j = 0; j <= n; j++) sums[pick][j] += r[j];
            members[pick]++;
        }
        for (int i = 0; i < count; i++) {
            // A group without members keeps zero sums; Levinson then gives zero coefficients and
            // the predictor becomes (1, 0, ...).
            if (members[i])
                for (int j = 0; j <= n; j++) sums[i][j] *= 1.0 / members[i];
            SVEC k, a;
            SONDROI_levinson(sums[i], n, k, a, nullptr);
            // Limiting before the step-up keeps the new predictor stable.
            limitreflection(k, n);
            SONDROI_predictorfromreflection(k, table[i], n);
        }
    }
}

int SONDROI_designpredictors(const int16_t* samples, int count, int framing, int framesize, int order, int splits,
                             double threshold, int passes, double step,
                             double (*table)[SONDRO_LPCMAXORDER + 1]) {
    const int n = order;
    // The frame predictors, one row of SONDRO_LPCMAXORDER + 1 each.
    std::vector<double> preds;
    const int stride = SONDRO_LPCMAXORDER + 1;
    preds.reserve((size_t)(count / framesize + 1) * stride);
    // Two frames: the previous one, then the current one.
    std::vector<double> work(2 * framesize, 0.0);
    auto frame = [&](auto fill) {
        // The shift comes before any early return, so a frame that is left out still serves as
        // history for the next. The first frame has zeros before it.
        for (int i = 0; i < framesize; i++) work[i] = work[framesize + i];
        for (int i = 0; i < framesize; i++) work[framesize + i] = fill(i);
        const double* x = work.data() + framesize;
        SVEC v;
        SONDROI_autocorrvector(x, n, framesize, v);
        if (!(std::fabs(v[0]) > threshold)) return;
        SLPCMATRIX m;
        int pivots[SONDRO_LPCMAXORDER + 1];
        SONDROI_autocorrmatrix(x, n, framesize, m);
        if (SONDROI_ludecompose(m, n, pivots)) return;
        SONDROI_lusolve(m, n, pivots, v);
        // Replaces minus the energy with the leading 1 of a predictor; lusolve touched only
        // elements 1 to n.
        v[0] = 1;
        SVEC k, a;
        for (int j = 0; j <= n; j++) a[j] = v[j];
        if (SONDROI_reflectionfrompredictor(a, k, n)) return;
        limitreflection(k, n);
        preds.resize(preds.size() + stride, 0.0);
        // The row is rebuilt from the limited coefficients, which keeps later step-downs from
        // dividing by zero.
        SONDROI_predictorfromreflection(k, preds.data() + preds.size() - stride, n);
    };
    if (framing == SONDRO_LPC_GCBLOCKS) {
        // Blocks of 14336 samples; the last block's last frame is completed
        // with zeros.
        const int block = 0x3800;
        for (int at = 0; at < count; at += block) {
            int len = count - at < block ? count - at : block;
            // Rounds up: 15 samples in frames of 14 make two frames, the second filled with 13
            // zeros. The history in work carries over from block to block.
            int frames = (len - 1) / framesize + 1;
            for (int f = 0; f < frames; f++)
                frame([&](int i) {
                    int s = f * framesize + i;
                    return s < len ? (double)samples[at + s] : 0.0;
                });
        }
    } else {
        for (int f = 0; framesize * (f + 1) < count; f++)
            frame([&](int i) { return (double)samples[f * framesize + i]; });
    }

    const int wanted = 1 << splits;
    for (int p = 0; p < wanted; p++) {
        table[p][0] = 1;
        for (int j = 1; j <= n; j++) table[p][j] = 0;
    }
    // Without a frame predictor every predictor stays (1, 0, ...): there is
    // nothing to average.
    const int framecount = (int)(preds.size() / stride);
    if (!framecount) return 0;
    const double(*frames)[SONDRO_LPCMAXORDER + 1] = (const double(*)[SONDRO_LPCMAXORDER + 1])preds.data();
    // Every normalised r[0] is 1, so the average is too, and only elements 1 to n are summed.
    SVEC r = {1};
    for (int f = 0; f < framecount; f++) {
        SVEC pr;
        SONDROI_autocorrfrompredictor(frames[f], n, pr);
        for (int j = 1; j <= n; j++) r[j] += pr[j];
    }
    for (int j = 1; j <= n; j++) r[j] *= 1.0 / framecount;
    SVEC k;
    SONDROI_levinson(r, n, k, table[0], nullptr);
    limitreflection(k, n);
    SONDROI_predictorfromreflection(k, table[0], n);
    // Only the first coefficient is moved by a split: with step 0.01, a row with -0.9 there gets a
    // twin with -0.91.
    SVEC delta = {0, -1};
    // Each round doubles the table and regroups all frames, so splits = 3 goes from 1 to 2, 4 and
    // 8 predictors. With splits = 0 the average predictor stands alone.
    for (int b = 0; (1 << b) < wanted; b++) {
        SONDROI_splitpredictors(table, delta, n, 1 << b, step);
        SONDROI_refinepredictors(table, n, 1 << (b + 1), frames, framecount, passes);
    }
    return framecount;
}
