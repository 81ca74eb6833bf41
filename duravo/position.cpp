/*
 * Keeps a scene's named, boned position objects: their bone arrays, their per-frame bone matrices
 * and bone-0 bounds, their place in the link hierarchy, their XML form, and a global index from
 * name to positions. A position is in the index while it has a non-empty name. SetName,
 * CopyPositionFrom and the destructor take it out under the old name before the name bytes change
 * or vanish, because the index hashes and compares those bytes. Animations read from XML go
 * through readers registered per element tag in a fixed table, and a tag with no registered reader
 * is skipped.
 */
#include "duravo/position.h"

#include "core/log.h"
#include "core/xml.h"

#include <tsl/robin_set.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

struct AnimationTag {
    const char* tag;
    AnimationReader reader;
};

// Readers start empty; only RegisterAnimationReader fills them, and ReadXml skips a tag until
// then.
AnimationTag g_animationTags[] = {
    {"splineanimation", nullptr},   {"manual_control", nullptr},    {"simple_ani", nullptr},
    {"FreeWalkAnimation", nullptr}, {"physics_animation", nullptr}, {"ragdoll_animation", nullptr},
    {"gib_animation", nullptr},     {"uv_animation", nullptr},
};

// Names are short (at most 31 bytes): eight bytes at a time, each word
// mixed in by a multiply, then every bit spread over the whole value.
size_t HashName(std::string_view v)
{
    // The length seeds the hash, and the tail of fewer than 8 bytes is copied into a zeroed word:
    // an 11-byte name mixes one full word, then a word holding bytes 8 to 10.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ v.size();
    size_t i = 0;
    for (; i + 8 <= v.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, v.data() + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
    }
    uint64_t w = 0;
    std::memcpy(&w, v.data() + i, v.size() - i);
    h ^= w;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return size_t(h);
}

// strnlen is bounded by the array, so a name that fills the whole array without a terminator still
// ends at the array's end.
std::string_view NameOf(const CZPosition* p) { return std::string_view(p->name, strnlen(p->name, sizeof p->name)); }

} // namespace

// The index of positions by name: an open-addressing set holding one
// position for each name (a slot is a pointer and its hash: a lookup reads
// the slot, then the position it needs anyway), and the other positions of
// names that several share.
struct PositionNames {
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return HashName(v); }
        size_t operator()(const CZPosition* p) const { return HashName(NameOf(p)); }
    };
    struct Equal {
        using is_transparent = void;
        // Equal names count as the same key, so the set holds one position per name, whatever its
        // pointer.
        bool operator()(const CZPosition* a, const CZPosition* b) const { return a == b || NameOf(a) == NameOf(b); }
        bool operator()(std::string_view a, const CZPosition* b) const { return Same(a, b); }
        bool operator()(const CZPosition* a, std::string_view b) const { return Same(b, a); }
        // The name's bytes, then its end, without measuring the name first.
        static bool Same(std::string_view a, const CZPosition* b)
        {
            // Checking the length against the array first keeps b->name[a.size()] inside the
            // array; a longer name never matches.
            return a.size() < sizeof b->name && std::memcmp(a.data(), b->name, a.size()) == 0 &&
                   b->name[a.size()] == '\0';
        }
    };
    // The last template argument stores each slot's hash next to its pointer.
    tsl::robin_set<CZPosition*, Hash, Equal, std::allocator<CZPosition*>, true> first;
    std::unordered_map<std::string, std::vector<CZPosition*>> more;

    // Never destroyed: positions may die during static destruction.
    static PositionNames& Get()
    {
        static PositionNames* names = new PositionNames;
        return *names;
    }

    static NamedPositions Find(std::string_view name)
    {
        PositionNames& n = Get();
        auto it = n.first.find(name);
        if (it == n.first.end())
            return {};
        NamedPositions out;
        out.first = *it;
        // The more map is searched only when the standing position is flagged shared, so a name
        // held by one position costs no map search.
        if (out.first->m_nameShared) {
            auto shared = n.more.find(std::string(name));
            if (shared != n.more.end())
                out.more = &shared->second;
        }
        return out;
    }

    static void Add(CZPosition* p)
    {
        PositionNames& n = Get();
        // The insert fails when a position of that name already stands; p then joins the name's
        // list of others and the standing one is flagged shared. m_nameIndexed keeps one position
        // from being added twice.
        auto [it, inserted] = n.first.insert(p);
        if (inserted)
            return;
        n.more[std::string(NameOf(p))].push_back(p);
        (*it)->m_nameShared = true;
    }

    static void Remove(CZPosition* p)
    {
        PositionNames& n = Get();
        const std::string_view name = NameOf(p);
        auto it = n.first.find(name);
        if (it == n.first.end())
            return;
        CZPosition* standing = *it;
        // Without the shared flag only the standing position can be p; a p that is not standing is
        // left as it is.
        if (!standing->m_nameShared) {
            if (standing == p)
                n.first.erase(it);
            return;
        }
        auto shared = n.more.find(std::string(name));
        // Flagged shared but with no list: the flag is cleared and removal goes on as for an
        // unshared name.
        if (shared == n.more.end()) {
            standing->m_nameShared = false;
            if (standing == p)
                n.first.erase(it);
            return;
        }
        std::vector<CZPosition*>& others = shared->second;
        if (standing == p) {
            // Another position of the name stands for it from now on.
            n.first.erase(it);
            CZPosition* next = others.back();
            others.pop_back();
            n.first.insert(next);
            p->m_nameShared = false;
            standing = next;
        } else {
            // Swap-remove, so the order of the list is not kept.
            for (size_t i = 0; i < others.size(); ++i)
                if (others[i] == p) {
                    others[i] = others.back();
                    others.pop_back();
                    break;
                }
        }
        // The standing position stays flagged only while others remain, and an emptied list is
        // erased from the map.
        standing->m_nameShared = !others.empty();
        if (others.empty())
            n.more.erase(shared);
    }
};

