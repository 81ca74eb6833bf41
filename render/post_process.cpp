/*
 * Builds post-process chains from post_proc.xml and draws them after the main view each frame.
 * Load empties the table, Parse walks the postprocess elements of each shaders_setup, and
 * ReadSetup fills one ShaderSetup per slot from the current render path's block: pass programs,
 * per-unit sources and a render target for each pass but the last. BeginFrame selects a setup by
 * the requested name, falling back to "_default", and prepares the main view. Render draws the
 * main view, then either blits it to the window for a plain-copy setup or runs DrawPass for each
 * pass, the last one into the window. current, m_plainCopy, m_requested and m_selectPending carry
 * the selection between these calls.
 */
#include "render/post_process.h"

#include "core/console.h"
#include "core/log.h"
#include "core/vfs.h"
#include "core/xml.h"
#include "render/gl_dispatch.h"
#include "render/gl_extensions.h"
#include "render/program_text.h"
#include "render/render_target.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

CZPostProcess g_PostProcess;

namespace {

const CZConsoleVar* Var(const char* name) { return g_Console.FindVar(name); }

// Unlike viewgl::Setting, the value of any registered variable is taken whatever its kind; only an
// unregistered name gives fallback.
float VarFloat(const char* name, float fallback)
{
    const CZConsoleVar* v = Var(name);
    return v ? v->value : fallback;
}

// Truncates to an integer within the int range (NaN gives 0).
int32_t Truncate(float value)
{
    // The negated test also catches NaN, which compares false with everything; value != value then
    // tells NaN (0) from values at or below -2^31 (INT32_MIN). For example 3e9 gives INT32_MAX and
    // -7.9 gives -7.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(value);
}

// The word's index in kBlends, so "modulate" gives 2; an unknown word gives 0, the same as "none".
int32_t BlendOf(const char* word)
{
    static const char* const kBlends[] = {"none", "add", "modulate", "decal"};
    for (int32_t i = 0; i < 4; ++i)
        if (std::strcmp(word, kBlends[i]) == 0)
            return i;
    return 0;
}

// An unknown word gives PPS_NONE, which ReadSetup treats as an error rather than as an unused
// unit.
int32_t SourceOf(const char* word)
{
    if (std::strcmp(word, "main") == 0)
        return PPS_MAIN;
    if (std::strcmp(word, "prev") == 0)
        return PPS_PREV;
    if (std::strcmp(word, "sepia") == 0)
        return PPS_SEPIA;
    return PPS_NONE;
}

// Paths whose pass fragment programs are NV texture-shader display lists, and paths that use ARB
// fragment programs; R200 is handled on its own, and any other path runs only the vertex program
// in DrawPass.
bool IsTextureShaderPath(int32_t path) { return path == kPathNV20 || path == kPathNV30x; }
bool IsFragmentProgramPath(int32_t path) { return path == kPathNV30 || path == kPathARB || path == kPathNV40; }

// Switches the programmable stages of the current path off.
void SwitchOffProgramStages()
{
    // Without ARB vertex programs nothing is switched off, not even the fragment stages.
    if (!g_GLExt.has.ARB_vertex_program)
        return;
    g_GL.glDisable(GL_VERTEX_PROGRAM_ARB);
    const int32_t path = g_Renderer.renderPath;
    if (IsTextureShaderPath(path)) {
        g_GL.glDisable(GL_REGISTER_COMBINERS_NV);
        g_GL.glDisable(GL_TEXTURE_SHADER_NV);
    } else if (IsFragmentProgramPath(path)) {
        g_GL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
    } else if (path == kPathR200) {
        g_GL.glDisable(GL_FRAGMENT_SHADER_ATI);
    }
}

// The statements of an ARB program's text after its header line: comments
// dropped, each statement's words joined by single spaces, none around
// commas. Empty when the text does not begin with `header`.
std::vector<std::string> ProgramStatements(const char* text, const char* header)
{
    std::vector<std::string> statements;
    if (!text)
        return statements;
    std::string body = text;
    const size_t start = body.find_first_not_of(" \t\r\n");
    if (start == std::string::npos || body.compare(start, std::strlen(header), header) != 0)
        return statements;
    body.erase(0, start + std::strlen(header));
    std::string current;
    bool comment = false, space = false;
    // For example "TEX result.color, fragment.texcoord[1] ,texture[0], RECT;\nEND" gives "TEX
    // result.color,fragment.texcoord[1],texture[0],RECT" and "END": a run of blanks becomes one
    // space only between two words, never next to a comma.
    for (const char c : body) {
        if (comment) {
            comment = c != '\n' && c != '\r';
            continue;
        }
        // A comment runs to the end of the line; the newline that ends it is swallowed by the
        // comment branch, so it does not count as a blank.
        if (c == '#') {
            comment = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            // A blank only marks that a space is due; the space is written before the next word
            // character, so trailing blanks and blanks before ';' leave nothing.
            space = !current.empty();
        } else if (c == ';') {
            statements.push_back(current);
            current.clear();
            space = false;
        } else {
            if (c == ',')
                space = false;
            else if (space && current.back() != ',')
                current += ' ';
            space = false;
            current += c;
        }
    }
    // A last statement without ';', such as the closing END, is kept as well.
    if (!current.empty())
        statements.push_back(current);
    return statements;
}

} // namespace

