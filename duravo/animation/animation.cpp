/*
 * Registers the key-frame animation element readers, the sequence cache as the scene's animation
 * store and the FACE_ANI script functions, and implements manual control and face tracks. Each
 * frame, manual control turns and moves the owner's root bone from key and mouse input. It sweeps
 * a small sphere against the occluder boxes of the other dynamic objects, so a step slides along
 * any face it meets. A face track enters a live set when constructed and leaves it when destroyed.
 * Script calls use that set to check that an animation is a face track before casting it.
 */
#include "duravo/animation/animation.h"

#include "core/keys.h"
#include "core/log.h"
#include "duravo/physics/gib_body.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/animation/simple_ani.h"
#include "duravo/animation/spline.h"
#include "duravo/game_object.h"
#include "duravo/occluder.h"
#include "duravo/position.h"
#include "duravo/scene.h"
#include "duravo/scene_ports.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

uint8_t g_MouseLook = 0;

namespace {

constexpr uint8_t kKeyUp = 0xC8, kKeyLeft = 0xCB, kKeyRight = 0xCD, kKeyDown = 0xD0;
// The test reads the high bit of the key's state byte in the global keys table.
bool Held(uint8_t code) { return (keys[code] & 0x80) != 0; }

// The sphere of the manual control against the occluder boxes of the
// scene's dynamic objects (other than the mover): the free distance along a
// unit direction before the nearest box and that box's face normal (world,
// outwards). A box the sphere starts inside does not stop it, so it can get
// out.
constexpr float kSweepRadius = 0.1f;

struct SweepHit {
    float free = 0.0f;
    vec3_t normal;
    bool hit = false;
};

SweepHit Sweep(const CZLink* mover, const vec3_t& from, const vec3_t& dir, float distance)
{
    SweepHit best;
    best.free = distance;
    if (!g_Scene || !(distance > 0.0f))
        return best;
    // Each box is tested in its own frame: the start and the motion are transformed by the inverse
    // of bone matrix times box matrix and divided per axis by the squared bone scale. A slab test
    // then runs against the half extents, each widened by the sphere radius.
    for (int32_t i = 0; i < g_Scene->dynamic_objects.Count(); ++i) {
        CZGameObject* o = g_Scene->dynamic_objects[i];
        if (!o || static_cast<const CZLink*>(o) == mover || !o->bones)
            continue;
        for (CZLink* l = o; l; l = l->next) {
            if (l->GetObjectClass() != OBJ_OCCLUDER)
                continue;
            const CZOccluder* occ = static_cast<const CZOccluder*>(l);
            for (int32_t k = 0; k < occ->box_count; ++k) {
                const OccluderBox& box = occ->boxes[k];
                if (box.bone_id < 0 || box.bone_id >= o->bone_count)
                    continue;
                const CZBone& bone = o->bones[box.bone_id];
                const vec3_t sc = bone.scale;
                // A zero scale component would divide by zero below, so such a box is skipped.
                if (!(sc.x != 0.0f && sc.y != 0.0f && sc.z != 0.0f))
                    continue;
                mat4_t W;
                bone.matrix.Mat4Multiply(W, box.matrix);
                const vec3_t s2(sc.x * sc.x, sc.y * sc.y, sc.z * sc.z);
                vec3_t a = W.Mat4InverseTransformPoint(from);
                vec3_t d = W.Mat4InverseRotateVector(dir * distance);
                a = vec3_t(a.x / s2.x, a.y / s2.y, a.z / s2.z);
                d = vec3_t(d.x / s2.x, d.y / s2.y, d.z / s2.z);
                const float half[3] = {std::fabs(box.bbox.x) + kSweepRadius, std::fabs(box.bbox.y) + kSweepRadius,
                                       std::fabs(box.bbox.z) + kSweepRadius};
                const float A[3] = {a.x, a.y, a.z}, D[3] = {d.x, d.y, d.z};
                // t0 and t1 are fractions of the swept distance, so an entry beyond 1 is not a
                // hit.
                float t0 = 0.0f, t1 = 1.0f;
                int axis = -1;
                float sign = 0.0f;
                bool miss = false;
                for (int j = 0; j < 3 && !miss; ++j) {
                    // On a parallel axis the path misses exactly when the start lies outside that
                    // slab.
                    if (std::fabs(D[j]) < 1e-12f) {
                        miss = std::fabs(A[j]) > half[j];
                        continue;
                    }
                    float ta = (-half[j] - A[j]) / D[j], tb = (half[j] - A[j]) / D[j];
                    float faceSign = -1.0f; // entering through the -half face
                    if (ta > tb) {
                        std::swap(ta, tb);
                        faceSign = 1.0f;
                    }
                    // The latest entry across the three axes marks the face crossed. If no axis
                    // has a positive entry time, axis stays -1.
                    if (ta > t0) {
                        t0 = ta;
                        axis = j;
                        sign = faceSign;
                    }
                    t1 = std::min(t1, tb);
                    // Once the latest entry comes after the earliest exit, the slabs do not
                    // overlap.
                    miss = t0 > t1;
                }
                if (miss || axis < 0) // no entry, or starts inside
                    continue;
                const float free = t0 * distance;
                if (!best.hit || free < best.free) {
                    vec3_t n;
                    (axis == 0 ? n.x : axis == 1 ? n.y : n.z) = sign;
                    n = W.Mat4RotateVector(vec3_t(n.x / s2.x, n.y / s2.y, n.z / s2.z));
                    if (n.Len() > 0.0f)
                        n.normalize();
                    best.free = free;
                    best.normal = n;
                    best.hit = true;
                }
            }
        }
    }
    // A little short of the face, so the next sweep starts outside it.
    if (best.hit)
        best.free = std::max(0.0f, best.free - 0.001f);
    return best;
}

std::unordered_set<const CZAniLink*>& FaceTracks()
{
    // The function-local static is created on first use, so it exists before any face track's
    // constructor inserts into it.
    static std::unordered_set<const CZAniLink*> live;
    return live;
}

class AnimationStore : public CZSceneResourceStore {
public:
    // The scene drives unloading, the usage report and clearing of the sequence cache through
    // these overrides.
    void FreeUnused() override { g_SequenceCache.CollectUnused(); }
    void ForEachUsed(const std::function<void(const char* name, int uses)>& visit) override
    {
        g_SequenceCache.ForEachLoaded([&](int32_t, const BCZAniSequence& s) {
            if (s.refcount > 0)
                visit(s.name, int(s.refcount));
        });
    }
    void Clear() override { g_SequenceCache.Clear(); }
};

// Each FACE_ANI function reaches the track through From, so an animation that is not a face track
// gets no call. SetTrack then answers 0.
CZFaceTrack* FaceOf(CZAniLink* a, const char* function) { return Need(CZFaceTrack::From(a), function); }

int32_t FACE_SetTrack(CZAniLink* a, const char* name)
{
    CZFaceTrack* f = FaceOf(a, "FACE_ANI.SetTrack");
    return f ? f->SetTrack(name) : 0;
}
void FACE_Play(CZAniLink* a, float t)
{
    if (CZFaceTrack* f = FaceOf(a, "FACE_ANI.Play"))
        f->Play(t);
}
void FACE_Stop(CZAniLink* a)
{
    if (CZFaceTrack* f = FaceOf(a, "FACE_ANI.Stop"))
        f->Stop();
}

void RegisterFaceFunctions()
{
    scAdd_External_Symbol("FACE_ANI.SetTrack", &FACE_SetTrack);
    scAdd_External_Symbol("FACE_ANI.Play", &FACE_Play);
    scAdd_External_Symbol("FACE_ANI.Stop", &FACE_Stop);
}

} // namespace

