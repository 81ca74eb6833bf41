#pragma once
// Model instances: the `lod3` part of a scene object (object class 11) shows
// a mesh of the mesh cache on its bone-owning object within a range of view
// distances, skinned by the owner's bones.
//
// Each update builds the palette (owner bone i's world matrix times the
// mesh's inverse bind matrix i) and, for moving objects, flags the skinned
// copy; the renderer skins it on the processor (four weights per point) just
// before drawing. The skin mode is the kind of object list the owner was read
// into:
//   0 static_objects     skinned once, at the first draw, into a static
//                        buffer of its own
//   1 dynamic_objects    skinned after every update into a dynamic buffer
//   2 interface_objects  the same
//   3 skinned on the graphics card: no copy, the mesh's buffer carries the
//                        bone indices and weights
//   5 pool_objects       no copy; becomes 1 once set up; its clones get
//                        copies and buffers of their own
//
// Scene-file form: <lod3 meatname="name.meat3" neardistance="%.4f"
// fardistance="%.4f" [visible="0"] [precache="%d"] [cast_shadow="%d"]
// [rt_box="%s"] />, each attribute followed by one blank, the line ending
// with "\n\r".

#include "duravo/models/meat.h"
#include "duravo/mesh_draw.h"

#include <cstdint>
#include <string>
#include <vector>

class CZPosition;
class CZXmlNode;

class CZLod3 : public CZRenderLod {
public:
    // With the owning object as parent (the object reader attaches it next).
    explicit CZLod3(CZLink* owner);
    CZLod3();
    // Frees the arrays and the own buffer and releases the mesh.
    ~CZLod3() override;

    int32_t GetObjectClass() const override { return OBJ_LOD3; }
    std::string WriteXml() const override;
    // Same distances, mesh (one more reference), skin mode and cast_shadow;
    // then set up. Visibility, precache and rt_box take their defaults.
    CZLink* Clone() const override;
    // Hands the lod to the renderer when it is visible and the view distance
    // of its topmost object lies in [neardistance, fardistance).
    void Render(CZRenderView* view) override;
    // Applies its own first animation once more, rebuilds the palette from
    // the owner's bones and, for skin modes 1 and 2, flags the copy.
    void Update(uint32_t stamp) override;

    // Whether a view distance lies in [neardistance, fardistance).
    bool InViewRange(float distance) const { return neardistance <= distance && distance < fardistance; }

    CZRenderMesh* RenderMesh() override { return Mesh(); }
    // Recomputes the skinned copy from the palette and uploads it.
    void Skin(bool positionsOnly) override;

    // Reads the attributes (the skin mode must be set first); false, with a
    // log line, without a mesh name or when the mesh cannot be loaded.
    bool ReadXml(CZXmlNode* node);
    // (Re)builds the copy, the own buffer and the palette for the skin mode;
    // sets up the mesh when it is the first instance on it.
    void InitBuffers();

    // The mesh, null without one.
    CZMeat* Mesh() const;
    // The point that index slot i names: the skinned copy's when there is
    // one, else the mesh's; null for a bad slot.
    const float* GetIndexedVertex(int32_t indexSlot) const;
    // The unit normal of triangle t ((p1 - p0) x (p2 - p0)); zero for a bad
    // triangle.
    vec3_t& GetTriangleNormal(vec3_t& out, int32_t triangle) const;
    // The surface kind of the material of triangle t; 0 past the ranges or
    // without a material.
    int32_t GetTriangleSurfaceKind(int32_t triangle) const;

    // The bones the palette covers: the mesh's, or the owner's when it has
    // fewer (the mesh itself is never changed).
    int32_t PaletteSize() const { return int32_t(palette.size()); }

    float neardistance = 0.0f;
    float fardistance = 10000.0f;
    int32_t meat = -1;                 // slot in g_MeatCache
    std::vector<float> skinned;         // point_count * stride, or empty
    std::vector<mat4_t> palette;        // one per bone
    uint8_t render_flag = 0;
    uint8_t precache = 0;
    int32_t render_index = -1;

private:
    bool m_reportedBadBone = false;
};

// Registers the `lod3` part reader, sets the part's skin mode from the list
// being read.
void RegisterLod3Reader();

// The LOD script methods (replacing the stand-ins): LOD.GetMaterialsCount,
// LOD.GetMatID, LOD.SetMatID (on the shared mesh: every object showing it
// changes), LOD.CreateMaterial and LOD.FreeMaterial. LOD.GetMaterial keeps
// its stand-in until materials can be handed to scripts.
void RegisterLod3ScriptFunctions();
// The first three, callable from the host.
int32_t LodGetMaterialsCount(CZLink* lod);
int32_t LodGetMatID(CZLink* lod, int32_t i);
void LodSetMatID(CZLink* lod, int32_t i, int32_t id);
