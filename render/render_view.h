#pragma once
// A render view: one rendering of the scene into one render target, with its
// camera matrices, visible roots, lights, draw items and clear colour.
//
// Stand-in until the views and the frame are built: the name, the owned
// target, the pass kind and the clear colour.

#include <cstdint>

class CZRenderTarget;

class CZRenderView {
public:
    explicit CZRenderView(const char* name);
    ~CZRenderView();
    CZRenderView(const CZRenderView&) = delete;
    CZRenderView& operator=(const CZRenderView&) = delete;

    // Stand-ins until the frame is built: BeginFrame makes the target current,
    // sets the viewport to the whole target and clears it with the clear
    // colour; Render draws nothing.
    void BeginFrame(uint32_t stamp);
    void Render();

    int32_t passKind = 0; // 0 normal, 1 shadow, 2 projected-shadow receivers
    float clearColor[4] = {0.5f, 0.5f, 0.1f, 0.0f};
    float modelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // set before BeginFrame
    CZRenderTarget* renderTarget = nullptr; // owned
};
