/*
 * Keeps every command and variable in one singly linked list sorted by name (m_vars), built by
 * Construct through RegisterDefaults and freed by Destruct, which can save "qel.cfg" first. Keys
 * reach OnKey, which edits the input line. Enter echoes the line into the scroll-back and hands it
 * to Execute, which splits it into tokens, finds the record and either calls its handler or prints
 * or sets its value. Tab completion walks the sorted list from m_completion, and the echoed lines
 * serve as the history that m_historyCursor steps through. AddLine and Notify change the
 * scroll-back and the notices under the engine lock.
 */
#include "core/console.h"

#include "core/c_locale.h"
#include "core/clock.h"
#include "core/cp1251.h"
#include "core/engine_lock.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/maths.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unistd.h>

// The command handlers are static members and reach the console only through this global, so they
// always act on this instance and read the tokens Execute left in it.
CZConsole g_Console;

namespace {

// The folder of the running executable, read from /proc/self/exe: "/games/q/qel" gives "/games/q".
// An unreadable link or a path without a slash gives ".", and a file in the root gives "/".
std::string ExecutableFolder()
{
    char path[PATH_MAX];
    // readlink writes no terminator, so one byte is kept back for the one written below.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = 0;
    char* slash = std::strrchr(path, '/');
    if (!slash)
        return ".";
    if (slash == path)
        return "/";
    *slash = 0;
    return path;
}

// Only space and tab separate tokens. Any other whitespace stays part of a token.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Copies at most outSize - 1 bytes and always terminates. A null text gives an empty string, and a
// zero size writes nothing.
void CopyBounded(char* out, size_t outSize, const char* text)
{
    if (outSize == 0)
        return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > outSize - 1)
        n = outSize - 1;
    if (n)
        std::memcpy(out, text, n);
    out[n] = 0;
}

// One row of the registration tables. A null description becomes an empty one in AddFloatVar.
struct FloatDefault {
    const char* name;
    float value;
    const char* description;
};

} // namespace

// Reads one token at *position. A quoted token runs to the next quote, blanks included, or to the
// end of the line when no quote closes it. Any other token runs to the next blank. For `bind a
// "say hi"` the calls give "bind" (position 5), "a" (7) and "say hi" (15). A bad argument or a
// position at or past the end leaves out empty.
void ConsoleNextToken(const char* line, char* out, size_t outSize, int* position)
{
    if (out && outSize)
        out[0] = 0;
    if (!line || !out || outSize == 0 || !position)
        return;
    const int len = int(std::strlen(line));
    const int p = *position;
    if (p < 0 || p >= len)
        return;

    int start = p;
    int end = p;
    if (line[p] == '"') {
        start = end = p + 1;
        while (end < len && line[end] != '"')
            ++end;
    } else {
        while (end < len && !IsBlank(line[end]))
            ++end;
    }
    // A `""` pair gives this empty token, and Execute stops at the first empty token, so
    // everything after such a pair is dropped.
    if (end == start)
        return; // an empty token leaves the position where it is

    size_t n = size_t(end - start);
    // A token that is too long is cut, but the position still moves past all of it.
    if (n > outSize - 1)
        n = outSize - 1;
    std::memcpy(out, line + start, n);
    out[n] = 0;

    int q = end;
    if (q < len)
        ++q; // the separator or the closing quote
    while (q < len && IsBlank(line[q]))
        ++q;
    *position = q;
}

int32_t SettingToInt(float value, int32_t low, int32_t high)
{
    if (low > high)
        return low;
    // Cutting toward zero first and clamping after gives the same integer as
    // clamping first: both are monotone.
    return std::clamp(FloatToIntSaturated(value), low, high);
}

CZConsole::~CZConsole()
{
    // Static destruction only frees memory: the program writes "qel.cfg"
    // through the explicit Destruct() at the end of main.
    Destruct(false);
}

// Resets everything except the record list and the program folder. Construct calls it before
// registering, and Destruct calls it after freeing, so the cached record pointers never outlive
// their records.
void CZConsole::ClearState()
{
    m_view = 0;
    m_lines.clear();
    m_input[0] = 0;
    m_conSpeed = nullptr;
    m_slideState = 0;
    m_background = m_font = m_propFont = 0;
    m_texturesLoaded = false;
    std::memset(m_glyphWidths, 0, sizeof m_glyphWidths);
    m_blink = false;
    m_lastBlink = 0;
    m_noticeClockSet = false;
    m_screenshotLatch = false;
    m_historyCursor = -1;
    m_completion = nullptr;
    {
        // Notify adds notices under the same lock.
        std::lock_guard<std::recursive_mutex> guard(EngineLock());
        m_notices.clear();
    }
    m_visible = false;
    m_argc = -1;
    std::memset(m_tokens, 0, sizeof m_tokens);
    m_slidePosition = 0;
    m_baseDir = nullptr;
    m_enableConsole = nullptr;
}

