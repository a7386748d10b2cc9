/*
 * Carries a penalty from the call to the player's return. PENALTY_Assess queues calls,
 * PENALTY_ApplyPending nets them between the sides and hands each unit of time to
 * PENALTY_PutInBox, PENALTY_UpdateBox runs the clocks down, and PENALTY_OnGoal can end a minor
 * early. They share gPenalty and each team's onIceLimit, which have to move together: a first
 * counting penalty either lowers the limit or, at three skaters, waits in the stack. Players whose
 * time ends without a place on the ice get status 255 and leave the box in PENALTY_ApplyPending.
 */
#include "match/penalty/penalty.h"

#include "broadcast/services.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/injury/injury.h"
#include "match/lineup/lineup.h"
#include "match/log/matchlog.h"
#include "match/play/play.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "broadcast/services.h"
#include "match/user/user.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

PenaltyRecord gPenalty;
PendingPenalty gPendingPenalties[PENDING_MAX];
FoulRules gFoulRules;

namespace {

// A line of the match log: "tick what player value".
void note(const char* what, int player, int value) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %d %d", what, player, value);
    MATCHLOG_Text(gMatch.tick, text);
}

// The misconduct figure doubles as a marker: PENALTY_PutInBox treats any time this long as a
// misconduct and takes the player out of the game, so an ordinary penalty has to stay below it.
constexpr int MINOR_SECONDS = 120, MAJOR_SECONDS = 300, MISCONDUCT_SECONDS = 99999;

MatchPlayer* player_at(int side, int slot) {
    return &gPlayers[side * 20 + slot];
}
int skaters(int side) {
    return gTeams[side].onIceLimit;
}
bool is_goalie_slot(int slot) {
    return slot == 18 || slot == 19;
}
BoxEntry* entries(int side, int slot) {
    return gPenalty.box[side][slot];
}
bool clock_at_zero() {
    return gMatch.clockSeconds == 0 && gMatch.clockTicks == 0;
}
bool game_over() {
    return MATCH_GetPhase() == PHASE_ENDGAME;
}

// Drops the stack order of every waiting entry of the side by one.
void unstack(int side) {
    // An entry at stack 1 drops to 0, which is what lets PENALTY_UpdateBox count it down; the
    // others move one nearer. This runs when a counting penalty ends while others wait, and
    // onIceLimit is left alone because the next penalty takes over the same missing skater.
    for (auto& slot : gPenalty.box[side])
        for (BoxEntry& e : slot)
            if (e.inUse && e.stack > 0) --e.stack;
    if (gPenalty.stacked[side] > 0) --gPenalty.stacked[side];
}

// Entry 0 done: the ones behind it move up.
void shift_up(BoxEntry* e) {
    for (int i = 0; i + 1 < BOX_ENTRIES; ++i) e[i] = e[i + 1];
    // Without this the last entry would survive every move as a copy of itself, and a full list
    // would never empty.
    e[BOX_ENTRIES - 1] = BoxEntry{};
}
bool has_next(const BoxEntry* e) {
    return e[1].inUse != 0;
}

// Zeroes all entries of the slot, so whatever is still needed from them has to be read first.
// storyBase tells the cause, 12 for time served and 49 for a goal, and the side is added to it.
void free_slot(int side, int slot, int storyBase) {
    std::memset(entries(side, slot), 0, sizeof(BoxEntry) * BOX_ENTRIES);
    STORY_PostEvent(storyBase + side, slot, 0);
    if (gPenalty.teamTotal[side] > 0) --gPenalty.teamTotal[side];
}

// A player out of the box between whistles: to the bench.
void come_out(MatchPlayer* p) {
    const int i = p->index;
    gPenalty.status[i] = 0;
    // A player out for the game keeps his presence; only his box mark is cleared.
    if (gPenalty.outForGame[i]) return;
    if (p->presence == 2) {
        p->presence = 1;
        p->seatState = 1;
    }
}

// A skater back from the box takes the position his short line lacks (two
// skaters of one position would leave one out of the team's lists).
void return_to_line(MatchPlayer* p, int side) {
    // The search goes by code and not by slot, since a player's code can differ from his slot
    // number. With codes 1, 2 and 3 taken he gets code 4.
    static const int kOrder[5] = {1, 2, 4, 3, 5};
    const int8_t* wanted = &gMatch.wantedSlots[side * 6];
    const uint8_t* codes = &gMatch.wantedCodes[side * 6];
    int code = -1;
    for (int k = 0; k < 5 && code < 0; ++k) {
        bool taken = false;
        for (int i = 0; i < 6; ++i) taken = taken || (wanted[i] >= 0 && codes[i] == kOrder[k]);
        if (!taken) code = kOrder[k];
    }
    // The slot with the code's own number is preferred; if someone holds it under another code,
    // the first empty one serves. Without a free code or slot he is not placed.
    int slot = code > 0 && wanted[code] < 0 ? code : -1;
    for (int i = 1; i < 6 && slot < 0; ++i)
        if (wanted[i] < 0) slot = i;
    if (code < 0 || slot < 0) return;
    p->presence = 0;
    SLOT_Set(p, side * 6 + slot, code);
}

