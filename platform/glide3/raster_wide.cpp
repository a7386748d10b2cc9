// The rasteriser built again for processors with 256-bit integer lanes,
// in a namespace of its own; drawTriangle hands triangles to it where the
// processor has them. The same pixels as the baseline build: integer
// arithmetic is exact, and floating point keeps its operations and their
// order (no contraction), only in wider registers.
#define GLIDE3_WIDE 1
#include "platform/glide3/raster.cpp"
