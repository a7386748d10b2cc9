/*
 * Fills a table of numbered cutscene roles with players of both sides. Setters record incidents
 * between fills; a fill gathers the match facts, or takes them from a set source, and Filler turns
 * facts and incidents into roles that can be read until the next fill. Players are numbered side x
 * 20 + slot, with goalies in slots 18 and 19, and -1 stands for nobody. The order of the steps in
 * a fill matters, because later roles read earlier ones and the random draws follow one another.
 */
#include "broadcast/cutscene/cast.h"

#include "broadcast/captions/ugiman.h"
#include "broadcast/overlay/ovman.h"
#include "broadcast/story/story.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/injury/injury.h"
#include "match/line/line.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/run/runstate.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <algorithm>
#include <cstring>

namespace {

// Marks a role that the current fill has not written yet. It equals no player, so comparing a
// player with an unset role finds no match.
constexpr int kUnset = -2;

int32_t g_cast[CINE_ROLES];
// These outlive a fill: they stay until overwritten or until CINE_ResetIncidents, and a fill
// clears only the lock.
struct Incidents {
    int hitA = -1, hitB = -1;
    bool hitLocked = false;
    int netLoose = -1;
    int penaltyA = -1, penaltyB = -1;
    int puckOnNetGoalie = -1;
    // Indexed by the injurer's own side; a fill reads the place of the side opposing the scene's.
    int injurer[2] = {-1, -1};
} g_mem;
void (*g_source)(CastFacts*) = nullptr;
// Null means that PRAND_Next supplies the numbers.
int (*g_draw)() = nullptr;

int draw() {
    return g_draw ? g_draw() : PRAND_Next();
}

// 37 is slot 17 of side 1 and so a skater, while 38 is slot 18, a goalie. For -1 both tests are
// false.
bool is_skater(int n) {
    return n >= 0 && n < 40 && n % 20 < 18;
}
bool is_goalie(int n) {
    return n >= 0 && n < 40 && n % 20 >= 18;
}

// One fill: the facts, the scene's side and story player, and the table.
struct Filler {
    const CastFacts& f;
    // s is the scene's side and o the other one. story is a player number from 0 to 39, or -1 when
    // the slot asked for does not exist.
    int s, o, k, story;
    int32_t* c;

    void set(int role, int value) { c[role] = value; }
    int at(int role) const { return c[role]; }
    int status(int player) const { return f.status[player / 20][player % 20]; }

    int line(int side, int entry) const { return f.line[side][entry]; }
    void line_roles(int first, int side) {
        // Line entries in the order of the five roles; the roles from 261 on use the same order.
        static const int kOrder[5] = {4, 3, 5, 1, 2};
        for (int i = 0; i < 5; ++i) set(first + i, line(side, kOrder[i]));
    }

    // The first player on the ice who is none of the three given; -1 excludes nobody. Goalies are
    // not skipped by themselves, so callers pass the goalie to leave out.
    int substitute(int side, int x, int y, int z) const {
        for (int8_t p : f.onIce[side]) {
            // The list is packed from the front, so the first negative entry ends it.
            if (p < 0) break;
            if (p != x && p != y && p != z) return p;
        }
        return -1;
    }

    // 38 gives 39 and 39 gives 38; an unknown goalie, -1, gives the side's slot 18.
    int other_goalie(int side, int ofRecord) const { return side * 20 + (ofRecord % 20 == 18 ? 19 : 18); }

    // The goalie who heads a list without one: 19 when he is not in play,
    // else 18 when he is not; else the place stays.
    int absent_goalie(int side, int keep) const {
        if (f.status[side][19] != 0) return side * 20 + 19;
        if (f.status[side][18] != 0) return side * 20 + 18;
        return keep;
    }

