#pragma once
// Post-processing: the chains of full-screen passes of "post_proc.xml" that
// turn the main view's image into the frame on screen (a glow, a sepia tone,
// a blur ...). Each chain is a named setup with one block of passes per
// render path; every pass but the last draws into an off-screen target of
// its own (full, half or quarter of `r_target_size`), the last into the
// window. The effect setting (or the name the scene asks for) selects the
// chain; "_default" is the fallback.

#include "render/shader_setup.h"

#include <cstdint>
#include <string>

constexpr int32_t kMaxPostProcessSetups = 32;

// Texture sources of a post-processing pass unit.
enum PostProcessSource : int32_t {
    PPS_NONE = 0,
    PPS_MAIN = 1,  // the main view's image
    PPS_PREV = 2,  // the previous pass's image
    PPS_SEPIA = 3, // the built-in 1D sepia ramp
};

// Whether a pass's programs bring the main image to the window pixel for
// pixel and nothing else: a vertex program (ARB text) that hands the position
// and the vertex attributes on as given, and a fragment program that is the
// one fetch of unit 0's rectangle image at texture coordinate set 1 (the
// pixel's own). Comments, spacing and line ends do not matter.
bool IsPlainCopyPass(const char* vertexText, const char* fragmentText);

class CZPostProcess {
public:
    CZPostProcess();
    ~CZPostProcess();
    CZPostProcess(const CZPostProcess&) = delete;
    CZPostProcess& operator=(const CZPostProcess&) = delete;

    // Releases what a previous load made and reads "post_proc.xml"; false on
    // failure (a message box has been shown for a file that is missing or
    // malformed; a pass target that cannot be made fails without one).
    bool Load();
    // Deletes the passes' programs (each once) and views, empties the table.
    void Release();
    // Index of the setup named `name` (64 characters compared), -1 when none.
    int32_t Find(const char* name) const;

    // Per frame, before the scene is drawn: selects the chain named `effect`
    // (when it differs from the last request or `r_effect` was changed),
    // applies the gamma and begins the main view's frame.
    void BeginFrame(const char* effect, uint32_t stamp = 0);
    // Per frame, after BeginFrame: draws the scene and the passes.
    void Render();

    // Reads the setups from a file's text (parsed in place, zero-terminated).
    // False on failure; `malformed` tells a malformed file (which deserves
    // the message box) from a pass target that could not be made.
    bool Parse(char* text, bool* malformed);

    ShaderSetup setups[kMaxPostProcessSetups];
    int32_t current = -1; // the selected setup; -1 = none
    // Frames whose chain was one plain copy of a main image of the window's
    // size, done as a framebuffer copy instead of a full-screen pass.
    uint32_t framesCopiedByBlit = 0;

private:
    bool ReadSetup(CZXmlNode* node, int32_t slot, bool* malformed);
    void DrawPass(const ShaderSetup& setup, int32_t p);
    // The window's image as a framebuffer copy of the main target, when the
    // selected chain is a plain copy and the copy can be made; false leaves
    // the chain to its passes.
    bool BlitMainToWindow();
    // Whether the setup of the slot is one pass of plain copy programs.
    bool m_plainCopy[kMaxPostProcessSetups] = {};

    std::string m_requested; // the effect name of the last selection
    bool m_selectPending = true;
};

extern CZPostProcess g_PostProcess;
