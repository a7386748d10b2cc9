#include "platform/window/sdl_side.h"

#include "platform/window/instance.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace plat::sdl {

namespace {

struct Win {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0, tex_bpp = 0;
};

struct Request {
    std::function<void()> fn;
    bool done = false;
};

std::mutex g_m;
std::condition_variable g_cv;
std::deque<Request*> g_requests;
// Never destroyed: a program that ends without window_stop must not trip over
// a joinable thread in the static destructors.
std::thread* g_thread = nullptr;
std::atomic<std::thread::id> g_ui_id;
bool g_running = false;
bool g_failed = false;
uint32_t g_wake = 0; // SDL user event that wakes the UI thread
// SDL's dummy video driver: nothing is shown and SDL has no event source to
// sleep on (its wait polls every millisecond), so the UI thread sleeps on
// g_kick between looks at SDL's queue, and frames are not handed to SDL.
std::atomic<bool> g_headless{false};
std::condition_variable g_kick; // a request came, or the thread is to end
std::atomic<void (*)()> g_idle{nullptr}, g_quit{nullptr};

// UI thread only.
std::map<uint32_t, Win> g_windows;

// Runs fn on the UI thread and waits for it (at once when already there).
void call(const std::function<void()>& fn) {
    if (std::this_thread::get_id() == g_ui_id) {
        fn();
        return;
    }
    Request r{fn};
    std::unique_lock lk(g_m);
    if (!g_running) return;
    g_requests.push_back(&r);
    SDL_Event e{};
    e.type = g_wake;
    SDL_PushEvent(&e);
    g_kick.notify_one();
    g_cv.wait(lk, [&] { return r.done; });
}

void run_requests() {
    for (;;) {
        Request* r;
        {
            std::lock_guard lk(g_m);
            if (g_requests.empty()) return;
            r = g_requests.front();
            g_requests.pop_front();
        }
        r->fn();
        std::lock_guard lk(g_m);
        r->done = true;
        g_cv.notify_all();
    }
}

Hwnd hwnd_of(uint32_t window_id) {
    return detail::hwnd_from_sdl(window_id);
}

bool is_fullscreen(uint32_t window_id) {
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN);
}

// SDL gives window pixels, and the window shows its picture (a front end of
// 640 x 480 on a larger desktop, a frame in a maximised window) stretched over
// all of them: a point goes to the picture's pixel under it, so that the
// program reads the pointer where its own picture has it.
struct Scale {
    int64_t window_w, window_h, picture_w, picture_h;
};

bool scale_of(uint32_t window_id, Scale* s) {
    SDL_Window* w = SDL_GetWindowFromID(window_id);
    Hwnd h = hwnd_of(window_id);
    int ww = 0, wh = 0, pw = 0, ph = 0;
    if (!w || !h || !detail::picture_size(h, &pw, &ph)) return false;
    SDL_GetWindowSize(w, &ww, &wh);
    if (ww <= 0 || wh <= 0 || pw <= 0 || ph <= 0 || (ww == pw && wh == ph)) return false;
    *s = Scale{ww, wh, pw, ph};
    return true;
}

// Rounded down, below 0 too (a pointer held outside the window).
int scale_down(int64_t v, int64_t num, int64_t den) {
    int64_t p = v * num;
    return int(p >= 0 ? p / den : -((-p + den - 1) / den));
}

SDL_Point to_client(uint32_t window_id, int x, int y) {
    Scale s;
    if (!scale_of(window_id, &s)) return SDL_Point{x, y};
    return SDL_Point{scale_down(x, s.picture_w, s.window_w), scale_down(y, s.picture_h, s.window_h)};
}

