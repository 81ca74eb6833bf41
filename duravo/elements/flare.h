#pragma once
// Flares (object class 15, scene-file tag `flare`): a camera-facing glow
// sprite at a point in the space of one bone of its owner. The renderer
// fades it in while its point is unoccluded and out while it is hidden;
// scripts switch it on and off (FLARE.SetEnabled).

#include "duravo/render_links.h"

#include <cstdint>
#include <string>

class CZXmlNode;

class CZFlare : public CZFlareLink {
public:
    CZFlare();
    explicit CZFlare(CZLink* owner);
    // Gives the texture reference back (not forced).
    ~CZFlare() override;

    std::string WriteXml() const override;
    // A flare without owner with texture (a reference of its own), texture
    // name, position, colour and size of this one.
    CZLink* Clone() const override;
    // Outside the draw-list pass: joins the main view's draw list (when
    // r_flares is on); in it: draws the sprite.
    void Render(CZRenderView* view) override;
    // A disabled flare's visibility is held at 0.
    void Update(uint32_t stamp) override;

    char texture_name[32] = {};

private:
    uint32_t m_listedStamp = 0; // the main view's frame it joined the draw list in
};

// Reads a `flare` element onto the flare. Always true.
bool ReadFlare(CZFlare* flare, CZXmlNode* node);
