// The host functions and variables the headers declare: every declaration
// matches a registration of the same argument size, the typed thunks pass
// ints, doubles, vectors by value, references, objects and struct results,
// the formatting functions walk their formats themselves, and the small host
// functions of the script host behave as the headers promise.

#include "duravo/tests/script_test_fixture.h"

#include "core/console.h"
#include "core/keys.h"
#include "core/random.h"
#include "duravo/scene.h"
#include "duravo/script_headers.h"
#include "duravo/scvr/src/arena.h"
#include "render/renderer.h"
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace script_test;

namespace {

// ---- formatting without scripts ------------------------------------------------

std::vector<uint32_t> Words(std::initializer_list<uint32_t> w) { return std::vector<uint32_t>(w); }

// Splits a double into its two 32-bit words in memory order, the form in which the formatter takes
// a double from the argument words.
void PushDouble(std::vector<uint32_t>& w, double d)
{
    uint32_t two[2];
    std::memcpy(two, &d, 8);
    w.push_back(two[0]);
    w.push_back(two[1]);
}

// Formats into a buffer of size bytes and checks that the returned count equals the length
// actually written, so cut output reports its cut length: "0123456789" into 5 bytes gives 4.
std::string Format(const char* format, const std::vector<uint32_t>& words, size_t size = 256)
{
    std::vector<char> out(size);
    const int n = ScriptFormat(out.data(), out.size(), format, words.data(), uint32_t(words.size()));
    EXPECT_EQ(size_t(n), std::strlen(out.data()));
    return out.data();
}

} // namespace

TEST(ScriptFormat, WalksTheFormatOverTheArgumentWords)
{
    // The text lives in script memory, so %s receives its script address rather than a host
    // pointer.
    const uint32_t text = scArenaStrDup("abc");
    std::vector<uint32_t> dbl;
    PushDouble(dbl, 2.5);
    PushDouble(dbl, 2.5);
    struct Case {
        const char* format;
        std::vector<uint32_t> words;
        const char* expect;
    };
    // A double spans two words, so -7 takes word 0, 0.125 words 1 and 2, the text address word 3
    // and 'Q' word 4.
    std::vector<uint32_t> mixed = {uint32_t(-7)};
    PushDouble(mixed, 0.125);
    mixed.push_back(text);
    mixed.push_back('Q');
    // %lld reads two words, low first: 0xFFFFFFFF and 0x7FFFFFFF make 0x7FFFFFFFFFFFFFFF, printed
    // as 9223372036854775807.
    std::vector<uint32_t> wide = {0xFFFFFFFFu, 0x7FFFFFFFu};
    // In "%*d|%.*s" the width 6 and the precision 2 are taken from the words too, so 12 is padded
    // to six places and "abc" cut to "ab".
    const Case cases[] = {
        {"plain", {}, "plain"},
        {"%d|%i|%u", Words({uint32_t(-1), 5, uint32_t(-1)}), "-1|5|4294967295"},
        {"%x %X %o %5d|%-4d|%04d", Words({255, 255, 8, 42, 7, 9}), "ff FF 10    42|7   |0009"},
        {"%.1f %e", dbl, "2.5 2.500000e+00"},
        {"%d %.3f %s %c", mixed, "-7 0.125 abc Q"},
        {"%*d|%.*s", Words({6, 12, 2, text}), "    12|ab"},
        {"%lld", wide, "9223372036854775807"},
        {"%ld %hd", Words({3, 4}), "3 4"},
        {"100%%", {}, "100%"},
        {"%s", Words({0}), "(null)"},   // a null text
        {"%s", Words({12}), "(null)"},  // an address below script memory
        {"%d %d", Words({1}), "1 0"},   // missing words count as 0
        {"%p", Words({0x10020}), "00010020"},
        {"%y %", Words({1}), "%y %"},   // no conversion: written as it stands
        {"a%nb", Words({text}), "ab"},  // %n writes nothing anywhere
    };
    for (const Case& c : cases)
        EXPECT_EQ(Format(c.format, c.words), c.expect) << c.format;
    // The text at `text` was not touched by %n.
    EXPECT_STREQ(scArenaStr(text), "abc");
    scArenaFree(text);
}

TEST(ScriptFormat, OutputIsBoundedByTheDestination)
{
    // 8 bytes hold seven characters and the NUL, so the second text is lost after the dash.
    EXPECT_EQ(Format("%s-%s", Words({0, 0}), 8), "(null)-");
    EXPECT_EQ(Format("0123456789", {}, 5), "0123");
    EXPECT_EQ(Format("%d", Words({123456}), 4), "123");
    // Widths and precisions are cut, not honoured to the end of memory.
    const std::string big = Format("%999999999d|%.999999999f", Words({1, 0, 0}), 100000);
    EXPECT_LE(big.size(), 2 * 4096 + 16u);
    // A one-byte buffer holds only the NUL.
    EXPECT_EQ(Format("x", {}, 1), "");
    char one = 'z';
    // A zero-sized buffer is not written at all and yields 0.
    EXPECT_EQ(ScriptFormat(&one, 0, "abc", nullptr, 0), 0);
    EXPECT_EQ(one, 'z');
}

// ---- the headers against the registrations -------------------------------------------

