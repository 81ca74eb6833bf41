/*
 * Reads "shader_setup.xml" into three fixed global tables (shader records, shader setups with
 * per-pass GL programs, and day-night samples), looks entries up by name and releases them again.
 * LoadShaderSetups reads the file from base_dir's shaders folder. ParseShaderSetups first deletes
 * the programs of any earlier read and clears the tables, then SetupReader walks the shaders_setup
 * elements, keeping in each setup only the block named for the current render path. A pass naming
 * a program file already loaded by an earlier pass borrows that GL object, so DeletePassPrograms
 * collects names into sets and deletes each once. g_SetupsWritten bounds the part of the setup
 * table that clearing and deletion touch.
 */
#include "render/shader_setup.h"

#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "core/maths.h"
#include "core/xml_vector.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/program_text.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

// Each table is filled from index 0 with no gaps; its count is the number of records in use, and
// the lookups stop at the first record with an empty name.
ShaderRecord g_Shaders[kMaxShaders];
int32_t g_ShaderCount = 0;
ShaderSetup g_ShaderSetups[kMaxShaderSetups];
int32_t g_ShaderSetupCount = 0;
DayNightSample g_DayNightSamples[kMaxDayNightSamples];
int32_t g_DayNightSampleCount = 0;

namespace {

// The leading records of the setup table that may hold anything. The table is
// megabytes large and mostly unused: clearing or scanning all of it would
// make every page of it resident.
int32_t g_SetupsWritten = 0;

// Maps an attribute word from the XML to its numeric code.
struct Keyword {
    const char* word;
    int32_t code;
};

// The codes span 0..7, the modes SetBlendMode acts on.
const Keyword kBlends[] = {{"none", 0},      {"add", 1}, {"modulate", 2},  {"decal", 3},
                           {"decal_add", 4}, {"env", 5}, {"dst_alpha", 6}, {"modulate_add", 7}};

const Keyword kTextureSources[] = {
    {"diffuse", TS_DIFFUSE},       {"lightmap", TS_LIGHTMAP},
    {"normal", TS_NORMAL},         {"environment", TS_ENVIRONMENT},
    {"shadow", TS_SHADOW},         {"mirror", TS_MIRROR},
    {"offset", TS_OFFSET},         {"normalization", TS_NORMALIZATION},
    {"specular_ramp", TS_SPECULAR_RAMP}, {"projector", TS_PROJECTOR},
    {"terrain", TS_TERRAIN},       {"intensity", TS_INTENSITY},
    {"global_light", TS_GLOBAL_LIGHT}, {"noise", TS_NOISE},
};

const Keyword kProgramParams[] = {
    {"ambient_color", PP_AMBIENT_COLOR}, {"specular_color", PP_SPECULAR_COLOR},
    {"camera_pos", PP_CAMERA_POS},       {"light_color", PP_LIGHT_COLOR},
    {"light_pos", PP_LIGHT_POS},         {"light_dir", PP_LIGHT_DIR},
    {"light_matrix", PP_LIGHT_MATRIX},   {"bump_lights_vector", PP_BUMP_LIGHTS_VECTOR},
    {"glow_intensity", PP_GLOW_INTENSITY},
};

// Linear scan in which the first matching word wins. `missing` comes back for unknown words;
// callers use it either as a sentinel (PP_NONE, TS_NONE) or as a default (blend 0).
template <size_t N>
int32_t KeywordCode(const Keyword (&table)[N], const char* word, int32_t missing)
{
    for (const Keyword& k : table)
        if (std::strcmp(k.word, word) == 0)
            return k.code;
    return missing;
}

// `absent` is returned only when the attribute is missing; present text always goes through
// XmlTextToInt.
int32_t AttrInt(CZXmlNodeArray* list, const char* name, int32_t absent)
{
    const char* v = FindXmlAttrValue(list, name);
    return v ? XmlTextToInt(v) : absent;
}

// snprintf truncates to size - 1 characters and always terminates the result; a null text gives an
// empty name.
void CopyName(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

int32_t UnitsOfPath()
{
    // The clamp keeps the tex%d loop in ReadPass inside pass.tex, even if the path reports more
    // units or a negative count.
    return std::clamp(g_Renderer.textureUnits, 0, kMaxPassUnits);
}

bool IsTextureShaderPath(int32_t path) { return path == kPathNV20 || path == kPathNV30x; }
bool IsFragmentProgramPath(int32_t path) { return path == kPathNV30 || path == kPathARB || path == kPathNV40; }

// Deletes one program object of the given kind.
void DeleteVertexProgram(uint32_t name)
{
    if (g_GL.glDeleteProgramsARB)
        g_GL.glDeleteProgramsARB(1, &name);
}

// The object kind depends on the render path: a display list on the texture-shader paths, an ARB
// program on the fragment-program paths, and an ATI fragment shader on R200. Other paths delete
// nothing, and each branch checks that its entry point was loaded.
void DeleteFragmentStage(uint32_t name)
{
    const int32_t path = g_Renderer.renderPath;
    if (IsTextureShaderPath(path)) {
        if (g_GL.glDeleteLists)
            g_GL.glDeleteLists(name, 1);
    } else if (IsFragmentProgramPath(path)) {
        if (g_GL.glDeleteProgramsARB)
            g_GL.glDeleteProgramsARB(1, &name);
    } else if (path == kPathR200) {
        if (g_GL.glDeleteFragmentShaderATI)
            g_GL.glDeleteFragmentShaderATI(name);
    }
}

// ---- The reader of "shader_setup.xml" --------------------------------------------

class SetupReader {
public:
    // Binds to the caller's buffer and empties it, so a message from an earlier read never
    // survives a successful one.
    explicit SetupReader(char (&message)[256]) : m_message(message) { m_message[0] = '\0'; }

    // Only shaders_setup elements among the root and its siblings are read, and children with
    // other names are skipped. The first failing child stops the whole read, with m_message set by
    // Fail or left empty by a program loader.
    bool Run(CZXmlNode* root)
    {
        for (CZXmlNode* top = root; top; top = top->GetNextSibling()) {
            if (!(top->GetName() == "shaders_setup"))
                continue;
            for (CZXmlNode* child = top->GetFirstChild(); child; child = child->GetNextSibling()) {
                const CZXmlString name = child->GetName();
                bool ok = true;
                if (name == "shader")
                    ok = ReadShader(child);
                else if (name == "setup")
                    ok = ReadSetup(child);
                else if (name == "day_night_setup")
                    ok = ReadDayNight(child);
                if (!ok)
                    return false;
            }
        }
        return true;
    }

private:
    // Formats into m_message, truncated to 255 characters, and returns false so callers can write
    // `return Fail(...)`.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        std::vsnprintf(m_message, sizeof m_message, format, args);
        va_end(args);
        return false;
    }

    bool ReadShader(CZXmlNode* node)
    {
        CZXmlAttributes attrs(node);
        if (!attrs)
            return Fail("No params for shader!");
        const char* name = FindXmlAttrValue(attrs.get(), "name");
        if (!name)
            return Fail("Unnamed shader!");
        // A full table is logged and the shader skipped, not treated as failure, so the rest of
        // the file still loads.
        if (g_ShaderCount >= kMaxShaders) {
            WriteLogParams("Shader table full (%d shaders): shader %s skipped", kMaxShaders, name);
            return true;
        }
        ShaderRecord& s = g_Shaders[g_ShaderCount];
        // The slot is reset first so that no field of an earlier record survives.
        s = ShaderRecord{};
        CopyName(s.name, sizeof s.name, name);
        CZXmlNodeArray* list = attrs.get();
        s.flags = AttrInt(list, "flags", 0);
        s.sort = AttrInt(list, "sort", 0) != 0;
        s.two_side = AttrInt(list, "two_side", 0) != 0;
        s.no_light = AttrInt(list, "no_light", 0) != 0;
        s.alpha_test = AttrInt(list, "alpha_test", 0);
        s.skin_type = AttrInt(list, "skin_type", 0);
        // write_z and light_scale default to 1 and every other attribute to 0. The substitute name
        // defaults to the shader's own name.
        s.write_z = AttrInt(list, "write_z", 1) != 0;
        s.poly_offset = AttrInt(list, "poly_offset", 0) != 0;
        s.shadow_cast = AttrInt(list, "shadow_cast", 0);
        s.shadow_receive = AttrInt(list, "shadow_receive", 0) != 0;
        s.light_scale = AttrInt(list, "light_scale", 1);
        const char* subst = FindXmlAttrValue(list, "subst");
        CopyName(s.subst, sizeof s.subst, subst ? subst : s.name);
        ++g_ShaderCount;
        return true;
    }

    bool ReadSetup(CZXmlNode* node)
    {
        // The name is copied into setupName so it is still available after attrs goes out of
        // scope.
        std::string setupName;
        {
            CZXmlAttributes attrs(node);
            if (!attrs)
                return Fail("Shader setup have no atttribs!");
            const char* name = FindXmlAttrValue(attrs.get(), "name");
            if (!name)
                return Fail("Unnamed shader setup!");
            setupName = name;
        }
        if (g_ShaderSetupCount >= kMaxShaderSetups) {
            WriteLogParams("Shader setup table full (%d setups): setup %s skipped", kMaxShaderSetups,
                           setupName.c_str());
            return true;
        }
        ShaderSetup& setup = g_ShaderSetups[g_ShaderSetupCount];
        // The slot counts as written before anything is loaded into it. A read that fails part-way
        // therefore leaves its programs within reach of DeletePassPrograms and ClearTables.
        g_SetupsWritten = std::max(g_SetupsWritten, g_ShaderSetupCount + 1);
        setup = ShaderSetup{};
        CopyName(setup.name, sizeof setup.name, setupName.c_str());

        const char* block = PathBlockName(g_Renderer.renderPath);
        for (CZXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (!(child->GetName() == block))
                continue;
            if (!ReadPathBlock(setup, child))
                return false;
            break; // one block per path: a repeated one would replace loaded programs
        }

        // A setup without a block for this path, or with num_passes 0, is dropped and its slot
        // reused. It loaded no programs, and since it is already counted in g_SetupsWritten it
        // gets cleared anyway.
        if (setup.num_passes != 0)
            ++g_ShaderSetupCount;
        else
            setup = ShaderSetup{}; // not kept: the next setup takes the slot
        return true;
    }

    // The read fails when the block has no attributes, no num_passes, or a count outside
    // 0..kMaxSetupPasses. A count of 0 passes here and makes ReadSetup drop the setup.
    bool ReadPathBlock(ShaderSetup& setup, CZXmlNode* block)
    {
        {
            CZXmlAttributes attrs(block);
            if (!attrs)
                return Fail("Shader setup %s have no attribs!", setup.name);
            const char* count = FindXmlAttrValue(attrs.get(), "num_passes");
            if (!count)
                return Fail("Shader setup %s have no passes!", setup.name);
            const int32_t n = XmlTextToInt(count);
            if (n > kMaxSetupPasses)
                return Fail("Shader setup %s more than %d passes!", setup.name, kMaxSetupPasses);
            // A negative count would make the setup look usable with no
            // passes to draw.
            if (n < 0)
                return Fail("Shader setup %s have no passes!", setup.name);
            setup.num_passes = n;
        }
        // Pass elements are read in document order. Names that are not passN, indexes outside
        // num_passes and repeats are skipped. With num_passes 2 and children pass1, pass0, pass1,
        // pass5, the first pass1 and pass0 are loaded and the rest ignored.
        bool read[kMaxSetupPasses] = {};
        for (CZXmlNode* child = block->GetFirstChild(); child; child = child->GetNextSibling()) {
            const int32_t index = PassElementIndex(child->GetName().c_str());
            if (index < 0 || index >= setup.num_passes || read[index])
                continue; // a repeated pass element would replace loaded programs
            read[index] = true;
            if (!ReadPass(setup, setup.passes[index], index, child))
                return false;
        }
        return true;
    }

    bool ReadPass(ShaderSetup& setup, ShaderPass& pass, int32_t index, CZXmlNode* node)
    {
        CZXmlAttributes attrs(node);
        if (!attrs)
            return Fail("Shader setup %s pass %d have no attribs!", setup.name, index);
        CZXmlNodeArray* list = attrs.get();

        // Defaults are blend 0 (none), alpha writes off and color writes on. An unknown blend word
        // also gives 0, and only values above 0 turn a write on.
        const char* blend = FindXmlAttrValue(list, "blend");
        pass.blend = blend ? KeywordCode(kBlends, blend, 0) : 0;
        const char* writeAlpha = FindXmlAttrValue(list, "write_alpha");
        pass.write_alpha = writeAlpha ? XmlTextToInt(writeAlpha) > 0 : 0;
        const char* writeColor = FindXmlAttrValue(list, "write_color");
        pass.write_color = writeColor ? XmlTextToInt(writeColor) > 0 : 1;

        const char* vp = FindXmlAttrValue(list, "vp");
        if (!vp)
            return Fail("Shader setup %s pass %d have no vertex program!", setup.name, index);
        // The whole table is passed, but FindProgramUser stops at the first unnamed setup. The
        // current setup already carries its name, so a pass can borrow from an earlier pass of the
        // same setup. On failure the loaders log their own text and leave the message empty.
        if (!LoadPassVertexProgram(pass, vp, g_ShaderSetups, kMaxShaderSetups))
            return false; // the generic failure
        const char* fp = FindXmlAttrValue(list, "fp");
        if (!fp)
            return Fail("Shader setup %s pass %d have no fragment program!", setup.name, index);
        if (!LoadPassFragmentProgram(pass, fp, g_ShaderSetups, kMaxShaderSetups))
            return false;

        char key[32];
        // A missing vp_paramN key keeps the pass default. A present key with an unknown word fails
        // the read, and the same holds for the fp_paramN loop below.
        for (int32_t i = 0; i < kMaxPassUnits; ++i) {
            std::snprintf(key, sizeof key, "vp_param%c", char('0' + i));
            if (const char* v = FindXmlAttrValue(list, key)) {
                pass.vp_param[i] = KeywordCode(kProgramParams, v, PP_NONE);
                if (pass.vp_param[i] == PP_NONE)
                    return Fail("Shader setup %s pass %d have invalid vertex param!", setup.name, index);
            }
        }
        for (int32_t i = 0; i < kMaxPassUnits; ++i) {
            std::snprintf(key, sizeof key, "fp_param%c", char('0' + i));
            if (const char* v = FindXmlAttrValue(list, key)) {
                pass.fp_param[i] = KeywordCode(kProgramParams, v, PP_NONE);
                if (pass.fp_param[i] == PP_NONE)
                    return Fail("Shader setup %s pass %d have invalid fragment param!", setup.name, index);
            }
        }
        // Stage pairs are read only on the texture-shader paths. A missing key gives stage -1, and
        // "2,3" gives stage 2 and second stage 3 (the middle character is not checked).
        if (IsTextureShaderPath(g_Renderer.renderPath)) {
            for (int32_t i = 0; i < kMaxPassUnits; ++i) {
                std::snprintf(key, sizeof key, "fp_param%c_stage", char('0' + i));
                const char* v = FindXmlAttrValue(list, key);
                if (!v) {
                    pass.fp_param_stage[i] = -1;
                    continue;
                }
                // Two stage digits with one separator between them; anything
                // else would read past the value or give a stage that is no
                // digit.
                if (std::strlen(v) != 3 || v[0] < '0' || v[0] > '9' || v[2] < '0' || v[2] > '9')
                    return Fail("Shader setup %s pass %d have invalid fragment param stage!", setup.name, index);
                pass.fp_param_stage[i] = v[0] - '0';
                pass.fp_param_stage2[i] = v[2] - '0';
            }
        }
        // Texture bindings are read only for the units the path has; tex keys for higher units are
        // ignored.
        const int32_t units = UnitsOfPath();
        for (int32_t i = 0; i < units; ++i) {
            std::snprintf(key, sizeof key, "tex%d", i);
            if (const char* v = FindXmlAttrValue(list, key)) {
                pass.tex[i] = KeywordCode(kTextureSources, v, TS_NONE);
                if (pass.tex[i] == TS_NONE)
                    return Fail("Shader setup %s pass %d have invalid texture binding!", setup.name, index);
            }
        }
        return true;
    }

    // Each day_night_setup element restarts the sample table, so only the samples of the last such
    // element remain. A sample whose time attribute is missing keeps the default time, and child
    // elements with other names are ignored.
    bool ReadDayNight(CZXmlNode* node)
    {
        g_DayNightSampleCount = 0;
        for (CZXmlNode* child = node->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (!(child->GetName() == "sample"))
                continue;
            // A full table is logged once, and the remaining samples of this element are skipped
            // without failing the read.
            if (g_DayNightSampleCount >= kMaxDayNightSamples) {
                WriteLogParams("Day-night table full (%d samples): further samples skipped", kMaxDayNightSamples);
                break;
            }
            DayNightSample& s = g_DayNightSamples[g_DayNightSampleCount];
            // The slot is reset so that colors missing from this sample keep their defaults rather
            // than an earlier sample's values.
            s = DayNightSample{};
            {
                CZXmlAttributes attrs(child);
                GetXmlAttrFloat(attrs.get(), "time", &s.time);
            }
            for (CZXmlNode* part = child->GetFirstChild(); part; part = part->GetNextSibling()) {
                const CZXmlString name = part->GetName();
                if (name == "sky_color")
                    ReadColorElement(part, s.sky_color);
                else if (name == "ambient_color")
                    ReadColorElement(part, s.ambient_color);
                else if (name == "sun_color")
                    ReadColorElement(part, s.sun_color);
                else if (name == "fog_color")
                    ReadColorElement(part, s.fog_color);
                else if (name == "sun_direction") {
                    const vec3_t d = ReadXmlVec3(part);
                    s.sun_direction[0] = d.x;
                    s.sun_direction[1] = d.y;
                    s.sun_direction[2] = d.z;
                }
            }
            ++g_DayNightSampleCount;
        }
        return true;
    }

    char (&m_message)[256];
};

// The text is always logged; the box appears only when the MessageBoxA entry point is loaded.
void ShowBox(const char* text, const char* caption)
{
    WriteLogParams("%s: %s", caption, text);
    if (g_GL.MessageBoxA)
        g_GL.MessageBoxA(nullptr, text, caption, MB_ICONERROR);
}

std::string BaseDir()
{
    // When base_dir is not registered this returns an empty string, and the shaders folder then
    // starts at the root of the current drive.
    const CZConsoleVar* v = g_Console.FindVar("base_dir");
    return v ? v->string : std::string();
}

// Names of setups whose absence has been logged since the tables were last
// filled.
std::set<std::string>& MissingSetupsLogged()
{
    // A function-local static, so FindShaderSetupLogged reports each missing name once until
    // ClearTables empties the set.
    static std::set<std::string> names;
    return names;
}

// Must follow DeletePassPrograms, since it wipes the program names held in the passes. The shader
// table is cleared whole but the setup table only through g_SetupsWritten; day-night samples are
// left as they are.
void ClearTables()
{
    MissingSetupsLogged().clear();
    std::fill(std::begin(g_Shaders), std::end(g_Shaders), ShaderRecord{});
    std::fill(g_ShaderSetups, g_ShaderSetups + g_SetupsWritten, ShaderSetup{});
    g_SetupsWritten = 0;
    g_ShaderCount = 0;
    g_ShaderSetupCount = 0;
}

} // namespace

