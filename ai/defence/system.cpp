// The defence system choice, the rush matchups and the no-release count.
#include "ai/defence/defence.h"
#include "ai/defence/defshared.h"

#include "ai/forecheck/forecheck.h"
#include "ai/nzone/nzone.h"
#include "ai/pkill/pkill.h"
#include "ai/tactics/settings.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "ai/zone/zone.h"
#include "match/faceoff/faceoff.h"
#include "match/log/matchlog.h"
#include "match/pass/pass.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/state/state.h"

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace defence;

// Indexed by side. The tick functions below write it, and the rush roles read their targets and
// matchup straight from it.
DefenceRecord gDefence[2];

namespace {

DefenceRecord& rec_of(const MatchTeam* team) {
    return gDefence[team ? team->side & 1 : 0];
}

// The result is the index into rushRank and rushTarget, 0..19 on either side. Callers must test
// for -1 before using it.
int place_of(const MatchPlayer* p) {
    return p && p->index < 40 ? p->index % 20 : -1;
}

// Runs each defending tick but writes only when one of the three values differs from the last
// line. The -1 set at reset matches no real state, so the first choice is logged.
void log_changes(const MatchTeam* team) {
    DefenceRecord& d = rec_of(team);
    if (d.loggedState == int8_t(d.state) && d.loggedForecheck == int8_t(d.forecheckStyle) &&
        d.loggedPk == int8_t(d.pkSystem))
        return;
    d.loggedState = int8_t(d.state);
    d.loggedForecheck = int8_t(d.forecheckStyle);
    d.loggedPk = int8_t(d.pkSystem);
    char line[64];
    std::snprintf(line, sizeof line, "defence %d system %d forecheck %d pk %d", team->side & 1, d.state,
                  d.forecheckStyle, d.pkSystem);
    MATCHLOG_Text(gMatch.tick, line);
}

void clear_ranks(DefenceRecord& d) {
    std::memset(d.rushRank, 0, sizeof d.rushRank);
    std::memset(d.rushTarget, 0, sizeof d.rushTarget);
}

// The odd-man rush: the defenders back against the attackers of the rush
// lists.
void odd_man_rush(MatchTeam* team, DefenceRecord& d) {
    const int side = team->side & 1;
    const int n = gRush.attackers < 5 ? gRush.attackers : 5;
    const int back = gRush.countedCount[side];
    if (n <= 0 || back <= 0) return;
    // A single defender takes on the two attackers listed first by puck: the first becomes target
    // B, the second target A. The inequality test keeps one man from filling both places, which
    // would make the split point meaningless.
    if (back == 1 || gRush.goalSide == 1) {
        MatchPlayer* def = gRush.counted[side][0];
        const int i = place_of(def);
        if (i < 0) return;
        d.rushRank[i] = 1;
        d.rushTarget[i][1] = gRush.byPuck[0];
        if (n > 1 && gRush.byPuck[1] != gRush.byPuck[0]) d.rushTarget[i][0] = gRush.byPuck[1];
        return;
    }
    // Two back: ordered by x, each against the attackers of his side.
    MatchPlayer* pair[2] = {gRush.counted[side][0], gRush.counted[side][1]};
    // The pair must run from low to high x, because k then picks the matching end of byX below.
    if (PLAYER_AI(pair[0])->mirrorX > PLAYER_AI(pair[1])->mirrorX) std::swap(pair[0], pair[1]);
    for (int k = 0; k < 2; ++k) {
        const int i = place_of(pair[k]);
        if (i < 0) continue;
        d.rushRank[i] = 1;
        if (n == 1) {
            d.rushTarget[i][1] = gRush.byX[0];
        } else if (n == 2) {
            d.rushTarget[i][1] = gRush.byX[k];
        } else {
            // Three: the middle attacker is shared.
            d.rushTarget[i][1] = gRush.byX[k == 0 ? 0 : 2];
            // Both defenders get this man as target A, so each plays the midpoint between him and
            // his own outside attacker. With four or five attackers, still only the first three of
            // byX are used.
            d.rushTarget[i][0] = gRush.byX[1];
        }
    }
}

bool normal_rush_holds(const MatchTeam* team, const DefenceRecord& d, int n, int def) {
    int32_t puck[2];
    puck_of(team->side, puck);
    // Zero means no line has been drawn, and no normal rush can hold before that.
    if (d.dzLine == 0 || puck[1] < d.dzLine) return false;
    if (n < 1 || n > 3 || def < n) return false;
    // The puck's y as the defenders see it.
    if (-puck[1] > kBlue + (d.pkSystem ? 720 : 1200)) return false;
    // One or two attackers must be outnumbered: 2 against 3 holds, 2 against 2 does not. Three
    // attackers need three defenders and no penalty kill.
    return (n <= 2 && def > n) || (n == 3 && def >= 3 && d.pkSystem == 0);
}

MatchPlayer* reference_matchplayer(int side) {
    Actor* a = reference_player(side);
    return a ? a->player : nullptr;
}

void normal_rush(MatchTeam* team, DefenceRecord& d) {
    const int side = team->side & 1;
    const int n = gRush.attackers, def = gRush.goalSide;
    if (!normal_rush_holds(team, d, n, def)) {
        // Clearing valid makes this run once per ended rush. In the own zone the men just released
        // need their zone places set up again.
        if (d.rush.valid) {
            d.rush.valid = 0;
            if (d.state == 1) AI_SetUpDefensiveZone(team);
        }
        return;
    }
    // Built locally and copied to the record only at the end, so an early return never leaves a
    // half-filled matchup there.
    RushMatchup m{};
    m.attackers[0] = reference_matchplayer(side);
    if (!m.attackers[0]) return;
    const TeamAIRecord* at = attackers_of(side);
    int found = 1;
    // Adds attackers until there are n, skipping the one already first and the goalie. Fewer may
    // be found, and the empty places stay null.
    for (int i = 0; i < at->listCount && found < n && found < 3; ++i) {
        MatchPlayer* p = at->lists[2][i];
        if (p == m.attackers[0] || PLAYER_AI(p)->slot == 0) continue;
        m.attackers[found++] = p;
    }
    int32_t puck[2];
    puck_of(side, puck);
    if (found == 3) {
        // The one on the puck's side first.
        const int32_t x1 = PLAYER_AI(m.attackers[1])->attackX, x2 = PLAYER_AI(m.attackers[2])->attackX;
        const bool second_on_side = (x1 >= 0) == (puck[0] >= 0);
        const bool third_on_side = (x2 >= 0) == (puck[0] >= 0);
        // Swaps only when it helps: with the puck at x = 300 and the two at -200 and 500, the one
        // at 500 moves up. If both or neither are on the puck's side, list order stands.
        if (!second_on_side && third_on_side) std::swap(m.attackers[1], m.attackers[2]);
    }
    // The three deepest defenders (rising y in their own frame), no goalie.
    const TeamAIRecord* t = TEAM_AI(team);
    MatchPlayer* deep[3] = {};
    int nd = 0;
    for (int i = 0; i < t->listCount && nd < 3; ++i) {
        MatchPlayer* p = t->lists[0][i];
        if (PLAYER_AI(p)->slot != 0) deep[nd++] = p;
    }
    if (nd == 0) return;
    // A missing attacker counts as infinitely far, so it never wins a comparison.
    auto d2 = [](const MatchPlayer* a, const MatchPlayer* b) -> int64_t {
        return b ? dist2_players(a, b) : INT64_MAX;
    };
    int first = 0;
    // The nearest to the carrier takes him. The strict comparison leaves a tie with the deeper
    // man, who comes earlier in the list.
    for (int i = 1; i < nd; ++i)
        if (d2(deep[i], m.attackers[0]) < d2(deep[first], m.attackers[0])) first = i;
    m.defenders[0] = deep[first];
    MatchPlayer* rest[2] = {};
    int nr = 0;
    for (int i = 0; i < nd; ++i)
        if (i != first) rest[nr++] = deep[i];
    // Of the two left, the one nearer the second attacker gets index 1. Without a second attacker
    // they stay in order of depth.
    if (nr == 2 && m.attackers[1] && d2(rest[1], m.attackers[1]) < d2(rest[0], m.attackers[1])) std::swap(rest[0], rest[1]);
    m.defenders[1] = rest[0];
    m.defenders[2] = rest[1];
    // Three attackers give 9 and two give 10. One attacker gives 11 against three or more
    // defenders and 12 against two.
    const int rank = n == 3 ? 9 : n == 2 ? 10 : def >= 3 ? 11 : 12;
    for (int k = 0; k < 3; ++k) {
        // Under rank 12 the third man is stored in the matchup but keeps rank 0.
        if (rank == 12 && k == 2) break;
        const int i = place_of(m.defenders[k]);
        if (i >= 0) d.rushRank[i] = uint8_t(rank);
    }
    m.valid = 1;
    d.rush = m;
}

} // namespace

