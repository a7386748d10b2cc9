/*
 * Unpacks the line-up's bit fields into player ratings and keeps the values the simulation reads.
 * RATING_LoadAll fills the base ratings and clears the modifiers; after that a changed trait or
 * side modifier rebuilds the effective ratings from the base, either at once or through a dirty
 * mark that RATING_RecomputeNext works off one player a call. The shot and physical checks read
 * traits and base ratings instead of effective ones. TEAM_GetStrength stands apart and changes no
 * match record.
 */
#include "match/rating/rating.h"

#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"

#include <cstring>

namespace {

int g_cursor;

// Traits by ratings 0-16.
constexpr int8_t kTrait[11][17] = {
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, -1},
    {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, 0, 0, -1, 1},
    {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 0, 50, 50, 0, 0, 0, 0},
    {50, 50, 50, 50, 50, 50, 50, 50, 50, 50, 0, 50, 50, 0, 0, 0, 0},
    {0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, -40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -40, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0, 0},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 10, 10, 0, 0, 0, 0},
    {-10, -10, -10, -10, -10, -10, -10, -10, -10, -10, 0, -10, -10, 0, 0, 0, 0},
};

// Weights of the two side modifiers on ratings 0-16. A first modifier of 3 adds 6 to rating 12 and
// 3 to rating 0, and leaves ratings 2 and 3 alone.
constexpr int8_t kSideMod[2][17] = {
    {1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 1, 2, 0, 0, 1, 0},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 1, 1},
};

// Word and first bit of a packed rating. The scale also picks the width: 1 reads 6 bits, 8 reads 2
// bits, and 0 or below reads nothing, which leaves the rating at 50.
struct Field {
    int8_t word, bit, scale; // scale 0: not loaded
};
// Where rating i sits in a skater's and a goalie's line-up entry.
constexpr Field kSkater[17] = {{11, 26, 1}, {12, 0, 1},  {12, 6, 1},  {12, 12, 1}, {12, 18, 1}, {12, 24, 1},
                               {13, 0, 1},  {13, 6, 1},  {14, 24, 1}, {13, 12, 1}, {14, 0, 1},  {14, 6, 1},
                               {14, 12, 1}, {15, 22, 1}, {13, 18, 1}, {14, 18, 1}, {15, 0, 1}};
// Ratings 1 and 12 of a goalie are 2-bit fields times 8; rating 10 is 0.
constexpr Field kGoalie[17] = {{11, 26, 1}, {14, 20, 8}, {12, 0, 1},  {12, 12, 1}, {12, 18, 1}, {12, 24, 1},
                               {13, 24, 1}, {13, 6, 1},  {13, 18, 1}, {13, 12, 1}, {0, 0, -1},  {0, 0, 0},
                               {14, 22, 8}, {14, 12, 1}, {0, 0, 0},   {14, 0, 1},  {13, 0, 1}};

uint32_t entry_word(const SetupPlayerEntry& e, int word) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const uint8_t*>(&e) + 4 * word, 4);
    return w;
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool has(const MatchPlayer* p, int trait) {
    return p->ratings.traits[trait] != 0;
}

// Gives -1 to 2: traits 4 and 8 vote for, trait 5 against. Any non-zero value counts, so a
// negative trait votes like a positive one.
int shot_vote(const MatchPlayer* p) {
    return int(has(p, 4)) + int(has(p, 8)) - int(has(p, 5));
}

int check_vote(const MatchPlayer* p) {
    return int(has(p, 6)) + int(has(p, 8)) - int(has(p, 7));
}

// A rating value 0..63 shaped for the strength summary.
int shape(int r) {
    // The steps widen the gaps: 36 becomes 42, 35 stays 35, 20 drops to 14, and 6 or less becomes
    // 0.
    if (r > 35) return r + 6;
    if (r >= 21) return r;
    if (r >= 7) return r - 6;
    return 0;
}

// The whole-number mean plus 55, held to 0..100: a mean of 30 gives 85, and 45 or more gives 100.
// With nobody counted the result is 0, which also avoids a division by zero.
int category(int sum, int count) {
    if (count == 0) return 0;
    return clamp(sum / count + 55, 0, 100);
}

} // namespace