    // Lists up to ten players in lineup order who are neither on the current line nor cast in the
    // roles tested below. Those roles must be set before the call, or their players turn up twice.
    void team_list(int first, int side) {
        int list[10], n = 0;
        for (int i = 0; i < 20 && n < 10; ++i) {
            const int slot = f.lineup[side][i];
            if (slot == 255 || slot >= 20) continue;
            const int p = side * 20 + slot;
            if (std::find(std::begin(f.line[side]), std::end(f.line[side]), p) != std::end(f.line[side])) continue;
            bool cast = false;
            for (int r : {5, 10, 30, 56, 242, 11, 12, 13, 14, 15}) cast = cast || at(r) == p;
            if (cast) continue;
            list[n++] = p;
        }
        for (int i = n; i < 10; ++i) list[i] = -1;
        int lastGoalie = -1;
        for (int i = 0; i < n; ++i)
            if (is_goalie(list[i])) lastGoalie = i;
        // The last goalie found trades places with the head: 3, 7, 19 becomes 19, 7, 3. Without a
        // goalie in the list, an absent one takes over the first place.
        if (lastGoalie >= 0)
            std::swap(list[0], list[lastGoalie]);
        else
            list[0] = absent_goalie(side, list[0]);
        for (int i = 0; i < 10; ++i) set(first + i, list[i]);
    }

    // The side's resting players (on the bench or in the box): those not in
    // the box first, in slot order; the n-th, or -1.
    int resting(int side, int n, bool skatersOnly) const {
        int order[20], count = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int slot = 0; slot < 20; ++slot) {
                // The first pass takes statuses other than 3, the second only 3: slot 4 with
                // status 3 and slot 9 with status 1 come out as 9, 4.
                if (f.presence[side][slot] != 2 || (f.status[side][slot] == 3) != (pass == 1)) continue;
                if (skatersOnly && slot >= 18) continue;
                order[count++] = side * 20 + slot;
            }
        return n < count ? order[n] : -1;
    }

    // 8 distinct random skaters not hurt; a side with fewer gives what it
    // has and nobody for the rest.
    void random_group(int first, int side) {
        int able = 0;
        // Counting first is what lets the draw loop end: with six able skaters it stops at six and
        // does not look for an eighth.
        for (int slot = 0; slot < 18; ++slot) able += f.status[side][slot] != 4;
        int group[8];
        const int want = std::min(8, able);
        for (int i = 0; i < 8; ++i) group[i] = -1;
        for (int n = 0; n < want;) {
            const int p = side * 20 + draw() % 18;
            // A hurt skater or a repeat costs a draw and is tried again, so the number of draws
            // used varies.
            if (status(p) == 4 || std::find(group, group + n, p) != group + n) continue;
            group[n++] = p;
        }
        for (int i = 0; i < 8; ++i) set(first + i, group[i]);
    }

    // One pass over all 20 slots, in which status 1 rates as 0 and a tie keeps the lower slot.
    // With ratings 5, 8, 6 in slots 0 to 2, the 8 pushes slot 0 into second place and the 6 then
    // beats the 5, leaving slots 1 and 2.
    void best_two(int side, int* best, int* second) const {
        int b = 0, bv = 0, sc = 0, sv = 0;
        for (int slot = 0; slot < 20; ++slot) {
            const int v = f.status[side][slot] == 1 ? 0 : f.rating14[side][slot];
            if (v > bv) {
                sc = b, sv = bv;
                b = side * 20 + slot, bv = v;
            } else if (v > sv) {
                sc = side * 20 + slot, sv = v;
            }
        }
        *best = b, *second = sc;
    }

    int flagged(int side, const bool (&flags)[2][20]) const {
        for (int slot = 0; slot < 20; ++slot)
            if (flags[side][slot]) return side * 20 + slot;
        return -1;
    }

    // The side's 18 skaters in slot order without the one flagged: 17 places.
    void skaters_without(int first, int side, int left) {
        int n = 0;
        // The limit counts when nobody is left out: slot 17 is then dropped, as it would land in
        // the role after the list.
        for (int slot = 0; slot < 18 && n < 17; ++slot) {
            const int p = side * 20 + slot;
            if (p != left) set(first + n++, p);
        }
    }

