// What the ice surface of the arena needs beyond the rink itself: the
// boards mirrored below the ice (their reflection) and the texture
// "T_Icex" with the scratch shape "SCRH" and the ice spotlights' "SPOT" and
// "SP02".
#pragma once

#include "tools/mkdata/lib/models.h"
#include "tools/mkdata/lib/pack.h"

namespace mkdata {

// A model's reflection in the ice: heights negated, seen from both sides.
PliModelDesc ice_reflection(PliModelDesc model);
// "icex.fsh": the scratch shape "SCRH", fine bright strokes on black (it is
// added onto the ice), and the spotlights' pools.
Bytes icex_texture();

} // namespace mkdata
