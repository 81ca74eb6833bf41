#pragma once
// Particle emitters (object class 2, scene-file tag `particle_emitter`):
// fire, smoke, dust and sprays. An emitter keeps a fixed pool of particles,
// respawns dead ones at a rate in particles per second from an initial state
// plus random variations (or on the triangles of an emission mesh), moves
// them under a constant gravity with linear colour, size and rotation rates
// and an optional fade-in and fade-out, and draws them as camera-facing
// quads built in view space, sorted far to near (or unsorted and additive),
// optionally stretched along their motion.

#include "core/maths.h"
#include "duravo/elements/emit_geometry.h"
#include "duravo/link.h"
#include "render/renderer.h"

#include <cstdint>
#include <string>
#include <vector>

class CZXmlNode;

// The particle record; the same record is the emitter's initial state and
// its variations (half-ranges of the random spread).
struct CZParticle {
    float x, y, z;
    float r, g, b, a;
    float size;
    float dr, dg, db, da; // per millisecond
    float dx, dy, dz;     // velocity per millisecond
    float dsize;
    uint32_t birth; // ms
    uint32_t death; // ms; dead once the emitter's current time is past it
    float rotation;
    float rotation_speed; // radians per millisecond
    float depth;          // sort key, written while drawing
    float fade;           // opacity factor of the fade-in and fade-out
    float sine, cosine;   // orientation of the quad
    float stretch;        // length factor along the second axis (1..8)
};
static_assert(sizeof(CZParticle) == 25 * 4, "a particle is 25 words");

// One vertex of the quads (48 bytes).
struct ParticleVertex {
    float x, y, z;
    float r, g, b, a;
    float size;
    float u, v; // corner offset
    float s, t; // texture coordinates
};
static_assert(sizeof(ParticleVertex) == 48, "a particle vertex is 48 bytes");

constexpr int32_t kMaxParticles = 16384;

// Emitter type bits.
enum : uint32_t {
    EMITTER_ADDITIVE = 1, // additive blending, drawn in pool order
    EMITTER_LOCAL = 2,    // particles live in the bone's space
    EMITTER_STRETCHED = 4 // quads stretched along the motion on screen
};

// The emitter-wide factors on colour, size and rotation, and their rates
// per millisecond.
struct ParticleMultiply {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
    float dr = 0.0f, dg = 0.0f, db = 0.0f, da = 0.0f;
    float size = 1.0f, dsize = 0.0f;
    float rotation = 1.0f, rotation_speed = 0.0f;
};

class CZParticleEmitter : public CZLink {
public:
    CZParticleEmitter();
    explicit CZParticleEmitter(CZLink* owner);
    // Releases the pool, the texture and the buffer object.
    ~CZParticleEmitter() override;

    int32_t GetObjectClass() const override { return OBJ_PARTICLE_EMITTER; }
    std::string WriteXml() const override;
    // A new emitter with this one's settings (texture with a reference of
    // its own, emission mesh copied) and a pool of the same size, all dead.
    CZLink* Clone() const override;
    // Outside the draw-list pass: joins the main view's draw list; in it:
    // builds, sorts and draws the quads.
    void Render(CZRenderView* view) override;
    // Respawns, moves and ages the particles up to `time` (ms).
    void Update(uint32_t time) override;

    // A new pool of n particles (all dead), vertices and indices, and a
    // buffer object of its size. n above 16384 or below 0 changes nothing.
    void SetParticleCount(int32_t n);
    int32_t ParticleCount() const { return m_count; }
    CZParticle* Particles() { return m_particles.data(); }

    // PART_EMITTER.Reset: back to time 0, every particle respawned.
    void Reset();
    // PART_EMITTER.SetNeedPart.
    void SetNeedPart(int32_t needPart) { emission = float(needPart); }

    // The CPU part of drawing: fills the quads of the live particles in view
    // space with M (the view matrix, times the bone matrix for local
    // emitters) and, unless additive, sorts them far to near. Returns the
    // number of quads.
    int32_t BuildQuads(const mat4_t& M);
    const std::vector<uint16_t>& Indices() const { return m_indices; }
    const std::vector<ParticleVertex>& Vertices() const { return m_vertices; }

    // The random factor (rand() - 16383) / 16383.
    static float RandomFactor();

    uint32_t last_time = 0;
    uint32_t current_time = 0;
    int32_t texture = 0;
    uint8_t use_fade_in = 0;
    float fade_in = -0.1f;
    float fade_out = 1.1f;
    float emission = 0.0f;
    float particle_per_second = 100.0f;
    CZParticle initial_state{};
    vec3_t gravity;
    ParticleMultiply multiply;
    uint32_t emitter_type = 0;
    uint32_t lifetime = 0;
    float spread_by_time = 1.0f;
    CZParticle variations{};
    int32_t visible_count = 0;
    float scale = 1.0f;
    EmitGeometry geometry;
    uint32_t geometry_flag = 0;

    // The view matrix and the view-projection used by the update's stretch
    // (taken from the main view when there is one).
    mat4_t viewProjection;

private:
    void Respawn(CZParticle& p);
    void Step(CZParticle& p, uint32_t t);
    const mat4_t* BoneMatrix() const;

    int32_t m_count = 0;
    std::vector<CZParticle> m_particles;
    std::vector<ParticleVertex> m_vertices;
    std::vector<uint16_t> m_indices;      // 4 per quad after sorting
    std::vector<uint64_t> m_sortKeys;     // depth bits and quad number
    std::vector<uint32_t> m_quadParticle; // the particle each quad was built from
    VertexBufferDesc m_buffer{0, 1, 1, 0};
};

// Reads a `particle_emitter` element onto the emitter. Always true.
bool ReadParticleEmitter(CZParticleEmitter* emitter, CZXmlNode* node);
