// Ray and sphere queries: segment and triangle primitives, the triangle test
// of one object, the ray walk through rooms and portals, and the sphere
// gathering.

#include "duravo/occluder.h"
#include "duravo/portal_visibility.h"
#include "duravo/ray_query.h"
#include "duravo/room_set.h"
#include "room_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace room_test;

namespace {

class RayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLogEcho(false);
        SetRayMeshPort(&port);
    }
    void TearDown() override
    {
        SetRayMeshPort(nullptr);
        set.Clear();
        SetLogEcho(true);
    }

    // A mesh part on the object with the given triangles (world points, or
    // bone-local points when inModelFrame).
    MeshPart* AddMesh(CZGameObject* o, const std::vector<vec3_t>& triangles, bool inModelFrame = false)
    {
        auto* part = new MeshPart;
        for (const vec3_t& p : triangles) {
            part->indices.push_back(uint16_t(part->points.size() / 3));
            part->points.insert(part->points.end(), {p.x, p.y, p.z});
        }
        part->inModelFrame = inModelFrame;
        part->modelMatrix = o->bones[0].matrix;
        o->Attach(part);
        return part;
    }
    // A square of two triangles facing -x at x, spanning y, z in [-s, s].
    static std::vector<vec3_t> Wall(float x, float s, float cy = 0, float cz = 0)
    {
        return {vec3_t(x, cy - s, cz - s), vec3_t(x, cy + s, cz - s), vec3_t(x, cy + s, cz + s),
                vec3_t(x, cy - s, cz - s), vec3_t(x, cy + s, cz + s), vec3_t(x, cy - s, cz + s)};
    }

    MeshPort port;
    CZRoomSet set;
    ObjectPool pool;
};

} // namespace

TEST(RayPrimitives, ClipSegmentToBox)
{
    const vec3_t c(0, 0, 0), h(1, 1, 1);
    const struct {
        vec3_t a, b;
        int32_t hit;
        vec3_t entry;
    } cases[] = {
        {vec3_t(-5, 0, 0), vec3_t(5, 0, 0), 1, vec3_t(-1, 0, 0)},
        {vec3_t(5, 0.5f, 0), vec3_t(-5, 0.5f, 0), 1, vec3_t(1, 0.5f, 0)},
        {vec3_t(0.2f, 0.3f, 0.4f), vec3_t(9, 9, 9), 1, vec3_t(0.2f, 0.3f, 0.4f)}, // starts inside
        {vec3_t(-5, 0, 0), vec3_t(-2, 0, 0), 0, vec3_t()},                        // ends short
        {vec3_t(-5, 2, 0), vec3_t(5, 2, 0), 0, vec3_t()},                         // passes beside
        {vec3_t(0, 0, -5), vec3_t(0, 0, 0), 1, vec3_t(0, 0, -1)},                 // ends inside
        {vec3_t(-3, -3, 0), vec3_t(3, 3, 0), 1, vec3_t(-1, -1, 0)},               // through the edge
        {vec3_t(-3, 0, 1), vec3_t(3, 0, 1), 1, vec3_t(-1, 0, 1)},                 // along a face
    };
    for (const auto& k : cases) {
        vec3_t entry(99, 99, 99);
        EXPECT_EQ(ClipSegmentToBox(c, h, k.a, k.b, &entry), k.hit) << k.a.x << "," << k.a.y << "," << k.a.z;
        if (k.hit) {
            EXPECT_NEAR(entry.x, k.entry.x, 1e-5f);
            EXPECT_NEAR(entry.y, k.entry.y, 1e-5f);
            EXPECT_NEAR(entry.z, k.entry.z, 1e-5f);
        }
    }
}

