// Skater separation, body slow-down, the rink's walls, corners and cages.
#include "match/collide/collide.h"

#include "ai/team/team.h"
#include "arena/services.h"
#include "match/check/check.h"
#include "match/choreo/choreo.h"
#include "match/gevent/gevent.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/run/runstate.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "match/stoppage/stoppage.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kDeg = kPi / 180.0f;

uint32_t g_ticks = 0;
GlassHits g_glass;
// Index of the last skater to knock a net off, or -1 when there has been none since the reset.
int g_netCrasher = -1;

// An actor without an action state reads as having no flags set, so callers need no null test of
// their own.
uint32_t flags_of(const Actor* a) {
    return a->actionState ? a->actionState->flags : 0u;
}
bool is_referee(const Actor* a) {
    return a->index == ACTOR_REFEREE;
}
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}
// Indexes of 40 and up, such as the referee's, are neither skater nor goaltender.
bool is_skater(const Actor* a) {
    return a->index < 40 && a->index % 20 < 18;
}
float speed_of(const Actor* a) {
    return a->trajectory ? a->trajectory->m_speed : 0.0f;
}

// Places the actor without touching its previous position or its velocity.
void place(Actor* a, float x, float y) {
    // Rink y is kept in the trajectory's z. Because the previous position stays as it was, later
    // board and cage tests still sweep from where the actor came from, even after a push.
    AI_TRAJ* t = a->trajectory;
    t->m_position.x = x;
    t->m_position.z = y;
    t->m_changed = 1;
    t->m_matrixDirty = 1;
    t->TRAJ_StoreRounded();
}

// Speed and direction are derived from the velocity, so they are refreshed here; code that scales
// the velocity directly must scale m_speed by the same factor.
void set_velocity(Actor* a, float vx, float vy) {
    AI_TRAJ* t = a->trajectory;
    t->m_velocity.x = vx;
    t->m_velocity.z = vy;
    t->TRAJ_UpdateSpeedAndDirection();
}

void hit_glass(float x, float y, float strength) {
    // Only the latest hit's place and strength are kept, while the count goes up with each hit.
    ++g_glass.count;
    g_glass.x = x, g_glass.y = y, g_glass.strength = strength;
    // The arena's glass shakes there; it only draws, so play is the same
    // with or without an arena.
    const CVector3 at(x, 0.0f, y);
    ARENA_HitGlass(&at, strength);
}

// The stick blade of a skater at the tick's pose; false without a pose.
bool blade_of(Actor* a, RinkVec* out) {
    float j[3];
    if (!is_skater(a) || !CHOREO_GetJoint(a, JT_STIKTIP, j)) return false;
    out->x = j[0], out->h = 0, out->y = j[2];
    return true;
}

// Headings toward each wall, measured from +y and turning toward +x, so that sin gives x and cos
// gives y. COLLIDE_BoardBump compares them with the travel direction.
float wall_degrees(int wall) {
    switch (wall) {
    case WALL_POSX:
        return 90;
    case WALL_NEGY:
        return 180;
    case WALL_NEGX:
        return 270;
    default:
        return 0;
    }
}

// The actor's velocity component toward a wall (positive: into it).
float speed_into(const Actor* a, int wall) {
    const CVector3& v = a->trajectory->m_velocity;
    switch (wall) {
    case WALL_POSY:
        return v.z;
    case WALL_POSX:
        return v.x;
    case WALL_NEGY:
        return -v.z;
    default:
        return -v.x;
    }
}

bool rink_tests(Actor* a);
// Centres two body radii apart at least, with a little to spare.
constexpr float kBodyApart = 2.0f * 36.0f + 4.0f;
constexpr int kSettlePasses = 24;

} // namespace

uint32_t COLLIDE_TickCount() {
    return g_ticks;
}
void COLLIDE_NoteGlass(float x, float y, float strength) {
    hit_glass(x, y, strength);
}
const GlassHits& COLLIDE_GlassHits() {
    return g_glass;
}
void COLLIDE_ResetCounters() {
    g_ticks = 0;
    g_glass = GlassHits{};
    g_netCrasher = -1;
}

