// The animation kinds on real objects: simple_ani on bones, every UV kind's
// effect after fixed times, the spline and its animation, manual control,
// gib animations, face tracks, and each element written and read back.
#include "core/keys.h"
#include "core/random.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/animation.h"
#include "duravo/animation/simple_ani.h"
#include "duravo/animation/spline.h"
#include "duravo/game_object.h"
#include "duravo/physics/gib_body.h"
#include "duravo/physics/physics_world.h"
#include "duravo/models/lod3.h"
#include "duravo/models/tests/models_fixture.h"
#include "duravo/scene.h"
#include "eza_writer.h"
#include "render/material_library.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Only output written to stderr is captured.
std::string Logged(const std::function<void()>& f)
{
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

class AnimationTest : public MeshFolder {
protected:
    // The caches are cleared so references and failed loads from earlier tests do not carry over.
    // The owner's name, "beast", is what the logging test searches for.
    void SetUp() override
    {
        MeshFolder::SetUp();
        g_SequenceCache.Clear();
        g_SplineCache.Clear();
        owner = std::make_unique<CZGameObject>();
        owner->SetName("beast");
        owner->SetBoneCount(2);
        savedClock = g_FrameTime;
        std::memset(keys, 0, sizeof keys);
    }
    void TearDown() override
    {
        // The owner goes first, so its animations give back their cache references before the
        // caches are cleared.
        owner.reset();
        g_SequenceCache.Clear();
        g_SplineCache.Clear();
        g_FrameTime = savedClock;
        std::memset(keys, 0, sizeof keys);
        MeshFolder::TearDown();
    }
    // The animation an element's text makes on the owner, attached to it.
    template <class T = CZAniLink>
    T* Read(const char* tag, const std::string& element, CZLink* on = nullptr)
    {
        // The parser reads a NUL-terminated buffer, kept in the fixture.
        text.assign(element.begin(), element.end());
        text.push_back('\0');
        CZXmlTree tree;
        tree.Parse(text.data());
        CZLink* o = on ? on : owner.get();
        // Attaching gives the animation its owner, so Apply can reach the owner's bones.
        CZAniLink* a = ReadAnimationElement(tag, o, tree.GetRoot());
        if (a)
            o->AttachAnimation(a);
        // Unchecked cast: the tag must match T.
        return static_cast<T*>(a);
    }
    // A sequence over 1 s: bone 0 translation x 0 -> 30, bone 1 rotation 0 ->
    // 90 degrees about z, and a channel for bone 7, which the owner lacks.
    void WriteWalk(const char* name = "walk.eza")
    {
        // sin and cos of 45 degrees, so the second key (0, 0, s, c) is a 90 degree turn about z.
        const float s = std::sin(3.14159265f / 4), c = std::cos(3.14159265f / 4);
        // The bone 7 channel shows that channels for bones the owner lacks are passed over.
        Write(name, EncodeEza(1.0f, {{0, 2, ANI_TRANSLATION, {0, 0, 0, 30, 0, 0}},
                                     {1, 2, ANI_ROTATION, {0, 0, 0, 1, 0, 0, s, c}},
                                     {7, 2, ANI_TRANSLATION, {1, 1, 1, 2, 2, 2}}}));
    }
    void Frame(CZAniLink* a, uint32_t clock)
    {
        // g_FrameTime is set as well, since simple_ani plays by the frame's real-time clock rather
        // than by the stamp alone.
        g_FrameTime = clock;
        a->Apply(clock);
    }

    std::unique_ptr<CZGameObject> owner;
    std::vector<char> text;
    uint32_t savedClock = 0;
};

// ---- simple_ani ---------------------------------------------------------------------

TEST_F(AnimationTest, SimpleAniPlaysTheSequenceOnTheBonesByTheClock)
{
    WriteWalk();
    auto* a = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="walk.eza"/>)");
    ASSERT_NE(a->sequences[0], -1);
    // The first call only starts the clock; the first frame that moves it
    // plays time 0.
    owner->bones[0].position.x = -1;
    Frame(a, 4500);
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, -1.0f);
    EXPECT_FLOAT_EQ(a->play_time, -1.0f);
    Frame(a, 5000);
    EXPECT_NEAR(owner->bones[0].position.x, 0.0f, 1e-5f);
    // 500 ms after the start is half the cycle: x = 15 and the bone 1 turn is 45 degrees.
    Frame(a, 5500);
    EXPECT_NEAR(owner->bones[0].position.x, 15.0f, 1e-4f);
    EXPECT_NEAR(owner->bones[1].GetRotationDegrees().z, 45.0f, 1e-2f);
    // A clock that does not move changes nothing.
    owner->bones[0].position.x = -1;
    Frame(a, 5500);
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, -1.0f);
    // Past the end it loops: 1.25 s is a quarter.
    Frame(a, 6250);
    EXPECT_NEAR(owner->bones[0].position.x, 7.5f, 1e-3f);
    // A pause of an hour ends in one frame.
    Frame(a, 6250 + 3600 * 1000 + 500);
    EXPECT_NEAR(owner->bones[0].position.x, 22.5f, 0.5f);
}

