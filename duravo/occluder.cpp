/*
 * Reads, writes, copies and queries an object's occluder part. ReadXml counts the box, cylinder
 * and highmap children in a first pass and loads the optional collision mesh through the installed
 * loader. A second pass then fills arrays of the counted size, dropping shapes on bones the owner
 * lacks. Both queries walk the object's link chain for occluder parts and build one frame per box
 * from the bone matrix times the box matrix. Points enter that frame with the bone's squared scale
 * divided out and come back to world space. A zero-scale bone takes its boxes out of both queries
 * and is logged once per occluder.
 */
#include "duravo/occluder.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/bone.h"
#include "duravo/game_object.h"
#include "duravo/ray_query.h"

#include <cmath>
#include <cstdio>

namespace {

// A function-local static, so the loader exists on first use whichever caller reaches it first.
OccluderMeshLoader& MeshLoader()
{
    static OccluderMeshLoader loader;
    return loader;
}

bool IsElement(CZXmlNode* n, const char* name) { return n && n->GetName() == name; }

vec3_t Sub(const vec3_t& a, const vec3_t& b) { return vec3_t(a.x - b.x, a.y - b.y, a.z - b.z); }
float Length(const vec3_t& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

void ReadBox(OccluderBox& box, CZXmlNode* node)
{
    if (CZXmlNodeArray* attrs = node->GetAttributes()) {
        // occluder_id falls back to -1 when the attribute is absent; bone_id keeps its prior
        // value, 0 for a fresh OccluderBox.
        box.occluder_id = -1;
        GetXmlAttrInt(attrs, "bone_id", &box.bone_id);
        GetXmlAttrInt(attrs, "occluder_id", &box.occluder_id);
        CZXmlNodeArray::Free(attrs);
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "bbox")
            box.bbox = ReadXmlVec3(c);
        else if (name == "center")
            box.center = ReadXmlVec3(c);
        else if (name == "rotation") {
            const vec3_t deg = ReadXmlVec3(c);
            box.rotation.QuatFromEulerDeg(deg.x, deg.y, deg.z);
        }
    }
    // The matrix is rebuilt after all children are read, so their order does not matter: the
    // rotation fills the upper part and the center goes into m[12..14], the slots ToWorld reads as
    // translation.
    box.matrix_valid = 1;
    box.matrix.Mat4SetIdentity();
    box.rotation.QuatToMatrix(box.matrix);
    box.matrix.m[12] = box.center.x;
    box.matrix.m[13] = box.center.y;
    box.matrix.m[14] = box.center.z;
}

void ReadCylinder(OccluderCylinder& cyl, CZXmlNode* node)
{
    // A cylinder's rotation stays the raw vector as read, and its matrix is never set here.
    cyl.occluder_id = -1;
    if (CZXmlNodeArray* attrs = node->GetAttributes()) {
        GetXmlAttrFloat(attrs, "radius", &cyl.radius);
        GetXmlAttrInt(attrs, "bone_id", &cyl.bone_id);
        GetXmlAttrInt(attrs, "occluder_id", &cyl.occluder_id);
        CZXmlNodeArray::Free(attrs);
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "point1")
            cyl.point1 = ReadXmlVec3(c);
        else if (name == "point2")
            cyl.point2 = ReadXmlVec3(c);
        else if (name == "rotation")
            cyl.rotation = ReadXmlVec3(c);
    }
}

// The frame of a box on an object: W = bone matrix x box matrix, and the
// bone's scale. False (the box takes no part) when the bone does not exist
// or has a zero scale.
struct BoxFrame {
    mat4_t W;
    vec3_t s2; // squared scale
};

bool MakeBoxFrame(const CZGameObject* o, const CZOccluder* occ, const OccluderBox& box, BoxFrame& f)
{
    if (box.bone_id < 0 || box.bone_id >= o->bone_count || !o->bones)
        return false;
    const CZBone& bone = o->bones[box.bone_id];
    const vec3_t s = bone.scale;
    // Any one zero axis rejects the bone, because ToBox divides by each squared axis.
    if (!(s.x != 0.0f && s.y != 0.0f && s.z != 0.0f)) {
        // m_scaleWarned is mutable so this const query path can record that it has logged.
        if (!occ->m_scaleWarned) {
            WriteLogParams("Occluder of %s: bone %d has a zero scale, its boxes are skipped", o->name, box.bone_id);
            occ->m_scaleWarned = true;
        }
        return false;
    }
    bone.matrix.Mat4Multiply(f.W, box.matrix);
    // Squared because ToBox divides the inverse-transformed point by it: with a bone scale of 2 on
    // x, a local x of 8 comes out as 2.
    f.s2 = vec3_t(s.x * s.x, s.y * s.y, s.z * s.z);
    return true;
}

