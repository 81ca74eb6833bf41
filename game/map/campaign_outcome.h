#pragma once
// The end of a campaign: the test that decides victory or defeat (and queues
// "congrat" or "loser" for the world tick, which then shows the final
// screen), and the honorary titles that replace the final screen's counters
// on the first click of its button.

#include <cstdint>
#include <vector>

// Queues "congrat" (game over, won) when every other tribe is gone and the
// player's tribe lives, "loser" (game over, lost) when the player's tribe is
// gone while another lives or when its home cave is held by another tribe
// (or contested). Otherwise nothing.
void CheckGameOutcome();

// What the titles are judged on.
struct OutcomeCounters {
    int32_t members = 0;  // living members of the playable brood
    int32_t women = 0;    // of them, types 6 and 7
    int32_t joined = 0;   // persons who joined the tribe in all
    int32_t enemies = 0;  // enemies killed
    int32_t animals[5] = {}; // deer, leopards, bears, wolves, mammoths killed
    float stocks[4] = {}; // meat, fish, berries, roots
    int32_t owned_cells = 0;
};
// The titles earned, in the order they are shown ("bad" alone for none).
std::vector<const char*> EarnedTitles(const OutcomeCounters& c);

// Deletes the final screen's counter texts, shows the profile name on the
// "great_warrior" plate and the earned titles from y 250 down, 50 apart;
// adds the living members to the living counter; marks the titles shown.
void ShowResultTitles();
// Whether the titles were shown (reset by a new campaign).
bool ResultTitlesShown();
