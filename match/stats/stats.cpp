/*
 * Counts the match's statistics from game events and closes them at the end. STATS_GameEvent hands
 * each event it knows to a helper, which updates the team and player records in gStats and the
 * users' words in gProfileCounters; the shootout marks are kept apart. The SUMMARY functions fill
 * the bounded log of goals, penalties and markers. STATS_Init must run before the first event, and
 * STATS_EndOfMatch adds results to the profiles and starts the league booking. Counting a goal
 * depends on order: totals and per-goal bytes first, then the decisions drawn from them.
 */
#include "match/stats/stats.h"

#include "ai/team/team.h"
#include "broadcast/services.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/puck/puck.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "match/stats/booking.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

StatsBlock gStats;
// For each side, entries 0 to 5 are attempts (0 not taken, 1 for event 174, 2 for event 175) and
// entry 6 is the side's shootout goals.
uint8_t gShootoutMarks[2][7];
// One row per controller: 0 to 5 belong to side 0 and 6 to 11 to side 1.
int32_t gProfileCounters[12][PROFILE_WORDS];

namespace {

constexpr int kBlueLine = 1412;

bool is_player(const MatchPlayer* p) {
    // Only the 40 dressed players, 20 a side, have a statistics record; the player table is one
    // longer, and its last index is refused here.
    return p && p->index >= 0 && p->index < 40;
}

bool is_goalie(const MatchPlayer* p) {
    // Places 18 and 19 of a side's 20 are its goalies.
    return PLAYER_Place(p) >= 18;
}

int side_of(const MatchPlayer* p) {
    return PLAYER_Side(p);
}

// Packs an index into a byte; 255 stands for nobody, and STATS_PlayerAt later answers it with
// null.
uint8_t index_byte(int index) {
    return index >= 0 && index < 40 ? uint8_t(index) : 255;
}

// The cast back to the counter's own type lets one helper serve fields of different widths; unlike
// bump_byte it does not stop at the top.
template <typename T>
void bump(T& counter, int amount = 1) {
    counter = T(counter + amount);
}

// A byte counter that stops at its top instead of wrapping to nothing.
void bump_byte(uint8_t& counter, int amount = 1) {
    counter = uint8_t(std::min(255, counter + amount));
}

bool in_attempt() {
    return gMatch.clockHeld != 0;
}

int period_slot() {
    // Periods 0 to 3 have a slot in the per-period arrays. Before the first period (-1) and in the
    // shootout (255) the answer is -1, and callers then skip the array.
    return gMatch.period >= 0 && gMatch.period <= 3 ? gMatch.period : -1;
}

bool goal_from_released_shot() {
    return SHOT_IsActive() && SHOT_IsPuckReleased();
}

int controller_of(const MatchPlayer* p) {
    return GEVENT_GetActorController(p);
}

// Shooter and goalie are handled separately, so a shot at an empty net still counts for the
// shooter and his team.
void count_shot(MatchPlayer* shooter, MatchPlayer* goalie) {
    if (MATCH_InShootout()) return;
    if (is_player(shooter)) {
        StatsTeam& t = gStats.team[side_of(shooter)];
        if (int s = period_slot(); s >= 0) bump_byte(t.periodShots[s]);
        bump(t.shots);
        PROFILE_Count(PW_SHOTS, controller_of(shooter));
        StatsPlayer* p = STATS_Player(shooter);
        // The shot count is the low byte of word. Masking the sum keeps a carry out of bits 8 to
        // 15, where the checks are counted.
        if (!is_goalie(shooter)) p->word = (p->word & ~0xFFu) | ((p->word + 1) & 0xFFu);
    }
    // The goalie facing it: his shots against and his runs of saves (a goal
    // puts the run back to 0 right after).
    if (is_player(goalie) && is_goalie(goalie)) {
        StatsPlayer* g = STATS_Player(goalie);
        bump(g->gk.shotsAgainst);
        bump(g->gk12.savesInRow);
        bump(g->gk12.shotsSinceFaceoff);
        PROFILE_Count(PW_SHOTSAGAINST, controller_of(goalie));
    }
}

// Step 3 of a goal: the goalies' decisions and the scorers of the winning
// and the following goal.
void credit_result(int side) {
    StatsTeam& t = gStats.team[side];
    StatsTeam& o = gStats.team[1 - side];
    // Runs after each counted goal. While the score is level, the goalies of record on both sides
    // are given the decision.
    if (t.goals == o.goals) {
        for (int s = 0; s < 2; ++s)
            if (StatsPlayer* g = STATS_PlayerAt(gTeams[s].goalieOfRecord)) g->gk8.decision = 1;
        return;
    }
    const int w = t.goals > o.goals ? side : 1 - side;
    StatsTeam& win = gStats.team[w];
    // The loser's total is the index of the winner's deciding goal: at 4-2, n is 2, the winner's
    // third goal, since its first two only matched the loser.
    const int n = std::min<int>(gStats.team[1 - w].goals, 7);
    // Goal n (counted from 0) of the leader is the winning goal; 255 (none)
    // is out of range for STATS_PlayerAt.
    if (StatsPlayer* g = STATS_PlayerAt(win.goalGoalieFor[n])) g->gk8.decision = 1;
    if (StatsPlayer* g = STATS_PlayerAt(win.goalGoalieAgainst[n])) g->gk8.decision = 1;
    if (StatsPlayer* s = STATS_PlayerAt(win.goalScorer[n])) s->word |= 1u << 18;
    // At 4-2 goal index 3 exists too, so its scorer gets bit 29; at 3-2 there is no such goal yet.
    if (win.goals > n + 1)
        if (StatsPlayer* s = STATS_PlayerAt(win.goalScorer[n + 1])) s->flags |= 1u << 29;
}

void count_goal(MatchPlayer* scorer, MatchPlayer* goalie, const GameEventContext* c) {
    // Shootout goals leave the ordinary totals alone. They go out as events 182 and 174, and 174
    // is the one that mark_shootout records as 1.
    if (MATCH_InShootout()) {
        GEVENT_Raise(182, scorer, goalie, 1, 0);
        GEVENT_Raise(174, scorer, goalie, 0, 0);
        return;
    }
    if (!is_player(scorer)) return;
    const int side = side_of(scorer);
    StatsTeam& t = gStats.team[side];
    StatsTeam& o = gStats.team[1 - side];
    // The strength is a signed byte in bits 8 to 15: 0x0100 reads as 1, a power play, and 0xFF00
    // as -1, short-handed. Without a context it is 0, even strength.
    const int strength = c ? int8_t(uint8_t(uint32_t(c->w[GC_SIDE_STRENGTH]) >> 8)) : 0;
    const bool goalieScored = is_goalie(scorer);
    const int ctrl = controller_of(scorer);
    StatsPlayer* sp = STATS_Player(scorer);

    // 1. The goal, by period, and its per-goal bytes.
    const int k = std::min<int>(t.goals, 9);
    if (int s = period_slot(); s >= 0) bump_byte(t.periodGoals[s]);
    bump(t.goals);
    bump(o.goalsAgainst);
    t.goalGoalieFor[k] = index_byte(gTeams[side].goalieOfRecord);
    t.goalGoalieAgainst[k] = index_byte(gTeams[1 - side].goalieOfRecord);
    // A goalie's goal is stored as 255, so credit_result finds no scorer to mark.
    t.goalScorer[k] = goalieScored ? 255 : uint8_t(scorer->index);
    // 2. The match's first goal.
    if (t.goals + o.goals == 1 && !goalieScored) sp->flags |= 1u << 28;
    // 3. Tying goal, decisions, the winning goal.
    if (t.goals == o.goals && !goalieScored) sp->word |= 1u << 19;
    // Must follow the increments and the per-goal bytes, because it reads both, this goal's
    // entries included.
    credit_result(side);
    // 4. Profiles, power play and short-handed.
    PROFILE_Count(PW_GOALS, ctrl);
    if (strength > 0) {
        PROFILE_Count(PW_PPGOALS, ctrl);
        PROFILE_CountSide(PW_PPGOALSAGAINST, 1 - side);
        bump(t.powerPlayGoals);
        bump(o.powerPlayGoalsAgainst);
    } else if (strength < 0) {
        PROFILE_Count(PW_SHGOALS, ctrl);
        PROFILE_CountSide(PW_SHGOALSAGAINST, 1 - side);
        bump(t.shortHandedGoals);
        bump(o.shortHandedGoalsAgainst);
    }
    // 5. A released shot.
    const bool released = goal_from_released_shot();
    if (released) PROFILE_Count(PW_RELEASEDGOALS, ctrl);
    // 6. The scorer's own counts.
    if (goalieScored) {
        bump_byte(sp->gk.goalsScored);
    } else {
        bump_byte(sp->sk.goals);
        if (strength > 0) bump_byte(sp->sk.powerPlayGoals);
        if (strength < 0) bump_byte(sp->sk.shortHandedGoals);
    }
    // 7. The goalie beaten, or the empty net.
    if (is_player(goalie) && is_goalie(goalie)) {
        StatsPlayer* g = STATS_Player(goalie);
        bump_byte(g->gk.goalsAgainst);
        // The shot itself lengthened the run of saves in count_shot; the goal ends it.
        g->gk12.savesInRow = 0;
    } else {
        // With no goalie beaten, the goal is charged to the goalie of record in a separate
        // empty-net count, apart from his goals against.
        if (StatsPlayer* g = STATS_PlayerAt(gTeams[1 - side].goalieOfRecord)) bump_byte(g->gk.goalsAgainstEmptyNet);
        bump(t.emptyNetGoals);
        bump(o.emptyNetGoalsAgainst);
    }
    // 8. Assists.
    const int assists[2] = {c ? c->w[GC_ASSIST1] : -1, c ? c->w[GC_ASSIST2] : -1};
    for (int a : assists) {
        MatchPlayer* ap = PLAYER_ByIndex(a);
        if (!is_player(ap)) continue;
        PROFILE_CountSide(PW_ASSISTS, side_of(ap));
        StatsPlayer* rec = STATS_Player(ap);
        // Goalies and skaters keep assists in different parts of the record, so the role is
        // checked before writing.
        bump_byte(is_goalie(ap) ? rec->gk.assists : rec->sk.assists);
    }
    // 9-11. Penalty shot, breakaway runs, released shots.
    if (in_attempt()) bump(t.penaltyShotGoals);
    if (PUCK_GetBreakawayFlag() && !in_attempt()) {
        bump(t.currentRun);
        t.longestRun = std::max(t.longestRun, t.currentRun);
    }
    if (released) bump(t.releasedShotGoals);
    // 12. Plus/minus at even strength or short-handed.
    if (strength <= 0) {
        for (int s = 0; s < 2; ++s)
            for (int slot = 1; slot <= 5; ++slot) {
                // Each side has six slots, so side 1 covers 7 to 11. Slot 0 of a side is left out,
                // and a goalie in any other slot is skipped by his place.
                MatchPlayer* p = PLAYER_ByIndex(gMatch.actualSlots[s * 6 + slot]);
                if (!is_player(p) || is_goalie(p)) continue;
                StatsPlayer* rec = STATS_Player(p);
                rec->sk.plusMinus = int8_t(rec->sk.plusMinus + (s == side ? 1 : -1));
                if (s == side) {
                    const int user = controller_of(p);
                    // The bounds test protects the table, as a controller value can also be
                    // negative: PROFILE_Count takes -1 and -2.
                    if (user >= 0 && user < 12) ++gProfileCounters[user][PW_PLUSMINUS];
                }
            }
    }
    // 13. The stories.
    STORY_PostEvent(side == 1 ? 1 : 0, scorer->index, is_player(goalie) ? goalie->index : -1);
    // The side is part of the story number: 19 for side 0 and 20 for side 1.
    for (int a : assists)
        if (a >= 0 && a < 40) STORY_PostEvent(side == 1 ? 20 : 19, a, scorer->index);
}

void count_faceoff(MatchPlayer* winner) {
    // Draws during a penalty shot or shootout attempt are not counted.
    if (!is_player(winner) || in_attempt()) return;
    const int side = side_of(winner);
    StatsTeam& t = gStats.team[side];
    bump(t.faceoffsWon);
    PROFILE_CountSide(PW_FACEOFFS, side);
    if (winner->attackY > kBlueLine) bump(t.faceoffsWonBeyondBlue);
    // A faceoff starts the count of shots since the last one afresh for both goalies of record,
    // whichever side won.
    for (int s = 0; s < 2; ++s)
        if (StatsPlayer* g = STATS_PlayerAt(gTeams[s].goalieOfRecord)) g->gk12.shotsSinceFaceoff = 0;
    // Clears the low five bits of checks for all 40 players and keeps the higher bits.
    for (auto& side_players : gStats.player)
        for (StatsPlayer& p : side_players) p.checks &= ~0x1Fu;
}

// Severity is a bit value, not minutes: 8 gives 5 minutes and 16 gives 10. An unlisted value
// repeats the minutes of the penalty before it, or 0 for the first.
int penalty_minutes(int severity, int previous) {
    switch (severity) {
    case 2: return 2;
    case 4: return 4;
    case 8: return 5;
    case 16: return 10;
    default: return previous;
    }
}

// The context carries up to five penalties: codes in words 0 to 4 and the matching severities in
// words 5 to 9. A code of 0 is an unused place, and later places are still looked at.
void count_penalty(MatchPlayer* offender, const GameEventContext* c) {
    if (!is_player(offender) || !c) return;
    const int side = side_of(offender);
    StatsTeam& t = gStats.team[side];
    StatsPlayer* p = STATS_Player(offender);
    int minutes = 0;
    for (int i = 0; i < 5; ++i) {
        const int code = c->w[i];
        if (code == 0) continue;
        const int severity = c->w[5 + i];
        minutes = penalty_minutes(severity, minutes);
        if (severity == 16 && PLAYER_Place(offender) == 19) p->word |= 1u << 30;
        bump(t.penalties);
        // Teams are charged in seconds and players in minutes, so severity 8 adds 300 here and 5
        // below.
        bump(t.penaltySeconds, minutes * 60);
        bump_byte(is_goalie(offender) ? p->gk8.penaltyMinutes : p->sk.penaltyMinutes, minutes);
        PROFILE_CountSide(PW_PENALTYMINUTES, side, minutes);
        if (code == 32) p->word |= 1u << 31;
    }
}

void count_ice_time() {
    // The loop obeys both the count and the array size, so a count larger than ONICE_SLOTS cannot
    // run past the array. Empty entries are dropped because STATS_Player answers null with null.
    for (const TeamAIRecord& team : gTeamAI)
        for (int i = 0; i < team.onIceCount && i < ONICE_SLOTS; ++i)
            if (StatsPlayer* p = STATS_Player(team.onIce[i])) bump(p->iceTime);
}

void count_possession() {
    MatchPlayer* carrier = MATCH_GetCarrier();
    if (is_player(carrier) && carrier->attackY > kBlueLine) bump(gStats.team[side_of(carrier)].possessionBeyondBlue);
}

void count_power_play_second() {
    const int a = gTeams[0].onIceLimit, b = gTeams[1].onIceLimit;
    // The side allowed more players on the ice gets the second; equal limits count for neither.
    if (a != b) bump(gStats.team[a > b ? 0 : 1].powerPlaySeconds);
}

void mark_shootout(int id) {
    const int n = gMatch.shootoutAttempts;
    if (n < 0) return;
    // Attempts alternate between the sides: number 5 is side 1 in round 2, counted from 0. From
    // the sixth round on, attempts overwrite entry 5, since entry 6 holds the goals.
    const int side = n & 1, round = std::min(n / 2, 5);
    gShootoutMarks[side][round] = id == 174 ? 1 : 2;
    gShootoutMarks[side][6] = uint8_t(gTeams[side].shootoutGoals);
}

void count_check(MatchPlayer* checker, int strength) {
    // Checks of strength 2 or less, and any made while play is stopped, are ignored.
    if (!MATCH_IsPlayLive() || strength <= 2 || !is_player(checker)) return;
    bump(gStats.team[side_of(checker)].bodyChecks);
    if (!is_goalie(checker)) {
        StatsPlayer* p = STATS_Player(checker);
        // Adding 0x100 raises the count in bits 8 to 15; the mask leaves the shots below and the
        // goal marks above unchanged.
        p->word = (p->word & ~0xFF00u) | ((p->word + 0x100u) & 0xFF00u);
    }
    PROFILE_Count(PW_CHECKS, controller_of(checker));
}

bool valid_side(int side) {
    return side == 0 || side == 1;
}

// Appends while there is room. A full log refuses the entry and keeps the earlier ones, and the
// SUMMARY functions pass that answer on.
bool log_entry(const SummaryEntry& e) {
    if (gStats.logCount < 0) gStats.logCount = 0;
    if (gStats.logCount >= STATS_LOGSIZE) return false;
    gStats.log[gStats.logCount++] = e;
    return true;
}

} // namespace

