// The texts of the in-game windows, line menus, controller set-up and
// challenge points screen (game-text bank), and the playing hints of the
// hint bank.
#pragma once
#include <string>
#include <vector>

namespace mkdata {

// Fills the in-game screens' ids of a game-text bank (kept as they are when
// another part has already named them).
void ingame_text_strings(std::vector<std::string>& bank, int language);
// The hint bank: 26 playing hints.
std::vector<std::string> hint_strings(int language);

} // namespace mkdata
