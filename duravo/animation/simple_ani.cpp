/*
 * Plays two animation elements on their owner from the global frame clock, each driven by Apply
 * after ReadXml or Clone has filled it. simple_ani plays a keyframe sequence from g_SequenceCache
 * onto the owner's bones; at each loop it picks a new slot by weight, and after a set count of
 * plays it calls Delete. uv_animation changes the materials of the owner's first model part: UV
 * shift and rotation, swings, steps, specular and glow pulses, and texture-frame sequences. Each
 * element keeps its own reference counts in the sequence cache and the material library, and its
 * destructor releases them.
 */
#include "duravo/animation/simple_ani.h"

#include "core/log.h"
#include "core/random.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/models/lod3.h"
#include "duravo/position.h"
#include "duravo/scene.h"
#include "core/xml_vector.h"
#include "render/material_library.h"
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// ---- simple_ani ----------------------------------------------------------------

CZSimpleAni::~CZSimpleAni()
{
    // A slot holding -1 has no sequence and takes no release.
    for (int32_t s : sequences)
        if (s != -1)
            g_SequenceCache.Release(s);
}

const BCZAniSequence* CZSimpleAni::Current() const
{
    // An out-of-range slot index gives null, and Apply then does nothing.
    if (current < 0 || current >= kSlots)
        return nullptr;
    return g_SequenceCache.Get(sequences[current]);
}

void CZSimpleAni::ReadXml(CZXmlNode* node)
{
    CZXmlNodeArray* attrs = node ? node->GetAttributes() : nullptr;
    std::string name;
    if (GetXmlAttrString(attrs, "animation_name", name)) {
        // Replacing slot 0 first releases the reference it held, so the cache count stays
        // balanced.
        if (sequences[0] != -1)
            g_SequenceCache.Release(sequences[0]);
        sequences[0] = g_SequenceCache.GetOrLoad(name.c_str(), -1);
    }
    int relative = 0;
    if (GetXmlAttrInt(attrs, "relative_mode", &relative))
        relative_mode = relative != 0;
    CZXmlNodeArray::Free(attrs);
    // play_time -1 marks a cycle not yet started. plays_left -1 is never decremented, because only
    // positive counts are, so it never reaches 0 and the animation loops for ever.
    play_time = -1.0f;
    plays_left = -1;
}

std::string CZSimpleAni::WriteXml() const
{
    const BCZAniSequence* first = g_SequenceCache.Get(sequences[0]);
    char line[96];
    // Only slot 0's name is written. The weights, the other slots and relative_mode are not.
    std::snprintf(line, sizeof line, "<simple_ani animation_name = \"%s.eza\"/>\n\r", first ? first->name : "");
    return line;
}

CZAniLink* CZSimpleAni::Clone() const
{
    auto* copy = new CZSimpleAni;
    for (int i = 0; i < kSlots; ++i) {
        const BCZAniSequence* s = g_SequenceCache.Get(sequences[i]);
        if (s && s->name[0]) {
            // One more reference by name, as a fresh holder would take it.
            char name[kResourceNameSize + 4];
            std::snprintf(name, sizeof name, "%s.eza", s->name);
            // The copy reuses the source's id only when a lookup by name still finds that same id;
            // otherwise it loads by file name. Either way the copy holds one reference of its own.
            copy->sequences[i] = g_SequenceCache.Find(s->name) == sequences[i] ? sequences[i] : -1;
            if (copy->sequences[i] != -1)
                g_SequenceCache.AddRef(sequences[i]);
            else
                copy->sequences[i] = g_SequenceCache.GetOrLoad(name, -1);
        }
        copy->weights[i] = weights[i];
    }
    copy->plays_left = plays_left;
    copy->relative_mode = relative_mode;
    // The copy starts its own cycle on its first moving frame.
    copy->play_time = -1.0f;
    return copy;
}