// Out of the box during play: back on the ice through the box door.
void release_to_ice(int side, int slot) {
    MatchPlayer* p = player_at(side, slot);
    // The limit goes up first, because PENALTY_FillLine fills only as far as the limit. If the
    // released player is hurt or out for the game, a teammate takes the regained place that way.
    TEAM_AddSkater(side);
    gPenalty.status[p->index] = 0;
    if (PENALTY_CanPlayAfterBox(p)) {
        // He walks out through the box door as he comes on (BOX_Unseat).
        return_to_line(p, side);
    } else {
        PENALTY_FillLine(side);
    }
}

void send_to_box(MatchPlayer* p) {
    if (!p) return;
    SLOT_Leave(p);
    note("box", p->index, gTeams[PLAYER_Side(p)].onIceLimit);
}

void send_out_of_game(MatchPlayer* p) {
    SLOT_Leave(p);
    gPenalty.outForGame[p->index] = 1;
    // Written after SLOT_Leave so that 3 is the value that stands; PENALTY_CanPlay and
    // choose_substitute both refuse it.
    p->presence = 3;
    p->seatState = 4;
}

int rating_average(const MatchPlayer* p) {
    const uint8_t* r = p->ratings.effective;
    return (r[0] + r[4] + r[5] + r[6] + r[8]) / 5;
}

// The line-up's power-play units (places 18-27): their players are kept
// out of the box when someone else's time is to be served.
bool in_special_units(int side, int slot) {
    const uint8_t* lineup = MATCH_SetupRecord().team[side].lineup;
    for (int b = 18; b <= 27; ++b)
        if (lineup[b] == slot) return true;
    return false;
}

// The substitute who serves another's time: the weakest free skater.
MatchPlayer* choose_substitute(int side, int offenderSlot) {
    // Stays null when nobody qualifies, and an average of 100 or more does not qualify. On equal
    // averages the lower slot wins.
    MatchPlayer* best = nullptr;
    int bestAverage = 100;
    for (int slot = 0; slot < 18; ++slot) {
        MatchPlayer* p = player_at(side, slot);
        if (slot == offenderSlot || p->presence == 2 || p->presence == 3 || gPenalty.status[p->index] ||
            entries(side, slot)[0].inUse || in_special_units(side, slot))
            continue;
        const int avg = rating_average(p);
        if (avg < bestAverage) bestAverage = avg, best = p;
    }
    return best;
}

// Places an entry in the first free one of the slot; false when all four
// are taken. The three-skater floor makes a first counting penalty wait.
bool place_entry(int side, int slot, bool counts, int seconds, bool minor) {
    BoxEntry* e = entries(side, slot);
    int n = 0;
    while (n < BOX_ENTRIES && e[n].inUse) ++n;
    if (n == BOX_ENTRIES) {
        note("box full", side * 20 + slot, seconds);
        return false;
    }
    e[n] = BoxEntry{uint8_t(minor), uint8_t(counts), 1, 0, seconds};
    // Only a first entry changes the strength; later ones sit behind it until shift_up moves them
    // forward. At three skaters the limit stays and the entry takes the next stack number: with
    // one already waiting it gets 2, and its clock stands still until unstack has run twice.
    if (n == 0 && counts) {
        if (skaters(side) <= 3)
            e[0].stack = ++gPenalty.stacked[side];
        else
            TEAM_RemoveSkater(side);
    }
    return true;
}

// One stretch of box time. applied is an index into gPenalty.applied, so a double minor yields two
// units with the same index.
struct Unit {
    int side, slot, applied;
};

} // namespace

// Unpacks bit fields: a word of 0x1080 gives penaltyRate 2 and injuries on, with the other two at
// 0.
void FOUL_RulesFromWord(uint32_t rules) {
    gFoulRules.penaltyRate = int((rules >> 6) & 7);
    gFoulRules.injuries = (rules & 0x1000) != 0;
    gFoulRules.fightFrequency = int((rules >> 22) & 3);
    gFoulRules.rulesStyle = int((rules >> 26) & 3);
}

// Player fields start at -1 because 0 is a real player index. The teams' onIceLimit must be set
// before this runs: it is copied to previousSkaters so that the first PENALTY_UpdateBox has a true
// strength to compare with.
void PENALTY_Init() {
    std::memset(&gPenalty, 0, sizeof gPenalty);
    std::memset(gPendingPenalties, 0, sizeof gPendingPenalties);
    gPenalty.lastSubstitute = gPenalty.lastType = -1;
    gPenalty.shotShooter = -1;
    for (int16_t& h : gPenalty.hudPlayers) h = -1;
    for (int side = 0; side < 2; ++side) gPenalty.previousSkaters[side] = gTeams[side].onIceLimit;
}

