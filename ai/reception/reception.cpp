/*
 * Finds, from plain facts and without touching any actor, when and where a receiver's blade can
 * meet the puck. Both planners run receiver and puck ahead in straight lines at constant velocity,
 * with the facing fixed. For each tick they classify the puck into a row and column, look up an
 * animation and measure how far its blade would miss. The smallest miss wins, and the spot
 * returned is the receiver's position shifted by that miss. The two differ in their tables,
 * thresholds and handling of empty cells.
 */
#include "ai/reception/reception.h"

#include "match/rink/rink.h"

#include <cmath>

namespace {
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 2 * kPi;
constexpr float kDeg = kPi / 180.0f;
constexpr uint32_t A22(uint32_t i) { return 22u << 16 | i; }
} // namespace

// Laid out for stick hand 1. A zero entry has no animation, and RECEIVE_PlanFrom skips it instead
// of borrowing a neighbour as the one-timer search does.
const ReceptionEntry kReceptionTable[8][3] = {
    {{A22(11), 4, 206.7f, 67.9f}, {A22(12), 4, 218.4f, 63.5f}, {A22(6), 5, 316.2f, 16.6f}},
    {{A22(13), 2, 284.9f, 32.3f}, {A22(14), 5, 134.5f, 55.6f}, {A22(7), 4, 210.4f, 67.8f}},
    {{A22(15), 5, 176.1f, 98.0f}, {A22(55), 2, 202.9f, 74.0f}, {A22(8), 3, 218.3f, 60.5f}},
    {{A22(16), 5, 159.3f, 127.7f}, {A22(56), 5, 41.7f, -29.9f}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {A22(57), 5, 61.7f, 43.7f}, {0, 0, 0, 0}},
    {{A22(17), 4, 229.9f, -43.6f}, {A22(58), 4, 41.7f, 113.9f}, {0, 0, 0, 0}},
    {{A22(18), 3, 253.5f, -63.3f}, {A22(19), 3, 249.0f, -43.4f}, {A22(9), 3, 288.3f, -81.7f}},
    {{A22(20), 3, 198.8f, -10.0f}, {A22(21), 3, 148.6f, 31.4f}, {A22(10), 3, 256.7f, -8.8f}},
};

float RECEIVE_Normalise(float a) {
    // fmod keeps the sign, so -90 degrees needs a full turn added to become 270. A tiny negative
    // angle can round up to exactly 2 pi in that addition; the last test turns it into 0 to keep
    // the range half-open.
    a = std::fmod(a, kTwoPi);
    if (a < 0) a += kTwoPi;
    return a >= kTwoPi ? 0.0f : a;
}

bool RECEIVE_ClassifyFrom(float facing, const float r[2], const float p[2], float puckHeading, bool mirror, int* row,
                          int* column) {
    const float toPuck = std::atan2(p[0] - r[0], p[1] - r[1]);
    // A puck 100 degrees round from the facing falls in row 2.
    int rw = static_cast<int>(RECEIVE_Normalise(toPuck - facing) / (45 * kDeg)) & 7;
    // The puck's heading is measured against the line from receiver to puck, so 180 means straight
    // at him and column 1. Below 45 or from 315 it is moving away, and row and column are left
    // unwritten.
    const float d = RECEIVE_Normalise(puckHeading - toPuck) / kDeg;
    int col;
    if (d >= 45 && d < 135) col = 2;
    else if (d >= 135 && d < 225) col = 1;
    else if (d >= 225 && d < 315) col = 0;
    else return false;
    if (mirror) {
        // Mirroring turns 100 degrees into 260, octant 5, which is 7 - 2; the two passing sides
        // swap as well.
        rw = 7 - rw;
        col = 2 - col;
    }
    *row = rw;
    *column = col;
    return true;
}

ReceptionPlan RECEIVE_PlanFrom(const ReceptionFacts& f) {
    ReceptionPlan plan{};
    plan.miss = 9999.0f;
    const bool mirror = f.stickHand == 0;
    const float puckHeading = std::atan2(f.puckVel[0], f.puckVel[1]);
    for (int t = 1; t <= RECEIVE_HORIZON; ++t) {
        const float R[2] = {f.pos[0] + f.vel[0] * float(t), f.pos[1] + f.vel[1] * float(t)};
        const float P[2] = {f.puckPos[0] + f.puckVel[0] * float(t), f.puckPos[1] + f.puckVel[1] * float(t)};
        int row, col;
        if (!RECEIVE_ClassifyFrom(f.facing, R, P, puckHeading, mirror, &row, &col)) continue;
        const ReceptionEntry& e = kReceptionTable[row][col];
        // An animation started now cannot reach its contact frame by this tick.
        if (!e.anim || e.contact > t) continue;
        const float h = f.facing + (mirror ? -e.bladeAngle : e.bladeAngle) * kDeg;
        const float B[2] = {R[0] + std::sin(h) * e.bladeDistance, R[1] + std::cos(h) * e.bladeDistance};
        const float m = std::hypot(P[0] - B[0], P[1] - B[1]);
        if (m >= plan.miss) continue; // ties keep the earlier tick
        plan.miss = m;
        plan.tick = t;
        // Moving the receiver by the miss puts the blade on the puck. With him at (0, 0), the
        // blade at (0, 200) and the puck at (30, 210), the spot is (30, 10) and the miss about
        // 31.6.
        plan.spot[0] = R[0] + (P[0] - B[0]);
        plan.spot[1] = R[1] + (P[1] - B[1]);
        plan.row = row;
        plan.column = col;
        // The best miss is recorded even when it is too large; anim 0 then tells the caller not to
        // use the plan.
        plan.anim = m < RECEIVE_THRESHOLD ? e.anim : 0;
        plan.contact = m < RECEIVE_THRESHOLD ? e.contact : 0;
    }
    return plan;
}

