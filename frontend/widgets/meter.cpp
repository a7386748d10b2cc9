/*
 * Composes the full bar once into a window, then shows a value by resizing a box laid over it, so
 * a new value redraws no gradient. PWR_Make stores the length and maximum in the item's words
 * before it calls PWR_SetValue, which reads them back to size the cover. The gradient, the stored
 * length and the cover's origin share a 9-pixel margin at both ends and must change together.
 */
#include "frontend/widgets/meter.h"

#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/ranges.h"
#include "gfx/draw2d/draw2d.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "sys/mem/mem.h"

namespace {

constexpr uint32_t KIND_PWR = ITEM_KIND('P', 'W', 'R');
constexpr int W_LENGTH = 0, W_MAXIMUM = 1, W_VALUE = 2;
constexpr int LEFT_CAP = 232, MIDDLE = 233, RIGHT_CAP = 234;
// Without the shape set the bar keeps the caps' usual height.
constexpr int BAR_HEIGHT = 10;

int shape_width(int entry) {
    SHAPE* s = WIDGETS_Shape(entry);
    return s ? s->width : 0;
}

WINDOW* compose(int width, int direction) {
    SHAPE* left = WIDGETS_Shape(LEFT_CAP);
    int height = left ? left->height : BAR_HEIGHT;
    WINDOW* w = WINDOW_createscreen(width, height, MEM_getdefaultflags());
    if (!w) return nullptr;
    WINDOW_set(w);
    WINDOW_clear(WINDOW_getcolour(0xFF000000u));
    int right = width - shape_width(RIGHT_CAP);
    if (left) SHAPE_draw(left, 0, 0);
    if (SHAPE* middle = WIDGETS_Shape(MIDDLE); middle && middle->width > 0)
        for (int x = shape_width(LEFT_CAP); x < right; x += middle->width) SHAPE_draw(middle, x, 0);
    if (SHAPE* cap = WIDGETS_Shape(RIGHT_CAP)) SHAPE_draw(cap, right, 0);
    // Fills width - 18 columns, the length PWR_Make stores: a width of 118 gives 100 columns, x 9
    // to 108. Direction 2 mirrors them, so column 0 lies at 108.
    for (int i = 0; i <= width - 19; ++i) {
        int x = direction == 2 ? width - i - 10 : i + 9;
        WINDOW_fillrect(x, 3, 1, 4, WINDOW_getcolour(PWR_GradientColour(i, width)));
    }
    WINDOW_deselect();
    return w;
}

} // namespace

void PWR_Make(MenuItem* item, int x, int y, int width, int, int maximum, int value, int direction) {
    ITEM_Init(item, direction == 2 ? x + width : x, y, 2, nullptr);
    item->kind = KIND_PWR;
    item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
    item->words[W_LENGTH] = width - 18;
    item->words[W_MAXIMUM] = maximum;
    if (item->elementCount < 2) return;
    WINDOW* w = compose(width, direction);
    int align = direction == 2 ? ALIGN_RIGHT : 0;
    ELEM_InitWindowPicture(&item->elements[0], ELEM_ALWAYS, 0, align, 0, 0, w, 255, 0);
    // The cover runs from the far end back toward the start.
    int coverX = direction == 2 ? 9 - width : width - 9;
    ELEM_InitBox(&item->elements[1], ELEM_ALWAYS, 0, direction == 2 ? 0 : ALIGN_RIGHT, coverX, 3, 0, 4, 0xFF000000u,
                 0);
    PWR_SetValue(item, value);
}

void PWR_SetValue(MenuItem* item, int value) {
    int maximum = item->words[W_MAXIMUM];
    // With a maximum of 0 or less the stored value is 0, but PWR_CoverWidth still gets the raw
    // value and shows a full bar when it is positive.
    item->words[W_VALUE] = maximum > 0 ? (value < 0 ? 0 : value > maximum ? maximum : value) : 0;
    if (item->elementCount >= 2)
        item->elements[1].width = int16_t(PWR_CoverWidth(item->words[W_LENGTH], maximum, value));
    MENU_LayoutItem(item);
}
