/*
 * Keeps a fixed pool of running magics and the effect objects that show them. CreateMagic checks
 * the caster's running magics against the new one's tolerance list and takes a pool slot. A
 * non-flying spell with a follow-up also checks range and weariness, then casts the follow-up the
 * same way. UpdateMagicsAt advances the pool in steps of kMagicStepMs: each slot older than its
 * delay is applied, and each slot past its time or cancelled releases its effect and finishes. A
 * MagicFX controller makes each effect object follow its caster, fade out once asked, and hand its
 * sound to the fade list here when it is destroyed.
 */
#include "game/battle/magic.h"

#include "core/cp1251.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/elements/particle_emitter.h"
#include "duravo/game_object.h"
#include "duravo/scene.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_types.h"
#include "game/battle/creature_controller.h"
#include "game/battle/creature_grid.h"
#include "game/rules/arena_state.h"
#include "game/state/game_state.h"
#include "game/state/pers.h"
#include "game/state/rules.h"
#include "sound/sound_system.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Slots below g_ActiveMagicCount are in use or finished, and finished ones are reused; slots at or
// above it are free.
ActiveMagic g_ActiveMagics[kActiveMagicCapacity];
int32_t g_ActiveMagicCount = 0;

namespace {

// The pool's clock: the game time of the previous UpdateMagics and the
// milliseconds not yet stepped (zero or negative between calls).
struct MagicClock {
    // Stays false until the first UpdateMagicsAt, so that call measures no elapsed time and steps
    // nothing.
    bool started = false;
    uint32_t last = 0;
    int32_t accumulator = 0;
};
MagicClock g_clock;

// The generation is read when the fade starts, so a source index later reused for another sound no
// longer matches and its entry is dropped.
struct FadingSource {
    int32_t source;
    uint32_t generation;
    float volume;
};
// Kept unordered: an entry is removed by moving the last one into its place.
FadingSource g_fades[kSoundFadeCapacity];
int32_t g_fadeCount = 0;

// Who the summons of effect ids 110..114 call: mamonts, deers, bears,
// wolfs, leopards.
constexpr int32_t kSummonBroods[5] = {15, 11, 13, 14, 12};

// Null without a game state or for an index outside [0, CHARACTERS_MAX).
QEL_PERS* PersAt(int32_t index)
{
    CZGameState* gs = GameStatePtr();
    if (!gs || index < 0 || index >= CHARACTERS_MAX)
        return nullptr;
    return &gs->m_pers[index];
}

// The creature of a person in the current arena, or null.
CreatureRecord* CreatureOfPerson(int32_t person)
{
    // A negative person (a target of -1) means nobody.
    if (person < 0)
        return nullptr;
    return CreatureAt(GetArenaLocalId(person));
}

bool ValidMagic(int32_t magic) { return magic >= 0 && magic < MagicDefCount(); }

// Signed age of a slot at `now` (the clock wraps as timeGetTime does).
int32_t AgeOf(const ActiveMagic& a, uint32_t now) { return int32_t(now - a.start); }

bool Finished(const ActiveMagic& a) { return a.state == MAGIC_STATE_FINISHED; }

CZGameObject* FxObject(const ActiveMagic& a) { return a.fx != kNullHandle ? ResolveGameObject(a.fx) : nullptr; }

// The effect object of a slot when it is still a live effect in the
// dynamic list.
CZGameObject* LiveFx(const ActiveMagic& a)
{
    CZGameObject* fx = FxObject(a);
    // The name check makes a handle count only while it still resolves to a "magic_fx" clone in
    // the dynamic list.
    if (!fx || !g_Scene || !g_Scene->IsValidDynamicObject(fx) || std::strcmp(fx->GetName(), "magic_fx") != 0)
        return nullptr;
    return fx;
}

MagicFX* FxController(CZGameObject* fx) { return fx ? dynamic_cast<MagicFX*>(fx->controller) : nullptr; }

uint32_t Now() { return uint32_t(g_GameTime); }

// Makes the slot's effect object (state 0 -> 1); a flying magic first
// trains the caster's mind.
void MakeEffectObject(int32_t slot)
{
    // Callers check a.magic with ValidMagic first.
    ActiveMagic& a = g_ActiveMagics[slot];
    const MagicDef& def = g_MagicDefs[a.magic];
    QEL_PERS* caster = PersAt(a.caster);
    if (def.fly && caster) {
        float* mind = caster->HAGetParamL(PARAM_MIND);
        const float before = *mind;
        // Mind is capped at 100. From 42.7 a gain of 0.5 gives 43.2, which crosses a whole point
        // and is logged; from 42.2 it gives 42.7, which is not.
        float after = KeptNumber(before + RuleCharacter(caster->type).spd_up_mind);
        if (after > 100.0f)
            after = 100.0f;
        *mind = after;
        // The battle log counts whole points, as the training of the arena
        // does.
        if (std::trunc(after) - std::trunc(before) >= 1.0f)
            AddBattleLog(BLOG_MIND, a.caster, -1, 0.0f);
    }
    CZGameObject* fx = g_Scene ? g_Scene->CloneObject("magic_fx", ADD_DYNAMIC) : nullptr;
    // The slot stays in MAGIC_STATE_CREATED, so the next ApplyMagic tries to make the object
    // again.
    if (!fx) {
        WriteLog(Ru("Не могу создать FX !!!"));
        return;
    }
    if (MagicFX* c = FxController(fx)) {
        // The %.*s precision bounds the read of the source field and always leaves the copy
        // terminated.
        std::snprintf(c->fx_name, sizeof c->fx_name, "%.*s", int(sizeof c->fx_name - 1), def.fx_name);
        std::snprintf(c->sound_name, sizeof c->sound_name, "%.*s", int(sizeof c->sound_name - 1), def.sound);
        c->loop = def.loop;
        c->m_owner_id = GetArenaLocalId(a.caster);
        c->finish_request = 0;
        c->finish_time = -1;
        c->fly = def.fly;
        // A flying effect sets out from its caster.
        if (def.fly)
            if (CreatureRecord* r = CreatureAt(c->m_owner_id); r && r->object && fx->bone_count > 0)
                fx->SetBonePosition(0, MagicAttachPoint(r->object) + vec3_t(0.0f, 0.0f, -70.0f));
    } else {
        WriteLogParams("magic_fx: the pool object has no %s controller", "_qel_magic_fx");
    }
    // The handle and state are set even when the clone has no MagicFX controller.
    a.fx = fx->Handle();
    a.state = MAGIC_STATE_FX;
    WriteLogParams("Magic: the effect of \"%.*s\" shows \"%.*s\"", int(sizeof def.name), def.name,
                   int(sizeof def.fx_name), def.fx_name);
}

// The rotation taking (0, -1, 0) to the unit direction `to`; when the two
// are nearly opposite the arc starts from (1, -1, 0) instead.
quat_t ArcFromBack(const vec3_t& to)
{
    vec3_t from(0.0f, -1.0f, 0.0f);
    if ((from + to).Len() < 0.01f)
        from = vec3_t(0.70710678f, -0.70710678f, 0.0f);
    quat_t q;
    q.QuatRotationArc(from, to);
    return q;
}

// Turns an object to face along dir.
void FaceAlong(CZGameObject* obj, const vec3_t& dir)
{
    const float len = dir.Len();
    // The negated test also rejects a NaN length.
    if (!(len > 1e-4f) || obj->bone_count < 1)
        return;
    obj->bones[0].rotation = ArcFromBack(dir * (1.0f / len));
}

// One step of a flying magic toward its target.
void Fly(ActiveMagic& a, const MagicDef& def)
{
    // Called on each step of a flying slot in place of its parameter effects.
    CZGameObject* fx = LiveFx(a);
    if (!fx || fx->bone_count < 1)
        return;
    CreatureRecord* t = CreatureOfPerson(a.target);
    CZGameObject* target = t ? t->object : nullptr;
    if (!target || !g_Scene || !g_Scene->IsSceneObject(target)) {
        // Pushing start back by def.time makes the age exceed time, so the finishing pass of the
        // same step ends the slot.
        a.start -= uint32_t(def.time);
        return;
    }
    const vec3_t aim = MagicAttachPoint(target) + vec3_t(0.0f, 0.0f, 70.0f);
    vec3_t pos = fx->bones[0].position;
    vec3_t way = aim - pos;
    const float len = way.Len();
    // Moves 10 units per step, and within 20 units jumps onto the aim: at a distance of 100 it
    // moves 10 and leaves 90.
    const vec3_t step = len > 20.0f ? way * (10.0f / len) : way;
    pos = pos + step;
    fx->SetBonePosition(0, pos);
    way = aim - pos;
    FaceAlong(fx, way);
    // Within 50 units the magic ends. Its follow-up is cast by the target at nobody, so the
    // follow-up's magician effects land on that target.
    if (way.Len() < 50.0f) {
        a.start -= uint32_t(def.time);
        if (def.after >= 0)
            CreateMagic(a.target, def.after, -1);
    }
}

// Clamps an effect's value to [0, 1]; not-a-number becomes 0.
void Clamp01(float* v)
{
    // Comparisons with NaN are false, so NaN takes the first branch.
    if (!(*v >= 0.0f))
        *v = 0.0f;
    else if (*v > 1.0f)
        *v = 1.0f;
}

} // namespace