// The weight is ten bits, 10 to 19, of the setup entry's first four bytes read as a little-endian
// word. Null or an index outside the two teams' 40 players gives 0.
int MOVE_PlayerWeight(const MatchPlayer* p) {
    if (!p || p->index < 0 || p->index >= 40) return 0;
    const SetupPlayerEntry& e = MATCH_SetupRecord().team[p->index / 20].entries[p->index % 20];
    const uint32_t w0 = uint32_t(e.player[0]) | uint32_t(e.player[1]) << 8 | uint32_t(e.player[2]) << 16 |
                        uint32_t(e.player[3]) << 24;
    return int((w0 >> 10) & 0x3FF);
}

// The share of speed the first body loses to the second. Equal weights give 0.5; being 100 lighter
// gives 1 and being 100 heavier gives 0, with larger differences held at those ends.
float COLLIDE_MassFactorOf(int weightA, int weightB) {
    const int d = weightA - weightB;
    if (d > 100) return 0.0f;
    return 1.0f - float(std::max(d, -100) + 100) * 0.005f;
}

float COLLIDE_MassFactor(const Actor* a, const Actor* b) {
    return COLLIDE_MassFactorOf(MOVE_PlayerWeight(a->player), MOVE_PlayerWeight(b->player));
}

// Cosine of the angle between a's travel direction and the line to b: 1 is straight at him, 0
// across, negative away. Speed plays no part. Two actors on one spot give 0, which avoids dividing
// by zero.
float COLLIDE_Closing(const Actor* a, const Actor* b) {
    const float dx = b->trajectory->X() - a->trajectory->X(), dy = b->trajectory->Y() - a->trajectory->Y();
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d == 0.0f) return 0.0f;
    const float t = a->trajectory->m_travelDir.Get();
    return (std::sin(t) * dx + std::cos(t) * dy) / d;
}

// Each skater is handled in turn, and only one heading toward the other slows. Equal weights
// meeting head-on each keep 1 - 0.5 * 1 = half their speed. Positions and directions are
// unchanged, so the second turn is not affected by the first.
void COLLIDE_BodySlowdown(Actor* a, Actor* b) {
    if (!is_skater(a) || !is_skater(b)) return;
    for (int n = 0; n < 2; ++n) {
        Actor* self = n == 0 ? b : a;
        Actor* other = n == 0 ? a : b;
        const float v = COLLIDE_Closing(self, other);
        if (v <= 0.0f) continue;
        // A skater who is checking keeps his speed through the contact; only the other one can be
        // slowed.
        if (flags_of(self) & ACT_CHECKING) continue;
        if (self->actionState && self->actionState->phase == 6) continue;
        AI_TRAJ* t = self->trajectory;
        const float f = 1.0f - COLLIDE_MassFactor(self, other) * v;
        t->m_speed *= f;
        t->m_velocity.x *= f;
        t->m_velocity.z *= f;
    }
}

// One of the two stays as the anchor and the other is placed exactly offset away along the line
// between them. The first rule that tells them apart decides, so the order matters: unclamped or
// frozen, goaltender, nearly still, down, user-controlled, and last the slower one. Two frozen or
// two unclamped actors are left where they are.
void COLLIDE_Separate(Actor* a, Actor* b, float offset) {
    if (a->frozen && b->frozen) return;
    const bool freeA = flags_of(a) & ACT_UNCLAMPED, freeB = flags_of(b) & ACT_UNCLAMPED;
    if (freeA && freeB) return;
    Actor* anchor = nullptr;
    if (freeA || a->frozen)
        anchor = a;
    else if (freeB || b->frozen)
        anchor = b;
    else if (is_goalie(a) && !is_goalie(b))
        anchor = a;
    else if (is_goalie(b) && !is_goalie(a))
        anchor = b;
    else if (speed_of(a) < 10.0f)
        anchor = a;
    else if (speed_of(b) < 10.0f)
        anchor = b;
    else if ((flags_of(a) & ACT_DOWN) != (flags_of(b) & ACT_DOWN))
        anchor = (flags_of(a) & ACT_DOWN) ? a : b;
    else if ((a->user >= 0) != (b->user >= 0))
        anchor = a->user >= 0 ? a : b;
    else
        anchor = speed_of(a) < speed_of(b) ? a : b;
    Actor* pushed = anchor == a ? b : a;

    float dx = pushed->trajectory->X() - anchor->trajectory->X();
    float dy = pushed->trajectory->Y() - anchor->trajectory->Y();
    float d = std::sqrt(dx * dx + dy * dy);
    if (d < 1e-3f) {
        // On top of each other: back the pushed one off against his travel.
        const float t = pushed->trajectory->m_travelDir.Get();
        dx = -std::sin(t), dy = -std::cos(t), d = 1.0f;
    }
    place(pushed, anchor->trajectory->X() + dx * offset / d, anchor->trajectory->Y() + dy * offset / d);

    // Contact can also cost the puck carrier balance, when he is one of the pair and the rules'
    // style is 2 or 3. The chance out of 100 comes from the other side's tuning value.
    MatchPlayer* carrier = MATCH_GetCarrier();
    const Actor* carrierActor = carrier ? PLAYER_Actor(carrier) : nullptr;
    if (!carrierActor || (carrierActor != a && carrierActor != b)) return;
    const uint32_t style = MATCH_SetupRecord().rules & 3;
    if (style != 2 && style != 3) return;
    if (RAND_Next(100) < TUNING_GetMovePair(1 - PLAYER_Side(carrier))) BALANCE_Hit(BALANCE_CONTACT);
}

