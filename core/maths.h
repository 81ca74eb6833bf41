#pragma once
#include <cmath>
#include <cstdint>

// The engine's small maths: vectors, 4x4 matrices, quaternions, planes, the
// view frustum, and the integer conversions and sums that saturate.
//
// Conventions used everywhere:
// - Vector arithmetic is done in double precision and each resulting
//   component is stored as a 32-bit float.
// - mat4_t is column-major like the OpenGL matrix stack: element (row r,
//   column c) is m[c*4 + r]; points are column vectors multiplied on the
//   right (M * p); translation lives in m[12..14].
// - Matrix operations named after an action (translate, rotate) multiply the
//   matrix they are called on, on the right; they do not build a new one.
// - Angles of matrices, quaternions and Euler conversions are degrees, turned
//   into radians with the float factor kDegToRad. Rotations turn
//   counter-clockwise about their axis seen from its tip. Euler angles turn
//   a vector first about X, then about Y, then about Z.

struct mat4_t;

// A float cut toward zero to an int32_t, as a plain conversion cuts it, for
// every float: NaN gives 0, and a value beyond the int32 range (an infinity
// too) gives the nearer end of the range. A number that a stock, a person's
// parameter or a product of them may reach becomes an int this way.
inline int32_t FloatToIntSaturated(float v);
// Adds n to total; a sum beyond the int32 range stays at the nearer end of
// it (a counter at INT32_MAX keeps that value).
inline void AddSaturated(int32_t& total, int32_t n);

// Degrees to radians, the 32-bit float the engine has always used.
constexpr float kDegToRad = 0.017453292f;

// Float functions used instead of the runtime's (angles in radians).
inline float FloatSqrt(float x);
inline float FloatAbs(float x);
float SinF(float x);
float CosF(float x);
float AsinF(float x);
float AcosF(float x);
float Atan2F(float y, float x);

// Three floats and nothing else: arrays, file records and script structures
// hold it directly.
struct vec3_t {
    float x, y, z;

    vec3_t() : x(0.0f), y(0.0f), z(0.0f) {}
    vec3_t(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    void Assign(float ax, float ay, float az)
    {
        x = ax;
        y = ay;
        z = az;
    }
    void SetAll(float s)
    {
        x = s;
        y = s;
        z = s;
    }

    vec3_t operator+(const vec3_t& b) const;
    vec3_t operator-(const vec3_t& b) const;
    vec3_t operator*(float s) const;
    // Each component times the reciprocal of s (the reciprocal rounded to a
    // float first).
    vec3_t operator/(float s) const;
    vec3_t& operator+=(const vec3_t& b);
    vec3_t& operator-=(const vec3_t& b);
    vec3_t& operator*=(float s);
    // Each component divided by s.
    vec3_t& operator/=(float s);

    float Dot(const vec3_t& b) const;
    // this x b.
    vec3_t Cross(const vec3_t& b) const;
    // Length; the sum of squares is rounded to a float before the root.
    float Len() const;
    // Scales to length 1; a vector of length exactly 0 is left unchanged.
    vec3_t& normalize();
    // m * (this, 1): the point transformed by the matrix, translation included.
    vec3_t Transform(const mat4_t& m) const;
};
static_assert(sizeof(vec3_t) == 12, "vec3_t is three floats");

vec3_t Vec3Negate(const vec3_t& v);
vec3_t Vec3Mul(const vec3_t& a, const vec3_t& b);
vec3_t Vec3DivComponents(const vec3_t& a, const vec3_t& b);
// Exact float equality of all three components (a NaN never compares equal).
bool Vec3Equal(const vec3_t& a, const vec3_t& b);

// Sets the four floats of a colour (r, g, b, a).
void SetColor4(float* rgba, float r, float g, float b, float a);

// A plane a*x + b*y + c*z + d = 0.
struct plane_t {
    float a, b, c, d;
};
static_assert(sizeof(plane_t) == 16, "plane_t is four floats");

// Geometric tests. A triangle is three points a, b, c (counter-clockwise
// about n) with unit normal n.
// The foot of the perpendicular from p on the infinite line through a and b.
vec3_t ClosestPointOnLine(const vec3_t& a, const vec3_t& b, const vec3_t& p);
// The distance from p to the infinite line through a and b.
float PointLineDistance(const vec3_t& a, const vec3_t& b, const vec3_t& p);
// |n . (centre - q)| <= r, q a point of the plane.
bool SphereTouchesPlane(const vec3_t& q, const vec3_t& n, const vec3_t& centre, float r);
bool SphereTriangleTest(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& n,
                        const vec3_t& centre, float r);
// True, with the crossing point in out, when the segment p0-p1 passes through
// the triangle (a point exactly on the plane counts as behind it).
bool SegmentTriangleIntersect(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& n,
                              const vec3_t& p0, const vec3_t& p1, vec3_t& out);
// The plane through three points, normal normalize((p1 - p0) x (p2 - p0)).
void PlaneFromPoints(plane_t& out, const vec3_t& p0, const vec3_t& p1, const vec3_t& p2);

// 4x4 matrix, column-major; a new matrix is the identity.
struct mat4_t {
    float m[16];

