/*
 * Draws the arena's per-frame display from the creature table and the arena interface: health bars
 * projected over each seen creature, the focused person's portrait, crystals spinning under
 * selected creatures, the cursor's stars and colour, the focus person's life and weariness bars,
 * the order checker, the move-mode icon, the weapon icons and the tooltip. CreatureDisplay and
 * CursorDisplay are the interface's steps, and CreatureDisplay rebuilds the view matrix from the
 * camera object before the bars project through it. Timing state lives in one lazily started
 * DisplayClock. ResetArenaDisplay returns it to its defaults, so its next use draws fresh random
 * star speeds and bar phase.
 */
#include "game/battle/arena_display.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/maths.h"
#include "core/random.h"
#include "duravo/camera.h"
#include "duravo/elements/interface_plane.h"
#include "duravo/game_object.h"
#include "duravo/models/lod3.h"
#include "duravo/scene.h"
#include "duravo/scene_functions.h"
#include "game/battle/arena_interface.h"
#include "game/battle/battle_end.h"
#include "game/battle/creature_controller.h"
#include "game/battle/selection.h"
#include "game/battle/team_panel.h"
#include "game/state/game_state.h"
#include "game/state/rules.h"
#include "render/renderer.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Texture rectangle of the creature bars in the "interface" atlas.
constexpr float kBarU = 0.805664f;
// The U and V sizes are the pixel sizes over 1024 (73/1024 = 0.0712891, 22/1024 = 0.0214844). A
// plane kBarWidth * f wide with a U size of kBarWidth * f / 1024 therefore shows the same fraction
// f of the strip. The V size is negative.
constexpr float kBarV = 0.395508f;
// The frame's strip lies 0.0234375 (24/1024) past the bar's, at the same U.
constexpr float kFrameV = 0.418945f;
constexpr float kBarUWidth = 0.0712891f;
constexpr float kBarVHeight = -0.0214844f;
constexpr float kBarWidth = 73.0f;
constexpr float kBarHeight = 22.0f;

// The clocks of the display; set once per program run at first use, as the
// random star speeds and bar phase are.
struct DisplayClock {
    // Stays false until the first Clock call. ResetArenaDisplay clears it, so the next call draws
    // new speeds and phase and restarts the crystal time.
    bool started = false;
    float crystalAngle = 0.0f;
    // The g_FrameTime of the last crystal update; the spin advances by the difference.
    uint32_t crystalTime = 0;
    // One tilt per crystal slot, rebuilt each frame from the ground normal under it.
    quat_t crystalQuats[kCrystalCount];
    float starAngle = 0.0f;
    // Per star, from EngineRand: -1.0 to 0.99 in steps of 0.01. The sign sets the turning
    // direction and the value scales the growth.
    float starSpeed[4] = {};
    float barPhase = 0.0f;
    // 0 to 5.99, the offset of the mana bars' pulse from the life bars'.
    float barRandomPhase = 0.0f;
    int32_t lastHovered = -1; // creature under the cursor in the last frame
};
DisplayClock g_clock;

DisplayClock& Clock()
{
    if (!g_clock.started) {
        g_clock.started = true;
        for (quat_t& q : g_clock.crystalQuats)
            q.QuatIdentity();
        for (float& s : g_clock.starSpeed)
            s = float(EngineRand() % 200) * 0.01f - 1.0f;
        g_clock.barRandomPhase = float(EngineRand() % 600) * 0.01f;
        // Starting from the current game time makes the first spin step zero rather than the whole
        // time since the program began.
        g_clock.crystalTime = g_FrameTime;
    }
    return g_clock;
}

// Logs once per table that a loop was cut at its size.
void ReportCut(int which, const char* what, int32_t count, int32_t size)
{
    // One bit per table index: 0 for the creature bars, 1 for the crystals. `which` must be below
    // 4, or test throws std::out_of_range. The bits are never cleared, so each cut is logged once
    // per run.
    static std::bitset<4> reported;
    if (!reported.test(size_t(which))) {
        reported.set(size_t(which));
        WriteLogParams("Arena display: %d %s, only %d shown", count, what, size);
    }
}

CZInterfacePlane* Plane(handle_t h) { return HudPlane(h); }

void SetTransparency(handle_t h, float t)
{
    if (CZInterfacePlane* p = Plane(h))
        p->Fields().transparency = t;
}

QEL_PERS* PersonRecord(int32_t person)
{
    CZGameState* gs = GameStatePtr();
    return gs ? gs->Person(person) : nullptr;
}

// 0 when the person is unknown, so callers treat a missing record like zero life.
float PersParam(int32_t person, int32_t id)
{
    const QEL_PERS* p = PersonRecord(person);
    return p ? p->GetPersParam(id) : 0.0f;
}