TEST_F(AnimationTest, SimpleAniRelativeModeStartsFromThePlacedPose)
{
    WriteWalk();
    owner->bones[0].position = vec3_t(100, 0, 0);
    owner->bones[0].SetRotationDegrees(0, 0, 90);
    // In relative mode the base pose is taken at the first step: the sample (15, 0, 0) is turned
    // 90 degrees about z to (0, 15, 0) and added to (100, 0, 0). Bone 0 has no rotation channel,
    // so its turn stays at 90.
    auto* a = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="walk.eza" relative_mode="1"/>)");
    Frame(a, 500);
    Frame(a, 1000);
    Frame(a, 1500); // sampled (15, 0, 0), turned by 90 degrees
    EXPECT_NEAR(owner->bones[0].position.x, 100.0f, 1e-3f);
    EXPECT_NEAR(owner->bones[0].position.y, 15.0f, 1e-3f);
    EXPECT_NEAR(owner->bones[0].GetRotationDegrees().z, 90.0f, 1e-2f);

    // Without relative mode the root takes the sequence's own coordinates.
    CZGameObject other;
    other.SetBoneCount(2);
    other.bones[0].position = vec3_t(100, 0, 0);
    auto* b = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="walk.eza"/>)", &other);
    Frame(b, 500);
    Frame(b, 1000);
    Frame(b, 1500);
    EXPECT_NEAR(other.bones[0].position.x, 15.0f, 1e-3f);
}

TEST_F(AnimationTest, SimpleAniWithoutItsSequenceDoesNothing)
{
    CZSimpleAni* a = nullptr;
    // Reading an element that names a missing file logs the name and leaves slot 0 empty.
    const std::string log = Logged([&] { a = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="none.eza"/>)"); });
    EXPECT_NE(log.find("Failed to find animation file none.eza"), std::string::npos) << log;
    EXPECT_EQ(a->sequences[0], -1);
    owner->bones[0].position = vec3_t(3, 4, 5);
    Frame(a, 100);
    Frame(a, 900);
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, 3.0f);
    // With no sequence the name written is empty apart from ".eza".
    EXPECT_EQ(a->WriteXml(), "<simple_ani animation_name = \".eza\"/>\n\r");
}

TEST_F(AnimationTest, SimpleAniWithPlaysLeftEndsAndRemovesItself)
{
    WriteWalk();
    auto* a = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="walk.eza"/>)");
    a->plays_left = 2;
    // 5 starts the clock and 10 plays time 0; 1100 ends the first 1-second cycle and 2200 the
    // second, which uses up the last play.
    Frame(a, 5);
    Frame(a, 10);
    Frame(a, 1100);
    // The animation is still the owner's first attached animation.
    ASSERT_EQ(owner->animations, a);
    EXPECT_EQ(a->plays_left, 1);
    Frame(a, 2200);
    EXPECT_EQ(owner->animations, nullptr);
}

