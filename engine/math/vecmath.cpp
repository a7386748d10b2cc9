#include "engine/math/vecmath.h"

#include "gfx/xform/xform.h"
#include "sys/math/math.h"

#include <bit>
#include <cmath>
#include <cstring>

using namespace mathconst;

const CMatrix3 gIdentityMatrix3;
const CMatrix4 gIdentityMatrix4;
const CVector3 gZeroVector3;
const CQuaternion gIdentityQuaternion;

namespace {

float clampunit(float c) {
    return c > 1.0f ? 1.0f : c < -1.0f ? -1.0f : c;
}

} // namespace

// ---- Angles ----

float NormaliseAngle(float a) {
    if (a >= 0.0f && a < TWO_PI) return a;
    if (!std::isfinite(a)) return 0.0f;
    float r;
    if (a >= -TWO_PI && a < 2.0f * TWO_PI) {
        r = a > 0.0f ? a - TWO_PI : a + TWO_PI;
    } else {
        float f = a * INV_TWO_PI;
        r = (f - std::floor(f)) * TWO_PI;
    }
    // A value a rounding step below 0 comes out at 2 pi itself.
    if (r >= TWO_PI || r < 0.0f) r = 0.0f;
    return r;
}

CAngle CAngle::FromDegrees(int degrees) {
    return CAngle(float(degrees) * RAD_PER_DEG);
}
CAngle CAngle::FromDegreesF(float degrees) {
    return CAngle(degrees * RAD_PER_DEG);
}
CAngle CAngle::Add(CAngle a, CAngle b) {
    return CAngle(a.m_a + b.m_a);
}
CAngle CAngle::Sub(CAngle a, CAngle b) {
    return CAngle(a.m_a - b.m_a);
}
CAngle CAngle::Negate(CAngle a) {
    return CAngle(-a.m_a);
}
CAngle CAngle::Scale(CAngle a, float s) {
    return CAngle(a.m_a * s);
}
CAngle CAngle::Magnitude(CAngle a) {
    if (a.m_a <= PI) return a;
    return CAngle(TWO_PI - a.m_a);
}
CAngle CAngle::ScaleSigned(CAngle a, float s) {
    if (a.m_a <= PI) return Scale(a, s);
    return Negate(Scale(Negate(a), s));
}

CAngle LerpAngle(CAngle from, CAngle to, float t) {
    return CAngle::Add(from, CAngle::ScaleSigned(CAngle::Sub(to, from), t));
}

// ---- CVector3 ----

float CVector3::Length() const {
    return std::sqrt(LengthSquared());
}
float CVector3::Distance(const CVector3& v) const {
    return (*this - v).Length();
}
void CVector3::Normalise() {
    NormaliseGetLength();
}
float CVector3::NormaliseGetLength() {
    float len = Length();
    if (len != 0.0f) {
        float r = 1.0f / len;
        x *= r, y *= r, z *= r;
    }
    return len;
}
float CVector3::SetLength(float len) {
    float old = Length();
    if (old != 0.0f) {
        float r = len / old;
        x *= r, y *= r, z *= r;
    }
    return old;
}
float CVector3::AngleTo(const CVector3& v) const {
    float l = Length() * v.Length();
    if (l == 0.0f) return 0.0f;
    return std::acos(clampunit(Dot(v) / l));
}
void CVector3::TransformPoint(const CVector3& p, const CMatrix4& m) {
    *this = m.TransformPoint(p);
}
CVector3 CVector3::TransformPoint4(const CVector3& p, const CMatrix4& m) {
    return m.TransformPoint(p);
}
CVector3 CVector3::RotateBy3(const CVector3& v, const CMatrix3& r) {
    const float* m = r.m;
    return {v.x * m[0] + v.y * m[3] + v.z * m[6], v.x * m[1] + v.y * m[4] + v.z * m[7],
            v.x * m[2] + v.y * m[5] + v.z * m[8]};
}
void CVector3::RotationMatrix(float angle, CMatrix4& out) const {
    CMatrix3 r;
    M3AxisAngle(this, angle, &r);
    out.SetFromMatrix3(r);
}

// ---- CVector4 ----

CVector4 CVector4::MulMatrix(const CMatrix4& mm) const {
    const float* m = mm.m;
    return {x * m[0] + y * m[4] + z * m[8] + w * m[12], x * m[1] + y * m[5] + z * m[9] + w * m[13],
            x * m[2] + y * m[6] + z * m[10] + w * m[14], x * m[3] + y * m[7] + z * m[11] + w * m[15]};
}

