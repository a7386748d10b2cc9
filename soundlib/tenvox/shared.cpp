/*
 * Turns codes into coefficients, gains and filter taps, and interpolates excitation; the encoder
 * calls these functions too, to track the state the decoder will have.
 */
#include <cmath>

#include "soundlib/tenvox/txint.h"

int SONDROI_txround(double x) {
    return (int)std::round(x); // halves away from zero
}

namespace tenvox {

float dequant(int c) {
    double q = c * 0.051587301587301584, a = std::fabs(q), s = q < 0 ? -1.0 : 1.0;
    if (a < 0.675) return (float)q;
    if (a < 1.225) return (float)(s * (0.5 * a + 0.3375));
    return (float)(s * (0.125 * a + 0.796875));
}

float tablea(int index) {
    // dequant(-32) is about -1.003, a reflection coefficient beyond -1 that would make the
    // synthesis filter unstable.
    return index == 0 ? 0.0f : dequant(index - 32);
}

float tableb(int index) {
    return dequant(index - 16);
}

void gaintable(float base, float ratio, float* table) {
    table[0] = base;
    for (int i = 1; i < SONDRO_TXGAINS; i++) table[i] = table[i - 1] * ratio;
}

void stepup(const float* k, float* a) {
    float prev[SONDRO_TXORDER + 1] = {};
    for (int m = 1; m <= SONDRO_TXORDER; m++) {
        // a[0] is left unset; callers read from a[1].
        for (int i = 1; i < m; i++) prev[i] = a[i];
        for (int i = 1; i < m; i++) a[i] = prev[i] + k[m - 1] * prev[m - i];
        a[m] = k[m - 1];
    }
}

float interpolate(const float* x, int n, int j) {
    auto at = [&](int i) { return i < 0 || i >= n ? 0.0f : x[i]; };
    // The weights sum to about 1.0017, so a constant signal keeps its level away from the ends.
    return 0.01803268f * (at(j - 5) + at(j + 5)) - 0.11459156f * (at(j - 3) + at(j + 3)) +
           0.59738597f * (at(j - 1) + at(j + 1));
}

} // namespace tenvox