void FOUL_MatchStart() {
    FOUL_RulesFromWord(MATCH_SetupRecord().rules);
    PENALTY_Init();
    INJURY_Init();
    FIGHT_Init();
}

void FOUL_PlayResumes() {
    gPlayCheck.whistle = 0;
    gPlayCheck.callTeam = -1;
    INJURY_OnDrop();
}

// Returns PENDING_MAX when the call is refused, otherwise the index of the player's earliest
// pending call, which for a repeat offender is not the new entry. The repeat is still queued, but
// called goes up only for his first.
int PENALTY_Assess(int side, int slot, int type, int flags) {
    PenaltyRecord& r = gPenalty;
    if (side < 0 || side > 1 || slot < 0 || slot > 19) return PENDING_MAX;
    if (r.pendingCount >= PENDING_MAX) {
        // The oldest calls are kept; the rest are reported.
        ++r.dropped;
        note("penalty dropped", side * 20 + slot, type);
        return PENDING_MAX;
    }
    const int index = r.pendingCount++;
    r.pending[index] = PendingEntry{uint8_t(side), uint8_t(slot), uint8_t(type), uint8_t(flags)};
    for (int i = 0; i < index; ++i)
        if (r.pending[i].side == side && r.pending[i].slot == slot) return i;
    ++r.called[side];
    return index;
}

// A nonzero status keeps him from being chosen to serve someone else's time while his own call
// waits.
void PENALTY_NoteCalled(MatchPlayer* player) {
    if (player && player->index < 40) ++gPenalty.status[player->index];
}

// Books one unit of time and takes the player who serves it off. A goalie's time goes to a skater,
// and a skater who already has counting time passes that on when the new unit does not count. The
// applied entry is looked up only to record the substitute for the caption.
void PENALTY_PutInBox(int side, int slot, bool counts, int seconds, bool minor, int type) {
    PenaltyRecord& r = gPenalty;
    MatchPlayer* offender = player_at(side, slot);
    AppliedEntry* applied = nullptr;
    for (int i = 0; i < r.appliedCount; ++i)
        if (r.applied[i].side == side && r.applied[i].slot == slot && r.applied[i].type == type) applied = &r.applied[i];
    const bool misconduct = seconds >= MISCONDUCT_SECONDS;
    if (is_goalie_slot(slot)) {
        // A skater on the ice serves the goalie's time.
        MatchPlayer* sub = nullptr;
        // Starts past the goalie's own slot. The roster is searched only if none of the skaters on
        // the ice is free of a mark.
        for (int i = side * 6 + 1; i < side * 6 + 6 && !sub; ++i) {
            MatchPlayer* p = PLAYER_ByIndex(gMatch.actualSlots[i]);
            if (p && PLAYER_Side(p) == side && PLAYER_Place(p) < 18 && r.status[p->index] == 0) sub = p;
        }
        for (int place = 0; place < 18 && !sub; ++place) {
            MatchPlayer* p = player_at(side, place);
            if (PENALTY_CanPlay(p) && r.status[p->index] == 0) sub = p;
        }
        r.status[offender->index] = 0;
        if (misconduct) send_out_of_game(offender);
        if (!sub) {
            note("no substitute", offender->index, type);
            return;
        }
        r.status[sub->index] = 1;
        place_entry(side, PLAYER_Place(sub), counts, seconds, minor);
        if (applied) applied->substitute = uint16_t(PLAYER_Place(sub));
        if (!misconduct && !(r.lastSubstitute == sub->index && r.lastType == type)) send_to_box(sub);
        r.lastSubstitute = int16_t(sub->index), r.lastType = int16_t(type);
        return;
    }
    BoxEntry* e = entries(side, slot);
    const bool earlier = e[0].inUse && (e[0].counts || e[0].stack);
    // A full list stops here, so nobody is sent off for time that was not booked.
    if (!place_entry(side, slot, counts, seconds, minor)) return;
    if (!counts && earlier) {
        // A misconduct or coincident penalty on top of a counting one: a
        // substitute serves the earlier time.
        if (MatchPlayer* sub = choose_substitute(side, slot)) {
            BoxEntry* s = entries(side, PLAYER_Place(sub));
            for (int i = 0; i < BOX_ENTRIES; ++i)
                if (e[i].inUse && (e[i].counts || e[i].stack)) {
                    // The entry moves as it is, without place_entry, because the side is already
                    // short for it or already has it in the stack. The offender's copy keeps its
                    // seconds but no longer counts, so its end brings no second skater back.
                    s[0] = e[i];
                    e[i].counts = 0;
                    e[i].stack = 0;
                    break;
                }
            r.status[sub->index] = 1;
            send_to_box(sub);
            if (applied) applied->substitute = uint16_t(PLAYER_Place(sub));
        }
    }
    if (misconduct)
        send_out_of_game(offender);
    else
        send_to_box(offender);
}