// Indices run through side 0 and then side 1, so 25 is side 1, place 5. Out-of-range values give
// null, which callers use as their test for nobody.
StatsPlayer* STATS_PlayerAt(int index) {
    if (index < 0 || index >= 40) return nullptr;
    return &gStats.player[index / 20][index % 20];
}

StatsPlayer* STATS_Player(const MatchPlayer* p) {
    return is_player(p) ? STATS_PlayerAt(p->index) : nullptr;
}

// Words come in pairs: the user's own count, then his side's. Controller 7 raises its own word and
// the next word of rows 6 to 11. Controllers -1 and -2 stand for side 0 and side 1 without a user,
// so just the side's word rises.
void PROFILE_Count(int word, int controller, int amount) {
    // The paired word is written as well, so it must also lie inside the row.
    if (word < 0 || word + 1 >= PROFILE_WORDS) return;
    int side;
    if (controller >= 0 && controller < 12) {
        gProfileCounters[controller][word] += amount;
        side = controller / 6;
    } else if (controller == -1 || controller == -2) {
        side = controller == -1 ? 0 : 1;
    } else {
        return;
    }
    for (int u = side * 6; u < side * 6 + 6; ++u) gProfileCounters[u][word + 1] += amount;
}

// Raises the given word itself, not the one after it, for all six rows of the side.
void PROFILE_CountSide(int word, int side, int amount) {
    if (word < 0 || word >= PROFILE_WORDS || !valid_side(side)) return;
    for (int u = side * 6; u < side * 6 + 6; ++u) gProfileCounters[u][word] += amount;
}