// True only for a pass that copies the main image: the fragment program must be exactly one
// rectangle TEX of texcoord[1] from texture unit 0 followed by END, and the vertex program only
// MOVs, which must include the position and texcoord[1].
bool IsPlainCopyPass(const char* vertexText, const char* fragmentText)
{
    const std::vector<std::string> fp = ProgramStatements(fragmentText, "!!ARBfp1.0");
    if (fp != std::vector<std::string>{"TEX result.color,fragment.texcoord[1],texture[0],RECT", "END"})
        return false;
    // Every vertex statement moves one attribute to the output of its name.
    const std::vector<std::string> vp = ProgramStatements(vertexText, "!!ARBvp1.0");
    if (vp.empty() || vp.back() != "END")
        return false;
    bool position = false, pixel = false;
    // Each statement before END must read "MOV result.X,vertex.X" with the same X: the text after
    // "MOV result." up to the comma is compared with the text after "vertex.". "MOV
    // result.color,vertex.color" passes; "MOV result.texcoord[0],vertex.texcoord[1]" fails the
    // whole check.
    for (size_t i = 0; i + 1 < vp.size(); ++i) {
        const std::string& s = vp[i];
        const size_t comma = s.find(',');
        if (s.compare(0, 11, "MOV result.") != 0 || comma == std::string::npos ||
            s.compare(comma + 1, 7, "vertex.") != 0 || s.substr(11, comma - 11) != s.substr(comma + 8))
            return false;
        position = position || s == "MOV result.position,vertex.position";
        pixel = pixel || s == "MOV result.texcoord[1],vertex.texcoord[1]";
    }
    return position && pixel;
}

CZPostProcess::CZPostProcess() : setups{} {}

CZPostProcess::~CZPostProcess() { Release(); }

// Frees the views and programs of every slot and blanks the table; current -1 and m_selectPending
// make the next BeginFrame select again even when the same effect is requested.
void CZPostProcess::Release()
{
    for (ShaderSetup& s : setups)
        for (ShaderPass& p : s.passes) {
            delete p.view;
            p.view = nullptr;
        }
    DeletePassPrograms(setups, kMaxPostProcessSetups);
    std::fill(std::begin(setups), std::end(setups), ShaderSetup{});
    std::fill(std::begin(m_plainCopy), std::end(m_plainCopy), false);
    current = -1;
    m_requested.clear();
    m_selectPending = true;
}