// ---- choosing -------------------------------------------------------------------

int32_t PickMagicForBrood(int32_t brood, float amount, int32_t sign)
{
    // Collects up to kPickMagicCandidates buttons. A button qualifies when it is open to this
    // brood or to all, its cost is within amount (a NaN amount admits none), its definition
    // exists, and the sign of its usefulness does not oppose sign.
    int32_t candidates[kPickMagicCandidates];
    int32_t count = 0;
    const int32_t n = MagicButtonCount();
    for (int32_t i = 0; i < n && count < kPickMagicCandidates; ++i) {
        const MagicButton& b = g_MagicButtons[i];
        if (b.brood != kMagicButtonAllBroods && b.brood != brood)
            continue;
        if (!(float(b.cost) <= amount))
            continue;
        const int32_t m = FindMagicDef(b.name);
        if (m < 0)
            continue;
        // 64 bits keep the product from overflowing. Usefulness -3 with sign 1 gives -3 and is
        // skipped; a zero on either side is accepted.
        if (int64_t(g_MagicDefs[m].useful) * sign < 0)
            continue;
        candidates[count++] = m;
    }
    if (count == 0)
        return -1;
    // Returns a definition index, not a button index.
    return candidates[EngineRand() % count];
}

// ---- the pool ---------------------------------------------------------------------

