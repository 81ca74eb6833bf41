// Frustum tests, portal clipping and the portal walk.

#include "duravo/portal_visibility.h"
#include "duravo/room_set.h"
#include "room_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace room_test;

namespace {

// The unit cube frustum [-1, 1]^3 with its eye at the origin.
CZFrustum CubeFrustum(float h = 1.0f)
{
    CZFrustum f;
    f.planes[0] = {-1, 0, 0, h};
    f.planes[1] = {1, 0, 0, h};
    f.planes[2] = {0, -1, 0, h};
    f.planes[3] = {0, 1, 0, h};
    f.planes[4] = {0, 0, -1, h};
    f.planes[5] = {0, 0, 1, h};
    return f;
}

class PortalTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogEcho(false); }
    void TearDown() override
    {
        set.Clear();
        SetLogEcho(true);
    }
    CZRoomSet set;
    ObjectPool pool;
};

// The objects a walk from the eye's room reports, and the walk's output in
// order.
std::vector<CZGameObject*> Walk(CZRoomSet& set, const CZFrustum& f, std::vector<CZGameObject*> dynamics = {},
                                int32_t capacity = 4096, int32_t* count = nullptr)
{
    std::vector<CZGameObject*> out(size_t(std::max(capacity, 1)));
    const int32_t room = set.count == 1 ? 0 : set.FindRoomAtPoint(f.eye);
    const int32_t n = set.VisitRoomsThroughPortals(f, out.data(), capacity, room, int32_t(dynamics.size()),
                                                   dynamics.data());
    out.resize(size_t(n));
    ClearCollectedFlags(out.data(), n);
    if (count)
        *count = n;
    return out;
}

} // namespace

TEST(FrustumTests, SphereAndBoxClassificationAtTheBoundaries)
{
    const CZFrustum f = CubeFrustum();
    const struct {
        vec3_t c;
        float r;
        int32_t expected;
    } spheres[] = {
        {vec3_t(0, 0, 0), 0.5f, 2},  {vec3_t(0, 0, 0), 1.0f, 2}, /* touching from inside */ {vec3_t(0, 0, 0), 1.01f, 1},   {vec3_t(1.5f, 0, 0), 0.5f, 0}, // touching from outside
        {vec3_t(1.4f, 0, 0), 0.5f, 1}, {vec3_t(0, -3, 0), 1.0f, 0}, {vec3_t(0.5f, 0, 0), 0.6f, 1},
    };
    for (const auto& s : spheres)
        EXPECT_EQ(ClassifySphereFrustum(f, s.c, s.r), s.expected) << s.c.x << " " << s.c.y << " r " << s.r;
    const struct {
        vec3_t c, h;
        int32_t expected;
    } boxes[] = {
        {vec3_t(0, 0, 0), vec3_t(0.5f, 0.5f, 0.5f), 2},
        {vec3_t(0.5f, 0, 0), vec3_t(0.5f, 0.5f, 0.5f), 1}, // a corner face exactly on a plane
        {vec3_t(1.5f, 0, 0), vec3_t(0.5f, 0.5f, 0.5f), 0}, // touching from outside
        {vec3_t(1.4f, 0, 0), vec3_t(0.5f, 0.5f, 0.5f), 1},
        {vec3_t(0, 0, 0), vec3_t(5, 5, 5), 1},
        {vec3_t(0, 0, -2), vec3_t(0.2f, 0.2f, 0.9f), 0},
    };
    for (const auto& b : boxes)
        EXPECT_EQ(ClassifyBoxFrustum(f, b.c, b.h), b.expected) << b.c.x << " " << b.c.z;
}

