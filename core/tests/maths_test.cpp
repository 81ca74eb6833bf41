/*
 * Tests the maths header: vectors, geometry queries, column-major 4x4 matrices, quaternions,
 * frustum plane extraction and saturating integer helpers. The helpers in the anonymous namespace
 * compare vectors and matrices within a tolerance, draw seeded random axes and angles, and build
 * reference quaternions, projections and look-at views without calling the code under test. Many
 * tests compare bits against sums written out in double and rounded once to float, so any change
 * in the header's evaluation order or precision shows up here. Every generator uses a fixed seed,
 * so each run sees the same inputs.
 */
#include "core/maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Absolute tolerance for results that pass through a few float operations; tests pass 0 where they
// demand exact equality, since EXPECT_NEAR then requires |a - b| <= 0.
constexpr float kEps = 1e-5f;

// Checks each component on its own, so a failure names the axis that is off.
void ExpectVec(const vec3_t& v, float x, float y, float z, float eps = kEps)
{
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Compares only the upper-left 3x3, indexed column-major as m[c * 4 + r], so a matrix whose
// translation and bottom row were left untouched can be compared with a full rotation matrix.
void ExpectRot3Near(const mat4_t& a, const mat4_t& b, float eps = kEps)
{
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(a.m[c * 4 + r], b.m[c * 4 + r], eps) << "row " << r << " column " << c;
}

// Compares all 16 elements; with eps 0 it is a bitwise-equal check for ordinary numbers.
void ExpectMatNear(const mat4_t& a, const mat4_t& b, float eps = kEps)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], eps) << "element " << i;
}

// Random unit axis and an angle in degrees, from a fixed seed.
struct RandomRotation {
    // Fixed seed, so every test that makes a RandomRotation gets the same sequence; gen is public
    // and some tests draw translations from it too, which shifts the later axes and angles.
    std::mt19937 gen{12345};
    std::uniform_real_distribution<float> unit{-1.0f, 1.0f};
    std::uniform_real_distribution<float> degrees{-360.0f, 360.0f};

    // Draws points in the cube [-1, 1]^3 and rejects those of length 0.1 or less, so a zero vector
    // is never normalised and short vectors do not magnify rounding.
    vec3_t Axis()
    {
        for (;;) {
            vec3_t v(unit(gen), unit(gen), unit(gen));
            if (v.Len() > 0.1f)
                return v.normalize();
        }
    }
    // Angles in [-360, 360) cover turns both ways and past a half turn.
    float Angle() { return degrees(gen); }
};

// Reference quaternion (axis sin h, cos h) with h half the angle in radians, computed in double
// and rounded once; it is a unit quaternion only if the axis is unit. Example: axis (0, 0, 1) and
// 90 degrees give h = pi/4 and about (0, 0, 0.7071, 0.7071).
quat_t AxisAngleQuat(const vec3_t& axis, float degrees)
{
    const double h = double(degrees) * double(kDegToRad) / 2.0;
    const double s = std::sin(h);
    return quat_t(float(axis.x * s), float(axis.y * s), float(axis.z * s), float(std::cos(h)));
}

// The classic perspective projection and look-at view (those of the GL
// utility library), written out here so the test does not depend on GL.
mat4_t Perspective(float fovyDeg, float aspect, float zNear, float zFar)
{
    // f is the cotangent of half the vertical field of view, since fovyDeg * pi / 360 is half the
    // angle in radians; 55 degrees gives f of about 1.921.
    const double f = 1.0 / std::tan(double(fovyDeg) * M_PI / 360.0);
    // Starts from the default identity, so every element not set below keeps its identity value.
    mat4_t p;
    p.m[0] = float(f / aspect);
    p.m[5] = float(f);
    // With zNear 1 and zFar 1000, m[10] = 1001 / -999, about -1.002, and m[14] = 2000 / -999,
    // about -2.002, which send eye-space z = -1 and -1000 to -1 and +1 after the divide.
    p.m[10] = float((double(zFar) + zNear) / (double(zNear) - zFar));
    // Row 3 column 2 set to -1 puts -z into w for the perspective divide.
    p.m[11] = -1.0f;
    p.m[14] = float(2.0 * zFar * zNear / (double(zNear) - zFar));
    p.m[15] = 0.0f;
    return p;
}

// Keeps the camera basis beside the matrix so the frustum test can place points past each plane.
struct LookAt {
    vec3_t side, up, forward;
    mat4_t view;
};

// Builds rows side, up and -forward (written at indices 0, 4, 8 and so on, which are rows in
// column-major storage), then applies the translation by -eye on the right, so view = R * T(-eye)
// and the eye maps to the origin.
LookAt MakeLookAt(const vec3_t& eye, const vec3_t& centre, const vec3_t& upHint)
{
    LookAt l;
    l.forward = centre - eye;
    l.forward.normalize();
    // If upHint is parallel to forward this cross product is zero and normalize leaves it zero, so
    // callers choose a hint away from the view direction.
    l.side = l.forward.Cross(upHint);
    l.side.normalize();
    l.up = l.side.Cross(l.forward);
    float* m = l.view.m;
    m[0] = l.side.x;
    m[4] = l.side.y;
    m[8] = l.side.z;
    m[1] = l.up.x;
    m[5] = l.up.y;
    m[9] = l.up.z;
    m[2] = -l.forward.x;
    m[6] = -l.forward.y;
    m[10] = -l.forward.z;
    l.view.Mat4TranslateNeg(eye);
    return l;
}

// Signed value a x + b y + c z + d, summed in double; for a normalised plane it is the signed
// distance, positive on the side the normal faces.
float PlaneValue(const plane_t& p, const vec3_t& v)
{
    return float(double(p.a) * v.x + double(p.b) * v.y + double(p.c) * v.z + p.d);
}

} // namespace

// --- Vectors --------------------------------------------------------------

