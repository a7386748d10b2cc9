/*
 * Fills the gleaned part of a game set-up block with player, team and ticker statistics from the
 * open league database. GLEAN_Run keeps its working data in a local Work and shares it through
 * g_work, so most helpers may run only inside that call. Ranks and team leaders are worked out
 * first, because the summaries, facts and ticker take from them. Game summaries are loaded only in
 * modes 5 to 7, and they are walked from the newest back, so a first match is the most recent one.
 * In other modes the ticker is made up from the seeded generator.
 */
#include "shell/league/glean.h"

#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/settings/settings.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

// The team number a fact carries when its team is outside the table.
constexpr int NONE_TEAM = 62;

// The gleaner's own generator, seeded from the set-up, so a fixed seed gleans the same block.
struct Rng {
    uint32_t s;
    // A zero state would stay zero through the shifts and xors, so a zero seed is replaced by a
    // fixed one.
    explicit Rng(uint32_t seed) : s(seed ? seed : 0x9E3779B9u) {}
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

using Block = std::array<uint32_t, 8>;

// Reads bits lo to hi, both included, of word w. Bits 12 to 25 are 14 bits wide, so the mask is
// 0x3FFF. A full word has its own case, because a shift by 32 is undefined.
uint32_t bits(const Block& b, int w, int lo, int hi) {
    return (b[size_t(w)] >> lo) & ((hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1));
}
// Replaces one field and leaves its neighbours alone. Bits of v above the field's width are
// dropped, so a negative number is stored in two's complement at that width.
void set_bits(Block& b, int w, int lo, int hi, uint32_t v) {
    uint32_t mask = (hi - lo == 31) ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1);
    b[size_t(w)] = (b[size_t(w)] & ~(mask << lo)) | ((v & mask) << lo);
}
// A null pointer gives a block of zeros, so a player without statistics needs no special case in
// the callers.
Block load_block(const uint8_t* p) {
    Block b{};
    if (p)
        for (int i = 0; i < 8; ++i) b[size_t(i)] = DB_Get32(p, 4 * i);
    return b;
}
void store_block(uint8_t* out, const Block& b) {
    for (int i = 0; i < 8; ++i) DB_Put32(out, 4 * i, b[size_t(i)]);
}
void put16(uint8_t* p, int off, int v) {
    DB_Put16(p, off, int16_t(v));
}
// Stops at 255 instead of wrapping to 0.
void inc8(uint8_t* p, int off) {
    if (p[off] < 255) ++p[off];
}
void add16(uint8_t* p, int off, int v) {
    DB_Put16(p, off, int16_t(DB_Get16(p, off) + v));
}

// A game summary.
struct Game {
    // A view into the summary bytes, which it does not own. Two team lines of 20 bytes start at
    // 12, twenty player lines a side at 52 and the player ids at 852. A player's line and id share
    // an index: 0 to 17 are searched for skaters, 18 and 19 for goalies.
    const uint8_t* g;
    uint32_t flags() const { return DB_Get32(g, 0); }
    int day() const { return uint16_t(DB_Get16(g, 4)); }
    int team(int side) const { return g[6 + side]; }
    const uint8_t* line(int side) const { return g + 12 + 20 * side; }
    int goals(int side) const { return line(side)[0]; }
    int periodGoals(int side, int p) const { return line(side)[12 + p]; }
    int periodValue(int side, int p) const { return line(side)[8 + p]; }
    int overtime() const { return g[29]; }
    const uint8_t* player(int side, int i) const { return g + 52 + 400 * side + 20 * i; }
    int id(int side, int i) const { return DB_Get16(g, 852 + 40 * side + 2 * i); }
    int result(int side) const {
        // The callers count 0 as a win, 2 as a tie, and both 1 and 3 as losses.
        return DB_GameResult(goals(side), goals(1 - side), (flags() >> 18) & 1, overtime());
    }
};

struct Work {
    int mode = 0;
    bool league = false;
    bool playoffs = false;
    std::vector<uint8_t> summaries;
    // Points into summaries, so that vector must not grow once this list is built.
    std::vector<Game> games; // oldest first
    int leaders[DB_TEAMS][4];
    std::vector<Block> skaterRank, teamRank, goalieRank;
};

// Set only while GLEAN_Run is at work, since it points to a local there.
Work* g_work = nullptr;
// A copy of the leaders that outlives the run, for GLEAN_Leader.
int g_leaders[30][4];

int position_of(int p) {
    return DB_GetPlayerPosition(DB_GetPlayerRecord(p));
}

int number_of(int p) {
    const uint8_t* r = DB_GetPlayerRecord(p);
    return r ? int(DB_Get32(r, 4) >> 5) : 0;
}

// Compares the 16 bytes at 28 first and those at 12 on a tie, without regard to case. A player
// without a record sorts after one who has it, and two without are equal.
int name_order(int a, int b) {
    const uint8_t* ra = DB_GetPlayerRecord(a);
    const uint8_t* rb = DB_GetPlayerRecord(b);
    if (!ra || !rb) return (ra ? 0 : 1) - (rb ? 0 : 1);
    int c = strncasecmp((const char*)ra + 28, (const char*)rb + 28, 16);
    if (c) return c;
    return strncasecmp((const char*)ra + 12, (const char*)rb + 12, 16);
}