// A non-null list marks the console as constructed, so a second call does nothing. The folder must
// be set before RegisterDefaults, because the base_dir default is copied from it. The cached
// pointers can only be looked up once the records exist.
void CZConsole::Construct(const std::string& programFolder)
{
    if (m_vars)
        return;
    ClearState();
    m_programFolder = programFolder.empty() ? ExecutableFolder() : programFolder;
    RegisterDefaults();
    m_conSpeed = FindVar("con_speed");
    m_baseDir = FindVar("base_dir");
    m_enableConsole = FindVar("n_enableconsole");
}

// SaveConfig formats the records, so it must run before the list is freed.
void CZConsole::Destruct(bool saveConfig)
{
    if (!m_vars)
        return;
    if (saveConfig)
        SaveConfig();
    while (m_vars) {
        CZConsoleVar* next = m_vars->next;
        delete m_vars;
        m_vars = next;
    }
    ClearState();
    m_programFolder.clear();
}

// ---- Registration and lookup ---------------------------------------------

CZConsoleVar* CZConsole::Insert(CZConsoleVar* record)
{
    // The list stays in ascending byte order of the names; a new record goes
    // after every record whose name compares less than or equal to it.
    CZConsoleVar** link = &m_vars;
    // Inserting "m_yaw" into "con_speed, r_mode" puts it between them. The Add functions check
    // FindVar first, so equal names never reach here through them.
    while (*link && std::strcmp((*link)->name.c_str(), record->name.c_str()) <= 0)
        link = &(*link)->next;
    record->next = *link;
    *link = record;
    return record;
}

// A name already taken, whatever its kind, makes this call do nothing.
void CZConsole::AddCommand(const char* name, void (*handler)(), const char* description)
{
    if (!name || FindVar(name))
        return;
    auto* record = new CZConsoleVar;
    record->name = name;
    record->kind = CZConsoleVar::Command;
    record->handler = handler;
    record->description = description ? description : "";
    Insert(record);
}

// An existing record of that name comes back unchanged, whatever its kind, and the given value and
// description are ignored. New variables are archived and marked modified.
CZConsoleVar* CZConsole::AddFloatVar(const char* name, float value, const char* description)
{
    if (!name)
        return nullptr;
    if (CZConsoleVar* existing = FindVar(name))
        return existing;
    auto* record = new CZConsoleVar;
    record->name = name;
    record->kind = CZConsoleVar::Float;
    record->value = value;
    record->modified = true;
    record->archive = true;
    record->description = description ? description : "";
    return Insert(record);
}

CZConsoleVar* CZConsole::AddStringVar(const char* name, const char* value, const char* description)
{
    if (!name)
        return nullptr;
    if (CZConsoleVar* existing = FindVar(name))
        return existing;
    auto* record = new CZConsoleVar;
    record->name = name;
    record->kind = CZConsoleVar::String;
    record->string = value ? value : "";
    record->modified = true;
    record->archive = true;
    record->description = description ? description : "";
    return Insert(record);
}

// Exact, case-sensitive match. Execute lowers the typed name before looking it up.
CZConsoleVar* CZConsole::FindVar(const char* name) const
{
    if (!name)
        return nullptr;
    for (CZConsoleVar* v = m_vars; v; v = v->next)
        if (v->name == name)
            return v;
    return nullptr;
}

// During a Tab cycle the walk starts at m_completion, so records that sort before it are not seen,
// even in exact mode.
CZConsoleVar* CZConsole::FindVarEx(const char* name, bool prefix) const
{
    if (!name)
        return nullptr;
    CZConsoleVar* start = m_completion ? m_completion : m_vars;
    if (!prefix) {
        for (CZConsoleVar* v = start; v; v = v->next)
            if (v->name == name)
                return v;
        return nullptr;
    }
    // Prefix mode: the first record that matches the prefix, or the first one
    // that sorts after it; the head of the list when the walk runs off the end.
    const size_t len = std::strlen(name);
    // With "bind, con_speed, help" in the list, the prefix "c" matches con_speed. "d" gives help,
    // the first sign that falls below the previous +1. "z" stays +1 to the end and gives the head,
    // bind.
    int previous = 1;
    for (CZConsoleVar* v = start; v; v = v->next) {
        const int c = std::strncmp(name, v->name.c_str(), len);
        const int sign = c < 0 ? -1 : c > 0 ? 1 : 0;
        if (sign == 0 || sign < previous)
            return v;
        previous = sign;
    }
    return m_vars;
}

