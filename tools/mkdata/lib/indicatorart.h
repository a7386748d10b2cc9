// The player indicators' shapes: "plyrind.fsh" holds the ring under a
// user's skater ("RNG0", with three notches so that its turn shows), the
// second ring ("RNG1"), the off-screen arrow ("arrw") and the four icons
// beside a name ("bigh", "bigs", "acur", "hero"). The rings and the arrow
// are white and take their colour from the vertices.
#pragma once

#include "tools/mkdata/lib/archive.h"

namespace mkdata {

// "plyrind.fsh": 64 x 64 rings, a 16 x 16 arrow pointing right and 16 x 16
// icons, all 32-bit with a transparent surround.
Bytes indicator_shapes();

} // namespace mkdata
