// The script host's registration, its variable block and the helpers shared
// by the bindings; the standard functions (logging, texts, maths, vectors).
#include "duravo/script_bindings.h"

#include "core/handles.h"
#include "core/keys.h"
#include "core/log.h"
#include "core/random.h"
#include "duravo/scene.h"
#include "duravo/script_controller.h"
#include "duravo/script_headers.h"
#include "duravo/scvr/src/arena.h"
#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/scapi.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// ---------------------------------------------------------------------------
// The variable block
// ---------------------------------------------------------------------------

namespace {

// Script address of the host variable block. It stays 0 until ScriptHostVars allocates it, and
// stays 0 while allocation fails, so each later call tries again.
uint32_t g_varsAddress = 0;

// What the engine's globals held when the outermost call into scripts began.
struct EngineSnapshot {
    uint8_t keys[256];
    uint8_t prevkeys[256];
    int32_t mousex;
    int32_t mousey;
    int32_t save_enabled;
    int32_t menu_enabled;
};
// The block's values as CopyEngineIn left them, so CopyEngineOut can tell which fields a script
// wrote.
EngineSnapshot g_snapshot;
// Number of live ScriptCallScope objects. Only the step from 0 to 1 copies in, and only the step
// from 1 to 0 copies out.
int g_scopeDepth = 0;

// Fills the block from the engine globals, then records the block's own values (after the console
// masking) as the snapshot that CopyEngineOut compares against.
void CopyEngineIn()
{
    ScriptHostVariables* v = ScriptHostVars();
    if (!v)
        return;
    std::memcpy(v->keys, keys, sizeof v->keys);
    std::memcpy(v->prevkeys, prevkeys, sizeof v->prevkeys);
    // What is typed into the open console is text: scripts see the keyboard
    // up, as KeyPressed does.
    if (ConsoleTakesKeys())
        for (int i = 0; i < 256; ++i)
            if (IsKeyboardCode(i))
                v->keys[i] = v->prevkeys[i] = 0;
    v->mousex = mousex;
    v->mousey = mousey;
    v->save_enabled = save_enabled;
    v->menu_enabled = menu_enabled;
    // Taken from the block, not from the engine. A key held down while the console is open is 0 in
    // both the block and the snapshot, so unless a script sets it, CopyEngineOut leaves the
    // engine's pressed state alone.
    std::memcpy(g_snapshot.keys, v->keys, sizeof g_snapshot.keys);
    std::memcpy(g_snapshot.prevkeys, v->prevkeys, sizeof g_snapshot.prevkeys);
    g_snapshot.mousex = v->mousex;
    g_snapshot.mousey = v->mousey;
    g_snapshot.save_enabled = v->save_enabled;
    g_snapshot.menu_enabled = v->menu_enabled;
}

// Only what a script changed goes back, so engine code that ran inside the
// call (a nested host function) keeps its own changes.
template <class T>
void Back(T& engine, const T& script, const T& before)
{
    // Uses only operator==. Example: mousex was 100 at entry and a nested host function set the
    // engine's mousex to 120. If the script left the block at 100, nothing is written and the
    // engine keeps 120; if the script wrote 50, the engine gets 50.
    if (!(script == before))
        engine = script;
}

void CopyEngineOut()
{
    ScriptHostVariables* v = ScriptHostVars();
    if (!v)
        return;
    // Compared key by key, so a script that changes one key overwrites only that key in the
    // engine.
    for (int i = 0; i < 256; ++i) {
        Back(keys[i], v->keys[i], g_snapshot.keys[i]);
        Back(prevkeys[i], v->prevkeys[i], g_snapshot.prevkeys[i]);
    }
    Back(mousex, v->mousex, g_snapshot.mousex);
    Back(mousey, v->mousey, g_snapshot.mousey);
    Back(save_enabled, v->save_enabled, g_snapshot.save_enabled);
    Back(menu_enabled, v->menu_enabled, g_snapshot.menu_enabled);
}

} // namespace

