// Commentary context and triggers.
#include "sound/speech/lines.h"

#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sound/speech/local.h"
#include "sound/speech/memory.h"
#include "sound/speech/pbp.h"
#include "sound/speech/sched.h"
#include "sound/speech/tokens.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The player flags are per side and skater slot, set once that slot has been spotlighted. Slots 18
// and 19 have no flag, so PBP_PlayerSpotlight must refuse them before indexing.
struct Spotlight {
    int8_t player[2][18] = {};
    bool stat[2] = {};
    int word = -1;
} g_spot;
// The period-start count at the last period line, -1 before the first; PBP_PeriodLine uses it to
// stay silent when the count has not changed.
int g_lastPeriodStarts = -1;

const GameSetupRecord& setup() { return gGameSetup.setup; }
bool colour() { return gGameSettings.colour != 0; }
int current_mode() { return gGameSettings.gameMode; }
int score(int s) { return PBP_ViewScore(s); }
int h(int side, int k) { return PBP_ViewTeamStat(side, k); }
int series_code(int side) { return side == 0 || side == 1 ? setup().team[side].byte1638 : 0; }
bool local_language() { return gGameSettings.language != 0 && gGameSettings.language != 2; }

uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void post_now(uint32_t id, std::initializer_list<int32_t> args) {
    SPEECH_PostToken(id, args);
    PBP_SpeakLatest();
}

// Periods 0-2 and an overtime that ran out give 1; else by the overtime rule.
int period_class() {
    int period = PBP_ViewPeriod();
    if (period >= 0 && period <= 2) return 1;
    if (period == 3 && PBP_ViewSecondsLeft() == 0) return 1;
    if (current_mode() == 3) return 4;
    switch (setup().rules >> 19 & 7) {
    case 1: case 4: case 5: return 2;
    case 2: return 4;
    case 3: return period == 255 ? 8 : 2;
    default: return 0;
    }
}

// The first test that fits wins, so their order matters. With a leader whose series code is 10 and
// a mode other than 7, round 3 gives 4 and round 4 gives 8. A level score (leader -1) skips the
// tests on the leader and falls to the last two.
int game_type_class(int leader) {
    int mode = setup().gameMode, round = setup().playoffRound;
    if (leader >= 0 && mode != 7) {
        if (series_code(leader) == 10) return round == 4 ? 8 : 4;
        if (round >= 5) return 16;
        if (round >= 2) return 2;
    } else if (leader >= 0 && (series_code(leader) == 5 || series_code(leader) == 6)) {
        return 1;
    }
    if (mode == 7 && current_mode() >= 5 && current_mode() <= 7) return round > 1 ? 32 : 0;
    return mode == 2 || mode == 5 || mode == 7 ? 1 : 0;
}

// Counts the current game into the series: m is side b's lead in wins after it, and a game b does
// not lead is credited to the other side. From 0-0 a win makes m 1 with wo still 0, for a base
// value of 3; from 1-1 it makes m 1 again but the base value is 2.
int series_flags(int b, bool leads) {
    if (!PBP_BothTeamsLeague() || setup().gameMode == 7 || setup().playoffRound < 2) return 0;
    int wb = PBP_SeriesWins(b), wo = PBP_SeriesWins(1 - b), m;
    if (leads) m = wb - wo + 1, ++wb;
    else m = wb - wo - 1, ++wo;
    int d = m == 1 ? (wb == 0 || wo == 0 ? 3 : 2) : m == 2 ? 4 : m == 3 ? 8 : 0;
    if (leads) {
        d |= m == -1 ? 0x80 : m == -2 ? 0x100 : m == 0 ? 0x200 : 0;
        if (series_code(b) == 10) {
            if (wo == 0) d |= 0x20000;
            if (m == 1 && wb > 1) d |= 0x1000;
            if (m == 2) d |= 0x4000;
            if (m >= 3) d |= 0x800;
            if (wb == 1) d |= 0x80000;
        }
    } else {
        d |= m == 0 ? 0x400 : m == -1 ? 0x10 : m == -2 ? 0x20 : m == -3 ? 0x40 : 0;
        if (series_code(1 - b) == 10) {
            if (m == -1 && wo > 1) d |= 0x2000;
            if (m <= -3) d |= 0x8000;
            if (m == -2) d |= 0x10000;
            if (wo == 1) d |= 0x40000;
        }
    }
    return d;
}

