/*
 * Moves the players while play is stopped: goal reactions, the anthem, fights, the scrum round the
 * player in focus, and idling. OFFPLAY_RoleUpdate picks the behaviour by role id; the goal and
 * fight roles only choose a narrower role for this player and push it, and that role does the
 * skating in later updates. What a role must remember lies in its node data, passed as a raw
 * pointer and cast to BasicData or CelebrateData, so id and data must belong together. The basic
 * role needs OFFPLAY_RoleEnter to have filled its data first, and it hands over to the ambient
 * role on arrival or between plays.
 */
#include "ai/offplay/offplay.h"

#include "ai/dist/dist.h"
#include "ai/role/role.h"
#include "ai/role/roleids.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "engine/anim/playback.h"
#include "engine/math/mathconst.h"
#include "match/action/action.h"
#include "match/check/checkmove.h"
#include "match/choreo/choreo.h"
#include "match/fight/fight.h"
#include "match/flow/flow.h"
#include "match/goalie/goalie.h"
#include "match/move/offplay.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/run/runstate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

int g_celebrations;

// True only when the move reports that it started, so a caller that keeps the result can ask again
// at the next update.
bool celebrate(Actor* a) {
    if (!a || !a->actionState) return false;
    ++g_celebrations;
    return MOVE_PlayCelebration(a) != 0;
}

// The basic off-play's node data.
struct BasicData {
    // 0 skates to the target or point, 1 also body checks the target on arrival, 2 holds his place
    // and goes for a near opponent during a stoppage or fight.
    int32_t mode;
    int32_t target; // player index, -1 none
    // Destination in world coordinates, read only when there is no usable target.
    int32_t x, y;
};
// The celebrating roles' node data.
struct CelebrateData {
    // Zero until the one-time move has been played; a refused celebration leaves it zero and is
    // tried again.
    int32_t played;
};

PlayerAIRecord* ai_of(RoleAgent* agent) {
    return agent && agent->ownerKind == ROLE_OWNER_PLAYER ? agent->player : nullptr;
}

// Null unless the trajectory exists too, so callers read positions after this one test.
Actor* actor_of(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    return ai && ai->actor && ai->actor->trajectory ? ai->actor : nullptr;
}

int stand(Actor* a) {
    return AI_SkateTo(a, a->trajectory->m_roundedX, a->trajectory->m_roundedY, 0, 0, 1, nullptr, -1);
}

// Rosters run in blocks of 20 and the last two indices of each count as goalies whatever their
// position: 38 % 20 is 18, so player 38 is one.
bool is_goalie(const PlayerAIRecord* ai) {
    return ai->position == 0 || (ai->owner && ai->owner->index % 20 >= 18);
}

// Whole degrees from 0 to 359. The remainder keeps the sign of the angle, so -90 has to be lifted
// to 270 before the range tests of OFFPLAY_FacingAwayFromCentre.
int facing_degrees(const Actor* a) {
    const float f = a->trajectory->m_facing.Get();
    int d = int(std::lround(f * 180.0f / mathconst::PI)) % 360;
    return d < 0 ? d + 360 : d;
}

// The order of the tests matters: a goalie who scored himself celebrates as the scorer, and other
// goalies of both sides take the goalie role before sides are compared. With no known scorer the
// skaters fall through to the scored-on role.
int goal_scored(RoleAgent* agent) {
    PlayerAIRecord* ai = ai_of(agent);
    Actor* scorer = MATCH_GetGoalScorer();
    if (!ai) return 0;
    int id;
    if (scorer && ai->actor == scorer)
        id = ROLE_OFFPLAY_I_SCORED;
    else if (is_goalie(ai))
        id = ROLE_OFFPLAY_GOALIE;
    else if (scorer && scorer->side == ai->actor->side)
        id = ROLE_OFFPLAY_TEAMMATE_SCORED;
    else
        id = ROLE_OFFPLAY_SCORED_ON;
    return RSUTIL_PushRole(agent, id, nullptr);
}

int i_scored(RoleAgent* agent) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    AI_SkateTo(a, 0, 0, 0, 0, 4, nullptr, -1);
    // Asked for only at frame count 0; unlike the team-mate's celebration, a refusal is not
    // remembered or retried.
    if (RSUTIL_GetFrameCount(agent) == 0) celebrate(a);
    return 0;
}

