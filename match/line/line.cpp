#include "match/line/line.h"

#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "broadcast/services.h"
#include "frontend/services.h"
#include "match/bench/bench.h"
#include "match/clock/clock.h"
#include "match/control/control.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/goalie/goalie.h"
#include "match/injury/injury.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/move/walks.h"
#include "match/pass/pass.h"
#include "match/penalty/penalty.h"
#include "match/pull/pull.h"
#include "match/rating/rating.h"
#include "match/rink/rink.h"
#include "shell/ctrl/ctrl.h"
#include "match/records/records.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "match/user/user.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

LineTable g_tables[2];
LineCounts g_counts;
// Players let go to skate off during play (the team layer's rebuild may
// clear the step while he is still on his way).
bool g_leaving[40];
int g_way[40]; // ticks spent skating to the door
// Players skating off to the bench door (the behaviour LINE_ExitToBench):
// kept here, as the faceoff's rebuild of the actors forgets behaviours.
bool g_wayOff[40];
// Where each player stood at his last team step: the faceoff's rebuild of
// the actors puts them all at the centre before the line-up is refreshed.
float g_lastPos[40][2];
bool g_havePos[40];

// The role table by position 1..5: indices into the line-up block for the
// situations even strength 0..3, power play 0..1, four on three 0..1,
// penalty kill 0..1, three skaters 0..1 and the extra unit.
constexpr int SITUATIONS = 13;
constexpr int8_t kRoles[5][SITUATIONS] = {
    {12, 14, 16, -1, 21, 26, 30, 34, 40, 44, 47, 50, 62},
    {13, 15, 17, -1, 22, 27, 31, 35, 41, 45, 48, 51, 63},
    {0, 3, 6, 9, 18, 23, 28, 32, 38, 42, -1, -1, 59},
    {1, 4, 7, 10, 19, 24, 29, 33, 39, 43, 46, 49, 60},
    {2, 5, 8, 11, 20, 25, -1, -1, -1, -1, -1, -1, 61},
};
constexpr int EXTRA_UNIT = 12;

const GameSetupRecord& setup() {
    return MATCH_SetupRecord();
}

int lineup_place(int side, int byte) {
    if (byte < 0 || byte >= 64) return -1;
    uint8_t b = setup().team[side].lineup[byte];
    return b < 20 ? b : -1;
}

MatchPlayer* player_at(int side, int place) {
    return place >= 0 && place < 20 ? &gPlayers[side * 20 + place] : nullptr;
}

int skaters(int side) {
    return gTeams[side].onIceLimit;
}

bool counts_differ() {
    return skaters(0) != skaters(1);
}

bool has_users(int side) {
    return USER_GetSideUserCount(side) > 0;
}

// A shoot-out or penalty-shot attempt is one shooter against a goalie: no
// line goes out for it, by hand or by the coach.
bool attempt_running() {
    return gMatch.clockHeld || MATCH_InShootout();
}

bool in_line(const int8_t* row, int upto, int place) {
    for (int s = 0; s < upto; ++s)
        if (row[s] == place) return true;
    return false;
}

// A skater may take a line slot: a skater's place, not yet in the line, and
// free to play (no penalty, not out for the game, not hurt).
bool available(int side, const int8_t* row, int upto, int place) {
    if (place < 0 || place >= 18 || in_line(row, upto, place)) return false;
    const MatchPlayer* p = player_at(side, place);
    return PENALTY_CanPlay(p) && !p->removed;
}

int situation(int side, int line) {
    if (line == 4) return EXTRA_UNIT;
    const int mine = skaters(side), theirs = skaters(1 - side);
    int base = line;
    if (mine == theirs)
        base = line;
    else if ((mine == 5 && theirs < 5) || setup().gameMode == 4)
        base = line + 4;
    else if (mine == 4 && theirs <= 3)
        base = line + 6;
    else if (mine == 4 && theirs == 5)
        base = line + 8;
    else if (mine == 3 && theirs > 3)
        base = line + 10;
    return base % SITUATIONS;
}

int goalie_place(int side) {
    for (int byte : {52, 53}) {
        int place = lineup_place(side, byte);
        if (place == 18 || place == 19) {
            const MatchPlayer* g = player_at(side, place);
            if (PENALTY_CanPlay(g) && !g->removed) return place;
        }
    }
    return -1;
}