// The record holds two 32-byte blocks, at 4 and at 36; the second is used during the playoffs.
const uint8_t* current_stats(int p) {
    return DB_GetSeasonStats(p, 0) ? DB_GetSeasonStats(p, 0) + (g_work->playoffs ? 36 : 4) : nullptr;
}

const uint8_t* career_stats(int p) {
    uint8_t* r = DB_GetCareerStats(p, 0);
    return r ? r + (g_work->playoffs ? 36 : 4) : nullptr;
}

// One statistic to rank by: its bit field, whether a smaller value is better, and whether the
// field holds a signed number.
struct Pass {
    int word, lo, hi;
    bool ascending;
    bool signedField;
};
// These are the same fields skater_games fills for the last game, as a rank is stored in the bits
// of its statistic. A change of layout has to be made in both.
const Pass kSkaterPasses[11] = {{0, 0, 11, false, false}, {0, 12, 25, false, false}, {1, 0, 13, false, false},
                                {7, 13, 27, false, false}, {2, 20, 31, false, true},  {1, 17, 28, false, false},
                                {2, 9, 19, false, false},  {3, 0, 9, false, false},   {3, 10, 19, false, false},
                                {4, 0, 15, false, false},  {4, 16, 31, false, false}};
const Pass kGoaliePasses[11] = {{0, 12, 31, false, false}, {2, 0, 10, true, false},  {4, 17, 26, false, false},
                                {1, 0, 10, false, false},  {1, 11, 21, true, false}, {1, 22, 31, false, false},
                                {5, 11, 21, false, false}, {4, 0, 16, false, false}, {3, 21, 31, false, false},
                                {3, 10, 20, false, false}, {0, 0, 11, false, false}};

// Sorts the players once for each statistic and writes each one's place into the same field of a
// rank block. Goalies have position 5, skaters 1 to 4. The blocks are loaded once up front, so the
// sorts do not go back to the database for values.
void rank(bool goalie) {
    std::vector<Block> blocks(DB_PLAYERS);
    std::vector<char> kind(DB_PLAYERS);
    for (int p = 0; p < DB_PLAYERS; ++p) {
        int pos = position_of(p);
        kind[size_t(p)] = goalie ? pos == 5 : pos >= 1 && pos <= 4;
        blocks[size_t(p)] = load_block(current_stats(p));
    }
    std::vector<int> ids(DB_PLAYERS);
    for (int pass = 0; pass < 11; ++pass) {
        TIMER_polltasks(0);
        const Pass& ps = goalie ? kGoaliePasses[pass] : kSkaterPasses[pass];
        auto value = [&](int p) -> int64_t {
            uint32_t v = bits(blocks[size_t(p)], ps.word, ps.lo, ps.hi);
            if (ps.signedField) {
                int width = ps.hi - ps.lo + 1;
                // In a 12-bit field 0xFFF is 4095, and 4095 - 4096 gives -1.
                if (v & (1u << (width - 1))) return int64_t(v) - (int64_t(1) << width);
            }
            return int64_t(v);
        };
        // Starting from id order in each pass makes the stable sort settle full ties by the lower
        // id, whatever the pass before did.
        for (int i = 0; i < DB_PLAYERS; ++i) ids[size_t(i)] = i;
        std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
            bool ka = kind[size_t(a)], kb = kind[size_t(b)];
            // Players of the wanted kind come first; the others compare as equal and trail behind
            // in id order, which keeps the ordering consistent.
            if (ka != kb) return ka;
            if (!ka) return false;
            // Goalies without a game have an average of 0, which would lead an ascending list, so
            // they go behind those who have played.
            if (goalie && pass == 1) {
                bool ga = bits(blocks[size_t(a)], 0, 0, 11) != 0, gb = bits(blocks[size_t(b)], 0, 0, 11) != 0;
                if (ga != gb) return ga;
            }
            int64_t va = value(a), vb = value(b);
            if (va != vb) return ps.ascending ? va < vb : va > vb;
            return name_order(a, b) < 0;
        });
        int k = 0;
        int perTeam[DB_TEAMS] = {};
        for (int pos = 0; pos < DB_PLAYERS; ++pos) {
            int p = ids[size_t(pos)];
            if (!kind[size_t(p)]) continue;
            // Ranks count from 0, so the leader gets 0. The cap of 999 fits the narrowest of the
            // ranked fields, which has 10 bits.
            uint32_t r = uint32_t(std::min(k, 999));
            if (goalie && pass == 1) r = uint32_t(std::min(2327 - pos, 999));
            Block& rec = goalie ? g_work->goalieRank[size_t(p)] : g_work->skaterRank[size_t(p)];
            set_bits(rec, ps.word, ps.lo, ps.hi, r);
            if (!goalie) {
                int team = DB_GetPlayerTeam(p);
                if (team >= 0 && team < DB_TEAMS) {
                    // The team rank comes from the same walk with a counter for each team: if a
                    // team's best two skaters are 4th and 9th in the league, they get 0 and 1.
                    set_bits(g_work->teamRank[size_t(p)], ps.word, ps.lo, ps.hi, uint32_t(std::min(perTeam[team], 999)));
                    ++perTeam[team];
                }
            }
            ++k;
        }
    }
}