void STATS_Init() {
    static_assert(sizeof gGameSetup.lineState == sizeof gStats);
    // The counts start from the block held in the set-up, not from zero; the assertion above keeps
    // the two the same size. Stars, log and shootout marks are then cleared for the new match.
    std::memcpy(&gStats, gGameSetup.lineState, sizeof gStats);
    gStats.stars[0] = gStats.stars[1] = gStats.stars[2] = -1;
    gStats.logCount = 0;
    STATS_ResetShootout();
}

// The meaning of a depends on the event: a side for 58, 149 and 187, a strength for 184, and for 6
// a flag without which no goal is counted.
void STATS_GameEvent(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t, GameEventContext* context) {
    switch (id) {
    case 5: count_shot(player, other); break;
    case 6:
        if (a != 0) count_goal(player, other, context);
        break;
    case 18:
        if (is_player(player)) bump(gStats.team[side_of(player)].passes);
        break;
    case 19:
        if (is_player(player)) bump(gStats.team[side_of(player)].event19);
        break;
    case 71:
        if (is_player(player)) {
            StatsTeam& t = gStats.team[side_of(player)];
            // Held at the number of passes, so event71 cannot overtake it here.
            if (t.event71 < t.passes) bump(t.event71);
        }
        break;
    case 25: count_faceoff(player); break;
    case 58:
    case 187:
        if (valid_side(a) && !(id == 187 && in_attempt())) bump(gStats.team[a].longestRun);
        break;
    case 142: count_penalty(player, context); break;
    case 149:
        if (!valid_side(a)) break;
        bump(gStats.team[a].powerPlays);
        bump(gStats.team[1 - a].timesShortHanded);
        PROFILE_CountSide(PW_POWERPLAYS, a);
        PROFILE_CountSide(PW_SHORTHANDED, 1 - a);
        break;
    case 152: count_ice_time(); break;
    case 153: count_possession(); break;
    case 154: count_power_play_second(); break;
    case 174:
    case 175: mark_shootout(id); break;
    case 184: count_check(player, a); break;
    default: break;
    }
}

