#include "core/config_file.h"

#include "core/c_locale.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/regular_file.h"
#include "core/vfs.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Collects the bytes of a configuration text into lines and executes each:
// a line feed ends a line, carriage returns are dropped wherever they stand,
// and a line longer than the buffer is cut (the rest of it is skipped).
class ConfigLineReader {
public:
    explicit ConfigLineReader(CZConsole& console) : console_(console) {}

    void Feed(const char* data, size_t size)
    {
        const char* const end = data + size;
        while (data < end) {
            const char* const feed = static_cast<const char*>(std::memchr(data, '\n', size_t(end - data)));
            const char* const stop = feed ? feed : end;
            for (; data < stop && !cut_; ++data) {
                if (*data == '\r')
                    continue;
                if (length_ + 1 < sizeof line_)
                    line_[length_++] = *data;
                else
                    cut_ = true;
            }
            data = stop; // the rest of a cut line is skipped
            if (feed) {
                Flush();
                ++data;
            }
        }
    }

    // The end of the text ends the last line.
    void Finish() { Flush(); }

private:
    void Flush()
    {
        line_[length_] = 0;
        if (cut_)
            WriteLogParams("qel.cfg: line longer than %d characters cut", CZConsole::kConfigLineSize - 1);
        console_.Execute(line_);
        length_ = 0;
        cut_ = false;
    }

    CZConsole& console_;
    char line_[CZConsole::kConfigLineSize];
    size_t length_ = 0;
    bool cut_ = false;
};

// A string value as it can stand between the double quotes of one line:
// quotes and line breaks cannot be written back, so they are left out.
std::string QuotableValue(const std::string& value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '"' && c != '\n' && c != '\r')
            out += c;
    return out;
}

} // namespace

std::string ConfigFilePath() { return g_Console.ProgramFolder() + "/" + kConfigFileName; }

void CZConsole::ExecuteConfigText(const char* data, size_t size)
{
    ConfigLineReader reader(*this);
    if (data)
        reader.Feed(data, size);
    reader.Finish();
}

