#include "frontend/profile/challenge.h"

#include "frontend/profile/profilelist.h"
#include "match/log/matchlog.h"
#include "match/pull/pull.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <cstring>

ChalMatchStats gChalStats;

namespace {

int own_mode() {
    return MATCH_SetupRecord().gameMode;
}
int own_rules() {
    return int(MATCH_SetupRecord().rules);
}
const Actor* actor_of(int player) {
    return gActors && player >= 0 && player < 40 ? &gActors[player] : nullptr;
}
bool own_hard_shot(int player) {
    const Actor* a = actor_of(player);
    return a && ACTOR_HasHardShot(a);
}
bool own_clutch(int player) {
    const Actor* a = actor_of(player);
    return a && ACTOR_HasClutchBoost(a);
}

const ChalMatchView kOwnView{own_mode, own_rules, own_hard_shot, own_clutch};
const ChalMatchView* g_view = &kOwnView;
void (*g_award_hook)(int side, int id, int points) = nullptr;

bool shootout_mode() {
    return g_view->gameMode() == 3;
}
CMatchProfile* profile_of(int side) {
    return gProfileList.GetProfile(side);
}
bool tracking(int side) {
    CMatchProfile* p = profile_of(side);
    return p && p->m_tracking;
}
ChalTeamStats& team(int side) {
    return gChalStats.team[side & 1];
}
ChalPlayerStats* player(int side, int slot) {
    return slot >= 0 && slot < 20 ? &gChalStats.player[side & 1][slot] : nullptr;
}

// ---- The trackers ----

class CGoalChallenge : public CChallenge {
  public:
    ChalGoalFacts f{};
    void Reset() override {
        CChallenge::Reset();
        f = ChalGoalFacts{};
        f.scorer = f.assist1 = f.assist2 = 20;
    }
    void Evaluate() override;
};

class CFaceoffChallenge : public CChallenge {
  public:
    void Evaluate() override {
        Award(13);
        if (team(m_side).faceoffsWon > 4) Award(15);
    }
};

class CFightChallenge : public CChallenge {
  public:
    int m_slots[2] = {20, 20};
    void Reset() override {
        CChallenge::Reset();
        m_slots[0] = m_slots[1] = 20;
    }
    void Evaluate() override {}
};

class CFlagChallenge : public CChallenge {
  public:
    explicit CFlagChallenge(int id) : m_id(id) {}
    uint8_t m_flag = 0;
    void Reset() override {
        CChallenge::Reset();
        m_flag = 0;
    }
    void Evaluate() override {
        if (m_flag) Award(m_id);
    }

