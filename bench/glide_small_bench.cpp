// Small triangles and the perspective floor through the software rasteriser.
//
// SmallTriangles: a fixed set of triangles of 10 to 50 pixels at 1600x1200,
// flat, Gouraud-shaded with a Z-buffer, and bilinear-textured (texture
// times the shaded colour, in perspective), drawn on one core through
// grDrawTriangle and, in the same run, by a plain scalar loop doing the same
// work per pixel into buffers of its own. The counters give both rates and
// their ratio (rasteriser over loop).
//
// Floor: a mipmapped, bilinear floor in perspective filling the screen
// below the horizon, on one thread and on every core.
#include "glide_bench.h"
#include "platform/glide3/glide3_abi.h"

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace plat::glide3;

namespace {

// Times the rasteriser on two scenes, both through Glide, which loads the library, holds its entry
// points and must be started before any other call and stopped last. For small triangles, one
// Scene is drawn in each iteration first by the library and then by Plain, with a clock reading
// between them, so both rates come from the same data and run. The floor uses the library alone
// and works out its pixel count from the geometry. kW and kH size Plain's buffers and the floor,
// and must agree with the window that start opens.
constexpr int kW = 1600, kH = 1200;

using glidebench::Vertex, glidebench::gameDir, glidebench::sym;

// Each step can be undone (xor with a shifted self, multiply by an odd number), so different
// inputs give different outputs. Zero maps to zero, which is why the generator below adds a
// constant first.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

// The values serve as benchmark arguments and as template arguments of drawAs, and the ArgName
// string of BM_SmallTriangles spells them out, so keep the three in step.
enum Kind : int { kFlat = 0, kGouraudDepth = 1, kTextured = 2 };

// The rasteriser, loaded by name as the driver loads it, with a window open.
struct Glide {
    // Null until start has loaded the library; stop uses that to tell whether there is anything to
    // undo. The pointers below are good only between start and stop.
    void* lib = nullptr;
    fn::grGlideInit init = nullptr;
    fn::grGlideShutdown shutdown = nullptr;
    fn::grSstWinClose close = nullptr;
    fn::grDrawTriangle tri = nullptr;
    fn::grBufferClear clear = nullptr;
    fn::grTexDownloadMipMap download = nullptr;
    fn::grTexSource source = nullptr;
    fn::grTexFilterMode filter = nullptr;
    fn::grTexMipMapMode mipmap = nullptr;
    fn::grTexCombine texCombine = nullptr;
    fn::grColorCombine colourCombine = nullptr;
    fn::grAlphaCombine alphaCombine = nullptr;
    fn::grDepthBufferMode depthMode = nullptr;
    fn::grDepthBufferFunction depthFunc = nullptr;
    fn::grDepthMask depthMask = nullptr;
    fn::grDitherMode dither = nullptr;
    fn::grLfbReadRegion read = nullptr;
    uintptr_t ctx = 0;

