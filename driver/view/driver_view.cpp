// A small window host for the renderer driver: loads brenka2z by name as the
// program does, opens 640 x 480 through it and draws the first frame of the
// driver tests over and over with a moving puck, showing every frame the
// rasteriser presents in an SDL window. It serves the screenshot script.
//
//   driver_view [seconds]
#include "driver/tests/entries.h"
#include "platform/glide3/glide3_abi.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace plat::glide3;

namespace {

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
    for (int y = 0; y < f->height; ++y)
        std::memcpy(s->pixels.data() + size_t(y) * size_t(f->width),
                    reinterpret_cast<const uint8_t*>(f->pixels) + size_t(y) * size_t(f->stride),
                    size_t(f->width) * 2);
    s->fresh = true;
}

// Our libraries export "_VORTEL_name$n" for "_VORTEL_name@n".
void* lookup(void* lib, const char* name) {
    std::string n = name;
    for (char& c : n)
        if (c == '@') c = '$';
    return dlsym(lib, n.c_str());
}

} // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const char* env = std::getenv("HOCKEY_GAME_DIR");
    const std::string dir = env && *env ? env : DRIVER_GAME_DIR;
    void* driver = dlopen((dir + "/libbrenka2z.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    // The same rasteriser the driver loads, for its present hook.
    void* glide = dlopen((dir + "/libglide3x.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!driver || !glide) {
        std::fprintf(stderr, "driver_view - %s\n", dlerror());
        return 1;
    }
    drvtest::Entries d;
    if (!d.bind([driver](const char* n) { return lookup(driver, n); })) {
        std::fprintf(stderr, "driver_view - the driver lacks an entry point\n");
        return 1;
    }
    auto setPresent = reinterpret_cast<void (*)(PresentCallback, void*)>(dlsym(glide, kHostSetPresent));
    if (!setPresent) {
        std::fprintf(stderr, "driver_view - the rasteriser has no present hook\n");
        return 1;
    }

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "driver_view - %s\n", SDL_GetError());
        return 1;
    }
    constexpr int kW = 640, kH = 480;
    SDL_Window* window =
        SDL_CreateWindow("brenka2z view", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kW, kH, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, kW, kH)
                 : nullptr;
    if (!texture) {
        std::fprintf(stderr, "driver_view - %s\n", SDL_GetError());
        return 1;
    }

    Shown shown;
    setPresent(onPresent, &shown);
    // The host's order of calls: version, record, start, mode. Without a
    // host window the mode opens on this thread.
    d.setstate(31, 107);
    d.about();
    if (d.init() < 1 || !d.setvideomode(1, 2, 1)) {
        std::fprintf(stderr, "driver_view - the driver did not open 640 x 480\n");
        return 1;
    }
    d.window(2);

    const Uint32 start = SDL_GetTicks();
    bool running = true;
    for (int frame = 0; running && SDL_GetTicks() - start < Uint32(seconds * 1000); ++frame) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev))
            if (ev.type == SDL_QUIT) running = false;
        drvtest::drawFirstFrame(d, kW, kH, float(frame) * 0.05f);
        {
            std::lock_guard<std::mutex> hold(shown.lock);
            if (shown.fresh && shown.width == kW && shown.height == kH)
                SDL_UpdateTexture(texture, nullptr, shown.pixels.data(), kW * 2);
            shown.fresh = false;
        }
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        SDL_Delay(16);
    }
    d.restore();
    setPresent(nullptr, nullptr);
    dlclose(glide);
    dlclose(driver);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    return 0;
}