// ---- CMatrix3 ----

void CMatrix3::SetFromMatrix4(const CMatrix4& o) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) At(r, c) = o.At(r, c);
}
void CMatrix3::Transpose() {
    CMatrix3 t;
    M3Transpose(this, &t);
    *this = t;
}
CMatrix3 CMatrix3::Mul(const CMatrix3& o) const {
    CMatrix3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.At(i, j) = At(i, 0) * o.At(0, j) + At(i, 1) * o.At(1, j) + At(i, 2) * o.At(2, j);
    return r;
}
CMatrix3 CMatrix3::MulMatrix4(const CMatrix4& o) const {
    CMatrix3 b;
    b.SetFromMatrix4(o);
    return Mul(b);
}
void CMatrix3::SetRotationEuler(float x, float y, float z) {
    CMatrix4 t;
    t.SetRotationEuler(x, y, z);
    SetFromMatrix4(t);
}
void CMatrix3::SetRotationEulerYXZ(float x, float y, float z) {
    CMatrix4 t;
    t.SetRotationEulerYXZ(x, y, z);
    SetFromMatrix4(t);
}

// ---- CMatrix4 ----

namespace {
void setrot(CMatrix4& m, const float r[9]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.At(i, j) = r[3 * i + j];
}
void clearouter(CMatrix4& m) {
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.m[12] = m.m[13] = m.m[14] = 0;
    m.m[15] = 1;
}
} // namespace

void CMatrix4::SetFromMatrix3(const CMatrix3& r) {
    setrot(*this, r.m);
    clearouter(*this);
}
void CMatrix4::SetTransposedRotation(const CMatrix4& o) {
    CMatrix4 t = o; // o may be this
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) At(i, j) = t.At(j, i);
    clearouter(*this);
}
void CMatrix4::TransposeRotation() {
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j) {
            float t = At(i, j);
            At(i, j) = At(j, i);
            At(j, i) = t;
        }
}
void CMatrix4::InverseRigid(CMatrix4& out) const {
    CMatrix4 src = *this; // out may be this
    out.SetTransposedRotation(src);
    CVector3 t = src.Row3(3);
    // (-t) * R^T: minus the dot product of t with each row.
    CVector3 it = {-(t.x * src.m[0] + t.y * src.m[1] + t.z * src.m[2]), -(t.x * src.m[4] + t.y * src.m[5] + t.z * src.m[6]),
          -(t.x * src.m[8] + t.y * src.m[9] + t.z * src.m[10])};
    out.m[12] = it.x, out.m[13] = it.y, out.m[14] = it.z;
}
void CMatrix4::SetRotationY(float a) {
    float c = std::cos(a), s = std::sin(a);
    const float r[9] = {c, 0, -s, 0, 1, 0, s, 0, c};
    setrot(*this, r);
}
void CMatrix4::SetRotationXY(float x, float y) {
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y);
    const float r[9] = {cy, sy * sx, -sy * cx, 0, cx, sx, sy, -cy * sx, cy * cx};
    setrot(*this, r);
}
void CMatrix4::SetRotationEuler(float x, float y, float z) {
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    const float r[9] = {cy * cz,
                        cy * sz,
                        -sy,
                        sx * sy * cz - cx * sz,
                        sx * sy * sz + cx * cz,
                        sx * cy,
                        cx * sy * cz + sx * sz,
                        cx * sy * sz - sx * cz,
                        cx * cy};
    setrot(*this, r);
}
void CMatrix4::SetRotationEulerYXZ(float x, float y, float z) {
    float cx = std::cos(x), sx = std::sin(x), cy = std::cos(y), sy = std::sin(y), cz = std::cos(z), sz = std::sin(z);
    const float r[9] = {cy * cz - sy * sx * sz,
                        cy * sz + sy * sx * cz,
                        -sy * cx,
                        -cx * sz,
                        cx * cz,
                        sx,
                        sy * cz + cy * sx * sz,
                        sy * sz - cy * sx * cz,
                        cy * cx};
    setrot(*this, r);
}
void CMatrix4::SetFromDirection(const CVector3& dir) {
    CVector3 d = dir;
    if (d.NormaliseGetLength() == 0.0f) {
        SetIdentity();
        return;
    }
    CVector3 side = (d.x * d.x >= 0.25f || d.y * d.y < 0.25f) ? CVector3(d.z, 0, -d.x) : CVector3(d.y, -d.x, 0);
    side.Normalise();
    CVector3 up = d.Cross(side);
    *this = CMatrix4(side.x, side.y, side.z, 0, up.x, up.y, up.z, 0, d.x, d.y, d.z, 0, 0, 0, 0, 1);
}
CMatrix4 CMatrix4::Multiply(const CMatrix4& o) const {
    CMatrix4 r;
    MATH_matmul(reinterpret_cast<const float(*)[4]>(m), reinterpret_cast<const float(*)[4]>(o.m),
                reinterpret_cast<float(*)[4]>(r.m));
    return r;
}
CVector3 CMatrix4::TransformPoint(const CVector3& p) const {
    const float in[3] = {p.x, p.y, p.z};
    float out[3];
    MATH_point3mat(in, reinterpret_cast<const float(*)[4]>(m), out);
    return {out[0], out[1], out[2]};
}
CVector4 CMatrix4::TransformVector4(const CVector4& v) const {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4];
    MATH_vec4mat(in, reinterpret_cast<const float(*)[4]>(m), out);
    return {out[0], out[1], out[2], out[3]};
}
CVector3 CMatrix4::RotateVector(const CVector3& v) const {
    return {v.x * m[0] + v.y * m[4] + v.z * m[8], v.x * m[1] + v.y * m[5] + v.z * m[9],
            v.x * m[2] + v.y * m[6] + v.z * m[10]};
}
CVector3 CMatrix4::InverseRotateVector(const CVector3& v) const {
    return {v.x * m[0] + v.y * m[1] + v.z * m[2], v.x * m[4] + v.y * m[5] + v.z * m[6],
            v.x * m[8] + v.y * m[9] + v.z * m[10]};
}
CVector4 CMatrix4::RotateToVector4(const CVector4& v) const {
    return CVector4(RotateVector(v.XYZ()), 1.0f);
}
void CMatrix4::TransformVector4Array(const CVector4* in, CVector4* out, int count) const {
    for (int i = 0; i < count; ++i) out[i] = in[i].MulMatrix(*this);
}

