// The layered walking animation's records: construction, the scene-file
// reader and writer, cloning, destruction and its start-up (registration of
// the element reader and the FREE_ANI script functions). The per-frame
// update and the state requests are in free_walk_update.cpp.
#include "duravo/animation/free_walk_animation.h"

#include "duravo/native_controllers.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/game_object.h"
#include "duravo/position.h"
#include "duravo/script_bindings.h"
#include "duravo/scvr/src/scapi.h"
#include "core/xml_vector.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Matches only element nodes with the given name, and a null node never matches.
bool Is(CZXmlNode* n, const char* tag) { return n && n->GetKind() == CZXmlNode::ELEMENT && n->GetName() == tag; }

// v starts at the fallback, and that value is returned whenever GetXmlAttrInt does not overwrite
// it.
int AttrInt(CZXmlNodeArray* a, const char* name, int fallback)
{
    int v = fallback;
    GetXmlAttrInt(a, name, &v);
    return v;
}
float AttrFloat(CZXmlNodeArray* a, const char* name, float fallback)
{
    float v = fallback;
    GetXmlAttrFloat(a, name, &v);
    return v;
}

// The event time of a frame of the file: half a frame early, except frame 0
// (and earlier ones), which fire just after the start of the cycle.
float EventTime(int frame)
{
    float t = float(frame) / kFreeWalkFrameRate;
    // Any frame whose time is at most 0.015 s, frame 0 included, moves 0.015 s later instead of
    // earlier.
    if (t > 0.015f)
        t -= 0.015f;
    else
        t += 0.015f;
    return t;
}

// The frame to write for an event time: the one that reads back as that
// time, else the time's frame truncated.
int EventFrame(float time)
{
    const double scaled = double(time) * kFreeWalkFrameRate;
    // Huge, infinite or NaN values give frame 0 rather than overflow the int conversion.
    if (!(std::fabs(scaled) < 1e9))
        return 0;
    // The stored time sits 0.015 s off its frame's time, so rounding the scaled value both up and
    // down tries each neighbouring frame. A candidate is kept only if EventTime maps it back to
    // exactly this time.
    for (int candidate : {int(std::lround(scaled + 0.45)), int(std::lround(scaled - 0.45))})
        if (EventTime(candidate) == time)
            return candidate;
    return int(scaled);
}

// The format attribute lets the compiler check the arguments against the format string.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf consumes the argument list, so a copy is kept for the second pass.
    va_copy(again, args);
    const int n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // vsnprintf returns the full length needed. For example, a 300-character result gets a
    // 301-byte buffer and is appended whole. A negative result appends nothing.
    if (n >= int(sizeof line)) {
        // Large values are written whole.
        std::string longer(size_t(n) + 1, '\0');
        std::vsnprintf(longer.data(), longer.size(), format, again);
        out.append(longer.data(), size_t(n));
    } else if (n > 0) {
        out.append(line, size_t(n));
    }
    va_end(again);
}

// Each valid slot returns its reference once and is then marked -1, so releasing the same layers
// twice gives nothing back the second time.
void ReleaseSequences(std::vector<FreeWalkLayer>& layers)
{
    for (FreeWalkLayer& l : layers)
        for (FreeWalkState& s : l.states)
            for (FreeWalkStateAnimation& a : s.animations) {
                if (a.sequence >= 0)
                    g_SequenceCache.Release(a.sequence);
                a.sequence = -1;
            }
}

} // namespace

// ---- construction and destruction -------------------------------------------------

CZFreeWalkAnimation::CZFreeWalkAnimation(CZLink* ownerLink) : CZAniLink(ownerLink)
{
    // Both rotations start from zero Euler angles, so the animation starts with no turn.
    heading_rotation.QuatSetEulerDeg(0.0f, 0.0f, 0.0f);
    transition_heading_rotation.QuatSetEulerDeg(0.0f, 0.0f, 0.0f);
    root.flags = previous_root.flags = 3;
}

