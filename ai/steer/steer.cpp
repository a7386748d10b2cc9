/*
 * Turns a wish to skate somewhere into a filled steering record, and can also move an actor
 * directly along it with a simple motion model. Most requests first pass the busy and set-play
 * test, may have their speed or target changed, and then go through AI_ApplySteerRequest, which
 * clears the flags, stores the request, decides the defensive hold and finishes the target. Flags
 * set by hand must therefore come after the request, or they are lost. AI_SkateToCompassOffset is
 * the exception: it writes the record itself. STEER_Reset empties the records and takes the net
 * box from the rink, while STEER_Update runs the sprint timer and, if switched on, the simple
 * motion.
 */
#include "ai/steer/steer.h"

#include "ai/dist/dist.h"
#include "ai/role/dispatch.h"
#include "ai/slot/slot.h"
#include "ai/team/team.h"
#include "engine/math/vecmath.h"
#include "match/flow/flow.h"
#include "match/pass/pass.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "sys/math/math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

using mathconst::PI;

// The net box of the positive end; the negative end's is its mirror.
struct NetBox {
    int32_t left, right, front, back;
};
NetBox g_box = {-288, 288, RINK_GOAL_LINE, RINK_GOAL_LINE + 192};

constexpr float DEG = PI / 180.0f;
constexpr uint32_t OPTION_SPRINT = 0x40000000u;
uint32_t g_options = 0;

} // namespace

uint32_t AI_GetGameplayOptions() {
    return g_options;
}
void AI_SetGameplayOptions(uint32_t bits) {
    g_options = bits;
}

