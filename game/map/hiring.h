#pragma once
// The arithmetic of hiring: the hire price of a person in the four stocks,
// the hire pool (persons in cell (-1, -1)) and the chosen list (cell
// (-1, 0)) with their scroll offsets, and the moves between them: a hire
// pays the price, a give-back refunds it whole, a cancel refunds the price
// without the tribe-strength share, a confirmation makes the chosen persons
// members of the tribe in its home cave. No screen objects are touched here
// (hiring_screen.cpp shows the result).

#include <cstdint>

struct CZGameState;
struct QEL_PERS;

constexpr int32_t kHireListCapacity = 32;

// One amount per stock, in the game state's stock order (meat, fish,
// berries, roots).
struct StockAmounts {
    float v[4];
};

// The hire price: the character type's base price + an effective parameter
// (meat 24, fish 26, berries 27, roots 25) + 15 x the tribe strength.
StockAmounts HirePrice(const QEL_PERS& p, float tribeStrength);
// What a cancel gives back: the price without the tribe-strength share.
StockAmounts HireRefund(const QEL_PERS& p);
// True when every price is at most its stock (tested meat, berries, roots,
// fish); `shortStock` gets the first stock short of its price, -1 when none.
bool StocksCover(const float stocks[4], const StockAmounts& price, int32_t* shortStock = nullptr);

struct HireLists {
    int32_t pool[kHireListCapacity];
    int32_t pool_count;
    int32_t pool_offset;
    int32_t chosen[kHireListCapacity];
    int32_t chosen_count;
    int32_t chosen_offset;

    // Both lists empty (-1 filled), counts and offsets 0.
    void Clear();
    // The person of entry (offset + row) of the pool or the chosen list, -1
    // outside the list.
    int32_t PoolPerson(int32_t row) const;
    int32_t ChosenPerson(int32_t row) const;
};

// Lists the pool again (CollectPersons mode 1: the first kHireListCapacity
// persons of cell (-1, -1), in index order); pool_count becomes the number
// listed. CountHirePool (map_strips.h) counts them all.
void CollectHirePool(const CZGameState& gs, HireLists& lists);

enum class HireResult { Done, NoPerson, Short, ListFull };

// Double click on pool row r: the person moves to the chosen list and pays
// its price. Nothing changes when the row is empty, a stock is short or the
// chosen list is full.
HireResult HireFromPool(CZGameState& gs, HireLists& lists, int32_t row, float tribeStrength);
// Double click on chosen row r: the person goes back to the pool and the
// stocks get its whole price (at today's tribe strength).
HireResult GiveBack(CZGameState& gs, HireLists& lists, int32_t row, float tribeStrength);
// `naem_yes`, Return or Space: every chosen person takes the home cell and
// the playable brood and counts as joined. Returns the number of persons.
int32_t ConfirmChosen(CZGameState& gs, HireLists& lists, int32_t homeX, int32_t homeY);
// `naem_no` or Escape: every chosen person goes back to the pool and the
// stocks get HireRefund of it. Returns the number of persons.
int32_t CancelChosen(CZGameState& gs, HireLists& lists);
