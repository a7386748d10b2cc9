// The kit's names as the in-game screens call them: thin forms over the
// items, screens, side callbacks and pointer of the kit.
#include "frontend/grover/grover.h"
#include "frontend/ingame/ingame.h"
#include "sys/mem/mem.h"

#include <cstring>

namespace {

// The screen that follows a side's closed screen, opened by the follow-up.
struct NextScreen {
    GMScreenFn screen;
    int values[3];
};
// One slot a side. A non-null screen marks a change in progress, which GMNextScreenGone tests once
// the old panel has gone.
NextScreen g_next[2];

void open_next(MenuTaskRecord* data) {
    const int side = data->value3 & 1;
    // The slot is copied and emptied before the call, so the called function may ask for yet
    // another screen on the same side without that request being wiped.
    NextScreen next = g_next[side];
    g_next[side] = NextScreen{};
    if (next.screen) next.screen(side, next.values[0], next.values[1], next.values[2]);
}

void close_for_next(MenuTaskRecord* context) {
    GMCloseScreen(context->value3 & 1);
}

} // namespace

MenuItem* GMNewItems(int count, const char* blockName) {
    if (count <= 0) return nullptr;
    auto* items = static_cast<MenuItem*>(MEM_alloc(blockName ? blockName : "", int(sizeof(MenuItem)) * count, 0));
    if (!items) return nullptr;
    std::memset(static_cast<void*>(items), 0, sizeof(MenuItem) * size_t(count));
    // The memory has just been zeroed, so item 0 is the one item that starts with a flag.
    items[0].flags = GMF_OWNER;
    return items;
}

void GMInitButton(MenuItem* item, int x, int y, int width, int height, const char* text, int value, int align,
                  MenuItemHandler handler) {
    GMInitButton(item, x, y, align, width, height, text, 0, handler);
    // The value lives in the user byte of the flags: bits outside GMF_USERBYTE are cut off, and
    // the other flags stay as the init call left them.
    item->flags = (item->flags & ~GMF_USERBYTE) | (uint32_t(value) & GMF_USERBYTE);
}

void GMGreyItem(MenuItem* item) {
    if (item->kind == GMTAG_GTG)
        GMDisableChoice(item);
    else if (item->kind == GMTAG_GVL)
        GMDisableSlider(item);
    else
        GMDisableButton(item);
}

void GMNextScreen(int side, GMScreenFn screen, int value1, int value2, int value3) {
    side &= 1;
    g_next[side] = NextScreen{screen, {value1, value2, value3}};
    GMSetFollowUp(open_next, value1, value2, value3, side);
    // With no screen up there is no panel whose going could set off the follow-up, so it is
    // requested at once.
    if (!GMGetScreenItems(side)) {
        GMRequestFollowUp(side);
        return;
    }
    // The follow-up is asked for once the panel has gone (GMNextScreenGone).
    MenuTaskRecord context{0, 0, 0, side};
    // The handler goes in before the request, because GMSetCloseHandler clears a pending close
    // request. It copies the context, so a local will do.
    GMSetCloseHandler(close_for_next, &context);
    GMRequestClose(side);
}

void GMNextScreenGone(int side) {
    if (g_next[side & 1].screen) GMRequestFollowUp(side & 1);
}

void GMSetCloseCallback(int side, GMCallback callback) {
    MenuTaskRecord context{0, 0, 0, side & 1};
    GMSetCloseHandler(callback, &context);
}

void GMAttachPanel(int side, int panel) {
    GMSetPanel(side & 1, panel);
}

void GMClosePanel(int side) {
    const int panel = GMGetPanel(side & 1);
    if (panel >= 0) GROVER_ClosePanel(panel);
}

void GMAddSideCallback(int side, GMCallback function, int key, int value1, int value2) {
    GMAddSideCallbackEx(side, function, key, value1, value2, side);
}

void GMSetIdleCallback(GMWatcher callback) {
    GMSetPointerWatcher(callback);
}

void GMSetIdleTime(int milliseconds) {
    GMSetIdleTimeout(milliseconds);
}
