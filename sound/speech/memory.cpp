/*
 * Keeps fixed tables of match incidents for the commentary and picks the star players of a roster.
 * One word of each record serves as its key, and -1 there marks a free row, so adding, finding and
 * clearing all rest on the same key column per table. Rows are never freed one by one: Clear
 * empties everything together. Star marking is separate and works only on the roster passed to it.
 */
#include "sound/speech/memory.h"

#include <algorithm>
#include <cstring>

namespace {

// The blank row must have exactly W values: a longer one would write past the row, a shorter one
// would leave words unset.
template <int N, int W>
void fill(int32_t (&table)[N][W], std::initializer_list<int32_t> blank) {
    for (auto& r : table) std::copy(blank.begin(), blank.end(), r);
}

// Duplicate keys are not checked. A record whose own key word is -1 is copied in but leaves its
// row free, so the next add overwrites it.
template <int N, int W>
bool add(int32_t (&table)[N][W], int keyword, const int32_t* record, const int* order = nullptr) {
    if (!record) return false;
    for (auto& r : table) {
        if (r[keyword] != -1) continue;
        for (int i = 0; i < W; ++i) r[i] = record[order ? order[i] : i];
        return true;
    }
    return false;
}

template <int N, int W>
const int32_t* find(const int32_t (&table)[N][W], int keyword, int32_t key) {
    // Free rows hold -1, so a search for a negative key would match an empty row.
    if (key < 0) return nullptr;
    for (const auto& r : table)
        if (r[keyword] == key) return r;
    return nullptr;
}

} // namespace

CPBPMemory::CPBPMemory() { Clear(); }

CPBPMemory& PBP_Memory() {
    static CPBPMemory memory;
    return memory;
}

void CPBPMemory::Clear() {
    fill(m_goals, {-1, -1, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0});
    fill(m_penalties, {-1, -1, 0, 0, -1});
    fill(m_fights, {0, -1, -1, -1});
    fill(m_shots, {-1, 0, 0, 0, 0, 0, -1, 0});
    fill(m_pairs, {-1, -1, -1, 0});
    const int32_t header[4] = {0, 0, 1, -1}, group[4] = {0, 0, -1, -1};
    std::memcpy(m_header, header, sizeof header);
    std::memcpy(m_group, group, sizeof group);
    m_zero[0] = m_zero[1] = 0;
    m_after = -1;
    std::memset(m_afterBytes, -1, sizeof m_afterBytes);
    m_tail = -1;
    std::memset(m_tailBytes, 0, sizeof m_tailBytes);
}

void CPBPMemory::Reset() { Clear(); }

bool CPBPMemory::AddGoal(const int32_t* r) { return add(m_goals, 0, r); }
bool CPBPMemory::AddPenalty(const int32_t* r) { return add(m_penalties, 4, r); }
bool CPBPMemory::AddFight(const int32_t* r) { return add(m_fights, 2, r); }
bool CPBPMemory::AddShotRecord(const int32_t* r) { return add(m_shots, 0, r); }
bool CPBPMemory::AddPairRecord(const int32_t* r) { return add(m_pairs, 0, r); }

const int32_t* CPBPMemory::FindGoal(int32_t key) const { return find(m_goals, 0, key); }
const int32_t* CPBPMemory::FindPenalty(int32_t key) const { return find(m_penalties, 4, key); }
const int32_t* CPBPMemory::FindFight(int32_t key) const { return find(m_fights, 2, key); }
bool CPBPMemory::MarkFight(int32_t key, int32_t flags) {
    if (key < 0) return false;
    for (auto& r : m_fights)
        if (r[2] == key) {
            r[0] |= flags;
            return true;
        }
    return false;
}
const int32_t* CPBPMemory::FindShotRecord(int32_t key) const { return find(m_shots, 0, key); }
const int32_t* CPBPMemory::FindPairRecord(int32_t key) const { return find(m_pairs, 0, key); }

const int32_t* CPBPMemory::FindLatestGoal() const {
    const int32_t* best = m_goals[0];
    for (const auto& r : m_goals)
        if (r[0] > best[0]) best = r;
    // Free rows can never beat a stored key. When row 0 still leads with a key of 0 or less, the
    // result is null.
    if (best == m_goals[0] && best[0] <= 0) return nullptr;
    return best;
}

void AUD_MarkStarPlayers(StarRoster* roster, StarRatingFn rating) {
    if (!roster || roster->team > 53) return;
    int score[ROSTER_SCORED_SLOTS], order[ROSTER_SCORED_SLOTS];
    for (int s = 0; s < ROSTER_SCORED_SLOTS; ++s) {
        int32_t w = roster->slots[s];
        int position = (w >> 12) & 7;
        bool active = (w & (1 << 22)) != 0 && position != 0;
        int v = 0;
        if (active && position != 5 && rating) {
            // Each product is cut to an integer before adding. Five ratings of 33 give
            // 23+29+28+26+16 = 122, over the limit of 120; five of 32 give 118.
            v = int(0.7 * rating(w, 5)) + int(0.9 * rating(w, 4)) + int(0.85 * rating(w, 10)) +
                int(0.8 * rating(w, 11)) + int(0.5 * rating(w, 15));
            v = std::max(v, 0);
        }
        score[s] = v;
        order[s] = s;
    }
    // Stable, so equal scores keep their slot order.
    std::stable_sort(order, order + ROSTER_SCORED_SLOTS, [&](int a, int b) { return score[a] > score[b]; });
    int flagged = 0;
    for (int i = 0; i < ROSTER_SCORED_SLOTS; ++i) {
        int32_t& w = roster->slots[order[i]];
        if (score[order[i]] > 120 && flagged < 5) {
            w |= ROSTER_STAR;
            ++flagged;
        } else {
            // Clearing the bit here drops stars left from an earlier marking.
            w &= ~ROSTER_STAR;
        }
    }
    // The two best slots become stars whatever their score.
    for (int i = 0; flagged < 2 && i < 2; ++i)
        if (!(roster->slots[order[i]] & ROSTER_STAR)) {
            roster->slots[order[i]] |= ROSTER_STAR;
            ++flagged;
        }
}