TEST(RayPrimitives, RayTriangleEdgesAndEdgeOn)
{
    const vec3_t a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    float t = -1;
    // Straight down onto the inside.
    EXPECT_TRUE(RayTriangle(vec3_t(0.2f, 0.2f, 5), vec3_t(0, 0, -1), a, b, c, &t));
    EXPECT_FLOAT_EQ(t, 5.0f);
    // Exactly on the hypotenuse (u + v = 1) and on a corner: hits.
    EXPECT_TRUE(RayTriangle(vec3_t(0.5f, 0.5f, 5), vec3_t(0, 0, -1), a, b, c, &t));
    EXPECT_TRUE(RayTriangle(vec3_t(0, 0, 5), vec3_t(0, 0, -1), a, b, c, &t));
    // Just outside, behind the origin, and edge-on: misses.
    EXPECT_FALSE(RayTriangle(vec3_t(0.51f, 0.5f, 5), vec3_t(0, 0, -1), a, b, c, &t));
    EXPECT_FALSE(RayTriangle(vec3_t(0.2f, 0.2f, -5), vec3_t(0, 0, -1), a, b, c, &t));
    EXPECT_FALSE(RayTriangle(vec3_t(-1, 0.2f, 0), vec3_t(1, 0, 0), a, b, c, &t));
    // A determinant just below 0.001: a tiny triangle counts as edge-on.
    const float s = 0.03f; // e1 . (dir x e2) = s * s = 0.0009
    EXPECT_FALSE(RayTriangle(vec3_t(0.001f, 0.001f, 5), vec3_t(0, 0, -1), a, vec3_t(s, 0, 0), vec3_t(0, s, 0), &t));
    const float s2 = 0.04f;
    EXPECT_TRUE(RayTriangle(vec3_t(0.001f, 0.001f, 5), vec3_t(0, 0, -1), a, vec3_t(s2, 0, 0), vec3_t(0, s2, 0), &t));
}

TEST(RayPrimitives, SphereClassifications)
{
    const vec3_t bc(0, 0, 0), bh(1, 1, 1);
    const struct {
        vec3_t c;
        float r;
        int32_t box, inBox;
    } cases[] = {
        {vec3_t(0, 0, 0), 0.5f, 1, 2},  // small sphere inside the box
        {vec3_t(0, 0, 0), 2.0f, 2, 1},  // box inside the sphere (1 + sqrt 3 > 2? no: 0 + 1.732 < 2)
        {vec3_t(3, 0, 0), 1.0f, 0, 0},  // apart
        {vec3_t(2, 0, 0), 1.0f, 1, 1},  // touching a face
        {vec3_t(0.5f, 0, 0), 0.5f, 1, 1}, // touching the face from inside
        {vec3_t(0, 0, 0), 1.7f, 1, 1},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(ClassifySphereBox(k.c, k.r, bc, bh), k.box) << k.c.x << " r " << k.r;
        EXPECT_EQ(ClassifySphereInBox(k.c, k.r, bc, bh), k.inBox) << k.c.x << " r " << k.r;
    }
    EXPECT_EQ(ClassifySphereSphere(vec3_t(0, 0, 0), 5, vec3_t(6.1f, 0, 0), 1), 0);
    EXPECT_EQ(ClassifySphereSphere(vec3_t(0, 0, 0), 5, vec3_t(5.5f, 0, 0), 1), 1);
    EXPECT_EQ(ClassifySphereSphere(vec3_t(0, 0, 0), 5, vec3_t(3.5f, 0, 0), 1), 2);
    EXPECT_EQ(ClassifySphereSphere(vec3_t(0, 0, 0), 5, vec3_t(4, 0, 0), 1), 2); // touching from inside
}

TEST_F(RayTest, TriangleTestUsesTheLowestDetailMesh)
{
    CZGameObject* o = pool.Add(MakeObject(vec3_t(100, 0, 0), vec3_t(20, 20, 20)));
    // Without parts: no triangle.
    float d = 1000;
    vec3_t p;
    EXPECT_EQ(RayTestRoomObjects(o, vec3_t(0, 0, 0), vec3_t(200, 0, 0), &d, &p), -1);
    // A detailed mesh with a wall at 90 and a coarse one (fewer points) at 95.
    std::vector<vec3_t> detailed = Wall(90, 10);
    detailed.insert(detailed.end(), {vec3_t(0, 50, 50), vec3_t(1, 50, 50), vec3_t(0, 51, 50)});
    AddMesh(o, detailed);
    AddMesh(o, Wall(95, 10));
    d = 1000;
    EXPECT_EQ(RayTestRoomObjects(o, vec3_t(0, 1, 2), vec3_t(200, 1, 2), &d, &p), 1);
    EXPECT_FLOAT_EQ(d, 95.0f);
    EXPECT_FLOAT_EQ(p.x, 95.0f);
    // Only nearer than the given distance.
    d = 94.0f;
    EXPECT_EQ(RayTestRoomObjects(o, vec3_t(0, 1, 2), vec3_t(200, 1, 2), &d, &p), -1);
    EXPECT_EQ(d, 94.0f);
}