void COLLIDE_Pair(Actor* a, Actor* b) {
    if (a->frozen || b->frozen || !a->trajectory || !b->trajectory) return;
    const float dx = b->trajectory->X() - a->trajectory->X(), dy = b->trajectory->Y() - a->trajectory->Y();
    // The test is a square around the actor, not a circle. Only opponents slow each other, while
    // team-mates and the referee are just kept apart.
    if (std::fabs(dx) < COLLIDE_SIZE && std::fabs(dy) < COLLIDE_SIZE && a->side != b->side && !is_referee(a) &&
        !is_referee(b))
        COLLIDE_BodySlowdown(a, b);
    // One checking actor is enough to switch the pair to the checking size.
    const float size = ((flags_of(a) | flags_of(b)) & ACT_CHECKING) ? COLLIDE_SIZE_CHECKING : COLLIDE_SIZE;
    // Positions may have moved in the slow-down: read them again.
    const float ex = b->trajectory->X() - a->trajectory->X(), ey = b->trajectory->Y() - a->trajectory->Y();
    // The 4 extra units put a pair pushed along one axis just outside the size, so the same test
    // does not catch them again at once.
    if (std::fabs(ex) <= size && std::fabs(ey) <= size) COLLIDE_Separate(a, b, size + 4.0f);
}

void COLLIDE_BoardBump(Actor* actor, float wallDegrees) {
    AI_TRAJ* t = actor->trajectory;
    const float wall = wallDegrees * kDeg;
    float off = std::fabs(t->m_travelDir.Get() - wall);
    // Takes the short way round the circle: travel at 355 degrees against a wall at 0 is 5 degrees
    // off, not 355.
    if (off > kPi) off = 2.0f * kPi - off;
    if (off >= 10.0f * kDeg) {
        // Slide along: the part into the wall goes, the part along it stays.
        const float c = std::cos(wall), s = std::sin(wall);
        const float into = t->m_velocity.x * s + t->m_velocity.z * c;
        // Against a wall at heading 0, a velocity of (3, 4) becomes (3, 0). A zero or negative
        // part means he is not moving into the wall, so nothing is taken.
        if (into > 0.0f) set_velocity(actor, t->m_velocity.x - into * s, t->m_velocity.z - into * c);
        return;
    }
    // A nearly square hit, within 10 degrees. The glass strength must be taken before the speed is
    // cut to 30 percent: a speed of 40 hits with 30 and leaves at 12.
    if (t->m_speed > 30.0f) hit_glass(t->X(), t->Y(), t->m_speed * 0.75f);
    t->m_speed *= 0.3f;
    t->m_velocity.x *= 0.3f;
    t->m_velocity.z *= 0.3f;
}

