#pragma once
// Shader setups: the shaders (flag records that drive the fixed-function
// material state) and the named programmable pass lists of
// "shader_setup.xml", read once at start-up with the programs of the chosen
// render path; the day-night samples of the same file. The pass and setup
// records are shared with post-processing, which keeps a table of its own.

#include <cstdint>

class CZRenderView;
class CZXmlNode;

constexpr int32_t kMaxShaders = 32;
constexpr int32_t kMaxShaderSetups = 1024;
constexpr int32_t kMaxSetupPasses = 8;
constexpr int32_t kMaxPassUnits = 16;
constexpr int32_t kMaxDayNightSamples = 16;
// Passes whose programs later passes may borrow (by program file name).
constexpr int32_t kLendingPasses = 4;

struct ShaderRecord {
    char name[32];
    int32_t flags;
    int32_t sort;
    int32_t two_side;
    int32_t no_light;
    int32_t alpha_test;
    int32_t skin_type;
    int32_t write_z;
    int32_t poly_offset;
    int32_t shadow_cast;
    int32_t shadow_receive;
    int32_t light_scale;
    char subst[32];
};

struct ShaderPass {
    char vp_name[64];
    char fp_name[64];
    int32_t blend; // blend mode 0..7
    uint8_t write_alpha;
    uint8_t write_color;
    CZRenderView* view;        // post-processing passes only: the pass's own view
    uint32_t vertex_program;   // ARB vertex program; 0 = none
    uint32_t fragment_program; // display list (NV20, NV30x), ARB program (NV30, ARB, NV40), ATI shader (R200)
    int32_t ts_operation[kMaxPassUnits];
    int32_t ts_previous_input[kMaxPassUnits];
    int32_t ts_dot_mapping[kMaxPassUnits];
    int32_t fp_param_stage[kMaxPassUnits];
    int32_t fp_param_stage2[kMaxPassUnits];
    int32_t fp_param[kMaxPassUnits];
    int32_t vp_param[kMaxPassUnits];
    int32_t tex[kMaxPassUnits];
};

struct ShaderSetup {
    char name[64]; // empty: the end of the used part of a table
    int32_t num_passes;
    ShaderPass passes[kMaxSetupPasses];
};

struct DayNightSample {
    float time;
    float sky_color[4];
    float ambient_color[4];
    float sun_color[4];
    float fog_color[4];
    float sun_direction[3];
};

// Texture sources of a pass unit (the `tex` values of shader setups).
enum TextureSource : int32_t {
    TS_NONE = 0,
    TS_DIFFUSE = 1,
    TS_LIGHTMAP = 2,
    TS_NORMAL = 3,
    TS_ENVIRONMENT = 4,
    TS_SHADOW = 5,
    TS_MIRROR = 6,
    TS_OFFSET = 7,
    TS_NORMALIZATION = 8,
    TS_SPECULAR_RAMP = 9,
    TS_PROJECTOR = 10,
    TS_TERRAIN = 11,
    TS_INTENSITY = 12,
    TS_GLOBAL_LIGHT = 13,
    TS_NOISE = 14,
};

// Program parameter kinds (the `vp_param` and `fp_param` values).
enum ProgramParam : int32_t {
    PP_NONE = 0,
    PP_AMBIENT_COLOR = 1,
    PP_SPECULAR_COLOR = 2,
    PP_CAMERA_POS = 3,
    PP_LIGHT_COLOR = 4,
    PP_LIGHT_POS = 5,
    PP_LIGHT_DIR = 6,
    PP_LIGHT_MATRIX = 7,
    PP_BUMP_LIGHTS_VECTOR = 8,
    PP_GLOW_INTENSITY = 9,
};

// The tables of "shader_setup.xml".
extern ShaderRecord g_Shaders[kMaxShaders];
extern int32_t g_ShaderCount;
extern ShaderSetup g_ShaderSetups[kMaxShaderSetups];
extern int32_t g_ShaderSetupCount;
extern DayNightSample g_DayNightSamples[kMaxDayNightSamples];
extern int32_t g_DayNightSampleCount;

// Reads "shader_setup.xml" from the shader folder of `base_dir`; false after
// a failure, for which a message box has been shown.
bool LoadShaderSetups();
// Reads the tables from a file's text (parsed in place). `message` receives
// the failure's message box text ("" for the generic failure); false on
// failure. Used by LoadShaderSetups; the text must end with a zero byte.
bool ParseShaderSetups(char* text, char (&message)[256]);
// Deletes every program object and display list (each once) and zeroes the
// tables.
void ReleaseShaderSetups();

// Index of the shader named `name` (32 characters compared), -1 when none.
int32_t FindShader(const char* name);
// Index of the setup named `name` (64 characters compared), -1 when none.
int32_t FindShaderSetup(const char* name);
// The same for the drawing code that looks its setup up every frame: a
// missing setup writes `missing` to the log the first time only, until the
// setups are read again.
int32_t FindShaderSetupLogged(const char* name, const char* missing);

// ---- Shared with post-processing ------------------------------------------------

// The per-path block names: "nv20", "nv30", "nv30x", "r200", "arb", "nv40".
const char* PathBlockName(int32_t path);

// The index of a pass element "pass<N>": N; -1 for a name that starts with
// "pass" but has no decimal number after it, -2 for other names.
int32_t PassElementIndex(const char* name);

// The last setup of `table` (its first pass among passes 0..3) whose
// fragment (`fragment`) or vertex program file is `name`, scanning `count`
// setups up to the first empty name; false when there is none. The shader
// setups and the post-processing setups are searched alike.
bool FindProgramUser(const ShaderSetup* table, int32_t count, bool fragment, const char* name, int32_t* setup,
                     int32_t* pass);

// Loads a pass's vertex program "<name>.vp", or borrows it from an earlier
// pass of `table` with the same file. False (with the loader's message
// logged) when the loader fails.
bool LoadPassVertexProgram(ShaderPass& pass, const char* name, const ShaderSetup* table, int32_t count);
// The same for the fragment stage of the current render path: "<name>.ts"
// (NV20, NV30x: the texture-shader state of units 0..3 is read back from GL),
// "<name>.fp" (NV30, ARB, NV40) or "<name>.fs" (R200). A borrowing pass
// copies the lender's texture-shader state and stage arrays.
bool LoadPassFragmentProgram(ShaderPass& pass, const char* name, const ShaderSetup* table, int32_t count);
// Deletes the programs of every pass below its setup's count in the first
// `count` setups, each GL object once however many passes share it, and
// clears the passes' program names.
void DeletePassPrograms(ShaderSetup* table, int32_t count);

