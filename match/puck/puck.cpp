/*
 * Moves the puck through a match tick and settles who touches, carries, saves or loses it.
 * PUCK_Update drives it in a fixed order: free flight, possession events, player contact,
 * following the holder, then net, corner and board collisions. The collision, deflection and
 * rebound code works on a PuckMotion copied out of the trajectory and stored back afterwards. Who
 * holds the puck is kept in the puck actor's holder index, while g keeps the tick counters, the
 * flight to a stick and the glove catch, and gPuckState keeps flags shared with other code.
 * Possession is gained through PUCK_TakePossession, which also updates the pass, shot and touch
 * records.
 */
#include "match/puck/puck.h"
#include "match/collide/collide.h"
#include "match/choreo/choreo.h"

#include "ai/dist/dist.h"
#include "ai/reception/receiver.h"
#include "match/goalie/goalie.h"
#include "ai/team/team.h"
#include "arena/services.h"
#include "broadcast/services.h"
#include "match/flow/flow.h"
#include "match/gevent/gevent.h"
#include "match/hull/actorhull.h"
#include "match/log/matchlog.h"
#include "match/pass/deflect.h"
#include "match/pass/pass.h"
#include "match/net/dent.h"
#include "match/net/netmesh.h"
#include "match/play/play.h"
#include "match/puck/puckphys.h"
#include "match/puck/puckplay.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/play.h"
#include "match/skate/script.h"
#include "match/fight/fight.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/tuning/tuning.h"
#include "match/run/runstate.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979323846f;
// Action flags the shots and deflections set.
constexpr uint32_t FLAG_STICKRAISED = 1u << 21, FLAG_JUSTSHOT = 1u << 22;
// A holder without a posed skeleton (no figure bound) carries the puck this
// far ahead of him, on the ice.
constexpr float kBladeReach = 40.0f;
// The most a shot is lifted at release, units a tick.
constexpr float kShotMaxLift = 60.0f;

struct PuckTick {
    int32_t counter = 0;    // the possession counter
    int carriedTicks = 0;   // by the current holder
    // Compared with the present holder by PUCK_TrackEvents, so a change of hands restarts
    // carriedTicks at 1.
    int lastHolder = -1;
    int flyingTo = -1;      // the holder whose stick the puck flies to
    // The shortest ground distance to the carrying joint measured so far in this flight;
    // PUCK_FollowHolder ends the flight once a tick fails to beat it.
    float flyDistance = 0;
    int restingAbove = 0;   // ticks a loose puck has lain still above the ice
    int gloveHolder = -1;   // the goalie who caught the puck in his glove
} g;

// Ticks a loose puck may lie still above the ice (on a player's body, where
// no stick reaches it) before it drops to the ice under it.
constexpr int kRestingAboveLimit = 15;

// Counts consecutive ticks of rest, and one tick of movement sets the count back to zero. A held
// puck, one on the net's top and one already at height 0 do not count as resting.
void drop_resting_puck(Actor* puck, PUCKTRJ* t) {
    const bool resting = puck->holder < 0 && !gPuckState.onNetTop && t->m_position.y > 0.0f && t->m_speed < 1.0f &&
                         std::fabs(t->m_position.y - t->m_prevPosition.y) < 0.5f;
    if (!resting) {
        g.restingAbove = 0;
        return;
    }
    // The count goes up before the test, so ticks 1 to 15 leave the puck where it is and the 16th
    // drops it.
    if (++g.restingAbove <= kRestingAboveLimit) return;
    t->m_position.y = 0.0f;
    t->m_velocity.y = 0.0f;
    g.restingAbove = 0;
}

PUCKTRJ* traj(Actor* puck) {
    return puck ? puck->puckTrajectory : nullptr;
}

// The trajectory keeps height in its y and the second ground axis in z, while a RinkVec is ordered
// x, h, y. The members are passed in the same order here, so trajectory z ends up in the ground y.
PuckMotion motion_of(const PUCKTRJ* t) {
    PuckMotion m;
    m.pos = {t->m_position.x, t->m_position.y, t->m_position.z};
    m.prev = {t->m_prevPosition.x, t->m_prevPosition.y, t->m_prevPosition.z};
    m.vel = {t->m_velocity.x, t->m_velocity.y, t->m_velocity.z};
    m.speed = t->m_speed;
    m.heading = t->m_travelDir.Get();
    return m;
}

// Puts height back in the middle, the reverse of motion_of. Speed and heading are stored beside
// the velocity, so a caller that changes one must bring the others into line first.
void store(PUCKTRJ* t, const PuckMotion& m) {
    t->m_position = CVector3(m.pos.x, m.pos.h, m.pos.y);
    t->m_velocity = CVector3(m.vel.x, m.vel.h, m.vel.y);
    t->m_speed = m.speed;
    t->m_travelDir = CAngle(m.heading);
    t->TRAJ_StoreRounded();
}

// A game event of the puck: its log line carries the puck's place.
// A puck off the glass shakes it, far less than a body does: a hundred-mile
// shot about as much as a skater crashing in at full speed.
void shake_glass(const PuckCollision& c) {
    if (!c.glass) return;
    const CVector3 at(c.glassAt.x, c.glassAt.h, c.glassAt.y);
    ARENA_HitGlass(&at, c.glassSpeed * 0.15f);
}

