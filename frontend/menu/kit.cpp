/*
 * Gives the menus text, translucent fills, sound cues, a backdrop pointer and a log over the
 * lower-level libraries. FE_PrintText takes its font and colour from shared state, so
 * FE_SelectFont and FE_SetTextColour must be called before it, while the measuring functions take
 * a font number. Drawing goes into whatever window is current, which the caller selects. Log lines
 * are dropped until FELOG_Open has opened a file.
 */
#include "frontend/menu/kit.h"

#include "frontend/dialogs/backdrop.h"
#include "frontend/dialogs/dialogs.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/fill.h"
#include "frontend/widgets/fontlist.h"
#include "frontend/widgets/sounds.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/font/font.h"
#include "platform/dinput/dinput.h"
#include "gfx/window/window.h"
#include "platform/env/env.h"
#include "shell/gamefile/gamefile.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

int FE_AnimLevel = 128;

namespace {

int g_font = 0;
uint32_t g_colour = 0xFFFFFFFF;
std::vector<int> g_cues;
WINDOW* g_backdrop = nullptr;
std::FILE* g_log = nullptr;
bool g_logTried = false;

// An id outside 0-3 and a font that is not loaded both end at the library's default font, so a
// missing font file changes the look of the text but does not stop drawing.
FONT* font(int n) {
    FONT* f = n >= 0 && n < 4 ? FONTLIST_Font(n) : nullptr;
    if (f) return f;
    FONT_initdefault();
    return FONT_getdefault();
}

} // namespace

void* FE_LoadGameFile(int row, int* size) {
    char path[GAMEFILE_PATHSIZE];
    *size = 0;
    if (GAMEFILE_ResolvePath(path, sizeof path, row) < 0) return nullptr;
    return FILE_loadwithsize(path, size, MEM_getdefaultflags());
}

// The fonts are the font list's: ids 0-3 from game files 1-4.
void FE_LoadFonts() {
    for (int n = 0; n < 4; ++n)
        if (FONTLIST_Font(n)) {
            // One loaded font is enough to treat the whole list as loaded; only the selection goes
            // back to 0.
            g_font = 0;
            return;
        }
    FONTLIST_StartAll();
    g_font = 0;
}

void FE_FreeFonts() {
    FONTLIST_Clear();
}

FONT* FE_Font(int n) {
    return font(n);
}

void FE_SelectFont(int n) {
    g_font = std::clamp(n, 0, 3);
}

int FE_GetCurrentFont() {
    return g_font;
}

void FE_SetTextColour(uint32_t colour) {
    g_colour = colour;
}

void FE_MeasureText(int n, int* width, int* height, const char* text) {
    float minx = 0, miny = 0, w = 0, h = 0;
    if (text && *text) FONT_getextent(font(n), text, &minx, &miny, &w, &h);
    // Rounded up so that a fraction of a pixel still gets room: 10.2 becomes 11. Null or empty
    // text measures 0 by 0.
    if (width) *width = int(std::ceil(w));
    if (height) *height = text && *text ? int(std::ceil(h)) : 0;
}

int FE_TextDepth(int n, const char* text) {
    float minx = 0, miny = 0, w = 0, h = 0;
    if (text && *text) FONT_getextent(font(n), text, &minx, &miny, &w, &h);
    return int(std::ceil(miny + h));
}

void FE_PrintText(int align, int x, int y, const char* text) {
    if (!text || !*text) return;
    FONT* f = font(g_font);
    int w, h;
    FE_MeasureText(g_font, &w, &h, text);
    ELEM_AlignPoint(&x, &y, w, h, align);
    // The top byte is forced to 255, so text is opaque whatever alpha FE_SetTextColour was given.
    FONT_setattr(f, FONT_ATTR_FOREGROUND, int32_t(g_colour | 0xFF000000u));
    FONT_print(f, float(x), float(y), text);
}

void FE_FillRect(int x, int y, int width, int height, uint32_t argb) {
    uint32_t alpha = argb >> 24;
    if (alpha == 0 || width <= 0 || height <= 0) return;
    // 15- and 16-bit targets take the kit's fill; deeper ones blend per pixel.
    if (WINDOW_current.bpp == 15 || WINDOW_current.bpp == 16) {
        FILL_TranslucentRect(x, y, width, height, argb);
        return;
    }
    if (alpha == 255) {
        WINDOW_fillrect(x, y, width, height, WINDOW_getcolour(argb));
        return;
    }
    // Premultiplied for the blend.
    auto mul = [&](int shift) { return (((argb >> shift) & 0xFF) * alpha / 255) << shift; };
    // For 0x80FF4000 alpha is 128, red 255*128/255 = 128, green 64*128/255 = 32 and blue 0, which
    // gives 0x80802000.
    uint32_t colour = (alpha << 24) | mul(16) | mul(8) | mul(0);
    const WINDOW& w = WINDOW_current;
    // Cut to both the clip rectangle and the window's own size, ends outside: x = -5 with width 20
    // fills columns 0 to 14 at most.
    int x0 = std::max({x, w.minx, 0}), y0 = std::max({y, w.miny, 0});
    int x1 = std::min({x + width, w.maxx, w.width}), y1 = std::min({y + height, w.maxy, w.height});
    for (int py = y0; py < y1; ++py)
        for (int px = x0; px < x1; ++px) WINDOW_blendplot(px, py, colour);
}

void FE_CrossFade(WINDOW* newPicture, WINDOW* oldPicture, int time) {
    FE_Fade(newPicture, oldPicture, time);
}

void FE_PlayCue(int n) {
    if (n < 0) return;
    // Past 4096 entries a cue is still played but no longer remembered, until FE_PlayCue_Clear
    // empties the list.
    if (g_cues.size() < 4096) g_cues.push_back(n);
    FE_PlaySound(n);
}

int FE_PlayCue_Count() {
    return int(g_cues.size());
}

int FE_PlayCue_At(int n) {
    // -1 cannot be mistaken for a cue, since FE_PlayCue drops negative numbers.
    return n >= 0 && n < int(g_cues.size()) ? g_cues[size_t(n)] : -1;
}

void FE_PlayCue_Clear() {
    g_cues.clear();
}

void FE_ClearButtonBar() {
    NAV_Reset();
}
void FE_ReleaseButtonBar() {
    NAV_Replay();
}

WINDOW* FE_GetBackdrop() {
    return g_backdrop;
}

void FE_SetBackdrop(WINDOW* window) {
    g_backdrop = window;
}

void FELOG_Open() {
    if (g_logTried) return;
    // Set before the attempt, so an unset variable or a failed open is not tried again.
    g_logTried = true;
    const char* path = plat::getenv("HOCKEY_FE_LOG");
    if (!path || !*path) return;
    g_log = std::fopen(path, "w");
    if (!g_log) std::fprintf(stderr, "FELOG_Open - cannot write %s\n", path);
}

bool FELOG_On() {
    return g_log != nullptr;
}

void FELOG_Line(const char* format, ...) {
    // Without a log the script mark below is not made either, so a script that waits for a line
    // needs the log on.
    if (!g_log) return;
    // Longer lines are cut to 255 characters, in the log and in the script mark alike.
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::fprintf(g_log, "%u %s\n", MENU_Now(), text);
    std::fflush(g_log);
    // An input script may wait for this moment.
    plat::input_script_mark(text);
}
