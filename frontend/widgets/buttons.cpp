/*
 * Builds the clickable items of the menus and drives their animations. The makers initialise an
 * item and fill its elements, whose state masks decide which of them show; most also attach a kind
 * handler. On the animated buttons a click makes that handler take the pointer handler away,
 * change the item's state and start an animation. The animation's end callback gives pointer input
 * back, sets the next state and only then sends ITEM_CHOSEN to the action handler. Every click
 * that turns input off therefore relies on its end callback to turn it on again.
 */
#include "frontend/widgets/buttons.h"

#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/sounds.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/math/math.h"
#include "sys/mem/mem.h"

#include <algorithm>

namespace {

constexpr uint32_t KIND_SWP = ITEM_KIND('S', 'W', 'P');
constexpr uint32_t WHITE = 0xFFFFFFFFu, FOCUSED_TEXT = 0xFFFFFF50u, PRESSED_TEXT = 0xFFF02020u;
// Kit shapes keep their see-through pixels out.
constexpr int SHAPE_MODE = 2;
constexpr int CENTRED = ALIGN_HCENTRE | ALIGN_VCENTRE;

// Push button elements.
enum { P_ENTRY, P_HIGHLIGHT, P_ACTIVATION, P_HIT, P_LABEL, P_COUNT = P_LABEL + 3 };
struct PushSize {
    int entry, entryFrames, highlight, highlightFrames, activation, activationFrames, labelX, hitWidth;
};
// The runs of frames follow each other in the shape set. Small takes 0-7 for the entry, 8-16 for
// the highlight and 17-23 for the activation; large takes 24-33, 34-43 and 44-54. Changing one
// count shifts what the next start must be.
constexpr PushSize SMALL{0, 8, 8, 9, 17, 7, 38, 40}, LARGE{24, 10, 34, 10, 44, 11, 32, 34};
constexpr int FRAME_X = 14, ENTRY_TICKS = 3, HIGHLIGHT_TICKS = 4;

void play(MenuElement* e, bool forward) {
    ELEM_StartAnimation(e, forward ? 0 : 2);
}

// The end of an entry animation: idle, and the focus found again.
void entry_done(MenuElement*, MenuItem* item) {
    // Only an item still appearing becomes selectable; one whose state was changed while the
    // animation ran is left alone.
    if (!item || item->state != ITEM_APPEARING) return;
    item->state = ITEM_SELECTABLE;
    MENU_RedrawItem(item);
    MENU_PostPointerMove();
}

// After a click the push button comes in afresh: it returns to appearing and replays its entry
// from frame 0, and entry_done makes it selectable again. The action handler is called last, so
// nothing here touches the item after it.
void push_activation_done(MenuElement*, MenuItem* item) {
    if (!item) return;
    SetCurrentItem(nullptr);
    WIDGETS_ItemInput(1);
    MENU_PostPointerMove();
    item->state = ITEM_APPEARING;
    ELEM_SetFrame(&item->elements[P_ENTRY], 0);
    play(&item->elements[P_ENTRY], true);
    MENU_RedrawItem(item);
    if (item->actionHandler) item->actionHandler(item, ITEM_CHOSEN);
}

// Focus plays the highlight, its loss plays it back; a click removes the
// item input and plays the activation.
int animated_kind(MenuItem* item, int event, int highlight, int activation) {
    switch (event) {
    case ITEM_FOCUS:
        play(&item->elements[highlight], true);
        return 0;
    case ITEM_UNFOCUS:
        play(&item->elements[highlight], false);
        return 0;
    case ITEM_ACTIVATED:
        // No second click can arrive through the pointer handler while the activation plays. The
        // leaving state set next is also what makes the activation element visible, since its mask
        // is ITEM_LEAVING.
        WIDGETS_ItemInput(0);
        item->state = ITEM_LEAVING;
        ELEM_SetFrame(&item->elements[activation], 0);
        play(&item->elements[activation], true);
        MENU_RedrawItem(item);
        return 1;
    default:
        return 0;
    }
}

int push_kind(MenuItem* item, int event) {
    return animated_kind(item, event, P_HIGHLIGHT, P_ACTIVATION);
}

// OK and cancel: entry, highlight, activation.
enum { A_ENTRY, A_HIGHLIGHT, A_ACTIVATION, A_COUNT };
// Unlike the push button, this one goes straight back to selectable without replaying its entry.
// The activation is rewound so that it rests at its first frame.
void animated_done(MenuElement*, MenuItem* item) {
    if (!item) return;
    WIDGETS_ItemInput(1);
    MENU_PostPointerMove();
    ELEM_SetFrame(&item->elements[A_ACTIVATION], 0);
    item->state = ITEM_SELECTABLE;
    MENU_RedrawItem(item);
    if (item->actionHandler) item->actionHandler(item, ITEM_CHOSEN);
}
int ok_kind(MenuItem* item, int event) {
    return animated_kind(item, event, A_HIGHLIGHT, A_ACTIVATION);
}

// Text, shape and tab buttons have no activation to wait for, so the click is passed on at once
// and input stays on.
int text_kind(MenuItem* item, int event) {
    if (event == ITEM_ACTIVATED && item->actionHandler) item->actionHandler(item, ITEM_CHOSEN);
    return 0;
}

// ---- Tabs ----
enum { T_NORMAL, T_FOCUSED, T_PRESSED, T_LABEL, T_COUNT = T_LABEL + 3 };

// ---- Arrows ----
enum { R_FOCUS, R_LOOP, R_PRESSED, R_HIT, R_COUNT };
constexpr int ARROW_LEFT = 62, ARROW_RIGHT = 81;
constexpr int W_VALUE = 0, W_COUNT = 1;

// The loop starts once the focus animation has played.
void arrow_focus_done(MenuElement* e, MenuItem* item) {
    // Playing backwards means the focus was lost, and an item already idle again needs no loop
    // either. Otherwise the loop element, hidden until now by its empty mask, is shown for the
    // focused state.
    if (!item || (e->flags & ELEM_BACKWARDS) || item->state == ITEM_SELECTABLE) return;
    MenuElement& loop = item->elements[R_LOOP];
    ELEM_SetMask(&loop, ITEM_FOCUSED);
    ELEM_StartLoop(&loop, 0);
}

int pair_arrow(MenuItem* arrow, int event) {
    MenuItem* pair = arrow->parent;
    if (!pair) return 0;
    if (event == ITEM_FOCUS || event == ITEM_UNFOCUS) ARR_Focus(arrow, event == ITEM_FOCUS);
    if (event == ITEM_ACTIVATED || event == ITEM_REPEAT) {
        bool right = arrow == &pair->children[1];
        // At least 1, so that a pair made with a count of 0 does not divide by zero below.
        int count = std::max(pair->words[W_COUNT], 1);
        // Stepping left adds count - 1 instead of subtracting, which keeps the sum from going
        // negative: with 5 values, left from 0 gives 4 % 5 = 4, and right from 4 gives 5 % 5 = 0.
        // The value is stored before the handler runs, so the handler can read the new one.
        pair->words[W_VALUE] = (pair->words[W_VALUE] + (right ? 1 : count - 1)) % count;
        WIDGETS_LogValue(pair, pair->words[W_VALUE]);
        if (pair->actionHandler) pair->actionHandler(pair, right ? 1 : 3);
        if (pair->actionHandler) pair->actionHandler(pair, ITEM_CHOSEN);
    }
    // The pair's handler hears everything its arrows do.
    return pair->actionHandler && event != ITEM_ACTIVATED && event != ITEM_REPEAT ? pair->actionHandler(arrow, event)
                                                                                  : 0;
}

// ---- Swap ----
enum { S_FOCUS, S_SWAP, S_HIT, S_LABEL, S_COUNT = S_LABEL + 3 };
void swap_done(MenuElement*, MenuItem* item) {
    if (!item) return;
    item->state = ITEM_SELECTABLE;
    WIDGETS_ItemInput(1);
    MENU_PostPointerMove();
    MENU_RedrawItem(item);
    if (item->actionHandler) item->actionHandler(item, ITEM_CHOSEN);
}
int swap_kind(MenuItem* item, int event) {
    switch (event) {
    case ITEM_FOCUS:
    case ITEM_UNFOCUS:
        play(&item->elements[S_FOCUS], event == ITEM_FOCUS);
        return 0;
    case ITEM_ACTIVATED:
        // The waiting state hides the focus picture and shows the swap animation, whose mask is
        // ITEM_WAITING; swap_done returns the item to selectable.
        item->state = ITEM_WAITING;
        WIDGETS_ItemInput(0);
        ELEM_SetFrame(&item->elements[S_SWAP], 0);
        play(&item->elements[S_SWAP], true);
        MENU_RedrawItem(item);
        return 1;
    default:
        return 0;
    }
}

} // namespace

