// The scroll bar slider: two step arrows, a track that pages toward the
// pointer and a thumb dragged along it. Children 0 back arrow, 1 forward
// arrow, 2 track, 4 thumb (3 and 5 stay empty).
#pragma once
#include "frontend/menu/types.h"

void SLD_Make(MenuItem* item, int vertical, int x, int y, int length, int total, int visible,
              MenuItemHandler handler);
void SLD_SetPosition(MenuItem* item, int position);
int SLD_GetPosition(const MenuItem* item);
int SLD_GetMaximum(const MenuItem* item);
void SLD_PageStep(MenuItem* item, int direction);
void SLD_SetRange(MenuItem* item, int total, int visible);