namespace {

// One imported function of a header: the struct it was declared in, its name and its raw parameter
// text.
struct Declaration {
    std::string owner; // struct name, "" for a free function
    std::string name;
    std::string params;
};

// The imported functions and variables of a header text.
void ReadHeader(const char* text, std::vector<Declaration>& functions, std::vector<std::string>& variables)
{
    // A struct line sets the owner of the following imports until a line beginning "};"; imports
    // with parentheses are functions, the rest variables with an optional array size. For "import
    // int F(int b, double& r);" the name is F, the last word before the parenthesis, and the
    // parameters run to the last closing parenthesis.
    static const std::regex structStart(R"(^\s*struct\s+(\w+)\s*\{)");
    static const std::regex structEnd(R"(^\s*\};)");
    static const std::regex function(R"(^\s*import\s+[\w\s\*&]*?\b(\w+)\s*\((.*)\)\s*;)");
    static const std::regex variable(R"(^\s*import\s+[\w\s\*]+?\b(\w+)\s*(\[\d+\])?\s*;)");
    std::istringstream in(text);
    std::string line, owner;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, structStart))
            owner = m[1];
        else if (std::regex_search(line, m, structEnd))
            owner.clear();
        else if (std::regex_search(line, m, function))
            functions.push_back({owner, m[1], m[2]});
        else if (std::regex_search(line, m, variable))
            variables.push_back(m[1]);
    }
}

// Strips blanks and tabs from both ends; an all-blank string becomes empty.
std::string Trim(std::string s)
{
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// An argument of the declared type, from the locals of the generated
// function.
std::string ArgumentFor(std::string param)
{
    // A default value after "=" is dropped before the type is read.
    param = Trim(param.substr(0, param.find('=')));
    // An empty parameter list or "..." adds no argument, so variadic functions are called with
    // their fixed parameters only.
    if (param.empty() || param == "...")
        return {};
    // Drop the parameter's name.
    static const std::regex named(R"(^(.*[\w\*&\s])\s*\b([A-Za-z_]\w*)$)");
    std::smatch m;
    std::string type = param;
    if (std::regex_match(param, m, named)) {
        const std::string last = m[2];
        // When the last word is a type word, as in "const float", the parameter has no name and
        // the whole text is its type.
        if (last != "int" && last != "float" && last != "double" && last != "bool" && last != "char" &&
            last != "vec3_t" && last != "message")
            type = Trim(m[1]);
    }
    // Blanks are removed, so "const char *" and "const char*" both become "constchar*".
    type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
    // References and vectors name the locals v, d, i, f and m that the generated function
    // declares, so each reference binds to an object of the right type.
    if (type == "vec3_t" || type == "vec3_t&")
        return "v";
    if (type == "double&")
        return "d";
    if (type == "int&")
        return "i";
    if (type == "float&")
        return "f";
    if (type == "message&")
        return "m";
    if (type == "char*" || type == "constchar*")
        return "\"x\"";
    if (type == "int*" || type == "constint*")
        return "&i";
    // Any other pointer gets a null cast to its type.
    if (type.back() == '*')
        return "(" + type + ")0";
    if (type == "float" || type == "double" || type == "constfloat")
        return "0.5";
    return "1";
}

// Names the headers declare on purpose without a host function (and the two
// the shell registers itself).
const std::set<std::string>& Unbound()
{
    // The test expects none of these to be registered.
    static const std::set<std::string> names = {
        "srand", "SKEL_ANI.SetFrameRate", "SKEL_ANI.GetFrameRate", "SKEL_ANI.GetFrames", "SKEL_ANI.GetCurFrame",
        "SKEL_ANI.GetLastTime", "SKEL_ANI.GetFrameTime", "SKEL_ANI.GetHalf", "SKEL_ANI.SetNotifyObj", "Dialog",
        "Speech", "SpeechAboutPers", "ObjectSpeech", "ObjectUseSpeech", "CombineSpeech", "WrongSpeech",
        "GetSysTime", "ShakeCamera", "SectantDialog", "Scetch", "Visible", "ObjClass", "ActivateRespawn",
        "CloneAt", "OpenDoor", "SetActionIcon", "PickupItem", "SetTextMessage", "SetTextHelp", "PlayDialog",
        "SwitchAnimaState", "CreateAnimation", "move2selected", "get_weapon_price", "get_weapon_name",
        "get_gang_name", "set_gang_name", "get_car_price", "get_car_name", "CloseApp", "ShellExecute",
    };
    return names;
}

// Names the scene elements register on top of these bindings (their own
// tests check them against the header).
const std::set<std::string>& RegisteredByElements()
{
    // These are skipped whatever their registration.
    static const std::set<std::string> names = {
        "TEXT_WINDOW.SetActive",  "TEXT_WINDOW.SetTransparency", "TEXT_WINDOW.SetEnable",
        "TEXT_WINDOW.SetText",    "TEXT_WINDOW.SetColor",        "TEXT_WINDOW.GetCharSize",
        "TEXT_WINDOW.GetTransparency", "TextWindowCreate",       "TextWindowCreateTransp",
        "IFPlane.SetEnable",      "CreateIFPlane",
        "CreateAVIPlane",         "FRPlane.SetFaceCode",         "FRPlane.Generate",
        "LIGHT_SOURCE.SetColor",  "LIGHT_SOURCE.SetDirection",   "LIGHT_SOURCE.SetPosition",
        "LIGHT_SOURCE.SetRadius", "LIGHT_SOURCE.SetSpreadAngle", "LIGHT_SOURCE.GetColor",
        "LIGHT_SOURCE.GetDirection", "LIGHT_SOURCE.GetPosition", "LIGHT_SOURCE.GetRadius",
        "LIGHT_SOURCE.GetSpreadAngle", "FLARE.SetEnabled",       "FLARE.GetEnabled",
        "PART_EMITTER.Reset",     "PART_EMITTER.SetNeedPart",
        // The animation library's.
        "FACE_ANI.SetTrack",      "FACE_ANI.Play",               "FACE_ANI.Stop",
        "FREE_ANI.SetTargetState", "FREE_ANI.SetNotifyObj",      "FREE_ANI.SetTargetForward",
        // The physics library's.
        "RAGDOLL_ANI.SetPhysicsState",
        // The ground effects'.
        "PutMarkAtDirection",
    };
    return names;
}

// Names whose host functions the game layer registers: it links above this
// library, and the program registers them after the standard bindings.
const std::set<std::string>& GameLayer()
{
    // Declared in the headers, but expected to be unregistered at this level.
    static const std::set<std::string> names = {"LoadPathMap", "GroundMouseOver", "Tutorial", "MakeAvailTutorial",
                                                  "SPrepare"};
    return names;
}

} // namespace

