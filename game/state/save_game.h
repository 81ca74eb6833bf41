#pragma once
// Save games: the game-state block written whole behind a 272-byte header,
// one file per slot in the current profile's folder under "saves"
// ("quicksave.sav" for slot -1, "savegame_%.3d.sav" for 0..99), with the
// profile's lessons file "ini.zlf" beside them. Also the quick-save and
// quick-load keys and the SCENE save-slot functions.

#include "duravo/scene_ports.h"
#include "game/state/game_state.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class CZScene;

constexpr uint32_t kSaveHeaderSize = 272;
constexpr uint32_t kSaveFileSize = kSaveHeaderSize + uint32_t(sizeof(CZGameState));
constexpr int32_t kQuickSaveSlot = -1;
constexpr int32_t kNoLoadSlot = -2;
constexpr int32_t kSaveSlotCount = 100;

// The local time of a save as the file keeps it.
struct SaveTime {
    uint16_t year;
    uint16_t month; // 1..12
    uint16_t day_of_week; // 0 Sunday
    uint16_t day;   // 1..31
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    uint16_t milliseconds;
};
static_assert(sizeof(SaveTime) == 16);

struct SaveHeader {
    char magic[4]; // "QXM\0"
    char text[250]; // the playable brood's display name, Windows-1251
    SaveTime time;
    uint8_t padding[2];
};
static_assert(sizeof(SaveHeader) == kSaveHeaderSize);
static_assert(offsetof(SaveHeader, text) == 4);
static_assert(offsetof(SaveHeader, time) == 254);
static_assert(offsetof(SaveHeader, padding) == 270);

SaveTime LocalSaveTime();
// A header for the block: magic, the time, the playable brood's name.
SaveHeader MakeSaveHeader(const CZGameState& state, const SaveTime& time);

// The profile's folder as a game name (base_dir, "saves", the profile),
// empty when the profile name cannot name a folder (logged).
std::string ProfileFolder();
// The file of a slot in the profile's folder, as a host path to write.
std::string SaveSlotPath(int32_t slot);
// Whether the slot's file can be opened for reading.
bool SaveSlotExists(int32_t slot);

// Writes header and block to a host path (temporary file, flush, rename);
// on failure `error` (when given) says why.
bool WriteSaveFile(const std::string& hostPath, const CZGameState& state, const SaveHeader& header,
                   std::string* error = nullptr);
// Reads a whole save from an open file into `block` (not the running
// game's), and its header into `header` when given: false, logged with the
// first thing wrong, when the stream is shorter than the header, has a wrong
// magic, is not exactly a save's size, or its block holds a value no game
// writes (FirstBadSaveField), or it names another profile than the running
// one. On false `block` holds whatever was read, and `otherProfile` (when
// given) says whether the save is sound but another profile's (moved from
// that profile's folder), not damaged. The block is checked once, in the
// profile it names, and that profile then compared with the running one.
bool ReadCheckedSave(FILE* file, CZGameState& block, const char* name, SaveHeader* header = nullptr,
                     bool* otherProfile = nullptr);
// Reads a save's header (only): false (logged) when the file is missing or
// not a regular file, shorter than the header or not a save.
bool ReadSaveHeader(const std::string& hostPath, SaveHeader& header);
// The bytes read from save files so far (headers, blocks), for the tests
// and the log line of LoadNewestSave.
uint64_t SaveBytesRead();
// Restores the block from an open save file: refuses (false, logged, the
// block untouched) what ReadCheckedSave refuses; otherwise the block is
// replaced whole and made safe to use (AfterLoad). `name` is for the log.
bool ReadSaveStream(FILE* file, CZGameState& state, const char* name);

// Whether a battle runs (its arena interface is up; set by the program):
// no save is asked for then. None set: never.
void SetBattleRunningTest(bool (*running)());

// The scene's save and load (the need-save request and message 2048). A
// load reads and checks the whole file first: one that would not load is
// refused with a notice and a log line, and the running game stays as it
// was (CallLoad unloads nothing then). CallLoad keeps the block it checked
// for the load message, which takes it instead of reading the file again
// while the file is unchanged. No save is requested while no campaign runs
// (active state 0) or once it has ended (the game-over flag: its final
// screen shows), nor while a battle runs; the tick's write of a request
// refuses the same again (kNotMade, nothing shown but the battle's notice),
// since the frame's messages, dispatched between the quick-save key and
// the write, may have ended the campaign. None is written of a block that
// would not load back (logged; the file in the slot stays as it was). A
// save writes the lessons file "ini.zlf" beside it first, then its slot's
// file; lessons that cannot be written are logged and the save goes on.
// A save and a load first clear the profile's folder of the temporaries
// killed writes of its saves and lessons left (RemoveUnfinishedWritesIn;
// none without the program folder's lock).
// The tick's save of a request (the scene's save port): what came of it.
SaveOutcome SaveGame(CZScene& scene);
void LoadGame(int32_t slot);
void RequestSave(CZScene& scene, int32_t slot);
void QuickSave(CZScene& scene);
void QuickLoad(CZScene& scene);

// The current profile's lessons file "ini.zlf", read at a new game so that
// the lessons the profile has seen stay done; a new profile's empty file
// makes every lesson new again, and without a file the states stay.
void LoadProfileLessons();
// Writes the lesson states to the profile's "ini.zlf" when the profile has
// a folder (a lesson closed is kept at once, not only with a save).
void SaveProfileLessons();

// SCENE.GetSlotCount, SetActiveSlot, GetSaveText, CallLoad, CallSave.
// GetSaveText reads the selected save's header only.
int32_t GetSlotCount();
void SetActiveSlot(CZScene& scene, int32_t slot);
void GetSaveText(CZScene& scene, char* out, size_t size);
void CallLoad(CZScene& scene);
void CallSave(CZScene& scene);
// The first numbered slot (0..99) with no file, which CallSave takes when
// no slot is selected; -1 when all 100 numbered saves are there (CallSave
// then does nothing). The script function FirstFreeSaveSlot, by which the
// escape menu tells the player that no slot is free.
int32_t FirstFreeSaveSlot();

// The menus' "Загрузить" (the script function LoadNewestSave): reads the
// header of each of the profile's saves and tries them newest first (by
// the header's time; of the same time, in SetActiveSlot's order), reading
// whole only those of a save's size, until one passes every check of a
// load. That one is selected and its load posted as CallLoad posts it
// (true). Each one passed over (header unreadable, another size, refused
// by the check) is named in a red notice and the log; when none would
// load, the load is refused with a notice and the scene stays (false): it
// says "another profile's" when every save passed over was a sound one of
// another profile, "damaged" when any was not.
// What it reads is the headers and one whole save per save tried.
bool LoadNewestSave(CZScene& scene);

// Registers the script functions LoadNewestSave and FirstFreeSaveSlot.
void RegisterSaveGameBindings();
// Installs the save games into the scene's ports and save port, and the
// script functions.
void InstallSaveGames();