TEST_F(AnimationTest, SimpleAniDrawsTheNextSequenceFromTheEngineGenerator)
{
    WriteWalk();
    WriteWalk("trot.eza");
    auto* a = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="walk.eza"/>)");
    // The second slot is filled by hand and takes its own cache reference.
    a->sequences[1] = g_SequenceCache.GetOrLoad("trot.eza", -1);
    ASSERT_NE(a->sequences[1], -1);
    a->weights[0] = 1.0f;
    a->weights[1] = 3.0f;
    // Both generators are seeded so the picks can only match if they come from EngineRand alone.
    EngineRandSeed(7);
    std::srand(12345);
    std::vector<int32_t> picks;
    Frame(a, 1000);
    Frame(a, 1010);
    for (uint32_t cycle = 1; cycle <= 24; ++cycle) {
        // Each frame ends one more 1-second cycle; the standard generator
        // moved in between changes nothing.
        std::srand(cycle);
        Frame(a, 1010 + cycle * 1000);
        picks.push_back(a->current);
    }
    EngineRandSeed(7);
    std::vector<int32_t> expected;
    for (int i = 0; i < 24; ++i) {
        // The weights sum to 4, so r runs from 0 up to 4: EngineRand() % 1000 = 250 gives r = 1.0
        // and slot 0, while 251 gives 1.004 and slot 1.
        const float r = float(EngineRand() % 1000) * 4.0f / 1000.0f;
        expected.push_back(r <= 1.0f ? 0 : 1);
    }
    EXPECT_EQ(picks, expected);
}

TEST_F(AnimationTest, SimpleAniGivesItsSequenceBackAndClonesTakeOneMore)
{
    WriteWalk();
    auto* a = Read<CZSimpleAni>("simple_ani", R"(<simple_ani animation_name="walk.eza" relative_mode="1"/>)");
    const int32_t slot = a->sequences[0];
    // One reference from reading the element.
    EXPECT_EQ(g_SequenceCache.Get(slot)->refcount, 1u);
    std::unique_ptr<CZAniLink> copy(a->Clone());
    auto* c = static_cast<CZSimpleAni*>(copy.get());
    EXPECT_EQ(c->sequences[0], slot);
    EXPECT_EQ(c->relative_mode, 1);
    // A clone starts with no owner.
    EXPECT_EQ(c->owner, nullptr);
    EXPECT_EQ(g_SequenceCache.Get(slot)->refcount, 2u);
    // The entry stays in the cache at zero references, so Get still finds it.
    copy.reset();
    a->Delete();
    EXPECT_EQ(g_SequenceCache.Get(slot)->refcount, 0u);
}

// ---- uv_animation ---------------------------------------------------------------------

class UVAnimationTest : public AnimationTest {
protected:
    void SetUp() override
    {
        AnimationTest::SetUp();
        // A two-bone mesh file that the lod3 element reads.
        Write("plane.meat3", EncodeMeatFile(TwoBoneMesh()));
        lod = new CZLod3(owner.get());
        owner->Attach(lod);
        // The element text is <lod3 meatname="plane.meat3"/>.
        text = {'<', 'l', 'o', 'd', '3', ' ', 'm', 'e', 'a', 't', 'n', 'a', 'm', 'e', '=', '"', 'p', 'l', 'a', 'n',
                'e', '.', 'm', 'e', 'a', 't', '3', '"', '/', '>', '\0'};
        CZXmlTree tree;
        tree.Parse(text.data());
        ASSERT_TRUE(lod->ReadXml(tree.GetRoot()));
        material = g_MaterialLibrary.AddMaterial("uv_test_material", 1);
        ASSERT_GT(material, 0);
        // Entries with material 0 act on the mesh's first range, which now uses the test material.
        lod->Mesh()->ranges[0].material = material;
    }
    void TearDown() override
    {
        // The range is cleared before the material is given back, so the mesh does not keep its
        // index.
        if (lod && lod->Mesh())
            lod->Mesh()->ranges[0].material = 0;
        g_MaterialLibrary.ReleaseMaterial(material);
        AnimationTest::TearDown();
    }
    CZMaterial& Mat() { return *g_MaterialLibrary.GetMaterial(material); }

    CZLod3* lod = nullptr;
    int32_t material = 0;
};