void team_leaders() {
    for (auto& t : g_work->leaders)
        for (int& id : t) id = DB_NOPLAYER;
    for (int team = 0; team < 30; ++team) {
        int best[4] = {DB_NOPLAYER, DB_NOPLAYER, DB_NOPLAYER, DB_NOPLAYER};
        // Starts below the -1 given to a player without a usable position, so such a player can
        // still fill a place that would stay empty.
        int value[4] = {-2, -2, -2, -2};
        for (int p = 0; p < DB_PLAYERS; ++p) {
            if (DB_GetPlayerTeam(p) != team) continue;
            int pos = position_of(p);
            int v = pos >= 1 && pos <= 5 ? DB_GetPlayerRating(p, 0, 1, 1) : -1;
            for (int i = 0; i < 4; ++i) {
                if (v > value[i]) { // ties keep the earlier player
                    // Moves the lower places down by one: with 80, 75, 70 and 60 held, a 78 goes
                    // second and the 60 drops out.
                    for (int j = 3; j > i; --j) {
                        best[j] = best[j - 1];
                        value[j] = value[j - 1];
                    }
                    best[i] = p;
                    value[i] = v;
                    break;
                }
            }
        }
        std::memcpy(g_work->leaders[team], best, sizeof best);
    }
    // Copies the first 30 rows only, the teams that have leaders.
    std::memcpy(g_leaders, g_work->leaders, sizeof g_leaders);
}

// ---- Player summaries ------------------------------------------------------------------

void skater_games(uint8_t* e, int p) {
    int present = DB_GetPlayerTeam(p);
    // The streak flags start true and, once broken, stay false, so the counters hold the streak
    // still running. Goals of 1, 2, 0, 1 from the newest game back give a goal streak of 2.
    bool goalStreak = true, pointStreak = true, pointlessStreak = true, first = true;
    bool hat = false, flag18 = false, four = false;
    for (size_t gi = g_work->games.size(); gi-- > 0;) {
        const Game& g = g_work->games[gi];
        int side = -1, idx = -1;
        // The outer loop ends once a side is found; games without this player are skipped.
        for (int s = 0; s < 2 && side < 0; ++s)
            for (int i = 0; i < 18; ++i)
                if (g.id(s, i) == p) {
                    side = s;
                    idx = i;
                    break;
                }
        if (side < 0) continue;
        const uint8_t* l = g.player(side, idx);
        int goals = l[2], assists = l[3], points = goals + assists;
        uint32_t lf = DB_Get32(l, 12);
        int opp = g.team(1 - side);
        // The newest game is laid out like a season block with one game played, so it has the same
        // fields as the season figures.
        if (first) {
            Block b{};
            set_bits(b, 0, 0, 11, 1);
            set_bits(b, 0, 12, 25, uint32_t(goals));
            set_bits(b, 1, 0, 13, uint32_t(assists));
            set_bits(b, 1, 17, 28, l[6]);
            set_bits(b, 2, 9, 19, l[7]);
            set_bits(b, 2, 20, 31, uint32_t(int8_t(l[5])));
            set_bits(b, 3, 0, 9, (lf >> 18) & 1);
            set_bits(b, 3, 10, 19, (lf >> 19) & 1);
            set_bits(b, 4, 0, 15, lf & 0xFF);
            set_bits(b, 4, 16, 31, l[4]);
            set_bits(b, 7, 13, 27, uint32_t(points));
            store_block(e + 68, b);
            if (lf & (1u << 31)) e[180] |= 4;
            first = false;
        }
        // Exactly three goals count here and four or more below, so a game is never in both
        // counters. The day and opponent are kept from the first hit, the most recent such game.
        if (goals == 3) {
            inc8(e, 185);
            if (!hat) {
                put16(e, 164, g.day());
                e[170] = uint8_t(opp);
                hat = true;
            }
        }
        if ((lf & (1u << 18)) && !flag18) {
            put16(e, 166, g.day());
            e[173] = uint8_t(opp);
            flag18 = true;
        }
        if (goals >= 4) {
            inc8(e, 186);
            if (!four) {
                put16(e, 168, g.day());
                e[171] = uint8_t(opp);
                e[172] = uint8_t(goals);
                four = true;
            }
        }
        if (points >= 2) inc8(e, 183);
        if (goals == 2) inc8(e, 184);
        goalStreak = goalStreak && goals > 0;
        pointStreak = pointStreak && points > 0;
        pointlessStreak = pointlessStreak && points == 0;
        if (goalStreak) inc8(e, 187);
        if (pointStreak) inc8(e, 188);
        if (pointlessStreak) inc8(e, 189);
        // These two sums take only games played for the player's present team; the other counters
        // take games for former teams as well.
        if (g.team(side) == present) {
            add16(e, 176, goals);
            add16(e, 178, assists);
        }
        int at = side == 0 ? 190 : 192;
        e[at] = uint8_t(std::min(255, e[at] + goals));
        e[at + 1] = uint8_t(std::min(255, e[at + 1] + assists));
    }
}

