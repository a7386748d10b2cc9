/*
 * Decides when a side takes its goalie off for an extra skater, when he returns, and when a side
 * plays with extra push. During play PULL_AttackTick runs PULL_Tick, which tries a pending pull,
 * then a delayed penalty, then a late deficit; PULL_ReviewAtStoppage settles the matter again for
 * the coming faceoff. The shared state is in the team record: pullState says whether the goalie is
 * out, and the other pull fields say why. LINE_ToggleGoalie makes the change, so pullState is
 * checked before calling it. PUSH_Update separately keeps the push flag and a player trait in step
 * with score and clock.
 */
#include "match/pull/pull.h"

#include "ai/team/team.h"
#include "match/clock/clock.h"
#include "match/faceoff/faceoff.h"
#include "match/gevent/gevent.h"
#include "match/line/line.h"
#include "match/log/matchlog.h"
#include "match/play/play.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "ai/carrier/carrier.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

PullCounts g_counts;

// Positive when the given side trails, 0 when level.
int lead_of_other(int side) {
    return gTeams[1 - side].goals - gTeams[side].goals;
}

bool has_users(int side) {
    return USER_GetSideUserCount(side) > 0;
}

// Side 1 attacks +y until the ends are swapped; then side 0 does.
bool attacks_plus_y(int side) {
    return (side == 1) != (gMatch.endsSwapped != 0);
}

// Period 3 counts at any clock value, period 2 only below 600 seconds.
bool last_ten_minutes() {
    return (gMatch.period == 2 && gMatch.clockSeconds < 600) || gMatch.period == 3;
}

// Series games (game modes 5-7) are played all out: in a league running its
// playoffs, or, with no league open, a series of more than one game.
bool series_push() {
    const GameSetupRecord& setup = MATCH_SetupRecord();
    if (setup.gameMode < 5 || setup.gameMode > 7) return false;
    if (const uint8_t* league = gDbTables.leagueSettings) return (DB_Get32(league, 36) & 0x20) != 0;
    return setup.leagueValue > 1;
}

} // namespace

int PULL_LateSeconds(int t) {
    // Half to even shows on odd inputs: 1 gives 4.5 and so 4, while 3 gives 13.5 and so 14.
    return int(std::nearbyint(4.5 * t)); // the default rounding mode: half to even
}

bool PULL_IsLateGameSituation(int side) {
    if ((side != 0 && side != 1) || gMatch.period != 2) return false;
    const int lead = lead_of_other(side);
    // Only a deficit of one or two goals qualifies. The time limit grows with the tick rate: at 60
    // ticks a second it is 270 seconds.
    return gMatch.clockSeconds <= PULL_LateSeconds(CLOCK_TicksPerSecond()) && (lead == 1 || lead == 2);
}

bool PULL_IsDelayedPenaltySituation(int side) {
    if (side != 0 && side != 1) return false;
    const MatchPlayer* carrier = MATCH_GetCarrier();
    // The whistle value must name the other side: 3 when side is 0, 2 when side is 1. The index
    // test keeps out the referee, who is player 40.
    return gPlayCheck.whistleReason != 15 && carrier && carrier->index < 40 && PLAYER_Side(carrier) == side &&
           gPlayCheck.whistle == (1 - side) + 2 && gTeams[side].pullState == 0;
}

void PULL_Tick(int side) {
    if (side != 0 && side != 1) return;
    MatchTeam& team = gTeams[side];
    if (team.pullState) return;
    if (team.pullPending) {
        LINE_ToggleGoalie(side, false);
        // pullState is read again because the toggle may not have taken effect; only a completed
        // pull is counted, under the reason stored with it.
        if (team.pullState) ++(team.pullForDelayed ? g_counts.delayed : g_counts.late)[side];
        return;
    }
    if (PULL_IsDelayedPenaltySituation(side)) {
        // Fetched before the toggle, so event 44 carries the goalie as the team record had him
        // until then.
        MatchPlayer* goalie = PLAYER_ByIndex(team.goalie);
        team.pullForDelayed = 1;
        LINE_ToggleGoalie(side, false);
        if (team.pullState) {
            ++g_counts.delayed[side];
            GEVENT_Raise(44, goalie, nullptr, side, 0);
        }
        return;
    }
    // Sides with users get the delayed-penalty pull above but not this one, so a late pull is left
    // to them.
    if (has_users(side) || !PULL_IsLateGameSituation(side)) return;
    int32_t puck[2];
    TEAM_GetPuckInAttackFrame(puck);
    // The side must have possession with the puck past centre in its attacking direction.
    if (TEAM_GetPossessionSide() != side || puck[1] <= 0) return;
    team.pullForDelayed = 0;
    LINE_ToggleGoalie(side, true);
    if (team.pullState) ++g_counts.late[side];
}

