// Blood lakes and wall marks, grow places and the grass field: laying and
// growing marks, the mark block both ways, reading and scattering grow places
// bit for bit, the density table and the cell grid following the eye.
#include "elements_fixture.h"

#include "core/random.h"
#include "core/serial_stream.h"
#include "duravo/elements/ground_effects.h"
#include "duravo/elements/grow_field.h"
#include "duravo/elements/grow_place.h"
#include "duravo/elements/wall_marks.h"
#include "duravo/game_object.h"
#include "duravo/models/meat.h"
#include "duravo/models/meat_file.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/render_services.h"
#include "render/render_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

using namespace elements_test;

namespace {

std::unique_ptr<CZWallMarks> Marks()
{
    auto m = std::make_unique<CZWallMarks>();
    m->buffer.name = 0; // no GPU buffer: the vertex array only
    return m;
}

// A flat floor triangle around the origin (normal up).
const vec3_t kA(-100, -100, 0), kB(100, -100, 0), kC(0, 100, 0);

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

std::string Collision(const std::vector<float>& p, const std::vector<uint16_t>& idx)
{
    const std::vector<uint8_t> bytes = EncodeMeatCollision(p, idx);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// ---- wall marks ------------------------------------------------------------------------------

TEST_F(ElementsTest, AMarkIsAQuadOnItsSurfaceInTheRing)
{
    auto m = Marks();
    EngineRandSeed(5);
    const vec3_t P(10, 20, 0);
    ASSERT_TRUE(m->AddWallMark(0, P, kA, kB, kC, -1.0f, -1.0f));
    EXPECT_EQ(m->mark_count, 1);
    EXPECT_EQ(m->ring_position, 4);
    const CZBloodLake& lake = m->lakes[0];
    EXPECT_EQ(lake.size, kBloodLakeStartSize);
    EXPECT_EQ(lake.scale, 1.0f);
    EXPECT_EQ(lake.speed, kBloodLakeDefaultSpeed);
    EXPECT_TRUE(Vec3Equal(lake.centre, P));
    // Corners in the surface around P, texture corners (0,1) (0,0) (1,0) (1,1).
    const float uv[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
        const MarkVertex& v = m->vertices[k];
        EXPECT_FLOAT_EQ(v.position.z, 0.0f);
        EXPECT_FLOAT_EQ(v.normal.z, 1.0f);
        EXPECT_EQ(v.u, uv[k][0]);
        EXPECT_EQ(v.v, uv[k][1]);
        const float r = (v.position - P).Len();
        EXPECT_GT(r, 20.0f * (1.0f - 500.0f / 1200.0f) * 0.99f);
        EXPECT_LT(r, 20.0f * (1.0f + 500.0f / 1200.0f) * 1.01f);
    }
    // Opposite corners lie opposite P.
    EXPECT_NEAR((m->vertices[0].position + m->vertices[2].position - P * 2.0f).Len(), 0.0f, 1e-3f);

    // A given size scales the quad; a given speed is kept.
    ASSERT_TRUE(m->AddWallMark(0, P, kA, kB, kC, 2.0f, 0.5f));
    EXPECT_EQ(m->lakes[1].scale, 2.0f);
    EXPECT_EQ(m->lakes[1].speed, 0.5f);
    EXPECT_NEAR((m->vertices[4].position - P).Len(), 40.0f, 1e-3f);
}

TEST_F(ElementsTest, SteepSurfacesAndOtherKindsTakeNoMark)
{
    auto m = Marks();
    LogCapture log;
    // A wall (normal along y) and a ceiling (normal down).
    EXPECT_FALSE(m->AddWallMark(0, vec3_t(), vec3_t(-1, 0, 0), vec3_t(0, 0, 1), vec3_t(1, 0, 0), -1, -1));
    EXPECT_FALSE(m->AddWallMark(0, vec3_t(), kA, kC, kB, -1, -1));
    EXPECT_FALSE(m->AddWallMark(1, vec3_t(), kA, kB, kC, -1, -1));
    EXPECT_FALSE(m->AddWallMark(-1, vec3_t(), kA, kB, kC, -1, -1));
    EXPECT_EQ(m->mark_count, 0);
    EXPECT_EQ(m->ring_position, 0);
    EXPECT_EQ(LogCapture::Count(log.Text(), "Blood lake: rejected"), 2u);
}

TEST_F(ElementsTest, TheFourHundredAndFirstMarkReusesSlotZero)
{
    auto m = Marks();
    for (int i = 0; i < kMaxWallMarks; ++i)
        ASSERT_TRUE(m->AddWallMark(0, vec3_t(float(i), 0, 0), kA, kB, kC, -1, -1));
    EXPECT_EQ(m->mark_count, 400);
    EXPECT_EQ(m->ring_position, 0);
    ASSERT_TRUE(m->AddWallMark(0, vec3_t(5000, 0, 0), kA, kB, kC, -1, -1));
    EXPECT_EQ(m->mark_count, 400);
    EXPECT_EQ(m->ring_position, 4);
    EXPECT_EQ(m->lakes[0].centre.x, 5000.0f);
    EXPECT_GT(m->vertices[0].position.x, 4900.0f);
    EXPECT_EQ(m->lakes[1].centre.x, 1.0f);
}

TEST_F(ElementsTest, ALakeGrowsTowardsItsFullSizeAndStopsOnce)
{
    auto m = Marks();
    ASSERT_TRUE(m->AddWallMark(0, vec3_t(), kA, kB, kC, 1.0f, 0.01f));
    LogCapture log;
    // size += (150 - size) x 0.01 x 20 each frame of 20 ms.
    double expected = 20.0;
    for (int frame = 1; frame <= 5; ++frame) {
        EXPECT_EQ(m->UpdateBloodLakes(20), 1);
        expected += (150.0 - expected) * 0.2;
        EXPECT_NEAR(m->lakes[0].size, expected, 1e-3) << frame;
        // The quad follows: corner distance = size x scale.
        EXPECT_NEAR((m->vertices[0].position).Len(), float(expected), 1e-2) << frame;
    }
    // A frame long enough to reach it: stopped, logged in that frame only.
    EXPECT_EQ(m->UpdateBloodLakes(100), 1);
    EXPECT_GE(m->lakes[0].size, kBloodLakeFullSize);
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_EQ(m->UpdateBloodLakes(20), 0);
    EXPECT_EQ(LogCapture::Count(log.Text(), "Blood lake stopped"), 1u);
}

// Lakes worked out by hand from the growth rule: size += (150 - size) x
// share, share = speed x ms kept within 0..1; then with k = size x scale,
// U = (axis1 cos + axis2 sin) x k and W = (axis2 cos - axis1 sin) x k the
// quad's corners are centre + W, - U, - W, + U. A full lake is left alone.
TEST_F(ElementsTest, HandWorkedLakesGrowAndPlaceTheirCorners)
{
    const vec3_t X(1, 0, 0), Y(0, 1, 0);
    const float kQuarter = 1.5707964f; // a quarter turn: cos about 0, sin 1
    const float kThreeFour = std::atan2(0.6f, 0.8f); // cos 0.8, sin 0.6
    struct Case {
        const char* what;
        CZBloodLake lake; // angle, size, speed, scale, centre, axis1, axis2
        uint32_t ms;
        float size;        // after the step
        vec3_t corners[4]; // after the step
        bool stops;        // reaches its full size in this step
    };
    const Case cases[] = {
        // share 0.1: 20 + 130 x 0.1 = 33; U = (33,0,0), W = (0,33,0).
        {"plain", {0.0f, 20.0f, 0.001f, 1.0f, vec3_t(10, 20, 5), X, Y}, 100, 33.0f,
         {vec3_t(10, 53, 5), vec3_t(-23, 20, 5), vec3_t(10, -13, 5), vec3_t(43, 20, 5)}, false},
        // share 0.5: 50 + 100 x 0.5 = 100, k = 200; a quarter turn: U = Y 200, W = -X 200.
        {"turned a quarter, scaled", {kQuarter, 50.0f, 0.01f, 2.0f, vec3_t(), X, Y}, 50, 100.0f,
         {vec3_t(-200, 0, 0), vec3_t(0, -200, 0), vec3_t(200, 0, 0), vec3_t(0, 200, 0)}, false},
        // share 0.5: 130 + 20 x 0.5 = 140, k = 70; U = (56,42,0), W = (-42,56,0).
        {"turned by a 3-4-5 angle", {kThreeFour, 130.0f, 0.025f, 0.5f, vec3_t(1, 2, 3), X, Y}, 20, 140.0f,
         {vec3_t(-41, 58, 3), vec3_t(-55, -40, 3), vec3_t(43, -54, 3), vec3_t(57, 44, 3)}, false},
        // A sloping surface's axes: share 0.2: 20 + 26 = 46; U = (27.6,0,36.8), W = (0,46,0).
        {"on a slope", {0.0f, 20.0f, 0.002f, 1.0f, vec3_t(0, 0, 100), vec3_t(0.6f, 0, 0.8f), Y}, 100, 46.0f,
         {vec3_t(0, 46, 100), vec3_t(-27.6f, 0, 63.2f), vec3_t(0, -46, 100), vec3_t(27.6f, 0, 136.8f)}, false},
        // share 2 is cut to 1: the full 150, no further.
        {"long frame", {0.0f, 20.0f, 0.001f, 1.0f, vec3_t(), X, Y}, 2000, 150.0f,
         {vec3_t(0, 150, 0), vec3_t(-150, 0, 0), vec3_t(0, -150, 0), vec3_t(150, 0, 0)}, true},
        // share exactly 1.
        {"reaching it exactly", {0.0f, 149.0f, 0.5f, 1.0f, vec3_t(), X, Y}, 2, 150.0f,
         {vec3_t(0, 150, 0), vec3_t(-150, 0, 0), vec3_t(0, -150, 0), vec3_t(150, 0, 0)}, true},
        // share -0.5 is cut to 0: the size stays, the quad is laid at it.
        {"negative speed", {0.0f, 20.0f, -0.5f, 1.0f, vec3_t(), X, Y}, 1, 20.0f,
         {vec3_t(0, 20, 0), vec3_t(-20, 0, 0), vec3_t(0, -20, 0), vec3_t(20, 0, 0)}, false},
        // No time: the size stays.
        {"empty frame", {0.0f, 60.0f, 0.5f, 1.0f, vec3_t(), X, Y}, 0, 60.0f,
         {vec3_t(0, 60, 0), vec3_t(-60, 0, 0), vec3_t(0, -60, 0), vec3_t(60, 0, 0)}, false},
    };
    for (const Case& c : cases) {
        auto m = Marks();
        m->lakes[0] = c.lake;
        m->mark_count = 1;
        for (int k = 0; k < 4; ++k) {
            m->vertices[k].normal = vec3_t(0.25f, -0.5f, float(k));
            m->vertices[k].u = 7.0f;
            m->vertices[k].v = -3.0f;
        }
        const std::vector<MarkVertex> before(m->vertices, m->vertices + 4);
        LogCapture log;
        EXPECT_EQ(m->UpdateBloodLakes(c.ms), 1) << c.what;
        EXPECT_NEAR(m->lakes[0].size, c.size, 1e-4f) << c.what;
        for (int k = 0; k < 4; ++k) {
            const MarkVertex& v = m->vertices[k];
            EXPECT_NEAR((v.position - c.corners[k]).Len(), 0.0f, 1e-3f)
                << c.what << " corner " << k << ": " << v.position.x << " " << v.position.y << " " << v.position.z;
            // Growing moves the corners only.
            EXPECT_EQ(std::memcmp(&v.normal, &before[size_t(k)].normal, sizeof v - sizeof v.position), 0) << c.what;
        }
        EXPECT_EQ(LogCapture::Count(log.Text(), "Blood lake stopped"), c.stops ? 1u : 0u) << c.what;
        // The lake's other fields stay as they were.
        CZBloodLake kept = c.lake;
        kept.size = m->lakes[0].size;
        EXPECT_EQ(std::memcmp(&kept, &m->lakes[0], sizeof kept), 0) << c.what;
    }

    // A full lake is left alone: not counted, its corners untouched.
    auto m = Marks();
    m->lakes[0] = {0.0f, kBloodLakeFullSize, 0.5f, 1.0f, vec3_t(), X, Y};
    m->mark_count = 1;
    m->vertices[0].position = vec3_t(1, 2, 3);
    LogCapture log;
    EXPECT_EQ(m->UpdateBloodLakes(16), 0);
    EXPECT_TRUE(Vec3Equal(m->vertices[0].position, vec3_t(1, 2, 3)));
    EXPECT_EQ(LogCapture::Count(log.Text(), "Blood lake stopped"), 0u);
}

namespace {

// What one growth step must leave: each lake inside the count that is not
// yet full grows as it would alone (the hand-worked lakes above pin how one
// lake grows), every other lake and corner stays; the count of lakes that
// grew and of those that stopped.
struct Expected {
    std::vector<MarkVertex> vertices;
    std::vector<CZBloodLake> lakes;
    int32_t grown = 0, stopped = 0;
};

Expected GrowEachAlone(const CZWallMarks& m, uint32_t frameMs)
{
    Expected e{std::vector<MarkVertex>(m.vertices, m.vertices + kWallMarkVertices),
               std::vector<CZBloodLake>(m.lakes, m.lakes + kMaxWallMarks)};
    auto one = Marks();
    for (int32_t i = 0; i < std::clamp(m.mark_count, 0, kMaxWallMarks); ++i) {
        if (!(m.lakes[i].size < kBloodLakeFullSize))
            continue;
        one->mark_count = 1;
        one->lakes[0] = m.lakes[i];
        std::copy(m.vertices + 4 * i, m.vertices + 4 * i + 4, one->vertices);
        e.grown += one->UpdateBloodLakes(frameMs);
        e.lakes[size_t(i)] = one->lakes[0];
        std::copy(one->vertices, one->vertices + 4, e.vertices.begin() + 4 * i);
        if (!(one->lakes[0].size < kBloodLakeFullSize))
            ++e.stopped;
    }
    return e;
}

} // namespace

// Lakes laid, overwritten, stopping, loaded and cut off by the count, frame
// after frame: every growth step leaves the vertex array and the records
// byte for byte as growing each lake alone does.
TEST_F(ElementsTest, LakesGrowEachAsAloneThroughLayingLoadingAndStopping)
{
    auto m = Marks();
    EngineRandSeed(11);
    int32_t frame = 0;
    const uint32_t frameMs[] = {16, 0, 33, 16, 100, 1, 250, 16};
    const auto step = [&](const char* when) {
        for (int32_t f = 0; f < 3; ++f, ++frame) {
            const uint32_t ms = frameMs[frame % 8];
            const Expected e = GrowEachAlone(*m, ms);
            LogCapture log;
            EXPECT_EQ(m->UpdateBloodLakes(ms), e.grown) << when << " frame " << frame;
            EXPECT_EQ(LogCapture::Count(log.Text(), "Blood lake stopped"), size_t(e.stopped)) << when << " " << frame;
            EXPECT_EQ(std::memcmp(m->vertices, e.vertices.data(), sizeof m->vertices), 0) << when << " " << frame;
            EXPECT_EQ(std::memcmp(m->lakes, e.lakes.data(), sizeof m->lakes), 0) << when << " " << frame;
        }
    };
    const auto lay = [&](int32_t n, float speed) {
        for (int32_t i = 0; i < n; ++i) {
            const vec3_t shift(float(i % 17) * 31.0f, float(i % 5) * -7.5f, float(i % 3) * 2.25f);
            ASSERT_TRUE(m->AddWallMark(0, vec3_t(3, 4, 0) + shift, kA + shift, kB + shift, kC + shift,
                                       i % 4 == 0 ? -1.0f : 0.25f * float(1 + i % 7), speed * float(1 + i % 9)));
        }
    };
    step("empty");
    lay(6, 0.0005f); // a group and a half
    step("six");
    lay(3, 0.02f); // fast: these stop within a few frames
    lay(1, -0.01f); // never grows
    lay(1, 1.0f);   // stops in its first frame
    step("eleven");
    lay(kMaxWallMarks - 11, 0.0001f);
    step("full ring");
    lay(5, 0.003f); // over the oldest, stopped or not
    step("overwritten");

    // A block whose ring runs ahead of its count: the lakes past the count
    // wait until laying marks brings the count to them.
    SerialStream out;
    ASSERT_TRUE(m->TransferMarks(out));
    int32_t count = 3, ring = 40;
    std::memcpy(out.data, &count, 4);
    std::memcpy(out.data + 4, &ring, 4);
    for (int32_t i = 0; i < kMaxWallMarks; ++i) {
        CZBloodLake lake;
        std::memcpy(&lake, out.data + 8 + kMarkVertexBytes + i * int32_t(sizeof lake), sizeof lake);
        lake.size = kBloodLakeStartSize + float(i % 7);
        std::memcpy(out.data + 8 + kMarkVertexBytes + i * int32_t(sizeof lake), &lake, sizeof lake);
    }
    // Normals differing from corner to corner, negative zeros and a
    // signalling NaN among them: growing moves none of their bits.
    for (int32_t v = 0; v < kWallMarkVertices; ++v) {
        uint32_t bits = Bits(float(v) * 0.001f - 0.5f);
        if (v % 5 == 0)
            bits = 0x80000000u;
        if (v % 7 == 0)
            bits = 0x7f800001u;
        std::memcpy(out.data + 8 + v * int32_t(sizeof(MarkVertex)) + offsetof(MarkVertex, normal), &bits, 4);
    }
    SerialStream in;
    in.FromHex(std::string_view(out.ToCData()).substr(9, 2 * size_t(kMarkBlockBytes)));
    g_SerialStoring = 0;
    ASSERT_TRUE(m->TransferMarks(in));
    g_SerialStoring = 1;
    step("loaded");
    lay(2, 0.004f);
    step("count reaching loaded lakes");

    // A count set from outside is followed at the next growth.
    m->mark_count = 2;
    step("count cut");
    m->mark_count = 9;
    step("count raised");
    m->InitMarks();
    step("emptied");
    lay(3, 0.001f);
    step("after emptying");
    // A count and a ring position set from outside, then a mark laid over a
    // growing lake.
    m->mark_count = 2;
    m->ring_position = 4;
    lay(1, 0.002f);
    step("laid after the count was set");
}

TEST_F(ElementsTest, MarksGoThroughTheStreamBothWays)
{
    auto a = Marks();
    for (int i = 0; i < 7; ++i)
        ASSERT_TRUE(a->AddWallMark(0, vec3_t(float(10 * i), 0, 0), kA, kB, kC, -1, -1));
    a->spare[3].size = 42.0f;
    SerialStream out; // storing
    ASSERT_TRUE(a->TransferMarks(out));
    ASSERT_EQ(out.size, kMarkBlockBytes);

    // Through the scene file's hexadecimal form, as the loader reads it.
    const std::string cdata = out.ToCData();
    SerialStream in;
    g_SerialStoring = 0;
    in.FromHex(std::string_view(cdata).substr(9, cdata.size() - 12));
    auto b = Marks();
    ASSERT_TRUE(b->TransferMarks(in));
    g_SerialStoring = 1;
    EXPECT_EQ(b->mark_count, 7);
    EXPECT_EQ(b->ring_position, 28);
    EXPECT_EQ(std::memcmp(a->vertices, b->vertices, sizeof a->vertices), 0);
    EXPECT_EQ(std::memcmp(a->lakes, b->lakes, sizeof a->lakes), 0);
    EXPECT_EQ(b->spare[3].size, 42.0f);
    // The loaded marks are in the vertex array: growing keeps them.
    b->UpdateBloodLakes(16);
    EXPECT_TRUE(Vec3Equal(b->lakes[6].centre, vec3_t(60, 0, 0)));
    EXPECT_GT(b->vertices[27].position.Len(), 0.0f);
}

TEST_F(ElementsTest, ABadMarkBlockIsRefusedAndChangesNothing)
{
    auto good = Marks();
    ASSERT_TRUE(good->AddWallMark(0, vec3_t(), kA, kB, kC, -1, -1));
    SerialStream block;
    good->TransferMarks(block);
    const std::vector<uint8_t> bytes(block.data, block.data + block.size);

    struct Case {
        const char* what;
        int32_t count, ring;
        int32_t cut; // bytes taken off the end
    };
    const Case cases[] = {
        {"short", 1, 4, 1},        {"empty", 1, 4, kMarkBlockBytes}, {"count over 400", 401, 4, 0},
        {"negative count", -1, 4, 0}, {"ring past the end", 1, 1600, 0}, {"ring inside a mark", 1, 6, 0},
        {"negative ring", 1, -4, 0},
    };
    for (const Case& c : cases) {
        auto m = Marks();
        ASSERT_TRUE(m->AddWallMark(0, vec3_t(1, 2, 0), kA, kB, kC, -1, -1));
        const MarkVertex before = m->vertices[0];
        std::vector<uint8_t> b = bytes;
        std::memcpy(b.data(), &c.count, 4);
        std::memcpy(b.data() + 4, &c.ring, 4);
        b.resize(b.size() - size_t(c.cut));
        SerialStream in;
        g_SerialStoring = 0;
        std::string hex;
        for (uint8_t x : b) {
            static const char* d = "0123456789abcdef";
            hex += d[x >> 4];
            hex += d[x & 15];
        }
        in.FromHex(hex);
        LogCapture log;
        EXPECT_FALSE(m->TransferMarks(in)) << c.what;
        g_SerialStoring = 1;
        EXPECT_NE(log.Text().find("Wall marks refused"), std::string::npos) << c.what;
        EXPECT_EQ(m->mark_count, 1) << c.what;
        EXPECT_EQ(m->ring_position, 4) << c.what;
        EXPECT_TRUE(Vec3Equal(m->vertices[0].position, before.position)) << c.what;
    }
}

TEST_F(ElementsTest, TheWallmarksElementHoldsTheWholeBlock)
{
    g_WallMarks.mark_count = 0;
    g_WallMarks.ring_position = 0;
    const std::string e = WallMarksElement();
    EXPECT_EQ(e.rfind("<wallmarks><![CDATA[", 0), 0u);
    EXPECT_EQ(e.size(), std::string("<wallmarks><![CDATA[]]></wallmarks>\n\r").size() + 2 * size_t(kMarkBlockBytes));
}

// ---- grow places ---------------------------------------------------------------------------

TEST_F(ElementsTest, GrowPlaceReadsItsElementAndMesh)
{
    Write("patch.meat3", Collision({0, 0, 0, 100, 0, 0, 0, 100, 0}, {0, 1, 2}));
    Xml xml("<grow_place meatname=\"patch.meat3\" grow_density=\"2.5\" grow_size=\"1.5\" start_meat=\"3\" "
            "meat_count=\"7\"><color r=\"0.5\" g=\"0.25\" b=\"1\" a=\"1\"/></grow_place>");
    CZGrowPlace p;
    ASSERT_TRUE(ReadGrowPlace(&p, xml.Root()));
    EXPECT_STREQ(p.meatname, "patch.meat3");
    EXPECT_EQ(p.grow_density, 2.5f);
    EXPECT_EQ(p.grow_size, 1.5f);
    EXPECT_EQ(p.start_meat, 3);
    EXPECT_EQ(p.meat_count, 7);
    EXPECT_TRUE(Vec3Equal(p.colour, vec3_t(0.5f, 0.25f, 1.0f)));
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(p.vertices[1].x, 100.0f);
    EXPECT_EQ(p.indices.size(), 3u);
    EXPECT_EQ(p.GetObjectClass(), OBJ_GROW_PLACE);
    EXPECT_EQ(p.WriteXml(), "<grow_place meatname=\"patch.meat3\" grow_density=\"2.5000\" grow_size=\"1.5000\" "
                            "start_meat=\"3\" meat_count=\"7\"><color r=\"0.5000\" g=\"0.2500\" b=\"1.0000\" "
                            "a=\"1.0000\" />\n\r</grow_place>\n\r");

    // A clone: the mesh and density again, the rest defaults, no items.
    p.items.resize(3);
    std::unique_ptr<CZLink> c(p.Clone());
    auto* clone = static_cast<CZGrowPlace*>(c.get());
    EXPECT_EQ(clone->grow_density, 2.5f);
    EXPECT_EQ(clone->grow_size, 1.0f);
    EXPECT_EQ(clone->vertices.size(), 3u);
    EXPECT_TRUE(clone->items.empty());
    EXPECT_EQ(clone->meat_count, kGrowSeedCount);
}

TEST_F(ElementsTest, GrowPlaceReaderNarrowsBadValuesAndReportsMissingMeshes)
{
    Write("patch.meat3", Collision({0, 0, 0, 100, 0, 0, 0, 100, 0}, {0, 1, 2}));
    // A triangle naming a point the file lacks, counts beyond the file.
    Write("bad_index.meat3", Collision({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 5}));
    std::string cut = Collision({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    cut.resize(cut.size() - 3);
    Write("cut.meat3", cut);
    Write("v48.meat3", std::string("MEAT\x30\0\0\0", 8) + std::string(8, '\0'));

    struct Case {
        const char* attrs;
        bool ok;
        float density, size;
        int32_t start, count;
        const char* line;
    };
    const Case cases[] = {
        {"meatname=\"patch.meat3\"", true, 1.0f, 1.0f, 0, 31, nullptr},
        {"meatname=\"patch.meat3\" grow_density=\"0\" grow_size=\"-2\"", true, 0.0001f, 0.0001f, 0, 31, nullptr},
        {"meatname=\"patch.meat3\" meat_count=\"0\"", true, 1.0f, 1.0f, 0, 1, "narrowed to 0..0"},
        {"meatname=\"patch.meat3\" meat_count=\"-5\"", true, 1.0f, 1.0f, 0, 1, "narrowed"},
        {"meatname=\"patch.meat3\" start_meat=\"25\" meat_count=\"10\"", true, 1.0f, 1.0f, 25, 6, "narrowed to 25..30"},
        {"meatname=\"patch.meat3\" start_meat=\"40\"", true, 1.0f, 1.0f, 30, 1, "narrowed"},
        {"grow_density=\"2\"", false, 2.0f, 1.0f, 0, 31, "Рассадник без мяса"},
        {"meatname=\"missing.meat3\"", false, 1.0f, 1.0f, 0, 31, "Ошибка загрузки рассадника missing.meat3"},
        {"meatname=\"bad_index.meat3\"", false, 1.0f, 1.0f, 0, 31, "Ошибка загрузки рассадника"},
        {"meatname=\"cut.meat3\"", false, 1.0f, 1.0f, 0, 31, "Ошибка загрузки рассадника"},
        {"meatname=\"v48.meat3\"", false, 1.0f, 1.0f, 0, 31, "Ошибка загрузки рассадника"},
    };
    for (const Case& c : cases) {
        Xml xml(std::string("<grow_place ") + c.attrs + "/>");
        CZGrowPlace p;
        LogCapture log;
        EXPECT_EQ(ReadGrowPlace(&p, xml.Root()), c.ok) << c.attrs;
        const std::string text = log.Text();
        EXPECT_EQ(p.grow_density, c.density) << c.attrs;
        EXPECT_EQ(p.grow_size, c.size) << c.attrs;
        EXPECT_EQ(p.start_meat, c.start) << c.attrs;
        EXPECT_EQ(p.meat_count, c.count) << c.attrs;
        if (c.line) {
            EXPECT_NE(text.find(c.line), std::string::npos) << c.attrs << "\n" << text;
        }
        if (!c.ok) {
            EXPECT_TRUE(p.vertices.empty()) << c.attrs;
        }
    }
}

TEST_F(ElementsTest, ScatteringFollowsItsHashBitForBit)
{
    std::vector<float> D;
    BuildGrowDensityTable(D);
    ASSERT_EQ(D.size(), 65536u);

    CZGrowPlace p;
    p.vertices = {vec3_t(0, 0, 10), vec3_t(300, 0, 10), vec3_t(0, 300, 40)};
    p.indices = {0, 1, 2};
    p.grow_density = 0.5f; // step 30
    EngineRandSeed(1234);
    p.ScatterItems(D.data());
    ASSERT_GT(p.items.size(), 20u);

    // The first item recomputed from the rules: the grid walks y, then x,
    // from min + step / 2.
    const float step = 30.0f;
    const vec3_t V1(0, 0, 0), V2(300, 0, 0), V3(0, 300, 0);
    bool found = false;
    for (float y = 15.0f; y <= 285.0f && !found; y += step)
        for (float x = 15.0f; x <= 285.0f && !found; x += step) {
            vec3_t u = V1 - vec3_t(x, y, 0), v = V2 - vec3_t(x, y, 0), w = V3 - vec3_t(x, y, 0);
            u.normalize();
            v.normalize();
            w.normalize();
            const float g1 = AcosF(u.Dot(v)), g2 = AcosF(v.Dot(w)), g3 = AcosF(w.Dot(u));
            if (std::fabs(double(g1) + double(g2) + double(g3) - 2 * M_PI) > 0.001)
                continue;
            found = true;
            const float fa = float(int(x / step) + 1) * step, fb = float(int(y / step) + 1) * step;
            const float h = fa * fb - fa + fb - 0.0f + 0.0f + g2 * 6.2831855f;
            const uint32_t i = (Bits(h) >> 11) & 255, j = (Bits(h) >> 23) & 255;
            const float e = D[j * 256 + i] + D[i * 256 + j] + g3 * 6.2831855f;
            const uint32_t kind = (Bits(e) >> 5) % 31;
            EXPECT_EQ(p.items[0].kind, kind);
            const uint32_t wv = Bits(e); // item count 0
            const int ox = int((wv >> 3) & 255) - 127, oy = int((wv >> 11) & 255) - 127;
            const float f = float(ox) + float(oy) + g1 * 6.2831855f + e;
            const float size = (float((Bits(f) >> 19) & 15) / 16.0f * 0.5f + 0.5f) * 1.0f;
            EXPECT_EQ(p.items[0].size, size);
            EXPECT_EQ(p.items[0].rotation, float((Bits(f) >> 17) & 255) * 360.0f / 255.0f);
            EXPECT_EQ(p.items[0].position.x, x + 0.5f * step * float(ox) / 128.0f);
            EXPECT_EQ(p.items[0].position.y, y + 0.5f * step * float(oy) / 128.0f);
            // The plane's height at the sample point, a quarter of the size above it.
            EXPECT_NEAR(p.items[0].position.z, 10.0f + 30.0f * y / 300.0f + size / 4.0f, 1e-3f);
        }
    ASSERT_TRUE(found);

    // Every item lies near the outline, of a seed kind, phase 0..7; the same
    // place and random sequence give the same items.
    for (const GrowItem& it : p.items) {
        EXPECT_LT(it.kind, 31u);
        EXPECT_GE(it.phase, 0.0f);
        EXPECT_LE(it.phase, 7.0f);
        EXPECT_GE(it.position.x + it.position.y, -step);
        EXPECT_LE(it.position.x + it.position.y, 300.0f + step);
    }
    const std::vector<GrowItem> first = p.items;
    EngineRandSeed(1234);
    p.ScatterItems(D.data());
    ASSERT_EQ(p.items.size(), first.size());
    EXPECT_EQ(std::memcmp(p.items.data(), first.data(), first.size() * sizeof(GrowItem)), 0);

    // A narrowed seed range keeps the kinds in it.
    p.start_meat = 20;
    p.meat_count = 3;
    p.ScatterItems(D.data());
    for (const GrowItem& it : p.items) {
        EXPECT_GE(it.kind, 20u);
        EXPECT_LE(it.kind, 22u);
    }
}

TEST_F(ElementsTest, ScatteringEdgeCases)
{
    std::vector<float> D;
    BuildGrowDensityTable(D);
    CZGrowPlace p;
    p.indices = {0, 1, 2};
    // Narrower than one step in x: nothing.
    p.vertices = {vec3_t(0, 0, 0), vec3_t(10, 0, 0), vec3_t(0, 500, 0)};
    p.ScatterItems(D.data());
    EXPECT_TRUE(p.items.empty());
    EXPECT_TRUE(p.scattered);
    // The smallest density: a step of 150,000 units.
    p.vertices = {vec3_t(0, 0, 0), vec3_t(5000, 0, 0), vec3_t(0, 5000, 0)};
    p.grow_density = 0.0001f;
    p.ScatterItems(D.data());
    EXPECT_TRUE(p.items.empty());
    // A huge density ends: the steps per axis are capped (and a step too
    // small to move the float on ends the row).
    for (float density : {1e30f, 1e6f}) {
        p.grow_density = density;
        p.ScatterItems(D.data());
        EXPECT_LE(p.items.size(), size_t(kMaxScatterStepsPerAxis) * kMaxScatterStepsPerAxis) << density;
    }
    // Indices past the points are skipped.
    p.grow_density = 1.0f;
    p.indices = {0, 1, 9};
    p.ScatterItems(D.data());
    EXPECT_TRUE(p.items.empty());
}

// ---- the grass field ----------------------------------------------------------------------

TEST_F(ElementsTest, DensityTableIsTheProductOfTheBaseDigits)
{
    std::vector<float> D;
    BuildGrowDensityTable(D);
    const float T[16] = {223.05f,  133.035f, 83.7574f, 114.196f, 90.7759f, 205.038f, 76.7093f, 110.413f,
                         65.8194f, 237.959f, 72.0918f, 178.944f, 137.328f, 47.4455f, 184.3f,   203.213f};
    for (int x : {0, 1, 37, 128, 200, 255})
        for (int y : {0, 3, 64, 129, 254, 255}) {
            const auto t = [&](int k) { return T[((x >> (2 * k)) & 3) * 4 + ((y >> (2 * k)) & 3)]; };
            const float expected = t(3) * (t(2) * (t(1) * t(0)));
            EXPECT_EQ(D[size_t(x * 256 + y)], expected) << x << "," << y;
        }
}

namespace {

// A field with its nine cells and no GPU buffers.
std::unique_ptr<CZGrowField> Field()
{
    auto f = std::make_unique<CZGrowField>();
    for (auto& c : f->cells)
        c = std::make_unique<CZGrowCell>();
    return f;
}

} // namespace

TEST_F(ElementsTest, GrowCellsCentreOnTheEyeAndShiftWithIt)
{
    auto f = Field();
    f->UpdateGrowField(0, vec3_t(2900, -3100, 50));
    // Middle on the multiple of 6000 nearest the eye; column 0 on +x, row 0 on +y.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(f->cells[size_t(i)]->x, (1 - i % 3) * 6000) << i;
        EXPECT_EQ(f->cells[size_t(i)]->y, -6000 + (1 - i / 3) * 6000) << i;
    }
    EXPECT_EQ(f->rebuilds, 1u);
    for (int frame = 0; frame < 10; ++frame)
        f->UpdateGrowField(7, vec3_t(2900, -3100, 50));
    EXPECT_EQ(f->rebuilds, 9u); // one per frame, then none
    for (const auto& c : f->cells)
        EXPECT_FALSE(c->dirty);

    // Crossing the middle cell's +x edge: the -x column is recycled beyond
    // the +x side and rebuilt, one cell per frame.
    CZGrowCell* recycled[3] = {f->cells[2].get(), f->cells[5].get(), f->cells[8].get()};
    f->UpdateGrowField(8, vec3_t(3000, -3100, 50));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(f->cells[size_t(row * 3)].get(), recycled[row]);
        EXPECT_EQ(f->cells[size_t(row * 3)]->x, 12000);
        EXPECT_EQ(f->cells[size_t(row * 3 + 1)]->x, 6000);
        EXPECT_EQ(f->cells[size_t(row * 3 + 2)]->x, 0);
    }
    EXPECT_EQ(f->rebuilds, 10u);
    f->UpdateGrowField(9, vec3_t(3000, -3100, 50));
    f->UpdateGrowField(10, vec3_t(3000, -3100, 50));
    f->UpdateGrowField(11, vec3_t(3000, -3100, 50));
    EXPECT_EQ(f->rebuilds, 12u); // exactly the three recycled cells
    for (const auto& c : f->cells)
        EXPECT_FALSE(c->dirty);

    // Moving down in y recycles the +y row; a far jump re-centres.
    f->UpdateGrowField(12, vec3_t(3000, -9001, 50));
    EXPECT_EQ(f->cells[6]->y, -18000);
    EXPECT_EQ(f->cells[4]->y, -12000);
    f->UpdateGrowField(13, vec3_t(100000, 100000, 50));
    EXPECT_EQ(f->cells[4]->x, 102000);
    EXPECT_EQ(f->cells[4]->y, 102000);
    // A cell holds the points within 3000 of its point, the far edge excluded.
    EXPECT_TRUE(f->cells[4]->Contains(vec3_t(99000, 104999, 0)));
    EXPECT_FALSE(f->cells[4]->Contains(vec3_t(105000, 102000, 0)));
}

TEST_F(ElementsTest, CellsGatherTheItemsOfTheirGrowPlaces)
{
    // A seed mesh: one quad with texture coordinates.
    MeatFileData seed;
    seed.materials.push_back({"m", 6});
    seed.points = {0, 0, 0, 0, 0, 1, 0.25f, 0.5f, 10, 0, 0, 0, 0, 1, 1, 0, 10, 0, 10, 0, 0, 1, 1, 1, 0, 0, 10, 0, 0, 1, 0, 1};
    seed.indices = {0, 1, 2, 0, 2, 3};
    const std::vector<uint8_t> bytes = EncodeMeatFile(seed);
    Write("seed_a.meat3", std::string(bytes.begin(), bytes.end()));
    const int32_t id = g_MeatCache.GetOrLoad("seed_a.meat3", 1000);
    ASSERT_GE(id, 0);

    auto f = Field();
    f->seeds.fill(-1);
    f->seeds[2] = id;
    CZGameObject* obj = ScriptObject("grower", "");
    auto* place = new CZGrowPlace(obj);
    obj->Attach(place);
    place->scattered = true; // items given by hand
    GrowItem a;
    a.kind = 2;
    a.position = vec3_t(100, 200, 5);
    a.rotation = 90.0f;
    a.size = 2.0f;
    a.phase = 3.0f;
    GrowItem failedSeed = a;
    failedSeed.kind = 4;
    GrowItem outside = a;
    outside.position = vec3_t(9000, 0, 0);
    GrowItem pastTable = a;
    pastTable.kind = 99;
    place->items = {a, failedSeed, outside, pastTable, a};
    place->colour = vec3_t(0.5f, 1, 0.25f);

    CZGrowCell& cell = *f->cells[4];
    cell.x = cell.y = 0;
    f->RebuildGrowCell(cell, 1, vec3_t());
    ASSERT_EQ(cell.vertex_count, 8u);
    ASSERT_EQ(cell.index_count, 12u);
    EXPECT_EQ(cell.indices[6], 4);
    EXPECT_EQ(cell.indices[11], 7);
    const GrowVertex& v = cell.vertices[1]; // (10, 0, 0) turned by 90 degrees, doubled
    EXPECT_NEAR(v.offset[0], 0.0f, 1e-4f);
    EXPECT_NEAR(v.offset[1], 20.0f, 1e-4f);
    EXPECT_EQ(v.item[0], 100.0f);
    EXPECT_EQ(v.item[2], 5.0f);
    EXPECT_EQ(cell.vertices[0].uv[0], 0.25f);
    EXPECT_EQ(cell.vertices[0].uv[1], 0.5f);
    EXPECT_EQ(v.phase[0], 0.0f);
    EXPECT_EQ(v.phase[1], 3.0f);
    EXPECT_EQ(v.colour[0], 0.5f);
    EXPECT_EQ(v.colour[2], 0.25f);
}

TEST_F(ElementsTest, AHugeDensityIsCutWithALogLine)
{
    std::vector<float> D;
    BuildGrowDensityTable(D);
    CZGrowPlace p;
    std::strcpy(p.meatname, "dense.meat3");
    p.vertices = {vec3_t(0, 0, 0), vec3_t(100, 0, 0), vec3_t(0, 100, 0)};
    p.indices = {0, 1, 2};
    p.grow_density = 1e6f;
    LogCapture log;
    p.ScatterItems(D.data());
    EXPECT_EQ(LogCapture::Count(log.Text(), "Grow place dense.meat3: density"), 1u);
}

TEST_F(ElementsTest, SeedsWithoutTextureCoordinatesAreNotUsed)
{
    // Seed 0 has 8 floats a point, seed 1 only 6 (no texture coordinates).
    MeatFileData good;
    good.materials.push_back({"m", 3});
    good.points = {0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1};
    good.indices = {0, 1, 2};
    MeatFileData bare = good;
    bare.attrib2 = 0;
    bare.points = {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1};
    for (auto& [name, data] : {std::pair{"game_seed_00.MEAT3", good}, std::pair{"game_seed_01.MEAT3", bare}}) {
        const std::vector<uint8_t> bytes = EncodeMeatFile(data);
        Write(name, std::string(bytes.begin(), bytes.end()));
    }
    CZGrowField f;
    f.ResetGrowField();
    LogCapture log;
    f.LoadGrowSeeds();
    EXPECT_GE(f.Seed(0), 0);
    EXPECT_EQ(f.Seed(1), -1);
    EXPECT_EQ(f.Seed(2), -1); // missing
    EXPECT_EQ(f.Seed(31), -1); // past the table
    EXPECT_NE(log.Text().find("Grow seed game_seed_01.MEAT3 has 6 floats per point, 8 needed"), std::string::npos)
        << log.Text();
    for (const auto& c : f.cells)
        ASSERT_TRUE(c && c->dirty);
    EXPECT_TRUE(f.recentre);
    f.FreeGrowField();
}

TEST_F(ElementsTest, AMadeAgainRenderTargetRebuildsTheGrassAndTheMarkBuffers)
{
    // The buffer entry points, as a driver with vertex buffers gives them.
    for (int i = 0; i < kGLEntryCount; ++i)
        if (!GetGLEntry(g_GL, kGLEntryNames[i]))
            SetGLEntry(g_GL, kGLEntryNames[i], g_GL.wglGetProcAddress(kGLEntryNames[i]));
    ASSERT_TRUE(MeatBuffersAvailable());
    InstallGroundEffects();
    ASSERT_NE(g_RenderServices.recreateGrowBuffers, nullptr);
    ASSERT_NE(g_RenderServices.recreateMarkBuffers, nullptr);
    void* const made = g_RenderServices.createGrowField();
    auto* field = static_cast<CZGrowField*>(made);
    const vec3_t eye(2900, -3100, 50);
    for (uint32_t stamp = 1; stamp <= 10; ++stamp)
        field->UpdateGrowField(stamp, eye);
    std::vector<uint32_t> before;
    for (const auto& c : field->cells) {
        ASSERT_FALSE(c->dirty);
        ASSERT_NE(c->vertex_buffer.name, 0u);
        before.push_back(c->vertex_buffer.name);
    }
    g_WallMarks.InitMarks();
    const uint32_t marksBefore = g_WallMarks.buffer.name;
    ASSERT_NE(marksBefore, 0u);

    gl->ClearCalls();
    const uint32_t rebuilds = field->rebuilds;
    g_RenderServices.recreateGrowBuffers(made);
    g_RenderServices.recreateMarkBuffers();
    // New buffers for every cell and for the marks (the old ones deleted),
    // and every cell is grown again: one at once, the others on the next
    // frames.
    size_t waiting = 0;
    for (const auto& c : field->cells)
        waiting += c->dirty;
    EXPECT_EQ(waiting + (field->rebuilds - rebuilds), field->cells.size());
    EXPECT_GE(waiting, field->cells.size() - 1);
    for (size_t i = 0; i < field->cells.size(); ++i) {
        EXPECT_NE(field->cells[i]->vertex_buffer.name, 0u) << i;
        EXPECT_NE(field->cells[i]->vertex_buffer.name, before[i]) << i;
    }
    EXPECT_NE(g_WallMarks.buffer.name, 0u);
    EXPECT_NE(g_WallMarks.buffer.name, marksBefore);
    EXPECT_EQ(gl->Count("glDeleteBuffersARB"), 2 * field->cells.size() + 1);

    g_WallMarks.FreeMarks();
    g_RenderServices.deleteGrowField(made);
}

TEST_F(ElementsTest, DrawingWithoutItsSetupsStillTurnsTheProgramsOff)
{
    const bool hadPrograms = g_GLExt.has.ARB_vertex_program;
    g_GLExt.has.ARB_vertex_program = true;
    auto f = Field();
    CZGrowCell& c = *f->cells[4];
    c.dirty = false;
    c.vertex_count = 4;
    c.index_count = 6;
    c.vertex_buffer.name = 7;
    c.index_buffer.name = 8;
    CZRenderView view("main_render_target");
    gl->ClearCalls();
    LogCapture log;
    f->DrawGrowField(&view);
    EXPECT_NE(log.Text().find("Grow shader not found!"), std::string::npos);
    // Nothing drawn, yet the programmable stages go off at the end.
    EXPECT_EQ(gl->Count("glDrawRangeElements"), 0u);
    EXPECT_TRUE(gl->Has("glDisable(34336)")) << testing::PrintToString(gl->calls);
    g_GLExt.has.ARB_vertex_program = hadPrograms;
}

TEST_F(ElementsTest, ALongFrameNeverGrowsALakePastItsFullSize)
{
    auto m = Marks();
    ASSERT_TRUE(m->AddWallMark(0, vec3_t(), kA, kB, kC, 1.0f, 0.5f));
    ASSERT_TRUE(m->AddWallMark(0, vec3_t(), kA, kB, kC, 1.0f, -0.5f));
    m->UpdateBloodLakes(100);
    EXPECT_EQ(m->lakes[0].size, kBloodLakeFullSize);
    EXPECT_NEAR(m->vertices[0].position.Len(), kBloodLakeFullSize, 1e-3f);
    // A negative speed leaves the lake as it is.
    EXPECT_EQ(m->lakes[1].size, kBloodLakeStartSize);
}

TEST_F(ElementsTest, SpawnObjectAtBoneHangsAPoolCloneOnTheBone)
{
    auto* pool = new CZGameObject;
    pool->SetName("blood_pool");
    pool->SetBoneCount(1);
    scene.Add(pool, ADD_POOL);
    CZGameObject* body = ScriptObject("body", "");
    body->SetBoneCount(2);
    body->bones[1].position = vec3_t(0, 0, 10);
    body->bones[1].center = vec3_t(0, 0, 0);
    body->UpdateBoneMatrix(0);
    body->UpdateBoneMatrix(1);

    // At a bone: attached, placed in the bone's frame, turned to its outward
    // direction (here +z, no turn).
    const vec3_t world = body->bones[1].matrix.Matrix4GetTranslation() + vec3_t(1, 2, 3);
    CZGameObject* clone = SpawnObjectAtBone(body, world, "blood_pool", 1, -1, 4);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->parent, body);
    EXPECT_EQ(clone->owner_bone_id, 1);
    EXPECT_NEAR(clone->bones[0].position.x, 1.0f, 1e-4f);
    EXPECT_NEAR(clone->bones[0].position.z, 3.0f, 1e-4f);
    EXPECT_NEAR(clone->bones[0].rotation.w, 1.0f, 1e-5f);

    // No such pool object, a bad bone, or a triangle without a model: nothing.
    EXPECT_EQ(SpawnObjectAtBone(body, world, "no_such_pool", 1, -1, 4), nullptr);
    EXPECT_EQ(SpawnObjectAtBone(body, world, "blood_pool", 9, -1, 4), nullptr);
    const int32_t dynamicBefore = scene.dynamic_objects.Count();
    EXPECT_EQ(SpawnObjectAtBone(body, world, "blood_pool", 0, 3, 4), nullptr);
    EXPECT_EQ(scene.dynamic_objects.Count(), dynamicBefore); // no stray clone
}