TEST(FrustumTests, BoxClassificationMatchesAllEightCorners)
{
    Rng rng(3);
    for (int i = 0; i < 2000; ++i) {
        CZFrustum f = MakeFrustum(vec3_t(rng.Uniform(-10, 10), 0, 0), rng.Uniform(-180, 180), rng.Uniform(-80, 80),
                                  rng.Uniform(-30, 30), rng.Uniform(20, 120), rng.Uniform(20, 500));
        const vec3_t c(rng.Uniform(-300, 300), rng.Uniform(-300, 300), rng.Uniform(-300, 300));
        const vec3_t h(rng.Uniform(0, 80), rng.Uniform(0, 80), rng.Uniform(0, 80));
        int32_t expected = 2;
        bool decided = false;
        for (const plane_t& p : f.planes) {
            int outside = 0;
            for (int k = 0; k < 8; ++k) {
                const vec3_t v((k & 1) ? c.x + h.x : c.x - h.x, (k & 2) ? c.y + h.y : c.y - h.y,
                               (k & 4) ? c.z + h.z : c.z - h.z);
                if (PlaneDistance(p, v) <= 0.0f)
                    ++outside;
            }
            if (outside == 8) {
                expected = 0;
                decided = true;
                break;
            }
            if (outside > 0)
                expected = 1;
        }
        (void)decided;
        ASSERT_EQ(ClassifyBoxFrustum(f, c, h), expected) << i;
    }
}

