/*
 * Carries the puck's motion through one tick's contacts with the nets, corner arcs, boards and
 * bodies, and keeps the possession counter and the assist chain. Velocity is the quantity the
 * bounces change; speed and heading are derived from it afterwards, and where speed or heading is
 * set first the velocity is rebuilt from them. The net, corner and board tests take the step from
 * prev to pos, correct the motion in place and report through PuckCollision, so the caller decides
 * about whistles and events. A held puck is only kept inside the rink or outside the net, without
 * bouncing. The contact decisions run from situation to kind to a chance in 1000.
 */
#include "match/puck/puckphys.h"

#include "match/records/records.h"
#include "match/rink/rink.h"

#include <cmath>

PuckState gPuckState;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2.0f * kPi;
// At or below this speed the swept corner test and the board test are skipped, as there is no step
// worth tracing.
constexpr float kMoving = 0.01f;
constexpr float kNetReach = 480.0f;
constexpr float kGoalDepth = 12.0f;
constexpr float kNettingDamping = 0.05f;

// fmod keeps the sign of its argument, so a negative angle gets one turn added: -pi/2 becomes 3
// pi/2. A tiny negative angle can round up to a full turn in that addition, and the last test
// turns it into 0 to keep the range half open.
float wrap(float a) {
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0.0f : a;
}

// The horizontal velocity turned by a face's horizontal normal and damped
// (the new x is used for the new y).
void turn_by_netting(RinkVec* v, const RinkVec& normal) {
    float nx = normal.x, ny = normal.y;
    // A mirror about the face at 5% strength: with normal (1, 0) a velocity of (40, 20) becomes
    // (-2, 1). The vertical part is left to the caller.
    float vx = ((ny * ny - nx * nx) * v->x + 2.0f * nx * ny * v->y) * kNettingDamping;
    float vy = ((nx * nx - ny * ny) * v->y + 2.0f * nx * ny * vx) * kNettingDamping;
    v->x = vx;
    v->y = vy;
}

// The reflection changes only the velocity, so speed and heading must be derived again here. Wall
// 0 stands for a corner, which is why "no bounce" is -1 in the result.
void bounce(PuckMotion* m, float wallAngle, float normalFactor, float tangentFactor, int wall, PuckCollision* out) {
    PUCK_ReflectOffWall(m, wallAngle, normalFactor, tangentFactor);
    PUCK_RecomputeSpeedAndHeading(m);
    out->bounceWall = wall;
}

void note_glass(PuckCollision* out, const RinkVec& at, float speed, bool onGlass) {
    if (!onGlass) return;
    out->glass = true;
    out->glassAt = at;
    out->glassSpeed = speed;
}

// Limits the puck's centre to the rectangle of the boards less its radius; the corner arcs are not
// considered.
void clamp_inside(PuckMotion* m, float radius) {
    float limitX = float(gRink.boardX) - radius, limitY = float(RINK_END_BOARDS) - radius;
    m->pos.x = std::fmax(-limitX, std::fmin(limitX, m->pos.x));
    m->pos.y = std::fmax(-limitY, std::fmin(limitY, m->pos.y));
}

} // namespace

void PUCK_RecomputeSpeedAndHeading(PuckMotion* m) {
    m->speed = std::sqrt(m->vel.x * m->vel.x + m->vel.y * m->vel.y);
    // The arguments are x first because headings start at +y: a velocity of (30, 0) gives pi/2. A
    // still puck loses its former heading here.
    m->heading = wrap(std::atan2(m->vel.x, m->vel.y));
}

void PUCK_RecomputeVelocity(PuckMotion* m) {
    // Exact zeros are stored for a stopped puck, since other tests compare the velocity with 0.
    // The heading survives, as does the vertical speed.
    if (m->speed == 0.0f) {
        m->vel.x = m->vel.y = 0;
        return;
    }
    m->vel.x = m->speed * std::sin(m->heading);
    m->vel.y = m->speed * std::cos(m->heading);
}

void PUCK_ResetState() {
    gPuckState = PuckState{};
}

void PUCK_ReflectOffWall(PuckMotion* m, float wallAngle, float normalFactor, float tangentialFactor) {
    // Example with wallAngle pi/2, velocity (30, 40), normalFactor 0.5 and tangentialFactor 0.9:
    // along is -36, into is 30, back is -15, and the result is (-15, 36). The sign of into is not
    // tested, so a puck already leaving the wall would be sent back at it; call this only once a
    // contact is found.
    float c = std::cos(wallAngle), s = std::sin(wallAngle);
    float along = (m->vel.x * c - m->vel.y * s) * tangentialFactor;
    float into = m->vel.x * s + m->vel.y * c;
    float back = -into * normalFactor;
    m->vel.x = along * c + back * s;
    m->vel.y = -along * s + back * c;
}