void CZSimpleAni::Apply(uint32_t)
{
    const BCZAniSequence* seq = Current();
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    // Without its sequence (a file that failed to load) it does nothing.
    if (!seq || !pos || pos->bone_count < 1)
        return;
    float length = seq->length;
    const int32_t clock = int32_t(g_FrameTime);
    // The first call only records the clock, so the first dt is 0.
    if (last_clock == -1)
        last_clock = clock;
    // Relative mode captures bone 0's pose once as the base, then clears the flag, so later calls
    // keep that base.
    if (relative_mode) {
        base_position = pos->bones[0].position;
        base_rotation = pos->bones[0].rotation;
        relative_mode = 0;
    }
    // The first call only starts the clock: the bones are posed from the
    // first frame that moves it.
    const int32_t dt = clock - last_clock;
    if (dt == 0)
        return;
    last_clock = clock;
    if (play_time == -1.0f)
        play_time = 0.0f;
    else
        play_time += float(dt) / 1000.0f;

    // Whole cycles at a time: a long pause does not loop here for ever.
    int guard = 0;
    // Each pass ends one cycle. For example, with length 1.0 and play_time 2.5, two passes leave
    // 0.5. With plays_left 2, the second pass brings the count to 0, which notifies and deletes.
    while (play_time >= length) {
        play_time -= length;
        // After 64 passes the remainder is taken with fmod at once.
        if (++guard > 64)
            play_time = std::fmod(play_time, length);
        if (plays_left > 0)
            --plays_left;
        if (plays_left == 0) {
            if (g_Scene) {
                // The message goes to notify_object when one is set, otherwise to the owner, and
                // carries this element's handle.
                const handle_t target = notify_object != kNullHandle ? notify_object : owner->Handle();
                g_Scene->PostMessage(target, EM_NOTIFY, int32_t(Handle()), 0);
            }
            // Nothing of this object is touched after Delete: the function returns at once.
            Delete();
            return;
        }
        // This is a weighted pick among loaded slots. With weights 1 and 3 the total is 4; a
        // random 500 gives r 2.0. Slot 0's running sum of 1 falls short and slot 1's sum of 4
        // reaches r, so slot 1 plays. With a total of 0.001 or less, current stays as it is.
        float total = 0.0f;
        for (int i = 0; i < kSlots; ++i)
            if (g_SequenceCache.Get(sequences[i]))
                total += weights[i];
        if (total > 0.001f) {
            const float r = float(EngineRand() % 1000) * total / 1000.0f;
            float sum = 0.0f;
            for (int i = 0; i < kSlots; ++i) {
                if (!g_SequenceCache.Get(sequences[i]))
                    continue;
                sum += weights[i];
                if (sum >= r) {
                    current = i;
                    break;
                }
            }
            seq = Current();
            if (!seq)
                return;
            // The loop goes on in the newly chosen sequence's length.
            length = seq->length;
        }
    }

    for (int32_t c = 0; c < seq->channel_count; ++c) {
        const AniChannel& ch = seq->channels[size_t(c)];
        // A channel for a bone the owner lacks is skipped.
        if (!pos->IsBone(int32_t(ch.bone_id)))
            continue;
        CZBone& b = pos->bones[ch.bone_id];
        AniSample s;
        seq->Sample(c, play_time, s, true);
        if (s.flags & ANI_TRANSLATION) {
            // Bone 0's translation is rotated by the base rotation and added to the base position.
            // The sequence then moves the bone relative to where it stood when captured.
            if (ch.bone_id == 0) {
                mat4_t m;
                base_rotation.QuatToMatrix(m);
                b.position = base_position + m.Mat4RotateVector(s.translation);
            } else {
                b.position = s.translation;
            }
        }
        if (s.flags & ANI_ROTATION) {
            if (ch.bone_id == 0)
                base_rotation.QuatMultiply(b.rotation, s.rotation);
            else
                b.rotation = s.rotation;
        }
        if (s.flags & ANI_SCALE)
            b.scale = s.scale;
    }
}

// ---- uv_animation -------------------------------------------------------------------

