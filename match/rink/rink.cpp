/*
 * Holds the rink's dimensions and answers collision queries against the board lines and a
 * box-shaped goal cage. Set-up picks the width, derives the side lines and then refreshes the cage
 * planes, which are kept separately. Cage queries mirror the step to the positive end, clip it
 * against five planes and rank the faces hit, so their results are in mirrored coordinates.
 */
#include "match/rink/rink.h"

#include "match/state/state.h"
#include "shell/league/setup.h"

#include <cmath>

RinkDimensions gRink = {4080, 2016, 9600, RINK_END_BOARDS, RINK_GOAL_LINE, RINK_BLUE_LINE};

namespace {
float gCageFront = RINK_GOAL_LINE;
float gCageBack = RINK_GOAL_LINE + NET_CAGE_DEPTH;
} // namespace

// Bits 17-18 select the rule: 0x40000 gives 2, where the mode or home team decides. Values 0 and 3
// mean not international.
bool RINK_IsInternational(uint32_t rules, int gameMode, int homeTeam) {
    switch ((rules >> 17) & 3) {
    case 1:
        return true;
    case 2:
        return gameMode == 7 || (homeTeam >= 34 && homeTeam <= 53);
    default:
        return false;
    }
}

bool IsInternationalRink() {
    const GameSetupRecord& s = MATCH_SetupRecord();
    return RINK_IsInternational(s.rules, s.gameMode, s.homeTeam);
}

void RINK_SetupFor(bool international) {
    gRink.width = international ? 4800 : 4080;
    gRink.boardX = gRink.width / 2 - 24;
    gRink.length = 9600;
    gRink.endBoardY = RINK_END_BOARDS;
    gRink.goalLineY = RINK_GOAL_LINE;
    gRink.blueLineY = RINK_BLUE_LINE;
    // Must follow the goal line's assignment, since the cage planes are computed from it.
    NET_SetupCageLines();
}

void RINK_Setup() {
    RINK_SetupFor(IsInternationalRink());
}

int RINK_GetWidth() {
    return gRink.width;
}

int RINK_GetGoalLine() {
    return gRink.goalLineY;
}

int RINK_GetBlueLine() {
    return gRink.blueLineY;
}

// The fraction is measured back from current. With radius 16 on the 4080 rink the line is 2000; a
// step from x 1990 to 2010 gives t = 10 / 20 = 0.5 and a contact at 2000. It stays within 0 to 1
// when previous was inside that line.
int RINK_TestBoards(const RinkVec& previous, const RinkVec& current, float radius, RinkVec* contact, float* fraction) {
    float limitX = float(gRink.boardX) - radius;
    float limitY = float(gRink.endBoardY) - radius;
    if (std::fabs(current.x) <= limitX && std::fabs(current.y) <= limitY) return WALL_NONE;
    RinkVec step = current - previous;
    int wall;
    float t;
    // A step past both a side and an end line reports the side only, and its contact may still lie
    // beyond the end line.
    if (std::fabs(current.x) > limitX) {
        float line = current.x > 0 ? limitX : -limitX;
        wall = current.x > 0 ? WALL_POSX : WALL_NEGX;
        t = step.x != 0.0f ? (current.x - line) / step.x : 1.0f;
        *contact = {line, current.h - t * step.h, current.y - t * step.y};
    } else {
        float line = current.y > 0 ? limitY : -limitY;
        wall = current.y > 0 ? WALL_POSY : WALL_NEGY;
        t = step.y != 0.0f ? (current.y - line) / step.y : 1.0f;
        *contact = {current.x - t * step.x, current.h - t * step.h, line};
    }
    *fraction = t;
    return wall;
}

// Both limits belong to the low stretch, so |y| of exactly 120 or 1440 has no glass; x plays no
// part.
bool RINK_HasGlass(int wall, float, float y) {
    float ay = std::fabs(y);
    return !(wall == WALL_NEGX && ay >= 120.0f && ay <= 1440.0f);
}

int RINK_BoardHeight(int wall, float x, float y) {
    return RINK_HasGlass(wall, x, y) ? RINK_GLASS_HEIGHT : RINK_LOW_BOARDS_HEIGHT;
}

namespace {

// The crossing of the plane where component axis equals c.
bool cross_at(const RinkSegment& s, int axis, float c, PlaneHit* hit) {
    float from = s.previous[axis], to = s.current[axis], d = s.delta[axis];
    bool between = (from <= c && c <= to) || (to <= c && c <= from);
    // A segment lying in the plane has no single crossing.
    if (!between || d == 0.0f) {
        hit->t = -1;
        hit->point = {};
        return false;
    }
    hit->t = (c - from) / d;
    hit->point = s.previous + s.delta * hit->t;
    // Set exactly, because rounding could leave the point just off its plane and NET_TestCage
    // would then drop it as outside the box.
    hit->point[axis] = c;
    return true;
}

} // namespace

bool RINK_CrossAtY(const RinkSegment& s, float c, PlaneHit* hit) {
    return cross_at(s, 2, c, hit);
}

bool RINK_CrossAtX(const RinkSegment& s, float c, PlaneHit* hit) {
    return cross_at(s, 0, c, hit);
}

bool RINK_CrossAtTop(const RinkSegment& s, float c, PlaneHit* hit) {
    return cross_at(s, 1, c, hit);
}