CZFreeWalkAnimation::~CZFreeWalkAnimation() { ReleaseSequences(layers); }

CZFreeWalkAnimation* CZFreeWalkAnimation::From(CZAniLink* a)
{
    // The cast happens only when GetAnimationClass reports 2; anything else gives null.
    return a && a->GetAnimationClass() == 2 ? static_cast<CZFreeWalkAnimation*>(a) : nullptr;
}

// ---- reading ------------------------------------------------------------------------

CZFreeWalkAnimation* ReadFreeWalkAnimation(CZLink* owner, CZXmlNode* element)
{
    auto* a = new CZFreeWalkAnimation(owner);
    a->ReadXml(element);
    return a;
}

void CZFreeWalkAnimation::ReadXml(CZXmlNode* node)
{
    if (!node)
        return;
    {
        // The braces end the attribute holder before the child passes begin.
        CZXmlAttributes attrs(node);
        // The current members act as defaults when an attribute is missing.
        driven_layer = AttrInt(attrs.get(), "driven_layer", driven_layer);
        driven_chanel = AttrInt(attrs.get(), "driven_chanel", driven_chanel);
        integrator_step = AttrFloat(attrs.get(), "integrator_step", integrator_step);
        if (const char* v = FindXmlAttrValue(attrs.get(), "active_angle")) {
            // Heading and target are set to the same angle, so no turn starts. The rotation is
            // built about z.
            heading = target_heading = XmlTextToFloat(v);
            heading_rotation.QuatSetEulerDeg(0.0f, 0.0f, heading);
        }
    }
    // Zero, negative, NaN and infinite steps are all replaced by 0.03.
    if (!(integrator_step > 0.0f) || !std::isfinite(integrator_step)) {
        WriteLogParams("FreeWalkAnimation: integrator_step %f is not positive, 0.03 is used", double(integrator_step));
        integrator_step = 0.03f;
    }
    // -1 means no driven channel.
    if (driven_chanel < -1 || driven_chanel >= kFreeWalkChannels) {
        WriteLogParams("FreeWalkAnimation: driven_chanel %d out of range, no root motion", driven_chanel);
        driven_chanel = -1;
    }

    // The first pass counts the children so each container can be sized before the second pass
    // fills it.
    size_t layerCount = 0, rotateCount = 0, supportCount = 0, biasCount = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        layerCount += Is(c, "layer");
        rotateCount += Is(c, "can_add_rotate");
        supportCount += Is(c, "support");
        biasCount += Is(c, "bias_modifier");
    }
    // The sequences held by the old layers are returned before the layers are replaced, so reading
    // twice keeps the reference counts balanced.
    ReleaseSequences(layers);
    layers.assign(layerCount, FreeWalkLayer{});
    can_add_rotate.clear();
    can_add_rotate.reserve(rotateCount);
    supports.clear();
    supports.reserve(supportCount);
    bias_modifiers.clear();
    bias_modifiers.reserve(biasCount);

    size_t nextLayer = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (Is(c, "layer")) {
            if (nextLayer >= layers.size())
                continue; // more than the first pass counted (a damaged file)
            FreeWalkLayer& l = layers[nextLayer];
            // Each layer notifies the owner's handle, or the null handle when there is no owner.
            l.notify = owner ? owner->Handle() : kNullHandle;
            l.owner = this;
            l.index = int32_t(nextLayer);
            ++nextLayer;
            ReadLayer(l, c);
        } else if (Is(c, "can_add_rotate")) {
            CZXmlAttributes attrs(c);
            FreeWalkCanAddRotate r;
            r.state_id = AttrInt(attrs.get(), "state_id", 0);
            r.max_speed = AttrFloat(attrs.get(), "max_speed", 0.0f);
            can_add_rotate.push_back(r);
        } else if (Is(c, "support")) {
            CZXmlAttributes attrs(c);
            FreeWalkSupport s;
            s.bone_id = AttrInt(attrs.get(), "bone_id", 0);
            // Every "position" child is read into the same field, so the last one wins.
            for (CZXmlNode* v = c->GetFirstChild(); v; v = v->GetNextSibling())
                ReadXmlVectorNamed(s.position, v, "position");
            supports.push_back(s);
        } else if (Is(c, "bias_modifier")) {
            CZXmlAttributes attrs(c);
            FreeWalkBiasModifier b;
            // Every value is read as a whole number, fractions are lost.
            b.bone_id = AttrInt(attrs.get(), "bone_id", 0);
            b.x_up = float(AttrInt(attrs.get(), "x_up", 0));
            b.y_up = float(AttrInt(attrs.get(), "y_up", 0));
            b.z_up = float(AttrInt(attrs.get(), "z_up", 0));
            b.x_down = float(AttrInt(attrs.get(), "x_down", 0));
            b.y_down = float(AttrInt(attrs.get(), "y_down", 0));
            b.z_down = float(AttrInt(attrs.get(), "z_down", 0));
            bias_modifiers.push_back(b);
        }
    }
    // This check runs after the children are read, when the layer count is known.
    if (driven_layer < -1 || driven_layer >= int32_t(layers.size())) {
        WriteLogParams("FreeWalkAnimation: driven_layer %d out of range (%d layers), no root motion", driven_layer,
                       int32_t(layers.size()));
        driven_layer = -1;
    }
}

