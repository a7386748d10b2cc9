// The face image tools: a Gaussian-weighted resampler over premultiplied
// colour sums, the colour adjustments and the 8-bit conversion.
#include "gfx/faceimg/faceimg.h"

#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "sys/mem/mem.h"
#include "sys/print/print.h"

#include <cmath>
#include <cstring>

namespace {

// Resizes 32-bit images and alters their colours or depth. SCALE24 either copies pixels one to one
// or resamples: it builds the weight table, points the shared source at the shape's pixels, takes
// one sample per output pixel, then lets go of the source. Filter and source are file-wide state,
// so both must be set before sampling, and two resamples cannot overlap. The colour adjustments
// and the 8-bit conversion walk the pixels directly and use neither.
constexpr int CHANNEL_ALERT = 2, CHANNEL_GRAPHICS = 6;
constexpr int MOST_SIDE = 4096; // keeps a shape's bytes within an int

BLURFILTER g_filter = {};

// Borrowed, not copied: the pixels must stay alive for as long as samples are taken.
struct Source {
    const uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    int threshold = BLUR_ALPHATHRESHOLD;
} g_source;

bool is32(const SHAPE* shape) {
    return shape && shape->type == SHAPE_TYPE8888 && shape->width > 0 && shape->height > 0;
}

// A new cleared shape block with the type and size set.
SHAPE* newshape(const char* name, int width, int height, int bytesperpixel, uint8_t type) {
    const int size = int(sizeof(SHAPE)) + width * height * bytesperpixel;
    auto* s = static_cast<SHAPE*>(MEM_alloc(name, size, MEM_getdefaultflags()));
    if (!s) return nullptr;
    std::memset(s, 0, size_t(size));
    s->type = type;
    s->width = int16_t(width);
    s->height = int16_t(height);
    return s;
}

// A float result stored as a byte without clamping (through int, so that a
// value out of range wraps rather than being undefined).
uint8_t tobyte(float value) {
    // For example 300 becomes 44 and -1 becomes 255.
    return uint8_t(int(value));
}

} // namespace

void BLUR_Setup(double sigma) {
    if (sigma > 5) sigma = 5;
    g_filter.sigma = sigma;
    const double twosq = 2 * sigma * sigma;
    // BLUR_WEIGHTS doubles as "not found yet", so only the first weight under 0.0005 sets reach.
    // Sigma 0.3 starts at about 1.77 and first drops below at k = 15, which gives a limit of about
    // 0.39.
    g_filter.reach = BLUR_WEIGHTS;
    for (int k = 0; k < BLUR_WEIGHTS; ++k) {
        g_filter.weight[k] = std::exp(-0.1 * k / twosq) / (3.14159265358979323846 * twosq);
        if (g_filter.reach == BLUR_WEIGHTS && g_filter.weight[k] < 0.0005) g_filter.reach = k;
    }
    if (g_filter.reach >= BLUR_WEIGHTS) PRINT_printf(CHANNEL_GRAPHICS, "Gaussian blur coefficient buffer too small\n");
    g_filter.limit = 0.1 * std::sqrt(double(g_filter.reach));
    PRINT_printf(CHANNEL_GRAPHICS, "Blur limit is %f\n", g_filter.limit);
}

const BLURFILTER* BLUR_Filter() {
    return &g_filter;
}

double BLUR_Weight(double dx, double dy) {
    const double index = 0.1 * std::sqrt(dx * dx + dy * dy) + 0.5;
    // Written as a negated comparison so that a NaN distance also returns 0 instead of reaching
    // the integer conversion.
    if (!(index < BLUR_WEIGHTS)) return 0;
    return g_filter.weight[int(index)];
}

void BLUR_SetSource(const uint8_t* pixels, int width, int height, int threshold) {
    g_source.pixels = pixels;
    // Without pixels the size is forced to 0, which leaves BLUR_Sample's loops with no rows to
    // read.
    g_source.width = pixels ? width : 0;
    g_source.height = pixels ? height : 0;
    g_source.threshold = threshold;
}

