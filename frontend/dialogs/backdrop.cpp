/*
 * Paints the front end's backdrop and runs the cross-fade between two pictures. BACKDROP_Create
 * sets up one shared state, g, and registers a frame hook, which moves the titles, and a draw
 * hook, which lays backdrop, corner logo and titles over one another. BACKDROP_SetScreen, which
 * does nothing before Create, repaints the backdrop for a screen and restarts the titles and the
 * logo task. FE_Fade holds its caller until 64 steps have run, blending 16-bit rows itself when
 * both pictures allow it and drawing textured tiles otherwise. The tiles use the texture offset
 * that BACKDROP_UVTest found necessary during Create.
 */
#include "frontend/dialogs/backdrop.h"

#include "frontend/data/logos.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/menu/tiles.h"
#include "frontend/widgets/fontlist.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/dtex/dtex.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/vortel/vortel.h"
#include "gfx/window/window.h"
#include "platform/clock/clock.h"
#include "shell/gamefile/gamefile.h"
#include "shell/text/text.h"
#include "sys/mem/mem.h"
#include "sys/math/math.h"
#include "sys/timer/timer.h"

#include "sys/graph/graph.h"

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The front end's archive ("BG.VIV").
constexpr int FRONT_ARCHIVE = 1;
constexpr int CORNER_KEY = 0x4B525643, LOGO_FRAMES = 41;
// These bits gate both the moving and the drawing: a title or logo whose bit is off stands still
// as well as being hidden.
enum : int { FLAG_TITLES = 1, FLAG_CORNER = 4 };

struct State {
    bool created;
    int flags;
    // Owns the memory behind bnr and logo, which are looked up inside it and are not freed on
    // their own.
    SHAPEFILE* banner;
    // Two bars of three pieces (left, middle, right): 0 to 2 for the top bar, 3 to 5 for the
    // bottom one.
    SHAPE* bnr[6];
    SHAPE* logo;
    WINDOW* window;
    WINDOW* corner;
    // Good for one BACKDROP_SetScreen call, which clears it whether or not a background was
    // loaded.
    void (*loadHook)(SHAPEFILE*);
    void (*titlesDone)();
    int needsUVFix;
    // Entry 0 is the title and entry 1 the subtitle; each owns its text block.
    BackdropTitle titles[2];
    int cornerFrame;
    uint32_t cornerNext;
};
State g{};

// Resetting the whole entry also nulls its text, so a second call finds nothing to free.
void free_titles() {
    for (BackdropTitle& t : g.titles) {
        if (t.text) MEM_free(t.text);
        t = BackdropTitle{};
    }
}

// The size counts the closing zero. The caller owns the block; it is null when the allocation
// fails, and the hooks then pass that title over.
char* title_block(const char* text) {
    size_t n = std::strlen(text) + 1;
    char* block = static_cast<char*>(MEM_alloc("SCRTIT", int(n), 0));
    if (block) TXT_CopyUpperNameN(block, n, text);
    return block;
}

// Colours are kept as floats because a step is often a fraction of a unit. They are rounded and
// clamped only here, so 32.4 is drawn as 32 while the fraction still counts towards the next step.
uint32_t argb(const BackdropTitle& t) {
    auto c = [](float v) { return uint32_t(std::clamp(int(std::lround(v)), 0, 255)); };
    return c(t.a) << 24 | c(t.r) << 16 | c(t.g) << 8 | c(t.b);
}

void draw_hook() {
    if (!g.created) return;
    // When the backdrop window is itself the drawing target, it must not be drawn onto itself.
    if (g.window && WINDOW_current.shape != g.window->shape) SHAPE_draw(g.window->shape, 0, 0);
    if ((g.flags & FLAG_CORNER) && g.corner) SHAPE_drawkeyed(g.corner->shape, 15, 410);
    if (!(g.flags & FLAG_TITLES)) return;
    for (const BackdropTitle& t : g.titles) {
        if (!t.text || !*t.text) continue;
        FONTLIST_Load(t.font);
        FONTLIST_SetColour(argb(t));
        FONTLIST_Print(t.align, int(std::lround(t.x)), int(std::lround(t.y)), t.text);
    }
}

