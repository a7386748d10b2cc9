// The scene engine's float math: 3- and 4-vectors, 3x3 and 4x4 matrices,
// rotation quaternions, planes and angles that always stay in [0, 2 pi).
//
// Conventions: matrices are row-major and points are row vectors, so a point
// is transformed as p' = p * M; rows 0-2 hold the images of the x, y and z
// axes, row 3 the translation, column 3 is (0, 0, 0, 1). A product A * B
// applies A first. The inverse of a rotation is its transpose.
//
// Degenerate input never yields a NaN from these routines:
//  - normalising a vector of length 0 leaves it unchanged (zero);
//  - AngleTo of a zero vector is 0, and every arc cosine is taken of a value
//    clamped into [-1, 1];
//  - SetFromDirection of a zero direction gives the identity;
//  - InverseRigid transposes and never divides, so it is finite for any
//    finite matrix (exact for rigid ones, a singular one included);
//  - SetFromMatrix3 of a matrix that is no rotation gives the identity where
//    the formula would take the root of a value not above 0;
//  - Slerp between q and -q (or any pair with |q0 . q1| >= 1) returns q0;
//  - NormaliseAngle keeps every finite value in [0, 2 pi) (also 1e30 and
//    values a rounding step below 0) and turns infinities and NaN into 0.
#pragma once
#include "engine/math/mathconst.h"

#include <cstdint>

float NormaliseAngle(float a);

// One float of radians, always in [0, 2 pi), measured from +y.
class CAngle {
  public:
    CAngle() = default;
    explicit CAngle(float radians) : m_a(NormaliseAngle(radians)) {}

    float Get() const { return m_a; }
    operator float() const { return m_a; }

    static CAngle FromDegrees(int degrees);
    static CAngle FromDegreesF(float degrees);
    static CAngle Add(CAngle a, CAngle b);
    static CAngle Sub(CAngle a, CAngle b);
    static CAngle Negate(CAngle a);
    static CAngle Scale(CAngle a, float s);
    // The size of the turn the shorter way (0 to pi).
    static CAngle Magnitude(CAngle a);
    // As Scale, with an angle above pi taken as the negative turn a - 2 pi.
    static CAngle ScaleSigned(CAngle a, float s);

  private:
    float m_a = 0.0f;
};

// Interpolation from one angle to another the shorter way.
CAngle LerpAngle(CAngle from, CAngle to, float t);

class CVector4;
class CMatrix3;
class CMatrix4;

class CVector3 {
  public:
    float x = 0, y = 0, z = 0;