void CZFreeWalkAnimation::ReadLayer(FreeWalkLayer& l, CZXmlNode* node)
{
    size_t channelCount = 0, stateCount = 0, transitionCount = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        // Transitions are counted both at the top level and nested in states, because both kinds
        // end in the same vector.
        channelCount += Is(c, "chanel");
        transitionCount += Is(c, "transaction");
        if (Is(c, "state")) {
            ++stateCount;
            for (CZXmlNode* t = c->GetFirstChild(); t; t = t->GetNextSibling())
                transitionCount += Is(t, "transaction");
        }
    }
    l.channels.clear();
    l.channels.reserve(channelCount);
    l.states.assign(stateCount, FreeWalkState{});
    l.transitions.clear();
    l.transitions.reserve(transitionCount);
    const int32_t states = int32_t(stateCount);

    // The caller supplies the source state: a state's position for nested transitions, or the
    // from_id attribute for top-level ones. -1 passes the range check on either end.
    auto readTransition = [&](CZXmlNode* t, int32_t from) {
        CZXmlAttributes attrs(t);
        FreeWalkTransition tr;
        tr.from_id = from;
        tr.to_id = AttrInt(attrs.get(), "to_id", -1);
        tr.duration = AttrInt(attrs.get(), "duration", 0);
        // The attribute's presence alone sets the flag, whatever its value.
        tr.inplace = FindXmlAttrValue(attrs.get(), "inplace") ? 1 : 0;
        for (CZXmlNode* f = t->GetFirstChild(); f; f = f->GetNextSibling()) {
            if (!Is(f, "allowed_frames"))
                continue;
            CZXmlAttributes fa(f);
            FreeWalkAllowedFrames a;
            a.from = AttrInt(fa.get(), "from", 0);
            a.to = AttrInt(fa.get(), "to", 0);
            tr.allowed.push_back(a);
        }
        if (tr.from_id < -1 || tr.from_id >= states || tr.to_id < -1 || tr.to_id >= states) {
            WriteLogParams("FreeWalkAnimation: transition %d -> %d of layer %d names a state the layer lacks (%d "
                           "states), dropped",
                           tr.from_id, tr.to_id, l.index, states);
            return;
        }
        if (tr.duration < 0) {
            WriteLogParams("FreeWalkAnimation: transition %d -> %d of layer %d has duration %d, 0 is used", tr.from_id,
                           tr.to_id, l.index, tr.duration);
            tr.duration = 0;
        }
        l.transitions.push_back(std::move(tr));
    };

    int32_t position = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        if (Is(c, "chanel")) {
            CZXmlAttributes attrs(c);
            int id = 0;
            // A chanel without an id is skipped silently.
            if (!GetXmlAttrInt(attrs.get(), "id", &id))
                continue;
            if (id < 0 || id >= kFreeWalkChannels) {
                WriteLogParams("FreeWalkAnimation: chanel %d of layer %d out of range 0..%d, dropped", id, l.index,
                               kFreeWalkChannels - 1);
                continue;
            }
            FreeWalkChannel ch;
            ch.id = id;
            l.channels.push_back(ch);
        } else if (Is(c, "state")) {
            // Reading attributes cuts the text in place: a damaged file may
            // show more states now than the first pass counted.
            if (size_t(position) >= l.states.size())
                continue;
            FreeWalkState& s = l.states[size_t(position)];
            ReadState(s, c);
            // Each state's id is forced to its position, so a state's id and its index in the
            // layer agree.
            if (s.id != position) {
                WriteLogParams("FreeWalkAnimation: state id %d at position %d of layer %d is taken as %d", s.id,
                               position, l.index, position);
                s.id = position;
            }
            const BCZAniSequence* seq =
                s.animations.empty() ? nullptr : g_SequenceCache.Get(s.animations.front().sequence);
            // The state is kept either way; only the warning is logged.
            if (!seq || !(seq->length >= 1.0f / kFreeWalkFrameRate))
                WriteLogParams("FreeWalkAnimation: state %d of layer %d %s, it lasts one frame", position, l.index,
                               seq ? "is shorter than a frame" : "has no sequence");
            for (CZXmlNode* t = c->GetFirstChild(); t; t = t->GetNextSibling())
                if (Is(t, "transaction"))
                    readTransition(t, position);
            ++position;
        } else if (Is(c, "transaction")) {
            CZXmlAttributes attrs(c);
            readTransition(c, AttrInt(attrs.get(), "from_id", -1));
        }
    }

    CZXmlAttributes attrs(node);
    l.current = AttrInt(attrs.get(), "activestate", 0);
    // activestate 0 is accepted for a layer with no states.
    if (l.current < 0 || (l.current >= states && !(l.current == 0 && states == 0))) {
        WriteLogParams("FreeWalkAnimation: activestate %d of layer %d out of range (%d states), 0 is used", l.current,
                       l.index, states);
        l.current = 0;
    }
    GetXmlAttrString(attrs.get(), "name", l.name);
    // A starting state that forces a transition has that transition requested at once.
    if (const FreeWalkState* s = l.State(l.current); s && s->force_transaction != -1)
        LayerRequest(l, s->force_transaction);
}

