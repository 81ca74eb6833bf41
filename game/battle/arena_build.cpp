/*
 * Builds an arena battle from a story XML file and the arena's list of persons. SPrepare, the
 * script entry, seeds the random numbers. PrepareStory then picks the story, sets the hour, fences
 * the grid edges and calls SetArenaPers. SetArenaPers loads the story into CZArenaState (spawn
 * places, characters, rewards), turns each character into a person or a placed scene object, and
 * puts every arena person's model on a free grid cell on the ground. It then builds one creature
 * group per brood and fills g_GroupRelation from the story's attitude table. GrantArenaRewards and
 * GrantEscapeRewards later hand out the reward lists read in the same load.
 */
#include "game/battle/arena_build.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "core/text.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "duravo/animation/free_walk_animation.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "duravo/scvr/src/native.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/rules/name_tables.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"
#include "game/tutorial/tutorials.h"
#include "platform/winapi.h"
#include "duravo/day_night.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Null-safe, so child and sibling walks can pass whatever the tree returns.
bool IsElement(CZXmlNode* node) { return node && node->GetKind() == CZXmlNode::ELEMENT; }

// rand() % n for a positive n; 0 otherwise (a grid of no size draws nothing).
int32_t RandBelow(int32_t n) { return n > 0 ? EngineRand() % n : 0; }

// The attributes of one element, looked up by name (the last of a name
// wins, as the rules reader does).
class Attrs {
public:
    // At most 32 attributes are kept, and Find never reads past the array even if the reader
    // reports more.
    explicit Attrs(CZXmlNode* node) : m_count(ReadXmlAttributes(node, m_attrs, kMax)) {}
    const char* Find(const char* name) const
    {
        // The loop does not stop at a match, so a repeated attribute name yields its last value.
        const char* found = nullptr;
        for (size_t i = 0; i < std::min(m_count, kMax); ++i)
            if (std::strcmp(m_attrs[i].name, name) == 0)
                found = m_attrs[i].value;
        return found;
    }
    int32_t Int(const char* name, int32_t fallback) const
    {
        const char* v = Find(name);
        // Only an absent attribute gives the fallback. A present but malformed one still goes
        // through XmlTextToInt.
        return v ? XmlTextToInt(v) : fallback;
    }
    float Float(const char* name, float fallback) const
    {
        const char* v = Find(name);
        return v ? XmlTextToFloat(v) : fallback;
    }
    // An absent string reads as empty.
    const char* Str(const char* name) const
    {
        const char* v = Find(name);
        return v ? v : "";
    }

private:
    static constexpr size_t kMax = 32;
    CZXmlAttr m_attrs[kMax];
    size_t m_count;
};

template <size_t N>
void CopyName(char (&out)[N], const char* text)
{
    // Null becomes empty, and longer text is cut to N-1 characters with a terminating zero.
    std::snprintf(out, N, "%s", text ? text : "");
}

// A UTF-8 text of the file as Windows-1251, cut to the field.
template <size_t N>
void CopyMessage(char (&out)[N], const char* utf8)
{
    // The text is converted first and cut afterwards, so the limit counts Windows-1251 bytes.
    const std::string t = Utf8ToWin1251(utf8 ? utf8 : "");
    std::snprintf(out, N, "%s", t.c_str());
}

// The tribe the "_%d" forms select: the four others, in turn after the
// playable one, rotated by the reading's random number.
int32_t RotatedTribe(int32_t n, int32_t r)
{
    const int32_t p = GameState().m_playable_brood;
    // With playable brood 2 and r=0, n = 0, 1, 2, 3 gives 3, 4, 0, 1. For a playable brood in 0..4
    // the result is never the playable brood. The outer +5 and %5 keep the result non-negative.
    const int32_t k = int32_t((int64_t(n) + r) % 4);
    return ((p + 1 + k) % 5 + 5) % 5;
}

// "%d" after a prefix: a non-negative integer, -1 when unreadable.
int32_t NumberAfter(const char* text, size_t prefix)
{
    int n = -1;
    // A written negative number is returned as it stands, so the callers' n < 0 check treats it as
    // unreadable too.
    if (std::sscanf(text + prefix, "%d", &n) != 1)
        return -1;
    return n;
}

void ReadMain(CZArenaState& a, CZXmlNode* node)
{
    const Attrs at(node);
    // A missing att_table attribute is looked up as an empty name.
    a.m_current_att_table = a.FindAttTable(at.Str("att_table"));
    StoryInfo& s = a.m_story;
    // Attributes present in the file overwrite the story fields. Absent ones keep whatever the
    // story state already held.
    if (const char* v = at.Find("win_event"))
        CopyName(s.win_event, v);
    if (const char* v = at.Find("lose_event"))
        CopyName(s.lose_event, v);
    s.win_event_start = at.Int("win_event_start", s.win_event_start);
    s.lose_event_start = at.Int("lose_event_start", s.lose_event_start);
    s.win_event_wait = at.Int("win_event_wait", s.win_event_wait);
    s.lose_event_wait = at.Int("lose_event_wait", s.lose_event_wait);
    // Unlike the fields above, drop_factor falls back to 100 on every read.
    s.drop_factor = at.Int("drop_factor", 100);
    if (const char* v = at.Find("entrance_message")) {
        CopyMessage(s.entrance_message, v);
        // The entrance message is shown as a tutorial as soon as it is read, and only when it is
        // not empty.
        if (s.entrance_message[0])
            ShowTutorialByName(s.entrance_message);
    }
    if (const char* v = at.Find("win_message"))
        CopyMessage(s.win_message, v);
    if (const char* v = at.Find("lose_message"))
        CopyMessage(s.lose_message, v);
    if (const char* v = at.Find("esc_message"))
        CopyMessage(s.esc_message, v);
}