bool score_line() {
    if (PBP_ViewStopReason() == 7) return false;
    int first = score(0) > score(1) ? 0 : 1;
    int a = score(first), b = score(1 - first);
    int e;
    switch (PBP_ViewPeriod()) {
    case 0:
        if (a + b == 0) return false;
        e = 1;
        break;
    case 1: e = 2; break;
    case 2: e = 4; break;
    default: return false;
    }
    post_now(46, {PBP_TeamSpeechId(first), PBP_TeamSpeechId(1 - first), 1, a, b, 0, a == b, a - b, e | 8,
                  a == 0 && b == 0});
    return true;
}

bool time_line() {
    int s = PBP_ViewSecondsLeft();
    if (s > 900 || PBP_ViewStopReason() == 7) return false;
    bool level = score(0) == score(1);
    int starts = PBP_ViewPeriodStarts();
    int c;
    if (PBP_MatchView().powerPlayTime && PBP_MatchView().powerPlayTime() > 0) {
        c = 9;
    } else {
        c = starts == 2 ? (level ? 18 : 4) : starts == 3 ? 32 : 2;
        if (starts > 3) c |= 0x40;
    }
    // Exactly 60 seconds has a code of its own: 60 gives 4, 65 gives 8, 119 gives 16, and 120 or
    // more gives 0.
    int t = s <= 4 ? 1 : s < 60 ? 2 : s == 60 ? 4 : s < 70 ? 8 : s < 120 ? 16 : 0;
    post_now(45, {0, level, t, c, 0, -1});
    return true;
}

} // namespace

double CalcRatio(int a, int b) { return b == 0 ? 0.0 : double(a) / double(b); }

int PBP_SeriesWins(int side) {
    switch (series_code(side)) {
    case 8: return 1;
    case 9: return 2;
    case 10: return int(setup().leagueValue) / 2;
    default: return 0;
    }
}

// 1 to 3 ahead gives 1, 4 or more ahead 8; 1 to 3 behind gives 2, 4 or more behind 16; level gives
// 4.
int PBP_ScoreClass(int diff) {
    if (diff == 0) return 4;
    if (diff <= -4) return 16;
    if (diff < 0) return 2;
    return diff <= 3 ? 1 : 8;
}

// Builds a word of independent bits from the statistics of b and the other side o. CalcRatio gives
// 0 for a zero divisor, which passes a "less than" test, so a side with 0 at index 20 is kept out
// of 0x100 only by the count test before it.
int PBP_TeamStatWordE(int b) {
    int o = 1 - b, e = 0;
    if (h(b, 15) > 10 && CalcRatio(h(b, 5), h(b, 3)) > 0.5) e |= 1;
    if (h(b, 10) > 2 && CalcRatio(h(b, 11), h(b, 10)) < 0.5) e |= 2;
    if (h(o, 21) > 3) e |= 8;
    if (CalcRatio(h(b, 8), h(b, 8) + h(o, 8)) < 0.4) e |= 0x20;
    if (h(b, 22) > 0 && h(b, 23) == 0) e |= 0x40;
    if (h(b, 0) < h(o, 0)) e |= 0x80;
    if (h(b, 20) > 10 && CalcRatio(h(b, 21), h(b, 20)) < 0.6) e |= 0x100;
    if (h(b, 14) >= 10) e |= 0x200;
    if (h(b, 0) <= h(o, 0) + 15) e |= 0x400;
    if (h(o, 16) > h(b, 16)) e |= 0x800;
    if (h(b, 24) < 15) e |= 0x2000;
    if (h(b, 0) >= 25 && h(b, 1) <= 1) e |= 0x4000;
    if (CalcRatio(h(b, 26), h(b, 25)) < 0.6 || h(b, 25) < 50) e |= 0x8000;
    return e;
}

int PBP_TeamStatWordC(int b) {
    int o = 1 - b, c = 0;
    if (h(b, 15) > 10 && CalcRatio(h(b, 5), h(b, 3)) < 0.1) c |= 1;
    if (h(b, 10) > 2 && CalcRatio(h(b, 11), h(b, 10)) > 0.5) c |= 2;
    if (h(o, 20) < 15 && h(o, 0) < 30) c |= 8;
    if (CalcRatio(h(b, 8), h(b, 8) + h(o, 8)) > 0.6) c |= 0x10;
    if (h(b, 23) > 0) c |= 0x20;
    // The zero test is needed because CalcRatio would give 0 for a zero divisor and hide the lead.
    // 13 against 10 is exactly the limit and does not pass; 14 against 10 does.
    if (h(o, 0) == 0 || CalcRatio(h(b, 0), h(o, 0)) > 1.3) c |= 0x40;
    if (h(b, 21) > 3) c |= 0x80;
    if (h(b, 15) < 12) c |= 0x100;
    if (h(b, 16) > h(o, 16)) c |= 0x200;
    if (h(b, 24) > 30) c |= 0x400;
    if (CalcRatio(h(b, 1), h(b, 0)) > 0.2) c |= 0x800;
    if (CalcRatio(h(b, 25), h(b, 26)) > 0.75) c |= 0x1000;
    return c;
}