void WIDGETS_ItemInput(int on) {
    // Removed even when turning input on, so that repeated calls cannot register the handler
    // twice.
    MENU_RemoveInputHandler(MENU_PointerHandler);
    if (on) MENU_AddInputHandler(MENU_PointerHandler);
}

int WIDGETS_ShapeWidth(int entry) {
    SHAPE* s = WIDGETS_Shape(entry);
    return s ? s->width : 0;
}
int WIDGETS_ShapeHeight(int entry) {
    SHAPE* s = WIDGETS_Shape(entry);
    return s ? s->height : 0;
}

SHAPE** WIDGETS_Frames(int entry) {
    // Without a shape set the animations get this shared run of null frames. It has to be at least
    // as long as the longest animation using it; the arrow's loop, for one, takes 12.
    static SHAPE* none[32] = {};
    SHAPE** set = WIDGETS_ShapeSet();
    return set ? set + entry : none;
}

WINDOW* WIDGETS_ComposeRow(int left, int middle, int right, int width) {
    SHAPE* l = WIDGETS_Shape(left);
    SHAPE* m = WIDGETS_Shape(middle);
    SHAPE* r = WIDGETS_Shape(right);
    if (!l || width <= 0) return nullptr;
    WINDOW* w = WINDOW_createscreen(width, l->height, MEM_getdefaultflags());
    if (!w) return nullptr;
    WINDOW_set(w);
    // Cleared to opaque black first, because transparent drawing leaves the see-through pixels as
    // they were.
    WINDOW_clear(WINDOW_getcolour(0xFF000000u));
    int end = width - (r ? r->width : 0);
    // A middle of no width would never move x on. The last tile may run into the right cap's
    // place, which is why the caps are drawn afterwards: with caps of 10, a middle of 16 and a
    // width of 104, the tile at 90 reaches past 94, where the right cap then covers it.
    if (m && m->width > 0)
        for (int x = l->width; x < end; x += m->width) SHAPE_drawtransparent(m, x, 0);
    SHAPE_drawtransparent(l, 0, 0);
    if (r) SHAPE_drawtransparent(r, end, 0);
    WINDOW_deselect();
    return w;
}

