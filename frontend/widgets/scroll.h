// The scroll list: a window of rows out of an item array, driven by a
// scroll bar slider. Child 0 is the viewport holding the rows, child 1 the
// slider. Rows keep their own enabled state while scrolled out of view.
#pragma once
#include "frontend/menu/types.h"

// 1 without a list item, else 0.
int SCL_Make(MenuItem* list, MenuItem* items, int count, int x, int y, int across, int along, int vertical,
             int shown);
void SCL_SetFirst(MenuItem* list, int row);
int SCL_GetFirst(const MenuItem* list);
void SCL_SetCounts(MenuItem* list, int total, int shown);
// Replaces the listed rows (the list does not free the old ones): the first
// shown rows visible, the counts and the bar follow, the first row is 0.
void SCL_SetItems(MenuItem* list, MenuItem* items, int count, int shown);
// Frees the listed rows (they belong to the screen that built them).
void SCL_FreeItems(MenuItem* list);