    mat4_t() { Mat4SetIdentity(); }

    void Mat4SetIdentity();
    void Mat4Copy(const mat4_t& src);
    // out = this * rhs, computed into a temporary first (out may be this or rhs).
    void Mat4Multiply(mat4_t& out, const mat4_t& rhs) const;
    // this = this * rhs.
    void Mat4MultiplyAssign(const mat4_t& rhs);
    // this = this * T(x, y, z): the translation is applied in the local frame.
    void Mat4Translate(float x, float y, float z);
    void MatrixTranslate(const vec3_t& v);
    void Mat4TranslateNeg(const vec3_t& v);
    // this = this * R(angle in degrees, axis); the axis is used as given,
    // not normalised (the matrix of the OpenGL rotate call).
    void Mat4RotateAxisAngle(float angle, float x, float y, float z);
    void MatrixFromAxisAngle(float angle, float x, float y, float z);
    void Mat4RotateAxisAngleV(const vec3_t& axis, const float& angle);
    // m[0] = sx, m[5] = sy, m[10] = sz; nothing else changes.
    void MatrixSetScale(float sx, float sy, float sz);
    void MatrixSetTranslation(const vec3_t& v);
    vec3_t Matrix4GetTranslation() const;
    // Rows of the 3x3 part: (m0, m4, m8), (m1, m5, m9), (m2, m6, m10).
    vec3_t Mat4GetRow0() const;
    vec3_t Mat4GetRow1() const;
    vec3_t Mat4GetRow2() const;
    float* Matrix4At(int i) { return &m[i]; }
    // The 3x3 part times (x, y, z).
    vec3_t Mat4RotateVector(float x, float y, float z) const;
    vec3_t Mat4RotateVector(const vec3_t& v) const { return Mat4RotateVector(v.x, v.y, v.z); }
    // The transposed 3x3 part times (x, y, z).
    vec3_t Mat4InverseRotateVector(float x, float y, float z) const;
    vec3_t Mat4InverseRotateVector(const vec3_t& v) const { return Mat4InverseRotateVector(v.x, v.y, v.z); }
    // The point taken into the matrix's local frame: transposed 3x3 part times
    // (point - translation); exact for rotation plus translation.
    vec3_t Mat4InverseTransformPoint(float x, float y, float z) const;
    vec3_t Mat4InverseTransformPoint(const vec3_t& p) const { return Mat4InverseTransformPoint(p.x, p.y, p.z); }
    // out = inverse of this rotation-plus-translation matrix (out may be this).
    void InvertRigidMatrix(mat4_t& out) const;
};
static_assert(sizeof(mat4_t) == 64, "mat4_t is sixteen floats");

// Quaternion x, y, z, w (w last); (0, 0, 0, 1) is no rotation. A new
// quaternion is the identity.
struct quat_t {
    float x, y, z, w;

    quat_t() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    quat_t(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}

