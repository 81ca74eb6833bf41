// Occluder shapes: reading, writing, cloning, the box ray test and the
// push-out of a point.

#include "duravo/occluder.h"
#include "room_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace room_test;

namespace {

// SetUp silences the log echo for every test; TearDown clears the mesh loader because one test
// installs a lambda capturing one of its locals by reference, which must not be called after that
// test ends.
class OccluderTest : public ::testing::Test {
protected:
    void SetUp() override { SetLogEcho(false); }
    void TearDown() override
    {
        SetOccluderMeshLoader(nullptr);
        SetLogEcho(true);
    }
    // An object with `bones` bones at the origin and an occluder read from
    // the element.
    CZGameObject* ObjectWithOccluder(const std::string& xml, int bones = 1)
    {
        CZGameObject* o = pool.Add(MakeObject(vec3_t(), vec3_t(100, 100, 100)));
        if (bones > 1) {
            o->SetBoneCount(bones);
            for (int i = 0; i < bones; ++i)
                o->bones[i].UpdateMatrix(1, mat4_t());
        }
        XmlDoc doc(xml);
        occ = ReadOccluderPart(o, doc.Root());
        return o;
    }
    CZOccluder* occ = nullptr;
    ObjectPool pool;
};

// Two boxes, the second with no attributes, two highmap elements and one cylinder with a rotation:
// enough to cover defaults, counts and the parts that writing and cloning leave out.
const char* kBoxXml = "<occluder>"
                      "<box bone_id=\"0\" occluder_id=\"7\">"
                      "<center x=\"10\" y=\"0\" z=\"0\"/><bbox x=\"5\" y=\"6\" z=\"7\"/>"
                      "<rotation x=\"0\" y=\"0\" z=\"90\"/></box>"
                      "<highmap/><highmap/>"
                      "<cylinder radius=\"2.5\" bone_id=\"0\" occluder_id=\"4\">"
                      "<point1 x=\"1\" y=\"2\" z=\"3\"/><point2 x=\"4\" y=\"5\" z=\"6\"/><rotation x=\"9\"/></cylinder>"
                      "<box><bbox x=\"1\" y=\"1\" z=\"1\"/></box>"
                      "</occluder>";

} // namespace

TEST_F(OccluderTest, ReadsBoxesCylindersAndCounts)
{
    CZGameObject* o = ObjectWithOccluder(kBoxXml);
    ASSERT_NE(occ, nullptr);
    // Reading an occluder sets OBJFLAG_OCCLUDER on the object, makes the object its parent and
    // chains it as o->next.
    EXPECT_EQ(o->object_flags & OBJFLAG_OCCLUDER, OBJFLAG_OCCLUDER);
    EXPECT_EQ(occ->parent, o);
    EXPECT_EQ(o->next, occ);
    EXPECT_EQ(occ->GetObjectClass(), OBJ_OCCLUDER);
    EXPECT_EQ(occ->highmap_count, 2);
    EXPECT_EQ(occ->mesh, nullptr);
    ASSERT_EQ(occ->box_count, 2);
    const OccluderBox& b = occ->boxes[0];
    EXPECT_EQ(b.occluder_id, 7);
    EXPECT_EQ(b.matrix_valid, 1u);
    EXPECT_FLOAT_EQ(b.bbox.z, 7.0f);
    // The box centre's x sits in m[12], so the translation starts there; matrix_valid shows the
    // matrix was already built when the box was read.
    EXPECT_FLOAT_EQ(b.matrix.m[12], 10.0f);
    // 90 degrees about z: the box's x axis is the world's y.
    EXPECT_NEAR(b.matrix.m[1], 1.0f, 1e-6f);
    EXPECT_NEAR(b.matrix.m[0], 0.0f, 1e-6f);
    // A box without attributes keeps the defaults.
    EXPECT_EQ(occ->boxes[1].bone_id, 0);
    EXPECT_EQ(occ->boxes[1].occluder_id, -1);
    ASSERT_EQ(occ->cylinder_count, 1);
    const OccluderCylinder& c = occ->cylinders[0];
    EXPECT_FLOAT_EQ(c.radius, 2.5f);
    EXPECT_EQ(c.occluder_id, 4);
    EXPECT_FLOAT_EQ(c.point2.y, 5.0f);
    EXPECT_FLOAT_EQ(c.rotation.x, 9.0f);
}

