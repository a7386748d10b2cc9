/*
 * Implements the elements a menu item is built from: clips, boxes, pictures, text, numbers and
 * frame animations. Each set-up function fills one MenuElement and points its ops at a table of
 * draw, hit, measure and free routines, and the tree walks call through that table, handing each
 * child the position of its parent. Fields change meaning with the kind: extra holds a colour, an
 * alpha or a border thickness. Animations are also registered in g_anims, where a frame hook steps
 * them by elapsed ticks, so an element must leave that table before its memory goes.
 */
#include "frontend/menu/elements.h"

#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/menu/tiles.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// ---- Placement ----

struct Box {
    int x, y, w, h;
};

// The element's offset is added to the parent's origin, then the alignment shifts the corner by
// the size: origin 100, offset 10 and width 50 centred give x 85.
Box place(const MenuElement* e, int x, int y, int w, int h) {
    Box b{x + e->x, y + e->y, w, h};
    ELEM_AlignPoint(&b.x, &b.y, w, h, e->align);
    return b;
}

bool inside(const Box& b, int px, int py) {
    return px >= b.x && py >= b.y && px < b.x + b.w && py < b.y + b.h;
}

int put(const Box& b, int out[4]) {
    out[0] = b.x, out[1] = b.y, out[2] = b.w, out[3] = b.h;
    return 1;
}

SHAPE* picture_shape(const MenuElement* e) {
    if (!e->data) return nullptr;
    if (e->kind == ELEM_KIND_PICTURE && (e->flags & ELEM_WINDOW)) return static_cast<WINDOW*>(e->data)->shape;
    return static_cast<SHAPE*>(e->data);
}

SHAPE* frame_shape(const MenuElement* e) {
    if (!e->frames || e->frameCount <= 0) return nullptr;
    return e->frames[std::clamp<int>(e->frame, 0, e->frameCount - 1)];
}

// Without ELEM_MODE_KEYED the alpha flag is ignored. With both, alpha 255 takes the unblended
// path, 1 to 254 blend and 0 draws nothing.
void draw_shape(const MenuElement* e, SHAPE* s, int x, int y) {
    if (!s) return;
    if (!(e->flags & ELEM_MODE_KEYED)) {
        SHAPE_draw(s, x, y);
    } else if (e->flags & ELEM_MODE_ALPHA) {
        int alpha = int(e->extra & 0xFF);
        if (alpha > 254)
            SHAPE_drawtransparent(s, x, y);
        else if (alpha > 0)
            SHAPE_drawtranslucent(s, x, y, alpha);
    } else {
        SHAPE_drawkeyed(s, x, y);
    }
}

// The pixel of a shape at (x, y) inside it is not transparent.
bool solid_pixel(SHAPE* s, int x, int y) {
    // Packed data cannot be indexed by row, so the whole box counts as solid.
    if (!s || (s->type & SHAPE_PACKED)) return true;
    const uint8_t* row = SHAPE_pixels(s) + int64_t(y) * SHAPE_rowbytes(s);
    switch (SHAPE_bitdepth(s)) {
    case 4:
        // Two pixels share a byte, with the even one in the low half: x = 5 reads byte 2 shifted
        // right by 4.
        return ((row[x / 2] >> ((x & 1) * 4)) & 15) != 0;
    case 8:
        return row[x] != 0;
    case 15:
    case 16:
        return (row[2 * x] | row[2 * x + 1]) != 0;
    case 24:
        return (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) != 0;
    case 32: {
        uint32_t v;
        std::memcpy(&v, row + 4 * x, 4);
        // Solid means a nonzero top byte: 0x01000000 passes, 0x00FFFFFF does not.
        return v > 0xFFFFFF;
    }
    default:
        return true;
    }
}

int shape_hit(const MenuElement* e, SHAPE* s, int x, int y, int px, int py) {
    if (!s) return 0;
    Box b = place(e, x, y, s->width, s->height);
    if (!inside(b, px, py)) return 0;
    return !(e->flags & ELEM_PIXELHIT) || solid_pixel(s, px - b.x, py - b.y) ? 1 : 0;
}