void PULL_AttackTick(int side) {
    if (side != 0 && side != 1) return;
    // Clears the AI scratch data of the side's skaters on the ice before the pull is considered;
    // players without an AI record are skipped.
    if (gPossession.zoneCrossing == 3)
        for (MatchPlayer* p : gTeamAI[side].onIce)
            if (PlayerAIRecord* ai = PLAYER_AI(p)) std::memset(ai->scratch, 0, sizeof ai->scratch);
    PULL_Tick(side);
    // The other net empty (its goalie away from it): a computer carrier
    // looks for the open net.
    MatchPlayer* carrier = MATCH_GetCarrier();
    // Goes on only for a carrier of this side who is not the referee and whose place is below 18.
    if (!carrier || carrier->index >= 40 || PLAYER_Side(carrier) != side || PLAYER_Place(carrier) >= 18) return;
    Actor* a = PLAYER_Actor(carrier);
    if (a && a->user < 0 && gTeamAI[1 - side].goalieNearNet != 0)
        AI_DecidePuckCarrier(11, PLAYER_AI(carrier), carrier, a);
}

void PULL_ReviewAtStoppage(int side) {
    if (side != 0 && side != 1) return;
    MatchTeam& team = gTeams[side];
    team.pullPending = 0;
    if (has_users(side)) {
        // For a side with users only a pull made for a delayed penalty is undone; a goalie out for
        // another reason stays out.
        if (team.pullState && team.pullForDelayed) {
            LINE_ToggleGoalie(side, false);
            ++g_counts.returns[side];
        }
        return;
    }
    const float spotY = FACEOFF_GetSpotY();
    // Both comparisons are strict, so a faceoff at y = 0 is in neither side's attacking half.
    const bool attackingHalf = attacks_plus_y(side) ? spotY > 0 : spotY < 0;
    if (PULL_IsLateGameSituation(side) && attackingHalf) {
        if (!team.pullState) {
            team.pullForDelayed = 0;
            LINE_ToggleGoalie(side, false);
            ++g_counts.faceoff[side];
        }
        // Set even if the goalie was already out, so that an earlier pull now counts as one for
        // this faceoff.
        team.pullForFaceoff = 1;
        return;
    }
    // Once the conditions no longer hold the goalie comes back, whatever he was pulled for.
    if (team.pullState) {
        LINE_ToggleGoalie(side, false);
        ++g_counts.returns[side];
    }
    team.pullForFaceoff = 0;
}

void PUSH_Update() {
    for (int side = 0; side < 2; ++side) {
        MatchTeam& team = gTeams[side];
        const bool on = series_push() || (lead_of_other(side) >= 0 && last_ten_minutes());
        // Work is done only when the state flips, so the log gets one line per change and the
        // traits are not rewritten each call.
        if (on == (team.push != 0)) continue;
        team.push = on ? 1 : 0;
        if (MATCHLOG_IsOpen()) {
            char text[32];
            std::snprintf(text, sizeof text, "push %d %s", side, on ? "on" : "off");
            MATCHLOG_Text(gMatch.tick, text);
        }
        // Each side owns a block of 20 player indices: 0 to 19 for side 0, 20 to 39 for side 1.
        // Only players with presence 0 have the trait changed.
        for (int i = side * 20; i < side * 20 + 20; ++i)
            if (gPlayers[i].presence == 0) RATING_SetTrait(&gPlayers[i], 2, 1, on ? 1 : 0);
    }
}

bool PUSH_IsOn(int side) {
    return (side == 0 || side == 1) && gTeams[side].push != 0;
}

bool PUSH_IsEffective(int side) {
    // Narrower than the flag: a push that comes from a series game alone does not count until the
    // side is level or behind late in the game.
    return PUSH_IsOn(side) && lead_of_other(side) >= 0 && last_ten_minutes();
}

bool ACTOR_HasClutchBoost(const Actor* a) {
    if (!a || !a->player || a->index >= 40) return false;
    const MatchPlayer* p = a->player;
    // Trait 3 gives the boost on its own, with no regard to the push or to presence.
    return (PUSH_IsOn(PLAYER_Side(p)) && p->presence == 0) || RATING_HasTrait(p, 3);
}

int TEAM_ListTeammatesWithFlags(uint32_t mask, const MatchPlayer* player, int side, MatchPlayer** out) {
    if (side != 0 && side != 1) return 0;
    int n = 0;
    const TeamAIRecord& t = gTeamAI[side];
    for (int i = 0; i < t.onIceCount; ++i) {
        MatchPlayer* p = t.onIce[i];
        // One shared bit with mask is enough, and the given player is left out.
        if (!p || p == player || !(gPlayerAI[p->index].zoneFlags & mask)) continue;
        // With a null out the function only counts. Otherwise the array needs room for each match,
        // up to the side's onIceCount.
        if (out) out[n] = p;
        ++n;
    }
    return n;
}

const PullCounts& PULL_GetCounts() {
    return g_counts;
}

void PULL_ResetCounts() {
    g_counts = PullCounts{};
}
