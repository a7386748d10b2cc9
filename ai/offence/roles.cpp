// The offence roles: each reads the puck and his own position in his
// attacking frame, pushes the more specific role or skates to its spot, and
// a carrier asks the puck-carrier decision with his situation's kind.
#include "ai/offence/offence.h"
#include "ai/offence/shared.h"

#include "ai/carrier/carrier.h"
#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/tactics/settings.h"
#include "ai/steer/steer.h"
#include "ai/tactics/tactics.h"
#include "ai/team/team.h"
#include "match/check/dekemove.h"
#include "match/faceoff/faceoff.h"
#include "match/play/play.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/shot/play.h"
#include "match/state/state.h"
#include "shell/league/setup.h"
#include "match/pass/pass.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace offence;

namespace {

// Depths in the attacking frame, where y grows toward the attacked goal and centre ice is 0.
// Smaller offsets from kGoal are in front of the goal line, larger ones behind it: kGoal - 576 is
// 3696, in front, and kGoal + 240 is 4512, behind.
constexpr int32_t kBlue = 1412;
constexpr int32_t kGoal = 4272;

enum Look { LOOK_PUCK, LOOK_NET };

// One player's situation, copied at the start of a call. px, py, x, y and pos don't follow later
// changes: after a position swap within the same call, ai->position has the new value while pos
// keeps the old one. The pointers are borrowed.
struct Ctx {
    RoleAgent* agent;
    uint8_t* data;
    PlayerAIRecord* ai;
    MatchPlayer* p;
    Actor* a;
    MatchTeam* team;
    int32_t px, py; // the puck
    int32_t x, y;   // himself
    bool carrier;
    int pos;
};

// Fails for an agent that isn't a player's, or one lacking its actor, trajectory or team; the
// entry points then return 0 without acting. On the team failure c is already filled, so its
// contents count only when the result is true.
bool make(RoleAgent* agent, void* data, Ctx* c) {
    if (!agent || agent->ownerKind != ROLE_OWNER_PLAYER || !agent->player) return false;
    PlayerAIRecord* ai = agent->player;
    if (!ai->owner || !ai->actor || !ai->actor->trajectory) return false;
    c->agent = agent;
    c->data = static_cast<uint8_t*>(data);
    c->ai = ai;
    c->p = ai->owner;
    c->a = ai->actor;
    c->team = PLAYER_Team(ai->owner);
    c->px = puck_x(ai);
    c->py = puck_y(ai);
    c->x = ai->attackX;
    c->y = ai->attackY;
    c->carrier = gPossession.carrier == ai->owner;
    c->pos = ai->position;
    return c->team != nullptr;
}

// Hands the pushed role no data. A role that keeps state sets it up when entered, as curve_enter
// does with its byte.
int push(const Ctx& c, int id) {
    return RSUTIL_PushRole(c.agent, id, nullptr);
}

Actor* attacked_net(const Actor* a) {
    return a->attackDir ? gNet45 : gNet44;
}

// x and y are by-value copies, so the conversion leaves the caller's point in the attacking frame.
// The steering result goes back to the caller; the breakaway roles read a nonzero one as arrival.
int skate(const Ctx& c, int32_t x, int32_t y, int speed, int radius, int mode, Look look = LOOK_PUCK) {
    AI_ToWorldFrame(c.a, &x, &y, 0);
    return AI_SkateTo(c.a, x, y, speed, radius, mode, look == LOOK_NET ? attacked_net(c.a) : nullptr, -1);
}

// Evasion, then the skate.
int carry_to(const Ctx& c, int32_t x, int32_t y, int speed, int radius, int mode) {
    // The evasion works in the attacking frame, so it has to come before skate converts the point
    // to the world.
    int32_t t[2] = {x, y};
    AI_CarrierEvade(c.ai, t);
    return skate(c, t[0], t[1], speed, radius, mode);
}

// A human carrier decides for himself.
void decide(const Ctx& c, int kind) {
    // Does nothing for a player without the puck, so roles shared by carriers and others can call
    // it unconditionally.
    if (c.carrier && c.a->user < 0) AI_DecidePuckCarrier(kind, c.ai, c.p, c.a);
}

bool ai_carrier(const Ctx& c) {
    return c.carrier && c.a->user < 0;
}

// A team without an AI record counts as system 0, for which offzone_fwd picks no formation.
int system_of(const Ctx& c) {
    const TeamAIRecord* t = TEAM_AI(c.team);
    return t ? t->tactic : 0;
}

// The offset is worked out around the spot he is heading for, not around where he stands, so
// opponents near the destination move it.
void add_support(const Ctx& c, int32_t* x, int32_t* y) {
    const int32_t at[2] = {*x, *y};
    int32_t off[2];
    AI_SupportOffset(c.ai, at, 480, off);
    *x += off[0];
    *y += off[1];
}

// ---- Breakout and neutral zone ----

// Within 50 ticks of a centre-ice faceoff a defenceman with the puck drops
// back and away from the nearest opponent.
bool faceoff_drop_back(const Ctx& c) {
    if (FACEOFF_GetAge() > 50 || FACEOFF_GetSpotX() != 0.0f || FACEOFF_GetSpotY() != 0.0f) return false;
    const TeamAIRecord* o = opponents(c.ai);
    const PlayerAIRecord* near = nullptr;
    int64_t best = 0;
    for (int s = 0; o && s < ONICE_SLOTS; ++s) {
        const MatchPlayer* op = o->slots[s];
        if (!op) continue;
        const PlayerAIRecord* oa = rec(op);
        const int64_t dx = oa->mirrorX - c.x, dy = oa->mirrorY - c.y;
        const int64_t d = dx * dx + dy * dy;
        if (!near || d < best) near = oa, best = d;
    }
    // He retreats 1440 straight back and steps sideways by what the nearest opponent's distance
    // lacks of 1440. With that opponent 1000 away on his right he aims 440 to the left; at 1440 or
    // more there is no sidestep.
    int32_t x = c.x, y = c.y - 1440;
    if (near) {
        const int32_t away = std::max<int32_t>(0, 1440 - int32_t(std::lround(std::sqrt(double(best)))));
        x += near->mirrorX > c.x ? -away : away;
    }
    skate(c, x, y, 2, 0, 4);
    AI_SetSteerHold(c.a);
    decide(c, 5);
    return true;
}

int breakout(const Ctx& c) {
    return push(c, c.pos == 1 || c.pos == 2 ? ROLE_OFF_BREAKOUT_DEF : ROLE_OFF_BREAKOUT_FWD);
}

int breakout_def(const Ctx& c) {
    return push(c, c.carrier ? ROLE_OFF_BREAKOUT_DEF_PCAI : ROLE_OFF_BREAKOUT_DEF_NONPC);
}

// The target is taken afresh from his own position at each update, so it stays 960 ahead of him
// and he keeps skating rather than arriving.
int carrier_up_ice(const Ctx& c, int speed, int radius, int kind) {
    carry_to(c, c.x, c.y + 960, speed, radius, 4);
    decide(c, kind);
    return 0;
}

int breakout_def_pcai(const Ctx& c) {
    // The drop-back has already issued its own skate and decision, so the up-ice target must not
    // follow in the same update.
    if (faceoff_drop_back(c)) return 0;
    return carrier_up_ice(c, 2, 2, 5);
}

int breakout_def_nonpc(const Ctx& c) {
    AI_CheckDefencePair(c.ai);
    // Read from the record, not from c.pos, because the pair check just above may have swapped the
    // two defencemen.
    const bool right = c.ai->position == 2;
    int32_t x = right ? 384 : -384;
    // Trails the puck by 864 but goes no deeper than -3552: a puck at -1000 gives -1864, one at
    // -4000 is held at -3552.
    const int32_t y = std::max(c.py - 864, -3552);
    const MatchPlayer* carrier = gPossession.carrier;
    if (!carrier) {
        x = c.px / 2 + (right ? 960 : -960);
    } else if (PLAYER_Team(carrier) == c.team) {
        const PlayerAIRecord* ca = rec(carrier);
        // With the goalie carrying, just the defenceman on the goalie's side moves out to 1200;
        // his partner keeps the default 384. Goalie x 0 counts as the left side.
        if (ca->slot == 0) {
            if (right && ca->attackX > 0) x = 1200;
            if (!right && ca->attackX <= 0) x = -1200;
        } else if (ca->position == 1 || ca->position == 2) {
            // Keeps 1536 across from a defenceman who carries: with the partner at x -600, the
            // right man goes to 936. With an opponent carrying, none of these branches applies and
            // the default 384 stands.
            x = ca->attackX + (right ? 1536 : -1536);
        } else {
            x = ca->attackX / 2 + (right ? 960 : -960);
        }
    }
    skate(c, x, y, 2, 0, 4);
    return 0;
}

// The order matters: carrying the puck outranks slot 6, and slot 6 outranks the breakout phase.
int breakout_fwd(const Ctx& c) {
    if (c.carrier) return push(c, ROLE_OFF_BREAKOUT_FWD_PCAI);
    if (c.ai->slot == 6) return push(c, ROLE_OFF_BREAKOUT_FWD_XAI);
    return push(c, gRush.breakoutPhase == 2 ? ROLE_OFF_BREAKOUT_FWD_FASTBREAK : ROLE_OFF_BREAKOUT_FWD_SETUP);
}

int breakout_fwd_pcai(const Ctx& c) {
    if (c.ai->slot == 0) return 0;
    return carrier_up_ice(c, 2, 2, 5);
}

// Circling a point of the world frame, a compass step at a time.
int circle(const Ctx& c, int32_t x, int32_t y) {
    AI_ToWorldFrame(c.a, &x, &y, 0);
    return AI_SkateToOffset(c.a, 2, x, y, 960, 1);
}

int support_spot(const Ctx& c) {
    int32_t s[2];
    AI_SupportSpot(c.ai, s);
    return skate(c, s[0], s[1], 2, 0, 4, LOOK_NET);
}

int breakout_fwd_setup(const Ctx& c) {
    // After 30 frames of setting up, position 4 leaves the support spot and circles behind his own
    // goal line, on the side away from the puck: a puck at negative x sends him to x 960.
    if (RSUTIL_GetFrameCount(c.agent) > 30 && c.pos == 4)
        return skate(c, c.px < 0 ? 960 : -960, -4560, 2, 0, 1);
    return support_spot(c);
}

// A pending offside comes first, so the carrier regroups instead of taking the puck over the line.
// Carriers are sorted by slot, the others by position.
int nz(const Ctx& c) {
    if (c.carrier) {
        if (gPlayCheck.offsidePending) return push(c, ROLE_OFF_NZ_REGROUP_PCAI);
        return push(c, c.ai->slot == 1 || c.ai->slot == 2 ? ROLE_OFF_NZ_DEF_PCAI : ROLE_OFF_NZ_FWD_PCAI);
    }
    return push(c, c.pos == 1 || c.pos == 2 ? ROLE_OFF_NZ_DEF : ROLE_OFF_NZ_FWD);
}

int nz_regroup(const Ctx& c) {
    // Below y 932 he aims for 1172, still short of the blue line at 1412. Once at 932 he is handed
    // to the loop, which takes him back toward y 480.
    if (c.y < kBlue - 480) {
        skate(c, c.x, kBlue - 240, 2, 0, 4, LOOK_NET);
        decide(c, 10);
        return 0;
    }
    return push(c, ROLE_OFF_NZ_LOOP_PC);
}

int nz_def_pcai(const Ctx& c) {
    if (faceoff_drop_back(c)) return 0;
    return carrier_up_ice(c, 2, 0, 12);
}

int nz_def(const Ctx& c) {
    AI_CheckDefencePair(c.ai);
    // Each defenceman stays 960 to his side of half the puck's x, on his own blue line: a puck at
    // x 600 puts them at -660 and 1260.
    return skate(c, c.px / 2 + (c.pos == 1 ? -960 : 960), -kBlue, 2, 2, 4);
}

bool offside_rule() {
    return (MATCH_SetupRecord().rules & 0x200) != 0;
}

int nz_fwd(const Ctx& c) {
    int32_t s[2];
    AI_SupportSpot(c.ai, s);
    // Keeps the support spot's x but replaces its depth with 1344 ahead of the puck, capped at the
    // blue line: a puck at y 0 gives 1344, one at 500 gives 1412.
    s[1] = std::min(c.py + 1344, kBlue);
    if (c.py < c.y && c.y >= -479 && offside_rule()) return push(c, ROLE_OFF_NZ_AHEAD_OF_PUCK);
    return skate(c, s[0], s[1], 2, 0, 4);
}

int nz_ahead(const Ctx& c) {
    // The width found here picks between turning back and curving along the line; the curve works
    // out its own width again when entered.
    const int w = AI_ForwardWidth(c.ai);
    return push(c, AI_LoopBackTest(c.ai, w) ? ROLE_OFF_NZ_LOOPBACK_NONPC : ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE);
}

// The curve's side lives in the first data byte.
int curve_enter(const Ctx& c) {
    const int w = AI_ForwardWidth(c.ai);
    // The middle man's side is a coin toss.
    int side = w == -1 ? 0 : w == 1 ? 1 : (RAND_Next(2) != 0);
    // Later tests override earlier ones: being beyond 1440 beats his place among the forwards, and
    // a clearly sideways facing beats both, so he isn't made to turn against his momentum. Side 1
    // curves toward +x, side 0 toward -x.
    if (c.x > 1440) side = 0;
    if (c.x < -1440) side = 1;
    const float f = c.a->trajectory->m_facing.Get() * 180.0f / 3.14159265f;
    // The double fmod brings negative angles into 0 to 360: -90 becomes 270 and is recognised as
    // west.
    const float deg = std::fmod(std::fmod(f, 360.0f) + 360.0f, 360.0f);
    const bool east = deg > 45.0f && deg < 135.0f, west = deg > 225.0f && deg < 315.0f;
    // The facing is a world angle while the side belongs to the attacking frame, so the mapping
    // flips with the attack direction.
    if (c.a->attackDir) {
        if (east) side = 1;
        if (west) side = 0;
    } else {
        if (east) side = 0;
        if (west) side = 1;
    }
    c.data[0] = uint8_t(side);
    return 0;
}

int curve(const Ctx& c) {
    float vx, vy;
    velocity(c.ai, &vx, &vy);
    // Leaves room to turn before the line in proportion to his speed up the ice: vy 20 gives 120
    // and a target y of 1196, while anything from 56 up is capped at 336 and gives 980.
    const int32_t s = std::min<int32_t>(int32_t(6.0f * std::fabs(vy)), 336);
    int32_t y = kBlue - s - 96;
    // The order of the clamps matters. The first avoids sending him backwards, the second then
    // wins and keeps the target 48 short of the line, so a man at y 1400 is still drawn back to
    // 1364.
    y = std::max(y, c.y);
    y = std::min(y, kBlue - 48);
    return skate(c, c.x + (c.data[0] ? 384 : -384), y, 2, 0, 4);
}

int curve_exit(const Ctx& c) {
    // Ends the curve at the boards, or once the widest man has curved across centre to the
    // opposite side. His width is measured again because the other forwards have moved since the
    // entry.
    const int w = AI_ForwardWidth(c.ai);
    const int side = c.data[0];
    return heading_into_boards(c.ai) || (w == 1 && side == 0 && c.x < 0) || (w == -1 && side == 1 && c.x > 0);
}

int loop_pc(const Ctx& c) {
    if (c.carrier) decide(c, 12);
    // The exit is requested, not immediate: the skate below is still issued in this update.
    if (c.y < 480) RSUTIL_RequestExit(c.agent);
    return skate(c, c.x, c.y - 960, 2, 2, 4);
}

// ---- Zone entry ----

int breakin(const Ctx& c) {
    // Taken into a local because the record's option is cleared at the end.
    const int option = c.ai->attackOption;
    if ((c.pos == 1 || c.pos == 2) && option >= 2 && option <= 8) {
        // A defenceman in the rush becomes a forward: he trades with the
        // deepest forward.
        const TeamAIRecord* t = TEAM_AI(c.team);
        // Trades with the first forward in list order other than himself, then stops, so at most
        // one swap is made.
        for (int i = 0; t && i < t->listCount; ++i) {
            MatchPlayer* f = t->lists[0][i];
            const int fp = rec(f)->position;
            if (f != c.p && fp >= 3 && fp <= 5) {
                TEAM_SwapPositions(c.p, f, c.team, 1);
                break;
            }
        }
    }
    // Indexed by the attack option. Entries 0 and 1 are fillers: the range test below sends those
    // options to the attacking-zone role.
    static const int kRole[9] = {0, 0, ROLE_OFF_BREAKIN_CRASHER, ROLE_OFF_BREAKIN_SUPPORT, ROLE_OFF_BREAKIN_PC_BRKWY,
                                 ROLE_OFF_BREAKIN_PC_TO_NET, ROLE_OFF_BREAKIN_PC_CROSS, ROLE_OFF_BREAKIN_PC_HIGHSLOT,
                                 ROLE_OFF_BREAKIN_PC_WIDE};
    push(c, option >= 2 && option <= 8 ? kRole[option] : ROLE_OFF_OFFZONE);
    // The option is used up by one entry, so a later update of this role goes on to the
    // attacking-zone set-up unless a new option has been set.
    c.ai->attackOption = 0;
    return 0;
}

// The carrier may belong to either team; callers that care must check the team themselves.
const PlayerAIRecord* carrier_ai() {
    return gPossession.carrier ? rec(gPossession.carrier) : nullptr;
}

int breakin_crasher(const Ctx& c) {
    const PlayerAIRecord* ca = carrier_ai();
    if (!ca) return 0;
    // Drives to the side of the net opposite the carrier, while breakin_support stays on the
    // carrier's own side.
    return skate(c, ca->attackX <= 0 ? 480 : -480, kGoal - 576, 3, 1, 1, LOOK_NET);
}

int breakin_support(const Ctx& c) {
    const PlayerAIRecord* ca = carrier_ai();
    if (!ca) return 0;
    int32_t x = ca->attackX <= 0 ? -480 : 480;
    // Once the carrier is deeper than 3072 the supporter hangs back at 2832 as a trailing option;
    // before that he heads for 3696 near the net.
    int32_t y = ca->attackY > kGoal - 1200 ? kGoal - 1440 : kGoal - 576;
    add_support(c, &x, &y);
    return skate(c, x, y, 2, 1, 1);
}

int breakin_carry(const Ctx& c, int32_t x, int32_t y) {
    carry_to(c, x, y, 2, 1, 4);
    decide(c, 13);
    return 0;
}

int breakin_cross_r(const Ctx& c) {
    // Three legs: straight in until y 1872, across at his current depth, then in toward the net.
    // Each leg aims past the point where the next begins (2112 against 1872, x 576 against 480),
    // so he doesn't stop between them.
    if (c.y < kGoal - 2400) return breakin_carry(c, c.x, kGoal - 2160);
    return breakin_carry(c, 576, c.x >= 480 ? kGoal - 576 : c.y);
}

int breakin_cross_l(const Ctx& c) {
    if (c.y < kGoal - 2400) return breakin_carry(c, c.x, kGoal - 2160);
    return breakin_carry(c, -576, c.x < -479 ? kGoal - 576 : c.y);
}

int breakin_wide(const Ctx& c) {
    // The side is taken from his present x, with 0 counting as left. He stays wide toward 1680
    // until y 3312, then cuts in to 480.
    const int32_t s = c.x <= 0 ? -1 : 1;
    if (c.y < kGoal - 960) return breakin_carry(c, 1680 * s, kGoal - 720);
    return breakin_carry(c, 480 * s, kGoal - 576);
}

int breakaway(const Ctx& c) {
    if (c.y < kGoal - 1680) {
        carry_to(c, 0, kGoal, 2, 0, 4);
        decide(c, 3);
        return 0;
    }
    // Inside y 2592 one roll settles the finish: 30 percent cut left, 30 percent cut right, 40
    // percent straight on.
    const int r = RAND_Next(1000);
    return push(c, r < 300 ? ROLE_OFF_BREAKIN_PC_BRKWY_CL : r < 600 ? ROLE_OFF_BREAKIN_PC_BRKWY_CR : ROLE_OFF_BREAKIN_PC_BRKWY_S);
}

// The breakaway's cut to a side, then the shot.
int breakaway_cut(const Ctx& c, int32_t x) {
    // The cut goes on while ten steps at his present speed would leave him no deeper than 3984. At
    // y 3600 with vy 40 he would reach 4000, so the shot starts now.
    float vx, vy;
    velocity(c.ai, &vx, &vy);
    // Stopping within reach of the spot short of the line would leave him
    // standing there with the puck: arriving ends the cut as well.
    if (kGoal - 288 >= 10.0f * std::fabs(vy) + float(c.y) && !carry_to(c, x, kGoal - 240, 2, 0, 4)) return 0;
    // The carrier test is repeated because the puck may be gone by now, and a human carrier shoots
    // for himself.
    if (ai_carrier(c)) SHOT_Start(c.a);
    return 0;
}

int breakaway_straight(const Ctx& c) {
    float vx, vy;
    velocity(c.ai, &vx, &vy);
    // Looks twice as far ahead as the cuts do, against a limit of 3888, so at the same speed the
    // finish starts earlier.
    if (kGoal - 384 >= 20.0f * std::fabs(vy) + float(c.y) && !carry_to(c, 0, kGoal - 336, 2, 0, 4)) return 0;
    if (!ai_carrier(c)) return 0;
    // A rating of 65 shoots, 66 or more dekes.
    if (c.p->ratings.effective[7] < 66)
        SHOT_Start(c.a);
    else
        MOVE_StartDeke(c.a, 2);
    return 0;
}

// ---- Set-up ----

int offzone(const Ctx& c) {
    // Defencemen take the point roles except in the diamond, whose formation gives positions 1 and
    // 2 places of their own.
    const bool forward = c.pos >= 3 && c.pos <= 6;
    return push(c, forward || system_of(c) == SYSTEM_DIAMOND ? ROLE_OFF_OFFZONE_FWD : ROLE_OFF_OFFPOINT);
}

int offzone_fwd(const Ctx& c) {
    const int sys = system_of(c);
    if (c.carrier) {
        // A puck carried deep overrides the formation, except in the systems listed, whose own
        // roles keep the carrier. Behind the goal line is tested first, since such a puck also
        // satisfies the second test. Both come before slot 6, so they apply to that player too.
        if (c.py > kGoal && sys != 1 && sys != 4 && sys != 12) return push(c, ROLE_OFF_KALDRUP);
        if (c.py > kGoal - 960 && sys != 1 && sys != 4 && sys != 11 && sys != 12) return push(c, ROLE_OFF_DEEPATTACK);
    }
    if (c.ai->slot == 6) return push(c, ROLE_OFF_OFFZONE_XAI);
    switch (sys) {
    case SYSTEM_TRIANGLE: return push(c, ROLE_OFF_TRIANGLE);
    case SYSTEM_POSITIONAL: return push(c, ROLE_OFF_POSITIONAL);
    case SYSTEM_FUNNEL: return push(c, ROLE_OFF_FUNNEL);
    case SYSTEM_BEHINDNET: return push(c, ROLE_OFF_BACKOFNET);
    case SYSTEM_CRASHNET: return push(c, ROLE_OFF_CRASHNET);
    case SYSTEM_FOURSHORT: return push(c, ROLE_OFF_4SHORT);
    case SYSTEM_FOURDEEP: return push(c, ROLE_OFF_4DEEP);
    case SYSTEM_DIAMOND: return push(c, ROLE_OFF_DIAMOND);
    case SYSTEM_UMBRELLA: return push(c, ROLE_OFF_UMBRELLA);
    case SYSTEM_OVERLOAD: return push(c, ROLE_OFF_OVERLOAD);
    default: return 0; // 0, 6 and 8 name no formation
    }
}

int kaldrup(const Ctx& c) {
    decide(c, 8);
    int32_t x, y;
    if (RSUTIL_GetFrameCount(c.agent) < 60) {
        const uint8_t nearM = gDecision.nearMask, wideM = gDecision.wideMask;
        // Bit 4 is the direction straight down the ice, which from behind the goal line means the
        // front of the net. With it free he comes out to 384 beside the middle at y 3552.
        if ((nearM | wideM) & 0x10) {
            auto count = [&](uint8_t bits) {
                // A direction set in both masks counts twice.
                return __builtin_popcount(nearM & bits) + __builtin_popcount(wideM & bits);
            };
            const int west = count(0xE0), east = count(0x0E);
            y = kGoal + 384;
            if (c.x < 1) {
                // He moves outward only if that side is less crowded, otherwise back to 720, also
                // on a tie. At x -600 he goes to -1080; at -1400 the limit holds him to -1680.
                x = west < east ? std::max(c.x - 480, -1680) : -720;
            } else {
                x = east < west ? std::min(c.x + 480, 1680) : 720;
            }
        } else {
            x = c.x < 1 ? -384 : 384;
            y = kGoal - 720;
        }
        return skate(c, x, y, 2, 1, 4, LOOK_NET);
    }
    // After 60 frames he stops looking for a side and backs out toward the blue line, 480 at a
    // time.
    int32_t t[2] = {c.x, c.y - 480};
    AI_CarrierEvade(c.ai, t);
    return skate(c, t[0], t[1], 2, 1, 4, LOOK_NET);
}

int deep_attack(const Ctx& c) {
    skate(c, 0, kGoal - 480, 2, 0, 4, LOOK_NET);
    decide(c, 6);
    return 0;
}

int offzone_xai(const Ctx& c) {
    return push(c, c.carrier ? ROLE_OFF_OFFZONE_XAI_PCAI : ROLE_OFF_OFFZONE_XAI_NONPC);
}

int offzone_xai_circle(const Ctx& c) {
    circle(c, 0, 2736);
    decide(c, 6);
    return 0;
}

int offpoint_enter(const Ctx& c) {
    // Indexed by the adjusted depth, which must stay within 0 to 4. The choice is made on entry;
    // the update below handles just the swaps, and the pushed depth role does the skating.
    static const int kRole[5] = {ROLE_OFF_OFFPOINT_20, ROLE_OFF_OFFPOINT_40, ROLE_OFF_OFFPOINT_60, ROLE_OFF_OFFPOINT_80,
                                 ROLE_OFF_OFFPOINT_100};
    return push(c, kRole[AI_PlayerDepth(c.ai)]);
}

int offpoint(const Ctx& c) {
    AI_CheckPointSwap(c.ai);
    AI_CheckDefencePair(c.ai);
    return 0;
}

int point_depth(const Ctx& c, int depth) {
    // A swap can leave a player who is no longer a defenceman in this role; he gets no point spot.
    if (c.pos != 1 && c.pos != 2) return 0;
    const PlayerAIRecord* ca = carrier_ai();
    // The team check keeps an opposing defenceman with the puck from counting.
    const bool defenceCarries = ca && PLAYER_Team(gPossession.carrier) == c.team && (ca->position == 1 || ca->position == 2);
    int32_t s[2];
    AI_PointSpot(depth, c.pos, c.px, c.carrier, defenceCarries, half_width(), s);
    // The defenceman on the puck's side: the left one for a puck at x <= 0.
    const bool puckSide = (c.px <= 0) == (c.pos == 1);
    // With a pass in the air, the puck-side man at the two shallow depths drops outside the blue
    // line, to y 692 or 932, unless he is the receiver.
    if (depth <= 1 && c.py < kBlue + 1200 && gPossession.passInFlight && puckSide) {
        Actor* r = PASS_GetReceiver();
        if (r != c.a) s[1] = kBlue - (depth == 0 ? 720 : 480);
    }
    // A loose puck overrides the spots above. Depths 0 and 1 both retreat to y 932. From depth 2
    // the puck-side man goes to the puck while his partner covers: at 932 for depth 2, in the
    // middle at 1652 for depth 3, and in the middle at his usual depth for 4.
    if (TEAM_IsPuckFree()) {
        if (depth <= 1) {
            s[1] = kBlue - 480;
        } else if (puckSide) {
            s[0] = c.px, s[1] = c.py;
        } else if (depth == 2) {
            s[1] = kBlue - 480;
        } else if (depth == 3) {
            s[0] = 0, s[1] = kBlue + 240;
        } else {
            s[0] = 0;
        }
    }
    skate(c, s[0], s[1], 2, 0, 1, LOOK_NET);
    // The pushed role just asks for the decision, so the skate has to be issued before it.
    if (c.carrier) push(c, ROLE_OFF_OFFPOINT_PCAI);
    return 0;
}

// ---- Systems ----

int strip_side(int32_t px) {
    // The middle strip includes both edges: -960 and 960 give 0.
    return px < -960 ? -1 : px > 960 ? 1 : 0;
}

int triangle(const Ctx& c) {
    return push(c, c.pos == 4 ? ROLE_OFF_TRIANGLE_DEEP : ROLE_OFF_TRIANGLE_NORMAL);
}

int triangle_normal(const Ctx& c) {
    const int32_t hw = half_width();
    const int side = strip_side(c.px);
    int32_t x, y;
    // With the puck in a side strip, that side's wing goes out near the boards and the other moves
    // to 240 past centre, on the puck's side and 240 deeper. With the puck central they stand
    // level at 720 either side.
    if (side < 0) {
        x = c.pos == 3 ? 480 - hw : 240, y = c.pos == 3 ? kGoal - 960 : kGoal - 720;
    } else if (side == 0) {
        x = c.pos == 3 ? -720 : 720, y = kGoal - 960;
    } else {
        x = c.pos == 5 ? hw - 480 : -240, y = c.pos == 5 ? kGoal - 960 : kGoal - 720;
    }
    const int depth = AI_PlayerDepth(c.ai);
    if (depth == 0) y -= 480;
    else if (depth <= 2) y -= 240;
    add_support(c, &x, &y);
    skate(c, x, y, 2, 0, 1);
    if (c.carrier) {
        // The skate above used the position he had before the rotation; the new place takes effect
        // at a later update.
        AI_TriangleRotation(c.ai, side);
        decide(c, 9);
    }
    return 0;
}

int triangle_deep(const Ctx& c) {
    if (c.carrier) {
        // The rotation comes before the push because the pushed role knows nothing of the
        // triangle.
        AI_TriangleRotation(c.ai, strip_side(c.px));
        return push(c, ROLE_OFF_KALDRUP);
    }
    const int32_t hw = half_width();
    int32_t x = c.px > 960 ? hw - 480 : c.px >= 1 ? 720 : c.px < -959 ? 720 - hw : -720;
    return skate(c, x, kGoal + 240, 2, 0, 1);
}

int positional(const Ctx& c) {
    return push(c, c.pos == 4 ? ROLE_OFF_POSITIONAL_CENTER : ROLE_OFF_POSITIONAL_WING);
}

int positional_center(const Ctx& c) {
    // Shadows the puck at half its x, so he stays nearer the middle: a puck at 1000 puts him at
    // 500 before the support offset.
    int32_t x = c.px / 2, y = 2496;
    add_support(c, &x, &y);
    skate(c, x, y, 2, 2, 4, LOOK_NET);
    if (c.carrier) push(c, ROLE_OFF_POSITIONAL_PCAI);
    return 0;
}

int positional_wing(const Ctx& c) {
    // Without the puck each wing stays 480 outside it but on his own side. For the left wing a
    // puck at -700 gives -1180, and one at 300 would give -180 but is held at -480.
    int32_t x;
    if (c.pos == 3)
        x = c.carrier ? -720 : std::clamp(c.px - 480, -1440, -480);
    else
        x = c.carrier ? 720 : std::clamp(c.px + 480, 480, 1440);
    int32_t y = 3216;
    add_support(c, &x, &y);
    skate(c, x, y, 2, 2, 4, LOOK_NET);
    if (c.carrier) push(c, ROLE_OFF_POSITIONAL_PCAI);
    return 0;
}

int funnel(const Ctx& c) {
    return push(c, c.pos == 3 || c.pos == 5 ? ROLE_OFF_DRIVESLOT : ROLE_OFF_HIGHSLOT);
}

int drive_slot(const Ctx& c) {
    int32_t s[2];
    // Uses the crash spot as it is; crash_net adds the support offset to the same spot.
    AI_CrashSpot(c.ai, s);
    skate(c, s[0], s[1], 2, 0, 1);
    if (c.carrier) push(c, ROLE_OFF_FUNNEL_PCAI);
    return 0;
}

int high_slot(const Ctx& c) {
    int32_t y = AI_PlayerDepth(c.ai) < 2 ? kBlue + 720 : kBlue + 1440;
    // With the puck deeper than his spot he lines up directly with it; otherwise he follows at
    // half its x.
    int32_t x = y < c.py ? c.px : c.px / 2;
    add_support(c, &x, &y);
    skate(c, x, y, 2, 0, 1);
    if (c.carrier) push(c, ROLE_OFF_FUNNEL_PCAI);
    return 0;
}

int crash_net(const Ctx& c) {
    int32_t s[2];
    AI_CrashSpot(c.ai, s);
    add_support(c, &s[0], &s[1]);
    skate(c, s[0], s[1], 2, 0, 1);
    if (c.carrier) push(c, ROLE_OFF_CRASHNET_PCAI);
    return 0;
}

int umbrella(const Ctx& c) {
    return push(c, c.pos == 4 ? ROLE_OFF_UMBRELLA_DEEP : ROLE_OFF_UMBRELLA_WING);
}

int umbrella_deep(const Ctx& c) {
    AI_UmbrellaSwap(c.ai);
    // The side is kept per team and changes only once the puck is more than 240 past centre, so a
    // puck wandering around the middle doesn't send him back and forth. From side 1, a puck at
    // -200 changes nothing and one at -241 does.
    TeamTactics& tt = gTactics[c.team->side & 1];
    if (tt.umbrellaSide == 1 && c.px < -240) tt.umbrellaSide = 0;
    else if (tt.umbrellaSide == 0 && c.px > 240) tt.umbrellaSide = 1;
    skate(c, tt.umbrellaSide ? 384 : -384, kGoal - 480, 2, 1, 1);
    decide(c, 6);
    return 0;
}

int umbrella_wing(const Ctx& c) {
    const int32_t hw = half_width();
    int32_t x;
    if (c.pos == 5)
        x = c.px <= 0 ? hw - c.px / 2 - 240 : hw - 384;
    else
        x = c.px < 0 ? 384 - hw : -c.px / 2 - hw + 240;
    skate(c, x, kBlue + 1680, 2, 2, 4);
    decide(c, 6);
    return 0;
}

int diamond(const Ctx& c) {
    return push(c, c.pos == 1 ? ROLE_OFF_DIAMOND_DEF : c.pos == 2 || c.pos == 3 ? ROLE_OFF_DIAMOND_MID : ROLE_OFF_DIAMOND_DEEP);
}

void diamond_carrier(const Ctx& c) {
    if (!c.carrier) return;
    // The swap precedes the decision, so the decision is made with the positions already
    // exchanged.
    AI_DiamondZoneSwap(c.ai);
    decide(c, 6);
}

int diamond_def(const Ctx& c) {
    skate(c, c.px / 2, kBlue + 384, 2, 0, 1, LOOK_NET);
    diamond_carrier(c);
    return 0;
}

int diamond_mid(const Ctx& c) {
    const int side = strip_side(c.px);
    int32_t x;
    if (c.pos == 3)
        x = side > 0 ? -720 : side == 0 ? -1200 : -1920;
    else
        x = side == 0 ? 1200 : 960;
    skate(c, x, kBlue + 1440, 2, 2, 4);
    diamond_carrier(c);
    return 0;
}

int diamond_deep(const Ctx& c) {
    // The man on the puck's side stands at y 3792 and the other 240 deeper, at 4032; a puck at x 0
    // counts as left.
    const bool left = c.px <= 0;
    if (c.pos == 4)
        skate(c, -480, left ? kGoal - 480 : kGoal - 240, 2, 2, 1);
    else
        skate(c, 480, left ? kGoal - 240 : kGoal - 480, 2, 2, 1);
    diamond_carrier(c);
    return 0;
}

int four_short(const Ctx& c) {
    return push(c, c.pos == 4 ? ROLE_OFF_4DEEP : ROLE_OFF_4SHALLOW);
}

int four_deep(const Ctx& c) {
    skate(c, 0, kGoal - 480, 2, 0, 4, LOOK_NET);
    decide(c, 6);
    return 0;
}

int four_shallow(const Ctx& c) {
    if (c.carrier) {
        // Taking position 4 makes four_short choose the deep role for him next time, so this role
        // asks to end. The exit is requested even if nobody holds position 4, and the skate below
        // still runs this once.
        if (MatchPlayer* centre = TEAM_PositionHolder(c.team, 4)) TEAM_SwapPositions(c.p, centre, c.team, 0);
        RSUTIL_RequestExit(c.agent);
    }
    // The spot mirrors across the middle with the puck.
    return skate(c, c.px < 0 ? 480 : -480, kBlue + 960, 2, 0, 4, LOOK_NET);
}

// A loose puck is chased by the team's nearest skater (no goalie): the
// attacking team's roles have no chase of their own.
bool chase_loose_puck(const Ctx& c) {
    if (!TEAM_IsPuckFree() || !gPuck || !gPuck->trajectory) return false;
    const TeamAIRecord* t = TEAM_AI(c.team);
    // The first skater in the list who isn't the goalie settles it: if that is someone else, this
    // player goes on with his role, so no more than one man per team chases.
    for (int i = 0; t && i < t->listCount; ++i) {
        const MatchPlayer* p = t->lists[1][i];
        if (rec(p)->slot == 0) continue;
        if (p != c.p) return false;
        AI_SkateToLoosePuck(c.a, 2);
        return true;
    }
    return false;
}

} // namespace

