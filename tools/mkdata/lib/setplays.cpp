#include "tools/mkdata/lib/setplays.h"

#include "tools/mkdata/lib/gametree.h"

namespace mkdata {

Bytes make_setplay_index() {
    return Bytes(4, 0);
}

bool build_setplays(GameTree& tree, std::string*) {
    tree.put_in_folder(0, "scraiind.bin", make_setplay_index());
    tree.put_in_folder(0, "scrai.bin", Bytes());
    return true;
}

} // namespace mkdata