TEST_F(RayTest, TriangleTestInTheModelFrameAndBadIndices)
{
    CZGameObject* o = pool.Add(MakeObject(vec3_t(100, 0, 0), vec3_t(20, 20, 20), vec3_t(0, 0, 90)));
    // In the model's frame a wall at local x = 5 facing the local -x axis;
    // turned 90 degrees about z it stands at world y = 5.
    MeshPart* part = AddMesh(o, Wall(5, 10), true);
    float d = 1000;
    vec3_t p;
    EXPECT_EQ(RayTestRoomObjects(o, vec3_t(99, -50, 0.5f), vec3_t(99, 50, 0.5f), &d, &p), 0);
    EXPECT_NEAR(d, 55.0f, 1e-3f);
    EXPECT_NEAR(p.x, 5.0f, 1e-3f); // reported in the model's frame
    // An index past the points is skipped with a log line.
    LogCapture log;
    part->indices[0] = 200;
    d = 1000;
    EXPECT_EQ(RayTestRoomObjects(o, vec3_t(99, -50, 0.5f), vec3_t(99, 50, 0.5f), &d, &p), -1);
    EXPECT_EQ(RayTestRoomObjects(o, vec3_t(99.5f, -50, 1), vec3_t(99.5f, 50, 1), &d, &p), 1);
    EXPECT_EQ(log.Count("indices past its"), 2u);
}

TEST_F(RayTest, RoomWalkFlagsAndMisses)
{
    set.MakeDefaultRoom();
    CZGameObject* nearObj = pool.Add(MakeObject(vec3_t(50, 0, 0), vec3_t(5, 5, 5)));
    CZGameObject* farObj = pool.Add(MakeObject(vec3_t(100, 0, 0), vec3_t(5, 5, 5)));
    CZGameObject* ghost = pool.Add(MakeObject(vec3_t(30, 0, 0), vec3_t(5, 5, 5)));
    ghost->superclass_id = 1; // notcollision: never hit
    ghost->class_id = 5;
    AddMesh(nearObj, Wall(48, 4));
    AddMesh(farObj, Wall(98, 4));
    AddMesh(ghost, Wall(28, 4));
    farObj->selectable = 1;
    for (CZGameObject* o : {nearObj, farObj, ghost})
        set.RegisterObject(o, nullptr);
    set.BuildObjectIndices(-1);

    struct Case {
        const char* what;
        vec3_t s, e;
        uint32_t flags;
        CZGameObject* hit;
        float distance;
        int32_t triangle;
    };
    const Case cases[] = {
        {"nearest triangle", vec3_t(0, 1, 0.5f), vec3_t(200, 1, 0.5f), 0, nearObj, 48, 0},
        {"selectable only passes over the nearer", vec3_t(0, 1, 0.5f), vec3_t(200, 1, 0.5f), RAY_SELECTABLE, farObj,
         98, 0},
        {"coarse: the box entry", vec3_t(0, 1, 0.5f), vec3_t(200, 1, 0.5f), RAY_COARSE, nearObj, 45, -1},
        {"coarse from inside a box: distance 0", vec3_t(50, 1, 0.5f), vec3_t(200, 1, 0.5f), RAY_COARSE, nearObj, 0,
         -1},
        {"segment too short", vec3_t(0, 1, 0.5f), vec3_t(40, 1, 0.5f), 0, nullptr, 0, 0},
        {"misses everything", vec3_t(0, 30, 1), vec3_t(200, 30, 1), 0, nullptr, 0, 0},
        {"box entered but triangles missed", vec3_t(0, 4.5f, 4.5f), vec3_t(200, 4.5f, 4.5f), 0, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float d = (c.e - c.s).Len();
        vec3_t p(-7, -7, -7);
        int32_t bone = 77, tri = 77;
        CZGameObject* hit = set.RayCollideRooms(c.s, c.e, &d, &p, &bone, &tri, c.flags);
        EXPECT_EQ(hit, c.hit);
        EXPECT_EQ(bone, 77); // never written
        if (c.hit) {
            EXPECT_NEAR(d, c.distance, 1e-3f);
            EXPECT_EQ(tri, c.triangle);
            EXPECT_NEAR(p.x, c.s.x + c.distance, 1e-3f);
        } else {
            // The outputs are left as they were.
            EXPECT_EQ(d, (c.e - c.s).Len());
            EXPECT_EQ(p.x, -7.0f);
            EXPECT_EQ(tri, 77);
        }
    }
    // Coarse mode still tests objects of class 6 to the triangle.
    nearObj->class_id = 6;
    float d = 200;
    vec3_t p;
    int32_t bone = 0, tri = 0;
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 1, 0.5f), vec3_t(200, 1, 0.5f), &d, &p, &bone, &tri, RAY_COARSE),
              nearObj);
    EXPECT_NEAR(d, 48.0f, 1e-3f);
    EXPECT_EQ(tri, 0);
    // Without rooms: nothing.
    set.Clear();
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 1, 1), vec3_t(200, 1, 1), &d, &p, &bone, &tri, 0), nullptr);
}