namespace {

bool ai_controlled(const Actor* a) {
    return a->user < 0;
}
// Indices below 40 are two blocks of 20, the last two of each being goalies: 38 % 20 = 18 is one,
// 37 % 20 = 17 a skater. Indices from 40 up are neither, so callers must not take "not a goalie"
// to mean "skater".
bool is_goalie(const Actor* a) {
    return a->index < 40 && a->index % 20 >= 18;
}
bool is_skater(const Actor* a) {
    return a->index < 40 && a->index % 20 < 18;
}
int32_t pos_x(const Actor* a) {
    return a->trajectory ? a->trajectory->m_roundedX : 0;
}
int32_t pos_y(const Actor* a) {
    return a->trajectory ? a->trajectory->m_roundedY : 0;
}
uint32_t action_flags(const Actor* a) {
    return a->actionState ? a->actionState->flags : 0;
}
// The squares are summed in 64 bits, since a far target would overflow 32. The integer root takes
// only 32 bits, so distances of 65536 and more go through the floating-point root instead.
int32_t distance_to(const Actor* a, int32_t x, int32_t y) {
    int64_t dx = int64_t(x) - pos_x(a), dy = int64_t(y) - pos_y(a);
    uint64_t sq = uint64_t(dx * dx + dy * dy);
    if (sq > 0xFFFFFFFFull) return int32_t(std::sqrt(double(sq)));
    return int32_t(MATH_isqrt(uint32_t(sq)));
}
// The arguments are swapped against the usual atan2 order, so 0 points along +y and 90 degrees
// along +x. That is why the code that turns an angle back into an offset uses sin for x and cos
// for y.
float bearing(float dx, float dy) {
    return NormaliseAngle(std::atan2(dx, dy));
}
// The size of an angle the shorter way, in radians 0..pi.
float magnitude(float a) {
    return CAngle::Magnitude(CAngle(a));
}

// Shared gate of the request functions. AI_ApplySteerRequest does not ask it, so a direct caller
// has to.
bool refused(const Actor* a) {
    return AI_IsPlayerBusy(a) || AI_IsSetPlayLocked();
}

Actor* carrier_actor() {
    if (!gPuck || gPuck->holder < 0 || gPuck->holder >= ACTOR_COUNT || !gActors) return nullptr;
    return &gActors[gPuck->holder];
}

// A look at the puck becomes a look at its carrier while there is one. This is settled when the
// request is made: if the puck changes hands, the record keeps the old carrier until a later
// request or look-at call.
Actor* resolve_look_at(Actor* look) {
    if (look && look == gPuck) {
        if (Actor* h = carrier_actor()) return h;
    }
    return look;
}

// The net the actor's team attacks: the one at +y when he attacks +y.
Actor* attacked_net(const Actor* a) {
    for (Actor* net : {gNet44, gNet45}) {
        if (!net || !net->trajectory) continue;
        bool positive = net->trajectory->Y() > 0.0f;
        if (positive == (a->attackDir == 1)) return net;
    }
    return a->attackDir == 1 ? gNet45 : gNet44;
}

// At game-play levels 2 and 3 an AI puck carrier is raised to speed class 3 whatever his role
// asked for. AI_ApplySteerRequest still lowers that to 2 when the sprint option is off.
int carrier_speed(const Actor* a, int speed) {
    uint32_t level = AI_GetGameplayOptions() & 3u;
    if ((level == 2 || level == 3) && ai_controlled(a) && ACTOR_HasPuck(a)) return 3;
    return speed;
}

// Net avoidance in the frame where the actor's end is +y (y mirrored by s).
// Moves the target out of the box and reroutes a path through it; true when
// the path was rerouted.
bool avoid_net(const Actor* a, int32_t* tx, int32_t* ty, bool* moved) {
    int s = pos_y(a) > 0 ? 1 : -1;
    float px = float(pos_x(a)), py = float(pos_y(a) * s);
    float x = float(*tx), y = float(*ty * s);
    const NetBox& b = g_box;
    // Clearance of the detour points from the box faces, half as wide for a goalie.
    const float c = is_goalie(a) ? 240.0f : 480.0f;

    // Goalies skip this step, so their targets may lie in or close to the net. For the others a
    // target within 48 of the box is pushed 240 beyond the nearest face: with G the front, (0, G +
    // 20) is 20 from the front and 172 from the back, so it becomes (0, G - 240).
    if (is_skater(a) || a->index >= 40) {
        const float g = 48.0f;
        if (x >= b.left - g && x <= b.right + g && y >= b.front - g && y <= b.back + g) {
            float dl = x - b.left, dr = b.right - x, df = y - b.front, db = b.back - y;
            float m = std::min(std::min(dl, dr), std::min(df, db));
            if (m == dl)
                x = float(b.left - 240);
            else if (m == dr)
                x = float(b.right + 240);
            else if (m == df)
                y = float(b.front - 240);
            else
                y = float(b.back + 240);
            *moved = true;
        }
    }

    // The first face the straight path crosses.
    float dx = x - px, dy = y - py;
    // A crossing lies at a fraction t of the path, 0 at the actor and 1 at the target. Starting
    // from 2 means the first valid crossing is always taken, and later ones only if they come
    // earlier on the path.
    float best = 2.0f;
    int face = -1; // 0 left, 1 right, 2 front, 3 back
    // A path parallel to the face never crosses it, and leaving early also avoids a division by
    // zero.
    auto try_x = [&](float fx, int id) {
        if (dx == 0.0f) return;
        float t = (fx - px) / dx;
        if (t < 0.0f || t > 1.0f || t >= best) return;
        float yy = py + t * dy;
        if (yy >= b.front && yy <= b.back) best = t, face = id;
    };
    auto try_y = [&](float fy, int id) {
        if (dy == 0.0f) return;
        float t = (fy - py) / dy;
        if (t < 0.0f || t > 1.0f || t >= best) return;
        float xx = px + t * dx;
        if (xx >= b.left && xx <= b.right) best = t, face = id;
    };
    try_x(float(b.left), 0);
    try_x(float(b.right), 1);
    try_y(float(b.front), 2);
    try_y(float(b.back), 3);

    bool rerouted = false;
    // Entering through a side, he is sent to the corner on that side, at whichever of front or
    // back lies nearer the target.
    if (face == 0 || face == 1) {
        x = face == 0 ? b.left - c : b.right + c;
        y = std::fabs(y - b.front) <= std::fabs(y - b.back) ? b.front - c : b.back + c;
        rerouted = true;
    } else if (face == 2 || face == 3) {
        // Entering through the front or back, he is sent past the opposite face, on the target's
        // side. A skater at (0, G - 500) bound for (100, G + 600) crosses the front at G, so his
        // detour point is (288 + 480, G + 192 + 480) = (768, G + 672).
        x = x >= 0.5f * (b.left + b.right) ? b.right + c : b.left - c;
        y = face == 2 ? b.back + c : b.front - c;
        rerouted = true;
    }
    *tx = int32_t(std::lround(x));
    *ty = int32_t(std::lround(y)) * s;
    return rerouted;
}

// Needs the target, radius and mode already stored. Arrival is judged against the requested spot,
// before any detour, so a detour point that happens to be close does not count as arrival.
void finish_target(Actor* a) {
    SteeringRecord& r = *a->steering;
    r.adjustedX = r.targetX;
    r.adjustedY = r.targetY;
    r.distance = distance_to(a, r.adjustedX, r.adjustedY);
    r.arrived = r.distance < STEER_RADIUS[r.radiusIndex & 3] ? 1 : 0;
    // Human-controlled actors keep their target exactly as asked. Once arrived, an AI actor keeps
    // it too, so he is not sent off again from a spot beside the net.
    if (ai_controlled(a) && !r.arrived) {
        int32_t x = r.adjustedX, y = r.adjustedY;
        const int32_t hx = gRink.width / 2 - 48, hy = gRink.length / 2 - 48;
        x = std::clamp(x, -hx, hx);
        y = std::clamp(y, -hy, hy);
        bool moved = false;
        if (avoid_net(a, &x, &y, &moved)) {
            // A detour point is only passed on the way, so it gets the wide-turn mode and the 192
            // radius in place of what the role asked for.
            r.mode = 4;
            r.radiusIndex = 1;
        }
        if (x != r.adjustedX || y != r.adjustedY) {
            r.adjustedX = x;
            r.adjustedY = y;
            r.distance = distance_to(a, x, y);
        }
    }
    r.copyX = r.adjustedX;
    r.copyY = r.adjustedY;
}

// Decides whether a defending skater skates backward. It reads the speed and the requested target
// from the record, so it runs after they are stored and before the detour, whose direction would
// say nothing about where he really wants to go.
void defensive_hold(Actor* a) {
    SteeringRecord& r = *a->steering;
    const MatchPlayer* p = a->player;
    if (!is_skater(a) || !p || p->teamSide < 0 || !PLAYER_AI(p)) return;

    float d;
    if (r.speed != 0)
        d = bearing(float(r.targetX - pos_x(a)), float(r.targetY - pos_y(a)));
    else
        d = a->trajectory ? a->trajectory->m_travelDir.Get() : 0.0f;
    // Turns the angle so that 0 is toward the net he attacks and 180 degrees toward his own,
    // whichever way his team plays.
    if (a->attackDir == 0) d += PI;
    const float m = magnitude(d);

    // Between 80 and 100 degrees the movement is sideways and direction alone does not settle it.
    // There an AI skater counts as going forward, and a human one as going back only with one of
    // the two low action flags set.
    bool back;
    if (m < 80.0f * DEG)
        back = false;
    else if (m > 100.0f * DEG)
        back = true;
    else
        back = !ai_controlled(a) && (action_flags(a) & 0x3u);
    // One signed counter holds both runs: above zero for requests going back, below zero for going
    // forward. A change of direction first gives 0, so from -5 the next backward requests give 0,
    // 1, 2.
    if (back)
        r.backwardCounter = r.backwardCounter < 0 ? 0 : r.backwardCounter + 1;
    else
        r.backwardCounter = r.backwardCounter > 0 ? 0 : r.backwardCounter - 1;

    const int32_t y = pos_y(a);
    const int32_t ownY = a->attackDir == 1 ? y : -y;
    if (ownY > 0) return;
    const MatchTeam* team = PLAYER_Team(p);
    if (!team || !(gTeamAI[team->side].mode & TEAMMODE_DEFENDING)) return;
    // The play is measured from the carrier, else from the receiver of a pass in flight, else from
    // the puck itself.
    const Actor* ref = carrier_actor();
    if (!ref) ref = PASS_GetReceiver();
    if (!ref) ref = gPuck;
    if (!ref || !ref->trajectory) return;
    const int32_t refY = pos_y(ref);
    if (std::abs(refY) > RINK_GOAL_LINE) return;

    if (AI_IsBreakawayDefender(p)) {
        if (m > 90.0f * DEG) r.flags |= STEER_HOLD;
        return;
    }
    // He must be 240 nearer his own net than the play, or merely level with it when action flag
    // 0x1 is set. Attacking +y with the play at y = -1000, he holds from y = -1240 downward, or
    // from -1000 with the flag.
    const int32_t margin = (action_flags(a) & 0x1u) ? 0 : 240;
    bool goalSide = a->attackDir == 1 ? y <= refY - margin : y >= refY + margin;
    if (goalSide && back) r.flags |= STEER_HOLD;
}

// The defender kept in his zone by the rush defence: his team defends, the
// puck is in his defensive zone and he has no rush rank.
bool held_defender(const Actor* a) {
    const MatchPlayer* p = a->player;
    const PlayerAIRecord* ai = PLAYER_AI(p);
    const MatchTeam* team = p ? PLAYER_Team(p) : nullptr;
    if (!ai || !team || !gPuck || !gPuck->trajectory) return false;
    if (!(gTeamAI[team->side].mode & TEAMMODE_DEFENDING)) return false;
    int32_t puckY = pos_y(gPuck);
    if (a->attackDir == 0) puckY = -puckY;
    return puckY < -RINK_BLUE_LINE && ai->rank[0] == 0;
}

} // namespace

