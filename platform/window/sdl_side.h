// The SDL side of the window layer: everything here runs on the UI thread (the
// calls hand their work over and wait for it). Windows are named by SDL window
// id; 0 means none. Internal to platform/window.
#pragma once
#include "platform/window/window.h"

#include <cstdint>
#include <vector>

namespace plat::sdl {

bool start();
void stop();
bool running();

struct Desktop {
    int width, height;
    Rect work;
    bool caps, num, scroll; // lock toggles
};
Desktop desktop();
std::vector<DisplayMode> modes();

uint32_t create(const char* caption, const Rect& r, bool fullscreen, bool visible);
void destroy(uint32_t id);
void show(uint32_t id, int command);
void place(uint32_t id, const Rect& r);
void raise(uint32_t id);
// SDL runs its dummy video driver: nothing it is given is shown.
bool headless();
bool present(uint32_t id, const void* pixels, int width, int height, int pitch, int bpp);
void cursor_visible(bool on);
void warp(uint32_t id, int x, int y);
void screensaver(bool allowed);
void lock_toggles(bool caps, bool num, bool scroll);
void set_hooks(void (*idle)(), void (*quit)());
bool run(void (*fn)(void*), void* arg);

} // namespace plat::sdl

namespace plat::detail {
// Called by the UI thread with what SDL reported.
Hwnd hwnd_from_sdl(uint32_t id);
uint32_t sdl_id_of(Hwnd hwnd);
// The size of the picture the window shows stretched over all of it: the last
// frame presented to it, or its client before the first. Pointer positions in
// its messages are that picture's pixels.
bool picture_size(Hwnd hwnd, int* width, int* height);
void sdl_moved(Hwnd hwnd, int x, int y);
void sdl_resized(Hwnd hwnd, int w, int h);
// Restores and raises this process's first window (another instance asked).
void bring_forward();
} // namespace plat::detail