// ---- Operations by kind ----

int rect_hit(MenuElement* e, int x, int y, int px, int py) {
    return inside(place(e, x, y, e->width, e->height), px, py) ? 1 : 0;
}
int rect_measure(MenuElement* e, int x, int y, int out[4]) {
    return put(place(e, x, y, e->width, e->height), out);
}

void clipbegin_draw(MenuElement* e, int x, int y) {
    Box b = place(e, x, y, e->width, e->height);
    MenuRect r{b.x, b.y, b.x + b.w, b.y + b.h};
    MENU_PushClip(&r);
}
void clipend_draw(MenuElement*, int, int) {
    MENU_PopClip();
}

void box_draw(MenuElement* e, int x, int y) {
    uint32_t colour = uint32_t(e->value);
    if (colour <= 0xFFFFFF) return;
    Box b = place(e, x, y, e->width, e->height);
    int t = int(e->extra);
    // The border is four strips, the side ones running between the other two: 100 x 40 with
    // thickness 3 gives two of 100 x 3 and two of 3 x 34. A border too thick to leave a middle
    // falls through to a solid fill.
    if (t > 0 && 2 * t < b.w && 2 * t < b.h) {
        FE_FillRect(b.x, b.y, b.w, t, colour);
        FE_FillRect(b.x, b.y + b.h - t, b.w, t, colour);
        FE_FillRect(b.x, b.y + t, t, b.h - 2 * t, colour);
        FE_FillRect(b.x + b.w - t, b.y + t, t, b.h - 2 * t, colour);
        return;
    }
    FE_FillRect(b.x, b.y, b.w, b.h, colour);
}

void picture_draw(MenuElement* e, int x, int y) {
    SHAPE* s = picture_shape(e);
    if (!s) return;
    Box b = place(e, x, y, s->width, s->height);
    draw_shape(e, s, b.x, b.y);
}
int picture_hit(MenuElement* e, int x, int y, int px, int py) {
    return shape_hit(e, picture_shape(e), x, y, px, py);
}
int picture_measure(MenuElement* e, int x, int y, int out[4]) {
    SHAPE* s = picture_shape(e);
    if (!s) return 0;
    return put(place(e, x, y, s->width, s->height), out);
}
void picture_free(MenuElement* e) {
    // A plain shape is only let go, not freed; a window is destroyed only when both flags are set.
    if ((e->flags & ELEM_WINDOW) && (e->flags & ELEM_DESTROYWINDOW) && e->data)
        WINDOW_destroy(static_cast<WINDOW*>(e->data));
    e->data = nullptr;
}

void print(MenuElement* e, int x, int y, const char* text, int w, int h) {
    if (!text || !*text) return;
    Box b = place(e, x, y, w, h);
    FE_SelectFont(e->font);
    FE_SetTextColour(e->extra);
    FE_PrintText(0, b.x, b.y, text);
}

void text_draw(MenuElement* e, int x, int y) {
    print(e, x, y, static_cast<const char*>(e->data), e->width, e->height);
}
int text_hit(MenuElement* e, int x, int y, int px, int py) {
    // Short text gets a larger target: at least 70 wide plus 5 on either side, so left-aligned
    // text 20 wide at x 100 takes hits from 95 to 174.
    Box b = place(e, x, y, std::max<int>(e->width, 70), e->height);
    b.x -= 5;
    b.w += 10;
    return inside(b, px, py) ? 1 : 0;
}
int text_measure(MenuElement* e, int x, int y, int out[4]) {
    return put(place(e, x, y, e->width + 2, e->height), out);
}
void text_free(MenuElement* e) {
    if ((e->flags & ELEM_OWNSTEXT) && e->data) MEM_free(e->data);
    e->data = nullptr;
}

