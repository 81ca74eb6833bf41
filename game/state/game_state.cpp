/*
 * Owns the one game-state block, placed in the script arena on first use by GameStatePtr or
 * GameState, zeroed and then built record by record. ClearState rebuilds that block for a new
 * campaign in numbered steps, keeping only the profile and the playable brood. NewGame runs
 * ClearState and then asks the service hooks to start an arena. CreatePers fills the lowest free
 * person record with parameters drawn from the rules' ranges, faces, a start weapon made by
 * GenerateWeapon and a generated name. AfterLoad clamps the counts and terminates the texts of a
 * loaded block, so later loops index within their arrays.
 */
#include "game/state/game_state.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/scene.h"
#include "duravo/scvr/src/arena.h"
#include "game/state/fixed_indexes.h"
#include "game/state/rules.h"
#include "game/state/save_game.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

// Indexed [person type][weapon type], 1 where allowed; FillPermissions fills it and MayHoldWeapon
// reads it.
uint8_t g_WeaponPermissions[PERS_TYPE_COUNT][kWeaponTypeCount];
// {-1, -1} means no home cell; ClearState and AfterLoad set it from the playable brood.
MapCell g_PlayerHomeCell = {-1, -1};
// ClearState logs when it finds this nonzero, then resets it to 0.
uint8_t g_ResultsShown = 0;

// Rows are read by ClearState as i and columns as j; each cell's level_id is the entry minus 1, so
// an 8 on the border gives level 7.
const uint8_t kBuiltInLevelMap[kMapSize][kMapSize] = {
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 8, 4, 4, 4, 4, 6, 6, 6, 2, 3, 5, 4, 2, 8, 8},
    {8, 8, 6, 4, 4, 6, 4, 4, 4, 10, 10, 3, 10, 10, 8, 8},
    {8, 8, 6, 6, 4, 4, 6, 6, 2, 10, 10, 10, 10, 3, 8, 8},
    {8, 8, 10, 10, 2, 2, 2, 2, 2, 10, 10, 2, 3, 9, 8, 8},
    {8, 8, 10, 10, 10, 10, 11, 11, 11, 10, 9, 9, 9, 9, 8, 8},
    {8, 8, 10, 6, 6, 10, 3, 11, 11, 11, 9, 9, 9, 9, 8, 8},
    {8, 8, 6, 3, 10, 3, 3, 10, 10, 1, 9, 9, 9, 9, 8, 8},
    {8, 8, 6, 10, 3, 2, 4, 10, 1, 1, 1, 1, 9, 9, 8, 8},
    {8, 8, 3, 3, 3, 4, 5, 10, 1, 1, 9, 9, 9, 7, 8, 8},
    {8, 8, 5, 6, 4, 5, 4, 10, 1, 9, 9, 9, 9, 1, 8, 8},
    {8, 8, 5, 6, 5, 5, 5, 10, 1, 9, 9, 9, 9, 1, 8, 8},
    {8, 8, 6, 6, 6, 6, 6, 10, 1, 9, 9, 9, 9, 1, 8, 8},
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
    {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8},
};