int RATING_EntryField(const SetupPlayerEntry& e, int word, int bit) {
    return int((entry_word(e, word) >> bit) & 0x3F);
}

// An index outside 0..16 reads as 50, the lowest base value, and never reaches past the arrays.
int RATING_Get(const MatchPlayer* p, int i, int useBase) {
    if (i < 0 || i > 16) return 50;
    return useBase ? p->ratings.base[i] : p->ratings.effective[i];
}

int RATING_GetOfActor(const Actor* a, int i, int useBase) {
    return a->player ? RATING_Get(a->player, i, useBase) : 50;
}

int RATING_GetSquared(const MatchPlayer* p, int i) {
    int r = RATING_Get(p, i, 0);
    return r * r;
}

int RATING_GetScaled(const MatchPlayer* p, int i) {
    return (RATING_Get(p, i, 0) - 40) / 4;
}

// Starts from the base each time, so what the clamp cuts off is not lost when a modifier is taken
// back. Clearing the dirty mark is left to the caller.
void RATING_Recompute(MatchPlayer* p) {
    const MatchTeam* t = PLAYER_Team(p);
    for (int i = 0; i < 17; ++i) {
        int v = p->ratings.base[i];
        // The referee has no team, so no side modifier applies to him.
        if (t)
            for (int j = 0; j < 2; ++j) v += kSideMod[j][i] * t->ratingMods[j];
        // Trait 2 at 1 adds 50 to ratings 0-9, 11 and 12; as a base is at least 50, that alone
        // brings them to the cap of 100.
        for (int k = 0; k < 11; ++k) v += p->ratings.traits[k] * kTrait[k][i];
        p->ratings.effective[i] = uint8_t(clamp(v, 50, 100));
    }
}

// With assign the value replaces the trait; otherwise it is added, so +1 and a later -1 cancel
// out. The effective ratings are up to date on return.
void RATING_SetTrait(MatchPlayer* p, int trait, int assign, int value) {
    if (trait < 0 || trait > 10) return;
    int8_t& b = p->ratings.traits[trait];
    b = int8_t(assign ? value : b + value);
    RATING_Recompute(p);
}

// With now the side's 20 players are recomputed before the return. Otherwise they are only marked,
// and each keeps his old effective ratings until RATING_RecomputeNext reaches him, at most 40
// calls later.
void RATING_SetSideModifier(MatchTeam* t, int index, int assign, int value, int now) {
    if (index < 0 || index > 1) return;
    int8_t& m = t->ratingMods[index];
    m = int8_t(assign ? value : m + value);
    MatchPlayer* players = TEAM_Players(t);
    for (int i = 0; i < 20; ++i) {
        if (now) {
            RATING_Recompute(&players[i]);
            players[i].ratings.ratingsDirty = 0;
        } else {
            players[i].ratings.ratingsDirty = 1;
        }
    }
}

bool RATING_HasTrait(const MatchPlayer* p, int trait) {
    return trait >= 0 && trait <= 10 && has(p, trait);
}

void RATING_RecomputeNext() {
    MatchPlayer& p = gPlayers[g_cursor];
    if (p.ratings.ratingsDirty) {
        RATING_Recompute(&p);
        p.ratings.ratingsDirty = 0;
    }
    g_cursor = g_cursor >= 39 ? 0 : g_cursor + 1;
}

int RATING_NextCursor() {
    return g_cursor;
}

void RATING_ResetCursor() {
    g_cursor = 0;
}