// A missing name or a variable that is not a float reads as 0.
float CZConsole::GetFloat(const char* name) const
{
    const CZConsoleVar* v = FindVar(name);
    return v && v->kind == CZConsoleVar::Float ? v->value : 0.0f;
}

// A missing name or a variable that is not a float is silently ignored.
void CZConsole::SetFloat(const char* name, float value)
{
    CZConsoleVar* v = FindVar(name);
    if (v && v->kind == CZConsoleVar::Float) {
        v->value = value;
        v->modified = true;
    }
}

// ---- Text output -----------------------------------------------------------

void CZConsole::AddLine(const char* text, bool echo)
{
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    // The view follows the new line only when it was already at the bottom. A scrolled-back view
    // stays where it is.
    const bool atBottom = m_view == int(m_lines.size());
    m_lines.push_back(Line{text ? text : "", echo});
    if (atBottom)
        m_view = int(m_lines.size());
    // Any output restarts the history, so the next Up shows the newest echoed line again.
    m_historyCursor = -1;
}

void CZConsole::Print(const char* format, ...)
{
    // Formatted in the "C" locale so floats print with a decimal point. Longer text is cut at
    // kTextSize - 1 characters.
    char buffer[kTextSize];
    va_list args;
    va_start(args, format);
    {
        CLocaleScope locale;
        std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    }
    va_end(args);
    AddLine(buffer, false);
}

void CZConsole::Notify(int colour, const char* format, ...)
{
    char buffer[kTextSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format ? format : "", args);
    va_end(args);
    // Colours outside 0..3 fall back to 0. The time stamp is m_noticeClock once it has been set,
    // otherwise the real clock.
    if (colour < 0 || colour > 3)
        colour = 0;
    std::lock_guard<std::recursive_mutex> guard(EngineLock());
    m_notices.push_back(Notice{buffer, m_noticeClockSet ? m_noticeClock : timeGetTime(), colour});
}

const char* CZConsole::GetLine(int i) const
{
    if (i < 0 || i >= int(m_lines.size()))
        return nullptr;
    return m_lines[size_t(i)].text.c_str();
}

// ---- Input line ------------------------------------------------------------

void CZConsole::Toggle()
{
    // m_slideState is 1 while opening, -1 while closing and 0 at rest. Nothing toggles while
    // n_enableconsole is 0.
    if (!m_enableConsole || m_enableConsole->value == 0.0f)
        return;
    if (m_slideState != 0) {
        m_slideState = -m_slideState; // a sliding overlay turns back
    } else if (!m_visible) {
        m_slideState = 1;
        m_visible = true;
    } else {
        m_slideState = -1;
    }
}

// Works on the input with its outer blanks trimmed. For "help " shown by the last Tab, "help"
// matches m_completion exactly, so the cycle moves to the next record. Past the last record the
// input is cleared and null ends the cycle. Text that is no exact name goes to the prefix search.
CZConsoleVar* CZConsole::CompleteInput()
{
    const char* begin = m_input;
    while (IsBlank(*begin))
        ++begin;
    std::string text(begin);
    while (!text.empty() && IsBlank(text.back()))
        text.pop_back();

    if (CZConsoleVar* exact = FindVar(text.c_str())) {
        if (exact == m_completion) {
            if (!exact->next) {
                m_input[0] = 0;
                return nullptr;
            }
            return exact->next;
        }
        return exact;
    }
    return FindVarEx(text.c_str(), true);
}

void CZConsole::HistoryUp()
{
    // The echo lines of the scroll-back are the history. The first Up shows
    // the newest typed command, each further Up an older one, stopping at the
    // oldest.
    const int start = m_historyCursor < 0 ? int(m_lines.size()) : m_historyCursor;
    for (int i = start - 1; i >= 0; --i) {
        if (m_lines[size_t(i)].echo) {
            CopyBounded(m_input, sizeof m_input, m_lines[size_t(i)].text.c_str());
            m_historyCursor = i;
            return;
        }
    }
    // With no older echoed line, the one already shown stays, or the input is cleared if none has
    // been shown.
    if (m_historyCursor < 0)
        m_input[0] = 0; // nothing typed yet
    else
        CopyBounded(m_input, sizeof m_input, m_lines[size_t(m_historyCursor)].text.c_str());
}