namespace {

// Notes from the last reading of "qel.cfg", kept for the log (which opens
// later).
std::vector<std::string> g_configNotes;

void ConfigNote(std::string text)
{
    // Said now on stderr (the log is not open yet) and kept for the log.
    WriteLog(text.c_str());
    g_configNotes.push_back(std::move(text));
}

std::string Number(float value)
{
    CLocaleScope locale;
    char text[64];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

// The settings whose readers take no value outside a range or a set of
// values. The renderer's own settings that it bounds itself as it uses them
// (`r_mode`, `r_texture_lod`, `r_gamma`, `r_renderpath`) are not here: their
// readers clamp or truncate, and say so where they do.
struct SettingRange {
    const char* name;
    float low, high;
    // Out of the range: false clamps the value into it; true gives back the
    // value the variable had before the file was read, for settings whose low
    // end stops something (the console's slide, the game time) or whose ends
    // lie far from anything a player would choose.
    bool keepBefore;
    float choices[3]; // the only values allowed (unused: 0 choices)
    int choiceCount;
};
constexpr SettingRange kSettingRanges[] = {
    {"r_target_size", 256, 1024, true, {256, 512, 1024}, 3},
    {"r_anisotropy", -1, 16, false, {}, 0},
    {"r_samples", 0, 16, false, {}, 0},
    {"r_lod_bias", -8, 8, false, {}, 0},
    {"snd_volume", 0, 2, false, {}, 0},
    {"snd_music", 0, 1, false, {}, 0},
    {"snd_sound", 0, 1, false, {}, 0},
    // At 100 the overlay slides in within a frame; below 0 it never opens.
    {"con_speed", 0, 100, true, {}, 0},
    // Fifty times the default either way; a negative value turns the axis.
    {"m_pitch", -10, 10, true, {}, 0},
    {"m_yaw", -10, 10, true, {}, 0},
    // Ten times the normal pace. Below 0 the game time would run backwards;
    // from 20 on a slow frame's step (50 ms times the speed) reaches the
    // second beyond which the physics takes the frame for a pause.
    {"m_gamespeed", 0, 10, true, {}, 0},
};

// Puts a float read from the file back into its range; `before` is its value
// before the file was read.
void CheckSettingValue(CZConsoleVar& v, float before)
{
    if (!std::isfinite(v.value)) {
        ConfigNote("qel.cfg: " + v.name + " " + Number(v.value) + " is no number, " + Number(before) + " is used");
        v.value = before;
        return;
    }
    for (const SettingRange& r : kSettingRanges) {
        if (v.name != r.name)
            continue;
        const bool allowed = r.choiceCount > 0
                                 ? std::find(r.choices, r.choices + r.choiceCount, v.value) != r.choices + r.choiceCount
                                 : v.value >= r.low && v.value <= r.high;
        if (allowed)
            return;
        const float used = r.keepBefore ? before : std::clamp(v.value, r.low, r.high);
        ConfigNote("qel.cfg: " + v.name + " " + Number(v.value) + " is out of its range, " + Number(used) +
                   " is used");
        v.value = used;
        return;
    }
}

// The folder a `base_dir` value names: a relative one (".", as SaveConfig
// writes the program's own folder) is taken from the program folder, not
// from the working folder the program was started in.
std::filesystem::path BaseFolderOf(const std::string& value, const std::string& programFolder)
{
    std::filesystem::path p(value.empty() ? std::string(".") : value);
    if (p.is_relative())
        p = std::filesystem::path(programFolder) / p;
    p = p.lexically_normal();
    if (p.has_relative_path() && !p.has_filename())
        p = p.parent_path(); // no trailing separator
    return p;
}

bool IsProgramFolder(const std::string& value, const std::string& programFolder)
{
    const std::filesystem::path base = BaseFolderOf(value, programFolder);
    const std::filesystem::path program = BaseFolderOf(".", programFolder);
    if (base == program)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(base, program, error);
}

} // namespace

std::vector<std::string> TakeConfigNotes()
{
    std::vector<std::string> notes;
    notes.swap(g_configNotes);
    return notes;
}

void CZConsole::LoadConfig()
{
    for (int32_t& binding : g_KeyBindings)
        binding = -1;
    g_configNotes.clear();

    std::vector<std::pair<CZConsoleVar*, float>> before;
    for (CZConsoleVar* v = m_vars; v; v = v->next)
        if (v->kind == CZConsoleVar::Float)
            before.emplace_back(v, v->value);

    const std::string path = m_programFolder + "/" + kConfigFileName;
    // Only a regular file is read (a FIFO in its place would hang the
    // start), to the end it had when opened, up to a bound far beyond any
    // settings file a player has: a huge one costs no more than that.
    const RegularFile file(path);
    if (file) {
        constexpr uint64_t kReadLimit = uint64_t(64) << 20;
        if (file.Size() > kReadLimit)
            ConfigNote("qel.cfg is " + std::to_string(file.Size()) + " bytes: only its first " +
                       std::to_string(kReadLimit) + " are read");
        ConfigLineReader reader(*this);
        uint64_t left = std::min(file.Size(), kReadLimit);
        char chunk[4096];
        size_t n;
        while (left > 0 && (n = std::fread(chunk, 1, size_t(std::min<uint64_t>(sizeof chunk, left)), file.get())) > 0) {
            reader.Feed(chunk, n);
            left -= n;
        }
        reader.Finish();
    } else {
        SetDefaultBindings();
    }
    for (auto& [v, value] : before)
        CheckSettingValue(*v, value);

    // The base folder becomes the working folder and the first place the file
    // system looks in. The program's own folder is written as "." (see
    // FormatConfig), so a copied or moved game folder keeps using its own
    // data; a folder that is not there (any more) gives way to the program's.
    CZConsoleVar* baseDir = m_baseDir ? m_baseDir : FindVar("base_dir");
    if (!baseDir)
        return;
    std::string folder = BaseFolderOf(baseDir->string, m_programFolder).string();
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        ConfigNote("qel.cfg: base_dir \"" + baseDir->string + "\" is not a folder, the program's own folder " +
                   m_programFolder + " is used");
        folder = m_programFolder;
    } else if (!IsProgramFolder(folder, m_programFolder)) {
        ConfigNote("qel.cfg: base_dir is " + folder + ", not the program's own folder " + m_programFolder);
    }
    if (IsProgramFolder(folder, m_programFolder))
        folder = m_programFolder;
    baseDir->string = folder;
    if (chdir(folder.c_str()) != 0)
        WriteLogParams("base_dir %s: %s", folder.c_str(), std::strerror(errno));
    AddPathSource(folder.c_str());
}

