// The broadcast overlays' data: the overlay archive "UGIALL.VIV" (frames,
// caps, meters, the league emblem, the face frames, the controller, card,
// replay and network shapes, each team's logos as "home4_NN.fsh" and
// "away4_NN.fsh"), the face archive "UGIFACE.VIV", the caption archive
// "overlays.viv" with "GOALIE.UGG", "PLAYER.UGG" and "TEAM.UGG", and the
// game texts the overlays and captions show.
#pragma once
#include "tools/mkdata/lib/archive.h"

#include <string>
#include <vector>

namespace mkdata {

class GameTree;

// The entries of the overlay archive (shape files, packed).
std::vector<ArchiveEntry> overlay_shape_files();
// The face archive's entries ("9999.fsh", the face of players without one).
std::vector<ArchiveEntry> overlay_face_files();
// The three caption files, unpacked, in class order (goalie, skater, team).
std::vector<Bytes> overlay_caption_files();
// The caption archive: the three files packed.
Bytes overlay_caption_archive();
// The game-text bank's strings in a language (0-5).
std::vector<std::string> game_text_strings(int language);

bool build_overlays(GameTree& tree, std::string* error);

} // namespace mkdata
