// AI zones read from a room's ai_area: link lengths, duplicate ids, the
// ignored `num`, zones without room, and points without attributes.
#include "core/xml.h"
#include "duravo/room_ai.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Test holder that copies the XML into a buffer, appends a NUL, parses it and loads the root into
// `set`. `text` is declared first, so it is filled before the constructor body hands its pointer
// to `Parse`.
struct Zone {
    explicit Zone(const std::string& xml) : text(xml.begin(), xml.end())
    {
        // `Parse` gets only `text.data()` and no length, so the copy must end in a terminator.
        text.push_back('\0');
        tree.Parse(text.data());
        LoadAiPoints(set, tree.GetRoot());
    }
    std::vector<char> text;
    CZXmlTree tree;
    AiZone set;
};

} // namespace

TEST(AiZones, LinksMeasureToTheFirstPointOfAnIdAndToThemselves)
{
    Zone z("<ai_zone points_num=\"3\" radius=\"50\" type=\"2\">"
           "<ai_point id=\"1\" type=\"0\"><position x=\"0\" y=\"0\" z=\"0\"/>"
           "<link_to num=\"7\"><link to=\"2\" how=\"1\"/><link to=\"1\" how=\"0\"/></link_to></ai_point>"
           "<ai_point id=\"2\" type=\"0\"><position x=\"3\" y=\"4\" z=\"0\"/></ai_point>"
           "<ai_point id=\"2\" type=\"0\"><position x=\"30\" y=\"40\" z=\"0\"/>"
           "<link_to><link to=\"9\" how=\"0\"/></link_to></ai_point>"
           "</ai_zone>");
    ASSERT_EQ(z.set.point_count, 3);
    EXPECT_FLOAT_EQ(z.set.radius, 50.0f);
    EXPECT_EQ(z.set.type, 2);
    const AiPoint& p = z.set.points[0];
    ASSERT_EQ(p.link_count, 2); // `num` 7 has no effect
    // Point 0 sits at (0,0,0) and the first id-2 point at (3,4,0), so the length is sqrt(9+16) =
    // 5. The second id-2 point at (30,40,0) would give 50.
    EXPECT_FLOAT_EQ(p.links[0].length, 5.0f); // the first point with id 2
    EXPECT_EQ(p.links[0].how, 1);
    EXPECT_FLOAT_EQ(p.links[1].length, 0.0f); // to itself
    // The third point links to id 9, which no point carries, so its length is -1.
    EXPECT_FLOAT_EQ(z.set.points[2].links[0].length, -1.0f); // no point 9
}

TEST(AiZones, AZoneWithoutPointsNumHoldsNoPoint)
{
    // The two ai_point elements are still not loaded when points_num is absent.
    Zone z("<ai_zone radius=\"5\"><ai_point id=\"1\" type=\"0\"/><ai_point id=\"2\" type=\"0\"/></ai_zone>");
    EXPECT_EQ(z.set.point_count, 0);
}

TEST(AiZones, APointWithoutAttributesIsUnnumbered)
{
    Zone z("<ai_zone points_num=\"1\"><ai_point><position x=\"0\" y=\"2\" z=\"0\"/></ai_point></ai_zone>");
    ASSERT_EQ(z.set.point_count, 1);
    EXPECT_EQ(z.set.points[0].id, -1);
    EXPECT_EQ(z.set.points[0].type, -1);
    // The expected -1 is the point's position (0,2,0) normalized and negated.
    EXPECT_FLOAT_EQ(z.set.points[0].direction.y, -1.0f);
}
