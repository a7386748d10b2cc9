/*
 * Turns the front end's sound ids into sound layer events through a fixed table, and records what
 * was played so that it can be read back.
 */
#include "frontend/widgets/sounds.h"

#include "frontend/menu/kit.h"
#include "sound/game/aud.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct SoundRow {
    int event, value;
};
// Ids 11-14 are quiet on purpose: the sets that name them stay silent.
constexpr SoundRow ROWS[FE_SOUNDS] = {
    {70, -1}, {72, -1}, {71, -1}, {83, -1}, {69, -1},  {66, -1},  {67, 50}, {68, -1},
    {67, -1}, {65, -1}, {73, -1}, {-1, -1}, {-1, -1},  {-1, -1},  {-1, -1}, {123, -1},
    {124, -1}, {124, -1}, {139, 0}, {139, 1}, {57, -1}, {56, -1}, {57, -1},
};

std::vector<int> g_played;

// A negative event is neither played nor recorded. Recording stops at 4096 entries until the list
// is cleared, while playing goes on. Id 6 with value 50 is stored as 6050, id 5 without a value as
// 5999.
int play(int id, int event, bool withValue, int value) {
    if (event < 0) return 0;
    if (g_played.size() < 4096) g_played.push_back(id * 1000 + (withValue ? value % 1000 : 999));
    FELOG_Line("sound %d", id);
    if (!withValue) {
        AUD_PlayEvent(event);
    } else {
        const int32_t word = value;
        AUD_PlayEvent(event, 1, &word);
    }
    return 1;
}

} // namespace

int FE_SoundEvent(int id, int* value) {
    if (value) *value = -1;
    if (id < 0 || id >= FE_SOUNDS) return -1;
    if (value) *value = ROWS[id].value;
    return ROWS[id].event;
}

int FE_PlaySound(int id) {
    int value;
    int event = FE_SoundEvent(id, &value);
    // A fixed value of 0 is still a value, as in row 18; only a negative one means none.
    return play(id, event, value >= 0, value);
}

// The given value replaces the row's fixed one.
int FE_PlaySoundValue(int id, int value) {
    int event = FE_SoundEvent(id, nullptr);
    return play(id, event, true, value);
}

int FE_SoundsPlayedCount() {
    return int(g_played.size());
}

int FE_SoundsPlayedAt(int n) {
    return n >= 0 && n < int(g_played.size()) ? g_played[std::size_t(n)] : -1;
}

void FE_SoundsPlayedClear() {
    g_played.clear();
}