TEST_F(RayTest, OccluderObjectsAreTestedByTheirBoxes)
{
    set.MakeDefaultRoom();
    CZGameObject* o = pool.Add(MakeObject(vec3_t(100, 0, 0), vec3_t(50, 50, 50)));
    AddMesh(o, Wall(95, 4));
    auto* occ = new CZOccluder(o);
    o->Attach(occ);
    o->object_flags |= OBJFLAG_OCCLUDER;
    set.RegisterObject(o, nullptr);
    set.BuildObjectIndices(-1);
    float d = 300;
    vec3_t p;
    int32_t bone = 0, tri = 0;
    // An occluder without boxes never reports a hit, whatever the bone box.
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 0, 0), vec3_t(300, 0, 0), &d, &p, &bone, &tri, RAY_COARSE), nullptr);
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 0, 0), vec3_t(300, 0, 0), &d, &p, &bone, &tri, 0), nullptr);
    // One box about the wall: coarse gives its entry, fine the triangle.
    occ->boxes = new OccluderBox[1];
    occ->box_count = 1;
    occ->boxes[0].bbox = vec3_t(10, 10, 10);
    occ->boxes[0].center = vec3_t(-5, 0, 0);
    occ->boxes[0].matrix.m[12] = -5;
    occ->boxes[0].occluder_id = 3;
    d = 300;
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 1, 0.5f), vec3_t(300, 1, 0.5f), &d, &p, &bone, &tri, RAY_COARSE), o);
    EXPECT_NEAR(d, 85.0f, 1e-3f);
    EXPECT_EQ(tri, -1);
    d = 300;
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 1, 0.5f), vec3_t(300, 1, 0.5f), &d, &p, &bone, &tri, 0), o);
    EXPECT_NEAR(d, 95.0f, 1e-3f);
    EXPECT_EQ(tri, 0);
    // With the push-out flag the start point is pushed out of the box: equal
    // penetrations push along the box's x, to 40 past its face.
    d = 300;
    EXPECT_EQ(set.RayCollideRooms(vec3_t(95, 0, 0), vec3_t(300, 0, 0), &d, &p, &bone, &tri,
                                  RAY_COARSE | RAY_PUSH_OUT),
              o);
    EXPECT_NEAR(p.x, 145.0f, 1e-3f);
    EXPECT_NEAR(p.y, 0.0f, 1e-3f);
    EXPECT_NEAR(d, 50.0f, 1e-3f);
}

