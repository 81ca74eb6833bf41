// The object writer: attribute forms, and objects written and read back.

#include "duravo/tests/loader_fixture.h"

#include "core/serial_stream.h"
#include "core/xml.h"
#include "duravo/controller.h"
#include "duravo/object_writer.h"
#include "duravo/occluder.h"

using namespace scene_test;

namespace {

// A controller with two values of state, or none.
class PairController : public CZController {
public:
    // With stores false, Serialize returns before transferring anything; the last test checks that
    // such a controller's script name is still written but no variables element appears.
    explicit PairController(bool stores = true) : stores(stores) {}
    void Serialize(SerialStream* s) override
    {
        if (!stores)
            return;
        // The two transfers fix the byte layout: a = 0x0A0B0C0D then b = 1 are written as the hex
        // 0d0c0b0a01000000 checked in the last test, each value low byte first.
        s->TransferDword(&a);
        s->TransferDword(&b);
    }
    // The copy keeps whether it stores state, but its a and b start again at 0.
    CZController* Clone() const override { return new PairController(stores); }
    bool stores;
    int32_t a = 0;
    int32_t b = 0;
};

class ObjectWriterTest : public LoaderTest {
protected:
    void SetUp() override
    {
        LoaderTest::SetUp();
        // Objects whose script name this maker handles get a PairController, which the round-trip
        // test fills with state; TearDown registers nullptr under the same key so the maker does
        // not outlive the fixture.
        RegisterControllerMaker("_cam_", [](CZGameObject*, const char*) { return new PairController; });
        // The five rooms, ids 1 to 5, are loaded before any object is read, so the room lists in
        // the cases are read against a loaded scene; the ASSERT ends the test at once if the load
        // gave a different count.
        Write("rooms.xml", RoomsScene());
        FreshLoad("rooms.xml");
        ASSERT_EQ(g_Rooms.count, 5);
    }
    void TearDown() override
    {
        RegisterControllerMaker("_cam_", nullptr);
        LoaderTest::TearDown();
    }

    static std::string RoomsScene()
    {
        // Builds <scene><area_objects><room id="1"/> ... <room id="5"/></area_objects></scene>,
        // one room element per id.
        std::string s = "<scene><area_objects>";
        for (int i = 1; i <= 5; ++i)
            s += "<room id=\"" + std::to_string(i) + "\"/>";
        return s + "</area_objects></scene>";
    }

    // Reads an element text as one object of a list kind.
    CZGameObject* ReadText(const std::string& xml, int kind)
    {
        // Parse takes a C string, so the text is copied and given a terminating NUL; buffer and
        // tree stay in the fixture's vectors until it is destroyed, so they outlive the returned
        // object, and each call adds a new pair rather than replacing the last.
        texts.emplace_back(xml.begin(), xml.end());
        texts.back().push_back('\0');
        trees.push_back(std::make_unique<CZXmlTree>());
        trees.back()->Parse(texts.back().data());
        return ReadObject(scene, trees.back()->GetRoot(), kind);
    }

    std::vector<std::vector<char>> texts;
    std::vector<std::unique_ptr<CZXmlTree>> trees;
};

// Checks that an object read back from its written element matches the one it was written from:
// identity, class, flags, rooms, controller name and every bone, with floats allowed 1e-4 of drift
// from the text form.
void ExpectSameObject(const CZGameObject& a, const CZGameObject& b)
{
    EXPECT_STREQ(a.name, b.name);
    EXPECT_EQ(a.object_id, b.object_id);
    EXPECT_EQ(a.superclass_id, b.superclass_id);
    EXPECT_EQ(a.class_id, b.class_id);
    EXPECT_EQ(a.selectable, b.selectable);
    EXPECT_EQ(a.group, b.group);
    EXPECT_EQ(a.object_flags, b.object_flags);
    // The same rooms, in the same order (unused slots are not kept).
    auto used = [](const CZGameObject& o) {
        std::vector<int32_t> rooms;
        for (int32_t r : o.room_ids)
            if (r != -1)
                rooms.push_back(r);
        return rooms;
    };
    EXPECT_EQ(used(a), used(b));
    // An object without a controller comes back with the default one: the
    // reader gives it to every object without a script name.
    if (a.controller) {
        ASSERT_NE(b.controller, nullptr);
        EXPECT_STREQ(a.controller->name, b.controller->name);
    } else {
        ASSERT_NE(b.controller, nullptr);
        EXPECT_STREQ(b.controller->name, "");
    }
    EXPECT_EQ(a.owner_bone_id, b.owner_bone_id);
    ASSERT_EQ(a.bone_count, b.bone_count);
    for (int32_t i = 0; i < a.bone_count; ++i) {
        const CZBone &x = a.bones[i], &y = b.bones[i];
        EXPECT_EQ(x.bone_id, y.bone_id);
        EXPECT_EQ(x.parent_bone, y.parent_bone);
        EXPECT_NEAR(x.radius, y.radius, 1e-4f);
        for (int c = 0; c < 3; ++c) {
            // Indexes from the address of x, so c = 0, 1, 2 read x, y and z; this relies on the
            // three floats lying next to each other.
            EXPECT_NEAR((&x.position.x)[c], (&y.position.x)[c], 1e-4f);
            EXPECT_NEAR((&x.center.x)[c], (&y.center.x)[c], 1e-4f);
            EXPECT_NEAR((&x.bbox.x)[c], (&y.bbox.x)[c], 1e-4f);
            EXPECT_NEAR((&x.scale.x)[c], (&y.scale.x)[c], 1e-4f);
        }
        // Rotations are compared by the dot product of the two quaternions, which is 1 for equal
        // unit quaternions, so angles that came back through text with small drift still pass; a
        // quaternion against its negation gives -1 and fails.
        EXPECT_NEAR(x.rotation.w * y.rotation.w + x.rotation.x * y.rotation.x + x.rotation.y * y.rotation.y +
                        x.rotation.z * y.rotation.z,
                    1.0f, 1e-4f);
    }
}

} // namespace

