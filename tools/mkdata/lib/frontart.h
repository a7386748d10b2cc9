// The front end's pictures: the widget kit's three shape files
// ("btnshape.fsh", "btnframe.fsh", "btnnavi.fsh", game files 5-7), the
// loading picture "E3.fsh" (in "CITYSHOT.VIV", game file 279), the banner
// file "banner.fsh" and the screens' background files in "BG.VIV". Plain
// drawn art: bevelled boxes, arrows, ticks and crosses, each animation frame
// a step brighter than the one before, so that a screenshot shows which
// frame is up.
#pragma once

#include "tools/mkdata/lib/gametree.h"

#include <string>
#include <vector>

namespace mkdata {

// A file by name ("btnshape.fsh", "btnframe.fsh", "btnnavi.fsh", "E3.fsh",
// "banner.fsh", or a background file); empty for another name.
Bytes front_art_file(const std::string& name);
// The background files, one for each screen of the front end.
const std::vector<std::string>& front_backgrounds();
bool build_front_art(GameTree& tree, std::string* error);

} // namespace mkdata