TEST_F(ScriptTest, EveryDeclarationMatchesARegistrationOfItsSize)
{
    REQUIRE_SCRIPT_COMPILER();
    std::vector<Declaration> functions;
    std::vector<std::string> variables;
    for (const char* h : {kScriptHeaderDuravo, kScriptHeaderInput, kScriptHeaderSound})
        ReadHeader(h, functions, variables);
    // More than 200 parsed functions shows the patterns matched the headers at all.
    ASSERT_GT(functions.size(), 200u);

    // One call of every declared function, in a function nobody runs.
    std::set<std::string> owners;
    std::string body;
    for (const Declaration& f : functions) {
        // The parameter text is split at each comma and one argument built per piece; for "(int n,
        // vec3_t& p = v0)" the call gets "1, v".
        std::string args;
        std::string rest = f.params;
        size_t at = 0;
        while (true) {
            const size_t comma = rest.find(',', at);
            const std::string a = ArgumentFor(rest.substr(at, comma == std::string::npos ? std::string::npos
                                                                                         : comma - at));
            if (!a.empty())
                args += (args.empty() ? "" : ", ") + a;
            if (comma == std::string::npos)
                break;
            at = comma + 1;
        }
        // A method is called through a global pointer named p_ plus its struct's name, declared
        // once per struct below.
        if (!f.owner.empty()) {
            owners.insert(f.owner);
            body += "    p_" + f.owner + "->" + f.name + "(" + args + ");\n";
        } else {
            body += "    " + f.name + "(" + args + ");\n";
        }
    }
    std::string text = "#include duravo\n#include input\n#include sound\n";
    for (const std::string& o : owners)
        text += o + "* p_" + o + ";\n";
    // never() declares the locals the arguments refer to; it is only compiled, never run, so the
    // null and made-up arguments never reach a host function.
    text += "void never()\n{\n    vec3_t v; double d; int i; float f; message m;\n" + body + "}\n";
    for (const std::string& v : variables)
        text += "int use_" + v + "() { return (int)&" + v + "; }\n";

    scScript* image = scCompile_Text(text.c_str());
    // On failure the compiler's message and the offending line are shown.
    ASSERT_NE(image, nullptr) << g_scErrorMsg << "\n> " << g_scErrorLine;

    std::set<std::string> seen;
    int functionsChecked = 0, variablesChecked = 0;
    for (const scImportEntry& e : image->imports) {
        seen.insert(e.name);
        // word receives the symbol's value: an address in script memory for a variable, otherwise
        // what scFind_Host_Function looks up.
        uint32_t word = 0;
        const bool registered = scFind_External_Symbol(e.name.c_str(), &word);
        if (Unbound().count(e.name)) {
            EXPECT_FALSE(registered) << e.name << " should have no host function";
            continue;
        }
        if (RegisteredByElements().count(e.name))
            continue;
        if (GameLayer().count(e.name)) {
            EXPECT_FALSE(registered) << e.name << " is the game layer's; no stand-in may stay here";
            continue;
        }
        ASSERT_TRUE(registered) << e.name << " is declared but not registered";
        // e.second holds the bytes the declaration passes, with 0xFFFFFFFF marking a variable,
        // whose word must be four bytes of script memory and no host function.
        if (e.second == 0xFFFFFFFFu) {
            EXPECT_EQ(scFind_Host_Function(word), nullptr) << e.name << " is a variable";
            EXPECT_NE(scArenaPtr(word, 4), nullptr) << e.name << " lies outside script memory";
            ++variablesChecked;
            continue;
        }
        const scHostFunction* fn = scFind_Host_Function(word);
        ASSERT_NE(fn, nullptr) << e.name;
        // A variadic host function takes at least its fixed words, so the declaration may pass
        // more; a fixed one must pass exactly fn->words times 4 bytes, for instance 12 for three
        // words.
        if (fn->variadic)
            EXPECT_GE(e.second, fn->words * 4) << e.name;
        else
            EXPECT_EQ(e.second, fn->words * 4) << e.name << " declared with " << e.second << " bytes";
        ++functionsChecked;
    }
    scFree_Script(image);
    // 131 functions and 11 variables of the host, all of them used above (and
    // the 38 functions of the scene elements, the animation and physics
    // libraries, the ground effects and the game layer's); the camera
    // box variables are declared by the scripts that want them.
    EXPECT_EQ(functionsChecked, 131);
    EXPECT_EQ(variablesChecked, 11);
    // The camera box variables are registered though no header declares them, each with room for a
    // vec3_t.
    for (const char* name : {"camera_box_center", "camera_box_size"}) {
        uint32_t address = 0;
        EXPECT_TRUE(scFind_External_Symbol(name, &address)) << name;
        EXPECT_NE(scArenaPtr(address, sizeof(vec3_t)), nullptr) << name;
    }
    // Every parsed declaration must appear in the image's imports, as owner.name for a method.
    for (const Declaration& f : functions) {
        const std::string full = f.owner.empty() ? f.name : f.owner + "." + f.name;
        EXPECT_TRUE(seen.count(full)) << full << " did not reach the import table";
    }
}

