// The sprites of the arena's effects: the smoke puff "POOF" and the skate
// spray "SPRA" that go into every puck texture ("T_Puck"), and the ice
// spotlights "SPOT" (the rotating spots' gobo) and "SP02" (the follow
// spots' round pool) that go into "icex.fsh" ("T_Icex").
#pragma once

#include "tools/mkdata/lib/shapes.h"

namespace mkdata {

// 1-5-5-5 shapes, clear (alpha 0) outside their disc.
FshShape effect_puff();
FshShape effect_spray();
// White fading to black toward the rim, opaque in the disc: they are added
// onto the ice.
FshShape effect_spot();
FshShape effect_followspot();

} // namespace mkdata
