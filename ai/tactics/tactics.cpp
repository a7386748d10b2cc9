/*
 * Picks and ends the attacking tactic of the team in possession and follows the rush it leads up
 * the ice. TEAM_UpdateTactics adjusts both teams' settings when the faceoff count has moved, then
 * chooses a tactic once the puck is over the blue line, which may move players between positions.
 * TEAM_UpdateRush first counts the players around the puck into gRush, because the rush-kind and
 * defensive-support steps after it read those counts. A position is held twice, in the team's
 * table and in the player's record, and the swap and rotation routines change both together.
 */
#include "ai/tactics/tactics.h"

#include "ai/tactics/settings.h"
#include "ai/team/team.h"
#include "match/faceoff/faceoff.h"
#include "match/gevent/gevent.h"
#include "match/log/matchlog.h"
#include "match/pass/pass.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/state/state.h"

#include <cstdio>
#include <cstring>

TeamTactics gTactics[2];
RushState gRush;

namespace {

int g_faceoffs; // the faceoffs the settings were adjusted for

constexpr int32_t kBlue = 1412;
constexpr int32_t kGoal = 4272;

PlayerAIRecord* rec(const MatchPlayer* p) {
    return PLAYER_AI(p);
}

int side_of(const MatchTeam* team) {
    return team ? team->side & 1 : 0;
}

// The offence's lines of the match log: "tick offence <what> ...".
void log_line(const char* text) {
    char line[128];
    std::snprintf(line, sizeof line, "offence %s", text);
    MATCHLOG_Text(gMatch.tick, line);
}

int32_t puck_y_possession() {
    // Callers use this as the y seen by the team in possession, growing toward the goal it
    // attacks.
    return gPossession.puckForPossession ? gPossession.puckForPossession[1] : gPossession.puckPoint[1];
}

// The team's on-ice players by attacking-frame y, the most advanced first.
int most_advanced_first(const TeamAIRecord* t, MatchPlayer* out[ONICE_SLOTS]) {
    // List 0 runs from the player deepest in his own end outward, so it is walked from its end.
    // Null entries are dropped, so n can be smaller than listCount.
    int n = 0;
    for (int i = t->listCount - 1; i >= 0; --i)
        if (t->lists[0][i]) out[n++] = t->lists[0][i];
    return n;
}

// The first three players in positions 3, 4 or 5 along the most-advanced-
// first list (null where fewer are found).
void first_forwards(const TeamAIRecord* t, MatchPlayer* out[3]) {
    MatchPlayer* list[ONICE_SLOTS];
    const int n = most_advanced_first(t, list);
    int found = 0;
    out[0] = out[1] = out[2] = nullptr;
    for (int i = 0; i < n && found < 3; ++i) {
        const int pos = rec(list[i])->position;
        if (pos >= 3 && pos <= 5) out[found++] = list[i];
    }
}

void take_forwards(MatchTeam* team, const int to[3]) {
    // The three are picked before anyone moves, since each take changes the positions the search
    // looks at. With to = {4, 3, 5} and the men holding 3, 4 and 5 in that order, the first swaps
    // with the second, who then already holds 3, and the third stays. An entry of 0 leaves its man
    // where he is.
    MatchPlayer* f[3];
    first_forwards(TEAM_AI(team), f);
    for (int i = 0; i < 3; ++i)
        if (f[i] && to[i] > 0) TEAM_TakePosition(f[i], team, to[i]);
}

// The even-strength pick of a style; 0 for styles outside 1..6.
int even_strength(MatchTeam* team, int style, TeamTactics& tt) {
    if (style == 6) {
        // The coach's mix of the five systems.
        const int r = RAND_Next(1000);
        // Five bands of 200 make the systems equally likely; a draw of 450 gives style 3.
        style = r < 200 ? 2 : r < 400 ? 1 : r < 600 ? 3 : r < 800 ? 5 : 4;
    }
    tt.tacticClass = 1;
    switch (style) {
    case 1: {
        const int to[3] = {4, 3, 5};
        take_forwards(team, to);
        return SYSTEM_TRIANGLE;
    }
    case 2: TEAM_AssignSlots(team); return SYSTEM_POSITIONAL;
    case 3: {
        const int to[3] = {3, 5, 4};
        take_forwards(team, to);
        return SYSTEM_FUNNEL;
    }
    case 4: {
        const int to[3] = {4, 3, 5};
        take_forwards(team, to);
        return SYSTEM_BEHINDNET;
    }
    // This system keeps the positions as they stand.
    case 5: return SYSTEM_CRASHNET;
    default: tt.tacticClass = 0; return SYSTEM_NONE;
    }
}

int power_play(MatchTeam* team, int style, TeamTactics& tt) {
    if (style == 4) {
        const int r = RAND_Next(1000);
        // The bands hold 333, 333 and 334 of the 1000 draws.
        style = r <= 332 ? 2 : r <= 665 ? 1 : 3;
    }
    TeamAIRecord* t = TEAM_AI(team);
    tt.tacticClass = 2;
    switch (style) {
    case 1: {
        MatchPlayer* list[ONICE_SLOTS];
        const int n = most_advanced_first(t, list);
        MatchPlayer* top = nullptr;
        for (int i = 0; i < n && !top; ++i)
            if (rec(list[i])->slot != 0) top = list[i];
        // The order makes a chain: the top man trades with each holder in turn, ends in position
        // 1, and the others close up behind him. If he starts in 4, the old 5 goes to 4, 3 to 5, 2
        // to 3 and 1 to 2. The table is read afresh at each step, and the swaps are forced because
        // the cool-down from the first would refuse the rest.
        for (int pos : {4, 5, 3, 2, 1}) TEAM_SwapPositions(top, t->positions[pos], team, 1);
        return SYSTEM_DIAMOND;
    }
    // The side is fixed when the tactic is chosen; without a puck pointer, or with x at 0, it is
    // 0.
    case 2: tt.puckSide = gPossession.puckForPossession && gPossession.puckForPossession[0] > 0 ? 1 : 0; return SYSTEM_UMBRELLA;
    case 3: {
        const int to[3] = {4, 3, 5};
        take_forwards(team, to);
        return SYSTEM_OVERLOAD;
    }
    default: tt.tacticClass = 0; return SYSTEM_NONE;
    }
}

// ---- Rush ----

// Stable insertion: an element goes after every element that does not
// compare greater than it.
template <typename Key>
void insertion_sort(MatchPlayer** items, int n, Key key) {
    for (int i = 1; i < n; ++i) {
        MatchPlayer* v = items[i];
        const int32_t k = key(v);
        int j = i;
        while (j > 0 && key(items[j - 1]) > k) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = v;
    }
}

void count_rush_players(MatchTeam* attack, MatchTeam* defence, int32_t a) {
    const TeamAIRecord* dt = TEAM_AI(defence);
    const TeamAIRecord* at = TEAM_AI(attack);
    const int ds = side_of(defence), as = side_of(attack);
    gRush.attackers = gRush.goalSide = 0;
    gRush.countedCount[0] = gRush.countedCount[1] = 0;
    int32_t b = -4800;
    // The defenders from the one deepest in his own zone outward.
    for (int i = 0; i < dt->listCount; ++i) {
        MatchPlayer* p = dt->lists[0][i];
        const PlayerAIRecord* ai = rec(p);
        // Both values are in the attackers' view, so a defender level with the puck or beyond it
        // is goal-side. The first one below it ends the loop, as the rest of the list stands
        // further out still.
        if (ai->mirrorY < a) {
            b = ai->mirrorY;
            break;
        }
        if (ai->slot == 0) continue;
        gRush.counted[ds][gRush.countedCount[ds]++] = p;
        ++gRush.goalSide;
    }
    // Attackers count from 960 behind the puck or from the nearest defender it has passed,
    // whichever is further up the ice. With the puck at 2000, a passed defender at 1500 puts the
    // floor at 1500, and one at 900 puts it at 1040.
    const int32_t floor = b > a - 960 ? b : a - 960;
    MatchPlayer* list[ONICE_SLOTS];
    const int n = most_advanced_first(at, list);
    for (int i = 0; i < n; ++i) {
        const PlayerAIRecord* ai = rec(list[i]);
        if (ai->attackY < floor) break;
        if (ai->slot == 0) continue;
        gRush.counted[as][gRush.countedCount[as]++] = list[i];
        ++gRush.attackers;
    }
}

void log_rush(int side, const MatchPlayer* carrier, int kind) {
    char text[96];
    std::snprintf(text, sizeof text, "rush %d %d kind %d attackers %d defenders %d", side, carrier ? carrier->index : -1,
                  kind, gRush.attackers, gRush.goalSide);
    log_line(text);
}

void assign_rush_kinds(MatchTeam* attack, MatchTeam* defence) {
    MatchPlayer* head = gPossession.carrier;
    // While a pass is under way its receiver leads the rush, so the rush keeps a leader as the
    // puck travels.
    if (!head && gPossession.passInFlight) {
        Actor* r = PASS_GetReceiver();
        head = r ? r->player : nullptr;
    }
    if (!head) return;
    const PlayerAIRecord* headAI = rec(head);
    // Read before the loop clears it, so that the rush is logged only when its kind changes.
    const uint8_t before = headAI->rushKind;
    MatchPlayer* list[ONICE_SLOTS];
    const int n = most_advanced_first(TEAM_AI(attack), list);
    MatchPlayer* others[ONICE_SLOTS];
    int collected = 0;
    for (int i = 0; i < n && i < 7; ++i) {
        PlayerAIRecord* ai = rec(list[i]);
        ai->rushKind = 0;
        if (list[i] == head) {
            // With three or more men ahead of him he is not leading a rush. The none stored here
            // is also the previous situation on the next tick, and TEAM_ClassifySituation then
            // refuses an attack deep in the zone.
            if (collected >= 3) {
                gRush.situation = SITUATION_NONE;
                return;
            }
            continue;
        }
        if (ai->slot != 0) others[collected++] = list[i];
    }
    // Only the draw is kept for him. The kind is worked out again on every call, so it can still
    // change when the counts do.
    if (gRush.kindHead != head) {
        gRush.kindHead = head;
        gRush.kindDraw = int16_t(RAND_Next(1000));
    }
    int kind = TEAM_CarrierRushKindFor(gRush.attackers, gRush.goalSide, gRush.kindDraw);
    // The limit is 4272 - 1680 = 2592: at 2600 a high-slot rush becomes one to the net, at 2500 it
    // stands.
    if (kind == RUSH_HIGHSLOT && headAI->attackY > kGoal - 1680) kind = RUSH_TONET;
    rec(head)->rushKind = uint8_t(kind);
    rec(head)->attackOption = uint8_t(kind);
    if (kind != before) log_rush(side_of(attack), head, kind);
    // Crasher and support are named only when at least three others are on the ice with the
    // leader.
    if (collected < 3) return;
    const TeamAIRecord* at = TEAM_AI(attack);
    const TeamAIRecord* dt = TEAM_AI(defence);
    PlayerAIRecord* first = rec(others[0]);
    PlayerAIRecord* second = rec(others[1]);
    // A team with fewer skaters gives just one man a role: crasher against no more than one
    // goal-side defender, support against two or more.
    if (at->skaterCount < dt->skaterCount) {
        first->rushKind = uint8_t(gRush.goalSide < 2 ? RUSH_CRASHER : RUSH_SUPPORT);
        first->attackOption = first->rushKind;
    } else {
        first->rushKind = first->attackOption = RUSH_CRASHER;
        second->rushKind = second->attackOption = RUSH_SUPPORT;
    }
}

void breakout_watch(MatchTeam* attack, int32_t a) {
    const int side = side_of(attack);
    // A tick count of 0 marks a breakout that has not begun. TEAM_UpdateRush clears it in
    // situation none but not in the neutral zone, so a puck that slips out and comes back to the
    // same side continues the old breakout without assigning slots again.
    if (gRush.breakoutSide != side || gRush.breakoutTicks == 0) {
        gRush.breakoutSide = int8_t(side);
        gRush.breakoutTicks = 0;
        TEAM_AssignSlots(attack);
        MatchPlayer* c = gPossession.carrier;
        char text[64];
        std::snprintf(text, sizeof text, "breakout %d %d", side, c ? c->index : -1);
        log_line(text);
        // The limit is 960 - 4272 = -3312, so the event is raised only if the carrier is that deep
        // when the breakout begins.
        if (c && rec(c)->attackY <= 960 - kGoal) GEVENT_Raise(34, c, nullptr, 0, 0);
    }
    if (a > -kBlue) return;
    ++gRush.breakoutTicks;
    float target[2];
    // The pass is tested first: one aimed in front of the goal line gives phase 2 even while the
    // puck is still behind it.
    if (gPossession.passInFlight && PASS_GetTargetForSide(side, target) && target[1] > float(-kGoal))
        gRush.breakoutPhase = 2;
    else if (a < -kGoal)
        gRush.breakoutPhase = 1;
    else
        gRush.breakoutPhase = gPossession.carrier ? 2 : 0;
}

// The defenders' support state and the attackers' ranks it reads.
void defensive_support(MatchTeam* attack, MatchTeam* defence) {
    const TeamAIRecord* at = TEAM_AI(attack);
    const int n = gRush.attackers, d = gRush.goalSide;
    // Even numbers qualify as well: 2 on 2 and 3 on 2 pass, 1 on 2 and 3 on 3 do not.
    const bool outnumbered = at->beyondBlueCount < 4 && n >= 1 && n <= 3 && d <= 2 && n >= d;
    if (!outnumbered) {
        // The ranks and support bytes keep their last values here; supportState is what tells that
        // they are out of use.
        gRush.supportState = 0;
        gRush.supportTicks = 0;
        return;
    }
    gRush.supportState = 1;
    const int as = side_of(attack);
    const int count = gRush.countedCount[as] < 5 ? gRush.countedCount[as] : 5;
    for (int i = 0; i < 5; ++i) gRush.byX[i] = gRush.byY[i] = gRush.byPuck[i] = nullptr;
    for (int i = 0; i < count; ++i) gRush.byX[i] = gRush.byY[i] = gRush.byPuck[i] = gRush.counted[as][i];
    insertion_sort(gRush.byX, count, [](MatchPlayer* p) { return rec(p)->attackX; });
    // The key is negated so that the most advanced man comes first.
    insertion_sort(gRush.byY, count, [](MatchPlayer* p) { return -rec(p)->attackY; });
    insertion_sort(gRush.byPuck, count, [](MatchPlayer* p) {
        // No squared distance is below 0, so -1 puts the carrier at the head of the list.
        if (p == gPossession.carrier) return int32_t(-1);
        const PlayerAIRecord* ai = rec(p);
        const int64_t dx = int64_t(ai->attackX) - ai->puckAttack[0], dy = int64_t(ai->attackY) - ai->puckAttack[1];
        // The sum is made in 64 bits and capped, because the sort key has only 32.
        const int64_t d2 = dx * dx + dy * dy;
        return int32_t(d2 > 0x7fffffff ? 0x7fffffff : d2);
    });
    for (int i = 0; i < count; ++i) {
        rec(gRush.byX[i])->rank[0] = uint8_t(i);
        rec(gRush.byY[i])->rank[1] = uint8_t(i);
    }
    const TeamAIRecord* dt = TEAM_AI(defence);
    int given = 0;
    for (int i = 0; i < dt->listCount; ++i) {
        PlayerAIRecord* ai = rec(dt->lists[0][i]);
        if (ai->slot == 0) continue;
        // These first d men are the ones counted as goal-side, since count_rush_players walks the
        // same list in the same order and also skips slot 0. A change to either loop must be made
        // in both.
        ai->support = given < d ? 1 : 0;
        ++given;
    }
    ++gRush.supportTicks;
}

} // namespace

