#include "ai/check/aicheck.h"

#include "ai/dist/dist.h"
#include "ai/slot/slot.h"
#include "ai/steer/steer.h"
#include "ai/team/team.h"
#include "match/check/checkmove.h"
#include "match/check/dekemove.h"
#include "match/check/stickmove.h"
#include "match/rand/rand.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/tuning/tuning.h"

#include <algorithm>

namespace {

PlayerAIRecord* ai_of(const Actor* a) {
    return a && a->player ? PLAYER_AI(a->player) : nullptr;
}

int check_chance2(const Actor* a) {
    return std::clamp(int(2.0f * TUNING_GetCheckChance(a->side & 1)), 0, 200);
}

// Free: held by nobody and possessed by neither side. A pass or a shot in
// flight still belongs to the side that let it go.
bool puck_free() {
    return gPuck && gPuck->holder < 0 && TEAM_GetPossessionSide() < 0;
}

// A body check reaches a carrier within 240 units: the contact test looks
// no farther, and without an interception point the move needs him that near.
constexpr int64_t kCarrierReachSq = 240 * 240;

// Between decisions he skates at where the target will be in 10 ticks.
void close_in(Actor* actor, Actor* target) {
    int32_t at[2];
    AI_PredictPosition(target, 10, at, -1);
    AI_SkateTo(actor, at[0], at[1], 3, 0, 4, target, -1);
}

} // namespace

bool AI_StartCheck(Actor* actor, Actor* target, int range) {
    PlayerAIRecord* ai = ai_of(actor);
    if (!ai || !target || ai->checkTarget) return false;
    if (actor->actionState && (actor->actionState->flags & ACT_CHECKING)) return false;
    if (AI_Distance(actor, target) >= range) return false;
    ai->checkTarget = target;
    ai->checkRangeSq = range * range;
    ai->checkTimer = 0;
    AI_SetBehaviour(actor, BEHAVIOUR_CHECK, BEHAVIOUR_BUSY_AI);
    return true;
}

void AI_EndCheck(Actor* actor) {
    PlayerAIRecord* ai = ai_of(actor);
    if (ai) ai->checkTarget = nullptr, ai->checkTimer = 0;
    AI_SuspendBehaviour(actor);
    actor->behaviour.id = 0;
}

int AI_ProtectionStrength(int rating2, int pairB, int r) {
    return rating2 * rating2 / 100 * pairB / 100 - r;
}

void AI_CheckStarted(Actor* checker, Actor* target) {
    if (!target || !target->player || target->user >= 0) return;
    const int strength = AI_ProtectionStrength(target->player->ratings.effective[2],
                                               TUNING_GetTeamPairB(target->side & 1), RAND_Next(125));
    if (strength < 0) return;
    MOVE_ProtectPuck(target, checker, strength <= 50 ? 1 : 2, 2);
}

int AI_ChooseCheckKindValue(int b, int rating11, int r, bool carrier) {
    int d = rating11 < 60 ? 0 : rating11 <= 80 ? 2 : 1;
    if (r + b / 2 - 75 < 0) {
        if (d != 0) --d;
    } else if (r + b / 2 - 50 > 75) {
        ++d;
    }
    switch (d) {
    case 0: return carrier ? 4 : 0;
    case 2: return carrier ? 1 : 0;
    case 3: return carrier ? 3 : 0;
    default: return 0;
    }
}

int AI_ChooseCheckKind(Actor* actor, bool carrier) {
    const int rating11 = actor->player ? actor->player->ratings.effective[11] : 50;
    return AI_ChooseCheckKindValue(check_chance2(actor), rating11, RAND_Next(100), carrier);
}

void AI_CheckBehaviour(Actor* actor) {
    PlayerAIRecord* ai = ai_of(actor);
    Actor* target = ai ? ai->checkTarget : nullptr;
    if (!ai || !target || actor->user >= 0 || !ACTOR_IsOnIce(target)) {
        AI_EndCheck(actor);
        return;
    }
    AI_SuspendBehaviour(actor);
    const int64_t d2 = AI_DistanceSquared(actor, target);
    if (ACTOR_HasPuck(target)) {
        // A check thrown from beyond the carrier's reach homes on him, falls
        // behind and gives up: the draw waits until he is within it.
        if (d2 < kCarrierReachSq && RAND_Next(100) < check_chance2(actor)) {
            const int kind = AI_ChooseCheckKind(actor, true);
            if (kind == 4)
                MOVE_ChooseStickCheck(actor, target);
            else
                MOVE_TryBodyCheck(actor, target, kind);
            AI_EndCheck(actor);
            return;
        }
        if (d2 >= ai->checkRangeSq) {
            AI_EndCheck(actor);
            return;
        }
        close_in(actor, target);
        AI_ResumeBehaviour(actor);
        return;
    }
    if (ai->checkTimer == 0) {
        const int r10 = actor->player ? actor->player->ratings.effective[10] : 50;
        const bool loose = puck_free();
        ai->checkTimer = (RAND_Next(250) < r10 + int(TUNING_GetCheckChance(actor->side & 1)) / 4 || loose) ? 1 : 60;
    }
    if (ai->checkTimer >= 60) {
        AI_EndCheck(actor);
        return;
    }
    ++ai->checkTimer;
    if (d2 <= 36863) {
        MOVE_TryBodyCheck(actor, target, ACTOR_IsPhysicalPlayer(actor) ? 3 : 2);
        AI_EndCheck(actor);
        return;
    }
    close_in(actor, target);
    AI_ResumeBehaviour(actor);
}
