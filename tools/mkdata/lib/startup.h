// What the program shows before its first menu and on its way out: the three
// movies ("KRVINT.MAD", "QVRORURU.MAD", "XSELL.MAD", game files 262-264 in
// "VIDEO"), the legal and title pictures ("LICENSE.FSH", "TITLE.FSH" in
// "BG.VIV") and the FRONT texts these screens print.
#pragma once

#include "tools/mkdata/lib/gametree.h"

#include <string>
#include <vector>

namespace mkdata {

// Movie n (262-264): 320 x 240, 15 frames a second, a key frame a second,
// three seconds; 263 carries a sound track. Empty for another number.
Bytes startup_movie(int row);
// The frames and the sound chunks of a movie, interleaved: the sound's
// header chunks first, then each frame's chunk followed by the sound chunks
// that start before the next frame is due.
Bytes interleave_movie(const Bytes& video, const Bytes& sound, int32_t duration);
// "LICENSE.FSH" or "TITLE.FSH"; empty for another name.
Bytes startup_picture(const std::string& name);
// Puts the start-up screens' texts into a FRONT bank of the language.
void startup_front_strings(std::vector<std::string>& strings, int language);
bool build_startup(GameTree& tree, std::string* error);

} // namespace mkdata
