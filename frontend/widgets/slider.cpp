/*
 * Builds two kinds of slider out of six child items, a scroll bar and a value slider, and runs
 * their input. Events on the arrows, the track and the thumb arrive in part_kind, which changes
 * the position kept in the parent's words and then passes the event to the slider's own handler.
 * The public setters end in SLD_SetPosition, which clamps the position, ends a drag and places the
 * thumb. A make function has to run first: it sets childCount, which the setters test before they
 * touch a child.
 */
#include "frontend/widgets/slider.h"

#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/buttons.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/ranges.h"
#include "frontend/widgets/sounds.h"

#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

#include <algorithm>

namespace {

constexpr uint32_t KIND_SLD = ITEM_KIND('S', 'L', 'D');
// W_GRAB is the distance from the thumb's start to the pointer, taken at the press and used until
// the drag ends.
enum { W_TOTAL = 0, W_VISIBLE = 1, W_POSITION = 2, W_GRAB = 3 };
// These index the children and are also stored in the low byte of each child's flags, where
// part_kind reads them back, so both uses must change together.
enum { BACK = 0, FORWARD = 1, TRACK = 2, MARKER = 3, THUMB = 4, CAPTION = 5, CHILDREN = 6 };
// A value slider's track keeps its thumb travel in its own words: the
// travel and a mark that it is one.
enum { T_TRAVEL = 0, T_VALUE = 1 };
// The arrows' size along the bar when the shapes are not there to say.
constexpr int ARROW = 21, THICK = 17;

bool vertical(const MenuItem* s) {
    return s->flags & ITEM_VERTICAL;
}
int track_length(const MenuItem* s) {
    const MenuElement& e = s->children[TRACK].elements[0];
    return vertical(s) ? e.height : e.width;
}
bool value_slider(const MenuItem* s) {
    return s->children[TRACK].words[T_VALUE] != 0;
}
// Built anew from the stored words on each call, so a caller may alter its copy freely. A value
// slider's track picture is wider than the span the thumb covers, hence the stored travel in place
// of the one worked out from the track's length.
SliderRange range(const MenuItem* s) {
    SliderRange r = SLD_MakeRange(track_length(s), s->words[W_TOTAL], s->words[W_VISIBLE]);
    if (value_slider(s)) r.travel = s->children[TRACK].words[T_TRAVEL];
    r.position = s->words[W_POSITION];
    return r;
}
int along(const MenuItem* s, int x, int y) {
    return vertical(s) ? y : x;
}

// Works in posX/posY, the coordinates the parts are created with; the pointer tests in part_kind
// use x/y instead.
void place_thumb(MenuItem* s) {
    SliderRange r = range(s);
    MenuItem& thumb = s->children[THUMB];
    int start = along(s, s->children[TRACK].posX, s->children[TRACK].posY) + SLD_ThumbOffset(r);
    (vertical(s) ? thumb.posY : thumb.posX) = int16_t(start);
    // The thumb's box follows it (the slider itself draws nothing).
    MENU_LayoutItem(&thumb);
    MENU_LayoutItem(s);
}

// The handler receives the part, not the slider, so it reaches the slider through the part's
// parent. Without a handler the result is 0.
int notify(MenuItem* s, MenuItem* child, int event) {
    return s->actionHandler ? s->actionHandler(child, event) : 0;
}

// The comparison is made after clamping, so an arrow pressed at the end of the range makes no
// sound and logs nothing.
void step(MenuItem* s, int by) {
    int before = s->words[W_POSITION];
    SLD_SetPosition(s, before + by);
    if (s->words[W_POSITION] == before) return;
    FE_PlaySound(6);
    WIDGETS_LogValue(s, s->words[W_POSITION]);
}

void drag_sound(MenuItem* s) {
    FE_PlaySoundValue(8, SLD_Percent(range(s)));
}

// Shared by the arrows, the track and the thumb of both slider kinds. The position is updated
// before the closing notify, so the slider's handler already reads the new one; events not treated
// here are passed on as well.
int part_kind(MenuItem* part, int event) {
    MenuItem* s = part->parent;
    int which = int(part->flags & 0xFF);
    int buttons = 0, x = 0, y = 0;
    MENU_ReadPointer(&buttons, &x, &y);
    if ((which == BACK || which == FORWARD) && (event == ITEM_FOCUS || event == ITEM_UNFOCUS)) {
        if (part->elementCount && part->elements[0].frames) ELEM_StartAnimation(&part->elements[0], event == ITEM_FOCUS ? 0 : 2);
    } else if ((which == BACK || which == FORWARD) && (event == ITEM_ACTIVATED || event == ITEM_REPEAT)) {
        step(s, which == FORWARD ? 1 : -1);
    } else if (which == TRACK && (event == ITEM_ACTIVATED || event == ITEM_REPEAT)) {
        // Only the thumb's leading edge decides the direction: with the thumb at 100, a pointer at
        // 80 pages back and one at 150 pages forward. Pointer and thumb are read again at each
        // repeat.
        int thumbStart = along(s, s->children[THUMB].x, s->children[THUMB].y);
        SLD_PageStep(s, along(s, x, y) < thumbStart ? 0 : 1);
    } else if (which == THUMB && event == ITEM_PRESS) {
        part->flags |= ITEM_CAPTURED;
        // Keeps the thumb from jumping to the pointer: pressed at 130 with the thumb at 120, the
        // grab is 10 and is subtracted again on each drag event.
        s->words[W_GRAB] = along(s, x, y) - along(s, part->x, part->y);
        drag_sound(s);
    } else if (which == THUMB && event == ITEM_DRAG && (part->flags & ITEM_CAPTURED)) {
        SliderRange r = range(s);
        // Confined to the track: past either end the thumb stops there.
        int origin = along(s, s->children[TRACK].x, s->children[TRACK].y);
        // With the track at 100, a travel of 60 and a grab of 10, a pointer at 190 gives 80, cut
        // to 60. The inner max keeps the upper bound from falling below 0, which std::clamp does
        // not allow.
        int offset = std::clamp(along(s, x, y) - s->words[W_GRAB] - origin, 0, std::max(r.travel, 0));
        int position = SLD_PositionAt(r, offset);
        // The thumb follows the pointer by the pixel here, even between two positions.
        // SLD_SetPosition would not do for this: it clears ITEM_CAPTURED and the grab, so the drag
        // would stop at its first move.
        MenuItem& thumb = s->children[THUMB];
        (vertical(s) ? thumb.posY : thumb.posX) =
            int16_t(along(s, s->children[TRACK].posX, s->children[TRACK].posY) + offset);
        MENU_LayoutItem(&thumb);
        if (position != s->words[W_POSITION]) {
            s->words[W_POSITION] = position;
            drag_sound(s);
        }
    } else if (which == THUMB && event == ITEM_ACTIVATED) {
        // Setting the position to itself looks idle but ends the drag and moves the thumb from its
        // free pixel offset to the exact place of its position.
        SLD_SetPosition(s, s->words[W_POSITION]);
        WIDGETS_LogValue(s, s->words[W_POSITION]);
    }
    return notify(s, part, event);
}

// A thumb window: the start piece, the middle one stretched, the end piece.
WINDOW* thumb_window(int first, bool vert, int length) {
    SHAPE* start = WIDGETS_Shape(first);
    SHAPE* middle = WIDGETS_Shape(first + 1);
    SHAPE* end = WIDGETS_Shape(first + 2);
    // One missing piece is enough to give up the whole picture; thumb_pictures then colours the
    // hit box instead.
    if (!start || !middle || !end || length <= 0) return nullptr;
    int w = vert ? start->width : length, h = vert ? length : start->height;
    WINDOW* win = WINDOW_createscreen(w, h, MEM_getdefaultflags());
    if (!win) return nullptr;
    WINDOW_set(win);
    WINDOW_clear(WINDOW_getcolour(0xFF000000u));
    int step = vert ? middle->height : middle->width;
    // Tiling starts behind the start piece and may run into the end piece's place, which is why
    // the end piece is drawn last. The step test keeps a middle piece of size 0 from looping
    // forever.
    for (int a = vert ? start->height : start->width; step > 0 && a < length; a += step)
        SHAPE_draw(middle, vert ? 0 : a, vert ? a : 0);
    SHAPE_draw(start, 0, 0);
    SHAPE_draw(end, vert ? 0 : length - end->width, vert ? length - end->height : 0);
    WINDOW_deselect();
    return win;
}

// The thumb's pictures for its length: normal when idle, highlighted when
// focused or pressed (element 0 is its hit box, which holds the length).
void thumb_pictures(MenuItem* s, int length) {
    MenuItem& thumb = s->children[THUMB];
    if (thumb.elementCount < 3) return;
    bool vert = vertical(s);
    for (int n = 1; n < 3; ++n) {
        MenuElement& e = thumb.elements[n];
        // SLD_SetRange comes back here for each new length, so the picture of the old length is
        // released before its element is filled again.
        if (e.ops) e.ops->free(&e);
        // Each picture takes three entries in a row: vertical 251 to 253 idle and 254 to 256 lit,
        // horizontal 245 to 247 and 248 to 250.
        WINDOW* w = thumb_window((vert ? 251 : 245) + (n - 1) * 3, vert, length);
        ELEM_InitWindowPicture(&e, n == 1 ? ITEM_SELECTABLE : ITEM_FOCUSED | ITEM_PRESSED, 0, 0, 0, 0, w, 255, 0);
    }
    // Without pictures the hit box shows the thumb.
    thumb.elements[0].value = thumb.elements[1].data ? 0 : int32_t(0xFFC0C0C0u);
}

// Reads the slider's direction, so ITEM_VERTICAL must be set on the parent before the first part
// is made. The flags are edited after ITEM_Init, replacing just the low byte and keeping the rest
// of what it set.
void make_part(MenuItem* s, int which, int x, int y, int width, int height) {
    MenuItem* part = &s->children[which];
    part->parent = s;
    ITEM_Init(part, x, y, which == THUMB ? 3 : 1, nullptr);
    part->kind = which == THUMB ? KIND_SLD : KIND_BTN;
    part->flags = (part->flags & ~0xFFu) | uint32_t(which);
    part->kindHandler = part_kind;
    // The repeats drive the stepping and paging in part_kind while a button is held; the thumb is
    // dragged instead.
    if (which != THUMB) part->flags |= ITEM_AUTOREPEAT;
    if (which < TRACK) part->soundSet = 22;
    bool vert = vertical(s);
    if (which < TRACK) {
        // Two frames from the arrow's entry; the shapes give the arrow its size.
        int entry = vert ? (which == BACK ? 235 : 237) : (which == BACK ? 239 : 241);
        // Without its shape an arrow falls through to the plain box below, as does a track whose
        // tiles could not be composed.
        if (WIDGETS_Shape(entry)) {
            ELEM_InitAnimation(&part->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, 2, 0, WIDGETS_Frames(entry), 5, nullptr,
                               part, FE_AnimLevel, 255, 0);
            return;
        }
    } else if (which == TRACK) {
        if (WINDOW* w = WIDGETS_ComposeTiles(vert ? 243 : 244, width, height)) {
            ELEM_InitWindowPicture(&part->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, w, 255, 0);
            return;
        }
    }
    // The thumb's box starts with colour 0; thumb_pictures gives it a visible one when there is no
    // picture.
    uint32_t colour = which == THUMB ? 0 : which == TRACK ? 0xFF303030u : 0xFF808080u;
    ELEM_InitBox(&part->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, width, height, colour, 0);
    if (which == THUMB) thumb_pictures(s, vert ? height : width);
}

} // namespace

