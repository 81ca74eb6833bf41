// The walking animations of the sample creatures (see free_walk.h).
//
// Both creatures keep their root (bone 0) out of the layers' channels: the
// walking animation moves it by the root motion of the driven layer's
// sequences, turns it towards the target heading and keeps it at the target
// height. States and events follow what the creature controllers ask:
//   animal: 0 stand, 1 graze, 2 rest, 3 walk, 4 run, 5 turn right (the
//     controller asks for it when the way lies behind on the right), 6 turn
//     left, 7 to 9 strikes (event 10 when the blow lands), 10 death; steps
//     are events 4 and 5.
//   human: 0 stand, 1 stand variant, 2 crouched, 3 go down, 4 get up, 5 walk,
//     6 sneak, 7 run, 8 turn left, 9 turn right, 10 to 12 strikes (event 10);
//     steps are event 12. Layer 0 is the body, layers 1 and up the weapon
//     layers, one named after each weapon model of the sample rules.
// A turn is a quarter turn, made when the turn state is left (its
// delta_forward): each turn state asks for the stand as soon as it is
// reached, so it is left at the end of its cycle even while the controller
// goes on asking for it (a controller asks again as long as its way or its
// target still lies behind); looping, it would never turn the creature.

#include "tools/meshgen/free_walk.h"