    // Returns false if the library does not load or the window does not open. The order is fixed:
    // thread count, load, look-ups, init, window, then state.
    bool start(int threads) {
        setenv("HOCKEY_GLIDE_THREADS", std::to_string(threads).c_str(), 1);
        lib = dlopen((gameDir() + "/libglide3x.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        init = sym<fn::grGlideInit>(lib, "_grGlideInit$0");
        shutdown = sym<fn::grGlideShutdown>(lib, "_grGlideShutdown$0");
        auto open = sym<fn::grSstWinOpen>(lib, "_grSstWinOpen$28");
        close = sym<fn::grSstWinClose>(lib, "_grSstWinClose$4");
        auto layout = sym<fn::grVertexLayout>(lib, "_grVertexLayout$12");
        tri = sym<fn::grDrawTriangle>(lib, "_grDrawTriangle$12");
        clear = sym<fn::grBufferClear>(lib, "_grBufferClear$12");
        download = sym<fn::grTexDownloadMipMap>(lib, "_grTexDownloadMipMap$16");
        source = sym<fn::grTexSource>(lib, "_grTexSource$16");
        filter = sym<fn::grTexFilterMode>(lib, "_grTexFilterMode$12");
        mipmap = sym<fn::grTexMipMapMode>(lib, "_grTexMipMapMode$12");
        texCombine = sym<fn::grTexCombine>(lib, "_grTexCombine$28");
        colourCombine = sym<fn::grColorCombine>(lib, "_grColorCombine$20");
        alphaCombine = sym<fn::grAlphaCombine>(lib, "_grAlphaCombine$20");
        depthMode = sym<fn::grDepthBufferMode>(lib, "_grDepthBufferMode$4");
        depthFunc = sym<fn::grDepthBufferFunction>(lib, "_grDepthBufferFunction$4");
        depthMask = sym<fn::grDepthMask>(lib, "_grDepthMask$4");
        dither = sym<fn::grDitherMode>(lib, "_grDitherMode$4");
        read = sym<fn::grLfbReadRegion>(lib, "_grLfbReadRegion$28");
        init();
        ctx = open(0, 14, 0, 0, 0, 2, 1);
        // Offsets in bytes into glidebench::Vertex. The second colour (20) and the second texture
        // pair (32) are not declared, so their values do not matter.
        layout(kParamXY, 0, kParamEnable);
        layout(kParamZ, 8, kParamEnable);
        layout(kParamQ, 12, kParamEnable);
        layout(kParamPARGB, 16, kParamEnable);
        layout(kParamST0, 24, kParamEnable);
        // Plain cuts colours down to 5-6-5 without dithering, so the library must not dither
        // either if the work per pixel is to match.
        dither(kDitherOff);
        return ctx != 0;
    }
    // Closes in the reverse order of start, with dlclose after the last call through a pointer.
    // Clearing the variable keeps this thread count from reaching a later run. Call it once for
    // each start.
    void stop() {
        if (!lib) return;
        close(ctx);
        shutdown();
        dlclose(lib);
        unsetenv("HOCKEY_GLIDE_THREADS");
    }
    // Texture times the shaded colour, as the driver sets for textures.
    void textured(const TexInfo& info, bool mipmapped) {
        download(0, 0, kEvenOddBoth, &info);
        source(0, 0, kEvenOddBoth, &info);
        filter(0, 1, 1);
        // Small triangles pass false, since their texture has a single level; the floor passes
        // true and supplies the whole chain.
        mipmap(0, mipmapped ? 1 : 0, 0);
        texCombine(0, kFuncLocal, kFactorZero, kFuncLocal, kFactorZero, 0, 0);
        colourCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
        alphaCombine(kFuncScaleOther, kFactorLocal, kLocalIterated, kOtherTexture, 0);
    }
    // Passes the interpolated vertex colour through with no texture. It serves the flat kind too,
    // where the three vertices simply have the same colour.
    void shaded() {
        colourCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
        alphaCombine(kFuncLocal, kFactorZero, kLocalIterated, kOtherIterated, 0);
    }
};

// ---- The scene of small triangles ----

struct Scene {
    std::vector<Vertex> v; // three a triangle
    std::vector<uint16_t> texels;
    double pixels = 0; // covered, summed over the triangles
};

// A jittered grid of cells 5 to 8 pixels on a side, two triangles a cell,
// in mesh order (neighbours one after another, as a model's are), tiling
// the screen; triangles outside 10 to 50 pixels are left out.
Scene smallTriangles(int kind) {
    Scene sc;
    // A fixed seed, so a given kind gets the same mesh in every run and results can be compared.
    uint32_t r = 12345;
    auto next = [&] { return (r = mix(r + 0x9E3779B9u)); };
    // 24 bits fit a float exactly, so the result is at least 0 and stays below 1.
    auto unit = [&] { return float(next() & 0xFFFFFF) / float(0x1000000); };
    // The mesh spans 240 x 6.5 = 1560 by 180 x 6.5 = 1170 pixels from (20, 20). With at most 1.625
    // pixels of jitter it stays inside 1600 x 1200, so nothing is clipped.
    constexpr int kCols = 240, kRows = 180;
    constexpr float kCell = 6.5f;
    // One more vertex than cells each way; neighbouring cells share vertices, so their edges meet
    // exactly.
    std::vector<Vertex> grid(size_t(kCols + 1) * (kRows + 1));
    for (int j = 0; j <= kRows; ++j)
        for (int i = 0; i <= kCols; ++i) {
            Vertex& p = grid[size_t(j) * (kCols + 1) + size_t(i)];
            // From 0.3 up to 1 and so never zero, which matters because the textured loop divides
            // by it.
            const float q = 0.3f + unit() * 0.7f;
            // Flat takes no random number for its colour, four a vertex against five, so its
            // jitter differs from that of the other two kinds, which share one mesh.
            const uint32_t c = kind == kFlat ? 0xFF4080C0u : (0xFF000000u | (next() & 0xFFFFFF));
            // The texture coordinates are multiplied by q for perspective. A cell is 16 units
            // wide, which is 4 texels of the 64, so the texture repeats every 16 cells.
            p = Vertex{20.0f + kCell * (float(i) + (unit() - 0.5f) * 0.5f),
                       20.0f + kCell * (float(j) + (unit() - 0.5f) * 0.5f),
                       unit() * 65535.0f,
                       q,
                       c,
                       0,
                       float(i) * 16.0f * q,
                       float(j) * 16.0f * q,
                       0,
                       0};
            // The if governs the whole comma expression. With q at 1 and depth at 0, flat
            // triangles carry no perspective or depth variation.
            if (kind == kFlat) p.z = 0, p.q = 1, p.s0 = p.t0 = 0;
        }
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const Vertex& a = grid[size_t(j) * (kCols + 1) + size_t(i)];
            const Vertex& b = grid[size_t(j) * (kCols + 1) + size_t(i + 1)];
            const Vertex& c = grid[size_t(j + 1) * (kCols + 1) + size_t(i + 1)];
            const Vertex& d = grid[size_t(j + 1) * (kCols + 1) + size_t(i)];
            // The cell is cut along the diagonal from a to c, and both halves wind the same way.
            const Vertex tris[2][3] = {{a, b, c}, {c, d, a}};
            for (const auto& t : tris) {
                const double area = 0.5 * std::fabs(double(t[1].x - t[0].x) * double(t[2].y - t[0].y) -
                                                    double(t[1].y - t[0].y) * double(t[2].x - t[0].x));
                // An undistorted half cell has 6.5 x 6.5 / 2 = 21.1 pixels and is kept. A triangle
                // left out leaves a hole in the mesh.
                if (area < 10.0 || area > 50.0) continue;
                // The geometric area, not a count of pixels drawn; it feeds the px/tri counter.
                sc.pixels += area;
                sc.v.insert(sc.v.end(), t, t + 3);
            }
        }
    sc.texels.resize(64 * 64);
    for (size_t i = 0; i < sc.texels.size(); ++i) sc.texels[i] = uint16_t(mix(uint32_t(i)));
    return sc;
}

// ---- The plain scalar loop ----
//
// What a straightforward rasteriser does for the same triangles: 28.4
// vertices, the bounding box walked pixel by pixel with integer edge
// functions stepped along the row (top-left rule), attributes from their
// planes at the row's first pixel and stepped along it, the depth test, a
// bilinear fetch from the 5-6-5 texture and the pack to 5-6-5; one loop
// for each kind of triangle.
struct Plain {
    std::vector<uint16_t> colour = std::vector<uint16_t>(size_t(kW) * kH);
    // Starts as zeros, which would fail every depth test, so the caller must fill it with 0xFFFF
    // before each frame.
    std::vector<uint16_t> depth = std::vector<uint16_t>(size_t(kW) * kH);
    // Borrowed from the Scene, which must outlive the drawing. Only the textured kind reads it.
    const uint16_t* tex = nullptr; // 64 x 64, 5-6-5

