/*
 * Builds, runs and takes down the hiring screen. One static HiringScreen holds its handles, its
 * two row strips and the HireLists they show, so only one hiring screen can exist at a time.
 * OpenHiring calls CloseMap, clones the screen's objects, fills the pool and builds the strips.
 * HandleHiringCommand then routes each EM_COMMAND of its widgets to the arrows, to row selection
 * or to the hire arithmetic of hiring.h, and Rebuild redraws both strips after a list changes.
 * CancelHiring and ConfirmHiring settle the chosen list first and only then call TearDown, which
 * deletes the objects, reopens the map and forgets the state.
 */
#include "game/map/hiring_screen.h"

#include "core/log.h"
#include "core/maths.h"
#include "duravo/game_object.h"
#include "duravo/message.h"
#include "game/map/hiring.h"
#include "game/map/map_strips.h"
#include "game/map/parties.h"
#include "game/map/person_screens.h"
#include "game/map/world_tick.h"
#include "game/state/game_state.h"
#include "game/tutorial/tooltips.h"
#include "game/tutorial/tutorials.h"

#include <cstdio>

using namespace map_screens;

namespace {

// Where the strips stand: the pool along the top, the chosen persons along
// the bottom; portraits sit inside their frames.
constexpr float kPoolFrames[3] = {128, 0, 1};
// Each portrait sits 10 units right of its frame; pool portraits are shifted by -10 in the second
// coordinate and chosen portraits by -5.
constexpr float kPoolFaces[3] = {138, -10, 0};
constexpr float kChosenFrames[3] = {128, 645, 1};
constexpr float kChosenFaces[3] = {138, 640, 0};
// A step of the chosen strip's arrows builds its portraits here.
constexpr float kChosenFacesStepped[3] = {128, 650, 0};

// Stored in `kind` to record which strip holds `highlight`. An arrow step passes the highlight
// along only when its own strip's kind matches.
enum { KIND_POOL = 3, KIND_CHOSEN = 4 };

// The single hiring screen's state. `highlight` is the highlighted row and `kind` is the strip
// that row is in; both are -1 when no row is highlighted.
struct HiringScreen {
    bool open = false;
    handle_t fone, flowers[2], yes, no;
    handle_t params[4]; // power, dexterity, stamina, mind
    PersonCard card;
    RowStrip pool;
    RowStrip chosen;
    // The lists own the scroll offsets. Each strip copies its offset from them before a step and
    // writes it back only after the step succeeds.
    HireLists lists;
    int32_t highlight;
    int32_t kind;

