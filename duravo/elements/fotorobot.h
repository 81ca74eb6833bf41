#pragma once
// Face planes (object class 16, scene-file tag `fotorobot`): a portrait drawn
// as a stack of up to nine textured layers on one rectangle; the face code
// picks the variant of each layer. Layer textures are named "%s_%02d_%02d"
// (base name, layer, variant) and loaded when the element is read; `element`
// children override single slots.
//
// The rectangle's fields are the FRPlane record in script memory
// (plane_records.h), which scripts read and write in place.

#include "core/maths.h"
#include "duravo/elements/plane_records.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>

class CZXmlNode;

constexpr int kFaceLayerCount = 9;
constexpr int kFaceVariantCount = 10;

class CZFotorobot : public CZLink {
public:
    CZFotorobot();
    explicit CZFotorobot(CZLink* owner);
    // Gives back every texture reference it holds (not forced).
    ~CZFotorobot() override;

    int32_t GetObjectClass() const override { return OBJ_FOTOROBOT; }
    std::string WriteXml() const override;
    // A new plane with the colour, rectangle, transparency, face code and
    // every texture slot (one more reference each); bone index 0.
    CZLink* Clone() const override;
    void Render(CZRenderView* view) override;

    FRPlaneRecord& Fields() { return *m_rec; }

    // FRPlane.SetFaceCode: nine variants, one per layer.
    void SetFaceCode(const int32_t code[kFaceLayerCount]);
    // FRPlane.Generate: every layer hidden.
    void Generate();

    // Slot [layer][variant] = the texture; a texture already in the slot is
    // given back first. Layer or variant out of range: nothing happens.
    void SetTexture(int32_t layer, int32_t variant, int32_t texture);

    // GL texture of layer L, variant V; -1 = none.
    int32_t textures[kFaceLayerCount][kFaceVariantCount];
    // Variant shown per layer; -1 (and 255) = layer hidden.
    int32_t face_code[kFaceLayerCount];

private:
    FRPlaneRecord* m_rec;
    FRPlaneRecord m_fallback{};
};

// Reads a `fotorobot` element: with attributes, the bone index and the
// naming scheme's textures; then the children (rectangle, `element`
// overrides, `facecode`); finally the face code is cleared. Always true.
bool ReadFotorobot(CZFotorobot* plane, CZXmlNode* node);

// The quad of one layer as a triangle strip: x, y, z, s, t per vertex.
void FotorobotStrip(const FRPlaneRecord& r, float out[4][5]);