// Redraws the title strip as long as either title still changes. The first frame without a change
// reports the end through titlesDone.
void title_hook() {
    if (!g.created || !(g.flags & FLAG_TITLES)) return;
    bool changed = false;
    uint32_t now = MENU_Now();
    for (BackdropTitle& t : g.titles)
        if (t.text && BACKDROP_StepTitle(&t, float(now - t.start))) changed = true;
    if (changed) {
        MENU_MarkRedraw(10, 4, 620, 34);
    } else if (g.titlesDone) {
        void (*done)() = g.titlesDone;
        // Cleared before the call, so that the callback runs once and may itself call
        // BACKDROP_SetScreen with a new callback without losing it.
        g.titlesDone = nullptr;
        done();
    }
}

// The league logo's 41 frames: the shared pog file's turning badge once the
// logos are loaded; until then plain numbered pictures, a ring that fills
// frame by frame, in a colour of its own per sequence.
void draw_logo_frame(int frame) {
    // Every path past this point must deselect the window again, the early return for the badge
    // included.
    if (!g.corner) return;
    WINDOW_set(g.corner);
    WINDOW_clear(0);
    if (SHAPE* badge = LOGOS_PogShape(LOGOS_SHARED, frame)) {
        SHAPE_drawkeyed(badge, 0, 0);
        WINDOW_deselect();
        return;
    }
    uint32_t colour = WINDOW_getcolour(frame <= 20 ? 0xFFF0C040u : 0xFF40C0F0u);
    // Both sequences start their ring at one mark: frames 0 and 21 give n = 0. Frame 20 closes the
    // ring with 21 marks, frame 40 ends with 20.
    int n = frame <= 20 ? frame : frame - 21;
    for (int k = 0; k <= n; ++k) {
        double a = double(k) * 2 * 3.14159265358979 / 21.0;
        // Angle 0 is at the top and the ring runs clockwise: k = 0 gives the centre (32, 8), so
        // the 6 x 6 mark starts at (29, 5).
        int x = 32 + int(std::lround(24 * std::sin(a))), y = 32 - int(std::lround(24 * std::cos(a)));
        WINDOW_fillrect(x - 3, y - 3, 6, 6, colour);
    }
    // The number in binary as a row of marks: a frame can be read off a picture.
    for (int bit = 0; bit < 6; ++bit)
        if (frame & (1 << bit)) WINDOW_fillrect(8 + bit * 8, 58, 6, 4, WINDOW_getcolour(0xFFFFFFFFu));
    WINDOW_deselect();
}

// While the corner flag is off, cornerNext stays where it was, so a frame that has come due
// meanwhile is shown as soon as the flag returns.
int corner_task(MenuTaskRecord*) {
    if (!g.created || !(g.flags & FLAG_CORNER)) return 0;
    uint32_t now = MENU_Now();
    // The signed difference keeps the comparison right when the 32-bit clock wraps round.
    if (int32_t(now - g.cornerNext) < 0) return 0;
    int wait = 6;
    g.cornerFrame = BACKDROP_CornerNext(g.cornerFrame, int(MATH_rand() % 450u), &wait);
    g.cornerNext = now + uint32_t(wait);
    draw_logo_frame(g.cornerFrame);
    // Must match the place where draw_hook puts the 64 x 64 corner window.
    MENU_MarkRedraw(15, 410, 64, 64);
    return 0;
}

// The unsigned comparison turns away negative format numbers along with those past the end of the
// table.
bool format_usable(int format) {
    const VORTELINFO* info = VORTEL.about ? VORTEL.about() : nullptr;
    return info && info->formats && uint32_t(format) < info->formatcount &&
           (info->formats[format] & VORTELFORMAT_USABLE);
}

// Every corner gets the same depth and rhw, so the texture is spread evenly over the quad, with no
// perspective.
VORTELVERTEX vertex(float x, float y, float u, float v, uint32_t colour) {
    VORTELVERTEX p{};
    p.x = x, p.y = y, p.z = 0.99998f, p.rhw = 1.5e-5f;
    p.colour = colour;
    p.u = u, p.v = v;
    return p;
}

