/*
 * Turns the cursor and the controller into a world-space pick ray, a hovered object and the
 * messages posted to it, once per frame. UpdateMousePointer moves and clamps the cursor by the
 * direction-pad keys, then calls PickRay, which rebuilds pick_frustum and sets g_PickOrigin and
 * g_PickPoint, then HoverTest, which uses that ray when no interface object is under the cursor.
 * HoverTest must therefore run after PickRay in the same frame. WindowHasArea gates both steps and
 * keeps empty_window so that an empty window is logged once per change. SendPointerEvent and
 * OnPointerKey post straight to the scene.
 */
#include "duravo/mouse_pointer.h"

#include "core/keys.h"
#include "core/log.h"
#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/message.h"
#include "duravo/ray_query.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "platform/input.h"
#include "render/renderer.h"

#include <cmath>
#include <cstring>

CZMousePointer g_MousePointer;
// When the window has no area PickRay returns early, so these keep the ray of the last frame that
// had one.
vec3_t g_PickPoint;
vec3_t g_PickOrigin;

namespace {

// Key codes of the controller's direction pad and its first button.
constexpr int kControllerUp = 96;
constexpr int kControllerDown = 97;
constexpr int kControllerLeft = 98;
constexpr int kControllerRight = 99;
constexpr int kController1 = 250;
constexpr uint32_t kEscape = 27;

// The running key no candidate reaches.
constexpr float kNoKey = 100000.0f;

// Messages carry floats in integer fields; memcpy copies the bits where a pointer cast would break
// aliasing rules.
int32_t FloatBits(float f)
{
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i;
}

// The projection of the pick: the camera's vertical field of view, aspect
// 4/3, near 1, far 220000, as the GL perspective call builds it.
mat4_t PickProjection(float fovDegrees)
{
    // The layout puts -z into w through m[11]. With fov 90, f = 1/tan(45°) = 1, so m[0] = 0.75 and
    // m[5] = 1; m[10] = -220001/219999 and m[14] = -440000/219999.
    const double nearZ = 1.0, farZ = 220000.0, aspect = 1.3333333333333333;
    const double f = 1.0 / std::tan(double(fovDegrees) * 3.14159265358979323846 / 360.0);
    mat4_t m;
    for (float& v : m.m)
        v = 0.0f;
    m.m[0] = float(f / aspect);
    m.m[5] = float(f);
    m.m[10] = float((farZ + nearZ) / (nearZ - farZ));
    m.m[11] = -1.0f;
    m.m[14] = float(2.0 * farZ * nearZ / (nearZ - farZ));
    return m;
}

// The distance along the unit axis e from p to the plane, -1 when the axis
// runs parallel to it.
float DistanceAlong(const plane_t& pl, const vec3_t& p, const vec3_t& e)
{
    // Solving n·(p + t·e) + d = 0 gives t = -(n·p + d)/(n·e). A zero denominator means the axis is
    // parallel to the plane.
    const float ne = pl.a * e.x + pl.b * e.y + pl.c * e.z;
    if (ne == 0.0f)
        return -1.0f;
    return -(pl.a * p.x + pl.b * p.y + pl.c * p.z + pl.d) / ne;
}

bool WindowHasArea(CZMousePointer& mp)
{
    const int w = mp.extent.right - mp.extent.left;
    const int h = mp.extent.bottom - mp.extent.top;
    const bool empty = w <= 0 || h <= 0;
    // The log fires only when the window changes from having an area to having none. Without the
    // flag, a minimised window would log every frame.
    if (empty && !mp.empty_window)
        WriteLogParams("Mouse pointer: the window is %d x %d pixels, no pick until it has an area", w, h);
    mp.empty_window = empty;
    return !empty;
}

void PostFrom(CZScene& scene, const message& rec, CZGameObject* target, int32_t code)
{
    // Each call copies rec, so every message carries the same hover coordinates and differs only
    // in target and id.
    message m = rec;
    m.p_target = HandleOf(target);
    m.message_id = code;
    scene.PostMessage(m);
}

} // namespace