void ReadSpawnPlace(CZArenaState& a, CZXmlNode* node)
{
    // The count is checked before the slot is taken, so the table never overflows.
    if (a.m_spawn_place_count >= kSpawnPlaceCapacity) {
        WriteLogParams("Story: more than %d spawn places, the rest ignored", kSpawnPlaceCapacity);
        return;
    }
    const Attrs at(node);
    StorySpawnPlace& p = a.m_spawn_places[a.m_spawn_place_count++];
    CopyName(p.name, at.Str("name"));
    const CZPathGrid& grid = ArenaPathGrid();
    const vec3_t o = grid.Origin(), e = grid.Extent();
    const float x = at.Float("x", 0.0f), y = at.Float("y", 0.0f);
    // x and y are fractions of the grid. On a grid starting at 1000 with extent 4000, x 0.5 gives
    // 3000. The grid must be loaded before the story is read.
    p.position = vec3_t(o.x + x * e.x, o.y + y * e.y, 0.0f);
    p.radius = at.Float("radius", 0.0f);
}

void ReadReward(StoryReward* table, int32_t& count, CZXmlNode* node, const char* what)
{
    // Rewards and escape rewards share this reader, and each keeps its own count.
    if (count >= kStoryRewardCapacity) {
        WriteLogParams("Story: more than %d %s entries, the rest ignored", kStoryRewardCapacity, what);
        return;
    }
    const Attrs at(node);
    StoryReward& r = table[count++];
    CopyName(r.name, at.Str("name"));
    r.count = at.Int("count", 0);
}

void ReadCharacter(CZArenaState& a, CZXmlNode* node, int32_t r)
{
    if (a.m_character_count >= kStoryCharacterCapacity) {
        WriteLogParams("Story: more than %d characters, the rest ignored", kStoryCharacterCapacity);
        return;
    }
    // Takes a slot and resets it, so fields the file leaves out keep Reset's values.
    StoryCharacter& c = a.m_characters[a.m_character_count++];
    c.Reset();
    const Attrs at(node);
    const char* name = at.Str("name");
    // "totem_animal" gives the playable brood's animal. "totem_animal_<n>" (a prefix of 13
    // characters) gives a rotated other tribe's animal. An unreadable number leaves the name as
    // Reset left it.
    if (std::strcmp(name, "totem_animal") == 0) {
        CopyName(c.name, AnimalNameByBrood(GameState().m_playable_brood));
    } else if (std::strncmp(name, "totem_animal_", 13) == 0) {
        const int32_t n = NumberAfter(name, 13);
        if (n < 0)
            WriteLog(Ru("Неверный параметр totem_animal_%d!!"));
        else
            CopyName(c.name, AnimalNameByBrood(RotatedTribe(n, r)));
    } else {
        CopyName(c.name, name);
    }

    const char* brood = at.Str("brood");
    // "playable" and "not_playable_<n>" mirror the name forms. Every call in one load uses the
    // same r, so all "_n" forms share one rotation.
    if (std::strcmp(brood, "playable") == 0) {
        c.brood = GameState().m_playable_brood;
    } else if (std::strncmp(brood, "not_playable_", 13) == 0) {
        const int32_t n = NumberAfter(brood, 13);
        if (n < 0)
            WriteLog(Ru("Неверный параметр not_playable_%d!!"));
        else
            c.brood = RotatedTribe(n, r);
    } else {
        c.brood = BroodIndexByName(brood);
    }

    const char* place = at.Str("place");
    c.place = -1;
    // The first spawn place with that name wins, and only places read earlier in the file are
    // searched.
    for (int32_t i = 0; i < std::clamp(a.m_spawn_place_count, 0, kSpawnPlaceCapacity); ++i)
        if (std::strcmp(a.m_spawn_places[i].name, place) == 0) {
            c.place = i;
            break;
        }
    // An unknown place is logged and falls back to spawn place 0.
    if (c.place < 0) {
        WriteLogParams(Ru("Неизвестное Местонахождения! (%s)"), place);
        c.place = 0;
    }
    const float placeRadius = a.m_spawn_places[c.place].radius;
    // The place's radius is the default, and the result is never below 1.
    c.radius = std::max(1.0f, at.Float("radius", placeRadius));
    c.att_player = at.Int("att_player", 0);
    c.npc = at.Int("npc", 0);
    const char* mood = at.Str("mood");
    // Other mood words leave the value set by Reset.
    if (std::strcmp(mood, "protection") == 0)
        c.mood = 2;
    else if (std::strcmp(mood, "attack") == 0)
        c.mood = 1;
    else if (std::strcmp(mood, "patrol") == 0)
        c.mood = 3;
    const char* cond = at.Str("condition_to_win");
    // "dead" gives 1, "alive" gives 2, and anything else gives 0.
    c.condition_to_win = std::strcmp(cond, "dead") == 0 ? 1 : (std::strcmp(cond, "alive") == 0 ? 2 : 0);

    int32_t w = 0;
    // Up to three "weapons" children are read in file order, and any further ones are ignored.
    for (CZXmlNode* k = node->GetFirstChild(); k && w < 3; k = k->GetNextSibling()) {
        if (!IsElement(k) || !(k->GetName() == "weapons"))
            continue;
        const Attrs wa(k);
        // The rules hold weapon names in the program's encoding, the story
        // file in UTF-8, as its messages.
        const char* weapon = wa.Find("name");
        // A missing name gives -1, and AddStoryPers then makes no weapon for that slot.
        c.weapons[w].type = weapon ? FindWeaponType(Utf8ToCp1251(weapon).c_str()) : -1;
        // A missing or unknown skill or material selects entry 0 of its table.
        c.weapons[w].skill = FindAssembleSkill(wa.Find("skill"));
        c.weapons[w].material = FindMaterial(wa.Find("material"));
        ++w;
    }
}

