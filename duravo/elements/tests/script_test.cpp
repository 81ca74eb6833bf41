// The script side: the registered functions against the header's
// declarations, scripts that make text windows and planes and write a plane's
// fields in place, and the IFPlane and FRPlane layouts as scripts see them.
#include "duravo/elements/interface_plane.h"
#include "duravo/elements/plane_records.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/elements/text_window.h"
#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/native.h"

#include <gtest/gtest.h>

using elements_test::ElementsTest;
using elements_test::LogCapture;

namespace {

// Looks up the byte offset of a script global by name and asks the instance for count four-byte
// ints starting there, so a test can read an exported int array. Callers assert the pointer is not
// null before indexing it.
const int32_t* Ints(CZScriptController* c, const char* name, uint32_t count)
{
    const int offset = scGet_Symbol(c->instance, name);
    return static_cast<const int32_t*>(scInstance_Global(c->instance, uint32_t(offset), count * 4));
}

// Builds a zeroed message aimed at the object's handle with EM_NOTIFY, which the tests send to run
// a script's ON_NOTIFY handler.
message Notify(CZGameObject* obj)
{
    message m{};
    m.p_target = obj->Handle();
    m.message_id = EM_NOTIFY;
    return m;
}

} // namespace

// The script's never() is only compiled and never run; each call in it exists so that the element
// function it names becomes an import of the image.
TEST_F(ElementsTest, EveryElementFunctionMatchesItsDeclaration)
{
    REQUIRE_SCRIPT_COMPILER();
    const char* text = R"(#include duravo
void never()
{
    vec3_t v; LINK* l; TEXT_WINDOW* t; IFPlane* p;
    t->SetActive(true); t->SetTransparency(0.5); t->SetEnable(true); t->SetText("x"); t->SetColor(v);
    t->GetCharSize(); t->GetTransparency();
    l = TextWindowCreate("x", "y", v, v, 1, 2);
    l = TextWindowCreateTransp("x", "y", v, v, 1, 2, v, 0.5);
    p->SetEnable(false);
    l = CreateIFPlane(v, v, v, v, "x", 0.5);
}
)";
    scScript* image = scCompile_Text(text);
    ASSERT_NE(image, nullptr) << g_scErrorMsg << "\n> " << g_scErrorLine;
    int checked = 0;
    // For each import, the name is resolved to a host word and then to the host function, and the
    // import's second field must equal the host's word count times 4. A mismatch would mean the
    // script passes more or fewer argument bytes than the host reads.
    for (const scImportEntry& e : image->imports) {
        uint32_t word = 0;
        ASSERT_TRUE(scFind_External_Symbol(e.name.c_str(), &word)) << e.name;
        const scHostFunction* fn = scFind_Host_Function(word);
        ASSERT_NE(fn, nullptr) << e.name;
        EXPECT_EQ(e.second, fn->words * 4) << e.name;
        ++checked;
    }
    scFree_Script(image);
    // 11 is the number of distinct functions used in never(): seven TEXT_WINDOW methods, the two
    // text window creators, IFPlane's SetEnable and CreateIFPlane.
    EXPECT_EQ(checked, 11);
}