vec3_t ToBox(const BoxFrame& f, const vec3_t& p)
{
    const vec3_t l = f.W.Mat4InverseTransformPoint(p);
    return vec3_t(l.x / f.s2.x, l.y / f.s2.y, l.z / f.s2.z);
}

vec3_t ToWorld(const BoxFrame& f, const vec3_t& l)
{
    // Applies W forward: its first three columns rotate and m[12..14] translate; the bone scale is
    // not applied again.
    const float* m = f.W.m;
    return vec3_t(m[0] * l.x + m[4] * l.y + m[8] * l.z + m[12], m[1] * l.x + m[5] * l.y + m[9] * l.z + m[13],
                  m[2] * l.x + m[6] * l.y + m[10] * l.z + m[14]);
}

} // namespace

// Replaces the loader for every later ReadXml; an empty function turns mesh loading off, since
// ReadXml tests it before calling.
void SetOccluderMeshLoader(OccluderMeshLoader loader) { MeshLoader() = std::move(loader); }

// Only parent is set; attaching to the owner is left to the caller.
CZOccluder::CZOccluder(CZLink* owner) { parent = owner; }

CZOccluder::CZOccluder() = default;

CZOccluder::~CZOccluder() { FreeShapes(); }

// Pointers are nulled and counts zeroed after freeing, so ReadXml can call this again and the
// destructor after it does not free twice.
void CZOccluder::FreeShapes()
{
    delete[] boxes;
    delete[] cylinders;
    delete mesh;
    boxes = nullptr;
    cylinders = nullptr;
    mesh = nullptr;
    box_count = 0;
    cylinder_count = 0;
}

bool CZOccluder::BoneAccepted(int32_t bone, const char* kind) const
{
    const CZPosition* owner = parent ? parent->AsPosition() : nullptr;
    // With no owner position any non-negative bone passes; a negative id always fails.
    const bool ok = bone >= 0 && (!owner || bone < owner->bone_count);
    if (!ok)
        WriteLogParams("Occluder of %s: %s on bone %d, which the object does not have, is ignored",
                       owner ? owner->name : "?", kind, bone);
    return ok;
}

void CZOccluder::ReadXml(CZXmlNode* node)
{
    if (!node)
        return;
    // Earlier shapes are dropped, so reading twice replaces rather than appends.
    FreeShapes();
    highmap_count = 0;
    int32_t boxes_seen = 0;
    int32_t cylinders_seen = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        const CZXmlString name = c->GetName();
        if (name == "box")
            ++boxes_seen;
        else if (name == "cylinder")
            ++cylinders_seen;
        else if (name == "highmap")
            ++highmap_count;
        else if (name == "meat" && !mesh) {
            // Only the first `meat` child makes a mesh, since mesh is set from then on; one
            // without meatname still leaves an empty, unnamed mesh.
            mesh = new OccluderMesh;
            CZXmlNodeArray* attrs = c->GetAttributes();
            std::string file;
            const bool named = GetXmlAttrString(attrs, "meatname", file);
            CZXmlNodeArray::Free(attrs);
            if (named) {
                mesh->name = file;
                // With no loader the mesh keeps only its name; a failed load is logged and leaves
                // the mesh reset to empty but still named.
                if (MeshLoader() && !MeshLoader()(*mesh, file.c_str())) {
                    WriteLogParams("Occluder: collision mesh %s could not be read", file.c_str());
                    *mesh = OccluderMesh();
                    mesh->name = file;
                }
            }
        }
    }
    // Arrays take the first pass's counts; no box children leave boxes null with box_count 0.
    if (boxes_seen > 0)
        boxes = new OccluderBox[boxes_seen];
    if (cylinders_seen > 0)
        cylinders = new OccluderCylinder[cylinders_seen];
    // The reader cuts names and values into the text as it goes, so a second
    // pass over malformed text can meet more elements than the first counted:
    // the arrays are never filled past what was allocated.
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (IsElement(c, "box")) {
            // Elements beyond the counted size are skipped.
            if (box_count >= boxes_seen)
                continue;
            OccluderBox box;
            ReadBox(box, c);
            // A rejected shape takes no slot, so box_count can end below the array's allocated
            // size.
            if (BoneAccepted(box.bone_id, "box"))
                boxes[box_count++] = box;
        } else if (IsElement(c, "cylinder")) {
            if (cylinder_count >= cylinders_seen)
                continue;
            OccluderCylinder cyl;
            ReadCylinder(cyl, c);
            if (BoneAccepted(cyl.bone_id, "cylinder"))
                cylinders[cylinder_count++] = cyl;
        }
    }
}

