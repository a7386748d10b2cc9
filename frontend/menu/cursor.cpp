/*
 * Shows an animated pointer in the back window, confines the mouse to nested rectangles and places
 * the match's pointer sprite. The menu cursor lives in g: CURSOR_Draw paints it and records its
 * rectangle, CURSOR_EraseLater leaves the erase pending, and CURSOR_Settle then either keeps the
 * picture for the next CURSOR_Draw or has CURSOR_Erase mark its tiles. CURSOR_Init must load the
 * shapes before there is anything to draw. The limits are a separate stack whose saved positions
 * let a pop put the pointer back.
 */
#include "frontend/menu/cursor.h"

#include "engine/texpage/texpage.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/menu/tiles.h"
#include "gfx/palette/palette.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "shell/gamefile/gamefile.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"
#include "sys/mouse/mouse.h"

#include <cstdio>

namespace {

// Times are in MENU_Now ticks; the pause range is added to the first frame each time the sequence
// wraps.
struct KindRow {
    const char* name;
    int frames, frameTime, minPause, maxPause;
};
constexpr KindRow kKinds[CURSOR_KINDS] = {
    {"PT", 4, 15, 200, 500}, {"LD", 4, 15, 200, 500}, {"GR", 1, 15, 0, 0}, {"DR", 1, 15, 0, 0}, {"GV", 1, 15, 0, 0},
};
// Must cover the largest frame count in kKinds, because CURSOR_Init fills Loaded::frames by that
// count.
constexpr int MAXFRAMES = 4;

struct Loaded {
    SHAPE* frames[MAXFRAMES];
    bool loaded;
    uint8_t hotX, hotY;
};
Loaded g_kinds[CURSOR_KINDS];

// x and y hold the pointer position of the last draw; the picture's corner is that minus the hot
// spot. A kind of CURSOR_KINDS means none is chosen.
struct Cursor {
    bool enabled = true, drawn = false, loaded = false;
    bool erasePending = false; // taken off at the end of a frame, its tiles not marked yet
    bool kept = false;         // still in the back window from the frame before
    int kind = CURSOR_KINDS, frame = 0;
    uint32_t nextChange = 0;
    int hotX = 0, hotY = 0;
    int x = 0, y = 0, width = 0, height = 0;
};
Cursor g;

// Corners are inclusive. The saved position is where the pointer stood when the level was entered
// or, later, when another was pushed above it.
struct Limit {
    int x0, y0, x1, y1, savedX, savedY;
};
Limit g_limits[MOUSELIMIT_DEPTH];
int g_depth = 0;

void pointer_position(int* x, int* y) {
    int b = 0;
    *x = *y = 0;
    MENU_ReadPointer(&b, x, y);
}

} // namespace

// ---- The front-end cursor ----

void CURSOR_Init() {
    MOUSELIMIT_Reset(WINDOW_defaultwidth(), WINDOW_defaultheight());
    g.drawn = false;
    // The shapes are used only from a file that holds together.
    int size = 0;
    void* raw = FE_LoadGameFile(8, &size);
    SHAPEFILE* file = raw && size > 0 ? SHAPE_loadimage("cursor.fsh", raw, size_t(size), MEM_getdefaultflags(), 1)
                                      : nullptr;
    if (raw) MEM_free(raw);
    for (int k = 0; k < CURSOR_KINDS; ++k) {
        Loaded& l = g_kinds[k];
        for (int f = 0; f < kKinds[k].frames; ++f) {
            char name[16];
            std::snprintf(name, sizeof name, "%s%02d", kKinds[k].name, f & 3);
            SHAPE* s = file ? SHAPE_find(file, name) : nullptr;
            // The converted frames outlive the file, which is freed below, and CURSOR_Free
            // releases them one by one. A missing shape leaves null, which draws as nothing.
            l.frames[f] = s ? SHAPE_converttobits(s, 32) : nullptr;
        }
        l.hotX = l.hotY = 0;
        l.loaded = true;
    }
    if (file) MEM_free(file);
    g.loaded = true;
    g.erasePending = g.kept = false;
    // With no kind set, CURSOR_SetKind cannot take its early return, so frame, hot spot and timer
    // are all set afresh.
    g.kind = CURSOR_KINDS;
    CURSOR_SetKind(CURSOR_POINTER);
    g.enabled = true;
}

void CURSOR_Free() {
    for (Loaded& l : g_kinds) {
        if (!l.loaded) continue;
        for (SHAPE*& s : l.frames) {
            if (s) MEM_free(s);
            s = nullptr;
        }
        l.loaded = false;
    }
    g.loaded = false;
}

