// A small window host for the software rasteriser: loads the library by name,
// draws a moving scene of shaded, depth-tested and blended triangles through
// its entry points and shows each presented frame in an SDL window. It serves
// the screenshot script until the game's window layer shows the frames.
//
//   glide3_view [seconds]
#include "platform/glide3/glide3_abi.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace plat::glide3;

namespace {

// The byte offsets given to layout in main follow this order: x and y at 0, z at 8, q at 12, argb
// at 16. Moving a field means changing those calls too.
struct Vertex {
    float x, y, z, q;
    uint32_t argb, argb2;
    float s0, t0, s1, t1;
};

// Passes the latest frame from onPresent to the loop in main. The lock guards every other field,
// and fresh marks a frame the loop has not yet taken.
struct Shown {
    std::mutex lock;
    std::vector<uint16_t> pixels;
    int width = 0, height = 0;
    bool fresh = false;
};

void onPresent(void* user, const Frame* f) {
    auto* s = static_cast<Shown*>(user);
    std::lock_guard<std::mutex> hold(s->lock);
    s->width = f->width;
    s->height = f->height;
    s->pixels.resize(size_t(f->width) * size_t(f->height));
    // Rows are copied one at a time because stride counts bytes and may be more than width * 2.
    // The copy has no gaps, which is why main can give SDL a pitch of kW * 2.
    for (int y = 0; y < f->height; ++y)
        std::memcpy(s->pixels.data() + size_t(y) * f->width,
                    reinterpret_cast<const uint8_t*>(f->pixels) + size_t(y) * size_t(f->stride),
                    size_t(f->width) * 2);
    s->fresh = true;
}

// Ends the program when a name is missing, so main uses the results without checking them. The
// cast cannot verify the signature: F has to match the function behind the name.
template <class F>
F entry(void* lib, const char* name) {
    void* p = dlsym(lib, name);
    if (!p) {
        std::fprintf(stderr, "glide3_view - missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(p);
}

// Depth and texture coordinates stay 0; the scene varies only position, colour and q.
Vertex vtx(float x, float y, uint32_t argb, float q) {
    return Vertex{x, y, 0, q, argb, 0, 0, 0, 0, 0};
}

} // namespace

int main(int argc, char** argv) {
    // atof gives 0 for text that is not a number, and the loop then ends before its first frame.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const char* dir = std::getenv("HOCKEY_GAME_DIR");
    // A variable that is set but empty counts as not set.
    const std::string path = std::string(dir && *dir ? dir : GLIDE3_GAME_DIR) + "/libglide3x.so";
    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "glide3_view - %s\n", dlerror());
        return 1;
    }
    // The number after the dollar sign is the size of the arguments in bytes: grSstWinOpen takes
    // seven of four bytes each, hence 28.
    auto init = entry<fn::grGlideInit>(lib, "_grGlideInit$0");
    auto shutdown = entry<fn::grGlideShutdown>(lib, "_grGlideShutdown$0");
    auto open = entry<fn::grSstWinOpen>(lib, "_grSstWinOpen$28");
    auto close = entry<fn::grSstWinClose>(lib, "_grSstWinClose$4");
    auto layout = entry<fn::grVertexLayout>(lib, "_grVertexLayout$12");
    auto tri = entry<fn::grDrawTriangle>(lib, "_grDrawTriangle$12");
    auto clear = entry<fn::grBufferClear>(lib, "_grBufferClear$12");
    auto swap = entry<fn::grBufferSwap>(lib, "_grBufferSwap$4");
    auto depthMode = entry<fn::grDepthBufferMode>(lib, "_grDepthBufferMode$4");
    auto depthFunc = entry<fn::grDepthBufferFunction>(lib, "_grDepthBufferFunction$4");
    auto depthMask = entry<fn::grDepthMask>(lib, "_grDepthMask$4");
    auto blend = entry<fn::grAlphaBlendFunction>(lib, "_grAlphaBlendFunction$16");
    auto setPresent = entry<void (*)(PresentCallback, void*)>(lib, kHostSetPresent);

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "glide3_view - %s\n", SDL_GetError());
        return 1;
    }
    constexpr int kW = 640, kH = 480;
    SDL_Window* window =
        SDL_CreateWindow("glide3 view", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW, kH, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, kW, kH)
                 : nullptr;
    // Each creation above is skipped when the one before it failed, so this one test covers the
    // window, the renderer and the texture.
    if (!texture) {
        std::fprintf(stderr, "glide3_view - %s\n", SDL_GetError());
        return 1;
    }

    Shown shown;
    // Registered before the library is started so that no frame is missed. The library holds a
    // pointer to this local from here until the callback is cleared at the end.
    setPresent(onPresent, &shown);
    init();
    const uintptr_t ctx = open(0, 7, 0, 0, 0, 2, 1);
    layout(kParamXY, 0, kParamEnable);
    layout(kParamZ, 8, kParamEnable);
    layout(kParamQ, 12, kParamEnable);
    layout(kParamPARGB, 16, kParamEnable);
    depthMode(kDepthW);
    depthFunc(kCmpLess);
    depthMask(1);

    const Uint32 start = SDL_GetTicks();
    bool running = true;
    // The unsigned difference stays right even if the tick counter wraps. With the default of 3.0
    // seconds the limit is 3000 milliseconds.
    for (int frame = 0; running && SDL_GetTicks() - start < Uint32(seconds * 1000); ++frame) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            if (ev.type == SDL_QUIT) running = false;
        // At 0.02 radians a frame, one full sway takes about 314 frames.
        const float a = float(frame) * 0.02f;
        // Depth is cleared to the largest 16-bit value, so that with kCmpLess the first triangle
        // drawn can pass the test.
        clear(0xFF102030, 0, 0xFFFF);
        // One and zero make the source replace what is there, so the first two triangles are
        // opaque. It is set anew each frame because the blended triangle changes it.
        blend(kBlendOne, kBlendZero, kBlendOne, kBlendZero);
        // The red triangle has its highest q on the left and the green one on the right, so
        // neither is in front everywhere and the depth test has to decide between them pixel by
        // pixel.
        const Vertex r0 = vtx(50, 50, 0xFFFF0000, 1.0f),
                     r1 = vtx(500 + 60 * std::sin(a), 100, 0xFFFFC000, 0.01f),
                     r2 = vtx(200, 400, 0xFFFF0080, 0.5f);
        const Vertex g0 = vtx(60, 300, 0xFF00FF00, 0.01f),
                     g1 = vtx(550, 380 - 60 * std::cos(a), 0xFF00FF80, 1.0f),
                     g2 = vtx(300, 40, 0xFF80FF00, 0.4f);
        tri(&r0, &r1, &r2);
        tri(&g0, &g1, &g2);
        blend(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
        // The top byte of each colour is its alpha, so this triangle fades from mostly solid at
        // 0xE0 to faint at 0x20. Its q is the same at all corners.
        const Vertex b0 = vtx(100, 40, 0x80FFFF00, 2.0f), b1 = vtx(620, 200, 0xE000FFFF, 2.0f),
                     b2 = vtx(30, 470, 0x20FF00FF, 2.0f);
        tri(&b0, &b1, &b2);
        swap(1);
        {
            // Taken only after swap has returned: onPresent takes the same lock, so holding it
            // across swap could deadlock.
            std::lock_guard<std::mutex> hold(shown.lock);
            // SDL reads kH rows of kW pixels from the buffer, so a frame of another size must not
            // reach it. Without a new frame the texture keeps the last picture.
            if (shown.fresh && shown.width == kW && shown.height == kH)
                SDL_UpdateTexture(texture, nullptr, shown.pixels.data(), kW * 2);
            shown.fresh = false;
        }
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Delay(16);
    }
    close(ctx);
    shutdown();
    // Must come before shown goes out of scope, as the library was given its address.
    setPresent(nullptr, nullptr);
    // The texture goes first because destroying a renderer also frees its textures.
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return 0;
}