    // Drops every handle without deleting any object, for the case where the scene has already
    // deleted them, and empties both lists.
    void Forget()
    {
        open = false;
        fone = flowers[0] = flowers[1] = yes = no = kNullHandle;
        for (handle_t& h : params)
            h = kNullHandle;
        card.Forget();
        pool.Forget();
        chosen.Forget();
        lists.Clear();
        highlight = -1;
        kind = -1;
    }
};

HiringScreen& Screen()
{
    // Built through a lambda so the first use already sees Forget's state; a default-initialised
    // HiringScreen would leave the handles, lists, highlight and kind indeterminate.
    static HiringScreen s = [] {
        HiringScreen x;
        x.Forget();
        return x;
    }();
    return s;
}

// The widget's handle arrives in rparam, which is cut to its low 32 bits before it becomes a
// handle.
handle_t RParamHandle(const message& m) { return handle_t(uint32_t(m.rparam)); }

// A row counts only while its object still resolves, so an object the scene has deleted reads as
// no row.
bool HasRow(const RowStrip& s, int32_t r) { return r >= 0 && r < kRows && ResolveGameObject(s.rows[r]) != nullptr; }

// Fills the card's four bars in the order life, stamina, dexterity, mind, each from its base and
// effective parameter. Rebuild passes person -1 after a move.
void ShowHireStatBars(HiringScreen& s, int32_t person)
{
    PlaceStatBar(s.card.bars[0], person, 491, 325, PARAM_LIFE, PARAM_EFFECTIVE_LIFE);
    PlaceStatBar(s.card.bars[1], person, 491, 432, PARAM_STAMINA, PARAM_EFFECTIVE_STAMINA);
    PlaceStatBar(s.card.bars[2], person, 491, 375, PARAM_DEXTERITY, PARAM_EFFECTIVE_DEXTERITY);
    PlaceStatBar(s.card.bars[3], person, 491, 269, PARAM_MIND, PARAM_EFFECTIVE_MIND);
}

void BuildPoolFaces(HiringScreen& s)
{
    BuildFaces(s.pool, s.lists.pool, s.lists.pool_count, true, kPoolFaces[0], kPoolFaces[1], kPoolFaces[2]);
}

void BuildChosenFaces(HiringScreen& s)
{
    BuildFaces(s.chosen, s.lists.chosen, s.lists.chosen_count, true, kChosenFaces[0], kChosenFaces[1],
                   kChosenFaces[2]);
}

// After a hire or a give-back: the arrows by the sizes, both strips'
// portraits again, the card without a person, the buttons by the rows.
void Rebuild(HiringScreen& s, bool subtract)
{
    // HireFromPool and GiveBack may have moved the list offsets, so the strips take them over
    // before the arrows are judged.
    s.pool.offset = s.lists.pool_offset;
    s.chosen.offset = s.lists.chosen_offset;
    // A right arrow is on while entries remain past the shown rows; a left arrow is on while the
    // view is scrolled away from the start.
    SetWidgetEnabled(s.pool.right, s.lists.pool_count - s.pool.offset > kRows);
    SetWidgetEnabled(s.pool.left, s.pool.offset > 0);
    SetWidgetEnabled(s.chosen.right, s.lists.chosen_count - s.chosen.offset > kRows);
    SetWidgetEnabled(s.chosen.left, s.chosen.offset > 0);
    BuildPoolFaces(s);
    BuildChosenFaces(s);
    // List positions have just shifted, so the selection is cleared and the card shows no person.
    // `subtract` (true after a hire from the pool) is passed on to ShowPersonCard.
    if (CZGameState* gs = GameStatePtr())
        gs->m_sel_pers = -1;
    ShowPersonCard(s.card, -1, subtract, GetTribeStrength());
    ShowGatheringSkills(s.card, -1);
    ShowHireStatBars(s, -1);
    EnableButtonsByRows(s.pool);
    EnableButtonsByRows(s.chosen);
    s.highlight = -1;
    HighlightRow(s.pool, -1);
    HighlightRow(s.chosen, -1);
}

// Removes the flowers, parameter labels, skills and bars, marks the screen closed and calls
// OpenMap. It then deletes the strips, the buttons, the background and the card, and Forget
// finally resets every handle and empties the lists.
void TearDown(HiringScreen& s)
{
    for (handle_t& h : s.flowers)
        Remove(h);
    for (handle_t& h : s.params)
        Remove(h);
    for (int32_t k = 0; k < 4; ++k) {
        Remove(s.card.skills[k]);
        Remove(s.card.bars[k]);
    }
    s.open = false;
    OpenMap();
    s.pool.Delete(true);
    s.chosen.Delete(true);
    Remove(s.no);
    Remove(s.yes);
    Remove(s.fone);
    DeleteCard(s.card);
    s.Forget();
    HideTooltip();
}

void SelectRow(HiringScreen& s, bool pool, int32_t r, handle_t button)
{
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return;
    // The selected person is set even for an empty row (-1), so clicking an empty row also clears
    // the selection.
    const int32_t person = pool ? s.lists.PoolPerson(r) : s.lists.ChosenPerson(r);
    gs->m_sel_pers = person;
    if (!HasRow(pool ? s.pool : s.chosen, r) || person < 0) {
        Unhighlight(button);
        // Only an empty pool row hides the tooltip; an empty chosen row just loses its highlight.
        if (pool)
            HideTooltip();
        return;
    }
    s.highlight = r;
    s.kind = pool ? KIND_POOL : KIND_CHOSEN;
    // Only one strip keeps a highlight; the other strip gets -1.
    HighlightRow(s.pool, pool ? r : -1);
    HighlightRow(s.chosen, pool ? -1 : r);
    // The third argument is true for a pool person, the same flag Rebuild passes after a hire.
    ShowPersonCard(s.card, person, pool, GetTribeStrength());
    ShowGatheringSkills(s.card, person);
    ShowHireStatBars(s, person);
}

} // namespace