TEST_F(ElementsTest, ScriptsMakeTextWindowsAndPlanesAndWritePlaneFields)
{
    REQUIRE_SCRIPT_COMPILER();
    WriteFont("lettera", 16);
    WriteTexture("panel");
    // The string table key "greeting" is what the creator's first argument looks up; SetText in
    // the script then replaces that text with "hello".
    scene.string_table.AddEntry("greeting", Ru("Привет"));
    Write("maker.scv", R"(#include duravo
int r[8];
void ON_NOTIFY(int x)
{
    vec3_t pos; vec3_t size; vec3_t uv; vec3_t colour;
    pos.Assign(100, 200, 0); size.Assign(300, 50, 0); uv.Assign(1, 1, 0); colour.Assign(1, 0.5, 0);
    LINK* text = TextWindowCreateTransp("greeting", "lettera", pos, size, 20, 1, colour, 0.75);
    self->Attach(text);
    TEXT_WINDOW* tw = (TEXT_WINDOW*)text;
    tw->SetText("hello");
    r[0] = (int)(tw->GetCharSize() * 10);
    r[1] = (int)(tw->GetTransparency() * 100);
    LINK* plane = CreateIFPlane(pos, size, pos, uv, "panel", 0.5);
    self->Attach(plane);
    IFPlane* p = (IFPlane*)plane;
    r[2] = (int)(p->transparency * 100);
    r[3] = p->enabled;
    p->fogged = 1;
    p->origin.x = 7;
    p->SetEnable(false);
    r[4] = p->enabled;
    r[5] = plane->GetObjectClass();
    r[6] = text->GetObjectClass();
    r[7] = p->texture_id;
}
export ON_NOTIFY; export r;
)");
    // The capture is opened before the notify so any error the script functions log during
    // ON_NOTIFY shows up in the two checks below.
    LogCapture log;
    CZGameObject* obj = ScriptObject("maker", "maker.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m = Notify(obj);
    ScriptOf(obj)->HandleMessage(&m);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    EXPECT_EQ(text.find("not available yet"), std::string::npos) << text;

    // Traced from the script: r[0] 200 is charsize 20 times 10, r[1] 75 is the transparency
    // argument 0.75 times 100, r[2] 50 is the plane's 0.5 times 100, and r[3] and r[4] are enabled
    // before and after SetEnable(false).
    const int32_t* r = Ints(ScriptOf(obj), "r", 8);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 200);
    EXPECT_EQ(r[1], 75);
    EXPECT_EQ(r[2], 50);
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(r[4], 0);
    EXPECT_EQ(r[5], OBJ_INTERFACE_PLANE);
    EXPECT_EQ(r[6], OBJ_TEXT_WINDOW);

    CZTextWindow* window = nullptr;
    CZInterfacePlane* plane = nullptr;
    // Both creations were attached to obj, and the test expects to find them on the chain of links
    // that follows it, each identified by its object class.
    for (CZLink* l = obj->next; l; l = l->next) {
        if (l->GetObjectClass() == OBJ_TEXT_WINDOW)
            window = static_cast<CZTextWindow*>(l);
        if (l->GetObjectClass() == OBJ_INTERFACE_PLANE)
            plane = static_cast<CZInterfacePlane*>(l);
    }
    ASSERT_NE(window, nullptr);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(window->parent, obj);
    // The stored text carries a trailing blank after "hello". Align argument 1 is expected as
    // TEXT_RIGHT, colour.y comes from colour (1, 0.5, 0) and the length from size.x 300.
    EXPECT_EQ(window->text, "hello ");
    EXPECT_EQ(window->align, TEXT_RIGHT);
    EXPECT_FLOAT_EQ(window->colour.y, 0.5f);
    EXPECT_FLOAT_EQ(window->length, 300.0f);
    // The script's writes to fogged and origin.x appear in the host's record, so the script wrote
    // the plane's fields in place rather than into a copy.
    EXPECT_EQ(plane->Fields().fogged, 1);
    EXPECT_FLOAT_EQ(plane->Fields().origin.x, 7.0f);
    EXPECT_EQ(plane->Fields().enabled, 0);
    // The texture id the script read matches the host record and is not zero, so loading "panel"
    // gave the plane a texture.
    EXPECT_EQ(r[7], plane->Fields().texture_id);
    EXPECT_NE(r[7], 0);
}

TEST_F(ElementsTest, TextWindowCreateTakesTheStringTableText)
{
    WriteFont("lettera", 16);
    scene.string_table.AddEntry("title", Ru("Заголовок"));
    // The creator is called directly with no script. It looks up "title" in the string table, and
    // the window starts with no parent because nothing attached it.
    std::unique_ptr<CZTextWindow> w(TextWindowCreate("title", "lettera", vec3_t(5, 6, 7), vec3_t(400, 30, 0), 24, 2));
    EXPECT_EQ(w->text, std::string(Ru("Заголовок")) + " ");
    EXPECT_FLOAT_EQ(w->x, 5.0f);
    EXPECT_FLOAT_EQ(w->charsize, 24.0f);
    EXPECT_FLOAT_EQ(w->colour.x, 0.0f);
    EXPECT_EQ(w->parent, nullptr);
    // An unknown key is expected to fall back to the key text itself, again with the trailing
    // blank.
    std::unique_ptr<CZTextWindow> other(TextWindowCreate("no such key", "lettera", vec3_t(), vec3_t(10, 1, 0), 1, 0));
    EXPECT_EQ(other->text, "no such key ");
    // Both windows use "lettera", so they share one font record and each holds a reference to it,
    // giving a count of 2.
    EXPECT_EQ(GetFontRecord(w->font)->refcount, 2u);
    EXPECT_EQ(GetFontRecord(w->font)->age, 1 * -1);
}