    // A carrier who is no skater is replaced by somebody on the ice, chosen apart from the
    // neighbouring picks. For the scene's own side roles 5 and 8 must be set already, since the
    // substitutes avoid them.
    void carriers(int first, int side, int avoidGoalie, bool mine) {
        const int8_t* cr = f.carriers[side];
        if (mine) {
            // Roles 6 and 7: the second and third carriers.
            set(first, is_skater(cr[1]) ? cr[1] : substitute(side, at(5), at(8), cr[2]));
            set(first + 1, is_skater(cr[2]) ? cr[2] : substitute(side, at(5), at(8), at(first)));
            return;
        }
        set(first, is_skater(cr[0]) ? cr[0] : substitute(side, avoidGoalie, cr[1], cr[2]));
        set(first + 1, is_skater(cr[1]) ? cr[1] : substitute(side, avoidGoalie, at(first), cr[2]));
        set(first + 2, is_skater(cr[2]) ? cr[2] : substitute(side, avoidGoalie, at(first), at(first + 1)));
    }

    // Sorts the scene side's players into three groups by status and presence. Groups a and cl are
    // paired place by place into roles 183 and 177 onward; b fills the roles from 190.
    void line_change_lists() {
        int a[6], b[10], cl[6], na = 0, nb = 0, nc = 0;
        for (int slot = 0; slot < 20; ++slot) {
            const int p = s * 20 + slot;
            const int st = f.status[s][slot], pr = f.presence[s][slot];
            // A goalie keeps his place as -1, so the pairing still counts him.
            if (st == 0 && pr == 1 && na < 6) a[na++] = slot >= 18 ? -1 : p;
            if ((st == 1 || st == 2) && pr == 1 && nb < 10) b[nb++] = p;
            if ((st == 1 || st == 2) && pr == 0 && nc < 6) cl[nc++] = p;
        }
        // This also clears roles 200 to 203, which fill sets afterwards; a later call would wipe
        // them.
        for (int r = 190; r <= 203; ++r) set(r, -1);
        int last = -1;
        for (int i = 0; i < nc; ++i)
            if (is_goalie(cl[i])) last = i;
        if (last >= 0) std::swap(cl[0], cl[last]);
        // Four players in a and two in cl make two pairs. The remaining places stay unset and end
        // as -1.
        const int pairs = std::min(na, nc);
        for (int i = 0; i < pairs; ++i) {
            set(183 + i, a[i]);
            set(177 + i, cl[i]);
        }
        last = -1;
        for (int i = 0; i < nb; ++i)
            if (is_goalie(b[i])) last = i;
        if (last >= 0) {
            std::swap(b[0], b[last]);
        } else {
            // With no goalie in the list an absent one takes the first place, which makes an empty
            // list one long.
            const int g = absent_goalie(s, -1);
            if (g >= 0) {
                if (nb == 0) nb = 1;
                b[0] = g;
            }
        }
        // Only the head may be a goalie. Another one is blanked and not removed, so the players
        // after him keep their places.
        for (int i = 0; i < nb; ++i) set(190 + i, i > 0 && is_goalie(b[i]) ? -1 : b[i]);
    }

