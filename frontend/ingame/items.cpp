// Item trees of the in-game menus: allocation and freeing, dirty marks, the
// three element kinds drawn through the panel layer, drawing and hit tests.
#include "broadcast/overlay/ovshapes.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "frontend/menu/elements.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

const TexShapeEntry* (*g_shapes)(int) = nullptr;
GroverFont* g_font = nullptr;
int (*g_pixel)(const TexShapeEntry*, int, int) = nullptr;
// Where the hit test found the item.
int g_hitX = 0, g_hitY = 0;

// An element's box in panel coordinates, after alignment.
struct Placed {
    int x, y, w, h;
};

// The size matters only for alignment; with align 0 the offset point is the top left corner.
Placed place(const MenuElement* e, int ox, int oy, int w, int h) {
    int x = ox + e->x, y = oy + e->y;
    if (e->align) ELEM_AlignPoint(&x, &y, w, h, e->align);
    return Placed{x, y, w, h};
}

// The right and bottom edges are outside: x 10 with width 20 covers 10 to 29, and an empty box
// contains nothing.
bool inside(const Placed& p, int px, int py) {
    return px >= p.x && py >= p.y && px < p.x + p.w && py < p.y + p.h;
}

// ---- "RCT" ----

void rect_draw(MenuElement* e, int x, int y) {
    const Placed p = place(e, x, y, e->width, e->height);
    GROVER_DrawBox(p.x, p.y, p.w, p.h, e->corners[0], e->corners[1], e->corners[2], e->corners[3], e->corners[0],
                   0);
}
int rect_hit(MenuElement* e, int x, int y, int px, int py) {
    return inside(place(e, x, y, e->width, e->height), px, py);
}
// Writes position and size, not the far corner.
int rect_extent(MenuElement* e, int x, int y, int out[4]) {
    const Placed p = place(e, x, y, e->width, e->height);
    out[0] = p.x, out[1] = p.y, out[2] = p.w, out[3] = p.h;
    return 1;
}
void no_release(MenuElement*) {}

// ---- "SHP" ----

const TexShapeEntry* shape_of(const MenuElement* e) {
    return static_cast<const TexShapeEntry*>(e->data);
}
// A missing shape counts as 0 wide, so the extent can be asked for without one.
int shape_w(const MenuElement* e) {
    const TexShapeEntry* s = shape_of(e);
    return s ? s->Width() : 0;
}
int shape_h(const MenuElement* e) {
    const TexShapeEntry* s = shape_of(e);
    return s ? s->Height() : 0;
}
bool sized(const MenuElement* e) {
    return e->flags & (GME_STRETCHED | GME_TILED);
}

// Stretched scales one copy to the element's size, tiled repeats it at its natural size, and
// otherwise it is drawn once as it is. The size field carries the orientation code.
void shape_draw(MenuElement* e, int x, int y) {
    const TexShapeEntry* s = shape_of(e);
    if (!s) return;
    if (e->flags & GME_STRETCHED) {
        const Placed p = place(e, x, y, e->width, e->height);
        GROVER_DrawShapeSized(p.x, p.y, s, p.w, p.h, e->size);
    } else if (e->flags & GME_TILED) {
        const Placed p = place(e, x, y, e->width, e->height);
        const int sw = s->Width(), sh = s->Height();
        // A tile without width or height would never advance the loops below.
        if (sw <= 0 || sh <= 0) return;
        // Whole tiles are drawn: width 100 with a 32 pixel tile starts them at 0, 32, 64 and 96.
        for (int oy = 0; oy < p.h; oy += sh)
            for (int ox = 0; ox < p.w; ox += sw) GROVER_DrawShape(p.x + ox, p.y + oy, s, e->size);
    } else {
        const Placed p = place(e, x, y, s->Width(), s->Height());
        GROVER_DrawShape(p.x, p.y, s, e->size);
    }
}
// The box decides first; the pixel is read only for elements that ask for it and while a reader is
// set.
int shape_hit(MenuElement* e, int x, int y, int px, int py) {
    const TexShapeEntry* s = shape_of(e);
    if (!s) return 0;
    const Placed p = sized(e) ? place(e, x, y, e->width, e->height) : place(e, x, y, s->Width(), s->Height());
    if (!inside(p, px, py)) return 0;
    if (!(e->flags & ELEM_PIXELHIT) || !g_pixel) return 1;
    int u = px - p.x, v = py - p.y;
    if (e->flags & GME_TILED) {
        const int sw = s->Width(), sh = s->Height();
        // Folds the point back into one tile: 70 pixels into a row of 32 pixel tiles reads column
        // 6.
        if (sw > 0) u %= sw;
        if (sh > 0) v %= sh;
    }
    // Pixel value 255 counts as empty, so the hit falls through there.
    return g_pixel(s, u, v) != 255;
}
int shape_extent(MenuElement* e, int x, int y, int out[4]) {
    const Placed p = (e->flags & GME_STRETCHED) ? place(e, x, y, e->width, e->height)
                                                 : place(e, x, y, shape_w(e), shape_h(e));
    out[0] = p.x, out[1] = p.y, out[2] = p.w, out[3] = p.h;
    return 1;
}

