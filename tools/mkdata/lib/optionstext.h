// The FRONT strings of the options dialog: its tabs, the labels, hints and
// value texts of the option lines, its questions and the menu tunes pop-up.
#pragma once

#include <string>
#include <vector>

namespace mkdata {

// Fills the dialog's strings that are still empty (English in every language).
void options_front_strings(std::vector<std::string>& strings, int language);

} // namespace mkdata