// The search skips entries whose contact is later than the tick, so a usable plan is either due
// now or still early, and then the caller waits.
bool RECEIVE_StartsNow(const ReceptionPlan& p) { return p.anim != 0 && p.tick == p.contact; }

int ONETIMER_NetOctant(float facing, float netDirection, bool mirror) {
    // Facing 100 degrees away from the net gives octant 2, or 5 mirrored. The subtraction runs the
    // other way round from the puck's row, which takes the facing off the direction.
    const int o = static_cast<int>(RECEIVE_Normalise(facing - netDirection) / (45 * kDeg)) & 7;
    return mirror ? 7 - o : o;
}

bool ONETIMER_WristOnly(int o, int row, int c) {
    // Octants 2 to 4 cover 90 to 225 degrees off the net and are wrist-only throughout. Octants 0
    // and 7, within 45 degrees of it, have no such limit.
    switch (o) {
    case 2:
    case 3:
    case 4: return true;
    case 5:
        return ((row == 0 || row == 1) && (c == 0 || c == 1)) || ((row == 2 || row == 5 || row == 3) && c == 0) ||
               ((row == 6 || row == 7) && c == 2);
    case 6: return (row == 6 && (c == 0 || c == 2)) || (row == 5 && c == 0);
    case 1: return row == 1 && c == 0;
    default: return false;
    }
}

int32_t ONETIMER_SlapLine(int q) {
    if (q < 20) return RINK_GOAL_LINE;
    if (q > 75) return RINK_BLUE_LINE;
    // Runs linearly from the goal line at q = 20 to the blue line at q = 75. Multiplying before
    // the integer division keeps the fraction from being lost.
    return RINK_GOAL_LINE + (RINK_BLUE_LINE - RINK_GOAL_LINE) * (q - 20) / 55;
}

OneTimerFound ONETIMER_PlanFrom(const ReceptionFacts& f, const float net[2], const OneTimerEntry table[192]) {
    OneTimerFound found{9999.0f, -1, 0, {0, 0}};
    const bool mirror = f.stickHand == 0;
    const float puckHeading = std::atan2(f.puckVel[0], f.puckVel[1]);
    for (int t = 1; t <= RECEIVE_HORIZON; ++t) {
        const float R[2] = {f.pos[0] + f.vel[0] * float(t), f.pos[1] + f.vel[1] * float(t)};
        const float P[2] = {f.puckPos[0] + f.puckVel[0] * float(t), f.puckPos[1] + f.puckVel[1] * float(t)};
        int row, col;
        if (!RECEIVE_ClassifyFrom(f.facing, R, P, puckHeading, mirror, &row, &col)) continue;
        // Worked out anew for each tick, because the direction to the net changes as the receiver
        // moves.
        const int octant = ONETIMER_NetOctant(f.facing, std::atan2(net[0] - R[0], net[1] - R[1]), mirror);
        // The entry may belong to a later cell, and its own frames and blade values are then used.
        // A negative index comes only from a table with no entries.
        const int index = ONETIMER_FindEntry(table, octant, row, col);
        if (index < 0) continue;
        const OneTimerEntry& e = table[index];
        if (e.contact > t) continue;
        const float h = f.facing + (mirror ? -e.bladeAngle : e.bladeAngle) * kDeg;
        const float B[2] = {R[0] + std::sin(h) * e.bladeDistance, R[1] + std::cos(h) * e.bladeDistance};
        const float m = std::hypot(P[0] - B[0], P[1] - B[1]);
        if (m >= found.miss) continue;
        found.miss = m;
        // Tick and spot are filled in even for a miss over the threshold, so callers must test the
        // index first.
        found.index = m < ONETIMER_THRESHOLD ? index : -1;
        found.tick = t;
        found.spot[0] = R[0] + (P[0] - B[0]);
        found.spot[1] = R[1] + (P[1] - B[1]);
    }
    return found;
}

int ONETIMER_FindEntry(const OneTimerEntry table[192], int octant, int row, int column) {
    // Out-of-range input wraps round: the masks handle negative octants and rows, while % can
    // leave a negative column, so -1 is raised to 2.
    int o = octant & 7, r = row & 7, c = column % 3;
    if (c < 0) c += 3;
    // At most every entry once: the search always ends.
    for (int n = 0; n < 192; ++n) {
        const int index = o * 24 + r * 3 + c;
        if (table[index].anim) return index;
        // Carries like an odometer, so after octant 7, row 7, column 2 (index 191) the search goes
        // on at index 0.
        if (++c == 3) {
            c = 0;
            if (++r == 8) {
                r = 0;
                o = (o + 1) & 7;
            }
        }
    }
    return -1;
}
