// Particle emitters and emission meshes: the first particles of a seeded
// emitter against the spawn formula, the spawn budget, fading, the
// emitter-wide factors, sorting, the exact writer, clones, the script
// functions, and weighted triangle choice with the checks of ".emit" files.
#include "core/random.h"
#include "duravo/elements/emit_geometry.h"
#include "duravo/elements/particle_emitter.h"
#include "duravo/elements/tests/elements_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

using elements_test::ElementsTest;
using elements_test::LogCapture;
using elements_test::Xml;

namespace {

// The engine's generator, replayed by the test.
struct Replay {
    // A linear congruential step; Next returns bits 16..30 of the new seed, a value from 0 to
    // 32767.
    uint32_t seed;
    explicit Replay(uint32_t s) : seed(s) {}
    int Next()
    {
        seed = seed * 214013u + 2531011u;
        return int((seed >> 16) & 0x7FFF);
    }
    // Maps a draw onto about -1..1: 0 gives -1, and 32767 gives 16384 / 16383, just over 1.
    float V() { return float(Next() - 16383) / 16383.0f; }
};

struct EmitterOn {
    // Same order as for the lights: the owner gets one bone, then the emitter is created, attached
    // and read from the parsed text.
    explicit EmitterOn(const std::string& text) : xml(text)
    {
        owner.SetBoneCount(1);
        emitter = new CZParticleEmitter(&owner);
        owner.Attach(emitter);
        ReadParticleEmitter(emitter, xml.Root());
    }
    CZGameObject owner;
    Xml xml;
    CZParticleEmitter* emitter = nullptr;
};

// A particle counts as alive while its alpha is above 0; the whole pool is scanned, alive or not.
int Alive(CZParticleEmitter& e)
{
    int n = 0;
    for (int i = 0; i < e.ParticleCount(); ++i)
        n += e.Particles()[i].a > 0.0f ? 1 : 0;
    return n;
}

} // namespace

TEST_F(ElementsTest, SeededEmitterSpawnsByTheFormula)
{
    EmitterOn on(R"(<particle_emitter lifetime="1000" particle_count="4" particle_per_second="10" spread_by_time="0.2">
      <initial_state x="1" y="2" z="3" dx="0.01" dz="0.02" r="0.5" g="0.5" b="0.5" a="1" size="4" dsize="0.001"/>
      <variations x="1" y="2" z="0.5" dx="0.01" dy="0.01" dz="0.01" r="0.25" size="2"/>
    </particle_emitter>)");
    CZParticleEmitter& e = *on.emitter;
    // Seeding the engine's generator with 77 lets Replay draw the same values the emitter used.
    EngineRandSeed(77);
    // The first update spreads spread_by_time * rate = 0.2 * 10 = 2 particles over the 500 ms,
    // giving ages 500 and 250.
    e.Update(500);
    // Two particles (0.2 s x 10 per second), aged 500 and 250 ms.
    ASSERT_EQ(Alive(e), 2);
    Replay rnd(77);
    const uint32_t ages[2] = {500, 250};
    for (int k = 0; k < 2; ++k) {
        // Each particle consumes 18 draws in order. Draws 0..2 vary the position, 3..5 the
        // velocity, 6 the red and 14 the size.
        float v[18];
        for (float& x : v)
            x = rnd.V();
        const float x = 1 + v[0] * 1, y = 2 + v[1] * 2, z = 3 + v[2] * 0.5f;
        const float dx = 0.01f + v[3] * 0.01f, dy = 0 + v[4] * 0.01f, dz = 0.02f + v[5] * 0.01f;
        const float r = 0.5f + v[6] * 0.25f;
        const float size = 4 + v[14] * 2;
        const float t = float(ages[k]);
        const CZParticle& p = e.Particles()[k];
        // Position and size are advanced by age times their rate. Both particles are born at 500,
        // and each dies at 500 + lifetime - age, that is 1000 and 1250.
        EXPECT_FLOAT_EQ(p.x, x + t * dx) << k;
        EXPECT_FLOAT_EQ(p.y, y + t * dy) << k;
        EXPECT_FLOAT_EQ(p.z, z + t * dz) << k;
        EXPECT_FLOAT_EQ(p.dz, dz) << k;
        EXPECT_FLOAT_EQ(p.r, r) << k;
        EXPECT_FLOAT_EQ(p.size, size + t * 0.001f) << k;
        EXPECT_EQ(p.birth, 500u);
        EXPECT_EQ(p.death, 500u + 1000u - ages[k]);
    }
    EXPECT_EQ(e.Particles()[2].a, 0.0f);
}