TEST(Vec3, ConstructionAndArithmetic)
{
    // A default-constructed vector is all zero.
    const vec3_t zero;
    EXPECT_TRUE(Vec3Equal(zero, vec3_t(0, 0, 0)));
    vec3_t a(1, 2, 3);
    a.Assign(4, 5, 6);
    EXPECT_TRUE(Vec3Equal(a, vec3_t(4, 5, 6)));
    a.SetAll(7);
    EXPECT_TRUE(Vec3Equal(a, vec3_t(7, 7, 7)));

    const vec3_t p(1, 2, 3), q(4, -5, 6);
    EXPECT_TRUE(Vec3Equal(p + q, vec3_t(5, -3, 9)));
    EXPECT_TRUE(Vec3Equal(p - q, vec3_t(-3, 7, -3)));
    EXPECT_TRUE(Vec3Equal(p * 2.0f, vec3_t(2, 4, 6)));
    EXPECT_TRUE(Vec3Equal(Vec3Negate(p), vec3_t(-1, -2, -3)));
    EXPECT_TRUE(Vec3Equal(Vec3Mul(p, q), vec3_t(4, -10, 18)));
    // Component-wise division: (4 / 2, -5 / 5, 6 / 3) = (2, -1, 2).
    EXPECT_TRUE(Vec3Equal(Vec3DivComponents(q, vec3_t(2, 5, 3)), vec3_t(2, -1, 2)));
    EXPECT_FLOAT_EQ(p.Dot(q), 4 - 10 + 18);
    EXPECT_TRUE(Vec3Equal(vec3_t(1, 0, 0).Cross(vec3_t(0, 1, 0)), vec3_t(0, 0, 1)));
    // (y1 z2 - z1 y2, z1 x2 - x1 z2, x1 y2 - y1 x2) = (12 + 15, 12 - 6, -5 - 8) = (27, 6, -13).
    EXPECT_TRUE(Vec3Equal(p.Cross(q), vec3_t(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4)));

    vec3_t r = p;
    r += q;
    EXPECT_TRUE(Vec3Equal(r, vec3_t(5, -3, 9)));
    r -= q;
    EXPECT_TRUE(Vec3Equal(r, p));
    r *= 3.0f;
    EXPECT_TRUE(Vec3Equal(r, vec3_t(3, 6, 9)));
    r /= 3.0f;
    EXPECT_TRUE(Vec3Equal(r, p));
}

TEST(Vec3, DivisionUsesFloatReciprocalButDivideAssignDivides)
{
    const vec3_t v(1.0f, 10.0f, 7.0f);
    const float r = 1.0f / 3.0f;
    const vec3_t viaReciprocal = v / 3.0f;
    // Expected value: the component times the float reciprocal, multiplied in double and rounded
    // once.
    EXPECT_EQ(viaReciprocal.x, float(double(v.x) * r));
    EXPECT_EQ(viaReciprocal.y, float(double(v.y) * r));
    EXPECT_EQ(viaReciprocal.z, float(double(v.z) * r));
    vec3_t d = v;
    d /= 3.0f;
    // Divide-assign divides by 3 directly, so each component is the correctly rounded quotient.
    EXPECT_EQ(d.x, v.x / 3.0f);
    EXPECT_EQ(d.y, v.y / 3.0f);
    EXPECT_EQ(d.z, v.z / 3.0f);
    // 10 * float(1/3) and 10 / 3 differ in the last bit.
    EXPECT_NE(viaReciprocal.y, d.y);
}

TEST(Vec3, ArithmeticIsDoneInDoublePrecision)
{
    // In float arithmetic 1e8 + 1 - 1e8 would be 0.
    EXPECT_EQ(vec3_t(1e8f, 1.0f, -1e8f).Dot(vec3_t(1, 1, 1)), 1.0f);
    // z = x1 y2 - y1 x2 = 1e8 * 1e-8f - 1; 1e-8f is not exactly 1e-8, so the true result is a
    // small nonzero number that survives only if the product is kept in double before the single
    // final rounding.
    const vec3_t c = vec3_t(1e8f, 1.0f, 0.0f).Cross(vec3_t(1.0f, 1e-8f, 0.0f));
    EXPECT_EQ(c.z, float(1e8 * double(1e-8f) - 1.0));
}

TEST(Vec3, LengthAndNormalize)
{
    EXPECT_FLOAT_EQ(vec3_t(3, 0, 4).Len(), 5.0f);
    vec3_t zero;
    // Normalising the zero vector leaves it unchanged rather than dividing by zero.
    zero.normalize();
    EXPECT_TRUE(Vec3Equal(zero, vec3_t(0, 0, 0)));
    vec3_t v(3, 0, 4);
    v.normalize();
    // 3/5 and 4/5 come out as exactly the floats nearest 0.6 and 0.8.
    EXPECT_EQ(v.x, 0.6f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.8f);
    vec3_t tiny(1e-30f, 0, 0); // its square is 0 as a float
    // The expectation is that a vector this short is left as it is, as the zero vector is, rather
    // than scaled to unit length.
    tiny.normalize();
    EXPECT_EQ(tiny.x, 1e-30f);
}

TEST(Vec3, EqualIsExact)
{
    const vec3_t a(-10, -10, -10);
    EXPECT_TRUE(Vec3Equal(a, a));
    // nextafter gives the neighbouring float, one unit in the last place away; Vec3Equal allows no
    // tolerance.
    EXPECT_FALSE(Vec3Equal(a, vec3_t(-10, -10, std::nextafter(-10.0f, 0.0f))));
    const vec3_t n(0, std::numeric_limits<float>::quiet_NaN(), 0);
    // NaN compares unequal to itself, so a vector holding NaN is not equal even to itself.
    EXPECT_FALSE(Vec3Equal(n, n));
}

TEST(Vec3, ColourAndFloatFunctions)
{
    float c[4] = {};
    SetColor4(c, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c[0], 0.1f);
    EXPECT_EQ(c[3], 0.4f);
    EXPECT_EQ(FloatSqrt(16.0f), 4.0f);
    EXPECT_EQ(FloatAbs(-2.5f), 2.5f);
    EXPECT_NEAR(SinF(float(M_PI / 2)), 1.0f, 1e-7f);
    // Tolerance 0: CosF(0) must be exactly 1.
    EXPECT_NEAR(CosF(0.0f), 1.0f, 0.0f);
    EXPECT_NEAR(AsinF(1.0f), float(M_PI / 2), 1e-7f);
    EXPECT_NEAR(AcosF(-1.0f), float(M_PI), 1e-7f);
    // Both arguments negative lie in the third quadrant, so the result is -3 pi / 4; this checks
    // that the first argument is y and that signs pick the quadrant.
    EXPECT_NEAR(Atan2F(-1.0f, -1.0f), float(-3 * M_PI / 4), 1e-6f); // third quadrant
}