// The place is set before the raise and cleared after it, so that later log lines from other
// sources do not carry the puck's position. Changes to the motion must be stored beforehand, since
// the place is read from the trajectory.
void puck_event(int id, MatchPlayer* player, MatchPlayer* other, int32_t a, int32_t b) {
    if (const PUCKTRJ* t = traj(gPuck))
        MATCHLOG_SetPlace(int(std::lround(t->m_position.x)), int(std::lround(t->m_position.z)),
                          int(std::lround(t->m_position.y)));
    GEVENT_Raise(id, player, other, a, b);
    MATCHLOG_ClearPlace();
}

uint32_t flags_of(const Actor* a) {
    return a->actionState ? a->actionState->flags : 0;
}

// Player indices run 20 to a side, and the last two places of each side are goalies: 18, 19, 38
// and 39. Index 38 gives 38 % 20 = 18. Indices from 40 up are not players of either side.
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}

// Null when slot 0 is empty or holds a skater, so callers must cope with a side that has no goalie
// out.
MatchPlayer* goalie_on_ice(int side) {
    MatchPlayer* p = gTeamAI[side & 1].slots[0];
    return p && PLAYER_Place(p) >= 18 ? p : nullptr;
}

// A holder index of -1 gives null, which lets callers pass puck->holder without testing it first.
Actor* actor_of(int index) {
    return gActors && index >= 0 && index < ACTOR_COUNT ? &gActors[index] : nullptr;
}

// The puck died on a net's frame or came to rest on its top: the whistle,
// and the story of the stoppage names the goalie of that net.
void puck_dead_on_net(float y) {
    MATCH_CallStoppage(nullptr, 8);
    // With the ends not swapped, side 0 defends the net at positive y and side 1 the other;
    // swapping the ends turns this round. PUCK_RaiseShotOnGoal uses the same mapping.
    MatchPlayer* keeper = goalie_on_ice(y > 0 ? (gMatch.endsSwapped ? 1 : 0) : (gMatch.endsSwapped ? 0 : 1));
    STORY_PostEvent(24, keeper ? keeper->index : -1, 0);
}

// The ground distance from a point to the puck's step of this tick.
float step_distance(const PUCKTRJ* t, float x, float y) {
    const float ax = t->m_prevPosition.x, ay = t->m_prevPosition.z;
    const float dx = t->m_position.x - ax, dy = t->m_position.z - ay;
    const float len2 = dx * dx + dy * dy;
    // The point is projected onto the step and clamped to its ends; a puck that did not move gives
    // u = 0 and the plain distance. For a step from (0,0) to (0,100), the point (30,50) gives u =
    // 0.5 and distance 30, while (30,200) is clamped to u = 1 and gives about 104.
    const float u = len2 > 0.0f ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0f, 1.0f) : 0.0f;
    return std::hypot(ax + u * dx - x, ay + u * dy - y);
}

// Taken makes the player the new holder. For a skater, lockedOut ends the puck's contact check for
// this tick with nobody gaining it. With neither set, the scan goes on to the next player.
struct ContactResult {
    bool taken = false, lockedOut = false;
};

// A shooter's teammate with his stick up in front of the net tips the shot:
// never a goalie, and not in the first ticks after the release (the
// shooter's own stick). The puck leaves toward his facing, slower, and
// tumbles; he is its last toucher, so a goal is his.
bool try_stick_deflection(Actor* a, Actor* puck, bool stickRaised) {
    if (is_goalie(a) || !a->player || gShot.ticks >= -2) return false;
    // The chance is weighed against a roll of 700 here, not the 1000 used for taking the puck.
    const int chance =
        PUCK_DeflectionChance(TUNING_GetPuckPair(a->index / 20), a->player->ratings.effective[8], stickRaised);
    if (RAND_Next(700) >= chance) return false;
    PUCKTRJ* t = traj(puck);
    PUCK_RecordTouch(puck, a->player, false);
    // The contact scan skips a player whose lockout is above zero, so he cannot touch his own
    // deflection again at once.
    ACTOR_TouchLockout(a) = 5;
    puck_event(75, a->player, nullptr, 0, 0);
    PuckMotion m = motion_of(t);
    PUCK_DeflectMotion(&m, a->trajectory->m_facing.Get(), false);
    store(t, m);
    t->StartTumble();
    puck_event(117, a->player, nullptr, 0, 0);
    return true;
}

