/*
 * Answers a numbered row and step with a small integer, worked out from a snapshot of the match.
 * CINE_InitDecisions fills a table of functions that must be in place first, since a row without
 * one answers 0. CINE_Decide then gathers a CineFacts record, from the match or from a substituted
 * source, and CINE_DecideWith passes it to the row's function together with the side and its
 * opponent. The row functions read the match only through that record, though some also draw from
 * PRAND_Next. The milestone search uses the same record but bypasses the table.
 */
#include "broadcast/cutscene/decide.h"

#include "broadcast/captions/ugiman.h"
#include "match/bench/bench.h"
#include "match/faceoff/faceoff.h"
#include "match/fight/fight.h"
#include "match/injury/injury.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/league/glean.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"

#include <algorithm>
#include <cmath>

namespace {

using Decision = int (*)(const CineFacts& f, int step, int s, int o);

// Null marks a row without a decision, which is also the state of the whole table until
// CINE_InitDecisions runs.
Decision g_table[CINE_ROWS];
void (*g_source)(int, int, CineFacts*) = nullptr;

// n must not be zero. Each call takes one value from PRAND_Next, so adding or removing a draw
// shifts the values that later callers get.
int draw(int n) {
    return PRAND_Next() % n;
}

// With s first, 2-2 and 2-3 pass, while 3-2 and 1-3 do not.
bool level_or_one_behind(const CineFacts& f, int s, int o) {
    return f.score[s] == f.score[o] || f.score[s] == f.score[o] - 1;
}

bool result_kind_2_5_6(int kind) {
    return kind == 2 || kind == 5 || kind == 6;
}

// Penalty-box seats 0-2 give 2-4; else on the ice 0, off it 1.
int player_place(const CineFacts& f) {
    // The seat is tested before the on-ice slot, so a player in seat 1 gives 3 whatever
    // holdsOnIceSlot says.
    if (f.boxSeat >= 0 && f.boxSeat <= 2) return 2 + f.boxSeat;
    return f.holdsOnIceSlot ? 0 : 1;
}

// The larger of the side's players on the ice and those coming on, each
// capped at 5, or 6 when a goalie is among them.
int line_count(const CineFacts& f, int s) {
    // The two groups cannot overlap, because one needs presence 1 and the other presence 0. Status
    // 3 and 4 players fall in neither, so seated and hurt players are not counted.
    int on = 0, coming = 0;
    bool goalieOn = false, goalieComing = false;
    for (int slot = 0; slot < 20; ++slot) {
        const int st = f.status[s][slot], pr = f.presence[s][slot];
        if (st == 0 && pr == 1) {
            ++on;
            goalieOn |= slot >= 18;
        } else if ((st == 1 || st == 2) && pr == 0) {
            ++coming;
            goalieComing |= slot >= 18;
        }
    }
    // Six skaters without a goalie count as 5; five skaters and a goalie count as 6.
    on = std::min(on, goalieOn ? 6 : 5);
    coming = std::min(coming, goalieComing ? 6 : 5);
    return std::max(on, coming);
}

int row0(const CineFacts& f, int, int s, int o) {
    return f.score[s] <= f.score[o] ? 1 : 0;
}
int row2(const CineFacts& f, int, int s, int o) {
    return level_or_one_behind(f, s, o) ? 0 : 1;
}
// A tie counts only once goals have been scored: 1-1 gives 1, but 0-0 gives 0 unless the period or
// the strength of 3 decides otherwise.
int row3(const CineFacts& f, int step, int s, int o) {
    if (step != 0) return 0;
    return f.period == 2 || (f.score[s] == f.score[o] && f.score[s] > 0) || f.strength[s] == 3 ? 1 : 0;
}
// The range check keeps the index inside the 18 entries. Kinds can share an answer (1 and 2 both
// give 1, 13 and 14 both give 7), and kind 7 gives 0 just like a kind out of range.
int row5(const CineFacts& f, int step, int, int) {
    static const int8_t kByKind[18] = {0, 1, 1, 10, 11, 6, 9, 0, 13, 3, 14, 2, 5, 7, 7, 12, 8, 4};
    if (step != 0 || f.injuryKind < 1 || f.injuryKind > 17) return 0;
    return kByKind[f.injuryKind];
}
int place_at_step1(const CineFacts& f, int step, int, int) {
    return step == 1 ? player_place(f) : 0;
}
int place_at_step0(const CineFacts& f, int step, int, int) {
    return step == 0 ? player_place(f) : 0;
}
int row10(const CineFacts& f, int step, int s, int) {
    return step == 2 && f.users[s] == 0 ? 1 : 0;
}
// Step 0 only separates the spot (0, 0) from the others. Step 1 also looks at the side's users: 0
// or 3 at the centre with or without them, 2 or 5 elsewhere.
int row11(const CineFacts& f, int step, int s, int) {
    const bool centre = f.faceoffX == 0 && f.faceoffY == 0;
    const bool users = f.users[s] > 0;
    if (step == 0) return centre ? 0 : 1;
    if (step == 1) return centre ? (users ? 0 : 3) : (users ? 2 : 5);
    return 0;
}
// Gives the same answer as an empty row, but the row then counts as present for CINE_HasDecision.
int zero(const CineFacts&, int, int, int) {
    return 0;
}
// At step 1 a running fight wins over the slot bytes. Otherwise 255 in the first byte gives 0, 255
// in the second gives 1, and neither gives 2.
int after_fight(const CineFacts& f, int step, int, int) {
    if (step == 0) return f.fightOn ? 1 : 0;
    if (step != 1) return 0;
    if (f.fightOn) return 3;
    if (f.slotBytes[0] == 255) return 0;
    return f.slotBytes[1] == 255 ? 1 : 2;
}
int row23(const CineFacts&, int, int, int) {
    return draw(6);
}
// Draws 3 and 4 each split on whether one side's goalie is in net, so the answers span 0-7
// although one draw has six outcomes. A draw of 4 with side 1's net empty gives 6.
int row24(const CineFacts& f, int, int, int) {
    const int r = draw(6);
    if (r <= 2) return r;
    if (r == 3) return f.goalieInNet[0] ? 3 : 4;
    if (r == 4) return f.goalieInNet[1] ? 5 : 6;
    return 7;
}
int rand2(const CineFacts&, int, int, int) {
    return draw(2);
}
int rand5(const CineFacts&, int, int, int) {
    return draw(5);
}
int row29(const CineFacts& f, int, int s, int) {
    return f.goalieInNet[s] ? 0 : 1;
}
// One below row31's answer, so five players give 4 and a side with nobody counted gives -1.
int row30(const CineFacts& f, int, int s, int) {
    return line_count(f, s) - 1;
}
int row31(const CineFacts& f, int, int s, int) {
    return line_count(f, s);
}
int playoff_game(const CineFacts& f, int, int, int) {
    return f.playoff ? 1 : 0;
}
int unless_carrier(const CineFacts& f, int step, int, int) {
    return step == 0 && !f.isCarrier ? 1 : 0;
}
int empty_net_at_step0(const CineFacts& f, int step, int s, int) {
    return step == 0 && !f.goalieInNet[s] ? 1 : 0;
}
int row40(const CineFacts& f, int step, int s, int) {
    return step == 1 && !f.goalieInNet[s] ? 1 : 0;
}
int row54(const CineFacts&, int, int, int) {
    return draw(8);
}
// At step 0 the answer may be -1 for no milestone; at other steps it is 0, which at step 0 would
// mean the first career goal.
int row57(const CineFacts& f, int step, int, int) {
    return step == 0 ? CINE_MilestoneOf(f.stats, f.gameType, f.teamIndex) : 0;
}
int level_at_step0(const CineFacts& f, int step, int s, int o) {
    return step == 0 && level_or_one_behind(f, s, o) ? 1 : 0;
}
int row61(const CineFacts&, int step, int, int) {
    return step == 0 ? draw(5) : 0;
}
int row62(const CineFacts&, int step, int, int) {
    return step == 0 ? draw(3) : 0;
}
// Side 0's empty net is tested before the draw, so that case uses up no random number. Step 1 asks
// whether both sides are at strength 5.
int period_start(const CineFacts& f, int step, int, int) {
    if (step == 0) {
        if (!f.goalieInNet[0]) return 2;
        return draw(100) >= 50 ? 1 : 0;
    }
    if (step == 1) return f.strength[0] == 5 && f.strength[1] == 5 ? 1 : 0;
    return 0;
}
int row75(const CineFacts& f, int, int, int) {
    return f.goalieInNet[0] ? 0 : 1;
}
int row76(const CineFacts& f, int, int, int) {
    return f.goalieInNet[1] ? 0 : 1;
}
// At step 0 a scoreless game wins over the flag. At step 1 an overtime kind outside 2-5 always
// gives 11; inside it, the goalies in net and the score choose. With kind 3 and both goalies in,
// 0-0 gives 2 and 1-1 gives 5.
int row77(const CineFacts& f, int step, int, int) {
    const bool nil = f.score[0] == 0 && f.score[1] == 0;
    if (step == 0) {
        if (nil) return 2;
        return f.side0Flag19 ? 0 : 1;
    }
    if (step != 1) return 0;
    const bool k = f.overtimeKind >= 2 && f.overtimeKind <= 5;
    const int goalies = int(f.goalieInNet[0]) + int(f.goalieInNet[1]);
    if (goalies == 2) return k && nil ? 2 : k ? 5 : 11;
    if (goalies == 1) return k && nil ? 3 : k ? 0 : 11;
    return k ? 5 : 11;
}
int row80(const CineFacts& f, int, int, int) {
    return (f.rules & 3) != 0 ? 1 : 0;
}
int row82(const CineFacts& f, int step, int s, int) {
    if (step == 0) return f.goalieInNet[s] ? 0 : 1;
    if (step != 2) return 0;
    // Equal user counts give 1 for either side. When side 0's kind is 5 the pair 0 and 1 moves up
    // to 2 and 3.
    const int flag = s == 0 ? f.users[0] >= f.users[1] : f.users[1] >= f.users[0];
    return f.kind[0] == 5 ? flag + 2 : flag;
}
// Packs the three stars into bits, the first star highest, each set when that player is a goalie.
// Stars 19, 5 and 38 give 4 + 0 + 1 = 5. The value 8 lies outside the 0-7 these bits can form, so
// it stays distinct.
int row83(const CineFacts& f, int step, int s, int) {
    if (step != 0) return 0;
    if (f.gameType == 3 || f.kind[s] == 5 || f.kind[s] == 2) return 8;
    auto goalie = [](int player) { return player >= 0 && player % 20 >= 18; };
    return (goalie(f.stars[2]) ? 1 : 0) + (goalie(f.stars[1]) ? 2 : 0) + (goalie(f.stars[0]) ? 4 : 0);
}
int row84(const CineFacts&, int, int, int) {
    return draw(4);
}
int row85(const CineFacts& f, int, int s, int o) {
    if (result_kind_2_5_6(f.kind[s])) return 2;
    return f.score[s] <= f.score[o] ? 1 : 0;
}
// A tie goes with the leading side here, whereas in row85 it goes with the trailing one.
int row90(const CineFacts& f, int, int s, int o) {
    if (result_kind_2_5_6(f.kind[s])) return 1;
    return f.score[s] >= f.score[o] ? 2 : 0;
}
int row93(const CineFacts& f, int, int, int) {
    return f.overtimeKind == 1 ? 1 : 0;
}
// From period 2 on, overtime kinds 2-5 give 0. In the other cases the parity of the period starts
// picks 2 for odd and 1 for even.
int end_of_period(const CineFacts& f, int, int, int) {
    if (f.period >= 2 && f.overtimeKind >= 2 && f.overtimeKind <= 5) return 0;
    return f.periodStarts % 2 != 0 ? 2 : 1;
}
int row97(const CineFacts& f, int, int s, int o) {
    if (f.score[s] > f.score[o]) return f.playoff ? 3 : 0;
    if (f.score[s] < f.score[o]) return f.playoff ? 4 : 1;
    return 2;
}
// The kind is read from the opponent but the goalie from the side itself. In a playoff game with
// opposing kind 10, a goalie in net gives 4 and an empty net 5.
int last_five(const CineFacts& f, int, int s, int o) {
    const bool g = f.goalieInNet[s];
    if (result_kind_2_5_6(f.kind[o])) return 6;
    if (f.playoff) return f.kind[o] == 10 ? (g ? 4 : 5) : (g ? 2 : 3);
    return g ? 0 : 1;
}

// Row numbers are not checked against CINE_ROWS, and a row listed twice keeps the last function
// set.
void set_rows(std::initializer_list<int> rows, Decision d) {
    for (int r : rows) g_table[r] = d;
}

int side_team_index(int side) {
    return int(gGameSetup.setup.team[side].word0 & 63);
}

// Both ends are included: 12 to 25 is 14 bits, so the largest result is 16383. The span must stay
// below 32 bits, or the shift that builds the mask is undefined.
int bits(const uint8_t* record, int at, int lo, int hi) {
    return int(DB_Get32(record, at) >> lo & ((1u << (hi - lo + 1)) - 1));
}

// A skater's goals of this game (as the goal captions counted them), and his
// season's and career's goals and assists before it (the gleaned statistics
// blocks: word 0 bits 12-25 goals, word 1 bits 0-13 assists). Assists of
// this game are not kept by the match.
CineMilestoneStats skater_stats(int side, int slot) {
    CineMilestoneStats st;
    // Goalie slots 18 and 19, like slots out of range, keep the default record.
    if (slot < 0 || slot >= 18) return st;
    const uint8_t* e = GLEAN_Stats(&gGameSetup)->players[side][slot];
    st.goals = UGIMAN_MatchGoals(side, slot);
    // The season's two words sit at bytes 4 and 8, and the career's at 36 and 40, 32 bytes further
    // on with the same bit layout.
    st.seasonGoals = bits(e, 4, 12, 25), st.seasonAssists = bits(e, 8, 0, 13);
    st.careerGoals = bits(e, 36, 12, 25), st.careerAssists = bits(e, 40, 0, 13);
    return st;
}

} // namespace

