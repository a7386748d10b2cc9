// The main menu's pictures and texts: the 139 table shapes that follow the
// three backdrop strips of "mainmenu.fsh" (entry opening, highlight, pulse
// and closing frames, the alternating and looping animations, the title
// picture, the two carousel pictures and 32 flying logos of assorted sizes),
// and the FRONT strings of the menu, its bar and its option lists.
#pragma once

#include "tools/mkdata/lib/shapes.h"

#include <string>
#include <vector>

namespace mkdata {

constexpr int MAINMENU_TABLESHAPES = 139;
// The title picture's colour (table row 104), solid over its whole box.
constexpr uint32_t MAINMENU_TITLECOLOUR = 0xFFE8B020;

std::vector<FshShape> mainmenu_shapes();
void mainmenu_front_strings(std::vector<std::string>& strings, int language);

} // namespace mkdata