float PUCK_WallAngle(int wall) {
    switch (wall) {
    case WALL_POSX:
        return 0.5f * kPi;
    case WALL_NEGY:
        return kPi;
    case WALL_NEGX:
        return 1.5f * kPi;
    // Covers WALL_POSY, whose angle is 0, and any value that is not a wall.
    default:
        return 0.0f;
    }
}

void PUCK_BodyBounce(PuckMotion* m, const RinkVec& contact, const RinkVec& normal) {
    m->pos = contact;
    if (m->pos.h < 0) m->pos.h = 0;
    float along = m->vel.Dot(normal);
    m->vel = m->vel - normal * (2.0f * along);
    // Taken before the recompute, which overwrites m->speed. A tilted normal moves speed between
    // the vertical and horizontal parts, yet the horizontal speed still ends at half its old
    // value; the mirrored vertical speed is not halved.
    float speed = m->speed * 0.5f;
    PUCK_RecomputeSpeedAndHeading(m);
    m->speed = speed;
    PUCK_RecomputeVelocity(m);
}

bool PUCK_CountPossession(int32_t* counter, bool stopped, bool held) {
    if (stopped) {
        *counter = 0;
        return false;
    }
    if (held) {
        ++*counter;
        return false;
    }
    // Equality makes this true once per descent, as the counter goes on below -256. Holding the
    // puck counts up from the current value rather than from 0, so after 10 held ticks from 0 it
    // takes 266 loose ones to get here.
    return --*counter == -256;
}

void PUCK_ChainTouch(MatchTeam* team, int player) {
    if (player < 0 || player == ACTOR_REFEREE || team->lastTouch == player) return;
    // Shifted oldest first, so that no entry is overwritten before it has been copied.
    team->assistCandidate2 = team->assistCandidate1;
    team->assistCandidate1 = team->lastTouch;
    team->lastTouch = int16_t(player);
    // Keeps the three distinct when the player was the first candidate: chain 7, 9, 4 touched by 9
    // becomes 9, 7, 9 and then 9, 7, none.
    if (team->assistCandidate2 == player) team->assistCandidate2 = -1;
}

void PUCK_ChainClear(MatchTeam* team) {
    team->lastTouch = team->assistCandidate1 = team->assistCandidate2 = -1;
}

void PUCK_ChainKeepNewest(MatchTeam* team) {
    // lastTouch stays, so the next touch by another player makes it the first assist candidate.
    team->assistCandidate1 = team->assistCandidate2 = -1;
}

int PUCK_GetContactSituation(const ContactFacts& f) {
    // The order ranks the facts: blocking overrides a pass, and an active pass overrides a shot.
    // attackY is only read when there is an AI record to supply it.
    if (f.blocking) return 5;
    if (f.passActive) return f.passReceiver ? 2 : f.passersSide ? 3 : 4;
    if (!f.shotActive) return 1;
    if (!f.ofPossessingSide) return 5;
    if (f.hasAiRecord && f.attackY > RINK_BLUE_LINE) return 6;
    return 1;
}

int PUCK_SectorAround(float facing, float bearing) {
    float a = wrap(bearing - facing);
    // Half a sector is added so that sector 0 is centred straight ahead. A bearing 10 degrees to
    // the left is 350, and (350 + 22.5) / 45 rounds down to 8, which the remainder folds back to
    // 0.
    return int(std::floor((a + kPi / 8.0f) / (kPi / 4.0f))) % 8;
}

int PUCK_GetContactKind(int situation, float distance, int sector, float puckHeight, bool stickRaised,
                        bool designatedDeflector) {
    // Tested first, so a close deflector gets kind 4 whatever the sector or the puck's height.
    if (distance <= 120.0f && (stickRaised || designatedDeflector)) return 4;
    bool wide = situation == 1 || situation == 2;
    // Situations 1 and 2 get a longer reach and five sectors instead of three, and straight ahead
    // the reach grows by 40. A low puck at 250 in sector 0 is a stick contact in situation 1
    // (below 280) but none in situation 4 (not below 240).
    float nearReach = wide ? 240.0f : 200.0f, farReach = wide ? 280.0f : 240.0f;
    bool window = wide ? sector <= 2 || sector >= 6 : sector <= 1 || sector >= 7;
    if (puckHeight < 48.0f && window && (distance < nearReach || (sector == 0 && distance < farReach))) return 2;
    return distance <= 120.0f ? 1 : 0;
}

int PUCK_TakeChance(int situation, int kind, bool oneTimerPending, int interceptionChance) {
    if (kind == 0) return 0;
    // Kind 4 counts as a stick too. The body takes the puck only in situation 2 here, or in
    // situation 4 if interceptionChance allows it.
    bool stick = kind != 1;
    switch (situation) {
    case 1:
        return stick ? 1000 : 0;
    case 2:
        return 1000;
    case 3:
        return oneTimerPending || !stick ? 0 : 750;
    case 4:
        return interceptionChance;
    default:
        return 0;
    }
}