void goalie_games(uint8_t* e, int p) {
    bool first = true, winning = true, losing = true;
    for (size_t gi = g_work->games.size(); gi-- > 0;) {
        const Game& g = g_work->games[gi];
        int side = -1, idx = -1;
        for (int s = 0; s < 2 && side < 0; ++s)
            for (int i = 18; i < 20; ++i)
                if (g.id(s, i) == p) {
                    side = s;
                    idx = i;
                    break;
                }
        if (side < 0) continue;
        const uint8_t* l = g.player(side, idx);
        int result = g.result(side);
        int opp = g.team(1 - side);
        int seconds = uint16_t(DB_Get16(l, 0)), shots = uint16_t(DB_Get16(l, 2)), against = l[6];
        if (first) {
            Block b{};
            // Whole minutes only: 3599 seconds count as 59.
            int minutes = seconds / 60;
            set_bits(b, 0, 0, 11, 1);
            set_bits(b, 0, 12, 31, uint32_t(minutes));
            // Exactly one of the three result fields becomes 1, as in a record of a single game.
            set_bits(b, 1, 0, 10, result == 0);
            set_bits(b, 1, 11, 21, result == 1 || result == 3);
            set_bits(b, 1, 22, 31, result == 2);
            set_bits(b, 2, 0, 10, uint32_t(GLEAN_GoalsAgainstAverage(against, minutes)));
            set_bits(b, 2, 11, 23, uint32_t(against));
            set_bits(b, 2, 24, 31, l[4]);
            set_bits(b, 3, 0, 9, l[5]);
            set_bits(b, 3, 10, 20, l[10]);
            set_bits(b, 3, 21, 31, uint32_t(l[4] + l[5]));
            set_bits(b, 4, 0, 16, uint32_t(shots));
            set_bits(b, 4, 17, 26, uint32_t(GLEAN_SavePercentage(against, shots)));
            set_bits(b, 5, 0, 10, l[7]);
            set_bits(b, 5, 11, 21, against == 0);
            store_block(e + 100, b);
            e[156] = uint8_t(opp);
            first = false;
        }
        // Wins, losses and ties for side 0 start at 132, those for side 1 at 136.
        int at = side == 0 ? 132 : 136;
        if (result == 0) inc8(e, at);
        if (result == 1 || result == 3) inc8(e, at + 1);
        if (result == 2) inc8(e, at + 2);
        // As with the skaters, a flag once false stays false, so 148 and 152 hold the current
        // winning and losing runs. A tie ends both.
        winning = winning && result == 0;
        losing = losing && (result == 1 || result == 3);
        if (winning) inc8(e, 148);
        if (losing) inc8(e, 152);
        // Every older qualifying game overwrites the newer one.
        if (g.goals(1 - side) == 0 && l[8]) {
            put16(e, 140, g.day());
            e[142] = uint8_t(opp);
            e[143] = uint8_t(g.goals(side));
        }
        // The three counters exclude each other: only the first byte set, only the second, or
        // both.
        if (l[9] && !l[11]) inc8(e, 153);
        if (!l[9] && l[11]) inc8(e, 154);
        if (l[9] && l[11]) inc8(e, 155);
    }
}

void player_summaries(GameSetupBlock* block, GleanedStats* out, int side) {
    const GameSetupRecord& s = block->setup;
    for (int i = 0; i < 20; ++i) {
        uint8_t* e = out->players[side][i];
        const SetupPlayerEntry& en = s.team[side].entries[i];
        uint32_t w = DB_Get32(en.player);
        // The word packs the id in bits 0 to 11 and the position in bits 12 to 14: 0x5007 is
        // player 7 at position 5. Position 0 marks an empty entry, which gets only the no-player
        // id.
        int pos = int((w >> 12) & 7);
        if (!pos) {
            put16(e, 0, DB_NOPLAYER);
            continue;
        }
        int p = int(w & 0xFFF);
        put16(e, 0, p);
        put16(e, 2, pos);
        int code = int((en.flags >> 26) & 0xF);
        // For these players the season, career and rank blocks stay zero.
        bool skip = p >= DB_DBPLAYERS && g_work->mode == 2 && s.noScan;
        const uint8_t* career = DB_GetCareerStats(p, 0);
        // The two layouts differ: a skater has the last game at 68 and ranks at 100, a goalie has
        // ranks at 68 and the last game at 100. A reader must check the position first.
        if (pos != 5) {
            skater_games(e, p);
            if (!skip) {
                store_block(e + 4, load_block(current_stats(p)));
                store_block(e + 36, load_block(career_stats(p)));
                store_block(e + 100, g_work->skaterRank[size_t(p)]);
                store_block(e + 132, g_work->teamRank[size_t(p)]);
            }
            if (en.flags & 1) e[180] |= 1;
            if (code == 1 || code == 3) e[180] |= 2;
            if (code == 7) e[180] |= 8;
            if (code == 8) e[180] |= 16;
            e[181] = 255;
            if (career) {
                put16(e, 174, career[76]);
                e[182] = career[75];
            }
            DB_Put32(e, 196, uint32_t(p));
        } else {
            goalie_games(e, p);
            if (!skip) {
                store_block(e + 4, load_block(current_stats(p)));
                store_block(e + 36, load_block(career_stats(p)));
                store_block(e + 68, g_work->goalieRank[size_t(p)]);
            }
            if (en.flags & 1) e[144] |= 1;
            if (code == 9) e[144] |= 2;
            if (career) put16(e, 146, career[72]);
        }
    }
}