// The other way: the first window pixel that shows the picture's pixel, so
// that a pointer put there reads back as the same point.
SDL_Point to_window(uint32_t window_id, int x, int y) {
    Scale s;
    if (!scale_of(window_id, &s)) return SDL_Point{x, y};
    return SDL_Point{-scale_down(-int64_t(x), s.window_w, s.picture_w),
                     -scale_down(-int64_t(y), s.window_h, s.picture_h)};
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (const KeyInfo* k = key_from_sdl(e.key.keysym.scancode))
            inject_key(*k, e.type == SDL_KEYDOWN, e.key.repeat != 0);
        break;
    case SDL_MOUSEMOTION: {
        SDL_Point p = to_client(e.motion.windowID, e.motion.x, e.motion.y);
        inject_mouse_move(p.x, p.y);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        int b = e.button.button == SDL_BUTTON_LEFT     ? 1
                : e.button.button == SDL_BUTTON_RIGHT  ? 2
                : e.button.button == SDL_BUTTON_MIDDLE ? 3
                                                       : 0;
        SDL_Point p = to_client(e.button.windowID, e.button.x, e.button.y);
        if (b)
            inject_mouse_button(b, e.type == SDL_MOUSEBUTTONDOWN,
                                e.type == SDL_MOUSEBUTTONDOWN && e.button.clicks == 2, p.x, p.y);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int x = 0, y = 0;
        SDL_GetMouseState(&x, &y);
        SDL_Point p = to_client(e.wheel.windowID, x, y);
        x = p.x, y = p.y;
        int n = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        if (n) inject_mouse_wheel(n, x, y);
        break;
    }
    case SDL_WINDOWEVENT: {
        Hwnd h = hwnd_of(e.window.windowID);
        if (!h) break;
        switch (e.window.event) {
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            inject_activation(h, true, false);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            inject_activation(h, false, is_minimised(h));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            inject_activation(h, false, true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
            if (is_minimised(h)) inject_activation(h, true, false);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            inject_close(h);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            // The desktop lost what the window showed: show the last frame
            // again at once, then let the program repaint.
            for (auto& [id, w] : g_windows) {
                if (w.window != SDL_GetWindowFromID(e.window.windowID) || !w.renderer || !w.texture) continue;
                SDL_RenderClear(w.renderer);
                SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
                SDL_RenderPresent(w.renderer);
            }
            invalidate_window(h);
            break;
        // A full-screen window keeps the mode's size whatever the desktop has.
        case SDL_WINDOWEVENT_MOVED:
            if (!is_fullscreen(e.window.windowID)) detail::sdl_moved(h, e.window.data1, e.window.data2);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!is_fullscreen(e.window.windowID)) detail::sdl_resized(h, e.window.data1, e.window.data2);
            break;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
}

void destroy_win(Win& w) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w = Win{};
}

void ui_main() {
    // Never grab the desktop's keyboard, whatever the window is.
    SDL_SetHint(SDL_HINT_GRAB_KEYBOARD, "0");
    SDL_SetHint(SDL_HINT_ALLOW_ALT_TAB_WHILE_GRABBED, "1");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    bool ok = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    uint32_t wake = ok ? SDL_RegisterEvents(1) : uint32_t(-1);
    {
        std::lock_guard lk(g_m);
        g_failed = !ok || wake == uint32_t(-1);
        g_running = !g_failed;
        g_wake = wake;
        const char* driver = ok ? SDL_GetCurrentVideoDriver() : nullptr;
        g_headless = driver && std::strcmp(driver, "dummy") == 0;
        g_cv.notify_all();
        if (g_failed) {
            if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return;
        }
    }
    for (;;) {
        SDL_Event e;
        if (g_headless) {
            // Events still come from SDL itself (a script's joysticks, a
            // quit), a hundredth of a second apart at most.
            {
                std::unique_lock lk(g_m);
                g_kick.wait_for(lk, std::chrono::milliseconds(10),
                                [] { return !g_requests.empty() || !g_running; });
            }
            while (SDL_PollEvent(&e)) handle(e);
        } else if (SDL_WaitEventTimeout(&e, 50)) {
            handle(e);
            while (SDL_PollEvent(&e)) handle(e);
        }
        run_requests();
        if (void (*idle)() = g_idle.load()) idle();
        if (instance_poll()) detail::bring_forward();
        std::lock_guard lk(g_m);
        if (!g_running && g_requests.empty()) break;
    }
    if (void (*quit)() = g_quit.load()) quit();
    for (auto& [id, w] : g_windows) destroy_win(w);
    g_windows.clear();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (SDL_WasInit(0) == 0) SDL_Quit();
}

} // namespace