  private:
    int m_id;
};

class CGameEndChallenge : public CChallenge {
  public:
    int m_shootoutOrOver = 0;
    void Reset() override {
        CChallenge::Reset();
        m_shootoutOrOver = 0;
    }
    void Evaluate() override;
};

class CPeriodEndChallenge : public CChallenge {
  public:
    void Reset() override {
        CChallenge::Reset();
        std::memset(m_kept, 0, sizeof m_kept);
    }
    void Evaluate() override { CheckTeamTotals(); }
    // Per side: passes, hits, faceoffs won at the previous evaluation.
    int32_t m_kept[2][3] = {};
};

class CPenaltyChallenge : public CChallenge {
  public:
    int m_slot = 20, m_extra = 0;
    void Reset() override {
        CChallenge::Reset();
        m_slot = 20;
        m_extra = 0;
    }
    void Evaluate() override {
        const ChalPlayerStats* p = player(m_side, m_slot);
        if (p && p->goals >= 1 && p->assists >= 1 && p->penaltyMinutes > 0) Award(43);
    }
};

class CBigHitChallenge : public CChallenge {
  public:
    void Evaluate() override { Award(20); }
};

CGoalChallenge g_goal;
CFaceoffChallenge g_faceoff;
CFightChallenge g_fight;
CFlagChallenge g_intercept(16);
CGameEndChallenge g_gameEnd;
CPeriodEndChallenge g_periodEnd;
CFlagChallenge g_momentum(12);
CPenaltyChallenge g_penalty;
CBigHitChallenge g_bigHit;

CChallenge* const kTrackers[] = {&g_goal,    &g_faceoff,   &g_fight,   &g_intercept, &g_gameEnd,
                                 &g_periodEnd, &g_momentum, &g_penalty, &g_bigHit};

// Reset once when the program starts, as the trackers are built.
struct ResetAtStart {
    ResetAtStart() {
        for (CChallenge* t : kTrackers) t->Reset();
    }
} g_reset_at_start;

bool skater(int slot) {
    return slot >= 0 && slot < 18;
}

bool has_goal_and_penalty(int side, int slot, bool assistToo) {
    const ChalPlayerStats* p = player(side, slot);
    if (!p || p->penaltyMinutes <= 0) return false;
    return assistToo ? p->assists >= 1 : p->goals >= 1;
}

void CGoalChallenge::Evaluate() {
    const int side = m_side;
    if (f.shootoutOrOver) {
        if (f.shootoutGoals == 3) Award(44);
        if (f.shootoutGoals == 5) Award(66);
        return;
    }
    const ChalTeamStats& own = team(side);
    const ChalTeamStats& opp = team(1 - side);
    const ChalPlayerStats* scorer = player(side, f.scorer);
    const int scorerGoals = scorer ? scorer->goals : 0;
    const int actor = side * 20 + f.scorer;
    Award(2);
    if (f.rebound) Award(4);
    if (f.deflection) Award(30);
    if (f.twoOnOne) Award(3);
    if (f.blueLine) Award(26);
    if (f.strength == -2) Award(65);
    if (f.strength < 0 && f.strength != -2) Award(25);
    if (skater(f.scorer) && g_view->hasHardShot(actor)) Award(5);
    if (skater(f.scorer) && g_view->hasClutchBoost(actor)) Award(6);
    if (skater(f.scorer) && (has_goal_and_penalty(side, f.scorer, true) ||
                             has_goal_and_penalty(side, f.assist1, false) ||
                             has_goal_and_penalty(side, f.assist2, false)))
        Award(43);
    if (opp.goals == 0 && own.goals == 1) Award(10);
    for (int i = 0; i < gChalStats.goalCount; ++i) {
        const ChalSummaryGoal& g = gChalStats.goals[i];
        if (g.side == side && g.scorer != f.scorer) {
            Award(8);
            break;
        }
    }
    if (own.releasedShotGoals > 1) Award(14);
    if (f.secondsLeft > 1169) Award(42);
    if (own.goals > 2) Award(18);
    if (own.shotsOnGoal + opp.shotsOnGoal == 1) Award(67);
    if (scorerGoals == 2) Award(17);
    if (scorerGoals >= 3) {
        Award(24);
        int run = 0;
        for (int i = gChalStats.goalCount - 1; i >= 0; --i) {
            const ChalSummaryGoal& g = gChalStats.goals[i];
            if (g.side != side || g.scorer != f.scorer) break;
            ++run;
        }
        if (run > 2) Award(29);
        for (int i = 0; i < gChalStats.goalCount; ++i) {
            const ChalSummaryGoal& g = gChalStats.goals[i];
            const ChalPlayerStats* other = g.side == side && g.scorer != f.scorer ? player(side, g.scorer) : nullptr;
            if (other && other->goals > 2) {
                Award(63);
                break;
            }
        }
    }
}

void CGameEndChallenge::Evaluate() {
    const int side = m_side;
    const ChalTeamStats& own = team(side);
    const ChalTeamStats& opp = team(1 - side);
    for (int star : gChalStats.stars)
        if (star >= 0 && star < 40 && star / 20 == side) {
            Award(1);
            break;
        }
    if (own.goals > opp.goals) Award(19);
    if (opp.goals == 0) Award(21);
    if (own.penalties < 3 && ((g_view->rules() >> 6) & 7) != 0) Award(27);
    if (own.goals == opp.goals && gChalStats.goalCount > 0 &&
        gChalStats.goals[gChalStats.goalCount - 1].side == side)
        Award(28);
    bool plus = false, winnerShort = false, hitter = false, everyone = true;
    int hits = 0;
    for (int s = 0; s < 18; ++s) {
        const ChalPlayerStats& p = gChalStats.player[side][s];
        plus = plus || p.plusMinus > 3;
        winnerShort = winnerShort || (p.gameWinner && p.shortHandedGoals > 0);
        hitter = hitter || p.bigHits > 4;
        hits += p.bigHits;
        everyone = everyone && (p.goals > 0 || p.assists > 0);
    }
    if (plus) Award(31);
    if (winnerShort) Award(64);
    if (hitter) Award(23);
    if (hits > 0) Award(20);
    if (opp.shotsOnGoal - opp.goals > 9) Award(11);
    if (everyone) Award(72);
    if (own.powerPlayGoals > 4) Award(83);
    if (own.powerPlays > 0 && double(own.powerPlayGoals) / double(own.powerPlays) >= 0.5) Award(45);
    if (opp.powerPlays > 0 && double(opp.powerPlayGoals) / double(opp.powerPlays) <= 0.2) Award(46);
}

// ---- The statistics the trackers read ----

int slot_or_none(int index) {
    return index >= 0 && index < 40 ? index % 20 : -1;
}

void note_goal(const int32_t* c) {
    const int side = c[4] & 1;
    const int strength = int8_t(uint8_t(uint32_t(c[4]) >> 8));
    ChalTeamStats& t = team(side);
    ++t.goals;
    const int scorer = slot_or_none(c[0]);
    if (scorer >= 0) ++t.releasedShotGoals;
    if (strength > 0) ++t.powerPlayGoals;
    if (ChalPlayerStats* p = player(side, scorer)) {
        ++p->goals;
        if (strength < 0) ++p->shortHandedGoals;
    }
    for (int k = 1; k <= 2; ++k)
        if (ChalPlayerStats* p = player(side, slot_or_none(c[k]))) ++p->assists;
    if (gChalStats.goalCount < CHAL_SUMMARY) {
        auto byte = [](int s) { return uint8_t(s < 0 ? 255 : s); };
        gChalStats.goals[gChalStats.goalCount++] = {uint8_t(side), byte(scorer), byte(slot_or_none(c[1])),
                                                    byte(slot_or_none(c[2]))};
    }
    // A goal at even strength or short-handed counts for the skaters on the ice.
    if (strength > 0 || !gActors) return;
    for (int i = 0; i < 40; ++i) {
        if (i % 20 >= 18 || !gActors[i].active || !ACTOR_IsOnIce(&gActors[i])) continue;
        gChalStats.player[i / 20][i % 20].plusMinus += i / 20 == side ? 1 : -1;
    }
}

// The game-winning goal: the winner's goal that passed the loser's final total.
void note_game_end() {
    for (int i = 0; i < 3; ++i) gChalStats.stars[i] = gMatch.stars[i];
    const int g0 = gChalStats.team[0].goals, g1 = gChalStats.team[1].goals;
    if (g0 == g1) return;
    const int winner = g0 > g1 ? 0 : 1, needed = (winner ? g0 : g1) + 1;
    int n = 0;
    for (int i = 0; i < gChalStats.goalCount; ++i) {
        const ChalSummaryGoal& g = gChalStats.goals[i];
        if (g.side != winner || ++n != needed) continue;
        if (ChalPlayerStats* p = player(winner, g.scorer)) p->gameWinner = 1;
        break;
    }
}

} // namespace