// ---- Team summaries ---------------------------------------------------------------------

void split(uint8_t* t, int at, int result) {
    // Takes three counters in a row: wins, losses, ties. Result 3 is counted with the losses.
    inc8(t, at + (result == 0 ? 0 : result == 2 ? 2 : 1));
}

// Copies the team's stored record, then adds up its games in one walk from the newest back. The
// counters at fixed offsets start from the zeros GLEAN_Run put there.
void team_summary(GameSetupBlock* block, GleanedStats* out, int side) {
    const GameSetupRecord& s = block->setup;
    int team = side ? s.awayTeam : s.homeTeam;
    uint8_t* t = out->teams[side];
    if (const uint8_t* rec = DB_GetTeamRecord(team, g_work->playoffs ? 2 : 1)) std::memcpy(t, rec, 32);
    int month = 0, mday = 0, y = 0;
    DB_DateFromDay(s.date, &y, &month, &mday);
    int n = 0, best = -1, bestCount = 0;
    bool curWin = true, curUnbeaten = true, curWinless = true, curLosing = true;
    int runs[4] = {}, longest[4] = {};
    bool tie = false, win = false, loss = false, hat = false;
    for (size_t gi = g_work->games.size(); gi-- > 0;) {
        const Game& g = g_work->games[gi];
        int sd = g.team(0) == team ? 0 : g.team(1) == team ? 1 : -1;
        if (sd < 0) continue;
        int own = g.goals(sd), opp = g.goals(1 - sd), other = g.team(1 - sd);
        int r = g.result(sd);
        // Own figures and the opponent's go to separate rows of four 16-bit sums, one for each
        // period slot.
        for (int p = 0; p < 4; ++p) {
            add16(t, 32 + 2 * p, g.periodGoals(sd, p));
            add16(t, 40 + 2 * p, g.periodGoals(1 - sd, p));
            add16(t, 48 + 2 * p, g.periodValue(sd, p));
            add16(t, 56 + 2 * p, g.periodValue(1 - sd, p));
        }
        int gm = 0, gd = 0;
        DB_DateFromDay(g.day(), &y, &gm, &gd);
        if (gm == month) split(t, 64, r);
        if (gd % 7 == mday % 7) split(t, 68, r);
        // n counts this team's games so far, so this covers its ten most recent ones.
        if (n < 10) {
            split(t, 72, r);
            t[174] = uint8_t(std::min(255, t[174] + own));
            t[175] = uint8_t(std::min(255, t[175] + opp));
        }
        split(t, g.line(1 - sd)[16] ? 80 : 76, r);
        // Sorts the result by the score after one period, after two, and if level after three. A
        // team ahead 1-0 and then behind 1-2 is counted at 84 and again at 100.
        int o1 = g.periodGoals(sd, 0), p1 = g.periodGoals(1 - sd, 0);
        split(t, o1 > p1 ? 84 : o1 < p1 ? 88 : 92, r);
        int o2 = o1 + g.periodGoals(sd, 1), p2 = p1 + g.periodGoals(1 - sd, 1);
        split(t, o2 > p2 ? 96 : o2 < p2 ? 100 : 104, r);
        if (o2 + g.periodGoals(sd, 2) == p2 + g.periodGoals(1 - sd, 2)) split(t, 108, r);
        int ov = 0, pv = 0;
        for (int p = 0; p < 3; ++p) {
            ov += g.periodValue(sd, p);
            pv += g.periodValue(1 - sd, p);
        }
        split(t, ov > pv ? 112 : ov < pv ? 116 : 120, r);
        split(t, sd == 0 ? 124 : 128, r);
        add16(t, sd == 0 ? 204 : 208, own);
        add16(t, sd == 0 ? 206 : 210, opp);
        // The nearest game in which one of the team's skaters had three goals or more; the flag
        // keeps older games from replacing it.
        if (!hat)
            for (int i = 0; i < 18; ++i)
                if (g.player(sd, i)[2] >= 3) {
                    put16(t, 172, g.day());
                    t[182] = uint8_t(other);
                    hat = true;
                    break;
                }
        // The last tie, win and loss are each taken once, from the first such game met.
        if (r == 2 && !tie) {
            put16(t, 176, g.day());
            t[178] = uint8_t(other);
            t[179] = uint8_t(own);
            tie = true;
        }
        if (r == 0 && !win) {
            put16(t, 180, g.day());
            t[183] = uint8_t(other);
            t[186] = uint8_t(own);
            t[187] = uint8_t(opp);
            win = true;
        }
        if ((r == 1 || r == 3) && !loss) {
            put16(t, 184, g.day());
            t[188] = uint8_t(other);
            t[189] = uint8_t(own);
            t[190] = uint8_t(opp);
            loss = true;
        }
        // Keeps the team's highest score in a game and how often it was reached: 3, 5, 5 gives 5
        // and 2.
        if (own > best) {
            best = own;
            bestCount = 1;
        } else if (own == best) {
            ++bestCount;
        }
        // Winning, unbeaten, winless and losing, in that order. A tie carries on both the unbeaten
        // and the winless run. For win, tie, loss from the newest back, the current runs are 1, 2,
        // 0 and 0.
        bool is[4] = {r == 0, r == 0 || r == 2, r != 0, r == 1 || r == 3};
        bool* cur[4] = {&curWin, &curUnbeaten, &curWinless, &curLosing};
        for (int k = 0; k < 4; ++k) {
            *cur[k] = *cur[k] && is[k];
            if (*cur[k]) inc8(t, 194 + k);
            // Unlike the current run, this one starts again after a break, so the longest run
            // anywhere in the list is found.
            runs[k] = is[k] ? runs[k] + 1 : 0;
            longest[k] = std::max(longest[k], runs[k]);
        }
        ++n;
    }
    // The best score starts at -1, so a team without games writes nothing here.
    if (best >= 0) {
        t[192] = uint8_t(best);
        t[193] = uint8_t(std::min(255, bestCount));
    }
    for (int k = 0; k < 4; ++k) t[198 + k] = uint8_t(std::min(255, longest[k]));
}

