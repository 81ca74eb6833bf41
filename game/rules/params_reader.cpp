#include "game/rules/params_reader.h"

#include "core/log.h"
#include "core/vfs.h"
#include "game/rules/arena_state.h"
#include "game/rules/params_scan.h"
#include "game/state/rules.h"
#include "platform/winapi.h"
#include "render/render_services.h"

#include <type_traits>
#include <vector>

namespace {

using namespace params_detail;

// ---------------------------------------------------------------------------
// The plain tables

// A record's fields from its tag: in one pass when the tag has the data
// tools' layout, else through the attribute list.
template <const auto& Fields, const auto& Names, class T>
[[gnu::always_inline]] inline void ReadRecordFields(CZXmlNode* node, T* record, const char* element)
{
    char* const rest = AfterName(node, element);
    if (!ReadInOrder<Fields>(node, record, element, rest)) {
        Attrs a(node, Names, rest);
        ReadFields<Fields>(a, record, element);
    }
}

void ReadWeapon(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(WeaponKind, name, "name"),
        QEL_TEXT(WeaponKind, texture, "texture"),
        QEL_TEXT(WeaponKind, model, "model"),
        QEL_FLOAT(WeaponKind, max_damage, "max_damage"),
        QEL_FLOAT(WeaponKind, protection_factor, "protection_factor"),
        QEL_FLOAT(WeaponKind, opt_dist, "opt_dist"),
        QEL_FLOAT(WeaponKind, max_dist, "max_dist"),
        QEL_FLOAT(WeaponKind, price, "price"),
        QEL_INT(WeaponKind, sex, "sex"),
        QEL_FLOAT(WeaponKind, hit_cost, "hit_cost"),
    };
    static constexpr NameSet kNames(kFields);
    WeaponKind* w = NextRecord(g_GameRules.weapons, g_GameRules.weapon_count, "weapons");
    if (!w)
        return;
    ReadRecordFields<kFields, kNames>(node, w, "weapons");
    ReadNameList(node, "strike_sound", w->strike_sounds, "weapons");
}

void ReadMaterial(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(MaterialKind, name, "name"),
        QEL_TEXT(MaterialKind, texture, "texture"),
        QEL_FLOAT(MaterialKind, damage_factor, "damage_factor"),
        QEL_FLOAT(MaterialKind, hit_count, "hit_count"),
        QEL_FLOAT(MaterialKind, price_factor, "price_factor"),
        QEL_UTF8(MaterialKind, text, "text"),
    };
    static constexpr NameSet kNames(kFields);
    MaterialKind* m = NextRecord(g_GameRules.materials, g_GameRules.material_count, "materials");
    if (!m)
        return;
    ReadRecordFields<kFields, kNames>(node, m, "materials");
    ReadNameList(node, "hit_flash_sound", m->hit_flash_sounds, "materials");
}

void ReadSkill(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(AssembleSkill, name, "name"),
        QEL_FLOAT(AssembleSkill, hit_count_factor, "hit_count_factor"),
        QEL_FLOAT(AssembleSkill, damage_factor, "damage_factor"),
        QEL_FLOAT(AssembleSkill, price_factor, "price_factor"),
        QEL_UTF8(AssembleSkill, text1, "text1"),
        QEL_UTF8(AssembleSkill, text2, "text2"),
        QEL_UTF8(AssembleSkill, text3, "text3"),
    };
    static constexpr NameSet kNames(kFields);
    AssembleSkill* s = NextRecord(g_GameRules.skills, g_GameRules.skill_count, "assemble_skills");
    if (!s)
        return;
    ReadRecordFields<kFields, kNames>(node, s, "assemble_skills");
}