void CZConsole::HistoryDown()
{
    if (m_historyCursor < 0)
        return;
    m_input[0] = 0;
    const int last = int(m_lines.size()) - 1;
    for (int i = m_historyCursor + 1; i <= last; ++i) {
        if (m_lines[size_t(i)].echo) {
            CopyBounded(m_input, sizeof m_input, m_lines[size_t(i)].text.c_str());
            // Reaching the newest line ends the walk, so the next Up starts again from the end of
            // the scroll-back.
            m_historyCursor = i == last ? -1 : i;
            return;
        }
    }
    m_historyCursor = -1;
}

bool CZConsole::OnKey(uint32_t code, bool isKey)
{
    // The key left of "1" toggles the overlay, even while typing.
    if (code == 192) {
        Toggle();
        return true;
    }
    // False hands the key on when the overlay is hidden or closing. isKey separates key codes from
    // typed characters.
    if (!m_visible || m_slideState < 0)
        return false;

    // Every key but Tab ends a completion cycle.
    CZConsoleVar* completion = m_completion;
    m_completion = nullptr;

    if (isKey) {
        const size_t len = std::strlen(m_input);
        switch (code) {
        case 8:  // Backspace
        case 37: // Left
            if (len)
                m_input[len - 1] = 0;
            break;
        case 9: // Tab
            if (len) {
                // Tab puts back the cycle's position so CompleteInput goes on from it. The record
                // it finds becomes the next position, written to the input followed by a space.
                m_completion = completion;
                CZConsoleVar* record = CompleteInput();
                m_completion = record;
                if (record) {
                    const std::string text = record->name + " ";
                    CopyBounded(m_input, sizeof m_input, text.c_str());
                }
            }
            break;
        case 13: // Enter
            if (len) {
                char line[kInputSize];
                CopyBounded(line, sizeof line, m_input);
                AddLine(line, true);
                Execute(line);
                m_input[0] = 0;
            }
            break;
        case 27: // Escape
            m_input[0] = 0;
            break;
        case 33: // Page Up: one line per press, one line stays above the view
            if (m_view >= 2)
                --m_view;
            break;
        case 34: // Page Down
            if (m_view < int(m_lines.size()))
                ++m_view;
            break;
        case 38: // Up
            HistoryUp();
            break;
        case 40: // Down
            HistoryDown();
            break;
        default:
            break;
        }
    } else {
        // Characters: the backquote belongs to the toggle key; the input
        // holds at most 63 characters, further typing is refused.
        if (code != 96 && code != 0 && code <= 255) {
            const size_t len = std::strlen(m_input);
            if (len + 1 < sizeof m_input) {
                m_input[len] = char(code);
                m_input[len + 1] = 0;
            }
        }
    }
    return true;
}

// ---- Execution ---------------------------------------------------------------

void CZConsole::Execute(const char* line)
{
    // Text from "//" on is dropped, even inside quotes.
    std::string text = line ? line : "";
    const size_t comment = text.find("//");
    if (comment != std::string::npos)
        text.erase(comment);
    size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin]))
        ++begin;
    size_t end = text.size();
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    text = text.substr(begin, end - begin);

    std::memset(m_tokens, 0, sizeof m_tokens);
    m_argc = -1;
    int position = 0;
    int count = 0;
    // At most kMaxTokens tokens are kept; the rest of the line is ignored.
    while (count < kMaxTokens) {
        ConsoleNextToken(text.c_str(), m_tokens[count], sizeof m_tokens[count], &position);
        if (!m_tokens[count][0])
            break;
        ++count;
    }
    if (count == 0)
        return;
    // m_argc counts only the arguments after the name, and stays -1 for an empty line. The
    // handlers read it.
    m_argc = count - 1;

    // Only the name is lowered, so "SND_VOLUME 0.5" sets snd_volume, while arguments keep their
    // case.
    StrLower1251(m_tokens[0]);
    // For Enter, OnKey has cleared m_completion before this runs, so the lookup starts at the head
    // of the list.
    CZConsoleVar* record = FindVarEx(m_tokens[0], false);
    if (!record) {
        Print("Unknown function or variable: %s", m_tokens[0]);
        return;
    }
    if (record->kind == CZConsoleVar::Command) {
        if (record->handler)
            record->handler();
        return;
    }
    if (m_argc == 0) {
        if (record->kind == CZConsoleVar::String)
            Print("%s = %s", record->name.c_str(), record->string.c_str());
        else
            Print("%s = %f", record->name.c_str(), double(record->value));
        return;
    }
    if (m_argc > 1) {
        Print("set var: expected 1 parameter");
        return;
    }
    if (record->kind == CZConsoleVar::String) {
        record->string = m_tokens[1];
    } else {
        // strtod in the "C" locale reads "1,5" as 1 and "0.5x" as 0.5.
        CLocaleScope locale;
        record->value = float(std::strtod(m_tokens[1], nullptr)); // no number gives 0
    }
    record->modified = true;
}