TEST(PortalClip, SutherlandHodgmanPassAndItsBound)
{
    const vec3_t square[4] = {vec3_t(-1, -1, 0), vec3_t(1, -1, 0), vec3_t(1, 1, 0), vec3_t(-1, 1, 0)};
    vec3_t out[kPortalClipPoints];
    // Keep x >= 0: a rectangle of four points.
    EXPECT_EQ(ClipPolygonByPlane(vec3_t(1, 0, 0), 0.0f, out, kPortalClipPoints, square, 4), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(out[i].x, 0.0f);
    // Cutting one corner off gives five points.
    EXPECT_EQ(ClipPolygonByPlane(vec3_t(-1, -1, 0), 1.5f, out, kPortalClipPoints, square, 4), 5);
    // Wholly behind: none; wholly in front: all four.
    EXPECT_EQ(ClipPolygonByPlane(vec3_t(1, 0, 0), -2.0f, out, kPortalClipPoints, square, 4), 0);
    EXPECT_EQ(ClipPolygonByPlane(vec3_t(1, 0, 0), 2.0f, out, kPortalClipPoints, square, 4), 4);

    // A buffer that one more point would overflow is not written past.
    LogCapture log;
    vec3_t small[5];
    small[4] = vec3_t(42, 42, 42);
    EXPECT_EQ(ClipPolygonByPlane(vec3_t(-1, -1, 0), 1.5f, small, 4, square, 4), 4);
    EXPECT_EQ(small[4].x, 42.0f);
    EXPECT_EQ(log.Count("more than 4 points"), 1u);

    // Five clipping planes can take a quad to nine points, which the
    // frustum builder's buffers hold: a square seen through a view whose side
    // and far planes each cut a corner off.
    CZFrustum f;
    f.eye = vec3_t(0, 0, 10);
    const vec3_t normals[5] = {vec3_t(-1, -1, 0), vec3_t(1, 1, 0), vec3_t(-1, 1, 0), vec3_t(1, -1, 0),
                               vec3_t(0.0f, 0.0f, 1.0f)};
    for (int k = 0; k < 5; ++k) {
        vec3_t n = normals[k];
        n.normalize();
        f.planes[k] = {n.x, n.y, n.z, k < 4 ? 1.3f : 1.0f};
    }
    f.planes[5] = {0, 0, -1, 100};
    vec3_t a[kPortalClipPoints], b[kPortalClipPoints];
    for (int i = 0; i < 4; ++i)
        a[i] = square[i];
    int32_t n = 4;
    for (int k = 0; k < 4; ++k) {
        n = ClipPolygonByPlane(vec3_t(f.planes[k].a, f.planes[k].b, f.planes[k].c), f.planes[k].d, b,
                               kPortalClipPoints, a, n);
        std::copy(b, b + n, a);
    }
    EXPECT_EQ(n, 8);
    CZFrustum g;
    EXPECT_TRUE(BuildPortalFrustum(f, g, square));
}

TEST_F(PortalTest, PortalFacesOnlyPointsStrictlyInFront)
{
    XmlDoc doc("<area_objects>"
               "<room id=\"1\">" +
               BoxFrustumXml(vec3_t(0, 0, 0), vec3_t(100, 100, 100)) + "<portals><portal linkto=\"2\">" +
               [] {
                   vec3_t c[4];
                   PortalCorners(0, -1.0f, vec3_t(100, 50, 50), 50, 50, c);
                   std::string s;
                   for (int i = 0; i < 4; ++i)
                       s += PointXml(("point" + std::to_string(i)).c_str(), c[i]);
                   return s;
               }() + "</portal></portals></room><room id=\"2\"/></area_objects>");
    ASSERT_TRUE(set.ReadXml(doc.Root()));
    EXPECT_TRUE(set.PortalFacesPoint(0, 0, vec3_t(50, 50, 50)));
    EXPECT_FALSE(set.PortalFacesPoint(0, 0, vec3_t(150, 50, 50)));  // behind
    EXPECT_FALSE(set.PortalFacesPoint(0, 0, vec3_t(100, 500, 50))); // in its plane: edge-on
    EXPECT_FALSE(set.PortalFacesPoint(0, 1, vec3_t(50, 50, 50)));   // no such portal
    EXPECT_FALSE(set.PortalFacesPoint(5, 0, vec3_t(50, 50, 50)));   // no such room
}

TEST(PortalFrustum, OpeningsOutsideTheViewStopTheWalk)
{
    const CZFrustum f = MakeFrustum(vec3_t(0, 0, 0), 0, 0, 0, 60, 500); // looking along +x
    vec3_t c[4];
    CZFrustum g;
    // Ahead, inside the view: narrowed.
    PortalCorners(0, -1.0f, vec3_t(100, 0, 0), 10, 10, c);
    ASSERT_TRUE(BuildPortalFrustum(f, g, c));
    EXPECT_EQ(g.eye.x, f.eye.x);
    EXPECT_EQ(g.planes[4].d, f.planes[4].d);
    EXPECT_EQ(g.planes[5].a, f.planes[5].a);
    // The narrowed view holds the opening's centre but not points beside it.
    EXPECT_EQ(ClassifySphereFrustum(g, vec3_t(200, 0, 0), 0.0f), 2);
    EXPECT_EQ(ClassifySphereFrustum(g, vec3_t(200, 30, 0), 0.0f), 0);
    EXPECT_EQ(ClassifySphereFrustum(g, vec3_t(200, 0, -30), 0.0f), 0);
    // Beside the view, behind the far plane, behind the eye: nothing.
    PortalCorners(0, -1.0f, vec3_t(100, 300, 0), 10, 10, c);
    EXPECT_FALSE(BuildPortalFrustum(f, g, c));
    PortalCorners(0, -1.0f, vec3_t(700, 0, 0), 10, 10, c);
    EXPECT_FALSE(BuildPortalFrustum(f, g, c));
    PortalCorners(0, -1.0f, vec3_t(-100, 0, 0), 10, 10, c);
    EXPECT_FALSE(BuildPortalFrustum(f, g, c));
    // An opening larger than the view does not narrow it.
    PortalCorners(0, -1.0f, vec3_t(100, 0, 0), 1000, 1000, c);
    ASSERT_TRUE(BuildPortalFrustum(f, g, c));
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(g.planes[k].a, f.planes[k].a, 1e-5f) << k;
        EXPECT_NEAR(g.planes[k].b, f.planes[k].b, 1e-5f) << k;
        EXPECT_NEAR(g.planes[k].c, f.planes[k].c, 1e-5f) << k;
        EXPECT_NEAR(g.planes[k].d, f.planes[k].d, 1e-3f) << k;
    }
}