TEST_F(ObjectWriterTest, WrittenObjectsReadBackTheSame)
{
    struct Case {
        std::string attrs;
        int kind;
    };
    const std::string bones =
        "<position owner_bone_id=\"0\" bonecount=\"2\"><bones>"
        "<bone bone_id=\"0\" radius=\"3.5\"><position x=\"1.25\" y=\"-2\" z=\"3\"/><center x=\"0.5\" y=\"0\" z=\"0\"/>"
        "<bbox x=\"4\" y=\"5\" z=\"6\"/><rotation x=\"10\" y=\"20\" z=\"30\"/><scale x=\"1\" y=\"2\" z=\"1\"/></bone>"
        "<bone bone_id=\"1\" parent_bone_id=\"0\" radius=\"1\"><position x=\"0\" y=\"0\" z=\"50\"/></bone>"
        "</bones></position>";
    // Each case pairs an attribute set with the list kind the object is read into, varying the UID
    // sign, superclass, class, script name, room list, selectable and group.
    const Case cases[] = {
        {"UID=\"77\" superclass=\"geometry\" class=\"door\" room=\"2,5\" selectable=\"1\" group=\"doors\"",
         OBJLIST_STATIC},
        {"UID=\"-5\" superclass=\"monster\" class=\"zombie\" scriptname=\"_cam_a\"", OBJLIST_DYNAMIC},
        {"UID=\"3\" superclass=\"monster\"", OBJLIST_DYNAMIC},
        {"UID=\"4\" superclass=\"weapons\" room=\"\"", OBJLIST_STATIC},
        {"UID=\"5\" superclass=\"ITEMS\" scriptname=\"_nobody\"", OBJLIST_STATIC},
        {"UID=\"6\" superclass=\"geometry\" class=\"kill_player\"", OBJLIST_INTERFACE},
        {"UID=\"8\"", OBJLIST_POOL},
        {"UID=\"9\" room=\"0,3\"", OBJLIST_STATIC},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "obj" + std::to_string(n++);
        // Every case shares the same two bones and an occluder box on bone 1, so each written
        // element also carries a position block and an occluder part.
        CZGameObject* a = ReadText("<object name=\"" + name + "\" " + c.attrs + ">" + bones +
                                       "<occluder><box bone_id=\"1\"><bbox x=\"1\" y=\"2\" z=\"3\"/></box></occluder>"
                                       "</object>",
                                   c.kind);
        ASSERT_NE(a, nullptr) << c.attrs;
        // State is set after reading so both written values are non-zero; the checks on b then
        // fail if the reader left the defaults of 0.
        if (auto* pc = dynamic_cast<PairController*>(a->controller)) {
            pc->a = 0x01020304;
            pc->b = -1;
        }
        // The written text is read with the same list kind and traced, so any failure below prints
        // the element that was written.
        const std::string text = WriteObjectElement(*a);
        CZGameObject* b = ReadText(text, c.kind);
        ASSERT_NE(b, nullptr) << text;
        SCOPED_TRACE(text);
        ExpectSameObject(*a, *b);
        if (auto* pc = dynamic_cast<PairController*>(b->controller)) {
            EXPECT_EQ(pc->a, 0x01020304);
            EXPECT_EQ(pc->b, -1);
        }
        // The part comes back too, and the copy writes the same again (but
        // for the default controller an object without one comes back with).
        ASSERT_NE(b->next, nullptr);
        EXPECT_EQ(b->next->GetObjectClass(), OBJ_OCCLUDER);
        if (a->controller) {
            // Writing the copy must give the very same text, so the written form is stable across
            // a second round trip.
            EXPECT_EQ(WriteObjectElement(*b), text);
        }
    }
}