// ---- "GTX" ----

GroverFont* font_of(const MenuElement* e) {
    return static_cast<GroverFont*>(e->panelFont);
}
// Alignment is left to GROVER_Print, which gets the unaligned point. Font and colour are set on
// every draw because they are the panel layer's current state, not arguments.
void text_draw(MenuElement* e, int x, int y) {
    const char* text = static_cast<const char*>(e->data);
    if (!text || !*text) return;
    GROVER_SetFont(font_of(e));
    GROVER_SetColour(uint32_t(e->value));
    GROVER_Print(e->align, x + e->x, y + e->y, text);
}
// Text cannot be hit; an item that should react to the pointer needs a rectangle or a shape beside
// it.
int text_nohit(MenuElement*, int, int, int, int) {
    return 0;
}
// Relies on the size cached by measure, so a text changed in place is placed wrongly until
// GMSetText runs again.
int text_extent(MenuElement* e, int x, int y, int out[4]) {
    const Placed p = place(e, x, y, e->width, e->height);
    out[0] = p.x, out[1] = p.y, out[2] = p.w, out[3] = p.h;
    return 1;
}
// Only owned text is freed, and clearing the pointer makes a second release harmless.
void text_release(MenuElement* e) {
    if ((e->flags & ELEM_OWNSTEXT) && e->data) MEM_free(e->data);
    e->data = nullptr;
}

void window_release(MenuElement* e) {
    // A shape element whose data is an off-screen window it owns: the panel
    // kit draws texture shapes only, so nothing here makes one; dropping the
    // reference is all there is to do.
    e->data = nullptr;
}

// The init functions below point an element at one of these tables: draw, hit test, extent and
// release.
const MenuElementOps kRect{rect_draw, rect_hit, rect_extent, no_release};
const MenuElementOps kShape{shape_draw, shape_hit, shape_extent, window_release};
const MenuElementOps kText{text_draw, text_nohit, text_extent, text_release};

// Caches the text's size for the extent, 0 by 0 for null. It leaves the element's font as the
// current one.
void measure(MenuElement* e) {
    const char* text = static_cast<const char*>(e->data);
    GROVER_SetFont(font_of(e));
    e->width = int16_t(text ? GROVER_TextWidth(text) : 0);
    e->height = int16_t(text ? GROVER_TextHeight(text) : 0);
}

// Draws parents before children and earlier siblings before later ones, so the last drawn lies on
// top. A hidden item hides its whole subtree and keeps its dirty mark until it is shown.
void draw_tree(MenuItem* items, int count, int x, int y, bool dirtyOnly) {
    if (!items) return;
    for (int i = 0; i < count; ++i) {
        MenuItem& it = items[i];
        if (!(it.flags & GMF_VISIBLE)) continue;
        const int ix = x + it.posX, iy = y + it.posY;
        // The mark is tested per item: a dirty parent does not redraw clean children, so redrawing
        // a background calls for GMMarkDirtyTree.
        if (!dirtyOnly || (it.flags & GMF_DIRTY)) ELEM_Draw(ix, iy, it.elements, it.elementCount, it.state);
        it.flags &= ~GMF_DIRTY;
        if (it.children && it.childCount) draw_tree(it.children, it.childCount, ix, iy, dirtyOnly);
    }
}