// Allocates the block on the first call. gameDifficulty gets its default of 2 only at that
// allocation, never on later calls. The pointer is derived from the stored address on every call.
ScriptHostVariables* ScriptHostVars()
{
    if (!g_varsAddress) {
        g_varsAddress = scArenaAlloc(sizeof(ScriptHostVariables));
        if (!g_varsAddress) {
            WriteLog("Script host: no script memory for the host variables");
            return nullptr;
        }
        auto* v = scArenaGet<ScriptHostVariables>(g_varsAddress);
        v->gameDifficulty = 2;
    }
    return scArenaGet<ScriptHostVariables>(g_varsAddress);
}

uint32_t ScriptHostVarsAddress()
{
    // Called for its allocating side effect. The result is 0 when script memory could not supply
    // the block.
    ScriptHostVars();
    return g_varsAddress;
}

vec3_t& ScriptCameraBoxCenter()
{
    // Without a block, callers still get a writable vector, but scripts never see what is written
    // to it.
    static vec3_t fallback;
    ScriptHostVariables* v = ScriptHostVars();
    return v ? v->camera_box_center : fallback;
}

vec3_t& ScriptCameraBoxSize()
{
    static vec3_t fallback;
    ScriptHostVariables* v = ScriptHostVars();
    return v ? v->camera_box_size : fallback;
}

ScriptCallScope::ScriptCallScope()
{
    // The post-increment makes only the outermost scope copy in. A nested scope only moves the
    // depth from 1 to 2.
    if (g_scopeDepth++ == 0)
        CopyEngineIn();
}