TEST_F(PortalTest, WalkEdgeCases)
{
    Rng rng(5);
    GridLayout g = GridLayout::Random(rng, 3, 1, 1, 1.0f);
    LoadLayout(set, g);
    // One object per room at its centre, and one registered in rooms 1 and 2.
    std::vector<CZGameObject*> inRoom;
    for (int r = 0; r < 3; ++r) {
        const vec3_t lo = g.Lo(r), hi = g.Hi(r);
        CZGameObject* o = pool.Add(MakeObject(vec3_t((lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2),
                                              vec3_t(5, 5, 5)));
        set.RegisterObject(o, std::to_string(r + 1).c_str());
        inRoom.push_back(o);
    }
    const vec3_t wall(g.bounds[0][2], (g.Lo(1).y + g.Hi(1).y) / 2, (g.Lo(1).z + g.Hi(1).z) / 2);
    CZGameObject* shared = pool.Add(MakeObject(wall, vec3_t(3, 3, 3)));
    set.RegisterObject(shared, "2,3");
    set.BuildObjectIndices(-1);

    const vec3_t eye((g.Lo(0).x + g.Hi(0).x) / 2, (g.Lo(0).y + g.Hi(0).y) / 2, (g.Lo(0).z + g.Hi(0).z) / 2);
    const CZFrustum ahead = MakeFrustum(eye, 0, 0, 0, 90, 5000);
    std::vector<CZGameObject*> seen = Walk(set, ahead);
    // The shared object is listed once though both its rooms are visited.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), shared), 1);
    EXPECT_EQ(seen.size(), 4u);
    for (CZGameObject* o : seen)
        EXPECT_FALSE(IsCollected(o));

    // Looking back: the portals face away; only the box around the eye in
    // the first room is seen.
    const CZFrustum back = MakeFrustum(eye, 180, 0, 0, 90, 5000);
    seen = Walk(set, back);
    EXPECT_EQ(seen, std::vector<CZGameObject*>{inRoom[0]});

    // Dynamic objects: one in the last room is taken there; one outside
    // every room is drawn by none; one outside the view is left alone.
    const vec3_t far((g.Lo(2).x + g.Hi(2).x) / 2, eye.y, eye.z);
    CZGameObject* dynFar = pool.Add(MakeObject(far + vec3_t(0, 10, 0), vec3_t(2, 2, 2)));
    CZGameObject* dynOutside = pool.Add(MakeObject(vec3_t(g.Max().x + 100, eye.y, eye.z), vec3_t(2, 2, 2)));
    CZGameObject* dynBehind = pool.Add(MakeObject(eye - vec3_t(30, 0, 0), vec3_t(2, 2, 2)));
    std::vector<CZGameObject*> dyn = {dynFar, nullptr, dynOutside, dynBehind};
    std::vector<CZGameObject*> out(4096);
    const int32_t n = set.VisitRoomsThroughPortals(ahead, out.data(), 4096, 0, int32_t(dyn.size()), dyn.data());
    out.resize(size_t(n));
    EXPECT_EQ(std::count(out.begin(), out.end(), dynFar), 1);
    EXPECT_EQ(std::count(out.begin(), out.end(), dynOutside), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), dynBehind), 0);
    EXPECT_EQ(dyn[0], nullptr);
    EXPECT_EQ(dyn[2], dynOutside);
    EXPECT_EQ(dyn[3], dynBehind);
    EXPECT_TRUE(IsCollected(dynFar));
    ClearCollectedFlags(out.data(), n);
    EXPECT_FALSE(IsCollected(dynFar));
}