// ---- thunks through scripts ----------------------------------------------------------------

namespace {

// Returns a struct, so the script must pass a hidden address for the result; 1.5 gives (1.5, 3,
// 4.5).
vec3_t TestMakeVector(float a) { return vec3_t(a, a * 2.0f, a * 3.0f); }

uint32_t g_testBuffer = 0;
// Hands the script the 16-byte block as an address it can write through.
scAddr TestBuffer() { return scAddr{g_testBuffer}; }

// Registered over rand to show that the last registration of a name wins.
int32_t TestSeven() { return 7; }

// Reads a script instance's exported globals by copying bytes from the symbol's offset; a read
// that yields no pointer gives 0, an empty text or a default-constructed vector.
struct Globals {
    CZScriptController* c;
    const uint8_t* At(const char* name, uint32_t bytes) const
    {
        const int offset = scGet_Symbol(c->instance, name);
        EXPECT_GE(offset, 0) << name;
        return static_cast<const uint8_t*>(scInstance_Global(c->instance, uint32_t(offset), bytes));
    }
    int32_t Int(const char* name) const
    {
        int32_t v = 0;
        if (const uint8_t* p = At(name, 4))
            std::memcpy(&v, p, 4);
        return v;
    }
    double Double(const char* name) const
    {
        double v = 0;
        if (const uint8_t* p = At(name, 8))
            std::memcpy(&v, p, 8);
        return v;
    }
    vec3_t Vec(const char* name) const
    {
        vec3_t v;
        if (const uint8_t* p = At(name, 12))
            std::memcpy(&v, p, 12);
        return v;
    }
    std::string Text(const char* name) const
    {
        const uint8_t* p = At(name, 1);
        // The pointer into the instance is turned back into a script address to read the text.
        return p ? scArenaStr(scArenaAddrOf(p)) : "";
    }
};

// Runs every kind of call in one message; r_count starts at 77 so that any write by %n would show,
// and the 19-character text goes into the 16-byte TestBuffer block.
const char* const kThunkScript = R"(#include duravo
#include input
#include sound
import vec3_t TestMakeVector(float a);
import char* TestBuffer();
int r_strcmp; int r_name; int r_rand; int r_key5; int r_pressed; int r_mouse; int r_difficulty;
int r_bbox_ok; int r_missing_bone; int r_printed; int r_count = 77; int r_keyname;
double r_sqrt; double r_len; double r_dist; double r_radius; double r_fov; double r_speed;
vec3_t r_bbox; vec3_t r_made; vec3_t r_pos; vec3_t r_scaled; vec3_t r_campos; vec3_t r_camangles;
char r_text[64];
char r_text2[16];
void ON_NOTIFY(int x)
{
    r_strcmp = strcmp("abc", "abd");
    r_name = strcmp(self->GetName(), "thunks");
    r_rand = rand();
    r_sqrt = sqrt(2.0);
    vec3_t v;
    v.Assign(3.0, 0.0, 4.0);
    r_len = v.Len();
    vec3_t zero;
    zero.Assign(0.0, 0.0, 0.0);
    r_dist = vecdist(v, zero);
    v.fmul(2.0);
    r_scaled = v;
    self->SetBonePosition(0, v);
    self->GetBonePosition(0, r_pos);
    self->SetBoneBBox(0, 2.5, v);
    r_bbox_ok = self->GetBoneBBox(0, r_radius, r_bbox);
    r_missing_bone = self->SetBonePosition(5, v);
    r_made = TestMakeVector(1.5);
    r_printed = sprintf(r_text, "%d-%s-%.2f-%c", 42, "ab", 1.5, 'z');
    sprintf(r_text2, "ab%ncd", &r_count);
    sprintf(TestBuffer(), "%s", "0123456789abcdefXYZ");
    r_key5 = keys[5];
    keys[6] = 1;
    save_enabled = 1;
    r_pressed = KeyPressed(3);
    r_mouse = mousex;
    r_difficulty = gameDifficulty;
    r_keyname = (int)GetKeyName(DIK_ESCAPE);
    vec3_t p; vec3_t a;
    p.Assign(1.0, 2.0, 3.0);
    a.Assign(10.0, 20.0, 30.0);
    camera.PlaceCamera(60.0, p, a);
    r_fov = camera.GetCamera(r_campos, r_camangles);
    sound.MasterVolume(0.25);
    GameSpeed(0.5);
    r_speed = GetGameSpeed();
}
export ON_NOTIFY;
export r_strcmp; export r_name; export r_rand; export r_key5; export r_pressed; export r_mouse;
export r_difficulty; export r_bbox_ok; export r_missing_bone; export r_printed; export r_count;
export r_keyname; export r_sqrt; export r_len; export r_dist; export r_radius; export r_fov; export r_speed;
export r_bbox; export r_made; export r_pos; export r_scaled; export r_campos; export r_camangles;
export r_text; export r_text2;
)";

} // namespace