void PickRay(int x, int y)
{
    CZMousePointer& mp = g_MousePointer;
    if (!WindowHasArea(mp))
        return;
    const RECT& r = mp.extent;
    const float w = float(r.right - r.left);
    const float h = float(r.bottom - r.top);

    // The same position is mapped into the 1024 x 768 screen. For a window 800 x 600 at the
    // origin, x = 400 and y = 150 give (512, 576).
    if (g_Scene)
        SceneSetCursorPosition(*g_Scene, float(x - r.left) * 1024.0f / w, float(r.bottom - y) * 768.0f / h);

    const CZCamera& cam = g_Renderer.camera;
    // Only the projection goes in, so the planes are in camera space; the view matrix is applied
    // at the end.
    ExtractFrustumPlanes(mp.pick_frustum, PickProjection(cam.fov));

    // Both values are -1 at the left or top pixel and 0 at the centre: w = 800, x = 400 gives a =
    // 0.
    const float a = 2.0f * (float(x - r.left) - 0.5f * w) / w;
    const float b = 2.0f * (float(y - r.top) - 0.5f * h) / h;

    const plane_t& nearPlane = mp.pick_frustum.planes[5];
    const float D = nearPlane.d;
    // This is the point of planes[5] nearest the eye, -d along its normal, which holds for a unit
    // normal.
    const vec3_t o(-D * nearPlane.a, -D * nearPlane.b, -D * nearPlane.c);
    const float sx = 2.0f * DistanceAlong(mp.pick_frustum.planes[0], o, vec3_t(1.0f, 0.0f, 0.0f));
    const float sy = 2.0f * DistanceAlong(mp.pick_frustum.planes[2], o, vec3_t(0.0f, 1.0f, 0.0f));
    // The side offsets and the depth are both doubled. By similar triangles, P stays on the line
    // from the eye through the cursor's spot on that plane.
    vec3_t P(a * sx, b * sy, 2.0f * D);
    // The camera record's aspect value (1 unless a scale was loaded with the
    // view); a zero value leaves the point as it is.
    if (cam.scale != 0.0f)
        P = P / cam.scale;

    mat4_t view;
    std::memcpy(view.m, cam.matrix, sizeof view.m);
    const vec3_t right = view.Mat4GetRow0();
    const vec3_t up = view.Mat4GetRow1();
    const vec3_t back = view.Mat4GetRow2();
    const vec3_t eye = view.Mat4InverseRotateVector(view.Matrix4GetTranslation()) * -1.0f;
    g_PickPoint = eye + right * P.x + up * P.y + back * P.z;
    g_PickOrigin = eye;
}

void HoverTest()
{
    CZMousePointer& mp = g_MousePointer;
    CZScene* scene = g_Scene;
    if (!scene || !WindowHasArea(mp))
        return;
    const RECT& r = mp.extent;
    const float cx = float(mp.x - r.left) / float(r.right - r.left) * 1024.0f;
    // This matches PickRay's mapping: with bottom 600, top 0 and y = 150, (150-600)/(0-600)·768 =
    // 576.
    const float cy = float(mp.y - r.bottom) / float(r.top - r.bottom) * 768.0f;
    message rec{};
    rec.lparam = FloatBits(cx);
    // The default payload is the cursor, so a kept hover still posts coordinates.
    rec.rparam = FloatBits(cy);

    CZGameObject* old = scene->HoverObject();
    // A nonzero hover_active keeps the previous object without a search. It is cleared when
    // nothing is hovered, so that a search runs.
    if (!old)
        scene->hover_active = 0;
    CZGameObject* hovered = old;
    if (!scene->hover_active) {
        hovered = nullptr;
        // The lowest key wins. The comparison is strict, so on a tie the earlier object in the
        // list stays.
        float best = kNoKey;
        const SceneObjectList& list = scene->interface_objects;
        for (int32_t i = 0; i < list.Count(); ++i) {
            CZGameObject* obj = list[i];
            if (!obj->selectable || obj->bone_count < 1)
                continue;
            const CZBone& b0 = obj->bones[0];
            // An object wholly off the screen is neither drawn nor brought up
            // to date by the interface pass: its matrix may still say where
            // it was, so it cannot be under the cursor.
            if (InterfaceBoxOffScreen(b0))
                continue;
            const vec3_t q = b0.matrix.Mat4InverseTransformPoint(cx, cy, 0.0f) - b0.center;
            // The cursor is taken into the bone's frame around its center. bbox.x and bbox.y act
            // as half-widths: |q.x| = bbox.x still counts as a hit.
            if (std::fabs(q.x) > b0.bbox.x || std::fabs(q.y) > b0.bbox.y)
                continue;
            const float key = b0.position.z + b0.center.z;
            if (!(key < best))
                continue;
            const CZLink* first = obj->GetChild();
            if (first && first->GetObjectClass() == OBJ_INTERFACE_LOD) {
                // An interface model counts only where its geometry is under
                // the cursor; a hit competes by its key like a plane.
                float distance = kNoKey;
                vec3_t hit;
                // The segment runs from z 2000 down to -1000 at the cursor. A negative result is a
                // miss, so best and hovered keep their values.
                if (RayTestRoomObjects(obj, vec3_t(cx, cy, 2000.0f), vec3_t(cx, cy, -1000.0f), &distance, &hit) >=
                    0) {
                    best = key;
                    hovered = obj;
                    rec.lparam = FloatBits(hit.x);
                    rec.rparam = FloatBits(hit.y);
                    rec.i[0] = FloatBits(hit.z);
                }
            } else {
                best = key;
                hovered = obj;
                rec.lparam = FloatBits(cx);
                rec.rparam = FloatBits(cy);
                rec.i[0] = 0;
            }
        }
        if (!hovered) {
            // This fallback runs only when no interface object matched. A zero-length ray skips
            // it.
            vec3_t dir = g_PickPoint - g_PickOrigin;
            const float len = dir.Len();
            if (len > 0.0f) {
                dir = dir / len;
                vec3_t point;
                int32_t bone = 0, tri = -1;
                hovered = SceneGetRayCollision(*scene, g_PickOrigin, dir, point, bone, tri, nullptr, 100000.0f, false,
                                               RAYMASK_SELECTABLE);
                if (hovered) {
                    rec.lparam = FloatBits(point.x);
                    rec.rparam = FloatBits(point.y);
                    rec.i[0] = FloatBits(point.z);
                }
            }
        }
        scene->SetHoverObject(hovered);
    }

    // EM_MOUSEOVER goes out every frame the object stays hovered. Focus messages go out only on a
    // change, the old object losing focus before the new one gains it, and double clicks are
    // reset.
    if (hovered)
        PostFrom(*scene, rec, hovered, EM_MOUSEOVER);
    if (hovered != old) {
        if (old)
            PostFrom(*scene, rec, old, EM_KILLFOCUS);
        if (hovered)
            PostFrom(*scene, rec, hovered, EM_SETFOCUS);
        ResetMouseDoubleClicks();
    }
}