int teammate_scored(RoleAgent* agent, void* data) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    CelebrateData* d = static_cast<CelebrateData*>(data);
    // Until he is clear of the boards or turned round he only skates to centre ice, and the
    // celebration stays unplayed.
    if (OFFPLAY_FacingAwayFromCentre(a->trajectory->m_roundedX, a->trajectory->m_roundedY, facing_degrees(a)))
        return AI_SkateTo(a, 0, 0, 1, 0, 4, nullptr, -1);
    if (!d->played) {
        stand(a);
        d->played = celebrate(a) ? 1 : 0;
    }
    return 0;
}

int scored_on(RoleAgent* agent, void* data) {
    PlayerAIRecord* ai = ai_of(agent);
    Actor* a = actor_of(agent);
    if (!a) return 0;
    CelebrateData* d = static_cast<CelebrateData*>(data);
    // Slots 1 and 2 go to the net first, 480 either side of the middle and 240 in front of the
    // goal line (y 4032); the others react where they are.
    if (ai->slot == 1 || ai->slot == 2) {
        // Back to the net: the defended goal line in the opponents' frame.
        int32_t x = ai->slot == 1 ? 480 : -480, y = 4272 - 240;
        AI_ToWorldFrame(a, &x, &y, 1);
        const MatchTeam* team = PLAYER_Team(ai->owner);
        Actor* goalie = team && team->goalie >= 0 ? &gActors[team->goalie] : nullptr;
        // A result of zero or less means he is still on his way, so facing the puck and the idle
        // wait until he arrives.
        if (AI_SkateTo(a, x, y, 1, 0, 4, goalie, -1) <= 0) return 0;
    }
    AI_StandAndFacePuck(a);
    if (!d->played) d->played = MOVE_PlayOffPlayIdle(a, false) ? 1 : 0;
    return 0;
}

int fight_in_progress(RoleAgent* agent) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    // With -1 for no fighter, no real player index matches and everyone becomes a watcher.
    int f0 = -1, f1 = -1;
    FIGHT_GetFighters(&f0, &f1);
    const bool fighter = a->index == f0 || a->index == f1;
    return RSUTIL_PushRole(agent, fighter ? ROLE_FIGHT_I_FIGHT : ROLE_FIGHT_I_WATCH, nullptr);
}

int fight_watch(RoleAgent* agent, void* data) {
    PlayerAIRecord* ai = ai_of(agent);
    Actor* a = actor_of(agent);
    if (!a) return 0;
    int f0 = -1, f1 = -1;
    FIGHT_GetFighters(&f0, &f1);
    Actor* first = f0 >= 0 && gActors ? &gActors[f0] : nullptr;
    // Skaters in an on-ice slot get a spot chosen by slot and side. Goalies and players without
    // such a slot stay where they are and look at the first fighter.
    if (ai->slot < ONICE_SLOTS && ai->position != 0) {
        int32_t x = 0, y = 0;
        FIGHT_WatchSpot(ai->slot, a->side, &x, &y);
        AI_SkateTo(a, x, y, 1, 0, 1, first, -1);
        return 0;
    }
    const int arrived = AI_SkateTo(a, a->trajectory->m_roundedX, a->trajectory->m_roundedY, 0, 0, 1, first, -1);
    CelebrateData* d = static_cast<CelebrateData*>(data);
    if (arrived > 0 && is_goalie(ai) && !d->played) {
        GOALIE_PlayIdle(a);
        d->played = 1;
    }
    return 0;
}

bool between_plays() {
    const int phase = MATCH_GetPhase();
    return phase != PHASE_FACEOFF && phase != PHASE_LIVE && phase != PHASE_STOPPAGE;
}

