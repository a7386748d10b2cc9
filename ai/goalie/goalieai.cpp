/*
 * Picks one course of action for the goalie in a fixed order of priority, most courses ending the
 * tick with an early return. GOALIE_Behave tries the lifted-puck watch, then carrying, then the
 * rush, and falls through to the planned save and GOALIE_Update. The GoalieRecord keeps the watch,
 * the out-of-net flag and the planned spot between ticks, so an early return must leave them fit
 * for the next one. Most geometry is done in his defending frame, where his own net lies at +y,
 * and turned back to world before a skating order.
 */
#include "ai/goalie/goalieai.h"

#include "ai/carrier/carrier.h"
#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/choreo/choreo.h"
#include "match/gevent/gevent.h"
#include "match/goalie/goalie.h"
#include "match/play/play.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kGoal = 4272.0f;
constexpr float kWatchHeight = 267.0f;
// The one animation during which GOALIE_Behave lets him keep a puck it would otherwise make him
// release.
constexpr int32_t kCatch = GOALIE_ANIM(0x0f, 0x17);

// Multiplying a world x or y by this gives his defending frame, and multiplying again gives world
// back. With attackDir 1 his net is at world -y, so a world y of -4200 becomes 4200.
float dsign(const Actor* a) {
    return a->attackDir == 1 ? -1.0f : 1.0f;
}
float dist2d(float ax, float ay, float bx, float by) {
    return std::sqrt((ax - bx) * (ax - bx) + (ay - by) * (ay - by));
}
bool carries(const Actor* a) {
    return gPuck && gPuck->holder == a->index;
}
// The net at the far end (the one his team attacks).
Actor* far_net(const Actor* a) {
    // The nets are told apart by where they stand, not by which global holds them.
    const bool plus = dsign(a) < 0;
    for (Actor* n : {gNet44, gNet45})
        if (n && n->trajectory && (n->trajectory->Y() > 0) == plus) return n;
    return nullptr;
}

// The other team's player closest to the play (its puck-distance list, no
// goalie).
const Actor* lead_player(const MatchTeam* team) {
    // The list is walked from its front and the first fit wins. Null means no opponent to race.
    const TeamAIRecord* o = TEAM_AI(TEAM_Other(team));
    for (int i = 0; o && i < o->listCount; ++i) {
        const MatchPlayer* p = o->lists[1][i];
        if (p && PLAYER_Place(p) < 18) return PLAYER_Actor(p);
    }
    return nullptr;
}

// The lifted-puck watch: true when nothing more happens this tick.
bool watch_lifted_puck(Actor* a, GoalieRecord& g) {
    // The watch starts when a loose puck's flight will peak above 267, and a holder ends it.
    // Height is the y of the 3D position here, not the rink's y. On a watched puck's way down the
    // result turns false below 267, so normal goaltending resumes while the watch is still on.
    const PUCKTRJ* t = gPuck ? gPuck->puckTrajectory : nullptr;
    if (!t) return false;
    const float peak = t->PeakHeight(), h = t->m_position.y;
    if (!g.watch) {
        if (peak > kWatchHeight && gPuck->holder < 0) {
            g.watch = 1;
            return true;
        }
        return false;
    }
    if (peak < kWatchHeight || (h < kWatchHeight && t->m_velocity.y > 0.0f) || gPuck->holder >= 0) {
        // Both flags go together, so the next lifted puck is anticipated afresh.
        g.watch = 0;
        g.busy = 0;
        return false;
    }
    if (!g.busy) GOALIE_AnticipateShot(a);
    return h >= kWatchHeight;
}

} // namespace

void GOALIE_Behave(PlayerAIRecord* ai, MatchPlayer* p, Actor* a, MatchTeam* team) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !a->trajectory || !a->actionState) return;
    GOALIE_TouchPuck(a);
    // Puts him back in his crease, still and facing up the ice, for a forced drop. Once the
    // default animation runs the test fails, so he isn't reset again each tick.
    if (FACEOFF_IsDropForced() && CHOREO_CurrentId(a) != GOALIE_DEFAULT_ANIM) {
        int32_t t[2];
        GOALIE_GetCreaseTarget(a, t);
        ACTOR_SetPosition(a, float(t[0]), float(t[1]));
        ACTOR_SetHeading(a, a->attackDir == 1 ? 0.0f : kPi);
        ACTOR_SetSpeed(a, 0.0f);
        CHOREO_StartAnim(a, GOALIE_DEFAULT_ANIM, 0x12, 1.0f, 0, false, false, nullptr, nullptr);
    }
    if (watch_lifted_puck(a, *g)) return;
    if (g->specialMode == 0 && !(a->actionState->flags & ACT_UNINTERRUPTIBLE)) {
        if (carries(a)) {
            g->outOfNet = 0;
            GOALIE_CarryPuck(ai, p, a, team);
            return;
        }
        // Wanting the puck is not enough: when no reachable point is found he goes on to normal
        // goaltending.
        if (GOALIE_ShouldRushPuck(ai, p, a, team) && GOALIE_RushPuck(ai, p, a, team)) return;
    }
    g->outOfNet = 0;
    // A goalie who could act freely has returned from the carry branch above, so he gets here with
    // the puck just in a special mode or an uninterruptible action.
    if (carries(a) && CHOREO_CurrentId(a) != kCatch) GOALIE_ReleasePuck(a);
    if (MATCH_IsPlayLive())
        GOALIE_RunPlannedSave(a);
    else
        g->plannedSpot = 0; // a plan does not outlast the play
    GOALIE_Update(a);
}

