// The memory viewer's display on the graphics library.
#pragma once

// Fills the viewer's display hooks with the current draw target: its size,
// filled rectangles and shapes; showing a page flips a driver buffer.
void MEMVIEW_usegraphics();
