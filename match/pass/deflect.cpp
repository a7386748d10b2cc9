/*
 * Runs the deflection play, kept in the single record gDeflection. DEFLECT_Setup picks a spot and
 * a teammate and gives him the behaviour; DEFLECT_Behaviour then moves him there, follows the
 * shooter's shot through the flags and raises his stick, or drops the play when the carrier
 * changes or leaves the zone. The stick animation has its own callback and mover, which
 * TIPIN_Start shares for shots without a set play.
 */
#include "match/pass/deflect.h"

#include "ai/dist/dist.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "match/choreo/choreo.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/play.h"

#include <cmath>

DeflectionPlay gDeflection{-1, -1, {0, 0}, 0};

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr uint32_t ACT_STICKRAISED = 1u << 21;
constexpr int32_t RAISED_STICK = 22 << 16 | 37;

Actor* actor_at(int index) {
    return gActors && index >= 0 && index < ACTOR_COUNT ? &gActors[index] : nullptr;
}

uint32_t flags_of(const Actor* a) {
    return a && a->actionState ? a->actionState->flags : 0;
}

float sign_of(const Actor* a) {
    return a->attackDir ? 1.0f : -1.0f;
}

bool is_skater(const Actor* a) {
    // Each side has 20 indices and the last two are not skaters: 37 passes (37 % 20 = 17), 38 does
    // not.
    return a && a->index < 40 && a->index % 20 < 18 && a->trajectory;
}

} // namespace

bool DEFLECT_Setup(Actor* carrier) {
    if (!is_skater(carrier) || !ACTOR_HasPuck(carrier) || !gPuck || !gPuck->trajectory) return false;
    const float s = sign_of(carrier);
    // In the carrier's attacking frame: the net at +goal line.
    const float goal = float(gRink.goalLineY);
    const float px = gPuck->trajectory->X() * s, py = gPuck->trajectory->Y() * s;
    const float out = std::atan2(px, py - goal);
    // A quarter turn from the puck's bearing as seen from the net, 960 out. With the puck 960 left
    // of the net and 960 in front, the bearing is -135 degrees and the turned one -225, so the
    // spot lies about 679 right and 679 in front.
    const float a = out + (px < 0 ? -kPi / 2 : kPi / 2); // toward the far side
    const float spot[2] = {960.0f * std::sin(a), goal + 960.0f * std::cos(a)};
    // The search band reaches 1440 on the spot's side of the rink and only 480 on the puck's side.
    const float x0 = px < 0 ? -480.0f : -1440.0f, x1 = px < 0 ? 1440.0f : 480.0f;
    Actor* best = nullptr;
    float bestD = 0;
    const TeamAIRecord& t = gTeamAI[carrier->index / 20];
    for (int i = 0; i < t.onIceCount; ++i) {
        Actor* m = PLAYER_Actor(t.onIce[i]);
        // Players with a user attached are passed over, so the play does not take one out of his
        // hands.
        if (!is_skater(m) || m == carrier || m->user >= 0 || !ACTOR_IsOnIce(m)) continue;
        if (flags_of(m) & (ACT_DOWN | ACT_UNINTERRUPTIBLE)) continue;
        const float mx = m->trajectory->X() * s, my = m->trajectory->Y() * s;
        if (mx < x0 || mx > x1 || my > goal || my < goal - 1680.0f) continue;
        const float d = std::hypot(mx - spot[0], my - spot[1]);
        if (!best || d < bestD) best = m, bestD = d;
    }
    if (!best) return false;
    // The spot was worked out in the attacking frame; the same sign turns it back to world
    // coordinates.
    gDeflection = {carrier->index, best->index, {spot[0] * s, spot[1] * s}, DEFLECT_SET};
    AI_SetBehaviour(best, BEHAVIOUR_DEFLECT, 3);
    return true;
}

void DEFLECT_Clear() {
    gDeflection = {-1, -1, {0, 0}, 0};
}

bool DEFLECT_IsSet() {
    return (gDeflection.flags & DEFLECT_SET) != 0;
}

bool DEFLECT_IsDeflector(const Actor* a) {
    return a && DEFLECT_IsSet() && gDeflection.deflector == a->index;
}

