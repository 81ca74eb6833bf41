// The object reader: attributes, the class table, rooms, parts, saved state
// and the announcement of every object but the pool's.

#include "duravo/tests/loader_fixture.h"

#include "core/serial_stream.h"
#include "core/xml.h"
#include "duravo/controller.h"
#include "duravo/occluder.h"

using namespace scene_test;

namespace {

// A parsed element that stays alive with its text.
struct Element {
    // Parse gets only a raw pointer with no length, so the copy of the markup is given a closing
    // terminator before parsing.
    explicit Element(const std::string& xml) : text(xml.begin(), xml.end())
    {
        text.push_back('\0');
        tree.Parse(text.data());
    }
    CZXmlNode* root() { return tree.GetRoot(); }
    // Declared before tree, so the text is built first and destroyed after the tree parsed from
    // it.
    std::vector<char> text;
    CZXmlTree tree;
};

// Five box rooms side by side along x, 200 wide each.
std::string FiveRooms()
{
    // With i = 2, lo is 400 and hi is 600, so plane1 gets d = -400 and plane2 gets d = 600. The
    // other four planes bound y and z to 100 either way for every room. Room ids run from 1 to 5.
    std::string s = "<scene><area_objects>";
    for (int i = 0; i < 5; ++i) {
        const int lo = i * 200, hi = lo + 200;
        s += "<room id=\"" + std::to_string(i + 1) + "\"><frustum>";
        s += "<plane1 a=\"1\" b=\"0\" c=\"0\" d=\"" + std::to_string(-lo) + "\"/>";
        s += "<plane2 a=\"-1\" b=\"0\" c=\"0\" d=\"" + std::to_string(hi) + "\"/>";
        s += "<plane3 a=\"0\" b=\"1\" c=\"0\" d=\"100\"/><plane4 a=\"0\" b=\"-1\" c=\"0\" d=\"100\"/>";
        s += "<plane5 a=\"0\" b=\"0\" c=\"1\" d=\"100\"/><plane6 a=\"0\" b=\"0\" c=\"-1\" d=\"100\"/>";
        s += "</frustum></room>";
    }
    return s + "</area_objects></scene>";
}

class ObjectReaderTest : public LoaderTest {
protected:
    // Each Element is kept in elements until the fixture ends, so nodes handed to ReadObject stay
    // valid while the object lives. The list kind defaults to the static list.
    CZGameObject* Read(const std::string& xml, int kind = OBJLIST_STATIC)
    {
        elements.push_back(std::make_unique<Element>(xml));
        return ReadObject(scene, elements.back()->root(), kind);
    }

    // The Element here is local, so only room data copied out by ReadSceneRooms outlives this
    // call. A failed ASSERT ends only this helper, not the calling test.
    void MakeRooms()
    {
        Element e(FiveRooms());
        ReadSceneRooms(e.root());
        ASSERT_EQ(g_Rooms.count, 5);
    }

    std::vector<std::unique_ptr<Element>> elements;
};

// A part that records the order of its making, attaching and reading.
std::vector<std::string> g_partEvents;

// Both registered readers make this part, so a kept flare part also reports OBJ_LOD3. That is why
// the final class list reads LOD3, LOD3, OCCLUDER.
class ProbePart : public CZLink {
public:
    int32_t GetObjectClass() const override { return OBJ_LOD3; }
};

} // namespace

// The lookups are exact: "Floor" and "floor " give 0, "ITEMS" gives 4 but "items" gives 0, and
// "police" and "police2" share 15. An empty or null name also gives 0.
TEST(ObjectClassTable, NamesGiveTheirNumbers)
{
    struct Case {
        const char* name;
        int32_t number;
    };
    const Case cases[] = {
        {"notcollision", 5}, {"police", 15},   {"police2", 15},   {"exit_area", 101}, {"kill_player", 200},
        {"05Leopard", 224},  {"01Shaman", 204}, {"zombie", 27},    {"key", 49},        {"door_auto", 0},
        {"Floor", 0},        {"", 0},           {"floor ", 0},     {"molotov_coctail", 60},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ObjectClassFromName(c.name), c.number) << c.name;
    EXPECT_EQ(ObjectClassFromName(nullptr), 0);
    EXPECT_EQ(SuperclassFromName("geometry"), 1);
    EXPECT_EQ(SuperclassFromName("monster"), 2);
    EXPECT_EQ(SuperclassFromName("weapons"), 3);
    EXPECT_EQ(SuperclassFromName("ITEMS"), 4);
    EXPECT_EQ(SuperclassFromName("items"), 0);
}