void CURSOR_SetKind(int kind) {
    if (kind == g.kind || kind < 0 || kind >= CURSOR_KINDS) return;
    g.kind = kind;
    g.frame = 0;
    g.hotX = g_kinds[kind].hotX;
    g.hotY = g_kinds[kind].hotY;
    g.nextChange = MENU_Now() + uint32_t(kKinds[kind].frameTime);
}

// Whether the next draw would show the same frame at the same place.
static bool unchanged(int x, int y) {
    if (g.kind >= CURSOR_KINDS || x != g.x || y != g.y) return false;
    // The signed difference survives the tick counter's wrap: now 5 against a change due at
    // 0xFFFFFFF6 gives 15, so the change is due.
    return kKinds[g.kind].frames <= 1 || int32_t(MENU_Now() - g.nextChange) < 0;
}

void CURSOR_Settle() {
    if (!g.erasePending) return;
    int x, y;
    pointer_position(&x, &y);
    // A tile already due for redraw under the pointer would paint over it, so the picture is kept
    // only when no such tile touches it.
    if (g.enabled && unchanged(x, y) && !TILES_Any(g.x - g.hotX, g.y - g.hotY, g.width, g.height, TILE_REDRAW)) {
        g.erasePending = false;
        g.kept = true;
        return;
    }
    CURSOR_Erase();
}

void CURSOR_Draw() {
    if (!g.enabled) return;
    if (g.kept) {
        g.kept = false;
        g.drawn = true;
        return;
    }
    int x, y;
    pointer_position(&x, &y);
    MENU_MarkRedraw(g.x - g.hotX, g.y - g.hotY, g.width, g.height);
    if (g.kind >= CURSOR_KINDS) return;
    const KindRow& k = kKinds[g.kind];
    uint32_t now = MENU_Now();
    if (k.frames > 1 && int32_t(now - g.nextChange) >= 0) {
        if (g.frame < k.frames - 1) {
            ++g.frame;
            g.nextChange = now + uint32_t(k.frameTime);
        } else {
            g.frame = 0;
            int pause = k.minPause;
            // With the PT row the pause is 200 to 499, so frame 0 stays for at least 215 to 514
            // ticks after a wrap. Equal bounds skip this line, whose modulo would be by zero.
            if (k.minPause < k.maxPause) pause += int(MATH_rand() % uint32_t(k.maxPause - k.minPause));
            g.nextChange = now + uint32_t(k.frameTime + pause);
        }
    }
    SHAPE* s = g_kinds[g.kind].loaded ? g_kinds[g.kind].frames[g.frame] : nullptr;
    int w = s ? s->width : 0, h = s ? s->height : 0;
    if (s) SHAPE_drawtransparent(s, x - g.hotX, y - g.hotY);
    MENU_MarkCopy(x - g.hotX, y - g.hotY, w, h);
    g.drawn = true;
    g.x = x, g.y = y, g.width = w, g.height = h;
}

void CURSOR_Erase() {
    g.kept = false;
    if (!g.enabled || !(g.drawn || g.erasePending)) return;
    MENU_MarkRedraw(g.x - g.hotX, g.y - g.hotY, g.width, g.height);
    g.drawn = false;
    g.erasePending = false;
}

void CURSOR_EraseLater() {
    if (!g.enabled || !g.drawn) return;
    g.drawn = false;
    g.erasePending = true;
}

void CURSOR_Enable() {
    g.enabled = true;
    MENU_AddInputHandler(MENU_PointerHandler);
}

void CURSOR_Disable() {
    // Erasing comes first because CURSOR_Erase does nothing once enabled is false.
    CURSOR_Erase();
    g.enabled = false;
    MENU_RemoveInputHandler(MENU_PointerHandler);
}

int CURSOR_IsEnabled() {
    return g.enabled ? 1 : 0;
}

namespace {
// Without a state the outputs are left untouched. A button counts as down when its high bit is set
// or it equals MOUSE_BUTTONDOWN.
int pointer_from(const MOUSESTATE* m, int* buttons, int* x, int* y) {
    if (!m) return 0;
    *buttons = ((m->buttons[0] & 0x80) || m->buttons[0] == MOUSE_BUTTONDOWN ? 1 : 0) |
               ((m->buttons[1] & 0x80) || m->buttons[1] == MOUSE_BUTTONDOWN ? 2 : 0);
    *x = m->x;
    *y = m->y;
    return 1;
}
} // namespace

