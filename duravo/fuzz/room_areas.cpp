// Fuzz target: the rooms of untrusted scene-file text (`area_objects` with
// planes, portals and AI areas, and the `room` lists of static objects), then
// the queries that walk them: the room of a point, the camera room, the
// index build, a portal walk, a ray and a sphere.

#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/portal_visibility.h"
#include "duravo/room_set.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each plane is first given through the origin and then moved to the eye by d -= n·eye. With eye
// (100,0,0), plane 4 gets d = 5000 + 100 = 5100, which puts it at x = 5100, 5000 ahead of the eye.
// Plane 5 gets d = -1 - 100 = -101, which puts it at x = 101.
CZFrustum ViewFrom(const vec3_t& eye)
{
    // A 90-degree view along +x with far plane 5000.
    CZFrustum f;
    f.planes[0] = {-0.70710677f, -0.70710677f, 0, 0};
    f.planes[1] = {0.70710677f, -0.70710677f, 0, 0};
    f.planes[2] = {0.70710677f, 0, -0.70710677f, 0};
    f.planes[3] = {0.70710677f, 0, 0.70710677f, 0};
    f.planes[4] = {-1, 0, 0, 5000};
    f.planes[5] = {1, 0, 0, -1};
    for (plane_t& p : f.planes)
        p.d -= p.a * eye.x + p.b * eye.y + p.c * eye.z;
    f.eye = eye;
    return f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool quiet = (SetLogEcho(false), true);
    (void)quiet;
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    CZXmlTree tree;
    tree.Parse(text.data());
    // g_Rooms is global, so rooms left by the previous input are dropped before this text is read.
    g_Rooms.Clear();
    std::vector<CZGameObject*> objects;
    for (CZXmlNode* n = tree.GetRoot(); n; n = n->GetNextSibling()) {
        if (n->GetName() == "area_objects")
            g_Rooms.ReadXml(n);
        if (!(n->GetName() == "scene"))
            continue;
        ReadSceneRooms(n);
        for (CZXmlNode* list = n->GetFirstChild(); list; list = list->GetNextSibling()) {
            if (!(list->GetName() == "static_objects"))
                continue;
            // The 5000 cap counts objects across every static_objects list, which bounds the
            // memory and time one input can take.
            for (CZXmlNode* o = list->GetFirstChild(); o && objects.size() < 5000; o = o->GetNextSibling()) {
                auto* obj = new CZGameObject;
                obj->SetBoneCount(1);
                CZXmlNodeArray* attrs = o->GetAttributes();
                std::string rooms;
                // An object with no room attribute is registered with null rather than an empty
                // list.
                const bool hasRooms = GetXmlAttrString(attrs, "room", rooms);
                float x = 0, y = 0, z = 0;
                GetXmlAttrFloat(attrs, "x", &x);
                GetXmlAttrFloat(attrs, "y", &y);
                GetXmlAttrFloat(attrs, "z", &z);
                CZXmlNodeArray::Free(attrs);
                obj->bones[0].position = vec3_t(x, y, z);
                obj->bones[0].bbox = vec3_t(1, 2, 3);
                obj->bones[0].radius = 4;
                // The bone matrix is built before registration, so the room set sees the object at
                // its position.
                obj->bones[0].UpdateMatrix(1, mat4_t());
                g_Rooms.RegisterObject(obj, hasRooms ? rooms.c_str() : nullptr);
                objects.push_back(obj);
            }
        }
    }
    // The indices are built once, after every object is registered.
    g_Rooms.BuildObjectIndices(-1);
    const vec3_t points[3] = {vec3_t(0, 0, 0), vec3_t(50, 50, 50), vec3_t(-100, 20, 5)};
    for (const vec3_t& p : points) {
        g_Rooms.FindRoomAtPoint(p);
        g_Rooms.UpdateCameraRoom(p, nullptr);
        // Called again after UpdateCameraRoom; the result of the first call is discarded.
        const int32_t start = g_Rooms.FindRoomAtPoint(p);
        if (start >= 0) {
            std::vector<CZGameObject*> out(4096);
            // At most the first 8 objects go to the walk as dynamic objects.
            std::vector<CZGameObject*> dyn(objects.begin(), objects.begin() + std::min<size_t>(objects.size(), 8));
            const int32_t n = g_Rooms.VisitRoomsThroughPortals(ViewFrom(p), out.data(), 4096, start,
                                                               int32_t(dyn.size()), dyn.data());
            // Only the n objects the walk returned are passed, so flags set by one walk do not
            // carry into the next point.
            ClearCollectedFlags(out.data(), n);
        }
        // One d is shared by both rays, so the second ray starts with whatever distance the first
        // one left.
        float d = 10000;
        vec3_t hit;
        int32_t bone = 0, tri = 0;
        g_Rooms.RayCollideRooms(p, p + vec3_t(5000, 10, 3), &d, &hit, &bone, &tri, 2);
        g_Rooms.RayCollideRooms(p, p + vec3_t(-3000, 7, 100), &d, &hit, &bone, &tri, 0);
        std::vector<CZGameObject*> near(64);
        g_Rooms.CollectRoomContactsInSphere(p, 200, near.data(), 64);
    }
    // Each object is taken out of every room it names before Clear and delete, so the room set
    // holds no pointer to a deleted object.
    for (CZGameObject* o : objects)
        for (int32_t r : o->room_ids)
            if (r != -1)
                g_Rooms.RemoveObject(r, o);
    g_Rooms.Clear();
    for (CZGameObject* o : objects)
        delete o;
    return 0;
}
