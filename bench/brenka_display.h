// The display opened through brenka2z of the game folder, as the host opens
// it with no window thread, for benchmarks that draw through the driver.
#pragma once
#include "bench/glide_bench.h"
#include "gfx/dtex/dtex.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace brenkabench {

inline int stranger;
inline void* strangerhwnd() {
    return &stranger;
}

// Loads brenka2z and brings it up as the host does, up to its modes. As a
// board (`board`), the software flag is cleared: it limits the modes.
inline bool startDriver(bool board) {
    VORTEL_selectbank(1);
    if (VORTEL_opendll((glidebench::gameDir() + "/brenka2z").c_str()) != 1) return false;
    VORTEL_hostcalls.gethwnd = strangerhwnd;
    VORTEL.setstate(VS_VERSION, 107);
    VORTELINFO* info = VORTEL.about();
    if (board && info) info->flags &= ~VORTELINFO_SOFTWARE;
    WINDOW_hookdriver();
    VORTEL.setstate(VS_WINDOWED, 1);
    VORTEL.setstate(VS_HWND, reinterpret_cast<intptr_t>(&stranger));
    VORTEL.setstate(VS_HOST, reinterpret_cast<intptr_t>(VORTEL_gethost()));
    return VORTEL.init() >= 1;
}

inline bool openDisplay(int width, int height) {
    static bool pool = MEM_init(64 << 20) != 0;
    (void)pool;
    if (!startDriver(false)) return false;
    int mode = VORTEL_matchmode(width, height, 16, 2, 0);
    return mode > 0 && VORTEL.setvideomode(mode, 2, 0) != 0 && VORTEL.window(VORTELBUFFER_BACK) == 1;
}

// As the program opens it on a board: the board's modes, not the software
// list, and the caller's own memory pool.
inline bool openBoardDisplay(int width, int height) {
    if (!startDriver(true)) return false;
    const int mode = VORTEL_matchmode(width, height, 16, 2, 1);
    return mode > 0 && VORTEL.setvideomode(mode, 2, 1) != 0;
}

// Closes either display; `textures` also resets the driver's texture records,
// which the benchmarks without a render manager of their own leave behind.
inline void closeDisplay(bool textures = true) {
    if (textures) DTEX_reset();
    WINDOW_reset();
    VORTEL.setvideomode(0, 0, 0);
    WINDOW_unhookdriver();
    if (VORTEL.restore) VORTEL.restore();
    VORTEL_unloaddriver();
    VORTEL_resethostcalls();
    VORTEL_setcurrentmode(0);
}

// What any frame costs at least, a clear and a page flip (frames of them an
// iteration): the peer of the benchmarks that draw through the driver.
inline void bareFrames(benchmark::State& state, int width, int height, int frames = 1) {
    if (!openDisplay(width, height)) {
        state.SkipWithError("no display through brenka2z");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < frames; ++i) {
            VORTEL.clearwindow();
            VORTEL.flushwindow();
            VORTEL.pageflip();
        }
    closeDisplay();
}

// Writes the back buffer, width x height, as a binary PPM.
inline void shoot(const char* file, int width, int height) {
    std::vector<uint16_t> px(size_t(width) * size_t(height));
    VORTEL.readrect(0, 0, width, height, px.data());
    FILE* f = std::fopen(file, "wb");
    if (!f) return;
    std::fprintf(f, "P6 %d %d 255\n", width, height);
    for (uint16_t v : px) {
        const uint8_t rgb[3] = {uint8_t((v >> 11) << 3), uint8_t(((v >> 5) & 63) << 2), uint8_t((v & 31) << 3)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

} // namespace brenkabench