int CURSOR_ReadPointer(int* buttons, int* x, int* y) {
    return pointer_from(reinterpret_cast<MOUSESTATE*>(MOUSE_getstate(6)), buttons, x, y);
}

int CURSOR_ReadLatchedPointer(MOUSELATCH* latch, int* buttons, int* fresh, int* x, int* y) {
    const int read = pointer_from(reinterpret_cast<MOUSESTATE*>(MOUSE_getlatchedstate(latch)), buttons, x, y);
    *fresh = latch->fresh & 3;
    return read;
}

CursorView CURSOR_View() {
    return CursorView{g.kind, g.frame, g.loaded, g.drawn, g.nextChange, g.x, g.y, g.width, g.height};
}

// ---- Mouse limits ----

void MOUSELIMIT_Reset(int width, int height) {
    g_depth = 0;
    g_limits[0] = Limit{0, 0, width - 4, height - 4, 0, 0};
    MOUSE_setlimits(0, 0, 0, width - 4, height - 4, 1);
    pointer_position(&g_limits[0].savedX, &g_limits[0].savedY);
}

void MOUSELIMIT_Push(int x, int y, int width, int height) {
    // The old level remembers the pointer before the new limits can move it; the new level
    // remembers it afterwards, and MOUSELIMIT_Pop uses the difference. At the last level the top
    // entry is replaced instead of growing the stack.
    pointer_position(&g_limits[g_depth].savedX, &g_limits[g_depth].savedY);
    if (g_depth < MOUSELIMIT_DEPTH - 1) ++g_depth;
    Limit& l = g_limits[g_depth];
    l = Limit{x, y, x + width - 1, y + height - 1, 0, 0};
    MOUSE_setlimits(l.x0, l.y0, 0, l.x1, l.y1, 1);
    pointer_position(&l.savedX, &l.savedY);
}

int MOUSELIMIT_Pop() {
    if (g_depth == 0) return 0;
    const Limit removed = g_limits[g_depth];
    --g_depth;
    const Limit& top = g_limits[g_depth];
    MOUSE_setlimits(top.x0, top.y0, 0, top.x1, top.y1, 0);
    int x, y;
    pointer_position(&x, &y);
    const Limit& below = g_limits[g_depth];
    // Undoes the shift the push caused but keeps later movement: an x of 300 before the push, 320
    // after it and 330 now gives 330 + 300 - 320 = 310.
    MOUSE_movecursor(x + below.savedX - removed.savedX, y + below.savedY - removed.savedY);
    return 1;
}

int MOUSELIMIT_Depth() {
    return g_depth;
}

void MOUSELIMIT_Entry(int n, int out[6]) {
    const Limit& l = g_limits[n < 0 ? 0 : n >= MOUSELIMIT_DEPTH ? MOUSELIMIT_DEPTH - 1 : n];
    out[0] = l.x0, out[1] = l.y0, out[2] = l.x1, out[3] = l.y1, out[4] = l.savedX, out[5] = l.savedY;
}

// ---- CCursor ----

CCursor::CCursor() = default;

CCursor::~CCursor() {
    if (m_group) gTexPageManager.FreeGroup(m_group);
}

void CCursor::Load(SHAPEFILE* image, int shape) {
    if (!m_group) m_group = gTexPageManager.NewGroup("MOUSE", 76);
    if (!m_group || !image) return;
    m_group->AddShapes(image);
    m_group->BuildPages();
    SetShape(shape);
}

void CCursor::SetShape(int index) {
    m_shape = m_group ? m_group->GetShape(index) : nullptr;
}

void CCursor::Update() {
    int x = 0, y = 0;
    bool answered = m_source && m_source(&x, &y);
    m_visible = answered && m_enabled && m_shape ? 1 : 0;
    int w = m_screenWidth ? m_screenWidth : WINDOW_defaultwidth();
    int h = m_screenHeight ? m_screenHeight : WINDOW_defaultheight();
    // The source reports 640 x 480 positions: on a screen 800 wide, 320 becomes 400. The hot spot
    // is subtracted after scaling, so it counts in screen pixels.
    if (w != 640) x = x * w / 640;
    if (h != 480) y = y * h / 480;
    m_x = x - m_hotX;
    m_y = y - m_hotY;
}

void CCursor::Draw(float x, float y) {
    if (!m_visible || !m_group || !m_shape) return;
    m_group->DrawShape(m_shape, x + float(m_x), y + float(m_y), 1.0f, 1.0f);
}
