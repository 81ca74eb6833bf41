/*
 * Tests the sound emitter element: reading its attributes into flags, group and volume, writing it
 * back and cloning it, starting its sound after a countdown of updates, releasing only its own
 * source, drawing its debug range and the scene's owner hooks. The fixture gives every emitter an
 * owner named "rock" with one bone at x 100, and sets game time to 1000 for the load. Read parses
 * XML into a new emitter. System sets the global sound system to a loopback system that the test
 * keeps alive through the returned pointer. Run steps game time one millisecond before each
 * Update, so every update counts.
 */
#include "sound/tests/sound_fixture.h"

#include "core/xml.h"
#include "duravo/elements/sound_emitter.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/sound_scene.h"
#include "render/gl_dispatch.h"

#include <AL/al.h>

#include <cstring>

using namespace sound_test;

namespace {

class SoundEmitterTest : public SoundTest {
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        owner = new CZGameObject();
        owner->SetName("rock");
        owner->SetBoneCount(1);
        owner->bones[0].position = vec3_t(100, 0, 0);
        owner->UpdateBoneMatrix(0);
        // A known game time at the load matters: an update at that same time makes the source
        // without counting down, and each later update that sees a newer time counts once.
        g_GameTime = 1000;
    }
    void TearDown() override
    {
        delete owner;
        // The system made by System() is destroyed when the test body ends, so the global is
        // cleared here to leave no pointer to it for later tests.
        g_SoundSystem = nullptr;
        SoundTest::TearDown();
    }
    // Reads an element into a new emitter owned by `owner`.
    CZSoundEmitter* Read(std::string xml)
    {
        CZXmlTree tree;
        tree.Parse(xml.data());
        auto* e = new CZSoundEmitter(owner);
        ReadSoundEmitter(e, tree.GetRoot());
        return e;
    }
    // A loopback sound system with the scene's hooks, as the program makes
    // it, set as the emitters' system.
    std::unique_ptr<CZSoundSystem> System()
    {
        auto sys = LoopbackSystem();
        sys->SetSceneHooks(SceneSoundHooks());
        // Only a raw pointer goes into the global. The caller's unique_ptr owns the system and
        // must outlive every emitter update.
        g_SoundSystem = sys.get();
        return sys;
    }
    // Runs updates, each a millisecond of game time later.
    void Run(CZSoundEmitter& e, int updates)
    {
        for (int i = 0; i < updates; ++i) {
            ++g_GameTime;
            e.Update(0);
        }
    }
    CZGameObject* owner = nullptr;
};

TEST_F(SoundEmitterTest, ReadsItsAttributesIntoFlags)
{
    // Flags are compared as whole numbers. looping 0 adds 2 to the 24 that looping -1 or no
    // looping gives, and the fourth case expects 31. group 9 is expected as 7 and volume -2 as 0,
    // while volume 2.5 stays 2.5. The last case shows that attribute order does not matter.
    struct Case {
        const char* xml;
        uint32_t flags;
        int group;
        float volume;
    } cases[] = {
        {R"(<sound_emitter sound="a" looping="0"/>)", 26, 0, 1.0f},
        {R"(<sound_emitter sound="a" looping="-1"/>)", 24, 0, 1.0f},
        {R"(<sound_emitter sound="a"/>)", 24, 0, 1.0f},
        {R"(<sound_emitter sound="a" global="0" stream="1" looping="250"/>)", 31, 0, 1.0f},
        {R"(<sound_emitter sound="a" group="9" volume="-2"/>)", 24, 7, 0.0f},
        {R"(<sound_emitter volume="2.5" group="3" sound="a"/>)", 24, 3, 2.5f},
    };
    for (const Case& c : cases) {
        CZSoundEmitter* e = Read(c.xml);
        EXPECT_EQ(e->flags, c.flags) << c.xml;
        EXPECT_EQ(e->group, c.group) << c.xml;
        EXPECT_EQ(e->volume, c.volume) << c.xml;
        EXPECT_EQ(e->countdown, 15);
        EXPECT_STREQ(e->sound, "a");
        EXPECT_EQ(e->GetObjectClass(), OBJ_SOUND_EMITTER);
        delete e;
    }
}