TEST_F(ObjectWriterTest, AttributeForms)
{
    CZGameObject o;
    o.SetName("x");
    o.object_id = 42;
    o.room_ids[0] = 0;
    o.room_ids[3] = 3;
    // Room slots hold 0-based indices written 1-based: slots 0 and 3 holding 0 and 3 give
    // room="1,4". rfind(..., 0) == 0 tests that the text starts with the prefix, and each line
    // ends with LF then CR.
    EXPECT_EQ(o.WriteXml().rfind("UID=\"42\" room=\"1,4\" >\n\r<position ", 0), 0u);
    // Rooms are listed from any used slot; no room at all is an empty list.
    o.room_ids[0] = -1;
    EXPECT_EQ(o.WriteXml().rfind("UID=\"42\" room=\"4\" >", 0), 0u);
    o.room_ids[3] = -1;
    EXPECT_EQ(o.WriteXml().rfind("UID=\"42\" room=\"\" >", 0), 0u);

    // A monster of class 0: no class attribute.
    CZGameObject m;
    m.object_id = 1;
    m.superclass_id = 2;
    // Superclass 2 is written by name as monster, class_id 0 gives no class attribute, and no used
    // room slot gives room="".
    EXPECT_EQ(m.WriteXml().rfind("UID=\"1\" superclass=\"monster\" room=\"\" >\n\r", 0), 0u);

    // Classes without names are written empty, followed by a blank.
    CZGameObject g;
    g.object_id = 2;
    g.superclass_id = 1;
    g.class_id = 50;
    g.room_ids[0] = 1;
    // Class 50 under superclass 1 has no name, so class is written empty; room slot 0 holding 1 is
    // written as 2.
    EXPECT_EQ(g.WriteXml().rfind("UID=\"2\" superclass=\"geometry\" class=\"\" room=\"2\" >", 0), 0u);
    g.superclass_id = 2;
    g.class_id = 28;
    EXPECT_NE(g.WriteXml().find("superclass=\"monster\" class=\"\" room"), std::string::npos);
    g.superclass_id = 9;
    // Superclass 9 has no name and then no class attribute appears even though class_id is 28: the
    // text goes straight from superclass to room.
    EXPECT_NE(g.WriteXml().find("superclass=\"\" room"), std::string::npos);

    // door_auto is written, and the reader does not know it.
    g.superclass_id = 1;
    g.class_id = 9;
    EXPECT_NE(g.WriteXml().find("class=\"door_auto\""), std::string::npos);
    // Class 9 under superclass 1 is written as door_auto, but reading that name gives class 0, so
    // such an object does not keep its class across a round trip.
    EXPECT_EQ(ObjectClassFromName("door_auto"), 0);
}

TEST_F(ObjectWriterTest, ControllerStateIsWrittenOnlyWhenThereIsSome)
{
    CZGameObject none;
    // A default-constructed object has no controller, so neither a script name nor variables are
    // written.
    const std::string noController = none.WriteXml();
    EXPECT_EQ(noController.find("scriptname"), std::string::npos);
    EXPECT_EQ(noController.find("<variables"), std::string::npos);

    CZGameObject quiet;
    quiet.controller = new PairController(false);
    quiet.controller->SetName("_cam_quiet");
    const std::string q = quiet.WriteXml();
    // The script name comes first in the written text; this controller's Serialize transfers
    // nothing, so no variables element follows.
    EXPECT_EQ(q.rfind("scriptname=\"_cam_quiet\" ", 0), 0u);
    EXPECT_EQ(q.find("<variables"), std::string::npos);

    CZGameObject talk;
    auto* c = new PairController(true);
    c->a = 0x0A0B0C0D;
    c->b = 1;
    talk.controller = c;
    const std::string t = talk.WriteXml();
    // The variables sit between the opening tag and the position block, as CDATA holding two hex
    // digits per byte of the serialized state.
    EXPECT_NE(t.find(">\n\r<variables ><![CDATA[0d0c0b0a01000000]]></variables><position "), std::string::npos) << t;
    EXPECT_EQ(g_SerialStoring, 1);
}
