// Rooms and the room set: reading area_objects, the default room, the room
// of a point, the camera room, object registration and the scene's hooks.

#include "core/cp1251.h"
#include "duravo/room_set.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "room_test_util.h"

#include <gtest/gtest.h>

using namespace room_test;

namespace {

// Builds a room element with id and snd_env attributes, then the frustum that BoxFrustumXml makes
// for the box lo..hi, then any inner elements.
std::string RoomXml(int id, int env, const vec3_t& lo, const vec3_t& hi, const std::string& inner = "")
{
    return "<room id=\"" + std::to_string(id) + "\" snd_env=\"" + std::to_string(env) + "\">" +
           BoxFrustumXml(lo, hi) + inner + "</room>";
}

// One portal element (wrap it in <portals>).
std::string PortalXml(int linkto)
{
    vec3_t c[4];
    // The portal is centred on (100, 50, 50), which lies on the wall x = 100 shared by the two
    // rooms of TwoRooms. Only `linkto` varies between callers.
    PortalCorners(0, -1.0f, vec3_t(100, 50, 50), 50, 50, c);
    return room_test::PortalXml(linkto, c);
}

// Two rooms side by side along x: [0,100] and [100,200], 100 high and deep.
std::string TwoRooms(const std::string& inner1 = "", const std::string& inner2 = "", int env1 = 0, int env2 = 0)
{
    // Room 2 is written before room 1, so the tests show that rooms take their slot from the id,
    // not from element order.
    return "<area_objects>" + RoomXml(2, env2, vec3_t(100, 0, 0), vec3_t(200, 100, 100), inner2) +
           RoomXml(1, env1, vec3_t(0, 0, 0), vec3_t(100, 100, 100), inner1) + "</area_objects>";
}

class RoomSetTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogEcho(false); }
    // `pool` is declared after `set` and is destroyed first. Clearing the set here empties its
    // tables while the objects they point to still exist.
    void TearDown() override
    {
        set.Clear();
        SetLogEcho(true);
    }
    bool Read(const std::string& xml)
    {
        // `doc` is gone when this returns, so the tests only inspect what ReadXml stored in the
        // set.
        XmlDoc doc(xml);
        return set.ReadXml(doc.Root());
    }
    CZRoomSet set;
    ObjectPool pool;
};

} // namespace

TEST_F(RoomSetTest, ReadsRoomsByIdWithPlanesPortalsAndSound)
{
    // The portal goes in room 1 and links to room 2. Room 1 gets sound environment 7 and room 2
    // gets 9.
    ASSERT_TRUE(Read(TwoRooms("<portals>" + PortalXml(2) + "</portals>", "", 7, 9)));
    ASSERT_EQ(set.count, 2);
    EXPECT_EQ(set.current_room, 0);
    // Room 1 (index 0) is the one whose element came second.
    EXPECT_EQ(set.rooms[0].sound_environment, 7);
    EXPECT_EQ(set.rooms[1].sound_environment, 9);
    // Room 2 spans x from 100 to 200, so its first two planes carry d = -100 and d = 200.
    EXPECT_FLOAT_EQ(set.rooms[1].Plane(0).d, -100.0f);
    EXPECT_FLOAT_EQ(set.rooms[1].Plane(1).d, 200.0f);
    ASSERT_EQ(set.rooms[0].portal_count, 1);
    EXPECT_EQ(set.rooms[0].portals[0].linkto, 2);
    EXPECT_EQ(set.rooms[1].portal_count, 0);
    EXPECT_TRUE(set.rooms[0].Contains(vec3_t(50, 50, 50)));
    EXPECT_FALSE(set.rooms[0].Contains(vec3_t(150, 50, 50)));
    // (150,50,50) lies inside room 2's box, which is index 1.
    EXPECT_EQ(set.FindRoomAtPoint(vec3_t(150, 50, 50)), 1);
    EXPECT_EQ(set.FindRoomAtPoint(vec3_t(50, 50, 50)), 0);
}

