// The panel layer over the match's picture: a match placed as the program
// places it and drawn frame after frame through brenka2z on our rasteriser
// (two threads), at 640x480 and 1024x768, with all 16 panel slots open over
// it: filled and bevelled boxes, the overlay shapes, 40 lines of text in the
// overlays' small font among them, and one panel always arriving as a turning,
// fading slab. The peer is the same frame without panels, run first with the
// same set-up; the panels' figures are the difference: "panels_ms" and
// "share_of_16.7ms". Goal: the 16 panels under 2 ms at 1024x768 on 2 cores.
// HOCKEY_BENCH_SHOT=file.ppm writes one frame with the panels.
#include "arena/chars/charset.h"
#include "arena/render/debugout.h"
#include "arena/render/manager.h"
#include "bench/brenka_display.h"
#include "bench/match_setup.h"
#include "bench/peer.h"
#include "broadcast/overlay/ovshapes.h"
#include "frontend/grover/grover.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "sys/archive/archive.h"
#include "sys/file/file.h"

#include <benchmark/benchmark.h>


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr int kThreads = 2;
constexpr int kMoving = 6; // the slot of the panel in transition
uint32_t g_ticks = 1000;

using brenkabench::openBoardDisplay;
using glidebench::gameDir;

// One panel of the 4 x 4 grid: its back, a bevelled box, two shapes and its
// lines (three in the first eight panels, two in the rest: 40).
void panel(int, int user) {
    const uint32_t colour = 0xC0203040u + uint32_t(user) * 0x00081008u;
    GROVER_FillRect(0, 0, 156, 116, colour);
    GROVER_DrawBox(4, 4, 148, 24, 0xFFE0E0E0, 0xFFC0C0C0, 0xFF808080, 0xFFA0A0A0, 0xFFB0B0B0, 1);
    if (const TexShapeEntry* s = OVSHAPES_Get(OVS_FR00)) GROVER_DrawShapeSized(6, 32, s, 60, 20, user % 7);
    if (const TexShapeEntry* s = OVSHAPES_Get(OVS_PB00)) GROVER_DrawShapeSized(90, 32, s, 60, 20, 0);
    GROVER_SetFont(OVSHAPES_SmallFont());
    GROVER_SetColour(0xFFFFFFFF);
    GROVER_Printf(0x11, 78, 16, "PANEL %d", user);
    const int lines = user < 8 ? 3 : 2;
    for (int l = 0; l < lines - 1; ++l) GROVER_Printf(0, 8, 58 + l * 16, "Shots %d  Hits %d", user * 3 + l, l + 7);
}

// The arriving panel: from far away, turned and transparent, over 60 ticks.
const GroverTransition kArrive{0, 0, 1500, 0.6f, 1.2f, 0.1f, 1, 1, 1, 1, 8, 0.0f, 60, 0, 0};

int open_panel(int slot) {
    const int x = 2 + (slot % 4) * 160, y = 2 + (slot / 4) * 120;
    const int kind = slot == 0 ? GROVER_KIND_SCREEN : slot >= 13 ? GROVER_KIND_OVERLAY : GROVER_KIND_WINDOW;
    return GROVER_OpenPanel(x, y, 156, 116, panel, slot == kMoving ? &kArrive : nullptr, nullptr, nullptr, slot,
                            kind, 1.0f, 0);
}

// Overlays take slot 15 first, then 14, then 13.
bool open_all() {
    for (int slot : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 14, 13})
        if (open_panel(slot) != slot) return false;
    return true;
}

// The moving panel starts again once it has arrived (between frames).
void keep_moving() {
    if (GROVER_GetPanelTicks(kMoving) > 0) return;
    GROVER_FreePanel(kMoving);
    open_panel(kMoving);
}

// Frame times of the bare frames, by width, for the panels' difference.
std::map<int, double> g_bareMs;