bool SUMMARY_AddGoal(int seconds, int periodCount, int side, int scorer, int assist1, int assist2, int flags) {
    SummaryEntry e{};
    // 754 seconds are stored as minute 12, second 34.
    e.minute = uint8_t(seconds / 60);
    e.second = uint8_t(seconds % 60);
    e.period = uint8_t(periodCount);
    // The low three bits of kind carry the goal's flags; in a shootout they stay clear.
    e.kind = uint8_t(SUMMARY_GOAL | (MATCH_InShootout() ? 0 : flags & 7));
    e.data[0] = uint8_t(side);
    e.data[1] = uint8_t(scorer);
    e.data[2] = uint8_t(assist1);
    e.data[3] = uint8_t(assist2);
    return log_entry(e);
}

bool SUMMARY_AddPenalty(int seconds, int periodCount, int side, int place, int offence, int severity) {
    SummaryEntry e{};
    e.minute = uint8_t(seconds / 60);
    e.second = uint8_t(seconds % 60);
    e.period = uint8_t(periodCount);
    e.kind = SUMMARY_PENALTY;
    e.data[0] = uint8_t(side);
    e.data[1] = uint8_t(place);
    // The offence is stored less 17, with the severity in the top three bits: offence 20 with
    // severity 8 gives 3 | 0x40 = 0x43. Severity 2 sets no bit.
    uint8_t code = offence == 0 ? 0 : uint8_t(offence - 17);
    if (severity & 4) code |= 0x20;
    if (severity & 8) code |= 0x40;
    if (severity & 16) code |= 0x80;
    e.data[2] = code;
    return log_entry(e);
}