ScriptCallScope::~ScriptCallScope()
{
    if (--g_scopeDepth == 0)
        CopyEngineOut();
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

void ScriptNotAvailable(const char* name)
{
    // Names already logged. A null name is treated as the empty name, so it is also reported once.
    static std::set<std::string> reported;
    if (reported.insert(name ? name : "").second)
        WriteLogParams("%s: not available yet", name ? name : "");
}

void ScriptHostError(const char* format, ...)
{
    // Messages longer than 511 characters are cut by vsnprintf.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // Passed through "%s" so that percent signs in the already formatted text are not read as
    // conversions again.
    scRuntime_Error("%s", text);
    g_scNativeFault = true;
}

namespace {

// An entry fresh from the map's operator[] is value-initialized: address 0, size 0. That makes the
// first call always allocate.
struct TextBlock {
    uint32_t address;
    uint32_t size;
};
std::map<std::pair<uint32_t, int>, TextBlock> g_texts;
// Size of g_texts at which the next ScriptTextFor first purges stale owners.
size_t g_textsPurgeAt = 64;

// Frees the blocks whose owner handle is no longer live, then moves the threshold. Example: 50
// entries survive, so the next purge comes at 100; with 10 survivors it stays at the floor of 64.
void PurgeStaleTexts()
{
    for (auto it = g_texts.begin(); it != g_texts.end();) {
        if (Handles().IsLive(it->first.first)) {
            ++it;
            continue;
        }
        scArenaFree(it->second.address);
        it = g_texts.erase(it);
    }
    g_textsPurgeAt = std::max<size_t>(64, g_texts.size() * 2);
}

} // namespace

uint32_t ScriptTextFor(uint32_t ownerHandle, int slot, const char* text)
{
    if (!text)
        text = "";
    // Includes the terminator: "abc" needs 4 bytes.
    const uint32_t need = uint32_t(std::strlen(text)) + 1;
    if (g_texts.size() >= g_textsPurgeAt)
        PurgeStaleTexts();
    TextBlock& block = g_texts[{ownerHandle, slot}];
    // Blocks only grow and are reused while the text fits. "abc" gets a 32-byte block; a later
    // 40-byte need replaces it with a 40-byte one.
    if (block.size < need) {
        scArenaFree(block.address);
        block.size = std::max<uint32_t>(need, 32);
        block.address = scArenaAlloc(block.size);
        // Size 0 keeps the entry from being reused with address 0, so the next call for this owner
        // and slot allocates again.
        if (!block.address) {
            block.size = 0;
            return 0;
        }
    }
    std::memcpy(scArenaPtr(block.address, need), text, need);
    return block.address;
}

// ---------------------------------------------------------------------------
// Formatting
// ---------------------------------------------------------------------------

namespace {

// Reads past the end yield 0 instead of touching memory beyond `count`.
struct WordReader {
    const uint32_t* words;
    uint32_t count;
    uint32_t pos = 0;
    uint32_t Next() { return pos < count ? words[pos++] : 0; }
    // The low word comes first: words {1, 2} give 0x0000000200000001.
    uint64_t Next64()
    {
        const uint64_t lo = Next();
        const uint64_t hi = Next();
        return lo | hi << 32;
    }
};

// Put always keeps one byte free for the terminator.
struct Output {
    char* out;
    size_t size; // at least 1
    size_t used = 0;
    void Put(char c)
    {
        if (used + 1 < size)
            out[used++] = c;
    }
    // Formats one value with a host format of our own making.
    template <class T>
    void Format(const std::string& conversion, T value)
    {
        if (used + 1 >= size)
            return;
        // snprintf returns the length it would have written, so `used` is advanced only by what
        // fit. Example: size 10, used 5, an 8-character value gives 4 characters and a NUL,
        // leaving used at 9.
        const int n = std::snprintf(out + used, size - used, conversion.c_str(), value);
        if (n > 0)
            used += std::min<size_t>(size_t(n), size - used - 1);
        out[used] = '\0';
    }
};

// Widths and precisions are cut to this: nothing longer fits any output.
constexpr int kMaxFieldWidth = 4096;

// Example: 100000 becomes 4096 and -5000 becomes -4096. A negative width from '*' keeps its
// left-justify meaning.
int ClampField(long long v) { return int(std::clamp<long long>(v, -kMaxFieldWidth, kMaxFieldWidth)); }

} // namespace

// Each spec is rebuilt into a host conversion from checked pieces only and given exactly one
// value. The script's format text never reaches snprintf itself.
int ScriptFormat(char* out, size_t outSize, const char* format, const uint32_t* words, uint32_t count)
{
    if (!out || outSize == 0)
        return 0;
    Output o{out, outSize};
    WordReader args{words, count};
    const char* f = format ? format : "";
    while (*f) {
        if (*f != '%') {
            o.Put(*f++);
            continue;
        }
        // Kept so that a spec which is not a conversion can be written out verbatim.
        const char* start = f++;
        if (*f == '%') {
            o.Put('%');
            ++f;
            continue;
        }
        std::string conversion = "%";
        while (*f && std::strchr("-+ #0", *f))
            conversion += *f++;
        if (*f == '*') {
            conversion += std::to_string(ClampField(int32_t(args.Next())));
            ++f;
        } else {
            long long w = 0;
            while (*f >= '0' && *f <= '9')
                w = std::min<long long>(w * 10 + (*f++ - '0'), kMaxFieldWidth);
            if (w)
                conversion += std::to_string(w);
        }
        if (*f == '.') {
            ++f;
            long long p = 0;
            if (*f == '*') {
                p = int32_t(args.Next());
                ++f;
            } else {
                while (*f >= '0' && *f <= '9')
                    p = std::min<long long>(p * 10 + (*f++ - '0'), kMaxFieldWidth);
            }
            // A negative precision from '*' is dropped, which printf treats as no precision given.
            if (p >= 0)
                conversion += "." + std::to_string(ClampField(p));
        }
        // Only the number of 'l's matters. "%ld" reads one word, "%lld" reads two; h and L are
        // dropped.
        int longs = 0;
        while (*f == 'h' || *f == 'l' || *f == 'L') {
            if (*f == 'l')
                ++longs;
            ++f;
        }
        const char conv = *f;
        if (conv == '\0') {
            // A lone '%' at the end is written as it stands.
            for (const char* p = start; p < f; ++p)
                o.Put(*p);
            break;
        }
        ++f;
        switch (conv) {
        case 'd':
        case 'i':
            if (longs >= 2)
                o.Format(conversion + "lld", static_cast<long long>(args.Next64()));
            else
                o.Format(conversion + "d", int32_t(args.Next()));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (longs >= 2)
                o.Format(conversion + "ll" + conv, static_cast<unsigned long long>(args.Next64()));
            else
                o.Format(conversion + conv, unsigned(args.Next()));
            break;
        case 'c':
            // Only the low byte of the word is printed.
            o.Format(conversion + "c", int(uint8_t(args.Next())));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': {
            // A double arrives as two words; its bit pattern is copied into `d` with memcpy.
            const uint64_t bits = args.Next64();
            double d;
            std::memcpy(&d, &bits, 8);
            o.Format(conversion + conv, d);
            break;
        }
        case 's': {
            const char* s = scArenaStr(args.Next());
            o.Format(conversion + "s", s ? s : "(null)");
            break;
        }
        case 'p':
            // Ignores the flags, width and precision parsed above and always prints eight hex
            // digits.
            o.Format(std::string("%08X"), unsigned(args.Next()));
            break;
        case 'n':
            // Would write the count through a script pointer: refused.
            args.Next();
            WriteLog("Script format: %n refused");
            break;
        default:
            // Not a conversion: written as it stands.
            for (const char* p = start; p < f; ++p)
                o.Put(*p);
            break;
        }
    }
    // Put and Format always keep `used` below `size`, so this terminator stays in bounds.
    o.out[o.used] = '\0';
    return int(o.used);
}

