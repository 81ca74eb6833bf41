// The script language against Lua 5.4, side by side in one program: the same
// programs written in both languages (recursive fib(30), a sieve over a
// global array of 1,000,000 ints, one million calls from the script into the
// host, one million calls from the host into the script, building strings
// with the standard string class, counting words in a string-keyed table
// (the standard hashStr class), a loop over a character array, a loop over
// an array of structures, nested
// floating-point arithmetic, an event function called on each of 1,000
// instances as the scene does every frame), and the compile time of a script
// of N and of 4N lines. After the runs the ratios are
// printed: script time / Lua time for each program, and the 4N / N ratio of
// the compile times (which stays near 4 when compiling is linear).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "duravo/scvr/src/cc_compiler.h"
#include "duravo/scvr/src/check/bench_text.h"
#include "duravo/scvr/src/scvr.h"

namespace {

// Pairs of Google Benchmark runs time the same work in the script language and in Lua, and the
// times are turned into ratios at the end. S() and L() build all compiled scripts, instances and
// the Lua state the first time a benchmark asks for them. RegisterPair and the BENCHMARK macros
// register every run during static initialization, before main. Each run's CPU time is recorded by
// RatioReporter as it is reported, and main looks those times up by benchmark name. BenchHostAdd
// is the host function bound to the script's imported bench_host_add.
int32_t BenchHostAdd(int32_t a, int32_t b)
{
    return a + b;
}

// Lua side of the host call: luaL_checkinteger raises a Lua error if either argument is not an
// integer, and the return value 1 tells Lua that one result was pushed.
int LuaHostAdd(lua_State* L)
{
    const lua_Integer a = luaL_checkinteger(L, 1);
    const lua_Integer b = luaL_checkinteger(L, 2);
    lua_pushinteger(L, a + b);
    return 1;
}

// The `import` line names a host function, so "bench_host_add" must be added with
// scAdd_External_Symbol before this text is compiled. Only the exported names can be found with
// scGet_Symbol. primes(1000000) writes every element of the global sieve.
const char* kScript = R"(
import int bench_host_add(int a, int b);
int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }
int sieve[1000000];
int primes(int n) {
  int i; int j; int count = 0;
  for (i = 0; i < n; i++) sieve[i] = 1;
  for (i = 2; i < n; i++) {
    if (sieve[i]) {
      count++;
      for (j = i + i; j < n; j = j + i) sieve[j] = 0;
    }
  }
  return count;
}
int hostcalls(int n) { int i; int t = 0; for (i = 0; i < n; i++) t = bench_host_add(t, 1); return t; }
int event(int x) { return x + 1; }
export fib; export primes; export hostcalls; export event;
)";

// In wordcount_script the seed wraps as a 32-bit int, and v = (seed >> 16) & 1023 lies in 0..1023.
// Digits are written lowest first, so v = 305 gives "w503", and v = 0 gives just "w". Slot `at`
// keeps its key in keys[at * 16 .. at * 16 + 15], and 2048 slots of 16 bytes fill the 32768-byte
// array. At most 1,024 distinct words fit in 2,048 slots, so the probe loop always ends. Each of
// the n words adds one to a count, so the result is distinct * 100000 + n.
const char* kScriptMore = R"(
#include stdlib
int strings(int n) {
  int i; int t = 0;
  for (i = 0; i < n; i++) { string s = "item"; s = s + i; s += "-"; t = t + s.length(); }
  return t;
}
struct Body { int x; int y; int vx; int vy; };
Body bodies[1000];
int structs(int steps) {
  int i; int k; int t = 0;
  for (i = 0; i < 1000; i++) { bodies[i].x = i; bodies[i].y = 0; bodies[i].vx = i % 7 - 3; bodies[i].vy = 1; }
  for (k = 0; k < steps; k++)
    for (i = 0; i < 1000; i++) {
      bodies[i].x = bodies[i].x + bodies[i].vx;
      bodies[i].y = bodies[i].y + bodies[i].vy;
      if (bodies[i].x < 0) bodies[i].vx = -bodies[i].vx;
    }
  for (i = 0; i < 1000; i++) t = t + bodies[i].x + bodies[i].y;
  return t;
}
double floats(int n) {
  int i; double a = 0.0;
  for (i = 0; i < n; i++) a = a + ((i * 0.5 + 1.25) * (i - 3.5) / (i + 1.0)) - a * 0.001;
  return a;
}
char word[16];
// The same count in a table written in the script language itself: open
// addressing over fixed arrays, keys of up to 15 characters.
char keys[32768]; int counts[2048]; int used[2048];
int strhash(char* s) { int h = 0; while (*s) { h = h * 31 + *s; s++; } return h & 2047; }
int streq(char* a, char* b) { while (*a && *a == *b) { a++; b++; } return *a == *b; }
int wordcount_script(int n) {
  int i; int k; int v; int seed = 12345; int distinct = 0; int total = 0; int at; char* key;
  for (i = 0; i < 2048; i++) used[i] = 0;
  for (i = 0; i < n; i++) {
    seed = seed * 1103515245 + 12345;
    v = (seed >> 16) & 1023;
    word[0] = 'w'; k = 1;
    while (v) { word[k] = '0' + v % 10; v = v / 10; k++; }
    word[k] = 0;
    at = strhash(word);
    while (used[at] && !streq(keys + at * 16, word)) at = (at + 1) & 2047;
    if (!used[at]) { used[at] = 1; counts[at] = 0; key = keys + at * 16; for (k = 0; word[k]; k++) key[k] = word[k]; key[k] = 0; }
    counts[at]++;
  }
  for (i = 0; i < 2048; i++) if (used[i]) { distinct++; total = total + counts[i]; }
  return distinct * 100000 + total;
}
char text[4096];
int chars(int n) {
  int i; int k; int t = 0;
  for (i = 0; i < 4096; i++) text[i] = 'a' + i % 26;
  for (k = 0; k < n; k++)
    for (i = 0; i < 4096; i++) {
      if (text[i] == 'e') t++;
      text[i] = text[i] ^ 1;
    }
  return t;
}
export strings; export structs; export floats; export wordcount_script; export chars;
)";