bool SUMMARY_AddMarker(int periodCount, int value) {
    SummaryEntry e{};
    e.period = uint8_t(periodCount);
    e.kind = SUMMARY_MARKER;
    // Split low byte first: 0x1234 becomes 0x34, 0x12.
    e.data[0] = uint8_t(value);
    e.data[1] = uint8_t(value >> 8);
    return log_entry(e);
}

int STATS_GetShootoutMark(int side, int index) {
    if (!valid_side(side) || index < 0 || index > 6) return 0;
    return gShootoutMarks[side][index];
}

void STATS_ResetShootout() {
    std::memset(gShootoutMarks, 0, sizeof gShootoutMarks);
}

// Rates a player for the three stars. -1000 marks someone who cannot be chosen and lies below any
// real score.
int STATS_StarScore(int index) {
    const StatsPlayer* p = STATS_PlayerAt(index);
    if (!p) return -1000;
    // A goalie needs ice time. A shutout scores his shots against, one goal half of them (31 gives
    // 15), and more goals 0.
    if (index % 20 >= 18) {
        if (p->iceTime == 0) return -1000;
        if (p->gk.goalsAgainst == 0) return p->gk.shotsAgainst;
        if (p->gk.goalsAgainst == 1) return p->gk.shotsAgainst / 2;
        return 0;
    }
    static constexpr int kGoalPoints[4] = {0, 10, 30, 75};
    const int checks = int((p->word >> 8) & 0xFF);
    const int decisive = int((p->word >> 19) & 1) + int((p->word >> 18) & 1);
    const int goals = p->sk.goals;
    // Two goals, one assist, three checks and a winning goal give 3 + 5 * (1 + 6) + 30 = 68. Four
    // or more goals are worth a flat 100.
    return checks + 5 * (p->sk.assists + 6 * decisive) + (goals < 4 ? kGoalPoints[goals] : 100);
}

