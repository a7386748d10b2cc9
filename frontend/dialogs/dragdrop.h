// Drag and drop ("DRG"): an item taken with the pointer follows it and
// lands on a drop target of its group, or slides back home; and the
// marquee ("MMQ"), copies of a text drifting across a clipped box.
#pragma once
#include "frontend/menu/types.h"

constexpr uint32_t KIND_DRG = 'D' | 'R' << 8 | 'G' << 16, KIND_MMQ = 'M' | 'M' << 8 | 'Q' << 16;
// Target events.
enum : int { DRG_LANDED = 22, DRG_ENTER = 23, DRG_LEAVE = 24, DRG_TAKEN = 25, DRG_DONE = 65, DRG_ASK = 84 };

// A grab point of (0, 0): the item is held where the pointer took it.
void DRG_MakeDraggable(MenuItem* item, int group, int grabX, int grabY);
void DRG_MakeTarget(MenuItem* item, int group, int dropX, int dropY);
// The last target of the dragged item's group under (x, y).
MenuItem* DRG_FindTarget(MenuItem* items, int count, int x, int y);
// The target the last drop landed on (null: none; the item went home).
MenuItem* DRG_LastTarget();
// Slide steps the last drop took (tests).
int DRG_LastSlideSteps();

void MMQ_Make(MenuItem* item, const char* text, int x, int y, int width, int height, int lines);
void MMQ_Start(MenuItem* item);
void MMQ_Stop(MenuItem* item);
// The x and y of a line's text (tests), relative to the box.
void MMQ_LinePosition(const MenuItem* item, int line, int* x, int* y);