TEST(Geometry, LinesAndPlanes)
{
    // The line through a and b is the x axis.
    const vec3_t a(0, 0, 0), b(10, 0, 0);
    ExpectVec(ClosestPointOnLine(a, b, vec3_t(3, 4, 0)), 3, 0, 0);
    // The point projects past a, and the result is not clamped to the segment's end.
    ExpectVec(ClosestPointOnLine(a, b, vec3_t(-5, 0, 2)), -5, 0, 0); // infinite line
    EXPECT_NEAR(PointLineDistance(a, b, vec3_t(3, 4, 0)), 4.0f, kEps);
    // (20, 0, -2) lies past b, yet the distance is to the infinite line, 2, not to b.
    EXPECT_NEAR(PointLineDistance(a, b, vec3_t(20, 0, -2)), 2.0f, kEps);

    // Plane through q with normal n, here z = 1; centres 1 and 0.5 away touch, 1.5 away does not.
    const vec3_t n(0, 0, 1), q(5, 5, 1);
    EXPECT_TRUE(SphereTouchesPlane(q, n, vec3_t(0, 0, 2), 1.0f));  // exactly r
    EXPECT_TRUE(SphereTouchesPlane(q, n, vec3_t(0, 0, 0.5f), 1.0f)); // below
    EXPECT_FALSE(SphereTouchesPlane(q, n, vec3_t(0, 0, 2.5f), 1.0f));

    plane_t p;
    // Points wound counter-clockwise seen from +z give normal (0, 0, 1) and d = 0.
    PlaneFromPoints(p, vec3_t(0, 0, 0), vec3_t(1, 0, 0), vec3_t(0, 1, 0));
    EXPECT_EQ(p.a, 0.0f);
    EXPECT_EQ(p.b, 0.0f);
    EXPECT_EQ(p.c, 1.0f);
    EXPECT_EQ(p.d, 0.0f);
    // The reversed winding at z = 5 gives normal (0, 0, -1) and d = -n . p = 5, so -5 + 5 = 0 on
    // the plane.
    PlaneFromPoints(p, vec3_t(0, 0, 5), vec3_t(0, 2, 5), vec3_t(2, 0, 5));
    EXPECT_EQ(p.c, -1.0f);
    EXPECT_EQ(p.d, 5.0f);
}

TEST(Geometry, SphereTriangle)
{
    // Right triangle at the origin in the z = 0 plane; cases cover the face, each edge and corner,
    // and points just past them.
    const vec3_t a(0, 0, 0), b(10, 0, 0), c(0, 10, 0), n(0, 0, 1);
    struct Case {
        vec3_t centre;
        float r;
        bool touches;
        const char* why;
    } cases[] = {
        {{3, 3, 0.5f}, 1, true, "over the inside"},
        {{3, 3, 2}, 1, false, "plane distance 2 > 1"},
        {{3, 3, -1}, 1, true, "plane distance exactly r, below"},
        {{5, -0.5f, 0}, 1, true, "edge a-b"},
        {{-0.5f, 5, 0}, 1, true, "edge a-c"},
        {{5.5f, 5.5f, 0}, 1, true, "edge c-b"},
        {{0.5f, -0.5f, 0}, 1, true, "corner a"},
        {{10.5f, 0.5f, 0}, 1, true, "corner b"},
        {{-0.9f, -0.9f, 0}, 1, false, "beyond corner a"},
        {{5, -1.5f, 0}, 1, false, "beyond edge a-b"},
        {{0.2f, -0.9f, 0}, 1, true, "corner a, 0.92 away"},
        {{20, 20, 0}, 1, false, "far outside in the plane"},
    };
    // The why text is printed with any failure.
    for (const Case& k : cases)
        EXPECT_EQ(SphereTriangleTest(a, b, c, n, k.centre, k.r), k.touches) << k.why;
}

TEST(Geometry, SphereTriangleEdgeMarginLeavesCornersToTheCornerTest)
{
    // The foot at (0.05, 0, 0) is between the ends of a-b but by less than
    // the margin of 1 squared unit, and the corner is 1.0012 away: no touch.
    const vec3_t a(0, 0, 0), b(10, 0, 0), c(0, 10, 0), n(0, 0, 1);
    // At (2, -1, 0) the distance to the edge is exactly 1, under the radius 1.001.
    EXPECT_FALSE(SphereTriangleTest(a, b, c, n, vec3_t(0.05f, -1.0f, 0), 1.001f));
    // Further along the edge the same distance touches.
    EXPECT_TRUE(SphereTriangleTest(a, b, c, n, vec3_t(2.0f, -1.0f, 0), 1.001f));
}

TEST(Geometry, SegmentTriangle)
{
    // Same triangle; a hit needs the two ends on opposite sides of the plane, with a value of 0
    // grouped with the negative side, in either direction.
    const vec3_t a(0, 0, 0), b(10, 0, 0), c(0, 10, 0), n(0, 0, 1);
    struct Case {
        vec3_t p0, p1;
        bool hits;
        vec3_t at;
    } cases[] = {
        {{2, 2, 1}, {2, 2, -1}, true, {2, 2, 0}},
        {{2, 2, 0}, {2, 2, 1}, true, {2, 2, 0}},
        {{2, 2, 0}, {2, 2, -1}, false, {}}, // 0 counts as the negative side
        {{2, 2, 1}, {2, 2, 3}, false, {}},
        {{8, 8, 1}, {8, 8, -1}, false, {}}, // crosses the plane outside
        {{0, 0, 4}, {4, 4, -4}, true, {2, 2, 0}},
        {{-1, 2, 1}, {-1, 2, -1}, false, {}},
    };
    for (const Case& k : cases) {
        // Preset to 99s so a miss can be seen to leave out untouched.
        vec3_t out(99, 99, 99);
        EXPECT_EQ(SegmentTriangleIntersect(a, b, c, n, k.p0, k.p1, out), k.hits);
        if (k.hits)
            ExpectVec(out, k.at.x, k.at.y, k.at.z);
        else
            EXPECT_TRUE(Vec3Equal(out, vec3_t(99, 99, 99)));
    }
}

