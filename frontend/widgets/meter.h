// The meter bar: caps and a dark red to yellow gradient composed into a
// window, and a black cover over the part above the value.
#pragma once
#include "frontend/menu/types.h"

// Direction 2 puts the bar's right end at x and fills from the right.
void PWR_Make(MenuItem* item, int x, int y, int width, int ignored, int maximum, int value, int direction);
void PWR_SetValue(MenuItem* item, int value);
