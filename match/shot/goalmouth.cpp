/*
 * Decides whether a shot misses, is saved or scores, then picks the point the puck is sent to and
 * tells the goalie what to play. SHOT_Resolve drives it: it fills the shared context g_ctx, draws
 * the outcome, builds a zone of the goal mouth and has SHOT_FindSaveSpot search it against the
 * reach tables. That search and SHOT_GoalieCovers read the context, so it must be filled first.
 * Without loaded tables the search finds nothing and the fallback targets apply. The result stays
 * in g_last until the next shot or reset.
 */
#include "match/shot/goalmouth.h"

#include "ai/shotchance/shotchance.h"
#include "ai/team/team.h"
#include "engine/anim/banks.h"
#include "match/collide/collide.h"
#include "match/rand/rand.h"
#include "match/records/records.h"
#include "match/rink/rink.h"
#include "match/shot/play.h"
#include "match/goalie/goalie.h"
#include "match/state/setup.h"
#include "match/state/state.h"
#include "match/tuning/tuning.h"
#include "shell/league/setup.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// SHOT_FindSaveSpot uses the first table for a goalie in state 3 and the second for the other
// states.
ReachTable gReachTables[2];
int32_t gShotTypeCounters[2][3];

namespace {

struct GoalieShotState {
    int aim;
    bool beaten;
};
GoalieShotState g_goalie[2];
ShotResolution g_last;

// The shot being resolved: where the puck leaves from and how fast.
struct Context {
    Actor* goalie = nullptr;
    float puck[3] = {};
    float speed = 1.0f;
    float goalLine = 0.0f;
} g_ctx;

// Players come twenty to a side: index 27 gives 27 / 20 = 1, so side 1. The mask keeps higher
// indices inside the two-entry arrays, and a null actor counts as side 0.
int side_of(const Actor* a) {
    return a ? (a->index / 20) & 1 : 0;
}

bool anim_exists(uint32_t id) {
    return gAnimBanks.GetAnim(id).base != nullptr;
}

float dir_of(const Actor* a) {
    return a && a->attackDir ? 1.0f : -1.0f;
}

// Prefers the present carrier, then the last one; the shot's own actor serves only when neither
// gives an actor.
Actor* shooter_of_side() {
    MatchPlayer* p = gPossession.carrier ? gPossession.carrier : gPossession.lastCarrier;
    Actor* a = p ? PLAYER_Actor(p) : nullptr;
    return a ? a : gShot.actor;
}

// An empty or reversed range gives lo and draws no random number.
int rand_in(int lo, int hi) {
    return hi > lo ? lo + RAND_Next(hi - lo) : lo;
}

} // namespace

// Both tables are tried even when the first fails, and the result is true only if neither reported
// an error.
bool SHOT_LoadReachTables() {
    bool ok = true;
    const char* before = FILE_openarchive("gamedata/anims");
    for (int i = 0; i < 2; ++i) {
        gReachTables[i].entries.clear();
        int size = 0;
        void* data = FILE_tryloadwithsize(REACH_FILE_NAMES[i], &size, 0);
        std::string error;
        if (!data) {
            error = "cannot be read";
        } else if (!REACH_Read(data, size, &gReachTables[i], anim_exists, &error)) {
            // error names the entry
        }
        if (data) MEM_free(data);
        if (!error.empty()) {
            std::fprintf(stderr, "SHOT_LoadReachTables - %s: %s\n", REACH_FILE_NAMES[i], error.c_str());
            ok = false;
        }
    }
    // The archive that was open before is put back after failures too; an early return in the loop
    // would leave the animation archive in its place.
    FILE_openarchive(before);
    return ok;
}

void SHOT_FreeReachTables() {
    for (ReachTable& t : gReachTables) t.entries.clear();
}

// Also null when the goalie is off the ice or has no trajectory. SHOT_Resolve treats a null goalie
// as an empty net.
Actor* SHOT_DefendingGoalie(const Actor* shooter) {
    if (!shooter || !shooter->player) return nullptr;
    const MatchTeam* other = PLAYER_Opponents(shooter->player);
    MatchPlayer* g = other ? PLAYER_ByIndex(other->goalie) : nullptr;
    Actor* a = g ? PLAYER_Actor(g) : nullptr;
    return a && a->trajectory && ACTOR_IsOnIce(a) ? a : nullptr;
}