TEST_F(UVAnimationTest, EveryKindAfterFixedTimes)
{
    struct Case {
        int type, axis;
        float speed, offset;
        std::function<float(CZMaterial&)> read;
        float expected; // after steps at 1000 ms and 1016 ms
    };
    // Swing kinds follow the sine of speed × clock, here 0.001 × 1016 ms.
    const float s = std::sin(1016.0f * 0.001f);
    const Case cases[] = {
        {0, 0, 0.001f, 0.0f, [](CZMaterial& m) { return m.uvShift.x; }, 0.017f},
        {1, 2, 0.001f, 0.0f, [](CZMaterial& m) { return m.uvAnimA.z; }, 0.017f},
        {2, 1, 0.001f, 0.5f, [](CZMaterial& m) { return m.uvShift.y; }, s * 0.5f},
        {3, 0, 0.001f, 0.5f, [](CZMaterial& m) { return m.uvAnimA.x; }, s * 0.5f},
        {4, 0, 0.5f, 0.25f, [](CZMaterial& m) { return m.uvShift.x; }, 0.25f},
        {6, 0, 0.001f, 0.8f, [](CZMaterial& m) { return m.specularColor[1]; }, s * 0.8f},
        {7, 0, 0.001f, 0.8f, [](CZMaterial& m) { return m.specularColor[2]; }, 0.8f},
        {8, 0, 0.001f, 0.8f, [](CZMaterial& m) { return m.glowColor[3]; }, (s * 0.8f + 0.8f) / 2},
        {9, 0, 0.001f, -0.8f, [](CZMaterial& m) { return m.glowColor[3]; }, 0.0f},
    };
    for (const Case& c : cases) {
        // The material is shared by every case, so its shift fields are reset first.
        Mat().uvShift = Mat().uvAnimA = vec3_t();
        char element[256];
        std::snprintf(element, sizeof element,
                      R"(<uv_animation><uv_ani material="0" anitype="%d" axis="%d" speed="%f" offset="%f"><rot_point x="0.5" y="0.25" z="0"/></uv_ani></uv_animation>)",
                      c.type, c.axis, double(c.speed), double(c.offset));
        auto* a = Read<CZUVAnimation>("uv_animation", element);
        ASSERT_EQ(a->entry_count, 1);
        a->Step(1000);
        a->Step(1016);
        EXPECT_NEAR(c.read(Mat()), c.expected, 1e-4f) << "anitype " << c.type;
        // Every kind, whatever it animates, puts the rotation point into uvAnimB, as the y of 0.25
        // shows.
        EXPECT_FLOAT_EQ(Mat().uvAnimB.y, 0.25f);
        // Removed, so each case's entry is the only one touching the material.
        a->Delete();
    }
}

TEST_F(UVAnimationTest, ScrollWrapsAndStepsCountQuarters)
{
    auto* a = Read<CZUVAnimation>("uv_animation",
                                  R"(<uv_animation><uv_ani material="0" anitype="0" axis="0" speed="0.001"/>)"
                                  R"(<uv_ani material="0" anitype="4" axis="1" speed="0.5" offset="0.25"/></uv_animation>)");
    ASSERT_EQ(a->entry_count, 2);
    int32_t t = 1000;
    a->Step(t);
    float previous = 0.0f;
    bool wrapped = false;
    // 80 frames × 0.016 = 1.28, enough for the scroll to pass 1 and wrap once.
    for (int i = 0; i < 80; ++i) { // 16 ms frames: 0.016 a frame
        t += 16;
        a->Step(t);
        if (Mat().uvShift.x < previous)
            wrapped = true;
        previous = Mat().uvShift.x;
        // The scroll offset stays within one unit.
        EXPECT_LE(a->entries[0].offset, 1.0f);
    }
    EXPECT_TRUE(wrapped);
    // The stepped shift: 0.25 at the first step (1000 ms since 0), then one
    // more quarter each half second.
    EXPECT_NEAR(a->entries[1].running_shift, 0.25f * 3, 1e-5f);
}

