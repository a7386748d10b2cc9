/*
 * Turns match events into challenge awards for the profiles of sides 0 and 1. CHAL_NoteGameEvent
 * gathers short-lived facts in gChalWatch; the CHAL_On entry points load a shared tracker with the
 * side and the event's details and run its test, which reads gStats and calls CChallenge::Award.
 * Award passes the id to the profile's challenge block and reports a first-time award to the match
 * log and the hook. CHAL_StartMatch has to run before a match, and the goal event has to reach
 * CHAL_NoteGameEvent before CHAL_OnGoal, which picks up the facts left waiting there.
 */
#include "frontend/profile/challenge.h"

#include "ai/team/team.h"
#include "frontend/profile/profilelist.h"
#include "match/log/matchlog.h"
#include "match/pull/pull.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "match/stats/stats.h"
#include "shell/league/setup.h"

#include <cstdio>
#include <cstring>

ChalMatchWatch gChalWatch;

namespace {

int own_mode() {
    return MATCH_SetupRecord().gameMode;
}
int own_rules() {
    return int(MATCH_SetupRecord().rules);
}
// Players are numbered side * 20 + line-up slot, so 27 is slot 7 of side 1. A null result, for a
// number outside 0-39 or while gActors is null, makes both actor tests below answer false.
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
// Never null, since CHAL_SetMatchView puts kOwnView back for a null argument; callers use it
// unchecked.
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
const StatsTeam& team(int side) {
    return gStats.team[side & 1];
}

// A line-up slot's goals, assists and penalty minutes (a goalie's from his
// own fields); nothing for a slot outside 0-19.
struct PlayerFacts {
    int goals = 0, assists = 0, penaltyMinutes = 0;
};
PlayerFacts player(int side, int slot) {
    PlayerFacts f;
    if (slot < 0 || slot >= 20) return f;
    const StatsPlayer& p = gStats.player[side & 1][slot];
    if (slot >= 18) {
        f.goals = p.gk.goalsScored;
        f.assists = p.gk.assists;
        f.penaltyMinutes = p.gk8.penaltyMinutes;
    } else {
        f.goals = p.sk.goals;
        f.assists = p.sk.assists;
        f.penaltyMinutes = p.sk.penaltyMinutes;
    }
    return f;
}

// The summary log: its entries in use (oldest first), whether one is a
// goal, the newest goal.
int log_count() {
    return gStats.logCount < 0 ? 0 : gStats.logCount > STATS_LOGSIZE ? STATS_LOGSIZE : gStats.logCount;
}
bool is_goal(const SummaryEntry& e) {
    return (e.kind & 0xE0) == SUMMARY_GOAL;
}
const SummaryEntry* newest_goal() {
    for (int i = log_count() - 1; i >= 0; --i)
        if (is_goal(gStats.log[i])) return &gStats.log[i];
    return nullptr;
}

// ---- The trackers ----

class CGoalChallenge : public CChallenge {
  public:
    ChalGoalFacts f{};
    void Reset() override {
        CChallenge::Reset();
        f = ChalGoalFacts{};
        // 0 would name a real line-up slot; 20 makes player() give zeros and skater() false.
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

// One class serves two trackers, g_intercept with id 16 and g_momentum with id 12; the entry point
// sets the flag before Evaluate.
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

// Holds the totals that CChallenge::CheckTeamTotals compares against. That method reads them from
// g_periodEnd whichever tracker it is called on, so there is a single set of them.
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
        const PlayerFacts p = player(m_side, m_slot);
        // One player needs a goal, an assist and penalty minutes. CGoalChallenge awards the same
        // id, because a goal as well as a penalty can complete the set.
        if (p.goals >= 1 && p.assists >= 1 && p.penaltyMinutes > 0) Award(43);
    }
};

class CBigHitChallenge : public CChallenge {
  public:
    void Evaluate() override { Award(20); }
};

// One object per tracker serves both sides, so the entry point sets m_side and the event's fields
// before an evaluation. What has to last from one evaluation to the next is m_kept, which has a
// row per side.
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
    // Has to stay below the trackers: objects in one source file are built in order of definition,
    // and both Reset and CHAL_StartMatch touch them.
    ResetAtStart() {
        for (CChallenge* t : kTrackers) t->Reset();
        CHAL_StartMatch();
    }
} g_reset_at_start;

bool skater(int slot) {
    return slot >= 0 && slot < 18;
}