int32_t CZPostProcess::Find(const char* name) const
{
    if (!name)
        return -1;
    // Parse keeps the setups contiguous from slot 0 by reusing the slot of a dropped setup, so the
    // first empty name ends the search.
    for (int32_t i = 0; i < kMaxPostProcessSetups && setups[i].name[0]; ++i)
        if (std::strncmp(setups[i].name, name, sizeof setups[i].name) == 0)
            return i;
    return -1;
}

// ---- Reading ------------------------------------------------------------------------

bool CZPostProcess::ReadSetup(CZXmlNode* node, int32_t slot, bool* malformed)
{
    // *malformed stays true through the name and the pass block, so a failure there is reported by
    // Load as an invalid file; a failure after it (a render target that cannot be created) returns
    // false with *malformed false and no dialog.
    ShaderSetup& setup = setups[slot];
    setup = ShaderSetup{};
    *malformed = true;
    {
        CZXmlAttributes attrs(node);
        const char* name = FindXmlAttrValue(attrs.get(), "name");
        if (!name)
            return false;
        std::snprintf(setup.name, sizeof setup.name, "%s", name);
    }
    // Only a child named after the current render path is read, and only the first such block;
    // blocks for other paths are ignored.
    const char* blockName = PathBlockName(g_Renderer.renderPath);
    // Units at or beyond kMaxPassUnits are never read, whatever count the renderer reports.
    const int32_t units = std::clamp(g_Renderer.textureUnits, 0, kMaxPassUnits);
    int32_t shifts[kMaxSetupPasses] = {};
    for (CZXmlNode* block = node->GetFirstChild(); block; block = block->GetNextSibling()) {
        if (!(block->GetName() == blockName))
            continue;
        {
            CZXmlAttributes attrs(block);
            const char* count = FindXmlAttrValue(attrs.get(), "num_passes");
            if (!count)
                return false;
            const int32_t n = XmlTextToInt(count);
            if (n > kMaxSetupPasses || n < 0)
                return false;
            setup.num_passes = n;
        }
        bool read[kMaxSetupPasses] = {};
        for (CZXmlNode* element = block->GetFirstChild(); element; element = element->GetNextSibling()) {
            const int32_t index = PassElementIndex(element->GetName().c_str());
            // Pass elements whose index is not below num_passes are skipped.
            if (index < 0 || index >= setup.num_passes || read[index])
                continue; // a repeated pass element would replace loaded programs
            read[index] = true;
            ShaderPass& pass = setup.passes[index];
            CZXmlAttributes attrs(element);
            CZXmlNodeArray* list = attrs.get();
            if (!list)
                return false;
            const char* blend = FindXmlAttrValue(list, "blend");
            pass.blend = blend ? BlendOf(blend) : 0;
            const char* vp = FindXmlAttrValue(list, "vp");
            // Both programs are required; a missing attribute or a failed load fails the whole
            // setup.
            if (!vp || !LoadPassVertexProgram(pass, vp, setups, kMaxPostProcessSetups))
                return false;
            const char* fp = FindXmlAttrValue(list, "fp");
            if (!fp || !LoadPassFragmentProgram(pass, fp, setups, kMaxPostProcessSetups))
                return false;
            char key[16];
            for (int32_t u = 0; u < units; ++u) {
                std::snprintf(key, sizeof key, "tex%d", u);
                const char* word = FindXmlAttrValue(list, key);
                if (!word)
                    continue;
                // Only units below `units` are looked at, so a tex4 attribute is ignored when
                // units is 4.
                pass.tex[u] = SourceOf(word);
                if (pass.tex[u] == PPS_NONE)
                    return false;
                // The first pass has no previous pass to read.
                if (pass.tex[u] == PPS_PREV && index == 0) {
                    WriteLogParams("Post process setup %s: pass 0 cannot read \"prev\"", setup.name);
                    return false;
                }
            }
            // "half" gives shift 1 and "quarter" shift 2: at side 512 the pass target is 256 or
            // 128 pixels square; any other word leaves the full size.
            if (const char* size = FindXmlAttrValue(list, "size")) {
                if (std::strcmp(size, "half") == 0)
                    shifts[index] = 1;
                else if (std::strcmp(size, "quarter") == 0)
                    shifts[index] = 2;
            }
        }
        break; // one block per path
    }
    *malformed = false;

    // One pass that only reads the main image on unit 0 through plain copy
    // programs: the window can take the main image by a framebuffer copy.
    m_plainCopy[slot] = false;
    // Checked only on fragment-program paths, and only when the single pass reads the main image
    // on unit 0 and nothing on the other units; the two program texts are then loaded and compared
    // statement by statement.
    if (setup.num_passes == 1 && IsFragmentProgramPath(g_Renderer.renderPath) && setup.passes[0].tex[0] == PPS_MAIN &&
        std::all_of(setup.passes[0].tex + 1, setup.passes[0].tex + kMaxPassUnits,
                    [](int32_t t) { return t == PPS_NONE; })) {
        const ShaderPass& pass = setup.passes[0];
        const std::unique_ptr<char[]> vp = LoadProgramText((std::string(pass.vp_name) + ".vp").c_str());
        const std::unique_ptr<char[]> fp = LoadProgramText((std::string(pass.fp_name) + ".fp").c_str());
        m_plainCopy[slot] = vp && fp && IsPlainCopyPass(vp.get(), fp.get());
    }

    // -1 ("automatic", stored by the settings dialog for a size none of its
    // items matched) and anything else below 1 mean the default size.
    int32_t side = Truncate(VarFloat("r_target_size", 512.0f));
    // For example r_target_size 300.7 gives 300, while -1 or 0.5 gives 512.
    if (side < 1)
        side = 512;
    // The last pass draws into the window, so only passes 0 to num_passes - 2 get a view, named
    // "<setup>_<pass>"; a one-pass setup gets none.
    for (int32_t p = 0; p + 1 < setup.num_passes; ++p) {
        char viewName[80];
        std::snprintf(viewName, sizeof viewName, "%s_%d", setup.name, p);
        CZRenderView* view = new CZRenderView(viewName);
        setup.passes[p].view = view;
        view->renderTarget->width = side >> shifts[p];
        view->renderTarget->height = side >> shifts[p];
        if (!view->renderTarget->Create()) {
            WriteLogParams("Post process target %s not created", viewName);
            return false;
        }
    }
    return true;
}

