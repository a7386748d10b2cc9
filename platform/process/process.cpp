/*
 * Wraps the C library, SDL and the Linux /proc files behind a few plain calls. The message box
 * writes to stderr first and asks SDL for a window only if a display test passes. The program's
 * path and folder are two shared strings that set_program_path fills together, called directly or
 * on the first request for either.
 */
#include "platform/process/process.h"

#include <SDL.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

namespace plat {

int atexit(void (*fn)()) { return std::atexit(fn); }

void exit(int status) { std::exit(status); }

void exit_process(int status) {
    // _exit does not flush the C library's streams, so they are flushed by hand first.
    std::fflush(nullptr);
    _exit(status);
}

static bool display_available() {
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    // Stricter than display_reachable: on these drivers nobody could see or close a box.
    if (drv && (std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "offscreen") == 0)) return false;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

bool display_reachable() {
    const char* drv = std::getenv("SDL_VIDEODRIVER");
    if (drv && *drv) return true;
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void message_box(const char* title, const char* text) {
    std::fprintf(stderr, "%s: %s%s", title ? title : "", text ? text : "",
                 (text && *text && text[std::strlen(text) - 1] == '\n') ? "" : "\n");
    std::fflush(stderr);
    if (display_available()) SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}

bool debugger_present() {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return false;
    char line[256];
    bool traced = false;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            traced = std::atoi(line + 10) != 0;
            break;
        }
    }
    std::fclose(f);
    return traced;
}

void debug_break() { std::raise(SIGTRAP); }

static std::string g_path, g_dir;
static std::once_flag g_path_once;

void set_program_path(const char* argv0) {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // readlink adds no terminator, hence the byte kept free in buf. argv0 counts only when the
    // link cannot be read.
    if (n > 0) {
        buf[n] = 0;
        g_path = buf;
    } else {
        g_path = argv0 ? argv0 : "";
    }
    auto slash = g_path.rfind('/');
    // /opt/game/run gives /opt/game, /run gives / and a bare run gives a dot.
    g_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : g_path.substr(0, slash);
}

// Found once: threads that ask first at the same time must not write the
// strings together.
static void find_program_path() {
    std::call_once(g_path_once, [] {
        if (g_path.empty()) set_program_path(nullptr);
    });
}

const char* program_path() {
    find_program_path();
    return g_path.c_str();
}

const char* program_dir() {
    find_program_path();
    return g_dir.c_str();
}

}  // namespace plat
