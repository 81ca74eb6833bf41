#include "game/battle/human_ai.h"

#include "core/log.h"
#include "core/random.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/creature_grid.h"
#include "game/battle/magic.h"
#include "game/battle/perception.h"
#include "game/path/path_grids.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The person of creature i (through its arena local id), null when none.
QEL_PERS* CreaturePerson(int32_t index)
{
    const int32_t p = GetArenaPers(index);
    return p < 0 ? nullptr : GameState().Person(p);
}

float PersonParam(const QEL_PERS* p, int32_t id) { return p ? p->GetPersParam(id) : 0.0f; }

bool IsShamanType(int32_t type) { return type == PERS_SHAMAN_1 || type == PERS_SHAMAN_2; }

// A random offset below `extent` (rand() % extent); an extent below 1 gives 0
// (logged once) instead of a division by zero.
float RandomBelow(float extent)
{
    const int32_t n = int32_t(extent);
    if (n < 1) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            WriteLogParams("Human AI: random point over an extent of %f, taken as 0", double(extent));
        }
        EngineRand();
        return 0.0f;
    }
    return float(EngineRand() % n);
}

} // namespace

CZHumanControllerBase::CZHumanControllerBase() : CZCreatureController(0)
{
    m_home = vec3_t();
    m_aiTimer = 0.0f;
    m_mode = HUMAN_MODE_HOME;
}

void CZHumanControllerBase::HandleEvent(message* m)
{
    CZCreatureController::HandleEvent(m);
    if (!m)
        return;
    if (m->message_id == EM_CREATE)
        AiCreate();
    else if (m->message_id == EM_TIME)
        AiTick();
}

void CZHumanControllerBase::AiCreate()
{
    m_lastTime = float(SceneGetTime());
    if (owner && owner->bone_count > 0)
        owner->GetBonePosition(0, m_home);
}

int32_t CZHumanControllerBase::FindNearest(int32_t relation, float start, bool omniscient, float* dist)
{
    int32_t best = -1;
    float bestDist = start;
    const CreatureRecord* me = Record();
    const int32_t n = CreatureCount();
    if (me) {
        const int32_t groups = std::clamp(g_CreatureGroupCount, 0, kCreatureGroupCapacity);
        const int32_t mine = GetCreatureGroup(m_index);
        const vec3_t here = me->pos;
        const CreatureTableIndex& index = CreatureIndex();
        // Without a group every other creature is taken as neutral, and a
        // creature outside every group is neutral to all: CreatureRelation
        // says so (and logs it once for the one without a group, here this
        // creature, at the first other one alive), asked in index order.
        if (mine < 0) {
            for (int32_t i = 0; i < n; ++i)
                if (i != m_index && g_Creatures[i].alive) {
                    CreatureRelation(m_index, i);
                    break;
                }
        } else {
            for (const int32_t i : index.WithoutGroup())
                if (i != m_index && i < n && g_Creatures[i].alive)
                    CreatureRelation(m_index, i);
        }
        // The groups whose creatures stand in that relation to this one:
        // all for neutral when it has none.
        bool wanted[CreatureTableIndex::kNoGroup + 1] = {};
        bool any = false;
        for (int32_t g = 0; g <= CreatureTableIndex::kNoGroup; ++g) {
            if (g == CreatureTableIndex::kNoGroup || mine < 0)
                wanted[g] = relation == 0;
            else if (g < groups) // the grids of groups beyond the count are empty
                wanted[g] = g_GroupRelation[mine][g] == relation;
            any = any || wanted[g];
        }
        // None beyond the eye's reach is perceived.
        PerceptionEye eye;
        float reach = INFINITY;
        if (any && !omniscient) {
            eye = ObserverEye(m_index);
            reach = PerceptionReach(eye, index.FactorBound());
        }
        // The nearest one that qualifies, of equal distances the first in
        // index order. Candidates come bucket by bucket outwards from here,
        // and the walk ends once no bucket can hold one nearer than the best
        // so far (or, unless omniscient, one within the eye's reach).
        auto consider = [&](int32_t i, float& limit) {
            if (i == m_index || i >= n)
                return;
            const CreatureRecord& other = g_Creatures[i];
            if (!other.alive)
                return;
            // A creature farther than the best so far (or as far and later
            // in order) cannot take its place, so the dearer checks
            // (perception, whose cheap refusals come first, then life) are
            // left to the nearer ones.
            const float d = (other.pos - here).Len();
            if (!(d < bestDist || (d == bestDist && best >= 0 && i < best)))
                return;
            if (!omniscient) {
                const int32_t seen = PerceiveCreature(eye, other.pos, i, other.action,
                                                      g_arena_interface ? g_arena_interface->owner : nullptr);
                if (seen != 1 && seen != 2)
                    return;
            }
            if (!(PersonParam(CreaturePerson(i), PARAM_EFFECTIVE_LIFE) > 0.0f))
                return;
            bestDist = d;
            best = i;
            limit = std::min(limit, d);
        };
        for (int32_t g = 0; any && g <= CreatureTableIndex::kNoGroup; ++g) {
            if (!wanted[g])
                continue;
            float limit = std::min(bestDist, reach);
            index.Near(g, here, limit, consider);
        }
    }
    if (dist)
        *dist = bestDist;
    return best;
}