// Clears traits and side modifiers too, so base and effective start out equal. It has to run after
// PLAYER_InitAll, which keeps the rating block but zeroes the attr4, clutch and signedAttr set
// here.
void RATING_LoadAll() {
    const GameSetupRecord& s = MATCH_SetupRecord();
    for (int i = 0; i < 40; ++i) {
        MatchPlayer& p = gPlayers[i];
        const SetupPlayerEntry& e = s.team[i / 20].entries[i % 20];
        bool goalie = i % 20 >= 18;
        // Cleared first: a goalie's unloaded ratings 11 and 14 read 50.
        std::memset(&p.ratings, 0, sizeof p.ratings);
        for (int r = 0; r < 17; ++r) {
            const Field& f = goalie ? kGoalie[r] : kSkater[r];
            int v = 0;
            if (f.scale > 0) {
                uint32_t mask = f.scale == 8 ? 3u : 0x3Fu;
                // A 6-bit 40 becomes rating 90; a goalie's 2-bit 3 is scaled to 24 and becomes
                // rating 74.
                v = int((entry_word(e, f.word) >> f.bit) & mask) * f.scale;
            }
            p.ratings.base[r] = p.ratings.effective[r] = uint8_t(50 + v);
        }
        if (!goalie) {
            p.attr4[0] = uint8_t((entry_word(e, 13) >> 24) & 15);
            p.attr4[1] = uint8_t((entry_word(e, 13) >> 28) & 15);
            p.attr4[2] = uint8_t((entry_word(e, 0) >> 19) & 15);
            p.attr4[3] = uint8_t((entry_word(e, 0) >> 15) & 15);
            p.clutch = uint8_t((entry_word(e, 16) >> 30) & 1);
            p.signedAttr = int8_t(int((entry_word(e, 15) >> 18) & 15) - 8);
        }
    }
    std::memset(&gPlayers[40].ratings, 0, sizeof gPlayers[40].ratings);
    for (int r = 0; r < 17; ++r) gPlayers[40].ratings.base[r] = gPlayers[40].ratings.effective[r] = 50;
    for (MatchTeam& t : gTeams) t.ratingMods[0] = t.ratingMods[1] = 0;
    g_cursor = 0;
}

// Four base ratings must average 90; traits and modifiers play no part. A goalie's rating 12 is at
// most 74, so his other three must total at least 286.
bool RATING_IsStarPlayer(const MatchPlayer* p) {
    const uint8_t* b = p->ratings.base;
    if (p->index % 20 < 18) return b[12] + b[2] + b[7] + b[5] >= 360;
    return b[12] + b[0] + b[3] + b[2] >= 360;
}

bool RATING_ClutchHolds(const MatchPlayer* p) {
    return p->clutch && has(p, 2);
}

// The clutch boost wins outright, then a non-zero vote decides, and only a tied vote falls to base
// rating 4 with its bar of 90.
bool ACTOR_HasHardShot(const Actor* a) {
    const MatchPlayer* p = a->player;
    if (!p) return false;
    if (RATING_ClutchHolds(p)) return true;
    int v = shot_vote(p);
    return v != 0 ? v > 0 : p->ratings.base[4] >= 90;
}

bool ACTOR_HasAccurateShot(const Actor* a) {
    const MatchPlayer* p = a->player;
    if (!p) return false;
    if (RATING_ClutchHolds(p)) return true;
    int v = shot_vote(p);
    return v != 0 ? v > 0 : p->ratings.base[5] >= 90;
}

// Does not ask RATING_ClutchHolds, unlike the two checks above. On a tied vote, ratings 4 and 5 at
// 95 and 92 give 1, at 92 and 95 give 2, and both under 90 give 0; a tie at 90 or more gives 1.
int ACTOR_ShotStrength(const Actor* a) {
    const MatchPlayer* p = a->player;
    if (!p) return 0;
    int v = shot_vote(p);
    if (v > 0) return 1;
    if (v < 0) return 0;
    int c = p->ratings.base[4] - 90, g = p->ratings.base[5] - 90;
    if (c >= 0 && c >= g) return 1;
    if (g >= 0 && c < g) return 2;
    return 0;
}

bool ACTOR_IsPhysicalPlayer(const Actor* a) {
    const MatchPlayer* p = a->player;
    if (!p) return false;
    if (RATING_ClutchHolds(p)) return true;
    int v = check_vote(p);
    return v != 0 ? v > 0 : p->ratings.base[11] > TUNING_Get().physicalThreshold;
}

bool ACTOR_HasAnyTrait(const Actor* a) {
    const MatchPlayer* p = a->player;
    if (!p) return false;
    // Traits 0 to 2 do not count, so a clutch boost alone gives false.
    for (int k = 3; k <= 10; ++k)
        if (has(p, k)) return true;
    return false;
}

