#include "game/state/save_game.h"

#include "core/console.h"
#include "core/cp1251.h"
#include "core/log.h"
#include "core/path_resolve.h"
#include "core/safe_file.h"
#include "duravo/message.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "duravo/scene_ports.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "game/state/brood_names.h"
#include "game/state/lessons_file.h"
#include "game/state/map_records.h"
#include "game/state/save_check.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

namespace {

constexpr char kMagic[4] = {'Q', 'X', 'M', '\0'};
const char* const kLoadedScene = "Start_Global.xml";

std::string BaseDir()
{
    const CZConsoleVar* v = g_Console.FindVar("base_dir");
    return (v && !v->string.empty()) ? v->string : std::string(".");
}

// A profile name names one folder: no separators, not "." or "..".
bool IsFolderName(const char* name)
{
    if (!name[0] || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return !std::strpbrk(name, "/\\");
}

std::string SlotFileName(int32_t slot)
{
    if (slot == kQuickSaveSlot)
        return "quicksave.sav";
    char name[32];
    std::snprintf(name, sizeof name, "savegame_%.3d.sav", slot);
    return name;
}

// The profile's folder as a host path, created when missing; empty when
// the profile cannot name one.
std::string MakeProfileFolder()
{
    const std::string folder = ProfileFolder();
    if (folder.empty())
        return {};
    const std::string host = HostPathForWrite(folder);
    std::error_code error;
    std::filesystem::create_directories(host, error);
    if (error && !std::filesystem::is_directory(host)) {
        WriteLogParams("failed to create folder %s", host.c_str());
        return {};
    }
    ClearHostPathCache();
    return host;
}

bool ValidSaveSlot(int32_t slot) { return slot >= kQuickSaveSlot && slot < kSaveSlotCount; }

// The profile's folder as MakeProfileFolder gives it, cleared of the
// temporaries killed writes of the game's own files there left behind (the
// lessons file and every slot's save, also those of slots not written
// again for a long time); the player's own files there stay.
std::string SweptProfileFolder()
{
    const std::string folder = MakeProfileFolder();
    if (folder.empty())
        return {};
    std::vector<std::string> names = {"ini.zlf"};
    for (int32_t slot = kQuickSaveSlot; slot < kSaveSlotCount; ++slot)
        names.push_back(SlotFileName(slot));
    RemoveUnfinishedWritesIn(folder, names);
    return folder;
}

// The profile a block names: the folder its saves go to.
std::string_view ProfileOf(const CZGameState& block)
{
    return {block.m_profile, strnlen(block.m_profile, sizeof block.m_profile)};
}

// The running profile's name: the folder saves are read from and written to.
std::string_view RunningProfile() { return ProfileOf(GameState()); }

// Whether a campaign runs: begun or loaded, not left for the menus (which
// set the active state 0), and not ended (its final screen shows).
bool CampaignRuns()
{
    const int32_t state = GameState().m_active_state;
    return state >= STATE_GLOBAL_MAP && state <= STATE_HALTED && !GameState().m_game_over;
}

} // namespace

SaveTime LocalSaveTime()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    const time_t seconds = now.tv_sec;
    std::tm t{};
    localtime_r(&seconds, &t);
    SaveTime st{};
    st.year = uint16_t(t.tm_year + 1900);
    st.month = uint16_t(t.tm_mon + 1);
    st.day_of_week = uint16_t(t.tm_wday);
    st.day = uint16_t(t.tm_mday);
    st.hour = uint16_t(t.tm_hour);
    st.minute = uint16_t(t.tm_min);
    st.second = uint16_t(t.tm_sec);
    st.milliseconds = uint16_t(now.tv_usec / 1000);
    return st;
}

SaveHeader MakeSaveHeader(const CZGameState& state, const SaveTime& time)
{
    SaveHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, kMagic, sizeof h.magic);
    char name[64];
    GetBroodDisplayName(state.m_playable_brood, name, sizeof name);
    std::memcpy(h.text, name, std::strlen(name) + 1);
    h.time = time;
    return h;
}

std::string ProfileFolder()
{
    const std::string profile(RunningProfile());
    if (!IsFolderName(profile.c_str())) {
        WriteLogParams("Save games: the profile name \"%s\" names no folder", profile.c_str());
        return {};
    }
    return BaseDir() + "\\saves\\" + profile;
}

