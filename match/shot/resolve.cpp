/*
 * Works out a shot's fate at the goal mouth in integer percentages. A miss value is weighed
 * against one draw, the save decision multiplies three terms against another, and the outcome
 * picks the zone of the goal line; the reach helpers then turn a spot and an arrival time into
 * table cells and a yes or no. The only state changed is the caller's shot-type counters.
 */
#include "match/shot/resolve.h"

#include "match/rink/rink.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// At a distance equal to the goal line to blue line span, rating 80 gives 20; balance 0.5 makes it
// 40, and a slap power above 90 makes it 80. With an aim slider of 50, SHOT_MissesFrom then misses
// on draws below 40.
int32_t SHOT_MissValue(int32_t distance, int rating5, float balance, int slapPower) {
    int64_t m = int64_t{distance} * 100 / (RINK_GOAL_LINE - RINK_BLUE_LINE) * (100 - rating5) / 100;
    // No balance at all is the widest miss, never a division by zero.
    if (!(balance > 0.0f)) return SHOT_MISS_MAX;
    const double q = std::trunc(static_cast<double>(m) / static_cast<double>(balance));
    // Compared as a double first, since a tiny balance can give a quotient too large for the cast.
    m = q >= SHOT_MISS_MAX ? SHOT_MISS_MAX : static_cast<int64_t>(q);
    if (slapPower > 90) m = std::min<int64_t>(m * 2, SHOT_MISS_MAX);
    return static_cast<int32_t>(m);
}

bool SHOT_MissesFrom(int32_t missValue, int aimSlider, int draw100) {
    return draw100 < int64_t{100 - aimSlider} * missValue / 100;
}

int SHOT_SaveRatingIndex(int goalieState, float plannedX, float plannedHeight, bool mirrorHanded, int attackDir) {
    if (goalieState == 0 && std::fabs(plannedX) < 96 && plannedHeight < 48) return 9;
    if (goalieState == 0 || goalieState == 3) {
        // Each true condition flips the side, so two of them cancel out. A planned x of exactly 0
        // counts as the positive side.
        const bool s = mirrorHanded ^ (attackDir != 0) ^ (plannedX < 0);
        if (!s) return plannedHeight <= 96 ? 7 : 16;
        return plannedHeight <= 96 ? 5 : 4;
    }
    return 2;
}

// Squeezes the rating into a narrow band: 0 gives 90, 50 gives 95, 100 gives 100.
int SHOT_SaveGoalieTerm(int rating) { return (rating * 20 / 100 + 80 + 100) / 2; }

int SHOT_SaveTypeSlot(bool oneTimer, int goalieState, bool near) {
    if (oneTimer) return 0;
    if (goalieState == 0 || goalieState == 3) return near ? 1 : 2;
    return -1;
}

int SHOT_SaveTypeTerm(int32_t counters[3], int slot) {
    if (slot < 0 || slot > 2) return 1000;
    // Read before the counters move, so a shot does not affect its own term. A counter of 0 gives
    // 1000, one of 20 gives 1010. The changes of 20, -10 and -10 keep the sum of the three
    // constant.
    const int T = (counters[slot] + 1000 + 1000) / 2;
    for (int i = 0; i < 3; ++i) counters[i] += i == slot ? 20 : -10;
    return T;
}

int SHOT_SaveChanceTerm(int chance, float balance, uint32_t rulesWord) {
    const int c = static_cast<int>(std::lround(static_cast<float>(chance) * balance));
    // Bits 2 to 5 of the rules word, 0 to 15, scale the chance from full weight down to half: a
    // chance of 40 at balance 1 returns 60 for 0 and 80 for 15.
    const int u = static_cast<int>((rulesWord >> 2) & 15);
    const int s = ((15 - u) * 500 / 15 + 500) * c / 1000;
    return 100 - s;
}

int SHOT_SaveProbability(int aimFactor, int S, int T, int G, int lead) {
    // With S 80, T 1000, G 95 and aim factor 100 this is 76; a lead of 2 raises it to 80. A
    // trailing team gets no change.
    int p = aimFactor * static_cast<int>(int64_t{S} * T * G / 100000) / 100;
    if (lead > 0) p += 2 * lead;
    return p;
}