const char* number_text(MenuElement* e, char local[32]) {
    // Without a buffer the number is formatted on each call. A buffer must hold 32 characters;
    // last starts at -1, so the first call fills it.
    if (!e->data) return ELEM_FormatNumber(e->value, e->size, local);
    char* buffer = static_cast<char*>(e->data);
    if (e->last < 0 || (uint32_t(e->last) & 0xFFFF) != (uint32_t(e->value) & 0xFFFF)) {
        char text[32];
        std::snprintf(buffer, 32, "%s", ELEM_FormatNumber(e->value, e->size, text));
        e->last = int32_t(uint32_t(e->value) & 0xFFFF);
    }
    return buffer;
}
void number_size(MenuElement* e, const char* text, int* w, int* h) {
    int font = e->font == 255 ? FE_GetCurrentFont() : e->font;
    FE_MeasureText(font, w, h, text);
}
void number_draw(MenuElement* e, int x, int y) {
    char local[32];
    const char* text = number_text(e, local);
    int w, h;
    number_size(e, text, &w, &h);
    print(e, x, y, text, w, h);
}
int number_measure(MenuElement* e, int x, int y, int out[4]) {
    char local[32];
    const char* text = number_text(e, local);
    int w, h;
    number_size(e, text, &w, &h);
    // rect_hit reads these fields for a number, and ELEM_InitNumber leaves them 0, so a number
    // takes hits only once it has been measured.
    e->width = int16_t(w), e->height = int16_t(h);
    return put(place(e, x, y, w, h), out);
}

void anim_draw(MenuElement* e, int x, int y) {
    SHAPE* s = frame_shape(e);
    if (!s) return;
    Box b = place(e, x, y, s->width, s->height);
    draw_shape(e, s, b.x, b.y);
}
int anim_hit(MenuElement* e, int x, int y, int px, int py) {
    return shape_hit(e, frame_shape(e), x, y, px, py);
}
int anim_measure(MenuElement* e, int x, int y, int out[4]) {
    // Takes the largest width and height over all frames, so that the size stays the same
    // whichever frame is showing.
    int w = 0, h = 0;
    for (int i = 0; i < e->frameCount; ++i)
        if (e->frames && e->frames[i]) w = std::max<int>(w, e->frames[i]->width), h = std::max<int>(h, e->frames[i]->height);
    return put(place(e, x, y, w, h), out);
}
void anim_free(MenuElement* e) {
    // Without this the frame hook would go on stepping an element whose memory may be gone. The
    // frames stay with the caller.
    MENU_RemoveAnimation(e);
}

int no_hit(MenuElement*, int, int, int, int) {
    return 0;
}
int no_measure(MenuElement*, int, int, int*) {
    return 0;
}
void no_draw(MenuElement*, int, int) {}
void no_free(MenuElement*) {}

const MenuElementOps kNone{no_draw, no_hit, no_measure, no_free};
const MenuElementOps kClipBegin{clipbegin_draw, rect_hit, rect_measure, no_free};
const MenuElementOps kClipEnd{clipend_draw, no_hit, no_measure, no_free};
const MenuElementOps kBox{box_draw, rect_hit, rect_measure, no_free};
const MenuElementOps kPicture{picture_draw, picture_hit, picture_measure, picture_free};
const MenuElementOps kText{text_draw, text_hit, text_measure, text_free};
const MenuElementOps kNumber{number_draw, rect_hit, number_measure, text_free};
const MenuElementOps kAnimation{anim_draw, anim_hit, anim_measure, anim_free};

// ---- The animator ----

struct Registration {
    // Null marks a free slot.
    MenuElement* element;
    MenuItem* item;
    // One bit for each popup depth, modulo 8, at which the element is stepped.
    uint8_t mask;
};
Registration g_anims[ELEM_MAXANIMATIONS];
int g_animCount = 0;

uint8_t level_mask(int code) {
    // 127 means any depth. With bit 0x80 the rest counts from the depth open at this moment: 0x81
    // at depth 2 gives bit 3, a mask of 8. Other codes name the depth itself.
    if (code == 127) return 0xFF;
    if (code & 0x80) return uint8_t(1u << (((code & 0x7F) + MENU_GetPopupDepth()) & 7));
    return uint8_t(1u << (code & 7));
}