std::string SaveSlotPath(int32_t slot)
{
    const std::string folder = ProfileFolder();
    if (folder.empty())
        return {};
    return HostPathForWrite(folder + "\\" + SlotFileName(slot));
}

bool SaveSlotExists(int32_t slot)
{
    const std::string folder = ProfileFolder();
    if (folder.empty())
        return false;
    FILE* f = OpenHostFileForRead(folder + "\\" + SlotFileName(slot));
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

bool WriteSaveFile(const std::string& hostPath, const CZGameState& state, const SaveHeader& header,
                   std::string* error)
{
    return WriteFileSafely(hostPath, {{&header, sizeof header}, {&state, sizeof state}}, error);
}

namespace {

uint64_t g_bytesRead = 0;

// fread from a save file, counted.
size_t ReadCounted(void* to, size_t size, FILE* file)
{
    const size_t got = std::fread(to, 1, size, file);
    g_bytesRead += got;
    return got;
}

// Reads and checks a header: false (logged) when short or not a save.
bool ReadHeader(FILE* file, SaveHeader& header, const char* name)
{
    if (ReadCounted(&header, sizeof header, file) != sizeof header) {
        WriteLogParams("Saved game %s: shorter than its header, nothing loaded", name);
        return false;
    }
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
        WriteLogParams("Saved game %s: not a saved game (wrong magic), nothing loaded", name);
        return false;
    }
    header.text[sizeof header.text - 1] = '\0';
    return true;
}

// Shown when a save is refused; the log names the reason.
const char* const kDamagedNotice = "Сохранение повреждено, игра не загружена";
const char* const kOtherProfileNotice = "Сохранение другого профиля, игра не загружена";
const char* const kMissingNotice = "Сохранение не найдено!";

// A block of its own to read a save into, so the running game's is touched
// only by a save that passed every check. The read fills it whole, so it is
// not cleared first (11 MB a load need not write twice).
std::unique_ptr<CZGameState> NewBlock() { return std::make_unique_for_overwrite<CZGameState>(); }

// Logs why a file of `size` bytes, not a save's size, is refused.
void SayWrongSize(uint64_t size, const char* name)
{
    if (size < kSaveFileSize)
        WriteLogParams("Saved game %s: refused, it is %u bytes long, a save is %u", name, unsigned(size),
                       unsigned(kSaveFileSize));
    else
        WriteLogParams("Saved game %s: refused, it is longer than a save (%u bytes)", name, unsigned(kSaveFileSize));
}

} // namespace

uint64_t SaveBytesRead() { return g_bytesRead; }

bool ReadCheckedSave(FILE* file, CZGameState& block, const char* name, SaveHeader* header, bool* otherProfile)
{
    if (otherProfile)
        *otherProfile = false;
    SaveHeader read;
    if (!file || !ReadHeader(file, header ? *header : read, name))
        return false;
    const size_t got = ReadCounted(&block, sizeof block, file);
    if (got < sizeof block) {
        SayWrongSize(kSaveHeaderSize + got, name);
        return false;
    }
    if (std::fgetc(file) != EOF) {
        ++g_bytesRead;
        SayWrongSize(kSaveFileSize + 1, name);
        return false;
    }
    // The block is checked once, as its own profile's: a sound one whose
    // profile is not the folder's is another profile's save (moved from its
    // folder), which the player is told apart from a damaged one.
    const std::string_view own = ProfileOf(block);
    const std::string damage = FirstBadSaveField(block, own);
    const std::string bad = damage.empty() ? OtherProfileField(own, RunningProfile()) : damage;
    if (!bad.empty()) {
        WriteLogParams("Saved game %s: refused, its %s", name, bad.c_str());
        if (otherProfile)
            *otherProfile = damage.empty();
        return false;
    }
    return true;
}

bool ReadSaveHeader(const std::string& hostPath, SaveHeader& header)
{
    FILE* f = OpenHostFileForRead(hostPath);
    if (!f)
        return false;
    const bool read = ReadHeader(f, header, hostPath.c_str());
    std::fclose(f);
    return read;
}

bool ReadSaveStream(FILE* file, CZGameState& state, const char* name)
{
    const std::unique_ptr<CZGameState> block = NewBlock();
    if (!ReadCheckedSave(file, *block, name))
        return false;
    std::memcpy(static_cast<void*>(&state), block.get(), sizeof state);
    state.AfterLoad();
    return true;
}