TEST_F(ElementsTest, SpawnBudgetCarriesItsFraction)
{
    // At 10 per second a particle is due every 100 ms. spread_by_time 0 means the first update at
    // 16 ms emits none.
    EmitterOn on(R"(<particle_emitter lifetime="100000" particle_count="64" particle_per_second="10" spread_by_time="0">
      <initial_state a="1" size="1"/></particle_emitter>)");
    CZParticleEmitter& e = *on.emitter;
    e.Update(16);
    EXPECT_EQ(Alive(e), 0);
    std::vector<int> frames;
    int before = 0;
    for (int f = 2; f <= 40; ++f) {
        e.Update(uint32_t(16 * f));
        const int now = Alive(e);
        if (now != before)
            frames.push_back(f);
        before = now;
    }
    ASSERT_GE(frames.size(), 5u);
    for (size_t i = 1; i < frames.size(); ++i) {
        const int gap = frames[i] - frames[i - 1];
        // With 16 ms frames each frame adds 0.16 of a particle, one every 6.25 frames. Because the
        // leftover fraction is carried, spawns fall 6 or 7 frames apart.
        EXPECT_TRUE(gap == 6 || gap == 7) << gap;
    }
}

TEST_F(ElementsTest, FirstUpdateSpreadsAndNeedPartSteersEmission)
{
    EmitterOn on(R"(<particle_emitter lifetime="1000" particle_count="32" particle_per_second="10" spread_by_time="2">
      <initial_state a="1" size="1"/></particle_emitter>)");
    CZParticleEmitter& e = *on.emitter;
    // The first update emits 2 s * 10 = 20 particles. Their ages step by 100 / 20 = 5 ms, from 100
    // for the first down to 5 for the last.
    e.Update(100);
    EXPECT_EQ(Alive(e), 20);
    // Aged evenly over the elapsed time: births equal, deaths spread.
    EXPECT_EQ(e.Particles()[0].death, 100u + 1000u - 100u);
    EXPECT_EQ(e.Particles()[19].death, 100u + 1000u - 5u);

    // A negative need stops emission. By 2200 every living particle has died and none is replaced.
    e.SetNeedPart(-1000);
    e.Update(2200);
    EXPECT_EQ(Alive(e), 0); // the living ones ran out, none came back
    // A need of 5 gives exactly five particles on the next update.
    e.SetNeedPart(5);
    e.Update(2216);
    EXPECT_EQ(Alive(e), 5);
    // Reset sets last_time to 0 and brings the whole pool of 32 back to life.
    e.Reset();
    EXPECT_EQ(e.last_time, 0u);
    EXPECT_EQ(Alive(e), 32);
}