// ---- manual control -------------------------------------------------------------------

void CZManualControl::Apply(uint32_t) { Step(g_FrameDelta); }

void CZManualControl::Step(int32_t dt)
{
    // Only a position owner with at least one bone is driven, and bone 0 is the one moved.
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    if (!pos || pos->bone_count < 1)
        return;
    CZBone& b = pos->bones[0];
    const float fdt = float(dt);
    if (Held(kKeyLeft) || mousex != 0) {
        vec3_t r = b.GetRotationDegrees();
        // The left key takes precedence over the mouse, and the mouse turns the object only while
        // g_MouseLook is set. The right key is applied separately, so holding both keys cancels
        // out.
        if (Held(kKeyLeft))
            r.z += fdt / 8.0f;
        else if (g_MouseLook)
            r.z -= float(mousex / 5);
        b.SetRotationDegrees(r);
    }
    if (Held(kKeyRight)) {
        vec3_t r = b.GetRotationDegrees();
        r.z -= fdt / 8.0f;
        b.SetRotationDegrees(r);
    }
    vec3_t step;
    // The step lies along local x, and down takes precedence over up. For example, dt = 16 moves
    // 0.16 units.
    if (Held(kKeyDown))
        step = vec3_t(fdt / 100.0f, 0.0f, 0.0f);
    else if (Held(kKeyUp))
        step = vec3_t(-fdt / 100.0f, 0.0f, 0.0f);
    // The matrix is rebuilt first so that this frame's turn already steers the step.
    pos->UpdateBoneMatrix(0);
    vec3_t dir = b.matrix.Mat4RotateVector(step);
    const float distance = dir.Len();
    if (distance > 0.001f) {
        // Along the step, sliding along the faces met, until the distance is
        // used up or nothing more can be moved.
        dir.normalize();
        float remaining = distance;
        // Each hit removes the normal part of the direction and scales what remains by the slide's
        // length. Meeting a face at 45 degrees keeps about 0.707 of the leftover distance. At most
        // eight sweeps run per step.
        for (int k = 0; k < 8 && remaining > 0.001f; ++k) {
            const SweepHit h = Sweep(pos, b.position, dir, remaining);
            b.position += dir * h.free;
            if (!h.hit)
                break;
            vec3_t slide = dir - h.normal * dir.Dot(h.normal);
            const float along = slide.Len();
            if (along < 1e-4f)
                break;
            dir = slide * (1.0f / along);
            remaining = (remaining - h.free) * along;
        }
    }
    const vec3_t down(0.0f, 0.0f, -1.0f);
    const float fall = fdt / 40.0f;
    // The fall is swept too, so a box below holds the object up, and it happens whether or not the
    // object walks.
    if (fall > 0.0f)
        b.position += down * Sweep(pos, b.position, down, fall).free;
    if (b.position.z < -7.0f)
        b.position.z = -7.0f;
    // Only changes between walking and standing are logged.
    const bool walking = distance > 0.001f;
    if (walking != m_walking)
        WriteLogParams(walking ? "manual control: %s at %.2f %.2f %.2f" : "manual control: %s stops at %.2f %.2f %.2f",
                       pos->name, double(b.position.x), double(b.position.y), double(b.position.z));
    m_walking = walking;
}

