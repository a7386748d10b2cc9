// The replay target cue: a marker on the ice that the replay screens can
// show where the replay camera stood. The render manager draws it once a
// frame through the main view's camera.
#pragma once

// Stores camera row 0's camera position as the cue and shows it.
void REPLAY_SetTargetCue();
void REPLAY_ShowTargetCue();
void REPLAY_HideTargetCue();
bool REPLAY_TargetCueShown();
// Draws the marker when shown and at least 50 units in front of the camera
// the render manager set last.
void REPLAY_DrawTargetCue();
// The number of times the marker was drawn (tests).
int REPLAY_TargetCueDraws();