bool COLLIDE_Corners(Actor* actor) {
    AI_TRAJ* t = actor->trajectory;
    const float cx = float(gRink.boardX - RINK_CORNER_RADIUS), cy = float(RINK_END_BOARDS - RINK_CORNER_RADIUS);
    // The arc applies only where both coordinates lie beyond its centre; elsewhere the straight
    // boards are the limit.
    if (std::fabs(t->X()) <= cx || std::fabs(t->Y()) <= cy) return false;
    const float centreX = t->X() > 0 ? cx : -cx, centreY = t->Y() > 0 ? cy : -cy;
    bool moved = false;
    // The body's centre must stay its own radius inside the arc, while the blade below may go
    // right up to the arc.
    const float reach = float(RINK_CORNER_RADIUS) - actor->bodyRadius;
    float dx = t->X() - centreX, dy = t->Y() - centreY;
    float d = std::sqrt(dx * dx + dy * dy);
    if (d > reach) {
        place(actor, centreX + dx * reach / d, centreY + dy * reach / d);
        // The line from the arc's centre out to the body serves as the wall heading, so he slides
        // along the curve. atan2 takes x first because headings start at +y.
        COLLIDE_BoardBump(actor, std::atan2(dx, dy) / kDeg);
        moved = true;
    }
    RinkVec blade;
    if (blade_of(actor, &blade)) {
        const float bx = blade.x - centreX, by = blade.y - centreY;
        const float bd = std::sqrt(bx * bx + by * by);
        if (bd > float(RINK_CORNER_RADIUS)) {
            const float excess = bd - float(RINK_CORNER_RADIUS);
            // The whole body moves back by the blade's overshoot along the blade's own radius;
            // velocity is left alone.
            place(actor, t->X() - bx / bd * excess, t->Y() - by / bd * excess);
            moved = true;
        }
    }
    return moved;
}

bool COLLIDE_Boards(Actor* actor) {
    AI_TRAJ* t = actor->trajectory;
    const uint32_t flags = flags_of(actor);
    const float radius = (flags & ACT_DOWN) && MOVE_ReactionHitsBoards(actor) ? 36.0f : actor->bodyRadius;
    const RinkVec prev{t->m_prevPosition.x, 0, t->m_prevPosition.z}, cur{t->X(), 0, t->Y()};
    RinkVec contact;
    float fraction = 0;
    bool acted = false;
    // The test covers the path from the previous position, not just the end point, so a quick move
    // across the boards within one tick is still caught.
    if (const int wall = RINK_TestBoards(prev, cur, radius, &contact, &fraction)) {
        // An unclamped actor is reported as handled but not moved, which also ends the chain of
        // rink tests for him.
        if (flags & ACT_UNCLAMPED) return true;
        float x = t->X(), y = t->Y();
        if (wall == WALL_POSX || wall == WALL_NEGX)
            x = (wall == WALL_POSX ? 1.0f : -1.0f) * (float(gRink.boardX) - radius);
        else
            y = (wall == WALL_POSY ? 1.0f : -1.0f) * (float(RINK_END_BOARDS) - radius);
        // He is placed before the bump, so a glass hit is noted at the corrected position. A body
        // that is down is moved back without a bump and keeps its velocity.
        place(actor, x, y);
        if (!(flags & ACT_DOWN)) COLLIDE_BoardBump(actor, wall_degrees(wall));
        acted = true;
    }
    if (is_referee(actor)) return acted;
    const float nearX = float(gRink.boardX) - std::fabs(t->X()), nearY = float(RINK_END_BOARDS) - std::fabs(t->Y());
    // Far from the walls the blade cannot matter, so the pose lookup is skipped.
    if (nearX > 480.0f && nearY > 480.0f) return acted;
    RinkVec blade;
    if (!blade_of(actor, &blade)) return acted;
    const RinkVec body{t->X(), 0, t->Y()};
    // A line from body to blade with no radius finds the wall that the stick pokes through.
    const int wall = RINK_TestBoards(body, blade, 0.0f, &contact, &fraction);
    if (!wall) return acted;
    float x = t->X(), y = t->Y();
    switch (wall) {
    case WALL_POSX:
        x -= blade.x - float(gRink.boardX);
        break;
    case WALL_NEGX:
        // Here the overshoot is negative: a blade 5 units past the wall gives -5, and subtracting
        // it moves the body 5 units back toward the ice.
        x -= blade.x + float(gRink.boardX);
        break;
    case WALL_POSY:
        y -= blade.y - float(RINK_END_BOARDS);
        break;
    default:
        y -= blade.y + float(RINK_END_BOARDS);
        break;
    }
    place(actor, x, y);
    // The speed into this wall decides whether the glass is hit, but the strength comes from the
    // total speed.
    if (speed_into(actor, wall) > 30.0f) hit_glass(x, y, t->m_speed * 0.75f);
    return true;
}

