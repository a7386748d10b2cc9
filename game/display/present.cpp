/*
 * Connects the rasteriser library to the window layer: hooking loads the library, looks up its two
 * entry points and registers present, which then passes each frame on. The globals hold the
 * library and its functions until unhooking.
 */
#include "game/display/present.h"

#include "platform/glide3/glide3_abi.h"
#include "platform/module/module.h"
#include "platform/window/window.h"
#include "sys/graph/graph.h"

namespace {

namespace g3 = plat::glide3;

plat::Module g_lib = nullptr;
using SetPresentFn = void (*)(g3::PresentCallback, void*);
using RefreshFn = int (*)();
// Doubles as the mark that the hook is installed, so a second DISPLAY_hookpresent returns 1
// without loading again.
SetPresentFn g_setpresent = nullptr;
RefreshFn g_refresh = nullptr;

// Runs on the thread that presented, under the rasteriser's frame lock: the
// window layer copies the pixels and never calls back into the rasteriser.
void present(void*, const g3::Frame* frame) {
    if (!frame || !frame->pixels) return;
    plat::present_frame(GRAPH_gethwnd(), frame->pixels, frame->width, frame->height,
                        frame->stride, 16);
}

} // namespace

int DISPLAY_hookpresent() {
    if (g_setpresent) return 1;
    g_lib = plat::module_load("glide3x");
    if (!g_lib) return 0;
    g_setpresent = reinterpret_cast<SetPresentFn>(plat::module_symbol(g_lib, g3::kHostSetPresent));
    g_refresh = reinterpret_cast<RefreshFn>(plat::module_symbol(g_lib, g3::kHostRefresh));
    // Only this entry point is required; without the refresh one DISPLAY_refresh does nothing.
    if (!g_setpresent) {
        plat::module_free(g_lib);
        g_lib = nullptr;
        return 0;
    }
    g_setpresent(present, nullptr);
    return 1;
}

void DISPLAY_refresh() {
    if (g_refresh) g_refresh();
}

void DISPLAY_unhookpresent() {
    // The callback is withdrawn before the library is freed, and the pointers are cleared because
    // they lead into it.
    if (g_setpresent) g_setpresent(nullptr, nullptr);
    g_setpresent = nullptr;
    g_refresh = nullptr;
    if (g_lib) plat::module_free(g_lib);
    g_lib = nullptr;
}
