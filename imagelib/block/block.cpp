// 4x4 block codec. The encoder weighs red, green and blue 0.3, 0.4, 0.3;
// flat blocks are coded from exact single-colour tables, others by cluster
// fits in two passes (from the principal axis, then from the two most
// distant colours), refitted along their end points until an ordering
// repeats and held in range when they leave it, for the four- and the
// three-colour palette; every end-point pair tried is rounded to 5-6-5 in all
// 64 ways. End points are widened and palettes interpolated as the decoder
// does, so the error the encoder weighs is the error that is decoded.
#include "imagelib/block/block.h"

#include "sys/mem/mem.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

constexpr double WEIGHT[3] = {0.3, 0.4, 0.3}; // red, green, blue
constexpr int BITS[3] = {5, 6, 5};
// Positions of the clusters between the end points, four- and three-colour.
constexpr double POS4[4] = {0, 1.0 / 3, 2.0 / 3, 1}, POS3[3] = {0, 0.5, 1};

int widen5(int v) {
    return (v * 255 + 16) / 31;
}
int widen6(int v) {
    return (v * 255 + 32) / 63;
}
// The encoder widens end points and forms palettes exactly as the decoder
// does, so that what it measures is what is decoded.
int widen(int v, int bits) {
    return bits == 5 ? widen5(v) : widen6(v);
}

void unpack565(uint16_t c, bool five55, int rgb[3]) {
    if (five55) {
        rgb[2] = widen5((c >> 10) & 31), rgb[1] = widen5((c >> 5) & 31), rgb[0] = widen5(c & 31);
    } else {
        rgb[0] = widen5(c >> 11), rgb[1] = widen6((c >> 5) & 63), rgb[2] = widen5(c & 31);
    }
}

// ---- Single-colour tables ----------------------------------------------------

struct Pair {
    uint8_t e0, e1;
    bool ok;
};

struct Single {
    Pair t[3][256][3]; // channel, target, position
    Single() {
        for (int ch = 0; ch < 3; ++ch) {
            int bits = BITS[ch], top = (1 << bits) - 1;
            for (int target = 0; target < 256; ++target)
                for (int r = 0; r < 3; ++r) {
                    Pair best{0, 0, false};
                    int bestd = 1 << 30;
                    for (int e0 = top; e0 >= 0; --e0)
                        for (int e1 = top; e1 >= 0; --e1) {
                            int E0 = widen(e0, bits), E1 = widen(e1, bits);
                            int v = r == 0 ? E0 : r == 1 ? (E0 + E1) / 2 : (E0 + 2 * E1) / 3;
                            if (v != target) continue;
                            int d = std::abs(E1 - E0);
                            if (d < bestd) {
                                bestd = d;
                                best = Pair{uint8_t(e0), uint8_t(e1), true};
                            }
                        }
                    t[ch][target][r] = best;
                }
        }
    }
};

const Single& single() {
    static const Single s; // built once, safely under threads
    return s;
}

// ---- Colour fitting ------------------------------------------------------------

using Vec = std::array<double, 3>; // weighted red, green, blue

struct Colours {
    int n = 0;
    Vec c[16];
    double w[16]; // count as a fraction of the taking-part pixels
    int of[16];   // distinct colour of each pixel (-1: not taking part)
};

double dist(const Vec& a, const Vec& b) {
    double s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
}

// End points as 5-6-5 values, a palette and the index of every distinct colour.
struct Coded {
    uint16_t c0 = 0, c1 = 0;
    bool four = false;
    double error = 1e300;
    int index[16];
};