TEST_F(SoundEmitterTest, WritesItselfBackAsItReadsAgain)
{
    CZSoundEmitter* plain = Read(R"(<sound_emitter sound="a" looping="-1" volume="1.5"/>)");
    // Without a source the sound name is not written; a sound that plays
    // once is written with looping -1, so it does not loop after a load.
    EXPECT_EQ(plain->WriteXml(), "<sound_emitter parent_bone_id=\"0\" looping=\"-1\" global=\"1\" stream=\"0\" "
                                 "group=\"0\" volume=\"1.500000\" />\n\r");
    delete plain;

    CZSoundEmitter* boxed = Read(R"(<sound_emitter sound="a" looping="40" group="2">
<clip_offset x="1" y="2" z="3"/><clip_size x="10" y="20" z="30"/></sound_emitter>)");
    EXPECT_TRUE(Vec3Equal(boxed->clipOffset, vec3_t(1, 2, 3)));
    EXPECT_TRUE(Vec3Equal(boxed->clipSize, vec3_t(10, 20, 30)));
    const std::string text = boxed->WriteXml();
    EXPECT_NE(text.find("looping=\"40\""), std::string::npos) << text;
    EXPECT_NE(text.find("<clip_size x=\"10.0000\" y=\"20.0000\" z=\"30.0000\" />"), std::string::npos) << text;
    // An element with child elements closes with its end tag followed by two "\n\r" pairs.
    EXPECT_NE(text.find("</sound_emitter>\n\r\n\r"), std::string::npos) << text;

    // The clone copies flags, loop delay, group and sound name, but no source, so deleting one of
    // them cannot release the other's source.
    CZSoundEmitter* copy = static_cast<CZSoundEmitter*>(boxed->Clone());
    EXPECT_EQ(copy->flags, boxed->flags);
    EXPECT_EQ(copy->loopDelay, 40);
    EXPECT_EQ(copy->group, 2);
    EXPECT_STREQ(copy->sound, "a");
    EXPECT_EQ(copy->source, 0u);
    EXPECT_EQ(copy->countdown, 15);
    EXPECT_EQ(copy->WriteXml(), boxed->WriteXml());
    delete copy;
    delete boxed;
}

TEST_F(SoundEmitterTest, StartsItsSound15UpdatesAfterTheLoadAndLogsIt)
{
    WriteTone("wind", 2.0);
    auto sys = System();
    // The listener sits at the owner's bone position, where the source is expected to be placed.
    sys->SetListenerPosition(100, 0, 0);
    CZSoundEmitter* e = Read(R"(<sound_emitter sound="wind" looping="0" group="2" volume="0.5"/>)");
    e->Update(0); // same game time as the load: makes the source, no count
    ASSERT_NE(e->source, 0u);
    EXPECT_EQ(sys->Source(int(e->source)).state, uint32_t(AL_INITIAL));
    EXPECT_EQ(sys->Source(int(e->source)).owner, owner->Handle());
    EXPECT_TRUE(Vec3Equal(sys->Source(int(e->source)).position, vec3_t(100, 0, 0))); // at its owner
    EXPECT_EQ(e->countdown, 15);
    // The countdown of 15 is still running after 14 timed updates, so the source stays initial.
    // The fifteenth update brings it to 0 and starts playback.
    Run(*e, 14);
    EXPECT_EQ(sys->Source(int(e->source)).state, uint32_t(AL_INITIAL));
    Run(*e, 1);
    EXPECT_EQ(e->countdown, 0);
    EXPECT_EQ(sys->Source(int(e->source)).state, uint32_t(AL_PLAYING));
    EXPECT_TRUE(Logged("Start sound wind")) << Log();
    EXPECT_FLOAT_EQ(owner->bones[0].radius, 1250.0f); // 2500 x volume
    EXPECT_NE(e->WriteXml().find("sound=\"wind\""), std::string::npos);
    EXPECT_GT(RenderMs(*sys, 100), 500);

    const uint32_t slot = e->source;
    delete e; // the emitter's source goes with it
    EXPECT_FALSE(sys->Source(int(slot)).live);
}