// Returns -2 for names not starting with "pass". Returns -1 for "pass" with no digits, a non-digit
// character, or a value over 1000, which also keeps the accumulator small. Otherwise it returns
// the number, so "pass12" gives 12 and "pass1x" gives -1.
int32_t PassElementIndex(const char* name)
{
    if (std::strncmp(name, "pass", 4) != 0)
        return -2; // not a pass element
    const char* digits = name + 4;
    if (*digits == '\0')
        return -1;
    int64_t value = 0;
    for (const char* c = digits; *c; ++c) {
        if (*c < '0' || *c > '9')
            return -1;
        value = value * 10 + (*c - '0');
        if (value > 1000)
            return -1;
    }
    return int32_t(value);
}

const char* PathBlockName(int32_t path)
{
    // Indexed by render-path number 0..5; any other path gets "".
    static const char* const kNames[] = {"nv20", "nv30", "nv30x", "r200", "arb", "nv40"};
    return path >= 0 && path < 6 ? kNames[path] : "";
}

// ---- Lookups ---------------------------------------------------------------------

int32_t FindShader(const char* name)
{
    if (!name)
        return -1;
    // The scan stops at the first empty name, because records are filled without gaps. The
    // comparison is bounded by the name array, and the first match wins, so a later duplicate name
    // is never found.
    for (int32_t i = 0; i < kMaxShaders && g_Shaders[i].name[0]; ++i)
        if (std::strncmp(g_Shaders[i].name, name, sizeof g_Shaders[i].name) == 0)
            return i;
    return -1;
}

