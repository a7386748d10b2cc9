/*
 * Loads a layout text from the layout archive and builds menu items at the positions it names.
 * Each placing function looks its name up through position and hands the coordinates to the maker
 * of that kind of item, so a layout should be loaded before items are placed.
 */
#include "frontend/data/layout.h"

#include "frontend/menu/elements.h"
#include "frontend/widgets/items.h"
#include "frontend/widgets/slider.h"
#include "gfx/window/window.h"
#include "shell/gamefile/gamefile.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <cstdio>

namespace {

// Zeroed first, so a name for which LAYOUT_GetPosition writes nothing puts the item at (0, 0)
// instead of at indeterminate coordinates.
void position(const char* name, int* x, int* y) {
    *x = *y = 0;
    LAYOUT_GetPosition(name, x, y);
}

} // namespace

int LAYOUT_Load(const char* name) {
    // Runs before the name is checked, so a null name or a failed load also drops the previous
    // layout.
    LAYOUT_Free();
    if (!name) return 0;
    GAMEFILE_OpenArchive(LAYOUT_ARCHIVE);
    int size = 0;
    void* block = FILE_tryloadwithsize(name, &size, 0);
    if (!block) {
        std::fprintf(stderr, "LAYOUT_Load - cannot load %s\n", name);
        return 0;
    }
    int ok = LAYOUT_LoadText(static_cast<const char*>(block), size);
    MEM_free(block);
    return ok;
}

void LAYOUT_PlacePicture(MenuItem* item, const char* name, WINDOW* picture, MenuItemHandler handler) {
    int x, y;
    position(name, &x, &y);
    if (picture)
        ITEM_MakeOpaqueWindow(item, x, y, 0, picture, 0, 2, handler);
    else
        ITEM_Init(item, x, y, 0, handler);
    // The item ended up without an element to hold the picture, so the window is destroyed here;
    // the caller must not use it afterwards.
    if (picture && !item->elementCount) WINDOW_destroy(picture);
    if (!handler) item->flags &= ~(ITEM_HITTABLE | ITEM_ENABLED);
}

void LAYOUT_PlaceText(MenuItem* item, const char* name, const char* text, int font, int align,
                      MenuItemHandler handler) {
    int x, y;
    position(name, &x, &y);
    ITEM_MakeText(item, x, y, align, text, font, 0, handler);
}

void LAYOUT_PlaceTextAt(MenuItem* item, const char* name, const char* text, int dx, int dy, int font, int align) {
    LAYOUT_PlaceText(item, name, text, font, align, nullptr);
    // The offsets are added once the item is made, and the sums must fit in 16 bits.
    item->posX = int16_t(item->posX + dx);
    item->posY = int16_t(item->posY + dy);
}

void LAYOUT_PlaceToggle(MenuItem* item, const char* name, const char* const labels[2], int index,
                        MenuItemHandler handler) {
    int x, y;
    position(name, &x, &y);
    TGL_Make(item, labels, index, nullptr, 0, 0, x, y, handler);
}

void LAYOUT_PlaceSlider(MenuItem* item, const char* name, int vertical, int length, int total, int visible,
                        MenuItemHandler handler) {
    int x, y;
    position(name, &x, &y);
    SLD_Make(item, vertical, x, y, length, total, visible, handler);
}

void LAYOUT_PlaceSwapper(MenuItem* item, const char* name, const char* const* values, int count, int index,
                         MenuItemHandler handler) {
    int x, y;
    position(name, &x, &y);
    // The index is passed on without a check against count.
    LDR_Make(item, values, nullptr, 0, count, 0, index, 2, 0, x, y, handler);
}