// The first new group takes index 0, and a later object naming the same group reuses it. A
// non-numeric selectable, a miscased superclass and an unknown class all read as 0.
TEST_F(ObjectReaderTest, AttributesAreRead)
{
    CZGameObject* o = Read(Object("rock", "UID=\"12345\" superclass=\"monster\" class=\"police2\" selectable=\"1\" "
                                          "group=\"rocks\" other=\"x\""));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->name, "rock");
    EXPECT_EQ(o->object_id, 12345u);
    EXPECT_EQ(o->superclass_id, 2);
    EXPECT_EQ(o->class_id, 15);
    EXPECT_EQ(o->selectable, 1);
    ASSERT_EQ(o->group, 0);
    EXPECT_STREQ(scene.group_names[0], "rocks");
    EXPECT_EQ(Read(Object("b", "group=\"rocks\""))->group, 0);
    EXPECT_EQ(Read(Object("c", "selectable=\"yes\" superclass=\"Geometry\" class=\"nothing\""))->selectable, 0);
    // Slot 2 holds the third object read, "c", because o, b and c were added in that order.
    CZGameObject* d = scene.static_objects[2];
    EXPECT_EQ(d->superclass_id, 0);
    EXPECT_EQ(d->class_id, 0);
    // An empty script name gives the default controller.
    ASSERT_NE(o->controller, nullptr);
    EXPECT_STREQ(o->controller->name, "");
}

// A 100-character name keeps only its first 31 characters. The cursor goes to the pool, not the
// static list, so the static list still holds one object.
TEST_F(ObjectReaderTest, LongNamesAreCutAndTheCursorIsFoundEvenInThePool)
{
    CZGameObject* o = Read(Object(std::string(100, 'n')));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string(o->name), std::string(31, 'n'));
    CZGameObject* cursor = Read(Object("cursor"), OBJLIST_POOL);
    EXPECT_EQ(scene.CursorObject(), cursor);
    EXPECT_EQ(scene.PoolCount(), 1);
    EXPECT_EQ(scene.static_objects.Count(), 1);
}

// An object without a position, a tag other than object, a CDATA node and a null node each give
// null, and none of them adds or queues anything.
TEST_F(ObjectReaderTest, NodesThatAreNoObjectsGiveNothing)
{
    EXPECT_EQ(Read("<object name=\"nopos\"><bones/></object>"), nullptr);
    EXPECT_EQ(Read("<thing name=\"x\"><position bonecount=\"1\"/></thing>"), nullptr);
    EXPECT_EQ(Read("<![CDATA[object]]>"), nullptr);
    EXPECT_EQ(ReadObject(scene, nullptr, 0), nullptr);
    EXPECT_EQ(scene.static_objects.Count(), 0);
    EXPECT_EQ(scene.QueuedCount(), 0);
}

// Each kind lands in its own list. The pool object is found by index rather than by the static
// list.
TEST_F(ObjectReaderTest, ListKindsAndAnnouncements)
{
    CZGameObject* s = Read(Object("s"), OBJLIST_STATIC);
    CZGameObject* d = Read(Object("d"), OBJLIST_DYNAMIC);
    CZGameObject* p = Read(Object("p"), OBJLIST_POOL);
    CZGameObject* i2 = Read(Object("i2", "", 0.0f), OBJLIST_INTERFACE);
    EXPECT_TRUE(scene.static_objects.Contains(s));
    EXPECT_TRUE(scene.dynamic_objects.Contains(d));
    EXPECT_EQ(scene.PoolAt(0), p);
    EXPECT_FALSE(scene.static_objects.Contains(p));
    EXPECT_TRUE(scene.interface_objects.Contains(i2));
    // EM_CREATE for all but the pool object, in reading order.
    ASSERT_EQ(scene.QueuedCount(), 3);
    EXPECT_EQ(scene.QueuedAt(0).p_target, s->Handle());
    EXPECT_EQ(scene.QueuedAt(1).p_target, d->Handle());
    EXPECT_EQ(scene.QueuedAt(2).p_target, i2->Handle());
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(scene.QueuedAt(k).message_id, EM_CREATE);
}