// A sound whose name holds every character the attribute needs an entity
// for is found from the element, written with those entities and read back
// to the same name.
TEST_F(SoundEmitterTest, ASoundNameWithSpecialCharactersRoundTrips)
{
    const std::string name = "a&b<c>\"d\" 'e'";
    WriteTone(name, 0.5);
    auto sys = System();
    // The entities in the attribute are decoded back to the name on disk. Single quotes need no
    // entity inside a double-quoted attribute, so they stay literal in both directions.
    CZSoundEmitter* e = Read(R"(<sound_emitter sound="a&amp;b&lt;c&gt;&quot;d&quot; 'e'" looping="0"/>)");
    EXPECT_EQ(std::string(e->sound), name);
    e->Update(0);
    ASSERT_NE(e->source, 0u) << Log();
    const std::string xml = e->WriteXml();
    EXPECT_NE(xml.find(R"(sound="a&amp;b&lt;c&gt;&quot;d&quot; 'e'")"), std::string::npos) << xml;
    CZSoundEmitter* back = Read(xml);
    EXPECT_EQ(std::string(back->sound), name);
    delete back;
    delete e;
}

TEST_F(SoundEmitterTest, AMissingFileLeavesTheEmitterSilentAndRetrying)
{
    auto sys = System();
    CZSoundEmitter* e = Read(R"(<sound_emitter sound="nothing" looping="0"/>)");
    // With no file to load, the countdown is expected to stop at 1 rather than reach 0 after 40
    // updates, which keeps the emitter trying on each update without logging a start.
    Run(*e, 40);
    EXPECT_EQ(e->source, 0u);
    EXPECT_EQ(e->countdown, 1);
    EXPECT_FALSE(Logged("Start sound"));
    delete e;
}

TEST_F(SoundEmitterTest, NeverDeletesASourceThatIsNoLongerItsOwn)
{
    WriteTone("wind", 1.0);
    auto sys = System();
    CZSoundEmitter* e = Read(R"(<sound_emitter sound="wind" looping="0"/>)");
    e->Update(0);
    const int slot = int(e->source);
    ASSERT_GT(slot, 0);
    sys->DeleteAllSounds(); // the scene unloads ...
    // The new source carries owner 0, while the emitter's source carried the owner's handle.
    // Deleting the emitter must leave this source live even though the slot number matches.
    const int other = sys->CreateSource(0, "wind", 1, SND_PERSISTENT | SND_RELATIVE, 0, vec3_t());
    ASSERT_EQ(other, slot); // ... and someone else gets the slot
    delete e;
    EXPECT_TRUE(sys->Source(other).live);
}

// The debug figure: the two wire spheres and, with a clip box, the box.
std::vector<double> g_spheres;
// g_quads counts glBegin calls with GL_QUADS. Its address also serves as the non-null quadric that
// FakeQuadric returns, which none of the fakes dereference.
int g_quads = 0;
void RecordSphere(GLUquadric*, GLdouble r, GLint, GLint) { g_spheres.push_back(r); }
GLUquadric* FakeQuadric() { return reinterpret_cast<GLUquadric*>(&g_quads); }
void NoQuadric(GLUquadric*) {}
void NoStyle(GLUquadric*, GLenum) {}
void CountBegin(GLenum mode) { g_quads += mode == GL_QUADS; }
void NoMode(GLenum) {}
void NoVoid() {}
void NoMatrix(const GLfloat*) {}
void NoColor(GLfloat, GLfloat, GLfloat) {}
void NoVertex(const GLfloat*) {}

