// One menu frame (MENU_Update and MENU_Draw) over a screen of 12 items (a
// box, a frame and a text each) on a full-screen backdrop: nothing changed,
// one item changed, the whole screen marked; at 640 x 480 and 1024 x 768.
// Goal: one changed item under 1 ms. The peer is a plain copy of the whole
// frame (what showing every frame in full costs at least). Without a
// display the copy pass lands in the library's stand-in window, so the
// figures are the drawing into the back window and the bookkeeping.
#include "bench/peer.h"
#include "frontend/menu/menu.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/abort/abort.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"

#include <cstring>
#include <vector>

namespace {

uint32_t g_now = 1000;
const MenuInputSource kSource{
    [] { return g_now; },
    [] { return 120; },
    [](int* b, int* x, int* y) {
        *b = 0, *x = 600, *y = 20;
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

WINDOW* g_backdrop = nullptr;
MenuItem* g_items = nullptr;
int g_size = 0;
constexpr int ITEMS = 12;

int quiet(const char*, ...) {
    return 0;
}

void draw_backdrop() {
    if (WINDOW_current.shape != g_backdrop->shape) SHAPE_draw(g_backdrop->shape, 0, 0);
}

void start(int width, int height) {
    if (g_size == width) return;
    if (g_size) {
        MENU_CloseScreen();
        MENU_Shutdown();
        WINDOW_destroy(g_backdrop);
    }
    static bool pool = MEM_init(64 << 20) != 0 && FILESYS_init(0, 0, 0) != 0;
    (void)pool;
    // No game folder: the fonts and cursors are missing, and said so quietly.
    SYS_aborthook = quiet;
    g_size = width;
    WINDOW_setdefaultmode(width, height, 16);
    MENU_SetInputSource(&kSource);
    MENU_Init();
    g_backdrop = WINDOW_createscreen(width, height, 0);
    WINDOW_set(g_backdrop);
    for (int y = 0; y < height; ++y) WINDOW_fillrect(0, y, width, 1, WINDOW_getcolour(0xFF000000u | uint32_t(y & 0xFF)));
    WINDOW_deselect();
    MENU_AddDrawHook(draw_backdrop);
    g_items = MENU_AllocItems(ITEMS, 0);
    for (int n = 0; n < ITEMS; ++n) {
        MenuItem& it = g_items[n];
        it.state = ITEM_SELECTABLE;
        it.flags |= ITEM_VISIBLE | ITEM_HITTABLE;
        it.posX = int16_t(40 + (n % 3) * 200), it.posY = int16_t(60 + (n / 3) * 90);
        it.elements = ELEM_AllocArray(3, 0);
        it.elementCount = 3;
        ELEM_InitBox(&it.elements[0], ELEM_ALWAYS, 1, 0, 0, 0, 180, 60, 0xFF304878, 0);
        ELEM_InitBox(&it.elements[1], ELEM_ALWAYS, 0, 0, 0, 0, 180, 60, 0xFFFFFFFF, 2);
        ELEM_InitText(&it.elements[2], ELEM_ALWAYS, 0, ALIGN_HCENTRE | ALIGN_VCENTRE, 90, 30, "Item", 0, 0xFFFFFFFF,
                      0, 0);
    }
    MENU_OpenScreen(g_items, ITEMS);
    for (int n = 0; n < 3; ++n) {
        g_now += 4;
        MENU_Update();
        MENU_Draw();
    }
}

void frame() {
    g_now += 4;
    MENU_Update();
    MENU_Draw();
}

void BM_Unchanged(benchmark::State& state) {
    start(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations());
}

void BM_OneItem(benchmark::State& state) {
    start(int(state.range(0)), int(state.range(1)));
    int n = 0;
    for (auto _ : state) {
        MENU_RedrawItem(&g_items[n++ % ITEMS]);
        frame();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WholeScreen(benchmark::State& state) {
    start(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        TILES_MarkAll(TILE_REDRAW);
        frame();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FrameCopy(benchmark::State& state) {
    const size_t bytes = size_t(state.range(0)) * size_t(state.range(1)) * 2;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// Grouped by size, so that the machinery is set up once for each.
BENCHMARK(BM_Unchanged)->Args({640, 480});
BENCHMARK(BM_OneItem)->Args({640, 480});
BENCHMARK(BM_WholeScreen)->Args({640, 480});
BENCHMARK(BM_FrameCopy)->Args({640, 480});
BENCHMARK(BM_Unchanged)->Args({1024, 768});
BENCHMARK(BM_OneItem)->Args({1024, 768});
BENCHMARK(BM_WholeScreen)->Args({1024, 768});
BENCHMARK(BM_FrameCopy)->Args({1024, 768});

} // namespace

int main(int argc, char** argv) {
    return benchpeer::run(argc, argv,
                          {{"BM_OneItem/640/480", "BM_FrameCopy/640/480"},
                           {"BM_WholeScreen/640/480", "BM_FrameCopy/640/480"},
                           {"BM_OneItem/1024/768", "BM_FrameCopy/1024/768"},
                           {"BM_WholeScreen/1024/768", "BM_FrameCopy/1024/768"}});
}
