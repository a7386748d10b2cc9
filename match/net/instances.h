// The drawn goal nets: the arena world's instances "I_NorthNet" (the net at
// positive y) and "I_SouthNet" and their ice reflections, placed on the net
// actors every frame, and their draw entries, inside or outside by where the
// camera stands: from 4800 or more along the rink (behind a goal line) the
// outside draws are on, nearer the inside ones. A name the arena script lacks
// is skipped with a message; a missing net actor leaves its net where the
// script put it.
#pragma once

class CWorld;
struct CWorldInstance;
class CWorldDraw;

enum { NET_NORTH = 0, NET_NORTH_REFLECTION, NET_SOUTH, NET_SOUTH_REFLECTION, NET_INSTANCES };
enum { NET_NORTH_INSIDE = 0, NET_NORTH_OUTSIDE, NET_SOUTH_INSIDE, NET_SOUTH_OUTSIDE, NET_DRAWS };

// Finds the instances and draws in the arena world, makes the pose holders
// and registers the per-frame placement (at the world's update).
void NET_InitInstances();
void NET_ShutdownInstances();
// The next placement writes every instance's matrix (after a replay jump or
// a camera cut), even where its net has not moved.
void NET_FlagInstancesForUpdate();
// Re-lights both net models at the house-light level.
void NET_Relight(float level);

// The instance or draw found at set-up; null when none.
CWorldInstance* NET_GetInstance(int which);
CWorldDraw* NET_GetDraw(int which);
