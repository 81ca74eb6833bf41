/*
 * Runs a particle emitter from scene-file settings to drawn quads. SetParticleCount sizes the
 * parallel pool, vertex, index, sort-key and quad-to-particle vectors; until it runs with a count
 * above 0 nothing moves or draws. Each Update adds to the emission budget, respawns dead particles
 * while the budget lasts (Respawn) and moves every particle (Step). Render is called twice per
 * frame: first it joins the main view's draw list, then in the items pass BuildQuads fills
 * view-space quads that are uploaded and handed to the view as one batch. WriteXml and
 * ReadParticleEmitter share the two key tables, so both use the same attribute names.
 */
#include "duravo/elements/particle_emitter.h"

#include "core/log.h"
#include "core/random.h"
#include "core/xml.h"
#include "duravo/elements/light_source.h"
#include "duravo/models/meat.h"
#include "duravo/position.h"
#include "duravo/render_links.h"
#include "duravo/scene_drawing.h"
#include "render/gl_dispatch.h"
#include "render/material_pass.h"
#include "render/render_view.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The rotation of stretched particles: -45 degrees about z.
const mat4_t& StretchRotation()
{
    // Built once, on the first call; the constructor makes that call so the matrix exists before
    // any stretched Step needs it.
    static const mat4_t m = [] {
        mat4_t r;
        r.MatrixFromAxisAngle(-45.0f, 0.0f, 0.0f, 1.0f);
        return r;
    }();
    return m;
}

// The per-particle keys of the scene file, in the order they are written.
struct ParticleKey {
    const char* name;
    float CZParticle::*field;
};
// Member pointers let WriteXml and ReadParticleEmitter walk the same fields by name; the table
// order is the attribute order written.
const ParticleKey kParticleKeys[] = {
    {"x", &CZParticle::x},         {"y", &CZParticle::y},         {"z", &CZParticle::z},
    {"dx", &CZParticle::dx},       {"dy", &CZParticle::dy},       {"dz", &CZParticle::dz},
    {"r", &CZParticle::r},         {"g", &CZParticle::g},         {"b", &CZParticle::b},
    {"a", &CZParticle::a},         {"dr", &CZParticle::dr},       {"dg", &CZParticle::dg},
    {"db", &CZParticle::db},       {"da", &CZParticle::da},       {"size", &CZParticle::size},
    {"dsize", &CZParticle::dsize}, {"rotation", &CZParticle::rotation},
    {"rotation_speed", &CZParticle::rotation_speed},
};

struct MultiplyKey {
    const char* name;
    float ParticleMultiply::*field;
};
const MultiplyKey kMultiplyKeys[] = {
    {"r", &ParticleMultiply::r},           {"g", &ParticleMultiply::g},
    {"b", &ParticleMultiply::b},           {"a", &ParticleMultiply::a},
    {"dr", &ParticleMultiply::dr},         {"dg", &ParticleMultiply::dg},
    {"db", &ParticleMultiply::db},         {"da", &ParticleMultiply::da},
    {"size", &ParticleMultiply::size},     {"dsize", &ParticleMultiply::dsize},
    {"rotation", &ParticleMultiply::rotation}, {"rotation_speed", &ParticleMultiply::rotation_speed},
};

// Formats one number through a 128-byte buffer; snprintf cuts off anything longer.
void AppendF(std::string& s, const char* format, double v)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, v);
    s += buffer;
}

// Takes long long so every caller formats with %lli; int32 arguments widen without loss.
void AppendI(std::string& s, const char* format, long long v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    s += buffer;
}

} // namespace

CZParticleEmitter::CZParticleEmitter() { (void)StretchRotation(); }

CZParticleEmitter::CZParticleEmitter(CZLink* owner) : CZParticleEmitter() { parent = owner; }

CZParticleEmitter::~CZParticleEmitter()
{
    // A texture name of 0 means no texture, so only a held one gives back its reference.
    if (texture)
        g_TextureManager.ReleaseTexture(uint32_t(texture), false);
    // Without GL buffer objects no buffer was created, so none is deleted.
    if (m_buffer.name && MeatBuffersAvailable())
        g_Renderer.DeleteBuffer(m_buffer);
}

// 0 gives -1, 16383 gives 0 and 32766 gives 1, so each variation is a half-range around the
// initial value.
float CZParticleEmitter::RandomFactor() { return float(EngineRand() - 16383) / 16383.0f; }

