// N64 ADPCM encoder: four designed predictors as a codebook, the codebook's
// expansion into per-sample weight rows, and the 16-sample frame encoder.
#include <cmath>
#include <cstdlib>

#include "soundlib/console/console.h"
#include "soundlib/error/error.h"

// The sum is kept in 64 bits because a single product of two 32-bit values can already overflow
// 32. A sum of -1 gives -1, while 2047 gives 0.
int32_t SONDROI_n64innerproduct(int length, const int32_t* weights, const int32_t* values) {
    int64_t s = 0;
    for (int i = 0; i < length; i++) s += (int64_t)weights[i] * values[i];
    // Rounded toward minus infinity.
    return (int32_t)(s >= 0 ? s / 2048 : -((-s + 2047) / 2048));
}

// The offset takes the sign of x so that the cast, which truncates, rounds to the nearest step:
// -13 with step 4 is -3.25, then about -3.75, giving -3.
int SONDROI_n64quantize(float x, int step) {
    float f = x / (float)step;
    return (int)(x > 0 ? f + 0.4999999f : f - 0.4999999f);
}

int SONDROI_n64clip(int x, int low, int high) { return x < low ? low : x > high ? high : x; }

void SONDROI_n64clamp(int count, const float* in, int32_t* out, int bits) {
    const float lo = -(float)(1 << (bits - 1)), hi = (float)((1 << (bits - 1)) - 1);
    for (int i = 0; i < count; i++) {
        float v = in[i] < lo ? lo : in[i] > hi ? hi : in[i];
        out[i] = (int32_t)(v > 0 ? v + 0.5f : v - 0.5f);
    }
}

// Writes 16 weights per predictor, eight for the older history sample and then eight for the
// newer. Weight k tells how much that sample adds to the prediction k samples ahead when no
// residual is added. With a[1] = -1 and a[2] = 0, all eight newer weights are 2048. Returns how
// many weights had to be limited.
int SONDROI_n64codebooktable(const double (*predictors)[SONDRO_LPCMAXORDER + 1], int16_t* codebook) {
    int overflows = 0;
    for (int p = 0; p < 4; p++) {
        const double* a = predictors[p];
        double t[8][2] = {};
        t[0][0] = -a[2];
        t[0][1] = -a[1];
        t[1][0] = 0;
        t[1][1] = -a[2];
        // Each row feeds on the two before it, so rows must be filled in ascending order. Row 1
        // already holds its direct a[2] term and only gains the a[1] one here.
        for (int i = 1; i < 8; i++)
            for (int j = 1; j <= 2; j++)
                if (i - j >= 0)
                    for (int c = 0; c < 2; c++) t[i][c] -= a[j] * t[i - j][c];
        for (int c = 0; c < 2; c++)
            for (int k = 0; k < 8; k++) {
                double v = t[k][c] * 2048.0;
                long r = (long)(v < 0 ? v - 0.5 : v + 0.5);
                // Limited, not wrapped: a wrapped weight is a different predictor.
                if (r < -32768 || r >= 32768) {
                    overflows++;
                    r = r < 0 ? -32768 : 32767;
                }
                codebook[16 * p + 8 * c + k] = (int16_t)r;
            }
    }
    return overflows;
}

// Builds 8 rows of 10 weights per predictor: two for the history, then one for each residual of
// the current half. This lets a whole row be applied as one inner product. The caller owns the
// table and releases it with SONDROI_n64freecodebook; null means the allocation failed.
int32_t* SONDROI_n64expandcodebook(const int16_t* codebook) {
    int32_t* table = (int32_t*)std::calloc(4 * 8 * 10, sizeof(int32_t));
    if (!table) return nullptr;
    for (int p = 0; p < 4; p++) {
        int32_t(*rows)[10] = (int32_t(*)[10])(table + 80 * p);
        for (int k = 0; k < 8; k++) {
            rows[k][0] = codebook[16 * p + k];
            rows[k][1] = codebook[16 * p + 8 + k];
        }
        for (int k = 0; k < 8; k++) rows[k][2] = k == 0 ? 2048 : rows[k - 1][1];
        // A residual j samples later has the same effect j rows further down, so each column is
        // column 2 shifted, with zeros above.
        for (int k = 0; k < 8; k++)
            for (int j = 1; j < 8; j++) rows[k][2 + j] = k < j ? 0 : rows[k - j][2];
    }
    return table;
}

void SONDROI_n64freecodebook(int32_t* table) { std::free(table); }