    void fill() {
        std::fill(c, c + CINE_ROLES, kUnset);
        // 0: the featured player. The side is drawn whether it is needed or
        // not, so that the draws that follow never depend on the caption
        // manager's own choice.
        const int anySide = draw() % 2;
        if (f.injuryHandled) {
            set(0, -1);
        } else if (f.featuredEntity >= 0 && f.featuredEntity < 18 && f.featuredTeam >= 0 && f.featuredTeam < 2) {
            set(0, f.featuredTeam * 20 + f.featuredEntity);
        } else {
            set(0, line(anySide, 4));
        }
        // The first skater on the line of a randomly drawn side, or of the other side when that
        // entry is empty.
        const int r = draw() % 2;
        set(1, line(r, 0) >= 0 ? line(r, 0) : line(1 - r, 0));
        for (int i = 0; i < 3; ++i) set(2 + i, f.stars[i]);
        set(5, story);
        set(8, f.goalieOfRecord[s]);
        set(9, other_goalie(s, f.goalieOfRecord[s]));
        carriers(6, s, -1, true);
        set(10, f.goalieSlotHolder[s] != f.goalieOfRecord[s] ? f.goalieSlotHolder[s] : -1);
        line_roles(11, s);
        set(16, 42 + s);
        set(30, f.goon[s]); // the team lists leave the goon out
        set(56, f.hitVictim[s]);
        set(242, g_mem.injurer[o]);
        team_list(17, s);
        // 27-29: the resting, the story player first while the match goes on.
        for (int i = 0; i < 3; ++i) set(27 + i, resting(s, i, false));
        // A story player already among the three trades places: 3, 7, 9 with story 7 becomes 7, 3,
        // 9. Otherwise he displaces the first: story 12 gives 12, 7, 9.
        if (story >= 0 && !f.matchOver) {
            const int old = at(27);
            for (int i = 1; i < 3; ++i)
                if (at(27 + i) == story) set(27 + i, old);
            set(27, story);
        }
        set(34, f.goalieOfRecord[o]);
        set(35, other_goalie(o, f.goalieOfRecord[o]));
        carriers(31, o, at(34), false);
        line_roles(36, o);
        set(41, 42 + o);
        team_list(42, o);
        for (int i = 0; i < 3; ++i) set(52 + i, resting(o, i, true));
        int best, second;
        best_two(o, &best, &second);
        set(55, best);
        set(57, 42);
        team_list(58, 0);
        line_roles(68, 0);
        set(73, f.goalieOfRecord[0]);
        set(74, line(0, 6));
        const bool fight = f.fighter[0] >= 0;
        set(75, fight ? f.fighter[0] : -1);
        set(94, fight ? f.fighter[1] : -1);
        set(76, 43);
        team_list(77, 1);
        line_roles(87, 1);
        set(92, f.goalieOfRecord[1]);
        set(93, line(1, 6));
        set(95, 40);
        set(96, 41);
        set(97, 41);
        // Each group uses up random numbers, so moving one changes the random roles after it for
        // the same sequence.
        random_group(98, 0);
        random_group(106, 0);
        random_group(114, 1);
        random_group(122, 1);
        set(147, flagged(s, f.flag8));
        skaters_without(130, s, at(147));
        set(148, flagged(o, f.flag8));
        // The last flagged skater counts here, whereas flagged returns the first slot and looks at
        // goalies too.
        for (int side = 0; side < 2; ++side) {
            int last = -1;
            for (int slot = 0; slot < 18; ++slot)
                if (f.flag19[side][slot]) last = side * 20 + slot;
            set(149 + side, last);
        }
        random_group(151, s);
        random_group(159, o);
        // The fighter whose actor is present comes first, and fighter 0 when both are.
        if (f.fighterPresent[0] && f.fighter[0] >= 0) {
            set(167, f.fighter[0]), set(168, f.fighter[1]);
        } else if (f.fighterPresent[1] && f.fighter[1] >= 0) {
            set(167, f.fighter[1]), set(168, f.fighter[0]);
        } else {
            set(167, -1), set(168, -1);
        }
        // Any value but 1 counts as side 0, so the defending side is always 0 or 1 and can be used
        // as an index.
        const int shooting = f.shootingSide == 1 ? 1 : 0, defending = 1 - shooting;
        set(169, f.goalieOfRecord[defending]);
        set(170, f.lastPenalized);
        const int last = f.lastToucher, before = f.previousToucher;
        // Both touch roles look for substitutes on the last toucher's side, leaving out the
        // goalies of record. The second also avoids role 171, which therefore has to be set first.
        const int touchSide = last >= 0 && last < 40 ? last / 20 : -1;
        const int g0 = f.goalieOfRecord[0], g1 = f.goalieOfRecord[1];
        set(171, is_skater(last) ? last : touchSide >= 0 ? substitute(touchSide, g0, g1, -1) : -1);
        set(172, is_skater(before) ? before : touchSide >= 0 ? substitute(touchSide, at(171), g0, g1) : -1);
        set(173, g_mem.netLoose);
        set(174, g_mem.penaltyA);
        set(175, g_mem.penaltyB);
        set(176, g_mem.puckOnNetGoalie);
        line_change_lists();
        set(200, g_mem.hitA);
        set(201, g_mem.hitB);
        set(202, f.carriers[defending][0]);
        set(203, f.goalieOfRecord[defending]);
        set(204, 42 + defending);
        team_list(205, defending);
        set(215, f.lastPenalized);
        set(216, f.goalieOfRecord[shooting]);
        set(217, 42 + shooting);
        team_list(218, shooting);
        for (int i = 0; i < 5; ++i) set(228 + i, f.slotBytes[i]);
        best_two(s, &best, &second);
        set(233, best), set(234, second);
        best_two(o, &best, &second);
        set(235, best), set(236, second);
        set(237, f.expectation[s]);
        set(238, flagged(s, f.flag9));
        set(240, fight ? f.fighter[s == 0 ? 1 : 0] : -1);
        int other = -1;
        // The limit on tries ends the search even if the draws keep naming the story player; the
        // role is then -1.
        for (int tries = 0; tries < 64 && other < 0; ++tries) {
            const int p = s * 20 + draw() % 18;
            if (p != story) other = p;
        }
        set(241, other);
        skaters_without(243, o, at(148));
        set(260, f.expectation[s]);
        // These come from who holds each position on the ice, unlike line_roles, which follows the
        // line table.
        static const int kPos[5] = {4, 3, 5, 1, 2};
        for (int i = 0; i < 5; ++i) {
            set(261 + i, f.atPosition[0][kPos[i]]);
            set(266 + i, f.atPosition[1][kPos[i]]);
        }
        // From here on -1 is the single sign for nobody.
        for (int i = 0; i < CINE_ROLES; ++i)
            if (c[i] == kUnset) c[i] = -1;
    }
};

} // namespace