TEST_F(UVAnimationTest, ABadMaterialIndexIsLoggedEveryStep)
{
    auto* a = Read<CZUVAnimation>("uv_animation",
                                  R"(<uv_animation><uv_ani material="5" anitype="0" speed="1"/></uv_animation>)");
    // Material 5 lies outside the mesh's ranges.
    const std::string log = Logged([&] {
        a->Step(10);
        a->Step(20);
    });
    size_t n = 0;
    for (size_t p = log.find("beast"); p != std::string::npos; p = log.find("beast", p + 1))
        ++n;
    // One line naming the owner for each of the two steps.
    EXPECT_EQ(n, 2u) << log;
    EXPECT_FLOAT_EQ(Mat().uvShift.x, 0.0f);
}

TEST_F(UVAnimationTest, AtMostEightEntriesAndTheCloneCopiesThem)
{
    std::string element = "<uv_animation>";
    // Ten entries, and the non-uv_ani child after them, must all be passed over past the eighth
    // entry.
    for (int i = 0; i < 10; ++i)
        element += "<uv_ani material=\"0\" anitype=\"" + std::to_string(i % 10) + "\" speed=\"0.5\"/>";
    element += "<other/></uv_animation>";
    auto* a = Read<CZUVAnimation>("uv_animation", element);
    EXPECT_EQ(a->entry_count, 8);
    std::unique_ptr<CZAniLink> c(a->Clone());
    auto* copy = static_cast<CZUVAnimation*>(c.get());
    EXPECT_EQ(copy->entry_count, 8);
    // i % 10 made entry 7 anitype 7.
    EXPECT_EQ(copy->entries[7].anitype, 7);
    EXPECT_FLOAT_EQ(copy->entries[3].speed, 0.5f);
}

// ---- splines -----------------------------------------------------------------------------

std::vector<uint8_t> SplineBytes(uint32_t points, uint32_t segments, uint32_t badIndex = 0)
{
    // Little-endian counts and floats laid out as ParseSpline reads them.
    std::vector<uint8_t> out = {'S', 'P', 'L', 'P'};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    auto f32 = [&](float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        u32(u);
    };
    u32(1);
    u32(points);
    u32(segments);
    // Point i lies at x = 10 i with z = 0, and its up point has the same x with z = 1.
    for (uint32_t i = 0; i < points * 2; ++i) {
        f32(float(i % points) * 10);
        f32(0);
        f32(i >= points ? 1.0f : 0.0f);
    }
    u32(0);
    for (uint32_t i = 0; i < segments; ++i) {
        u32(0);
        for (int k = 0; k < 6; ++k)
            f32(float(i) * 10 + float(k % 3 == 0 ? 3 : 0));
        u32(16);
        // Segment i joins point i to the next one and links to its neighbours in a ring. A
        // non-zero badIndex replaces all six indices of segment 0.
        for (uint32_t v : {i % points, (i + 1) % points, (i + 1) % segments, (i + segments - 1) % segments,
                           i % points, (i + 1) % points})
            u32(badIndex && i == 0 ? badIndex : v);
    }
    return out;
}

TEST(Spline, TheBuiltInPathIsTheRoundedRectangle)
{
    auto sp = std::make_unique<CZSpline>();
    // Segment 0 starts at the first built-in point.
    const vec3_t p = sp->PointAt(0.0f);
    EXPECT_FLOAT_EQ(p.x, 40.0f);
    EXPECT_FLOAT_EQ(p.y, 30.0f);
    // PointAt(2.25) walks twice along next and evaluates segment 2 at 0.25.
    const vec3_t a = sp->PointAt(2.25f), b = sp->Evaluate(sp->segments[2], 0.25f);
    EXPECT_FLOAT_EQ(a.x, b.x);
    EXPECT_FLOAT_EQ(a.y, b.y);
    EXPECT_FLOAT_EQ(sp->Evaluate(sp->segments[0], 2.25f).x, sp->Evaluate(sp->segments[0], 0.25f).x);
    // Position 0.005 with factor 1 wraps to the last segment.
    float position = 0.005f;
    vec3_t point, ahead, up;
    sp->Sample(position, 1.0f, point, ahead, up);
    EXPECT_NEAR(position, 4.0f - 0.005f, 1e-5f);
    // The built-in up points lie one unit above their points.
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);
    // The end of a segment is the start of the next.
    const vec3_t end = sp->Evaluate(sp->segments[0], 0.99999f);
    EXPECT_NEAR(end.x, 40.0f, 1e-3f);
    EXPECT_NEAR(end.y, -30.0f, 1e-3f);
}