int PUCK_InterceptionChance(int kind, bool optionFlag, int ticksSincePass, int passerRating6, int interceptorRating8,
                            bool passerSideHolds, float puckFactor) {
    if (kind == 1) return 0;
    int chance = 500;
    if (optionFlag) {
        // With 20 ticks, passer rating 70 and interceptor rating 60 this is 120 + 200 - 420 + 600
        // = 500; the division by 8 would leave 62, as it drops the fraction.
        chance = 120 + 10 * ticksSincePass - 6 * passerRating6 + 10 * interceptorRating8;
        if (passerSideHolds) chance /= 8;
    }
    return int(float(chance) * puckFactor / 100.0f);
}

void PUCK_CheckNet(NetMesh* mesh, const float origin[2][2], PuckMotion* m, PuckState* s, bool held, bool byReferee,
                   bool live, bool afterGoal, int roundedY, PuckCollision* out) {
    const float goalLine = float(gRink.goalLineY);
    if (std::fabs(m->pos.y) < goalLine - kNetReach) return;
    // Both nets are tested as if they stood at +y: y values are multiplied by sign on the way in
    // and again on the way out, which restores the world frame.
    const float sign = m->pos.y > 0 ? 1.0f : -1.0f;
    const int end = sign > 0 ? 1 : 0;
    NET_SetOrigin(mesh, origin[end][0], origin[end][1] * sign);
    RinkVec pos{m->pos.x, m->pos.h, m->pos.y * sign};
    RinkVec prev{m->prev.x, m->prev.h, m->prev.y * sign};
    RinkVec vel{m->vel.x, m->vel.h, m->vel.y * sign};

    // Leaving the net's neighbourhood is what ends inNet and forgets the scoring side.
    if (!NET_IsNearNet(mesh, prev, pos)) {
        s->inNet = false;
        s->scoringSide = -1;
        return;
    }
    // Set once and kept over later ticks, because the puck may enter the mouth in one tick and
    // pass the goal depth in another. It also tells NET_HitMesh that the puck is inside.
    if (NET_CrossesMouth(mesh, pos, prev)) s->inNet = true;
    // True only for the step that passes the depth: with the goal line at 4272 the mark is 4284,
    // so a step from 4280 to 4290 counts and the following one does not.
    bool crossing = s->inNet && prev.y < goalLine + kGoalDepth && pos.y >= goalLine + kGoalDepth;

    RinkVec contact, normal;
    int hit = NET_HitMesh(mesh, s->inNet, pos, prev, &contact, &normal);
    out->netHit = hit;
    // A puck held by the referee collides like a loose one.
    bool loose = !held || byReferee;
    if (hit != NET_HIT_NONE && loose) {
        pos = contact;
        if (hit == NET_HIT_FRAME) {
            vel.x *= -0.2f;
            vel.y *= -0.2f;
            // A rising puck that meets a downward-facing part of the frame is sent down at half
            // its vertical speed; otherwise a fifth is kept in the same direction.
            vel.h *= normal.h < -0.9f && vel.h > 0 ? -0.5f : 0.2f;
            if (live && vel.x == 0.0f && vel.y == 0.0f) out->dead = true;
        } else {
            // The dent is recorded before the velocity is damped below, so the net receives the
            // full impact.
            out->dent = true;
            out->dentAt = {pos.x, pos.h, pos.y * sign};
            out->dentVelocity = {vel.x, vel.h, vel.y * sign};
            bool top = std::fabs(normal.x) < 1e-4f && std::fabs(normal.y) < 1e-4f && normal.h >= 0.95f;
            // Checked before top, so a puck that meets the roof from inside is damped and does not
            // come to rest on it.
            if (s->inNet) {
                vel.h *= -0.025f;
                turn_by_netting(&vel, normal);
            } else if (top) {
                // The puck comes to rest on the net.
                pos.h = afterGoal ? 180.0f : contact.h - 11.0f;
                if (!afterGoal) s->onNetTop = true;
                vel = {};
                if (live) out->dead = true;
            } else {
                turn_by_netting(&vel, normal);
            }
        }
    } else if (hit != NET_HIT_NONE && !s->inNet) {
        pos = contact; // a carried puck stops against the outside of the net
    }

    // A frame hit in the same step cancels the goal. A carried puck is put back on the goal line
    // instead of scoring.
    if (crossing && hit != NET_HIT_FRAME) {
        if (!loose) {
            pos.y = goalLine;
        } else {
            out->goal = true;
            out->goalEnd = end;
            s->scoringSide = roundedY <= 0 ? 1 : 0;
        }
    }
    m->pos = {pos.x, pos.h, pos.y * sign};
    if (hit == NET_HIT_NONE) {
        // Without a hit the velocity is unchanged, so speed and heading still match it.
        out->handled = true;
        return;
    }
    m->vel = {vel.x, vel.h, vel.y * sign};
    PUCK_RecomputeSpeedAndHeading(m);
}