void SHOT_ResetGoalieAim(Actor* goalie) {
    if (goalie) g_goalie[side_of(goalie)].aim = 0;
}

int SHOT_GetGoalieAim(const Actor* goalie) {
    return goalie ? g_goalie[side_of(goalie)].aim : 0;
}

bool SHOT_GoalieBeaten(const Actor* goalie) {
    return goalie && g_goalie[side_of(goalie)].beaten;
}

int SHOT_GetGoalieConfidence(const Actor* goalie) {
    const int32_t* c = gShotTypeCounters[side_of(goalie)];
    return SHOT_ConfidenceFrom(c[1], c[0]);
}

void SHOT_ResetGoalMouth() {
    for (auto& c : gShotTypeCounters) c[0] = c[1] = c[2] = 0;
    for (GoalieShotState& g : g_goalie) g = {};
    g_last = {};
}

const ShotResolution& SHOT_LastResolution() {
    return g_last;
}

// Makes one random draw against a miss value built from distance, rating, balance and slap power.
// Without a shooter or a puck it answers false, so the shot counts as on target.
bool SHOT_MissesNet() {
    Actor* shooter = shooter_of_side();
    if (!shooter || !shooter->player || !gPuck || !gPuck->puckTrajectory) return false;
    const Actor* net = shooter->attackDir ? gNet45 : gNet44;
    const PUCKTRJ& p = *gPuck->puckTrajectory;
    float d = 0.0f;
    if (net && net->trajectory) {
        // In the puck's trajectory y is the height, so its z is what pairs with the net's Y().
        const float dx = net->trajectory->X() - p.m_position.x, dy = net->trajectory->Y() - p.m_position.z;
        d = std::sqrt(dx * dx + dy * dy);
    }
    // The meter counts only when it belongs to this shooter; otherwise another player's wind-up
    // would alter his aim.
    const int slapPower = gShotMeter.player == shooter->index ? gShotMeter.slapPower : 0;
    const int32_t m = SHOT_MissValue(int32_t(d), shooter->player->ratings.effective[5],
                                     PLAYER_GetBalanceFactor(shooter->player), slapPower);
    return SHOT_MissesFrom(m, TUNING_Get().aimSlider, RAND_Next(100));
}

// Gathers the facts of the shot and leaves the verdict to SHOT_DecideSaveFrom with one random
// draw. The planned point comes from gShot.target, not from an argument, so it must be set
// beforehand. With no goalie the answer is false, and a shot on target scores.
bool SHOT_DecideSave(Actor* goalie) {
    SaveFacts f{};
    f.goalie = goalie && goalie->player;
    if (!f.goalie) return false;
    const int side = side_of(goalie);
    f.goalieSide = side;
    f.shootoutAttempts = gMatch.shootoutAttempts;
    f.chance = SHOT_GetLastChance();
    f.goalieState = GOALIE_GetState(goalie);
    f.plannedX = gShot.target[0];
    f.plannedHeight = gShot.target[1];
    f.mirrorHanded = ACTOR_IsMirrorHanded(goalie);
    f.attackDir = goalie->attackDir;
    const int index = SHOT_SaveRatingIndex(f.goalieState, f.plannedX, f.plannedHeight, f.mirrorHanded, f.attackDir);
    f.rating = goalie->player->ratings.effective[index];
    f.oneTimer = (gShot.flags & SHOTF_ONETIMER) != 0;
    if (gPuck && gPuck->puckTrajectory && goalie->trajectory) {
        const float dx = gPuck->puckTrajectory->m_position.x - goalie->trajectory->X();
        const float dy = gPuck->puckTrajectory->m_position.z - goalie->trajectory->Y();
        // Compares squares, so no root is needed: near means within 960 units on the ice.
        f.near = dx * dx + dy * dy <= 960.0f * 960.0f;
    }
    Actor* shooter = shooter_of_side();
    f.balance = shooter && shooter->player ? PLAYER_GetBalanceFactor(shooter->player) : 1.0f;
    f.rulesWord = MATCH_SetupRecord().rules;
    f.aimFactor = TUNING_GetAimFactor(side);
    // Positive when the goalie's own side is ahead.
    f.lead = gTeams[side].goals - gTeams[1 - side].goals;
    return SHOT_DecideSaveFrom(f, gShotTypeCounters[side], RAND_Next(100));
}