const mat4_t* CZParticleEmitter::BoneMatrix() const { return LinkOwnerBoneMatrix(this); }

// A negative count is logged and refused; a count equal to the current one, or above
// kMaxParticles, returns silently and keeps the existing pool and buffer.
void CZParticleEmitter::SetParticleCount(int32_t n)
{
    if (n < 0) {
        WriteLogParams("particle_emitter: a particle count of %d is refused", n);
        return;
    }
    if (n == m_count || n > kMaxParticles)
        return;
    // All-zero particles have size 0 and alpha 0, so BuildQuads skips them, and a death of 0 is
    // below any nonzero time, so the next Update respawns them.
    m_particles.assign(size_t(n), CZParticle{});
    m_vertices.assign(size_t(n) * 4, ParticleVertex{});
    m_indices.assign(size_t(n) * 4, 0);
    m_sortKeys.assign(size_t(n), 0);
    m_quadParticle.assign(size_t(n), 0);
    m_count = n;
    if (m_buffer.name && MeatBuffersAvailable())
        g_Renderer.DeleteBuffer(m_buffer);
    // 192 bytes per particle are its 4 vertices of 48 bytes each.
    m_buffer = VertexBufferDesc{0, 1, 1, uint32_t(n) * 192u};
    // Without GL buffer objects (no renderer yet) the quads are still built
    // but not drawn.
    if (n > 0 && MeatBuffersAvailable())
        g_Renderer.CreateBuffer(m_buffer);
    // Only corner offsets and texture coordinates are set here; BuildQuads never writes u, v, s or
    // t, so these stay valid for the pool's lifetime. Vertex i takes entry i % 4.
    static const float kCorner[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    static const float kTex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t i = 0; i < m_vertices.size(); ++i) {
        ParticleVertex& v = m_vertices[i];
        v.u = kCorner[i % 4][0];
        v.v = kCorner[i % 4][1];
        v.s = kTex[i % 4][0];
        v.t = kTex[i % 4][1];
    }
}

void CZParticleEmitter::Respawn(CZParticle& p)
{
    // Copies every field first; the lines below overwrite those that get a random spread.
    p = initial_state;
    const CZParticle& v = variations;
    // On a mesh the particle starts on a picked triangle, lifted along its normal by z and moving
    // along that normal at dz; the x, y, dx and dy settings are not used. An empty mesh falls back
    // to the point spread below.
    if (geometry_flag && !geometry.Empty()) {
        const int32_t tri = PickEmitTriangle(geometry);
        vec3_t normal;
        const vec3_t q = EmitPointOnTriangle(geometry, tri, normal);
        const float h = initial_state.z + RandomFactor() * v.z;
        const vec3_t pos = q + normal * h;
        const float s = initial_state.dz + RandomFactor() * v.dz;
        const vec3_t vel = normal * s;
        p.x = pos.x, p.y = pos.y, p.z = pos.z;
        p.dx = vel.x, p.dy = vel.y, p.dz = vel.z;
    } else {
        p.x = initial_state.x + RandomFactor() * v.x;
        p.y = initial_state.y + RandomFactor() * v.y;
        p.z = initial_state.z + RandomFactor() * v.z;
        p.dx = initial_state.dx + RandomFactor() * v.dx;
        p.dy = initial_state.dy + RandomFactor() * v.dy;
        p.dz = initial_state.dz + RandomFactor() * v.dz;
    }
    // Non-local particles are moved into the bone's frame at birth and then stay where they were
    // emitted; local ones are kept in bone space and transformed at draw time in Render.
    if (!(emitter_type & EMITTER_LOCAL)) {
        if (const mat4_t* m = BoneMatrix()) {
            const vec3_t pos = vec3_t(p.x, p.y, p.z).Transform(*m);
            const vec3_t vel = m->Mat4RotateVector(p.dx, p.dy, p.dz);
            p.x = pos.x, p.y = pos.y, p.z = pos.z;
            p.dx = vel.x, p.dy = vel.y, p.dz = vel.z;
        }
    }
    p.r = initial_state.r + RandomFactor() * v.r;
    p.g = initial_state.g + RandomFactor() * v.g;
    p.b = initial_state.b + RandomFactor() * v.b;
    p.a = initial_state.a + RandomFactor() * v.a;
    p.dr = initial_state.dr + RandomFactor() * v.dr;
    p.dg = initial_state.dg + RandomFactor() * v.dg;
    p.db = initial_state.db + RandomFactor() * v.db;
    p.da = initial_state.da + RandomFactor() * v.da;
    p.size = initial_state.size + RandomFactor() * v.size;
    p.dsize = initial_state.dsize + RandomFactor() * v.dsize;
    // scale is the view-space length of the bone's first axis, set by Update, so sizes follow the
    // owner's scale.
    p.size *= scale;
    p.dsize *= scale;
    p.birth = current_time;
    // Update shortens this afterwards for particles born partway through an interval.
    p.death = current_time + lifetime;
    p.rotation = initial_state.rotation + RandomFactor() * v.rotation;
    p.rotation_speed = initial_state.rotation_speed + RandomFactor() * v.rotation_speed;
    p.sine = std::sin(p.rotation);
    p.cosine = std::cos(p.rotation);
    p.stretch = 1.0f;
}