ContactResult try_player_contact(Actor* a, Actor* puck, int d, bool nearMouth, const RinkVec& ground) {
    ContactResult r;
    PUCKTRJ* t = traj(puck);
    const float ax = a->trajectory->X(), ay = a->trajectory->Y();
    if (nearMouth) {
        // No reaching the puck through the net.
        RinkVec from{ax, 0, ay};
        CageSegment seg;
        CageBox box;
        // The line from the player to the puck is tested against the cage. Crossing the front face
        // alone is allowed, since he may reach in through the open mouth; a line that meets
        // another face ends the attempt.
        if (NET_TestCage(ground, from, ground - from, int(ground.y), -16.0f, &seg, &box, false) &&
            !(seg.firstFace == CAGE_FRONT && seg.secondFace < 0))
            return r;
    }
    // These facts deliberately hold nothing about a shot. The situation drawn from them decides
    // the take chance, and the shot is added only to a copy further down.
    const uint32_t flags = flags_of(a);
    ContactFacts facts;
    facts.blocking = (flags & ACT_BLOCKING) != 0;
    facts.attackY = gPlayerAI[a->index].attackY;
    const Actor* passer = PASS_GetPasser();
    facts.passActive = passer != nullptr;
    facts.passReceiver = facts.passActive && gPass.receiver == a->index;
    facts.passersSide = facts.passActive && passer->index / 20 == a->index / 20;
    const int situation = PUCK_GetContactSituation(facts);
    const float bearing = std::atan2(t->m_position.x - ax, t->m_position.z - ay);
    const int sector = PUCK_SectorAround(a->trajectory->m_facing.Get(), bearing);
    // A planned reception or one-timer decides its own contact.
    int kind = facts.passReceiver ? RECEIVE_ContactKind(a, d) : -1;
    // A receiver without a decision of his own reports a negative kind and falls back to the
    // general rule, like a player who is not the receiver.
    if (kind < 0)
        kind = PUCK_GetContactKind(situation, float(d), sector, t->m_position.y, (flags & FLAG_STICKRAISED) != 0,
                                   DEFLECT_IsDeflector(a));
    // The cached distance is the puck's before this tick's step: a shot or a
    // hard pass may start the step beyond a skater's reach and end it past
    // him, so its way through him is weighed as well.
    if (kind == 0 && step_distance(t, ax, ay) <= 120.0f) kind = 1;
    // Kind 0 means no contact, and nothing has been recorded or changed up to here.
    if (kind == 0) return r;
    RinkVec contact, normal;
    if (kind == 1) {
        RinkVec prev{t->m_prevPosition.x, t->m_prevPosition.y, t->m_prevPosition.z};
        RinkVec now{t->m_position.x, t->m_position.y, t->m_position.z};
        // A body contact is tested along the puck's whole step, so a fast puck that starts in
        // front of him and ends behind him still hits. A miss here cancels the contact altogether.
        if (!HULL_HitSegment(a, prev, now, 12.0f, &contact, &normal)) return r;
        // A body that meets a released shot ends it, whether or not he then gains the puck. The
        // event goes first because it names the shooter, who is read from the shot.
        if (SHOT_IsActive() && SHOT_IsPuckReleased()) {
            puck_event(39, a->player, SHOT_GetShooter() ? SHOT_GetShooter()->player : nullptr, 0, 0);
            SHOT_End();
        }
        PUCK_RecordTouch(puck, a->player, false);
    }
    // Stays 0 outside situation 4, where a pass can be cut off. A passer without a player record
    // counts with a rating of 0.
    int interception = 0;
    if (situation == 4) {
        const TuningRecord& tr = TUNING_Get();
        const int r6 = passer && passer->player ? passer->player->ratings.effective[6] : 0;
        interception = PUCK_InterceptionChance(kind, tr.puckOptionFlag != 0, gPass.ticksSinceRelease, r6,
                                               a->player->ratings.effective[8], false,
                                               TUNING_GetPuckFactor(a->index / 20));
    }
    // A shooter's teammate past the blue line with his stick up tries to tip
    // the shot; the other situations of a shot in flight stay as above.
    ContactFacts shotFacts = facts;
    shotFacts.shotActive = SHOT_IsActive() && SHOT_IsPuckReleased();
    shotFacts.ofPossessingSide = TEAM_GetPossessionSide() == a->index / 20;
    // Only contact kind 4 can become a tip, and only when the shot facts turn the situation into
    // 6. A failed tip is not the end: the ordinary take roll below still follows.
    if (kind == 4 && PUCK_GetContactSituation(shotFacts) == 6 &&
        try_stick_deflection(a, puck, (flags & FLAG_STICKRAISED) != 0)) {
        r.lockedOut = true;
        return r;
    }
    // The chance is in thousandths: at 250, rolls from 0 to 249 take the puck.
    const int chance = PUCK_TakeChance(situation, kind, PASS_IsOneTimerPending(), interception);
    if (RAND_Next(1000) < chance) {
        r.taken = true;
        return r;
    }
    // A failed body contact bounces the puck and sets no lockout, so the scan carries on to other
    // players. A failed contact of another kind leaves the motion alone but locks this player out
    // for 10 and ends the scan.
    if (kind == 1) {
        PuckMotion m = motion_of(t);
        PUCK_BodyBounce(&m, contact, normal);
        store(t, m);
    } else {
        ACTOR_TouchLockout(a) = 10;
        r.lockedOut = true;
    }
    return r;
}