// The count in the standard string-keyed table.
const char* kScriptHash = R"(
#include stdlib
int num(void* p) { return (int)p; }
char word[16];
int wordcount(int n) {
  hashStr h; int i; int k; int v; int seed = 12345; int distinct = 0; int total = 0; char* key;
  for (i = 0; i < n; i++) {
    seed = seed * 1103515245 + 12345;
    v = (seed >> 16) & 1023;
    word[0] = 'w'; k = 1;
    while (v) { word[k] = '0' + v % 10; v = v / 10; k++; }
    word[k] = 0;
    h[word] = (void*)(num(h[word]) + 1);
  }
  for (key = h.first(); key; key = h.next()) { distinct++; total = total + num(h.get(key)); }
  return distinct * 100000 + total;
}
export wordcount;
)";

// ON_TIME adds its argument to ticks and returns the running total, so the returned values keep
// growing from one benchmark iteration to the next.
const char* kScriptObject = R"(
int ticks;
int ON_TIME(int id) { ticks = ticks + id; return ticks; }
export ON_TIME;
)";

// Lua versions of the same programs, with arrays indexed from 0 like the script's. wordcount masks
// the seed to 32 bits and folds it into the signed range to copy the script's int wraparound. The
// & 1023 keeps only bits 16 to 25, which Lua's logical shift and an arithmetic shift leave alike,
// so both sides produce the same words. chars uses 97 and 101, the codes of 'a' and 'e', and ~ is
// Lua's xor. make_object gives each table its own ticks, and ON_TIME takes the table as self.
const char* kLua = R"(
function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
sieve = {}
function primes(n)
  local count = 0
  for i = 0, n - 1 do sieve[i] = 1 end
  for i = 2, n - 1 do
    if sieve[i] == 1 then
      count = count + 1
      for j = i + i, n - 1, i do sieve[j] = 0 end
    end
  end
  return count
end
function hostcalls(n) local t = 0 for i = 1, n do t = host_add(t, 1) end return t end
function event(x) return x + 1 end
function strings(n)
  local t = 0
  for i = 0, n - 1 do local s = "item" .. i; s = s .. "-"; t = t + #s end
  return t
end
function wordcount(n)
  local h = {}
  local seed = 12345
  for i = 1, n do
    seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
    if seed >= 0x80000000 then seed = seed - 0x100000000 end
    local v = (seed >> 16) & 1023
    local w = "w"
    while v ~= 0 do w = w .. (v % 10) v = v // 10 end
    h[w] = (h[w] or 0) + 1
  end
  local distinct, total = 0, 0
  for _, c in pairs(h) do distinct = distinct + 1 total = total + c end
  return distinct * 100000 + total