// The spawn place of that name (the last one wins), or null.
StorySpawnPlace* PlaceNamed(CZArenaState& a, const char* name)
{
    // Unlike ReadCharacter's lookup, the last place with the name wins here.
    StorySpawnPlace* found = nullptr;
    for (int32_t i = 0; i < std::clamp(a.m_spawn_place_count, 0, kSpawnPlaceCapacity); ++i)
        if (std::strcmp(a.m_spawn_places[i].name, name) == 0)
            found = &a.m_spawn_places[i];
    return found;
}

// The first ground-like hit of a vertical ray, as the placements use it.
CZGameObject* CastRay(vec3_t from, vec3_t dir, float length, CZGameObject* ignore, vec3_t* hit)
{
    if (!g_Scene)
        return nullptr;
    int32_t bone = 0, tri = 0;
    // Null without a scene. The hit bone and triangle are discarded.
    return SceneGetRayCollision(*g_Scene, from, dir, *hit, bone, tri, ignore, length);
}

CZFreeWalkAnimation* WalkOf(CZGameObject* obj)
{
    // Keeps the last free-walk animation on the chain, the same one FindWalkAnimation keeps.
    CZFreeWalkAnimation* found = nullptr;
    for (CZAniLink* a = obj ? obj->GetAniLink() : nullptr; a; a = a->GetChild())
        if (CZFreeWalkAnimation* f = CZFreeWalkAnimation::From(a))
            found = f;
    return found;
}

// The story's "random_animals" record turned into animals of the arena.
void ExpandRandomAnimals(CZArenaState& a, int32_t& i)
{
    // For each of at most five entries with a positive count c, n = rand % c is raised to at least
    // 1, so c=3 gives 1, 1 or 2. Extra animals copy the original record (brood, place, weapons)
    // under the entry's name and are appended to the list. The caller's loop reaches them later.
    const ArenaAnimals& list = RuleArena(a.m_arena_id).animals;
    const StoryCharacter original = a.m_characters[i];
    bool first = true;
    const int32_t entries = std::clamp(list.count, 0, 5);
    for (int32_t k = 0; k < entries; ++k) {
        const int32_t c = list.entries[k].count;
        if (c <= 0)
            continue;
        int32_t n = EngineRand() % c;
        if (n == 0)
            n = 1;
        // The record itself becomes an animal only when entry 0 has a positive count.
        if (k == 0 && first) {
            // The record itself becomes the first animal.
            CopyName(a.m_characters[i].name, list.entries[k].name);
            first = false;
            --n;
        }
        for (int32_t j = 0; j < n; ++j) {
            if (a.m_character_count >= kStoryCharacterCapacity) {
                WriteLogParams("Story: more than %d characters, random animals cut", kStoryCharacterCapacity);
                break;
            }
            StoryCharacter& copy = a.m_characters[a.m_character_count++];
            copy = original;
            CopyName(copy.name, list.entries[k].name);
        }
    }
    // An empty name makes SetArenaPers skip the record itself.
    if (first)
        CopyName(a.m_characters[i].name, ""); // no animal for the record itself
}

