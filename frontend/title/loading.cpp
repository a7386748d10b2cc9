// The loading screen: a picture by stage and a progress bar, drawn into a
// window of its own and handed to the render driver as one rectangle.
#include "frontend/title/title.h"

#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/widgets/loadpicture.h"
#include "frontend/widgets/meter.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "shell/focus/focus.h"
#include "shell/league/setup.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int W = 640, H = 480;
constexpr uint32_t LOCKFORMAT_565 = 4;

// Owns the window, the bar and the three pictures through plain pointers, so deleting it alone
// would leak them; LOADING_Release frees each one first.
struct Loading {
    WINDOW* window = nullptr;      // 640 x 480, where the screen is drawn
    std::vector<uint16_t> output;  // screen-sized, 565 or 555
    int outputWidth = 0, outputHeight = 0;
    bool output565 = true;
    MenuItem* bar = nullptr;
    CLoadPicture* pictures[3] = {};
    // The percentage last drawn, or the one held back while the program was inactive;
    // LOADING_Refresh shows it again.
    int last = 0;
    bool skipped = false;
    int screenWidth = 0, screenHeight = 0;
    int lastPicture = 0;
    int draws = 0;
};

Loading* g_loading = nullptr;

// Whether the driver's front buffer holds 5-6-5 pixels; an inactive program
// or a failed lock counts as 5-5-5.
bool front_is_565() {
    if (APP_IsInactive() || !VORTEL.window || !VORTEL.lockwindow || !VORTEL.unlockwindow) return false;
    VORTEL.window(VORTELBUFFER_FRONT);
    VORTELLOCK* lock = VORTEL.lockwindow();
    if (!lock) return false;
    // The format is read while the lock is still held, because the lock record is handed back on
    // the next line.
    const bool is565 = lock->format == LOCKFORMAT_565;
    VORTEL.unlockwindow(lock);
    return is565;
}

int stage_of(int percent) {
    // The limits belong to the upper picture: 20 gives 0, 21 and 60 give 1, 61 gives 2.
    return percent < 21 ? 0 : percent < 61 ? 1 : 2;
}

// The loading window into the output, scaled to the screen when it is not
// 640 wide, in the output's pixel format.
void fill_output(Loading& l) {
    const int ow = l.outputWidth, oh = l.outputHeight;
    const WINDOW* w = l.window;
    for (int y = 0; y < oh; ++y) {
        // At a width of 640 the copy is one to one, and rows below 479 repeat the last one.
        // Otherwise both axes scale: on 800 x 600, row 599 reads 599 * 480 / 600 = 479 and column
        // 799 reads 639, so the source is not overrun.
        const int sy = ow == W ? std::min(y, H - 1) : y * H / oh;
        const auto* row = reinterpret_cast<const uint16_t*>(w->pixels + sy * w->stride);
        uint16_t* out = &l.output[size_t(y) * size_t(ow)];
        for (int x = 0; x < ow; ++x) {
            const uint16_t p = row[ow == W ? x : x * W / ow];
            // Going to 5-5-5 moves red and green down one bit and drops green's lowest bit, while
            // blue stays put: white 0xFFFF becomes 0x7FE0 | 0x1F = 0x7FFF.
            out[x] = l.output565 ? p : uint16_t((p >> 1 & 0x7FE0) | (p & 0x1F));
        }
    }
}

} // namespace

void LOADING_Create() {
    // A second call replaces the old screen, and its release also removes the timer task, so the
    // task added below does not pile up.
    if (g_loading) LOADING_Release();
    Loading* l = new Loading;
    l->window = WINDOW_create(W, H, 16, MEM_getdefaultflags());
    l->bar = MENU_AllocItems(1, MEM_getdefaultflags());
    if (l->bar) PWR_Make(l->bar, LOADING_BARX, LOADING_BARY, LOADING_BARW, 0, 100, 0, 0);
    for (CLoadPicture*& p : l->pictures) {
        p = new CLoadPicture(gGameSetup.setup.homeTeam, gGameSetup.setup.awayTeam);
        p->Render();
    }
    WINDOW_deselect();
    g_loading = l;
    TIMER_addtask(LOADING_Refresh, LOADING_REFRESHTICKS, LOADING_REFRESHTICKS);
}