// Gathers the summary for the side PBP_PickUserTeamIds chooses and posts it as one token of 14
// values. In mode 3 the statistics part is skipped, so its words stay 0 and the two player ids
// stay -1.
void PBP_ContextLine() {
    if (!colour() || (current_mode() != 7 && setup().playoffRound == 5)) return;
    SPCH_clearqueue();
    int U, H, A;
    int b = PBP_PickUserTeamIds(&U, &H, &A);
    int diff = score(b) - score(1 - b);
    int leader = diff > 0 ? b : diff < 0 ? 1 - b : -1;
    int g = PBP_ScoreClass(diff), l = period_class(), m = game_type_class(leader);
    int D = 0, u = 0, t = 0, C = 0, E = 0, v = -1, w = -1;
    if (current_mode() != 3) {
        E = PBP_TeamStatWordE(b);
        C = PBP_TeamStatWordC(b);
        int base = b * 20;
        auto stat = [&](int slot, int k) { return PBP_ViewPlayerStat(base + slot, k); };
        // Chooses the goalkeeper to name: slot 18 if marked as played, or if neither is marked and
        // 18 has more time; otherwise 19, also when the times are equal.
        int slot = stat(18, PBPSTAT_PLAYED) ||
                           (!stat(19, PBPSTAT_PLAYED) && stat(18, PBPSTAT_TIME) > stat(19, PBPSTAT_TIME))
                       ? 18
                       : 19;
        v = PBP_RosterSpeechId(b, slot);
        int shots = stat(slot, PBPSTAT_SHOTS_FACED), against = stat(slot, PBPSTAT_GOALS_AGAINST);
        double r = CalcRatio(shots - against, shots);
        // The additions are distinct bits: 1 or 8 from the save ratio, 2 for a shutout, 4 for the
        // skater below. 30 shots and no goal against give 2 + 1 = 3. The floor of 5 goals keeps a
        // goalkeeper who faced no shots, ratio 0, out of the 8.
        if (score(1 - b) == 0) t = 2;
        if (r > 0.89) t += 1;
        else if (r < 0.26 && against >= 5) t += 8;
        // Finds the skater with the highest 6-bit value in bits 20-25 of the word at byte 44 of
        // the record. The strict comparison keeps the lower slot on a tie, and if all are 0, top
        // and w both stay -1.
        int best = 0, top = -1;
        for (int s = 0; s < 18; ++s) {
            const uint8_t* rec = setup().team[b].entries[s].player;
            int value = int(u32(rec + 44) >> 20 & 63);
            if (value > best) best = value, top = s;
        }
        if (top >= 0) {
            w = PBP_RosterSpeechId(b, top);
            if (stat(top, PBPSTAT_GOALS) + stat(top, PBPSTAT_ASSISTS) > 3) t += 4;
        }
        const CPBPMemory& mem = PBP_Memory();
        bool comeback = mem.m_group[0] == 1;
        // The side noted in the memory earns 1 when it leads now; 2 and 4 are for side b alone,
        // when level or one goal down.
        if (comeback && leader >= 0 && mem.m_group[1] == leader) u = 1;
        else if (comeback && diff == 0 && mem.m_group[1] == b) u = 2;
        else if (comeback && diff == -1 && mem.m_group[1] == b) u = 4;
        D = series_flags(b, diff > 0);
    }
    SPCH_clearqueue();
    post_now(200, {D, u, t, C, E, m, l, g, U, H, A, v, w, 0});
}

void PBP_ArenaLine() {
    if (local_language()) {
        LOCALPBP_PostEvent2();
        LOCALPBP_Service();
    } else {
        int arena = setup().homeTeam & 63;
        // Arenas 54 and 55 may carry a number of their own, sent as 100-226 to stay clear of the
        // plain 0-63: 1 becomes 100. Number 0 keeps the plain arena.
        if (arena == 54 || arena == 55) {
            int number = int(setup().team[0].word4 >> 22 & 0x7F);
            if (number) arena = number + 99;
        }
        SPEECH_PostToken(181, {arena, 0});
    }
    PBP_SpeakLatest();
    SPCH_clearqueue();
}

