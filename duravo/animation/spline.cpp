/*
 * Loads splines from "SPLP" bytes into the spline cache and evaluates them as chains of cubic
 * segments, each reached from segment 0 by following `next` links. Sample moves a float position
 * backwards along the chain, wrapping over the segment count, and returns the point there, a point
 * 0.1 further on and an interpolated up vector. CZSplineAnimation holds one cache handle, taking
 * it in ReadXml and giving it back in its destructor or when a new name replaces it. Each Apply
 * turns the time since the previous stamp into a step along the spline, then sets the owner's root
 * bone position and a roll, pitch and yaw worked out from nearby points.
 */
#include "duravo/animation/spline.h"

#include "core/log.h"
#include "core/xml.h"
#include "duravo/animation/ani_sequence.h"
#include "duravo/position.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// LoadSpline is the loader the cache calls for names it does not yet hold; handle -1 stands for no
// spline throughout this file.
CZResourceCache<CZSpline> g_SplineCache("Spline", LoadSpline);

namespace {

constexpr float kRadToDeg = 57.29578f;

// Truncates toward zero, so the sign is kept: Frac(2.25) is 0.25 and Frac(-0.25) is -0.25.
float Frac(float s) { return s - std::trunc(s); }

// A cursor over the file bytes. A short read clears `ok` and returns 0 without moving, so callers
// may read on and check `ok` once at the end.
struct Reader {
    const uint8_t* p;
    size_t left;
    bool ok = true;
    uint32_t U32()
    {
        if (left < 4) {
            ok = false;
            return 0;
        }
        // Built from the lowest byte up, so the value is read as little-endian whatever the host's
        // byte order.
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return v;
    }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        // Copies the 32 bits unchanged into a float.
        std::memcpy(&f, &u, 4);
        return f;
    }
    vec3_t V3()
    {
        // Declarators in one declaration are sequenced, so x, y and z are read in file order;
        // three F32() calls passed straight to the constructor would have no set order.
        const float x = F32(), y = F32(), z = F32();
        return vec3_t(x, y, z);
    }
};

} // namespace

// Four points at (±40, ±30) joined into a closed loop: segment i runs from point i to point (i +
// 1) % 4, and next and prev wrap the same way.
CZSpline::CZSpline()
{
    point_count = 4;
    segment_count = 4;
    const vec3_t p[4] = {{40, 30, 0}, {40, -30, 0}, {-40, -30, 0}, {-40, 30, 0}};
    const vec3_t c1[4] = {{60, 20, 0}, {20, -40, 0}, {-60, -20, 0}, {-20, 40, 0}};
    const vec3_t c2[4] = {{60, -20, 0}, {-20, -40, 0}, {-60, 20, 0}, {20, 40, 0}};
    for (int i = 0; i < 4; ++i) {
        points[i] = p[i];
        // Each up point lies one unit above its point, so UpVector gives (0, 0, 1) everywhere on
        // this path.
        up_points[i] = p[i] + vec3_t(0, 0, 1);
        CZSplineSegment& s = segments[i];
        s.start = s.start_up = i;
        s.end = s.end_up = (i + 1) % 4;
        s.control1 = c1[i];
        s.control2 = c2[i];
        s.kept1 = 16;
        s.next = (i + 1) % 4;
        s.prev = (i + 3) % 4;
    }
    current_segment = 0;
}

// Hermite form with tangents 3 (control1 - start) and 3 (end - control2). Only the fraction of s
// counts, so s = 2.25 and s = 0.25 give the same point; f = 0 gives the start point and f near 1
// the end point.
vec3_t CZSpline::Evaluate(const CZSplineSegment& seg, float s) const
{
    const float f = Frac(s);
    const vec3_t& a = points[seg.start];
    const vec3_t& b = points[seg.end];
    const vec3_t t1 = (seg.control1 - a) * 3.0f;
    const vec3_t t2 = (b - seg.control2) * 3.0f;
    const float f2 = f * f, f3 = f2 * f;
    return a * (2 * f3 - 3 * f2 + 1) + b * (-2 * f3 + 3 * f2) + t1 * (f3 - 2 * f2 + f) + t2 * (f3 - f2);
}

// Blends the start and end up offsets linearly by the same fraction Evaluate uses.
vec3_t CZSpline::UpVector(const CZSplineSegment& seg, float s) const
{
    const float f = Frac(s);
    const vec3_t u0 = up_points[seg.start_up] - points[seg.start];
    const vec3_t u1 = up_points[seg.end_up] - points[seg.end];
    return u0 + (u1 - u0) * f;
}