TEST_F(PortalTest, OutputCapacityIsNeverExceeded)
{
    set.MakeDefaultRoom();
    for (int i = 0; i < 50; ++i)
        set.RegisterObject(pool.Add(MakeObject(vec3_t(float(10 + i), 0, 0), vec3_t(0.2f, 0.2f, 0.2f))), nullptr);
    set.BuildObjectIndices(-1);
    LogCapture log;
    const CZFrustum f = MakeFrustum(vec3_t(0, 0, 0), 0, 0, 0, 60, 1000);
    std::vector<CZGameObject*> dyn = {pool.Add(MakeObject(vec3_t(20, 1, 0), vec3_t(1, 1, 1)))};
    struct Case {
        int32_t capacity;
        int32_t expected;
    };
    for (const Case& c : {Case{7, 7}, Case{1, 1}, Case{51, 51}, Case{100, 51}, Case{0, 0}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<CZGameObject*> out(size_t(c.capacity) + 8, nullptr);
        std::vector<CZGameObject*> d = dyn;
        const int32_t n = set.VisitRoomsThroughPortals(f, c.capacity ? out.data() : nullptr, c.capacity, 0, 1, d.data());
        EXPECT_EQ(n, c.expected);
        for (size_t i = size_t(c.capacity); i < out.size(); ++i)
            EXPECT_EQ(out[i], nullptr);
        ClearCollectedFlags(out.data(), n);
    }
    EXPECT_GE(log.Count("more than the output's"), 2u);
    EXPECT_EQ(log.Count("no output capacity"), 1u);

    // The fixed-list cull obeys its limit too.
    std::vector<CZGameObject*> list(pool.objects.begin(), pool.objects.end());
    list.push_back(nullptr);
    std::vector<CZGameObject*> out(10, nullptr);
    EXPECT_EQ(CullIndicesByFrustum(f, out.data(), 5, list.data(), int32_t(list.size())), 5);
    EXPECT_EQ(out[5], nullptr);
    EXPECT_EQ(CullIndicesByFrustum(f, out.data(), 10, list.data(), int32_t(list.size())), 10);
    EXPECT_EQ(CullIndicesByFrustum(f, nullptr, 10, list.data(), int32_t(list.size())), 0);
    const CZFrustum away = MakeFrustum(vec3_t(0, 0, 0), 180, 0, 0, 60, 1000);
    EXPECT_EQ(CullIndicesByFrustum(away, out.data(), 10, list.data(), int32_t(list.size())), 0);
}

TEST_F(PortalTest, PortalCyclesAndPathExplosionsEnd)
{
    // Three rooms whose portals share one huge opening ahead of the eye and
    // lead round in a circle: 1 -> 2 -> 3 -> 1.
    auto portal = [](int linkto) {
        vec3_t c[4];
        PortalCorners(0, -1.0f, vec3_t(100, 0, 0), 1000, 1000, c);
        return PortalXml(linkto, c);
    };
    std::string xml = "<area_objects>";
    for (int r = 1; r <= 3; ++r)
        xml += "<room id=\"" + std::to_string(r) + "\">" + BoxFrustumXml(vec3_t(-50, -50, -50), vec3_t(50, 50, 50)) +
               "<portals>" + portal(r % 3 + 1) + "</portals></room>";
    xml += "</area_objects>";
    {
        XmlDoc doc(xml);
        ASSERT_TRUE(set.ReadXml(doc.Root()));
    }
    set.RegisterObject(pool.Add(MakeObject(vec3_t(10, 0, 0), vec3_t(1, 1, 1))), "1,2,3");
    set.BuildObjectIndices(-1);
    LogCapture log;
    const CZFrustum f = MakeFrustum(vec3_t(0, 0, 0), 0, 0, 0, 60, 1000);
    EXPECT_EQ(Walk(set, f).size(), 1u);
    EXPECT_EQ(log.Count("lead back into room"), 1u);

    // Fourteen rooms in a row, each with two portals into the next: the
    // paths double at every room, and the walk stops at its visit budget.
    set.Clear();
    xml = "<area_objects>";
    for (int r = 1; r <= 14; ++r) {
        xml += "<room id=\"" + std::to_string(r) + "\">" + BoxFrustumXml(vec3_t(-50, -50, -50), vec3_t(50, 50, 50));
        if (r < 14)
            xml += "<portals>" + portal(r + 1) + portal(r + 1) + "</portals>";
        xml += "</room>";
    }
    xml += "</area_objects>";
    {
        XmlDoc doc(xml);
        ASSERT_TRUE(set.ReadXml(doc.Root()));
    }
    Walk(set, f);
    EXPECT_EQ(log.Count("room visits"), 1u);
}

TEST_F(PortalTest, EntriesAddedAfterTheBuildDoNotStallTheWalk)
{
    set.MakeDefaultRoom();
    set.RegisterObject(pool.Add(MakeObject(vec3_t(20, 0, 0), vec3_t(1, 1, 1))), nullptr);
    set.BuildObjectIndices(-1);
    // Added later: code 0 and run 0 until the next build.
    set.RegisterObject(pool.Add(MakeObject(vec3_t(30, 0, 0), vec3_t(1, 1, 1))), nullptr);
    set.RegisterObject(pool.Add(MakeObject(vec3_t(40, 0, 0), vec3_t(1, 1, 1))), nullptr);
    const CZFrustum f = MakeFrustum(vec3_t(0, 0, 0), 0, 0, 0, 60, 1000);
    EXPECT_EQ(Walk(set, f).size(), 1u);
    set.BuildObjectIndices(0);
    EXPECT_EQ(Walk(set, f).size(), 3u);
}

// On random grids of rooms whose openings are larger than the faces they sit
// on (so that narrowing the view at a portal never hides what lies behind
// the face), the walk must report exactly what a frustum test of every object
// reports.
TEST_F(PortalTest, RandomLayoutsMatchBruteForceCulling)
{
    int compared = 0;
    size_t totalVisible = 0;
    size_t behindPortals = 0; // visible objects of rooms other than the eye's
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(seed);
        set.Clear();
        ObjectPool local;
        const GridLayout g =
            GridLayout::Random(rng, rng.Int(1, 3), rng.Int(1, 3), rng.Int(1, 2), seed % 3 == 0 ? 1.0f : 40.0f);
        // With openings the size of the faces the view narrows for real;
        // those layouts only check that the walk never reports an object the
        // full frustum does not see.
        const bool exact = g.portalScale > 1.0f;
        LoadLayout(set, g);
        std::vector<CZGameObject*> statics;
        const int objects = rng.Int(50, 400);
        for (int i = 0; i < objects; ++i) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            const float size = rng.Uniform(1.0f, 25.0f);
            const vec3_t half(rng.Uniform(0.5f, size), rng.Uniform(0.5f, size), rng.Uniform(0.5f, size));
            const float m = 45.0f; // a rotated box stays inside its room
            const vec3_t c(rng.Uniform(lo.x + m, hi.x - m), rng.Uniform(lo.y + m, hi.y - m),
                           rng.Uniform(lo.z + m, hi.z - m));
            const vec3_t rot(rng.Uniform(-180, 180), rng.Uniform(-90, 90), rng.Uniform(-180, 180));
            const float radius = rng.Chance(0.3f) ? rng.Uniform(0.0f, half.Len()) : -1.0f;
            CZGameObject* o = local.Add(MakeObject(c, half, rot, vec3_t(1, 1, 1), vec3_t(), radius));
            set.RegisterObject(o, std::to_string(r + 1).c_str());
            statics.push_back(o);
        }
        std::vector<CZGameObject*> dynamics;
        for (int i = 0; i < 30; ++i) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            const vec3_t c(rng.Uniform(lo.x + 30, hi.x - 30), rng.Uniform(lo.y + 30, hi.y - 30),
                           rng.Uniform(lo.z + 30, hi.z - 30));
            dynamics.push_back(local.Add(MakeObject(c, vec3_t(rng.Uniform(1, 10), rng.Uniform(1, 10), rng.Uniform(1, 10)),
                                                    vec3_t(0, 0, rng.Uniform(-180, 180)))));
        }
        set.BuildObjectIndices(-1);
        // The entry box of every static object, from its first room's table.
        auto entryOf = [&](CZGameObject* o) -> const RoomObjectEntry& {
            CZRoom* room = set.GetRoom(o->room_ids[0]);
            return room->objects[room->FindObject(o)];
        };

        for (int cam = 0; cam < 12; ++cam) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            const vec3_t eye(rng.Uniform(lo.x + 10, hi.x - 10), rng.Uniform(lo.y + 10, hi.y - 10),
                             rng.Uniform(lo.z + 10, hi.z - 10));
            const CZFrustum f = MakeFrustum(eye, rng.Uniform(-180, 180), rng.Uniform(-85, 85), rng.Uniform(-60, 60),
                                            rng.Uniform(30, 100), rng.Uniform(100, 2500));
            std::set<CZGameObject*> expected;
            for (CZGameObject* o : statics) {
                const RoomObjectEntry& e = entryOf(o);
                const int32_t s = ClassifySphereFrustum(f, e.box_center, o->bones[0].radius);
                if (s == 2 || (s == 1 && ClassifyBoxFrustum(f, e.box_center, e.box_half) != 0))
                    expected.insert(o);
            }
            for (CZGameObject* o : dynamics) {
                const vec3_t c = ObjectWorldCenter(o);
                const CZBone& b = o->bones[0];
                const int32_t s = ClassifySphereFrustum(f, c, b.radius);
                if (s == 2 || (s == 1 && ClassifyBoxFrustum(f, c, b.world_extents) != 0))
                    expected.insert(o);
            }
            std::vector<CZGameObject*> dyn = dynamics;
            int32_t n = 0;
            const std::vector<CZGameObject*> seen = Walk(set, f, dyn, 4096, &n);
            const std::set<CZGameObject*> got(seen.begin(), seen.end());
            ASSERT_EQ(got.size(), seen.size()) << "an object was listed twice";
            if (exact) {
                ASSERT_EQ(got, expected) << "camera " << cam;
                ++compared;
            } else {
                for (CZGameObject* o : got)
                    ASSERT_TRUE(expected.count(o)) << "camera " << cam;
            }
            totalVisible += got.size();
            const int32_t eyeRoom = set.FindRoomAtPoint(eye);
            for (CZGameObject* o : statics)
                if (got.count(o) && o->room_ids[0] != eyeRoom)
                    ++behindPortals;
        }
    }
    EXPECT_GT(compared, 60);
    EXPECT_GT(totalVisible, 1000u);
    EXPECT_GT(behindPortals, 500u);
}