int32_t AllocActiveMagic()
{
    // Repairs a count outside [0, capacity] before using it as a bound.
    if (g_ActiveMagicCount < 0 || g_ActiveMagicCount > kActiveMagicCapacity)
        g_ActiveMagicCount = g_ActiveMagicCount < 0 ? 0 : kActiveMagicCapacity;
    // Each call trims at most one finished slot off the end.
    if (g_ActiveMagicCount > 0 && Finished(g_ActiveMagics[g_ActiveMagicCount - 1]))
        --g_ActiveMagicCount;
    // The lowest finished slot is reused before the pool grows.
    for (int32_t i = 0; i < g_ActiveMagicCount; ++i)
        if (Finished(g_ActiveMagics[i]))
            return i;
    if (g_ActiveMagicCount < kActiveMagicCapacity)
        return g_ActiveMagicCount++;
    WriteLog(Ru("Достигнуто максимальное кол-во созданных магий!!!"));
    return -1;
}

// Builds a slot for the magic and, for a non-flying magic with a follow-up, casts that follow-up
// at once by recursion.
void CreateMagic(int32_t caster, int32_t magic, int32_t target)
{
    if (!ValidMagic(magic)) {
        WriteLogParams("CreateMagic: no magic definition %d", magic);
        return;
    }
    if (!PersAt(caster)) {
        WriteLogParams("CreateMagic: no person %d to cast", caster);
        return;
    }
    if (target >= 0 && !PersAt(target)) {
        WriteLogParams("CreateMagic: no person %d to cast at", target);
        return;
    }
    const MagicDef& def = g_MagicDefs[magic];
    const uint32_t now = Now();

    // 1. Tolerance of the caster's running magics.
    int32_t noted[kMagicToleranceCapacity];
    int32_t notedCount = 0;
    // The tolerance count is clamped to [0, kMagicToleranceCapacity] before it bounds the loop.
    const int32_t tolCount = def.tolerance_count < 0 ? 0
                             : def.tolerance_count > kMagicToleranceCapacity ? kMagicToleranceCapacity
                                                                             : def.tolerance_count;
    for (int32_t k = 0; k < tolCount; ++k) {
        const MagicTolerance& tol = def.tolerance[k];
        for (int32_t s = 0; s < g_ActiveMagicCount; ++s) {
            const ActiveMagic& a = g_ActiveMagics[s];
            if (Finished(a) || a.magic != tol.magic || a.caster != caster)
                continue;
            switch (tol.action) {
            // If the noted slots overflow, the cast is dropped before any noted slot has ended,
            // since ending happens only in step 2.
            case MAGIC_TOL_KILL:
                if (notedCount == kMagicToleranceCapacity) {
                    WriteLog(Ru("Перебор!!!"));
                    return;
                }
                noted[notedCount++] = s;
                break;
            // Any running instance of the listed magic by this caster stops the new cast.
            case MAGIC_TOL_SUICIDE:
                return;
            case MAGIC_TOL_SUICIDE_BEFORE_CREATE:
                // Blocks the cast only while the running instance is within its delay, that is,
                // before it has been applied.
                if (ValidMagic(a.magic) && AgeOf(a, now) <= g_MagicDefs[a.magic].delay)
                    return;
                break;
            default:
                break;
            }
        }
    }
    // 2. The killed ones end, last noted first.
    for (int32_t k = notedCount - 1; k >= 0; --k) {
        ReleaseMagicFX(noted[k]);
        g_ActiveMagics[noted[k]].state = MAGIC_STATE_FINISHED;
    }
    // 3. A slot.
    const int32_t slot = AllocActiveMagic();
    if (slot < 0)
        return;
    ActiveMagic& a = g_ActiveMagics[slot];
    a.caster = caster;
    a.target = target;
    a.magic = magic;
    a.start = now;
    a.state = MAGIC_STATE_CREATED;
    a.fx = kNullHandle;
    WriteLogParams("Magic: \"%.*s\" cast by person %d at %d (slot %d)", int(sizeof def.name), def.name, caster, target,
                   slot);
    // 4. A flying magic, or one without a follow-up, is cast.
    if (def.fly || def.after < 0)
        return;
    // 5. Without a target the follow-up comes at once.
    if (target < 0) {
        CreateMagic(caster, def.after, target);
        return;
    }
    // 6. Range and energy.
    QEL_PERS* c = PersAt(caster);
    const CreatureRecord* cr = CreatureOfPerson(caster);
    const CreatureRecord* tr = CreatureOfPerson(target);
    if (!cr || !tr) {
        WriteLogParams("CreateMagic: person %d or %d has no creature in the arena", caster, target);
        // A cancelled slot is released and finished by the next finishing pass of UpdateMagicsAt.
        g_ActiveMagics[slot].state = MAGIC_STATE_CANCELLED;
        return;
    }
    const float dist = (tr->pos - cr->pos).Len();
    // The negated test treats a NaN distance as too far.
    if (!(dist <= kMagicCastRange)) {
        WriteLogParams("Magic: person %d is too far from %d (%.0f)", caster, target, double(dist));
        AddBattleLog(BLOG_TOO_FAR, caster, target, 0.0f);
        g_ActiveMagics[slot].state = MAGIC_STATE_CANCELLED;
        return;
    }
    // A caster without mind has no strength for any spell (its cost would
    // be divided by zero).
    const float mind = c->GetPersParam(PARAM_EFFECTIVE_MIND);
    // The cost is paid in weariness scaled by mind: cost 30 at mind 60 needs 0.5. Zero mind gives
    // an infinite or NaN need, which the next test rejects.
    const float need = float(def.cost) / mind;
    float* energy = c->HAGetParamL(PARAM_WEARINESS);
    if (mind > 0.0f && std::isfinite(need) && *energy >= need) {
        *energy -= need;
        WriteLogParams("Magic: person %d bewitches %d with \"%.*s\"", caster, target, int(sizeof def.name), def.name);
        AddBattleLog(BLOG_BEWITCHED, caster, target, 0.0f);
        CreateMagic(caster, def.after, target);
    } else {
        if (!(mind > 0.0f))
            WriteLogParams("CreateMagic: person %d has no mind to cast with", caster);
        WriteLogParams("Magic: person %d lacks the strength for \"%.*s\"", caster, int(sizeof def.name), def.name);
        AddBattleLog(BLOG_NO_STRENGTH, caster, target, 0.0f);
        g_ActiveMagics[slot].state = MAGIC_STATE_CANCELLED;
    }
}

