#include "core/maths.h"

#include <cmath>

namespace {

// Every intermediate of the maths is a double; results are stored as floats.
inline double D(float v) { return static_cast<double>(v); }
inline float F(double v) { return static_cast<float>(v); }

// Radians of an angle in degrees, with the engine's float factor.
inline float Radians(float degrees) { return F(D(degrees) * D(kDegToRad)); }

} // namespace

// --- Float functions -------------------------------------------------------

float FloatSqrt(float x) { return F(std::sqrt(D(x))); }
float FloatAbs(float x) { return std::fabs(x); }
float SinF(float x) { return F(std::sin(D(x))); }
float CosF(float x) { return F(std::cos(D(x))); }
float AsinF(float x) { return F(std::asin(D(x))); }
float AcosF(float x) { return F(std::acos(D(x))); }
float Atan2F(float y, float x) { return F(std::atan2(D(y), D(x))); }

// --- vec3_t -----------------------------------------------------------------

vec3_t vec3_t::operator+(const vec3_t& b) const
{
    return vec3_t(F(D(x) + D(b.x)), F(D(y) + D(b.y)), F(D(z) + D(b.z)));
}

vec3_t vec3_t::operator-(const vec3_t& b) const
{
    return vec3_t(F(D(x) - D(b.x)), F(D(y) - D(b.y)), F(D(z) - D(b.z)));
}

vec3_t vec3_t::operator*(float s) const
{
    return vec3_t(F(D(x) * D(s)), F(D(y) * D(s)), F(D(z) * D(s)));
}

vec3_t vec3_t::operator/(float s) const
{
    const float r = F(1.0 / D(s));
    return vec3_t(F(D(x) * D(r)), F(D(y) * D(r)), F(D(z) * D(r)));
}

vec3_t& vec3_t::operator+=(const vec3_t& b)
{
    x = F(D(x) + D(b.x));
    y = F(D(y) + D(b.y));
    z = F(D(z) + D(b.z));
    return *this;
}

vec3_t& vec3_t::operator-=(const vec3_t& b)
{
    x = F(D(x) - D(b.x));
    y = F(D(y) - D(b.y));
    z = F(D(z) - D(b.z));
    return *this;
}

vec3_t& vec3_t::operator*=(float s)
{
    x = F(D(x) * D(s));
    y = F(D(y) * D(s));
    z = F(D(z) * D(s));
    return *this;
}

vec3_t& vec3_t::operator/=(float s)
{
    x = F(D(x) / D(s));
    y = F(D(y) / D(s));
    z = F(D(z) / D(s));
    return *this;
}

float vec3_t::Dot(const vec3_t& b) const
{
    return F(D(x) * D(b.x) + D(y) * D(b.y) + D(z) * D(b.z));
}

vec3_t vec3_t::Cross(const vec3_t& b) const
{
    return vec3_t(F(D(y) * D(b.z) - D(z) * D(b.y)),
                  F(D(z) * D(b.x) - D(x) * D(b.z)),
                  F(D(x) * D(b.y) - D(y) * D(b.x)));
}

float vec3_t::Len() const
{
    const float sum = F(D(x) * D(x) + D(y) * D(y) + D(z) * D(z));
    return F(std::sqrt(D(sum)));
}

vec3_t& vec3_t::normalize()
{
    const float len = Len();
    if (len == 0.0f)
        return *this;
    const float r = F(1.0 / D(len));
    return *this *= r;
}

vec3_t vec3_t::Transform(const mat4_t& mat) const
{
    const float* m = mat.m;
    return vec3_t(F(D(m[0]) * D(x) + D(m[4]) * D(y) + D(m[8]) * D(z) + D(m[12])),
                  F(D(m[1]) * D(x) + D(m[5]) * D(y) + D(m[9]) * D(z) + D(m[13])),
                  F(D(m[2]) * D(x) + D(m[6]) * D(y) + D(m[10]) * D(z) + D(m[14])));
}

vec3_t Vec3Negate(const vec3_t& v) { return vec3_t(-v.x, -v.y, -v.z); }