bool OFFENCE_IsRole(int id) {
    // Relies on the family's ids being contiguous between these two.
    return id >= ROLE_OFF_KALDRUP && id <= ROLE_OFF_4SHALLOW;
}

int OFFENCE_RoleUpdate(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    // Tested only for the top role of the stack; when the chase applies, it replaces that role's
    // update so the two don't issue competing skates.
    if (agent->current == agent->top && chase_loose_puck(c)) return 0;
    switch (id) {
    case ROLE_OFF_KALDRUP: return kaldrup(c);
    case ROLE_OFF_DEEPATTACK: return deep_attack(c);
    case ROLE_OFF_BREAKOUT: return breakout(c);
    case ROLE_OFF_BREAKOUT_DEF: return breakout_def(c);
    case ROLE_OFF_BREAKOUT_DEF_PCAI: return breakout_def_pcai(c);
    case ROLE_OFF_BREAKOUT_DEF_NONPC: return breakout_def_nonpc(c);
    case ROLE_OFF_BREAKOUT_FWD: return breakout_fwd(c);
    case ROLE_OFF_BREAKOUT_FWD_PCAI: return breakout_fwd_pcai(c);
    case ROLE_OFF_BREAKOUT_FWD_XAI: return circle(c, 0, 0);
    case ROLE_OFF_BREAKOUT_FWD_SETUP: return breakout_fwd_setup(c);
    case ROLE_OFF_BREAKOUT_FWD_FASTBREAK: return support_spot(c);
    case ROLE_OFF_NZ: return nz(c);
    case ROLE_OFF_NZ_REGROUP_PCAI: return nz_regroup(c);
    case ROLE_OFF_NZ_FWD_PCAI: return carrier_up_ice(c, 2, 0, 12);
    case ROLE_OFF_NZ_DEF_PCAI: return nz_def_pcai(c);
    case ROLE_OFF_NZ_DEF: return nz_def(c);
    case ROLE_OFF_NZ_FWD: return nz_fwd(c);
    case ROLE_OFF_NZ_AHEAD_OF_PUCK: return nz_ahead(c);
    case ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE: return curve(c);
    case ROLE_OFF_NZ_LOOP_PC: return loop_pc(c);
    case ROLE_OFF_NZ_LOOPBACK_NONPC: return skate(c, c.x, c.y - 960, 2, 0, 4);
    case ROLE_OFF_NZ_GET_ONSIDE: return skate(c, c.x, kBlue - 480, 3, 0, 4);
    case ROLE_OFF_BREAKIN: return breakin(c);
    case ROLE_OFF_BREAKIN_CRASHER: return breakin_crasher(c);
    case ROLE_OFF_BREAKIN_SUPPORT: return breakin_support(c);
    case ROLE_OFF_BREAKIN_PC_HIGHSLOT: return breakin_carry(c, 480, kGoal - 1536);
    case ROLE_OFF_BREAKIN_PC_TO_NET: return breakin_carry(c, 480, kGoal - 576);
    case ROLE_OFF_BREAKIN_PC_CROSS: return push(c, c.x < 0 ? ROLE_OFF_BREAKIN_PC_CROSS_R : ROLE_OFF_BREAKIN_PC_CROSS_L);
    case ROLE_OFF_BREAKIN_PC_CROSS_R: return breakin_cross_r(c);
    case ROLE_OFF_BREAKIN_PC_CROSS_L: return breakin_cross_l(c);
    case ROLE_OFF_BREAKIN_PC_WIDE: return breakin_wide(c);
    case ROLE_OFF_BREAKIN_PC_BRKWY: return breakaway(c);
    case ROLE_OFF_BREAKIN_PC_BRKWY_CL: return breakaway_cut(c, -768);
    case ROLE_OFF_BREAKIN_PC_BRKWY_CR: return breakaway_cut(c, 768);
    case ROLE_OFF_BREAKIN_PC_BRKWY_S: return breakaway_straight(c);
    case ROLE_OFF_OFFZONE: return offzone(c);
    case ROLE_OFF_OFFZONE_FWD: return offzone_fwd(c);
    case ROLE_OFF_OFFZONE_XAI: return offzone_xai(c);
    // Both variants share one function, since decide ignores a player without the puck.
    case ROLE_OFF_OFFZONE_XAI_PCAI:
    case ROLE_OFF_OFFZONE_XAI_NONPC: return offzone_xai_circle(c);
    case ROLE_OFF_OFFPOINT: return offpoint(c);
    case ROLE_OFF_OFFPOINT_20: return point_depth(c, 0);
    case ROLE_OFF_OFFPOINT_40: return point_depth(c, 1);
    case ROLE_OFF_OFFPOINT_60: return point_depth(c, 2);
    case ROLE_OFF_OFFPOINT_80: return point_depth(c, 3);
    case ROLE_OFF_OFFPOINT_100: return point_depth(c, 4);
    case ROLE_OFF_OFFPOINT_PCAI: decide(c, 0); return 0;
    // Three systems share the triangle's formation.
    case ROLE_OFF_TRIANGLE:
    case ROLE_OFF_BACKOFNET:
    case ROLE_OFF_OVERLOAD: return triangle(c);
    case ROLE_OFF_TRIANGLE_NORMAL: return triangle_normal(c);
    case ROLE_OFF_TRIANGLE_DEEP: return triangle_deep(c);
    case ROLE_OFF_POSITIONAL: return positional(c);
    case ROLE_OFF_POSITIONAL_CENTER: return positional_center(c);
    case ROLE_OFF_POSITIONAL_WING: return positional_wing(c);
    case ROLE_OFF_POSITIONAL_PCAI: decide(c, 6); return 0;
    case ROLE_OFF_FUNNEL: return funnel(c);
    case ROLE_OFF_DRIVESLOT: return drive_slot(c);
    case ROLE_OFF_HIGHSLOT: return high_slot(c);
    case ROLE_OFF_FUNNEL_PCAI: decide(c, 2); return 0;
    case ROLE_OFF_CRASHNET: return crash_net(c);
    case ROLE_OFF_CRASHNET_PCAI: decide(c, 1); return 0;
    case ROLE_OFF_UMBRELLA: return umbrella(c);
    case ROLE_OFF_UMBRELLA_DEEP: return umbrella_deep(c);
    case ROLE_OFF_UMBRELLA_WING: return umbrella_wing(c);
    case ROLE_OFF_DIAMOND: return diamond(c);
    case ROLE_OFF_DIAMOND_DEF: return diamond_def(c);
    case ROLE_OFF_DIAMOND_MID: return diamond_mid(c);
    case ROLE_OFF_DIAMOND_DEEP: return diamond_deep(c);
    case ROLE_OFF_4SHORT: return four_short(c);
    case ROLE_OFF_4DEEP: return four_deep(c);
    case ROLE_OFF_4SHALLOW: return four_shallow(c);
    default: return 0; // the slow-down before the blue line: nothing pushes it
    }
}

int OFFENCE_RoleEnter(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    switch (id) {
    case ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE: return curve_enter(c);
    case ROLE_OFF_OFFPOINT: return offpoint_enter(c);
    default: return 0;
    }
}

// Nonzero ends the role. Roles without a case here report 0, so they must end some other way, such
// as RSUTIL_RequestExit in loop_pc.
int OFFENCE_RoleExitTest(int id, RoleAgent* agent, void* data) {
    Ctx c;
    if (!make(agent, data, &c)) return 0;
    switch (id) {
    // Same depth as the entry condition in offzone_fwd, but that one measures the puck and this
    // one the player.
    case ROLE_OFF_DEEPATTACK: return c.y < kGoal - 960;
    case ROLE_OFF_NZ_CURVE_BEFORE_BLUELINE: return curve_exit(c);
    case ROLE_OFF_NZ_LOOPBACK_NONPC: return c.y < 480;
    default: return 0;
    }
}