// ---- Commands ----------------------------------------------------------------

void CZConsole::CmdQuit()
{
    // The arguments are the ones Execute has just stored in g_Console.
    if (g_Console.m_argc != 0) {
        g_Console.Print("quit: no params expected");
        return;
    }
    g_Console.Print("Exiting...");
    // Without a closeApp callback only the message is printed.
    if (g_Console.closeApp)
        g_Console.closeApp();
}

void CZConsole::CmdHelp()
{
    if (g_Console.m_argc != 0) {
        g_Console.Print("help: no params expected");
        return;
    }
    // Commands first, then variables, each group in the list's name order.
    auto list = [](bool commands) {
        for (const CZConsoleVar* v = g_Console.m_vars; v; v = v->next)
            if ((v->kind == CZConsoleVar::Command) == commands)
                g_Console.Print(" %s: %s", v->name.c_str(),
                                v->description.empty() ? "no description" : v->description.c_str());
    };
    g_Console.Print("Commands list:");
    list(true);
    g_Console.Print("Variables list:");
    list(false);
}

void CZConsole::CmdScreenshot()
{
    if (g_Console.scene.requestScreenshot)
        g_Console.scene.requestScreenshot();
}

void CZConsole::CmdVideo()
{
    if (g_Console.scene.toggleVideo)
        g_Console.scene.toggleVideo();
}

void CZConsole::CmdMap()
{
    if (g_Console.m_argc != 1) {
        g_Console.Print("map: name expected");
        return;
    }
    // "map x" loads "start_level_x.xml". Any scene callback that is not set is skipped.
    g_Console.m_slidePosition = 0; // the overlay vanishes at once
    const std::string file = std::string("start_level_") + g_Console.m_tokens[1] + ".xml";
    if (g_Console.scene.deleteObjects)
        g_Console.scene.deleteObjects(65535);
    if (g_Console.scene.loadScene)
        g_Console.scene.loadScene(file.c_str());
}

void CZConsole::CmdSpawn()
{
    if (g_Console.m_argc != 1) {
        g_Console.Print("spawn: item name expected");
        return;
    }
    // "spawn axe" asks for "item_axe". A missing callback counts as not found.
    const std::string name = std::string("item_") + g_Console.m_tokens[1];
    if (!g_Console.scene.spawnItem || !g_Console.scene.spawnItem(name.c_str()))
        g_Console.Print("spawn: item not found");
}

// ---- Registration of every command and variable --------------------------

