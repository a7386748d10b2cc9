// The rink's fixed collision shapes: the dimensions chosen at match set-up,
// the four straight board lines with the low bench-side stretch, and the goal
// cage as a box at the positive end. Shapes are tested with the object
// mirrored to the positive-y end: callers multiply y (position and velocity)
// by the sign of the object's y and mirror results back the same way.
#pragma once
#include "match/rink/geom.h"

#include <cstdint>

struct RinkDimensions {
    int width;      // 4080, international 4800
    int boardX;     // width / 2 - 24: the side board lines
    int length;     // 9600
    int endBoardY;  // the end board lines
    int goalLineY;
    int blueLineY;
};

extern RinkDimensions gRink;

constexpr int RINK_GOAL_LINE = 4272;
constexpr int RINK_BLUE_LINE = 1412;
constexpr int RINK_END_BOARDS = 4776;
constexpr int RINK_CORNER_RADIUS = 960;
constexpr int RINK_GLASS_HEIGHT = 552;
constexpr int RINK_LOW_BOARDS_HEIGHT = 168; // the bench side, 120 <= |y| <= 1440

constexpr float NET_CAGE_HALFWIDTH = 144;
constexpr float NET_CAGE_HEIGHT = 192;
constexpr float NET_CAGE_DEPTH = 144;

// International when bits 17-18 of the rules word are 1, or 2 in game mode 7
// or with a national team (34..53) at home.
bool RINK_IsInternational(uint32_t rules, int gameMode, int homeTeam);
// The same for the match's game set-up.
bool IsInternationalRink();
void RINK_SetupFor(bool international);
// The dimensions for the match's set-up, and the cage lines.
void RINK_Setup();
int RINK_GetWidth();
int RINK_GetGoalLine();
int RINK_GetBlueLine();

// The walls: 0 none, 1 the end at +y, 2 the side at +x, 3 the end at -y,
// 4 the side at -x (the bench side).
enum { WALL_NONE = 0, WALL_POSY = 1, WALL_POSX = 2, WALL_NEGY = 3, WALL_NEGX = 4 };

// The wall the step from previous to current ends beyond, the board lines
// drawn radius inside: a side wall before an end wall; 0 while current is
// inside (a point on a line is inside). contact is the point where the step
// crosses the line, fraction the share of the step that lay beyond it (1 when
// the step does not move across the line's axis).
int RINK_TestBoards(const RinkVec& previous, const RinkVec& current, float radius, RinkVec* contact, float* fraction);
// Glass (552 high) everywhere but on the bench side between |y| 120 and 1440,
// where the boards are low (168).
bool RINK_HasGlass(int wall, float x, float y);
int RINK_BoardHeight(int wall, float x, float y);

// A segment: where it is, where it was, and the difference.
struct RinkSegment {
    RinkVec current, previous, delta;
};
// A plane crossing: the fraction of the segment from previous (-1 when not
// crossed) and the point.
struct PlaneHit {
    float t = -1;
    RinkVec point;
};
// The crossings of the planes y = c, x = c and h = c: true when c lies
// between the segment's two end points; else t = -1 and the point zero.
bool RINK_CrossAtY(const RinkSegment& s, float c, PlaneHit* hit);
bool RINK_CrossAtX(const RinkSegment& s, float c, PlaneHit* hit);
bool RINK_CrossAtTop(const RinkSegment& s, float c, PlaneHit* hit);

// The goal cage at the positive end.
enum { CAGE_FRONT = 0, CAGE_BACK = 1, CAGE_XMIN = 2, CAGE_XMAX = 3, CAGE_TOP = 4 };
struct CageBox {
    float xMin, xMax, yMin, yMax, hMax;
};
// One cage query: the segment and velocity mirrored to +y, the five plane
// hits, the nearest and second face (-1 none), the mirror sign and end.
struct CageSegment {
    RinkSegment seg;
    RinkVec velocity;
    PlaneHit hits[5];
    int firstFace = -1, secondFace = -1;
    float sign = 1;
    int end = 1; // 1 for y >= 0
};

// The front (goal line) and back (goal line + 144) planes of the cage.
void NET_SetupCageLines();
float NET_CageFront();
float NET_CageBack();
// The end points of one side of the cage at the positive end: 0 front, 1 back,
// 2 the side at x = -144, 3 the side at x = +144.
void NET_GetCageSide(int side, RinkVec* a, RinkVec* b);
// Tests the step from previous to current (world points; mirrored here by
// the sign of actorY) against the cage grown by radius (the box: x within
// 144 + radius + 16, y from the goal line - radius to the back + radius,
// height up to 192: the contact test's radius -16 shrinks the depth by 16 at
// each end and leaves the width at 144). With both points inside and insideIsHit false, the face
// nearest the current point is the hit. True on a hit; the faces are in seg.
bool NET_TestCage(const RinkVec& current, const RinkVec& previous, const RinkVec& velocity, int actorY, float radius,
                  CageSegment* seg, CageBox* box, bool insideIsHit);