// ---------------------------------------------------------------------------
// The scene's save and load

namespace {
bool (*g_battleRunning)() = nullptr;
} // namespace

void SetBattleRunningTest(bool (*running)()) { g_battleRunning = running; }

namespace {

// Whether the game may be saved now; when not, the player is told what the
// save games tell of it (the log says why).
bool MaySave()
{
    // A battle lives in the arena's objects, not in the game-state block:
    // its save would come back as a map with no party and a stopped clock.
    // Saving waits for the battle's end.
    if (g_battleRunning && g_battleRunning()) {
        WriteLog("Save games: no save during a battle");
        g_Console.Notify(2, "%s", Ru("Во время боя игру сохранить нельзя"));
        return false;
    }
    // Nothing of a campaign is in the block before one is begun or loaded,
    // nor after it was left: its save would overwrite a good one. Nor is an
    // ended one saved: its final screen is no game to come back to, and the
    // save the player made before the end stays.
    if (!CampaignRuns()) {
        WriteLog(GameState().m_game_over ? "Save games: the campaign has ended, nothing to save"
                                         : "Save games: no campaign runs, nothing to save");
        return false;
    }
    return true;
}

} // namespace

void RequestSave(CZScene& scene, int32_t slot)
{
    if (!MaySave())
        return;
    scene.need_save = 1;
    scene.save_slot = slot;
}

SaveOutcome SaveGame(CZScene& scene)
{
    const int32_t slot = scene.save_slot;
    if (!ValidSaveSlot(slot)) {
        WriteLogParams("invalid save slot %i", slot);
        return SaveOutcome::kFailed;
    }
    // The request was granted before the frame's messages, which may have
    // changed the game since: the quick-save key is read first in a frame
    // whose world step may end the campaign, or a battle may have begun.
    // What a request would be refused now is not written either.
    if (!MaySave())
        return SaveOutcome::kNotMade;
    // A save is written only when it would load back: one that would not
    // must not take the place of the good save in its slot.
    const CZGameState& state = GameState();
    const std::string bad = FirstBadSaveField(state, RunningProfile());
    if (!bad.empty()) {
        WriteLogParams("Save games: slot %d not written, the game would not load back: its %s", slot, bad.c_str());
        return SaveOutcome::kFailed;
    }
    const std::string folder = SweptProfileFolder();
    if (folder.empty())
        return SaveOutcome::kFailed;
    // The lessons first, whatever the save then does; lessons that cannot
    // be written are logged and the save goes on.
    SaveLessons(folder + "/ini.zlf");
    const std::string path = folder + "/" + SlotFileName(slot);
    std::string error;
    if (!WriteSaveFile(path, state, MakeSaveHeader(state, LocalSaveTime()), &error)) {
        WriteLogParams("failed to open file %s", path.c_str());
        WriteLogParams("Save games: the save was not written: %s", error.c_str());
        return SaveOutcome::kFailed;
    }
    ClearHostPathCache();
    return SaveOutcome::kWritten;
}