int NullHandler(int, int key) {
    return key;
}

void TACTICS_Reset() {
    std::memset(gTactics, 0, sizeof gTactics);
    for (int side = 0; side < 2; ++side) {
        MatchTeam* team = &gTeams[side];
        // This fills the style bytes read just below, so it has to come first. A byte outside its
        // range falls back to 6 or 4, the random picks.
        TEAM_ReadStyles(team);
        const int off = TEAM_TacticsByte(team, TACTICS_OFFENSIVE);
        const int pp = TEAM_TacticsByte(team, TACTICS_POWERPLAY);
        gTactics[side].offensiveStyle = uint8_t(off >= 1 && off <= 6 ? off : 6);
        gTactics[side].powerPlayStyle = uint8_t(pp >= 1 && pp <= 4 ? pp : 4);
    }
    TEAM_ResetRush();
    TEAM_ResetTactics(&gTeams[0]);
    TEAM_ResetTactics(&gTeams[1]);
    // Taking the present count as handled puts off the first adjustment until the count moves.
    g_faceoffs = FACEOFF_GetCount();
}

void TEAM_SetPosition(MatchPlayer* player, int position, MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t || !player || position < 0 || position >= ONICE_SLOTS) return;
    // Neither the former holder's record nor the player's old entry is cleared. TEAM_TakePosition
    // calls this only for a free position and empties the old entry beforehand.
    t->positions[position] = player;
    rec(player)->position = uint8_t(position);
}