namespace {

// The owner's first model part.
CZLod3* FirstLod(CZLink* owner)
{
    if (!owner)
        return nullptr;
    // The search returns the first later link in the list whose parent is the owner and whose
    // class is OBJ_LOD3.
    for (CZLink* l = owner->next; l; l = l->next)
        if (l->parent == owner && l->GetObjectClass() == OBJ_LOD3)
            return static_cast<CZLod3*>(l);
    return nullptr;
}

float& Component(vec3_t& v, int32_t axis)
{
    // Axis 1 selects y, axis 2 selects z, and any other value selects x.
    return axis == 1 ? v.y : axis == 2 ? v.z : v.x;
}

float WrapUnit(float v)
{
    // Non-finite values become 0. Values beyond ±1 are reduced and keep their sign: 2.3 becomes
    // 0.3 and -1.5 becomes -0.5. Exactly ±1 is left as it is.
    if (!std::isfinite(v))
        return 0.0f;
    if (v > 1.0f || v < -1.0f)
        v = std::fmod(v, 1.0f);
    return v;
}

} // namespace

CZUVAnimation::~CZUVAnimation()
{
    for (int i = 0; i < entry_count; ++i) {
        UVAniEntry& e = entries[i];
        // Only entries whose frame list BuildSequence filled hold references: one per frame-list
        // item plus one for the first material.
        if (e.frame_count <= 0)
            continue;
        for (int32_t id : e.frame_materials)
            g_MaterialLibrary.ReleaseMaterial(id);
        g_MaterialLibrary.ReleaseMaterial(e.first_material);
    }
}

void CZUVAnimation::ReadXml(CZXmlNode* node)
{
    if (!node)
        return;
    // At most kMaxEntries uv_ani children are read, and other nodes are skipped. A missing
    // attribute leaves that field as it was.
    for (CZXmlNode* c = node->GetFirstChild(); c && entry_count < kMaxEntries; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT || !(c->GetName() == "uv_ani"))
            continue;
        UVAniEntry& e = entries[entry_count++];
        CZXmlNodeArray* attrs = c->GetAttributes();
        GetXmlAttrInt(attrs, "material", &e.material);
        GetXmlAttrInt(attrs, "anitype", &e.anitype);
        GetXmlAttrInt(attrs, "axis", &e.axis);
        GetXmlAttrFloat(attrs, "speed", &e.speed);
        GetXmlAttrFloat(attrs, "offset", &e.offset);
        CZXmlNodeArray::Free(attrs);
        for (CZXmlNode* v = c->GetFirstChild(); v; v = v->GetNextSibling())
            ReadXmlVectorNamed(e.rot_point, v, "rot_point");
    }
}

std::string CZUVAnimation::WriteXml() const
{
    std::string out = "<uv_animation>\n\r";
    char line[256];
    for (int i = 0; i < entry_count; ++i) {
        const UVAniEntry& e = entries[i];
        std::snprintf(line, sizeof line,
                      "<uv_ani material =\"%i\" anitype =\"%i\" axis =\"%i\" speed =\"%f\" offset =\"%f\" > \n\r",
                      e.material, e.anitype, e.axis, double(e.speed), double(e.offset));
        out += line;
        out += WriteXmlVector("rot_point", e.rot_point);
        out += "</uv_ani>\n\r";
    }
    out += "</uv_animation>\n\r";
    return out;
}

CZAniLink* CZUVAnimation::Clone() const
{
    auto* copy = new CZUVAnimation;
    copy->entry_count = entry_count;
    for (int i = 0; i < entry_count; ++i) {
        copy->entries[i] = entries[i];
        // The frame list belongs to the source; the copy builds its own.
        UVAniEntry& e = copy->entries[i];
        // Clearing the frame state means the copy's destructor releases nothing it never took. The
        // copy builds its frames on its own first step.
        e.frame_materials.clear();
        e.frame_count = 0;
        e.frame = 0;
        e.first_material = 0;
    }
    return copy;
}

// The clock is the frame time truncated to int32, in milliseconds.
void CZUVAnimation::Apply(uint32_t) { Step(int32_t(g_FrameTime)); }