// Acts only when MATCH_EvaluateEnd answers 0, and adds to running totals, so it belongs once at
// the end of a match.
void STATS_EndOfMatch() {
    const GameSetupRecord& s = MATCH_SetupRecord();
    if (MATCH_EvaluateEnd() == 0) {
        int overtime = 0;
        if (gMatch.periodCount >= 3) {
            const int kind = GAMESETUP_OvertimeKind(&s);
            // Kind 1 plays 20-minute overtimes: in the first one periodCount is 3, giving 3 * 20 -
            // 40 = 20, and with 450 seconds left 7 full minutes come off, leaving 13. Other kinds
            // count from a single 5-minute overtime.
            overtime = (kind == 1 ? gMatch.periodCount * 20 - 40 : 5) - gMatch.clockSeconds / 60;
        }
        const int winner = gTeams[0].goals > gTeams[1].goals ? 0 : gTeams[1].goals > gTeams[0].goals ? 1 : -1;
        for (int side = 0; side < 2; ++side) {
            const int own = gTeams[side].goals, against = gTeams[1 - side].goals;
            const int result = DB_GameResult(own, against, gMatch.periodCount >= 3, s.teamFlag[side]);
            for (int u = side * 6; u < side * 6 + 6; ++u) {
                int32_t* w = gProfileCounters[u];
                if (result == 0) {
                    ++w[PW_WINS];
                    ++w[PW_WINSTREAK];
                    ++w[PW_UNBEATEN];
                } else if (result == 1) {
                    ++w[PW_LOSSES];
                    // A loss ends the winning and the unbeaten run; the best values below are
                    // separate words and survive it.
                    w[PW_WINSTREAK] = w[PW_UNBEATEN] = 0;
                } else {
                    ++w[PW_TIES];
                    w[PW_WINSTREAK] = 0;
                    ++w[PW_UNBEATEN];
                }
                // Taken after the streaks have moved, so a run extended by this match can become
                // the new best at once.
                w[PW_BESTWINSTREAK] = std::max(w[PW_BESTWINSTREAK], w[PW_WINSTREAK]);
                w[PW_BESTUNBEATEN] = std::max(w[PW_BESTUNBEATEN], w[PW_UNBEATEN]);
            }
            if (against == 0) PROFILE_CountSide(PW_SHUTOUTS, side);
            PROFILE_CountSide(PW_MINUTES, side, 60 + overtime);
        }
        if (winner >= 0) {
            // The winner's flag picks one extra profile word; flag 5 also counts one for the
            // losing side. A level score has no winner and skips this.
            switch (s.teamFlag[winner]) {
            case 2: PROFILE_CountSide(48, winner); break;
            case 3: PROFILE_CountSide(46, winner); break;
            case 4: PROFILE_CountSide(47, winner); break;
            case 5:
                PROFILE_CountSide(51, winner);
                PROFILE_CountSide(50, 1 - winner);
                break;
            case 6: PROFILE_CountSide(49, winner); break;
            default: break;
            }
        }
        // Game modes 5 to 7 are the ones booked into the league.
        if (s.gameMode >= 5 && s.gameMode <= 7) BOOK_LeagueGame();
    }
}

