#include "core/config_file.h"

#include "core/c_locale.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/vfs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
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
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                Flush();
            } else if (c != '\r') {
                if (length_ + 1 < sizeof line_)
                    line_[length_++] = c;
                else
                    cut_ = true;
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

void CZConsole::LoadConfig()
{
    for (int32_t& binding : g_KeyBindings)
        binding = -1;

    const std::string path = m_programFolder + "/" + kConfigFileName;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        ConfigLineReader reader(*this);
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            reader.Feed(chunk, n);
        reader.Finish();
        std::fclose(f);
    } else {
        SetDefaultBindings();
    }

    // The base folder becomes the working folder and the first place the file
    // system looks in.
    const CZConsoleVar* baseDir = m_baseDir ? m_baseDir : FindVar("base_dir");
    if (baseDir && !baseDir->string.empty()) {
        if (chdir(baseDir->string.c_str()) != 0)
            WriteLogParams("base_dir %s: %s", baseDir->string.c_str(), std::strerror(errno));
        AddPathSource(baseDir->string.c_str());
    }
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
        } else {
            text += " \"";
            text += QuotableValue(v->string);
            text += "\"\n";
        }
    }
    return text;
}

bool WriteFileAtomically(const std::string& path, const std::string& content)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    // Keep the permissions of the file being replaced (0644 for a new one).
    struct stat st;
    const mode_t mode = stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    fchmod(fd, mode);

    bool ok = true;
    size_t written = 0;
    while (ok && written < content.size()) {
        const ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += size_t(n);
    }
    if (ok && fsync(fd) != 0)
        ok = false;
    if (close(fd) != 0)
        ok = false;
    if (ok && std::rename(temp.c_str(), path.c_str()) != 0)
        ok = false;
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

bool CZConsole::SaveConfig()
{
    if (!m_vars)
        return false;
    // A configuration that cannot be written is silently not saved.
    return WriteFileAtomically(m_programFolder + "/" + kConfigFileName, FormatConfig(*this));
}