// Room numbers are 1-based and slots hold 0-based indices. "2,5" fills slots 1 and 4. No attribute
// defaults to room 1, and an empty attribute gives none. Entries that are out of range or
// unreadable leave their slot at -1 yet still use it, so in "0,-3,99,3,abc" the 3 lands in slot 3
// as 2. In the 19-entry list only the first sixteen 1s are kept, so room 1 counts 16 and the three
// 2s are dropped. A number too large to fit gives -1.
TEST_F(ObjectReaderTest, RoomListsOfStaticObjects)
{
    MakeRooms();
    struct Case {
        const char* attrs;
        std::vector<int32_t> slots; // the first slots; the rest are -1
        std::vector<int> roomCounts;
    };
    const Case cases[] = {
        {"room=\"2,5\"", {1, 4}, {0, 1, 0, 0, 1}},
        {"", {0}, {1, 0, 0, 0, 0}},
        {"room=\"\"", {-1}, {0, 0, 0, 0, 0}},
        {"room=\"0,-3,99,3,abc\"", {-1, -1, -1, 2, -1}, {0, 0, 1, 0, 0}},
        {"room=\"1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,2,2,2\"", std::vector<int32_t>(16, 0), {16, 0, 0, 0, 0}},
        {"room=\"99999999999999999999\"", {-1}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CZGameObject* o = Read(Object("r", c.attrs));
        ASSERT_NE(o, nullptr) << c.attrs;
        for (int k = 0; k < kObjectRoomSlots; ++k) {
            const int32_t expected = k < int(c.slots.size()) ? c.slots[size_t(k)] : -1;
            EXPECT_EQ(o->room_ids[k], expected) << c.attrs << " slot " << k;
        }
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(g_Rooms.rooms[r].object_count, c.roomCounts[size_t(r)]) << c.attrs << " room " << r;
        // Destroying the object must take it out of every room it was counted in, so each case
        // starts from zero.
        scene.DestroySceneObject(o);
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(g_Rooms.rooms[r].object_count, 0);
    }
    // A dynamic object's rooms are ignored.
    CZGameObject* d = Read(Object("d", "room=\"2\""), OBJLIST_DYNAMIC);
    EXPECT_EQ(d->room_ids[0], -1);
    EXPECT_EQ(g_Rooms.rooms[1].object_count, 0);
}

// With no rooms loaded, a room attribute leaves slot 0 at -1, yet the object still joins the
// static list.
TEST_F(ObjectReaderTest, StaticObjectsOfASceneWithoutRoomsStandInNone)
{
    CZGameObject* o = Read(Object("lonely", "room=\"1\""));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->room_ids[0], -1);
    EXPECT_TRUE(scene.static_objects.Contains(o));
}

// The event list is global and is cleared so that only this object's parts are recorded.
TEST_F(ObjectReaderTest, PartsAreMadeAttachedThenRead)
{
    g_partEvents.clear();
    PartReader reader;
    reader.make = [](CZGameObject* owner) -> CZLink* {
        g_partEvents.push_back(std::string("make ") + owner->name);
        return new ProbePart;
    };
    reader.read = [](CZLink* part, CZXmlNode* element, int kind) {
        g_partEvents.push_back(std::string("read attached=") + (part->parent ? "1" : "0") + " kind=" +
                               std::to_string(kind));
        CZXmlNodeArray* attrs = element->GetAttributes();
        int ok = 0;
        // ok starts at 0, so a tag without the attribute counts as a failed read. The attribute
        // array is freed once it has been read.
        GetXmlAttrInt(attrs, "ok", &ok);
        CZXmlNodeArray::Free(attrs);
        return ok != 0;
    };
    // Registration succeeds only for tag names the reader table knows, as the false result for
    // no_such_part shows.
    ASSERT_TRUE(RegisterPartReader("lod3", reader));
    ASSERT_TRUE(RegisterPartReader("flare", reader));
    EXPECT_FALSE(RegisterPartReader("no_such_part", reader));

    CZGameObject* o = Read(Object("m", "", 0.0f,
                                  "<lod3 ok=\"1\"/><lod3 ok=\"0\"/><flare ok=\"0\"/><mystery/><sound_emitter/>"
                                  "<occluder><box bone_id=\"0\"><bbox x=\"1\" y=\"1\" z=\"1\"/></box></occluder>"),
                           OBJLIST_DYNAMIC);
    ASSERT_NE(o, nullptr);
    // Only the three registered tags make parts. Each part is made, then attached (parent set),
    // then read with kind 1. The mystery and sound_emitter tags make no part because no reader is
    // registered for them.
    const std::vector<std::string> expected = {"make m", "read attached=1 kind=1", "make m",
                                               "read attached=1 kind=1", "make m", "read attached=1 kind=1"};
    EXPECT_EQ(g_partEvents, expected);
    // The failed lod3 is gone, the failed flare stays (only levels of detail
    // are removed), the unknown and unregistered tags are skipped, the
    // occluder is read and flagged.
    std::vector<int32_t> classes;
    // The parts hang off the object as a chain that starts at its next link, and each part's
    // parent points back at the object.
    for (const CZLink* l = o->next; l; l = l->next) {
        classes.push_back(l->GetObjectClass());
        EXPECT_EQ(l->parent, o);
    }
    EXPECT_EQ(classes, (std::vector<int32_t>{OBJ_LOD3, OBJ_LOD3, OBJ_OCCLUDER}));
    EXPECT_EQ(o->object_flags & OBJFLAG_OCCLUDER, OBJFLAG_OCCLUDER);
    // Empty readers are put back so that later tests do not call these lambdas.
    RegisterPartReader("lod3", PartReader{});
    RegisterPartReader("flare", PartReader{});
}