// ---- CQuaternion ----

void CQuaternion::ToMatrix3(CMatrix3& out) const {
    out = CMatrix3(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * z * w, 2 * x * z - 2 * y * w, //
                   2 * x * y - 2 * z * w, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * x * w, //
                   2 * x * z + 2 * y * w, 2 * y * z - 2 * x * w, 1 - 2 * x * x - 2 * y * y);
}
void CQuaternion::ToMatrix4(CMatrix4& out) const {
    CMatrix3 r;
    ToMatrix3(r);
    out.SetFromMatrix3(r);
}
void CQuaternion::SetFromMatrix3(const CMatrix3& mm) {
    auto m = [&](int r, int c) { return mm.At(r, c); };
    float t = m(0, 0) + m(1, 1) + m(2, 2);
    if (t >= 0.0f) {
        float r = std::sqrt(t + 1.0f);
        float h = 0.5f / r;
        w = r * 0.5f;
        x = h * (m(1, 2) - m(2, 1));
        y = h * (m(2, 0) - m(0, 2));
        z = h * (m(0, 1) - m(1, 0));
        return;
    }
    int i = 0;
    if (m(1, 1) > m(0, 0))
        i = m(1, 1) < m(2, 2) ? 2 : 1;
    else if (m(2, 2) > m(0, 0))
        i = 2;
    float radicand = i == 0   ? m(0, 0) - (m(1, 1) + m(2, 2)) + 1.0f
                     : i == 1 ? m(1, 1) - (m(0, 0) + m(2, 2)) + 1.0f
                              : m(2, 2) - (m(0, 0) + m(1, 1)) + 1.0f;
    // Only a matrix that is no rotation gets here with nothing to take the
    // root of.
    if (!(radicand > 0.0f)) {
        *this = CQuaternion();
        return;
    }
    float r = std::sqrt(radicand);
    float h = 0.5f / r;
    if (i == 0) {
        x = r * 0.5f;
        y = h * (m(1, 0) + m(0, 1));
        z = h * (m(2, 0) + m(0, 2));
        w = h * (m(1, 2) - m(2, 1));
    } else if (i == 1) {
        y = r * 0.5f;
        z = h * (m(2, 1) + m(1, 2));
        x = h * (m(1, 0) + m(0, 1));
        w = h * (m(2, 0) - m(0, 2));
    } else {
        z = r * 0.5f;
        x = h * (m(2, 0) + m(0, 2));
        y = h * (m(2, 1) + m(1, 2));
        w = h * (m(0, 1) - m(1, 0));
    }
}
void CQuaternion::Slerp(const CQuaternion& q0, const CQuaternion& q1, float t) {
    float d = q0.Dot(q1);
    bool negative = d < 0.0f;
    float c = std::fabs(d);
    if (c > 1.0f) c = 1.0f;
    float theta = std::acos(c);
    float s = std::sin(theta);
    if (theta == 0.0f || s == 0.0f || !std::isfinite(s)) {
        *this = q0;
        return;
    }
    float k0 = std::sin((1.0f - t) * theta) / s;
    float k1 = std::sin(t * theta) / s;
    if (negative) k1 = -k1;
    CQuaternion r(k0 * q0.x + k1 * q1.x, k0 * q0.y + k1 * q1.y, k0 * q0.z + k1 * q1.z, k0 * q0.w + k1 * q1.w);
    *this = r;
}