// ---- face tracks ---------------------------------------------------------------------

CZFaceTrack::CZFaceTrack() { FaceTracks().insert(this); }
CZFaceTrack::~CZFaceTrack() { FaceTracks().erase(this); }

CZFaceTrack* CZFaceTrack::From(CZAniLink* a)
{
    // Membership in the live set is checked before the static_cast, so a foreign pointer gives
    // null.
    return a && FaceTracks().count(a) ? static_cast<CZFaceTrack*>(a) : nullptr;
}

int32_t CZFaceTrack::SetTrack(const char* name)
{
    // Any failure clears the loaded flag, while the tracks keep their previous contents.
    loaded = 0;
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(name, bytes))
        return loaded;
    return ParseTrack(bytes.data(), bytes.size(), name);
}

int32_t CZFaceTrack::ParseTrack(const uint8_t* data, size_t size, const char* name)
{
    loaded = 0;
    if (!name)
        name = "";
    auto u32 = [&](size_t at) {
        return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
               uint32_t(data[at + 3]) << 24;
    };
    // Header offsets: 5 unread bytes, the length at 5, F at 9 and N at 13.
    if (size < 17) {
        WriteLogParams("ERROR: Face track %s refused: the header is cut short", name);
        return loaded;
    }
    float len;
    const uint32_t lenBits = u32(5);
    std::memcpy(&len, &lenBits, 4);
    const uint32_t F = u32(9), N = u32(13);
    if (!(len > 0.0f) || !std::isfinite(len)) {
        WriteLogParams("ERROR: Face track %s refused: the length is not a positive number of seconds", name);
        return loaded;
    }
    // Each track takes a 32-byte name plus F floats; F = 10 gives 72 bytes. The product is taken
    // in 64 bits so a large N cannot wrap.
    const uint64_t per = 32 + uint64_t(F) * 4;
    if (uint64_t(N) * per > size - 17) {
        WriteLogParams("ERROR: Face track %s refused: more tracks or frames than the file holds", name);
        return loaded;
    }
    // N + 1 records are made, and record 0 stays empty so tracks are numbered from 1.
    std::vector<Track> read(size_t(N) + 1);
    const uint8_t* p = data + 17;
    for (uint32_t i = 1; i <= N; ++i) {
        Track& t = read[i];
        std::memcpy(t.name, p, 32);
        // The name is forced to end within its 32 bytes.
        t.name[31] = '\0';
        p += 32;
        t.values.resize(F);
        if (F)
            std::memcpy(t.values.data(), p, size_t(F) * 4);
        p += size_t(F) * 4;
    }
    tracks = std::move(read);
    frame_count = F;
    length = len;
    // For example, 30 frames over 1.5 seconds give a rate of 20.
    frame_rate = float(F) / len;
    loaded = 1;
    return loaded;
}