TEST_F(ElementsTest, FadeFollowsTheLifeAndNeverDividesByZero)
{
    EmitterOn on(R"(<particle_emitter lifetime="1000" particle_count="1" use_fade_in="1" spread_by_time="0.1"
        particle_per_second="10"><initial_state a="1" size="1"/></particle_emitter>)");
    CZParticleEmitter& e = *on.emitter;
    // use_fade_in sets the fade in to the first 0.3 of the life and the fade out to start at 0.7
    // of it.
    EXPECT_FLOAT_EQ(e.fade_in, 0.3f);
    EXPECT_FLOAT_EQ(e.fade_out, 0.7f);
    e.Update(1000); // born and stepped through its whole first 1000 ms
    e.Particles()[0].birth = 1000;
    e.Particles()[0].death = 2000;
    struct Case {
        uint32_t time;
        float fade;
    } cases[] = {{1150, 0.5f}, {1500, 1.0f}, {1850, 0.5f}};
    // last_time is set to the previous time before each step, so each Update covers only the gap
    // since the last case.
    uint32_t last = 1000;
    for (const Case& c : cases) {
        e.last_time = last;
        e.Update(c.time);
        last = c.time;
        // Life runs 1000..2000. At 1150, 0.15 of the life is half of the 0.3 fade in, giving 0.5;
        // at 1850, (1 - 0.85) / 0.3 = 0.5.
        EXPECT_NEAR(e.Particles()[0].fade, c.fade, 1e-4f) << c.time;
    }

    // A lifetime of 0 would give a life of zero length; the fade must stay finite anyway.
    EmitterOn zero(R"(<particle_emitter lifetime="0" particle_count="2" use_fade_in="1" fade_out="1"
        particle_per_second="1000" spread_by_time="1"><initial_state a="1" size="1"/></particle_emitter>)");
    zero.emitter->Update(10);
    zero.emitter->Update(20);
    for (int i = 0; i < 2; ++i)
        EXPECT_TRUE(std::isfinite(zero.emitter->Particles()[i].fade)) << i;
    zero.emitter->fade_in = 0.0f;
    zero.emitter->fade_out = 1.0f;
    CZParticle& p = zero.emitter->Particles()[0];
    p.birth = 0, p.death = 100, p.a = 1, p.size = 1;
    zero.emitter->last_time = 20;
    zero.emitter->lifetime = 200;
    // The particle died at 100, with fade_in 0, and is stepped again at 150; its fade must still
    // be a finite number.
    zero.emitter->Update(150); // past its death time, once more stepped
    EXPECT_TRUE(std::isfinite(p.fade));
}

TEST_F(ElementsTest, MultiplyFactorsAdvanceOncePerUpdate)
{
    EmitterOn on(R"(<particle_emitter lifetime="100000" particle_count="10" particle_per_second="100"
        spread_by_time="1"><initial_state a="1" size="1"/><multiply dr="0.001" dsize="0.002"/></particle_emitter>)");
    CZParticleEmitter& e = *on.emitter;
    // A second of spread at 100 per second would be 100 particles, but the pool holds only 10.
    e.Update(50);
    ASSERT_EQ(Alive(e), 10);
    const float r = e.multiply.r, size = e.multiply.size;
    // The 100 ms between updates adds 100 * 0.001 = 0.1 to the red factor and 100 * 0.002 = 0.2 to
    // the size factor.
    e.Update(150);
    EXPECT_FLOAT_EQ(e.multiply.r, r + 0.1f);
    EXPECT_FLOAT_EQ(e.multiply.size, size + 0.2f);
}

TEST_F(ElementsTest, QuadsAreSortedFarToNear)
{
    EmitterOn on(R"(<particle_emitter particle_count="5"/>)");
    CZParticleEmitter& e = *on.emitter;
    const float z[5] = {-10, -50, -20, -40, -30};
    for (int i = 0; i < 5; ++i) {
        CZParticle& p = e.Particles()[i];
        p = CZParticle{};
        p.z = z[i];
        p.a = 1, p.size = 1, p.fade = 1, p.cosine = 1, p.stretch = 1;
    }
    e.Particles()[2].a = 0; // not drawn
    mat4_t identity;
    // The view is the identity, so depth is the particle's own z; the dead particle 2 is skipped,
    // leaving 4 quads.
    ASSERT_EQ(e.BuildQuads(identity), 4);
    // Quads in pool order: 0 (10), 1 (50), 2 = particle 3 (40), 3 = particle 4 (30).
    const uint16_t expected[4] = {1, 2, 3, 0};
    for (int j = 0; j < 4; ++j)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(e.Indices()[size_t(j * 4 + c)], expected[j] * 4 + c) << j;
    // A quad's corners: (cos, sin k), (sin, -cos k), ... times the size.
    EXPECT_FLOAT_EQ(e.Vertices()[0].x, 1.0f);
    EXPECT_FLOAT_EQ(e.Vertices()[1].y, -1.0f);
    EXPECT_FLOAT_EQ(e.Vertices()[0].z, -10.0f);
}