int32_t FindShaderSetup(const char* name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < kMaxShaderSetups && g_ShaderSetups[i].name[0]; ++i)
        if (std::strncmp(g_ShaderSetups[i].name, name, sizeof g_ShaderSetups[i].name) == 0)
            return i;
    return -1;
}

int32_t FindShaderSetupLogged(const char* name, const char* missing)
{
    const int32_t setup = FindShaderSetup(name);
    // The miss is logged only for a non-null name with a non-null message, and only the first time
    // that name is inserted into the set.
    if (setup < 0 && name && missing && MissingSetupsLogged().insert(name).second)
        WriteLog(missing);
    return setup;
}

// Only the first kLendingPasses passes of each setup are searched. break leaves just the pass
// loop, so a later setup's match overwrites the outputs: the result is the last matching setup and
// its first matching pass.
bool FindProgramUser(const ShaderSetup* table, int32_t count, bool fragment, const char* name, int32_t* setup,
                     int32_t* pass)
{
    if (!table || !name)
        return false;
    bool found = false;
    for (int32_t s = 0; s < count && table[s].name[0]; ++s) {
        for (int32_t p = 0; p < kLendingPasses; ++p) {
            const ShaderPass& candidate = table[s].passes[p];
            const char* file = fragment ? candidate.fp_name : candidate.vp_name;
            if (std::strncmp(file, name, sizeof candidate.vp_name) == 0) {
                if (setup)
                    *setup = s;
                if (pass)
                    *pass = p;
                found = true;
                break;
            }
        }
    }
    return found;
}

