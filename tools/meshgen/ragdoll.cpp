#include "tools/meshgen/ragdoll.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace meshgen {

namespace {

int Bone(const Skeleton& s, const char* name)
{
    for (size_t i = 0; i < s.bones.size(); ++i)
        if (std::string(s.bones[i].name) == name)
            return int(i);
    return -1;
}

void Line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(std::string& out, const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    out += "          ";
    out += text;
    out += "\n";
}

} // namespace

std::string HumanRagdollElement(const Skeleton& s)
{
    const std::vector<V3> j = s.Joints();
    const int pelvis = Bone(s, "pelvis"), spine = Bone(s, "spine"), chest = Bone(s, "chest"), head = Bone(s, "head");
    const int lua = Bone(s, "l_upperarm"), lfa = Bone(s, "l_forearm"), lh = Bone(s, "l_hand");
    const int rua = Bone(s, "r_upperarm"), rfa = Bone(s, "r_forearm"), rh = Bone(s, "r_hand");
    const int lt = Bone(s, "l_thigh"), ls = Bone(s, "l_shin"), lf = Bone(s, "l_foot");
    const int rt = Bone(s, "r_thigh"), rs = Bone(s, "r_shin"), rf = Bone(s, "r_foot");
    auto dist = [&](int a, int b) { return Len(j[size_t(a)] - j[size_t(b)]); };

    std::string out;
    Line(out, "<ragdoll_animation vertex_count=\"%zu\" constraint_count=\"%d\">", s.bones.size(), 32);
    // The root stands at the feet and holds the object's place: a fixed,
    // undriven point, named first (a range that never acts) so that point i
    // stands for bone i.
    Line(out, "  <angle_constraint bone_id1=\"0\" bone_id2=\"%d\" min=\"0\" max=\"10000\"/>", pelvis);
    Line(out, "  <bone_fixator bone_id=\"0\"/>");
    Line(out, "  <bone_dummy bone_id=\"0\"/>");
    // Links along the bones, from the root outwards; the shins are thin
    // enough that the standing feet do not touch the ground.
    for (size_t b = 2; b < s.bones.size(); ++b) {
        float radius = s.bones[b].radius * 0.8f;
        if (int(b) == lf || int(b) == rf)
            radius = 3.0f;
        Line(out, "  <bone_constraint bone_id=\"%zu\" radius=\"%.1f\"/>", b, double(radius));
    }
    // The limbs' ends never fold into the pelvis.
    Line(out, "  <support_sphere bone_id=\"%d\" radius=\"15\"/>", pelvis);
    // A stiff trunk: shoulders, hips, pelvis to chest, neck.
    const int braces[][2] = {{lua, rua}, {lt, rt}, {pelvis, chest}, {spine, head}, {chest, lt},
                             {chest, rt}, {spine, lua}, {spine, rua}};
    for (const auto& b : braces)
        Line(out, "  <support_constraint bone_id1=\"%d\" bone_id2=\"%d\"/>", b[0], b[1]);
    // Knees and elbows bend, but never past straight and not all the way.
    Line(out, "  <angle_constraint bone_id1=\"%d\" bone_id2=\"%d\" min=\"%.1f\" max=\"%.1f\"/>", lt, lf,
         double(dist(lt, lf) * 0.55f), double(dist(lt, lf)));
    Line(out, "  <angle_constraint bone_id1=\"%d\" bone_id2=\"%d\" min=\"%.1f\" max=\"%.1f\"/>", rt, rf,
         double(dist(rt, rf) * 0.55f), double(dist(rt, rf)));
    Line(out, "  <angle_constraint bone_id1=\"%d\" bone_id2=\"%d\" min=\"%.1f\" max=\"%.1f\"/>", lua, lh,
         double(dist(lua, lh) * 0.5f), double(dist(lua, lh)));
    Line(out, "  <angle_constraint bone_id1=\"%d\" bone_id2=\"%d\" min=\"%.1f\" max=\"%.1f\"/>", rua, rh,
         double(dist(rua, rh) * 0.5f), double(dist(rua, rh)));
    // The trunk is heavy (it moves least), hands and feet light.
    for (int b : {pelvis, spine, chest})
        Line(out, "  <bone_mass bone_id=\"%d\" value=\"200\"/>", b);
    for (int b : {lh, rh, lf, rf})
        Line(out, "  <bone_mass bone_id=\"%d\" value=\"80\"/>", b);
    // Axis hints: x across the body (hips or shoulders, left minus right),
    // z up the bone (its joint minus its child's), so that every driven
    // bone comes back to its rest frame when the body stands as it did.
    struct Hint {
        int bone, x1, x2, z1, z2;
    } hints[] = {{pelvis, lt, rt, spine, pelvis}, {spine, lua, rua, chest, spine}, {chest, lua, rua, head, chest},
                 {lua, lua, rua, lua, lfa},       {lfa, lua, rua, lfa, lh},        {rua, lua, rua, rua, rfa},
                 {rfa, lua, rua, rfa, rh},        {lt, lt, rt, lt, ls},            {ls, lt, rt, ls, lf},
                 {rt, lt, rt, rt, rs},            {rs, lt, rt, rs, rf}};
    for (const Hint& h : hints) {
        Line(out, "  <bone_axis_z bone_id_main=\"%d\" bone_id1=\"%d\" bone_id2=\"%d\"/>", h.bone, h.x1, h.x2);
        Line(out, "  <bone_axis_y bone_id_main=\"%d\" bone_id1=\"%d\" bone_id2=\"%d\"/>", h.bone, h.z1, h.z2);
    }
    Line(out, "</ragdoll_animation>");
    return out;
}

std::string RagdollScene(const std::function<std::string(const Skeleton&, V3, float)>& positionBlock)
{
    const Skeleton* human = nullptr;
    for (const Skeleton& k : Skeletons())
        if (std::string(k.name) == "human")
            human = &k;
    if (!human)
        return "<scene/>\n";
    const std::string ragdoll = HumanRagdollElement(*human);
    auto object = [&](const char* name, int uid, V3 at, float heading) {
        std::string block = positionBlock(*human, at, heading);
        // The animations go inside the position element, after the bones.
        const std::string end = "      </position>\n";
        const size_t cut = block.rfind(end);
        if (cut != std::string::npos)
            block.insert(cut, "        <animations>\n" + ragdoll + "        </animations>\n");
        char head[160];
        std::snprintf(head, sizeof head, "    <object name=\"%s\" UID=\"%d\" superclass=\"monster\">\n", name, uid);
        return std::string(head) + block +
               "      <lod3 meatname=\"meshes\\human.meat3\" fardistance=\"20000\"/>\n    </object>\n";
    };
    std::string out = "<scene>\n  <dynamic_objects>\n";
    out += object("ragdoll_human", 3101, {90, -430, -500}, 75);
    out += "  </dynamic_objects>\n  <pool_objects>\n";
    out += object("ragdoll_human_pool", 3102, {-60, -330, -500}, -40);
    out += "  </pool_objects>\n</scene>\n";
    return out;
}

} // namespace meshgen
