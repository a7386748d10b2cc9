// Image work on 32-bit shapes (bytes blue, green, red, alpha): resampling a
// rectangle to a new size through a smoothing filter, saturation, brightness,
// a floor under dark colours, and the step down to 8 bits through the current
// inverse colour table. Created faces and the builder's pogs go through these.
#pragma once
#include <cstdint>

struct SHAPE;

// The resampler's filter: 4000 weights for one smoothing width.
constexpr int BLUR_WEIGHTS = 4000;
constexpr int BLUR_ALPHATHRESHOLD = 128;
struct BLURFILTER {
    double sigma;  // as used, at most 5
    int reach;     // first index whose weight is below 0.0005 (or 4000)
    double limit;  // 0.1 x sqrt(reach): how far from a point the samples reach
    double weight[BLUR_WEIGHTS];
};

// Builds the filter for sigma (limited to 5) and prints its limit.
void BLUR_Setup(double sigma);
// The filter last built.
const BLURFILTER* BLUR_Filter();
// The weight at distance sqrt(dx^2 + dy^2) from a point; 0 beyond the table.
double BLUR_Weight(double dx, double dy);
// The source BLUR_Sample reads: 32-bit pixels in rows of width x 4 bytes.
void BLUR_SetSource(const uint8_t* pixels, int width, int height, int threshold);
// One output pixel (4 bytes) from the source around the point (x, y).
void BLUR_Sample(double x, double y, uint8_t* out);

// A new 32-bit shape (block "SCALE24", MEM_free) of the new size sampled from
// the source rectangle x0..x1, y0..y1 (ends included); null when the shape is
// not 32-bit, a size is not positive or memory ran out. Parts of the rectangle
// outside the source read as transparent.
SHAPE* SCALE24(const SHAPE* shape, int width, int height, int x0, int x1, int y0, int y1);

// Colour adjustments in place on a 32-bit shape; 0 (nothing done) for any
// other. Results are kept as bytes without clamping: callers keep factors
// within 0 to 1.
int SHAPE_Saturate(SHAPE* shape, float factor);
int SHAPE_Brighten(SHAPE* shape, float factor);
// Raises colour bytes below the floor to it; a pixel whose alpha is below the
// floor becomes 0 in all four bytes.
int SHAPE_FloorColours(SHAPE* shape, int floor);

// A new 8-bit shape (block "SHAPE8", MEM_free) of a 32-bit one: pixels whose
// alpha is below the threshold become index 255, the rest the inverse colour
// table's entry. Null without a table or for a shape that is not 32-bit.
SHAPE* JSHAPE8(const SHAPE* shape, int threshold);