TEST_F(RoomSetTest, MissingAttributesReadAsZero)
{
    // Only plane2 is present and only its `a` is set. It lands at index 1, and the absent b, c, d
    // and snd_env all read as 0.
    ASSERT_TRUE(Read("<area_objects><room id=\"1\"><frustum><plane2 a=\"1\"/></frustum></room></area_objects>"));
    EXPECT_EQ(set.rooms[0].sound_environment, 0);
    const plane_t p = set.rooms[0].Plane(1);
    EXPECT_EQ(p.a, 1.0f);
    EXPECT_EQ(p.b, 0.0f);
    EXPECT_EQ(p.d, 0.0f);
}

TEST_F(RoomSetTest, NoRoomElementLeavesTheSetAndSameCountReadsNothing)
{
    // Without a room element, ReadXml returns false and leaves the set empty.
    EXPECT_FALSE(Read("<area_objects><object/></area_objects>"));
    EXPECT_EQ(set.count, 0);
    ASSERT_TRUE(Read(TwoRooms("", "", 3, 4)));
    CZGameObject* o = pool.Add(MakeObject(vec3_t(50, 50, 50), vec3_t(1, 1, 1)));
    // Registering into room "1" puts the object in index 0's table, which the next read must keep.
    set.RegisterObject(o, "1");
    // A second element with two rooms: the rooms and their tables stay.
    EXPECT_TRUE(Read(TwoRooms("", "", 30, 40)));
    EXPECT_EQ(set.rooms[0].sound_environment, 3);
    EXPECT_EQ(set.rooms[0].object_count, 1);
    // A different count replaces the set.
    EXPECT_TRUE(Read("<area_objects>" + RoomXml(1, 5, vec3_t(0, 0, 0), vec3_t(1, 1, 1)) + "</area_objects>"));
    EXPECT_EQ(set.count, 1);
    EXPECT_EQ(set.rooms[0].object_count, 0);
}