    CVector3() = default;
    CVector3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    void Copy(const CVector3& v) { x = v.x, y = v.y, z = v.z; }
    void SetDifference(const CVector3& a, const CVector3& b) { x = a.x - b.x, y = a.y - b.y, z = a.z - b.z; }
    void AddTo(const CVector3& v) { x += v.x, y += v.y, z += v.z; }
    void AddTo(const CVector4& v);
    void ScaleBy(float s) { x *= s, y *= s, z *= s; }
    CVector3 DivBy(float s) const {
        float r = 1.0f / s;
        return {x * r, y * r, z * r};
    }
    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const;
    float Distance(const CVector3& v) const;
    float Dot(const CVector3& v) const { return x * v.x + y * v.y + z * v.z; }
    CVector3 Cross(const CVector3& v) const { return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x}; }
    void Normalise();
    float NormaliseGetLength();
    float SetLength(float len);
    float AngleTo(const CVector3& v) const;
    void TransformPoint(const CVector3& p, const CMatrix4& m);
    static CVector3 TransformPoint4(const CVector3& p, const CMatrix4& m);
    static CVector3 RotateBy3(const CVector3& v, const CMatrix3& r);
    void SetRotated3(const CVector3& v, const CMatrix3& r) { *this = RotateBy3(v, r); }
    // A matrix that rotates by the angle about this axis, no translation.
    void RotationMatrix(float angle, CMatrix4& out) const;

    CVector3 operator+(const CVector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    CVector3 operator-(const CVector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    CVector3 operator*(float s) const { return {x * s, y * s, z * s}; }
};

// Sums, differences, scalings and divisions act on x, y, z and keep the
// left operand's w; points carry w = 1.
class CVector4 {
  public:
    float x = 0, y = 0, z = 0, w = 0;

    CVector4() = default;
    CVector4(float ax, float ay, float az, float aw = 1.0f) : x(ax), y(ay), z(az), w(aw) {}
    CVector4(const CVector3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}

    CVector3 XYZ() const { return {x, y, z}; }
    CVector4 Add(const CVector4& v) const { return {x + v.x, y + v.y, z + v.z, w}; }
    CVector4 Sub(const CVector4& v) const { return {x - v.x, y - v.y, z - v.z, w}; }
    CVector4 Scale(float s) const { return {x * s, y * s, z * s, w}; }
    CVector4 Div(float s) const {
        float r = 1.0f / s;
        return {x * r, y * r, z * r, w};
    }
    float Dot3(const CVector4& v) const { return x * v.x + y * v.y + z * v.z; }
    // this * M with all four components: the translation row weighted by w.
    CVector4 MulMatrix(const CMatrix4& m) const;
    void SetTransformed(const CVector4& v, const CMatrix4& m) { *this = v.MulMatrix(m); }
};

inline void CVector3::AddTo(const CVector4& v) {
    x += v.x, y += v.y, z += v.z;
}

class CMatrix3 {
  public:
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    CMatrix3() = default;
    CMatrix3(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8)
        : m{a0, a1, a2, a3, a4, a5, a6, a7, a8} {}

    float& At(int r, int c) { return m[3 * r + c]; }
    float At(int r, int c) const { return m[3 * r + c]; }
    void Copy(const CMatrix3& o) { *this = o; }
    void SetFromMatrix4(const CMatrix4& o);
    void Transpose();
    CMatrix3 Mul(const CMatrix3& o) const;
    CMatrix3 MulMatrix4(const CMatrix4& o) const;
    void SetProductMatrix4(const CMatrix3& a, const CMatrix4& b) { *this = a.MulMatrix4(b); }
    void SetRotationEuler(float x, float y, float z);
    void SetRotationEulerYXZ(float x, float y, float z);
};

class CMatrix4 {
  public:
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    CMatrix4() = default;
    CMatrix4(float a0, float a1, float a2, float a3, float a4, float a5, float a6, float a7, float a8, float a9,
             float a10, float a11, float a12, float a13, float a14, float a15)
        : m{a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15} {}

    float& At(int r, int c) { return m[4 * r + c]; }
    float At(int r, int c) const { return m[4 * r + c]; }
    CVector3 Row3(int r) const { return {m[4 * r], m[4 * r + 1], m[4 * r + 2]}; }

    void SetIdentity() { *this = CMatrix4(); }
    void Copy(const CMatrix4& o) { *this = o; }
    void SetFromMatrix3(const CMatrix3& r);
    void SetTransposedRotation(const CMatrix4& o);
    void TransposeRotation();
    void InverseRigid(CMatrix4& out) const;
    // These write the upper 3x3 only.
    void SetRotationY(float a);
    void SetRotationXY(float x, float y);
    void SetRotationEuler(float x, float y, float z);
    void SetRotationEulerYXZ(float x, float y, float z);
    void SetFromDirection(const CVector3& dir);
    void SetAxisY(const CVector3& v) { m[4] = v.x, m[5] = v.y, m[6] = v.z, m[7] = 0; }
    void SetAxisZ(const CVector3& v) { m[8] = v.x, m[9] = v.y, m[10] = v.z, m[11] = 0; }
    void SetTranslation(float x, float y, float z, float w = 1.0f) { m[12] = x, m[13] = y, m[14] = z, m[15] = w; }
    // this * o.
    CMatrix4 Multiply(const CMatrix4& o) const;
    CVector3 TransformPoint(const CVector3& p) const;
    CVector4 TransformVector4(const CVector4& v) const;
    CVector3 RotateVector(const CVector3& v) const;
    CVector3 InverseRotateVector(const CVector3& v) const;
    CVector4 RotateToVector4(const CVector4& v) const;
    void TransformVector4Array(const CVector4* in, CVector4* out, int count) const;
};

// Rotation quaternion, w the scalar part; laid out as a CVector4.
class CQuaternion {
  public:
    float x = 0, y = 0, z = 0, w = 1;

    CQuaternion() = default;
    CQuaternion(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    float Dot(const CQuaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    void ToMatrix3(CMatrix3& out) const;
    void ToMatrix4(CMatrix4& out) const;
    void SetFromMatrix3(const CMatrix3& m);
    // this = the rotation t of the way from q0 to q1, the shorter arc; not
    // renormalised.
    void Slerp(const CQuaternion& q0, const CQuaternion& q1, float t);
};

// The pure quaternion (w.x, w.y, w.z, 0) times q: twice the rate of change
// of q under the angular velocity w.
CQuaternion QuatMulPure(const CQuaternion& q, const CVector3& w);

class CPlane {
  public:
    float nx = 0, ny = 0, nz = 0, d = 0;

    void SetFromPoint(const CVector3& n, const CVector3& p) {
        nx = n.x, ny = n.y, nz = n.z;
        d = -(n.x * p.x + n.y * p.y + n.z * p.z);
    }
    float Distance(const CVector3& p) const { return nx * p.x + ny * p.y + nz * p.z + d; }
    // A ray running against the normal from in front of the plane: the hit
    // point (w from the origin) and t are written, 1 returned. Else 0 and
    // nothing is written.
    int IntersectRay(const CVector4& origin, const CVector4& dir, CVector4* point, float* t) const;
};

// Euler angles with the order code that produced them.
struct EulerAngles {
    float x, y, z;
    int32_t order;
};

// Order codes: bit 0 rotating frame, bit 1 repetition, bit 2 odd parity,
// bits 3-4 the inner axis.
constexpr int EulerOrder(int inner, int parity, int repeat, int frame) {
    return (((inner << 1) + parity) << 1 | repeat) << 1 | frame;
}

extern const CMatrix3 gIdentityMatrix3;
extern const CMatrix4 gIdentityMatrix4;
extern const CVector3 gZeroVector3;
extern const CQuaternion gIdentityQuaternion;

// ---- Plain helpers over float triples (x, y, z); output last ----

void V3AddVectorToArray(int count, const CVector3* a, const CVector3* v, CVector3* out);
void V3SubVectorFromArray(int count, const CVector3* a, const CVector3* v, CVector3* out);
void V3ScaleArray(int count, const float* src, float w, float* out);
void V3MulAddArray(int count, const float* src, float w, float* out);
void V3Cross(const CVector3* a, const CVector3* b, CVector3* out);
void V3CrossNormalised(const CVector3* a, const CVector3* b, CVector3* out);
float V3Length(const CVector3* a);
float V3LengthSquared(const CVector3* a);
float V3Distance(const CVector3* a, const CVector3* b);
float V2Length(float a, float b);
void V3Scale(const CVector3* src, float s, CVector3* dst);
void V3Normalise(const CVector3* src, CVector3* dst);
void V3SetLength(const CVector3* src, float len, CVector3* dst);
float V3Angle(const CVector3* a, const CVector3* b);
// Approximate 1 / sqrt(x); finite for 0, so a zero vector normalises to zero.
float FastInvSqrt(float x);
float SqrtF(float x);
// Infinite or NaN: set to 0 and 1 returned; else 0.
int FixNonFinite(float* p);
float RandomUnitFloat();
void FSinCos(float angle, float* s, float* c);
// Angle in 65536 units a turn.
void SinCosFixed(int angle, float* s, float* c);
void M3RotationY(CMatrix3* m, float a);
void M3Transpose(const CMatrix3* src, CMatrix3* dst);
void M3MulVector(const CVector3* v, const CMatrix3* m, CVector3* out);
void M3MulVectors(int count, const CVector3* in, const CMatrix3* m, CVector3* out);
// An angle of exactly 0 gives the identity; a zero axis leaves out unwritten.
void M3AxisAngle(const CVector3* axis, float angle, CMatrix3* out);
// Rz(z) * Ry(y) * Rx(x), the angles in 1024 units a turn.
void M3FromAnglesFixed(CMatrix3* out, float x, float y, float z);
void EulerFromMatrix(EulerAngles* out, const CMatrix4* m, int order);
// Hands the matrix to the vertex stage (rotation rows and translation).
void LoadRenderMatrix(const CMatrix4* m);