void NET_SetupCageLines() {
    gCageFront = float(gRink.goalLineY);
    gCageBack = float(gRink.goalLineY) + NET_CAGE_DEPTH;
}

float NET_CageFront() {
    return gCageFront;
}

float NET_CageBack() {
    return gCageBack;
}

void NET_GetCageSide(int side, RinkVec* a, RinkVec* b) {
    const float w = NET_CAGE_HALFWIDTH;
    switch (side) {
    case CAGE_FRONT:
        *a = {-w, 0, gCageFront}, *b = {w, 0, gCageFront};
        break;
    case CAGE_BACK:
        *a = {-w, 0, gCageBack}, *b = {w, 0, gCageBack};
        break;
    case CAGE_XMIN:
        *a = {-w, 0, gCageFront}, *b = {-w, 0, gCageBack};
        break;
    default:
        *a = {w, 0, gCageFront}, *b = {w, 0, gCageBack};
        break;
    }
}

bool NET_TestCage(const RinkVec& current, const RinkVec& previous, const RinkVec& velocity, int actorY, float radius,
                  CageSegment* seg, CageBox* box, bool insideIsHit) {
    box->xMin = -NET_CAGE_HALFWIDTH - radius - 16;
    box->xMax = NET_CAGE_HALFWIDTH + radius + 16;
    box->yMin = gCageFront - radius;
    box->yMax = gCageBack + radius;
    box->hMax = NET_CAGE_HEIGHT;

    // The sign comes from actorY, not from the step, so both points are mirrored alike even if the
    // step crosses y = 0. Zero counts as the positive end.
    seg->sign = actorY < 0 ? -1.0f : 1.0f;
    seg->end = actorY < 0 ? 0 : 1;
    seg->seg.current = {current.x, current.h, current.y * seg->sign};
    seg->seg.previous = {previous.x, previous.h, previous.y * seg->sign};
    seg->seg.delta = seg->seg.current - seg->seg.previous;
    seg->velocity = {velocity.x, velocity.h, velocity.y * seg->sign};
    seg->firstFace = seg->secondFace = -1;
    for (PlaneHit& h : seg->hits) h = PlaneHit{};

    const RinkVec& c = seg->seg.current;
    const RinkVec& p = seg->seg.previous;
    // Quick reject when both points lie beyond the same face. There is no test from below, as the
    // box has no floor.
    if ((c.x > box->xMax && p.x > box->xMax) || (c.x < box->xMin && p.x < box->xMin) ||
        (c.y > box->yMax && p.y > box->yMax) || (c.y < box->yMin && p.y < box->yMin) ||
        (c.h > box->hMax && p.h > box->hMax))
        return false;

    auto strictly_inside = [box](const RinkVec& v) {
        return v.x > box->xMin && v.x < box->xMax && v.y > box->yMin && v.y < box->yMax && v.h < box->hMax;
    };
    // Picks the face with the least depth: 10 from xMax and 30 from the front gives CAGE_XMAX.
    // Ties prefer front or back over the sides, and the top is never chosen. The hits stay at t =
    // -1, so callers have no crossing point here. With insideIsHit true such a step crosses no
    // face and returns false.
    if (!insideIsHit && strictly_inside(c) && strictly_inside(p)) {
        float toXMin = c.x - box->xMin, toXMax = box->xMax - c.x;
        float toFront = c.y - box->yMin, toBack = box->yMax - c.y;
        int xFace = toXMin <= toXMax ? CAGE_XMIN : CAGE_XMAX;
        int yFace = toFront <= toBack ? CAGE_FRONT : CAGE_BACK;
        float xDist = toXMin <= toXMax ? toXMin : toXMax;
        float yDist = toFront <= toBack ? toFront : toBack;
        seg->firstFace = yDist <= xDist ? yFace : xFace;
        return true;
    }

    RINK_CrossAtY(seg->seg, box->yMin, &seg->hits[CAGE_FRONT]);
    RINK_CrossAtY(seg->seg, box->yMax, &seg->hits[CAGE_BACK]);
    RINK_CrossAtX(seg->seg, box->xMin, &seg->hits[CAGE_XMIN]);
    RINK_CrossAtX(seg->seg, box->xMax, &seg->hits[CAGE_XMAX]);
    RINK_CrossAtTop(seg->seg, box->hMax, &seg->hits[CAGE_TOP]);
    float first = 0, second = 0;
    for (int face = 0; face < 5; ++face) {
        const PlaneHit& h = seg->hits[face];
        if (h.t < 0) continue;
        const RinkVec& q = h.point;
        // The planes are endless, so a crossing counts only where it lies on the box itself; edges
        // are included.
        if (q.x < box->xMin || q.x > box->xMax || q.y < box->yMin || q.y > box->yMax || q.h > box->hMax) continue;
        // Smallest t comes first, being nearest to previous. A front hit at 0.4 followed by an x
        // side at 0.2 leaves the side first and the front second; equal values keep the lower face
        // number first.
        if (seg->firstFace < 0 || h.t < first) {
            seg->secondFace = seg->firstFace, second = first;
            seg->firstFace = face, first = h.t;
        } else if (seg->secondFace < 0 || h.t < second) {
            seg->secondFace = face, second = h.t;
        }
    }
    return seg->firstFace >= 0;
}