// Uses the rink's own goal line, or the constant while the rink still holds 0.
void AI_UpdateNetBoxes() {
    const int32_t g = gRink.goalLineY ? gRink.goalLineY : RINK_GOAL_LINE;
    g_box = {-288, 288, g, g + 192};
}

// Zero serves as "no request" for the other fields, but a distance of 0 would read as standing on
// the target and -1 is the no-value of extra, so these two are set apart.
void AI_ClearSteering() {
    std::memset(gSteering, 0, sizeof gSteering);
    for (SteeringRecord& r : gSteering) r.distance = -1, r.extra = -1;
}

bool AI_IsPlayerBusy(const Actor* a) {
    if (!a) return true;
    int f = AI_GetBehaviourFlags(a);
    return ai_controlled(a) ? (f & 0x2) != 0 : (f & 0x1) != 0;
}

// Leaves x and y untouched unless it returns true. Slow actors, those with a low action flag set
// and those already within the arrival radius turn without it.
bool AI_ApplyWideTurn(const Actor* a, int32_t* x, int32_t* y, int radiusIndex) {
    if (!a->trajectory || !ai_controlled(a) || a->index == ACTOR_REFEREE) return false;
    if (MATCH_IsBetweenPlays()) return false;
    if (a->trajectory->m_speed < 8.0f) return false;
    if (action_flags(a) & 0x3u) return false;
    if (held_defender(a)) return false;
    if (distance_to(a, *x, *y) < STEER_RADIUS[radiusIndex & 3]) return false;
    const float facing = a->trajectory->m_facing.Get();
    const float to = bearing(float(*x - pos_x(a)), float(*y - pos_y(a)));
    const float diff = NormaliseAngle(to - facing);
    if (magnitude(diff) < 140.0f * DEG) return false;
    // The new target lies 960 out at a right angle to his facing, on the side of the shorter turn.
    // Facing 0 with the target at 200 degrees, the difference is over 180, so he turns to -90
    // degrees and heads for x - 960 at the same y.
    const float turn = diff > PI ? facing - 0.5f * PI : facing + 0.5f * PI;
    *x = pos_x(a) + int32_t(std::lround(960.0f * std::sin(turn)));
    *y = pos_y(a) + int32_t(std::lround(960.0f * std::cos(turn)));
    return true;
}