void CZConsole::RegisterDefaults()
{
    // The order of registration does not matter for listing, because Insert keeps the list sorted.
    // The first registration of a name wins.
    AddCommand("quit", CmdQuit, "quit program");
    AddCommand("bind", Cmd_Bind, "bind [KEY] [COMMAND]: bind command to a key");
    AddCommand("unbind", Cmd_Unbind, "unbind [KEY]: unbind command from key");
    AddCommand("bindlist", Cmd_BindList, "see binding list");
    AddCommand("help", CmdHelp, "see this listing");
    AddCommand("screenshot", CmdScreenshot, "get screenshot");
    AddCommand("video", CmdVideo, "get sequence of screens");
    AddCommand("map", CmdMap, "load a map");
    AddCommand("spawn", CmdSpawn, "spawn item");

    AddFloatVar("con_speed", 1, "console speed");
    // Defaults to the folder Construct has just set.
    AddStringVar("base_dir", m_programFolder.c_str(), "base game folder (need restart)");
    AddFloatVar("r_mode", 2, "video mode (need restart)");
    AddStringVar("r_effect", "_default", "choose visual effect");

    static const FloatDefault kFloats[] = {
        {"r_anisotropy", 1, "anisotropy level (need restart)"},
        {"r_clear_bb", 1, "clear back buffer"},
        {"r_draw_sky", 1, "draw sky"},
        {"r_gamma", 1, "gamma control (from 0.4 to 4.0)"},
        {"r_samples", 0, "antialiasing control (need restart)"},
        {"r_trilinear", 1, "trilinear filtering (need restart)"},
        {"r_texture_lod", 0, "texture simplification (need restart)"},
        {"r_field", 0, "top-bottom field [0..1]"},
        {"r_lod_bias", 0, "lod bias control [-8.0..+8.0]"},
        {"r_shadows", 1, "draw shadows"},
        {"r_grass", 1, "draw grass"},
        {"r_redactor", 1, "redactor mode"},
        {"r_physdraw", 0, "draw only physics"},
        {"r_environment", 1, "environment mapping"},
        {"r_flares", 1, "draw light flares"},
        {"r_wireframe", 0, "wireframe mode"},
        {"m_pitch", 0.2f, "mouse vertical sensitivity"},
        {"m_yaw", 0.2f, "mouse horisontal sensitivity"},
        {"m_filter", 1, "use smooth mouse filter"},
        {"snd_volume", 2, "sound volume"},
        {"snd_music", 0.8f, "music volume"},
        {"snd_sound", 0.8f, "sound volume"},
        {"snd_device", -1, "sound renderer"},
        {"m_gamespeed", 1, nullptr},
        {"m_showenemy", 0, nullptr},
        {"m_mouse_only", 0, "Use only mouse to control player"},
        {"n_drawfps", 0, "draw fps"},
        {"n_ingame", 0, "draw time spend in game"},
        {"n_drawcounters", 0, "draw engine counters"},
        {"n_enableconsole", 1, "enable console"},
        {"s_showconfigonstartup", 1, "show configuration window on startup"},
        {"s_refreshrate", 100, "video refresh rate"},
        {"n_drawsounds", 0, "draw sound emitters"},
        {"r_renderpath", -1, "render path (need restart)"},
        {"r_target_size", 512, "base offscreen size (256, 512, 1024)"},
        {"r_scissor", 1, "use light scissoring"},
        {"e_effect_used", 0, nullptr},
        {"e_effect_param_0", 0, nullptr},
        {"e_effect_param_1", 0, nullptr},
        {"e_glow_mul", 1, nullptr},
        {"e_glow_add", 0, nullptr},
        // A call into scripts that runs longer is ended with a run-time error
        // (a script that never ends must not hang the program).
        {"n_script_steps", 300000000, "instructions one call into a script may run"},
        // Every frame lasts this many milliseconds of the frame clock, however
        // long it takes (0: the real clock): tests play alike on any machine.
        {"n_fixedstep", 0, "milliseconds every frame lasts (0: real time)"},
    };
    // Each row becomes an archived float variable, unless it is excluded below.
    for (const auto& d : kFloats)
        AddFloatVar(d.name, d.value, d.description);
    AddStringVar("s_texturepack", "texturepack_hi.ezd", "used texture pack");

    static const FloatDefault kCheats[] = {
        {"b_god", 0, "god mode"},     {"b_noclip", 0, "noclip mode"}, {"p_player_speed", 8, nullptr},
        {"w_fists", 20, nullptr},     {"w_knife", 25, nullptr},       {"w_axe", 35, nullptr},
        {"w_katana", 50, nullptr},    {"w_makarov", 20, nullptr},     {"w_ak", 20, nullptr},
        {"w_groza", 25, nullptr},     {"w_brick", 25, nullptr},       {"w_horn", 20, nullptr},
        {"w_saw", 10, nullptr},       {"w_minigun", 30, nullptr},     {"w_grenade", 250, nullptr},
        {"w_throw", 50, nullptr},
    };
    // The cheat values are registered and archived like any other setting.
    for (const auto& d : kCheats)
        AddFloatVar(d.name, d.value, d.description);

    // Settings of the running game only: never written to "qel.cfg".
    for (const char* name : {"r_field", "m_gamespeed", "m_showenemy", "e_effect_used", "e_effect_param_0",
                             "e_effect_param_1", "e_glow_mul", "e_glow_add", "n_script_steps", "n_fixedstep"})
        if (CZConsoleVar* v = FindVar(name))
            v->archive = false;
}
