/*
 * Keeps one person's stored parameters with their multipliers, and works out parameters 22..32 on
 * demand from them, from the rule tables and from the game clock's daylight. Integer parameters
 * share the float array as raw bit patterns, read and written only through ParamInt and
 * SetParamInt. Damage lowers the stored wound; when it reaches zero, the held weapons may go to
 * the player's home cell. A meal takes food from the game state's stocks and sets satiety and the
 * feeding level; when the level reached has value 0, the record is freed, its weapons stay in its
 * cell and the game state is told.
 */
#include "game/state/pers.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/random.h"
#include "game/state/fixed_indexes.h"
#include "game/state/game_state.h"
#include "game/state/queued_names.h"
#include "game/state/rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// FeedPerson sets this to 1 when the feeding level reached has a value below 70; nothing in this
// file clears it.
uint8_t g_HungerFlag = 0;

namespace {

// Where a write through a bad parameter id goes.
float g_spareParam = 0.0f;
// The same for GetMyltiplierLink; every bad id shares one spare, and no getter here ever reads it
// back.
float g_spareMultiplier = 0.0f;

// The smallest divisor damage is divided by; a zero one is taken as this.
constexpr float kMinDivisor = 0.0001f;

float Floored(float divisor, const char* what)
{
    // A divisor counts as too small by its size, so -0.00005 is also replaced by +0.0001, while -5
    // is kept.
    if (std::fabs(divisor) >= kMinDivisor)
        return divisor;
    WriteLogParams("ApplyDamage: %s is %g, taken as %g", what, double(divisor), double(kMinDivisor));
    return kMinDivisor;
}

// Copies the bits unchanged, with no numeric conversion, so an integer stored in a float slot
// comes back exactly.
int32_t IntBits(float f)
{
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
}

float FloatBits(int32_t i)
{
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

// The weapon in the selected slot, null when the slot is empty or invalid.
const WeaponItem* HeldWeapon(const QEL_PERS& p)
{
    const int32_t slot = p.ParamInt(PARAM_WEAPON_SLOT);
    // Only slots 0..2 exist; the type bound keeps a stale or bad type from reaching the rule table
    // or dealing damage.
    if (slot < 0 || slot > 2)
        return nullptr;
    const WeaponItem& w = p.weapons[slot];
    return (w.type < 0 || w.type >= kRuleTableCapacity) ? nullptr : &w;
}

} // namespace

void QEL_PERS::Construct()
{
    // Zeroes every field, including the name, cells and weapons, so Reset only has to set the
    // start values that are not zero.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    Reset();
    for (WeaponItem& w : weapons)
        w.Reset();
    extra = vec3_t();
}

void QEL_PERS::Reset()
{
    type = -1;
    story_character = 0;
    npc = 0;
    from_story = 0;
    brood = -1;
    party = 0;
    feeding_level = fixed_indexes::kNewPersonFeedingLevel;
    index = -1;
    // Satisfactions, wound, weariness, meal sizes, speed, defence and id 12 start at 1; stored ids
    // it does not name keep what they held, which is zero only after Construct.
    for (int id : {4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 20, 21})
        params[id] = 1.0f;
    params[PARAM_SATIETY] = 100.0f;
    for (float& m : multipliers)
        m = 1.0f;
}

int32_t QEL_PERS::ParamInt(int32_t id) const
{
    // An integer read through GetPersParam would come back as a meaningless float; a bad id reads
    // as 0.
    return (id >= 0 && id < kPersStoredParams) ? IntBits(params[id]) : 0;
}

void QEL_PERS::SetParamInt(int32_t id, int32_t value)
{
    if (id >= 0 && id < kPersStoredParams)
        params[id] = FloatBits(value);
}

int32_t QEL_PERS::IsPersWoman() const { return ParamInt(PARAM_WOMAN); }
void QEL_PERS::SetPersWomanFlag(int32_t flag) { SetParamInt(PARAM_WOMAN, flag); }

void QEL_PERS::SetPersName(const char* text)
{
    const size_t n = std::min(std::strlen(text ? text : ""), sizeof name - 1);
    std::memcpy(name, text ? text : "", n);
    name[n] = '\0';
}

float QEL_PERS::GetPersParamRaw(int32_t id) const
{
    return (id >= 0 && id < kPersStoredParams) ? params[id] : 0.0f;
}

// Goes through KeptNumber, so NaN is stored as 0 and anything else is clamped to ±1e9; SetParamInt
// and the pointers below skip this.
void QEL_PERS::SetPersParam(int32_t id, float value)
{
    if (id >= 0 && id < kPersStoredParams)
        params[id] = KeptNumber(value);
}

float* QEL_PERS::HAGetParamL(int32_t id)
{
    // The caller writes through the pointer with no KeptNumber step.
    if (id >= 0 && id < kPersStoredParams)
        return &params[id];
    WriteLogParams(Ru("HAGetParamL(%d) - Неверный параметр."), id);
    return &g_spareParam;
}

float* QEL_PERS::GetMyltiplierLink(int32_t id)
{
    if (id >= 0 && id < kPersParamCount)
        return &multipliers[id];
    WriteLogParams(Ru("GetMyltiplierLink(%d) - Неверный параметр."), id);
    return &g_spareMultiplier;
}

int32_t QEL_PERS::ResetPersMultipliers()
{
    for (float& m : multipliers)
        m = 1.0f;
    return 0;
}

float QEL_PERS::GetPersParam(int32_t id) const
{
    if (id < 0 || id >= kPersParamCount)
        return 0.0f;
    // Stored ids return the stored value times its multiplier.
    if (id < kPersStoredParams)
        return params[id] * multipliers[id];
    // Derived ids may read other derived ones (22 reads 24; 30, 31 and 32 read 26 and 27), and the
    // dependencies shown form no cycle.
    auto P = [this](int32_t k) { return GetPersParam(k); };
    const FeedingLevel& f = RuleFeeding(feeding_level);
    const CharacterType& ch = RuleCharacter(type);
    float v = 0.0f;
    switch (id) {
    case PARAM_FORCE:
        // Example: meat satisfaction 1, life 1, wound 1 and multipliers of 1 give P(24)=1, so
        // (1+3)×(1+1)×force/8 equals the feeding level's force.
        v = (P(6) + 3.0f) * (P(0) + P(24)) * f.force / 8.0f;
        break;
    case PARAM_DAMAGE:
        // An empty slot deals no damage.
        if (const WeaponItem* w = HeldWeapon(*this))
            v = P(22) / 50.0f * w->damage;
        break;
    case PARAM_EFFECTIVE_LIFE:
        v = P(0) * P(10);
        break;
    case PARAM_EFFECTIVE_STAMINA:
        v = (P(7) + 3.0f) * P(1) * f.stamina / 4.0f;
        break;
    case PARAM_EFFECTIVE_MIND:
        v = (P(4) + 3.0f) * P(2) * f.mind / 4.0f;
        break;
    case PARAM_EFFECTIVE_DEXTERITY:
        v = (P(5) + 3.0f) * P(3) * f.dexterity / 4.0f;
        break;
    case PARAM_VIEW:
        // Daylight runs from 0 to 1, so sight runs from 0.7 of view_range at midnight to the full
        // range at noon.
        v = (float(GetDaylight()) * 0.3f + 0.7f) * float(ch.view_range);
        break;
    case PARAM_HEAR:
        // Hearing runs the other way: twice hearing_range at midnight, and once the range at noon.
        v = (2.0f - float(GetDaylight())) * float(ch.hearing_range);
        break;
    case PARAM_HEAR_VIEW_FACTOR: {
        // Example: P(26)=0 and P(27)=30 give m=0.3 and v=1/0.6≈1.67. The 0.3 floor caps v there,
        // and also covers a zero or negative m.
        const double m = double((P(26) + 100.0f) * P(27)) * 0.0001;
        v = float(1.0 / (2.0 * std::max(0.3, m)));
        break;
    }
    case PARAM_DEXTERITY_SHARE:
        v = P(27) * 0.01f;
        break;
    case PARAM_EVASION:
        // An empty slot gives no protection.
        if (const WeaponItem* w = HeldWeapon(*this))
            v = P(21) * (P(27) * 0.01f) * RuleWeapon(w->type).protection_factor;
        break;
    default:
        break;
    }
    // A derived value is also scaled by its own multiplier.
    return v * multipliers[id];
}

int32_t QEL_PERS::PickWeaponForDistance(float d) const
{
    // A slot whose opt_dist differs from d by 100000 or more is never picked. Only type -1 is
    // skipped, so any other bad type is judged by the zero rule record, whose opt_dist is 0.
    float best = 100000.0f;
    int32_t slot = -1;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t t = weapons[k].type;
        if (t == -1)
            continue;
        const float e = std::fabs(RuleWeapon(t).opt_dist - d);
        if (e < best) {
            best = e;
            slot = k;
        }
    }
    return slot;
}

