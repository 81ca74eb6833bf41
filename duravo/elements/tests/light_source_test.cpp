// Light sources and flares: reading, the exact writers, clones and their
// texture references, the spot matrix and cone, the hand-over to the main
// view, and the script functions called from real scripts.
#include "duravo/elements/flare.h"
#include "duravo/elements/light_source.h"
#include "duravo/elements/tests/elements_fixture.h"
#include "duravo/scvr/src/image.h"
#include "duravo/scvr/src/native.h"
#include "duravo/scvr/src/scapi.h"
#include "render/gl_dispatch.h"
#include "render/material_pass.h"
#include "render/render_view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using elements_test::ElementsTest;
using elements_test::LogCapture;
using elements_test::Xml;

namespace {

// Looks up the byte offset of the script global `name` and returns a pointer to `count` 32-bit
// values there, asking for count * 4 bytes, so the test can read an `int r[12]` array after the
// script has run.
const int32_t* Ints(CZScriptController* c, const char* name, uint32_t count)
{
    const int offset = scGet_Symbol(c->instance, name);
    return static_cast<const int32_t*>(scInstance_Global(c->instance, uint32_t(offset), count * 4));
}

// Builds a zeroed message aimed at the object's handle with EM_NOTIFY, which the script tests hand
// to HandleMessage to run the exported ON_NOTIFY.
message Notify(CZGameObject* obj)
{
    message m{};
    m.p_target = obj->Handle();
    m.message_id = EM_NOTIFY;
    return m;
}

// Gives 0 both when no record is found and when the found record carries another GL name, so a
// fully released texture reads as holding no references.
uint32_t RefCount(uint32_t glName)
{
    const TextureRecord* r = g_TextureManager.FindTexture(glName);
    return r && r->glName == glName ? r->refCount : 0u;
}

// A light read from `text` onto an owner with one bone at the origin.
struct LightOn {
    // Members are built in declaration order: owner, then xml parsed from `text`, then light set
    // to nullptr, all before this body creates, attaches and reads the light.
    explicit LightOn(const std::string& text) : xml(text)
    {
        owner.SetBoneCount(1);
        light = new CZLightSource(&owner);
        owner.Attach(light);
        ReadLightSource(light, xml.Root());
    }
    CZGameObject owner;
    Xml xml;
    CZLightSource* light = nullptr;
};

} // namespace

// With no attributes or children every field keeps its default: a point light, radius 0, spread
// 90, no texture names, direction +z and an opaque colour.
TEST_F(ElementsTest, AnEmptyLightIsAPointLightOfNoRadius)
{
    LightOn l("<light_source />");
    EXPECT_EQ(l.light->GetObjectClass(), OBJ_LIGHT_SOURCE);
    EXPECT_EQ(l.light->light_type, LIGHT_POINT);
    EXPECT_EQ(l.light->radius, 0.0f);
    EXPECT_EQ(l.light->spread_angle, 90.0f);
    EXPECT_EQ(l.light->texture, 0u);
    EXPECT_EQ(l.light->flare_texture, 0u);
    EXPECT_FLOAT_EQ(l.light->direction.z, 1.0f);
    EXPECT_EQ(l.light->color[3], 1.0f);
}