// range(0): resolution index; range(1): 1 with the panels.
void MatchFrame(benchmark::State& st) {
    const int resolution = int(st.range(0));
    const bool panels = st.range(1) != 0;
    setenv("HOCKEY_GLIDE_THREADS", std::to_string(kThreads).c_str(), 1);
    static const bool ready = benchsetup::make_setup_with_banks(64 << 20);
    if (!ready) {
        st.SkipWithError("no match set-up");
        return;
    }
    RM_SetDebugSink([](const char*) {});
    if (!openBoardDisplay(RMGetModeWidth(resolution), RMGetModeHeight(resolution))) {
        st.SkipWithError("no display through brenka2z (HOCKEY_GAME_DIR?)");
        return;
    }
    int archive = 0;
    plat::set_game_dir(gameDir().c_str());
    FILE_mountarchive("GAMEDATA/ARENAPC.VIV", 0, 100, &archive);
    std::string error;
    if (!benchsetup::start_match(resolution, &error)) {
        st.SkipWithError(("match set-up: " + error).c_str());
        return;
    }
    // The overlays' shapes and fonts, as the match loads them.
    OVSHAPES_Load();
    const bool shapes = OVSHAPES_Get(OVS_FR00) && OVSHAPES_SmallFont();
    GROVER_SetTickSource([] { return g_ticks; });
    // The opening faceoff: the players skate to their spots.
    for (int i = 0; i < 300 && MATCH_GetPhase() != PHASE_LIVE; ++i) {
        benchsetup::game_tick();
        benchsetup::draw_frame();
    }
    // Whatever the match set up in the panel slots (its screen transition)
    // makes way for the 16.
    GROVER_CloseAllPanels();
    const bool opened = !panels || open_all();
    if (!opened) st.SkipWithError("a panel slot was taken");
    double drawing = 0;
    int64_t frames = 0;
    for (auto _ : st) {
        if (!opened) break;
        st.PauseTiming();
        benchsetup::game_tick();
        if (gMatch.clockSeconds < 60) gMatch.clockSeconds = 1000;
        g_ticks += 2; // 120 ticks a second, 60 frames
        if (panels) keep_moving();
        st.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        benchsetup::draw_frame();
        if (VORTEL.sync) VORTEL.sync(0);
        drawing += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++frames;
    }
    if (const char* shot = std::getenv("HOCKEY_BENCH_SHOT"); shot && panels && resolution == 2) {
        benchsetup::draw_frame(false);
        brenkabench::shoot(shot, gScreenWidth, gScreenHeight);
        RMFlip();
    }
    const double ms = drawing / double(std::max<int64_t>(frames, 1)) * 1000.0;
    st.counters["width"] = gScreenWidth;
    st.counters["frame_ms"] = ms;
    st.counters["shapes"] = shapes;
    if (!panels) {
        g_bareMs[gScreenWidth] = ms;
    } else {
        int open = 0;
        for (int slot = 0; slot < GROVER_SLOTS; ++slot) open += GROVER_IsOpen(slot);
        st.counters["panels"] = open;
        if (auto it = g_bareMs.find(gScreenWidth); it != g_bareMs.end()) {
            st.counters["panels_ms"] = ms - it->second;
            st.counters["share_of_16.7ms"] = (ms - it->second) / (1000.0 / 60.0);
        }
        st.counters["goal_ms"] = 2;
    }
    GROVER_CloseAllPanels();
    GROVER_SetTickSource(nullptr);
    OVSHAPES_Free();
    // The characters' faces hold texture pages: gone before the display.
    gCharacterSet.Shutdown();
    benchsetup::end_match();
    if (archive) FILE_unmountarchive(archive, 100);
    brenkabench::closeDisplay(false);
    RM_SetDebugSink(nullptr);
}

// The bare frames first: the panels' figures are taken against them.
BENCHMARK(MatchFrame)
    ->ArgsProduct({{0, 2}, {0, 1}})
    ->ArgNames({"resolution", "panels"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(
        argc, argv,
        {{"MatchFrame/resolution:0/panels:1/real_time", "MatchFrame/resolution:0/panels:0/real_time"},
         {"MatchFrame/resolution:2/panels:1/real_time", "MatchFrame/resolution:2/panels:0/real_time"}});
}