void CZFaceTrack::Play(float t)
{
    // A time past the end becomes -1, distinct from the -2 that Stop writes. The frame cursor
    // restarts at 0.
    time = t > length ? -1.0f : t;
    frame_cursor = 0;
}

// ---- readers and start-up ----------------------------------------------------------------

CZAniLink* ReadAnimationElement(const char* tag, CZLink* owner, CZXmlNode* element)
{
    // A null tag becomes empty, which matches no kind and yields nullptr.
    const std::string t = tag ? tag : "";
    if (t == "simple_ani") {
        auto* a = new CZSimpleAni(owner);
        a->ReadXml(element);
        return a;
    }
    if (t == "uv_animation") {
        auto* a = new CZUVAnimation(owner);
        a->ReadXml(element);
        return a;
    }
    if (t == "splineanimation") {
        auto* a = new CZSplineAnimation(owner);
        a->ReadXml(element);
        return a;
    }
    // These two kinds are built without reading the element.
    if (t == "manual_control")
        return new CZManualControl(owner);
    if (t == "gib_animation")
        return new CZGibAnimation(owner);
    if (t == "FreeWalkAnimation")
        return ReadFreeWalkAnimation(owner, element);
    return nullptr;
}

void InstallAnimation()
{
    // The store is static because the scene ports keep a pointer to it.
    static AnimationStore store;
    // Each reader captures its own tag as a std::string. FreeWalkAnimation is registered by
    // InstallFreeWalkAnimation instead.
    for (const char* tag : {"simple_ani", "uv_animation", "splineanimation", "manual_control", "gib_animation"}) {
        const std::string name = tag;
        RegisterAnimationReader(tag, [name](CZPosition* owner, CZXmlNode* element) {
            return ReadAnimationElement(name.c_str(), owner, element);
        });
    }
    ScenePorts().SetStore(STORE_ANIMATIONS, &store);
    AddScriptBindingsHook(RegisterFaceFunctions);
    InstallFreeWalkAnimation();
}