// ---- Pass programs ------------------------------------------------------------------

bool LoadPassVertexProgram(ShaderPass& pass, const char* name, const ShaderSetup* table, int32_t count)
{
    int32_t s = 0, p = 0;
    // The pass borrows only when the name is non-empty, a user is found and that user holds a
    // non-zero program. Otherwise it loads name + ".vp" itself.
    if (name[0] && FindProgramUser(table, count, false, name, &s, &p) && table[s].passes[p].vertex_program) {
        pass.vertex_program = table[s].passes[p].vertex_program;
    } else {
        const std::string file = std::string(name) + ".vp";
        uint32_t program = 0;
        if (!LoadVertexProgramARB(file.c_str(), &program)) {
            WriteLog(ProgramMessage());
            // The object the loader made holds a rejected program.
            if (program)
                DeleteVertexProgram(program);
            return false;
        }
        pass.vertex_program = program;
    }
    // The name is stored only on success, so a failed pass offers nothing for later passes to
    // borrow.
    CopyName(pass.vp_name, sizeof pass.vp_name, name);
    return true;
}

bool LoadPassFragmentProgram(ShaderPass& pass, const char* name, const ShaderSetup* table, int32_t count)
{
    const int32_t path = g_Renderer.renderPath;
    int32_t s = 0, p = 0;
    if (name[0] && FindProgramUser(table, count, true, name, &s, &p) && table[s].passes[p].fragment_program) {
        const ShaderPass& lender = table[s].passes[p];
        pass.fragment_program = lender.fragment_program;
        // On texture-shader paths the four units' operation state captured at the lender's load is
        // copied as well, since a borrowed list is not queried again.
        if (IsTextureShaderPath(path)) {
            for (int unit = 0; unit < 4; ++unit) {
                pass.ts_operation[unit] = lender.ts_operation[unit];
                pass.ts_previous_input[unit] = lender.ts_previous_input[unit];
                pass.ts_dot_mapping[unit] = lender.ts_dot_mapping[unit];
                pass.fp_param_stage[unit] = lender.fp_param_stage[unit];
                pass.fp_param_stage2[unit] = lender.fp_param_stage2[unit];
            }
        }
    } else {
        uint32_t object = 0;
        bool ok = false;
        std::string file = name;
        if (IsTextureShaderPath(path)) {
            file += ".ts";
            ok = LoadTextureShaderNV(file.c_str(), &object);
            // Reads units 0-3 of the texture-shader environment as GL holds it after the load and
            // stores it in the pass for borrowers, then leaves unit 0 active.
            if (ok && g_GL.glActiveTextureARB && g_GL.glGetTexEnviv) {
                for (int unit = 0; unit < 4; ++unit) {
                    g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
                    g_GL.glGetTexEnviv(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, &pass.ts_operation[unit]);
                    g_GL.glGetTexEnviv(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV,
                                       &pass.ts_previous_input[unit]);
                    g_GL.glGetTexEnviv(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV,
                                       &pass.ts_dot_mapping[unit]);
                }
                g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
            }
        } else if (IsFragmentProgramPath(path)) {
            file += ".fp";
            ok = LoadFragmentProgramARB(file.c_str(), &object);
        } else if (path == kPathR200) {
            file += ".fs";
            ok = LoadFragmentShaderATI(file.c_str(), &object);
        } else {
            // Here ok stays false, so a path without a fragment stage fails the read.
            WriteLogParams("%s: no fragment stage on render path %d", name, path);
        }
        if (!ok) {
            // The loader's message is logged only when it left one, while the path message above
            // is always logged.
            if (ProgramMessage()[0])
                WriteLog(ProgramMessage());
            if (object)
                DeleteFragmentStage(object);
            return false;
        }
        pass.fragment_program = object;
    }
    CopyName(pass.fp_name, sizeof pass.fp_name, name);
    return true;
}