// --- Matrices --------------------------------------------------------------

TEST(Mat4, IdentityCopyAndAccessors)
{
    // The default matrix is identity: indices 0, 5, 10 and 15 are the multiples of 5 below 16.
    const mat4_t id;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f);

    mat4_t m;
    // Values 1 to 16 make each element name its index, so the accessors show what they read:
    // translation is elements 12 to 14, and row 0 is elements 0, 4, 8, as in column-major storage.
    for (int i = 0; i < 16; ++i)
        m.m[i] = float(i + 1);
    EXPECT_TRUE(Vec3Equal(m.Matrix4GetTranslation(), vec3_t(13, 14, 15)));
    EXPECT_TRUE(Vec3Equal(m.Mat4GetRow0(), vec3_t(1, 5, 9)));
    EXPECT_TRUE(Vec3Equal(m.Mat4GetRow1(), vec3_t(2, 6, 10)));
    EXPECT_TRUE(Vec3Equal(m.Mat4GetRow2(), vec3_t(3, 7, 11)));
    EXPECT_EQ(m.Matrix4At(7), &m.m[7]);

    mat4_t c;
    c.Mat4Copy(m);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.m[i], m.m[i]);
    // MatrixSetScale overwrites only the first three diagonal elements and neither resets nor
    // multiplies the rest.
    c.MatrixSetScale(-1, -2, -3);
    EXPECT_EQ(c.m[0], -1.0f);
    EXPECT_EQ(c.m[5], -2.0f);
    EXPECT_EQ(c.m[10], -3.0f);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 15})
        EXPECT_EQ(c.m[i], m.m[i]) << i;
    // MatrixSetTranslation writes elements 12 to 14 and leaves m[15] at 16.
    c.MatrixSetTranslation(vec3_t(7, 8, 9));
    EXPECT_TRUE(Vec3Equal(c.Matrix4GetTranslation(), vec3_t(7, 8, 9)));
    EXPECT_EQ(c.m[15], 16.0f);

    c.Mat4SetIdentity();
    ExpectMatNear(c, id, 0.0f);
}

TEST(Mat4, MultiplyIsColumnMajorAndMayAlias)
{
    mat4_t t;
    t.Mat4Translate(1, 2, 3);
    mat4_t r;
    r.Mat4RotateAxisAngle(90, 0, 0, 1);
    // (T * R) p = T (R p): rotate first, then move.
    mat4_t tr;
    // this->Mat4Multiply(out, rhs) gives out = this * rhs. T * R sends (1, 0, 0) to (0, 1, 0) then
    // adds (1, 2, 3): (1, 3, 3).
    t.Mat4Multiply(tr, r);
    ExpectVec(vec3_t(1, 0, 0).Transform(tr), 1, 3, 3);
    mat4_t rt;
    r.Mat4Multiply(rt, t);
    // R * T adds first, (2, 2, 3), then turns it: (-2, 2, 3).
    ExpectVec(vec3_t(1, 0, 0).Transform(rt), -2, 2, 3);

    std::mt19937 gen(7);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    mat4_t a, b;
    for (int i = 0; i < 16; ++i) {
        a.m[i] = d(gen);
        b.m[i] = d(gen);
    }
    // Reference product: element (row i, column c) is the sum over k of a(i, k) b(k, c),
    // accumulated in double and rounded once.
    mat4_t expect;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += double(a.m[k * 4 + i]) * b.m[c * 4 + k];
            expect.m[c * 4 + i] = float(s);
        }
    mat4_t out;
    a.Mat4Multiply(out, b);
    ExpectMatNear(out, expect, 0.0f);
    mat4_t aa = a;
    // Output aliasing this and, below, aliasing rhs must still give the exact product, so the
    // multiply must not overwrite an input element before it has read it.
    aa.Mat4Multiply(aa, b); // out is this
    ExpectMatNear(aa, expect, 0.0f);
    mat4_t bb = b;
    a.Mat4Multiply(bb, bb); // out is rhs
    ExpectMatNear(bb, expect, 0.0f);
    mat4_t ma = a;
    // Mat4MultiplyAssign gives this = this * b.
    ma.Mat4MultiplyAssign(b);
    ExpectMatNear(ma, expect, 0.0f);
}

// Every path of the product (four doubles a register where the processor
// has them, two otherwise) gives the double sums rounded once, bit for bit,
// over numbers of very different sizes.
TEST(Mat4, ProductIsTheRoundedDoubleSumOnEveryPath)
{
    // Mantissas in [-2, 2) scaled by 2^-30 to 2^30 make products of very different sizes, where
    // the order of additions changes the rounded result.
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> mant(-2.0f, 2.0f);
    std::uniform_int_distribution<int> expo(-30, 30);
    for (int n = 0; n < 2000; ++n) {
        mat4_t a, b;
        for (int i = 0; i < 16; ++i) {
            a.m[i] = std::ldexp(mant(gen), expo(gen));
            b.m[i] = std::ldexp(mant(gen), expo(gen));
        }
        // The four products are added in the order k = 0 to 3, left to right, in double, then
        // rounded once; memcmp compares bits, so even +0 against -0 must match.
        float expect[16];
        for (int c = 0; c < 4; ++c)
            for (int i = 0; i < 4; ++i)
                expect[c * 4 + i] = float(((double(a.m[i]) * b.m[c * 4] + double(a.m[4 + i]) * b.m[c * 4 + 1]) +
                                           double(a.m[8 + i]) * b.m[c * 4 + 2]) +
                                          double(a.m[12 + i]) * b.m[c * 4 + 3]);
        mat4_t out;
        a.Mat4Multiply(out, b);
        // Stops at the first mismatch and reports which draw failed.
        ASSERT_EQ(std::memcmp(out.m, expect, sizeof expect), 0) << n;
    }
}

