// The arena's world: its world scripts ("arena.wms", "INTL_arena.wms"), the
// models they name in the arena's own units (48 to the foot, the rink's
// length along z) packed into the fast-load pack "fastload.viv", and the
// texture shapes of "arena.fsh", all inside the arena archive.
#pragma once

#include "tools/mkdata/lib/archive.h"
#include "tools/mkdata/lib/models.h"

#include <string>
#include <vector>

namespace mkdata {

class GameTree;

// Arena units per centimetre: 48 to the foot.
constexpr float ARENA_UNITS_PER_CM = 48.0f / 30.48f;

// A model of centimetres in arena units; turned, its x (the rink's length in
// the model) becomes z.
PliModelDesc arena_units(PliModelDesc model, bool turn);
// The puck at level 0 (coarsest), 1 or 2, in world units.
PliModelDesc puck_model(int level);

// The script text.
std::string arena_world_script(bool international);
// The models by the names the scripts give them, unpacked.
std::vector<ArchiveEntry> arena_models();
// The fast-load pack: every model packed.
Bytes arena_fastload();
// The shapes the scripts' texture names: the ice and a centre logo.
Bytes arena_textures();

bool build_world(GameTree& tree, std::string* error);

} // namespace mkdata