// Places majors first, then minors, then misconducts. Misconducts come last so that a counting
// penalty of the same player is already in his list, where PENALTY_PutInBox can find it and hand
// it to a substitute.
void PENALTY_ApplyPending() {
    PenaltyRecord& r = gPenalty;
    // Taken before anything is placed. The majors may lower the limits, yet the four-on-four test
    // and the power-play event need the strength from before these penalties.
    const int before[2] = {skaters(0), skaters(1)};
    const bool anything = r.pendingCount > 0;
    // 1. The applied list; a second minor of a player makes a double minor.
    r.appliedCount = 0;
    int fightMajors = 0;
    for (int i = 0; i < r.pendingCount; ++i) {
        const PendingEntry& p = r.pending[i];
        // A minor withdrawn by PENALTY_CancelDelayedMinor has zero flags and is dropped here.
        if (!p.flags) continue;
        if (p.type == 31 && fightMajors++ > 0) {
            int a = -1, b = -1;
            FIGHT_GetFighters(&a, &b);
            GEVENT_Raise(148, PLAYER_ByIndex(a), PLAYER_ByIndex(b), 0, 0);
        }
        bool merged = false;
        // A merged entry no longer equals PEN_MINOR, so a player's third minor starts an entry of
        // its own.
        if (p.flags == PEN_MINOR)
            for (int j = 0; j < r.appliedCount && !merged; ++j) {
                AppliedEntry& a = r.applied[j];
                if (a.side == p.side && a.slot == p.slot && a.flags == PEN_MINOR) a.flags = PEN_DOUBLE, merged = true;
            }
        if (!merged && r.appliedCount < PENDING_MAX)
            r.applied[r.appliedCount++] = AppliedEntry{p.side, p.slot, p.type, p.flags, 255};
    }
    // Units of box time in the applied list's slot order.
    std::vector<Unit> minors[2], majors[2];
    for (int i = 0; i < r.appliedCount; ++i) {
        const AppliedEntry& a = r.applied[i];
        if (a.flags & PEN_MAJOR) majors[a.side].push_back({a.side, a.slot, i});
        if (a.flags & PEN_MINOR) minors[a.side].push_back({a.side, a.slot, i});
        if (a.flags & PEN_DOUBLE) {
            minors[a.side].push_back({a.side, a.slot, i});
            minors[a.side].push_back({a.side, a.slot, i});
        }
    }
    auto by_slot = [](const Unit& x, const Unit& y) { return x.slot < y.slot; };
    for (int s = 0; s < 2; ++s) {
        // The lowest slots come first and therefore receive the counting units; equal slots keep
        // the order of the calls.
        std::stable_sort(minors[s].begin(), minors[s].end(), by_slot);
        std::stable_sort(majors[s].begin(), majors[s].end(), by_slot);
    }
    // 2. Majors: the side with more serves the difference short-handed.
    {
        const int n0 = int(majors[0].size()), n1 = int(majors[1].size());
        for (int s = 0; s < 2; ++s) {
            // With three majors against one, counting is 2: the first two units of that side count
            // and the third does not. The other side gets max(0, -2), so its major is served
            // without costing a skater.
            int counting = std::max(0, (s == 0 ? n0 - n1 : n1 - n0));
            for (const Unit& u : majors[s])
                PENALTY_PutInBox(s, u.slot, counting-- > 0, MAJOR_SECONDS, false, r.applied[u.applied].type);
        }
    }
    // 3. Minors: one each at five on five plays four on four; otherwise the
    // difference is served short-handed, the rest coincident.
    {
        const int n0 = int(minors[0].size()), n1 = int(minors[1].size());
        const bool fourOnFour = before[0] == 5 && before[1] == 5 && n0 == 1 && n1 == 1;
        for (int s = 0; s < 2; ++s) {
            // At one minor each the difference is 0 and neither would count; fourOnFour makes it 1
            // so that both sides lose a skater.
            int counting = fourOnFour ? 1 : std::max(0, (s == 0 ? n0 - n1 : n1 - n0));
            for (const Unit& u : minors[s])
                PENALTY_PutInBox(s, u.slot, counting-- > 0, MINOR_SECONDS, true, r.applied[u.applied].type);
        }
    }
    // 4. Game misconducts.
    for (int i = 0; i < r.appliedCount; ++i)
        if (r.applied[i].flags & PEN_MISCONDUCT)
            PENALTY_PutInBox(r.applied[i].side, r.applied[i].slot, false, MISCONDUCT_SECONDS, false, r.applied[i].type);
    // The HUD's penalized players (the fighters' own penalties aside).
    for (int i = 0; i < r.appliedCount; ++i) {
        const AppliedEntry& a = r.applied[i];
        if (a.type == 31 || a.type == 32) continue;
        const int16_t who = int16_t(a.side * 20 + a.slot);
        if (std::find(std::begin(r.hudPlayers), std::end(r.hudPlayers), who) != std::end(r.hudPlayers)) continue;
        for (int16_t& h : r.hudPlayers)
            if (h < 0) {
                h = who;
                break;
            }
    }
    // 6.
    if (anything && !clock_at_zero()) GEVENT_Raise(51, nullptr, nullptr, r.appliedCount, 0);
    for (int s = 0; s < 2; ++s) {
        // The total has to go up before PENALTY_UpdateBox runs below, since free_slot may lower it
        // there.
        r.teamTotal[s] += r.called[s];
        r.called[s] = 0;
        r.released[s] = 0;
    }
    r.pendingCount = 0;
    // 7. A power play begins.
    for (int s = 0; s < 2; ++s)
        if (skaters(s) > skaters(1 - s) && !(before[s] > before[1 - s])) GEVENT_Raise(56, nullptr, nullptr, s, 0);
    // 8. The box clock, the captions, and the players whose time ended
    // leave the box.
    PENALTY_UpdateBox();
    for (int i = 0; i < r.appliedCount; ++i) {
        const AppliedEntry& a = r.applied[i];
        // Stored plus one, because an owner of 0 marks a free caption.
        const int owner = a.side * 20 + a.slot + 1;
        PendingPenalty* c = nullptr;
        // A caption the player already owns wins even over an earlier free one. With neither, c
        // stays null and he gets no caption.
        for (PendingPenalty& p : gPendingPenalties)
            if (p.owner == owner || (!c && !p.owner)) c = &p;
        if (c && !c->owner) *c = PendingPenalty{uint8_t(owner), {}, {}};
        if (!c) continue;
        for (int k = 0; k < 4; ++k)
            if (!c->offence[k]) {
                c->offence[k] = a.type;
                c->severity[k] = a.flags;
                break;
            }
    }
    // The line-ups change where somebody went in, came out or is hurt, and
    // after a penalty shot's attempt.
    bool changed[2] = {r.shotTaken != 0 && !gMatch.clockHeld, r.shotTaken != 0 && !gMatch.clockHeld};
    if (changed[0]) r.shotTaken = 0;
    for (int i = 0; i < r.appliedCount; ++i) changed[r.applied[i].side] = true;
    for (int i = 0; i < 40; ++i) {
        // 255 marks a player whose time ended without a place on the ice, 1 is kept, and other
        // values are leftovers to clear. This has to come before PENALTY_FillLine, because
        // PENALTY_CanPlay refuses both status 255 and presence 2.
        if (r.status[i] == 255) {
            come_out(&gPlayers[i]);
            changed[i / 20] = true;
        } else if (r.status[i] != 1) {
            r.status[i] = 0;
        }
        if (INJURY_IsMustLeave(&gPlayers[i]) && SLOT_IsWanted(&gPlayers[i])) changed[i / 20] = true;
    }
    for (int s = 0; s < 2; ++s)
        if (changed[s]) PENALTY_FillLine(s);
}