void LOADING_Release() {
    Loading* l = g_loading;
    if (!l) return;
    // Cleared before anything is freed, so that a refresh or a progress call finds no screen
    // instead of one half torn down.
    g_loading = nullptr;
    TIMER_removetask(LOADING_Refresh);
    if (l->window) WINDOW_destroy(l->window);
    if (l->bar) MENU_FreeItems(l->bar, 1);
    for (CLoadPicture* p : l->pictures) delete p;
    delete l;
    FELOG_Line("loading released");
}

int LOADING_Refresh(int, int) {
    if (g_loading) {
        // Shown again as if new: the same percentage is not skipped.
        g_loading->skipped = true;
        ShowLoadingProgress(g_loading->last);
    }
    return 0;
}

int ShowLoadingProgress(int percent) {
    Loading* l = g_loading;
    const WINDOW* display = WINDOW_getdisplay();
    const int sw = display && display->width > 0 ? display->width : W;
    const int sh = display && display->height > 0 ? display->height : H;
    // The stored size starts at 0 x 0, so the first call counts as resized and allocates the
    // output.
    const bool resized = l && (sw != l->screenWidth || sh != l->screenHeight);
    if (l) l->screenWidth = sw, l->screenHeight = sh;
    if (!l) return 0;
    if (percent > 100) {
        LOADING_Release();
        return 0;
    }
    // The percentage is kept and marked as skipped, so the next call draws even if it brings the
    // same number.
    if (const int inactive = APP_CheckActivation(); inactive == 1) {
        l->last = percent;
        l->skipped = true;
        return inactive;
    }
    // Zero is exempt because last starts at 0; without that, the first call with 0 would draw
    // nothing.
    if (!l->skipped && percent == l->last && percent != 0) return 0;
    if (!l->window) return 0;
    // At 100 the existing buffer and pixel format are reused, and a first call with 100 finds no
    // buffer and ends below. The output's own size is stored with it, so the scaling and the
    // driver's rectangle match the buffer even if the display has changed since.
    if (percent < 100 && (resized || percent > 0 || l->output.empty())) {
        l->outputWidth = sw, l->outputHeight = sh;
        l->output.assign(size_t(sw) * size_t(sh), 0);
        l->output565 = front_is_565();
    }
    if (l->output.empty()) return 0;
    const int stage = stage_of(std::clamp(percent, 0, 100));
    WINDOW_set(l->window);
    WINDOW_resetclip();
    if (WINDOW* picture = l->pictures[stage] ? l->pictures[stage]->GetWindow() : nullptr)
        SHAPE_draw(picture->shape, 0, 0);
    if (l->bar) {
        PWR_SetValue(l->bar, std::clamp(percent, 0, 100));
        WINDOW_set(l->window);
        ELEM_Draw(l->bar->posX, l->bar->posY, l->bar->elements, l->bar->elementCount, 0);
    }
    WINDOW_deselect();
    // A pixel whose bit 12 is clear gets bit 0 set, so that no pixel of the
    // screen is the driver's transparent black.
    for (int y = 0; y < H; ++y) {
        // This changes the window itself, so LOADING_Pixels shows it too, and it has to come
        // before the copy below. 0x0000 becomes 0x0001, which survives the 5-5-5 conversion since
        // blue is not shifted.
        auto* row = reinterpret_cast<uint16_t*>(l->window->pixels + y * l->window->stride);
        for (int x = 0; x < W; ++x)
            if (!(row[x] & 0x1000)) row[x] |= 1;
    }
    fill_output(*l);
    int result = 0;
    if (VORTEL.window && VORTEL.writerect) {
        VORTEL.window(VORTELBUFFER_BACK);
        VORTEL.writerect(0, 0, l->outputWidth, l->outputHeight, l->output.data());
        if (VORTEL.flushwindow) VORTEL.flushwindow();
        if (VORTEL.pageflip) result = int(VORTEL.pageflip());
    }
    // Reached only after a full drawing; the early returns above leave the picture number and the
    // draw count as they were.
    l->last = percent;
    l->skipped = false;
    l->lastPicture = stage + 1;
    l->draws++;
    FELOG_Line("loading %d", percent);
    return result;
}

int LOADING_Exists() {
    return g_loading != nullptr;
}

int LOADING_LastPicture() {
    return g_loading ? g_loading->lastPicture : 0;
}

int LOADING_DrawCount() {
    return g_loading ? g_loading->draws : 0;
}

// Points into the live window, so it must not be used after LOADING_Release.
const uint16_t* LOADING_Pixels() {
    return g_loading && g_loading->window ? reinterpret_cast<const uint16_t*>(g_loading->window->pixels) : nullptr;
}