void BLUR_Sample(double x, double y, uint8_t* out) {
    const double limit = g_filter.limit;
    // Takes whole pixels on both sides of the point: x = 1.0 with a limit of 0.39 covers columns 0
    // to 2. The clamps below cut this to the source, and a point far outside ends with an empty
    // range and no weight.
    int row0 = int(std::floor(y - limit)), row1 = int(std::ceil(y + limit));
    int col0 = int(std::floor(x - limit)), col1 = int(std::ceil(x + limit));
    if (row0 < 0) row0 = 0;
    if (col0 < 0) col0 = 0;
    if (row1 > g_source.height - 1) row1 = g_source.height - 1;
    if (col1 > g_source.width - 1) col1 = g_source.width - 1;
    double sumw = 0, suma = 0, sumc[3] = {0, 0, 0};
    for (int row = row0; row <= row1; ++row) {
        const uint8_t* p = g_source.pixels + (size_t(row) * size_t(g_source.width) + size_t(col0)) * 4;
        for (int col = col0; col <= col1; ++col, p += 4) {
            const double w = BLUR_Weight(x - col, y - row);
            const double wa = w * p[3];
            sumw += w;
            suma += wa;
            // Colour is weighted by alpha as well, so transparent pixels add nothing to it. Since
            // the result is divided by sumw and not by suma, it stays premultiplied: three opaque
            // pixels of value 200 and one transparent, equally weighted, give alpha 191 and colour
            // 150.
            for (int c = 0; c < 3; ++c) sumc[c] += wa * p[c] / 255.0;
        }
    }
    // A hair over the quotient, so that an even area keeps its value rather
    // than losing a step to rounding in the sums.
    constexpr double HAIR = 1e-7;
    const int alpha = sumw > 0 ? int(suma / sumw + HAIR) : 0;
    if (alpha < g_source.threshold) {
        out[0] = 255, out[1] = 255, out[2] = 0, out[3] = 0;
        return;
    }
    // With a threshold above 0, getting here means alpha is positive, so sumw cannot be 0 in this
    // division.
    for (int c = 0; c < 3; ++c) out[c] = uint8_t(int(sumc[c] / sumw + HAIR));
    out[3] = uint8_t(alpha);
}

SHAPE* SCALE24(const SHAPE* shape, int width, int height, int x0, int x1, int y0, int y1) {
    if (!is32(shape) || width <= 0 || height <= 0 || width > MOST_SIDE || height > MOST_SIDE || x1 < x0 || y1 < y0)
        return nullptr;
    SHAPE* out = newshape("SCALE24", width, height, 4, SHAPE_TYPE8888);
    if (!out) return nullptr;
    const uint8_t* src = SHAPE_pixels(shape);
    const int sw = shape->width, sh = shape->height;
    uint8_t* dst = SHAPE_pixels(out);
    // Both ends belong to the rectangle, hence the + 1: x0 = 0 and x1 = 3 span four pixels.
    const double spanx = double(x1) - x0 + 1, spany = double(y1) - y0 + 1;
    // The width alone decides the factor. At exactly 1 the rows are copied unscaled whatever the
    // height, and output rows past y1 stay clear.
    const double factor = width / spanx;
    if (factor == 1.0) {
        // Row by row; what lies outside the source or the rectangle stays
        // cleared.
        for (int i = 0; i < height; ++i) {
            const int y = y0 + i;
            if (y < 0 || y >= sh || y > y1) continue;
            for (int j = 0; j < width; ++j) {
                const int x = x0 + j;
                if (x >= 0 && x < sw) std::memcpy(dst + (size_t(i) * width + j) * 4, src + (size_t(y) * sw + x) * 4, 4);
            }
        }
        return out;
    }
    // The filter widens as the image shrinks: halving the width gives sigma 0.3, doubling it gives
    // 0.075.
    BLUR_Setup(0.15 / factor);
    BLUR_SetSource(src, sw, sh, BLUR_ALPHATHRESHOLD);
    for (int i = 0; i < height; ++i) {
        // Samples at the middle of each output pixel's share of the rectangle: four source columns
        // from 0 onto two output columns are sampled at x = 1 and x = 3.
        const double y = y0 + (i + 0.5) * spany / height;
        for (int j = 0; j < width; ++j) BLUR_Sample(x0 + (j + 0.5) * spanx / width, y, dst + (size_t(i) * width + j) * 4);
    }
    // The shape belongs to the caller and may be freed after this, so no pointer to it is kept.
    BLUR_SetSource(nullptr, 0, 0, BLUR_ALPHATHRESHOLD);
    return out;
}

