// The scene file loader, headless: passes, progress, includes, the elements of
// a fresh load, overlay loads, and the sample scene against its golden dump.

#include "duravo/tests/loader_fixture.h"
#include "duravo/tests/room_test_util.h"

#include "core/serial_stream.h"
#include "duravo/controller.h"
#include "duravo/object_writer.h"
#include "duravo/scene_ports.h"
#include "render/image_tga.h"
#include "render/lightmap.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

using namespace scene_test;

namespace {

// Four decimals keep the golden dump free of float noise. The comparison with 0.0 also holds for
// -0.0, so that value prints as 0.0000 rather than -0.0000.
std::string Fixed(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", double(v) == 0.0 ? 0.0 : double(v));
    return buf;
}

std::string Vec(const vec3_t& v) { return "(" + Fixed(v.x) + ", " + Fixed(v.y) + ", " + Fixed(v.z) + ")"; }

// Each object gets one line: ids, class, flags, the room ids other than the -1 fill, the
// controller name or "-", each bone's local position, box and world translation, and the class of
// each part in chain order.
void DumpObject(std::ostringstream& out, const char* list, const CZGameObject* o)
{
    out << list << " " << o->name << " uid=" << o->object_id << " superclass=" << o->superclass_id
        << " class=" << o->class_id << " selectable=" << int(o->selectable) << " group=" << o->group
        << " flags=" << o->object_flags << " rooms=[";
    bool first = true;
    for (int32_t r : o->room_ids)
        if (r != -1) {
            out << (first ? "" : ",") << r;
            first = false;
        }
    out << "] controller=" << (o->controller ? o->controller->name : "-") << " bones=" << o->bone_count;
    for (int32_t i = 0; i < o->bone_count; ++i)
        out << " b" << i << "=" << Vec(o->bones[i].position) << "/" << Vec(o->bones[i].bbox)
            << " world=" << Vec(o->bones[i].matrix.Matrix4GetTranslation());
    out << " parts=[";
    first = true;
    // The walk starts at o->next because the chain begins with the object itself and its parts
    // follow.
    for (const CZLink* l = o->next; l; l = l->next) {
        out << (first ? "" : ",") << l->GetObjectClass();
        first = false;
    }
    out << "]\n";
}

// Everything a scene load produces, as text.
std::string DumpScene(CZScene& scene)
{
    // Rooms come first, then the four object lists in fixed order, then groups, camera, string
    // table, ambient colour and the queued count. Any change in what a load produces therefore
    // shows up as a line difference against the golden file.
    std::ostringstream out;
    out << "rooms " << g_Rooms.count << " defined " << int(g_RoomsDefined) << "\n";
    for (int32_t i = 0; i < g_Rooms.count; ++i) {
        const CZRoom& r = g_Rooms.rooms[i];
        out << "room " << i << " env " << r.sound_environment << " portals " << r.portal_count << " objects";
        for (int32_t k = 0; k < r.object_count; ++k)
            out << " " << r.objects[k].object->name;
        out << "\n";
    }
    for (int32_t i = 0; i < scene.static_objects.Count(); ++i)
        DumpObject(out, "static", scene.static_objects[i]);
    for (int32_t i = 0; i < scene.dynamic_objects.Count(); ++i)
        DumpObject(out, "dynamic", scene.dynamic_objects[i]);
    for (int32_t i = 0; i < scene.PoolCount(); ++i)
        DumpObject(out, "pool", scene.PoolAt(i));
    for (int32_t i = 0; i < scene.interface_objects.Count(); ++i)
        DumpObject(out, "interface", scene.interface_objects[i]);
    out << "groups";
    for (int i = 0; i < scene.group_count; ++i)
        out << " " << scene.group_names[i];
    out << "\ncamera read=" << int(scene.camera_read) << " fov=" << Fixed(scene.camera.fov) << " matrix";
    for (float f : scene.camera.matrix)
        out << " " << Fixed(f);
    out << "\nstrings";
    for (int32_t i = 0; i < scene.string_table.Count(); ++i)
        out << " " << scene.string_table.KeyAt(i) << "=" << Win1251ToUtf8(scene.string_table.TextAt(i));
    out << "\nambient " << Fixed(scene.ambient_color[0]) << " " << Fixed(scene.ambient_color[1]) << " "
        << Fixed(scene.ambient_color[2]) << " " << Fixed(scene.ambient_color[3]) << "\n";
    out << "queued " << scene.QueuedCount() << "\n";
    return out.str();
}

// The read is binary so the golden text compares byte for byte with the dump.
std::string ReadText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(LoaderTest, SampleSceneMatchesItsGoldenDump)
{
    const std::filesystem::path data = std::filesystem::path(QEL_SOURCE_DIR) / "data";
    std::filesystem::copy_file(data / "Start.XML", folder / "Start.XML");
    // Its landscape, with the creatures' scene file the build generates.
    std::filesystem::copy_file(data / "models_demo.xml", folder / "models_demo.xml");
    // The two creature scene files are copied from the build tree because the build generates
    // them.
    std::filesystem::copy_file(std::filesystem::path(QEL_BINARY_DIR) / "base/models_creatures.xml",
                               folder / "models_creatures.xml");
    std::filesystem::copy_file(std::filesystem::path(QEL_BINARY_DIR) / "base/models_animated.xml",
                               folder / "models_animated.xml");
    FreshLoad("Start.XML");
    const std::string dump = DumpScene(scene);
    const std::filesystem::path golden = std::filesystem::path(QEL_SOURCE_DIR) / "duravo/tests/golden/start_scene.txt";
    // When QEL_UPDATE_GOLDEN is set, the dump overwrites the golden file and the test is skipped
    // instead of compared.
    if (std::getenv("QEL_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << dump;
        GTEST_SKIP() << "golden file written";
    }
    EXPECT_EQ(dump, ReadText(golden));
    // The loading screen is the default one, the bar ends full.
    ASSERT_FALSE(graphics.progress.empty());
    // The value must be exactly 1.0f: the last progress call reports every object loaded.
    EXPECT_EQ(graphics.progress.back(), 1.0f);
    EXPECT_EQ(graphics.names[graphics.shownScreen], "loading_screen");
    EXPECT_EQ(g_InitialLoad, 1);
    EXPECT_EQ(g_FrameCounter, 0);
}

TEST_F(LoaderTest, ProgressFractionMovesInStepsAndNeverDividesByZero)
{
    struct Case {
        int32_t loaded, total;
        float expected;
    };
    // The expected values step in 24ths of loaded/total. 5 of 10 gives 12/24, 1 of 25 rounds down
    // to 0, counts at or above the total give 1, and a total of zero or below gives 0. INT32_MAX-1
    // of INT32_MAX still gives 23/24.
    const Case cases[] = {
        {0, 0, 0.0f}, {1, 0, 0.0f},          {5, -3, 0.0f},  {0, 10, 0.0f},     {1, 24, 1.0f / 24.0f},
        {1, 25, 0.0f}, {5, 10, 12.0f / 24.0f}, {10, 10, 1.0f}, {11, 10, 1.0f},    {INT32_MAX - 1, INT32_MAX, 23.0f / 24.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadProgressFraction(c.loaded, c.total), c.expected) << c.loaded << "/" << c.total;
}

TEST_F(LoaderTest, CountingPassFollowsIncludesAndTheBarReachesTheEnd)
{
    Write("main.xml", Scene("<includes><include name=\"part.xml\"/></includes><static_objects>" + Object("a") +
                            Object("b") + "</static_objects>"));
    Write("part.xml", Scene("<dynamic_objects>" + Object("c") + Object("d") + Object("e") + "</dynamic_objects>"));
    FreshLoad("main.xml");
    // The counting pass visits the include too, so the total is 5 before any object is read, and
    // the bar is drawn once per loaded object.
    EXPECT_EQ(g_TotalObjects, 5);
    EXPECT_EQ(g_LoadedObjects, 5);
    ASSERT_EQ(graphics.progress.size(), 5u);
    for (size_t i = 1; i < graphics.progress.size(); ++i)
        EXPECT_LE(graphics.progress[i - 1], graphics.progress[i]);
    EXPECT_EQ(graphics.progress.back(), 1.0f);
    EXPECT_EQ(scene.static_objects.Count(), 2);
    EXPECT_EQ(scene.dynamic_objects.Count(), 3);
    // black screen, counting, loading screen, load pass (main, then the
    // include's), end of load, back buffer.
    const std::vector<std::string> events = {"black", "screen", "loadpass", "loadpass", "end", "fresh"};
    EXPECT_EQ(graphics.events, events);
}

TEST_F(LoaderTest, FreshLoadWithoutObjectsDrawsNoProgressBar)
{
    Write("empty.xml", Scene(""));
    FreshLoad("empty.xml");
    // With no objects to count, no bar is drawn and Finish is never called. The load still
    // completes and sets interface drawing and player movement to 1.
    EXPECT_TRUE(graphics.progress.empty());
    EXPECT_EQ(graphics.finishes, 0);
    EXPECT_EQ(g_InitialLoad, 1);
    EXPECT_EQ(scene.draw_interface, 1);
    EXPECT_EQ(scene.player_move, 1);
}

TEST_F(LoaderTest, MissingFilesAndFilesWithoutSceneLeaveAnEmptyScene)
{
    FreshLoad("nothing_here.xml");
    EXPECT_EQ(g_InitialLoad, 1);
    EXPECT_EQ(scene.static_objects.Count(), 0);
    // A root element other than scene yields no objects. The garbage bytes after it check that a
    // file the reader cannot parse ends the same quiet way.
    Write("noscene.xml", "<level>" + Object("x") + "</level>");
    FreshLoad("noscene.xml");
    EXPECT_EQ(scene.static_objects.Count(), 0);
    Write("garbage.xml", std::string("\x01\x02<<<>>\"", 8));
    FreshLoad("garbage.xml");
    EXPECT_EQ(scene.static_objects.Count(), 0);
}

TEST_F(LoaderTest, ALeadingXmlDeclarationHidesTheSceneElement)
{
    // The reader takes "<?xml ...?>" for an element that encloses the rest of
    // the document, so the file has no top-level scene: nothing is read.
    Write("declared.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" +
                              Scene("<static_objects>" + Object("hidden") + "</static_objects>"));
    FreshLoad("declared.xml");
    EXPECT_EQ(scene.static_objects.Count(), 0);
    EXPECT_EQ(g_TotalObjects, 0);

    // A comment before the scene element is skipped as usual.
    Write("commented.xml", "<!-- a note -->\n" + Scene("<static_objects>" + Object("seen") + "</static_objects>"));
    FreshLoad("commented.xml");
    ASSERT_EQ(scene.static_objects.Count(), 1);
    EXPECT_STREQ(scene.static_objects[0]->name, "seen");
}

TEST_F(LoaderTest, ATruncatedOrDamagedFileSaysItEndedEarlyAndKeepsWhatItRead)
{
    const std::string two = "<static_objects>" + Object("first") + Object("second") + "</static_objects>";
    const std::string whole = Scene(two);
    struct Case {
        const char* what;
        std::string text;
        int objects; // read before the damage
        bool early;
    };
    // The text `<object name="` is 14 characters long, so find("second") - 14 is the '<' that
    // opens the second object. This cut keeps everything up to the final '>' of the first object's
    // closing tag, and the first object still counts as read.
    const std::string cutInside = whole.substr(0, whole.find("second") - 15);
    std::string zeroed = whole;
    // The zero byte replaces the '<' of the second object, so reading stops after one object.
    zeroed[whole.find("second") - 14] = '\0';
    // In the last case, dropping only "ne>" of the closing scene tag keeps both objects and logs
    // no early end.
    const Case cases[] = {
        {"whole", whole, 2, false},
        {"cut inside the list", cutInside, 1, true},
        {"cut inside the scene start tag", "<scene screen=\"loading", 0, true},
        {"a zero byte in the middle", zeroed, 1, true},
        {"cut inside the closing tag", whole.substr(0, whole.size() - 3), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // LogCapture collects the log for this case alone; the early-end line must appear exactly
        // once when expected and never otherwise.
        room_test::LogCapture log;
        // Objects from the previous case are removed so that each count starts from zero.
        scene.DeleteAllObjects();
        Write("damaged.xml", c.text);
        FreshLoad("damaged.xml");
        EXPECT_EQ(scene.static_objects.Count(), c.objects);
        const std::string text = log.Text();
        const std::string line = "Scene file damaged.xml ended early: only its first part is read";
        size_t count = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, c.early ? 1u : 0u) << text;
    }
}

TEST_F(LoaderTest, IncludeCyclesAreRefused)
{
    // a includes b, b includes a and itself: each is read once per pass.
    Write("a.xml", Scene("<includes><include name=\"b.xml\"/></includes><static_objects>" + Object("from_a") +
                         "</static_objects>"));
    Write("b.xml", Scene("<includes><include name=\"A.XML\"/><include name=\"b.xml\"/></includes><static_objects>" +
                         Object("from_b") + "</static_objects>"));
    FreshLoad("a.xml");
    // from_b comes before from_a: an included file's objects are added before those of the file
    // that includes it, and neither file is read twice.
    ASSERT_EQ(scene.static_objects.Count(), 2);
    EXPECT_STREQ(scene.static_objects[0]->name, "from_b");
    EXPECT_STREQ(scene.static_objects[1]->name, "from_a");
    EXPECT_EQ(g_TotalObjects, 2);
}

TEST_F(LoaderTest, IncludesNestOnlySoDeep)
{
    for (int i = 1; i <= 20; ++i)
        Write("n" + std::to_string(i) + ".xml",
              Scene("<includes><include name=\"n" + std::to_string(i + 1) + ".xml\"/></includes><static_objects>" +
                    Object("o" + std::to_string(i)) + "</static_objects>"));
    FreshLoad("n1.xml");
    // Twenty files each include the next, but only kMaxIncludeDepth of them are read and counted;
    // the deeper includes are dropped.
    EXPECT_EQ(scene.static_objects.Count(), kMaxIncludeDepth);
    EXPECT_EQ(g_TotalObjects, kMaxIncludeDepth);
}

TEST_F(LoaderTest, ResourcesAddFileSourcesBeforeIncludes)
{
    std::filesystem::create_directories(folder / "sub");
    Write("sub/inner.xml", Scene("<static_objects>" + Object("inner") + "</static_objects>"));
    Write("outer.xml", Scene("<resources><PATH path=\"" + (folder / "sub").string() +
                             "\"/><PATH/><OTHER path=\"x\"/></resources>"
                             "<includes><include name=\"inner.xml\"/></includes>"));
    const size_t before = rcList.size();
    FreshLoad("outer.xml");
    // Only the PATH element with a path attribute adds a source; the bare PATH and the OTHER
    // element add none. inner.xml is then found through the new source.
    EXPECT_EQ(rcList.size(), before + 1);
    ASSERT_EQ(scene.static_objects.Count(), 1);
    EXPECT_STREQ(scene.static_objects[0]->name, "inner");
}

TEST_F(LoaderTest, ScreenAttributeReplacesTheLoadingScreenForOneLoad)
{
    Write("custom.xml", Scene("<static_objects>" + Object("a") + "</static_objects>", "screen=\"custom_screen\""));
    Write("plain.xml", Scene("<static_objects>" + Object("b") + "</static_objects>"));
    FreshLoad("custom.xml");
    EXPECT_EQ(graphics.names[graphics.shownScreen], "custom_screen");
    EXPECT_EQ(graphics.names[graphics.barTexture], "custom_screen");
    const uint32_t custom = graphics.shownScreen;
    // The scene's screen attribute replaces the default for both the screen and the bar, and the
    // default texture is never loaded at all.
    EXPECT_EQ(std::count(graphics.loaded.begin(), graphics.loaded.end(), "loading_screen"), 0);

    // Delete(255) followed by a frame unloads the scene, so the next load is fresh and the custom
    // screen is released exactly once.
    scene.Delete(255);
    Frame(); // unload
    FreshLoad("plain.xml");
    EXPECT_EQ(graphics.names[graphics.shownScreen], "loading_screen");
    EXPECT_EQ(std::count(graphics.released.begin(), graphics.released.end(), custom), 1);

    // The placeholder of a screen that failed to load is never released.
    Write("broken.xml", Scene("", "screen=\"missing_screen\""));
    FreshLoad("broken.xml");
    // LoadTexture returns kPlaceholder for a name containing "missing", and the following load
    // must not release it.
    EXPECT_EQ(graphics.shownScreen, RecordingLoadGraphics::kPlaceholder);
    FreshLoad("plain.xml");
    EXPECT_EQ(std::count(graphics.released.begin(), graphics.released.end(), RecordingLoadGraphics::kPlaceholder),
              0);
}

TEST_F(LoaderTest, CameraElementsTheLastWins)
{
    Write("cam.xml", Scene("<camera fov=\"40\"><position x=\"1\" y=\"2\" z=\"3\"/></camera>"
                           "<camera><position x=\"10\" y=\"20\" z=\"30\"/><rotation x=\"0\" y=\"0\" z=\"90\"/>"
                           "</camera>"));
    FreshLoad("cam.xml");
    EXPECT_EQ(scene.camera_read, 1);
    EXPECT_EQ(scene.camera.fov, 40.0f); // the second has no fov: kept
    // Elements 12 to 14 hold the translation. With Rz(90), element 1 gets sin 90 = 1 and element 4
    // gets -sin 90 = -1, as in a column-major rotation.
    EXPECT_EQ(scene.camera.matrix[12], 10.0f);
    EXPECT_EQ(scene.camera.matrix[13], 20.0f);
    EXPECT_EQ(scene.camera.matrix[14], 30.0f);
    EXPECT_NEAR(scene.camera.matrix[1], 1.0f, 1e-6f); // Rz(90): sin into element 1
    EXPECT_NEAR(scene.camera.matrix[4], -1.0f, 1e-6f);
    // The loaded camera is also copied into the renderer's camera.
    EXPECT_EQ(std::memcmp(g_Renderer.camera.matrix, scene.camera.matrix, sizeof scene.camera.matrix), 0);
    EXPECT_EQ(g_Renderer.camera.fov, 40.0f);
}

// The wall-mark blocks a scene file hands to the scene's effects.
class MarksFake : public CZSceneEffectsPort {
public:
    // Each block's bytes are kept as a string, and the fake checks that g_SerialStoring is 0 while
    // the block is handed over.
    void RestoreWallMarks(SerialStream& s) override
    {
        marks.emplace_back(reinterpret_cast<const char*>(s.data), size_t(s.size));
        EXPECT_EQ(g_SerialStoring, 0);
    }
    std::vector<std::string> marks;
};

TEST_F(LoaderTest, FogLightingStringsAndWallMarks)
{
    MarksFake effects;
    ScenePorts().SetEffects(&effects);
    // A level lightmap of 2 x 1 texels over 100 x 50 units.
    const uint8_t texels[] = {0, 0, 255, 255, 255, 0, 0, 255};
    const std::vector<uint8_t> tga = EncodeTgaBgra(2, 1, texels);
    Write("lm.tga", std::string(tga.begin(), tga.end()));
    // Attribute prefixes set the scale: ir and ig take 0 to 255, so 255 becomes 1.0 and 51 becomes
    // 51/255, while g and r are used as written. The unset fog alpha and ambient blue read as 1.0.
    Write("env.xml", Scene("<fog start=\"100\" end=\"100\" type=\"1\" sky=\"sky_day\" cloud=\"clouds\">"
                           "<color ir=\"255\" g=\"0.5\"/></fog>"
                           "<lighting><ambient_color r=\"0.25\" ig=\"51\"/>"
                           "<lightmap x=\"10\" y=\"20\" w=\"100\" h=\"50\" lightmap=\"lm\"/></lighting>"
                           "<string_table hello=\"Привет\" Hello=\"hi\" hello2=\"a b\"/>"
                           "<string_table hello=\"second\"/>"
                           "<wallmarks><![CDATA[414243]]><![CDATA[44]]></wallmarks>"));
    g_Renderer.fogEnabled = 1;
    FreshLoad("env.xml");
    EXPECT_EQ(g_Renderer.fogEnabled, 0); // start equals end
    EXPECT_EQ(g_Renderer.fogStart, 100.0f);
    EXPECT_EQ(g_Renderer.fogType, 1);
    EXPECT_EQ(g_Renderer.fogColor[0], 1.0f);
    EXPECT_EQ(g_Renderer.fogColor[1], 0.5f);
    EXPECT_EQ(g_Renderer.fogColor[3], 1.0f);
    EXPECT_EQ(graphics.names[g_SkyTexture], "sky_day");
    EXPECT_EQ(graphics.names[g_CloudTexture], "clouds");
    // The sky and cloud textures are set to repeat, in that order.
    EXPECT_EQ(graphics.repeated, (std::vector<uint32_t>{g_SkyTexture, g_CloudTexture}));
    EXPECT_EQ(scene.ambient_color[0], 0.25f);
    EXPECT_EQ(scene.ambient_color[1], 51.0f / 255.0f);
    EXPECT_EQ(scene.ambient_color[2], 1.0f);
    EXPECT_EQ(graphics.ambient, std::vector<float>(scene.ambient_color, scene.ambient_color + 4));
    // The lightmap keeps its name without extension, its width in texels from the image (2), and
    // its w in world units from the element (100).
    EXPECT_STREQ(g_LevelLightmap.file, "lm");
    EXPECT_EQ(g_LevelLightmap.width, 2);
    EXPECT_EQ(g_LevelLightmap.w, 100.0f);
    ReleaseLevelLightmap();
    // Each CDATA block reaches RestoreWallMarks as its own stream, which gives two entries.
    EXPECT_EQ(effects.marks, (std::vector<std::string>{"ABC", "D"}));
    ScenePorts().SetEffects(nullptr);
    // There are four entries: keys that differ only in case are separate, and the second table's
    // hello sits beside the first while GetText still returns the first.
    EXPECT_EQ(scene.string_table.Count(), 4);
    EXPECT_EQ(scene.string_table.GetText("hello"), Ru("Привет"));
    EXPECT_EQ(scene.string_table.GetText("Hello"), "hi");
    EXPECT_EQ(scene.string_table.GetText("hello2"), "a b");

    // The next fresh load releases the sky and clouds first; fog with a range
    // is on.
    const uint32_t sky = g_SkyTexture, cloud = g_CloudTexture;
    Write("fog.xml", Scene("<fog start=\"10\" end=\"500\"/>"));
    FreshLoad("fog.xml");
    EXPECT_EQ(g_Renderer.fogEnabled, 1);
    EXPECT_EQ(g_Renderer.fogType, 0);
    // fog.xml names no sky, so the sky id stays 0 after the release, and each old texture is
    // released exactly once.
    EXPECT_EQ(g_SkyTexture, 0u);
    EXPECT_EQ(std::count(graphics.released.begin(), graphics.released.end(), sky), 1);
    EXPECT_EQ(std::count(graphics.released.begin(), graphics.released.end(), cloud), 1);
    // The string table keeps what it had.
    EXPECT_EQ(scene.string_table.Count(), 4);
}

TEST_F(LoaderTest, OverlayLoadAddsOnlyObjectsResourcesAndIncludes)
{
    Write("base.xml", Scene("<camera fov=\"30\"/><string_table k=\"v\"/>"
                            "<static_objects>" + Object("base") + "</static_objects>"));
    Write("over.xml", Scene("<area_objects><room id=\"1\"/></area_objects><camera fov=\"90\"/>"
                            "<string_table k2=\"v2\"/><fog start=\"1\" end=\"2\"/>"
                            "<includes><include name=\"over_inc.xml\"/></includes>"
                            "<interface_objects>" + Object("ui") + "</interface_objects>", "screen=\"other\""));
    Write("over_inc.xml", Scene("<dynamic_objects>" + Object("dyn") + "</dynamic_objects>"));
    FreshLoad("base.xml");
    const size_t progressAfterBase = graphics.progress.size();
    graphics.events.clear();
    SceneLoadLevel(scene, "over.xml"); // g_InitialLoad is 1: an overlay
    // An overlay fades in 25 steps and draws no black screen, loading screen, load pass or
    // progress bar.
    EXPECT_EQ(graphics.fades, 25);
    EXPECT_EQ(graphics.events, (std::vector<std::string>{"fade", "end"}));
    EXPECT_EQ(graphics.progress.size(), progressAfterBase);
    // The overlay's camera, string table, rooms, fog and screen attribute are all ignored; only
    // its interface objects and the included dynamic object arrive.
    EXPECT_EQ(scene.camera.fov, 30.0f);
    EXPECT_EQ(scene.string_table.Count(), 1);
    EXPECT_EQ(g_Rooms.count, 0);
    EXPECT_EQ(g_Renderer.fogEnabled, 0);
    EXPECT_EQ(std::count(graphics.loaded.begin(), graphics.loaded.end(), "other"), 0);
    EXPECT_EQ(scene.static_objects.Count(), 1);
    EXPECT_EQ(scene.interface_objects.Count(), 1);
    EXPECT_EQ(scene.dynamic_objects.Count(), 1);
}

// A controller that records when its state is restored and when EM_CREATE
// comes.
class StateController : public CZController {
public:
    // The value is recorded at the moment EM_CREATE arrives, so the test can tell whether the
    // state was restored first; every delivery is then logged.
    void HandleMessage(message* m) override
    {
        if (m->message_id == EM_CREATE)
            createdWith.push_back(value);
        Deliveries().push_back({m->p_target, owner ? owner->name : "", m->message_id, m->lparam, m->rparam,
                                CurrentFrame()});
    }
    CZController* Clone() const override { return new StateController; }
    // One dword of the variables block is read into value, and each restore is counted.
    void Serialize(SerialStream* s) override
    {
        s->TransferDword(&value);
        ++restores;
    }
    int32_t value = 0;
    int restores = 0;
    static std::vector<int32_t> createdWith;
};
std::vector<int32_t> StateController::createdWith;

TEST_F(LoaderTest, CreateArrivesOneDispatchAfterTheLoadAfterTheStateWasRestored)
{
    StateController::createdWith.clear();
    // Objects with scriptname _tps_player get a StateController through this maker. It is
    // unregistered at the end so later tests do not use it.
    RegisterControllerMaker("_tps_player", [](CZGameObject*, const char*) { return new StateController; });
    const std::string vars = "<variables><![CDATA[2a000000]]></variables>";
    Write("level.xml", Scene("<dynamic_objects>" + Object("hero", "scriptname=\"_tps_player\"", 0.0f, vars) +
                             "</dynamic_objects><pool_objects>" +
                             Object("template", "scriptname=\"_tps_player\"", 0.0f, vars) + "</pool_objects>"));
    // Load only queues the level; the following frame's dispatch performs it.
    scene.Load("level.xml");
    Frame(); // the dispatch runs the load
    CZGameObject* hero = scene.FindObjectByName("hero");
    ASSERT_NE(hero, nullptr);
    auto* c = static_cast<StateController*>(hero->controller);
    EXPECT_EQ(c->value, 42);
    EXPECT_EQ(c->restores, 1);
    // EM_CREATE is held back one dispatch. It is absent after the loading frame and delivered once
    // on the next, when value is already 42.
    EXPECT_EQ(CountDelivered("hero", EM_CREATE), 0);
    Frame();
    EXPECT_EQ(CountDelivered("hero", EM_CREATE), 1);
    EXPECT_EQ(StateController::createdWith, std::vector<int32_t>{42});
    // The pool template has its controller and state but no EM_CREATE.
    ASSERT_EQ(scene.PoolCount(), 1);
    EXPECT_EQ(static_cast<StateController*>(scene.PoolAt(0)->controller)->value, 42);
    EXPECT_EQ(CountDelivered("template", EM_CREATE), 0);
    RegisterControllerMaker("_tps_player", nullptr);
}

TEST_F(LoaderTest, FinishUpdatesStaticObjectsAndIndexesTheRooms)
{
    Write("rooms.xml",
          Scene("<area_objects><room id=\"1\"><frustum>"
                "<plane1 a=\"1\" b=\"0\" c=\"0\" d=\"100\"/><plane2 a=\"-1\" b=\"0\" c=\"0\" d=\"100\"/>"
                "<plane3 a=\"0\" b=\"1\" c=\"0\" d=\"100\"/><plane4 a=\"0\" b=\"-1\" c=\"0\" d=\"100\"/>"
                "<plane5 a=\"0\" b=\"0\" c=\"1\" d=\"100\"/><plane6 a=\"0\" b=\"0\" c=\"-1\" d=\"100\"/>"
                "</frustum></room></area_objects><static_objects>" +
                Object("s1", "", 5.0f) + Object("s2", "room=\"\"", 7.0f) + "</static_objects>"));
    FreshLoad("rooms.xml");
    ASSERT_EQ(g_Rooms.count, 1);
    EXPECT_EQ(g_RoomsDefined, 1);
    ASSERT_EQ(scene.static_objects.Count(), 2);
    // Static objects are updated when the load finishes, so their bone matrices hold the world
    // translations 5 and 7.
    EXPECT_EQ(scene.static_objects[0]->bones[0].matrix.m[12], 5.0f);
    EXPECT_EQ(scene.static_objects[1]->bones[0].matrix.m[12], 7.0f);
    // Both objects lie inside the six planes, yet only s1 is indexed; s2 carries an empty room
    // attribute.
    ASSERT_EQ(g_Rooms.rooms[0].object_count, 1);
    EXPECT_EQ(g_Rooms.rooms[0].objects[0].object, scene.static_objects[0]);
    // Indexed: the entry's box is the object's world box.
    EXPECT_EQ(g_Rooms.rooms[0].objects[0].box_center.x, 5.0f);
}

TEST_F(LoaderTest, TheLoadMessageGoesThroughTheSceneHook)
{
    Write("hooked.xml", Scene("<static_objects>" + Object("h") + "</static_objects>"));
    // Without the scene hook, the one-argument SceneLoadLevel fails and loads nothing;
    // InstallSceneLoader puts the hook back.
    ScenePorts().loadScene = nullptr;
    EXPECT_FALSE(SceneLoadLevel("hooked.xml"));
    EXPECT_EQ(scene.static_objects.Count(), 0);
    InstallSceneLoader();
    EXPECT_TRUE(SceneLoadLevel("hooked.xml"));
    EXPECT_EQ(scene.static_objects.Count(), 1);
    // SCENE.Delete with exactly 255 gives the sky textures back.
    g_SkyTexture = 77;
    scene.Delete(255);
    EXPECT_EQ(g_SkyTexture, 0u);
    EXPECT_EQ(std::count(graphics.released.begin(), graphics.released.end(), 77u), 1);
}

TEST_F(LoaderTest, TheGlobalMapFindsTheSampleSounds)
{
    // The map's buttons and lessons click with "button_down"; a scene load
    // drops the sound folder the scene before it listed, so the map lists it
    // itself.
    const std::filesystem::path data = std::filesystem::path(QEL_SOURCE_DIR) / "data";
    for (const char* f : {"Start_Global.xml", "map_screens.xml", "map_strips.xml"})
        std::filesystem::copy_file(data / f, folder / f);
    std::filesystem::create_directories(folder / "sounds");
    Write("sounds/button_down.ogg", "OggS");
    // The working directory moves to the folder so the map's relative sounds folder resolves
    // there. It is restored before the check.
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    FreshLoad("Start_Global.xml");
    CZFile click;
    const int found = click.FindSource("button_down.ogg");
    std::filesystem::current_path(cwd);
    EXPECT_EQ(found, 1);
}