TEST_F(OccluderTest, ShapesOnMissingBonesAreDropped)
{
    LogCapture log;
    // With two bones only ids 0 and 1 exist: boxes on 2 and -1 and the cylinder on 5 are dropped,
    // one log line each, three in all; the box and cylinder on bone 1 stay.
    ObjectWithOccluder("<occluder><box bone_id=\"1\"/><box bone_id=\"2\"/><box bone_id=\"-1\"/>"
                       "<cylinder bone_id=\"5\"/><cylinder bone_id=\"1\"/></occluder>",
                       2);
    EXPECT_EQ(occ->box_count, 1);
    EXPECT_EQ(occ->boxes[0].bone_id, 1);
    EXPECT_EQ(occ->cylinder_count, 1);
    EXPECT_EQ(log.Count("which the object does not have"), 3u);
}

TEST_F(OccluderTest, EmptyOccluderHasNoArraysAndNeverHits)
{
    CZGameObject* o = ObjectWithOccluder("<occluder/>");
    EXPECT_EQ(occ->boxes, nullptr);
    EXPECT_EQ(occ->cylinders, nullptr);
    EXPECT_EQ(o->object_flags & OBJFLAG_OCCLUDER, OBJFLAG_OCCLUDER);
    float d = 1000;
    vec3_t p;
    int32_t id = 5;
    // With no boxes the ray test returns false and leaves the distance and id it was given
    // untouched.
    EXPECT_FALSE(OccluderBoxesRayTest(o, vec3_t(-500, 0, 0), vec3_t(500, 0, 0), &d, &p, &id));
    EXPECT_EQ(d, 1000.0f);
    EXPECT_EQ(id, 5);
    // An empty occluder writes only its opening and closing tags, each line ending in LF then CR.
    EXPECT_EQ(occ->WriteXml(), "<occluder>\n\r</occluder>\n\r");
}

TEST_F(OccluderTest, MeshComesFromTheLoaderAndIsCopiedButNotWritten)
{
    std::string asked;
    // The loader fills a three-point mesh with a stride of 4 floats, hence 12 vertex values, and
    // records the name it was asked for.
    SetOccluderMeshLoader([&](OccluderMesh& m, const char* name) {
        asked = name;
        m.point_count = 3;
        m.stride = 4;
        m.vertices.assign(12, 1.5f);
        m.index_count = 3;
        m.indices = {0, 1, 2};
        return true;
    });
    ObjectWithOccluder("<occluder><meat meatname=\"rock.meat3\"/><meat meatname=\"other.meat3\"/></occluder>");
    // asked keeps the last name passed, so it equals rock.meat3 only if the second meat element
    // does not reach the loader after the first.
    EXPECT_EQ(asked, "rock.meat3");
    ASSERT_NE(occ->mesh, nullptr);
    EXPECT_EQ(occ->mesh->vertices.size(), 12u);
    // Clone gives the copy its own mesh and vertex buffer with the same content, while WriteXml
    // leaves the mesh out entirely.
    std::unique_ptr<CZOccluder> copy(static_cast<CZOccluder*>(occ->Clone()));
    ASSERT_NE(copy->mesh, nullptr);
    EXPECT_NE(copy->mesh, occ->mesh);
    EXPECT_NE(copy->mesh->vertices.data(), occ->mesh->vertices.data());
    EXPECT_EQ(copy->mesh->indices, occ->mesh->indices);
    EXPECT_EQ(occ->WriteXml().find("meat"), std::string::npos);

    // A loader failure leaves an empty mesh; a meat element without a name
    // makes an empty mesh without asking.
    LogCapture log;
    SetOccluderMeshLoader([](OccluderMesh&, const char*) { return false; });
    // A failing loader still leaves a mesh object, with point_count 0, and logs exactly one line.
    ObjectWithOccluder("<occluder><meat meatname=\"missing.meat3\"/></occluder>");
    ASSERT_NE(occ->mesh, nullptr);
    EXPECT_EQ(occ->mesh->point_count, 0);
    EXPECT_EQ(log.Count("could not be read"), 1u);
    ObjectWithOccluder("<occluder><meat/></occluder>");
    ASSERT_NE(occ->mesh, nullptr);
    EXPECT_TRUE(occ->mesh->vertices.empty());
}