// Around the player the whistle is about: opponents go at him, team-mates
// go at the opponent who plays their slot.
bool scrum(RoleAgent* agent) {
    // True means this update is dealt with, even if he was given nothing to do, and basic then
    // skips its wandering. The player in focus himself gets false and carries on.
    const int f = MATCH_GetFocusPlayer();
    PlayerAIRecord* ai = ai_of(agent);
    Actor* a = actor_of(agent);
    if (f < 0 || f >= 40 || !gActors || !a || !ai->owner) return false;
    Actor* focus = &gActors[f];
    if (focus == a || !focus->trajectory) return false;
    const int r10 = ai->owner->ratings.effective[10];
    if (focus->side != a->side) {
        // For opponents the rating sets how far they go: up to 60 they stay out, above 60 they
        // skate at him, and above 80 they also try a body check within 960 units.
        if (r10 > 60) {
            AI_SteerTo(a, 2, focus, focus->trajectory->m_roundedX, focus->trajectory->m_roundedY, 0, 0, 0, 4);
            if (r10 > 80 && AI_DistanceSquared(a, focus) < 960 * 960) MOVE_TryBodyCheck(a, focus, 0);
        }
        return true;
    }
    const TeamAIRecord* o = &gTeamAI[(a->side & 1) ^ 1];
    const MatchPlayer* opp = ai->slot < ONICE_SLOTS ? o->slots[ai->slot] : nullptr;
    Actor* oa = opp ? PLAYER_Actor(opp) : nullptr;
    // A team-mate goes for his opposite number only when that man is within 1440 of the focus
    // player; otherwise he gets no new order, but still returns true.
    if (oa && oa->trajectory && AI_DistanceSquared(oa, focus) < 1440 * 1440)
        AI_SteerTo(a, 2, oa, oa->trajectory->m_roundedX, oa->trajectory->m_roundedY, 0, 0, 0, 4);
    return true;
}

// Gives the first opponent in on-ice order who is near enough, not the nearest. The radius is
// squared in 64 bits so that a large one cannot overflow.
Actor* opponent_within(const Actor* a, int32_t r) {
    const TeamAIRecord& o = gTeamAI[(a->side & 1) ^ 1];
    for (int i = 0; i < o.onIceCount; ++i) {
        Actor* b = PLAYER_Actor(o.onIce[i]);
        if (b && b->trajectory && AI_DistanceSquared(a, b) < int64_t(r) * r) return b;
    }
    return nullptr;
}

int basic(RoleAgent* agent, void* data) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    BasicData* d = static_cast<BasicData*>(data);
    const bool between = between_plays();
    Actor* target = d->target >= 0 && d->target < 40 && gActors ? &gActors[d->target] : nullptr;
    if (between) {
        // Written back to the node, so hitting or holding does not resume when play goes on; a
        // frozen target is dropped for good in the same way.
        d->mode = 0;
        if (target && target->frozen) d->target = -1, target = nullptr;
    }
    if (scrum(agent)) return 0;
    if (d->mode == 2) {
        if (MATCH_IsStoppageOrFight())
            if (Actor* o = opponent_within(a, 960)) {
                AI_SkateTo(a, o->trajectory->m_roundedX, o->trajectory->m_roundedY, 2, 2, 4, o, -1);
                // The check hangs on a roll of 0 out of 25, so it comes now and then instead of at
                // every update.
                if (RAND_Next(25) == 0) MOVE_TryBodyCheck(a, o, 0);
                return 0;
            }
        return AI_SkateTo(a, a->trajectory->m_roundedX, a->trajectory->m_roundedY, 2, 2, 4, nullptr, -1);
    }
    if (target && target->trajectory) {
        const int r = AI_SkateTo(a, target->trajectory->m_roundedX, target->trajectory->m_roundedY, 1, 2, 4, target, -1);
        // The target is a team-mate picked in basic_enter; he is bumped only in mode 1, on
        // arrival, and not between plays.
        if (r > 0 && !between && d->mode == 1) MOVE_TryBodyCheck(a, target, 1);
        return 0;
    }
    const int r = AI_SkateTo(a, d->x, d->y, 1, 0, 4, nullptr, -1);
    // Between plays he need not reach the point: idling takes over at once.
    if (r > 0 || between) RSUTIL_PushRole(agent, ROLE_OFFPLAY_AMBIENT, nullptr);
    return 0;
}