std::string CZOccluder::WriteXml() const
{
    std::string out = "<occluder>\n\r";
    char buf[256];
    for (int32_t i = 0; i < box_count; ++i) {
        const OccluderBox& b = boxes[i];
        std::snprintf(buf, sizeof buf, "<box bone_id=\"%d\" occluder_id=\"%d\">\n\r", b.bone_id, b.occluder_id);
        out += buf;
        std::snprintf(buf, sizeof buf, "<center x=\"%f\" y=\"%f\" z=\"%f\"/>\n\r", double(b.center.x),
                      double(b.center.y), double(b.center.z));
        out += buf;
        std::snprintf(buf, sizeof buf, "<bbox x=\"%f\" y=\"%f\" z=\"%f\"/>\n\r", double(b.bbox.x), double(b.bbox.y),
                      double(b.bbox.z));
        out += buf;
        mat4_t r;
        b.rotation.QuatToMatrix(r);
        vec3_t a;
        // The rotation is written as Euler angles recovered from the quaternion through its
        // matrix, so the text can differ from what was read while naming the same orientation.
        MatrixToEuler(r, a);
        std::snprintf(buf, sizeof buf, "<rotation x=\"%f\" y=\"%f\" z=\"%f\"/>\n\r", double(a.x * 57.295776f),
                      double(a.y * 57.295776f), double(a.z * 57.295776f));
        out += buf;
        out += "</box>\n\r";
    }
    // Cylinders are written without a rotation element, so their rotation reads back at its
    // default.
    for (int32_t i = 0; i < cylinder_count; ++i) {
        const OccluderCylinder& c = cylinders[i];
        std::snprintf(buf, sizeof buf, "<cylinder radius=\"%f\" bone_id=\"%d\" occluder_id=\"%d\">\n\r",
                      double(c.radius), c.bone_id, c.occluder_id);
        out += buf;
        std::snprintf(buf, sizeof buf, "<point1 x=\"%f\" y=\"%f\" z=\"%f\"/>\n\r", double(c.point1.x),
                      double(c.point1.y), double(c.point1.z));
        out += buf;
        std::snprintf(buf, sizeof buf, "<point2 x=\"%f\" y=\"%f\" z=\"%f\"/>\n\r", double(c.point2.x),
                      double(c.point2.y), double(c.point2.z));
        out += buf;
        out += "</cylinder>\n\r";
    }
    out += "</occluder>\n\r";
    return out;
}

CZLink* CZOccluder::Clone() const
{
    // The copy starts with highmap_count 0 and m_scaleWarned false from the member initialisers.
    CZOccluder* copy = new CZOccluder();
    if (box_count > 0) {
        copy->boxes = new OccluderBox[box_count];
        for (int32_t i = 0; i < box_count; ++i)
            copy->boxes[i] = boxes[i];
    }
    if (cylinder_count > 0) {
        copy->cylinders = new OccluderCylinder[cylinder_count];
        for (int32_t i = 0; i < cylinder_count; ++i)
            copy->cylinders[i] = cylinders[i];
    }
    copy->box_count = box_count;
    copy->cylinder_count = cylinder_count;
    if (mesh)
        copy->mesh = new OccluderMesh(*mesh);
    return copy;
}

CZOccluder* ReadOccluderPart(CZGameObject* object, CZXmlNode* node)
{
    if (!object || !node)
        return nullptr;
    // The constructor sets parent first, so BoneAccepted sees the owner's bone count while ReadXml
    // runs.
    CZOccluder* occ = new CZOccluder(object);
    object->Attach(occ);
    occ->ReadXml(node);
    // The flag is set even when no shape was accepted.
    object->object_flags |= OBJFLAG_OCCLUDER;
    return occ;
}

// ---------------------------------------------------------------------------
// Queries