// Slots for textures made now: the first time they are handed out; after
// that, the slots of textures since destroyed went back to the driver, so
// every texture gets its slot afresh.
void allocate_slots() {
    if (DTEX_allocslots() < 0 && !DTEX_allocfailed()) {
        DTEX_release();
        DTEX_allocslots();
    }
}

// Null means the platform's tick count.
uint32_t (*g_fadeClock)() = nullptr;
void (*g_afterStep)(int) = nullptr;

uint32_t fade_now() {
    return g_fadeClock ? g_fadeClock() : plat::tick_count();
}

} // namespace

// A second call does nothing until BACKDROP_Free. The state is reset here, so a load hook or flags
// set beforehand are lost.
void BACKDROP_Create() {
    if (g.created) return;
    g = State{};
    GAMEFILE_OpenArchive(FRONT_ARCHIVE);
    g.banner = SHAPE_tryload("banner.fsh", 0);
    // Without the banner file the pieces stay null, and BACKDROP_SetScreen leaves the bars and the
    // logo out.
    if (g.banner) {
        for (int n = 0; n < 6; ++n) {
            char name[8] = {'B', 'N', 'R', char('0' + n), 0};
            g.bnr[n] = SHAPE_find(g.banner, name);
        }
        g.logo = SHAPE_find(g.banner, "KRVC");
    }
    g.window = WINDOW_createscreen(WINDOW_defaultwidth(), WINDOW_defaultheight(), MEM_getdefaultflags());
    if (g.window) {
        WINDOW_set(g.window);
        WINDOW_clear(WINDOW_getcolour(0xFF000000u));
        WINDOW_deselect();
    }
    g.corner = WINDOW_createscreen(64, 64, MEM_getdefaultflags());
    g.created = true;
    FE_SetBackdrop(g.window);
    MENU_AddFrameHook(title_hook);
    MENU_AddDrawHook(draw_hook);
    int count = 0;
    // Comes after the state reset, because the result is kept in g.needsUVFix.
    BACKDROP_UVTest(&count);
}

// The hooks and the task go first, since they draw from the windows and titles destroyed below.
void BACKDROP_Free() {
    if (!g.created) return;
    MENU_RemoveFrameHook(title_hook);
    MENU_RemoveDrawHook(draw_hook);
    MENU_RemoveTask(corner_task, CORNER_KEY);
    // Another backdrop may have been set since; only this one is withdrawn.
    if (FE_GetBackdrop() == g.window) FE_SetBackdrop(nullptr);
    if (g.window) WINDOW_destroy(g.window);
    if (g.corner) WINDOW_destroy(g.corner);
    if (g.banner) MEM_free(g.banner);
    free_titles();
    g = State{};
}

int BACKDROP_Created() {
    return g.created ? 1 : 0;
}

