#pragma once
// The render-target box (`rt_box` element of scene files, object class 14):
// a part that turns its owner into a planar mirror. It owns a square render
// target with a sub-view named "<owner>_render_target" which draws the
// listed scene objects reflected about the owner's local x-y plane; meshes
// whose lod names the owner show that image (the mesh drawer renders the
// sub-view once per frame, see duravo/mesh_draw.cpp).
//
// XML form:
//   <rt_box size="256" clip="1">
//   <objects>
//   <object name="..."/>
//   </objects>
//   </rt_box>
// size defaults to 256 (0 or less: no target and no sub-view), clip to
// false; names are kept in order, at most 128.

#include "core/maths.h"
#include "duravo/link.h"
#include "render/render_view.h"

#include <cstdint>
#include <string>
#include <vector>

class CZGameObject;
class CZXmlNode;

class CZRenderTargetBox : public CZLink, public CZRenderBox {
public:
    // Plane zero, mirror matrix identity, no sub-view, no objects.
    explicit CZRenderTargetBox(CZLink* owner);
    ~CZRenderTargetBox() override;
    int32_t GetObjectClass() const override { return OBJ_RT_BOX; }

    // The element as written back into a scene file.
    std::string WriteXml() const override;
    // Recomputes the plane and the mirror matrix from the owner's current
    // placement; looks the names up in the scene the first time (a name not
    // found stays null and is not looked up again).
    void Update(uint32_t stamp) override;

    // The plane and the mirror matrix from the owner's first bone; nothing
    // changes when the owner has no bones.
    void ComputeMirror();

    CZGameObject* objects[kMaxBoxObjects] = {}; // the listed objects (null where not found)
    uint32_t object_count = 0;
    std::vector<std::string> names; // the object names read, in order (object_count of them)
    uint8_t resolved = 0;           // set once the names have been looked up

private:
    // The scene objects found for the names, by handle: an object deleted
    // later reads as null instead of a stale pointer.
    handle_t m_handles[kMaxBoxObjects] = {};
};

// Reads the element into the box (attached to its owner): size, clip, the
// names, and for a positive size the sub-view with its render target. False
// only when the target cannot be made (logged; the box then has no sub-view
// but keeps its names).
bool ReadRenderTargetBox(CZRenderTargetBox* box, CZXmlNode* node);

// matrix = matrix x R, R the reflection about the plane (a, b, c, d) with a
// unit normal.
void MultiplyByReflection(mat4_t& matrix, const plane_t& plane);

// Registers the reader of `rt_box` elements with the scene object reader.
void RegisterRenderTargetBoxReader();