// Flags start from zero on each request, so hold, stand and fixed facing last only until the next
// one. The control mode, the action request and the sprint timer are not touched and carry over.
int AI_ApplySteerRequest(Actor* a, const SteerArgs& args) {
    if (!a || !a->steering) return 0;
    SteeringRecord& r = *a->steering;
    r.arrived = 0;
    r.distance = -1;
    r.flags = 0;
    r.active = 1;
    r.extra = args.extra;
    r.aux = args.aux;
    int speed = std::clamp(args.speed, 0, 3);
    if (speed == 3 && !(AI_GetGameplayOptions() & OPTION_SPRINT)) speed = 2;
    r.speed = uint8_t(speed);
    r.mode = uint8_t(args.mode);
    r.radiusIndex = uint8_t(args.radiusIndex & 3);
    r.targetX = args.x;
    r.targetY = args.y;
    r.lookAt = resolve_look_at(args.lookAt);
    r.timeStamp = gMatch.tick;
    defensive_hold(a);
    finish_target(a);
    return r.arrived;
}

// A refusal returns 0, the same as "not there yet", so the caller cannot tell the two apart;
// AI_SteerTo gives -1 instead.
int AI_SkateTo(Actor* a, int32_t x, int32_t y, int speed, int radiusIndex, int mode, Actor* lookAt, int32_t extra) {
    if (!a || !a->steering || refused(a)) return 0;
    if (!lookAt) lookAt = is_goalie(a) && ACTOR_HasPuck(a) ? attacked_net(a) : gPuck;
    SteerArgs args;
    args.x = x, args.y = y;
    args.speed = carrier_speed(a, speed);
    args.radiusIndex = radiusIndex;
    args.mode = mode;
    args.lookAt = lookAt;
    args.extra = extra;
    if (mode == 4) AI_ApplyWideTurn(a, &args.x, &args.y, radiusIndex);
    return AI_ApplySteerRequest(a, args);
}