void CZParticleEmitter::Step(CZParticle& p, uint32_t t)
{
    const float ft = float(t);
    p.size += ft * p.dsize;
    // Size moves first; once size or alpha is not above 0 the particle freezes, and BuildQuads
    // skips it.
    if (!(p.size > 0.0f && p.a > 0.0f))
        return;
    p.r += ft * p.dr;
    p.g += ft * p.dg;
    p.b += ft * p.db;
    // A particle born and dying in the same millisecond (a lifetime of 0)
    // is at the end of its life.
    const uint32_t life = p.death - p.birth;
    // f is the fraction of life used. With birth 0, death 1000 and current time 200, f = 0.2; with
    // fade_in 0.3 the fade is 0.2 / 0.3 ≈ 0.67. At f = 0.85 with fade_out 0.7 the fade is 1 - 0.15
    // / 0.3 = 0.5.
    const float f = life != 0 ? float(current_time - p.birth) / float(life) : 1.0f;
    p.fade = 1.0f;
    p.a += ft * p.da;
    if (use_fade_in) {
        if (f < fade_in) {
            p.fade = f / fade_in;
        } else if (f > fade_out) {
            const float rest = 1.0f - fade_out;
            p.fade = rest > 0.0f ? 1.0f - (f - fade_out) / rest : 0.0f;
        }
    }
    // Position moves with the velocity from before this step's gravity is added.
    const vec3_t d(ft * p.dx, ft * p.dy, ft * p.dz);
    p.x += d.x;
    p.y += d.y;
    p.z += d.z;
    p.dx += ft * gravity.x;
    p.dy += ft * gravity.y;
    p.dz += ft * gravity.z;
    if (!(emitter_type & EMITTER_STRETCHED)) {
        // The sine and cosine are only recomputed while rotating; the drawn angle is the
        // particle's rotation times the emitter-wide rotation factor.
        if (p.rotation_speed != 0.0f) {
            p.rotation += ft * p.rotation_speed;
            const float angle = p.rotation * multiply.rotation;
            p.sine = std::sin(angle);
            p.cosine = std::cos(angle);
        }
    } else {
        // The step's displacement, turned by the view-projection, gives the on-screen direction;
        // its length, capped at 8, is the stretch. A zero displacement leaves sine, cosine and
        // stretch at 0, so the quad collapses to its centre.
        const mat4_t& vp = g_Renderer.mainView ? g_Renderer.mainView->viewProjection : viewProjection;
        vec3_t s = vp.Mat4RotateVector(d);
        const float len = s.Len();
        p.stretch = std::min(len, 8.0f);
        if (len > 0.0f)
            s = s / len;
        s = StretchRotation().Mat4RotateVector(s);
        p.cosine = s.x;
        p.sine = s.y;
    }
}