// Clearing the object as bytes works only while its members are plain data. Bytes of 255 read as
// -1 in a signed field of any width, which is needed wherever 0 would mean player 0. In lineup,
// 255 is an empty place.
CastFacts::CastFacts() {
    std::memset(this, 0, sizeof *this);
    std::memset(line, -1, sizeof line);
    std::memset(onIce, -1, sizeof onIce);
    std::memset(atPosition, -1, sizeof atPosition);
    std::memset(goalieOfRecord, -1, sizeof goalieOfRecord);
    std::memset(goalieSlotHolder, -1, sizeof goalieSlotHolder);
    std::memset(goon, -1, sizeof goon);
    std::memset(hitVictim, -1, sizeof hitVictim);
    std::memset(carriers, -1, sizeof carriers);
    std::memset(lineup, 255, sizeof lineup);
    std::memset(expectation, -1, sizeof expectation);
    std::memset(stars, -1, sizeof stars);
    std::memset(fighter, -1, sizeof fighter);
    lastPenalized = lastToucher = previousToucher = -1;
    featuredTeam = featuredEntity = -1;
    std::memset(slotBytes, 255, sizeof slotBytes);
}

// Any side but 1 counts as 0, and a slot outside 0 to 19 gives no story player; side 1, slot 5 is
// player 25. The roles are written straight into g_cast, so the previous cast is lost at once.
void CINE_FillCastWith(const CastFacts& facts, int side, int slot) {
    const int s = side == 1 ? 1 : 0;
    Filler fill{facts, s, 1 - s, slot, slot >= 0 && slot < 20 ? s * 20 + slot : -1, g_cast};
    fill.fill();
    // The lock holds a hit only until it has been cast; after that an ordinary hit may replace it.
    g_mem.hitLocked = false;
}

// With a set source the match is not read and the overlay panel is left alone.
void CINE_FillCast(int side, int slot) {
    CastFacts f;
    if (g_source) {
        g_source(&f);
    } else {
        CINE_GatherCastFacts(&f);
        if (!f.injuryHandled) OVMAN::HidePanel(3);
    }
    CINE_FillCastWith(f, side, slot);
}

int CINE_GetRole(int role) {
    return role >= 0 && role < CINE_ROLES ? g_cast[role] : -1;
}