// Both texture files exist before reading, so the names resolve to nonzero GL names. light_type 3
// is read as a spot light, cast_shadows 2 comes back as 1, and the integer attribute ig="51" gives
// a green of 51 / 255 = 0.2. Names gather across both objects blocks and the nameless object is
// skipped, so a, b, c are kept and index 2 is "c".
TEST_F(ElementsTest, LightAttributesAndChildrenAreRead)
{
    WriteTexture("spot");
    WriteTexture("glow");
    LightOn l(R"(<light_source owner_bone_id="0" light_type="3" radius="250" spread_angle="200" cast_shadows="2"
        texture="spot" flare_size="4.5" flare="glow" draw_shaft="1">
      <position x="1" y="2" z="3"/><direction x="10" y="0" z="0"/>
      <color r="0.5" ig="51"/><shaft_color r="0.25" g="0.5" b="1" a="0.5"/>
      <objects><object name="a"/><object/><object name="b"/></objects><objects><object name="c"/></objects>
    </light_source>)");
    CZLightSource& s = *l.light;
    EXPECT_EQ(s.light_type, LIGHT_SPOT);
    EXPECT_EQ(s.radius, 250.0f);
    EXPECT_EQ(s.spread_angle, 179.0f); // clamped by the matrix update of a spot light
    EXPECT_EQ(s.cast_shadows, 1);
    EXPECT_EQ(s.flare_size, 4.5f);
    EXPECT_EQ(s.draw_shaft, 1);
    EXPECT_STREQ(s.texture_name, "spot");
    EXPECT_STREQ(s.flare_texture_name, "glow");
    EXPECT_NE(s.texture, 0u);
    EXPECT_NE(s.flare_texture, 0u);
    const TextureRecord* spot = g_TextureManager.FindTexture(s.texture);
    EXPECT_EQ(spot->flags, uint32_t(TEX_CUBE_FACE));
    // The spot texture and the flare texture are loaded with different flags.
    EXPECT_EQ(g_TextureManager.FindTexture(s.flare_texture)->flags, 7u);
    EXPECT_EQ(s.position.y, 2.0f);
    EXPECT_EQ(s.direction.x, 10.0f);
    EXPECT_FLOAT_EQ(s.color[1], 0.2f);
    EXPECT_EQ(s.shaft_color[3], 0.5f);
    ASSERT_EQ(s.ObjectNameCount(), 3u);
    EXPECT_EQ(s.ObjectName(2), "c");
}

TEST_F(ElementsTest, SpreadIsClampedForSpotLightsOnly)
{
    // Only a spot light (type 3) has its spread clamped to 1..179; type 1 and the default point
    // light keep 200 and -5 as read.
    struct Case {
        const char* text;
        float spread;
    } cases[] = {
        {R"(<light_source light_type="3" spread_angle="200"/>)", 179.0f},
        {R"(<light_source light_type="3" spread_angle="-5"/>)", 1.0f},
        {R"(<light_source light_type="1" spread_angle="200"/>)", 200.0f},
        {R"(<light_source spread_angle="-5"/>)", -5.0f},
    };
    for (const Case& c : cases) {
        LightOn l(c.text);
        EXPECT_EQ(l.light->spread_angle, c.spread) << c.text;
    }
}

TEST_F(ElementsTest, SpotMatrixScalesByTheSpread)
{
    // The direction is zeroed, so the matrix depends only on the spread, the radius and the
    // position.
    for (float spread : {1.0f, 90.0f, 179.0f}) {
        LightOn l(R"(<light_source light_type="3" radius="10"><position x="5" y="6" z="7"/>
          <direction x="0" y="0" z="0"/></light_source>)");
        l.light->spread_angle = spread;
        l.light->UpdateMatrix();
        // The x and z scale is tan(90 - spread / 2) in degrees, that is cot(spread / 2): 1 at 90,
        // about 114.6 at 1 and about 0.0087 at 179; y stays 1 and the translation is the position.
        const float s = std::tan((90.0f - spread / 2.0f) * 3.14159f / 180.0f);
        const float* m = l.light->light_matrix.m;
        EXPECT_FLOAT_EQ(m[0], s) << spread;
        EXPECT_FLOAT_EQ(m[5], 1.0f) << spread;
        EXPECT_FLOAT_EQ(m[10], s) << spread;
        EXPECT_FLOAT_EQ(m[12], 5.0f);
        EXPECT_FLOAT_EQ(m[14], 7.0f);
        // The cone: straight ahead (local -Y) is inside, far off its axis is not.
        const plane_t* planes = l.light->spot_frustum.planes;
        // The eye sits at y = 6 and the cone runs along -Y for the radius of 10: y = 1 is 5 ahead
        // and inside, y = 6.5 is behind the eye, and y = -5 is 11 ahead, past the range.
        EXPECT_TRUE(PointInsidePlanes(vec3_t(5.0f, 1.0f, 7.0f), planes)) << spread;
        EXPECT_FALSE(PointInsidePlanes(vec3_t(5.0f, 6.5f, 7.0f), planes)) << spread; // behind
        EXPECT_FALSE(PointInsidePlanes(vec3_t(5.0f, -5.0f, 7.0f), planes)) << spread; // past the range
        // At 5 units ahead the cone's half width is 5 * tan(spread / 2), e.g. 5 at 90 degrees; 90
        // % of it is inside, and 110 % plus a small margin is outside.
        const float halfWidth = 5.0f * std::tan(spread * 3.1415927f / 360.0f);
        EXPECT_TRUE(PointInsidePlanes(vec3_t(5.0f + halfWidth * 0.9f, 1.0f, 7.0f), planes)) << spread;
        EXPECT_FALSE(PointInsidePlanes(vec3_t(5.0f + halfWidth * 1.1f + 0.01f, 1.0f, 7.0f), planes)) << spread;
        EXPECT_FLOAT_EQ(l.light->spot_frustum.eye.y, 6.0f);
    }
}

