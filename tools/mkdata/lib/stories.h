// The story scripts: the 24 ".std" state diagrams of "stories.viv" (row
// 276), small stories that between them name every condition, every
// highlight letter and the "NONE" sequence.
#pragma once
#include "tools/mkdata/lib/archive.h"

#include <string>
#include <vector>

namespace mkdata {

class GameTree;

constexpr int STORIES_VIV = 276;

// The scripts, by file name, in the order the builder loads them.
std::vector<ArchiveEntry> story_scripts();

bool build_stories(GameTree& tree, std::string* error);

} // namespace mkdata