void DEFLECT_Behaviour(Actor* d) {
    if (!d) return;
    AI_SuspendBehaviour(d);
    auto end = [&] {
        d->behaviour.id = 0;
        DEFLECT_Clear();
    };
    if (!DEFLECT_IsDeflector(d) || !d->trajectory) {
        // Only his own behaviour is dropped: the record may by now belong to another deflector's
        // play.
        d->behaviour.id = 0;
        return;
    }
    // While a shot is active the carrier test is skipped, since the shooter gives up the puck.
    // Once no shot is active, the play lasts only if the shooter still carries the puck beyond the
    // blue line.
    if (SHOT_IsActive()) {
        gDeflection.flags |= DEFLECT_SHOTACTIVE;
        if (SHOT_IsPuckReleased()) gDeflection.flags |= DEFLECT_SHOTRELEASED;
    } else {
        const MatchPlayer* c = MATCH_GetCarrier();
        const Actor* shooter = actor_at(gDeflection.shooter);
        const float y = gPuck && gPuck->trajectory ? gPuck->trajectory->Y() * sign_of(d) : 0.0f;
        if (!c || !shooter || c != shooter->player || y <= float(RINK_BLUE_LINE)) {
            end();
            return;
        }
    }
    const float dx = gDeflection.spot[0] - d->trajectory->X(), dy = gDeflection.spot[1] - d->trajectory->Y();
    // Stays set once reached, even if he drifts off the spot again.
    if (std::hypot(dx, dy) < 192.0f) gDeflection.flags |= DEFLECT_ARRIVED;
    AI_SkateTo(d, int32_t(std::lround(gDeflection.spot[0])), int32_t(std::lround(gDeflection.spot[1])), 2, 0, 1,
               gPuck, -1);
    if (gDeflection.flags & DEFLECT_ARRIVED) {
        if (gDeflection.flags & DEFLECT_SHOTRELEASED)
            PLAYER_RaiseStick(d);
        else if (d->actionState)
            d->actionState->flags |= ACT_NEARPUCK;
    } else if (gDeflection.flags & DEFLECT_SHOTACTIVE) {
        // The shot came before he arrived, so the spot moves to where he is. Next tick his
        // distance is 0, he counts as arrived, and his stick can go up once the puck is released.
        gDeflection.spot[0] = d->trajectory->X(), gDeflection.spot[1] = d->trajectory->Y();
    }
    AI_ResumeBehaviour(d);
}

bool PLAYER_RaiseStick(Actor* p) {
    if (!p || !p->actionState || (p->actionState->flags & ACT_UNINTERRUPTIBLE)) return false;
    // Without this, calls on every tick would keep restarting the animation.
    if (p->actionState->flags & ACT_STICKRAISED) return true; // already up
    if (!CHOREO_StartAnim(p, RAISED_STICK, ANS_CALLEACHFRAME | ANS_HOLD, 0.5f, 0, false, false, &DEFLECT_FrameCallback,
                          &DEFLECT_StickMover))
        return false;
    p->actionState->flags |= ACT_STICKRAISED;
    return true;
}

void DEFLECT_FrameCallback(AnimState* s) {
    if (s->flags & ANS_ENDED) {
        // Clears the mark set by PLAYER_RaiseStick, without which the stick could not be raised a
        // second time.
        if (Actor* a = CHOREO_ActorOf(s); a && a->actionState) a->actionState->flags &= ~ACT_STICKRAISED;
        CHOREO_AnimDone(s);
        return;
    }
    // At the top the stick stays up while the shot is on its way.
    if (s->frame == 6) {
        if (SHOT_IsActive())
            s->flags |= ANS_HOLD;
        else
            s->flags &= uint16_t(~ANS_HOLD);
    }
}

void DEFLECT_StickMover(Actor* p) {
    if (!p || !p->trajectory) return;
    AI_TRAJ& t = *p->trajectory;
    const float dx = gDeflection.spot[0] - t.X(), dy = gDeflection.spot[1] - t.Y();
    if (DEFLECT_IsDeflector(p) && std::fabs(dx) <= 192.0f && std::fabs(dy) <= 192.0f) {
        // Eased onto the spot, at most 8 a tick on each axis.
        t.TRAJ_SetPosition(t.X() + std::fmax(-8.0f, std::fmin(8.0f, dx)), t.Y() + std::fmax(-8.0f, std::fmin(8.0f, dy)));
        return;
    }
    CHOREO_DefaultMover(p);
}

bool TIPIN_Start(Actor* player) {
    if (!SHOT_IsActive()) return false;
    if (!player) {
        Actor* shooter = SHOT_GetShooter();
        if (!is_skater(shooter)) return false;
        const float s = sign_of(shooter);
        const float from[2] = {shooter->trajectory->X(), shooter->trajectory->Y()};
        const float net[2] = {0.0f, float(gRink.goalLineY) * s};
        float bestD = 0;
        const TeamAIRecord& t = gTeamAI[shooter->index / 20];
        for (int i = 0; i < t.onIceCount; ++i) {
            Actor* m = PLAYER_Actor(t.onIce[i]);
            if (!is_skater(m) || m == shooter) continue;
            const float at[2] = {m->trajectory->X(), m->trajectory->Y()};
            float d2 = 0;
            // The distance comes back squared, hence the squared limit.
            if (AI_SegmentTest(from, net, at, &d2) != 0 || d2 > 240.0f * 240.0f) continue;
            const float toNet = std::hypot(at[0] - net[0], at[1] - net[1]);
            if (toNet > 960.0f) continue;
            // Among those near the line, the one closest to the net is kept.
            if (!player || toNet < bestD) player = m, bestD = toNet;
        }
        if (!player) return false;
    }
    return PLAYER_RaiseStick(player);
}