void DEFENCE_Reset() {
    std::memset(gDefence, 0, sizeof gDefence);
    for (DefenceRecord& d : gDefence) d.loggedState = d.loggedForecheck = d.loggedPk = -1;
    FORECHECK_Reset();
    NZONE_Reset();
    ZONE_Reset();
    PKILL_Reset();
}

// Numbers on the ice outweigh the tactics: 4 against 5 gives 6, 3 against 5 gives 5, and an extra
// skater forces 4. Styles 5 and 6 cannot come from the setting, which is clamped to 0..4.
int DEFENCE_ForecheckStyle(int tactics2, int own, int opponents) {
    if (own < opponents) return own <= 3 ? 5 : 6;
    const int s = opponents < own ? 4 : tactics2;
    return s < 0 ? 0 : s > 4 ? 4 : s;
}

// Being short of skaters changes nothing here, unlike in the forecheck style. The clamp keeps the
// index inside the table.
int DEFENCE_SupportStyle(int tactics2, int own, int opponents) {
    static const uint8_t kSupport[5] = {0, 2, 2, 1, 1};
    int s = opponents < own ? 4 : tactics2;
    s = s < 0 ? 0 : s > 4 ? 4 : s;
    return kSupport[s];
}

int DEFENCE_PressureStyle(int tactics10) {
    static const uint8_t kPressure[5] = {0, 0, 4, 3, 1};
    return tactics10 >= 0 && tactics10 <= 4 ? kPressure[tactics10] : 0;
}