int energy_of(int side, int place) {
    const MatchPlayer* p = player_at(side, place);
    return p ? p->energy : ENERGY_FULL;
}

void note(const char* text, int side, int a, int b) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %d %d %d", text, side, a, b);
    MATCHLOG_Text(gMatch.tick, line);
}

// The side's six wanted entries as places (-1 empty), for telling whether an
// apply changed anything.
void wanted_row(int side, int8_t out[6]) {
    for (int i = 0; i < 6; ++i) out[i] = gMatch.wantedSlots[side * 6 + i];
}

// During play only the goal entry changes: the skaters on the ice play on
// (re-applying the whole line would send a shift off mid-rush). The extra
// attacker is a designated one, else the first free skater off the ice.
void set_goal_entry(int side) {
    const MatchTeam& team = gTeams[side];
    if (!team.pullState) {
        SLOT_Set(PLAYER_ByIndex(team.goalie), side * 6, 0);
        return;
    }
    auto free_skater = [side](int place) -> MatchPlayer* {
        MatchPlayer* p = player_at(side, place);
        if (!p || place >= 18 || !PENALTY_CanPlay(p) || p->removed || SLOT_IsWanted(p) || SLOT_IsOnIce(p)) return nullptr;
        return p;
    };
    MatchPlayer* extra = nullptr;
    for (int byte : {36, 37})
        if (!extra) extra = free_skater(lineup_place(side, byte));
    for (int place = 0; place < 18 && !extra; ++place) extra = free_skater(place);
    SLOT_Set(extra, side * 6, extra ? 6 : 255);
}

} // namespace

int LINE_Mode(int side) {
    if (side != 0 && side != 1) return 0;
    return int((setup().teamWords[side] >> 8) & 3);
}

bool LINE_IsAutomatic(int side) {
    const int mode = LINE_Mode(side);
    return mode == 2 || (mode == 1 && !has_users(side));
}

int LINE_PlayerValue(const MatchPlayer* p, int set) {
    static const int kSets[2][5] = {{0, 4, 5, 6, 8}, {0, 10, 11, 11, 11}};
    if (!p) return 0;
    int sum = 0;
    for (int r : kSets[set & 1]) sum += RATING_Get(p, r, 1);
    return sum / 5;
}

void LINE_BuildTable(int side) {
    if (side != 0 && side != 1) return;
    LineTable& t = g_tables[side];
    std::memset(t.place, -1, sizeof t.place);
    const int gp = goalie_place(side);
    for (int line = 0; line < LINE_COUNT; ++line) {
        int8_t* row = t.place[line];
        row[0] = int8_t(gp);
        const int e0 = situation(side, line);
        for (int pos = 1; pos <= 5; ++pos) {
            int role = kRoles[pos - 1][e0];
            if (role < 0 && line == 3 && pos <= 2) {
                // The fourth line has no pair of its own: the freshest one.
                role = 12 + 2 * LINE_FreshestPair(side) + (pos - 1);
            }
            if (role < 0) continue; // the situation plays without this position
            int place = lineup_place(side, role);
            if (!available(side, row, pos, place)) {
                place = -1;
                for (int k = 1; k <= SITUATIONS && place < 0; ++k) {
                    int r = kRoles[pos - 1][(e0 + k) % SITUATIONS];
                    int cand = lineup_place(side, r);
                    if (r >= 0 && available(side, row, pos, cand)) place = cand;
                }
                for (int cand = 0; cand < 18 && place < 0; ++cand)
                    if (available(side, row, pos, cand)) place = cand;
            }
            row[pos] = int8_t(place);
        }
        // The extra attacker: a designated one, else the first free skater.
        int extra = -1;
        for (int byte : {36, 37})
            if (extra < 0 && available(side, row, 6, lineup_place(side, byte))) extra = lineup_place(side, byte);
        for (int cand = 0; cand < 18 && extra < 0; ++cand)
            if (available(side, row, 6, cand)) extra = cand;
        row[6] = int8_t(extra);
        // Equal sides short of five: the best forwards play, centre first.
        const int n = skaters(side);
        if (!counts_differ() && n < 5) {
            int8_t f[3] = {row[3], row[4], row[5]};
            std::stable_sort(f, f + 3, [side](int8_t a, int8_t b) {
                const int va = a < 0 ? -1 : LINE_PlayerValue(player_at(side, a), 0);
                const int vb = b < 0 ? -1 : LINE_PlayerValue(player_at(side, b), 0);
                return va > vb;
            });
            row[4] = f[0];
            row[3] = n == 4 ? f[1] : -1;
            row[5] = -1;
        }
    }
}

