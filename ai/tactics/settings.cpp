/*
 * Unpacks each side's tactics and style words at match start, then moves the levels and settings
 * with the score and the clock. TEAM_ResetTactics splits the tactics word into gTacticsSettings
 * and turns zero fields into bits of autoFlags; TEAM_AdjustTactics reads those bits and the same
 * word again, so the reset has to come first. The levels are worked out before the four settings,
 * because a lopsided game draws a setting from the row its level selects. TEAM_TacticsByte gives
 * one numbered view of these settings and the team's style bytes. TEAM_CheckGoalieChange stands
 * apart and works between periods.
 */
#include "ai/tactics/settings.h"

#include "match/flow/flow.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/penalty/penalty.h"
#include "match/rand/rand.h"
#include "match/snapshot/snapshot.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <cstring>
#include <utility>

TacticsSettings gTacticsSettings[2];

namespace {

// Bit k of a row allows value k, for the rows' levels 0..4.
constexpr uint8_t kRowS8[5] = {0x42, 0x01, 0x14, 0x3C, 0x28};
constexpr uint8_t kRowS9[5] = {0x10, 0x14, 0x04, 0x0E, 0x0A};
constexpr uint8_t kRowS10[5] = {0x05, 0x27, 0x22, 0x3A, 0x18};
constexpr uint8_t kRowS11[5] = {0x02, 0x1A, 0x18, 0x1C, 0x04};

int field(uint32_t word, int shift) {
    return int((word >> shift) & 7);
}

int clamp(int v, int lo, int hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

bool side_has_users(int side) {
    // Actors lie in blocks of 20 per side. Before the array exists a side counts as having no
    // users.
    return gActors && ACTOR_GetSideUserCount(&gActors[side * 20]) > 0;
}

// One of the values the row and the mask allow, or the value kept when none.
uint8_t draw_allowed(uint8_t row, uint8_t mask, uint8_t keep) {
    // If the bits come to 0x14, the values 2 and 4 are open: count is 2, a pick of 0 returns 2,
    // and a pick of 1 passes over 2 and returns 4. When the mask removes the whole row, the old
    // value stays and no random number is used up.
    const uint8_t bits = row & mask;
    int count = 0;
    for (int k = 0; k < 8; ++k) count += (bits >> k) & 1;
    if (count == 0) return keep;
    int pick = RAND_Next(count);
    for (int k = 0; k < 8; ++k)
        if (((bits >> k) & 1) && pick-- == 0) return uint8_t(k);
    return keep;
}

} // namespace

uint32_t TEAM_TacticsWord(int side) {
    return MATCH_SetupRecord().team[side & 1].tacticsWord;
}

int TEAM_TacticsByte(const MatchTeam* team, int n) {
    if (!team) return 0;
    const TacticsSettings& s = gTacticsSettings[team->side & 1];
    switch (n) {
    case 0: return s.autoFlags;
    case 1: return s.level1;
    case 2: return s.level2;
    case 4: case 5: case 6: case 7: return s.allowed[n - 4];
    case 8: return s.s8;
    case 9: return s.s9;
    case 10: return s.s10;
    case 11: return s.s11;
    default: break;
    }
    // The style bytes are addressed from 12, so byte 18 reads tactics[6]. Byte 3 belongs to
    // neither group and gives 0.
    return n >= 12 && n < 12 + int(sizeof team->tactics) ? team->tactics[n - 12] : 0;
}

int TEAM_TacticsDepth(const MatchTeam* team) {
    // The clamp matters for a fixed level: TEAM_ResetTactics stores a field of 7 as 6, which is
    // read here as 4.
    return clamp(TEAM_TacticsByte(team, 1), 0, 4);
}

uint32_t TEAM_StyleWord(int side) {
    return MATCH_SetupRecord().team[side & 1].rosterWord4;
}

void TEAM_ReadStyles(MatchTeam* team) {
    if (!team) return;
    const uint32_t w = TEAM_StyleWord(team->side & 1);
    // Out-of-range fields keep the default rather than naming a style that
    // does not exist.
    auto take = [&](int shift, int byte, int most) {
        const int v = field(w, shift);
        if (v >= 1 && v <= most) team->tactics[byte - 12] = uint8_t(v);
    };
    take(0, TACTICS_OFFENSIVE, 6);
    take(3, TACTICS_POWERPLAY, 4);
    take(6, TACTICS_POINT, 7);
    take(9, TACTICS_FACEOFF, 7);
}

void TEAM_ResetTactics(MatchTeam* team) {
    if (!team) return;
    TacticsSettings& s = gTacticsSettings[team->side & 1];
    // With all bits set the masks forbid nothing, so the level's row alone limits a draw.
    std::memset(s.allowed, 255, sizeof s.allowed);
    const uint32_t w = TEAM_TacticsWord(team->side & 1);
    s.autoFlags = 0;
    auto take = [&](int value, uint8_t flag, uint8_t* out) {
        if (value == 0)
            s.autoFlags |= flag;
        else
            *out = uint8_t(value);
    };
    // Levels are stored one below their field because 0 is taken for automatic: field 1 is level
    // 0, field 5 is level 4. An automatic field is not written here; TEAM_AdjustTactics fills it
    // in.
    if (field(w, 27) == 0) s.autoFlags |= 0x01;
    else s.level1 = uint8_t(field(w, 27) - 1);
    if (field(w, 24) == 0) s.autoFlags |= 0x02;
    else s.level2 = uint8_t(field(w, 24) - 1);
    take(field(w, 0), 0x04, &s.s8);
    take(field(w, 3), 0x08, &s.s10);
    take(field(w, 6), 0x10, &s.s9);
    take(field(w, 9), 0x20, &s.s11);
}

int TEAM_TacticsShift(int d, int period, int clockSeconds) {
    // The shift is worked out for the leading side and its sign turned for the trailing one.
    // Leading by one with 100 seconds left in period 2 gives -1, one less for the last five
    // minutes and one less for the last two, so -3; trailing by one gives 3. A tie counts with the
    // leader: 0 early, -2 in the last two minutes.
    const int ad = d < 0 ? -d : d;
    int h = ad == 0 ? 0 : ad == 1 ? -1 : -2;
    if (period > 2 || (period == 2 && clockSeconds < 300)) {
        --h;
        if (clockSeconds < 120) --h;
    }
    return d < 0 ? -h : h;
}

void TEAM_AdjustTactics(MatchTeam* team) {
    if (!team) return;
    const int side = team->side & 1;
    TacticsSettings& s = gTacticsSettings[side];
    const uint32_t w = TEAM_TacticsWord(side);
    const bool users = side_has_users(side);
    const int d = int(team->goals) - int(gTeams[1 - side].goals);
    if (!users || (s.autoFlags & 0x03)) {
        const int h = TEAM_TacticsShift(d, gMatch.period, gMatch.clockSeconds);
        s.level2 = uint8_t(clamp(field(w, 24) + h, 0, 3));
        s.level1 = uint8_t(clamp(field(w, 27) + h, 0, 4));
        // With no goalie index both levels go to 4, above the 3 at which the clamp holds the
        // second level.
        if (team->goalie < 0) s.level1 = s.level2 = 4;
    }
    // One goal either way is still close; the draws begin at a difference of two.
    const bool close = d > -2 && d < 2;
    // A lopsided game draws each automatic setting among its level's values.
    auto set = [&](uint8_t flag, uint8_t* out, int shift, const uint8_t* row, int level, uint8_t mask) {
        // A setting that users have fixed is left alone. A side without users has all four
        // rewritten, whatever its flags say.
        if (users && !(s.autoFlags & flag)) return;
        *out = close ? uint8_t(field(w, shift)) : draw_allowed(row[clamp(level, 0, 4)], mask, *out);
    };
    set(0x04, &s.s8, 0, kRowS8, s.level1, s.allowed[0]);
    set(0x08, &s.s10, 3, kRowS10, s.level2, s.allowed[2]);
    set(0x10, &s.s9, 6, kRowS9, s.level1, s.allowed[1]);
    set(0x20, &s.s11, 9, kRowS11, s.level2, s.allowed[3]);
}

bool TEAM_CheckGoalieChange() {
    // Only in the break before a period: never in the middle of one.
    if (gMatch.period < 1 || gMatch.period > 3 || MATCH_PeriodStarted()) return false;
    GameSetupRecord& setup = gGameSetup.setup;
    // Widening before the sign change keeps the smallest 32-bit seed from overflowing. The seed
    // fixes m at 0, 1 or 2 for both sides. With m at 1 a side must trail by at least 4, its goalie
    // must have let in at least 5 and the other one fewer than 5.
    const int64_t seed = int64_t(int32_t(setup.seed));
    const int m = int((seed < 0 ? -seed : seed) % 3);
    for (int side = 0; side < 2; ++side) {
        MatchTeam& team = gTeams[side];
        if (side_has_users(side) || gTeams[1 - side].goals - team.goals <= m + 2) continue;
        // The side's goalies are numbers 18 and 19 of its block of 20; a goalie index outside that
        // pair rules the side out.
        if (team.goalie != side * 20 + 18 && team.goalie != side * 20 + 19) continue;
        const StatsPlayer* on = STATS_PlayerAt(team.goalie);
        const int other = team.goalie == side * 20 + 18 ? side * 20 + 19 : side * 20 + 18;
        const StatsPlayer* off = STATS_PlayerAt(other);
        // The goalie taken off has m + 4 or more against him, so the last test also keeps a later
        // call from sending him straight back.
        if (!on || !off || on->gk.goalsAgainst < m + 4 || off->gk.goalsAgainst >= m + 4) continue;
        if (gPlayers[other].removed || !PENALTY_CanPlay(&gPlayers[other])) continue; // no one to send in
        const int out = team.goalie;
        team.goalie = int16_t(other);
        uint8_t* lineup = setup.team[side].lineup;
        std::swap(lineup[52], lineup[53]);
        // Wanted in the goal entry; the substitution is confirmed from there.
        SLOT_Set(&gPlayers[other], side * 6, 0);
        SLOT_CheckGoalieSubstitution();
        // The faceoff restarts from the break's save point: it keeps the change.
        SNAPSHOT_StoreGoalieChange(side);
        char text[64];
        std::snprintf(text, sizeof text, "goalie change %d %d %d", side, out, other);
        MATCHLOG_Text(gMatch.tick, text);
        // Side 0 is looked at first, and a change there leaves side 1 for another call.
        return true;
    }
    return false;
}
