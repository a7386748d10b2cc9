// What the rasteriser benchmarks share: the vertex they feed it, and finding
// and binding the library in the game folder the way the driver does.
#pragma once
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace glidebench {

struct Vertex {
    float x, y, z, q;
    uint32_t argb, argb2;
    float s0, t0, s1, t1;
};

inline std::string gameDir() {
    if (const char* d = std::getenv("HOCKEY_GAME_DIR"); d && *d) return d;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    std::string p(exe, size_t(n));
    return p.substr(0, p.rfind('/')) + "/../game";
}

template <class F>
F sym(void* lib, const char* name) {
    return reinterpret_cast<F>(lib ? dlsym(lib, name) : nullptr);
}

} // namespace glidebench
