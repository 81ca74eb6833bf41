#pragma once
// Camera operations: the camera record (`CZCamera`, the renderer's current
// camera and the scene file's camera), the view built from a camera object's
// bone, the matrix handed to GL, and the functions of the `CAMERA` script type,
// whose `this` is the renderer object.
//
// Camera objects have two bones: bone 0 is the pivot the camera controllers
// move and turn, bone 1 the eye; the scene tick builds the view from bone 1's
// world matrix every frame.

#include "core/maths.h"
#include "render/renderer.h"

class CZGameObject;

// The standard right-handed rotations about one axis, angle in degrees.
mat4_t RotationMatrixX(float degrees);
mat4_t RotationMatrixY(float degrees);
mat4_t RotationMatrixZ(float degrees);
// Rz(angles.z) x Ry(angles.y) x Rx(angles.x).
mat4_t EulerRotationMatrix(const vec3_t& degrees);

// The record's matrix as a mat4_t, and back.
mat4_t CameraMatrix(const CZCamera& camera);
void SetCameraMatrix(CZCamera& camera, const mat4_t& m);

// --- operations on one record --------------------------------------------

// matrix = matrix x T(point) x R(axis, angle) x T(-point); the axis is used
// as given, the angle in degrees.
void CameraRotateAD(CZCamera& camera, const vec3_t& axis, const vec3_t& point, float angle);
// Moves the eye along its line of sight: adds d to element 14.
void CameraMoveFVD(CZCamera& camera, float d);
// matrix = Rz x Ry x Rx of the angles (degrees) with the position as its
// translation; the field of view is stored; the scale is kept.
void CameraPlace(CZCamera& camera, float fov, const vec3_t& position, const vec3_t& angles);
// The translation and the Euler angles (degrees) of the matrix; returns the
// field of view. PlaceCamera with the results rebuilds the same matrix (away
// from the poles).
float CameraGet(const CZCamera& camera, vec3_t& position, vec3_t& angles);
// The view of a camera whose world matrix is `world`: its rigid inverse, with
// the rows of the rotation normalised (x = y x z). Elements 3, 7, 11 and 15
// are kept.
void CameraBuildView(CZCamera& camera, const mat4_t& world);
// The world matrix of an object's bone 0 from its own fields: scale x
// rotation, with the bone's position as translation. False for an object
// without bones.
bool BoneZeroWorldMatrix(const CZGameObject* object, mat4_t& world);
// The matrix GL is given: the record's matrix, or with a scale other than 1
// the matrix times diag(scale, scale, scale, 1) with elements 12 and 13
// scaled once more.
mat4_t CameraLoadedMatrix(const CZCamera& camera);

// --- the renderer's current camera ----------------------------------------

// Sets the current camera's view from a camera world matrix and loads it.
void BuildViewMatrix(const mat4_t& world);
// Hands the current camera's matrix to GL (when a context is live).
void LoadViewMatrix();
// The current camera becomes a copy of `camera`, or of the scene's camera
// when the scene has read a `camera` element from its file.
void SetRendererCamera(const CZCamera& camera);

// --- the CAMERA script functions (self is the renderer object) --------------

void CAMERA_RotateAD(CZRenderer* self, vec3_t axis, vec3_t point, float angle);
void CAMERA_MoveFVD(CZRenderer* self, float d);
// The view from the object's bone 0; an object without bones is refused.
void CAMERA_SetCamera(CZRenderer* self, CZGameObject* obj);
void CAMERA_PlaceCamera(CZRenderer* self, float fov, vec3_t position, vec3_t angles);
double CAMERA_GetCamera(CZRenderer* self, vec3_t& position, vec3_t& angles);