// True when the goalie covered the puck or made a save (the tick's contact
// ends).
bool try_goalie_save(Actor* goalie, Actor* puck) {
    PUCKTRJ* t = traj(puck);
    const int side = goalie->index / 20;
    if (puck->holder >= 0 && TEAM_GetPossessionSide() == side) return false;
    int32_t& lock = ACTOR_TouchLockout(goalie);
    // A goalie who touched the puck last must wait until his lockout has run out; a touch by
    // somebody else since then frees him at once, and what is left of the lockout is wiped.
    const bool maySave = MATCH_GetLastTouchId() != goalie->index || lock <= 0;
    if (maySave) lock = 0;
    // Covering is only for a slow puck near the ice. It is tried before the planned save and does
    // not depend on maySave.
    if (t->m_speed < 30.0f && t->m_position.y < 12.0f) {
        // His body, then the stick hand's wrist and the other's.
        RinkVec hands[2] = {{1e9f, 0, 1e9f}, {1e9f, 0, 1e9f}};
        const bool mirrored = ACTOR_IsMirrorHanded(goalie);
        const int joints[2] = {mirrored ? JT_LWRIST : JT_RWRIST, mirrored ? JT_RWRIST : JT_LWRIST};
        for (int i = 0; i < 2; ++i)
            if (float j[3]; CHOREO_GetJoint(goalie, joints[i], j)) hands[i] = {j[0], j[1], j[2]};
        RinkVec at{goalie->trajectory->X(), 0, goalie->trajectory->Y()};
        RinkVec p{t->m_position.x, t->m_position.y, t->m_position.z};
        if (const int cover = PUCK_CoverKind(at, hands[0], hands[1], p, t->m_speed); cover != 0) {
            // A shot he smothers is a shot on goal, saved.
            if (SHOT_IsActive()) PUCK_RaiseShotOnGoal(cover, 0);
            PUCK_TakePossession(goalie->player, false);
            return true;
        }
    }
    if (!maySave || puck->holder >= 0) return false;
    GoalieContact contact{};
    const int kind = GOALIE_DecideSave(goalie->index, &contact);
    if (kind == -1) return false;
    // The result -1 means no save. The result -2 is a save without a usable contact point: it is
    // handled as kind 9 and the puck stays where its step ended. Kinds from 0 up also move the
    // puck to the contact point.
    const int saveKind = kind == -2 ? 9 : kind;
    if (kind >= 0) {
        // The save is made where the puck met him: it goes no further along
        // this tick's path (through him, at times over his goal line), and
        // the rebound leaves from there.
        t->m_position = CVector3(contact.puck[0], contact.puck[1], contact.puck[2]);
        t->TRAJ_StoreRounded();
    }
    // Must come before PUCK_ApplySave, which can end the shot and change the touch records from
    // which the shooter is found.
    PUCK_RaiseShotOnGoal(saveKind, 0);
    // The planned save the goal mouth chose reached the puck's path: it is
    // turned away like any save, not left to slide on into the net.
    PUCK_ApplySave(goalie, puck, saveKind);
    GOALIE_ClearPlan(goalie);
    return true;
}

} // namespace

// Advanced by PUCK_TrackEvents through PUCK_CountPossession, including while play is stopped.
int PUCK_GetPossessionCounter() {
    return g.counter;
}

// Is 0 for a loose puck and 1 on the first tick PUCK_TrackEvents sees a new holder.
int PUCK_GetCarriedTicks() {
    return g.carriedTicks;
}

// The state shared with other code, the pass and this unit's own counters are cleared together, so
// no flight or glove catch carries over.
void PUCK_Reset() {
    PUCK_ResetState();
    PASS_Reset();
    g = PuckTick{};
}

// Changes the flag and the rendered puck together; setting gPuckState.shown directly would let the
// two drift apart.
void PUCK_SetVisible(bool on) {
    gPuckState.shown = on;
    if (on)
        RMShowPuck();
    else
        RMHidePuck();
}

bool PUCK_IsVisible() {
    return gPuckState.shown;
}
bool PUCK_GetBreakawayFlag() {
    return gPuckState.breakaway;
}
void PUCK_SetKnockedLooseBy(int player) {
    gPuckState.knockedLooseBy = player;
}
void PUCK_SetLostBy(int player) {
    gPuckState.lostBy = player;
}
void PUCK_SetPossessionKind(int kind) {
    gPuckState.possessionKind = kind;
}
int PUCK_GetPossessionKind() {
    return gPuckState.possessionKind;
}
void PUCK_ResetScoringSide() {
    gPuckState.scoringSide = -1;
}

// Places a loose, motionless puck at the middle of the rink on the ice. The flight target is
// cleared too, or PUCK_IsFlyingToStick would go on reporting a flight with no holder.
void PUCK_Drop() {
    if (!gPuck) return;
    ACTOR_SetHolderIndex(gPuck, -1);
    ACTOR_SetPosition(gPuck, 0.0f, 0.0f);
    ACTOR_SetSpeed(gPuck, 0.0f);
    if (PUCKTRJ* t = traj(gPuck)) t->TRAJ_SetHeight(0.0f);
    g.flyingTo = -1;
    PUCK_SetVisible(true);
}

// Keeps the puck's present vertical speed. Headings are measured from the positive ground y axis
// toward positive x, hence atan2(dx, dy): a target straight along x gives a quarter turn.
void PUCK_ReleaseToward(Actor* puck, float x, float y, float speed) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    PUCK_SetDirection(puck, std::atan2(x - t->m_position.x, y - t->m_position.z), speed, t->m_velocity.y);
}

void PUCK_ReleaseTowardPoint(Actor* puck, float x, float h, float y, float speed) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    // The ground motion is set first with no vertical speed, so the lift toward the target height
    // starts from the new speed and not from the old rise or fall.
    PUCK_SetDirection(puck, std::atan2(x - t->m_position.x, y - t->m_position.z), speed, 0.0f);
    t->LiftTo(CVector3(x, h, y), kShotMaxLift);
}

// The common way to give the puck a new course. It leaves puck->holder alone, so a caller letting
// go of a carried puck has to clear that itself.
void PUCK_SetDirection(Actor* puck, float heading, float speed, float verticalSpeed) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    PuckMotion m = motion_of(t);
    m.heading = CAngle(heading).Get();
    m.speed = speed;
    PUCK_RecomputeVelocity(&m);
    // Set after the velocity is rebuilt from heading and speed, so the requested rise is what gets
    // stored.
    m.vel.h = verticalSpeed;
    store(t, m);
}