TEST(Mat4, RotateAndTranslateMultiplyTheCurrentMatrix)
{
    mat4_t m;
    // Rotation multiplies onto the current matrix, here the identity.
    m.Mat4RotateAxisAngle(90, 0, 0, 1);
    ExpectVec(vec3_t(1, 0, 0).Transform(m), 0, 1, 0);
    ExpectVec(vec3_t(0, 1, 0).Transform(m), -1, 0, 0);
    m.Mat4Translate(1, 2, 3); // in the local frame
    // The translation (1, 2, 3) is taken in the turned frame: a 90 degree turn about z sends it to
    // (-2, 1, 3).
    ExpectVec(m.Matrix4GetTranslation(), -2, 1, 3);

    mat4_t n;
    n.MatrixTranslate(vec3_t(5, 0, 0));
    n.MatrixFromAxisAngle(90, 0, 1, 0); // multiplies, keeps the translation
    n.MatrixFromAxisAngle(90, 0, 1, 0);
    ExpectVec(n.Matrix4GetTranslation(), 5, 0, 0);
    // Two quarter turns about Y make a half turn, sending (1, 0, 0) to (-1, 0, 0), and the
    // translation then adds (5, 0, 0).
    ExpectVec(vec3_t(1, 0, 0).Transform(n), 4, 0, 0); // a half turn about Y, then moved
    n.Mat4TranslateNeg(vec3_t(5, 0, 0));
    // After the half turn the local x axis points along world -x, so moving -5 along it adds +5 to
    // the translation.
    ExpectVec(n.Matrix4GetTranslation(), 10, 0, 0); // -5 along the turned x axis

    mat4_t v;
    // This variant takes the axis as a vector first and the angle second, the reverse of
    // Mat4RotateAxisAngle.
    v.Mat4RotateAxisAngleV(vec3_t(1, 0, 0), 90.0f);
    ExpectVec(vec3_t(0, 1, 0).Transform(v), 0, 0, 1); // counter-clockwise seen from +x
}

TEST(Mat4, RotationAxisIsNotNormalised)
{
    mat4_t m;
    // With axis (0, 0, 2) and c near 0, t near 1: m[10] = z^2 t + c, about 4, and m[1] = z s,
    // about 2; the result is not a rotation, so callers must pass unit axes.
    m.Mat4RotateAxisAngle(90, 0, 0, 2);
    // z*z*t + c with t = 1 - c and c ~ 0.
    EXPECT_NEAR(m.m[10], 4.0f, kEps);
    EXPECT_NEAR(m.m[1], 2.0f, kEps); // z*s
    // The exact elements of the formula, with cos and sin of the float radians.
    mat4_t k;
    k.Mat4RotateAxisAngle(30, 1, 2, 3);
    // Radians are computed in double and rounded to float, CosF and SinF take that float, and t is
    // rounded to float; each element is then x_i x_j t plus or minus a component times s,
    // evaluated in double and rounded once, and m[9] is row 1, column 2.
    const float rad = float(30.0 * double(kDegToRad));
    const double c = CosF(rad), s = SinF(rad), t = float(1.0 - c);
    EXPECT_EQ(k.m[0], float(1.0 * 1.0 * t + c));
    EXPECT_EQ(k.m[1], float(2.0 * 1.0 * t + 3.0 * s));
    EXPECT_EQ(k.m[9], float(2.0 * 3.0 * t - 1.0 * s));
}

TEST(Mat4, VectorTransforms)
{
    mat4_t m;
    m.Mat4Translate(10, 20, 30);
    // Translate then rotate means a point is turned first and moved after: (1, 0, 0) turns to (0,
    // 1, 0) and moves to (10, 21, 30).
    m.Mat4RotateAxisAngle(90, 0, 0, 1);
    ExpectVec(vec3_t(1, 0, 0).Transform(m), 10, 21, 30);
    // Rotating a vector ignores the translation.
    ExpectVec(m.Mat4RotateVector(1, 0, 0), 0, 1, 0);
    ExpectVec(m.Mat4RotateVector(vec3_t(0, 1, 0)), -1, 0, 0);
    // The inverse rotation applies the transpose, turning (0, 1, 0) back to (1, 0, 0).
    ExpectVec(m.Mat4InverseRotateVector(0, 1, 0), 1, 0, 0);
    ExpectVec(m.Mat4InverseTransformPoint(10, 21, 30), 1, 0, 0);
    // The translation is removed first, (9, 20, 31) - (10, 20, 30) = (-1, 0, 1), then turned by
    // -90 degrees about z to (0, 1, 1).
    ExpectVec(m.Mat4InverseTransformPoint(vec3_t(9, 20, 31)), 0, 1, 1);
}

TEST(Mat4, RigidInverseTimesMatrixIsIdentity)
{
    RandomRotation rnd;
    std::uniform_real_distribution<float> move(-100.0f, 100.0f);
    // Each matrix is a rotation and a translation only; 1e-4 allows for rounding with translations
    // of up to 100 units.
    for (int i = 0; i < 200; ++i) {
        mat4_t m;
        m.Mat4Translate(move(rnd.gen), move(rnd.gen), move(rnd.gen));
        m.Mat4RotateAxisAngleV(rnd.Axis(), rnd.Angle());
        mat4_t inv;
        m.InvertRigidMatrix(inv);
        mat4_t p;
        inv.Mat4Multiply(p, m);
        ExpectMatNear(p, mat4_t(), 1e-4f);
        m.Mat4Multiply(p, inv);
        ExpectMatNear(p, mat4_t(), 1e-4f);
        mat4_t self = m;
        // Inverting in place must give bitwise the same result as inverting into another matrix.
        self.InvertRigidMatrix(self); // in place
        ExpectMatNear(self, inv, 0.0f);
    }
}

TEST(Mat4, RigidInverseResetsBottomRow)
{
    // Whatever the input's bottom row holds, the rigid inverse writes 0, 0, 0, 1 there.
    mat4_t m;
    m.m[3] = 5.0f;
    m.m[15] = 2.0f;
    mat4_t inv;
    m.InvertRigidMatrix(inv);
    EXPECT_EQ(inv.m[3], 0.0f);
    EXPECT_EQ(inv.m[7], 0.0f);
    EXPECT_EQ(inv.m[11], 0.0f);
    EXPECT_EQ(inv.m[15], 1.0f);
}

// --- Quaternions -----------------------------------------------------------