void AttachPersonParts(CZGameObject* obj, const QEL_PERS* p)
{
    char model[32] = {}, l[64] = {}, t[64] = {};
    GetPersModelName(p, model, sizeof model);
    MapModelName(model, l, sizeof l);
    GetBroodTotemModelName(p, t, sizeof t);
    // With a mapped name "m" and totem "t", the pool is "m_lods" and the parts are "m_t" and
    // "m_t_tot".
    char lods[96], part[160], tot[170];
    std::snprintf(lods, sizeof lods, "%s_lods", l);
    std::snprintf(part, sizeof part, "%s_%s", l, t);
    std::snprintf(tot, sizeof tot, "%s_tot", part);
    // Needs g_Scene, which the only caller has already used to clone obj.
    if (CZLink* lod = g_Scene->ClonePoolObjectPart(lods, part))
        obj->Attach(lod);
    else
        WriteLogParams(Ru("Не могу загрузить ЛОД: [%s][%s]"), lods, part);
    if (CZLink* lod = g_Scene->ClonePoolObjectPart(lods, tot))
        obj->Attach(lod);
    else
        WriteLogParams(Ru("Не могу загрузить ЛОД тотема: [%s][%s]"), lods, tot);
}

} // namespace

// The first name that matches wins, and the result is -1 when nothing matches. Skills and
// materials fall back to entry 0 instead.
int32_t FindWeaponType(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < std::clamp(g_GameRules.weapon_count, 0, kRuleTableCapacity); ++i)
        if (std::strcmp(g_GameRules.weapons[i].name, name) == 0)
            return i;
    return -1;
}

int32_t FindAssembleSkill(const char* name)
{
    if (!name)
        return 0;
    for (int32_t i = 0; i < std::clamp(g_GameRules.skill_count, 0, kRuleTableCapacity); ++i)
        if (std::strcmp(g_GameRules.skills[i].name, name) == 0)
            return i;
    return 0;
}

int32_t FindMaterial(const char* name)
{
    if (!name)
        return 0;
    for (int32_t i = 0; i < std::clamp(g_GameRules.material_count, 0, kRuleTableCapacity); ++i)
        if (std::strcmp(g_GameRules.materials[i].name, name) == 0)
            return i;
    return 0;
}

StoryCharacter* PersStoryCharacter(const QEL_PERS* person)
{
    CZArenaState* a = ArenaState();
    if (!person || !a || person->story_character == 0)
        return nullptr;
    // The slot is stored plus one so that 0 means none. The unsigned comparison rejects any stored
    // value beyond the table.
    const uint32_t slot = person->story_character - 1;
    return slot < uint32_t(kStoryCharacterCapacity) ? &a->m_characters[slot] : nullptr;
}

bool LoadStoryFromText(char* text, const char* name)
{
    CZArenaState* a = ArenaState();
    if (!a || !text)
        return false;
    if (!name)
        name = "";
    CZXmlTree tree;
    // Characters and places are appended to the counts already in the state. Only LoadStory resets
    // them.
    tree.Parse(text);
    if (tree.endedEarly)
        WriteLogParams("Story file %s ended early: only its first part is read", name);
    // One random number per load drives every "_n" rotation in the file.
    const int32_t r = EngineRand();
    // The first top-level "root"; the reader takes an XML declaration for an
    // element that holds the rest of the file, so look inside one too.
    CZXmlNode* root = nullptr;
    for (CZXmlNode* n = tree.GetRoot(); n && !root; n = n->GetNextSibling()) {
        if (!IsElement(n))
            continue;
        if (n->GetName() == "root")
            root = n;
        else if (n->GetName().c_str()[0] == '?')
            for (CZXmlNode* k = n->GetFirstChild(); k && !root; k = k->GetNextSibling())
                if (IsElement(k) && k->GetName() == "root")
                    root = k;
    }
    if (!root)
        WriteLogParams("Story file %s holds no <root> element: it places nothing", name);
    // Elements are read in file order and unknown ones are ignored. Characters resolve their place
    // only against spawn places read before them, so spawn_places must come first.
    for (CZXmlNode* n = root ? root->GetFirstChild() : nullptr; n; n = n->GetNextSibling()) {
        if (!IsElement(n))
            continue;
        // Shadows the file name parameter inside the loop.
        const CZXmlString name = n->GetName();
        if (name == "main")
            ReadMain(*a, n);
        else if (name == "spawn_places")
            ReadSpawnPlace(*a, n);
        else if (name == "reward")
            ReadReward(a->m_rewards, a->m_reward_count, n, "reward");
        else if (name == "esc_reward")
            ReadReward(a->m_esc_rewards, a->m_esc_reward_count, n, "esc_reward");
        else if (name == "characters")
            ReadCharacter(*a, n, r);
    }
    return true;
}

bool LoadStory(const char* fileName)
{
    CZArenaState* a = ArenaState();
    if (!a)
        return false;
    // Everything is cleared before the read, so a missing file leaves an empty story and a false
    // result.
    a->m_spawn_place_count = 0;
    a->m_character_count = 0;
    a->m_reward_count = 0;
    a->m_esc_reward_count = 0;
    a->m_player_place = nullptr;
    a->m_enemy_place = nullptr;
    a->m_story_read_flag = 0;
    // An empty file counts as missing (the read adds a zero byte).
    std::vector<char> text;
    // The read appends a zero byte, so a size of 1 or less means the file held nothing.
    if (!fileName || !ReadWholeFile(fileName, text) || text.size() <= 1) {
        // Blocks until the message box is dismissed.
        MessageBox(nullptr, "Failed to find QEL STORY", "Error", MB_OK);
        return false;
    }
    return LoadStoryFromText(text.data(), fileName);
}

