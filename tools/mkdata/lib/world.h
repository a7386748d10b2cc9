// The arena's world: its world scripts ("arena.wms", "INTL_arena.wms"), the
// models they name in the arena's own units (48 to the foot, the rink's
// length along z) packed into the fast-load pack "fastload.viv" with the
// numbered geometry variants of the scoreboard, roof and banners, and the
// numbered texture variants (ice and centre logo, kick plate, seats, roof,
// scoreboard, puck), all inside the arena archive. Every number the arena
// table gives a variant variable has its file, tinted by the number.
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
// The variant texture files the scripts name ("ice_07.fsh" and the like):
// one for every number the arena table gives each texture variable.
std::vector<ArchiveEntry> arena_textures();

bool build_world(GameTree& tree, std::string* error);

} // namespace mkdata
