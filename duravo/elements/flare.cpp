/*
 * Implements the flare element: the reference to its texture, drawing it through the main view's
 * draw list, and writing, cloning and reading its scene-file element. Outside the main view's
 * items pass, Render only adds the flare to the draw list, at most once per frame stamp. Inside
 * that pass it draws the sprite. ReadFlare and Clone each take a texture reference, which the
 * destructor gives back.
 */
#include "duravo/elements/flare.h"

#include "core/console.h"
#include "core/xml.h"
#include "duravo/elements/light_source.h"
#include "core/xml_vector.h"
#include "render/render_view.h"
#include "render/renderer.h"
#include "render/texture_manager.h"

#include <cstdio>
#include <cstring>

CZFlare::CZFlare() = default;

CZFlare::CZFlare(CZLink* owner) { parent = owner; }

CZFlare::~CZFlare()
{
    if (texture)
        g_TextureManager.ReleaseTexture(texture, false);
}

// Only forces visibility down; raising it again is left to the renderer's fade.
void CZFlare::Update(uint32_t)
{
    if (!enabled)
        visibility = 0.0f;
}

void CZFlare::Render(CZRenderView* view)
{
    // Drawing always goes through the main view, whichever view is passed in.
    CZRenderView* main = g_Renderer.mainView;
    if (!main)
        return;
    if (!main->itemsPass) {
        const CZConsoleVar* v = g_Console.FindVar("r_flares");
        // Once a frame, however many views draw the flare.
        if ((!v || v->value != 0.0f) && m_listedStamp != main->stamp) {
            m_listedStamp = main->stamp;
            main->AddDrawItem(Handle());
        }
        return;
    }
    // Reset after drawing, so the next pass outside the items pass can list the flare again.
    m_listedStamp = 0;
    DrawFlareSprite(main, this);
}

std::string CZFlare::WriteXml() const
{
    char buffer[256];
    std::string s = "<flare ";
    std::snprintf(buffer, sizeof buffer, "owner_bone_id=\"%i\" size=\"%.4f\" ", owner_bone_id, double(size));
    s += buffer;
    if (texture_name[0]) {
        std::snprintf(buffer, sizeof buffer, "texture=\"%s\" ", texture_name);
        s += buffer;
    }
    s += ">";
    s += WriteXmlVector("position", position);
    s += WriteColorElement("color", color);
    s += "</flare>\n\r";
    return s;
}

CZLink* CZFlare::Clone() const
{
    auto* c = new CZFlare();
    c->texture = texture;
    // The clone takes its own reference, so the destructor of each flare releases exactly one.
    RetainTexture(texture);
    std::memcpy(c->texture_name, texture_name, sizeof texture_name);
    c->position = position;
    std::memcpy(c->color, color, sizeof color);
    c->size = size;
    return c;
}

bool ReadFlare(CZFlare* flare, CZXmlNode* node)
{
    if (!flare || !node)
        return false;
    {
        CZXmlAttributes attrs(node);
        CZXmlNodeArray* list = attrs.get();
        GetXmlAttrInt(list, "owner_bone_id", &flare->owner_bone_id);
        // A texture attribute releases the texture held before loading the new one, so reading
        // twice still holds one reference.
        if (const char* name = FindXmlAttrValue(list, "texture")) {
            std::snprintf(flare->texture_name, sizeof flare->texture_name, "%s", name);
            if (flare->texture)
                g_TextureManager.ReleaseTexture(flare->texture, false);
            flare->texture = g_TextureManager.LoadTexture(flare->texture_name, 0);
        }
        float f = 10.0f;
        // A missing size attribute gives 10.
        flare->size = GetXmlAttrFloat(list, "size", &f) ? f : 10.0f;
        int v = 0;
        // Only a positive no_rotate value sets the flag; a missing or non-positive one clears it.
        flare->no_rotate = GetXmlAttrInt(list, "no_rotate", &v) && v > 0 ? 1 : 0;
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT)
            continue;
        if (c->GetName() == "position")
            flare->position = ReadXmlVec3(c);
        else if (c->GetName() == "color")
            ReadColorElement(c, flare->color);
    }
    return true;
}