// The goal being raised supplies the missing half. With assistToo true the scorer is asked for an
// assist, as his goal is known; with false an assisting player is asked for a goal. Penalty
// minutes are needed either way.
bool has_goal_and_penalty(int side, int slot, bool assistToo) {
    const PlayerFacts p = player(side, slot);
    if (p.penaltyMinutes <= 0) return false;
    return assistToo ? p.assists >= 1 : p.goals >= 1;
}

void CGoalChallenge::Evaluate() {
    const int side = m_side;
    // A shootout goal can earn 44 or 66 and nothing else. The tests are for equality, so a fourth
    // goal earns neither.
    if (f.shootoutOrOver) {
        if (f.shootoutGoals == 3) Award(44);
        if (f.shootoutGoals == 5) Award(66);
        return;
    }
    const StatsTeam& own = team(side);
    const StatsTeam& opp = team(1 - side);
    const int scorerGoals = player(side, f.scorer).goals;
    const int actor = side * 20 + f.scorer;
    const int entries = log_count();
    auto by_this_side = [&](const SummaryEntry& e) { return is_goal(e) && e.data[0] == side; };
    Award(2);
    if (f.rebound) Award(4);
    if (f.deflection) Award(30);
    if (f.twoOnOne) Award(3);
    if (f.blueLine) Award(26);
    // -2 earns 65 and any other negative value 25, so one goal does not give both.
    if (f.strength == -2) Award(65);
    if (f.strength < 0 && f.strength != -2) Award(25);
    if (skater(f.scorer) && g_view->hasHardShot(actor)) Award(5);
    if (skater(f.scorer) && g_view->hasClutchBoost(actor)) Award(6);
    if (skater(f.scorer) && (has_goal_and_penalty(side, f.scorer, true) ||
                             has_goal_and_penalty(side, f.assist1, false) ||
                             has_goal_and_penalty(side, f.assist2, false)))
        Award(43);
    if (opp.goals == 0 && own.goals == 1) Award(10);
    for (int i = 0; i < entries; ++i)
        if (by_this_side(gStats.log[i]) && gStats.log[i].data[1] != f.scorer) {
            Award(8);
            break;
        }
    if (own.releasedShotGoals > 1) Award(14);
    if (f.secondsLeft > 1169) Award(42);
    if (own.goals > 2) Award(18);
    if (own.shots + opp.shots == 1) Award(67);
    if (scorerGoals == 2) Award(17);
    if (scorerGoals >= 3) {
        Award(24);
        // Walks back from the newest goal and counts until someone else's; entries that are not
        // goals do not break the run. With goals A, B, A, A, A the run is 3 and earns 29; with A,
        // A, B, A it is 1.
        int run = 0;
        for (int i = entries - 1; i >= 0; --i) {
            const SummaryEntry& e = gStats.log[i];
            if (!is_goal(e)) continue;
            if (e.data[0] != side || e.data[1] != f.scorer) break;
            ++run;
        }
        if (run > 2) Award(29);
        for (int i = 0; i < entries; ++i) {
            const SummaryEntry& e = gStats.log[i];
            if (by_this_side(e) && e.data[1] != f.scorer && player(side, e.data[1]).goals > 2) {
                Award(63);
                break;
            }
        }
    }
}

void CGameEndChallenge::Evaluate() {
    const int side = m_side;
    const StatsTeam& own = team(side);
    const StatsTeam& opp = team(1 - side);
    for (int star : gStats.stars)
        if (star >= 0 && star < 40 && star / 20 == side) {
            Award(1);
            break;
        }
    if (own.goals > opp.goals) Award(19);
    if (opp.goals == 0) Award(21);
    if (own.penalties < 3 && ((g_view->rules() >> 6) & 7) != 0) Award(27);
    const SummaryEntry* last = newest_goal();
    // A tied end with this side's goal as the newest. At 0-0 there is no goal entry, and the null
    // test keeps last from being read.
    if (own.goals == opp.goals && last && last->data[0] == side) Award(28);
    // plus, winnerShort and hitter need one skater to fit, so they start false; everyone starts
    // true and falls at the first skater without a goal or an assist.
    bool plus = false, winnerShort = false, hitter = false, everyone = true;
    int hits = 0;
    for (int s = 0; s < 18; ++s) {
        const StatsPlayer& p = gStats.player[side][s];
        const int bigHits = gChalWatch.bigHits[side][s];
        plus = plus || p.sk.plusMinus > 3;
        winnerShort = winnerShort || ((p.word >> 18 & 1) && p.sk.shortHandedGoals > 0);
        hitter = hitter || bigHits > 4;
        hits += bigHits;
        everyone = everyone && (p.sk.goals > 0 || p.sk.assists > 0);
    }
    if (plus) Award(31);
    if (winnerShort) Award(64);
    if (hitter) Award(23);
    if (hits > 0) Award(20);
    if (opp.shots - opp.goals > 9) Award(11);
    if (everyone) Award(72);
    if (own.powerPlayGoals > 4) Award(83);
    // The count test also guards the division. 1 goal in 2 power plays is 0.5 and earns 45; the
    // opponent's 1 in 5 is 0.2 and earns 46. Without a power play the ratio is not tried.
    if (own.powerPlays > 0 && double(own.powerPlayGoals) / double(own.powerPlays) >= 0.5) Award(45);
    if (opp.powerPlays > 0 && double(opp.powerPlayGoals) / double(opp.powerPlays) <= 0.2) Award(46);
}