WINDOW* WIDGETS_ComposeTiles(int entry, int width, int height) {
    SHAPE* s = WIDGETS_Shape(entry);
    // A shape without width or height would keep the loops below from ever ending.
    if (!s || s->width <= 0 || s->height <= 0 || width <= 0 || height <= 0) return nullptr;
    WINDOW* w = WINDOW_createscreen(width, height, MEM_getdefaultflags());
    if (!w) return nullptr;
    WINDOW_set(w);
    WINDOW_clear(WINDOW_getcolour(0xFF000000u));
    for (int y = 0; y < height; y += s->height)
        for (int x = 0; x < width; x += s->width) SHAPE_drawtransparent(s, x, y);
    WINDOW_deselect();
    return w;
}

void BTN_TripleText(MenuElement* e, int x, int y, int align, const char* text, int font, int hit) {
    // The idle text also covers the waiting, appearing and leaving states, so the label does not
    // vanish while its button animates.
    ELEM_InitText(&e[0], uint16_t(ITEM_SELECTABLE | ITEM_WAITING | ITEM_APPEARING | ITEM_LEAVING), hit, align, x, y, text, font,
                  WHITE, 0, 0);
    ELEM_InitText(&e[1], ITEM_FOCUSED, 0, align, x, y, text, font, FOCUSED_TEXT, 0, 0);
    ELEM_InitText(&e[2], ITEM_PRESSED, 0, align, x, y, text, font, PRESSED_TEXT, 0, 0);
}

void BTN_SetLabelColour(MenuItem* item, int first, uint32_t idle) {
    // The idle text's colour is kept in extra; the focused and pressed texts after it keep theirs.
    if (first < item->elementCount) item->elements[first].extra = idle;
    MENU_RedrawItem(item);
}

