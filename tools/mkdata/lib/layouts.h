// Layout files: each object's name, position and size, written in either
// dialect the front end reads (the PARSE dialect, "[Section0]" first, or a
// DAFI text), and the layouts the game ships in "LAY.VIV".
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <string>
#include <vector>

namespace mkdata {

class GameTree;

struct LayoutObject {
    std::string name;
    int x, y, width, height;
};

enum class LayoutDialect { Parse, Dafi };

Bytes layout_file(const std::vector<LayoutObject>& objects, LayoutDialect dialect);
// Every object the controller set-up screen places ("conset.lay").
const std::vector<LayoutObject>& conset_layout();
bool build_layouts(GameTree& tree, std::string* error);

} // namespace mkdata