void CZFreeWalkAnimation::ReadState(FreeWalkState& s, CZXmlNode* node)
{
    {
        CZXmlAttributes attrs(node);
        s.id = AttrInt(attrs.get(), "id", 0);
        s.force_transaction = AttrInt(attrs.get(), "force_transaction", -1);
        s.delta_forward = AttrFloat(attrs.get(), "delta_forward", 0.0f);
    }
    size_t animations = 0, events = 0;
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        animations += Is(c, "animation");
        events += Is(c, "event");
    }
    s.animations.clear();
    s.animations.reserve(animations);
    s.events.clear();
    s.events.reserve(events);
    for (CZXmlNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
        CZXmlAttributes attrs(c);
        if (Is(c, "animation")) {
            FreeWalkStateAnimation a;
            // The first animation takes the full weight and the others start at 0.
            a.weight = s.animations.empty() ? 1.0f : 0.0f;
            GetXmlAttrString(attrs.get(), "name", a.name);
            // The slot obtained here is given back by ReleaseSequences when the layers are
            // replaced or destroyed.
            a.sequence = g_SequenceCache.GetOrLoad(a.name.c_str(), -1);
            s.animations.push_back(std::move(a));
        } else if (Is(c, "event")) {
            FreeWalkEvent e;
            // The frame is stored as seconds; WriteXml turns it back into a frame with EventFrame.
            e.time = EventTime(AttrInt(attrs.get(), "frame", 0));
            e.event_id = AttrInt(attrs.get(), "event_id", 0);
            s.events.push_back(e);
        }
    }
}