bool HiringOpen() { return Screen().open; }

void ForgetHiring() { Screen().Forget(); }

void OpenHiring()
{
    CZGameState* gs = GameStatePtr();
    if (!gs)
        return;
    HiringScreen& s = Screen();
    // Nothing is built while this screen is already open or while OpenMapScreen reports a nonzero
    // value.
    if (s.open || OpenMapScreen() != 0) {
        WriteLog("Hiring: another screen is open");
        return;
    }
    // The current party is cancelled and the map's tooltip, selector and hover flags are cleared
    // before CloseMap, so the refresh does not act on them while the screen is up.
    CancelCurrentParty(gs->m_parties);
    SetFlag(MapScreenFlag::Tooltip, false);
    SetFlag(MapScreenFlag::Selector, false);
    SetFlag(MapScreenFlag::MapHover, false);
    gs->m_sel_pers = -1;
    CloseMap();
    s.open = true;
    gs->SetActiveState(STATE_HIRING);
    s.fone = CloneHandle("naem_fone");
    s.flowers[0] = CloneHandle("menu_flower1");
    s.flowers[1] = CloneHandle("menu_flower2");
    static const char* const kParams[4] = {"power", "dexterity", "stamina", "mind"};
    for (int32_t k = 0; k < 4; ++k)
        s.params[k] = CloneHandle(kParams[k]);
    s.yes = CloneHandle("naem_yes", true);
    s.no = CloneHandle("naem_no", true);
    // The price texts start out showing the current stocks. kStock maps the text order (fish,
    // meat, berry, root) to the stock order.
    static const char* const kPrices[4] = {"fish_count_naem", "meat_count_naem", "berry_count_naem", "root_count_naem"};
    static constexpr int32_t kStock[4] = {STOCK_FISH, STOCK_MEAT, STOCK_BERRIES, STOCK_ROOTS};
    for (int32_t k = 0; k < 4; ++k) {
        s.card.prices[k] = CloneHandle(kPrices[k]);
        char text[32];
        std::snprintf(text, sizeof text, "%d", FloatToIntSaturated(gs->m_stocks[kStock[k]]));
        SetText(s.card.prices[k], text);
    }
    static const char* const kSkills[4] = {"hunting", "fishing", "berrying", "rooting"};
    for (int32_t k = 0; k < 4; ++k)
        s.card.skills[k] = CloneHandle(kSkills[k]);
    s.lists.Clear();
    CollectHirePool(*gs, s.lists);
    // The pool holds at most kHireListCapacity persons while CountHirePool counts everyone
    // waiting. With 40 waiting and 32 listed, the log notes that only the first 32 are offered.
    const int32_t waiting = CountHirePool();
    if (waiting > s.lists.pool_count)
        WriteLogParams("Hiring: %d persons wait for hire, the first %d are offered", waiting, s.lists.pool_count);
    BuildFrames(s.pool, true, true, kPoolFrames[0], kPoolFrames[1], kPoolFrames[2]);
    BuildFrames(s.chosen, true, true, kChosenFrames[0], kChosenFrames[1], kChosenFrames[2]);
    BuildPoolFaces(s);
    // At opening both offsets are 0 and the chosen list is empty, so only the pool's right arrow
    // can be on, and only from 7 pool entries upward.
    SetWidgetEnabled(s.pool.left, 0);
    SetWidgetEnabled(s.chosen.left, 0);
    SetWidgetEnabled(s.chosen.right, 0);
    SetWidgetEnabled(s.pool.right, s.lists.pool_count >= 7);
    EnableButtonsByRows(s.pool);
    EnableButtonsByRows(s.chosen);
    WriteLogParams("Hiring: %d persons in the pool", s.lists.pool_count);
}

void OnNaemButton()
{
    OpenHiring();
    Tutorial(1);
}