void UpdateMousePointer()
{
    CZMousePointer& mp = g_MousePointer;
    const int oldX = mp.x, oldY = mp.y;
    // A frame 40 apart moves the cursor 10 pixels. Any gap under 8 still moves it 1 pixel.
    int step = int(float(g_FrameTime - g_LastFrameTime) * 0.25f);
    if (step < 1)
        step = 1;
    // The key's value scales the step. Up adds to y because y counts upward from the bottom edge.
    if (const int k = keys[kControllerUp])
        mp.y += k * step;
    if (const int k = keys[kControllerDown])
        mp.y -= k * step;
    if (const int k = keys[kControllerLeft])
        mp.x -= k * step;
    if (const int k = keys[kControllerRight])
        mp.x += k * step;
    if (mp.x != oldX || mp.y != oldY) {
        const int w = mp.extent.right - mp.extent.left;
        const int h = mp.extent.bottom - mp.extent.top;
        // Clamping happens only after a controller move. Positions set elsewhere are used as they
        // are.
        mp.x = mp.x < 0 ? 0 : (mp.x > w - 1 ? w - 1 : mp.x);
        mp.y = mp.y < 0 ? 0 : (mp.y > h - 1 ? h - 1 : mp.y);
        if (w > 0 && h > 0) {
            // The system cursor follows inside the window (client pixels,
            // y down), never at window coordinates taken as screen ones.
            mp.warp_x = mp.x;
            // This flips to y down: with h = 600, y = 0 warps to 600 and y = 599 to 1.
            mp.warp_y = h - mp.y;
            ++mp.warp_count;
            WarpCursorInWindow(mp.window, mp.warp_x, mp.warp_y);
        }
    }

    // The pick ray is refreshed even with the cursor disabled. Only the hover test is skipped.
    PickRay(mp.x, mp.y);
    if (g_Scene && g_Scene->cursor_type != CUR_DISABLE)
        HoverTest();

    // Only edges count: a held button sends nothing after its first frame.
    if (keys[kController1] && !prevkeys[kController1])
        SendPointerEvent(EM_LBUTTONDOWN);
    else if (!keys[kController1] && prevkeys[kController1])
        SendPointerEvent(EM_LBUTTONUP);
}

void SendPointerEvent(int code)
{
    CZScene* scene = g_Scene;
    if (!scene || scene->cursor_type == CUR_DISABLE)
        return;
    // The time is recorded even when nothing is hovered and no message is posted.
    g_MousePointer.last_event_time = g_FrameTime;
    if (CZGameObject* hovered = scene->HoverObject())
        scene->PostMessage(HandleOf(hovered), code);
}

void OnPointerKey(uint32_t virtualKey)
{
    if (virtualKey != kEscape || !g_Scene)
        return;
    // The target is named, not a handle, so any object named mainmenu receives it.
    message m = MakeMessage(kNullHandle, EM_NOTIFY, 0);
    std::strcpy(m.targetname, "mainmenu");
    g_Scene->PostMessage(m);
}