// Rounds the end points to the 5-6-5 grid in the 64 ways and keeps the best.
// Per channel there are four ways (each end point low or high); the squared
// distance of every colour to every palette entry is made per channel and
// way first, so that a combination only adds three numbers a pair.
void round565(const Colours& cs, const Vec& a, const Vec& b, bool four, Coded* best) {
    int q[2][2][3]; // end point, low/high, channel
    for (int e = 0; e < 2; ++e) {
        const Vec& p = e ? b : a;
        for (int k = 0; k < 3; ++k) {
            double v = WEIGHT[k] > 0 ? p[k] / WEIGHT[k] * 255.0 : 0;
            v = std::clamp(v, 0.0, 255.0);
            int bits = BITS[k], step = 1 << (8 - bits);
            int g = int(v) / step;
            if (widen(g, bits) > v && g > 0) --g;
            q[e][0][k] = g;
            q[e][1][k] = g + 1 < (1 << bits) ? g + 1 : g;
        }
    }
    const int slots = four ? 4 : 3;
    double D[3][4][16][4]; // channel, way, colour, slot
    for (int k = 0; k < 3; ++k)
        for (int way = 0; way < 4; ++way) {
            int p0 = widen(q[0][(way >> 1) & 1][k], BITS[k]), p1 = widen(q[1][way & 1][k], BITS[k]);
            int v[4] = {p0, p1, four ? (2 * p0 + p1) / 3 : (p0 + p1) / 2, four ? (p0 + 2 * p1) / 3 : 0};
            for (int i = 0; i < cs.n; ++i)
                for (int s = 0; s < slots; ++s) {
                    double d = cs.c[i][k] - v[s] / 255.0 * WEIGHT[k];
                    D[k][way][i][s] = d * d;
                }
        }
    for (int combo = 0; combo < 64; ++combo) {
        int w0 = combo & 3, w1 = (combo >> 2) & 3, w2 = (combo >> 4) & 3;
        double err = 0;
        int idx[16];
        for (int i = 0; i < cs.n && err < best->error; ++i) {
            double bd = 1e300;
            for (int s = 0; s < slots; ++s) {
                double d = D[0][w0][i][s] + D[1][w1][i][s] + D[2][w2][i][s];
                if (d < bd) bd = d, idx[i] = s;
            }
            err += cs.w[i] * bd;
        }
        if (err < best->error) {
            int ways[3] = {w0, w1, w2}, e0[3], e1[3];
            for (int k = 0; k < 3; ++k) e0[k] = q[0][(ways[k] >> 1) & 1][k], e1[k] = q[1][ways[k] & 1][k];
            best->error = err;
            best->four = four;
            best->c0 = uint16_t((e0[0] << 11) | (e0[1] << 5) | e0[2]);
            best->c1 = uint16_t((e1[0] << 11) | (e1[1] << 5) | e1[2]);
            std::copy(idx, idx + cs.n, best->index);
        }
    }
}

Vec lerp(const Vec& a, const Vec& b, double s, double t) {
    return Vec{s * a[0] + t * b[0], s * a[1] + t * b[1], s * a[2] + t * b[2]};
}

// A cluster fit: end points, its error, and the cluster count the rounding
// step goes by (2, 3 or 4), with the end points on the clusters it counts.
struct Fit {
    Vec a{}, b{};
    double error = 1e300;
    int clusters = 0;
    Vec axis{}; // the direction of the raw least-squares end points
};

// Running sums over an ordering, so that a group's sums cost a subtraction.
struct Sums {
    double w[17];
    Vec x[17];
    double sq; // the weighted sum of squares of all colours
};

Sums running(const Colours& cs, const int* order) {
    Sums s{};
    for (int i = 0; i < cs.n; ++i) {
        const int c = order[i];
        s.w[i + 1] = s.w[i] + cs.w[c];
        for (int k = 0; k < 3; ++k) s.x[i + 1][k] = s.x[i][k] + cs.w[c] * cs.c[c][k];
        s.sq += cs.w[c] * (cs.c[c][0] * cs.c[c][0] + cs.c[c][1] * cs.c[c][1] + cs.c[c][2] * cs.c[c][2]);
    }
    return s;
}

bool inrange(const Vec& p) {
    for (int k = 0; k < 3; ++k)
        if (p[k] < -1e-9 || p[k] > WEIGHT[k] + 1e-9) return false;
    return true;
}

// The sums the least-squares end points of a cutting come from, group by
// group, so that cuttings that share their first groups share those sums.
struct Partial {
    double aa = 0, bb = 0, ab = 0;
    Vec ax{0, 0, 0}, bx{0, 0, 0};
};

// Adds a group of weight w and sums x on position bt.
inline void addgroup(double w, const Vec& x, double bt, Partial& p) {
    const double al = 1 - bt;
    p.aa += w * al * al, p.bb += w * bt * bt, p.ab += w * al * bt;
    for (int k = 0; k < 3; ++k) p.ax[k] += al * x[k], p.bx[k] += bt * x[k];
}

// The least-squares end points of one cutting (ends[g]: one past group g's
// last colour) and their error; held: every channel kept representable.
double solve(const Sums& s, const int* ends, int groups, bool held, Vec* a, Vec* b) {
    const double* pos = groups == 4 ? POS4 : POS3;
    double W[4];
    Vec X[4];
    Partial p;
    for (int g = 0, start = 0; g < groups; start = ends[g++]) {
        W[g] = s.w[ends[g]] - s.w[start];
        for (int k = 0; k < 3; ++k) X[g][k] = s.x[ends[g]][k] - s.x[start][k];
        addgroup(W[g], X[g], pos[g], p);
    }
    const double det = p.aa * p.bb - p.ab * p.ab;
    if (std::abs(det) < 1e-12) return 1e300; // every colour in one group
    double gain = 0;
    for (int k = 0; k < 3; ++k) {
        (*a)[k] = (p.ax[k] * p.bb - p.bx[k] * p.ab) / det, (*b)[k] = (p.bx[k] * p.aa - p.ax[k] * p.ab) / det;
        gain += (*a)[k] * p.ax[k] + (*b)[k] * p.bx[k];
    }
    if (!held) return s.sq - gain; // at the optimum the error is the sum of squares less this
    for (int k = 0; k < 3; ++k) (*a)[k] = std::clamp((*a)[k], 0.0, WEIGHT[k]), (*b)[k] = std::clamp((*b)[k], 0.0, WEIGHT[k]);
    double err = s.sq;
    for (int g = 0; g < groups; ++g) {
        const Vec q = lerp(*a, *b, 1 - pos[g], pos[g]);
        for (int k = 0; k < 3; ++k) err += W[g] * q[k] * q[k] - 2 * q[k] * X[g][k];
    }
    return err;
}