// Clears the table first, so running it again gives the same result. Rows in one list share a
// function and therefore answer alike.
void CINE_InitDecisions() {
    for (Decision& d : g_table) d = nullptr;
    set_rows({0}, row0);
    set_rows({2}, row2);
    set_rows({3}, row3);
    set_rows({5}, row5);
    set_rows({6, 15, 56, 66, 87, 95, 102, 108}, place_at_step1);
    set_rows({10}, row10);
    set_rows({11}, row11);
    set_rows({13, 79}, zero);
    set_rows({18, 19, 20}, after_fight);
    set_rows({21, 63, 65, 86, 88}, place_at_step0);
    set_rows({23}, row23);
    set_rows({24}, row24);
    set_rows({25, 52}, rand2);
    set_rows({28, 53}, rand5);
    set_rows({29}, row29);
    set_rows({30}, row30);
    set_rows({31}, row31);
    set_rows({35, 46}, playoff_game);
    set_rows({36, 45, 47}, unless_carrier);
    set_rows({39, 49, 81, 106}, empty_net_at_step0);
    set_rows({40}, row40);
    set_rows({54}, row54);
    set_rows({57}, row57);
    set_rows({59, 60}, level_at_step0);
    set_rows({61}, row61);
    set_rows({62}, row62);
    set_rows({71, 72, 74}, period_start);
    set_rows({75}, row75);
    set_rows({76}, row76);
    set_rows({77}, row77);
    set_rows({80}, row80);
    set_rows({82}, row82);
    set_rows({83}, row83);
    set_rows({84}, row84);
    set_rows({85}, row85);
    set_rows({90}, row90);
    set_rows({93}, row93);
    set_rows({96, 98}, end_of_period);
    set_rows({97}, row97);
    set_rows({105, 107}, last_five);
}