CQuaternion QuatMulPure(const CQuaternion& q, const CVector3& o) {
    return {q.w * o.x + o.y * q.z - o.z * q.y, q.w * o.y + o.z * q.x - o.x * q.z, q.w * o.z + o.x * q.y - o.y * q.x,
            -(o.x * q.x + o.y * q.y + o.z * q.z)};
}

// ---- CPlane ----

int CPlane::IntersectRay(const CVector4& o, const CVector4& v, CVector4* point, float* t) const {
    float den = nx * v.x + ny * v.y + nz * v.z;
    if (!(den < 0.0f)) return 0;
    float dist = nx * o.x + ny * o.y + nz * o.z + d;
    if (dist < 0.0f) return 0;
    float tt = -dist / den;
    if (point) *point = CVector4(o.x + v.x * tt, o.y + v.y * tt, o.z + v.z * tt, o.w);
    if (t) *t = tt;
    return 1;
}

// ---- Plain helpers ----

void V3AddVectorToArray(int count, const CVector3* a, const CVector3* v, CVector3* out) {
    for (int i = 0; i < count; ++i) out[i] = a[i] + *v;
}
void V3SubVectorFromArray(int count, const CVector3* a, const CVector3* v, CVector3* out) {
    for (int i = 0; i < count; ++i) out[i] = a[i] - *v;
}
void V3ScaleArray(int count, const float* src, float w, float* out) {
    for (int i = 0; i < count; ++i) out[i] = w * src[i];
}
void V3MulAddArray(int count, const float* src, float w, float* out) {
    for (int i = 0; i < count; ++i) out[i] += w * src[i];
}
void V3Cross(const CVector3* a, const CVector3* b, CVector3* out) {
    *out = a->Cross(*b);
}
void V3CrossNormalised(const CVector3* a, const CVector3* b, CVector3* out) {
    CVector3 c = a->Cross(*b);
    V3Normalise(&c, out);
}
float V3Length(const CVector3* a) {
    return a->Length();
}
float V3LengthSquared(const CVector3* a) {
    return a->LengthSquared();
}
float V3Distance(const CVector3* a, const CVector3* b) {
    return a->Distance(*b);
}
float V2Length(float a, float b) {
    return std::sqrt(a * a + b * b);
}
void V3Scale(const CVector3* src, float s, CVector3* dst) {
    *dst = *src * s;
}
void V3Normalise(const CVector3* src, CVector3* dst) {
    *dst = *src * FastInvSqrt(src->LengthSquared());
}
void V3SetLength(const CVector3* src, float len, CVector3* dst) {
    *dst = *src * (FastInvSqrt(src->LengthSquared()) * len);
}
float V3Angle(const CVector3* a, const CVector3* b) {
    CVector3 na, nb;
    V3Normalise(a, &na);
    V3Normalise(b, &nb);
    return std::acos(clampunit(na.Dot(nb)));
}
float FastInvSqrt(float x) {
    int32_t bits = std::bit_cast<int32_t>(x);
    float y = std::bit_cast<float>(int32_t(0x5F400000) - (bits >> 1));
    return y * (1.47f - 0.47f * x * y * y);
}
float SqrtF(float x) {
    return std::sqrt(x);
}
int FixNonFinite(float* p) {
    uint32_t bits = std::bit_cast<uint32_t>(*p);
    if ((bits & 0x7F800000u) != 0x7F800000u) return 0;
    *p = 0.0f;
    return 1;
}
float RandomUnitFloat() {
    return float(MATH_rand() & 0xFFFF) / 65535.0f;
}
void FSinCos(float angle, float* s, float* c) {
    *s = std::sin(angle);
    *c = std::cos(angle);
}
void SinCosFixed(int angle, float* s, float* c) {
    int si, co;
    MATH_sincosfine(angle, &si, &co);
    *s = float(si) / 65536.0f;
    *c = float(co) / 65536.0f;
}
void M3RotationY(CMatrix3* m, float a) {
    float c = std::cos(a), s = std::sin(a);
    *m = CMatrix3(c, 0, -s, 0, 1, 0, s, 0, c);
}
void M3Transpose(const CMatrix3* src, CMatrix3* dst) {
    CMatrix3 t;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t.At(i, j) = src->At(j, i);
    *dst = t;
}
void M3MulVector(const CVector3* v, const CMatrix3* m, CVector3* out) {
    *out = CVector3::RotateBy3(*v, *m);
}
void M3MulVectors(int count, const CVector3* in, const CMatrix3* m, CVector3* out) {
    for (int i = 0; i < count; ++i) {
        CVector3 t = CVector3::RotateBy3(in[i], *m);
        out[i] = t;
    }
}
void M3AxisAngle(const CVector3* axis, float angle, CMatrix3* out) {
    if (angle == 0.0f) {
        *out = CMatrix3();
        return;
    }
    if (axis->LengthSquared() == 0.0f) return;
    float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    CVector3 a;
    V3Normalise(axis, &a);
    float x = a.x, y = a.y, z = a.z;
    *out = CMatrix3(c + k * x * x, k * x * y + s * z, k * x * z - s * y, //
                    k * x * y - s * z, c + k * y * y, k * y * z + s * x, //
                    k * x * z + s * y, k * y * z - s * x, c + k * z * z);
}
void M3FromAnglesFixed(CMatrix3* out, float x, float y, float z) {
    float sx, cx, sy, cy, sz, cz;
    SinCosFixed(int(std::lround(x * 64.0f)), &sx, &cx);
    SinCosFixed(int(std::lround(y * 64.0f)), &sy, &cy);
    SinCosFixed(int(std::lround(z * 64.0f)), &sz, &cz);
    CMatrix3 rx(1, 0, 0, 0, cx, sx, 0, -sx, cx);
    CMatrix3 ry(cy, 0, -sy, 0, 1, 0, sy, 0, cy);
    CMatrix3 rz(cz, sz, 0, -sz, cz, 0, 0, 0, 1);
    *out = rz.Mul(ry).Mul(rx);
}