// ---- Facts, last games, ticker --------------------------------------------------------

int team_grade_points(int team) {
    const uint8_t* rec = DB_GetTeamRecord(team, g_work->playoffs ? 2 : 1);
    if (!rec) return 0;
    int g = DB_Get16(rec, 0), w = DB_Get16(rec, 2), ties = DB_Get16(rec, 6);
    if (g <= 0) return 0;
    // Scaled so that winning every game gives 1000. Six wins and a tie in ten games are 13 points,
    // 13 * 500 / 10 = 650, grade 2. Grade 1 is the best and 5 the worst; 0 means no record or no
    // games. Ties earn nothing in the playoffs.
    int p = g_work->playoffs ? 2 * w : 2 * w + ties;
    int d = p * 500 / g;
    return d < 250 ? 5 : d < 400 ? 4 : d < 600 ? 3 : d < 700 ? 2 : 1;
}

int player_grade(int p) {
    if (p == DB_NOPLAYER) return 0;
    // Adds up two stored blocks and grades points per game times 100: 30 points in 40 games give
    // 75, grade 2. A player without games gets the middle grade, 3.
    Block s = load_block(DB_GetSeasonStats(p, 1)), q = load_block(DB_GetSeasonStats(p, 2));
    int n = int(bits(s, 0, 0, 11) + bits(q, 0, 0, 11));
    if (n <= 0) return 3;
    int v = int((bits(s, 7, 13, 27) + bits(q, 7, 13, 27)) * 100) / n;
    return v <= 9 ? 5 : v < 30 ? 4 : v < 50 ? 3 : v < 100 ? 2 : 1;
}

void team_grades(int team, uint8_t* a, uint8_t* b) {
    const uint8_t* r = DB_GetTeamRecord(team, 0);
    *a = *b = 0;
    if (!r) return;
    auto f = [r](int off) { return int(DB_Get16(r, off)); };
    int games = f(0), playoff = f(32);
    // The average is times 100, so 25 in 10 games is 250. Without games it is -1, which no test
    // for a high value passes; tests for a low value need their own check for games.
    auto per = [](int v, int g) { return g > 0 ? v * 100 / g : -1; };
    uint8_t ga = 0, gb = 0;
    // Later tests overwrite earlier ones, so their order sets which grade wins: 2 over 3, 3 over
    // 5, and 5 over 4. Moving a line changes the result.
    if (f(22) > 200 || f(54) > 200) ga = 4;
    if (f(30) > 800 || f(62) > 800) ga = 5;
    if (per(f(12), games) > 300) ga = 3;
    if (per(f(44), playoff) > 300) ga = 3;
    if (games > 0 && per(f(14), games) < 300) ga = 2;
    if (playoff > 0 && per(f(46), playoff) < 300) ga = 2;
    if (f(22) > 200 || f(54) < 150) gb = 4;
    if (f(30) > 800 || f(62) < 700) gb = 5;
    if (games > 0 && per(f(12), games) < 200) gb = 3;
    if (playoff > 0 && per(f(44), playoff) < 200) gb = 3;
    if (per(f(14), games) > 400) gb = 2;
    if (per(f(46), playoff) > 400) gb = 2;
    *a = ga;
    *b = gb;
}

void fact(uint8_t* f, int team, Rng& rng) {
    std::memset(f, 0, 10);
    int player = DB_NOPLAYER;
    // One of the team's four leaders is drawn at random. No number is drawn for other teams, so
    // the team also affects what the generator gives next.
    if (team >= 0 && team < 30) player = g_work->leaders[team][rng.next() % 4];
    put16(f, 0, player);
    put16(f, 2, player == DB_NOPLAYER ? 0 : number_of(player));
    f[4] = uint8_t(team >= 0 && team < DB_TEAMS ? team : NONE_TEAM);
    if (team < 0 || team >= DB_TEAMS) return;
    f[5] = uint8_t(team_grade_points(team));
    f[6] = uint8_t(player_grade(player));
    team_grades(team, &f[7], &f[8]);
}