// The power-play check runs on each call unless the clock is held, but the box clocks move only
// when clockTicks is 0. Two calls on the same live tick would therefore take off two seconds.
void PENALTY_UpdateBox() {
    PenaltyRecord& r = gPenalty;
    if (gMatch.clockHeld) return;
    // 1. Power-play events.
    for (int s = 0; s < 2; ++s)
        if (skaters(1 - s) < skaters(s) && !(r.previousSkaters[1 - s] < r.previousSkaters[s]))
            GEVENT_Raise(149, nullptr, nullptr, s, 0);
    // Stored after the comparison, so a lasting advantage raises event 149 only when it begins.
    r.previousSkaters[0] = uint8_t(skaters(0)), r.previousSkaters[1] = uint8_t(skaters(1));
    // 2. Once a clock second of live play.
    if (!MATCH_IsPlayLive() || gMatch.clockTicks != 0 || MATCH_SetupRecord().gameMode == 3 || game_over() ||
        MATCH_InShootout())
        return;
    // Read before a release changes the limits, because event 146 reports whether the sides were
    // even beforehand.
    const bool equalBefore = skaters(0) == skaters(1);
    int releasedFirst = -1, releasedSecond = -1, releases = 0, majorsReleased = 0;
    for (int side = 0; side < 2; ++side)
        for (int slot = 0; slot < 20; ++slot) {
            BoxEntry* e = entries(side, slot);
            // Stacked entries are passed over, so their time does not start until unstack brings
            // them to 0.
            if (!e[0].inUse || e[0].stack != 0 || e[0].seconds <= 0) continue;
            MatchPlayer* p = player_at(side, slot);
            --e[0].seconds;
            // A counting major reports every second, a counting minor only from 59 down.
            if (e[0].counts && (!e[0].minor || e[0].seconds < 60)) GEVENT_Raise(53, p, nullptr, e[0].seconds, 0);
            // Announces only a player who will really step onto the ice: one with more time
            // behind, or whose side has penalties waiting, will not.
            if (e[0].seconds == 3 && e[0].counts && !has_next(e) && !r.stacked[side]) {
                DIR_ShowPlayerInsetBrief(p->index);
                GEVENT_Raise(92, p, nullptr, slot, 0);
            }
            if (e[0].seconds > 0) continue;
            // 3. Time served.
            if (has_next(e)) {
                // He stays seated and the next penalty begins at the front of his list, with the
                // limit untouched.
                shift_up(e);
            } else if (!e[0].counts || r.stacked[side]) {
                // No place opens on the ice here: either the time never cost a skater, or a
                // waiting penalty takes over. The player sits on until the next
                // PENALTY_ApplyPending.
                r.status[p->index] = 255;
                // Copied out because free_slot zeroes the entry.
                const bool counted = e[0].counts;
                free_slot(side, slot, 12);
                if (counted) unstack(side);
            } else {
                const bool major = !e[0].minor;
                OVMAN_PostEvent(0, 0, 0);
                free_slot(side, slot, 12);
                release_to_ice(side, slot);
                if (releases == 0) releasedFirst = p->index;
                else if (releases == 1) releasedSecond = p->index;
                ++releases;
                majorsReleased += major;
            }
        }
    // 4.
    if (releases == 1)
        GEVENT_Raise(146, PLAYER_ByIndex(releasedFirst), nullptr, equalBefore, 0);
    else if (releases > 1)
        GEVENT_Raise(146, PLAYER_ByIndex(releasedFirst), PLAYER_ByIndex(releasedSecond), 0, majorsReleased);
}