void step(MenuElement* e, MenuItem* item, uint32_t now) {
    if (!(e->flags & ELEM_RUNNING)) {
        if ((e->flags & ELEM_DELAYED) && int32_t(now - e->lastStep) >= e->period) {
            e->flags = (e->flags & ~ELEM_DELAYED) | ELEM_RUNNING;
            e->frame = 0;
            e->lastStep = now;
            if (item) MENU_RedrawItem(item);
        }
        return;
    }
    if (int32_t(now - e->lastStep) < e->period) return;
    e->lastStep = now;
    // Moving lastStep ahead of now lengthens the wait: with period 10 the next step comes 10 to 19
    // ticks on. The signed comparison above copes with a time in the future.
    if ((e->flags & ELEM_RANDOMTIME) && e->period > 0) e->lastStep = now + MATH_rand() % uint32_t(e->period);
    int count = std::max(e->frameCount, 1);
    if (e->flags & ELEM_RANDOMFRAME) {
        // With a single frame the search for a different one would never end.
        if (count > 1) {
            int f;
            do f = int(MATH_rand() % uint32_t(count));
            while (f == e->frame);
            e->frame = f;
        }
    } else {
        bool back = e->flags & ELEM_BACKWARDS;
        int end = back ? 0 : count - 1;
        // Three frames with ping-pong and loop run 0 1 2 1 0 1; without loop they stop on coming
        // back to 0.
        if (e->frame != end) {
            e->frame += back ? -1 : 1;
        } else if ((e->flags & ELEM_PINGPONG) && (!back || (e->flags & ELEM_LOOP)) && count > 1) {
            // Back from the far end; at the start again only a loop turns.
            e->flags ^= ELEM_BACKWARDS;
            e->frame += back ? 1 : -1;
        } else if (!(e->flags & ELEM_LOOP)) {
            // ELEM_RUNNING is cleared first so that done may start the animation again. The item
            // is used after done returns, so done must not destroy it.
            e->flags &= ~ELEM_RUNNING;
            if (e->done) e->done(e, item);
        } else {
            e->frame = back ? count - 1 : 0;
        }
    }
    if (item) MENU_RedrawItem(item);
}

} // namespace

// ---- Arrays and set-up ----

MenuElement* ELEM_AllocArray(int count, int memflags) {
    if (count <= 0) return nullptr;
    auto* e = static_cast<MenuElement*>(MEM_alloc("ELEMENTS", int(sizeof(MenuElement)) * count, memflags));
    if (!e) return nullptr;
    std::memset(static_cast<void*>(e), 0, sizeof(MenuElement) * size_t(count));
    // Tells ELEM_Free to release the whole block through its first element.
    e[0].flags = ELEM_OWNER;
    return e;
}

void ELEM_ClearArray(MenuElement* elements, int count) {
    if (!elements || count <= 0) return;
    // Losing the owner flag would leave the block unreleased by ELEM_Free. Nothing the elements
    // hold is freed here.
    uint32_t owner = elements[0].flags & ELEM_OWNER;
    std::memset(static_cast<void*>(elements), 0, sizeof(MenuElement) * size_t(count));
    elements[0].flags = owner;
}

void ELEM_Init(MenuElement* e, uint16_t mask, int hit, int align, int x, int y) {
    uint32_t owner = e->flags & ELEM_OWNER;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->flags = owner | (hit ? uint32_t(ELEM_HIT) : 0u);
    e->mask = mask;
    e->align = uint8_t(align);
    e->x = int16_t(x), e->y = int16_t(y);
    e->ops = &kNone;
    e->last = -1;
}

void ELEM_InitClipBegin(MenuElement* e, int hit, int align, int x, int y, int width, int height) {
    // Both ends of a clip use ELEM_ALWAYS, so an item state cannot draw the push without the pop.
    ELEM_Init(e, ELEM_ALWAYS, hit, align, x, y);
    e->kind = ELEM_KIND_CLIPBEGIN;
    e->ops = &kClipBegin;
    e->width = int16_t(width), e->height = int16_t(height);
}

void ELEM_InitClipEnd(MenuElement* e) {
    ELEM_Init(e, ELEM_ALWAYS, 0, 0, 0, 0);
    e->kind = ELEM_KIND_CLIPEND;
    e->ops = &kClipEnd;
}

