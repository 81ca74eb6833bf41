// The geometry helpers of the views: the sun's frame of the projected shadow
// and polygon clipping against planes.
#include "render/material_pass.h"
#include "render/shadow.h"

#include <gtest/gtest.h>

namespace {

TEST(ShadowFrame, UpVectorAndTextureMatrix)
{
    const vec3_t down = ShadowUpVector(vec3_t(0, 0, -1));
    EXPECT_FLOAT_EQ(down.x, -1.0f);
    EXPECT_FLOAT_EQ(down.z, 0.0f);
    // Turned about y a light along y stays parallel: another axis is taken.
    const vec3_t alongY = ShadowUpVector(vec3_t(0, -1, 0));
    EXPECT_GT(alongY.Cross(vec3_t(0, -1, 0)).Len(), 0.5f);

    const mat4_t t = ShadowTextureMatrix(mat4_t(), mat4_t());
    const vec3_t o = vec3_t(0, 0, 0).Transform(t);
    const vec3_t one = vec3_t(1, -1, 1).Transform(t);
    EXPECT_FLOAT_EQ(o.x, 0.5f);
    EXPECT_FLOAT_EQ(o.z, 0.5f);
    EXPECT_FLOAT_EQ(one.x, 1.0f);
    EXPECT_FLOAT_EQ(one.y, 0.0f);
}

TEST(PolygonClipping, QuadsAgainstPlanes)
{
    const vec3_t square[4] = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
    vec3_t out[8];
    // Keeps the half x <= 1: two points kept, two added.
    EXPECT_EQ(ClipPolygonByPlane(plane_t{-1, 0, 0, 1}, 4, square, out, 8), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_LE(out[i].x, 1.0f);
    // A corner cut off: five points.
    EXPECT_EQ(ClipPolygonByPlane(plane_t{-1, -1, 0, 3}, 4, square, out, 8), 5);
    // Wholly in front, wholly behind.
    EXPECT_EQ(ClipPolygonByPlane(plane_t{1, 0, 0, 5}, 4, square, out, 8), 4);
    EXPECT_EQ(ClipPolygonByPlane(plane_t{1, 0, 0, -5}, 4, square, out, 8), 0);
    // The output never passes its capacity.
    EXPECT_EQ(ClipPolygonByPlane(plane_t{-1, -1, 0, 3}, 4, square, out, 3), 3);

    // Four planes; a quad behind the first stops the clipping early.
    const plane_t box[4] = {{1, 0, 0, 0}, {-1, 0, 0, 1}, {0, 1, 0, 0}, {0, -1, 0, 1}};
    EXPECT_EQ(ClipPolygonByPlanes(box, square, out), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_LE(out[i].x, 1.0f);
        EXPECT_LE(out[i].y, 1.0f);
    }
    const vec3_t behind[4] = {{-5, 0, 0}, {-4, 0, 0}, {-4, 1, 0}, {-5, 1, 0}};
    EXPECT_LT(ClipPolygonByPlanes(box, behind, out), 3);

    const plane_t cube[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    EXPECT_TRUE(PointInsidePlanes(vec3_t(0, 0, 0), cube));
    EXPECT_FALSE(PointInsidePlanes(vec3_t(1, 0, 0), cube)); // on a plane is not inside
    EXPECT_FALSE(PointInsidePlanes(vec3_t(0, 0, 2), cube));
    const vec4_t v = MakeVec4(vec3_t(1, 2, 3), 4);
    EXPECT_EQ(Vec4W(v), 4.0f);
    EXPECT_EQ(Vec4Xyz(v).y, 2.0f);
}

} // namespace
