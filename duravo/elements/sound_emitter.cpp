/*
 * Implements the sound emitter part: ReadSoundEmitter fills its settings and flags from a scene
 * element, Update makes the sound-system source and later starts it, Render draws debug shapes,
 * and WriteXml and Clone carry the settings back out. A source is known by its slot number
 * together with the generation recorded when it was made, and the calls that touch the slot
 * afterwards pass or check that generation. g_emitterStartGate is set by each read and raised by
 * each successful start, and countdowns only advance while game time is past it.
 */
#include "duravo/elements/sound_emitter.h"

#include "core/console.h"
#include "core/log.h"
#include "core/xml.h"
#include "duravo/game_object.h"
#include "duravo/object_reader.h"
#include "duravo/scene.h"
#include "core/xml_vector.h"
#include "render/gl_dispatch.h"
#include "render/render_view.h"
#include "sound/sound_system.h"

#include <GL/glu.h>

#include <cstdio>
#include <cstring>

uint32_t g_emitterStartGate = 0;

namespace {

CZGameObject* OwnerObject(CZLink* parent) { return parent ? parent->AsGameObject() : nullptr; }

// Null when there is no owning game object, the index is not one of its bones, or it has no bone
// array.
const CZBone* OwnerBone(CZLink* parent, int32_t index)
{
    CZGameObject* owner = OwnerObject(parent);
    if (!owner || !owner->IsBone(index) || !owner->bones)
        return nullptr;
    return &owner->bones[index];
}

bool DrawSoundsOn() { return g_Console.Constructed() && g_Console.GetFloat("n_drawsounds") != 0.0f; }

// A solid box of the given full size around the origin.
void SolidBox(float w, float h, float d)
{
    // The arguments are full sizes, so the corners sit at plus or minus half of each.
    const float x = w * 0.5f, y = h * 0.5f, z = d * 0.5f;
    // Each face lists four of the eight corners in v, and normals[f] points out of face f; face 0,
    // for example, holds the four corners at -z.
    static const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {2, 6, 7, 3}, {1, 5, 6, 2}, {0, 3, 7, 4}};
    static const float normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {-1, 0, 0}};
    const float v[8][3] = {{-x, -y, -z}, {x, -y, -z}, {x, y, -z}, {-x, y, -z},
                           {-x, -y, z},  {x, -y, z},  {x, y, z},  {-x, y, z}};
    g_GL.glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        g_GL.glNormal3f(normals[f][0], normals[f][1], normals[f][2]);
        for (int k = 0; k < 4; ++k)
            g_GL.glVertex3fv(v[faces[f][k]]);
    }
    g_GL.glEnd();
}

} // namespace

CZSoundEmitter::CZSoundEmitter() { Reset(); }

CZSoundEmitter::CZSoundEmitter(CZLink* owner)
{
    parent = owner;
    Reset();
}

CZSoundEmitter::~CZSoundEmitter()
{
    // A slot whose generation has changed has been freed and reused, so it is left alone.
    if (source && g_SoundSystem && g_SoundSystem->SourceGeneration(int(source)) == sourceGeneration)
        g_SoundSystem->DeleteSource(int(source));
}

void CZSoundEmitter::Reset()
{
    source = 0;
    sourceGeneration = 0;
    loopDelay = 0;
    volume = 1.0f;
    stream = 0;
    global = 1;
    group = 0;
}