void BTN_MakeText(MenuItem* item, int x, int y, const char* text, int font, MenuItemHandler handler) {
    ITEM_Init(item, x, y, 3, handler);
    item->kind = KIND_BTN;
    item->soundSet = 21;
    item->kindHandler = text_kind;
    if (item->elementCount == 3) BTN_TripleText(item->elements, 0, 0, 0, text, font, 1);
}

void BTN_MakeShape(MenuItem* item, int x, int y, SHAPE* normal, SHAPE* focus, SHAPE* pressed, int always, int mode,
                   MenuItemHandler handler) {
    // One element for each shape given. They are filled without gaps, so an element's index
    // depends on which shapes exist, and the count checks below cover an item that got fewer.
    ITEM_Init(item, x, y, int(normal != nullptr) + int(focus != nullptr) + int(pressed != nullptr), handler);
    item->kind = KIND_BTN;
    item->soundSet = 1;
    item->kindHandler = text_kind;
    MenuElement* e = item->elements;
    int n = 0;
    if (normal && n < item->elementCount)
        ELEM_InitPicture(&e[n++], always ? ELEM_ALWAYS : uint16_t(ITEM_SELECTABLE), 1, 0, 0, 0, normal, 255, mode);
    // The focus picture takes the hit test only when there is no normal one.
    if (focus && n < item->elementCount)
        ELEM_InitPicture(&e[n++], ITEM_FOCUSED, normal ? 0 : 1, 0, 0, 0, focus, 255, mode);
    if (pressed && n < item->elementCount) {
        // The same shape for both states would show no change on a press, so it moves one pixel
        // right and down.
        const int shift = pressed == focus ? 1 : 0;
        ELEM_InitPicture(&e[n++], ITEM_PRESSED, 0, 0, shift, shift, pressed, 255, mode);
    }
}

void BTN_MakePush(MenuItem* item, int x, int y, const char* text, int type, MenuItemHandler handler) {
    ITEM_Init(item, x, y, P_COUNT, handler);
    item->kind = KIND_BTN;
    item->soundSet = 3;
    item->kindHandler = push_kind;
    // Without the expected elements the item keeps its kind and handler, but nothing is written to
    // the element array.
    if (item->elementCount != P_COUNT) return;
    const PushSize& s = type >= 2 ? LARGE : SMALL;
    bool labelLeft = type == 1 || type == 3;
    // Mirrors the x offsets around the item's position: a small button's label starts at 38, or
    // ends at -38 when it stands on the left.
    int side = labelLeft ? -1 : 1;
    MenuElement* e = item->elements;
    ELEM_InitAnimation(&e[P_ENTRY], ITEM_APPEARING, 0, CENTRED, side * FRAME_X, 12, s.entryFrames, 0,
                       WIDGETS_Frames(s.entry), ENTRY_TICKS, entry_done, item, FE_AnimLevel, 255, SHAPE_MODE);
    // The highlight doubles as the resting picture, as its mask covers idle, focused and pressed;
    // the entry and the activation show only in their own states.
    ELEM_InitAnimation(&e[P_HIGHLIGHT], ITEM_SHOWN_STATES, 0, CENTRED, side * FRAME_X, 12, s.highlightFrames, 0,
                       WIDGETS_Frames(s.highlight), HIGHLIGHT_TICKS, nullptr, item, FE_AnimLevel, 255, SHAPE_MODE);
    ELEM_InitAnimation(&e[P_ACTIVATION], ITEM_LEAVING, 0, CENTRED, side * FRAME_X, 12, s.activationFrames, 0,
                       WIDGETS_Frames(s.activation), ENTRY_TICKS, push_activation_done, item, FE_AnimLevel, 255,
                       SHAPE_MODE);
    // This invisible box takes the clicks, so the hit area does not change with the animation
    // frames, and the label is not hit-testable.
    ELEM_InitBox(&e[P_HIT], ELEM_ALWAYS, 1, labelLeft ? ALIGN_RIGHT : 0, side * 2, 0, s.hitWidth, 22, 0, 0);
    BTN_TripleText(&e[P_LABEL], side * s.labelX, 6, labelLeft ? ALIGN_RIGHT : 0, text, 1, 0);
    // Small buttons on the screen itself come in one after another; large
    // ones and those of dialogs are there at once.
    if (type < 2 && MENU_GetPopupDepth() == 0 && FE_AnimLevel == 128) {
        item->state = ITEM_APPEARING;
        MenuElement& entry = e[P_ENTRY];
        ELEM_StopAnimation(&entry);
        int delay = int(MATH_frand() * 40.0f);
        entry.flags |= ELEM_DELAYED;
        // A step falls due one period after lastStep, so the period is taken off to make the first
        // one come after exactly the delay: a delay of 20 with a period of 3 stores now + 17. A
        // delay shorter than the period wraps in unsigned arithmetic and still gives the right
        // time. Each button draws its own random delay, so the order of arrival is not fixed.
        entry.lastStep = MENU_Now() + uint32_t(delay - entry.period);
    }
}