// An absent or unparsable text counts as an empty table and returns true with no setups; only a
// ReadSetup failure returns false.
bool CZPostProcess::Parse(char* text, bool* malformed)
{
    *malformed = false;
    CZXmlTree tree;
    tree.SetFeature("namespaces", 0);
    tree.SetFeature("white-space-in-element-content", 1);
    if (!text || !tree.Parse(text))
        return true; // no elements: no setups
    int32_t slot = 0;
    for (CZXmlNode* top = tree.GetRoot(); top; top = top->GetNextSibling()) {
        if (!(top->GetName() == "shaders_setup"))
            continue;
        for (CZXmlNode* child = top->GetFirstChild(); child; child = child->GetNextSibling()) {
            if (!(child->GetName() == "postprocess"))
                continue;
            // Once the table is full, further postprocess elements are skipped and parsing stops
            // with true.
            if (slot >= kMaxPostProcessSetups) {
                WriteLogParams("Post process table full (%d setups): further setups skipped", kMaxPostProcessSetups);
                return true;
            }
            if (!ReadSetup(child, slot, malformed))
                return false;
            // num_passes is 0 when the element has no block for the current path or declares 0
            // passes.
            if (setups[slot].num_passes != 0)
                ++slot;
            else
                setups[slot] = ShaderSetup{}; // not kept: the next setup takes the slot
        }
    }
    return true;
}