namespace {

// The short side's running minor with the fewest seconds left, as the scan
// finds it; *other the non-minor when that is shorter.
int scan_for_minor(int shortSide, int* other) {
    int best = 99999, minor = -1;
    *other = -1;
    for (int slot = 0; slot < 20; ++slot) {
        const BoxEntry& e = gPenalty.box[shortSide][slot][0];
        // Stacked and non-counting entries are skipped, as neither is what holds the side short
        // now. Only the front entry of each slot is considered, and a tie keeps the lower slot.
        if (!e.inUse || !e.counts || e.stack) continue;
        if (e.seconds < best) {
            best = e.seconds;
            if (e.minor) minor = slot;
            else *other = slot;
        }
    }
    return minor;
}

// Judges by the strength at the moment of the call, so it has to be asked before a release alters
// the limits.
bool goal_counts_for_power_play(int scoringSide) {
    if (MATCH_IsShootoutOrOver() || MATCH_InShootout()) return false;
    const int shortSide = 1 - scoringSide;
    return skaters(shortSide) < skaters(scoringSide) && !gFoulRules.minorsRunAfterGoals;
}

} // namespace

// Ends at most one penalty per goal. When a minor in the box is ended, the early return leaves
// pending calls standing; a delayed minor is withdrawn only if no boxed one was.
void PENALTY_OnGoal(int scoringSide) {
    if (scoringSide < 0 || scoringSide > 1 || MATCH_IsShootoutOrOver() || MATCH_InShootout()) return;
    if (goal_counts_for_power_play(scoringSide)) {
        const int side = 1 - scoringSide;
        int other = -1;
        const int slot = scan_for_minor(side, &other);
        if (slot >= 0) {
            BoxEntry* e = entries(side, slot);
            MatchPlayer* p = player_at(side, slot);
            if (has_next(e)) {
                // The rest of the front penalty is dropped and the one behind starts in full: with
                // 40 seconds left and 120 behind, 120 remain to serve.
                shift_up(e);
                GEVENT_Raise(144, p, nullptr, 0, 0);
                STORY_PostEvent(51 + side, p->index, 0);
            } else if (gPenalty.stacked[side]) {
                // The side stays short, because a waiting penalty starts in this one's place; the
                // player himself waits for PENALTY_ApplyPending.
                gPenalty.status[p->index] = 255;
                free_slot(side, slot, 49);
                unstack(side);
            } else {
                free_slot(side, slot, 49);
                release_to_ice(side, slot);
                GEVENT_Raise(145, p, nullptr, 0, 0);
                gPenalty.released[side] = 1;
            }
            return;
        }
        if (other >= 0) GEVENT_Raise(143, player_at(side, other), nullptr, 0, 0);
        STORY_PostEvent(51 + side, -1, 0);
    }
    PENALTY_CancelDelayedMinor(scoringSide);
}