// ---- What the statistics do not keep ----

bool valid_player(int index) {
    return index >= 0 && index < 40;
}

void end_rush() {
    ChalMatchWatch& w = gChalWatch;
    w.rushSide = -1;
    w.rushAttackers = w.rushDefenders = 0;
    std::memset(w.rushPlayers, 0, sizeof w.rushPlayers);
}

// An odd-man rush led by the carrier: its attackers are his side's players
// on the ice in the attacking zone (at the rush nobody else of his is there).
void note_rush(int carrier, int attackers, int back) {
    if (!valid_player(carrier)) return;
    ChalMatchWatch& w = gChalWatch;
    const int side = carrier / 20;
    // A repeat of the event for the same side keeps the players already marked and refreshes the
    // counts and the tick; a rush by the other side starts with an empty list.
    if (w.rushSide != side) end_rush();
    w.rushSide = side;
    w.rushAttackers = attackers;
    w.rushDefenders = back;
    w.rushTick = gMatch.tick;
    w.rushPlayers[carrier % 20] = 1;
    const TeamAIRecord& own = gTeamAI[side];
    for (int i = 0; i < own.onIceCount && i < ONICE_SLOTS; ++i) {
        const MatchPlayer* p = own.onIce[i];
        if (!p || !valid_player(p->index) || p->index / 20 != side) continue;
        // 48 units are a foot (480 are 10 feet), so a player just short of the blue line still
        // counts.
        if (gPlayerAI[p->index].attackY >= RINK_BLUE_LINE - 48) w.rushPlayers[p->index % 20] = 1;
    }
}

// The facts of a goal that only the events before it tell: a rebound (the
// beaten goalie touched the puck just before the scoring side), a
// deflection by the scorer since the last shot, the scorer's own untouched
// shot from the point, and a two- or three-on-one rush he was part of.
void note_goal(int scorer, int goalie) {
    ChalMatchWatch& w = gChalWatch;
    const MatchRunState& touches = MATCH_RunState();
    ChalGoalFacts& g = w.goal;
    g = ChalGoalFacts{};
    w.goalScorer = scorer;
    g.rebound = valid_player(goalie) && touches.previousTouch == goalie && valid_player(touches.lastTouch) &&
                touches.lastTouch / 20 != goalie / 20;
    g.deflection = w.deflector == scorer;
    // Both remembered touchers must still be those of the release, which stands for a puck nobody
    // has touched since.
    g.blueLine = w.shooter == scorer && w.deflector < 0 && touches.lastTouch == w.shotTouches[0] &&
                 touches.previousTouch == w.shotTouches[1] && w.shotDepth <= RINK_BLUE_LINE + CHAL_POINT_DEPTH;
    // The tick difference is unsigned, so it holds across a wrap of the counter. A rush last seen
    // at tick 1000 counts up to 1150, provided exactly one defender was back.
    const bool rush = w.rushSide == scorer / 20 && w.rushDefenders == 1 && w.rushPlayers[scorer % 20] &&
                      gMatch.tick - w.rushTick <= uint32_t(CHAL_RUSH_TICKS);
    g.twoOnOne = rush && w.rushAttackers == 2;
    g.threeOnOne = rush && w.rushAttackers > 2;
}

} // namespace