bool CZPostProcess::Load()
{
    // Releasing first frees the previous setups' views and programs, so Load can be called again
    // to reload.
    Release();
    // The glow offset goes through the secondary colour.
    if (g_GL.wglGetProcAddress && HasExtension("GL_EXT_secondary_color", ExtensionString::GL))
        SetGLEntry(g_GL, "glSecondaryColor3fEXT", g_GL.wglGetProcAddress("glSecondaryColor3fEXT"));
    std::vector<char> text;
    // A missing file is logged and, when a message box entry exists, also shown.
    if (!ReadWholeFile("post_proc.xml", text)) {
        WriteLog("XML parsing error: Shader setup file not found");
        if (g_GL.MessageBoxA)
            g_GL.MessageBoxA(nullptr, "Shader setup file not found", "XML parsing error", MB_ICONERROR);
        return false;
    }
    bool malformed = false;
    if (!Parse(text.data(), &malformed)) {
        // A false Parse with malformed unset, such as a render-target failure, is logged only by
        // ReadSetup, with no dialog.
        if (malformed) {
            WriteLog("XML parsing error: Invalid shader setup file");
            if (g_GL.MessageBoxA)
                g_GL.MessageBoxA(nullptr, "Invalid shader setup file", "XML parsing error", MB_ICONERROR);
        }
        return false;
    }
    return true;
}

// ---- The frame ----------------------------------------------------------------------------

void CZPostProcess::BeginFrame(const char* effect, uint32_t stamp)
{
    // A null effect becomes the empty name, which matches no stored setup, so selection ends on
    // "_default".
    const std::string requested = effect ? effect : "";
    if (g_RenderState.postProcessAvailable) {
        CZConsoleVar* setting = g_Console.FindVar("r_effect");
        // A changed request selects again, so every setup can be reached,
        // whether the setting changed or the scene asked for another chain.
        if (m_selectPending || requested != m_requested || (setting && setting->modified)) {
            // If "_default" is also absent, current stays -1 and Render then draws nothing while
            // post processing is available.
            current = Find(requested.c_str());
            if (current == -1) {
                WriteLogParams("Post process shader %s not found, using default", requested.c_str());
                current = Find("_default");
            }
            if (setting)
                setting->modified = false;
            m_requested = requested;
            m_selectPending = false;
        }
    }
    // Runs every frame, also when post processing is unavailable.
    UpdateGamma();
    CZRenderView* main = g_Renderer.mainView;
    if (!main)
        return;
    // The main view takes the camera matrix as its model-view, and passKind is set to 0 before its
    // BeginFrame.
    std::copy(g_Renderer.camera.matrix, g_Renderer.camera.matrix + 16, main->modelView);
    main->passKind = 0;
    main->BeginFrame(stamp);
}

void CZPostProcess::Render()
{
    const bool available = g_RenderState.postProcessAvailable;
    CZRenderView* main = g_Renderer.mainView;
    // With post processing available but no setup selected, the frame is skipped entirely, main
    // view included.
    if (!main || (available && current < 0))
        return;
    const bool wireframe = VarFloat("r_wireframe", 0.0f) != 0.0f;
    // Wireframe applies to the main view only; fill mode is restored before any pass draws its
    // quad.
    if (wireframe)
        g_GL.glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    // Program stages enabled elsewhere are switched off so the main view starts without them, and
    // its ambient and diffuse material colours are white.
    SwitchOffProgramStages();
    static const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    g_GL.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kWhite);
    g_GL.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kWhite);
    main->Render();
    if (wireframe)
        g_GL.glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // Without post processing, only the viewport is reset to the full window after the main view.
    if (!available) {
        g_GL.glViewport(0, 0, g_Renderer.windowWidth, g_Renderer.windowHeight);
        return;
    }
    CZRenderTarget* mainTarget = main->renderTarget;
    // A copy-mode target holds its image in its buffers, so the image is copied into its texture
    // before a pass binds it.
    if (mainTarget->copyMode)
        mainTarget->CopyToTexture(CZRenderTarget::kColor);
    const ShaderSetup& setup = setups[current];
    // A plain-copy setup that can be blitted is counted in framesCopiedByBlit; otherwise every
    // pass is drawn in order, each able to read the one before.
    if (BlitMainToWindow())
        ++framesCopiedByBlit;
    else
        for (int32_t p = 0; p < setup.num_passes; ++p)
            DrawPass(setup, p);
    // The passes' programs stay out of whatever is drawn next.
    SwitchOffProgramStages();
}