TEST_F(ScriptTest, ThunksCarryEveryKindOfArgumentAndResult)
{
    REQUIRE_SCRIPT_COMPILER();
    // The test functions are registered before the script is compiled, so its imports find them.
    scAdd_External_Symbol("TestMakeVector", &TestMakeVector);
    scAdd_External_Symbol("TestBuffer", &TestBuffer);
    g_testBuffer = scArenaAlloc(16);
    // A second block filled with 0x5A must come through the oversized sprintf unchanged.
    const uint32_t guard = scArenaAlloc(16);
    std::memset(scArenaPtr(guard, 16), 0x5A, 16);
    Write("thunks.scv", kThunkScript);

    CZGameObject* obj = ScriptObject("thunks", "thunks.scv");
    CZScriptController* c = ScriptOf(obj);
    ASSERT_NE(c, nullptr);
    // Seeding, drawing the first number and seeding again makes the script's rand() return that
    // same number.
    EngineRandSeed(1);
    const int expectedRand = EngineRand();
    EngineRandSeed(1);
    std::memset(keys, 0, sizeof keys);
    keys[5] = 1;
    // Binding key 5 to action 3 lets KeyPressed(3) see the held key 5.
    SetKeyBinding(5, 3);
    mousex = 17;
    // Starting at 0 shows that the script's write of save_enabled reaches the host variable.
    save_enabled = 0;
    CZSoundSystem sound;
    g_SoundSystem = &sound;

    LogCapture log;
    message m = MakeMessage(obj->Handle(), EM_NOTIFY, 1);
    c->HandleMessage(&m);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    // Removed again before the second call below, which runs with no sound system.
    g_SoundSystem = nullptr;

    const Globals g{c};
    // strcmp of "abc" and "abd" gives -1.
    EXPECT_EQ(g.Int("r_strcmp"), -1);
    EXPECT_EQ(g.Int("r_name"), 0);
    EXPECT_EQ(g.Int("r_rand"), expectedRand);
    EXPECT_EQ(g.Double("r_sqrt"), std::sqrt(2.0));
    // (3, 0, 4) has length 5 and lies 5 from the origin; doubled it is (6, 0, 8).
    EXPECT_EQ(g.Double("r_len"), 5.0);
    EXPECT_EQ(g.Double("r_dist"), 5.0);
    EXPECT_EQ(g.Vec("r_scaled").x, 6.0f);
    EXPECT_EQ(g.Vec("r_scaled").z, 8.0f);
    // A vector by value in, a reference out.
    EXPECT_EQ(obj->bones[0].position.x, 6.0f);
    EXPECT_EQ(g.Vec("r_pos").z, 8.0f);
    // double& and vec3_t& references; the script's double radius is the
    // bone's float.
    EXPECT_EQ(g.Int("r_bbox_ok"), 1);
    EXPECT_EQ(g.Double("r_radius"), 2.5);
    EXPECT_EQ(obj->bones[0].radius, 2.5f);
    EXPECT_EQ(g.Vec("r_bbox").x, 6.0f);
    EXPECT_EQ(g.Int("r_missing_bone"), 0);
    // A struct result through the hidden result address.
    EXPECT_EQ(g.Vec("r_made").x, 1.5f);
    EXPECT_EQ(g.Vec("r_made").z, 4.5f);
    // sprintf: a double from two words, a text and a character; %n writes
    // nothing; a host block of 16 bytes takes 15 characters and the NUL.
    EXPECT_EQ(g.Text("r_text"), "42-ab-1.50-z");
    // The returned count is the length of "42-ab-1.50-z", 12 characters.
    EXPECT_EQ(g.Int("r_printed"), 12);
    EXPECT_EQ(g.Text("r_text2"), "abcd");
    EXPECT_EQ(g.Int("r_count"), 77);
    EXPECT_STREQ(scArenaStr(g_testBuffer), "0123456789abcde");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(scArenaPtr(guard, 16)[i], 0x5A);
    // The key state in script memory, both ways.
    EXPECT_EQ(g.Int("r_key5"), 1);
    EXPECT_EQ(keys[6], 1);
    EXPECT_EQ(save_enabled, 1);
    EXPECT_EQ(g.Int("r_pressed"), 1);
    EXPECT_EQ(g.Int("r_mouse"), 17);
    EXPECT_EQ(g.Int("r_difficulty"), 2);
    // GetKeyName gives a script text whose address the script stored; its contents equal the name
    // of key 0x01.
    EXPECT_STREQ(scArenaStr(uint32_t(g.Int("r_keyname"))), GetKeyName(0x01));
    // The camera variable acts on the renderer's camera.
    EXPECT_FLOAT_EQ(float(g.Double("r_fov")), 60.0f);
    EXPECT_FLOAT_EQ(g_Renderer.camera.fov, 60.0f);
    EXPECT_FLOAT_EQ(g.Vec("r_campos").y, 2.0f);
    EXPECT_NEAR(g.Vec("r_camangles").y, 20.0f, 1e-3f);
    EXPECT_EQ(sound.masterVolume, 0.25f);
    EXPECT_EQ(g.Double("r_speed"), 0.5);

    // The sound object is silent, not missing, without a sound system.
    LogCapture silent;
    // The same message again, now with g_SoundSystem null.
    c->HandleMessage(&m);
    EXPECT_EQ(silent.Text().find("ERROR"), std::string::npos);

    // Key state, binding, save flag, blocks and test symbols are put back as they were for later
    // tests.
    std::memset(keys, 0, sizeof keys);
    SetKeyBinding(5, -1);
    save_enabled = 0;
    scArenaFree(g_testBuffer);
    scArenaFree(guard);
    scRemove_External_Symbol("TestMakeVector");
    scRemove_External_Symbol("TestBuffer");
}