void ResetArenaCreatures()
{
    ResetCreatureTables();
    g_ArenaPlayerLeft = 0;
    g_ArenaBuiltEmpty = 0;
    if (g_arena_interface)
        g_arena_interface->ResetArenaInterface();
}

// Draws points in a square of side radius around the centre: a radius of 300 gives x from
// centre-150 to centre+149. Sides of 9000 or more draw anywhere on the grid. The agent is moved to
// each candidate before the overlap test. Every eleven failed draws the side grows by 100.
bool FindFreePlace(int32_t agent, vec3_t centre, float radius, int32_t minimum, vec3_t* out)
{
    CZPathGrid& grid = ArenaPathGrid();
    const vec3_t origin = grid.Origin(), extent = grid.Extent();
    int32_t side = std::max(1, int32_t(radius));
    int32_t tries = 0;
    if (grid.Loaded()) {
        for (int32_t draw = 0; draw < kFindFreePlaceTries; ++draw) {
            vec3_t p;
            if (side < 9000) {
                p.x = centre.x + float(EngineRand() % side) - float(side) * 0.5f;
                p.y = centre.y + float(EngineRand() % side) - float(side) * 0.5f;
            } else {
                p.x = origin.x + float(RandBelow(int32_t(extent.x)));
                p.y = origin.y + float(RandBelow(int32_t(extent.y)));
            }
            p.z = 0.0f;
            grid.SetAgentPosition(agent, p, minimum);
            if (++tries > 10) {
                tries = 0;
                WriteLogParams(Ru("макс кол-во итераций (it = %d rad = %d)!"), tries, side);
                side += 100;
            }
            // A point is accepted when its cell value reaches the minimum and the agent overlaps
            // no other agent there.
            if (grid.GetCellValueAt(p.x, p.y, p.z) >= minimum && grid.FindOverlappingAgents(agent, nullptr) == 0) {
                if (out)
                    *out = p;
                return true;
            }
        }
    }
    // When the draws run out, the centre is taken even if it is blocked, so the result is always
    // true.
    WriteLogParams("FindFreePlace: no free place for agent %d near (%d, %d), the centre taken", agent,
                   int32_t(centre.x), int32_t(centre.y));
    const vec3_t c(centre.x, centre.y, 0.0f);
    grid.SetAgentPosition(agent, c, minimum);
    if (out)
        *out = c;
    return true;
}

void PlaceFenceRow(vec3_t start, vec3_t step)
{
    if (!g_Scene)
        return;
    vec3_t a = start;
    // Each of five posts uses model zabor_00 to zabor_04. Each is jittered by -50..49 on both
    // axes, dropped onto the first hit below 2000, skipped over water or where nothing is hit,
    // then scaled to 0.6 and sunk by 40.
    for (int32_t k = 0; k < 5; ++k) {
        const float dx = float(EngineRand() % 100 - 50);
        const float dy = float(EngineRand() % 100 - 50);
        const vec3_t from(a.x + dx, a.y + dy, 2000.0f);
        vec3_t hit;
        CZGameObject* obj = CastRay(from, vec3_t(0.0f, 0.0f, -1.0f), 200000.0f, nullptr, &hit);
        if (obj && std::strcmp(obj->GetName(), "Water") != 0) {
            char name[16];
            std::snprintf(name, sizeof name, "zabor_%02d", k);
            if (CZGameObject* fence = g_Scene->CloneObject(name, ADD_DYNAMIC)) {
                if (fence->bone_count > 0) {
                    fence->bones[0].scale = vec3_t(0.6f, 0.6f, 0.6f);
                    fence->bones[0].position = vec3_t(hit.x, hit.y, hit.z - 40.0f);
                }
            } else {
                WriteLogParams(Ru("Ошибка: Не могу склонировать модель: %s"), name);
            }
        }
        a = a + step;
    }
}

int32_t AddStoryPers(int32_t type, int32_t brood, StoryCharacter* record)
{
    if (type < 0)
        return -1;
    CZArenaState* a = ArenaState();
    CZGameState& gs = GameState();
    if (!a)
        return -1;
    // The capacity is checked before a person is created, so no person is left outside the arena
    // list.
    if (a->ArenaPersCount() >= kArenaPersCapacity) {
        WriteLogParams("Arena: more than %d arena persons, the rest ignored", kArenaPersCapacity);
        return -1;
    }
    const int32_t p = gs.CreatePers(type, 1, gs.m_start_x, gs.m_start_y);
    QEL_PERS* pers = gs.Person(p);
    if (!pers)
        return -1;
    pers->from_story = 1;
    char name[sizeof pers->name];
    // A star marks a story person. The name is cut two short so the star and the terminating zero
    // fit: a 16-byte field keeps 14 characters.
    std::snprintf(name, sizeof name, "%.*s*", int(sizeof name - 2), pers->name);
    pers->SetPersName(name);
    if (brood >= 0)
        pers->SetPersBrood(brood);
    pers->story_character = 0;
    if (record) {
        record->person = p;
        // Stored as slot plus one, the form PersStoryCharacter reads back.
        pers->story_character = uint32_t(record - a->m_characters) + 1;
        for (int32_t w = 0; w < 3; ++w)
            if (record->weapons[w].type != -1)
                gs.GenerateWeapon(&pers->weapons[w], record->weapons[w].type, record->weapons[w].material,
                                  record->weapons[w].skill);
    }
    // Appended to the arena list, so SetArenaPers's person loop places it like any other.
    a->AddArenaPers(p);
    return p;
}