// Sets the flag without touching the box. It uses the same scan as PENALTY_OnGoal, so it has to
// run before that call frees the slot. A minor with more time behind it sets nothing, since nobody
// would come out.
void PENALTY_NotePowerPlayGoal(int scoringSide) {
    if (scoringSide < 0 || scoringSide > 1 || !goal_counts_for_power_play(scoringSide)) return;
    int other = -1;
    const int slot = scan_for_minor(1 - scoringSide, &other);
    if (slot >= 0 && !has_next(entries(1 - scoringSide, slot))) gPenalty.released[1 - scoringSide] = 1;
}

// Withdraws the first pending call that is exactly a minor; majors and double minors stay. The
// entry is kept with zero flags instead of being removed, so indices handed out by PENALTY_Assess
// still point at the same calls. scoringSide is not checked here and must be 0 or 1.
void PENALTY_CancelDelayedMinor(int scoringSide) {
    PenaltyRecord& r = gPenalty;
    const int side = 1 - scoringSide;
    for (int i = 0; i < r.pendingCount; ++i) {
        PendingEntry& p = r.pending[i];
        if (p.side != side || p.flags != PEN_MINOR) continue;
        p.flags = 0;
        p.type = 3;
        r.status[side * 20 + p.slot] = 0;
        if (r.called[side] > 0) --r.called[side];
        return;
    }
}

// Gives 0 at equal strength. Stacked time is added on top of the running time: two men down with
// 30 and 90 seconds running and 120 waiting gives 120 + 90 = 210. Goalie slots are left out
// because their time is booked on skaters.
int PENALTY_GetPowerPlayTime() {
    const int diff = std::abs(skaters(0) - skaters(1));
    if (diff == 0) return 0;
    const int side = skaters(0) < skaters(1) ? 0 : 1;
    int t[2] = {0, 0}, n = 0, sum = 0;
    for (int slot = 0; slot < 18; ++slot) {
        const BoxEntry* e = gPenalty.box[side][slot];
        if (!e[0].inUse || !e[0].counts) continue;
        int seconds = 0;
        for (int i = 0; i < BOX_ENTRIES; ++i)
            if (e[i].inUse) seconds += e[i].seconds;
        if (e[0].stack) {
            sum += e[0].seconds;
        } else if (n < 2) {
            t[n++] = seconds;
        }
    }
    // A t[1] of 0 means that only one penalty runs; without the test, min would return that 0.
    if (diff == 1) return sum + (t[1] ? std::min(t[0], t[1]) : t[0]);
    return t[1] ? sum + std::max(t[0], t[1]) : sum;
}

int PENALTY_GetTwoManAdvantageTime() {
    const int diff = std::abs(skaters(0) - skaters(1));
    if (diff < 2) return 0;
    const int side = skaters(0) < skaters(1) ? 0 : 1;
    int sums[2] = {0, 0};
    for (int slot = 0; slot < 18; ++slot) {
        int seconds = 0;
        for (const BoxEntry& e : gPenalty.box[side][slot])
            if (e.inUse && e.counts) seconds += e.seconds;
        if (!seconds) continue;
        // Each slot's time goes onto the shorter of two chains, in slot order. Times of 100, 60
        // and 120 build chains of 100 and 180, so the two-man advantage lasts 100 seconds.
        sums[sums[1] < sums[0] ? 1 : 0] += seconds;
    }
    return std::min(sums[0], sums[1]);
}

int PENALTY_GetPendingCount(int side) {
    return side == 0 || side == 1 ? gPenalty.called[side] : 0;
}
int PENALTY_GetReleaseFlag(int side) {
    return side == 0 || side == 1 ? gPenalty.released[side] : 0;
}
void PENALTY_ClearReleaseFlags() {
    gPenalty.released[0] = gPenalty.released[1] = 0;
}

int PENALTY_CountOutForGame(int side) {
    int n = 0;
    for (int i = side * 20; i < side * 20 + 20; ++i) n += gPenalty.outForGame[i] || gPlayers[i].removed ? 1 : 0;
    return n;
}

int PENALTY_GetBoxCount(int side) {
    int n = 0;
    for (int i = side * 20; i < side * 20 + 20; ++i) n += gPlayers[i].presence == 2 ? 1 : 0;
    return n;
}

// Needs the applied list from the PENALTY_ApplyPending that made the captions, since the
// substitute is read from it and the next one resets that list. The captions are cleared at the
// end, so each is raised once.
void PENALTY_PostCaptions() {
    for (PendingPenalty& c : gPendingPenalties) {
        if (!c.owner) continue;
        MatchPlayer* p = PLAYER_ByIndex(c.owner - 1);
        MatchPlayer* sub = nullptr;
        for (int i = 0; i < gPenalty.appliedCount; ++i) {
            const AppliedEntry& a = gPenalty.applied[i];
            if (a.side * 20 + a.slot == c.owner - 1 && a.substitute != 255) sub = player_at(a.side, a.substitute);
        }
        GEVENT_Raise(142, p, sub, 0, 0);
    }
    std::memset(gPendingPenalties, 0, sizeof gPendingPenalties);
}