TEST_F(OccluderTest, WritesAndReadsBack)
{
    ObjectWithOccluder(kBoxXml);
    const std::string text = occ->WriteXml();
    // Writing starts with the occluder tag and writes every float with six decimals.
    EXPECT_EQ(text.substr(0, 12), "<occluder>\n\r");
    EXPECT_NE(text.find("<box bone_id=\"0\" occluder_id=\"7\">\n\r"
                        "<center x=\"10.000000\" y=\"0.000000\" z=\"0.000000\"/>\n\r"
                        "<bbox x=\"5.000000\" y=\"6.000000\" z=\"7.000000\"/>\n\r"),
              std::string::npos);
    EXPECT_NE(text.find("<cylinder radius=\"2.500000\" bone_id=\"0\" occluder_id=\"4\">\n\r"
                        "<point1 x=\"1.000000\" y=\"2.000000\" z=\"3.000000\"/>\n\r"
                        "<point2 x=\"4.000000\" y=\"5.000000\" z=\"6.000000\"/>\n\r"
                        "</cylinder>\n\r</occluder>\n\r"),
              std::string::npos);
    // Every line ends with LF then CR.
    size_t lines = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++lines;
            ASSERT_LT(i + 1, text.size());
            EXPECT_EQ(text[i + 1], '\r');
        }
    EXPECT_EQ(lines, 16u);

    // first keeps the original because the next call overwrites occ; all sixteen matrix entries
    // must match to 1e-5, since the re-read matrix is rebuilt from the written centre, bbox and
    // rotation.
    CZOccluder* first = occ;
    ObjectWithOccluder(text);
    ASSERT_EQ(occ->box_count, first->box_count);
    ASSERT_EQ(occ->cylinder_count, first->cylinder_count);
    for (int32_t i = 0; i < occ->box_count; ++i) {
        EXPECT_EQ(occ->boxes[i].bone_id, first->boxes[i].bone_id);
        EXPECT_EQ(occ->boxes[i].occluder_id, first->boxes[i].occluder_id);
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(occ->boxes[i].matrix.m[k], first->boxes[i].matrix.m[k], 1e-5f) << i << " " << k;
    }
    EXPECT_FLOAT_EQ(occ->cylinders[0].radius, 2.5f);
    // The rotation is not written: it reads back as zero.
    EXPECT_EQ(occ->cylinders[0].rotation.x, 0.0f);

    // Rotations as degrees survive the round trip.
    for (const vec3_t& deg : {vec3_t(10, 20, 30), vec3_t(-45, 60, 170), vec3_t(0, -80, -90)}) {
        const std::string xml = "<occluder><box><bbox x=\"1\" y=\"2\" z=\"3\"/>" + PointXml("rotation", deg) +
                                "</box></occluder>";
        ObjectWithOccluder(xml);
        const CZOccluder* a = occ;
        ObjectWithOccluder(a->WriteXml());
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(occ->boxes[0].matrix.m[k], a->boxes[0].matrix.m[k], 1e-5f);
    }
}