TEST_F(ElementsTest, LightWriterIsExactAndReadsBack)
{
    WriteTexture("glow");
    LightOn l(R"(<light_source light_type="2" radius="12.5" flare_size="3" flare="glow" draw_shaft="1">
      <position x="1" y="2" z="3"/><objects><object name="hut"/></objects></light_source>)");
    // Numbers are written with four decimals and each child element ends in "\n\r". The texture
    // attribute is left out when there is no texture name.
    const std::string text = l.light->WriteXml();
    // The shaft colour is written here, where draw_shaft is 1, but not for the bare light below;
    // the direction shows its default 0, 0, 1.
    EXPECT_EQ(text,
              "<light_source owner_bone_id=\"0\" light_type=\"2\" radius=\"12.5000\" spread_angle=\"90.0000\" "
              "cast_shadows=\"0\" draw_shaft=\"1\" flare_size=\"3.0000\" flare=\"glow\" >"
              "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
              "<direction x=\"0.0000\" y=\"0.0000\" z=\"1.0000\" />\n\r"
              "<color r=\"1.0000\" g=\"1.0000\" b=\"1.0000\" a=\"1.0000\" />\n\r"
              "<shaft_color r=\"1.0000\" g=\"1.0000\" b=\"1.0000\" a=\"1.0000\" />\n\r"
              "<objects>\n\r<object name=\"hut\" />\n\r</objects>\n\r"
              "</light_source>\n\r");
    // Reading the written text and writing it again must give the same bytes, so the writer and
    // the reader agree on every attribute they share.
    LightOn again(text);
    EXPECT_EQ(again.light->WriteXml(), text);
    EXPECT_STREQ(again.light->flare_texture_name, "glow");

    LightOn bare("<light_source/>");
    const std::string plain = bare.light->WriteXml();
    EXPECT_EQ(plain.find("texture="), std::string::npos);
    EXPECT_EQ(plain.find("flare="), std::string::npos);
    EXPECT_EQ(plain.find("shaft_color"), std::string::npos);
}

TEST_F(ElementsTest, LightCloneHoldsItsOwnTextureReferences)
{
    WriteTexture("spot");
    WriteTexture("glow");
    LightOn l(R"(<light_source light_type="3" texture="spot" flare="glow" flare_size="2" draw_shaft="1" radius="9">
      <objects><object name="x"/></objects></light_source>)");
    // Reading took exactly one reference on each texture.
    const uint32_t spot = l.light->texture, glow = l.light->flare_texture;
    EXPECT_EQ(RefCount(spot), 1u);
    EXPECT_EQ(RefCount(glow), 1u);
    {
        // The clone reuses the same GL names and takes one more reference on each. It keeps the
        // radius but starts with no parent, no shaft and no object names.
        std::unique_ptr<CZLink> copy(l.light->Clone());
        auto* c = static_cast<CZLightSource*>(copy.get());
        EXPECT_EQ(c->parent, nullptr);
        EXPECT_EQ(c->texture, spot);
        EXPECT_EQ(c->flare_texture, glow);
        EXPECT_EQ(c->radius, 9.0f);
        EXPECT_EQ(c->draw_shaft, 0);
        EXPECT_EQ(c->ObjectNameCount(), 0u);
        EXPECT_EQ(RefCount(spot), 2u);
        EXPECT_EQ(RefCount(glow), 2u);
    }
    // The copy gave back what it took; the original still holds its own.
    EXPECT_EQ(RefCount(spot), 1u);
    EXPECT_EQ(RefCount(glow), 1u);
    // LinkDelete releases the original's references, so both counts fall to 0 and the records no
    // longer answer to these names.
    l.light->LinkDelete();
    EXPECT_EQ(RefCount(spot), 0u);
    EXPECT_EQ(RefCount(glow), 0u);
}