// ---------------------------------------------------------------------------
// Standard functions
// ---------------------------------------------------------------------------

uint64_t ScriptDestinationEnd(uint32_t address)
{
    // Walks from the running instance up through its parents. The self-parent check ends the walk
    // at an instance that is its own parent.
    for (const scInstance* inst = g_scActualInstance; inst; inst = inst->parent) {
        // Done in 64 bits so that data plus dataBytes cannot wrap. Example: data 0x1000, 0x200
        // bytes, address 0x1100 gives an end of 0x1200.
        if (address >= inst->data && uint64_t(address) < uint64_t(inst->data) + inst->dataBytes)
            return uint64_t(inst->data) + inst->dataBytes;
        if (inst->parent == inst)
            break;
    }
    if (const uint32_t size = scArenaBlockSize(address))
        return uint64_t(address) + size;
    return scArenaTop();
}

bool ScriptWriteText(uint32_t address, const char* text, uint64_t maxBytes)
{
    uint8_t* first = scArenaPtr(address, 1);
    if (!first || maxBytes == 0)
        return false;
    // One byte of `room` is kept for the terminator. Example: room 8 and an 11-character text copy
    // 7 characters and the NUL.
    const uint64_t room = std::min(ScriptDestinationEnd(address) - address, maxBytes);
    const size_t n = std::min<size_t>(std::strlen(text ? text : ""), size_t(room) - 1);
    // memmove, because the text may overlap the destination.
    std::memmove(first, text ? text : "", n);
    first[n] = 0;
    return true;
}