void EulerFromMatrix(EulerAngles* out, const CMatrix4* mm, int order) {
    static const int safe[4] = {0, 1, 2, 0};
    static const int next[4] = {1, 2, 0, 1};
    int o = order;
    int frame = o & 1;
    o >>= 1;
    int repeat = o & 1;
    o >>= 1;
    int parity = o & 1;
    o >>= 1;
    int i = safe[o & 3];
    int j = next[i + parity];
    int k = next[i + 1 - parity];
    // The extraction works on column vectors: read the row-vector matrix
    // transposed.
    auto M = [&](int r, int c) { return mm->At(c, r); };
    float ex, ey, ez;
    constexpr float threshold = 0.00001f;
    if (repeat) {
        float sy = std::sqrt(M(i, j) * M(i, j) + M(i, k) * M(i, k));
        if (sy > threshold) {
            ex = std::atan2(M(i, j), M(i, k));
            ey = std::atan2(sy, M(i, i));
            ez = std::atan2(M(j, i), -M(k, i));
        } else {
            ex = std::atan2(-M(j, k), M(j, j));
            ey = std::atan2(sy, M(i, i));
            ez = 0;
        }
    } else {
        float cy = std::sqrt(M(i, i) * M(i, i) + M(j, i) * M(j, i));
        if (cy > threshold) {
            ex = std::atan2(M(k, j), M(k, k));
            ey = std::atan2(-M(k, i), cy);
            ez = std::atan2(M(j, i), M(i, i));
        } else {
            ex = std::atan2(-M(j, k), M(j, j));
            ey = std::atan2(-M(k, i), cy);
            ez = 0;
        }
    }
    if (parity) ex = -ex, ey = -ey, ez = -ez;
    if (frame) {
        float t = ex;
        ex = ez;
        ez = t;
    }
    out->x = ex, out->y = ey, out->z = ez;
    out->order = order;
}

void LoadRenderMatrix(const CMatrix4* m) {
    // The vertex stage keeps pointers: the values live here.
    static float rotation[9];
    static float translation[3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) rotation[3 * r + c] = m->At(r, c);
    translation[0] = m->m[12], translation[1] = m->m[13], translation[2] = m->m[14];
    XFORM_setmatrix(rotation);
    XFORM_settranslation(translation);
}