namespace {

// Null until ConstructGameState succeeds; g_stateAddress is the arena handle of the same memory, 0
// while there is none.
CZGameState* g_state = nullptr;
uint32_t g_stateAddress = 0;

// Clears the table, then grants each listed pair: types 0 and 1 may hold weapon types 2, 3 and 5.
// Every pair not listed stays 0.
void FillPermissions()
{
    std::memset(g_WeaponPermissions, 0, sizeof g_WeaponPermissions);
    auto allow = [](std::initializer_list<int> types, std::initializer_list<int> weapons) {
        for (int t : types)
            for (int w : weapons)
                g_WeaponPermissions[t][w] = 1;
    };
    allow({0, 1}, {2, 3, 5});
    allow({2, 3}, {0, 1, 2, 3, 4, 6, 7});
    allow({4, 5}, {0, 1, 2, 3, 4, 8});
    allow({6, 7}, {2, 3, 4});
}

// The tribes in block order of the five map states.
constexpr int32_t kMapStateTribes[kTribeCount] = {2, 0, 1, 3, 4};

// Face code limits of new humans.
constexpr int32_t kMenFaceLimits[kFaceCodeCount] = {4, 7, 5, 7, 7, 7, 6, 6, 2};
// Face code k is drawn as EngineRand() % limit[k], so a limit of 1 always gives code 0.
constexpr int32_t kWomenFaceLimits[kFaceCodeCount] = {3, 1, 5, 6, 6, 7, 7, 3, 2};

// Name syllables (UTF-8 here, Windows-1251 in the program).
const char* const kSyllables[15] = {"ма", "три", "фри", "си", "ту", "ли", "фа", "ра",
                                    "ха", "ла", "на", "ша", "ри", "ба", "та"};
const char* const kMenEndings[5] = {"м", "т", "к", "н", "р"};
const char* const kWomenEndings[6] = {"ма", "на", "ли", "си", "я", "та"};

// Used by CreatePers to draw base parameters within the ranges the rules give.
int32_t RandomIn(int32_t min, int32_t max)
{
    const int32_t r = EngineRand();
    // A range given backwards by the rules still draws within it.
    const int32_t lo = std::min(min, max);
    const int32_t hi = std::max(min, max);
    // Equal bounds return here, before the modulo, which would otherwise divide by zero.
    if (hi == lo)
        return lo;
    // The width is taken in 64 bits, so a range such as -2e9..2e9 does not overflow. With a
    // non-negative draw the result runs from lo to hi - 1: rules of 10..20 give 10..19.
    return int32_t(lo + r % (int64_t(hi) - lo));
}

// The integer part of a price; rules that make it absurd give a bounded one.
int32_t PriceOf(float value)
{
    // 2147483520 is the largest float below 2^31. The negated test also catches NaN, which returns
    // 0; very low values give INT32_MIN.
    if (!(value > -2147483520.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483520.0f)
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

// A function-local static, made on first call. Its hooks may be empty, so every caller tests one
// before calling it.
GameStateServices& GameServices()
{
    static GameStateServices services;
    return services;
}

// An index outside either table dimension gives false instead of a read outside
// g_WeaponPermissions.
bool MayHoldWeapon(int32_t persType, int32_t weaponType)
{
    if (persType < 0 || persType >= PERS_TYPE_COUNT || weaponType < 0 || weaponType >= kWeaponTypeCount)
        return false;
    return g_WeaponPermissions[persType][weaponType] != 0;
}

// ---------------------------------------------------------------------------
// The block in the arena

void ConstructGameState()
{
    // Once the block exists this returns early. After a failed allocation g_state stays null, so
    // the next call tries again.
    if (g_state)
        return;
    g_stateAddress = scArenaAlloc(uint32_t(sizeof(CZGameState)));
    // A zero arena address gives no pointer. Then the log is written and the address reset, so
    // GameStateAddress reports 0.
    uint8_t* memory = g_stateAddress ? scArenaPtr(g_stateAddress, uint32_t(sizeof(CZGameState))) : nullptr;
    if (!memory) {
        WriteLog("Game state: no script memory for the game-state block");
        g_stateAddress = 0;
        return;
    }
    // Placement-new into arena memory, then Construct zeroes it. Permissions are filled, the
    // path-grid hook runs if set, and the random generator is reseeded from the clock on every
    // construction.
    g_state = new (memory) CZGameState;
    g_state->Construct();
    FillPermissions();
    if (GameServices().loadGlobalPathGrid)
        GameServices().loadGlobalPathGrid();
    EngineRandSeed(uint32_t(std::time(nullptr)));
}

// Builds the block lazily; null only when arena allocation failed.
CZGameState* GameStatePtr()
{
    if (!g_state)
        ConstructGameState();
    return g_state;
}

// Aborts instead of returning, so every holder of the reference has a real block.
CZGameState& GameState()
{
    CZGameState* s = GameStatePtr();
    if (!s) {
        std::fprintf(stderr, "The game state cannot be made\n");
        std::abort();
    }
    return *s;
}

uint32_t GameStateAddress()
{
    // Called only for its side effect: it makes sure the block exists before its address is read.
    GameStatePtr();
    return g_stateAddress;
}

// ---------------------------------------------------------------------------
// Construction and reset

void CZGameState::Construct()
{
    // Zeroes every byte, padding and spare fields too, before each sub-record's own construction,
    // so the block's raw image is fully determined.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    m_player_store.Construct();
    for (ItemStore& s : m_cells)
        s.Construct();
    for (QEL_PERS& p : m_pers)
        p.Construct();
    for (WeaponItem& w : m_spare_weapons)
        w.Reset();
    for (GameDate& d : m_dates)
        d = GameDate{};
    for (GameEvent& e : m_events)
        e.Construct();
    m_reserved_a = vec3_t();
    m_reserved_b = vec3_t();
    for (int32_t k = 0; k < kTribeCount; ++k) {
        // The map states are built from the now-clock, which the loop above has just reset. Map
        // state k gets tribe kMapStateTribes[k], so map state 0 plays tribe 2.
        m_map_states[k].Construct(m_dates[CLOCK_NOW]);
        m_map_states[k].SetPlayerTribe(kMapStateTribes[k]);
    }
    m_parties.ConstructPartyArray();
    std::memset(&m_queue, 0, sizeof m_queue);
    // Construct ends with this profile name; ClearState then restores the saved one over it.
    std::strcpy(m_profile, "Default");
}

void CZGameState::ClearState()
{
    // A campaign starts from the block as the program builds it: nothing of
    // the last one (its days and timers, stocks, totals, kills, events'
    // dates and flags, parties, the tribes' map states) carries over into
    // the new one. Only the profile and the tribe chosen for the new
    // campaign stay. The last campaign's figures on the map go with it.
    m_parties.DisbandAllParties();
    for (CZGlobalMapState& m : m_map_states)
        m.parties.DisbandAllParties();
    // Signs are deleted from the scene while their handles are still in the events, before
    // Construct zeroes them. Events without a sign, or a missing scene, are skipped.
    for (GameEvent& e : m_events)
        if (CZLink* sign = e.sign && g_Scene ? ResolveLink(e.sign) : nullptr)
            g_Scene->DeleteObject(sign);
    // Saved here because Construct overwrites both the profile and the brood.
    char profile[kProfileNameSize];
    std::memcpy(profile, m_profile, sizeof profile);
    const int32_t brood = m_playable_brood;
    Construct();
    std::memcpy(m_profile, profile, sizeof m_profile);
    m_playable_brood = brood;

    // 1. Halted while it is rebuilt; every person record free.
    m_active_state = STATE_HALTED;
    m_char_count = 0;
    // Overwrites the records Construct built with all-ones bytes. CreatePers in step 7 then takes
    // the lowest free record, starting from 0.
    std::memset(static_cast<void*>(m_pers), 0xFF, sizeof m_pers);

    // 2. The clocks' hours: 08:00 now, an event at 11:00, a meal at 20:00,
    // hiring and weapons renewed at 07:00.
    m_sel_pers = -1;
    // Construct left every clock at year 0, month 0, day 0, 00:00, so only the hours differ.
    m_dates[CLOCK_NOW].hour = 8;
    m_dates[CLOCK_NEXT_EVENT].hour = 11;
    m_dates[CLOCK_NEXT_MEAL].hour = 20;
    m_dates[CLOCK_NEXT_RENEWAL].hour = 7;

    // 3.
    for (int32_t& e : m_cell_events)
        e = -1;
    m_game_over = 0;
    m_game_won = 0;
    // The titles of the last campaign counted its living members into this
    // counter and marked themselves shown: both start over.
    if (g_ResultsShown)
        WriteLog("Game state: the last campaign's result titles and living counter cleared");
    m_counters[1] = 0;
    g_ResultsShown = 0;
    std::memset(m_balance, 0, sizeof m_balance);
    std::memset(m_tribe_flags, 0, sizeof m_tribe_flags);
    std::memset(m_attack_flags, 0, sizeof m_attack_flags);
    m_start_x = -1;
    m_start_y = -1;

    // 4. The dolmens (and the spare byte after them), the cell owners.
    std::memset(m_dolmens, 0, 6);
    if (m_playable_brood >= 0 && m_playable_brood < kTribeCount)
        m_dolmens[m_playable_brood] = 1;
    ResetCellOwners();

    // 5. The playable brood's home cell, also the selected cell.
    if (m_playable_brood >= 0 && m_playable_brood < kTribeCount) {
        g_PlayerHomeCell = kTribeHomeCells[m_playable_brood];
    } else {
        WriteLogParams("Game state: playable brood %d has no home cell", m_playable_brood);
        g_PlayerHomeCell = {-1, -1};
    }
    m_sel_x = g_PlayerHomeCell.x;
    m_sel_y = g_PlayerHomeCell.y;

    // 6. The cells' levels, empty stores and populations.
    for (int32_t i = 0; i < kMapSize; ++i)
        for (int32_t j = 0; j < kMapSize; ++j) {
            // Row i, column j is cell i * 16 + j. Through CellResources' flip, row 15 is y = 0: x
            // = 3, y = 0 reads index 243. The populations come from the rules' arena of that
            // level.
            ItemStore& s = m_cells[i * kMapSize + j];
            s.level_id = int32_t(kBuiltInLevelMap[i][j]) - 1;
            s.Empty();
            const ArenaKind& a = RuleArena(s.level_id);
            s.fish_population = a.fish_population;
            s.root_population = a.root_population;
            s.berry_population = a.berry_population;
            s.meat_population = a.meat_population;
        }
    m_player_store.Empty();

    // 7. Six persons for every other tribe on its home cell.
    static constexpr int32_t kTribeOrder[kTribeCount] = {0, 1, 2, 4, 3};
    // Tribe 1 takes kBearTypes and the rest take kTypes. With brood 2 playable, four tribes get
    // six persons each, 24 records in kTribeOrder, so tribe 0 fills records 0..5.
    static constexpr int32_t kTypes[6] = {2, 2, 6, 0, 6, 0};
    static constexpr int32_t kBearTypes[6] = {2, 2, 0, 6, 6, 0};
    for (int32_t tribe : kTribeOrder) {
        if (tribe == m_playable_brood)
            continue;
        const MapCell home = kTribeHomeCells[tribe];
        for (int32_t k = 0; k < 6; ++k) {
            const int32_t person = CreatePers(tribe == 1 ? kBearTypes[k] : kTypes[k], home.x, home.y);
            // CreatePers returns -1 when every record is taken. The tribe is set afterwards
            // because CreatePers gives humans brood -1.
            if (person >= 0)
                m_pers[person].brood = tribe;
        }
    }

    // 8. No queued events; every party disbanded.
    m_queue.ClearGameEventQueue();
    m_parties.DisbandAllParties();
    for (CZGlobalMapState& m : m_map_states)
        m.parties.DisbandAllParties();

    // 9. The campaign's events from the rules, idle.
    m_event_count = RuleEventCount();
    // Each copied event starts idle whatever state the rules' record holds.
    for (int32_t i = 0; i < m_event_count; ++i) {
        m_events[i] = g_GameRules.events[i];
        m_events[i].state = 0;
    }

    // 10.
    m_active_state = STATE_GLOBAL_MAP;
}

// The start cell becomes the home cell only for a brood in 0..4; otherwise it stays at
// ClearState's -1. Without a startArena hook this logs and returns false.
bool CZGameState::NewGame()
{
    ClearState();
    LoadProfileLessons();
    GameStateServices& services = GameServices();
    if (services.prepareNewGameArena)
        services.prepareNewGameArena();
    if (m_playable_brood >= 0 && m_playable_brood < kTribeCount) {
        m_start_x = kTribeHomeCells[m_playable_brood].x;
        m_start_y = kTribeHomeCells[m_playable_brood].y;
    }
    if (!services.startArena) {
        WriteLog("GAMESTATE.NewGame: no arena to start");
        return false;
    }
    return services.startArena(10, -1, -1, 2);
}

void CZGameState::RenumberPersons()
{
    // A loaded count outside 0..CHARACTERS_MAX is clamped so the loop stays within m_pers.
    const int32_t n = std::clamp(m_char_count, 0, CHARACTERS_MAX);
    for (int32_t i = 0; i < n; ++i)
        m_pers[i].index = i;
}

void CZGameState::RemovePersonFromParties(int32_t person) { m_parties.RemovePersonFromParties(person); }

int32_t CZGameState::FindGameEvent(const char* name) const
{
    if (!name)
        return -1;
    // The stored count is clamped, so a loaded value above 128 cannot index past m_events.
    const int32_t n = std::clamp(m_event_count, 0, kGameEventCapacity);
    // strncmp compares at most the field's 32 bytes. The length test stops a longer name from
    // matching a field it fills completely: a 40-byte name never matches.
    for (int32_t i = 0; i < n; ++i)
        if (strncmp(m_events[i].name, name, sizeof m_events[i].name) == 0 &&
            std::strlen(name) < sizeof m_events[i].name)
            return i;
    return -1;
}

QEL_PERS* CZGameState::Person(int32_t index)
{
    return (index >= 0 && index < CHARACTERS_MAX) ? &m_pers[index] : nullptr;
}

ItemStore* CZGameState::CellResources(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= kMapSize || y >= kMapSize)
        return nullptr;
    // Rows run from the top, so y is flipped: x = 2, y = 0 gives index 15 * 16 + 2 = 242.
    return &m_cells[(kMapSize - 1 - y) * kMapSize + x];
}

ItemStore* CZGameState::CellWeapons(int32_t x, int32_t y)
{
    const int32_t i = CellIndexXY(x, y);
    return i < 0 ? nullptr : &m_cells[i];
}

// ---------------------------------------------------------------------------
// Persons and weapons

int32_t CZGameState::CreatePers(int32_t type, int32_t x, int32_t y)
{
    // The lowest free record; the count of records taken only grows (it
    // tells how many records were ever taken since the reset), so a long
    // campaign whose persons died can still make new ones.
    int32_t index = -1;
    // Example: with the count at 3 and record 7 the lowest free one, the count goes to 4 and then
    // to 8.
    for (int32_t i = 0; i < CHARACTERS_MAX; ++i)
        if (m_pers[i].IsFree()) {
            index = i;
            break;
        }
    if (index < 0) {
        WriteLog(" gamestate.m_char_count == CHARACTERS_MAX !!!");
        return -1;
    }
    if (m_char_count < 0)
        m_char_count = 0;
    if (m_char_count < CHARACTERS_MAX)
        ++m_char_count;
    // Records past the count would not be renumbered: the count covers them.
    if (m_char_count < index + 1)
        m_char_count = index + 1;

    QEL_PERS& p = m_pers[index];
    p.Reset();
    p.cell_x = x;
    p.cell_y = y;

    // A type the rules lack reads a zero record through the checked access, so each range is 0..0
    // and each parameter 0.
    const CharacterType& ch = RuleCharacter(type);
    p.params[PARAM_LIFE] = float(RandomIn(ch.base_life_min, ch.base_life_max));
    p.params[PARAM_STAMINA] = float(RandomIn(ch.base_stamina_min, ch.base_stamina_max));
    p.params[PARAM_MIND] = float(RandomIn(ch.base_mind_min, ch.base_mind_max));
    p.params[PARAM_DEXTERITY] = float(RandomIn(ch.base_dexterity_min, ch.base_dexterity_max));
    p.params[PARAM_SIZE] = float(ch.size);

    for (int32_t& f : p.face_codes)
        f = -1;
    p.type = type;
    p.SetParamInt(PARAM_WOMAN, (type == PERS_WOMAN_1 || type == PERS_WOMAN_2) ? 1 : 0);
    p.map_state = 2;

    // Animals take brood 11 onward in type order, so a deer is 11. Their weapon comes from
    // fixed_indexes; a deer's is type 10, material 3, skill 3.
    if (type >= PERS_DEER && type <= PERS_MAMONT) {
        p.brood = 11 + (type - PERS_DEER);
        GenerateWeapon(&p.weapons[0], fixed_indexes::kAnimalWeaponTypes[type - PERS_DEER],
                       fixed_indexes::kAnimalWeaponMaterial, fixed_indexes::kAnimalWeaponSkill);
    } else {
        // Men and women draw each face code under their own limits.
        const int32_t* limits = p.ParamInt(PARAM_WOMAN) ? kWomenFaceLimits : kMenFaceLimits;
        for (int32_t k = 0; k < kFaceCodeCount; ++k)
            p.face_codes[k] = EngineRand() % limits[k];
        // Start weapon by type: (weapon type, material) from r10 and r2.
        // Its types, materials and skill stay within those of
        // fixed_indexes.h, whose materials and skill the rules reader gives
        // records of factors 1 when the rules lack them.
        auto byTen = [](int32_t r10, int32_t w, int32_t a, int32_t b, int32_t c) {
            // For r10 in 0..9, 0..4 picks material a, 5..7 picks b and 8..9 picks c. A warrior 1
            // drawing 6 gets weapon type 3 of material 1.
            return std::pair<int32_t, int32_t>(w, r10 < 5 ? a : (r10 < 8 ? b : c));
        };
        std::pair<int32_t, int32_t> start(-1, -1);
        switch (type) {
        case PERS_SHAMAN_1:
        case PERS_SHAMAN_2: {
            const int32_t r10 = EngineRand() % 10;
            start = byTen(r10, 5, 0, 1, 3);
            if (type == PERS_SHAMAN_2) {
                const int32_t r2 = EngineRand() % 2;
                GenerateWeapon(&p.weapons[1], 3, r2 == 0 ? 1 : 4, fixed_indexes::kStartWeaponSkill);
            }
            break;
        }
        case PERS_WARRIOR_1:
            start = byTen(EngineRand() % 10, 3, 0, 1, 3);
            break;
        case PERS_WARRIOR_2: {
            const int32_t r10 = EngineRand() % 10;
            const int32_t r2 = EngineRand() % 2;
            start = r2 == 0 ? byTen(r10, 7, 6, 5, 2) : byTen(r10, 6, 0, 1, 3);
            break;
        }
        case PERS_WARRIOR_3: {
            const int32_t r10 = EngineRand() % 10;
            const int32_t r2 = EngineRand() % 2;
            // The other half of the draws gives weapon type 0, of material 0 for r10 below 5 and
            // material 1 otherwise.
            start = r2 == 0 ? byTen(r10, 4, 0, 1, 3) : std::pair<int32_t, int32_t>(0, r10 < 5 ? 0 : 1);
            break;
        }
        case PERS_WARRIOR_4: {
            const int32_t r10 = EngineRand() % 10;
            const int32_t r2 = EngineRand() % 2;
            start = r2 == 0 ? std::pair<int32_t, int32_t>(0, r10 < 5 ? 0 : 1) : byTen(r10, 4, 0, 1, 3);
            break;
        }
        case PERS_WOMAN_1:
            // An even draw gives type 2 of material 6; an odd one gives type 3 of material 0.
            start = EngineRand() % 2 == 0 ? std::pair<int32_t, int32_t>(2, 6) : std::pair<int32_t, int32_t>(3, 0);
            break;
        case PERS_WOMAN_2: {
            static constexpr int32_t kWeapons[3][2] = {{2, 1}, {3, 0}, {4, 0}};
            const int32_t r3 = EngineRand() % 3;
            start = {kWeapons[r3][0], kWeapons[r3][1]};
            break;
        }
        // Other types keep start at (-1, -1), so no start weapon is made.
        default:
            break;
        }
        if (start.first >= 0)
            GenerateWeapon(&p.weapons[0], start.first, start.second, fixed_indexes::kStartWeaponSkill);
        p.brood = -1;
    }

    // The person starts with slot 0 selected.
    p.SetParamInt(PARAM_WEAPON_SLOT, 0);
    p.weapons[1].type = -1;
    p.weapons[2].type = -1;
    GeneratePersName(index);
    // The index is written last, after the name is generated through Person(index).
    p.index = index;
    return index;
}

bool CZGameState::GenerateWeapon(WeaponItem* item, int32_t type, int32_t material, int32_t skill)
{
    if (!item)
        return false;
    // An invalid type or material is logged and leaves the item unchanged; skill goes to the
    // rules' checked access as given.
    if (type < 0 || type >= 32) {
        WriteLog(Ru("Ошибка GenerateWeapon(). type is not valid"));
        return false;
    }
    if (material < 0 || material >= 32) {
        WriteLog(Ru("Ошибка GenerateWeapon(). mat_type is not valid"));
        return false;
    }
    const WeaponKind& w = RuleWeapon(type);
    const MaterialKind& m = RuleMaterial(material);
    const AssembleSkill& s = RuleSkill(skill);
    // Products of the rules' numbers, each of which the reader kept finite,
    // kept within what the screens show (the prices too, which trade adds
    // to the stocks).
    item->damage = KeptNumber(w.max_damage * s.damage_factor * m.damage_factor);
    item->hit_count = KeptNumber(m.hit_count * s.hit_count_factor);
    item->type = type;
    item->material = material;
    item->skill = skill;
    // The slots are filled in the order 0, 1, 3, 2, and each takes its own random draw of 0..29,
    // so this order decides which draw lands in which slot. Example: price 100, factor 1.5 and
    // draw 7 give 157.
    static constexpr int kPriceOrder[4] = {0, 1, 3, 2};
    for (int k : kPriceOrder)
        item->price[k] = PriceOf(KeptNumber(w.price * m.price_factor + float(EngineRand() % 30)));
    return true;
}

void CZGameState::GeneratePersName(int32_t person)
{
    QEL_PERS* p = Person(person);
    if (!p)
        return;
    // The ending is drawn first, then the second syllable, then the first; the same seed therefore
    // gives the same name. snprintf cuts the text to the name field.
    const char* ending =
        p->ParamInt(PARAM_WOMAN) ? kWomenEndings[EngineRand() % 6] : kMenEndings[EngineRand() % 5];
    const char* second = kSyllables[EngineRand() % 15];
    const char* first = kSyllables[EngineRand() % 15];
    char text[sizeof p->name];
    std::snprintf(text, sizeof text, "%s%s%s", Ru(first), Ru(second), Ru(ending));
    p->SetPersName(text);
}

// ---------------------------------------------------------------------------
// After a load

void CZGameState::AfterLoad()
{
    // Logs the stored value and its clamped value, then stores the clamped one; a value in range
    // is left untouched.
    auto clampLogged = [](int32_t& value, int32_t lo, int32_t hi, const char* what) {
        if (value < lo || value > hi) {
            WriteLogParams("Saved game: %s %d out of range, taken as %d", what, value, std::clamp(value, lo, hi));
            value = std::clamp(value, lo, hi);
        }
    };
    // The counts are clamped first, so later loops can use them as limits; the queue loop below
    // reads m_queue.count.
    clampLogged(m_player_store.count, 0, kStoreCapacity, "item count");
    for (ItemStore& s : m_cells)
        clampLogged(s.count, 0, kStoreCapacity, "item count");
    clampLogged(m_char_count, 0, CHARACTERS_MAX, "person count");
    clampLogged(m_event_count, 0, kGameEventCapacity, "event count");
    clampLogged(m_queue.count, 0, kEventQueueCapacity, "queue count");
    // Texts of records in use end inside their fields (a well-formed save
    // is left byte for byte as it was).
    auto terminate = [](char* text, size_t size) {
        // Only a text with no terminator within its field is changed, and only its last byte is
        // overwritten.
        if (strnlen(text, size) == size)
            text[size - 1] = '\0';
    };
    for (QEL_PERS& p : m_pers) {
        // Scene handles in every record, used or free, are cleared so no loaded value is used as a
        // handle; the event signs and the party totems are cleared below.
        p.object = 0;
        if (!p.IsFree())
            terminate(p.name, sizeof p.name);
    }
    for (int32_t i = 0; i < kGameEventCapacity; ++i) {
        GameEvent& e = m_events[i];
        e.sign = 0;
        // Events past the count keep their bytes; only their sign is cleared.
        if (i >= m_event_count)
            continue;
        terminate(e.name, sizeof e.name);
        terminate(e.marker, sizeof e.marker);
        terminate(e.text, sizeof e.text);
        clampLogged(e.territory_count, 0, kEventTerritoryCapacity, "territory count");
    }
    for (int32_t i = 0; i < m_queue.count; ++i)
        terminate(m_queue.records[i].name, sizeof m_queue.records[i].name);
    terminate(m_profile, sizeof m_profile);
    auto fixParties = [&](CZPartyList& list) {
        clampLogged(list.m_current_party, -1, kPartyCapacity - 1, "current party");
        for (CZParty& p : list.parties) {
            p.totem = 0;
            terminate(p.totem_name, sizeof p.totem_name);
            clampLogged(p.member_count, 0, kPartyMemberCapacity, "party member count");
            clampLogged(p.route_count, 0, kRouteCapacity, "route length");
        }
    };
    fixParties(m_parties);
    for (CZGlobalMapState& m : m_map_states)
        fixParties(m.parties);
    // An out-of-range brood leaves g_PlayerHomeCell as it was before the load.
    if (m_playable_brood >= 0 && m_playable_brood < kTribeCount)
        g_PlayerHomeCell = kTribeHomeCells[m_playable_brood];
}