void CChallenge::Award(int id) {
    CMatchProfile* p = profile_of(m_side);
    if (!p || id < 0 || id >= CHAL_COUNT) return;
    const bool earned = p->m_block.earned[id] != 0;
    const int before = p->m_points;
    p->m_block.Award(id, p, g_view->rules() & 3);
    if (earned) return;
    const int points = p->m_points - before;
    char line[48];
    std::snprintf(line, sizeof line, "challenge %d %d %d", m_side, id, points);
    MATCHLOG_Text(gMatch.tick, line);
    if (g_award_hook) g_award_hook(m_side, id, points);
}

void CChallenge::CheckTeamTotals() {
    int32_t* kept = g_periodEnd.m_kept[m_side & 1];
    const ChalTeamStats& own = team(m_side);
    if (own.passes - kept[0] > 9) Award(0);
    if (own.faceoffsWon - kept[2] > 9) Award(7);
    if (own.hits - kept[1] > 14) Award(22);
    const int period = gChalStats.period;
    if (period >= 0 && period < 8 && own.periodShots[period] > 9) Award(9);
    kept[0] = own.passes;
    kept[1] = own.hits;
    kept[2] = own.faceoffsWon;
}

void CHAL_SetMatchView(const ChalMatchView* view) {
    g_view = view ? view : &kOwnView;
}

void CHAL_SetAwardHook(void (*hook)(int side, int id, int points)) {
    g_award_hook = hook;
}

