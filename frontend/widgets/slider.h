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

// The value slider of option screens: steps values (0..steps-1) set with the
// arrows or by dragging the thumb over a track of width less the arrows;
// children 0 and 1 the arrows, 2 the track, 3 the default marker, 4 the
// thumb, 5 the caption (at -offset; hidden without one).
void SLD_MakeValue(MenuItem* item, int x, int y, int width, int steps, int value, const char* caption,
                   int captionOffset, MenuItemHandler handler);
void SLD_SetValue(MenuItem* item, int value);
// FRONT string n as the hint of both arrows and the thumb.
void SLD_SetHints(MenuItem* item, int hint);
// Arrows, track and thumb at half alpha, the caption grey, no input.
void SLD_Disable(MenuItem* item);
// The default marker at value's place on the track; -1 hides it.
void SLD_SetDefault(MenuItem* item, int value);