namespace {

// A file's identity as the system gives it: written or replaced since, it
// is another.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{};
    bool operator==(const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp StampOf(FILE* file)
{
    FileStamp stamp;
    struct stat st {};
    if (file && fstat(fileno(file), &st) == 0) {
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.size = st.st_size;
        stamp.modified = st.st_mtim;
    }
    return stamp;
}

// A save sound but of another profile is refused as one damaged is, and
// the player is told which it is.
enum class SlotRead { kMissing, kRefused, kOtherProfile, kLoads };

// Reads the slot's file of the profile's (host) folder into `block` with
// every check (logged when it would not load); `stamp` gets the file's
// identity.
SlotRead ReadSlotChecked(const std::string& folder, int32_t slot, CZGameState& block, FileStamp& stamp)
{
    const std::string path = folder + "/" + SlotFileName(slot);
    FILE* f = OpenHostFileForRead(path);
    if (!f) {
        WriteLogParams("Saved game %s not found", path.c_str());
        return SlotRead::kMissing;
    }
    stamp = StampOf(f);
    bool otherProfile = false;
    const bool ok = ReadCheckedSave(f, block, path.c_str(), nullptr, &otherProfile);
    std::fclose(f);
    return ok ? SlotRead::kLoads : otherProfile ? SlotRead::kOtherProfile : SlotRead::kRefused;
}

// ReadSlotChecked, and when the save would not load the player is told.
bool ReadSlotFile(const std::string& folder, int32_t slot, CZGameState& block, FileStamp& stamp)
{
    switch (ReadSlotChecked(folder, slot, block, stamp)) {
    case SlotRead::kMissing:
        g_Console.Notify(2, "%s", Ru(kMissingNotice));
        return false;
    case SlotRead::kRefused:
        g_Console.Notify(2, "%s", Ru(kDamagedNotice));
        return false;
    case SlotRead::kOtherProfile:
        g_Console.Notify(2, "%s", Ru(kOtherProfileNotice));
        return false;
    case SlotRead::kLoads:
        break;
    }
    return true;
}

// A save read whole and checked when its load was asked for, kept for the
// load message's dispatch a frame later, which takes it instead of reading
// the file again while the file is the one that was read.
struct CheckedSave {
    int32_t slot = kNoLoadSlot;
    FileStamp stamp;
    std::unique_ptr<CZGameState> block;
};
CheckedSave g_checked;

// The block kept for the slot when its file is still the one read (null
// otherwise); whatever was kept is given up.
std::unique_ptr<CZGameState> TakeCheckedSave(const std::string& folder, int32_t slot)
{
    CheckedSave kept = std::move(g_checked);
    g_checked = CheckedSave{};
    if (!kept.block || kept.slot != slot)
        return nullptr;
    FILE* f = OpenHostFileForRead(folder + "/" + SlotFileName(slot));
    const FileStamp now = StampOf(f);
    if (f)
        std::fclose(f);
    return f && now == kept.stamp ? std::move(kept.block) : nullptr;
}

// Unloads the scene and posts the load of the slot's save, which passed
// every check into `block`.
void PostLoad(CZScene& scene, int32_t slot, std::unique_ptr<CZGameState> block, const FileStamp& stamp)
{
    g_checked = CheckedSave{slot, stamp, std::move(block)};
    scene.Delete(255);
    scene.PostMessage(kSystemTarget, SM_LOAD, 1);
}

// Names a save that "Загрузить" passed over, to the player in a red notice
// and in the log (the log's line before says why).
void NamePassedOver(int32_t slot, SlotRead read = SlotRead::kRefused)
{
    const std::string name = SlotFileName(slot);
    WriteLogParams("Save games: %s cannot be read", name.c_str());
    const bool quick = slot == kQuickSaveSlot;
    const char* what = read == SlotRead::kOtherProfile
                           ? (quick ? "Быстрое сохранение другого профиля" : "Сохранение другого профиля")
                           : (quick ? "Быстрое сохранение повреждено" : "Сохранение повреждено");
    g_Console.Notify(2, "%s (%s)", Ru(what), name.c_str());
}

// The slot at place k (0..100) of the order the menus count the files in:
// the quick save, then the numbered ones from the top.
int32_t SlotInListOrder(int32_t k) { return k == 0 ? kQuickSaveSlot : kSaveSlotCount - k; }

// Whether the header's time is later than the other's (the day of the week
// aside).
bool Later(const SaveTime& a, const SaveTime& b)
{
    const auto key = [](const SaveTime& t) {
        return std::tie(t.year, t.month, t.day, t.hour, t.minute, t.second, t.milliseconds);
    };
    return key(a) > key(b);
}

} // namespace

void LoadGame(int32_t slot)
{
    if (!ValidSaveSlot(slot)) {
        WriteLogParams("invalid load slot %i", slot);
        return;
    }
    const std::string folder = SweptProfileFolder();
    if (folder.empty())
        return;
    // The whole file is read and checked before anything changes (once: the
    // block the load's request read when the file has not changed since).
    std::unique_ptr<CZGameState> block = TakeCheckedSave(folder, slot);
    if (!block) {
        block = NewBlock();
        FileStamp stamp;
        if (!ReadSlotFile(folder, slot, *block, stamp))
            return;
    }
    LoadLessons(folder + "/ini.zlf");
    if (g_Scene)
        g_Scene->Load(kLoadedScene);
    CZGameState& state = GameState();
    std::memcpy(static_cast<void*>(&state), block.get(), sizeof state);
    state.AfterLoad();
    // The cell owners are not part of a save: those of the game this one
    // replaces would decide its outcome when the map comes (a cave the other
    // game's parties held, an enemy who had entered the home cave since the
    // save was made). The map's first world step works them out anew.
    ResetCellOwners();
}

bool LoadNewestSave(CZScene& scene)
{
    const uint64_t readBefore = g_bytesRead;
    const std::string folder = MakeProfileFolder();
    if (folder.empty())
        return false;
    // The headers, in the order SetActiveSlot counts the files.
    struct Listed {
        int32_t slot;
        SaveTime time;
        uint64_t size;
    };
    std::vector<Listed> listed;
    int32_t found = 0;
    for (int32_t k = 0; k <= kSaveSlotCount; ++k) {
        const int32_t file = SlotInListOrder(k);
        const std::string path = folder + "/" + SlotFileName(file);
        FILE* f = OpenHostFileForRead(path);
        if (!f)
            continue;
        ++found;
        const FileStamp stamp = StampOf(f);
        SaveHeader header;
        const bool read = ReadHeader(f, header, path.c_str());
        std::fclose(f);
        if (read)
            listed.push_back({file, header.time, uint64_t(stamp.size)});
        else
            NamePassedOver(file);
    }
    // Newest first; of the same time, the one listed first.
    std::stable_sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return Later(a.time, b.time); });
    int32_t passedOver = found - int32_t(listed.size());
    // Of those passed over, the ones sound but another profile's: when they
    // are all there were, the refusal says so instead of "damaged".
    int32_t otherProfiles = 0;
    for (const Listed& l : listed) {
        const std::string path = folder + "/" + SlotFileName(l.slot);
        std::unique_ptr<CZGameState> block;
        FileStamp stamp;
        SlotRead read = SlotRead::kRefused;
        // A file of another size is no save: it is passed over unread.
        if (l.size != kSaveFileSize)
            SayWrongSize(l.size, path.c_str());
        else
            read = ReadSlotChecked(folder, l.slot, *(block = NewBlock()), stamp);
        if (read == SlotRead::kMissing)
            continue; // gone since its header was read
        if (read == SlotRead::kRefused || read == SlotRead::kOtherProfile) {
            NamePassedOver(l.slot, read);
            ++passedOver;
            otherProfiles += read == SlotRead::kOtherProfile ? 1 : 0;
            continue;
        }
        WriteLogParams("Save games: loading %s, the newest of %d saves that loads (%d passed over), %llu bytes of "
                       "saves read",
                       SlotFileName(l.slot).c_str(), found, passedOver,
                       static_cast<unsigned long long>(g_bytesRead - readBefore));
        scene.load_slot = l.slot;
        PostLoad(scene, l.slot, std::move(block), stamp);
        return true;
    }
    WriteLogParams("Save games: none of the profile's %d saves loads, nothing loaded", found);
    // The words of the refusal: no save at all (or none left since its
    // header was read), only other profiles' saves, or a damaged one among
    // them.
    const char* notice = passedOver == 0                ? kMissingNotice
                         : passedOver == otherProfiles ? kOtherProfileNotice
                                                       : kDamagedNotice;
    g_Console.Notify(2, "%s", Ru(notice));
    return false;
}

