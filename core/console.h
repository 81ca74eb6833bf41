#pragma once
#include <cstdint>
#include <string>

// A named setting or command of the console. Records are never freed before
// the console itself, so users keep a pointer and read the value each time.
struct CZConsoleVar {
    enum Kind : uint32_t { Float = 0, String = 1, Command = 2 };

    std::string name;
    Kind kind = Float;
    float value = 0.0f;          // float variables
    std::string string;          // string variables
    void (*handler)() = nullptr; // commands
    bool modified = false;       // set on every assignment; users clear it
    bool archive = false;        // written to "qel.cfg"
    std::string description;
    CZConsoleVar* next = nullptr;
};

// The one console, `g_Console`. Its C++ constructor does nothing, so the
// global exists from static initialisation on; the program's start-up calls
// Construct() explicitly before it builds the scene (the classic constructor's
// work: program folder and every command and variable), and Destruct() at the
// end.
class CZConsole {
public:
    CZConsole() = default;
    ~CZConsole();
    void Construct();
    void Destruct();
    CZConsole(const CZConsole&) = delete;
    CZConsole& operator=(const CZConsole&) = delete;

    void AddCommand(const char* name, void (*handler)(), const char* description);
    CZConsoleVar* AddFloatVar(const char* name, float value, const char* description);
    CZConsoleVar* AddStringVar(const char* name, const char* value, const char* description);

    CZConsoleVar* FindVar(const char* name) const;
    CZConsoleVar* Variables() const { return m_vars; }

    // Float value of a variable, 0 when it does not exist.
    float GetFloat(const char* name) const;
    void SetFloat(const char* name, float value);

    // Appends a line to the scroll-back (printf-style).
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A timed notification line over the game: colour 0 white, 1 yellow,
    // 2 red, 3 black (printf-style).
    void Notify(int colour, const char* format, ...) __attribute__((format(printf, 3, 4)));

    // Input from the window procedure: a virtual-key code (isKey true, from
    // WM_KEYDOWN) or a typed character (isKey false, from WM_CHAR). True when
    // the console took the input.
    bool OnKey(uint32_t code, bool isKey);

    // Folder of the running program: where "qel.cfg" lives and the default of
    // `base_dir`.
    const std::string& ProgramFolder() const { return m_programFolder; }

    // Called by the "quit" command; the shell installs its CloseApp here.
    void (*closeApp)() = nullptr;

private:
    CZConsoleVar* Insert(CZConsoleVar* record);
    void RegisterDefaults();

    CZConsoleVar* m_vars = nullptr;
    std::string m_programFolder;
};

extern CZConsole g_Console;