void last_game(uint8_t* out, const Game& g) {
    std::memset(out, 0, 44);
    out[0] = uint8_t(g.goals(0));
    out[1] = uint8_t(g.goals(1));
    out[2] = uint8_t(g.team(0));
    out[3] = uint8_t(g.team(1));
    auto put = [&](int at, int id) {
        put16(out, at, id);
        put16(out, at + 2, id == DB_NOPLAYER ? 0 : number_of(id));
    };
    // Unused places must hold the no-player id, because the zeros of the memset would read as
    // player 0.
    for (int at = 4; at < 32; at += 4) put(at, DB_NOPLAYER);
    for (int at = 32; at < 40; at += 2) put16(out, at, DB_NOPLAYER);
    // The goalies of both sides, the decisive scorer, four further scorers,
    // then four players with line code 2.
    put(4, g.id(0, 18));
    put(8, g.id(1, 18));
    int scorers = 0, coded = 0;
    bool winner = false;
    for (int s = 0; s < 2; ++s)
        for (int i = 0; i < 18; ++i) {
            const uint8_t* l = g.player(s, i);
            uint32_t lf = DB_Get32(l, 12);
            int id = g.id(s, i);
            // The first scorer with both bits set takes the single place at 12 and is not repeated
            // among the further scorers. Those are filled from side 0 first, so side 1 may find no
            // place left.
            if (l[2] && (lf & (3u << 18)) == (3u << 18) && !winner) {
                put(12, id);
                winner = true;
            } else if (l[2] && scorers < 4) {
                put(16 + 4 * scorers++, id);
            }
            // Tested apart from the goals, so a scorer can also appear in this list.
            if (((lf >> 20) & 31) == 2 && coded < 4) put16(out, 32 + 2 * coded++, id);
        }
    out[40] = g.line(0)[17];
}

void ticker_league(GameSetupBlock* block, GleanedStats* out, Rng& rng) {
    int n = 0;
    for (size_t gi = g_work->games.size(); gi-- > 0 && n < 12;) {
        const Game& g = g_work->games[gi];
        // Only games on the set-up's date with bit 16 set are shown, at most 12.
        if (g.day() != block->setup.date || !(g.flags() & (1u << 16))) continue;
        uint8_t* e = out->ticker[n];
        e[0] = uint8_t(g.team(0));
        e[1] = uint8_t(g.team(1));
        for (int s = 0; s < 2; ++s) {
            int run = 0;
            for (int p = 0; p < 3; ++p) {
                // Period goals are stored as running totals: 1, 0 and 2 become 1, 1 and 3. The
                // final score is kept apart after them, so goals after the third period show only
                // there.
                run += g.periodGoals(s, p);
                e[2 + 4 * s + p] = uint8_t(run);
            }
            e[5 + 4 * s] = uint8_t(g.goals(s));
        }
        int scorer = DB_NOPLAYER;
        for (int s = 0; s < 2 && scorer == DB_NOPLAYER; ++s) {
            int team = g.team(s);
            if (team >= 30) continue;
            // Goes through the leaders from the best down and takes the first who scored in this
            // game; side 0 is tried before side 1.
            for (int k = 0; k < 4 && scorer == DB_NOPLAYER; ++k)
                for (int i = 0; i < 18; ++i)
                    if (g.id(s, i) == g_work->leaders[team][k] && g.player(s, i)[2]) {
                        scorer = g.id(s, i);
                        break;
                    }
        }
        put16(e, 10, scorer);
        put16(e, 12, scorer == DB_NOPLAYER ? 0 : number_of(scorer));
        if (n == 0) {
            fact(out->facts[4], g.team(0), rng);
            fact(out->facts[5], g.team(1), rng);
        }
        ++n;
    }
}

void ticker_generated(GameSetupBlock* block, GleanedStats* out, Rng& rng) {
    // The two clubs of the set-up are marked as used so that they do not turn up in another game.
    bool used[30] = {};
    if (block->setup.homeTeam < 30) used[block->setup.homeTeam] = true;
    if (block->setup.awayTeam < 30) used[block->setup.awayTeam] = true;
    // Two to nine games. Nine need 18 clubs and the set-up takes at most 2 of the 30, so the
    // search below finds a free one.
    int games = 2 + int(rng.next() % 8);
    for (int n = 0; n < games; ++n) {
        int team[2];
        for (int s = 0; s < 2; ++s) {
            // From a random club it steps on to the next free one, wrapping from 29 to 0.
            int t = int(rng.next() % 30), tries = 0;
            while (used[t] && tries++ < 30) t = (t + 1) % 30;
            if (used[t]) return; // no club left
            used[t] = true;
            team[s] = t;
        }
        uint8_t* e = out->ticker[n];
        e[0] = uint8_t(team[0]);
        e[1] = uint8_t(team[1]);
        int final[2];
        for (int s = 0; s < 2; ++s) {
            int run = int(rng.next() % 3);
            e[2 + 4 * s] = uint8_t(run);
            run += int(rng.next() % 3);
            e[3 + 4 * s] = uint8_t(run);
            run += int(rng.next() % 3);
            e[4 + 4 * s] = uint8_t(run);
            final[s] = run;
        }
        // One level game in four gets a deciding goal. It goes into the final score only, after
        // the running totals are stored.
        if (final[0] == final[1] && rng.next() % 4 == 0) ++final[rng.next() % 2];
        e[5] = uint8_t(final[0]);
        e[9] = uint8_t(final[1]);
        int from = -1;
        // If both sides scored, side 0 gives the scorer half the time, side 1 a quarter, and
        // otherwise none is named. A side without goals draws no number.
        if (final[0] && rng.next() % 2 == 0)
            from = team[0];
        else if (final[1] && rng.next() % 2 == 0)
            from = team[1];
        int scorer = from >= 0 ? g_work->leaders[from][rng.next() % 4] : DB_NOPLAYER;
        put16(e, 10, scorer);
        put16(e, 12, scorer == DB_NOPLAYER ? 0 : number_of(scorer));
        if (n == 0) {
            fact(out->facts[4], team[0], rng);
            fact(out->facts[5], team[1], rng);
        }
    }
}