int TEAM_SwapPositions(MatchPlayer* a, MatchPlayer* b, MatchTeam* team, int force) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t || !a || !b || a == b) return 0;
    PlayerAIRecord* ra = rec(a);
    PlayerAIRecord* rb = rec(b);
    // Only the cool-down of a is looked at, although both men get one. A forced swap ignores it
    // but still starts it afresh.
    if (!force && ra->swapCooldown > 0) return 0;
    const uint8_t pa = ra->position, pb = rb->position;
    // A position number outside the table has no entry to write. If a had such a number, b takes
    // it over and drops out of the table.
    if (pb < ONICE_SLOTS) t->positions[pb] = a;
    if (pa < ONICE_SLOTS) t->positions[pa] = b;
    ra->position = pb;
    rb->position = pa;
    ra->swapCooldown = rb->swapCooldown = 60;
    return 1;
}

void TEAM_TakePosition(MatchPlayer* player, MatchTeam* team, int position) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t || !player || position < 0 || position >= ONICE_SLOTS) return;
    MatchPlayer* holder = t->positions[position];
    if (holder) {
        TEAM_SwapPositions(player, holder, team, 1);
        return;
    }
    // The position he leaves is left free.
    const uint8_t old = rec(player)->position;
    // The entry is cleared only while it still names him, so another man recorded there is not
    // lost.
    if (old < ONICE_SLOTS && t->positions[old] == player) t->positions[old] = nullptr;
    TEAM_SetPosition(player, position, team);
}

