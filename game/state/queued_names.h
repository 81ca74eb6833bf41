#pragma once
// The names the campaign itself puts in the event queue besides the names of
// its game events and the "_lost" names of the events whose time passed.
// Each is also the name of the lesson the queue shows. The code that queues
// them takes them from here.

namespace queued_names {

// A person of the tribe starved; a meal left someone hungry.
inline constexpr const char* kHungryDead = "hungry_dead";
inline constexpr const char* kHungry = "hungry";
// The food stocks after the meals, in the order meat, fish, roots, berries:
// low while their balance falls, and empty.
inline constexpr const char* kStockLow[4] = {"meat_less_100", "fish_less_100", "root_less_100", "berry_less_100"};
inline constexpr const char* kStockEmpty[4] = {"meat_less_zero", "fish_less_zero", "root_less_zero",
                                               "berry_less_zero"};
// Parties on the map.
inline constexpr const char* kArrive = "arrive";
inline constexpr const char* kArriveOnBattle = "arrive_on_battle";
inline constexpr const char* kUnderAttack = "under_attack";
inline constexpr const char* kSeeEnemy = "see_enemy";
inline constexpr const char* kEnemy = "enemy";
// A tribe's cave come into view, and taken, by tribe (0 deers, 1 bears,
// 2 wolfs, 3 mamonts, 4 leopards).
inline constexpr const char* kSeeCave[5] = {"see_cave_deers", "see_cave_bears", "see_cave_wolfs", "see_cave_mamonts",
                                            "see_cave_leopards"};
inline constexpr const char* kTakeBase[5] = {"take_deers_base", "take_bears_base", "take_wolfs_base", "take_mam_base",
                                             "take_leo_base"};
// The campaign won, and lost.
inline constexpr const char* kWon = "congrat";
inline constexpr const char* kLost = "loser";
// Follows the name of a game event whose time passed.
inline constexpr const char* kPassedSuffix = "_lost";

} // namespace queued_names