bool SetArenaPers()
{
    CZArenaState* a = ArenaState();
    CZGameState& gs = GameState();
    gs.SetActiveState(STATE_ARENA);
    g_Renderer.camera.fov = 55.0f;
    ResetArenaCreatures();
    if (!a)
        return true;

    WriteLogParams("SetArenaPers::m_arena_pers_count = %d", a->m_arena_pers_count);
    for (int32_t i = 0; i < a->ArenaPersCount(); ++i)
        WriteLogParams("m_arena_pers[%d] = %d", i, a->m_arena_pers[i]);

    // Without a chosen story, story_clear.xml is loaded.
    if (!a->m_story_file[0])
        a->SetStoryFile("story_clear.xml");
    WriteLogParams("load_story: %s", a->m_story_file);
    // The result is ignored. A missing story leaves no places and no characters, and building goes
    // on.
    LoadStory(a->m_story_file);

    a->m_player_place = PlaceNamed(*a, "player_place");
    a->m_enemy_place = PlaceNamed(*a, "enemy_place");
    // Missing places are only logged. Persons without a record then fall back to the whole grid.
    if (!a->m_player_place || !a->m_enemy_place)
        WriteLog(Ru("ОШИБКА: Неопределены \"player_place\" или \"enemy_place\""));

    CZPathGrid& grid = ArenaPathGrid();
    // Story characters, in order; "random_animals" appends to the list.
    for (int32_t i = 0; i < a->m_character_count && i < kStoryCharacterCapacity; ++i) {
        StoryCharacter& c = a->m_characters[i];
        if (std::strcmp(c.name, "random_animals") == 0)
            ExpandRandomAnimals(*a, i);
        // No person until one is made for the character (person 0 is
        // somebody else's).
        c.person = -1;
        WriteLogParams("load_object: %s", c.name);
        if (!c.name[0])
            continue;
        // A person type becomes an arena person, placed by the next loop. Any other name clones a
        // scene object placed here.
        const int32_t type = PersTypeByName(c.name);
        if (type >= 0) {
            AddStoryPers(type, c.brood, &c);
            continue;
        }
        CZGameObject* obj = g_Scene ? g_Scene->CloneObject(c.name, ADD_DYNAMIC) : nullptr;
        if (!obj) {
            WriteLogParams(Ru("Ошибка: Не могу склонировать модель: %s"), c.name);
            continue;
        }
        vec3_t at;
        const vec3_t centre = a->m_spawn_places[std::clamp(c.place, 0, kSpawnPlaceCapacity - 1)].position;
        // Objects take agents from the end of the grid's agent table, so with 64 agents character
        // 0 uses agent 63. This keeps them apart from the persons, which use 0 upward.
        FindFreePlace(grid.AgentCount() - i - 1, centre, c.radius, 2, &at);
        vec3_t hit;
        const bool hitSomething =
            CastRay(vec3_t(at.x, at.y, -5000.0f), vec3_t(0.0f, 0.0f, 1.0f), 40000.0f, obj, &hit) != nullptr;
        if (obj->bone_count > 0)
            obj->bones[0].position = vec3_t(at.x, at.y, hitSomething ? hit.z : 0.0f);
    }

    WriteLog("load_pers:");
    const int32_t count = a->ArenaPersCount();
    int32_t placed = 0; // creatures that will come onto the field
    // Covers the arena's own persons and those AddStoryPers appended above, in list order. Index i
    // is also the path agent and the creature index used for groups.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t p = a->m_arena_pers[i];
        QEL_PERS* pers = gs.Person(p);
        WriteLogParams("pers[%d, %d] >>>", i, p);
        if (!pers)
            continue;
        char model[32] = {};
        GetPersModelName(pers, model, sizeof model);
        CZGameObject* obj = g_Scene ? g_Scene->CloneObject(model, ADD_DYNAMIC) : nullptr;
        if (!obj) {
            // A person without a model (a type the loaded rules lack) stays
            // off the field; the persons after it are placed as usual.
            WriteLogParams(Ru("Ошибка: Не могу склонировать модель: %s"), model);
            WriteLogParams("pers[%d, %d]: no model, not placed", i, p);
            continue;
        }
        WriteLogParams("cloned: %s", model);
        if (IsBroodMember(pers))
            AttachPersonParts(obj, pers);

        // Only objects with a creature controller count as placed and learn their person.
        auto* creature = dynamic_cast<CZCreatureController*>(obj->controller);
        if (creature) {
            creature->m_person = p;
            ++placed;
        }
        pers->object = obj->Handle();
        StoryCharacter* record = PersStoryCharacter(pers);
        if (record) {
            record->person = p;
            pers->npc = record->npc;
            // A story mood of 0 keeps the controller's own mode.
            if (creature && record->mood)
                creature->m_mode = record->mood;
        }
        if (pers->brood == gs.m_playable_brood && pers->npc == 0 && g_arena_interface)
            AddArenaPersSlot(*g_arena_interface, p);

        WriteLog(Ru("Ставим перса в позу..."));
        // The size parameter is both the minimum cell value and the agent's size on the grid.
        const int32_t s = FloatToIntSaturated(pers->GetPersParamRaw(PARAM_SIZE));
        vec3_t centre;
        float radius = 0.0f;
        const StorySpawnPlace* place = nullptr;
        // A story person uses its record's place. Others use the player or enemy place by brood.
        // With no place at all, the grid centre with radius 9000 lets FindFreePlace draw anywhere.
        if (record)
            place = &a->m_spawn_places[std::clamp(record->place, 0, kSpawnPlaceCapacity - 1)];
        else
            place = pers->brood == gs.m_playable_brood ? a->m_player_place : a->m_enemy_place;
        if (record) {
            centre = place->position;
            radius = record->radius;
        } else if (place) {
            centre = place->position;
            // The place radius is cut to a whole number here, unlike the record's radius.
            radius = float(int32_t(place->radius));
        } else {
            // No such place: anywhere on the grid.
            centre = grid.Origin() + grid.Extent() * 0.5f;
            centre.z = 0.0f;
            radius = 9000.0f;
        }
        vec3_t at;
        FindFreePlace(i, centre, radius, s, &at);
        grid.SetAgentPosition(i, vec3_t(at.x, at.y, -1000.0f), s);
        WriteLog(Ru("Поставили"));
        // Only x and y move, and the cloned height is kept until the ground ray below.
        if (obj->bone_count > 0)
            obj->bones[0].position = vec3_t(at.x, at.y, obj->bones[0].position.z);
        if (CZFreeWalkAnimation* walk = WalkOf(obj)) {
            vec3_t hit;
            CZGameObject* ground =
                CastRay(vec3_t(at.x, at.y, -10000.0f), vec3_t(0.0f, 0.0f, 1.0f), 20000.0f, obj, &hit);
            // Only a hit on an object named "ground" lifts the body, to 75 above the hit, and sets
            // the walk's target height.
            if (ground && strncasecmp(ground->GetName(), "ground", 6) == 0) {
                if (obj->bone_count > 0)
                    obj->bones[0].position.z = hit.z + 75.0f;
                walk->SetTargetHeight(hit.z, kNullHandle);
            }
            WriteLog(Ru("raycast прошел"));
        }
    }

    // Groups: one per brood, in local-id order.
    g_CreatureGroupCount = 0;
    for (CreatureGroup& g : g_CreatureGroups)
        g = CreatureGroup();
    std::vector<int32_t> groupBrood;
    for (int32_t i = 0; i < count; ++i) {
        const QEL_PERS* pers = gs.Person(a->m_arena_pers[i]);
        const int32_t brood = pers ? pers->brood : -1;
        int32_t g = -1;
        for (int32_t k = 0; k < int32_t(groupBrood.size()); ++k)
            if (groupBrood[size_t(k)] == brood) {
                g = k;
                break;
            }
        if (g < 0) {
            // Beyond the group capacity, a new brood's creatures join no group, and Decide then
            // reads no relation for them.
            if (int32_t(groupBrood.size()) >= kCreatureGroupCapacity) {
                WriteLogParams("Arena: more than %d groups, creature %d joins none", kCreatureGroupCapacity, i);
                continue;
            }
            g = int32_t(groupBrood.size());
            groupBrood.push_back(brood);
            g_CreatureGroups[g].player = brood == gs.m_playable_brood ? 1 : 0;
        }
        CreatureGroup& group = g_CreatureGroups[g];
        if (group.count >= kGroupMemberCapacity) {
            WriteLogParams("Arena: group %d is full (%d), creature %d joins none", g, kGroupMemberCapacity, i);
            continue;
        }
        AddCreatureToGroup(g, i);
    }
    g_CreatureGroupCount = int32_t(groupBrood.size());
    // Marks an arena where no creature controller was placed.
    if (placed == 0) {
        g_ArenaBuiltEmpty = 1;
        WriteLog("Arena: nobody was placed on the field");
    }

    // A negative table falls back to 0 with a log entry, and one past the end is clamped to the
    // last table.
    int32_t t = a->m_current_att_table;
    if (t < 0) {
        WriteLog("nonvalid m_current_att_table!");
        t = 0;
    }
    t = std::min(t, kAttitudeTableCapacity - 1);
    for (int32_t g1 = 0; g1 < g_CreatureGroupCount; ++g1)
        for (int32_t g2 = 0; g2 < g_CreatureGroupCount; ++g2) {
            const int32_t b1 = groupBrood[size_t(g1)], b2 = groupBrood[size_t(g2)];
            // A group of no brood (or one outside the tables) is neutral.
            const bool known = b1 >= 0 && b1 < kAttitudeBroods && b2 >= 0 && b2 < kAttitudeBroods;
            // With groups made for broods 2 and 0 in that order, g_GroupRelation[0][1] takes
            // att[2][0].
            const int32_t v = known ? a->m_att_tables[t].att[b1][b2] : 0;
            g_GroupRelation[g1][g2] = v;
            WriteLogParams("m_att_tables[%d][%d] = %d", b1, b2, v);
        }

    // Only the first playable person found focuses the camera. The loop stops after it even when
    // its object is missing.
    for (int32_t i = 0; i < count; ++i) {
        const QEL_PERS* pers = gs.Person(a->m_arena_pers[i]);
        if (!pers || pers->brood != gs.m_playable_brood)
            continue;
        if (CZGameObject* obj = ResolveGameObject(pers->object); obj && obj->bone_count > 0 && g_Scene) {
            vec3_t focus = obj->bones[0].position;
            focus.x += 200000.0f;
            g_Scene->SetCameraFocusPoint(focus);
        }
        break;
    }
    return true;
}

