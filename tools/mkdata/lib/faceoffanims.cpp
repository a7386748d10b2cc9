/*
 * Looks up a bank and index pair and describes the faceoff motion it plays: draws come from a
 * table, the other motions from the branches after it. The result is built in a local and copied
 * out only on a match, so an unknown pair leaves the caller's struct untouched.
 */
#include "tools/mkdata/lib/faceoffanims.h"

namespace mkdata {

bool faceoff_anim(int bank, int index, FaceoffAnim* out) {
    FaceoffAnim a{};
    // The draws: the stick reaches the puck at the win frame and sweeps it
    // back by the release frame; the side says which way.
    struct Draw {
        int bank, index, win, release, side;
    };
    // Side can also be 0, as in the 0x2F row.
    static const Draw kDraws[] = {
        {0x16, 0x30, 9, 12, 1}, {0x16, 0x2F, 7, 9, 0}, {0x16, 0x31, 9, 12, -1},
        {0x12, 0x21, 5, 14, 1}, {0x12, 0x22, 4, 14, -1},
    };
    for (const Draw& d : kDraws)
        if (d.bank == bank && d.index == index) {
            a.motion = FM_DRAW;
            a.side = d.side;
            a.win = d.win;
            a.release = d.release;
            // Eight frames follow the release: a release at 12 gives 20 frames, one at 14 gives
            // 22.
            a.frames = d.release + 8;
            *out = a;
            return true;
        }
    if (bank == 0x16 && index == 0xB5) {
        a.motion = FM_STANCE, a.frames = 30, a.loop = true;
    } else if (bank == 0x0E && index == 0x09) {
        a.motion = FM_GOALIESTANCE, a.frames = 30, a.loop = true;
    } else if (bank == 0x18 && index == 2) {
        a.motion = FM_REFSTAND, a.frames = 30, a.loop = true;
    } else if (bank == 0x18 && index == 7) {
        a.motion = FM_DROP, a.frames = FACEOFF_DROP_FRAMES;
        // The event's frame, 11, must stay below the motion's 30 frames.
        a.events.push_back({uint16_t(FACEOFF_DROP_RELEASE), 1, FACEOFF_DROP_EVENT, 0});
    } else if (bank == 0x19 && (index == 1 || index == 2)) {
        a.motion = index == 2 ? FM_ARMUP : FM_ARMDOWN, a.frames = 30, a.hold = true;
    } else {
        return false;
    }
    *out = a;
    return true;
}

} // namespace mkdata