// Scores five categories and averages them with equal weight. A side other than 0 or 1 returns 0
// and leaves out untouched; when given, out needs room for six values.
int TEAM_GetStrength(int side, int fromSetup, int* out) {
    if (side != 0 && side != 1) return 0;
    const SetupTeamBlock& b = MATCH_SetupRecord().team[side];
    struct Src {
        int type, word, bit;
    };
    // A rating of entry e: from the entry's bit field, or from the league
    // database by rating type (0 when the player is not present there).
    auto value = [&](int e, const Src& s, bool* counted) -> int {
        const SetupPlayerEntry& en = b.entries[e];
        if (fromSetup) return RATING_EntryField(en, s.word, s.bit);
        uint32_t w0 = entry_word(en, 0);
        // Only the database path drops empty entries; with fromSetup each entry read counts
        // towards the mean, whatever it holds.
        if (!(w0 & 0xFFF) && !en.player[12] && !en.player[28]) {
            *counted = false; // an empty entry
            return 0;
        }
        return DB_GetPlayerRating(int(w0 & 0xFFF), s.type, 0, 0);
    };
    auto place = [&](int lineByte) { return int(b.lineup[lineByte]); };
    auto shaped_mean = [&](int e, const Src* srcs, int n, int div, bool* counted) {
        int sum = 0;
        for (int i = 0; i < n; ++i) sum += value(e, srcs[i], counted);
        // Shaped after averaging, not before: 30 and 6 average 18 and give 12, while shaping each
        // first would give 15.
        return shape(sum / div);
    };
    int cat[5] = {};
    {
        static const Src s[6] = {{13, 14, 24}, {12, 15, 12}, {11, 12, 24}, {10, 12, 18}, {5, 13, 6}, {4, 13, 0}};
        int sum = 0, n = 0;
        for (int e = 0; e < 18; ++e) {
            bool counted = true;
            int v = shaped_mean(e, s, 6, 6, &counted);
            if (counted) sum += v, ++n;
        }
        cat[0] = category(sum, n);
    }
    {
        static const Src s{0, 11, 20};
        int sum = 0, n = 0;
        for (int i = 12; i < 18; ++i) {
            int e = place(i);
            if (e >= 20) continue;
            bool counted = true;
            int v = shape(value(e, s, &counted));
            if (counted) sum += v, ++n;
        }
        cat[1] = category(sum, n);
    }
    {
        // A created player (id 2,228 and up) is read from his entry.
        auto goalie = [&](int e) {
            if (e >= 20) return 0;
            const SetupPlayerEntry& en = b.entries[e];
            int id = int(entry_word(en, 0) & 0xFFF);
            if (!fromSetup && id < 2228) return DB_GetPlayerRating(id, 0, 0, 0);
            return RATING_EntryField(en, 11, 20);
        };
        int v0 = goalie(place(52)), v1 = goalie(place(53));
        // The first goalie weighs four times the second, and neither is shaped: 40 and 20 give 32
        // + 4 + 55 = 91. A place of 20 or more scores 0 but keeps its weight.
        cat[2] = clamp(int(0.8 * v0 + 0.2 * v1) + 55, 0, 100);
    }
    {
        static const Src s[5] = {{15, 15, 12}, {9, 14, 6}, {7, 13, 12}, {4, 13, 6}, {2, 14, 0}};
        int sum = 0, n = 0;
        for (int e = 0; e < 18; ++e) {
            bool counted = true;
            int v = shaped_mean(e, s, 5, 5, &counted);
            if (counted) sum += v, ++n;
        }
        cat[3] = category(sum, n);
    }
    {
        static const Src s[4] = {{13, 14, 24}, {11, 12, 24}, {10, 12, 18}, {5, 13, 0}};
        int sum = 0, n = 0;
        for (int i = 18; i < 28; ++i) {
            int e = place(i);
            if (e >= 20) continue;
            bool counted = true;
            int v = shaped_mean(e, s, 4, 4, &counted);
            if (counted) sum += v, ++n;
        }
        cat[4] = category(sum, n);
    }
    int mean = (cat[0] + cat[1] + cat[2] + cat[3] + cat[4]) / 5;
    if (out) {
        for (int i = 0; i < 5; ++i) out[i] = cat[i];
        out[5] = mean;
    }
    return mean;
}