// The pointer position the input side recorded.
void event_pointer(int* x, int* y) {
    *x = gGMKit.eventX;
    *y = gGMKit.eventY;
}

// Searches in the reverse of the drawing order, last sibling first and children before their
// parent, so the topmost item wins. A disabled item takes its children out of the search too.
MenuItem* hit_tree(MenuItem* items, int count, int x, int y, int px, int py) {
    if (!items) return nullptr;
    for (int i = count - 1; i >= 0; --i) {
        MenuItem& it = items[i];
        if (!(it.flags & GMF_ENABLED)) continue;
        const int ix = x + it.posX, iy = y + it.posY;
        if (it.children && it.childCount)
            if (MenuItem* hit = hit_tree(it.children, it.childCount, ix, iy, px, py)) return hit;
        if (ELEM_HitTest(ix, iy, it.elements, it.elementCount, px, py)) {
            g_hitX = ix, g_hitY = iy;
            return &it;
        }
    }
    return nullptr;
}

} // namespace

// ---- Fonts and shapes ----

GroverFont* GMMenuFont() {
    return g_font ? g_font : OVSHAPES_SmallFont();
}
const TexShapeEntry* GMShape(int slot) {
    return g_shapes ? g_shapes(slot) : OVSHAPES_Get(slot);
}
// Null for either returns to the overlay set. Text elements already made keep the font they were
// given.
void GMSetShapeSource(const TexShapeEntry* (*get)(int), GroverFont* font) {
    g_shapes = get;
    g_font = font;
}
void GMSetPixelReader(int (*read)(const TexShapeEntry*, int, int)) {
    g_pixel = read;
}

// ---- Items ----

void GMInitItem(MenuItem* item, int x, int y, int elementCount, MenuItemHandler userHandler) {
    const uint32_t keep = item->flags & (GMF_SIDE1 | GMF_OWNER);
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    item->flags = keep | GMF_VISIBLE | GMF_ENABLED;
    item->kind = GMTAG_SYS;
    item->state = GMS_NORMAL;
    item->soundSet = GM_SOUNDS_PLAIN;
    item->posX = int16_t(x), item->posY = int16_t(y);
    item->actionHandler = userHandler;
    if (elementCount > 0) {
        item->elements = GMAllocElements(elementCount, 0);
        // The count stays 0 when the allocation fails, so it always matches the array.
        if (item->elements) item->elementCount = uint16_t(elementCount);
    }
}

// The first item carries the owner flag for the whole array, so GMFreeItems must be given that
// first item and the full count. The items are only zeroed; each still needs its init call.
MenuItem* GMAllocItems(int count, int memflags, int side) {
    if (count <= 0) return nullptr;
    auto* items = static_cast<MenuItem*>(MEM_alloc("", int(sizeof(MenuItem)) * count, memflags));
    if (!items) return nullptr;
    std::memset(static_cast<void*>(items), 0, sizeof(MenuItem) * size_t(count));
    items[0].flags = GMF_OWNER;
    if (side == 1)
        for (int i = 0; i < count; ++i) items[i].flags |= GMF_SIDE1;
    return items;
}