std::string FormatConfig(const CZConsole& console)
{
    CLocaleScope locale;
    std::string text;
    char number[64];
    for (int key = 0; key < kKeyBindingCount; ++key) {
        if (g_KeyBindings[key] < 0)
            continue;
        const char* keyName = GetKeyName(key);
        const int action = ActionIndexByCode(g_KeyBindings[key]);
        if (!keyName || action < 0)
            continue;
        text += "bind ";
        text += keyName;
        text += ' ';
        text += g_KeyActions[action].name;
        text += '\n';
    }
    for (const CZConsoleVar* v = console.Variables(); v; v = v->next) {
        if (!v->archive || v->kind == CZConsoleVar::Command)
            continue;
        text += v->name;
        if (v->kind == CZConsoleVar::Float) {
            std::snprintf(number, sizeof number, " %.4f\n", double(v->value));
            text += number;
        } else if (v->name == "base_dir" && IsProgramFolder(v->string, console.ProgramFolder())) {
            // The program's own folder, wherever it lies now.
            text += " \".\"\n";
        } else {
            text += " \"";
            text += QuotableValue(v->string);
            text += "\"\n";
        }
    }
    return text;
}

bool CZConsole::SaveConfig()
{
    if (!m_vars)
        return false;
    const std::string path = m_programFolder + "/" + kConfigFileName;
    const std::string text = FormatConfig(*this);
    std::string error;
    if (WriteFileSafely(path, {{text.data(), text.size()}}, &error))
        return true;
    // The log may be in the same unwritable folder: say it where it is seen.
    std::fprintf(stderr, "Cannot save the settings to %s: %s\n", path.c_str(), error.c_str());
    return false;
}

// ---- The configuration written from a signal handler ------------------------
//
// A signal handler may not format text or allocate, so the main loop keeps a
// ready copy of the file's text (and its paths) that the handler only writes
// out. Two copies: the loop fills the one the handler cannot be reading and
// then publishes it; once a handler has started (`g_snapshotFrozen`) the loop
// leaves both alone.

namespace {

struct ConfigSnapshot {
    char text[64 * 1024];
    size_t size = 0;
    SignalWriteTarget target;
};

ConfigSnapshot g_snapshots[2];
std::atomic<int> g_snapshotPublished{-1};
std::atomic<bool> g_snapshotFrozen{false};

} // namespace

void UpdateConfigSnapshot()
{
    if (!g_Console.Constructed() || g_snapshotFrozen.load())
        return;
    const int index = g_snapshotPublished.load() == 0 ? 1 : 0;
    ConfigSnapshot& s = g_snapshots[index];
    const std::string text = FormatConfig(g_Console);
    if (text.size() > sizeof s.text || !PrepareSignalWrite(ConfigFilePath(), s.target))
        return; // the last published copy stays
    std::memcpy(s.text, text.data(), text.size());
    s.size = text.size();
    g_snapshotPublished.store(index);
}

bool WriteConfigSnapshotFromSignal()
{
    // Only async-signal-safe calls from here on.
    g_snapshotFrozen.store(true);
    const int index = g_snapshotPublished.load();
    if (index < 0)
        return false;
    const ConfigSnapshot& s = g_snapshots[index];
    return WriteFileFromSignal(s.target, s.text, s.size);
}
