// The commentary dispatch of story lines.
#include "broadcast/analysis/dispatch.h"

#include "broadcast/analysis/analysis.h"
#include "match/injury/injury.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/speech/lines.h"
#include "sound/speech/memory.h"
#include "sound/speech/pbp.h"
#include "sound/speech/tokens.h"
#include "sys/timer/timer.h"

#include <cstdlib>

namespace {

// A side other than 0 or 1 scores 0 here, so a bad side never reads outside gTeams.
int score(int s) { return s == 0 || s == 1 ? gTeams[s].goals : 0; }
int team(int s) { return PBP_TeamSpeechId(s); }
int pid(int a, int s) { return PBP_RosterSpeechId(a, s); }
bool colour() { return gGameSettings.colour != 0; }
int zone() { return PBP_GetPlayZone(); }

// Posts the token and runs PBP_Service straight after. Handlers that call SPEECH_PostToken
// directly skip that second step.
void served(uint32_t id, std::initializer_list<int32_t> args) {
    SPEECH_PostToken(id, args);
    PBP_Service();
}
// The line from side a's own point of view: view and subject are both a, with 1 in the token's
// first field. d, e, f and g land in separate fields, so the same number means different things
// depending on the argument it is passed in.
void own(int a, int d, int e = 0, int f = 0, int g = 0) { PBP_SituationLine(a, a, 1, d, e, f, g); }
// The same situation seen from the opposing side, which makes PBP_SituationScoreFlags choose its
// other set of bits.
void other(int a, int d, int e = 0, int f = 0, int g = 0) { PBP_SituationLine(a, 1 - a, 2, d, e, f, g); }

// A key of 0 or less means no record and skips the search. Callers must test for null, and they
// stay silent when nothing is found.
const int32_t* goal(int key) { return key > 0 ? PBP_Memory().FindGoal(key) : nullptr; }
const int32_t* shot(int key) { return key > 0 ? PBP_Memory().FindShotRecord(key) : nullptr; }
// g[7] holds side 0's score and g[8] side 1's, so the indices put side a's score first: a = 1
// reads g[8], then g[7]. a must be 0 or 1.
int diff_flags(const int32_t* g, int a) { return PBP_ScoreDiffFlags(g[7 + a], g[8 - a]); }

void comeback(int a, int s, int id, int) {
    CPBPMemory& mem = PBP_Memory();
    // The group mark and its side are stored before the switch, so even an id that says nothing
    // leaves them in the commentary memory.
    mem.m_group[0] = 1, mem.m_group[1] = a;
    (void)s;
    switch (id) {
    case 1: other(a, 4096); break;
    case 2: own(a, 2048); break;
    case 5: own(a, 1); break;
    case 7: own(a, 512); break;
    case 12: case 24: own(a, 16); break;
    case 17: own(a, 64); break;
    case 27: own(a, 128); break;
    case 9: other(a, 2); break;
    case 14: other(a, 8); break;
    case 23: other(a, 32); break;
    case 29: other(a, 1024); break;
    case 34: other(a, 0x4000); break;
    case 16: case 22: case 33: case 35: PBP_ContextLine(); break;
    default: break;
    }
}

void domination(int a, int s, int id, int t) {
    CPBPMemory& mem = PBP_Memory();
    mem.m_group[2] = 1, mem.m_group[3] = a;
    switch (id) {
    case 36: case 38: own(a, 0, 0, 1); break;
    case 47: own(a, 0, 0, 32); break;
    case 39: other(a, 0, 0, 0); break;
    case 40: other(a, 0, 0, 2); break;
    case 43: other(a, 0, 0, 4); break;
    case 44: other(a, 0, 0, 8); break;
    case 37: case 41: case 45: case 48:
        // Posted without PBP_Service, unlike the goal recalls of the later groups.
        if (const int32_t* g = goal(t))
            SPEECH_PostToken(208, {pid(a, s), 0, PBP_GoalKindFlags(g[6]), 0, diff_flags(g, a), g[4], 0,
                                   PBP_RemapFlags(g[13]), g[3]});
        break;
    default: break;
    }
}

// The save ratio a goalie needs before the commentary calls him hot.
constexpr double HOT_SAVE_RATIO = 0.9;

int series_code(int side) { return gGameSetup.setup.team[side].byte1638; }

// Series flags of side a for the hot-goalie line.
int hot_series_flags(int a) {
    const GameSetupRecord& su = gGameSetup.setup;
    // No series flags outside these conditions, whatever the score.
    if (su.gameMode == 7 || !PBP_BothTeamsLeague() || su.playoffRound < 2) return 0;
    int w = PBP_SeriesWins(a), v = PBP_SeriesWins(1 - a);
    bool leads = score(a) > score(1 - a);
    // The series margin as if the running game ended now: a lead counts as a win, a tie or deficit
    // as a loss. With 2 wins to 1, leading gives m = 2 and trailing gives m = 0.
    int m = leads ? w - v + 1 : w - v - 1;
    // A margin of 1 is split by whether both sides have won a game: leading at 0-0 in wins gives
    // 1, leading at 1-1 gives 2.
    int f = m == 1 ? (w > 0 && v > 0 ? 2 : 1) : m == 2 ? 4 : m == 3 ? 8 : 0;
    if (leads) {
        f |= m == -1 ? 0x80 : m == -2 ? 0x100 : m == 0 ? 0x200 : 0;
        // The order of these tests matters: an opponent without a win takes precedence over the
        // margin. Wins of 2-1 and a lead give m = 2, so 4 | 0x4000.
        if (series_code(a) == 10) {
            if (v == 0) f |= 0x20000;
            else if (m == 1 && w > 1) f |= 0x1000;
            else if (m == 2) f |= 0x4000;
            else if (m >= 3) f |= 0x800;
            else if (w == 1) f |= 0x80000;
        }
    } else {
        f |= m == 0 ? 0x400 : m == -1 ? 0x10 : m == -2 ? 0x20 : m == -3 ? 0x40 : 0;
        // Here the opponent's series code decides, since side a is not ahead. Wins of 1-2 with a
        // level score give m = -2, so 0x20 | 0x10000.
        if (series_code(1 - a) == 10) {
            if (m == -1 && v > 1) f |= 0x2000;
            else if (m <= -3) f |= 0x8000;
            else if (m == -2) f |= 0x10000;
            else if (v == 1) f |= 0x40000;
        }
    }
    return f;
}

// The game-type class of the hot-goalie line: by the leading side's series.
int hot_game_type(int a) {
    int d = score(a) - score(1 - a);
    // A level score has no leading side to take a series code from, so it returns before x is
    // chosen.
    if (d == 0) return 1;
    int x = d > 0 ? a : 1 - a, round = gGameSetup.setup.playoffRound;
    // Code 10 is tested before the round ranges, so it wins over them in any round; only round 4
    // sets it apart further.
    if (series_code(x) == 10) return round == 4 ? 8 : 4;
    if (round > 4) return 16;
    if (round >= 2) return 2;
    return series_code(x) == 6 ? 32 : 1;
}

void hot_goalie_context(int a, int s, int p) {
    int player = a * 20 + s;
    int shots = PBP_ViewPlayerStat(player, PBPSTAT_SHOTS_FACED);
    int saves = shots - PBP_ViewPlayerStat(player, PBPSTAT_GOALS_AGAINST);
    // The test for no shots comes first, so the ratio is never taken over zero. 28 saves on 30
    // shots, about 0.93, pass; 26 on 30, about 0.87, stay silent.
    if (shots <= 0 || CalcRatio(saves, shots) < HOT_SAVE_RATIO) return;
    int users0 = USER_GetSideUserCount(0), users1 = USER_GetSideUserCount(1);
    // Names a team only when exactly one user plays and the other side has none; otherwise -1.
    int u = users0 == 1 && users1 == 0 ? team(0) : users1 == 1 && users0 == 0 ? team(1) : -1;
    int l = -1, r = -1;
    // Only with no users at all: l is the leading team, or -1 when level, and r is either team at
    // random. So u is never set together with these two.
    if (users0 == 0 && users1 == 0) {
        int d = score(0) - score(1);
        l = d > 0 ? team(0) : d < 0 ? team(1) : -1;
        r = team(PBP_Rand() & 1 ? 1 : 0);
    }
    served(200, {hot_series_flags(a), 0, 1, PBP_TeamStatWordC(a), PBP_TeamStatWordE(a), hot_game_type(a), 0,
                 PBP_ScoreClass(score(a) - score(1 - a)), u, l, r, p, 0, zone()});
}

void hot_goalie(int a, int s, int id, int t) {
    int p = PBP_PlayerSpeechId(a * 20 + s);
    switch (id) {
    case 54: {
        int d = score(a) - score(1 - a);
        served(78, {d > 0 ? 0x40000 : d == 0 ? 0x80000 : 0x100000, 0, 0});
        break;
    }
    case 55: served(78, {0x200000, 0, 0}); break;
    case 57: served(78, {0x800000, 0, 0}); break;
    case 59: hot_goalie_context(a, s, p); break;
    case 56: case 58:
        if (const int32_t* r = shot(t)) served(208, {p, 4, 0, zone(), 0, r[4], 0, PBP_RemapFlags(r[3]), r[7]});
        break;
    case 60:
        if (const int32_t* g = goal(t)) served(77, {g[12], g[13], g[3], g[5], 1, g[4]});
        break;
    default: break;
    }
}

void shootout(int a, int s, int id, int t) {
    switch (id) {
    case 61: if (colour()) served(78, {2560, 0, 0}); break;
    case 62: case 65: if (colour()) served(78, {1536, 0, 0}); break;
    case 63: if (colour()) served(78, {4672, 0, 0}); break;
    case 64:
        if (const int32_t* r = shot(t)) served(208, {pid(a, s), 2, 0, zone(), 0, r[4], 0, PBP_RemapFlags(r[3]), r[7]});
        break;
    case 66: served(22, {team(a), -1, pid(a, s), zone(), 0, 1, 0, 0}); break;
    case 68: other(a, 0, 1); PBP_Service(); break;
    default: break;
    }
}

void last_five(int a, int s, int id, int t) {
    switch (id) {
    case 73: case 75: other(a, 0, 0, 0, 1); break;
    case 79: other(a, 0, 0, 0, 4); break;
    case 81: case 82: other(a, 0); break;
    case 74: own(a, 0, 0, 0, 1); break;
    case 77: own(a, 0, 0, 0, 32); break;
    case 83: case 85: own(a, 0, 0, 0, 512); break;
    case 76: case 78: case 80: case 84:
        if (const int32_t* g = goal(t))
            served(208, {pid(a, s), 0, 0, zone(), diff_flags(g, a), g[4], 0, PBP_RemapFlags(g[13]), g[3]});
        break;
    default: break;
    }
}

void multi_goal(int a, int s, int id, int t) {
    const int32_t* g = goal(t);
    switch (id) {
    case 88:
        if (g) served(164, {pid(a, s), PBP_RemapFlags(g[13]), g[3], g[4], g[5], PBP_GoalKindFlags(g[6]), diff_flags(g, a), 0});
        break;
    case 91: case 93:
        if (colour()) {
            // Side a's shootout margin, not the game score: ahead sets 32, behind 256, level
            // neither, and 0x800 is added in each case. 2-1 gives 0x820.
            int d = gTeams[a].shootoutGoals - gTeams[1 - a].shootoutGoals;
            served(77, {(d > 0 ? 32 : d < 0 ? 256 : 0) | 0x800, 0, 0, 0, 0, 0});
        }
        break;
    case 92: case 94: case 97: case 99:
        if (g) {
            int o = id <= 94 ? 4 : 8;
            // The lowest bit of g[4] is sent twice: within g[4] itself and as 32 in the field
            // after it.
            served(208, {pid(a, s), 0, o, zone(), diff_flags(g, a), g[4], (g[4] & 1) * 32, PBP_RemapFlags(g[13]), g[3]});
        }
        break;
    default: break;
    }
}

void penalty(int a, int s, int id, int) {
    if (id == 102) served(33, {zone(), team(a), pid(a, s), 2});
    else if (id == 106 || id == 111) served(54, {zone(), pid(a, s), 2, team(1 - a), team(a)});
}

void sieve(int a, int s, int id, int) {
    switch (id) {
    case 121: other(a, 0, 2); break;
    case 123: case 124: case 129: other(a, 0, 4); PBP_Service(); break;
    case 125: served(207, {team(a), pid(a, s), -1, 1, 2}); break;
    case 126: served(207, {team(a), pid(a, s), -1, 1, 1024}); break;
    default: break;
    }
}

void swap(int a, int s, int id, int) {
    // Slots 18 and 19 are treated as a pair; each names the other.
    int otherSlot = s == 18 ? 19 : 18;
    if (id == 130) {
        int g = PBP_ViewPlayerStat(a * 20 + s, PBPSTAT_GOALS_AGAINST);
        // Classes by goals against: 0-2 give 1, 3-4 give 8, 5-8 give 2, 9 or more give 4. The
        // values do not rise with the count.
        int cls = g <= 2 ? 1 : g <= 4 ? 8 : g <= 8 ? 2 : 4;
        served(207, {team(a), pid(a, s), pid(a, otherSlot), 0, cls});
    } else if (id == 134) {
        int conceded = PBP_ViewPlayerStat(a * 20 + otherSlot, PBPSTAT_GOALS_AGAINST);
        served(207, {team(a), pid(a, otherSlot), pid(a, s), zone(), conceded > 0 ? 256 : 128});
    }
}

// The injury bit of a body part 0-17; other parts tell no particular injury.
int injury_bit(int part) {
    // Indexed by body part, so the order must stay. Entry 0 is 0, which makes part 0 the same as
    // an unknown part.
    static const int bits[18] = {0,    0x20, 2,      0x200,   0x400,   0x40,   0x100, 1,    0x800,
                                 8,    0x1000, 4,    0x10,    0x2000,  0x80,   0x20000, 0x10000, 0x4000};
    return part >= 0 && part < 18 ? bits[part] : 0;
}

// From side a's margin: 3 or more gives 2, 1-2 give 1, level 4, -1 gives 8, -2 to -4 give 16, and
// anything lower 32.
int injury_score_class(int a) {
    int d = score(a) - score(1 - a);
    return d >= 3 ? 2 : d >= 1 ? 1 : d == 0 ? 4 : d == -1 ? 8 : d >= -4 ? 16 : 32;
}

void injury(int a, int s, int id, int t) {
    int player = a * 20 + s;
    // PBP_OnStoryLine checks the side but not the slot. This keeps player within 0-39 before the
    // injury arrays are read.
    if (s < 0 || s >= 20) return;
    int bit = injury_bit(gInjury.part[player]);
    switch (id) {
    // A player who has to leave for more than a minor injury.
    case 135: served(203, {gInjury.mustLeave[player] > 1 ? 2 : 1}); break;
    case 136: case 138:
        if (t > 0) ANAL_RecallFight(t, 0);
        break;
    case 137:
        if (colour()) served(163, {bit, 1, RATING_IsStarPlayer(PLAYER_ByIndex(player)) ? 2 : 1});
        break;
    case 139: case 140: case 142:
        if (colour())
            served(205, {id == 139 ? 4 : id == 140 ? 1 : 2, bit, injury_score_class(a), PBP_PeriodClass(), pid(a, s), 1});
        break;
    default: break;
    }
}

void expectation(int a, int s, int id, int) {
    static const int bits[28] = {1,        4,        2,        0x10,     8,        0x40,      0x20,
                                 0x80,     0x100,    0x200,    0x800,    0x400,    0x1000,    0x2000,
                                 0x4000,   0x8000,   0x10000,  0x20000,  0x40000,  0x100000,  0x80000,
                                 0x200000, 0x800000, 0x400000, 0x800000, 0x1000000, 0x2000000, 0x4000000};
    // Remainders 0 to 50 pass, 51 of 100. The random number is drawn only for these three ids,
    // because the id test comes first.
    if ((id == 151 || id == 160 || id == 169) && PBP_Rand() % 100 <= 50) {
        served(76, {pid(a, s), id == 169 ? 0 : 1, 0});
        return;
    }
    // The table has one entry for each id from 144 to 171. Its range in kGroups is what keeps the
    // index valid, so widening that range needs more entries here.
    served(199, {bits[id - 144], pid(a, s), zone()});
}

using Handler = void (*)(int, int, int, int);
struct Group {
    int first, last;
    Handler handler;
};
// Ranges are inclusive and join without gaps from 0 to 171. The position in this table is the
// number PBP_StoryGroup returns, so reordering changes that result.
constexpr Group kGroups[] = {
    {0, 35, comeback},      {36, 53, domination}, {54, 60, hot_goalie}, {61, 69, shootout},
    {70, 86, last_five},    {87, 99, multi_goal}, {100, 120, penalty},  {121, 129, sieve},
    {130, 134, swap},       {135, 143, injury},   {144, 171, expectation},
};

} // namespace