void ReadSoundEmitter(CZSoundEmitter* e, CZXmlNode* node)
{
    if (!e || !node)
        return;
    // Every read moves the gate to the current game time, so no emitter counts down until game
    // time passes the latest read.
    g_emitterStartGate = uint32_t(g_GameTime);
    CZXmlAttributes attrs(node);
    if (attrs) {
        e->global = 1;
        bool looping = false;
        int value = 0;
        if (GetXmlAttrInt(attrs.get(), "parent_bone_id", &value))
            e->owner_bone_id = value;
        if (GetXmlAttrInt(attrs.get(), "looping", &value)) {
            e->loopDelay = value;
            // The delay is stored whatever its sign, but only a value of zero or more marks the
            // sound as looping.
            looping = value >= 0;
        }
        if (GetXmlAttrInt(attrs.get(), "global", &value))
            e->global = value != 0 ? 1 : 0;
        if (GetXmlAttrInt(attrs.get(), "stream", &value))
            e->stream = value != 0 ? 1 : 0;
        if (GetXmlAttrInt(attrs.get(), "group", &value))
            e->group = value >= 8 ? 7 : (value < 0 ? 0 : value);
        float f = 0.0f;
        if (GetXmlAttrFloat(attrs.get(), "volume", &f))
            e->volume = f < 0.0f ? 0.0f : f;
        std::string name;
        if (GetXmlAttrString(attrs.get(), "sound", name)) {
            // Flags are built only when a sound is named, and they use the stream and global
            // values read above, so those reads must come first.
            e->flags = SND_PERSISTENT | SND_FULL_FADE;
            if (e->stream)
                e->flags |= SND_STREAMING;
            if (looping)
                e->flags |= SND_LOOPING;
            if (!e->global)
                e->flags |= SND_RELATIVE;
            // Names longer than 63 characters are cut to fit the 64-byte field.
            std::snprintf(e->sound, sizeof e->sound, "%s", XmlUnescape(name).c_str());
        }
    }
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (c->GetKind() != CZXmlNode::ELEMENT)
            continue;
        // An element child that does not read as clip_offset is tried as clip_size; other children
        // change nothing.
        if (!ReadXmlVectorNamed(e->clipOffset, c, "clip_offset"))
            ReadXmlVectorNamed(e->clipSize, c, "clip_size");
    }
    // Restarts the start sequence, so the next Update makes a new source if none is held.
    e->countdown = 15;
}

void CZSoundEmitter::Update(uint32_t)
{
    CZSoundSystem* sys = g_SoundSystem;
    CZGameObject* owner = OwnerObject(parent);
    // A source is only made while the countdown is still at 15, which is before the first
    // qualifying decrement.
    if (sys && source == 0 && countdown == 15) {
        const int made = sys->CreateSource(owner ? owner->Handle() : 0, sound, group, int(flags), loopDelay,
                                           vec3_t(), volume);
        if (made > 0) {
            source = uint32_t(made);
            sourceGeneration = sys->SourceGeneration(made);
            const CZBone* bone = OwnerBone(parent, owner_bone_id);
            // The clip box is oriented by the owner bone's rotation, or by the identity quaternion
            // when there is no such bone.
            sys->SetSourceClipBox(made, sourceGeneration, clipOffset, bone ? bone->rotation : quat_t(), clipSize);
        }
    }
    // The countdown only drops on updates where game time is past the start gate.
    if (countdown > 0 && uint32_t(g_GameTime) > g_emitterStartGate) {
        if (--countdown == 0) {
            const bool mine = sys && source && sys->SourceGeneration(int(source)) == sourceGeneration;
            if (mine && !sys->PollSource(int(source), sourceGeneration))
                sys->PlaySource(int(source), true);
            // The sound is polled again after PlaySource. If it is still not playing, or the slot
            // is no longer this emitter's, countdown is set to 1 so the next qualifying update
            // tries again.
            if (!mine || !sys->PollSource(int(source), sourceGeneration)) {
                countdown = 1;
            } else {
                char name[64] = {};
                sys->SourceSoundName(int(source), sourceGeneration, name, sizeof name);
                WriteLogParams("Start sound %s", name);
                // Each successful start raises the gate by one millisecond.
                ++g_emitterStartGate;
            }
        }
    }
    // With the emitter on bone 0, that bone's radius and bounding box are sized to the audible
    // range. At volume 0.5, for example, both become DEAF_DISTANCE / 2.
    if (owner_bone_id == 0 && owner && owner->bone_count > 0 && owner->bones) {
        const float r = DEAF_DISTANCE * volume;
        owner->bones[0].radius = r;
        owner->bones[0].bbox = vec3_t(r, r, r);
    }
}