// The direction and the counts are stored before the parts are made, because the parts read them.
// If the children cannot be allocated, childCount is not set to CHILDREN and the later setters
// return at once.
void SLD_Make(MenuItem* item, int vert, int x, int y, int length, int total, int visible,
              MenuItemHandler handler) {
    ITEM_Init(item, x, y, 0, handler);
    item->kind = KIND_SLD;
    if (vert) item->flags |= ITEM_VERTICAL;
    item->words[W_TOTAL] = total;
    item->words[W_VISIBLE] = visible;
    item->children = MENU_AllocItems(CHILDREN, 0);
    if (!item->children) return;
    item->childCount = CHILDREN;
    // A bar too short for its two arrows is widened: 42 or less becomes 52.
    if (length <= 2 * ARROW) length = 2 * ARROW + 10;
    // The track reaches 6 pixels under each arrow. For a length of 200 it is 170 long and starts
    // at 15, ending at 185, while the back arrow ends at 21 and the forward one starts at 179.
    int track = std::max(10, length - 2 * ARROW + 12);
    // Places and sizes are written along the bar first and across it second, then swapped for a
    // vertical bar: at(179, 0) becomes x 0, y 179.
    auto at = [&](int a, int b) { return vert ? std::pair{b, a} : std::pair{a, b}; };
    auto size = [&](int a, int b) { return vert ? std::pair{b, a} : std::pair{a, b}; };
    auto [bx, by] = at(0, 0);
    auto [fx, fy] = at(length - ARROW, 0);
    auto [aw, ah] = size(ARROW, THICK);
    make_part(item, BACK, bx, by, aw, ah);
    make_part(item, FORWARD, fx, fy, aw, ah);
    auto [tx, ty] = at(ARROW - 6, 0);
    auto [tw, th] = size(track, THICK);
    make_part(item, TRACK, tx, ty, tw, th);
    int thumbLength = std::min(SLD_ThumbLength(track, total, visible), track);
    auto [mw, mh] = size(thumbLength, THICK);
    make_part(item, THUMB, tx, ty, mw, mh);
    for (int n : {3, 5}) {
        item->children[n].parent = item;
        item->children[n].flags = uint32_t(n);
    }
    // Comes last because placing the thumb needs both the track and the thumb.
    SLD_SetPosition(item, 0);
}