NamedPositions PositionsNamed(std::string_view name) { return PositionNames::Find(name); }

void CZPosition::IndexName()
{
    if (m_nameIndexed || name[0] == '\0')
        return;
    PositionNames::Add(this);
    m_nameIndexed = true;
}

void CZPosition::UnindexName()
{
    if (!m_nameIndexed)
        return;
    // The flag is cleared before Remove, so a position is never left marked indexed after it has
    // been taken out.
    m_nameIndexed = false;
    PositionNames::Remove(this);
}

bool RegisterAnimationReader(const char* tag, AnimationReader reader)
{
    // Only the table's tags accept a reader, and a later call for the same tag replaces it; a null
    // or unknown tag is logged and returns false.
    if (tag)
        for (AnimationTag& t : g_animationTags)
            if (std::strcmp(t.tag, tag) == 0) {
                t.reader = std::move(reader);
                return true;
            }
    WriteLogParams("Unknown animation element %s", tag ? tag : "(null)");
    return false;
}

CZPosition::CZPosition() = default;

CZPosition::~CZPosition()
{
    // Unindexing first keeps the name index from holding a pointer to a destroyed position.
    UnindexName();
    delete[] bones;
    bones = nullptr;
    bone_count = 0;
}

void CZPosition::SetName(const char* text)
{
    UnindexName();
    // Zeroing the whole array and copying at most size - 1 bytes keeps the name terminated; longer
    // text is cut.
    std::memset(name, 0, sizeof name);
    if (text)
        std::strncpy(name, text, sizeof name - 1);
    IndexName();
    BumpSceneStructure();
}

void CZPosition::SetBoneCount(int32_t count)
{
    delete[] bones;
    bones = nullptr;
    bone_count = 0;
    // The old array is always freed first, so a count below 1 or above kMaxBones leaves the
    // position with no bones.
    if (count < 1)
        return;
    if (count > kMaxBones) {
        WriteLogParams("Bone count %i refused (at most %i)", count, kMaxBones);
        return;
    }
    bones = new CZBone[size_t(count)];
    bone_count = count;
}

void CZPosition::CopyPositionFrom(const CZPosition& src)
{
    UnindexName();
    // The whole name array is copied, padding included, and then indexed under the new name.
    std::memcpy(name, src.name, sizeof name);
    IndexName();
    SetBoneCount(src.bone_count);
    for (int32_t i = 0; i < bone_count; ++i)
        bones[i] = src.bones[i];
    scale_factor = src.scale_factor;
}

CZLink* CZPosition::Clone() const
{
    auto* copy = new CZPosition;
    copy->CopyPositionFrom(*this);
    return copy;
}

void CZPosition::UpdateBoneMatrix(int i)
{
    if (!IsBone(i))
        return;
    static const mat4_t kIdentity;
    const mat4_t* parentMatrix = &kIdentity;
    // Bone 0 falls back to the identity when there is no parent, when the parent is not a
    // position, or when the owner bone id is out of range. Other bones fall back likewise when
    // parent_bone is out of range or names the bone itself.
    if (i == 0) {
        // Bone 0 hangs on the owner bone of the parent object.
        if (parent)
            if (const CZPosition* p = parent->AsPosition(); p && p->IsBone(owner_bone_id))
                parentMatrix = &p->bones[owner_bone_id].matrix;
    } else {
        const int32_t pb = bones[i].parent_bone;
        if (IsBone(pb) && pb != i)
            parentMatrix = &bones[pb].matrix;
    }
    // Copied: the parent may be this very bone array being written.
    const mat4_t parentCopy = *parentMatrix;
    bones[i].UpdateMatrix(1, parentCopy);
}