int32_t CZHumanControllerBase::FindNearestEnemy(float* dist)
{
    const bool omniscient = m_awareTime < SceneGetTime();
    return FindNearest(-1, 100000.0f, omniscient, dist);
}

int32_t CZHumanControllerBase::FindNearestFriend(float* dist) { return FindNearest(1, 10000.0f, false, dist); }

vec3_t CZHumanControllerBase::RandomGridPoint()
{
    const CZPathGrid& grid = ArenaPathGrid();
    const float y = RandomBelow(grid.Extent().y) + grid.Origin().y;
    const float x = RandomBelow(grid.Extent().x) + grid.Origin().x;
    return vec3_t(x, y, 0.0f);
}

void CZHumanControllerBase::Wander(float timer)
{
    static const int32_t kModes[3] = {3, 0, 1};
    const vec3_t point = RandomGridPoint();
    const int32_t mode = kModes[EngineRand() % 3];
    CreatureOrder o;
    o.Set(ORDER_MOVE, mode, 0, 0, 200.0f, point);
    IssueOrder(o);
    m_aiTimer = timer;
}

void CZHumanControllerBase::AiTick()
{
    QEL_PERS* person = Person();
    CreatureRecord* me = Record();
    if (!person || !me)
        return;
    const float life = person->GetPersParam(PARAM_EFFECTIVE_LIFE);
    if (!(life > 0.0f))
        return;
    const float now = float(SceneGetTime());
    const float dt = now - m_lastTime;
    m_lastTime = now;
    if (IsPlayerGroupCreature(m_index) == 1 && person->npc == 0)
        return;
    m_aiTimer -= dt * 0.0001f;
    const vec3_t here = me->pos;
    const bool calm = me->action != 5 && me->action != 6 && me->action != 7;

    float dist = 0.0f;
    const int32_t enemy = FindNearestEnemy(&dist);
    if (enemy != -1) {
        const int32_t s = person->PickWeaponForDistance(dist);
        if (s > 0)
            std::swap(person->weapons[0], person->weapons[s]);
        m_mode = HUMAN_MODE_FIGHT;
        if (m_aiTimer > 1.2f)
            m_aiTimer = 0.0f;
    }

    const bool hurt = life < person->GetPersParam(PARAM_LIFE) * 0.5f;
    switch (m_mode) {
    case HUMAN_MODE_CAUTIOUS: {
        if (!(m_aiTimer < 1.0f) || !calm)
            return;
        const CreatureRecord* first = CreatureAt(0);
        const vec3_t away = here - (first ? first->pos : vec3_t());
        const vec3_t shelter = ArenaPathGrid().FindShelter(here, me->size, away);
        if (!Vec3Equal(shelter, here)) {
            CreatureOrder o;
            o.Set(ORDER_MOVE, 3, 0, 0, 100.0f, shelter);
            IssueOrder(o);
            m_aiTimer = 1.5f;
        } else {
            Wander(3.0f);
        }
        return;
    }
    case HUMAN_MODE_FIGHT:
        if (!(m_aiTimer < 1.0f))
            return;
        if (enemy != -1) {
            if (IsShamanType(person->type)) {
                float friendDist = 0.0f;
                int32_t ally = FindNearestFriend(&friendDist);
                if (ally == -1 || !(friendDist < 1000.0f))
                    ally = m_index;
                const float level =
                    person->GetPersParam(PARAM_WEARINESS) * person->GetPersParam(PARAM_EFFECTIVE_MIND);
                const int32_t magic = PickMagicForBrood(person->brood, level, 1);
                if (magic != -1)
                    CreateMagic(m_person, magic, GetArenaPers(ally));
            }
            CreatureOrder o;
            o.Set(ORDER_ATTACK, 1, enemy, 0, 100.0f, vec3_t());
            IssueOrder(o);
            m_aiTimer = 1.2f;
        } else if (hurt) {
            m_mode = HUMAN_MODE_CAUTIOUS;
        } else {
            Wander(10.0f);
        }
        return;
    case HUMAN_MODE_HOME: {
        if (!(m_aiTimer < 1.0f))
            return;
        if (hurt) {
            m_mode = HUMAN_MODE_CAUTIOUS;
            return;
        }
        const float y = m_home.y - 2500.0f + float(EngineRand() % 5000);
        const float x = m_home.x - 2500.0f + float(EngineRand() % 5000);
        const int32_t mode = EngineRand() % 2 == 0 ? 3 : 0;
        CreatureOrder o;
        o.Set(ORDER_MOVE, mode, 0, 0, 200.0f, vec3_t(x, y, 0.0f));
        IssueOrder(o);
        m_aiTimer = 10.0f;
        return;
    }
    default:
        return;
    }
}