namespace {

// Largest text one call formats (a longer result is cut).
constexpr uint64_t kMaxFormatted = 64 * 1024;

void S_WriteLog(const char* text) { WriteLog(text); }

void S_WriteLogParams(const char* format, scVarArgs rest)
{
    // Log lines longer than 1023 characters are cut.
    char text[1024];
    ScriptFormat(text, sizeof text, format, rest.words, rest.count);
    WriteLog(text);
}

int32_t S_sprintf(scAddr buffer, const char* format, scVarArgs rest)
{
    // Only the first byte is checked here; how far the call may write comes from
    // ScriptDestinationEnd.
    uint8_t* first = scArenaPtr(buffer.address, 1);
    if (!first) {
        ScriptHostError("Invalid argument 1 in call of host function `sprintf'!\n");
        return 0;
    }
    const uint64_t room = std::min(ScriptDestinationEnd(buffer.address) - buffer.address, kMaxFormatted);
    // Formatted aside first: the format or an argument may lie in the
    // destination itself.
    std::vector<char> text(size_t(room) + 1);
    // Given `room` as the size, so at most room - 1 characters and a NUL are produced, and n + 1
    // bytes fit the destination. Example: room 16 and a 20-character result copy 15 characters and
    // return 15.
    const int n = ScriptFormat(text.data(), size_t(room), format, rest.words, rest.count);
    std::memcpy(first, text.data(), size_t(n) + 1);
    return n;
}

int32_t S_strcmp(const char* a, const char* b)
{
    // Reduced to -1, 0 or 1, whatever magnitude the library's strcmp returns.
    const int r = std::strcmp(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int32_t S_rand() { return EngineRand(); }

void V_Assign(vec3_t* v, float x, float y, float z)
{
    if (!v)
        return ScriptHostError("Invalid object in call of host function `vec3_t.Assign'!\n");
    v->Assign(x, y, z);
}

double V_Len(vec3_t* v)
{
    if (!v) {
        ScriptHostError("Invalid object in call of host function `vec3_t.Len'!\n");
        return 0.0;
    }
    return v->Len();
}

void V_normalize(vec3_t* v)
{
    if (!v)
        return ScriptHostError("Invalid object in call of host function `vec3_t.normalize'!\n");
    v->normalize();
}

vec3_t& V_fmul(vec3_t* v, float f)
{
    // Returned on a null object, so the caller still gets a valid reference after the error.
    static vec3_t dummy;
    if (!v) {
        ScriptHostError("Invalid object in call of host function `vec3_t.fmul'!\n");
        return dummy;
    }
    // Each product is computed in double and rounded to float once.
    v->x = float(double(v->x) * double(f));
    v->y = float(double(v->y) * double(f));
    v->z = float(double(v->z) * double(f));
    return *v;
}

} // namespace

void RegisterStandardBindings()
{
    scAdd_External_Symbol("WriteLog", &S_WriteLog);
    scAdd_External_Symbol("strcmp", &S_strcmp);
    scAdd_External_Symbol("WriteLogParams", &S_WriteLogParams);
    scAdd_External_Symbol("sprintf", &S_sprintf);
    // The unary + turns each captureless lambda into a plain function pointer for registration.
    scAdd_External_Symbol("sin", +[](double a) { return std::sin(a); });
    scAdd_External_Symbol("cos", +[](double a) { return std::cos(a); });
    scAdd_External_Symbol("acos", +[](double a) { return std::acos(a); });
    scAdd_External_Symbol("atan2", +[](double y, double x) { return std::atan2(y, x); });
    scAdd_External_Symbol("rand", &S_rand);
    scAdd_External_Symbol("fabs", +[](double a) { return std::fabs(a); });
    scAdd_External_Symbol("sqrt", +[](double a) { return std::sqrt(a); });

    scAdd_External_Symbol("vec3_t.Assign", &V_Assign);
    scAdd_External_Symbol("vec3_t.Len", &V_Len);
    scAdd_External_Symbol("vec3_t.normalize", &V_normalize);
    scAdd_External_Symbol("vec3_t.fmul", &V_fmul);
}

// ---------------------------------------------------------------------------
// Registration
// ---------------------------------------------------------------------------

namespace {

// Built on first use, so hooks can be added before this file's other statics are set up.
std::vector<void (*)()>& BindingHooks()
{
    static std::vector<void (*)()> hooks;
    return hooks;
}

} // namespace

void AddScriptBindingsHook(void (*hook)())
{
    if (!hook)
        return;
    // A linear scan keeps a hook from being added twice.
    for (auto h : BindingHooks())
        if (h == hook)
            return;
    BindingHooks().push_back(hook);
}

// The compiler and runtime are set up first, and the variable block is allocated before any group
// registers variables at offsets into it. The hooks run last, so their registrations win over
// earlier ones of the same name.
void RegisterScriptBindings()
{
    scInstall_Compiler();
    scInit();
    ScriptHostVars();
    RegisterScriptHeaders();
    RegisterStandardBindings();
    RegisterObjectBindings();
    RegisterGameBindings();
    RegisterInterfaceBindings();
    RegisterInputBindings();
    InstallScriptControllerMaker();
    for (auto hook : BindingHooks())
        hook();
}
