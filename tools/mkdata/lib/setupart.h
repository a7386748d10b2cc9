// The controller set-up's pictures ("controllers.fsh", game file 10: the
// keyboard and joypad pictures, the slot pictures, the arrows, the ready
// animations and the binding buttons), the credits ("CREDITS.VIV": one page
// of text a entry, with the layout tags) and the FRONT texts of the set-up,
// user records, controls and credits screens.
#pragma once

#include "tools/mkdata/lib/gametree.h"

#include <string>
#include <vector>

namespace mkdata {

Bytes controllers_file();
// The credit pages (CR LF lines) and the archive holding them.
std::vector<std::string> credit_pages();
Bytes credits_file();
// Sets the texts that are still empty in a FRONT bank of the language.
void setup_front_strings(std::vector<std::string>& strings, int language);
bool build_setup_art(GameTree& tree, std::string* error);

} // namespace mkdata