const LineTable& LINE_GetTable(int side) {
    return g_tables[side & 1];
}

int LINE_GetAverageEnergy(int side, int line) {
    if (side != 0 && side != 1) return ENERGY_FULL;
    int sum = 0, n = 0;
    if (line == 5) {
        for (int i = side * 6; i < side * 6 + 6; ++i) {
            const int idx = gMatch.actualSlots[i];
            if (idx < 0 || gMatch.actualCodes[i] == 0 || gMatch.actualCodes[i] == 6) continue;
            sum += gPlayers[idx].energy;
            ++n;
        }
    } else if (line >= 0 && line < LINE_COUNT) {
        for (int s = 1; s <= 5; ++s)
            if (int place = g_tables[side].place[line][s]; place >= 0) {
                sum += energy_of(side, place);
                ++n;
            }
    }
    return n ? sum / n : ENERGY_FULL;
}

int LINE_GetQuality(int side, int line, int set) {
    if (side != 0 && side != 1) return 0;
    int sum = 0;
    if (line == 5) {
        for (int i = side * 6; i < side * 6 + 6; ++i)
            if (int idx = gMatch.actualSlots[i]; idx >= 0 && gMatch.actualCodes[i] != 0)
                sum += LINE_PlayerValue(&gPlayers[idx], set);
    } else if (line >= 0 && line < LINE_COUNT) {
        for (int s = 1; s <= 5; ++s)
            if (int place = g_tables[side].place[line][s]; place >= 0)
                sum += LINE_PlayerValue(player_at(side, place), set);
    }
    return sum;
}

int LINE_FreshestPair(int side) {
    int best = 0, bestEnergy = -1;
    for (int pair = 0; pair < 3; ++pair) {
        int e = 0;
        for (int k = 0; k < 2; ++k) {
            int place = lineup_place(side & 1, 12 + 2 * pair + k);
            e += place >= 0 ? energy_of(side & 1, place) : 0;
        }
        if (e > bestEnergy) best = pair, bestEnergy = e;
    }
    return best;
}

int LINE_ChooseNext(int side) {
    if (side != 0 && side != 1) return 0;
    const int manual = int((setup().teamWords[side] >> 16) & 7);
    const int periodLength = CLOCK_GetPeriodLength();
    if (LINE_Mode(side) == 0 || gMatch.clockSeconds >= periodLength) return manual < LINE_COUNT ? manual : 0;
    LINE_BuildTable(side);
    int order[4] = {0, 1, 2, 3};
    int quality[4], energy[4];
    for (int l = 0; l < 4; ++l) {
        quality[l] = LINE_GetQuality(side, l, 0);
        energy[l] = LINE_GetAverageEnergy(side, l);
    }
    std::stable_sort(order, order + 4, [&](int a, int b) { return quality[a] > quality[b]; });
    if (LINE_GetQuality(side, order[1], 1) > LINE_GetQuality(side, order[0], 1)) std::swap(order[0], order[1]);
    if (counts_differ()) return energy[1] > energy[0] ? 1 : 0;
    if (PUSH_IsEffective(side) && LINE_GetAverageEnergy(side, 4) > 3300) return 4;
    const int diff = gTeams[side].goals - gTeams[1 - side].goals;
    static const int kWeights[3][4] = {{40, 30, 20, 10}, {40, 35, 15, 10}, {50, 40, 5, 5}};
    const int* base = kWeights[diff > 0 ? 0 : diff == 0 ? 1 : 2];
    int weight[4], total = 0;
    for (int k = 0; k < 4; ++k) {
        const int e = energy[order[k]];
        int penalty = 50;
        if (e > 2999) {
            const double f = double(ENERGY_FULL - e) / 1096.0;
            penalty = int(std::lround(50.0 * f * f));
        }
        weight[k] = std::max(0, base[k] - penalty);
    }
    // Sorted by weight, the heaviest first (equal weights keep quality order).
    int idx[4] = {0, 1, 2, 3};
    std::stable_sort(idx, idx + 4, [&](int a, int b) { return weight[a] > weight[b]; });
    for (int k = 0; k < 4; ++k) total += weight[k];
    if (total == 0) return order[idx[0]];
    int pick = gMatch.clockSeconds % total;
    for (int k = 0; k < 4; ++k) {
        pick -= weight[idx[k]];
        if (pick < 0) return order[idx[k]];
    }
    return order[idx[0]];
}

