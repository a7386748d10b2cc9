// The caption machine's values: game facts by id 1024-1033 and the
// statistics of the current caption's entity below 1024, read as bit fields
// of the gleaned statistics records.
#include "broadcast/captions/ugiman.h"

#include "match/clock/clock.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"

#include <algorithm>

namespace {

struct Field {
    uint8_t word, lo, hi; // byte offset of the word in its block, bits lo-hi
    bool isSigned;
};

int32_t bits(const uint8_t* record, int offset, const Field& f) {
    const uint32_t w = DB_Get32(record, offset + f.word);
    const int width = f.hi - f.lo + 1;
    uint32_t v = (w >> f.lo) & (width == 32 ? 0xFFFFFFFFu : (1u << width) - 1);
    if (f.isSigned && width < 32 && (v >> (width - 1)) & 1) v |= ~0u << width;
    return int32_t(v);
}

// The goalie's four blocks of 16 fields.
const Field kGoalie[16] = {
    {0, 0, 11, false},  {0, 12, 31, false}, {8, 0, 10, false},  {8, 11, 23, false},
    {16, 17, 26, false}, {4, 0, 10, false}, {4, 11, 21, false}, {4, 22, 31, false},
    {16, 0, 16, false}, {8, 24, 31, false}, {12, 0, 9, false},  {12, 21, 31, false},
    {12, 10, 20, false}, {20, 0, 10, false}, {20, 11, 21, false}, {20, 22, 31, false},
};
const int kGoalieBlocks[4] = {0, 32, 96, 64};

// The skater's five blocks of 13 fields (the block at 64 without its first).
const Field kSkater[13] = {
    {0, 0, 11, false},  {0, 12, 25, false}, {4, 0, 13, false}, {28, 13, 27, false}, {8, 20, 31, true},
    {4, 17, 28, false}, {8, 9, 19, false},  {12, 0, 9, false}, {12, 10, 19, false}, {16, 0, 15, false},
    {16, 16, 31, false}, {8, 0, 8, false},  {0, 26, 27, false},
};

// The player's 20-byte record and the side's 92-byte record of this match's
// statistics, as bytes.
const uint8_t* match_record(int team, int entity) {
    return reinterpret_cast<const uint8_t*>(&gStats.player[team][entity]);
}
int32_t match_word(const uint8_t* b, int offset) {
    return b[offset] | b[offset + 1] << 8;
}

const uint8_t* player_record(int team, int entity) {
    if (team < 0 || team > 1 || entity < 0 || entity >= 20) return nullptr;
    return GLEAN_Stats(&gGameSetup)->players[team][entity];
}

int32_t goalie_value(int team, int entity, int id) {
    const uint8_t* rec = player_record(team, entity);
    if (!rec || id > 92) return 0;
    if (id < 64) return bits(rec, kGoalieBlocks[id / 16], kGoalie[id % 16]);
    if (id <= 82) return rec[128 + (id - 64)];
    const uint8_t* m = match_record(team, entity);
    if (id <= 84) return match_word(m, 2 * (id - 83));
    return m[4 + (id - 85)];
}

int32_t skater_value(int team, int entity, int id) {
    const uint8_t* rec = player_record(team, entity);
    if (!rec || id > 111) return 0;
    if (id < 64) {
        // Blocks at 0 and 32 hold ids 0-25, the one at 64 ids 26-37 (fields 1-12).
        int block, field;
        if (id < 26) {
            block = id / 13, field = id % 13;
        } else if (id < 38) {
            block = 2, field = id - 26 + 1;
        } else {
            block = 3 + (id - 38) / 13, field = (id - 38) % 13;
        }
        return bits(rec, block * 32, kSkater[field]);
    }
    if (id <= 90) return rec[160 + (id - 64)];
    const uint8_t* m = match_record(team, entity);
    if (id == 91) return match_word(m, 0);
    if (id <= 97) return m[2 + (id - 92)];
    if (id <= 101) return int32_t((DB_Get32(m, 8) >> (7 * (id - 98))) & 0x7F);
    if (id <= 103) return m[12 + (id - 102)];
    static const Field kWord12[8] = {{12, 16, 17, false}, {12, 18, 18, false}, {12, 19, 19, false},
                                     {12, 20, 24, false}, {12, 25, 27, false}, {12, 28, 29, false},
                                     {12, 30, 30, false}, {12, 31, 31, false}};
    return bits(m, 0, kWord12[id - 104]);
}

int32_t team_value(int team, int id) {
    if (team < 0 || team > 1 || id > 181) return 0;
    const GleanedStats* s = GLEAN_Stats(&gGameSetup);
    if (id < 53) return int32_t(DB_Get32(s->teams[team], id * 4));
    if (id < 147) return 0;
    // The side's match statistics, 16-bit fields; the seconds of power play
    // and penalties in minutes.
    const int32_t v = match_word(reinterpret_cast<const uint8_t*>(&gStats.team[team]), 2 * (id - 147));
    return id == 160 || id == 162 ? v / 60 : v;
}

} // namespace

int32_t UGIMAN_GetValue(int32_t id) {
    const UgiCaption* c = UGIMAN_GetCaptionRecord();
    if (id >= 0 && id < 1024) {
        switch (c->entityClass) {
        case 0: return goalie_value(c->team, c->entity, id);
        case 1: return skater_value(c->team, c->entity, id);
        default: return team_value(c->team, id);
        }
    }
    const GameSetupRecord& s = gGameSetup.setup;
    switch (id) {
    case 1024: return CLOCK_GetSeconds();
    case 1025: return gMatch.periodCount;
    case 1026: return int32_t(s.team[0].word0 & 63);
    case 1027: return int32_t(s.team[1].word0 & 63);
    case 1028:
        if (c->team < 0 || c->team > 1 || c->entity < 0 || c->entity >= 20) return 0;
        return int32_t(DB_Get32(s.team[c->team].entries[c->entity].player) & 0xFFF);
    case 1029: return c->team >= 0 && c->team <= 1 ? int32_t(s.team[c->team].word0 & 63) : 0;
    case 1030: {
        const int home = gTeams[0].onIceLimit, away = gTeams[1].onIceLimit;
        return home == away ? -1 : home > away ? 0 : 1;
    }
    case 1031:
        // The scorer's id: the newest goal entry of the summary log.
        for (int i = std::min<int>(gStats.logCount, STATS_LOGSIZE); i-- > 0;) {
            const SummaryEntry& e = gStats.log[i];
            if (!(e.kind & SUMMARY_GOAL) || e.data[0] > 1 || e.data[1] >= 20) continue;
            return int32_t(DB_Get32(s.team[e.data[0]].entries[e.data[1]].player) & 0xFFF);
        }
        return -1;
    case 1032:
    case 1033:
        // The newest plain goal (no power play, short-handed or empty net).
        for (int i = std::min<int>(gStats.logCount, STATS_LOGSIZE); i-- > 0;) {
            const SummaryEntry& e = gStats.log[i];
            if (e.kind != SUMMARY_GOAL) continue;
            return id == 1032 ? e.minute * 60 + e.second : e.period;
        }
        return -1;
    default: return 0;
    }
}