TEST_F(SoundEmitterTest, DrawsItsRangeWhenDrawSoundsIsSet)
{
    // The dispatch table is saved and zeroed, and only the calls Render needs get fakes.
    // glTranslatef and glNormal3f reuse NoColor because they also take three floats.
    const GLDispatch saved = g_GL;
    g_GL = GLDispatch{};
    g_GL.gluNewQuadric = &FakeQuadric;
    g_GL.gluDeleteQuadric = &NoQuadric;
    g_GL.gluQuadricDrawStyle = &NoStyle;
    g_GL.gluSphere = &RecordSphere;
    g_GL.glBegin = &CountBegin;
    g_GL.glEnd = &NoVoid;
    g_GL.glMatrixMode = &NoMode;
    g_GL.glPushMatrix = &NoVoid;
    g_GL.glPopMatrix = &NoVoid;
    g_GL.glLoadMatrixf = &NoMatrix;
    g_GL.glMultMatrixf = &NoMatrix;
    g_GL.glColor3f = &NoColor;
    g_GL.glTranslatef = &NoColor;
    g_GL.glNormal3f = &NoColor;
    g_GL.glVertex3fv = &NoVertex;

    // Volume 2 gives the first sphere a radius of 5000, the same 2500 times volume that gave the
    // 1250 radius earlier.
    CZSoundEmitter* e = Read(R"(<sound_emitter sound="a" volume="2"><clip_size x="5" y="5" z="5"/></sound_emitter>)");
    g_spheres.clear();
    g_quads = 0;
    e->Render(nullptr);
    EXPECT_TRUE(g_spheres.empty()); // n_drawsounds 0
    // The console variable is switched back off right after the render, and the table is restored
    // before any ASSERT can return early, so other tests see neither change.
    g_Console.Execute("n_drawsounds 1");
    e->Render(nullptr);
    g_Console.Execute("n_drawsounds 0");
    g_GL = saved;
    ASSERT_EQ(g_spheres.size(), 2u);
    EXPECT_EQ(g_spheres[0], 5000.0);
    EXPECT_EQ(g_spheres[1], 5.0);
    EXPECT_EQ(g_quads, 1);
    delete e;
}

} // namespace

namespace {

// The scene side of the owner hooks: the owner's root bone centre and the
// EM_SOUND message with the position's bits and the source index.
TEST_F(SoundEmitterTest, SourcesFollowTheirOwnerAndTellItTheirEnd)
{
    CZScene scene;
    // hooks reach the scene through g_Scene, so it points at this local scene and is cleared
    // before the scene goes out of scope.
    g_Scene = &scene;
    owner->bones[0].center = vec3_t(0, 0, 5);
    owner->UpdateBoneMatrix(0);
    const CZSoundSceneHooks hooks = SceneSoundHooks();
    vec3_t p;
    quat_t r;
    ASSERT_TRUE(hooks.ownerPlacement(owner->Handle(), p, r));
    // The owner's bone at (100, 0, 0) with centre (0, 0, 5) is expected to place the owner at
    // (100, 0, 5). An unknown handle gives false.
    EXPECT_TRUE(Vec3Equal(p, vec3_t(100, 0, 5)));
    EXPECT_FALSE(hooks.ownerPlacement(0x7FFFFFFF, p, r));

    const int before = scene.QueuedCount();
    hooks.notifyOwner(owner->Handle(), vec3_t(1.5f, -2.0f, 3.0f), 17);
    ASSERT_EQ(scene.QueuedCount(), before + 1);
    const message m = scene.QueuedAt(before);
    EXPECT_EQ(m.p_target, owner->Handle());
    EXPECT_EQ(m.message_id, EM_SOUND);
    // The message carries the float bits of x, y and z in lparam, rparam and i[0], so they are
    // copied out as bytes rather than converted as integers.
    float x, y, z;
    std::memcpy(&x, &m.lparam, 4);
    std::memcpy(&y, &m.rparam, 4);
    std::memcpy(&z, &m.i[0], 4);
    EXPECT_EQ(x, 1.5f);
    EXPECT_EQ(y, -2.0f);
    EXPECT_EQ(z, 3.0f);
    EXPECT_EQ(m.i[1], 0);
    EXPECT_EQ(m.i[2], 17);
    g_Scene = nullptr;
}

} // namespace