// The error solve gives a cutting that is not held, from its sums: the gain
// of the least-squares end points in closed form, one division a cutting.
inline double unheld(const Sums& s, const Partial& p) {
    const double det = p.aa * p.bb - p.ab * p.ab;
    if (std::abs(det) < 1e-12) return 1e300;
    double xx = 0, xy = 0, yy = 0;
    for (int k = 0; k < 3; ++k) xx += p.ax[k] * p.ax[k], xy += p.ax[k] * p.bx[k], yy += p.bx[k] * p.bx[k];
    return s.sq - (p.bb * xx - 2 * p.ab * xy + p.aa * yy) / det;
}

// Every cutting of an ordering into consecutive groups on the palette's
// positions (shape 4 or 3 of them); the best, an equal error replacing the
// best so far. Unheld cuttings that share their first groups share their sums.
Fit clusterfit(const Colours& cs, const int* order, int shape, bool held) {
    const Sums s = running(cs, order);
    const int n = cs.n;
    const double* pos = shape == 4 ? POS4 : POS3;
    double besterr = 1e300;
    int bestends[4] = {n, n, n, n}, ends[4] = {n, n, n, n};
    auto group = [&](int start, int end, int g, Partial& p) {
        const Vec x{s.x[end][0] - s.x[start][0], s.x[end][1] - s.x[start][1], s.x[end][2] - s.x[start][2]};
        addgroup(s.w[end] - s.w[start], x, pos[g], p);
    };
    Vec a, b;
    for (int i = n; i >= 1; --i) {
        ends[0] = i;
        Partial first;
        if (!held) group(0, i, 0, first);
        for (int j = n; j >= i; --j) {
            ends[1] = j;
            Partial second = first;
            if (!held) group(i, j, 1, second);
            for (int k = shape == 4 ? n : j; k >= j; --k) {
                if (shape == 4) ends[2] = k;
                double e;
                if (held) {
                    e = solve(s, ends, shape, held, &a, &b);
                } else {
                    Partial all = second;
                    group(j, ends[2], 2, all);
                    if (shape == 4) group(k, n, 3, all);
                    e = unheld(s, all);
                }
                if (e <= besterr) besterr = e, std::copy(ends, ends + 4, bestends);
            }
        }
    }
    const int bestgroups = shape;
    Fit f;
    if (besterr >= 1e300) return f;
    f.error = solve(s, bestends, bestgroups, held, &f.a, &f.b);
    f.axis = Vec{f.b[0] - f.a[0], f.b[1] - f.a[1], f.b[2] - f.a[2]};
    // The groups that received colours, and the end points moved onto the
    // clusters the count stands for: two clusters on the two used positions,
    // three on positions 0, 1/2 and 1.
    int used[4], nused = 0, start = 0;
    for (int g = 0; g < bestgroups; ++g) {
        if (bestends[g] > start) used[nused++] = g;
        start = bestends[g];
    }
    const Vec a0 = f.a, b0 = f.b;
    const int last = used[nused - 1];
    if (nused == 2) {
        f.clusters = 2;
        f.a = lerp(a0, b0, 1 - pos[used[0]], pos[used[0]]);
        f.b = lerp(a0, b0, 1 - pos[last], pos[last]);
    } else if (last == 3) {
        f.clusters = 4;
    } else {
        f.clusters = 3; // groups 0, 1 and 2, equally spaced
        f.b = lerp(a0, b0, 1 - pos[2], pos[2]);
    }
    return f;
}

// The distinct colours of from, ordered by their projection on the axis;
// equal projections keep their order in from.
void orderby(const Colours& cs, const Vec& axis, const int* from, int* order) {
    double proj[16];
    for (int i = 0; i < cs.n; ++i) proj[i] = cs.c[i][0] * axis[0] + cs.c[i][1] * axis[1] + cs.c[i][2] * axis[2];
    std::copy(from, from + cs.n, order);
    std::stable_sort(order, order + cs.n, [&](int x, int y) { return proj[x] < proj[y]; });
}