TEST_F(ElementsTest, ObjectNamesStopAtSixtyFour)
{
    // 70 names are offered. The first 64 are kept, so the last one kept is o63, and the overflow
    // is logged.
    std::string text = "<light_source><objects>";
    for (int i = 0; i < 70; ++i)
        text += "<object name=\"o" + std::to_string(i) + "\"/>";
    text += "</objects></light_source>";
    LogCapture log;
    LightOn l(text);
    EXPECT_EQ(l.light->ObjectNameCount(), 64u);
    EXPECT_EQ(l.light->ObjectName(63), "o63");
    EXPECT_NE(log.Text().find("more than 64 object names"), std::string::npos);
}

TEST_F(ElementsTest, LightsJoinTheMainView)
{
    // The main view has to exist before the lights update, since they register themselves with it
    // during Update.
    g_Renderer.mainView = new CZRenderView("main_render_target");
    CZRenderView& view = *g_Renderer.mainView;
    LightOn sun(R"(<light_source light_type="0"><color r="0.9" g="0.8" b="0.7"/></light_source>)");
    LightOn dark("<light_source/>");
    LightOn lamp(R"(<light_source radius="100" flare_size="2"><position x="4" y="0" z="0"/></light_source>)");
    auto* named = new CZGameObject;
    named->SetName("hut");
    named->SetBoneCount(1);
    // The object is added to the scene so its name can be found when the light below resolves its
    // object names.
    scene.Add(named, ADD_DYNAMIC);
    LightOn only(R"(<light_source radius="5"><objects><object name="hut"/><object name="none"/></objects>
      </light_source>)");
    // The sun (type 0) becomes the view's global light with its colour. The dark light, with
    // radius 0, is not counted, so lamp and only make the two local lights. Lamp's inverse radius
    // is 1 / 100 = 0.01.
    sun.light->Update(10);
    dark.light->Update(10);
    lamp.light->Update(10);
    only.light->Update(10);
    EXPECT_EQ(view.globalLight.light, sun.light);
    EXPECT_FLOAT_EQ(view.globalLightColor.y, 0.8f);
    ASSERT_EQ(view.lightCount, 2);
    EXPECT_EQ(view.lights[0].light, lamp.light);
    EXPECT_FLOAT_EQ(view.lights[0].inverseRadius, 0.01f);
    EXPECT_FLOAT_EQ(view.lights[0].position.x, 4.0f);
    // Only lamp, the one light here with a flare_size, is queued as a draw item.
    EXPECT_EQ(view.DrawItemCount(), 1);
    EXPECT_EQ(ResolveLink(view.DrawItemHandle(0)), lamp.light);
    // Both names take a slot: "hut" resolves to the scene object and "none" leaves a null entry,
    // so the count stays 2.
    EXPECT_EQ(only.light->lit_object_count, 2u);
    EXPECT_EQ(only.light->lit_objects[0], named);
    EXPECT_EQ(only.light->lit_objects[1], nullptr);
    // The global view is deleted and cleared so later tests start without one.
    delete g_Renderer.mainView;
    g_Renderer.mainView = nullptr;
}

