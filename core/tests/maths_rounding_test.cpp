#include "core/maths.h"

#include <gtest/gtest.h>

// A rotation matrix made from a quaternion keeps float entries: applying it
// rounds each entry to float first. An optimiser that kept the entries in
// double gave other bits here (0x1.e4894cp-3, 0x1.2eb824p+0), so optimised
// and unoptimised builds walked creatures apart.
TEST(MathsRounding, AQuaternionsMatrixAppliedRoundsItsEntriesToFloat)
{
    volatile float qz = 0x1.fa604ap-1f, qw = 0x1.2eb6bcp-3f, dx = 0x1.e96068p-4f, dy = -0x1.33333p+0f;
    const quat_t q(0, 0, qz, qw);
    mat4_t m;
    q.QuatToMatrix(m);
    const vec3_t r = m.Mat4RotateVector(vec3_t(dx, dy, 0));
    EXPECT_EQ(r.x, 0x1.e4894ep-3f);
    EXPECT_EQ(r.y, 0x1.2eb822p+0f);
    EXPECT_EQ(r.z, 0.0f);
}
