// The face resampler: a 256 x 256 32-bit face brought down to 128 x 128 and
// to 64 x 64 with SCALE24, as a created face is during match set-up.
// Goal: under 20 ms each. The peer is pixman's separable Gaussian
// convolution over the same picture and sizes.
#include "bench/peer.h"
#include "gfx/faceimg/faceimg.h"
#include "gfx/shape/shape.h"
#include "sys/mem/mem.h"

#ifdef HOCKEY_HAVE_PIXMAN
#include <pixman.h>
#endif

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Times shrinking one synthetic square picture to two sizes with two scalers. The picture comes
// from a fixed seed, so each scaler gets the same pixels although each holds its own copy. The
// source is prepared before the timed loop; the first scaler returns a new shape on each pass,
// while the peer writes over one buffer.
constexpr int SIDE = 256;

// A face-like picture: a skin-toned oval on transparency with some detail.
std::vector<uint32_t> face() {
    std::vector<uint32_t> px(size_t(SIDE) * SIDE, 0);
    uint32_t r = 2463534242u;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            // Half-axes of 100 and 120 about (128, 128) keep the oval inside the picture: x from
            // 28 to 228, y from 8 to 248. Pixels outside stay 0, fully transparent.
            const double dx = (x - 128) / 100.0, dy = (y - 128) / 120.0;
            if (dx * dx + dy * dy > 1) continue;
            r ^= r << 13, r ^= r >> 17, r ^= r << 5;
            // The mask adds at most 15 to each colour byte, so 0xC0 reaches 0xCF at most and
            // nothing carries into the next channel or the alpha.
            px[size_t(y) * SIDE + x] = 0xFF000000u | (0xC08060u + (r & 0x0F0F0F));
        }
    return px;
}

SHAPE* source() {
    static SHAPE* s = [] {
        MEM_init(32 << 20);
        SHAPE* shape = SHAPE_create(SIDE, SIDE, 32, 0);
        std::vector<uint32_t> px = face();
        std::memcpy(SHAPE_pixels(shape), px.data(), px.size() * 4);
        return shape;
    }();
    return s;
}

void Scale24(benchmark::State& state) {
    const int size = int(state.range(0));
    SHAPE* src = source();
    for (auto _ : state) {
        SHAPE* out = SCALE24(src, size, size, 0, SIDE - 1, 0, SIDE - 1);
        benchmark::DoNotOptimize(out);
        // Freed within the timed loop, so results don't pile up in the 32 MiB pool; the cost of
        // freeing is part of the figure.
        MEM_free(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Scale24)->Arg(128)->Arg(64)->Unit(benchmark::kMillisecond);

#ifdef HOCKEY_HAVE_PIXMAN
void Pixman(benchmark::State& state) {
    const int size = int(state.range(0));
    std::vector<uint32_t> in = face(), out(size_t(size) * size);
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, SIDE, SIDE, in.data(), SIDE * 4);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, out.data(), size * 4);
    // Pixman's transform maps destination to source coordinates, so shrinking needs a factor above
    // 1: 256 / 64 = 4.
    const double scale = double(SIDE) / size;
    pixman_transform_t t;
    pixman_transform_init_scale(&t, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale));
    pixman_image_set_transform(src, &t);
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale), PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX,
        PIXMAN_KERNEL_GAUSSIAN, PIXMAN_KERNEL_GAUSSIAN, 4, 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    // Pixman keeps its own copy of the filter parameters, so this array can go at once.
    std::free(params);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, size, size);
        benchmark::DoNotOptimize(out.data());
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Pixman)->Arg(128)->Arg(64)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    // These names join function name and argument, so they must follow any change to either.
    return benchpeer::run(argc, argv, {{"Scale24/128", "Pixman/128"}, {"Scale24/64", "Pixman/64"}});
}