end
text = {}
function chars(n)
  local t = 0
  for i = 0, 4095 do text[i] = 97 + i % 26 end
  for k = 1, n do
    for i = 0, 4095 do
      if text[i] == 101 then t = t + 1 end
      text[i] = text[i] ~ 1
    end
  end
  return t
end
bodies = {}
function structs(steps)
  local t = 0
  for i = 0, 999 do bodies[i] = {x = i, y = 0, vx = i % 7 - 3, vy = 1} end
  for k = 1, steps do
    for i = 0, 999 do
      local b = bodies[i]
      b.x = b.x + b.vx
      b.y = b.y + b.vy
      if b.x < 0 then b.vx = -b.vx end
    end
  end
  for i = 0, 999 do t = t + bodies[i].x + bodies[i].y end
  return t
end
function floats(n)
  local a = 0.0
  for i = 0, n - 1 do a = a + ((i * 0.5 + 1.25) * (i - 3.5) / (i + 1.0)) - a * 0.001 end
  return a
end
function make_object()
  local o = {ticks = 0}
  function o.ON_TIME(self, id) self.ticks = self.ticks + id return self.ticks end
  return o
end
)";

// Returns null when compiling fails, after printing the compiler's message, so a broken script
// shows up as a skipped benchmark rather than a silent result.
scScript* CompileOrSay(const char* text)
{
    scScript* s = scCompile_Text(text);
    if (!s)
        std::fprintf(stderr, "script: %s\n", g_scErrorMsg);
    return s;
}

// Number of object-script instances and of Lua object tables, one of each per scene object.
constexpr int kObjects = 1000;

// Owns every compiled script and instance used by the script-side benchmarks. The instance
// pointers stay null if their script failed to compile.
struct Scvr {
    scScript* script = nullptr;
    scInstance* inst = nullptr;
    scScript* more = nullptr;
    scInstance* moreInst = nullptr;
    scScript* object = nullptr;
    scScript* hash = nullptr;
    scInstance* hashInst = nullptr;
    std::vector<scInstance*> objects;
    // The order matters here. The compiler is installed and initialised first, and the external
    // symbol is added before kScript, which imports it, is compiled. g_scStackSize is set before
    // each group of compiles: the three large scripts use 64000 and the object script uses 4000,
    // and the object script gets 1,000 instances.
    Scvr()
    {
        scInstall_Compiler();
        scInit();
        scAdd_External_Symbol("bench_host_add", &BenchHostAdd);
        g_scStackSize = 64000;
        script = CompileOrSay(kScript);
        more = CompileOrSay(kScriptMore);
        hash = CompileOrSay(kScriptHash);
        g_scStackSize = 4000;
        object = CompileOrSay(kScriptObject);
        inst = scCreate_Instance(script, "");
        moreInst = scCreate_Instance(more, "");
        hashInst = scCreate_Instance(hash, "");
        for (int i = 0; i < kObjects; ++i)
            objects.push_back(scCreate_Instance(object, ""));
    }
    // Every instance is freed before the script it was created from.
    ~Scvr()
    {
        for (scInstance* o : objects)
            scFree_Instance(o);
        scFree_Instance(hashInst);
        scFree_Instance(moreInst);
        scFree_Script(hash);
        scFree_Instance(inst);
        scFree_Script(object);
        scFree_Script(more);
        scFree_Script(script);
    }
    // Entry index of an exported function. RegisterPair treats a negative index as "no such
    // function".
    int Entry(const char* name) const { return scGet_Symbol(inst, name); }
    int MoreEntry(const char* name) const { return scGet_Symbol(moreInst, name); }
};

// L is created by the member initializer before the constructor body runs. Each make_object table
// is kept in the registry through luaL_ref, which holds it alive and gives an integer key for
// lua_rawgeti.
struct Lua {
    lua_State* L = luaL_newstate();
    std::vector<int> objects; // registry references
    Lua()
    {
        luaL_openlibs(L);
        lua_register(L, "host_add", &LuaHostAdd);
        if (luaL_dostring(L, kLua) != LUA_OK)
            std::fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        for (int i = 0; i < kObjects; ++i) {
            lua_getglobal(L, "make_object");
            lua_call(L, 0, 1);
            objects.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
        }
    }
    // Uses lua_tonumber, because floats returns a fractional value that lua_tointeger would turn
    // into 0.
    double CallDouble(const char* name, lua_Integer arg)
    {
        lua_getglobal(L, name);
        lua_pushinteger(L, arg);
        lua_call(L, 1, 1);
        const double r = lua_tonumber(L, -1);
        lua_pop(L, 1);
        return r;
    }
    ~Lua() { lua_close(L); }
    // Each call pops its result, so the stack stays the same size however many times it is called.
    lua_Integer Call(const char* name, lua_Integer arg)
    {
        lua_getglobal(L, name);
        lua_pushinteger(L, arg);
        lua_call(L, 1, 1);
        const lua_Integer r = lua_tointeger(L, -1);
        lua_pop(L, 1);
        return r;
    }
};