TEST_F(ElementsTest, FlareReadsWritesAndClones)
{
    WriteTexture("glow");
    CZGameObject owner;
    owner.SetBoneCount(1);
    // The flare is read several times in a row; each read overwrites the fields that the element
    // names.
    auto* f = new CZFlare(&owner);
    owner.Attach(f);
    Xml empty("<flare/>");
    ReadFlare(f, empty.Root());
    EXPECT_EQ(f->GetObjectClass(), OBJ_FLARE);
    EXPECT_EQ(f->size, 10.0f);
    EXPECT_EQ(f->texture, 0u);
    EXPECT_EQ(f->enabled, 1);

    struct Case {
        const char* value;
        uint8_t noRotate;
    } cases[] = {{"1", 1}, {"0", 0}, {"-1", 0}, {"yes", 0}};
    for (const Case& c : cases) {
        Xml x(std::string("<flare no_rotate=\"") + c.value + "\"/>");
        ReadFlare(f, x.Root());
        EXPECT_EQ(f->no_rotate, c.noRotate) << c.value;
    }

    Xml full(R"(<flare owner_bone_id="0" texture="glow" size="2.5" no_rotate="1"><position x="1" y="2" z="3"/>
      <color r="1" g="0.5" b="0.25"/></flare>)");
    ReadFlare(f, full.Root());
    const std::string text = f->WriteXml();
    // The writer leaves no_rotate out, so the flare read back from this text has it at 0 even
    // though f has it at 1.
    EXPECT_EQ(text, "<flare owner_bone_id=\"0\" size=\"2.5000\" texture=\"glow\" >"
                    "<position x=\"1.0000\" y=\"2.0000\" z=\"3.0000\" />\n\r"
                    "<color r=\"1.0000\" g=\"0.5000\" b=\"0.2500\" a=\"1.0000\" />\n\r"
                    "</flare>\n\r");
    CZFlare back;
    Xml again(text);
    ReadFlare(&back, again.Root());
    EXPECT_EQ(back.WriteXml(), text);
    EXPECT_EQ(back.no_rotate, 0); // not written
    const uint32_t glow = f->texture;
    // Two references: one held by f from the full read, one by back from reading the written text.
    EXPECT_EQ(RefCount(glow), 2u);
    {
        // The clone takes a third reference and does not copy no_rotate; destroying it brings the
        // count back to 2.
        std::unique_ptr<CZLink> copy(f->Clone());
        auto* c = static_cast<CZFlare*>(copy.get());
        EXPECT_EQ(c->texture, glow);
        EXPECT_EQ(c->size, 2.5f);
        EXPECT_EQ(c->no_rotate, 0);
        EXPECT_EQ(RefCount(glow), 3u);
    }
    EXPECT_EQ(RefCount(glow), 2u);
}

TEST_F(ElementsTest, FlaresJoinTheDrawListOnlyWithRFlares)
{
    // The console variable is registered only when no earlier test has done so.
    if (!g_Console.FindVar("r_flares"))
        g_Console.AddFloatVar("r_flares", 1.0f, "draw light flares");
    g_Renderer.mainView = new CZRenderView("main_render_target");
    CZFlare f;
    // Render queues a flare once for each view stamp: a second call with the same stamp adds
    // nothing, and with a new stamp and r_flares at 0 nothing is queued.
    g_Renderer.mainView->stamp = 5;
    f.Render(nullptr);
    f.Render(nullptr); // once a frame
    EXPECT_EQ(g_Renderer.mainView->DrawItemCount(), 1);
    g_Renderer.mainView->ClearDrawItems();
    g_Renderer.mainView->stamp = 6;
    g_Console.FindVar("r_flares")->value = 0.0f;
    f.Render(nullptr);
    EXPECT_EQ(g_Renderer.mainView->DrawItemCount(), 0);
    g_Console.FindVar("r_flares")->value = 1.0f;
    // A disabled flare's Update drops its visibility straight to 0 instead of fading it.
    f.visibility = 0.5f;
    f.enabled = 0;
    f.Update(7);
    EXPECT_EQ(f.visibility, 0.0f);
    delete g_Renderer.mainView;
    g_Renderer.mainView = nullptr;
}

TEST_F(ElementsTest, LightFlareAndEmitterFunctionsMatchTheirDeclarations)
{
    REQUIRE_SCRIPT_COMPILER();
    // never() is compiled but never run. It names each of the ten light functions, the two flare
    // functions and the two emitter functions, which gives the 14 imports counted below.
    const char* text = R"(#include duravo
void never()
{
    vec3_t v; float f; LIGHT_SOURCE* l; FLARE* fl; PART_EMITTER* e;
    l->SetColor(1, 1, 1, 1); l->SetDirection(v); l->SetPosition(v); l->SetRadius(1); l->SetSpreadAngle(1);
    l->GetColor(f, f, f); l->GetDirection(v); l->GetPosition(v); l->GetRadius(); l->GetSpreadAngle();
    fl->SetEnabled(true); fl->GetEnabled();
    e->Reset(); e->SetNeedPart(3);
}
)";
    scScript* image = scCompile_Text(text);
    ASSERT_NE(image, nullptr) << g_scErrorMsg << "\n> " << g_scErrorLine;
    int checked = 0;
    for (const scImportEntry& e : image->imports) {
        uint32_t word = 0;
        ASSERT_TRUE(scFind_External_Symbol(e.name.c_str(), &word)) << e.name;
        const scHostFunction* fn = scFind_Host_Function(word);
        ASSERT_NE(fn, nullptr) << e.name;
        // Each import's argument size in bytes must match the host function's word count times 4,
        // so a declaration and its host function cannot disagree on their arguments.
        EXPECT_EQ(e.second, fn->words * 4) << e.name;
        ++checked;
    }
    scFree_Script(image);
    EXPECT_EQ(checked, 14);
}

