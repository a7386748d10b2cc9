/*
 * Keeps what the AI reads about a whole side: its mode bits, its chaser of a loose puck and three
 * ordered lists of its players. TEAM_SortLists fills the lists; the loose-puck race and the choice
 * of chaser both walk list 1, so their answers are as fresh as the last sort. The race compares
 * one skater from each side and changes possession through TEAM_SwitchPossession. TEAM_Step runs
 * the systems that the mode bits call for and picks the chaser last. The no-possession bit holds
 * off a plain change of mode and leaves the team without a chaser.
 */
#include "match/teammode/teammode.h"

#include "ai/defence/defence.h"
#include "ai/dist/dist.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/line/line.h"
#include "match/pull/pull.h"
#include "match/records/records.h"
#include "match/state/state.h"

#include <cmath>
#include <cstring>

namespace {

bool active_skater(const MatchPlayer* p) {
    return AI_IsActiveSkater(PLAYER_Actor(p));
}

int64_t puck_distance_sq(const MatchPlayer* p) {
    return AI_DistanceSquared(PLAYER_Actor(p), gPuck);
}

// The first of the puck-distance list that is an active skater and not the
// goalie.
MatchPlayer* first_racer(const TeamAIRecord* t) {
    // List 1 is ordered by distance to the puck, so the first player that passes is the nearest. A
    // null team gives null.
    for (int i = 0; t && i < t->listCount; ++i) {
        MatchPlayer* p = t->lists[1][i];
        if (PLAYER_AI(p)->slot != 0 && active_skater(p)) return p;
    }
    return nullptr;
}

bool shot_attempt_mode() {
    return gMatch.clockHeld != 0 || MATCH_InShootout();
}

// The slots are assigned again even when the no-possession bit keeps the mode as it was.
void set_mode(MatchTeam* team, uint8_t mode) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    if (!(t->mode & TEAMMODE_NOPOSSESSION)) t->mode = mode;
    TEAM_AssignSlots(team);
}

} // namespace

void TEAM_SetAttacking(MatchTeam* team) {
    set_mode(team, TEAMMODE_ATTACKING);
}

void TEAM_SetDefending(MatchTeam* team) {
    set_mode(team, TEAMMODE_DEFENDING);
}

void TEAM_SetNoPossession(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    t->mode = TEAMMODE_NOPOSSESSION;
    t->scriptRunning = 0;
    t->tactic = 0;
}

void TEAM_ResetScratch(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    for (int i = 0; t && i < t->onIceCount; ++i) {
        PlayerAIRecord* ai = PLAYER_AI(t->onIce[i]);
        std::memset(ai->scratch, 0, sizeof ai->scratch);
        ai->spare = 0;
    }
}

void TEAM_CheckLoosePuckRace() {
    if (gPossession.carrier || gPossession.passInFlight || gPossession.shotInFlight) return;
    if (!gPossession.team) {
        // Knocked loose in live play with nobody in possession: the side
        // whose skater is nearer the puck takes it, so that one side goes
        // for the puck and the other defends.
        if (!MATCH_IsPlayLive() || shot_attempt_mode()) return;
        MatchPlayer* a = first_racer(&gTeamAI[0]);
        MatchPlayer* b = first_racer(&gTeamAI[1]);
        if (!a && !b) return;
        // A side without a racer loses to one that has one. The comparison is strict, so equal
        // distances give the puck to side 0.
        const bool second = !a || (b && puck_distance_sq(b) < puck_distance_sq(a));
        TEAM_SwitchPossession(&gTeams[second ? 1 : 0]);
        return;
    }
    MatchTeam* own = gPossession.team;
    MatchTeam* other = TEAM_Other(own);
    MatchPlayer* a = first_racer(TEAM_AI(own));
    MatchPlayer* b = first_racer(TEAM_AI(other));
    if (!a || !b) return;
    if (PLAYER_AI(b)->mirrorY > 1412) return;
    // Here a tie leaves possession where it is.
    if (puck_distance_sq(b) < puck_distance_sq(a)) TEAM_SwitchPossession(other);
}