// A controller whose state is one 32-bit value.
class ValueController : public CZController {
public:
    // calls counts how many saved blocks were fed in; the state itself is a single 4-byte
    // transfer.
    void Serialize(SerialStream* s) override
    {
        ++calls;
        s->TransferDword(&value);
    }
    int32_t value = 0;
    int calls = 0;
};

TEST_F(ObjectReaderTest, SavedVariablesRestoreTheControllerTheLastBlockWinning)
{
    // The maker is registered by prefix, so "_cam_x" matches it and the controller keeps the full
    // script name.
    RegisterControllerMaker("_cam_", [](CZGameObject*, const char*) { return new ValueController; });
    CZGameObject* o = Read(Object("v", "scriptname=\"_cam_x\"", 0.0f,
                                  "<variables><![CDATA[01000000]]><![CDATA[07000000]]></variables>"));
    ASSERT_NE(o, nullptr);
    auto* c = static_cast<ValueController*>(o->controller);
    ASSERT_NE(c, nullptr);
    // Value 7 with a single call shows that only the last variables block is serialized into the
    // controller.
    EXPECT_EQ(c->value, 7);
    EXPECT_EQ(c->calls, 1);
    EXPECT_STREQ(c->name, "_cam_x");
    // Without variables the controller is not asked; garbage restores nothing.
    CZGameObject* plain = Read(Object("w", "scriptname=\"_cam_y\""));
    EXPECT_EQ(static_cast<ValueController*>(plain->controller)->calls, 0);
    CZGameObject* odd = Read(Object("z", "scriptname=\"_cam_z\"", 0.0f, "<variables><![CDATA[zz0]]></variables>"));
    EXPECT_EQ(static_cast<ValueController*>(odd->controller)->value, 0);
    // An unknown native name leaves the object without a controller.
    CZGameObject* none = Read(Object("u", "scriptname=\"_nobody\"", 0.0f, "<variables><![CDATA[01]]></variables>"));
    EXPECT_EQ(none->controller, nullptr);
    // Registering null removes the maker so that later reads of "_cam_" names find none.
    RegisterControllerMaker("_cam_", nullptr);
}

TEST_F(ObjectReaderTest, BadBoneParentsAreNeverUsedAsIndices)
{
    // The markup gives an owner bone of 50, parents of 7, -5 and the bone itself, and bones 3 and
    // -1 beyond the count of 3.
    CZGameObject* o = Read("<object name=\"bones\"><position bonecount=\"3\" owner_bone_id=\"50\"><bones>"
                           "<bone bone_id=\"0\" parent_bone_id=\"7\"/>"
                           "<bone bone_id=\"1\" parent_bone_id=\"-5\"><position x=\"1\" y=\"0\" z=\"0\"/></bone>"
                           "<bone bone_id=\"2\" parent_bone_id=\"2\"/><bone bone_id=\"3\"/><bone bone_id=\"-1\"/>"
                           "</bones></position></object>");
    ASSERT_NE(o, nullptr);
    // The declared count wins over the five bone elements.
    EXPECT_EQ(o->bone_count, 3);
    o->Update(5);
    // After the update, bone 1 still holds its own x offset of 1 here, since its parent -5 was not
    // applied.
    EXPECT_EQ(o->bones[1].matrix.m[12], 1.0f);
    FinishSceneLoad(scene);
}