void LINE_Apply(int side, int line, bool request) {
    if (side != 0 && side != 1) return;
    if (line < 0 || line >= LINE_COUNT) line = 0;
    MatchTeam& team = gTeams[side];
    int8_t before[6];
    wanted_row(side, before);
    const int tiredness = LINE_GetAverageEnergy(side, 5);
    gMatch.currentLine[side] = uint8_t(line);
    if (request) {
        gTeamAI[side].lineChangeTicks = 0;
        team.defencePair = uint8_t(line > 2 ? LINE_FreshestPair(side) : line);
    }
    LINE_BuildTable(side);
    if (counts_differ() && line > 1) line = 0;
    team.currentLine = line;
    std::memcpy(team.lineTable, g_tables[side].place, sizeof team.lineTable);
    const int8_t* row = g_tables[side].place[line];
    for (int e = 0; e < 6; ++e) {
        int place = row[e];
        int code = e;
        if (e == 0 && team.pullState) place = row[6], code = 6;
        SLOT_Set(place >= 0 ? player_at(side, place) : nullptr, side * 6 + e, code);
    }
    PENALTY_FillLine(side);
    int8_t after[6];
    wanted_row(side, after);
    if (request && std::memcmp(before, after, sizeof before) != 0) {
        ++g_counts.changes[side];
        ++g_counts.shifts[side][line];
        note(MATCH_IsPlayLive() ? "line fly" : "line stop", side, line, tiredness);
        GEVENT_Raise(17, nullptr, nullptr, side, line);
        GEVENT_Raise(15, nullptr, nullptr, side, line);
    }
}

namespace {
constexpr int kLineKeys[2][LINE_COUNT] = {{0x3F00, 0x4000, 0x4100, 0x4200, 0x8800},
                                          {0x3B00, 0x3C00, 0x3D00, 0x3E00, 0x8700}};
} // namespace

bool LINE_HotkeyEntry(int code, int* side, int* entry) {
    for (int s = 0; s < 2; ++s)
        for (int e = 0; e < LINE_COUNT; ++e)
            if (kLineKeys[s][e] == code) {
                *side = s, *entry = e;
                return true;
            }
    return false;
}

int LINE_HotkeyPressed(int code) {
    int side, entry;
    if (!LINE_HotkeyEntry(code, &side, &entry) || !has_users(side) || FIGHT_IsActive() || attempt_running())
        return -1;
    if (!MATCH_HasLineChoice(side)) {
        // The match waits for this side's line: the key answers as the
        // menu's entry would.
        GMCloseLineMenu(side);
        CTRL_PostMessage(side, CTRLMSG_LINE0 + entry, nullptr, 0);
    } else {
        LINE_Apply(side, entry, MATCH_PeriodStarted());
    }
    return entry;
}

void LINE_InitHotkeys() {
    for (const auto& keys : kLineKeys)
        for (int code : keys) CTRL_SetKeyHandler(code, [](int c) { LINE_HotkeyPressed(c); }, 1);
}

void LINE_ChooseAI(int side) {
    if (side != 0 && side != 1) return;
    LINE_Apply(side, LINE_ChooseNext(side), MATCH_PeriodStarted());
    MATCH_SetSideReady(side);
}