int PBP_StoryGroup(int line) {
    for (int i = 0; i < int(std::size(kGroups)); ++i)
        if (line >= kGroups[i].first && line <= kGroups[i].last) return i;
    return -1;
}

// Unknown lines and sides other than 0 and 1 are dropped here, because handlers index by a and 1 -
// a without checking.
void PBP_OnStoryLine(int side, int slot, int line, int key) {
    int g = PBP_StoryGroup(line);
    if (g < 0 || side < 0 || side > 1) return;
    kGroups[g].handler(side, slot, line, key);
}

namespace {

int situation_score_flags(int view, int a, int score0, int score1) {
    const int own = a == 0 ? score0 : score1, theirs = a == 0 ? score1 : score0;
    int d = own - theirs;
    // Set when the game has exactly one goal, whichever side scored it.
    int flags = score0 + score1 == 1 ? 1 : 0;
    if (view == a) {
        static const int up[] = {2, 4, 8, 0x10, 0x20, 0x40};
        static const int down[] = {0x100, 0x200, 0x400, 0x800, 0x1000};
        // The outer tests keep d within the tables: 0 to 5 index up, -1 to -4 index down from 0. A
        // 3-1 lead gives d = 2, so 8.
        flags |= d >= 6 ? 0x80 : d >= 0 ? up[d] : d <= -5 ? 0x1000 : down[-d - 1];
    } else {
        // d is still side a's margin, not the viewer's. The same 3-1 lead gives 0x200 here.
        static const int up[] = {2, 0x100, 0x200, 0x400, 0x800};
        static const int down[] = {0x2000, 0x4000, 0x8000, 0x10000};
        if (d >= 0 && d <= 4) flags |= up[d];
        else if (d < 0 && d >= -4) flags |= down[-d - 1];
        else if (d <= -6) flags |= 0x20000;
    }
    return flags;
}

int period_class(int period, int seconds) {
    switch (period) {
    case 0: return 1;
    case 1: return 2;
    // Under 300 seconds, period 2 shares class 8 with period 3.
    case 2: return seconds < 300 ? 8 : 4;
    case 3: return 8;
    default: return 0;
    }
}

void situation_token(int a, int k, int scoreFlags, int periodClass, int d, int e, int f, int g) {
    // Exactly one of the three team fields is filled: the shared one when side a has a user,
    // otherwise the one belonging to side 0 or side 1. The others are -1.
    bool users = USER_GetSideUserCount(a) > 0;
    SPEECH_PostToken(162, {k, scoreFlags, periodClass, d, 0, users ? team(a) : -1, a == 0 && !users ? team(0) : -1,
                           a == 1 && !users ? team(1) : -1, 1, e, f, g});
}

} // namespace

int PBP_SituationScoreFlags(int view, int a) { return situation_score_flags(view, a, score(0), score(1)); }

int PBP_PeriodClass() { return period_class(gMatch.period, gMatch.clockSeconds); }

void PBP_SituationLine(int a, int v, int k, int d, int e, int f, int g) {
    situation_token(a, k, PBP_SituationScoreFlags(v, a), PBP_PeriodClass(), d, e, f, g);
    PBP_Service();
}

// Uses the score, period and clock stored in the goal record, so the line describes the moment of
// the goal even if the match has moved on. With serve false, PBP_Service is left to the caller.
void PBP_GoalSituationLine(const int32_t* g, bool serve) {
    if (!g || g[11] < 0 || g[11] > 1) return;
    const int a = g[11];
    situation_token(a, 1, situation_score_flags(a, a, g[7], g[8]), period_class(g[9], g[10]), 0, 0, 0, 0);
    if (serve) PBP_Service();
}