// Draws a line from the puck through the goalie to the goal line and asks whether it lands within
// 24 units of x. With the puck at (0, 0), the goalie at (10, 500) and the line at 600, it lands at
// 12: x = 30 is covered, x = 40 is not.
bool SHOT_GoalieCovers(float x, const Actor* goalie) {
    if (!goalie || !goalie->trajectory || !gPuck || !gPuck->puckTrajectory) return false;
    const float gx = goalie->trajectory->X(), gy = goalie->trajectory->Y();
    const float px = gPuck->puckTrajectory->m_position.x, py = gPuck->puckTrajectory->m_position.z;
    // Without a goal line in the context, the goalie's own is used: the end opposite to the one he
    // attacks, hence the minus sign.
    const float line = g_ctx.goalLine != 0.0f ? g_ctx.goalLine : -float(RINK_GOAL_LINE) * dir_of(goalie);
    const float dy = py - gy;
    // With the puck level with the goalie the division below would blow up, so his own x is
    // compared instead.
    if (std::fabs(dy) < 1e-3f) return std::fabs(gx - x) <= 24.0f;
    const float cross = gx + (px - gx) * (line - gy) / dy;
    return std::fabs(cross - x) <= 24.0f;
}

// Finds where and when the puck passes the goalie on its way to the spot. The goalie and his
// trajectory must exist, since neither is checked here.
void SHOT_GoalieIntercept(const Actor* goalie, const float puck[3], float speed, const float spot[3], float* lateral,
                          float* height, int* ticks, float point[2]) {
    const float gx = goalie->trajectory->X(), gy = goalie->trajectory->Y();
    const float facing = goalie->trajectory->m_facing.Get();
    const float fx = std::sin(facing), fy = std::cos(facing);
    float dx = spot[0] - puck[0], dy = spot[2] - puck[2];
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length > 0.0f) dx /= length, dy /= length;
    // Along the path to the line square to his facing through him.
    const float along = dx * fx + dy * fy;
    // When the path runs almost parallel to that line there is no usable crossing, and the spot
    // itself is taken. The clamp below keeps the crossing between the puck and the spot.
    float t = length;
    if (std::fabs(along) > 1e-4f) t = ((gx - puck[0]) * fx + (gy - puck[2]) * fy) / along;
    t = std::clamp(t, 0.0f, length);
    point[0] = puck[0] + dx * t;
    point[1] = puck[2] + dy * t;
    // Right-hand side of the facing is positive.
    *lateral = (point[0] - gx) * fy - (point[1] - gy) * fx;
    const float v = speed > 0.0f ? speed : 1.0f;
    *ticks = int(std::lround(t / v));
    // The trial launch: flat and straight toward the spot, lifted to reach
    // its height there; the height where the path crosses.
    const float g = gPuck && gPuck->puckTrajectory ? gPuck->puckTrajectory->m_gravity : -2.5f;
    // Solves the launch for a flight of T ticks. From height 0 to a spot at 48 with T = 4 and
    // gravity -2.5, vz is 12 + 5 = 17; halfway, at tau = 2, the puck is at 34 - 5 = 29. Low spots
    // and very short flights keep vz at 0.
    const float T = length / v, tau = t / v;
    float vz = 0.0f;
    if (spot[1] > 0.1f && T >= 0.2f) vz = (spot[1] - puck[1]) / T - T * g / 2.0f;
    *height = std::max(0.0f, puck[1] + vz * tau + g * tau * tau / 2.0f);
}