// Stops early at a `next` outside the segment range and returns the segment reached so far. On the
// closed four-segment loop, n = 5 ends on segment 1. The loop runs n times, so callers bound n.
int32_t CZSpline::Walk(int32_t n) const
{
    if (segment_count <= 0)
        return -1;
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t next = segments[k].next;
        if (next < 0 || next >= segment_count)
            break;
        k = next;
    }
    return k;
}

vec3_t CZSpline::PointAt(float t) const
{
    if (segment_count <= 0 || !std::isfinite(t))
        return vec3_t();
    // t is capped at kMax before the int conversion so a huge t cannot overflow; a negative t
    // evaluates segment 0 with a negative fraction.
    const int32_t k = Walk(t > 0 ? int32_t(std::min(t, float(kMax))) : 0);
    return Evaluate(segments[k], t);
}

void CZSpline::Sample(float& position, float factor, vec3_t& point, vec3_t& ahead, vec3_t& up) const
{
    if (segment_count <= 0)
        return;
    const float S = float(segment_count);
    // Example: position 0.005 with factor 1 becomes -0.005, and the wrap below turns it into 3.995
    // on a four-segment spline.
    position -= 0.01f * factor;
    if (!std::isfinite(position))
        position = 0.0f;
    // One add or subtract is enough while a step is under one round.
    if (position < 0.0f)
        position += S;
    if (position >= S)
        position -= S;
    // A large factor may step over more than one round.
    if (position < 0.0f || position >= S) {
        position = std::fmod(position, S);
        if (position < 0.0f)
            position += S;
        // Adding S to a tiny negative fmod result can round up to exactly S in float.
        if (position >= S)
            position = 0.0f;
    }
    // k picks the segment and f is the fraction inside it.
    const int32_t k = int32_t(position);
    const float f = position - float(k);
    // The point 0.1 ahead may fall in the next segment: at 1.95, k is 1 and k2 is 2, and the value
    // 1.05 reduces through Frac to 0.05 on segment 2. At 3.95 on four segments, Walk(4) leads back
    // to segment 0 on a closed loop.
    const int32_t k2 = int32_t(position + 0.1f);
    const CZSplineSegment& a = segments[Walk(k)];
    point = Evaluate(a, f);
    up = UpVector(a, f);
    ahead = Evaluate(segments[Walk(k2)], position + 0.1f - float(k));
}

// Counts and the current segment are set only after every check passes, so a refused file never
// leaves counts that run past the data read.
bool ParseSpline(CZSpline& spline, const uint8_t* data, size_t size, const char* name)
{
    if (!name)
        name = "";
    auto refuse = [&](const char* why) {
        WriteLogParams("ERROR: Spline file %s refused: %s", name, why);
        return false;
    };
    // 16 bytes cover the signature, version and both counts, so these first reads cannot fail.
    if (size < 16 || std::memcmp(data, "SPLP", 4) != 0)
        return refuse("no SPLP signature");
    Reader in{data + 4, size - 4};
    if (in.U32() != 1)
        return refuse("version is not 1");
    const uint32_t P = in.U32(), S = in.U32();
    if (P > uint32_t(CZSpline::kMax) || S > uint32_t(CZSpline::kMax))
        return refuse("more than 1000 points or segments");
    // Each point takes 24 bytes (point plus up point), then 4 bytes for the current segment, then
    // 56 per segment. For P = 3 and S = 3 that is 72 + 4 + 168 = 244 bytes after the header. The
    // product is done in 64 bits so it cannot overflow.
    if (uint64_t(P) * 24 + 4 + uint64_t(S) * 56 > in.left)
        return refuse("the file is shorter than its counts");
    for (uint32_t i = 0; i < P; ++i)
        spline.points[i] = in.V3();
    for (uint32_t i = 0; i < P; ++i)
        spline.up_points[i] = in.V3();
    const uint32_t current = in.U32();
    // With no segments, any current value is accepted.
    if (S > 0 && current >= S)
        return refuse("bad current segment");
    for (uint32_t i = 0; i < S; ++i) {
        CZSplineSegment& s = spline.segments[i];
        s.kept0 = in.U32();
        s.control1 = in.V3();
        s.control2 = in.V3();
        s.kept1 = in.U32();
        const uint32_t start = in.U32(), end = in.U32(), next = in.U32(), prev = in.U32(), su = in.U32(),
                       eu = in.U32();
        // next and prev must name real segments, so a loaded file can never hold -1 in them.
        if (start >= P || end >= P || su >= P || eu >= P || next >= S || prev >= S)
            return refuse("an index lies outside its count");
        s.start = int32_t(start);
        s.end = int32_t(end);
        s.next = int32_t(next);
        s.prev = int32_t(prev);
        s.start_up = int32_t(su);
        s.end_up = int32_t(eu);
    }
    // Catches any short read the size check above did not cover.
    if (!in.ok)
        return refuse("the file is shorter than its counts");
    spline.point_count = int32_t(P);
    spline.segment_count = int32_t(S);
    spline.current_segment = int32_t(current);
    return true;
}