// Plays no sound and does not call the slider's handler, so that handler may set the position
// itself without being called again from here.
void SLD_SetPosition(MenuItem* item, int position) {
    if (item->childCount != CHILDREN) return;
    item->words[W_POSITION] = SLD_Clamp(range(item), position);
    // Setting the position from outside ends a drag.
    item->children[THUMB].flags &= ~ITEM_CAPTURED;
    item->words[W_GRAB] = 0;
    place_thumb(item);
}

int SLD_GetPosition(const MenuItem* item) {
    return item->words[W_POSITION];
}

// Negative when more rows fit than exist: 5 in total with 8 visible gives -3. A value slider has 1
// visible, so 10 steps give 9.
int SLD_GetMaximum(const MenuItem* item) {
    return item->words[W_TOTAL] - item->words[W_VISIBLE];
}

void SLD_PageStep(MenuItem* item, int direction) {
    if (item->childCount != CHILDREN) return;
    SLD_SetPosition(item, SLD_Page(range(item), item->words[W_VISIBLE], direction));
}

// The new counts go in first, since the thumb's length and the clamping depend on them. Setting
// the old position again pulls it back if the range has shrunk, and also ends a drag.
void SLD_SetRange(MenuItem* item, int total, int visible) {
    if (item->childCount != CHILDREN) return;
    item->words[W_TOTAL] = total;
    item->words[W_VISIBLE] = visible;
    MenuElement& e = item->children[THUMB].elements[0];
    int thumbLength = std::min(SLD_ThumbLength(track_length(item), total, visible), track_length(item));
    (vertical(item) ? e.height : e.width) = int16_t(thumbLength);
    thumb_pictures(item, thumbLength);
    SLD_SetPosition(item, item->words[W_POSITION]);
}