// The world position of an object's bone 0 centre.
bool BoneCentre(const CZGameObject* obj, vec3_t& out)
{
    if (!obj || obj->bone_count < 1 || !obj->bones)
        return false;
    // The bone's local centre, carried into world space by its matrix.
    out = obj->bones[0].center.Transform(obj->bones[0].matrix);
    return true;
}

CZGameObject* CreatureObject(int32_t creature)
{
    const CreatureRecord* c = CreatureAt(creature);
    return c ? c->object : nullptr;
}

// The camera object's eye: its second bone's position in world space.
vec3_t CameraEye()
{
    // Bone 1 is the eye, as in CreatureDisplay's view matrix. Without a scene or such a bone, the
    // renderer's eye position is used.
    if (g_Scene)
        if (CZGameObject* cam = g_Scene->CamObject(); cam && cam->bone_count > 1)
            return cam->bones[1].matrix.Matrix4GetTranslation();
    return vec3_t(g_Renderer.eyePosition[0], g_Renderer.eyePosition[1], g_Renderer.eyePosition[2]);
}

// The point inside a plane's rectangle (sizes may be negative).
bool Inside(handle_t h, int32_t mx, int32_t my)
{
    // Bounds are inclusive. With origin y 500 and size y -185, the rectangle spans y 315 to 500.
    const CZInterfacePlane* p = Plane(h);
    if (!p)
        return false;
    const IFPlaneRecord& r = p->Fields();
    const float x0 = std::min(r.origin.x, r.origin.x + r.size.x), x1 = std::max(r.origin.x, r.origin.x + r.size.x);
    const float y0 = std::min(r.origin.y, r.origin.y + r.size.y), y1 = std::max(r.origin.y, r.origin.y + r.size.y);
    return float(mx) >= x0 && float(mx) <= x1 && float(my) >= y0 && float(my) <= y1;
}

int32_t FocusCreature(const CZArenaInterface& iface)
{
    // -1 without a focus, or when the focus controller is not in the creature table.
    return iface.m_focus_creature ? CreatureIndexOf(iface.m_focus_creature) : -1;
}

// A single selected creature with a focus: its person, else -1.
int32_t SingleFocusPerson(const CZArenaInterface& iface)
{
    if (g_SelectedCount != 1 || !iface.m_focus_creature)
        return -1;
    return CreaturePerson(FocusCreature(iface));
}

void PlaceBar(handle_t h, vec3_t origin, vec3_t size, vec3_t uv, vec3_t uvsize, float transparency)
{
    CZInterfacePlane* p = Plane(h);
    if (!p)
        return;
    IFPlaneRecord& r = p->Fields();
    r.origin = origin;
    r.size = size;
    r.uvorigin = uv;
    r.uvsize = uvsize;
    r.transparency = transparency;
}

void HideBars(const CreatureBars& b)
{
    SetTransparency(b.flash, 0.0f);
    SetTransparency(b.bar, 0.0f);
    SetTransparency(b.frame, 0.0f);
}

// The frame length from g_FrameTime and g_LastFrameTime, unlike the g_FrameDelta that the bars and
// flashes use.
float RealFrameMs() { return float(g_FrameTime - g_LastFrameTime); }

void SetVerticalBar(handle_t h, float height, float uvHeight)
{
    if (CZInterfacePlane* p = Plane(h)) {
        p->Fields().size.y = height;
        p->Fields().uvsize.y = uvHeight;
    }
}

} // namespace

// Puts every clock field back to its default, started included, so Clock draws new random speeds
// and phase on its next call.
void ResetArenaDisplay() { g_clock = DisplayClock(); }

// ---- helpers ---------------------------------------------------------------------