Vec principal(const Colours& cs) {
    Vec mean{0, 0, 0};
    for (int i = 0; i < cs.n; ++i)
        for (int k = 0; k < 3; ++k) mean[k] += cs.w[i] * cs.c[i][k];
    double m[3][3] = {};
    for (int i = 0; i < cs.n; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] += cs.w[i] * (cs.c[i][r] - mean[r]) * (cs.c[i][c] - mean[c]);
    double prev[3][3];
    std::memcpy(prev, m, sizeof m);
    for (int it = 0; it < 3; ++it) {
        double tr = m[0][0] + m[1][1] + m[2][2];
        if (tr <= 0) break;
        for (auto& row : m)
            for (double& v : row) v *= 3.5 / tr;
        for (int s = 0; s < 4; ++s) {
            std::memcpy(prev, m, sizeof m);
            double q[3][3] = {};
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c)
                    for (int k = 0; k < 3; ++k) q[r][c] += prev[r][k] * prev[k][c];
            std::memcpy(m, q, sizeof m);
        }
    }
    int j = 0;
    if (m[1][1] >= m[0][0]) j = 1;
    if (m[2][2] >= m[j][j]) j = 2;
    Vec axis{prev[j][0], prev[j][1], prev[j][2]};
    double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    if (len < 1e-12) return Vec{WEIGHT[0], WEIGHT[1], WEIGHT[2]};
    for (double& v : axis) v /= len;
    return axis;
}

// The orderings fitted so far, shared by both passes: a new ordering that
// repeats one of them (or its reverse) ends a pass.
struct Ring {
    int order[16][16];
    int count = 0;
    bool seen(const int* o, int n) const {
        for (int s = 0; s < std::min(count, 16); ++s) {
            bool same = true, rev = true;
            for (int i = 0; i < n && (same || rev); ++i) {
                same = same && order[s][i] == o[i];
                rev = rev && order[s][n - 1 - i] == o[i];
            }
            if (same || rev) return true;
        }
        return false;
    }
    void add(const int* o, int n) {
        std::copy(o, o + n, order[count % 16]);
        ++count;
    }
};

// A pass: fit, order along the fitted end points, fit again, until an
// ordering repeats or fits run out. order holds the first ordering and
// returns the last one fitted.
Fit pass(const Colours& cs, int* order, Ring& ring, int shape, bool held, int fits) {
    Fit best;
    ring.add(order, cs.n);
    for (int f = 0; f < fits; ++f) {
        Fit fit = clusterfit(cs, order, shape, held);
        if (fit.error <= best.error) best = fit;
        if (f + 1 == fits || fit.error >= 1e300) break;
        int next[16], rev[16];
        orderby(cs, fit.axis, order, next);
        if (ring.seen(next, cs.n)) {
            std::reverse_copy(order, order + cs.n, rev);
            orderby(cs, fit.axis, rev, next);
            if (ring.seen(next, cs.n)) break;
        }
        ring.add(next, cs.n);
        std::copy(next, next + cs.n, order);
    }
    return best;
}

// Two passes and, when they leave the range, range-held fits, over one
// palette's positions (shape 3 or 4).
Fit fit_shape(const Colours& cs, int shape) {
    Ring ring;
    int ident[16], first[16], second[16];
    for (int i = 0; i < cs.n; ++i) ident[i] = i;
    orderby(cs, principal(cs), ident, first);
    const Fit f1 = pass(cs, first, ring, shape, false, 16);
    // The second pass starts on the axis through the two most distant colours.
    int p = 0, q = 1;
    double far = -1;
    for (int i = 0; i < cs.n; ++i)
        for (int j = i + 1; j < cs.n; ++j)
            if (dist(cs.c[i], cs.c[j]) > far) far = dist(cs.c[i], cs.c[j]), p = i, q = j;
    orderby(cs, Vec{cs.c[q][0] - cs.c[p][0], cs.c[q][1] - cs.c[p][1], cs.c[q][2] - cs.c[p][2]}, ident, second);
    const Fit f2 = pass(cs, second, ring, shape, false, 16);
    const bool two = f2.error <= f1.error;
    Fit best = two ? f2 : f1;
    // End points outside what 5-6-5 can hold: fit again with them held in range.
    if (!inrange(best.a) || !inrange(best.b)) {
        const Fit h = pass(cs, two ? second : first, ring, shape, true, 8);
        if (h.error < 1e300) best = h;
    }
    if (best.error >= 1e300) { // no cutting could be solved: the extremes
        best.a = cs.c[p], best.b = cs.c[q], best.clusters = 2;
    }
    return best;
}