// With three skaters or fewer the tactics setting is ignored and the system is 5.
int DEFENCE_PenaltyKillSystem(int tactics11, int own, int opponents) {
    if (own >= opponents) return 0;
    if (own <= 3) return 5;
    // An automatic setting nothing has drawn yet plays the passive box.
    return tactics11 >= 1 && tactics11 <= 4 ? tactics11 : 1;
}

void AI_AssignRush(MatchTeam* team) {
    // While play is stopped it returns before the clearing, so the ranks of the last live tick
    // remain.
    if (!team || !MATCH_IsPlayLive()) return;
    DefenceRecord& d = rec_of(team);
    // Ranks are rebuilt from nothing each tick; otherwise a player no longer in the rush would
    // keep his.
    clear_ranks(d);
    if (gRush.supportState == 1) {
        odd_man_rush(team, d);
        return;
    }
    normal_rush(team, d);
}

// The penalty-kill system is stored before AI_AssignRush because the normal rush test reads it.
// The line is drawn after that call, so on the first tick of a defending spell no normal rush can
// start.
void DEFENCE_SystemChoice(MatchTeam* team) {
    if (!team) return;
    const int side = team->side & 1;
    DefenceRecord& d = gDefence[side];
    const TeamAIRecord* t = TEAM_AI(team);
    const TeamAIRecord* o = attackers_of(side);
    const TacticsSettings& s = gTacticsSettings[side];
    const int own = t->skaterCount, opp = o->skaterCount;
    d.forecheckStyle = uint8_t(DEFENCE_ForecheckStyle(s.level2, own, opp));
    d.supportStyle = uint8_t(DEFENCE_SupportStyle(s.level2, own, opp));
    d.pressureStyle = uint8_t(DEFENCE_PressureStyle(s.s10));
    const int pk = DEFENCE_PenaltyKillSystem(s.s11, own, opp);
    if (!pk) PKILL_Clear(side);
    d.pkSystem = uint8_t(pk);
    AI_AssignRush(team);
    // Drawn once and kept until DEFENCE_TeamAttacks zeroes it, so the zone border does not jitter
    // from tick to tick. A draw of 300 puts it at 1592.
    if (d.dzLine == 0) d.dzLine = kBlue + 480 - RAND_Next(960);

    // The forecheck looks 15 ticks ahead: the puck, or the receiver of a pass.
    const Actor* ahead = gPuck;
    if (PASS_IsActive())
        if (Actor* r = PASS_GetReceiver()) ahead = r;
    int32_t future[2];
    predicted(side, ahead, 15, future);
    int32_t puck[2];
    puck_of(side, puck);
    const bool attempt = shot_attempt_mode();
    // True when the play will be deep in the attackers' own end. A puck at y = -1700 moving 20 a
    // tick toward -y is expected at -2000, past -1892, so the forecheck starts early.
    if (future[1] <= -(kBlue + 480)) {
        if (!attempt) AI_SetUpForecheck(team, d.forecheckStyle);
        d.state = 3;
    } else if (puck[1] > d.dzLine) {
        if (d.pkSystem && !attempt) {
            d.state = 1;
            AI_SetUpPenaltyKill(team);
        } else {
            // The setup runs only on entering state 1, so it must come before the state is
            // written. The assessment after it repeats each tick.
            if (d.state != 1) AI_SetUpDefensiveZone(team);
            d.state = 1;
            if (!attempt) AI_AssessDefensiveZone(team);
        }
        log_changes(team);
        return;
    } else {
        d.state = 2;
    }
    // Reached in states 2 and 3 only, since the own-zone branch has returned.
    AI_ChooseNeutralZoneGroup(team);
    log_changes(team);
}

