/*
 * Collects interface draws between BeginObject and Flush into runs that share a texture and a
 * blend mode, then draws each run with one glDrawArrays. BeginObject looks at an object's link
 * chain and decides whether it may batch; if it may not, the held runs are drawn first and
 * batching stays off. While Active is true, planes and text windows call Add, which appends
 * vertices to m_vertices, records a Draw with its bounds, and files the draw's index into a Run
 * chosen by an overlap search. Flush copies each run's vertices into m_scratch, draws them,
 * restores lighting and texturing, and empties all three lists. The Batcher adapter sends the
 * scene's g_InterfaceBatcher calls to the single static batch.
 */
#include "duravo/elements/interface_batch.h"

#include "duravo/game_object.h"
#include "duravo/link.h"
#include "duravo/scene.h"
#include "render/gl_dispatch.h"
#include "render/material_pass.h"
#include "render/render_view.h"
#include "render/renderer.h"

#include <algorithm>

namespace {

// Adapter that InstallInterfaceBatch sets as g_InterfaceBatcher; each call goes on to the
// function-local static batch.
class Batcher : public CZInterfaceBatcher {
public:
    void BeginObject(const CZGameObject* object) override { InterfaceBatch().BeginObject(object); }
    void Flush() override { InterfaceBatch().Flush(); }
};

// Only these three classes may join a batch; any other class in the chain forces the object to
// draw directly.
bool Batchable(const CZLink* l)
{
    const int32_t cls = l->GetObjectClass();
    return cls == OBJ_GAME_OBJECT || cls == OBJ_TEXT_WINDOW || cls == OBJ_INTERFACE_PLANE;
}

} // namespace

CZInterfaceBatch& InterfaceBatch()
{
    // Function-local static, built on first call and shared by every caller, so the runs queued by
    // planes are the same lists the scene flushes.
    static CZInterfaceBatch batch;
    return batch;
}

void InstallInterfaceBatch()
{
    // The adapter is static too, so g_InterfaceBatcher stays valid for the rest of the run;
    // calling again only reassigns the same pointer.
    static Batcher batcher;
    g_InterfaceBatcher = &batcher;
}

void ResetTextMaterialState()
{
    // A reset between two windows that changes nothing would still switch
    // texturing and blending off and on.
    static uint32_t s_resetCalls = 0;
    static int32_t s_resetFrame = -1;
    // With no main view nothing happens and the saved stamps keep their old values. The counter is
    // saved after ApplyMaterialPass, so if that call itself changes it, the next call still sees
    // no change.
    if (g_Renderer.mainView && (s_resetFrame != g_FrameCounter || s_resetCalls != g_MaterialPassCalls)) {
        g_Renderer.mainView->ApplyMaterialPass(-1);
        s_resetCalls = g_MaterialPassCalls;
        s_resetFrame = g_FrameCounter;
    }
}

void CZInterfaceBatch::BeginObject(const CZGameObject* object)
{
    // A null object never batches; otherwise every link along next must pass Batchable, and the
    // loop stops at the first one that fails.
    bool all = object != nullptr;
    for (const CZLink* l = object; l && all; l = l->next)
        all = Batchable(l);
    // Flushing before direct drawing keeps the queued interface under what this object draws; a
    // batchable object keeps adding to the runs already held.
    if (!all)
        Flush();
    m_active = all;
}

bool CZInterfaceBatch::Overlaps(const Run& run, const Draw& d) const
{
    // Closed-interval test on axis-aligned boxes: edges that only touch count as an overlap.
    auto meets = [&](float ax0, float ay0, float ax1, float ay1) {
        return ax0 <= d.x1 && d.x0 <= ax1 && ay0 <= d.y1 && d.y0 <= ay1;
    };
    // The run's box is a quick reject; a hit there still checks each member draw, because the
    // union box can cover gaps. Example: draws at x 0..1 and 9..10 give a run box 0..10, and a
    // draw at 4..5 passes this test but meets neither member.
    if (!meets(run.x0, run.y0, run.x1, run.y1))
        return false;
    for (size_t i : run.draws) {
        const Draw& o = m_draws[i];
        if (meets(o.x0, o.y0, o.x1, o.y1))
            return true;
    }
    return false;
}

