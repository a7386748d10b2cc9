// Fog tables: one fog fraction per fog index of the board, whose distance
// grows in quarter steps of powers of two.
#include "driver/drv.h"

#include <cmath>
#include <cstring>

namespace {

uint8_t fraction(double f) {
    if (!(f > 0.0)) return 0; // also NaN
    if (f >= 1.0) return 255;
    return uint8_t(std::lround(f * 255.0));
}

void exptable(float density, bool squared, uint8_t table[DRV_FOGENTRIES]) {
    const auto fog = [&](double w) {
        double x = double(density) * w;
        if (squared) x *= x;
        return 1.0 - std::exp(-x);
    };
    const double last = fog(DRV_fogindextow(DRV_FOGENTRIES - 1));
    // No density (or a negative one) gives no fog rather than 0 / 0.
    if (!(last > 0.0)) {
        std::memset(table, 0, DRV_FOGENTRIES);
        return;
    }
    for (int i = 0; i < DRV_FOGENTRIES; ++i) table[i] = fraction(fog(DRV_fogindextow(i)) / last);
}

} // namespace

double DRV_fogindextow(int index) {
    return std::ldexp(1.0, (index >> 2) + 3) / double(8 - (index & 3));
}

void DRV_fogtablelinear(float fognear, float fogfar, uint8_t table[DRV_FOGENTRIES]) {
    for (int i = 0; i < DRV_FOGENTRIES; ++i) {
        double w = DRV_fogindextow(i);
        if (w > 65535.0) w = 65535.0;
        // Near and far together: a step at that distance, not a division by 0.
        const double span = double(fogfar) - double(fognear);
        const double f = span != 0.0 ? (w - double(fognear)) / span : (w >= double(fognear) ? 1.0 : 0.0);
        table[i] = fraction(f);
    }
}

void DRV_fogtableexp(float density, uint8_t table[DRV_FOGENTRIES]) {
    exptable(density, false, table);
}

void DRV_fogtableexp2(float density, uint8_t table[DRV_FOGENTRIES]) {
    exptable(density, true, table);
}

float DRV_fogdensity(intptr_t value) {
    const int32_t v = int32_t(value);
    if (v > 0 && v < 4096) return 1.0f / float(v);
    return DRV_bitsfloat(value);
}

void DRV_stretchfog(const uint8_t table[DRV_FOGENTRIES], uint8_t* out, int n) {
    if (n <= 0) return;
    if (n == 1) {
        out[0] = table[0];
        return;
    }
    // Linear between neighbouring entries, first and last kept.
    for (int j = 0; j < n; ++j) {
        const int num = j * (DRV_FOGENTRIES - 1);
        const int at = num / (n - 1), rem = num % (n - 1);
        if (at >= DRV_FOGENTRIES - 1) {
            out[j] = table[DRV_FOGENTRIES - 1];
            continue;
        }
        const int a = table[at], b = table[at + 1];
        out[j] = uint8_t((a * (n - 1 - rem) + b * rem + (n - 1) / 2) / (n - 1));
    }
}
