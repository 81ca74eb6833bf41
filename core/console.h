#pragma once
// The console: the engine's settings store (console variables), its command
// line on a sliding overlay with a scroll-back, timed coloured notices over the
// game, and the bitmap text drawing that the overlay and the scene use.
//
// Drawing goes through a small interface (CZConsoleRenderer, console_draw.h)
// so that all of the layout logic runs without a GL context.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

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

// A float setting as an integer: truncated toward zero and clamped to
// [low, high]; NaN gives 0 (or the bound nearest to it). Settings come from "qel.cfg", the console
// line and scripts, so any float may stand there (1e38, nan): never convert
// one with a plain cast.
int32_t SettingToInt(float value, int32_t low = INT32_MIN, int32_t high = INT32_MAX);

// What the commands that act on the scene need from it. The scene fills these
// in when it starts; a command whose hook is missing does nothing more than
// its checks and messages.
struct CZConsoleSceneHooks {
    // "screenshot" and the SCREENSHOT key: take a screenshot at the end of the
    // frame.
    void (*requestScreenshot)() = nullptr;
    // "video": toggle capturing every frame.
    void (*toggleVideo)() = nullptr;
    // "map": SCENE.Delete with a class mask, then SCENE.Load of a scene file
    // (the load itself happens at the next message dispatch).
    void (*deleteObjects)(uint32_t classMask) = nullptr;
    void (*loadScene)(const char* fileName) = nullptr;
    // "spawn": clone the pool object of that name into the dynamic objects
    // (SCENE.CloneObject with 1) and move the clone to the camera position
    // minus (0, 0, 50). False when there is no such pool object.
    bool (*spawnItem)(const char* poolObjectName) = nullptr;
};

class CZConsoleRenderer;

// The one console, `g_Console`. Its C++ constructor does nothing, so the
// global exists from static initialisation on; the program's start-up calls
// Construct() explicitly before it builds the scene (program folder and every
// command and variable), and Destruct() at the end, which writes "qel.cfg"
// first.
class CZConsole {
public:
    // Fixed sizes of the input line, the tokens and formatted texts. Longer
    // input is refused, longer tokens are cut, further tokens are dropped and
    // longer formatted texts are cut.
    static constexpr int kInputSize = 64;        // 63 characters and the end mark
    static constexpr int kMaxTokens = 8;         // the name and 7 arguments
    static constexpr int kTextSize = 1024;       // Print and Notify
    static constexpr int kConfigLineSize = 1024; // lines of "qel.cfg"
    // A token holds a whole configuration line, so that every value
    // SaveConfig writes (a long `base_dir` path above all) reads back whole.
    static constexpr int kTokenSize = kConfigLineSize;
    // Overlay geometry, in the virtual 1024 x 768 screen.
    static constexpr int kOverlayHeight = 388;
    static constexpr int kCharSize = 16;
    // Notices stay this long (ms), and at most this many are drawn.
    static constexpr uint32_t kNoticeLifetime = 2000;
    static constexpr int kMaxNoticesDrawn = 48;

    CZConsole() = default;
    ~CZConsole();
    CZConsole(const CZConsole&) = delete;
    CZConsole& operator=(const CZConsole&) = delete;

    // The classic constructor's work: clears everything, finds the program
    // folder (the executable's folder unless one is given) and registers every
    // command and variable.
    void Construct(const std::string& programFolder = {});
    // The classic destructor's work: writes "qel.cfg" (unless told not to),
    // then frees the lines, notices and records.
    void Destruct(bool saveConfig = true);
    bool Constructed() const { return m_vars != nullptr; }

    // ---- Registration and lookup --------------------------------------
    void AddCommand(const char* name, void (*handler)(), const char* description);
    CZConsoleVar* AddFloatVar(const char* name, float value, const char* description);
    CZConsoleVar* AddStringVar(const char* name, const char* value, const char* description);

    CZConsoleVar* FindVar(const char* name) const;
    // Exact or prefix lookup, starting at the completion cursor when one is
    // set (see the Tab completion).
    CZConsoleVar* FindVarEx(const char* name, bool prefix) const;
    CZConsoleVar* Variables() const { return m_vars; }

    // Float value of a variable, 0 when it does not exist.
    float GetFloat(const char* name) const;
    void SetFloat(const char* name, float value);