    // Widening repeats the top bits in the low ones so that full scale stays full: 31 gives 248 |
    // 7 = 255, and 16 gives 128 | 4 = 132. x6 does the same for green, 63 giving 255.
    static int x5(int v) { return (v << 3) | (v >> 2); }
    static int x6(int v) { return (v << 2) | (v >> 4); }

    void texel(int x, int y, int out[3]) const {
        // Masking wraps the texture, also below zero: -1 & 63 is 63.
        const uint16_t v = tex[((y & 63) << 6) | (x & 63)];
        out[0] = x5(v >> 11), out[1] = x6((v >> 5) & 63), out[2] = x5(v & 31);
    }

    // Chooses the loop once a triangle, so the pixel loop itself does not test the kind. Returns
    // the number of pixels written.
    uint64_t draw(const Vertex* tv, int kind) {
        switch (kind) {
        case kFlat:
            return drawAs<kFlat>(tv);
        case kGouraudDepth:
            return drawAs<kGouraudDepth>(tv);
        default:
            return drawAs<kTextured>(tv);
        }
    }

    // Draws either winding, without culling, and returns how many pixels passed coverage and,
    // where there is one, the depth test.
    template <int kKind>
    uint64_t drawAs(const Vertex* tv) {
        int64_t fx[3], fy[3];
        // Snaps to sixteenths of a pixel: 10.3 x 16 = 164.8 becomes 165. From here on coverage is
        // exact integer arithmetic.
        for (int i = 0; i < 3; ++i) fx[i] = std::lrint(tv[i].x * 16), fy[i] = std::lrint(tv[i].y * 16);
        // Twice the area in units of 1/256 square pixel; its sign is the winding.
        int64_t area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
        // A triangle that collapses to a line covers nothing, and the division below needs a
        // nonzero area.
        if (area == 0) return 0;
        // 256 takes out the two factors of 16. For (0,0), (8,0), (0,4) the area is 128 x 64 = 8192
        // and inv is 1/32.
        const float inv = 256.0f / float(area); // signed: the planes take the vertices as given
        int o[3] = {0, 1, 2};
        // Reorders the corners for the edges alone, so that inside is positive for both windings.
        // inv must be taken before the sign changes.
        if (area < 0) std::swap(o[1], o[2]), area = -area;
        int64_t ea[3], eb[3], ec[3];
        for (int i = 0; i < 3; ++i) {
            const int a = o[i], b = o[(i + 1) % 3];
            const int64_t dx = fx[b] - fx[a], dy = fy[b] - fy[a];
            ea[i] = -dy, eb[i] = dx;
            // Makes the function zero on the edge, then takes 1 off unless it is a top or left
            // edge. A centre exactly on a shared edge then belongs to one of the two triangles,
            // neither drawn twice nor missed.
            ec[i] = -(ea[i] * fx[a] + eb[i] * fy[a]) - ((dy < 0 || (dy == 0 && dx > 0)) ? 0 : 1);
        }
        // First pixel whose centre (16x + 8) is at or right of the leftmost corner: for 165, (165
        // - 8 + 15) >> 4 = 10, whose centre is 168. The upper bounds round down instead. Off the
        // screen the range comes out empty and the loops do nothing.
        const int x0 = std::max(0, int((std::min({fx[0], fx[1], fx[2]}) - 8 + 15) >> 4));
        const int x1 = std::min(kW - 1, int((std::max({fx[0], fx[1], fx[2]}) - 8) >> 4));
        const int y0 = std::max(0, int((std::min({fy[0], fy[1], fy[2]}) - 8 + 15) >> 4));
        const int y1 = std::min(kH - 1, int((std::max({fy[0], fy[1], fy[2]}) - 8) >> 4));
        // Planes of the attributes: value = a + b x + c y at pixel centres.
        const float X[3] = {tv[0].x, tv[1].x, tv[2].x}, Y[3] = {tv[0].y, tv[1].y, tv[2].y};
        auto plane = [&](float f0, float f1, float f2, float pl[3]) {
            pl[1] = ((f1 - f0) * (Y[2] - Y[0]) - (f2 - f0) * (Y[1] - Y[0])) * inv;
            pl[2] = ((f2 - f0) * (X[1] - X[0]) - (f1 - f0) * (X[2] - X[0])) * inv;
            // Moves the constant to the centre of pixel (0, 0), so the loops can use whole pixel
            // numbers. With a slope of 10 across from 0 at x = 0, pl[0] is 5.
            pl[0] = f0 + pl[1] * (0.5f - X[0]) + pl[2] * (0.5f - Y[0]);
        };
        float pc[3][3], pz[3] = {}, pq[3] = {}, ps[3] = {}, pt[3] = {};
        for (int k = 0; k < 3; ++k) {
            // Shifts of 16, 8 and 0 pick red, green and blue; alpha is not used.
            const int sh = 16 - 8 * k;
            plane(float((tv[0].argb >> sh) & 255), float((tv[1].argb >> sh) & 255),
                  float((tv[2].argb >> sh) & 255), pc[k]);
        }
        if (kKind != kFlat) plane(tv[0].z, tv[1].z, tv[2].z, pz);
        // q, s and t are linear on the screen because s and t already carry the factor q; the true
        // coordinates are not, and need the division at each pixel.
        if (kKind == kTextured) {
            plane(tv[0].q, tv[1].q, tv[2].q, pq);
            plane(tv[0].s0, tv[1].s0, tv[2].s0, ps);
            plane(tv[0].t0, tv[1].t0, tv[2].t0, pt);
        }
        uint64_t written = 0;
        for (int y = y0; y <= y1; ++y) {
            const int64_t sy = int64_t(y) * 16 + 8, sx = int64_t(x0) * 16 + 8;
            int64_t e[3];
            // Evaluated afresh for each row; only the steps along the row add up.
            for (int i = 0; i < 3; ++i) e[i] = ea[i] * sx + eb[i] * sy + ec[i];
            // The attributes at the row's first pixel, stepped along it.
            const float fx0 = float(x0), fy = float(y);
            float c[3], z = 0, q = 0, s = 0, t = 0;
            for (int k = 0; k < 3; ++k) c[k] = pc[k][0] + pc[k][1] * fx0 + pc[k][2] * fy;
            if constexpr (kKind != kFlat) z = pz[0] + pz[1] * fx0 + pz[2] * fy;
            if constexpr (kKind == kTextured) {
                q = pq[0] + pq[1] * fx0 + pq[2] * fy;
                s = ps[0] + ps[1] * fx0 + ps[2] * fy;
                t = pt[0] + pt[1] * fx0 + pt[2] * fy;
            }
            for (int x = x0; x <= x1; ++x) {
                // The OR has its sign bit set as soon as one of the three is negative, so one
                // comparison tests all the edges.
                if ((e[0] | e[1] | e[2]) >= 0) {
                    const size_t at = size_t(y) * kW + size_t(x);
                    int rgb[3];
                    // Rounding and stepping can carry a colour slightly outside 0 to 255, which
                    // would spill into a neighbouring field when packed.
                    for (int k = 0; k < 3; ++k) rgb[k] = std::clamp(int(c[k]), 0, 255);
                    bool pass = true;
                    if constexpr (kKind != kFlat) {
                        const int zi = std::clamp(int(z), 0, 0xFFFF);
                        // Strictly nearer, as kCmpLess asks of the library. The test comes before
                        // the texture fetch, so hidden pixels skip that work.
                        pass = zi < depth[at];
                        if (pass) depth[at] = uint16_t(zi);
                    }
                    if constexpr (kKind == kTextured) {
                        if (pass) {
                            const float w = 1.0f / q;
                            // 256 coordinate units span the 64 texels, hence 0.25; the half moves
                            // to texel centres. Where s * w is 16, u is 3.5, halfway between
                            // texels 3 and 4.
                            const float u = s * w * 0.25f - 0.5f, v = t * w * 0.25f - 0.5f;
                            // floor, not a cast: -0.5 must give texel -1 and fraction 0.5, where a
                            // cast would give 0 and -0.5.
                            const int u0 = int(std::floor(u)), v0 = int(std::floor(v));
                            const float fu = u - float(u0), fv = v - float(v0);
                            int a[3], b[3], cc[3], d[3];
                            texel(u0, v0, a), texel(u0 + 1, v0, b), texel(u0, v0 + 1, cc),
                                texel(u0 + 1, v0 + 1, d);
                            for (int k = 0; k < 3; ++k) {
                                const float top = float(a[k]) + (float(b[k]) - float(a[k])) * fu;
                                const float bot = float(cc[k]) + (float(d[k]) - float(cc[k])) * fu;
                                // Blends the two rows, then scales by the shaded colour: a texel
                                // of 200 with a shade of 128 gives 25600 / 255 = 100.
                                rgb[k] = int(top + (bot - top) * fv) * rgb[k] / 255;
                            }
                        }
                    }
                    if (pass) {
                        colour[at] = uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
                        ++written;
                    }
                }
                // One pixel is 16 units of x. These steps run for uncovered pixels too; skipping
                // them there would shift the edges and attributes of the rest of the row.
                for (int i = 0; i < 3; ++i) e[i] += ea[i] * 16;
                for (int k = 0; k < 3; ++k) c[k] += pc[k][1];
                if constexpr (kKind != kFlat) z += pz[1];
                if constexpr (kKind == kTextured) q += pq[1], s += ps[1], t += pt[1];
            }
        }
        return written;
    }
};

void BM_SmallTriangles(benchmark::State& st) {
    const int kind = int(st.range(0));
    Glide g;
    // One thread, to set the library against a loop that also runs on one.
    if (!g.start(1)) {
        st.SkipWithError("libglide3x.so not found (build the glide3x target)");
        return;
    }
    const Scene sc = smallTriangles(kind);
    // 6 and 6 mean a single level of 64 x 64, the size that Plain's texel assumes.
    const TexInfo info{6, 6, 0, kTexRgb565, sc.texels.data()};
    if (kind == kTextured)
        g.textured(info, false);
    else
        g.shaded();
    if (kind != kFlat) {
        g.depthMode(kDepthZ);
        // The same test as in Plain, so both sides reject the same kind of pixel. Flat leaves
        // depth unset here, and Plain skips it for that kind.
        g.depthFunc(kCmpLess);
        g.depthMask(1);
    }
    Plain plain;
    plain.tex = sc.texels.data();
    const size_t n = sc.v.size() / 3;
    using Clock = std::chrono::steady_clock;
    double glideSeconds = 0, plainSeconds = 0;
    uint64_t plainPixels = 0;
    for (auto _ : st) {
        // Both buffers are reset before the first clock reading, so neither call is in a timed
        // span.
        g.clear(0xFF000000, 0, 0xFFFF);
        std::fill(plain.depth.begin(), plain.depth.end(), uint16_t(0xFFFF));
        const auto t0 = Clock::now();
        for (size_t i = 0; i < n; ++i) g.tri(&sc.v[3 * i], &sc.v[3 * i + 1], &sc.v[3 * i + 2]);
        uint16_t px;
        g.read(kBufferBack, 0, 0, 1, 1, 2, &px); // a read-back, as a frame would end with
        // Taken after the read-back, so drawing that the read has to wait for counts as the
        // library's time.
        const auto t1 = Clock::now();
        for (size_t i = 0; i < n; ++i) plainPixels += plain.draw(&sc.v[3 * i], kind);
        const auto t2 = Clock::now();
        glideSeconds += std::chrono::duration<double>(t1 - t0).count();
        plainSeconds += std::chrono::duration<double>(t2 - t1).count();
        // Reports the library's time alone; the plain loop shows only in the counters.
        st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    // Keeps the plain loop's result in use, so the compiler cannot drop the loop.
    benchmark::DoNotOptimize(plainPixels);
    const double tris = double(n) * double(st.iterations());
    st.counters["Mtri/s"] = tris / glideSeconds / 1e6;
    st.counters["plain Mtri/s"] = tris / plainSeconds / 1e6;
    // Above 1 the library is faster: 0.4 s for the loop against 0.2 s for the library gives 2.
    st.counters["ratio"] = plainSeconds / glideSeconds;
    st.counters["px/tri"] = sc.pixels / double(n);
    g.stop();
}
BENCHMARK(BM_SmallTriangles)
    ->ArgName("flat0_gouraudz1_textured2")
    ->Arg(kFlat)
    ->Arg(kGouraudDepth)
    ->Arg(kTextured)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The perspective floor ----

void BM_PerspectiveFloor(benchmark::State& st) {
    const int threads = st.range(0) ? int(st.range(0)) : int(std::thread::hardware_concurrency());
    Glide g;
    if (!g.start(threads)) {
        st.SkipWithError("libglide3x.so not found (build the glide3x target)");
        return;
    }
    // 256 x 256 with every level down to 1 x 1.
    std::vector<uint16_t> texels;
    // Levels go one after another, largest first: 65536 + 16384 and so on down to 1, 87381 texels
    // in all.
    for (int lod = 8; lod >= 0; --lod) {
        const int side = 1 << lod;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) texels.push_back(uint16_t(mix(uint32_t(x + 7 * y + 1000 * lod))));
    }
    // Smallest level 0 (1 x 1) and largest 8 (256 x 256), matching the chain just built.
    const TexInfo info{0, 8, 0, kTexRgb565, texels.data()};
    g.textured(info, true);
    g.depthMode(kDepthW);
    g.depthFunc(kCmpLequal);
    g.depthMask(1);
    // The floor from the bottom of the screen (near, w = 1) to just below
    // the horizon (w = 200), the texture repeating 400 times to the far end.
    const float qn = 1.0f, qf = 1.0f / 200.0f, sFar = 256.0f * 400.0f, top = 40.0f;
    // Corners run bottom left, bottom right, top right, top left. The near edge spans 2048 units,
    // 8 repeats, and the far one 102400, 400 repeats, stored as 102400 / 200 = 512 after the
    // factor q.
    const Vertex a{0, float(kH), 0, qn, 0xFFFFFFFFu, 0, 0, 0, 0, 0};
    const Vertex b{float(kW), float(kH), 0, qn, 0xFFFFFFFFu, 0, 256.0f * 8 * qn, 0, 0, 0};
    const Vertex c{float(kW), top, 0, qf, 0xFFFFFFFFu, 0, sFar * qf, sFar * qf, 0, 0};
    const Vertex d{0, top, 0, qf, 0xFFFFFFFFu, 0, 0, sFar * qf, 0, 0};
    for (auto _ : st) {
        g.clear(0xFF000000, 0, 0xFFFF);
        g.tri(&a, &b, &c);
        g.tri(&c, &d, &a);
    }
    // Worked out, not counted: 1600 x 1160 = 1.856 million pixels a frame, leaving out the 40 rows
    // above the floor.
    st.counters["Mpix/s"] = benchmark::Counter(double(kW) * double(kH - top) * double(st.iterations()) / 1e6,
                                               benchmark::Counter::kIsRate);
    st.counters["threads"] = threads;
    g.stop();
}
// Real time, as the drawing may be spread over the library's threads.
BENCHMARK(BM_PerspectiveFloor)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