// The shooter is the last toucher of the side attacking the end the puck is in. No event is raised
// while play is stopped, when that side has no known toucher, or for kind 0 without an active
// shot.
void PUCK_RaiseShotOnGoalFor(int kind, int detail, MatchPlayer* goalie) {
    PUCKTRJ* t = traj(gPuck);
    if (!t || MATCH_IsPlayStopped()) return;
    if (kind == 0 && !SHOT_IsActive()) return;
    int side = t->m_position.z > 0 ? 1 : 0;
    if (MATCH_GetEndsSwapped()) side = 1 - side;
    MatchPlayer* shooter = PLAYER_ByIndex(gTeams[side].lastTouch);
    if (!shooter) return;
    puck_event(5, shooter, goalie, kind, detail);
}

// With the puck at positive y and the ends not swapped, side 1 is shooting and the goalie of side
// 0 is named. The goalie may be null when that net is empty.
void PUCK_RaiseShotOnGoal(int kind, int detail) {
    PUCKTRJ* t = traj(gPuck);
    if (!t) return;
    int side = t->m_position.z > 0 ? 1 : 0;
    if (MATCH_GetEndsSwapped()) side = 1 - side;
    PUCK_RaiseShotOnGoalFor(kind, detail, goalie_on_ice(1 - side));
}

void PUCK_RecordTouch(Actor*, MatchPlayer* player, bool onPossession) {
    if (!player) return;
    MatchTeam* team = PLAYER_Team(player);
    // Gaining the puck from the other team, or with no earlier carrier, starts a new chain. The
    // earlier carrier is read from gPossession, so this must run before that record changes hands.
    // The clearing comes before the touch below, which then opens the new chain.
    if (onPossession && team) {
        const MatchPlayer* before = gPossession.carrier ? gPossession.carrier : gPossession.lastCarrier;
        if (!before || PLAYER_Team(before) != team) PUCK_ChainClear(team);
    }
    if (MATCH_IsPlayLive() || MATCH_GetPhase() == PHASE_STOPPAGE) MATCH_RecordPuckTouch(PLAYER_Actor(player));
    if (team) PUCK_ChainTouch(team, player->index);
}

void PUCK_AttachToStick(Actor* puck, Actor* holder, bool flyingTo) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    // A flight starts with a distance larger than the rink, so the first measured distance counts
    // as closing in.
    if (holder && flyingTo) {
        g.flyingTo = holder->index;
        g.flyDistance = 48000.0f;
        return;
    }
    g.flyingTo = -1;
    // Reads the holder from the puck, so puck->holder must be set before the call. The puck takes
    // over his motion here; PUCK_FollowHolder moves it to his stick.
    if (const Actor* h = actor_of(puck->holder); h && h->trajectory) {
        t->m_velocity.x = h->trajectory->m_velocity.x;
        t->m_velocity.z = h->trajectory->m_velocity.z;
        t->m_speed = h->trajectory->m_speed;
        t->m_travelDir = h->trajectory->m_travelDir;
    }
    t->m_velocity.y = 0.0f;
    t->SettleFlat();
}

bool PUCK_IsFlyingToStick() {
    return g.flyingTo >= 0;
}

// The holder is set first because PUCK_AttachToStick reads it. The glove mark is cleared, so a
// goalie's catch has to be marked after this call. A requested one-timer keeps the shot alive;
// otherwise gaining the puck ends it.
void PUCK_TakePossession(MatchPlayer* player, bool flying) {
    Actor* a = PLAYER_Actor(player);
    if (!a || !gPuck) return;
    gPuck->holder = a->index;
    g.gloveHolder = -1;
    PASS_OnTake(a);
    RECEIVE_SetState(a, 0);
    PUCK_AttachToStick(gPuck, flying ? a : nullptr, flying);
    gPuckState.possessionKind = 1;
    if (a->index != ACTOR_REFEREE)
        if (MatchTeam* other = PLAYER_Opponents(player)) PUCK_ChainKeepNewest(other);
    PUCK_RecordTouch(gPuck, player, true);
    ACTOR_TakePuck(a);
    if (!PASS_IsOneTimerRequested()) SHOT_End();
    gPuckState.lostBy = gPuckState.knockedLooseBy = -1;
    PUCK_SetVisible(true);
}

int PUCK_CarryJoint(const Actor* h) {
    if (!h || h->index >= 40) return JT_PUCK;
    if (h->index % 20 >= 18) {
        // A goalie's catch sits in his glove; anything else on his blade.
        if (g.gloveHolder != h->index) return JT_PUCK;
        // The hand opposite the stick hand that try_goalie_save picks for the same goalie.
        return ACTOR_IsMirrorHanded(h) ? JT_RWRIST : JT_LWRIST;
    }
    // A poke rides on the stick's heel.
    return h->actionState && (h->actionState->flags & ACT_POKING) ? JT_STIKHEEL : JT_PUCK;
}