TEST(Quat, BasicsAndHamiltonProduct)
{
    quat_t q(1, 2, 3, 4);
    // QuatIdentity sets (0, 0, 0, 1); constructor arguments are in x, y, z, w order.
    q.QuatIdentity();
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    const float x = 0.5f, y = -1, z = 2, w = 3;
    // Copies the four pointed-to values in x, y, z, w order.
    q.QuatSetFromPointers(&x, &y, &z, &w);
    EXPECT_EQ(q.y, -1.0f);
    quat_t c;
    c.QuatCopy(q);
    EXPECT_EQ(c.z, 2.0f);
    EXPECT_EQ(c.w, 3.0f);

    const quat_t i(1, 0, 0, 0), j(0, 1, 0, 0);
    quat_t k;
    // QuatMultiply(out, rhs) gives out = this * rhs as a Hamilton product; i * j = k and j * i =
    // -k show the order.
    i.QuatMultiply(k, j); // i * j = k
    EXPECT_EQ(k.x, 0.0f);
    EXPECT_EQ(k.y, 0.0f);
    EXPECT_EQ(k.z, 1.0f);
    EXPECT_EQ(k.w, 0.0f);
    j.QuatMultiply(k, i); // j * i = -k
    EXPECT_EQ(k.z, -1.0f);
    quat_t a(1, 2, 3, 4);
    // With out aliasing this, (1, 2, 3, 4) * (5, 6, 7, 8) gives x = 20 + 8 + 14 - 18 = 24 and w =
    // 32 - 5 - 12 - 21 = -6.
    a.QuatMultiply(a, quat_t(5, 6, 7, 8)); // out is this
    EXPECT_EQ(a.x, 4 * 5 + 1 * 8 + 2 * 7 - 3 * 6.0f);
    EXPECT_EQ(a.w, 4 * 8 - 1 * 5 - 2 * 6 - 3 * 7.0f);

    quat_t n(0, 3, 0, 4);
    EXPECT_EQ(n.QuatLength(), 5.0f);
    n.QuatNormalize();
    EXPECT_EQ(n.y, 0.6f);
    EXPECT_EQ(n.w, 0.8f);
    quat_t zero(0, 0, 0, 0);
    // A zero quaternion stays zero after normalising instead of becoming NaN.
    zero.QuatNormalize();
    EXPECT_EQ(zero.w, 0.0f);
}

TEST(Quat, EulerTurnsAboutXThenYThenZ)
{
    quat_t q;
    // Euler angles are given in degrees as (x, y, z).
    q.QuatSetEulerDeg(0, 0, 90);
    mat4_t fromQuat;
    q.QuatToMatrix(fromQuat);
    mat4_t rot;
    rot.Mat4RotateAxisAngle(90, 0, 0, 1);
    ExpectRot3Near(fromQuat, rot);

    // (0, 1, 0): 90 about X gives (0, 0, 1), then 90 about Y gives (1, 0, 0).
    q.QuatSetEulerDeg(90, 90, 0);
    mat4_t m;
    q.QuatToMatrix(m);
    ExpectVec(vec3_t(0, 1, 0).Transform(m), 1, 0, 0);

    // The same as the product of the three axis rotations Rz * Ry * Rx.
    for (const vec3_t& e : {vec3_t(10, 20, 30), vec3_t(-170, 45, 100), vec3_t(90, 90, 90)}) {
        quat_t qe;
        qe.QuatFromEulerDeg(e.x, e.y, e.z);
        mat4_t fromEuler;
        qe.QuatToMatrix(fromEuler);
        mat4_t r;
        // Each call multiplies on the right, so the result is Rz * Ry * Rx and a point is turned
        // about X first.
        r.Mat4RotateAxisAngle(e.z, 0, 0, 1);
        r.Mat4RotateAxisAngle(e.y, 0, 1, 0);
        r.Mat4RotateAxisAngle(e.x, 1, 0, 0);
        ExpectRot3Near(fromEuler, r);
    }
}

TEST(Quat, ToMatrixTouchesOnlyTheRotationPart)
{
    mat4_t m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = 42.0f;
    // Only indices 0 to 2, 4 to 6 and 8 to 10 (the upper-left 3x3) are written; the translation
    // and bottom row keep 42.
    quat_t(0, 0, 0, 1).QuatToMatrix(m);
    for (int i = 0; i < 16; ++i) {
        const bool rot = i < 11 && i % 4 != 3;
        EXPECT_EQ(m.m[i], rot ? ((i % 5 == 0) ? 1.0f : 0.0f) : 42.0f) << i;
    }
}

TEST(Quat, FromMatrixEdgeCases)
{
    quat_t q(9, 9, 9, 9);
    // The identity matrix gives the identity quaternion exactly.
    q.QuatFromMatrix(mat4_t());
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 1.0f);

    // Half turns about each axis (trace -1) take each branch of the pick.
    const struct {
        float x, y, z;
    } axes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const auto& a : axes) {
        // +1 on the chosen axis and -1 on the other two is a half turn about that axis: w is 0 and
        // the largest diagonal element picks which component is derived first.
        mat4_t m;
        m.m[0] = a.x ? 1.0f : -1.0f;
        m.m[5] = a.y ? 1.0f : -1.0f;
        m.m[10] = a.z ? 1.0f : -1.0f;
        q.QuatFromMatrix(m);
        EXPECT_EQ(q.x, a.x);
        EXPECT_EQ(q.y, a.y);
        EXPECT_EQ(q.z, a.z);
        EXPECT_EQ(q.w, 0.0f);
    }
}

TEST(Quat, RotationArc)
{
    quat_t q;
    // Opposite directions have no unique axis; a perpendicular is chosen, here giving exactly (0,
    // -1, 0, 0).
    q.QuatRotationArc(vec3_t(1, 0, 0), vec3_t(-1, 0, 0));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, -1.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.0f);
    // A quarter turn from x to y has axis z and half-angle 45 degrees, so z = w = sin 45 = cos 45.
    q.QuatRotationArc(vec3_t(1, 0, 0), vec3_t(0, 1, 0));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_NEAR(q.z, 0.70710678f, 1e-7f);
    EXPECT_NEAR(q.w, 0.70710678f, 1e-7f);
    // Opposite directions mostly along z take the other perpendicular.
    q.QuatRotationArc(vec3_t(0, 0, 1), vec3_t(0, 0, -1));
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 1.0f);
    EXPECT_EQ(q.z, 0.0f);
    EXPECT_EQ(q.w, 0.0f);

    RandomRotation rnd;
    for (int i = 0; i < 100; ++i) {
        const vec3_t a = rnd.Axis(), b = rnd.Axis();
        // For any pair of unit vectors the resulting rotation must carry a onto b.
        q.QuatRotationArc(a, b);
        mat4_t m;
        q.QuatToMatrix(m);
        const vec3_t r = m.Mat4RotateVector(a);
        ExpectVec(r, b.x, b.y, b.z, 1e-4f);
    }
}

