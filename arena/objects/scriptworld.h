// What the cut-scenes' scripts move in the arena: the four animated arena
// objects (with their lamps) and the bench figures; their camera moves name
// what the scene's camera shows (its view flags). The render manager
// hands this to the set plays for the length of a match's scene.
#pragma once

void ARENA_BindScriptWorld();
void ARENA_UnbindScriptWorld();