void CZUVAnimation::BuildSequence(UVAniEntry& e, MeshMaterialRange& range)
{
    // BuildSequence takes the first material's id and adds one reference to it, which the
    // destructor releases.
    e.first_material = range.material;
    CZMaterial* first = g_MaterialLibrary.GetMaterial(e.first_material);
    if (!first)
        return;
    // The sequence holds its own reference of the first material.
    ++first->refCount;
    LoadMaterialTextures(*first);
    const TextureRecord* tex = g_TextureManager.FindTexture(first->textures[0]);
    // The base name comes from the first texture's record when that record has a name, otherwise
    // from the diffuse map name.
    std::string base = tex && tex->name[0] ? tex->name : first->diffuseMap;
    // Loading the frames can grow the texture table: keep what is needed of
    // the first texture's record, never the record itself.
    const uint32_t frameFlags = tex ? tex->flags : first->textureFlags;
    tex = nullptr;
    // With a name shorter than two characters, the sequence is the first material alone. That
    // gives one frame and one more reference for the frame list.
    if (base.size() < 2) {
        e.frame_count = 1;
        e.frame_materials.assign(1, e.first_material);
        ++first->refCount;
        return;
    }
    // The last two characters are dropped: for example, "fire00" becomes "fire", and frames are
    // then named "fire" plus two digits.
    base.resize(base.size() - 2);
    int32_t count = 100;
    char name[96];
    // The first number from 1 with neither a .tga nor a .dds source sets the count. If fire01 to
    // fire05 exist and fire06 does not, count is 6 (frames 00 to 05). If all 99 exist, count is
    // 100.
    for (int32_t n = 1; n <= 99; ++n) {
        CZFile probe;
        std::snprintf(name, sizeof name, "%s%.2d.tga", base.c_str(), n);
        if (probe.FindSource(name))
            continue;
        std::snprintf(name, sizeof name, "%s%.2d.dds", base.c_str(), n);
        if (probe.FindSource(name))
            continue;
        count = n;
        break;
    }
    e.frame_materials.assign(size_t(count), 0);
    for (int32_t j = 0; j < count; ++j) {
        std::snprintf(name, sizeof name, "%s%.2d", base.c_str(), j);
        // A fresh material (id 0 or more) is filled from the first: shader, specular, flags, its
        // own frame texture, and the light map with one more texture reference. A negative id
        // falls back to LoadMaterial.
        int32_t id = g_MaterialLibrary.AddMaterial(name, 1);
        if (id < 0) {
            id = g_MaterialLibrary.LoadMaterial(name, 1, 0);
        } else if (CZMaterial* m = g_MaterialLibrary.GetMaterial(id)) {
            first = g_MaterialLibrary.GetMaterial(e.first_material); // the array may have grown
            m->shaderIndex = first->shaderIndex;
            std::memcpy(m->shader, first->shader, sizeof m->shader);
            std::memcpy(m->specularColor, first->specularColor, sizeof m->specularColor);
            m->textureFlags = first->textureFlags;
            m->textures[0] = g_TextureManager.LoadTexture(name, frameFlags);
            std::snprintf(m->diffuseMap, sizeof m->diffuseMap, "%.*s", int(sizeof m->diffuseMap - 1), name);
            if (first->textures[1]) {
                if (TextureRecord* lm = g_TextureManager.FindTexture(first->textures[1]))
                    ++lm->refCount;
                m->textures[1] = first->textures[1];
                std::memcpy(m->lightMap, first->lightMap, sizeof m->lightMap);
            }
            LoadMaterialTextures(*m);
        }
        e.frame_materials[size_t(j)] = id;
    }
    e.frame_count = count;
    e.frame = 0;
}