// ---- The value slider ----

namespace {

// The arrows' frames lie back to back, V_FRAMES each: 257 to 263 for the left, 264 to 270 for the
// right, with the tile following at 271.
constexpr int V_LEFT = 257, V_RIGHT = 264, V_TILE = 271, V_THUMB = 272, V_THUMBLIT = 273, V_DEFAULT = 274;
constexpr int V_FRAMES = 7, V_DROP = -12;

// A size of 0 or less counts as a missing shape; the fallback keeps the layout usable without
// pictures.
int shape_width(int entry, int fallback) {
    int w = WIDGETS_ShapeWidth(entry);
    return w > 0 ? w : fallback;
}
int shape_height(int entry, int fallback) {
    int h = WIDGETS_ShapeHeight(entry);
    return h > 0 ? h : fallback;
}

// The animation only shows the arrow; the second element is a smaller hit box inside it, moved by
// hitX to suit each side.
void value_arrow(MenuItem* s, int which, int entry, int x, int hitX, int hint) {
    MenuItem* part = &s->children[which];
    part->parent = s;
    ITEM_Init(part, x, V_DROP, 2, nullptr);
    part->kind = KIND_BTN;
    part->flags = (part->flags & ~0xFFu) | uint32_t(which) | ITEM_AUTOREPEAT;
    part->soundSet = 22;
    part->kindHandler = part_kind;
    part->hint = WIDGETS_Front(hint);
    if (part->elementCount != 2) return;
    ELEM_InitAnimation(&part->elements[0], ELEM_ALWAYS, 0, 0, 0, 0, V_FRAMES, 0, WIDGETS_Frames(entry), 5, nullptr,
                       part, FE_AnimLevel, 255, 2);
    // Without the pictures the hit box shows the arrow.
    const uint32_t colour = WIDGETS_Shape(entry) ? 0 : 0xFF808080u;
    ELEM_InitBox(&part->elements[1], ELEM_ALWAYS, 1, 0, hitX, 11, 25, 27, colour, 0);
}

// The track: the tile from x 14 up to length + 34, the last 13 pixels black.
WINDOW* value_track(int length, int height) {
    // The 47 extra pixels are the 34 added to the tiles' end plus the 13 black ones. A length of
    // 100 gives a window of 147 with black from 134 on.
    WINDOW* w = WINDOW_createscreen(length + 47, height, MEM_getdefaultflags());
    if (!w) return nullptr;
    WINDOW_set(w);
    WINDOW_clear(WINDOW_getcolour(0xFF000000u));
    SHAPE* tile = WIDGETS_Shape(V_TILE);
    for (int x = 14; tile && tile->width > 0 && x < length + 34; x += tile->width) SHAPE_draw(tile, x, 0);
    // Painted after the tiles because the last one may run past its end.
    WINDOW_fillrect(length + 34, 0, 13, height, WINDOW_getcolour(0xFF000000u));
    WINDOW_deselect();
    return w;
}

} // namespace

