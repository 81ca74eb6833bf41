// The camera record, the view built from a camera world matrix, the matrix
// handed to GL and the CAMERA script functions.

#include "duravo/camera.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Reports the index of every element outside the tolerance; a tolerance of 0 demands exact
// equality.
void ExpectMatrixNear(const float* a, const float* b, float tolerance = 1e-5f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "element " << i;
}

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Writes only elements 12-14; the expected views below treat the rest of the default matrix as
// identity.
mat4_t Translation(const vec3_t& t)
{
    mat4_t m;
    m.m[12] = t.x;
    m.m[13] = t.y;
    m.m[14] = t.z;
    return m;
}

} // namespace

TEST(Camera, AFreshRecordIsTheIdentityViewWithScaleOneAndFov55)
{
    const CZCamera c;
    ExpectMatrixNear(c.matrix, kIdentity, 0.0f);
    EXPECT_EQ(c.scale, 1.0f);
    EXPECT_EQ(c.fov, 55.0f);
}

TEST(Camera, RotationMatricesWriteTheirElements)
{
    // At 90 degrees cos is 0 and sin 1, so the checked elements fix each axis's layout and signs,
    // e.g. X puts +1 at 6 and -1 at 9.
    const mat4_t x = RotationMatrixX(90.0f), y = RotationMatrixY(90.0f), z = RotationMatrixZ(90.0f);
    EXPECT_NEAR(x.m[6], 1.0f, 1e-6f);
    EXPECT_NEAR(x.m[9], -1.0f, 1e-6f);
    EXPECT_NEAR(y.m[2], -1.0f, 1e-6f);
    EXPECT_NEAR(y.m[8], 1.0f, 1e-6f);
    EXPECT_NEAR(z.m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(z.m[4], -1.0f, 1e-6f);
    // Rz x Ry x Rx: x is applied first.
    const mat4_t e = EulerRotationMatrix(vec3_t(30.0f, 40.0f, 50.0f));
    mat4_t expected = RotationMatrixZ(50.0f);
    expected.Mat4MultiplyAssign(RotationMatrixY(40.0f));
    expected.Mat4MultiplyAssign(RotationMatrixX(30.0f));
    ExpectMatrixNear(e.m, expected.m, 1e-6f);
}

TEST(Camera, PlaceThenGetGivesBackPositionAnglesAndFov)
{
    // The angles include a pitch near 89 and large yaws. Angles get back within 1e-3 after the
    // trip through the matrix, while the position must come back exactly.
    const vec3_t angles[] = {{10, 20, 30}, {-45, 60, 170}, {0, 0, 0}, {89, -30, -120}};
    for (const vec3_t& a : angles) {
        CZCamera c;
        c.scale = 3.0f;
        CameraPlace(c, 70.0f, vec3_t(1, 2, 3), a);
        EXPECT_EQ(c.scale, 3.0f);
        vec3_t p, back;
        EXPECT_EQ(CameraGet(c, p, back), 70.0f);
        EXPECT_EQ(p.x, 1.0f);
        EXPECT_EQ(p.y, 2.0f);
        EXPECT_EQ(p.z, 3.0f);
        EXPECT_NEAR(back.x, a.x, 1e-3f);
        EXPECT_NEAR(back.y, a.y, 1e-3f);
        EXPECT_NEAR(back.z, a.z, 1e-3f);
    }
}

TEST(Camera, MoveChangesOnlyTheEyeDepth)
{
    CZCamera c;
    CameraPlace(c, 55.0f, vec3_t(5, 6, 7), vec3_t(10, 20, 30));
    CZCamera before = c;
    // Moving forward by 10 adds exactly 10 to element 14 and leaves the other 15 elements
    // unchanged.
    CameraMoveFVD(c, 10.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c.matrix[i], i == 14 ? before.matrix[i] + 10.0f : before.matrix[i]);
}

TEST(Camera, RotateAboutAPointOnItsAxisKeepsThatPoint)
{
    CZCamera c;
    CameraRotateAD(c, vec3_t(0, 0, 1), vec3_t(10, 0, 0), 90.0f);
    // The point (10, 0, 0) stays where it was.
    const vec3_t p = vec3_t(10, 0, 0).Transform(CameraMatrix(c));
    EXPECT_NEAR(p.x, 10.0f, 1e-4f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    // The origin turns about it.
    const vec3_t o = vec3_t(0, 0, 0).Transform(CameraMatrix(c));
    // The origin lies 10 units from the pivot along -x; a quarter turn about z puts it at (10,
    // -10).
    EXPECT_NEAR(o.x, 10.0f, 1e-4f);
    EXPECT_NEAR(o.y, -10.0f, 1e-4f);
}

TEST(Camera, ScaleTwoDoublesRotationAndXYTranslation)
{
    CZCamera c;
    CameraPlace(c, 55.0f, vec3_t(1, 2, 3), vec3_t(0, 0, 0));
    c.scale = 2.0f;
    const mat4_t m = CameraLoadedMatrix(c);
    // Scale 2 doubles the rotation diagonal and the x, y translation (1, 2 become 2, 4), but z
    // stays 3 and element 15 stays 1.
    EXPECT_EQ(m.m[0], 2.0f);
    EXPECT_EQ(m.m[5], 2.0f);
    EXPECT_EQ(m.m[10], 2.0f);
    EXPECT_EQ(m.m[12], 2.0f);
    EXPECT_EQ(m.m[13], 4.0f);
    EXPECT_EQ(m.m[14], 3.0f);
    EXPECT_EQ(m.m[15], 1.0f);
    c.scale = 1.0f;
    // At scale 1 the loaded matrix is bitwise the record's own.
    EXPECT_EQ(std::memcmp(CameraLoadedMatrix(c).m, c.matrix, sizeof c.matrix), 0);
}

TEST(Camera, ViewOfAPureTranslationIsItsNegation)
{
    CZCamera c;
    CameraBuildView(c, Translation(vec3_t(3, -4, 5)));
    // The view of a pure translation (3, -4, 5) is its inverse, translation (-3, 4, -5).
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -3, 4, -5, 1};
    ExpectMatrixNear(c.matrix, expected, 0.0f);
    // A rotated world gives the inverse rotation.
    mat4_t world = EulerRotationMatrix(vec3_t(0, 0, 90));
    world.m[12] = 10.0f;
    CameraBuildView(c, world);
    // The world origin of the rotated camera, (10, 0, 0), must map to the view origin.
    const vec3_t eye = vec3_t(10, 0, 0).Transform(CameraMatrix(c));
    EXPECT_NEAR(eye.Len(), 0.0f, 1e-5f);
}

TEST(Camera, SetCameraFromBoneZeroEqualsTheTranslationView)
{
    CZGameObject obj;
    obj.SetBoneCount(2);
    obj.bones[0].position = vec3_t(7, 8, 9);
    CZRenderer renderer;
    CAMERA_SetCamera(&renderer, &obj);
    CZCamera expected;
    CameraBuildView(expected, Translation(vec3_t(7, 8, 9)));
    ExpectMatrixNear(renderer.camera.matrix, expected.matrix, 0.0f);
    // An object without bones is refused, the view stays.
    CZGameObject bare;
    CAMERA_SetCamera(&renderer, &bare);
    CAMERA_SetCamera(&renderer, nullptr);
    ExpectMatrixNear(renderer.camera.matrix, expected.matrix, 0.0f);
    // The script forms reach the renderer's record.
    CAMERA_PlaceCamera(&renderer, 40.0f, vec3_t(1, 1, 1), vec3_t(0, 0, 0));
    CAMERA_MoveFVD(&renderer, 2.0f);
    vec3_t p, a;
    // The placed fov of 40 comes back, and z is 1 plus the forward move of 2, which gives 3.
    EXPECT_EQ(CAMERA_GetCamera(&renderer, p, a), 40.0);
    EXPECT_EQ(p.z, 3.0f);
}

TEST(Camera, TheSceneFilesCameraWinsOnceRead)
{
    CZScene scene;
    // Sets the global scene and renderer; both are reset at the end so later tests see the
    // defaults.
    g_Scene = &scene;
    CZCamera mine;
    mine.fov = 33.0f;
    SetRendererCamera(mine);
    EXPECT_EQ(g_Renderer.camera.fov, 33.0f);
    scene.camera.fov = 66.0f;
    scene.camera_read = 1;
    // Once the scene's camera has been read, the scene's record replaces the one passed in.
    SetRendererCamera(mine);
    EXPECT_EQ(g_Renderer.camera.fov, 66.0f);
    g_Scene = nullptr;
    g_Renderer.camera = CZCamera{};
}
