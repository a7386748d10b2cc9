// Colour quantiser. Every sum is a 64-bit integer, so that it stays exact
// however many pixels are added: below 2^31 / 255 pixels the weight and
// channel sums are those of 32-bit tables, and the sums of squares, which a
// single-precision cell would round once it passes 2^24 (about ninety bright
// pixels), stay exact too.
#include "imagelib/quant/quant.h"

#include "sys/mem/mem.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstddef>
#include <cstring>

// Chooses a palette for 32-bit images and maps their pixels onto it. PALDO_quantaddimage gathers
// counts and channel sums per colour cell; PALDO_quantpalette turns these tables into running
// sums, splits the colour cube into boxes where the colours vary most, and takes each box's
// average as an entry. It can also hand out a map from cells to boxes, and it gives up the handle,
// so all images must be added first. PALDO_quantremap then needs only map and palette, and looks
// for each pixel's nearest entry among the boxes around its cell.
struct QUANTSTATE {
    int64_t* sumsq;
    int64_t* weight;
    int64_t* red;
    int64_t* green;
    int64_t* blue;
    const void* pixels; // the last image added, kept for the record
    int width;
    int height;
    int pitch;
    int64_t* block; // owns the four integer tables
};

namespace {

constexpr int N = QUANT_CELLS;

int cell(int r, int g, int b) {
    // Each axis has 65 places, of which 1 to 64 hold colours; place 0 stays empty so that running
    // sums can look one step back without a bounds test. Cell (1, 2, 3) is 4225 + 130 + 3 = 4358.
    return r * 4225 + g * 65 + b;
}

struct Box {
    // Lower bounds are exclusive and upper ones inclusive: r0 = 2 and r1 = 5 cover cells 3, 4 and
    // 5. Neighbouring boxes can therefore share a bound without sharing a cell.
    int r0, r1, g0, g1, b0, b1, vol;
};

// Exact integer box sum.
int64_t ivol(const Box& c, const int64_t* m) {
    // Adds and subtracts the running sums at the eight corners, so the cost does not depend on the
    // box's size. Valid only once moments has run.
    return m[cell(c.r1, c.g1, c.b1)] - m[cell(c.r1, c.g1, c.b0)] - m[cell(c.r1, c.g0, c.b1)] +
           m[cell(c.r1, c.g0, c.b0)] - m[cell(c.r0, c.g1, c.b1)] + m[cell(c.r0, c.g1, c.b0)] +
           m[cell(c.r0, c.g0, c.b1)] - m[cell(c.r0, c.g0, c.b0)];
}

enum Axis { RED, GREEN, BLUE };

// The sum over the box's face at its lower bound on the axis (to be
// subtracted), and the plane at position p on that axis.
int64_t bottom(const Box& c, Axis a, const int64_t* m) {
    // Already negated: bottom plus top at p is the sum of the part of the box up to p, and with p
    // at the upper bound it equals ivol. maximize thus computes bottom once and only top for each
    // position.
    switch (a) {
    case RED:
        return -m[cell(c.r0, c.g1, c.b1)] + m[cell(c.r0, c.g1, c.b0)] + m[cell(c.r0, c.g0, c.b1)] -
               m[cell(c.r0, c.g0, c.b0)];
    case GREEN:
        return -m[cell(c.r1, c.g0, c.b1)] + m[cell(c.r1, c.g0, c.b0)] + m[cell(c.r0, c.g0, c.b1)] -
               m[cell(c.r0, c.g0, c.b0)];
    default:
        return -m[cell(c.r1, c.g1, c.b0)] + m[cell(c.r1, c.g0, c.b0)] + m[cell(c.r0, c.g1, c.b0)] -
               m[cell(c.r0, c.g0, c.b0)];
    }
}

int64_t top(const Box& c, Axis a, int p, const int64_t* m) {
    switch (a) {
    case RED:
        return m[cell(p, c.g1, c.b1)] - m[cell(p, c.g1, c.b0)] - m[cell(p, c.g0, c.b1)] + m[cell(p, c.g0, c.b0)];
    case GREEN:
        return m[cell(c.r1, p, c.b1)] - m[cell(c.r1, p, c.b0)] - m[cell(c.r0, p, c.b1)] + m[cell(c.r0, p, c.b0)];
    default:
        return m[cell(c.r1, c.g1, p)] - m[cell(c.r1, c.g0, p)] - m[cell(c.r0, c.g1, p)] + m[cell(c.r0, c.g0, p)];
    }
}

struct Totals {
    int64_t w, r, g, b;
};

// Tries each plane between first and last and scores it by the squared channel sums over the
// weight, added up for both sides. The sum of squares is the same wherever the cut falls, so the
// highest score leaves the least variance. *cut stays -1 when no plane scores above zero.
double maximize(const QUANTSTATE* s, const Box& c, Axis a, int first, int last, int* cut, const Totals& whole) {
    int64_t bw = bottom(c, a, s->weight), br = bottom(c, a, s->red), bg = bottom(c, a, s->green),
            bb = bottom(c, a, s->blue);
    double best = 0.0;
    *cut = -1;
    for (int i = first; i < last; ++i) {
        int64_t w = bw + top(c, a, i, s->weight);
        // A plane with all pixels on one side separates nothing and would divide by zero.
        if (w == 0 || w == whole.w) continue;
        // Converted before squaring: a hundred million pixels of 255 sum to 2.55e10, whose square
        // is beyond a 64-bit integer.
        double r = double(br + top(c, a, i, s->red)), g = double(bg + top(c, a, i, s->green)),
               b = double(bb + top(c, a, i, s->blue));
        double score = (r * r + g * g + b * b) / double(w);
        double R = double(whole.r) - r, G = double(whole.g) - g, B = double(whole.b) - b;
        score += (R * R + G * G + B * B) / double(whole.w - w);
        if (score > best) {
            best = score;
            *cut = i;
        }
    }
    return best;
}

double variance(const QUANTSTATE* s, const Box& c) {
    double r = double(ivol(c, s->red)), g = double(ivol(c, s->green)), b = double(ivol(c, s->blue));
    double w = double(ivol(c, s->weight));
    if (w == 0) return 0.0;
    // The total squared distance of the pixels from their mean, not divided by their number, so
    // well-filled boxes weigh more. For one channel with values 10 and 20 it is 500 - 900 / 2 =
    // 50.
    return double(ivol(c, s->sumsq)) - (r * r + g * g + b * b) / w;
}

// Splits b1 in two along its best axis, keeping the lower part in b1 and putting the upper part in
// b2. On false both are unchanged.
bool cut(const QUANTSTATE* s, Box& b1, Box& b2) {
    Totals whole{ivol(b1, s->weight), ivol(b1, s->red), ivol(b1, s->green), ivol(b1, s->blue)};
    int cutr, cutg, cutb;
    double maxr = maximize(s, b1, RED, b1.r0 + 1, b1.r1, &cutr, whole);
    double maxg = maximize(s, b1, GREEN, b1.g0 + 1, b1.g1, &cutg, whole);
    double maxb = maximize(s, b1, BLUE, b1.b0 + 1, b1.b1, &cutb, whole);
    Axis dir;
    // Red wins ties, so when no axis can be cut and all three scores are 0, the choice falls here
    // and cutr is -1. Green or blue is reached only with a score above 0, which implies a valid
    // position.
    if (maxr >= maxg && maxr >= maxb) {
        dir = RED;
        if (cutr < 0) return false;
    } else if (maxg >= maxb) {
        dir = GREEN;
    } else {
        dir = BLUE;
    }
    // Copies the old upper bounds before the switch lowers one of them in b1.
    b2.r1 = b1.r1;
    b2.g1 = b1.g1;
    b2.b1 = b1.b1;
    switch (dir) {
    case RED:
        b2.r0 = b1.r1 = cutr;
        b2.g0 = b1.g0;
        b2.b0 = b1.b0;
        break;
    case GREEN:
        b2.g0 = b1.g1 = cutg;
        b2.r0 = b1.r0;
        b2.b0 = b1.b0;
        break;
    case BLUE:
        b2.b0 = b1.b1 = cutb;
        b2.r0 = b1.r0;
        b2.g0 = b1.g0;
        break;
    }
    b1.vol = (b1.r1 - b1.r0) * (b1.g1 - b1.g0) * (b1.b1 - b1.b0);
    b2.vol = (b2.r1 - b2.r0) * (b2.g1 - b2.g0) * (b2.b1 - b2.b0);
    return true;
}

// Turns the five tables in place into running sums, where a cell holds the total of all cells at
// or below it on every axis. It may run only once on a set of tables, since a second pass would
// sum the sums.
void moments(QUANTSTATE* s) {
    int64_t area[5][65];
    int64_t* t[5] = {s->weight, s->red, s->green, s->blue, s->sumsq};
    for (int r = 1; r <= 64; ++r) {
        std::memset(area, 0, sizeof area);
        for (int g = 1; g <= 64; ++g) {
            int64_t line[5] = {0, 0, 0, 0, 0};
            for (int b = 1; b <= 64; ++b) {
                int i = cell(r, g, b), j = cell(r - 1, g, b);
                for (int k = 0; k < 5; ++k) {
                    // line is the sum along blue in this row, and area adds up the rows so far in
                    // this red plane. With the finished cell of the plane before, they give the
                    // full total; each raw value is read before it is overwritten.
                    line[k] += t[k][i];
                    area[k][b] += line[k];
                    t[k][i] = t[k][j] + area[k][b];
                }
            }
        }
    }
}

void release(QUANTHANDLE* q) {
    if (!q) return;
    if (QUANTSTATE* s = q->state) {
        // sumsq may be null by now because PALDO_quantpalette frees it early. The other four
        // tables lie in block and go with it.
        MEM_mfree(s->sumsq);
        MEM_mfree(s->block);
        MEM_mfree(s);
    }
    MEM_mfree(q);
}

} // namespace