int STATS_SummaryLines(char lines[][96], int max) {
    int n = 0;
    auto add = [&](const char* text) {
        // Lines beyond max are dropped, so the returned count is the number of lines really
        // filled.
        if (n < max) std::snprintf(lines[n++], 96, "%s", text);
    };
    char buf[96];
    const StatsTeam& h = gStats.team[0];
    const StatsTeam& a = gStats.team[1];
    // The score comes from gTeams while the goals line below comes from gStats, so a difference
    // between the two counts shows in the output.
    std::snprintf(buf, sizeof buf, "summary score %d %d periods %d-%d %d-%d %d-%d %d-%d", gTeams[0].goals,
                  gTeams[1].goals, h.periodGoals[0], a.periodGoals[0], h.periodGoals[1], a.periodGoals[1],
                  h.periodGoals[2], a.periodGoals[2], h.periodGoals[3], a.periodGoals[3]);
    add(buf);
    std::snprintf(buf, sizeof buf, "summary goals %d %d", h.goals, a.goals);
    add(buf);
    std::snprintf(buf, sizeof buf, "summary shots %d %d periods %d-%d %d-%d %d-%d %d-%d", h.shots, a.shots,
                  h.periodShots[0], a.periodShots[0], h.periodShots[1], a.periodShots[1], h.periodShots[2],
                  a.periodShots[2], h.periodShots[3], a.periodShots[3]);
    add(buf);
    std::snprintf(buf, sizeof buf, "summary stars %d %d %d", gStats.stars[0], gStats.stars[1], gStats.stars[2]);
    add(buf);
    return n;
}

void STATS_WriteSummary() {
    char lines[4][96];
    const int n = STATS_SummaryLines(lines, 4);
    const char* trace = std::getenv("HOCKEY_TRACE");
    // atoi gives 0 for text that is not a number, so printing needs a non-zero number in the
    // variable. The match log gets the lines either way.
    const bool print = trace && std::atoi(trace) != 0;
    for (int i = 0; i < n; ++i) {
        MATCHLOG_Text(gMatch.tick, lines[i]);
        if (print) std::printf("%s\n", lines[i]);
    }
    if (print) std::fflush(stdout);
}