// Rounds a fit's own pair in its own palette and the stretched pairs its
// cluster count calls for.
void round_fit(const Colours& cs, const Fit& fit, bool allowfour, Coded* out) {
    const Vec &e0 = fit.a, &e1 = fit.b;
    round565(cs, e0, e1, fit.clusters == 4, out);
    if (fit.clusters == 2) {
        round565(cs, lerp(e0, e1, 2, -1), e1, false, out);
        round565(cs, e0, lerp(e1, e0, 2, -1), false, out);
        if (allowfour) {
            round565(cs, e0, e1, true, out);
            round565(cs, e0, lerp(e1, e0, 3, -2), true, out);
            round565(cs, lerp(e0, e1, 3, -2), e1, true, out);
            round565(cs, lerp(e0, e1, 2, -1), lerp(e1, e0, 2, -1), true, out);
            round565(cs, lerp(e0, e1, 1.5, -0.5), e1, true, out);
            round565(cs, e0, lerp(e1, e0, 1.5, -0.5), true, out);
        }
    } else if (fit.clusters == 3 && allowfour) {
        round565(cs, lerp(e0, e1, 1.5, -0.5), e1, true, out);
        round565(cs, e0, lerp(e1, e0, 1.5, -0.5), true, out);
    }
}

void fit_general(const Colours& cs, bool allowfour, Coded* out) {
    if (cs.n == 2) {
        Fit two;
        two.a = cs.c[0], two.b = cs.c[1], two.clusters = 2;
        round_fit(cs, two, allowfour, out);
        return;
    }
    // The four-colour fit when the block may use it, and the three-colour one.
    if (allowfour) round_fit(cs, fit_shape(cs, 4), true, out);
    round_fit(cs, fit_shape(cs, 3), allowfour, out);
}

void fit_single(const Colours& cs, const uint8_t rgb[3], bool allowfour, Coded* out) {
    const Single& t = single();
    int best = -1;
    double besterr = 1e300;
    int ends[3][2][3];
    for (int r = 0; r < (allowfour ? 3 : 2); ++r) {
        double err = 0;
        bool ok = true;
        for (int k = 0; k < 3 && ok; ++k) {
            int v = rgb[k], up = v, down = v;
            while (up < 256 && !t.t[k][up][r].ok) ++up;
            while (down >= 0 && !t.t[k][down][r].ok) --down;
            double eu = up < 256 ? std::pow(WEIGHT[k] * (up - v) / 255.0, 2) : 1e300;
            double ed = down >= 0 ? std::pow(WEIGHT[k] * (v - down) / 255.0, 2) : 1e300;
            int pick;
            if (eu < ed) pick = up;
            else if (ed < eu) pick = down;
            else pick = (v & 1) ? up : down;
            if (pick < 0 || pick > 255) {
                ok = false;
                break;
            }
            err += std::min(eu, ed);
            ends[r][0][k] = t.t[k][pick][r].e0;
            ends[r][1][k] = t.t[k][pick][r].e1;
        }
        if (ok && err < besterr) besterr = err, best = r;
    }
    if (best < 0) return;
    out->error = besterr;
    out->c0 = uint16_t((ends[best][0][0] << 11) | (ends[best][0][1] << 5) | ends[best][0][2]);
    out->c1 = uint16_t((ends[best][1][0] << 11) | (ends[best][1][1] << 5) | ends[best][1][2]);
    out->four = best == 2;
    int idx = best == 0 ? 0 : best == 1 ? 2 : 3;
    for (int i = 0; i < cs.n; ++i) out->index[i] = idx;
}

// Codes one block's colour: px holds 16 pixels (b, g, r, a).
void colourblock(const uint8_t px[16][4], bool transparency, uint8_t* out) {
    Colours cs;
    int taking = 0;
    for (int i = 0; i < 16; ++i) {
        cs.of[i] = -1;
        if (transparency && px[i][3] <= 128) continue;
        ++taking;
        Vec v{px[i][2] / 255.0 * WEIGHT[0], px[i][1] / 255.0 * WEIGHT[1], px[i][0] / 255.0 * WEIGHT[2]};
        int found = -1;
        for (int k = 0; k < cs.n; ++k)
            if (cs.c[k] == v) found = k;
        if (found < 0) {
            found = cs.n++;
            cs.c[found] = v;
            cs.w[found] = 0;
        }
        cs.w[found] += 1;
        cs.of[i] = found;
    }
    for (int k = 0; k < cs.n; ++k) cs.w[k] /= taking;
    const bool allowfour = taking == 16;
    Coded c;
    if (cs.n == 1) {
        int first = 0;
        while (cs.of[first] < 0) ++first;
        const uint8_t rgb[3] = {px[first][2], px[first][1], px[first][0]};
        fit_single(cs, rgb, allowfour, &c);
    } else if (cs.n > 1) {
        fit_general(cs, allowfour, &c);
    } else {
        c.c0 = c.c1 = 0;
    }
    int idx[16];
    for (int i = 0; i < 16; ++i) idx[i] = cs.of[i] < 0 ? 3 : c.index[cs.of[i]];
    uint16_t c0 = c.c0, c1 = c.c1;
    bool four = c.four;
    if (c0 == c1) {
        // Equal end points: the three-colour order, index 0.
        c1 = uint16_t(c1 + 1);
        four = false;
        for (int i = 0; i < 16; ++i)
            if (cs.of[i] >= 0) idx[i] = 0;
    }
    bool swap = four ? c0 < c1 : c0 > c1;
    if (swap) {
        std::swap(c0, c1);
        for (int& i : idx) {
            if (i == 0 || i == 1) i ^= 1;
            else if (four) i ^= 1; // 2 <-> 3
        }
    }
    uint32_t word = 0;
    for (int i = 0; i < 16; ++i) word |= uint32_t(idx[i] & 3) << (2 * i);
    out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
    out[4] = uint8_t(word), out[5] = uint8_t(word >> 8), out[6] = uint8_t(word >> 16), out[7] = uint8_t(word >> 24);
}

