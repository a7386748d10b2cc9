// The data builder: writes every file the game reads, from our own sources.
#pragma once
#include <string>

namespace mkdata {

// Writes the whole data tree under root; false (with a message on stderr) on failure.
bool build_all(const std::string& root);

}  // namespace mkdata
