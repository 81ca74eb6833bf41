/*
 * Keeps the single arena state and its global pointer: the static object's constructor resets
 * every table and registers itself, the destructor unregisters it, and the free functions reach it
 * through ArenaState() and answer -1 without it. The counts are public fields, so readers here
 * index only within the clamped count accessors.
 */
#include "game/rules/arena_state.h"

#include "core/log.h"

#include <algorithm>
#include <cstring>

namespace {

// Constant-initialized, so it is null before any constructor runs.
CZArenaState* g_arenaState = nullptr;

} // namespace

// The one arena state of the program, built before main runs.
static CZArenaState s_arenaState;

void StoryInfo::Reset()
{
    std::memset(this, 0, sizeof *this);
    drop_factor = 100;
}

void StoryCharacter::Reset()
{
    std::memset(this, 0, sizeof *this);
    // All three fields of each slot become -1, not only the type.
    for (StoryWeapon& w : weapons)
        w = {-1, -1, -1};
}

CZArenaState::CZArenaState() : m_start_point(-1.0f, -1.0f, 0.0f)
{
    for (WeaponItem& w : m_items)
        w.Reset();
    m_story.Reset();
    for (StoryCharacter& c : m_characters)
        c.Reset();
    g_arenaState = this;
}

CZArenaState::~CZArenaState()
{
    // Only the registered object clears the pointer.
    if (g_arenaState == this)
        g_arenaState = nullptr;
}

// The public counts may be written directly, so readers clamp them: a count of 2000 reads as 1024,
// and -5 reads as 0.
int32_t CZArenaState::ArenaPersCount() const { return std::clamp(m_arena_pers_count, 0, kArenaPersCapacity); }
int32_t CZArenaState::AttTableCount() const { return std::clamp(m_att_table_count, 0, kAttitudeTableCapacity); }

int32_t CZArenaState::GetPers(int32_t localId) const
{
    if (localId < 0 || localId >= ArenaPersCount()) {
        WriteLogParams("ERROR: arena local id %d out of range (%d persons in the arena)", localId, ArenaPersCount());
        return -1;
    }
    return m_arena_pers[localId];
}

int32_t CZArenaState::FindLocalId(int32_t person) const
{
    const int32_t n = ArenaPersCount();
    for (int32_t i = 0; i < n; ++i)
        if (m_arena_pers[i] == person)
            return i;
    return -1;
}

bool CZArenaState::AddArenaPers(int32_t person)
{
    const int32_t n = ArenaPersCount();
    if (n >= kArenaPersCapacity) {
        WriteLogParams("ERROR: the arena already holds %d persons, person %d not added", n, person);
        return false;
    }
    // There is no duplicate check: a person added twice gets two local ids, and FindLocalId finds
    // the lower one.
    m_arena_pers[n] = person;
    m_arena_pers_count = n + 1;
    return true;
}

void CZArenaState::SetStartPoint(int32_t x, int32_t y) { m_start_point = vec3_t(float(x), float(y), 0.0f); }

void CZArenaState::SetStoryFile(const char* name)
{
    if (!name) {
        m_story_file[0] = '\0';
        return;
    }
    const size_t length = std::strlen(name);
    // A 200-byte name is logged and kept as its first 127 bytes.
    if (length >= sizeof m_story_file)
        WriteLogParams("Story file name cut to %d bytes: %.60s...", int(sizeof m_story_file - 1), name);
    const size_t n = std::min(length, sizeof m_story_file - 1);
    std::memcpy(m_story_file, name, n);
    m_story_file[n] = '\0';
}

int32_t CZArenaState::FindAttTable(const char* name) const
{
    if (!name)
        return -1;
    const int32_t n = AttTableCount();
    for (int32_t i = 0; i < n; ++i)
        if (std::strncmp(m_att_tables[i].name, name, sizeof m_att_tables[i].name) == 0 &&
            std::strlen(name) < sizeof m_att_tables[i].name)
            return i;
    return -1;
}

CZArenaState* ArenaState() { return g_arenaState; }

int32_t GetArenaPers(int32_t localId)
{
    const CZArenaState* a = ArenaState();
    return a ? a->GetPers(localId) : -1;
}

int32_t GetArenaLocalId(int32_t person)
{
    const CZArenaState* a = ArenaState();
    return a ? a->FindLocalId(person) : -1;
}