void CancelHiring()
{
    HiringScreen& s = Screen();
    if (!s.open)
        return;
    // Without a game state the screen still closes, but no person is moved and no stock changes.
    if (CZGameState* gs = GameStatePtr())
        CancelChosen(*gs, s.lists);
    TearDown(s);
}

void ConfirmHiring()
{
    HiringScreen& s = Screen();
    if (!s.open)
        return;
    if (CZGameState* gs = GameStatePtr())
        ConfirmChosen(*gs, s.lists, g_PlayerHomeCell.x, g_PlayerHomeCell.y);
    TearDown(s);
}

bool HandleHiringCommand(const message& m)
{
    HiringScreen& s = Screen();
    CZGameState* gs = GameStatePtr();
    if (!s.open || !gs || m.message_id != EM_COMMAND)
        return false;
    const handle_t w = RParamHandle(m);
    const int32_t ev = m.lparam;
    // Every widget that belongs to the screen returns true whatever its event, so the caller stops
    // searching. Buttons and arrows act only on event 2.
    if (w == s.yes || w == s.no) {
        if (ev == 2) {
            if (w == s.yes)
                ConfirmHiring();
            else
                CancelHiring();
        }
        return true;
    }
    if (w == s.pool.left || w == s.pool.right) {
        if (ev == 2) {
            // The highlighted row is handed to StepStrip only when it lies in this strip, so
            // stepping one strip leaves the other strip's highlight alone.
            int32_t* hl = s.kind == KIND_POOL ? &s.highlight : nullptr;
            s.pool.offset = s.lists.pool_offset;
            if (StepStrip(s.pool, w == s.pool.right, s.lists.pool_count, hl)) {
                s.lists.pool_offset = s.pool.offset;
                BuildPoolFaces(s);
                EnableButtonsByRows(s.pool);
            }
        }
        return true;
    }
    if (w == s.chosen.left || w == s.chosen.right) {
        if (ev == 2) {
            int32_t* hl = s.kind == KIND_CHOSEN ? &s.highlight : nullptr;
            s.chosen.offset = s.lists.chosen_offset;
            if (StepStrip(s.chosen, w == s.chosen.right, s.lists.chosen_count, hl)) {
                s.lists.chosen_offset = s.chosen.offset;
                BuildFaces(s.chosen, s.lists.chosen, s.lists.chosen_count, true, kChosenFacesStepped[0],
                           kChosenFacesStepped[1], kChosenFacesStepped[2]);
                EnableButtonsByRows(s.chosen);
            }
        }
        return true;
    }
    // A widget that is a row of neither strip falls through to false.
    for (bool pool : {true, false}) {
        RowStrip& strip = pool ? s.pool : s.chosen;
        const int32_t r = strip.RowOf(w);
        if (r < 0)
            continue;
        // The person is read before the event is handled, because after event 7 the lists have
        // changed and the log line must name the person who moved.
        const int32_t person = pool ? s.lists.PoolPerson(r) : s.lists.ChosenPerson(r);
        switch (ev) {
        case 8:
            if (HasRow(strip, r) && person >= 0) {
                ShowPersonTooltip(person);
                SetFlag(MapScreenFlag::Tooltip, true);
            }
            break;
        case 9:
            SetFlag(MapScreenFlag::Tooltip, false);
            break;
        case 2:
            SelectRow(s, pool, r, w);
            break;
        case 7: {
            const HireResult res = pool ? HireFromPool(*gs, s.lists, r, GetTribeStrength())
                                        : GiveBack(*gs, s.lists, r, GetTribeStrength());
            // A move that fails (empty row, short stock, full chosen list) leaves both lists as
            // they were; only the row's highlight goes.
            if (res != HireResult::Done) {
                Unhighlight(w);
                break;
            }
            WriteLogParams(pool ? "Hiring: person %d chosen, %d in the pool" : "Hiring: person %d given back, %d in the pool",
                           person, s.lists.pool_count);
            Rebuild(s, pool);
            break;
        }
        default:
            break;
        }
        return true;
    }
    return false;
}
