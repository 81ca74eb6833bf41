#pragma once
// Interface planes (object class 7, scene-file tag `interface_plane`): flat
// textured rectangles in the space of one bone of their owning object, drawn
// by the scene's interface pass; menus, panels and buttons are made of them.
// A plane can carry an animated noise overlay ("noise01") when its `fogged`
// field is set (only scripts and native code set it).
//
// The plane's fields are the IFPlane record in script memory
// (plane_records.h), which scripts read and write in place.

#include "core/maths.h"
#include "duravo/elements/plane_records.h"
#include "duravo/link.h"

#include <cstdint>
#include <string>

class CZXmlNode;

class CZInterfacePlane : public CZLink {
public:
    CZInterfacePlane();
    explicit CZInterfacePlane(CZLink* owner);
    // Gives the texture reference back (not forced).
    ~CZInterfacePlane() override;

    int32_t GetObjectClass() const override { return OBJ_INTERFACE_PLANE; }
    std::string WriteXml() const override;
    // A fresh plane with the texture (one more reference), size, origin,
    // texture rectangle, colour, transparency and bone index of this one;
    // clamp, enabled, additive and fogged keep their defaults.
    CZLink* Clone() const override;
    void Render(CZRenderView* view) override;

    // The fields (the IFPlane record).
    IFPlaneRecord& Fields() { return *m_rec; }
    const IFPlaneRecord& Fields() const { return *m_rec; }

    // IFPlane.SetEnable.
    void SetEnable(bool en) { m_rec->enabled = en ? 1 : 0; }

private:
    IFPlaneRecord* m_rec;
    IFPlaneRecord m_fallback{};
};

// The four vertices of a plane's triangle strip: position, texture
// coordinates, and the noise overlay's coordinates (offsets nu, nv).
struct PlaneVertex {
    float x, y, z, s, t, ns, nt;
};
void PlaneStrip(const IFPlaneRecord& r, float nu, float nv, PlaneVertex out[4]);

// Reads an `interface_plane` element: the children first, then the texture
// with flags from `clamp` (repeat in s unless clamp.x, in t unless clamp.y).
// An element without any attribute is not read at all. Always true.
bool ReadInterfacePlane(CZInterfacePlane* plane, CZXmlNode* node);

// CreateIFPlane: a new plane, not attached to any object: the texture with
// flags 6, origin, size and texture rectangle as given, bone 0, the given
// transparency, white.
CZInterfacePlane* CreateIFPlane(const vec3_t& position, const vec3_t& size, const vec3_t& uvposition,
                                const vec3_t& uvsize, const char* texturename, float transp);

// SetIFPlaneTexture: with a name, gives the current texture back and loads
// the named one (flags 6). A null plane or name does nothing.
void SetIFPlaneTexture(CZInterfacePlane* plane, const char* name);

// The shared noise overlay: its offsets, and their step for a frame at game
// time `gameTime` with `frameDelta` game milliseconds (once per game time,
// whichever fogged plane comes first).
struct PlaneNoise {
    uint32_t texture = 0;
    float nu = 0.0f, nv = 0.0f;
    int32_t lastTime = 0;
};
PlaneNoise& SharedPlaneNoise();
void StepPlaneNoise(int32_t gameTime, int32_t frameDelta);