// Called by UpdateMagicsAt on every step while the slot's age exceeds its delay. The first call
// makes the effect object.
void ApplyMagic(int32_t slot)
{
    if (slot < 0 || slot >= g_ActiveMagicCount)
        return;
    ActiveMagic& a = g_ActiveMagics[slot];
    if (!ValidMagic(a.magic))
        return;
    if (a.state == MAGIC_STATE_CREATED)
        MakeEffectObject(slot);
    // Checked after making the object, so a slot that has just left MAGIC_STATE_CREATED goes on to
    // act on the same call.
    if (a.state == MAGIC_STATE_CANCELLED || a.state == MAGIC_STATE_FINISHED)
        return;
    const MagicDef& def = g_MagicDefs[a.magic];
    if (def.fly) {
        Fly(a, def);
        return;
    }
    QEL_PERS* caster = PersAt(a.caster);
    // A dead caster's non-flying magic changes nothing, but its slot stays until its time runs
    // out.
    if (!caster || !(caster->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f))
        return;
    float* changed[kMagicEffectCapacity];
    int32_t changedCount = 0;
    // The effect count is clamped to [0, kMagicEffectCapacity].
    const int32_t n = def.effect_count < 0 ? 0 : def.effect_count > kMagicEffectCapacity ? kMagicEffectCapacity
                                                                                         : def.effect_count;
    for (int32_t i = 0; i < n; ++i) {
        const MagicEffect& e = def.effects[i];
        if (e.param < 0)
            continue;
        if (e.param == MAGIC_PARAM_CANCEL) {
            // Cancels every magic of the caster, this one included, and skips the remaining
            // effects and the clamping.
            StopPersMagics(a.caster);
            return;
        }
        // Summon parameters index kSummonBroods: MAGIC_PARAM_SUMMON_FIRST + 2 gives brood 13. The
        // break ends the effect loop, but the values changed so far are still clamped.
        if (e.param >= MAGIC_PARAM_SUMMON_FIRST) {
            if (e.param <= MAGIC_PARAM_SUMMON_LAST) {
                const CreatureRecord* r = CreatureOfPerson(a.caster);
                OrderNearestAllyAttack(r ? r->pos : vec3_t(), kSummonBroods[e.param - MAGIC_PARAM_SUMMON_FIRST],
                                       a.caster);
            } else {
                WriteLogParams("BAD MAGIC PARAM (p_id = %d)", e.param);
            }
            break;
        }
        QEL_PERS* p = nullptr;
        if (e.target == MAGIC_TARGET_MAGICIAN) {
            p = caster;
        } else if (e.target == MAGIC_TARGET_SELECTED) {
            // A magic cast on nobody has nobody to change.
            if (a.target < 0)
                continue;
            p = PersAt(a.target);
            if (!p)
                continue;
        } else {
            WriteLog("BAAAAAAAAAAAAAAAAAAAD Magic!!!");
            continue;
        }
        if (e.param >= kPersParamCount) {
            WriteLogParams("Magic: no person parameter %d", e.param);
            continue;
        }
        // Permanent effects change the parameter itself. The others change its multiplier, which
        // StopPersMagics resets.
        float* v = e.permanent ? p->HAGetParamL(e.param) : p->GetMyltiplierLink(e.param);
        switch (e.op) {
        case MAGIC_OP_MUL:
            *v *= e.value;
            break;
        case MAGIC_OP_DIV:
            *v /= e.value;
            break;
        case MAGIC_OP_ADD:
            *v += e.value;
            break;
        case MAGIC_OP_SUB:
            *v -= e.value;
            break;
        case MAGIC_OP_SET:
            // The other operators' results are clamped below.
            *v = KeptNumber(e.value);
            break;
        default:
            WriteLogParams("Unknown magic operator(%d)!", e.op);
            break;
        }
        // Only SET results are left unclamped. The rest are clamped after the whole loop, so in
        // between a value may leave [0, 1]: 0.8 plus 0.5 is 1.3 until it is clamped to 1.
        if (e.op != MAGIC_OP_SET)
            changed[changedCount++] = v;
    }
    for (int32_t i = 0; i < changedCount; ++i)
        Clamp01(changed[i]);
    // A hear/view multiplier may have grown: perception reaches farther.
    CreatureIndexChanged();
    // An effect may have taken the caster's own life to zero.
    if (!(caster->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f))
        caster->DropWeaponsOnDeath();
}