TEST(Spline, FilesAreCheckedAgainstTheirCounts)
{
    auto sp = std::make_unique<CZSpline>();
    const std::vector<uint8_t> good = SplineBytes(3, 3);
    ASSERT_TRUE(ParseSpline(*sp, good.data(), good.size(), "good"));
    EXPECT_EQ(sp->segment_count, 3);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> cut = good;
    // One byte short fails the size check against the counts.
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> version = good;
    version[4] = 2;
    std::vector<uint8_t> sig = good;
    sig[3] = 'Q';
    std::vector<uint8_t> huge = SplineBytes(3, 3);
    huge[8] = 0xE9, huge[9] = 0x03; // 1001 points
    const Case cases[] = {
        {"cut", cut},           {"version", version},           {"signature", sig}, {"1001 points", huge},
        {"1001 segments", SplineBytes(2, 1001)}, {"bad index", SplineBytes(3, 3, 7)}, {"empty", {}},
    };
    for (const Case& c : cases) {
        auto s = std::make_unique<CZSpline>();
        const std::string log = Logged([&] { EXPECT_FALSE(ParseSpline(*s, c.bytes.data(), c.bytes.size(), c.what)) << c.what; });
        EXPECT_NE(log.find("refused"), std::string::npos) << c.what;
    }
}

TEST_F(AnimationTest, SplineAnimationFollowsThePathAndIsWrittenBack)
{
    // Written without the extension, since "loop.spl" is looked up as "loop".
    Write("loop", SplineBytes(4, 4));
    auto* a = Read<CZSplineAnimation>("splineanimation",
                                      R"(<splineanimation speedfactor="0.5" position="1.5" splinename="loop.spl"/>)");
    ASSERT_NE(a->spline, -1);
    EXPECT_FLOAT_EQ(a->speedfactor, 0.5f);
    a->Apply(100); // no time passed yet
    EXPECT_FLOAT_EQ(a->position, 1.5f);
    a->Apply(140); // 40 x 0.5 x 0.01 = 0.2 segments back
    EXPECT_NEAR(a->position, 1.3f, 1e-5f);
    // Sample and PointAt both walk from segment 0, so the bone lands on PointAt at the new
    // position.
    const vec3_t expected = g_SplineCache.Get(a->spline)->PointAt(1.3f);
    EXPECT_NEAR(owner->bones[0].position.x, expected.x, 1e-3f);
    a->Apply(0); // stamp 0: nothing
    EXPECT_NEAR(a->position, 1.3f, 1e-5f);
    const std::string written = a->WriteXml();
    // Two spaces follow the tag; position shows where the animation has got to, and the name keeps
    // its extension.
    EXPECT_EQ(written, "<splineanimation  speedfactor=\"0.5000\" position=\"1.3000\" splinename=\"loop.spl\" />\n\r");
    auto* again = Read<CZSplineAnimation>("splineanimation", written);
    // The same name finds the same cache slot.
    EXPECT_EQ(again->spline, a->spline);
    EXPECT_NEAR(again->position, 1.3f, 1e-4f);

    // A missing file leaves the animation without a spline; it does nothing.
    auto* none = Read<CZSplineAnimation>("splineanimation", R"(<splineanimation splinename="nothing.spl"/>)");
    EXPECT_EQ(none->spline, -1);
    owner->bones[0].position = vec3_t(1, 2, 3);
    none->Apply(10);
    none->Apply(50);
    EXPECT_FLOAT_EQ(owner->bones[0].position.x, 1.0f);
}

// ---- manual control, gib, face tracks --------------------------------------------------

