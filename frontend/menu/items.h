// Item levels, focus and the pointer: the items of the open screen (level 0)
// and of up to five pop-ups over it, which item has the focus, pointer
// events turned into item events, layout, drawing into dirty rectangles,
// the clip stack, the hint line and dragging.
#pragma once
#include "frontend/menu/types.h"

struct WINDOW;

MenuItem* MENU_AllocItems(int count, int flags);
void MENU_LinkParents(MenuItem* items, int count, MenuItem* parent);
void MENU_OpenScreen(MenuItem* items, int count);
void MENU_CloseScreen();
// 0 (nothing done) without items or with five pop-ups open.
int MENU_OpenPopup(MenuItem* items, int count, int ignored, int32_t data, MenuCloseCallback close);
// A task: closes the top pop-up; its key identifies the caller.
int MENU_ClosePopup(MenuTaskRecord* record);
// The top pop-up's key function: set after opening it, it gets each key
// event while its level is on top (from the next input on), before the
// screen's input handlers; closing the level drops it.
void MENU_SetPopupKeys(MenuInputHandler keys);
void MENU_PopupKeys(MenuEvent* event);
void MENU_FreeItems(MenuItem* items, int count);
void MENU_ReleaseItems(MenuItem* items, int count);

void SetCurrentItem(MenuItem* item);
MenuItem* MENU_GetCurrentItem();
// Gives an item the focus as the pointer would (its sound, hint and pointer
// kind); the one with the focus loses it.
void MENU_FocusItem(MenuItem* item);
// The items of the top level that can take the focus, in order (children
// before their parent's next sibling); at most max, the count returned.
int MENU_FocusableItems(MenuItem** out, int max);
MenuItem* MENU_GetScreenItems();
int MENU_GetScreenItemCount();
MenuItem* MENU_GetPopupItems();
int MENU_GetPopupItemCount();
int MENU_GetPopupDepth();
void MENU_GetAbsoluteOffset(const MenuItem* item, int point[2]);
// The kind, extra and action handlers in that order, results or'ed.
int MENU_SendEvent(MenuItem* item, int event);

void MENU_LayoutItem(MenuItem* item);
void MENU_LayoutItems(MenuItem* items, int count);
void MENU_LayoutAll();
void MENU_RedrawItem(const MenuItem* item);
void MENU_RedrawItems(const MenuItem* items, int count);
void MENU_ShowItem(MenuItem* item);
void MENU_HideItem(MenuItem* item);
void MENU_DisableItem(MenuItem* item);
void MENU_SetItemVisible(MenuItem* item, int visible);
void MENU_SetItemSelectable(MenuItem* item, int selectable);

// The clip rectangle of the drawing in progress ({x0, y0, x1, y1}, the ends
// outside), and the stack of four saved ones above it.
int MENU_PushClip(const MenuRect* rect);
int MENU_PopClip();
void MENU_ResetClip(const MenuRect* rect);
MenuRect MENU_CurrentClip();

void MENU_ShowHint(const char* text);
void MENU_ShowStatusText(const char* text);
const char* MENU_GetHint();

void MENU_BeginDrag(MenuItem* item, int x, int y);
void MENU_DragTo(int x, int y);
void MENU_EndDrag(int x, int y);
MenuItem* MENU_GetDragItem();
MenuItem* MENU_GetDragParent();
void MENU_SetDragTarget(int32_t target);
int32_t MENU_GetDragTarget();

int MENU_PointerHandler(MenuEvent* event);
// Draws one dirty rectangle into the target window.
void MENU_DrawRect(WINDOW* target, int x, int y, int width, int height);
// The front-end sound cue of an item's sound set for one of: 0 focus gained,
// 1 left press, 2 left release, 3 right press, 4 right release; -1 none.
int MENU_SoundSetCue(int set, int what);
// Where an item sits (for the log): its level, and its index path in
// "index.index" form; -1 when it is in no level.
int MENU_ItemLevel(const MenuItem* item, char* path, int size);
