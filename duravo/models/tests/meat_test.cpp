// Mesh files: a written mesh read back field for field, the counts checked
// against the file and each other, the collision variant.
#include "duravo/models/meat.h"
#include "duravo/occluder.h"
#include "render/material_library.h"
#include "models_fixture.h"

#include <cmath>
#include <limits>

namespace {

// Parses bytes directly, without the cache or the file system; the name is what the parser's log
// lines report, as in the damaged-file checks below.
bool Parse(CZMeat& m, const std::vector<uint8_t>& bytes, const char* name = "test.meat3")
{
    return ParseMeatFile(m, bytes.data(), bytes.size(), name);
}

// Returns everything written to stderr while f runs, so a test can check which log lines a step
// wrote, or that it wrote none.
std::string Logged(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

} // namespace

using MeatFile = MeshFolder;

TEST_F(MeatFile, AWrittenMeshIsReadBackFieldForField)
{
    const MeatFileData d = TwoBoneMesh();
    Write("twobone.meat3", EncodeMeatFile(d));
    int32_t slot = -1;
    // The mixed-case name is stored under the bare name "twobone"; an age of -1 is below 1000, so
    // the slot stays reusable once unreferenced.
    const std::string log = Logged([&] { slot = g_MeatCache.GetOrLoad("TwoBone.MEAT3", -1); });
    ASSERT_GE(slot, 0) << log;
    // The material library has no skin_mat, so the load logs it and the range keeps material 0,
    // yet the mesh still loads.
    EXPECT_NE(log.find("Материал не найден: skin_mat"), std::string::npos) << log;
    const CZMeat& m = *g_MeatCache.Get(slot);
    EXPECT_STREQ(m.name, "twobone");
    EXPECT_EQ(m.buffer_kind, -1);
    EXPECT_EQ(m.last_skin_mode, -1);
    EXPECT_EQ(m.point_count, 3);
    EXPECT_EQ(m.attrib3_count, 1);
    EXPECT_EQ(m.attrib2_count, 1);
    // 8 floats per point: 3 of position, 3 for the one three-float attribute and 2 for the one
    // two-float attribute.
    EXPECT_EQ(m.stride, 8);
    EXPECT_EQ(m.vertices, d.points);
    EXPECT_EQ(m.index_count, 3);
    EXPECT_EQ(m.indices, d.indices);
    ASSERT_EQ(m.ranges.size(), 1u);
    EXPECT_STREQ(m.ranges[0].name, "skin_mat");
    EXPECT_EQ(m.ranges[0].material, 0);
    EXPECT_EQ(m.ranges[0].index_count, 3);
    EXPECT_EQ(m.ranges[0].first_index, 0);
    EXPECT_EQ(m.ranges[0].min_vertex, 0);
    EXPECT_EQ(m.ranges[0].max_vertex, 2);
    EXPECT_EQ(m.bone_count, 2);
    EXPECT_EQ(m.skin, d.skin);
    // The file's inverse binds are 16 floats per bone, in order: bone b's float i sits at b * 16 +
    // i.
    ASSERT_EQ(m.inverse_binds.size(), 2u);
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(m.inverse_binds[size_t(b)].m[i], d.inverse_binds[size_t(b * 16 + i)]);
}

TEST_F(MeatFile, AMissingFileFailsSilently)
{
    // Starting at 0 makes the -1 prove the failure; the empty log shows a missing file is reported
    // only through the result.
    int32_t slot = 0;
    const std::string log = Logged([&] { slot = g_MeatCache.GetOrLoad("nothing.meat3", -1); });
    EXPECT_EQ(slot, -1);
    EXPECT_EQ(log, "");
}

TEST_F(MeatFile, WithoutBonesEveryPointFollowsOneIdentityBone)
{
    MeatFileData d = TwoBoneMesh();
    d.bone_count = 0;
    CZMeat m;
    ASSERT_TRUE(Parse(m, EncodeMeatFile(d)));
    // A file without bones gets one bone with an identity inverse bind.
    EXPECT_EQ(m.bone_count, 1);
    ASSERT_EQ(m.inverse_binds.size(), 1u);
    EXPECT_EQ(m.inverse_binds[0].m[0], 1.0f);
    EXPECT_EQ(m.inverse_binds[0].m[12], 0.0f);
    // Each point's 8 skin floats are 4 bone indices then 4 weights, so 1 at offset 4 and 0
    // elsewhere puts every point wholly on bone 0.
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(m.skin[size_t(p * 8 + k)], k == 4 ? 1.0f : 0.0f);
}

TEST_F(MeatFile, ARangeWithoutIndicesSpansNothing)
{
    MeatFileData d = TwoBoneMesh();
    d.materials = {{"empty", 0}, {"full", 3}};
    CZMeat m;
    ASSERT_TRUE(Parse(m, EncodeMeatFile(d)));
    // The empty range keeps its min/max scan's starting values, 65535 and 0, and the next range
    // starts at index 0 because the first used none.
    EXPECT_EQ(m.ranges[0].min_vertex, 65535);
    EXPECT_EQ(m.ranges[0].max_vertex, 0);
    EXPECT_EQ(m.ranges[1].first_index, 0);
    EXPECT_EQ(m.ranges[1].max_vertex, 2);
}

TEST_F(MeatFile, PointLimit)
{
    MeatFileData d;
    d.attrib3 = 0;
    d.attrib2 = 0;
    // No attributes means 3 floats per point: 65536 points, with index 65535 naming the last, is
    // the largest mesh accepted; one more is refused.
    d.points.assign(65536 * 3, 1.0f);
    d.indices = {0, 65535, 1};
    d.materials = {{"m", 3}};
    CZMeat ok;
    EXPECT_TRUE(Parse(ok, EncodeMeatFile(d)));
    EXPECT_EQ(ok.point_count, 65536);

    d.points.resize(65537 * 3, 1.0f);
    CZMeat over;
    bool result = true;
    const std::string log = Logged([&] { result = Parse(over, EncodeMeatFile(d), "big.meat3"); });
    EXPECT_FALSE(result);
    EXPECT_NE(log.find("Более 64K точек на объекте big.meat3"), std::string::npos) << log;
}

TEST_F(MeatFile, MagicAndVersion)
{
    std::vector<uint8_t> bytes = EncodeMeatFile(TwoBoneMesh());
    CZMeat m;
    // The first byte belongs to the magic; putting M back leaves only the version byte at offset 4
    // to refuse.
    bytes[0] = 'X';
    EXPECT_FALSE(Parse(m, bytes));
    bytes[0] = 'M';
    // 49 is refused for a full mesh, while the collision reader below accepts 49 and refuses 48.
    bytes[4] = 49;
    CZMeat v49;
    EXPECT_FALSE(Parse(v49, bytes));

    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint16_t> indices = {0, 1, 2};
    std::vector<uint8_t> collision = EncodeMeatCollision(positions, indices);
    OccluderMesh mesh;
    ASSERT_TRUE(ParseMeatCollision(mesh, collision.data(), collision.size(), "c.meat3"));
    EXPECT_EQ(mesh.point_count, 3);
    EXPECT_EQ(mesh.stride, 3);
    EXPECT_EQ(mesh.vertices, positions);
    EXPECT_EQ(mesh.index_count, 3);
    EXPECT_EQ(mesh.indices, indices);
    collision[4] = 48;
    OccluderMesh refused;
    EXPECT_FALSE(ParseMeatCollision(refused, collision.data(), collision.size(), "c.meat3"));
    // A refused collision file leaves the mesh's point count at 0.
    EXPECT_EQ(refused.point_count, 0);
    // And through the file system, as the occluders read it.
    collision[4] = 49;
    Write("coll.meat3", collision);
    OccluderMesh loaded;
    EXPECT_TRUE(LoadMeatCollision(loaded, "coll.meat3"));
    EXPECT_EQ(loaded.index_count, 3);
}

TEST_F(MeatFile, EveryCutOfTheFileIsRefused)
{
    const std::vector<uint8_t> whole = EncodeMeatFile(TwoBoneMesh());
    // Every prefix shorter than the whole file, the empty one included, must be refused; stderr is
    // captured and dropped to keep the output clear.
    for (size_t n = 0; n < whole.size(); ++n) {
        CZMeat m;
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Parse(m, cut)) << n;
        testing::internal::GetCapturedStderr();
    }
    const std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint8_t> collision = EncodeMeatCollision(positions, {0, 1, 2});
    for (size_t n = 0; n < collision.size(); ++n) {
        OccluderMesh mesh;
        testing::internal::CaptureStderr();
        // The collision variant is cut by passing a shorter size over the same bytes.
        EXPECT_FALSE(ParseMeatCollision(mesh, collision.data(), n, "c")) << n;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(MeatFile, LyingCountsAndIndicesAreRefusedWithALogLine)
{
    struct Case {
        const char* what;
        std::function<void(MeatFileData&)> lie;
    };
    static const float nan = std::numeric_limits<float>::quiet_NaN();
    // Worked on the three-point, two-bone mesh: a range of 6 indices, or a second range of 1 (3 +
    // 1 = 4), exceeds the 3 indices; index 3 is one past the points; skin[8], point 1's first
    // bone, set to 2 is one past the bones.
    const Case cases[] = {
        {"ranges cover more indices than exist", [](MeatFileData& d) { d.materials[0].index_count = 6; }},
        {"two ranges overflow together", [](MeatFileData& d) { d.materials.push_back({"more", 1}); }},
        {"an index past the points", [](MeatFileData& d) { d.indices[1] = 3; }},
        {"a skin bone past the bones", [](MeatFileData& d) { d.skin[8] = 2.0f; }},
        {"a negative skin bone", [](MeatFileData& d) { d.skin[0] = -1.0f; }},
        {"a skin bone that is not a number", [](MeatFileData& d) { d.skin[16] = nan; }},
        {"a weighted second bone past the bones", [](MeatFileData& d) { d.skin[17] = 7.0f; }},
        {"too many attributes", [](MeatFileData& d) { d.attrib2 = 1000; }},
    };
    for (const Case& c : cases) {
        MeatFileData d = TwoBoneMesh();
        c.lie(d);
        CZMeat m;
        bool result = true;
        const std::string log = Logged([&] { result = Parse(m, EncodeMeatFile(d), "liar.meat3"); });
        // Each lie must both fail the parse and log the damaged-file line with the mesh's name.
        EXPECT_FALSE(result) << c.what;
        EXPECT_NE(log.find("Mesh file liar.meat3 is damaged"), std::string::npos) << c.what << ": " << log;
    }
    // A bone index after a zero weight is never used, so it is not checked.
    MeatFileData d = TwoBoneMesh();
    // Offset 2 is point 0's third bone index, far past the two bones, yet the parse succeeds.
    d.skin[2] = 99.0f;
    CZMeat m;
    EXPECT_TRUE(Parse(m, EncodeMeatFile(d)));
}

TEST_F(MeatFile, HugeCountsInAShortFileAreRefused)
{
    std::vector<uint8_t> bytes = EncodeMeatFile(TwoBoneMesh());
    // Each listed offset holds a count; a fourth byte of 0x7F makes it far more than the short
    // file can hold, and the parse must refuse it.
    for (size_t field : {8u, 12u, 28u}) { // bones, materials, indices
        std::vector<uint8_t> lie = bytes;
        lie[field + 3] = 0x7F;
        CZMeat m;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(Parse(m, lie)) << field;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(MeatFile, MaterialsAreLookedUpInTheMeshFilesFolder)
{
    // The material file sits only in the meshes folder, so only a mesh loaded from there can find
    // it.
    std::filesystem::create_directories(folder / "meshes");
    std::ofstream(folder / "meshes" / "m_folder.MAT.TXT", std::ios::binary) << "shader default\n";
    MeatFileData d = TwoBoneMesh();
    d.materials = {{"m_folder", 3}};
    Write("meshes/inside.meat3", EncodeMeatFile(d));
    Write("outside.meat3", EncodeMeatFile(d));
    int32_t inside = -1, outside = -1;
    const std::string log = Logged([&] {
        // The loader receives the lower-cased full name, folder included, while the slot is named
        // "inside".
        inside = g_MeatCache.GetOrLoad("Meshes\\Inside.meat3", -1);
        outside = g_MeatCache.GetOrLoad("outside.meat3", -1);
    });
    ASSERT_GE(inside, 0);
    ASSERT_GE(outside, 0);
    // In the folder the material is found; without a folder the same name
    // is looked up alone, and the search path's folder does not hold it.
    EXPECT_GT(g_MeatCache.Get(inside)->ranges[0].material, 0);
    EXPECT_EQ(g_MeatCache.Get(outside)->ranges[0].material, 0);
    EXPECT_NE(log.find("Материал не найден: m_folder"), std::string::npos) << log;
    // The mesh gives its material reference back when it goes.
    const int32_t id = g_MeatCache.Get(inside)->ranges[0].material;
    const uint32_t refs = g_MaterialLibrary.GetMaterial(id)->refCount;
    g_MeatCache.Clear();
    const CZMaterial* m = g_MaterialLibrary.GetMaterial(id);
    // Clear destroys each record and its material reference: the material is gone or has one
    // reference fewer.
    EXPECT_TRUE(m == nullptr || m->refCount == refs - 1);
}

TEST_F(MeatFile, LongIndexListsGiveEachRangeItsBoundsAndRefuseAnyIndexPastThePoints)
{
    // 40 indices over the three points in two ranges (11 and 21) and an
    // uncovered tail of 8; the long runs are checked in blocks.
    const auto longMesh = [] {
        MeatFileData d = TwoBoneMesh();
        d.indices.clear();
        for (int i = 0; i < 40; ++i)
            d.indices.push_back(uint16_t(i < 11 ? 1 + i % 2 : i % 3));
        d.materials = {{"first", 11}, {"second", 21}};
        return d;
    };
    CZMeat m;
    ASSERT_TRUE(Parse(m, EncodeMeatFile(longMesh())));
    EXPECT_EQ(m.ranges[0].min_vertex, 1);
    EXPECT_EQ(m.ranges[0].max_vertex, 2);
    EXPECT_EQ(m.ranges[1].min_vertex, 0);
    EXPECT_EQ(m.ranges[1].max_vertex, 2);
    // Bad indices go at both ends of each range, inside them and in the uncovered tail (32 to 39),
    // so indices outside every range are checked too; 3 is one past the points and 65535 the
    // largest index.
    for (int at : {0, 5, 10, 11, 18, 31, 32, 39}) {
        for (uint16_t bad : {uint16_t(3), uint16_t(65535)}) {
            MeatFileData d = longMesh();
            d.indices[size_t(at)] = bad;
            CZMeat refused;
            bool result = true;
            const std::string log = Logged([&] { result = Parse(refused, EncodeMeatFile(d), "liar.meat3"); });
            EXPECT_FALSE(result) << "index " << at << " = " << bad;
            EXPECT_NE(log.find("a triangle names a point the mesh does not have"), std::string::npos) << at;
        }
    }
}