// Paints the background, bars and logo into the window once; draw_hook then copies the finished
// picture. A null file, or one that does not load, leaves the background black. Bit 0 of banners
// asks for the top bar and bit 1 for the bottom one.
void BACKDROP_SetScreen(const char* file, const char* title, int, void (*titlesDone)(), int banners, int logo) {
    if (!g.created || !g.window) return;
    // Switches titles and corner back on, overriding an earlier BACKDROP_SetFlags.
    g.flags = 7;
    GAMEFILE_OpenArchive(FRONT_ARCHIVE);
    SHAPEFILE* background = file ? SHAPE_tryload(file, 0) : nullptr;
    g.titlesDone = titlesDone;
    WINDOW_set(g.window);
    WINDOW_clear(WINDOW_getcolour(0xFF000000u));
    // The first three shapes are strips placed at y = 0, 160 and 320. Shapes from index 3 on are
    // not drawn here; BACKDROP_CopyShapes hands those out.
    for (int n = 0; background && n < 3 && n < SHAPE_count(background); ++n)
        SHAPE_draw(SHAPE_get(background, n), 0, 160 * n);
    const int W = g.window->width, H = g.window->height;
    for (int bar = 0; bar < 2; ++bar) {
        if (!(banners & (1 << bar))) continue;
        SHAPE* l = g.bnr[3 * bar];
        SHAPE* m = g.bnr[3 * bar + 1];
        SHAPE* r = g.bnr[3 * bar + 2];
        if (!l || !m || !r) continue;
        int y = bar ? H - (l->height + 18) : 3;
        int right = W - r->width - 3;
        // The middle piece repeats from the left piece's edge until it reaches the right one. The
        // last copy may run past that point, so the right piece is drawn afterwards, on top. The
        // width test prevents an endless loop on an empty piece.
        for (int x = 3 + l->width; x < right && m->width > 0; x += m->width) SHAPE_drawkeyed(m, x, y);
        SHAPE_drawkeyed(l, 3, y);
        SHAPE_drawkeyed(r, right, y);
        if (bar == 0 && logo == 1 && g.logo) SHAPE_drawkeyed(g.logo, 13, 11);
    }
    WINDOW_deselect();
    // The hook runs while the background is still loaded. The file is freed right after, so the
    // hook has to copy whatever it wants to keep.
    if (g.loadHook && background) g.loadHook(background);
    g.loadHook = nullptr;
    if (background) MEM_free(background);
    free_titles();
    if (title) {
        uint32_t now = MENU_Now();
        BackdropTitle& t = g.titles[0];
        t.text = title_block(title);
        t.font = 3, t.align = 2, t.start = now;
        t.x = t.tx = 626, t.y = t.ty = 13;
        t.r = t.g = t.b = t.tr = t.tg = t.tb = 255;
        // Position and colour already equal their targets, so only the alpha moves, from 32 up to
        // 255.
        t.a = 32, t.ta = 255;
        BackdropTitle& s = g.titles[1];
        s = t;
        // The structure copy also copied the text pointer; without this line both entries would
        // free the same block.
        s.text = nullptr;
        s.font = 1;
        int w = 0, h = 0;
        FONTLIST_ExtentOf(3, &w, &h, t.text ? t.text : "");
        // Sets the subtitle 10 pixels clear of the title's width: a title 200 pixels wide puts it
        // at x = 416.
        s.x = s.tx = float(626 - w - 10), s.y = s.ty = 19;
    } else {
        // title_hook returns early with this bit off, so titlesDone is not called for a screen
        // without a title.
        g.flags &= ~FLAG_TITLES;
    }
    // The corner animation starts again.
    g.cornerFrame = 0;
    g.cornerNext = MENU_Now() + 6;
    draw_logo_frame(0);
    // Removing the task first keeps a single copy of it running however many screens are set.
    MENU_RemoveTask(corner_task, CORNER_KEY);
    MENU_AddTask(corner_task, CORNER_KEY);
    TILES_MarkAll(TILE_REDRAW);
}

// Fills out[0] to out[count - 1] from the file's shapes 3 onwards. An entry stays null when its
// shape is missing, cannot be unpacked or finds no memory, and the result is 1 even so: callers
// must test the entries. BACKDROP_FreeShapes releases them.
int BACKDROP_CopyShapes(SHAPEFILE* file, SHAPE** out, int count, int heapFlags) {
    auto round16 = [](int n) { return (n + 15) & ~15; };
    for (int n = 0; n < count; ++n) {
        out[n] = nullptr;
        SHAPE* shape = file && n + 3 < SHAPE_count(file) ? SHAPE_get(file, n + 3) : nullptr;
        if (!shape) continue;
        // A packed shape is copied unpacked: the copy stands on its own.
        SHAPE* plain = SHAPE_unpack(shape);
        if (!plain) continue;
        const int data = SHAPE_datasize(plain);
        SHAPE* clut = data > 0 && SHAPE_bitdepth(plain) == 8 ? SHAPE_clut(plain) : nullptr;
        const int palette = clut ? SHAPE_datasize(clut) : 0;
        // Pixels and palette share one block, so a single MEM_free releases both. With 4100 bytes
        // of pixel data the palette starts at 4112, the next multiple of 16.
        auto* copy = data > 0 ? static_cast<uint8_t*>(MEM_alloc("BG_SHAPE", round16(data) + round16(palette), heapFlags))
                              : nullptr;
        if (copy) {
            std::memcpy(copy, plain, size_t(data));
            auto* head = reinterpret_cast<SHAPE*>(copy);
            // The palette follows the pixels; nothing else of the chain comes along.
            SHAPE_setnextdistance(head, palette > 0 ? round16(data) : 0);
            if (palette > 0) {
                std::memcpy(copy + round16(data), clut, size_t(palette));
                SHAPE_setnextdistance(reinterpret_cast<SHAPE*>(copy + round16(data)), 0);
            }
            out[n] = head;
        }
        // SHAPE_unpack may hand back the shape itself, which belongs to the file. This must come
        // after the palette copy, as clut was taken from plain.
        if (plain != shape) MEM_free(plain);
    }
    return 1;
}