TEST_F(ScriptTest, ObjectsThatDiedAreErrorsNotCrashes)
{
    REQUIRE_SCRIPT_COMPILER();
    // The second call uses a handle whose object is gone.
    Write("keeper.scv", R"(#include duravo
GAME_OBJECT* kept;
int r_done;
void ON_NOTIFY(int x)
{
    vec3_t v;
    if (x == 1)
        kept = scene.FindObjectByName("victim");
    else
        kept->SetBonePosition(0, v);
    r_done = x;
}
export ON_NOTIFY; export r_done;
)");
    CZGameObject* victim = MakeObject("victim", ADD_DYNAMIC);
    CZGameObject* keeper = ScriptObject("keeper", "keeper.scv");
    CZScriptController* c = ScriptOf(keeper);
    ASSERT_NE(c, nullptr);
    // lparam 1 makes the script look up victim and keep its handle.
    message m = MakeMessage(keeper->Handle(), EM_NOTIFY, 1);
    c->HandleMessage(&m);
    EXPECT_EQ(Globals{c}.Int("r_done"), 1);
    // The stored handle now names a destroyed object.
    scene.DestroySceneObject(victim);
    LogCapture log;
    m.lparam = 2;
    c->HandleMessage(&m);
    const std::string text = log.Text();
    EXPECT_NE(text.find("ERROR: Exception in script attached to the object: 'keeper'"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid object in call of host function `GAME_OBJECT.SetBonePosition'"),
              std::string::npos)
        << text;
    // The script stops at the failed call, so r_done keeps the 1 from the first message.
    EXPECT_EQ(Globals{c}.Int("r_done"), 1);
}

TEST_F(ScriptTest, ConsoleVariablesFromScripts)
{
    REQUIRE_SCRIPT_COMPILER();
    // The variables are created only if absent, so the test runs whether or not an earlier test
    // made them.
    if (!g_Console.FindVar("t_script_float"))
        g_Console.AddFloatVar("t_script_float", 0.5f, nullptr);
    if (!g_Console.FindVar("t_script_text"))
        g_Console.AddStringVar("t_script_text", "old", nullptr);
    g_Console.SetFloat("t_script_float", 0.5f);
    Write("vars.scv", R"(#include duravo
double r[6];
void ON_NOTIFY(int x)
{
    r[0] = ToggleVarFloat("t_script_float");
    r[1] = ToggleVarFloat("t_script_float");
    r[2] = ToggleVarFloat("t_script_text");
    r[3] = ToggleVarFloat("no_such_variable");
    SetVarFloat("t_script_float", 0.75);
    r[4] = GetVarFloat("t_script_float");
    r[5] = GetVarFloat("t_script_text");
    SetVarString("t_script_text", "new");
    SetVarString("t_script_float", "ignored");
    SetVarFloat("t_script_text", 3.0);
}
export ON_NOTIFY; export r;
)");
    CZGameObject* obj = ScriptObject("vars", "vars.scv");
    CZScriptController* c = ScriptOf(obj);
    ASSERT_NE(c, nullptr);
    CZConsoleVar* f = g_Console.FindVar("t_script_float");
    CZConsoleVar* s = g_Console.FindVar("t_script_text");
    // Clearing the flags lets the checks below show that script writes set them.
    f->modified = s->modified = false;
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    c->HandleMessage(&m);
    const int offset = scGet_Symbol(c->instance, "r");
    const double* r = static_cast<const double*>(scInstance_Global(c->instance, uint32_t(offset), 48));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0.0); // 0.5 becomes 0
    EXPECT_EQ(r[1], 1.0); // 0 becomes 1
    EXPECT_EQ(r[2], 0.0); // a string variable is not toggled
    EXPECT_EQ(r[3], 0.0);
    EXPECT_EQ(r[4], 0.75);
    // GetVarFloat of a string variable gives 0.
    EXPECT_EQ(r[5], 0.0);
    // SetVarString on the float variable left 0.75, and SetVarFloat on the text variable left
    // "new".
    EXPECT_EQ(f->value, 0.75f);
    EXPECT_TRUE(f->modified);
    EXPECT_EQ(s->string, "new");
    EXPECT_TRUE(s->modified);
}

TEST_F(ScriptTest, KeyBindReplacesBothKeysOfAFullAction)
{
    REQUIRE_SCRIPT_COMPILER();
    // Unbinds any key already on action 20 or 21 so the results below start from known bindings.
    for (int k = 0; k < kKeyBindingCount; ++k)
        if (g_KeyBindings[k] == 20 || g_KeyBindings[k] == 21)
            SetKeyBinding(k, -1);
    // Action 20 gets two keys, 0x10 and 0x11; action 21 only 0x20.
    SetKeyBinding(0x10, 20);
    SetKeyBinding(0x11, 20);
    SetKeyBinding(0x20, 21);
    Write("bind.scv", R"(#include duravo
#include input
int k1; int k2; int k3; int k4;
void ON_NOTIFY(int x)
{
    KeyBind(0x12, 20);
    FindKeysByAction(20, &k1, &k2);
    KeyBind(0x21, 21);
    FindKeysByAction(21, &k3, &k4);
}
export ON_NOTIFY; export k1; export k2; export k3; export k4;
)");
    CZGameObject* obj = ScriptObject("bind", "bind.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    const Globals g{ScriptOf(obj)};
    // Binding 0x12 to the full action 20 drops both old keys, leaving 0x12 and -1.
    EXPECT_EQ(g.Int("k1"), 0x12);
    EXPECT_EQ(g.Int("k2"), -1);
    EXPECT_EQ(g_KeyBindings[0x10], -1);
    EXPECT_EQ(g_KeyBindings[0x11], -1);
    // An action with one key keeps it and gains the second.
    EXPECT_EQ(g.Int("k3"), 0x20);
    EXPECT_EQ(g.Int("k4"), 0x21);
    for (int k : {0x12, 0x20, 0x21})
        SetKeyBinding(k, -1);
}

TEST_F(ScriptTest, ARegistrationOfANameReplacesTheEarlierOne)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("dice.scv", "#include duravo\nint r;\nvoid ON_NOTIFY(int x) { r = rand(); }\nexport ON_NOTIFY; export r;\n");
    // Registered before the script compiles, so its rand import resolves to TestSeven and returns
    // 7.
    scAdd_External_Symbol("rand", &TestSeven);
    CZGameObject* obj = ScriptObject("dice", "dice.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    EXPECT_EQ(Globals{ScriptOf(obj)}.Int("r"), 7);
    // Registering the bindings again puts the real rand back for later tests.
    RegisterScriptBindings(); // the real one again
}

TEST_F(ScriptTest, FunctionsWithoutTheirSubsystemAnswerNeutrally)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("standin.scv", R"(#include duravo
#include sound
int r[4];
void ON_NOTIFY(int x)
{
    vec3_t v;
    r[0] = gamestate.FindProfile("nobody");
    r[1] = sound.CreateSource(self, "music.ogg", SND_GRP_MUSIC, SND_DEFAULT, 0, v) + 10;
    MATERIAL* material = ((LOD*)self)->GetMaterial(0);
    r[2] = material == 0 ? 20 : 21;
    r[3] = gamestate.GetActiveState() + 30;
}
export ON_NOTIFY; export r;
)");
    CZGameObject* obj = ScriptObject("standin", "standin.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    LogCapture log;
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    const std::string text = log.Text();
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    const int offset = scGet_Symbol(ScriptOf(obj)->instance, "r");
    const int32_t* r = static_cast<const int32_t*>(scInstance_Global(ScriptOf(obj)->instance, uint32_t(offset), 16));
    ASSERT_NE(r, nullptr);
    // Each call returns 0; the offsets 10, 20 and 30 tell a returned 0 or null apart from a slot
    // never written.
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 10);
    EXPECT_EQ(r[2], 20);
    EXPECT_EQ(r[3], 30);
    // FindProfile leaves a note in the log, which must not count as an ERROR.
    EXPECT_NE(text.find("GAMESTATE.FindProfile: not available yet"), std::string::npos) << text;
}

TEST_F(ScriptTest, CreateGameObjectFromAScript)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("maker.scv", R"(#include duravo
GAME_OBJECT* made;
GAME_OBJECT* refused;
void ON_NOTIFY(int x)
{
    vec3_t p; vec3_t s;
    p.Assign(1.0, 2.0, 3.0);
    s.Assign(4.0, 6.0, 8.0);
    made = CreateGameObject(2, "", p, s);
    scene.Add(made, 1);
    refused = CreateGameObject(5000, "", p, s);
}
export ON_NOTIFY; export made; export refused;
)");
    CZGameObject* obj = ScriptObject("maker", "maker.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    const Globals g{ScriptOf(obj)};
    CZGameObject* made = ResolveGameObject(uint32_t(g.Int("made")));
    ASSERT_NE(made, nullptr);
    // CreateGameObject(2, "", p, s) gives two bones with p as the first bone's position and s as
    // its box, and Add with code 1 puts it in the dynamic list.
    EXPECT_EQ(made->bone_count, 2);
    EXPECT_EQ(made->bones[0].position.y, 2.0f);
    EXPECT_EQ(made->bones[0].bbox.z, 4.0f);
    EXPECT_TRUE(scene.dynamic_objects.Contains(made));
    // A request for 5000 bones is refused with null.
    EXPECT_EQ(g.Int("refused"), 0);
}

TEST_F(ScriptTest, AIFunctionsReachTheRecordOfACreatureAI)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("monster.scv", R"(#include duravo
int r_state;
int r_none;
void ON_NOTIFY(int x)
{
    GAME_OBJECT* o = scene.FindObjectByName("beast");
    AI* ai = o->GetAI();
    vec3_t p;
    p.Assign(10.0, 20.0, 30.0);
    ai->SwitchMonsterAI(1);
    ai->SetMonsterPos(p);
    ai->SetMonsterWalkRadius(400.0);
    ai->SetMonsterRot(90.0);
    ai->SetMonsterState(-7);
    r_state = ai->GetMonsterState();
    GAME_OBJECT* plain = scene.FindObjectByName("plain");
    if (plain->GetAI() == 0)
        r_none = 1;
}
export ON_NOTIFY; export r_state; export r_none;
)");
    CZGameObject* beast = MakeObject("beast", ADD_DYNAMIC, 0.0f, false);
    // The monster AI controller set as the beast's controller is what GetAI returns; the plain
    // object has none, so its GetAI gives 0.
    auto* ai = new CZMonsterAIController();
    ai->SetOwner(beast);
    beast->controller = ai;
    MakeObject("plain", ADD_DYNAMIC);
    CZGameObject* obj = ScriptObject("monster", "monster.scv");
    ASSERT_NE(ScriptOf(obj), nullptr);
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    ScriptOf(obj)->HandleMessage(&m);
    const Globals g{ScriptOf(obj)};
    EXPECT_EQ(g.Int("r_state"), -7);
    EXPECT_EQ(g.Int("r_none"), 1);
    // Each setter lands in the controller's ai record.
    EXPECT_EQ(ai->ai.ai_switch, 1);
    EXPECT_EQ(ai->ai.position.y, 20.0f);
    EXPECT_EQ(ai->ai.home.z, 30.0f); // the home moves with the position
    EXPECT_EQ(ai->ai.walk_radius, 400.0f);
    EXPECT_EQ(ai->ai.rotation, 90.0f);
}

// While the console is open for typing, scripts see the keyboard up, as the
// game's actions do; the mouse still counts, and nothing goes back.
TEST_F(ScriptTest, ScriptsSeeNoKeysTypedIntoTheOpenConsole)
{
    REQUIRE_SCRIPT_COMPILER();
    Write("typing.scv", R"(#include duravo
#include input
int r[4];
void ON_NOTIFY(int x)
{
    r[0] = keys[0x31];
    r[1] = prevkeys[0x31];
    r[2] = keys[0xF0];
    r[3] = 1;
}
export ON_NOTIFY; export r;
)");
    LogCapture compile;
    CZGameObject* obj = ScriptObject("typing", "typing.scv");
    CZScriptController* c = ScriptOf(obj);
    ASSERT_NE(c, nullptr) << compile.Text();
    std::memset(keys, 0, sizeof keys);
    std::memset(prevkeys, 0, sizeof prevkeys);
    // 0x80 in both arrays means held now and in the previous frame; the script must see neither.
    keys[0x31] = prevkeys[0x31] = 0x80; // N, held while typed
    keys[0xF0] = 1;                     // the left mouse button
    // A console of its own, with its variables (the toggle needs
    // n_enableconsole).
    const bool ours = !g_Console.FindVar("n_enableconsole");
    if (ours) {
        g_Console.Destruct(false);
        g_Console.Construct(testing::TempDir());
    }
    g_Console.SetFloat("n_enableconsole", 1.0f);
    // Toggling is repeated at most three times until the console takes keys.
    for (int i = 0; i < 3 && !ConsoleTakesKeys(); ++i)
        g_Console.Toggle();
    const bool typing = ConsoleTakesKeys();
    message m = MakeMessage(obj->Handle(), EM_NOTIFY);
    c->HandleMessage(&m);
    // Toggled once more so the console closes before the checks.
    g_Console.Toggle(); // sliding away
    if (ours)
        g_Console.Destruct(false);
    // Checked only after the console is put back, so a failure leaves no open console behind.
    ASSERT_TRUE(typing);
    const int offset = scGet_Symbol(c->instance, "r");
    const int32_t* r = static_cast<const int32_t*>(scInstance_Global(c->instance, uint32_t(offset), 16));
    ASSERT_NE(r, nullptr);
    // r[3] shows the handler ran to its end.
    EXPECT_EQ(r[3], 1);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
    EXPECT_EQ(r[2], 1);
    EXPECT_EQ(keys[0x31], 0x80);
    EXPECT_EQ(prevkeys[0x31], 0x80);
}