void CChallenge::Award(int id) {
    CMatchProfile* p = profile_of(m_side);
    if (!p || id < 0 || id >= CHAL_COUNT) return;
    // Both are read before the block's Award, which sets the flag and adds the points. The
    // difference is what gets reported, and near the points ceiling it can be below the
    // challenge's worth.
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

// Works on what was added since the previous check: passes 23 then and 33 now differ by 10 and
// earn 0. Shots need no such memory because periodShots is kept per period.
void CChallenge::CheckTeamTotals() {
    int32_t* kept = g_periodEnd.m_kept[m_side & 1];
    const StatsTeam& own = team(m_side);
    const int passes = gChalWatch.passes[m_side & 1];
    if (passes - kept[0] > 9) Award(0);
    if (own.faceoffsWon - kept[2] > 9) Award(7);
    if (own.bodyChecks - kept[1] > 14) Award(22);
    const int period = gMatch.period;
    if (period >= 0 && period < 4 && own.periodShots[period] > 9) Award(9);
    kept[0] = passes;
    kept[1] = own.bodyChecks;
    kept[2] = own.faceoffsWon;
}

void CHAL_SetMatchView(const ChalMatchView* view) {
    g_view = view ? view : &kOwnView;
}

void CHAL_SetAwardHook(void (*hook)(int side, int id, int points)) {
    g_award_hook = hook;
}

void CHAL_StartMatch() {
    gChalWatch = ChalMatchWatch{};
    ChalMatchWatch& w = gChalWatch;
    w.shooter = w.shotTouches[0] = w.shotTouches[1] = w.deflector = w.goalScorer = -1;
    end_rush();
    // Totals left from the last match would make the new match's differences too small.
    std::memset(g_periodEnd.m_kept, 0, sizeof g_periodEnd.m_kept);
}

void CHAL_NoteGameEvent(int id, int playerIndex, int other, int32_t a, int32_t b, const int32_t*) {
    ChalMatchWatch& w = gChalWatch;
    const int side = valid_player(playerIndex) ? playerIndex / 20 : -1;
    // A touch by the defending side ends a rush; a touch after a shot makes
    // it no one's untouched shot.
    const MatchRunState& touches = MATCH_RunState();
    const int touch = touches.lastTouch;
    // These two checks run before the switch, so a goal event no longer finds a rush or shot that
    // a touch has ended.
    if (w.rushSide >= 0 && valid_player(touch) && touch / 20 != w.rushSide) end_rush();
    if (w.shooter >= 0 && touch != w.shotTouches[0]) w.shooter = -1;
    switch (id) {
    case 6:
        if (a != 0 && side >= 0) note_goal(playerIndex, other);
        break;
    case 25: end_rush(); break; // play starts again from a faceoff
    case 35: note_rush(playerIndex, a, b); break;
    case 58:
        if (side >= 0) ++w.passes[side];
        break;
    case 70:
        if (side < 0) break;
        w.shooter = playerIndex;
        w.shotDepth = gPlayerAI[playerIndex].attackY;
        w.shotTouches[0] = touch;
        w.shotTouches[1] = touches.previousTouch;
        w.deflector = -1;
        break;
    case 75:
        if (side >= 0) w.deflector = playerIndex;
        break;
    case 190:
        // Stops at 255, as one more would wrap the byte to 0.
        if (side >= 0 && w.bigHits[side][playerIndex % 20] < 255) ++w.bigHits[side][playerIndex % 20];
        break;
    default: break;
    }
}

// ---- The entry points ----

void CHAL_OnGoal(const ChalGoalFacts& given) {
    // The facts the caller cannot tell come from the events before the goal.
    ChalGoalFacts facts = given;
    ChalMatchWatch& w = gChalWatch;
    // The waiting facts are joined if they belong to the same player; or-ing them in leaves the
    // caller's own true facts standing.
    if (w.goalScorer >= 0 && w.goalScorer == facts.side * 20 + facts.scorer) {
        facts.rebound |= w.goal.rebound;
        facts.deflection |= w.goal.deflection;
        facts.blueLine |= w.goal.blueLine;
        facts.twoOnOne |= w.goal.twoOnOne;
        facts.threeOnOne |= w.goal.threeOnOne;
    }
    // Cleared before the returns below, so that an unused set cannot join a later goal of the same
    // scorer.
    w.goalScorer = -1;
    if (facts.side != 0 && facts.side != 1) return;
    // No shootout test here, unlike the other entry points: the tracker itself handles shootout
    // goals through shootoutOrOver.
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
    // Reduced to 0 or 1 first; casting 256 straight to a byte would give 0.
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

// The same product ChallengeBlock::Award pays: with the default values, id 43 at difficulty 2 is
// 400 * 3 = 1200. The points ceiling is not applied here.
int CHAL_NoticePoints(int, int id) {
    return CHAL_GetValue(id) * ((g_view->rules() & 3) + 1);
}
