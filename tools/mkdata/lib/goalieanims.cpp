/*
 * Answers which motion, side, length, flags and name belong to a goalie animation id. The ids and
 * their rows sit in one constant table, and goalie_anim_row searches it by bank and index
 * together. Nothing here changes at run time, so calls may come in any order.
 */
#include "tools/mkdata/lib/goalieanims.h"

namespace mkdata {

namespace {

// Marks the rows that repeat, here the stances and holds, all 30 frames long; rows without it have
// flags 0.
constexpr uint16_t CYC = 0x0010;

// Ties an id to its row. The index alone is not enough: 0x07 appears in banks 0x0B, 0x0E and 0x0F
// with different contents or uses.
struct Entry {
    int bank, index;
    GoalieAnimRow row;
};

// Each bank and index pair appears once, so the order of rows does not affect the result. Names do
// repeat: "gslide" serves 0x10 and 0x11 of bank 0x0F, which differ only in side, so a name cannot
// stand for an id. Every stepping row needs a side of 1 or -1, since 0 would give it no direction.
const Entry kRows[] = {
    // Bank 0x0B: his moves between the stances.
    {0x0b, 0x07, {GOALIEMOTION_STANCE, 1, 16, 0, "gturnset"}},
    {0x0b, 0x08, {GOALIEMOTION_STANCE, -1, 16, 0, "gturnrec"}},
    {0x0b, 0x0a, {GOALIEMOTION_DOWN, 0, 24, 0, "grelease"}},
    {0x0b, 0x14, {GOALIEMOTION_STEP, 1, 12, 0, "grecstep"}},
    {0x0b, 0x15, {GOALIEMOTION_STEP, -1, 12, 0, "grecstep"}},
    {0x0b, 0x16, {GOALIEMOTION_STEP, 1, 16, 0, "gshufrec"}},
    {0x0b, 0x17, {GOALIEMOTION_STEP, -1, 16, 0, "gshufrec"}},
    {0x0b, 0x18, {GOALIEMOTION_STEP, 1, 14, 0, "gshuffle"}},
    {0x0b, 0x19, {GOALIEMOTION_STEP, -1, 14, 0, "gshuffle"}},
    {0x0b, 0x22, {GOALIEMOTION_STANCE, 1, 20, 0, "gturn"}},
    {0x0b, 0x23, {GOALIEMOTION_DOWN, 0, 24, 0, "grecover"}},
    {0x0b, 0x24, {GOALIEMOTION_STANCE, 0, 16, 0, "gstandup"}},
    {0x0b, 0x25, {GOALIEMOTION_STANCE, 0, 30, CYC, "grechold"}},
    {0x0b, 0x26, {GOALIEMOTION_STEP, 1, 16, 0, "grecslide"}},
    {0x0b, 0x27, {GOALIEMOTION_STEP, -1, 16, 0, "grecslide"}},
    {0x0b, 0x29, {GOALIEMOTION_DOWN, 0, 24, 0, "gcover"}},
    // Bank 0x0C: the idles, each played to its end.
    {0x0c, 0x00, {GOALIEMOTION_STANCE, 0, 60, 0, "gidle"}},
    {0x0c, 0x02, {GOALIEMOTION_STANCE, 0, 45, 0, "gidle"}},
    {0x0c, 0x05, {GOALIEMOTION_STANCE, 0, 50, 0, "gidle"}},
    {0x0c, 0x0e, {GOALIEMOTION_STANCE, 0, 40, 0, "gidle"}},
    {0x0c, 0x12, {GOALIEMOTION_STANCE, 0, 55, 0, "gidle"}},
    {0x0c, 0x15, {GOALIEMOTION_STANCE, 0, 45, 0, "gidle"}},
    {0x0c, 0x1e, {GOALIEMOTION_STANCE, 0, 60, 0, "gidle"}},
    {0x0c, 0x20, {GOALIEMOTION_STANCE, 0, 50, 0, "gidle"}},
    // Bank 0x0E: the first post steps (an opponent carries the puck, or not).
    {0x0e, 0x07, {GOALIEMOTION_STEP, 1, 20, 0, "gpost"}},
    {0x0e, 0x08, {GOALIEMOTION_STEP, -1, 20, 0, "gpost"}},
    // Bank 0x0F: stances, slides, turns, the post, the catch, the poke.
    {0x0f, 0x00, {GOALIEMOTION_STANCE, 1, 16, 0, "gturnshuf"}},
    {0x0f, 0x01, {GOALIEMOTION_STANCE, -1, 16, 0, "gturnshuf"}},
    {0x0f, 0x02, {GOALIEMOTION_STANCE, 0, 30, CYC, "gstance"}},
    {0x0f, 0x05, {GOALIEMOTION_STANCE, 1, 20, 0, "gpost"}},
    {0x0f, 0x06, {GOALIEMOTION_STANCE, -1, 20, 0, "gpost"}},
    {0x0f, 0x07, {GOALIEMOTION_STEP, 1, 20, 0, "gpost"}},
    {0x0f, 0x08, {GOALIEMOTION_STEP, -1, 20, 0, "gpost"}},
    {0x0f, 0x09, {GOALIEMOTION_STANCE, 1, 20, 0, "gpost"}},
    {0x0f, 0x0a, {GOALIEMOTION_STANCE, -1, 20, 0, "gpost"}},
    {0x0f, 0x10, {GOALIEMOTION_STEP, 1, 16, 0, "gslide"}},
    {0x0f, 0x11, {GOALIEMOTION_STEP, -1, 16, 0, "gslide"}},
    {0x0f, 0x12, {GOALIEMOTION_STANCE, 1, 20, 0, "gturnback"}},
    {0x0f, 0x17, {GOALIEMOTION_DOWN, 0, 18, 0, "gcatch"}},
    {0x0f, 0x1a, {GOALIEMOTION_DOWN, 0, 30, CYC, "gcovhold"}},
    {0x0f, 0x22, {GOALIEMOTION_STEP, 1, 16, 0, "gslide"}},
    {0x0f, 0x23, {GOALIEMOTION_STEP, -1, 16, 0, "gslide"}},
    {0x0f, 0x36, {GOALIEMOTION_STANCE, 0, 30, CYC, "gstance"}},
    {0x0f, 0x37, {GOALIEMOTION_STANCE, 1, 30, CYC, "gstance"}},
    {0x0f, 0x38, {GOALIEMOTION_STANCE, -1, 30, CYC, "gstance"}},
    {0x0f, 0x39, {GOALIEMOTION_STANCE, 1, 30, CYC, "gstance"}},
    {0x0f, 0x3a, {GOALIEMOTION_STANCE, -1, 30, CYC, "gstance"}},
    {0x0f, 0x3d, {GOALIEMOTION_STEP, 1, 20, 0, "gtopost"}},
    {0x0f, 0x3e, {GOALIEMOTION_STEP, -1, 20, 0, "gtopost"}},
    {0x0f, 0x4d, {GOALIEMOTION_DOWN, 1, 14, 0, "gpoke"}},
};

} // namespace

// Walks the table from the top and stops at the first match. Bank 0x0F with index 0x4D gives a
// downward motion, side 1, 14 frames, no flags and "gpoke"; index 0x4E of that bank has no row.
bool goalie_anim_row(int bank, int index, GoalieAnimRow* out) {
    for (const Entry& e : kRows)
        if (e.bank == bank && e.index == index) {
            // A null out is allowed, for callers that only ask whether the id exists. The copied
            // name points at a string literal, so it stays valid and must not be freed.
            if (out) *out = e.row;
            return true;
        }
    // On a miss *out is left as it was, so the caller must check the result before reading it.
    return false;
}

} // namespace mkdata