void LINE_ToggleGoalie(int side, bool announce) {
    if (side != 0 && side != 1) return;
    MatchTeam& team = gTeams[side];
    if (announce) OVMAN_PostEvent(side == 0 ? 19 : 20, 0, 0);
    const bool goalieIn = team.pullState == 0;
    if (MATCH_IsPlayLive()) {
        const MatchPlayer* g = PLAYER_ByIndex(team.goalie);
        const PlayerAIRecord* ai = PLAYER_AI(g);
        if (goalieIn && g && ai && ai->attackY > -2372) {
            team.pullPending = 1;
            return;
        }
        if (!goalieIn && team.pullPending) {
            team.pullPending = 0;
            return;
        }
    }
    team.pullPending = 0;
    MatchPlayer* pulled = nullptr;
    if (goalieIn) {
        pulled = PLAYER_ByIndex(team.goalie >= 0 ? team.goalie : side * 20 + 18);
        team.pullState = 1;
        team.goalie = -1;
        note("goalie pull", side, pulled ? pulled->index : -1, team.goals - gTeams[1 - side].goals);
    } else {
        team.pullState = 0;
        team.pullForDelayed = 0;
        const int gp = goalie_place(side);
        team.goalie = int16_t(gp >= 0 ? side * 20 + gp : -1);
        note("goalie return", side, team.goalie, team.goals - gTeams[1 - side].goals);
    }
    if (MATCH_IsPlayLive())
        set_goal_entry(side);
    else
        LINE_Apply(side, counts_differ() ? 0 : gMatch.currentLine[side], false);
    if (pulled) GEVENT_Raise(45, pulled, nullptr, side, 0);
}

void LINE_SetShootoutShooter(int attempt) {
    LINEUP_ShootoutAttempt(attempt);
}

void LINE_SetPenaltyShooter(MatchPlayer* shooter) {
    if (!shooter || shooter->index >= 40) return;
    const int side = PLAYER_Side(shooter);
    for (int i = 0; i < SLOT_COUNT; ++i) SLOT_Set(nullptr, i, 255);
    SLOT_Set(shooter, side * 6 + 1, 4);
    const int other = 1 - side;
    const int g = gTeams[other].goalie >= 0 ? gTeams[other].goalie : other * 20 + 18;
    SLOT_Set(&gPlayers[g], other * 6, 0);
    gMatch.shooterSide = uint8_t(side);
}

void LINE_ResetEnergy() {
    for (MatchPlayer& p : gPlayers) p.energy = ENERGY_FULL;
}

void LINE_RecoverEnergy() {
    // One tick in eight by the tick count: resting draws nothing from the
    // play's generator, so the bench never shifts what happens on the ice.
    if (MATCH_IsPlayStopped() || gMatch.tick % 8 != 0) return;
    // The lowest recovery setting (10) would give nothing at all: a rested
    // player always gains something.
    const int gain = std::max(1, TUNING_Get().energySliderB * 5 / 100);
    for (int i = 0; i < 40; ++i) {
        MatchPlayer& p = gPlayers[i];
        const bool resting = p.presence != 0 && !SLOT_IsOnIce(&p);
        const bool noFatigue = LINE_Mode(i / 20) == 0 && p.energy < ENERGY_FULL;
        if (resting || noFatigue) p.energy = std::min(ENERGY_FULL, p.energy + gain);
    }
}

void LINE_DrainEnergy(Actor* a) {
    if (!a || !a->player || a->index >= 40 || MATCH_IsPlayStopped() || gMatch.clockHeld) return;
    MatchPlayer* p = a->player;
    if (PLAYER_Place(p) >= 18 || LINE_Mode(PLAYER_Side(p)) == 0) return;
    const int s = a->steering ? a->steering->speed : 0;
    if (s <= 0 || (gMatch.tick + uint32_t(a->index)) % 40 != 0) return;
    int e = p->energy - s * TUNING_Get().energySliderA * 20 / 100;
    if (e < 0) e = 0;
    if (e >= 3072) e = std::min(ENERGY_FULL, e + (RATING_Get(p, 12, 0) - 40) / 4);
    p->energy = e;
}

void LINE_SetChangeStep(MatchPlayer* player, int step) {
    if (PlayerAIRecord* ai = PLAYER_AI(player)) {
        if (ai->lineChangeStep != step) ai->lineChangeTicks = 0;
        ai->lineChangeStep = uint8_t(step);
    }
}

void LINE_ClearChangeState(MatchPlayer* player) {
    LINE_SetChangeStep(player, 0);
    if (player && player->index >= 0 && player->index < 40) {
        g_leaving[player->index] = false;
        g_way[player->index] = 0;
    }
}

bool LINE_IsLeaving(const MatchPlayer* player) {
    return player && player->index >= 0 && player->index < 40 && g_leaving[player->index];
}