void read_summaries() {
    // Season games are loaded before playoff games, which gives the oldest-first order that the
    // backward walks count on.
    for (int key : {DBKEY_SEASONSUMMARIES, DBKEY_PLAYOFFSUMMARIES}) {
        int size = 0, count = 0;
        void* b = DB_ReadTableNamed(key, &size, &count, "gleanSGD");
        if (!b) continue;
        // The file's check holds count x 1096 = size; summaries of another size are not read.
        if (size == count * GLEAN_SUMMARYSIZE) {
            const uint8_t* p = static_cast<const uint8_t*>(b);
            g_work->summaries.insert(g_work->summaries.end(), p, p + size);
        }
        MEM_free(b);
    }
    // Built only after both tables are in, since an insert can move the bytes and leave earlier
    // pointers dangling.
    for (size_t at = 0; at + GLEAN_SUMMARYSIZE <= g_work->summaries.size(); at += GLEAN_SUMMARYSIZE)
        g_work->games.push_back(Game{g_work->summaries.data() + at});
}

} // namespace

GleanedStats* GLEAN_Stats(GameSetupBlock* block) {
    return reinterpret_cast<GleanedStats*>(block->gleaned);
}

int GLEAN_GoalsAgainstAverage(int goals, int minutes) {
    if (minutes <= 0) return 0;
    // Goals per 60 minutes times 100, rounded: 3 goals in 65 minutes give 277, read as 2.77.
    return int(std::lround(double(goals) * 60.0 / double(minutes) * 100.0));
}

int GLEAN_SavePercentage(int goals, int shots) {
    if (shots <= 0) return 0;
    // Saves per thousand shots, rounded: 2 goals on 30 shots give 933.
    return int(std::lround(double(shots - goals) / double(shots) * 1000.0));
}

int GLEAN_Leader(int team, int n) {
    if (team < 0 || team >= 30 || n < 0 || n > 3) return DB_NOPLAYER;
    return g_leaders[team][n];
}

void GLEAN_Run(GameSetupBlock* block) {
    GleanedStats* out = GLEAN_Stats(block);
    // The counters are only ever added to, so a repeated run would double them without this.
    std::memset(out, 0, sizeof *out);
    Work work;
    g_work = &work;
    work.mode = block->setup.gameMode;
    work.league = work.mode >= 5 && work.mode <= 7;
    work.playoffs = gDbTables.leagueSettings && (DB_Get32(gDbTables.leagueSettings, 36) & 0x20);
    work.skaterRank.assign(DB_PLAYERS, Block{});
    work.teamRank.assign(DB_PLAYERS, Block{});
    work.goalieRank.assign(DB_PLAYERS, Block{});
    // Without an open database the output stays all zero. The pointer is cleared here too, as the
    // local it points to ends with the call.
    if (DB_IsOpen() != 0) {
        g_work = nullptr;
        return;
    }
    Rng rng(block->setup.seed);
    if (work.league) read_summaries();
    TIMER_polltasks(0);
    // Both rankings and the leaders must be complete before the loop below, which copies ranks
    // into player entries and draws facts from the leaders.
    rank(false);
    rank(true);
    team_leaders();
    for (int side = 0; side < 2; ++side) {
        int team = side ? block->setup.awayTeam : block->setup.homeTeam;
        TIMER_polltasks(0);
        team_summary(block, out, side);
        // The team's newest game gives its last-game entry and a fact about that opponent. Fact
        // places 0 and 1 are for the two teams, 2 and 3 for these opponents, 4 and 5 for the first
        // ticker game.
        for (size_t gi = work.games.size(); gi-- > 0;) {
            const Game& g = work.games[gi];
            int sd = g.team(0) == team ? 0 : g.team(1) == team ? 1 : -1;
            if (sd < 0) continue;
            fact(out->facts[2 + side], g.team(1 - sd), rng);
            last_game(out->lastGame[side], g);
            break;
        }
        player_summaries(block, out, side);
        // The facts and the ticker share one generator, so changing the order of these calls
        // changes the output for a given seed.
        fact(out->facts[side], team, rng);
    }
    if (work.league) {
        for (size_t gi = work.games.size(); gi-- > 0;) {
            const Game& g = work.games[gi];
            int h = block->setup.homeTeam, a = block->setup.awayTeam;
            // The last meeting counts whichever of the two teams was on side 0.
            if ((g.team(0) == h && g.team(1) == a) || (g.team(0) == a && g.team(1) == h)) {
                last_game(out->lastMeeting, g);
                break;
            }
        }
        ticker_league(block, out, rng);
    } else {
        ticker_generated(block, out, rng);
    }
    g_work = nullptr;
}

void GLEAN_Build(GameSetupBlock* block) {
    GLEAN_Run(block);
}