namespace {

// A pass draws one quad over the whole target with plain state; the pass that
// ends in the window also clears the window's depth (the interface is drawn
// over it with depth) and leaves depth writes off.
void SetFullScreenQuadState(bool intoWindow)
{
    // The projection maps the -1..1 square onto the whole target, so a quad with corners at (±1,
    // ±1) fills it exactly.
    g_GL.glMatrixMode(GL_PROJECTION);
    g_GL.glLoadIdentity();
    g_GL.glOrtho(-1.0, 1.0, -1.0, 1.0, 1.0, -1.0);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glLoadIdentity();
    g_GL.glDisable(GL_CULL_FACE);
    g_GL.glDisable(GL_ALPHA_TEST);
    g_GL.glDisable(GL_BLEND);
    g_GL.glDisable(GL_DEPTH_TEST);
    // Depth writes must be on for glClear to clear depth, so the mask is raised for the clear and
    // dropped after it.
    if (intoWindow) {
        g_GL.glDepthMask(GL_TRUE);
        g_GL.glClear(GL_DEPTH_BUFFER_BIT);
        g_GL.glDepthMask(GL_FALSE);
    }
}

} // namespace

bool CZPostProcess::BlitMainToWindow()
{
    // Every condition must hold, or DrawPass draws the setup instead: a plain-copy setup selected,
    // framebuffer objects with glBlitFramebuffer, a main target drawn into its own framebuffer and
    // not in copy mode, and exactly the window's size.
    CZRenderTarget* main = g_Renderer.mainView->renderTarget;
    // A multisampled main image is resolved into its texture by the passes'
    // path; a main image of another size is scaled by the pass's filter.
    if (current < 0 || !m_plainCopy[current] || !g_GLExt.has.framebufferObject || !g_GL.glBlitFramebuffer ||
        main->copyMode || main->framebuffer == 0 || main->width != g_Renderer.windowWidth ||
        main->height != g_Renderer.windowHeight)
        return false;
    g_Renderer.MakeWindowCurrent();
    g_GL.glViewport(0, 0, g_Renderer.windowWidth, g_Renderer.windowHeight);
    // Equal source and destination rectangles with GL_NEAREST copy the main image pixel for pixel
    // from its framebuffer.
    g_GL.glBindFramebuffer(GL_READ_FRAMEBUFFER, main->framebuffer);
    g_GL.glBlitFramebuffer(0, 0, main->width, main->height, 0, 0, main->width, main->height, GL_COLOR_BUFFER_BIT,
                           GL_NEAREST);
    // Binding 0 to GL_FRAMEBUFFER resets both the read and the draw binding.
    g_GL.glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // The window's state as the last pass leaves it.
    SetFullScreenQuadState(true);
    // The same colours that DrawPass sets: the primary colour (1, mul, mul) and the secondary
    // colour (add, add, add).
    const float glowMul = VarFloat("e_glow_mul", 1.0f);
    const float glowAdd = VarFloat("e_glow_add", 0.0f);
    g_GL.glColor3f(1.0f, glowMul, glowMul);
    if (g_GL.glSecondaryColor3fEXT)
        g_GL.glSecondaryColor3fEXT(glowAdd, glowAdd, glowAdd);
    return true;
}