// This is the live table and not a copy: the next fill rewrites it under the pointer.
const int32_t* CINE_Cast() {
    return g_cast;
}

// The source receives facts that start out as nobody, so it need fill in only what it uses. Null
// goes back to the match.
void CINE_SetCastSource(void (*source)(CastFacts*)) {
    g_source = source;
}

// The function must return non-negative numbers, since remainders of them become slots, and must
// reach enough different skaters, since random_group draws until its group is full.
void CINE_SetCastRandom(int (*d)()) {
    g_draw = d;
}

// After (3, 25, 1) a call with (4, 30, 0) is ignored until a fill lifts the lock. A pair with a -1
// leaves the stored players alone but still sets or clears the lock.
void CINE_SetLastHit(int a, int b, int lock) {
    if (lock == 0 && g_mem.hitLocked) return;
    if (a != -1 && b != -1) g_mem.hitA = a, g_mem.hitB = b;
    g_mem.hitLocked = lock != 0;
}

void CINE_SetNetLooseSkater(int actor) {
    g_mem.netLoose = actor;
}

void CINE_SetPenaltyPair(int a, int b) {
    g_mem.penaltyA = a, g_mem.penaltyB = b;
}

void CINE_SetPuckOnNetGoalie(int player) {
    g_mem.puckOnNetGoalie = player;
}

// A number out of range is ignored and the earlier injurer kept; 25 goes into the place of side 1.
void CINE_SetInjurer(int player) {
    if (player >= 0 && player < 40) g_mem.injurer[player / 20] = player;
}

void CINE_GetLastHit(int* a, int* b, int* lock) {
    *a = g_mem.hitA, *b = g_mem.hitB, *lock = g_mem.hitLocked;
}

// The cast, the source and the random function stay as they are.
void CINE_ResetIncidents() {
    g_mem = Incidents{};
}

int CINE_LineEntry(int side, int entry) {
    if (side < 0 || side > 1 || entry < 0 || entry > 6) return -1;
    // The match's line keeps the goalie in place 0 and positions 1-5 in
    // 1-5; the cast's keeps the goalie in entry 6 and the first skater in
    // entry 0 as well as in his position's entry.
    const int lineNo = std::clamp<int>(gTeams[side].currentLine, 0, LINE_COUNT - 1);
    // For side 1, entry 6 reads place 0, and an 18 found there gives player 38.
    const int place = LINE_GetTable(side).place[lineNo][entry == 6 ? 0 : entry == 0 ? 1 : entry];
    return place >= 0 && place < 20 ? side * 20 + place : -1;
}

