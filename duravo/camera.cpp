/*
 * Builds rotation matrices and places, moves, reads and views a renderer camera whose matrix is a
 * raw array of 16 floats, copied to and from mat4_t. CameraBuildView turns an object's world
 * matrix into the view by inverting it and re-normalising the axes. LoadViewMatrix then sends that
 * matrix, with the camera's scale applied, to GL when a context exists. The CAMERA_ functions wrap
 * a renderer's camera after a null check, and only CAMERA_SetCamera on g_Renderer also loads the
 * matrix.
 */
#include "duravo/camera.h"

#include "core/log.h"
#include "duravo/bone.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "render/gl_dispatch.h"

#include <cstring>

namespace {

// Degrees to radians with the engine's own float factor.
float Rad(float degrees) { return degrees * kDegToRad; }

} // namespace

// Column 1 becomes (0, c, s) and column 2 becomes (0, -s, c); at 90 degrees the y axis therefore
// maps onto z.
mat4_t RotationMatrixX(float degrees)
{
    const float a = Rad(degrees);
    const float c = CosF(a), s = SinF(a);
    mat4_t m;
    m.m[5] = c;
    m.m[10] = c;
    m.m[6] = s;
    m.m[9] = -s;
    return m;
}

mat4_t RotationMatrixY(float degrees)
{
    const float a = Rad(degrees);
    const float c = CosF(a), s = SinF(a);
    mat4_t m;
    m.m[0] = c;
    m.m[10] = c;
    m.m[2] = -s;
    m.m[8] = s;
    return m;
}

mat4_t RotationMatrixZ(float degrees)
{
    const float a = Rad(degrees);
    const float c = CosF(a), s = SinF(a);
    mat4_t m;
    m.m[0] = c;
    m.m[5] = c;
    m.m[1] = s;
    m.m[4] = -s;
    return m;
}

mat4_t EulerRotationMatrix(const vec3_t& degrees)
{
    // Each rotation multiplies from the left, x first.
    mat4_t m = RotationMatrixX(degrees.x);
    // Since each factor goes on the left, the result is Rz * Ry * Rx, so a point is turned about x
    // first, then y, then z.
    RotationMatrixY(degrees.y).Mat4Multiply(m, m);
    RotationMatrixZ(degrees.z).Mat4Multiply(m, m);
    return m;
}

mat4_t CameraMatrix(const CZCamera& camera)
{
    mat4_t m;
    std::memcpy(m.m, camera.matrix, sizeof m.m);
    return m;
}

void SetCameraMatrix(CZCamera& camera, const mat4_t& m) { std::memcpy(camera.matrix, m.m, sizeof m.m); }

// Placing the rotation between a move to point and the move back makes point, rather than the
// origin, the pivot of the turn.
void CameraRotateAD(CZCamera& camera, const vec3_t& axis, const vec3_t& point, float angle)
{
    mat4_t m = CameraMatrix(camera);
    m.Mat4Translate(point.x, point.y, point.z);
    m.Mat4RotateAxisAngle(angle, axis.x, axis.y, axis.z);
    m.Mat4Translate(-point.x, -point.y, -point.z);
    SetCameraMatrix(camera, m);
}

// Element 14 is the z part of the translation, so this shifts the camera by d along z and leaves
// its rotation unchanged.
void CameraMoveFVD(CZCamera& camera, float d) { camera.matrix[14] += d; }

void CameraPlace(CZCamera& camera, float fov, const vec3_t& position, const vec3_t& angles)
{
    mat4_t m = EulerRotationMatrix(angles);
    m.m[12] = position.x;
    m.m[13] = position.y;
    m.m[14] = position.z;
    SetCameraMatrix(camera, m);
    camera.fov = fov;
}

float CameraGet(const CZCamera& camera, vec3_t& position, vec3_t& angles)
{
    const mat4_t m = CameraMatrix(camera);
    position = vec3_t(m.m[12], m.m[13], m.m[14]);
    vec3_t radians;
    MatrixToEuler(m, radians);
    // At the poles MatrixToEuler fixes the pitch and returns z as 0, and those values are what the
    // caller gets.
    angles = radians * 57.295776f;
    return camera.fov;
}