// Entries are nulled, so the table can be freed again or refilled.
void BACKDROP_FreeShapes(SHAPE** table, int count) {
    for (int n = 0; n < count; ++n) {
        if (table[n]) MEM_free(table[n]);
        table[n] = nullptr;
    }
}

void BACKDROP_SetLoadHook(void (*hook)(SHAPEFILE*)) {
    g.loadHook = hook;
}

void BACKDROP_SetFlags(int flags) {
    g.flags = flags;
}

int BACKDROP_GetFlags() {
    return g.flags;
}

SHAPE* BACKDROP_GetLogo() {
    return g.logo;
}

WINDOW* BACKDROP_GetWindow() {
    return g.window;
}

// Changes the text alone; position, colour and start time stay as BACKDROP_SetScreen left them.
void BACKDROP_SetSubtitle(const char* text) {
    BackdropTitle& s = g.titles[1];
    if (s.text) MEM_free(s.text);
    s.text = text ? title_block(text) : nullptr;
}

// Moves each value by its step and returns 1 while something still changes. Position steps run
// only left and up, and colour steps only upwards, so a target on the other side, or a dt of 0, is
// reached in one jump. With dt = 20 an alpha of 32 becomes 33.
int BACKDROP_StepTitle(BackdropTitle* t, float dt) {
    auto move = [](float& v, float target, float step) {
        float next = v + step;
        // A step that would not end strictly between here and the target ends there.
        if (!(next > std::min(v, target) && next < std::max(v, target))) next = target;
        bool changed = next != v;
        v = next;
        return changed;
    };
    bool changed = false;
    changed |= move(t->x, t->tx, -0.03f * dt);
    changed |= move(t->y, t->ty, -0.03f * dt);
    changed |= move(t->r, t->tr, 0.05f * dt);
    changed |= move(t->g, t->tg, 0.05f * dt);
    changed |= move(t->b, t->tb, 0.05f * dt);
    changed |= move(t->a, t->ta, 0.05f * dt);
    return changed ? 1 : 0;
}

const BackdropTitle* BACKDROP_Title(int n) {
    return n >= 0 && n < 2 ? &g.titles[n] : nullptr;
}

// The long wait is returned together with the frame that follows 20 or 40, so it is frames 21 and
// 0 that rest on screen, for 450 + rest ticks.
int BACKDROP_CornerNext(int frame, int rest, int* wait) {
    *wait = 6;
    if (frame == 20 || frame == 40) {
        *wait = 450 + rest;
        return frame == 20 ? 21 : 0;
    }
    return (frame + 1) % LOGO_FRAMES;
}

int BACKDROP_CornerFrame() {
    return g.cornerFrame;
}

