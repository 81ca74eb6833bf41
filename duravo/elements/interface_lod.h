#pragma once
// Interface models (object class 10, scene-file tag `interface_lod`): a small
// skinned mesh of the interface list, a model instance (duravo/models/lod3.h)
// placed by its owner's bones through the skinning palette, drawn by the
// interface pass with the first material of its mesh only.

#include "duravo/models/lod3.h"

#include <string>

class CZXmlNode;

class CZInterfaceLod : public CZLod3 {
public:
    CZInterfaceLod() = default;
    // The owner is not stored: the object reader attaches the part.
    explicit CZInterfaceLod(CZLink*) {}

    int32_t GetObjectClass() const override { return OBJ_INTERFACE_LOD; }
    // "<interface_lod parent_bone_id=\"%i\">" + the lod3 element + "</interface_lod>".
    std::string WriteXml() const override;
    // Same distances, mesh (one more reference), skin mode and cast_shadow,
    // its buffers set up.
    CZLink* Clone() const override;
    // Draws the first material range of the mesh, skinned now when needed.
    void Render(CZRenderView* view) override;
};

// Reads an `interface_lod` element: `parent_bone_id`, then every `lod3`
// child into the part with the lod3 reader; the result of the last child's
// reading (false without one).
bool ReadInterfaceLod(CZInterfaceLod* lod, CZXmlNode* node, int32_t skinMode);
