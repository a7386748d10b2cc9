/*
 * Carries the users' counters from their records into gProfileCounters before a match and back
 * afterwards. PROFCOUNT_Activate fills the rows and remembers each record's key;
 * PROFCOUNT_WriteBack works from those keys, not from the set-up's slots, and does so once per
 * activation.
 */
#include "frontend/profile/counters.h"

#include "frontend/data/ulist.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"

#include <cstring>

namespace {

// The record's user data starts at byte 21 of its 296.
constexpr int kDataAt = 21;
constexpr int kUsers = 12;

// The record keys the counters came from (0 none), while a match runs.
int g_keys[kUsers];
bool g_active = false;

bool counter_word(int word) {
    return word >= PROFCOUNT_FIRSTWORD && word < PROFILE_WORDS;
}

} // namespace

int PROFCOUNT_Word(const UserRecord& r, int word) {
    if (!counter_word(word)) return 0;
    // Words count from the record's start, the data from byte 21: word 10 is byte 40, so data[19].
    // A low word such as 5 would give a negative index, hence the range check.
    const uint8_t* p = r.data + 4 * word - kDataAt;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void PROFCOUNT_SetWord(UserRecord* r, int word, int value) {
    if (!r || !counter_word(word)) return;
    uint8_t* p = r->data + 4 * word - kDataAt;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(uint32_t(value) >> (8 * i));
}

void PROFCOUNT_Activate(const GameSetupRecord& setup) {
    static_assert(4 * PROFILE_WORDS == kDataAt + sizeof(UserRecord::data), "the counters end with the user data");
    std::memset(gProfileCounters, 0, sizeof gProfileCounters);
    for (int u = 0; u < kUsers; ++u) {
        UserRecord r{};
        g_keys[u] = setup.slotUsers[u] && ULIST_Get(setup.slotUsers[u], &r) ? setup.slotUsers[u] : 0;
        if (!g_keys[u]) continue;
        for (int w = PROFCOUNT_FIRSTWORD; w < PROFILE_WORDS; ++w) gProfileCounters[u][w] = PROFCOUNT_Word(r, w);
    }
    g_active = true;
}

int PROFCOUNT_WriteBack(const GameSetupRecord& setup) {
    if (!g_active) return 0;
    // Cleared before the state test, so a skipped match is not written later.
    g_active = false;
    if (setup.savedFileState == 1 || setup.savedFileState == 2) return 0;
    int written = 0;
    for (int u = 0; u < kUsers; ++u) {
        UserRecord r{};
        // A record removed since is left alone.
        if (!g_keys[u] || !ULIST_Get(g_keys[u], &r)) continue;
        // The record is read afresh, so just its counter words change.
        for (int w = PROFCOUNT_FIRSTWORD; w < PROFILE_WORDS; ++w) PROFCOUNT_SetWord(&r, w, gProfileCounters[u][w]);
        if (ULIST_Save(&r) == 0) ++written;
    }
    return written;
}