#include "tools/meshgen/skeletons.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace meshgen {
namespace {

// A bone's local pose: translation and rotation angles in degrees (about x,
// then y, then z).
struct BonePose {
    V3 t;
    V3 r;
};
using PoseAt = std::function<BonePose(const std::string& bone, V3 rest, float phase)>;

void U32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void F32(std::vector<uint8_t>& out, float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(out, u);
}

// A key sequence with `rate` keys a second; channel i animates bone i.
std::vector<uint8_t> Sequence(const Skeleton& s, float seconds, float rate, const PoseAt& pose)
{
    const uint32_t keys = uint32_t(std::lround(seconds * rate)) + 1;
    std::vector<uint8_t> out(9, 0);
    std::memcpy(out.data(), "EZA_2.0", 7);
    U32(out, uint32_t(s.bones.size()));
    F32(out, seconds);
    for (size_t b = 0; b < s.bones.size(); ++b) {
        U32(out, uint32_t(b));
        U32(out, keys);
        U32(out, 3);
    }
    const float d = kPi / 360.0f; // half a degree in radians
    for (size_t b = 0; b < s.bones.size(); ++b) {
        const V3 rest = b == 0 ? V3{} : s.bones[b].offset;
        for (uint32_t k = 0; k < keys; ++k) {
            const BonePose p = pose(s.bones[b].name, rest, float(k) / float(keys - 1));
            const float cx = std::cos(p.r.x * d), sx = std::sin(p.r.x * d), cy = std::cos(p.r.y * d),
                        sy = std::sin(p.r.y * d), cz = std::cos(p.r.z * d), sz = std::sin(p.r.z * d);
            // (qz * qy) * qx
            const float q[4] = {cz * cy * sx - sz * sy * cx, cz * sy * cx + sz * cy * sx, sz * cy * cx - cz * sy * sx,
                                cz * cy * cx + sz * sy * sx};
            for (float f : {p.t.x, p.t.y, p.t.z, q[0], q[1], q[2], q[3]})
                F32(out, f);
        }
    }
    return out;
}

bool EndsWith(const std::string& s, const char* tail)
{
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The human's crouch at depth c (0 standing, 1 crouched).
BonePose Crouch(const std::string& b, V3 rest, float c)
{
    BonePose o{rest, {}};
    if (b == "root")
        o.t = {0, 0, -32 * c};
    else if (EndsWith(b, "thigh"))
        o.r.x = -70 * c;
    else if (EndsWith(b, "shin"))
        o.r.x = 105 * c;
    else if (EndsWith(b, "foot"))
        o.r.x = -35 * c;
    else if (b == "spine" || b == "chest")
        o.r.x = -12 * c;
    else if (EndsWith(b, "upperarm"))
        o.r.x = -20 * c;
    return o;
}

// The sequences only the walking animations use.
struct Extra {
    const char* skeleton;
    const char* name;
    float seconds;
    float rate;
    PoseAt pose;
};

std::vector<Extra> Extras()
{
    return {
        // Falls over in the first second and a half and lies still for the
        // rest of a long cycle.
        {"animal", "animal_dead", 30.0f, 4.0f,
         [](const std::string& b, V3 rest, float p) {
             const float e = std::min(1.0f, p * 20.0f);
             const float fall = e * e;
             BonePose o{rest, {}};
             if (b == "root") {
                 o.r.y = 85 * fall;
                 o.t = {0, 0, 16 * fall};
             } else if (EndsWith(b, "upper")) {
                 o.r.x = (b[1] == 'l' ? 25.0f : -15.0f) * fall;
             } else if (EndsWith(b, "lower")) {
                 o.r.x = 20 * fall;
             } else if (b == "neck" || b == "head") {
                 o.r.x = 25 * fall;
             } else if (b == "tail") {
                 o.r.x = 40 * fall;
             }
             return o;
         }},
        {"human", "human_crouch", 2.0f, 15.0f,
         [](const std::string& b, V3 rest, float p) {
             BonePose o = Crouch(b, rest, 1.0f);
             if (b == "head")
                 o.r.z = 10 * std::sin(2 * kPi * p);
             return o;
         }},
        {"human", "human_go_down", 0.6f, 30.0f, [](const std::string& b, V3 rest, float p) { return Crouch(b, rest, p); }},
        {"human", "human_get_up", 0.6f, 30.0f,
         [](const std::string& b, V3 rest, float p) { return Crouch(b, rest, 1.0f - p); }},
        // A crouched gait, 70 units a cycle.
        {"human", "human_sneak", 1.2f, 30.0f,
         [](const std::string& b, V3 rest, float p) {
             BonePose o = Crouch(b, rest, 0.8f);
             const float w = 2 * kPi * p;
             if (b == "root")
                 o.t.y = -70 * p;
             else if (b == "l_thigh")
                 o.r.x += 18 * std::sin(w);
             else if (b == "r_thigh")
                 o.r.x -= 18 * std::sin(w);
             return o;
         }},
    };
}

// ---- the elements ----------------------------------------------------------------------

struct StateDef {
    const char* animation;
    std::vector<std::pair<int, int>> events; // frame, id
    int force = -1;
    float delta_forward = 0;
};

std::string State(int id, const std::string& creature, const StateDef& d, bool events)
{
    char line[160];
    std::snprintf(line, sizeof line, "      <state id=\"%d\"", id);
    std::string out = line;
    if (d.force != -1) {
        std::snprintf(line, sizeof line, " force_transaction=\"%d\"", d.force);
        out += line;
    }
    if (d.delta_forward != 0) {
        std::snprintf(line, sizeof line, " delta_forward=\"%g\"", double(d.delta_forward));
        out += line;
    }
    std::snprintf(line, sizeof line, "><animation name=\"%s_%s.eza\"/>", creature.c_str(), d.animation);
    out += line;
    for (const auto& [frame, id] : events ? d.events : std::vector<std::pair<int, int>>{}) {
        std::snprintf(line, sizeof line, "<event frame=\"%d\" event_id=\"%d\"/>", frame, id);
        out += line;
    }
    return out + "</state>\n";
}

// One transition; `from` -1 is any state, allowed `from` -1 at once, 10000
// at the end of the cycle.
std::string Transition(int from, int to, int duration, int allowedFrom)
{
    char line[200];
    std::snprintf(line, sizeof line,
                  "      <transaction from_id=\"%d\" to_id=\"%d\" duration=\"%d\"><allowed_frames from=\"%d\" "
                  "to=\"0\"/></transaction>\n",
                  from, to, duration, allowedFrom);
    return line;
}

// A layer of `states`; `once` lists the states that end only with their
// cycle, `final` the state nothing leaves. Only the layer that the
// controller makes the creature's own carries the events (each layer posts
// its own).
std::string Layer(const std::string& creature, const char* name, const std::vector<int>& channels,
                  const std::vector<StateDef>& states, const std::vector<int>& once, int final, bool events)
{
    std::string out = std::string("    <layer activestate=\"0\" name=\"") + name + "\">\n      ";
    char line[64];
    for (int c : channels) {
        std::snprintf(line, sizeof line, "<chanel id=\"%d\"/>", c);
        out += line;
    }
    out += "\n";
    for (size_t i = 0; i < states.size(); ++i)
        out += State(int(i), creature, states[i], events);
    // The first transition of the table that fits is taken: into the final
    // state at once, out of the cycle-bound ones at their end, the rest at
    // once. Nothing leaves the final state.
    if (final >= 0)
        out += Transition(-1, final, 4, -1);
    for (int s : once)
        out += Transition(s, -1, 4, 10000);
    for (int s = 0; s < int(states.size()); ++s)
        if (s != final)
            out += Transition(s, -1, 6, -1);
    return out + "    </layer>\n";
}

} // namespace

std::string FreeWalkElement(const std::string& creature, bool allWeapons)
{
    std::vector<int> body;
    const size_t bones = creature == "animal" ? 20 : 17;
    for (size_t b = 1; b < bones; ++b)
        body.push_back(int(b));
    std::string out = "<FreeWalkAnimation driven_layer=\"" + std::string(creature == "animal" ? "1" : "0") +
                      "\" driven_chanel=\"0\" integrator_step=\"0.03\">\n";
    if (creature == "animal") {
        out += "    <can_add_rotate state_id=\"0\" max_speed=\"90\"/>\n"
               "    <can_add_rotate state_id=\"3\" max_speed=\"110\"/>\n"
               "    <can_add_rotate state_id=\"4\" max_speed=\"150\"/>\n"
               "    <bias_modifier bone_id=\"3\" x_up=\"1\" y_up=\"0\" z_up=\"0\" x_down=\"1\" y_down=\"0\" z_down=\"0\"/>\n";
        const std::vector<StateDef> states = {
            {"stand", {}},
            {"graze", {}},
            {"stand", {}},
            {"walk", {{0, 4}, {15, 5}}},
            {"run", {{0, 4}, {9, 5}}},
            {"turn_right", {{0, 4}, {15, 5}}, 0, -90},
            {"turn_left", {{0, 4}, {15, 5}}, 0, 90},
            {"strike1", {{10, 10}}},
            {"strike2", {{10, 10}}},
            {"strike3", {{7, 10}}},
            {"dead", {}},
        };
        // Layer 0 repeats the upper body for the controller's pulse.
        out += Layer(creature, "pulse", {2, 3, 4, 5}, states, {5, 6, 7, 8, 9}, 10, false);
        out += Layer(creature, "body", body, states, {5, 6, 7, 8, 9}, 10, true);
    } else {
        out += "    <can_add_rotate state_id=\"0\" max_speed=\"90\"/>\n"
               "    <can_add_rotate state_id=\"5\" max_speed=\"120\"/>\n"
               "    <can_add_rotate state_id=\"6\" max_speed=\"90\"/>\n"
               "    <can_add_rotate state_id=\"7\" max_speed=\"160\"/>\n"
               "    <bias_modifier bone_id=\"2\" x_up=\"1\" y_up=\"0\" z_up=\"0\" x_down=\"1\" y_down=\"0\" z_down=\"0\"/>\n";
        const std::vector<StateDef> states = {
            {"stand", {}},
            {"stand", {}},
            {"crouch", {}},
            {"go_down", {}, 2},
            {"get_up", {}, 0},
            {"walk", {{0, 12}, {15, 12}}},
            {"sneak", {{0, 12}, {18, 12}}},
            {"run", {{0, 12}, {9, 12}}},
            {"turn_left", {{0, 12}, {15, 12}}, 0, 90},
            {"turn_right", {{0, 12}, {15, 12}}, 0, -90},
            {"strike1", {{10, 10}}},
            {"strike2", {{10, 10}}},
            {"strike3", {{7, 10}}},
        };
        // The controller weighs the layer of the weapon in hand alone: one
        // layer per weapon model of the sample rules, each with the events.
        out += Layer(creature, "body", body, states, {3, 4, 8, 9, 10, 11, 12}, -1, false);
        for (const char* weapon : {"club", "spear", "spear_heavy", "knife", "axe", "staff", "darts", "sling", "bow"}) {
            out += Layer(creature, weapon, body, states, {3, 4, 8, 9, 10, 11, 12}, -1, true);
            if (!allWeapons)
                break;
        }
    }
    return out + "  </FreeWalkAnimation>\n";
}

std::string PlayerFreeWalkElement()
{
    std::vector<int> body;
    for (int b = 1; b < 17; ++b)
        body.push_back(b);
    std::string out = "<FreeWalkAnimation driven_layer=\"0\" driven_chanel=\"0\" integrator_step=\"0.03\">\n";
    for (int s : {0, 1, 2, 3, 4, 5, 15, 16}) {
        char line[96];
        std::snprintf(line, sizeof line, "    <can_add_rotate state_id=\"%d\" max_speed=\"%d\"/>\n", s,
                      s == 4 ? 200 : 160);
        out += line;
    }
    out += "    <bias_modifier bone_id=\"2\" x_up=\"1\" y_up=\"0\" z_up=\"0\" x_down=\"1\" y_down=\"0\" z_down=\"0\"/>\n";
    // Footsteps are event 12; the use animations touch (event 19) half way.
    const std::vector<StateDef> states = {
        {"stand", {}},
        {"stand", {}},
        {"stand", {}},
        {"walk", {{0, 12}, {15, 12}}},
        {"run", {{0, 12}, {9, 12}}},
        {"walk_back", {{0, 12}, {18, 12}}},
        {"strike1", {{12, 19}}},
        {"strike2", {{12, 19}}},
        {"strike3", {{9, 19}}},
        {"strike1", {{12, 19}}},
        {"strike2", {{12, 19}}},
        {"strike3", {{9, 19}}},
        {"strike1", {{12, 19}}},
        {"strike2", {{12, 19}}},
        {"strike3", {{9, 19}}},
        {"stand", {}},
        {"stand", {}},
    };
    out += Layer("human", "body", body, states, {6, 7, 8, 9, 10, 11, 12, 13, 14}, -1, true);
    return out + "  </FreeWalkAnimation>\n";
}

namespace {

// A creature object of the walking demo: bone 0 at `at` turned by
// `heading`, the other bones at their rest offsets, its walking animation,
// its model and its script.
std::string Creature(const Skeleton& s, const char* name, int uid, V3 at, float heading, const char* script,
                     const std::string& walkElement = {})
{
    const std::vector<V3> joints = s.Joints();
    V3 lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const V3& p : joints) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    const V3 centre = (lo + hi) * 0.5f, box = (hi - lo) * 0.5f + V3{15, 15, 15};
    char line[400];
    std::snprintf(line, sizeof line,
                  "    <object name=\"%s\" UID=\"%d\" scriptname=\"%s\">\n"
                  "      <position owner_bone_id=\"0\" bonecount=\"%zu\">\n        <bones>\n",
                  name, uid, script, s.bones.size());
    std::string out = line;
    for (size_t b = 0; b < s.bones.size(); ++b) {
        const bool root = b == 0;
        const V3 p = root ? at : s.bones[b].offset;
        const V3 c = root ? centre : V3{};
        const float r = s.bones[b].radius;
        const V3 bb = root ? box : V3{r, r, r};
        std::snprintf(line, sizeof line,
                      "          <bone bone_id=\"%zu\" parent_bone_id=\"%d\" radius=\"%.4f\">"
                      "<position x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/><center x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>"
                      "<bbox x=\"%.4f\" y=\"%.4f\" z=\"%.4f\"/>",
                      b, s.bones[b].parent, double(root ? Len(box) : r * 1.8f), double(p.x), double(p.y),
                      double(p.z), double(c.x), double(c.y), double(c.z), double(bb.x), double(bb.y), double(bb.z));
        out += line;
        std::snprintf(line, sizeof line,
                      "<rotation x=\"0\" y=\"0\" z=\"%.4f\"/><scale x=\"1\" y=\"1\" z=\"1\"/></bone>\n",
                      double(root ? heading : 0.0f));
        out += line;
    }
    out += "        </bones>\n        <animations>\n  " + (walkElement.empty() ? FreeWalkElement(s.name, false) : walkElement) +
           "        </animations>\n      </position>\n";
    std::snprintf(line, sizeof line, "      <lod3 meatname=\"meshes\\%s.meat3\" fardistance=\"20000\"/>\n    </object>\n",
                  s.name);
    return out + line;
}

const Skeleton& Named(const char* name)
{
    for (const Skeleton& s : Skeletons())
        if (std::string(s.name) == name)
            return s;
    return Skeletons().front();
}

} // namespace

