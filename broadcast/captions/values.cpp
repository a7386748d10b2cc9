// The caption machine's values: game facts by id 1024-1033 and the
// statistics of the current caption's entity below 1024, read as bit fields
// of the gleaned statistics records.
#include "broadcast/captions/ugiman.h"

#include "match/clock/clock.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"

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

const uint8_t* player_record(int team, int entity) {
    if (team < 0 || team > 1 || entity < 0 || entity >= 20) return nullptr;
    return GLEAN_Stats(&gGameSetup)->players[team][entity];
}

int32_t goalie_value(int team, int entity, int id) {
    const uint8_t* rec = player_record(team, entity);
    if (!rec || id > 92) return 0;
    if (id < 64) return bits(rec, kGoalieBlocks[id / 16], kGoalie[id % 16]);
    if (id <= 82) return rec[128 + (id - 64)];
    return 0; // the match record: not kept by this match yet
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
    return 0;
}

int32_t team_value(int team, int id) {
    if (team < 0 || team > 1 || id > 181) return 0;
    const GleanedStats* s = GLEAN_Stats(&gGameSetup);
    if (id < 53) return int32_t(DB_Get32(s->teams[team], id * 4));
    return 0;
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
    case 1031: case 1032: case 1033: return -1; // no summary log in this match yet
    default: return 0;
    }
}