void SLD_MakeValue(MenuItem* item, int x, int y, int width, int steps, int value, const char* caption,
                   int captionOffset, MenuItemHandler handler) {
    ITEM_Init(item, x, y, 0, handler);
    item->kind = KIND_SLD;
    item->words[W_TOTAL] = steps;
    item->words[W_VISIBLE] = 1;
    item->children = MENU_AllocItems(CHILDREN, 0);
    if (!item->children) return;
    item->childCount = CHILDREN;
    const int leftWidth = shape_width(V_LEFT, 36);
    // With a width of 300 and two arrows of 36 the length is 228; the track then starts at 12 and
    // the forward arrow at 274.
    const int length = std::max(width - shape_width(V_RIGHT, 36) - leftWidth, 0);
    const int height = shape_height(V_TILE, 40);
    value_arrow(item, BACK, V_LEFT, -10, 9, 1039);
    value_arrow(item, FORWARD, V_RIGHT, leftWidth + length + 10, 14, 1040);

    MenuItem* track = &item->children[TRACK];
    track->parent = item;
    ITEM_Init(track, leftWidth - 24, V_DROP, 1, nullptr);
    track->kind = KIND_BTN;
    track->flags = (track->flags & ~0xFFu) | uint32_t(TRACK) | ITEM_AUTOREPEAT;
    track->kindHandler = part_kind;
    if (WINDOW* w = value_track(length, height))
        ELEM_InitWindowPicture(&track->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, w, 255, 1);
    else
        ELEM_InitBox(&track->elements[0], ELEM_ALWAYS, 1, 0, 0, 0, length + 47, height, 0xFF303030u, 0);
    // The thumb travels over the whole window but its own width; none when
    // the window is narrower.
    track->words[T_TRAVEL] = SLD_ValueTravel(length, shape_width(V_THUMB, 24));
    track->words[T_VALUE] = 1;

    MenuItem* marker = &item->children[MARKER];
    marker->parent = item;
    ITEM_Init(marker, track->posX, V_DROP, 1, nullptr);
    // The marker takes no input and stays hidden until SLD_SetDefault shows it.
    marker->flags = (marker->flags & ~(0xFFu | ITEM_HITTABLE | ITEM_ENABLED | ITEM_VISIBLE)) | uint32_t(MARKER);
    if (marker->elementCount) ELEM_InitPicture(&marker->elements[0], ELEM_ALWAYS, 0, 0, 0, 0, WIDGETS_Shape(V_DEFAULT), 255, 2);

    MenuItem* thumb = &item->children[THUMB];
    thumb->parent = item;
    ITEM_Init(thumb, track->posX, V_DROP, 3, nullptr);
    thumb->kind = KIND_SLD;
    thumb->flags = (thumb->flags & ~0xFFu) | uint32_t(THUMB);
    thumb->kindHandler = part_kind;
    if (thumb->elementCount == 3) {
        const int tw = shape_width(V_THUMB, 24), th = shape_height(V_THUMB, 40);
        const uint32_t colour = WIDGETS_Shape(V_THUMB) ? 0 : 0xFFC0C0C0u;
        // The hit box is set in by 2 pixels on each side, so a thumb of 24 by 40 is hit on 20 by
        // 36; the max keeps a tiny shape from giving an empty box.
        ELEM_InitBox(&thumb->elements[0], ELEM_ALWAYS, 1, 0, 2, 2, std::max(tw - 4, 1), std::max(th - 4, 1), colour, 0);
        ELEM_InitPicture(&thumb->elements[1], ITEM_SELECTABLE, 0, 0, 0, 0, WIDGETS_Shape(V_THUMB), 255, 2);
        ELEM_InitPicture(&thumb->elements[2], ITEM_FOCUSED | ITEM_PRESSED, 0, 0, 0, 0, WIDGETS_Shape(V_THUMBLIT), 255, 2);
    }

    MenuItem* label = &item->children[CAPTION];
    label->parent = item;
    const char* empty = WIDGETS_Front(705);
    // An offset of 0 counts as no caption: the label is still built, with a stand-by text, and
    // hidden below.
    ITEM_MakeText(label, -captionOffset, 6, 0, caption && captionOffset ? caption : empty ? empty : "", 1, 0, nullptr);
    label->flags = (label->flags & ~0xFFu) | uint32_t(CAPTION);
    if (!caption || !captionOffset) label->flags &= ~ITEM_VISIBLE;
    // Needs the track's travel words and the thumb, so it stays at the end.
    SLD_SetPosition(item, value);
}