// The alpha palette the decoder forms from a0 and a1.
void alphalevels(int a0, int a1, int out[8]) {
    out[0] = a0, out[1] = a1;
    if (a0 > a1) {
        for (int i = 2; i < 8; ++i) out[i] = ((8 - i) * a0 + (i - 1) * a1) / 7;
    } else {
        for (int i = 2; i < 6; ++i) out[i] = ((6 - i) * a0 + (i - 1) * a1) / 5;
        out[6] = 0, out[7] = 255;
    }
}

// Least-squares end points (lo, hi, about the mean m) for values on L evenly
// spaced levels, each held so that m + end stays within 0..1; the error.
double alpha_ls(const double* v, const int* idx, int n, int L, double m, double* lo, double* hi) {
    double aa = 0, bb = 0, ab = 0, ax = 0, bx = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(idx[i]) / (L - 1), s = 1 - t;
        aa += s * s, bb += t * t, ab += s * t, ax += s * v[i], bx += t * v[i];
    }
    const double det = aa * bb - ab * ab;
    if (std::abs(det) < 1e-12) return 1e300;
    *lo = std::clamp((ax * bb - bx * ab) / det, -m, 1 - m);
    *hi = std::clamp((bx * aa - ax * ab) / det, -m, 1 - m);
    double err = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(idx[i]) / (L - 1), d = v[i] - (*lo + (*hi - *lo) * t);
        err += d * d;
    }
    return err;
}

// Fits L levels (8 or 6) to n alphas (0..1): end points e0 (low) and e1.
void alphafit(const double* values, int n, int L, int* e0, int* e1) {
    if (n == 0) {
        *e0 = *e1 = 0;
        return;
    }
    double m = 0, v[16];
    for (int i = 0; i < n; ++i) m += values[i];
    m /= n;
    double lo = 1e300, hi = -1e300;
    for (int i = 0; i < n; ++i) v[i] = values[i] - m, lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
    int idx[16];
    std::fill(idx, idx + n, -1);
    // Thresholding and least squares until the indices settle, then single
    // moves that lower the error start it again. Each return to the
    // thresholding lowers the error, so it ends; the bound keeps rounding from
    // making it cycle.
    for (int rounds = 0; rounds < 64; ++rounds) {
        for (int it = 0; it < 64; ++it) {
            bool changed = false;
            for (int i = 0; i < n; ++i) {
                int k = 0;
                while (k < L - 1 && !(v[i] < lo + (k + 0.5) * (hi - lo) / (L - 1))) ++k;
                if (k != idx[i]) idx[i] = k, changed = true;
            }
            if (!changed) break;
            int inuse = 0, seen = 0;
            for (int i = 0; i < n; ++i)
                if (!(seen & (1 << idx[i]))) seen |= 1 << idx[i], ++inuse;
            if (inuse < 2) break;
            double l2, h2;
            if (alpha_ls(v, idx, n, L, m, &l2, &h2) < 1e300) lo = l2, hi = h2;
        }
        int count[8] = {}, inuse = 0;
        for (int i = 0; i < n; ++i) inuse += count[idx[i]]++ == 0;
        if (inuse < 2) break;
        double l0, h0;
        const double err = alpha_ls(v, idx, n, L, m, &l0, &h0);
        bool better = false;
        for (int k = 0; k < L && !better; ++k) {
            if (count[k] == 0 || (count[k] < 2 && inuse <= 2)) continue;
            int big = -1, small = -1;
            for (int i = 0; i < n; ++i)
                if (idx[i] == k) {
                    if (big < 0 || v[i] > v[big]) big = i;
                    if (small < 0 || v[i] < v[small]) small = i;
                }
            for (int move = 0; move < 2 && !better; ++move) {
                const int i = move == 0 ? big : small, to = move == 0 ? k + 1 : k - 1;
                if (to < 0 || to >= L) continue;
                idx[i] = to;
                double l2, h2;
                if (alpha_ls(v, idx, n, L, m, &l2, &h2) < err) lo = l2, hi = h2, better = true;
                else idx[i] = k;
            }
        }
        if (!better) break;
    }
    *e0 = std::clamp(int(255 * (m + lo) + 0.5), 0, 255);
    *e1 = std::clamp(int(255 * (m + hi) + 0.5), 0, 255);
    if (*e1 < *e0) std::swap(*e0, *e1);
}