void ELEM_InitBox(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, int width, int height,
                  uint32_t colour, int border) {
    ELEM_Init(e, mask, hit, align, x, y);
    e->kind = ELEM_KIND_BOX;
    e->ops = &kBox;
    e->width = int16_t(width), e->height = int16_t(height);
    e->value = int32_t(colour);
    e->extra = uint32_t(std::max(border, 0));
}

void ELEM_InitPicture(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, SHAPE* shape, int alpha,
                      int mode) {
    ELEM_Init(e, mask, hit, align, x, y);
    e->kind = ELEM_KIND_PICTURE;
    e->ops = &kPicture;
    // A hit of 1 tests the box and 2 or more the pixels; mode 0 draws plain, 1 keyed and 2 or more
    // with alpha.
    if (hit > 1) e->flags |= ELEM_PIXELHIT;
    if (mode > 0) e->flags |= ELEM_MODE_KEYED;
    if (mode > 1) e->flags |= ELEM_MODE_ALPHA;
    e->data = shape;
    e->extra = uint32_t(alpha & 0xFF);
    if (shape) e->width = shape->width, e->height = shape->height;
}

void ELEM_InitWindowPicture(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, WINDOW* window,
                            int alpha, int mode) {
    ELEM_InitPicture(e, mask, hit, align, x, y, nullptr, alpha, mode);
    e->data = window;
    // The element takes the window over: picture_free destroys it.
    e->flags |= ELEM_WINDOW | ELEM_DESTROYWINDOW;
    if (window) e->width = int16_t(window->width), e->height = int16_t(window->height);
}

void ELEM_InitText(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, const char* text, int font,
                   uint32_t colour, int, int ownsText) {
    ELEM_Init(e, mask, hit, align, x, y);
    e->kind = ELEM_KIND_TEXT;
    e->ops = &kText;
    // Only the pointer is kept, so the text must outlive the element, and owned text must be a
    // block MEM_free can release. The size is measured here once and does not follow later changes
    // to the text.
    e->data = const_cast<char*>(text);
    e->font = uint8_t(font);
    e->extra = colour;
    if (ownsText) e->flags |= ELEM_OWNSTEXT;
    int w = 0, h = 0;
    if (text && *text) FE_MeasureText(font, &w, &h, text);
    e->width = int16_t(w), e->height = int16_t(h);
}

void ELEM_InitNumber(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, int32_t value, int type,
                     int font, uint32_t colour, char* buffer, int ownsBuffer) {
    ELEM_Init(e, mask, hit, align, x, y);
    e->kind = ELEM_KIND_NUMBER;
    e->ops = &kNumber;
    e->value = value;
    e->size = int16_t(type);
    e->font = uint8_t(font);
    e->extra = colour;
    e->data = buffer;
    if (buffer && ownsBuffer) e->flags |= ELEM_OWNSTEXT;
}

int ELEM_InitAnimation(MenuElement* e, uint16_t mask, int hit, int align, int x, int y, int frameCount,
                       int firstFrame, SHAPE** frames, int period, MenuElementDone done, MenuItem* item,
                       int levelCode, int alpha, int mode) {
    ELEM_InitPicture(e, mask, hit, align, x, y, nullptr, alpha, mode);
    e->kind = ELEM_KIND_ANIMATION;
    e->ops = &kAnimation;
    e->frameCount = std::max(frameCount, 0);
    e->frames = frames;
    e->frame = std::clamp(firstFrame, 0, std::max(frameCount - 1, 0));
    e->period = period;
    e->done = done;
    e->lastStep = MENU_Now();
    // The element is registered but does not step until ELEM_StartAnimation sets it running. The
    // result is the table slot, or -1 when the table is full.
    return MENU_AddAnimation(e, item, levelCode);
}

// ---- Setters ----