void PUCK_FollowHolder(Actor* puck) {
    PUCKTRJ* t = traj(puck);
    Actor* h = actor_of(puck->holder);
    // A frozen holder is not followed, so the puck stays where it was last placed.
    if (!t || !h || !h->trajectory || h->frozen) return;
    // For a face-off the referee's puck lies on the spot itself, whatever his pose.
    if (h->index == ACTOR_REFEREE) {
        t->m_position = CVector3(FACEOFF_GetSpotX(), 0.0f, FACEOFF_GetSpotY());
        return;
    }
    float joint[3];
    float bx, by, bh = 0.0f;
    if (CHOREO_GetJoint(h, PUCK_CarryJoint(h), joint)) {
        // The joint's height is kept at or above the ice, since a posed blade can dip below it.
        bx = joint[0], bh = std::max(0.0f, joint[1]), by = joint[2];
    } else {
        const float f = h->trajectory->m_facing.Get();
        bx = h->trajectory->X() + kBladeReach * std::sin(f);
        by = h->trajectory->Y() + kBladeReach * std::cos(f);
    }
    // A goalie's puck on his blade is out of sight once play stops (the
    // glove keeps a catch hidden as it is).
    if (h->index < 40 && h->index % 20 >= 18 && g.gloveHolder != h->index && MATCH_IsPlayStopped())
        PUCK_SetVisible(false);
    if (g.flyingTo == h->index) {
        // On its way to the stick: it flies freely until it stops closing in.
        float dx = bx - t->m_position.x, dy = by - t->m_position.z;
        float d = std::sqrt(dx * dx + dy * dy);
        // With distances of 300, 210, 140 and then 150, the puck flies on for three ticks and
        // snaps to the stick on the fourth. A distance that only stays equal also ends the flight.
        if (d < g.flyDistance) {
            g.flyDistance = d;
            return;
        }
        g.flyingTo = -1;
    }
    t->m_position = CVector3(bx, bh, by);
    t->m_velocity = CVector3(h->trajectory->m_velocity.x, 0.0f, h->trajectory->m_velocity.z);
    t->m_speed = h->trajectory->m_speed;
    t->m_travelDir = h->trajectory->m_travelDir;
}

// Runs before player contact in PUCK_Update, so a puck gained in this tick is first counted as
// carried in the next.
void PUCK_TrackEvents(Actor* puck) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    const bool held = puck->holder >= 0;
    if (held) {
        g.carriedTicks = puck->holder == g.lastHolder ? g.carriedTicks + 1 : 1;
        g.lastHolder = puck->holder;
    } else {
        g.carriedTicks = 0;
        g.lastHolder = -1;
    }
    const bool stopped = MATCH_IsPlayStopped();
    // Called even when play is stopped, so the counter hears of the stoppage; the events below are
    // held back until after that test.
    const bool longLoose = PUCK_CountPossession(&g.counter, stopped, held);
    if (stopped) return;
    if (!held) {
        // True only on the tick the puck reaches the ice from above, so a puck sliding along it
        // raises nothing.
        if (t->m_position.y == 0.0f && t->m_prevPosition.y > 0.0f) puck_event(192, nullptr, nullptr, 0, 0);
        if (longLoose) puck_event(36, nullptr, nullptr, 0, 0);
        // Dumps and wide shots are reported for an active shot: none yet.
        return;
    }
    GEVENT_Raise(37, MATCH_GetCarrier(), nullptr, 0, 0);
    PUCK_CheckZoneEntry(puck, actor_of(puck->holder));
}

void PUCK_CheckZoneEntry(Actor* puck, Actor* carrier) {
    PUCKTRJ* t = traj(puck);
    if (!t || !carrier || !carrier->trajectory || carrier->index >= 40) return;
    if (std::fabs(t->m_position.x) > 1440.0f) return;
    // Positions are multiplied by the attacking direction, so the rest of the method can treat the
    // attacked net as lying at positive y for both teams.
    const float dir = carrier->attackDir ? 1.0f : -1.0f;
    const float entry = float(RINK_BLUE_LINE + 48);
    const float y = carrier->trajectory->Y() * dir, prevY = carrier->trajectory->PrevY() * dir;
    // Carrying the puck back out short of the entry line cancels a breakaway.
    if (y < entry) {
        gPuckState.breakaway = false;
        return;
    }
    // The rush is judged on the tick the carrier crosses the line. While the breakaway flag is set
    // it is judged again on later ticks, so a defender who gets back can clear it.
    if (prevY > entry && !gPuckState.breakaway) return;
    const int side = carrier->index / 20;
    const PlayerAIRecord& cai = gPlayerAI[carrier->index];
    const float p = t->m_position.x * dir;
    // The lane runs from 240 beyond the middle to 480 outside the puck, on the carrier's side.
    // With p = 300 and the carrier on the positive side it is -240 to 780; with p = -300 on the
    // negative side it is -780 to 240.
    const float lo = cai.attackX < 0 ? p - 480.0f : -240.0f, hi = cai.attackX < 0 ? 240.0f : p + 480.0f;
    int inZone = 0, attackers = 0;
    const TeamAIRecord& own = gTeamAI[side];
    for (int i = 0; i < own.onIceCount; ++i) {
        const PlayerAIRecord& ai = gPlayerAI[own.onIce[i]->index];
        // A teammate up to 48 short of the blue line already counts as part of the rush.
        if (ai.attackY < RINK_BLUE_LINE - 48) continue;
        ++inZone;
        if (float(ai.attackX) >= lo && float(ai.attackX) <= hi) ++attackers;
    }
    int defenders = 0, back = 0;
    const TeamAIRecord& opp = gTeamAI[1 - side];
    for (int i = 0; i < opp.onIceCount; ++i) {
        const MatchPlayer* d = opp.onIce[i];
        if (PLAYER_Place(d) >= 18) continue;
        const PlayerAIRecord& ai = gPlayerAI[d->index];
        // The defender in the carrier's attacking frame.
        const float dx = float(ai.mirrorX), dy = float(ai.mirrorY);
        if (dy < float(RINK_BLUE_LINE - 48)) continue;
        ++defenders;
        bool isBack = false;
        // A defender is checked from two points, 240 to either side of the carrier, and being back
        // as seen from one of them is enough.
        for (float off : {-240.0f, 240.0f}) {
            int c = AI_DirectionClassF(float(cai.attackX) + off, float(cai.attackY), dx, dy);
            if (c == 0 || c == 1 || c == 7) isBack = true;
        }
        if (isBack) ++back;
    }
    if (back > 0) gPuckState.breakaway = false;
    MatchPlayer* cp = carrier->player;
    // A rush is reported only when every attacker in the zone is in the lane and every defender in
    // the zone is back. One or two attackers against none raise 33 and 187; three against two
    // raise 35 with 3 and 2; two against three raise nothing.
    if (inZone == attackers && defenders == back) {
        if (attackers >= 1 && attackers <= 2 && back == 0) {
            puck_event(33, cp, nullptr, 0, 0);
            puck_event(187, cp, nullptr, side, 0);
        } else if (back <= attackers) {
            puck_event(35, cp, nullptr, attackers, back);
        }
    }
    if (attackers >= 1 && back == 0) gPuckState.breakaway = true;
}