// The expansion is built from the rounded codebook, not from the designed doubles, so the encoder
// predicts with the weights that are stored. *expanded is null if its allocation fails.
void SONDROI_n64codebook(const int16_t* samples, int count, int32_t** expanded, int16_t* codebook) {
    double table[4][SONDRO_LPCMAXORDER + 1];
    SONDROI_designpredictors(samples, count, SONDRO_LPC_N64FRAMES, 16, 2, 2, 10.0, 2, 0.01, table);
    SONDROI_n64codebooktable(table, codebook);
    *expanded = SONDROI_n64expandcodebook(codebook);
}

// Encodes one frame into nine bytes, with zeros standing in for samples past count. On entry state
// holds the previous frame's 16 decoded samples, of which the last two are the history; on success
// it holds this frame's, so frames must be encoded in order.
int sencoden64(const int16_t* samples, uint8_t* out, int count, int32_t* state, const int32_t* table) {
    if (count > 16) {
        SONDROI_seterror("sencoden64 - MAXFRAMES > 16.\n");
        return -1;
    }
    int32_t x[16] = {};
    for (int i = 0; i < count; i++) x[i] = samples[i];
    auto row = [&](int k, int i) { return table + 80 * k + 10 * i; };

    // The differences of a predictor without quantisation.
    auto differences = [&](int k, float* e) {
        int32_t v[10], pred[16];
        v[0] = state[14];
        v[1] = state[15];
        for (int i = 0; i < 8; i++) {
            pred[i] = SONDROI_n64innerproduct(i + 2, row(k, i), v);
            v[2 + i] = x[i] - pred[i];
            e[i] = (float)v[2 + i];
        }
        // The unquantised residual restores the input exactly, so the second half starts from x[6]
        // and x[7].
        v[0] = pred[6] + v[8];
        v[1] = pred[7] + v[9];
        for (int i = 0; i < 8; i++) {
            pred[8 + i] = SONDROI_n64innerproduct(i + 2, row(k, i), v);
            v[2 + i] = x[8 + i] - pred[8 + i];
            e[8 + i] = (float)v[2 + i];
        }
    };
    float best = 1e30f;
    int pick = 0;
    for (int k = 0; k < 4; k++) {
        float e[16];
        differences(k, e);
        double s = 0;
        for (int i = 0; i < 16; i++) s += (double)e[i] * e[i];
        if ((float)s < best) {
            best = (float)s;
            pick = k;
        }
    }
    float e[16];
    int32_t ie[16];
    differences(pick, e);
    SONDROI_n64clamp(16, e, ie, 16);
    int max = 0;
    for (int i = 0; i < 16; i++)
        if (std::abs(ie[i]) > std::abs(max)) max = ie[i];
    // A largest residual of 100 takes four halvings to reach 6, so the first pass uses scale 4.
    int s = 0;
    while ((max >= 8 || max < -8) && s < 13) {
        max /= 2;
        s++;
    }
    // The first pass overwrites state, so a second pass needs this copy to start from the same
    // history.
    int32_t saved[16];
    for (int i = 0; i < 16; i++) saved[i] = state[i];
    int scale = s - 1, q[16];
    // The second pass, one scale coarser, runs only if some value was clipped by 2 or more.
    for (int pass = 0; pass < 2; pass++) {
        scale = scale + 1 > 12 ? 12 : scale + 1;
        int clipmax = 0;
        int32_t v[10];
        v[0] = saved[14];
        v[1] = saved[15];
        for (int half = 0; half < 2; half++) {
            if (half) {
                v[0] = state[6];
                v[1] = state[7];
            }
            for (int i = 0; i < 8; i++) {
                int n = 8 * half + i;
                int32_t pred = SONDROI_n64innerproduct(i + 2, row(pick, i), v);
                int qv = SONDROI_n64quantize((float)(x[n] - pred), 1 << scale);
                int c = SONDROI_n64clip(qv, -8, 7);
                clipmax = std::abs(c - qv) > clipmax ? std::abs(c - qv) : clipmax;
                q[n] = c;
                v[2 + i] = c * (1 << scale);
                state[n] = pred + v[2 + i];
            }
        }
        if (!(clipmax >= 2 && pass == 0)) break;
    }
    // Scale 4 with predictor 2 gives 66.
    out[0] = (uint8_t)(scale * 16 + (pick & 15));
    for (int i = 0; i < 8; i++) out[1 + i] = (uint8_t)((q[2 * i] & 15) << 4 | (q[2 * i + 1] & 15));
    return 0;
}