// Tries points 12 units apart in the zone and keeps the one whose table entry has the most ticks;
// for a save the quality may not drop either. On equal values the later point wins. A hit writes
// target and gives the goalie his move, even for a goal, where the outcome 1 entries are used. A
// failed search changes neither.
bool SHOT_FindSaveSpot(const ShotZone& zone, bool saved, float target[3], bool skipMiddle) {
    Actor* goalie = g_ctx.goalie;
    if (!goalie || !goalie->trajectory || !goalie->player) return false;
    const ReachTable& table = gReachTables[GOALIE_GetState(goalie) == 3 ? 0 : 1];
    if (table.entries.empty()) return false;
    const int slack = SHOT_ReachSlack(goalie->player->ratings.effective[2]);
    const bool plain = !ACTOR_IsMirrorHanded(goalie);
    const int outcome = saved ? 0 : 1;
    bool chosen = false;
    int bestTicks = -1, bestQuality = -1, bestArrival = 0;
    uint32_t bestMove = 0;
    float bestLateral = 0, bestHeight = 0;
    for (int32_t x = zone.x0; x < zone.x1; x += 12) {
        if (skipMiddle && x > -96 && x < 96) continue;
        for (int32_t h = zone.h0; h < zone.h1; h += 12) {
            const float spot[3] = {float(x), float(h), g_ctx.goalLine};
            float lateral, height, at[2];
            int arrival;
            SHOT_GoalieIntercept(goalie, g_ctx.puck, g_ctx.speed, spot, &lateral, &height, &arrival, at);
            // The sign is turned for a goalie who is not mirror-handed, and the turned value also
            // goes into the box for GOALIE_PlanSave.
            if (plain) lateral = -lateral;
            const int col = SHOT_ReachColumn(int32_t(std::lround(lateral)));
            const int row = SHOT_ReachRow(int32_t(std::lround(height)));
            if (col < 0 || row < 0) continue;
            for (int type = 0; type < REACH_TYPES; ++type) {
                const ReachEntry* e = REACH_Entry(table, col, row, type, outcome);
                if (!e || !SHOT_EntryReaches(e->ticks, arrival, chosen, slack)) continue;
                if (int(e->ticks) < bestTicks) continue;
                if (saved && int(e->quality) < bestQuality) continue;
                chosen = true;
                bestTicks = e->ticks, bestQuality = e->quality, bestMove = e->move, bestArrival = arrival;
                bestLateral = lateral, bestHeight = height;
                target[0] = float(x), target[1] = float(h), target[2] = g_ctx.goalLine;
            }
        }
    }
    if (!chosen) return false;
    // A box reaching 6 units each way round the chosen point: a lateral of 30.7 is cut to 30 and
    // gives 24 to 36.
    const int32_t box[4] = {int32_t(bestLateral) - 6, int32_t(bestHeight) - 6, int32_t(bestLateral) + 6,
                            int32_t(bestHeight) + 6};
    // A move slower than the puck starts that many frames in, so that it
    // still reaches the spot as the puck does.
    GOALIE_PlanSave(goalie, bestArrival, bestArrival - bestTicks, int32_t(bestMove), box, saved);
    g_last.saveMove = bestMove;
    g_last.reachTicks = bestTicks;
    g_last.arrivalTicks = bestArrival;
    return true;
}

