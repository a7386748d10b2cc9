/*
 * Turns the puck's place, the shooter and the goaltender into one integer chance.
 * SHOT_ComputeChance gathers the inputs from the possession, the carrier's AI record, the net he
 * attacks and the opposing goalie; SHOT_ChanceOf then multiplies the factors without touching
 * shared state. SHOT_ComputeChanceForShot stores its result in g_chance, which SHOT_GetLastChance
 * returns until the next store or SHOT_ResetChance. Calling SHOT_ComputeChance directly leaves
 * that byte as it was.
 */
#include "ai/shotchance/shotchance.h"

#include "ai/dist/dist.h"
#include "ai/team/team.h"
#include "match/goalie/goalie.h"
#include "match/rating/rating.h"
#include "match/records/records.h"
#include "match/rink/rink.h"

#include <cmath>
#include <cstdlib>

namespace {

uint8_t g_chance;

struct DistanceTable {
    int32_t near, middleD, middle;
};
// Both tables start at 720 and end at 1 from 2880 on.
constexpr DistanceTable kAccurate{60, 1920, 30};
constexpr DistanceTable kStandard{50, 1440, 30};
constexpr int32_t kNearD = 720, kFarD = 2880, kFar = 1;

// Integer interpolation, truncated toward zero; dA and dB must differ. In the accurate table d =
// 1320 gives 600 * -30 / 1200 + 60 = 45.
int32_t lerp(int32_t d, int32_t dA, int32_t vA, int32_t dB, int32_t vB) {
    return (d - dA) * (vB - vA) / (dB - dA) + vA;
}

} // namespace

int SHOT_DistanceFactor(int32_t d, bool accurateTable) {
    const DistanceTable& t = accurateTable ? kAccurate : kStandard;
    if (d <= kNearD) return t.near;
    if (d >= kFarD) return kFar;
    if (d <= t.middleD) return lerp(d, kNearD, t.near, t.middleD, t.middle);
    return lerp(d, t.middleD, t.middle, kFarD, kFar);
}

// Straight in front gives 100; at 90 degrees 10 is left, or 50 with the gentler slope.
int SHOT_AngleFactor(float angleDegrees, bool accurateWide) {
    const float slope = accurateWide ? 50.0f : 90.0f;
    return static_cast<int>(std::lround(100.0f - slope * angleDegrees / 90.0f));
}

int SHOT_HandFactor(int32_t stickHand, int32_t x, bool f) {
    const bool ownWing = (stickHand == 1 && x > 0) || (stickHand == 0 && x <= 0);
    if (ownWing) return f ? 100 : 95;
    return f ? 95 : 100;
}

// A speed of 40 mph or less gives 0, which makes a released shot's whole chance 0. The two upper
// pieces meet at 80 mph with 100, and 90 mph gives 110.
int SHOT_SpeedFactor(float speed) {
    const float mph = speed * 0.42613637f;
    if (mph <= 40.0f) return 0;
    if (mph >= 100.0f) return 120;
    if (mph > 80.0f) return static_cast<int>(std::lround(mph - 80.0f + 100.0f));
    return static_cast<int>(std::lround((mph - 40.0f) * 100.0f / 40.0f));
}

// Both branches meet at 200: an offset of 0 gives 120, 72 gives 160 and 144 gives 200.
int SHOT_OneTimerFactor(int32_t goalieOffset) {
    if (goalieOffset <= 144) return goalieOffset * 80 / 144 + 120;
    return 200;
}

int SHOT_ChanceOf(const ShotChanceInputs& in) {
    // An evaluation has no shot kind to read, so a player without an accurate shot is rated with
    // the slap shot's form and an accurate one with the wrist shot's.
    const bool f = in.evaluate ? !in.accurate : in.shot.slap;
    const bool accurateForm = !f && in.accurate;

    const int32_t along = RINK_GOAL_LINE - in.puckY;
    int D = 0;
    // D stays 0, and the chance with it, when the puck is behind the goal line or 2880 or more in
    // front of it.
    if (along >= 0 && along < kFarD) D = SHOT_DistanceFactor(in.distance, accurateForm);

    const float angle = static_cast<float>(
        std::atan2(static_cast<double>(std::abs(in.puckX)), static_cast<double>(along > 0 ? along : 0)) * 180.0 /
        3.14159265358979323846);
    const int A = SHOT_AngleFactor(angle, accurateForm && in.aiY > RINK_GOAL_LINE - 1920);
    const int H = SHOT_HandFactor(in.stickHand, in.aiX, f);

    int K = 100, S = 100, T = 100;
    if (!in.evaluate) {
        K = in.shot.slap ? 100 : 80;
        S = SHOT_SpeedFactor(in.shot.speed);
        if (in.shot.oneTimer && in.goalie) T = SHOT_OneTimerFactor(in.goalieOffset);
    }
    // Two steps of integer arithmetic, as the chance has always been kept.
    const int64_t first = int64_t{100} * H * A * D / 1000000;
    // Each step drops its fraction, so merging them could change results. A slap shot with H = A =
    // 100 and D = 50 gives first = 50; T = 200, S = 120 and K = 100 then make it 120.
    return static_cast<int>(first * T * S * K / 1000000);
}

int SHOT_ComputeChance(int evaluate, const ShotChanceShot* shot) {
    MatchPlayer* carrier = gPossession.team ? gPossession.carrier : nullptr;
    if (!carrier) return 0;
    const Actor* actor = PLAYER_Actor(carrier);
    const PlayerAIRecord* ai = PLAYER_AI(carrier);
    if (!actor || !ai || !gPuck) return 0;

    ShotChanceInputs in{};
    in.evaluate = evaluate != 0 || !shot;
    in.accurate = ACTOR_HasAccurateShot(actor);
    in.aiX = ai->attackX;
    in.aiY = ai->attackY;
    in.stickHand = carrier->stickHand;
    if (ai->puckAttack) {
        in.puckX = ai->puckAttack[0];
        in.puckY = ai->puckAttack[1];
    }
    const Actor* net = actor->attackDir ? gNet45 : gNet44;
    in.distance = AI_Distance(gPuck, net);
    if (shot) in.shot = *shot;

    // A one-timer beats a goaltender who is out of position: his offset is
    // his lateral distance from the spot his crease play aims him at.
    const MatchTeam* other = PLAYER_Opponents(carrier);
    const MatchPlayer* goalie = other ? PLAYER_ByIndex(other->goalie) : nullptr;
    const Actor* ga = goalie ? PLAYER_Actor(goalie) : nullptr;
    const GoalieRecord* gr = ga ? GOALIE_Record(ga) : nullptr;
    // Without a goalie record or trajectory in.goalie stays false, and a one-timer keeps the
    // neutral factor of 100.
    if (ga && ga->trajectory && gr) {
        in.goalie = true;
        in.goalieOffset = static_cast<int32_t>(std::lround(std::fabs(ga->trajectory->X() - float(gr->targetX))));
    }
    return SHOT_ChanceOf(in);
}

int SHOT_ComputeChanceForShot(const ShotChanceShot& shot) {
    g_chance = static_cast<uint8_t>(SHOT_ComputeChance(0, &shot) & 0xFF);
    return g_chance;
}

int SHOT_GetLastChance() { return g_chance; }

void SHOT_ResetChance() { g_chance = 0; }