bool start() {
    std::unique_lock lk(g_m);
    if (g_running) return true;
    g_failed = false;
    g_thread = new std::thread([] {
        g_ui_id = std::this_thread::get_id();
        ui_main();
    });
    g_cv.wait(lk, [] { return g_running || g_failed; });
    if (g_failed) {
        lk.unlock();
        g_thread->join();
        delete g_thread;
        g_thread = nullptr;
        return false;
    }
    return true;
}

void stop() {
    if (std::this_thread::get_id() == g_ui_id.load()) return; // it cannot wait for itself
    {
        std::lock_guard lk(g_m);
        if (!g_running) return;
        g_running = false;
        SDL_Event e{};
        e.type = g_wake;
        SDL_PushEvent(&e);
        g_kick.notify_one();
    }
    g_thread->join();
    delete g_thread;
    g_thread = nullptr;
    g_ui_id = std::thread::id();
}

bool running() {
    std::lock_guard lk(g_m);
    return g_running;
}

Desktop desktop() {
    Desktop d{1024, 768, {0, 0, 1024, 768}, false, false, false};
    call([&] {
        SDL_DisplayMode m;
        if (SDL_GetDesktopDisplayMode(0, &m) == 0) {
            d.width = m.w;
            d.height = m.h;
        }
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) == 0)
            d.work = Rect{r.x, r.y, r.x + r.w, r.y + r.h};
        else
            d.work = Rect{0, 0, d.width, d.height};
        SDL_Keymod mod = SDL_GetModState();
        d.caps = mod & KMOD_CAPS;
        d.num = mod & KMOD_NUM;
        d.scroll = false;
    });
    return d;
}

std::vector<DisplayMode> modes() {
    std::vector<DisplayMode> v;
    call([&] {
        SDL_DisplayMode desk{};
        SDL_GetDesktopDisplayMode(0, &desk);
        // Frames are scaled to the desktop, so the standard sizes it can hold
        // are offered beside the display's own.
        std::vector<std::pair<int, int>> sizes = {{640, 480}, {800, 600}, {1024, 768}};
        int n = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < n; i++) {
            SDL_DisplayMode m;
            if (SDL_GetDisplayMode(0, i, &m) == 0) sizes.emplace_back(m.w, m.h);
        }
        for (auto [w, h] : sizes) {
            if (desk.w && (w > desk.w || h > desk.h)) continue;
            for (int bpp : {16, 32}) {
                bool dup = false;
                for (const DisplayMode& m : v) dup |= m.width == w && m.height == h && m.bpp == bpp;
                if (!dup) v.push_back(DisplayMode{w, h, bpp, desk.refresh_rate ? desk.refresh_rate : 60});
            }
        }
    });
    return v;
}