void UpdateMagics() { UpdateMagicsAt(Now()); }

void UpdateMagicsAt(uint32_t now)
{
    int32_t elapsed = 0;
    if (g_clock.started) {
        // The unsigned difference gives the right elapsed time across a clock wrap.
        elapsed = int32_t(now - g_clock.last);
        // A clock that went back (a new scene) starts over.
        if (elapsed < 0)
            elapsed = 0;
    }
    g_clock.started = true;
    g_clock.last = now;
    g_clock.accumulator += elapsed;
    // Sound fades advance by the whole accumulated time once per call, before the magic steps.
    if (g_clock.accumulator > 0)
        UpdateSoundFades(g_clock.accumulator);
    // With a 20 ms step, an accumulator of 45 runs steps at 45, 25 and 5 and leaves -15. The next
    // call then needs more than 15 ms before its first step.
    while (g_clock.accumulator > 0) {
        g_clock.accumulator -= kMagicStepMs;
        // Every catch-up step in one call uses the same now, so ages do not grow between them and
        // each step applies the slot again.
        for (int32_t s = 0; s < g_ActiveMagicCount; ++s) {
            ActiveMagic& a = g_ActiveMagics[s];
            if (Finished(a) || !ValidMagic(a.magic))
                continue;
            if (AgeOf(a, now) > g_MagicDefs[a.magic].delay)
                ApplyMagic(s);
        }
        // Runs after the apply pass, so a slot reaching its time still gets that step's apply
        // before it finishes.
        for (int32_t s = 0; s < g_ActiveMagicCount; ++s) {
            ActiveMagic& a = g_ActiveMagics[s];
            if (Finished(a))
                continue;
            if (a.state == MAGIC_STATE_CANCELLED || !ValidMagic(a.magic) || AgeOf(a, now) > g_MagicDefs[a.magic].time) {
                ReleaseMagicFX(s);
                a.state = MAGIC_STATE_FINISHED;
            }
        }
    }
}