bool COLLIDE_StickNet(Actor* actor) {
    AI_TRAJ* t = actor->trajectory;
    if (std::fabs(t->X()) > 720.0f || std::fabs(t->Y()) < float(RINK_GOAL_LINE - 720)) return false;
    RinkVec blade;
    if (!blade_of(actor, &blade)) return false;
    const RinkVec body{t->X(), 0, t->Y()};
    CageSegment seg;
    CageBox box;
    const RinkVec vel{0, 0, 0};
    if (!NET_TestCage(blade, body, vel, int(t->Y()), 24.0f, &seg, &box, false)) return false;
    // Back by the blade's depth through the face it crossed (mirrored end).
    const float s = seg.sign;
    const float by = blade.y * s;
    float x = t->X(), y = t->Y();
    switch (seg.firstFace) {
    case CAGE_FRONT:
        y -= (by - box.yMin) * s;
        break;
    case CAGE_BACK:
        y -= (by - box.yMax) * s;
        break;
    case CAGE_XMIN:
        x -= blade.x - box.xMin;
        break;
    case CAGE_XMAX:
        x -= blade.x - box.xMax;
        break;
    default:
        return false;
    }
    place(actor, x, y);
    return true;
}

bool COLLIDE_NetCage(Actor* actor) {
    AI_TRAJ* t = actor->trajectory;
    if (std::fabs(t->Y()) < float(RINK_GOAL_LINE) - 480.0f) return false;
    float radius = actor->bodyRadius;
    if (is_goalie(actor)) {
        // In his defending frame: behind the goal line he is kept well out.
        const float line = float(gRink.goalLineY);
        if (std::fabs(t->Y()) > line) radius = 144.0f;
    }
    const RinkVec prev{t->m_prevPosition.x, 0, t->m_prevPosition.z}, cur{t->X(), 0, t->Y()};
    const RinkVec vel{t->m_velocity.x, 0, t->m_velocity.z};
    CageSegment seg;
    CageBox box;
    bool acted = false;
    if (NET_TestCage(cur, prev, vel, int(t->Y()), radius, &seg, &box, true)) {
        const float s = seg.sign;
        // Velocity is mirrored as well, so positive vy means toward the end boards at either end.
        // Each face below stops only movement into it; an actor already leaving is not pulled
        // back.
        const float vy = t->m_velocity.z * s, vx = t->m_velocity.x;
        float x = t->X(), y = t->Y();
        switch (seg.firstFace) {
        case CAGE_FRONT:
            if (vy >= 0.0f) {
                y = box.yMin * s;
                acted = true;
                if (is_skater(actor)) COLLIDE_KnockNetOff(actor);
            }
            break;
        case CAGE_BACK:
            if (vy < 0.0f) y = box.yMax * s, acted = true;
            break;
        case CAGE_XMIN:
            if (vx > 0.0f) x = box.xMin, acted = true;
            break;
        case CAGE_XMAX:
            if (vx < 0.0f) x = box.xMax, acted = true;
            break;
        default:
            break;
        }
        if (acted) place(actor, x, y);
    }
    // The stick test stands first in the expression so that it runs even when the body has already
    // been moved; the other way round, the || would skip it.
    if (is_skater(actor)) acted = COLLIDE_StickNet(actor) || acted;
    return acted;
}

int COLLIDE_NetCrasher() {
    return g_netCrasher;
}

// Needs live play, a speed above 40 and no shot attempt mode, and even then happens on about 1
// contact in 200. The net in the skater's half is given a small speed, and the stoppage and event
// follow even if no net actor was found.
void COLLIDE_KnockNetOff(Actor* skater) {
    if (!MATCH_IsPlayLive() || speed_of(skater) <= 40.0f || SHOT_InAttemptMode()) return;
    if (RAND_Next(200) != 0) return;
    const float y = skater->trajectory->Y();
    Actor* net = nullptr;
    // The sign of y picks the net at the skater's end.
    for (Actor* n : {gNet44, gNet45})
        if (n && n->trajectory && (n->trajectory->Y() > 0) == (y > 0)) net = n;
    if (net) net->trajectory->m_speed = float(5 + RAND_Next(10));
    MATCH_CallStoppage(skater, 10);
    g_netCrasher = skater->index;
    GEVENT_Raise(50, skater->player, nullptr, 10, 0);
}