MatchPlayer* TEAM_PositionHolder(const MatchTeam* team, int position) {
    const TeamAIRecord* t = TEAM_AI(team);
    return t && position >= 0 && position < ONICE_SLOTS ? t->positions[position] : nullptr;
}

void TEAM_RotateForwards(MatchTeam* team, int direction) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    // All three holders are read before the table is written, or the first move would overwrite
    // the next man. An empty position moves round like a held one.
    MatchPlayer* h[3] = {t->positions[3], t->positions[4], t->positions[5]};
    const int to[3] = {direction == 1 ? 4 : 5, direction == 1 ? 5 : 3, direction == 1 ? 3 : 4};
    for (int i = 0; i < 3; ++i) t->positions[to[i]] = h[i];
    for (int i = 0; i < 3; ++i)
        if (h[i]) {
            rec(h[i])->position = uint8_t(to[i]);
            rec(h[i])->swapCooldown = 30;
        }
}

void TEAM_RotateFour(MatchTeam* team, int direction) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t || (direction != 0 && direction != 1)) return;
    MatchPlayer* h[4] = {t->positions[1], t->positions[2], t->positions[3], t->positions[4]};
    // The two rows undo each other: row 0 sends the man at 1 to 3, and row 1 sends him from 3 back
    // to 1.
    static const int kTo[2][4] = {{3, 1, 4, 2}, {2, 4, 1, 3}};
    for (int i = 0; i < 4; ++i) t->positions[kTo[direction][i]] = h[i];
    for (int i = 0; i < 4; ++i)
        if (h[i]) rec(h[i])->position = uint8_t(kTo[direction][i]);
}