// Status 255 is refused although the time is over, because that player has not left the box yet.
// Status 1 alone does not stop a player.
bool PENALTY_CanPlay(const MatchPlayer* p) {
    if (!p || p->index >= 40) return false;
    return p->presence != 2 && p->presence != 3 && !p->removed && !gPenalty.outForGame[p->index] &&
           gPenalty.status[p->index] != 255 && !INJURY_IsMustLeave(p);
}

// Presence is not tested, because a player being released is still seated in the box and
// PENALTY_CanPlay would turn him away.
bool PENALTY_CanPlayAfterBox(const MatchPlayer* p) {
    return p && !gPenalty.outForGame[p->index] && !p->removed && !INJURY_IsMustLeave(p);
}

// Brings the wanted line to the size onIceLimit allows. Unfit players leave first, so that the
// count used for trimming and filling covers only those who can play.
void PENALTY_FillLine(int side) {
    if ((side != 0 && side != 1) || MATCH_InShootout() || gMatch.clockHeld) return;
    int8_t* wanted = &gMatch.wantedSlots[side * 6];
    // The goalie's place (a penalty shot's line-up leaves it empty).
    if (wanted[0] < 0 && !gTeams[side].pullState) {
        // Place 18 stands in when the team has no goalie set.
        const int g = gTeams[side].goalie >= 0 ? gTeams[side].goalie : side * 20 + 18;
        SLOT_Set(&gPlayers[g], side * 6, 0);
    }
    // Whoever may not play leaves his slot.
    for (int i = 1; i < 6; ++i)
        if (wanted[i] >= 0 && !PENALTY_CanPlay(&gPlayers[wanted[i]])) SLOT_Remove(&gPlayers[wanted[i]]);
    // The codes a short side keeps: both defencemen and the centre first.
    static const int kOrder[5] = {1, 2, 4, 3, 5};
    int count = 0;
    for (int i = 1; i < 6; ++i) count += wanted[i] >= 0;
    // Walks the order backwards, so code 5 goes first and then 3: a line of five cut to three
    // keeps 1, 2 and 4.
    for (int k = 4; k >= 0 && count > skaters(side); --k) {
        const int code = kOrder[k];
        if (wanted[code] >= 0) {
            SLOT_Remove(&gPlayers[wanted[code]]);
            --count;
        }
    }
    for (int k = 0; k < 5 && count < skaters(side); ++k) {
        const int code = kOrder[k];
        if (wanted[code] >= 0) continue;
        // Defencemen from the pairs' places, forwards from the lines'.
        MatchPlayer* in = nullptr;
        const int from = code <= 2 ? 12 : 0, to = code <= 2 ? 18 : 12;
        // Once someone is chosen further calls do nothing, so the first eligible place wins. The
        // limit of 17 keeps goalies out.
        auto pick = [&](int place) {
            if (place < 0 || place > 17 || in) return;
            MatchPlayer* p = player_at(side, place);
            if (PENALTY_CanPlay(p) && !SLOT_IsWanted(p)) in = p;
        };
        const uint8_t* lineup = MATCH_SetupRecord().team[side].lineup;
        for (int b = from; b < to; ++b) pick(lineup[b] < 20 ? lineup[b] : -1);
        // The fallback takes any free skater whatever his usual position, so that a gap is not
        // left while someone can play.
        for (int place = 0; place < 18; ++place) pick(place);
        // Nobody is left to dress, and the line stays short of the limit.
        if (!in) break;
        SLOT_Set(in, side * 6 + code, code);
        ++count;
    }
}

bool TEAM_HasEnoughPlayers(const MatchPlayer* player) {
    if (!player || player->index >= 40) return false;
    // Six out leaves 14 and passes; a seventh leaves 13 and fails.
    return 20 - PENALTY_CountOutForGame(PLAYER_Side(player)) > 13;
}

void TEAM_AddSkater(int side) {
    // The limit stops at five, however often this is called.
    if (gTeams[side].onIceLimit <= 4) ++gTeams[side].onIceLimit;
}

void TEAM_RemoveSkater(int side) {
    if (gTeams[side].onIceLimit != 3) {
        --gTeams[side].onIceLimit;
        return;
    }
    // At three nobody is taken off. The first running counting penalty, by slot, goes to the end
    // of the stack instead, which stops its clock; if there is none, nothing changes.
    for (auto& slot : gPenalty.box[side])
        if (slot[0].inUse && slot[0].counts && !slot[0].stack) {
            slot[0].stack = ++gPenalty.stacked[side];
            return;
        }
}

void TEAM_RemoveSkaterBoth() {
    TEAM_RemoveSkater(0);
    TEAM_RemoveSkater(1);
}