    void QuatSetFromPointers(const float* ax, const float* ay, const float* az, const float* aw);
    void QuatIdentity();
    void QuatCopy(const quat_t& src);
    // out = this * q (Hamilton product); out may be this or q.
    void QuatMultiply(quat_t& out, const quat_t& q) const;
    // From Euler angles in degrees: (qz * qy) * qx.
    void QuatSetEulerDeg(float ax, float ay, float az);
    void QuatFromEulerDeg(float ax, float ay, float az);
    // Divides by the length; a length of exactly 0 leaves it unchanged.
    void QuatNormalize();
    float QuatLength() const;
    // The shortest rotation taking unit direction a to unit direction b.
    quat_t& QuatRotationArc(const vec3_t& a, const vec3_t& b);
    // Writes the rotation into the 3x3 part of m; the other seven floats stay.
    void QuatToMatrix(mat4_t& m) const;
    // The rotation of the 3x3 part of m.
    void QuatFromMatrix(mat4_t m);
};
static_assert(sizeof(quat_t) == 16, "quat_t is four floats");

// Six planes with unit inward normals, in the order right, left, top,
// bottom, far, near, then the eye point.
enum FrustumPlane { FRUSTUM_RIGHT = 0, FRUSTUM_LEFT, FRUSTUM_TOP, FRUSTUM_BOTTOM, FRUSTUM_FAR, FRUSTUM_NEAR };

struct CZFrustum {
    plane_t planes[6];
    vec3_t eye;