namespace {
bool rink_tests(Actor* a) {
    // The first test that acts ends the chain, so an actor moved by a corner is not tested against
    // the straight boards or the cage in the same call.
    return COLLIDE_Corners(a) || COLLIDE_Boards(a) || COLLIDE_NetCage(a);
}
} // namespace

// Works in stages: gather the actors on the ice, run each pair and the rink tests once, settle
// remaining overlaps, then test the referee again. The tick counter rises even when there are no
// actors.
void COLLIDE_Skaters() {
    ++g_ticks;
    if (!gActors) return;
    Actor* list[ACTOR_COUNT];
    int n = 0;
    // The referee goes in first; the closing step relies on finding him in slot 0.
    if (gReferee && gReferee->trajectory && ACTOR_IsOnIce(gReferee)) list[n++] = gReferee;
    for (Actor* a = MATCH_GetOnIceList(); a && n < ACTOR_COUNT; a = MATCH_NextOnIce(a))
        if (a != gReferee && a->index < 40 && a->trajectory) list[n++] = a;
    bool walled[ACTOR_COUNT] = {};
    for (int i = 0; i < n; ++i) {
        Actor* a = list[i];
        for (int j = i + 1; j < n; ++j) COLLIDE_Pair(a, list[j]);
        if (a->frozen || (flags_of(a) & ACT_UNCLAMPED)) continue;
        // By now actor i has met everyone after him, and later turns move only later entries, so
        // this test has the last word on his place in this first pass.
        walled[i] = rink_tests(a);
    }
    // The one pass can leave bodies inside each other: a skater pushed
    // clear into the boards or a net is put back by its rink test, or
    // pushed into a third one. More passes, until none moves anybody, keep
    // bodies a body apart: one held by a wall stays and the other gives
    // way, else both do (two held by walls slide apart along them). Jams
    // in play settle in a few passes; the bound only guards the tick (a
    // pile of ten in a corner takes about twenty).
    for (int pass = 0; pass < kSettlePasses; ++pass) {
        bool moved = false;
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) {
                Actor *a = list[i], *b = list[j];
                // The referee, frozen actors and unclamped actors sit out the settling, so none of
                // them is moved by it.
                if (is_referee(a) || is_referee(b)) continue;
                if (a->frozen || b->frozen || ((flags_of(a) | flags_of(b)) & ACT_UNCLAMPED)) continue;
                float dx = b->trajectory->X() - a->trajectory->X();
                float dy = b->trajectory->Y() - a->trajectory->Y();
                float d = std::sqrt(dx * dx + dy * dy);
                if (d >= kBodyApart) continue;
                if (d < 1e-3f) {
                    // On one spot: the first gives way toward centre ice.
                    const float cx = a->trajectory->X(), cy = a->trajectory->Y();
                    const float r = std::sqrt(cx * cx + cy * cy);
                    // The direction points outward from centre ice, and a is moved against it.
                    // Near the centre itself there is no such direction, so the x axis is used.
                    dx = r > 1.0f ? cx / r : 1.0f, dy = r > 1.0f ? cy / r : 0.0f, d = 1.0f;
                }
                // At a distance of 56 the gap is 20: two free skaters move 10 each, but if only a
                // is held by a wall, b moves the whole 20.
                const float gap = kBodyApart - d;
                // Both held by walls: both give way along them.
                const float shareA = walled[i] == walled[j] ? 0.5f : walled[i] ? 0.0f : 1.0f;
                place(a, a->trajectory->X() - dx / d * gap * shareA, a->trajectory->Y() - dy / d * gap * shareA);
                place(b, b->trajectory->X() + dx / d * gap * (1.0f - shareA),
                      b->trajectory->Y() + dy / d * gap * (1.0f - shareA));
                // Only a body that moved is tested again. Once a wall has held him he stays marked
                // for the remaining passes, so later pushes go to the freer one.
                if (shareA > 0.0f) walled[i] = rink_tests(a) || walled[i];
                if (shareA < 1.0f) walled[j] = rink_tests(b) || walled[j];
                moved = true;
            }
        // A pass that moved nobody means the next would find the same positions, so the loop can
        // stop.
        if (!moved) break;
    }
    if (n > 0 && list[0] == gReferee && !gReferee->frozen) {
        if (!COLLIDE_Corners(gReferee) && !COLLIDE_Boards(gReferee)) COLLIDE_NetCage(gReferee);
    }
}