TEST(Quat, RandomRotationsAgreeWithMatrices)
{
    RandomRotation rnd;
    for (int i = 0; i < 300; ++i) {
        const vec3_t axis = rnd.Axis();
        const float angle = rnd.Angle();
        const quat_t q = AxisAngleQuat(axis, angle);

        mat4_t fromQuat;
        q.QuatToMatrix(fromQuat);
        mat4_t fromAxis;
        fromAxis.Mat4RotateAxisAngle(angle, axis.x, axis.y, axis.z);
        // 2e-5 allows for the header's float trigonometry against the double reference.
        ExpectRot3Near(fromQuat, fromAxis, 2e-5f);

        quat_t back;
        back.QuatFromMatrix(fromQuat);
        // q and -q are the same rotation, so the sign of their dot product aligns them before
        // comparing.
        const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(back.x * sign, q.x, 2e-5f);
        EXPECT_NEAR(back.y * sign, q.y, 2e-5f);
        EXPECT_NEAR(back.z * sign, q.z, 2e-5f);
        EXPECT_NEAR(back.w * sign, q.w, 2e-5f);
    }
}

// --- Frustum ---------------------------------------------------------------

TEST(Frustum, ConstructionAndCopy)
{
    CZFrustum f;
    // A default frustum has its eye at the origin.
    EXPECT_TRUE(Vec3Equal(f.eye, vec3_t(0, 0, 0)));
    for (int i = 0; i < 6; ++i)
        f.planes[i] = plane_t{float(i), 1, 2, 3};
    f.eye = vec3_t(4, 5, 6);
    CZFrustum g;
    // Copy assignment and copy construction both copy all six planes and the eye.
    g = f;
    const CZFrustum h(f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(g.planes[i].a, float(i));
        EXPECT_EQ(h.planes[i].d, 3.0f);
    }
    EXPECT_TRUE(Vec3Equal(g.eye, f.eye));
    EXPECT_TRUE(Vec3Equal(h.eye, f.eye));
}

TEST(Frustum, IdentityGivesTheUnitCubeAndNoFiniteEye)
{
    CZFrustum f;
    // Planes are row 3 minus row r, then row 3 plus row r, for r = x, y, z; with the identity
    // these are the faces of the cube [-1, 1]^3, x <= 1 first.
    ExtractFrustumPlanes(f, mat4_t());
    const float expect[6][4] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1},
                                {0, 1, 0, 1},  {0, 0, -1, 1}, {0, 0, 1, 1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(f.planes[i].a, expect[i][0]) << i;
        EXPECT_EQ(f.planes[i].b, expect[i][1]) << i;
        EXPECT_EQ(f.planes[i].c, expect[i][2]) << i;
        EXPECT_EQ(f.planes[i].d, expect[i][3]) << i;
    }
    // The eye is where planes 0, 1 and 2 meet; planes 0 and 1 are parallel here, so the
    // denominator is zero and the eye is not finite.
    EXPECT_FALSE(std::isfinite(f.eye.x) && std::isfinite(f.eye.y) && std::isfinite(f.eye.z));
}

TEST(Frustum, PlanesAreNormalised)
{
    mat4_t m;
    // Row 0 becomes (2, 0, 0, 0.5), since index 12 is row 0, column 3.
    m.MatrixSetScale(2, 3, 4);
    m.m[12] = 0.5f;
    CZFrustum f;
    ExtractFrustumPlanes(f, m);
    for (int i = 0; i < 6; ++i) {
        const plane_t& p = f.planes[i];
        EXPECT_NEAR(std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c), 1.0f, 1e-6f) << i;
    }
    // Plane 0 = (row 3 - row 0) / 2 = (-2, 0, 0, 0.5) / 2.
    EXPECT_EQ(f.planes[0].a, -1.0f);
    EXPECT_EQ(f.planes[0].d, 0.25f);
}

// The extraction's planes and eye, bit for bit, against the plain sums of
// the header's conventions: lengths, cross products and the dot product in
// double, every single operation in float. Some matrices have a zero column,
// which gives planes without a normal (kept as they are).
TEST(Frustum, ExtractionIsThePlainSumsBitForBit)
{
    using maths_detail::D;
    using maths_detail::F;
    std::mt19937 gen(11);
    std::uniform_real_distribution<float> number(-100.0f, 100.0f);
    for (int n = 0; n < 5000; ++n) {
        mat4_t m;
        for (float& x : m.m)
            x = number(gen);
        // Every fifth matrix copies row 3 into row r, with r cycling 0, 1, 2, so plane 2r is all
        // zero; its length is 0 and it is kept without dividing.
        if (n % 5 == 0)
            for (int c = 0; c < 4; ++c)
                m.m[4 * c + n / 5 % 3] = m.m[4 * c + 3]; // row 3 - row r is zero
        float expect[6][4];
        for (int r = 0; r < 3; ++r)
            for (int side = 0; side < 2; ++side) {
                float* q = expect[2 * r + side];
                for (int c = 0; c < 4; ++c)
                    q[c] = side == 0 ? m.m[4 * c + 3] - m.m[4 * c + r] : m.m[4 * c + 3] + m.m[4 * c + r];
                // Length in double, rounded to float, then each component divided in float.
                const float len = F(std::sqrt(D(q[0]) * D(q[0]) + D(q[1]) * D(q[1]) + D(q[2]) * D(q[2])));
                if (len != 0.0f)
                    for (int c = 0; c < 4; ++c)
                        q[c] /= len;
            }
        const vec3_t n0(expect[0][0], expect[0][1], expect[0][2]);
        const vec3_t n1(expect[1][0], expect[1][1], expect[1][2]);
        const vec3_t n2(expect[2][0], expect[2][1], expect[2][2]);
        // Eye as the meeting point of planes 0, 1 and 2: (-d0 n1xn2 - d1 n2xn0 - d2 n0xn1) / (n0 .
        // n1xn2), with the crosses and the dot product from the header and every other operation
        // in float, left to right.
        const vec3_t n12 = n1.Cross(n2), n20 = n2.Cross(n0), n01 = n0.Cross(n1);
        const float den = n0.Dot(n12);
        const float e0 = -expect[0][3], e1 = -expect[1][3], e2 = -expect[2][3];
        const float eye[3] = {(n12.x * e0 + n20.x * e1 + n01.x * e2) / den, (n12.y * e0 + n20.y * e1 + n01.y * e2) / den,
                              (n12.z * e0 + n20.z * e1 + n01.z * e2) / den};
        CZFrustum f;
        ExtractFrustumPlanes(f, m);
        // The six planes (24 floats) and the eye (3 floats) must match bit for bit.
        ASSERT_EQ(std::memcmp(f.planes, expect, sizeof expect), 0) << n;
        ASSERT_EQ(std::memcmp(&f.eye.x, eye, sizeof eye), 0) << n;
    }
}