// Draws pass p as one full-screen quad: the source textures are bound, the program stages are set
// for the path, parameters are loaded and the quad is drawn; then the textures are released and,
// for a copy-mode own target, its image is copied for the next pass.
void CZPostProcess::DrawPass(const ShaderSetup& setup, int32_t p)
{
    const ShaderPass& pass = setup.passes[p];
    const bool last = p + 1 == setup.num_passes;
    const int32_t path = g_Renderer.renderPath;
    const bool r200 = path == kPathR200;
    CZRenderTarget* mainTarget = g_Renderer.mainView->renderTarget;
    // own is the pass's target only when the pass is not the last; prev is the previous pass's
    // target, null for pass 0.
    CZRenderTarget* own = !last && pass.view ? pass.view->renderTarget : nullptr;
    CZRenderTarget* prev = p > 0 && setup.passes[p - 1].view ? setup.passes[p - 1].view->renderTarget : nullptr;

    if (!last) {
        if (own)
            own->MakeCurrent();
    } else {
        // The last pass draws into the whole window, whatever the main target's size.
        g_Renderer.MakeWindowCurrent();
        g_GL.glViewport(0, 0, g_Renderer.windowWidth, g_Renderer.windowHeight);
    }

    const int32_t units = std::clamp(g_Renderer.textureUnits, 0, kMaxPassUnits);
    const int32_t fixedUnits = std::clamp(g_Renderer.fixedTextureUnits, 0, kMaxPassUnits);
    for (int32_t u = 0; u < units; ++u) {
        const int32_t source = pass.tex[u];
        // main binds the main target, prev the previous pass's target, and sepia the renderer's
        // sepia texture on GL_TEXTURE_1D; a prev source with no previous target leaves the unit
        // unbound.
        CZRenderTarget* target = source == PPS_MAIN ? mainTarget : source == PPS_PREV ? prev : nullptr;
        if (source == PPS_NONE || (source == PPS_PREV && !prev))
            continue;
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(u));
        GLenum textureTarget = GL_TEXTURE_1D;
        if (target) {
            target->BindTexture(CZRenderTarget::kColor);
            textureTarget = GLenum(target->textureTarget);
        } else {
            g_GL.glBindTexture(GL_TEXTURE_1D, g_RenderState.sepiaTexture);
        }
        // Only R200 enables the texture target, and only on its fixed-function units.
        if (r200 && u < fixedUnits)
            g_GL.glEnable(textureTarget);
    }
    g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);

    SetFullScreenQuadState(last);

    g_GL.glEnable(GL_VERTEX_PROGRAM_ARB);
    g_GL.glBindProgramARB(GL_VERTEX_PROGRAM_ARB, pass.vertex_program);
    // Texture-shader paths set the operation, previous input and dot mapping of each of the four
    // units from the pass, then call its fragment_program display list for the combiner setup; the
    // other paths bind the program object instead.
    if (IsTextureShaderPath(path)) {
        g_GL.glEnable(GL_REGISTER_COMBINERS_NV);
        g_GL.glEnable(GL_TEXTURE_SHADER_NV);
        for (int unit = 0; unit < 4; ++unit) {
            g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(unit));
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_SHADER_OPERATION_NV, pass.ts_operation[unit]);
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_PREVIOUS_TEXTURE_INPUT_NV, pass.ts_previous_input[unit]);
            g_GL.glTexEnvi(GL_TEXTURE_SHADER_NV, GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV, pass.ts_dot_mapping[unit]);
        }
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);
        g_GL.glCallList(pass.fragment_program);
    } else if (IsFragmentProgramPath(path)) {
        g_GL.glEnable(GL_FRAGMENT_PROGRAM_ARB);
        g_GL.glBindProgramARB(GL_FRAGMENT_PROGRAM_ARB, pass.fragment_program);
    } else if (r200) {
        g_GL.glEnable(GL_FRAGMENT_SHADER_ATI);
        g_GL.glBindFragmentShaderATI(pass.fragment_program);
    }

    // The glow settings reach the programs through the colours: e_glow_mul 0.5 gives a primary
    // colour of (1, 0.5, 0.5).
    const float glowMul = VarFloat("e_glow_mul", 1.0f);
    const float glowAdd = VarFloat("e_glow_add", 0.0f);
    g_GL.glColor3f(1.0f, glowMul, glowMul);
    if (g_GL.glSecondaryColor3fEXT)
        g_GL.glSecondaryColor3fEXT(glowAdd, glowAdd, glowAdd);

    const float w = float(mainTarget->width);
    const float h = float(mainTarget->height);
    const float a = VarFloat("e_effect_param_0", 0.0f);
    const float b = VarFloat("e_effect_param_1", 0.0f);
    // Vertex-program local 0 holds the main target's size, and local 1 holds the two effect
    // parameters with z set to 1.
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 0, w, h, 0.0f, 0.0f);
    g_GL.glProgramLocalParameter4fARB(GL_VERTEX_PROGRAM_ARB, 1, a, b, 1.0f, 0.0f);

    // Pixel offsets of units 2 and 3 for the distortion effects.
    const float scale = 8.0f * w / 1024.0f;
    const float pi = 3.14159265f;
    // Offsets scale with the target width (8 pixels at w 1024) and are truncated to whole pixels.
    // For a = 0 and b = 0 at w 1024, o2 = (0, 16) and o3 = (0, -24): sin(pi) truncates to 0 and
    // cos(pi) is -1.
    const float o2[2] = {float(Truncate(std::sin(a) * (std::sin(b) + 2.0f) * scale)),
                         float(Truncate(std::cos(a) * (std::sin(b) + 2.0f) * scale))};
    const float o3[2] = {float(Truncate(std::sin(a + pi) * (std::cos(b) + 2.0f) * scale)),
                         float(Truncate(std::cos(a + pi) * (std::cos(b) + 2.0f) * scale))};
    // Units 2 and 3 get coordinates only when e_effect_used is nonzero.
    const bool offsets = VarFloat("e_effect_used", 0.0f) != 0.0f;

    // The strip order (-1,-1), (-1,1), (1,-1), (1,1) makes two triangles that cover the square.
    static const float kCorners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    g_GL.glBegin(GL_TRIANGLE_STRIP);
    for (const auto& c : kCorners) {
        // Unit 0 gets coordinates 0..1 and unit 1 the same in pixels of the main target, as
        // rectangle textures expect; corner (1, 1) on a 1024 by 768 target gives (1, 1) and (1024,
        // 768).
        const float s = (c[0] + 1.0f) * 0.5f;
        const float t = (c[1] + 1.0f) * 0.5f;
        g_GL.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, s, t);
        g_GL.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s * w, t * h);
        if (offsets) {
            g_GL.glMultiTexCoord2fARB(GL_TEXTURE2_ARB, s * w + o2[0], t * h + o2[1]);
            g_GL.glMultiTexCoord2fARB(GL_TEXTURE3_ARB, s * w + o3[0], t * h + o3[1]);
        }
        g_GL.glVertex3f(c[0], c[1], 0.0f);
    }
    g_GL.glEnd();

    // Sepia units release nothing; main and prev targets release their last-bound texture.
    for (int32_t u = 0; u < units; ++u) {
        const int32_t source = pass.tex[u];
        if (source == PPS_NONE)
            continue;
        g_GL.glActiveTextureARB(GL_TEXTURE0_ARB + GLenum(u));
        // Disables every target a source may have enabled on R200's fixed units.
        if (r200 && u < fixedUnits) {
            g_GL.glDisable(GL_TEXTURE_1D);
            g_GL.glDisable(GL_TEXTURE_2D);
            g_GL.glDisable(GL_TEXTURE_RECTANGLE_NV);
        }
        if (source == PPS_MAIN)
            mainTarget->ReleaseTexture(CZRenderTarget::kLastBound);
        else if (source == PPS_PREV && prev)
            prev->ReleaseTexture(CZRenderTarget::kLastBound);
    }
    g_GL.glActiveTextureARB(GL_TEXTURE0_ARB);

    // A target drawn into its own buffers hands its image on by a copy.
    if (own && own->copyMode)
        own->CopyToTexture(CZRenderTarget::kColor);
}