void BTN_DisablePush(MenuItem* item) {
    if (item->elementCount == P_COUNT) {
        ELEM_SetAlpha(&item->elements[P_HIGHLIGHT], 127);
        // P_LABEL is the idle text of the three, so it is the one greyed.
        item->elements[P_LABEL].extra = 0xFF606060u;
    }
    ITEM_SetEnabled(item, 0);
}

void BTN_MakeAnimated(MenuItem* item, int first, int a, int b, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, A_COUNT, handler);
    item->kind = KIND_BTN;
    item->kindHandler = ok_kind;
    if (item->elementCount != A_COUNT) return;
    MenuElement* e = item->elements;
    // The frames lie in a row from first: a for the entry, b for the highlight, then a again for
    // the activation. OK starts at 202 with 5 and 5, so it uses 202-206, 207-211 and 212-216, and
    // cancel begins right after at 217.
    ELEM_InitAnimation(&e[A_ENTRY], ITEM_APPEARING, 0, 0, 0, 0, a, 0, WIDGETS_Frames(first), 6, entry_done, item,
                       FE_AnimLevel, 255, SHAPE_MODE);
    ELEM_InitAnimation(&e[A_HIGHLIGHT], ITEM_SHOWN_STATES, 1, 0, 0, 0, b, 0, WIDGETS_Frames(first + a), 7, nullptr,
                       item, FE_AnimLevel, 255, SHAPE_MODE);
    ELEM_InitAnimation(&e[A_ACTIVATION], ITEM_LEAVING, 0, 0, 0, 0, a, 0, WIDGETS_Frames(first + a + b), 4,
                       animated_done, item, FE_AnimLevel, 255, SHAPE_MODE);
    // Without the shapes a plain box keeps the button's place and can be hit.
    if (!WIDGETS_Shape(first + a)) {
        // The element was set up as an animation above, so it is taken out of the animations
        // before it is reused as a box.
        MENU_RemoveAnimation(&e[A_HIGHLIGHT]);
        ELEM_InitBox(&e[A_HIGHLIGHT], ITEM_SHOWN_STATES, 1, 0, 0, 0, 40, 28, 0xFF406080u, 0);
    }
    item->state = ITEM_APPEARING;
    play(&e[A_ENTRY], true);
}

void BTN_MakeOk(MenuItem* item, int x, int y, MenuItemHandler handler) {
    BTN_MakeAnimated(item, 202, 5, 5, x, y, handler);
    item->soundSet = 20;
    ITEM_SetHint(item, WIDGETS_Front(1962));
}

void BTN_MakeCancel(MenuItem* item, int x, int y, MenuItemHandler handler) {
    BTN_MakeAnimated(item, 217, 5, 5, x, y, handler);
    item->soundSet = 19;
    ITEM_SetHint(item, WIDGETS_Front(1963));
}