void LINE_BenchDoor(int side, int32_t* x, int32_t* y) {
    *x = RINK_GetWidth() > 4080 ? -2319 : -1959;
    *y = side == 1 ? 1225 : -1225;
}

bool TEAM_CanChangeLines(const MatchPlayer* p) {
    if (!p || p->index >= 40) return false;
    const PlayerAIRecord* ai = PLAYER_AI(p);
    if (PLAYER_Place(p) >= 18 || (ai && ai->slot == 6) || !MATCH_IsPlayLive() || INJURY_IsMustLeave(p))
        return true;
    if (MATCH_GetCarrier() == p) return false;
    const int side = PLAYER_Side(p);
    int changing = 0;
    for (int i = side * 6; i < side * 6 + 6; ++i)
        changing += gMatch.wantedSlots[i] != gMatch.actualSlots[i] ? 1 : 0;
    if (changing == 1) return true;
    const int mine = skaters(side), theirs = skaters(1 - side);
    const bool shorthanded = mine < theirs, powerPlay = mine > theirs;
    const MatchPlayer* carrier = MATCH_GetCarrier();
    const bool ours = carrier && carrier->index < 40 && PLAYER_Side(carrier) == side;
    int32_t puck[2] = {0, 0};
    if (gPuck && gPuck->trajectory) {
        puck[0] = gPuck->trajectory->m_roundedX;
        puck[1] = gPuck->trajectory->m_roundedY;
    }
    const Actor* a = PLAYER_Actor(p);
    const int32_t attackY = a && a->attackDir ? puck[1] : -puck[1];
    int n = 0;
    if (ours) {
        const int32_t y = attackY;
        if (shorthanded)
            n = y > 1412 ? 7 : 0;
        else if (powerPlay)
            n = y > -1412 && y < 1412 ? 7 : 0;
        else
            n = y > 0 ? 7 : (y > -1412 ? 3 : 0);
    } else {
        const int32_t y = -attackY; // his own goal line at +4272
        if (shorthanded)
            n = y < -4272 ? 7 : (y < -1412 ? 2 : 0);
        else if (powerPlay)
            n = y > -1412 && y < 1412 ? 3 : 0;
        else
            n = y < -4272 ? 7 : y < -1412 ? 3 : y < 0 ? 2 : 0;
    }
    if (n <= 0) return false;
    // His rank among the side's on-ice players, the most advanced first.
    const TeamAIRecord& t = gTeamAI[side];
    const int32_t mine_y = ai ? ai->attackY : 0;
    int ahead = 0;
    for (int i = 0; i < t.onIceCount; ++i) {
        const MatchPlayer* o = t.onIce[i];
        if (o && o != p && gPlayerAI[o->index].attackY > mine_y) ++ahead;
    }
    return ahead < n;
}

namespace {

// The deepest skater of his side while the other side carries the puck
// stays on to defend.
bool last_back(const MatchPlayer* p) {
    const MatchPlayer* carrier = MATCH_GetCarrier();
    const int side = PLAYER_Side(p);
    if (!carrier || carrier->index >= 40 || PLAYER_Side(carrier) == side) return false;
    const TeamAIRecord& t = gTeamAI[side];
    const MatchPlayer* deepest = nullptr;
    for (int i = 0; i < t.onIceCount; ++i) {
        const MatchPlayer* o = t.onIce[i];
        if (!o || gPlayerAI[o->index].slot == 0 || PLAYER_Place(o) >= 18) continue;
        if (!deepest || gPlayerAI[o->index].attackY < gPlayerAI[deepest->index].attackY) deepest = o;
    }
    return deepest == p;
}

// A goalie's first tick on his way off: he lets go of a puck he covers,
// gives up the goalie's position for the extra skater's, and the broadcast
// shows him leaving his net.
void goalie_sets_off(MatchPlayer* p, Actor* a) {
    GOALIE_ReleasePuck(a);
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (gMatch.actualSlots[i] == p->index && gMatch.actualCodes[i] == 0) {
            gMatch.actualCodes[i] = 6;
            gPossession.lineupDirty = 1;
        }
    if (!MATCH_IsHoldActive()) DIR_ShowPlayerInsetBrief(p->index);
}

// At the bench door: off the ice and onto the bench; his slot is free for
// the player waiting to come on.
void exit_at_door(MatchPlayer* p, Actor* a, int ticks) {
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (gMatch.actualSlots[i] == p->index) {
            gMatch.actualSlots[i] = -1;
            gMatch.actualCodes[i] = 255;
        }
    if (p->presence == 0) p->presence = p->removed ? 3 : 1;
    LINE_ClearChangeState(p);
    TEAM_SetOnIceState(p, 1);
    gPossession.lineupDirty = 1;
    LINE_StartExitToBench(a);
    note("bench", PLAYER_Side(p), p->index, ticks);
}

} // namespace