TEST_F(OccluderTest, CloneCopiesShapesButNotHighmaps)
{
    ObjectWithOccluder(kBoxXml);
    std::unique_ptr<CZOccluder> copy(static_cast<CZOccluder*>(occ->Clone()));
    // The copy has no parent and no highmaps, gets its own box array, and has no mesh because the
    // source had none; its text equals the source's although the highmap counts differ, so
    // highmaps are not written.
    EXPECT_EQ(copy->parent, nullptr);
    EXPECT_EQ(copy->highmap_count, 0);
    ASSERT_EQ(copy->box_count, 2);
    EXPECT_NE(copy->boxes, occ->boxes);
    EXPECT_EQ(copy->boxes[0].occluder_id, 7);
    ASSERT_EQ(copy->cylinder_count, 1);
    EXPECT_FLOAT_EQ(copy->cylinders[0].radius, 2.5f);
    EXPECT_EQ(copy->mesh, nullptr);
    EXPECT_EQ(copy->WriteXml(), occ->WriteXml());
}

TEST_F(OccluderTest, RayTestFindsTheNearestBoxInItsBoneFrame)
{
    // Two boxes along x on a bone moved to (100, 0, 0) and turned 90 degrees
    // about z: box A at local x 10 (world y 10), box B at local x 50.
    CZGameObject* o = ObjectWithOccluder("<occluder>"
                                         "<box occluder_id=\"1\"><center x=\"50\"/><bbox x=\"5\" y=\"5\" z=\"5\"/></box>"
                                         "<box occluder_id=\"2\"><center x=\"10\"/><bbox x=\"5\" y=\"5\" z=\"5\"/></box>"
                                         "</occluder>");
    o->bones[0].position = vec3_t(100, 0, 0);
    o->bones[0].SetRotationDegrees(vec3_t(0, 0, 90));
    o->bones[0].UpdateMatrix(1, mat4_t());
    float d = 1000;
    vec3_t p;
    int32_t id = -9;
    // Along world +y through x = 100: enters box 2 (world y 5..15) first.
    EXPECT_TRUE(OccluderBoxesRayTest(o, vec3_t(100, -100, 0), vec3_t(100, 100, 0), &d, &p, &id));
    EXPECT_EQ(id, 2);
    // The distance runs from the ray start: 5 - (-100) = 105.
    EXPECT_NEAR(d, 105.0f, 1e-3f);
    EXPECT_NEAR(p.y, 5.0f, 1e-3f);
    // Only a strictly nearer box replaces the given distance.
    const float first = d;
    id = -9;
    EXPECT_FALSE(OccluderBoxesRayTest(o, vec3_t(100, -100, 0), vec3_t(100, 100, 0), &d, &p, &id));
    EXPECT_EQ(id, -9);
    EXPECT_EQ(d, first);
    // A ray that misses both.
    d = 1000;
    // The ray at x = 0 passes 100 units from the boxes' centres at x = 100, beyond their half-size
    // of 5.
    EXPECT_FALSE(OccluderBoxesRayTest(o, vec3_t(0, -100, 0), vec3_t(0, 100, 0), &d, &p, &id));

    // A bone scaled uniformly: the box frame divides by the squared scale.
    o->bones[0].scale = vec3_t(2, 2, 2);
    o->bones[0].UpdateMatrix(1, mat4_t());
    d = 1000;
    EXPECT_TRUE(OccluderBoxesRayTest(o, vec3_t(100, -100, 0), vec3_t(100, 100, 0), &d, &p, &id));
    EXPECT_EQ(id, 2);
    EXPECT_NEAR(p.y, 10.0f, 1e-3f); // the box doubled: world y 10..30

    // A zero scale leaves the boxes out, with one log line.
    LogCapture log;
    o->bones[0].scale = vec3_t(1, 0, 1);
    o->bones[0].UpdateMatrix(1, mat4_t());
    d = 1000;
    EXPECT_FALSE(OccluderBoxesRayTest(o, vec3_t(100, -100, 0), vec3_t(100, 100, 0), &d, &p, &id));
    // Push-out skips the boxes for the same zero scale, and both calls together log the zero scale
    // only once.
    EXPECT_FALSE(PushPointOutOfOccluders(o, vec3_t(100, 10, 0), vec3_t(), &d, &p, &id));
    EXPECT_EQ(log.Count("zero scale"), 1u);
}