TEST_F(RayTest, RayPassesThroughThePortalItCrosses)
{
    Rng rng(9);
    const GridLayout g = GridLayout::Random(rng, 3, 1, 1, 1.0f);
    LoadLayout(set, g);
    const float y = (g.Lo(0).y + g.Hi(0).y) / 2, z = (g.Lo(0).z + g.Hi(0).z) / 2;
    const float x2 = (g.Lo(2).x + g.Hi(2).x) / 2;
    CZGameObject* o = pool.Add(MakeObject(vec3_t(x2, y, z), vec3_t(10, 10, 10)));
    AddMesh(o, Wall(x2 - 5, 8, y, z));
    set.RegisterObject(o, "3");
    set.BuildObjectIndices(-1);
    const vec3_t s((g.Lo(0).x + g.Hi(0).x) / 2, y, z);
    float d = 5000;
    vec3_t p;
    int32_t bone = 0, tri = -5;
    EXPECT_EQ(set.RayCollideRooms(s, s + vec3_t(5000, 0, 0), &d, &p, &bone, &tri, 0), o);
    EXPECT_NEAR(d, x2 - 5 - s.x, 1e-2f);
    // A segment that ends before the portal stays in its room.
    d = 10;
    EXPECT_EQ(set.RayCollideRooms(s, s + vec3_t(10, 0, 0), &d, &p, &bone, &tri, 0), nullptr);
    // Backwards: the portals behind face away.
    d = 5000;
    EXPECT_EQ(set.RayCollideRooms(s, s - vec3_t(5000, 0, 0), &d, &p, &bone, &tri, 0), nullptr);
}

TEST_F(RayTest, PortalCyclesEndTheRayWalk)
{
    // Two rooms whose portals share one opening and lead into each other,
    // both facing the start: bad data the walk must survive.
    auto portal = [](int linkto) {
        vec3_t c[4];
        PortalCorners(0, -1.0f, vec3_t(100, 0, 0), 1000, 1000, c);
        return PortalXml(linkto, c);
    };
    XmlDoc doc("<area_objects><room id=\"1\">" + BoxFrustumXml(vec3_t(-50, -50, -50), vec3_t(50, 50, 50)) +
               "<portals>" + portal(2) + "</portals></room><room id=\"2\"><portals>" + portal(1) +
               "</portals></room></area_objects>");
    ASSERT_TRUE(set.ReadXml(doc.Root()));
    LogCapture log;
    float d = 500;
    vec3_t p;
    int32_t bone = 0, tri = 0;
    EXPECT_EQ(set.RayCollideRooms(vec3_t(0, 0, 0), vec3_t(500, 0, 0), &d, &p, &bone, &tri, 0), nullptr);
    EXPECT_EQ(log.Count("lead back into room"), 1u);
}

TEST_F(RayTest, SphereGatheringTablesAndBounds)
{
    set.MakeDefaultRoom();
    std::vector<CZGameObject*> objs;
    for (int i = 0; i < 10; ++i) {
        CZGameObject* o = pool.Add(MakeObject(vec3_t(float(i * 10), 0, 0), vec3_t(1, 1, 1)));
        set.RegisterObject(o, nullptr);
        objs.push_back(o);
    }
    set.BuildObjectIndices(-1);
    std::vector<CZGameObject*> out(16, nullptr);
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(0, 0, 0), 12, out.data(), 16), 2);
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(45, 0, 0), 1000, out.data(), 16), 10);
    std::fill(out.begin(), out.end(), nullptr);
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(45, 0, 0), 1000, out.data(), 4), 4);
    EXPECT_EQ(out[4], nullptr);
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(45, 0, 0), 1000, nullptr, 4), 0);
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(45, 0, 0), 1000, out.data(), 0), 0);
    // With one room, a sphere outside the room still gathers from it.
    set.rooms[0].frustum.planes[0] = {1, 0, 0, -1000}; // only x > 1000 is inside now
    EXPECT_EQ(ClassifySphereFrustum(set.rooms[0].frustum, vec3_t(45, 0, 0), 100), 0);
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(45, 0, 0), 100, out.data(), 16), 10);
    // No rooms: nothing.
    set.Clear();
    EXPECT_EQ(set.CollectRoomContactsInSphere(vec3_t(0, 0, 0), 12, out.data(), 16), 0);
}