// Resetting the multipliers undoes the non-permanent effects. The caster's slots are only marked
// cancelled and finish in the next finishing pass. Returns how many were marked.
int32_t StopPersMagics(int32_t person)
{
    QEL_PERS* p = PersAt(person);
    if (!p)
        return 0;
    p->ResetPersMultipliers();
    CreatureIndexChanged();
    int32_t count = 0;
    for (int32_t s = 0; s < g_ActiveMagicCount; ++s) {
        ActiveMagic& a = g_ActiveMagics[s];
        if (!Finished(a) && a.caster == person) {
            a.state = MAGIC_STATE_CANCELLED;
            ++count;
        }
    }
    return count;
}

// The effect object is asked to fade rather than being deleted. Clearing the handle makes later
// calls leave that object alone.
void ReleaseMagicFX(int32_t slot)
{
    if (slot < 0 || slot >= kActiveMagicCapacity)
        return;
    ActiveMagic& a = g_ActiveMagics[slot];
    if (CZGameObject* fx = LiveFx(a))
        if (MagicFX* c = FxController(fx))
            c->finish_request = 1;
    a.fx = kNullHandle;
}

// Ends every slot up to capacity, not just up to the count, and restarts the clock.
void ReleaseAllMagicFX()
{
    for (int32_t s = 0; s < kActiveMagicCapacity; ++s) {
        ReleaseMagicFX(s);
        g_ActiveMagics[s].state = MAGIC_STATE_FINISHED;
    }
    g_ActiveMagicCount = 0;
    g_clock = MagicClock();
}

void ResetMagics()
{
    // Zeroes the slots without asking their effect objects to finish.
    std::memset(g_ActiveMagics, 0, sizeof g_ActiveMagics);
    g_ActiveMagicCount = 0;
    g_clock = MagicClock();
    g_fadeCount = 0;
}

// ---- sound fades --------------------------------------------------------------------

void FadeOutSoundSource(int32_t source)
{
    if (source <= 0 || g_fadeCount >= kSoundFadeCapacity || !g_SoundSystem)
        return;
    // The lock is held across the generation, bounds and liveness checks and the owner change.
    auto lock = g_SoundSystem->Lock();
    const uint32_t generation = g_SoundSystem->SourceGeneration(source);
    // A generation of 0 is taken to mean there is no such source.
    if (generation == 0 || source >= kSoundSources)
        return;
    CZSoundSource& s = g_SoundSystem->Source(source);
    if (!s.live)
        return;
    // The source outlives its effect object: it stays where it was.
    s.owner = 0;
    // The fade starts from the source's current volume.
    g_fades[g_fadeCount++] = {source, generation, s.volume};
}

