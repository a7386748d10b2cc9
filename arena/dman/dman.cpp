/*
 * Keeps a fixed table of display modes, sets the projection from the selected one and ends a drawn
 * frame with a page flip. DMAN_Init must come before DMAN_AddMode, since without a table there is
 * no entry to hand out. The view angle and the aspect are only stored when they change: the
 * projection takes them up at the next DMAN_SelectMode.
 */
#include "arena/dman/dman.h"

#include "engine/math/projection.h"
#include "frontend/services.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

DMANMODE* g_list = nullptr;
int g_count = 0;
int g_width = -1, g_height = -1;
float g_aspect = 1.0f;
WINDOW* g_buffer = nullptr;
bool g_firstFrame = false;
int g_flips = 0;
// Half the view's horizontal angle; the cameras set their own.
float g_viewAngle = 0.7853982f;

} // namespace

void DMAN_Init(int n, int buffered, int) {
    MEM_setdefaultflags(1);
    DMAN_Shutdown();
    if (n > 0) {
        g_list = static_cast<DMANMODE*>(MEM_alloc("DMAN", n * int(sizeof(DMANMODE)), 0));
        if (g_list) {
            std::memset(g_list, 0, size_t(n) * sizeof(DMANMODE));
            g_count = n;
        }
    }
    g_width = g_height = -1;
    if (buffered) g_buffer = WINDOW_create(DisplayRequest.width, DisplayRequest.height, 16, 1);
    g_firstFrame = true;
    g_flips = 0;
    if (VORTEL.window) VORTEL.window(2);
}

void DMAN_Shutdown() {
    if (g_list) MEM_free(g_list);
    g_list = nullptr;
    g_count = 0;
    if (g_buffer) WINDOW_destroy(g_buffer);
    g_buffer = nullptr;
    g_width = g_height = -1;
}

DMANMODE* DMAN_AddMode(int a, int b) {
    for (int i = 0; i < g_count; ++i) {
        DMANMODE& m = g_list[i];
        if (m.flags & DMAN_USED) continue;
        std::memset(&m, 0, sizeof m);
        m.flags = DMAN_USED;
        m.a = a;
        m.b = b;
        m.width = a & ~3;
        m.height = b;
        return &m;
    }
    return nullptr;
}

// A null mode, such as DMAN_AddMode gives on a full list, leaves the current mode and projection
// as they are.
void DMAN_SelectMode(DMANMODE* mode) {
    if (!mode) return;
    g_width = mode->width;
    g_height = mode->height;
    SetPixelAspect((mode->flags & DMAN_HALFHEIGHT) ? g_aspect * 0.5f : g_aspect);
    SetPerspective(g_viewAngle, g_width, g_height, 50.0f, 20000.0f);
}

void DMAN_SetViewAngle(float theta) {
    g_viewAngle = theta;
}

// The arguments are only compared with the selected mode; the ratio itself comes from
// DisplayRequest, with 640 by 480 for zero values. A request of 1280 by 720 gives 2880 / 3840 =
// 0.75, one of 640 by 480 gives 1.
void DMAN_UpdateAspect(int width, int height) {
    if (width == g_width && height == g_height) return;
    int rw = DisplayRequest.width ? DisplayRequest.width : 640;
    int rh = DisplayRequest.height ? DisplayRequest.height : 480;
    g_aspect = float(rh * 4) / float(rw * 3);
}

int DMAN_CurrentWidth() {
    return g_width;
}
int DMAN_CurrentHeight() {
    return g_height;
}
float DMAN_Aspect() {
    return g_aspect;
}

void DMAN_FlipPage() {
    GROVER_DrawQueued();
    if (VORTEL.flushwindow) VORTEL.flushwindow();
    if (!g_firstFrame && VORTEL.pageflip) {
        VORTEL.pageflip();
        ++g_flips;
    }
    g_firstFrame = false;
}

int DMAN_FlipCount() {
    return g_flips;
}
