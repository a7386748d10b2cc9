// The broadcast overlay pass through brenka2z on our rasteriser at 1024 x 768:
// the score clock, a stoppage label and a stat caption at rest, drawn by the
// panel layer's frame pass from the game folder's overlay shapes and fonts.
// Goal: under 1 ms of a frame. The peer is a bare frame (a clear and a page
// flip), what any frame costs at least.
#include "bench/brenka_display.h"
#include "bench/peer.h"
#include "arena/replay/replay.h"
#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/overlay/ovshapes.h"
#include "engine/rendercaps/rendercaps.h"
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "gfx/render/render.h"
#include "platform/fs/fs.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/file/file.h"

#include <cstdio>
#include <cstring>

namespace {

using brenkabench::closeDisplay;
using brenkabench::openDisplay;

uint32_t g_ticks = 1000;

bool start(int width, int height) {
    if (!openDisplay(width, height)) return false;
    static bool files = FILESYS_init(0, 0, 0) != 0;
    (void)files;
    const std::string dir = glidebench::gameDir();
    plat::set_game_dir(dir.c_str());
    std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%s/", dir.c_str());
    gGameSettings.language = 0;
    gGameSettings.clock = 1;
    for (int side = 0; side < 2; ++side) {
        SetupTeamBlock& t = gGameSetup.setup.team[side];
        t.word0 = side == 0 ? 23 : 7;
        std::snprintf(t.name, sizeof t.name, "%s", side == 0 ? "Knights" : "Pilots");
    }
    RENDER_setviewport(0, 0, float(width), float(height), 1.0f, 1.0f / 65536);
    RENDER_setvertexformat(3);
    gTexPageManager.Init(12 << 20);
    gTexFonts.Init();
    gRenderCaps.bits[0] |= RCAPS_COLOUR;
    GROVER_SetTickSource([] { return g_ticks; });
    OVMAN_SetTickSource([] { return g_ticks; });
    GROVER_SetScreenSize(width, height);
    GROVER_Init();
    OVMAN::Init();
    // A caption of two rows.
    UgiCaption* c = UGIMAN_GetCaptionRecord();
    *c = UgiCaption{};
    c->kind = UGI_SKATER, c->team = 0, c->entity = 3;
    std::snprintf(c->name, sizeof c->name, "#5 AARON LINDBERG");
    std::snprintf(c->title, sizeof c->title, "THIS SEASON");
    const char* lines[6] = {"Goals 12", "Assists 20", "Points 32", "Games 40", "+/- 7", "Shots 101"};
    for (int l = 0; l < 6; ++l) std::snprintf(c->lines[l], sizeof c->lines[l], "%s", lines[l]);
    c->ready = true;
    gReplay.mode = 1; // live play: overlay events are taken
    OVMAN::PostEvent(0, 0, 0);
    OVMAN::PostEvent(8, 0, 0);
    OVMAN::PostEvent(32, 0, 0);
    OVMAN::Update();
    // Past the entry animations: the panels at rest.
    for (int k = 0; k < 20; ++k) {
        g_ticks += 16;
        GROVER_Render();
    }
    return true;
}

void stop() {
    OVMAN::Shutdown();
    GROVER_CloseAllPanels();
    GROVER_SetTickSource(nullptr);
    OVMAN_SetTickSource(nullptr);
    gTexFonts.Shutdown();
    gTexPageManager.Shutdown();
    RENDER_setvertexformat(0);
    closeDisplay();
}

void OverlayPass(benchmark::State& state) {
    if (!start(int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("no display through brenka2z");
        return;
    }
    for (auto _ : state) {
        VORTEL.clearwindow();
        GROVER_Render();
        VORTEL.flushwindow();
        VORTEL.pageflip();
    }
    state.counters["goal_ms"] = 1;
    int open = 0;
    for (int slot = 0; slot < 5; ++slot) open += OVMAN::SlotKind(slot) >= 0 && GROVER_IsOpen(OVMAN::SlotHandle(slot));
    state.counters["panels"] = open;
    state.counters["shapes"] = OVSHAPES_Get(OVS_FR00) != nullptr && OVSHAPES_SmallFont() != nullptr;
    stop();
}
BENCHMARK(OverlayPass)->Args({1024, 768})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

void BareFrame(benchmark::State& state) {
    brenkabench::bareFrames(state, int(state.range(0)), int(state.range(1)));
}
BENCHMARK(BareFrame)->Args({1024, 768})->Args({640, 480})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv,
                          {{"OverlayPass/1024/768/real_time", "BareFrame/1024/768/real_time"},
                           {"OverlayPass/640/480/real_time", "BareFrame/640/480/real_time"}});
}