// The function-local static is built on first use, inside the first benchmark that needs it, and
// destroyed at program exit.
Scvr& S()
{
    static Scvr s;
    return s;
}

Lua& L()
{
    static Lua l;
    return l;
}

// One program in both languages: the function exported by one of the
// script's instances and Lua's global function of the same name, each called
// with `arg`, as BM_<name>_Scvr and BM_<name>_Lua.
bool RegisterPair(const std::string& name, scInstance* Scvr::*instance, const char* function, int arg)
{
    // The lambda copies the member pointer and the function name, and it reads S().*instance only
    // when the benchmark runs. That way nothing is compiled while benchmarks are being registered.
    benchmark::RegisterBenchmark(("BM_" + name + "_Scvr").c_str(), [=](benchmark::State& state) {
        scInstance* const inst = S().*instance;
        // A null instance (failed compile) and a missing export both end in SkipWithError, which
        // keeps the run's time out of the ratios.
        const int entry = inst ? scGet_Symbol(inst, function) : -1;
        if (entry < 0) {
            state.SkipWithError("the script has no instance or no such function");
            return;
        }
        for (auto _ : state)
            benchmark::DoNotOptimize(scCall_Instance(inst, entry, arg));
    })->Unit(benchmark::kMillisecond);
    // The Lua side calls the global function with the same name, through Lua::Call.
    benchmark::RegisterBenchmark(("BM_" + name + "_Lua").c_str(), [=](benchmark::State& state) {
        for (auto _ : state)
            benchmark::DoNotOptimize(L().Call(function, arg));
    })->Unit(benchmark::kMillisecond);
    return true;
}

// The bools exist only so that RegisterPair runs during static initialization. The names become
// BM_Fib30_Scvr and BM_Fib30_Lua, which main looks up for the ratios.
const bool g_fib = RegisterPair("Fib30", &Scvr::inst, "fib", 30);
const bool g_sieve = RegisterPair("Sieve1M", &Scvr::inst, "primes", 1000000);
const bool g_hostCalls = RegisterPair("HostCalls1M", &Scvr::inst, "hostcalls", 1000000);