void CZInterfaceBatch::Add(uint32_t texture, bool additive, const BatchVertex* vertices, size_t count)
{
    // Null or empty input adds nothing, so a run never holds a draw without vertices.
    if (!vertices || count == 0)
        return;
    // Bounds start at the first vertex and grow over all vertices; z is ignored, so order is
    // decided in x and y only.
    Draw d{m_vertices.size(), count, vertices[0].x, vertices[0].y, vertices[0].x, vertices[0].y};
    for (size_t i = 0; i < count; ++i) {
        const BatchVertex& v = vertices[i];
        d.x0 = std::min(d.x0, v.x), d.x1 = std::max(d.x1, v.x);
        d.y0 = std::min(d.y0, v.y), d.y1 = std::max(d.y1, v.y);
    }
    m_vertices.insert(m_vertices.end(), vertices, vertices + count);
    // The draw goes after the last run it overlaps, into the first run of its
    // kind from there on.
    size_t from = 0;
    // Searches from the newest run backwards; from stays 0 when nothing overlaps, which lets the
    // draw join the oldest matching run.
    for (size_t j = m_runs.size(); j-- > 0;)
        if (Overlaps(m_runs[j], d)) {
            from = j;
            break;
        }
    // Example: with runs A (texture 1), B (texture 2) and C (texture 1), a texture-1 draw that
    // overlaps only B gets from = 1 and joins C, so it still lands above B; if it overlaps
    // nothing, it joins A. If no run from there on matches, a new run is appended on top.
    size_t k = from;
    while (k < m_runs.size() && !(m_runs[k].texture == texture && m_runs[k].additive == additive))
        ++k;
    if (k == m_runs.size())
        m_runs.push_back(Run{texture, additive, {}, d.x0, d.y0, d.x1, d.y1});
    Run& run = m_runs[k];
    // m_draws.size() before the push below is the index this draw is about to get.
    run.draws.push_back(m_draws.size());
    run.x0 = std::min(run.x0, d.x0), run.x1 = std::max(run.x1, d.x1);
    run.y0 = std::min(run.y0, d.y0), run.y1 = std::max(run.y1, d.y1);
    m_draws.push_back(d);
}

void CZInterfaceBatch::Flush()
{
    // Active turns false even when nothing is held; callers add again only after the next
    // BeginObject turns it back on.
    m_active = false;
    if (m_runs.empty())
        return;
    // Without a live context the held draws are never drawn, but they are still cleared below, so
    // they do not carry over into later frames.
    if (g_RenderState.contextLive) {
        ResetTextMaterialState();
        // Lighting and texturing are saved and put back after the runs; blending is left on and
        // the colour is reset to white.
        const GLboolean lighting = g_GL.glIsEnabled(GL_LIGHTING);
        const GLboolean textured = g_GL.glIsEnabled(GL_TEXTURE_2D);
        g_GL.glDisable(GL_LIGHTING);
        g_GL.glEnable(GL_BLEND);
        g_GL.glEnable(GL_TEXTURE_2D);
        // The client arrays point into m_scratch in process memory, so any bound array buffer is
        // unbound first; otherwise the pointers would be read as buffer offsets.
        if (g_GL.glBindBufferARB)
            g_GL.glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        g_GL.glEnableClientState(GL_VERTEX_ARRAY);
        g_GL.glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glEnableClientState(GL_COLOR_ARRAY);
        for (const Run& run : m_runs) {
            // A run's draws lie scattered through m_vertices, so they are copied into one
            // contiguous block, in the order they were added.
            m_scratch.clear();
            for (size_t i : run.draws) {
                const Draw& d = m_draws[i];
                m_scratch.insert(m_scratch.end(), m_vertices.begin() + std::ptrdiff_t(d.first),
                                 m_vertices.begin() + std::ptrdiff_t(d.first + d.count));
            }
            g_GL.glBindTexture(GL_TEXTURE_2D, run.texture);
            g_GL.glBlendFunc(GL_SRC_ALPHA, run.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
            g_GL.glVertexPointer(3, GL_FLOAT, sizeof(BatchVertex), &m_scratch[0].x);
            g_GL.glTexCoordPointer(2, GL_FLOAT, sizeof(BatchVertex), &m_scratch[0].s);
            g_GL.glColorPointer(4, GL_FLOAT, sizeof(BatchVertex), &m_scratch[0].r);
            // The count is the run's total number of vertices, a multiple of three when every Add
            // passed whole triangles.
            g_GL.glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_scratch.size()));
        }
        g_GL.glDisableClientState(GL_COLOR_ARRAY);
        g_GL.glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_GL.glDisableClientState(GL_VERTEX_ARRAY);
        g_GL.glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        if (!textured)
            g_GL.glDisable(GL_TEXTURE_2D);
        if (lighting)
            g_GL.glEnable(GL_LIGHTING);
    }
    m_runs.clear();
    m_draws.clear();
    m_vertices.clear();
}