void DeletePassPrograms(ShaderSetup* table, int32_t count)
{
    // Passes that borrowed a program hold the same GL name as the lender: each
    // object is deleted once, when the last pass holding it lets go.
    std::set<uint32_t> vertexPrograms;
    std::set<uint32_t> fragmentStages;
    for (int32_t s = 0; s < count; ++s) {
        ShaderSetup& setup = table[s];
        // The clamp guards against a negative count or one beyond the array.
        const int32_t passes = std::clamp(setup.num_passes, 0, kMaxSetupPasses);
        for (int32_t p = 0; p < passes; ++p) {
            ShaderPass& pass = setup.passes[p];
            if (pass.vertex_program)
                vertexPrograms.insert(pass.vertex_program);
            if (pass.fragment_program)
                fragmentStages.insert(pass.fragment_program);
        }
        // A setup whose read failed part-way may hold programs beyond a count
        // that was never set.
        for (int32_t p = passes; p < kMaxSetupPasses; ++p) {
            ShaderPass& pass = setup.passes[p];
            if (pass.vertex_program)
                vertexPrograms.insert(pass.vertex_program);
            if (pass.fragment_program)
                fragmentStages.insert(pass.fragment_program);
        }
        // Every pass is zeroed, so a later call or a clear finds no name to delete twice.
        for (ShaderPass& pass : setup.passes) {
            pass.vertex_program = 0;
            pass.fragment_program = 0;
            pass.vp_name[0] = '\0';
            pass.fp_name[0] = '\0';
        }
    }
    if (!g_RenderState.contextLive)
        return; // the objects went with their context
    for (uint32_t name : vertexPrograms)
        DeleteVertexProgram(name);
    for (uint32_t name : fragmentStages)
        DeleteFragmentStage(name);
}