bool OccluderBoxesRayTest(CZGameObject* o, const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point,
                          int32_t* occluderId)
{
    // distance is required: it is both the bound a hit must beat and the result, so the caller
    // starts it large to accept any hit.
    if (!o || !distance)
        return false;
    bool result = false;
    // The walk starts at the object and follows next, so every occluder later in the chain is
    // tested, whatever its parent.
    for (CZLink* l = o; l; l = l->next) {
        if (l->GetObjectClass() != OBJ_OCCLUDER)
            continue;
        const CZOccluder* occ = static_cast<const CZOccluder*>(l);
        for (int32_t i = 0; i < occ->box_count; ++i) {
            const OccluderBox& box = occ->boxes[i];
            BoxFrame f;
            if (!MakeBoxFrame(o, occ, box, f))
                continue;
            vec3_t entry;
            // S and E are moved into this box's space and clipped against the box given by
            // vec3_t() and bbox; a miss skips the box.
            if (!ClipSegmentToBox(vec3_t(), box.bbox, ToBox(f, S), ToBox(f, E), &entry))
                continue;
            const vec3_t world = ToWorld(f, entry);
            // Distance is measured in world space from S, so boxes on different bones compare on
            // one scale; only a strictly nearer entry replaces the result.
            const float d = Length(Sub(world, S));
            if (d < *distance) {
                *distance = d;
                if (point)
                    *point = world;
                if (occluderId)
                    *occluderId = box.occluder_id;
                result = true;
            }
        }
    }
    return result;
}

bool PushPointOutOfOccluders(CZGameObject* o, const vec3_t& S, const vec3_t& E, float* distance, vec3_t* point,
                             int32_t* occluderId)
{
    (void)E;
    if (!o)
        return false;
    bool result = false;
    // P carries every push across all occluder parts, so a later part tests the point already
    // moved.
    vec3_t P = S;
    for (CZLink* l = o; l; l = l->next) {
        if (l->GetObjectClass() != OBJ_OCCLUDER)
            continue;
        const CZOccluder* occ = static_cast<const CZOccluder*>(l);
        // One part is repeated while more than one box pushed in the last pass, since two boxes
        // can push the point into each other.
        for (int32_t pass = 0;; ++pass) {
            int32_t n = 0;
            vec3_t K;
            for (int32_t i = 0; i < occ->box_count; ++i) {
                const OccluderBox& box = occ->boxes[i];
                BoxFrame f;
                if (!MakeBoxFrame(o, occ, box, f))
                    continue;
                vec3_t L = ToBox(f, P);
                const vec3_t& h = box.bbox;
                // Caught when inside the box widened by 39 in x and y; z uses the bare
                // half-height, so the obstacle is a prism with no margin above or below.
                if (!(std::fabs(L.x) < 39.0f + h.x && std::fabs(L.y) < 39.0f + h.y && std::fabs(L.z) < h.z))
                    continue;
                // Depth of the point inside each widened side; the axis with the smaller depth is
                // the one it leaves by.
                const float px = (39.0f + h.x) - std::fabs(L.x);
                const float py = (39.0f + h.y) - std::fabs(L.y);
                // Example: bbox x=y=10 and L=(45,5): px=4, py=44, so x moves to 10+40=50. Placing
                // at 40, one past the test's 39, keeps the same box from catching it again next
                // pass.
                if (px > py)
                    L.y = L.y >= 0.0f ? h.y + 40.0f : -40.0f - h.y;
                else
                    L.x = L.x >= 0.0f ? h.x + 40.0f : -40.0f - h.x;
                const vec3_t Q = ToWorld(f, L);
                const vec3_t move = Sub(Q, P);
                // A zero move is not counted as a push.
                if (!(Length(move) > 0.0f))
                    continue;
                result = true;
                ++n;
                // The moves of all boxes in a pass are summed into K and applied together after
                // the pass.
                K = vec3_t(K.x + move.x, K.y + move.y, K.z + move.z);
                if (distance)
                    *distance = Length(move);
                if (point)
                    *point = Q;
                if (occluderId)
                    *occluderId = box.occluder_id;
                WriteLogParams("Check for %s Occluder=%d Collision=%f, collisionx = %i, collisiony = %i , x=%f, y=%f",
                               o->name, i, double(n), 1, 1, double(px), double(L.z));
            }
            P = vec3_t(P.x + K.x, P.y + K.y, P.z + K.z);
            // A pass with one push or none ends the part: a single move puts the point outside its
            // box.
            if (n <= 1)
                break;
            WriteLogParams("Final vector x=%f y=%f", double(K.x), double(K.y));
            // The cap ends parts whose boxes keep pushing the point back and forth.
            if (pass + 1 >= kMaxOccluderPushRepeats) {
                WriteLogParams("Occluder of %s: the point is still caught after %d passes, left where it is", o->name,
                               kMaxOccluderPushRepeats);
                break;
            }
        }
    }
    // After all parts, point and distance become the final place and the total move from S; only
    // occluderId keeps the value of the last box that pushed.
    if (point)
        *point = P;
    if (distance)
        *distance = Length(Sub(P, S));
    return result;
}