void BTN_MakeTab(MenuItem* item, const char* text, int width, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, T_COUNT, handler);
    item->kind = KIND_BTN;
    item->soundSet = 1;
    item->kindHandler = text_kind;
    if (item->elementCount != T_COUNT) return;
    MenuElement* e = item->elements;
    // The third picture has an empty mask and stays hidden until TAB_SetActive shows it for the
    // active tab; a press shows the focused picture instead.
    const uint16_t masks[3] = {ITEM_SELECTABLE, uint16_t(ITEM_FOCUSED | ITEM_PRESSED), 0};
    for (int n = 0; n < 3; ++n) {
        // Each picture takes a left cap, a middle and a right cap: 193-195, 196-198 and 199-201.
        WINDOW* w = WIDGETS_ComposeRow(193 + 3 * n, 194 + 3 * n, 195 + 3 * n, width);
        // Without a left cap there is no window, and a plain box stands in, lighter for each
        // picture: 0xFF304060, 0xFF506080, 0xFF7080A0.
        if (w)
            ELEM_InitWindowPicture(&e[n], masks[n], n == 0, 0, 0, 0, w, 255, 0);
        else
            ELEM_InitBox(&e[n], masks[n], n == 0, 0, 0, 0, width, 20, 0xFF304060u + 0x202020u * uint32_t(n), 0);
    }
    BTN_TripleText(&e[T_LABEL], width / 2 - 1, 6, ALIGN_HCENTRE, text, 0, 0);
}

void TAB_SetActive(MenuItem* tab, int on) {
    if (tab->elementCount != T_COUNT) return;
    // Drops the focus left over from the click. The active tab also stops being hittable below, so
    // it cannot be chosen twice.
    tab->state = ITEM_SELECTABLE;
    ELEM_SetMask(&tab->elements[T_PRESSED], on ? ELEM_ALWAYS : 0);
    if (on)
        tab->flags &= ~ITEM_HITTABLE;
    else
        tab->flags |= ITEM_HITTABLE;
    MENU_LayoutItem(tab);
}

void BTN_DisableTab(MenuItem* tab) {
    if (tab->elementCount != T_COUNT) return;
    ELEM_SetAlpha(&tab->elements[T_NORMAL], 127);
    ELEM_SetAlpha(&tab->elements[T_PRESSED], 127);
    tab->elements[T_LABEL].extra = 0xFF505050u;
    tab->flags &= ~ITEM_HITTABLE;
    MENU_LayoutItem(tab);
}

void ARR_Make(MenuItem* item, int entry, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, R_COUNT, handler);
    item->kind = KIND_ARR;
    item->soundSet = 8;
    item->flags |= ITEM_AUTOREPEAT;
    if (item->elementCount != R_COUNT) return;
    MenuElement* e = item->elements;
    // An arrow uses 19 shapes from entry: 6 of focus, 12 of loop and 1 pressed. The left arrow's
    // 62-80 therefore end right before the right one's 81.
    ELEM_InitAnimation(&e[R_FOCUS], ITEM_SELECTABLE | ITEM_FOCUSED, 0, 0, 0, 0, 6, 0, WIDGETS_Frames(entry), 5,
                       arrow_focus_done, item, FE_AnimLevel, 255, SHAPE_MODE);
    ELEM_InitAnimation(&e[R_LOOP], 0, 0, 0, 0, 0, 12, 0, WIDGETS_Frames(entry + 6), 6, nullptr, item, FE_AnimLevel,
                       255, SHAPE_MODE);
    ELEM_InitPicture(&e[R_PRESSED], ITEM_PRESSED, 0, 0, 0, 0, WIDGETS_Shape(entry + 18), 255, SHAPE_MODE);
    int w = WIDGETS_ShapeWidth(entry), h = WIDGETS_ShapeHeight(entry);
    // The hit box takes the size of the first focus frame, or 16 x 20 when that shape is missing.
    ELEM_InitBox(&e[R_HIT], ELEM_ALWAYS, 1, 0, 0, -1, w ? w : 16, h ? h : 20, 0, 0);
}

void ARR_Focus(MenuItem* arrow, int on) {
    MenuItem* partner = arrow->links[0];
    // A lone arrow has no partner; the check below skips the null.
    for (MenuItem* a : {arrow, partner}) {
        if (!a || a->elementCount != R_COUNT) continue;
        play(&a->elements[R_FOCUS], on);
        // The loop is stopped, rewound and hidden again, so the next focus starts with the focus
        // animation and arrow_focus_done brings the loop back.
        if (!on) {
            MenuElement& loop = a->elements[R_LOOP];
            ELEM_StopAnimation(&loop);
            ELEM_SetFrame(&loop, 0);
            ELEM_SetMask(&loop, 0);
        }
        MENU_RedrawItem(a);
    }
}

