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

float SinF(float x) { return F(std::sin(D(x))); }
float CosF(float x) { return F(std::cos(D(x))); }
float AsinF(float x) { return F(std::asin(D(x))); }
float AcosF(float x) { return F(std::acos(D(x))); }
float Atan2F(float y, float x) { return F(std::atan2(D(y), D(x))); }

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


// --- quat_t -------------------------------------------------------------------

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

void ExtractFrustumPlanes(CZFrustum& frustum, const mat4_t& mat)
{
    // Row 3 plus or minus row r is one float operation per number, and so is
    // the division by the normal's length and every step of the eye's sum
    // (see the note on single operations in the header): only the lengths,
    // the cross products and the dot product need double sums.
    const float* M = mat.m;
    const float row3[4] = {M[3], M[7], M[11], M[15]};
    for (int r = 0; r < 3; ++r) {
        const float row[4] = {M[r], M[r + 4], M[r + 8], M[r + 12]};
        float sides[2][4];
        for (int c = 0; c < 4; ++c) {
            sides[0][c] = row3[c] - row[c];
            sides[1][c] = row3[c] + row[c];
        }
        for (int side = 0; side < 2; ++side) {
            float* q = sides[side];
            const double a = q[0], b = q[1], c = q[2];
            const float len = F(std::sqrt(a * a + b * b + c * c));
            // A degenerate matrix can give a plane without a normal; it is
            // left as it is rather than filled with infinities.
            if (len != 0.0f)
                for (int k = 0; k < 4; ++k)
                    q[k] /= len;
            frustum.planes[2 * r + side] = plane_t{q[0], q[1], q[2], q[3]};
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
    frustum.eye = vec3_t(sum.x / den, sum.y / den, sum.z / den);
}