TEST_F(ElementsTest, ScriptsDriveLightsAndFlares)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("lights.scv", R"(#include duravo
int r[12];
void ON_NOTIFY(int x)
{
    LIGHT_SOURCE* l = (LIGHT_SOURCE*)((LINK*)self)->GetChild();
    FLARE* f = (FLARE*)((LINK*)l)->GetChild();
    float cr; float cg; float cb;
    l->SetColor(0.25, 0.5, 0.75, 0.1);
    l->GetColor(cr, cg, cb);
    r[0] = (int)(cr * 100); r[1] = (int)(cg * 100); r[2] = (int)(cb * 100);
    vec3_t p; p.Assign(1, 2, 3);
    l->SetPosition(p);
    vec3_t q;
    l->GetPosition(q);
    r[3] = (int)q.y;
    vec3_t d; d.Assign(10, 20, 30);
    l->SetDirection(d);
    vec3_t e;
    l->GetDirection(e);
    r[4] = (int)e.z;
    l->SetRadius(50);
    r[5] = (int)l->GetRadius();
    l->SetSpreadAngle(30);
    r[6] = (int)l->GetSpreadAngle();
    r[7] = f->GetEnabled();
    f->SetEnabled(false);
    r[8] = f->GetEnabled();
}
export ON_NOTIFY; export r;
)");
    // The light is attached before the flare. The script reaches the light as the object's child
    // and the flare as the light's child.
    CZGameObject* obj = ScriptObject("lamp", "lights.scv");
    auto* light = new CZLightSource(obj);
    obj->Attach(light);
    auto* flare = new CZFlare(obj);
    obj->Attach(flare);
    // Visibility starts at 1 so that the later 0 shows SetEnabled(false) clearing it.
    flare->visibility = 1.0f;
    ASSERT_NE(ScriptOf(obj), nullptr);
    LogCapture log;
    message m = Notify(obj);
    ScriptOf(obj)->HandleMessage(&m);
    const std::string text = log.Text();
    // "rror" catches both "Error" and "error" in the log.
    EXPECT_EQ(text.find("rror"), std::string::npos) << text;
    EXPECT_EQ(text.find("Invalid"), std::string::npos) << text;
    EXPECT_EQ(text.find("not available yet"), std::string::npos) << text;
    const int32_t* r = Ints(ScriptOf(obj), "r", 12);
    ASSERT_NE(r, nullptr);
    // The script stored each colour times 100, so 0.25, 0.5 and 0.75 read as 25, 50 and 75.
    // GetColor returns only three channels, so the alpha of 0.1 is checked on the light itself.
    EXPECT_EQ(r[0], 25);
    EXPECT_EQ(r[1], 50);
    EXPECT_EQ(r[2], 75);
    EXPECT_EQ(r[3], 2);
    // The direction comes back as set (z = 30, not normalised), and the spread of 30 is kept since
    // this is a point light.
    EXPECT_EQ(r[4], 30);
    EXPECT_EQ(r[5], 50);
    EXPECT_EQ(r[6], 30);
    EXPECT_EQ(r[7], 1);
    EXPECT_EQ(r[8], 0);
    EXPECT_FLOAT_EQ(light->color[3], 0.1f);
    EXPECT_EQ(flare->enabled, 0);
    EXPECT_EQ(flare->visibility, 0.0f); // gone at once
}