TEST_F(ElementsTest, EmitterWriterIsExactAndReadsBack)
{
    WriteTexture("smoke");
    EmitterOn on(R"(<particle_emitter parent_bone_id="0" texture="smoke" grav_z="0.0001" lifetime="1500"
        emitter_type="4" particle_count="8" particle_per_second="20" use_fade_in="1" spread_by_time="3">
      <multiply r="0.5"/><initial_state z="2" a="1" size="5"/><variations x="1"/></particle_emitter>)");
    const std::string text = on.emitter->WriteXml();
    // The emitter writes eight decimals, unlike the four of the lights and flares, and every
    // multiply factor is written, defaults included.
    const std::string zeros12 = "r=\"0.50000000\" g=\"1.00000000\" b=\"1.00000000\" a=\"1.00000000\" "
                                "dr=\"0.00000000\" dg=\"0.00000000\" db=\"0.00000000\" da=\"0.00000000\" "
                                "size=\"1.00000000\" dsize=\"0.00000000\" rotation=\"1.00000000\" "
                                "rotation_speed=\"0.00000000\" ";
    EXPECT_EQ(text.substr(0, text.find("<multiply")),
              "<particle_emitter parent_bone_id=\"0\" texture=\"smoke\" grav_x=\"0.00000000\" grav_y=\"0.00000000\" "
              "grav_z=\"0.00010000\" lifetime=\"1500\" emitter_type=\"4\" particle_count=\"8\" "
              "particle_per_second=\"20.00000000\" >\n\r");
    EXPECT_NE(text.find("<multiply " + zeros12 + "/>\n\r<initial_state x=\"0.00000000\" y=\"0.00000000\" "
                        "z=\"2.00000000\" "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<variations x=\"1.00000000\" "), std::string::npos);
    // The closing tag plus "\n\r" is 19 + 2 = 21 characters.
    EXPECT_EQ(text.substr(text.size() - 21), "</particle_emitter>\n\r");

    EmitterOn back(text);
    EXPECT_EQ(back.emitter->WriteXml(), text);
    // The fade settings and spread_by_time are not written, so the copy read back has use_fade_in
    // 0 and spread_by_time 1.
    EXPECT_EQ(back.emitter->use_fade_in, 0); // fade settings are not written
    EXPECT_EQ(back.emitter->spread_by_time, 1.0f);
    EXPECT_EQ(back.emitter->ParticleCount(), 8);
}

TEST_F(ElementsTest, ParticleCountLimitsAndClones)
{
    WriteTexture("smoke");
    EmitterOn on(R"(<particle_emitter texture="smoke" particle_count="16384" use_fade_in="1"/>)");
    EXPECT_EQ(on.emitter->ParticleCount(), 16384);
    Xml over(R"(<particle_emitter particle_count="16385"/>)");
    // 16384 is accepted. A count of 16385 or -4 leaves the pool as it was, and the negative count
    // is logged.
    ReadParticleEmitter(on.emitter, over.Root());
    EXPECT_EQ(on.emitter->ParticleCount(), 16384);
    {
        LogCapture log;
        Xml negative(R"(<particle_emitter particle_count="-4"/>)");
        ReadParticleEmitter(on.emitter, negative.Root());
        EXPECT_EQ(on.emitter->ParticleCount(), 16384);
        EXPECT_NE(log.Text().find("particle count of -4 is refused"), std::string::npos);
    }
    const uint32_t texture = uint32_t(on.emitter->texture);
    EXPECT_EQ(g_TextureManager.FindTexture(texture)->refCount, 1u);
    {
        // The clone copies the count and the fade settings and takes its own texture reference,
        // which it gives back when destroyed.
        std::unique_ptr<CZLink> copy(on.emitter->Clone());
        auto* c = static_cast<CZParticleEmitter*>(copy.get());
        EXPECT_EQ(c->ParticleCount(), 16384);
        EXPECT_EQ(c->use_fade_in, 1);
        EXPECT_FLOAT_EQ(c->fade_in, 0.3f);
        EXPECT_EQ(g_TextureManager.FindTexture(texture)->refCount, 2u);
    }
    EXPECT_EQ(g_TextureManager.FindTexture(texture)->refCount, 1u);
}