// Unlike AI_SkateTo, a null lookAt stays null here and does not turn into the puck.
int AI_SteerTo(Actor* a, int speed, Actor* lookAt, int32_t x, int32_t y, int, int32_t aux, int radiusIndex, int mode) {
    if (!a || !a->steering || refused(a)) return -1;
    SteerArgs args;
    args.x = x, args.y = y;
    args.speed = carrier_speed(a, speed);
    args.radiusIndex = radiusIndex;
    args.mode = mode;
    args.lookAt = lookAt;
    args.aux = aux;
    if (mode == 4) AI_ApplyWideTurn(a, &args.x, &args.y, radiusIndex);
    return AI_ApplySteerRequest(a, args);
}

int AI_StandAndFacePuck(Actor* a) {
    if (!a || !a->steering || refused(a)) return -1;
    int result = AI_SteerTo(a, 0, gPuck, pos_x(a), pos_y(a), 0, 0, 3, 1);
    AI_SetLookAt(a, nullptr, a->trajectory ? a->trajectory->m_facing.Get() : 0.0f);
    return result;
}

int AI_SkateToLoosePuck(Actor* a, int speed) {
    if (!a || !a->trajectory || !gPuck || !gPuck->trajectory) return 0;
    int32_t x = gPuck->trajectory->m_roundedX, y = gPuck->trajectory->m_roundedY;
    // A puck behind a net is reached round the net's side: straight at it
    // from the front a skater only runs into the cage.
    const int32_t end = y > 0 ? 1 : -1;
    if (std::abs(y) > RINK_GOAL_LINE && std::abs(x) < 240 && pos_y(a) * end < RINK_GOAL_LINE + 48) {
        const int32_t side = pos_x(a) >= 0 ? 1 : -1;
        // The waypoint is 300 to the side he is already on and 96 past the goal line. Once he is
        // 48 past the line himself this branch no longer applies, and he goes for the puck
        // directly.
        return AI_SkateTo(a, side * 300, end * (RINK_GOAL_LINE + 96), speed, 0, 4, gPuck, -1);
    }
    const float dx = float(pos_x(a) - x), dy = float(pos_y(a) - y);
    const float d = std::sqrt(dx * dx + dy * dy);
    constexpr float kNear = 240.0f, kReach = 110.0f;
    if (d < kNear) {
        // Standing on the puck: step back the way he faces.
        const float heading = d >= 1.0f ? std::atan2(dx, dy) : a->trajectory->m_facing.Get() + PI;
        x += int32_t(std::lround(kReach * std::sin(heading)));
        y += int32_t(std::lround(kReach * std::cos(heading)));
    }
    // A puck lying against the net, inside the box the skaters keep out of:
    // the nearest spot outside the box, within a stick of it, rather than
    // the box's far-off way round (he would stand there out of reach).
    const int s = y > 0 ? 1 : -1;
    const NetBox& b = g_box;
    // The spot must clear the 48 margin in avoid_net, whose test includes its edge; the extra 8
    // keeps it from being pushed 240 away again. A puck at (0, G - 20) chased from far up the ice
    // gives the spot (0, G - 56).
    constexpr int32_t kOut = 48 + 8;
    const int32_t my = y * s;
    if (x >= b.left - kOut && x <= b.right + kOut && my >= b.front - kOut && my <= b.back + kOut) {
        const int32_t dl = x - b.left, dr = b.right - x, df = my - b.front, db = b.back - my;
        const int32_t m = std::min(std::min(dl, dr), std::min(df, db));
        if (m == db)
            y = (b.back + kOut) * s;
        else if (m == df)
            y = (b.front - kOut) * s;
        else if (m == dl)
            x = b.left - kOut;
        else
            x = b.right + kOut;
    }
    return AI_SkateTo(a, x, y, speed, 0, 4, gPuck, -1);
}

