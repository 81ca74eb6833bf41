#pragma once
// The console's drawing on the game window: the GL side of the console's
// renderer interface. The console computes its quads; this sends them to GL
// through the dispatch table, loads its textures through the texture manager
// and reads its small files through the file system. The renderer's start-up
// installs it as the console's renderer, its shutdown removes it.

#include "core/console_draw.h"

#include <cstddef>
#include <cstdint>

class CZConsoleGLRenderer final : public CZConsoleRenderer {
public:
    void Begin2D() override;
    uint32_t LoadTexture(const char* name) override;
    long ReadFile(const char* name, uint8_t* out, size_t size) override;
    void BindTexture(uint32_t texture) override;
    void SetBlending(bool enabled) override;
    void SetColor(float r, float g, float b) override;
    void SetTranslation(float x, float y, float z) override;
    void DrawQuads(const ConsoleQuad* quads, size_t count) override;
};

// The one instance the renderer installs.
CZConsoleGLRenderer& ConsoleGLRenderer();

// Puts the fixed-function state back to what 2D drawing with one texture
// expects: no vertex or fragment programs, shaders or register combiners;
// texturing only on unit 0 (modulated by the colour, no coordinate
// generation, identity texture matrix); no lighting, fog, alpha test,
// stencil or scissor test, colour material, polygon offset or clip planes;
// filled polygons and all colour channels written. Only the states of
// extensions the driver has are touched, so no GL error is left behind.
void ResetDrawingState();