void PUCK_CheckCorners(PuckMotion* m, float radius, bool held, bool live, float bounceNormal, float bounceTangent,
                       PuckCollision* out) {
    const float cx = float(gRink.boardX - RINK_CORNER_RADIUS), cy = float(RINK_END_BOARDS - RINK_CORNER_RADIUS);
    // Only the area beyond both coordinates of an arc's centre belongs to a corner; the straight
    // boards handle the rest.
    if (std::fabs(m->pos.x) <= cx || std::fabs(m->pos.y) <= cy) return;
    const float centreX = m->pos.x > 0 ? cx : -cx, centreY = m->pos.y > 0 ? cy : -cy;
    const float reach = float(RINK_CORNER_RADIUS) - radius;
    auto put_on_arc = [&] {
        float dx = m->pos.x - centreX, dy = m->pos.y - centreY;
        float d = std::sqrt(dx * dx + dy * dy);
        if (d <= reach || d == 0.0f) return;
        m->pos.x = centreX + dx * reach / d;
        m->pos.y = centreY + dy * reach / d;
    };
    if (held) {
        put_on_arc();
        return;
    }
    if (m->speed > kMoving) {
        // Where the step leaves the arc: the larger root of |prev + t d - c| = reach.
        float px = m->prev.x - centreX, py = m->prev.y - centreY;
        float dx = m->pos.x - m->prev.x, dy = m->pos.y - m->prev.y;
        float a = dx * dx + dy * dy, b = 2.0f * (px * dx + py * dy), c = px * px + py * py - reach * reach;
        float disc = b * b - 4.0f * a * c;
        if (a > 0.0f && disc >= 0.0f) {
            // From inside the arc c is negative, which gives one root behind the puck and one
            // ahead, and the larger is the exit. Moving straight out from 90 to 110 with a reach
            // of 100 gives t = 0.5. The test of a keeps a purely vertical step from dividing by 0.
            float t = (-b + std::sqrt(disc)) / (2.0f * a);
            if (t >= 0.0f && t <= 1.0f) {
                RinkVec at = m->prev + (m->pos - m->prev) * t;
                if (at.h >= float(RINK_GLASS_HEIGHT)) {
                    if (live) out->outOfPlay = true;
                    return;
                }
                float angle = wrap(std::atan2(at.x - centreX, at.y - centreY));
                // Noted before the bounce, which replaces m->speed with the damped speed.
                note_glass(out, at, m->speed, at.h > float(RINK_LOW_BOARDS_HEIGHT));
                bounce(m, angle, bounceNormal, bounceTangent, 0, out);
                // The rest of the tick is travelled at the new velocity: after contact at t = 0.5,
                // half a tick's worth.
                m->pos.x = at.x + m->vel.x * (1.0f - t);
                m->pos.y = at.y + m->vel.y * (1.0f - t);
                clamp_inside(m, radius);
            }
        }
    }
    // Catches slow pucks, steps that found no exit, and rebounds whose remaining travel ends
    // outside the arc.
    float dx = m->pos.x - centreX, dy = m->pos.y - centreY;
    if (dx * dx + dy * dy > reach * reach) {
        if (m->pos.h < float(RINK_GLASS_HEIGHT))
            put_on_arc();
        else if (live)
            out->outOfPlay = true;
    }
}

void PUCK_CheckBoards(PuckMotion* m, float radius, bool held, bool live, float bounceNormal, float bounceTangent,
                      PuckCollision* out) {
    if (held) {
        clamp_inside(m, radius);
        return;
    }
    if (m->speed <= kMoving) return;
    RinkVec contact;
    float fraction = 0;
    int wall = RINK_TestBoards(m->prev, m->pos, radius, &contact, &fraction);
    if (wall == WALL_NONE) return;
    // Over the top the motion is left alone, so the puck flies on while the result reports it.
    if (contact.h > float(RINK_BoardHeight(wall, contact.x, contact.y))) {
        if (live) out->outOfPlay = true;
        return;
    }
    note_glass(out, contact, m->speed,
               contact.h > float(RINK_LOW_BOARDS_HEIGHT) && RINK_HasGlass(wall, contact.x, contact.y));
    bounce(m, PUCK_WallAngle(wall), bounceNormal, bounceTangent, wall, out);
    m->pos.x = contact.x + m->vel.x * fraction;
    m->pos.y = contact.y + m->vel.y * fraction;
    clamp_inside(m, radius);
}