void PrepareStory(const char* story)
{
    CZArenaState* a = ArenaState();
    if (!a)
        return;
    // An empty name (a level that leaves the story to the game) keeps the
    // one the game chose.
    if (story && story[0])
        a->SetStoryFile(story);
    CAMERA_SetHour(&g_Renderer, float(GetDayTimeHours()));

    const CZPathGrid& grid = ArenaPathGrid();
    if (grid.Loaded()) {
        const vec3_t o = grid.Origin(), e = grid.Extent();
        // Each side takes 10 steps of a tenth of the extent, and each step places a row of five
        // posts 0.2 step apart: up to 200 posts. The sides run from the origin along +x and +y,
        // and from origin+extent along -x and -y.
        const vec3_t s = e * 0.1f;
        struct Side {
            vec3_t start, step;
        } sides[4] = {
            {o, vec3_t(s.x, 0.0f, 0.0f)},
            {o, vec3_t(0.0f, s.y, 0.0f)},
            {o + e, vec3_t(-s.x, 0.0f, 0.0f)},
            {o + e, vec3_t(0.0f, -s.y, 0.0f)},
        };
        for (Side& side : sides) {
            vec3_t at = side.start;
            at.z = 0.0f;
            for (int32_t k = 0; k < 10; ++k) {
                PlaceFenceRow(at, side.step * 0.2f);
                at = at + side.step;
            }
        }
    } else {
        WriteLog("SPrepare: no arena grid loaded, no fences put up");
    }
    // The persons are placed whether or not fences were put up.
    SetArenaPers();
}

