#pragma once
// Light sources (object class 5, scene-file tag `light_source`): a light
// placed in the space of one bone of its owner object. Type 0 is the sun
// (the main view's global light), types 1 and 2 point lights (2 follows its
// owner every frame), type 3 a spot light with a projected texture and a
// cone frustum. A light may carry a flare sprite and, as a spot light, a
// volumetric shaft; both are drawn by the renderer from the main view's draw
// list. A light can be kept for a list of named objects only.

#include "core/maths.h"
#include "duravo/render_links.h"

#include <cstdint>
#include <string>

class CZXmlNode;

class CZLightSource : public CZLightLink {
public:
    CZLightSource();
    explicit CZLightSource(CZLink* owner);
    // Gives back the references of the projected and the flare texture.
    ~CZLightSource() override;

    std::string WriteXml() const override;
    // A light without owner with the bone index, type, textures (each with a
    // reference of its own), position, direction, colour, radius, spread,
    // shadow flag and flare size of this one; no shaft, no object list.
    CZLink* Clone() const override;
    // Draws flare and shaft once a frame, from the main view's draw list.
    void Render(CZRenderView* view) override;
    // Resolves the object names (once), recomputes the matrix of types 0, 2
    // and 3, and hands the light to the main view.
    void Update(uint32_t stamp) override;

    // The light matrix from direction, position, spread and the owner bone;
    // the spot frustum for type 3.
    void UpdateMatrix();

    // Appends an object name (at most kMaxLitObjects; false beyond).
    bool AddObjectName(const char* name);
    void ClearObjectNames();
    uint32_t ObjectNameCount() const { return m_nameCount; }
    const std::string& ObjectName(uint32_t i) const { return m_names[i]; }

    vec3_t direction{0.0f, 0.0f, 1.0f}; // Euler angles in degrees
    float spread_angle = 90.0f;        // full cone angle in degrees (spot)
    uint8_t cast_shadows = 0;
    char texture_name[32] = {};
    char flare_texture_name[32] = {};

private:
    std::string m_names[kMaxLitObjects];
    uint32_t m_nameCount = 0;
    bool m_namesResolved = false;
    uint32_t m_drawnStamp = 0; // the view stamp of the last drawing; 0 after an update
};

// Reads a `light_source` element onto the light, then computes its matrix.
// Always true.
bool ReadLightSource(CZLightSource* light, CZXmlNode* node);

// The spot light's cone: four side planes through the apex, far and near.
// M places the light (it shines along its local -Y), spread is the full
// angle in degrees and range the cone's length.
void BuildSpotFrustum(CZFrustum& frustum, const mat4_t& M, float spread, float range);

// One more reference of the texture held under a GL name (nothing for 0 or
// a name no texture record holds).
void RetainTexture(uint32_t glName);