// Interpolated alpha: five fits (8 levels over every alpha; 6 levels over
// every alpha, over those other than 0, other than 255, or other than
// both, the left-out ones exact on the palette's 0 and 255), the least error
// winning.
void alphablock(const uint8_t px[16][4], uint8_t* out) {
    long besterr = -1;
    int bestA0 = 0, bestA1 = 1, best[16] = {};
    bool zero = false, full = false;
    for (int i = 0; i < 16; ++i) zero = zero || px[i][3] == 0, full = full || px[i][3] == 255;
    for (int cand = 0; cand < 5; ++cand) {
        const bool skip0 = cand == 2 || cand == 4, skip255 = cand == 3 || cand == 4;
        if ((cand == 2 && !zero) || (cand == 3 && !full) || (cand == 4 && !zero && !full)) continue;
        const int L = cand == 0 ? 8 : 6;
        double v[16];
        int n = 0;
        for (int i = 0; i < 16; ++i) {
            const int a = px[i][3];
            if ((skip0 && a == 0) || (skip255 && a == 255)) continue;
            v[n++] = a == 255 ? 1.0 : a / 255.0;
        }
        int e0, e1;
        alphafit(v, n, L, &e0, &e1);
        // The end points in the order that selects the palette; the error is
        // measured on the levels the decoder forms from them.
        int a0, a1, lv[8];
        bool flat = e0 == e1;
        if (flat) a0 = e0, a1 = e0 + 1;
        else if (L == 8) a0 = e1, a1 = e0;
        else a0 = e0, a1 = e1;
        alphalevels(a0, a1 & 255, lv);
        if (flat) lv[0] = e0; // a0 = 255 stores a1 = 256 as 0: index 0 still reads 255
        long err = 0;
        int idx[16];
        for (int i = 0; i < 16; ++i) {
            const int a = px[i][3];
            if (skip0 && a == 0) {
                idx[i] = 6;
                continue;
            }
            if (skip255 && a == 255) {
                idx[i] = 7;
                continue;
            }
            int bd = 1 << 30;
            const int levels = flat ? 1 : L;
            for (int k = 0; k < levels; ++k) {
                const int d = (a - lv[k]) * (a - lv[k]);
                if (d < bd) bd = d, idx[i] = k;
            }
            err += bd;
        }
        if (besterr < 0 || err < besterr) besterr = err, bestA0 = a0, bestA1 = a1, std::copy(idx, idx + 16, best);
    }
    out[0] = uint8_t(bestA0), out[1] = uint8_t(bestA1); // 256 is stored as 0
    uint64_t bits = 0;
    for (int i = 0; i < 16; ++i) bits |= uint64_t(best[i] & 7) << (3 * i);
    for (int i = 0; i < 6; ++i) out[2 + i] = uint8_t(bits >> (8 * i));
}

} // namespace

int BLOCK_kind(int alphabits) {
    if (alphabits <= 1) return 0x18;
    if (alphabits == 3) return 0x1C;
    return 0x1A;
}

int BLOCK_bytes(int kind) {
    return kind == 0x18 ? 8 : 16;
}

size_t BLOCK_size(int kind, int width, int height) {
    size_t blocks = size_t((width + 3) / 4) * size_t((height + 3) / 4);
    return (BLOCK_HEADER + blocks * size_t(BLOCK_bytes(kind)) + 15) / 16 * 16;
}

void BLOCK_decodecolour(const uint8_t* b, bool five55, uint8_t out[16][4]) {
    uint16_t c0 = uint16_t(b[0] | (b[1] << 8)), c1 = uint16_t(b[2] | (b[3] << 8));
    int p[4][4];
    unpack565(c0, five55, p[0]);
    unpack565(c1, five55, p[1]);
    p[0][3] = p[1][3] = 255;
    for (int k = 0; k < 3; ++k) {
        if (c0 > c1) {
            p[2][k] = (2 * p[0][k] + p[1][k]) / 3;
            p[3][k] = (p[0][k] + 2 * p[1][k]) / 3;
        } else {
            p[2][k] = (p[0][k] + p[1][k]) / 2;
            p[3][k] = 0;
        }
    }
    p[2][3] = 255;
    p[3][3] = c0 > c1 ? 255 : 0;
    uint32_t word = uint32_t(b[4]) | (uint32_t(b[5]) << 8) | (uint32_t(b[6]) << 16) | (uint32_t(b[7]) << 24);
    for (int i = 0; i < 16; ++i) {
        const int* c = p[(word >> (2 * i)) & 3];
        out[i][0] = uint8_t(c[2]), out[i][1] = uint8_t(c[1]), out[i][2] = uint8_t(c[0]), out[i][3] = uint8_t(c[3]);
    }
}