bool CINE_HasDecision(int row) {
    return row >= 0 && row < CINE_ROWS && g_table[row] != nullptr;
}

// A side other than 1 is taken as 0. The slot is ignored because the facts already describe the
// player, so they must have been gathered for the same side and slot.
int CINE_DecideWith(const CineFacts& facts, int row, int step, int side, int) {
    if (!CINE_HasDecision(row)) return 0;
    const int s = side == 1 ? 1 : 0;
    return g_table[row](facts, step, s, 1 - s);
}

int CINE_Decide(int row, int step, int side, int slot) {
    // Tested before gathering, so a row without a decision costs no read of the match.
    if (!CINE_HasDecision(row)) return 0;
    CineFacts facts;
    (g_source ? g_source : CINE_GatherFacts)(side, slot, &facts);
    return CINE_DecideWith(facts, row, step, side, slot);
}

// Totals must equal a mark exactly, and the first match in the order below wins: a goal that is
// both the season's 50th and the career's 100th gives 1, not 6. Game types 2 and 7 and teams 30-33
// give -1 at once.
int CINE_MilestoneOf(const CineMilestoneStats& st, int gameType, int teamIndex) {
    if (gameType == 2 || gameType == 7 || (teamIndex >= 30 && teamIndex <= 33)) return -1;
    const int career = st.careerGoals + st.goals;
    const int season = st.seasonGoals + st.goals;
    const int seasonPoints = st.seasonGoals + st.seasonAssists + st.goals + st.assists;
    const int seasonAssists = st.seasonAssists + st.assists;
    const int careerAssists = st.careerAssists + st.assists;
    const int careerPoints = st.careerGoals + st.careerAssists + st.goals + st.assists;
    if (career == 1) return 0;
    if (season == 50) return 1;
    if (season == 93) return 2;
    if (seasonPoints == 100) return 3;
    if (seasonPoints == 216) return 4;
    if (seasonAssists == 164) return 5;
    static const int kCareerGoals[6] = {100, 200, 300, 400, 500, 895};
    // Gives 6-11: 199 career goals before the game and one in it make 200, which is entry 1 and so
    // 7.
    for (int i = 0; i < 6; ++i)
        if (career == kCareerGoals[i]) return 6 + i;
    static const int kHundreds[4] = {300, 500, 700, 1000};
    for (int i = 0; i < 4; ++i)
        if (careerAssists == kHundreds[i]) return 12 + i;
    // Points reuse the assist marks but answer 16-19 instead of 12-15, so the two remain
    // distinguishable.
    for (int i = 0; i < 4; ++i)
        if (careerPoints == kHundreds[i]) return 16 + i;
    return -1;
}