// Reads the whole file first; a missing file is logged and refused before parsing.
bool LoadSpline(CZSpline& spline, const char* name)
{
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(name, bytes)) {
        WriteLogParams("ERROR: Failed to find spline file %s!", name ? name : "");
        return false;
    }
    return ParseSpline(spline, bytes.data(), bytes.size(), name);
}

// ---- spline animation ------------------------------------------------------------

CZSplineAnimation::~CZSplineAnimation()
{
    // Gives back the reference taken by ReadXml.
    if (spline != -1)
        g_SplineCache.Release(spline);
}

// The unescaped name is kept whole for WriteXml, while the cache key drops everything from its
// last '.': "loop.spl" looks up "loop". Any handle already held is given back before the new
// lookup, so a repeated read takes one reference only. A failed load leaves spline at -1.
void CZSplineAnimation::ReadXml(CZXmlNode* node)
{
    CZXmlNodeArray* attrs = node ? node->GetAttributes() : nullptr;
    GetXmlAttrFloat(attrs, "speedfactor", &speedfactor);
    GetXmlAttrFloat(attrs, "position", &position);
    std::string name;
    if (GetXmlAttrString(attrs, "splinename", name)) {
        name = XmlUnescape(name);
        splinename = name;
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name.resize(dot);
        if (spline != -1)
            g_SplineCache.Release(spline);
        spline = g_SplineCache.GetOrLoad(name.c_str(), -1);
    }
    CZXmlNodeArray::Free(attrs);
}

std::string CZSplineAnimation::WriteXml() const
{
    // Numbers go out with four decimals; the name is appended after XmlEscape so entities survive
    // a read back, and the element ends in "\n\r".
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "<splineanimation  speedfactor=\"%.4f\" position=\"%.4f\" splinename=\"",
                  double(speedfactor), double(position));
    return numbers + XmlEscape(splinename) + "\" />\n\r";
}

void CZSplineAnimation::Apply(uint32_t stamp)
{
    const CZSpline* sp = g_SplineCache.Get(spline);
    CZPosition* pos = owner ? owner->AsPosition() : nullptr;
    // Stamp 0, no spline, an unnamed spline, no position, no bones or no segments: nothing moves.
    if (stamp == 0 || !sp || !sp->name[0] || !pos || pos->bone_count < 1 || sp->segment_count <= 0)
        return;
    // The first usable stamp only records the clock, so factor is 0 and the position holds.
    if (last_stamp == 0)
        last_stamp = stamp;
    // Example: 40 ms at speedfactor 0.5 gives factor 20, and Sample moves the position back 0.01 ×
    // 20 = 0.2 segments.
    const float factor = float(stamp - last_stamp) * speedfactor;
    last_stamp = stamp;
    vec3_t p, a, up;
    sp->Sample(position, factor, p, a, up);
    CZBone& b = pos->bones[0];
    b.position = p;

    // Yaw comes from the horizontal direction to the point ahead: acos of x gives 0 to 180 degrees
    // and a negative y flips the sign, so a direction of (0, -1) gives -90.
    vec3_t d = a - p;
    d.z = 0.0f;
    d.normalize();
    float yaw = std::acos(std::clamp(d.x, -1.0f, 1.0f)) * kRadToDeg;
    if (d.y < 0.0f)
        yaw = -yaw;

    // side is horizontal and at right angles to the path just ahead; its dot with the direction to
    // a point 0.2 further shows how far the path bends sideways, and that bend sets the roll,
    // scaled by 150.
    vec3_t side = (sp->PointAt(position + 0.06f) - p).Cross(vec3_t(0, 0, 1));
    side.normalize();
    vec3_t ahead2 = sp->PointAt(position + 0.2f) - p;
    ahead2.normalize();
    const float roll = std::asin(std::clamp(side.Dot(ahead2), -1.0f, 1.0f)) * 150.0f;

    vec3_t dir = a - p;
    dir.normalize();
    // A level direction gives pitch 0; straight up (z = 1) gives -90.
    const float pitch = std::acos(std::clamp(dir.z, -1.0f, 1.0f)) * kRadToDeg - 90.0f;
    b.SetRotationDegrees(roll, pitch, yaw);
}