// Works on the current record, so it belongs after the request. Fixed facing stays set until
// AI_ApplySteerRequest next clears the flags, even if an object is given later.
int AI_SetLookAt(Actor* a, Actor* object, float facing) {
    if (!a || !a->steering || refused(a)) return -1;
    SteeringRecord& r = *a->steering;
    r.lookAt = resolve_look_at(object);
    if (!object) {
        r.facing = NormaliseAngle(facing);
        r.flags |= STEER_FIXEDFACING;
    }
    return 1;
}

int AI_HoldFacing(Actor* a) {
    if (!a || !a->steering || refused(a)) return -1;
    SteerArgs args;
    args.x = pos_x(a), args.y = pos_y(a);
    args.speed = 0;
    args.mode = 0;
    AI_ApplySteerRequest(a, args);
    // These have to follow the request, which has just zeroed the flags.
    a->steering->flags |= STEER_FIXEDFACING | STEER_STAND;
    a->steering->facing = a->trajectory ? a->trajectory->m_facing.Get() : 0.0f;
    return 1;
}

int AI_SteerInDirection(Actor* a, float angle, int speed, int radiusIndex, int mode, Actor* lookAt) {
    if (!a || !a->steering || refused(a)) return -1;
    float p[2];
    const float from[2] = {float(pos_x(a)), float(pos_y(a))};
    AI_PointFromPosition(from, angle, 2400.0f, p);
    SteerArgs args;
    args.x = int32_t(std::lround(p[0]));
    args.y = int32_t(std::lround(p[1]));
    args.speed = speed;
    args.radiusIndex = radiusIndex;
    args.mode = mode;
    args.lookAt = lookAt;
    AI_ApplyWideTurn(a, &args.x, &args.y, radiusIndex);
    return AI_ApplySteerRequest(a, args);
}

int AI_SkateToCompassOffset(Actor* a, int speed, int32_t baseX, int32_t baseY, int pctX, int pctY, int turn) {
    if (!a || !a->steering || refused(a)) return -1;
    // Eight directions 45 degrees apart, clockwise from +y, in hundredths; 70 stands for the
    // diagonal's 0.707. With pctX and pctY at 400, row 3 gives the offset (280, -280).
    static const int32_t step[8][2] = {{0, 100}, {70, 70}, {100, 0}, {70, -70},
                                       {0, -100}, {-70, -70}, {-100, 0}, {-70, 70}};
    SteeringRecord& r = *a->steering;
    r.active = 1;
    r.speed = uint8_t(std::clamp(speed, 0, 3));
    r.mode = 4;
    r.radiusIndex = 0;
    r.lookAt = nullptr;
    // Seven steps forward modulo 8 equal one step back, so the index never goes negative.
    const int dir = turn == 1 ? 1 : 7;
    int cls = (AI_DirectionClass(baseX, baseY, pos_x(a), pos_y(a)) + dir) & 7;
    // If he already stands at the first spot, the second pass moves one step further round, which
    // keeps him circling the base. Here arrival is judged on the point after net avoidance.
    for (int attempt = 0; attempt < 2; ++attempt) {
        r.targetX = baseX + pctX * step[cls][0] / 100;
        r.targetY = baseY + pctY * step[cls][1] / 100;
        r.adjustedX = r.targetX;
        r.adjustedY = r.targetY;
        int32_t x = r.targetX, y = r.targetY;
        bool moved = false;
        if (avoid_net(a, &x, &y, &moved)) r.mode = 4, r.radiusIndex = 1;
        r.adjustedX = r.copyX = x;
        r.adjustedY = r.copyY = y;
        r.distance = distance_to(a, x, y);
        r.arrived = r.distance < STEER_RADIUS[r.radiusIndex & 3] ? 1 : 0;
        if (!r.arrived) break;
        cls = (cls + dir) & 7;
    }
    return 1;
}

int AI_SkateToOffset(Actor* a, int speed, int32_t baseX, int32_t baseY, int pct, int turn) {
    return AI_SkateToCompassOffset(a, speed, baseX, baseY, pct, pct, turn);
}

// Call it after the request, which would clear the flag. The result is 1 even when there is no
// record to mark.
int AI_SetSteerHold(Actor* a) {
    if (a && a->steering) a->steering->flags |= STEER_HOLD;
    return 1;
}

int AI_HasArrived(const Actor* a) {
    return a && a->steering ? a->steering->arrived : 0;
}