void SLD_SetValue(MenuItem* item, int value) {
    SLD_SetPosition(item, value);
}

void SLD_SetHints(MenuItem* item, int hint) {
    if (item->childCount != CHILDREN) return;
    for (int n : {int(BACK), int(FORWARD), int(THUMB)}) ITEM_SetHint(&item->children[n], WIDGETS_Front(hint));
}

// Each part is disabled as well as the slider, since the parts take input themselves. The default
// marker is left as it is.
void SLD_Disable(MenuItem* item) {
    if (item->childCount != CHILDREN) return;
    for (int n : {int(BACK), int(FORWARD), int(TRACK), int(THUMB)}) {
        MenuItem& part = item->children[n];
        for (int k = 0; k < part.elementCount; ++k) ELEM_SetAlpha(&part.elements[k], 127);
        ITEM_SetEnabled(&part, 0);
    }
    MenuItem& label = item->children[CAPTION];
    if (label.elementCount) label.elements[0].extra = 0xFF606060u;
    MENU_RedrawItem(&label);
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
}

void SLD_SetDefault(MenuItem* item, int value) {
    if (item->childCount != CHILDREN) return;
    MenuItem& marker = item->children[MARKER];
    if (value < 0) {
        marker.flags &= ~ITEM_VISIBLE;
        MENU_LayoutItem(&marker);
        return;
    }
    SliderRange r = range(item);
    // A default beyond the range marks the last value. Only the local copy changes, so the
    // slider's own position stays put.
    r.position = std::min(value, std::max(r.maximum, 0));
    // With nothing to choose between, the marker sits at a fixed 2 pixels; otherwise it lands
    // where the thumb would for that value.
    const int offset = r.maximum <= 0 ? 2 : SLD_ThumbOffset(r);
    marker.posX = int16_t(item->children[TRACK].posX + offset);
    marker.flags |= ITEM_VISIBLE;
    MENU_LayoutItem(&marker);
}