// Volume drops by 0.005 per ms, so a full 1.0 is silent after 200 ms, and the source is then
// deleted.
void UpdateSoundFades(int32_t elapsed)
{
    if (!g_SoundSystem) {
        g_fadeCount = 0;
        return;
    }
    auto lock = g_SoundSystem->Lock();
    for (int32_t i = 0; i < g_fadeCount;) {
        FadingSource& f = g_fades[i];
        // After a swap, i is not advanced, so the moved entry is checked in the same pass.
        if (g_SoundSystem->SourceGeneration(f.source) != f.generation) {
            // Gone already (deleted with its scene).
            f = g_fades[--g_fadeCount];
            continue;
        }
        f.volume -= float(elapsed) * 0.005f;
        if (f.volume <= 0.0f) {
            g_SoundSystem->DeleteSource(f.source);
            f = g_fades[--g_fadeCount];
            continue;
        }
        g_SoundSystem->SetSourceVolume(f.source, f.volume);
        ++i;
    }
}


// ---- the effect object ------------------------------------------------------------

vec3_t MagicAttachPoint(const CZGameObject* obj)
{
    // The center of bone 0 taken through that bone's matrix; the origin for a missing object or an
    // object without bones.
    if (!obj || obj->bone_count < 1)
        return vec3_t();
    return obj->bones[0].center.Transform(obj->bones[0].matrix);
}

MagicFX::~MagicFX()
{
    // EM_DESTROY zeroes sound_source after fading it, so the destructor starts a second fade only
    // if that message never came.
    if (sound_source > 0)
        FadeOutSoundSource(sound_source);
}

void MagicFX::HandleMessage(message* m)
{
    if (!m)
        return;
    switch (m->message_id) {
    case EM_CREATE:
        OnCreate();
        // Running OnTime at once places the effect and starts its sound on the frame it is
        // created.
        OnTime();
        break;
    case EM_TIME:
        OnTime();
        break;
    case EM_DESTROY:
        // The sound fades out after the object (the scene deletes the
        // sources an object owns with it).
        if (sound_source > 0)
            FadeOutSoundSource(sound_source);
        sound_source = 0;
        break;
    default:
        break;
    }
}

void MagicFX::OnCreate()
{
    CZGameObject* self = owner;
    if (!self)
        return;
    self->CreateTimer(1, -1);
    owner_object = kNullHandle;
    // owner_object stays null without a creature, and OnTime then waits or deletes the effect.
    if (m_owner_id < 0) {
        WriteLog("MagicFX is not intialize by m_owner_id!");
    } else if (CreatureRecord* r = CreatureAt(m_owner_id)) {
        owner_object = HandleOf(r->object);
    }
    offset = vec3_t(0.0f, 0.0f, -70.0f);
    if (g_Scene && fx_name[0]) {
        char part[96];
        // For each i below 10, the first j in 0..3 whose "<fx_name>_i_j" object clones is
        // attached, and the search stops at the first i with none. variant keeps the last found j:
        // bit 1 makes OnTime follow the owner's position, bit 2 its facing.
        for (int32_t i = 0; i < 10; ++i) {
            bool found = false;
            for (int32_t j = 0; j < 4 && !found; ++j) {
                std::snprintf(part, sizeof part, "%s_%d_%d", fx_name, i, j);
                if (CZGameObject* p = g_Scene->CloneObject(part, -1)) {
                    variant = j;
                    self->Attach(p);
                    found = true;
                }
            }
            if (!found)
                break;
        }
    }
    if (fly && self->bone_count > 0)
        if (CZGameObject* o = ResolveGameObject(owner_object))
            self->SetBonePosition(0, MagicAttachPoint(o) + offset);
}

void MagicFX::StopEmitters()
{
    // Follows the chain of first children down from the owner and stops every particle emitter in
    // it.
    for (CZLink* l = owner ? owner->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_PARTICLE_EMITTER)
            static_cast<CZParticleEmitter*>(l)->emission = -200.0f;
}