void CZPosition::Update(uint32_t stamp)
{
    // Bones are updated in index order, so a bone reads its parent's matrix from this frame only
    // when the parent has a lower index.
    for (int32_t i = 0; i < bone_count; ++i)
        UpdateBoneMatrix(i);
    if (bone_count >= 1)
        scale_factor = 1.0f;
    // With fewer than two bones, bone 0's centre, box and radius are left as they are.
    if (bone_count < 2)
        return;
    vec3_t mn(10000000.0f, 10000000.0f, 10000000.0f);
    vec3_t mx(-100000.0f, -100000.0f, -100000.0f);
    const mat4_t& root = bones[0].matrix;
    for (int32_t i = 1; i < bone_count; ++i) {
        // Each bone's centre goes to the world through its own matrix and then back into bone 0's
        // frame, so the bounds are in bone 0's local space.
        const vec3_t w = bones[i].center.Transform(bones[i].matrix);
        const vec3_t p = root.Mat4InverseTransformPoint(w);
        const float r = bones[i].radius;
        const float pc[3] = {p.x, p.y, p.z};
        float* lo[3] = {&mn.x, &mn.y, &mn.z};
        float* hi[3] = {&mx.x, &mx.y, &mx.z};
        for (int a = 0; a < 3; ++a) {
            if (pc[a] - r < *lo[a])
                *lo[a] = pc[a] - r;
            if (pc[a] + r > *hi[a])
                *hi[a] = pc[a] + r;
        }
    }
    // Example: one other bone at (2, 0, 0) in bone 0's frame with radius 1 gives x from 1 to 3 and
    // y, z from -1 to 1. That is centre (2, 0, 0), half-extents (1, 1, 1) and radius about 1.73,
    // the sphere around the box.
    CZBone& b0 = bones[0];
    b0.center = (mx + mn) * 0.5f;
    b0.bbox = vec3_t(FloatAbs(mx.x - mn.x) * 0.5f, FloatAbs(mx.y - mn.y) * 0.5f, FloatAbs(mx.z - mn.z) * 0.5f);
    b0.radius = b0.bbox.Len();
}

void CZPosition::Attach(CZLink* p_link)
{
    if (!p_link)
        return;
    if (p_link == this)
        return;
    // Walking up from this object's parent refuses a link that is already an ancestor.
    for (const CZLink* a = parent; a; a = a->parent)
        if (a == p_link)
            return; // would hang the object below itself
    // The parent is set before the chain check and put back when the check refuses.
    CZLink* oldParent = p_link->parent;
    p_link->parent = this;
    // A link that already heads a chain holding this object cannot join it.
    if (!p_link->ChainPrev())
        for (const CZLink* l = p_link; l; l = l->next)
            if (l == this) {
                p_link->parent = oldParent;
                return;
            }
    LinkAttach(p_link);
}

std::string CZPosition::WriteXml() const
{
    std::string out;
    char buf[128];
    // Lines end in \n\r, and each bone writes its own element.
    std::snprintf(buf, sizeof buf, "<position owner_bone_id=\"%i\" bonecount=\"%i\" >\n\r", owner_bone_id,
                  bone_count);
    out += buf;
    out += "<bones>\n\r";
    for (int32_t i = 0; i < bone_count; ++i)
        bones[i].WriteXml(out);
    out += "</bones>\n\r";
    if (animations) {
        out += "<animations>\n\r";
        for (const CZAniLink* a = animations; a; a = a->next)
            out += a->WriteXml();
        out += "</animations>\n\r";
    }
    out += "</position>\n\r";
    return out;
}

void CZPosition::ReadXml(CZXmlNode* node)
{
    if (!node)
        return;
    // A missing bonecount attribute leaves count at 0.
    int count = 0;
    CZXmlNodeArray* attrs = node->GetAttributes();
    GetXmlAttrInt(attrs, "owner_bone_id", &owner_bone_id);
    GetXmlAttrInt(attrs, "bonecount", &count);
    CZXmlNodeArray::Free(attrs);
    SetBoneCount(count);
    if (bone_count < 1)
        return; // no bones: the animations are not read either

    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "bones") {
            for (CZXmlNode* b = c->GetFirstChild(); b; b = b->GetNextSibling()) {
                if (!(b->GetName() == "bone"))
                    continue;
                CZBone bone;
                bone.ReadXml(b);
                // Bones land by their own bone_id, not by order: an out-of-range id is dropped, a
                // repeated id keeps the last, and unlisted slots keep default bones.
                if (IsBone(bone.bone_id))
                    bones[bone.bone_id] = bone;
            }
        } else if (name == "animations") {
            for (CZXmlNode* a = c->GetFirstChild(); a; a = a->GetNextSibling()) {
                // Only element children are read; unknown tags are skipped silently, and a reader
                // that returns null attaches nothing.
                if (a->GetKind() != CZXmlNode::ELEMENT)
                    continue;
                const CZXmlString tag = a->GetName();
                for (const AnimationTag& t : g_animationTags)
                    if (tag == t.tag) {
                        if (t.reader)
                            if (CZAniLink* anim = t.reader(this, a))
                                AttachAnimation(anim);
                        break;
                    }
            }
        }
    }
}