void QuickSave(CZScene& scene)
{
    WriteLog("quicksave selected");
    RequestSave(scene, kQuickSaveSlot);
}

void LoadProfileLessons()
{
    const std::string folder = ProfileFolder();
    if (folder.empty())
        return;
    FILE* f = OpenHostFileForRead(folder + "\\ini.zlf");
    if (!f)
        return; // no profile folder: the lessons of this run stay
    uint8_t bytes[kLessonsFileSize];
    const size_t got = ReadLessonsFile(f, bytes);
    std::fclose(f);
    if (got == 0) {
        // A new profile's empty file: every lesson still to be seen.
        ResetLessons();
        return;
    }
    ReadLessonsBytes(bytes, got, "ini.zlf");
}

void SaveProfileLessons()
{
    const std::string folder = ProfileFolder();
    if (folder.empty())
        return;
    const std::string host = HostPathForWrite(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(host, error))
        return; // no profile chosen or made: nowhere to keep them
    SaveLessons(host + "/ini.zlf");
    ClearHostPathCache();
}

void QuickLoad(CZScene& scene)
{
    if (!SaveSlotExists(kQuickSaveSlot)) {
        g_Console.Notify(2, "%s", Ru("Быстрое сохранение не найдено!"));
        return;
    }
    scene.load_slot = kQuickSaveSlot;
    CallLoad(scene);
}