TEST_F(ElementsTest, ScriptsSeeThePlaneRecordLayouts)
{
    REQUIRE_SCRIPT_COMPILER();
    // A plane and a bare face-plane record filled by the host, read and
    // written by a script through the header's types.
    CZInterfacePlane plane;
    // Fields() is a reference into the plane's record. Each field gets its own value, so a script
    // reading the wrong offset shows a wrong number.
    IFPlaneRecord& ifr = plane.Fields();
    ifr.texture_id = 11;
    ifr.size = vec3_t(1, 2, 3);
    ifr.origin = vec3_t(4, 5, 6);
    ifr.uvorigin = vec3_t(7, 8, 9);
    ifr.uvsize = vec3_t(10, 11, 12);
    ifr.color = vec3_t(13, 14, 15);
    ifr.clamp = vec3_t(16, 17, 18);
    ifr.transparency = 19;
    ifr.enabled = 20;
    ifr.additive = 21;
    ifr.fogged = 22;
    CZLink face;
    // The bare link hands out a non-zero arena address for a script record, and scArenaGet turns
    // that address into a host pointer, used here as an FRPlaneRecord.
    const uint32_t faceAddress = face.TakeScriptRecord();
    ASSERT_NE(faceAddress, 0u);
    FRPlaneRecord& frr = *scArenaGet<FRPlaneRecord>(faceAddress);
    frr.size = vec3_t(31, 32, 33);
    frr.origin = vec3_t(34, 35, 36);
    frr.uvorigin = vec3_t(37, 38, 39);
    frr.uvsize = vec3_t(40, 41, 42);
    frr.color = vec3_t(43, 44, 45);
    frr.transparency = 46;

    Write("layout.scv", R"(#include duravo
int r[40];
void Read(IFPlane* p, FRPlane* f)
{
    r[0] = p->visible; r[1] = p->texture_id;
    r[2] = (int)p->size.x; r[3] = (int)p->origin.y; r[4] = (int)p->uvorigin.z; r[5] = (int)p->uvsize.x;
    r[6] = (int)p->color.y; r[7] = (int)p->clamp.z; r[8] = (int)p->transparency;
    r[9] = p->enabled; r[10] = p->additive; r[11] = p->fogged;
    r[12] = (int)f->size.x; r[13] = (int)f->origin.y; r[14] = (int)f->uvorigin.z; r[15] = (int)f->uvsize.x;
    r[16] = (int)f->color.z; r[17] = (int)f->transparency;
    f->transparency = 0.5;
    p->clamp.x = 99;
}
void ON_NOTIFY(int x) { }
export ON_NOTIFY; export Read; export r;
)");
    CZGameObject* obj = ScriptObject("layout", "layout.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    LogCapture log;
    scInstance* instance = ScriptOf(obj)->instance;
    // Read receives the plane as the host converts it for scripts, and the face record as its raw
    // arena address.
    scCall_Instance(instance, scGet_Symbol(instance, "Read"), ScriptValueOf(&plane), faceAddress);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    const int32_t* r = Ints(ScriptOf(obj), "r", 18);
    ASSERT_NE(r, nullptr);
    // Each expected value traces back to the host's writes: size.x 1, origin.y 5, uvorigin.z 9 and
    // so on through the face fields, up to face transparency 46. visible was never set by the
    // host, so 1 is the plane's own starting value.
    const int32_t want[18] = {1, 11, 1, 5, 9, 10, 14, 18, 19, 20, 21, 22, 31, 35, 39, 40, 45, 46};
    for (int i = 0; i < 18; ++i)
        EXPECT_EQ(r[i], want[i]) << i;
    // The script's two writes land in the host records, the face's transparency and the plane's
    // clamp.x.
    EXPECT_FLOAT_EQ(frr.transparency, 0.5f);
    EXPECT_FLOAT_EQ(ifr.clamp.x, 99.0f);
}