// ---- writing ------------------------------------------------------------------------

std::string CZFreeWalkAnimation::WriteXml() const
{
    std::string out;
    Append(out, "<FreeWalkAnimation driven_layer =\"%i\" driven_chanel =\"%i\" active_angle =\"%f\" integrator_step =\"%f\"> ",
           driven_layer, driven_chanel, double(heading), double(integrator_step));
    for (const FreeWalkCanAddRotate& r : can_add_rotate)
        Append(out, "<can_add_rotate state_id =\"%i\" max_speed =\"%f\"/>\n\r", r.state_id, double(r.max_speed));
    for (const FreeWalkBiasModifier& b : bias_modifiers)
        Append(out,
               "<bias_modifier bone_id=\"%i\" x_up=\"%f\" y_up=\"%f\" z_up=\"%f\" x_down=\"%f\" y_down=\"%f\" "
               "z_down=\"%f\"/>\n\r",
               b.bone_id, double(b.x_up), double(b.y_up), double(b.z_up), double(b.x_down), double(b.y_down),
               double(b.z_down));
    for (const FreeWalkLayer& l : layers) {
        Append(out, "<layer activestate=\"%i\"> ", l.current);
        for (const FreeWalkTransition& t : l.transitions) {
            Append(out, "<transaction from_id=\"%i\" to_id=\"%i\" ", t.from_id, t.to_id);
            // The inplace attribute is written only when set, matching the reader's presence test.
            if (t.inplace)
                out += "inplace=\"1\" ";
            Append(out, "duration=\"%i\">", t.duration);
            for (const FreeWalkAllowedFrames& f : t.allowed)
                Append(out, "<allowed_frames from=\"%i\" to=\"%i\"/> \n\r", f.from, f.to);
            out += "</transaction>\n\r";
        }
        for (const FreeWalkState& s : l.states) {
            Append(out, "<state id=\"%i\" ", s.id);
            // Default values (force_transaction -1 and delta_forward 0) are omitted from the
            // output.
            if (s.force_transaction != -1)
                Append(out, "force_transaction=\"%i\" \n\r", s.force_transaction);
            if (s.delta_forward != 0.0f)
                Append(out, "delta_forward=\"%f\"\n\r", double(s.delta_forward));
            out += ">";
            for (const FreeWalkEvent& e : s.events)
                Append(out, "<event frame=\"%i\" event_id=\"%i\" />", EventFrame(e.time), e.event_id);
            for (const FreeWalkStateAnimation& a : s.animations)
                if (const BCZAniSequence* seq = g_SequenceCache.Get(a.sequence); seq && a.sequence >= 0)
                    Append(out, "<animation name=\"%s.eza\"/>\n\r", seq->name);
            out += "</state>";
        }
        for (const FreeWalkChannel& c : l.channels)
            Append(out, "<chanel id=\"%i\"/>", c.id);
        out += "</layer>";
    }
    out += "</FreeWalkAnimation>\n\r";
    return out;
}

// ---- cloning ------------------------------------------------------------------------