// Releases each item's subtree, then its own data, and at the end the array itself if the first
// item owns it. Items embedded in something else lose their contents but not their memory.
void GMFreeItems(MenuItem* items, int count) {
    if (!items) return;
    for (int i = 0; i < count; ++i) {
        MenuItem& it = items[i];
        GMSideMenu& s0 = gGMSides[0];
        GMSideMenu& s1 = gGMSides[1];
        // Focus pointers into the array are dropped first, or they would point at freed memory.
        // Side 0 loses both of its pointers when either one matches.
        if (&it == s0.pointerItem || &it == s0.commandFocus) {
            it.state = GMS_NORMAL;
            s0.pointerItem = s0.commandFocus = nullptr;
        } else if (&it == s1.pointerItem) {
            it.state = GMS_NORMAL;
            s1.pointerItem = nullptr;
        }
        if (it.children && it.childCount > 0) GMFreeItems(it.children, it.childCount);
        it.children = nullptr;
        it.childCount = 0;
        // Runs after the children are gone but while the elements still exist.
        if (it.destroy) it.destroy(&it);
        if (it.elements) ELEM_Free(it.elements, it.elementCount);
        it.elements = nullptr;
    }
    if (items[0].flags & GMF_OWNER) {
        items[0].flags &= ~GMF_OWNER;
        MEM_free(items);
    }
}

// Also enables, so showing an item undoes an earlier GMSetItemEnabled(item, 0). It sets no dirty
// mark; the caller does that.
void GMShowItem(MenuItem* item) {
    item->flags |= GMF_VISIBLE | GMF_ENABLED;
}
void GMHideItem(MenuItem* item) {
    item->flags &= ~(GMF_VISIBLE | GMF_ENABLED);
}
// Leaves the item visible: it is still drawn but hit tests pass over it.
void GMSetItemEnabled(MenuItem* item, int on) {
    if (on)
        item->flags |= GMF_ENABLED;
    else
        item->flags &= ~GMF_ENABLED;
}
void GMMarkDirty(MenuItem* item) {
    if (item) item->flags |= GMF_DIRTY;
}
// The count is for the given siblings; children are followed by their own counts. One item with
// its subtree is a count of 1.
void GMMarkDirtyTree(MenuItem* items, int count) {
    if (!items) return;
    for (int i = 0; i < count; ++i) {
        items[i].flags |= GMF_DIRTY;
        if (items[i].children) GMMarkDirtyTree(items[i].children, items[i].childCount);
    }
}
// Sets the chain that GMItemOrigin climbs: the given items get the parent passed in, deeper ones
// the item that holds them.
void GMSetParents(MenuItem* items, int count, MenuItem* parent) {
    if (!items) return;
    for (int i = 0; i < count; ++i) {
        items[i].parent = parent;
        if (items[i].children) GMSetParents(items[i].children, items[i].childCount, &items[i]);
    }
}
// Without the ring the first item's up link and the last one's down link are left as they were. A
// ring of one item links to itself.
void GMLinkColumn(MenuItem* items, int count, int ring) {
    if (!items || count <= 0) return;
    for (int i = 0; i + 1 < count; ++i) {
        items[i].links[GME_DOWN] = &items[i + 1];
        items[i + 1].links[GME_UP] = &items[i];
    }
    if (ring == 1) {
        items[0].links[GME_UP] = &items[count - 1];
        items[count - 1].links[GME_DOWN] = &items[0];
    }
}
// The sums are added to what point holds, so zero it first for a panel position.
void GMItemOrigin(const MenuItem* item, int point[2]) {
    for (const MenuItem* it = item; it; it = it->parent) {
        point[0] += it->posX;
        point[1] += it->posY;
    }
}

// ---- Elements ----

