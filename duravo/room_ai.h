#pragma once
// AI zones of a room: sets of numbered points with links between them, read
// from the `ai_zone` elements of a room's `ai_area`. The room owns its zones;
// the room set reads their position and type and links zones of different
// rooms that lie on the same spot (`linked_room`).
//
// Scene-file form:
//   <ai_zone points_num="N" radius="R" type="T">
//     <position x="" y="" z=""/>
//     <ai_point id="" type=""><position .../><link_to><link to="" how=""/>...</link_to></ai_point>
//   </ai_zone>

#include "core/maths.h"

#include <cstdint>

class CZXmlNode;

constexpr int kAiPointLinks = 4;
// A zone holds at most this many points, whatever its points_num says.
constexpr int32_t kMaxAiZonePoints = 65536;

struct AiLink {
    int32_t to = 0;       // id of the point linked to
    int32_t how = 0;      // kind of the link, as the file gives it
    float length = -1.0f; // distance between the points; -1 until measured or when `to` names no point
};

struct AiPoint {
    int32_t id = 0;
    int32_t type = 0;
    vec3_t position;
    vec3_t direction; // the negated position, normalised
    AiLink links[kAiPointLinks];
    int32_t link_count = 0;
};

struct AiPointSet {
    AiPointSet() = default;
    ~AiPointSet();
    AiPointSet(const AiPointSet&) = delete;
    AiPointSet& operator=(const AiPointSet&) = delete;

    vec3_t position;
    float radius = 0.0f;
    int32_t point_count = 0;
    int32_t type = 0;
    int32_t linked_room = -1; // 0-based room this zone leads to, -1 none
    AiPoint* points = nullptr; // owned array
    int32_t point_capacity = 0; // entries allocated in points
};
using AiZone = AiPointSet;

// Frees the point array and clears its pointer and count.
void ClearAiPointSet(AiPointSet& set);
// Reads an `ai_zone` element: points_num, radius and type when present, the
// `position` child and every `ai_point` child (points beyond points_num are
// dropped with a log line), then measures the links.
void LoadAiPoints(AiPointSet& set, CZXmlNode* zone);
// Reads one `ai_point` element (links beyond the fourth are dropped).
void ReadAiPoint(AiPoint& point, CZXmlNode* node);
// Fills every link's length from the first point whose id is its `to`.
void MeasureAiLinks(AiPointSet& set);