void ReadArena(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_UTF8(ArenaKind, name, "name"),
        QEL_INT(ArenaKind, pass, "pass"),
        QEL_INT(ArenaKind, fish_population, "fish_population"),
        QEL_INT(ArenaKind, root_population, "root_population"),
        QEL_INT(ArenaKind, berry_population, "berry_population"),
        QEL_INT(ArenaKind, meat_population, "meat_population"),
        QEL_INT(ArenaKind, attack, "attack"),
    };
    static constexpr NameSet kNames(kFields);
    using Animal = std::remove_reference_t<decltype(ArenaAnimals{}.entries[0])>;
    static constexpr Field kAnimal[] = {
        QEL_TEXT(Animal, name, "name"),
        QEL_INT(Animal, count, "count"),
    };
    static constexpr NameSet kAnimalNames(kAnimal);
    ArenaKind* r = NextRecord(g_GameRules.arenas, g_GameRules.arena_count, "arenas");
    if (!r)
        return;
    ReadRecordFields<kFields, kNames>(node, r, "arenas");
    ArenaAnimals& animals = r->animals;
    animals.count = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        if (!ChildNamed(c, "animals"))
            continue;
        if (animals.count >= int32_t(std::size(animals.entries))) {
            WriteLogParams("params.xml: <arenas> has more than %d <animals>, the rest are skipped",
                           int(std::size(animals.entries)));
            break;
        }
        auto& e = animals.entries[animals.count++];
        ReadRecordFields<kAnimal, kAnimalNames>(c, &e, "animals");
    }
}

void ReadCharacter(CZXmlNode* node)
{
    using C = CharacterType;
    static constexpr Field kFields[] = {
        QEL_TEXT(C, name, "name"),
        QEL_TEXT(C, model, "model"),
        QEL_UTF8(C, name_im, "name_im"),
        QEL_UTF8(C, name_rod, "name_rod"),
        QEL_UTF8(C, name_dat, "name_dat"),
        QEL_INT(C, size, "size"),
        QEL_INT(C, hearing_range, "hearing_range"),
        QEL_INT(C, view_range, "view_range"),
        QEL_INT(C, base_life_min, "base_life_min"),
        QEL_INT(C, base_life_max, "base_life_max"),
        QEL_INT(C, base_stamina_min, "base_stamina_min"),
        QEL_INT(C, base_stamina_max, "base_stamina_max"),
        QEL_INT(C, base_mind_min, "base_mind_min"),
        QEL_INT(C, base_mind_max, "base_mind_max"),
        QEL_INT(C, base_dexterity_min, "base_dexterity_min"),
        QEL_INT(C, base_dexterity_max, "base_dexterity_max"),
        QEL_FLOAT(C, meat_gathering, "meat_gathering"),
        QEL_FLOAT(C, fish_gathering, "fish_gathering"),
        QEL_FLOAT(C, root_gathering, "root_gathering"),
        QEL_FLOAT(C, berry_gathering, "berry_gathering"),
        QEL_FLOAT(C, spd_up_life, "spd_up_life"),
        QEL_FLOAT(C, spd_up_stamina, "spd_up_stamina"),
        QEL_FLOAT(C, spd_up_dexterity, "spd_up_dexterity"),
        QEL_FLOAT(C, spd_up_mind, "spd_up_mind"),
        QEL_FLOAT(C, cost_run, "cost_run"),
        QEL_FLOAT(C, cost_static, "cost_static"),
        QEL_FLOAT(C, cost_static_down, "cost_static_down"),
        QEL_FLOAT(C, cost_walk, "cost_walk"),
        QEL_FLOAT(C, cost_walk_down, "cost_walk_down"),
        QEL_INT(C, base_price, "base_price"),
    };
    static constexpr NameSet kNames(kFields);
    CharacterType* c = NextRecord(g_GameRules.characters, g_GameRules.character_count, "characters");
    if (!c)
        return;
    ReadRecordFields<kFields, kNames>(node, c, "characters");
    // Three lists from the same children, sorted in one pass.
    static constexpr std::string_view kLists[] = {"war_cry", "hit_cry", "step_sound"};
    const ListChildren children(node, kLists);
    ReadNameList(children, 0, kLists[0], c->war_cries, "characters");
    ReadNameList(children, 1, kLists[1], c->hit_cries, "characters");
    ReadNameList(children, 2, kLists[2], c->step_sounds, "characters");
}