bool SHOT_DecideSaveFrom(const SaveFacts& f, int32_t counters[3], int draw100) {
    if (!f.goalie) return false;
    // This return and the one for chance 0 come before the type term, so such shots leave the
    // counters untouched.
    if (f.shootoutAttempts > 25) return f.goalieSide == 0;
    if (f.chance == 0) return true;
    const int G = SHOT_SaveGoalieTerm(f.rating);
    const int T = SHOT_SaveTypeTerm(counters, SHOT_SaveTypeSlot(f.oneTimer, f.goalieState, f.near));
    const int S = SHOT_SaveChanceTerm(f.chance, f.balance, f.rulesWord);
    return draw100 < SHOT_SaveProbability(f.aimFactor, S, T, G, f.lead);
}

ShotZone SHOT_BuildZone(float plannedX, float plannedHeight, bool fineAim, bool onTarget, bool forced,
                        bool wideRight) {
    ShotZone z{};
    // Only misses use this. A forced miss planned at x 100, height 60 gets x 264 to 336 and
    // heights 48 to 120, centre (300, 84).
    const int32_t out = forced ? 96 : 0;
    if (fineAim && onTarget) {
        z.x0 = -132, z.x1 = 132, z.h0 = 0, z.h1 = 192;
    } else {
        if (plannedX >= -72 && plannedX <= 72) {
            if (onTarget) z.x0 = -72, z.x1 = 72;
            else if (wideRight) z.x0 = 168 + out, z.x1 = 240 + out;
            else z.x0 = -240 - out, z.x1 = -168 - out;
        } else if (plannedX > 72) {
            if (onTarget) z.x0 = 72, z.x1 = 132;
            else z.x0 = 168 + out, z.x1 = 240 + out;
        } else {
            if (onTarget) z.x0 = -132, z.x1 = -72;
            else z.x0 = -240 - out, z.x1 = -168 - out;
        }
        if (plannedHeight < 48) z.h0 = 0, z.h1 = 48;
        else if (plannedHeight < 120) z.h0 = 48, z.h1 = 120;
        else if (onTarget) z.h0 = 120, z.h1 = 192;
        else z.h0 = 200, z.h1 = 240;
    }
    z.cx = (z.x0 + z.x1) / 2;
    z.ch = (z.h0 + z.h1) / 2;
    return z;
}

void SHOT_UnsteeredMiss(int draw288, int draw192, float out[2]) {
    out[0] = static_cast<float>(draw288 - 144);
    out[1] = static_cast<float>(draw192);
}

int SHOT_ReachColumn(int32_t lateral) {
    if (lateral <= -240 || lateral >= 240) return -1;
    // Columns are 12 wide with the goal's middle in column 20: a lateral of 60 gives 66 / 12 + 20
    // = 25.
    const int col = (lateral + 6) / 12 + 20;
    // 234..239 would round up to column 40, past the table.
    return col >= 0 && col < 40 ? col : -1;
}

int SHOT_ReachRow(int32_t height) {
    if (height < 0 || height >= 240) return -1;
    return height / 12;
}

int SHOT_ReachSlack(int rating2) { return rating2 >= 85 ? -1 : (rating2 - 50) / 5; }

// With arrival 20 and slack 4, 18 ticks reach the spot either way, 23 only while no spot is
// chosen, and 24 not at all.
bool SHOT_EntryReaches(int ticks, int arrival, bool chosen, int slack) {
    if (ticks == 0 || ticks == 100) return false;
    if (ticks < arrival - 1) return true;
    return !chosen && (slack < 0 || ticks < arrival + slack);
}

int SHOT_ConfidenceFrom(int32_t nearCount, int32_t oneTimerCount) {
    // The clamp keeps the result within 0 to 100: a difference of 0 gives 50, 40 gives 60, 200
    // gives 100.
    const int32_t d = std::clamp(nearCount - oneTimerCount, -200, 200);
    return (5 * d + 1000) * 20 / 400;
}
