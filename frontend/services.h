// What the arena asks of the front end: the loading screen's progress while
// the match loads, and the 2D panels queued for the frame, drawn before each
// page flip. The lower subsystems include this header and no other of the
// front end's; the pieces not built yet stand behind it (frontend/standin/).
#pragma once
// The panel layer and its drawing calls, which the broadcast overlays draw with.
#include "frontend/grover/grover.h"

// 0-100 draws the loading screen's stage; above 100 releases it. The page
// flip's result, 0 when nothing was drawn.
int ShowLoadingProgress(int percent);
void GROVER_DrawQueued();
// The panel layer: reset by the match's scene set-up, emptied by its
// shutdown, drawn by the render manager's overlay pass after the 3D scene on
// a screen of the given size.
void GROVER_Init();
void GROVER_CloseAllPanels();
void GROVER_SetScreenSize(int width, int height);
void GROVER_Render();