void AI_SetControlMode(Actor* a, int mode) {
    if (a && a->steering) a->steering->controlMode = uint8_t(mode);
}

int AI_SetActionRequest(Actor* a) {
    if (!a || !a->steering || refused(a)) return -1;
    a->steering->actionRequest = 1;
    return 1;
}

int AI_ResetActionRequest(Actor* a) {
    if (!a || !a->steering || refused(a)) return -1;
    a->steering->actionRequest = 0;
    return 1;
}

bool AI_IsActiveSkater(const Actor* a) {
    if (!a || !a->active || !ACTOR_IsOnIce(a) || !a->player) return false;
    if (action_flags(a) & (0x10u | 0x80u | 0x02000000u)) return false;
    return PLAYER_AI(a->player) != nullptr;
}

// Counts one step per call, so it must run once per tick. After a sprint the timer jumps to at
// least chanceBase and climbs until it passes chanceBase10, then drops to 0. If those were 100 and
// 200, a sprint ended at 30 would go to 101 at once and reach 0 after passing 200.
void AI_UpdateSprintTimer(Actor* a) {
    if (!a || !a->steering) return;
    SteeringRecord& r = *a->steering;
    if (!a->player || !PLAYER_AI(a->player)) {
        r.sprintTimer = 0;
        r.sprinting = 0;
        return;
    }
    const TuningRecord& t = TUNING_Get();
    if (r.speed == 3) {
        // A new sprint begun while the timer is at or below chanceBase5 carries on the old count;
        // above that it starts again from 1.
        if (!r.sprinting && r.sprintTimer > t.chanceBase5)
            r.sprintTimer = 1;
        else
            ++r.sprintTimer;
        r.sprinting = 1;
        return;
    }
    r.sprinting = 0;
    if (r.sprintTimer > 0) {
        if (r.sprintTimer < t.chanceBase) r.sprintTimer = t.chanceBase;
        ++r.sprintTimer;
        if (r.sprintTimer > t.chanceBase10) r.sprintTimer = 0;
    }
}

void AI_SimpleMove(Actor* a) {
    if (!a || !a->steering || !a->trajectory) return;
    AI_TRAJ& t = *a->trajectory;
    const SteeringRecord& r = *a->steering;
    // Without action flag 0x1000, at speed class 0, or arrived in mode 1, he stops dead with no
    // glide. In other modes arrival alone does not stop him.
    if (!(action_flags(a) & 0x1000u) || r.speed == 0 || (r.mode == 1 && r.arrived)) {
        t.m_speed = 0;
        t.m_velocity.x = t.m_velocity.z = 0;
        t.m_velocity.y = 0;
        return;
    }
    float dir = bearing(float(r.adjustedX - pos_x(a)), float(r.adjustedY - pos_y(a)));
    const float heading = t.m_travelDir.Get();
    // Near standstill he may push off at most 5 degrees from his heading per step, the shorter
    // way. Heading 0 with the target at 270 degrees, the difference is over 180, so he pushes
    // toward 355.
    if (t.m_speed < 10.0f) {
        const float diff = NormaliseAngle(dir - heading);
        if (magnitude(diff) > 5.0f * DEG) dir = NormaliseAngle(heading + (diff <= PI ? 5.0f : -5.0f) * DEG);
    }
    const float accel = r.speed == 3 ? 10.0f : 5.0f;
    const float cap = r.speed == 3 ? 60.0f : 40.0f;
    // The velocity's z is the axis positions call y, hence the cosine. Pushing straight from rest,
    // he reaches the cap of 40 in 8 steps, or 60 in 6 when sprinting.
    t.m_velocity.x += accel * std::sin(dir);
    t.m_velocity.z += accel * std::cos(dir);
    t.m_velocity.y = 0;
    t.TRAJ_UpdateSpeedAndDirection();
    // The speed is cut first and the velocity then rebuilt from it, so the cap shortens the
    // movement but keeps its direction.
    if (t.m_speed > cap) {
        t.m_speed = cap;
        t.TRAJ_UpdateVelocity();
    }
}

namespace {
bool g_simpleMovement = false;
} // namespace

void AI_SetSimpleMovement(bool on) {
    g_simpleMovement = on;
}

void STEER_Update(Actor* a) {
    AI_UpdateSprintTimer(a);
    if (g_simpleMovement) AI_SimpleMove(a);
}

void STEER_Reset() {
    AI_ClearSteering();
    AI_UpdateNetBoxes();
}