// On random grids of rooms (openings the size of the faces they sit on),
// the ray walk gives the same first hit as testing every object, occluder
// and triangle directly; and the sphere gathering gives the same objects as
// testing every object.
TEST_F(RayTest, RandomLayoutsMatchBruteForce)
{
    int hits = 0, misses = 0, throughPortals = 0;
    for (uint64_t seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(seed * 77);
        set.Clear();
        ObjectPool local;
        const GridLayout g = GridLayout::Random(rng, rng.Int(1, 3), rng.Int(1, 3), rng.Int(1, 2), 1.0f);
        LoadLayout(set, g);
        std::vector<CZGameObject*> objects;
        for (int i = 0; i < 150; ++i) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            const vec3_t half(rng.Uniform(2, 25), rng.Uniform(2, 25), rng.Uniform(2, 25));
            const float m = 45.0f;
            const vec3_t c(rng.Uniform(lo.x + m, hi.x - m), rng.Uniform(lo.y + m, hi.y - m),
                           rng.Uniform(lo.z + m, hi.z - m));
            CZGameObject* o = local.Add(MakeObject(
                c, half, vec3_t(rng.Uniform(-180, 180), rng.Uniform(-90, 90), rng.Uniform(-180, 180))));
            o->selectable = rng.Chance(0.6f) ? 1 : 0;
            if (rng.Chance(0.1f))
                o->class_id = 6;
            if (rng.Chance(0.05f)) {
                o->superclass_id = 1;
                o->class_id = 5;
            }
            // Shapes live in a sub-box of the bone box (in the bone's frame);
            // occluder objects get it as their one occluder box.
            const vec3_t sub(half.x * rng.Uniform(0.3f, 0.9f), half.y * rng.Uniform(0.3f, 0.9f),
                             half.z * rng.Uniform(0.3f, 0.9f));
            const vec3_t subCenter(rng.Uniform(-1, 1) * (half.x - sub.x), rng.Uniform(-1, 1) * (half.y - sub.y),
                                   rng.Uniform(-1, 1) * (half.z - sub.z));
            if (rng.Chance(0.3f)) {
                auto* occ = new CZOccluder(o);
                o->Attach(occ);
                o->object_flags |= OBJFLAG_OCCLUDER;
                occ->boxes = new OccluderBox[1];
                occ->box_count = 1;
                occ->boxes[0].bbox = sub;
                occ->boxes[0].center = subCenter;
                occ->boxes[0].matrix.m[12] = subCenter.x;
                occ->boxes[0].matrix.m[13] = subCenter.y;
                occ->boxes[0].matrix.m[14] = subCenter.z;
            }
            const int meshes = rng.Int(0, 2);
            for (int k = 0; k < meshes; ++k) {
                const bool inFrame = rng.Chance(0.5f);
                std::vector<vec3_t> tris;
                const int count = rng.Int(1, 12);
                for (int t = 0; t < count * 3; ++t) {
                    const vec3_t lp(subCenter.x + rng.Uniform(-0.95f, 0.95f) * sub.x,
                                    subCenter.y + rng.Uniform(-0.95f, 0.95f) * sub.y,
                                    subCenter.z + rng.Uniform(-0.95f, 0.95f) * sub.z);
                    tris.push_back(inFrame ? lp : lp.Transform(o->bones[0].matrix));
                }
                AddMesh(o, tris, inFrame);
            }
            set.RegisterObject(o, std::to_string(r + 1).c_str());
            objects.push_back(o);
        }
        set.BuildObjectIndices(-1);

        for (int ray = 0; ray < 60; ++ray) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            const vec3_t s(rng.Uniform(lo.x + 5, hi.x - 5), rng.Uniform(lo.y + 5, hi.y - 5),
                           rng.Uniform(lo.z + 5, hi.z - 5));
            vec3_t dir;
            if (rng.Chance(0.7f)) {
                // Aim at a random object.
                const CZGameObject* t = objects[size_t(rng.Int(0, int(objects.size()) - 1))];
                dir = ObjectWorldCenter(t) - s +
                      vec3_t(rng.Uniform(-10, 10), rng.Uniform(-10, 10), rng.Uniform(-10, 10));
            } else {
                dir = vec3_t(rng.Uniform(-1, 1), rng.Uniform(-1, 1), rng.Uniform(-1, 1));
            }
            dir.normalize();
            const float length = rng.Uniform(50, 3000);
            const vec3_t e = s + dir * length;
            for (uint32_t flags : {0u, uint32_t(RAY_COARSE), uint32_t(RAY_SELECTABLE),
                                   uint32_t(RAY_COARSE | RAY_SELECTABLE)}) {
                SCOPED_TRACE(testing::Message() << "ray " << ray << " flags " << flags);
                // Brute force: every object, nearest hit.
                CZGameObject* expected = nullptr;
                float best = length;
                int32_t bestTri = -1;
                std::map<CZGameObject*, float> reach; // each object's own hit distance
                for (CZGameObject* o : objects) {
                    if ((o->superclass_id == 1 && o->class_id == 5) || ((flags & RAY_SELECTABLE) && !o->selectable))
                        continue;
                    const CZBone& b = o->bones[0];
                    bool gate = false;
                    float coarse = length;
                    if (o->object_flags & OBJFLAG_OCCLUDER) {
                        vec3_t p;
                        int32_t id;
                        float d = length * 2;
                        gate = OccluderBoxesRayTest(o, s, e, &d, &p, &id);
                        coarse = d;
                    } else {
                        vec3_t entry;
                        gate = ClipSegmentToBox(b.center, b.bbox, b.matrix.Mat4InverseTransformPoint(s),
                                                b.matrix.Mat4InverseTransformPoint(e), &entry) != 0;
                        coarse = (entry.Transform(b.matrix) - s).Len();
                    }
                    if (!gate)
                        continue;
                    const bool triangles = !(flags & RAY_COARSE) ||
                                           (o->class_id == 6 && !(o->object_flags & OBJFLAG_OCCLUDER));
                    if (triangles) {
                        float d = length;
                        vec3_t p;
                        const int32_t t = RayTestRoomObjects(o, s, e, &d, &p);
                        if (t < 0)
                            continue;
                        reach[o] = d;
                        if (d < best) {
                            best = d;
                            expected = o;
                            bestTri = t;
                        }
                    } else {
                        reach[o] = coarse;
                        if (coarse < best) {
                            best = coarse;
                            expected = o;
                            bestTri = -1;
                        }
                    }
                }
                float d = length;
                vec3_t p;
                int32_t bone = 0, tri = -9;
                CZGameObject* hit = set.RayCollideRooms(s, e, &d, &p, &bone, &tri, flags);
                // Objects at the same distance (a start inside two boxes) may
                // come in either order.
                if (hit != expected && hit && expected && reach.count(hit) && std::fabs(reach[hit] - best) < 1e-3f)
                    expected = hit;
                ASSERT_EQ(hit, expected);
                if (hit) {
                    ASSERT_NEAR(d, best, 1e-2f);
                    ASSERT_EQ(tri, bestTri);
                    ++hits;
                    if (hit->room_ids[0] != set.FindRoomAtPoint(s))
                        ++throughPortals;
                } else {
                    ++misses;
                }
            }
        }

        // Spheres against every object.
        for (int q = 0; q < 40; ++q) {
            const vec3_t c(rng.Uniform(g.Min().x, g.Max().x), rng.Uniform(g.Min().y, g.Max().y),
                           rng.Uniform(g.Min().z, g.Max().z));
            const float radius = rng.Uniform(1, 400);
            std::multiset<CZGameObject*> expected;
            for (CZGameObject* o : objects) {
                CZRoom* room = set.GetRoom(o->room_ids[0]);
                const RoomObjectEntry& en = room->objects[room->FindObject(o)];
                const int32_t sphere = ClassifySphereSphere(c, radius, en.box_center, o->bones[0].radius);
                if (sphere == 2 || (sphere == 1 && ClassifySphereBox(c, radius, en.box_center, en.box_half) != 0))
                    expected.insert(o);
            }
            std::vector<CZGameObject*> out(4096);
            const int32_t n = set.CollectRoomContactsInSphere(c, radius, out.data(), 4096);
            ASSERT_EQ(std::multiset<CZGameObject*>(out.begin(), out.begin() + n), expected) << "sphere " << q;
        }
    }
    EXPECT_GT(hits, 500);
    EXPECT_GT(misses, 100);
    EXPECT_GT(throughPortals, 100);
}