// Draws a 128 x 128 texture pixel for pixel and reads back its top row. *count receives the number
// of dark pixels, or stays -1 when nothing could be measured; a texture that cannot be made counts
// as needing the fix.
int BACKDROP_UVTest(int* count) {
    *count = -1;
    if (!VORTEL.drawquad || !VORTEL.readrect || !VORTEL.setstate || !WINDOW_display()) return g.needsUVFix;
    VORTEL.setstate(VS_CULL, 0);
    VORTEL.setstate(VS_FILTER, 0);
    VORTEL.setstate(VS_TRANSPARENCY, 2);
    if (VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
    VORTEL.setstate(VS_BACKGROUNDCOLOUR, intptr_t(0xFF000000u));
    DTEX_select(nullptr);
    if (VORTEL.clearwindow) VORTEL.clearwindow();
    std::vector<uint16_t> texels(128 * 128, 0);
    // Only the top row alternates 1 and 0; all other rows are 0. Exact sampling therefore gives 64
    // dark pixels out of 128, while sampling the wrong row, or drawing nothing, gives 128.
    for (int x = 0; x < 128; x += 2) texels[size_t(x)] = 1;
    DTEXTURE* t = DTEX_create(128, 128, 4, 0, 0, "UV Test");
    if (!t) return g.needsUVFix = 1;
    DTEX_setdata(t, texels.data(), nullptr);
    allocate_slots();
    DTEX_select(t);
    VORTELVERTEX a = vertex(0, 0, 0, 0, 0xFFFFFFFFu), b = vertex(128, 0, 1, 0, 0xFFFFFFFFu),
                 c = vertex(128, 128, 1, 1, 0xFFFFFFFFu), d = vertex(0, 128, 0, 1, 0xFFFFFFFFu);
    VORTEL.drawquad(&a, &b, &c, &d);
    if (VORTEL.flushwindow) VORTEL.flushwindow();
    if (VORTEL.sync) VORTEL.sync(0);
    uint16_t row[128] = {};
    VORTEL.readrect(0, 0, 128, 1, row);
    DTEX_select(nullptr);
    DTEX_destroy(t);
    int n = 0;
    for (uint16_t p : row) n += (p & 15) == 0;
    *count = n;
    const int depth = WINDOW_current.bpp;
    // At any other colour depth the count is not relied on and the fix is switched on.
    g.needsUVFix = (depth == 15 || depth == 16 || depth == 32) ? n != 64 : 1;
    return g.needsUVFix;
}

int BACKDROP_NeedsUVFix() {
    return g.needsUVFix;
}

void FE_SetFadeClock(uint32_t (*now)(), void (*afterStep)(int)) {
    g_fadeClock = now;
    g_afterStep = afterStep;
}

namespace {

// One pixel of the cross-fade: the new 5-6-5 pixel over the old one at alpha
// a of 255, each field rounded; exact at 0 and at 255.
inline uint16_t fade_pixel(uint32_t o, uint32_t n, uint32_t a) {
    // The two weights add up to 255, so no field can spill into its neighbour, and the 127 rounds
    // to nearest. Red from 0 to 31 at a = 127 gives (31 x 127 + 127) / 255 = 15.
    const uint32_t b = 255 - a;
    const uint32_t r = ((n >> 11) * a + (o >> 11) * b + 127) / 255;
    const uint32_t g = (((n >> 5) & 63) * a + ((o >> 5) & 63) * b + 127) / 255;
    const uint32_t l = ((n & 31) * a + (o & 31) * b + 127) / 255;
    return uint16_t(r << 11 | g << 5 | l);
}

// Both pictures blended straight into 16-bit rows and written to the back
// buffer: one rectangle a step rather than 40 textured quads through the
// rasteriser. The pictures must be 5-6-5 like the display.
struct DirectFade {
    // Both pictures are borrowed and must outlive the fade.
    const WINDOW* from;
    const WINDOW* to;
    int width, height;
    std::vector<uint16_t> rows;

    // A display depth of 0 is accepted like 16. Equal sizes matter because step walks both
    // pictures with one width and height.
    static bool usable(const WINDOW* to, const WINDOW* from) {
        const WINDOW* display = WINDOW_getdisplay();
        return VORTEL.writerect && to->bpp == 16 && from->bpp == 16 && to->pixels && from->pixels &&
               to->width == from->width && to->height == from->height &&
               (!display || display->bpp == 16 || display->bpp == 0);
    }
    DirectFade(const WINDOW* to_, const WINDOW* from_) : from(from_), to(to_) {
        const WINDOW* display = WINDOW_getdisplay();
        const bool sized = display && display->width > 0 && display->height > 0;
        // Cut to the display, so that the rectangle written never reaches beyond it.
        width = sized ? std::min(to->width, int(display->width)) : to->width;
        height = sized ? std::min(to->height, int(display->height)) : to->height;
        rows.resize(size_t(width) * size_t(std::max(height, 0)));
    }
    // Blends afresh from the two untouched pictures each time, so rounding does not build up and a
    // skipped step leaves no trace.
    void step(uint32_t alpha) {
        for (int y = 0; y < height; ++y) {
            const auto* o = reinterpret_cast<const uint16_t*>(from->pixels + y * from->stride);
            const auto* n = reinterpret_cast<const uint16_t*>(to->pixels + y * to->stride);
            uint16_t* out = &rows[size_t(y) * size_t(width)];
            for (int x = 0; x < width; ++x) out[x] = fade_pixel(o[x], n[x], alpha);
        }
        VORTEL.writerect(0, 0, width, height, rows.data());
    }
};

// The pictures cut into 5 x 4 tiles of 128 pixels (the bottom row 96 high),
// 40 textures drawn as quads each step: the old picture's, then the new
// one's at the step's alpha.
// The driver's dither state (0 off).
constexpr uint32_t VS_DITHERMODE = 5;

struct TileFade {
    static constexpr int COLS = 5, ROWS = 4, TILE = 128;
    DTEXTURE* tiles[2][COLS * ROWS] = {};
    // -1 means the driver could not report its state, and the destructor then leaves dithering as
    // it is.
    intptr_t dither = -1;

    TileFade(WINDOW* to, WINDOW* from) {
        const int format = format_usable(4) ? 4 : 3;
        VORTEL.setstate(VS_DEPTHBUFFER, 0);
        VORTEL.setstate(VS_CULL, 0);
        VORTEL.setstate(VS_FILTER, 0);
        VORTEL.setstate(VS_CHROMACOLOUR, intptr_t(0xFFFF00FFu));
        VORTEL.setstate(VS_TRANSPARENCY, 2);
        VORTEL.setstate(VS_ALPHA, 0);
        // Dithering moves a 16-bit texel's expanded colour off its own value
        // now and then: the last step must show the new picture exactly.
        dither = VORTEL.getstate ? VORTEL.getstate(VS_DITHERMODE) : -1;
        VORTEL.setstate(VS_DITHERMODE, 0);
        // If this fails, no tiles are made and draw skips the null entries.
        WINDOW* scratch = WINDOW_create(TILE, TILE, 16, MEM_getdefaultflags());
        std::vector<uint16_t> texels(TILE * TILE);
        WINDOW* pictures[2] = {from, to};
        for (int p = 0; p < 2 && scratch; ++p)
            for (int n = 0; n < COLS * ROWS; ++n) {
                WINDOW_set(scratch);
                WINDOW_clear(0);
                // The negative offset brings tile n to the scratch window's corner: n = 7 is
                // column 2, row 1, so the picture is drawn at (-256, -128).
                SHAPE_draw(pictures[p]->shape, -TILE * (n % COLS), -TILE * (n / COLS));
                WINDOW_deselect();
                for (int y = 0; y < TILE; ++y)
                    std::memcpy(&texels[size_t(y * TILE)], scratch->pixels + y * scratch->stride, TILE * 2);
                if (format == 3)
                    for (uint16_t& t : texels) t |= 0x8000;
                tiles[p][n] = DTEX_create(TILE, TILE, format, 0, 0, "FE fade");
                if (tiles[p][n]) DTEX_setdata(tiles[p][n], texels.data(), nullptr);
            }
        if (scratch) WINDOW_destroy(scratch);
        // Once for all the tiles, after the last has been created.
        allocate_slots();
    }
    ~TileFade() {
        // Deselected first, so that no destroyed texture remains the current one.
        DTEX_select(nullptr);
        for (auto& picture : tiles)
            for (DTEXTURE*& t : picture)
                if (t) DTEX_destroy(t);
        if (dither >= 0) VORTEL.setstate(VS_DITHERMODE, dither);
    }
    void draw(DTEXTURE* t, int n, uint32_t colour) const {
        if (!t) return;
        const int c = n % COLS, r = n / COLS;
        const bool bottom = r == ROWS - 1;
        // The bottom row starts at 384 and stops at 480, so it shows 96 of its 128 texel rows,
        // which is v = 0.75.
        const float x0 = float(TILE * c), y0 = float(TILE * r), x1 = x0 + TILE, y1 = bottom ? 480.f : y0 + TILE;
        const float v1 = bottom ? 0.75f : 1.0f, half = bottom ? 1.0f / 192 : 1.0f / 256;
        VORTELVERTEX a = vertex(x0, y0, 0, 0, colour), b = vertex(x1, y0, 1, 0, colour),
                     cc = vertex(x1, y1, 1, v1, colour), d = vertex(x0, y1, 0, v1, colour);
        // Moves the left and top edges inwards and leaves the right and bottom edges alone; 1/256
        // is half a texel of a 128-texel tile.
        if (g.needsUVFix) a.u += 1.0f / 256, d.u += 1.0f / 256, a.v += half, b.v += half;
        DTEX_select(t);
        VORTEL.drawquad(&a, &b, &cc, &d);
    }
    // The old picture is laid down opaque before the new one is blended over it, so each step
    // stands alone and does not depend on the step before.
    void step(uint32_t alpha) const {
        for (int n = 0; n < COLS * ROWS; ++n) draw(tiles[0][n], n, 0xFFFFFFFFu);
        for (int n = 0; n < COLS * ROWS; ++n) draw(tiles[1][n], n, alpha << 24 | 0xFFFFFFu);
    }
};

bool g_forceTiles = false;

} // namespace

void FE_SetFadeTiles(int on) {
    g_forceTiles = on != 0;
}

// Returns 0 in every case, including when it declines to fade; the new picture has then not been
// shown.
int FE_Fade(WINDOW* newPicture, WINDOW* oldPicture, int duration) {
    if (MENU_AppInactive() || !newPicture || !oldPicture || !VORTEL.setstate) return 0;
    const bool direct = !g_forceTiles && DirectFade::usable(newPicture, oldPicture);
    if (!direct && !VORTEL.drawquad) return 0;
    // Alt+Tab and the like wait until the fade is over.
    const bool trapped = GRAPH_istrapping();
    if (!trapped) GRAPH_trapsyskeys(1, nullptr);
    // Just one of the two is built, in place, so the tile textures and driver states are touched
    // only on the tile path.
    std::optional<DirectFade> blend;
    std::optional<TileFade> tiles;
    if (direct)
        blend.emplace(newPicture, oldPicture);
    else
        tiles.emplace(newPicture, oldPicture);
    // A duration of 1000 gives steps of 15 ticks. Below 64 the step is 0, and all 64 steps are
    // drawn without waiting or skipping.
    const uint32_t step = uint32_t(std::max(duration / 64, 0));
    const uint32_t start = fade_now();
    for (int i = 0; i < 64; ++i) {
        const uint32_t due = start + uint32_t(i) * step;
        // On the manual clock time moves only when the program moves it: the
        // steps then follow one another at once.
        while (!plat::clock_is_manual() && int32_t(fade_now() - due) < 0) TIMER_polltasks(0);
        // A machine too slow to draw every step keeps to the fade's time: a
        // step whose successor is already due is left out (never the last).
        if (i < 63 && step > 0 && int32_t(fade_now() - (due + step)) >= 0) continue;
        // Chosen anew for each step, since the page flip below ends the previous one.
        if (VORTEL.window) VORTEL.window(VORTELBUFFER_BACK);
        // The last steps reach full alpha rather than wrapping past 255.
        const uint32_t alpha = uint32_t(std::min(i * 4 + 7, 255));
        if (blend)
            blend->step(alpha);
        else
            tiles->step(alpha);
        if (VORTEL.flushwindow) VORTEL.flushwindow();
        if (VORTEL.pageflip) VORTEL.pageflip();
        // Called for drawn steps only, so the numbers it receives can have gaps.
        if (g_afterStep) g_afterStep(i);
    }
    // Frees the textures and restores dithering before the system keys are released.
    tiles.reset();
    if (!trapped) GRAPH_releasesyskeys();
    return 0;
}