bool LINE_RunChangeStep(MatchPlayer* p) {
    PlayerAIRecord* ai = PLAYER_AI(p);
    if (!ai || !p || p->index >= 40) return false;
    if (const Actor* a = PLAYER_Actor(p); a && a->trajectory) {
        g_lastPos[p->index][0] = a->trajectory->X();
        g_lastPos[p->index][1] = a->trajectory->Y();
        g_havePos[p->index] = true;
    }
    // A player on his way to the bench, or walking on or off it, belongs to
    // his walk, not to the roles.
    if (Actor* a = PLAYER_Actor(p); a && (MOVE_IsWalking(a) || AI_IsBehaviour(a, BEHAVIOUR_LEAVEICE))) {
        if (p->seatState == 6 && MOVE_TakeEndedDoorWalk(a) && !MATCH_IsBetweenPlays()) BENCH_SeatPlayer(a, false);
        return true;
    }
    if (ai->lineChangeStep == 0 && g_leaving[p->index]) {
        if (SLOT_IsOnIce(p) && !SLOT_IsWanted(p))
            ai->lineChangeStep = 1;
        else
            g_leaving[p->index] = false;
    }
    if (ai->lineChangeStep == 0) return false;
    Actor* a = PLAYER_Actor(p);
    ++ai->lineChangeTicks;
    switch (ai->lineChangeStep) {
    case 2:
        return true;
    case 4:
        if (a && a->trajectory && MATCH_IsPlayLive())
            AI_SkateTo(a, a->trajectory->m_roundedX, a->trajectory->m_roundedY, 0, 0, 0, nullptr, -1);
        return MATCH_IsPlayLive();
    case 1:
        break;
    default:
        return false;
    }
    // Leaving the ice. At a stoppage the slot update takes him off at once.
    if (!MATCH_IsPlayLive()) return false;
    if (!a || !a->trajectory || !ACTOR_IsOnIce(a)) {
        ai->lineChangeStep = 0;
        return false;
    }
    if (PLAYER_Place(p) >= 18 && ai->lineChangeTicks == 1) goalie_sets_off(p, a);
    // The carrier, the player a pass is on its way to and the last man back
    // play on until the play lets them go.
    if (MATCH_GetCarrier() == p || (PASS_IsActive() && PASS_GetReceiver() == a) || last_back(p)) return false;
    int32_t dx, dy;
    LINE_BenchDoor(PLAYER_Side(p), &dx, &dy);
    const int32_t x = a->trajectory->m_roundedX, y = a->trajectory->m_roundedY;
    // A player held up on his way (caught in a scrum, pinned on the boards)
    // is taken off after fifteen seconds so that the change never hangs.
    if ((std::abs(x - dx) < 720 && std::abs(y - dy) < 720) || ++g_way[p->index] > LINE_EXIT_TICKS) {
        exit_at_door(p, a, g_way[p->index]);
        return true;
    }
    AI_SkateTo(a, dx, dy, 3, 2, 0, nullptr, -1);
    return true;
}

void LINE_StartExitToBench(Actor* a) {
    if (!a || a->index >= 40) return;
    // A user's control goes to a player who is still in play.
    if (a->user >= 0) USER_ReleaseActor(a);
    a->active = 0;
    AI_SetBehaviour(a, BEHAVIOUR_LEAVEICE, 3);
    g_wayOff[a->index] = true;
}

bool LINE_LastPosition(int index, float* x, float* y) {
    if (index < 0 || index >= 40 || !g_havePos[index]) return false;
    *x = g_lastPos[index][0];
    *y = g_lastPos[index][1];
    return true;
}

bool LINE_IsOnWayOff(const Actor* a) {
    return a && a->index < 40 && g_wayOff[a->index];
}

void LINE_ForgetWayOff(const Actor* a) {
    if (a && a->index < 40) g_wayOff[a->index] = false;
}