// ---------------------------------------------------------------------------
// The save-slot functions

int32_t GetSlotCount()
{
    int32_t n = SaveSlotExists(kQuickSaveSlot) ? 1 : 0;
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
        n += SaveSlotExists(slot) ? 1 : 0;
    return n;
}

void SetActiveSlot(CZScene& scene, int32_t slot)
{
    if (slot == -1) {
        scene.load_slot = kNoLoadSlot;
        return;
    }
    int32_t position = 0;
    for (int32_t k = 0; k <= kSaveSlotCount; ++k) {
        const int32_t file = SlotInListOrder(k);
        if (SaveSlotExists(file) && position++ == slot) {
            scene.load_slot = file;
            return;
        }
    }
}

void GetSaveText(CZScene& scene, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    const std::string folder = MakeProfileFolder();
    SaveHeader header;
    if (scene.load_slot == kNoLoadSlot || folder.empty() || !ValidSaveSlot(scene.load_slot) ||
        !ReadSaveHeader(folder + "/" + SlotFileName(scene.load_slot), header)) {
        // No slot chosen, or its file has gone since it was chosen, or its
        // header is no save's.
        std::snprintf(out, size, "%s", Ru("Новый слот"));
        return;
    }
    const SaveTime& t = header.time;
    std::snprintf(out, size, "%.2d-%.2d-%.2d (%.2d-%.2d)\x01%s", t.day, t.month, t.year, t.hour, t.minute,
                  header.text);
}

void CallLoad(CZScene& scene)
{
    // A save that would not load leaves the running game as it is.
    const int32_t slot = scene.load_slot;
    if (!ValidSaveSlot(slot)) {
        WriteLogParams("invalid load slot %i", slot);
        return;
    }
    const std::string folder = MakeProfileFolder();
    if (folder.empty())
        return;
    std::unique_ptr<CZGameState> block = NewBlock();
    FileStamp stamp;
    if (ReadSlotFile(folder, slot, *block, stamp))
        PostLoad(scene, slot, std::move(block), stamp);
}

int32_t FirstFreeSaveSlot()
{
    for (int32_t slot = 0; slot < kSaveSlotCount; ++slot)
        if (!SaveSlotExists(slot))
            return slot;
    return -1;
}

void CallSave(CZScene& scene)
{
    if (scene.load_slot == kNoLoadSlot) {
        const int32_t slot = FirstFreeSaveSlot();
        if (slot >= 0)
            RequestSave(scene, slot);
        return;
    }
    RequestSave(scene, scene.load_slot);
}

// ---------------------------------------------------------------------------
// Installation

namespace {

class SavePort : public CZSceneSavePort {
public:
    int32_t GetSlotCount(CZScene&) override { return ::GetSlotCount(); }
    void SetActiveSlot(CZScene& scene, int32_t slot, bool) override { ::SetActiveSlot(scene, slot); }
    void GetSaveText(CZScene& scene, char* out, size_t size) override { ::GetSaveText(scene, out, size); }
    void CallLoad(CZScene& scene) override { ::CallLoad(scene); }
    void CallSave(CZScene& scene) override { ::CallSave(scene); }
};

// The menus' "Загрузить": 1 when a load is under way, 0 when none would
// load.
int32_t ScriptLoadNewestSave() { return g_Scene && LoadNewestSave(*g_Scene) ? 1 : 0; }

} // namespace

void RegisterSaveGameBindings()
{
    scAdd_External_Symbol("LoadNewestSave", &ScriptLoadNewestSave);
    scAdd_External_Symbol("FirstFreeSaveSlot", &FirstFreeSaveSlot);
}

void InstallSaveGames()
{
    static SavePort port;
    SetSceneSavePort(&port);
    AddScriptBindingsHook(&RegisterSaveGameBindings);
    CZScenePorts& ports = ScenePorts();
    ports.saveGame = [] { return g_Scene ? SaveGame(*g_Scene) : SaveOutcome::kFailed; };
    ports.loadGame = [](int slot) { LoadGame(slot); };
    ports.quickSave = [] {
        if (g_Scene)
            QuickSave(*g_Scene);
    };
    ports.quickLoad = [] {
        if (g_Scene)
            QuickLoad(*g_Scene);
    };
}