void BLOCK_decodealpha(int kind, const uint8_t* b, uint8_t out[16][4]) {
    if (kind == 0x1A) {
        for (int row = 0; row < 4; ++row) {
            int w = b[2 * row] | (b[2 * row + 1] << 8);
            for (int x = 0; x < 4; ++x) out[row * 4 + x][3] = uint8_t(((w >> (4 * x)) & 15) * 17);
        }
        return;
    }
    int lv[8];
    alphalevels(b[0], b[1], lv);
    for (int half = 0; half < 2; ++half) {
        uint32_t v = uint32_t(b[2 + 3 * half]) | (uint32_t(b[3 + 3 * half]) << 8) | (uint32_t(b[4 + 3 * half]) << 16);
        for (int k = 0; k < 8; ++k) out[half * 8 + k][3] = uint8_t(lv[(v >> (3 * k)) & 7]);
    }
}

size_t BLOCK_encode(int width, int height, int alphabits, const void* pixels, int pitch, void* out, size_t room) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || !pixels || !out) return 0;
    const int kind = BLOCK_kind(alphabits);
    const bool transparency = kind == 0x18 && alphabits == 1;
    size_t size = BLOCK_size(kind, width, height);
    if (size > room) return 0;
    int bw = (width + 3) / 4, bh = (height + 3) / 4;
    auto* o = static_cast<uint8_t*>(out);
    std::memset(o, 0, size);
    uint32_t area = uint32_t(width) * uint32_t(height) * 2;
    o[0] = uint8_t(kind), o[1] = 0xFB;
    o[2] = uint8_t(area >> 16), o[3] = uint8_t(area >> 8), o[4] = uint8_t(area);
    o[5] = kind == 0x1A ? BLOCK_FLAG_ALPHA4 : 0;
    o[6] = uint8_t(width >> 8), o[7] = uint8_t(width);
    const auto* src = static_cast<const uint8_t*>(pixels);
    uint8_t* b = o + BLOCK_HEADER;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            uint8_t px[16][4];
            std::memset(px, 0, sizeof px); // past the edge: transparent black
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    int X = bx * 4 + x, Y = by * 4 + y;
                    if (X < width && Y < height) std::memcpy(px[y * 4 + x], src + int64_t(Y) * pitch + X * 4, 4);
                }
            if (kind == 0x1A) {
                for (int row = 0; row < 4; ++row) {
                    int w = 0;
                    for (int x = 0; x < 4; ++x) w |= ((px[row * 4 + x][3] * 15 + 128) / 255) << (4 * x);
                    b[2 * row] = uint8_t(w), b[2 * row + 1] = uint8_t(w >> 8);
                }
                b += 8;
            } else if (kind == 0x1C) {
                alphablock(px, b);
                b += 8;
            }
            colourblock(px, transparency, b);
            b += 8;
        }
    return size;
}

bool BLOCK_decode(const void* data, size_t length, int width, int height, void* pixels, int pitch) {
    const auto* d = static_cast<const uint8_t*>(data);
    if (!d || length < BLOCK_HEADER || d[1] != 0xFB || width <= 0 || height <= 0) return false;
    int kind = d[0];
    if (kind != 0x18 && kind != 0x1A && kind != 0x1C) return false;
    int bw = (width + 3) / 4, bh = (height + 3) / 4, bytes = BLOCK_bytes(kind);
    if ((length - BLOCK_HEADER) / size_t(bytes) < size_t(bw) * size_t(bh)) return false;
    bool five55 = (d[5] & BLOCK_FLAG_555) != 0, premul = (d[5] & BLOCK_FLAG_PREMUL) != 0;
    const uint8_t* b = d + BLOCK_HEADER;
    auto* out = static_cast<uint8_t*>(pixels);
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx, b += bytes) {
            uint8_t px[16][4];
            BLOCK_decodecolour(b + (bytes - 8), five55, px);
            if (kind != 0x18) BLOCK_decodealpha(kind, b, px);
            if (premul)
                for (auto& p : px)
                    if (p[3] > 0)
                        for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::min(255, (p[k] * 255 + 128) / p[3]));
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    int X = bx * 4 + x, Y = by * 4 + y;
                    if (X < width && Y < height) std::memcpy(out + int64_t(Y) * pitch + X * 4, px[y * 4 + x], 4);
                }
        }
    return true;
}