void DEFENCE_TeamAttacks(MatchTeam* team) {
    if (!team) return;
    DefenceRecord& d = rec_of(team);
    // Forgetting the line makes the next defending spell draw a new one.
    d.dzLine = 0;
    d.rush.valid = 0;
    clear_ranks(d);
}

int DEFENCE_State(const MatchTeam* team) {
    return team ? rec_of(team).state : 0;
}

int DEFENCE_RushRank(const MatchPlayer* player) {
    const int i = place_of(player);
    return i < 0 ? 0 : gDefence[player->index / 20].rushRank[i];
}

bool DEFENCE_PuckPastLine(const MatchTeam* team) {
    if (!team) return false;
    const DefenceRecord& d = rec_of(team);
    int32_t puck[2];
    puck_of(team->side, puck);
    return d.dzLine != 0 && puck[1] > d.dzLine;
}

int DEFENCE_NoReleaseTicks(const MatchTeam* team) {
    return team ? rec_of(team).noRelease : 0;
}

MatchPlayer* AI_CheckerDue(MatchTeam* team) {
    if (!team) return nullptr;
    DefenceRecord& d = rec_of(team);
    if (PASS_IsActive() || SHOT_IsActive()) {
        d.noRelease = 0;
        return nullptr;
    }
    // Asking advances the count, so this must be called once per defender's update. With five
    // defenders updating each tick, 1501 comes after about 300 ticks.
    ++d.noRelease;
    if (d.noRelease < 1501) return nullptr;
    const TeamAIRecord* t = TEAM_AI(team);
    d.checker = t && t->listCount > 0 ? t->lists[1][0] : nullptr;
    return d.checker;
}

bool DEFENCE_LostFaceoffDue(const MatchPlayer* player) {
    const Actor* a = actor_of(player);
    if (!a || FACEOFF_GetAge() > 50 || FACEOFF_GetAge() < 0) return false;
    int32_t y = int32_t(FACEOFF_GetSpotY());
    // Turns the spot into the player's attacking frame. A spot at y = 2000 is past the blue line
    // for a side attacking +y, giving false, but is -2000 for the other side, giving true.
    if (!a->attackDir) y = -y;
    return y < kBlue;
}