TEST(Frustum, PerspectiveLookAtHasTheCameraAsEyeAndClassifiesPoints)
{
    RandomRotation rnd;
    std::uniform_real_distribution<float> place(-200.0f, 200.0f);
    // 55 degrees vertical, aspect 4:3, near 1, far 1000.
    const mat4_t proj = Perspective(55.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    for (int i = 0; i < 100; ++i) {
        const vec3_t eye(place(rnd.gen), place(rnd.gen), place(rnd.gen));
        const vec3_t dir = rnd.Axis();
        // The up hint is z unless the view is nearly vertical, so side never degenerates to zero.
        const vec3_t upHint = std::fabs(dir.z) < 0.9f ? vec3_t(0, 0, 1) : vec3_t(1, 0, 0);
        const LookAt look = MakeLookAt(eye, eye + dir * 10.0f, upHint);
        mat4_t vp;
        // vp = proj * view, the matrix whose planes are extracted.
        proj.Mat4Multiply(vp, look.view);
        CZFrustum f;
        ExtractFrustumPlanes(f, vp);

        // Tolerance grows with the eye's distance from the origin, since rounding grows with the
        // size of the coordinates.
        const float tol = 2e-3f * (1.0f + eye.Len());
        ExpectVec(f.eye, eye.x, eye.y, eye.z, tol);

        // 50 units straight ahead lies between near and far and inside all side planes, so every
        // plane value is positive.
        const vec3_t ahead = eye + look.forward * 50.0f;
        for (int p = 0; p < 6; ++p)
            EXPECT_GT(PlaneValue(f.planes[p], ahead), 0.0f) << "plane " << p;
        // One point just outside each plane, in the plane order right, left,
        // top, bottom, far, near.
        const vec3_t outside[6] = {
            ahead + look.side * 100.0f, ahead - look.side * 100.0f,
            ahead + look.up * 100.0f,   ahead - look.up * 100.0f,
            eye + look.forward * 1100.0f, eye + look.forward * 0.5f,
        };
        for (int p = 0; p < 6; ++p) {
            EXPECT_LT(PlaneValue(f.planes[p], outside[p]), 0.0f) << "plane " << p;
            for (int other = 0; other < 6; ++other)
                if (other != p && !(p == 5 && other < 4)) {
                    EXPECT_GT(PlaneValue(f.planes[other], outside[p]), 0.0f) << p << " " << other;
                }
        }
        // A point behind the eye is outside the near plane.
        EXPECT_LT(PlaneValue(f.planes[5], eye - look.forward * 5.0f), 0.0f); // behind
    }
}

// The saturating conversion cuts toward zero as a plain conversion does
// inside the int32 range, and gives the range's nearer end outside it.
TEST(Numbers, FloatToIntSaturatedCutsTowardZeroAndStopsAtTheRangesEnds)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float v;
        int32_t want;
    } kCases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {-std::numeric_limits<float>::quiet_NaN(), 0},
        {kInf, INT32_MAX},
        {-kInf, INT32_MIN},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {std::numeric_limits<float>::max(), INT32_MAX},
        {-std::numeric_limits<float>::max(), INT32_MIN},
        // 2^31 is the first float past the range; the float below it and
        // -2^31 itself fit.
        {2147483648.0f, INT32_MAX},
        {2147483520.0f, 2147483520},
        {-2147483648.0f, INT32_MIN},
        {-2147483904.0f, INT32_MIN},
        // Ordinary numbers, cut toward zero.
        {0.0f, 0},
        {-0.0f, 0},
        {0.99f, 0},
        {-0.99f, 0},
        {1.5f, 1},
        {-1.5f, -1},
        {2.5f, 2},
        {-2.7f, -2},
        {1e9f, 1000000000},
        {-1e9f, -1000000000},
        {16777217.0f, 16777216}, // the float nearest 2^24 + 1
        {std::numeric_limits<float>::denorm_min(), 0},
    };
    // A failure prints the input value.
    for (const auto& c : kCases)
        EXPECT_EQ(FloatToIntSaturated(c.v), c.want) << c.v;
    // Inside the range it is the plain conversion, value by value.
    for (float v = -70000.0f; v <= 70000.0f; v += 0.37f)
        ASSERT_EQ(FloatToIntSaturated(v), int32_t(v)) << v;
}

TEST(Numbers, AddSaturatedStopsAtTheRangesEnds)
{
    // AddSaturated adds n to total in place and holds the sum at INT32_MIN or INT32_MAX instead of
    // wrapping; sums that fit, such as INT32_MIN + INT32_MAX = -1, come out exact.
    const struct {
        int32_t total, n, want;
    } kCases[] = {
        {0, 1, 1},
        {5, -7, -2},
        {INT32_MAX - 1, 1, INT32_MAX},
        {INT32_MAX, 1, INT32_MAX}, // a full counter stays full
        {INT32_MAX, INT32_MAX, INT32_MAX},
        {INT32_MAX, -1, INT32_MAX - 1},
        {INT32_MIN, -1, INT32_MIN},
        {INT32_MIN, INT32_MIN, INT32_MIN},
        {INT32_MIN, INT32_MAX, -1},
        {-5, INT32_MIN, INT32_MIN},
    };
    for (const auto& c : kCases) {
        int32_t total = c.total;
        AddSaturated(total, c.n);
        EXPECT_EQ(total, c.want) << c.total << " + " << c.n;
    }
}
