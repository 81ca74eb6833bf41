#include "core/console.h"

#include "core/log.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

CZConsole g_Console;

namespace {

std::string ExecutableFolder()
{
    char path[PATH_MAX];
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

void QuitCommand()
{
    if (g_Console.closeApp)
        g_Console.closeApp();
}

struct FloatDefault {
    const char* name;
    float value;
    const char* description;
};

} // namespace

CZConsole::~CZConsole() { Destruct(); }

void CZConsole::Construct()
{
    if (m_vars)
        return;
    m_programFolder = ExecutableFolder();
    RegisterDefaults();
}

void CZConsole::Destruct()
{
    while (m_vars) {
        CZConsoleVar* next = m_vars->next;
        delete m_vars;
        m_vars = next;
    }
}

CZConsoleVar* CZConsole::Insert(CZConsoleVar* record)
{
    // The list stays in ascending byte order of the names; a new record goes
    // after every record whose name compares less than or equal to it.
    CZConsoleVar** link = &m_vars;
    while (*link && std::strcmp((*link)->name.c_str(), record->name.c_str()) <= 0)
        link = &(*link)->next;
    record->next = *link;
    *link = record;
    return record;
}

void CZConsole::AddCommand(const char* name, void (*handler)(), const char* description)
{
    if (FindVar(name))
        return;
    auto* record = new CZConsoleVar;
    record->name = name;
    record->kind = CZConsoleVar::Command;
    record->handler = handler;
    record->description = description ? description : "";
    Insert(record);
}

CZConsoleVar* CZConsole::AddFloatVar(const char* name, float value, const char* description)
{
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

bool CZConsole::OnKey(uint32_t, bool) { return false; }

void CZConsole::Print(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    (void)buffer; // the scroll-back comes with the console overlay
}

void CZConsole::Notify(int, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    (void)buffer;
}

CZConsoleVar* CZConsole::FindVar(const char* name) const
{
    for (CZConsoleVar* v = m_vars; v; v = v->next)
        if (v->name == name)
            return v;
    return nullptr;
}

float CZConsole::GetFloat(const char* name) const
{
    const CZConsoleVar* v = FindVar(name);
    return v && v->kind == CZConsoleVar::Float ? v->value : 0.0f;
}

void CZConsole::SetFloat(const char* name, float value)
{
    CZConsoleVar* v = FindVar(name);
    if (v && v->kind == CZConsoleVar::Float) {
        v->value = value;
        v->modified = true;
    }
}

void CZConsole::RegisterDefaults()
{
    AddCommand("quit", QuitCommand, "quit program");
    AddCommand("bind", nullptr, "bind [KEY] [COMMAND]: bind command to a key");
    AddCommand("unbind", nullptr, "unbind [KEY]: unbind command from key");
    AddCommand("bindlist", nullptr, "see binding list");
    AddCommand("help", nullptr, "see this listing");
    AddCommand("screenshot", nullptr, "get screenshot");
    AddCommand("video", nullptr, "get sequence of screens");
    AddCommand("map", nullptr, "load a map");
    AddCommand("spawn", nullptr, "spawn item");

    AddFloatVar("con_speed", 1, "console speed");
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
    };
    for (const auto& d : kFloats)
        AddFloatVar(d.name, d.value, d.description);
    AddStringVar("s_texturepack", "texturepack_hi.ezd", "used texture pack");

    static const FloatDefault kCheats[] = {
        {"b_god", 0, "god mode"},         {"b_noclip", 0, "noclip mode"}, {"p_player_speed", 8, nullptr},
        {"w_fists", 20, nullptr},         {"w_knife", 25, nullptr},       {"w_axe", 35, nullptr},
        {"w_katana", 50, nullptr},        {"w_makarov", 20, nullptr},     {"w_ak", 20, nullptr},
        {"w_groza", 25, nullptr},         {"w_brick", 25, nullptr},       {"w_horn", 20, nullptr},
        {"w_saw", 10, nullptr},           {"w_minigun", 30, nullptr},     {"w_grenade", 250, nullptr},
        {"w_throw", 50, nullptr},
    };
    for (const auto& d : kCheats)
        AddFloatVar(d.name, d.value, d.description);

    for (const char* name : {"r_field", "m_gamespeed", "m_showenemy", "e_effect_used", "e_effect_param_0",
                             "e_effect_param_1", "e_glow_mul", "e_glow_add"})
        if (CZConsoleVar* v = FindVar(name))
            v->archive = false;
}
