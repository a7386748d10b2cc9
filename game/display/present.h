// Shows the software rasteriser's frames in the main window: the rasteriser
// hands each finished frame to the host that loaded it, and the host puts it
// on the screen through the window layer.
#pragma once

// Installs the presenter once the rasteriser library is loaded (the driver
// loads it by name at init); 1 when installed, 0 when it is not loaded.
int DISPLAY_hookpresent();
// Shows again a front buffer that was drawn into since the last present.
void DISPLAY_refresh();
void DISPLAY_unhookpresent();
