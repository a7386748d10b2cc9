// The in-game menu panel through brenka2z on our rasteriser at 640 x 480: a
// 580 x 410 screen of 40 items (text buttons with their hit boxes, toggles,
// sliders and meters over a filled back) drawn from the overlay shapes and
// font of the game folder. A full redraw (what a panel's frame asks for)
// against a dirty redraw of one item. Goal: the full redraw under 1 ms. The
// peer is a bare frame (a clear and a page flip), what any frame costs.
#include "bench/brenka_display.h"
#include "bench/peer.h"
#include "broadcast/overlay/ovshapes.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "gfx/render/render.h"
#include "platform/fs/fs.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"

#include <cstdio>

namespace {

using brenkabench::closeDisplay;
using brenkabench::openDisplay;

constexpr int kItems = 40;
const char* kChoices[2] = {"OFF", "ON"};
MenuItem* g_items = nullptr;

bool start() {
    if (!openDisplay(640, 480)) return false;
    static bool files = FILESYS_init(0, 0, 0) != 0;
    (void)files;
    const std::string dir = glidebench::gameDir();
    plat::set_game_dir(dir.c_str());
    std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%s/", dir.c_str());
    RENDER_setviewport(0, 0, 640.0f, 480.0f, 1.0f, 1.0f / 65536);
    RENDER_setvertexformat(3);
    gTexPageManager.Init(12 << 20);
    gTexFonts.Init();
    gRenderCaps.bits[0] |= RCAPS_COLOUR;
    GROVER_SetScreenSize(640, 480);
    GROVER_Init();
    OVSHAPES_Load();
    GMInitMENU();
    g_items = GMAllocItems(kItems, 0, 0);
    GMInitItem(&g_items[0], 0, 0, 1, nullptr);
    GMInitRect(&g_items[0].elements[0], 0, 0, 0, ELEM_ALWAYS, 0, 580, 410, 0xe6f0f0f0);
    for (int i = 1; i < kItems; ++i) {
        const int x = 20 + (i % 3) * 190, y = 20 + (i / 3) * 29;
        static char names[kItems][16];
        std::snprintf(names[i], sizeof names[i], "ITEM %d", i);
        if (i % 8 == 3)
            GMInitChoiceEx(&g_items[i], x, y, 0, names[i], 120, 1, kChoices, 2, 1, 50, nullptr);
        else if (i % 8 == 5)
            GMInitSlider(&g_items[i], x, y, 0, names[i], 60, 0, 110, 16, i % 16, nullptr);
        else if (i % 8 == 7)
            GMInitBarMeter(&g_items[i], x, y, 0, 150, i * 2, nullptr);
        else
            GMInitButton(&g_items[i], x + 25, y, 0, 150, 22, names[i], 0, nullptr);
    }
    GMOpenScreen(g_items, kItems, 0);
    GMSetFocus(&g_items[1], 0);
    return true;
}

void stop() {
    GMShutdownMENU();
    OVSHAPES_Free();
    GROVER_CloseAllPanels();
    gTexFonts.Shutdown();
    gTexPageManager.Shutdown();
    RENDER_setvertexformat(0);
    closeDisplay();
}

void PanelFullRedraw(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no display through brenka2z");
        return;
    }
    for (auto _ : state) {
        VORTEL.clearwindow();
        GMDrawPanel(1, 0);
        VORTEL.flushwindow();
        VORTEL.pageflip();
    }
    state.counters["goal_ms"] = 1;
    state.counters["shapes"] = OVSHAPES_Get(GMSHAPE_VK00) != nullptr && OVSHAPES_SmallFont() != nullptr;
    stop();
}
BENCHMARK(PanelFullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void PanelDirtyOne(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no display through brenka2z");
        return;
    }
    GMDrawPanel(1, 0);
    for (auto _ : state) {
        VORTEL.clearwindow();
        GMMarkDirty(&g_items[1]);
        GMDrawPanel(0, 0);
        VORTEL.flushwindow();
        VORTEL.pageflip();
    }
    stop();
}
BENCHMARK(PanelDirtyOne)->Unit(benchmark::kMillisecond)->UseRealTime();

void BareFrame(benchmark::State& state) {
    brenkabench::bareFrames(state, 640, 480);
}
BENCHMARK(BareFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv,
                          {{"PanelFullRedraw/real_time", "BareFrame/real_time"},
                           {"PanelDirtyOne/real_time", "BareFrame/real_time"}});
}