int TEAM_ChooseTactic(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return 0;
    TeamTactics& tt = gTactics[side_of(team)];
    tt.tacticClass = tt.puckSide = 0;
    const TeamAIRecord* o = TEAM_AI(TEAM_Other(team));
    // A missing opponent record counts as five skaters, which leads a full team to an
    // even-strength system.
    const int skaters = t->skaterCount, opponents = o ? o->skaterCount : 5;
    int id = SYSTEM_NONE;
    // The team's own number decides first: 4 against 3 still gets the four-man system, and a power
    // play needs at least five skaters against four or fewer. With under three no tactic is
    // chosen.
    if (skaters == 3) {
        id = SYSTEM_FOURDEEP;
        tt.tacticClass = 1;
    } else if (skaters == 4) {
        id = SYSTEM_FOURSHORT;
        tt.tacticClass = 1;
        const int to[3] = {4, 3, 0};
        take_forwards(team, to);
    } else if (skaters >= 5) {
        id = opponents >= 5 ? even_strength(team, tt.offensiveStyle, tt) : power_play(team, tt.powerPlayStyle, tt);
    }
    // Storing none leaves the byte at 0, so TEAM_UpdateTactics tries again on a later tick.
    t->tactic = int8_t(id);
    if (id != SYSTEM_NONE) {
        char text[64];
        std::snprintf(text, sizeof text, "tactic %d %d class %d", side_of(team), id, tt.tacticClass);
        log_line(text);
    }
    return id;
}

