/*
 * Scores a pass, a shot and a dump for the skater who holds the puck, then draws random numbers
 * against the scores to pick one. AI_DecisionTick keeps the shared state in gDecision current, and
 * the scoring functions read its masks together with the counts kept in each PlayerAIRecord, so
 * the tick has to run before the decision. AI_DecidePuckCarrier leads the way through: periods,
 * values, adjustment for zone and pressure, the draw, then the start of the move. The situation
 * kind picks a row of kKinds, which names the scoring function and the period for each option. The
 * goalie's outlet pass shares the two counters but chooses its receiver by position alone.
 */
#include "ai/carrier/carrier.h"

#include "ai/dist/dist.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/tactics/settings.h"
#include "ai/team/team.h"
#include "engine/math/vecmath.h"
#include "match/check/dekemove.h"
#include "match/collide/collide.h"
#include "match/log/matchlog.h"
#include "match/pass/pass.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/shot/play.h"
#include "match/records/records.h"
#include "match/state/state.h"
#include "shell/league/setup.h"

#include <cmath>
#include <cstdio>

DecisionState gDecision;

namespace {

// Both are lengths along attackY, which is 0 at centre and grows towards the goal being attacked,
// so the same lines at the player's own end are -kBlue and -kGoal.
constexpr int kBlue = 1412;
constexpr int kGoal = 4272;

// The balance record's carrier: an unsteady carrier passes sooner and
// shoots later.
float carrier_balance() {
    // A factor of 1.0 leaves the scores alone; 0.9 adds 20 to a pass in pass_general and takes 50
    // off a shot in shot_general.
    return PLAYER_GetBalanceFactor(BALANCE_Carrier());
}

enum PassFn { PASS_NONE, PASS_GENERAL, PASS_BREAKOUT, PASS_NEUTRAL };
// SHOT_NONE and SHOT_ZERO both reach the default case of run_shot and score 0.
enum ShotFn { SHOT_NONE, SHOT_GENERAL, SHOT_EMPTYNET, SHOT_ZERO };
enum DumpFn { DUMP_NONE, DUMP_POINT, DUMP_POINTDEEP, DUMP_DEFENCE, DUMP_SHORTHANDED };

// The periods stand in the order pass, shot, dump. A period of 0 switches an option off even when
// the row names a function for it.
struct KindRow {
    PassFn pass;
    ShotFn shot;
    DumpFn dump;
    int periods[3];
};

// The kind is the index here, and the bound of 15 is repeated in each function that takes a kind,
// so a new row needs those checks changed too. In row 0 pass and shot are scored every 10 ticks
// and the dump every 15, so all three meet on every 30th tick.
const KindRow kKinds[15] = {
    {PASS_GENERAL, SHOT_GENERAL, DUMP_POINT, {10, 10, 15}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_DEFENCE, {6, 6, 6}},
    {PASS_BREAKOUT, SHOT_ZERO, DUMP_SHORTHANDED, {6, 6, 6}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_POINTDEEP, {6, 6, 6}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_NONE, SHOT_NONE, DUMP_NONE, {6, 0, 0}},
    {PASS_NONE, SHOT_EMPTYNET, DUMP_NONE, {0, 6, 0}},
    {PASS_NEUTRAL, SHOT_ZERO, DUMP_SHORTHANDED, {6, 0, 6}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
    {PASS_GENERAL, SHOT_GENERAL, DUMP_NONE, {6, 6, 0}},
};

PlayerAIRecord* rec(const MatchPlayer* p) {
    return PLAYER_AI(p);
}

Actor* actor_of(const MatchPlayer* p) {
    return p ? PLAYER_Actor(p) : nullptr;
}

int64_t sq_actors(const Actor* a, const Actor* b) {
    return AI_DistanceSquared(a, b);
}

TeamAIRecord* team_ai(const MatchPlayer* p) {
    return TEAM_AI(PLAYER_Team(p));
}

TeamAIRecord* opponents_ai(const MatchPlayer* p) {
    return TEAM_AI(PLAYER_Opponents(p));
}

// Zero counts with the negative side: 0 and -5 are on the same side, 0 and 5 are not.
bool same_side_x(int32_t a, int32_t b) {
    return (a > 0) == (b > 0);
}

int round_int(float v) {
    return int(std::lround(v));
}

// The projection of r on the segment p-q: -1 before p, 1 beyond q, 0 on it;
// the squared distance from r to its projection.
int segment_test(float px, float py, float qx, float qy, float rx, float ry, float* squared) {
    const float p[2] = {px, py}, q[2] = {qx, qy}, r[2] = {rx, ry};
    return AI_SegmentTest(p, q, r, squared);
}

int skaters(const TeamAIRecord* t) {
    return t ? t->skaterCount : 0;
}

// The opponents' puck chaser for the openness test: the head of their
// puck-distance list, the next one when the head is their goalie.
const MatchPlayer* opponents_puck_head(const MatchPlayer* p) {
    const TeamAIRecord* o = opponents_ai(p);
    if (!o || o->listCount == 0) return nullptr;
    const MatchPlayer* head = o->lists[1][0];
    // Slot 0 is the goalie's. If he is the only one listed the result is null, and openness then
    // gives no bonus for a hard shot.
    if (rec(head) && rec(head)->slot == 0) return o->listCount > 1 ? o->lists[1][1] : nullptr;
    return head;
}

int openness(const MatchPlayer* p) {
    const PlayerAIRecord* ai = rec(p);
    const Actor* a = actor_of(p);
    int v = 0;
    if (ACTOR_HasAccurateShot(a) && (ai->zoneFlags & (ZONE_NEARSLOT | ZONE_SLOT))) v += 300;
    if (ACTOR_HasHardShot(a)) {
        const MatchPlayer* head = opponents_puck_head(p);
        // 518400 is 720 squared: the hard shot earns its bonus only when the opponent heading the
        // puck list is more than 720 away from this player.
        if (head && sq_actors(actor_of(head), a) > 518400) v += 350;
    }
    return v;
}

// The first matching zone flag decides, so the order of the tests matters when several are set. A
// receiver at the point is worth 250 only while the carrier is deeper than 2852 (1412 + 1440),
// otherwise 50.
int receiver_value(const MatchPlayer* r, const MatchPlayer* c) {
    const uint32_t z = rec(r)->zoneFlags;
    int v;
    if (z & ZONE_POINT)
        v = rec(c)->attackY > kBlue + 1440 ? 250 : 50;
    else if (z & ZONE_HIGHSLOT)
        v = 125;
    else if (z & ZONE_NEARSLOT)
        v = 650;
    else if (z & ZONE_SLOT)
        v = 100;
    else
        v = 50;
    return v + openness(r);
}

// A receiver short of the blue line scores 0. Example: a receiver near the slot with no openness
// bonus gives 650, a carrier in the slot on the other side adds 200, a balance factor of 0.9 adds
// 20, tendency 8 takes 40 and one defender on the path takes 150, which leaves 680. The result can
// be negative; AI_AdjustValues raises it to 0 at the end.
int pass_general(const MatchPlayer* r, const MatchPlayer* c) {
    const PlayerAIRecord* ra = rec(r);
    const PlayerAIRecord* ca = rec(c);
    if (ra->attackY < kBlue) return 0;
    int v = receiver_value(r, c);
    if (ca->attackY - ra->attackY > 720) v -= 100;
    if ((ca->zoneFlags & ZONE_SLOT) && !same_side_x(ra->attackX, ca->attackX)) v += 200;
    v += round_int((1.0f - carrier_balance()) * 200.0f);
    v -= 5 * AI_TendencyA(c);
    // This count is renewed by refresh_support for one teammate a tick, so it can be several ticks
    // old.
    v -= 150 * ra->scratch[AI_SCRATCH_PATHDEFENDERS];
    return v;
}

int pass_breakout(const MatchPlayer* r, const MatchPlayer* c, bool neutral) {
    const PlayerAIRecord* ra = rec(r);
    const PlayerAIRecord* ca = rec(c);
    // AI_BestPassValue has just cleared passValue, so the sum starts from 0 and the early returns
    // below mean no value.
    int v = ra->passValue;
    if (ra->scratch[AI_SCRATCH_PATHDEFENDERS] > 1 || ra->attackY - ca->attackY < 240) return v;
    if (neutral && (MATCH_SetupRecord().rules & 0x200) && ra->attackY > kBlue) return v;
    // With an opponent in one of the directions of 0x83 a receiver on the carrier's side scores
    // 450 + 450 = 900 and one on the other side 450 + 225 = 675; without one the scores are 600
    // and 450.
    const int add = (gDecision.nearMask & 0x83) ? 450 : 300;
    v += add;
    v += same_side_x(ra->attackX, ca->attackX) ? add : add / 2;
    return v;
}

int run_pass(PassFn fn, const MatchPlayer* r, const MatchPlayer* c) {
    switch (fn) {
    case PASS_GENERAL: return pass_general(r, c);
    case PASS_BREAKOUT: return pass_breakout(r, c, false);
    case PASS_NEUTRAL: return pass_breakout(r, c, true);
    default: return 0;
    }
}

// Example: near the slot 650, tendency 8 adds 40, one opponent near the path takes 75 and a
// balance factor of 0.9 takes 50, which gives 565. The clamp to 0..1000 keeps the score on the
// scale of the draw, and it turns the -1000 from behind the goal line into 0 unless the bonuses
// outweigh it.
int shot_general(const MatchPlayer* c) {
    const PlayerAIRecord* ca = rec(c);
    const uint32_t z = ca->zoneFlags;
    int spot;
    if (z & ZONE_POINT)
        spot = 50;
    else if (z & ZONE_HIGHSLOT)
        spot = 125;
    else if (z & ZONE_NEARSLOT)
        spot = 650;
    else if (z & ZONE_SLOT)
        spot = 100;
    else if (z & ZONE_BEHINDGOALLINE)
        spot = -1000;
    else
        spot = 50;
    spot += openness(c);
    const TeamAIRecord* t = team_ai(c);
    int v = spot + 5 * AI_TendencyA(c) + 100 * (t ? t->shootingBonus : 0) - 75 * ca->scratch[AI_SCRATCH_NEARPATH] -
            round_int((1.0f - carrier_balance()) * 500.0f);
    return v < 0 ? 0 : (v > 1000 ? 1000 : v);
}

// The two slot flags are tested before the distance bands, so attackY matters only outside those
// zones. The spot value stands if slot 0 of the opponents is empty; a goalie on the line of the
// shot cuts it to 0.
int shot_empty_net(const MatchPlayer* c) {
    const PlayerAIRecord* ca = rec(c);
    int v;
    if (ca->zoneFlags & ZONE_NEARSLOT)
        v = 1000;
    else if (ca->zoneFlags & ZONE_SLOT)
        v = 300;
    else if (ca->attackY < -kBlue)
        v = 0;
    else if (ca->attackY < 0)
        v = 50;
    else if (ca->attackY < kBlue)
        v = 100;
    else if (ca->attackY > kGoal)
        v = 0;
    else
        v = 75;
    const TeamAIRecord* o = opponents_ai(c);
    const MatchPlayer* g = o ? o->slots[0] : nullptr;
    if (!g) return v;
    const PlayerAIRecord* ga = rec(g);
    const int32_t p[2] = {ca->attackX, ca->attackY}, q[2] = {0, 4176}, r[2] = {ga->mirrorX, ga->mirrorY};
    int32_t sq = 0;
    // The threshold is in squared units, as the goalie test always had it.
    if (AI_SegmentTestI(p, q, r, &sq) != 0 || sq >= 240) return v;
    return 0;
}

int run_shot(ShotFn fn, const MatchPlayer* c) {
    switch (fn) {
    case SHOT_GENERAL: return shot_general(c);
    case SHOT_EMPTYNET: return shot_empty_net(c);
    default: return 0;
    }
}

int dump_point_deep(const MatchPlayer* c) {
    const PlayerAIRecord* ca = rec(c);
    if (ca->zoneFlags & ZONE_SLOT) return 0;
    const TeamAIRecord* t = team_ai(c);
    // The head of lists[2] has to be at attackY 2352 (4272 - 1920) or deeper for the dump to be
    // worth more than 50. He may be the carrier himself.
    if (!t || t->listCount == 0 || rec(t->lists[2][0])->attackY < kGoal - 1920) return 50;
    const bool point = (ca->zoneFlags & ZONE_POINT) != 0;
    if (std::abs(ca->attackX) > 960) return point ? 650 : 350;
    return point ? 400 : 100;
}

// Scores 0 when no opponent is within the wide range. Example: position 1 with an opponent close
// starts at 300, the middle strip halves it to 150, and being deeper than 2352 halves it again to
// 75.
int dump_defence(const MatchPlayer* c) {
    const PlayerAIRecord* ca = rec(c);
    if (gDecision.wideMask == 0 || (ca->zoneFlags & ZONE_SLOT)) return 0;
    int v;
    if (ca->position == 1 || ca->position == 2)
        v = gDecision.nearMask ? 300 : 150;
    else if (gDecision.wideMask & 0x83)
        v = gDecision.nearMask ? 100 : 50;
    else
        return 0;
    if (ca->attackX >= -959 && ca->attackX < 960) v /= 2;
    if (ca->attackY > kGoal - 1920) v /= 2;
    return v;
}

int dump_short_handed(const MatchPlayer* c) {
    const PlayerAIRecord* ca = rec(c);
    // These are skater counts, so a missing record counts as 0. Example: three against five with
    // position 1 scores 5 + 50 + 75 = 130.
    const int own = skaters(team_ai(c)), other = skaters(opponents_ai(c));
    if (ca->attackOption == 4 || own > other || gPlayCheck.offsidePending || (ca->attackY < 0 && !gDecision.nearMask) ||
        !gDecision.wideMask)
        return 0;
    int v = (ca->position == 1 || ca->position == 2) ? 5 : 0;
    if (own < other) v += 50;
    if (own <= other - 2) v += 75;
    return v;
}

int run_dump(DumpFn fn, const MatchPlayer* c) {
    switch (fn) {
    // Tactics value 4 hands over to the same rule as DUMP_POINTDEEP; with other values the dump is
    // worth something only under close pressure.
    case DUMP_POINT:
        if (TEAM_TacticsByte(PLAYER_Team(c), TACTICS_POINT) == 4) return dump_point_deep(c);
        return gDecision.nearMask ? 100 : 0;
    case DUMP_POINTDEEP: return dump_point_deep(c);
    case DUMP_DEFENCE: return dump_defence(c);
    case DUMP_SHORTHANDED: return dump_short_handed(c);
    default: return 0;
    }
}

// The opponents' masks round a position of the player's attacking frame.
void pressure_masks(const MatchPlayer* p, int32_t nearRange, int32_t wideRange, uint8_t* nearMask, uint8_t* wideMask) {
    *nearMask = *wideMask = 0;
    const PlayerAIRecord* ai = rec(p);
    const TeamAIRecord* o = opponents_ai(p);
    if (!ai || !o) return;
    for (int i = 0; i < o->onIceCount; ++i) {
        const PlayerAIRecord* oa = rec(o->onIce[i]);
        if (!oa || oa->slot == 0) continue;
        const int32_t dx = oa->mirrorX - ai->attackX, dy = oa->mirrorY - ai->attackY;
        // The mirror coordinates put the opponent into this player's attacking frame, so the two
        // positions can be compared directly. Two opponents in the same direction set the same
        // bit: a mask tells where pressure comes from, not how many bring it.
        const uint8_t bit = uint8_t(1u << AI_DirectionClass(ai->attackX, ai->attackY, oa->mirrorX, oa->mirrorY));
        // The range is a square, not a circle: an opponent 380 off on both axes is inside 384
        // although he is about 537 away.
        if (std::abs(dx) <= nearRange && std::abs(dy) <= nearRange) *nearMask |= bit;
        if (std::abs(dx) <= wideRange && std::abs(dy) <= wideRange) *wideMask |= bit;
    }
}

// Takes the teammates in turn, one a tick, starting after the last one served and stepping over
// the carrier. With six on the ice and one of them carrying, each teammate is renewed every fifth
// tick. The carrier's own counts are not touched here.
void refresh_support() {
    MatchPlayer* last = gDecision.support;
    // Cleared before the early returns, so that support never names a teammate who was not
    // refreshed this tick.
    gDecision.support = nullptr;
    TeamAIRecord* t = TEAM_AI(gPossession.team);
    if (!t || t->onIceCount <= 1) return;
    MatchPlayer* carrier = gPossession.carrier;
    int at = 0;
    for (int i = 0; last && i < t->onIceCount; ++i)
        if (t->onIce[i] == last) at = i + 1;
    // Past the end, the turn wraps to the start: after index 5 of six comes index 0. A last
    // teammate who has left the ice is not found, which also restarts at 0.
    if (at >= t->onIceCount) at = 0;
    if (t->onIce[at] == carrier) at = (at + 1) % t->onIceCount;
    MatchPlayer* pick = t->onIce[at];
    if (pick == carrier) return;
    gDecision.support = pick;
    PlayerAIRecord* ai = rec(pick);
    int counts[4];
    TEAM_CountPressure(pick, gPossession.team, counts);
    ai->scratch[AI_SCRATCH_NEARPATH] = counts[1];
    ai->widePathCount = counts[3];
    ai->spare = counts[2];
    // Without a carrier there is no path to measure, and the teammate keeps his earlier defender
    // count.
    if (carrier) {
        int path[3];
        TEAM_CountPathDefenders(carrier, pick, gPossession.team, path);
        ai->scratch[AI_SCRATCH_PATHDEFENDERS] = path[1];
    }
    pressure_masks(pick, 240, 384, &ai->nearMask, &ai->wideMask);
}

bool heads_depth_list(const MatchPlayer* p) {
    const TeamAIRecord* t = team_ai(p);
    return t && t->listCount > 0 && t->lists[2][0] == p;
}

} // namespace

// At 8 this adds 40 to a shot and takes 40 from a general pass, and its term in AI_AdjustValues
// comes to 0.
int AI_TendencyA(const MatchPlayer*) {
    return 8;
}
int AI_TendencyB(const MatchPlayer*) {
    return 8;
}
// Class 2 selects the rule in AI_CarrierPressureStep that takes 15 for each opponent counted.
int AI_HandlingClass(const MatchPlayer*) {
    return 2;
}

void TEAM_CountPressure(const MatchPlayer* player, const MatchTeam*, int out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    const PlayerAIRecord* ai = rec(player);
    if (!ai) return;
    const float px = float(ai->attackX), py = float(ai->attackY);
    // The first pass takes teammates by their attack coordinates, the second opponents by their
    // mirror coordinates, so both are measured in the player's frame.
    for (int pass = 0; pass < 2; ++pass) {
        const TeamAIRecord* t = pass == 0 ? team_ai(player) : opponents_ai(player);
        for (int i = 0; t && i < t->onIceCount; ++i) {
            const MatchPlayer* o = t->onIce[i];
            const PlayerAIRecord* oa = rec(o);
            if (o == player || oa->slot == 0) continue;
            const float x = float(pass == 0 ? oa->attackX : oa->mirrorX);
            const float y = float(pass == 0 ? oa->attackY : oa->mirrorY);
            float sq;
            // Skaters whose projection falls behind the player or beyond the goal are not in his
            // way and are left out, however near they are.
            if (segment_test(px, py, 0.0f, float(kGoal), x, y, &sq) != 0) continue;
            if (pass == 0) {
                if (sq < 57600.0f) ++out[0];
            } else {
                if (sq < 57600.0f) ++out[1];
                // 57600 is 240 squared and 518400 is 720 squared, so an opponent within 240 is
                // counted in out[1] and in out[3] as well.
                if (sq < 518400.0f) ++out[3];
            }
        }
    }
    out[2] = out[0] + out[1];
}

void TEAM_CountPathDefenders(const MatchPlayer* from, const MatchPlayer* to, const MatchTeam* team, int out[3]) {
    out[0] = out[1] = out[2] = 0;
    const TeamAIRecord* o = TEAM_AI(TEAM_Other(team));
    const PlayerAIRecord* fa = rec(from);
    const PlayerAIRecord* ta = rec(to);
    if (!o || !fa || !ta) return;
    for (int i = 0; i < o->onIceCount; ++i) {
        const MatchPlayer* d = o->onIce[i];
        const PlayerAIRecord* da = rec(d);
        if (da->slot == 0) continue;
        const Actor* a = actor_of(d);
        float sq;
        // 82944 is 288 squared. The two distance tests catch a defender standing just behind the
        // passer or past the receiver, where the segment test alone would miss him. The tests are
        // joined by "or", so a defender who meets several still counts once.
        if (sq_actors(a, actor_of(from)) < 82944 || sq_actors(a, actor_of(to)) < 82944 ||
            (segment_test(float(fa->attackX), float(fa->attackY), float(ta->attackX), float(ta->attackY),
                          float(da->mirrorX), float(da->mirrorY), &sq) == 0 &&
             sq < 82944.0f))
            ++out[1];
    }
    out[2] = out[1];
}

int TEAM_CountOpponentsNear(const MatchPlayer* player, int range, uint8_t out[4]) {
    // Cleared before the checks on the records, so a caller who gets 0 back also reads zero
    // quadrant counts.
    if (out) out[0] = out[1] = out[2] = out[3] = 0;
    const PlayerAIRecord* ai = rec(player);
    const TeamAIRecord* o = opponents_ai(player);
    if (!ai || !o) return 0;
    int count = 0;
    for (int i = 0; i < o->onIceCount; ++i) {
        const PlayerAIRecord* oa = rec(o->onIce[i]);
        if (oa->slot == 0) continue;
        const int32_t dx = oa->mirrorX - ai->attackX, dy = oa->mirrorY - ai->attackY;
        if (std::abs(dx) > range || std::abs(dy) > range) continue;
        ++count;
        if (out) ++out[AI_QuadrantClass(dx, dy)];
    }
    return count;
}

void AI_ResetDecision() {
    gDecision = DecisionState{};
}

// Unlike the full reset this leaves the masks and support alone, so the round of teammates in
// refresh_support goes on where it was.
void AI_ResetDecisionClock() {
    gDecision.clock = 0;
    gDecision.outletCounter = 0;
}

void AI_DecisionTick() {
    // After a reset the first tick makes the clock 1, so an option with period 10 next comes due
    // at 10.
    ++gDecision.clock;
    ++gDecision.outletCounter;
    refresh_support();
    // Cleared first, so that without a carrier the masks read as no pressure instead of keeping
    // those of the last one.
    gDecision.nearMask = gDecision.wideMask = 0;
    MatchPlayer* c = gPossession.carrier;
    if (c && c->index < 40 && rec(c)) pressure_masks(c, 384, 720, &gDecision.nearMask, &gDecision.wideMask);
}

void AI_CarrierPressureStep() {
    MatchPlayer* c = gPossession.carrier;
    if (!c || c->index >= 40 || !rec(c)) return;
    PlayerAIRecord* ai = rec(c);
    // The lock is held for a computer carrier while the step runs.
    const Actor* a = actor_of(c);
    const bool locked = a && a->user < 0;
    const bool was = AI_IsSetPlayLocked();
    if (locked) AI_SetSetPlayLock(true);
    const int c480 = TEAM_CountOpponentsNear(c, 480, nullptr);
    // The 720 box contains the 480 box, so a near opponent weighs in both counts. Example for
    // class 2: one opponent at 300 and one at 600 give counts of 1 and 2, and a score of 100 - 15
    // * 3 = 55. The score has no floor and can go below 0.
    const int c720 = TEAM_CountOpponentsNear(c, 720, nullptr);
    const int h = AI_HandlingClass(c);
    int score;
    if (h <= 1)
        score = (4 - c480 - c720) * 25;
    else if (h == 2)
        score = 100 - 15 * (c480 + c720);
    else if (h == 3)
        score = 100 - 10 * c480 - 5 * c720;
    else
        score = 100 - 3 * c480 - 2 * c720;
    ai->pressureScore = score;
    ai->nearCount = c720;
    ai->pressureSpare = 0;
    // AI_DecisionTick advances this counter too, so a tick on which both run moves the goalie's
    // outlet pass two steps nearer.
    ++gDecision.outletCounter;
    // The earlier state is put back rather than plain false, so a lock that was already held stays
    // held.
    if (locked) AI_SetSetPlayLock(was);
}

void AI_DecisionPeriods(int kind, int periods[3]) {
    // A kind outside the table gives three zeros, which means that nothing is evaluated.
    for (int i = 0; i < 3; ++i) periods[i] = kind >= 0 && kind < 15 ? kKinds[kind].periods[i] : 0;
}

int AI_BestPassValue(int kind, MatchPlayer* carrier, MatchPlayer** receiver) {
    if (receiver) *receiver = nullptr;
    TeamAIRecord* t = team_ai(carrier);
    if (!t || kind < 0 || kind >= 15) return 0;
    // Every slot is cleared, the carrier's included, so that no value from an earlier evaluation
    // can win the comparison below. If the carrier is not an active skater the values stay at 0.
    for (MatchPlayer* p : t->slots)
        if (p) rec(p)->passValue = 0;
    const Actor* ca = actor_of(carrier);
    if (AI_IsActiveSkater(ca)) {
        const int octant = AI_AngleToOctant(ca->trajectory ? ca->trajectory->m_facing.Get() : 0.0f);
        for (MatchPlayer* p : t->slots) {
            if (!p || p == carrier) continue;
            PlayerAIRecord* ra = rec(p);
            int v = run_pass(kKinds[kind].pass, p, carrier);
            const Actor* a = actor_of(p);
            if (ca->trajectory && a && a->trajectory) {
                int cls = AI_DirectionClass(ca->trajectory->m_roundedX, ca->trajectory->m_roundedY,
                                              a->trajectory->m_roundedX, a->trajectory->m_roundedY);
                // A receiver whose direction class differs from the carrier's facing octant by
                // more than 2 keeps half his value: 680 becomes 340, and 675 becomes 338 because
                // the half taken off is rounded down.
                if (std::abs(octant - cls) > 2) v -= v / 2;
            }
            ra->passValue = v;
        }
    }
    MatchPlayer* best = AI_BestPlayer(AI_CMP_PASSVALUE, t->slots, ONICE_SLOTS);
    if (receiver) *receiver = best;
    return best ? rec(best)->passValue : 0;
}

int AI_ShotValue(int kind, MatchPlayer* carrier) {
    return kind >= 0 && kind < 15 ? run_shot(kKinds[kind].shot, carrier) : 0;
}

int AI_DumpValue(int kind, MatchPlayer* carrier) {
    return kind >= 0 && kind < 15 ? run_dump(kKinds[kind].dump, carrier) : 0;
}

void AI_ZonePenalties(MatchPlayer* carrier, int* passPenalty, int* shotPenalty) {
    const PlayerAIRecord* ca = rec(carrier);
    // 0xC7 covers the same five directions that AI_AdjustValues tests one by one.
    const bool m = (gDecision.nearMask & 0xC7) != 0;
    const int s0 = m ? 156 : 0, p0 = m ? 206 : 0;
    const int y = ca->attackY;
    if (ca->widePathCount == 0) {
        *passPenalty = p0 + (heads_depth_list(carrier) ? 400 : 0);
        *shotPenalty = s0 + 900 * (kGoal - y) / (kGoal - kBlue);
    } else if (ca->widePathCount == 1) {
        *passPenalty = p0 + 50;
        *shotPenalty = s0 + 400 * (kGoal - y) / (kGoal - kBlue);
    } else {
        *passPenalty = p0;
        *shotPenalty = s0;
    }
}

void AI_AdjustValues(MatchPlayer* mp, int* P, int* S, int* D) {
    const PlayerAIRecord* ai = rec(mp);
    if (ai->attackY < kBlue) {
        // The raise is half in integer steps, so 300 becomes 450. A value not evaluated this tick
        // is 0 and stays 0.
        if (gDecision.nearMask & (0x01 | 0x02 | 0x04 | 0x40 | 0x80)) {
            *P += *P / 2;
            *S += *S / 2;
            *D += *D / 2;
        }
        // Each tendency moves the pass by at most 50 over its range of 0 to 16. With both at 8
        // nothing changes.
        if (*P > 0) *P += (AI_TendencyA(mp) - 8) * 50 / 8 + (8 - AI_TendencyB(mp)) * 50 / 8;
        // A zone-entry role takes over once the puck is over the line, while
        // the carrier himself may still trail it: his shot is valued by the
        // same distance rule as one from the line, or he would shoot from
        // the neutral zone as freely as from the slot.
        if (*S != 0) {
            int passPenalty, shotPenalty;
            AI_ZonePenalties(mp, &passPenalty, &shotPenalty);
            *S -= shotPenalty;
        }
    } else {
        int passPenalty, shotPenalty;
        AI_ZonePenalties(mp, &passPenalty, &shotPenalty);
        // Past the goal line the distance part is negative, so without this test a shot that was
        // not evaluated could gain a value.
        if (*S != 0) *S -= shotPenalty;
        if (*P != 0) *P -= passPenalty;
    }
    // The dump needs no floor, since the dump functions return 0 or more.
    if (*P < 0) *P = 0;
    if (*S < 0) *S = 0;
}

// The options are tried one after another, so a later one gets only what the earlier ones leave.
// With P 600, S 400 and D 100 the chances are 60% pass, 16% shot, 2.4% dump and 21.6% nothing.
// Even three zero values use up three draws, so skipping the call on an idle tick would shift the
// random sequence.
int AI_DrawDecision(int P, int S, int D) {
    if (P >= S) {
        if (RAND_Next(1000) < P) return DECIDE_PASS;
        if (RAND_Next(1000) >= S) return RAND_Next(1000) < D ? DECIDE_DUMP : DECIDE_NOTHING;
        return DECIDE_SHOT;
    }
    if (RAND_Next(1000) >= S) {
        if (RAND_Next(1000) < P) return DECIDE_PASS;
        return RAND_Next(1000) < D ? DECIDE_DUMP : DECIDE_NOTHING;
    }
    return DECIDE_SHOT;
}

int AI_DecidePuckCarrier(int kind, PlayerAIRecord* ai, MatchPlayer* mp, Actor* actor) {
    if (kind < 0 || kind >= 15 || !ai || !mp || !actor) return DECIDE_NOTHING;
    int periods[3];
    AI_DecisionPeriods(kind, periods);
    // Under close pressure, or deeper than 3312, he decides about twice as often: 15 becomes 7 and
    // 6 becomes 3. A period of 1 is left alone because halving it would give 0 and switch the
    // option off.
    if (gDecision.nearMask != 0 || ai->attackY > kGoal - 960)
        for (int& p : periods)
            if (p > 1) p /= 2;
    MatchPlayer* receiver = nullptr;
    int P = 0, S = 0, D = 0;
    // The test for a non-zero period comes first because it also guards the remainder against
    // division by zero. An option that is not due keeps the value 0.
    if (periods[0] && gDecision.clock % periods[0] == 0) P = AI_BestPassValue(kind, mp, &receiver);
    if (periods[1] && gDecision.clock % periods[1] == 0) S = AI_ShotValue(kind, mp);
    if (periods[2] && gDecision.clock % periods[2] == 0) D = AI_DumpValue(kind, mp);
    AI_AdjustValues(mp, &P, &S, &D);
    int result = AI_DrawDecision(P, S, D);
    switch (result) {
    case DECIDE_PASS:
        // A pass drawn on a tick whose pass value was not evaluated has no
        // receiver: nothing starts.
        if (!receiver) return DECIDE_NOTHING;
        PASS_StartTo(actor, actor_of(receiver), 0);
        break;
    case DECIDE_DUMP: SHOT_StartDump(actor, 8); break;
    case DECIDE_SHOT: {
        const TeamAIRecord* t = team_ai(mp);
        const Actor* net = actor->attackDir ? gNet45 : gNet44;
        const int64_t d2 = sq_actors(actor, net);
        // The deke replaces the shot only between 480 and 1152 from the net, and only inside that
        // window is the extra random number drawn.
        if (t && t->goalieNearNet == 1 && d2 >= 480 * 480 && d2 <= 1152 * 1152) {
            // Out of 1000, so a rating of 80 or less dekes 20% of the time and a higher one 40%.
            const int limit = mp->ratings.effective[7] < 81 ? 200 : 400;
            if (RAND_Next(1000) < limit) {
                MOVE_StartDeke(actor, 2);
                break;
            }
        }
        // SHOT_Start stands first in the test so that the shot is started even when the log is
        // closed.
        if (SHOT_Start(actor) && MATCHLOG_IsOpen()) {
            // Where the computer's shots come from: "offence shot SIDE P X Y"
            // (the shooter's attacking frame).
            char line[80];
            const PlayerAIRecord* ai = PLAYER_AI(mp);
            std::snprintf(line, sizeof line, "offence shot %d %d %d %d", mp->index / 20, mp->index,
                          ai ? int(ai->attackX) : 0, ai ? int(ai->attackY) : 0);
            MATCHLOG_Text(gMatch.tick, line);
        }
        break;
    }
    default: break;
    }
    // The result names what was drawn, not what began: a deke also returns DECIDE_SHOT.
    return result;
}

int AI_GoalieOutletPass(PlayerAIRecord*, MatchPlayer* goalie, MatchTeam* team) {
    if (gDecision.clock < 30 || gDecision.outletCounter < 10) return 0;
    // Set back before the checks below, so a refused attempt has to wait for the counter to reach
    // 10 again as well.
    gDecision.outletCounter = 1;
    TeamAIRecord* t = TEAM_AI(team);
    TeamAIRecord* o = TEAM_AI(TEAM_Other(team));
    if (!t || !o || !goalie) return 0;
    for (int i = 0; i < o->listCount; ++i) {
        const PlayerAIRecord* oa = rec(o->lists[2][i]);
        // The loop relies on lists[2] starting with the opponent deepest in the goalie's end.
        // Those below -3552 (720 - 4272) are close to his goal, and one of them in the middle
        // strip cancels the pass; the first one farther out ends the search.
        if (oa->mirrorY >= 720 - kGoal) break;
        if (oa->mirrorX > -720 && oa->mirrorX < 720) return 0;
    }
    int entry = TEAM_TacticsDepth(team);
    if (skaters(t) > skaters(o)) entry += 2;
    if (skaters(t) < skaters(o)) entry -= 2;
    // The clamp keeps the index inside kDepth after the shift by 2. Tactics depth 2 at even
    // strength allows receivers up to 960 - 4272 = -3312; one skater more makes the entry 4 and
    // moves the limit to -1392.
    entry = entry < 0 ? 0 : (entry > 4 ? 4 : entry);
    static const int kDepth[5] = {720, 720, 960, 2160, 2880};
    const int depth = kDepth[entry] - kGoal;
    MatchPlayer* kept = nullptr;
    for (int i = 0; i < t->listCount; ++i) {
        MatchPlayer* p = t->lists[0][i];
        const PlayerAIRecord* pa = rec(p);
        if (pa->slot == 0) continue;
        // The search stops at the first teammate who is too far up or has a defender on his path,
        // and the last one accepted before him gets the pass. Teammates listed after that point
        // are not looked at, even if they are open.
        if (pa->attackY > depth || pa->scratch[AI_SCRATCH_PATHDEFENDERS] != 0) break;
        kept = p;
    }
    if (!kept) return 0;
    PASS_StartTo(actor_of(goalie), actor_of(kept), 0);
    return 1;
}