// ---- Reading and releasing -------------------------------------------------------------

bool ParseShaderSetups(char* text, char (&message)[256])
{
    // The message is emptied before the tables are touched, so an empty message after a true
    // return means success.
    message[0] = '\0';
    // A second read replaces the first: its programs go first.
    DeletePassPrograms(g_ShaderSetups, g_SetupsWritten);
    ClearTables();
    CZXmlTree tree;
    tree.SetFeature("namespaces", 0);
    tree.SetFeature("white-space-in-element-content", 1);
    // A null text and a text that fails to parse are treated alike: the call succeeds with empty
    // shader and setup tables.
    if (!text || !tree.Parse(text))
        return true; // no elements: empty tables
    SetupReader reader(message);
    return reader.Run(tree.GetRoot());
}

bool LoadShaderSetups()
{
    const std::string folder = BaseDir() + "\\shaders\\";
    // The folder is added as a path source before the bare file name is read.
    AddPathSource(folder.c_str());
    std::vector<char> text;
    if (!ReadWholeFile("shader_setup.xml", text)) {
        ShowBox("Shader setup file not found", "XML parsing error");
        return false;
    }
    char message[256];
    // A non-empty message comes from Fail; an empty one means a program loader failed and already
    // logged its reason.
    if (!ParseShaderSetups(text.data(), message)) {
        if (message[0])
            ShowBox(message, "Shaders parsing error");
        else
            ShowBox("Invalid shader setup file", "XML parsing error");
        return false;
    }
    return true;
}

void ReleaseShaderSetups()
{
    // While the context exists, the material pass is applied with -1 and the programs are unbound
    // before any deletion, so no deleted object stays bound.
    if (g_RenderState.contextLive && g_Renderer.mainView)
        g_Renderer.mainView->ApplyMaterialPass(-1);
    if (g_RenderState.contextLive) {
        if (g_GL.glBindProgramARB) {
            g_GL.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, 0);
            if (IsFragmentProgramPath(g_Renderer.renderPath))
                g_GL.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, 0);
        }
        if (g_Renderer.renderPath == kPathR200 && g_GL.glBindFragmentShaderATI)
            g_GL.glBindFragmentShaderATI(0);
    }
    // Unlike ParseShaderSetups, the day-night samples are cleared here too.
    DeletePassPrograms(g_ShaderSetups, g_SetupsWritten);
    ClearTables();
    g_DayNightSampleCount = 0;
    std::fill(std::begin(g_DayNightSamples), std::end(g_DayNightSamples), DayNightSample{});
}