MenuElement* GMAllocElements(int count, int memflags) {
    return ELEM_AllocArray(count, memflags);
}
// The element has no operations until the caller sets its kind's table. Here hit is just on or
// off; GMInitShape gives values above 1 their extra meaning.
void GMInitElement(MenuElement* e, int x, int y, int align, uint16_t mask, int hit) {
    ELEM_Init(e, mask, hit > 0, align, x, y);
    e->ops = nullptr;
}
void GMInitRect(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, int width, int height,
                uint32_t colour) {
    GMInitGradient(e, x, y, align, mask, hit, width, height, colour, colour, colour, colour);
}
void GMInitGradient(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, int width, int height,
                    uint32_t topLeft, uint32_t topRight, uint32_t bottomRight, uint32_t bottomLeft) {
    GMInitElement(e, x, y, align, mask, hit);
    e->kind = GMTAG_RCT;
    e->ops = &kRect;
    e->width = int16_t(width), e->height = int16_t(height);
    e->corners[0] = topLeft, e->corners[1] = topRight, e->corners[2] = bottomRight, e->corners[3] = bottomLeft;
}
// The text is not copied, so the buffer must live as long as the element uses it. Owned text is
// released with MEM_free and must come from MEM_alloc.
void GMInitText(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, const char* text,
                GroverFont* font, uint32_t colour, int owned) {
    GMInitElement(e, x, y, align, mask, hit);
    e->kind = GMTAG_GTX;
    e->ops = &kText;
    if (owned) e->flags |= ELEM_OWNSTEXT;
    e->data = const_cast<char*>(text);
    e->panelFont = font ? font : GMMenuFont();
    e->value = int32_t(colour);
    // Comes last because it needs both the text and the font.
    measure(e);
}
// Swaps the pointer without copying and measures again; also the call to make after editing a
// buffer in place.
void GMSetText(MenuElement* e, const char* text) {
    e->data = const_cast<char*>(text);
    measure(e);
}
void GMInitShape(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, const TexShapeEntry* shape,
                 int orientation) {
    GMInitElement(e, x, y, align, mask, hit);
    e->kind = GMTAG_SHP;
    e->ops = &kShape;
    // A hit value of 1 tests the box alone, 2 or more the shape's pixels as well.
    if (hit > 1) e->flags |= ELEM_PIXELHIT;
    e->data = const_cast<TexShapeEntry*>(shape);
    e->size = int16_t(orientation);
}
void GMInitShapeSized(MenuElement* e, int x, int y, int align, uint16_t mask, int hit, const TexShapeEntry* shape,
                      int width, int height, int orientation) {
    GMInitShape(e, x, y, align, mask, hit, shape, orientation);
    // This flag makes drawing, hit test and extent use the given size instead of the shape's own.
    e->flags |= GME_STRETCHED;
    e->width = int16_t(width), e->height = int16_t(height);
}
void GMSetShapeOrientation(MenuElement* e, int code) {
    e->size = int16_t(code);
}
const char* GMGetElementText(const MenuElement* e) {
    return static_cast<const char*>(e->data);
}
GroverFont* GMGetElementFont(const MenuElement* e) {
    return font_of(e);
}
uint32_t GMGetElementColour(const MenuElement* e) {
    return uint32_t(e->value);
}
// Takes effect at the next draw; the item still has to be marked dirty for a partial redraw.
void GMSetElementColour(MenuElement* e, uint32_t colour) {
    e->value = int32_t(colour);
}

// ---- Drawing and hit tests ----

void GMDrawItems(MenuItem* items, int count, int x, int y) {
    draw_tree(items, count, x, y, false);
}
void GMDrawDirtyItems(MenuItem* items, int count, int x, int y) {
    draw_tree(items, count, x, y, true);
}

void GMDrawPanel(int flags, int side) {
    if (side < 0 || side > 1) return;
    GMSideMenu& s = gGMSides[side];
    // No children on the lowest level means that no screen is open on this side.
    if (!s.levels[0].children) return;
    GROVER_SetFiltering(0);
    if (flags & 1)
        GMDrawItems(s.levels, s.popupDepth + 1, 0, 0);
    else
        GMDrawDirtyItems(s.levels, s.popupDepth + 1, 0, 0);
    GROVER_SetFiltering(1);
}

// x and y are the origin of the items; the point tested is the position recorded with the input
// event, not a fresh reading of the mouse.
MenuItem* GMHitTestItems(MenuItem* items, int count, int x, int y) {
    int px, py;
    event_pointer(&px, &py);
    return hit_tree(items, count, x, y, px, py);
}

// Tests the item's own elements and not its children. Only its own enabled flag counts, not those
// of its ancestors.
MenuItem* GMHitTestItem(MenuItem* item) {
    if (!item || !(item->flags & GMF_ENABLED)) return nullptr;
    int origin[2] = {0, 0};
    GMItemOrigin(item, origin);
    int px, py;
    event_pointer(&px, &py);
    return ELEM_HitTest(origin[0], origin[1], item->elements, item->elementCount, px, py) ? item : nullptr;
}