void TEAM_ChooseChaser(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    // Cleared before the early returns, so a chaser from an earlier tick does not outlive a pass
    // or a new carrier.
    t->chaser = nullptr;
    if ((t->mode & TEAMMODE_NOPOSSESSION) || gPossession.carrier || gPossession.passInFlight) return;
    MatchPlayer* pick = nullptr;
    for (int i = 0; i < t->listCount && !pick; ++i) {
        MatchPlayer* p = t->lists[1][i];
        const PlayerAIRecord* ai = PLAYER_AI(p);
        if (ai->slot == 0 || !active_skater(p)) continue;
        // The search goes on to the next nearest skater instead of giving up.
        if ((t->mode & TEAMMODE_DEFENDING) && ai->slot == 1 && ai->mirrorY < 1412) continue;
        pick = p;
    }
    if (!pick) return;
    const Actor* a = PLAYER_Actor(pick);
    // When the nearest skater is run by the computer in ordinary play the chaser stays null; the
    // next one is not tried.
    if ((a && a->user >= 0) || shot_attempt_mode()) {
        t->chaser = pick;
        t->chaserSpeed = 2;
    }
}

void TEAM_Step(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    if (t->mode & TEAMMODE_NOPOSSESSION) {
        t->workByte = 0;
    } else {
        // (The set play runs here once it is built.)
        if (t->mode & TEAMMODE_DEFENDING) DEFENCE_SystemChoice(team);
        if (t->mode & TEAMMODE_ATTACKING) {
            t->workByte = 0;
            DEFENCE_TeamAttacks(team);
            if (MATCH_IsPlayLive()) PULL_AttackTick(team->side & 1);
        }
    }
    LINE_TeamTick(team->side & 1);
    ++t->stepTicks;
    TEAM_ChooseChaser(team);
}

void TEAM_SortLists(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    const int side = team->side & 1;
    const Actor* attacked = nullptr;
    if (gActors) attacked = gActors[side * 20].attackDir ? gNet45 : gNet44;
    auto key = [&](int list, const MatchPlayer* p) -> double {
        const PlayerAIRecord* ai = PLAYER_AI(p);
        if (list == 0) return double(ai->attackY);
        if (list == 1) return double(puck_distance_sq(p));
        const Actor* a = PLAYER_Actor(p);
        if (!a || !a->trajectory || !attacked || !attacked->trajectory) return 0.0;
        double dx = double(a->trajectory->m_roundedX) - attacked->trajectory->m_roundedX;
        double dy = double(a->trajectory->m_roundedY) - attacked->trajectory->m_roundedY;
        return std::sqrt(dx * dx + dy * dy);
    };
    int n = 0;
    for (int list = 0; list < 3; ++list) {
        MatchPlayer** out = t->lists[list];
        n = 0;
        for (MatchPlayer* p : t->slots) {
            if (!p) continue;
            const double k = key(list, p);
            if (list == 2) {
                PlayerAIRecord* ai = PLAYER_AI(p);
                // A player 300 from the net scores -300, and 700 if he carries the puck. The score
                // is written during the pass over list 2, so it is as old as that list.
                ai->depthScore = -int32_t(k) + (gPossession.carrier == p ? 1000 : 0);
            }
            int at = n;
            // Insertion before the first strictly greater key puts equal keys in slot order.
            for (int j = 0; j < n; ++j)
                if (k < key(list, out[j])) {
                    at = j;
                    break;
                }
            for (int j = n; j > at; --j) out[j] = out[j - 1];
            out[at] = p;
            ++n;
        }
        for (int i = n; i < ONICE_SLOTS; ++i) out[i] = nullptr;
    }
    // All three passes walk the same slots, so the count from the last one holds for each list.
    t->listCount = n;
}