    // ---- Text output --------------------------------------------------
    // Appends a line to the scroll-back (printf-style).
    void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A timed notification line over the game: colour 0 white, 1 yellow,
    // 2 red, 3 black (printf-style). Safe from the sound watchdog thread.
    void Notify(int colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The i-th scroll-back line from the first, nullptr past the end.
    const char* GetLine(int i) const;
    int LineCount() const { return int(m_lines.size()); }
    // Number of lines above and including the bottom-most line shown.
    int View() const { return m_view; }

    // ---- Input and execution ------------------------------------------
    // Input from the window procedure: a virtual-key code (isKey true, from
    // WM_KEYDOWN) or a typed character (isKey false, from WM_CHAR). True when
    // the console took the input.
    bool OnKey(uint32_t code, bool isKey);
    // Opens or closes the overlay (only while `n_enableconsole` is set).
    void Toggle();
    // Runs one line: a command, a variable query or an assignment.
    void Execute(const char* line);
    // The line being executed: number of arguments after the name (-1 for an
    // empty line) and its tokens (token 0 is the name; "" past the end).
    int ArgumentCount() const { return m_argc; }
    const char* Token(int i) const { return i >= 0 && i < kMaxTokens ? m_tokens[i] : ""; }
    const char* Input() const { return m_input; }

    // Overlay state: visible while any part is shown; slide state +1 opening,
    // -1 closing, 0 at rest; slide position 0..388.
    bool Visible() const { return m_visible; }
    int SlideState() const { return m_slideState; }
    int SlidePosition() const { return m_slidePosition; }

    // ---- Key bindings and "qel.cfg" (keys.cpp, config_file.cpp) --------
    void SetDefaultBindings();
    // Reads "qel.cfg" from the program folder (defaults when it is missing),
    // then moves into `base_dir` and registers it as a file-system source.
    void LoadConfig();
    // Writes "qel.cfg" atomically; false when it could not be written.
    bool SaveConfig();
    // Executes the lines of a configuration text (LF ends a line, CR is
    // dropped, over-long lines are cut).
    void ExecuteConfigText(const char* data, size_t size);

    // ---- Drawing (console_draw.cpp) ------------------------------------
    // 2D set-up for console and overlay text; loads the textures and the
    // glyph widths on first use.
    void BeginDraw();
    // Once per frame: the screenshot key, the notices (only while the scene
    // draws its interface) and the overlay. Times are the scene's frame times
    // in ms.
    void Draw(uint32_t frameTime, uint32_t previousFrameTime, bool drawInterface);
    // Draws the notices (at most 48, top down) and removes those older than
    // 2000 ms at `now` after drawing them; Draw calls it with the frame clock.
    void DrawNotices(uint32_t now);
    int NoticeCount() const;
    // The text of notice i (0 the oldest shown), empty beyond the last.
    std::string NoticeText(int i) const;
    // Fixed-pitch text with "con_font".
    void DrawText(float x, float y, float size, const char* text);
    // Proportional text with "lettera": alignment 0 left, 1 right, 2 centre;
    // a positive wrap width breaks lines; a positive line limit caps them.
    // Returns the number of lines used (at least 1).
    int DrawTextBox(float x, float y, float size, const char* text, int alignment, float wrapWidth,
                    int lineLimit);
    // Width of a text in the proportional font at a size.
    float TextWidth(const char* text, float size) const;
    const uint8_t* GlyphWidths() const { return m_glyphWidths; }
    void SetGlyphWidths(const uint8_t widths[256]);

    // Folder of the running program: where "qel.cfg" lives and the default of
    // `base_dir`.
    const std::string& ProgramFolder() const { return m_programFolder; }

    // ---- Hooks filled by other subsystems -------------------------------
    // Called by the "quit" command; the shell installs its CloseApp here.
    void (*closeApp)() = nullptr;
    // The scene's side of "screenshot", "video", "map" and "spawn".
    CZConsoleSceneHooks scene;

private:
    struct Line {
        std::string text;
        bool echo = false;
    };
    struct Notice {
        std::string text;
        uint32_t time = 0;
        int colour = 0;
    };

    CZConsoleVar* Insert(CZConsoleVar* record);
    void RegisterDefaults();
    void AddLine(const char* text, bool echo);
    CZConsoleVar* CompleteInput();
    void HistoryUp();
    void HistoryDown();
    void ClearState();

    // The console's own commands.
    static void CmdQuit();
    static void CmdHelp();
    static void CmdScreenshot();
    static void CmdVideo();
    static void CmdMap();
    static void CmdSpawn();

    // Drawing helpers (console_draw.cpp).
    void DrawLine(int row, const char* text, bool cursor);
    void DrawOverlay();

    int m_view = 0;
    std::vector<Line> m_lines;
    char m_input[kInputSize] = {};
    CZConsoleVar* m_conSpeed = nullptr;
    int m_slideState = 0;
    uint32_t m_background = 0, m_font = 0, m_propFont = 0;
    bool m_texturesLoaded = false;
    uint8_t m_glyphWidths[256] = {};
    bool m_blink = false;
    uint32_t m_lastBlink = 0;
    // The clock notices age by: the frame clock of the last drawn frame (with a
    // fixed step it runs by frames), the real clock before the first frame.
    uint32_t m_noticeClock = 0;
    bool m_noticeClockSet = false;
    bool m_screenshotLatch = false;
    int m_historyCursor = -1;
    CZConsoleVar* m_completion = nullptr;
    std::deque<Notice> m_notices;
    CZConsoleVar* m_vars = nullptr;
    bool m_visible = false;
    int m_argc = -1;
    char m_tokens[kMaxTokens][kTokenSize] = {};
    std::string m_programFolder;
    int m_slidePosition = 0;
    CZConsoleVar* m_baseDir = nullptr;
    CZConsoleVar* m_enableConsole = nullptr;
};

extern CZConsole g_Console;

// Takes the next token of a console line from *position: a quoted token runs
// to the next double quote (quotes not included), any other token to the next
// blank or tab. The separator and the blanks after it are stepped over. An
// empty token leaves the position alone. A token longer than outSize - 1
// characters is cut (the position still moves past all of it).
void ConsoleNextToken(const char* line, char* out, size_t outSize, int* position);
