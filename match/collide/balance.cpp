// The puck carrier's balance.
#include "ai/team/team.h"
#include "match/collide/collide.h"
#include "match/gevent/gevent.h"
#include "match/pass/pass.h"
#include "match/puck/puck.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/tuning/tuning.h"

#include <algorithm>
#include <cmath>

const int32_t BALANCE_COSTS[7] = {120000, 150000, 200000, 1000000, 100000, 100000, 10000};

namespace {

int g_carrier = -1; // player index

// The last two places in each team's block of 20, indexes 18, 19, 38 and 39.
bool is_goalie(const MatchPlayer* p) {
    return p->index % 20 >= 18;
}

} // namespace

MatchPlayer* BALANCE_Carrier() {
    return PLAYER_ByIndex(g_carrier);
}

// With a pass active, the passer's rating 6, not the carrier's own, sets the start: 100 gives half
// of BALANCE_MAX.
void BALANCE_Reset(MatchPlayer* carrier) {
    g_carrier = carrier ? carrier->index : -1;
    if (!carrier) return;
    const Actor* passer = PASS_IsActive() ? PASS_GetPasser() : nullptr;
    if (passer && passer->player)
        carrier->balance = int32_t(passer->player->ratings.effective[6]) * BALANCE_MAX / 200;
    else
        carrier->balance = 100000;
}

// Pressure is full within 96 units and fades to none at 480. At 288 it is 50 percent, so a rating
// of 50 costs 50 * 12500 / 100 = 6250. A goaltender counts as rating 100. Past 480 the result
// turns negative, so callers must drop such distances first.
int32_t BALANCE_NearLoss(float d, int rating11, bool goaltender) {
    const int32_t q = goaltender ? 10000 : rating11 * rating11;
    const int32_t near = int32_t(480.0f - std::max(d, 96.0f));
    return near * 100 / 384 * (q + 10000) / 100;
}

// Recovery comes first, capped at BALANCE_MAX, then at most two opponents within 480 drain him,
// taken in list order rather than by nearness. They pass false for knockLoose, so pressure alone
// can empty the balance but not free the puck.
void BALANCE_Tick() {
    MatchPlayer* carrier = BALANCE_Carrier();
    if (!carrier || carrier != MATCH_GetCarrier()) return;
    const int r8 = carrier->ratings.effective[8];
    carrier->balance = std::min(BALANCE_MAX, carrier->balance + r8 * r8);
    const Actor* self = PLAYER_Actor(carrier);
    if (!self || !self->trajectory) return;
    const TeamAIRecord& other = gTeamAI[1 - PLAYER_Side(carrier)];
    int drained = 0;
    for (int i = 0; i < other.listCount && drained < 2; ++i) {
        MatchPlayer* p = other.lists[1][i];
        const Actor* a = p ? PLAYER_Actor(p) : nullptr;
        if (!a || !a->trajectory) continue;
        const float dx = a->trajectory->X() - self->trajectory->X(), dy = a->trajectory->Y() - self->trajectory->Y();
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d > 480.0f) continue;
        BALANCE_Lose(BALANCE_NearLoss(d, p->ratings.effective[11], is_goalie(p)), false);
        ++drained;
    }
}

void BALANCE_Hit(int costIndex) {
    if (costIndex < 0 || costIndex > 6) return;
    BALANCE_Lose(BALANCE_COSTS[costIndex], true);
}

// Balance stops at zero, and only a loss that would take it below zero can knock the puck loose;
// landing exactly on zero does not. The puck is released before it gets its new heading, which is
// spread around the carrier's travel direction.
void BALANCE_Lose(int32_t amount, bool knockLoose) {
    MatchPlayer* carrier = BALANCE_Carrier();
    if (!carrier || is_goalie(carrier)) return;
    carrier->balance -= amount;
    if (carrier->balance >= 0) return;
    carrier->balance = 0;
    if (!knockLoose || carrier != MATCH_GetCarrier() || !gPuck) return;
    Actor* actor = PLAYER_Actor(carrier);
    if (!actor || !actor->trajectory) return;
    ACTOR_ReleasePuck(actor, nullptr, 1);
    ACTOR_TouchLockout(actor) = 10;
    const float speed = float(25 + RAND_Next(10));
    const float heading = actor->trajectory->m_travelDir.Get() + float(RAND_Next(90) - 45) * 3.14159265f / 180.0f;
    PUCK_SetDirection(gPuck, heading, speed, 0.0f);
}

void BALANCE_Gain(int32_t amount) {
    MatchPlayer* carrier = BALANCE_Carrier();
    if (!carrier) return;
    carrier->balance = std::min(BALANCE_MAX, carrier->balance + amount);
}

// With the slider at 1, a balance of 300000 gives 0.5, and 600000 or more gives 1.
float PLAYER_GetBalanceFactor(const MatchPlayer* p) {
    if (!p || is_goalie(p)) return 1.0f;
    return std::min(1.0f, float(p->balance) * (1.0f / 600000.0f) * TUNING_Get().boardSlider);
}