QUANTHANDLE* PALDO_quantcreate() {
    auto* q = static_cast<QUANTHANDLE*>(MEM_malloc(sizeof(QUANTHANDLE)));
    if (!q) return nullptr;
    std::memset(q, 0, sizeof *q);
    auto* s = static_cast<QUANTSTATE*>(MEM_malloc(sizeof(QUANTSTATE)));
    if (!s) {
        MEM_mfree(q);
        return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    // Attached before the tables are allocated, so that release can free a partly built state.
    q->state = s;
    s->sumsq = static_cast<int64_t*>(MEM_malloc(sizeof(int64_t) * N));
    s->block = static_cast<int64_t*>(MEM_malloc(sizeof(int64_t) * N * 4));
    if (!s->sumsq || !s->block) {
        release(q);
        return nullptr;
    }
    std::memset(s->sumsq, 0, sizeof(int64_t) * N);
    std::memset(s->block, 0, sizeof(int64_t) * N * 4);
    s->weight = s->block;
    s->red = s->block + N;
    s->green = s->block + 2 * N;
    s->blue = s->block + 3 * N;
    q->tag = QUANT_TAG;
    q->version = 4;
    return q;
}

// Can be called for several images, whose pixels add up in the same tables. The alpha byte is
// ignored, and an empty image succeeds without changing anything.
int PALDO_quantaddimage(QUANTHANDLE* q, const PALDOINFO* info, const void* pixels, int pitch) {
    if (!q || !q->state || !info || info->depth != 32) return 0;
    if (info->width <= 0 || info->height <= 0) return 1;
    if (!pixels) return 0;
    QUANTSTATE* s = q->state;
    static const auto squares = [] {
        struct T {
            int v[256];
        } t{};
        for (int i = 0; i < 256; ++i) t.v[i] = i * i;
        return t;
    }();
    const auto* row = static_cast<const uint8_t*>(pixels);
    for (int y = 0; y < info->height; ++y, row += pitch) {
        const uint8_t* p = row;
        for (int x = 0; x < info->width; ++x, p += 4) {
            int b = p[0], g = p[1], r = p[2];
            // Six bits of each channel choose the cell, moved up by one to keep place 0 empty: red
            // 255 goes to 64 and red 0 to 1.
            int c = cell((r >> 2) + 1, (g >> 2) + 1, (b >> 2) + 1);
            s->weight[c] += 1;
            // The sums take the full 8-bit values, so a box's average is finer than the cells.
            s->red[c] += r;
            s->green[c] += g;
            s->blue[c] += b;
            s->sumsq[c] += squares.v[r] + squares.v[g] + squares.v[b];
        }
    }
    s->pixels = pixels;
    s->width = info->width;
    s->height = info->height;
    s->pitch = pitch;
    return 1;
}

// Returns n entries of four bytes, blue first, with those beyond *count zeroed; the caller owns
// the result. A handle with a state is released on every path, including failures, and must not be
// used afterwards.
uint8_t* PALDO_quantpalette(QUANTHANDLE* q, int n, QUANTINVMAP** map, int* count) {
    if (!q || !q->state) return nullptr;
    if (n < 1) {
        release(q);
        return nullptr;
    }
    QUANTSTATE* s = q->state;
    auto* boxes = static_cast<Box*>(MEM_malloc(sizeof(Box) * size_t(n)));
    auto* scores = static_cast<double*>(MEM_malloc(sizeof(double) * size_t(n)));
    if (!boxes || !scores) {
        MEM_mfree(boxes);
        MEM_mfree(scores);
        release(q);
        return nullptr;
    }
    moments(s);
    boxes[0] = Box{0, 64, 0, 64, 0, 64, 64 * 64 * 64};
    int made = 1;
    if (n >= 2) {
        int next = 0;
        // Each round cuts the box with the highest score into slots next and i, then looks for the
        // next one among the slots filled so far.
        for (int i = 1; i < n; ++i) {
            if (cut(s, boxes[next], boxes[i])) {
                scores[next] = boxes[next].vol > 1 ? variance(s, boxes[next]) : 0.0;
                scores[i] = boxes[i].vol > 1 ? variance(s, boxes[i]) : 0.0;
            } else {
                // A box that cannot be cut drops out with a score of 0, and stepping i back lets
                // another box fill the same slot.
                scores[next] = 0.0;
                --i;
            }
            next = 0;
            double best = scores[0];
            for (int k = 1; k <= i; ++k)
                if (scores[k] > best) {
                    best = scores[k];
                    next = k;
                }
            made = i + 1;
            // No box has any variance left to split, so fewer than n entries are made.
            if (best <= 0.0) break;
        }
    }
    // Only the scores needed the squares. Clearing the pointer keeps release from freeing the
    // table again.
    MEM_mfree(s->sumsq);
    s->sumsq = nullptr;

    QUANTINVMAP* m = nullptr;
    if (map) {
        m = static_cast<QUANTINVMAP*>(MEM_malloc(sizeof(QUANTINVMAP)));
        if (!m) {
            MEM_mfree(boxes);
            MEM_mfree(scores);
            release(q);
            return nullptr;
        }
        m->tag = QUANT_MAPTAG;
        m->size = QUANT_MAPSIZE;
        m->bits[0] = 0;
        m->bits[1] = m->bits[2] = m->bits[3] = 6;
        std::memset(m->cells, 0, sizeof m->cells);
        for (int k = 0; k < made; ++k) {
            const Box& c = boxes[k];
            // The map has 64 places an axis and no empty one, so table cells r0 + 1 to r1 become
            // map cells r0 to r1 - 1. The boxes together tile the cube, so each map cell gets a
            // box.
            for (int r = c.r0; r < c.r1; ++r)
                for (int g = c.g0; g < c.g1; ++g)
                    std::memset(&m->cells[(r * 64 + g) * 64 + c.b0], k & 0xFF, size_t(c.b1 - c.b0));
        }
    }

    auto* pal = static_cast<uint8_t*>(MEM_malloc(size_t(n) * 4));
    if (pal) {
        std::memset(pal, 0, size_t(n) * 4);
        for (int k = 0; k < made; ++k) {
            int64_t w = ivol(boxes[k], s->weight);
            // A box without pixels leaves its entry all zero, alpha included.
            if (w == 0) continue;
            pal[k * 4 + 0] = uint8_t(ivol(boxes[k], s->blue) / w);
            pal[k * 4 + 1] = uint8_t(ivol(boxes[k], s->green) / w);
            pal[k * 4 + 2] = uint8_t(ivol(boxes[k], s->red) / w);
            pal[k * 4 + 3] = 255;
        }
    }
    MEM_mfree(boxes);
    MEM_mfree(scores);
    release(q);
    if (count) *count = made;
    if (map) {
        // The map is handed over only together with a palette; otherwise it is freed and *map is
        // left as it was.
        if (pal) *map = m;
        else MEM_mfree(m);
    }
    return pal;
}

namespace {

// Cells on each side of a pixel's own whose boxes are candidates.
constexpr int REACH = 1;
constexpr int MAXCANDIDATES = (2 * REACH + 1) * (2 * REACH + 1) * (2 * REACH + 1);

int mapcell(const uint8_t* p) {
    // Indexes the map as PALDO_quantpalette fills it, red outermost, from a pixel stored blue
    // first: blue 7, green 8, red 255 gives (63 x 64 + 2) x 64 + 1 = 258177.
    return ((p[2] >> 2) * 64 + (p[1] >> 2)) * 64 + (p[0] >> 2);
}

// Squared distances from an entry to the nearest and to the farthest
// colour of a cell (the colours 4c to 4c + 3 on each channel).
struct Reach {
    int nearest, farthest;
};

Reach reach(const int* entry, int R, int G, int B) {
    Reach d{0, 0};
    const int lo[3] = {B * 4, G * 4, R * 4};
    for (int i = 0; i < 3; ++i) {
        // At most one of the two is positive. For a cell covering 40 to 43 and an entry at 50 they
        // are -10 and 7, so the gap is 7 and the far distance 10; an entry at 41 lies inside and
        // has gap 0.
        int below = lo[i] - entry[i], above = entry[i] - (lo[i] + 3);
        int gap = below > 0 ? below : above > 0 ? above : 0;
        int far = std::max(std::abs(below), std::abs(above)); // to the farther face
        d.nearest += gap * gap;
        d.farthest += far * far;
    }
    return d;
}

// The distinct entries below count named by the cells around c, in index
// order, less those that no colour of the cell has nearer than another of
// them; returns how many.
int candidates(const QUANTINVMAP* map, const int (*pal)[3], int count, int c, uint8_t* list) {
    // One bit for each possible entry removes duplicates, and reading the bits from the lowest up
    // gives the index order.
    uint64_t seen[4] = {0, 0, 0, 0};
    int R = c >> 12, G = (c >> 6) & 63, B = c & 63;
    for (int r = R - REACH; r <= R + REACH; ++r)
        for (int g = G - REACH; g <= G + REACH; ++g)
            for (int b = B - REACH; b <= B + REACH; ++b) {
                if (r < 0 || r > 63 || g < 0 || g > 63 || b < 0 || b > 63) continue;
                int k = map->cells[(r * 64 + g) * 64 + b];
                if (k < count) seen[k >> 6] |= uint64_t(1) << (k & 63);
            }
    Reach reaches[256];
    int n = 0, bound = INT32_MAX;
    for (int w = 0; w < 4; ++w)
        for (uint64_t bits = seen[w]; bits; bits &= bits - 1) {
            // Takes the lowest set bit; the loop header then clears it.
            int k = w * 64 + __builtin_ctzll(bits);
            reaches[k] = reach(pal[k], R, G, B);
            if (reaches[k].farthest < bound) bound = reaches[k].farthest;
            list[n++] = uint8_t(k);
        }
    // Every colour of the cell lies within bound of some candidate: one
    // whose nearest colour is farther can never be the nearest.
    int kept = 0;
    // With a bound of 100, an entry whose nearest distance is 121 is dropped. The entry that set
    // the bound passes, so a list that had entries does not become empty.
    for (int i = 0; i < n; ++i)
        if (reaches[list[i]].nearest <= bound) list[kept++] = list[i];
    return kept;
}

} // namespace

int PALDO_quantremap(const QUANTINVMAP* map, const uint8_t* palette, int count, const PALDOINFO* info,
                     const void* pixels, int pitch, uint8_t* out, int outpitch) {
    if (!map || !palette || !info || !pixels || !out || info->depth != 32 || count < 1 || count > 256) return 0;
    if (info->width <= 0 || info->height <= 0) return 1;
    // The candidates of each cell the image uses, found once: first the
    // cells are marked, then each marked one gets its list in a pool.
    constexpr uint32_t UNUSED = 0xFFFFFFFF, USED = 0xFFFFFFFE;
    auto* slot = static_cast<uint32_t*>(MEM_malloc(sizeof(uint32_t) * 64 * 64 * 64));
    if (!slot) return 0;
    // Bytes of 0xFF make every slot equal to UNUSED.
    std::memset(slot, 0xFF, sizeof(uint32_t) * 64 * 64 * 64);
    const auto* rows = static_cast<const uint8_t*>(pixels);
    size_t used = 0;
    for (int y = 0; y < info->height; ++y) {
        const uint8_t* p = rows + ptrdiff_t(y) * pitch;
        for (int x = 0; x < info->width; ++x, p += 4) {
            uint32_t& s = slot[mapcell(p)];
            // Counts a cell on its first pixel only, as the slot is marked right after.
            used += s == UNUSED;
            s = USED;
        }
    }
    // Room for the longest list of 27 entries and its count byte in each used cell. Even with all
    // 262144 cells used that is about 7.3 million bytes, so no offset can be mistaken for a
    // marker.
    auto* pool = static_cast<uint8_t*>(MEM_malloc(used * (MAXCANDIDATES + 1)));
    if (!pool) {
        MEM_mfree(slot);
        return 0;
    }
    int pal[256][3];
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 3; ++i) pal[k][i] = palette[4 * k + i];
    uint32_t next = 0;
    for (int c = 0; c < 64 * 64 * 64; ++c)
        if (slot[c] == USED) {
            // The marker gives way to the offset of the cell's list, whose first byte is its
            // length and is followed by the entries.
            slot[c] = next;
            pool[next] = uint8_t(candidates(map, pal, count, c, pool + next + 1));
            next += pool[next] + 1;
        }
    for (int y = 0; y < info->height; ++y) {
        const uint8_t* p = rows + ptrdiff_t(y) * pitch;
        uint8_t* o = out + ptrdiff_t(y) * outpitch;
        for (int x = 0; x < info->width; ++x, p += 4) {
            // Relies on the pixels being the same as in the marking pass, since only marked cells
            // hold an offset.
            const uint8_t* list = pool + slot[mapcell(p)];
            // An empty list, possible when the map names entries at or above count, gives index 0.
            int best = 0, bestd = INT32_MAX;
            for (int i = 1; i <= list[0]; ++i) {
                const int* e = pal[list[i]];
                int d0 = p[0] - e[0], d1 = p[1] - e[1], d2 = p[2] - e[2];
                int d = d0 * d0 + d1 * d1 + d2 * d2;
                // The strict comparison keeps the lowest index when two entries are equally near.
                if (d < bestd) bestd = d, best = list[i];
            }
            o[x] = uint8_t(best);
        }
    }
    MEM_mfree(pool);
    MEM_mfree(slot);
    return 1;
}