BarProjection BarProjection::Make(float fovDegrees, const mat4_t& view)
{
    // Value-initialised, so every matrix entry not set below stays 0.
    BarProjection b{};
    for (int i = 0; i < 16; ++i)
        b.modelview[i] = double(view.m[i]);
    // A fixed 4:3 aspect, near plane 1 and far plane 220000, whatever the renderer's viewport.
    const double aspect = double(1.3333333f), zNear = 1.0, zFar = 220000.0;
    // The cotangent of half the field of view: fov 90 gives f = 1 and projection[0] = 0.75.
    const double f = 1.0 / std::tan(double(fovDegrees) * kPi / 360.0);
    b.projection[0] = f / aspect;
    b.projection[5] = f;
    // Column-major like the modelview: entry 11 puts minus eye z into clip w, and entry 14 adds
    // the depth offset.
    b.projection[10] = (zFar + zNear) / (zNear - zFar);
    b.projection[11] = -1.0;
    b.projection[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return b;
}

BarProjection BarProjection::FromRenderer()
{
    return Make(g_Renderer.camera.fov, CameraLoadedMatrix(g_Renderer.camera));
}

bool BarProjection::Project(const vec3_t& p, double& wx, double& wy, double& wz) const
{
    const double in[4] = {double(p.x), double(p.y), double(p.z), 1.0};
    double eye[4], clip[4];
    // Column-major products, modelview then projection: row r sums entries r, 4+r, 8+r and 12+r
    // against the input.
    for (int r = 0; r < 4; ++r)
        eye[r] = modelview[r] * in[0] + modelview[4 + r] * in[1] + modelview[8 + r] * in[2] + modelview[12 + r] * in[3];
    for (int r = 0; r < 4; ++r)
        clip[r] = projection[r] * eye[0] + projection[4 + r] * eye[1] + projection[8 + r] * eye[2] +
                  projection[12 + r] * eye[3];
    // A point in the eye's plane (w = 0) has no screen position.
    if (clip[3] == 0.0)
        return false;
    const double x = clip[0] / clip[3], y = clip[1] / clip[3], z = clip[2] / clip[3];
    // Normalised -1..1 becomes 0..kBarScreenWidth and 0..kBarScreenHeight with y counted from the
    // bottom, and depth becomes 0..1. Callers flip y for the top-down planes.
    wx = (1.0 + x) * kBarScreenWidth / 2.0;
    wy = (1.0 + y) * kBarScreenHeight / 2.0;
    wz = (1.0 + z) / 2.0;
    // Non-finite results, from huge or NaN inputs, count as failure.
    return std::isfinite(wx) && std::isfinite(wy) && std::isfinite(wz);
}

float BarScale(float distance)
{
    // Linear from 1.2 at distance 500 or nearer down to 0.24 at 3000 or beyond. For example, 1750
    // gives (0.5 * 0.8 + 0.2) * 1.2 = 0.72.
    const float d = std::clamp(distance, 500.0f, 3000.0f);
    return ((1.0f - (d - 500.0f) / 2500.0f) * 0.8f + 0.2f) * 1.2f;
}

vec3_t BarRelationColour(int32_t relation)
{
    // 1 and -1 pick the friendly and hostile colours. Every other relation, 0 included, gives
    // yellow.
    if (relation == 1)
        return vec3_t(0.3f, 1.0f, 0.3f);
    if (relation == -1)
        return vec3_t(1.0f, 0.0f, 0.0f);
    return vec3_t(1.0f, 1.0f, 0.0f);
}

vec3_t CursorRelationColour(int32_t relation)
{
    // The same cases as the bars, but with a pure green for relation 1.
    if (relation == 1)
        return vec3_t(0.0f, 1.0f, 0.0f);
    if (relation == -1)
        return vec3_t(1.0f, 0.0f, 0.0f);
    return vec3_t(1.0f, 1.0f, 0.0f);
}

int32_t FirstPlayerCreature()
{
    const CZGameState* gs = GameStatePtr();
    if (!gs)
        return -1;
    const int32_t n = CreatureCount();
    // The first creature whose person belongs to the playable brood is the reference for relation
    // colours. With none, callers use relation 0.
    for (int32_t i = 0; i < n; ++i)
        if (const QEL_PERS* p = PersonRecord(CreaturePerson(i)); p && p->brood == gs->m_playable_brood)
            return i;
    return -1;
}

int32_t CreatureIndexOf(const CZController* controller)
{
    if (!controller)
        return -1;
    const int32_t n = CreatureCount();
    // A linear search; the controller pointer must match exactly.
    for (int32_t i = 0; i < n; ++i)
        if (g_Creatures[i].controller == controller)
            return i;
    return -1;
}

float HealthFraction(int32_t person)
{
    const float life = PersParam(person, PARAM_EFFECTIVE_LIFE);
    const float max = PersParam(person, PARAM_LIFE);
    // A non-positive or NaN maximum, or a NaN life, gives 0 instead of a quotient. Life 30 of 120
    // gives 0.25, and life above the maximum clamps to 1.
    if (!(max > 0.0f) || !std::isfinite(life))
        return 0.0f;
    return std::clamp(life / max, 0.0f, 1.0f);
}

// ---- over the creatures ------------------------------------------------------------

void UpdateCreatureBars(CZArenaInterface&)
{
    const BarProjection proj = BarProjection::FromRenderer();
    const vec3_t eye = CameraEye();
    const int32_t frameMs = g_FrameDelta;
    const int32_t player = FirstPlayerCreature();
    int32_t n = CreatureCount();
    // Creatures past the bar table's size get no bars.
    if (n > kCreatureBarCount) {
        ReportCut(0, "creatures", n, kCreatureBarCount);
        n = kCreatureBarCount;
    }
    for (int32_t i = 0; i < n; ++i) {
        CreatureBars* bars = CreatureBarsAt(i);
        if (!bars)
            continue;
        // The hit value is read once, whether the bars show or not.
        const float hit = g_CreatureHit[i];
        g_CreatureHit[i] = 0.0f;
        CreatureRecord& c = g_Creatures[i];
        const int32_t person = CreaturePerson(i);
        const float health = PersParam(person, PARAM_EFFECTIVE_LIFE);
        vec3_t centre;
        // Zero life, a dead creature, a missing person or an object without bone 0 hides all three
        // planes.
        if (health == 0.0f || c.alive == 0 || !PersonRecord(person) || !BoneCentre(CreatureObject(i), centre)) {
            HideBars(*bars);
            continue;
        }
        double sx, sy, sz;
        // The unlifted centre becomes the creature's top-down screen point. A failed projection
        // keeps last frame's value.
        if (proj.Project(centre, sx, sy, sz)) {
            c.screen_x = int32_t(sx);
            c.screen_y = int32_t(kBarScreenHeight) - int32_t(sy);
        }
        // The bars float 150 units above the bone centre, or 300 for brood 15.
        centre.z += 150.0f;
        if (PersonRecord(person)->brood == 15)
            centre.z += 150.0f;
        double wx, wy, wz;
        // Depth outside the open range (0, 1) hides the bars, as does any visibility other than
        // VISIBILITY_SEEN.
        if (!proj.Project(centre, wx, wy, wz) || !(wz > 0.0 && wz < 1.0) || c.visibility != VISIBILITY_SEEN) {
            HideBars(*bars);
            continue;
        }
        const float f = HealthFraction(person);
        // The scale comes from the camera eye's distance to the creature's pos, not to the lifted
        // centre.
        const float s = BarScale((eye - c.pos).Len());
        const vec3_t colour = BarRelationColour(player >= 0 ? CreatureRelation(i, player) : 0);
        // cx and cy, in top-down screen coordinates, centre all three planes on the lifted point.
        const float cx = float(wx), cy = kBarScreenHeight - float(wy);

        // The flash is 2.2 times the frame's size, centred on the same point.
        const float flashW = kBarWidth * s * 2.2f, flashH = kBarHeight * s * 2.2f;
        const float frameW = kBarWidth * s, frameH = kBarHeight * s;
        const float barW = kBarWidth * f * s, barH = kBarHeight * s;
        if (CZInterfacePlane* flash = Plane(bars->flash)) {
            IFPlaneRecord& r = flash->Fields();
            r.color = vec3_t(1.0f, 0.0f, 0.0f);
            r.uvorigin = vec3_t(kBarU, kBarV, 0.0f);
            r.size = vec3_t(flashW, flashH, 0.0f);
            r.uvsize = vec3_t(kBarUWidth, kBarVHeight, 0.0f);
            r.origin = vec3_t(cx - flashW / 2.0f, cy - flashH / 2.0f, 0.0f);
            // A hit since the last frame lights the flash; it fades by the
            // frame's game time.
            if (hit > r.transparency)
                r.transparency = std::min(hit, 1.0f);
            // Fades 0.001 per g_FrameDelta unit, so a full flash of 1 is gone after 1000. A hit of
            // 0.6 over a transparency of 0.2 jumps to 0.6 and, with a delta of 16, ends this frame
            // at 0.584.
            r.transparency = std::max(0.0f, r.transparency - float(frameMs) * 0.001f);
        }
        if (CZInterfacePlane* bar = Plane(bars->bar))
            bar->Fields().color = colour;
        // The fill starts at the frame's left edge and is f of the frame's width, so its right end
        // moves left as health drops. Half health gives 36.5 * s.
        PlaceBar(bars->bar, vec3_t(cx - frameW / 2.0f, cy - barH / 2.0f, 0.0f), vec3_t(barW, barH, 0.0f),
                 vec3_t(kBarU, kBarV, 0.0f), vec3_t(kBarWidth * f / 1024.0f, kBarVHeight, 0.0f), 1.0f);
        PlaceBar(bars->frame, vec3_t(cx - frameW / 2.0f, cy - frameH / 2.0f, 0.0f), vec3_t(frameW, frameH, 0.0f),
                 vec3_t(kBarU, kFrameV, 0.0f), vec3_t(kBarUWidth, kBarVHeight, 0.0f), 1.0f);
    }
}

void UpdatePortrait(CZArenaInterface& iface)
{
    const int32_t person = g_SelectedCount == 1 && iface.m_focus_creature ? CreaturePerson(FocusCreature(iface)) : -1;
    // The portrait is set every frame; the log tells when it shows another
    // person, not each frame it stays.
    const bool another = person != iface.m_portrait_person;
    // Stored before showing, so the next frame compares against this one. -1 clears the portrait.
    iface.m_portrait_person = person;
    if (person >= 0) {
        if (another)
            WriteLogParams("SET_FOTOROBOT %d", int32_t(timeGetTime()));
        ShowPersPortrait(iface, person);
        if (another)
            WriteLogParams("SET_FOTOROBOT_END %d", int32_t(timeGetTime()));
    } else {
        ShowPersPortrait(iface, -1);
    }
}

void UpdateSelectionCrystals(CZArenaInterface& iface)
{
    DisplayClock& clock = Clock();
    // The spin advances 0.05 degrees per unit of g_FrameTime since the last call, so it follows
    // the clock rather than the frame count.
    clock.crystalAngle += 0.05f * float(g_FrameTime - clock.crystalTime);
    clock.crystalTime = g_FrameTime;
    quat_t spin;
    spin.QuatSetEulerDeg(0.0f, 0.0f, clock.crystalAngle);

    // Clamped to the selection table first, then to the crystal count, which logs the cut.
    int32_t selected = std::clamp(g_SelectedCount, 0, kSelectionCapacity);
    if (selected > kCrystalCount) {
        ReportCut(1, "creatures selected", selected, kCrystalCount);
        selected = kCrystalCount;
    }
    for (int32_t n = 0; n < selected; ++n) {
        CZGameObject* crystal = ResolveGameObject(CrystalAt(n));
        vec3_t p;
        // A crystal whose creature has no usable bone keeps last frame's position, rotation and
        // visibility.
        if (!crystal || crystal->bone_count < 1 || !BoneCentre(CreatureObject(g_SelectedCreatures[n]), p))
            continue;
        // The crystal keeps its own height unless ground is found below the creature.
        vec3_t position = crystal->bones[0].position;
        position.x = p.x;
        position.y = p.y;
        vec3_t normal(0.0f, 0.0f, 1.0f);
        if (g_Scene) {
            vec3_t hit;
            int32_t bone = 0, tri = -1;
            // A vertical ray from z -10000 upward over 20000 units. Only a hit object whose name
            // begins with "ground" moves the crystal.
            CZGameObject* ground = SceneGetRayCollision(*g_Scene, vec3_t(p.x, p.y, -10000.0f), vec3_t(0.0f, 0.0f, 1.0f),
                                                        hit, bone, tri, iface.owner, 20000.0f, true, 0);
            if (ground && std::strncmp(ground->GetName(), "ground", 6) == 0) {
                // The normal comes from the hit triangle of the ground's first LOD3 link. A normal
                // shorter than 0.5 leaves the crystal straight up.
                for (CZLink* l = ground->GetChild(); l; l = l->GetChild())
                    if (l->GetObjectClass() == OBJ_LOD3) {
                        vec3_t nrm;
                        static_cast<CZLod3*>(l)->GetTriangleNormal(nrm, tri);
                        if (nrm.Len() > 0.5f)
                            normal = nrm;
                        break;
                    }
                // 20 units above the hit point, set even when no usable normal was found.
                position = hit + vec3_t(0.0f, 0.0f, 20.0f);
            }
        }
        quat_t& q = clock.crystalQuats[n];
        // The tilt turns straight up onto the ground normal, and the shared spin is then combined
        // with it.
        q.QuatRotationArc(vec3_t(0.0f, 0.0f, 1.0f), normal);
        quat_t turned;
        q.QuatMultiply(turned, spin);
        crystal->bones[0].position = position;
        crystal->bones[0].rotation = turned;
        if (CZLink* part = crystal->GetChild())
            part->LinkSetVisible(1);
    }
    // Crystals beyond the selection are hidden, not removed.
    for (int32_t n = selected; n < kCrystalCount; ++n)
        if (CZGameObject* crystal = ResolveGameObject(CrystalAt(n)))
            if (CZLink* part = crystal->GetChild())
                part->LinkSetVisible(0);
    const uint32_t stamp = CZScene::UpdateStamp();
    // Every crystal, hidden ones included, has its stamp cleared and its link tree updated with
    // the scene's stamp.
    for (int32_t n = 0; n < kCrystalCount; ++n)
        if (CZGameObject* crystal = ResolveGameObject(CrystalAt(n))) {
            crystal->update_stamp = 0;
            UpdateLinkTree(crystal, stamp);
        }
}

void UpdateCursorMarks(CZArenaInterface& iface)
{
    if (!g_Scene)
        return;
    CZGameObject* cursor = g_Scene->CursorObject();
    if (!cursor)
        return;
    DisplayClock& clock = Clock();
    const float real = RealFrameMs();
    // The stars turn by 1/20 of the frame's g_FrameTime difference: a frame of 40 adds 2 to the
    // angle.
    clock.starAngle += real / 20.0f;
    const uint32_t stamp = CZScene::UpdateStamp();
    for (int32_t k = 0; k < 4; ++k) {
        CZGameObject* star = ResolveGameObject(iface.m_stars[k]);
        if (!star)
            continue;
        CZInterfacePlane* plane = Plane(iface.m_stars[k]);
        const float speed = clock.starSpeed[k];
        // With no magic armed (-1), the stars fade by 0.001 per unit of frame time and keep their
        // size and turn. When magic is armed, they pulse.
        if (g_armed_magic == -1) {
            if (plane)
                plane->Fields().transparency = std::max(0.0f, plane->Fields().transparency - real / 1000.0f);
        } else {
            if (plane)
                plane->Fields().transparency = std::cos(clock.starAngle * speed * 0.2f) * 0.4f + 0.6f;
            const float r = std::cos(clock.starAngle * speed * 0.1f) * 0.5f + 0.5f;
            // r is 0..1 and speed -1..0.99, so growth lies between 0.8 and about 2.4. Speed -0.5
            // gives 0.9 to 1.8 while turning the other way.
            const float grow = (1.0f + r) * (speed * 0.2f + 1.0f);
            if (star->bone_count > 0) {
                star->bones[0].scale = vec3_t(grow, grow, 1.0f);
                star->bones[0].rotation.QuatSetEulerDeg(0.0f, 0.0f, clock.starAngle * speed);
            }
        }
        star->update_stamp = 0;
        UpdateLinkTree(star, stamp);
    }
    vec3_t colour(1.0f, 1.0f, 1.0f);
    int32_t hovered = -1, relation = 0;
    // Without a hovered creature the cursor is white. A hovered one not in the table, or with no
    // player creature, gets relation 0 and yellow.
    if (g_HoveredCreature) {
        hovered = CreatureIndexOf(g_HoveredCreature);
        const int32_t player = FirstPlayerCreature();
        relation = hovered >= 0 && player >= 0 ? CreatureRelation(hovered, player) : 0;
        colour = CursorRelationColour(relation);
    }
    // Logged only when the hovered creature changes. Moving off a creature updates the record
    // without a log.
    if (hovered != clock.lastHovered) {
        clock.lastHovered = hovered;
        if (hovered >= 0)
            WriteLogParams("Arena display: the cursor is over creature %d (relation %d)", hovered, relation);
    }
    if (CZInterfacePlane* p = Plane(cursor->Handle()))
        p->Fields().color = colour;
}

// ---- in the panel ----------------------------------------------------------------

void SetArenaTooltip(CZArenaInterface& iface, const char* key, const std::vector<TooltipArg>& args)
{
    // The template goes to m_tooltip_name and its id to m_tooltip_id. The formatted text is cut to
    // the buffer's size less one and terminated, so a 300-character text in a 256-byte buffer
    // keeps 255.
    iface.m_tooltip_id = GetTooltipText(key, iface.m_tooltip_name, sizeof iface.m_tooltip_name);
    const std::string text = FormatTooltipText(iface.m_tooltip_name, args);
    const size_t n = std::min(text.size(), sizeof iface.m_tooltip_text - 1);
    std::memcpy(iface.m_tooltip_text, text.data(), n);
    iface.m_tooltip_text[n] = 0;
}

void UpdateFocusBars(CZArenaInterface& iface, int32_t mx, int32_t my)
{
    ArenaHud& hud = Hud();
    const int32_t person = SingleFocusPerson(iface);
    // Without a single focused person, the four bars get zero height but keep their UV height.
    if (person < 0 || !PersonRecord(person)) {
        for (handle_t h : {hud.life_frame, hud.life_fill, hud.mana_frame, hud.mana_fill})
            SetVerticalBar(h, 0.0f, Plane(h) ? Plane(h)->Fields().uvsize.y : 0.0f);
        return;
    }
    QEL_PERS& p = *PersonRecord(person);
    DisplayClock& clock = Clock();
    const float f = HealthFraction(person);
    // 185 pixels tall, with a UV height of 185/1024 = 0.180664, so scaling both by f keeps the
    // texture in step. For example, f 0.25 gives -46.25 and 0.045166.
    SetVerticalBar(hud.life_frame, -185.0f, 0.180664f);
    SetVerticalBar(hud.life_fill, -185.0f * f, 0.180664f * f);
    // The pulse phase advances 0.0015 per g_FrameDelta unit. Each frame and fill pair pulse pi
    // apart, between 0.5 and 1.0, with mana shifted by the random phase.
    clock.barPhase += float(g_FrameDelta) * 0.0015f;
    const float phase = clock.barPhase, rnd = clock.barRandomPhase, pi = float(kPi);
    SetTransparency(hud.life_frame, std::cos(phase + pi) * 0.25f + 0.75f);
    SetTransparency(hud.life_fill, std::cos(phase) * 0.25f + 0.75f);
    SetTransparency(hud.mana_frame, std::cos(phase + rnd + pi) * 0.25f + 0.75f);
    SetTransparency(hud.mana_fill, std::cos(phase + rnd) * 0.25f + 0.75f);
    SetVerticalBar(hud.mana_frame, -185.0f, 0.180664f);
    // The mana fill shows PARAM_WEARINESS clamped to 0..1, read through HAGetParamL's pointer.
    const float g = std::clamp(*p.HAGetParamL(PARAM_WEARINESS), 0.0f, 1.0f);
    SetVerticalBar(hud.mana_fill, -185.0f * g, 0.180664f * g);
    // Tooltips are set only while the cursor is over a frame; nothing here clears them when it
    // leaves.
    if (Inside(hud.life_frame, mx, my))
        SetArenaTooltip(iface, "b_bar_life",
                        {FloatToIntSaturated(p.GetPersParam(PARAM_EFFECTIVE_LIFE)),
                         FloatToIntSaturated(p.GetPersParam(PARAM_LIFE))});
    if (Inside(hud.mana_frame, mx, my))
        SetArenaTooltip(iface, "b_bar_mana",
                        {FloatToIntSaturated(p.GetPersParam(PARAM_WEARINESS) * p.GetPersParam(PARAM_EFFECTIVE_STAMINA)),
                         FloatToIntSaturated(p.GetPersParam(PARAM_EFFECTIVE_STAMINA))});
}

void UpdateOrderChecker(CZArenaInterface& iface)
{
    ArenaHud& hud = Hud();
    // The previous checker, when it still resolves, is hidden and deleted, so each frame that
    // wants a checker clones a fresh one.
    if (CZGameObject* old = ResolveGameObject(hud.checker)) {
        old->LinkSetVisible(0);
        if (g_Scene)
            g_Scene->DeleteObject(old);
    }
    hud.checker = kNullHandle;
    // No checker without a scene or a focus, or when SelectionHasCommonOrder returns non-zero.
    // Only creature controllers carry an order.
    if (!g_Scene || !iface.m_focus_creature || SelectionHasCommonOrder() != 0)
        return;
    const auto* focus = dynamic_cast<const CZCreatureController*>(iface.m_focus_creature);
    if (!focus)
        return;
    const CreatureOrder order = focus->m_order;
    if (order.kind == ORDER_MOVE) {
        const int32_t selected = std::clamp(g_SelectedCount, 0, kSelectionCapacity);
        // The move checker is dropped once any selected creature is within order.range of the
        // point.
        for (int32_t n = 0; n < selected; ++n) {
            const CreatureRecord* c = CreatureAt(g_SelectedCreatures[n]);
            if (c && (c->pos - order.point).Len() < order.range)
                return;
        }
        CZGameObject* checker = g_Scene->CloneObject("move_checker", ADD_DYNAMIC);
        if (checker && checker->bone_count > 0) {
            checker->bones[0].position = order.point;
            checker->bones[0].rotation.QuatIdentity();
        }
        hud.checker = HandleOf(checker);
    } else if (order.kind == ORDER_FOLLOW || order.kind == ORDER_ATTACK) {
        const CreatureRecord* target = CreatureAt(order.target);
        CZGameObject* obj = CreatureObject(order.target);
        // Follow and attack checkers need a target that exists, has alive 1, has an object and has
        // positive effective life.
        if (!target || !obj || target->alive != 1 || PersParam(CreaturePerson(order.target), PARAM_EFFECTIVE_LIFE) <= 0.0f)
            return;
        CZGameObject* checker =
            g_Scene->CloneObject(order.kind == ORDER_FOLLOW ? "follow_checker" : "attack_checker", 0);
        if (!checker)
            return;
        checker->LinkSetVisible(1);
        // Attached to the target object, then placed at its bone 0 centre and turned to the
        // world's up.
        obj->Attach(checker);
        if (checker->bone_count > 0 && obj->bone_count > 0) {
            // Upright in the world: the world's up seen in the target's frame.
            const mat4_t& m = obj->bones[0].matrix;
            vec3_t up(m.m[2], m.m[6], m.m[10]);
            if (up.Len() > 0.0f)
                up.normalize();
            else
                up = vec3_t(0.0f, 0.0f, 1.0f);
            checker->bones[0].position = obj->bones[0].center;
            checker->bones[0].rotation.QuatRotationArc(vec3_t(0.0f, 0.0f, 1.0f), up);
        }
        hud.checker = HandleOf(checker);
    }
}

void UpdateMoveModeIcon(CZArenaInterface& iface)
{
    ArenaHud& hud = Hud();
    int32_t m = -1;
    if (g_SelectedCount > 0)
        m = GetSelectionOrderMode();
    float v = -1.0f;
    // Modes 0, 1 and 3 pick fixed icon rows. Mode 2 picks one of the same rows from the focus
    // creature's action: 7 as mode 1, 2, 3 or 6 as mode 3, anything else as mode 0. No selection,
    // or any other mode, hides the icon.
    switch (m) {
    case 0:
        v = 0.390625f;
        break;
    case 1:
        v = 0.447266f;
        break;
    case 3:
        v = 0.333984f;
        break;
    case 2: {
        const CreatureRecord* c = CreatureAt(FocusCreature(iface));
        const int32_t state = c ? c->action : 0;
        v = state == 7 ? 0.447266f : (state == 2 || state == 3 || state == 6) ? 0.333984f : 0.390625f;
        break;
    }
    default:
        break;
    }
    CZInterfacePlane* icon = Plane(hud.move_mode_icon);
    if (!icon)
        return;
    if (v < 0.0f) {
        icon->Fields().transparency = 0.0f;
        return;
    }
    icon->Fields().transparency = 1.0f;
    icon->Fields().uvorigin.y = v;
}

void UpdateFocusDisplay(CZArenaInterface& iface, int32_t mx, int32_t my)
{
    // Bars, then checker, then icon; each reads the current focus on its own.
    UpdateFocusBars(iface, mx, my);
    UpdateOrderChecker(iface);
    UpdateMoveModeIcon(iface);
}

void UpdateWeaponIcons(CZArenaInterface& iface, int32_t mx, int32_t my, bool refresh)
{
    ArenaHud& hud = Hud();
    const int32_t person = SingleFocusPerson(iface);
    QEL_PERS* p = PersonRecord(person);
    if (!p) {
        for (handle_t h : hud.weapon_icons)
            SetTransparency(h, 0.0f);
        return;
    }
    // Textures are rebuilt only on refresh, with a click. Slot k uses weapons[k - 1].
    if (refresh) {
        PlayClickSound();
        for (int32_t k = 1; k <= 3; ++k) {
            const WeaponItem& w = p->weapons[k - 1];
            if (w.type == -1)
                continue;
            const WeaponKind& kind = RuleWeapon(w.type);
            const MaterialKind& material = RuleMaterial(w.material);
            char name[160];
            // The name is the weapon texture, "_", then the material texture. strnlen bounds each
            // field in case it fills its array without a terminator, and snprintf cuts the name at
            // 159 characters.
            std::snprintf(name, sizeof name, "%.*s_%.*s", int(strnlen(kind.texture, sizeof kind.texture)), kind.texture,
                          int(strnlen(material.texture, sizeof material.texture)), material.texture);
            SetIFPlaneTexture(Plane(hud.weapon_icons[k - 1]), name);
        }
    }
    static const char* kKeys[3] = {"b_bar_weapon_1", "b_bar_weapon_2", "b_bar_weapon_3"};
    for (int32_t k = 0; k < 3; ++k) {
        const WeaponItem& w = p->weapons[k];
        // Every frame, an empty slot (type -1) is hidden and a filled one shown.
        SetTransparency(hud.weapon_icons[k], w.type == -1 ? 0.0f : 1.0f);
        if (w.type == -1 || !Inside(hud.weapon_icons[k], mx, my))
            continue;
        const WeaponKind& kind = RuleWeapon(w.type);
        const AssembleSkill& skill = RuleSkill(w.skill);
        const char* forms[3] = {skill.text1, skill.text2, skill.text3};
        // The weapon kind's sex, clamped to 1..3, picks text1, text2 or text3 of the skill. The
        // tooltip then gets that form, the weapon name, the material text and the damage as int.
        const int32_t sex = std::clamp(kind.sex, 1, 3);
        auto text = [](const char* field, size_t size) { return std::string(field, strnlen(field, size)); };
        SetArenaTooltip(iface, kKeys[k],
                        {text(forms[sex - 1], sizeof skill.text1), text(kind.name, sizeof kind.name),
                         text(RuleMaterial(w.material).text, sizeof RuleMaterial(w.material).text),
                         int32_t(w.damage)});
    }
}

void ShowArenaTooltip(CZArenaInterface& iface)
{
    // No tooltip id or an empty text hides the tooltip; otherwise it shows at the cursor with the
    // stored text.
    if (iface.m_tooltip_id == -1 || iface.m_tooltip_text[0] == 0)
        HideTooltip();
    else
        ShowTooltip(kTooltipAtCursor, iface.m_tooltip_id, 1000, iface.m_tooltip_text);
}

// ---- the interface's steps --------------------------------------------------------

void CreatureDisplay(CZArenaInterface& iface)
{
    // The camera first, so the bars follow this frame's view.
    if (g_Scene)
        if (CZGameObject* cam = g_Scene->CamObject()) {
            // The camera's tree is updated, then the object is read again before bone 1, the eye
            // CameraEye also uses, builds the view matrix.
            UpdateLinkTree(cam, CZScene::UpdateStamp());
            cam = g_Scene->CamObject();
            if (cam && cam->bone_count >= 2)
                BuildViewMatrix(cam->bones[1].matrix);
        }
    UpdateCreatureBars(iface);
    UpdatePortrait(iface);
    UpdateSelectionCrystals(iface);
}

void CursorDisplay(CZArenaInterface& iface) { UpdateCursorMarks(iface); }