// Finds at most one new holder per tick. Players are tried in the order of the on-ice list, so the
// first who succeeds gets the puck even if another stands closer.
void PUCK_CheckPlayerContact(Actor* puck) {
    PUCKTRJ* t = traj(puck);
    if (!t || !gActors) return;
    if (FACEOFF_GetState() != 0 || puck->holder >= 0 || FIGHT_IsActive() || ACTOR_TouchLockout(puck) > 0) return;
    const float px = t->m_position.x, py = t->m_position.z;
    const bool nearMouth = std::fabs(px) <= 720.0f && std::fabs(py) >= float(RINK_GOAL_LINE - 720);
    const RinkVec ground{px, 0.0f, py};
    Actor* chosen = nullptr;
    for (Actor* a = MATCH_GetOnIceList(); a; a = MATCH_NextOnIce(a)) {
        if (!a->player || a->index >= 40 || !a->trajectory || !ACTOR_IsOnIce(a)) continue;
        if (ACTOR_TouchLockout(a) > 0 || (flags_of(a) & (FLAG_JUSTSHOT | ACT_CHECKING))) continue;
        const bool goalie = is_goalie(a);
        if (goalie && gPlayerAI[a->index].lineChangeStep != 0) continue;
        const int d = AI_Distance(a, puck);
        // Wider than the contact range on purpose: at 400 a player is only flagged, at 340 a
        // goalie is also tested, and at 300 a skater is too.
        if (d < 480 && a->actionState) a->actionState->flags |= ACT_NEARPUCK;
        if (d >= 360) continue;
        if (goalie) {
            const GoalieRecord* gr = GOALIE_Record(a);
            const bool planned = gr && gr->plannedSpot && !gr->watch;
            // A goalie plays the puck like a skater only when it is behind a goal line or he has a
            // planned spot and no watch. If he does not take it that way, even when locked out,
            // the save is still tried.
            if ((std::fabs(py) > float(RINK_GOAL_LINE) || planned) &&
                try_player_contact(a, puck, d, nearMouth, ground).taken) {
                chosen = a;
                break;
            }
            // A true result means the goalie has already covered or turned the puck away, so
            // nobody else is offered it in this tick.
            if (try_goalie_save(a, puck)) return;
        } else if (d <= 320) {
            ContactResult r = try_player_contact(a, puck, d, nearMouth, ground);
            if (r.lockedOut) return;
            if (r.taken) {
                chosen = a;
                break;
            }
        }
    }
    if (chosen) PUCK_TakePossession(chosen->player, false);
}

// Has three outcomes: a slow puck is held, some kinds may be caught in the glove, and the rest
// leave as a rebound. Each of them ends the shot.
void PUCK_ApplySave(Actor* goalie, Actor* puck, int kind) {
    PUCKTRJ* t = traj(puck);
    if (!t || !goalie->player) return;
    MatchPlayer* gp = goalie->player;
    puck_event(178, gp, nullptr, kind, 0);
    // A goalie who is down, checking or getting up cannot hold the puck, so even a slow one
    // rebounds.
    const bool canHold = !(flags_of(goalie) & (ACT_DOWN | ACT_CHECKING | ACT_GETTINGUP));
    if (t->m_speed < 25.0f && canHold) {
        PUCK_TakePossession(gp, false);
        SHOT_End();
        return;
    }
    const TuningRecord& tr = TUNING_Get();
    // Only these kinds can be caught. When the catch succeeds but he cannot hold, its event is
    // still raised and the puck goes on to the rebound below.
    if ((kind == 1 || kind == 11 || kind == 13) && PUCK_TryCatch(gp->ratings.effective[4], tr.puckSliderC)) {
        puck_event(29, gp, nullptr, 0, 0);
        goalie->idle = 3; // the hold timer
        if (canHold) {
            PUCK_TakePossession(gp, false);
            // Comes after PUCK_TakePossession, which clears it; from here PUCK_CarryJoint places
            // the puck at his wrist and not on the blade.
            g.gloveHolder = goalie->index;
            SHOT_End();
            return;
        }
    }
    GOALIE_NoteHit(goalie);
    GOALIE_BigShotReaction(goalie);
    SaveRebound r = PUCK_SaveRebound(kind, gp->stickHand, goalie->trajectory ? goalie->trajectory->m_facing.Get() : 0,
                                     t->m_speed, t->m_velocity.y, tr.puckSliderD);
    PUCK_RecordTouch(puck, gp, false);
    PUCK_SetDirection(puck, r.heading, r.speed, r.vz);
    // Keeps the contact scan from giving him his own rebound while it is still close to him.
    ACTOR_TouchLockout(goalie) = 10;
    PLAY_OnDeflection(gp);
    if (r.event31) puck_event(31, gp, nullptr, r.detail, 0);
    SHOT_End();
}

