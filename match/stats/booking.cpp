/*
 * Turns the finished match's statistics into the league's packed records. BOOK_LeagueGame builds a
 * summary from gStats, gTeams and the set-up and appends it to the season or playoff table, then
 * adds the match to the players' and teams' records in memory and writes those tables out.
 * Statistics sit in bit fields of 32-bit words, reached through add_field, set_field and field.
 * Booking adds to what is there, so a second call for the same match would count it twice.
 */
#include "match/stats/booking.h"

#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/league/db.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The summary is written here and read by the gleaner, so both must agree on its size.
static_assert(BOOK_SUMMARYSIZE == GLEAN_SUMMARYSIZE);

// Divides iceTime into seconds; a further division by 60 gives minutes.
constexpr int kTicksPerSecond = 30;

// Adds to a bit field of word w of a 32-byte statistics block; the field
// stops at its top (and, signed, at its bottom) rather than wrapping.
void add_field(uint8_t* block, int w, int lo, int hi, int delta, bool isSigned = false) {
    const int bits = hi - lo + 1;
    // Shifting a 32-bit value by 32 is undefined, so a full-word field gets its mask directly.
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    uint32_t word = DB_Get32(block, 4 * w);
    int64_t v = (word >> lo) & mask;
    int64_t low = 0, high = mask;
    if (isSigned) {
        // Sign extension: a 12-bit field holding 4095 has its top bit set and becomes 4095 - 4096
        // = -1, in a range of -2048 to 2047.
        if (v & (int64_t(1) << (bits - 1))) v -= int64_t(1) << bits;
        low = -(int64_t(1) << (bits - 1));
        high = (int64_t(1) << (bits - 1)) - 1;
    }
    // The sum is made in 64 bits and then clamped, so a 10-bit counter at 1023 stays at 1023
    // instead of spilling into its neighbour.
    v = std::clamp<int64_t>(v + delta, low, high);
    word = (word & ~(mask << lo)) | ((uint32_t(v) & mask) << lo);
    DB_Put32(block, 4 * w, word);
}

// Overwrites a field, holding larger values at its maximum. The field must be narrower than 32
// bits, as the mask has no full-word case; the same goes for field below.
void set_field(uint8_t* block, int w, int lo, int hi, uint32_t value) {
    const int bits = hi - lo + 1;
    const uint32_t mask = (1u << bits) - 1;
    uint32_t word = DB_Get32(block, 4 * w);
    word = (word & ~(mask << lo)) | ((std::min(value, mask) & mask) << lo);
    DB_Put32(block, 4 * w, word);
}

uint32_t field(const uint8_t* block, int w, int lo, int hi) {
    return (DB_Get32(block, 4 * w) >> lo) & ((1u << (hi - lo + 1)) - 1);
}

// The database id and position (1-4 skater, 5 goalie, 0 none) of a dressed player.
int entry_player(const GameSetupRecord& s, int side, int i, int* position) {
    // The low 12 bits hold the id and the next three the position: 0x5007 is position 5 with id 7.
    // Position 0 means an empty entry, whatever the id bits say.
    const uint32_t w = DB_Get32(s.team[side].entries[i].player);
    *position = int((w >> 12) & 7);
    return *position ? int(w & 0xFFF) : DB_NOPLAYER;
}

int game_result(const GameSetupRecord& s, int side) {
    // periodCount starts at 0 for the first period, so 3 or more means overtime was played.
    return DB_GameResult(gTeams[side].goals, gTeams[1 - side].goals, gMatch.periodCount >= 3, s.teamFlag[side]);
}