void TEAM_EndTactic(MatchTeam* team) {
    TeamAIRecord* t = TEAM_AI(team);
    if (!t || t->tactic == 0) return;
    // Only the id is cleared; tacticClass and puckSide keep their values until the next choice.
    t->tactic = 0;
    char text[48];
    std::snprintf(text, sizeof text, "tactic %d 0", side_of(team));
    log_line(text);
}

void TEAM_TacticsRestored() {
    g_faceoffs = FACEOFF_GetCount();
}

void TEAM_UpdateTactics() {
    // The first live tick after a faceoff: both teams' settings follow the
    // score and the clock.
    if (FACEOFF_GetCount() != g_faceoffs) {
        g_faceoffs = FACEOFF_GetCount();
        TEAM_AdjustTactics(&gTeams[0]);
        TEAM_AdjustTactics(&gTeams[1]);
    }
    MatchTeam* team = gPossession.team;
    TeamAIRecord* t = TEAM_AI(team);
    if (!t) return;
    // A puck exactly on 1412 counts as in the zone. A running tactic blocks a new choice, so a
    // randomly picked style holds until the puck comes out, and no choice is made during a shot
    // attempt.
    if (puck_y_possession() >= kBlue) {
        if (t->tactic == 0 && !SHOT_InAttemptMode()) TEAM_ChooseTactic(team);
    } else {
        TEAM_EndTactic(team);
    }
}