TEST_F(AnimationTest, ManualControlTurnsWalksAndFalls)
{
    auto* m = Read<CZManualControl>("manual_control", "<manual_control/>");
    EXPECT_EQ(m->WriteXml(), "");
    owner->bones[0].position = vec3_t(0, 0, 0);
    // 40 frames of 25 ms make one second, turning 125 degrees.
    keys[0xCB] = 0x80; // left arrow, one second in 40 frames
    for (int i = 0; i < 40; ++i)
        m->Step(25);
    EXPECT_NEAR(owner->bones[0].GetRotationDegrees().z, 125.0f, 0.05f);
    keys[0xCB] = 0;
    owner->bones[0].SetRotationDegrees(0, 0, 0);
    // 62 × 16 + 8 = 1000 ms; from a rotation of 0 the bone moves 10 units along -x.
    keys[0xC8] = 0x80; // up arrow, one second in 16 ms frames (and one of 8)
    for (int i = 0; i < 62; ++i)
        m->Step(16);
    m->Step(8);
    EXPECT_NEAR(owner->bones[0].position.x, -10.0f, 1e-3f);
    EXPECT_FLOAT_EQ(owner->bones[0].position.z, -7.0f);
    keys[0xC8] = 0;
    owner->bones[0].position = vec3_t(0, 0, -10);
    m->Step(16);
    // z ends at -7 both from 0 after a second and from -10 in a single frame.
    EXPECT_FLOAT_EQ(owner->bones[0].position.z, -7.0f);
}

TEST_F(AnimationTest, GibAnimationWithoutAGibLogsAndIsWrittenBare)
{
    // With no gib the index is -1 and WriteXml writes only the bare tag.
    auto* g = Read<CZGibAnimation>("gib_animation", "<gib_animation/>");
    EXPECT_EQ(g->GetAnimationClass(), 5);
    EXPECT_EQ(g->gib_index, -1);
    EXPECT_EQ(g->WriteXml(), "<gib_animation/>\n\r");
    std::unique_ptr<CZAniLink> c(g->Clone());
    EXPECT_EQ(static_cast<CZGibAnimation*>(c.get())->gib_index, -1);
    EXPECT_EQ(c->owner, nullptr);
    // Apply with index -1 logs; the clone is destroyed while capturing as well.
    const std::string log = Logged([&] {
        g->Apply(1);
        c.reset();
    });
    EXPECT_NE(log.find("Ivalid gib index!"), std::string::npos) << log;
}

TEST_F(AnimationTest, GibAnimationPlacesItsObjectAndDestroysItsBody)
{
    auto owner = std::make_unique<CZGameObject>();
    owner->SetBoneCount(1);
    auto* gib = new GibBody(vec3_t(1, 2, 3), 1000, 0);
    gib->spin_angles = vec3_t(0, 0, 0.5f);
    const int32_t slot = AddGibBody(gib);
    ASSERT_GE(slot, 0);
    {
        CZGibAnimation a(owner.get());
        a.gib_index = slot;
        // The gib animation reads the game clock, which is restored before leaving the scope.
        g_GameTime = 500;
        a.Apply(1);
        EXPECT_NEAR(owner->bones[0].position.z, 3.0f, 1e-6f);
        EXPECT_NEAR(owner->bones[0].GetRotationDegrees().z, 37.5f, 1e-3f);
        g_GameTime = 0;
    }
    // Destroying the animation at the end of its scope cleared the gib's slot in the physics
    // world.
    EXPECT_EQ(g_PhysicsWorld.gibs[slot], nullptr);
}

std::vector<uint8_t> FaceBytes(float length, uint32_t frames, uint32_t tracks, uint32_t declaredTracks)
{
    // "FACE1", a float length, a frame count and a declared track count, then for each track
    // written a 32-byte name and one float per frame, valued track × 100 + frame. The declared
    // count may exceed the tracks written.
    std::vector<uint8_t> out = {'F', 'A', 'C', 'E', '1'};
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    uint32_t u;
    std::memcpy(&u, &length, 4);
    u32(u);
    u32(frames);
    u32(declaredTracks);
    for (uint32_t t = 0; t < tracks; ++t) {
        char name[32] = {};
        std::snprintf(name, sizeof name, "track%u", t + 1);
        out.insert(out.end(), name, name + 32);
        for (uint32_t f = 0; f < frames; ++f) {
            const float v = float(t * 100 + f);
            std::memcpy(&u, &v, 4);
            u32(u);
        }
    }
    return out;
}

