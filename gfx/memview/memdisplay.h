// The memory viewer's display on the graphics library.
#pragma once

// Fills the viewer's display hooks with the current draw target: its size,
// text in the built-in 8 x 8 font, filled rectangles and shapes; showing a
// page flips a driver buffer. The default font's start installs them.
void MEMVIEW_usegraphics();