void ARR_MakePair(MenuItem* item, int x, int y, int count, int current, int side, MenuItemHandler handler) {
    // The pair has no elements of its own; its two child arrows do the drawing and take the
    // clicks.
    ITEM_Init(item, x, y, 0, handler);
    item->kind = KIND_ARR;
    item->words[W_COUNT] = count;
    item->children = MENU_AllocItems(2, 0);
    if (!item->children) return;
    item->childCount = 2;
    int width = WIDGETS_ShapeWidth(ARROW_LEFT);
    if (!width) width = 16;
    for (int n = 0; n < 2; ++n) {
        MenuItem* arrow = &item->children[n];
        arrow->parent = item;
        // With side 1 the pair ends at the item's position instead of starting there: at a width
        // of 16 the arrows stand at -16 and 0, otherwise at 0 and 16.
        ARR_Make(arrow, n ? ARROW_RIGHT : ARROW_LEFT, side == 1 ? (n - 1) * width : n * width, 0, nullptr);
        arrow->kindHandler = pair_arrow;
        // The low byte of the flags becomes the arrow's index, and the bits above it are kept.
        arrow->flags = (arrow->flags & ~0xFFu) | uint32_t(n);
    }
    // Each arrow links to the other so that ARR_Focus can animate both.
    item->children[0].links[0] = &item->children[1];
    item->children[1].links[0] = &item->children[0];
    // Has to follow the count, which limits the value.
    ARR_SetPairValue(item, current);
}

int ARR_GetPairValue(const MenuItem* item) {
    return item->words[W_VALUE];
}
int ARR_GetPairCount(const MenuItem* item) {
    return item->words[W_COUNT];
}
void ARR_SetPairValue(MenuItem* item, int value) {
    // Out-of-range values are held at the ends, not wrapped as when stepping: 9 of 5 values
    // becomes 4. The inner maximum keeps the upper limit from falling below 0 when the count is 0,
    // which std::clamp does not allow.
    item->words[W_VALUE] = std::clamp(value, 0, std::max(item->words[W_COUNT] - 1, 0));
}

static void pair_enable(MenuItem* item, int on) {
    for (int n = 0; n < item->childCount; ++n) {
        MenuItem* arrow = &item->children[n];
        if (arrow->elementCount == R_COUNT) ELEM_SetAlpha(&arrow->elements[R_FOCUS], on ? 255 : 127);
        ITEM_SetEnabled(arrow, on);
    }
}
void ARR_EnablePair(MenuItem* item) {
    pair_enable(item, 1);
}
void ARR_DisablePair(MenuItem* item) {
    pair_enable(item, 0);
}

void SWP_Make(MenuItem* item, int x, int y, MenuItemHandler handler) {
    ITEM_Init(item, x, y, S_COUNT, handler);
    item->kind = KIND_SWP;
    item->soundSet = 15;
    item->kindHandler = swap_kind;
    if (item->elementCount != S_COUNT) return;
    MenuElement* e = item->elements;
    int w = WIDGETS_ShapeWidth(128), h = WIDGETS_ShapeHeight(128);
    if (!w) w = 48, h = 24;
    // Six frames from 128 end at 133, the very frame the swap animation starts with, so a click on
    // a focused button goes on from the picture already shown.
    ELEM_InitAnimation(&e[S_FOCUS], ITEM_SHOWN_STATES, 0, 0, 0, 0, 6, 0, WIDGETS_Frames(128), 5, nullptr, item,
                       FE_AnimLevel, 255, SHAPE_MODE);
    ELEM_InitAnimation(&e[S_SWAP], ITEM_WAITING, 0, 0, 0, 0, 9, 0, WIDGETS_Frames(133), 5, swap_done, item,
                       FE_AnimLevel, 255, SHAPE_MODE);
    ELEM_InitBox(&e[S_HIT], ELEM_ALWAYS, 1, 0, 0, 0, w, h, 0, 0);
    BTN_TripleText(&e[S_LABEL], w / 2, 6, ALIGN_HCENTRE, WIDGETS_Front(118), 1, 0);
    // Narrows the idle text's mask, so that unlike on other buttons the label is hidden while the
    // swap plays.
    ELEM_SetMask(&e[S_LABEL], ITEM_SELECTABLE);
}