void ELEM_SetMask(MenuElement* e, uint16_t mask) {
    e->mask = mask;
}
void ELEM_AddMask(MenuElement* e, uint16_t mask) {
    e->mask |= mask;
}
uint16_t ELEM_GetMask(const MenuElement* e) {
    return e->mask;
}
void ELEM_SetValue(MenuElement* e, int32_t value) {
    e->value = value;
}
void ELEM_SetAlpha(MenuElement* e, int alpha) {
    e->extra = (e->extra & ~0xFFu) | uint32_t(alpha & 0xFF);
}
void ELEM_SetByteValue(MenuElement* e, int value) {
    ELEM_SetAlpha(e, value);
}
void ELEM_SetOwnsText(MenuElement* e, int owns) {
    if (owns)
        e->flags |= ELEM_OWNSTEXT;
    else
        e->flags &= ~ELEM_OWNSTEXT;
}

void ELEM_StartAnimation(MenuElement* e, int options) {
    // Option bits 1 to 6 move to flag bits 8 to 13, so option 4 becomes 0x200; bit 0 is dropped.
    // The frame is left where it was.
    e->flags = (e->flags & ~ELEM_ANIMOPTIONS) | ((uint32_t(options) & 0x7E) << 7) | ELEM_RUNNING;
    e->lastStep = MENU_Now();
}

void ELEM_StartLoop(MenuElement* e, int options) {
    ELEM_StartAnimation(e, options | 4);
}

void ELEM_StopAnimation(MenuElement* e) {
    e->flags &= ~ELEM_ANIMOPTIONS;
}

void ELEM_SetFrame(MenuElement* e, int n) {
    e->frame = std::clamp(n, 0, std::max(e->frameCount - 1, 0));
}
int ELEM_GetFrame(const MenuElement* e) {
    return e->frame;
}
int ELEM_GetFrameCount(const MenuElement* e) {
    return e->frameCount;
}

int ELEM_WrapText(char* text, int width) {
    if (!text || width <= 0) return 0;
    int breaks = 0, length = 0;
    char* blank = nullptr;
    for (char* p = text; *p; ++p) {
        // The caret is the line break; those already in the text restart the count and are not
        // included in the result.
        if (*p == '^') {
            length = 0;
            blank = nullptr;
            continue;
        }
        if (*p == ' ') blank = p;
        // Breaks at the last blank and recounts from it: "ab cdef" at width 5 overflows at the e,
        // becomes "ab^cdef" and goes on with length 3. A word with no blank before it is left
        // whole.
        if (++length > width && blank) {
            *blank = '^';
            ++breaks;
            length = int(p - blank);
            blank = nullptr;
        }
    }
    return breaks;
}

const char* ELEM_FormatNumber(int32_t value, int type, char out[32]) {
    static const int scale[4] = {1, 10, 100, 1000};
    if (type <= 0 || type > 3) {
        std::snprintf(out, 32, "%d", value);
        return out;
    }
    int s = scale[type];
    // A negative value keeps its sign on the whole part and a positive fraction.
    int64_t v = value, whole = v / s, frac = v % s;
    if (frac < 0) frac = -frac;
    // 1205 with type 2 gives 12.05. For -5 with type 1 the whole part is 0 and has no sign, so the
    // minus is added to make -0.5.
    std::snprintf(out, 32, "%s%lld.%0*lld", (v < 0 && whole == 0) ? "-" : "", static_cast<long long>(whole), int(type),
                  static_cast<long long>(frac));
    return out;
}

// ---- Tree walks ----

void ELEM_AlignPoint(int* x, int* y, int width, int height, int align) {
    if (align & ALIGN_HCENTRE)
        *x -= width / 2;
    else if (align & ALIGN_RIGHT)
        *x -= width;
    if (align & ALIGN_VCENTRE)
        *y -= height / 2;
    else if (align & ALIGN_BOTTOM)
        *y -= height;
}

void ELEM_Draw(int x, int y, MenuElement* elements, int count, int itemState) {
    if (!elements) return;
    for (int i = 0; i < count; ++i) {
        MenuElement* e = &elements[i];
        if (!(e->mask & (uint16_t(itemState) | ELEM_ALWAYS))) continue;
        if (e->ops) e->ops->draw(e, x, y);
        // Children start from the parent's offset, not from its aligned corner.
        if (e->children) ELEM_Draw(x + e->x, y + e->y, e->children, e->childCount, itemState);
    }
}