// The walk of the octree by cells of every level lists the same objects in
// the same order as the walk that tests each entry's own cell (which a table
// changed since its build still takes).
TEST_F(PortalTest, CellWalkListsWhatTheEntryWalkLists)
{
    for (uint64_t seed = 21; seed <= 28; ++seed) {
        SCOPED_TRACE(seed);
        Rng rng(seed);
        set.Clear();
        ObjectPool local;
        const GridLayout g = GridLayout::Random(rng, rng.Int(1, 3), rng.Int(1, 3), 1, seed % 2 ? 1.0f : 40.0f);
        LoadLayout(set, g);
        const int objects = rng.Int(200, 900);
        for (int i = 0; i < objects; ++i) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            // Mostly small boxes (deep cells), some large ones (shallow cells).
            const float size = rng.Chance(0.1f) ? rng.Uniform(20.0f, 120.0f) : rng.Uniform(0.5f, 6.0f);
            const vec3_t half(rng.Uniform(0.5f, size), rng.Uniform(0.5f, size), rng.Uniform(0.5f, size));
            const vec3_t c(rng.Uniform(lo.x, hi.x), rng.Uniform(lo.y, hi.y), rng.Uniform(lo.z, hi.z));
            CZGameObject* o = local.Add(MakeObject(c, half, vec3_t(0, 0, rng.Uniform(-180, 180))));
            set.RegisterObject(o, std::to_string(r + 1).c_str());
        }
        set.BuildObjectIndices(-1);
        std::vector<CZFrustum> cams;
        for (int cam = 0; cam < 16; ++cam) {
            const int r = rng.Int(0, g.Count() - 1);
            const vec3_t lo = g.Lo(r), hi = g.Hi(r);
            const vec3_t eye(rng.Uniform(lo.x + 10, hi.x - 10), rng.Uniform(lo.y + 10, hi.y - 10),
                             rng.Uniform(lo.z + 10, hi.z - 10));
            cams.push_back(MakeFrustum(eye, rng.Uniform(-180, 180), rng.Uniform(-85, 85), rng.Uniform(-60, 60),
                                       rng.Uniform(20, 100), rng.Uniform(100, 2500)));
        }
        std::vector<std::vector<CZGameObject*>> byCells;
        for (const CZFrustum& f : cams)
            byCells.push_back(Walk(set, f));
        // Recomputing the runs alone drops the cell walk's table.
        for (int32_t k = 0; k < set.count; ++k)
            set.rooms[k].ComputeRuns();
        size_t seen = 0;
        for (size_t k = 0; k < cams.size(); ++k) {
            ASSERT_EQ(Walk(set, cams[k]), byCells[k]) << "camera " << k;
            seen += byCells[k].size();
        }
        EXPECT_GT(seen, 0u);
    }
}