// On entry target holds the planned x and height; on return it holds the final point, with the
// goal line as its third value.
void SHOT_Resolve(Actor* goalie, float target[3], float speed, bool fineAim) {
    g_last = {};
    Actor* shooter = gShot.actor;
    const float line = float(RINK_GOAL_LINE) * dir_of(shooter);
    g_ctx.goalie = goalie;
    g_ctx.speed = speed > 0.0f ? speed : 1.0f;
    g_ctx.goalLine = line;
    if (gPuck && gPuck->puckTrajectory) {
        const PUCKTRJ& p = *gPuck->puckTrajectory;
        g_ctx.puck[0] = p.m_position.x, g_ctx.puck[1] = p.m_position.y, g_ctx.puck[2] = p.m_position.z;
    }
    // Kept apart because the search overwrites target, while later steps still need the plan.
    const float plannedX = target[0], plannedH = target[1];
    const bool forced = false; // the practice override is not kept yet
    const int chance = SHOT_GetLastChance();
    const bool miss = forced || SHOT_MissesNet();
    // A miss skips the save decision together with its random draw. Changing this order would
    // shift the random numbers that follow.
    const bool saved = !miss && SHOT_DecideSave(goalie);
    const bool onTarget = !miss;
    const bool oneTimer = (gShot.flags & SHOTF_ONETIMER) != 0;
    g_last.forced = forced;
    g_last.outcome = miss ? RESOLVE_MISS : saved ? RESOLVE_SAVE : RESOLVE_GOAL;
    // All exits below go through this, so that target gets its goal line and g_last records the
    // point really used.
    auto finish = [&]() {
        target[2] = line;
        for (int i = 0; i < 3; ++i) g_last.target[i] = target[i];
    };
    if (miss && !forced && chance == 0) {
        float out[2];
        SHOT_UnsteeredMiss(RAND_Next(288), RAND_Next(192), out);
        target[0] = out[0], target[1] = out[1];
        return finish();
    }
    // Draws only for an off-target shot planned within 72 units of the middle, where neither side
    // is the obvious one to miss on.
    auto wide_right = [&](bool on) { return !on && plannedX >= -72 && plannedX <= 72 && RAND_Next(100) < 50; };
    ShotZone zone = SHOT_BuildZone(plannedX, plannedH, fineAim, onTarget, forced, wide_right(onTarget));
    // Empty net: a random x in the zone, along the ice, with no goalie to instruct.
    if (!goalie) {
        target[0] = float(rand_in(zone.x0, zone.x1)), target[1] = 0.0f;
        return finish();
    }
    // The flag is kept per side for SHOT_GoalieBeaten and also passed to the goalie; it is true
    // only for a goal.
    g_goalie[side_of(goalie)].beaten = onTarget && !saved;
    GOALIE_SetBeaten(goalie, onTarget && !saved);
    const int state = GOALIE_GetState(goalie);
    if (state == 3 && onTarget && !saved) zone.h0 = 96, zone.h1 = 192;
    // In these states no reach table is consulted. A save goes at the goalie, 48 high, if he
    // covers the centre of the zone, else to that centre; a goal goes high on the zone's side.
    // Misses go on to the search.
    if (state != 0 && state != 3 && onTarget) {
        if (saved) {
            if (SHOT_GoalieCovers(float(zone.cx), goalie))
                target[0] = goalie->trajectory->X(), target[1] = 48.0f;
            else
                target[0] = float(zone.cx), target[1] = float(zone.ch);
        } else {
            target[0] = zone.x0 >= 0 ? 120.0f : -120.0f, target[1] = 168.0f;
        }
        return finish();
    }
    bool found = SHOT_FindSaveSpot(zone, saved, target, fineAim && saved);
    g_last.foundSpot = found;
    if (oneTimer && !found && saved && (state == 0 || state == 3) && RAND_Next(100) < 85) {
        // A one-timer the goalie cannot get to in time goes wide instead.
        g_last.outcome = RESOLVE_MISS;
        zone = SHOT_BuildZone(plannedX, plannedH, false, false, forced, wide_right(false));
        if (!SHOT_FindSaveSpot(zone, false, target, false))
            target[0] = float(rand_in(zone.x0, zone.x1)), target[1] = float(rand_in(zone.h0, zone.h1));
        return finish();
    }
    if (found) return finish();
    if (saved && !SHOT_GoalieCovers(float(zone.cx), goalie)) {
        if (GOALIE_IsUnderAI(goalie) && gPuck && gPuck->trajectory) {
            const float dx = goalie->trajectory->X() - g_ctx.puck[0], dy = goalie->trajectory->Y() - g_ctx.puck[2];
            // Two frames less than the puck's travel time, at most 15: 900 units at 60 a tick give
            // 15 - 2 = 13, while 1200 units give 18, cut to 15.
            const int frames = std::min(15, int(std::lround(std::sqrt(dx * dx + dy * dy) / g_ctx.speed)) - 2);
            GOALIE_Cover(goalie, frames);
            g_last.told = TOLD_COVER, g_last.coverTicks = frames;
        }
        target[0] = goalie->trajectory->X(), target[1] = 0.0f;
        return finish();
    }
    if (miss) {
        target[0] = float(zone.x1), target[1] = float(zone.h1);
        return finish();
    }
    // A copy, so that the second search does not overwrite the plan still held in target.
    float scoring[3] = {target[0], target[1], target[2]};
    const bool again = SHOT_FindSaveSpot(zone, false, scoring, false);
    if (saved) {
        // A save takes the spot found among the outcome 1 entries. If there is none, the planned
        // point stands and a goalie under AI control slides towards it.
        if (again) {
            target[0] = scoring[0], target[1] = scoring[1];
        } else if (GOALIE_IsUnderAI(goalie)) {
            // His left, facing out, is toward -x attacking +y.
            const bool left = (goalie->attackDir ? plannedX < 0 : plannedX > 0);
            if (left)
                GOALIE_SlideLeft(goalie);
            else
                GOALIE_SlideRight(goalie);
            g_last.told = left ? TOLD_SLIDE_LEFT : TOLD_SLIDE_RIGHT;
        }
    } else {
        // No reachable spot for a goal: the puck goes high, on the side the shot was planned for.
        target[0] = plannedX >= 0 ? 132.0f : -132.0f, target[1] = 180.0f;
    }
    finish();
}