// Works on fresh facts and copies them out whole at the end, so nothing that out held before
// survives.
void CINE_GatherCastFacts(CastFacts* out) {
    CastFacts f;
    const GameSetupRecord& setup = gGameSetup.setup;
    for (int s = 0; s < 2; ++s) {
        const MatchTeam& t = gTeams[s];
        for (int i = 0; i < 7; ++i) f.line[s][i] = int8_t(CINE_LineEntry(s, i));
        int n = 0;
        // Line players go in first, so substitute prefers them. The search drops the repeat that
        // entry 0 brings, and the -1 from the constructor ends the list.
        for (int i = 0; i < 7 && n < 12; ++i)
            if (f.line[s][i] >= 0 && gPlayers[f.line[s][i]].presence == 1 &&
                std::find(f.onIce[s], f.onIce[s] + n, f.line[s][i]) == f.onIce[s] + n)
                f.onIce[s][n++] = f.line[s][i];
        for (int slot = 0; slot < 20 && n < 12; ++slot) {
            const int p = s * 20 + slot;
            const MatchPlayer& mp = gPlayers[p];
            if (mp.presence == 1 && std::find(f.onIce[s], f.onIce[s] + n, p) == f.onIce[s] + n) f.onIce[s][n++] = int8_t(p);
            // If two players on the ice share a position code, the later slot is kept.
            if (mp.presence == 1 && mp.positionCode >= 1 && mp.positionCode <= 5) f.atPosition[s][mp.positionCode] = int8_t(p);
        }
        f.goalieOfRecord[s] = int8_t(t.goalieOfRecord);
        const int lineNo = std::clamp<int>(t.currentLine, 0, LINE_COUNT - 1);
        // Place 6 of the line stands in when the team has no goalie set. The role for this player
        // is filled only if he differs from the goalie of record.
        const int extra = LINE_GetTable(s).place[lineNo][6];
        f.goalieSlotHolder[s] = int8_t(t.goalie >= 0 ? t.goalie : extra >= 0 && extra < 20 ? s * 20 + extra : -1);
        f.goon[s] = int8_t(STORY_Builder() ? STORY_Builder()->Facts().goon[s] : -1);
        f.hitVictim[s] = int8_t(t.hitVictim);
        const int carrier = gMatch.carrier;
        f.carriers[s][0] = int8_t(carrier >= 0 && carrier / 20 == s ? carrier : -1);
        // The last to touch the puck is left out when he is also the carrier, so he is not listed
        // twice.
        f.carriers[s][1] = int8_t(t.lastTouch >= 0 && t.lastTouch != carrier ? t.lastTouch : -1);
        for (int slot = 0; slot < 20; ++slot) {
            const MatchPlayer& p = gPlayers[s * 20 + slot];
            f.lineup[s][slot] = setup.team[s].lineup[slot];
            // Clamped before it is narrowed, as 256 would otherwise turn into 0.
            f.presence[s][slot] = uint8_t(std::clamp(p.presence, 0, 255));
            // The seat gives 0 to 3, which leaves 4 for the hurt. It overrides the seat, so a hurt
            // player in the box no longer counts as being there.
            int status = std::clamp(p.seatState, 0, 3);
            if (INJURY_IsMustLeave(&p) > 0) status = 4;
            f.status[s][slot] = uint8_t(status);
            f.rating14[s][slot] = int16_t(RATING_Get(&p, 14, 0));
            const uint32_t flags = setup.team[s].entries[slot].flags;
            f.flag8[s][slot] = (flags & 256) != 0;
            f.flag9[s][slot] = (flags & 512) != 0;
            f.flag19[s][slot] = (flags & (1u << 19)) != 0;
        }
        f.expectation[s] = int8_t(STORY_Builder() ? STORY_Builder()->GetExpectationPlayer(s) : -1);
    }
    for (int i = 0; i < 3; ++i) f.stars[i] = gMatch.stars[i];
    int a = -1, b = -1;
    // Without a fight both fighters stay -1, which is what fill tests.
    if (FIGHT_GetFighters(&a, &b)) {
        f.fighter[0] = int8_t(a), f.fighter[1] = int8_t(b);
        f.fighterPresent[0] = FIGHT_GetFighterActor(0) >= 0;
        f.fighterPresent[1] = FIGHT_GetFighterActor(1) >= 0;
    }
    f.shootingSide = int8_t(gMatch.clockHeld ? gMatch.shooterSide & 1 : 0);
    const Actor* pen = MATCH_GetLastPenalized();
    // Indexes from 40 up belong to neither side's 20 players and become -1.
    f.lastPenalized = int8_t(pen && pen->index < 40 ? pen->index : -1);
    const MatchRunState& run = MATCH_RunState();
    f.lastToucher = int8_t(run.lastTouch >= 0 && run.lastTouch < 40 ? run.lastTouch : -1);
    f.previousToucher = int8_t(run.previousTouch >= 0 && run.previousTouch < 40 ? run.previousTouch : -1);
    for (int i = 0; i < 5; ++i) f.slotBytes[i] = setup.slotControllers[i];
    // A result of zero is what marks the match as over.
    f.matchOver = MATCH_EvaluateEnd() == 0;
    f.injuryHandled = gInjury.state != 0;
    int team = -1, entity = -1;
    // fill accepts this pair only if it names a skater of side 0 or 1; otherwise it features a
    // line skater.
    UGIMAN_PickEntity(&team, &entity, 0);
    f.featuredTeam = int8_t(team), f.featuredEntity = int8_t(entity);
    *out = f;
}