void CZSoundEmitter::Render(CZRenderView* view)
{
    if (!DrawSoundsOn())
        return;
    const CZBone* bone = OwnerBone(parent, owner_bone_id);
    // Drawing needs the owner bone, and it needs the GL entry points to be loaded.
    if (!bone || !g_GL.glPushMatrix)
        return;
    if (view)
        view->ApplyMaterialPass(-1);
    g_GL.glMatrixMode(GL_MODELVIEW);
    g_GL.glPushMatrix();
    // The view's model-view matrix (or the camera's) is loaded first and the bone matrix is
    // multiplied on after, so the shapes below are drawn in bone space.
    g_GL.glLoadMatrixf(view ? view->modelView : g_Renderer.camera.matrix);
    g_GL.glMultMatrixf(bone->matrix.m);
    g_GL.glColor3f(1.0f, 1.0f, 1.0f);
    if (g_GL.gluNewQuadric) {
        GLUquadric* q = g_GL.gluNewQuadric();
        g_GL.gluQuadricDrawStyle(q, GLU_LINE);
        // The first wire sphere is the audible range and scales with volume. The second is a fixed
        // 5-unit marker at the bone.
        g_GL.gluSphere(q, double(DEAF_DISTANCE * volume), 16, 16);
        g_GL.gluSphere(q, 5.0, 16, 16);
        g_GL.gluDeleteQuadric(q);
    }
    g_GL.glColor3f(1.0f, 1.0f, 1.0f);
    if (clipSize.x > 0.0f) {
        g_GL.glTranslatef(clipOffset.x, clipOffset.y, clipOffset.z);
        // clipSize holds half-extents, so a clip_size of 100 draws a box 200 units wide, centred
        // on clipOffset.
        SolidBox(2.0f * clipSize.x, 2.0f * clipSize.y, 2.0f * clipSize.z);
    }
    g_GL.glPopMatrix();
}

std::string CZSoundEmitter::WriteXml() const
{
    std::string out = "<sound_emitter ";
    char buf[160];
    // A sound that does not loop is written with a negative delay, so the
    // element reads back as playing once.
    const int32_t looping = (flags & SND_LOOPING) ? loopDelay : -1;
    std::snprintf(buf, sizeof buf,
                  "parent_bone_id=\"%i\" looping=\"%i\" global=\"%i\" stream=\"%i\" group=\"%i\" volume=\"%f\" ",
                  owner_bone_id, looping, int(global), int(stream), group, double(volume));
    out += buf;
    // The sound name comes from the sound system, so it is written only while this emitter's
    // source still holds its slot.
    if (source && g_SoundSystem) {
        char name[64] = {};
        if (g_SoundSystem->SourceSoundName(int(source), sourceGeneration, name, sizeof name)) {
            out += "sound=\"";
            out += XmlEscape(name);
            out += "\" ";
        }
    }
    // The negated test also writes a self-closing element when clipSize.x is NaN.
    if (!(clipSize.x > 0.0f)) {
        out += "/>";
    } else {
        out += ">";
        out += WriteXmlVector("clip_offset", clipOffset);
        out += WriteXmlVector("clip_size", clipSize);
        out += "</sound_emitter>\n\r";
    }
    out += "\n\r";
    return out;
}

CZLink* CZSoundEmitter::Clone() const
{
    CZSoundEmitter* e = new CZSoundEmitter();
    e->owner_bone_id = owner_bone_id;
    e->clipOffset = clipOffset;
    e->clipSize = clipSize;
    e->global = global;
    e->group = group;
    e->loopDelay = loopDelay;
    e->stream = stream;
    e->volume = volume;
    std::memcpy(e->sound, sound, sizeof sound);
    e->flags = flags;
    // The source and its generation are not copied, so the clone makes its own source on its first
    // update.
    e->countdown = 15;
    return e;
}

void RegisterSoundEmitterReader()
{
    PartReader reader;
    // The new emitter is given its owner as parent before the read runs; the read always reports
    // success.
    reader.make = [](CZGameObject* owner) -> CZLink* { return new CZSoundEmitter(owner); };
    reader.read = [](CZLink* part, CZXmlNode* element, int) {
        ReadSoundEmitter(static_cast<CZSoundEmitter*>(part), element);
        return true;
    };
    RegisterPartReader("sound_emitter", std::move(reader));
}