uint32_t create(const char* caption, const Rect& r, bool fullscreen, bool visible) {
    uint32_t id = 0;
    call([&] {
        Uint32 flags = visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
        if (fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_BORDERLESS;
        int w = r.right - r.left, h = r.bottom - r.top;
        SDL_Window* win = SDL_CreateWindow(caption, r.left, r.top, w > 0 ? w : 1, h > 0 ? h : 1, flags);
        if (!win) return;
        Win rec;
        rec.window = win;
        rec.renderer = SDL_CreateRenderer(win, -1, 0);
        if (!rec.renderer) rec.renderer = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
        id = SDL_GetWindowID(win);
        g_windows[id] = rec;
    });
    return id;
}

void destroy(uint32_t id) {
    call([&] {
        auto it = g_windows.find(id);
        if (it == g_windows.end()) return;
        destroy_win(it->second);
        g_windows.erase(it);
    });
}

void show(uint32_t id, int command) {
    call([&] {
        auto it = g_windows.find(id);
        if (it == g_windows.end()) return;
        SDL_Window* w = it->second.window;
        switch (command) {
        case SW_HIDE:
            SDL_HideWindow(w);
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            SDL_MinimizeWindow(w);
            break;
        case SW_RESTORE:
            SDL_RestoreWindow(w);
            SDL_ShowWindow(w);
            break;
        default:
            SDL_ShowWindow(w);
            break;
        }
    });
}

void place(uint32_t id, const Rect& r) {
    call([&] {
        auto it = g_windows.find(id);
        if (it == g_windows.end()) return;
        if (SDL_GetWindowFlags(it->second.window) & SDL_WINDOW_FULLSCREEN) return;
        SDL_SetWindowPosition(it->second.window, r.left, r.top);
        SDL_SetWindowSize(it->second.window, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
    });
}

void raise(uint32_t id) {
    call([&] {
        auto it = g_windows.find(id);
        if (it != g_windows.end()) SDL_RaiseWindow(it->second.window);
    });
}

bool headless() {
    return g_headless.load();
}

bool present(uint32_t id, const void* pixels, int width, int height, int pitch, int bpp) {
    bool ok = false;
    call([&] {
        auto it = g_windows.find(id);
        if (it == g_windows.end() || !it->second.renderer) return;
        Win& w = it->second;
        if (!w.texture || w.tex_w != width || w.tex_h != height || w.tex_bpp != bpp) {
            if (w.texture) SDL_DestroyTexture(w.texture);
            w.texture =
                SDL_CreateTexture(w.renderer, bpp == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888,
                                  SDL_TEXTUREACCESS_STREAMING, width, height);
            w.tex_w = width, w.tex_h = height, w.tex_bpp = bpp;
        }
        if (!w.texture || SDL_UpdateTexture(w.texture, nullptr, pixels, pitch) != 0) return;
        SDL_RenderClear(w.renderer);
        SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
        SDL_RenderPresent(w.renderer);
        ok = true;
    });
    return ok;
}

void cursor_visible(bool on) {
    call([&] { SDL_ShowCursor(on ? SDL_ENABLE : SDL_DISABLE); });
}

void warp(uint32_t id, int x, int y) {
    call([&] {
        auto it = g_windows.find(id);
        if (it == g_windows.end()) return;
        SDL_Point p = to_window(id, x, y);
        SDL_WarpMouseInWindow(it->second.window, p.x, p.y);
        // Where SDL cannot move a pointer of its own (the dummy driver) it
        // reports the warp as a motion. Handed on before the caller goes on,
        // that motion comes before any input the caller injects next: left
        // for the next batch, it would put the pointer back after a later
        // move. Such a motion names no window when SDL had the pointer in
        // none: it is in this one's pixels.
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_MOUSEMOTION && e.motion.windowID == 0) e.motion.windowID = id;
            handle(e);
        }
    });
}

void screensaver(bool allowed) {
    call([&] { allowed ? SDL_EnableScreenSaver() : SDL_DisableScreenSaver(); });
}

void lock_toggles(bool caps, bool num, bool) {
    call([&] {
        int mod = SDL_GetModState() & ~(KMOD_CAPS | KMOD_NUM);
        SDL_SetModState(SDL_Keymod(mod | (caps ? KMOD_CAPS : 0) | (num ? KMOD_NUM : 0)));
    });
}

void set_hooks(void (*idle)(), void (*quit)()) {
    g_idle = idle;
    g_quit = quit;
}

bool run(void (*fn)(void*), void* arg) {
    if (!running()) return false;
    call([&] { fn(arg); });
    return true;
}

} // namespace plat::sdl