void CZParticleEmitter::Update(uint32_t time)
{
    // A time of 0 is no update; while invisible, last_time stays put, so the gap is caught up
    // later, capped at one lifetime.
    if (!visible || time == 0)
        return;
    if (const mat4_t* bone = BoneMatrix()) {
        mat4_t view;
        if (g_Renderer.mainView)
            std::copy(g_Renderer.mainView->modelView, g_Renderer.mainView->modelView + 16, view.m);
        mat4_t m;
        view.Mat4Multiply(m, *bone);
        // Length of the first column of view times bone, the scale Respawn applies to new
        // particles.
        scale = vec3_t(m.m[0], m.m[1], m.m[2]).Len();
    }
    current_time = time;
    uint32_t elapsed = current_time - last_time;
    // A long gap, or a time before last_time that wraps the unsigned difference, moves particles
    // by at most one lifetime.
    if (elapsed >= lifetime)
        elapsed = lifetime;

    uint32_t n = 0;
    // An emission below -100 (SetNeedPart(-101), say) stops all respawning.
    if (emission < -100.0f) {
        n = 0;
    } else if (last_time == 0) {
        // The first update spawns a burst: spread_by_time 1.0 times 100 per second gives 100
        // particles, clamped to fit 32 bits.
        const double budget = std::trunc(double(spread_by_time) * double(particle_per_second));
        n = spread_by_time != 0.0f && budget > 0.0 ? uint32_t(std::min(budget, 4.0e9)) : 0;
    } else {
        // At 100 per second and 16 ms, 1.6 is added; one particle spawns and 0.6 carries over. A
        // negative emission yields none and climbs back toward 0.
        emission += float(elapsed) * particle_per_second / 1000.0f;
        const float whole = std::trunc(emission);
        n = whole > 0.0f ? uint32_t(std::min(whole, 4.0e9f)) : 0;
        emission -= float(n);
    }
    // N keeps the full count while n counts down.
    const uint32_t N = n;

    // The emitter-wide factors move once per update.
    const float e = float(elapsed);
    multiply.r += e * multiply.dr;
    multiply.g += e * multiply.dg;
    multiply.b += e * multiply.db;
    multiply.a += e * multiply.da;
    multiply.size += e * multiply.dsize;
    multiply.rotation += e * multiply.rotation_speed;

    for (CZParticle& p : m_particles) {
        // A death equal to the current time still counts as alive.
        if (p.death < current_time) {
            // With no budget left a dead particle is hidden by zero alpha and zero alpha rate
            // rather than respawned.
            if (n == 0) {
                p.a = 0.0f;
                p.da = 0.0f;
                continue;
            }
            Respawn(p);
            // Spreads births over the interval: with N = 4 and 16 ms the respawned particles step
            // 16, 12, 8 and 4 ms. The 64-bit product cannot overflow, and N is not 0 here because
            // n > 0 and n ≤ N.
            const uint32_t t = uint32_t(uint64_t(n) * elapsed / N);
            Step(p, t);
            // Death counts from the staggered birth, t ms before now.
            p.death = current_time + lifetime - t;
            --n;
        } else {
            Step(p, elapsed);
        }
    }
    last_time = current_time;
}

void CZParticleEmitter::Reset()
{
    // A last_time of 0 makes the next Update take the first-update burst.
    last_time = 0;
    current_time = 0;
    for (CZParticle& p : m_particles)
        Respawn(p);
}

int32_t CZParticleEmitter::BuildQuads(const mat4_t& M)
{
    const ParticleMultiply& mu = multiply;
    int32_t q = 0;
    for (size_t i = 0; i < m_particles.size(); ++i) {
        const CZParticle& p = m_particles[i];
        if (!(p.size > 0.0f && p.a > 0.0f))
            continue;
        // M puts the centre in view space; corners are spread in x and y only, so each quad faces
        // the camera.
        const vec3_t P = vec3_t(p.x, p.y, p.z).Transform(M);
        const float s = p.size * mu.size;
        const float k = p.stretch;
        const float corner[4][2] = {{p.cosine, p.sine * k},
                                    {p.sine, -p.cosine * k},
                                    {-p.cosine, -p.sine * k},
                                    {-p.sine, p.cosine * k}};
        const float r = p.r * mu.r, g = p.g * mu.g, b = p.b * mu.b, a = p.a * mu.a * p.fade;
        // Quads are packed: the q-th live particle fills vertices 4q to 4q+3, whatever its pool
        // index.
        ParticleVertex* v = &m_vertices[size_t(q) * 4];
        for (int c = 0; c < 4; ++c) {
            v[c].x = P.x + s * corner[c][0];
            v[c].y = P.y + s * corner[c][1];
            v[c].z = P.z;
            v[c].r = r;
            v[c].g = g;
            v[c].b = b;
            v[c].a = a;
            v[c].size = s;
        }
        m_quadParticle[size_t(q)] = uint32_t(i);
        // The distance to the eye (the view matrix's own scale does not
        // change the order).
        const float depth = P.Len();
        m_particles[i].depth = depth;
        uint32_t bits;
        std::memcpy(&bits, &depth, 4);
        // High word holds the depth bits and low word the quad number, so sorting the keys sorts
        // quads by depth and keeps their number.
        m_sortKeys[size_t(q)] = uint64_t(bits) << 32 | uint32_t(q);
        ++q;
    }
    visible_count = q;
    if (!(emitter_type & EMITTER_ADDITIVE) && q > 0) {
        // Far to near: distances are not negative, so their bits order as
        // the numbers do.
        std::sort(m_sortKeys.begin(), m_sortKeys.begin() + q, std::greater<uint64_t>());
        for (int32_t j = 0; j < q; ++j) {
            // Sixteen bits suffice: the largest quad is 16383 and 16383 * 4 + 3 = 65535 fits a
            // uint16_t.
            const uint16_t quad = uint16_t(m_sortKeys[size_t(j)] & 0xFFFFu);
            for (int c = 0; c < 4; ++c)
                m_indices[size_t(j) * 4 + size_t(c)] = uint16_t(quad * 4 + c);
        }
    }
    return q;
}