void MagicFX::StopAndDelete()
{
    StopEmitters();
    // LOD3 parts are hidden at once, so nothing is drawn while the object is deleted.
    for (CZLink* l = owner ? owner->GetChild() : nullptr; l; l = l->GetChild())
        if (l->GetObjectClass() == OBJ_LOD3)
            l->LinkSetVisible(0);
    if (owner && g_Scene)
        g_Scene->DeleteObject(owner);
}

void MagicFX::OnTime()
{
    CZGameObject* self = owner;
    if (!self)
        return;
    const int32_t now = g_GameTime;
    // 1. The caster died (or never was).
    CreatureRecord* r = m_owner_id >= 0 ? CreatureAt(m_owner_id) : nullptr;
    // With no owner index the effect is deleted on its first tick.
    if (m_owner_id < 0) {
        // Nobody to follow: the effect goes.
        StopAndDelete();
        return;
    }
    if (r) {
        const QEL_PERS* p = PersAt(GetArenaPers(m_owner_id));
        // A dead creature or a person without life ends the effect at once, without a fade.
        if (!r->alive || (p && !(p->GetPersParam(PARAM_EFFECTIVE_LIFE) > 0.0f))) {
            StopAndDelete();
            return;
        }
    }
    // 2. No owner object.
    CZGameObject* o = ResolveGameObject(owner_object);
    // While the owner object cannot be resolved, the effect stays and neither follows nor
    // finishes.
    if (!o)
        return;
    // 3. A flying effect only ends.
    if (fly) {
        // Flying effects are deleted as soon as they are asked, with no flicker; this path never
        // sets finish_time.
        if (finish_request == 1 || (finish_time != -1 && now - finish_time > kMagicFxFadeMs))
            StopAndDelete();
        return;
    }
    // 4. Following the owner.
    if ((variant & 1) && self->bone_count > 0)
        self->SetBonePosition(0, MagicAttachPoint(o) + offset);
    if ((variant & 2) && self->bone_count > 0 && o->bone_count > 0) {
        const vec3_t to = o->bones[0].matrix.Mat4RotateVector(0.0f, 1.0f, 0.0f);
        if (to.Len() > 1e-4f) {
            quat_t q = ArcFromBack(to * (1.0f / to.Len()));
            // The conjugate of the unit quaternion is its inverse rotation.
            self->bones[0].rotation = quat_t(-q.x, -q.y, -q.z, q.w);
        }
    }
    // 5. Finishing.
    if (finish_request == 1) {
        StopEmitters();
        finish_request = 2;
        finish_time = now;
        WriteLogParams("Magic: the effect \"%.*s\" fades", int(sizeof fx_name), fx_name);
    } else if (finish_request == 2) {
        // Parts hide when the fraction of 100t is below t, so they are hidden for a growing share
        // of the fade. At t = 0.25 x is 25.0 and the parts hide; at t = 0.2537 the fraction is
        // 0.37 and they show.
        const float t = float(now - finish_time) / float(kMagicFxFadeMs);
        const float x = 100.0f * t;
        const bool hide = (x - std::floor(x)) < t;
        for (CZLink* l = self->GetChild(); l; l = l->GetChild())
            if (l->GetObjectClass() == OBJ_LOD3)
                l->LinkSetVisible(hide ? 0 : 1);
        if (now - finish_time > kMagicFxFadeMs) {
            WriteLogParams("Magic: the effect \"%.*s\" is gone %d ms after it ended", int(sizeof fx_name), fx_name,
                           now - finish_time);
            StopAndDelete();
            return;
        }
    }
    // 6. The sound.
    if (sound_name[0] && sound_source == 0 && g_SoundSystem) {
        sound_source = g_SoundSystem->CreateSource(self->Handle(), sound_name, SND_GRP_PLAYER,
                                                   SND_FULL_FADE + (loop ? SND_LOOPING : 0), 0,
                                                   self->bone_count > 0 ? self->bones[0].position : vec3_t(), 1.0f);
        if (sound_source < 0)
            sound_source = 0;
    }
}

CZController* MakeMagicFX(CZGameObject* owner, const char* scriptName)
{
    (void)scriptName;
    MagicFX* c = new MagicFX();
    c->SetOwner(owner);
    return c;
}

// The effect objects cloned by MakeEffectObject get their MagicFX through this script name.
void RegisterMagicControllers() { RegisterControllerMaker("_qel_magic_fx", &MakeMagicFX); }