int SHAPE_Saturate(SHAPE* shape, float factor) {
    if (!is32(shape)) return 0;
    uint8_t* p = SHAPE_pixels(shape);
    for (int n = shape->width * shape->height; n > 0; --n, p += 4) {
        // Taken before any byte is overwritten, since all three channels move relative to the same
        // mean. With factor 0.5 the bytes 30, 60, 90 have grey 60 and become 45, 60, 75; factor 0
        // leaves plain grey and 1 changes nothing.
        const float grey = float(p[0] + p[1] + p[2]) * 0.33333334f;
        for (int c = 0; c < 3; ++c) p[c] = tobyte(grey + factor * (float(p[c]) - grey) + 0.5f);
    }
    return 1;
}

int SHAPE_Brighten(SHAPE* shape, float factor) {
    if (!is32(shape)) return 0;
    uint8_t* p = SHAPE_pixels(shape);
    for (int n = shape->width * shape->height; n > 0; --n, p += 4)
        for (int c = 0; c < 3; ++c) p[c] = tobyte(float(p[c]) * factor + 0.5f);
    return 1;
}

int SHAPE_FloorColours(SHAPE* shape, int floor) {
    if (!is32(shape)) return 0;
    uint8_t* p = SHAPE_pixels(shape);
    for (int n = shape->width * shape->height; n > 0; --n, p += 4) {
        // The same number serves as alpha cut and colour floor. With floor 8, the bytes 3, 20, 0,
        // 255 become 8, 20, 8, 255. A floor above 255 clears every pixel here, so the narrowing to
        // a byte below cannot lose bits.
        if (p[3] < floor) {
            std::memset(p, 0, 4);
            continue;
        }
        for (int c = 0; c < 3; ++c)
            if (p[c] < floor) p[c] = uint8_t(floor);
    }
    return 1;
}

SHAPE* JSHAPE8(const SHAPE* shape, int threshold) {
    const uint8_t* inverse = SHAPE_inversetable();
    if (!inverse) {
        PRINT_printf(CHANNEL_ALERT, "JSHAPE8: inverse table not initialized...\n");
        return nullptr;
    }
    if (!is32(shape)) return nullptr;
    SHAPE* out = newshape("SHAPE8", shape->width, shape->height, 1, SHAPE_TYPE8);
    if (!out) return nullptr;
    // The header as the source has it, but no chain: the source's
    // attachments do not come along.
    std::memcpy(out, shape, sizeof(SHAPE));
    // Must follow the header copy, which has just brought the 32-bit type across.
    out->type = SHAPE_TYPE8;
    SHAPE_setnextdistance(out, 0);
    const uint8_t* p = SHAPE_pixels(shape);
    uint8_t* q = SHAPE_pixels(out);
    // The table index is 15 bits, the top five of each channel with red highest: blue 8, green 16,
    // red 255 gives 31 << 10 | 2 << 5 | 1 = 31809.
    for (int n = shape->width * shape->height; n > 0; --n, p += 4, ++q)
        *q = p[3] < threshold ? 255 : inverse[((p[2] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[0] >> 3)];
    return out;
}