TEST_F(RoomSetTest, BadRoomAndPortalDataIsRefused)
{
    // The capture keeps lines across cases, so each case counts against a snapshot taken before it
    // runs.
    LogCapture log;
    struct Case {
        const char* what;
        std::string xml;
        int portals; // portals kept in room 1
        const char* logFragment;
    };
    std::string many;
    // Twenty-three portals are more than the table holds. Only kRoomPortalCapacity of them stay.
    for (int i = 0; i < 23; ++i)
        many += PortalXml(2);
    // Every portal sits in room 1 (index 0). Of the two rooms, id 2 is the only valid target: 3
    // and 0 do not exist, and 1 is the room itself.
    auto portals = [](const std::string& inner) { return TwoRooms("<portals>" + inner + "</portals>"); };
    const Case cases[] = {
        {"portal to a missing room", portals(PortalXml(3)), 0, "does not exist"},
        {"portal to room 0", portals(PortalXml(0)), 0, "does not exist"},
        {"portal to its own room", portals(PortalXml(1)), 0, "its own room"},
        {"more portals than the table holds", portals(many), kRoomPortalCapacity, "beyond the 20"},
        {"good portal", portals(PortalXml(2)), 1, nullptr},
        {"a second portals element replaces the first",
         TwoRooms("<portals>" + PortalXml(2) + PortalXml(2) + "</portals><portals>" + PortalXml(2) + "</portals>"), 1,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = c.logFragment ? log.Count(c.logFragment) : 0;
        // Clearing first makes the two-room read a change of count, so each case starts from
        // freshly built rooms.
        set.Clear();
        ASSERT_TRUE(Read(c.xml));
        EXPECT_EQ(set.rooms[0].portal_count, c.portals);
        if (c.logFragment) {
            EXPECT_GT(log.Count(c.logFragment), before);
        }
    }
    // Room ids outside 1..count are ignored: the room slot stays empty.
    for (int id : {0, 3, -1}) {
        SCOPED_TRACE(id);
        set.Clear();
        ASSERT_TRUE(Read("<area_objects>" + RoomXml(1, 1, vec3_t(0, 0, 0), vec3_t(1, 1, 1)) +
                         RoomXml(id, 8, vec3_t(5, 5, 5), vec3_t(6, 6, 6)) + "</area_objects>"));
        // The count follows the number of room elements, even though the second element is
        // ignored.
        EXPECT_EQ(set.count, 2);
        EXPECT_EQ(set.rooms[1].sound_environment, 0);
        // The ignored box is never applied, so slot 1 does not hold a point inside it.
        EXPECT_FALSE(set.rooms[1].Contains(vec3_t(5.5f, 5.5f, 5.5f)));
    }
    // Each of the three bad ids logs at least one line.
    EXPECT_GE(log.Count("is outside 1..2"), 3u);
}

TEST_F(RoomSetTest, AiAreaPlanesAndZonesAreReadAndLinked)
{
    // Builds a zone with the given points_num, radius 2.5 and type, followed by its position and
    // then its points.
    auto zone = [](int type, const vec3_t& p, const std::string& points = "", int num = 0) {
        return "<ai_zone points_num=\"" + std::to_string(num) + "\" radius=\"2.5\" type=\"" + std::to_string(type) +
               "\">" + PointXml("position", p) + points + "</ai_zone>";
    };
    // Point 4 links to itself, to 5 and to 99. Point 5 has no type. Point 6 is the third point and
    // exceeds points_num 2.
    const std::string points =
        "<ai_point id=\"4\" type=\"1\">" + PointXml("position", vec3_t(3, 4, 0)) +
        "<link_to num=\"7\"><link to=\"4\" how=\"2\"/><link to=\"5\"/><link to=\"99\"/></link_to></ai_point>"
        "<ai_point id=\"5\">" +
        PointXml("position", vec3_t(0, 0, 0)) + "</ai_point><ai_point id=\"6\"/>";
    // Room 1 holds one plane, a type-0 zone at (10,10,10) with the points above, and a type-1 zone
    // at (500,0,0).
    const std::string area1 = "<ai_area><ai_plane id=\"3\" link_to=\"2\" type=\"1\">" +
                              PointXml("position", vec3_t(1, 2, 3)) + PointXml("rotation", vec3_t(0, 90, 0)) +
                              "<size x=\"10\" y=\"20\"/></ai_plane>" + zone(0, vec3_t(10, 10, 10), points, 2) +
                              zone(1, vec3_t(500, 0, 0)) + "</ai_area>";
    // Room 2: a type-0 zone exactly 1.0 away from room 1's first zone, and a
    // type-2 zone at room 1's second zone.
    const std::string area2 =
        "<ai_area>" + zone(0, vec3_t(11, 10, 10)) + zone(2, vec3_t(500, 0, 0)) + zone(0, vec3_t(800, 0, 0)) + "</ai_area>";
    LogCapture log;
    ASSERT_TRUE(Read(TwoRooms(area1, area2)));
    const CZRoom& r1 = set.rooms[0];
    ASSERT_EQ(r1.ai_plane_count, 1);
    EXPECT_EQ(r1.ai_planes[0].id, 3);
    EXPECT_EQ(r1.ai_planes[0].link_to, 2);
    EXPECT_EQ(r1.ai_planes[0].type, 1);
    EXPECT_FLOAT_EQ(r1.ai_planes[0].rotation.y, 90.0f);
    EXPECT_FLOAT_EQ(r1.ai_planes[0].size[1], 20.0f);
    ASSERT_EQ(r1.ai_zone_count, 2);
    const AiPointSet& z = r1.ai_zones[0];
    EXPECT_FLOAT_EQ(z.radius, 2.5f);
    // points_num 2: the third point is dropped.
    ASSERT_EQ(z.point_count, 2);
    EXPECT_EQ(log.Count("beyond points_num"), 1u);
    EXPECT_EQ(z.points[0].link_count, 3);
    EXPECT_FLOAT_EQ(z.points[0].links[0].length, 0.0f); // to itself
    // Point 4 at (3,4,0) and point 5 at (0,0,0) are 5 apart.
    EXPECT_FLOAT_EQ(z.points[0].links[1].length, 5.0f);
    EXPECT_FLOAT_EQ(z.points[0].links[2].length, -1.0f); // no such point
    // Position (3,4,0) normalized is (0.6,0.8,0), and negated its x is -0.6.
    EXPECT_FLOAT_EQ(z.points[0].direction.x, -0.6f);
    EXPECT_EQ(z.points[1].id, 5);
    EXPECT_EQ(z.points[1].type, -1);

    // Zones 1.0 apart link both ways; a type-1 zone links to any zone type;
    // a type-2 zone links nowhere.
    EXPECT_EQ(r1.ai_zones[0].linked_room, 1);
    // Room 1's type-1 zone links to room 2's type-2 zone at the same point (500,0,0).
    EXPECT_EQ(r1.ai_zones[1].linked_room, 1);
    EXPECT_EQ(set.rooms[1].ai_zones[0].linked_room, 0);
    // This is the type-2 zone: it stays unlinked even though room 1's zone coincides with it.
    EXPECT_EQ(set.rooms[1].ai_zones[1].linked_room, -1);
    // Nothing lies near (800,0,0).
    EXPECT_EQ(set.rooms[1].ai_zones[2].linked_room, -1);
}

TEST_F(RoomSetTest, ZonesJustOverOneApartDoNotLink)
{
    auto area = [](float x) {
        return "<ai_area><ai_zone type=\"0\">" + PointXml("position", vec3_t(x, 0, 0)) + "</ai_zone></ai_area>";
    };
    // The zones are 1.01 apart along x, just over the 1.0 that links them in the test above.
    ASSERT_TRUE(Read(TwoRooms(area(0.0f), area(1.01f))));
    EXPECT_EQ(set.rooms[0].ai_zones[0].linked_room, -1);
    EXPECT_EQ(set.rooms[1].ai_zones[0].linked_room, -1);
}

TEST_F(RoomSetTest, AiLinksBeyondFourAreDropped)
{
    std::string links;
    for (int i = 0; i < 6; ++i)
        links += "<link to=\"" + std::to_string(i) + "\"/>";
    // Six links with targets 0..5. Only the first kAiPointLinks are kept, in element order, so
    // links[3] targets 3.
    XmlDoc doc("<ai_point id=\"1\" type=\"2\"><link_to>" + links + "</link_to></ai_point>");
    AiPoint p;
    ReadAiPoint(p, doc.Root());
    EXPECT_EQ(p.link_count, kAiPointLinks);
    EXPECT_EQ(p.links[3].to, 3);
}

TEST_F(RoomSetTest, DefaultRoomHoldsEveryPoint)
{
    set.MakeDefaultRoom();
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(set.current_room, 0);
    const plane_t& p0 = set.rooms[0].Plane(0);
    EXPECT_EQ(p0.c, 1.0f);
    // The default room is bounded by planes at distance 1000000.
    EXPECT_EQ(p0.d, 1000000.0f);
    EXPECT_EQ(set.rooms[0].Plane(3).a, 1.0f);
    // (5e7,0,0) lies beyond those planes, yet the only room, which is also the current room, is
    // still returned.
    for (const vec3_t& p : {vec3_t(0, 0, 0), vec3_t(999999, -999999, 5), vec3_t(5e7f, 0, 0)})
        EXPECT_EQ(set.FindRoomAtPoint(p), 0);
    EXPECT_TRUE(set.rooms[0].Contains(vec3_t(999999, -999999, 5)));
}

TEST_F(RoomSetTest, PointOnAPlaneFallsBackToTheCurrentRoom)
{
    // Three rooms: [0,100], [100,200] and a big third room [50,150] in x.
    ASSERT_TRUE(Read("<area_objects>" + RoomXml(1, 0, vec3_t(0, 0, 0), vec3_t(100, 100, 100)) +
                     RoomXml(2, 0, vec3_t(100, 0, 0), vec3_t(200, 100, 100)) +
                     RoomXml(3, 0, vec3_t(50, 0, 0), vec3_t(150, 100, 100)) + "</area_objects>"));
    // Index 1 becomes the fallback for points that no room holds.
    set.current_room = 1;
    // On the shared wall x = 100: neither of the first two rooms holds it,
    // the later third one does.
    EXPECT_EQ(set.FindRoomAtPoint(vec3_t(100, 50, 50)), 2);
    // On the floor of every room: the current room.
    EXPECT_EQ(set.FindRoomAtPoint(vec3_t(100, 50, 0)), 1);
    // x = -5 lies outside every box, so the current room 1 is returned.
    EXPECT_EQ(set.FindRoomAtPoint(vec3_t(-5, 50, 50)), 1);
    set.Clear();
    // With no rooms and no current room, the result is -1.
    EXPECT_EQ(set.FindRoomAtPoint(vec3_t(0, 0, 0)), -1);
}

TEST_F(RoomSetTest, CameraRoomLogsRoomChangesAndSoundEnvironment)
{
    // Sound environments are 5, 5 and 8, so only some room changes also change the environment.
    ASSERT_TRUE(Read("<area_objects>" + RoomXml(1, 5, vec3_t(0, 0, 0), vec3_t(100, 100, 100)) +
                     RoomXml(2, 5, vec3_t(100, 0, 0), vec3_t(200, 100, 100)) +
                     RoomXml(3, 8, vec3_t(200, 0, 0), vec3_t(300, 100, 100)) + "</area_objects>"));
    LogCapture log;
    std::vector<int32_t> environments;
    // Records each environment that UpdateCameraRoom passes to the callback.
    auto setEnv = [&](int32_t e) { environments.push_back(e); };
    struct Step {
        vec3_t camera;
        int32_t room;
        std::vector<std::string> lines; // UTF-8 log lines expected from this step
    };
    auto roomLine = [](int r) { return Ru("Перешли в комнату ") + std::to_string(r); };
    auto envLine = [](int e) { return Ru("Звуковое окружение: ") + std::to_string(e); };
    const Step steps[] = {
        // First frame in room 0, where a freshly built set starts: nothing.
        {vec3_t(50, 50, 50), 0, {}},
        // Second frame in the same room: nothing.
        {vec3_t(60, 50, 50), 0, {}},
        // Into a room with the same environment: the room line only.
        {vec3_t(150, 50, 50), 1, {roomLine(1)}},
        // Into a room with another environment: both.
        {vec3_t(250, 50, 50), 2, {roomLine(2), envLine(8)}},
        // Out of every room: the camera stays in its last room.
        {vec3_t(999, 50, 50), 2, {}},
        // Back to the first room.
        {vec3_t(10, 10, 10), 0, {roomLine(0), envLine(5)}},
    };
    for (const Step& s : steps) {
        const size_t before = log.Lines().size();
        EXPECT_EQ(set.UpdateCameraRoom(s.camera, setEnv), s.room);
        EXPECT_EQ(set.current_room, s.room);
        const std::vector<std::string> lines = log.Lines();
        // Keeps only the lines this step added, using the snapshot as the start.
        const std::vector<std::string> added(lines.begin() + long(before), lines.end());
        EXPECT_EQ(added, s.lines);
    }
    // The callback fires only on a change of environment: 8 on entering index 2, then 5 on
    // returning to index 0. Moving between the two rooms with environment 5 does not fire it.
    EXPECT_EQ(environments, (std::vector<int32_t>{8, 5}));
    EXPECT_EQ(log.Count(Ru("Перешли в комнату")), 3u);

    // An empty set (between an unload and a load) reads no room.
    set.Clear();
    // The empty set returns -1 and does not call the callback.
    EXPECT_EQ(set.UpdateCameraRoom(vec3_t(50, 50, 50), setEnv), -1);
    EXPECT_EQ(environments.size(), 2u);
}

TEST_F(RoomSetTest, RegistrationFollowsTheRoomAttribute)
{
    std::string six;
    for (int i = 0; i < 6; ++i)
        six += RoomXml(i + 1, 0, vec3_t(float(i), 0, 0), vec3_t(float(i + 1), 1, 1));
    ASSERT_TRUE(Read("<area_objects>" + six + "</area_objects>"));
    LogCapture log;
    struct Case {
        const char* attr; // null: no attribute
        std::vector<int32_t> slots; // first slots; the rest -1
        std::vector<int> rooms;     // rooms whose tables hold the object
    };
    // Listed ids become slots at id - 1. An invalid entry such as 0, 7 or "x" leaves -1 in its own
    // slot, and later ids still take the slots after it. Nineteen ids fill all 16 slots with room
    // 0 and drop the final 2.
    const Case cases[] = {
        {"2,5", {1, 4}, {1, 4}},
        {nullptr, {0}, {0}},
        {"", {-1}, {}},
        {"3", {2}, {2}},
        {"0,1", {-1, 0}, {0}},
        {"7,2,-4", {-1, 1, -1}, {1}},
        {" 6 , x", {5, -1}, {5}},
        {"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attr ? c.attr : "(none)");
        // A fresh object for each case, centred inside index 0's box, keeps the cases apart.
        CZGameObject* o = pool.Add(MakeObject(vec3_t(0.5f, 0.5f, 0.5f), vec3_t(0.1f, 0.1f, 0.1f)));
        set.RegisterObject(o, c.attr);
        for (int s = 0; s < kObjectRoomSlots; ++s)
            EXPECT_EQ(o->room_ids[s], s < int(c.slots.size()) ? c.slots[size_t(s)] : -1) << "slot " << s;
        for (int r = 0; r < set.count; ++r) {
            const bool expected = std::find(c.rooms.begin(), c.rooms.end(), r) != c.rooms.end();
            EXPECT_EQ(set.rooms[r].FindObject(o) >= 0, expected) << "room " << r;
        }
    }
    // The cases together log two "does not exist" lines.
    EXPECT_EQ(log.Count("does not exist"), 2u);
    EXPECT_EQ(log.Count("more than 16 rooms"), 1u);

    // An object without bones is refused.
    auto* bare = pool.Add(new CZGameObject);
    set.RegisterObject(bare, "1");
    EXPECT_EQ(set.rooms[0].FindObject(bare), -1);
    EXPECT_EQ(bare->room_ids[0], -1);
    EXPECT_EQ(log.Count("has no bones"), 1u);
    EXPECT_FALSE(set.rooms[0].AddObject(bare));
}

TEST_F(RoomSetTest, FullRoomRefusesTheNextObject)
{
    set.MakeDefaultRoom();
    LogCapture log;
    CZGameObject* o = pool.Add(MakeObject(vec3_t(0, 0, 0), vec3_t(1, 1, 1)));
    // The same object is added kRoomObjectCapacity times, so the table is full.
    for (int i = 0; i < kRoomObjectCapacity; ++i)
        ASSERT_TRUE(set.rooms[0].AddObject(o));
    CZGameObject* extra = pool.Add(MakeObject(vec3_t(0, 0, 0), vec3_t(1, 1, 1)));
    // The extra object gets no slot, and the count stays at capacity.
    set.RegisterObject(extra, nullptr);
    EXPECT_EQ(extra->room_ids[0], -1);
    EXPECT_EQ(set.rooms[0].object_count, kRoomObjectCapacity);
    EXPECT_EQ(log.Count("table full"), 1u);
}

TEST_F(RoomSetTest, SceneReaderStepMakesTheDefaultRoomOnlyForAnEmptyAreaList)
{
    struct Case {
        const char* xml;
        int32_t count;
        uint8_t defined;
    };
    // An empty list makes the default room with defined 0. A room element followed by an empty
    // list keeps the room with defined 1. Without area_objects, nothing is read.
    const Case cases[] = {
        {"<scene><area_objects/></scene>", 1, 0},
        {"<scene><area_objects><room id=\"1\"/></area_objects><area_objects/></scene>", 1, 1},
        {"<scene><static_objects/></scene>", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        g_Rooms.Clear();
        // Seven marks whether ReadSceneRooms wrote the flag at all.
        g_RoomsDefined = 7;
        XmlDoc doc(c.xml);
        ReadSceneRooms(doc.Root());
        EXPECT_EQ(g_Rooms.count, c.count);
        if (c.count > 0)
            EXPECT_EQ(g_RoomsDefined, c.defined);
        else
            EXPECT_EQ(g_RoomsDefined, 7); // untouched without area_objects
    }
    // An include with an empty area list, then the main file's one room:
    // the room replaces the default room made for the include.
    g_Rooms.Clear();
    XmlDoc include("<scene><area_objects/></scene>");
    ReadSceneRooms(include.Root());
    // The include's empty list leaves the default room in place.
    ASSERT_TRUE(g_Rooms.IsDefaultRoom());
    XmlDoc main("<scene><area_objects><room id=\"1\" snd_env=\"4\"/></area_objects></scene>");
    ReadSceneRooms(main.Root());
    EXPECT_EQ(g_Rooms.count, 1);
    EXPECT_FALSE(g_Rooms.IsDefaultRoom());
    EXPECT_EQ(g_Rooms.rooms[0].sound_environment, 4);
    // The main file's one room replaces it, and the flag becomes 1.
    EXPECT_EQ(g_RoomsDefined, 1);
    g_Rooms.Clear();
}

TEST_F(RoomSetTest, RegisteringAgainLeavesTheOldRooms)
{
    ASSERT_TRUE(Read(TwoRooms()));
    CZGameObject* o = pool.Add(MakeObject(vec3_t(50, 50, 50), vec3_t(1, 1, 1)));
    set.RegisterObject(o, "1,2");
    // Registering again with "2" takes the object out of index 0's table and leaves a single slot,
    // 1.
    set.RegisterObject(o, "2");
    EXPECT_EQ(set.rooms[0].object_count, 0);
    EXPECT_EQ(set.rooms[1].object_count, 1);
    EXPECT_EQ(o->room_ids[0], 1);
    EXPECT_EQ(o->room_ids[1], -1);
    // RemoveObject takes a room index. It succeeds once, and the second call finds nothing to
    // remove.
    EXPECT_TRUE(set.RemoveObject(1, o));
    EXPECT_FALSE(set.RemoveObject(1, o));
    LogCapture log;
    // Index 7 does not exist, which logs one line. After Clear, the same kind of call stays
    // silent.
    EXPECT_FALSE(set.RemoveObject(7, o));
    EXPECT_EQ(log.Count("does not exist"), 1u);
    set.Clear();
    EXPECT_FALSE(set.RemoveObject(0, o)); // silent while empty
    EXPECT_EQ(log.Count("does not exist"), 1u);
}

TEST(RoomSceneHooks, DestroyAndFullUnloadLeaveTheRooms)
{
    SetLogEcho(false);
    CZScene scene;
    g_Scene = &scene;
    ScenePorts().Reset();
    // The ports connect scene events to g_Rooms, which the destroy and unload below rely on.
    InstallRoomScenePorts();
    g_Rooms.MakeDefaultRoom();

    std::vector<CZGameObject*> objects;
    for (int i = 0; i < 10; ++i) {
        CZGameObject* o = MakeObject(vec3_t(float(i * 10), 0, 0), vec3_t(1, 1, 1));
        scene.Add(o, ADD_STATIC);
        g_Rooms.RegisterObject(o, nullptr);
        objects.push_back(o);
    }
    // The index is built before the destroy, so removal is checked on a built table.
    g_Rooms.BuildObjectIndices(-1);
    ASSERT_EQ(g_Rooms.rooms[0].object_count, 10);

    scene.DestroySceneObject(objects[3]);
    // Destroying one scene object also removes its entry from the room table, taking it from 10 to
    // 9.
    EXPECT_EQ(g_Rooms.rooms[0].object_count, 9);
    for (int32_t i = 0; i < 9; ++i)
        EXPECT_NE(g_Rooms.rooms[0].objects[i].object, objects[3]);

    // Unloading empties both the room set and the static objects.
    scene.UnloadScene(255);
    EXPECT_EQ(g_Rooms.count, 0);
    EXPECT_EQ(scene.static_objects.Count(), 0);

    // Globals are reset so later tests start without this scene or its ports.
    scene.DeleteAllObjects();
    g_Scene = nullptr;
    ScenePorts().Reset();
    g_Rooms.Clear();
    SetLogEcho(true);
}