int basic_enter(RoleAgent* agent, void* data) {
    PlayerAIRecord* ai = ai_of(agent);
    Actor* a = actor_of(agent);
    BasicData* d = static_cast<BasicData*>(data);
    std::memset(d, 0, sizeof *d);
    // Index 0 is a real player, so clearing the memory alone would leave him as the target.
    d->target = -1;
    if (!a || !ai->owner) return 0;
    const int r10 = ai->owner->ratings.effective[10];
    // Mode 2 needs a rating above 80: at 100, rolls of 80 to 99 give it, while at 70 no roll
    // reaches 80. The rest split about 60 to 40 between modes 0 and 1.
    if (RAND_Next(r10 > 0 ? r10 : 1) < 80)
        d->mode = RAND_Next(100) >= 60 ? 1 : 0;
    else
        d->mode = 2;
    const TeamAIRecord& t = gTeamAI[a->side & 1];
    // A pick beyond the players on the ice finds no mate, and half of those found are dropped.
    // Those cases, and picking himself, lead to a random point.
    const int pick = RAND_Next(5);
    const MatchPlayer* mate = pick < t.onIceCount ? t.onIce[pick] : nullptr;
    if (mate && RAND_Next(100) < 50) mate = nullptr;
    if (mate && mate != ai->owner) {
        d->target = mate->index;
    } else {
        // Steps of 400 from -1200 to +800 on each axis; a roll of 3 leaves that coordinate
        // unchanged.
        d->x = a->trajectory->m_roundedX + 400 * RAND_Next(6) - 1200;
        d->y = a->trajectory->m_roundedY + 400 * RAND_Next(6) - 1200;
    }
    return 0;
}

int ambient_enter(RoleAgent* agent, void*) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    ACTOR_SetSpeed(a, 0.0f);
    if (a->actionState) a->actionState->flags &= ~uint32_t(ACT_UNINTERRUPTIBLE);
    // Toward centre ice, give or take 50 degrees.
    float toward = std::atan2(-a->trajectory->X(), -a->trajectory->Y());
    toward += float(RAND_Next(100) - 50) * mathconst::PI / 180.0f;
    AI_SetLookAt(a, nullptr, toward);
    return 0;
}

int ambient(RoleAgent* agent) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    MOVE_PlayOffPlayIdle(a, false);
    return 0;
}

} // namespace

// Expects f from 0 to 359. At (0, 3000) facing 90 is away, since it lies within 100 degrees of +y,
// but 180 is not. In the corner at (2000, 3000) facing 225 passes both tests and gives false.
bool OFFPLAY_FacingAwayFromCentre(int32_t x, int32_t y, int f) {
    if (y > 2880 && (f < 100 || f > 260)) return true;
    if (y < -2880 && f > 80 && f < 280) return true;
    if (x > 1440 && f < 190) return true;
    if (x < -1440 && f > 170) return true;
    return false;
}


int OFFPLAY_CelebrationCount() {
    return g_celebrations;
}

// Relies on the ids from ROLE_ANTHEM to ROLE_OFFPLAY_AMBIENT being consecutive. The goalie role is
// inside that range but not handled here.
bool OFFPLAY_IsRole(int id) {
    return (id >= ROLE_ANTHEM && id <= ROLE_OFFPLAY_AMBIENT && id != ROLE_OFFPLAY_GOALIE) || id == ROLE_SKATE_NOWHERE;
}

int OFFPLAY_RoleUpdate(int id, RoleAgent* agent, void* data) {
    Actor* a = actor_of(agent);
    if (!a) return 0;
    switch (id) {
    case ROLE_ANTHEM:
    case ROLE_SKATE_NOWHERE: return stand(a);
    case ROLE_FIGHT_INPROGRESS: return fight_in_progress(agent);
    case ROLE_FIGHT_I_FIGHT:
        stand(a);
        FIGHT_AIPunchStep(a);
        return 0;
    case ROLE_FIGHT_I_WATCH: return fight_watch(agent, data);
    case ROLE_OFFPLAY_GOALSCORED: return goal_scored(agent);
    case ROLE_OFFPLAY_I_SCORED: return i_scored(agent);
    case ROLE_OFFPLAY_TEAMMATE_SCORED: return teammate_scored(agent, data);
    case ROLE_OFFPLAY_SCORED_ON: return scored_on(agent, data);
    case ROLE_OFFPLAY_BASIC: return basic(agent, data);
    case ROLE_OFFPLAY_AMBIENT: return ambient(agent);
    default: return 0;
    }
}

// Only these two roles are prepared; the celebration and watching roles read their played flag as
// it arrives.
int OFFPLAY_RoleEnter(int id, RoleAgent* agent, void* data) {
    if (id == ROLE_OFFPLAY_BASIC) return basic_enter(agent, data);
    if (id == ROLE_OFFPLAY_AMBIENT) return ambient_enter(agent, data);
    return 0;
}
