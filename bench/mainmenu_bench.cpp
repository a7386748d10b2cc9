// One main-menu frame (MENU_Update and MENU_Draw) at 640 x 480 with the
// menu as it runs: both carousels turning, five logos flying across their
// band and the entries open, drawn from the game folder's "mainmenu.fsh"
// (HOCKEY_GAME_DIR, else the build's game folder). Goal: under 2 ms. The
// peer is a plain copy of the whole frame (what showing every frame in full
// costs at least). Without a display the copy pass lands in the library's
// stand-in window, so the figures are the drawing into the back window and
// the bookkeeping.
#include "bench/peer.h"
#include "frontend/dialogs/backdrop.h"
#include "frontend/mainmenu/mainmenu.h"
#include "frontend/menu/menu.h"
#include "frontend/widgets/items.h"
#include "gfx/window/window.h"
#include "platform/fs/fs.h"
#include "shell/league/db.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/abort/abort.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

uint32_t g_now = 1000;
const MenuInputSource kSource{
    [] { return g_now; },
    [] { return 120; },
    [](int* b, int* x, int* y) {
        *b = 0, *x = 20, *y = 460;
        return 1;
    },
    []() -> const uint8_t* {
        static uint8_t keys[256] = {};
        return keys;
    },
    [] { return 0; },
    []() -> uint32_t { return 0; },
    [] { return 0; },
};

int quiet(const char*, ...) {
    return 0;
}

std::string game_dir() {
    if (const char* d = std::getenv("HOCKEY_GAME_DIR"); d && *d) return d;
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "game";
    const std::string p(exe, size_t(n));
    return p.substr(0, p.rfind('/')) + "/../game";
}

void frame() {
    g_now += 4;
    // Input keeps the idle timer from starting a demonstration.
    MENU_PushIdle();
    MENU_Update();
    MENU_Draw();
}

bool start() {
    static int started = -1;
    if (started >= 0) return started == 1;
    started = 0;
    if (!MEM_init(64 << 20) || !FILESYS_init(0, 0, 0)) return false;
    SYS_aborthook = quiet;
    const std::string dir = game_dir();
    if (!plat::set_game_dir(dir.c_str())) return false;
    std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%s/", dir.c_str());
    WINDOW_setdefaultmode(640, 480, 16);
    MENU_SetInputSource(&kSource);
    TXT_LoadBank(0, 0);
    if (DB_ScanLeagues() != 0) return false;
    MENU_Init();
    WIDGETS_Start();
    BACKDROP_Create();
    MENU_SwitchScreen(MAINMENU_Enter, 0);
    // Two seconds: every entry open, the logos on their way.
    for (int n = 0; n < 60; ++n) frame();
    if (!MAINMENU_Items() || !MAINMENU_Shape(MM_CAROUSELA)) return false;
    started = 1;
    return true;
}

void BM_MainMenuFrame(benchmark::State& state) {
    if (!start()) {
        state.SkipWithError("no main menu (HOCKEY_GAME_DIR?)");
        return;
    }
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameCopy(benchmark::State& state) {
    const size_t bytes = 640 * 480 * 2;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_MainMenuFrame);
BENCHMARK(BM_FrameCopy);

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv, {{"BM_MainMenuFrame", "BM_FrameCopy"}});
}