void CHAL_StartMatch() {
    gChalStats = ChalMatchStats{};
    for (int& s : gChalStats.stars) s = -1;
    std::memset(g_periodEnd.m_kept, 0, sizeof g_periodEnd.m_kept);
}

void CHAL_NoteGameEvent(int id, int playerIndex, int, int32_t a, int32_t, const int32_t* context) {
    const int side = playerIndex >= 0 && playerIndex < 40 ? playerIndex / 20 : -1;
    if (gMatch.period >= 0 && gMatch.period < 8) gChalStats.period = gMatch.period;
    switch (id) {
    case 5:
        if (side < 0) break;
        ++team(side).shotsOnGoal;
        if (gMatch.period >= 0 && gMatch.period < 8 && team(side).periodShots[gMatch.period] < 255)
            ++team(side).periodShots[gMatch.period];
        break;
    case 6:
        if (a != 0 && context && !gMatch.shootout && !shootout_mode()) note_goal(context);
        break;
    case 25:
        if (side >= 0) ++team(side).faceoffsWon;
        break;
    case 49:
        if (side < 0 || a < 17) break;
        ++team(side).penalties;
        if (ChalPlayerStats* p = player(side, playerIndex % 20)) p->penaltyMinutes += 2;
        break;
    case 58:
        if (side >= 0) ++team(side).passes;
        break;
    case 149:
        if (a == 0 || a == 1) ++team(a).powerPlays;
        break;
    case 184:
        if (side >= 0 && a > 2) ++team(side).hits;
        break;
    case 190:
        if (ChalPlayerStats* p = side >= 0 ? player(side, playerIndex % 20) : nullptr) ++p->bigHits;
        break;
    case 66:
    case 67: note_game_end(); break;
    default: break;
    }
}

// ---- The entry points ----

void CHAL_OnGoal(const ChalGoalFacts& facts) {
    if (facts.side != 0 && facts.side != 1) return;
    if (!tracking(facts.side)) return;
    g_goal.f = facts;
    g_goal.m_side = facts.side;
    g_goal.Evaluate();
}

void CHAL_OnEvent25(int side) {
    if (shootout_mode() || !tracking(side)) return;
    g_faceoff.m_side = side;
    g_faceoff.Evaluate();
}

void CHAL_OnEvent132(int side, int slotA, int slotB) {
    if (shootout_mode() || !tracking(side)) return;
    g_fight.m_side = side;
    g_fight.m_slots[0] = slotA;
    g_fight.m_slots[1] = slotB;
    g_fight.Evaluate();
}

void CHAL_OnEvent22(int side, int flag) {
    if (shootout_mode() || !tracking(side)) return;
    g_intercept.m_side = side;
    g_intercept.m_flag = uint8_t(flag ? 1 : 0);
    g_intercept.Evaluate();
}

void CHAL_OnGameEnd(int shootoutOrOver) {
    if (shootout_mode()) return;
    for (int side = 0; side < 2; ++side) {
        if (!tracking(side)) continue;
        g_gameEnd.m_side = side;
        g_gameEnd.m_shootoutOrOver = shootoutOrOver;
        g_gameEnd.Evaluate();
    }
}

void CHAL_OnEvent65() {
    if (shootout_mode()) return;
    for (int side = 0; side < 2; ++side) {
        if (!tracking(side)) continue;
        g_periodEnd.m_side = side;
        g_periodEnd.CheckTeamTotals();
    }
}

void CHAL_OnEvent191(int side, int flag) {
    if (shootout_mode() || !tracking(side)) return;
    g_momentum.m_side = side;
    g_momentum.m_flag = uint8_t(flag ? 1 : 0);
    g_momentum.Evaluate();
}

void CHAL_OnPenalty(int side, int slot, int extra) {
    if (shootout_mode() || !tracking(side)) return;
    g_penalty.m_side = side;
    g_penalty.m_slot = slot;
    g_penalty.m_extra = extra;
    g_penalty.Evaluate();
}

void CHAL_OnEvent190(int side) {
    if (shootout_mode() || !tracking(side)) return;
    g_bigHit.m_side = side;
    g_bigHit.Evaluate();
}

int CHAL_UpdateNotice(int side) {
    CMatchProfile* p = profile_of(side);
    return p ? p->m_block.UpdateNotice() : CHAL_NOTHING;
}

int CHAL_NoticePoints(int, int id) {
    return CHAL_GetValue(id) * ((g_view->rules() & 3) + 1);
}