bool SPrepare(const char* story)
{
    // Seeding from game time makes every random draw of the build depend on the moment it starts.
    EngineRandSeed(uint32_t(g_GameTime));
    // Without an arena state nothing is prepared, yet the script still gets true.
    if (ArenaState())
        PrepareStory(story);
    return true;
}

namespace {

// Hands out a reward list: a person type name makes `count` persons of the
// playable brood on the player's cell (one whatever the count when
// `onePersonEach`), a stock name adds to that stock; other names do nothing.
void GrantRewards(const StoryReward* rewards, int32_t count, bool onePersonEach)
{
    CZGameState& gs = GameState();
    for (int32_t i = 0; i < std::clamp(count, 0, kStoryRewardCapacity); ++i) {
        const StoryReward& r = rewards[i];
        const int32_t type = PersTypeByName(r.name);
        if (type >= 0) {
            const int32_t persons = onePersonEach ? 1 : r.count;
            for (int32_t k = 0; k < persons; ++k) {
                // A failed creation stops that reward's persons. Each person made adds one to
                // counter 0.
                QEL_PERS* p = gs.Person(gs.CreatePers(type, 0, gs.m_start_x, gs.m_start_y));
                if (!p)
                    break;
                p->SetPersBrood(gs.m_playable_brood);
                AddSaturated(gs.m_counters[0], 1);
            }
            continue;
        }
        // A name matching neither a person type nor one of these four stocks grants nothing.
        static const char* const kStocks[4] = {"meat", "fish", "berries", "roots"};
        for (int32_t s = 0; s < 4; ++s)
            if (std::strcmp(r.name, kStocks[s]) == 0) {
                // Within what the screens show, as trade keeps them.
                gs.m_stocks[s] = KeptNumber(gs.m_stocks[s] + float(r.count));
                // The won total grows by the full count, even when the stock itself was limited.
                AddSaturated(gs.m_won_totals[s], r.count);
            }
    }
}

} // namespace

bool GrantArenaRewards()
{
    // Both reward calls always return true, with or without an arena state.
    if (const CZArenaState* a = ArenaState())
        GrantRewards(a->m_rewards, a->m_reward_count, false);
    return true;
}

bool GrantEscapeRewards()
{
    if (const CZArenaState* a = ArenaState())
        GrantRewards(a->m_esc_rewards, a->m_esc_reward_count, true);
    return true;
}

// Makes SPrepare callable from scripts under that name.
void RegisterArenaBuildBindings() { scAdd_External_Symbol("SPrepare", &SPrepare); }