void CZParticleEmitter::Render(CZRenderView* view)
{
    if (!visible)
        return;
    CZRenderView* main = g_Renderer.mainView;
    if (!main)
        return;
    // First call of the frame: queue this emitter and wait for the draw-list pass.
    if (!main->itemsPass) {
        main->AddDrawItem(Handle());
        return;
    }
    mat4_t M;
    std::copy(main->modelView, main->modelView + 16, M.m);
    // Local particles live in bone space, so the bone matrix joins the view matrix here.
    if (emitter_type & EMITTER_LOCAL) {
        if (const mat4_t* bone = BoneMatrix()) {
            mat4_t m;
            M.Mat4Multiply(m, *bone);
            M = m;
        }
    }
    const int32_t count = BuildQuads(M);
    // Without a buffer object the quads are built but nothing is drawn.
    if (!m_buffer.name)
        return;
    if (count != 0)
        g_Renderer.UploadBuffer(m_buffer, m_vertices.data());
    ParticleBatch batch;
    batch.flags = emitter_type & EMITTER_ADDITIVE;
    batch.texture = uint32_t(texture);
    batch.buffer = m_buffer;
    batch.indices = m_indices.data();
    batch.count = count;
    batch.nearCamera = UnderCameraObject(this) ? 1 : 0;
    main->DrawParticleBatch(batch);
    // Puts the GL colour back to opaque white after the batch.
    g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
}

std::string CZParticleEmitter::WriteXml() const
{
    std::string s = "<particle_emitter ";
    AppendI(s, "parent_bone_id=\"%lli\" ", owner_bone_id);
    // The texture is written by its record's name; an unknown GL name writes an empty string.
    const TextureRecord* record = texture ? g_TextureManager.FindTexture(uint32_t(texture)) : nullptr;
    s += "texture=\"";
    s += record ? record->name : "";
    s += "\" ";
    AppendF(s, "grav_x=\"%0.8f\" ", double(gravity.x));
    AppendF(s, "grav_y=\"%0.8f\" ", double(gravity.y));
    AppendF(s, "grav_z=\"%0.8f\" ", double(gravity.z));
    // Unsigned values pass through int32_t; ReadParticleEmitter reads them as int and casts back,
    // so they survive the round trip.
    AppendI(s, "lifetime=\"%lli\" ", int32_t(lifetime));
    AppendI(s, "emitter_type=\"%lli\" ", int32_t(emitter_type));
    AppendI(s, "particle_count=\"%lli\" ", m_count);
    AppendF(s, "particle_per_second=\"%0.8f\" ", double(particle_per_second));
    // Each element ends with "\n\r".
    s += ">\n\r";
    s += "<multiply ";
    for (const MultiplyKey& k : kMultiplyKeys) {
        s += k.name;
        AppendF(s, "=\"%.8f\" ", double(multiply.*k.field));
    }
    s += "/>\n\r";
    for (int which = 0; which < 2; ++which) {
        const CZParticle& rec = which == 0 ? initial_state : variations;
        s += which == 0 ? "<initial_state " : "<variations ";
        for (const ParticleKey& k : kParticleKeys) {
            s += k.name;
            AppendF(s, "=\"%.8f\" ", double(rec.*k.field));
        }
        s += "/>\n\r";
    }
    s += "</particle_emitter>\n\r";
    return s;
}