void CZUVAnimation::Step(int32_t t)
{
    // The first step counts as 1 ms. After that, dt is the clock difference in milliseconds.
    const float dt = last_clock == -1 ? 1.0f : float(t - last_clock);
    last_clock = t;
    CZLod3* lod = FirstLod(owner);
    if (!lod)
        return;
    CZMeat* mesh = lod->Mesh();
    for (int i = 0; i < entry_count; ++i) {
        UVAniEntry& e = entries[i];
        MeshMaterialRange* range =
            mesh && e.material >= 0 && e.material < int32_t(mesh->ranges.size()) ? &mesh->ranges[size_t(e.material)]
                                                                                 : nullptr;
        CZMaterial* mat = range && range->material > 0 ? g_MaterialLibrary.GetMaterial(range->material) : nullptr;
        // The entry is skipped with a log line when its index lies outside the mesh's ranges or
        // the range's material id is not above 0.
        if (!mat) {
            CZPosition* p = owner->AsPosition();
            WriteLogParams(Ru("Неверно назначен индекс материала в текстурной анимации %s"), p ? p->name : "");
            continue;
        }
        LoadMaterialTextures(*mat);
        mat->uvAnimB = e.rot_point;
        const int axis = e.axis < 0 || e.axis > 2 ? 0 : e.axis;
        // In double: a float clock of many hours steps by whole frames.
        const float s = float(std::sin(double(t) * double(e.speed)));
        switch (e.anitype) {
        case UVANI_SCROLL:
            // The shift is set before wrapping, so the material may show a value beyond 1 for one
            // frame. For example, speed 0.001 with dt 40 adds 0.04 per frame.
            e.offset += dt * e.speed;
            Component(mat->uvShift, axis) = e.offset;
            e.offset = WrapUnit(e.offset);
            break;
        case UVANI_ROTATE:
            e.offset += dt * e.speed;
            // Rotation accumulates without wrapping.
            Component(mat->uvAnimA, axis) = e.offset;
            break;
        case UVANI_SWING_SHIFT:
            Component(mat->uvShift, axis) = s * e.offset;
            break;
        case UVANI_SWING_ROTATE:
            Component(mat->uvAnimA, axis) = s * e.offset;
            break;
        case UVANI_STEP_SHIFT:
            // A step happens once more than speed seconds (speed × 1000 ms) have passed since the
            // last one. With speed 0.5, that is every frame after 500 ms.
            if (float(t - e.last_step) > e.speed * 1000.0f) {
                e.last_step = t;
                e.running_shift += e.offset;
                Component(mat->uvShift, axis) = e.running_shift;
                e.running_shift = WrapUnit(e.running_shift);
            }
            break;
        case UVANI_SEQUENCE:
            if (float(t - e.last_step) > e.speed * 1000.0f) {
                // Frames are built lazily on the first step that is due.
                if (e.frame_count == 0)
                    BuildSequence(e, *range);
                if (e.frame_count <= 0 || e.frame_materials.empty())
                    break;
                e.last_step = t;
                // The frame index wraps: with 6 frames, frame 5 steps to 0.
                const int32_t next = (e.frame + 1) % e.frame_count;
                CZMaterial* cur = g_MaterialLibrary.GetMaterial(range->material);
                CZMaterial* nm = g_MaterialLibrary.GetMaterial(e.frame_materials[size_t(next)]);
                if (cur && nm) {
                    // Carrying the shift and rotation over keeps a scroll running across frame
                    // changes.
                    nm->uvShift = cur->uvShift;
                    nm->uvAnimA = cur->uvAnimA;
                }
                // The mesh keeps one reference of the material it shows.
                const int32_t old = range->material;
                if (nm)
                    ++nm->refCount;
                range->material = e.frame_materials[size_t(next)];
                // The old material is released only after the new one gains its reference, so a
                // one-frame sequence (old equal to new) never drops to zero in between.
                g_MaterialLibrary.ReleaseMaterial(old);
                e.frame = next;
            }
            break;
        case UVANI_SPECULAR_PULSE:
            // The specular colour swings between -offset and offset.
            mat->specularColor[0] = mat->specularColor[1] = mat->specularColor[2] = s * e.offset;
            break;
        case UVANI_SPECULAR_BLINK:
            // The specular colour is offset while s × offset is positive, otherwise 0.
            mat->specularColor[0] = mat->specularColor[1] = mat->specularColor[2] = s * e.offset > 0.0f ? e.offset : 0.0f;
            break;
        case UVANI_GLOW_PULSE:
            // The glow alpha is (s + 1) × offset / 2, which for a positive offset runs from 0 to
            // offset.
            mat->glowColor[3] = (s * e.offset + e.offset) / 2.0f;
            break;
        case UVANI_GLOW_BLINK:
            // The glow alpha is offset while s × offset is positive, otherwise 0.
            mat->glowColor[3] = s * e.offset > 0.0f ? e.offset : 0.0f;
            break;
        default:
            break;
        }
    }
}