void ReadFeeding(CZXmlNode* node)
{
    static constexpr Field kFields[] = {
        QEL_TEXT(FeedingLevel, name, "name"),
        QEL_UTF8(FeedingLevel, text, "text"),
        QEL_FLOAT(FeedingLevel, value, "value"),
        QEL_FLOAT(FeedingLevel, force, "force"),
        QEL_FLOAT(FeedingLevel, dexterity, "dexterity"),
        QEL_FLOAT(FeedingLevel, stamina, "stamina"),
        QEL_FLOAT(FeedingLevel, mind, "mind"),
    };
    static constexpr NameSet kNames(kFields);
    FeedingLevel* f = NextRecord(g_GameRules.feeding, g_GameRules.feeding_count, "feeding");
    if (!f)
        return;
    ReadRecordFields<kFields, kNames>(node, f, "feeding");
}

void ReadConstants(CZXmlNode* node)
{
    static constexpr const char* kConstants[] = {"speed_coeff"};
    static constexpr NameSet kNames(kConstants);
    Attrs a(node, kNames, AfterName(node, "constants"));
    if (const char* v = a.Get(0))
        g_GameRules.speed_coeff = XmlTextToFloat(v);
}

// ---------------------------------------------------------------------------

void ReadDocument(CZXmlNode* root)
{
    g_GameRules.weapon_count = 0;
    g_GameRules.material_count = 0;
    g_GameRules.skill_count = 0;
    g_GameRules.arena_count = 0;
    g_GameRules.character_count = 0;
    g_GameRules.feeding_count = 0;
    g_GameRules.event_count = 0;
    if (CZArenaState* arena = ArenaState())
        arena->m_att_table_count = 0;

    static constexpr const char* kTableNames[] = {
        "weapons",  "materials", "assemble_skills", "arenas",             "characters",      "feeding",
        "constants", "magic",    "magic_buttons",   "standart_magic_set", "attitude_tables", "events",
    };
    static constexpr NameSet kTables(kTableNames);
    std::vector<Record> records;
    records.reserve(1024); // a full file's records without growing
    // Records come in runs of one table: the last table's name is tried first.
    int last = -1;
    for (CZXmlNode* c = root->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (!IsElement(c))
            continue;
        int table;
        // (The set keeps each name's length: no strlen per record.)
        if (last >= 0 && ChildIs(c, {kTables.Name(last), kTables.Length(last)})) {
            table = last;
        } else {
            const std::string_view name = ElementName(c);
            table = kTables.Find(name.data(), name.size());
        }
        if (table >= 0) {
            records.push_back({Table(table), c});
            last = table;
        }
    }

    static void (*const kReaders[])(CZXmlNode*) = {ReadWeapon,    ReadMaterial, ReadSkill,    ReadArena,
                                                  ReadCharacter, ReadFeeding,  ReadConstants};
    for (const Record& r : records)
        if (r.table <= T_CONSTANTS)
            kReaders[r.table](r.node);
    MagicPass(records);
    for (const Record& r : records)
        if (r.table == T_ATTITUDE)
            ReadAttitudeTable(r.node);
    for (const Record& r : records)
        if (r.table == T_EVENT)
            ReadGameEvent(r.node);
}

} // namespace

bool LoadGameParamsFromText(char* text)
{
    if (!text)
        return false;
    CZXmlTree tree;
    tree.Parse(text);
    bool found = false;
    for (CZXmlNode* node = tree.GetRoot(); node; node = node->GetNextSibling())
        if (IsElement(node) && node->GetName() == "root") {
            ReadDocument(node);
            found = true;
            break;
        }
    if (!found)
        WriteLog("params.xml: no <root> element, no rules read");
    return found;
}

void LoadGameParams()
{
    std::vector<char> text;
    if (!ReadWholeFile("params.xml", text) || text.empty()) {
        MessageBox(nullptr, "Failed to find QEL constants", "Error", MB_OK);
        return;
    }
    LoadGameParamsFromText(text.data());
}

void ResetGameParams()
{
    std::memset(static_cast<void*>(&g_GameRules), 0, sizeof g_GameRules);
    g_GameRules.speed_coeff = 0.06f;
    ResetMagicTables();
    if (CZArenaState* arena = ArenaState()) {
        std::memset(static_cast<void*>(arena->m_att_tables), 0, sizeof arena->m_att_tables);
        arena->m_att_table_count = 0;
    }
}

void InstallGameParamsReader() { g_RenderServices.loadGameParams = &LoadGameParams; }