namespace {

float g_fakeDepth = 1.0f;
int g_depthReads = 0;
// Counts the depth reads and answers each with g_fakeDepth as one float. It is put into g_GL for
// the visibility test and the original pointer is restored afterwards.
void FakeReadPixels(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void* out)
{
    ++g_depthReads;
    *static_cast<float*>(out) = g_fakeDepth;
}

} // namespace

TEST_F(ElementsTest, FlareVisibilityFadesPerMillisecond)
{
    // Each millisecond moves the visibility by 0.0033, within 0..1.
    EXPECT_FLOAT_EQ(StepFlareVisibility(0.0f, true, 100.0f), 0.33f);
    // 100 ms moves the visibility by 0.33: from 0.9 it clamps at 1, from 0.2 it clamps at 0.
    EXPECT_FLOAT_EQ(StepFlareVisibility(0.9f, true, 100.0f), 1.0f);
    EXPECT_FLOAT_EQ(StepFlareVisibility(0.2f, false, 100.0f), 0.0f);

    g_Renderer.mainView = new CZRenderView("main_render_target");
    CZRenderView& view = *g_Renderer.mainView;
    // The eye at the origin looking down -z: 90 degrees, near 1, far 1000.
    mat4_t proj;
    // The standard perspective terms for near 1 and far 1000: -(far + near) / (far - near), -1
    // into w, and -2 * far * near / (far - near).
    proj.m[10] = -1001.0f / 999.0f;
    proj.m[11] = -1.0f;
    proj.m[14] = -2000.0f / 999.0f;
    proj.m[15] = 0.0f;
    view.viewProjection = proj;
    ExtractFrustumPlanes(view.frustum, proj);
    g_Renderer.eyePosition[0] = g_Renderer.eyePosition[1] = g_Renderer.eyePosition[2] = 0.0f;
    // The real read function is kept so it can be put back at the end.
    auto readPixels = g_GL.glReadPixels;
    g_GL.glReadPixels = &FakeReadPixels;

    CZFlare flare;
    flare.position = vec3_t(0.0f, 0.0f, -100.0f);
    view.AddDrawItem(flare.Handle());
    // The frame times are not advanced, so each call below steps by the same 100 ms.
    g_LastFrameTime = 1000;
    g_FrameTime = 1100; // frames of 100 ms
    g_fakeDepth = 1.0f;  // nothing in front
    const float up[4] = {0.33f, 0.66f, 0.99f, 1.0f};
    // With depth 1.0 the flare climbs 0.33, 0.66, 0.99 and then clamps at 1.0.
    for (float expected : up) {
        UpdateFlareVisibility(&view);
        EXPECT_NEAR(flare.visibility, expected, 1e-5f);
    }
    g_fakeDepth = 0.5f; // something nearer hides it: gone within about 300 ms
    // With depth 0.5 it falls from 1.0 by 0.33 each call until it clamps at 0. Each call here
    // reads depth once, so there are 4 + 4 = 8 reads.
    const float down[4] = {0.67f, 0.34f, 0.01f, 0.0f};
    for (float expected : down) {
        UpdateFlareVisibility(&view);
        EXPECT_NEAR(flare.visibility, expected, 1e-5f);
    }
    EXPECT_EQ(g_depthReads, 8);
    // The point just in front of the depth read is seen; just behind, not.
    const float z = FlareWindowDepth(0.982f, 100.0f);
    EXPECT_LT(z, 0.991f);
    EXPECT_GT(z, 0.990f);

    // Outside the view it fades without a read; nearer than 1 it is 0 at once.
    flare.visibility = 1.0f;
    // At z = +100 the flare is behind the eye and fades by 0.33 with no depth read. At z = -0.5 it
    // is nearer than the near plane of 1 and drops to 0 at once; the read count stays at 8.
    flare.position = vec3_t(0.0f, 0.0f, 100.0f);
    UpdateFlareVisibility(&view);
    EXPECT_NEAR(flare.visibility, 0.67f, 1e-5f);
    flare.position = vec3_t(0.0f, 0.0f, -0.5f);
    UpdateFlareVisibility(&view);
    EXPECT_EQ(flare.visibility, 0.0f);
    EXPECT_EQ(g_depthReads, 8);

    g_GL.glReadPixels = readPixels;
    delete g_Renderer.mainView;
    g_Renderer.mainView = nullptr;
}