CZAniLink* CZFreeWalkAnimation::Clone() const
{
    // The clone is built without an owner.
    auto* c = new CZFreeWalkAnimation;
    c->heading = heading;
    c->target_heading = target_heading;
    c->integrator_step = integrator_step;
    c->driven_chanel = driven_chanel;
    c->driven_layer = driven_layer;
    c->integrator_time = integrator_time;
    c->integrator_current_step = integrator_current_step;
    c->root_delta = root_delta;
    c->root_delta2 = root_delta2;
    c->heading_rotation = heading_rotation;
    c->transition_heading_rotation = transition_heading_rotation;
    c->root = root;
    c->previous_root = previous_root;
    c->layers = layers; // the arrays are copied whole
    for (FreeWalkLayer& l : c->layers) {
        // Every copied sequence slot is one more holder, slot 0 included (the
        // destructor gives back every valid slot).
        for (FreeWalkState& s : l.states)
            for (FreeWalkStateAnimation& a : s.animations) {
                // A slot the cache cannot resolve is marked -1, so the clone's destructor never
                // releases it.
                if (g_SequenceCache.Get(a.sequence))
                    g_SequenceCache.AddRef(a.sequence);
                else
                    a.sequence = -1;
            }
        // Links to live objects and the running transition are cleared, and each layer points at
        // the clone.
        l.chosen = nullptr;
        l.running.to_id = -1;
        l.event_object = kNullHandle;
        l.notify = kNullHandle;
        l.owner = c;
    }
    c->can_add_rotate = can_add_rotate;
    c->bias_modifiers = bias_modifiers;
    return c;
}

// ---- script functions and start-up ----------------------------------------------------

namespace {

CZFreeWalkAnimation* FreeWalkOf(CZAniLink* a, const char* function)
{
    return Need(CZFreeWalkAnimation::From(a), function);
}

int32_t FREE_SetTargetState(CZAniLink* a, int32_t layer, int32_t state)
{
    CZFreeWalkAnimation* f = FreeWalkOf(a, "FREE_ANI.SetTargetState");
    // -1 means the animation is not a layered walking animation.
    return f ? f->RequestState(layer, state) : -1;
}
void FREE_SetNotifyObj(CZAniLink* a, CZGameObject* object)
{
    // A null object clears the notify handle.
    if (CZFreeWalkAnimation* f = FreeWalkOf(a, "FREE_ANI.SetNotifyObj"))
        f->SetNotifyObj(object ? static_cast<CZLink*>(object)->Handle() : kNullHandle);
}
void FREE_SetTargetForward(CZAniLink* a, vec3_t dir)
{
    if (CZFreeWalkAnimation* f = FreeWalkOf(a, "FREE_ANI.SetTargetForward"))
        f->SetTargetForward(dir);
}

void RegisterFreeWalkFunctions()
{
    scAdd_External_Symbol("FREE_ANI.SetTargetState", &FREE_SetTargetState);
    scAdd_External_Symbol("FREE_ANI.SetNotifyObj", &FREE_SetNotifyObj);
    scAdd_External_Symbol("FREE_ANI.SetTargetForward", &FREE_SetTargetForward);
}

} // namespace

void InstallFreeWalkAnimation()
{
    static bool installed = false;
    // A second call returns here, so services, reader and hook are set up once.
    if (installed)
        return;
    installed = true;
    // The follow camera reads the hero's heading and ground height; an
    // animation never stepped is still turning in place.
    ControllerServices().walkState = [](CZAniLink* a, float& heading, float& groundHeight) {
        const CZFreeWalkAnimation* w = CZFreeWalkAnimation::From(a);
        if (!w || w->last_stamp < 0)
            return false;
        heading = w->GetHeading();
        groundHeight = w->height;
        return true;
    };
    ControllerServices().walkForward = [](CZAniLink* a, const vec3_t& forward) {
        if (CZFreeWalkAnimation* w = CZFreeWalkAnimation::From(a))
            w->SetTargetForward(forward);
    };
    ControllerServices().walkHeading = [](CZAniLink* a, float degrees) {
        if (CZFreeWalkAnimation* w = CZFreeWalkAnimation::From(a))
            w->SetTargetHeading(degrees);
    };
    // This tag is registered only here; InstallAnimation's reader loop omits it.
    RegisterAnimationReader("FreeWalkAnimation", [](CZPosition* owner, CZXmlNode* element) -> CZAniLink* {
        return ReadFreeWalkAnimation(owner, element);
    });
    // The FREE_ANI functions are added whenever the script bindings are built.
    AddScriptBindingsHook(RegisterFreeWalkFunctions);
}