void LINE_ExitToBench(Actor* a) {
    AI_SuspendBehaviour(a);
    MatchPlayer* p = a ? a->player : nullptr;
    if (!p || !a->trajectory || a->index >= 40) {
        if (a) a->behaviour.id = 0;
        return;
    }
    float dx, dy;
    MOVE_BenchDoorPoint(PLAYER_Side(p), &dx, &dy);
    const bool there = std::fabs(a->trajectory->X() - dx) <= LINE_DOOR_REACH && std::fabs(a->trajectory->Y() - dy) <= LINE_DOOR_REACH;
    if (there || a->behaviour.frames > LINE_EXIT_TICKS) {
        a->behaviour.id = 0;
        g_wayOff[a->index] = false;
        // Held up on the way, or no walk to play: onto the bench at once.
        if (!there || !MOVE_BenchDoorWalk(a)) BENCH_SeatPlayer(a, true);
        return;
    }
    // A goalie leaves at his quickest.
    AI_SkateTo(a, int32_t(dx), int32_t(dy), PLAYER_Place(p) >= 18 ? 3 : 1, 0, 0, nullptr, -1);
    AI_ResumeBehaviour(a);
}

void LINE_TeamTick(int side) {
    if (side != 0 && side != 1) return;
    const TeamAIRecord& t = gTeamAI[side];
    const int bodies = LINE_BodiesOnIce(side);
    if (bodies != g_counts.bodies[side]) {
        g_counts.bodies[side] = bodies;
        note("onice", side, bodies, 0);
    }
    for (int i = 0; i < t.onIceCount; ++i)
        if (const MatchPlayer* p = t.onIce[i]) LINE_DrainEnergy(PLAYER_Actor(p));
    if (!LINE_IsAutomatic(side) || attempt_running() || !MATCH_IsPlayLive()) return;
    if (t.lineChangeTicks > 600 && LINE_GetAverageEnergy(side, 5) < 3328) LINE_Apply(side, LINE_ChooseNext(side), true);
}

void LINE_NoteLeaving(MatchPlayer* p, bool onTheFly) {
    // One departure is counted once: a player on his way off when play
    // stops is the same departure.
    if (!p || p->index >= 40 || g_leaving[p->index]) return;
    const int side = PLAYER_Side(p);
    ++(onTheFly ? g_counts.onTheFly : g_counts.atStoppage)[side];
    note(onTheFly ? "leave fly" : "leave stop", side, p->index, 0);
    if (!onTheFly) return;
    LINE_SetChangeStep(p, 1);
    g_leaving[p->index] = true;
}

int LINE_BodiesOnIce(int side) {
    int n = 0;
    if (gActors && (side == 0 || side == 1))
        for (int i = side * 20; i < side * 20 + 20; ++i) n += ACTOR_IsOnIce(&gActors[i]) && gActors[i].active ? 1 : 0;
    return n;
}

const LineCounts& LINE_GetCounts() {
    return g_counts;
}

void LINE_ResetCounts() {
    g_counts = LineCounts{};
    std::memset(g_leaving, 0, sizeof g_leaving);
    std::memset(g_way, 0, sizeof g_way);
    std::memset(g_wayOff, 0, sizeof g_wayOff);
    std::memset(g_havePos, 0, sizeof g_havePos);
    g_counts.bodies[0] = g_counts.bodies[1] = -1;
}

void LINE_GetCarried(LineCarried* out) {
    *out = LineCarried{};
    out->counts = g_counts;
    std::memcpy(out->lastPos, g_lastPos, sizeof out->lastPos);
    for (int i = 0; i < 40; ++i) {
        out->way[i] = g_way[i];
        out->leaving[i] = g_leaving[i];
        out->wayOff[i] = g_wayOff[i];
        out->havePos[i] = g_havePos[i];
    }
}

void LINE_SetCarried(const LineCarried& in) {
    g_counts = in.counts;
    std::memcpy(g_lastPos, in.lastPos, sizeof g_lastPos);
    for (int i = 0; i < 40; ++i) {
        g_way[i] = in.way[i];
        g_leaving[i] = in.leaving[i] != 0;
        g_wayOff[i] = in.wayOff[i] != 0;
        g_havePos[i] = in.havePos[i] != 0;
    }
}