void PBP_PeriodLine() {
    if (current_mode() == 3 || PBP_ViewPeriod() == 255 || !colour()) return;
    int starts = PBP_ViewPeriodStarts();
    int c = starts <= 0 ? 1 : starts == 1 ? 2 : starts == 2 ? 8 : starts == 3 ? 16 : 32;
    int gap = std::abs(score(0) - score(1));
    int g = gap <= 1 ? 4 : gap <= 4 ? 2 : 1;
    int special = 0;
    if (setup().rules & 3) {
        c |= 0x40;
    } else {
        int period = PBP_ViewPeriod();
        if (period == 0 && PBP_OfferSpecialLine(16, false)) special = 1;
        else if (period == 1 && PBP_OfferSpecialLine(17, false)) special = 2;
    }
    if (starts == g_lastPeriodStarts) return;
    PBP_SetPlayState(0);
    // Language 2 sends the special number alone, the others the period and score codes alone. With
    // rules bits 0-1 clear, 2 starts and a 3-goal gap send {8, 2, 0}, or {0, 0, special} in
    // language 2.
    if (gGameSettings.language == 2) c = g = 0;
    else special = 0;
    SPEECH_PostToken(68, {c, g, special});
    g_lastPeriodStarts = starts;
}

int PBP_PlayerSpotlight(int x, int y) {
    int result = 0;
    if (current_mode() != 3 && colour() && PBP_ViewSecondsLeft() >= 60) {
        if (x == 62 && y == 2328) {
            // The two draws are independent, so both may pick the same line. The second is made
            // only if the first posted nothing, as when score_line refuses a goalless period 0.
            for (int draw = 0; draw < 2 && !result; ++draw) {
                int line = int(PBP_Rand() >> 8 & 1);
                if (g_spot.stat[line]) continue;
                if (line == 0 ? score_line() : time_line()) {
                    // Both flags are cleared below; the said line stays said
                    // only within this call.
                    result = 1;
                }
            }
        } else if (x != 62 && y != 2328 && x >= 0 && x <= 1 && y >= 0 && y < 18 && !g_spot.player[x][y]) {
            // Side 0 and slot 0 are real players: only the "none" values are skipped.
            post_now(76, {PBP_RecordSpeechId(setup().team[x].entries[y].player), 0, 0});
            g_spot.player[x][y] = 1;
            result = 1;
        }
    }
    g_spot.stat[0] = g_spot.stat[1] = false;
    return result;
}

void PBP_ClearPlayerLines() {
    g_spot = Spotlight{};
    g_lastPeriodStarts = -1;
}

void PBP_ResetPlayerLines() {
    PBP_ClearPlayerLines();
    if (PBP_MatchView().raise) PBP_MatchView().raise(23, PBP_ViewPeriodStarts(), 0);
}

bool PBP_SpecialLinesOn() { return (setup().rules & 3) == 0; }

// A negative byte means not yet said; PBP_SpecialLineSaid sets it to 1. The range test comes first
// to guard the index.
bool PBP_SpecialLineUnsaid(int line) {
    return line >= 0 && line < 20 && PBP_Memory().m_afterBytes[line] < 0;
}

// An offer only makes the line pending, replacing an earlier pending one; it stays unsaid, and can
// be offered again, until PBP_SpecialLineSaid.
bool PBP_OfferSpecialLine(int line, bool gated) {
    if (!PBP_SpecialLinesOn() || !PBP_SpecialLineUnsaid(line)) return false;
    CPBPMemory& mem = PBP_Memory();
    if (gated) {
        int32_t now = int32_t(PBP_MatchView().clock ? PBP_MatchView().clock() : 0);
        // After a gated offer at 100, one at 110 is refused and one at 111 passes. A refused offer
        // leaves the stored clock alone, and ungated offers do not touch it.
        if (now - mem.m_header[0] <= 10) return false;
        mem.m_header[0] = now;
    }
    mem.m_after = line;
    return true;
}

int PBP_PendingSpecialLine() { return PBP_Memory().m_after; }

void PBP_SpecialLineSaid() {
    CPBPMemory& mem = PBP_Memory();
    if (mem.m_after >= 0 && mem.m_after < 20) mem.m_afterBytes[mem.m_after] = 1;
    mem.m_after = -1;
}