TEST_F(OccluderTest, PushOutCases)
{
    // One box of half-size (10, 20, 30) at the origin.
    CZGameObject* o = ObjectWithOccluder("<occluder><box occluder_id=\"3\"><bbox x=\"10\" y=\"20\" z=\"30\"/>"
                                         "</box></occluder>");
    LogCapture log;
    struct Case {
        const char* what;
        vec3_t start;
        bool moved;
        vec3_t end;
    };
    const Case cases[] = {
        {"outside the margin on x", vec3_t(49, 0, 0), false, vec3_t(49, 0, 0)},
        {"exactly on the x margin is not caught", vec3_t(49, 5, 0), false, vec3_t(49, 5, 0)},
        {"z exactly at the box face is not caught", vec3_t(0, 0, 30), false, vec3_t(0, 0, 30)},
        {"deeper in x than y: pushed along y", vec3_t(2, 50, 5), true, vec3_t(2, 60, 5)},
        {"deeper in y: pushed along x, negative side", vec3_t(-45, 0, -5), true, vec3_t(-50, 0, -5)},
        {"equal penetrations push along x", vec3_t(40, 50, 0), true, vec3_t(50, 50, 0)},
        {"negative y", vec3_t(0, -55, 0), true, vec3_t(0, -60, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // d starts at -1 and must end at the distance moved, so the call sets it to 0 even for
        // points it leaves where they are.
        float d = -1;
        vec3_t p;
        int32_t id = -9;
        // Moved points end at x = ±50 or y = ±60, 40 past the half-sizes 10 and 20, and with equal
        // penetrations x is chosen; id becomes the box's occluder_id 3 only when the point moves.
        EXPECT_EQ(PushPointOutOfOccluders(o, c.start, vec3_t(999, 999, 999), &d, &p, &id), c.moved);
        EXPECT_NEAR(p.x, c.end.x, 1e-4f);
        EXPECT_NEAR(p.y, c.end.y, 1e-4f);
        EXPECT_NEAR(p.z, c.end.z, 1e-4f);
        EXPECT_NEAR(d, (c.end - c.start).Len(), 1e-4f);
        EXPECT_EQ(id, c.moved ? 3 : -9);
    }
    // The seven cases log four Check for lines; one is matched in full, doubled space included, so
    // its exact format is part of what the test fixes.
    EXPECT_EQ(log.Count("Check for"), 4u);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Check for  Occluder=0 Collision=1.000000, collisionx = 1, collisiony = 1 , x=47.000000, "
                        "y=5.000000"),
              lines.end());
}

TEST_F(OccluderTest, BoxesPushingIntoEachOtherStopAfterTheLimit)
{
    // Two overlapping boxes whose margins catch the point on both sides: the
    // pushes cancel out, so the part would be repeated for ever.
    CZGameObject* o = ObjectWithOccluder("<occluder>"
                                         "<box><center x=\"-1\"/><bbox x=\"10\" y=\"100\" z=\"30\"/></box>"
                                         "<box><center x=\"1\"/><bbox x=\"10\" y=\"100\" z=\"30\"/></box>"
                                         "</occluder>");
    LogCapture log;
    float d = 0;
    vec3_t p;
    int32_t id = 0;
    // The call still returns true though the point stays caught; each repeat up to
    // kMaxOccluderPushRepeats logs one Final vector line, then one still caught after line marks
    // the stop.
    EXPECT_TRUE(PushPointOutOfOccluders(o, vec3_t(0, 0, 0), vec3_t(), &d, &p, &id));
    EXPECT_EQ(log.Count("Final vector"), size_t(kMaxOccluderPushRepeats));
    EXPECT_EQ(log.Count("still caught after"), 1u);
}