bool WriteFreeWalkSamples(const fs::path& base)
{
    fs::create_directories(base / "anims");
    bool ok = true;
    for (const Extra& e : Extras()) {
        const std::vector<uint8_t> bytes = Sequence(Named(e.skeleton), e.seconds, e.rate, e.pose);
        std::ofstream out(base / "anims" / (std::string(e.name) + ".eza"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ok &= bool(out);
    }
    // The walking demo's creatures on the flat middle of the ground (whose
    // surface lies at z = -500).
    std::string scene = "<scene>\n  <!-- Written by meshgen: the creatures of the walking demo. -->\n"
                        "  <resources>\n    <PATH path=\".\\anims\\\"/>\n  </resources>\n  <dynamic_objects>\n";
    scene += Creature(Named("animal"), "walker_animal", 3201, {240, -110, -500}, 0, "scripts\\walk_animal.scv");
    scene += Creature(Named("human"), "walker_human", 3202, {-100, -330, -500}, -90, "scripts\\walk_human.scv");
    scene += "  </dynamic_objects>\n</scene>\n";
    std::ofstream out(base / "models_walking.xml", std::ios::binary);
    out << scene;
    ok = ok && bool(out);
    // The player's character of the player demo: the human as "hero",
    // facing -y on the flat ground north of the middle.
    std::string player = "<scene>\n  <!-- Written by meshgen: the player's character of the player demo. -->\n"
                         "  <resources>\n    <PATH path=\".\\anims\\\"/>\n  </resources>\n  <dynamic_objects>\n";
    player += Creature(Named("human"), "hero", 3401, {60, 640, -500}, 0, "_tps_player", PlayerFreeWalkElement());
    player += "  </dynamic_objects>\n</scene>\n";
    std::ofstream playerOut(base / "models_player.xml", std::ios::binary);
    playerOut << player;
    // The physics yard drops the same character from 350 units up.
    std::string drop = "<scene>\n  <!-- Written by meshgen: the player's character of the physics yard. -->\n"
                       "  <resources>\n    <PATH path=\".\\anims\\\"/>\n  </resources>\n  <dynamic_objects>\n";
    drop += Creature(Named("human"), "hero", 3401, {60, 640, -150}, 0, "_tps_player", PlayerFreeWalkElement());
    drop += "  </dynamic_objects>\n</scene>\n";
    std::ofstream dropOut(base / "models_player_drop.xml", std::ios::binary);
    dropOut << drop;
    return ok && bool(playerOut) && bool(dropOut);
}

} // namespace meshgen