// ---- Emission meshes ------------------------------------------------------------------------

namespace {

// Triangles side by side along x, normals up, with the given weights.
std::vector<uint8_t> Strip(const std::vector<float>& weights)
{
    std::vector<vec3_t> p, n;
    for (size_t i = 0; i < weights.size(); ++i) {
        // Triangle i has the points (10i, 0), (10i + 10, 0) and (10i + 10, 10), so inside it y
        // stays at or below x - 10i.
        const float x = float(i) * 10.0f;
        p.insert(p.end(), {vec3_t(x, 0, 0), vec3_t(x + 10, 0, 0), vec3_t(x + 10, 10, 0)});
        n.insert(n.end(), 3, vec3_t(0, 0, 1));
    }
    return WriteEmitFile(p, n, weights);
}

std::vector<int> Picks(const EmitGeometry& g, int draws)
{
    // counts[i] is how often triangle i was picked in `draws` draws.
    std::vector<int> counts(size_t(g.count), 0);
    for (int i = 0; i < draws; ++i)
        ++counts[size_t(PickEmitTriangle(g))];
    return counts;
}

} // namespace

TEST_F(ElementsTest, TrianglesArePickedByWeight)
{
    EngineRandSeed(5);
    EmitGeometry g;
    std::vector<uint8_t> bytes = Strip({1, 3});
    ASSERT_TRUE(ParseEmitFile(g, bytes.data(), bytes.size(), "two"));
    // Weights 1 and 3 give a total of 4, so about 1 / 4 and 3 / 4 of the picks.
    EXPECT_EQ(g.total, 4.0f);
    std::vector<int> c = Picks(g, 8000);
    EXPECT_NEAR(c[0] / 8000.0, 0.25, 0.02);
    EXPECT_NEAR(c[1] / 8000.0, 0.75, 0.02);

    // A zero weight is never picked, and the triangle of weight 2 gets 2 / 6 of the total of 6.
    bytes = Strip({1, 0, 3, 2});
    ASSERT_TRUE(ParseEmitFile(g, bytes.data(), bytes.size(), "four"));
    c = Picks(g, 8000);
    EXPECT_EQ(c[1], 0);
    EXPECT_NEAR(c[3] / 8000.0, 2.0 / 6.0, 0.02);

    // When every weight is 0, the middle index of the five (5 / 2 = 2) is picked each time.
    bytes = Strip({0, 0, 0, 0, 0});
    ASSERT_TRUE(ParseEmitFile(g, bytes.data(), bytes.size(), "none"));
    c = Picks(g, 100);
    EXPECT_EQ(c[2], 100); // the middle one
}

TEST_F(ElementsTest, BadEmitFilesAreRefused)
{
    std::vector<uint8_t> good = Strip({1, 2});
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* log;
    };
    std::vector<Case> cases;
    cases.push_back({"short", {1, 0}, "too short"});
    std::vector<uint8_t> cut = good;
    // Dropping one byte leaves the triangle data short of what the count asks for.
    cut.pop_back();
    cases.push_back({"cut", cut, "do not fit"});
    std::vector<uint8_t> huge = good;
    huge[3] = 0x40; // a count of a billion
    cases.push_back({"count", huge, "do not fit"});
    const float bad[2] = {-1.0f, NAN};
    for (float w : bad) {
        std::vector<uint8_t> b = good;
        std::memcpy(&b[4 + 72], &w, 4);
        cases.push_back({"weight", b, "has the weight"});
    }
    for (const Case& c : cases) {
        LogCapture log;
        EmitGeometry g;
        // g is first filled from a good file. Each bad parse must then fail and leave it empty,
        // not keep the old triangles.
        ParseEmitFile(g, good.data(), good.size(), "ok");
        EXPECT_FALSE(ParseEmitFile(g, c.bytes.data(), c.bytes.size(), "bad")) << c.what;
        EXPECT_TRUE(g.Empty()) << c.what;
        EXPECT_NE(log.Text().find(c.log), std::string::npos) << c.what;
    }
}