void QEL_PERS::ApplyStaminaCost(int32_t rate, float time)
{
    // Example: effective stamina 50 gives k=0.5, so rate 2 for time 1 adds 4 to weariness; a k of
    // 1e-5 or less, including a negative one, adds nothing.
    const float k = GetPersParam(PARAM_EFFECTIVE_STAMINA) * 0.01f;
    if (k > 0.00001f)
        params[PARAM_WEARINESS] = KeptNumber(params[PARAM_WEARINESS] + float(rate) * time / k);
}

void QEL_PERS::ApplyDamage(float damage)
{
    const float life = Floored(GetPersParam(PARAM_LIFE), "life");
    const float defence = Floored(GetPersParam(PARAM_DEFENCE), "defence");
    // A blow that is not a number (of absurd rules) leaves none of it.
    params[PARAM_WOUND] = KeptNumber(params[PARAM_WOUND] - damage / life / defence);
    if (params[PARAM_WOUND] <= 0.0f) {
        DropWeaponsOnDeath();
        params[PARAM_WOUND] = 0.0f;
    }
}

void QEL_PERS::DropWeaponsOnDeath()
{
    // Only person types below PERS_DEER drop weapons; animals and free records (type -1) drop
    // nothing.
    if (type < 0 || type >= PERS_DEER)
        return;
    const GameStateServices& services = GameServices();
    // The factor is a percentage chance per weapon; with no arena service it is 100.
    const int32_t dropFactor = services.arenaDropFactor ? services.arenaDropFactor() : 100;
    // Weapons go to the player's home cell, not to the cell where the person fell; with no home
    // cell they are logged and lost.
    ItemStore* home = GameState().CellWeapons(g_PlayerHomeCell.x, g_PlayerHomeCell.y);
    for (const WeaponItem& w : weapons) {
        if (w.type == -1)
            continue;
        const int32_t r = EngineRand();
        if (r % 100 >= dropFactor)
            continue;
        if (!home) {
            WriteLogParams("DropWeaponsOnDeath: no home cell, weapon %d lost", w.type);
            continue;
        }
        home->AddItem(w);
    }
}