int ELEM_HitTest(int x, int y, MenuElement* elements, int count, int px, int py) {
    if (!elements) return 0;
    // Goes backwards through the drawing order, so the element on top is asked first. The state
    // masks are not consulted, and an element without ELEM_HIT shuts out its children.
    for (int i = count - 1; i >= 0; --i) {
        MenuElement* e = &elements[i];
        if (!(e->flags & ELEM_HIT)) continue;
        if (e->children && ELEM_HitTest(x + e->x, y + e->y, e->children, e->childCount, px, py)) return 1;
        if (e->ops && e->ops->hit(e, x, y, px, py)) return 1;
    }
    return 0;
}

void ELEM_Measure(int x, int y, MenuElement* elements, int count, MenuRect* bounds) {
    if (!elements) return;
    for (int i = 0; i < count; ++i) {
        MenuElement* e = &elements[i];
        int r[4];
        // The bounds only grow, so the caller must set a starting rectangle. Masks are ignored, so
        // the result covers all item states.
        if (e->ops && e->ops->measure(e, x, y, r) && r[2] != 0 && r[3] != 0) {
            bounds->x0 = std::min(bounds->x0, r[0]);
            bounds->y0 = std::min(bounds->y0, r[1]);
            bounds->x1 = std::max(bounds->x1, r[0] + r[2]);
            bounds->y1 = std::max(bounds->y1, r[1] + r[3]);
        }
        if (e->children) ELEM_Measure(x + e->x, y + e->y, e->children, e->childCount, bounds);
    }
}

void ELEM_Free(MenuElement* elements, int count) {
    if (!elements) return;
    for (int i = 0; i < count; ++i) {
        MenuElement* e = &elements[i];
        if (e->children) {
            ELEM_Free(e->children, e->childCount);
            e->children = nullptr;
            e->childCount = 0;
        }
        if (e->ops) e->ops->free(e);
        e->flags |= ELEM_FREED;
    }
    // This comes last because the loop still reads the array; afterwards the pointer to an owned
    // array is dead.
    if (elements[0].flags & ELEM_OWNER) MEM_free(elements);
}

// ---- The animator ----

int MENU_AddAnimation(MenuElement* e, MenuItem* item, int levelCode) {
    for (int i = 0; i < ELEM_MAXANIMATIONS; ++i) {
        if (g_anims[i].element) continue;
        g_anims[i] = Registration{e, item, level_mask(levelCode)};
        // The first registration installs the frame hook and the last removal takes it off, so
        // nothing is called while no animation exists.
        if (++g_animCount == 1) MENU_AddFrameHook(MENU_AnimateElements);
        return i;
    }
    // A full table refuses: the element shows its frame without stepping.
    return -1;
}

void MENU_RemoveAnimation(MenuElement* e) {
    for (Registration& r : g_anims) {
        // e must not be null, since a null would match the free slots and upset the count.
        if (r.element != e) continue;
        r = Registration{};
        if (--g_animCount == 0) MENU_RemoveFrameHook(MENU_AnimateElements);
    }
}

void MENU_ClearAnimations() {
    for (Registration& r : g_anims) r = Registration{};
    if (g_animCount) MENU_RemoveFrameHook(MENU_AnimateElements);
    g_animCount = 0;
}

void MENU_SetAnimationLevels(int index, int mask) {
    if (index >= 0 && index < ELEM_MAXANIMATIONS) g_anims[index].mask = uint8_t(mask);
}

int MENU_AnimationCount() {
    return g_animCount;
}

void MENU_AnimateElements() {
    uint32_t now = MENU_Now();
    // Depths 8 apart share a bit. An animation whose depth is not open stands still and, if
    // overdue when its depth returns, advances one step rather than catching up.
    uint8_t bit = uint8_t(1u << (MENU_GetPopupDepth() & 7));
    // A done callback may add or remove registrations during this walk, since slots never move.
    for (Registration& r : g_anims)
        if (r.element && (r.mask & bit)) step(r.element, r.item, now);
}