    CZFrustum()
    {
        for (plane_t& p : planes)
            p = plane_t{0.0f, 0.0f, 0.0f, 0.0f};
    }
    CZFrustum(const CZFrustum& other) = default;
    CZFrustum& operator=(const CZFrustum& other) = default;
};
static_assert(sizeof(CZFrustum) == 6 * 16 + 12, "CZFrustum is six planes and the eye");

// Fills the six planes and the eye from a view-projection matrix: plane 2r is
// row 3 - row r, plane 2r+1 is row 3 + row r (r = 0, 1, 2), each divided by
// the length of its normal; the eye is where planes 0, 1 and 2 meet.
void ExtractFrustumPlanes(CZFrustum& frustum, const mat4_t& m);

// --- Inline definitions ---------------------------------------------------------
//
// The small operations live here so that loops over vectors and matrices run
// without a call per element. Each intermediate is a double and each stored
// result a float, exactly as the conventions above say; the build keeps
// -ffp-contract=off, so the compiler never fuses a multiply and an add and the
// results are the same bit for bit in every translation unit.
//
// Where a result is a single operation on two floats (a sum, a product, a
// quotient, a square root), it is computed in float directly: the double
// result rounded to a float is then provably the same number (a double
// carries more than twice a float's precision plus two bits), and float
// operations pack twice as many lanes.

namespace maths_detail {
inline double D(float v) { return static_cast<double>(v); }
inline float F(double v) { return static_cast<float>(v); }
} // namespace maths_detail

inline int32_t FloatToIntSaturated(float v)
{
    if (std::isnan(v))
        return 0;
    // 2^31 is exactly a float; every float below it and at least -2^31 fits.
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v < -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

inline void AddSaturated(int32_t& total, int32_t n)
{
    const int64_t sum = int64_t(total) + n;
    total = sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : int32_t(sum));
}

inline float FloatSqrt(float x) { return maths_detail::F(std::sqrt(maths_detail::D(x))); }
inline float FloatAbs(float x) { return std::fabs(x); }

inline vec3_t vec3_t::operator+(const vec3_t& b) const { return vec3_t(x + b.x, y + b.y, z + b.z); }
inline vec3_t vec3_t::operator-(const vec3_t& b) const { return vec3_t(x - b.x, y - b.y, z - b.z); }
inline vec3_t vec3_t::operator*(float s) const { return vec3_t(x * s, y * s, z * s); }

inline vec3_t vec3_t::operator/(float s) const
{
    const float r = 1.0f / s;
    return vec3_t(x * r, y * r, z * r);
}

inline vec3_t& vec3_t::operator+=(const vec3_t& b)
{
    x += b.x;
    y += b.y;
    z += b.z;
    return *this;
}

inline vec3_t& vec3_t::operator-=(const vec3_t& b)
{
    x -= b.x;
    y -= b.y;
    z -= b.z;
    return *this;
}

inline vec3_t& vec3_t::operator*=(float s)
{
    x *= s;
    y *= s;
    z *= s;
    return *this;
}

inline vec3_t& vec3_t::operator/=(float s)
{
    x /= s;
    y /= s;
    z /= s;
    return *this;
}

inline float vec3_t::Dot(const vec3_t& b) const
{
    using namespace maths_detail;
    return F(D(x) * D(b.x) + D(y) * D(b.y) + D(z) * D(b.z));
}

inline vec3_t vec3_t::Cross(const vec3_t& b) const
{
    using namespace maths_detail;
    return vec3_t(F(D(y) * D(b.z) - D(z) * D(b.y)), F(D(z) * D(b.x) - D(x) * D(b.z)),
                  F(D(x) * D(b.y) - D(y) * D(b.x)));
}

inline float vec3_t::Len() const
{
    using namespace maths_detail;
    const float sum = F(D(x) * D(x) + D(y) * D(y) + D(z) * D(z));
    return FloatSqrt(sum);
}

inline vec3_t& vec3_t::normalize()
{
    const float len = Len();
    if (len == 0.0f)
        return *this;
    return *this *= 1.0f / len;
}

inline vec3_t vec3_t::Transform(const mat4_t& mat) const
{
    using namespace maths_detail;
    const float* m = mat.m;
    const double px = x, py = y, pz = z;
    return vec3_t(F(D(m[0]) * px + D(m[4]) * py + D(m[8]) * pz + D(m[12])),
                  F(D(m[1]) * px + D(m[5]) * py + D(m[9]) * pz + D(m[13])),
                  F(D(m[2]) * px + D(m[6]) * py + D(m[10]) * pz + D(m[14])));
}

inline vec3_t Vec3Negate(const vec3_t& v) { return vec3_t(-v.x, -v.y, -v.z); }
inline vec3_t Vec3Mul(const vec3_t& a, const vec3_t& b) { return vec3_t(a.x * b.x, a.y * b.y, a.z * b.z); }
inline vec3_t Vec3DivComponents(const vec3_t& a, const vec3_t& b) { return vec3_t(a.x / b.x, a.y / b.y, a.z / b.z); }
inline bool Vec3Equal(const vec3_t& a, const vec3_t& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

inline void SetColor4(float* rgba, float r, float g, float b, float a)
{
    rgba[0] = r;
    rgba[1] = g;
    rgba[2] = b;
    rgba[3] = a;
}

inline void mat4_t::Mat4SetIdentity()
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

inline void mat4_t::Mat4Copy(const mat4_t& src)
{
    for (int i = 0; i < 16; ++i)
        m[i] = src.m[i];
}

inline void mat4_t::Mat4Multiply(mat4_t& out, const mat4_t& rhs) const
{
    using namespace maths_detail;
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    float r[16];
    for (int c = 0; c < 4; ++c) {
        const double b0 = rhs.m[c * 4 + 0], b1 = rhs.m[c * 4 + 1], b2 = rhs.m[c * 4 + 2], b3 = rhs.m[c * 4 + 3];
        for (int i = 0; i < 4; ++i)
            r[c * 4 + i] = F(a[i] * b0 + a[4 + i] * b1 + a[8 + i] * b2 + a[12 + i] * b3);
    }
    for (int i = 0; i < 16; ++i)
        out.m[i] = r[i];
}

inline void mat4_t::Mat4MultiplyAssign(const mat4_t& rhs) { Mat4Multiply(*this, rhs); }

inline void mat4_t::Mat4Translate(float x, float y, float z)
{
    using namespace maths_detail;
    for (int i = 0; i < 4; ++i)
        m[12 + i] = F(D(m[12 + i]) + (D(x) * D(m[i]) + D(y) * D(m[4 + i]) + D(z) * D(m[8 + i])));
}

inline void mat4_t::MatrixTranslate(const vec3_t& v) { Mat4Translate(v.x, v.y, v.z); }
inline void mat4_t::Mat4TranslateNeg(const vec3_t& v) { Mat4Translate(-v.x, -v.y, -v.z); }

inline void mat4_t::MatrixSetScale(float sx, float sy, float sz)
{
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

inline void mat4_t::MatrixSetTranslation(const vec3_t& v)
{
    m[12] = v.x;
    m[13] = v.y;
    m[14] = v.z;
}

inline vec3_t mat4_t::Matrix4GetTranslation() const { return vec3_t(m[12], m[13], m[14]); }
inline vec3_t mat4_t::Mat4GetRow0() const { return vec3_t(m[0], m[4], m[8]); }
inline vec3_t mat4_t::Mat4GetRow1() const { return vec3_t(m[1], m[5], m[9]); }
inline vec3_t mat4_t::Mat4GetRow2() const { return vec3_t(m[2], m[6], m[10]); }

inline vec3_t mat4_t::Mat4RotateVector(float x, float y, float z) const
{
    using namespace maths_detail;
    const double px = x, py = y, pz = z;
    return vec3_t(F(D(m[0]) * px + D(m[4]) * py + D(m[8]) * pz), F(D(m[1]) * px + D(m[5]) * py + D(m[9]) * pz),
                  F(D(m[2]) * px + D(m[6]) * py + D(m[10]) * pz));
}

inline vec3_t mat4_t::Mat4InverseRotateVector(float x, float y, float z) const
{
    using namespace maths_detail;
    const double px = x, py = y, pz = z;
    return vec3_t(F(D(m[0]) * px + D(m[1]) * py + D(m[2]) * pz), F(D(m[4]) * px + D(m[5]) * py + D(m[6]) * pz),
                  F(D(m[8]) * px + D(m[9]) * py + D(m[10]) * pz));
}

inline vec3_t mat4_t::Mat4InverseTransformPoint(float x, float y, float z) const
{
    return Mat4InverseRotateVector(x - m[12], y - m[13], z - m[14]);
}

inline void mat4_t::InvertRigidMatrix(mat4_t& out) const
{
    using namespace maths_detail;
    const double tx = m[12], ty = m[13], tz = m[14];
    const float t0 = F(-(D(m[0]) * tx + D(m[1]) * ty + D(m[2]) * tz));
    const float t1 = F(-(D(m[4]) * tx + D(m[5]) * ty + D(m[6]) * tz));
    const float t2 = F(-(D(m[8]) * tx + D(m[9]) * ty + D(m[10]) * tz));
    const float r[16] = {m[0], m[4], m[8], 0.0f, m[1], m[5], m[9], 0.0f, m[2], m[6], m[10], 0.0f, t0, t1, t2, 1.0f};
    for (int i = 0; i < 16; ++i)
        out.m[i] = r[i];
}

inline void quat_t::QuatSetFromPointers(const float* ax, const float* ay, const float* az, const float* aw)
{
    x = *ax;
    y = *ay;
    z = *az;
    w = *aw;
}

inline void quat_t::QuatIdentity()
{
    x = 0.0f;
    y = 0.0f;
    z = 0.0f;
    w = 1.0f;
}

inline void quat_t::QuatCopy(const quat_t& src) { *this = src; }

inline void quat_t::QuatMultiply(quat_t& out, const quat_t& q) const
{
    using namespace maths_detail;
    const double x1 = x, y1 = y, z1 = z, w1 = w;
    const double x2 = q.x, y2 = q.y, z2 = q.z, w2 = q.w;
    const float rw = F(w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2);
    const float rx = F(w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2);
    const float ry = F(w1 * y2 + y1 * w2 + z1 * x2 - x1 * z2);
    const float rz = F(w1 * z2 + z1 * w2 + x1 * y2 - y1 * x2);
    out.x = rx;
    out.y = ry;
    out.z = rz;
    out.w = rw;
}

inline float quat_t::QuatLength() const
{
    using namespace maths_detail;
    return F(std::sqrt(D(x) * D(x) + D(y) * D(y) + D(z) * D(z) + D(w) * D(w)));
}

inline void quat_t::QuatNormalize()
{
    const float len = QuatLength();
    if (len == 0.0f)
        return;
    x /= len;
    y /= len;
    z /= len;
    w /= len;
}

inline void quat_t::QuatToMatrix(mat4_t& mat) const
{
    using namespace maths_detail;
    const double X = x, Y = y, Z = z, W = w;
    const double x2 = X + X, y2 = Y + Y, z2 = Z + Z;
    float* m = mat.m;
    m[0] = F(1.0 - (y2 * Y + z2 * Z));
    m[1] = F(y2 * X + z2 * W);
    m[2] = F(z2 * X - y2 * W);
    m[4] = F(y2 * X - z2 * W);
    m[5] = F(1.0 - (x2 * X + z2 * Z));
    m[6] = F(z2 * Y + x2 * W);
    m[8] = F(z2 * X + y2 * W);
    m[9] = F(z2 * Y - x2 * W);
    m[10] = F(1.0 - (x2 * X + y2 * Y));
}