void GOALIE_CarryPuck(PlayerAIRecord* ai, MatchPlayer* p, Actor* a, MatchTeam* team) {
    if (a->actionState) a->actionState->flags &= ~ACT_NOROOTTURN2;
    GOALIE_Update(a);
    const float s = dsign(a);
    // Aimed in world coordinates: with attackDir 1 the y is -4176. He looks at the far net while
    // skating.
    AI_SkateTo(a, 0, int32_t(std::lround(4176.0f * s)), 2, 0, 4, far_net(a), -1);
    AI_GoalieOutletPass(ai, p, team);
}

bool GOALIE_ShouldRushPuck(PlayerAIRecord*, MatchPlayer*, Actor* a, MatchTeam* team) {
    if (!gPuck || !gPuck->trajectory || MATCH_IsPlayStopped()) return false;
    const float s = dsign(a);
    const float px = gPuck->trajectory->X() * s, py = gPuck->trajectory->Y() * s;
    const float gx = a->trajectory->X() * s, gy = a->trajectory->Y() * s;
    // A puck right behind the cage, with him in front of the goal line, is left alone because the
    // net is in his way.
    if (gy < kGoal && py > kGoal && std::fabs(px) < 192) return false;
    if (gPlayCheck.icingState != 0 || gPuck->holder >= 0 || gPossession.shotInFlight) return false;
    if (py < 1412) return false;
    const float toGoalie = dist2d(px, py, gx, gy), toNet = dist2d(px, py, 0, kGoal);
    const Actor* lead = lead_player(team);
    // With no opponent to race, the loose puck is his.
    if (!lead || !lead->trajectory) return true;
    const float toLead = dist2d(gPuck->trajectory->X(), gPuck->trajectory->Y(), lead->trajectory->X(),
                                lead->trajectory->Y());
    // The nearest opponent must be twice as far from the puck as both the goalie and the net are.
    // With the puck 500 from him and 900 from the net, the opponent must be at least 1800 away.
    return toLead >= 2 * toGoalie && toLead >= 2 * toNet;
}

int GOALIE_RushPuck(PlayerAIRecord*, MatchPlayer* p, Actor* a, MatchTeam*) {
    GoalieRecord* g = GOALIE_Record(a);
    if (!g || !gPuck) return 0;
    const float s = dsign(a);
    const int32_t gx = int32_t(std::lround(a->trajectory->X() * s)), gy = int32_t(std::lround(a->trajectory->Y() * s));
    const int32_t L = gRink.boardX, end = gRink.endBoardY;
    // Tries the earliest meeting point first, in steps of three ticks up to 88.
    for (int t = 1; t <= 88; t += 3) {
        // The puck's place after t ticks in his defending frame, folded back
        // off the end boards behind him and the side boards.
        int32_t q[2];
        AI_PredictPosition(gPuck, t, q, -1);
        int32_t x = int32_t(float(q[0]) * s), y = int32_t(float(q[1]) * s);
        // The overshoot comes back at half its length: 200 past the boards is taken as 100 in
        // front of them.
        if (y > end) y = end - (y - end) / 2;
        if (x > L) x = L - (x - L) / 2;
        if (x < -L) x = -L + (-L - x) / 2;
        // Skips points he would need more than 40 a tick to reach. At 1400 away, 34 ticks are too
        // few (41 a tick), while 37 will do.
        if (AI_ApproxDistance(gx, gy, x, y) / t > 40) continue;
        AI_SkateTo(a, int32_t(std::lround(float(x) * s)), int32_t(std::lround(float(y) * s)), 2, 0, 4, gPuck, -1);
        // The flag holds the event to one for each trip; GOALIE_Behave clears it when he stops
        // rushing.
        if (!g->outOfNet) GEVENT_Raise(125, p, nullptr, 0, 0);
        g->outOfNet = 1;
        return 1;
    }
    return 0;
}

int GOALIE_RoleGoalie(RoleAgent* agent, void*) {
    PlayerAIRecord* ai = agent ? agent->player : nullptr;
    if (!ai || !ai->owner || !ai->actor) return 0;
    GOALIE_Behave(ai, ai->owner, ai->actor, PLAYER_Team(ai->owner));
    return 0;
}

// Does nothing while play is on, so it can't compete with the normal role.
int GOALIE_RoleOffplayGoalie(RoleAgent* agent, void*) {
    PlayerAIRecord* ai = agent ? agent->player : nullptr;
    if (!ai || !ai->actor || !MATCH_IsPlayStopped()) return 0;
    GOALIE_Update(ai->actor);
    return 0;
}