void PUCK_OutOfPlay(Actor* puck) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    const int last = MATCH_GetLastTouchId();
    // The last toucher may be unknown or not a player; the stoppage is then called with no one to
    // name.
    Actor* who = last >= 0 && last < PLAYER_COUNT ? actor_of(last) : nullptr;
    MATCH_CallStoppage(who, 8);
    STORY_PostEvent(22, last, 0);
    puck_event(50, who ? who->player : nullptr, nullptr, 8, 0);
    PUCK_SetVisible(false);
    t->m_speed = 0.0f;
    t->m_velocity.x = t->m_velocity.z = 0.0f;
    // PUCK_CheckPlayerContact ignores the puck while this is above zero, and PUCK_Update takes off
    // one a tick, so nobody plays it for 1000 ticks unless the lockout is reset.
    ACTOR_TouchLockout(puck) = 1000;
}

// Tests the net, then the corners, then the boards, on one motion that carries each result into
// the next test. The motion is stored before events are raised, because puck_event logs the place
// from the trajectory.
void PUCK_CheckCollisions(Actor* puck) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    PuckMotion m = motion_of(t);
    // A puck still flying to a stick already has a holder but collides like a loose one.
    const bool held = puck->holder >= 0 && g.flyingTo < 0;
    const bool byReferee = puck->holder == ACTOR_REFEREE;
    const bool live = MATCH_IsPlayLive();
    const bool afterGoal = gMatch.stopped && MATCH_GetStopReason() == 7;
    const bool loose = !held || byReferee;
    PuckCollision net;
    if (!gNetMesh.netting.empty() || !gNetMesh.frame.empty()) {
        float origin[2][2] = {{0.0f, -float(gRink.goalLineY)}, {0.0f, float(gRink.goalLineY)}};
        // The goal-line positions serve only when a net has no actor or trajectory; otherwise the
        // net is tested where its actor stands.
        for (int end = 0; end < 2; ++end)
            if (const Actor* n = actor_of(end ? ACTOR_NET1 : ACTOR_NET0); n && n->trajectory)
                origin[end][0] = n->trajectory->X(), origin[end][1] = n->trajectory->Y();
        PUCK_CheckNet(&gNetMesh, origin, &m, &gPuckState, held && !byReferee, byReferee, live, afterGoal,
                      int(std::lround(m.pos.y)), &net);
        store(t, m);
    }
    if (loose && net.netHit == NET_HIT_FRAME) {
        puck_event(80, nullptr, nullptr, 0, 0);
        SHOT_End();
        if (net.dead) puck_dead_on_net(m.pos.y);
    }
    if (net.dent) {
        NET_Dent(net.dentAt.x, net.dentAt.h, net.dentAt.y, net.dentVelocity.x, net.dentVelocity.h, net.dentVelocity.y);
        puck_event(193, nullptr, nullptr, 0, 0);
        if (net.dead) puck_dead_on_net(m.pos.y);
    }
    if (net.goal) {
        MATCH_AwardGoal(net.goalEnd);
        SHOT_End();
    }
    // The net check has dealt fully with this tick, so the corners and boards must not move the
    // puck again.
    if (net.handled) return;

    const TuningRecord& tr = TUNING_Get();
    const float radius = puck->bodyRadius;
    PuckCollision corner;
    PUCK_CheckCorners(&m, radius, held, live, tr.puckSliderA, tr.puckSliderB, &corner);
    store(t, m);
    if (corner.bounceWall >= 0) {
        puck_event(186, nullptr, nullptr, 0, 0);
        SHOT_End();
    }
    shake_glass(corner);
    // Returning here keeps the boards from calling a second stoppage for the same puck.
    if (corner.outOfPlay) {
        PUCK_OutOfPlay(puck);
        return;
    }
    PuckCollision boards;
    PUCK_CheckBoards(&m, radius, held, live, tr.puckSliderA, tr.puckSliderB, &boards);
    store(t, m);
    if (boards.bounceWall >= 0) {
        puck_event(186, nullptr, nullptr, boards.bounceWall, 0);
        SHOT_End();
    }
    shake_glass(boards);
    if (boards.outOfPlay) PUCK_OutOfPlay(puck);
}

// The order matters. Contact needs the step already made, because it weighs the path from the
// previous position to the new one. Following comes after contact, so a puck just gained can reach
// the stick in the same tick, and the collisions then test the position it ends up in.
void PUCK_Update(Actor* puck) {
    PUCKTRJ* t = traj(puck);
    if (!t) return;
    int32_t& lock = ACTOR_TouchLockout(puck);
    if (lock > 0) --lock;
    PASS_Tick();
    SHOT_Tick();
    // A carried puck is placed by PUCK_FollowHolder instead; one flying to a stick has a holder
    // but still moves on its own.
    if (puck->holder < 0 || g.flyingTo >= 0) t->Step();
    PUCK_TrackEvents(puck);
    PUCK_CheckPlayerContact(puck);
    if (TEAM_GetPossessionSide() >= 0 && puck->holder >= 0) PUCK_FollowHolder(puck);
    if (TEAM_GetPossessionSide() >= 0) BALANCE_Tick();
    PUCK_CheckCollisions(puck);
    // Comes after the collisions, so the rest test sees the height and speed they leave behind.
    drop_resting_puck(puck, t);
    t->TRAJ_StoreRounded();
    SKATESCRIPT_TracePuck(puck);
}
