// Segment tests of the rink's fixed shapes: a segment against a plane, a
// point in a triangle seen along two axes, and a segment against a quad (the
// net mesh's faces and the goal mouth).
//
// Points are (x, h, y): x across the rink, h the height above the ice, y along
// the rink (in the net's own frame, the depth into the net). The component
// order x, h, y is also the order that breaks ties between equal components.
#pragma once

struct RinkVec {
    float x = 0, h = 0, y = 0;

    float& operator[](int i) { return i == 0 ? x : i == 1 ? h : y; }
    float operator[](int i) const { return i == 0 ? x : i == 1 ? h : y; }
    RinkVec operator+(const RinkVec& o) const { return {x + o.x, h + o.h, y + o.y}; }
    RinkVec operator-(const RinkVec& o) const { return {x - o.x, h - o.h, y - o.y}; }
    RinkVec operator*(float s) const { return {x * s, h * s, y * s}; }
    bool operator==(const RinkVec&) const = default;
    float Dot(const RinkVec& o) const { return x * o.x + h * o.h + y * o.y; }
    RinkVec Cross(const RinkVec& o) const { return {h * o.y - y * o.h, y * o.x - x * o.y, x * o.h - h * o.x}; }
    float Length() const;
    // The unit vector; a zero vector stays zero.
    RinkVec Unit() const;
};

// t = -(n . start + d) / (n . delta): where the segment start + t delta meets
// the plane n . p + d = 0. True when n . delta is not 0 and 0 <= t <= 1.
bool GEOM_SegmentFraction(const RinkVec& normal, float d, const RinkVec& start, const RinkVec& delta, float* t);

// Whether p lies in triangle (a, b, c) seen along the two axes u and v
// (component indices 0-2): the coefficients of p - a on the edges b - a and
// c - a each within [-tolerance, 1 + tolerance], their sum at most
// 1 + 2 tolerance. False when a divisor is smaller than 1e-5.
bool GEOM_PointInTriangle2D(const RinkVec& a, const RinkVec& b, const RinkVec& c, const RinkVec& p, int axisU,
                            int axisV, float tolerance);

// Whether the segment from start to end passes through the quad A, B, C, D
// from its front: the side its normal (B - A) x (C - A) points to. A segment
// moving along the normal never hits. The point is looked for in the
// triangles (A, B, C) and (A, C, D), seen first with the normal's largest
// component dropped and then with its second largest. normal and point
// receive the unit normal and the crossing (the point only on a crossing of
// the plane).
bool GEOM_SegmentHitsQuad(const RinkVec& start, const RinkVec& end, const RinkVec& a, const RinkVec& b,
                          const RinkVec& c, const RinkVec& d, RinkVec* normal, RinkVec* point, float tolerance);
