// The screen transitions' shapes: "krvtrans.fsh" holds the league's logo that
// the logo blow-outs and the game-story flights carry over the screen.
#pragma once

#include "tools/mkdata/lib/archive.h"

namespace mkdata {

// "krvtrans.fsh": "LOGO", 128 x 128 in 4-4-4-4 with a transparent surround.
Bytes transition_shapes();

} // namespace mkdata
