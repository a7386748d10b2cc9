// The story scripts: the 24 ".std" state diagrams of "stories.viv" (row
// 276), small stories that between them name every condition, every
// highlight letter and the "NONE" sequence. At a period's end the goalies,
// the teams and the expected stars tell where their stories stand: with
// the cut-scenes off those are the stories the commentary hears. They rank
// above the period's own scenes: the next period's start goes to the head of
// the queue and can end the telling after the first few.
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
