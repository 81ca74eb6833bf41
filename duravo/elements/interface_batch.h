#pragma once
// The batch of the interface pass: the quads of interface planes and the
// glyphs of text windows, placed in interface space on the processor, are
// gathered into runs that share a texture and a blend mode, and each run is
// drawn in one call. A draw joins the latest run of its kind that is not
// followed by a run covering it, so what covers what stays as drawn one by
// one; draws that do not overlap may change order.
//
// Changing the texture between two draws makes the software rasteriser
// store its whole fragment state again (tens of kilobytes each time): a
// menu of buttons, a plane and a text each, then costs more than the sum of
// its planes and its texts drawn apart.

#include "core/maths.h"

#include <cstdint>
#include <vector>

class CZGameObject;

struct BatchVertex {
    float x, y, z, s, t;
    float r, g, b, a;
};

class CZInterfaceBatch {
public:
    // The object's links join the batch when they are only planes and text
    // windows (and the object itself); otherwise the batch is drawn first and
    // the object draws directly.
    void BeginObject(const CZGameObject* object);
    // Draws the runs held and ends batching until the next BeginObject.
    void Flush();
    // Whether planes and text windows hand their draws to the batch now.
    bool Active() const { return m_active; }
    // One draw: triangles (three vertices each) with one texture.
    void Add(uint32_t texture, bool additive, const BatchVertex* vertices, size_t count);

    // Runs held (tests).
    size_t RunCount() const { return m_runs.size(); }
    size_t DrawCount() const { return m_draws.size(); }

private:
    struct Draw {
        size_t first, count; // in m_vertices
        float x0, y0, x1, y1; // bounds in interface space
    };
    struct Run {
        uint32_t texture;
        bool additive;
        std::vector<size_t> draws;
        float x0, y0, x1, y1; // bounds of its draws
    };
    bool Overlaps(const Run& run, const Draw& d) const;

    bool m_active = false;
    std::vector<BatchVertex> m_vertices;
    std::vector<Draw> m_draws;
    std::vector<Run> m_runs;
    std::vector<BatchVertex> m_scratch;
};

// The one batch, installed as the scene's interface batcher by
// RegisterSceneElements.
CZInterfaceBatch& InterfaceBatch();
void InstallInterfaceBatch();
// The material state is reset once a frame before the first text window, and
// again after any material pass (text windows and the batch share this).
void ResetTextMaterialState();
