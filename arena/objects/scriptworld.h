// The match scene as the cut-scenes' scripts reach it: the characters and
// their animations, the match's actors, the faceoff spot, the puck and nets,
// the ice spotlights, bench figures, lights, camera rows, animated arena
// objects and doors, the presentation lighting and the screen transitions.
// The render manager binds it for the life of a match's scene.
#pragma once

void ARENA_BindScriptWorld();
void ARENA_UnbindScriptWorld();