TEST_F(ElementsTest, GeometryEmitsOffTheSurfaceOrFallsBackToThePoint)
{
    // The mesh is written as rocks.emit; the emitter's geometry_emitter="rocks" names it without
    // the extension.
    const std::vector<uint8_t> bytes = Strip({1});
    std::ofstream(folder / "rocks.emit", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                  std::streamsize(bytes.size()));
    EmitterOn on(R"(<particle_emitter geometry_emitter="rocks" lifetime="1000" particle_count="50"
        particle_per_second="10" spread_by_time="5" emitter_type="2">
      <initial_state z="5" dz="0.01" a="1" size="1"/></particle_emitter>)");
    // geometry_flag is set and the single triangle is loaded.
    EXPECT_EQ(on.emitter->geometry_flag, 1u);
    EXPECT_EQ(on.emitter->geometry.count, 1);
    on.emitter->Update(1);
    for (int i = 0; i < 50; ++i) {
        const CZParticle& p = on.emitter->Particles()[i];
        // 5 normal lengths up, stepped by 0 or 1 ms at 0.01 per ms.
        EXPECT_GE(p.z, 5.0f) << i;
        EXPECT_LE(p.z, 5.0101f) << i;
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 10.0f);
        EXPECT_LE(p.y, p.x + 1e-4f); // inside the triangle
    }

    LogCapture log;
    // A missing mesh still sets the flag but leaves the geometry empty. Particles then start at
    // the initial_state point (x = 7), and the missing file is logged.
    EmitterOn missing(R"(<particle_emitter geometry_emitter="nothing" lifetime="1000" particle_count="3"
        particle_per_second="10" spread_by_time="1" emitter_type="2"><initial_state x="7" a="1" size="1"/>
      </particle_emitter>)");
    EXPECT_EQ(missing.emitter->geometry_flag, 1u);
    EXPECT_TRUE(missing.emitter->geometry.Empty());
    missing.emitter->Update(1);
    EXPECT_EQ(missing.emitter->Particles()[0].x, 7.0f);
    EXPECT_NE(log.Text().find("no emission mesh nothing.emit"), std::string::npos);
}

TEST_F(ElementsTest, ScriptsResetEmittersAndSetTheirNeed)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("fire.scv", R"(#include duravo
void ON_NOTIFY(int x)
{
    PART_EMITTER* e = (PART_EMITTER*)((LINK*)self)->GetChild();
    e->SetNeedPart(-500);
    e->Reset();
}
export ON_NOTIFY;
)");
    CZGameObject* obj = ScriptObject("fire", "fire.scv");
    auto* e = new CZParticleEmitter(obj);
    obj->Attach(e);
    // Four live-able particles and a nonzero last_time let the script's Reset be seen in both.
    e->SetParticleCount(4);
    e->initial_state.a = 1;
    e->initial_state.size = 1;
    e->last_time = 300;
    LogCapture log;
    message m{};
    m.p_target = obj->Handle();
    m.message_id = EM_NOTIFY;
    ScriptOf(obj)->HandleMessage(&m);
    EXPECT_EQ(log.Text().find("rror"), std::string::npos) << log.Text();
    // Reset runs after SetNeedPart yet leaves the emission at -500, while it zeroes last_time and
    // revives all 4 particles.
    EXPECT_EQ(e->emission, -500.0f);
    EXPECT_EQ(e->last_time, 0u);
    EXPECT_EQ(Alive(*e), 4);
}