TEST_F(AnimationTest, FaceTracksLoadPlayAndStop)
{
    Write("smile.trk", FaceBytes(2.0f, 4, 2, 2));
    Write("lying.trk", FaceBytes(2.0f, 4, 2, 3));
    Write("still.trk", FaceBytes(0.0f, 4, 2, 2));
    CZFaceTrack face;
    // The loaded list holds one entry more than the file's two tracks: entry 2 is "track2", whose
    // frame 3 is 100 + 3 = 103.
    EXPECT_EQ(face.SetTrack("smile.trk"), 1);
    ASSERT_EQ(face.tracks.size(), 3u);
    EXPECT_STREQ(face.tracks[2].name, "track2");
    EXPECT_FLOAT_EQ(face.tracks[2].values[3], 103.0f);
    // 4 frames over a length of 2 give a rate of 2.
    EXPECT_FLOAT_EQ(face.frame_rate, 2.0f);
    face.Play(2.0f);
    EXPECT_FLOAT_EQ(face.time, 2.0f);
    // Past the length of 2 the time becomes -1; Stop sets it to -2.
    face.Play(2.5f);
    EXPECT_FLOAT_EQ(face.time, -1.0f);
    face.Stop();
    EXPECT_FLOAT_EQ(face.time, -2.0f);
    // Counts beyond the file, a zero length and a missing file keep the
    // tracks that were loaded and clear the flag.
    for (const char* bad : {"lying.trk", "still.trk", "absent.trk"}) {
        EXPECT_EQ(face.SetTrack(bad), 0) << bad;
        EXPECT_EQ(face.tracks.size(), 3u) << bad;
        EXPECT_FLOAT_EQ(face.frame_rate, 2.0f) << bad;
    }
    // From gives back the object only when it is a face track.
    EXPECT_EQ(CZFaceTrack::From(&face), &face);
    CZManualControl other;
    EXPECT_EQ(CZFaceTrack::From(&other), nullptr);
}

// ---- every element written and read back ----------------------------------------------

TEST_F(AnimationTest, EveryElementIsWrittenAndReadBackTheSame)
{
    WriteWalk();
    Write("loop", SplineBytes(4, 4));
    const struct {
        const char* tag;
        const char* element;
    } cases[] = {
        {"simple_ani", R"(<simple_ani animation_name="walk.eza"/>)"},
        {"uv_animation",
         R"(<uv_animation><uv_ani material="1" anitype="5" axis="2" speed="0.25" offset="0.5"><rot_point x="1" y="2" z="3"/></uv_ani><uv_ani anitype="9"/></uv_animation>)"},
        {"splineanimation", R"(<splineanimation speedfactor="0.125" position="2.5" splinename="loop.spl"/>)"},
        {"gib_animation", "<gib_animation/>"},
        {"manual_control", "<manual_control/>"},
    };
    for (const auto& c : cases) {
        CZAniLink* first = Read(c.tag, c.element);
        ASSERT_NE(first, nullptr) << c.tag;
        const std::string written = first->WriteXml();
        // manual_control writes nothing, so there is nothing to read back.
        if (std::strcmp(c.tag, "manual_control") == 0) {
            EXPECT_EQ(written, "") << c.tag;
            continue;
        }
        // Reading the written text and writing again must give the same text.
        CZAniLink* second = Read(c.tag, written);
        EXPECT_EQ(second->WriteXml(), written) << c.tag;
        EXPECT_EQ(written.substr(written.size() - 2), "\n\r") << c.tag;
    }
    auto* uv = Read<CZUVAnimation>("uv_animation", cases[1].element);
    EXPECT_EQ(uv->entries[0].material, 1);
    EXPECT_EQ(uv->entries[0].axis, 2);
    EXPECT_FLOAT_EQ(uv->entries[0].rot_point.z, 3.0f);
    // The written uv entry puts a space before each '=' and prints the numbers with %f.
    EXPECT_EQ(uv->WriteXml().rfind("<uv_animation>\n\r<uv_ani material =\"1\" anitype =\"5\" axis =\"2\" speed =\"0.250000\" offset =\"0.500000\" > \n\r", 0), 0u);
}

} // namespace
