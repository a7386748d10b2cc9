// The set-play scripts the game reads: an index of no scripts
// ("scraiind.bin", a count of 0) and no code ("scrai.bin"), in the game
// folder. Nothing in the game starts a set play.
#pragma once
#include "tools/mkdata/lib/archive.h"

#include <string>

namespace mkdata {

class GameTree;

Bytes make_setplay_index();
bool build_setplays(GameTree& tree, std::string* error);

} // namespace mkdata