void QEL_PERS::FeedPerson()
{
    CZGameState& gs = GameState();
    // Each meal size is in units of 12.5 of stock, so a meal of 1 asks for 12.5.
    const float berries = TakeFromStock(STOCK_BERRIES, GetPersParam(PARAM_BERRY_MEAL) * 12.5f);
    const float meat = TakeFromStock(STOCK_MEAT, GetPersParam(PARAM_MEAT_MEAL) * 12.5f);
    const float roots = TakeFromStock(STOCK_ROOTS, GetPersParam(PARAM_ROOT_MEAL) * 12.5f);
    const float fish = TakeFromStock(STOCK_FISH, GetPersParam(PARAM_FISH_MEAL) * 12.5f);

    // Satisfaction is the share of a full 12.5 portion actually taken, capped at 1.
    params[PARAM_FISH_SATISFACTION] = std::min(fish / 12.5f, 1.0f);
    params[PARAM_MEAT_SATISFACTION] = std::min(meat / 12.5f, 1.0f);
    params[PARAM_ROOT_SATISFACTION] = std::min(roots / 12.5f, 1.0f);
    params[PARAM_BERRY_SATISFACTION] = std::min(berries / 12.5f, 1.0f);

    // Example: an old satiety of 100 plus four full portions of 12.5 gives 150×2/3=100; anything
    // from 95 up is rounded to 100.
    float satiety = KeptNumber((berries + meat + roots + fish + params[PARAM_SATIETY]) * 2.0f / 3.0f);
    if (satiety >= 95.0f)
        satiety = 100.0f;
    params[PARAM_SATIETY] = satiety;

    // The rules' own levels; rules without any are met by the reader's five
    // stand-in levels (satiety 0, 20, 40, 60, 80, factors 1), level 0 still
    // the one that starves.
    float v = 0.0f;
    const int32_t ruled = RuleFeedingCount();
    const int32_t levels = ruled > 0 ? ruled : kFeedingLevelCapacity;
    // The last level whose value is at or below satiety wins, so the level and value come from the
    // highest index reached, not the largest value.
    for (int32_t k = 0; k < levels; ++k) {
        const FeedingLevel& level = RuleFeeding(k);
        if (level.value <= satiety) {
            feeding_level = k;
            v = level.value;
        }
    }
    if (v < 70.0f)
        g_HungerFlag = 1;
    if (v != 0.0f)
        return;

    // Starved: the weapons stay in the person's cell, and the record is freed.
    if (ItemStore* cell = gs.CellWeapons(cell_x, cell_y)) {
        for (const WeaponItem& w : weapons)
            if (w.type != -1)
                cell->AddItem(w);
    } else {
        WriteLogParams("FeedPerson: cell (%d, %d) is off the map, weapons lost", cell_x, cell_y);
    }
    gs.m_queue.PushGameEventText(queued_names::kHungryDead, -1, -1);
    // Found from the record's place in the game state's table, or from its stored index when it
    // lies outside that table; this is worked out before renumbering, which may change index.
    const bool inTable = this >= gs.m_pers && this < gs.m_pers + CHARACTERS_MAX;
    const int32_t me = inTable ? int32_t(this - gs.m_pers) : index;
    // Set before RenumberPersons, so the record already reads as free (IsFree) there.
    type = -1;
    gs.RenumberPersons();
    gs.RemovePersonFromParties(me);
    const GameStateServices& services = GameServices();
    // Both services are optional and are called only when present.
    if (services.checkGameOutcome)
        services.checkGameOutcome();
    if (services.clearCellStripShown)
        services.clearCellStripShown();
}

float TakeFromStock(int32_t stock, float amount)
{
    if (stock < 0 || stock > 3)
        return 0.0f;
    // A meal below nothing (a meal size below zero, or one of absurd rules
    // that is not a number) is none. A stock that does not hold the meal
    // gives what it holds: one below zero (a story's reward below zero, or a
    // save, may leave one there) gives that much below nothing, so it is
    // raised to 0 and the eater's satiety falls by as much.
    amount = NoneBelowZero(amount);
    float& s = GameState().m_stocks[stock];
    // Example: a stock of 5 asked for 12.5 gives 5 and is left at 0.
    const float taken = s >= amount ? amount : s;
    s -= taken;
    return taken;
}

double GetDayTimeHours()
{
    const GameDate& now = GameState().m_dates[CLOCK_NOW];
    // Example: 14:30 gives 870/60 = 14.5 hours.
    return double(int64_t(now.hour) * 60 + now.minute) / 60.0;
}

// Example: 6 hours give 0.5 − 0.5×cos(π/2) = 0.5.
double GetDaylight() { return 0.5 - 0.5 * std::cos(2.0 * M_PI * GetDayTimeHours() / 24.0); }