void book_skater(uint8_t* b, const StatsPlayer& p) {
    add_field(b, 0, 0, 11, 1);
    add_field(b, 0, 12, 25, p.sk.goals);
    add_field(b, 1, 0, 13, p.sk.assists);
    add_field(b, 1, 17, 28, p.sk.powerPlayGoals);
    add_field(b, 2, 9, 19, p.sk.shortHandedGoals);
    add_field(b, 2, 20, 31, p.sk.plusMinus, true);
    // Bits 18 and 19 are the winning-goal and tying-goal marks set while the match is counted;
    // each adds at most one per match.
    add_field(b, 3, 0, 9, (p.word >> 18) & 1);
    add_field(b, 3, 10, 19, (p.word >> 19) & 1);
    add_field(b, 4, 0, 15, int(p.word & 0xFF));
    add_field(b, 4, 16, 31, p.sk.penaltyMinutes);
    // Points have a field of their own, so they are added here and not derived from the goals and
    // assists fields.
    add_field(b, 7, 13, 27, p.sk.goals + p.sk.assists);
}

void book_goalie(uint8_t* b, const StatsPlayer& p, int result) {
    add_field(b, 0, 0, 11, 1);
    // Cut to full minutes before adding: 59 minutes 50 seconds books 59, and the rest is not
    // carried to the next match.
    add_field(b, 0, 12, 31, p.iceTime / kTicksPerSecond / 60);
    if (p.gk8.decision) {
        // Result 0 is a win and 2 a tie. The overtime loss, 3, which has its own counter in
        // book_team, goes in with the losses here.
        if (result == 0)
            add_field(b, 1, 0, 10, 1);
        else if (result == 2)
            add_field(b, 1, 22, 31, 1);
        else
            add_field(b, 1, 11, 21, 1);
        if (p.gk.goalsAgainst == 0) add_field(b, 5, 11, 21, 1);
    }
    add_field(b, 2, 11, 23, p.gk.goalsAgainst);
    add_field(b, 2, 24, 31, p.gk.goalsScored);
    add_field(b, 3, 0, 9, p.gk.assists);
    add_field(b, 3, 10, 20, p.gk8.penaltyMinutes);
    add_field(b, 3, 21, 31, p.gk.goalsScored + p.gk.assists);
    add_field(b, 4, 0, 16, p.gk.shotsAgainst);
    add_field(b, 5, 0, 10, p.gk.goalsAgainstEmptyNet);
    // Both averages come from the accumulated totals, so they are worked out after this match's
    // goals, minutes and shots have been added.
    const int against = int(field(b, 2, 11, 23));
    set_field(b, 2, 0, 10, uint32_t(GLEAN_GoalsAgainstAverage(against, int(field(b, 0, 12, 31)))));
    set_field(b, 4, 17, 26, uint32_t(GLEAN_SavePercentage(against, int(field(b, 4, 0, 16)))));
}

void book_team(uint8_t* half, int result) {
    static constexpr int kOffset[4] = {2, 4, 6, 8}; // wins, losses, ties, overtime losses
    DB_Put16(half, 0, int16_t(DB_Get16(half, 0) + 1));
    // Result 1 and any unlisted value fall through to the losses at offset 4; result 3 picks
    // offset 8.
    const int at = result == 0 ? kOffset[0] : result == 2 ? kOffset[2] : result == 3 ? kOffset[3] : kOffset[1];
    DB_Put16(half, at, int16_t(DB_Get16(half, at) + 1));
}

// A table is written as a whole, so the old summaries are read, copied, extended by one and
// written back. If that read fails nothing is written, which leaves the stored table alone.
bool append_summary(int key, const uint8_t* summary) {
    const int count = std::max(0, DB_TableCount(key));
    std::vector<uint8_t> table(size_t(count + 1) * BOOK_SUMMARYSIZE);
    if (count > 0) {
        int size = 0, got = 0;
        void* old = DB_ReadTableNamed(key, &size, &got, "DBsummaries");
        if (!old) return false;
        // Trusts the smallest of three counts: with 5 entries expected but bytes for only 3, 3 are
        // kept and the new one becomes the fourth.
        const int keep = std::min({got, count, size / BOOK_SUMMARYSIZE});
        std::memcpy(table.data(), old, size_t(keep) * BOOK_SUMMARYSIZE);
        MEM_free(old);
        table.resize(size_t(keep + 1) * BOOK_SUMMARYSIZE);
    }
    std::memcpy(table.data() + table.size() - BOOK_SUMMARYSIZE, summary, BOOK_SUMMARYSIZE);
    return DB_WriteTable(key, table.data(), int(table.size()), int(table.size() / BOOK_SUMMARYSIZE)) == 0;
}

} // namespace