// The entry is looked up once, outside the timed loop. Each call's result feeds the next call, so
// x ends at 1000000 after every iteration.
void BM_EventCalls1M_Scvr(benchmark::State& state)
{
    const int entry = S().Entry("event");
    scInstance* const inst = S().inst;
    for (auto _ : state) {
        int x = 0;
        for (int i = 0; i < 1000000; ++i)
            x = scCall_Instance(inst, entry, x);
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_EventCalls1M_Scvr)->Unit(benchmark::kMillisecond);

// Every call pays for the global lookup, the push, the call and the pop, which is the
// host-into-script cost being compared.
void BM_EventCalls1M_Lua(benchmark::State& state)
{
    lua_State* l = L().L;
    for (auto _ : state) {
        lua_Integer x = 0;
        for (int i = 0; i < 1000000; ++i) {
            lua_getglobal(l, "event");
            lua_pushinteger(l, x);
            lua_call(l, 1, 1);
            x = lua_tointeger(l, -1);
            lua_pop(l, 1);
        }
        benchmark::DoNotOptimize(x);
    }
}
BENCHMARK(BM_EventCalls1M_Lua)->Unit(benchmark::kMillisecond);

const bool g_strings = RegisterPair("Strings100K", &Scvr::moreInst, "strings", 100000);
// The script side uses hashStr from kScriptHash, and the Lua side uses the same wordcount as every
// other word-count run. Both return distinct * 100000 + n.
const bool g_wordCount = RegisterPair("WordCount100K", &Scvr::hashInst, "wordcount", 100000);

// There is no Lua twin for this run. main compares it with BM_WordCount100K_Lua, because both
// count the same words.
void BM_WordCountScriptTable100K_Scvr(benchmark::State& state)
{
    const int entry = S().MoreEntry("wordcount_script");
    for (auto _ : state)
        benchmark::DoNotOptimize(scCall_Instance(S().moreInst, entry, 100000));
}
BENCHMARK(BM_WordCountScriptTable100K_Scvr)->Unit(benchmark::kMillisecond);

// chars makes 100 passes over the 4,096 characters, and structs makes 200 steps over the 1,000
// bodies.
const bool g_chars = RegisterPair("Chars4096x100", &Scvr::moreInst, "chars", 100);
const bool g_structs = RegisterPair("Structs1000x200", &Scvr::moreInst, "structs", 200);

// floats returns a double, so it is called through scVCall_Instance2 with a 4-byte argument block.
// The result buffer holds two 32-bit words, the size of a double.
void BM_Floats1M_Scvr(benchmark::State& state)
{
    const int entry = S().MoreEntry("floats");
    for (auto _ : state) {
        uint32_t args[1] = {1000000};
        uint32_t result[2];
        scVCall_Instance2(S().moreInst, entry, -1, args, 4, result);
        benchmark::DoNotOptimize(result[0]);
    }
}
BENCHMARK(BM_Floats1M_Scvr)->Unit(benchmark::kMillisecond);

// Uses CallDouble because the result is not an integer.
void BM_Floats1M_Lua(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(L().CallDouble("floats", 1000000));
}
BENCHMARK(BM_Floats1M_Lua)->Unit(benchmark::kMillisecond);

// One frame of the scene: the event function of each of 1,000 objects.
void BM_Objects1000x100_Scvr(benchmark::State& state)
{
    // The entry of each instance is looked up before timing starts, so each iteration is only 100
    // frames of 1,000 calls.
    const std::vector<scInstance*>& objects = S().objects;
    std::vector<int> entries;
    for (scInstance* o : objects)
        entries.push_back(scGet_Symbol(o, "ON_TIME"));
    for (auto _ : state) {
        int t = 0;
        for (int frame = 0; frame < 100; ++frame)
            for (size_t i = 0; i < objects.size(); ++i)
                t += scCall_Instance(objects[i], entries[i], frame);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_Objects1000x100_Scvr)->Unit(benchmark::kMillisecond);

void BM_Objects1000x100_Lua(benchmark::State& state)
{
    lua_State* l = L().L;
    for (auto _ : state) {
        lua_Integer t = 0;
        for (int frame = 0; frame < 100; ++frame)
            for (int ref : L().objects) {
                // The object table is pushed, then its ON_TIME field. lua_insert moves the method
                // below the table, leaving the method with the table as self, then frame, ready
                // for the call with two arguments.
                lua_rawgeti(l, LUA_REGISTRYINDEX, ref);
                lua_getfield(l, -1, "ON_TIME");
                lua_insert(l, -2);
                lua_pushinteger(l, frame);
                lua_call(l, 2, 1);
                t += lua_tointeger(l, -1);
                // Only the result is left on the stack, because the table was used up as an
                // argument. The stack is therefore the same size after each object.
                lua_pop(l, 1);
            }
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_Objects1000x100_Lua)->Unit(benchmark::kMillisecond);

// A script of about `lines` lines: functions that call the one before,
// with locals, loops, a switch and a struct (the image checker compiles the
// same text).
std::string ScvrText(int lines)
{
    return scvrcheck::BenchText(lines);
}

std::string LuaText(int lines)
{
    // Each later function is eight lines and calls the function before it. n counts lines from 1
    // and grows by 8 per function, so 2000 gives 250 functions after f0 and 2,001 lines.
    std::string t = "function f0(a) return a end\n";
    int n = 1;
    for (int i = 1; n < lines; ++i) {
        const std::string f = "f" + std::to_string(i), g = "f" + std::to_string(i - 1);
        t += "function " + f + "(a)\n";
        t += "  local t = 0 local p = {}\n";
        t += "  for i = 0, a - 1 do t = t + " + g + "(i) end\n";
        t += "  if a == 1 then t = t + 1 elseif a == 2 then t = t - 1 else t = t * 2 end\n";
        t += "  p.x = t p.y = a\n";
        t += "  if t > 100 then return p.x + p.y end\n";
        t += "  return t + 1\nend\n";
        n += 8;
    }
    return t;
}

void BM_Compile_Scvr(benchmark::State& state)
{
    // The compiler is installed and initialised here as well, so this run works even if no earlier
    // benchmark has built S().
    scInstall_Compiler();
    scInit();
    const std::string text = ScvrText(int(state.range(0)));
    for (auto _ : state) {
        scScript* s = scCompile_Text(text.c_str());
        if (!s)
            state.SkipWithError(g_scErrorMsg);
        scFree_Script(s);
    }
    // Counting lines as items makes the reported rate lines compiled per second.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Compile_Scvr)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_Compile_Lua(benchmark::State& state)
{
    const std::string text = LuaText(int(state.range(0)));
    for (auto _ : state) {
        // A new state for every iteration makes Lua's time include creating and closing the state.
        // luaL_loadstring only compiles the chunk and does not run it.
        lua_State* l = luaL_newstate();
        if (luaL_loadstring(l, text.c_str()) != LUA_OK)
            state.SkipWithError(lua_tostring(l, -1));
        lua_close(l);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Compile_Lua)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Remembers the time of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // CPU time per iteration, in each run's unit (ms): the programs are
    // single-threaded, and CPU time stays fair on a loaded machine.
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the ratios take the medians.
        for (const Run& r : runs) {
            // Runs with no iterations are left out, so a skipped benchmark is missing from the
            // ratios instead of reporting zero.
            if (r.iterations <= 0)
                continue;
            // With repetitions, only the median aggregate is stored, under the run name without
            // the aggregate suffix. The single-run branch below stores under benchmark_name()
            // instead, such as "BM_Compile_Scvr/2000". Either way the keys match the names main
            // looks up.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median")
                    times[r.run_name.str()] = r.GetAdjustedCPUTime();
            } else if (r.repetitions <= 1) {
                times[r.benchmark_name()] = r.GetAdjustedCPUTime();
            }
        }
        // Passing the runs on to the console reporter keeps the usual table output.
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Removes the benchmark library's own flags from argc and argv before anything else reads
    // them.
    benchmark::Initialize(&argc, argv);
    // QEL_VCPU_PLAIN=1 measures the plain interpreter instead of the decoded form.
    if (const char* plain = std::getenv("QEL_VCPU_PLAIN"); plain && plain[0] && plain[0] != '0')
        vcpu_SetFastForm(false);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when either time is missing, for example after --benchmark_filter or a
    // skipped run, or when the denominator is not positive.
    auto ratio = [&](const char* title, const std::string& a, const std::string& b) {
        auto x = reporter.times.find(a), y = reporter.times.find(b);
        if (x == reporter.times.end() || y == reporter.times.end() || y->second <= 0)
            return;
        std::printf("%-40s %8.2f\n", title, x->second / y->second);
    };
    std::printf("\nRatios\n");
    ratio("fib(30)          script / Lua", "BM_Fib30_Scvr", "BM_Fib30_Lua");
    ratio("sieve 1,000,000  script / Lua", "BM_Sieve1M_Scvr", "BM_Sieve1M_Lua");
    ratio("1M host calls    script / Lua", "BM_HostCalls1M_Scvr", "BM_HostCalls1M_Lua");
    ratio("1M event calls   script / Lua", "BM_EventCalls1M_Scvr", "BM_EventCalls1M_Lua");
    ratio("strings 100,000  script / Lua", "BM_Strings100K_Scvr", "BM_Strings100K_Lua");
    ratio("word count 100,000 script / Lua", "BM_WordCount100K_Scvr", "BM_WordCount100K_Lua");
    ratio("word count, table in script / Lua", "BM_WordCountScriptTable100K_Scvr", "BM_WordCount100K_Lua");
    ratio("chars 4096x100   script / Lua", "BM_Chars4096x100_Scvr", "BM_Chars4096x100_Lua");
    ratio("structs 1000x200 script / Lua", "BM_Structs1000x200_Scvr", "BM_Structs1000x200_Lua");
    ratio("floats 1,000,000 script / Lua", "BM_Floats1M_Scvr", "BM_Floats1M_Lua");
    ratio("1,000 objects x 100 frames  script / Lua", "BM_Objects1000x100_Scvr", "BM_Objects1000x100_Lua");
    ratio("compile 2000 lines  script / Lua", "BM_Compile_Scvr/2000", "BM_Compile_Lua/2000");
    // Both operands come from the script's compile runs, with the 8000-line time divided by the
    // 2000-line time.
    ratio("compile 8000 / 2000 lines (script)", "BM_Compile_Scvr/8000", "BM_Compile_Scvr/2000");
    ratio("compile 8000 / 2000 lines (Lua)", "BM_Compile_Lua/8000", "BM_Compile_Lua/2000");
    benchmark::Shutdown();
    return 0;
}
