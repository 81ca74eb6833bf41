#pragma once
// Splines: chains of cubic segments through points, each point with a
// companion "up" point, read from "SPLP" files into the spline cache; and
// the spline animation, which moves its owner's root bone along one.
//
// File layout (little-endian):
//   char[4] "SPLP", u32 version 1, u32 point count P, u32 segment count S,
//   P x 3 f32 points, P x 3 f32 up points, u32 current segment,
//   S x {u32 kept, 3 f32 first control, 3 f32 second control, u32 kept,
//        u32 start point, end point, next segment, previous segment,
//        start up point, end up point}   (56 bytes each)
// Counts above 1000, indices outside their counts and a file shorter than
// its counts refuse the file.

#include "core/maths.h"
#include "duravo/link.h"
#include "duravo/models/resource_cache.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CZXmlNode;

struct CZSplineSegment {
    uint32_t kept0 = 0;
    int32_t start = 0, end = 0;       // point indices
    int32_t start_up = 0, end_up = 0; // up point indices
    vec3_t control1, control2;
    uint32_t kept1 = 16;
    int32_t next = -1, prev = -1;     // segment indices, -1 none
};

struct CZSpline : CZResource {
    static constexpr int kMax = 1000;

    // The built-in closed rounded rectangle of four points.
    CZSpline();

    // The cubic of a segment at the fraction of s (the same curve as the
    // Bezier start, control 1, control 2, end), and its up vector.
    vec3_t Evaluate(const CZSplineSegment& seg, float s) const;
    vec3_t UpVector(const CZSplineSegment& seg, float s) const;
    // From segment 0, follow next trunc(t) times, evaluate at t.
    vec3_t PointAt(float t) const;
    // Moves `position` back by 0.01 x factor (wrapping over the segment
    // count) and gives the point there, a point 0.1 ahead and the up vector.
    void Sample(float& position, float factor, vec3_t& point, vec3_t& ahead, vec3_t& up) const;

    // The segment reached from segment 0 after n steps along next.
    int32_t Walk(int32_t n) const;

    vec3_t points[kMax];
    vec3_t up_points[kMax];
    int32_t point_count = 0;
    CZSplineSegment segments[kMax];
    int32_t segment_count = 0;
    int32_t current_segment = 0;
};

bool ParseSpline(CZSpline& spline, const uint8_t* data, size_t size, const char* name);
bool LoadSpline(CZSpline& spline, const char* name);

extern CZResourceCache<CZSpline> g_SplineCache;

class CZSplineAnimation : public CZAniLink {
public:
    explicit CZSplineAnimation(CZLink* ownerLink = nullptr) : CZAniLink(ownerLink) {}
    ~CZSplineAnimation() override;

    std::string WriteXml() const override;
    void Apply(uint32_t stamp) override;
    // `speedfactor`, `position` and `splinename` (the part before its last
    // '.' names the spline).
    void ReadXml(CZXmlNode* node);

    int32_t spline = -1;
    uint32_t last_stamp = 0;
    float speedfactor = 0.06f;
    float position = 0.0f;
    std::string splinename; // as read (entities resolved), written back escaped
};