int CINE_FindMilestone(int side, int slot) {
    CineFacts facts;
    (g_source ? g_source : CINE_GatherFacts)(side, slot, &facts);
    return CINE_MilestoneOf(facts.stats, facts.gameType, facts.teamIndex);
}

// Null brings back CINE_GatherFacts for both CINE_Decide and CINE_FindMilestone.
void CINE_SetFactsSource(void (*source)(int, int, CineFacts*)) {
    g_source = source;
}

void CINE_GatherFacts(int side, int slot, CineFacts* out) {
    // Built in a local record and copied out whole at the end, so fields not set here take their
    // defaults rather than the caller's old values.
    CineFacts f;
    const GameSetupRecord& setup = gGameSetup.setup;
    const int s = side == 1 ? 1 : 0;
    for (int t = 0; t < 2; ++t) {
        f.score[t] = gTeams[t].goals;
        f.goalieInNet[t] = gTeams[t].goalie >= 0;
        f.users[t] = USER_GetSideUserCount(t);
        f.kind[t] = setup.teamFlag[t];
        f.strength[t] = gTeams[t].onIceLimit;
        for (int i = 0; i < 20; ++i) {
            const MatchPlayer& p = gPlayers[t * 20 + i];
            // Clamped before narrowing, since a value such as 256 would otherwise wrap to 0.
            f.presence[t][i] = uint8_t(std::clamp(p.presence, 0, 255));
            // In play, coming on from the bench (1, 2) or seated in the box
            // (3); hurt players count apart.
            int status = std::clamp(p.seatState, 0, 3);
            // Overrides the seat state, which keeps a hurt player out of line_count even if he was
            // in play or coming on.
            if (INJURY_IsMustLeave(&p) > 0) status = 4;
            f.status[t][i] = uint8_t(status);
        }
    }
    for (int i = 0; i < 18; ++i)
        if (setup.team[0].entries[i].flags & (1u << 19)) f.side0Flag19 = true;
    f.gameType = gGameSettings.gameMode;
    // Other game types leave playoff at its default. Within 5-7 the league settings decide when
    // loaded, and the set-up's round is the fallback.
    if (f.gameType >= 5 && f.gameType <= 7) {
        const uint8_t* league = gDbTables.leagueSettings;
        f.playoff = league ? (DB_Get32(league, 36) & 0x20) != 0 : setup.playoffRound > 1;
    }
    // Takes the three bits 19-21 of the rules word, so the kind ranges over 0-7.
    f.overtimeKind = int(setup.rules >> 19 & 7);
    f.rules = setup.rules;
    f.period = gMatch.period;
    f.periodStarts = gMatch.periodCount;
    f.faceoffX = int(FACEOFF_GetSpotX());
    f.faceoffY = int(FACEOFF_GetSpotY());
    f.fightOn = FIGHT_GetFighterActor(0) >= 0;
    for (int i = 0; i < 3; ++i) f.stars[i] = gMatch.stars[i];
    f.teamIndex = side_team_index(s);
    // A slot of -1 leaves the player's fields at their defaults and keeps the array indexes in
    // range. Side 1, slot 4 is player 24.
    if (slot >= 0 && slot < 20) {
        const int player = s * 20 + slot;
        const MatchPlayer& p = gPlayers[player];
        f.injuryKind = gInjury.part[player];
        f.holdsOnIceSlot = p.aiState == 2;
        f.isCarrier = gMatch.carrier == player;
        if (gActors) f.boxSeat = ACTOR_FindPenaltyBoxSeat(&gActors[player]);
        f.stats = skater_stats(s, slot);
    }
    *out = f;
}