// Layout: team lines at 12 and 32, twenty 20-byte player blocks per side from 52 and 452, and
// player ids from 852 and 892, ending at 932. Bytes not set here stay zero from the memset.
void BOOK_BuildSummary(uint8_t* g) {
    const GameSetupRecord& s = MATCH_SetupRecord();
    std::memset(g, 0, BOOK_SUMMARYSIZE);
    uint32_t flags = 1u << 16;
    if (gMatch.periodCount >= 3) flags |= 1u << 18;
    DB_Put32(g, 0, flags);
    DB_Put16(g, 4, int16_t(s.date));
    g[6] = s.homeTeam;
    g[7] = s.awayTeam;
    for (int side = 0; side < 2; ++side) {
        const StatsTeam& t = gStats.team[side];
        uint8_t* line = g + 12 + 20 * side;
        line[0] = uint8_t(gTeams[side].goals);
        for (int p = 0; p < 4; ++p) {
            line[8 + p] = t.periodShots[p];
            line[12 + p] = t.periodGoals[p];
        }
        for (int i = 0; i < 20; ++i) {
            uint8_t* pl = g + 52 + 400 * side + 20 * i;
            std::memcpy(pl, &gStats.player[side][i], 20);
            // Places 18 and 19 are the goalies; their first two bytes are replaced by ice time in
            // seconds.
            if (i >= 18) DB_Put16(pl, 0, int16_t(gStats.player[side][i].iceTime / kTicksPerSecond));
            int position;
            DB_Put16(g, 852 + 40 * side + 2 * i, int16_t(entry_player(s, side, i, &position)));
        }
    }
    // Byte 29 lies in side 0's line after its period goals, which end at byte 27, so nothing
    // written above is lost.
    g[29] = s.teamFlag[0]; // the result byte the league's result rule reads
}

bool BOOK_LeagueGame() {
    // A return of 0 is the one that means a league is open.
    if (DB_IsOpen() != 0) return false;
    const GameSetupRecord& s = MATCH_SetupRecord();
    const bool playoffs = DB_PlayoffsRunning();
    uint8_t summary[BOOK_SUMMARYSIZE];
    BOOK_BuildSummary(summary);
    bool ok = append_summary(playoffs ? DBKEY_PLAYOFFSUMMARIES : DBKEY_SEASONSUMMARIES, summary);
    for (int side = 0; side < 2; ++side) {
        const int result = game_result(s, side);
        for (int i = 0; i < 20; ++i) {
            int position;
            const int id = entry_player(s, side, i, &position);
            const StatsPlayer& p = gStats.player[side][i];
            uint8_t* rec = DB_GetSeasonStats(id, 0);
            // Without ice time no game is booked, so a dressed player who stayed on the bench
            // gains nothing.
            if (!rec || position == 0 || p.iceTime == 0) continue;
            // A 68-byte record is a 4-byte head and two 32-byte blocks, the season at 4 and the
            // playoffs at 36.
            uint8_t* block = rec + (playoffs ? 36 : 4);
            if (position == 5)
                book_goalie(block, p, result);
            else
                book_skater(block, p);
        }
        const int team = side == 0 ? s.homeTeam : s.awayTeam;
        if (uint8_t* half = DB_GetTeamRecord(team, playoffs ? 2 : 1)) book_team(half, result);
    }
    const DbTables& t = gDbTables;
    // The write stands before "&& ok" so that it still runs when an earlier step failed, while the
    // failure is kept.
    if (t.seasonStats) ok = DB_WriteTable(DBKEY_STATS, t.seasonStats, 68 * t.seasonStatCount, t.seasonStatCount) == 0 && ok;
    if (t.teamRecords)
        ok = DB_WriteTable(DBKEY_TEAMRECORDS, t.teamRecords, 64 * t.teamRecordCount, t.teamRecordCount) == 0 && ok;
    return ok;
}