void TEAM_ResetRush() {
    std::memset(&gRush, 0, sizeof gRush);
    // Sides are 0 and 1, so the zero left by the clearing would name side 0 as the one being
    // followed.
    gRush.breakoutSide = -1;
}

int TEAM_ClassifySituation(int32_t a, int previous, bool carriedOrPassed) {
    if (a > kGoal) return SITUATION_NONE;
    if (a < -kBlue) return SITUATION_BREAKOUT;
    if (a < kBlue) return SITUATION_NEUTRAL;
    if (a == kBlue) return SITUATION_NONE;
    // The limit is 3072. At 3100 an attack already running goes on, but a new one cannot start, so
    // a puck won that deep is not treated as a rush.
    if (a > kGoal - 1200 && previous != SITUATION_ATTACK) return SITUATION_NONE;
    return carriedOrPassed ? SITUATION_ATTACK : SITUATION_NONE;
}

int TEAM_CarrierRushKind(int n, int d) {
    // The condition matches the cases in TEAM_CarrierRushKindFor that look at the draw, so the
    // random sequence does not advance for the fixed ones. The two must be changed together.
    const bool drawn = d != 0 && n != 1 && (d == 1 || (d == 2 && (n == 2 || n == 3)));
    return TEAM_CarrierRushKindFor(n, d, drawn ? RAND_Next(1000) : 0);
}

int TEAM_CarrierRushKindFor(int n, int d, int r) {
    if (d == 0) return n == 1 ? RUSH_BREAKAWAY : RUSH_TONET;
    if (n == 1) return d == 1 ? RUSH_TONET : RUSH_WIDE;
    if (d == 1) return r >= 250 ? RUSH_TONET : RUSH_CROSS;
    if (d == 2 && (n == 2 || n == 3)) {
        // Of the 1000 draws, 0 to 249 go across, 251 to 549 to the high slot, and the remaining
        // 451 to the net.
        if (r < 250) return RUSH_CROSS;
        if (r == 250) return RUSH_TONET;
        return r < 550 ? RUSH_HIGHSLOT : RUSH_TONET;
    }
    // Larger counts are decided by numbers alone: 2 on 3 goes wide, 3 on 3 goes to the net.
    return n < d ? RUSH_WIDE : RUSH_TONET;
}

void TEAM_UpdateRush() {
    MatchTeam* attack = gPossession.team;
    // When no team has possession, gRush keeps the state of the last update.
    if (!attack || !TEAM_AI(attack)) return;
    MatchTeam* defence = TEAM_Other(attack);
    const int32_t a = puck_y_possession();
    if (gPossession.zoneCrossing == 3) {
        char text[64];
        const MatchPlayer* c = gPossession.carrier;
        std::snprintf(text, sizeof text, "entry %d %d %s", side_of(attack), c ? c->index : -1,
                      c ? "carried" : gPossession.passInFlight ? "passed" : "dumped");
        log_line(text);
    }
    count_rush_players(attack, defence, a);
    // The stored situation goes in as the previous one before it is replaced, which is what lets a
    // deep attack continue.
    gRush.situation = int16_t(TEAM_ClassifySituation(a, gRush.situation, gPossession.carrier || gPossession.passInFlight));
    switch (gRush.situation) {
    case SITUATION_NONE: gRush.breakoutTicks = 0; break;
    case SITUATION_BREAKOUT: breakout_watch(attack, a); break;
    case SITUATION_NEUTRAL: NullHandler(0, 0); break;
    case SITUATION_ATTACK: assign_rush_kinds(attack, defence); break;
    default: break;
    }
    // This runs in all situations, since its own test depends on the counts and not on the zone.
    defensive_support(attack, defence);
}