CZLink* CZParticleEmitter::Clone() const
{
    auto* c = new CZParticleEmitter();
    c->owner_bone_id = owner_bone_id;
    c->last_time = last_time;
    c->current_time = current_time;
    c->texture = texture;
    // The copy takes its own texture reference, so each destructor gives back one.
    RetainTexture(uint32_t(texture));
    c->emission = emission;
    c->particle_per_second = particle_per_second;
    c->initial_state = initial_state;
    c->gravity = gravity;
    c->emitter_type = emitter_type;
    c->lifetime = lifetime;
    c->variations = variations;
    c->use_fade_in = use_fade_in;
    // A copy fades and scales its particles like the original.
    c->fade_in = fade_in;
    c->fade_out = fade_out;
    c->multiply = multiply;
    c->geometry_flag = geometry_flag;
    c->geometry = geometry;
    c->spread_by_time = spread_by_time;
    // The copy starts at count 0, so this builds a fresh, all-dead pool of the same size.
    c->SetParticleCount(m_count);
    return c;
}

bool ReadParticleEmitter(CZParticleEmitter* e, CZXmlNode* node)
{
    if (!e || !node)
        return false;
    int particleCount = 0;
    {
        CZXmlAttributes attrs(node);
        CZXmlNodeArray* list = attrs.get();
        if (list && list->GetCount() > 0) {
            GetXmlAttrInt(list, "parent_bone_id", &e->owner_bone_id);
            std::string name;
            // An empty or absent name keeps the current texture; a new one first gives back the
            // old reference.
            if (GetXmlAttrString(list, "texture", name) && !name.empty()) {
                if (e->texture)
                    g_TextureManager.ReleaseTexture(uint32_t(e->texture), false);
                e->texture = int32_t(g_TextureManager.LoadTexture(name.c_str(), 0));
            }
            GetXmlAttrFloat(list, "grav_x", &e->gravity.x);
            GetXmlAttrFloat(list, "grav_y", &e->gravity.y);
            GetXmlAttrFloat(list, "grav_z", &e->gravity.z);
            int v = 0;
            if (GetXmlAttrInt(list, "lifetime", &v))
                e->lifetime = uint32_t(v);
            if (GetXmlAttrInt(list, "emitter_type", &v))
                e->emitter_type = uint32_t(v);
            if (GetXmlAttrString(list, "geometry_emitter", name)) {
                // The flag is set even when the mesh fails to load; Respawn then emits from the
                // point because the mesh is empty.
                e->geometry_flag = 1;
                if (!LoadEmitFile(e->geometry, name.c_str()) && e->geometry.Empty())
                    WriteLogParams("particle_emitter: no emission mesh %s.emit, particles start at the point",
                                   name.c_str());
            }
            if (GetXmlAttrInt(list, "use_fade_in", &v)) {
                // These defaults come first so an explicit fade_in or fade_out read below replaces
                // them.
                e->use_fade_in = v > 0 ? 1 : 0;
                e->fade_in = 0.3f;
                e->fade_out = 0.7f;
            }
            GetXmlAttrFloat(list, "fade_in", &e->fade_in);
            GetXmlAttrFloat(list, "fade_out", &e->fade_out);
            GetXmlAttrInt(list, "particle_count", &particleCount);
            GetXmlAttrFloat(list, "particle_per_second", &e->particle_per_second);
            GetXmlAttrFloat(list, "spread_by_time", &e->spread_by_time);
        }
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT)
            continue;
        CZXmlAttributes attrs(c);
        CZXmlNodeArray* list = attrs.get();
        // Child elements without attributes, and any name other than the three below, are ignored.
        if (!list || list->GetCount() == 0)
            continue;
        if (c->GetName() == "initial_state" || c->GetName() == "variations") {
            CZParticle& rec = c->GetName() == "initial_state" ? e->initial_state : e->variations;
            for (const ParticleKey& k : kParticleKeys)
                GetXmlAttrFloat(list, k.name, &(rec.*k.field));
        } else if (c->GetName() == "multiply") {
            for (const MultiplyKey& k : kMultiplyKeys)
                GetXmlAttrFloat(list, k.name, &(e->multiply.*k.field));
        }
    }
    // The pool is built only after every setting is read; a missing count means 0, which changes
    // nothing for an emitter whose pool is already 0.
    e->SetParticleCount(particleCount);
    return true;
}