void CameraBuildView(CZCamera& camera, const mat4_t& world)
{
    mat4_t v;
    world.InvertRigidMatrix(v);
    // The axes are taken from the rows of the inverted rotation and normalised, so any scale in
    // the object's matrix does not reach the view. x is rebuilt as y cross z, and each axis is
    // then written back into the same row.
    vec3_t z(v.m[2], v.m[6], v.m[10]);
    z.normalize();
    vec3_t y(v.m[1], v.m[5], v.m[9]);
    y.normalize();
    const vec3_t x = y.Cross(z);
    float* m = camera.matrix;
    m[0] = x.x;
    m[4] = x.y;
    m[8] = x.z;
    m[1] = y.x;
    m[5] = y.y;
    m[9] = y.z;
    m[2] = z.x;
    m[6] = z.y;
    m[10] = z.z;
    m[12] = v.m[12];
    m[13] = v.m[13];
    m[14] = v.m[14];
}

// Bone 0's pose is rebuilt from its own position, rotation and scale with the scale applied after
// the rotation, so the parent bone and the stored bone matrix are not used.
bool BoneZeroWorldMatrix(const CZGameObject* object, mat4_t& world)
{
    if (!object || object->bone_count < 1 || !object->bones)
        return false;
    const CZBone& b = object->bones[0];
    mat4_t s;
    s.m[0] = b.scale.x;
    s.m[5] = b.scale.y;
    s.m[10] = b.scale.z;
    mat4_t r;
    b.rotation.QuatToMatrix(r);
    s.Mat4Multiply(world, r);
    world.m[12] = b.position.x;
    world.m[13] = b.position.y;
    world.m[14] = b.position.z;
    return true;
}

mat4_t CameraLoadedMatrix(const CZCamera& camera)
{
    mat4_t m = CameraMatrix(camera);
    // A scale of exactly 1 returns the stored matrix unchanged. Otherwise the scale is multiplied
    // in, and the x and y of the translation are scaled as well.
    if (camera.scale == 1.0f)
        return m;
    mat4_t s;
    s.m[0] = camera.scale;
    s.m[5] = camera.scale;
    s.m[10] = camera.scale;
    m.Mat4MultiplyAssign(s);
    m.m[12] *= camera.scale;
    m.m[13] *= camera.scale;
    return m;
}

void BuildViewMatrix(const mat4_t& world)
{
    CameraBuildView(g_Renderer.camera, world);
    LoadViewMatrix();
}

void LoadViewMatrix()
{
    // Without a live context or a loaded glLoadMatrixf entry point this does nothing, even though
    // the camera matrix has already been updated.
    if (!g_RenderState.contextLive || !g_GL.glLoadMatrixf)
        return;
    const mat4_t m = CameraLoadedMatrix(g_Renderer.camera);
    g_GL.glLoadMatrixf(m.m);
}

void SetRendererCamera(const CZCamera& camera)
{
    // A camera record read from the scene takes precedence over the argument.
    if (g_Scene && g_Scene->camera_read)
        g_Renderer.camera = g_Scene->camera;
    else
        g_Renderer.camera = camera;
}

void CAMERA_RotateAD(CZRenderer* self, vec3_t axis, vec3_t point, float angle)
{
    if (self)
        CameraRotateAD(self->camera, axis, point, angle);
}

void CAMERA_MoveFVD(CZRenderer* self, float d)
{
    if (self)
        CameraMoveFVD(self->camera, d);
}

void CAMERA_SetCamera(CZRenderer* self, CZGameObject* obj)
{
    mat4_t world;
    // A null renderer and an object without bones both lead to the same log line.
    if (!self || !BoneZeroWorldMatrix(obj, world)) {
        WriteLog("CAMERA.SetCamera: the object has no bones");
        return;
    }
    CameraBuildView(self->camera, world);
    if (self == &g_Renderer)
        LoadViewMatrix();
}

void CAMERA_PlaceCamera(CZRenderer* self, float fov, vec3_t position, vec3_t angles)
{
    if (self)
        CameraPlace(self->camera, fov, position, angles);
}

double CAMERA_GetCamera(CZRenderer* self, vec3_t& position, vec3_t& angles)
{
    if (!self)
        return 0.0;
    return double(CameraGet(self->camera, position, angles));
}
