// The arena's data files that the match reads.
#include "tools/mkdata/lib/gametree.h"
#include "tools/mkdata/lib/rip.h"

namespace mkdata {

bool build_arena_meshes(GameTree& tree, std::string* error) {
    Bytes collnet = make_collnet();
    if (collnet.empty()) {
        *error = "collnet.rip";
        return false;
    }
    tree.put_in_row_archive(275, "collnet.rip", std::move(collnet)); // ARENAPC.VIV
    return true;
}

} // namespace mkdata