vec3_t Vec3Mul(const vec3_t& a, const vec3_t& b)
{
    return vec3_t(F(D(a.x) * D(b.x)), F(D(a.y) * D(b.y)), F(D(a.z) * D(b.z)));
}

vec3_t Vec3DivComponents(const vec3_t& a, const vec3_t& b)
{
    return vec3_t(F(D(a.x) / D(b.x)), F(D(a.y) / D(b.y)), F(D(a.z) / D(b.z)));
}

bool Vec3Equal(const vec3_t& a, const vec3_t& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

void SetColor4(float* rgba, float r, float g, float b, float a)
{
    rgba[0] = r;
    rgba[1] = g;
    rgba[2] = b;
    rgba[3] = a;
}

// --- Geometric tests ----------------------------------------------------------

vec3_t ClosestPointOnLine(const vec3_t& a, const vec3_t& b, const vec3_t& p)
{
    vec3_t u = a - b;
    u.normalize();
    return a - u * u.Dot(a - p);
}

float PointLineDistance(const vec3_t& a, const vec3_t& b, const vec3_t& p)
{
    vec3_t u = a - b;
    u.normalize();
    return (p - a).Cross(u).Len();
}

bool SphereTouchesPlane(const vec3_t& q, const vec3_t& n, const vec3_t& centre, float r)
{
    return FloatAbs(n.Dot(centre - q)) <= r;
}

namespace {

// n . ((e1 - e0) x (p - e0)) >= 0 for the three edges: p lies over the inside
// of the triangle a, b, c (counter-clockwise about n).
bool InsideEdges(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& n, const vec3_t& p)
{
    return n.Dot((b - a).Cross(p - a)) >= 0.0f && n.Dot((c - b).Cross(p - b)) >= 0.0f &&
           n.Dot((a - c).Cross(p - c)) >= 0.0f;
}

} // namespace

bool SphereTriangleTest(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& n,
                        const vec3_t& centre, float r)
{
    const float d = n.Dot(centre - a);
    if (FloatAbs(d) > r)
        return false;

    if ((centre - a).Len() < r || (centre - b).Len() < r || (centre - c).Len() < r)
        return true;

    // Edges: the foot of the perpendicular must lie between the ends, by more
    // than a margin of 1 squared unit; contacts near a corner are the corner
    // test's.
    const vec3_t* edges[3][2] = {{&a, &b}, {&a, &c}, {&c, &b}};
    for (const auto& e : edges) {
        const vec3_t& s = *e[0];
        const vec3_t& t = *e[1];
        if (PointLineDistance(s, t, centre) < r) {
            const vec3_t p = ClosestPointOnLine(s, t, centre);
            if ((p - s).Dot(p - t) < -1.0f)
                return true;
        }
    }

    const vec3_t P = centre + n * d;
    return InsideEdges(a, b, c, n, P);
}

bool SegmentTriangleIntersect(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& n,
                              const vec3_t& p0, const vec3_t& p1, vec3_t& out)
{
    const float d0 = n.Dot(p0 - a);
    const float d1 = n.Dot(p1 - a);
    const int side0 = d0 > 0.0f ? 1 : -1;
    const int side1 = d1 > 0.0f ? 1 : -1;
    if (side0 == side1)
        return false;

    const float t = F(-D(d0) / (D(d1) - D(d0)));
    const vec3_t X = p0 + (p1 - p0) * t;
    if (!InsideEdges(a, b, c, n, X))
        return false;
    out = X;
    return true;
}

void PlaneFromPoints(plane_t& out, const vec3_t& p0, const vec3_t& p1, const vec3_t& p2)
{
    vec3_t n = (p1 - p0).Cross(p2 - p0);
    n.normalize();
    out.a = n.x;
    out.b = n.y;
    out.c = n.z;
    out.d = -n.Dot(p0);
}

// --- mat4_t -------------------------------------------------------------------

void mat4_t::Mat4SetIdentity()
{
    for (int i = 0; i < 16; ++i)
        m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void mat4_t::Mat4Copy(const mat4_t& src)
{
    for (int i = 0; i < 16; ++i)
        m[i] = src.m[i];
}

void mat4_t::Mat4Multiply(mat4_t& out, const mat4_t& rhs) const
{
    float r[16];
    const float* a = m;
    const float* b = rhs.m;
    for (int c = 0; c < 4; ++c) {
        const double b0 = b[c * 4 + 0], b1 = b[c * 4 + 1], b2 = b[c * 4 + 2], b3 = b[c * 4 + 3];
        for (int i = 0; i < 4; ++i)
            r[c * 4 + i] = F(D(a[i]) * b0 + D(a[4 + i]) * b1 + D(a[8 + i]) * b2 + D(a[12 + i]) * b3);
    }
    for (int i = 0; i < 16; ++i)
        out.m[i] = r[i];
}

void mat4_t::Mat4MultiplyAssign(const mat4_t& rhs) { Mat4Multiply(*this, rhs); }

void mat4_t::Mat4Translate(float x, float y, float z)
{
    for (int i = 0; i < 4; ++i)
        m[12 + i] = F(D(m[12 + i]) + (D(x) * D(m[i]) + D(y) * D(m[4 + i]) + D(z) * D(m[8 + i])));
}

void mat4_t::MatrixTranslate(const vec3_t& v) { Mat4Translate(v.x, v.y, v.z); }

void mat4_t::Mat4TranslateNeg(const vec3_t& v) { Mat4Translate(-v.x, -v.y, -v.z); }

void mat4_t::Mat4RotateAxisAngle(float angle, float x, float y, float z)
{
    const float rad = Radians(angle);
    const double c = CosF(rad);
    const double s = SinF(rad);
    const double t = F(1.0 - c);
    const double X = x, Y = y, Z = z;
    mat4_t r;
    r.m[0] = F(X * X * t + c);
    r.m[1] = F(Y * X * t + Z * s);
    r.m[2] = F(X * Z * t - Y * s);
    r.m[4] = F(X * Y * t - Z * s);
    r.m[5] = F(Y * Y * t + c);
    r.m[6] = F(Y * Z * t + X * s);
    r.m[8] = F(X * Z * t + Y * s);
    r.m[9] = F(Y * Z * t - X * s);
    r.m[10] = F(Z * Z * t + c);
    Mat4MultiplyAssign(r);
}

void mat4_t::MatrixFromAxisAngle(float angle, float x, float y, float z)
{
    Mat4RotateAxisAngle(angle, x, y, z);
}

void mat4_t::Mat4RotateAxisAngleV(const vec3_t& axis, const float& angle)
{
    Mat4RotateAxisAngle(angle, axis.x, axis.y, axis.z);
}

void mat4_t::MatrixSetScale(float sx, float sy, float sz)
{
    m[0] = sx;
    m[5] = sy;
    m[10] = sz;
}

void mat4_t::MatrixSetTranslation(const vec3_t& v)
{
    m[12] = v.x;
    m[13] = v.y;
    m[14] = v.z;
}

vec3_t mat4_t::Matrix4GetTranslation() const { return vec3_t(m[12], m[13], m[14]); }
vec3_t mat4_t::Mat4GetRow0() const { return vec3_t(m[0], m[4], m[8]); }
vec3_t mat4_t::Mat4GetRow1() const { return vec3_t(m[1], m[5], m[9]); }
vec3_t mat4_t::Mat4GetRow2() const { return vec3_t(m[2], m[6], m[10]); }

vec3_t mat4_t::Mat4RotateVector(float x, float y, float z) const
{
    return vec3_t(F(D(m[0]) * D(x) + D(m[4]) * D(y) + D(m[8]) * D(z)),
                  F(D(m[1]) * D(x) + D(m[5]) * D(y) + D(m[9]) * D(z)),
                  F(D(m[2]) * D(x) + D(m[6]) * D(y) + D(m[10]) * D(z)));
}

vec3_t mat4_t::Mat4InverseRotateVector(float x, float y, float z) const
{
    return vec3_t(F(D(m[0]) * D(x) + D(m[1]) * D(y) + D(m[2]) * D(z)),
                  F(D(m[4]) * D(x) + D(m[5]) * D(y) + D(m[6]) * D(z)),
                  F(D(m[8]) * D(x) + D(m[9]) * D(y) + D(m[10]) * D(z)));
}

vec3_t mat4_t::Mat4InverseTransformPoint(float x, float y, float z) const
{
    const vec3_t d = vec3_t(x, y, z) - vec3_t(m[12], m[13], m[14]);
    return Mat4InverseRotateVector(d.x, d.y, d.z);
}

void mat4_t::InvertRigidMatrix(mat4_t& out) const
{
    mat4_t r;
    r.m[0] = m[0];
    r.m[1] = m[4];
    r.m[2] = m[8];
    r.m[3] = 0.0f;
    r.m[4] = m[1];
    r.m[5] = m[5];
    r.m[6] = m[9];
    r.m[7] = 0.0f;
    r.m[8] = m[2];
    r.m[9] = m[6];
    r.m[10] = m[10];
    r.m[11] = 0.0f;
    const double tx = m[12], ty = m[13], tz = m[14];
    r.m[12] = F(-(D(m[0]) * tx + D(m[1]) * ty + D(m[2]) * tz));
    r.m[13] = F(-(D(m[4]) * tx + D(m[5]) * ty + D(m[6]) * tz));
    r.m[14] = F(-(D(m[8]) * tx + D(m[9]) * ty + D(m[10]) * tz));
    r.m[15] = 1.0f;
    out = r;
}

// --- quat_t -------------------------------------------------------------------

void quat_t::QuatSetFromPointers(const float* ax, const float* ay, const float* az, const float* aw)
{
    x = *ax;
    y = *ay;
    z = *az;
    w = *aw;
}

void quat_t::QuatIdentity()
{
    x = 0.0f;
    y = 0.0f;
    z = 0.0f;
    w = 1.0f;
}

void quat_t::QuatCopy(const quat_t& src) { *this = src; }

void quat_t::QuatMultiply(quat_t& out, const quat_t& q) const
{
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

void quat_t::QuatSetEulerDeg(float ax, float ay, float az)
{
    const float hx = F(D(ax) / 2.0 * D(kDegToRad));
    const float hy = F(D(ay) / 2.0 * D(kDegToRad));
    const float hz = F(D(az) / 2.0 * D(kDegToRad));
    const quat_t qx(SinF(hx), 0.0f, 0.0f, CosF(hx));
    const quat_t qy(0.0f, SinF(hy), 0.0f, CosF(hy));
    const quat_t qz(0.0f, 0.0f, SinF(hz), CosF(hz));
    quat_t zy;
    qz.QuatMultiply(zy, qy);
    zy.QuatMultiply(*this, qx);
}

void quat_t::QuatFromEulerDeg(float ax, float ay, float az) { QuatSetEulerDeg(ax, ay, az); }

float quat_t::QuatLength() const
{
    return F(std::sqrt(D(x) * D(x) + D(y) * D(y) + D(z) * D(z) + D(w) * D(w)));
}

void quat_t::QuatNormalize()
{
    const float len = QuatLength();
    if (len == 0.0f)
        return;
    x = F(D(x) / D(len));
    y = F(D(y) / D(len));
    z = F(D(z) / D(len));
    w = F(D(w) / D(len));
}

quat_t& quat_t::QuatRotationArc(const vec3_t& a, const vec3_t& b)
{
    const vec3_t c = a.Cross(b);
    x = c.x;
    y = c.y;
    z = c.z;
    w = a.Dot(b);
    QuatNormalize();
    w = F(D(w) + 1.0);
    if (w <= 0.0001f) {
        // Opposite directions: turn half way round any axis perpendicular to a.
        if (D(a.x) * D(a.x) < D(a.z) * D(a.z)) {
            x = 0.0f;
            y = a.z;
            z = -a.y;
        } else {
            x = a.y;
            y = -a.x;
            z = 0.0f;
        }
    }
    QuatNormalize();
    return *this;
}

void quat_t::QuatToMatrix(mat4_t& mat) const
{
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

void quat_t::QuatFromMatrix(mat4_t mat)
{
    const float* m = mat.m;
    auto R = [m](int r, int c) { return D(m[c * 4 + r]); };
    const float trace = F(D(m[0]) + D(m[5]) + D(m[10]));
    if (trace > 0.0f) {
        float s = F(std::sqrt(D(trace) + 1.0));
        w = F(D(s) / 2.0);
        s = F(0.5 / D(s));
        x = F((D(m[6]) - D(m[9])) * D(s));
        y = F((D(m[8]) - D(m[2])) * D(s));
        z = F((D(m[1]) - D(m[4])) * D(s));
        return;
    }
    int i = 0;
    if (m[5] > m[0])
        i = 1;
    if (m[10] > m[i * 4 + i])
        i = 2;
    const int j = (i + 1) % 3;
    const int k = (j + 1) % 3;
    float q[3];
    float s = F(std::sqrt(R(i, i) - (R(j, j) + R(k, k)) + 1.0));
    q[i] = F(D(s) * 0.5);
    if (s != 0.0f)
        s = F(0.5 / D(s));
    w = F((R(k, j) - R(j, k)) * D(s));
    q[j] = F((R(j, i) + R(i, j)) * D(s));
    q[k] = F((R(k, i) + R(i, k)) * D(s));
    x = q[0];
    y = q[1];
    z = q[2];
}

// --- CZFrustum ----------------------------------------------------------------

CZFrustum::CZFrustum()
{
    for (plane_t& p : planes)
        p = plane_t{0.0f, 0.0f, 0.0f, 0.0f};
}

CZFrustum::CZFrustum(const CZFrustum& other) { *this = other; }

CZFrustum& CZFrustum::operator=(const CZFrustum& other)
{
    for (int i = 0; i < 6; ++i)
        planes[i] = other.planes[i];
    eye = other.eye;
    return *this;
}

void ExtractFrustumPlanes(CZFrustum& frustum, const mat4_t& mat)
{
    const float* M = mat.m;
    for (int r = 0; r < 3; ++r) {
        for (int side = 0; side < 2; ++side) {
            // side 0: row 3 - row r; side 1: row 3 + row r.
            const double sign = side == 0 ? -1.0 : 1.0;
            plane_t& p = frustum.planes[2 * r + side];
            p.a = F(D(M[3]) + sign * D(M[r]));
            p.b = F(D(M[7]) + sign * D(M[r + 4]));
            p.c = F(D(M[11]) + sign * D(M[r + 8]));
            p.d = F(D(M[15]) + sign * D(M[r + 12]));
            const float len = F(std::sqrt(D(p.a) * D(p.a) + D(p.b) * D(p.b) + D(p.c) * D(p.c)));
            // A degenerate matrix can give a plane without a normal; it is
            // left as it is rather than filled with infinities.
            if (len != 0.0f) {
                p.a = F(D(p.a) / D(len));
                p.b = F(D(p.b) / D(len));
                p.c = F(D(p.c) / D(len));
                p.d = F(D(p.d) / D(len));
            }
        }
    }

    const plane_t* P = frustum.planes;
    const vec3_t n0(P[0].a, P[0].b, P[0].c);
    const vec3_t n1(P[1].a, P[1].b, P[1].c);
    const vec3_t n2(P[2].a, P[2].b, P[2].c);
    const float e0 = -P[0].d, e1 = -P[1].d, e2 = -P[2].d;
    const vec3_t n12 = n1.Cross(n2);
    const vec3_t sum = n12 * e0 + n2.Cross(n0) * e1 + n0.Cross(n1) * e2;
    const float den = n0.Dot(n12);
    frustum.eye = vec3_t(F(D(sum.x) / D(den)), F(D(sum.y) / D(den)), F(D(sum.z) / D(den)));
}
